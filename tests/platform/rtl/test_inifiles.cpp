/*
 * Writes small INI files to a temporary folder and reads them back through TIniFile, checking
 * values, defaults and text encodings. The reader is built from a path and then queried by section
 * and key; a look-up that finds nothing returns the default given by the caller. The table rows
 * ask the same key through several typed reads, so differences between them show side by side.
 */
#include "platform/rtl/IniFiles.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

// Builds the bytes of a UTF-16 file: the mark FF FE, then the low byte of each code unit before
// the high one. The euro sign U+20AC becomes AC 20.
QByteArray utf16le(const QString &text)
{
    QByteArray bytes("\xFF\xFE");
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

TEST(IniFile, ReadsSectionsAndValuesAsTheProfileFunctionsDo)
{
    TempDir dir;
    const TIniFile ini(dir.write(QStringLiteral("a.ini"), "; comment\r\n"
                                                          "outside=1\r\n"
                                                          "[Parameters]\r\n"
                                                          "  Port = 4610 \r\n"
                                                          "port=9\r\n"
                                                          ";Hidden=1\r\n"
                                                          "Hex=$1F\r\n"
                                                          "Word=yes\r\n"
                                                          "Empty=\r\n"
                                                          "Text=a=b; c\r\n"
                                                          "[other]\n"
                                                          "Port=1\n"));
    ASSERT_TRUE(ini.Readable());
    const QString p = QStringLiteral("parameters");
    struct Case
    {
        const char *ident;
        const char *string; // nullptr: the default
        qint32 integer;     // with the default -1
        bool boolean;       // with the default true
    };
    // A key with nothing after = exists and reads as an empty string, not as the default. Text
    // splits at its first =, and the semicolon inside stays. $1F is hexadecimal, 1 * 16 + 15 = 31,
    // while yes is no number and gives the integer default -1.
    const Case cases[] = {
        {"PORT", "4610", 4610, true}, // first occurrence, names without letter case, trimmed
        {"Hex", "$1F", 31, true},       {"Word", "yes", -1, true},     {"Empty", "", -1, true},
        {"Text", "a=b; c", -1, true},   {"Hidden", nullptr, -1, true}, {"outside", nullptr, -1, true},
        {"Missing", nullptr, -1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ident);
        const QString ident = QString::fromLatin1(c.ident);
        EXPECT_EQ(ini.ValueExists(p, ident), c.string != nullptr);
        EXPECT_EQ(ini.ReadString(p, ident, QStringLiteral("<def>")),
                  c.string ? QString::fromLatin1(c.string) : QStringLiteral("<def>"));
        EXPECT_EQ(ini.ReadInteger(p, ident, -1), c.integer);
        EXPECT_EQ(ini.ReadBool(p, ident, true), c.boolean);
    }
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("OTHER"), QStringLiteral("port"), 0), 1);
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("other"), QStringLiteral("missing"), false));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("Other")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("none")));
}

TEST(IniFile, TextEncodingsByByteOrderMark)
{
    TempDir dir;
    const QString value = QStringLiteral("\u00c4\u20ac");
    const QByteArray line = QByteArrayLiteral("[s]\r\nk=");
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    // The unmarked bytes C4 80 would also be valid UTF-8 for another letter, so the missing mark,
    // not a check of validity, has to select windows-1252, where they are Ä and the euro sign. The
    // last two files end without a line break, and their last line still counts.
    const Case cases[] = {
        {"utf16", utf16le(QStringLiteral("[s]\r\nk=") + value + QStringLiteral("\r\n"))},
        {"utf8", "\xEF\xBB\xBF" + line + value.toUtf8()},
        {"ansi", line + "\xC4\x80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TIniFile ini(dir.write(QString::fromLatin1(c.name), c.bytes));
        EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()), value);
    }
    const TIniFile missing(dir.file(QStringLiteral("none.ini")));
    // A file that is not there does not raise: it is just not readable, and reads give the
    // default.
    EXPECT_FALSE(missing.Readable());
    EXPECT_EQ(missing.ReadString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("d")),
              QStringLiteral("d"));
}

} // namespace
} // namespace zq
