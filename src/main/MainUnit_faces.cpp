// The two faces of the main window, the application list and the desktop states.

#include "client/zqDovraHelper.h"
#include "client/zqDovraMaskGrid.h"
#include "main/ExtraViewUnit.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqTalvo.h"
#include "text/zqStrings.h"
#include "ui/FileFrameUnit.h"
#include "ui/Shader.h"
#include "ui/WorkFrameUnit.h"
#include "ui/zqPanel.h"
#include "ui/zqTileList.h"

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
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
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

// The core's node of an application node, beside the frame's roles.
constexpr int kNodeRole = AppNodeImageIndexRole + 1;

// Fills the view from the core's tree: each node's queue id, stack id and picture in the frame's
// roles, the core's node in the window's; the core's selected node (the open application's) is the
// view's current one.
void fillTree(QTreeWidget *view, const TzqAppTree &tree)
{
    view->clear();
    const std::function<void(QTreeWidgetItem *, const TzqAppTreeNode &)> add =
        [&](QTreeWidgetItem *parent, const TzqAppTreeNode &node) {
            auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(view);
            item->setText(0, node.Text);
            item->setData(0, AppNodeQueueIdRole, node.Data.QueueId.toString());
            item->setData(0, AppNodeStackIdRole, node.Data.StackId);
            item->setData(0, AppNodeImageIndexRole, node.ImageIndex);
            item->setData(0, kNodeRole, QVariant::fromValue(static_cast<const void *>(&node)));
            for (const auto &child : node.Children)
                add(item, *child);
            item->setExpanded(node.Expanded || node.Level() == 0);
            if (&node == tree.Selected)
                view->setCurrentItem(item);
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
    auto *frame = new TFileFrame;
    d->fileFrame = frame;
    TzqDovraTools &core = *d->core;

    // The list's entries are the file face's commands, in the order of their rows; a click runs
    // the command, as a key or a script would.
    const QList<QListWidgetItem *> entries = frame->PagerEntries();
    qsizetype entry = 0;
    for (const TzqCommandRow &command : TzqCommandTable::Rows()) {
        if (command.Kind != TzqCommandKind::PagerItem)
            continue;
        if (entry < entries.size())
            entries.at(entry++)->setData(Qt::UserRole, TzqCommandTable::Name(command.Id));
        else
            qCWarning(lcMain) << "file face: no list entry for" << TzqCommandTable::Name(command.Id);
    }
    connect(frame->PagerList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (const auto id = TzqCommandTable::Find(item->data(Qt::UserRole).toString()))
            (void)triggerCommand(*id);
    });
    // Leaving the options page stores and applies what it shows.
    connect(frame->PagerPages, &QStackedWidget::currentChanged, this, [this](int) {
        QStackedWidget *pages = d->fileFrame->PagerPages;
        if (pages->property("lastPage").value<QWidget *>() == d->fileFrame->CommonOptionsPolyPage) {
            SaveCommonOptions();
            UpdateCommonOptions();
        }
        pages->setProperty("lastPage", QVariant::fromValue(pages->currentWidget()));
    });
    connect(frame->AppTreeView, &QTreeWidget::itemClicked, this, [this] { AppTreeViewClick(); });
    connect(frame->AppTreeView, &QTreeWidget::itemActivated, this, [this] { AppTreeViewDblClick(); });
    frame->AppTreeView->installEventFilter(this);

    for (QCheckBox *box : std::as_const(frame->OptionCheckBoxes))
        d->optionBoxes.insert(box->objectName(), box);
    d->mouseWheelMode = frame->MouseWheelModeComboBox;
    d->controls.insert(TzqCommandTable::Name(TzqCommand::BehaviourPanel), frame->BehaviourTabSheet);
    d->controls.insert(TzqCommandTable::Name(TzqCommand::ViewOptionsPanel), frame->ViewTabSheet);
    d->controls.insert(QStringLiteral("FilePolyPager"), frame->PagerList);
    for (const QListWidgetItem *item : entries)
        d->controls.insert(item->data(Qt::UserRole).toString(), frame->PagerList);

    // Branding of the about page.
    frame->ProductLabel->setText(core.OEMInfos.LongProductName);
    frame->LegalLabel->setText(core.OEMInfos.Copyright);
    if (!core.OEMInfos.AboutJPEG.isNull()) {
        frame->AboutImage->setPixmap(QPixmap::fromImage(core.OEMInfos.AboutJPEG));
        frame->AboutImage->show();
    }
    d->faces->addWidget(frame);
}

// ---- The file face's list ----

void TMainForm::CloseApplicationItemClick()
{
    (void)CloseApplication(true); // a cancelled question keeps everything as it is
}

void TMainForm::StatisticsItemClick()
{
    d->fileFrame->PagerPages->setCurrentWidget(d->fileFrame->StatisticPolyPage);
    ShowStatistics(true);
}

void TMainForm::ScannerItemClick()
{
    d->fileFrame->PagerPages->setCurrentWidget(d->fileFrame->ScannerPolyPage);
}

void TMainForm::CommonOptionsItemClick()
{
    d->fileFrame->PagerPages->setCurrentWidget(d->fileFrame->CommonOptionsPolyPage);
}

void TMainForm::AboutItemClick()
{
    d->fileFrame->PagerPages->setCurrentWidget(d->fileFrame->AboutPolyPage);
}

void TMainForm::FileFrameCloseItemClick()
{
    (void)close(); // a refused close leaves the window open, as the user decided
}

void TMainForm::buildWorkFrame()
{
    auto *frame = new TWorkFrame;
    d->workFrame = frame;
    d->workSplitter = frame->MainSplitter;
    d->indexPanel = frame->IndexPanel;
    d->indexBox = frame->IndexGradient;
    d->appImagePanel = frame->AppImagePanel;
    d->appImage = frame->AppImage;
    d->imagePanel = frame->ImagePanel;
    d->placeholderPanel = frame->PlaceholderPanel;
    d->blobPanel = frame->BlobPanel;
    d->tableSplitter = frame->CenterSplitter;
    d->tablePanel = frame->TablePanel;
    // The mask is built on the gradient, in the application's colours while one is open.
    d->indexBox->setMinimumSize(300, 600);
    setIndexGradient(kGradientFrom, kGradientTo);

    // The index mask's table in the frame's table panel.
    d->tableGrid = new TzqMaskGrid(d->core->IndexMask, d->tablePanel);
    d->tableGrid->setFrameShape(QFrame::NoFrame);
    frame->SetTableGrid(d->tableGrid);
    d->tablePanel->hide();

    // The window shows one list at a time, the one of the active page.
    for (QWidget *panel :
         {static_cast<QWidget *>(frame->ReservePanel), static_cast<QWidget *>(frame->StackPanel),
          static_cast<QWidget *>(frame->BindingsPanel)})
        panel->hide();

    d->controls.insert(QStringLiteral("AppTileList"), frame->AppTileList);
    d->controls.insert(QStringLiteral("TablePanel"), d->tablePanel);
    d->controls.insert(QStringLiteral("TableStringGrid"), d->tableGrid);
    d->controls.insert(QStringLiteral("IndexPanel"), d->indexPanel);
    d->controls.insert(QStringLiteral("IndexScrollBox"), frame->IndexScrollBox);
    d->controls.insert(QStringLiteral("ImagePanel"), d->imagePanel);
    d->controls.insert(QStringLiteral("PlaceholderPanel"), d->placeholderPanel);
    d->controls.insert(QStringLiteral("BlobPanel"), d->blobPanel);
    buildLists();
    d->faces->addWidget(frame);
}

// ---- Faces ----

void TMainForm::leaveOptionsPage()
{
    if (FileFrameVisible() &&
        d->fileFrame->PagerPages->currentWidget() == d->fileFrame->CommonOptionsPolyPage) {
        SaveCommonOptions();
        UpdateCommonOptions();
    }
}

void TMainForm::ShowWorkFrame()
{
    // Leaving the file face from its options page leaves that page: what it shows is stored and
    // applied now, as when another file page is chosen.
    leaveOptionsPage();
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
    ShowStatistics(false);
    QCoreApplication::processEvents();
}

bool TMainForm::FileFrameVisible() const
{
    return d->faces->currentWidget() == d->fileFrame;
}

void TMainForm::loadApplicationTree()
{
    // The core reads the queues and their counts from the server as it builds the tree: the counts
    // as they are now, not as they were at the last look.
    d->core->SelectApplication(d->appTreeData);
    fillTree(d->fileFrame->AppTreeView, d->appTreeData);
    AppTreeViewClick(); // the details of the open application, none of a node that is gone
}

void TMainForm::FileMenuPanelClick()
{
    if (FileFrameVisible())
        return;
    CursorGuard cursor;
    CreateAppStateScreenshot();
    try {
        loadApplicationTree();
    } catch (const Exception &e) {
        // Said, and the face stays as it was.
        (void)d->core->zqShowMessage(QStringLiteral("Error loading ") + d->core->OEMInfos.ShortProductName +
                                         QStringLiteral(" application."),
                                     e.Message, mtError, TzqMsgDlgButtons{mbOK});
        return;
    }
    ShowFileFrame();
}

void TMainForm::SelectApplication()
{
    CursorGuard cursor;
    try {
        // Coming from the options page, the list is built with the options it shows.
        leaveOptionsPage();
        loadApplicationTree();
        d->fileFrame->SelectPagerItem(QStringLiteral("Open"));
        ShowFileFrame();
        if (d->fileFrame->AppTreeView->isEnabled())
            d->fileFrame->AppTreeView->setFocus();
        qCDebug(lcMain) << "application list shown";
    } catch (const Exception &e) {
        (void)d->core->zqShowMessage(QStringLiteral("Error loading ") + d->core->OEMInfos.ShortProductName +
                                         QStringLiteral(" application."),
                                     e.Message, mtError, TzqMsgDlgButtons{mbOK});
    }
}

void TMainForm::AppTreeViewClick()
{
    CursorGuard cursor;
    TFileFrame &frame = *d->fileFrame;
    const QTreeWidgetItem *item = frame.AppTreeView->currentItem();
    const TzqAppTreeNode *node = nodeOf(item);
    const auto clearInfo = [&frame, item] {
        frame.AppHeadingLabel->setText(item ? item->text(0) : QString());
        for (QLabel *l : {frame.AppSubHeadingLabel, frame.StackCountLabel, frame.ReserveCountLabel,
                          frame.BindingsCountLabel, frame.ScreenshotGdPNetViewer})
            l->clear();
        frame.AppInfoMemo->clear();
        frame.ScreenshotGdPNetViewer->hide();
        frame.MonitorImage->show();
    };
    if (!node || !node->Children.empty()) {
        frame.QueueName.clear();
        frame.StackId.clear();
        clearInfo();
        return;
    }
    frame.AppTreeViewClick(); // the node's queue id and stack id
    try {
        const TzqAppNodeObject &data = node->Data;
        frame.AppHeadingLabel->setText(data.Name);
        frame.AppSubHeadingLabel->setText(data.QueuePath);
        frame.AppInfoMemo->setPlainText(data.Description);
        frame.StackCountLabel->setText(QString::number(data.StackBlobCount));
        frame.ReserveCountLabel->setText(QString::number(data.ReserveBlobCount));
        frame.BindingsCountLabel->setText(QString::number(data.DocumentCount));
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
            QLabel *picture = frame.ScreenshotGdPNetViewer;
            picture->setPixmap(
                QPixmap::fromImage(shown.scaled(qMax(200, picture->width()), qMax(150, picture->height()),
                                                Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            picture->show();
            frame.MonitorImage->hide();
        } else {
            frame.ScreenshotGdPNetViewer->clear();
            frame.ScreenshotGdPNetViewer->hide();
            frame.MonitorImage->show();
        }
    } catch (const std::exception &e) {
        qCWarning(lcMain) << "application details not shown:" << e.what();
        clearInfo();
    }
}

void TMainForm::AppTreeViewDblClick()
{
    const TzqAppTreeNode *node = nodeOf(d->fileFrame->AppTreeView->currentItem());
    if (!node || !node->Children.empty())
        return;
    AppTreeViewClick();
    if (node->Data.Action == zqQA_Open) {
        LoadApplication(d->fileFrame->QueueName, d->fileFrame->StackId);
        return;
    }
    if (node->Data.Action != zqQA_NewStack)
        return;
    QString stackId;
    try {
        stackId = NewStackId(d->fileFrame->QueueName);
    } catch (const Exception &e) {
        (void)d->core->zqShowMessage(e.Message, QString(), mtError, TzqMsgDlgButtons{mbOK});
        return;
    }
    if (!stackId.trimmed().isEmpty())
        LoadApplication(d->fileFrame->QueueName, stackId.trimmed());
}

bool TMainForm::InputQuery(const QString &Caption, const QString &Prompt, QString &Value)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(this, Caption, Prompt, QLineEdit::Normal, Value, &ok);
    if (ok)
        Value = answer;
    return ok;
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
    d->desktopDisabled = true;
    if (!d->focusBeforeBusy)
        d->focusBeforeBusy = focusWidget(); // a disabled control loses the focus
    for (QWidget *w : {static_cast<QWidget *>(d->pager), static_cast<QWidget *>(d->pagerPages), d->indexPanel,
                       d->blobPanel, d->imagePanel, d->tablePanel})
        w->setEnabled(false);
    if (QWidget *pager = Control(QStringLiteral("FilePolyPager")))
        pager->setEnabled(false);
    // The extra view's page takes no clicks either while the desktop is busy.
    if (d->extraView)
        d->extraView->GdViewer->setEnabled(false);
}

void TMainForm::EnableDesktop()
{
    d->desktopDisabled = false;
    for (QWidget *w : {static_cast<QWidget *>(d->pager), static_cast<QWidget *>(d->pagerPages), d->indexPanel,
                       d->blobPanel, d->imagePanel, d->tablePanel})
        w->setEnabled(true);
    if (QWidget *pager = Control(QStringLiteral("FilePolyPager")))
        pager->setEnabled(true);
    if (d->extraView)
        d->extraView->GdViewer->setEnabled(true);
    giveFocusBack();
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
