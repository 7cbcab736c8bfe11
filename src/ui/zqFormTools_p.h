#pragma once

// Not interface: shared pieces of the toolkit's fixed-layout windows.

#include "text/zqTypes.h"
#include "ui/zqColors.h"
#include "ui/zqComponents.h"

#include <QtGui/QFont>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

class QPainter;

namespace zq::ui_p {

// A font of the layouts: family and size in pixels.
QFont pixelFont(const QString &family, int pixels, bool bold = false);
// The text colour of a widget.
void setTextColor(QWidget *w, TColor color);
// A background colour painted by the widget itself.
void setBackground(QWidget *w, TColor color);

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, const QRect &geometry);
QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text, const QRect &geometry,
                        bool isDefault);
QWidget *makePanel(QWidget *parent, const QString &name, TColor color);

// Centres a window on the window of its parent (the main window); nothing without a parent.
void centreOnOwner(QWidget *w);

// A 1-pixel frame along the inside of the rectangle.
void drawFrame(QPainter &p, const QRect &r, TColor color);

// Pictures of the toolkit's own: an information sign and a note, drawn at the given size.
QPixmap informationPicture(int size);
QPixmap notePicture(int size);
// A page with a folded corner (document thumbnails), a folder (open or closed, grey when disabled),
// a magnifier and a plug-in puzzle piece; each square of the given size.
QPixmap documentPicture(int size);
QPixmap folderPicture(int size, bool open, bool grayed);
QPixmap magnifierPicture(int size);
QPixmap userexitPicture(int size);
// A faint stack of pages: the viewer's placeholder.
QPixmap stackedSheetsPicture(int size);

} // namespace zq::ui_p
