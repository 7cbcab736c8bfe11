/*
 * Checks the JSON form of a queue document in both directions, from memory and through files.
 * Round trips compare with the record as withWholeConfidences rounds it, since the JSON holds
 * whole confidences and an exact comparison would fail. The fixture's helpers wrap the writer and
 * the reader around the tools object of the base class. Failures surface in two ways: the loader
 * raises and leaves its text in tools->Message, while a failed save returns false with the text in
 * the same place.
 */
#include "RecordFixtures.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlMath.h"
#include "queue/zqQueueManager.h"
#include "system/zqFiles.h"

#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace zq {
namespace {

// The record as its JSON carries it: every confidence a whole number, halves to the even one.
TDocumentQueueRecord withWholeConfidences(TDocumentQueueRecord doc)
{
    // The record came by value, so the caller's own stays exact. Fields, their alternatives, table
    // rows and their cells each have a confidence to round; 99.5 becomes 100 and 50.5 becomes 50.
    for (TzqMetaField &field : doc.MetaData) {
        field.Confidence = rtl::DelphiRound(field.Confidence);
        for (TzqAlternativeValue &alt : field.Alternatives)
            alt.Confidence = rtl::DelphiRound(alt.Confidence);
    }
    for (TzqMetaTableDataRow &row : doc.MetaTableData.Rows) {
        row.Confidence = rtl::DelphiRound(row.Confidence);
        for (TzqMetaTableDataColumnField &cell : row.Columns)
            cell.Confidence = rtl::DelphiRound(cell.Confidence);
    }
    return doc;
}

class DocumentJson : public test::QueueToolsTest
{
protected:
    QByteArray write(TDocumentQueueRecord &doc, bool options, bool data)
    {
        QByteArray json;
        // EXPECT and not ASSERT, because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(tools->CreateDocumentJson(doc, json, options, data));
        return json;
    }

    // The failure's message, empty when the load succeeds.
    QString loadFailure(const QByteArray &json)
    {
        // A copy, so the caller's text stays as it was whatever the loader does with its buffer.
        QByteArray text = json;
        TDocumentQueueRecord back;
        try {
            tools->LoadDocumentJson(back, text, false, true, false);
        } catch (const rtl::Exception &) {
            // Taken from the tools object and not from the exception, so a match shows that the
            // failure was both raised and recorded.
            return tools->Message;
        }
        return QString();
    }
};

TEST_F(DocumentJson, RichRecordRoundTripsWithOptions)
{
    TDocumentQueueRecord doc = test::richRecord(dir.path());
    QByteArray json = write(doc, true, true);
    // The prefix also fixes the order of the members: Id comes first, StackId next.
    EXPECT_TRUE(json.startsWith("{\"Id\":\"0123456789ABCDEF0123456789ABCDEF\",\"StackId\":"))
        << json.constData();
    EXPECT_TRUE(json.contains("\"Reference\":\"0123456789ABCDEF0123456789ABCDEF-B2\""));
    EXPECT_TRUE(json.contains("\"Confidence\":88,\"Zone\":[1,10,20,300,40]")) << json.constData();
    TDocumentQueueRecord back;
    ASSERT_TRUE(tools->LoadDocumentJson(back, json, false, true, false));
    // Rounded only after the writing, so the writer had the exact confidences and did the rounding
    // itself.
    doc = withWholeConfidences(doc);
    test::expectSameDocument(doc, back);

    // And once more through the document XML.
    QByteArray xml;
    // Written from the record just read, so the third one has passed through both formats, and a
    // loss in either shows in the comparison with doc.
    ASSERT_TRUE(tools->CreateDocumentXML(back, xml, true));
    TDocumentQueueRecord third;
    ASSERT_TRUE(tools->LoadDocumentXML(third, xml, false, true, false));
    test::expectSameDocument(doc, third);
}

TEST_F(DocumentJson, WithoutOptionsTheReaderTakesItsDefaults)
{
    TDocumentQueueRecord doc = test::richRecord(dir.path());
    doc.Repository.clear();
    QByteArray json = write(doc, false, false);
    // With both switches off, neither the options nor the blob contents may appear.
    for (const char *member :
         {"\"URIDocId\"", "\"State\"", "\"Task\"", "\"KeyHash\"", "\"ExportScheme\"", "\"Data\""})
        EXPECT_FALSE(json.contains(member)) << member;
    TDocumentQueueRecord back;
    ASSERT_TRUE(tools->LoadDocumentJson(back, json, false, false, false));
    EXPECT_EQ(back.State, zqQS_Idle);
    EXPECT_EQ(back.Task, TzqQueueTask::zqQT_Export);
    EXPECT_EQ(back.Id, doc.Id);
    // The hash was not in the JSON, so the reader computes it from the fields it has read.
    EXPECT_EQ(back.KeyHash, GetMetaDataKeyHash(back.MetaData));
    EXPECT_TRUE(back.Blobs[0].BlobData.isEmpty());
    // The size is carried even when the content is left out.
    EXPECT_EQ(back.Blobs[0].BlobSize, doc.Blobs[0].BlobSize);
}

TEST_F(DocumentJson, FieldsWriteOnlyWhatDiffersAndWholeConfidences)
{
    TDocumentQueueRecord doc;
    InitQueueRecord(doc);
    SetQueueMetaField(doc, QStringLiteral(" A "), QStringLiteral("A"), rtl::Variant(QStringLiteral("x")), 8,
                      false, 100, test::zoneOf(3, 4, 0, 5), 0);
    SetQueueMetaField(doc, QStringLiteral("B"), QStringLiteral("B"), rtl::Variant(2.5), 5, false, 99.5,
                      TRelRect(), 2);
    SetQueueMetaField(doc, QStringLiteral("\t"), QString(), rtl::Variant(1), 3, false, 100, TRelRect(), 0);
    QByteArray json = write(doc, false, false);
    // A has confidence 100 and gets no Confidence member. B has 99.5 and gets one although it is
    // written as 100, so the exact value decides whether it appears. The first number of Zone is
    // the page: B has an empty rectangle but page 2, hence [2,0,0,0,0].
    EXPECT_TRUE(json.contains("\"Fields\":[{\"Name\":\"A\",\"Value\":\"x\",\"Type\":\"UCS2STR\"},"
                              "{\"Name\":\"B\",\"Value\":2.5,\"Type\":\"DOUBLE\",\"Confidence\":100,"
                              "\"Zone\":[2,0,0,0,0]}],\"Rows\":[],\"Blobs\":[]"))
        << json.constData();
    EXPECT_EQ(doc.MetaData[0].IntField, QStringLiteral("A"));
    // The name that was a lone tab ends up empty. Such a field is left out of the JSON but stays
    // in the record, which is why three fields go in and two come back.
    EXPECT_EQ(doc.MetaData[2].IntField, QString());
    TDocumentQueueRecord back;
    ASSERT_TRUE(tools->LoadDocumentJson(back, json, false, false, false));
    ASSERT_EQ(back.MetaData.size(), 2);
    EXPECT_EQ(back.MetaData[0].Confidence, 100);
    EXPECT_EQ(back.MetaData[1].Confidence, 100);
    EXPECT_EQ(back.MetaData[1].Page, 2);
}

TEST_F(DocumentJson, TableColumnsAreRebuiltFromTheCellNames)
{
    // The first row lacks C and the second lacks A, so neither row alone gives the full set of
    // columns.
    QByteArray json = R"({"Rows":[{"Fields":[{"Name":"A","Value":1,"Type":"INT"},{"Name":"B","Value":"b"}]},
                                  {"Confidence":50.5,"Fields":[{"Name":"B","Value":"c"},{"Name":"C","Value":2.5}]}]})";
    TDocumentQueueRecord back;
    ASSERT_TRUE(tools->LoadDocumentJson(back, json, false, false, false));
    const TzqMetaTableData &t = back.MetaTableData;
    // The header is the union of the cell names in order of first appearance: A and B from the
    // first row, then C from the second.
    ASSERT_EQ(t.Header.size(), 3);
    EXPECT_EQ(t.Header[0].Name, QStringLiteral("A"));
    EXPECT_EQ(t.Header[0].VarType, rtl::varInteger);
    // C names no type, so its column type follows from the number 2.5.
    EXPECT_EQ(t.Header[2].VarType, rtl::varDouble);
    for (const TzqMetaTableDataRow &row : t.Rows)
        EXPECT_EQ(row.Columns.size(), 3);
    // The first row was read before C turned up; it is widened with a Null cell of confidence 100,
    // so that every row matches the header.
    EXPECT_TRUE(rtl::VarIsNull(t.Rows[0].Columns[2].Value));
    EXPECT_EQ(t.Rows[0].Columns[2].Confidence, 100);
    EXPECT_TRUE(rtl::VarIsNull(t.Rows[1].Columns[0].Value));
    EXPECT_EQ(t.Rows[1].Confidence, 50); // read as a whole number, halves to even
    EXPECT_EQ(t.Rows[1].Columns[1].Value.toString(), QStringLiteral("c"));
}

TEST_F(DocumentJson, ReaderFailuresAreReportedAndRaised)
{
    struct Case
    {
        const char *json;
        const char *message;
    };
    // Each input breaks one rule, and the whole message is compared. A reference id is used to
    // find a file beside the JSON, as the test of saved files shows, so an id with path parts is
    // refused.
    const Case cases[] = {
        {" ", "error loading document json (empty json buffer - processing aborted)"},
        {"{\"Id\":\"A\",\"Id\":\"B\"}", "error loading document json (duplicate json member \"Id\")"},
        {"{\"Fields\":{}}", "error loading document json (json member \"Fields\" is no array)"},
        {"{\"Blobs\":[1]}", "error loading document json (element of json array \"Blobs\" is no object)"},
        {"[1]", "error loading document json (json document is no object)"},
        {"{\"Blobs\":[{\"Reference\":\"x/../y\"}]}",
         "error loading document json (invalid blob reference id x/../y)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(loadFailure(QByteArray(c.json)), QString::fromLatin1(c.message));
    // Only the beginning is compared, as the rest is the JSON library's own wording.
    EXPECT_TRUE(loadFailure("{\"Id\":")
                    .startsWith(QStringLiteral("error loading document json ([json.exception.parse_error")));
    // The same member name in two objects is no duplicate.
    EXPECT_EQ(loadFailure(R"({"Fields":[{"Name":"A"},{"Name":"B"}]})"), QString());
}

TEST_F(DocumentJson, SavedFilesLoadBackWithTheirReferences)
{
    TDocumentQueueRecord doc = test::richRecord(dir.path());
    test::TempDir out;
    QString fileName = out.file(QStringLiteral("d1.json"));
    ASSERT_TRUE(tools->SaveDocumentJson(fileName, true, doc, true)) << tools->Message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(out.file(QStringLiteral("d1.zip"))));
    // The embedded blob travels as data, the referenced one as its reference.
    QByteArray name = fileName.toUtf8();
    // The loader's buffer may hold a file name in place of JSON text.
    TDocumentQueueRecord back;
    ASSERT_TRUE(tools->LoadDocumentJson(back, name, false, true, false));
    test::expectSameDocument(withWholeConfidences(doc), back);
    EXPECT_EQ(back.Blobs[1].BlobLink, doc.Blobs[1].BlobLink);
    out.write(QStringLiteral("R9.pdf"), QByteArray("beside"));
    const QString withRef =
        out.write(QStringLiteral("ref.JSON"),
                  QByteArray(R"({"Blobs":[{"Reference":"R9","MimeType":"application/pdf"}]})"));
    name = withRef.toUtf8();
    // The last argument is true here, and the referenced content is loaded: R9 is found as R9.pdf
    // in the folder of the JSON file, which itself gives just the MIME type. The upper-case ending
    // of ref.JSON is still taken for a file name.
    ASSERT_TRUE(tools->LoadDocumentJson(back, name, false, true, true));
    EXPECT_EQ(back.Blobs[0].Extension, QStringLiteral(".pdf"));
    EXPECT_EQ(back.Blobs[0].BlobData, QByteArray("beside"));
    EXPECT_EQ(back.Blobs[0].BlobSize, 6);

    TDocumentQueueRecord broken = test::richRecord(dir.path());
    broken.Blobs[1].BlobLink = dir.file(QStringLiteral("gone.tif"));
    // Without a reference id the blob has nothing but its file, and that is missing, so the save
    // must fail.
    broken.Blobs[1].BlobRefId.clear();
    QString other = out.file(QStringLiteral("other.json"));
    EXPECT_FALSE(tools->SaveDocumentJson(other, false, broken, true));
    // The inner reason stands in brackets after the name of the failed step.
    EXPECT_EQ(tools->Message,
              QStringLiteral("error creating document json file (blob stream exception of file ") +
                  dir.file(QStringLiteral("gone.tif")) + u')');
}

} // namespace
} // namespace zq
