/*
 * Edits the text of a note in a small borderless window with rounded corners. The constructor
 * builds the picture, the memo and two buttons at fixed places; resizeEvent repeats that layout
 * for the current size and cuts the window's shape, which paintEvent then outlines. Keys reach
 * eventFilter before the memo, so Enter can end the dialog through OkButton. The text stays in
 * NoteMemo, so the caller has to go by the dialog result.
 */
#include "ui/EditNoteUnit.h"

#include "ui/zqFormTools_p.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRegion>
#include <QtWidgets/QPlainTextEdit>

namespace zq {

using namespace ui_p;

TEditNoteForm::TEditNoteForm(QWidget *Parent) : TzqDialog(Parent, Qt::FramelessWindowHint)
{
    NameComponent(this, QStringLiteral("EditNoteForm"), QStringLiteral("TEditNoteForm"));
    setWindowTitle(QStringLiteral("Edit note"));
    // The window is still hidden here, so Qt holds the resize event back until it is shown; by
    // then the memo and buttons that resizeEvent moves exist.
    resize(347, 207);
    setBackground(this, 0xFFFFFF);
    setFont(pixelFont(QStringLiteral("Tahoma"), 11));

    Image1 = NameComponent(new QLabel(this), QStringLiteral("Image1"), QStringLiteral("TImage"));
    Image1->setGeometry(8, 8, 24, 24);
    Image1->setPixmap(notePicture(24));
    NoteMemo = NameComponent(new QPlainTextEdit(this), QStringLiteral("NoteMemo"), QStringLiteral("TMemo"));
    NoteMemo->setGeometry(40, 8, 297, 158);
    NoteMemo->setFrameShape(QFrame::NoFrame);
    NoteMemo->setFont(pixelFont(QStringLiteral("Tahoma"), 11, true));
    NoteMemo->installEventFilter(this);
    OkButton =
        makeButton(this, QStringLiteral("OkButton"), QStringLiteral("Ok"), QRect(184, 172, 75, 25), true);
    CancelButton = makeButton(this, QStringLiteral("CancelButton"), QStringLiteral("Cancel"),
                              QRect(264, 172, 73, 25), false);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TEditNoteForm::showEvent(QShowEvent *event)
{
    TzqDialog::showEvent(event);
    NoteMemo->setFocus();
}

void TEditNoteForm::resizeEvent(QResizeEvent *event)
{
    TzqDialog::resizeEvent(event);
    // The memo is anchored on all sides; the window is cut to a rounded rectangle.
    NoteMemo->setGeometry(40, 8, width() - 50, height() - 49);
    // At the first size of 347 by 207 this gives 184 and 172, the place the constructor used, so
    // the margins to the right and bottom edges stay fixed.
    OkButton->move(width() - 163, height() - 35);
    CancelButton->move(width() - 83, height() - 35);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void TEditNoteForm::paintEvent(QPaintEvent *event)
{
    TzqDialog::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ToQColor(13224393), 1));
    p.setBrush(Qt::NoBrush);
    // Half a pixel inwards puts the one-pixel pen on pixel centres, just inside the mask of the
    // same radius.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

bool TEditNoteForm::eventFilter(QObject *watched, QEvent *event)
{
    // Keys typed after the note closed are not its own.
    if (watched == NoteMemo && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        !isVisible())
        return true;
    // Enter confirms the note instead of breaking the line; Ctrl+Enter breaks it.
    if (watched == NoteMemo && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter on the numeric keypad carries KeypadModifier, so that bit is masked out first.
            // Only Ctrl by itself breaks the line: Shift+Enter and Ctrl+Shift+Enter confirm.
            if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier)
                NoteMemo->insertPlainText(QStringLiteral("\n"));
            else
                OkButton->click();
            return true;
        }
    }
    return TzqDialog::eventFilter(watched, event);
}

} // namespace zq
