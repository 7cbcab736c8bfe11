#pragma once

// What the two page viewers share about zones: field zones kept in twips and shown in page pixels,
// the grown areas a zone zoom shows, the recognised zones under the mouse and the zone hint that
// shows their text.
//
// Threads: the GUI thread.

#include "client/zqDovraZQT.h"
#include "text/zqTypes_records.h"

#include <QtCore/QRect>
#include <QtGui/QPixmap>

class QWidget;

namespace zq {
class TQuvHintX;
} // namespace zq

namespace zq::dovra {
class TzqDovraTools;
} // namespace zq::dovra

namespace zq::imagingkit {
class TGdPNetImaging;
} // namespace zq::imagingkit

namespace zq::zones {

// Twips (1440 an inch) to page pixels, each value rounded: left and width with the horizontal
// resolution, top and height with the vertical one; and back.
[[nodiscard]] QRect TwipsToPixels(const TRelRect &Zone, double XRes, double YRes);
[[nodiscard]] TRelRect PixelsToTwips(const QRect &Zone, double XRes, double YRes);
// A field zone grown on every side by a fifth of its shorter side, at most 200 pixels.
[[nodiscard]] QRect GrownZone(const QRect &Zone);
// The area a zone zoom shows: the zone with a margin that grows as the factor (10 ... 100) falls,
// from none at 100 up to half the page width in whole inches.
[[nodiscard]] QRect ZoneZoomArea(const QRect &Zone, int PageWidth, double XRes, qint32 Factor);
// The overlay of a field zone: 10 % larger on every side.
[[nodiscard]] QRect FieldOverlay(const QRect &Zone);

[[nodiscard]] inline QRect RectOf(const TRect &R)
{
    return QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
}
// Page -1: zones of every page.
// The first zone holding the point; -1 for none.
[[nodiscard]] qint32 ZoneAt(const TzqSCOZones &Zones, const QPoint &Point, qint32 Page);
// The zones wholly inside the area: their number, and their texts each followed by a blank.
qint32 ZonesInside(const TzqSCOZones &Zones, const QRect &Area, qint32 Page, QString &Text);

// The hint both viewers show, hidden, in Parent.
// The main window's hint and the extra view's differ in frame colour and fonts.
enum class HintStyle { MainWindow, ExtraView };
[[nodiscard]] TQuvHintX *MakeZoneHint(QWidget *Parent, HintStyle Style);
// The focused field: a header field's display text with its current value (40 characters at most),
// or the display text of TableField, the table's focused field (its CurrentField); empty without a
// focused field.
[[nodiscard]] QString HintCaption(const dovra::TzqApplication &App, qint32 TableField);
// The display text of a table field; empty for none.
[[nodiscard]] QString TableFieldCaption(const dovra::TzqApplication &App, qint32 TableField);
// Ctrl+right-click in either viewer: the mask's focus on to the next index field of the part in use
// (the header's next field or the table's next column), and the hint, when there is one, named after
// the field it reached.
void JumpToNextField(dovra::TzqDovraTools &Core, TQuvHintX *Hint);
// Ctrl+Shift+click in either viewer: the mask read back, then the focused header field's or table
// cell's current value, a blank and Text.
[[nodiscard]] QString AppendedToFocusedValue(dovra::TzqDovraTools &Core, const QString &Text);
// The page's part under the zone, grown by a pixel, on white; the view's page bitmap is made from
// the shown page image when first needed, by Imaging when given (a window's own imaging object).
[[nodiscard]] QPixmap HintPicture(dovra::TzqView &View, const QRect &Zone,
                                  imagingkit::TGdPNetImaging *Imaging = nullptr);

} // namespace zq::zones
