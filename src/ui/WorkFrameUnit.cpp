/*
 * Builds a work area of three resizable columns: index fields, a viewer above a table, and three
 * page lists. The constructor creates the controls, and the Set methods later swap in others,
 * which take over the old control's place while the old one is deleted. bindList connects each
 * list's callbacks to the frame, which records where the mouse was pressed, marks running drags
 * and reorders rows when a list's own drag is dropped on it. An event filter on the image panel
 * keeps the controls stacked inside it at full size.
 */
#include "ui/WorkFrameUnit.h"

#include "ui/Logging.h"
#include "ui/Shader.h"
#include "ui/zqAutoScrollTimer.h"
#include "ui/zqFormTools_p.h"
#include "ui/zqImageList.h"
#include "ui/zqListView.h"
#include "ui/zqPanel.h"
#include "ui/zqTileList.h"

#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

namespace zq {

using namespace ui_p;

namespace {

TzqPanel *panel(QWidget *parent, const QString &name, TColor color)
{
    return NameComponent(new TzqPanel(parent, color), name, QStringLiteral("TPanel"));
}

// The label is hidden and serves only as a named holder of a pixmap.
QLabel *pictureStore(QWidget *parent, const QString &name, const QPixmap &picture)
{
    auto *l = NameComponent(new QLabel(parent), name, QStringLiteral("TImage"));
    l->setPixmap(picture);
    l->hide();
    return l;
}

// Only the size of the image list is read here; its pictures are not handed to the view. With
// dragAndSelect the list allows multiple selection and drags out of it, otherwise single selection
// and drops only.
TzqListView *pageList(QWidget *parent, const QString &name, TzqImageList *rows, bool dragAndSelect)
{
    auto *list = NameComponent(new TzqListView(parent), name, QStringLiteral("TListView"));
    list->setIconSize(QSize(rows->Width(), rows->Height()));
    if (dragAndSelect) {
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setDragEnabled(true);
    } else {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
    }
    list->setAcceptDrops(true);
    list->viewport()->setAcceptDrops(true);
    list->setDragDropMode(dragAndSelect ? QAbstractItemView::DragDrop : QAbstractItemView::DropOnly);
    return list;
}

// A list in its grey panel, below the panel's caption.
TzqPanel *listPanel(QWidget *parent, const QString &name, const QString &caption, TzqListView *&list,
                    const QString &listName, TzqImageList *rows, bool dragAndSelect)
{
    TzqPanel *p = panel(parent, name, 0xC9C9C9);
    p->SetCaption(caption);
    p->CaptionHeight = 22;
    p->CaptionAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    auto *layout = new QVBoxLayout(p);
    // The top margin equals CaptionHeight, so the list starts right below the caption; change both
    // together. The one-pixel margins elsewhere let the grey panel show as a border.
    layout->setContentsMargins(1, 22, 1, 1);
    list = pageList(p, listName, rows, dragAndSelect);
    layout->addWidget(list);
    return p;
}

} // namespace

TWorkFrame::TWorkFrame(QWidget *Parent) : QWidget(Parent)
{
    NameComponent(this, QStringLiteral("WorkFrame"), QStringLiteral("TWorkFrame"));
    setProperty("zqFrame", true);
    // Read once from the style and used by ListViewResize for each list.
    ScrollbarWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Owned by the frame and shared by the three lists as the source of their icon size.
    DummyThumbList = std::make_unique<TzqImageList>(1, 48);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    BackPanel = panel(this, QStringLiteral("BackPanel"), 0xEFEFEF);
    outer->addWidget(BackPanel);
    auto *back = new QVBoxLayout(BackPanel);
    back->setContentsMargins(0, 0, 0, 0);

    // A widget created with a QSplitter as parent becomes its next pane. Creating the index panel,
    // the centre splitter and the page list panel in this sequence therefore fixes the
    // left-to-right order, and the pane and handle numbers used further down depend on it.
    MainSplitter = new QSplitter(Qt::Horizontal, BackPanel);
    MainSplitter->setObjectName(QStringLiteral("MainSplitter"));
    MainSplitter->setHandleWidth(4);
    MainSplitter->setChildrenCollapsible(false);
    back->addWidget(MainSplitter);

    // The index mask.
    IndexPanel = panel(MainSplitter, QStringLiteral("IndexPanel"), 0xFFFFFF);
    IndexPanel->setMinimumWidth(50);
    // Disabling the panel also disables the fields placed inside it, until the panel is enabled
    // again.
    IndexPanel->setEnabled(false);
    auto *indexLayout = new QVBoxLayout(IndexPanel);
    indexLayout->setContentsMargins(0, 0, 0, 0);
    indexLayout->setSpacing(0);
    IndexScrollBox = NameComponent(new QScrollArea(IndexPanel), QStringLiteral("IndexScrollBox"),
                                   QStringLiteral("TScrollBox"));
    IndexScrollBox->setFrameShape(QFrame::NoFrame);
    // The fields inside take the keys; the box itself shows no focus and is no Tab stop.
    IndexScrollBox->setFocusPolicy(Qt::NoFocus);
    IndexScrollBox->setWidgetResizable(true);
    setBackground(IndexScrollBox, 0xFFFFFF);
    // Created without a parent because setWidget makes the scroll area its owner. The hidden
    // picture labels below are its children and are freed with it.
    IndexGradient = NameComponent(new TShader, QStringLiteral("IndexGradient"), QStringLiteral("TShader"));
    IndexGradient->SetFromColor(0xE5E5E5);
    IndexGradient->SetToColor(0xC9C9C9);
    IndexGradient->SetSteps(40);
    IndexGradient->SetDirection(true);
    IndexScrollBox->setWidget(IndexGradient);
    indexLayout->addWidget(IndexScrollBox, 1);
    AppImagePanel = panel(IndexPanel, QStringLiteral("AppImagePanel"), 0xFFFFFF);
    AppImagePanel->setFixedHeight(200);
    AppImagePanel->hide();
    AppImage = NameComponent(new QLabel(AppImagePanel), QStringLiteral("AppImage"), QStringLiteral("TImage"));
    AppImage->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(AppImagePanel))->addWidget(AppImage);
    indexLayout->addWidget(AppImagePanel);
    DefDocThumb = pictureStore(IndexGradient, QStringLiteral("DefDocThumb"), documentPicture(48));
    DefDocThumbSmall = pictureStore(IndexGradient, QStringLiteral("DefDocThumbSmall"), documentPicture(16));
    ClosedFolderImage =
        pictureStore(IndexGradient, QStringLiteral("ClosedFolderImage"), folderPicture(16, false, false));
    ClosedFolderImageGrayed = pictureStore(IndexGradient, QStringLiteral("ClosedFolderImageGrayed"),
                                           folderPicture(16, false, true));
    OpenFolderImage =
        pictureStore(IndexGradient, QStringLiteral("OpenFolderImage"), folderPicture(16, true, false));
    OpenFolderImageGrayed =
        pictureStore(IndexGradient, QStringLiteral("OpenFolderImageGrayed"), folderPicture(16, true, true));
    MagImage = pictureStore(IndexGradient, QStringLiteral("MagImage"), magnifierPicture(16));
    NoteImage = pictureStore(IndexGradient, QStringLiteral("NoteImage"), notePicture(16));
    UserexitPicture = pictureStore(IndexGradient, QStringLiteral("UserexitPicture"), userexitPicture(16));

    // The viewer above the table grid.
    CenterSplitter = new QSplitter(Qt::Vertical, MainSplitter);
    CenterSplitter->setObjectName(QStringLiteral("CenterSplitter"));
    CenterSplitter->setHandleWidth(3);
    CenterSplitter->setChildrenCollapsible(false);
    // This panel gets no layout: its children overlap, and ImagePanelResize gives them their
    // geometry.
    ImagePanel = panel(CenterSplitter, QStringLiteral("ImagePanel"), 0xFFFFFF);
    GdViewer =
        NameComponent(new QWidget(ImagePanel), QStringLiteral("GdViewer"), QStringLiteral("TGdViewer"));
    GdThumbnail =
        NameComponent(new QWidget(ImagePanel), QStringLiteral("GdThumbnail"), QStringLiteral("TGdThumbnail"));
    GdThumbnail->hide();
    PlaceholderPanel = panel(ImagePanel, QStringLiteral("PlaceholderPanel"), 0xFFFFFF);
    PlaceholderImage = NameComponent(new QLabel(PlaceholderPanel), QStringLiteral("PlaceholderImage"),
                                     QStringLiteral("TImage"));
    PlaceholderImage->setAlignment(Qt::AlignCenter);
    PlaceholderImage->setPixmap(stackedSheetsPicture(220));
    AppTileList = NameComponent(new TzqTileList(PlaceholderPanel), QStringLiteral("AppTileList"),
                                QStringLiteral("TAdvSmoothTileList"));
    TzqTile plus;
    plus.Content.Text = QStringLiteral("<font size=25>+</font>");
    AppTileList->Tiles = {plus};
    auto *placeholderLayout = new QVBoxLayout(PlaceholderPanel);
    placeholderLayout->setContentsMargins(0, 0, 0, 0);
    placeholderLayout->addWidget(AppTileList);
    // The picture is not in the layout and goes to the bottom of the stack, so the tile list
    // covers it.
    PlaceholderImage->lower();

    TablePanel = panel(CenterSplitter, QStringLiteral("TablePanel"), 0xE5E5E5);
    TablePanel->setMinimumHeight(50);
    auto *tableLayout = new QVBoxLayout(TablePanel);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    auto *grid = new QTableWidget(TablePanel);
    TableStringGrid =
        NameComponent(grid, QStringLiteral("TableStringGrid"), QStringLiteral("TAdvStringGrid"));
    TableStringGrid->setShowGrid(true);
    TableStringGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setSortingEnabled(TableStringGridCanSort());
    TableStringGrid->horizontalHeader()->setSectionsMovable(false);
    TableStringGrid->setFrameShape(QFrame::NoFrame);
    tableLayout->addWidget(TableStringGrid);
    // Extra height goes to the viewer pane, while the table pane below tends to keep its own.
    CenterSplitter->setStretchFactor(0, 1);
    CenterSplitter->setSizes({400, 128});
    // Handle 1 lies between panes 0 and 1; the splitter keeps handle 0 hidden.
    NameComponent(CenterSplitter->handle(1), QStringLiteral("TablePanelSplitter"),
                  QStringLiteral("TSplitter"));
    setBackground(CenterSplitter->handle(1), 0xC9C9C9);

    // The page lists.
    BlobPanel = panel(MainSplitter, QStringLiteral("BlobPanel"), 0xFFFFFF);
    BlobPanel->setMinimumWidth(50);
    BlobPanel->setFont(pixelFont(QStringLiteral("Tahoma"), 12));
    SetTextColor(BlobPanel, 0x737373);
    auto *blobLayout = new QVBoxLayout(BlobPanel);
    blobLayout->setContentsMargins(0, 0, 0, 0);
    blobLayout->setSpacing(1);
    ReservePanel = listPanel(BlobPanel, QStringLiteral("ReservePanel"), QStringLiteral("Reserve"),
                             ReserveListView, QStringLiteral("ReserveListView"), DummyThumbList.get(), false);
    StackPanel = listPanel(BlobPanel, QStringLiteral("StackPanel"), QStringLiteral("Stack"), StackListView,
                           QStringLiteral("StackListView"), DummyThumbList.get(), true);
    BindingsPanel =
        listPanel(BlobPanel, QStringLiteral("BindingsPanel"), QStringLiteral("Bindings"), BindingsListView,
                  QStringLiteral("BindingsListView"), DummyThumbList.get(), true);
    blobLayout->addWidget(ReservePanel, 1);
    blobLayout->addWidget(StackPanel, 2);
    blobLayout->addWidget(BindingsPanel, 2);

    // Pane 1, the centre, takes the extra width when the frame grows.
    MainSplitter->setStretchFactor(1, 1);
    MainSplitter->setSizes({250, 600, 250});
    NameComponent(MainSplitter->handle(1), QStringLiteral("IndexPanelSplitter"), QStringLiteral("TSplitter"));
    NameComponent(MainSplitter->handle(2), QStringLiteral("BlobPanelSplitter"), QStringLiteral("TSplitter"));
    setBackground(MainSplitter->handle(1), 0xFFFFFF);
    setBackground(MainSplitter->handle(2), 0xFFFFFF);

    TileVisualizer = std::make_unique<TzqTileListImageVisualizer>();
    // The tile list gets a plain pointer; the frame keeps ownership of the visualizer.
    AppTileList->Visualizer = TileVisualizer.get();

    for (TzqListView *list : {ReserveListView, StackListView, BindingsListView})
        bindList(list);
    // Installed last, because the filter leads to ImagePanelResize, which uses controls created
    // above.
    ImagePanel->installEventFilter(this);
}

// The handlers the frame keeps.
void TWorkFrame::bindList(TzqListView *List)
{
    List->OnResize = [this, List] { ListViewResize(List); };
    List->OnMouseDown = [this](QMouseEvent *e) { ListViewMouseDown(e->globalPosition().toPoint()); };
    List->OnDragOver = [this, List](QObject *source) { return ListViewDragOver(List, source); };
    List->OnEndDrag = [this] { ListViewEndDrag(); };
    // The list is recognised by comparing it with the members, so a list has to be stored in its
    // member before it is bound; otherwise it would get the handlers of the last branch.
    if (List == StackListView) {
        List->OnStartDrag = [this] { StackListViewStartDrag(); };
        List->OnDragDrop = [this](QObject *source, const QPoint &pos) { StackListViewDragDrop(source, pos); };
    } else if (List == ReserveListView) {
        List->OnStartDrag = [this] { ReserveListViewStartDrag(); };
        List->OnDragDrop = [this](QObject *source, const QPoint &pos) {
            ReserveListViewDragDrop(source, pos);
        };
    } else {
        List->OnStartDrag = [this] { BindingsListViewStartDrag(); };
        List->OnDragDrop = [](QObject *, const QPoint &) {}; // the main window's handler
    }
}

bool TWorkFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ImagePanel && event->type() == QEvent::Resize)
        ImagePanelResize();
    return QWidget::eventFilter(watched, event);
}

// Defined here, where the included headers make the types held by the unique_ptr members complete,
// as deleting them requires.
TWorkFrame::~TWorkFrame() = default;

namespace {

// Control takes the place of Old: same parent, name and stacking; Old is freed.
void replaceControl(QWidget *&Old, QWidget *Control)
{
    // A null or identical control changes nothing. In other cases the frame's widget tree becomes
    // the owner of the new control, and other pointers to the old one become invalid.
    if (!Control || Control == Old)
        return;
    QWidget *parent = Old->parentWidget();
    Control->setParent(parent);
    Control->setObjectName(Old->objectName());
    // setParent hides a widget, so visibility has to be set again afterwards. isHidden reports an
    // explicit hide; isVisible would also be false while a parent is not shown yet.
    Control->setVisible(!Old->isHidden());
    Control->stackUnder(Old);
    // replaceWidget returns the layout item of the old widget, which the caller must delete. It
    // returns null if the widget is not in that layout, and deleting null does nothing.
    if (QLayout *layout = parent->layout())
        delete layout->replaceWidget(Old, Control);
    delete Old;
    Old = Control;
}

} // namespace

// The new viewer needs its geometry at once: the image panel has no layout, and swapping a child
// causes no resize event on the panel.
void TWorkFrame::SetViewer(QWidget *Viewer)
{
    replaceControl(GdViewer, Viewer);
    ImagePanelResize();
}

void TWorkFrame::SetThumbnail(QWidget *Thumbnail)
{
    replaceControl(GdThumbnail, Thumbnail);
    ImagePanelResize();
}

void TWorkFrame::SetTableGrid(QTableView *Grid)
{
    // The helper needs a reference to a QWidget pointer, which the more specific member cannot
    // supply, so a local carries the old grid and the member is updated afterwards. Settings such
    // as the selection mode are not copied to the new grid.
    QWidget *old = TableStringGrid;
    replaceControl(old, Grid);
    TableStringGrid = Grid;
}

void TWorkFrame::SetListView(TzqListView *&Slot, TzqListView *List)
{
    if (!List || List == Slot)
        return;
    // The view settings have to be copied before replaceControl, which deletes the list they are
    // read from.
    List->setIconSize(Slot->iconSize());
    List->setSelectionMode(Slot->selectionMode());
    List->setDragEnabled(Slot->dragEnabled());
    List->setAcceptDrops(true);
    List->viewport()->setAcceptDrops(true);
    List->setDragDropMode(Slot->dragDropMode());
    QWidget *old = Slot;
    replaceControl(old, List);
    // Slot has to hold the new list before bindList runs, since bindList picks the drop and drag
    // handlers by comparing against the members.
    Slot = List;
    bindList(List);
    // Sets the column width now rather than waiting for the next resize of the list.
    ListViewResize(List);
}

// The four controls share one rectangle. The picture sits inside the placeholder panel, but as
// that panel starts at 0, 0 with the same size, the same coordinates fit.
void TWorkFrame::ImagePanelResize()
{
    const QRect r(0, 0, ImagePanel->width(), ImagePanel->height());
    GdViewer->setGeometry(r);
    GdThumbnail->setGeometry(r);
    PlaceholderPanel->setGeometry(r);
    PlaceholderImage->setGeometry(r);
}

void TWorkFrame::ListViewResize(TzqListView *List)
{
    // Room for a vertical scroll bar is kept even when none is shown, so its appearance does not
    // make the column too wide. With a list width of 250 and a bar of 17 the column gets 232.
    List->setColumnWidth(0, List->width() - ScrollbarWidth - 1);
}

void TWorkFrame::ListViewMouseDown(const QPoint &GlobalPos)
{
    FDragPoint = GlobalPos;
}

// Stack and bindings drags set DragDropAction, reserve drags leave it alone; ListViewEndDrag
// clears it for all three.
void TWorkFrame::startDrag(TzqListView *List, bool setAction)
{
    if (setAction)
        DragDropAction = true;
    // The drag starts only after the pointer moved: it goes back to where the button was pressed.
    if (List->currentIndex().isValid())
        QCursor::setPos(FDragPoint);
    new TzqAutoScrollTimer(List);
}

void TWorkFrame::StackListViewStartDrag()
{
    startDrag(StackListView, true);
}

void TWorkFrame::ReserveListViewStartDrag()
{
    startDrag(ReserveListView, false);
}

void TWorkFrame::BindingsListViewStartDrag()
{
    startDrag(BindingsListView, true);
}

void TWorkFrame::ListViewEndDrag()
{
    DragDropAction = false;
}

bool TWorkFrame::ListViewDragOver(TzqListView *List, QObject *Source) const
{
    // A list accepts only drags that began in itself, so by this handler rows are rearranged but
    // not carried to another list.
    return Source == List;
}

void TWorkFrame::StackListViewDragDrop(QObject *Source, const QPoint &Pos)
{
    ReorderByDrop(StackListView, Source, StackListView->RowAt(Pos));
}

void TWorkFrame::ReserveListViewDragDrop(QObject *Source, const QPoint &Pos)
{
    ReorderByDrop(ReserveListView, Source, ReserveListView->RowAt(Pos));
}

// Moves the selected rows just before TargetRow, or to the end if the target is negative or past
// the last row. A drop from another source or onto a selected row is ignored. With rows A B C D E,
// B and D selected and a drop on A, B goes first, giving B A C D E, then D goes before A, giving B
// D A C E.
void TWorkFrame::ReorderByDrop(TzqListView *List, QObject *Source, int TargetRow)
{
    QAbstractItemModel *model = List->model();
    if (TargetRow >= model->rowCount())
        TargetRow = -1;
    if (Source != List || (TargetRow >= 0 && List->RowSelected(TargetRow)))
        return;
    // Rows are followed through the moves by persistent indexes, as the selection follows them.
    QList<QPersistentModelIndex> moving;
    for (int row = 0; row < model->rowCount(); ++row)
        if (List->RowSelected(row))
            moving.append(QPersistentModelIndex(model->index(row, 0)));
    if (moving.isEmpty())
        return;
    QItemSelectionModel *selection = List->selectionModel();
    const QPersistentModelIndex focused(selection->currentIndex());
    // Evaluated before the moves, while the selection still describes the starting state: it tells
    // whether the current row is among those being moved.
    const bool focusMoves = focused.isValid() && List->RowSelected(focused.row());
    const QPersistentModelIndex target(TargetRow >= 0 ? model->index(TargetRow, 0) : QModelIndex());
    // Each row in turn goes just before the target: the earlier ones end up before the later.
    for (const QPersistentModelIndex &row : std::as_const(moving)) {
        // The target row is looked up again for each move, as earlier moves shift it. The
        // destination counts rows before the removal: moving row 0 to 4 in a list of four makes it
        // the last row, 3.
        const int to = target.isValid() ? target.row() : model->rowCount();
        // A row already directly before the target is skipped, because Qt models treat such a move
        // as invalid and the warning would be logged. With B at row 1 dropped on C at row 2, 1 + 1
        // equals 2 and nothing moves. A refused move is logged and the loop goes on with the next
        // row.
        if (row.row() != to && row.row() + 1 != to &&
            !model->moveRow(QModelIndex(), row.row(), QModelIndex(), to))
            qCWarning(lcUi) << "list row not moved:" << List->objectName() << row.row();
    }
    // If the current row was not among the moved ones, the list ends up without a current row.
    // NoUpdate leaves the selection itself as it is.
    if (!focusMoves)
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

} // namespace zq
