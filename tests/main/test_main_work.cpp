// The work face offscreen: opening and closing the demo application, the page viewer on the lists,
// and the binding commands' rules on the local queue server.
#include "MainFixture.h"

#include "client/zqDovraHelper.h"
#include "main/MainUnit.h"
#include "main/zqDocumentViewer.h"
#include "platform/rtl/Exceptions.h"
#include "support/SaneTestDevice.h"
#include "support/TempDir.h"
#include "ui/zqKeys.h"

#include <QtCore/QDir>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QTreeWidget>

namespace zq::dovra::test {
namespace {

using zq::test::runningInCI; // for ZQ_REQUIRE_PEER

class MainWorkTest : public MainTest
{
protected:
    // The demo application with Pages drawn pages and the delivery note, open in a window.
    bool open(int Pages, bool Training = false)
    {
        serveDemo(Pages, Training);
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
    // A binding of those stack rows with the mask filled.
    void tack(const QList<int> &Rows)
    {
        QTreeWidget *stack = list("StackListView");
        stack->clearSelection();
        for (int row : Rows)
            stack->topLevelItem(row)->setSelected(true);
        fillMask();
        m_window->CreateTack(false, false);
    }

    // The bindings of these pages on the Bindings page, all closed, any number of them open at once.
    QStringList listedBindings(const QStringList &Pages)
    {
        m_window->ActivatePage(QStringLiteral("Bindings"));
        m_core->ActiveApplication.Options.ShowOnlyOneOpenBinding = false;
        m_core->UnSelectAllTacks();
        m_core->LoadTackListView(list("BindingsListView"));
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
                (void)m_core->ToggleTack(list("BindingsListView"), TIdType(id), false, false);
        }
        m_core->ActiveApplication.View.IndexChanged = false;
        return ids;
    }
    // The rows of the Bindings page: Tn for the binding Ids[n], sn for the page Pages[n].
    QString bindingRows(const QStringList &Pages, const QStringList &Ids)
    {
        QTreeWidget *bindings = list("BindingsListView");
        QStringList r;
        for (int row = 0; row < bindings->topLevelItemCount(); ++row) {
            const QString id = bindings->topLevelItem(row)->text(1);
            r << (bindings->topLevelItem(row)->text(2) == u"T"
                      ? QStringLiteral("T") + QString::number(Ids.indexOf(id))
                      : QStringLiteral("s") + QString::number(Pages.indexOf(id)));
        }
        return r.join(u' ');
    }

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

// Pages dropped in the bindings list: without the right to move pages between bindings only the
// order within one changes; with it they join the target binding before the row under the mouse,
// or after the last page of a collapsed one, the server keeps it, and a binding left without pages
// goes while the open one stays open.
TEST_F(MainWorkTest, DroppedBindingPagesJoinTheTargetBinding)
{
    ASSERT_TRUE(open(3));
    QTreeWidget *stack = list("StackListView");
    QTreeWidget *bindings = list("BindingsListView");
    ASSERT_EQ(stack->topLevelItemCount(), 4);
    ASSERT_TRUE(shown(0));
    QStringList s;
    for (int row = 0; row < 4; ++row)
        s << stack->topLevelItem(row)->text(1);
    m_prompter.answer = mrNo; // a changed mask is not saved when another binding opens
    tack({0});                // A: s0
    tack({0, 1});             // B: s1 s2
    tack({0});                // C: s3
    ASSERT_EQ(m_core->GetTackCount(), 3)
        << (m_prompter.boxes.isEmpty() ? "" : m_prompter.boxes[0].Text.toStdString());
    const QStringList t = listedBindings({s[0], s[1], s[3]});
    ASSERT_EQ(m_core->ToggleTack(bindings, TIdType(t[0]), true, false), 1);
    ASSERT_EQ(m_core->ToggleTack(bindings, TIdType(t[1]), true, false), 1);
    ASSERT_EQ(m_core->ActiveApplication.View.TackId.toString(), t[1]);

    const auto rows = [&] { return bindingRows(s, t); };
    const auto rowOf = [&](const QString &name) { return int(rows().split(u' ').indexOf(name)); };
    const auto drop = [&](const QString &page, const QString &target) {
        bindings->clearSelection();
        QTreeWidgetItem *item = bindings->topLevelItem(rowOf(page));
        bindings->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        item->setSelected(true);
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
    auto *odd = new QTreeWidgetItem(QStringList{QString(), QStringLiteral("x"), QStringLiteral("X")});
    bindings->addTopLevelItem(odd);
    bindings->clearSelection();
    bindings->topLevelItem(1)->setSelected(true);
    try {
        m_window->ListViewDragDrop(bindings, bindings, bindings->indexOfTopLevelItem(odd));
        ADD_FAILURE() << "no exception";
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, u"invalid drop target");
    }
    delete odd;
    EXPECT_EQ(rows(), u"T1 s2 s1 T2");

    // The server has the pages where the list shows them.
    m_core->LoadApplicationData(TzqBlobScopes{zqBS_Tacks}, true, true, QByteArray());
    dovra::TzqBlob moved;
    ASSERT_TRUE(m_core->GetBlobInfoStructure(TIdType(s[0]), moved));
    EXPECT_EQ(moved.TackId.toString(), t[2]);
    EXPECT_LT(sortId(2), sortId(1));
}

// Deleting the last page of a binding other than the open one takes that binding away and leaves
// the open one open.
TEST_F(MainWorkTest, DeletingAnotherBindingsLastPageKeepsTheOpenBinding)
{
    ASSERT_TRUE(open(2));
    QTreeWidget *stack = list("StackListView");
    QTreeWidget *bindings = list("BindingsListView");
    ASSERT_TRUE(shown(0));
    QStringList s;
    for (int row = 0; row < 3; ++row)
        s << stack->topLevelItem(row)->text(1);
    m_prompter.answer = mrNo; // a changed mask is not saved when another binding opens
    tack({0});
    tack({0});
    tack({0});
    ASSERT_EQ(m_core->GetTackCount(), 3)
        << (m_prompter.boxes.isEmpty() ? "" : m_prompter.boxes[0].Text.toStdString());
    const QStringList t = listedBindings(s);
    ASSERT_EQ(m_core->ToggleTack(bindings, TIdType(t[0]), true, false), 1);
    ASSERT_EQ(m_core->ToggleTack(bindings, TIdType(t[2]), true, false), 1);
    ASSERT_EQ(bindingRows(s, t), u"T0 s0 T1 T2 s2");
    ASSERT_EQ(m_core->ActiveApplication.View.TackId.toString(), t[2]);

    bindings->clearSelection();
    bindings->setCurrentItem(bindings->topLevelItem(1), 0, QItemSelectionModel::NoUpdate);
    bindings->topLevelItem(1)->setSelected(true);
    m_prompter.answer = mrYes; // when deletions are confirmed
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
    QTreeWidget *stack = list("StackListView");
    QTreeWidget *bindings = list("BindingsListView");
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
    const auto ids = [](QTreeWidget *l) {
        QStringList r;
        for (int row = 0; row < l->topLevelItemCount(); ++row)
            r << l->topLevelItem(row)->text(1);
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
    const auto popup = [&](QTreeWidget *l, int row, const char *item) {
        l->setCurrentItem(l->topLevelItem(row), 0, QItemSelectionModel::NoUpdate);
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
    ASSERT_EQ(now.size(), 4) << (m_prompter.boxes.isEmpty() ? "" : m_prompter.boxes[0].Text.toStdString());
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return bindings->topLevelItemCount() == 2; }, 30000));
    const QStringList b = ids(bindings);
    const TIdType binding(b[0]);
    popup(bindings, 1, "InsertScanPageMItem");
    now = ids(bindings);
    ASSERT_EQ(now.size(), 3);
    EXPECT_EQ(now, (QStringList{b[0], now[1], b[1]}));
    EXPECT_EQ(blob(now[1]).TackId, binding);
    popup(bindings, 1, "AppendScanPagesMItem");
    ASSERT_EQ(ids(bindings).size(), 4);
    EXPECT_EQ(ids(bindings).first(3), now);
    EXPECT_EQ(blob(ids(bindings)[3]).TackId, binding);

    // Alt+2 chooses the black and white profile for the next scan.
    choose(u'2');
    EXPECT_EQ(m_core->ScanEngine->ScanProfile.Name, u"mono");
    const int rows = stack->topLevelItemCount();
    m_window->SetButtonStates();
    trigger("ScanButton");
    ASSERT_EQ(stack->topLevelItemCount(), rows + 1);
    EXPECT_NE(blob(stack->topLevelItem(rows)->text(1)).Extension, scannedPage.Extension);
    EXPECT_TRUE(m_prompter.boxes.isEmpty()) << m_prompter.boxes[0].Text.toStdString();
}

// The context menu's "Scan" is for page rows of the stack and the bindings, with the scan right.
TEST_F(MainWorkTest, ContextScanMenuIsForPageRowsOnly)
{
    ASSERT_TRUE(open(2));
    QTreeWidget *stack = list("StackListView");
    QTreeWidget *bindings = list("BindingsListView");
    ASSERT_TRUE(shown(0));
    tack({0});
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bindings->topLevelItemCount() == 2; }, 30000));
    QAction *scan = m_window->Action(QStringLiteral("BindingScanMItem"));
    ASSERT_NE(scan, nullptr);
    const struct
    {
        QTreeWidget *list;
        int row;
        bool right;
        bool enabled;
    } cases[] = {{stack, 0, true, true},     {bindings, 1, true, true},
                 {bindings, 0, true, false}, {list("ReserveListView"), -1, true, false},
                 {stack, 0, false, false},   {stack, -1, true, false}};
    for (const auto &c : cases) {
        m_core->Permissions.Documents_Scan = c.right;
        c.list->setCurrentItem(c.row >= 0 ? c.list->topLevelItem(c.row) : nullptr);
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
    EXPECT_NE(m_core->GetDirectFieldValue(QStringLiteral("NUMBER"), true).toString(), u"R-7");
    EXPECT_TRUE(m_window->Viewer()->HasDocument());

    app.RecognitionScheme.Scheme = QStringLiteral("<scheme/>");
    item->trigger();
    EXPECT_EQ(m_core->GetDirectFieldValue(QStringLiteral("NUMBER"), true).toString(), u"R-7");
    EXPECT_FALSE(m_window->Viewer()->HasDocument()) << "the viewer closes after a full run";
    EXPECT_FALSE(m_core->BatchOperationActive);

    m_core->EventScriptHandler = [](const TzqEventScriptCall &, QString &) -> bool {
        throw rtl::Exception(QStringLiteral("engine gone"));
    };
    m_prompter.boxes.clear();
    item->trigger();
    m_core->EventScriptHandler = nullptr;
    ASSERT_EQ(m_prompter.boxes.size(), 1);
    EXPECT_TRUE(m_prompter.boxes[0].Text.startsWith(u"Stack recognition exception!"));
    EXPECT_TRUE(m_prompter.boxes[0].Text.contains(u"engine gone"));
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
    m_core->SetHeaderFieldValue(number, QString());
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
    ASSERT_EQ(m_prompter.boxes.size(), 1);
    EXPECT_TRUE(m_prompter.boxes[0].Text.startsWith(u"Training exception!"));
    EXPECT_TRUE(m_prompter.boxes[0].Text.contains(u"training is not available"))
        << m_prompter.boxes[0].Text.toStdString();
    EXPECT_TRUE(list("BindingsListView")->isEnabled()) << "the desktop is given back";
    EXPECT_EQ(dateText(), QString()) << "the mask reset after the last binding";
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
    EXPECT_TRUE(m_prompter.boxes.isEmpty()) << m_prompter.boxes[0].Text.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_training")), u"1");
    const QByteArray stored =
        m_core->YonxClient->GetTrainingXML(kDemoQueue, TIdType(), QStringLiteral("Kestrel Office Furniture"));
    EXPECT_TRUE(stored.contains("INV-26034")) << stored.constData();
}

} // namespace
} // namespace zq::dovra::test
