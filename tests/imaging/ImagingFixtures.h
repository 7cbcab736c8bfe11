#pragma once

#include "platform/imagingkit/KitImage.h"
#include "platform/rtl/StringList.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <vector>

namespace zq::test {

// One directory of a hand-made TIFF: the tags the header reader looks at.
struct TiffPage
{
    quint32 width = 0;
    quint32 height = 0;
    quint16 compression = 1;
    quint32 xresNum = 300, xresDen = 1;
    quint32 yresNum = 300, yresDen = 1;
};

// A TIFF header and directory chain in either byte order (no pixel data: the reader never
// looks at it). Links: index of the directory each one links to, -1 for the end; empty for a
// plain chain.
QByteArray tiffHeaderBytes(bool bigEndian, const QList<TiffPage> &pages, const QList<int> &links = {});
// The offset of directory i in tiffHeaderBytes, and of its link field.
quint32 tiffDirectoryOffset(const QList<TiffPage> &pages, int i);

// A PDF with one page per entry, each showing its lines in Helvetica, large unless asked
// otherwise (upside down when asked), made by hand so the tests need no PDF writer of their own.
QByteArray textPdf(const QList<QStringList> &pages, bool upsideDown = false, int fontSize = 28);
// A PDF without pages.
QByteArray emptyPdf();

// Names in a folder that carry the marker of an unfinished write (temporary and replacement
// names never outlive an operation).
QStringList leftovers(const QString &folder);

// A page of text as an image, rendered from textPdf at the resolution given.
imagingkit::Image textPageImage(const QStringList &lines, double dpi);
// A one-image PDF holding the page (a scan), written by the kit's PDF writer.
QByteArray scannedPdf(const std::vector<const imagingkit::Image *> &pages);

// The names (without folder) of the files of a list.
QStringList fileNamesOf(const rtl::TStrings &list);

// Lines of print that OCR and orientation detection read reliably.
QStringList sampleLines();

} // namespace zq::test
