// The main window's life cycle: creation with the user's settings, the application list, command
// states and page captions, and closing.
#include "MainFixture.h"
#include "MaskFixture.h"

#include "client/zqDovraHelper.h"
#include "main/ExtraViewUnit.h"
#include "main/MainProgram.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "main/zqCommandTable.h"
#include "platform/imagingkit/KitViewer.h"
#include "platform/os/NamedMutex.h"
#include "system/zqRegistry.h"
#include "ui/zqStatusbar.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtGui/QAction>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <algorithm>

namespace zq::dovra::test {
namespace {

using namespace zq::mainwin_p;

class MainWindowTest : public MainTest
{
protected:
    std::unique_ptr<TMainForm> window(TzqDovraTools &core)
    {
        auto w = std::make_unique<TMainForm>(&core, nullptr, nullptr);
        w->resize(1280, 800);
        EXPECT_TRUE(w->Created());
        return w;
    }
    void setOption(const QString &name, const rtl::Variant &value)
    {
        ASSERT_TRUE(TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, kOptionsKey, name, value));
    }
    rtl::Variant stored(const QString &key, const QString &name)
    {
        return TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, key, name, rtl::Variant());
    }
    // Shows the window and, after its first activation (which shows the work face), opens
    // File, Options.
    void openOptions(TMainForm &w)
    {
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        QCoreApplication::processEvents();
        w.FileMenuPanelClick();
        ASSERT_TRUE(w.triggerCommand(TzqCommand::CommonOptionsItem));
    }
};

TEST_F(MainWindowTest, FirstStartTakesTheDefaultsAndShowsTheClosedDesktop)
{
    serve(QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = loggedOnCore();
    auto w = window(*core);
    const TzqOptions &o = core->ActiveApplication.Options;
    for (const TzqOptionDef &def : BooleanOptions()) {
        EXPECT_EQ(o.*def.Field, def.Default) << def.Value;
        const auto *box = w->findChild<QCheckBox *>(QString::fromLatin1(def.Control));
        ASSERT_NE(box, nullptr) << def.Control;
        EXPECT_EQ(box->isChecked(), def.Default) << def.Control;
    }
    EXPECT_EQ(o.ZoneZoomFactor, 70);
    EXPECT_EQ(o.MouseWheelMode, 0);
    EXPECT_EQ(core->ThumbOptions.Height, 200);
    EXPECT_EQ(w->windowTitle(), core->OEMInfos.ProductName);
    EXPECT_EQ(w->ActivePage(), u"Application");
    EXPECT_FALSE(w->FileFrameVisible());
    EXPECT_FALSE(w->Control(QStringLiteral("BlobPanel"))->isVisibleTo(w.get()));
    EXPECT_TRUE(w->Control(QStringLiteral("PlaceholderPanel"))->isVisibleTo(w.get()));
    EXPECT_EQ(w->PageCaption(QStringLiteral("Bindings")), u"Bindings (0/0)");
    EXPECT_TRUE(w->Action(QStringLiteral("OpenApplicationButton"))->isEnabled());
    EXPECT_FALSE(w->Action(QStringLiteral("CloseApplicationButton"))->isEnabled()) << "nothing is open";
    // Loading the client's texts reports its progress in the wait window.
    w->LoadLangDbCallBack(40);
    ASSERT_TRUE(core->WaitForm);
    EXPECT_EQ(core->WaitForm->Position(), 40);
    core->CloseWaitForm();
    // Shown, the favorites menu is there; what needs an application waits for one.
    w->show();
    const QMenu *favorites = w->Action(TzqCommand::FavoriteOptionsMItem)->menu();
    ASSERT_TRUE(favorites);
    for (const TzqCommand item : {TzqCommand::AddToFavoritesMItem, TzqCommand::CreateDesktopShortcutMItem}) {
        EXPECT_TRUE(favorites->actions().contains(w->Action(item)))
            << TzqCommandTable::Name(item).toStdString();
        EXPECT_FALSE(w->Action(item)->isEnabled()) << TzqCommandTable::Name(item).toStdString();
    }
}

TEST_F(MainWindowTest, StoredOptionsAreReadAppliedAndWrittenBack)
{
    serve(QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    setOption(QStringLiteral("MouseWheelMode"), rtl::Variant(qint32(2)));
    setOption(QStringLiteral("ZoneZoomFactor"), rtl::Variant(qint32(75)));
    setOption(QStringLiteral("SwitchWorkPanels"), rtl::Variant(true));
    setOption(QStringLiteral("DeletionConfirmation"), rtl::Variant(false));
    auto core = loggedOnCore();
    auto w = window(*core);
    const TzqOptions &o = core->ActiveApplication.Options;
    EXPECT_EQ(o.MouseWheelMode, 0) << "only zoom and scroll exist";
    EXPECT_EQ(o.ZoneZoomFactor, 75);
    EXPECT_EQ(ZoneZoomItemOf(o.ZoneZoomFactor), 70);
    EXPECT_FALSE(o.DeletionConfirmation);
    auto *split = w->findChild<QSplitter *>(QStringLiteral("MainSplitter"));
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->indexOf(w->Control(QStringLiteral("IndexPanel"))), 2)
        << "index mask right of the viewer";

    // The option page writes what it shows; applying puts the index mask back on the left.
    auto *box = w->findChild<QCheckBox *>(QStringLiteral("SwitchWorkPanelsCheckBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    w->SaveCommonOptions();
    w->UpdateCommonOptions();
    EXPECT_FALSE(stored(kOptionsKey, QStringLiteral("SwitchWorkPanels")).toBoolean());
    EXPECT_EQ(stored(kOptionsKey, QStringLiteral("MouseWheelMode")).toInteger(), 0);
    EXPECT_EQ(split->indexOf(w->Control(QStringLiteral("IndexPanel"))), 0);
    EXPECT_FALSE(core->ActiveApplication.Options.SwitchWorkPanels);
}

// Both page viewers follow the stored options once they are applied: scroll bars, what the wheel
// does, the background; the tray icon hints at the product.
TEST_F(MainWindowTest, StoredViewerOptionsApplyToBothViewers)
{
    serve(QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    setOption(QStringLiteral("ShowViewerScrollBars"), rtl::Variant(true));
    setOption(QStringLiteral("ContrastyImageBackground"), rtl::Variant(true));
    setOption(QStringLiteral("MouseWheelMode"), rtl::Variant(qint32(1)));
    auto core = loggedOnCore();
    core->OEMInfos.LongProductName = QStringLiteral("Capture Desk Workstation"); // the brand's long name
    auto w = window(*core);
    w->show(); // makes the extra view
    auto *extra = w->findChild<TExtraViewForm *>();
    ASSERT_NE(extra, nullptr);
    const QColor grey(239, 239, 239);
    for (imagingkit::TGdPNetViewer *viewer :
         {static_cast<imagingkit::TGdPNetViewer *>(w->Viewer()), extra->GdViewer}) {
        EXPECT_TRUE(viewer->ScrollBars()) << viewer->objectName().toStdString();
        EXPECT_EQ(viewer->MouseWheelMode(), imagingkit::TGdPNetViewer::MouseWheelModeVerticalScroll);
        EXPECT_EQ(viewer->BackColor(), grey);
        EXPECT_TRUE(viewer->ZoomCenterAtMousePosition());
        EXPECT_FALSE(viewer->EnableMenu()) << "a right click in the page opens no menu of the viewer";
    }
    auto *tray = w->findChild<QSystemTrayIcon *>();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip(), u"Capture Desk Workstation");

    // The option page turned back: the wheel zooms in the extra view too, around the mouse.
    for (const char *name : {"ShowViewScrollbarsCheckBox", "ContrastyImageBGCheckBox"})
        w->findChild<QCheckBox *>(QString::fromLatin1(name))->setChecked(false);
    w->findChild<QComboBox *>(QStringLiteral("MouseWheelModeComboBox"))->setCurrentIndex(0);
    w->SaveCommonOptions();
    w->UpdateCommonOptions();
    imagingkit::TGdPNetViewer *viewer = extra->GdViewer;
    EXPECT_FALSE(viewer->ScrollBars());
    EXPECT_EQ(viewer->BackColor(), QColor(Qt::white));
    viewer->resize(400, 400);
    QImage page(800, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && page.save(&buffer, "PNG"));
    ASSERT_EQ(viewer->DisplayFromString(png), 0);
    const double before = viewer->Zoom();
    const QPointF at(100, 100);
    QWheelEvent wheel(at, viewer->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewer->viewport(), &wheel);
    EXPECT_GT(viewer->Zoom(), before) << "the wheel zooms";
}

// A field's user-exit button carries the window's user-exit picture.
TEST_F(MainWindowTest, AUserexitButtonShowsItsPicture)
{
    serve(QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = loggedOnCore();
    auto w = window(*core);
    TzqApplication &app = core->ActiveApplication;
    app.HeaderFieldScheme = {
        userexitScheme(*core, m_dir.file(QStringLiteral("userexit.so")), QStringLiteral("ACCOUNT"))};
    app.Active = true;
    core->IndexMask.BuildHeaderFields();
    auto *button = qobject_cast<QToolButton *>(app.HeaderFields.value(0).UsrXButton.data());
    ASSERT_NE(button, nullptr) << (m_host.boxes.isEmpty() ? "" : m_host.boxes[0].Text.toStdString());
    EXPECT_FALSE(button->icon().isNull()) << "not an empty button";
    EXPECT_TRUE(button->text().isEmpty());
    (void)app.EngineManager->FinalizeEngines();
}

// File, Options, Client shows the check boxes of the chosen tab alone, each in its own place,
// from the first look on: the other tab's boxes never show through.
TEST_F(MainWindowTest, TheClientOptionsShowTheChosenTabAlone)
{
    serve(QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = loggedOnCore();
    auto w = window(*core);
    ASSERT_NO_FATAL_FAILURE(openOptions(*w));
    auto *tabs = w->findChild<QTabWidget *>(QStringLiteral("ClientOptionsPageControl"));
    ASSERT_NE(tabs, nullptr);
    for (const int tab : {0, 1}) {
        SCOPED_TRACE(tab);
        tabs->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        QList<QRect> places;
        for (const QCheckBox *box : tabs->findChildren<QCheckBox *>()) {
            if (!box->isVisible())
                continue;
            EXPECT_TRUE(tabs->widget(tab)->isAncestorOf(box)) << box->objectName().toStdString();
            const QRect place(box->mapTo(tabs, QPoint()), box->size());
            for (const QRect &other : std::as_const(places))
                EXPECT_FALSE(place.intersects(other)) << box->objectName().toStdString();
            places << place;
        }
        EXPECT_GE(places.size(), 4);
    }
}

// Leaving the options page through a ribbon tab stores and applies what it shows at once.
TEST_F(MainWindowTest, OptionsLeftThroughARibbonTabAreStoredAndAppliedAtOnce)
{
    serve(QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = loggedOnCore();
    auto w = window(*core);
    ASSERT_NO_FATAL_FAILURE(openOptions(*w));
    auto *box = w->findChild<QCheckBox *>(QStringLiteral("SwitchWorkPanelsCheckBox"));
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(box->isChecked());
    box->setChecked(true);
    auto *pager = w->findChild<QTabBar *>(QStringLiteral("MainToolBarPager"));
    ASSERT_NE(pager, nullptr);
    QTest::mouseClick(pager, Qt::LeftButton, Qt::NoModifier, pager->tabRect(tpApplication).center());
    EXPECT_FALSE(w->FileFrameVisible());
    EXPECT_TRUE(stored(kOptionsKey, QStringLiteral("SwitchWorkPanels")).toBoolean());
    EXPECT_TRUE(core->ActiveApplication.Options.SwitchWorkPanels);
    auto *split = w->findChild<QSplitter *>(QStringLiteral("MainSplitter"));
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->indexOf(w->Control(QStringLiteral("IndexPanel"))), 2)
        << "index mask right of the viewer";
}

TEST_F(MainWindowTest, ApplicationListShowsTheQueuesAndTheirCounts)
{
    serveDemo(3);
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = loggedOnCore();
    auto w = window(*core);
    w->show();
    w->SelectApplication();
    ASSERT_TRUE(w->FileFrameVisible());
    QTreeWidget *tree = w->AppTreeView();
    const QList<QTreeWidgetItem *> found =
        tree->findItems(QStringLiteral("Demo Invoices"), Qt::MatchStartsWith | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    tree->setCurrentItem(found[0]);
    w->AppTreeViewClick();
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("AppHeadingLabel"))->text(), u"Demo Invoices");
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("StackCountLabel"))->text(), u"4")
        << "3 pages and the PDF";
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("BindingsCountLabel"))->text(), u"0");
    saveArtifact(QStringLiteral("main-window-application-list.png"), w->grab().toImage());

    // The details follow the arrow keys as they follow clicks (from the entry above, whichever it is).
    tree->setCurrentItem(tree->itemAbove(found[0]));
    w->AppTreeViewClick();
    ASSERT_NE(w->findChild<QLabel *>(QStringLiteral("AppHeadingLabel"))->text(), u"Demo Invoices");
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(tree->currentItem(), found[0]);
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("AppHeadingLabel"))->text(), u"Demo Invoices");
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("StackCountLabel"))->text(), u"4");

    // A group node clears the details.
    tree->setCurrentItem(found[0]->parent());
    w->AppTreeViewClick();
    EXPECT_TRUE(w->findChild<QLabel *>(QStringLiteral("StackCountLabel"))->text().isEmpty());
}

TEST_F(MainWindowTest, CommandsFollowTheUsersRights)
{
    serve(QStringLiteral("Application_Select"));
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = loggedOnCore();
    auto w = window(*core);
    auto *pager = qobject_cast<QListWidget *>(w->Control(QStringLiteral("FilePolyPager")));
    ASSERT_NE(pager, nullptr);
    QHash<QString, bool> hidden;
    for (qint32 i = 0; i < pager->count(); ++i)
        hidden[pager->item(i)->data(Qt::UserRole).toString()] = pager->item(i)->isHidden();
    EXPECT_FALSE(hidden.value(QStringLiteral("OpenApplicationItem")));
    EXPECT_TRUE(hidden.value(QStringLiteral("CloseApplicationItem")));
    EXPECT_TRUE(hidden.value(QStringLiteral("CommonOptionsItem")));
    // A section heading goes with its entries.
    const auto heading = [pager](const QString &caption) {
        const QList<QListWidgetItem *> found = pager->findItems(caption, Qt::MatchExactly);
        return found.size() == 1 ? found.first() : nullptr;
    };
    QListWidgetItem *application = heading(QStringLiteral("Application"));
    QListWidgetItem *statistics = heading(QStringLiteral("Statistics"));
    ASSERT_NE(application, nullptr);
    ASSERT_NE(statistics, nullptr);
    EXPECT_FALSE(application->isHidden());
    EXPECT_TRUE(statistics->isHidden());
    core->Permissions.Application_Select = false;
    core->Permissions.Statistics_Show = true;
    w->SetButtonStates();
    EXPECT_TRUE(application->isHidden());
    EXPECT_FALSE(statistics->isHidden());
    core->Permissions.Application_Close = true;
    w->SetButtonStates();
    EXPECT_FALSE(application->isHidden());
    core->Permissions.Application_Select = true;
    core->Permissions.Application_Close = false;
    core->Permissions.Statistics_Show = false;
    w->SetButtonStates();
    EXPECT_FALSE(w->Action(QStringLiteral("ImportBlobButton"))->isVisible());
    EXPECT_FALSE(w->Control(QStringLiteral("ManageBlobsToolbar"))->isVisibleTo(w.get()));

    // A command whose action is disabled or hidden does nothing, however it is triggered, and a
    // button keeps its state: the window's own commands and those it binds once shown
    // (training would warn that no key field is filled).
    w->show();
    core->ActiveApplication.Active = true;
    for (const char *command : {"CloseApplicationButton", "TrainingButton"})
        for (const bool hidden : {false, true}) {
            QAction *a = w->Action(QString::fromLatin1(command));
            ASSERT_NE(a, nullptr) << command;
            a->setEnabled(hidden);
            a->setVisible(!hidden);
            a->trigger();
            EXPECT_TRUE(core->ActiveApplication.Active) << command << hidden;
            EXPECT_TRUE(m_host.boxes.isEmpty()) << command << hidden;
            EXPECT_FALSE(a->isChecked()) << command << hidden;
        }
    core->ActiveApplication.Active = false;
}

TEST_F(MainWindowTest, PageCaptionsCountRowsBindingsAndTheirPages)
{
    serve(QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = loggedOnCore();
    auto w = window(*core);
    // Three bindings of four pages each, of which only the first one's pages are here (as in
    // single-document validation), and two stack pages: the caption counts the bindings' pages.
    for (qint32 t = 0; t < 3; ++t) {
        core->Tacks[t].Active = true;
        core->Tacks[t].BlobCount = 4;
    }
    for (qint32 b = 0; b < 6; ++b) {
        core->Blobs[b].Active = true;
        core->Blobs[b].Tacked = b < 4;
    }
    w->SetTabStates();
    EXPECT_EQ(w->PageCaption(QStringLiteral("Bindings")), u"Bindings (3/12)");
    EXPECT_EQ(w->PageCaption(QStringLiteral("Stack")), u"Stack (0)");
    EXPECT_EQ(w->PageCaption(QStringLiteral("Reserve")), u"Reserve (0)");
}

// The status bar: seven items the core fills by number, hidden while they have no text, on the
// bar's blue.
TEST_F(MainWindowTest, StatusBarShowsOnlyItemsWithText)
{
    serve(QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = loggedOnCore();
    auto w = window(*core);
    auto *bar = w->findChild<TzqStatusbar *>(QStringLiteral("MainStatusBar"));
    ASSERT_NE(bar, nullptr);
    w->show();
    EXPECT_EQ(bar->height(), 30);
    TzqStatusBarItems &items = bar->Items();
    ASSERT_EQ(items.Count(), 7);
    EXPECT_TRUE(items[0]->Visible()) << "the user connected";
    for (qint32 i = 1; i < 7; ++i)
        EXPECT_FALSE(items[i]->Visible()) << i;
    core->SetStatusbarText(4, QStringLiteral("3"), 23, -1);
    EXPECT_TRUE(items[4]->Visible());
    EXPECT_EQ(items[4]->Text(), u" 3");
    core->SetStatusbarText(4, QString(), -1, -1);
    EXPECT_FALSE(items[4]->Visible());
    const QImage picture = bar->grab().toImage();
    EXPECT_EQ(picture.pixelColor(picture.width() - 3, 15), QColor(0x3F, 0x6D, 0xBA)) << "behind the items";
}

TEST_F(MainWindowTest, ClosingStoresTheWindowAndTheOptions)
{
    serve(QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = loggedOnCore();
    auto w = window(*core);
    w->show();
    w->Action(QStringLiteral("ShowZonesButton"))->setChecked(true);
    auto *extra = w->findChild<TExtraViewForm *>();
    ASSERT_NE(extra, nullptr);
    extra->show();
    w->close();
    EXPECT_FALSE(extra->isVisible());
    EXPECT_FALSE(stored(kAppearanceKey, TExtraViewForm::PlacementValue()).toString().isEmpty())
        << "the extra view's place";
    EXPECT_FALSE(stored(kAppearanceKey, QStringLiteral("MainWindow")).toString().isEmpty());
    EXPECT_GT(stored(kAppearanceKey, QStringLiteral("AppTreeViewWidth")).toInteger(), 0);
    EXPECT_TRUE(stored(kOptionsKey, QStringLiteral("ShowZones")).toBoolean());
    EXPECT_EQ(stored(kOptionsKey, QStringLiteral("ThumbSize")).toInteger(), 200);
    for (const TzqOptionDef &def : BooleanOptions())
        EXPECT_EQ(stored(kOptionsKey, QString::fromLatin1(def.Value)).toBoolean(), def.Default) << def.Value;
}

// Every declared command has its control, sits where it is declared, and its trigger runs the handler
// its row names (the rows' own check is in test_command_table); the core's callbacks and lent
// controls are installed. A command wired by name in a file that has no such name would fail here,
// not silently in the user's hands.
TEST_F(MainWindowTest, EveryCommandHasItsControlItsPlaceAndItsHandler)
{
    serve(QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = loggedOnCore();
    auto w = window(*core);
    w->show(); // the parts the document and extra commands act on come with the first show
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Favorites() != nullptr; }, 10000));
    auto *pager = qobject_cast<QListWidget *>(w->Control(QStringLiteral("FilePolyPager")));
    ASSERT_NE(pager, nullptr);
    QStringList pagerItems;
    for (qint32 i = 0; i < pager->count(); ++i)
        pagerItems << pager->item(i)->data(Qt::UserRole).toString();
    const QList<TzqCommandRow> &rows = TzqCommandTable::Rows();
    ASSERT_EQ(rows.size(), qsizetype(TzqCommand::Count));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TzqCommandRow &row = rows.at(i);
        const QString name = TzqCommandTable::Name(row.Id);
        const std::string what = name.toStdString();
        ASSERT_EQ(row.Id, TzqCommand(i)) << "row out of place after " << what;
        EXPECT_EQ(TzqCommandTable::Find(name), row.Id) << what;
        const TzqCommandKind parentKind =
            row.Parent == TzqCommand::None ? TzqCommandKind::Panel : TzqCommandTable::Row(row.Parent).Kind;
        switch (row.Kind) {
        case TzqCommandKind::Bar:
            EXPECT_GE(row.Page, 0) << what;
            ASSERT_NE(w->Control(row.Id), nullptr) << what;
            EXPECT_NE(w->Control(row.Id)->findChild<QToolBar *>(name), nullptr) << what;
            break;
        case TzqCommandKind::Panel:
        case TzqCommandKind::Control:
            EXPECT_NE(w->Control(row.Id), nullptr) << what;
            break;
        case TzqCommandKind::PagerItem:
            EXPECT_TRUE(pagerItems.contains(name)) << what;
            break;
        case TzqCommandKind::Button:
            EXPECT_EQ(parentKind, TzqCommandKind::Bar) << what;
            EXPECT_NE(w->Control(row.Id), nullptr) << what;
            break;
        case TzqCommandKind::MenuItem:
            EXPECT_TRUE(row.Parent == TzqCommand::None || parentKind == TzqCommandKind::Button ||
                        parentKind == TzqCommandKind::MenuItem)
                << what;
            break;
        case TzqCommandKind::Key:
            EXPECT_EQ(row.Parent, TzqCommand::None) << what;
            EXPECT_NE(row.Key.Sequences, nullptr) << what << " is a key without keys";
            break;
        }
        if (row.Kind == TzqCommandKind::Button || row.Kind == TzqCommandKind::MenuItem ||
            row.Kind == TzqCommandKind::PagerItem || row.Kind == TzqCommandKind::Key) {
            QAction *a = w->Action(row.Id);
            ASSERT_NE(a, nullptr) << what;
            EXPECT_FALSE(a->associatedObjects().isEmpty() && row.Kind != TzqCommandKind::PagerItem)
                << what << " is in no tool bar and no menu";
            if (row.Handler.Kind == TzqCommandHandler::Menu) {
                EXPECT_NE(a->menu(), nullptr) << what;
            }
        }
        // A bound row's trigger runs its handler; a drop-down or a control has none of its own.
        EXPECT_EQ(row.Handler.Kind == TzqCommandHandler::Bound, row.Handler.Fn != nullptr) << what;
        EXPECT_EQ(w->HandlerBound(row.Id), row.Handler.Kind == TzqCommandHandler::Bound) << what;
    }

    // The file face's "Statistics" fills its page: the session's counters and the server's status.
    w->Action(TzqCommand::StatisticsItem)->trigger();
    auto *counters = w->findChild<QTableWidget *>(QStringLiteral("StatisticValListEditor"));
    auto *server = w->findChild<QTableWidget *>(QStringLiteral("ServerInfoValListEditor"));
    ASSERT_NE(counters, nullptr);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(counters->rowCount(), 5);
    EXPECT_GT(server->rowCount(), 0);
    for (const QTableWidget *list : {counters, server}) {
        ASSERT_NE(list->horizontalHeaderItem(1), nullptr) << "captions of their own, not column numbers";
        EXPECT_EQ(list->horizontalHeaderItem(0)->text(), u"Key");
        EXPECT_EQ(list->horizontalHeaderItem(1)->text(), u"Value");
    }
}

constexpr char kScaleChild[] = "ZQ_SCALE_CHILD";

// At a scale factor of 1.5 every tool-bar page lays out by its contents: no button waits behind
// the overflow arrow while the row has room, the pager is as high as its buttons, and the
// buttons' pictures are the theme's scalable ones.
TEST_F(MainWindowTest, TheRibbonShowsEveryButtonAtAScaleOfOnePointFive)
{
    if (qgetenv(kScaleChild) != "1") {
        // The scale is fixed when the application starts: the check runs in a copy of this process.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kScaleChild), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
        // A screen of 2400 x 1500 pixels: 1600 x 1000 at the scale, room for the widest page.
        const QString screen = m_dir.file(QStringLiteral("screen.json"));
        QFile config(screen);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(R"({"screens": [{"name": "Wide", "x": 0, "y": 0, "width": 2400, "height": 1500,
                         "logicalDpiX": 96, "logicalDpiY": 96, "dpr": 1}]})");
        config.close();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screen);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral(
                        "--gtest_filter=MainWindowTest.TheRibbonShowsEveryButtonAtAScaleOfOnePointFive")});
        ASSERT_TRUE(child.waitForFinished(600000)) << "the check did not end";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << "the ribbon check at scale 1.5 failed";
        return;
    }
    serve(QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = loggedOnCore();
    auto w = window(*core);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_DOUBLE_EQ(w->devicePixelRatio(), 1.5);
    QWidget *ribbon = w->menuWidget();
    for (qint32 page = tpStack; page < tpCount; ++page) {
        const QString name = PageName(page);
        QWidget *toolBarPage = w->Control(name + QStringLiteral("ToolBarPage"));
        ASSERT_NE(toolBarPage, nullptr) << name.toStdString();
        if (page == tpAddins || page == tpDev)
            continue; // shown only with add-ins or in developer mode
        w->ActivatePage(name);
        QCoreApplication::processEvents();
        ASSERT_TRUE(toolBarPage->isVisible()) << name.toStdString();
        qint32 used = 0;
        for (QToolBar *bar : toolBarPage->findChildren<QToolBar *>()) {
            if (!bar->isVisibleTo(toolBarPage))
                continue;
            const std::string what = bar->objectName().toStdString();
            used += bar->parentWidget()->width();
            const auto *overflow = bar->findChild<QWidget *>(QStringLiteral("qt_toolbar_ext_button"));
            EXPECT_FALSE(overflow && overflow->isVisible()) << what << " hides buttons behind its arrow";
            for (QAction *a : bar->actions()) {
                if (!a->isVisible())
                    continue;
                const std::string button = a->objectName().toStdString();
                QWidget *b = bar->widgetForAction(a);
                ASSERT_NE(b, nullptr) << button;
                EXPECT_TRUE(b->isVisible()) << button << " is hidden";
                // Whole inside the pager: as wide and as high as it asks to be.
                const QRect inRibbon(b->mapTo(ribbon, QPoint(0, 0)), b->size());
                EXPECT_TRUE(ribbon->rect().contains(inRibbon)) << button;
                EXPECT_GE(b->height(), b->sizeHint().height()) << button;
                EXPECT_GE(b->width(), b->sizeHint().width()) << button;
                const char *icon = TzqCommandTable::Row(*TzqCommandTable::Find(a->objectName())).IconName;
                if (icon) {
                    EXPECT_EQ(a->icon().name(), QString::fromLatin1(icon))
                        << button << " has no scalable picture";
                }
            }
        }
        EXPECT_LT(used, toolBarPage->width()) << name.toStdString() << ": the tool bars fit the row";
        saveArtifact(QStringLiteral("ribbon-scale-1.5-") + name + QStringLiteral(".png"),
                     ribbon->grab().toImage());
    }
}

constexpr char kPlacementChild[] = "ZQ_PLACEMENT_CHILD";

// A screen of 1600 x 1000 logical pixels at the scale a copy of this process runs at: the window
// fits it with the demo open, its minimum fits 1280 x 720, and the place it stores does not change
// from start to start. Stored places count the screen's pixels: at a scale of 1.5 a stored size
// opens as large on the screen as it was, not half as large again.
TEST_F(MainWindowTest, TheWindowFitsItsScreenAndKeepsItsPlaceFromStartToStart)
{
    const QByteArray scale = qgetenv(kPlacementChild);
    if (scale.isEmpty()) {
        for (const char *factor : {"1", "1.5"}) {
            SCOPED_TRACE(factor);
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kPlacementChild), QString::fromLatin1(factor));
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(factor));
            const int width = int(1600 * QByteArray(factor).toDouble());
            const int height = int(1000 * QByteArray(factor).toDouble());
            const QString screen =
                m_dir.file(QStringLiteral("screen-%1.json").arg(QString::fromLatin1(factor)));
            QFile config(screen);
            ASSERT_TRUE(config.open(QIODevice::WriteOnly));
            config.write(
                QStringLiteral(R"({"screens": [{"name": "Desk", "x": 0, "y": 0, "width": %1, "height": %2,
                                          "logicalDpiX": 96, "logicalDpiY": 96, "dpr": 1}]})")
                    .arg(width)
                    .arg(height)
                    .toUtf8());
            config.close();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screen);
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=MainWindowTest."
                                        "TheWindowFitsItsScreenAndKeepsItsPlaceFromStartToStart")});
            ASSERT_TRUE(child.waitForFinished(600000)) << "the check did not end";
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(child.exitCode(), 0) << "the placement check failed";
        }
        return;
    }
    serveDemo(2);
    if (HasFatalFailure() || IsSkipped())
        return;
    const qreal ratio = scale.toDouble();
    ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), ratio);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(screen.size(), QSize(1600, 1000));
    const auto setPlace = [](const QString &Place) {
        ASSERT_TRUE(TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, kAppearanceKey,
                                          QStringLiteral("MainWindow"), rtl::Variant(Place)));
    };
    const auto start = [&](std::unique_ptr<TzqDovraTools> &core) {
        core = loggedOnCore();
        core->LoadYonxQueues();
        auto w = std::make_unique<TMainForm>(core.get(), nullptr, nullptr);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->isActiveWindow(); }, 30000));
        QCoreApplication::processEvents(); // the first activation's work, queued behind it
        return w;
    };

    // Grown beyond the screen by an earlier version; then started three times with the demo open.
    setPlace(QStringLiteral("-1,-1,2406,1754,0"));
    QStringList places;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        std::unique_ptr<TzqDovraTools> core;
        auto w = start(core);
        // As the operator opens it: from the list, whose details show the picture of the last run.
        w->SelectApplication();
        ASSERT_TRUE(w->FileFrameVisible());
        const QList<QTreeWidgetItem *> found = w->AppTreeView()->findItems(
            QStringLiteral("Demo Invoices"), Qt::MatchStartsWith | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        w->AppTreeView()->setCurrentItem(found[0]);
        for (int click = 0; click < 2; ++click) {
            w->AppTreeViewClick();
            QCoreApplication::processEvents();
        }
        EXPECT_LE(w->minimumSizeHint().width(), 1280) << "with the list's details";
        EXPECT_LE(w->minimumSizeHint().height(), 720) << "with the list's details";
        w->AppTreeViewDblClick();
        ASSERT_TRUE(core->ActiveApplication.Active);
        QCoreApplication::processEvents();
        EXPECT_LE(w->minimumSizeHint().width(), 1280);
        EXPECT_LE(w->minimumSizeHint().height(), 720);
        EXPECT_LE(w->minimumWidth(), 1280);
        EXPECT_LE(w->minimumHeight(), 720);
        EXPECT_TRUE(screen.contains(w->frameGeometry()))
            << w->frameGeometry().width() << "x" << w->frameGeometry().height() << " at "
            << w->frameGeometry().x() << "," << w->frameGeometry().y();
        if (run == 0)
            saveArtifact(QStringLiteral("main-window-fits-scale-") + QString::fromLatin1(scale) +
                             QStringLiteral(".png"),
                         w->grab().toImage());
        w->close();
        places << stored(kAppearanceKey, QStringLiteral("MainWindow")).toString();
    }
    EXPECT_EQ(places.value(1), places.value(0)) << places.join(u" then ").toStdString();
    EXPECT_EQ(places.value(2), places.value(0)) << places.join(u" then ").toStdString();

    // A place stored in the screen's pixels opens at that size on the screen.
    const QSize device(qRound(1200 * ratio), qRound(800 * ratio));
    const QString place = QStringLiteral("150,150,%1,%2,0").arg(device.width()).arg(device.height());
    setPlace(place);
    std::unique_ptr<TzqDovraTools> core;
    auto w = start(core);
    EXPECT_EQ(QSizeF(w->size()) * ratio, QSizeF(device));
    w->close();
    EXPECT_EQ(stored(kAppearanceKey, QStringLiteral("MainWindow")).toString(), place);
}

// A second start of the program tells the running one to come to the front and ends: the running
// window is shown, no longer minimised, and active.
TEST_F(MainWindowTest, ASecondStartBringsTheRunningWindowToTheFront)
{
    serve(QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = loggedOnCore();
    auto w = window(*core);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(os::CreateNamedMutex(TzqMainUnit::MutexName)); // this process is the running program
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }, 10000));
    w->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->isMinimized(); }, 10000));

    // The second start: the program itself, with this test's home, hives and runtime folder.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(ZQ_PROGRAM), QStringList());
    ASSERT_TRUE(second.waitForStarted(30000));
    // It waits until this window has handled its message: events run meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == w.get(); }, 10000))
        << "the running window came to the front";
    EXPECT_FALSE(w->isMinimized());
    EXPECT_TRUE(w->isVisible());
}

} // namespace
} // namespace zq::dovra::test
