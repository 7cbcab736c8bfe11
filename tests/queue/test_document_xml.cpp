/*
 * Turns document records into XML and back through the shared queue tools and compares what comes
 * out in both directions. Round trips start from one rich record in the temp folder, one test pins
 * the written bytes, and others feed hand-made XML to the loader to fix how odd input, sizes,
 * placements and blob references are read. Saving to a file with its zip, in-place blobs and the
 * two list formats come last. A failed load or save returns false and leaves its reason in the
 * tools' Message, which the tests compare or print.
 */
#include "RecordFixtures.h"

#include "platform/rtl/Exceptions.h"
#include "queue/zqQueueManager.h"
#include "system/zqFiles.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <tuple>

namespace zq {
namespace {

// The base supplies the tools under test and the temp folder dir, where referenced blob files are
// looked up. This class adds just the writing step.
class DocumentXml : public test::QueueToolsTest
{
protected:
    // The writer gets the caller's own record, not a copy, so a test can look at that record again
    // after the write. A failed write is recorded with EXPECT, which lets the test run on and
    // compare whatever xml then holds.
    QByteArray write(TDocumentQueueRecord &doc, bool options = true)
    {
        QByteArray xml;
        EXPECT_TRUE(tools->CreateDocumentXML(doc, xml, options)) << tools->Message.toStdString();
        return xml;
    }
};

TEST_F(DocumentXml, RichRecordRoundTripsWithOptions)
{
    TDocumentQueueRecord doc = test::richRecord(dir.path());
    QByteArray xml = write(doc);
    // The hash is compared with one computed afresh from the fields, so after a write the record's
    // KeyHash has to match its MetaData.
    EXPECT_EQ(doc.KeyHash, GetMetaDataKeyHash(doc.MetaData));
    EXPECT_TRUE(xml.contains("URIDocId=\"doc:///ZQYONX/inbox/0123456789ABCDEF0123456789ABCDEF/3\""));
    // The reference is the document id, a dash and the blob's own id B2. With the blob's extension
    // .tif added it names the file that the loader looks for further down.
    EXPECT_TRUE(xml.contains("<Reference>0123456789ABCDEF0123456789ABCDEF-B2</Reference>"));
    TDocumentQueueRecord back;
    // Of the three flags, the first asks for a new document id, so false keeps the one in the XML.
    // The second is set wherever a test resolves blob references. The third decides whether a
    // referenced file ends up as bytes in BlobData or, as here, as a path in BlobLink.
    ASSERT_TRUE(tools->LoadDocumentXML(back, xml, false, true, false)) << tools->Message.toStdString();
    test::expectSameDocument(doc, back);
    EXPECT_EQ(back.Blobs[1].BlobLink, dir.file(QStringLiteral("0123456789ABCDEF0123456789ABCDEF-B2.tif")));

    // The buffers carry the same index data.
    QByteArray meta, table;
    MetaDataToBuffer(back.MetaData, meta);
    MetaTableDataToXML(back.MetaTableData, table);
    TDocumentQueueRecord fromBuffers = back;
    // With the parsed fields and the table emptied, the two buffers are the sole source of index
    // data. A writer that looked just at the parsed forms would write an empty index, and the
    // comparison with the first record would fail.
    fromBuffers.MetaData.clear();
    fromBuffers.MetaTableData = TzqMetaTableData();
    fromBuffers.MetaDataBuffer = meta;
    fromBuffers.MetaTableDataBuffer = table;
    QByteArray again = write(fromBuffers);
    TDocumentQueueRecord third;
    ASSERT_TRUE(tools->LoadDocumentXML(third, again, false, false, false));
    test::expectSameDocument(doc, third);
}

// Peers read these bytes: the text of a full record stays as it is written today.
TEST_F(DocumentXml, WriterKeepsItsBytes)
{
    TDocumentQueueRecord doc = test::richRecord(dir.path());
    // Adjacent raw strings join without a break, so the line breaks in the expected text are those
    // inside a literal: after the XML declaration, within EngineBuffer and at the very end.
    // EngineBuffer's carriage return is written as a character reference because an XML parser
    // turns a plain CR LF into LF. Fields leave out an ExternalId equal to their name but write an
    // empty one, while a table header writes it even when equal, as for Price. B1 carries its 18
    // bytes as 24 Base64 characters; B2 has a Reference in place of Data.
    const QByteArray expected =
        R"(<?xml version="1.0" encoding="UTF-8"?>
<zqDocument Id="0123456789ABCDEF0123456789ABCDEF" StackId="FEDCBA9876543210FEDCBA9876543210" URIDocId="doc:///ZQYONX/inbox/0123456789ABCDEF0123456789ABCDEF/3">)"
        R"(<Options><State>ONHOLD</State><Task>FELGAR</Task><CreationDate>000B4681h02D728D3h</CreationDate>)"
        R"(<ChangeDate>000B4682h01B77400h</ChangeDate><RetryDate>000B4683h05265BFFh</RetryDate>)"
        R"(<Language>DE</Language><CheckSum>00112233445566778899AABBCCDDEEFF</CheckSum>)"
        R"(<KeyHash>D0857580F3DCD61FA47581CD39150037</KeyHash><Priority>7</Priority>)"
        R"(<Subject>ACME 4711</Subject><UserName>anna@example.org</UserName><Client>scan-07</Client>)"
        R"(<Application>Invoices</Application><Origin>/ZQYONX/in</Origin>)"
        R"(<Project>Prüfung &amp; &lt;Test&gt;</Project><Destination>archive</Destination>)"
        R"(<ExportTitle>Invoice 4711</ExportTitle><Exportservice>exporter</Exportservice>)"
        R"(<EngineBuffer>engine&#13;
buffer</EngineBuffer><ScriptBuffer>script "quoted"</ScriptBuffer>)"
        R"(<ConvertScheme>conv</ConvertScheme><ScriptScheme>scr</ScriptScheme>)"
        R"(<PostScriptScheme>post</PostScriptScheme><ExportScheme>exp</ExportScheme>)"
        R"(<Messages>checked €</Messages></Options><Content><Index>)"
        R"(<Field Name="Name" ExternalId="NAME_EXT" DataType="UCS2STR" Confidence="87.5" Page="1" Zone="10,20,300,40">Müller GmbH<Alternatives>)"
        R"(<Alternative Confidence="40.25" Page="1" Zone="10,20,290,40">Mueller GmbH</Alternative>)"
        R"(<Alternative DataType="INT64">4711</Alternative></Alternatives></Field>)"
        R"(<Field Name="Amount" DataType="DOUBLE">1234.50</Field>)"
        R"(<Field Name="Count" DataType="INT64" Confidence="99" Page="2">-42</Field>)"
        R"(<Field Name="Paid" ExternalId="" DataType="BOOLEAN">True</Field>)"
        R"(<Field Name="Due" ExternalId="DueDate" DataType="DATE">2024-04-30 12:30:00</Field>)"
        R"(<Field Name="Note" ExternalId="" DataType="UCS2STR">a "b" &lt;c&gt; &amp; d</Field><Table>)"
        R"(<Header><Fields><Field Id="0" ExternalId="POSITION" DataType="UCS2STR">Pos</Field>)"
        R"(<Field Id="1" ExternalId="Price" DataType="DOUBLE">Price</Field></Fields></Header><Rows>)"
        R"(<Row Page="1" Zone="5,100,500,18"><Col Id="0">first</Col>)"
        R"(<Col Id="1" Confidence="66.50" Zone="400,100,60,18" Page="1">9.25</Col></Row>)"
        R"(<Row Confidence="75.50" Page="2" Zone="5,120,500,18">)"
        R"(<Col Id="1" Confidence="66.50" Zone="400,120,60,18" Page="2">10.25</Col></Row></Rows></Table>)"
        R"(</Index><Blobs><Blob><Id>B1</Id><Name>page1.pdf</Name><DocType>invoice</DocType>)"
        R"(<MimeType>application/octet-stream</MimeType><Extension>.pdf</Extension><Size>18</Size>)"
        R"(<Date>000B4647h00A8888Eh</Date><Pages>2</Pages><Data><![CDATA[JVBERi0xLjQgAAH/IGJ5dGVz]]></Data>)"
        R"(</Blob><Blob><Id>B2</Id><Name>source.tif</Name><MimeType>image/tiff</MimeType>)"
        R"(<Extension>.tif</Extension><Size>15</Size><Date>000B4648h00000000h</Date><Pages>1</Pages>)"
        R"(<DataSize>10</DataSize><Encryption>AES256</Encryption>)"
        R"(<Reference>0123456789ABCDEF0123456789ABCDEF-B2</Reference></Blob></Blobs></Content>)"
        R"(</zqDocument>
)";
    // The comparison is byte for byte, so attribute order, number formats such as 87.5 against
    // 66.50, and the choice of escapes all count. The literal holds umlauts and a euro sign and
    // matches when this source is compiled as UTF-8, the encoding named in the declaration.
    EXPECT_EQ(write(doc), expected);
}

TEST_F(DocumentXml, WithoutOptionsOnlyDatesLanguageSubjectAndMessagesTravel)
{
    TDocumentQueueRecord doc = test::richRecord(dir.path());
    // The URIDocId of the round trip test contains the repository path, so the record is stripped
    // of it before the attribute is expected to be absent.
    doc.Repository.clear();
    QByteArray xml = write(doc, false);
    EXPECT_FALSE(xml.contains("URIDocId"));
    EXPECT_FALSE(xml.contains("<State>"));
    // CreationDate has to follow the opening tag directly. In the full form State and Task stand
    // before it, so this also shows that neither was written.
    EXPECT_TRUE(xml.contains("<Options><CreationDate>"));
    TDocumentQueueRecord back;
    // The first flag is true here, so the loaded record gets an id of its own although the XML
    // carries one.
    ASSERT_TRUE(tools->LoadDocumentXML(back, xml, true, false, false));
    EXPECT_NE(back.Id, doc.Id);
    // The rich record is on hold with another task, yet neither travelled. What is read here are
    // the defaults of a loaded record: idle, export and version 1.
    EXPECT_EQ(back.State, zqQS_Idle);
    EXPECT_EQ(back.Task, TzqQueueTask::zqQT_Export);
    EXPECT_TRUE(back.UserName.isEmpty());
    EXPECT_EQ(back.Subject, doc.Subject);
    EXPECT_EQ(back.Version, 1u);
}

TEST_F(DocumentXml, MinimalFieldsAndAlternativesWriteOnlyWhatDiffers)
{
    TDocumentQueueRecord doc;
    InitQueueRecord(doc);
    // The value holds a control character that XML 1.0 does not allow even as a character
    // reference, so the writer puts a space in its place and "x y" is expected. The literal is
    // read as intended because y is no hex digit and ends the escape. Confidence 100, page 0 and a
    // zone whose third number is 0 produce no attributes.
    SetQueueMetaField(doc, QStringLiteral("A"), QStringLiteral("A"), rtl::Variant(QStringLiteral("x\x01y")),
                      8, false, 100, test::zoneOf(3, 4, 0, 5), 0);
    // A name of blanks alone counts as no name: it ends up empty in the record and the field is
    // left out of the XML.
    SetQueueMetaField(doc, QStringLiteral("   "), QString(), rtl::Variant(1), 3, false, 100, TRelRect(), 0);
    TzqAlternativeValue alt;
    alt.VarType = 8;
    // An alternative of the field's own type and with confidence 100 needs no attributes. In the
    // rich record the INT64 alternative under a UCS2STR field does carry its DataType, because
    // there the types differ.
    alt.Confidence = 100;
    alt.VarValue = rtl::Variant(QStringLiteral("z"));
    doc.MetaData[0].Alternatives.append(alt);
    QByteArray xml = write(doc);
    EXPECT_TRUE(
        xml.contains("<Field Name=\"A\" DataType=\"UCS2STR\">x y<Alternatives><Alternative>z</Alternative>"))
        << xml.constData();
    EXPECT_EQ(doc.MetaData[1].IntField, QString());
    // The record holds two fields but one element is written. The blank after the tag name keeps
    // Fields elements out of the count.
    EXPECT_EQ(xml.count("<Field "), 1);

    TDocumentQueueRecord back;
    // A field without a Name attribute is still taken and gets the name Field, and a missing
    // Confidence reads as 100. The document has no Id either, so the loader supplies one of 32
    // characters.
    QByteArray noName = "<zqDocument><Content><Index><Field>v</Field></Index></Content></zqDocument>";
    ASSERT_TRUE(tools->LoadDocumentXML(back, noName, false, false, false));
    EXPECT_EQ(back.MetaData[0].IntField, QStringLiteral("Field"));
    EXPECT_EQ(back.MetaData[0].Confidence, 100);
    EXPECT_EQ(back.Id.size(), 32);
}

TEST_F(DocumentXml, BlobSizesReadAsPeersWriteThem)
{
    // Each case puts its elements into an otherwise equal blob. A size may be written as a decimal
    // as long as it is whole: 12.0 reads as 12, while 12.5 and plain words do not count as sizes.
    struct Case
    {
        const char *elements;
        // An unreadable Size gives -1, an empty one 0. DataSize differs: unreadable text falls
        // back to Size, so "lots" beside a Size of 7 gives 7, while an empty or absent DataSize
        // gives 0.
        qint64 size, dataSize;
    } const cases[] = {
        {"<Size/>", 0, 0},
        {"<Size>12.0</Size>", 12, 0},
        {"<Size>12.5</Size>", -1, 0},
        {"<Size>many</Size>", -1, 0},
        {"<Size>7</Size><DataSize>9.0</DataSize>", 7, 9},
        {"<Size>7</Size><DataSize>lots</DataSize>", 7, 7},
        {"<Size>7</Size><DataSize/>", 7, 0},
    };
    for (const Case &c : cases) {
        QByteArray xml = QByteArray("<zqDocument><Content><Blobs><Blob><Name>p</Name><Extension>.tif"
                                    "</Extension>") +
                         c.elements + "</Blob></Blobs></Content></zqDocument>";
        TDocumentQueueRecord back;
        ASSERT_TRUE(tools->LoadDocumentXML(back, xml, false, false, false)) << c.elements;
        ASSERT_EQ(back.Blobs.size(), 1) << c.elements;
        EXPECT_EQ(back.Blobs[0].BlobSize, c.size) << c.elements;
        EXPECT_EQ(back.Blobs[0].DataSize, c.dataSize) << c.elements;
    }
}

// Documents from peers hold more than the writer makes: markup inside texts, comments,
// repeated elements. What the record takes from each is fixed here.
TEST_F(DocumentXml, ReaderTakesTheFirstElementOfANameAndTextsByTheirRule)
{
    // Three text rules meet in this input. Option texts count when they are text alone, so
    // Messages with a nested element reads as empty. A field or alternative takes its first child
    // node if that is text or CDATA, so A gives "x" and B, which starts with a comment, gives
    // nothing. Header names, cells and blob names join all the text inside them, nested elements
    // included.
    QByteArray xml =
        "<zqDocument Id=\"D1\">\n"
        "  <Options>\n"
        "    <Subject>s1</Subject><Subject>s2</Subject>\n"
        "    <Messages>m<b/>x</Messages><Language><![CDATA[de]]></Language><!-- c -->\n"
        "  </Options>\n"
        "  <Options><Priority>5</Priority></Options>\n"
        "  <Content>\n"
        "    <Index>\n"
        "      <Field Name=\"A\">x<b>y</b>z</Field>\n"
        "      <Field Name=\"B\"><!--c-->x</Field>\n"
        "      <Field Name=\"C\"><![CDATA[a<b]]></Field>\n"
        "      <Field Name=\"D\" DataType=\"INT\" Page=\"2\">l1\nl2<Alternatives><Alt Page=\"3\">7</Alt>"
        "<Other>8<i/></Other></Alternatives><Alternatives><Alt>9</Alt></Alternatives></Field>\n"
        "      <Other Name=\"E\">e</Other>\n"
        "      <Field Name=\"F\"/>\n"
        "      <Table><Header><Fields><Field>Col <b>A</b></Field></Fields></Header>"
        "<Rows><Row Page=\"4\"><Col Id=\"0\">a<b>b</b><![CDATA[c]]></Col></Row></Rows></Table>\n"
        "      <Table><Header><Fields><Field>X</Field><Field>Y</Field></Fields></Header></Table>\n"
        "    </Index>\n"
        "    <Index><Field Name=\"G\">g</Field></Index>\n"
        "    <Blobs><Blob><Name>a<i>b</i>c</Name><Name>zzz</Name><Extension>.tif</Extension></Blob></Blobs>\n"
        "    <Blobs><Blob><Name>second</Name></Blob></Blobs>\n"
        "  </Content>\n"
        "  <Content><Index><Field Name=\"H\">h</Field></Index></Content>\n"
        "</zqDocument>\n";
    TDocumentQueueRecord back;
    ASSERT_TRUE(tools->LoadDocumentXML(back, xml, false, false, false)) << tools->Message.toStdString();
    EXPECT_EQ(back.Id, TIdType("D1"));
    EXPECT_EQ(back.Subject, QStringLiteral("s1"));
    EXPECT_EQ(back.Messages, QString()); // not text alone
    EXPECT_EQ(back.Language, QByteArray("de"));
    // Priority stands in the second Options element, which is ignored as a whole; its content is
    // not merged into the first.
    EXPECT_EQ(back.Priority, 0);

    struct Expected
    {
        const char *name;
        // The line feed in D comes back as CR LF, since field values use that line end in the
        // record.
        const char *value;
    } const fields[] = {{"A", "x"}, {"B", ""}, {"C", "a<b"}, {"D", "l1\r\nl2"}, {"F", ""}};
    // Five fields are left: E has an element name other than Field, G sits in a second Index and H
    // in a second Content.
    ASSERT_EQ(back.MetaData.size(), std::size(fields));
    for (qsizetype i = 0; i < back.MetaData.size(); ++i) {
        EXPECT_EQ(back.MetaData[i].IntField, QLatin1StringView(fields[i].name));
        EXPECT_EQ(back.MetaData[i].Value, QString::fromUtf8(fields[i].value)) << fields[i].name;
    }
    const TzqMetaField &d = back.MetaData[3];
    EXPECT_EQ(d.Page, 2);
    // Inside Alternatives the element name does not matter, so Alt and Other both count. The
    // second Alternatives element with the 9 is passed over.
    ASSERT_EQ(d.Alternatives.size(), 2);
    EXPECT_EQ(d.Alternatives[0].VarValue.toInteger(), 7);
    // An alternative without a DataType takes over the type of its field, here INT, which is why
    // its value can be read as an integer.
    EXPECT_EQ(d.Alternatives[0].VarType, d.VarType);
    EXPECT_EQ(d.Alternatives[0].Page, 3);
    EXPECT_EQ(d.Alternatives[1].Value, QStringLiteral("8"));

    // One header column shows that the first table won; the second table would have brought two.
    // Without an ExternalId the column's name also becomes its external name.
    ASSERT_EQ(back.MetaTableData.Header.size(), 1);
    EXPECT_EQ(back.MetaTableData.Header[0].Name, QStringLiteral("Col A"));
    EXPECT_EQ(back.MetaTableData.Header[0].ExtName, QStringLiteral("Col A"));
    ASSERT_EQ(back.MetaTableData.Rows.size(), 1);
    EXPECT_EQ(back.MetaTableData.Rows[0].Page, 4);
    EXPECT_EQ(back.MetaTableData.Rows[0].Columns[0].Value.toString(), QStringLiteral("abc"));

    ASSERT_EQ(back.Blobs.size(), 1);
    EXPECT_EQ(back.Blobs[0].BlobName, QStringLiteral("abc"));
}

// Confidence, page and zone of a field read as the general conversions read their texts,
// whatever the form.
TEST_F(DocumentXml, PlacementReadsAsTheConversionsDo)
{
    // Decimal commas, thousands points, signs, blanks, exponents, hex, stray points, no text and a
    // number too long for any integer type: forms on which a shortcut in the reader could part
    // from the general conversion.
    const char *numbers[] = {"87.5", "100", "0",     "007", "1,5", "1.234,5",
                             "-3",   "-0",  " 7",    "7 ",  "1e2", "0x10",
                             "12.",  ".5",  "1.5.2", "x",   "",    "123456789012345678901234567890"};
    const char *zones[] = {"1,2,3,4",   "1.5,2,30,40", "-1,2,3,4", "1,2,3",
                           "1,2,3,4,5", "1,,3,4",      "a,b,c,d",  "1,2,3,4,"};
    // Eighteen numbers combined with eight zones give 144 documents. Each number serves as both
    // Confidence and Page, so one text passes through the real and the integer conversion.
    for (const char *number : numbers) {
        for (const char *zone : zones) {
            QByteArray xml = QByteArray("<zqDocument><Content><Index><Field Name=\"A\" Confidence=\"") +
                             number + "\" Page=\"" + number + "\" Zone=\"" + zone +
                             "\">v</Field></Index></Content></zqDocument>";
            TDocumentQueueRecord back;
            ASSERT_TRUE(tools->LoadDocumentXML(back, xml, false, false, false)) << xml.constData();
            const QString text = QString::fromLatin1(number);
            TRelRect expected;
            // The rectangle is fresh for each case, so whatever StrToRelRect leaves in it for a
            // text such as "1,2,3" is what the reader has to deliver too.
            StrToRelRect(QString::fromLatin1(zone), expected);
            const TzqMetaField &f = back.MetaData.at(0);
            // Expected values come from the conversions themselves and not from constants, so a
            // change there must show in the reader as well. The 100 passed here is also the
            // confidence of a field that has no such attribute.
            EXPECT_EQ(f.Confidence, TzqConversion::StrToReal(text, false, 100)) << xml.constData();
            EXPECT_EQ(f.Page, qint32(TzqConversion::StrToInt(text, 0))) << xml.constData();
            // Right and Bottom are compared along with the four written numbers, so the edges must
            // agree as well as position and size.
            EXPECT_EQ(std::make_tuple(f.Zone.Left, f.Zone.Top, f.Zone.Width, f.Zone.Height, f.Zone.Right,
                                      f.Zone.Bottom),
                      std::make_tuple(expected.Left, expected.Top, expected.Width, expected.Height,
                                      expected.Right, expected.Bottom))
                << xml.constData();
        }
    }
}

TEST_F(DocumentXml, ReaderFailuresNameTheirStep)
{
    struct Case
    {
        const char *xml;
        const char *message;
    };
    // Messages nest from the outside in: the load, then the part being parsed, then the detail.
    // Column id 1 is invalid because ids count from 0 and the header has one column. The last two
    // cases fail on the reference id and on the extension separately, because both go into the
    // file name that is looked up.
    const Case cases[] = {
        {"  ", "error loading document xml (empty xml buffer - processing aborted)"},
        // A day far beyond the calendar could be read but never written back.
        {"<zqDocument><Options><CreationDate>615B4646h02E3C1E3h</CreationDate></Options></zqDocument>",
         "error loading document xml (error parsing xml options (CreationDate) ('615B4646h02E3C1E3h' is no "
         "valid "
         "date))"},
        {"<zqDocument><Content><Index><Table><Header><Fields><Field>A</Field></Fields></Header><Rows><Row>"
         "<Col Id=\"1\">x</Col></Row></Rows></Table></Index></Content></zqDocument>",
         "error loading document xml (error parsing xml table data (invalid table column id 1 in row 0))"},
        {"<zqDocument><Content><Blobs><Blob><Reference>R</Reference><Extension>.pdf</Extension></Blob></"
         "Blobs>"
         "</Content></zqDocument>",
         "error loading document xml (error parsing xml blob data (referenced blob with id R not found "
         "(R.pdf)))"},
        {"<zqDocument><Content><Blobs><Blob><Reference>../../etc/passwd</Reference></Blob></Blobs>"
         "</Content></zqDocument>",
         "error loading document xml (error parsing xml blob data (invalid blob reference id "
         "../../etc/passwd))"},
        {"<zqDocument><Content><Blobs><Blob><Reference>R</Reference><Extension>/../x</Extension></Blob></"
         "Blobs>"
         "</Content></zqDocument>",
         "error loading document xml (error parsing xml blob data (invalid blob extension /../x of reference "
         "R))"},
    };
    for (const Case &c : cases) {
        QByteArray xml(c.xml);
        TDocumentQueueRecord back;
        // The second flag has to be true here, since the reference cases expect the lookup to take
        // place and fail.
        EXPECT_FALSE(tools->LoadDocumentXML(back, xml, false, true, false));
        EXPECT_EQ(tools->Message, QString::fromLatin1(c.message));
        // The load empties the caller's buffer even when it fails. Code that needs the text
        // afterwards must keep its own copy, and this loop builds a new one for each case.
        EXPECT_TRUE(xml.isEmpty());
    }
}

TEST_F(DocumentXml, ReferencesResolveInTheDocumentFolderAndNeverOutsideIt)
{
    test::TempDir docs;
    // R1 exists in both folders with different content, which shows that the document's folder is
    // searched before the temp folder. R2 exists in the temp folder alone and shows the fallback.
    docs.write(QStringLiteral("R1.pdf"), QByteArray("in document folder"));
    dir.write(QStringLiteral("R1.pdf"), QByteArray("in temp folder"));
    dir.write(QStringLiteral("R2.pdf"), QByteArray("only in temp"));
    test::TempDir outside;
    outside.write(QStringLiteral("secret.pdf"), QByteArray("secret"));
    // The link itself lies in the document folder while its target does not, so a check of the
    // path's text alone would let it through.
    ASSERT_TRUE(QFile::link(outside.file(QStringLiteral("secret.pdf")), docs.file(QStringLiteral("R3.pdf"))));
    const QByteArray head = "<zqDocument><Content><Blobs>";
    // These blobs name no extension. The loader has to derive .pdf from the MIME type before it
    // can find R1.pdf.
    const auto blob = [](const char *ref) {
        return QByteArray("<Blob><Reference>") + ref +
               "</Reference><MimeType>application/pdf</MimeType></Blob>";
    };
    const QString file = docs.write(QStringLiteral("doc.XML"),
                                    head + blob("R1") + blob("R2") + "</Blobs></Content></zqDocument>");
    // The same argument takes either XML text or the UTF-8 path of a file. The upper-case ending
    // of doc.XML is accepted as well.
    QByteArray name = file.toUtf8();
    TDocumentQueueRecord back;
    ASSERT_TRUE(tools->LoadDocumentXML(back, name, false, true, true)) << tools->Message.toStdString();
    EXPECT_EQ(back.Blobs[0].Extension, QStringLiteral(".pdf"));
    EXPECT_EQ(back.Blobs[0].BlobData, QByteArray("in document folder"));
    // The XML states no size, so the 18 is the length of the file content that was read.
    EXPECT_EQ(back.Blobs[0].BlobSize, 18);
    EXPECT_EQ(back.Blobs[1].BlobData, QByteArray("only in temp"));
    // With the content in memory, OrgLink still tells which file it came from.
    EXPECT_EQ(back.Blobs[1].OrgLink, dir.file(QStringLiteral("R2.pdf")));

    docs.write(QStringLiteral("link.xml"), head + blob("R3") + "</Blobs></Content></zqDocument>");
    name = docs.file(QStringLiteral("link.xml")).toUtf8();
    EXPECT_FALSE(tools->LoadDocumentXML(back, name, false, true, true));
    EXPECT_TRUE(tools->Message.contains(QStringLiteral("lies outside its folder")))
        << tools->Message.toStdString();

    // Text that is no path of an existing ".xml" file is XML text.
    QByteArray other = docs.file(QStringLiteral("doc.tdx")).toUtf8();
    // The path is parsed as if it were XML, and that fails.
    EXPECT_FALSE(tools->LoadDocumentXML(back, other, false, true, true));
}

TEST_F(DocumentXml, SavingWritesTheFileAndItsZip)
{
    TDocumentQueueRecord doc = test::richRecord(dir.path());
    QString fileName = dir.file(QStringLiteral("out/sub/doc.xml"));
    // The test creates neither out nor sub, so saving has to make the folders. The true after the
    // file name asks for the zip, which gets the same base name beside the XML.
    ASSERT_TRUE(tools->SaveDocumentXML(fileName, true, doc, true)) << tools->Message.toStdString();
    EXPECT_TRUE(tools->Message.isEmpty());
    const QString zip = dir.file(QStringLiteral("out/sub/doc.zip"));
    const QString unpacked = dir.file(QStringLiteral("unpacked.xml"));
    ASSERT_TRUE(TzqFiles::GetFileFromZip(unpacked, zip));
    // The zip must hold the same bytes as the file, not a second rendering of the record.
    EXPECT_EQ(test::contentOf(unpacked), test::contentOf(fileName));
    QByteArray name = unpacked.toUtf8();
    TDocumentQueueRecord back;
    ASSERT_TRUE(tools->LoadDocumentXML(back, name, false, true, false)) << tools->Message.toStdString();
    test::expectSameDocument(doc, back);
    EXPECT_EQ(back.Blobs[1].BlobLink, doc.Blobs[1].BlobLink);

    // In place, the referenced content is in memory and the reference is gone.
    TDocumentQueueRecord inplace = doc;
    ASSERT_TRUE(tools->ConvertToInplaceBlobs(inplace));
    EXPECT_EQ(inplace.Blobs[1].BlobData, test::contentOf(doc.Blobs[1].BlobLink));
    EXPECT_TRUE(inplace.Blobs[1].BlobRefId.isEmpty() && inplace.Blobs[1].BlobLink.isEmpty());
    // OrgLink survives the conversion although BlobLink is cleared, so the origin of the bytes
    // stays known. The first blob was in memory already and is left as it is.
    EXPECT_EQ(inplace.Blobs[1].OrgLink, doc.Blobs[1].OrgLink);
    EXPECT_EQ(inplace.Blobs[0].BlobData, doc.Blobs[0].BlobData);

    TDocumentQueueRecord broken = test::richRecord(dir.path());
    broken.Blobs[1].BlobLink = dir.file(QStringLiteral("gone.tif"));
    // With a reference id the writer would put out a Reference element in place of the data.
    // Clearing it makes the writer open the missing file, which is the failure wanted here.
    broken.Blobs[1].BlobRefId.clear();
    QString other = dir.file(QStringLiteral("other.xml"));
    EXPECT_FALSE(tools->SaveDocumentXML(other, false, broken, true));
    EXPECT_EQ(tools->Message, QStringLiteral("error creating document xml (blob stream exception of file ") +
                                  dir.file(QStringLiteral("gone.tif")) + u')');
    // The same missing file ends differently here: saving returns false and sets Message, while
    // this conversion lets the exception reach its caller.
    EXPECT_THROW(tools->ConvertToInplaceBlobs(broken), rtl::Exception);
}

TEST_F(DocumentXml, ListsCarryHeadersAndQueueBlobs)
{
    TDocumentQueueRecords docs(2);
    docs[0].Id = TIdType("D1");
    // The count of 0 contradicts the three blobs in the list on purpose: the Blobs attribute comes
    // from BlobCount, not from the length of the list.
    docs[0].BlobCount = 0;
    docs[0].Blobs.resize(3);
    docs[0].CreationDate = rtl::EncodeDateTime(2024, 1, 1, 0, 0, 0, 0);
    docs[1].Id = TIdType("D2");
    docs[1].BlobCount = 2;
    docs[1].Subject = QStringLiteral("a & b");
    QByteArray xml;
    ASSERT_TRUE(tools->CreateDocumentListXML(docs, xml));
    const QByteArray day = TzqDateTime::DateTimeToTimeStampStr(docs[0].CreationDate, false);
    // The second record's creation date is never set, so its stamp must equal that of date 0. The
    // blob further down relies on the same value.
    const QByteArray zero = TzqDateTime::DateTimeToTimeStampStr(rtl::TDateTime(0), false);
    EXPECT_EQ(xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zqDocuments><Document Id=\"D1\" Date=\"" +
                       day + "\" Blobs=\"0\"><Subject/><Messages/></Document><Document Id=\"D2\" Date=\"" +
                       zero +
                       "\" Blobs=\"2\"><Subject>a &amp; b</Subject><Messages/></Document></zqDocuments>\n");

    TzqBlobs blobs(1);
    // The blob's own Id must not appear: the attribute comes out empty, while TackId and SortId
    // are written.
    blobs[0].Id = "ignored";
    blobs[0].TackId = "T1";
    blobs[0].SortId = 3;
    blobs[0].Extension = QStringLiteral(".pdf");
    blobs[0].BlobSize = 12;
    blobs[0].State = zqQS_OnHold;
    blobs[0].BlobName = QStringLiteral("scan");
    ASSERT_TRUE(tools->CreateBlobListXML(blobs, xml));
    EXPECT_TRUE(
        xml.contains("<Blob Id=\"\" TackId=\"T1\" SortId=\"3\" Extension=\".pdf\" DocType=\"\" MimeType=\"\" "
                     "Size=\"12\" Date=\"" +
                     zero + "\" State=\"ONHOLD\">scan</Blob>"))
        << xml.constData();
    ASSERT_TRUE(tools->CreateBlobListXML(TzqBlobs(), xml));
    EXPECT_TRUE(xml.endsWith("<zqBlobs/>\n"));
}

} // namespace
} // namespace zq
