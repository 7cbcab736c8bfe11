// The work face offscreen: opening and closing the demo application, the page viewer on the lists,
// and the binding commands' rules on the local queue server.
#include "MainFixture.h"

#include "client/zqDovraHelper.h"
#include "client/zqDovraScanEngine.h"
#include "main/MainUnit.h"
#include "main/zqDocumentViewer.h"
#include "support/TempDir.h"
#include "ui/zqKeys.h"

#include <QtCore/QDir>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeWidget>

namespace zq::dovra::test {
namespace {

class MainWorkTest : public MainTest
{
protected:
    // The demo application with Pages drawn pages and the delivery note, open in a window.
    bool open(int Pages)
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
        return m_core->ActiveApplication.Active;
    }
    void TearDown() override
    {
        m_window.reset();
        m_core.reset();
        MainTest::TearDown();
    }
    QTreeWidget *list(const char *name) const { return m_window->ListView(QString::fromLatin1(name)); }
    bool shown(qint32 row)
    {
        QTreeWidget *stack = list("StackListView");
        return QTest::qWaitFor(
            [&] {
                return m_core->ActiveApplication.View.BlobId.toString() ==
                           stack->topLevelItem(row)->text(1) &&
                       m_window->Viewer()->HasDocument() && !m_window->Viewer()->Loading();
            },
            60000);
    }
    void fillMask()
    {
        m_core->SetHeaderFieldValue(m_core->GetHeaderFieldSchemeFId(QStringLiteral("SUPPLIER")),
                                    QStringLiteral("Kestrel Office Furniture"));
        m_core->SetHeaderFieldValue(m_core->GetHeaderFieldSchemeFId(QStringLiteral("NUMBER")),
                                    QStringLiteral("INV-26034"));
        (void)m_core->CheckIndexMask(true, true, true, -1);
    }
    void trigger(const char *command) { m_window->Action(QString::fromLatin1(command))->trigger(); }

    std::unique_ptr<TzqDovraTools> m_core;
    std::unique_ptr<TMainForm> m_window;
};

TEST_F(MainWorkTest, OpenedApplicationListsShowsAndClosesItsPages)
{
    ASSERT_TRUE(open(2)) << (m_prompter.boxes.isEmpty() ? "" : m_prompter.boxes[0].Text.toStdString());
    QTreeWidget *stack = list("StackListView");
    ASSERT_EQ(stack->topLevelItemCount(), 3);
    EXPECT_EQ(m_window->ActivePage(), u"Stack");
    EXPECT_TRUE(m_window->windowTitle().endsWith(u" - Demo Invoices"))
        << m_window->windowTitle().toStdString();
    EXPECT_TRUE(m_window->Control(QStringLiteral("BlobPanel"))->isVisible());
    EXPECT_FALSE(m_window->Control(QStringLiteral("PlaceholderPanel"))->isVisible());
    const auto favoriteItems = [this] {
        const QMenu *items = m_window->Action(QStringLiteral("FavoriteOptionsMItem"))->menu();
        return std::pair{
            items->findChild<QAction *>(QStringLiteral("AddToFavoritesMItem"))->isEnabled(),
            items->findChild<QAction *>(QStringLiteral("CreateDesktopShortcutMItem"))->isEnabled()};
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
    ASSERT_FALSE(m_prompter.boxes.isEmpty());
    EXPECT_TRUE(m_prompter.boxes.last().Text.startsWith(u"Document viewing exception!"));

    // On hold and back: the rows move between the lists, the server keeps the state.
    stack->clearSelection();
    stack->topLevelItem(0)->setSelected(true);
    trigger("SendToReserveButton");
    EXPECT_EQ(stack->topLevelItemCount(), 2);
    EXPECT_EQ(list("ReserveListView")->topLevelItemCount(), 1);
    EXPECT_TRUE(m_window->PageCaption(QStringLiteral("Reserve")).endsWith(u"(1)"));

    m_window->CloseApplication(true);
    EXPECT_FALSE(m_core->ActiveApplication.Active);
    EXPECT_EQ(stack->topLevelItemCount(), 0);
    EXPECT_FALSE(m_window->Viewer()->HasDocument());
    EXPECT_TRUE(m_window->Control(QStringLiteral("PlaceholderPanel"))->isVisible());
    EXPECT_EQ(m_window->windowTitle(), m_core->OEMInfos.ProductName);
    EXPECT_EQ(favoriteItems(), std::pair(false, false)) << "nothing to add or link once closed";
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

TEST_F(MainWorkTest, BindingsAreMadeOnlyOfSelectedPagesAndGoWithTheirLastPage)
{
    ASSERT_TRUE(open(2)) << (m_prompter.boxes.isEmpty() ? "" : m_prompter.boxes[0].Text.toStdString());
    QTreeWidget *stack = list("StackListView");
    QTreeWidget *bindings = list("BindingsListView");
    ASSERT_TRUE(shown(0));
    fillMask();

    // "Tack without viewed" when only the page on view is selected makes nothing.
    stack->clearSelection();
    stack->topLevelItem(0)->setSelected(true);
    m_window->CreateTack(true, false);
    EXPECT_EQ(stack->topLevelItemCount(), 3);
    EXPECT_EQ(bindings->topLevelItemCount(), 0);

    // "Tack selected" with nothing selected takes the page on view.
    stack->clearSelection();
    m_window->CreateTack(false, false);
    ASSERT_EQ(stack->topLevelItemCount(), 2)
        << (m_prompter.boxes.isEmpty() ? "" : m_prompter.boxes[0].Text.toStdString());
    ASSERT_GE(bindings->topLevelItemCount(), 1);
    EXPECT_EQ(m_core->GetTackCount(), 1);

    // Its only page deleted, the binding goes too and nothing is viewed any more.
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bindings->topLevelItemCount() == 2; }, 30000));
    bindings->clearSelection();
    bindings->topLevelItem(1)->setSelected(true);
    ASSERT_EQ(bindings->topLevelItem(1)->text(2), u"B");
    m_prompter.answer = mrYes; // when deletions are confirmed
    m_window->SetButtonStates();
    ASSERT_TRUE(m_window->Action(QStringLiteral("DeleteTackBlobButton"))->isEnabled());
    trigger("DeleteTackBlobButton");
    EXPECT_EQ(m_core->GetTackCount(), 0);
    EXPECT_EQ(bindings->topLevelItemCount(), 0);
    EXPECT_TRUE(m_core->ActiveApplication.View.TackId.isEmpty());
}

TEST_F(MainWorkTest, ABindingWithAFieldInErrorIsSavedButNotReleased)
{
    ASSERT_TRUE(open(2)) << (m_prompter.boxes.isEmpty() ? "" : m_prompter.boxes[0].Text.toStdString());
    QTreeWidget *stack = list("StackListView");
    QTreeWidget *bindings = list("BindingsListView");
    ASSERT_TRUE(shown(0));
    fillMask();
    stack->clearSelection();
    stack->topLevelItem(0)->setSelected(true);
    stack->topLevelItem(1)->setSelected(true);
    m_window->CreateTack(false, false);
    ASSERT_EQ(m_core->GetTackCount(), 1);
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_core->ActiveApplication.View.TackId.isEmpty(); }, 30000));

    // The mandatory number emptied: saving keeps it, releasing refuses it.
    m_core->SetHeaderFieldValue(m_core->GetHeaderFieldSchemeFId(QStringLiteral("NUMBER")), QString());
    m_core->ActiveApplication.View.IndexChanged = true;
    m_window->SetButtonStates();
    trigger("SaveTackButton");
    trigger("OkayButton");
    EXPECT_EQ(m_core->GetTackCount(), 1) << "not released";
    EXPECT_EQ(bindings->topLevelItem(0)->text(2), u"T");
    EXPECT_TRUE(m_window->Control(QStringLiteral("BindingsListView"))->isEnabled())
        << "the desktop is given back";

    // Cancelled, its pages go back to the stack.
    trigger("CancelTackButton");
    EXPECT_EQ(m_core->GetTackCount(), 0);
    EXPECT_EQ(stack->topLevelItemCount(), 3);
}

// The active list pages with the form's keys while another control has the focus: the key is taken
// (Home and End go on to the control), the key-up shows the newly focused row.
TEST_F(MainWorkTest, TheActiveListPagesWithoutItsFocus)
{
    ASSERT_TRUE(open(2));
    QTreeWidget *stack = list("StackListView");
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
    EXPECT_EQ(stack->indexOfTopLevelItem(stack->currentItem()), 1);
    EXPECT_EQ(up(vk::Next), 0);
    ASSERT_TRUE(shown(1));
    EXPECT_TRUE(stack->topLevelItem(0)->isSelected());
    EXPECT_TRUE(stack->topLevelItem(1)->isSelected());

    // Ctrl+End: the focused row's selection goes, the last row is focused and selected; the key goes
    // on to the focused control.
    EXPECT_EQ(down(vk::End, Qt::ControlModifier), vk::End);
    EXPECT_EQ(stack->indexOfTopLevelItem(stack->currentItem()), 2);
    EXPECT_FALSE(stack->topLevelItem(1)->isSelected());
    EXPECT_TRUE(stack->topLevelItem(2)->isSelected());

    // Page Up on the stack's first row keeps it selected.
    EXPECT_EQ(down(vk::Home, Qt::ControlModifier), vk::Home);
    EXPECT_EQ(down(vk::Prior), 0);
    EXPECT_EQ(stack->indexOfTopLevelItem(stack->currentItem()), 0);
    EXPECT_TRUE(stack->topLevelItem(0)->isSelected());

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

// Imported files: a name chosen twice becomes one page, shown as the stack's new row. Written pages:
// the selected stack pages as numbered files beside the chosen name.
TEST_F(MainWorkTest, ImportedFilesBecomePagesAndSelectedPagesAreWrittenOut)
{
    ASSERT_TRUE(open(2));
    QTreeWidget *stack = list("StackListView");
    ASSERT_TRUE(shown(0));
    zq::test::TempDir dir;
    QImage page(200, 300, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    const QString scan = dir.file(QStringLiteral("scan.png"));
    ASSERT_TRUE(page.save(scan));
    m_window->ChooseImportFiles = [&] { return QStringList{scan, scan}; };
    trigger("ImportFromFileSystemMItem");
    ASSERT_EQ(stack->topLevelItemCount(), 4);
    ASSERT_TRUE(shown(3));

    stack->clearSelection();
    stack->topLevelItem(0)->setSelected(true);
    stack->topLevelItem(3)->setSelected(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dovra::TzqBlob a, b;
            return m_core->GetBlobInfoStructure(TIdType(stack->topLevelItem(0)->text(1)), a) && a.Cached &&
                   m_core->GetBlobInfoStructure(TIdType(stack->topLevelItem(3)->text(1)), b) && b.Cached;
        },
        60000));
    const QString out = dir.file(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    m_window->ChooseExportName = [&] { return out + QStringLiteral("/.pdf"); };
    EXPECT_EQ(m_window->ExportBlobsToFileSystemClick(), 2);
    const QStringList written = QDir(out).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(written.size(), 2) << written.join(u' ').toStdString();
    EXPECT_TRUE(written[0].startsWith(u"Document-000001."));
    EXPECT_TRUE(written[1].startsWith(u"Document-000002."));
}

// Dropping the stack's selected rows on another row puts them before it, in their order; a drop
// from elsewhere or on a selected row changes nothing.
TEST_F(MainWorkTest, DroppedStackRowsGoBeforeTheTargetRow)
{
    ASSERT_TRUE(open(2));
    QTreeWidget *stack = list("StackListView");
    ASSERT_EQ(stack->topLevelItemCount(), 3);
    const auto ids = [stack] {
        QStringList r;
        for (int row = 0; row < stack->topLevelItemCount(); ++row)
            r << stack->topLevelItem(row)->text(1);
        return r;
    };
    const QStringList before = ids();
    stack->clearSelection();
    stack->topLevelItem(2)->setSelected(true);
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

} // namespace
} // namespace zq::dovra::test
