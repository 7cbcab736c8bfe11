/*
 * Checks that metadata fields and metadata tables survive the trip through their XML buffers, and
 * how the two readers treat sloppy, malformed, empty or oversized input. The round trips build a
 * value, write it, read it into a fresh variable and compare; the other tests feed hand-written
 * XML straight to a reader. The tests share nothing but the process-wide format settings, which
 * CommaLocale swaps for the length of one test and then puts back.
 */
#include "RecordFixtures.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "queue/zqQueueManager.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

// A German locale for the process, restored afterwards.
class CommaLocale
{
public:
    // The settings are saved before they are changed; the destructor has no other copy to restore
    // from.
    CommaLocale() : m_saved(rtl::FormatSettings())
    {
        rtl::TFormatSettings comma = m_saved;
        comma.DecimalSeparator = u',';
        comma.ThousandSeparator = u'.';
        rtl::SetFormatSettings(comma);
    }
    // Runs also when an ASSERT leaves the test body early, so later tests in the process do not
    // inherit the comma.
    ~CommaLocale() { rtl::SetFormatSettings(m_saved); }

private:
    rtl::TFormatSettings m_saved;
};

TEST(MetaDataBuffer, FieldsAndAlternativesRoundTrip)
{
    test::TempDir dir;
    const TDocumentQueueRecord doc = test::richRecord(dir.path());
    QByteArray buffer;
    MetaDataToBuffer(doc.MetaData, buffer);
    TzqMetaData back;
    BufferToMetaData(buffer, back);
    test::expectSameMetaData(doc.MetaData, back);
}

TEST(MetaDataBuffer, RepeatedNamesStayInStoredOrder)
{
    TzqMetaData fields;
    for (const char *name : {"Zeta", "alpha", "Zeta", "Beta"}) {
        TzqMetaField f;
        f.IntField = f.ExtField = QString::fromLatin1(name);
        // The size is read before the append, so the values are v0 to v3; they tell the two Zeta
        // entries apart, and a reader that sorted or merged by name would fail.
        f.Value = QStringLiteral("v") + QString::number(fields.size());
        f.VarValue = rtl::Variant(f.Value);
        f.VarType = 8;
        f.Confidence = 100;
        fields.append(f);
    }
    QByteArray buffer;
    MetaDataToBuffer(fields, buffer);
    TzqMetaData back;
    BufferToMetaData(buffer, back);
    ASSERT_EQ(back.size(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        EXPECT_EQ(back[i].IntField, fields[i].IntField);
        EXPECT_EQ(back[i].Value, fields[i].Value);
        EXPECT_EQ(back[i].ExtField, fields[i].IntField);
    }
}

TEST(MetaDataBuffer, ConfidenceIsWrittenWithAPointAndReadWithEither)
{
    CommaLocale comma;
    TzqMetaData fields(1);
    fields[0].IntField = fields[0].ExtField = QStringLiteral("A");
    fields[0].Confidence = 87.5;
    QByteArray buffer;
    MetaDataToBuffer(fields, buffer);
    // The comma is the process's decimal separator here, so a writer that followed the format
    // settings would give 87,5.
    EXPECT_TRUE(buffer.contains("Confidence=\"87.5\"")) << buffer.constData();
    // Internal and external name are both A, so no external one is written; the reader below fills
    // ExtField from the element's name.
    EXPECT_FALSE(buffer.contains("ExternalId")) << buffer.constData();

    struct Case
    {
        const char *attributes;
        double confidence;
    };
    // Either separator gives 87.5, 150 is cut to 100, and a missing attribute counts as 100.
    const Case cases[] = {
        {"Confidence=\"87,5\"", 87.5}, {"Confidence=\"87.5\"", 87.5}, {"Confidence=\"150\"", 100}, {"", 100}};
    for (const Case &c : cases) {
        TzqMetaData back;
        BufferToMetaData(QByteArray("<?xml version=\"1.0\"?><zqMetaData FormatVersion=\"2.0\"><A ") +
                             c.attributes + ">x</A></zqMetaData>",
                         back);
        ASSERT_EQ(back.size(), 1);
        EXPECT_EQ(back[0].Confidence, c.confidence) << c.attributes;
        EXPECT_EQ(back[0].VarType, 8);
        EXPECT_EQ(back[0].ExtField, QStringLiteral("A"));
    }
}

TEST(MetaDataBuffer, BadBuffersFailAndEmptyOnesGiveNoFields)
{
    // Starts with two fields, so the empty result shows that the reader drops old entries even for
    // blank input.
    TzqMetaData back(2);
    BufferToMetaData(QByteArray("  "), back);
    EXPECT_TRUE(back.isEmpty());
    try {
        BufferToMetaData(QByteArray("<zqMetaData><A>"), back);
        ADD_FAILURE();
    } catch (const rtl::Exception &e) {
        EXPECT_TRUE(e.Message.startsWith(QStringLiteral("metadata xml parser exception (")))
            << e.Message.toStdString();
    }
    // A count far beyond the entries gives no more alternatives than the buffer holds.
    BufferToMetaData(
        QByteArray("<zqMetaData FormatVersion=\"2.0\"><A Alternatives=\"2000000000\">x</A></zqMetaData>"),
        back);
    ASSERT_EQ(back.size(), 1);
    EXPECT_LE(back[0].Alternatives.size(), 2);
    // A count that is no number is refused, while one that is merely too large is tolerated.
    EXPECT_THROW(
        BufferToMetaData(
            QByteArray("<zqMetaData FormatVersion=\"2.0\"><A Alternatives=\"x\">x</A></zqMetaData>"), back),
        rtl::Exception);
}

TEST(MetaTableBuffer, TableRoundTripsAndLeavesEmptyCellsOut)
{
    test::TempDir dir;
    const TDocumentQueueRecord doc = test::richRecord(dir.path());
    QByteArray xml;
    MetaTableDataToXML(doc.MetaTableData, xml);
    // Table confidences carry two decimals, whereas the field writer gives 87.5 with one.
    EXPECT_TRUE(xml.contains("Confidence=\"75.50\"")) << xml.constData();
    EXPECT_EQ(xml.count("<Column "), 3);
    TzqMetaTableData back;
    XMLToMetaTableData(xml, back);
    test::expectSameTable(doc.MetaTableData, back);
}

TEST(MetaTableBuffer, ReaderSkipsUnknownColumnsAndRefusesCellsWithoutId)
{
    // Left open inside the row, so that each case appends its own cells and the closing tags. The
    // header has two columns, which makes 0 and 1 the valid ids.
    const QByteArray head =
        "<zqMetaTableData><Header><Field DataType=\"INT\">A</Field><Field>B</Field></Header>"
        "<Rows><Row Confidence=\"87,50\" Page=\"x\">";
    TzqMetaTableData table;
    XMLToMetaTableData(
        head + "<Column Id=\"5\">9</Column><Column Id=\"0\">7</Column></Row></Rows></zqMetaTableData>",
        table);
    ASSERT_EQ(table.Rows.size(), 1);
    EXPECT_EQ(table.Header[1].ExtName, QStringLiteral("B"));
    EXPECT_EQ(table.Rows[0].Confidence, 87.5);
    // An unreadable page falls back to -1 and does not fail the load.
    EXPECT_EQ(table.Rows[0].Page, -1);
    // Cells are placed by Id, not by position: Id 5 lies beyond the two columns, so its 9 is
    // dropped, and the second cell's 7 lands in column 0.
    EXPECT_EQ(table.Rows[0].Columns[0].Value.toInteger(), 7);
    EXPECT_EQ(table.Rows[0].Columns[0].Confidence, 100);
    // A column without a cell still exists in the row, holding Null.
    EXPECT_TRUE(rtl::VarIsNull(table.Rows[0].Columns[1].Value));
    EXPECT_THROW(XMLToMetaTableData(head + "<Column>1</Column></Row></Rows></zqMetaTableData>", table),
                 rtl::Exception);
    XMLToMetaTableData(QByteArray(), table);
    EXPECT_TRUE(table.Header.isEmpty() && table.Rows.isEmpty());
}

TEST(MetaTableBuffer, TablesBeyondTwoMillionCellsAreRefused)
{
    // A few kilobytes that would ask for 2.25 million cells.
    QByteArray xml = "<zqMetaTableData><Header>";
    // No row has a cell of its own, so the limit has to look at header fields times rows: 1500 x
    // 1500 = 2,250,000, above two million.
    for (int i = 0; i < 1500; ++i)
        xml += "<F/>";
    xml += "</Header><Rows>";
    for (int i = 0; i < 1500; ++i)
        xml += "<R/>";
    xml += "</Rows></zqMetaTableData>";
    TzqMetaTableData table;
    EXPECT_THROW(XMLToMetaTableData(xml, table), rtl::Exception);
}

} // namespace
} // namespace zq
