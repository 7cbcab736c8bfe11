/*
 * Builds the input files and page images that the imaging tests run on, byte by byte where a test
 * depends on the exact layout. TIFF directories are laid out in blocks of one fixed size, so the
 * place of each can be computed before it is written. The PDFs share one writer that takes
 * ready-made page contents; textPageImage sends such a PDF through the kit's renderer, while
 * scannedPdf goes the other way, from images to a PDF. Both work through a file in a temporary
 * folder and report failure as a null image or an empty byte array.
 */
#include "ImagingFixtures.h"

#include "platform/imagingkit/KitPdf.h"
#include "platform/rtl/Exceptions.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

namespace zq::test {

namespace {

void put16(QByteArray &out, bool bigEndian, quint16 v)
{
    char b[2];
    bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, bool bigEndian, quint32 v)
{
    char b[4];
    bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
    out.append(b, 4);
}

constexpr int EntriesPerPage = 5;
constexpr quint32 DirectorySize = 2 + 12 * EntriesPerPage + 4;
// Each directory is followed by its two resolutions (16 bytes).
constexpr quint32 BlockSize = DirectorySize + 16;

QByteArray writePdf(const QList<QByteArray> &contents)
{
    QList<QByteArray> objects;
    QByteArray kids;
    // Objects 1 to 3 are the catalog, the page tree and the font, so page i is object 4 + 2 * i
    // and its contents are object 5 + 2 * i. The order in which objects are added below has to
    // keep to these numbers.
    for (int i = 0; i < contents.size(); ++i)
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(contents.size()) + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < contents.size(); ++i) {
        objects
            << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " +
                   QByteArray::number(5 + 2 * i) + " 0 R >>";
        objects << "<< /Length " + QByteArray::number(contents[i].size()) + " >>\nstream\n" + contents[i] +
                       "\nendstream";
    }
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Entry 0 heads the list of free objects, hence one entry more than there are objects. An
    // entry must be exactly 20 bytes long, which the blank before the line feed makes up.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

quint32 tiffDirectoryOffset(const QList<TiffPage> &, int i)
{
    // The file header takes 8 bytes and a block 66 + 16 = 82, so directories start at 8, 90, 172
    // and so on. The link field of a directory lies 62 bytes after its start.
    return 8 + BlockSize * quint32(i);
}

QByteArray tiffHeaderBytes(bool bigEndian, const QList<TiffPage> &pages, const QList<int> &links)
{
    QByteArray out = bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4);
    put32(out, bigEndian, pages.isEmpty() ? 0 : 8);
    for (int i = 0; i < pages.size(); ++i) {
        const TiffPage &p = pages[i];
        const quint32 at = tiffDirectoryOffset(pages, i);
        put16(out, bigEndian, EntriesPerPage);
        auto entry = [&](quint16 tag, quint16 type, quint32 value) {
            put16(out, bigEndian, tag);
            put16(out, bigEndian, type);
            put32(out, bigEndian, 1);
            // A value of type 3 has two bytes and sits at the front of the four-byte field in both
            // byte orders, so the padding comes after it. Heights above 65535 lose their upper
            // bits here.
            if (type == 3) {
                put16(out, bigEndian, quint16(value));
                put16(out, bigEndian, 0);
            } else {
                put32(out, bigEndian, value);
            }
        };
        entry(256, 4, p.width);
        entry(257, 3, p.height);
        entry(259, 3, p.compression);
        // Type 5 is a pair of 32-bit numbers, too large for the entry, so the field holds an
        // offset instead: 8 + 66 = 74 for the first page, and 82 for the vertical resolution.
        entry(282, 5, at + DirectorySize);
        entry(283, 5, at + DirectorySize + 8);
        const int link = links.isEmpty() ? (i + 1 < pages.size() ? i + 1 : -1) : links[i];
        put32(out, bigEndian, link < 0 ? 0 : tiffDirectoryOffset(pages, link));
        put32(out, bigEndian, p.xresNum);
        put32(out, bigEndian, p.xresDen);
        put32(out, bigEndian, p.yresNum);
        put32(out, bigEndian, p.yresDen);
    }
    return out;
}

QByteArray textPdf(const QList<QStringList> &pages, bool upsideDown, int fontSize)
{
    QList<QByteArray> contents;
    // The ' operator moves down a line before it shows its text. With size 28 the line distance is
    // 364 / 10 = 36, so the first upright line stands at 720 - 36 = 684.
    const QByteArray font =
        "BT /F1 " + QByteArray::number(fontSize) + " Tf " + QByteArray::number(fontSize * 13 / 10) + " TL ";
    for (const QStringList &lines : pages) {
        QByteArray c = font + (upsideDown ? "-1 0 0 -1 540 720 Tm\n" : "1 0 0 1 72 720 Tm\n");
        for (const QString &line : lines)
            c += "(" + line.toLatin1() + ") '\n";
        c += "ET";
        contents << c;
    }
    return writePdf(contents);
}

QByteArray emptyPdf()
{
    return writePdf({});
}

QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*~~~*")}, QDir::Files);
}

imagingkit::Image textPageImage(const QStringList &lines, double dpi)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(textPdf({lines}));
    file.close();
    // Declared after dir and so destroyed before it: the document is gone by the time the folder
    // with its file is removed.
    imagingkit::PdfDocument pdf;
    imagingkit::Image image;
    if (pdf.loadFromFile(path, false) == 0 && pdf.renderPage(1, dpi, true, image) != 0)
        image.release(); // the caller finds a null image
    return image;
}

QByteArray scannedPdf(const std::vector<const imagingkit::Image *> &pages)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.pdf"));
    imagingkit::PdfWriter writer;
    for (const imagingkit::Image *page : pages)
        if (writer.addImagePage(*page, 90) != 0)
            return {};
    if (writer.saveToFile(path) != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList fileNamesOf(const rtl::TStrings &list)
{
    QStringList names;
    for (qint32 i = 0; i < list.Count(); ++i)
        names << list.Strings(i).section(u'/', -1);
    return names;
}

QStringList sampleLines()
{
    return {QStringLiteral("Invoice number 4711 from the supplier"),
            QStringLiteral("Total amount due within thirty days"),
            QStringLiteral("Please transfer the money to our bank"),
            QStringLiteral("Thank you for your order and trust"),
            QStringLiteral("Delivery of goods to the warehouse"),
            QStringLiteral("Questions about this invoice answered"),
            QStringLiteral("by our accounting department daily")};
}

} // namespace zq::test
