/*
 * Builds the labels, buttons and panels of windows that place their controls by fixed coordinates,
 * and paints the small pictures they show. The make functions tag each widget with its component
 * name and class and leave it owned by its parent. Most pictures go through drawnPicture, which
 * prepares a transparent pixmap and hands the drawing code a scale unit, so one set of coordinates
 * serves different sizes.
 */
#include "ui/zqFormTools_p.h"

#include <QtGui/QPainter>
#include <QtGui/QPalette>

namespace zq::ui_p {

QFont pixelFont(const QString &family, int pixels, bool bold)
{
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

void setTextColor(QWidget *w, TColor color)
{
    QPalette pal = w->palette();
    // Labels draw with WindowText, edit fields and lists with Text, and buttons with ButtonText,
    // so all three are set for one helper to serve each kind.
    pal.setColor(QPalette::WindowText, ToQColor(color));
    pal.setColor(QPalette::Text, ToQColor(color));
    pal.setColor(QPalette::ButtonText, ToQColor(color));
    w->setPalette(pal);
}

void setBackground(QWidget *w, TColor color)
{
    QPalette pal = w->palette();
    // Plain widgets fill with Window, while edit fields and lists fill with Base.
    pal.setColor(QPalette::Window, ToQColor(color));
    pal.setColor(QPalette::Base, ToQColor(color));
    w->setPalette(pal);
    // Without this a plain child widget lets its parent's background show through.
    w->setAutoFillBackground(true);
}

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, const QRect &geometry)
{
    auto *l = NameComponent(new QLabel(text, parent), name, QStringLiteral("TLabel"));
    l->setGeometry(geometry);
    return l;
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text, const QRect &geometry,
                        bool isDefault)
{
    auto *b = NameComponent(new QPushButton(text, parent), name, QStringLiteral("TButton"));
    b->setGeometry(geometry);
    b->setDefault(isDefault);
    // Push buttons inside a dialog are auto-default from the start, so a focused one would take
    // over the Enter key; turning it off leaves Enter to the one default button.
    b->setAutoDefault(isDefault);
    if (isDefault) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
    }
    return b;
}

QWidget *makePanel(QWidget *parent, const QString &name, TColor color)
{
    // No geometry is set here; the caller has to place the panel.
    auto *p = NameComponent(new QWidget(parent), name, QStringLiteral("TPanel"));
    setBackground(p, color);
    return p;
}

void centreOnOwner(QWidget *w)
{
    // The parent may be a control deep inside a window, so its top-level window is taken. The size
    // of w must be final before the call, because half of it is subtracted from the centre.
    if (QWidget *owner = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        w->move(owner->frameGeometry().center() - QPoint(w->width() / 2, w->height() / 2));
}

void drawFrame(QPainter &p, const QRect &r, TColor color)
{
    p.setPen(QPen(ToQColor(color), 1));
    p.setBrush(Qt::NoBrush);
    // A 1-pixel pen makes drawRect cover one pixel more than the width and height, so a 10 by 10
    // rectangle is drawn as 9 by 9 to stay inside.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

namespace {

// A square transparent picture drawn on a 16-unit grid.
template <class Draw> QPixmap drawnPicture(int size, Draw draw)
{
    QPixmap pm(size, size);
    // A new pixmap has undefined content until it is filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // At size 32 the unit is 2.0, so a point at 8 on the grid lands on pixel 16, the middle.
    draw(p, size / 16.0);
    return pm;
}

// A sheet with ruled lines: notes and documents differ in outline and colours.
QPixmap ruledSheet(int size, const QPolygonF &outline, const QColor &edge, const QColor &fill,
                   const QColor &rule, const QLineF &firstRule, double step, int rules)
{
    return drawnPicture(size, [&](QPainter &p, double u) {
        QPolygonF scaled;
        for (const QPointF &pt : outline)
            scaled << pt * u;
        // The edge never gets thinner than one pixel: at size 16 the 0.6 is raised to 1, at size
        // 48 it is 1.8.
        p.setPen(QPen(edge, qMax(1.0, u * 0.6)));
        p.setBrush(fill);
        p.drawPolygon(scaled);
        p.setPen(QPen(rule, qMax(1.0, u * 0.5)));
        // Each rule is the first one shifted down by step units; the note's start at 5 with step
        // 3, giving heights 5, 8 and 11.
        for (int i = 0; i < rules; ++i)
            p.drawLine(QLineF(firstRule.p1() * u, firstRule.p2() * u).translated(0, i * step * u));
    });
}

} // namespace

QPixmap informationPicture(int size)
{
    return drawnPicture(size, [size](QPainter &p, double) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(63, 109, 186));
        p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
        p.setBrush(Qt::white);
        // The letter uses a grid of 12 units of its own, not the 16 handed in, while the disc is
        // inset by one pixel at any size.
        const double u = size / 12.0;
        p.drawEllipse(QRectF(5.2 * u, 2.4 * u, 1.6 * u, 1.6 * u));
        p.drawRoundedRect(QRectF(5.3 * u, 4.8 * u, 1.4 * u, 4.8 * u), 0.4 * u, 0.4 * u);
    });
}

QPixmap notePicture(int size)
{
    return ruledSheet(size, QPolygonF({{2, 1}, {14, 1}, {14, 11}, {10, 15}, {2, 15}}), QColor(176, 150, 40),
                      QColor(255, 226, 110), QColor(150, 125, 30), QLineF(4, 5, 12, 5), 3, 3);
}

QPixmap documentPicture(int size)
{
    return ruledSheet(size, QPolygonF({{3, 1}, {10, 1}, {13, 4}, {13, 15}, {3, 15}}), QColor(140, 150, 165),
                      Qt::white, QColor(190, 198, 210), QLineF(5, 6, 11, 6), 2.2, 4);
}

QPixmap folderPicture(int size, bool open, bool grayed)
{
    return drawnPicture(size, [open, grayed](QPainter &p, double u) {
        const QColor body = grayed ? QColor(190, 190, 190) : QColor(236, 190, 80);
        const QColor edge = grayed ? QColor(150, 150, 150) : QColor(190, 140, 40);
        p.setPen(QPen(edge, qMax(1.0, u * 0.6)));
        // The darker back goes first, so that the front drawn over it leaves a strip visible at
        // the top. The open front is a slanted shape, the closed one upright.
        p.setBrush(body.darker(110));
        p.drawRoundedRect(QRectF(1 * u, 3 * u, 14 * u, 11 * u), u, u);
        p.setBrush(body);
        if (open)
            p.drawPolygon(QPolygonF({QPointF(3 * u, 7 * u), QPointF(15.5 * u, 7 * u),
                                     QPointF(13.5 * u, 14 * u), QPointF(1 * u, 14 * u)}));
        else
            p.drawRoundedRect(QRectF(1 * u, 5.5 * u, 14 * u, 8.5 * u), u, u);
    });
}

QPixmap magnifierPicture(int size)
{
    return drawnPicture(size, [](QPainter &p, double u) {
        // The handle comes before the lens, whose fill and rim then cover the handle's inner end.
        p.setPen(QPen(QColor(80, 90, 110), 2 * u, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10 * u, 10 * u), QPointF(14.5 * u, 14.5 * u));
        p.setBrush(QColor(220, 232, 248));
        p.setPen(QPen(QColor(80, 90, 110), 1.4 * u));
        p.drawEllipse(QRectF(1.5 * u, 1.5 * u, 9.5 * u, 9.5 * u));
    });
}

QPixmap userexitPicture(int size)
{
    return drawnPicture(size, [](QPainter &p, double u) {
        p.setPen(QPen(QColor(40, 110, 70), u));
        p.setBrush(QColor(90, 170, 110));
        // The two circles are drawn after the body and overlap its top and right edges, so they
        // read as knobs joined to it.
        p.drawRoundedRect(QRectF(2 * u, 5 * u, 10 * u, 9 * u), 1.5 * u, 1.5 * u);
        p.drawEllipse(QRectF(5 * u, 1.5 * u, 4 * u, 4 * u));
        p.drawEllipse(QRectF(10.5 * u, 7.5 * u, 4 * u, 4 * u));
    });
}

QPixmap stackedSheetsPicture(int size)
{
    return drawnPicture(size, [size](QPainter &p, double) {
        for (int i = 0; i < 3; ++i) {
            // Each sheet lies 8 percent further right and 6 percent lower than the one before and
            // covers part of it. At size 200 the left edges are 36, 52 and 68; the last sheet ends
            // at 84 percent across and 90 percent down, inside the picture.
            const QRectF sheet(size * (0.18 + 0.08 * i), size * (0.12 + 0.06 * i), size * 0.5, size * 0.66);
            p.setPen(QPen(QColor(214, 218, 226), 2));
            p.setBrush(QColor(246, 247, 250));
            p.drawRoundedRect(sheet, 4, 4);
            p.setPen(QPen(QColor(226, 229, 236), 3));
            // Odd lines stop 5 percent of the size earlier than even ones, which gives the look of
            // ragged text.
            for (int line = 0; line < 6; ++line)
                p.drawLine(QPointF(sheet.left() + size * 0.06, sheet.top() + size * (0.1 + 0.08 * line)),
                           QPointF(sheet.right() - size * (0.06 + 0.05 * (line % 2)),
                                   sheet.top() + size * (0.1 + 0.08 * line)));
        }
    });
}

} // namespace zq::ui_p
