/*
 * Checks how TzqFelgarTools turns compiler results into page lists, and how pages survive being
 * written to a cache file and read again. The results loader picks XML or ZIP by the file's
 * extension and fills a page list and a font table; a last argument of true adds to what both
 * already hold. A zone's font number counts within the fonts of its own result and is translated
 * into a place in the caller's table. Unreadable content makes the loaders return false, while an
 * unknown file type throws.
 */
#include "felgar/zqFelgarTools.h"

#include "platform/rtl/Exceptions.h"
#include "platform/zip/ZipArchive.h"
#include "support/ListLines.h"
#include "support/TempDir.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

// Builds an archive in the test's folder with the entries in the order given, so a test can store
// pages out of sequence.
QString zipOf(const test::TempDir &dir, const QString &name, const QList<QPair<QString, QByteArray>> &entries)
{
    const QString path = dir.file(name);
    zip::ZipArchive archive;
    archive.open(path, zip::ZipArchive::Mode::ReadWrite);
    for (const auto &[entry, bytes] : entries) {
        // QBuffer works on a non-const array, so the constant entry is copied first.
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        archive.addFromStream(entry, buffer);
    }
    archive.save();
    return path;
}

QByteArray fonts(const QByteArray &names)
{
    return "<FontTable><Fonts>" + names + "</Fonts></FontTable>";
}

// The page count is inserted as raw text, which lets a case pass one that is no number. The
// declared encoding makes each byte of the body one character.
QByteArray pageFile(const QByteArray &pages, const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Document Pages=\"" + pages + "\">" + body +
           "</Document>";
}

class CompiledPages : public ::testing::Test
{
protected:
    // TempPath is set with its closing slash. The folder is declared before the tools, so it is
    // destroyed after them.
    void SetUp() override { m_tools.TempPath = m_dir.path() + u'/'; }
    test::TempDir m_dir;
    TzqFelgarTools m_tools;
};

TEST_F(CompiledPages, XmlResults)
{
    // The file's own fonts are Arial (0) and Courier (1). The zones cover a valid font number, a
    // missing one and one out of range (7).
    const QString file = m_dir.write(
        u"r.xml"_s,
        "<Result><FontTable><F>Arial</F><F>Courier</F></FontTable><Skip/>"
        "<Page Unit=\"Twips\" Width=\"12240\" Height=\"15840\"><Text>a\nb</Text><Zones>"
        "<Z Area=\"10,20,30,40\" Type=\"barcode\" SubType=\"CODE128-LONG\" Size=\"9,5\" Font=\"1\">4711</Z>"
        "<Z Area=\"1,2,3,4\">x</Z><Z Font=\"7\">y</Z></Zones></Page>"
        "<Page Unit=\"Dynamic\" Width=\"x\"><Text>c&#13;\nd\ne</Text></Page></Result>");
    // One page is already there and the load appends, so the two pages of the file land at 1 and
    // 2.
    TzqFelgarPages pages(1);
    TStringList fontTable;
    fontTable.Add(u"Times"_s);
    fontTable.Add(u"courier"_s);
    ASSERT_TRUE(m_tools.LoadFelgarDocCompilerResults(file, pages, fontTable, true))
        << m_tools.Message.toStdString();
    ASSERT_EQ(pages.size(), 3);
    // "Courier" matches the existing "courier" regardless of case and is not added again; only
    // Arial is new and goes to the end.
    EXPECT_EQ(test::lines(fontTable), (QStringList{u"Times"_s, u"courier"_s, u"Arial"_s}));
    const TzqFelgarPage &p = pages[1];
    EXPECT_EQ(p.Units, zqXU_Twips);
    EXPECT_EQ(p.PageWidth, 12240);
    EXPECT_EQ(p.PageContent, u"a\r\nb"_s);
    EXPECT_EQ(p.SourceBlobId, -1);
    ASSERT_EQ(p.Zones.size(), 3);
    EXPECT_EQ(p.Zones[0].ZoneType, zqXZT_Barcode);
    // The sub type holds ten characters, so the rest of "CODE128-LONG" is cut off.
    EXPECT_EQ(p.Zones[0].SubType.toString(), u"CODE128-LO"_s);
    // Area gives left, top, width and height: top 20 plus height 40 makes 60.
    EXPECT_EQ(p.Zones[0].Rect.Bottom, 60);
    // The file writes the size with a decimal comma, "9,5".
    EXPECT_EQ(p.Zones[0].Size, 9.5);
    // A zone without a confidence counts as certain here; in the ZIP form below it gets 0.
    EXPECT_EQ(p.Zones[0].Confidence, 100);
    EXPECT_EQ(p.Zones[0].FontName, u"Courier"_s);
    EXPECT_EQ(p.Zones[0].Font, 1); // the place of "courier" in the font table
    EXPECT_EQ(p.Zones[0].Value.toString(), u"4711"_s);
    EXPECT_EQ(p.Zones[1].FontName, u"Arial"_s); // no attribute: font 0
    EXPECT_EQ(p.Zones[1].Font, 2);
    EXPECT_EQ(p.Zones[2].Font, -1);
    EXPECT_EQ(pages[2].Units, zqXU_Dynamic);
    // A width that is no number reads as -1 and does not fail the load.
    EXPECT_EQ(pages[2].PageWidth, -1);
    // The character reference keeps the CR, which an XML parser would otherwise fold into the line
    // feed. Text with a CR LF in it is not converted, unlike the "a\nb" of the first page.
    EXPECT_EQ(pages[2].PageContent, u"c\r\nd\ne"_s); // one CR LF: left as it is

    EXPECT_FALSE(
        m_tools.LoadFelgarDocCompilerXML(m_dir.write(u"bad.xml"_s, "<a><b></a>"), pages, fontTable, false));
    EXPECT_FALSE(m_tools.Message.isEmpty());
    // The type is judged by the extension alone, in lower case: no x.PDF was written, yet the
    // error is about the type, not a missing file.
    try {
        (void)m_tools.LoadFelgarDocCompilerResults(u"x.PDF"_s, pages, fontTable, false);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, u"unsupported filetype (.pdf)"_s);
    }
}

TEST_F(CompiledPages, ZipResults)
{
    const QByteArray page2 = "<Page Id=\"2\" Width=\"200\" Height=\"300\"><Text>two</Text><Zones>"
                             "<Zone Area=\"1,1,1,1\" Font=\"1\">\xe4</Zone></Zones></Page>";
    const QByteArray page1 = "<Page Id=\"1\" Width=\"100\" Height=\"150\"><Text>one</Text><Zones>"
                             "<Zone Area=\"1,1,1,1\">z</Zone></Zones></Page>";
    // Page 2 is stored ahead of page 1, and the entry under Other would fail the load if it were
    // parsed.
    const QString file = zipOf(m_dir, u"r.zip"_s,
                               {{u"Additional/zqFelgarFontTable.xml"_s, fonts("<F>Arial</F><F>Courier</F>")},
                                {u"Data/b.xml"_s, pageFile("2", page2)},
                                {u"Data/a.xml"_s, pageFile("2", page1)},
                                {u"Other/c.xml"_s, "not even xml"}});
    TzqFelgarPages pages;
    TStringList fontTable;
    ASSERT_TRUE(m_tools.LoadFelgarDocCompilerResults(file, pages, fontTable, false))
        << m_tools.Message.toStdString();
    // Each page goes to the place of its Id less one, so the stored order does not matter.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0].PageContent, u"one"_s);
    EXPECT_EQ(pages[1].PageContent, u"two"_s);
    EXPECT_EQ(pages[1].Zones[0].Text, u"\u00E4"_s); // the declared encoding
    EXPECT_EQ(pages[1].Zones[0].FontName, u"Courier"_s);
    EXPECT_EQ(pages[0].Zones[0].Confidence, 0);

    // Appending keeps the earlier pages and their fonts.
    const QString other = zipOf(m_dir, u"s.zip"_s,
                                {{u"Additional/zqFelgarFontTable.xml"_s, fonts("<F>Times</F><F>Arial</F>")},
                                 {u"Data/a.xml"_s, pageFile("1", page1)}});
    // The second archive numbers Times 0 and Arial 1. Arial is already in the table and only Times
    // is added at the end, so the font numbers of the earlier pages stay valid.
    ASSERT_TRUE(m_tools.LoadFelgarDocCompilerZIP(other, pages, fontTable, true));
    EXPECT_EQ(pages.size(), 3);
    EXPECT_EQ(test::lines(fontTable), (QStringList{u"Arial"_s, u"Courier"_s, u"Times"_s}));
    EXPECT_EQ(pages[1].Zones[0].FontName, u"Courier"_s);
    EXPECT_EQ(fontTable[pages[1].Zones[0].Font], u"Courier"_s);

    struct Case
    {
        QByteArray pages, body;
        QString message; // empty: read, but the first page has no size
    };
    // The messages name the place counted from 0, so Id 0 is reported as -1 and Id 2 as 1.
    const Case cases[] = {
        {"1", "<Page Id=\"0\"/>", u"invalid page id (-1) found in compiler result xml"_s},
        {"1", "<Page Id=\"2\"/>", u"invalid page id (1) found in compiler result xml"_s},
        // A page count beyond the pages the archive holds is capped by them.
        {"2000000000", "<Page Id=\"3\" Width=\"1\" Height=\"1\"/>",
         u"invalid page id (2) found in compiler result xml"_s},
        {"x", "<Page Id=\"1\"/>", u"'x' is no valid integer value for Pages"_s},
        {"1", "<Page Id=\"1\" Width=\"0\" Height=\"10\"/>", u""_s},
    };
    for (const Case &c : cases) {
        const QString bad = zipOf(m_dir, u"bad.zip"_s,
                                  {{u"Additional/zqFelgarFontTable.xml"_s, fonts("")},
                                   {u"Data/a.xml"_s, pageFile(c.pages, c.body)}});
        // The last case fails without a message, so text left from the case before would be taken
        // for its own.
        m_tools.Message.clear();
        EXPECT_FALSE(m_tools.LoadFelgarDocCompilerZIP(bad, pages, fontTable, false)) << c.body.toStdString();
        EXPECT_EQ(m_tools.Message, c.message);
        // The name is used again in the next round, which must start without the old entries.
        QFile::remove(bad);
    }
    // The content begins with the letters of a ZIP signature but is no archive; the answer is
    // false, not an exception.
    EXPECT_FALSE(
        m_tools.LoadFelgarDocCompilerZIP(m_dir.write(u"no.zip"_s, "PK nothing"), pages, fontTable, false));
}

TEST_F(CompiledPages, PageCacheRoundTrip)
{
    TzqFelgarPages pages(1);
    TzqFelgarPage &p = pages[0];
    p.Units = zqXU_Dynamic;
    p.PageWidth = 12240;
    p.PageHeight = 15840;
    p.Language = u"de"_s;
    p.LangConfidence = 0.87654321012;
    p.PageContent = u"Rechnung\r\n4711"_s;
    p.Table.HeaderZone = TRect{1, 2, 3, 4};
    p.Table.Columns = {TzqFelgarColumn{u"Menge"_s, TRect{5, 6, 7, 8}, TRect{9, 9, 9, 9}}};
    // The zones differ only in font, type, value and data type, so differences after reading come
    // from these.
    auto zone = [](qint32 font, TzqFelgarZoneType type, const Variant &value,
                   TzqElementSubDataType dataType) {
        TzqFelgarZone z;
        // Left, top, right, bottom, width and height must agree: 10 + 30 = 40 and 20 + 40 = 60.
        z.Rect = TRelRect{10, 20, 40, 60, 30, 40};
        z.Font = font;
        z.ZoneType = type;
        z.SubType = ShortString<10>("EAN13");
        z.Value = value;
        z.Confidence = 87.123456789;
        z.Size = 10.25;
        z.Line = 7;
        z.DataType = dataType;
        z.UserDataType = u"mine"_s;
        return z;
    };
    // Fonts 0 and 2 point into the name list passed when saving; -1 stands for no font. The values
    // cover text, a date with a time and an integer, to show that their types survive.
    p.Zones = {zone(0, zqXZT_Object, Variant(u"text"_s), zqDT_Text),
               zone(-1, zqXZT_Barcode, Variant(TDateTime(EncodeDate(2021, 6, 15) + 0.5)), zqDT_Userdefined),
               zone(2, zqXZT_Text, Variant(qint32(42)), zqDT_Number_Integer)};
    TzqFelgarBlockGroup group;
    group.Rect = TRelRect{1, 1, 2, 2, 1, 1};
    group.Blocks = {TzqFelgarBlock{1, TRelRect{}, zqAL_Right, u"right"_s},
                    TzqFelgarBlock{2, TRelRect{}, zqAL_Center, u"center"_s}};
    p.BlockGroups = {group};

    // The folder is named after the first two characters of the id, and asking for the path
    // already creates it.
    const QString file = m_tools.GetXMLCachePath(m_dir.path() + u'/', u"4F2A0011"_s);
    EXPECT_EQ(file, m_dir.path() + u"/4F/4F2A0011.xml"_s);
    EXPECT_TRUE(QDir(m_dir.path() + u"/4F"_s).exists());
    ASSERT_TRUE(m_tools.SaveFelgarPagesToXML(file, pages, {u"Arial"_s, u"Courier"_s, u"Times"_s}));

    TzqFelgarPages back;
    TStringArray backFonts;
    // In spite of its name this call reads the file. It also returns the font names, from which
    // each zone's FontName is filled.
    ASSERT_TRUE(m_tools.LoadFelgarPagesToXML(file, back, backFonts)) << m_tools.Message.toStdString();
    EXPECT_EQ(backFonts, (TStringArray{u"Arial"_s, u"Courier"_s, u"Times"_s}));
    ASSERT_EQ(back.size(), 1);
    const TzqFelgarPage &b = back[0];
    // The unit is not kept: the page was saved as Dynamic and comes back as Twips, with its width
    // unchanged.
    EXPECT_EQ(b.Units, zqXU_Twips);
    EXPECT_EQ(b.PageWidth, 12240);
    // Compared exactly, so the file must carry enough digits to give back the same double.
    EXPECT_EQ(b.LangConfidence, 0.87654321012);
    EXPECT_EQ(b.PageContent, p.PageContent);
    EXPECT_EQ(b.Table.HeaderZone.Bottom, 4);
    EXPECT_EQ(b.Table.Columns[0].ColumnHeaderZone.Left, 5);
    ASSERT_EQ(b.Zones.size(), 3);
    EXPECT_EQ(b.Zones[0].Font, 0);
    EXPECT_EQ(b.Zones[0].FontName, u"Arial"_s);
    EXPECT_EQ(b.Zones[1].Font, -1); // kept, not read back as the first font
    EXPECT_EQ(b.Zones[1].FontName, u""_s);
    EXPECT_EQ(b.Zones[2].FontName, u"Times"_s);
    EXPECT_TRUE(b.Zones[0].SubType.isEmpty()); // an object zone is written without its type
    EXPECT_EQ(b.Zones[1].SubType.toString(), u"EAN13"_s);
    EXPECT_EQ(b.Zones[0].Confidence, 87.123456789);
    EXPECT_EQ(b.Zones[0].Size, 10.25);
    EXPECT_EQ(b.Zones[0].Line, 7);
    EXPECT_EQ(b.Zones[1].Value.type(), varDate);
    EXPECT_EQ(b.Zones[1].Value.toDateTime(), EncodeDate(2021, 6, 15) + 0.5);
    EXPECT_EQ(b.Zones[1].UserDataType, u"mine"_s);
    // The user data type was set on this zone too, but comes back only for the zone whose data
    // type is Userdefined.
    EXPECT_EQ(b.Zones[2].UserDataType, u""_s);
    EXPECT_EQ(b.Zones[2].Value.toInteger(), 42);
    EXPECT_EQ(b.Zones[2].DataType, zqDT_Number_Integer);
    ASSERT_EQ(b.BlockGroups.size(), 1);
    EXPECT_EQ(b.BlockGroups[0].Blocks[0].Alignment, zqAL_Right);
    EXPECT_EQ(b.BlockGroups[0].Blocks[1].Alignment, zqAL_Center);
    EXPECT_EQ(b.BlockGroups[0].Blocks[1].Text, u"center"_s);

    // Ids that could name another folder get no cache path.
    for (const QString &bad : {u"../x"_s, u"a/b"_s, u"x"_s, u""_s})
        EXPECT_TRUE(m_tools.GetXMLCachePath(m_dir.path() + u'/', bad).isEmpty()) << bad.toStdString();
    EXPECT_FALSE(m_tools.LoadFelgarPagesToXML(m_dir.file(u"missing.xml"_s), back, backFonts));
}

} // namespace
} // namespace zq
