#pragma once

// An application opened on the local queue server with its index mask on widgets of the test's
// own, the table grid in memory and the stack and bindings lists.

#include "MaskFixture.h"

#include <QtWidgets/QTreeView>

#include <functional>
#include <memory>

namespace zq::dovra::test {

// A window host whose message processing the test can hook into.
class HookWindowHost : public FakeWindowHost
{
public:
    void ProcessMessages() override
    {
        FakeWindowHost::ProcessMessages();
        if (onProcess)
            onProcess();
    }
    std::function<void()> onProcess;
};

class TackTest : public ClientAppTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Invoices served (More: configuration before the server starts), logged on as alice, opened
    // (on the stack StackId), and a new document in the mask; null when the server could not start.
    std::unique_ptr<TzqDovraTools> open(const std::function<void()> &More = {},
                                        const QString &StackId = QString());
    // Plain files of the test's folder to import.
    QStringList pageFiles(int Count, const QString &Prefix = QStringLiteral("page"));
    // The ids of the active, untacked pages of the store in array order.
    static QStringList stackPages(TzqDovraTools &Core);
    // The blob ids the server lists for the application (state and tack as given).
    QStringList serverBlobs(TzqQueueState State, bool Tacked, const QString &TackId = QString());
    // Selects the pages.
    static void select(TzqDovraTools &Core, const QStringList &Ids);
    TzqYonxClientTools &client();
    // The processing queue the server's export writes to (call before the server starts).
    void prepareExport();

    HookWindowHost m_hook;
    FakeStatusBar &m_statusBar = m_hook.statusBar;
    FakeTranslation m_translation;
    std::unique_ptr<QWidget> m_window;
    // The core's stack and bindings lists once open, and a view of the stack list (files dropped
    // on it become pages).
    TzqDovraList *m_stack = nullptr;
    TzqDovraList *m_bindings = nullptr;
    QTreeView *m_stackView = nullptr;
    std::unique_ptr<TzqYonxClientTools> m_client;
};

} // namespace zq::dovra::test
