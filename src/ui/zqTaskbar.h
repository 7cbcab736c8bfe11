#pragma once

// Progress of long operations on the program's launcher button: the desktop's launcher-entry
// signal on the session bus (com.canonical.Unity.LauncherEntry), which docks and panels that
// show progress listen to. Without a session bus every operation answers False and does nothing.
// Overlay icons have no counterpart there: those operations answer False.
//
// Threads: the GUI thread.

#include <QtCore/QString>
#include <QtDBus/QDBusConnection>

#include <memory>

class QIcon;

namespace zq {

class TzqImageList;

enum TTaskBarProgressState { tbpsNone, tbpsIndeterminate, tbpsNormal, tbpsError, tbpsPaused };

class TzqAdvWinTaskbar
{
public:
    // The session bus and the program's desktop entry.
    TzqAdvWinTaskbar();
    // Another bus and entry ("zqdovra.desktop"), for embedding programs and tests.
    TzqAdvWinTaskbar(const QDBusConnection &Bus, const QString &DesktopEntry);
    virtual ~TzqAdvWinTaskbar();

    // True when a session bus carries the launcher entry's signals.
    bool HasInterface() const;
    TTaskBarProgressState GlobalProgressState() const;

    [[nodiscard]] bool SetTaskbarProgressState(TTaskBarProgressState AState);
    [[nodiscard]] bool SetTaskbarProgressValue(quint64 ACurrent, quint64 AMax);
    [[nodiscard]] bool SetTaskbarOverlayIcon(const QIcon *AIcon, const QString &ADescription);
    [[nodiscard]] bool SetTaskbarOverlayIcon(const TzqImageList *AList, qint32 IconIndex,
                                             const QString &ADescription);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq
