#pragma once

// Peers of the request-wait tests: a server that takes connections and never answers, and a
// stand-in operator who clicks Cancel in every wait window that shows.

#include "ui/zqRequestWait.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

namespace zq::test {

// A server that takes connections and never says a word.
class SilentServer
{
public:
    SilentServer() { listening = server.listen(QHostAddress::LocalHost); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()); }
    // Takes what has connected meanwhile.
    void accept()
    {
        while (server.hasPendingConnections())
            peers.append(server.nextPendingConnection());
    }
    // Whether every connection it took has been closed by the other side.
    bool allClosed()
    {
        accept();
        for (QTcpSocket *peer : std::as_const(peers))
            if (peer->state() != QAbstractSocket::UnconnectedState)
                return false;
        return !peers.isEmpty();
    }
    bool listening = false;
    QTcpServer server;
    QList<QTcpSocket *> peers;
};

// Clicks Cancel in the wait window whenever one shows, while the window's thread waits.
class WaitCanceller
{
public:
    WaitCanceller()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->objectName() != QLatin1String(kRequestWaitName) || !w->isVisible())
                    continue;
                auto *cancel = w->findChild<QPushButton *>(QStringLiteral("CancelButton"));
                if (cancel && cancel->isEnabled()) {
                    ++clicks;
                    sinceClick.start();
                    QTest::mouseClick(cancel, Qt::LeftButton);
                }
            }
        });
        m_timer.start();
    }
    int clicks = 0;
    QElapsedTimer sinceClick;

private:
    QTimer m_timer;
};

} // namespace zq::test
