// The main window's construction, first show and activation, and closing.

#include "main/MainUnit.h"

#include "client/zqBindingCommands.h"
#include "client/zqDovraHelper.h"
#include "client/zqDovraList.h"
#include "client/zqDovraMaskGrid.h"
#include "main/ExtraViewUnit.h"
#include "main/Logging.h"
#include "main/MainUnit_p.h"
#include "main/zqDocumentViewer.h"
#include "main/zqScanProfileEditor.h"
#include "platform/os/Shell.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqConsoleTools.h"
#include "services/zqTalvo.h"
#include "system/zqRegistry.h"
#include "ui/FileFrameUnit.h"
#include "ui/Shader.h"
#include "ui/WorkFrameUnit.h"
#include "ui/zqComponents.h"
#include "ui/zqGUI.h"
#include "ui/zqImageList.h"
#include "ui/zqStatusbar.h"
#include "ui/zqTaskbar.h"
#include "ui/zqTranslation.h"
#include "ui/zqTranslationManager.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

using namespace mainwin_p;

namespace mainwin_p {

QString PageName(qint32 Page)
{
    static const char *const names[] = {"File", "Stack",       "Reserve", "Bindings", "Document",
                                        "View", "Application", "Addins",  "Dev"};
    return Page >= 0 && Page < tpCount ? QString::fromLatin1(names[Page]) : QString();
}

} // namespace mainwin_p

namespace {

// A tool bar group with its caption under the buttons, as the pager shows them. The caption is
// the bar's translatable text: it carries the bar's name.
QWidget *makeGroup(QToolBar *bar, const QString &name, const QString &caption)
{
    auto *group = new QWidget;
    auto *v = new QVBoxLayout(group);
    v->setContentsMargins(6, 2, 6, 0);
    v->setSpacing(0);
    v->addWidget(bar, 1);
    auto *label = NameComponent(new QLabel(caption, group), name, QStringLiteral("TAdvToolBar"));
    label->setAlignment(Qt::AlignHCenter);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0x60, 0x60, 0x60));
    label->setPalette(pal);
    v->addWidget(label);
    return group;
}

// The view's switches stored between runs: the registry value and its button.
const std::pair<const char *, TzqCommand> (&storedSwitches())[4]
{
    static const std::pair<const char *, TzqCommand> switches[] = {
        {"ShowZones", TzqCommand::ShowZonesButton},
        {"ZoomToZones", TzqCommand::ZoomToZonesButton},
        {"Inverted", TzqCommand::InvertedButton},
        {"ExtraView", TzqCommand::ExtraViewButton}};
    return switches;
}

// The command pictures come from the desktop's icon theme, and from the scalable breeze theme
// where it has none; the style's own small pictures stand in when neither has one. Without a
// desktop (no theme named, the system's icon folders unknown) the system's folders are searched.
void useScalableIcons()
{
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString &folder :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory))
            if (!paths.contains(folder))
                paths.append(folder);
        QIcon::setThemeSearchPaths(paths);
        QIcon::setFallbackThemeName(QStringLiteral("breeze"));
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("hicolor"));
        return true;
    }();
    (void)done;
}

QFrame *separator()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette pal = line->palette();
    pal.setColor(QPalette::WindowText, QColor(0xD8, 0xD8, 0xD8));
    line->setPalette(pal);
    return line;
}

// The window's small pictures, of the status bar, the add-ins and the user exits: index 21 the
// user, 23 the selection, kAddinPictureIndex an add-in without its own icon, kUserexitPictureIndex
// a field's user exit; the others a neutral page.
std::unique_ptr<TzqImageList> smallImages(QStyle *style)
{
    auto list = std::make_unique<TzqImageList>(16, 16);
    for (qint32 i = 0; i < 32; ++i) {
        QStyle::StandardPixmap sp = QStyle::SP_FileIcon;
        if (i == 21)
            sp = QStyle::SP_ComputerIcon;
        else if (i == 23)
            sp = QStyle::SP_FileDialogDetailedView;
        else if (i == kAddinPictureIndex)
            sp = QStyle::SP_CommandLink;
        else if (i == kUserexitPictureIndex)
            sp = QStyle::SP_FileDialogContentsView;
        (void)list->Add(style->standardIcon(sp).pixmap(16, 16));
    }
    return list;
}

} // namespace

TMainForm::TMainForm(TzqDovraTools *Core, TzqTranslationManager *TransMan,
                     zqTranslation::TzqTranslation *Translation, QWidget *Parent)
    : QMainWindow(Parent), d(std::make_unique<Private>())
{
    d->core = Core;
    d->transMan = TransMan;
    d->translation = Translation;
    NameComponent(this, QStringLiteral("MainForm"), QStringLiteral("TMainForm"));
    try {
        FormCreate();
        d->created = true;
    } catch (const Exception &e) {
        qCWarning(lcMain) << "main window not created:" << e.Message;
        (void)d->core->zqShowMessage(QStringLiteral("Error creating the main window."), e.Message, mtError,
                                     TzqMsgDlgButtons{mbOK});
    }
}

TMainForm::~TMainForm()
{
    if (d->core) {
        // The core must not draw into parts that are gone.
        d->core->ComponentPool = TzqComponentPool();
        if (d->host && d->core->WindowHost == d->host.get())
            d->core->WindowHost = d->host->Inner();
        d->core->AdvWinTaskbar = nullptr;
        if (d->core->Translation == d->translationAdapter.get())
            d->core->Translation = nullptr;
        if (d->core->zqTransMan == d->translationAdapter.get())
            d->core->zqTransMan = nullptr;
    }
}

bool TMainForm::Created() const
{
    return d->created;
}

bool TMainForm::StartUpInProgress() const
{
    return d->startUp;
}

const TzqRowContext &TMainForm::RowContext() const
{
    return d->rowContext;
}

QAction *TMainForm::Action(const QString &Name) const
{
    return d->actions.value(Name);
}

QWidget *TMainForm::Control(const QString &Name) const
{
    return d->controls.value(Name).data();
}

QAction *TMainForm::Action(TzqCommand Id) const
{
    return Action(TzqCommandTable::Name(Id));
}

QWidget *TMainForm::Control(TzqCommand Id) const
{
    return Control(TzqCommandTable::Name(Id));
}

QTreeWidget *TMainForm::AppTreeView() const
{
    return d->fileFrame->AppTreeView;
}

// ---- Building the window ----

namespace {} // namespace

QAction *TMainForm::commandAction(TzqCommand Id)
{
    const QString name = TzqCommandTable::Name(Id);
    if (QAction *made = d->actions.value(name))
        return made;
    const TzqCommandRow &row = TzqCommandTable::Row(Id);
    QIcon icon = row.Icon == QStyle::SP_CustomBase ? QIcon() : style()->standardIcon(row.Icon);
    if (row.IconName)
        icon = QIcon::fromTheme(QString::fromLatin1(row.IconName), icon);
    auto *a = new QAction(icon, QString::fromLatin1(row.Caption), this);
    a->setObjectName(name);
    // Buttons and menu items show their texts: they are translated by their names.
    if (row.Kind == TzqCommandKind::Button)
        a->setProperty(kComponentClassProperty, QStringLiteral("TAdvGlowButton"));
    else if (row.Kind == TzqCommandKind::MenuItem)
        a->setProperty(kComponentClassProperty, QStringLiteral("TMenuItem"));
    a->setCheckable(row.Checkable);
    if (const QString keys = TzqCommandTable::KeyText(Id); !keys.isEmpty())
        a->setToolTip(a->text() + QStringLiteral(" (") + keys + u')');
    if (row.Key.Sequences) {
        // The window carries every keyed action, so that its keys act whichever tool-bar page shows.
        a->setShortcutContext(row.Key.Context);
        addAction(a);
    }
    d->actions.insert(name, a);
    // The drop-down: the rows placed in this one, in order.
    if (const QList<TzqCommand> items = TzqCommandTable::Children(Id); !items.isEmpty()) {
        auto *menu = new QMenu(this);
        menu->setObjectName(name + QStringLiteral("Menu"));
        for (const TzqCommand item : items)
            menu->addAction(commandAction(item));
        a->setMenu(menu);
    }
    return a;
}

void TMainForm::FormCreate()
{
    d->startUp = true;
    TzqDovraTools &core = *d->core;
    struct EndOfStartUp
    {
        Private *d;
        ~EndOfStartUp()
        {
            d->startUp = false;
            d->core->CloseWaitForm();
        }
    } endOfStartUp{d.get()};

    setWindowTitle(core.OEMInfos.ProductName);
    useScalableIcons();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    // Pager: tabs above the tool-bar pages.
    auto *top = new QWidget(this);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    d->pager = new QTabBar(top);
    d->pager->setObjectName(QStringLiteral("MainToolBarPager"));
    d->pager->setDrawBase(true);
    d->pager->setExpanding(false);
    // Pages change by click and by their keys; Tab stays with the mask, the lists and the table.
    d->pager->setFocusPolicy(Qt::NoFocus);
    d->pagerPages = new QStackedWidget(top);
    for (qint32 page = 0; page < tpCount; ++page) {
        d->pager->addTab(PageName(page));
        auto *pageWidget = NameComponent(new QWidget, PageName(page) + QStringLiteral("ToolBarPage"),
                                         QStringLiteral("TAdvPage"));
        // The page's caption is its tab's text (see showPageCaptions).
        pageWidget->setProperty("caption", PageName(page));
        auto *row = new QHBoxLayout(pageWidget);
        row->setContentsMargins(4, 2, 4, 2);
        row->setSpacing(0);
        bool first = true;
        for (const TzqCommandRow &bar : TzqCommandTable::Rows()) {
            if (bar.Kind != TzqCommandKind::Bar || bar.Page != page)
                continue;
            const QString barName = TzqCommandTable::Name(bar.Id);
            auto *tb = new QToolBar;
            tb->setObjectName(barName);
            tb->setIconSize(QSize(24, 24));
            tb->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            // A bar keeps the room of all its buttons at any scale: the row and the pager grow by
            // their contents instead of squeezing buttons behind the overflow arrow.
            tb->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            const QList<TzqCommand> buttons = TzqCommandTable::Children(bar.Id);
            for (const TzqCommand id : buttons) {
                QAction *a = commandAction(id);
                tb->addAction(a);
                if (auto *button = qobject_cast<QToolButton *>(tb->widgetForAction(a))) {
                    button->setObjectName(a->objectName());
                    d->controls.insert(a->objectName(), button);
                    if (a->menu())
                        button->setPopupMode(QToolButton::MenuButtonPopup);
                }
            }
            QWidget *group = makeGroup(tb, barName, QString::fromLatin1(bar.Caption));
            group->setObjectName(barName + QStringLiteral("Group"));
            // An add-in bar shows only when the application brings add-ins.
            if (buttons.isEmpty())
                group->hide();
            if (!first)
                row->addWidget(separator());
            first = false;
            row->addWidget(group);
            d->controls.insert(barName, group);
            d->toolBars[size_t(bar.Id)] = tb;
        }
        row->addStretch(1);
        d->pagerPages->addWidget(pageWidget);
        d->controls.insert(PageName(page) + QStringLiteral("ToolBarPage"), pageWidget);
    }
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(0, 0, 4, 0);
    tabRow->addWidget(d->pager);
    tabRow->addStretch(1);
    auto *help = new QToolButton(top);
    help->setObjectName(QStringLiteral("MainToolBarPagerHelp"));
    help->setText(QStringLiteral("?"));
    help->setAutoRaise(true);
    help->setFocusPolicy(Qt::NoFocus);
    help->setToolTip(QStringLiteral("Help"));
    connect(help, &QToolButton::clicked, this, [this] { MainToolBarPagerHelpClick(); });
    tabRow->addWidget(help);
    topLayout->addLayout(tabRow);
    topLayout->addWidget(d->pagerPages);
    // The first tab opens the file face: it carries the accent colour.
    d->pager->setStyleSheet(
        QStringLiteral("QTabBar::tab { padding: 5px 16px; border: none; margin-right: 2px; color: #303030; }"
                       "QTabBar::tab:selected { border-bottom: 3px solid #3F6DBA; color: #1F3F7A; }"
                       "QTabBar::tab:first { background: #3F6DBA; color: white; }"));
    setMenuWidget(top);
    d->controls.insert(QStringLiteral("MainToolBarPagerHelp"), help);

    // The commands placed outside the pager: the file face's list, the context menu, the keys'.
    for (const TzqCommandRow &row : TzqCommandTable::Rows())
        if (row.Kind == TzqCommandKind::PagerItem || row.Kind == TzqCommandKind::Key ||
            (row.Kind == TzqCommandKind::MenuItem && row.Parent == TzqCommand::None))
            (void)commandAction(row.Id);

    // Faces above the status bar.
    auto *central = new QWidget(this);
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    d->faces = new QStackedWidget(central);
    buildFileFrame();
    buildWorkFrame();
    centralLayout->addWidget(d->faces, 1);
    setCentralWidget(central);

    // Status bar: seven items the core addresses by number, all hidden until they get a text; the
    // last one takes the rest of the bar.
    d->statusBar = new TzqStatusbar(central);
    centralLayout->addWidget(d->statusBar);
    d->statusBar->setObjectName(QStringLiteral("MainStatusBar"));
    d->statusBar->setFixedHeight(30);
    d->statusBar->setFont(QFont(QStringLiteral("Tahoma"), 8));
    d->smallImages = smallImages(style());
    d->statusBar->SetImages(d->smallImages.get());
    d->statusBar->SetColor(12217663);
    d->statusBar->SetGradient(false);
    const char *const captions[] = {"User connected", "ScanProfile", "Page",   "Blob",
                                    "Selection",      "Messages",    "Example"};
    for (const char *caption : captions) {
        TzqStatusbarItem *item = d->statusBar->Items().Add();
        const qint32 column = item->Index();
        item->SetText(QString::fromLatin1(caption));
        item->SetColor(0xFFFFFF);
        item->SetProgressColor(0);
        item->SetAutoWidth(column < 6);
        item->SetVisible(false);
    }
    TzqStatusBarItems &bar = d->statusBar->Items();
    bar[0]->SetDarker(true);
    bar[0]->SetImageIndex(21);
    bar[0]->SetShowImage(true);
    bar[5]->SetBold(true);
    bar[5]->SetShowImage(true);
    bar[6]->SetMaximized(true);
    bar[6]->SetProgress(30);
    bar[6]->SetShowProgress(true);
    bar[6]->SetProgressColor(2434341);
    d->statusAdapter = std::make_unique<TzqStatusBarAdapter>(d->statusBar);
    d->taskbar = std::make_unique<TzqAdvWinTaskbar>();
    d->taskbarAdapter = std::make_unique<TzqTaskbarAdapter>(d->taskbar.get());

    connect(d->pager, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index == tpFile)
            FileMenuPanelClick();
        else
            ShowWorkFrame();
    });
    connect(d->pager, &QTabBar::currentChanged, this, [this](int index) {
        if (index == tpFile)
            return;
        d->pagerPages->setCurrentIndex(index);
        MainToolBarPagerTabChanged(index);
    });
    connectCommands();
    // The core's window host before the keyboard: the message hook asks it for the drop target.
    d->host = std::make_unique<WindowHost>(*this, core.WindowHost);
    core.WindowHost = d->host.get();
    installKeyboard();

    // 1, 3: the development page only in developer mode.
    d->pager->setTabVisible(tpDev, TzqTalvo::IsDevModeActive());

    // 4: the core's window host and controls.
    installScanning();
    core.AdvWinTaskbar = d->taskbarAdapter.get();

    // 9: translation of the client's texts.
    core.SetWaitFormText(QStringLiteral("Loading language database"));
    loadTranslation();
    core.SetWaitFormText(
        core.GetMetaTag(QStringLiteral("STATUS_LOADLANGDB"), QStringLiteral("Loading language database")), -1,
        core.GetMetaTag(QStringLiteral("STATUS_STARTUP"), QStringLiteral("Startup")));

    // 10: the queues.
    core.SetWaitFormText(
        core.GetMetaTag(QStringLiteral("STATUS_LOADYONXQUEUES"), QStringLiteral("Loading queues")));
    try {
        core.LoadYonxQueues();
    } catch (const Exception &e) {
        // The window still opens: the application list stays empty and opening it asks again.
        qCWarning(lcMain) << "queues not loaded:" << e.Message;
        (void)core.zqShowMessage(QStringLiteral("The applications could not be loaded."), e.Message,
                                 mtWarning, TzqMsgDlgButtons{mbOK});
    }

    // 12: the scanner profiles, their menu and the editor's list.
    LoadScannerProfiles();

    // 14: placement, button states and options.
    core.SetWaitFormText(core.GetMetaTag(QStringLiteral("STATUS_LOADBASECONFIG"),
                                         QStringLiteral("Loading base configuration")));
    const auto appearance = [](const QString &name, const Variant &def) {
        return TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, kAppearanceKey, name, def);
    };
    (void)TzqGUI::SetWindowSizeString(
        this, appearance(QStringLiteral("MainWindow"), Variant(QStringLiteral("MAX,0"))).toString(), 0);
    for (const auto &[value, button] : storedSwitches()) {
        QAction *a = Action(button);
        a->setChecked(TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, kOptionsKey,
                                            QString::fromLatin1(value), Variant(a->isChecked()))
                          .toBoolean());
    }
    setOptionControlsFromRegistry();
    UpdateCommonOptions();

    // 15: the application tree's width.
    d->fileFrame->AppTreeView->setFixedWidth(
        qMax(50, appearance(QStringLiteral("AppTreeViewWidth"), Variant(qint32(300))).toInteger()));

    // 17: who is logged on where.
    const QString language =
        core.Language.isEmpty() ? TzqTalvo::GetLanguage(QStringLiteral("EN")) : core.Language;
    QString who =
        core.UserName + QStringLiteral(" on ") + core.YonxServerURL + QStringLiteral(" (") + language + u')';
    if (core.DevMode)
        who += QStringLiteral(" in DEVMODE");
    core.SetStatusbarText(0, who, 21, -1);

    // 18, 20: the version, the closed desktop on the work face.
    d->fileFrame->VersionLabel->setText(QStringLiteral("Version ") + TzqTalvo::GetProgramVersionString());
    CloseDesktop();
    ShowWorkFrame();

    // 21: branding.
    if (!core.OEMInfos.FrontJPEG.isNull())
        d->workFrame->PlaceholderImage->setPixmap(QPixmap::fromImage(core.OEMInfos.FrontJPEG));
    if (!core.OEMInfos.MainWindowIcon.isNull())
        setWindowIcon(core.OEMInfos.MainWindowIcon);

    // 22: thumbnails.
    core.SetThumbOptions(TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, kOptionsKey,
                                               QStringLiteral("ThumbSize"), Variant(qint32(200)))
                             .toInteger());
    ShowThumbSize();
    SetTabStates();
    SetButtonStates();
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!d->shown) {
        d->shown = true;
        FormShow();
    }
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        firstActivation();
}

void TMainForm::firstActivation()
{
    if (d->activated)
        return;
    d->activated = true;
    // After the activation has been delivered: opening an application shows windows.
    QMetaObject::invokeMethod(
        this, [this] { FormActivate(); }, Qt::QueuedConnection);
}

void TMainForm::FormShow()
{
    // A desktop without a window manager never activates the window: it asks for the activation,
    // and a second later the start runs without it.
    activateWindow();
    QTimer::singleShot(1000, this, [this] {
        if (isVisible())
            firstActivation();
    });
    if (d->core)
        installExtras();
    if (!TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, kDovraKey, QStringLiteral("HWnd"),
                               Variant(qint64(winId()))))
        qCWarning(lcMain) << "the window handle was not published";
}

void TMainForm::FormActivate()
{
    d->startUp = true;
    struct End
    {
        Private *d;
        ~End() { d->startUp = false; }
    } end{d.get()};
    // Shown and framed by now: a stored place that reaches beyond the screen is brought onto it.
    TzqGUI::FitWindowToMonitor(this);
    // 1: the blob panel's width; its design width is a row of the largest thumbnails with details.
    // The panel is hidden until an application opens, which applies the width.
    d->blobPanelWidth = TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, kAppearanceKey,
                                              QStringLiteral("BlobPanelWidth"), Variant(qint32(460)))
                            .toInteger();
    d->tablePanelHeight =
        TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, kAppearanceKey, QStringLiteral("TablePanelHeight"),
                              Variant(d->tablePanelHeight))
            .toInteger();
    SetButtonStates();
    TzqDovraTools &core = *d->core;
    if (core.ApplicationMode == zqAM_SAP) {
        // Started by the SAP bridge: its work queue opens at once.
        ShowWorkFrame();
        QString queueId;
        try {
            const TzqSAPOptions &sap = core.SAPOptions;
            queueId = core.WithSession(
                              [&] { return core.YonxClient->GetSAPQueueId(sap.User, sap.LogicalSystemName); })
                          .toString()
                          .trimmed();
        } catch (const Exception &e) {
            (void)core.zqShowMessage(QStringLiteral("Error loading ") + core.OEMInfos.ShortProductName +
                                         QStringLiteral(" application!"),
                                     e.Message, mtError, TzqMsgDlgButtons{mbOK});
            return;
        }
        LoadApplication(queueId, QString());
        return;
    }
    const QString application =
        TzqConsoleTools::GetStartParam(QStringLiteral("Application"), Variant(QString())).toString();
    const QString startScreen =
        TzqConsoleTools::GetStartParam(QStringLiteral("StartScreen"), Variant(QStringLiteral("DASHBOARD")))
            .toString()
            .toUpper();
    if (application.isEmpty()) {
        ShowWorkFrame();
        if (startScreen == u"SELECTAPPLICATION")
            SelectApplication();
    } else {
        ShowWorkFrame();
        LoadApplication(application, QString());
    }
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (!d->closed) {
        // A batch (a scan, an import, a recognition) or an opening runs below this close and goes
        // on with the application: the window stays until it has ended.
        const TzqApplication &app = d->core->ActiveApplication;
        if (d->core->BatchOperationActive || app.Loading) {
            qCInfo(lcMain) << "the window stays open: a batch or an opening is still running";
            event->ignore();
            return;
        }
        if (!askSaveBeforeClosing()) {
            event->ignore();
            return;
        }
        // Answered: the close below does not ask again.
        d->core->ActiveApplication.View.IndexChanged = false;
        d->closed = true;
        FormClose();
    }
    event->accept();
}

void TMainForm::FormClose()
{
    TzqDovraTools &core = *d->core;
    const auto guarded = [](const char *step, const std::function<void()> &f) {
        try {
            f();
        } catch (const std::exception &e) {
            qCWarning(lcMain) << "closing:" << step << "failed:" << e.what();
        }
    };
    if (!FileFrameVisible())
        CreateAppStateScreenshot();
    guarded("closing the application", [this] { CloseApplication(true); });
    // Closed by itself, the extra view stores where it stood.
    if (d->extraView && d->extraView->isVisible())
        d->extraView->close();
    guarded("saving the window", [this, &core] {
        const auto set = [](const QString &key, const QString &name, const Variant &value) {
            if (!TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, key, name, value))
                qCWarning(lcMain) << "setting not stored:" << name;
        };
        set(kAppearanceKey, QStringLiteral("MainWindow"), Variant(TzqGUI::GetWindowSizeString(this)));
        set(kAppearanceKey, QStringLiteral("AppTreeViewWidth"),
            Variant(qint32(d->fileFrame->AppTreeView->width())));
        if (d->workSplitter) {
            set(kAppearanceKey, QStringLiteral("BlobPanelWidth"),
                Variant(qint32(d->blobPanel->isVisible() ? d->blobPanel->width() : d->blobPanelWidth)));
            set(kAppearanceKey, QStringLiteral("TablePanelHeight"),
                Variant(qint32(d->tablePanel->isVisible() ? d->tablePanel->height() : d->tablePanelHeight)));
        }
        for (const auto &[value, button] : storedSwitches())
            set(kOptionsKey, QString::fromLatin1(value), Variant(Action(button)->isChecked()));
        set(kOptionsKey, QStringLiteral("ThumbSize"), Variant(core.ThumbOptions.Height));
    });
    guarded("saving the options", [this] { SaveCommonOptions(); });
    guarded("clearing the cache", [this] { ClearClientCache(); });
    guarded("saving the queue counts", [&core] { core.SaveYonxQueueStates(QString()); });
}

void TMainForm::CreateAppStateScreenshot()
{
    TzqDovraTools &core = *d->core;
    if (!core.ActiveApplication.Active)
        return;
    try {
        // The application's folder, where the tree's details and the favorites' tiles read it.
        const QString folder = core.GetApplicationPath(core.ActiveApplication.YonxApplication.Id);
        if (!QDir().mkpath(folder)) {
            qCWarning(lcMain) << "no folder for the state picture:" << folder;
            return;
        }
        // The window itself, not the screen: other programs' windows never end up in the picture.
        const QImage shot = grab().toImage();
        if (!shot.save(folder + QStringLiteral("zqappstate.jpg"), "JPEG", 90))
            qCWarning(lcMain) << "state picture not written in" << folder;
        else
            d->statePictureEdited = core.ActiveApplication.View.IndexChanged;
    } catch (const std::exception &e) {
        qCWarning(lcMain) << "state picture not taken:" << e.what();
    }
}

void TMainForm::MainToolBarPagerHelpClick()
{
    const QString link = d->core->OEMInfos.HelpLink.trimmed();
    const QUrl url(link, QUrl::StrictMode);
    // Only web addresses go to the desktop's handler: a file or another scheme could start a program.
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty()) {
        qCWarning(lcMain) << "help link is no web address:" << link;
        return;
    }
    if (!os::OpenWithDesktop(url.toString()))
        qCWarning(lcMain) << "help link not opened:" << link;
}

} // namespace zq
