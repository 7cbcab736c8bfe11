/*
 * Pins down the behaviour of TzqDocument, the in-memory record with fields, a table and blobs, by
 * calling it and reading its public Document member directly. The tests first cover fields, table
 * and blobs in memory, then files on disk, then the XML and JSON texts. They build their own
 * documents, so none relies on what another left behind, and files go through the fixture's m_dir
 * except for one stored in the installation's blob path. ASSERT checks guard steps that later
 * lines index into or build on, EXPECT checks the rest. Tests that reload a record fill one
 * document, write it out and read it into a second, so nothing can be carried over in memory.
 */
#include "DocumentFixture.h"

#include "queue/RecordFixtures.h"

#include "platform/rtl/Exceptions.h"
#include "services/zqTalvo.h"
#include "system/zqFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

using test::contentOf;
using test::DocumentTest;
using Origin = TzqDocumentOrigin;

// Passing the present row count together with permission to shrink sets the column count exactly
// and leaves the number of rows alone. ASSERT_TRUE needs a void function and on failure returns
// from this helper only, so the calling test would go on with an unfinished header.
void setHeader(TzqDocument &doc, const QList<std::pair<QString, QString>> &columns)
{
    ASSERT_TRUE(
        doc.ResizeTable(qint32(columns.size()), qint32(doc.Document.MetaTableData.Rows.size()), true));
    for (qsizetype i = 0; i < columns.size(); ++i) {
        doc.Document.MetaTableData.Header[i].Name = columns.at(i).first;
        doc.Document.MetaTableData.Header[i].ExtName = columns.at(i).second;
    }
}

// A constructed object has an empty Id and version 0, whereas Clear() starts a usable record with
// a 32 character Id and version 1. Tests that save or compare records therefore call Clear()
// first.
TEST_F(DocumentTest, NewObjectIsEmptyAndClearGivesAFreshRecord)
{
    TzqDocument doc;
    EXPECT_TRUE(doc.Document.Id.isEmpty());
    EXPECT_EQ(doc.Document.Version, 0u);
    EXPECT_EQ(doc.ClassVersion(), u"2.0.1");
    EXPECT_FALSE(doc.IncludeProcessOptions());
    EXPECT_TRUE(doc.IncludeBlobData());
    EXPECT_EQ(doc.OriginLocation(), Origin::zqDO_Unknown);
    EXPECT_EQ(doc.GetFieldCount(), 0);

    // Fields, table, both buffers and blobs are all filled, so each clearing call below can be
    // shown to empty its own part and leave the others.
    doc.SetField(QStringLiteral("A"), QString(), rtl::Variant(1));
    ASSERT_TRUE(doc.ResizeTable(2, 2, false));
    doc.Document.MetaDataBuffer = "buffer";
    doc.Document.MetaTableDataBuffer = "table";
    ASSERT_TRUE(doc.AddBlob(QString(), QStringLiteral("a"), "bytes", QString(), QStringLiteral(".txt"), false,
                            QString(), QString(), "B1", -1, zqCM_None));
    // BlobCount is a stored number apart from what GetBlobCount() returns. Setting it to 1 here
    // makes the later check for 0 show that ClearBlobs() resets it too.
    doc.Document.BlobCount = 1;

    EXPECT_TRUE(doc.ClearFields());
    EXPECT_TRUE(doc.Document.MetaData.isEmpty() && doc.Document.MetaDataBuffer.isEmpty());
    EXPECT_EQ(doc.Document.MetaTableData.Rows.size(), 2);
    EXPECT_TRUE(doc.ClearTable());
    EXPECT_TRUE(doc.Document.MetaTableData.Header.isEmpty() && doc.Document.MetaTableData.Rows.isEmpty() &&
                doc.Document.MetaTableDataBuffer.isEmpty());
    EXPECT_EQ(doc.GetBlobCount(), 1);
    EXPECT_TRUE(doc.ClearBlobs());
    EXPECT_EQ(doc.GetBlobCount(), 0);
    EXPECT_EQ(doc.Document.BlobCount, 0);

    // ClearFields() has already removed the first field, so a new one is needed for Clear() to
    // have something to drop.
    doc.SetField(QStringLiteral("A"), QString(), rtl::Variant(1));
    EXPECT_TRUE(doc.Clear());
    EXPECT_EQ(doc.Document.Id.size(), 32);
    EXPECT_EQ(doc.Document.Version, 1u);
    EXPECT_EQ(doc.GetFieldCount(), 0);
    EXPECT_EQ(doc.OriginLocation(), Origin::zqDO_Unknown);
    EXPECT_TRUE(doc.FileName().isEmpty());
}

// SetField() returns the index of the field it wrote: 0 and 1 for two new names, then 0 again when
// "Number" is set a second time.
TEST_F(DocumentTest, SetFieldChangesTheFieldOfThatNameElseAppends)
{
    TzqDocument doc;
    EXPECT_EQ(doc.SetField(QStringLiteral("Number"), QStringLiteral("NUM"), rtl::Variant(4711)), 0);
    EXPECT_EQ(doc.SetField(QStringLiteral("Vendor"), QStringLiteral("VENDOR"), rtl::Variant(u"ACME"_s), 87.5,
                           test::zoneOf(1, 2, 3, 4), 2),
              1);
    // The variant only refers to this local, so the local has to live through the call. The field
    // ends up with the double 2.5 itself and not with a reference.
    rtl::Variant target(2.5);
    EXPECT_EQ(doc.SetField(QStringLiteral("Number"), QStringLiteral("NUM2"), rtl::Variant::ByRef(&target)),
              0);
    // A field without a name is refused with -1 and nothing is appended, which is why the count
    // below is still 2.
    EXPECT_EQ(doc.SetField(QString(), QString(), rtl::Variant(1)), -1);

    ASSERT_EQ(doc.GetFieldCount(), 2);
    const TzqMetaField &number = doc.Document.MetaData.at(0);
    EXPECT_EQ(number.ExtField, u"NUM2");
    EXPECT_EQ(number.VarType, rtl::varDouble); // the referenced value's type
    EXPECT_EQ(number.VarValue.toDouble(), 2.5);
    // Neither call for "Number" gave a confidence or a page, so these are the defaults, 100 and 0.
    EXPECT_EQ(number.Confidence, 100);
    EXPECT_EQ(number.Page, 0);
    const TzqMetaField &vendor = doc.Document.MetaData.at(1);
    EXPECT_EQ(vendor.Value, u"ACME");
    EXPECT_EQ(vendor.VarType, rtl::varUString);
    EXPECT_EQ(vendor.Confidence, 87.5);
    EXPECT_EQ(vendor.Page, 2);
    EXPECT_EQ(vendor.Zone.Width, 3);
}

TEST_F(DocumentTest, ResizeTableGrowsAlwaysShrinksOnlyWhenAllowedAndFitsEveryRow)
{
    struct Case
    {
        qint32 columns, rows;
        bool canShrink;
        bool result;
        qint32 wantColumns, wantRows;
        bool fitted; // rows or header were set, so every row has a cell per column
    };
    // Every case starts from 4 columns and 5 rows. Without permission to shrink, the larger of old
    // and wanted size wins for each dimension: 6 x 3 gives 6 x 5. A negative size refuses the
    // whole call, so -1 x 3 leaves the 5 rows although shrinking was allowed.
    const Case cases[] = {
        {2, 3, false, true, 4, 5, false},  // nothing shrinks, nothing is set
        {2, 3, true, true, 2, 3, true},    // both shrink
        {6, 7, false, true, 6, 7, true},   // both grow
        {4, 5, false, true, 4, 5, true},   // same size: set all the same
        {6, 3, false, true, 6, 5, true},   // columns grow, rows stay
        {-1, 3, true, false, 4, 5, false}, // negative columns
        {2, -1, true, false, 4, 5, false}, // negative rows
        {0, 0, true, true, 0, 0, true},    // emptied
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << (c.canShrink ? " shrink" : ""));
        TzqDocument doc;
        ASSERT_TRUE(doc.ResizeTable(4, 5, false));
        // A row with too few cells is fitted to the header whenever rows are set.
        doc.Document.MetaTableData.Rows[1].Columns.resize(1);
        // The marked first cell shows that resizing keeps existing content instead of building new
        // rows.
        doc.Document.MetaTableData.Rows[0].Columns[0].Value = rtl::Variant(u"kept"_s);
        EXPECT_EQ(doc.ResizeTable(c.columns, c.rows, c.canShrink), c.result);
        const TzqMetaTableData &table = doc.Document.MetaTableData;
        EXPECT_EQ(table.Header.size(), c.wantColumns);
        // Has to stop the test on failure, because the rows are indexed right after it.
        ASSERT_EQ(table.Rows.size(), c.wantRows);
        // Where nothing was set, row 1 must still have the single cell it was cut down to, which
        // proves the call did not touch the rows. In the other cases it is refitted, for example
        // from 1 cell to 6 in the 6 x 3 case.
        if (!c.fitted) {
            EXPECT_EQ(table.Rows[1].Columns.size(), 1);
            continue;
        }
        for (const TzqMetaTableDataRow &row : table.Rows)
            EXPECT_EQ(row.Columns.size(), c.wantColumns);
        // The 0 x 0 case has no cell left to look at.
        if (c.wantRows > 0 && c.wantColumns > 0) {
            EXPECT_EQ(table.Rows[0].Columns[0].Value.toString(), u"kept");
        }
    }
}

TEST_F(DocumentTest, TableColumnsAreFoundByIndexNameOrExternalName)
{
    TzqDocument doc;
    // The second column is named "1" so that the real 1.0, turned into text, has a name to match.
    // The third has neither name and serves as the empty column further down.
    setHeader(doc, {{QStringLiteral("Pos"), QStringLiteral("POSITION")},
                    {QStringLiteral("1"), QStringLiteral("One")},
                    {QString(), QString()}});
    struct Case
    {
        rtl::Variant column;
        qint32 id;
    };
    // An integer comes back as it is, even 7 or -3 with only three columns, so a caller has to
    // check the range before indexing the header. For names, -1 means not found.
    const Case cases[] = {
        {rtl::Variant(7), 7}, // integers are indexes, unchecked
        {rtl::Variant(qint64(-3)), -3},
        {rtl::Variant(quint8(1)), 1},
        {rtl::Variant(1.0), 1}, // a real is looked for as a name
        {rtl::Variant(u"Pos"_s), 0},
        {rtl::Variant(u"POSITION"_s), 0},
        {rtl::Variant(QByteArray("One")), 1},
        {rtl::Variant(u"pos"_s), -1}, // names compare exactly
        {rtl::Variant(u"none"_s), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(doc.GetTableColumnId(c.column), c.id) << c.column.toString().toStdString();

    EXPECT_EQ(doc.GetTableColumnName(1), u"1");
    // An index outside the header gives an empty name and no error.
    EXPECT_TRUE(doc.GetTableColumnName(3).isEmpty());
    EXPECT_TRUE(doc.GetTableColumnName(-1).isEmpty());
    // Column 2 is the first without names. Once it is called "Price" no empty column is left and
    // the result is 3, one past the last index.
    EXPECT_EQ(doc.GetEmptyTableColumn(), 2);
    doc.Document.MetaTableData.Header[2].Name = QStringLiteral("Price");
    EXPECT_EQ(doc.GetEmptyTableColumn(), 3);
}

TEST_F(DocumentTest, BlobsAreAddedUpdatedAndDeletedByIndexOrId)
{
    TzqDocument doc;
    ASSERT_TRUE(doc.Clear());
    const QString page = m_dir.write(QStringLiteral("page.tif"), "II*\0 page");
    // B0 to B3 carry their bytes in the record, while B4 is added from a file and keeps a link to
    // it.
    for (const char *id : {"B0", "B1", "B2", "B3"})
        ASSERT_TRUE(doc.AddBlob(QString(), QStringLiteral("blob"), QByteArray("data of ") + id, QString(),
                                QStringLiteral(".txt"), false, QString(), QString(), id, -1, zqCM_None));
    ASSERT_TRUE(doc.AddBlob(page, QString(), QByteArray(), QString(), QString(), false, QString(),
                            QStringLiteral("invoice"), "B4", -1, zqCM_None));
    ASSERT_EQ(doc.GetBlobCount(), 5);
    EXPECT_EQ(doc.Document.Blobs[4].BlobLink, page);
    // No extension was passed for B4, so it was taken from the file name.
    EXPECT_EQ(doc.Document.Blobs[4].Extension, u".tif");

    EXPECT_TRUE(doc.UpdateBlob(QString(), QStringLiteral("new"), "new data", QString(),
                               QStringLiteral(".txt"), false, QString(), QString(), "B2", -1, zqCM_None));
    EXPECT_EQ(doc.Document.Blobs[2].BlobData, "new data");
    // Ids compare exactly: "b2" does not find "B2", and the update returns false instead of adding
    // a blob.
    EXPECT_FALSE(doc.UpdateBlob(QString(), QString(), "x", QString(), QString(), false, QString(), QString(),
                                "b2", -1, zqCM_None));
    // With neither a file name nor data AddBlob() throws instead of returning false, so callers
    // have to expect both kinds of failure.
    try {
        doc.AddBlob(QString(), QString(), QByteArray(), QString(), QString(), false, QString(), QString(),
                    "B9", -1, zqCM_None);
        ADD_FAILURE() << "an empty blob was added";
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, u"invalid file information - empty data and filename");
    }

    // Five blobs make 0 to 4 the valid indexes; both neighbours of that range are refused without
    // an exception.
    EXPECT_FALSE(doc.DeleteBlob(5, false));
    EXPECT_FALSE(doc.DeleteBlob(-1, false));
    // Deleting moves later blobs down. From B0 to B4, removing B1 and then index 0 leaves B2, B3,
    // B4, so index 0 now names B2.
    EXPECT_TRUE(doc.DeleteBlob(QByteArray("B1"), false));
    EXPECT_FALSE(doc.DeleteBlob(QByteArray("B1"), false));
    EXPECT_TRUE(doc.DeleteBlob(0, false));
    ASSERT_EQ(doc.GetBlobCount(), 3);
    EXPECT_EQ(doc.Document.Blobs[0].Id, "B2");
    // The blob's file lies outside every folder of the document: it stays.
    EXPECT_TRUE(doc.DeleteBlob(QByteArray("B4"), true));
    EXPECT_TRUE(QFileInfo::exists(page));
}

// Blob links come from loaded documents: only the exact file, and only inside the document's
// folder or the installation's blob folders, is deleted.
TEST_F(DocumentTest, DeletingBlobFilesRemovesOnlyNamedFilesInsideTheDocumentsFolders)
{
    const QString folder = m_dir.file(QStringLiteral("docs"));
    const QString inside = m_dir.write(QStringLiteral("docs/sub/page.tif"), "inside");
    const QString sibling = m_dir.write(QStringLiteral("docs/other.tif"), "sibling");
    const QString outside = m_dir.write(QStringLiteral("elsewhere/keep.tif"), "outside");
    const QString linked = folder + QStringLiteral("/linked.tif");
    // The link lies inside the document's folder but points out of it, so deleting by the resolved
    // target would hit a file that has to stay.
    ASSERT_TRUE(QFile::link(outside, linked));
    const QString stored = TzqTalvo::GetBlobPath() + QStringLiteral("stored.tif");
    ASSERT_TRUE(QDir().mkpath(TzqTalvo::GetBlobPath()));
    ASSERT_TRUE(TzqFiles::SaveStringToFile(stored, "stored", false, false, QByteArray()));

    TzqDocument doc;
    ASSERT_TRUE(doc.Clear());
    // Saving ties the document to the docs folder, which the blob links are then held against, so
    // it has to come before DeleteBlobFiles().
    ASSERT_TRUE(doc.SaveToFile(folder + QStringLiteral("/doc.xml"), false))
        << doc.ErrorMessage().toStdString();
    // Three of the eight go: the file in the subfolder, the symbolic link and the stored file. The
    // wildcard is not expanded, the path with ".." leads out of the folder, the absolute outside
    // path and the relative path are left alone, and so is the directory.
    const QString links[] = {inside,
                             folder + QStringLiteral("/*.tif"),
                             folder + QStringLiteral("/../elsewhere/keep.tif"),
                             outside,
                             QStringLiteral("docs/other.tif"),
                             linked,
                             folder + QStringLiteral("/sub"),
                             stored};
    for (const QString &link : links) {
        // The blobs are appended directly, without AddBlob(), so the links reach the record
        // exactly as written here.
        TzqBlob blob;
        blob.BlobLink = link;
        doc.Document.Blobs.append(blob);
    }
    // Links that are passed over do not count as failure: the result is true although five of them
    // were left alone.
    EXPECT_TRUE(doc.DeleteBlobFiles());
    EXPECT_FALSE(QFileInfo::exists(inside));
    EXPECT_FALSE(QFileInfo::exists(stored));
    // isSymLink() looks at the link, whereas exists() would follow it to the target.
    EXPECT_FALSE(QFileInfo(linked).isSymLink()); // the link itself, not its target
    EXPECT_EQ(contentOf(outside), "outside");
    EXPECT_EQ(contentOf(sibling), "sibling");
    // The folder stays even though its only file, page.tif, has been deleted.
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/sub")).isDir());
}

// Only a JSON extension, in upper or lower case, gives JSON; other names and a missing extension
// are written as XML. Writing is wider than reading: "doc.tdx" is saved without error but cannot
// be loaded again.
TEST_F(DocumentTest, FileFormFollowsTheExtensionInAnyCase)
{
    struct Case
    {
        const char *name;
        char first; // of the written file
        bool loads; // the XML reader takes files ending in ".xml" only
    };
    const Case cases[] = {
        {"doc.xml", '<', true},  {"doc.JSON", '{', true}, {"doc.json", '{', true},
        {"doc.tdx", '<', false}, {"doc", '<', false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = m_dir.file(QStringLiteral("forms/") + QLatin1String(c.name));
        TzqDocument doc;
        ASSERT_TRUE(doc.Clear());
        doc.SetField(QStringLiteral("Number"), QStringLiteral("NUM"), rtl::Variant(u"4711"_s));
        ASSERT_TRUE(doc.SaveToFile(file, false)) << doc.ErrorMessage().toStdString();
        EXPECT_EQ(doc.OriginLocation(), Origin::zqDO_FileSystem);
        EXPECT_EQ(doc.FileName(), file);
        // White space before the text is dropped, so the first visible character tells the two
        // forms apart.
        EXPECT_EQ(contentOf(file).trimmed().front(), c.first);

        TzqDocument back;
        EXPECT_EQ(back.LoadFromFile(file), c.loads) << back.ErrorMessage().toStdString();
        // A failed load leaves the new object without an origin and puts the reason in
        // ErrorMessage().
        if (!c.loads) {
            EXPECT_EQ(back.OriginLocation(), Origin::zqDO_Unknown);
            EXPECT_FALSE(back.ErrorMessage().isEmpty());
            continue;
        }
        EXPECT_EQ(back.OriginLocation(), Origin::zqDO_FileSystem);
        EXPECT_EQ(back.FileName(), file);
        EXPECT_EQ(back.Document.Id, doc.Document.Id);
        ASSERT_EQ(back.GetFieldCount(), 1);
        EXPECT_EQ(back.Document.MetaData[0].Value, u"4711");
    }
}

TEST_F(DocumentTest, FailedLoadKeepsOriginAndFileName)
{
    const QString file = m_dir.file(QStringLiteral("doc.xml"));
    TzqDocument doc;
    ASSERT_TRUE(doc.Clear());
    // The true flag leaves a doc.zip beside the XML file, yet FileName() goes on naming doc.xml,
    // as the last check shows.
    ASSERT_TRUE(doc.SaveToFile(file, true));
    EXPECT_TRUE(QFileInfo::exists(m_dir.file(QStringLiteral("doc.zip"))));
    // Loading a missing file returns false and sets a message, while origin and file name still
    // describe the last document that was saved.
    EXPECT_FALSE(doc.LoadFromFile(m_dir.file(QStringLiteral("missing.xml"))));
    EXPECT_FALSE(doc.ErrorMessage().isEmpty());
    EXPECT_EQ(doc.OriginLocation(), Origin::zqDO_FileSystem);
    EXPECT_EQ(doc.FileName(), file);
}

TEST_F(DocumentTest, DeleteOfAFileDocumentRemovesItsBlobFilesThenTheFile)
{
    const QString file = m_dir.file(QStringLiteral("docs/doc.xml"));
    const QString page = m_dir.write(QStringLiteral("docs/page.tif"), "page");
    TzqDocument doc;
    // A document that was neither saved nor loaded has origin 0, and Delete() throws for it
    // because it cannot tell where the record is kept.
    try {
        (void)doc.Delete(QStringLiteral("anna"));
        ADD_FAILURE() << "a document of unknown origin was deleted";
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, u"unknown data origin (0)");
    }
    ASSERT_TRUE(doc.Clear());
    ASSERT_TRUE(doc.SaveToFile(file, false));
    TzqBlob blob;
    // The link is added after saving, so the file on disk does not contain it. That page.tif still
    // disappears shows that Delete() works from the blobs in memory.
    blob.BlobLink = page;
    doc.Document.Blobs.append(blob);
    EXPECT_TRUE(doc.Delete(QStringLiteral("anna")));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(page));
    // Only the files are gone: the object keeps its origin and its blob list, so a caller who
    // wants an empty record has to clear it.
    EXPECT_EQ(doc.OriginLocation(), Origin::zqDO_FileSystem);
    EXPECT_EQ(doc.GetBlobCount(), 1);
}

TEST_F(DocumentTest, XmlAndJsonTextsCarryTheRecordWithTheChosenOptions)
{
    TzqDocument doc;
    ASSERT_TRUE(doc.Clear());
    // This text serves as a marker for the process options: it appears in the output only once
    // they are switched on, and they are off by default.
    doc.Document.ScriptScheme = QStringLiteral("pre-script");
    doc.SetField(QStringLiteral("Number"), QStringLiteral("NUM"), rtl::Variant(u"4711"_s));
    ASSERT_TRUE(doc.AddBlob(QString(), QStringLiteral("memo"), "memo bytes", QStringLiteral("text/plain"),
                            QStringLiteral(".txt"), false, QString(), QString(), "B1", -1, zqCM_None));

    QByteArray xml, json;
    ASSERT_TRUE(doc.GetXML(xml));
    EXPECT_FALSE(xml.contains("pre-script"));
    doc.SetIncludeProcessOptions(true);
    ASSERT_TRUE(doc.GetXML(xml));
    EXPECT_TRUE(xml.contains("pre-script"));
    ASSERT_TRUE(doc.GetJSON(json));
    EXPECT_TRUE(json.contains("pre-script"));

    for (const bool asJson : {false, true}) {
        TzqDocument back;
        // The message is set beforehand to show that reading a text leaves it alone. The origin
        // stays unknown as well, since a text does not come from a file.
        back.SetErrorMessage(QStringLiteral("kept"));
        asJson ? back.SetJSON(json) : back.SetXML(xml);
        EXPECT_EQ(back.Document.Id, doc.Document.Id);
        EXPECT_EQ(back.Document.ScriptScheme, u"pre-script");
        ASSERT_EQ(back.GetBlobCount(), 1);
        EXPECT_EQ(back.Document.Blobs[0].BlobData, "memo bytes");
        EXPECT_EQ(back.ErrorMessage(), u"kept");
        EXPECT_EQ(back.OriginLocation(), Origin::zqDO_Unknown);
    }

    // Without blob data the blob entry itself is still written, so the reader gets one blob with
    // empty bytes and the count stays right.
    doc.SetIncludeBlobData(false);
    ASSERT_TRUE(doc.GetJSON(json));
    TzqDocument noData;
    noData.SetJSON(json);
    ASSERT_EQ(noData.GetBlobCount(), 1);
    EXPECT_TRUE(noData.Document.Blobs[0].BlobData.isEmpty());

    // A broken text is not reported; the caller reads the record.
    TzqDocument broken;
    // An exception here would fail the test, so a text that cannot be parsed has to come back
    // quietly with no fields.
    broken.SetXML("<not a document");
    EXPECT_EQ(broken.GetFieldCount(), 0);
}

} // namespace
} // namespace zq
