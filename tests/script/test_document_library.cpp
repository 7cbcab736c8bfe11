#include "DocumentFixture.h"

#include "platform/scripter/ScripterTestUtil.h"
#include "script/zqScriptLibraries.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

using scripter::Language;
using test::DocumentStoreTest;
using test::DocumentTest;

std::string runDocument(const QString &source, Language language = Language::Pascal)
{
    scripter::Engine engine;
    engine.AddLibrary(std::make_unique<TzqDocumentScriptLibrary>());
    return test::runScript(engine, source, language).toStdString();
}

// The script's body between the document's creation and its release.
QString withDocument(const QString &body)
{
    return u"var d: TzqDocument; a, b, c, e, f, g, h, i, j: Variant;\nbegin\n  d := TzqDocument.Create;\n  try\n"_s +
           body + u"\n  finally\n    d.Free;\n  end;\nend."_s;
}

TEST_F(DocumentTest, ScriptsSetAndReadFields)
{
    EXPECT_EQ(runDocument(withDocument(uR"(
    d.SetFieldValue('Total', 12.5);
    WriteLn(d.GetFieldValue('Total', 'none'), ' ', d.FieldCount);
    d.SetFieldValue('Total', 13);
    WriteLn(d.GetFieldValue('Total', 'none'), ' ', d.FieldCount);
    WriteLn(d.SetFieldValue2('Vendor', 'VENDOR', 'ACME', 87.5, '10,20,110,70', 2));
    WriteLn(d.GetFieldValue('VENDOR', 'none'), ' ', d.GetFieldValue(1, 'none'), ' ', d.GetFieldValue(5, 'dflt'));
    a := 'keep';
    WriteLn(d.GetField('Unknown', a, b, c, e, f, g, h, i, j), ' ', a);
    WriteLn(d.GetField('Vendor', a, b, c, e, f, g, h, i, j));
    WriteLn(a, ' ', b, ' ', c, ' ', e, ' ', f, ' ', g, ' ', h, ' ', i, ' ', j))"_s)),
              "12.5 1\n13 1\n1\nACME ACME dflt\nFALSE keep\nTRUE\nVendor VENDOR ACME 87.5 2 10 20 100 50");
}

TEST_F(DocumentTest, ScriptsGrowTheTableCellByCell)
{
    EXPECT_EQ(runDocument(withDocument(uR"(
    WriteLn(d.SetCellValue('Amount', 2, 7));
    WriteLn(d.ColumnCount, ' ', d.RowCount, ' ', d.GetColumnId('Amount'), ' ', d.GetColumnName(0));
    WriteLn(d.GetCellValue('Amount', 2, 'none'), ' ', d.GetCellValue('Other', 2, 'none'), ' ', d.GetCellValue(0, 3, 'none'));
    WriteLn(d.SetCellValue(3, 0, 'x'), ' ', d.ColumnCount, ' ', d.GetColumnName(3) = '');
    WriteLn(d.SetCell(0, 1, 'v', 90, 1, 0.1, 0.2, 0.3, 0.4));
    WriteLn(d.GetCell(0, 1, a, b, c, e, f, g, h), ' ', a, ' ', b, ' ', c, ' ', e, ' ', f, ' ', g, ' ', h);
    WriteLn(d.SetRow(4, 75, 3, 1, 2, 3, 4), ' ', d.RowCount, ' ', d.ColumnCount);
    WriteLn(d.GetRow(4, a, b, c, e, f, g), ' ', a, ' ', b, ' ', c, ' ', e, ' ', f, ' ', g);
    WriteLn(d.GetRow(9, a, b, c, e, f, g));
    WriteLn(d.PrepareTable(2, 3), ' ', d.ColumnCount, ' ', d.RowCount);
    WriteLn(d.PrepareTable(-1, 3), ' ', d.ColumnCount, ' ', d.RowCount))"_s)),
              "TRUE\n1 3 0 Amount\n7 none none\nTRUE 4 TRUE\nTRUE\nTRUE v 90 1 0.1 0.2 0.3 0.4\n"
              "TRUE 5 4\nTRUE 75 3 1 2 3 4\nFALSE\nTRUE 2 3\nFALSE 2 3");
}

TEST_F(DocumentTest, SetCellStoresRightAndBottomAsSums)
{
    TzqDocument doc;
    scripter::Engine engine;
    engine.AddLibrary(std::make_unique<TzqDocumentScriptLibrary>());
    engine.AddObject(u"Doc"_s, &doc);
    EXPECT_EQ(
        test::runScript(engine, u"begin WriteLn(Doc.SetCell('C', 0, 1, 50, 1, 0.1, 0.2, 0.3, 0.4)); end."_s)
            .toStdString(),
        "TRUE");
    const TRelRect &zone = doc.Document.MetaTableData.Rows.at(0).Columns.at(0).Zone;
    EXPECT_DOUBLE_EQ(zone.Right, 0.4);
    EXPECT_DOUBLE_EQ(zone.Bottom, 0.6);
    EXPECT_EQ(doc.Document.MetaTableData.Header.at(0).Name, u"C"_s);
    EXPECT_EQ(doc.Document.MetaTableData.Header.at(0).ExtName, u"C"_s);
    EXPECT_EQ(doc.Document.MetaTableData.Header.at(0).VarType, rtl::varInteger);
}

// Wrong argument counts, blob indexes outside the list, negative rows and the call that is not
// available end the script with their errors.
TEST_F(DocumentTest, ScriptErrorsOfTheDocumentClass)
{
    struct Case
    {
        const char16_t *call;
        const char16_t *message;
    };
    const Case cases[] = {
        {u"d.LoadFromYonx('a', False, 1)", u"invalid parameter"},
        {u"d.SaveToYonx('q', 0)", u"invalid parameters"},
        {u"d.SaveToYonx('q', 0, 'u', False, 1)", u"invalid parameters"},
        {u"d.SetFieldValue('x')", u"invalid arg count"},
        {u"d.GetBlobName(0)", u"blob index 0 out of range"},
        {u"d.SetBlobDocType(-1, 'x')", u"blob index -1 out of range"},
        {u"d.SetCellValue('A', -1, 1)", u"invalid row -1"},
        {u"d.SetRow(-2, 0, 0, 0, 0, 0, 0)", u"invalid row -2"},
    };
    for (const Case &c : cases) {
        const QString out =
            QString::fromStdString(runDocument(withDocument(u"    "_s + QString::fromUtf16(c.call) + u';')));
        EXPECT_TRUE(out.startsWith(u"error: E"_s) && out.endsWith(u": "_s + QString::fromUtf16(c.message)))
            << QString::fromUtf16(c.call).toStdString() << " gave " << out.toStdString();
    }
}

TEST_F(DocumentTest, ScriptsKeepIdsAndRecordFields)
{
    EXPECT_EQ(runDocument(withDocument(uR"(
    d.Id := '0123456789012345678901234567890123456789';
    d.Version := 4294967298;
    d.State := 5; d.Priority := 3; d.Project := 'Invoices'; d.PreScriptScheme := 'Pre';
    d.CreationDate := 45000.5; d.Language := 'DE';
    WriteLn(d.Id, ' ', d.Version, ' ', d.State, ' ', d.Priority, ' ', d.Project, ' ', d.PreScriptScheme);
    WriteLn(d.CreationDate = 45000.5, ' ', d.Language, ' ', d.Origin, ' ', d.FileName = ''))"_s)),
              "01234567890123456789012345678901 2 5 3 Invoices Pre\nTRUE DE 0 TRUE");
}

// A document written by one script and read back by another, in both dialects and both forms.
TEST_F(DocumentTest, ScriptsRoundTripADocumentThroughAFile)
{
    for (const QString &ext : {u".xml"_s, u".json"_s}) {
        const QString file = m_dir.file(u"doc"_s + ext);
        ASSERT_EQ(runDocument(withDocument(uR"(
    d.Clear;
    d.Subject := 'Invoices';
    d.SetFieldValue('Number', 'NUM', 4711);
    d.SetField('Vendor', 'VENDOR', 'ACME', 90, '10,20,110,70', 2);
    d.SetCellValue('Amount', 1, '12.50');
    d.AddBlob2('', 'page1', 'bytes', 'text/plain', '.txt', False, '', 'Invoice');
    WriteLn(d.SaveToFile(')"_s + file + uR"('), ' ', d.Origin))"_s)),
                  "TRUE 3");
        EXPECT_EQ(
            runDocument(
                u"Dim d, a, b, c, e, f, g, h, i, j\nSet d = TzqDocument.Create\n"
                u"WriteLn(d.LoadFromFile(\""_s +
                    file +
                    u"\"), \" \", d.Subject, \" \", d.FieldCount, \" \", d.BlobCount)\n"
                    u"WriteLn(d.GetFieldValue(\"NUM\", \"\"), \" \", d.GetCellValue(\"Amount\", 1, \"\"))\n"
                    u"WriteLn(d.GetField(\"Vendor\", a, b, c, e, f, g, h, i, j), \" \", c, \" \", e, \" \", "
                    u"f, \" \", i, \" \", j)\n"
                    u"WriteLn(d.GetBlobName(0), \" \", d.GetBlobDocType(0), \" \", d.GetBlobMimeType(0))\n"
                    u"d.Free"_s,
                Language::Basic),
            "TRUE Invoices 2 1\n4711 12.50\nTRUE ACME 90 2 100 50\npage1 Invoice text/plain")
            << ext.toStdString();
    }
}

// Through the processing queue and the queue server, as a script saves and loads it.
TEST_P(DocumentStoreTest, ScriptsRoundTripADocumentThroughTheQueueAndTheQueueServer)
{
    const QString source = uR"(var d, q, y: TzqDocument;
begin
  d := TzqDocument.Create; q := TzqDocument.Create; y := TzqDocument.Create;
  try
    d.Clear;
    d.SetFieldValue('Number', 'NUM', 4711);
    d.SetCellValue('Amount', 0, '12.50');
    WriteLn(d.SaveToQueue(False, zqTM_Copy, 'tester'), ' ', d.Origin);
    WriteLn(q.LoadFromQueue(d.Id), ' ', q.Origin, ' ', q.Id = d.Id, ' ', q.GetFieldValue('NUM', ''), ' ', q.GetCellValue(0, 0, ''));
    WriteLn(q.SaveToYonx('%Q', zqTM_Copy, 'tester'), ' ', q.Origin);
    WriteLn(y.LoadFromYonx(q.Id), ' ', y.Origin, ' ', y.GetFieldValue('Number', ''), ' ', y.RowCount);
    d.SaveToQueue(False, zqTM_Copy, 'tester');
  finally
    d.Free; q.Free; y.Free;
  end;
end.)"_s;
    scripter::Engine engine;
    engine.AddLibrary(std::make_unique<TzqCommonScriptFunctions>());
    engine.AddLibrary(std::make_unique<TzqDocumentScriptLibrary>());
    const QString out = test::runScript(engine, QString(source).replace(u"%Q"_s, test::kInvoicesQueue));
    EXPECT_TRUE(out.startsWith(u"TRUE 1\nTRUE 1 TRUE 4711 12.50\nTRUE 2\nTRUE 2 4711 1\nerror: "_s) &&
                out.endsWith(u" already exists"_s))
        << out.toStdString();
}

} // namespace
} // namespace zq
