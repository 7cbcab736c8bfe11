#include "main/zqNewDocumentNotice.h"

#include "main/MainUnit.h"

#include "client/zqDovraHelper.h"

#include <QtWidgets/QStatusBar>
#include <QtWidgets/QSystemTrayIcon>

using namespace zq::dovra;

namespace zq {

TzqNewDocumentNotice::TzqNewDocumentNotice(TMainForm &Window, TzqDovraTools &Core)
    : m_window(Window), m_core(Core)
{
    // The window's tray icon, hidden until a notice shows, hints at the product by its long name.
    m_tray = new QSystemTrayIcon(m_window.windowIcon(), &m_window);
    m_tray->setObjectName(QStringLiteral("MainTrayIcon"));
    m_tray->setToolTip(m_core.OEMInfos.LongProductName);
    m_statusThread.ShowNewDocumentBalloon = [this](const QString &Text) {
        QMetaObject::invokeMethod(
            this, [this, Text] { ShowNewDocumentNotice(Text); }, Qt::QueuedConnection);
    };
    m_statusThread.Start();
}

TzqNewDocumentNotice::~TzqNewDocumentNotice()
{
    m_statusThread.Terminate();
}

void TzqNewDocumentNotice::ShowNewDocumentNotice(const QString &StatusMessage)
{
    if (!m_core.ActiveApplication.Options.NewDocumentNotification)
        return;
    const QString text =
        m_core.GetFormattedTag(QStringLiteral("STATUS_NEWDOCS")) + QStringLiteral("\r\n\r\n") + StatusMessage;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray->show();
        m_tray->showMessage(m_core.OEMInfos.LongProductName, text, QSystemTrayIcon::Information, 10000);
    } else if (QStatusBar *bar = m_window.statusBar()) {
        // No tray on this desktop: the notice stays in the window a while.
        bar->showMessage(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")), 10000);
    }
}

} // namespace zq
