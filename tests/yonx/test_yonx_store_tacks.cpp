// Tack and blob records: rows and files change together, ids and paths from requests are checked.

#include "YonxStoreFixture.h"

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqConsoleTools.h"
#include "support/Raised.h"
#include "system/zqConfigTools.h"
#include "text/zqStrings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <chrono>
#include <thread>

namespace zq {
namespace {

using test::raised;
using test::YonxStoreTest;

// Checks that a tack or blob changes in the database and on disk together, or not at all. Records
// go in through CreateQueueRecord() or CreateBlobRecord(); the result is then read three ways:
// through the store, by SQL with scalar(), and by listing the queue folder with blobFiles(). Calls
// that must fail are followed by the same checks, so leftover rows, lost source files or stray
// files show up. Input naming ids, extensions or files is tried with values the store has to
// refuse. A second suite at the end adds a competing transaction and runs on MariaDB only.
class YonxStoreTackTest : public YonxStoreTest
{
protected:
    // A queue folder carries the id of the queue, not its name. The path ends in a slash so that a
    // file name can be appended directly.
    QString queueFolder(const QString &id) const { return m_blobs + id + u'/'; }
    QStringList blobFiles(const QString &id) const
    {
        return QDir(queueFolder(id)).entryList(QDir::Files, QDir::Name);
    }
};

TEST_P(YonxStoreTackTest, CreateStoresRowsAndFilesAndGivesNewIds)
{
    auto s = store();
    TDocumentQueueRecord r;
    // An id brought along by the caller is not used; the store gives the new tack its own and
    // writes it back into the record.
    r.Id = TIdType("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    r.State = zqQS_Idle;
    r.UserName = QStringLiteral("anna");
    r.StackId = TIdType("zq-000007");
    r.MetaData.append(
        test::metaField(QStringLiteral("Number"), QStringLiteral("INV"), QStringLiteral("4711")));
    // One blob as data, one as a file outside the folder, one as a file already in the queue folder.
    TzqBlob data;
    data.Extension = QStringLiteral(".pdf");
    data.BlobData = "page one";
    const QString outside = m_dir.write(QStringLiteral("in/scan.tif"), "page two");
    TzqBlob file;
    file.BlobLink = outside;
    // Lies in the folder of the target queue already, under a name that is not an id and contains
    // a blank. The store has to take it over where it is.
    const QString inside =
        m_dir.write(QStringLiteral("blobs/") + test::kInvoicesId + QStringLiteral("/kept name.jpg"), "three");
    TzqBlob kept;
    kept.BlobLink = inside;
    kept.Extension = QStringLiteral(".jpg");
    file.Extension = QStringLiteral(".tif");
    // The checks below rely on this order: index 1 is the file from outside, index 2 the one
    // already in the folder.
    r.Blobs = {data, file, kept};
    ASSERT_TRUE(s->CreateQueueRecord(r, QStringLiteral("/DOVRA/Invoices"), false, zqTM_Copy,
                                     QStringLiteral("scanner")));

    EXPECT_NE(r.Id.toString(), QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"));
    // No subject was set, so it was built from the value of the one metadata field.
    EXPECT_EQ(r.Subject, QStringLiteral("4711"));
    EXPECT_FALSE(r.KeyHash.isEmpty());
    EXPECT_TRUE(r.ProcessLog.contains(QStringLiteral("document uploaded to yonx queue (scanner)")));
    EXPECT_TRUE(QFile::exists(outside)); // copied, not moved
    // Three files for three blobs: the file that already lay in the folder was not copied a second
    // time.
    EXPECT_EQ(blobFiles(test::kInvoicesId).size(), 3);
    for (const TzqBlob &b : r.Blobs) {
        const QString path = s->GetBlobLink(TIdType(b.BlobRefId));
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        // Data is released from the record once it is stored; from then on the blob is reached
        // through its link.
        EXPECT_TRUE(b.BlobData.isEmpty());
    }
    // A file that lay in the queue folder keeps its name and is still found by its row.
    EXPECT_EQ(s->GetBlobLink(TIdType(r.Blobs[2].BlobRefId)), inside);
    EXPECT_EQ(test::contentOf(s->GetBlobLink(TIdType(r.Blobs[1].BlobRefId))), QByteArray("page two"));

    TDocumentQueueRecord back;
    // The flags ask for blobs and metadata but no page counts.
    s->GetQueueRecord(back, r.Id, true, true, false);
    EXPECT_EQ(back.StackId.toString(), QStringLiteral("zq-000007"));
    EXPECT_EQ(back.KeyHash, r.KeyHash);
    ASSERT_EQ(back.Blobs.size(), 3);
    EXPECT_EQ(back.Blobs[2].BlobLink, inside);
    EXPECT_EQ(back.MetaData.size(), 1);
    EXPECT_EQ(back.State, zqQS_Idle);
}

// A tack read back, a field changed and the record stored as a new tack: the new tack holds the
// changed value and the key hash of the values it holds; a key hash of the caller's own stays.
TEST_P(YonxStoreTackTest, CreateStoresTheFieldsAsTheyStand)
{
    auto s = store();
    const TDocumentQueueRecord first =
        makeTack(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"));
    for (const bool ownHash : {false, true}) {
        SCOPED_TRACE(ownHash ? "own key hash" : "key hash of the values");
        TDocumentQueueRecord r;
        s->GetQueueRecord(r, first.Id, false, true, false);
        ASSERT_EQ(r.MetaData.size(), 2);
        // The record now holds its fields twice, as a list and as the buffer they were read from.
        // The buffer is not touched below, so storing it unchanged would bring the old value back.
        ASSERT_FALSE(r.MetaDataBuffer.isEmpty());
        ASSERT_EQ(r.KeyHash, GetMetaDataKeyHash(r.MetaData));
        // Differs from the hash of the values and so counts as set by the caller. In the other
        // round KeyHash is still the hash of the old values when the tack is created, and must be
        // replaced.
        if (ownHash)
            r.KeyHash = TIdType("0123456789ABCDEF0123456789ABCDEF");
        r.MetaData[0].Value = QStringLiteral("0815");
        r.MetaData[0].VarValue = rtl::Variant(QStringLiteral("0815"));
        ASSERT_TRUE(s->CreateQueueRecord(r, QStringLiteral("/DOVRA/Invoices"), false, zqTM_Copy,
                                         QStringLiteral("script")));
        TDocumentQueueRecord back;
        s->GetQueueRecord(back, r.Id, false, true, false);
        ASSERT_EQ(back.MetaData.size(), 2);
        EXPECT_EQ(back.MetaData[0].Value, QStringLiteral("0815"));
        EXPECT_EQ(back.KeyHash,
                  ownHash ? TIdType("0123456789ABCDEF0123456789ABCDEF") : GetMetaDataKeyHash(back.MetaData));
        // Holds in both rounds: the value changed from that of the first tack in one, the hash was
        // set by hand in the other.
        EXPECT_NE(back.KeyHash, first.KeyHash);
    }
}

TEST_P(YonxStoreTackTest, FailedMoveCreateRestoresSourcesAndLeavesNoRows)
{
    auto s = store();
    const QString first = m_dir.write(QStringLiteral("in/one.tif"), "one");
    TDocumentQueueRecord r;
    r.State = zqQS_Idle;
    TzqBlob a, b;
    a.BlobLink = first;
    // Only names a path; no file is written there. As the second blob it makes the call fail when
    // the first one has already had its turn.
    b.BlobLink = m_dir.file(QStringLiteral("in/missing.tif"));
    r.Blobs = {a, b};
    const QString text = raised(
        [&] { s->CreateQueueRecord(r, QStringLiteral("/DOVRA/Invoices"), false, zqTM_Move, QString()); });
    EXPECT_EQ(text, QStringLiteral("error creating queue record (sourcefile ") + b.BlobLink +
                        QStringLiteral(" does not exists!)"));
    EXPECT_EQ(s->Message.text(), text);
    // Even in move mode the first source is still in its place after the failure, so the caller
    // can repeat the call.
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_TRUE(blobFiles(test::kInvoicesId).isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs")), QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks")), QStringLiteral("0"));

    // A move that succeeds takes the source away.
    r.Blobs = {a};
    s->CreateQueueRecord(r, QStringLiteral("/DOVRA/Invoices"), false, zqTM_Move, QString());
    // The source goes away only now that the whole tack is stored.
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(blobFiles(test::kInvoicesId).size(), 1);
}

TEST_P(YonxStoreTackTest, SubjectsOnCreateAndUpdate)
{
    auto s = store();
    // Creating skips empty values, updating keeps their place: A, empty, B gives "A B" first and
    // "A  B" with two blanks later. Long subjects are cut to 100 characters, here 60 + 1 + 39, and
    // "..." is added after that.
    const struct
    {
        QStringList values;
        QString created;
        QString updated;
    } cases[] = {
        {{QStringLiteral("A"), QString(), QStringLiteral("B")},
         QStringLiteral("A B"),
         QStringLiteral("A  B")},
        {{QString(60, u'x'), QString(60, u'y')},
         QString(60, u'x') + u' ' + QString(39, u'y') + QStringLiteral("..."),
         QString(60, u'x') + u' ' + QString(39, u'y') + QStringLiteral("...")},
    };
    for (const auto &c : cases) {
        TDocumentQueueRecord r;
        r.State = zqQS_Idle;
        for (const QString &v : c.values)
            r.MetaData.append(test::metaField(QStringLiteral("F"), QStringLiteral("F"), v));
        s->CreateQueueRecord(r, QStringLiteral("/DOVRA/Invoices"), false, zqTM_Copy, QString());
        EXPECT_EQ(r.Subject, c.created);
        // With subject and buffer emptied, the update has only the MetaData list in the record to
        // build the subject from.
        r.Subject.clear();
        r.MetaDataBuffer.clear();
        s->UpdateQueueRecord(r, QStringLiteral("bert"));
        EXPECT_EQ(r.Subject, c.updated);
        EXPECT_EQ(scalar(QStringLiteral("SELECT SUBJECT FROM zq_yonx_tacks WHERE ID = '") + r.Id.toString() +
                         u'\''),
                  c.updated);
    }
}

TEST_P(YonxStoreTackTest, UnknownIdsFailUpdateStateAndDelete)
{
    auto s = store();
    TDocumentQueueRecord r;
    r.Id = TIdType("0123456789ABCDEF0123456789ABCDEF");
    // Only the start is compared; the cause in brackets is left open.
    EXPECT_TRUE(raised([&] { s->UpdateQueueRecord(r, QStringLiteral("x")); })
                    .startsWith(QStringLiteral(
                        "error updating yonx queue record with id 0123456789ABCDEF0123456789ABCDEF (")));
    // Unlike update and delete, setting a state reports failure by its result and leaves the text
    // in Message. A caller that ignores the result would miss it.
    EXPECT_FALSE(s->SetQueueRecordState(r.Id, zqQS_Export));
    EXPECT_TRUE(s->Message.text().startsWith(
        QStringLiteral("error setting yonx queue state \"EXPORT\" for record with id ")));
    EXPECT_TRUE(raised([&] {
                    s->DeleteQueueRecord(r.Id, QStringLiteral("x"));
                }).startsWith(QStringLiteral("error deleting queue record with id ")));
    // An empty id is refused with its own reason; the two blanks in the text are where the id
    // would stand.
    EXPECT_EQ(raised([&] { s->DeleteQueueRecord(TIdType(), QStringLiteral("x")); }),
              QStringLiteral("error deleting queue record with id  (empty queue record id not allowed)"));

    TDocumentQueueRecord t = makeTack(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"));
    EXPECT_TRUE(s->SetQueueRecordState(t.Id, zqQS_Export));
    // The state of a tack is passed on to its blobs, two in this case, so the rows of both tables
    // stay in step.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs WHERE STATE = 'EXPORT'")),
              QStringLiteral("2"));
}

TEST_P(YonxStoreTackTest, DeleteKeepsBlobsAtTheStackEndOrRemovesRowsFilesAndPreviews)
{
    auto s = store();
    // Puts the end of the stack at sort id 40, so blobs released by the tack have to follow with
    // 41 and 42.
    upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), "loose", 40);
    TDocumentQueueRecord t = makeTack(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"));
    TzqBlobs kept;
    // With true the blobs outlive their tack: they are handed back in the list, lose their tack id
    // and become loose blobs of the queue.
    ASSERT_TRUE(s->DeleteQueueRecord(t.Id, true, kept, QStringLiteral("anna")));
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].SortId, 41) << "the answer names the blobs' sort ids on the stack";
    EXPECT_EQ(kept[1].SortId, 42);
    EXPECT_EQ(scalar(QStringLiteral("SELECT SORTID FROM zq_yonx_blobs WHERE ID = '") +
                     QString::fromLatin1(kept[0].BlobRefId) + u'\''),
              QStringLiteral("41"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT SORTID FROM zq_yonx_blobs WHERE ID = '") +
                     QString::fromLatin1(kept[1].BlobRefId) + u'\''),
              QStringLiteral("42"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs WHERE TACKID = ''")),
              QStringLiteral("3"));
    // Keeping the blobs leaves their files in place, one loose and two released.
    EXPECT_EQ(blobFiles(test::kInvoicesId).size(), 3);

    TDocumentQueueRecord u = makeTack(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"));
    const QString preview = s->GetBlobAlternativeLink(TIdType(u.Blobs[0].BlobRefId), 0);
    QDir().mkpath(QFileInfo(preview).absolutePath());
    // Opening the temporary QFile for writing creates an empty file, which is closed again at the
    // end of the statement. The content does not matter, only that a preview exists for the delete
    // to remove.
    QFile(preview).open(QIODevice::WriteOnly);
    const QByteArray xml = s->GetDeleteQueueRecordXML(u.Id, false, QStringLiteral("anna"));
    // The answer names the deleted blobs.
    EXPECT_TRUE(xml.contains(u.Blobs[0].BlobRefId));
    EXPECT_FALSE(QFile::exists(preview));
    // The count is back at 3: the two files of the second tack went with their rows, the kept ones
    // stayed.
    EXPECT_EQ(blobFiles(test::kInvoicesId).size(), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks")), QStringLiteral("0"));
}

TEST_P(YonxStoreTackTest, ReceivedDocumentsCarryDataOrLinkLooseBlobsOfTheirQueue)
{
    auto s = store();
    // A document whose blob is a reference to a file of this computer is refused, the file never read.
    TzqQueueTools tools;
    const QString ref = QStringLiteral("SECRET");
    m_dir.write(QStringLiteral("talvo/secret/SECRET.txt"), "do not read");
    // QFile::copy() does not create folders, so the target folder has to exist first.
    QDir().mkpath(tools.BlobTempPath);
    QFile::copy(m_dir.file(QStringLiteral("talvo/secret/SECRET.txt")),
                tools.BlobTempPath + QStringLiteral("/SECRET.txt"));
    TDocumentQueueRecord r;
    r.State = zqQS_Idle;
    TzqBlob b;
    // Neither data nor a link is set, only a reference id and an extension, so the document
    // carries a reference in place of content.
    b.BlobRefId = ref.toLatin1();
    b.Extension = QStringLiteral(".txt");
    r.Blobs = {b};
    QByteArray xml;
    ASSERT_TRUE(tools.CreateDocumentXML(r, xml, true)) << tools.Message.toStdString();
    ASSERT_TRUE(xml.contains("Reference"));
    TIdType id;
    QByteArray sent = xml;
    EXPECT_ANY_THROW(s->CreateQueueRecord(sent, QStringLiteral("/DOVRA/Invoices"), id, false, zqTM_Copy,
                                          QStringLiteral("u")));
    // The refusal comes before or undoes every insert: no blob row is left from the document.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs")), QStringLiteral("0"));

    // Linking: only loose blobs of the same queue; one wrong reference fails the whole tack.
    const QByteArray mine = upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), "mine");
    const QByteArray other = upload(*s, QStringLiteral("/DOVRA/Orders"), QStringLiteral("anna"), "other");
    TDocumentQueueRecord link;
    link.State = zqQS_Idle;
    TzqBlob m, o;
    m.BlobRefId = mine;
    o.BlobRefId = other;
    link.Blobs = {m, o};
    // The flag true means that the blobs exist already and are only linked. The first is valid,
    // the second lies in /DOVRA/Orders.
    EXPECT_ANY_THROW(
        s->CreateQueueRecord(link, QStringLiteral("/DOVRA/Invoices"), true, zqTM_Copy, QString()));
    // The link of the valid blob must not remain either, or it would belong to a tack that was
    // never created.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs WHERE TACKID <> ''")),
              QStringLiteral("0"));
    link.Blobs = {m};
    ASSERT_TRUE(s->CreateQueueRecord(link, QStringLiteral("/DOVRA/Invoices"), true, zqTM_Copy, QString()));
    // The blob now belongs to that tack: a second tack cannot take it.
    TDocumentQueueRecord again = link;
    EXPECT_ANY_THROW(
        s->CreateQueueRecord(again, QStringLiteral("/DOVRA/Invoices"), true, zqTM_Copy, QString()));
    // The failed attempt did not change the owner either.
    EXPECT_EQ(scalar(QStringLiteral("SELECT TACKID FROM zq_yonx_blobs WHERE ID = '") +
                     QString::fromLatin1(mine) + u'\''),
              link.Id.toString());
}

TEST_P(YonxStoreTackTest, DatabaseModeCompressesLargeBlobs)
{
    auto s = store();
    s->BlobDestination = zqBD_Database;
    // 5242880 bytes (5 * 1024 * 1024) are still stored as they are, 6000000 are compressed.
    const struct
    {
        qsizetype size;
        QString compressed;
    } cases[] = {{5242880, QStringLiteral("0")}, {6000000, QStringLiteral("1")}};
    for (const auto &c : cases) {
        TDocumentQueueRecord r;
        r.State = zqQS_Idle;
        TzqBlob b;
        b.Extension = QStringLiteral(".bin");
        b.BlobData = QByteArray(c.size, 'z');
        r.Blobs = {b};
        s->CreateQueueRecord(r, QStringLiteral("/DOVRA/Invoices"), false, zqTM_Copy, QString());
        const QString where = QStringLiteral(" FROM zq_yonx_blobs WHERE ID = '") +
                              QString::fromLatin1(r.Blobs[0].BlobRefId) + u'\'';
        EXPECT_EQ(scalar(QStringLiteral("SELECT COMPRESSED") + where), c.compressed);
        // The size in the row is that of the content, whether or not the stored form is smaller.
        EXPECT_EQ(scalar(QStringLiteral("SELECT BLOBSIZE") + where), QString::number(c.size));
    }
    // In this mode the content lives in the row alone, so the queue folder stays empty.
    EXPECT_TRUE(blobFiles(test::kInvoicesId).isEmpty());
}

TEST_P(YonxStoreTackTest, UploadsTakeSortIdsRewriteAndQueueForPreviews)
{
    auto s = store();
    // Without a sort id the blob goes to the end of the stack, and numbering starts at 1. The
    // explicit 7 leaves a gap that is not filled: the next blob gets 8.
    const QByteArray first = upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), "1");
    EXPECT_EQ(scalar(QStringLiteral("SELECT SORTID FROM zq_yonx_blobs WHERE ID = '") +
                     QString::fromLatin1(first) + u'\''),
              QStringLiteral("1"));
    const QByteArray seventh = upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), "7", 7);
    const QByteArray next = upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), "8");
    EXPECT_EQ(scalar(QStringLiteral("SELECT SORTID FROM zq_yonx_blobs WHERE ID = '") +
                     QString::fromLatin1(seventh) + u'\''),
              QStringLiteral("7"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT SORTID FROM zq_yonx_blobs WHERE ID = '") +
                     QString::fromLatin1(next) + u'\''),
              QStringLiteral("8"));

    // The second of three already stored: rewritten in place, keeping sort id and state.
    s->ChangeBlob(TIdType(seventh), 7, TIdType(), zqQS_OnHold);
    TzqBlobs blobs(3);
    for (int i = 0; i < 3; ++i) {
        blobs[i].Extension = QStringLiteral(".png");
        blobs[i].BlobData = QByteArray("new") + QByteArray::number(i);
        blobs[i].SortId = -1;
    }
    // A reference id that is already stored turns this entry into a rewrite, while its neighbours
    // without one become new blobs. Its sort id of -1 and the idle state passed to the call must
    // not replace the 7 and ONHOLD in the row.
    blobs[1].BlobRefId = seventh;
    s->CreateBlobRecord(blobs, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), TIdType(),
                        zqTM_Copy, zqQS_Idle, false, QString());
    const QString where =
        QStringLiteral(" FROM zq_yonx_blobs WHERE ID = '") + QString::fromLatin1(seventh) + u'\'';
    EXPECT_EQ(scalar(QStringLiteral("SELECT SORTID") + where), QStringLiteral("7"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT STATE") + where), QStringLiteral("ONHOLD"));
    // The content is new, so an earlier page count would no longer apply; -1 marks it as not
    // counted.
    EXPECT_EQ(scalar(QStringLiteral("SELECT PAGECOUNT") + where), QStringLiteral("-1"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT EXTENSION") + where), QStringLiteral(".png"));
    // The old file with the old extension went with the rewrite.
    EXPECT_EQ(test::contentOf(s->GetBlobLink(TIdType(seventh))), QByteArray("new1"));
    // Three uploads and two new blobs make five; the rewritten one adds neither a file nor a row.
    EXPECT_EQ(blobFiles(test::kInvoicesId).size(), 5);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs")), QStringLiteral("5"));

    // Ids and extensions from a request never leave the queue folder.
    for (const QByteArray &bad :
         {QByteArray("../../../../etc/passwd"), QByteArray("0123456789abcdef0123456789abcdeg")}) {
        // The second id has the full 32 characters and fails only by its last one, g, which is no
        // hex digit. Checking the length alone would let it through.
        TzqBlobs evil(1);
        evil[0].BlobRefId = bad;
        evil[0].BlobData = "x";
        EXPECT_ANY_THROW(s->CreateBlobRecord(evil, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"),
                                             TIdType(), zqTM_Copy, zqQS_Idle, false, QString()));
    }
    TzqBlobs evil(1);
    // The extension becomes part of the file name as well, so separators in it would change the
    // folder.
    evil[0].Extension = QStringLiteral(".x/../../y");
    evil[0].BlobData = "x";
    EXPECT_ANY_THROW(s->CreateBlobRecord(evil, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"),
                                         TIdType(), zqTM_Copy, zqQS_Idle, false, QString()));
    // Asking for a path checks the id too, not only storing a blob.
    EXPECT_ANY_THROW(s->GetBlobLink(TIdType("../../x")));
    EXPECT_ANY_THROW(s->GetBlobAlternativeLink(TIdType("../../x"), 0));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs")), QStringLiteral("5"));
}

TEST_P(YonxStoreTackTest, UploadFailuresKeepSourcesAndRemoveWhatWasWritten)
{
    auto s = store();
    const QString a = m_dir.write(QStringLiteral("up/a.tif"), "a");
    TzqBlobs blobs(2);
    blobs[0].BlobLink = a;
    blobs[0].Extension = QStringLiteral(".tif");
    blobs[1].BlobLink = m_dir.file(QStringLiteral("up/gone.tif"));
    blobs[1].Extension = QStringLiteral(".tif");
    // The first file can be taken, the second is missing. In move mode this must neither cost the
    // first source nor leave its copy in the queue folder.
    EXPECT_ANY_THROW(s->CreateBlobRecord(blobs, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"),
                                         TIdType(), zqTM_Move, zqQS_Idle, false, QString()));
    EXPECT_TRUE(
        s->Message.text().startsWith(QStringLiteral("error creating yonx blob records (sourcefile ")));
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_TRUE(blobFiles(test::kInvoicesId).isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs")), QStringLiteral("0"));

    // The same record that was part of the failed call is used again and now succeeds.
    blobs.removeLast();
    s->CreateBlobRecord(blobs, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), TIdType(),
                        zqTM_Move, zqQS_Idle, false, QString());
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(blobFiles(test::kInvoicesId).size(), 1);

    const TzqBlobs none;
    // A list without blobs counts as an error and not as a call with nothing to do.
    TzqBlobs empty = none;
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs")), QStringLiteral("1"));
    try {
        s->CreateBlobRecord(empty, QStringLiteral("/DOVRA/Invoices"), QString(), TIdType(), zqTM_Copy,
                            zqQS_Idle, false, QString());
        FAIL();
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, QStringLiteral("error creating yonx blob records (bloblist is empty)"));
    }
}

TEST_P(YonxStoreTackTest, ChangeAndDeleteBlobsFromXml)
{
    auto s = store();
    TzqConsoleTools log;
    log.LogToFile = false;
    log.LogLevel = 5;
    s->ConsoleTools = &log;
    QList<QByteArray> ids;
    for (int i = 0; i < 3; ++i)
        ids << upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), QByteArray::number(i));
    TzqConfigTools list;
    for (int i = 0; i < 3; ++i) {
        // Puts the same name "Blob" in for each entry, so the slot returned here is needed to
        // attach the attributes to the right one.
        const qint32 slot = TzqConfigTools::AddConfigParam(list.ConfigList, QStringLiteral("Blob"),
                                                           rtl::Variant(ids[i]), false);
        list.AddAttribute(slot, QStringLiteral("SId"), rtl::Variant(10 + i));
        // The first entry is left without a state. It does not keep its old one: the row then
        // reads UNKNOWN, as checked below.
        if (i)
            list.AddAttribute(slot, QStringLiteral("State"), rtl::Variant(QStringLiteral("ONHOLD")));
    }
    s->ChangeBlobsXML(list.BuiltConfigString(QStringLiteral("zqBlobs"), false, false, false));
    EXPECT_EQ(scalar(QStringLiteral("SELECT STATE FROM zq_yonx_blobs WHERE ID = '") +
                     QString::fromLatin1(ids[0]) + u'\''),
              QStringLiteral("UNKNOWN"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT SORTID FROM zq_yonx_blobs WHERE ID = '") +
                     QString::fromLatin1(ids[2]) + u'\''),
              QStringLiteral("12"));

    // An unknown id fails the whole change; nothing of it stays.
    TzqYonxBlobs change(2);
    change[0].Id = TIdType(ids[0]);
    change[0].SortId = 99;
    change[1].Id = TIdType("DEADBEEFDEADBEEFDEADBEEFDEADBEEF");
    EXPECT_ANY_THROW(s->ChangeBlobs(change));
    // The first change was valid but shares a transaction with the second, so the sort id is still
    // 10 and not 99.
    EXPECT_EQ(scalar(QStringLiteral("SELECT SORTID FROM zq_yonx_blobs WHERE ID = '") +
                     QString::fromLatin1(ids[0]) + u'\''),
              QStringLiteral("10"));

    TzqConfigTools del;
    TzqConfigTools::AddConfigParam(del.ConfigList, QStringLiteral("Blob"), rtl::Variant(ids[1]), false);
    const QString preview = s->GetBlobAlternativeLink(TIdType(ids[1]), 12);
    // A page number is written with five digits, 12 as _00012. With -1 the path ends in the bare
    // id, the common start of the names of all pages.
    EXPECT_TRUE(preview.endsWith(QString::fromLatin1(ids[1]) + QStringLiteral("_00012.jpg")));
    EXPECT_TRUE(s->GetBlobAlternativeLink(TIdType(ids[1]), -1).endsWith(QString::fromLatin1(ids[1])));
    QDir().mkpath(QFileInfo(preview).absolutePath());
    QFile(preview).open(QIODevice::WriteOnly);
    s->DeleteBlobsXML(del.BuiltConfigString(QStringLiteral("zqBlobs"), false, false, false));
    // The preview was not mentioned in the request; deleting a blob includes its page images.
    EXPECT_FALSE(QFile::exists(preview));
    EXPECT_EQ(blobFiles(test::kInvoicesId).size(), 2);
    // A blob that is gone cannot be deleted twice, the second call throws.
    EXPECT_ANY_THROW(s->DeleteBlob(TIdType(ids[1])));
    try {
        s->GetBlobLink(TIdType(ids[1]));
        FAIL();
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, QStringLiteral("blob record with id ") + QString::fromLatin1(ids[1]) +
                                 QStringLiteral(" not found!"));
    }
    // The store would otherwise keep a pointer to a log that is destroyed before it.
    s->ConsoleTools = nullptr;
    const QString lines = test::loggedText(log);
    EXPECT_TRUE(lines.contains(QStringLiteral("updating 3 blobs")));
    EXPECT_TRUE(lines.contains(QStringLiteral("deleting 1 blob")));
}

TEST_P(YonxStoreTackTest, PreviewsGoThroughTheWebImageConversion)
{
    auto s = store();
    const QByteArray id = upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), "page");
    qint32 pages = -1;
    // The setting outranks the force flag: even with true nothing is made, and the page count
    // comes back as 0.
    EXPECT_FALSE(s->GenerateAlternativeBlob(TIdType(id), pages, QString(), true)); // switched off
    EXPECT_EQ(pages, 0);
    s->WebImageGenerate = true;
    QString seenSource, seenTarget;
    // Stands in for the real conversion, records what it was asked for and writes two page files.
    // It refers to local variables, so it is valid only within this test.
    s->WebImageGenerator = [&](const QString &source, const QString &target, QStringList &files,
                               qint32 quality, qint32 dpi) {
        seenSource = source;
        seenTarget = target;
        EXPECT_EQ(quality, 75);
        EXPECT_EQ(dpi, 200);
        for (int i = 0; i < 2; ++i) {
            // The names must follow the pattern of GetBlobAlternativeLink(), or the store would
            // not find the pages again: _00000 and _00001.
            const QString f = target + u'_' + TzqStrings::FillIntNullW(i, 5) + QStringLiteral(".jpg");
            QFile(f).open(QIODevice::WriteOnly);
            files << f;
        }
        return true;
    };
    // Not forced, but there is no preview yet, so the conversion runs.
    EXPECT_TRUE(s->GenerateAlternativeBlob(TIdType(id), pages, QString(), false));
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(seenSource, s->GetBlobLink(TIdType(id)));
    // The target is the path without a page number; the conversion adds the numbers itself.
    EXPECT_EQ(seenTarget, s->GetBlobAlternativeLink(TIdType(id), -1));
    // Made already and not forced: nothing is made.
    seenSource.clear();
    EXPECT_TRUE(s->GenerateAlternativeBlob(TIdType(id), pages, QString(), false));
    // Counts the pages made by this call and not those that exist, so an existing preview gives 0
    // along with the result true.
    EXPECT_EQ(pages, 0);
    EXPECT_TRUE(seenSource.isEmpty());
    s->DeleteBlob(TIdType(id));
    // Looks at the second page, as removing only the first would not be enough. The path can still
    // be asked for although the row is gone.
    EXPECT_FALSE(QFile::exists(s->GetBlobAlternativeLink(TIdType(id), 1)));

    // The imaging facade's conversion by default: one JPEG for a one-page image.
    auto fresh = store();
    // A new store does not have the conversion set above, so the built-in one runs.
    fresh->WebImageGenerate = true;
    TzqBlobs image(1);
    image[0].Extension = QStringLiteral(".png");
    image[0].BlobData = test::pngBytes();
    fresh->CreateBlobRecord(image, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), TIdType(),
                            zqTM_Copy, zqQS_Idle, false, QString());
    EXPECT_TRUE(fresh->GenerateAlternativeBlob(TIdType(image[0].BlobRefId), pages, QString(), true));
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(QFile::exists(fresh->GetBlobAlternativeLink(TIdType(image[0].BlobRefId), 0)));
}

// A tack read back with its blobs and stored again (as a script does to copy a document) names
// files of the queue folder that the first tack's rows name: the new tack gets copies, so that
// deleting either tack leaves the other its pages.
TEST_P(YonxStoreTackTest, CreateFromFilesOfAnotherTackStoresCopies)
{
    auto s = store();
    const TDocumentQueueRecord first =
        makeTack(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"));
    for (const TzqTransferMode mode : {zqTM_Copy, zqTM_Move}) {
        SCOPED_TRACE(mode == zqTM_Move ? "move" : "copy");
        TDocumentQueueRecord r;
        s->GetQueueRecord(r, first.Id, true, true, false);
        ASSERT_EQ(r.Blobs.size(), 2);
        // The paths are noted before the record is stored again, because creating the tack changes
        // the blobs in it.
        QStringList firstFiles;
        for (const TzqBlob &b : std::as_const(r.Blobs))
            firstFiles << b.BlobLink;
        // The same file twice in one document is stored twice as well.
        r.Blobs.append(r.Blobs.at(0));
        ASSERT_TRUE(s->CreateQueueRecord(r, QStringLiteral("/DOVRA/Invoices"), false, mode,
                                         QStringLiteral("script")));
        QSet<QString> copies;
        for (const TzqBlob &b : std::as_const(r.Blobs)) {
            const QString path = s->GetBlobLink(TIdType(b.BlobRefId));
            // A shared path would make both rows depend on one file, and deleting one tack would
            // take the page from the other.
            EXPECT_FALSE(firstFiles.contains(path)) << path.toStdString();
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
            copies.insert(path);
        }
        // Two blobs and the repeated one, all under different paths.
        EXPECT_EQ(copies.size(), 3);
        // Holds in the move round too: a file named by the rows of another tack is not a source
        // that may be taken away.
        for (const QString &file : std::as_const(firstFiles))
            EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    }
    s->DeleteQueueRecord(first.Id, QStringLiteral("anna"));
    // Two rounds with three blobs each remain; the two of the first tack are gone.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs")), QStringLiteral("6"));
    EXPECT_EQ(blobFiles(test::kInvoicesId).size(), 6);
}

INSTANTIATE_TEST_SUITE_P(Backends, YonxStoreTackTest, test::allDbBackends(), test::dbBackendName);

// Row locks held by concurrent transactions: the MariaDB server's.
class YonxStoreRowLockTest : public YonxStoreTackTest
{
};

// A note changed while another transaction writes the tack's process log waits for it and keeps
// its line: the note reads the log for writing, not the last committed text it would write over.
TEST_P(YonxStoreRowLockTest, NoteChangedDuringAnotherLogWriteKeepsItsLine)
{
    auto s = store();
    const TDocumentQueueRecord t = makeTack(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"));
    const QString id = t.Id.toString();
    // Needs a connection of its own, since the lock has to belong to a different transaction than
    // that of the note.
    db::Connection peer(m_cs);
    peer.BeginTrans();
    // The row stays locked until the commit further down. COALESCE is needed because CONCAT with
    // NULL gives NULL, which would lose the added text on an empty log.
    peer.Execute(QStringLiteral("UPDATE zq_yonx_tacks SET PROCESSLOG = CONCAT(COALESCE(PROCESSLOG, ''), "
                                "'written alongside') WHERE ID = '") +
                 id + u'\'');
    QString failure;
    // Runs in a thread because the call blocks until the peer commits. Nothing may leave the test
    // before join(): destroying a thread that is still joinable ends the process.
    std::thread note([&] {
        try {
            s->UpdateQueueRecordNote(t.Id, QStringLiteral("call back"), QStringLiteral("bert"));
        } catch (const rtl::Exception &e) {
            // Written without a lock; the test reads it only after join().
            failure = e.Message;
        }
    });
    // The note's statement on the tack runs (and waits for the peer's row, at its read or else at
    // its write): the user's own threads are listed without further rights.
    const auto waiting = [&] {
        // Leaves out the connection that asks and those that sleep, which includes the peer, idle
        // inside its open transaction. What remains is a statement on the tack table that is still
        // running: the one of the note.
        return scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> "
                                     "CONNECTION_ID() AND DB = DATABASE() AND COMMAND <> 'Sleep' AND "
                                     "INFO LIKE '%zq_yonx_tacks%'")) != u'0';
    };
    // Bounds the polling, so a note that never blocks fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool waited = waiting();
    for (; !waited && std::chrono::steady_clock::now() < deadline; waited = waiting())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Commits whether or not the wait was seen, otherwise a blocked thread could not finish and
    // join() would hang.
    peer.CommitTrans();
    note.join();
    EXPECT_TRUE(waited) << "the note never waited for the peer's row";
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString log =
        scalar(QStringLiteral("SELECT PROCESSLOG FROM zq_yonx_tacks WHERE ID = '") + id + u'\'');
    // Both lines must be there. A note that had read the log before the commit would write its old
    // text back and lose this one.
    EXPECT_TRUE(log.contains(QStringLiteral("written alongside"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("document note changed (bert)"))) << log.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT MESSAGES FROM zq_yonx_tacks WHERE ID = '") + id + u'\''),
              QStringLiteral("call back"));
}

// The test asks the process list of the server and relies on its row locks, so the other backends
// are left out.
INSTANTIATE_TEST_SUITE_P(MariaDB, YonxStoreRowLockTest, ::testing::Values(test::DbBackend::MariaDB),
                         test::dbBackendName);

} // namespace
} // namespace zq
