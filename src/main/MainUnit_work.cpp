// The work face: the stack, reserve and bindings lists, the page viewer, opening and closing an
// application and the change of the tool-bar page.

#include "client/zqDovraHelper.h"
#include "client/zqDovraList.h"
#include "client/zqDovraMaskGrid.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "main/zqDocumentViewer.h"
#include "main/zqListPainter.h"
#include "main/zqScanProfileEditor.h"
#include "platform/rtl/Exceptions.h"
#include "system/zqRegistry.h"
#include "text/zqTypes.h"
#include "ui/FileFrameUnit.h"
#include "ui/Shader.h"
#include "ui/WorkFrameUnit.h"
#include "ui/zqKeys.h"

#include <QtCore/QCache>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

using namespace mainwin_p;

namespace mainwin_p {

// Qt keeps override cursors on a stack, so every push needs exactly one pop. Binding the pair to a
// scope covers the early returns and exceptions of the callers, such as ViewBlob leaving in the
// middle of its wait, and lets guards nest.
CursorGuard::CursorGuard()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

CursorGuard::~CursorGuard()
{
    QApplication::restoreOverrideCursor();
}

// Paints every row of a list from a copy of the core's record; a row whose record is gone is left
// to the list. Rows are never widgets: only the rows in sight are painted.
class TzqRowDelegate : public QStyledItemDelegate
{
public:
    TzqRowDelegate(TzqDovraTools *Core, const TzqRowContext *Context, QObject *Parent)
        : QStyledItemDelegate(Parent), m_core(Core), m_context(Context)
    {}

    // The row's id leads to a copy of the core's record, TzqListPainter turns that copy into an
    // image, and the image is drawn into the row's rectangle. Binding rows are drawn anew each
    // time; page rows go through m_rows first. The caches are mutable because Qt declares paint
    // const.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        auto *list = qobject_cast<QAbstractItemView *>(parent());
        const auto *items = qobject_cast<const TzqDovraList *>(index.model());
        const qint32 row = index.row();
        const TIdType id(ListItemId(items, row));
        // Works on a copy of the shared context, so the options, thumbnail size and open binding
        // can be filled in per paint without changing what the other lists use. They are read from
        // the core at each paint and therefore need no notification when they change.
        TzqRowContext ctx = *m_context;
        ctx.Options = m_core->ActiveApplication.Options;
        ctx.ThumbSize = m_core->ThumbOptions.Size;
        ctx.OpenTackId = m_core->ActiveApplication.View.TackId;
        const bool selected = option.state & QStyle::State_Selected;
        const bool focused = list && list->currentIndex().row() == row;
        QImage picture;
        if (ListItemKind(items, row) == u"T") {
            dovra::TzqTack tack;
            if (!m_core->GetTackInfoStructure(id, tack)) {
                QStyledItemDelegate::paint(painter, option, index);
                return;
            }
            QList<dovra::TzqBlob> pages;
            {
                // The lock covers the copying of the binding's pages and ends with this block. The
                // drawing below, which may decode thumbnails, then does not hold up threads that
                // want to change the blobs.
                ReadLock lock(m_core->BlobLock);
                for (const dovra::TzqBlob &b : std::as_const(m_core->Blobs))
                    if (b.Active && b.Tacked && b.TackId == tack.Id)
                        pages.append(b);
            }
            picture = TzqListPainter::DrawTackItem(
                tack, pages, option.rect.size(), tack.State == TzqTackState::zqTS_Opened,
                tack.Id == ctx.OpenTackId, !tack.Messages.isEmpty(), ctx,
                [this](const dovra::TzqBlob &Blob, const TzqListPainter::SizeOf &Drawn) {
                    return thumb(Blob, thumbKeyOf(Blob), Drawn);
                });
        } else {
            dovra::TzqBlob blob;
            if (!m_core->GetBlobInfoStructure(id, blob)) {
                QStyledItemDelegate::paint(painter, option, index);
                return;
            }
            // The number handed to the painter starts at 0. In the stack and the reserve it is the
            // row itself; in the bindings list it is the distance from the header above. With a
            // header in row 3, the page in row 5 walks back over row 4, stops at 3 and gets 5 - 3
            // - 1 = 1.
            qint32 number = row;
            if (items == m_core->ComponentPool.BindingsListView) {
                // Pages count from 1 within their binding.
                qint32 header = row - 1;
                while (header >= 0 && ListItemKind(items, header) != u"T")
                    --header;
                number = row - header - 1;
            }
            // Scrolling paints mostly rows painted a moment ago: their pictures are kept.
            const QByteArray thumbKey = thumbKeyOf(blob);
            // Everything passed here decides whether a kept picture may be used again. If the
            // drawing comes to depend on a further value, that value must enter the key too, or
            // the list goes on showing an outdated row.
            const QString key = TzqListPainter::BlobItemKey(blob, option.rect.size(), number, selected,
                                                            focused, ctx, thumbKey);
            // The image is copied out at once, because the pointer belongs to the cache and a
            // later insert may delete what it points to. The copy is cheap: QImage shares its
            // pixels.
            if (const QImage *kept = m_rows.object(key)) {
                picture = *kept;
            } else {
                picture = TzqListPainter::DrawBlobItem(
                    blob, option.rect.size(), number, selected, focused, ctx,
                    [this, &thumbKey](const dovra::TzqBlob &Blob, const TzqListPainter::SizeOf &Drawn) {
                        return thumb(Blob, thumbKey, Drawn);
                    });
                // The cache takes ownership of the new image and may drop it whenever it is full,
                // so the drawing below uses the local picture and does not look it up again.
                m_rows.insert(key, new QImage(picture));
            }
            // A visible page without thumbnail is the compiler threads' next one.
            if (TIdType(m_core->PriorityBlobId).isEmpty() && blob.Active && blob.ThreadId == 0 &&
                !blob.CompilerStatus.Thumbnail)
                m_core->PriorityBlobId = blob.Id;
        }
        painter->drawImage(option.rect, picture);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        (void)index;
        return {option.rect.width(), RowHeight(*m_core)};
    }

    // Also used by BlobRepaintCallBack to estimate the rows in sight, so both places must agree on
    // the 4 pixels added here. A configured height of 120 gives rows of 124; a height of 0 or less
    // falls back to the height derived from the thumbnail size.
    static qint32 RowHeight(const TzqDovraTools &Core)
    {
        const qint32 thumb = Core.ThumbOptions.Height > 0
                                 ? Core.ThumbOptions.Height
                                 : TzqDovraTools::GetThumbHeight(Core.ThumbOptions.Size);
        return thumb + 4;
    }

private:
    // A rebuilt thumbnail has other bytes, hence another key.
    static QByteArray thumbKeyOf(const dovra::TzqBlob &Blob)
    {
        return Blob.Id.toByteArray() +
               QByteArray::number(qHashBits(Blob.ThumbData.constData(), size_t(Blob.ThumbData.size())));
    }

    // The thumbnail at its drawn size, kept scaled: a row painted again draws it without scaling.
    QImage thumb(const dovra::TzqBlob &Blob, const QByteArray &Key, const TzqListPainter::SizeOf &Drawn) const
    {
        // Appends the drawn size to the thumbnail's key, for example " 100x140". One thumbnail
        // drawn at two sizes thus has two entries, and a changed row size never returns a picture
        // scaled for the old one.
        const auto keyAt = [&Key](const QSize &size) {
            return Key + ' ' + QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
        };
        // Drawn needs the thumbnail's own size to tell the target size, and that would normally
        // require decoding. Keeping the natural size under the plain key breaks the circle: with
        // 200x280 remembered, the scaled key can be built and looked up without touching the JPEG.
        if (const QSize *natural = m_sizes.object(Key))
            if (const QImage *cached = m_thumbs.object(keyAt(Drawn(*natural))))
                return *cached;
        // Reached when either the natural size or the scaled picture is missing. Both are stored
        // again, so the next paint of this row at the same size finds them together.
        const QImage decoded = TzqListPainter::DecodeThumb(Blob);
        m_sizes.insert(Key, new QSize(decoded.size()));
        const QImage scaled = TzqListPainter::ScaleThumb(decoded, Drawn);
        m_thumbs.insert(keyAt(Drawn(decoded.size())), new QImage(scaled));
        return scaled;
    }

    TzqDovraTools *m_core;
    // Not owned. It points at the form's row context, so a change made there is seen at the next
    // paint.
    const TzqRowContext *m_context;
    // Thumbnails scaled to their rows (with their own sizes) and the pictures of the rows painted
    // last: scrolling decodes and scales each JPEG once and paints a row again only when something
    // it shows has changed.
    mutable QCache<QByteArray, QImage> m_thumbs{400};
    // The limits count entries, since each insert uses the default cost of 1. Sizes are tiny and
    // may outnumber the scaled pictures ten to one; a lost size would force a decode even where
    // the scaled picture is still kept.
    mutable QCache<QByteArray, QSize> m_sizes{4000};
    mutable QCache<QString, QImage> m_rows{48};
};

// The lists' scroll bar, flat: its groove and handle are opaque fills, which the raster engine
// writes straight into the lines. The style's shaded ones go through its span path, which splits a
// tall area over the GUI thread pool and waits for it: long waits of the GUI thread under load.
class TzqFlatScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    // Replaces the base class painting completely and redraws the whole bar whatever part the
    // event names. Mouse handling stays with QScrollBar.
    void paintEvent(QPaintEvent *event) override
    {
        (void)event;
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        QPainter p(this);
        const QPalette &colors = palette();
        p.fillRect(rect(), opaque(colors.color(QPalette::Window)));
        // The geometry still comes from the style, as it does for the base class's mouse handling.
        // The drawn handle and arrows therefore lie where clicks are taken for them.
        const auto part = [&](QStyle::SubControl control) {
            return style()->subControlRect(QStyle::CC_ScrollBar, &opt, control, this);
        };
        const bool held = isSliderDown();
        // The handle is drawn 2 pixels smaller on each side so that the groove stays visible
        // around it: a slider area of 16x60 gives a handle of 12x56. It turns darker while it is
        // held.
        p.fillRect(part(QStyle::SC_ScrollBarSlider).adjusted(2, 2, -2, -2),
                   opaque(colors.color(held ? QPalette::Dark : QPalette::Mid)));
        const bool vertical = orientation() == Qt::Vertical;
        const std::pair<QStyle::SubControl, QStyle::PrimitiveElement> arrows[] = {
            {QStyle::SC_ScrollBarSubLine,
             vertical ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowLeft},
            {QStyle::SC_ScrollBarAddLine,
             vertical ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight}};
        for (const auto &[control, arrow] : arrows) {
            QStyleOption button;
            button.initFrom(this);
            button.rect = part(control);
            // A style may have no arrow buttons and then reports an empty rectangle for them;
            // nothing is drawn in that case.
            if (!button.rect.isEmpty())
                style()->drawPrimitive(arrow, &button, &p, this);
        }
    }

private:
    static QColor opaque(QColor color)
    {
        // Palette colours can carry transparency, and a translucent fill would have to be blended
        // instead of written straight into the lines.
        color.setAlpha(255);
        return color;
    }
};

} // namespace mainwin_p

namespace {

// The list's focused row; -1 without.
qint32 focusedRow(TzqWorkList *list)
{
    return list ? list->CurrentRow() : -1;
}

// A missing list counts as an empty selection, which makes ListSelectItem clear its status field.
qint32 selectedRowCount(TzqWorkList *list)
{
    return list ? list->SelectedRowCount() : 0;
}

} // namespace

// Creates the view for one of the core's item lists, puts it into the frame's slot and registers
// it under the items' object name, the name ListView later looks it up by. The frame applies its
// settings first; the calls after that override them, so the order matters.
TzqWorkList *TMainForm::makeList(TzqDovraList *Items, TzqListView *&Slot)
{
    const QString Name = Items->objectName();
    auto *list = new TzqWorkList(Items);
    // The frame's list settings, panel and kept handlers; the window's own painting and keys.
    d->workFrame->SetListView(Slot, list);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view takes ownership of the new bar and deletes the one it had.
    list->setVerticalScrollBar(new TzqFlatScrollBar(Qt::Vertical, list));
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setItemDelegate(new TzqRowDelegate(d->core, &d->rowContext, list));
    list->installEventFilter(this);
    // A drop of the list's own rows reorders the stack or the reserve, or moves binding pages.
    list->OnDragDrop = [this, list](QObject *Source, const QPoint &Pos) {
        // This runs inside Qt's event handling, where an exception must not escape, so a failed
        // drop ends in a message box.
        try {
            ListViewDragDrop(list, qobject_cast<TzqWorkList *>(Source), list->RowAt(Pos));
        } catch (const Exception &e) {
            (void)d->core->zqShowMessage(e.Message, QString(), mtError, TzqMsgDlgButtons{mbOK});
        }
    };
    d->controls.insert(Name, list);
    return list;
}

// Accepts drops that start and end in the same list; a drag from another list, or from something
// that is no work list, is ignored. The bindings list has its own routine because its rows mix
// binding headers with pages.
void TMainForm::ListViewDragDrop(TzqWorkList *List, TzqWorkList *Source, qint32 TargetRow)
{
    if (!List || Source != List)
        return;
    if (List == d->bindingsList) {
        BindingsListViewDragDrop(Source, TargetRow);
        return;
    }
    // The frame reorders the rows; the pages take their new order.
    TWorkFrame::ReorderByDrop(List, Source, TargetRow);
    // Comes after the reordering because the new sort order is read from the list's rows as they
    // now stand.
    d->core->UpdateBlobSortIdsFromListView(List->Items(), TIdType(), false);
}

void TMainForm::buildLists()
{
    // The delegates made below draw from this context, so its default pictures are prepared before
    // the first list exists.
    TzqListPainter::MakeDefaultPictures(d->rowContext);
    d->stackList = makeList(&d->core->StackList, d->workFrame->StackListView);
    d->reserveList = makeList(&d->core->ReserveList, d->workFrame->ReserveListView);
    d->bindingsList = makeList(&d->core->BindingsList, d->workFrame->BindingsListView);
    buildDocContextMenu();
    // Builds one handler per list. The list is captured by value, while the focused row is looked
    // up when the signal arrives, so the handler shows the row that has the focus at that moment.
    const auto showFocused = [this](TzqWorkList *list) {
        return [this, list] {
            try {
                ViewBlobItem(list, focusedRow(list), false);
            } catch (const Exception &e) {
                qCWarning(lcMain) << "page not shown:" << e.Message;
            }
        };
    };
    // A click on a row, or the core asking for a row to be shown as by a click.
    for (TzqWorkList *list : {d->stackList, d->reserveList}) {
        connect(list, &QAbstractItemView::clicked, this, showFocused(list));
        connect(list, &TzqWorkList::RowShowRequested, this, showFocused(list));
    }
    connect(d->bindingsList, &QAbstractItemView::clicked, this, [this] { BindingsListViewClick(); });
    connect(d->bindingsList, &TzqWorkList::RowShowRequested, this, [this] { BindingsListViewClick(); });
    connect(d->bindingsList, &QAbstractItemView::doubleClicked, this, [this] { BindingsListViewDblClick(); });
    // The number of selected rows is reported for these two lists. The bindings page clears that
    // status field when it is opened and is left out here.
    for (TzqWorkList *list : {d->stackList, d->reserveList})
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this, list] { ListSelectItem(list); });

    buildViewer();
}

TzqWorkList *TMainForm::ListView(const QString &Name) const
{
    // The cast gives null when the name belongs to a control of another kind, so callers have to
    // check the result.
    return qobject_cast<TzqWorkList *>(Control(Name));
}

TzqDocumentViewer *TMainForm::Viewer() const
{
    return d->viewer;
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // The lists page with their own keys.
    if (event->type() == QEvent::KeyPress &&
        (watched == d->stackList || watched == d->reserveList || watched == d->bindingsList) &&
        d->core->ActiveApplication.Active) {
        // The casts here and below need no check: watched has been compared with the three lists
        // and the event type tells the event's class.
        const auto *key = static_cast<QKeyEvent *>(event);
        try {
            // A handled key is consumed, so the list's own navigation does not act on it a second
            // time. An unhandled key, or one whose handling failed, falls through to the normal
            // processing.
            if (ListViewKeyDown(static_cast<TzqWorkList *>(watched), VirtualKeyOf(key), key->modifiers()))
                return true;
        } catch (const Exception &e) {
            qCWarning(lcMain) << "list key:" << e.Message;
        }
    }
    // Key up in a list shows its focused row, as a click does.
    if (event->type() == QEvent::KeyRelease &&
        (watched == d->stackList || watched == d->reserveList || watched == d->bindingsList)) {
        auto *list = static_cast<TzqWorkList *>(watched);
        const auto *key = static_cast<QKeyEvent *>(event);
        // A held key sends repeated releases on some platforms. Skipping them means a run through
        // the list with the arrow key loads the page where it stops and not each page on the way.
        if (!key->isAutoRepeat() && d->core->ActiveApplication.Active) {
            try {
                if (list == d->bindingsList)
                    BindingsListViewClick();
                else
                    ViewBlobItem(list, focusedRow(list), false);
            } catch (const Exception &e) {
                qCWarning(lcMain) << "page not shown:" << e.Message;
            }
        }
    }
    // Key up in the application tree shows the details of the node the keys went to, as a click does.
    if (event->type() == QEvent::KeyRelease && d->fileFrame && watched == d->fileFrame->AppTreeView &&
        !static_cast<const QKeyEvent *>(event)->isAutoRepeat())
        AppTreeViewClick();
    return QMainWindow::eventFilter(watched, event);
}

// ---- Opening and closing ----

void TMainForm::LoadApplication(const QString &AppName, const QString &StackId)
{
    TzqDovraTools &core = *d->core;
    TzqApplication &app = core.ActiveApplication;
    QString name = AppName;
    core.DevLog->Add(Variant(QStringLiteral("loading main application ") + name), zqLog_Trace);
    const QString technical = TzqDovraTools::GetTechnicalAppName(name);
    const qint32 queue = core.YonxClient->GetIntQueueId(technical);
    // A name without a slash is replaced by the full one taken from the queue it was resolved to.
    // An unknown name gives a negative queue and is kept as it is.
    if (!name.contains(u'/') && queue >= 0)
        name = TzqYonxClientTools::GetApplicationNameFromPermObject(core.YonxClient->Queues.at(queue).Name);
    // False when the application that is already set is opened again, for instance with another
    // stack. The desktop, its splitters and the stored settings are then left alone and the lists
    // and data are loaded anew. An unknown queue counts as a change.
    const bool change = queue < 0 || core.YonxClient->Queues.at(queue).Id != app.YonxApplication.Id;
    bool failed = false;
    // False means that the operator cancelled the question about unsaved edits. Nothing has been
    // touched up to here, so the open application simply stays.
    if (!CloseApplication(change))
        return;
    try {
        DisableDesktop();
        // While this is set, BlobRepaintCallBack ignores requests from the threads, and the page
        // change at the end is let through although the application may not be active yet.
        app.Loading = true;
        try {
            core.SetWaitFormText(core.GetFormattedTag(QStringLiteral("STATUS_PREPARINGDESKTOP")), 10,
                                 core.GetFormattedTag(QStringLiteral("STATUS_LOADINGAPPLICATION")));
            app.DisplayName = TzqDovraTools::GetVisibleAppName(name);
            QString caption = core.OEMInfos.ProductName;
            if (queue >= 0)
                caption += QStringLiteral(" - ") + core.YonxClient->Queues.at(queue).DisplayName;
            if (!StackId.trimmed().isEmpty())
                caption += QStringLiteral(" (") + StackId.trimmed() + u')';
            setWindowTitle(caption);
            core.LoadApplication(name, StackId, change);
            // Raised again so that the flag is up for the rest of the opening, whatever the core's
            // own loading has done to it.
            app.Loading = true;
            // The core opens every application out of training: the button says so too, or its next
            // click would finish the training of the application before.
            if (QAction *train = Action(TzqCommand::TrainingButton))
                train->setChecked(false);
            if (change)
                setIndexGradient(app.YonxApplication.BGColorBegin, app.YonxApplication.BGColorEnd);
            core.SetWaitFormText(core.GetFormattedTag(QStringLiteral("STATUS_APPLICATIONDATA")), 30);
            // With validation of single documents the load is split: the first call brings in the
            // bindings, then the first active one is looked up and its id is passed to the second
            // call. Without an active binding that id stays empty. Other applications load
            // everything in one call.
            if (app.YonxApplication.SingleDocValidation) {
                core.LoadApplicationData(TzqBlobScopes{zqBS_Tacks}, false, true, QByteArray());
                TIdType first;
                {
                    // Held for the search alone and released before the next load, so no lock is
                    // kept across that longer call.
                    ReadLock lock(core.TackLock);
                    for (const TzqTack &t : std::as_const(core.Tacks))
                        if (t.Active) {
                            first = t.Id;
                            break;
                        }
                }
                core.LoadApplicationData(TzqBlobScopes{zqBS_Tacks}, true, false, first.toByteArray());
            } else {
                core.LoadApplicationData(TzqBlobScopes{zqBS_All}, true, true, QByteArray());
            }
            // Runs before the lists are filled from the core, so that pages the import adds are
            // among the rows.
            core.ExecuteAutoImport();
            core.LoadBlobListView(d->stackList->Items(), zqQS_Idle, true, false, -1, QByteArray());
            core.LoadBlobListView(d->reserveList->Items(), zqQS_OnHold, true, false, -1, QByteArray());
            core.LoadTackListView(d->bindingsList->Items());
            core.StartCompilerThreads();
            if (change) {
                core.DevLog->Add(Variant(QStringLiteral("starting desktop")), zqLog_Trace);
                core.SetWaitFormText(core.GetFormattedTag(QStringLiteral("STATUS_STARTINGDESKTOP")), 70);
                // Settings are kept per application id. The value names read below must match
                // those written in CloseApplication, or a setting silently falls back to its
                // default.
                const QString key = kApplicationsKey + app.YonxApplication.Id.toString();
                const QPixmap &picture = app.Picture;
                d->appImage->setPixmap(picture);
                d->appImagePanel->setVisible(!app.YonxApplication.ImageData.isEmpty() && !picture.isNull());
                // The picture sets the height of its panel up to a limit: 120 pixels high gives
                // 120, 350 gives 200.
                if (!picture.isNull())
                    d->appImagePanel->setFixedHeight(qMin(picture.height(), 200));
                const bool mask = app.VisibleHeaderFields > 0 && !app.HeaderFieldScheme.isEmpty();
                d->indexPanel->setVisible(mask);
                if (mask) {
                    const qint32 width =
                        TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, key,
                                              QStringLiteral("IndexPanelWidth"),
                                              Variant(qint32(qMax(d->indexPanel->width(), 320))))
                            .toInteger();
                    QList<int> sizes = d->workSplitter->sizes();
                    // The first splitter pane is the index panel. Its width comes from the
                    // registry, or from the present width but at least 320 when nothing is stored;
                    // 5 pixels is the lower limit, so the panel can still be grabbed.
                    sizes[0] = qMax(width, 5);
                    d->workSplitter->setSizes(sizes);
                }
                app.View.ZoomLock = TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, key,
                                                          QStringLiteral("ZoomLock"), Variant(false))
                                        .toBoolean();
                app.View.ZoomArea = TzqTypes::StrToAdvRect(
                    TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, key, QStringLiteral("ZoomArea"),
                                          Variant(QStringLiteral("0,0,0,0")))
                        .toString());
                if (QAction *lock = Action(TzqCommand::ZoomLockButton))
                    lock->setChecked(app.View.ZoomLock);
                d->viewer->SetKeepDocumentPosition(app.View.ZoomLock);
                SetGridColumnWidths(*d->tableGrid, TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, key,
                                                                         QStringLiteral("TableColumnSize"),
                                                                         Variant(QString()))
                                                       .toString());
                // Set after the stored widths are applied, so the first column keeps its fixed 10
                // pixels whatever was saved for it.
                d->tableGrid->setColumnWidth(0, 10);
                QCoreApplication::processEvents();
                if (const qint32 profile = core.DetermineDefaultScannerProfile();
                    profile >= 0 && d->scanProfiles)
                    d->scanProfiles->LoadScanProfile(profile);
                showTablePanel(!app.TableFieldScheme.isEmpty());
                d->indexPanel->setEnabled(true);
                d->placeholderPanel->hide();
                d->viewer->show();
                // The thumbnail pane gets its remembered width and the viewer the rest. With 1200
                // in total, 320 for the index and 240 remembered, the panes become 320, 640 and
                // 240. With a total of 250 the upper bound would fall to 50; the inner maximum
                // lifts it to 100, since qBound needs a minimum no larger than its maximum.
                if (!d->blobPanel->isVisible()) {
                    d->blobPanel->show();
                    QList<int> sizes = d->workSplitter->sizes();
                    const int total = sizes.value(0) + sizes.value(1) + sizes.value(2);
                    sizes[2] = qBound(100, d->blobPanelWidth, qMax(100, total - 200));
                    sizes[1] = qMax(0, total - sizes[0] - sizes[2]);
                    d->workSplitter->setSizes(sizes);
                }
                const bool dovra = app.AppType == zqAT_Dovra;
                d->pager->setTabVisible(tpStack, dovra);
                d->pager->setTabVisible(tpReserve, dovra);
                for (qint32 page : {tpBindings, tpDocument, tpView})
                    d->pager->setTabVisible(page, true);
                QCoreApplication::processEvents();
            }
            const qint32 start = app.AppType == zqAT_Dovra ? tpStack : tpBindings;
            // A tab bar sends no change signal when the wanted page is already current, so the
            // handler is called directly in that case. Otherwise the change of page is left to
            // ActivatePage.
            if (d->pager->currentIndex() == start)
                MainToolBarPagerTabChanged(start);
            else
                ActivatePage(PageName(start));
        } catch (const Exception &e) {
            failed = true;
            throw Exception(e.Message);
        }
    } catch (const Exception &e) {
        failed = true;
        // Closes what was half opened and enables the desktop again before the message appears;
        // the wait window goes first as well, so the message box is not competing with it.
        finishLoading(true);
        core.CloseWaitForm();
        (void)core.zqShowMessage(QStringLiteral("Error loading ") + core.OEMInfos.ShortProductName +
                                     QStringLiteral(" application!"),
                                 e.Message, mtError, TzqMsgDlgButtons{mbOK});
        return;
    }
    // From here on the application counts as open. Errors in the steps that follow are logged and
    // do not close it again.
    finishLoading(failed);
    try {
        core.PrepareIndexMask(true);
        // The operator starts typing where the mask needs him; not while the window starts up.
        if (!d->startUp) {
            if (app.Options.FocusFirstWarnField)
                core.IndexMask.JumpToWarningField();
            else
                core.IndexMask.JumpToNextHeaderIndexField(-1);
        }
        if (app.AppType == zqAT_Kestrov)
            ShowToldBinding(core, [this] { ShowFirstTack(); });
    } catch (const Exception &e) {
        qCWarning(lcMain) << "after opening:" << e.Message;
    }
    QCoreApplication::processEvents();
    core.CloseWaitForm();
    // Typing goes where the marks are, also when the wait window had the keyboard meanwhile.
    if (!d->startUp)
        (void)focusMarkedField();
    // Repaints the rows in sight, which were possibly drawn before the loading had ended.
    d->stackList->viewport()->update();
    d->bindingsList->viewport()->update();
    // Counts the header rows alone: three bindings with seven pages between them make ten rows but
    // are logged as three.
    qint32 bindings = 0;
    for (qint32 row = 0; row < d->bindingsList->RowCount(); ++row)
        bindings += ListItemKind(d->bindingsList, row) == u"T" ? 1 : 0;
    qCInfo(lcMain).noquote() << "application opened:" << app.DisplayName
                             << QStringLiteral("(stack %1, reserve %2, bindings %3)")
                                    .arg(d->stackList->RowCount())
                                    .arg(d->reserveList->RowCount())
                                    .arg(bindings);
}

// Ends the opening in both outcomes. The buttons, tabs and desktop are restored first; then a
// failure closes the application, while a success shows the work face and marks the application
// active.
void TMainForm::finishLoading(bool Failed)
{
    TzqDovraTools &core = *d->core;
    core.DevLog->Add(Variant(QStringLiteral("finishing loading application")), zqLog_Trace);
    SetButtonStates();
    SetTabStates();
    EnableDesktop();
    if (Failed) {
        // Lowered before closing, so a page change caused by the closing is not mistaken for part
        // of an opening. It is lowered once more afterwards, whatever the closing left behind.
        core.ActiveApplication.Loading = false;
        try {
            CloseApplication(true);
        } catch (const Exception &e) {
            qCWarning(lcMain) << "closing after a failed opening:" << e.Message;
        }
        core.ActiveApplication.Loading = false;
        return;
    }
    // The destructor switches the flags at the end of the method, even if one of the two calls
    // below throws. Those calls therefore still run with Loading set.
    struct EndLoading
    {
        TzqApplication &app;
        ~EndLoading()
        {
            app.Loading = false;
            app.Active = true;
        }
    } end{core.ActiveApplication};
    UpdateCommonOptions();
    ShowWorkFrame();
}

bool TMainForm::AskSaveOpenBinding()
{
    return askSaveOpenBinding() != mrCancel;
}

// Returns the operator's answer, or mrNone when there is nothing to ask: no active application,
// another list in front, no edits, no open binding, or a binding that is gone from the core.
// Callers treat mrCancel as the order to stay where they are.
qint32 TMainForm::askSaveOpenBinding()
{
    TzqDovraTools &core = *d->core;
    TzqApplication &app = core.ActiveApplication;
    if (!app.Active || app.View.ActiveWorkStack != TzqWorkStack::zqWS_Tacks || !app.View.IndexChanged ||
        app.View.TackId.toString().trimmed().isEmpty())
        return mrNone;
    {
        // Held for the lookup alone. The question that follows may stay open for as long as the
        // operator likes, and the lock must not wait with it.
        ReadLock lock(core.TackLock);
        if (core.GetTackIntId(app.View.TackId) < 0)
            return mrNone;
    }
    try {
        return core.AskUpdateTack(app.View.TackId);
    } catch (const Exception &e) {
        // Not saved: the edits stay in the mask rather than being dropped with it.
        (void)core.zqShowMessage(e.Message, QString(), mtError, TzqMsgDlgButtons{mbOK});
        return mrCancel;
    }
}

bool TMainForm::askSaveBeforeClosing()
{
    // Three outcomes: Cancel stops the closing, No goes on to put the stored values back, and any
    // other answer, including nothing to ask, lets the closing proceed at once.
    const qint32 answer = askSaveOpenBinding();
    if (answer == mrCancel)
        return false;
    if (answer != mrNo)
        return true;
    // The edits answered with No are gone: the mask shows the binding as stored again, and so does
    // a state picture taken while they showed (on the way to the file face).
    TzqDovraTools &core = *d->core;
    try {
        core.LoadTack(core.ActiveApplication.View.TackId);
    } catch (const Exception &e) {
        qCWarning(lcMain) << "the stored binding was not shown again:" << e.Message;
    }
    // Cleared after the reload, so that nothing the filling of the mask does to this flag
    // survives. It is also cleared when the reload failed, because the operator has already given
    // up the edits.
    core.ActiveApplication.View.IndexChanged = false;
    if (d->statePictureEdited)
        renewStatePicture();
    return true;
}

void TMainForm::renewStatePicture()
{
    if (!FileFrameVisible()) {
        CreateAppStateScreenshot();
        return;
    }
    // The picture is of the work face: it is put in front for the grab alone, before anything is
    // painted, and the file face goes back.
    d->pagerPages->show();
    d->faces->setCurrentWidget(d->workFrame);
    // Applies the layout at once. Normally this waits for the event loop, and the grab would then
    // catch the work face with outdated sizes.
    if (layout())
        layout()->activate();
    CreateAppStateScreenshot();
    // Undoes the switch in reverse order, before control returns to the event loop.
    d->faces->setCurrentWidget(d->fileFrame);
    d->pagerPages->hide();
}

// False means one thing: the operator cancelled. An error during closing is reported and still
// gives true, and so does a call without an active application.
bool TMainForm::CloseApplication(bool ApplicationChange)
{
    TzqDovraTools &core = *d->core;
    TzqApplication &app = core.ActiveApplication;
    if (!app.Active)
        return true;
    if (!askSaveBeforeClosing())
        return false;
    CursorGuard cursor;
    DisableDesktop();
    try {
        // A real change stores the desktop's settings and then takes the desktop apart. Reopening
        // the same application merely empties the lists and the viewer, and its panels stay as
        // they are.
        if (ApplicationChange) {
            core.SetWaitFormText(core.GetFormattedTag(QStringLiteral("STATUS_SAVINGDESKTOP")), 10,
                                 core.GetFormattedTag(QStringLiteral("STATUS_CLOSEAPPLICATION")));
            const QString key = kApplicationsKey + app.YonxApplication.Id.toString();
            const auto set = [&key](const char *name, const Variant &value) {
                if (!TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, key, QString::fromLatin1(name),
                                           value))
                    qCWarning(lcMain) << "application setting not stored:" << name;
            };
            set("IndexPanelWidth", Variant(qint32(qMax(d->indexPanel->width(), 5))));
            set("TableColumnSize", Variant(GetGridColumnWidths(*d->tableGrid)));
            // The width has to be noted before CloseDesktop hides the panel. A panel that is
            // already hidden keeps the width remembered earlier.
            if (d->blobPanel->isVisible())
                d->blobPanelWidth = d->blobPanel->width();
            set("ZoomLock", Variant(app.View.ZoomLock));
            set("ZoomArea", Variant(QString::fromLatin1(TzqTypes::AdvRectToStr(app.View.ZoomArea))));
            core.SetWaitFormText(core.GetFormattedTag(QStringLiteral("STATUS_CLEARINGDESKTOP")), 20);
            // Must follow the saving above, because it hides the panels whose widths are stored.
            CloseDesktop();
            core.SetStatusbarText(1, QString(), -1, -1);
            core.SetWaitFormText(core.GetFormattedTag(QStringLiteral("STATUS_FREEINGAPPLICATION")), 70);
        } else {
            ClearDesktop();
        }
        // The window has let go of its rows and its page by now, so the core can free the data
        // behind them. The application id was also needed until here, for the registry key.
        core.CloseApplication(ApplicationChange);
    } catch (const Exception &e) {
        (void)core.zqShowMessage(QStringLiteral("Error closing ") + core.OEMInfos.ShortProductName +
                                     QStringLiteral(" application."),
                                 e.Message, mtError, TzqMsgDlgButtons{mbOK});
    }
    // Reached after an error too: the desktop was disabled at the start and would otherwise stay
    // locked behind the wait window.
    setWindowTitle(core.OEMInfos.ProductName);
    SetButtonStates();
    SetTabStates();
    EnableDesktop();
    core.CloseWaitForm();
    return true;
}

// Empties the work face but leaves the panels standing. The lists may not exist yet, hence the
// check, and CloseBlob makes its own check for the viewer.
void TMainForm::ClearDesktop()
{
    CloseBlob();
    for (TzqWorkList *list : {d->stackList, d->reserveList, d->bindingsList})
        if (list)
            ClearListItems(list->Items());
    for (qint32 column : {2, 3, 4, 5})
        d->core->SetStatusbarText(column, QString(), -1, -1);
}

void TMainForm::showTablePanel(bool Show)
{
    // The height is noted while the panel is visible, so hiding and showing it again restores what
    // the operator had set.
    if (d->tablePanel->isVisible())
        d->tablePanelHeight = d->tablePanel->height();
    d->tablePanel->setVisible(Show);
    if (!Show)
        return;
    QList<int> sizes = d->tableSplitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // With a total of 800 and 150 remembered, the panes become 650 and 150. With a total of 140
    // the upper bound would be 40, so it is raised to 50 and the panes become 90 and 50.
    sizes[1] = qBound(50, d->tablePanelHeight, qMax(50, total - 100));
    sizes[0] = qMax(0, total - sizes[1]);
    d->tableSplitter->setSizes(sizes);
}

void TMainForm::setIndexGradient(TColor From, TColor To)
{
    d->indexBox->SetFromColor(From);
    d->indexBox->SetToColor(To);
}

void TMainForm::CloseDesktop()
{
    ClearDesktop();
    d->indexPanel->hide();
    setIndexGradient(kGradientFrom, kGradientTo);
    d->appImage->clear();
    d->appImagePanel->hide();
    showTablePanel(false);
    d->blobPanel->hide();
    if (d->viewer)
        d->viewer->hide();
    d->placeholderPanel->show();
    // Hiding the current tab makes a tab bar choose another by itself, so the page to show is set
    // explicitly once all of these are hidden.
    for (qint32 page : {tpStack, tpReserve, tpBindings, tpDocument, tpAddins, tpView})
        d->pager->setTabVisible(page, false);
    ActivatePage(QStringLiteral("Application"));
}

void TMainForm::MainToolBarPagerTabChanged(qint32 NewPage)
{
    TzqDovraTools &core = *d->core;
    TzqApplication &app = core.ActiveApplication;
    // Asked when going to the stack or the reserve, because those pages take over the index mask.
    // The document and view pages leave the edits in place and need no question.
    if ((NewPage == tpStack || NewPage == tpReserve) && !AskSaveOpenBinding()) {
        // Cancelled: back to the Bindings page without running its change again, so the open
        // binding and its edits stay as they were.
        const QSignalBlocker block(d->pager);
        d->pager->setCurrentIndex(tpBindings);
        d->pagerPages->setCurrentIndex(tpBindings);
        return;
    }
    // The page history is kept even without an open application; the part after the next check
    // needs one that is active or being opened.
    d->previousPage = d->activePage;
    d->activePage = NewPage;
    d->tabHistory.PreviousTab = d->tabHistory.ActiveTab;
    d->tabHistory.ActiveTab = d->pagerPages->widget(NewPage);
    if (!app.Active && !app.Loading)
        return;
    // Taken before the branches below overwrite it. Comparing it with the new value tells a real
    // change of list from a return out of a page that has no list of its own.
    const TzqWorkStack previous = app.View.ActiveWorkStack;
    // One list at a time shows: the one of the page.
    const auto showList = [this](TzqWorkList *list) {
        for (TzqWorkList *each : {d->reserveList, d->stackList, d->bindingsList})
            each->parentWidget()->setVisible(each == list);
    };
    try {
        if (NewPage == tpStack || NewPage == tpReserve) {
            const bool stack = NewPage == tpStack;
            TzqWorkList *list = stack ? d->stackList : d->reserveList;
            app.View.ActiveWorkStack = stack ? TzqWorkStack::zqWS_Stack : TzqWorkStack::zqWS_Reserve;
            showList(list);
            ListSelectItem(list);
            if (previous != app.View.ActiveWorkStack) {
                core.ExecuteFieldScripts(QStringLiteral("EventOnStackChanged"));
                // Closing also clears the id of the shown page. Without that, ViewBlob could take
                // the wanted page for the one already displayed and skip it.
                CloseBlob();
                const qint32 focused = focusedRow(list);
                // Prefers the focused row, then the first one. An empty list passes -1, which
                // makes ViewBlobItem close the viewer.
                ViewBlobItem(list, focused >= 0 ? focused : (list->RowCount() > 0 ? 0 : -1), false);
                if (previous == TzqWorkStack::zqWS_Tacks) {
                    if (!app.Loading)
                        core.PrepareIndexMask(false);
                    // What the mask holds from here on is this page's, none of the binding's.
                    app.View.IndexChanged = false;
                    (void)core.IndexMask.CheckIndexMask(true, true, true, -1); // the fields' indicators
                    // The operator goes on where the emptied mask needs him, unless it is locked.
                    if (QWidget *box = Control(QStringLiteral("IndexScrollBox")); box && box->isEnabled())
                        core.IndexMask.JumpToWarningField();
                }
            }
        } else if (NewPage == tpBindings) {
            app.View.ActiveWorkStack = TzqWorkStack::zqWS_Tacks;
            showList(d->bindingsList);
            core.SetStatusbarText(4, QString(), -1, -1);
            if (previous == TzqWorkStack::zqWS_Stack || previous == TzqWorkStack::zqWS_Reserve) {
                // The mask holds the other page's values: they are no edits of any binding, and
                // moving to a binding below asks nothing about them.
                app.View.IndexChanged = false;
                core.ExecuteFieldScripts(QStringLiteral("EventOnStackChanged"));
                CloseBlob();
                // A focused page is shown again and its binding reloaded. A focused header, or no
                // focus at all, leads to the first binding instead, except during loading.
                const qint32 focused = focusedRow(d->bindingsList);
                if (focused >= 0 && ListItemKind(d->bindingsList, focused) == u"B") {
                    ViewBlobItem(d->bindingsList, focused, false);
                    if (!app.View.TackId.toString().trimmed().isEmpty())
                        core.LoadTack(app.View.TackId);
                } else if (!app.Loading) {
                    // Read before ShowFirstTack so that the two can be compared afterwards. If the
                    // same binding was open and stays open, it needs the explicit reload below.
                    const qint32 open = core.GetSelectedTackIntId();
                    ShowFirstTack();
                    // The open binding stays the shown one when it is the first: it is shown
                    // again, as stored, in place of the other page's values.
                    if (open >= 0 && core.GetSelectedTackIntId() == open)
                        core.LoadTack(app.View.TackId);
                }
                // The mask now holds the binding as stored. Coming back from another page of the
                // same list keeps the edits and their question.
                app.View.IndexChanged = false;
                (void)focusMarkedField(); // typing goes where the marks are
            }
        }
    } catch (const Exception &e) {
        qCWarning(lcMain) << "page change:" << e.Message;
    }
    SetButtonStates();
}

// ---- Lists ----

void TMainForm::ListSelectItem(TzqWorkList *List)
{
    TzqDovraTools &core = *d->core;
    // The field is also cleared during a batch operation, where the selection may change many
    // times without meaning anything to the operator.
    const qint32 n = selectedRowCount(List);
    if (n == 0 || core.BatchOperationActive)
        core.SetStatusbarText(4, QString(), -1, -1);
    else
        core.SetStatusbarText(4, QString::number(n), 23, -1);
}

// Called when a page's picture may have changed. It finds the list in front and repaints it if the
// page lies in the visible rows; a page out of sight costs nothing, since it is painted when it is
// scrolled into view.
void TMainForm::BlobRepaintCallBack(const TIdType &BlobId)
{
    TzqDovraTools &core = *d->core;
    if (core.ActiveApplication.Loading)
        return;
    TzqWorkList *list = nullptr;
    switch (core.ActiveApplication.View.ActiveWorkStack) {
    case TzqWorkStack::zqWS_Stack:
        list = d->stackList;
        break;
    case TzqWorkStack::zqWS_Reserve:
        list = d->reserveList;
        break;
    case TzqWorkStack::zqWS_Tacks:
        list = d->bindingsList;
        break;
    case TzqWorkStack::zqWS_None:
        // The application closed after the thread asked: no list shows the page any more. The
        // request comes through the event loop, where an error would end the program.
        return;
    default:
        throw Exception(QStringLiteral("unknown listview"));
    }
    const QString id = BlobId.toString();
    // The row under the top left pixel is the first one in sight. An empty list has no row there
    // and starts at 0, where the loop ends at once.
    const QModelIndex top = list->indexAt(QPoint(1, 1));
    const qint32 first = top.isValid() ? top.row() : 0;
    // Rounded up on purpose, so that rows cut off at the top and bottom are included: with a
    // viewport of 500 and rows of 100, 500 / 96 + 1 gives 6. The lower limit of 1 prevents a
    // division by zero.
    const qint32 count = list->viewport()->height() / qMax(1, TzqRowDelegate::RowHeight(core) - 4) + 1;
    for (qint32 row = first; row < first + count && row < list->RowCount(); ++row)
        if (ListItemId(list, row) == id) {
            // Updates the whole viewport and not the single row. In the page lists the unchanged
            // rows come from the delegate's kept pictures, so this stays cheap.
            list->viewport()->update();
            break;
        }
}

bool TMainForm::documentShown() const
{
    if (extraViewActive())
        return activeViewer()->HasDocument();
    // A document still being loaded counts as shown for the main viewer; for the extra view it has
    // to be there already.
    return d->viewer && (d->viewer->HasDocument() || d->viewer->Loading());
}

void TMainForm::listCounts(qint32 &StackRows, qint32 &Fs, qint32 &ReserveRows, qint32 &Fr) const
{
    // A list that does not exist gives 0 rows and a focus of -1, the same as an empty one.
    StackRows = d->stackList ? d->stackList->RowCount() : 0;
    Fs = focusedRow(d->stackList);
    ReserveRows = d->reserveList ? d->reserveList->RowCount() : 0;
    Fr = focusedRow(d->reserveList);
}

// ---- The viewer ----

void TMainForm::ViewBlobItem(TzqWorkList *List, qint32 Row, bool Repaint)
{
    TzqDovraTools &core = *d->core;
    // A row outside the list is the agreed way to ask for an empty viewer, so callers may pass a
    // focus of -1 unchecked.
    if (!List || Row < 0 || Row >= List->RowCount()) {
        CloseBlob();
        return;
    }
    if (ListItemKind(List, Row) != u"B")
        return;
    // Adds the row to the selection without clearing it, so showing a page does not destroy a
    // multiple selection.
    List->SetCurrentRow(Row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    List->ScrollToRow(Row);
    const TIdType id(ListItemId(List, Row));
    // In the stack and the reserve a page is numbered by its row: row 4 of 12 is shown as 5/12.
    if (List != d->bindingsList) {
        ViewBlob(id, Row + 1, 0, List->RowCount(), Repaint);
        return;
    }
    const TIdType tackId = core.ActiveApplication.View.TackId;
    // In the bindings list the page is counted from the header of the open binding. With that
    // header in row 3, row 5 is page 2 of the binding's page count. Without an open binding both
    // position and count are 0.
    const qint32 header = tackId.isEmpty() ? -1 : GetTackRow(tackId);
    qint32 count = 0;
    dovra::TzqTack tack;
    if (header >= 0 && core.GetTackInfoStructure(tackId, tack))
        count = tack.BlobCount;
    const qint32 position = header >= 0 ? Row - header : 0;
    ViewBlob(id, position, position, count, Repaint);
}

qint32 TMainForm::GetTackRow(const TIdType &TackId) const
{
    // Searches for header rows alone, so a page row is never returned. The callers treat a
    // negative result as not listed.
    return FindListItem(d->bindingsList->Items(), TackId.toString(), QStringLiteral("T"));
}

void TMainForm::ViewBlob(const TIdType &BlobId, qint32 PageId, qint32 PageNum, qint32 PageCount, bool Repaint)
{
    ViewBlob(BlobId, PageId, PageNum, PageCount, Repaint, TRelRect(), true);
}

void TMainForm::ViewBlob(const TIdType &BlobId, qint32 PageId, qint32 PageNum, qint32 PageCount, bool Repaint,
                         const TRelRect &ZoneZoom, bool ExactZoom)
{
    TzqDovraTools &core = *d->core;
    TzqApplication &app = core.ActiveApplication;
    TzqView &view = app.View;
    // A wait for a page below runs the event loop: a click meanwhile must not start a second one.
    if (d->viewing) {
        // Keeps the request with copies of its arguments, because it runs after this call has
        // returned. A further request replaces it: the operator's last click wins.
        d->pendingView = [=, this] {
            ViewBlob(BlobId, PageId, PageNum, PageCount, Repaint, ZoneZoom, ExactZoom);
        };
        return;
    }
    d->viewing = true;
    struct EndViewing
    {
        Private *d;
        ~EndViewing() { d->viewing = false; }
    } endViewing{d.get()};
    CursorGuard cursor;
    try {
        if (extraViewActive() && !Action(TzqCommand::ExtraViewButton)->isVisible())
            Action(TzqCommand::ExtraViewButton)->setVisible(true);
        // With the zoom locked, the area now in view is noted before the page changes, so the next
        // page can be shown at the same place. Left 10, top 20, width 300 and height 400 become
        // the edges 10, 20, 310, 420.
        if (view.ZoomLock && view.BlobsDisplayed > 0 && activeViewer()->HasDocument()) {
            int left = 0, top = 0, width = 0, height = 0;
            activeViewer()->GetDisplayedArea(left, top, width, height);
            view.ZoomArea = TzqTypes::AdvRect(left, top, left + width, top + height);
        }
        // What the display of the page asked for below does when it arrives; a call that asks for
        // no page leaves the display of the page on its way as it is.
        Private::PageDisplay display;
        display.Zone = ZoneZoom;
        display.Exact = ExactZoom;
        // No page id but a page number means turning to another page of the file already open.
        // Page 3 is requested as 3 and remembered as index 2.
        if (PageId <= 0 && PageNum >= 1) {
            display.PageNum = PageNum - 1;
            display.PageInFile = PageNum - 1;
            // Stored before the request is made, as the page may arrive at any time after it.
            d->display = display;
            ViewerSelectPage(PageNum);
        } else {
            const QString idText = BlobId.toString().trimmed().left(32);
            if (idText.isEmpty())
                throw Exception(QStringLiteral("blob with id  not found"));
            // A page that is already shown is left alone unless a repaint is demanded, so repeated
            // clicks on one row do not load it again.
            if (idText != view.BlobId.toString() || Repaint) {
                const TIdType id(idText);
                dovra::TzqBlob blob;
                if (!core.GetBlobInfoStructure(id, blob))
                    throw Exception(QStringLiteral("blob with id ") + idText + QStringLiteral(" not found"));
                QString file = core.GetBlobCachePath(id) + idText + blob.Extension;
                // Both the record and the disk are asked: the flag may be set while the file is
                // gone, and a file may exist before the record says it is complete. Either case
                // makes the window wait.
                if (!blob.Cached || !QFileInfo::exists(file)) {
                    core.PriorityBlobId = id;
                    // A download of the page that fails from now on ends the wait: the threads
                    // would try again and again, and the window would wait without end.
                    const quint32 failedBefore = blob.FetchFailures;
                    QElapsedTimer waited;
                    waited.start();
                    while ((!blob.Cached || !QFileInfo::exists(file)) && app.Active) {
                        if (!blob.Cached && blob.FetchFailures > failedBefore)
                            throw Exception(QStringLiteral("cache file ") + file +
                                            QStringLiteral(" not found: the page could not be fetched "
                                                           "from the server (") +
                                            blob.FetchError + u')');
                        // Only a running compiler thread brings the page; with none (stopped for a
                        // scan or an import, or ended), the page stays as it is.
                        if (!core.FetchingBlobs())
                            throw Exception(QStringLiteral("cache file ") + file +
                                            QStringLiteral(" not found: no compiler thread is running "
                                                           "to fetch the page"));
                        // The window keeps painting and taking input while it waits.
                        QEventLoop pause;
                        QTimer::singleShot(100, &pause, &QEventLoop::quit);
                        pause.exec();
                        // The copy in hand is outdated after each pause, so the record is fetched
                        // again and the path is rebuilt with its current extension. If the record
                        // has vanished, the check after the loop decides.
                        if (!core.GetBlobInfoStructure(id, blob))
                            break;
                        file = core.GetBlobCachePath(id) + idText + blob.Extension;
                    }
                    if (!app.Active)
                        return; // the application closed meanwhile
                } else if (!blob.CompilerStatus.Thumbnail || !blob.CompilerStatus.SCOZones) {
                    // The page can be shown at once but still lacks its thumbnail or zones, so the
                    // threads are told to take it next.
                    core.PriorityBlobId = id;
                }
                if (!blob.Cached || !QFileInfo::exists(file))
                    throw Exception(QStringLiteral("cache file ") + file + QStringLiteral(" not found"));
                // The view's state changes only now that the file is known to exist. A page that
                // could not be fetched leaves the description of the former one intact.
                view.BlobId = id;
                view.SCOZones.clear();
                view.FileName = file;
                const QString suffix = QFileInfo(file).suffix().toLower();
                view.IsPDF = suffix == u"pdf";
                view.IsTiff = suffix == u"tif" || suffix == u"tiff";
                view.IsOffice = !view.IsPDF && !view.IsTiff && !IsViewableFile(file);
                // Negative values keep the numbering that is already there.
                if (PageId >= 0 && PageCount >= 0) {
                    view.PageId = PageId;
                    view.PageNum = PageNum;
                    view.PageCount = PageCount;
                }
                core.SetStatusbarText(
                    3, d->blobPanel->width() < core.ThumbOptions.Width + 60 ? blob.Name : QString(), -1, -1);
                if (activeViewer() != d->viewer)
                    activeViewer()->window()->setWindowTitle(blob.Name);
                if (IsViewableFile(file)) {
                    view.DocImgId = 0;
                    d->viewer->Inverted = down(TzqCommand::InvertedButton);
                    display.PageNum = PageNum - 1;
                    // True for the first page displayed, because the counter is raised only after
                    // the request below.
                    display.First = view.BlobsDisplayed == 0;
                    d->display = display;
                    ViewerSelectPage(1);
                    ++view.BlobsDisplayed;
                }
            }
        }
    } catch (const Exception &e) {
        (void)core.zqShowMessage(QStringLiteral("Document viewing exception!"), e.Message, mtError,
                                 TzqMsgDlgButtons{mbOK});
    }
    SetButtonStates();
    if (d->pendingView) {
        // The request is taken out before it is queued, so it runs once. Going through the event
        // loop lets this call finish first, with its guards released, instead of nesting a second
        // one inside it.
        const std::function<void()> next = std::exchange(d->pendingView, nullptr);
        d->viewing = false;
        QMetaObject::invokeMethod(this, next, Qt::QueuedConnection);
    }
}

void TMainForm::ViewerSelectPage(qint32 Page)
{
    TzqView &view = d->core->ActiveApplication.View;
    if (view.FileName.isEmpty())
        return;
    // What belongs to the former page is dropped before the new one is requested; otherwise the
    // old bitmap and marks would pass for those of the page still on its way.
    view.Bitmap = QImage();
    view.SCODisplayed = false;
    view.ZonesDisplayed = false;
    d->viewer->RequestPage(view.FileName, Page);
    // Set before the text is written, since showPageText reads it.
    d->requestedPage = Page;
    showPageText();
}

void TMainForm::showPageText()
{
    TzqDovraTools &core = *d->core;
    const TzqView &view = core.ActiveApplication.View;
    if (view.BlobId.isEmpty())
        return;
    // Gives for example "Page 2/7", and "Page 2/7 (1/3)" when the file itself has three pages. The
    // first pair counts pages of the list or binding, the second those within the file.
    QString text = core.GetMetaTag(QStringLiteral("PAGE"), QStringLiteral("Page")) + u' ' +
                   QString::number(view.PageId) + u'/' + QString::number(view.PageCount);
    if (d->viewer->PageCount() > 1)
        text += QStringLiteral(" (") + QString::number(d->requestedPage) + u'/' +
                QString::number(d->viewer->PageCount()) + u')';
    core.SetStatusbarText(2, text, -1, -1);
}

void TMainForm::CloseBlob()
{
    if (!d->viewer)
        return;
    TzqDovraTools &core = *d->core;
    ClearViewer();
    TzqView &view = core.ActiveApplication.View;
    view.DocImgId = 0;
    view.ZoneId = -1;
    view.ZoneCount = -1;
    // The empty id marks that no page is shown: ViewBlob will then load any page asked for, even
    // the one just closed, and showPageText writes nothing.
    view.BlobId = TIdType();
    view.SCOZones.clear();
    view.Bitmap = QImage();
    view.PageId = 0;
    view.PageNum = 0;
    view.PageCount = 0;
    view.FileName.clear();
    view.IsPDF = false;
    view.IsTiff = false;
    view.IsOffice = false;
    d->requestedPage = 0;
    core.SetStatusbarText(2, QString(), -1, -1);
    core.SetStatusbarText(3, QString(), -1, -1);
}

} // namespace zq
