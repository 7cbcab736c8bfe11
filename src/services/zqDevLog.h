#pragma once

#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "text/zqTypes.h"

#include <QtCore/QString>

#include <memory>

namespace zq {

class TzqConsoleTools;

// The trace log a component keeps in developer mode. Outside developer mode Add does
// nothing. Instant mode writes every line at once into a daily file of its own; memory mode
// collects lines with the milliseconds since the previous one, saved as one file on request.
// Belongs to one thread (each worker owns its own); it takes no lock.
class TzqDevLog
{
public:
    TzqDevLog();
    ~TzqDevLog();
    TzqDevLog(const TzqDevLog &) = delete;
    TzqDevLog &operator=(const TzqDevLog &) = delete;

    void Add(const rtl::Variant &Value, TzqLogInfoType LogType = zqLog_Info);
    void Clear();
    // The memory lines, each followed by CR LF.
    QString Text() const;
    void ResetTicker();
    // Milliseconds since creation or the last ResetTicker.
    quint32 GetTicker() const;
    // Saves the memory lines to FileName ("%id" and "%timestamp" replaced); raises when the
    // file cannot be written. True.
    bool Save(const QString &FileName, bool ClearLog);
    // Saves under the standard name; outside developer mode or without lines, writes nothing. True.
    bool Save(bool ClearLog);
    // A free dump-file name in the debug folder with the extension (in lower case).
    QString GetDumpFileName(const QString &Extension) const;

    // The logger of the instant lines.
    TzqConsoleTools &ConsoleTools() { return *m_consoleTools; }
    // The memory lines.
    const rtl::TStringList &Lines() const { return m_devLogList; }

    qint64 MaxLog = 100000;
    QString TargetPath;
    QString LogPrefix;
    qint32 ThreadId = 0;
    bool InstantLog = true;
    bool DevMode = false;

private:
    QString baseName() const;
    void saveLines(const QString &fileName, bool clearLog);

    quint32 m_devLogTicks = 0;
    rtl::TStringList m_devLogList;
    quint32 m_devTicks = 0;
    std::unique_ptr<TzqConsoleTools> m_consoleTools;
};

} // namespace zq
