#pragma once

// The kit's viewer and thumbnail controls as the verification client uses them: the viewer shows
// one page image, zoomed as a whole page, a page width, its actual size or an area, with a
// selection rectangle that the operator draws or the program sets, in document pixels; the
// thumbnail strip shows image files with a caption each. Their mouse, wheel and key events are
// hooks for the window that holds them. GUI thread only.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QListWidget>

#include <functional>

namespace zq::imagingkit {

class TGdPNetViewer : public QAbstractScrollArea
{
public:
    // Zoom modes: the actual size, the whole page, the page width; any zoom set otherwise is custom.
    enum ZoomModes { ZoomModeCustom = 0, ZoomMode100 = 1, ZoomModeFitToViewer = 2, ZoomModeWidthViewer = 3 };
    // Mouse modes: the left button draws the selection rectangle, or moves the page.
    enum MouseModes { MouseModeAreaSelection = 1, MouseModePan = 2 };
    // What the wheel does: zoom in and out around the mouse, or scroll the page up and down (with
    // Ctrl held it zooms all the same).
    enum MouseWheelModes { MouseWheelModeZoom = 0, MouseWheelModeVerticalScroll = 1 };
    // Places of the page in the view: where a page smaller than the view sits (alignment), and
    // which part of a larger page a newly shown page brings into view (position).
    enum DocumentPlaces {
        DocumentTopLeft = 0,
        DocumentTop = 1,
        DocumentTopRight = 2,
        DocumentLeft = 3,
        DocumentRight = 4,
        DocumentBottomLeft = 5,
        DocumentCentred = 6,
        DocumentBottom = 7,
        DocumentBottomRight = 8
    };

    explicit TGdPNetViewer(QWidget *Parent = nullptr);

    // A page image of the process-wide table (the viewer keeps its own copy); a status.
    int DisplayFromGdPictureImage(int ImageID);
    // An image file's bytes; a status.
    int DisplayFromString(const QByteArray &Data);
    void CloseDocument();
    [[nodiscard]] bool HasDocument() const { return !m_image.isNull(); }
    // 1, 2, 3: 90, 180, 270 degrees clockwise; a status.
    int Rotate(int Rotation);
    void Redraw();
    // Repainting stops while locked.
    void LockControl(bool Locked);

    // On: the next page shown keeps the part of the page in view; off: it is shown from its top
    // left corner.
    [[nodiscard]] bool KeepDocumentPosition() const { return m_keepPosition; }
    void SetKeepDocumentPosition(bool Keep) { m_keepPosition = Keep; }
    // A place of DocumentPlaces; by default a new page shows from its top left corner, and a page
    // smaller than the view sits in its middle.
    [[nodiscard]] int DocumentPosition() const { return m_docPosition; }
    void SetDocumentPosition(int Place);
    [[nodiscard]] int DocumentAlignment() const { return m_docAlignment; }
    void SetDocumentAlignment(int Place);
    [[nodiscard]] int ZoomMode() const { return m_zoomMode; }
    void SetZoomMode(int Mode);
    [[nodiscard]] double Zoom() const { return m_zoom; }
    void ZoomIN();
    void ZoomOUT();
    // The area (document pixels) fills the viewer, centred.
    void ZoomArea(int Left, int Top, int Width, int Height);
    // The part of the page in view, in document pixels; zeros without a document.
    void GetDisplayedArea(int &Left, int &Top, int &Width, int &Height) const;
    [[nodiscard]] double HorizontalResolution() const { return m_xres; }
    [[nodiscard]] double VerticalResolution() const { return m_yres; }

    [[nodiscard]] int MouseMode() const { return m_mouseMode; }
    void SetMouseMode(int Mode) { m_mouseMode = Mode; }
    [[nodiscard]] int MouseWheelMode() const { return m_wheelMode; }
    void SetMouseWheelMode(int Mode) { m_wheelMode = Mode; }
    // Off: the wheel does nothing here.
    [[nodiscard]] bool EnableMouseWheel() const { return m_wheelEnabled; }
    void SetEnableMouseWheel(bool Enabled) { m_wheelEnabled = Enabled; }
    // On: a zoom by the wheel keeps the point of the page under the mouse where it is; off: it
    // keeps the middle of the view.
    [[nodiscard]] bool ZoomCenterAtMousePosition() const { return m_zoomAtMouse; }
    void SetZoomCenterAtMousePosition(bool AtMouse) { m_zoomAtMouse = AtMouse; }
    // The viewer's own menu of zooms on a right click (with a page shown); off: none.
    [[nodiscard]] bool EnableMenu() const { return m_menuEnabled; }
    void SetEnableMenu(bool Enabled) { m_menuEnabled = Enabled; }
    // Scroll bars where the page is larger than the view, or none (the page still moves).
    [[nodiscard]] bool ScrollBars() const;
    void SetScrollBars(bool Shown);
    // Around the page; invalid: the style's dark colour.
    [[nodiscard]] QColor BackColor() const { return m_backColor; }
    void SetBackColor(const QColor &Color);
    // Where the mouse was last, in document pixels.
    [[nodiscard]] double GetMouseLeftInDocument() const { return m_mouse.x(); }
    [[nodiscard]] double GetMouseTopInDocument() const { return m_mouse.y(); }

    // The selection rectangle in document pixels: being drawn while the left button is held.
    [[nodiscard]] bool IsRectDrawing() const { return m_drawing; }
    void GetRectCoordinatesOnDocument(int &Left, int &Top, int &Width, int &Height) const;
    void SetRectCoordinatesOnDocument(int Left, int Top, int Width, int Height);
    void ClearRect();
    void SetRectBorderColor(const QColor &Color);
    void SetRectBorderSize(int Size);

    std::function<void(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers)> OnMouseDown;
    std::function<void(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers)> OnMouseUp;
    std::function<void()> OnMouseMove;
    std::function<void(Qt::MouseButton Button)> OnDoubleClick;
    std::function<void(int Delta)> OnMouseWheel;
    std::function<void(int Key, Qt::KeyboardModifiers Modifiers)> OnKeyDown;
    std::function<void(int Key, Qt::KeyboardModifiers Modifiers)> OnKeyUp;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    // Shows the image as it is (shared, not copied); resolutions of 0 or less are 96 dpi.
    void display(QImage Image, double XRes, double YRes);

private:
    void applyZoom(double Zoom);
    void fitToMode();
    // Where the page's top left corner is drawn in the viewport.
    [[nodiscard]] QPointF origin() const;
    [[nodiscard]] QPointF toDocument(const QPointF &ViewportPoint) const;

    QImage m_image;
    double m_xres = 96;
    double m_yres = 96;
    double m_zoom = 1;
    int m_zoomMode = ZoomModeFitToViewer;
    int m_mouseMode = MouseModePan;
    int m_wheelMode = MouseWheelModeVerticalScroll;
    bool m_wheelEnabled = true;
    bool m_zoomAtMouse = false;
    bool m_menuEnabled = true;
    int m_docPosition = DocumentTopLeft;
    int m_docAlignment = DocumentCentred;
    bool m_keepPosition = false;
    QColor m_backColor;
    QPointF m_mouse;
    QRectF m_rect; // document pixels
    bool m_drawing = false;
    QPointF m_anchor;
    QPoint m_panFrom;
    QColor m_rectColor = Qt::green;
    int m_rectBorder = 1;
};

class TGdPNetThumbnailEx : public QListWidget
{
public:
    explicit TGdPNetThumbnailEx(QWidget *Parent = nullptr);

    void ClearAllItems() { clear(); }
    void SetItemsSize(int Width, int Height);
    void SetItemsSpacing(int Spacing) { setSpacing(Spacing); }
    // The file's image as a new item at Index (or at the end); false when it cannot be read.
    bool InsertItemFromFile(int Index, const QString &FilePath);
    void SetItemText(int Index, const QString &Text);
    void RemoveItem(int Index);
    void EnsureVisibleItem(int Index);
    [[nodiscard]] int ItemCount() const { return count(); }
};

} // namespace zq::imagingkit
