#include "ui/zqFormTools_p.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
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
    pal.setColor(QPalette::WindowText, ToQColor(color));
    pal.setColor(QPalette::Text, ToQColor(color));
    pal.setColor(QPalette::ButtonText, ToQColor(color));
    w->setPalette(pal);
}

void setBackground(QWidget *w, TColor color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, ToQColor(color));
    pal.setColor(QPalette::Base, ToQColor(color));
    w->setPalette(pal);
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
    auto *p = NameComponent(new QWidget(parent), name, QStringLiteral("TPanel"));
    setBackground(p, color);
    return p;
}

void drawFrame(QPainter &p, const QRect &r, TColor color)
{
    p.setPen(QPen(ToQColor(color), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

QPixmap informationPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(63, 109, 186));
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    p.setBrush(Qt::white);
    const double u = size / 12.0;
    p.drawEllipse(QRectF(5.2 * u, 2.4 * u, 1.6 * u, 1.6 * u));
    p.drawRoundedRect(QRectF(5.3 * u, 4.8 * u, 1.4 * u, 4.8 * u), 0.4 * u, 0.4 * u);
    return pm;
}

QPixmap notePicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double u = size / 16.0;
    QPainterPath page;
    page.moveTo(2 * u, 1 * u);
    page.lineTo(14 * u, 1 * u);
    page.lineTo(14 * u, 11 * u);
    page.lineTo(10 * u, 15 * u);
    page.lineTo(2 * u, 15 * u);
    page.closeSubpath();
    p.setPen(QPen(QColor(176, 150, 40), 1));
    p.setBrush(QColor(255, 226, 110));
    p.drawPath(page);
    p.setPen(QPen(QColor(150, 125, 30), 1));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(4 * u, (5 + 3 * i) * u), QPointF(12 * u, (5 + 3 * i) * u));
    return pm;
}

} // namespace zq::ui_p
