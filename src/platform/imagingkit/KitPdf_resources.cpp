// Byte-level resources of written PDFs: the font of the invisible text layer, its Unicode map,
// the colour profile PDF/A asks for and the XMP packet.
#include "platform/imagingkit/KitPdf_p.h"

#include <QtCore/QtEndian>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

namespace zq::imagingkit::detail {

namespace {

// Big-endian, as both TrueType and ICC files require. Bits above the lowest 16 are dropped.
void putU16(QByteArray &out, quint32 value)
{
    out.append(char(value >> 8 & 0xff)).append(char(value & 0xff));
}

void putU32(QByteArray &out, quint32 value)
{
    putU16(out, value >> 16);
    putU16(out, value & 0xffff);
}

void padTo4(QByteArray &out)
{
    while (out.size() % 4)
        out.append('\0');
}

// Adds the data as big-endian 32-bit words, wrapping at 2^32. The zero padding goes to a copy, so
// the caller's table keeps its true length for the table record.
quint32 sfntChecksum(const QByteArray &data)
{
    QByteArray padded = data;
    padTo4(padded);
    quint32 sum = 0;
    for (qsizetype i = 0; i < padded.size(); i += 4)
        sum += qFromBigEndian<quint32>(padded.constData() + i);
    return sum;
}

// An s15Fixed16 number of ICC profiles.
void putFixed(QByteArray &out, double value)
{
    // Sixteen bits of whole number and sixteen of fraction: 0.9505 becomes 62292, or 0x0000F354.
    // Going through qint32 keeps negative values in two's complement.
    putU32(out, quint32(qint32(std::lround(value * 65536.0))));
}

// Information fields are free text, so markup characters in them must not end an element: "A & B"
// becomes "A &amp; B".
QByteArray xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

} // namespace

// Builds each table on its own, then the directory with checksums and offsets, and last patches
// the checksum of the whole font into head. The order matters, since both kinds of checksum are
// taken while that field is still 0.
QByteArray glyphlessTrueType()
{
    constexpr int kGlyphs = 2, kEm = 1000, kAdvance = 500;
    QByteArray head;
    putU32(head, 0x00010000); // version
    putU32(head, 0x00010000); // font revision
    putU32(head, 0);          // checksum adjustment, set below
    putU32(head, 0x5F0F3CF5); // magic
    putU16(head, 0x000B);     // baseline and left side bearing at 0, integer scaling
    putU16(head, kEm);
    head.append(16, '\0'); // created, modified
    for (const int v : {0, 0, kAdvance, kEm})
        putU16(head, quint32(v)); // bounding box
    putU16(head, 0);              // style
    putU16(head, 3);              // smallest readable size
    putU16(head, 2);              // direction hint
    putU16(head, 0);              // short offsets in loca
    putU16(head, 0);              // glyph data format

    QByteArray hhea;
    putU32(hhea, 0x00010000);
    // From the left: ascent, descent, line gap, widest advance, the two smallest side bearings,
    // largest extent, an upright caret slope, reserved zeros and the number of entries in hmtx,
    // which must agree with the loop below.
    for (const int v : {kEm, 0, 0, kAdvance, 0, 0, kAdvance, 1, 0, 0, 0, 0, 0, 0, 0, kGlyphs})
        putU16(hhea, quint32(v));

    QByteArray hmtx;
    for (int g = 0; g < kGlyphs; ++g) {
        putU16(hmtx, kAdvance);
        putU16(hmtx, 0);
    }
    QByteArray maxp;
    putU32(maxp, 0x00010000);
    putU16(maxp, kGlyphs);
    for (const int v : {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0})
        putU16(maxp, quint32(v));
    QByteArray loca;
    // One entry more than there are glyphs, because a glyph's length is the next offset minus its
    // own. With all of them 0, both lengths are 0.
    for (int g = 0; g <= kGlyphs; ++g)
        putU16(loca, 0); // every glyph is empty
    const QByteArray glyf(4, '\0');

    // Table records sorted by tag.
    const std::vector<std::pair<const char *, const QByteArray *>> tables = {
        {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}};
    const quint32 count = quint32(tables.size());
    QByteArray font;
    putU32(font, 0x00010000);
    putU16(font, count);
    putU16(font, 64); // search range: 4 tables (the power of two below the count) x 16
    putU16(font, 2);  // entry selector: log2(4)
    putU16(font, count * 16 - 64);
    // The data starts after the 12-byte header and six 16-byte records, at 108. glyf takes 4
    // bytes, so head lies at 112; its 54 bytes are padded to 56, which puts hhea at 168.
    quint32 offset = 12 + 16 * count;
    qsizetype headOffset = 0;
    QByteArray body;
    for (const auto &[tag, data] : tables) {
        font.append(tag, 4);
        putU32(font, sfntChecksum(*data));
        putU32(font, offset);
        // The record states the length without padding, while the next offset is taken from the
        // padded body.
        putU32(font, quint32(data->size()));
        if (data == &head)
            headOffset = qsizetype(offset);
        body.append(*data);
        padTo4(body);
        offset = quint32(12 + 16 * count + body.size());
    }
    font.append(body);
    // Chosen so that the sum over the finished font is the constant 0xB1B0AFBA; unsigned
    // arithmetic wraps as the format expects. The field lies 8 bytes into head, after the two
    // version numbers.
    const quint32 adjustment = 0xB1B0AFBA - sfntChecksum(font);
    qToBigEndian<quint32>(adjustment, font.data() + headOffset + 8);
    return font;
}

QByteArray identityToUnicodeCMap()
{
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // A range must not cross a change of its first byte, and a block holds at most 100 ranges.
    for (int block = 0; block < 256; block += 100) {
        // 256 first bytes make blocks of 100, 100 and 56 ranges.
        const int n = std::min(100, 256 - block);
        cmap += QByteArray::number(n) + " beginbfrange\n";
        for (int high = block; high < block + n; ++high) {
            // Two upper-case digits for the first byte: 10 gives "0A" and the line <0A00> <0AFF>
            // <0A00>, which maps 256 codes to themselves.
            const QByteArray h = QByteArray::number(high, 16).rightJustified(2, '0').toUpper();
            cmap += '<' + h + "00> <" + h + "FF> <" + h + "00>\n";
        }
        cmap += "endbfrange\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

// Assembles the profile from back to front: tag data first, then the tag table that points into
// it, then the 128-byte header, which needs the total size.
QByteArray srgbIccProfile()
{
    struct Tag
    {
        const char *signature;
        QByteArray data;
    };
    auto xyz = [](double x, double y, double z) {
        // The length is passed because the literal holds zero bytes, at which a plain C string
        // would end: four bytes of type signature and four reserved ones.
        QByteArray d("XYZ \0\0\0\0", 8);
        putFixed(d, x);
        putFixed(d, y);
        putFixed(d, z);
        return d;
    };
    // The sRGB transfer curve, sampled.
    QByteArray curve("curv\0\0\0\0", 8);
    constexpr int kSamples = 1024;
    putU32(curve, kSamples);
    for (int i = 0; i < kSamples; ++i) {
        // Dividing by 1023 makes the ends exact: sample 0 gives 0 and sample 1023 gives 65535.
        // Sample 41 (0.0401) is the last on the straight part and gives 203.
        const double v = double(i) / (kSamples - 1);
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        putU16(curve, quint32(std::lround(linear * 65535.0)));
    }
    const QByteArray name = "sRGB IEC61966-2.1";
    QByteArray desc("desc\0\0\0\0", 8);
    // The count includes the closing zero byte: 17 characters are stored as 18.
    putU32(desc, quint32(name.size() + 1));
    desc.append(name).append('\0');
    desc.append(4 + 4 + 2 + 1 + 67, '\0'); // no Unicode or Macintosh description
    QByteArray copyright("text\0\0\0\0", 8);
    copyright.append("No copyright, use freely").append('\0');

    // The red, green and blue columns add up to about 0.9643, 1.0 and 0.8251, the D50 illuminant
    // written into the header, so equal full amounts of all three give its white.
    const std::vector<Tag> tags = {
        {"desc", desc},
        {"cprt", copyright},
        {"wtpt", xyz(0.9505, 1.0, 1.0891)},
        {"rXYZ", xyz(0.4361, 0.2225, 0.0139)},
        {"gXYZ", xyz(0.3851, 0.7169, 0.0971)},
        {"bXYZ", xyz(0.1431, 0.0606, 0.7141)},
        {"rTRC", curve},
        {"gTRC", curve},
        {"bTRC", curve},
    };
    QByteArray table, data;
    putU32(table, quint32(tags.size()));
    const quint32 dataStart = 128 + 4 + 12 * quint32(tags.size());
    for (const Tag &tag : tags) {
        table.append(tag.signature, 4);
        putU32(table, dataStart + quint32(data.size()));
        putU32(table, quint32(tag.data.size()));
        data.append(tag.data);
        padTo4(data);
    }
    QByteArray header;
    putU32(header, quint32(128 + table.size() + data.size()));
    putU32(header, 0);          // preferred colour module
    putU32(header, 0x02100000); // version 2.1
    header.append("mntrRGB XYZ ", 12);
    // A constant creation date, so that the profile is the same bytes on every call.
    for (const int v : {2000, 1, 1, 0, 0, 0})
        putU16(header, quint32(v));
    header.append("acsp", 4);
    header.append(4 + 4 + 4 + 4 + 8 + 4, '\0'); // platform, flags, maker, model, attributes, intent
    putFixed(header, 0.9642);                   // the connection space's illuminant, D50
    putFixed(header, 1.0);
    putFixed(header, 0.8249);
    header.append(4 + 16 + 28, '\0'); // creator, id, reserved
    return header + table + data;
}

// Empty information fields still give their elements, with no text in them. The pdfaid and pdfuaid
// prefixes are declared under the same conditions as the elements that use them further down; a
// prefix used without its declaration would make the XML invalid.
QByteArray xmpPacket(const PdfInfo &info, const XmpFacts &facts)
{
    QByteArray x = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                   "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                   "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                   "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                   "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"";
    if (facts.pdfaPart > 0)
        x += " xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"";
    if (facts.pdfuaPart > 0)
        x += " xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\"";
    x += ">\n<dc:format>application/pdf</dc:format>\n";
    x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xmlEscaped(info.title) +
         "</rdf:li></rdf:Alt></dc:title>\n";
    x += "<dc:creator><rdf:Seq><rdf:li>" + xmlEscaped(info.author) + "</rdf:li></rdf:Seq></dc:creator>\n";
    x += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xmlEscaped(info.subject) +
         "</rdf:li></rdf:Alt></dc:description>\n";
    x += "<pdf:Keywords>" + xmlEscaped(info.keywords) + "</pdf:Keywords>\n";
    x += "<pdf:Producer>" + xmlEscaped(info.producer) + "</pdf:Producer>\n";
    x += "<xmp:CreatorTool>" + xmlEscaped(info.creator) + "</xmp:CreatorTool>\n";
    const QByteArray date = facts.date.toLatin1();
    x += "<xmp:CreateDate>" + date + "</xmp:CreateDate>\n<xmp:ModifyDate>" + date +
         "</xmp:ModifyDate>\n<xmp:MetadataDate>" + date + "</xmp:MetadataDate>\n";
    if (facts.pdfaPart > 0) {
        x += "<pdfaid:part>" + QByteArray::number(facts.pdfaPart) + "</pdfaid:part>\n<pdfaid:conformance>" +
             QByteArray(1, facts.pdfaConformance) + "</pdfaid:conformance>\n";
    }
    if (facts.pdfuaPart > 0)
        x += "<pdfuaid:part>" + QByteArray::number(facts.pdfuaPart) + "</pdfuaid:part>\n";
    x += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n";
    // Room to edit the packet in place, as XMP writers leave it.
    for (int i = 0; i < 20; ++i)
        x += QByteArray(99, ' ') + '\n';
    // The "w" marks the packet as writable, which goes with the padding before it.
    x += "<?xpacket end=\"w\"?>";
    return x;
}

} // namespace zq::imagingkit::detail
