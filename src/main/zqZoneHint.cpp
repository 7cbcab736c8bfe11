/*
 * Converts, enlarges and searches zones, and fills the hint that shows a zone's picture, text and
 * field name. The geometry functions work on their arguments alone. The functions for captions and
 * values read the core's active application, choosing between header and table by the active work
 * space. JumpToNextField and AppendedToFocusedValue also act on the index mask, and both do so
 * before they read the field concerned.
 */
#include "main/zqZoneHint.h"

#include "client/zqDovraHelper.h"
#include "platform/imagingkit/KitImaging.h"
#include "ui/QuvHintX.h"
#include "ui/zqStyler.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace zq::zones {

QRect TwipsToPixels(const TRelRect &Zone, double XRes, double YRes)
{
    TAdvRect r;
    dovra::TwipsToPixelRect(Zone, r, float(XRes), float(YRes));
    return QRect(r.Left, r.Top, r.Width, r.Height);
}

TRelRect PixelsToTwips(const QRect &Zone, double XRes, double YRes)
{
    TRelRect r;
    // Without a resolution there is nothing to divide by, so the rectangle goes back as it was
    // made.
    if (XRes <= 0 || YRes <= 0)
        return r;
    // At 200 pixels an inch, 300 pixels are 1.5 inches, which gives 2160 twips.
    r.Left = Zone.left() / XRes * 1440;
    r.Top = Zone.top() / YRes * 1440;
    r.Width = Zone.width() / XRes * 1440;
    r.Height = Zone.height() / YRes * 1440;
    // Right is left plus width; QRect::right() would be one pixel less.
    r.Right = r.Left + r.Width;
    r.Bottom = r.Top + r.Height;
    return r;
}

QRect GrownZone(const QRect &Zone)
{
    // A 400 x 100 zone grows by 20 on each side to 440 x 140; the limit of 200 is reached at a
    // shorter side of 1000.
    const int grow = std::min(int(std::lround(0.2 * std::min(Zone.width(), Zone.height()))), 200);
    return Zone.adjusted(-grow, -grow, grow, grow);
}

QRect ZoneZoomArea(const QRect &Zone, int PageWidth, double XRes, qint32 Factor)
{
    if (XRes <= 0)
        return Zone;
    const double inches = std::lround(PageWidth / XRes / 2);
    // For a page 1654 pixels wide at 200 an inch, half the width rounds to 4 inches; factor 25
    // leaves 3 of them, a margin of 600 pixels. The horizontal resolution serves all four sides.
    const int margin = int(std::lround(XRes * (inches - Factor / 100.0 * inches)));
    return Zone.adjusted(-margin, -margin, margin, margin);
}

QRect FieldOverlay(const QRect &Zone)
{
    // A zone of 200 x 50 at (100, 100) becomes 240 x 60 at (80, 95).
    return QRect(int(std::lround(Zone.left() - 0.1 * Zone.width())),
                 int(std::lround(Zone.top() - 0.1 * Zone.height())), int(std::lround(1.2 * Zone.width())),
                 int(std::lround(1.2 * Zone.height())));
}

qint32 ZoneAt(const TzqSCOZones &Zones, const QPoint &Point, qint32 Page)
{
    // Where zones overlap, the one earlier in the list wins.
    for (qint32 i = 0; i < Zones.size(); ++i)
        if ((Page < 0 || Zones.at(i).Page == Page) && RectOf(Zones.at(i).Rect).contains(Point))
            return i;
    return -1;
}

qint32 ZonesInside(const TzqSCOZones &Zones, const QRect &Area, qint32 Page, QString &Text)
{
    qint32 count = 0;
    Text.clear();
    // A zone that the area's edge cuts through is left out.
    for (const TzqSCOZone &z : Zones)
        if ((Page < 0 || z.Page == Page) && Area.contains(RectOf(z.Rect))) {
            Text += z.Text + u' ';
            ++count;
        }
    return count;
}

TQuvHintX *MakeZoneHint(QWidget *Parent, HintStyle Style)
{
    const bool main = Style == HintStyle::MainWindow;
    auto *hint = new TQuvHintX(Parent);
    hint->BorderWidth = 12;
    hint->Color = 0xFFFFFF;
    hint->DeltaImageText = 10;
    hint->DeltaShowX = 5;
    hint->DeltaShowY = 5;
    // These colour numbers hold red in the lowest byte and blue in the highest: 11636338 is
    // 0xB18E72, so red is 0x72.
    hint->FrameColor = main ? 7566195 : 11636338; // grey 115 / red 114, green 142, blue 177
    hint->FrameWidth = 1;
    hint->ImageBorderWidth = 2;
    hint->resize(300, 250);
    hint->ImageColor = 0xFFFFFF;
    hint->ImageHeight = 60;
    QFont font = TzqStyler::DefaultFont();
    font.setPointSize(main ? 10 : 11);
    hint->setFont(font);
    QFont caption = font;
    caption.setPointSize(main ? 13 : 11);
    caption.setBold(true);
    hint->CaptionFont = caption;
    hint->CaptionFontColor = main ? 4079166 : 36332; // grey 62 / red 236, green 141, blue 0
    hint->hide();
    return hint;
}

QString TableFieldCaption(const dovra::TzqApplication &App, qint32 TableField)
{
    return TableField >= 0 && TableField < App.TableFields.Fields.size()
               ? App.TableFields.Fields.at(TableField).Properties.DisplayText
               : QString();
}

QString HintCaption(const dovra::TzqApplication &App, qint32 TableField)
{
    const dovra::TzqView &view = App.View;
    if (view.FieldFocus < 0)
        return {};
    if (view.ActiveWorkSpace == dovra::TzqWorkSpace::zqWS_Header) {
        // The value and the display text come from two lists, so the focus must lie within both.
        if (view.FieldFocus >= App.HeaderFieldScheme.size() || view.FieldFocus >= App.HeaderFields.size())
            return {};
        QString value = App.HeaderFields.at(view.FieldFocus).Value.toString();
        // The dots come on top of the 40 characters, so a value of 50 shows as 43.
        if (value.size() > 40)
            value = value.left(40) + QStringLiteral("...");
        return App.HeaderFieldScheme.at(view.FieldFocus).DisplayText + QStringLiteral(" [") + value + u']';
    }
    return TableFieldCaption(App, TableField);
}

QPixmap HintPicture(dovra::TzqView &View, const QRect &Zone, imagingkit::TGdPNetImaging *Imaging)
{
    if (Zone.isEmpty() || View.DocImgId == 0)
        return {};
    // The bitmap stays in the view for later hints; while it is set, DocImgId is not converted
    // again.
    if (View.Bitmap.isNull()) {
        imagingkit::TGdPNetImaging own;
        imagingkit::TGdPNetImaging &kit = Imaging ? *Imaging : own;
        View.Bitmap = kit.GetHBitmapFromGdPictureImageI(View.DocImgId);
    }
    // At the page's edge the grown zone reaches past the bitmap, and the white fill remains there.
    const QRect grown = Zone.adjusted(-1, -1, 1, 1);
    QImage part(grown.size(), QImage::Format_RGB32);
    part.fill(Qt::white);
    QPainter p(&part);
    p.drawImage(QPoint(0, 0), View.Bitmap, grown);
    p.end();
    return QPixmap::fromImage(part);
}

void JumpToNextField(dovra::TzqDovraTools &Core, TQuvHintX *Hint)
{
    const dovra::TzqApplication &app = Core.ActiveApplication;
    // Being a reference into Core, view shows the focus as the jump below leaves it.
    const dovra::TzqView &view = app.View;
    const bool header = view.ActiveWorkSpace == dovra::TzqWorkSpace::zqWS_Header;
    if (header)
        Core.IndexMask.JumpToNextHeaderIndexField(view.FieldFocus);
    else
        Core.IndexMask.JumpToNextTableIndexField(view.FieldFocus);
    if (!Hint)
        return;
    if (header && view.FieldFocus >= 0 && view.FieldFocus < app.HeaderFieldScheme.size())
        Hint->HintCaption = app.HeaderFieldScheme.at(view.FieldFocus).DisplayText;
    else if (const qint32 column = Core.IndexMask.Table.CurrentField(); !header && column >= 0)
        Hint->HintCaption = TableFieldCaption(app, column);
    Hint->update();
}

QString AppendedToFocusedValue(dovra::TzqDovraTools &Core, const QString &Text)
{
    // The value below is taken from the stored fields, so what was typed into the mask has to be
    // read back first.
    Core.IndexMask.GetValuesFromIndexMask(true, true, -1, false);
    const dovra::TzqApplication &app = Core.ActiveApplication;
    const dovra::TzqView &view = app.View;
    QString current;
    if (view.ActiveWorkSpace == dovra::TzqWorkSpace::zqWS_Header) {
        if (view.FieldFocus >= 0 && view.FieldFocus < app.HeaderFields.size())
            current = app.HeaderFields.at(view.FieldFocus).Value.toString();
    } else {
        const dovra::TzqIndexMaskTable &table = Core.IndexMask.Table;
        const QPoint at = table.CurrentCell();
        if (const dovra::TzqTableIndexField *cell = table.Cell(at.x(), at.y()))
            current = cell->Value.toString();
    }
    // Without a focused field or cell, current is empty and the result starts with the blank.
    return current + u' ' + Text;
}

} // namespace zq::zones
