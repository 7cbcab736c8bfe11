#pragma once

// The page viewer: one page of a cached file (PDF, TIFF or a picture) on the kit's viewer, zoomed
// to the whole page, the page width or an area, with zones painted onto the shown page. Pages are
// read and rendered on a worker thread; the view shows the newest request only (an older answer that
// arrives late is dropped) and gives up on a page that does not arrive within the time-out. The
// shown page is also an image of the kit's image table (PageImageId), for those that read it there.
//
// Threads: the widget lives on the GUI thread; LoadPage runs on any thread.

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include "platform/imagingkit/KitViewer.h"

#include <functional>
#include <memory>

namespace zq {

// One rendered page of a file.
struct TzqPageImage
{
    QImage Image;
    qint32 PageCount = 0; // pages of the file
    double XRes = 96;
    double YRes = 96;
    QString Error; // empty when the page was read
};

class TzqDocumentViewer : public imagingkit::TGdPNetViewer
{
public:
    enum TzqZoomMode { zmWholePage = ZoomModeFitToViewer, zmPageWidth = ZoomModeWidthViewer };

    explicit TzqDocumentViewer(QWidget *Parent = nullptr);
    ~TzqDocumentViewer() override;

    // Reads page Page (from 1) of the file; PDF pages are rendered at Dpi. Any thread.
    static TzqPageImage LoadPage(const QString &FileName, qint32 Page, double Dpi = 200);

    // Starts reading the page; the picture changes when it arrives (Loaded then runs). A request
    // made before this one's answer arrives replaces it. TimeoutMs: how long to wait at most.
    void RequestPage(const QString &FileName, qint32 Page, qint32 TimeoutMs = 30000);
    // Shows a page that is already read (inverted while Inverted is set).
    void ShowPage(const TzqPageImage &Page);
    void CloseDocument();
    // The shown page, zones included, in the kit's image table; 0 without a page. It changes when
    // zones are painted and is released with the page.
    int PageImageId() const;
    bool HasDocument() const;
    bool Loading() const;
    qint32 PageCount() const;
    qint32 CurrentPage() const;
    // The file last asked for, and the file whose page is on view.
    QString FileName() const;
    QString ShownFileName() const;
    const QImage &PageImage() const;
    // The page as shown (inverted, zones painted): the pixels PageImageId holds, shared without a
    // copy; null without a page.
    const QImage &ShownPicture() const;

    void ZoomIn();
    void ZoomOut();
    // Shows the area (page pixels) as large as the view allows.
    void ZoomToArea(const QRectF &Area);
    // The area of the page the view shows now, in page pixels.
    QRectF DisplayedArea() const;
    bool Inverted = false;
    // While another window shows the page (the extra view), this view still reads it but shows an
    // empty area and takes no clicks.
    void SetPageHidden(bool Hidden);
    bool PageHidden() const;

    // Filled areas painted onto the shown page, in page pixels (zones), without anti-aliasing; they
    // stay until the page is shown again. The view keeps its place.
    struct Zone
    {
        QRect Rect;
        QColor Fill;
        int Radius = 0;
    };
    void PaintZones(const QList<Zone> &Zones);
    // Turns the shown page by quarter turns clockwise (1: 90 degrees, 3: 270), so that zones painted
    // later land on the turned page too. FileTurned: the page's file was turned the same way, and
    // its zones will be the turned file's; else they stay the file's and are turned when painted.
    void Turn(int Rotation, bool FileTurned);

    // The page arrived and is shown; or reading it failed (Error) or timed out.
    std::function<void(const TzqPageImage &Page)> Loaded;

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
    // The picture into the kit's table and on view.
    void display(const QImage &Picture);
    // A page that could not be shown (What: the file and page asked for): the view shows none, and
    // the failure is logged unless it is the one logged last.
    void showFailure(const QString &What, const TzqPageImage &Failed);
    static QRect turned(const QRect &Rect, const QSize &Page, int Turns);
};

} // namespace zq
