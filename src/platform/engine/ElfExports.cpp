/*
 * Lists the names that an ELF shared object offers to other modules. ElfExportNamesOfFile maps a
 * file and hands the bytes to ElfExportNames, which checks the identification bytes, finds the
 * first dynamic symbol section, follows its link to the string table and then walks the symbols.
 * Header, section and symbol fields are read through ElfImage, which handles bounds and byte
 * order. Trouble before the walk gives an empty list, while trouble during it ends the walk and
 * keeps the names found so far.
 */
#include "platform/engine/ElfExports.h"

#include "platform/engine/Logging.h"
#include "platform/rtl/CodePages.h"

#include <QtCore/QFile>

#include <cstring>

namespace zq::engine {

namespace {

// Section and symbol values of the ELF format that the reader needs.
constexpr quint32 kSectionDynSym = 11;
constexpr unsigned kBindGlobal = 1, kBindWeak = 2, kBindUnique = 10;
constexpr unsigned kTypeSection = 3, kTypeFile = 4;
constexpr unsigned kVisibilityDefault = 0, kVisibilityProtected = 3;

// Reads fixed-width fields of an image whose every offset comes from outside: nothing is read that
// lies beyond it, and sums that would overflow count as out of range.
class ElfImage
{
public:
    ElfImage(QByteArrayView image, bool wide, bool bigEndian) : m_image(image), m_wide(wide), m_big(bigEndian)
    {}

    bool is64() const { return m_wide; }
    bool contains(quint64 offset, quint64 length) const
    {
        const auto size = quint64(m_image.size());
        // The offset is tested first so that the subtraction cannot wrap. With a size of 100,
        // offset 90 and length 20 fail because only 10 bytes are left.
        return offset <= size && length <= size - offset;
    }
    bool read(quint64 offset, int width, quint64 &value) const
    {
        if (!contains(offset, quint64(width)))
            return false;
        const auto *bytes = reinterpret_cast<const unsigned char *>(m_image.data()) + offset;
        value = 0;
        // Builds the value from its lowest byte up, whatever the byte order of this machine. The
        // bytes 01 02 give 0x0201 from a little-endian file and 0x0102 from a big-endian one.
        for (int i = 0; i < width; ++i)
            value |= quint64(bytes[m_big ? width - 1 - i : i]) << (8 * i);
        return true;
    }
    // An address-sized field: 8 bytes in 64-bit files, 4 in 32-bit ones.
    bool readWord(quint64 offset, quint64 &value) const { return read(offset, m_wide ? 8 : 4, value); }
    // Does no check of its own: the caller must have passed the range through contains first.
    const char *at(quint64 offset) const { return m_image.data() + offset; }

private:
    QByteArrayView m_image;
    bool m_wide;
    bool m_big;
};

struct Section
{
    quint32 type = 0;
    quint64 offset = 0;
    quint64 size = 0;
    quint32 link = 0;
    quint64 entrySize = 0;
};

// On false, section may already be partly overwritten, so callers must not use it then.
bool readSection(const ElfImage &elf, quint64 tableOffset, quint64 entrySize, quint64 index, Section &section)
{
    // The product is tested by division before it is formed; index 0 is left out because it would
    // divide by zero.
    if (index != 0 && entrySize > ~quint64(0) / index)
        return false;
    const quint64 skip = entrySize * index;
    if (tableOffset > ~quint64(0) - skip)
        return false;
    const quint64 base = tableOffset + skip;
    quint64 type = 0, link = 0;
    const bool wide = elf.is64();
    if (!elf.read(base + 4, 4, type) || !elf.readWord(base + (wide ? 0x18 : 0x10), section.offset) ||
        !elf.readWord(base + (wide ? 0x20 : 0x14), section.size) ||
        !elf.read(base + (wide ? 0x28 : 0x18), 4, link) ||
        !elf.readWord(base + (wide ? 0x38 : 0x24), section.entrySize))
        return false;
    section.type = quint32(type);
    section.link = quint32(link);
    return true;
}

} // namespace

QStringList ElfExportNames(QByteArrayView image)
{
    QStringList names;
    if (image.size() < 16 || std::memcmp(image.data(),
                                         "\x7f"
                                         "ELF",
                                         4) != 0)
        return names;
    const char elfClass = image[4], encoding = image[5];
    if ((elfClass != 1 && elfClass != 2) || (encoding != 1 && encoding != 2))
        return names;
    const ElfImage elf(image, elfClass == 2, encoding == 2);
    const bool wide = elf.is64();

    quint64 tableOffset = 0, entrySize = 0, count = 0;
    // Section headers larger than the standard size are accepted and stepped over by their stated
    // size. Smaller ones are refused, as the fields of one would run into the next.
    if (!elf.readWord(wide ? 0x28 : 0x20, tableOffset) || !elf.read(wide ? 0x3A : 0x2E, 2, entrySize) ||
        !elf.read(wide ? 0x3C : 0x30, 2, count) || entrySize < (wide ? 0x40u : 0x28u))
        return names;

    Section symbols;
    bool found = false;
    for (quint64 i = 0; i < count && !found; ++i) {
        if (!readSection(elf, tableOffset, entrySize, i, symbols))
            return names;
        found = symbols.type == kSectionDynSym;
    }
    Section strings;
    const quint64 symbolSize = wide ? 24 : 16;
    // The minimum entry size also keeps the division below from dividing by zero. The string table
    // is range-checked once here, so a name offset later needs comparing only with its size.
    if (!found || symbols.entrySize < symbolSize || symbols.link >= count ||
        !readSection(elf, tableOffset, entrySize, symbols.link, strings) ||
        !elf.contains(strings.offset, strings.size))
        return names;

    // Names may overlap, so a damaged table could send the scan over the same bytes again and again:
    // the scan as a whole never reads more than a few times the image.
    qint64 budget = qint64(image.size()) * 4 + 65536;
    // A partial entry at the end is dropped: 100 bytes of 24-byte entries count as 4.
    const quint64 symbolCount = symbols.size / symbols.entrySize;
    // Entry 0 is the reserved null symbol of the format, so the walk starts at 1.
    for (quint64 j = 1; j < symbolCount && budget > 0; ++j) {
        const quint64 skip = j * symbols.entrySize; // at most symbols.size
        if (symbols.offset > ~quint64(0) - skip)
            break;
        const quint64 base = symbols.offset + skip;
        quint64 nameOffset = 0, info = 0, other = 0, sectionIndex = 0;
        if (!elf.read(base, 4, nameOffset) || !elf.read(base + (wide ? 4 : 12), 1, info) ||
            !elf.read(base + (wide ? 5 : 13), 1, other) || !elf.read(base + (wide ? 6 : 14), 2, sectionIndex))
            break;
        // Binding and type share one byte: 0x12 is binding 1 (global) and type 2.
        const unsigned binding = unsigned(info >> 4), type = unsigned(info & 0xF),
                       visibility = unsigned(other & 3);
        // Section index 0 marks a symbol this object needs from elsewhere, not one it exports. The
        // name offset test keeps the subtraction below from wrapping.
        if (sectionIndex == 0 || (binding != kBindGlobal && binding != kBindWeak && binding != kBindUnique) ||
            type == kTypeSection || type == kTypeFile ||
            (visibility != kVisibilityDefault && visibility != kVisibilityProtected) ||
            nameOffset >= strings.size)
            continue;
        const char *start = elf.at(strings.offset + nameOffset);
        // The search stops at the end of the string table or of the budget, whichever is nearer.
        const auto room = qint64(std::min<quint64>(strings.size - nameOffset, quint64(budget)));
        const void *end = std::memchr(start, 0, size_t(room));
        if (!end) {
            budget -= room;
            continue;
        }
        const auto length = qint64(static_cast<const char *>(end) - start);
        // Counting the terminator makes even an empty name use up budget.
        budget -= length + 1;
        if (length > 0)
            names.append(rtl::AnsiToUnicode(QByteArray(start, length)));
    }
    return names;
}

QStringList ElfExportNamesOfFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcEngine) << "cannot open" << fileName << "to read its export names:" << file.errorString();
        return {};
    }
    // A mapping of zero bytes would fail, so an empty file returns here without a warning.
    if (file.size() <= 0)
        return {};
    uchar *view = file.map(0, file.size());
    if (!view) {
        qCWarning(lcEngine) << "cannot map" << fileName << "to read its export names:" << file.errorString();
        return {};
    }
    // The view points into the mapping, so the names must be complete before it is unmapped.
    QStringList names = ElfExportNames(QByteArrayView(reinterpret_cast<const char *>(view), file.size()));
    file.unmap(view);
    return names;
}

} // namespace zq::engine
