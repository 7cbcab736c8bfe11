// The developer trace log.

#include "services/zqDevLog.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/TickClock.h"
#include "services/Logging.h"
#include "services/zqConsoleTools.h"
#include "services/zqConsoleTools_p.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"
#include "text/zqStrings.h"

#include <QtCore/QDir>
#include <QtCore/QSaveFile>

using namespace zq::rtl;

namespace zq {

namespace {

// Seventeen digits running from the year down to the millisecond without separators, so names that
// differ only in the stamp sort by time. In this format "mm" is the month and "nn" the minute.
QString stampText()
{
    return FormatDateTime(QStringLiteral("yyyymmddhhnnsszzz"), rtl::Now());
}

// The value as text; a value that has none shows the reason in double quotes.
QString valueText(const Variant &value)
{
    try {
        return VarToStr(value);
    } catch (const rtl::Exception &e) {
        return u'"' + e.Message + u'"';
    }
}

} // namespace

// The second tick field copies the first, which works because the header declares m_devLogTicks
// before m_devTicks and members are initialised in declaration order.
TzqDevLog::TzqDevLog()
    : m_devLogTicks(GetTickCount()), m_devTicks(m_devLogTicks),
      m_consoleTools(std::make_unique<TzqConsoleTools>(false))
{
    const services_p::InstallationDefaults defaults = services_p::installationDefaults();
    TargetPath = defaults.DebugFolder;
    LogPrefix = defaults.ExecutableBaseName;
    DevMode = defaults.DevMode;
    m_consoleTools->AsService = true;
    m_consoleTools->LogToFile = true;
    m_consoleTools->SysLogActive = false;
    m_consoleTools->SNMPActive = false;
    m_consoleTools->LogLevel = 5;
    // Needs TargetPath and LogPrefix from the lines above. ThreadId is still 0 here, so Add builds
    // the name again for each instant line.
    m_consoleTools->SetLogFile(baseName());
    TzqFiles::CreatePath(TargetPath, true);
}

TzqDevLog::~TzqDevLog() = default;

// No separator is put between folder and prefix, so TargetPath has to end with one.
QString TzqDevLog::baseName() const
{
    return TargetPath + LogPrefix + u'[' + TzqStrings::FillIntNullW(ThreadId, 5) + u']';
}

void TzqDevLog::Add(const Variant &Value, TzqLogInfoType LogType)
{
    if (!DevMode)
        return;
    if (InstantLog) {
        // TargetPath, LogPrefix and ThreadId are public and may change after construction, hence
        // the fresh name for each line.
        m_consoleTools->SetLogFile(baseName());
        m_consoleTools->Log(LogType, valueText(Value), QStringLiteral("localhost"));
        return;
    }
    const QString text = valueText(Value);
    const quint32 now = GetTickCount();
    // Counts from the previous memory line, or from construction for the first; instant lines do
    // not move this mark. With ticks 1000 and then 1250 the line shows 250, padded to eight
    // places.
    const quint32 elapsed = TickDiff(m_devLogTicks, now);
    m_devLogTicks = now;
    m_devLogList.Add(u'[' + FormatDateTime(QStringLiteral("hh:nn:ss-zzz"), rtl::Now()) +
                     QStringLiteral("] [") + QString::number(elapsed).rightJustified(8, u' ') +
                     QStringLiteral("ms] ") + text);
    if (m_devLogList.Count() > MaxLog)
        m_devLogList.Delete(0);
}

void TzqDevLog::Clear()
{
    // The tick mark stays, so the next line still shows the time since the last line before the
    // clearing.
    m_devLogList.Clear();
}

QString TzqDevLog::Text() const
{
    QString text;
    for (qint32 i = 0; i < m_devLogList.Count(); ++i)
        text += m_devLogList[i] + QStringLiteral("\r\n");
    return text;
}

void TzqDevLog::ResetTicker()
{
    m_devTicks = GetTickCount();
}

quint32 TzqDevLog::GetTicker() const
{
    return TickDiff(m_devTicks, GetTickCount());
}

void TzqDevLog::saveLines(const QString &fileName, bool clearLog)
{
    TzqFiles::CreatePath(TargetPath, true);
    // Written as UTF-8 like every log file, so any text of a trace survives.
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failure leaves
    // an existing file as it was. The throw also skips the clearing below, and the lines stay in
    // memory.
    if (!file.open(QIODevice::WriteOnly) || file.write(Text().toUtf8()) < 0 || !file.commit())
        throw EFCreateError(QStringLiteral("cannot write %1: %2").arg(fileName, file.errorString()));
    if (clearLog)
        Clear();
}

bool TzqDevLog::Save(const QString &FileName, bool ClearLog)
{
    // Unlike the overload without a name, this one checks neither DevMode nor the line count, so
    // an empty log gives an empty file.
    QString name = FileName;
    name.replace(QStringLiteral("%id"), QString::fromLatin1(TzqTools::CreateId().toByteArray()));
    name.replace(QStringLiteral("%timestamp"), stampText());
    saveLines(name, ClearLog);
    return true;
}

bool TzqDevLog::Save(bool ClearLog)
{
    if (!DevMode || m_devLogList.Count() == 0)
        return true;
    const QString name = TzqFiles::GetFreeFileName(baseName() + u'-' + stampText() + QStringLiteral(".txt"),
                                                   99999999, QStringLiteral("-"), false, false);
    saveLines(name, ClearLog);
    return true;
}

QString TzqDevLog::GetDumpFileName(const QString &Extension) const
{
    QString extension = Extension;
    // "DMP" becomes ".DMP" here and ".dmp" in the name below; an empty extension stays empty.
    if (!extension.isEmpty() && !extension.contains(u'.'))
        extension.prepend(u'.');
    // Taken from the installation defaults, so a changed TargetPath does not move the dump files.
    const QString folder = services_p::installationDefaults().DebugFolder;
    TzqFiles::CreatePath(folder, true);
    const QString name = folder + LowerCaseStr(LogPrefix) + u'[' + TzqStrings::FillIntNullW(ThreadId, 5) +
                         QStringLiteral("]-") + stampText() + LowerCaseStr(extension);
    return TzqFiles::GetFreeFileName(name, 99999999, QStringLiteral("-"), false, false);
}

} // namespace zq
