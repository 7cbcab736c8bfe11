#include "platform/rtl/CodePages.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QStringEncoder>

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

namespace {
QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}
} // namespace

TEST(CodePages, AnsiIsWindows1252WhateverTheLocale)
{
    struct Case
    {
        QByteArray ansi;
        QString text;
    };
    const Case cases[] = {
        {QByteArray("\x80"), u("\xE2\x82\xAC")}, // euro sign
        {QByteArray("\x84\x93\x94\x96"), u("\xE2\x80\x9E\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x93")},
        {QByteArray("\xC4\xD6\xDC\xDF\xE4"), u("\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\xC3\xA4")},
        {QByteArray("\x8A\x9F"), u("\xC5\xA0\xC5\xB8")},              // Š Ÿ
        {QByteArray("a\0b", 3), QString(u("a")) + QChar(0) + u("b")}, // NUL survives
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AnsiToUnicode(c.ansi), c.text);
        EXPECT_EQ(UnicodeToAnsi(c.text), c.ansi);
    }
    // Every byte survives a round trip, also the five that windows-1252 leaves undefined.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(UnicodeToAnsi(AnsiToUnicode(all)), all);
    EXPECT_EQ(AnsiToUnicode(QByteArray("\x81")), QString(QChar(0x81)));
}

TEST(CodePages, UnmappableCharactersBecomeOneQuestionMarkEach)
{
    EXPECT_EQ(UnicodeToAnsi(u("a\xD0\x96"
                              "b")),
              QByteArray("a?b"));                                                // Cyrillic Zhe
    EXPECT_EQ(UnicodeToAnsi(u("\xF0\x9F\x98\x80")), QByteArray("?"));            // one code point, two units
    EXPECT_EQ(UnicodeToAnsi(QString(QChar(0xD800)) + u("x")), QByteArray("?x")); // lone surrogate
    EXPECT_EQ(UnicodeToOem(u("\xE2\x82\xAC")), QByteArray("?"));                 // no euro in IBM850
    EXPECT_EQ(UnicodeToLatin1(u("\xE2\x82\xAC\xC3\xA4")), QByteArray("?\xE4"));
    EXPECT_EQ(UnicodeCharToAnsi(QChar(0x0416)), '?');
    EXPECT_EQ(UnicodeCharToAnsi(QChar(0x20AC)), '\x80');
    EXPECT_EQ(AnsiCharToUnicode('\x80'), QChar(0x20AC));
}

TEST(CodePages, OemIsIbm850)
{
    EXPECT_EQ(OemToUnicode(QByteArray("\x8E\x99\x9A\xE1\x84\xC9")),
              u("\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\xC3\xA4\xE2\x95\x94"));
    EXPECT_EQ(UnicodeToOem(u("\xC3\xA4\xC3\xB6\xC3\xBC")), QByteArray("\x84\x94\x81"));
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(UnicodeToOem(OemToUnicode(all)), all);
}

TEST(CodePages, TablesAgreeWithTheSystemConverters)
{
    // Cross-check against ICU where this Qt build offers the pages.
    struct Page
    {
        const char *name;
        QString (*decode)(const QByteArray &);
    };
    const Page pages[] = {{"windows-1252", &AnsiToUnicode}, {"IBM850", &OemToUnicode}};
    for (const Page &p : pages) {
        QStringDecoder dec(p.name);
        if (!dec.isValid())
            GTEST_SKIP() << p.name << " not available in this Qt build";
        for (int b = 0; b < 256; ++b) {
            if (QByteArray(p.name) == "windows-1252" &&
                (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D))
                continue; // undefined in the page; we keep them as C1 controls
            if (b < 0x20 || b == 0x7F)
                continue; // ICU's IBM pages swap some controls; Windows (and we) keep them as they are
            const QByteArray byte(1, char(b));
            QStringDecoder d(p.name);
            EXPECT_EQ(p.decode(byte), QString(d.decode(byte))) << p.name << " byte " << b;
        }
    }
}

TEST(CodePages, Utf8)
{
    EXPECT_EQ(Utf8ToUnicode(QByteArray("\xC3\xA4")), QString(QChar(0xE4)));
    EXPECT_EQ(UnicodeToUtf8(QString(QChar(0x20AC))), QByteArray("\xE2\x82\xAC"));
    EXPECT_EQ(Latin1ToUnicode(QByteArray("\x80")), QString(QChar(0x80)));
}

} // namespace
} // namespace zq
