/*
 * Builds a frameless wait window with a picture, text labels and two progress bars drawn by a
 * small widget defined here. The labels and bars are independent: moving a bar changes no text, so
 * whoever reports progress must set the percentage label as well. The setters only schedule a
 * repaint, which appears once the event loop runs.
 */
#include "ui/WaitUnit.h"

#include "ui/zqFormTools_p.h"

#include <QtGui/QPainter>

namespace zq {

using namespace ui_p;

TzqMetroProgressBar::TzqMetroProgressBar(QWidget *Parent) : QWidget(Parent)
{
    setProperty(kComponentClassProperty, QStringLiteral("TAdvSmoothProgressBar"));
}

// Out-of-range values are clamped, so 130 is kept as 100 and -5 as 0; paintEvent relies on this to
// keep the fill inside the widget.
void TzqMetroProgressBar::SetPosition(qint32 Value)
{
    FPosition = qBound(0, Value, 100);
    update();
}

void TzqMetroProgressBar::SetColor(TColor Value)
{
    FColor = Value;
    update();
}

void TzqMetroProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(230, 230, 230));
    // Multiplying before dividing keeps the integer share accurate: a width of 497 at position 33
    // gives 16401 / 100, so 164 pixels.
    p.fillRect(QRect(0, 0, width() * FPosition / 100, height()), ToQColor(FColor));
}

TWaitForm::TWaitForm(QWidget *Parent) : QDialog(Parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    NameComponent(this, QStringLiteral("WaitForm"), QStringLiteral("TWaitForm"));
    setWindowTitle(QStringLiteral("WaitForm"));
    setFixedSize(545, 145);
    // Slightly translucent: 242 / 255 is about 95 percent opacity.
    setWindowOpacity(242.0 / 255.0);
    setBackground(this, 0xFFFFFF);
    setFont(pixelFont(QStringLiteral("Tahoma"), 11));

    InfoImage = NameComponent(new QLabel(this), QStringLiteral("InfoImage"), QStringLiteral("TImage"));
    InfoImage->setGeometry(24, 29, 48, 48);
    InfoImage->setPixmap(informationPicture(48));
    WaitLabel = makeLabel(this, QStringLiteral("WaitLabel"), QStringLiteral("Please wait..."),
                          QRect(88, 21, 433, 18));
    WaitLabel->setFont(pixelFont(QStringLiteral("Tahoma"), 12, true));
    setTextColor(WaitLabel, 0xC0C0C0);
    OperationLabel = makeLabel(this, QStringLiteral("OperationLabel"), QStringLiteral("Current operation"),
                               QRect(88, 48, 433, 14));
    OperationLabel->setFont(pixelFont(QStringLiteral("Tahoma"), 11, true));
    StatusLabel = makeLabel(this, QStringLiteral("StatusLabel"), QStringLiteral("Operation status"),
                            QRect(88, 64, 433, 14));
    PercentLabel =
        makeLabel(this, QStringLiteral("PercentLabel"), QStringLiteral("0%"), QRect(389, 88, 60, 12));
    PercentLabel->setFont(pixelFont(QStringLiteral("Tahoma"), 9));
    PercentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextColor(PercentLabel, 0xC0C0C0);
    // This label overlaps the right end of the operation and status labels. Being created later,
    // it lies above them, so long texts there run underneath it.
    BigStatusLabel =
        makeLabel(this, QStringLiteral("BigStatusLabel"), QStringLiteral("00001"), QRect(401, 44, 120, 42));
    BigStatusLabel->setFont(pixelFont(QStringLiteral("Courier New"), 40));
    BigStatusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    MainProgressBar = NameComponent(new TzqMetroProgressBar(this), QStringLiteral("MainProgressBar"),
                                    QStringLiteral("TAdvSmoothProgressBar"));
    MainProgressBar->setGeometry(24, 104, 497, 25);
    MainProgressBar->SetColor(12217663);
    TrafficProgressBar = NameComponent(new TzqMetroProgressBar(this), QStringLiteral("TrafficProgressBar"),
                                       QStringLiteral("TAdvSmoothProgressBar"));
    TrafficProgressBar->setGeometry(455, 86, 66, 15);
    TrafficProgressBar->SetColor(15724527);
}

// The window is centred again at each show, since its owner may have moved in between.
void TWaitForm::showEvent(QShowEvent *event)
{
    centreOnOwner(this);
    QDialog::showEvent(event);
}

void TWaitForm::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter p(this);
    drawFrame(p, rect(), 13224393);
}

} // namespace zq
