// The work face offscreen: opening and closing the demo application, the page viewer on the lists,
// and the binding commands' rules on the local queue server.
#include "EngineFixture.h"
#include "MainFixture.h"

#include "client/zqDovraHelper.h"
#include "client/zqDovraMaskGrid.h"
#include "client/zqDovraScanEngine.h"
#include "main/ExtraViewUnit.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "main/zqCommandTable.h"
#include "main/zqDocumentViewer.h"
#include "main/zqFavoritesMenu.h"
#include "main/zqHandOver.h"
#include "main/zqScanProfileEditor.h"
#include "main/zqWorkList.h"
#include "main/zqZoneHint.h"
#include "platform/engine/EngineHost.h"
#include "platform/imagingkit/KitImaging.h"
#include "platform/os/ExternalTools.h"
#include "platform/rtl/Exceptions.h"
#include "support/SaneTestDevice.h"
#include "support/TempDir.h"
#include "system/zqConfigTools.h"
#include "system/zqRegistry.h"
#include "ui/QuvHintX.h"
#include "ui/Shader.h"
#include "ui/zqKeys.h"
#include "ui/zqStatusbar.h"
#include "ui/zqTileList.h"
#include "ui/zqTranslation.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QDropEvent>
#include <QtGui/QFileSystemModel>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

namespace zq::test {
namespace {

// Skips the calling test (or fails it in CI) without SANE's test backend.
void requireSaneDevice()
{
    ZQ_REQUIRE_PEER(SaneTestDevice::available(), "SANE test backend (sane-utils)");
}

} // namespace
} // namespace zq::test

namespace zq::dovra::test {
namespace {

// The window whose own dialogs the test answers where it sets an answer.
class AnsweredWindow : public TMainForm
{
public:
    using TMainForm::TMainForm;
    bool InputQuery(const QString &Caption, const QString &Prompt, QString &Value) override
    {
        return inputQuery ? inputQuery(Caption, Prompt, Value)
                          : TMainForm::InputQuery(Caption, Prompt, Value);
    }
    QStringList ChooseImportFiles() override
    {
        return importFiles ? importFiles() : TMainForm::ChooseImportFiles();
    }
    QString ChooseExportName() override { return exportName ? exportName() : TMainForm::ChooseExportName(); }

    std::function<bool(const QString &Caption, const QString &Prompt, QString &Value)> inputQuery;
    std::function<QStringList()> importFiles;
    std::function<QString()> exportName;
};

class MainWorkTest : public MainTest
{
protected:
    // The demo application with Pages drawn pages and the delivery note, open in a window.
    bool open(int Pages, bool Training = false)
    {
        if (!start(Pages, Training))
            return false;
        m_window->LoadApplication(kDemoQueueId, QString());
        return m_core->ActiveApplication.Active;
    }
    // The window shown, no application open; BeforeWindow prepares the core.
    bool start(int Pages, bool Training = false, const std::function<void()> &BeforeWindow = {})
    {
        serveDemo(Pages, Training);
        if (HasFatalFailure() || IsSkipped())
            return false;
        prepareExport();
        m_core = loggedOnCore();
        m_core->LoadYonxQueues();
        if (BeforeWindow)
            BeforeWindow();
        m_window = std::make_unique<AnsweredWindow>(m_core.get(), nullptr, m_texts.get());
        m_window->resize(1280, 800);
        m_window->show();
        return true;
    }
    // The window's texts from a store of the test's own (the shipped texts), set before start.
    void useShippedTexts()
    {
        m_texts =
            std::make_unique<zqTranslation::TzqTranslation>(m_dir.file(QStringLiteral("zqlanguage.xml")));
    }
    void TearDown() override
    {
        m_window.reset();
        m_core.reset();
        MainTest::TearDown();
    }
    TzqWorkList *list(const char *name) const { return m_window->ListView(QString::fromLatin1(name)); }
    bool shown(qint32 row)
    {
        TzqWorkList *stack = list("StackListView");
        return QTest::qWaitFor(
            [&] {
                return m_core->ActiveApplication.View.BlobId.toString() == stack->RowId(row) &&
                       m_window->Viewer()->HasDocument() && !m_window->Viewer()->Loading();
            },
            60000);
    }
    void fillMask()
    {
        m_core->IndexMask.SetHeaderFieldValue(m_core->GetHeaderFieldSchemeFId(QStringLiteral("SUPPLIER")),
                                              QStringLiteral("Kestrel Office Furniture"));
        m_core->IndexMask.SetHeaderFieldValue(m_core->GetHeaderFieldSchemeFId(QStringLiteral("NUMBER")),
                                              QStringLiteral("INV-26034"));
        (void)m_core->IndexMask.CheckIndexMask(true, true, true, -1);
    }
    void trigger(const char *command) { m_window->Action(QString::fromLatin1(command))->trigger(); }
    // The ids of a list's rows, in their order.
    static std::string rows(TzqWorkList *List)
    {
        QStringList ids;
        for (qint32 row = 0; row < List->RowCount(); ++row)
            ids << List->RowId(row);
        return ids.join(u' ').toStdString();
    }
    static void choose(TzqWorkList *List, const QList<qint32> &Rows)
    {
        List->clearSelection();
        for (qint32 row : Rows)
            List->SetRowSelected(row, true);
    }
    // Blank pages of these file names brought into the stack by Import.
    void importBlankPages(const QStringList &Names)
    {
        QImage page(200, 300, QImage::Format_Grayscale8);
        page.fill(Qt::white);
        QStringList files;
        for (const QString &name : Names) {
            files << m_dir.file(name);
            ASSERT_TRUE(page.save(files.last()));
        }
        m_window->importFiles = [files] { return files; };
        trigger("ImportFromFileSystemMItem");
    }
    // The viewer zoomed to a recognised zone and the mouse moved over it, with Ctrl held.
    void moveOverZone(const TzqSCOZone &Zone)
    {
        TzqDocumentViewer *viewer = m_window->Viewer();
        const QRect at = zones::RectOf(Zone.Rect);
        viewer->ZoomArea(at.left(), at.top(), at.width(), at.height());
        const QPoint centre = viewer->viewport()->rect().center();
        QMouseEvent move(QEvent::MouseMove, centre, viewer->viewport()->mapToGlobal(centre), Qt::NoButton,
                         Qt::NoButton, Qt::ControlModifier);
        QCoreApplication::sendEvent(viewer->viewport(), &move);
    }

    // A binding of those stack rows with the mask filled.
    void tack(const QList<int> &Rows)
    {
        TzqWorkList *stack = list("StackListView");
        stack->clearSelection();
        for (int row : Rows)
            stack->SetRowSelected(row, true);
        fillMask();
        m_window->CreateTack(false, false);
    }

    // The bindings of these pages on the Bindings page, all closed, any number of them open at once.
    QStringList listedBindings(const QStringList &Pages)
    {
        m_window->ActivatePage(QStringLiteral("Bindings"));
        m_core->ActiveApplication.Options.ShowOnlyOneOpenBinding = false;
        m_core->UnSelectAllTacks();
        m_core->LoadTackListView(list("BindingsListView")->Items());
        QStringList ids;
        for (const QString &page : Pages) {
            dovra::TzqBlob b;
            EXPECT_TRUE(m_core->GetBlobInfoStructure(TIdType(page), b));
            ids << b.TackId.toString();
        }
        for (const QString &id : std::as_const(ids)) {
            dovra::TzqTack record;
            EXPECT_TRUE(m_core->GetTackInfoStructure(TIdType(id), record));
            if (record.State == TzqTackState::zqTS_Opened)
                (void)m_core->ToggleTack(list("BindingsListView")->Items(), TIdType(id), false, false);
        }
        m_core->ActiveApplication.View.IndexChanged = false;
        return ids;
    }
    // The rows of the Bindings page: Tn for the binding Ids[n], sn for the page Pages[n].
    QString bindingRows(const QStringList &Pages, const QStringList &Ids)
    {
        TzqWorkList *bindings = list("BindingsListView");
        QStringList r;
        for (int row = 0; row < bindings->RowCount(); ++row) {
            const QString id = bindings->RowId(row);
            r << (bindings->RowKind(row) == u"T" ? QStringLiteral("T") + QString::number(Ids.indexOf(id))
                                                 : QStringLiteral("s") + QString::number(Pages.indexOf(id)));
        }
        return r.join(u' ');
    }

    std::unique_ptr<ScriptedCore> m_core;
    std::unique_ptr<zqTranslation::TzqTranslation> m_texts; // outlives the window
    std::unique_ptr<AnsweredWindow> m_window;
};

TEST_F(MainWorkTest, OpenedApplicationListsShowsAndClosesItsPages)
{
    ASSERT_TRUE(open(2)) << (m_host.boxes.isEmpty() ? "" : m_host.boxes[0].Text.toStdString());
    TzqWorkList *stack = list("StackListView");
    ASSERT_EQ(stack->RowCount(), 3);
    EXPECT_EQ(m_window->ActivePage(), u"Stack");
    EXPECT_TRUE(m_window->windowTitle().endsWith(u" - Demo Invoices"))
        << m_window->windowTitle().toStdString();
    EXPECT_TRUE(m_window->Control(QStringLiteral("BlobPanel"))->isVisible());
    EXPECT_FALSE(m_window->Control(QStringLiteral("PlaceholderPanel"))->isVisible());
    const auto favoriteItems = [this] {
        return std::pair{m_window->Action(TzqCommand::AddToFavoritesMItem)->isEnabled(),
                         m_window->Action(TzqCommand::CreateDesktopShortcutMItem)->isEnabled()};
    };
    EXPECT_EQ(favoriteItems(), std::pair(true, true));

    // The first row is shown on opening; another row replaces it, the same row again does nothing.
    ASSERT_TRUE(shown(0));
    m_window->ViewBlobItem(stack, 2, false);
    ASSERT_TRUE(shown(2));
    EXPECT_EQ(m_core->ActiveApplication.View.PageId, 3);
    EXPECT_EQ(m_core->ActiveApplication.View.PageCount, 3);
    EXPECT_TRUE(m_core->ActiveApplication.View.IsPDF) << "the delivery note";
    m_window->ViewBlobItem(stack, 2, false);
    EXPECT_FALSE(m_window->Viewer()->Loading()) << "the page on view is not read again";
    m_window->ViewBlob(TIdType(QByteArrayLiteral("0123456789abcdef0123456789abcdef")), 1, 0, 1, false);
    ASSERT_FALSE(m_host.boxes.isEmpty());
    EXPECT_TRUE(m_host.boxes.last().Text.startsWith(u"Document viewing exception!"));

    // On hold and back: the rows move between the lists, the server keeps the state.
    stack->clearSelection();
    stack->SetRowSelected(0, true);
    trigger("SendToReserveButton");
    EXPECT_EQ(stack->RowCount(), 2);
    EXPECT_EQ(list("ReserveListView")->RowCount(), 1);
    EXPECT_TRUE(m_window->PageCaption(QStringLiteral("Reserve")).endsWith(u"(1)"));

    // The list of applications, shown again, has the open one selected, with its details.
    m_window->SelectApplication();
    const QTreeWidgetItem *current = m_window->AppTreeView()->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->text(0).startsWith(u"Demo Invoices")) << current->text(0).toStdString();
    EXPECT_EQ(m_window->findChild<QLabel *>(QStringLiteral("AppHeadingLabel"))->text(), u"Demo Invoices");
    EXPECT_FALSE(m_window->findChild<QLabel *>(QStringLiteral("StackCountLabel"))->text().isEmpty());
    auto *pager = m_window->findChild<QTabBar *>(QStringLiteral("MainToolBarPager"));
    ASSERT_NE(pager, nullptr);
    QTest::mouseClick(pager, Qt::LeftButton, Qt::NoModifier, pager->tabRect(tpStack).center());
    ASSERT_FALSE(m_window->FileFrameVisible());

    m_window->CloseApplication(true);
    EXPECT_FALSE(m_core->ActiveApplication.Active);
    EXPECT_EQ(stack->RowCount(), 0);
    EXPECT_FALSE(m_window->Viewer()->HasDocument());
    EXPECT_TRUE(m_window->Control(QStringLiteral("PlaceholderPanel"))->isVisible());
    EXPECT_EQ(m_window->windowTitle(), m_core->OEMInfos.ProductName);
    EXPECT_EQ(favoriteItems(), std::pair(false, false)) << "nothing to add or link once closed";
}

// Back from the bindings to the stack the mask is emptied and checked, and the operator goes on at
// its first field that needs a value; while the mask is locked the focus stays where it is.
TEST_F(MainWorkTest, LeavingTheBindingsGoesToTheFirstWarningField)
{
    ASSERT_TRUE(open(2));
    tack({0});
    TzqView &view = m_core->ActiveApplication.View;
    const qint32 supplier = m_core->GetHeaderFieldSchemeFId(QStringLiteral("SUPPLIER"));
    const qint32 number = m_core->GetHeaderFieldSchemeFId(QStringLiteral("NUMBER"));
    ASSERT_LT(supplier, number);
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.TackId.isEmpty(); }, 30000));
    ASSERT_TRUE(m_core->IndexMask.SetFieldFocus(number));
    m_window->ActivatePage(QStringLiteral("Stack"));
    EXPECT_EQ(view.FieldFocus, supplier);

    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(m_core->IndexMask.SetFieldFocus(number));
    m_window->DisableDesktop();
    m_window->ActivatePage(QStringLiteral("Stack"));
    m_window->EnableDesktop();
    EXPECT_EQ(view.FieldFocus, number);
}

// Changed index data of the open binding is offered for saving before it is left: by the page
// change to the stack, by closing the application and by closing the window. Cancel keeps
// everything as it was, No leaves the edits unsaved, Yes saves them.
TEST_F(MainWorkTest, UnsavedBindingEditsAreAskedForBeforeTheyAreLeft)
{
    ASSERT_TRUE(open(3)) << (m_host.boxes.isEmpty() ? "" : m_host.boxes[0].Text.toStdString());
    ASSERT_TRUE(shown(0));
    tack({0, 1});
    ASSERT_EQ(m_core->GetTackCount(), 1);
    TzqApplication &app = m_core->ActiveApplication;
    const qint32 number = m_core->GetHeaderFieldSchemeFId(QStringLiteral("NUMBER"));
    // Opens the binding on the Bindings page and types into its mask.
    const auto edited = [&](const QString &Text) {
        if (m_window->ActivePage() != u"Bindings")
            m_window->ActivatePage(QStringLiteral("Bindings"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !app.View.TackId.isEmpty(); }, 30000));
        m_core->IndexMask.SetHeaderFieldValue(number, Text);
        app.View.IndexChanged = true;
    };
    // What the server holds of the binding (its document's cache copy is written with each save).
    const auto stored = [&] {
        dovra::TzqTack t;
        EXPECT_TRUE(m_core->GetTackInfoStructure(app.View.TackId, t));
        return QString::fromUtf8(zq::test::contentOf(m_core->GetDocCacheFilePath(t.Id)));
    };
    const auto asked = [&] {
        return !m_host.boxes.isEmpty() && m_host.boxes.takeLast().Text.contains(u"SAVEBINDINGCHANGES");
    };

    struct Case
    {
        TzqModalResult answer;
        const char *text;
        const char *page; // where the page change ends
        bool savedAfterwards;
    };
    const Case pageChanges[] = {{mrCancel, "INV-CANCEL", "Bindings", false},
                                {mrNo, "INV-NO", "Stack", false},
                                {mrYes, "INV-YES", "Stack", true}};
    for (const Case &c : pageChanges) {
        SCOPED_TRACE(c.text);
        edited(QString::fromLatin1(c.text));
        m_host.boxes.clear();
        m_host.answer = c.answer;
        m_window->ActivatePage(QStringLiteral("Stack"));
        EXPECT_TRUE(asked());
        EXPECT_EQ(m_window->ActivePage(), QString::fromLatin1(c.page));
        if (c.answer == mrCancel) {
            EXPECT_TRUE(app.View.IndexChanged) << "the edits stay, unsaved";
            EXPECT_EQ(m_core->IndexMask.GetFieldValue(QStringLiteral("NUMBER")).toString(),
                      QString::fromLatin1(c.text));
            EXPECT_TRUE(m_window->Control(QStringLiteral("BindingsListView"))->isVisible());
        }
        m_window->ActivatePage(QStringLiteral("Bindings"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app.View.TackId.isEmpty(); }, 30000));
        EXPECT_EQ(stored().contains(QString::fromLatin1(c.text)), c.savedAfterwards);
    }

    // Closing the application and the window: Cancel leaves both open with the edits.
    m_host.answer = mrCancel;
    edited(QStringLiteral("INV-KEPT"));
    EXPECT_FALSE(m_window->CloseApplication(true));
    EXPECT_TRUE(asked());
    EXPECT_TRUE(app.Active);
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(asked());
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(app.Active);
    EXPECT_EQ(m_core->IndexMask.GetFieldValue(QStringLiteral("NUMBER")).toString(), u"INV-KEPT");

    // Opening the application again asks too; Yes saves before it closes.
    m_host.answer = mrYes;
    m_window->LoadApplication(kDemoQueueId, QString());
    EXPECT_TRUE(asked());
    ASSERT_TRUE(app.Active);
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.View.TackId.isEmpty(); }, 30000));
    EXPECT_TRUE(stored().contains(u"INV-KEPT"));

    // Closing the window with Yes saves and closes.
    edited(QStringLiteral("INV-LAST"));
    EXPECT_TRUE(m_window->close());
    EXPECT_TRUE(asked());
    EXPECT_FALSE(app.Active);
}

// The operator's ways out, as clicks reach them: typing marks the binding changed; File, Close and
// Cancel, then back to the Bindings tab (or through another page of the same list) keep the edit
// and Save; every later way out (the Stack tab, Close, Exit) asks again.
TEST_F(MainWorkTest, CancelledWaysOutKeepTheEditAndAskAgain)
{
    ASSERT_TRUE(open(3)) << (m_host.boxes.isEmpty() ? "" : m_host.boxes[0].Text.toStdString());
    ASSERT_TRUE(shown(0));
    tack({0, 1});
    ASSERT_EQ(m_core->GetTackCount(), 1);
    TzqApplication &app = m_core->ActiveApplication;
    auto *pager = m_window->findChild<QTabBar *>(QStringLiteral("MainToolBarPager"));
    ASSERT_NE(pager, nullptr);
    const auto clickTab = [&](int Page) {
        QTest::mouseClick(pager, Qt::LeftButton, Qt::NoModifier, pager->tabRect(Page).center());
    };
    clickTab(tpBindings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.View.TackId.isEmpty(); }, 30000));
    const TIdType tackId = app.View.TackId;
    const qint32 number = m_core->GetHeaderFieldSchemeFId(QStringLiteral("NUMBER"));
    auto *edit = qobject_cast<QLineEdit *>(app.HeaderFields[number].EditBox.data());
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("INV-TYPED"));
    m_window->SetButtonStates();
    ASSERT_TRUE(app.View.IndexChanged);
    QAction *save = m_window->Action(QStringLiteral("SaveTackButton"));
    ASSERT_TRUE(save->isEnabled());

    const auto asked = [&] {
        const bool found = std::any_of(m_host.boxes.cbegin(), m_host.boxes.cend(),
                                       [](const auto &b) { return b.Text.contains(u"SAVEBINDINGCHANGES"); });
        m_host.boxes.clear();
        return found;
    };
    const auto kept = [&](const char *Step) {
        SCOPED_TRACE(Step);
        EXPECT_TRUE(app.Active);
        EXPECT_TRUE(app.View.IndexChanged);
        EXPECT_EQ(edit->text(), u"INV-TYPED");
        EXPECT_TRUE(save->isEnabled());
    };
    m_host.answer = mrCancel;
    m_host.boxes.clear();

    // File, Close, Cancel; back on the Bindings tab.
    clickTab(tpFile);
    ASSERT_TRUE(m_window->FileFrameVisible());
    m_window->Action(TzqCommand::CloseApplicationItem)->trigger();
    EXPECT_TRUE(asked());
    clickTab(tpBindings);
    EXPECT_FALSE(m_window->FileFrameVisible());
    kept("back from the file face");

    // Through another page of the same list and back.
    clickTab(tpView);
    clickTab(tpBindings);
    kept("back from the View page");

    // The Stack tab asks again; so do Close and Exit, twice.
    clickTab(tpStack);
    EXPECT_TRUE(asked()) << "the Stack tab";
    EXPECT_EQ(m_window->ActivePage(), u"Bindings");
    kept("the Stack tab cancelled");
    m_window->Action(TzqCommand::CloseApplicationButton)->trigger();
    EXPECT_TRUE(asked()) << "Close";
    kept("Close cancelled");
    clickTab(tpFile);
    for (int exit = 0; exit < 2; ++exit) {
        m_window->Action(TzqCommand::FileFrameCloseItem)->trigger();
        EXPECT_TRUE(asked()) << "Exit " << exit;
        EXPECT_TRUE(m_window->isVisible());
    }
    clickTab(tpBindings);
    kept("Exit cancelled twice");

    // Answered at last: the value reaches the server.
    m_host.answer = mrYes;
    clickTab(tpStack);
    EXPECT_TRUE(asked());
    EXPECT_EQ(m_window->ActivePage(), u"Stack");
    EXPECT_TRUE(
        QString::fromUtf8(zq::test::contentOf(m_core->GetDocCacheFilePath(tackId))).contains(u"INV-TYPED"));
}

// Cancel on the question to save the open binding's edits leaves everything as it was before the
// move, whichever way the move was asked for: the binding, its page on view with its place in the
// status bar, the list's row, the edits, and no second question for the same move.
TEST_F(MainWorkTest, CancelledMovesToAnotherBindingKeepTheOpenOne)
{
    ASSERT_TRUE(open(4));
    ASSERT_TRUE(shown(0));
    TzqWorkList *stack = list("StackListView");
    TzqWorkList *bindings = list("BindingsListView");
    const QStringList s{stack->RowId(0), stack->RowId(1), stack->RowId(2), stack->RowId(3)};
    tack({0, 1});
    tack({0, 1});
    ASSERT_EQ(m_core->GetTackCount(), 2);
    TzqApplication &app = m_core->ActiveApplication;
    m_window->ActivatePage(QStringLiteral("Bindings"));
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    auto *bar = m_window->findChild<TzqStatusbar *>(QStringLiteral("MainStatusBar"));
    ASSERT_NE(bar, nullptr);
    const qint32 number = m_core->GetHeaderFieldSchemeFId(QStringLiteral("NUMBER"));

    struct Shown
    {
        QString tack, page, status, number;
        qint32 row = -1;
        bool changed = false;
        bool operator==(const Shown &) const = default;
    };
    const auto now = [&] {
        Shown v{app.View.TackId.toString(), app.View.BlobId.toString(), bar->Items()[2]->Text(),
                m_core->IndexMask.GetFieldValue(QStringLiteral("NUMBER")).toString()};
        v.row = bindings->CurrentRow();
        v.changed = app.View.IndexChanged;
        return v;
    };
    const auto text = [](const Shown &v) {
        return (QStringList{v.tack, v.page, v.status, v.number, QString::number(v.row),
                            v.changed ? QStringLiteral("changed") : QStringLiteral("unchanged")})
            .join(u' ')
            .toStdString();
    };
    // Page Page of the binding Which (0 the first, 1 the second) on view, its number edited.
    const auto edited = [&](int Which, int Page) {
        app.View.IndexChanged = false;
        trigger(Which == 0 ? "FirstTackButton" : "LastTackButton");
        const qint32 row = bindings->Items()->RowOf(s[2 * Which + Page], QStringLiteral("B"));
        EXPECT_GE(row, 0);
        m_window->ViewBlobItem(bindings, row, false);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return app.View.BlobId.toString() == s[2 * Which + Page] &&
                       m_window->Viewer()->HasDocument() && !m_window->Viewer()->Loading();
            },
            60000));
        m_core->IndexMask.SetHeaderFieldValue(number, QStringLiteral("INV-EDITED"));
        app.View.IndexChanged = true;
        m_window->SetButtonStates();
        m_host.boxes.clear();
        return now();
    };
    const auto clickRow = [&](qint32 Row) {
        bindings->ScrollToRow(Row);
        const QPoint at = bindings->visualRect(bindings->Items()->index(Row, 0)).center();
        QTest::mouseClick(bindings->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    const auto pageRow = [&](int Page) { return bindings->Items()->RowOf(s[Page], QStringLiteral("B")); };
    const auto headerOf = [&](int Page) {
        dovra::TzqBlob b;
        EXPECT_TRUE(m_core->GetBlobInfoStructure(TIdType(s[Page]), b));
        return bindings->Items()->RowOf(b.TackId.toString(), QStringLiteral("T"));
    };

    const struct
    {
        const char *way;
        int binding, page; // where the move starts
        std::function<void()> move;
    } ways[] = {
        {"Ctrl+PgDown", 0, 0,
         [&] { QTest::keyClick(m_window->windowHandle(), Qt::Key_PageDown, Qt::ControlModifier); }},
        {"Ctrl+PgUp", 1, 0,
         [&] { QTest::keyClick(m_window->windowHandle(), Qt::Key_PageUp, Qt::ControlModifier); }},
        {"Last", 0, 0, [&] { trigger("LastTackButton"); }},
        {"First", 1, 1, [&] { trigger("FirstTackButton"); }},
        {"a click on the other binding's page", 0, 1, [&] { clickRow(pageRow(3)); }},
        {"a click on the other binding's row", 1, 0, [&] { clickRow(headerOf(0)); }},
        {"a double click on the other binding's row", 0, 0,
         [&] {
             const QModelIndex row = bindings->Items()->index(headerOf(2), 0);
             bindings->setCurrentIndex(row);
             Q_EMIT bindings->doubleClicked(row);
         }},
        {"Down in the list", 0, 1,
         [&] {
             bindings->setFocus();
             QTest::keyClick(bindings, Qt::Key_Down);
         }},
        {"Up twice in the list", 1, 0,
         [&] {
             bindings->setFocus();
             QTest::keyClick(bindings, Qt::Key_Up);
             QTest::keyClick(bindings, Qt::Key_Up);
         }},
        {"Close", 0, 0, [&] { trigger("CloseApplicationButton"); }},
    };
    m_host.answer = mrCancel;
    for (const auto &w : ways) {
        SCOPED_TRACE(w.way);
        const Shown before = edited(w.binding, w.page);
        if (w.binding == 0 && w.page == 0) {
            EXPECT_TRUE(before.status.contains(u"1/2")) << text(before);
        }
        w.move();
        QCoreApplication::processEvents();
        EXPECT_EQ(std::count_if(m_host.boxes.cbegin(), m_host.boxes.cend(),
                                [](const auto &b) { return b.Text.contains(u"SAVEBINDINGCHANGES"); }),
                  1);
        const Shown after = now();
        EXPECT_TRUE(after == before) << "before: " << text(before) << "\nafter:  " << text(after);
        // Only rows of the open binding are selected, the page on view among them.
        const qint32 header = bindings->Items()->RowOf(before.tack, QStringLiteral("T"));
        qint32 end = header + 1;
        while (end < bindings->RowCount() && bindings->RowKind(end) == u"B")
            ++end;
        EXPECT_TRUE(bindings->RowSelected(after.row));
        for (qint32 row = 0; row < bindings->RowCount(); ++row) {
            if (bindings->RowSelected(row)) {
                EXPECT_TRUE(row >= header && row < end) << "row " << row << " of another binding is selected";
            }
        }
        EXPECT_TRUE(m_window->Viewer()->HasDocument());
        EXPECT_TRUE(app.Active);
    }
}

// A value discarded with No never shows in the application's state picture, the preview of the
// application list: neither when the window closes nor when the application closes from the file
// face, whose opening took the picture while the value showed.
TEST_F(MainWorkTest, DiscardedEditsStayOutOfTheStatePicture)
{
    ASSERT_TRUE(open(2));
    ASSERT_TRUE(shown(0));
    tack({0, 1});
    ASSERT_EQ(m_core->GetTackCount(), 1);
    TzqApplication &app = m_core->ActiveApplication;
    const QString picture =
        m_core->GetApplicationPath(app.YonxApplication.Id) + QStringLiteral("zqappstate.jpg");
    const auto grey = [](const QImage &Image, const QRect &Part) {
        return Image.copy(Part).convertToFormat(QImage::Format_Grayscale8);
    };
    const auto distance = [](const QImage &A, const QImage &B) {
        qint64 sum = 0;
        for (int y = 0; y < A.height() && y < B.height(); ++y)
            for (int x = 0; x < A.width() && x < B.width(); ++x)
                sum += std::abs(qGray(A.pixel(x, y)) - qGray(B.pixel(x, y)));
        return double(sum) / qMax(1, A.width() * A.height());
    };
    // The number field as stored and as edited, where the window shows it; the picture's field is
    // to be the stored one.
    struct Field
    {
        QRect part;
        QImage stored, edited;
    };
    const auto edit = [&] {
        m_window->ActivatePage(QStringLiteral("Bindings"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !app.View.TackId.isEmpty(); }, 30000));
        auto *number = qobject_cast<QLineEdit *>(
            app.HeaderFields[m_core->GetHeaderFieldSchemeFId(QStringLiteral("NUMBER"))].EditBox.data());
        Field f;
        if (!number)
            return f;
        f.part = QRect(number->mapTo(m_window.get(), QPoint()), number->size());
        f.stored = grey(m_window->grab().toImage(), f.part);
        number->setText(QStringLiteral("WWWWWWWWWWWWWWWWWW"));
        app.View.IndexChanged = true;
        f.edited = grey(m_window->grab().toImage(), f.part);
        return f;
    };
    const auto pictured = [&](const Field &F) {
        QImage shot;
        EXPECT_TRUE(shot.load(picture)) << picture.toStdString();
        const QImage part = grey(shot, F.part);
        const double toStored = distance(part, F.stored);
        const double toEdited = distance(part, F.edited);
        EXPECT_LT(toStored, toEdited) << "stored " << toStored << ", edited " << toEdited;
    };
    m_host.answer = mrNo;

    // The file face takes the picture with the edit; Close, No.
    Field f = edit();
    ASSERT_FALSE(f.part.isEmpty());
    m_window->FileMenuPanelClick();
    ASSERT_TRUE(m_window->FileFrameVisible());
    trigger("CloseApplicationItem");
    ASSERT_FALSE(app.Active);
    pictured(f);

    // The window closes; No.
    m_window->LoadApplication(kDemoQueueId, QString());
    ASSERT_TRUE(app.Active);
    f = edit();
    ASSERT_FALSE(f.part.isEmpty());
    ASSERT_TRUE(m_window->close());
    pictured(f);
}

// The next opening lists the stack and the reserve as they were shown: pages put on hold and aside
// go to the end of the reserve, pages taken back to the end of the stack, imported ones after them.
TEST_F(MainWorkTest, TheListsOpenAgainInTheOrderTheyShowed)
{
    ASSERT_TRUE(open(5));
    TzqApplication &app = m_core->ActiveApplication;
    TzqWorkList *stack = list("StackListView");
    TzqWorkList *reserve = list("ReserveListView");
    ASSERT_TRUE(shown(0));
    ASSERT_FALSE(app.Addins.isEmpty());
    auto *putAside = qobject_cast<QToolButton *>(app.Addins[0].Button.data());
    ASSERT_NE(putAside, nullptr);
    choose(stack, {1});
    trigger("SendToReserveButton");
    choose(stack, {0});
    putAside->click();
    choose(stack, {1});
    trigger("SendToReserveButton");
    ASSERT_EQ(reserve->RowCount(), 3);
    m_window->ActivatePage(QStringLiteral("Reserve"));
    choose(reserve, {0, 1});
    trigger("BackReserveButton");
    m_window->ActivatePage(QStringLiteral("Stack"));
    m_host.answer = mrYes; // the deletion's confirmation
    choose(stack, {0});
    trigger("DeleteBlobButton");
    importBlankPages({QStringLiteral("a.png"), QStringLiteral("b.png")});
    const std::string shownStack = rows(stack);
    const std::string shownReserve = rows(reserve);
    ASSERT_EQ(stack->RowCount(), 6);
    ASSERT_EQ(reserve->RowCount(), 1);

    m_window->CloseApplication(true);
    m_window->LoadApplication(kDemoQueueId, QString());
    ASSERT_TRUE(app.Active);
    EXPECT_EQ(rows(stack), shownStack);
    EXPECT_EQ(rows(reserve), shownReserve);
}

// A list built anew within the session shows the pages as they showed, as the next opening does:
// cancelling a binding puts its pages at the end of the stack, which keeps its order otherwise.
TEST_F(MainWorkTest, AListBuiltAnewKeepsTheOrderShown)
{
    ASSERT_TRUE(open(5));
    TzqWorkList *stack = list("StackListView");
    ASSERT_TRUE(shown(0));
    QStringList order = QString::fromStdString(rows(stack)).split(u' ');
    ASSERT_GE(order.size(), 5);
    // The second page put on hold and taken back goes to the end.
    choose(stack, {1});
    trigger("SendToReserveButton");
    m_window->ActivatePage(QStringLiteral("Reserve"));
    choose(list("ReserveListView"), {0});
    trigger("BackReserveButton");
    m_window->ActivatePage(QStringLiteral("Stack"));
    order.move(1, order.size() - 1);
    ASSERT_EQ(rows(stack), order.join(u' ').toStdString());
    // A binding of the first and the fourth page shown, cancelled.
    tack({0, 3});
    ASSERT_EQ(m_core->GetTackCount(), 1);
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_core->ActiveApplication.View.TackId.isEmpty(); }, 30000));
    trigger("CancelTackButton");
    ASSERT_EQ(m_core->GetTackCount(), 0);
    const QString first = order.takeAt(0);
    const QString fourth = order.takeAt(2);
    order << first << fourth;
    EXPECT_EQ(rows(stack), order.join(u' ').toStdString());

    m_window->CloseApplication(true);
    m_window->LoadApplication(kDemoQueueId, QString());
    ASSERT_TRUE(m_core->ActiveApplication.Active);
    EXPECT_EQ(rows(stack), order.join(u' ').toStdString()) << "opened again";
}

// A stack of a batch application shows its own counts in the application list: the binding made
// of its pages and the page left on it.
TEST_F(MainWorkTest, ABatchStackShowsItsCountsInTheApplicationList)
{
    ASSERT_TRUE(start(1));
    TzqApplication &app = m_core->ActiveApplication;
    m_window->LoadApplication(QStringLiteral("d0d0a11ce0000000000000000000d0d2"), QStringLiteral("B-1"));
    ASSERT_TRUE(app.Active) << (m_host.boxes.isEmpty() ? "" : m_host.boxes[0].Text.toStdString());
    importBlankPages({QStringLiteral("a.png"), QStringLiteral("b.png")});
    ASSERT_EQ(list("StackListView")->RowCount(), 2);
    tack({0});
    ASSERT_EQ(m_core->GetTackCount(), 1);

    m_window->SelectApplication();
    const QTreeWidgetItem *current = m_window->AppTreeView()->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(0), u"B-1");
    const auto count = [this](const char *Label) {
        return m_window->findChild<QLabel *>(QString::fromLatin1(Label))->text();
    };
    EXPECT_EQ((QStringList{count("StackCountLabel"), count("ReserveCountLabel"), count("BindingsCountLabel")})
                  .join(u'/')
                  .toStdString(),
              "1/0/1");
}

// The demo's receipts come as bindings to check: opening their application shows the first one
// with its page and its values, and the Train button of the Bindings page.
TEST_F(MainWorkTest, TheDemoReceiptsOpenOnABindingWithTheTrainButton)
{
    ASSERT_TRUE(start(1));
    TzqApplication &app = m_core->ActiveApplication;
    m_window->LoadApplication(QStringLiteral("d0d0a11ce0000000000000000000d0d3"), QString());
    ASSERT_TRUE(app.Active) << (m_host.boxes.isEmpty() ? "" : m_host.boxes[0].Text.toStdString());
    EXPECT_EQ(app.AppType, zqAT_Kestrov);
    EXPECT_EQ(m_window->ActivePage(), u"Bindings");
    EXPECT_EQ(m_core->GetTackCount(), 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !app.View.TackId.isEmpty() && m_window->Viewer()->HasDocument() &&
                   !m_window->Viewer()->Loading();
        },
        60000));
    EXPECT_EQ(m_core->IndexMask.GetFieldValue(QStringLiteral("MERCHANT")).toString(), u"Harbour Cafe");
    m_window->SetButtonStates();
    QAction *train = m_window->Action(TzqCommand::TrainingButton);
    EXPECT_TRUE(train->isVisible());
    EXPECT_TRUE(train->isEnabled());
    EXPECT_TRUE(m_window->Control(TzqCommand::TrainingToolBar)->isVisible());
}

// Alt+numeric pad 1, 2 and 3 bring up the Stack, Reserve and Bindings pages, also in an application
// that does not show the first two.
TEST_F(MainWorkTest, AltNumericPadBringsUpEveryListPage)
{
    ASSERT_TRUE(start(1));
    m_window->LoadApplication(QStringLiteral("d0d0a11ce0000000000000000000d0d3"), QString());
    ASSERT_TRUE(m_core->ActiveApplication.Active);
    auto *pager = m_window->findChild<QTabBar *>(QStringLiteral("MainToolBarPager"));
    ASSERT_NE(pager, nullptr);
    ASSERT_FALSE(pager->isTabVisible(tpStack));
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    for (const auto &[digit, page] :
         {std::pair{1, u"Stack"}, std::pair{2, u"Reserve"}, std::pair{3, u"Bindings"}}) {
        QTest::keyClick(m_window->windowHandle(), Qt::Key(Qt::Key_0 + digit),
                        Qt::AltModifier | Qt::KeypadModifier);
        EXPECT_EQ(m_window->ActivePage(), page) << digit;
        EXPECT_TRUE(pager->isTabVisible(pager->currentIndex())) << digit;
        EXPECT_EQ(pager->tabText(pager->currentIndex()).section(u' ', 0, 0), page) << digit;
    }
}

// Ctrl+Shift+Del deletes the page on view; the other selected rows stay selected.
TEST_F(MainWorkTest, DeletingThePageOnViewKeepsTheOtherSelectedRows)
{
    ASSERT_TRUE(open(3));
    TzqWorkList *stack = list("StackListView");
    ASSERT_TRUE(shown(0));
    ASSERT_EQ(stack->CurrentRow(), 0);
    ASSERT_GE(stack->RowCount(), 3);
    const QString viewed = stack->RowId(0);
    const QString second = stack->RowId(1);
    const QString third = stack->RowId(2);
    choose(stack, {0, 2});
    m_host.answer = mrYes;
    trigger("DeleteStackBlob");
    QStringList ids;
    for (qint32 row = 0; row < stack->RowCount(); ++row)
        ids << stack->RowId(row);
    EXPECT_FALSE(ids.contains(viewed));
    ASSERT_TRUE(ids.contains(second));
    ASSERT_TRUE(ids.contains(third));
    EXPECT_FALSE(stack->RowSelected(ids.indexOf(second)));
    EXPECT_TRUE(stack->RowSelected(ids.indexOf(third))) << "the other selected row lost its selection";
}

// "Zoom lock" keeps the part of the page in view from page to page; without it the next page is
// shown from its top left corner.
TEST_F(MainWorkTest, ZoomLockKeepsThePartOfThePageInView)
{
    ASSERT_TRUE(open(3));
    ASSERT_TRUE(shown(0));
    TzqDocumentViewer *viewer = m_window->Viewer();
    const auto zoomIntoTheBottomRight = [&] {
        const QSize page = viewer->PageImage().size();
        viewer->ZoomArea(page.width() * 3 / 4, page.height() * 3 / 4, page.width() / 5, page.height() / 5);
        return viewer->DisplayedArea();
    };
    const auto next = [&](qint32 row) {
        quint16 key = vk::Next;
        m_window->FormKeyDown(key, Qt::NoModifier);
        key = vk::Next;
        m_window->FormKeyUp(key, Qt::NoModifier);
        return shown(row);
    };
    ASSERT_FALSE(m_window->Action(QStringLiteral("ZoomLockButton"))->isChecked());
    ASSERT_GT(zoomIntoTheBottomRight().left(), 0);
    ASSERT_TRUE(next(1));
    EXPECT_EQ(viewer->DisplayedArea().topLeft(), QPointF(0, 0));

    trigger("ZoomLockButton");
    ASSERT_TRUE(m_core->ActiveApplication.View.ZoomLock);
    const QRectF kept = zoomIntoTheBottomRight();
    ASSERT_TRUE(next(2));
    EXPECT_NEAR(viewer->DisplayedArea().left(), kept.left(), 2);
    EXPECT_NEAR(viewer->DisplayedArea().top(), kept.top(), 2);
}

// Opening an application puts the Train button up, as the core opens it out of training: the
// next click starts a training instead of finishing the one of the application before.
// Save's button is its command's: typing on the Stack page, where no binding is open to save,
// leaves it as its rule says.
TEST_F(MainWorkTest, SaveFollowsItsRuleAlone)
{
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(shown(0));
    QAction *save = m_window->Action(TzqCommand::SaveTackButton);
    QWidget *button = m_window->Control(TzqCommand::SaveTackButton);
    ASSERT_TRUE(save && button);
    TzqApplication &app = m_core->ActiveApplication;
    auto *edit = qobject_cast<QLineEdit *>(
        app.HeaderFields[m_core->GetHeaderFieldSchemeFId(QStringLiteral("NUMBER"))].EditBox.data());
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("INV-1"));
    EXPECT_TRUE(app.View.IndexChanged);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(button->isEnabled()) << "the button goes with its command";
}

// Opening puts the Train button up; finishing training also takes the drawn zone off the page.
TEST_F(MainWorkTest, OpeningAnApplicationPutsTheTrainButtonUp)
{
    ASSERT_TRUE(open(2, true));
    QAction *train = m_window->Action(TzqCommand::TrainingButton);
    train->setChecked(true);
    m_core->ActiveApplication.TrainingMode = true;
    m_window->CloseApplication(true);
    m_window->LoadApplication(kDemoQueueId, QString());
    ASSERT_TRUE(m_core->ActiveApplication.Active);
    EXPECT_FALSE(m_core->ActiveApplication.TrainingMode);
    EXPECT_FALSE(train->isChecked());
    m_host.boxes.clear();
    train->setEnabled(true); // as on the Bindings page with a binding shown
    train->trigger();
    for (const auto &box : std::as_const(m_host.boxes))
        EXPECT_FALSE(box.Text.contains(u"TRAININGFINISHED")) << box.Text.toStdString();
    ASSERT_TRUE(train->isChecked()) << "training started";

    ASSERT_TRUE(shown(0));
    TzqDocumentViewer *viewer = m_window->Viewer();
    viewer->SetRectCoordinatesOnDocument(10, 20, 300, 40);
    m_host.answer = mrNo; // nothing stored
    train->setEnabled(true);
    train->trigger();
    EXPECT_FALSE(train->isChecked());
    EXPECT_FALSE(m_core->ActiveApplication.TrainingMode);
    int left = 0, top = 0, width = 0, height = 0;
    viewer->GetRectCoordinatesOnDocument(left, top, width, height);
    EXPECT_EQ(QRect(left, top, width, height), QRect()) << "the drawn zone is cleared";
}

// Tab walks the mask as the operator sees it: from the last header field straight into the table,
// with no stop on a control that shows no focus; Tab through an empty Unit price leaves it empty.
TEST_F(MainWorkTest, TabGoesFromTheLastHeaderFieldIntoTheTableAndLeavesEmptyCellsEmpty)
{
    // An add-in's button on the ribbon is no stop either.
    m_beforeServe = [this] {
        const QString queue = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Demo Invoices");
        m_cfg->SetConfigValue(queue, QStringLiteral("Addin0 Caption"), rtl::Variant(QStringLiteral("Stamp")));
        m_cfg->SetConfigValue(queue, QStringLiteral("Addin0 Position"), rtl::Variant(QStringLiteral("S")));
    };
    ASSERT_TRUE(open(2));
    ASSERT_EQ(m_core->ActiveApplication.Addins.size(), 1);
    ASSERT_TRUE(shown(0));
    TzqApplication &app = m_core->ActiveApplication;
    auto *grid = dynamic_cast<TzqMaskGrid *>(m_window->Control(QStringLiteral("TableStringGrid")));
    ASSERT_NE(grid, nullptr);
    QApplication::setActiveWindow(m_window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QWidget *last = app.HeaderFields[m_core->GetHeaderFieldSchemeFId(QStringLiteral("AMOUNT"))].EditBox;
    ASSERT_NE(last, nullptr);
    last->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == last; }, 10000));
    const auto inGrid = [grid](const QWidget *w) { return w && (w == grid || grid->isAncestorOf(w)); };
    QStringList stops;
    for (int step = 0; step < 8 && !inGrid(QApplication::focusWidget()); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QWidget *f = QApplication::focusWidget();
        if (f && !inGrid(f))
            stops << QString::fromLatin1(f->metaObject()->className()) + u' ' + f->objectName();
    }
    EXPECT_TRUE(stops.isEmpty()) << stops.join(QStringLiteral(", ")).toStdString();
    ASSERT_TRUE(inGrid(QApplication::focusWidget()));
    // Tabbed into, the table takes the keys at once: in its first cell that can be edited.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Pens"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(m_core->IndexMask.Table.CellText(1, 1), u"Pens");

    // Quantity, then Unit price, then on: nothing typed, nothing written.
    grid->FocusCell(2, 1);
    for (int step = 0; step < 2; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(m_core->IndexMask.Table.CellText(3, 1), QString()) << "the empty Unit price";
    EXPECT_EQ(m_core->IndexMask.Table.CellText(2, 1), QString()) << "the empty Quantity";
}

// Without an application the start screen fills the work area: the index and list panels leave
// with the application and the page panel, its placeholder and the favourite tiles take their room,
// whether the application closes from its tool bar or from the file face.
TEST_F(MainWorkTest, TheStartScreenFillsTheWorkAreaOnceTheApplicationCloses)
{
    ASSERT_TRUE(open(1));
    QWidget *image = m_window->Control(QStringLiteral("ImagePanel"));
    QWidget *placeholder = m_window->Control(QStringLiteral("PlaceholderPanel"));
    QWidget *tiles = m_window->Control(QStringLiteral("AppTileList"));
    ASSERT_TRUE(image && placeholder && tiles);
    // The page panel sits in the viewer's column, which sits in the work area.
    QWidget *work = image->parentWidget()->parentWidget();
    ASSERT_EQ(work->objectName(), u"MainSplitter");
    EXPECT_LT(image->width(), work->width() - 200) << "the index and list panels beside the page";
    const auto fillsTheWorkArea = [&](const char *road) {
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return image->isVisible() && image->width() == work->width(); }, 5000))
            << road << ": " << image->width() << " of " << work->width();
        EXPECT_FALSE(m_window->Control(QStringLiteral("IndexPanel"))->isVisible()) << road;
        EXPECT_FALSE(m_window->Control(QStringLiteral("BlobPanel"))->isVisible()) << road;
        EXPECT_TRUE(placeholder->isVisible()) << road;
        EXPECT_EQ(placeholder->geometry(), image->rect()) << road;
        EXPECT_EQ(tiles->geometry(), placeholder->rect()) << road;
    };
    ASSERT_TRUE(m_window->CloseApplication(true));
    fillsTheWorkArea("closed from the tool bar");

    m_window->LoadApplication(kDemoQueueId, QString());
    ASSERT_TRUE(m_core->ActiveApplication.Active);
    EXPECT_TRUE(QTest::qWaitFor([&] { return image->width() < work->width() - 200; }, 5000));
    m_window->ShowFileFrame();
    m_window->Action(TzqCommand::CloseApplicationItem)->trigger();
    ASSERT_FALSE(m_core->ActiveApplication.Active);
    m_window->ShowWorkFrame();
    fillsTheWorkArea("closed from the file face");
}

// The core hands the desktop back to the window: a script's EnableDesktop after its DisableDesktop,
// and the clean-up at the end of a scan (here one that finds no page).
TEST_F(MainWorkTest, ScriptsAndScansGiveTheDesktopBack)
{
    ASSERT_TRUE(open(1));
    QWidget *blobs = m_window->Control(QStringLiteral("BlobPanel"));
    const auto script = [this](const char *body) {
        auto holder = m_core->InitScriptEngine("ADI.desktop", QByteArray("begin ") + body + " end.");
        QString error;
        TzqScriptResources resources;
        EXPECT_TRUE(m_core->ExecuteEventScript(holder.get(), QByteArray(), error, resources,
                                               QStringLiteral("test"), false, false))
            << error.toStdString();
    };
    script("zqApplication.DisableDesktop;");
    EXPECT_FALSE(blobs->isEnabled());
    script("zqApplication.DisableDesktop; zqApplication.EnableDesktop;");
    EXPECT_TRUE(blobs->isEnabled());

    zq::test::TempDir dir;
    TzqScannerProfile profile;
    profile.Active = true;
    profile.Name = QStringLiteral("sim");
    profile.Technology = TzqScannerTechnology::zqST_Simulation;
    profile.Device = dir.file(QStringLiteral("*.tif"));
    m_core->ScanProfiles = {profile};
    m_core->ScanEngine->SimulationPath = dir.path();
    m_core->ScanEngine->ScanProfileChanged = true;
    try {
        (void)m_core->Scan(TzqScanTask::zqST_Default, -1, QByteArray());
    } catch (const rtl::Exception &e) {
        qInfo() << "scan without pages:" << e.Message;
    }
    EXPECT_TRUE(blobs->isEnabled());
}

// While the desktop works (a load, a save, a scan) the window's keys do nothing: no command, no
// paging, no page switch, no application list; once it is given back they act again.
TEST_F(MainWorkTest, TheWindowsKeysWaitWhileTheDesktopWorks)
{
    ASSERT_TRUE(open(3));
    TzqWorkList *stack = list("StackListView");
    ASSERT_TRUE(shown(0));
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QWidget *pagerPages = m_window->Control(QStringLiteral("StackToolBarPage"))->parentWidget();
    QSignalSpy rotated(m_window->Action(TzqCommand::RotateLeftButton), &QAction::triggered);
    QSignalSpy selected(m_window->Action(TzqCommand::SelectAllStackButton), &QAction::triggered);
    const auto press = [this](Qt::Key Key, Qt::KeyboardModifiers Modifiers) {
        QTest::keyClick(m_window->windowHandle(), Key, Modifiers);
        QCoreApplication::processEvents();
    };

    m_window->DisableDesktop();
    press(Qt::Key_L, Qt::ControlModifier);
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_PageDown, Qt::NoModifier);
    press(Qt::Key_H, Qt::ControlModifier);
    press(Qt::Key_3, Qt::AltModifier | Qt::KeypadModifier);
    press(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(rotated.count(), 0) << "Ctrl+L";
    EXPECT_EQ(selected.count(), 0) << "Ctrl+A";
    EXPECT_EQ(stack->CurrentRow(), 0) << "Page Down";
    EXPECT_TRUE(pagerPages->isVisible()) << "Ctrl+H";
    EXPECT_EQ(m_window->ActivePage(), u"Stack") << "Alt+numeric pad 3";
    EXPECT_FALSE(m_window->FileFrameVisible()) << "Ctrl+O";

    m_window->EnableDesktop();
    press(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(rotated.count(), 1) << "given back, the keys act";
    press(Qt::Key_3, Qt::AltModifier | Qt::KeypadModifier);
    EXPECT_EQ(m_window->ActivePage(), u"Bindings");
}

// A zone-zoom factor picked from the menu holds after the next opening of an application, which
// reads the options again, and is there at the next start.
TEST_F(MainWorkTest, APickedZoneZoomFactorOutlivesTheNextOpening)
{
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(m_window->triggerCommand(TzqCommand::ZoneZoom30));
    EXPECT_EQ(m_core->ActiveApplication.Options.ZoneZoomFactor, 30);
    m_window->LoadApplication(kDemoQueueId, QString());
    ASSERT_TRUE(m_core->ActiveApplication.Active);
    EXPECT_EQ(m_core->ActiveApplication.Options.ZoneZoomFactor, 30);
    EXPECT_EQ(TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, mainwin_p::kOptionsKey,
                                    QStringLiteral("ZoneZoomFactor"), rtl::Variant())
                  .toInteger(),
              30);
}

TEST_F(MainWorkTest, BindingsAreMadeOnlyOfSelectedPagesAndGoWithTheirLastPage)
{
    ASSERT_TRUE(open(2)) << (m_host.boxes.isEmpty() ? "" : m_host.boxes[0].Text.toStdString());
    TzqWorkList *stack = list("StackListView");
    TzqWorkList *bindings = list("BindingsListView");
    ASSERT_TRUE(shown(0));
    fillMask();

    // "Tack without viewed" when only the page on view is selected makes nothing.
    stack->clearSelection();
    stack->SetRowSelected(0, true);
    m_window->CreateTack(true, false);
    EXPECT_EQ(stack->RowCount(), 3);
    EXPECT_EQ(bindings->RowCount(), 0);

    // "Tack selected" with nothing selected takes the page on view.
    stack->clearSelection();
    m_window->CreateTack(false, false);
    ASSERT_EQ(stack->RowCount(), 2) << (m_host.boxes.isEmpty() ? "" : m_host.boxes[0].Text.toStdString());
    ASSERT_GE(bindings->RowCount(), 1);
    EXPECT_EQ(m_core->GetTackCount(), 1);
    // Its row shows its subject at once: the number and the supplier the mask holds.
    const auto made = std::find_if(m_core->Tacks.cbegin(), m_core->Tacks.cend(),
                                   [](const dovra::TzqTack &t) { return t.Active; });
    ASSERT_NE(made, m_core->Tacks.cend());
    EXPECT_EQ(made->Subject, u"INV-26034 Kestrel Office Furniture");

    // Its only page deleted, the binding goes too and nothing is viewed any more.
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bindings->RowCount() == 2; }, 30000));
    bindings->clearSelection();
    bindings->SetRowSelected(1, true);
    ASSERT_EQ(bindings->RowKind(1), u"B");
    m_host.answer = mrYes; // when deletions are confirmed
    m_window->SetButtonStates();
    ASSERT_TRUE(m_window->Action(QStringLiteral("DeleteTackBlobButton"))->isEnabled());
    trigger("DeleteTackBlobButton");
    EXPECT_EQ(m_core->GetTackCount(), 0);
    EXPECT_EQ(bindings->RowCount(), 0);
    EXPECT_TRUE(m_core->ActiveApplication.View.TackId.isEmpty());
}

TEST_F(MainWorkTest, ABindingWithAFieldInErrorIsSavedButNotReleased)
{
    ASSERT_TRUE(open(2)) << (m_host.boxes.isEmpty() ? "" : m_host.boxes[0].Text.toStdString());
    TzqWorkList *stack = list("StackListView");
    TzqWorkList *bindings = list("BindingsListView");
    ASSERT_TRUE(shown(0));
    fillMask();
    stack->clearSelection();
    stack->SetRowSelected(0, true);
    stack->SetRowSelected(1, true);
    m_window->CreateTack(false, false);
    ASSERT_EQ(m_core->GetTackCount(), 1);
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_core->ActiveApplication.View.TackId.isEmpty(); }, 30000));

    // The mandatory number emptied: saving keeps it, releasing refuses it.
    m_core->IndexMask.SetHeaderFieldValue(m_core->GetHeaderFieldSchemeFId(QStringLiteral("NUMBER")),
                                          QString());
    m_core->ActiveApplication.View.IndexChanged = true;
    m_window->SetButtonStates();
    trigger("SaveTackButton");
    trigger("OkayButton");
    EXPECT_EQ(m_core->GetTackCount(), 1) << "not released";
    EXPECT_EQ(bindings->RowKind(0), u"T");
    EXPECT_TRUE(m_window->Control(QStringLiteral("BindingsListView"))->isEnabled())
        << "the desktop is given back";

    // Cancelled, its pages go back to the stack.
    trigger("CancelTackButton");
    EXPECT_EQ(m_core->GetTackCount(), 0);
    EXPECT_EQ(stack->RowCount(), 3);
}

// The active list pages with the form's keys while another control has the focus: the key is taken
// (Home and End go on to the control), the key-up shows the newly focused row.
TEST_F(MainWorkTest, TheActiveListPagesWithoutItsFocus)
{
    ASSERT_TRUE(open(2));
    TzqWorkList *stack = list("StackListView");
    ASSERT_TRUE(shown(0));
    ASSERT_FALSE(stack->hasFocus());
    const auto down = [this](quint16 key, Qt::KeyboardModifiers shift = Qt::NoModifier) {
        m_window->FormKeyDown(key, shift);
        return key;
    };
    const auto up = [this](quint16 key) {
        m_window->FormKeyUp(key, Qt::NoModifier);
        return key;
    };

    // Paging forward collects the viewed pages into the selection.
    EXPECT_EQ(down(vk::Next), 0);
    EXPECT_EQ(stack->CurrentRow(), 1);
    EXPECT_EQ(up(vk::Next), 0);
    ASSERT_TRUE(shown(1));
    EXPECT_TRUE(stack->RowSelected(0));
    EXPECT_TRUE(stack->RowSelected(1));

    // Ctrl+End: the focused row's selection goes, the last row is focused and selected; the key goes
    // on to the focused control.
    EXPECT_EQ(down(vk::End, Qt::ControlModifier), vk::End);
    EXPECT_EQ(stack->CurrentRow(), 2);
    EXPECT_FALSE(stack->RowSelected(1));
    EXPECT_TRUE(stack->RowSelected(2));

    // Page Up on the stack's first row keeps it selected.
    EXPECT_EQ(down(vk::Home, Qt::ControlModifier), vk::Home);
    EXPECT_EQ(down(vk::Prior), 0);
    EXPECT_EQ(stack->CurrentRow(), 0);
    EXPECT_TRUE(stack->RowSelected(0));

    // Keys of no command go on; Ctrl+numeric pad 5 shows the middle band of the shown page.
    EXPECT_EQ(down(u'Q', Qt::ControlModifier), u'Q');
    EXPECT_EQ(up(vk::Next), 0);
    ASSERT_TRUE(shown(0));
    EXPECT_EQ(down(vk::Numpad0 + 5, Qt::ControlModifier | Qt::KeypadModifier), 0);
    const QRectF area = m_window->Viewer()->DisplayedArea();
    const QSizeF page = m_window->Viewer()->PageImage().size();
    EXPECT_NEAR(area.center().x(), page.width() / 2, page.width() * 0.02);
    EXPECT_NEAR(area.center().y(), page.height() / 2, page.height() * 0.02);
    EXPECT_LT(area.width(), page.width() * 0.7);
}

// Keys as Qt delivers them: a press goes through the window's shortcuts, then to the focused widget,
// its release after it, in one event object that Qt hands over press after press. Each of two
// presses acts, modifiers included, wherever the focus is.
TEST_F(MainWorkTest, EveryPressOfAKeyActsWhereverTheFocusIs)
{
    ASSERT_TRUE(open(4));
    TzqWorkList *stack = list("StackListView");
    ASSERT_TRUE(shown(0));
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QWidget *pagerPages = m_window->Control(QStringLiteral("StackToolBarPage"))->parentWidget();
    const auto fired = [this](TzqCommand Id) {
        return std::make_shared<QSignalSpy>(m_window->Action(Id), &QAction::triggered);
    };

    const struct
    {
        const char *what;
        std::function<QWidget *()> focus;
    } places[] = {
        {"a mask field",
         [this] {
             m_window->ShowWorkFrame();
             m_core->IndexMask.FocusHeaderFieldAndExecuteEnterEvent(0);
             return QApplication::focusWidget();
         }},
        {"the stack list",
         [&] {
             m_window->ShowWorkFrame();
             stack->setFocus();
             return static_cast<QWidget *>(stack);
         }},
        {"the viewer",
         [this] {
             m_window->ShowWorkFrame();
             m_window->Viewer()->setFocus();
             return static_cast<QWidget *>(m_window->Viewer());
         }},
        {"the application tree",
         [this] {
             m_window->SelectApplication();
             return static_cast<QWidget *>(m_window->AppTreeView());
         }},
    };
    for (const auto &place : places) {
        // Each key with the count of its effect.
        const struct
        {
            const char *what;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            std::function<int()> done;
        } keys[] = {
            {"Page Down", Qt::Key_PageDown, Qt::NoModifier,
             [&] { return shown(stack->CurrentRow()) ? stack->CurrentRow() : -1; }},
            {"Ctrl+numeric-pad plus", Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier,
             [spy = fired(TzqCommand::ZoomInButton)] { return int(spy->count()); }},
            {"Ctrl+L", Qt::Key_L, Qt::ControlModifier,
             [spy = fired(TzqCommand::RotateLeftButton)] { return int(spy->count()); }},
            {"Ctrl+A", Qt::Key_A, Qt::ControlModifier,
             [spy = fired(TzqCommand::SelectAllStackButton)] { return int(spy->count()); }},
            {"Ctrl+H", Qt::Key_H, Qt::ControlModifier,
             [pagerPages, toggles = 0, was = true]() mutable {
                 if (pagerPages->isVisible() != was) {
                     was = !was;
                     ++toggles;
                 }
                 return toggles;
             }},
        };
        for (const auto &key : keys) {
            // The pager's height switches on the work face only; a field selects its own text.
            if ((key.key == Qt::Key_H && !qstrcmp(place.what, "the application tree")) ||
                (key.key == Qt::Key_A && !qstrcmp(place.what, "a mask field")))
                continue;
            m_window->ViewBlobItem(stack, 0, false);
            ASSERT_TRUE(shown(0));
            QWidget *focused = place.focus();
            ASSERT_TRUE(focused && focused->hasFocus()) << place.what;
            const int before = key.done();
            for (int press = 1; press <= 2; ++press) {
                QTest::keyClick(m_window->windowHandle(), key.key, key.modifiers);
                EXPECT_EQ(key.done(), before + press)
                    << key.what << " in " << place.what << ", press " << press;
            }
        }
    }
    m_window->ShowWorkFrame();

    // One event object sent twice to the focused field, as Qt's own delivery reuses it.
    m_window->ViewBlobItem(stack, 0, false);
    ASSERT_TRUE(shown(0));
    m_core->IndexMask.FocusHeaderFieldAndExecuteEnterEvent(0);
    QWidget *field = QApplication::focusWidget();
    ASSERT_NE(field, nullptr);
    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    for (int press = 1; press <= 2; ++press) {
        QApplication::sendEvent(field, &pageDown);
        EXPECT_EQ(stack->CurrentRow(), press);
    }
    QKeyEvent rotate(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier);
    const auto rotated = fired(TzqCommand::RotateRightButton);
    for (int press = 1; press <= 2; ++press) {
        QApplication::sendEvent(field, &rotate);
        EXPECT_EQ(rotated->count(), press);
    }
}

// Ctrl+A in a text field selects the field's text, so that typing replaces it, and leaves the
// stack's selection alone; with the focus elsewhere it selects every page of the stack.
TEST_F(MainWorkTest, CtrlASelectsAFieldsTextInAFieldAndTheStackPagesElsewhere)
{
    ASSERT_TRUE(open(3));
    TzqWorkList *stack = list("StackListView");
    ASSERT_TRUE(shown(0));
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QSignalSpy selectAll(m_window->Action(TzqCommand::SelectAllStackButton), &QAction::triggered);

    m_core->IndexMask.FocusHeaderFieldAndExecuteEnterEvent(0);
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("Northwind"));
    ASSERT_EQ(field->text(), QStringLiteral("Northwind"));
    stack->clearSelection();
    stack->SetRowSelected(0, true);
    for (int press = 1; press <= 2; ++press) {
        field->deselect();
        field->setCursorPosition(0);
        QTest::keyClick(m_window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(field->selectedText(), QStringLiteral("Northwind")) << "press " << press;
        EXPECT_EQ(selectAll.count(), 0) << "press " << press;
        EXPECT_EQ(stack->SelectedRowCount(), 1) << "press " << press;
    }
    QTest::keyClicks(field, QStringLiteral("Acme"));
    EXPECT_EQ(field->text(), QStringLiteral("Acme"));

    stack->setFocus();
    ASSERT_TRUE(stack->hasFocus());
    for (int press = 1; press <= 2; ++press) {
        stack->clearSelection();
        QTest::keyClick(m_window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(selectAll.count(), press);
        EXPECT_EQ(stack->SelectedRowCount(), stack->RowCount()) << "press " << press;
    }
}

// Imported files: a name chosen twice becomes one page, shown as the stack's new row. Written pages:
// the selected stack pages as numbered files beside the chosen name.
TEST_F(MainWorkTest, ImportedFilesBecomePagesAndSelectedPagesAreWrittenOut)
{
    ASSERT_TRUE(open(2));
    TzqWorkList *stack = list("StackListView");
    ASSERT_TRUE(shown(0));
    zq::test::TempDir dir;
    QImage page(200, 300, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    const QString scan = dir.file(QStringLiteral("scan.png"));
    ASSERT_TRUE(page.save(scan));
    m_window->importFiles = [&] { return QStringList{scan, scan}; };
    // Pages chosen before the import are not chosen after it: the import selects what it brought.
    stack->clearSelection();
    stack->SetRowSelected(0, true);
    stack->SetRowSelected(1, true);
    trigger("ImportFromFileSystemMItem");
    ASSERT_EQ(stack->RowCount(), 4);
    ASSERT_TRUE(shown(3));
    EXPECT_EQ(stack->SelectedRowCount(), 1);
    EXPECT_TRUE(stack->RowSelected(3));

    stack->clearSelection();
    stack->SetRowSelected(0, true);
    stack->SetRowSelected(3, true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dovra::TzqBlob a, b;
            return m_core->GetBlobInfoStructure(TIdType(stack->RowId(0)), a) && a.Cached &&
                   m_core->GetBlobInfoStructure(TIdType(stack->RowId(3)), b) && b.Cached;
        },
        60000));
    const QString out = dir.file(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    m_window->exportName = [&] { return out + QStringLiteral("/.pdf"); };
    EXPECT_EQ(m_window->ExportBlobsToFileSystemClick(), 2);
    const QStringList written = QDir(out).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(written.size(), 2) << written.join(u' ').toStdString();
    EXPECT_TRUE(written[0].startsWith(u"Document-000001."));
    EXPECT_TRUE(written[1].startsWith(u"Document-000002."));
}

// Both import dialogs list, under each of their entries, the files its patterns name.
TEST_F(MainWorkTest, ImportDialogsListTheFilesOfTheirEntries)
{
    ASSERT_TRUE(open(1));
    zq::test::TempDir dir;
    for (const char *name : {"a.png", "b.pdf", "c.tif", "d.xml", "e.tdx", "f.xyz", "noext"}) {
        QFile file(dir.file(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Opens a dialog and answers, per entry in its order, the files of dir its patterns take.
    auto listed = [&](const std::function<void()> &Open) {
        QList<std::pair<QString, QStringList>> entries;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll.stop();
            auto *model = dialog->findChild<QFileSystemModel *>();
            for (const QString &entry : dialog->nameFilters()) {
                dialog->selectNameFilter(entry);
                const QStringList files =
                    model ? QDir(dir.path()).entryList(model->nameFilters(), QDir::Files, QDir::Name)
                          : QStringList();
                entries.append({entry, files});
            }
            dialog->reject();
        });
        poll.start(20);
        Open();
        return entries;
    };
    // "a b c" -> {"a", "b", "c"}
    auto names = [](const char *List) { return QString::fromLatin1(List).split(u' '); };
    const auto pages = listed([&] { EXPECT_TRUE(m_window->ChooseImportFiles().isEmpty()); });
    ASSERT_EQ(pages.size(), 14);
    EXPECT_TRUE(pages[0].first.startsWith(u"All supported file types ("));
    EXPECT_EQ(pages[0].second, names("a.png b.pdf c.tif d.xml"));
    EXPECT_EQ(pages[1].second, names("a.png b.pdf c.tif"));
    EXPECT_EQ(pages[9].first, u"PNG images (*.png)");
    EXPECT_EQ(pages[9].second, names("a.png"));
    EXPECT_EQ(pages[13].second, names("a.png b.pdf c.tif d.xml e.tdx f.xyz noext"));

    ASSERT_TRUE(m_window->Action(QStringLiteral("ImportTacksButton"))->isEnabled());
    const auto bindings = listed([&] { trigger("ImportTacksButton"); });
    ASSERT_EQ(bindings.size(), 2);
    for (const auto &[entry, files] : bindings)
        EXPECT_EQ(files, names("d.xml e.tdx")) << entry.toStdString();
    EXPECT_EQ(bindings[1].first, u"talvo Document XML's (*.xml *.tdx)");
}

// A mail program that cannot be started is told to the operator.
TEST_F(MainWorkTest, AMailProgramThatDoesNotStartIsShown)
{
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(shown(0));
    os::SetExternalToolProgram(os::ExternalTool::XdgEmail, QStringLiteral("/nonexistent/xdg-email"));
    m_window->SetButtonStates();
    ASSERT_TRUE(m_window->Action(QStringLiteral("eMailButton"))->isEnabled());
    m_host.boxes.clear();
    trigger("eMailButton");
    os::SetExternalToolProgram(os::ExternalTool::XdgEmail, QString());
    ASSERT_EQ(m_host.boxes.size(), 1);
    EXPECT_TRUE(m_host.boxes[0].Text.startsWith(u"The mail program could not be started."))
        << m_host.boxes[0].Text.toStdString();
}

// A window made while the queue server does not answer opens and tells the operator what it could
// not load.
TEST_F(MainWorkTest, WhatTheWindowCouldNotLoadAtItsStartIsShown)
{
    ASSERT_TRUE(start(1, false, [this] {
        m_host.boxes.clear();
        m_server.reset(); // gone after the log-on
    }));
    QString shown;
    for (const TzqMessageBox &box : m_host.boxes)
        shown += box.Text + u'|';
    for (const char *message :
         {"|The applications could not be loaded.", "|The scanner profiles could not be loaded."})
        EXPECT_TRUE((u'|' + shown).contains(QString::fromLatin1(message))) << shown.toStdString();
    EXPECT_TRUE(m_window->isVisible());
}

// The File tab with a server that does not answer: the list's error is shown and the work face
// stays, as it was.
TEST_F(MainWorkTest, AnApplicationListThatCannotBeLoadedLeavesTheFaceAsItWas)
{
    ASSERT_TRUE(start(1));
    ASSERT_FALSE(m_window->FileFrameVisible());
    m_host.boxes.clear();
    m_server.reset();
    m_window->FileMenuPanelClick();
    QString shown;
    for (const TzqMessageBox &box : m_host.boxes)
        shown += box.Text + u'|';
    EXPECT_TRUE(shown.contains(QStringLiteral("Error loading "))) << shown.toStdString();
    EXPECT_FALSE(m_window->FileFrameVisible());
}

// "Show detailed application list" changed on the options page counts for the list that "Open"
// shows next: the application's counts go and come back with the check box.
TEST_F(MainWorkTest, TheApplicationListFollowsItsOptionAtOnce)
{
    ASSERT_TRUE(start(1));
    const auto demoNode = [this] {
        const QList<QTreeWidgetItem *> found = m_window->AppTreeView()->findItems(
            QStringLiteral("Demo Invoices"), Qt::MatchContains | Qt::MatchRecursive);
        return found.isEmpty() ? QString() : found.constFirst()->text(0);
    };
    m_window->FileMenuPanelClick();
    ASSERT_TRUE(demoNode().endsWith(QStringLiteral("/0/0)"))) << demoNode().toStdString();
    for (const bool detailed : {false, true}) {
        ASSERT_TRUE(m_window->triggerCommand(TzqCommand::CommonOptionsItem));
        auto *box = m_window->findChild<QCheckBox *>(QStringLiteral("ShowDetailedAppListCheckBox"));
        ASSERT_NE(box, nullptr);
        box->setChecked(detailed);
        ASSERT_TRUE(m_window->triggerCommand(TzqCommand::OpenApplicationItem));
        EXPECT_EQ(demoNode().endsWith(QStringLiteral("/0/0)")), detailed) << demoNode().toStdString();
    }
}

// Closing the window while a batch or an opening runs (their loops take the window's events)
// leaves the window and the application open; once they have ended it closes.
TEST_F(MainWorkTest, TheWindowStaysOpenWhileABatchOrAnOpeningRuns)
{
    ASSERT_TRUE(open(1));
    for (bool *running : {&m_core->BatchOperationActive, &m_core->ActiveApplication.Loading}) {
        *running = true;
        EXPECT_FALSE(m_window->close());
        *running = false;
        EXPECT_TRUE(m_window->isVisible());
        EXPECT_TRUE(m_core->ActiveApplication.Active);
    }
    EXPECT_TRUE(m_window->close());
    EXPECT_FALSE(m_core->ActiveApplication.Active);
}

// Dropping the stack's selected rows on another row puts them before it, in their order; a drop
// from elsewhere or on a selected row changes nothing.
TEST_F(MainWorkTest, DroppedStackRowsGoBeforeTheTargetRow)
{
    ASSERT_TRUE(open(2));
    TzqWorkList *stack = list("StackListView");
    ASSERT_EQ(stack->RowCount(), 3);
    const auto ids = [stack] {
        QStringList r;
        for (int row = 0; row < stack->RowCount(); ++row)
            r << stack->RowId(row);
        return r;
    };
    const QStringList before = ids();
    stack->clearSelection();
    stack->SetRowSelected(2, true);
    m_window->ListViewDragDrop(stack, list("ReserveListView"), 0);
    m_window->ListViewDragDrop(stack, stack, 2);
    EXPECT_EQ(ids(), before);
    m_window->ListViewDragDrop(stack, stack, 0);
    EXPECT_EQ(ids(), (QStringList{before[2], before[0], before[1]}));
    dovra::TzqBlob first, second;
    ASSERT_TRUE(m_core->GetBlobInfoStructure(TIdType(before[2]), first));
    ASSERT_TRUE(m_core->GetBlobInfoStructure(TIdType(before[0]), second));
    EXPECT_LT(first.SortId, second.SortId);
}

// Pages dropped in the bindings list: without the right to move pages between bindings only the
// order within one changes; with it they join the target binding before the row under the mouse,
// or after the last page of a collapsed one, the server keeps it, and a binding left without pages
// goes while the open one stays open.
TEST_F(MainWorkTest, DroppedBindingPagesJoinTheTargetBinding)
{
    ASSERT_TRUE(open(3));
    TzqWorkList *stack = list("StackListView");
    TzqWorkList *bindings = list("BindingsListView");
    ASSERT_EQ(stack->RowCount(), 4);
    ASSERT_TRUE(shown(0));
    QStringList s;
    for (int row = 0; row < 4; ++row)
        s << stack->RowId(row);
    m_host.answer = mrNo; // a changed mask is not saved when another binding opens
    tack({0});            // A: s0
    tack({0, 1});         // B: s1 s2
    tack({0});            // C: s3
    ASSERT_EQ(m_core->GetTackCount(), 3)
        << (m_host.boxes.isEmpty() ? "" : m_host.boxes[0].Text.toStdString());
    const QStringList t = listedBindings({s[0], s[1], s[3]});
    ASSERT_EQ(m_core->ToggleTack(bindings->Items(), TIdType(t[0]), true, false), 1);
    ASSERT_EQ(m_core->ToggleTack(bindings->Items(), TIdType(t[1]), true, false), 1);
    ASSERT_EQ(m_core->ActiveApplication.View.TackId.toString(), t[1]);

    const auto rows = [&] { return bindingRows(s, t); };
    const auto rowOf = [&](const QString &name) { return int(rows().split(u' ').indexOf(name)); };
    const auto drop = [&](const QString &page, const QString &target) {
        bindings->clearSelection();
        const int row = rowOf(page);
        bindings->SetCurrentRow(row);
        bindings->SetRowSelected(row, true);
        m_window->ListViewDragDrop(bindings, bindings, rowOf(target));
    };
    const auto sortId = [&](int page) {
        dovra::TzqBlob b;
        EXPECT_TRUE(m_core->GetBlobInfoStructure(TIdType(s[page]), b));
        return b.SortId;
    };
    const auto pages = [&](int binding) {
        dovra::TzqTack record;
        return m_core->GetTackInfoStructure(TIdType(t[binding]), record) ? record.BlobCount : -1;
    };
    ASSERT_EQ(rows(), u"T0 s0 T1 s1 s2 T2");

    m_core->Permissions.Bindings_PageReallocation = false;
    drop(QStringLiteral("s0"), QStringLiteral("s2"));
    EXPECT_EQ(rows(), u"T0 s0 T1 s1 s2 T2") << "into another binding without the right";
    drop(QStringLiteral("s2"), QStringLiteral("s1"));
    EXPECT_EQ(rows(), u"T0 s0 T1 s2 s1 T2") << "within its binding";
    EXPECT_LT(sortId(2), sortId(1));

    m_core->Permissions.Bindings_PageReallocation = true;
    drop(QStringLiteral("s0"), QStringLiteral("s1"));
    EXPECT_EQ(rows(), u"T1 s2 s0 s1 T2") << "the emptied binding goes";
    EXPECT_EQ(m_core->GetTackCount(), 2);
    EXPECT_EQ(pages(1), 3);
    EXPECT_EQ(m_core->ActiveApplication.View.TackId.toString(), t[1]) << "the open binding stays open";
    EXPECT_LT(sortId(2), sortId(0));
    EXPECT_LT(sortId(0), sortId(1));

    drop(QStringLiteral("s0"), QStringLiteral("T2"));
    EXPECT_EQ(rows(), u"T1 s2 s1 T2") << "a collapsed binding shows no rows";
    EXPECT_EQ(pages(1), 2);
    EXPECT_EQ(pages(2), 2);
    EXPECT_GT(sortId(0), sortId(3));

    // A row of no kind is no target.
    const qint32 odd =
        dovra::InsertListItem(bindings->Items(), -1, QString(), QStringLiteral("x"), QStringLiteral("X"));
    bindings->clearSelection();
    bindings->SetRowSelected(1, true);
    try {
        m_window->ListViewDragDrop(bindings, bindings, odd);
        ADD_FAILURE() << "no exception";
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, u"invalid drop target");
    }
    dovra::RemoveListItem(bindings->Items(), odd);
    EXPECT_EQ(rows(), u"T1 s2 s1 T2");

    // The server has the pages where the list shows them.
    m_core->LoadApplicationData(TzqBlobScopes{zqBS_Tacks}, true, true, QByteArray());
    dovra::TzqBlob moved;
    ASSERT_TRUE(m_core->GetBlobInfoStructure(TIdType(s[0]), moved));
    EXPECT_EQ(moved.TackId.toString(), t[2]);
    EXPECT_LT(sortId(2), sortId(1));
}

// The core's bindings commands and message hook reach the window through its host: a binding moved
// to shows its first page, the note window opens beside the binding's row, and a file dropped on
// the stack becomes a page that is shown, the desktop given back.
TEST_F(MainWorkTest, BindingCommandsAndDropsShowTheirPagesThroughTheWindow)
{
    ASSERT_TRUE(open(2));
    TzqWorkList *stack = list("StackListView");
    TzqWorkList *bindings = list("BindingsListView");
    ASSERT_TRUE(shown(0));
    const QStringList s{stack->RowId(0), stack->RowId(1)};
    m_host.answer = mrNo; // a changed mask is not saved when another binding opens
    tack({0});
    tack({0});
    ASSERT_EQ(m_core->GetTackCount(), 2);
    const QStringList t = listedBindings(s);
    const auto viewed = [&](const QString &Page) {
        return QTest::qWaitFor(
            [&] {
                return m_core->ActiveApplication.View.BlobId.toString() == Page &&
                       m_window->Viewer()->HasDocument() && !m_window->Viewer()->Loading();
            },
            60000);
    };

    m_window->ActivatePage(QStringLiteral("Bindings"));
    trigger("LastTackButton");
    EXPECT_EQ(m_core->ActiveApplication.View.TackId.toString(), t[1]);
    EXPECT_TRUE(viewed(s[1]));
    EXPECT_EQ(bindings->RowId(bindings->CurrentRow()), s[1]);

    std::optional<QPoint> at;
    m_host.note = [&at](TzqNoteRequest &Request) {
        at = Request.At;
        return false;
    };
    trigger("EditNoteButton");
    const qint32 row = bindings->Items()->RowOf(t[1]);
    ASSERT_GE(row, 0);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(*at, bindings->viewport()->mapToGlobal(
                       bindings->visualRect(bindings->Items()->index(row, 0)).topLeft()));

    m_window->ActivatePage(QStringLiteral("Stack"));
    const QString file = m_dir.file(QStringLiteral("dropped.png"));
    QImage page(200, 300, QImage::Format_RGB32);
    page.fill(Qt::white);
    ASSERT_TRUE(page.save(file));
    const qint32 rows = stack->RowCount();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(stack->viewport(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(stack->viewport(), &drop);
    ASSERT_EQ(stack->RowCount(), rows + 1);
    EXPECT_TRUE(viewed(stack->RowId(rows)));
    EXPECT_TRUE(m_window->Control(QStringLiteral("BlobPanel"))->isEnabled()) << "the desktop is given back";
}

// Deleting the last page of a binding other than the open one takes that binding away and leaves
// the open one open.
// The Bindings caption counts the bindings' pages: one deleted from a binding is no longer counted.
TEST_F(MainWorkTest, APageDeletedFromABindingLeavesTheCaptionsCount)
{
    ASSERT_TRUE(open(2));
    TzqWorkList *stack = list("StackListView");
    TzqWorkList *bindings = list("BindingsListView");
    const QStringList pages{stack->RowId(0), stack->RowId(1)};
    tack({0, 1});
    const QStringList ids = listedBindings(pages);
    ASSERT_EQ(m_core->ToggleTack(bindings->Items(), TIdType(ids[0]), true, false), 1);
    m_window->SetTabStates();
    EXPECT_EQ(m_window->PageCaption(QStringLiteral("Bindings")), u"Bindings (1/2)");
    bindings->clearSelection();
    bindings->SetCurrentRow(2);
    bindings->SetRowSelected(2, true);
    m_host.answer = mrYes; // when deletions are confirmed
    m_window->SetButtonStates();
    trigger("DeleteTackBlobButton");
    ASSERT_EQ(m_core->GetTackCount(), 1);
    EXPECT_EQ(m_window->PageCaption(QStringLiteral("Bindings")), u"Bindings (1/1)");
}

TEST_F(MainWorkTest, DeletingAnotherBindingsLastPageKeepsTheOpenBinding)
{
    ASSERT_TRUE(open(2));
    TzqWorkList *stack = list("StackListView");
    TzqWorkList *bindings = list("BindingsListView");
    ASSERT_TRUE(shown(0));
    QStringList s;
    for (int row = 0; row < 3; ++row)
        s << stack->RowId(row);
    m_host.answer = mrNo; // a changed mask is not saved when another binding opens
    tack({0});
    tack({0});
    tack({0});
    ASSERT_EQ(m_core->GetTackCount(), 3)
        << (m_host.boxes.isEmpty() ? "" : m_host.boxes[0].Text.toStdString());
    const QStringList t = listedBindings(s);
    ASSERT_EQ(m_core->ToggleTack(bindings->Items(), TIdType(t[0]), true, false), 1);
    ASSERT_EQ(m_core->ToggleTack(bindings->Items(), TIdType(t[2]), true, false), 1);
    ASSERT_EQ(bindingRows(s, t), u"T0 s0 T1 T2 s2");
    ASSERT_EQ(m_core->ActiveApplication.View.TackId.toString(), t[2]);

    bindings->clearSelection();
    bindings->SetCurrentRow(1);
    bindings->SetRowSelected(1, true);
    m_host.answer = mrYes; // when deletions are confirmed
    m_window->SetButtonStates();
    ASSERT_TRUE(m_window->Action(QStringLiteral("DeleteTackBlobButton"))->isEnabled());
    trigger("DeleteTackBlobButton");
    EXPECT_EQ(m_core->GetTackCount(), 2);
    EXPECT_EQ(bindingRows(s, t), u"T1 T2 s2");
    EXPECT_EQ(m_core->ActiveApplication.View.TackId.toString(), t[2]);
}

// The context menu's Scan entries scan on the device with the profile the Alt+digit shortcut chose:
// Append puts the pages after the list's or the binding's last page, Insert before the row, Replace
// into the row's place.
TEST_F(MainWorkTest, ContextScansLandWhereTheRowSaysWithTheShortcutsProfile)
{
    ZQ_REQUIRE_PEER(zq::test::SaneTestDevice::available(), "SANE test backend (sane-utils)");
    zq::test::SaneTestDevice sane;
    ASSERT_TRUE(open(2));
    TzqWorkList *stack = list("StackListView");
    TzqWorkList *bindings = list("BindingsListView");
    ASSERT_TRUE(shown(0));
    const auto profile = [](const QString &name, qint32 shortcut, TzqPixelType type) {
        TzqScannerProfile p;
        p.Active = true;
        p.Name = name;
        p.ShortcutId = shortcut;
        p.Technology = TzqScannerTechnology::zqST_TWAIN;
        p.Device = zq::test::SaneTestDevice::deviceName();
        p.Resolution = 50;
        p.PixelType = type;
        p.JpegQuality = 90;
        p.PageSize = QStringLiteral("A7");
        return p;
    };
    m_core->ScanProfiles = {profile(QStringLiteral("gray"), 1, zqPT_Gray),
                            profile(QStringLiteral("mono"), 2, zqPT_Monochrome)};
    m_core->ScanEngine->ScanProfileChanged = true;
    m_window->SetButtonStates();
    const auto ids = [](TzqWorkList *l) {
        QStringList r;
        for (int row = 0; row < l->RowCount(); ++row)
            r << l->RowId(row);
        return r;
    };
    const auto blob = [&](const QString &id) {
        dovra::TzqBlob b;
        EXPECT_TRUE(m_core->GetBlobInfoStructure(TIdType(id), b)) << id.toStdString();
        return b;
    };
    const auto choose = [&](char16_t digit) {
        quint16 key = digit;
        m_window->FormKeyDown(key, Qt::AltModifier);
        EXPECT_EQ(key, 0);
    };
    const auto popup = [&](TzqWorkList *l, int row, const char *item) {
        l->SetCurrentRow(row);
        m_window->DocContextPopupMenuPopup(l);
        EXPECT_TRUE(m_window->Action(QStringLiteral("BindingScanMItem"))->isEnabled());
        trigger(item);
    };

    choose(u'1');
    EXPECT_EQ(m_core->ScanEngine->ScanProfile.Name, u"gray");
    const QStringList s = ids(stack);
    ASSERT_EQ(s.size(), 3);
    popup(stack, 1, "InsertScanPageMItem");
    QStringList now = ids(stack);
    ASSERT_EQ(now.size(), 4) << (m_host.boxes.isEmpty() ? "" : m_host.boxes[0].Text.toStdString());
    EXPECT_EQ(now, (QStringList{s[0], now[1], s[1], s[2]}));
    EXPECT_FALSE(s.contains(now[1]));
    const dovra::TzqBlob scannedPage = blob(now[1]);
    const qint32 drawnSize = blob(s[1]).Size;
    popup(stack, 0, "AppendScanPagesMItem");
    ASSERT_EQ(ids(stack).size(), 5);
    EXPECT_EQ(ids(stack).first(4), now);
    now = ids(stack);
    popup(stack, 2, "ReplaceScanPageMItem");
    EXPECT_EQ(ids(stack), now) << "the replaced page keeps its id and row";
    EXPECT_EQ(blob(s[1]).Extension, scannedPage.Extension);
    EXPECT_EQ(blob(s[1]).Size, scannedPage.Size) << "the device's page, not the drawn one of " << drawnSize;
    EXPECT_NE(drawnSize, scannedPage.Size);

    // At a binding's page the pages join that binding.
    tack({0});
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bindings->RowCount() == 2; }, 30000));
    const QStringList b = ids(bindings);
    const TIdType binding(b[0]);
    // The scanned page is on view, from the bindings.
    const auto onView = [&](const QString &id) {
        return QTest::qWaitFor(
            [&] {
                return m_core->ActiveApplication.View.BlobId.toString() == id &&
                       m_window->Viewer()->HasDocument() && !m_window->Viewer()->Loading();
            },
            60000);
    };
    popup(bindings, 1, "InsertScanPageMItem");
    now = ids(bindings);
    ASSERT_EQ(now.size(), 3);
    EXPECT_EQ(now, (QStringList{b[0], now[1], b[1]}));
    EXPECT_EQ(blob(now[1]).TackId, binding);
    EXPECT_TRUE(onView(now[1])) << m_core->ActiveApplication.View.BlobId.toString().toStdString();
    EXPECT_EQ(m_window->PageCaption(QStringLiteral("Bindings")), u"Bindings (1/2)");
    popup(bindings, 1, "AppendScanPagesMItem");
    ASSERT_EQ(ids(bindings).size(), 4);
    EXPECT_EQ(ids(bindings).first(3), now);
    EXPECT_EQ(blob(ids(bindings)[3]).TackId, binding);
    EXPECT_TRUE(onView(ids(bindings)[3]));
    popup(bindings, 2, "ReplaceScanPageMItem");
    EXPECT_EQ(ids(bindings).size(), 4);
    EXPECT_TRUE(onView(ids(bindings)[2])) << "the replaced page";

    // Alt+2 chooses the black and white profile for the next scan.
    choose(u'2');
    EXPECT_EQ(m_core->ScanEngine->ScanProfile.Name, u"mono");
    const int rows = stack->RowCount();
    m_window->SetButtonStates();
    trigger("ScanButton");
    ASSERT_EQ(stack->RowCount(), rows + 1);
    EXPECT_NE(blob(stack->RowId(rows)).Extension, scannedPage.Extension);
    EXPECT_TRUE(m_host.boxes.isEmpty()) << m_host.boxes[0].Text.toStdString();
}

// The context menu's "Scan" is for page rows of the stack and the bindings, with the scan right.
TEST_F(MainWorkTest, ContextScanMenuIsForPageRowsOnly)
{
    ASSERT_TRUE(open(2));
    TzqWorkList *stack = list("StackListView");
    TzqWorkList *bindings = list("BindingsListView");
    ASSERT_TRUE(shown(0));
    tack({0});
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bindings->RowCount() == 2; }, 30000));
    QAction *scan = m_window->Action(QStringLiteral("BindingScanMItem"));
    ASSERT_NE(scan, nullptr);
    const struct
    {
        TzqWorkList *list;
        int row;
        bool right;
        bool enabled;
    } cases[] = {{stack, 0, true, true},     {bindings, 1, true, true},
                 {bindings, 0, true, false}, {list("ReserveListView"), -1, true, false},
                 {stack, 0, false, false},   {stack, -1, true, false}};
    for (const auto &c : cases) {
        m_core->Permissions.Documents_Scan = c.right;
        c.list->setCurrentIndex(c.row >= 0 ? c.list->Items()->index(c.row, 0) : QModelIndex());
        m_window->DocContextPopupMenuPopup(c.list);
        EXPECT_EQ(scan->isEnabled(), c.enabled)
            << c.list->objectName().toStdString() << " row " << c.row << " right " << c.right;
    }
}

// Stack recognition runs the application's recognition script over the mask; what the run raises
// is shown, and the batch flag and the desktop are given back either way.
TEST_F(MainWorkTest, StackRecognitionRunsTheSchemeScriptAndShowsWhatItRaises)
{
    ASSERT_TRUE(open(2));
    ASSERT_TRUE(shown(0));
    TzqApplication &app = m_core->ActiveApplication;
    QAction *item = m_window->Action(QStringLiteral("StackRecognitionMItem"));
    app.RecognitionScheme.Script = "begin zqFields.SetValue('NUMBER', 'R-7'); end.";
    m_core->RecoScripter = m_core->InitScriptEngine("REC.Default", app.RecognitionScheme.Script);

    app.RecognitionScheme.Scheme.clear(); // no scheme: nothing runs
    m_window->SetButtonStates();
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_NE(m_core->IndexMask.GetDirectFieldValue(QStringLiteral("NUMBER"), true).toString(), u"R-7");
    EXPECT_TRUE(m_window->Viewer()->HasDocument());

    app.RecognitionScheme.Scheme = QStringLiteral("<scheme/>");
    item->trigger();
    EXPECT_EQ(m_core->IndexMask.GetDirectFieldValue(QStringLiteral("NUMBER"), true).toString(), u"R-7");
    EXPECT_FALSE(m_window->Viewer()->HasDocument()) << "the viewer closes after a full run";
    EXPECT_FALSE(m_core->BatchOperationActive);

    // The recognition's engine fails; the fields' scripts (entered again as the desktop comes
    // back) run on.
    m_core->EventScriptHandler = [this](const TzqEventScriptCall &Call, QString &) -> bool {
        if (Call.Holder == m_core->RecoScripter.get())
            throw rtl::Exception(QStringLiteral("engine gone"));
        return true;
    };
    m_host.boxes.clear();
    item->trigger();
    m_core->EventScriptHandler = nullptr;
    ASSERT_EQ(m_host.boxes.size(), 1);
    EXPECT_TRUE(m_host.boxes[0].Text.startsWith(u"Stack recognition exception!"));
    EXPECT_TRUE(m_host.boxes[0].Text.contains(u"engine gone"));
    EXPECT_FALSE(m_core->BatchOperationActive);
    EXPECT_TRUE(list("StackListView")->isEnabled()) << "the desktop is given back";
}

// A release script may let a binding with a field in error go; the empty date of the mask shows
// empty throughout.
TEST_F(MainWorkTest, AReleaseScriptMayLetABindingWithErrorsGo)
{
    ASSERT_TRUE(open(2));
    ASSERT_TRUE(shown(0));
    TzqApplication &app = m_core->ActiveApplication;
    const qint32 date = m_core->GetHeaderFieldSchemeFId(QStringLiteral("DATE"));
    ASSERT_GE(date, 0);
    const auto dateText = [&] {
        auto *box = qobject_cast<QAbstractSpinBox *>(app.HeaderFields[date].DateBox.data());
        return box ? box->text().trimmed() : QStringLiteral("(no box)");
    };
    EXPECT_EQ(dateText(), QString()) << "a new mask";
    tack({0});
    ASSERT_EQ(m_core->GetTackCount(), 1);
    EXPECT_EQ(dateText(), QString()) << "the mask reset for the next binding";
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.View.TackId.isEmpty(); }, 30000));
    EXPECT_EQ(dateText(), QString()) << "a binding stored without a date";

    const qint32 number = m_core->GetHeaderFieldSchemeFId(QStringLiteral("NUMBER"));
    m_core->IndexMask.SetHeaderFieldValue(number, QString());
    app.View.IndexChanged = true;
    app.HeaderFields[number].Scripter = m_core->InitScriptEngine(
        "HED.NUMBER", "procedure EventOnRelease; begin zqApplication.AllowErrorRelease := True; end;\n"
                      "begin end.");
    // Training follows the release; the demo queue has none on the server, so it fails, which is
    // shown, and the release stands.
    const qint32 supplier = m_core->GetHeaderFieldSchemeFId(QStringLiteral("SUPPLIER"));
    app.HeaderFieldScheme[supplier].TrainingKeyField = true;
    app.HeaderFieldScheme[number].Trainable = true;
    app.HeaderFields[number].Training.Trained = true;
    m_core->YonxClient->ServerInfo.AutoTraining = true;
    m_core->Permissions.Documents_Train = true;
    app.YonxApplication.TrainingAvailable = true;

    m_window->SetButtonStates();
    m_window->Action(QStringLiteral("OkayButton"))->trigger();
    EXPECT_EQ(m_core->GetTackCount(), 0) << "released";
    ASSERT_EQ(m_host.boxes.size(), 1);
    EXPECT_TRUE(m_host.boxes[0].Text.startsWith(u"Training exception!"));
    EXPECT_TRUE(m_host.boxes[0].Text.contains(u"training is not available"))
        << m_host.boxes[0].Text.toStdString();
    EXPECT_TRUE(list("BindingsListView")->isEnabled()) << "the desktop is given back";
    EXPECT_EQ(dateText(), QString()) << "the mask reset after the last binding";
}

// The binding the window moves on to after a release, or shows first after Refresh, is open at
// another workstation: the operator is told so by its name, the release stands and the window
// takes input again.
TEST_F(MainWorkTest, ABindingOpenElsewhereIsToldByNameWhenTheWindowMovesOnToIt)
{
    ASSERT_TRUE(open(2));
    ASSERT_TRUE(shown(0));
    tack({0});
    tack({0});
    ASSERT_EQ(m_core->GetTackCount(), 2);
    m_window->ActivatePage(QStringLiteral("Bindings"));
    TzqApplication &app = m_core->ActiveApplication;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.View.TackId.isEmpty(); }, 30000));
    const qint32 shownSlot = m_core->GetTackIntId(app.View.TackId);
    ASSERT_GE(shownSlot, 0);
    const dovra::TzqTack other = m_core->Tacks.at(shownSlot == 0 ? 1 : 0);

    // Another workstation's session opens the other binding.
    TzqYonxClientTools elsewhere(m_server->url());
    elsewhere.UserName = QStringLiteral("alice");
    elsewhere.Password = QStringLiteral("secret-a");
    ASSERT_TRUE(elsewhere.CreateSession());
    (void)elsewhere.OpenTackDocument(other.Id, m_dir.file(QStringLiteral("elsewhere_doc.xml")));

    static FakeTranslation texts; // the core's texts as tag and arguments
    m_core->Translation = &texts;
    const auto toldByName = [&](const char *After) {
        ASSERT_EQ(m_host.boxes.size(), 1) << After;
        const TzqMessageBox box = m_host.boxes.takeFirst();
        EXPECT_EQ(box.Text, QStringLiteral("BINDINGHELDBYOTHER|") + other.Subject)
            << After << ": " << box.Text.toStdString();
        EXPECT_NE(box.Icon, TzqMessageIcon::Error) << After << ": the operator's own command went through";
        EXPECT_TRUE(list("BindingsListView")->isEnabled()) << After << ": the desktop is given back";
    };
    m_window->SetButtonStates();
    trigger("OkayButton");
    EXPECT_EQ(m_core->GetTackCount(), 1) << "released";
    toldByName("the release");
    trigger("RefreshTackButton");
    toldByName("Refresh");
    EXPECT_EQ(m_core->GetTackCount(), 1);
    EXPECT_TRUE(app.View.TackId.isEmpty()) << "the binding held elsewhere is not open here";
}

// The mask's table sits below the panels: the core fills and reads it, the desktop states reach it,
// and its column widths are kept per application.
TEST_F(MainWorkTest, TheTableGridIsTheMasksAndKeepsItsColumnWidths)
{
    ASSERT_TRUE(open(1));
    auto *grid = dynamic_cast<TzqMaskGrid *>(m_window->Control(QStringLiteral("TableStringGrid")));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->model(), &m_core->IndexMask.Table);
    EXPECT_TRUE(m_window->Control(QStringLiteral("TablePanel"))->isVisible());
    EXPECT_EQ(grid->model()->columnCount(), 4) << "the row states and the demo's three item columns";
    EXPECT_EQ(grid->columnWidth(0), 10);

    // Typed into the first row, the item is the row's record at once.
    QApplication::setActiveWindow(m_window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    grid->setFocus();
    grid->FocusCell(1, 1);
    ASSERT_NE(QApplication::focusWidget(), grid) << "entering a cell opens its editor";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Desk"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(m_core->IndexMask.Table.CellText(1, 1), u"Desk");
    ASSERT_EQ(m_core->ActiveApplication.TableFields.Rows.size(), 1);
    EXPECT_EQ(m_core->ActiveApplication.TableFields.Rows[0].Columns.value(0).CompiledValue, u"Desk");

    m_window->DisableDesktop();
    EXPECT_FALSE(grid->isEnabled());
    m_window->EnableDesktop();
    EXPECT_TRUE(grid->isEnabled());

    // A width set by the operator comes back when the application opens again.
    grid->setColumnWidth(2, 143);
    m_window->CloseApplication(true);
    EXPECT_FALSE(m_window->Control(QStringLiteral("TablePanel"))->isVisible());
    m_window->LoadApplication(kDemoQueueId, QString());
    ASSERT_TRUE(m_core->ActiveApplication.Active);
    EXPECT_EQ(grid->columnWidth(2), 143);
    EXPECT_EQ(grid->columnWidth(0), 10);
}

// A scan with preview shows the newest pages in the strip in the viewer's place, as many as the
// panel holds; afterwards the viewer and the lists are back. "Manage" opens the profile editor on
// the stored profiles.
TEST_F(MainWorkTest, ScannedPagesShowInTheStripAndManageOpensTheEditor)
{
    zq::test::requireSaneDevice();
    if (IsSkipped() || HasFatalFailure())
        return;
    zq::test::SaneTestDevice sane;
    ASSERT_TRUE(open(1));
    TzqScannerProfile p;
    p.Active = true;
    p.Name = QStringLiteral("Sane");
    p.Technology = TzqScannerTechnology::zqST_TWAIN;
    p.Device = zq::test::SaneTestDevice::deviceName();
    p.Resolution = 50;
    p.PixelType = zqPT_Gray;
    p.ScanSource = zqSS_Feeder;
    p.PageSize = QStringLiteral("A7");
    p.JpegQuality = 90;
    p.BlankWhiteness = 99.5;
    p.Preview = true;
    m_core->SaveScannerProfile(p, true);
    m_window->LoadScannerProfiles();
    m_core->LoadScanProfile(m_core->GetScannerProfileId(QStringLiteral("Sane")));

    auto *strip = qobject_cast<QListWidget *>(m_window->Control(QStringLiteral("GdThumbnail")));
    ASSERT_NE(strip, nullptr);
    QWidget *blobPanel = m_window->Control(QStringLiteral("BlobPanel"));
    QWidget *imagePanel = m_window->Control(QStringLiteral("ImagePanel"));
    qint32 previews = 0;
    int fits = 0; // pages the panel holds, as the last page came
    bool scanView = true;
    // Each preview puts its page at the strip's top.
    QObject::connect(strip->model(), &QAbstractItemModel::rowsInserted, strip, [&] {
        fits = ((imagePanel->height() - 6) / 286) * ((imagePanel->width() - 6) / 256);
        ++previews;
        scanView =
            scanView && strip->isVisible() && !blobPanel->isVisible() && !m_window->Viewer()->isVisible();
    });
    const int rows = list("StackListView")->RowCount();
    m_window->Scan(TzqScanTask::zqST_Default, -1, QByteArray());
    EXPECT_EQ(previews, 10) << "the feeder's ten sheets";
    EXPECT_TRUE(scanView);
    ASSERT_GT(fits, 0);
    ASSERT_LT(fits, 10) << "the window is small enough for the strip to drop pages";
    EXPECT_EQ(list("StackListView")->RowCount(), rows + 10);
    ASSERT_EQ(strip->count(), fits);
    EXPECT_EQ(strip->item(0)->text(), u"Scan 10");
    EXPECT_EQ(strip->item(fits - 1)->text(), QStringLiteral("Scan %1").arg(11 - fits));
    EXPECT_FALSE(strip->isVisible());
    EXPECT_TRUE(blobPanel->isVisible());
    EXPECT_TRUE(m_window->Viewer()->isVisible());

    m_window->Action(QStringLiteral("ScanProfilesManageMItem"))->trigger();
    EXPECT_TRUE(m_window->FileFrameVisible());
    TzqScanProfileEditor *editor = m_window->ScanProfileEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->Pages->isVisible()) << "the scanner page with the editor's tabs";
    ASSERT_EQ(editor->ProfileComboBox->count(), 1);
    EXPECT_EQ(editor->ProfileComboBox->itemText(0), u"Sane");
}

// The zones of the shown page: a field zone painted by its confidence onto the page of its binding
// position only, zone zoom to it, nothing while "Show zones" is up; with Ctrl held the viewer selects
// zones, the hint shows the text under the mouse and a Ctrl+click puts it into the focused field.
TEST_F(MainWorkTest, ZonesOfTheShownPageAreDrawnZoomedToAndTakenIntoFields)
{
    ASSERT_TRUE(open(2));
    ASSERT_TRUE(shown(0));
    TzqApplication &app = m_core->ActiveApplication;
    TzqView &view = app.View;
    TzqDocumentViewer *viewer = m_window->Viewer();
    viewer->setMinimumSize(500, 500); // room for a zoomed zone beside the mask and the lists
    app.SCOEngine.Available = false;  // the recognised zones are the test's own
    m_window->Action(QStringLiteral("ShowZonesButton"))->setChecked(true);
    const qint32 number = m_core->GetHeaderFieldSchemeFId(QStringLiteral("NUMBER"));
    ASSERT_GE(number, 0);
    // 2 x 1 inch at 1, 3 inches; the confidence far below the warning quote.
    app.HeaderFields[number].ZonePage = 0;
    app.HeaderFields[number].Zone = TRelRect{1440, 4320, 4320, 5760, 2880, 1440};
    app.HeaderFields[number].Confidence = 10;
    app.HeaderFieldScheme[number].QuoteWarn = 80;
    imagingkit::TGdPNetImaging kit;
    const auto pixel = [&](QPoint at) {
        return kit.GetHBitmapFromGdPictureImageI(view.DocImgId).pixelColor(at);
    };
    const double res = viewer->HorizontalResolution();
    const QPoint inside(int(2 * res), int(3.5 * res));
    const QColor before = pixel(inside);

    view.ZonesDisplayed = false;
    m_window->LoadAndDrawZones(-1, 0);
    EXPECT_EQ(pixel(inside), before) << "a stack page shows no field zones";
    view.ZonesDisplayed = false;
    m_window->LoadAndDrawZones(0, 0);
    const QColor red = pixel(inside);
    EXPECT_GT(red.red(), red.green() + 40) << "red under the warning quote";
    EXPECT_EQ(pixel(QPoint(int(4 * res), int(3 * res))), before) << "only the zone";

    // Zone zoom at 100 %: the zone with a fifth of its height around it fills the view.
    app.Options.ZoneZoomFactor = 100;
    m_window->Action(QStringLiteral("ZoomToZonesButton"))->setChecked(true);
    const QRect grown = zones::GrownZone(zones::TwipsToPixels(app.HeaderFields[number].Zone, res, res));
    m_window->ZoomToZone(grown);
    const QRectF area = viewer->DisplayedArea();
    EXPECT_NEAR(area.center().x(), grown.center().x(), 3);
    EXPECT_NEAR(area.center().y(), grown.center().y(), 3);
    EXPECT_TRUE(area.adjusted(-2, -2, 2, 2).contains(QRectF(grown)));
    EXPECT_LT(area.width(), viewer->PageImage().width() / 2.0);

    // "Show zones" up: the core's zone request changes nothing.
    m_window->Action(QStringLiteral("ShowZonesButton"))->setChecked(false);
    viewer->SetZoomMode(TzqDocumentViewer::zmWholePage);
    const QRectF whole = viewer->DisplayedArea();
    m_window->ShowZoneCallBack(0, app.HeaderFields[number].Zone, true);
    EXPECT_EQ(viewer->DisplayedArea(), whole);

    // Ctrl held: zone selection; the hint shows the zone under the mouse.
    TzqSCOZone zone;
    zone.Page = m_window->ViewerGetSCOPage();
    zone.Rect = TRect{int(5 * res), int(5 * res), int(6 * res), int(5.5 * res)};
    zone.Text = QStringLiteral("INV-4711");
    view.SCOZones = {zone};
    view.FieldFocus = number;
    view.ActiveWorkSpace = TzqWorkSpace::zqWS_Header;
    // Through the window, as the window system hands a key to its focused widget.
    QTest::keyPress(m_window->windowHandle(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(viewer->MouseMode(), imagingkit::TGdPNetViewer::MouseModeAreaSelection);
    moveOverZone(zone);
    EXPECT_EQ(view.ZoneId, 0);
    auto *hint = static_cast<TQuvHintX *>(m_window->ZoneHint());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->HintRows(), QStringList{QStringLiteral("INV-4711")});
    EXPECT_TRUE(hint->HintCaption.endsWith(u']')) << hint->HintCaption.toStdString();

    m_window->WorkFrameGdViewerViewerMouseUp(Qt::LeftButton, Qt::ControlModifier);
    m_core->IndexMask.GetValuesFromIndexMask(true, false, -1, false);
    EXPECT_EQ(app.HeaderFields[number].Value.toString(), u"INV-4711");
    EXPECT_EQ(app.HeaderFields[number].ZonePage, zone.Page);
    EXPECT_NEAR(app.HeaderFields[number].Zone.Left, 5 * 1440, 1);
    EXPECT_NEAR(app.HeaderFields[number].Zone.Height, 0.5 * 1440, 1);

    // Taken into a table cell, the value and its zone are the cell's record and stay there: the
    // field's script and the document record read the same.
    view.ActiveWorkSpace = TzqWorkSpace::zqWS_Table;
    m_core->IndexMask.Table.FocusCell(1, 1);
    m_window->WorkFrameGdViewerViewerMouseUp(Qt::LeftButton, Qt::ControlModifier);
    m_core->IndexMask.GetValuesFromIndexMask(true, true, -1, false);
    ASSERT_FALSE(app.TableFields.Rows.isEmpty());
    const TzqTableIndexField &cell = app.TableFields.Rows[0].Columns.value(0);
    EXPECT_EQ(cell.CompiledValue, u"INV-4711");
    EXPECT_EQ(cell.ZonePage, zone.Page);
    EXPECT_NEAR(cell.Zone.Left, 5 * 1440, 1);
    EXPECT_NEAR(cell.Zone.Height, 0.5 * 1440, 1);
    view.ActiveWorkSpace = TzqWorkSpace::zqWS_Header;

    QTest::keyRelease(m_window->windowHandle(), Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(viewer->MouseMode(), imagingkit::TGdPNetViewer::MouseModePan);
    EXPECT_FALSE(hint->isVisible());

    // The core's zone request on the two-page delivery note turns to the zone's page, zooms to the
    // zone and marks it, once the page has arrived.
    m_window->Action(QStringLiteral("ShowZonesButton"))->setChecked(true);
    m_window->ViewBlobItem(list("StackListView"), 2, false);
    ASSERT_TRUE(shown(2));
    ASSERT_EQ(m_window->ViewerGetPageCount(), 2);
    const TRelRect field{1440, 4320, 4320, 5760, 2880, 1440};
    m_core->WindowHost->ShowZone(1, field, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->Loading(); }, 60000));
    EXPECT_EQ(m_window->ViewerGetCurrentPage(), 2);
    const QRect marked =
        zones::TwipsToPixels(field, viewer->HorizontalResolution(), viewer->VerticalResolution());
    int left = 0, top = 0, width = 0, height = 0;
    viewer->GetRectCoordinatesOnDocument(left, top, width, height);
    EXPECT_EQ(QRect(left, top, width, height), marked);
    EXPECT_NEAR(viewer->DisplayedArea().center().x(), marked.center().x(), 3);
    EXPECT_NEAR(viewer->DisplayedArea().center().y(), marked.center().y(), 3);
}

// A table whose first field is inactive shows the second field in its first column: the zone hint,
// Ctrl+click (with Shift: appending), the read-only check and Ctrl+right-click's jump to the next
// column all reach the field of the focused column, in the window's viewer and in the extra view.
TEST_F(MainWorkTest, ZoneTextGoesIntoTheFieldOfTheFocusedColumnBehindAnInactiveField)
{
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(shown(0));
    TzqApplication &app = m_core->ActiveApplication;
    TzqView &view = app.View;
    TzqIndexMaskTable &table = m_core->IndexMask.Table;
    TzqSchemeField inactive = app.TableFieldScheme.at(0);
    inactive.TechnicalName = QStringLiteral("HIDDEN");
    inactive.DisplayText = QStringLiteral("Hidden");
    inactive.Active = false;
    app.TableFieldScheme.prepend(inactive);
    m_core->IndexMask.BuildTableFields();
    const qint32 item = m_core->GetTableFieldSchemeFId(QStringLiteral("ITEM"));
    ASSERT_EQ(item, 1);
    ASSERT_EQ(table.FieldOfColumn(1), item);
    table.FocusCell(1, 1);
    ASSERT_EQ(view.ActiveWorkSpace, TzqWorkSpace::zqWS_Table);
    ASSERT_EQ(table.CurrentField(), item);

    TzqDocumentViewer *viewer = m_window->Viewer();
    viewer->setMinimumSize(500, 500);
    app.SCOEngine.Available = false; // the recognised zones are the test's own
    const double res = viewer->HorizontalResolution();
    TzqSCOZone zone;
    zone.Page = m_window->ViewerGetSCOPage();
    zone.Rect = TRect{int(5 * res), int(5 * res), int(6 * res), int(5.5 * res)};
    zone.Text = QStringLiteral("INV-4711");
    view.SCOZones = {zone};
    QTest::keyPress(m_window->windowHandle(), Qt::Key_Control, Qt::ControlModifier);
    moveOverZone(zone);
    auto *hint = static_cast<TQuvHintX *>(m_window->ZoneHint());
    ASSERT_EQ(view.ZoneId, 0);
    EXPECT_EQ(hint->HintCaption, u"Item");

    const TzqTableIndexField &cell = app.TableFields.Rows.at(0).Columns.at(item);
    m_window->WorkFrameGdViewerViewerMouseUp(Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(cell.CompiledValue, u"INV-4711");
    EXPECT_NEAR(cell.Zone.Left, 5 * 1440, 1) << "the zone is the cell's";
    EXPECT_EQ(app.TableFields.Rows.at(0).Columns.at(0).Zone.Width, 0) << "not the inactive field's";
    m_window->WorkFrameGdViewerViewerMouseUp(Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(cell.CompiledValue, u"INV-4711 INV-4711") << "appended to the cell's value";
    {
        TExtraViewForm extra;
        extra.DovraTools = m_core.get();
        extra.SCOHint->SetHintRows({QStringLiteral("4712")});
        extra.GdViewerViewerMouseUp(Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(cell.CompiledValue, u"INV-4711 INV-4711 4712") << "the extra view appends as well";
    }
    app.TableFields.Fields[item].Properties.ReadOnly = true;
    m_window->WorkFrameGdViewerViewerMouseUp(Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(cell.CompiledValue, u"INV-4711 INV-4711 4712") << "a read-only column takes nothing";

    // Ctrl+right-click: on to the next column, whose field the hint names.
    m_window->WorkFrameGdViewerViewerMouseUp(Qt::RightButton, Qt::ControlModifier);
    EXPECT_EQ(table.CurrentCell(), QPoint(2, 1));
    EXPECT_EQ(hint->HintCaption, u"Quantity");
    TExtraViewForm extra;
    extra.DovraTools = m_core.get();
    extra.GdViewerViewerMouseUp(Qt::RightButton, Qt::ControlModifier);
    EXPECT_EQ(table.CurrentCell(), QPoint(3, 1));
    EXPECT_EQ(extra.SCOHint->HintCaption, u"Unit price");
    QTest::keyRelease(m_window->windowHandle(), Qt::Key_Control, Qt::NoModifier);
}

// The View page's commands: zoom steps, the two exclusive fits, the thumbnail sizes in their round.
// Rotating the shown page of one page turns its file, at every command.
TEST_F(MainWorkTest, RotatingTurnsTheShownPageInItsFile)
{
    ASSERT_TRUE(open(2));
    ASSERT_TRUE(shown(0));
    TzqWorkList *stack = list("StackListView");
    stack->clearSelection();
    stack->SetRowSelected(0, true);
    const TIdType id = m_core->ActiveApplication.View.BlobId;
    const qint32 i = m_core->GetBlobIntId(id);
    ASSERT_GE(i, 0);
    const QString file =
        m_core->GetBlobCachePath(id) + id.toString().trimmed() + m_core->Blobs.at(i).Extension;
    const QSize before = QImageReader(file).size();
    ASSERT_TRUE(before.isValid()) << file.toStdString();
    ASSERT_NE(before.width(), before.height());
    for (int press = 1; press <= 2; ++press) {
        // A page that a compiler thread works on is left as it is: its thumbnail is made (again) first.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                rtl::ReadLock lock(m_core->BlobLock);
                return m_core->Blobs.at(i).ThreadId == 0 && m_core->Blobs.at(i).CompilerStatus.Thumbnail;
            },
            60000));
        trigger("RotateRightButton");
        EXPECT_EQ(QImageReader(file).size(), press == 1 ? before.transposed() : before) << "press " << press;
    }
}

TEST_F(MainWorkTest, ViewCommandsZoomFitAndStepTheThumbnailSize)
{
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(shown(0));
    TzqDocumentViewer *viewer = m_window->Viewer();
    const double fitted = viewer->Zoom();
    trigger("ZoomInButton");
    EXPECT_NEAR(viewer->Zoom(), fitted * 1.25, 1e-9);
    trigger("ZoomOutButton");
    EXPECT_NEAR(viewer->Zoom(), fitted, 1e-9);

    trigger("FitToWidthButton");
    EXPECT_TRUE(m_window->Action(QStringLiteral("FitToWidthButton"))->isChecked());
    EXPECT_FALSE(m_window->Action(QStringLiteral("FitToSizeButton"))->isChecked());
    EXPECT_EQ(viewer->ZoomMode(), imagingkit::TGdPNetViewer::ZoomModeWidthViewer);
    trigger("FitToSizeButton");
    EXPECT_FALSE(m_window->Action(QStringLiteral("FitToWidthButton"))->isChecked());
    EXPECT_EQ(viewer->ZoomMode(), imagingkit::TGdPNetViewer::ZoomModeFitToViewer);

    m_core->SetThumbOptions(200);
    TzqWorkList *stack = list("StackListView");
    QList<qint32> heights;
    for (int i = 0; i < 5; ++i) {
        trigger("ThumbSizeButton");
        heights.append(m_core->ThumbOptions.Height);
    }
    EXPECT_EQ(heights, (QList<qint32>{40, 80, 120, 150, 200}));
    EXPECT_EQ(stack->visualRect(stack->Items()->index(0, 0)).height(), 204) << "the rows follow";

    // "Extra view": the page moves into the extra view, whose viewer Ctrl+numeric pad then zooms.
    auto *extra = m_window->findChild<TExtraViewForm *>();
    ASSERT_NE(extra, nullptr);
    trigger("ExtraViewButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return extra->GdViewer->HasDocument(); }, 60000));
    EXPECT_TRUE(extra->isVisible());
    EXPECT_FALSE(extra->DocBackgroundPanel->isVisible());
    EXPECT_TRUE(viewer->PageHidden()) << "the main window shows the page no more";
    EXPECT_FALSE(viewer->isEnabled());
    m_window->ZoomToRegion(5);
    int left = 0, top = 0, width = 0, height = 0;
    extra->GdViewer->GetDisplayedArea(left, top, width, height);
    imagingkit::TGdPNetImaging kit;
    const int pageWidth = kit.GetWidth(m_core->ActiveApplication.View.DocImgId);
    EXPECT_NEAR(left + width / 2.0, pageWidth / 2.0, pageWidth * 0.02);
    EXPECT_LT(width, pageWidth * 0.7);
    EXPECT_FALSE(extra->windowTitle().isEmpty()) << "the page's name";
    EXPECT_EQ(extra->GdViewer->MouseMode(), imagingkit::TGdPNetViewer::MouseModePan)
        << "rectangles only with Ctrl";
    // Its hint is its own; the main window's keeps its frame and fonts.
    auto *mainHint = static_cast<TQuvHintX *>(m_window->ZoneHint());
    EXPECT_EQ(mainHint->FrameColor, 7566195);
    EXPECT_EQ(mainHint->CaptionFont.pointSize(), 13);
    EXPECT_EQ(extra->SCOHint->FrameColor, 11636338);
    EXPECT_EQ(extra->SCOHint->CaptionFont.pointSize(), 11);
    // A click in it counts once; while the desktop is busy it takes none.
    const auto clicks = [&] {
        qint32 sum = 0;
        for (const TzqStatistic &hour : m_core->Statistics)
            sum += hour.MouseClicks;
        return sum;
    };
    const qint32 before = clicks();
    QTest::mouseClick(extra->GdViewer->viewport(), Qt::LeftButton, Qt::NoModifier,
                      extra->GdViewer->viewport()->rect().center());
    EXPECT_EQ(clicks(), before + 1);
    m_window->DisableDesktop();
    EXPECT_FALSE(extra->GdViewer->isEnabled());
    m_window->EnableDesktop();
    EXPECT_TRUE(extra->GdViewer->isEnabled());

    // Its menu: without a border, stored as the option.
    trigger("Borderless");
    EXPECT_TRUE(extra->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(extra->isVisible());
    EXPECT_TRUE(TzqRegistry::GetValue(registry::HKEY_CURRENT_USER,
                                      QStringLiteral("SOFTWARE\\talvo\\Dovra\\Options"),
                                      QStringLiteral("BorderlessExtraView"), rtl::Variant(false))
                    .toBoolean());
    EXPECT_FALSE(extra->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    trigger("ExtraViewButton");
    EXPECT_FALSE(extra->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->HasDocument() && !viewer->Loading(); }, 60000));
    EXPECT_FALSE(viewer->PageHidden());
    EXPECT_TRUE(viewer->isEnabled());
}

// With training on for the queue on the server, a release saves the training under its key.
TEST_F(MainWorkTest, AReleaseSavesTheTrainingOfItsKey)
{
    ASSERT_TRUE(open(2, true));
    ASSERT_TRUE(shown(0));
    TzqApplication &app = m_core->ActiveApplication;
    ASSERT_TRUE(app.YonxApplication.TrainingAvailable);
    ASSERT_TRUE(m_core->YonxClient->ServerInfo.AutoTraining);
    const qint32 supplier = m_core->GetHeaderFieldSchemeFId(QStringLiteral("SUPPLIER"));
    const qint32 number = m_core->GetHeaderFieldSchemeFId(QStringLiteral("NUMBER"));
    app.HeaderFieldScheme[supplier].TrainingKeyField = true;
    app.HeaderFieldScheme[number].Trainable = true;
    tack({0});
    ASSERT_EQ(m_core->GetTackCount(), 1);
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.View.TackId.isEmpty(); }, 30000));
    TzqTrainingField &trained = app.HeaderFields[number].Training;
    trained.Trained = true;
    trained.Update = true;
    trained.Page = 1;
    trained.TwipsZone = TRelRect{100, 200, 1500, 400};

    m_window->SetButtonStates();
    m_window->Action(QStringLiteral("OkayButton"))->trigger();
    EXPECT_EQ(m_core->GetTackCount(), 0) << "released";
    EXPECT_TRUE(m_host.boxes.isEmpty()) << m_host.boxes[0].Text.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_training")), u"1");
    const QByteArray stored =
        m_core->YonxClient->GetTrainingXML(kDemoQueue, TIdType(), QStringLiteral("Kestrel Office Furniture"));
    EXPECT_TRUE(stored.contains("INV-26034")) << stored.constData();
}

// The favorites: added from the open application, they open it again from their menu item and from
// their tile on the start screen; the checked tiles go with "Remove selected favorites"; a favorite
// whose application cannot be opened says so.
TEST_F(MainWorkTest, FavoritesOpenTheirApplicationFromMenuAndTile)
{
    ASSERT_TRUE(open(2));
    m_window->inputQuery = [](const QString &, const QString &, QString &Value) {
        Value = QStringLiteral("Invoices");
        return true;
    };
    m_window->Action(TzqCommand::AddToFavoritesMItem)->trigger();
    QMenu *menu = m_window->Action(TzqCommand::FavoritesButton)->menu();
    ASSERT_EQ(menu->actions().last()->text(), u"Invoices");
    auto *tiles = dynamic_cast<TzqTileList *>(m_window->Control(QStringLiteral("AppTileList")));
    ASSERT_NE(tiles, nullptr);
    ASSERT_EQ(tiles->Tiles.size(), 1);
    EXPECT_TRUE(tiles->Tiles[0].Content.Text.contains(u"Invoices"))
        << tiles->Tiles[0].Content.Text.toStdString();
    m_window->CloseApplication(true);
    ASSERT_FALSE(m_core->ActiveApplication.Active);
    ASSERT_TRUE(tiles->isVisible()) << "the start screen shows the tiles";
    ASSERT_EQ(tiles->Tiles.size(), 1);
    saveArtifact(QStringLiteral("main-window-favorite-tiles.png"), m_window->grab().toImage());

    const QRect tile = tiles->TileRect(0);
    ASSERT_FALSE(tile.isEmpty());
    QTest::mouseClick(tiles, Qt::LeftButton, {}, tile.center());
    ASSERT_TRUE(m_core->ActiveApplication.Active) << "the tile opened its application";
    EXPECT_TRUE(m_window->windowTitle().endsWith(u" - Demo Invoices"));
    m_window->CloseApplication(true);
    menu->actions().last()->trigger();
    ASSERT_TRUE(m_core->ActiveApplication.Active) << "the menu item opened its application";
    m_window->CloseApplication(true);

    // Only checked tiles are removed.
    m_window->Action(TzqCommand::RemoveSelectedFavoritesMItem)->trigger();
    ASSERT_EQ(tiles->Tiles.size(), 1);
    // A click on the tile's check box marks it and opens nothing.
    QTest::mouseClick(tiles, Qt::LeftButton, {}, tiles->CheckBoxRect(0).center());
    ASSERT_TRUE(tiles->Tiles[0].Checked);
    EXPECT_FALSE(m_core->ActiveApplication.Active);
    m_window->Action(TzqCommand::RemoveSelectedFavoritesMItem)->trigger();
    EXPECT_EQ(tiles->Tiles.size(), 0);
    EXPECT_NE(menu->actions().last()->text(), u"Invoices");

    // An application that is gone: the failure shows.
    m_core->AddFavorite(QStringLiteral("Gone"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    ASSERT_NE(m_window->Favorites(), nullptr);
    m_window->Favorites()->BuildFavoritesMenu();
    m_host.boxes.clear();
    menu->actions().last()->trigger();
    EXPECT_FALSE(m_core->ActiveApplication.Active);
    EXPECT_FALSE(m_host.boxes.isEmpty()) << "the failed opening is shown";
}

// A script's ShowTack opens the binding and shows its first page on the Bindings page.
TEST_F(MainWorkTest, ShowTackShowsTheBindingsFirstPage)
{
    ASSERT_TRUE(open(2));
    TzqWorkList *stack = list("StackListView");
    const QString first = stack->RowId(0);
    tack({0});
    dovra::TzqBlob page;
    ASSERT_TRUE(m_core->GetBlobInfoStructure(TIdType(first), page));
    ASSERT_FALSE(page.TackId.isEmpty());
    m_window->ActivatePage(QStringLiteral("Stack"));
    ASSERT_TRUE(shown(0));
    m_core->ShowTack(page.TackId);
    EXPECT_EQ(m_window->ActivePage(), u"Bindings");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return m_core->ActiveApplication.View.BlobId.toString() == first &&
                   m_window->Viewer()->HasDocument() && !m_window->Viewer()->Loading();
        },
        60000));
    EXPECT_EQ(m_core->ActiveApplication.View.TackId, page.TackId);
}

// An application with add-ins, colours and a picture: the add-in buttons show in the bars they
// name, the Add-ins page with its own; bars without add-ins stay hidden; the mask's gradient takes
// the colours, the picture shows below it; closing takes them away.
TEST_F(MainWorkTest, AddinButtonsShowInTheirBars)
{
    m_beforeServe = [this] {
        const QString queue = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Demo Invoices");
        const auto set = [&](const char *Name, const char *Value) {
            m_cfg->SetConfigValue(queue, QString::fromLatin1(Name), rtl::Variant(QString::fromLatin1(Value)));
        };
        set("Addin0 Caption", "Stamp");
        set("Addin0 Position", "S");
        set("Addin1 Caption", "Lookup");
        set("Addin1 Position", "");
        // Only the second brings an icon of its own.
        QImage icon(48, 40, QImage::Format_RGB32);
        icon.fill(Qt::darkRed);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        icon.save(&png, "PNG");
        set("Addin1 Icon", png.data().toBase64().constData());
        // The application's colours and picture.
        m_cfg->SetConfigValue(queue, QStringLiteral("BGColorBegin"), rtl::Variant(qint32(0x804020)));
        m_cfg->SetConfigValue(queue, QStringLiteral("BGColorEnd"), rtl::Variant(qint32(0x102040)));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QBuffer jpeg;
        jpeg.open(QIODevice::WriteOnly);
        picture.save(&jpeg, "JPEG");
        m_cfg->SetConfigValue(queue, QStringLiteral("AppInfoImage"),
                              rtl::Variant(QString::fromLatin1(jpeg.data().toBase64())));
    };
    ASSERT_TRUE(open(2));
    auto *gradient = dynamic_cast<TShader *>(m_window->findChild<QWidget *>(QStringLiteral("IndexGradient")));
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->FromColor(), 0x804020);
    EXPECT_EQ(gradient->ToColor(), 0x102040);
    EXPECT_EQ(m_core->WindowHost->MaskCanvas(), gradient);
    auto *appImage = m_window->findChild<QLabel *>(QStringLiteral("AppImage"));
    ASSERT_NE(appImage, nullptr);
    EXPECT_TRUE(appImage->isVisible());
    EXPECT_EQ(appImage->pixmap().size(), QSize(64, 48));
    const auto buttons = [this](TzqCommand Bar) {
        QStringList texts;
        for (const QToolButton *b : m_window->Control(Bar)->findChildren<QToolButton *>())
            if (!b->text().isEmpty())
                texts << b->text();
        return texts;
    };
    ASSERT_EQ(m_core->ActiveApplication.Addins.size(), 2);
    EXPECT_EQ(buttons(TzqCommand::StackAddinsToolBar), QStringList{QStringLiteral("Stamp")});
    EXPECT_EQ(buttons(TzqCommand::AddinsToolBar), QStringList{QStringLiteral("Lookup")});
    // A button as wide as its picture and 10 more; without an icon the window's add-in picture.
    auto *stamp = qobject_cast<QToolButton *>(m_core->ActiveApplication.Addins[0].Button.data());
    auto *lookup = qobject_cast<QToolButton *>(m_core->ActiveApplication.Addins[1].Button.data());
    ASSERT_NE(stamp, nullptr);
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->size(), QSize(58, 60));
    EXPECT_EQ(lookup->iconSize(), QSize(48, 40));
    EXPECT_EQ(stamp->size(), QSize(dovra::kAddinPictureSize + 10, 60));
    EXPECT_EQ(stamp->iconSize(), QSize(dovra::kAddinPictureSize, dovra::kAddinPictureSize));
    EXPECT_FALSE(stamp->icon().isNull()) << "the default picture";
    EXPECT_EQ(stamp->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_TRUE(m_window->Control(TzqCommand::StackAddinsToolBar)->isVisible());
    EXPECT_FALSE(m_window->Control(TzqCommand::ReserveAddinsToolBar)->isVisibleTo(m_window.get()));
    auto *pager = m_window->findChild<QTabBar *>(QStringLiteral("MainToolBarPager"));
    ASSERT_NE(pager, nullptr);
    EXPECT_TRUE(pager->isTabVisible(tpAddins));
    saveArtifact(QStringLiteral("main-window-addins.png"), m_window->grab().toImage());
    m_window->CloseApplication(true);
    EXPECT_EQ(gradient->FromColor(), 15066597) << "grey again";
    EXPECT_FALSE(appImage->isVisibleTo(m_window.get()));
    EXPECT_FALSE(m_window->Control(TzqCommand::StackAddinsToolBar)->isVisibleTo(m_window.get()));
    EXPECT_FALSE(pager->isTabVisible(tpAddins));
}

// A queue that works in stacks: its "New stack" node asks for the id, refuses one that does not fit
// the server's expression, and opens the queue with one that does.
TEST_F(MainWorkTest, NewStackNodeAsksForAnIdThatFitsAndOpensIt)
{
    m_beforeServe = [this] {
        const QString yonx = QStringLiteral("/talvo/Software/talvo yonx daemon");
        m_cfg->SetConfigValue(yonx + QStringLiteral("/Queues/DOVRA/Demo Invoices"),
                              QStringLiteral("StackProcessing"), rtl::Variant(true));
        m_cfg->SetConfigValue(yonx + QStringLiteral("/Basics"), QStringLiteral("StackIdAuto"),
                              rtl::Variant(false));
    };
    ASSERT_TRUE(start(2));
    ASSERT_FALSE(m_core->YonxClient->ServerInfo.StackIdAuto);
    ASSERT_EQ(m_core->YonxClient->ServerInfo.StackIdRegEx, u"zq-\\d{6}");
    QString answer;
    qint32 asked = 0;
    m_window->inputQuery = [&](const QString &Caption, const QString &Prompt, QString &Value) {
        ++asked;
        EXPECT_EQ(Caption, u"New stack");
        EXPECT_EQ(Prompt, u"StackId");
        EXPECT_TRUE(Value.isEmpty());
        Value = answer;
        return !answer.isEmpty();
    };
    m_window->SelectApplication();
    QTreeWidget *tree = m_window->AppTreeView();
    // The demo's batches work in stacks too: the node below the invoices.
    QList<QTreeWidgetItem *> found =
        tree->findItems(QStringLiteral("New stack"), Qt::MatchExactly | Qt::MatchRecursive);
    found.removeIf([](const QTreeWidgetItem *item) {
        return !item->parent() || !item->parent()->text(0).startsWith(u"Demo Invoices");
    });
    ASSERT_EQ(found.size(), 1);
    tree->setCurrentItem(found[0]);

    answer = QStringLiteral("stack 7");
    m_host.boxes.clear();
    m_window->AppTreeViewDblClick();
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(m_host.boxes.size(), 1);
    EXPECT_TRUE(m_host.boxes[0].Text.contains(u"Invalid stack identifier entered (stack 7)."))
        << m_host.boxes[0].Text.toStdString();
    EXPECT_TRUE(m_host.boxes[0].Text.contains(u"zq-\\d{6}")) << "the expression it must fit";
    EXPECT_FALSE(m_core->ActiveApplication.Active);

    answer.clear(); // cancelled
    m_window->AppTreeViewDblClick();
    EXPECT_FALSE(m_core->ActiveApplication.Active);

    answer = QStringLiteral("zq-000042");
    m_window->AppTreeViewDblClick();
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(m_window->NewStackId(kDemoQueueId), u"zq-000042");
    ASSERT_TRUE(m_core->ActiveApplication.Active);
    EXPECT_TRUE(m_window->windowTitle().endsWith(u"(zq-000042)")) << m_window->windowTitle().toStdString();
}

// The demo queue is the SAP work queue of SAPUSER on the logical system PRDCLNT100.
void sapWorkQueue(TzqConfigManager &Config)
{
    const QString node = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Demo Invoices");
    Config.SetConfigValue(node, QStringLiteral("SAPOLEApplication"), rtl::Variant(true));
    Config.SetConfigValue(node, QStringLiteral("SAPUser"), rtl::Variant(QStringLiteral("sapuser")));
    Config.SetConfigValue(node, QStringLiteral("SAPSystem"), rtl::Variant(QStringLiteral("/PRD")));
    Config.SetConfigValue(QStringLiteral("/talvo/Software/Basics/SAP/Systems/PRD"),
                          QStringLiteral("LogicalSystemName"), rtl::Variant(QStringLiteral("prdclnt100")));
}

// The bridge's export request for the SAP work queue, answered in ResultFile: UTF-16 as the
// hand-over takes it.
QByteArray sapExportRecord(const QString &ResultFile)
{
    TzqConfigTools cfg;
    for (const auto &[name, value] :
         {std::pair{"Task", QStringLiteral("ZQSAPOLEEXPORT")},
          std::pair{"SAPUserId", QStringLiteral("SAPUSER")},
          std::pair{"LogicalSystemName", QStringLiteral("PRDCLNT100")}, std::pair{"ResultXML", ResultFile}})
        (void)cfg.AddConfigParam(QString::fromLatin1(name), rtl::Variant(value), false, false);
    const QString text =
        QString::fromUtf8(cfg.BuiltConfigString(QStringLiteral("zqSAPOLE"), false, false, false));
    QByteArray record;
    for (const QChar c : text) {
        record.append(char(c.unicode() & 0xFF));
        record.append(char(c.unicode() >> 8));
    }
    return record;
}

// A calling process hands over an SAP export while no application is open: the window opens the
// SAP work queue as the user would, by its name, and the bridge is told to send again.
TEST_F(MainWorkTest, HandOverOpensTheSapWorkQueueInTheWindow)
{
    m_beforeServe = [this] { sapWorkQueue(*m_cfg); };
    ASSERT_TRUE(start(1));
    ASSERT_NE(m_window->HandOver(), nullptr);
    ASSERT_FALSE(m_core->ActiveApplication.Active);
    const QString resultFile = m_dir.file(QStringLiteral("sapresult.xml"));
    (void)m_window->HandOver()->WMCopyData(TzqHandOver::kSendData, sapExportRecord(resultFile));
    ASSERT_TRUE(m_core->ActiveApplication.Active)
        << (m_host.boxes.isEmpty() ? "" : m_host.boxes[0].Text.toStdString());
    EXPECT_EQ(m_core->ActiveApplication.YonxApplication.Id.toString().trimmed().toLower(), kDemoQueueId);
    EXPECT_TRUE(m_window->windowTitle().endsWith(u" - Demo Invoices"))
        << m_window->windowTitle().toStdString();
    EXPECT_EQ(m_window->ActivePage(), u"Stack") << "the window's own opening steps ran";
    EXPECT_TRUE(QFileInfo::exists(resultFile)) << "the bridge is told to send again";
}

// The SAP work queue exports through the server's sample export service: the exported binding
// leaves the viewer and the mask, and the binding before it (or after it) is shown instead.
TEST_F(MainWorkTest, HandOverExportShowsTheNextBindingInTheWindow)
{
    engine::SetHostProgram(zq::test::EngineHostProgram());
    m_beforeServe = [this] {
        sapWorkQueue(*m_cfg);
        m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Demo Invoices"),
                              QStringLiteral("SAPExportservice"), rtl::Variant(QStringLiteral("SAPEXPORT")));
        zq::test::PublishSampleEngine(*m_cfg, QStringLiteral("/talvo/Engines/Export/SAPEXPORT"),
                                      QStringLiteral("zqtest_export1"), true);
    };
    ASSERT_TRUE(open(2));
    TzqWorkList *stack = list("StackListView");
    const QString firstPage = stack->RowId(0);
    tack({0});
    const QString secondPage = stack->RowId(0);
    tack({0});
    const QStringList ids = listedBindings({firstPage, secondPage});
    ASSERT_EQ(ids.size(), 2);
    // The first binding is on view.
    m_window->ShowFirstTack();
    TzqView &view = m_core->ActiveApplication.View;
    ASSERT_EQ(view.TackId.toString(), ids[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.BlobId.toString() == firstPage; }, 60000));

    const QString resultFile = m_dir.file(QStringLiteral("sapresult.xml"));
    (void)m_window->HandOver()->WMCopyData(TzqHandOver::kSendData, sapExportRecord(resultFile));
    EXPECT_TRUE(m_host.boxes.isEmpty()) << m_host.boxes[0].Text.toStdString();
    ASSERT_EQ(m_core->GetTackCount(), 1) << "the binding on view was exported";
    EXPECT_EQ(view.TackId.toString(), ids[1]);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return view.BlobId.toString() == secondPage && !m_window->Viewer()->Loading(); }, 60000))
        << view.BlobId.toString().toStdString();

    // The last one: nothing is left to show.
    (void)m_window->HandOver()->WMCopyData(TzqHandOver::kSendData, sapExportRecord(resultFile));
    EXPECT_EQ(m_core->GetTackCount(), 0);
    EXPECT_TRUE(view.BlobId.isEmpty()) << view.BlobId.toString().toStdString();
    EXPECT_FALSE(m_window->Viewer()->HasDocument());
}

// Started by the SAP bridge, the window opens the SAP work queue at its first activation.
TEST_F(MainWorkTest, SapModeOpensTheSapWorkQueueAtTheFirstActivation)
{
    m_beforeServe = [this] { sapWorkQueue(*m_cfg); };
    ASSERT_TRUE(start(1, false, [this] {
        m_core->ApplicationMode = zqAM_SAP;
        m_core->SAPOptions.User = QStringLiteral("SAPUSER");
        m_core->SAPOptions.LogicalSystemName = QStringLiteral("PRDCLNT100");
    }));
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_core->ActiveApplication.Active; }, 60000))
        << (m_host.boxes.isEmpty() ? "" : m_host.boxes[0].Text.toStdString());
    EXPECT_EQ(m_core->ActiveApplication.YonxApplication.Id.toString().trimmed().toLower(), kDemoQueueId);
}

// Opening downloads the application's data and pages while the wait window is up: it shows the
// bytes of the transfers.
TEST_F(MainWorkTest, OpeningShowsTheTransferredBytesInTheWaitWindow)
{
    ASSERT_TRUE(open(2));
    ASSERT_TRUE(m_host.wait);
    const QString transfer = m_host.wait->transfer;
    EXPECT_TRUE(transfer.contains(u" byte (HTTP download)") || transfer.contains(u" byte (HTTP upload)"))
        << transfer.toStdString();
    EXPECT_GT(transfer.section(u' ', 0, 0).toLongLong(), 0);
}

// Every deletion asks first when deletions are confirmed, with the number of pages or bindings or the
// binding's subject; "No" keeps every page, binding and row as it was.
TEST_F(MainWorkTest, DeletionsAskFirstAndANoKeepsEveryPageAndBinding)
{
    useShippedTexts();
    ASSERT_TRUE(open(3));
    TzqWorkList *stack = list("StackListView");
    TzqWorkList *reserve = list("ReserveListView");
    TzqWorkList *bindings = list("BindingsListView");
    ASSERT_TRUE(shown(0));
    fillMask();
    choose(stack, {0});
    m_window->CreateTack(false, false);
    ASSERT_EQ(m_core->GetTackCount(), 1);
    ASSERT_TRUE(shown(0));
    choose(stack, {0});
    trigger("SendToReserveButton");
    ASSERT_EQ(reserve->RowCount(), 1);
    ASSERT_GE(stack->RowCount(), 2);
    m_core->ActiveApplication.Options.DeletionConfirmation = true;
    QString subject;
    for (const dovra::TzqTack &t : std::as_const(m_core->Tacks))
        if (t.Active)
            subject = t.Subject;

    struct Case
    {
        const char *command;
        const char *page;
        std::function<void()> choose;
        const char *question; // {subject}: the binding's subject
    };
    const QList<Case> cases = {
        {"DeleteBlobButton", "Stack",
         [&] {
             choose(stack, {0, 1});
         },
         "Delete the 2 selected pages?"},
        {"DeleteStackBlob", "Stack",
         [&] {
             stack->SetCurrentRow(0);
             choose(stack, {0});
         },
         "Delete the 1 selected pages?"},
        {"DeleteReserveBlobButton", "Reserve", [&] { choose(reserve, {0}); }, "Delete the 1 selected pages?"},
        {"DeleteTackButton", "Bindings", [] {}, "Delete the binding \"{subject}\" with its pages?"},
        {"DeleteAllTacksMItem", "Bindings", [] {}, "Delete all 1 bindings with their pages?"},
        {"CancelAllTacksMItem", "Bindings", [] {},
         "Cancel all 1 bindings and put their pages back on the stack?"},
        {"DeleteTackBlobButton", "Bindings", [&] { choose(bindings, {1}); }, "Delete the 1 selected pages?"},
    };
    m_host.answer = mrNo;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        m_window->ActivatePage(QString::fromLatin1(c.page));
        if (QString::fromLatin1(c.page) == u"Bindings") {
            ASSERT_TRUE(QTest::qWaitFor([&] { return bindings->RowCount() == 2; }, 30000));
        }
        c.choose();
        const std::string before = rows(stack) + '|' + rows(reserve) + '|' + rows(bindings);
        qint32 pages = 0;
        for (const dovra::TzqBlob &b : std::as_const(m_core->Blobs))
            pages += b.Active ? 1 : 0;
        m_window->SetButtonStates();
        ASSERT_TRUE(m_window->Action(QString::fromLatin1(c.command))->isEnabled());
        m_host.boxes.clear();
        trigger(c.command);
        ASSERT_EQ(m_host.boxes.size(), 1);
        EXPECT_EQ(m_host.boxes[0].Text,
                  QString::fromUtf8(c.question).replace(QStringLiteral("{subject}"), subject));
        EXPECT_EQ(rows(stack) + '|' + rows(reserve) + '|' + rows(bindings), before);
        qint32 after = 0;
        for (const dovra::TzqBlob &b : std::as_const(m_core->Blobs))
            after += b.Active ? 1 : 0;
        EXPECT_EQ(after, pages);
        EXPECT_EQ(m_core->GetTackCount(), 1);
    }
}

// A note the server does not take leaves the binding with the note the server keeps: a failed delete
// does not drop it, a failed edit does not show the new text as stored.
TEST_F(MainWorkTest, ANoteTheServerRefusesKeepsTheStoredNote)
{
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(shown(0));
    fillMask();
    m_window->CreateTack(false, false);
    ASSERT_EQ(m_core->GetTackCount(), 1);
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_core->ActiveApplication.View.TackId.isEmpty(); }, 30000));
    const auto note = [this] {
        const qint32 slot = m_core->GetTackIntId(m_core->ActiveApplication.View.TackId);
        return slot < 0 ? QStringLiteral("(no binding)") : m_core->Tacks.at(slot).Messages;
    };
    const auto typed = [this](const QString &Text) {
        m_host.note = [Text](TzqNoteRequest &Request) {
            Request.Note = Text;
            return true;
        };
    };
    typed(QStringLiteral("Call the supplier"));
    m_window->SetButtonStates();
    trigger("EditNoteButton");
    ASSERT_EQ(note(), u"Call the supplier");

    m_server.reset();
    m_host.boxes.clear();
    trigger("DeleteNoteButton");
    EXPECT_FALSE(m_host.boxes.isEmpty()) << "the failure is not shown";
    EXPECT_EQ(note(), u"Call the supplier");
    EXPECT_EQ(m_core->ActiveApplication.Document.Messages, u"Call the supplier");

    typed(QStringLiteral("Call again"));
    m_host.boxes.clear();
    trigger("EditNoteButton");
    EXPECT_FALSE(m_host.boxes.isEmpty()) << "the failure is not shown";
    EXPECT_EQ(note(), u"Call the supplier");
    EXPECT_EQ(m_core->ActiveApplication.Document.Messages, u"Call the supplier");
}

// Pages written to the file system that cannot be written are named to the operator, not only logged.
TEST_F(MainWorkTest, PagesThatCannotBeWrittenOutAreNamedToTheOperator)
{
    ASSERT_TRUE(open(1));
    TzqWorkList *stack = list("StackListView");
    ASSERT_TRUE(shown(0));
    choose(stack, {0});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dovra::TzqBlob b;
            return m_core->GetBlobInfoStructure(TIdType(stack->RowId(0)), b) && b.Cached;
        },
        60000));
    zq::test::TempDir dir;
    m_window->exportName = [&] { return dir.file(QStringLiteral("no such folder/scan.pdf")); };
    m_window->SetButtonStates();
    ASSERT_TRUE(m_window->Action(QStringLiteral("ExportBlobsToFileSystem"))->isEnabled());
    m_host.boxes.clear();
    trigger("ExportBlobsToFileSystem");
    ASSERT_EQ(m_host.boxes.size(), 1);
    EXPECT_TRUE(m_host.boxes[0].Text.contains(u"scan-000001")) << m_host.boxes[0].Text.toStdString();
    EXPECT_TRUE(m_window->isEnabled());
}

// A delete or cancel of bindings that the server does not take, and a refresh it does not answer,
// leave every binding listed.
TEST_F(MainWorkTest, BindingsStayListedWhenTheServerDoesNotAnswer)
{
    ASSERT_TRUE(open(2));
    TzqWorkList *stack = list("StackListView");
    TzqWorkList *bindings = list("BindingsListView");
    for (int n = 0; n < 2; ++n) {
        ASSERT_TRUE(shown(0));
        fillMask();
        choose(stack, {0});
        m_window->CreateTack(false, false);
    }
    ASSERT_EQ(m_core->GetTackCount(), 2);
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_core->ActiveApplication.View.TackId.isEmpty(); }, 30000));
    const auto listed = [bindings] {
        QStringList ids;
        for (qint32 row = 0; row < bindings->RowCount(); ++row)
            if (bindings->RowKind(row) == u"T")
                ids << bindings->RowId(row);
        return ids.join(u' ').toStdString();
    };
    const std::string before = listed();
    m_core->ActiveApplication.Options.DeletionConfirmation = false;
    m_server.reset();
    // One binding, then all of them (the others need a binding on view, which a server that is gone
    // cannot show again), then the refresh.
    for (const char *command : {"DeleteTackButton", "CancelAllTacksMItem", "RefreshTackButton"}) {
        SCOPED_TRACE(command);
        m_window->SetButtonStates();
        if (!m_window->Action(QString::fromLatin1(command))->isEnabled()) {
            ADD_FAILURE() << "not enabled";
            continue;
        }
        m_host.boxes.clear();
        trigger(command);
        EXPECT_FALSE(m_host.boxes.isEmpty()) << "the failure is not shown";
        EXPECT_EQ(listed(), before);
        EXPECT_EQ(m_core->GetTackCount(), 2);
    }
}

// Deleting the page on view that the server does not take keeps the page and the other selected rows.
TEST_F(MainWorkTest, AFailedDeleteOfThePageOnViewKeepsThePageAndTheSelection)
{
    ASSERT_TRUE(open(3));
    TzqWorkList *stack = list("StackListView");
    ASSERT_TRUE(shown(0));
    ASSERT_EQ(stack->CurrentRow(), 0);
    choose(stack, {0, 2});
    const std::string before = rows(stack);
    m_server.reset();
    m_host.answer = mrYes; // when deletions are confirmed
    m_host.boxes.clear();
    m_window->SetButtonStates();
    ASSERT_TRUE(m_window->Action(QStringLiteral("DeleteStackBlob"))->isEnabled());
    trigger("DeleteStackBlob");
    EXPECT_FALSE(m_host.boxes.isEmpty());
    EXPECT_EQ(rows(stack), before);
    EXPECT_TRUE(stack->RowSelected(0));
    EXPECT_FALSE(stack->RowSelected(1));
    EXPECT_TRUE(stack->RowSelected(2)) << "the other selected row lost its selection";
}

// "On hold" that the server does not take leaves the pages on the stack as the server holds them: in
// the stack's state and with their place.
TEST_F(MainWorkTest, PagesTheServerDoesNotPutOnHoldStayStackPages)
{
    ASSERT_TRUE(open(2));
    TzqWorkList *stack = list("StackListView");
    TzqWorkList *reserve = list("ReserveListView");
    ASSERT_TRUE(shown(0));
    choose(stack, {0});
    const TIdType page(stack->RowId(0));
    dovra::TzqBlob was;
    ASSERT_TRUE(m_core->GetBlobInfoStructure(page, was));
    ASSERT_EQ(was.State, zqQS_Idle);
    const std::string before = rows(stack);
    m_server.reset();
    m_host.boxes.clear();
    m_window->SetButtonStates();
    ASSERT_TRUE(m_window->Action(QStringLiteral("SendToReserveButton"))->isEnabled());
    trigger("SendToReserveButton");
    EXPECT_FALSE(m_host.boxes.isEmpty()) << "the failure is not shown";
    EXPECT_EQ(rows(stack), before);
    EXPECT_EQ(reserve->RowCount(), 0);
    dovra::TzqBlob is;
    ASSERT_TRUE(m_core->GetBlobInfoStructure(page, is));
    EXPECT_EQ(is.State, zqQS_Idle);
    EXPECT_EQ(is.SortId, was.SortId);
}

} // namespace
} // namespace zq::dovra::test
