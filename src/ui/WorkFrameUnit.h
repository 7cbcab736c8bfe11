#pragma once

// The work face of the main window: the index mask on the left, the page viewer with the
// application tiles in the middle above the table grid, and the reserve, stack and bindings
// lists on the right. The frame implements the list handlers it keeps (sizes, drag start and
// end, reordering by drop); the main window binds the others.
//
// Threads: the GUI thread.

#include "text/zqTypes.h"

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

#include <memory>

class QLabel;
class QScrollArea;
class QSplitter;
class QTableView;

namespace zq {

class TShader;
class TzqImageList;
class TzqListView;
class TzqPanel;
class TzqTileList;
class TzqTileListImageVisualizer;

class TWorkFrame : public QWidget
{
public:
    explicit TWorkFrame(QWidget *Parent = nullptr);
    ~TWorkFrame() override;

    TzqPanel *BackPanel;
    QSplitter *MainSplitter;
    TzqPanel *IndexPanel;
    TzqPanel *AppImagePanel;
    QLabel *AppImage;
    QScrollArea *IndexScrollBox;
    TShader *IndexGradient;
    QLabel *DefDocThumb, *DefDocThumbSmall, *ClosedFolderImage, *ClosedFolderImageGrayed, *OpenFolderImage,
        *OpenFolderImageGrayed, *MagImage, *NoteImage, *UserexitPicture;
    TzqPanel *BlobPanel;
    TzqPanel *ReservePanel, *StackPanel, *BindingsPanel;
    TzqListView *ReserveListView, *StackListView, *BindingsListView;
    QSplitter *CenterSplitter;
    TzqPanel *ImagePanel;
    QWidget *GdViewer;
    QWidget *GdThumbnail;
    TzqPanel *PlaceholderPanel;
    QLabel *PlaceholderImage;
    TzqTileList *AppTileList;
    TzqPanel *TablePanel;
    QTableView *TableStringGrid;
    std::unique_ptr<TzqImageList> DummyThumbList;

    qint32 ScrollbarWidth = 0;
    bool DragDropAction = false;
    QPoint FDragPoint;
    std::unique_ptr<TzqTileListImageVisualizer> TileVisualizer;

    // The owner's controls in the places of the frame's own: the page viewer and the thumbnail
    // strip over the whole image panel, the table grid in the table panel. The frame's control
    // of that place is freed; the new one keeps its object name.
    void SetViewer(QWidget *Viewer);
    void SetThumbnail(QWidget *Thumbnail);
    void SetTableGrid(QTableView *Grid);
    // The owner's list in the place of one of the frame's (Slot: ReserveListView, StackListView or
    // BindingsListView), with its name, selection mode, drag settings and the handlers the frame
    // keeps; the frame's list is freed.
    void SetListView(TzqListView *&Slot, TzqListView *List);

    void ImagePanelResize();
    void ListViewResize(TzqListView *List);
    void ListViewMouseDown(const QPoint &GlobalPos);
    void StackListViewStartDrag();
    void ReserveListViewStartDrag();
    void BindingsListViewStartDrag();
    void ListViewEndDrag();
    bool ListViewDragOver(TzqListView *List, QObject *Source) const;
    void StackListViewDragDrop(QObject *Source, const QPoint &Pos);
    void ReserveListViewDragDrop(QObject *Source, const QPoint &Pos);
    static bool TableStringGridCanSort() { return false; }

    // Every selected row, in list order, moves just before TargetRow (to the end for -1 or beyond)
    // and keeps its relative order and its selection; the focused row stays focused when it moved,
    // else no row is. Nothing when the source is another control or the target is itself selected.
    // The list's model moves the rows (moveRows).
    static void ReorderByDrop(TzqListView *List, QObject *Source, int TargetRow);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startDrag(TzqListView *List, bool setAction);
    void bindList(TzqListView *List);
};

} // namespace zq
