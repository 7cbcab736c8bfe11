/*
 * Checks the functions that build and read queue documents in memory, without a store or a
 * database. The record tests take one TDocumentQueueRecord and pass it to InitQueueRecord,
 * SetQueueMetaField and SetQueueBlob, which change it in place, and then look at its fields. The
 * other tests convert between values and texts: state and task words, zones, document URIs,
 * subjects and key hashes. Only the blob tests touch the disk, in a temporary folder.
 */
#include "RecordFixtures.h"

#include "platform/rtl/Exceptions.h"
#include "queue/zqQueueManager.h"
#include "support/TempDir.h"
#include "system/zqBase64.h"

#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

namespace zq {
namespace {

using test::zoneOf;

TEST(QueueWords, StatesAndTasksReadTheirStoredWordsAndFallBackOnTheDefault)
{
    // Words are read without regard to case or surrounding blanks. A word that is not known
    // exactly, such as "HOLD" for "ONHOLD", gives the default passed in.
    EXPECT_EQ(GetQueueState(QStringLiteral(" onhold\t"), zqQS_Unknown), zqQS_OnHold);
    EXPECT_EQ(GetQueueState(QStringLiteral("HOLD"), zqQS_Idle), zqQS_Idle);
    EXPECT_EQ(GetQueueTaskStr(TzqQueueTask::zqQT_Unknown), "UNKNOWN");
    EXPECT_EQ(GetQueueTask(QStringLiteral("felgar"), TzqQueueTask::zqQT_Export), TzqQueueTask::zqQT_Felgar);
    EXPECT_EQ(GetQueueStateStr(zqQS_Unknown), "UNKNOWN");
    // Each state must survive the way to its word and back. A word that is not recognised would
    // come back as the Import default and fail for any other state.
    for (int s = 0; s <= 9; ++s)
        EXPECT_EQ(GetQueueState(QString::fromLatin1(GetQueueStateStr(TzqQueueState(s))), zqQS_Import),
                  TzqQueueState(s));
    for (auto t : {TzqQueueTask::zqQT_Export, TzqQueueTask::zqQT_Felgar, TzqQueueTask::zqQT_Move})
        EXPECT_EQ(GetQueueTask(QString::fromLatin1(GetQueueTaskStr(t)), TzqQueueTask::zqQT_Unknown), t);
}

TEST(QueueZones, ZoneTextsRoundHalvesToEvenAndReadLeftTopWidthHeight)
{
    // Halves go to the even neighbour, so 10.5 gives 10 and 11.5 gives 12.
    EXPECT_EQ(RelRectToStr(zoneOf(10.5, 11.5, 3, 4)), "10,12,3,4");
    // One value that is not a number turns the whole zone to zeros, not just its own place.
    EXPECT_EQ(RelRectToStr(zoneOf(std::nan(""), 0, 1, 1)), "0,0,0,0");
    struct Case
    {
        const char *text;
        TRelRect expected;
    };
    // A missing last number leaves the height at 0, while an unreadable one clears the whole zone,
    // including the numbers read before it.
    const Case cases[] = {
        {"1,2,3", zoneOf(1, 2, 3, 0)},
        {"1,x,3,4", TRelRect()},
        {"1.5,2,3,4", zoneOf(1.5, 2, 3, 4)},
        {"", TRelRect()},
    };
    for (const Case &c : cases) {
        // Starts with nines, so a value that StrToRelRect fails to overwrite shows up in the
        // comparison.
        TRelRect r = zoneOf(9, 9, 9, 9);
        StrToRelRect(QString::fromLatin1(c.text), r);
        test::expectSameZone(r, c.expected, c.text);
    }
}

TEST(QueueUri, DocumentUrisKeepRepositoriesThatHoldSlashes)
{
    struct Case
    {
        const char *uri, *repository, *id;
        quint32 version;
    };
    // The id and version are the last parts and everything before them is the repository, which
    // may hold slashes itself. Without a version the result is 0, with an unreadable one it is 1,
    // and a slash at the end is ignored.
    const Case cases[] = {
        {"doc://arch/ABC/7", "arch", "ABC", 7},  {"doc://arch/ABC", "arch", "ABC", 0},
        {"doc://arch/ABC/x", "arch", "ABC", 1},  {"doc:///ZQYONX/in/box/ABC/2", "/ZQYONX/in/box", "ABC", 2},
        {"doc://arch/ABC/7/", "arch", "ABC", 7},
    };
    for (const Case &c : cases) {
        QString repository;
        TIdType id;
        // Starts at 99 so that the cases expecting 0 prove that the version is written even when
        // the URI has none.
        quint32 version = 99;
        EXPECT_TRUE(ParseDocumentURI(QString::fromLatin1(c.uri), repository, id, version));
        EXPECT_EQ(repository, QString::fromLatin1(c.repository)) << c.uri;
        EXPECT_EQ(id, TIdType(c.id)) << c.uri;
        EXPECT_EQ(version, c.version) << c.uri;
    }
    TDocumentQueueRecord doc;
    doc.Id = TIdType("D1");
    // The repository has a leading slash, which is why the URI has three in a row, and the blank
    // in its name is kept as it is. Parsing has to return exactly the parts that went in.
    const QString repository = BuildRepositoryPath(QStringLiteral("zqyonx"), QStringLiteral("Work Queue"));
    const QString uri = BuildDocumentURI(repository, doc, 4);
    EXPECT_EQ(uri, QStringLiteral("doc:///ZQYONX/Work Queue/D1/4"));
    QString back;
    TIdType id;
    quint32 version = 0;
    ParseDocumentURI(uri, back, id, version);
    EXPECT_EQ(back, repository);
    EXPECT_EQ(id, doc.Id);
    EXPECT_EQ(version, 4u);
}

TEST(QueueUri, RepositoryPathsJoinAnUpperCasePrefixAndThePath)
{
    // Only the prefix is changed to upper case; the slash at the end of the path is dropped.
    EXPECT_EQ(BuildRepositoryPath(QStringLiteral("zqyonx"), QStringLiteral("in/box/")),
              QStringLiteral("/ZQYONX/in/box"));
    // Without a prefix there is no repository path at all, while a lone slash as the prefix leaves
    // just the path under the root.
    EXPECT_EQ(BuildRepositoryPath(QString(), QStringLiteral("x")), QString());
    EXPECT_EQ(BuildRepositoryPath(QStringLiteral("/"), QStringLiteral("x")), QStringLiteral("/x"));
}

TEST(QueueSubject, DefaultSubjectJoinsValuesOrNamesTheFirstOfSeveralBlobs)
{
    TDocumentQueueRecord doc;
    SetQueueMetaField(doc, QStringLiteral("A"), QString(), rtl::Variant(QStringLiteral("ACME ")), 8, false,
                      100, TRelRect(), 0);
    SetQueueMetaField(doc, QStringLiteral("B"), QString(), rtl::Variant(QStringLiteral("  4711")), 8, false,
                      100, TRelRect(), 0);
    // Both values are trimmed before they are joined with one blank, so the spaces around them do
    // not add up.
    EXPECT_EQ(GetDefaultSubject(doc), QStringLiteral("ACME 4711"));

    TDocumentQueueRecord blobs;
    TzqBlob blob;
    blob.BlobName = QStringLiteral("first.pdf");
    blobs.Blobs.append(blob);
    // A single blob gives no subject; only from the second blob on is the first one's name used.
    EXPECT_EQ(GetDefaultSubject(blobs), QString());
    blobs.Blobs.append(blob);
    EXPECT_EQ(GetDefaultSubject(blobs), QStringLiteral("first.pdf"));

    TDocumentQueueRecord longText;
    SetQueueMetaField(longText, QStringLiteral("A"), QString(), rtl::Variant(QString(150, u'x')), 8, false,
                      100, TRelRect(), 0);
    // Cut after 100 characters, with the dots added on top, so the longest result has 103.
    EXPECT_EQ(GetDefaultSubject(longText), QString(100, u'x') + QStringLiteral("..."));
}

TEST(QueueRecord, InitGivesANewDocumentAndKeepsTheBlobCount)
{
    TDocumentQueueRecord doc;
    // BlobCount is the one field here that must survive, while the old subject and metadata have
    // to go.
    doc.BlobCount = 5;
    doc.Subject = QStringLiteral("old");
    doc.MetaData.append(TzqMetaField());
    EXPECT_TRUE(InitQueueRecord(doc));
    EXPECT_EQ(doc.BlobCount, 5);
    EXPECT_EQ(doc.Id.size(), 32);
    EXPECT_EQ(doc.Version, 1u);
    EXPECT_EQ(doc.State, zqQS_Unknown);
    EXPECT_EQ(doc.Task, TzqQueueTask::zqQT_Unknown);
    EXPECT_TRUE(doc.Subject.isEmpty());
    EXPECT_TRUE(doc.MetaData.isEmpty());
    // RetryDate is set 1.0 before CreationDate, so a new document has no retry time still ahead of
    // it.
    EXPECT_NEAR(double(doc.CreationDate) - double(doc.RetryDate), 1.0, 1e-3);
    EXPECT_FALSE(doc.Client.isEmpty());
}

TEST(QueueRecord, MetaFieldsUpdateInPlaceOrAppend)
{
    TDocumentQueueRecord doc;
    // A field without a name is refused with -1; otherwise the result is the index of the field
    // that was written.
    EXPECT_EQ(SetQueueMetaField(doc, QString(), QString(), rtl::Variant(1), 3, true, 100, TRelRect(), 0), -1);
    SetQueueMetaField(doc, QStringLiteral("A"), QStringLiteral("X"), rtl::Variant(1.5), 5, false, 90,
                      TRelRect(), 1);
    // Added by hand to show that an update in place leaves the alternatives alone, although it
    // overwrites the value and even empties ExtField.
    doc.MetaData[0].Alternatives.append(TzqAlternativeValue());
    EXPECT_EQ(
        SetQueueMetaField(doc, QStringLiteral("A"), QString(), rtl::Variant(2.5), 5, true, 80, TRelRect(), 2),
        0);
    EXPECT_EQ(doc.MetaData[0].Value, QStringLiteral("2.50"));
    EXPECT_TRUE(doc.MetaData[0].ExtField.isEmpty());
    EXPECT_EQ(doc.MetaData[0].Alternatives.size(), 1);
    // With the flag false the call always appends, so a second field "A" appears at index 1.
    EXPECT_EQ(
        SetQueueMetaField(doc, QStringLiteral("A"), QString(), rtl::Variant(3), 3, false, 80, TRelRect(), 0),
        1);
    // The flag asks for an update, but names are compared with their case, so "a" finds no match
    // and is appended.
    EXPECT_EQ(
        SetQueueMetaField(doc, QStringLiteral("a"), QString(), rtl::Variant(3), 3, true, 80, TRelRect(), 0),
        2);
}

TEST(QueueRecord, BlobsTakeTheirTypeFromTheFileAndCopiesByReference)
{
    test::TempDir dir;
    const QString scan = dir.write(QStringLiteral("scan.PDF"), QByteArray("%PDF-1.4"));
    TDocumentQueueRecord doc;
    doc.Id = TIdType("D1");
    // With only a file name given, the blob name, MIME type and size come from the file. The
    // extension is put in lower case while the name keeps its own.
    SetQueueBlob(doc, scan, QString(), QByteArray(), QString(), QString(), false, QString(), QString(),
                 QByteArray(), -1, -1, zqCM_None);
    EXPECT_EQ(doc.Blobs[0].Extension, QStringLiteral(".pdf"));
    EXPECT_EQ(doc.Blobs[0].MimeType, QStringLiteral("application/pdf"));
    EXPECT_EQ(doc.Blobs[0].BlobName, QStringLiteral("scan.PDF"));
    EXPECT_EQ(doc.Blobs[0].BlobSize, 8);
    EXPECT_EQ(doc.Blobs[0].DataSize, 8);
    EXPECT_EQ(doc.Blobs[0].PageCount, -1);

    // Without a file or an extension, the extension follows from the MIME type. The 3 passed as
    // the size wins over the 5 bytes of data; with -1 the size is measured.
    SetQueueBlob(doc, QString(), QStringLiteral("mem"), QByteArray("bytes"), QStringLiteral("image/tiff"),
                 QString(), false, QString(), QString(), QByteArray(), -1, 3, zqCM_None);
    EXPECT_EQ(doc.Blobs[1].Extension, QStringLiteral(".tif"));
    EXPECT_EQ(doc.Blobs[1].DataSize, 3);

    const QString refs = dir.file(QStringLiteral("refs"));
    // By reference, the content is copied into the given folder and BlobData stays empty. The
    // reference id is made of the document id and the blob's place counted from one, so the third
    // blob becomes "D1-3".
    SetQueueBlob(doc, scan, QString(), QByteArray(), QString(), QString(), true, refs, QString(),
                 QByteArray(), -1, -1, zqCM_None);
    const TzqBlob &copy = doc.Blobs[2];
    EXPECT_EQ(copy.BlobRefId, QByteArrayLiteral("D1-3"));
    EXPECT_EQ(copy.BlobLink, refs + QStringLiteral("/D1-3.pdf"));
    EXPECT_EQ(test::contentOf(copy.BlobLink), QByteArray("%PDF-1.4"));
    EXPECT_TRUE(copy.BlobData.isEmpty());

    // Replacing keeps the queue-server fields of the blob.
    doc.Blobs[1].SortId = 9;
    // Index 1 replaces that blob, and a reference id passed in takes the place of the counted
    // number, giving the file "D1-B7.txt".
    SetQueueBlob(doc, QString(), QStringLiteral("again"), QByteArray("data"), QString(),
                 QStringLiteral(".TXT"), true, refs, QString(), QByteArrayLiteral("B7"), 1, -1, zqCM_3DES);
    EXPECT_EQ(doc.Blobs[1].SortId, 9);
    EXPECT_EQ(doc.Blobs[1].Extension, QStringLiteral(".txt"));
    EXPECT_EQ(test::contentOf(refs + QStringLiteral("/D1-B7.txt")), QByteArray("data"));
}

TEST(QueueRecord, AFailedBlobLeavesTheRecordUnchanged)
{
    test::TempDir dir;
    TDocumentQueueRecord doc;
    doc.Id = TIdType("D1");
    SetQueueBlob(doc, QString(), QStringLiteral("a"), QByteArray("x"), QString(), QStringLiteral(".txt"),
                 false, QString(), QString(), QByteArray(), -1, -1, zqCM_None);
    SetQueueBlob(doc, QString(), QStringLiteral("b"), QByteArray("y"), QString(), QStringLiteral(".txt"),
                 false, QString(), QString(), QByteArray(), -1, -1, zqCM_None);
    try {
        // With neither a file name nor data there is nothing to store, so the call raises an
        // exception.
        SetQueueBlob(doc, QString(), QString(), QByteArray(), QString(), QString(), false, QString(),
                     QString(), QByteArray(), -1, -1, zqCM_None);
        ADD_FAILURE();
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, QStringLiteral("invalid file information - empty data and filename"));
    }
    try {
        // Index 5 is beyond the two blobs; it is refused and not treated as an append.
        SetQueueBlob(doc, QString(), QString(), QByteArray("z"), QString(), QString(), false, QString(),
                     QString(), QByteArray(), 5, -1, zqCM_None);
        ADD_FAILURE();
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, QStringLiteral("invalid blob index 5"));
    }
    // A copy that cannot be made appends nothing.
    EXPECT_THROW(SetQueueBlob(doc, dir.file(QStringLiteral("missing.pdf")), QString(), QByteArray(),
                              QString(), QString(), true, dir.file(QStringLiteral("refs")), QString(),
                              QByteArray(), -1, -1, zqCM_None),
                 rtl::Exception);
    // None of the three failed calls may leave a half-filled blob behind.
    EXPECT_EQ(doc.Blobs.size(), 2);
}

TEST(QueueHash, KeyHashCoversTheKeyFieldsInTheirOrderAsAnsiText)
{
    TzqMetaData none;
    TzqMetaField plain;
    plain.IntField = QStringLiteral("A");
    plain.Value = QStringLiteral("ignored");
    none.append(plain);
    // This field has no external name and is not a key field. Without any key field the hash is
    // still a full one and not an empty id.
    EXPECT_EQ(GetMetaDataKeyHash(none), TIdType("D41D8CD98F00B204E9800998ECF8427E"));

    TzqMetaData keys;
    TzqMetaField a, b;
    a.ExtField = QStringLiteral("A");
    a.Value = QStringLiteral("M\u00fcller");
    b.ExtField = QStringLiteral("B");
    b.Value = QStringLiteral("42");
    // The plain field stands between the two key fields and must leave no trace: the hash covers
    // "Müller" and "42" joined without a separator.
    keys = {a, plain, b};
    // "Müller42" in windows-1252 (ü = 0xFC), not UTF-8.
    EXPECT_EQ(GetMetaDataKeyHash(keys).toByteArray(), TzqMD5::GetMD5FromString(QByteArray("M\xFCller42")));
    // The same fields in another order give another hash, so callers must keep the order of key
    // fields stable.
    EXPECT_NE(GetMetaDataKeyHash({b, a}), GetMetaDataKeyHash({a, b}));

    // The checksum depends on the document id as well as the metadata, so equal metadata in two
    // documents gives different sums.
    const TIdType sum = GetDocumentCheckSum(TIdType("D1"), QByteArrayLiteral("<zqMetaData/>"));
    EXPECT_EQ(sum.size(), 32);
    EXPECT_EQ(sum, GetDocumentCheckSum(TIdType("D1"), QByteArrayLiteral("<zqMetaData/>")));
    EXPECT_NE(sum, GetDocumentCheckSum(TIdType("D2"), QByteArrayLiteral("<zqMetaData/>")));
}

} // namespace
} // namespace zq
