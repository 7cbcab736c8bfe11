// The work face offscreen: opening and closing the demo application, the page viewer on the lists,
// and the binding commands' rules on the local queue server.
#include "MainFixture.h"

#include "client/zqDovraHelper.h"
#include "client/zqDovraMaskGrid.h"
#include "client/zqDovraScanEngine.h"
#include "main/MainUnit.h"
#include "main/zqDocumentViewer.h"
#include "main/zqScanProfileEditor.h"
#include "support/SaneTestDevice.h"
#include "support/TempDir.h"
#include "system/zqRegistry.h"
#include "ui/zqKeys.h"

#include <QtCore/QDir>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QListWidget>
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

// The mask's table sits below the panels: the core fills and reads it, the desktop states reach it,
// and its column widths are kept per application.
TEST_F(MainWorkTest, TheTableGridIsTheMasksAndKeepsItsColumnWidths)
{
    ASSERT_TRUE(open(1));
    auto *grid = dynamic_cast<TzqMaskGrid *>(m_window->Control(QStringLiteral("TableStringGrid")));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(m_core->ComponentPool.PosStringGrid, static_cast<TzqGridView *>(grid));
    EXPECT_TRUE(m_window->Control(QStringLiteral("TablePanel"))->isVisible());
    EXPECT_EQ(grid->ColumnCount(), 4) << "the row states and the demo's three item columns";
    EXPECT_EQ(grid->ColumnWidth(0), 10);

    // Typed into the first row, the item reaches the core's reading of the mask.
    QApplication::setActiveWindow(m_window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    grid->setFocus();
    grid->FocusCell(1, 1);
    ASSERT_NE(QApplication::focusWidget(), grid) << "entering a cell opens its editor";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Desk"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(grid->CellText(1, 1), u"Desk");
    m_core->GetValuesFromIndexMask(true, true, -1, false);
    ASSERT_EQ(m_core->ActiveApplication.TableFields.Rows.size(), 1);
    EXPECT_EQ(m_core->ActiveApplication.TableFields.Rows[0].Columns.value(0).CompiledValue, u"Desk");

    m_window->DisableDesktop();
    EXPECT_FALSE(grid->isEnabled());
    m_window->EnableDesktop();
    EXPECT_TRUE(grid->isEnabled());

    // A width set by the operator comes back when the application opens again.
    grid->SetColumnWidth(2, 143);
    m_window->CloseApplication(true);
    EXPECT_FALSE(m_window->Control(QStringLiteral("TablePanel"))->isVisible());
    m_window->LoadApplication(kDemoQueueId, QString());
    ASSERT_TRUE(m_core->ActiveApplication.Active);
    EXPECT_EQ(grid->ColumnWidth(2), 143);
    EXPECT_EQ(grid->ColumnWidth(0), 10);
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
    const auto show = m_core->PreviewCallBack;
    m_core->PreviewCallBack = [&](const QString &File, qint32 Page) {
        fits = ((imagePanel->height() - 6) / 286) * ((imagePanel->width() - 6) / 256);
        show(File, Page);
        ++previews;
        scanView =
            scanView && strip->isVisible() && !blobPanel->isVisible() && !m_window->Viewer()->isVisible();
    };
    const int rows = list("StackListView")->topLevelItemCount();
    m_window->Scan(TzqScanTask::zqST_Default, -1, QByteArray());
    EXPECT_EQ(previews, 10) << "the feeder's ten sheets";
    EXPECT_TRUE(scanView);
    ASSERT_GT(fits, 0);
    ASSERT_LT(fits, 10) << "the window is small enough for the strip to drop pages";
    EXPECT_EQ(list("StackListView")->topLevelItemCount(), rows + 10);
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
    EXPECT_TRUE(editor->isVisible());
    ASSERT_EQ(editor->ProfileComboBox->count(), 1);
    EXPECT_EQ(editor->ProfileComboBox->itemText(0), u"Sane");
}

} // namespace
} // namespace zq::dovra::test
