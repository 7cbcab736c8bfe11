/*
 * Paints the rows of the page list and the binding list into pictures of their own, which the
 * caller then shows. DrawBlobItem draws one page and DrawTackItem one binding with a strip of its
 * pages, both back to front in numbered steps, so later steps cover earlier ones. Thumbnails come
 * from the caller's source if there is one, otherwise they are decoded and scaled here, and the
 * default picture fills in where none exists. MakeDefaultPictures has to fill the context first if
 * these pictures are to appear. BlobItemKey names the state a page row is drawn from.
 */
#include "main/zqListPainter.h"

#include "platform/rtl/DateTime.h"
#include "system/zqFiles.h"
#include "ui/zqStyler.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

using namespace zq::dovra;

namespace zq {

namespace {

// Alpha comes first in these values. Focus and selection share one blue and differ only in
// strength: alpha 0x46 against 0x1E.
const QColor kFocusWash = QColor::fromRgba(0x463F6DBA);
const QColor kSelectionWash = QColor::fromRgba(0x1E3F6DBA);
const QColor kBindingBlue = QColor::fromRgba(0xFF3F6DBA);
const QColor kBindingGrey = QColor::fromRgba(0xFF454545);
const QColor kDarkText = QColor::fromRgba(0xB4000000);
const QColor kIndexFill = QColor::fromRgba(0xE6FFFFFF);
const QColor kIndexOutline = QColor::fromRgba(0x96000000);
const QColor kRecoFill = QColor::fromRgba(0x6400FF00);
const QColor kRecoOutline = QColor::fromRgba(0xFF00FF00);
const QColor kHeaderText = QColor::fromRgba(0xB4FFFFFF);
const QColor kNoteOrange = QColor::fromRgba(0xFFEE771B);

// Halves to the even neighbour.
qint32 rnd(double v)
{
    // 2.5 gives 2 and 3.5 gives 4, under the default rounding mode; qRound would give 3 and 4.
    // Exchanging the two shifts badges and stripes by a pixel at some row heights.
    return qint32(std::nearbyint(v));
}

QFont font(qreal points, bool bold)
{
    QFont f = TzqStyler::DefaultFont();
    // Qt refuses a point size of zero or less, so very small rows still get a font of 1 point.
    f.setPointSizeF(qMax<qreal>(1, points));
    f.setBold(bold);
    return f;
}

void text(QPainter &p, const QRect &box, const QString &s, const QFont &f, const QColor &c,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop)
{
    p.setFont(f);
    p.setPen(c);
    p.drawText(box, int(align) | Qt::TextSingleLine, s);
}

// Every row shows the same few badges: each is drawn once into a picture of its own and copied
// from there, because Qt splits an antialiased ellipse's fill across its global thread pool and the
// GUI thread then waits for that pool's threads, which a loaded machine runs late.
void circle(QPainter &p, const QRectF &r, const QColor &fill, const QColor &outline, qreal width)
{
    p.setBrush(fill);
    p.setPen(QPen(outline, width));
    // The cached picture fits only a painter that neither scales nor moves; under a transform the
    // ellipse is drawn directly.
    if (!p.transform().isIdentity()) {
        p.drawEllipse(r);
        return;
    }
    // Room for the half of the outline that lies outside the ellipse, plus a pixel for its soft
    // edge. A circle at (2, 2) of size 20 with outline 1 has pad 2, so its picture starts at (0,
    // 0) and is 24 pixels wide.
    const qreal pad = std::ceil(width / 2) + 1;
    const QPoint at(qint32(std::floor(r.x() - pad)), qint32(std::floor(r.y() - pad)));
    const QRectF local = r.translated(-QPointF(at));
    // Holds the position inside the picture, not in the row: circles at different whole pixels
    // share one picture, while another fraction of a pixel gets its own, because its edge looks
    // different.
    const QString key = QString::asprintf("%.3f %.3f %.3f %.3f %08x %08x %.3f", local.x(), local.y(),
                                          local.width(), local.height(), fill.rgba(), outline.rgba(), width);
    // One cache per thread, so no lock is needed.
    thread_local QHash<QString, QImage> drawn;
    auto it = drawn.constFind(key);
    if (it == drawn.cend()) {
        // Bounds the memory: a full cache is emptied as a whole and fills up again with the badges
        // in use.
        if (drawn.size() > 256)
            drawn.clear();
        QImage badge(qint32(std::ceil(local.right() + pad)), qint32(std::ceil(local.bottom() + pad)),
                     QImage::Format_ARGB32_Premultiplied);
        badge.fill(Qt::transparent);
        QPainter b(&badge);
        // Takes over the row painter's hints, so that the copy has the same smooth edge as direct
        // drawing.
        b.setRenderHints(p.renderHints());
        b.setBrush(fill);
        b.setPen(QPen(outline, width));
        b.drawEllipse(local);
        b.end();
        it = drawn.insert(key, badge);
    }
    p.drawImage(at, *it);
}

QString longDateTime(rtl::TDateTime value)
{
    const QDateTime dt = rtl::DateTimeToQDateTime(value);
    const QLocale locale;
    return locale.toString(dt.date(), QLocale::LongFormat) + u' ' +
           locale.toString(dt.time(), QLocale::LongFormat);
}

QImage thumbOf(const dovra::TzqBlob &blob, const TzqListPainter::ThumbOf &thumb,
               const TzqListPainter::SizeOf &drawn)
{
    // Without the status flag no decoding is tried; the null picture tells the caller to draw the
    // default one.
    if (!blob.CompilerStatus.Thumbnail)
        return {};
    return thumb ? thumb(blob, drawn) : TzqListPainter::ScaleThumb(TzqListPainter::DecodeThumb(blob), drawn);
}

// The default picture at a row's size, scaled once per size.
QImage defaultThumbAt(const QImage &picture, const QSize &size)
{
    // The cache key of a QImage changes with its content, so a new default picture is not mistaken
    // for the old one at the same size.
    const QString key = QString::number(picture.cacheKey()) + u' ' + QString::number(size.width()) + u'x' +
                        QString::number(size.height());
    thread_local QHash<QString, QImage> scaled;
    auto it = scaled.constFind(key);
    if (it == scaled.cend()) {
        if (scaled.size() > 16)
            scaled.clear();
        // The wanted size is given back whatever the natural size is, so the picture is stretched
        // to exactly that size.
        it = scaled.insert(key, TzqListPainter::ScaleThumb(picture, [size](const QSize &) { return size; }));
    }
    return *it;
}

} // namespace

QImage TzqListPainter::DecodeThumb(const dovra::TzqBlob &Blob)
{
    QImage image;
    // Empty or unreadable data leaves the picture null, which the drawing code takes as no
    // thumbnail.
    if (!Blob.ThumbData.isEmpty())
        image.loadFromData(Blob.ThumbData, "JPEG");
    return image;
}

QImage TzqListPainter::ScaleThumb(const QImage &Thumb, const SizeOf &Drawn)
{
    if (Thumb.isNull())
        return {};
    // The caller's function alone decides the size, and the scaling below ignores proportions:
    // page rows pass a function that keeps them, the binding strip one that forces a square.
    const QSize size = Drawn(Thumb.size());
    if (size.isEmpty())
        return {};
    // In the rows' own format, so that drawing it is a plain copy of lines.
    const QImage scaled =
        size == Thumb.size() ? Thumb : Thumb.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QString TzqListPainter::RecognitionBadgeText(const QString &Value, TzqThumbSize Size)
{
    if (Size == TzqThumbSize::zqTS_UltraSmall)
        return QStringLiteral("...");
    // 15 characters still fit; with 16 the text becomes the first 12 and three dots, so the badge
    // never holds more than 15.
    return Value.size() > 15 ? Value.left(12) + QStringLiteral("...") : Value;
}

TzqStripLayout TzqListPainter::StripLayout(qint32 R, qint32 T, qint32 M)
{
    TzqStripLayout layout;
    // The number of cells that fit, at least one. With R = 400 and T = 60 that is 372 / 65 = 5, at
    // x = 8, 73, 138, 203 and 268.
    const qint32 n = qMax((R - 28) / (T + 5), 1);
    qint32 x = 8;
    qint32 c = 0;
    for (qint32 j = 0; j < M; ++j) {
        ++c;
        // The last cell that fits, with pages still left over, shows the last page instead, set
        // against the right edge. With R = 400, T = 60 and M = 10 the cells hold pages 0, 1, 2, 3
        // and 9, the last at x = 332 and the dots at 312. With M = 5 all pages fit and no dots
        // appear; with room for one cell only page 0 is shown.
        if (c == n && 1 < c && c < M) {
            j = M - 1;
            x = R - (T + 8);
            layout.EllipsisX = x - 20;
        }
        if (x > R)
            break;
        layout.Cells.append({j, x});
        // Also ends the loop after the jump to the last page.
        if (c >= n)
            break;
        x += T + 5;
    }
    return layout;
}

QImage TzqListPainter::DrawBlobItem(const dovra::TzqBlob &Blob, const QSize &Size, qint32 Index,
                                    bool Selected, bool Focused, const TzqRowContext &Context,
                                    const ThumbOf &Thumb)
{
    const qint32 W = Size.width();
    const qint32 H = Size.height();
    QImage row(Size, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::white);
    QPainter p(&row);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);

    // 1. The thumbnail square: a 300 x 300 picture scaled into (0, 0, H, H), the thumbnail at its
    // top left or the default picture in its middle, drawn at the scaled size it comes in.
    {
        // Thumbnails are measured against a square of 300: at H = 60 the factor is 0.2, and a
        // picture of 200 x 300 is drawn at 40 x 60.
        const qreal k = H / 300.0;
        const auto scaledSize = [k](const QSize &natural) {
            return QSize(qRound(natural.width() * k), qRound(natural.height() * k));
        };
        p.save();
        // Keeps a picture larger than 300 in either direction from reaching into the text beside
        // the square; the restore below lifts the limit again.
        p.setClipRect(QRect(0, 0, H, H));
        const QImage thumb = thumbOf(Blob, Thumb, scaledSize);
        if (!thumb.isNull())
            p.drawImage(QPoint(0, 0), thumb);
        else if (const QImage &none = Context.DefaultThumb; !none.isNull())
            p.drawImage(QPoint(qRound((300 - none.width()) / 2 * k), qRound((300 - none.height()) / 2 * k)),
                        defaultThumbAt(none, scaledSize(none.size())));
        p.restore();
    }

    // 2. Focus or selection; a page outside a binding gets it twice on a left stripe.
    const QColor wash = Focused ? kFocusWash : Selected ? kSelectionWash : QColor();
    // Focus wins over selection; with neither, the colour is invalid and nothing is laid over the
    // row.
    if (wash.isValid()) {
        p.fillRect(QRect(0, 0, W, H), wash);
        if (!Blob.Tacked)
            p.fillRect(QRect(0, 0, rnd(0.03 * W), H), wash);
    }

    // 3. Details.
    const TzqThumbSize size = Context.ThumbSize;
    if (Context.Options.ShowBlobDetails) {
        // The text starts a tenth of the height right of the square, at 66 for H = 60. The line
        // positions are fixed pixels and do not grow with the row.
        const qint32 x = H + rnd(0.1 * H);
        text(p, QRect(x, 5, W, 20), Blob.Name, font(9, true), kDarkText);
        text(p, QRect(x, 19, W, 20), longDateTime(Blob.Date), font(8, false), kDarkText);
        text(p, QRect(x, 31, W, 20),
             Blob.Extension.mid(1).toUpper() + QStringLiteral(" document (") +
                 QString::fromLatin1(TzqFiles::ByteToKb(Blob.Size)) + QStringLiteral(" KB)"),
             font(8, false), kDarkText);
        // The smallest rows stop after the third line.
        if (size != TzqThumbSize::zqTS_UltraSmall) {
            text(p, QRect(x, 43, W, 20), Context.PageText + u' ' + QString::number(Index + 1), font(8, false),
                 kDarkText);
            if (Blob.PageCount > 1)
                text(p, QRect(x, 55, W, 20), QString::number(Blob.PageCount) + u' ' + Context.PagesText,
                     font(8, false), kDarkText);
        }
    }

    // 4. The binding's stripe.
    const bool ofOpenTack = Blob.TackId == Context.OpenTackId;
    if (Blob.Tacked && Context.Options.HighlightBindingBlobs)
        p.fillRect(QRect(0, 0, 4, H), ofOpenTack ? kBindingBlue : kBindingGrey);

    // One pixel up to a height of 150, then growing with the row: 2 at H = 200.
    const qreal outline = qMax(1, rnd(H / 100.0));
    // 5. The recognised value.
    if (!Blob.RecoResults.isEmpty() && !Blob.RecoResults.first().Value.isEmpty()) {
        const QString badge = RecognitionBadgeText(Blob.RecoResults.first().Value, size);
        // 40 percent of the height but at least 25 pixels: 36 at H = 90, 25 at H = 60.
        const qint32 d = qMax(rnd(0.4 * H), 25);
        const QRectF r(rnd(0.05 * H), rnd(0.05 * H), d, d);
        circle(p, r, kRecoFill, kRecoOutline, outline);
        // The longer the text, the smaller the font: 5 characters at H = 90 give 90 / 5 / 2.5 =
        // 7.2, so 7 points, and never less than 3. The test for an empty value above also keeps
        // this division from meeting zero.
        text(p, r.toRect(), badge, font(qMax(rnd(H / double(badge.size()) / 2.5), 3), true), Qt::white,
             Qt::AlignCenter);
    }

    // 6. The page number, unless the page belongs to another binding than the open one.
    if (!(Blob.Tacked && !ofOpenTack)) {
        const QString number = QString::number(Index + 1);
        const qint32 d = qMax(rnd(0.14 * H), 20);
        const qint32 at = rnd(0.02 * H) + 1;
        const QRectF r(at, at, d, d);
        circle(p, r, kIndexFill, kIndexOutline, outline);
        // Held between 5 and 10 points: "12" at H = 90 would come to 4 and gets 5, "7" at H = 200
        // would come to 18 and gets 10.
        text(p, r.toRect(), number, font(qBound(5, rnd(H / double(number.size()) / 11.0), 10), false),
             kDarkText, Qt::AlignCenter);
    }
    return row;
}

QString TzqListPainter::BlobItemKey(const dovra::TzqBlob &Blob, const QSize &Size, qint32 Index,
                                    bool Selected, bool Focused, const TzqRowContext &Context,
                                    const QByteArray &ThumbKey)
{
    // The key has to change with whatever DrawBlobItem reads from the page and the context's
    // options and texts; a new input there needs an entry here, or a picture kept under this key
    // would show the old state. The thumbnail's content enters through ThumbKey.
    const QString reco = Blob.RecoResults.isEmpty() ? QString() : Blob.RecoResults.first().Value;
    const QChar flags[] = {QChar(u'0' + Selected),
                           QChar(u'0' + Focused),
                           QChar(u'0' + Blob.Tacked),
                           QChar(u'0' + (Blob.TackId == Context.OpenTackId)),
                           QChar(u'0' + Blob.CompilerStatus.Thumbnail),
                           QChar(u'0' + Context.Options.ShowBlobDetails),
                           QChar(u'0' + Context.Options.HighlightBindingBlobs),
                           QChar(u'0' + qint32(Context.ThumbSize))};
    // The control character used for joining keeps neighbouring fields apart: without it, index 1
    // with 23 pages would read the same as index 12 with 3.
    return QStringList{QString(flags, std::size(flags)),
                       Blob.Id.toString(),
                       QString::number(Size.width()) + u'x' + QString::number(Size.height()),
                       QString::number(Index),
                       QString::number(Blob.PageCount),
                       QString::number(Blob.Size),
                       QString::number(double(Blob.Date), 'g', 17),
                       Blob.Extension,
                       Blob.Name,
                       reco,
                       QString::fromLatin1(ThumbKey),
                       Context.PageText,
                       Context.PagesText}
        .join(QChar(0x1F));
}

QImage TzqListPainter::DrawTackItem(const dovra::TzqTack &Tack, const QList<dovra::TzqBlob> &Pages,
                                    const QSize &Size, bool Opened, bool Selected, bool NoteAvail,
                                    const TzqRowContext &Context, const ThumbOf &Thumb)
{
    const qint32 W = Size.width();
    const qint32 H = Size.height();
    const qint32 R = W;
    QImage row(Size, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::white);
    QPainter p(&row);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const TzqThumbSize size = Context.ThumbSize;

    // 1. Band, tint and stripe.
    const QColor band = Selected ? kBindingBlue : kBindingGrey;
    p.fillRect(QRect(0, 0, R, 60), band);
    // A faint tint over the whole row, band included, so it has to come after the band; the stripe
    // is drawn last and keeps its full colour.
    p.fillRect(QRect(0, 0, W, H), QColor::fromRgba(Selected ? 0x143F6DBA : 0x14454545));
    p.fillRect(QRect(0, 0, 4, H + 1), band);

    // 2. The folder.
    const QImage &folder = Context.Folders[(Opened ? 0 : 2) + (Selected ? 0 : 1)];
    if (!folder.isNull())
        p.drawImage(QRect(1, 1, 58, 58), folder);

    // 3. Pages and time.
    QString info;
    if (Context.Options.ShowPageCount)
        info = QString::number(Tack.BlobCount) + u' ' +
               (Tack.BlobCount == 1 ? Context.PageText : Context.PagesText);
    if (Context.Options.ShowTackTimeStamp) {
        if (!info.isEmpty())
            info += QStringLiteral(", ");
        info += longDateTime(Tack.CreationDate);
    }
    if (!info.isEmpty())
        text(p, QRect(60, 15, W, 15), info, font(8, false), kHeaderText);

    // 4, 5. Subject and arrow.
    if (Context.Options.ShowTackSubject)
        text(p, QRect(60, 26, W, 20), Tack.Subject, font(10, true),
             Selected ? QColor(Qt::white) : kHeaderText);
    text(p, QRect(W - 40, 26, 40, H), Opened ? QStringLiteral("\u25B2") : QStringLiteral("\u25BC"),
         font(10, true), kHeaderText);

    // 6. The strip of page thumbnails.
    if (size != TzqThumbSize::zqTS_UltraSmall) {
        // The strip starts at 64, below the band of 60, and leaves 4 pixels at the bottom: H = 128
        // gives squares of 60 that end at 124.
        const qint32 t = H - 68;
        const TzqStripLayout strip = StripLayout(R, t, qint32(Pages.size()));
        if (strip.EllipsisX >= 0)
            text(p, QRect(strip.EllipsisX, t / 2 + 55, W, H), QStringLiteral("..."), font(10, true),
                 kDarkText);
        // j is the page's index in Pages and not its place in the strip, because the last cell may
        // jump to the last page.
        for (const auto &[j, x] : strip.Cells) {
            const dovra::TzqBlob &page = Pages.at(j);
            const QImage thumb = thumbOf(page, Thumb, [t](const QSize &) { return QSize(t, t); });
            if (!thumb.isNull())
                p.drawImage(QPoint(x, 64), thumb);
            else if (!Context.DefaultThumb.isNull())
                p.drawImage(QPoint(x + rnd(0.25 * t), 64 + rnd(0.25 * t)),
                            defaultThumbAt(Context.DefaultThumb, QSize(rnd(0.5 * t), rnd(0.5 * t))));
            if (!page.RecoResults.isEmpty() && !page.RecoResults.first().Value.isEmpty())
                circle(p, QRectF(x + 2, 66, 0.3 * t, 0.3 * t), kRecoFill, QColor(0, 255, 0), 2);
        }
    }

    // 7. The note.
    if (NoteAvail) {
        // Only the selected binding spells its note out; other rows and the smallest size show
        // just the round badge.
        if (Selected && size != TzqThumbSize::zqTS_UltraSmall) {
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(kNoteOrange);
            p.drawRect(QRect(55, 50, W - 80, 20));
            QString note = Tack.Messages;
            // The text is drawn as a single line, so line breaks are turned into spaces first.
            note.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            text(p, QRect(60, 50, W - 100, 20), note, font(10, true), Qt::white,
                 Qt::AlignLeft | Qt::AlignVCenter);
        }
        // At 40 the badge hangs over the band's lower edge at 60; the smallest rows have no strip
        // below and keep it within the band.
        const QRectF r(W - 50, size == TzqThumbSize::zqTS_UltraSmall ? 10 : 40, 40, 40);
        // The white pass lies under the orange one and makes the soft edge of the ring denser.
        circle(p, r, Qt::white, Qt::white, 3);
        circle(p, r, kNoteOrange, Qt::white, 3);
        text(p, r.toRect(), QStringLiteral("Note"), font(8, false), Qt::white, Qt::AlignCenter);
    }
    return row;
}

void TzqListPainter::MakeDefaultPictures(TzqRowContext &Context)
{
    // A sheet with a folded corner and a few lines.
    QImage sheet(150, 200, QImage::Format_ARGB32);
    sheet.fill(Qt::transparent);
    {
        QPainter p(&sheet);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.moveTo(10, 5);
        outline.lineTo(110, 5);
        outline.lineTo(140, 35);
        outline.lineTo(140, 195);
        outline.lineTo(10, 195);
        outline.closeSubpath();
        p.setPen(QPen(QColor(160, 160, 160), 3));
        p.setBrush(QColor(250, 250, 250));
        p.drawPath(outline);
        p.drawLine(110, 5, 110, 35);
        p.drawLine(110, 35, 140, 35);
        p.setPen(QPen(QColor(200, 200, 200), 4));
        for (qint32 y = 60; y < 180; y += 18)
            p.drawLine(30, y, y % 36 == 0 ? 100 : 120, y);
    }
    Context.DefaultThumb = sheet;

    // Folders: open or closed, bright for the viewed binding, grey for the others.
    for (qint32 i = 0; i < 4; ++i) {
        // This numbering has to match the index DrawTackItem computes: 0 open and viewed, 1 open,
        // 2 closed and viewed, 3 closed.
        const bool open = i < 2;
        const bool viewed = i % 2 == 0;
        // The same 58 x 58 that DrawTackItem draws into, so the folder is copied without scaling.
        QImage f(58, 58, QImage::Format_ARGB32);
        f.fill(Qt::transparent);
        QPainter p(&f);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor body = viewed ? QColor(0xF2, 0xC1, 0x4E) : QColor(0xC8, 0xC8, 0xC8);
        p.setPen(Qt::NoPen);
        // The tab and back are painted first in a darker shade, and the front covers their lower
        // part: slanted for an open folder, upright for a closed one.
        p.setBrush(body.darker(125));
        p.drawRoundedRect(QRectF(8, 14, 18, 8), 2, 2);
        p.drawRoundedRect(QRectF(8, 18, 42, 28), 3, 3);
        p.setBrush(body);
        if (open) {
            QPolygonF front;
            front << QPointF(14, 26) << QPointF(54, 26) << QPointF(48, 46) << QPointF(8, 46);
            p.drawPolygon(front);
        } else {
            p.drawRoundedRect(QRectF(8, 24, 42, 22), 3, 3);
        }
        // Ended explicitly, because the picture is copied on the next line while the painter is
        // still in scope.
        p.end();
        Context.Folders[i] = f;
    }
}

} // namespace zq
