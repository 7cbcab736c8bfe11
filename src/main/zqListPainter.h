#pragma once

// The pictures of the rows of the stack, reserve and bindings lists: a page row (thumbnail,
// details, badges) and a binding header row (band, folder, texts, strip of page thumbnails). Each
// is painted into an image of the row's size from copies of the core's records, so a list paints
// only the rows it shows and never holds a widget per row.
//
// Threads: any (the painters share nothing); the lists call them on the GUI thread.

#include "client/zqDovraZQT.h"

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtGui/QImage>

#include <functional>

namespace zq {

// What the painters need beside the record.
struct TzqRowContext
{
    dovra::TzqOptions Options;
    dovra::TzqThumbSize ThumbSize = dovra::TzqThumbSize::zqTS_Small;
    TIdType OpenTackId;  // the binding whose data is in the index mask
    QImage DefaultThumb; // a page without thumbnail
    QImage Folders[4];   // open+viewed, open, closed+viewed, closed
    QString PageText = QStringLiteral("Page");
    QString PagesText = QStringLiteral("Pages");
};

// Where the strip of a binding row puts its cells: the page indices (into the binding's pages in
// array order) at their x positions, and the x of the "..." (-1 without).
struct TzqStripLayout
{
    QList<std::pair<qint32, qint32>> Cells; // page index, x
    qint32 EllipsisX = -1;
};

class TzqListPainter
{
public:
    TzqListPainter() = delete;

    // The size a thumbnail is drawn at, from its own size.
    using SizeOf = std::function<QSize(const QSize &Natural)>;
    // A page's thumbnail already at the size Drawn gives, which is drawn unscaled; decoded from the
    // record and scaled on each call when not given. A caller that keeps what it returns scales
    // each thumbnail once.
    using ThumbOf = std::function<QImage(const dovra::TzqBlob &Blob, const SizeOf &Drawn)>;

    // One page row. Index: the page's number minus 1 in its list or binding.
    static QImage DrawBlobItem(const dovra::TzqBlob &Blob, const QSize &Size, qint32 Index, bool Selected,
                               bool Focused, const TzqRowContext &Context, const ThumbOf &Thumb = {});
    // What DrawBlobItem's picture depends on, as text: two calls with the same key paint the same
    // picture. ThumbKey names the thumbnail's bytes.
    static QString BlobItemKey(const dovra::TzqBlob &Blob, const QSize &Size, qint32 Index, bool Selected,
                               bool Focused, const TzqRowContext &Context, const QByteArray &ThumbKey);
    // One binding header row; Pages: the binding's pages in the core's array order.
    static QImage DrawTackItem(const dovra::TzqTack &Tack, const QList<dovra::TzqBlob> &Pages,
                               const QSize &Size, bool Opened, bool Selected, bool NoteAvail,
                               const TzqRowContext &Context, const ThumbOf &Thumb = {});
    // The thumbnail of the record's JPEG bytes; null without one.
    static QImage DecodeThumb(const dovra::TzqBlob &Blob);
    // The thumbnail at Drawn's size of it; null for a null or empty one.
    static QImage ScaleThumb(const QImage &Thumb, const SizeOf &Drawn);

    // The text of the recognition badge: the value, "..." at the smallest size; longer than 15
    // characters its first 12 and "...".
    static QString RecognitionBadgeText(const QString &Value, dovra::TzqThumbSize Size);
    // The strip of a binding row R pixels wide with cells of T pixels for M pages.
    static TzqStripLayout StripLayout(qint32 R, qint32 T, qint32 M);
    // The folder pictures and the default page picture of the lists.
    static void MakeDefaultPictures(TzqRowContext &Context);
};

} // namespace zq
