// The version resource of PE files, read from and patched in the file's bytes.
// Everything here is outside input: every offset and size is checked against
// the data before use, and nothing is ever resized, so a patch cannot move or
// break any other part of the file.

#include "system/zqVersionTools.h"

#include "platform/os/Process.h"
#include "platform/rtl/StrUtils.h"
#include "zqBuildInfo.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <optional>

using namespace zq::rtl;

namespace zq {

namespace {

// Engine libraries are a few megabytes; refuse anything absurd before reading it.
constexpr qint64 kMaxImageBytes = 512ll * 1024 * 1024;
// Type id that layoutOf looks up at the top level of the resource tree; the entry found under it
// leads to the version data.
constexpr quint32 kRtVersion = 16;
constexpr quint32 kFixedInfoSignature = 0xFEEF04BD;
// parseVersionData asks for this many bytes before it reads a field, so one test covers the
// version numbers at offsets 8 to 23.
constexpr qint64 kFixedInfoSize = 52;

// Bounds-checked little-endian reads over a byte array. A read outside the data gives nullopt, so
// callers either test the result or dereference it where an earlier check has already covered the
// range. The array is held by reference and must outlive the reader.
class Reader
{
public:
    explicit Reader(const QByteArray &data) : m_data(data) {}
    qint64 size() const { return m_data.size(); }
    bool has(qint64 offset, qint64 count) const
    {
        // Compares count with the bytes left instead of adding it to offset, so huge values cannot
        // overflow. With 10 bytes, offset 8 and count 4 fail because 4 is more than 10 - 8.
        return offset >= 0 && count >= 0 && offset <= size() && count <= size() - offset;
    }
    std::optional<quint32> u16(qint64 offset) const
    {
        if (!has(offset, 2))
            return std::nullopt;
        const auto *p = reinterpret_cast<const uchar *>(m_data.constData() + offset);
        // Built from single bytes, so neither the host's byte order nor the alignment of the
        // offset matters: the bytes 0b 02 give 0x20b.
        return quint32(p[0]) | quint32(p[1]) << 8;
    }
    std::optional<quint32> u32(qint64 offset) const
    {
        if (!has(offset, 4))
            return std::nullopt;
        const auto *p = reinterpret_cast<const uchar *>(m_data.constData() + offset);
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    }

private:
    const QByteArray &m_data;
};

// Overwrites four bytes in little-endian order, so 0x00010002 is stored as 02 00 01 00. There is
// no bounds check here: the caller must know that offset + 4 lies within the data.
void put32(QByteArray &data, qint64 offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        data[offset + i] = char((value >> (8 * i)) & 0xff);
}

// What a patch needs from the image headers. layoutOf returns it with all fields set or not at
// all, so the -1 defaults never reach its callers.
struct ImageLayout
{
    qint64 checksumOffset = -1;
    qint64 versionOffset = -1; // file offset of the version resource data
    qint64 versionSize = 0;
};

// One row of the section table: va and vsize place the section in memory, rawPtr and rawSize place
// its bytes in the file. layoutOf fills it by position, so the field order must match the
// initializer there.
struct Section
{
    quint32 va, vsize, rawPtr, rawSize;
};

// File offset of an RVA, with count bytes available in the section's raw data.
std::optional<qint64> rvaToOffset(const QList<Section> &sections, quint32 rva, qint64 count)
{
    for (const Section &s : sections) {
        // The two sizes may differ in either direction, so the larger one decides whether the
        // address belongs to this section.
        const qint64 span = std::max(s.vsize, s.rawSize);
        if (rva < s.va || qint64(rva) - s.va >= span)
            continue;
        const qint64 delta = qint64(rva) - s.va;
        // A section can be larger in memory than in the file, and the part beyond rawSize has no
        // bytes to read or patch. With va 0x5000, rawPtr 0x3000 and rawSize 0x800, rva 0x5100
        // gives 0x3100, while 0x5900 gives nothing.
        if (delta + count > qint64(s.rawSize))
            return std::nullopt;
        return qint64(s.rawPtr) + delta;
    }
    return std::nullopt;
}

// One level of the resource tree: the entry with the given id, or for
// id < 0 the first entry. Returns (is-directory, offset relative to the tree).
std::optional<std::pair<bool, quint32>> findEntry(const Reader &r, qint64 treeBase, qint64 treeSize,
                                                  qint64 dirOffset, qint64 id)
{
    // Offsets in the tree are relative to its start. The 16 bytes are the directory header, whose
    // last two words count the named entries and the entries with ids.
    if (dirOffset < 0 || dirOffset + 16 > treeSize)
        return std::nullopt;
    const auto named = r.u16(treeBase + dirOffset + 12);
    const auto ids = r.u16(treeBase + dirOffset + 14);
    if (!named || !ids)
        return std::nullopt;
    const qint64 count = qint64(*named) + *ids;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 e = dirOffset + 16 + i * 8;
        // The counts come from the file and may promise more entries than the tree holds, so the
        // position of each entry is tested before it is read.
        if (e + 8 > treeSize)
            return std::nullopt;
        const auto name = r.u32(treeBase + e);
        const auto target = r.u32(treeBase + e + 4);
        if (!name || !target)
            return std::nullopt;
        // A set top bit marks an entry that has a string name instead of an id; such an entry
        // cannot match a wanted id. With a negative id this test is skipped and the first entry is
        // taken.
        if (id >= 0 && ((*name & 0x80000000u) != 0 || *name != quint32(id)))
            continue;
        // The top bit of the target says whether it leads to another directory; the other 31 bits
        // are the offset. 0x80000030 gives a directory at 0x30.
        return std::make_pair((*target & 0x80000000u) != 0, *target & 0x7fffffffu);
    }
    return std::nullopt;
}

// Follows the headers from the MZ stub to the section table, then the resource tree down to the
// version data, and gives nullopt as soon as a step does not fit. Later steps dereference reads
// without a test because of the range checks made before them, so keep the checks in this order.
std::optional<ImageLayout> layoutOf(const QByteArray &image)
{
    const Reader r(image);
    if (!image.startsWith("MZ"))
        return std::nullopt;
    const auto lfanew = r.u32(0x3c);
    // The 24 bytes are the PE signature and the COFF header after it, which makes the two
    // unchecked u16 reads below valid.
    if (!lfanew || !r.has(*lfanew, 24) || image.mid(*lfanew, 4) != QByteArray("PE\0\0", 4))
        return std::nullopt;
    const qint64 coff = qint64(*lfanew) + 4;
    const quint32 sectionCount = *r.u16(coff + 2);
    const quint32 optSize = *r.u16(coff + 16);
    const qint64 opt = coff + 20;
    const auto magic = r.u16(opt);
    if (!magic || (*magic != 0x10b && *magic != 0x20b))
        return std::nullopt;
    const bool plus = *magic == 0x20b;
    // The 64-bit optional header (magic 0x20b) has wider fields ahead of the directory table,
    // which moves the table by 16 bytes compared with the 32-bit one.
    const qint64 dirCountAt = opt + (plus ? 108 : 92);
    const qint64 dirsAt = opt + (plus ? 112 : 96);
    const auto dirCount = r.u32(dirCountAt);
    // The resource directory is the third entry, index 2, so at least three must be declared and
    // must fit into the stated size of the optional header.
    if (!dirCount || *dirCount < 3 || dirsAt + 3 * 8 > opt + optSize)
        return std::nullopt;
    const auto resRva = r.u32(dirsAt + 2 * 8);
    const auto resSize = r.u32(dirsAt + 2 * 8 + 4);
    if (!resRva || !resSize || *resRva == 0 || *resSize == 0)
        return std::nullopt;

    QList<Section> sections;
    const qint64 sectionsAt = opt + optSize;
    // Covers the whole section table at once, 40 bytes a row, so the loop can dereference its
    // reads. The limit on the count comes first and keeps the list small.
    if (sectionCount > 96 || !r.has(sectionsAt, qint64(sectionCount) * 40))
        return std::nullopt;
    for (quint32 i = 0; i < sectionCount; ++i) {
        const qint64 s = sectionsAt + qint64(i) * 40;
        // The fields are not read in file order: the virtual size at 8 precedes the address at 12,
        // and the raw size at 16 precedes the raw pointer at 20.
        const Section sec{*r.u32(s + 12), *r.u32(s + 8), *r.u32(s + 20), *r.u32(s + 16)};
        // From here on, an offset that rvaToOffset gives, with its count of bytes, is known to lie
        // within the file.
        if (!r.has(sec.rawPtr, sec.rawSize))
            return std::nullopt;
        sections.append(sec);
    }

    // The tree: type RT_VERSION, name 1, the first language; its leaf is a data entry.
    const auto treeBase = rvaToOffset(sections, *resRva, 16);
    if (!treeBase)
        return std::nullopt;
    qint64 treeSize = *resSize;
    // If the tree starts 0x100 bytes into a section with 0x800 raw bytes, at most 0x700 remain for
    // it, whatever size the directory states.
    for (const Section &s : sections) // the tree may not reach beyond its section's raw data
        if (*resRva >= s.va && qint64(*resRva) - s.va < std::max(s.vsize, s.rawSize))
            treeSize = std::min<qint64>(treeSize, qint64(s.rawSize) - (qint64(*resRva) - s.va));
    // The first two levels must lead to further directories; a leaf at this depth means a tree of
    // another shape and is refused.
    auto level = findEntry(r, *treeBase, treeSize, 0, kRtVersion);
    if (!level || !level->first)
        return std::nullopt;
    level = findEntry(r, *treeBase, treeSize, level->second, 1);
    if (!level || !level->first)
        return std::nullopt;
    level = findEntry(r, *treeBase, treeSize, level->second, -1);
    // The third level must be a leaf instead. Its 16-byte data entry has to lie inside the tree,
    // which covers the two reads that follow.
    if (!level || level->first || qint64(level->second) + 16 > treeSize)
        return std::nullopt;
    // Unlike the offsets inside the tree, this address is relative to the image, so it goes
    // through the section table again.
    const auto dataRva = r.u32(*treeBase + level->second);
    const auto dataSize = r.u32(*treeBase + level->second + 4);
    if (!dataRva || !dataSize || *dataSize == 0)
        return std::nullopt;
    const auto dataOffset = rvaToOffset(sections, *dataRva, *dataSize);
    if (!dataOffset)
        return std::nullopt;

    ImageLayout layout;
    // The checksum field sits at offset 64 in both forms of the optional header, so plus plays no
    // part here.
    layout.checksumOffset = opt + 64;
    layout.versionOffset = *dataOffset;
    layout.versionSize = *dataSize;
    return layout;
}

// One node of the version data: a six-byte header, a UTF-16 key, a value and nested blocks.
// Offsets count from the start of the version data, and valueOffset and childrenOffset are never
// beyond end.
struct Block
{
    qint64 start = 0;
    qint64 end = 0; // start + wLength
    quint32 valueLength = 0;
    quint32 type = 0;
    QString key;
    qint64 valueOffset = 0;
    qint64 childrenOffset = 0;
};

// Rounds up to the next multiple of four: 38 becomes 40, and 40 stays 40. The version data pads
// its values and child blocks to this boundary.
qint64 align4(qint64 n)
{
    return (n + 3) & ~qint64(3);
}

// Reads the block at pos, which must end by limit, the end of its parent. For a root with the key
// VS_VERSION_INFO, 6 header bytes and 16 code units end at 38, so the value starts at 40; a value
// of 52 bytes puts the children at 92.
std::optional<Block> readBlock(const Reader &r, qint64 pos, qint64 limit)
{
    const auto length = r.u16(pos);
    const auto valueLength = r.u16(pos + 2);
    const auto type = r.u16(pos + 4);
    // A length below the six header bytes is refused. This also keeps childrenOf moving, since a
    // block it accepts always advances the position.
    if (!length || !valueLength || !type || *length < 6 || pos + *length > limit)
        return std::nullopt;
    Block b;
    b.start = pos;
    b.end = pos + *length;
    b.valueLength = *valueLength;
    b.type = *type;
    qint64 p = pos + 6;
    for (;;) {
        if (p + 2 > b.end)
            return std::nullopt; // key without terminator
        const auto c = r.u16(p);
        p += 2;
        if (*c == 0)
            break;
        b.key += QChar(char16_t(*c));
    }
    // The padding after the key may be missing when the block has no value, so the aligned offset
    // is held at the end of the block.
    b.valueOffset = std::min(align4(p), b.end);
    // Text blocks (type 1) state their value length in UTF-16 units, other blocks in bytes.
    const qint64 valueBytes = b.type == 1 ? qint64(b.valueLength) * 2 : qint64(b.valueLength);
    b.childrenOffset = std::min(align4(b.valueOffset + std::min(valueBytes, b.end - b.valueOffset)), b.end);
    return b;
}

// Lists the direct children, which start on four-byte boundaries. The walk ends at the first block
// that cannot be read, such as zero padding, and the children before it are kept.
QList<Block> childrenOf(const Reader &r, const Block &parent)
{
    QList<Block> out;
    qint64 p = parent.childrenOffset;
    while (p + 6 <= parent.end) {
        const auto child = readBlock(r, p, parent.end);
        if (!child)
            break;
        out.append(*child);
        p = align4(child->end);
    }
    return out;
}

// Turns the version data into res and records the offsets that a later patch writes to. Those
// offsets are relative to data, not to the file. When the root block is not valid, res stays empty
// and the result is false.
bool parseVersionData(const QByteArray &data, TzqVersionResource &res)
{
    res = TzqVersionResource();
    const Reader r(data);
    const auto root = readBlock(r, 0, data.size());
    if (!root || root->key != u"VS_VERSION_INFO")
        return false;
    // Missing fixed info is no failure: HasFixedInfo stays false and the strings are still read.
    // The length, range and signature tests must precede the reads below, which are dereferenced
    // unchecked.
    if (root->valueLength >= kFixedInfoSize && r.has(root->valueOffset, kFixedInfoSize) &&
        root->valueOffset + kFixedInfoSize <= root->end && *r.u32(root->valueOffset) == kFixedInfoSignature) {
        res.HasFixedInfo = true;
        res.FixedInfoOffset = root->valueOffset;
        res.FileVersionMS = *r.u32(root->valueOffset + 8);
        res.FileVersionLS = *r.u32(root->valueOffset + 12);
        res.ProductVersionMS = *r.u32(root->valueOffset + 16);
        res.ProductVersionLS = *r.u32(root->valueOffset + 20);
    }
    for (const Block &info : childrenOf(r, *root)) {
        if (info.key == u"StringFileInfo") {
            for (const Block &table : childrenOf(r, info)) {
                TzqVersionResource::StringTable st;
                st.Key = table.key;
                for (const Block &str : childrenOf(r, table)) {
                    TzqVersionResource::Entry e;
                    e.Name = str.key;
                    e.ValueOffset = str.valueOffset;
                    // The text runs to its terminator, within the stated length and the block.
                    const qint64 maxChars =
                        std::min<qint64>(str.valueLength, (str.end - str.valueOffset) / 2);
                    // The stated length is no more than an upper bound: the loop also stops at the
                    // end of the block and at the first NUL, so a length that counts more than the
                    // text does no harm.
                    for (qint64 i = 0; i < maxChars; ++i) {
                        const quint32 c = *r.u16(str.valueOffset + 2 * i);
                        if (c == 0)
                            break;
                        e.Value += QChar(char16_t(c));
                    }
                    // The room for a new text is the length of the present one, without its
                    // terminator. An empty string therefore has capacity 0 and cannot be given a
                    // text in place.
                    e.Capacity = qint32(e.Value.size());
                    st.Strings.append(e);
                }
                res.StringTables.append(st);
            }
        } else if (info.key == u"VarFileInfo") {
            for (const Block &var : childrenOf(r, info)) {
                if (var.key != u"Translation")
                    continue;
                // The value is an array of 32-bit language and code page pairs; a rest of fewer
                // than four bytes is ignored.
                const qint64 bytes = std::min<qint64>(var.valueLength, var.end - var.valueOffset);
                for (qint64 i = 0; i + 4 <= bytes; i += 4)
                    res.Translations.append(*r.u32(var.valueOffset + i));
            }
        }
    }
    return true;
}

bool readImage(const QString &fileName, QByteArray &image)
{
    QFile f(fileName);
    // The size is tested before readAll, so an oversized file does not take up memory.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxImageBytes)
        return false;
    image = f.readAll();
    return true;
}

// The PE checksum, when the file carries one, must match the patched bytes.
void updateChecksum(QByteArray &image, qint64 checksumOffset)
{
    const Reader r(image);
    const auto old = r.u32(checksumOffset);
    // Zero means that the file carries no checksum, and it is left that way.
    if (!old || *old == 0)
        return;
    quint64 sum = 0;
    const qint64 n = image.size();
    for (qint64 i = 0; i < n; i += 2) {
        // The two words of the checksum field itself are left out, as its old value must not
        // influence the new one.
        if (i == checksumOffset || i == checksumOffset + 2)
            continue;
        // An odd last byte counts as a word whose high byte is zero.
        quint32 word = uchar(image[i]);
        if (i + 1 < n)
            word |= quint32(uchar(image[i + 1])) << 8;
        sum += word;
        // The carry is added back in after each word: 0xffff + 0x0002 = 0x10001 becomes 0x0002.
        sum = (sum & 0xffff) + (sum >> 16);
    }
    sum = (sum & 0xffff) + (sum >> 16);
    // The file length is added after the folding, so the stored value may exceed 16 bits.
    put32(image, checksumOffset, quint32(sum + quint64(n)));
}

// Reads the file, lets patch change the version data in place, writes the file back atomically.
template <class Patch> bool patchVersionResource(const QString &fileName, Patch patch)
{
    QByteArray image;
    if (!readImage(fileName, image))
        return false;
    const auto layout = layoutOf(image);
    if (!layout)
        return false;
    // The patch works on a copy of the version data, so the offsets in res apply to it directly.
    // If patch returns false, neither the image nor the file has been touched.
    QByteArray data = image.mid(layout->versionOffset, layout->versionSize);
    TzqVersionResource res;
    if (!parseVersionData(data, res) || !patch(data, res))
        return false;
    image.replace(layout->versionOffset, data.size(), data);
    // Has to follow the replace, since the sum is taken over the patched bytes.
    updateChecksum(image, layout->checksumOffset);
    // Read before the commit, which puts a new file in place of the old one; the same permissions
    // are set again afterwards.
    const QFile::Permissions perms = QFile::permissions(fileName);
    QSaveFile out(fileName);
    // Leaving before commit discards the temporary file of QSaveFile, so the file on disk keeps
    // its old content.
    if (!out.open(QIODevice::WriteOnly) || out.write(image) != image.size())
        return false;
    if (!out.commit())
        return false;
    QFile::setPermissions(fileName, perms);
    return true;
}

// Writes the file version and, with product set, the product version too. res must come from this
// same data and have HasFixedInfo set, as put32 does not check the offset.
void setFixedVersion(QByteArray &data, const TzqVersionResource &res, bool product, quint32 ms, quint32 ls)
{
    put32(data, res.FixedInfoOffset + 8, ms);
    put32(data, res.FixedInfoOffset + 12, ls);
    if (product) {
        put32(data, res.FixedInfoOffset + 16, ms);
        put32(data, res.FixedInfoOffset + 20, ls);
    }
}

// Puts new texts into the string tables that the translation list names. A name that a table lacks
// is skipped and still counts as success, because strings can be replaced here but not added.
bool changeStrings(const QString &fileName, const QList<std::pair<QString, QString>> &values)
{
    return patchVersionResource(fileName, [&](QByteArray &data, const TzqVersionResource &res) {
        if (res.HasFixedInfo)
            setFixedVersion(data, res, false, 0x00010001, 0x00010001);
        for (const QString &translation : res.TranslationKeys()) {
            for (const auto &[name, value] : values) {
                const TzqVersionResource::Entry *e = res.Find(translation, name);
                if (!e)
                    continue;
                // Clear the old text and write the new one into the same space.
                for (qint32 i = 0; i < e->Capacity; ++i) {
                    // With a capacity of 5, "10.20.30" is cut to "10.20", while "2.0" is followed
                    // by two NULs that wipe out the rest of the old text.
                    const QChar c = i < value.size() ? value[i] : QChar(0);
                    data[e->ValueOffset + 2 * i] = char(c.unicode() & 0xff);
                    data[e->ValueOffset + 2 * i + 1] = char(c.unicode() >> 8);
                }
            }
        }
        return true;
    });
}

} // namespace

// Searches the tables with the given key for a name, ignoring case in both. The pointer leads into
// this object's own lists, so it is valid while they are left unchanged; nullptr means not found.
const TzqVersionResource::Entry *TzqVersionResource::Find(const QString &translation,
                                                          const QString &name) const
{
    for (const StringTable &t : StringTables) {
        if (t.Key.compare(translation, Qt::CaseInsensitive) != 0)
            continue;
        for (const Entry &e : t.Strings)
            if (AnsiUpperCase(e.Name) == AnsiUpperCase(name))
                return &e;
    }
    return nullptr;
}

// Builds the string table key of each translation, with the low word first: 0x04B00409 gives
// "040904B0".
QStringList TzqVersionResource::TranslationKeys() const
{
    QStringList keys;
    for (quint32 t : Translations)
        keys.append(QStringLiteral("%1%2")
                        .arg(t & 0xffff, 4, 16, QLatin1Char('0'))
                        .arg(t >> 16, 4, 16, QLatin1Char('0'))
                        .toUpper());
    return keys;
}

// Resource is emptied first, so after a failure it holds nothing from an earlier call.
bool TzqVersionTools::ReadVersionResource(const QByteArray &Image, TzqVersionResource &Resource)
{
    Resource = TzqVersionResource();
    const auto layout = layoutOf(Image);
    return layout && parseVersionData(Image.mid(layout->versionOffset, layout->versionSize), Resource);
}

bool TzqVersionTools::ReadVersionResource(const QString &FileName, TzqVersionResource &Resource)
{
    QByteArray image;
    Resource = TzqVersionResource();
    return readImage(FileName, image) && ReadVersionResource(image, Resource);
}

bool TzqVersionTools::GetInternalFileVersion(const QString &FileName, quint16 &Major, quint16 &Minor,
                                             quint16 &Revision, quint16 &Build)
{
    // The outputs are zeroed before anything can fail; GetBuild relies on this.
    Major = Minor = Revision = Build = 0;
    // The running program has no version resource; its version is the build's.
    if (os::IsRunningProgram(FileName)) {
        Major = ZQ_VERSION_MAJOR;
        Minor = ZQ_VERSION_MINOR;
        Revision = ZQ_VERSION_PATCH;
        Build = ZQ_VERSION_BUILD;
        return true;
    }
    TzqVersionResource res;
    if (!ReadVersionResource(FileName, res) || !res.HasFixedInfo)
        return false;
    // Each 32-bit half holds two numbers, the first in the high word: 0x00020005 in FileVersionMS
    // is major 2, minor 5.
    Major = quint16(res.FileVersionMS >> 16);
    Minor = quint16(res.FileVersionMS & 0xffff);
    Revision = quint16(res.FileVersionLS >> 16);
    Build = quint16(res.FileVersionLS & 0xffff);
    return true;
}

QByteArray TzqVersionTools::GetInternalFileVersionStr(const QString &FileName)
{
    quint16 a, b, c, d;
    if (!GetInternalFileVersion(FileName, a, b, c, d))
        return QByteArrayLiteral("Unknown");
    return QByteArray::number(a) + '.' + QByteArray::number(b) + '.' + QByteArray::number(c) + '.' +
           QByteArray::number(d);
}

quint16 TzqVersionTools::GetBuild(const QString &FileName)
{
    quint16 a, b, c, d;
    // The result can be ignored because d is 0 after a failure; a caller cannot tell that from a
    // real build number 0.
    GetInternalFileVersion(FileName, a, b, c, d);
    return d;
}

bool TzqVersionTools::ChangeInternalFileVersion(const QString &FileName, quint16 Major, quint16 Minor,
                                                quint16 Revision, quint16 Build)
{
    return patchVersionResource(FileName, [&](QByteArray &data, const TzqVersionResource &res) {
        // Without fixed info there is no field to write to, and returning false leaves the file as
        // it is.
        if (!res.HasFixedInfo)
            return false;
        // Sets the file and the product version to the same numbers: 3 and 7 are packed as
        // 0x00030007. Version texts in the string tables are not changed.
        setFixedVersion(data, res, true, quint32(Major) << 16 | Minor, quint32(Revision) << 16 | Build);
        return true;
    });
}

bool TzqVersionTools::ChangeFileVersionInformation(const QString &FileName, const QString &Attribute,
                                                   const QString &AttrValue)
{
    return changeStrings(FileName, {{Attribute, AttrValue}});
}

bool TzqVersionTools::ChangeFileVersionInformation(const QString &FileName, const TzqFileInfo &FileInfo)
{
    return changeStrings(FileName, {{QStringLiteral("CompanyName"), FileInfo.CompanyName},
                                    {QStringLiteral("FileDescription"), FileInfo.FileDescription},
                                    {QStringLiteral("FileVersion"), FileInfo.FileVersion},
                                    {QStringLiteral("InternalName"), FileInfo.InternalName},
                                    {QStringLiteral("LegalCopyright"), FileInfo.LegalCopyright},
                                    {QStringLiteral("LegalTrademarks"), FileInfo.LegalTrademarks},
                                    {QStringLiteral("OriginalFilename"), FileInfo.OriginalFilename},
                                    {QStringLiteral("ProductName"), FileInfo.ProductName},
                                    {QStringLiteral("ProductVersion"), FileInfo.ProductVersion},
                                    {QStringLiteral("Comment"), FileInfo.Comment}});
}

} // namespace zq
