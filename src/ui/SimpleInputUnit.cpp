/*
 * Builds a fixed-size, frameless dialog with a label, a line edit and two buttons, and draws its
 * own border. The buttons end the dialog through accept and reject, so the caller learns the
 * choice from the dialog result and reads the text from the edit itself.
 */
#include "ui/SimpleInputUnit.h"

#include "ui/zqFormTools_p.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>

namespace zq {

using namespace ui_p;

TSimpleInputForm::TSimpleInputForm(QWidget *Parent) : TzqDialog(Parent, Qt::FramelessWindowHint)
{
    NameComponent(this, QStringLiteral("SimpleInputForm"), QStringLiteral("TSimpleInputForm"));
    setWindowTitle(QStringLiteral("Inputbox"));
    setFixedSize(529, 121);
    setBackground(this, 0xFFFFFF);
    setFont(pixelFont(QStringLiteral("Tahoma"), 11));
    InputLabel = makeLabel(this, QStringLiteral("InputLabel"), QString(), QRect(24, 27, 481, 16));
    InputLabel->setFont(pixelFont(QStringLiteral("Tahoma"), 11, true));
    InputEdit = NameComponent(new QLineEdit(this), QStringLiteral("InputEdit"), QStringLiteral("TEdit"));
    InputEdit->setGeometry(24, 45, 481, 21);
    OkButton =
        makeButton(this, QStringLiteral("OkButton"), QStringLiteral("Ok"), QRect(352, 72, 73, 25), true);
    CancelButton = makeButton(this, QStringLiteral("CancelButton"), QStringLiteral("Cancel"),
                              QRect(432, 72, 73, 25), false);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Centring comes before the base handler and is repeated at each show, so a reused dialog follows
// its owner. Focus goes to the edit last, ready for typing.
void TSimpleInputForm::showEvent(QShowEvent *event)
{
    centreOnOwner(this);
    TzqDialog::showEvent(event);
    InputEdit->setFocus();
}

// The frame is drawn after the base painting, which would otherwise cover it.
void TSimpleInputForm::paintEvent(QPaintEvent *event)
{
    TzqDialog::paintEvent(event);
    QPainter p(this);
    drawFrame(p, rect(), 13224393);
}

} // namespace zq
