#pragma once

// The extra view: a second top-level window that shows the current page in a viewer of its own
// while the main window's "Extra view" button is down. Loading, paging, zones and zoom come from the
// main window's viewer code, which treats this viewer as the active one meanwhile; the window adds
// its remembered placement, quick zooms to nine regions of the page (Ctrl + numeric pad), the zone
// hint, Ctrl-click capture of zone text and field training.
//
// Threads: the GUI thread.

#include "client/zqDovraHelper.h"

#include <QtWidgets/QWidget>

#include <memory>

class QLabel;

namespace zq {

class TQuvHintX;

namespace imagingkit {
class TGdPNetImaging;
class TGdPNetViewer;
} // namespace imagingkit

class TExtraViewForm : public QWidget
{
    Q_OBJECT
public:
    explicit TExtraViewForm(QWidget *Parent = nullptr);
    ~TExtraViewForm() override;

    QWidget *MainPanel = nullptr;
    imagingkit::TGdPNetViewer *GdViewer = nullptr;
    QWidget *DocBackgroundPanel = nullptr;
    QLabel *DocBackgroundImage = nullptr;
    TQuvHintX *SCOHint = nullptr;
    // The window's own imaging object: it turns the shown page into the hint's picture.
    std::unique_ptr<imagingkit::TGdPNetImaging> GdImaging;
    // Set by the main window before the first show.
    dovra::TzqDovraTools *DovraTools = nullptr;
    Qt::MouseButton LastMouseButton = Qt::NoButton;

    // The placement value below HKCU "SOFTWARE\talvo\Dovra\Appearance".
    static QString PlacementValue() { return QStringLiteral("ExtraViewWindow"); }
    static QString DefaultPlacement() { return QStringLiteral("100,100,700,900"); }

    // The area of the page (document pixels) a numeric-pad digit zooms to; empty for 0.
    [[nodiscard]] static QRect RegionOf(int Digit, int PageWidth, int PageHeight);
    // Ctrl + numeric pad: zooms the viewer; true when the key was taken.
    bool FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers);
    void GdViewerViewerMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers);
    void GdViewerViewerMouseMove();
    void GdViewerViewerMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers);
    void GdViewerViewerDoubleClick(Qt::MouseButton Button);

protected:
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void changeEvent(QEvent *Event) override;

private:
    void hideHint();
    // Maximised, the window fills the work area of its own screen (the screen less its panels).
    void fitToWorkArea();
    bool m_activated = false;
};

} // namespace zq
