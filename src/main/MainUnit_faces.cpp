// The two faces of the main window, the application list and the desktop states.

#include "client/zqDovraHelper.h"
#include "client/zqDovraMaskGrid.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqTalvo.h"
#include "text/zqStrings.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

using namespace mainwin_p;

namespace {

// The data of an application node.
constexpr int kNodeRole = Qt::UserRole + 1;

QLabel *heading(const QString &text, qint32 pointSize, bool bold, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSize(pointSize);
    f.setBold(bold);
    label->setFont(f);
    return label;
}

// Fills the view from the core's tree, keeping each node's data in the item.
void fillTree(QTreeWidget *view, const TzqAppTree &tree, QStyle *style)
{
    view->clear();
    const std::function<void(QTreeWidgetItem *, const TzqAppTreeNode &)> add =
        [&](QTreeWidgetItem *parent, const TzqAppTreeNode &node) {
            auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(view);
            item->setText(0, node.Text);
            item->setData(0, kNodeRole, QVariant::fromValue(static_cast<const void *>(&node)));
            item->setIcon(0, style->standardIcon(node.Children.empty() ? QStyle::SP_FileDialogDetailedView
                                                                       : QStyle::SP_DirIcon));
            for (const auto &child : node.Children)
                add(item, *child);
            item->setExpanded(node.Expanded || node.Level() == 0);
        };
    for (const auto &top : tree.TopNodes())
        add(nullptr, *top);
}

const TzqAppTreeNode *nodeOf(const QTreeWidgetItem *item)
{
    return item ? static_cast<const TzqAppTreeNode *>(item->data(0, kNodeRole).value<const void *>())
                : nullptr;
}

} // namespace

void TMainForm::buildFileFrame()
{
    auto *frame = new QWidget;
    frame->setObjectName(QStringLiteral("FileFrame"));
    d->fileFrame = frame;
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The pager list on the left, in the accent colour.
    auto *list = new QListWidget(frame);
    list->setObjectName(QStringLiteral("FilePolyPager"));
    list->setFixedWidth(180);
    list->setFrameShape(QFrame::NoFrame);
    list->setSpacing(2);
    list->setStyleSheet(QStringLiteral("QListWidget::item { padding-left: 14px; }"));
    QPalette pal = list->palette();
    pal.setColor(QPalette::Base, QColor(0x3F, 0x6D, 0xBA));
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::Highlight, QColor(0x2C, 0x4F, 0x8A));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    list->setPalette(pal);
    QFont lf = list->font();
    lf.setPointSize(lf.pointSize() + 2);
    list->setFont(lf);
    for (const TzqCommandRow &command : TzqCommandTable::Rows()) {
        if (command.Kind != TzqCommandKind::PagerItem)
            continue;
        auto *item = new QListWidgetItem(QString::fromLatin1(command.Caption), list);
        item->setData(Qt::UserRole, TzqCommandTable::Name(command.Id));
        item->setSizeHint(QSize(160, 34));
    }
    row->addWidget(list);

    d->filePages = new QStackedWidget(frame);
    row->addWidget(d->filePages, 1);

    // Open: the application tree beside the selected application's details.
    auto *open = new QSplitter(Qt::Horizontal);
    open->setObjectName(QStringLiteral("OpenApplicationPolyPage"));
    d->appTree = new QTreeWidget(open);
    d->appTree->setObjectName(QStringLiteral("AppTreeView"));
    d->appTree->setHeaderHidden(true);
    d->appTree->setFrameShape(QFrame::NoFrame);
    d->appTree->setIndentation(18);
    d->appTree->setIconSize(QSize(20, 20));
    auto *info = new QWidget(open);
    info->setObjectName(QStringLiteral("AppInfoPanel"));
    auto *iv = new QVBoxLayout(info);
    iv->setContentsMargins(24, 18, 24, 18);
    d->appHeading = heading(QString(), 18, true, info);
    d->appSubHeading = heading(QString(), 10, false, info);
    d->appDescription = new QPlainTextEdit(info);
    d->appDescription->setReadOnly(true);
    d->appDescription->setFrameShape(QFrame::NoFrame);
    d->appDescription->setMaximumHeight(80);
    auto *counts = new QGridLayout;
    d->stackCount = heading(QString(), 16, true, info);
    d->reserveCount = heading(QString(), 16, true, info);
    d->bindingsCount = heading(QString(), 16, true, info);
    d->appHeading->setObjectName(QStringLiteral("AppHeadingLabel"));
    d->stackCount->setObjectName(QStringLiteral("StackCountLabel"));
    d->reserveCount->setObjectName(QStringLiteral("ReserveCountLabel"));
    d->bindingsCount->setObjectName(QStringLiteral("BindingsCountLabel"));
    counts->addWidget(d->stackCount, 0, 0);
    counts->addWidget(d->reserveCount, 0, 1);
    counts->addWidget(d->bindingsCount, 0, 2);
    counts->addWidget(new QLabel(QStringLiteral("Stack"), info), 1, 0);
    counts->addWidget(new QLabel(QStringLiteral("Reserve"), info), 1, 1);
    counts->addWidget(new QLabel(QStringLiteral("Bindings"), info), 1, 2);
    d->statePicture = new QLabel(info);
    d->statePicture->setObjectName(QStringLiteral("ScreenshotGdPNetViewer"));
    d->statePicture->setAlignment(Qt::AlignCenter);
    d->statePicture->setMinimumSize(200, 150);
    d->statePicture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    d->statePicture->hide();
    d->monitorPicture = new QLabel(info);
    d->monitorPicture->setObjectName(QStringLiteral("MonitorImage"));
    d->monitorPicture->setAlignment(Qt::AlignCenter);
    d->monitorPicture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(128, 128));
    iv->addWidget(d->appHeading);
    iv->addWidget(d->appSubHeading);
    iv->addSpacing(8);
    iv->addWidget(d->appDescription);
    iv->addLayout(counts);
    iv->addSpacing(8);
    iv->addWidget(d->statePicture, 1);
    iv->addWidget(d->monitorPicture, 1);
    open->setStretchFactor(1, 1);
    d->filePages->addWidget(open);

    // Statistics: the session's counters and the server's status, filled when the page is shown.
    auto *statistics = new QWidget;
    statistics->setObjectName(QStringLiteral("StatisticPolyPage"));
    auto *sv = new QVBoxLayout(statistics);
    sv->setContentsMargins(24, 18, 24, 18);
    sv->addWidget(heading(QStringLiteral("Statistics"), 18, true, statistics));
    auto *sheets = new QTabWidget(statistics);
    sheets->setObjectName(QStringLiteral("StatisticPageControl"));
    for (const char *caption : {"Session statistics", "Common"}) {
        auto *sheet = new QWidget;
        new QVBoxLayout(sheet);
        sheets->addTab(sheet, QString::fromLatin1(caption));
    }
    sv->addWidget(sheets, 1);
    d->filePages->addWidget(statistics);
    // Scanner: the profile editor comes with the scanning.
    auto *scanner = new QWidget;
    scanner->setObjectName(QStringLiteral("ScannerPolyPage"));
    d->filePages->addWidget(scanner);

    // Client options: behaviour and view.
    auto *client = new QWidget;
    client->setObjectName(QStringLiteral("CommonOptionsPolyPage"));
    auto *cv = new QHBoxLayout(client);
    cv->setContentsMargins(24, 18, 24, 18);
    const auto panel = [client](TzqCommand Id) {
        auto *box = new QGroupBox(QString::fromLatin1(TzqCommandTable::Row(Id).Caption), client);
        box->setObjectName(TzqCommandTable::Name(Id));
        return box;
    };
    auto *behaviour = panel(TzqCommand::BehaviourPanel);
    auto *view = panel(TzqCommand::ViewOptionsPanel);
    auto *bl = new QVBoxLayout(behaviour);
    auto *vl = new QVBoxLayout(view);
    static const QStringList behaviourValues = {
        QStringLiteral("MoveToRecycleBin"),        QStringLiteral("DeletionConfirmation"),
        QStringLiteral("SplitMultiPageTiffs"),     QStringLiteral("ConvertPDFsToImages"),
        QStringLiteral("OpenBindingsAuto"),        QStringLiteral("ShowOnlyOneOpenBinding"),
        QStringLiteral("AutoSaveBindingChanges"),  QStringLiteral("FocusFirstWarnField"),
        QStringLiteral("NewDocumentNotification"), QStringLiteral("CellAdvanceOnEnter"),
        QStringLiteral("ShowBatchWindow")};
    for (const TzqOptionDef &def : BooleanOptions()) {
        const QString value = QString::fromLatin1(def.Value);
        const bool isBehaviour = behaviourValues.contains(value);
        auto *box = new QCheckBox(QString::fromLatin1(def.Caption), isBehaviour ? behaviour : view);
        box->setObjectName(QString::fromLatin1(def.Control));
        (isBehaviour ? bl : vl)->addWidget(box);
        d->optionBoxes.insert(QString::fromLatin1(def.Control), box);
    }
    d->mouseWheelMode = new QComboBox(view);
    d->mouseWheelMode->setObjectName(QStringLiteral("MouseWheelModeComboBox"));
    d->mouseWheelMode->addItems({QStringLiteral("Zoom"), QStringLiteral("Vertical scroll")});
    vl->addWidget(d->mouseWheelMode);
    bl->addStretch(1);
    vl->addStretch(1);
    cv->addWidget(behaviour, 1);
    cv->addWidget(view, 1);
    d->filePages->addWidget(client);
    d->controls.insert(TzqCommandTable::Name(TzqCommand::BehaviourPanel), behaviour);
    d->controls.insert(TzqCommandTable::Name(TzqCommand::ViewOptionsPanel), view);

    // About.
    auto *about = new QWidget;
    about->setObjectName(QStringLiteral("AboutPolyPage"));
    auto *av = new QVBoxLayout(about);
    av->setContentsMargins(24, 18, 24, 18);
    av->addWidget(heading(d->core->OEMInfos.LongProductName, 18, true, about));
    d->versionLabel = new QLabel(about);
    d->versionLabel->setObjectName(QStringLiteral("VersionLabel"));
    av->addWidget(d->versionLabel);
    av->addWidget(new QLabel(d->core->OEMInfos.Copyright, about));
    if (!d->core->OEMInfos.AboutJPEG.isNull()) {
        auto *picture = new QLabel(about);
        picture->setObjectName(QStringLiteral("AboutImage"));
        picture->setPixmap(QPixmap::fromImage(d->core->OEMInfos.AboutJPEG));
        av->addWidget(picture);
    }
    av->addStretch(1);
    d->filePages->addWidget(about);

    // An entry runs its command, as a key or a script would.
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (const auto id = TzqCommandTable::Find(item->data(Qt::UserRole).toString()))
            (void)triggerCommand(*id);
    });
    bindCommand(TzqCommand::OpenApplicationItem, [this] { SelectApplication(); });
    bindCommand(TzqCommand::CloseApplicationItem, [this] { CloseApplication(true); });
    bindCommand(TzqCommand::StatisticsItem, [this] {
        d->filePages->setCurrentIndex(fpStatistics);
        if (ShowStatistics)
            ShowStatistics(true);
    });
    bindCommand(TzqCommand::ScannerItem, [this] { d->filePages->setCurrentIndex(fpScanner); });
    bindCommand(TzqCommand::CommonOptionsItem, [this] { d->filePages->setCurrentIndex(fpClient); });
    bindCommand(TzqCommand::AboutItem, [this] { d->filePages->setCurrentIndex(fpAbout); });
    bindCommand(TzqCommand::FileFrameCloseItem, [this] { close(); });
    // Leaving the options page stores and applies what it shows.
    connect(d->filePages, &QStackedWidget::currentChanged, this, [this, client](int) {
        if (d->filePages->property("lastPage").value<QWidget *>() == client) {
            SaveCommonOptions();
            UpdateCommonOptions();
        }
        d->filePages->setProperty("lastPage", QVariant::fromValue(d->filePages->currentWidget()));
    });
    connect(d->appTree, &QTreeWidget::itemClicked, this, [this] { AppTreeViewClick(); });
    connect(d->appTree, &QTreeWidget::itemActivated, this, [this] { AppTreeViewDblClick(); });
    d->controls.insert(QStringLiteral("FilePolyPager"), list);
    for (qint32 i = 0; i < list->count(); ++i)
        d->controls.insert(list->item(i)->data(Qt::UserRole).toString(), list);
    d->faces->addWidget(frame);
}

void TMainForm::buildWorkFrame()
{
    auto *frame = new QWidget;
    frame->setObjectName(QStringLiteral("WorkFrame"));
    d->workFrame = frame;
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    d->workSplitter = new QSplitter(Qt::Horizontal, frame);
    d->workSplitter->setObjectName(QStringLiteral("MainSplitter"));
    d->workSplitter->setChildrenCollapsible(false);

    d->indexPanel = new QWidget;
    d->indexPanel->setObjectName(QStringLiteral("IndexPanel"));
    d->indexPanel->setMinimumWidth(0);

    d->imagePanel = new QWidget;
    d->imagePanel->setObjectName(QStringLiteral("ImagePanel"));
    auto *iv = new QVBoxLayout(d->imagePanel);
    iv->setContentsMargins(0, 0, 0, 0);
    d->placeholderPanel = new QWidget(d->imagePanel);
    d->placeholderPanel->setObjectName(QStringLiteral("PlaceholderPanel"));
    auto *pv = new QVBoxLayout(d->placeholderPanel);
    d->placeholderImage = new QLabel(d->placeholderPanel);
    d->placeholderImage->setAlignment(Qt::AlignCenter);
    auto *product = heading(d->core->OEMInfos.LongProductName, 20, true, d->placeholderPanel);
    product->setAlignment(Qt::AlignCenter);
    auto *hint = new QLabel(QStringLiteral("Open an application from the File page."), d->placeholderPanel);
    hint->setAlignment(Qt::AlignCenter);
    QPalette hp = hint->palette();
    hp.setColor(QPalette::WindowText, QColor(0x70, 0x70, 0x70));
    hint->setPalette(hp);
    // The favorites as tiles: a click opens one, the check boxes mark those to remove.
    auto *tiles = new QListWidget(d->placeholderPanel);
    tiles->setObjectName(QStringLiteral("AppTileList"));
    tiles->setViewMode(QListView::IconMode);
    tiles->setFlow(QListView::LeftToRight);
    tiles->setWrapping(true);
    tiles->setResizeMode(QListView::Adjust);
    tiles->setMovement(QListView::Static);
    tiles->setIconSize(QSize(200, 150));
    tiles->setGridSize(QSize(230, 200));
    tiles->setFrameShape(QFrame::NoFrame);
    tiles->setSelectionMode(QAbstractItemView::NoSelection);
    tiles->setMinimumHeight(210);
    tiles->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    d->controls.insert(tiles->objectName(), tiles);
    pv->addStretch(1);
    pv->addWidget(d->placeholderImage);
    pv->addWidget(product);
    pv->addWidget(hint);
    pv->addWidget(tiles, 2);
    pv->addStretch(1);
    iv->addWidget(d->placeholderPanel, 1);

    d->blobPanel = new QWidget;
    d->blobPanel->setObjectName(QStringLiteral("BlobPanel"));
    auto *bv = new QVBoxLayout(d->blobPanel);
    bv->setContentsMargins(0, 0, 0, 0);
    d->listPanels = new QStackedWidget(d->blobPanel);
    bv->addWidget(d->listPanels);

    d->workSplitter->addWidget(d->indexPanel);
    d->workSplitter->addWidget(d->imagePanel);
    d->workSplitter->addWidget(d->blobPanel);
    d->workSplitter->setStretchFactor(1, 1);

    // The table of the index mask, below the panels over the whole width.
    d->tableSplitter = new QSplitter(Qt::Vertical, frame);
    d->tableSplitter->setObjectName(QStringLiteral("TablePanelSplitter"));
    d->tableSplitter->setChildrenCollapsible(false);
    d->tableSplitter->setHandleWidth(3);
    d->tablePanel = new QWidget;
    d->tablePanel->setObjectName(QStringLiteral("TablePanel"));
    d->tablePanel->setMinimumHeight(50);
    d->tablePanel->setAutoFillBackground(true);
    QPalette tp = d->tablePanel->palette();
    tp.setColor(QPalette::Window, QColor(229, 229, 229));
    d->tablePanel->setPalette(tp);
    auto *tl = new QVBoxLayout(d->tablePanel);
    tl->setContentsMargins(0, 0, 0, 0);
    d->tableGrid = new TzqMaskGrid(*d->core, d->tablePanel);
    d->tableGrid->setObjectName(QStringLiteral("TableStringGrid"));
    d->tableGrid->setFrameShape(QFrame::NoFrame);
    tl->addWidget(d->tableGrid);
    d->tableSplitter->addWidget(d->workSplitter);
    d->tableSplitter->addWidget(d->tablePanel);
    d->tableSplitter->setStretchFactor(0, 1);
    d->tableSplitter->setStretchFactor(1, 0);
    d->tablePanel->hide();
    layout->addWidget(d->tableSplitter);
    d->controls.insert(QStringLiteral("TablePanel"), d->tablePanel);
    d->controls.insert(QStringLiteral("TableStringGrid"), d->tableGrid);
    d->controls.insert(QStringLiteral("IndexPanel"), d->indexPanel);
    d->controls.insert(QStringLiteral("ImagePanel"), d->imagePanel);
    d->controls.insert(QStringLiteral("PlaceholderPanel"), d->placeholderPanel);
    d->controls.insert(QStringLiteral("BlobPanel"), d->blobPanel);
    buildLists();
    d->faces->addWidget(frame);
}

// ---- Faces ----

void TMainForm::ShowWorkFrame()
{
    // The pager is as high as its tabs and tool bars need at the screen's scale.
    d->pagerPages->show();
    d->faces->setCurrentWidget(d->workFrame);
    if (d->pager->currentIndex() == tpFile)
        ActivatePage(QStringLiteral("Application"));
    QCoreApplication::processEvents();
}

void TMainForm::ShowFileFrame()
{
    if (FileFrameVisible())
        return;
    d->pagerPages->hide();
    d->faces->setCurrentWidget(d->fileFrame);
    for (qint32 column : {2, 4, 5})
        d->core->SetStatusbarText(column, QString(), -1, -1);
    if (ShowStatistics)
        ShowStatistics(false);
    QCoreApplication::processEvents();
}

bool TMainForm::FileFrameVisible() const
{
    return d->faces->currentWidget() == d->fileFrame;
}

void TMainForm::FileMenuPanelClick()
{
    if (FileFrameVisible())
        return;
    CursorGuard cursor;
    CreateAppStateScreenshot();
    try {
        d->core->LoadYonxQueues();
        d->core->SelectApplication(d->appTreeData);
        fillTree(d->appTree, d->appTreeData, style());
    } catch (const Exception &e) {
        (void)d->core->zqShowMessage(QStringLiteral("Error loading ") + d->core->OEMInfos.ShortProductName +
                                         QStringLiteral(" application."),
                                     e.Message, mtError, TzqMsgDlgButtons{mbOK});
    }
    ShowFileFrame();
}

void TMainForm::SelectApplication()
{
    CursorGuard cursor;
    try {
        // The counts as the server has them now, not as they were at the last look.
        d->core->LoadYonxQueues();
        d->core->SelectApplication(d->appTreeData);
        fillTree(d->appTree, d->appTreeData, style());
        d->filePages->setCurrentIndex(fpOpen);
        ShowFileFrame();
        if (d->appTree->isEnabled())
            d->appTree->setFocus();
    } catch (const Exception &e) {
        (void)d->core->zqShowMessage(QStringLiteral("Error loading ") + d->core->OEMInfos.ShortProductName +
                                         QStringLiteral(" application."),
                                     e.Message, mtError, TzqMsgDlgButtons{mbOK});
    }
}

void TMainForm::AppTreeViewClick()
{
    CursorGuard cursor;
    const QTreeWidgetItem *item = d->appTree->currentItem();
    const TzqAppTreeNode *node = nodeOf(item);
    const auto clearInfo = [this, item] {
        d->appHeading->setText(item ? item->text(0) : QString());
        d->appSubHeading->clear();
        d->appDescription->clear();
        d->stackCount->clear();
        d->reserveCount->clear();
        d->bindingsCount->clear();
        d->statePicture->clear();
        d->statePicture->hide();
        d->monitorPicture->show();
    };
    if (!node || !node->Children.empty()) {
        d->fileFrameQueueName.clear();
        d->fileFrameStackId.clear();
        clearInfo();
        return;
    }
    try {
        const TzqAppNodeObject &data = node->Data;
        d->fileFrameQueueName = data.QueueId.toString();
        d->fileFrameStackId = data.StackId;
        d->appHeading->setText(data.Name);
        d->appSubHeading->setText(data.QueuePath);
        d->appDescription->setPlainText(data.Description);
        d->stackCount->setText(QString::number(data.StackBlobCount));
        d->reserveCount->setText(QString::number(data.ReserveBlobCount));
        d->bindingsCount->setText(QString::number(data.DocumentCount));
        const QString picture = d->core->GetApplicationPath(data.QueueId) + QStringLiteral("zqappstate.jpg");
        QImage image;
        if (QFile::exists(picture) && image.load(picture)) {
            // Shown in grey: a picture of the past, not the application itself.
            QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
            QBuffer jpeg;
            jpeg.open(QIODevice::WriteOnly);
            grey.save(&jpeg, "JPEG", 90);
            QImage shown;
            shown.loadFromData(jpeg.data(), "JPEG");
            d->statePicture->setPixmap(QPixmap::fromImage(
                shown.scaled(qMax(200, d->statePicture->width()), qMax(150, d->statePicture->height()),
                             Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            d->statePicture->show();
            d->monitorPicture->hide();
        } else {
            d->statePicture->clear();
            d->statePicture->hide();
            d->monitorPicture->show();
        }
    } catch (const std::exception &e) {
        qCWarning(lcMain) << "application details not shown:" << e.what();
        clearInfo();
    }
}

void TMainForm::AppTreeViewDblClick()
{
    const TzqAppTreeNode *node = nodeOf(d->appTree->currentItem());
    if (!node || !node->Children.empty())
        return;
    AppTreeViewClick();
    if (node->Data.Action == zqQA_Open) {
        LoadApplication(d->fileFrameQueueName, d->fileFrameStackId);
        return;
    }
    if (node->Data.Action != zqQA_NewStack)
        return;
    QString stackId;
    try {
        stackId = NewStackId(d->fileFrameQueueName);
    } catch (const Exception &e) {
        (void)d->core->zqShowMessage(e.Message, QString(), mtError, TzqMsgDlgButtons{mbOK});
        return;
    }
    if (!stackId.trimmed().isEmpty())
        LoadApplication(d->fileFrameQueueName, stackId.trimmed());
}

QString TMainForm::NewStackId(const QString &QueueId)
{
    TzqDovraTools &core = *d->core;
    TzqYonxClientTools &client = *core.YonxClient;
    const qint32 queue = client.GetIntQueueId(QueueId);
    if (queue < 0 || !client.Queues.at(queue).StackProcessing)
        return {};
    if (client.ServerInfo.StackIdAuto)
        return client.GetNewStackId(); // the server checks its own expression
    QString id;
    if (!InputQuery(core.GetMetaTag(QStringLiteral("NEWSTACK"), QStringLiteral("New stack")),
                    QStringLiteral("StackId"), id))
        return {};
    const QString pattern = client.ServerInfo.StackIdRegEx;
    if (!pattern.isEmpty() && !TzqStrings::CheckRegularExpressionOnStr(pattern, id)) {
        (void)core.zqShowMessage(QStringLiteral("Invalid stack identifier entered (") + id +
                                     QStringLiteral(")."),
                                 QStringLiteral("Id must fit the following regular expression: ") + pattern,
                                 mtWarning, TzqMsgDlgButtons{mbOK});
        return {};
    }
    return id;
}

// ---- Desktop states ----

void TMainForm::DisableDesktop()
{
    for (QWidget *w : {static_cast<QWidget *>(d->pager), static_cast<QWidget *>(d->pagerPages), d->indexPanel,
                       d->blobPanel, d->imagePanel, d->tablePanel})
        w->setEnabled(false);
    if (QWidget *pager = Control(QStringLiteral("FilePolyPager")))
        pager->setEnabled(false);
}

void TMainForm::EnableDesktop()
{
    for (QWidget *w : {static_cast<QWidget *>(d->pager), static_cast<QWidget *>(d->pagerPages), d->indexPanel,
                       d->blobPanel, d->imagePanel, d->tablePanel})
        w->setEnabled(true);
    if (QWidget *pager = Control(QStringLiteral("FilePolyPager")))
        pager->setEnabled(true);
}

void TMainForm::ClearClientCache()
{
    TzqDovraTools &core = *d->core;
    if (!core.YonxClient->ServerInfo.ClearClientCache)
        return;
    core.SetWaitFormText(
        core.GetMetaTag(QStringLiteral("STATUS_CACHEREORG"), QStringLiteral("Reorganising cache")));
    QStringList files;
    const QDir root(core.AppDataPath);
    for (const QString &app : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString base = root.filePath(app);
        for (const char *cache : {"/Cache/Blobs", "/Cache/Docs"}) {
            QDirIterator dirs(base + QString::fromLatin1(cache),
                              QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                              QDirIterator::Subdirectories);
            while (dirs.hasNext()) {
                QDirIterator inFolder(dirs.next(), QDir::Files | QDir::Hidden | QDir::System);
                while (inFolder.hasNext())
                    files.append(inFolder.next());
            }
        }
        files.append(base + QStringLiteral("/Application/zqappstate.jpg"));
    }
    core.SetWaitFormText(
        core.GetFormattedTag(QStringLiteral("STATUS_CACHEPATHREORG"), {Variant(qint32(files.size()))}));
    for (const QString &file : std::as_const(files))
        if (QFile::exists(file) && !QFile::remove(file))
            qCInfo(lcMain) << "cache file kept:" << file;
    core.CloseWaitForm();
}

// ---- Pages ----

void TMainForm::ActivatePage(const QString &Page)
{
    for (qint32 page = 0; page < tpCount; ++page)
        if (PageName(page) == Page) {
            d->pager->setTabVisible(page, true);
            d->pager->setCurrentIndex(page);
            // The page change may have been refused (unsaved binding kept): the tab decides.
            d->pagerPages->setCurrentIndex(d->pager->currentIndex());
            return;
        }
}

QString TMainForm::ActivePage() const
{
    return PageName(d->pager->currentIndex());
}

} // namespace zq
