#pragma once

// The announcement of new documents: the status thread watches the applications flagged with new
// documents, and each notice shows as the tray's balloon where a tray exists, else in the window's
// status bar, when the open application asks for it.
//
// Threads: the GUI thread; the status thread's notice is queued to it.

#include "main/zqStatusThread.h"

#include <QtCore/QObject>

class QSystemTrayIcon;

namespace zq {

namespace dovra {
class TzqDovraTools;
} // namespace dovra

class TMainForm;

class TzqNewDocumentNotice : public QObject
{
public:
    // Starts the status thread.
    TzqNewDocumentNotice(TMainForm &Window, dovra::TzqDovraTools &Core);
    ~TzqNewDocumentNotice() override; // ends the status thread

    // The notice: the tray balloon where a tray exists, else a notice in the window's status bar.
    void ShowNewDocumentNotice(const QString &StatusMessage);

private:
    TMainForm &m_window;
    dovra::TzqDovraTools &m_core;
    TzqStatusThread m_statusThread;
    QSystemTrayIcon *m_tray = nullptr; // the window's, made with the notice
};

} // namespace zq
