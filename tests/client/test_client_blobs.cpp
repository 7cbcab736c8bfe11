/*
 * Checks the store of blobs and tacks that the client core keeps in two growing arrays, and the
 * lists that show them. Records are put into slots directly or loaded through a server, then found
 * again by id, because a slot number is just an index into the array. The lists carry ids and
 * kinds, so page details, sort ids and selection flags are read back from the array after a list
 * operation. A test that wants slots without a server gets them from storeCore, which must run
 * before a slot is written.
 */
#include "ClientFixture.h"

#include "client/zqDovraList.h"
#include "support/LoopbackHttpServer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace zq::dovra {
namespace {

using namespace test;
using namespace Qt::StringLiterals;
using zq::test::raised;

class ClientBlobsTest : public ClientTest
{
protected:
    // A core with an open application's folders and empty slot arrays.
    std::unique_ptr<TzqDovraTools> storeCore()
    {
        // The steps run in this order: id, folders, slots. Afterwards Blobs has 5000 slots and
        // Tacks 1000, so tests may index low slots without a size check.
        auto core = makeCore();
        core->ActiveApplication.YonxApplication.Id = TIdType(kAppId);
        core->CreateApplicationPaths();
        core->InitBlobs();
        core->InitTacks();
        return core;
    }
    // Active blobs with the given sort ids (and tack ids), in slots 0, 1, ...
    static void putBlobs(TzqDovraTools &core, const QList<qint32> &sortIds, const QString &tack = QString())
    {
        // Slot i gets the id idOf(i + 1), so page 1 sits in slot 0. The array must already have a
        // slot for each sort id; an empty tack id leaves the page untacked.
        for (qint32 i = 0; i < sortIds.size(); ++i) {
            TzqBlob &b = core.Blobs[i];
            b.Active = true;
            b.Id = TIdType(idOf(i + 1));
            b.SortId = sortIds[i];
            b.TackId = TIdType(tack);
            b.Tacked = !tack.isEmpty();
        }
    }
    static QStringList listIds(const TzqDovraList *view)
    {
        // An entry is the kind, a colon and the first and last character of the id: page 4 gives
        // B:04. The ids are hexadecimal, so idOf(50) ends in 2 and a tack with it reads T:02. Ids
        // that differ elsewhere would look alike here.
        QStringList ids;
        for (qint32 row = 0; row < ListItemCount(view); ++row)
            ids << ListItemKind(view, row) + u':' + ListItemId(view, row).left(1) +
                       ListItemId(view, row).right(1);
        return ids;
    }
};

TEST_F(ClientBlobsTest, SlotsAreFoundByIdReusedInPlaceAndGrowByDoubling)
{
    auto core = storeCore();
    // Refers to the container, not to a slot in it, so it still shows the right array after the
    // growth below.
    TzqBlobs &blobs = core->Blobs;
    blobs[3].Id = TIdType(idOf(7)); // freed, but its id stays
    blobs[5].Active = true;
    blobs[5].Id = TIdType(idOf(0xAB));
    blobs[0].Active = true;
    // A slot that already carries the id wins over a free one, whether it is inactive like slot 3
    // or active like slot 5. That is what lets a reload land on the same slot.
    EXPECT_EQ(core->GetFreeBlobSlot(idOf(7).toLatin1()), 3);
    EXPECT_EQ(core->GetFreeBlobSlot(idOf(0xAB).toLatin1()), 5);
    // The lower-case id matches nothing, so the first inactive slot is taken. Slot 0 is active,
    // which leaves 1.
    EXPECT_EQ(core->GetFreeBlobSlot(idOf(0xAB).toLower().toLatin1()), 1); // ids compare exactly
    // An empty id gets none of the free slots: the array doubles from 5000 to 10000 and the first
    // new slot is returned. Code that reads lists has to drop entries without an id before it asks
    // for a slot.
    EXPECT_EQ(core->GetFreeBlobSlot(QByteArray()), 5000);
    ASSERT_EQ(blobs.size(), 10000);
    // A slot reset by InitBlob has a bit depth of 24, so a zero shows that growing does not apply
    // those defaults.
    EXPECT_FALSE(blobs[9999].Active);
    EXPECT_EQ(blobs[9999].BitDepth, 0); // grown slots start zeroed

    // This also brings the array back to 5000 slots. Had it stayed at 10000, the full store below
    // would answer 10000 instead of 5000.
    core->InitBlobs();
    for (TzqBlob &b : blobs)
        b.Active = true;
    EXPECT_EQ(core->GetFreeBlobSlot(idOf(1).toLatin1()), 5000);
    EXPECT_EQ(blobs.size(), 10000);

    // Tacks 0, 1, 3 and 4 active: a new tack goes behind the last one, a loaded one into the gap.
    for (qint32 i : {0, 1, 3, 4})
        core->Tacks[i].Active = true;
    // The flag selects the search. With true it starts behind the last active tack, slot 4, and
    // gives 5; with false it takes the first gap, slot 2.
    EXPECT_EQ(core->GetFreeTackSlot(QByteArray(), true), 5);
    EXPECT_EQ(core->GetFreeTackSlot(QByteArray(), false), 2);
    // With the last slot active there is nothing behind it, so the array doubles to 2000 although
    // slot 2 is still free.
    core->Tacks[999].Active = true;
    EXPECT_EQ(core->GetFreeTackSlot(QByteArray(), true), 1000);
    EXPECT_EQ(core->Tacks.size(), 2000);
}

TEST_F(ClientBlobsTest, LoadsTheApplicationsBlobsAndTacksFromTheServer)
{
    prepare(zq::test::DbBackend::SQLite, QStringLiteral("all"));
    // A fatal failure or a skip inside a helper ends just that helper, so the test has to look for
    // it and leave by itself.
    if (HasFatalFailure() || IsSkipped())
        return;
    // The sort id also becomes the name, so sort id 3 gives "page 3". arg() with several values
    // fills the places in one pass, which keeps a percent sign inside a value from being taken for
    // a place.
    auto blob = [&](int n, const char *state, const QString &tack, int sort, const char *size) {
        execute(QStringLiteral("INSERT INTO zq_yonx_blobs (ID, SORTID, TACKID, QUEUEID, STATE, CREATIONDATE, "
                               "EXTENSION, MIMETYPE, BLOBNAME, BLOBSIZE) VALUES ('%1', %2, '%3', '%4', '%5', "
                               "'20260102030405000', '.PDF', 'application/pdf', 'page %2', %6)")
                    .arg(n ? idOf(n) : QString(), QString::number(sort), tack, zq::test::kInvoicesQueueId,
                         QString::fromLatin1(state), QString::fromLatin1(size)));
    };
    // One page for each place a page can be in: on the stack, in the reserve (on hold) and in a
    // tack. Their sort ids differ from their numbers, so a mix-up of the two would show.
    blob(1, "IDLE", QString(), 3, "100");
    blob(2, "ONHOLD", QString(), 1, "200");
    blob(3, "IDLE", idOf(50), 2, "300");
    // The message text mixes a bare line feed with a carriage return and line feed; after loading,
    // both must be the latter.
    execute(
        QStringLiteral("INSERT INTO zq_yonx_tacks (ID, QUEUEID, STATE, CREATIONDATE, CHANGEDATE, SUBJECT, "
                       "MESSAGES) VALUES ('%1', '%2', 'IDLE', '20260101000000000', '20260101000000000', "
                       "'Invoice 7', 'first\nsecond\r\nthird')")
            .arg(idOf(50), zq::test::kInvoicesQueueId));
    serve(QStringLiteral("all"));
    if (HasFatalFailure())
        return;
    auto core = loggedOnCore();
    core->ActiveApplication.YonxApplication.Id = TIdType(kAppId);
    core->CreateApplicationPaths();
    core->ActiveApplication.YonxQueue = QStringLiteral("/YONX/DOVRA/Invoices");
    core->LoadYonxQueues();
    ASSERT_TRUE(core->YonxClient->RegisterApplicationSession(core->ActiveApplication.YonxQueue, QString()));

    core->LoadApplicationData(TzqBlobScopes{zqBS_All}, true, true, QByteArray());
    EXPECT_EQ(core->Blobs.size(), 5000);
    // Slots are looked up, not assumed. A missing id gives -1, so the asserts below must hold
    // before the numbers are used as indexes.
    const qint32 stack = core->GetBlobIntId(TIdType(idOf(1)));
    const qint32 reserve = core->GetBlobIntId(TIdType(idOf(2)));
    const qint32 tacked = core->GetBlobIntId(TIdType(idOf(3)));
    ASSERT_GE(stack, 0);
    ASSERT_GE(reserve, 0);
    ASSERT_GE(tacked, 0);
    const TzqBlob &s = core->Blobs[stack];
    // The database holds ".PDF"; the extension is lower-cased on loading, which matters because it
    // becomes part of a file name.
    EXPECT_EQ(s.Extension, QStringLiteral(".pdf"));
    EXPECT_EQ(s.Size, 100);
    EXPECT_EQ(s.SortId, 3);
    EXPECT_EQ(s.Name, QStringLiteral("page 3"));
    EXPECT_EQ(s.BitDepth, 24);
    EXPECT_FALSE(s.Cached);
    EXPECT_EQ(core->Blobs[reserve].State, zqQS_OnHold);
    EXPECT_TRUE(core->Blobs[tacked].Tacked);
    EXPECT_EQ(core->Blobs[tacked].TackId, TIdType(idOf(50)));
    TzqTack tack;
    ASSERT_TRUE(core->GetTackInfoStructure(TIdType(idOf(50)), tack));
    // The first loaded tack has index 1, while a slot that was reset has -1.
    EXPECT_EQ(tack.Index, 1);
    EXPECT_EQ(tack.State, TzqTackState::zqTS_Closed);
    EXPECT_EQ(tack.Subject, QStringLiteral("Invoice 7"));
    EXPECT_EQ(tack.Messages, QStringLiteral("first\r\nsecond\r\nthird"));

    // Loading again reuses the same slots; a pass over the reserve alone sets the pass's state.
    core->LoadApplicationData(TzqBlobScopes{zqBS_Reserve}, true, false, QByteArray());
    // The slot number has to survive a reload, as code may still hold it.
    EXPECT_EQ(core->GetBlobIntId(TIdType(idOf(2))), reserve);

    // A page uploaded from the cache becomes a server blob; without its file nothing changes.
    const QString id = idOf(60);
    // The file is written with ".txt" while AddBlob gets ".TXT", so the upload finds it only if
    // the extension is lower-cased first. The cache path ends in a separator, since the id is
    // appended directly.
    const QString file = core->GetBlobCachePath(TIdType(id)) + id + QStringLiteral(".txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("page text");
    // Closing writes the buffered text to disk before AddBlob reads the file.
    f.close();
    core->AddBlob(TIdType(id), TIdType(), 7, QStringLiteral("letter"), QStringLiteral(".TXT"),
                  QStringLiteral("text/plain"), 0, rtl::TDateTime(), zqQS_Idle, true);
    const qint32 uploaded = core->GetBlobIntId(TIdType(id));
    ASSERT_GE(uploaded, 0);
    EXPECT_TRUE(core->Blobs[uploaded].Cached);
    // "page text" has 9 bytes, and no argument of the call holds a 9, so the size comes from the
    // file.
    EXPECT_EQ(core->Blobs[uploaded].Size, 9);
    EXPECT_EQ(scalar(QStringLiteral("SELECT BLOBNAME FROM zq_yonx_blobs WHERE ID = '%1'").arg(id)),
              QStringLiteral("letter"));
    const QString missing = idOf(61);
    // raised gives back the text of the exception, or an empty string if there was none. The full
    // path in the message is part of what is expected.
    EXPECT_EQ(raised([&] {
                  core->AddBlob(TIdType(missing), TIdType(), 8, QStringLiteral("x"), QStringLiteral(".pdf"),
                                QString(), 0, rtl::TDateTime(), zqQS_Idle, true);
              }),
              QStringLiteral("file not found for yonx upload (") + core->GetBlobCachePath(TIdType(missing)) +
                  missing + QStringLiteral(".pdf)"));
    // The failed upload must not leave a record behind.
    EXPECT_EQ(core->GetBlobIntId(TIdType(missing)), -1);
    // Ids and extensions become file names only in their checked forms.
    for (const auto &bad : {std::pair{QStringLiteral("../../x"), QStringLiteral(".pdf")},
                            std::pair{idOf(62), QStringLiteral(".pdf/../../x")},
                            std::pair{QStringLiteral(" "), QStringLiteral(".pdf")}})
        EXPECT_FALSE(raised([&] {
                         // The last argument is false here, unlike in the upload above, so the
                         // refusal comes from the form of the id or extension and not from a
                         // missing file.
                         core->AddBlob(TIdType(bad.first), TIdType(), 1, QString(), bad.second, QString(), 0,
                                       rtl::TDateTime(), zqQS_Idle, false);
                     }).isEmpty());
    // A blank id that got as far as the slot search would have doubled the array.
    EXPECT_EQ(core->Blobs.size(), 5000);
}

TEST_F(ClientBlobsTest, ListEntriesWithoutAnIdAreLeftOutAndNeverDoubleTheStore)
{
    // The first entry has an empty id, the second has no id attribute at all, and the third is
    // complete. The first two must be treated alike.
    const QByteArray list = "<?xml version=\"1.0\"?><zqBlobs>"
                            "<Blob Id=\"\" TackId=\"\" SortId=\"1\" Extension=\".pdf\" Size=\"1\" Date=\"\" "
                            "State=\"IDLE\">a</Blob>"
                            "<Blob TackId=\"\" SortId=\"2\" Extension=\".pdf\" Size=\"1\" Date=\"\" "
                            "State=\"IDLE\">b</Blob>"
                            "<Blob Id=\"" +
                            idOf(3).toLatin1() +
                            "\" TackId=\"\" SortId=\"3\" Extension=\".pdf\" Size=\"1\" Date=\"\" "
                            "State=\"ONHOLD\">c</Blob></zqBlobs>";
    // Whatever is requested, the answer is the same list, so no log-on is needed. The handler
    // refers to the list, which is declared first and therefore outlives the server.
    zq::test::LoopbackHttpServer server([&](const http::ServerRequest &, http::ServerResponse &response) {
        response.Code = 200;
        response.Body = list;
    });
    ASSERT_TRUE(server.ok()) << server.why().toStdString();
    auto core = storeCore();
    core->YonxClient->ServerURL = server.urlText();
    core->LoadApplicationData(TzqBlobScopes{zqBS_All}, true, false, QByteArray());
    EXPECT_EQ(core->Blobs.size(), 5000);
    EXPECT_EQ(core->GetBlobSelectionCount(), 0);
    const qint32 i = core->GetBlobIntId(TIdType(idOf(3)));
    ASSERT_GE(i, 0);
    EXPECT_EQ(core->Blobs[i].State, zqQS_OnHold);
    // Counts over the whole array, so a record without an id would be noticed wherever it was put.
    EXPECT_EQ(
        std::count_if(core->Blobs.cbegin(), core->Blobs.cend(), [](const TzqBlob &b) { return b.Active; }),
        1);
}

TEST_F(ClientBlobsTest, ListsShowPagesByStateAndTackAndFollowSelection)
{
    auto core = storeCore();
    // Pages 1 and 2 stay idle on the stack, page 3 goes into the tack and page 4 on hold.
    putBlobs(*core, {1, 2, 3, 4});
    core->Blobs[2].Tacked = true;
    core->Blobs[2].TackId = TIdType(idOf(50));
    core->Blobs[3].State = zqQS_OnHold;
    core->Tacks[0].Active = true;
    core->Tacks[0].Id = TIdType(idOf(50));
    TzqDovraList stack{u"stack"_s, true};
    core->LoadBlobListView(&stack, zqQS_Idle, true, false, -1, QByteArray());
    EXPECT_EQ(listIds(&stack), (QStringList{u"B:01"_s, u"B:02"_s})); // never the tacked page
    // Called this way, the list keeps its two rows and the page on hold is inserted at row 1,
    // between them.
    core->LoadBlobListView(&stack, zqQS_OnHold, false, true, 1, QByteArray());
    EXPECT_EQ(listIds(&stack), (QStringList{u"B:01"_s, u"B:04"_s, u"B:02"_s}));
    EXPECT_EQ(ListItemCaption(&stack, 0), QString());

    TzqDovraList bindings{u"bindings"_s, true};
    // With this option, loading the list also opens the tack, so its page appears in the row below
    // it.
    core->ActiveApplication.Options.OpenBindingsAuto = true;
    core->LoadTackListView(&bindings);
    EXPECT_EQ(listIds(&bindings), (QStringList{u"T:02"_s, u"B:03"_s}));
    EXPECT_EQ(core->Tacks[0].State, TzqTackState::zqTS_Opened);
    EXPECT_EQ(TzqDovraTools::GetBlobListIndexFromListView(TIdType(idOf(3)), &bindings), 1);
    // The tack is in the list at row 0, but the look-up considers pages, so its id is not found.
    EXPECT_EQ(TzqDovraTools::GetBlobListIndexFromListView(TIdType(idOf(50)), &bindings), -1);

    int clicks = 0;
    QObject::connect(&stack, &TzqDovraList::ShowRequested, [&] { ++clicks; });
    // The last argument decides whether a show request is sent as well, hence one click for two
    // calls. The second call adds to the selection and does not replace it.
    core->SelectBlobInListView(&stack, TIdType(idOf(4)), false);
    core->SelectBlobInListView(&stack, TIdType(idOf(2)), true);
    EXPECT_EQ(clicks, 1);
    // Copies the list's selection into the records: pages 2 and 4 are slots 1 and 3.
    core->GetBlobSelectionFromListView(&stack);
    EXPECT_EQ(core->GetBlobSelectionCount(), 2);
    EXPECT_TRUE(core->Blobs[1].Selected && core->Blobs[3].Selected);
    TzqDovraTools::UnSelectAllListViewItems(&stack);
    // Clearing the list's selection does not by itself show in the records here; reading it again
    // must also reset flags set earlier.
    core->GetBlobSelectionFromListView(&stack);
    EXPECT_EQ(core->GetBlobSelectionCount(), 0);
    core->GetBlobSelectionFromTack(TIdType(idOf(50)));
    EXPECT_EQ(core->GetBlobSelectionCount(), 1);

    core->DevMode = true;
    // AddBlobItemToListView returns the row it used. Outside developer mode the caption is empty,
    // as checked above.
    EXPECT_EQ(ListItemCaption(&stack, core->AddBlobItemToListView(&stack, TIdType(idOf(1)), 0)),
              u"BlobId: "_s + idOf(1));
    // The new entry went in at row 0 and pushed the older one for the same page to row 1; the list
    // accepts an id twice.
    EXPECT_EQ(ListItemId(&stack, 1), idOf(1));
}

TEST_F(ClientBlobsTest, SortIdsRiseAlongTheListAndTheArrayFollowsIt)
{
    auto core = storeCore();
    putBlobs(*core, {5, 3, 9, 9});
    // A list built from the store shows the pages by sort id, equal ones in array order.
    TzqDovraList built{u"built"_s, true};
    core->LoadBlobListView(&built, zqQS_Idle, true, false, -1, QByteArray());
    EXPECT_EQ(listIds(&built), (QStringList{u"B:02"_s, u"B:01"_s, u"B:03"_s, u"B:04"_s}));
    // Rows in array order rise where they did not.
    TzqDovraList view{u"view"_s, true};
    for (qint32 i = 0; i < 4; ++i)
        (void)core->AddBlobItemToListView(&view, core->Blobs[i].Id);
    // Goes down the rows and raises a sort id that is not above the one before it. 5 stays, 3
    // becomes 6, 9 stays, and the second 9 becomes 10.
    core->UpdateBlobSortIdsFromListView(&view, TIdType(), true);
    QList<qint32> sorts;
    QList<bool> flagged;
    for (qint32 i = 0; i < 4; ++i) {
        sorts << core->Blobs[i].SortId;
        // The two raised pages are marked as changed and selected, the untouched ones are not.
        flagged << (core->Blobs[i].Changes.SortId && core->Blobs[i].Selected);
    }
    EXPECT_EQ(sorts, (QList<qint32>{5, 6, 9, 10}));
    EXPECT_EQ(flagged, (QList<bool>{false, true, false, true}));
    EXPECT_EQ(core->GetMaxBlobSortId(), 10);

    // The list shows the pages in another order: the array takes it.
    TzqDovraList reordered{u"reordered"_s, true};
    for (int n : {3, 1, 4, 2})
        (void)core->AddBlobItemToListView(&reordered, TIdType(idOf(n)));
    // Moves the records themselves, so slot numbers taken before this call may now belong to other
    // pages.
    core->SyncBlobsAndListViewSortOrder(&reordered);
    QStringList order;
    for (qint32 i = 0; i < 4; ++i)
        order << core->Blobs[i].Id.toString().right(1);
    EXPECT_EQ(order, (QStringList{u"3"_s, u"1"_s, u"4"_s, u"2"_s}));

    // A tack's pages are put in sort-id order in their own places; other records stay.
    auto tacks = storeCore();
    // Slot 1 is then given to another tack. The remaining slots 0, 2 and 3 hold 4, 2 and 1, which
    // become 1, 2 and 4 in those same slots, while slot 1 keeps its 0.
    putBlobs(*tacks, {4, 0, 2, 1}, idOf(50));
    tacks->Blobs[1].TackId = TIdType(idOf(51));
    tacks->SortTackBlobsListBySortOrder(TIdType(idOf(50)));
    QList<qint32> tackSorts;
    for (qint32 i = 0; i < 4; ++i)
        tackSorts << tacks->Blobs[i].SortId;
    EXPECT_EQ(tackSorts, (QList<qint32>{1, 0, 2, 4}));
    EXPECT_EQ(tacks->GetMaxTackBlobSortId(TIdType(idOf(50))), 4);
    EXPECT_EQ(tacks->GetMaxTackBlobSortId(TIdType(idOf(51))), 0);
}

TEST_F(ClientBlobsTest, LookupsCopiesAndLocalFiles)
{
    auto core = storeCore();
    putBlobs(*core, {1, 2});
    EXPECT_EQ(core->GetBlobIntId(TIdType(QStringLiteral("   "))), -1);
    EXPECT_EQ(core->GetBlobIntId(TIdType(idOf(2))), 1);
    // An inactive slot keeps its id but is no longer found, unlike in GetFreeBlobSlot, which still
    // matches it.
    core->Blobs[1].Active = false;
    EXPECT_EQ(core->GetBlobIntId(TIdType(idOf(2))), -1);
    TzqBlob copy;
    EXPECT_FALSE(core->GetBlobInfoStructure(TIdType(idOf(2)), copy));
    core->Blobs[0].ThumbData = "jpeg";
    ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(idOf(1)), copy));
    // The structure handed out is a copy, so later changes to the slot do not reach it.
    core->Blobs[0].ThumbData = "changed";
    EXPECT_EQ(copy.ThumbData, QByteArray("jpeg"));
    core->ActiveApplication.View.TackId = TIdType(idOf(50));
    core->Tacks[3].Active = true;
    core->Tacks[3].Id = TIdType(idOf(50));
    EXPECT_EQ(core->GetSelectedTackIntId(), 3);

    // The page file and the files beside it go; the recognition files of every page too.
    core->Blobs[0].Extension = QStringLiteral(".pdf");
    core->Blobs[0].CompilerStatus.FormRecognition = true;
    core->Blobs[0].RecoResults << TzqRecoResult{u"A"_s, u"1"_s};
    // The second path belongs to an id that has no record in the store. Its recognition file must
    // go as well, so the reset cannot be limited to known pages.
    const QString base = core->GetBlobCachePath(TIdType(idOf(1))) + idOf(1);
    const QString other =
        core->GetBlobCachePath(TIdType(idOf(200))) + idOf(200) + QStringLiteral("_reco.xml");
    for (const QString &file : {base + u".pdf"_s, base + u"_thumb.jpg"_s, base + u"_reco.xml"_s, other}) {
        // Opening for writing is enough to create an empty file, and the object closes it at the
        // end of each round.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
    }
    core->ResetRecognitionResults();
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_FALSE(QFile::exists(base + u"_reco.xml"_s));
    // The reset must leave the page itself; the page file and the thumbnail go with
    // DeleteTempBlob, which takes a slot number.
    EXPECT_TRUE(QFile::exists(base + u".pdf"_s));
    EXPECT_FALSE(core->Blobs[0].CompilerStatus.FormRecognition);
    EXPECT_TRUE(core->Blobs[0].RecoResults.isEmpty());
    core->DeleteTempBlob(0, false);
    EXPECT_FALSE(QFile::exists(base + u".pdf"_s));
    EXPECT_FALSE(QFile::exists(base + u"_thumb.jpg"_s));
    EXPECT_TRUE(core->Blobs[0].Active); // the record is the caller's to free
}

} // namespace
} // namespace zq::dovra
