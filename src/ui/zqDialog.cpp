/*
 * Moves the cancelling Escape of QDialog from key press to key release, through an overridable
 * hook.
 */
#include "ui/zqDialog.h"

#include <QtGui/QKeyEvent>

namespace zq {

void TzqDialog::FormKeyUp(int Key)
{
    if (Key == Qt::Key_Escape)
        reject();
}

void TzqDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject on this press, so it must not see it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TzqDialog::keyReleaseEvent(QKeyEvent *event)
{
    // A held key also sends repeated releases; only the real one counts.
    if (!event->isAutoRepeat())
        FormKeyUp(event->key());
    QDialog::keyReleaseEvent(event);
}

} // namespace zq
