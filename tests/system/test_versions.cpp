/*
 * Builds a small PE image in memory, with a version resource inside, and runs the version tools
 * against it as bytes and as a file. The helpers work from the inside out: le16 and le32 make the
 * fields, block and text nest them into the version data, and buildPe wraps that in a resource
 * tree, a section and the headers. The tests read the image back, damage copies of it and change
 * it on disk, relying on offsets that PeImage carries. Parsing and comparing version numbers is
 * tested on plain strings.
 */
#include "system/zqVersionTools.h"

#include "system/zqToolsAvu2.h"

#include "support/TempDir.h"
#include "zqBuildInfo.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

namespace {

// --- A small PE image with a version resource, assembled byte by byte ---------

QByteArray le16(quint32 v)
{
    const char bytes[2] = {char(v & 0xff), char((v >> 8) & 0xff)};
    return QByteArray(bytes, 2);
}
QByteArray le32(quint32 v)
{
    return le16(v & 0xffff) + le16(v >> 16);
}
QByteArray utf16z(const QString &s)
{
    // utf16() ends in a zero unit, and the extra 1 takes it along: "Reader" gives 14 bytes. The
    // units are copied in host byte order, which on a little-endian machine is that of the image.
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), (s.size() + 1) * 2);
}
void pad4(QByteArray &b)
{
    // Pads relative to the start of b. That is enough for nested blocks, because a child is itself
    // appended at a multiple of four.
    while (b.size() % 4)
        b.append('\0');
}
void set16(QByteArray &b, qsizetype at, quint32 v)
{
    b.replace(at, 2, le16(v));
}
void set32(QByteArray &b, qsizetype at, quint32 v)
{
    b.replace(at, 4, le32(v));
}

// One VS_VERSIONINFO-style block: length, value length, type, key, value, children.
QByteArray block(const QString &key, const QByteArray &value, quint32 valueLength, quint32 type,
                 const QList<QByteArray> &children = {})
{
    // The length starts as 0 and is filled in at the end, once key, value and children are in
    // place. Padding goes before a child and not after it, so the length of a block excludes the
    // gap to its next sibling.
    QByteArray b = le16(0) + le16(valueLength) + le16(type) + utf16z(key);
    pad4(b);
    b += value;
    for (const QByteArray &c : children) {
        pad4(b);
        b += c;
    }
    set16(b, 0, quint32(b.size()));
    return b;
}
QByteArray text(const QString &name, const QString &value)
{
    // Text values count their length in UTF-16 units with the terminator, not in bytes: "Reader"
    // has 7. The binary values in versionInfo pass bytes, 52 and 4.
    return block(name, utf16z(value), quint32(value.size() + 1), 1);
}

QByteArray versionInfo()
{
    // The high half of a version comes before the low half: 0x00050002 and 0x00030004 are file
    // version 5.2.3.4. The product version ends in 7 instead, which tells the two apart in the
    // tests. Six fields make 24 bytes, and zeros fill the rest up to 52.
    QByteArray fixed = le32(0xFEEF04BD) + le32(0x00010000) + le32(0x00050002) + le32(0x00030004) +
                       le32(0x00050002) + le32(0x00000007);
    fixed += QByteArray(52 - fixed.size(), '\0');
    return block(QStringLiteral("VS_VERSION_INFO"), fixed, 52, 0,
                 {block(QStringLiteral("StringFileInfo"), {}, 0, 1,
                        {block(QStringLiteral("040904B0"), {}, 0, 1,
                               {text(QStringLiteral("CompanyName"), QStringLiteral("Example Engines")),
                                text(QStringLiteral("FileVersion"), QStringLiteral("5.2.3.4")),
                                text(QStringLiteral("Comments"), QStringLiteral("keep me")),
                                text(QStringLiteral("ProductName"), QStringLiteral("Reader"))})}),
                  block(QStringLiteral("VarFileInfo"), {}, 0, 1,
                        {block(QStringLiteral("Translation"), le16(0x0409) + le16(0x04B0), 4, 0)})});
}

struct PeImage
{
    QByteArray bytes;
    qsizetype resourceAt = 0x200;
    qsizetype versionAt = 0; // file offset of the version data
    qsizetype checksumAt = 0;
    qsizetype sectionCountAt = 0x86;
};

PeImage buildPe(bool plus, quint32 checksum = 0)
{
    const QByteArray version = versionInfo();
    // Three directories of one entry each take 16 + 8 bytes, so they start at 0, 0x18 and 0x30.
    // The 16-byte data entry at 0x48 brings the tree to 0x58, where the version data begins.
    QByteArray res(0x58, '\0');
    // Root: one id entry, RT_VERSION -> directory at 0x18.
    set16(res, 14, 1);
    set32(res, 16, 16);
    // The top bit marks the offset as that of another directory; without it, as in the last level,
    // the offset leads to a data entry.
    set32(res, 20, 0x80000000u | 0x18);
    // Type: id 1 -> directory at 0x30.
    set16(res, 0x18 + 14, 1);
    set32(res, 0x18 + 16, 1);
    set32(res, 0x18 + 20, 0x80000000u | 0x30);
    // Name: language 0x409 -> data entry at 0x48.
    set16(res, 0x30 + 14, 1);
    set32(res, 0x30 + 16, 0x409);
    set32(res, 0x30 + 20, 0x48);
    // Unlike the offsets in the tree, this is an address in the loaded image. A reader has to map
    // it through the section: 0x1058 - 0x1000 + 0x200 gives file offset 0x258.
    set32(res, 0x48, 0x1000 + 0x58);
    set32(res, 0x48 + 4, quint32(version.size()));
    res += version;
    // Rounds up to a multiple of 512: 508 bytes of tree and version data become 512, and the whole
    // file 1024.
    const quint32 rawSize = quint32((res.size() + 0x1ff) & ~0x1ff);
    res.append(QByteArray(rawSize - res.size(), '\0'));

    PeImage pe;
    QByteArray &b = pe.bytes;
    b = QByteArray(0x200, '\0');
    b.replace(0, 2, "MZ");
    set32(b, 0x3c, 0x80);
    b.replace(0x80, 4, QByteArray("PE\0\0", 4));
    const qsizetype coff = 0x84;
    // Fixed part plus 16 directories of 8 bytes: 112 + 128 for PE32+, 96 + 128 for PE32. The
    // section table follows directly, so a wrong size here would send a reader to the wrong place.
    const quint32 optSize = plus ? 240 : 224;
    set16(b, coff, plus ? 0x8664 : 0x14c);
    set16(b, coff + 2, 1);
    set16(b, coff + 16, optSize);
    const qsizetype opt = coff + 20;
    set16(b, opt, plus ? 0x20b : 0x10b);
    pe.checksumAt = opt + 64;
    set32(b, pe.checksumAt, checksum);
    set32(b, opt + (plus ? 108 : 92), 16);
    const qsizetype dirs = opt + (plus ? 112 : 96);
    set32(b, dirs + 16, 0x1000);
    set32(b, dirs + 20, quint32(0x58 + version.size()));
    const qsizetype sec = opt + optSize;
    b.replace(sec, 8, QByteArray(".rsrc\0\0\0", 8));
    set32(b, sec + 8, quint32(0x58 + version.size()));
    set32(b, sec + 12, 0x1000);
    set32(b, sec + 16, rawSize);
    set32(b, sec + 20, 0x200);
    b += res;
    pe.versionAt = 0x200 + 0x58;
    return pe;
}

// --- Version numbers ----------------------------------------------------------

TEST(VersionTools, ParsesFormatsAndValidates)
{
    struct Case
    {
        const char *in;
        const char *parsed;
        bool validString;
        bool valid;
    };
    const Case cases[] = {
        {"5.2", "5.2.0.0", true, true},
        {"1.2.3.4.5", "1.2.3.4", true, true},
        {"5", "5.0.0.0", true, true},
        {"", "0.0.0.0", false, false},
        {"5.x", "5.0.0.0", false, true},
        {"-1.0", "4294967295.0.0.0", false, true},
        {"0.0.0.1", "0.0.0.1", true, true},
        {"99999.99999.99999.99999", "99999.99999.99999.99999", true, false},
        {"$10.2", "16.2.0.0", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        const QString in = QString::fromLatin1(c.in);
        EXPECT_EQ(TzqVersionTools::GetVersionStr(TzqVersionTools::GetVersionFromStr(in)),
                  QLatin1String(c.parsed));
        EXPECT_EQ(TzqVersionTools::IsValidVersionString(in), c.validString);
        EXPECT_EQ(TzqVersionTools::IsValidVersion(in), c.valid);
    }
    EXPECT_EQ(TzqVersionTools::GetVersionStr(TzqVersionTools::InitVersion()), QStringLiteral("0.0.0.0"));
}

TEST(VersionTools, ComparesNumericallyPartByPart)
{
    // Parts compare as unsigned numbers, from the left: 10 is newer than 2, and 4294967295 newer
    // than 1. A version of all zeros on either side, which an empty text also parses to, gives
    // zqVC_Unknown.
    struct Case
    {
        const char *test;
        const char *ref;
        TzqVersionComparison expected;
    };
    const Case cases[] = {
        {"2.1.10.0", "2.1.2.0", zqVC_Newer}, {"2.1.2", "2.1.2.0", zqVC_Identical},
        {"", "2.1.2.0", zqVC_Unknown},       {"2.1.2.0", "0.0.0.0", zqVC_Unknown},
        {"2.1.2.0", "2.1.2.1", zqVC_Older},  {"10.0", "9.99.99.99", zqVC_Newer},
        {"4294967295.0", "1.0", zqVC_Newer}, {"1.0.0.0", "1.0.0.4294967295", zqVC_Older},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.test) + " vs " + c.ref);
        EXPECT_EQ(TzqVersionTools::CompareVersions(QString::fromLatin1(c.test), QString::fromLatin1(c.ref)),
                  c.expected);
    }
}

// --- Version resources ----------------------------------------------------------

TEST(VersionTools, ReadsTheVersionResourceOfPe32AndPe32Plus)
{
    test::TempDir dir;
    for (bool plus : {false, true}) {
        SCOPED_TRACE(plus ? "PE32+" : "PE32");
        const QString file = dir.write(QStringLiteral("engine.dll"), buildPe(plus).bytes);
        quint16 a = 9, b = 9, c = 9, d = 9;
        ASSERT_TRUE(TzqVersionTools::GetInternalFileVersion(file, a, b, c, d));
        EXPECT_EQ(QList<quint16>({a, b, c, d}), QList<quint16>({5, 2, 3, 4}));
        EXPECT_EQ(TzqVersionTools::GetInternalFileVersionStr(file), QByteArray("5.2.3.4"));
        EXPECT_EQ(TzqVersionTools::GetBuild(file), 4);

        TzqVersionResource res;
        ASSERT_TRUE(TzqVersionTools::ReadVersionResource(file, res));
        EXPECT_EQ(res.ProductVersionLS, 7u);
        EXPECT_EQ(res.TranslationKeys(), QStringList{QStringLiteral("040904B0")});
        const auto *company = res.Find(QStringLiteral("040904b0"), QStringLiteral("CompanyName"));
        ASSERT_NE(company, nullptr);
        EXPECT_EQ(company->Value, QStringLiteral("Example Engines"));
        EXPECT_EQ(res.Find(QStringLiteral("040904B0"), QStringLiteral("Comment")), nullptr);
    }
}

TEST(VersionTools, ProgramInformationReadsTheStringsOfTheFirstTranslation)
{
    test::TempDir dir;
    const QString file = dir.write(QStringLiteral("engine.dll"), buildPe(false).bytes);
    TzqFileInfo info;
    ASSERT_TRUE(TzqTools::GetFileInfo(file, info));
    EXPECT_EQ(info.CompanyName, QStringLiteral("Example Engines"));
    EXPECT_EQ(info.ProductName, QStringLiteral("Reader"));
    EXPECT_EQ(info.FileVersion, QStringLiteral("5.2.3.4"));
    EXPECT_EQ(info.Comment, QString()); // the record's name, which the file does not use
    EXPECT_EQ(info.ProductVersion, QString());
    EXPECT_EQ(TzqTools::GetProgramVersion(file), QStringLiteral(" (build 5.2.3.4)"));
    EXPECT_EQ(TzqTools::GetFileBuild(file), QStringLiteral("5.2.3.4"));
}

TEST(VersionTools, FilesWithoutVersionResourceAreUnknown)
{
    test::TempDir dir;
    const QString files[] = {dir.file(QStringLiteral("missing.dll")),
                             dir.write(QStringLiteral("text.dll"), "just text"), dir.path()};
    for (const QString &f : files) {
        SCOPED_TRACE(f.toStdString());
        // The 9s must be gone after a failed call: the sum is 0 only if all four unsigned parts
        // were set to zero.
        quint16 a = 9, b = 9, c = 9, d = 9;
        EXPECT_FALSE(TzqVersionTools::GetInternalFileVersion(f, a, b, c, d));
        EXPECT_EQ(a + b + c + d, 0);
        EXPECT_EQ(TzqVersionTools::GetInternalFileVersionStr(f), QByteArray("Unknown"));
        EXPECT_EQ(TzqVersionTools::GetBuild(f), 0);
        EXPECT_FALSE(TzqVersionTools::ChangeInternalFileVersion(f, 1, 2, 3, 4));
    }
    // The running program (an ELF file) reports the version it was built with.
    EXPECT_EQ(TzqVersionTools::GetInternalFileVersionStr(QCoreApplication::applicationFilePath()),
              QByteArray(ZQ_VERSION_STRING));
}

TEST(VersionTools, TruncatedOrHostileImagesAreRefusedSafely)
{
    const PeImage good = buildPe(false);
    TzqVersionResource res;
    // The uncut image must be readable, or the refusals below would prove nothing. Even a cut at
    // 1023, which costs only a zero of the padding, counts as damage.
    ASSERT_TRUE(TzqVersionTools::ReadVersionResource(good.bytes, res));
    // Every cut of the file loses part of its resource section.
    for (qsizetype n = 0; n < good.bytes.size(); ++n)
        ASSERT_FALSE(TzqVersionTools::ReadVersionResource(good.bytes.left(n), res)) << "cut at " << n;

    struct Case
    {
        const char *what;
        std::function<void(QByteArray &)> spoil;
        bool readable; // still yields a (possibly partial) resource
    };
    // Offsets from the version data: the root header and key fill 38 bytes, padded to 40, where
    // the fixed info starts; its 52 bytes end at 92, where StringFileInfo begins. From there 36
    // bytes lead to its string table and 24 more to the CompanyName block, whose value length is 2
    // bytes in.
    const qsizetype v = good.versionAt;
    const Case cases[] = {
        {"header offset far out", [](QByteArray &b) { set32(b, 0x3c, 0xfffffff0u); }, false},
        {"many sections", [&](QByteArray &b) { set16(b, good.sectionCountAt, 0xffff); }, false},
        {"directory entry count huge",
         [](QByteArray &b) {
             set16(b, 0x200 + 14, 0xffff);
             set32(b, 0x200 + 16, 17); // no match: the search runs into the end of the tree
         },
         false},
        {"directory points at itself", [](QByteArray &b) { set32(b, 0x200 + 0x18 + 20, 0x80000000u | 0x18); },
         false},
        {"data entry size huge", [](QByteArray &b) { set32(b, 0x200 + 0x48 + 4, 0x7fffffff); }, false},
        {"data entry outside sections", [](QByteArray &b) { set32(b, 0x200 + 0x48, 0x90000000u); }, false},
        {"block length zero", [&](QByteArray &b) { set16(b, v, 0); }, false},
        {"block longer than data", [&](QByteArray &b) { set16(b, v, 0xffff); }, false},
        {"key without terminator", [&](QByteArray &b) { b.replace(v + 6, 32, QByteArray(32, 'A')); }, false},
        {"fixed info signature wrong", [&](QByteArray &b) { set32(b, v + 40, 0x12345678); }, true},
        {"child length beyond parent", [&](QByteArray &b) { set16(b, v + 92, 0xfff0); }, true},
        {"string value length huge", [&](QByteArray &b) { set16(b, v + 92 + 36 + 24 + 2, 0xffff); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bad = good.bytes;
        c.spoil(bad);
        EXPECT_EQ(TzqVersionTools::ReadVersionResource(bad, res), c.readable);
        // Capacity counts UTF-16 units, hence the factor 2. Even when lengths are damaged, the
        // space recorded for a string must end within the file.
        for (const auto &table : res.StringTables)
            for (const auto &e : table.Strings)
                EXPECT_LE(e.ValueOffset + 2 * e.Capacity, bad.size());
    }
}

TEST(VersionTools, ChangesVersionsAndStringsInPlace)
{
    test::TempDir dir;
    // The checksum starts as 0x1234, a known value that the last check expects to be replaced.
    const PeImage pe = buildPe(true, 0x1234);
    const QString file = dir.write(QStringLiteral("engine.dll"), pe.bytes);
    // The execute bit makes the later comparison meaningful: a file created anew with default
    // permissions would normally lack it.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFile::Permissions perms = QFile::permissions(file);

    ASSERT_TRUE(TzqVersionTools::ChangeInternalFileVersion(file, 6, 0, 1, 42));
    TzqVersionResource res;
    ASSERT_TRUE(TzqVersionTools::ReadVersionResource(file, res));
    EXPECT_EQ(res.FileVersionMS, 0x00060000u);
    EXPECT_EQ(res.FileVersionLS, 0x0001002Au);
    EXPECT_EQ(res.ProductVersionMS, 0x00060000u);
    EXPECT_EQ(res.ProductVersionLS, 0x0001002Au);
    EXPECT_EQ(QFile::permissions(file), perms);

    // A longer text is cut to the old space, a missing string is not created,
    // and the file version becomes 1.1.1.1.
    ASSERT_TRUE(TzqVersionTools::ChangeFileVersionInformation(file, QStringLiteral("CompanyName"),
                                                              QStringLiteral("A much longer company name")));
    ASSERT_TRUE(TzqVersionTools::ReadVersionResource(file, res));
    const QString t = QStringLiteral("040904B0");
    // The old text had 15 characters and a terminator, so just 15 characters of the new one fit.
    EXPECT_EQ(res.Find(t, QStringLiteral("CompanyName"))->Value, QStringLiteral("A much longer c"));
    EXPECT_EQ(res.Find(t, QStringLiteral("ProductName"))->Value, QStringLiteral("Reader"));
    TzqFileInfo info;
    info.ProductName = QStringLiteral("Rd");
    info.Comment = QStringLiteral("not the Comments entry");
    ASSERT_TRUE(TzqVersionTools::ChangeFileVersionInformation(file, info));
    ASSERT_TRUE(TzqVersionTools::ReadVersionResource(file, res));
    EXPECT_EQ(res.Find(t, QStringLiteral("ProductName"))->Value, QStringLiteral("Rd"));
    EXPECT_EQ(res.Find(t, QStringLiteral("CompanyName"))->Value, QString()); // all ten fields are written
    EXPECT_EQ(res.Find(t, QStringLiteral("Comments"))->Value, QStringLiteral("keep me"));
    EXPECT_EQ(res.Find(t, QStringLiteral("Comment")), nullptr);
    EXPECT_EQ(TzqVersionTools::GetInternalFileVersionStr(file), QByteArray("1.1.1.1"));
    EXPECT_EQ(res.ProductVersionLS, 0x0001002Au);

    // Nothing outside the version data and the checksum moved.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray now = f.readAll();
    ASSERT_EQ(now.size(), pe.bytes.size());
    for (qsizetype i = 0; i < now.size(); ++i) {
        const bool mayChange = (i >= pe.versionAt) || (i >= pe.checksumAt && i < pe.checksumAt + 4);
        if (!mayChange) {
            ASSERT_EQ(now[i], pe.bytes[i]) << "byte " << i;
        }
    }
    EXPECT_NE(now.mid(pe.checksumAt, 4), le32(0x1234));
}

} // namespace

} // namespace
} // namespace zq
