// What reaches the open binding counts as its change, on the window's own paths: the table's keys and
// the field history change the binding, Save is offered, and the release carries the change into
// the processing queue.
#include "MainFixture.h"

#include "client/zqDovraHelper.h"
#include "client/zqDovraMaskGrid.h"
#include "main/MainUnit.h"
#include "main/zqWorkList.h"
#include "platform/db/Database.h"
#include "queue/zqQueueManager.h"

#include <QtGui/QAction>
#include <QtSql/QSqlQuery>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <functional>

namespace zq::dovra::test {
namespace {

class MainChangesTest : public MainTest
{
protected:
    // The demo application open in a window, its first Pages pages each made a binding of its own
    // with one item row, and the Bindings page active on the first binding.
    bool openBindings(int Pages)
    {
        serveDemo(Pages);
        if (HasFatalFailure() || IsSkipped())
            return false;
        prepareExport();
        m_core = loggedOnCore();
        m_core->LoadYonxQueues();
        m_window = std::make_unique<TMainForm>(m_core.get(), nullptr, nullptr);
        m_window->resize(1280, 800);
        m_window->show();
        m_window->LoadApplication(kDemoQueueId, QString());
        if (!m_core->ActiveApplication.Active)
            return false;
        TzqWorkList *stack = m_window->ListView(QStringLiteral("StackListView"));
        const int rows = stack->RowCount();
        for (int n = 0; n < Pages; ++n) {
            if (!QTest::qWaitFor([&] { return stack->RowCount() == rows - n; }, 60000))
                return false;
            stack->clearSelection();
            stack->SetRowSelected(0, true);
            const auto set = [this](const char *Field, const QString &Value) {
                m_core->IndexMask.SetHeaderFieldValue(
                    m_core->GetHeaderFieldSchemeFId(QString::fromLatin1(Field)), Value);
            };
            set("SUPPLIER", QStringLiteral("Kestrel Office Furniture"));
            set("NUMBER", QStringLiteral("INV-%1").arg(n));
            (void)m_core->IndexMask.SetTableFieldValue(1, 1, QStringLiteral("Desk"));
            (void)m_core->IndexMask.CheckIndexMask(true, true, true, -1);
            m_window->CreateTack(false, false);
        }
        if (m_core->GetTackCount() != Pages)
            return false;
        m_window->ActivatePage(QStringLiteral("Bindings"));
        return QTest::qWaitFor([&] { return !m_core->ActiveApplication.View.TackId.isEmpty(); }, 30000);
    }
    // The window's grid of the mask's table.
    TzqMaskGrid *grid() const
    {
        for (TzqMaskGrid *g : m_window->findChildren<TzqMaskGrid *>())
            if (g->model() == &m_core->IndexMask.Table)
                return g;
        return nullptr;
    }
    bool saveOffered()
    {
        m_window->SetButtonStates();
        return m_window->Action(QStringLiteral("SaveTackButton"))->isEnabled();
    }
    // Releases the shown binding; the numbers of table rows of the documents in the processing
    // queue, in order; empty when the release did not go.
    QList<int> release()
    {
        const qint32 tacks = m_core->GetTackCount();
        m_window->Action(QStringLiteral("OkayButton"))->trigger();
        if (!QTest::qWaitFor([&] { return m_core->GetTackCount() < tacks; }, 60000))
            return {};
        db::Connection queue(m_cs);
        queue.Open();
        QSqlQuery rows(queue.Database());
        QList<int> counts;
        if (!rows.exec(QStringLiteral("SELECT METATABLEDATA FROM zq_queue WHERE SUBID = 0")))
            return {};
        while (rows.next()) {
            TzqMetaTableData table;
            XMLToMetaTableData(rows.value(0).toByteArray(), table);
            counts << int(table.Rows.size());
        }
        std::sort(counts.begin(), counts.end());
        return counts;
    }
    void TearDown() override
    {
        m_window.reset();
        m_core.reset();
        MainTest::TearDown();
    }

    std::unique_ptr<ScriptedCore> m_core;
    std::unique_ptr<TMainForm> m_window;
};

// A binding stored with one item row: Ctrl+D doubles the row, Ctrl+Delete takes one away again; each
// is a change that Save offers and the release carries.
TEST_F(MainChangesTest, TableKeysChangeTheBindingAndReachTheRelease)
{
    ASSERT_TRUE(openBindings(2));
    TzqApplication &app = m_core->ActiveApplication;
    TzqIndexMaskTable &table = m_core->IndexMask.Table;
    TzqMaskGrid *g = grid();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(table.RowCount(), 2) << "one item row";
    ASSERT_FALSE(app.View.IndexChanged);
    g->setFocus();
    g->FocusCell(1, 1);
    QTest::keyClick(g, Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(table.RowCount(), 3);
    EXPECT_EQ(table.CellText(1, 2), u"Desk");
    EXPECT_TRUE(app.View.IndexChanged);
    EXPECT_TRUE(saveOffered());
    EXPECT_EQ(release(), QList<int>{2}) << "the doubled row is released";

    // The next binding: the only row deleted with Ctrl+Delete is a change too.
    if (app.View.TackId.isEmpty()) {
        m_window->ActivatePage(QStringLiteral("Stack"));
        m_window->ActivatePage(QStringLiteral("Bindings"));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.View.TackId.isEmpty(); }, 30000));
    ASSERT_EQ(table.RowCount(), 2);
    app.View.IndexChanged = false;
    g->setFocus();
    g->FocusCell(1, 1);
    QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(table.RowCount(), 1) << "the only row deleted";
    EXPECT_TRUE(app.View.IndexChanged);
    EXPECT_TRUE(saveOffered());
    EXPECT_EQ(release(), (QList<int>{0, 2})) << "the binding goes without its row";
}

// A value picked from a header field's history (F8) is a change of the binding.
TEST_F(MainChangesTest, AHistoryPickChangesTheBinding)
{
    ASSERT_TRUE(openBindings(1));
    TzqApplication &app = m_core->ActiveApplication;
    const qint32 id = m_core->GetHeaderFieldSchemeFId(QStringLiteral("ORDERNO"));
    ASSERT_GE(id, 0);
    app.HeaderFields[id].ValueList->Add(QStringLiteral("4711"));
    QWidget *control = m_core->IndexMask.HeaderFieldControl(id);
    ASSERT_NE(control, nullptr);
    ASSERT_FALSE(app.View.IndexChanged);
    bool picked = false;
    m_host.history = [&](TzqHistoryChoice &Choice) {
        picked = Choice.Values.contains(QStringLiteral("4711"));
        Choice.Value = QStringLiteral("4711");
        return true;
    };
    QApplication::setActiveWindow(m_window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    m_core->IndexMask.FocusHeaderFieldAndExecuteEnterEvent(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); }, 10000));
    QTest::keyClick(control, Qt::Key_F8);
    ASSERT_TRUE(picked) << "the history was offered";
    EXPECT_EQ(m_core->IndexMask.GetFieldValue(QStringLiteral("ORDERNO")).toString(), u"4711");
    EXPECT_TRUE(app.View.IndexChanged);
    EXPECT_TRUE(saveOffered());
}

} // namespace
} // namespace zq::dovra::test
