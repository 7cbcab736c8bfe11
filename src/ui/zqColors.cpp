/*
 * Packs and unpacks stored colour numbers; a system colour is resolved to its present palette
 * colour and cannot be turned back into its negative number.
 */
#include "ui/zqColors.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

namespace zq {

QColor ToQColor(TColor Color)
{
    if (Color < 0) {
        // The system colours the layouts name: button face (15), window (5), window text (8).
        const QPalette palette = QGuiApplication::palette();
        switch (Color & 0xFF) {
        case 5:
            return palette.color(QPalette::Base);
        case 8:
            return palette.color(QPalette::Text);
        default:
            return palette.color(QPalette::Button);
        }
    }
    // 0x0000FF gives pure red. Bits above the third byte are dropped, so clNone would come out
    // white.
    return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

TColor FromQColor(const QColor &Color)
{
    return TColor(Color.red() | (Color.green() << 8) | (Color.blue() << 16));
}

} // namespace zq
