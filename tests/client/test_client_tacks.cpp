// Tacks against the local queue server: creating one from the stack, showing and saving it,
// cancelling, deleting and releasing tacks, importing files and deleting pages.
#include "TackFixture.h"

#include "ImagingFixtures.h"

#include "client/zqDovraList.h"
#include "support/DeepTiff.h"
#include "support/Raised.h"
#include "system/zqRegistry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QPlainTextEdit>

namespace zq::dovra::test {
namespace {

using rtl::Variant;

// The field's settings node and its index in the index mask; both mean the field that a stored
// document calls NOTE.
const QString kNoteNode = QStringLiteral("/talvo/Schemes/Fields/Head/Note");
constexpr qint32 kNote = 1;

// A TIFF of these pages of one colour each, LZW-compressed.
void writeTiffPages(const QString &Path, int Pages, quint32 Colour)
{
    // Creates the parent folder too, since callers pass paths such as a/x.tif. Pages differ by one
    // colour step: 0x102030 with three pages gives 0x102030, 0x102031 and 0x102032. A failed
    // ASSERT leaves only this function, not the calling test.
    QDir().mkpath(QFileInfo(Path).path());
    imagingkit::TiffWriter writer;
    ASSERT_EQ(writer.open(Path), 0);
    for (int p = 0; p < Pages; ++p)
        ASSERT_EQ(writer.addPage(imagingkit::Image::filled(200, 100, Colour + quint32(p)),
                                 imagingkit::TiffCompression::Lzw, 75),
                  0);
    ASSERT_EQ(writer.close(), 0);
}

QString noteOf(const TDocumentQueueRecord &Document)
{
    // The first field of that name wins. The marker text tells a document without the field from
    // one whose note is empty.
    for (const TzqMetaField &m : Document.MetaData)
        if (m.IntField == u"NOTE")
            return m.Value;
    return QStringLiteral("<none>");
}

TEST_F(TackTest, CreatesATackOfSelectedStackPagesOnlyOnceTheServerHasIt)
{
    // The callback makes the note mandatory for this test. open() may return null, and the test
    // then ends instead of using the pointer.
    auto core = open([this] { set(kNoteNode, QStringLiteral("Mandatory"), Variant(true)); });
    if (!core)
        return;
    core->ActiveApplication.Options.OpenBindingsAuto = true;
    core->ImportBlobs(m_stack, pageFiles(3), false);
    QStringList pages = stackPages(*core);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(ListItemCount(m_stack), 3);

    // The second page goes to the reserve: it is no stack page for a document.
    select(*core, {pages[1]});
    core->ChangeSelectedBlobs(zqQS_OnHold, QByteArray());
    EXPECT_EQ(serverBlobs(zqQS_OnHold, false), QStringList{pages[1]});
    // Selects the reserve page again along with the others, so CreateTack itself has to leave it
    // out.
    select(*core, pages);

    TIdType tack;
    EXPECT_FALSE(core->CreateTack(tack)) << "the mandatory note is empty";
    EXPECT_EQ(core->GetTackCount(), 0);

    // A page the server does not know fails the upload: nothing changes here.
    core->IndexMask.SetHeaderFieldValue(kNote, QStringLiteral("first"));
    {
        // Puts a page into the store that the server never received, idle and selected like a real
        // one, so CreateTack takes it into the upload. The block releases the write lock before
        // the core is called again.
        rtl::WriteLock lock(core->BlobLock);
        TzqBlob &ghost =
            core->Blobs[core->GetFreeBlobSlot(QByteArrayLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"))];
        ghost.Active = ghost.Selected = true;
        ghost.Id = TIdType(QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"));
        ghost.State = zqQS_Idle;
        ghost.SortId = 77;
    }
    EXPECT_FALSE(zq::test::raised([&] { (void)core->CreateTack(tack); }).isEmpty());
    EXPECT_EQ(core->GetTackCount(), 0);
    for (const TzqBlob &b : std::as_const(core->Blobs))
        if (b.Active) {
            EXPECT_FALSE(b.Tacked);
        }
    TzqBlob third;
    // The third page still has its number from the import, where stack pages count from 1.
    ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(pages[2]), third));
    EXPECT_EQ(third.SortId, 3) << "sort ids change only after the upload";
    // Frees the ghost's slot; left selected, it would make the next CreateTack fail as well.
    core->InitBlob(core->GetBlobIntId(TIdType(QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"))));

    ASSERT_TRUE(core->CreateTack(tack));
    TzqTack record;
    ASSERT_TRUE(core->GetTackInfoStructure(tack, record));
    EXPECT_EQ(record.State, TzqTackState::zqTS_Opened);
    EXPECT_EQ(record.BlobCount, 2);
    EXPECT_TRUE(record.Cached);
    EXPECT_EQ(record.Index, 1);
    EXPECT_EQ(serverBlobs(zqQS_Idle, true, tack.toString()), (QStringList{pages[0], pages[2]}));
    ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(pages[2]), third));
    EXPECT_TRUE(third.Tacked);
    // Pages of a tack count from 0 and the reserve page is not counted: the first page gets 0 and
    // the third goes from 3 to 1.
    EXPECT_EQ(third.SortId, 1);
    EXPECT_FALSE(third.Selected);
    TzqBlob reserve;
    ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(pages[1]), reserve));
    EXPECT_FALSE(reserve.Tacked);
    EXPECT_EQ(core->GetBlobCount(zqQS_OnHold), 1);
    EXPECT_EQ(core->GetTacksBlobCount(), 2);

    // An empty selection is refused with a fixed text before any tack is made.
    select(*core, {});
    EXPECT_EQ(zq::test::raised([&] { (void)core->CreateTack(tack); }),
              u"Create tack exception - a document must contain at least one blob");
}

TEST_F(TackTest, ShowsSavesAndAsksBeforeLeavingAChangedTack)
{
    auto core = open();
    if (!core)
        return;
    core->ImportBlobs(m_stack, pageFiles(1), false);
    select(*core, stackPages(*core));
    core->IndexMask.SetHeaderFieldValue(kNote, QStringLiteral("as created"));
    TIdType tack;
    ASSERT_TRUE(core->CreateTack(tack));
    core->PrepareIndexMask(false);
    core->LoadTackListView(m_bindings);

    // ToggleTack returns 1 when the tack was shown or closed and 2 when the operator cancelled;
    // the checks below go through these results in turn.
    ASSERT_EQ(core->ToggleTack(m_bindings, tack, false, false), 1);
    EXPECT_EQ(core->ActiveApplication.View.TackId, tack);
    EXPECT_EQ(core->IndexMask.GetDirectFieldValue(QStringLiteral("NOTE"), true).toString(), u"as created");
    EXPECT_EQ(ListItemCount(m_bindings), 2) << "its page is listed below it";

    // A changed mask: cancel keeps everything, yes saves to the server.
    core->IndexMask.SetHeaderFieldValue(kNote, QStringLiteral("changed"));
    core->ActiveApplication.View.IndexChanged = true;
    // m_hook.answer is the button the operator presses when asked about unsaved changes. Cancel
    // must leave the tack shown and the change pending, so that the following yes still has
    // something to save.
    m_hook.answer = mrCancel;
    EXPECT_EQ(core->ToggleTack(m_bindings, tack, false, false), 2);
    EXPECT_EQ(core->ActiveApplication.View.TackId, tack);
    m_hook.answer = mrYes;
    EXPECT_EQ(core->ToggleTack(m_bindings, tack, false, false), 1);
    EXPECT_TRUE(core->ActiveApplication.View.TackId.isEmpty()) << "an open tack closes";
    EXPECT_EQ(ListItemCount(m_bindings), 1);
    // Read back from the server, since the mask alone would not show that the change was stored.
    EXPECT_EQ(noteOf(client().LoadTackDocument(tack, QString(), false)), u"changed");

    // Shown again, shown once more when forced, and closed without saving on "no".
    ASSERT_EQ(core->ToggleTack(m_bindings, tack, false, false), 1);
    ASSERT_EQ(core->ToggleTack(m_bindings, tack, true, false), 1);
    EXPECT_EQ(core->ActiveApplication.View.TackId, tack) << "forced: loaded again, not closed";
    core->IndexMask.SetHeaderFieldValue(kNote, QStringLiteral("dropped"));
    core->ActiveApplication.View.IndexChanged = true;
    // With no, the tack closes just as with yes, but the server keeps the earlier note.
    m_hook.answer = mrNo;
    EXPECT_EQ(core->ToggleTack(m_bindings, tack, false, false), 1);
    EXPECT_TRUE(core->ActiveApplication.View.TackId.isEmpty());
    EXPECT_EQ(noteOf(client().LoadTackDocument(tack, QString(), false)), u"changed");

    // A save that the server does not take does not count as saved.
    ASSERT_EQ(core->ToggleTack(m_bindings, tack, true, false), 1);
    core->IndexMask.SetHeaderFieldValue(kNote, QStringLiteral("lost"));
    core->ActiveApplication.View.IndexChanged = true;
    // With the server gone the save must raise. IndexChanged has to stay set, or the operator
    // could leave the tack without being asked and lose the edit.
    m_server.reset();
    EXPECT_FALSE(zq::test::raised([&] { (void)core->UpdateTack(tack, true); }).isEmpty());
    EXPECT_TRUE(core->ActiveApplication.View.IndexChanged);
    QString cached;
    QFile f(core->GetDocCacheFilePath(tack));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("lost")) << "the cache holds only what the server stored";
}

TEST_F(TackTest, CancelKeepsThePagesDeleteRemovesThem)
{
    auto core = open();
    if (!core)
        return;
    core->ImportBlobs(m_stack, pageFiles(4), false);
    const QStringList pages = stackPages(*core);
    core->IndexMask.SetHeaderFieldValue(kNote, QStringLiteral("x"));
    TIdType kept;
    TIdType gone;
    // Two tacks of two pages each: the first pair is cancelled later, the second pair deleted.
    select(*core, pages.mid(0, 2));
    ASSERT_TRUE(core->CreateTack(kept));
    select(*core, pages.mid(2, 2));
    ASSERT_TRUE(core->CreateTack(gone));
    // Emptied so that the two items counted below can only come from CancelTack.
    ClearListItems(m_stack);

    core->CancelTack(kept, false);
    EXPECT_EQ(stackPages(*core), pages.mid(0, 2));
    EXPECT_EQ(ListItemCount(m_stack), 2);
    TzqBlob second;
    ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(pages[1]), second));
    // Behind every page of the queue (the pages of both tacks count from 0), as the server keeps it.
    EXPECT_EQ(second.SortId, 3) << "the sort id the server returned";
    EXPECT_TRUE(QFile::exists(core->GetDocCacheFilePath(kept)));

    const QString pageFile = core->GetBlobCachePath(TIdType(pages[3])) + pages[3] + QStringLiteral(".txt");
    // Checked before the delete, so that the file's absence afterwards proves that DeleteTack
    // removed it.
    ASSERT_TRUE(QFile::exists(pageFile));
    core->DeleteTack(gone, true, false);
    EXPECT_FALSE(QFile::exists(core->GetDocCacheFilePath(gone)));
    EXPECT_FALSE(QFile::exists(pageFile));
    // A negative index means that the store no longer knows the page.
    EXPECT_LT(core->GetBlobIntId(TIdType(pages[3])), 0);
    EXPECT_EQ(core->GetTackCount(), 0);
    EXPECT_TRUE(serverBlobs(zqQS_Idle, true).isEmpty());
    EXPECT_EQ(serverBlobs(zqQS_Idle, false), pages.mid(0, 2));

    // All at once: each on the server, the wait window closed at the end.
    for (const QString &page : pages.mid(0, 2)) {
        select(*core, {page});
        TIdType another;
        ASSERT_TRUE(core->CreateTack(another));
    }
    // Cancels two tacks of one page each; the pages must come back in their former order although
    // each tack was cancelled on its own.
    core->CancelAllTacks();
    EXPECT_EQ(core->GetTackCount(), 0);
    EXPECT_EQ(stackPages(*core), pages.mid(0, 2));
    EXPECT_TRUE(m_hook.wait->closed);
}

TEST_F(TackTest, ExpiredSessionDuringDeleteRunsOnceMoreLeavingTheListAlone)
{
    auto core = open();
    if (!core)
        return;
    core->ImportBlobs(m_stack, pageFiles(1), false);
    select(*core, stackPages(*core));
    core->IndexMask.SetHeaderFieldValue(kNote, QStringLiteral("x"));
    TIdType tack;
    ASSERT_TRUE(core->CreateTack(tack));
    // The entry "other" added next is unknown to the server. Rebuilding the list would drop it, so
    // its survival shows that only the deleted tack's entry was taken out.
    core->LoadTackListView(m_bindings);
    (void)InsertListItem(m_bindings, -1, QString(), QStringLiteral("other"), QStringLiteral("T"));
    // A second client with the same session id closes the session on the server. The core still
    // holds the id and learns of the end only when its next call is refused.
    TzqYonxClientTools ender(m_server->url());
    ender.SessionId = core->YonxSessionId;
    ASSERT_TRUE(ender.CloseSession());

    // The first attempt is refused, one log-on follows and the second attempt deletes the tack.
    // The checks below look at the list, the core's store and the server.
    core->DeleteTack(tack, false, true);
    EXPECT_EQ(m_hook.requests.size(), 1) << "one new log-on";
    EXPECT_EQ(ListItemCount(m_bindings), 1);
    EXPECT_EQ(ListItemId(m_bindings, 0), u"other");
    EXPECT_EQ(core->GetTackCount(), 0);
    EXPECT_FALSE(QString::fromLatin1(client().GetTackListXML(kInvoices)).contains(tack.toString()));
}

TEST_F(TackTest, PageChangesGoToTheServer)
{
    auto core = open();
    if (!core)
        return;
    core->ImportBlobs(m_stack, pageFiles(2), false);
    const QStringList pages = stackPages(*core);
    {
        // Swaps the numbers of both pages, so 1 and 2 become 2 and 1, and marks what
        // SaveBlobChanges has to send. The second page has two changes, its number and its image.
        // The lock covers the references into the store and ends before the save.
        rtl::WriteLock lock(core->BlobLock);
        TzqBlob &first = core->Blobs[core->GetBlobIntId(TIdType(pages[0]))];
        TzqBlob &second = core->Blobs[core->GetBlobIntId(TIdType(pages[1]))];
        std::swap(first.SortId, second.SortId);
        first.Changes.SortId = second.Changes.SortId = true;
        second.Changes.Image = true;
    }
    const QString secondFile = core->GetBlobCachePath(TIdType(pages[1])) + pages[1] + QStringLiteral(".txt");
    {
        // The block closes the file, which writes out its buffer, before SaveBlobChanges reads the
        // page.
        QFile f(secondFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("rotated page");
    }
    core->SaveBlobChanges();
    EXPECT_EQ(serverBlobs(zqQS_Idle, false), (QStringList{pages[1], pages[0]})) << "listed by sort id";
    const QString fetched = m_dir.file(QStringLiteral("fetched.txt"));
    // Fetched into a new file, so the content compared comes from the server and not from the
    // local cache.
    client().GetBlob(TIdType(pages[1]), fetched);
    QFile f(fetched);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "rotated page");
    // The marks must be cleared after a successful save, or the same changes would be sent again.
    for (const TzqBlob &b : std::as_const(core->Blobs))
        EXPECT_FALSE(b.Active && (b.Changes.SortId || b.Changes.Image));

    // An unknown state keeps the state; the tack id alone changes.
    core->IndexMask.SetHeaderFieldValue(kNote, QStringLiteral("x"));
    select(*core, {pages[0]});
    TIdType tack;
    ASSERT_TRUE(core->CreateTack(tack));
    select(*core, {pages[1]});
    // The page now carries the tack's id and the server counts it with the tack, two pages in all,
    // yet Tacked stays false: the id alone does not set that flag.
    core->ChangeSelectedBlobs(zqQS_Unknown, tack.toByteArray());
    TzqBlob moved;
    ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(pages[1]), moved));
    EXPECT_EQ(moved.TackId, tack);
    EXPECT_EQ(moved.State, zqQS_Idle);
    EXPECT_FALSE(moved.Tacked);
    EXPECT_EQ(serverBlobs(zqQS_Idle, true, tack.toString()).size(), 2);
}

// Any operator may turn a shown page; closing the application saves it. A clerk's turned page
// goes to the server; a viewer's is refused, yet the close ends whole (the application's session
// released, its pages freed) and only then raises the refusal with the server's reason.
TEST_F(TackTest, TurnedPageIsSavedAtClosingAndARefusalStillEndsTheClose)
{
    auto core = open();
    if (!core)
        return;
    // The clerk may save bindings, the viewer may not. Neither has Documents_Scan, so the clerk's
    // case shows that a turned page can be saved without that right, although the refusal names
    // it.
    struct Case
    {
        const char *who;
        const char *rights;
        bool saved;
    } cases[] = {
        {"a clerk", "Application_Select,Application_Close,Bindings_Create,Bindings_Save", true},
        {"a viewer", "Application_Select,Application_Close", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.who);
        // The import needs more rights than the cases grant, and the previous pass left alice with
        // a narrow set.
        setRights(QStringLiteral("alice"), QStringLiteral("all"));
        // The first pass finds the application loaded by open(); the second must load it again,
        // because the first one closed it.
        if (!core->ActiveApplication.Active) {
            core->LoadApplication(kInvoices, QString(), true);
            core->PrepareIndexMask(true);
        }
        core->ImportBlobs(m_stack, pageFiles(1, QString::fromLatin1(k.who).remove(u' ')), false);
        const QStringList pages = stackPages(*core);
        ASSERT_FALSE(pages.isEmpty());
        // In the second pass the stack also holds the page of the first, which stayed on the
        // server; the newly imported page is the last one.
        const QString page = pages.last();
        // Turned as the window turns it: the cached file rewritten, the page marked changed.
        {
            QFile f(core->GetBlobCachePath(TIdType(page)) + page + QStringLiteral(".txt"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("turned page");
        }
        {
            rtl::WriteLock lock(core->BlobLock);
            core->Blobs[core->GetBlobIntId(TIdType(page))].Changes.Image = true;
        }
        // The rights are cut only after import and page change, so the save at closing is the step
        // that meets them.
        setRights(QStringLiteral("alice"), QString::fromLatin1(k.rights));

        // An empty text means that nothing was raised. The checks after it hold for both cases, so
        // a refusal must not cut the close short.
        const QString failure = zq::test::raised([&] { core->CloseApplication(true); });
        if (k.saved) {
            EXPECT_EQ(failure, QString());
        } else {
            EXPECT_TRUE(failure.startsWith(u"page changes not saved: ")) << failure.toStdString();
            EXPECT_TRUE(failure.contains(u"403")) << failure.toStdString();
            EXPECT_TRUE(failure.contains(u"Documents_Scan")) << failure.toStdString();
        }
        EXPECT_FALSE(core->ActiveApplication.Active);
        const qint32 queue = core->YonxClient->GetIntQueueId(kInvoices);
        ASSERT_GE(queue, 0);
        EXPECT_TRUE(core->YonxClient->Queues[queue].SessionToken.isEmpty()) << "the session is released";
        EXPECT_TRUE(std::none_of(core->Blobs.cbegin(), core->Blobs.cend(),
                                 [](const TzqBlob &b) { return b.Active; }));
        const QString fetched = m_dir.file(QStringLiteral("fetched-") + page);
        // The server's copy decides: the turned content for the clerk, the imported "page 1" for
        // the viewer.
        client().GetBlob(TIdType(page), fetched);
        QFile f(fetched);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), k.saved ? QByteArray("turned page") : QByteArray("page 1"));
    }
}

TEST_F(TackTest, ImportSplitsMultiPageTiffsAndNamesPagesAfterTheirFiles)
{
    auto core = open();
    if (!core)
        return;
    // One page is imported beforehand so that the numbering has to continue: it has 1, the three
    // TIFF pages get 2 to 4 and the PDF gets 5.
    core->ImportBlobs(m_stack, pageFiles(1), false);
    core->ActiveApplication.Options.SplitMultiPageTiffs = true;
    const QString tiff = m_dir.file(QStringLiteral("three.tif"));
    {
        imagingkit::TiffWriter writer;
        ASSERT_EQ(writer.open(tiff), 0);
        for (int p = 0; p < 3; ++p)
            ASSERT_EQ(writer.addPage(imagingkit::Image::filled(200, 100, 0x808080 + p),
                                     imagingkit::TiffCompression::Lzw, 75),
                      0);
        ASSERT_EQ(writer.close(), 0);
    }
    // The upper-case extension shows that the name is split and the extension lowered: Scan.PDF
    // becomes "Scan" and ".pdf". The PDF goes in as a single page.
    const QString pdf = file(QStringLiteral("Scan.PDF"), "%PDF-1.4 not converted");
    core->ImportBlobs(m_stack, {tiff, pdf}, false);
    QList<qint32> sortIds;
    QStringList names;
    for (const QString &id : stackPages(*core)) {
        TzqBlob b;
        ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(id), b));
        sortIds << b.SortId;
        names << b.Name + b.Extension;
    }
    EXPECT_EQ(sortIds, (QList<qint32>{1, 2, 3, 4, 5}));
    EXPECT_EQ(names.last(), u"Scan.pdf");
    EXPECT_TRUE(names[1].endsWith(u".tif")) << names[1].toStdString();
    EXPECT_TRUE(QDir(core->GetTempPath()).entryList(QDir::Files).isEmpty())
        << "split pages go after their upload";
    EXPECT_TRUE(QFile::exists(tiff)) << "the source stays without DeleteSource";
    // The last argument asks for the source to be deleted after the import. Three more pages make
    // 5 + 3 = 8.
    core->ImportBlobs(m_stack, {tiff}, true);
    EXPECT_FALSE(QFile::exists(tiff));
    EXPECT_EQ(stackPages(*core).size(), 8);
}

TEST_F(TackTest, ImportKeepsThePagesOfSourcesOfOneNameApart)
{
    auto core = open();
    if (!core)
        return;
    core->ActiveApplication.Options.SplitMultiPageTiffs = true;
    // Two sources of one name from two folders, as a recursive folder import finds them.
    const QString a = m_dir.file(QStringLiteral("a/x.tif"));
    const QString b = m_dir.file(QStringLiteral("b/x.tif"));
    writeTiffPages(a, 3, 0x102030);
    writeTiffPages(b, 2, 0x405060);
    // An outer run (a scan whose script imports) keeps its flag.
    core->BatchOperationActive = true;
    core->ImportBlobs(m_stack, {a, b}, true);
    EXPECT_TRUE(core->BatchOperationActive);
    // The test plays the outer run, so it ends the flag itself after ImportBlobs has put back what
    // it found.
    core->BatchOperationActive = false;
    EXPECT_EQ(stackPages(*core).size(), 5);
    EXPECT_EQ(serverBlobs(zqQS_Idle, false).size(), 5);
    EXPECT_TRUE(m_hook.boxes.isEmpty()) << m_hook.boxes.value(0).Text.toStdString();
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
    // Lists folders as well as files, because folders made for the split pages must go too.
    EXPECT_TRUE(QDir(core->GetTempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << "the pages made from the sources go with their folders";
}

// Pages of 16-bit grey with alpha are pages like any other; a file that cannot be read becomes no
// page and the operator learns which file it was and why.
TEST_F(TackTest, ImportTakesDeepTiffsAndNamesTheFilesItCannotRead)
{
    auto core = open();
    if (!core)
        return;
    // One page of 20 by 30 pixels, each with a medium grey of 0x8000 and full alpha of 0xFFFF.
    const QString deep =
        file(QStringLiteral("grey.tif"), zq::test::deepTiff(20, 30, 1, true, [](quint32, quint32) {
                 return QList<quint16>{0x8000, 0xFFFF};
             }));
    // Starts with the signature of a little-endian TIFF, followed by no valid content. The length
    // 11 is given because the text contains a zero byte, at which the array would otherwise end
    // after three characters.
    const QString broken = file(QStringLiteral("broken.tif"), QByteArray("II*\0garbage", 11));
    // The broken file stands in the middle, so the letter behind it shows that the import goes on
    // after a failure.
    core->ImportBlobs(m_stack, {deep, broken, file(QStringLiteral("letter.txt"), "Dear operator")}, true);
    QStringList names;
    for (const QString &id : stackPages(*core)) {
        TzqBlob b;
        ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(id), b));
        names << b.Name + b.Extension;
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("grey.tif"), QStringLiteral("letter.txt")}));
    EXPECT_EQ(serverBlobs(zqQS_Idle, false).size(), 2);
    // One box for the whole import, naming the failed file and, after the colon, the reason.
    ASSERT_EQ(m_hook.boxes.size(), 1);
    EXPECT_TRUE(m_hook.boxes[0].Text.contains(u"broken.tif: ")) << m_hook.boxes[0].Text.toStdString();
    EXPECT_FALSE(m_hook.boxes[0].Text.contains(u"grey.tif"));
    EXPECT_TRUE(QFile::exists(broken)) << "a file not imported is not deleted";
    EXPECT_FALSE(QFile::exists(deep));
}

TEST_F(TackTest, ReleaseAllChecksEveryActiveFieldOfTheStoredDocument)
{
    // The mandatory note decides which tack may be released; the amount only gets a default value,
    // for the check of what the mask shows.
    auto core = open([this] {
        set(kNoteNode, QStringLiteral("Mandatory"), Variant(true));
        set(QStringLiteral("/talvo/Schemes/Fields/Head/Amount"), QStringLiteral("Value"),
            Variant(QStringLiteral("0815")));
        prepareExport();
    });
    if (!core)
        return;
    core->ImportBlobs(m_stack, pageFiles(2), false);
    const QStringList pages = stackPages(*core);
    select(*core, {pages[0]});
    core->IndexMask.SetHeaderFieldValue(kNote, QStringLiteral("complete"));
    TIdType complete;
    ASSERT_TRUE(core->CreateTack(complete));
    // A document made elsewhere without the mandatory note.
    TDocumentQueueRecord lacking;
    // The record gets a page but no fields at all, so both the mandatory note and the amount are
    // missing.
    InitQueueRecord(lacking);
    lacking.State = zqQS_Idle;
    zq::TzqBlob page;
    page.BlobRefId = pages[1].toLatin1();
    lacking.Blobs << page;
    TIdType incomplete;
    // Created directly on the server, so the core does not know the tack until RefreshTacks
    // fetches the list.
    client().CreateTack(kInvoices, lacking, QString(), false, incomplete);
    core->RefreshTacks();
    ASSERT_EQ(core->GetTackCount(), 2);
    core->LoadTack(incomplete);
    EXPECT_EQ(core->IndexMask.GetDirectFieldValue(QStringLiteral("AMOUNT"), true).toString(), u"0815")
        << "a field the document lacks shows its default";
    EXPECT_EQ(ListItemCount(m_bindings), 2) << "refreshing lists the tacks";
    // Without list entries a single release has no item to work on; it returns false and leaves
    // the tack in place even though its fields are complete.
    ClearListItems(m_bindings);
    EXPECT_FALSE(core->ExportOneTack(complete, false)) << "a tack the bindings list does not show stays";
    EXPECT_EQ(core->GetTackCount(), 2);

    // Started with the bindings list still empty. The result counts released tacks only: the
    // complete one goes and the one without its note stays, which gives 1.
    EXPECT_EQ(core->ExportTacks(), 1);
    EXPECT_EQ(core->GetTackCount(), 1);
    TzqTack left;
    EXPECT_TRUE(core->GetTackInfoStructure(incomplete, left));
    EXPECT_LT(core->GetBlobIntId(TIdType(pages[0])), 0) << "released pages leave the store";
    const QString list = QString::fromLatin1(client().GetTackListXML(kInvoices));
    EXPECT_FALSE(list.contains(complete.toString()));
    EXPECT_TRUE(list.contains(incomplete.toString()));
}

TEST_F(TackTest, ImportGoesOnAtTheFileThatFailedAfterANewLogOn)
{
    auto core = open();
    if (!core)
        return;
    const QStringList files = pageFiles(3);
    // The session ends on the server after the first page.
    m_hook.onProcess = [&] {
        // Acts only once exactly one page is listed, so the session ends between the first file
        // and the second.
        if (ListItemCount(m_stack) != 1 || !m_hook.onProcess)
            return;
        TzqYonxClientTools ender(m_server->url());
        ender.SessionId = core->YonxSessionId;
        (void)ender.CloseSession(); // its answer does not matter: the session is gone
        // The hook clears itself so that the session is ended once; otherwise the renewed session
        // would be closed as well.
        m_hook.onProcess = {};
    };
    const qsizetype logOns = m_hook.requests.size();
    core->ImportBlobs(m_stack, files, true);
    // One renewal is enough. Starting again from the first file would bring page1 in twice, so the
    // import has to resume at the file that failed.
    EXPECT_EQ(m_hook.requests.size(), logOns + 1);
    const QStringList pages = stackPages(*core);
    ASSERT_EQ(pages.size(), 3) << "no page twice";
    EXPECT_EQ(ListItemCount(m_stack), 3);
    QStringList names;
    QList<qint32> sortIds;
    for (const QString &id : pages) {
        TzqBlob b;
        ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(id), b));
        names << b.Name;
        sortIds << b.SortId;
    }
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("page1"), QStringLiteral("page2"), QStringLiteral("page3")}));
    // No gap and no duplicate: the refused upload must not use up a number.
    EXPECT_EQ(sortIds, (QList<qint32>{1, 2, 3}));
    EXPECT_EQ(serverBlobs(zqQS_Idle, false).size(), 3);
    for (const QString &f : files)
        EXPECT_FALSE(QFile::exists(f));
    EXPECT_FALSE(core->BatchOperationActive);
}

// A document file of one page, as another client hands it over.
QByteArray documentXml(const QString &Page)
{
    // Failures are reported with EXPECT because ASSERT needs a function that returns void.
    TDocumentQueueRecord document;
    InitQueueRecord(document);
    document.State = zqQS_Idle;
    EXPECT_TRUE(SetQueueBlob(document, Page, QStringLiteral("page1"), QByteArray(),
                             QStringLiteral("text/plain"), QStringLiteral(".txt"), false, QString(),
                             QString(), QByteArray(), -1, -1, zqCM_None));
    QByteArray xml;
    TzqQueueTools tools;
    EXPECT_TRUE(tools.CreateDocumentXML(document, xml, true)) << tools.Message.toStdString();
    return xml;
}

TEST_F(TackTest, DocumentFilesBecomeTacksOnTheServer)
{
    auto core = open();
    if (!core)
        return;
    // The file contains a complete document, so its import makes a tack and not a page of the
    // stack.
    const QString docFile = file(QStringLiteral("document.xml"), documentXml(pageFiles(1).constFirst()));
    core->ImportTacks({docFile}, true);
    EXPECT_FALSE(QFile::exists(docFile));
    const QString list = QString::fromLatin1(client().GetTackListXML(kInvoices));
    // The space after the tag name keeps longer names that begin the same way out of the count.
    EXPECT_EQ(list.count(QStringLiteral("<Document ")), 1) << list.toStdString();
    // Summed over the whole array, so it does not matter which entry the import was counted in.
    qint32 imports = 0;
    for (const TzqStatistic &hour : core->Statistics)
        imports += hour.DocImports;
    EXPECT_EQ(imports, 1);
}

TEST_F(TackTest, AutomaticImportTakesOnlyFilesBelowTheAllowedRoot)
{
    auto core = open();
    if (!core)
        return;
    const QString root = m_dir.file(QStringLiteral("import"));
    const QString outside = m_dir.file(QStringLiteral("elsewhere"));
    QDir().mkpath(root + QStringLiteral("/in"));
    QDir().mkpath(outside);
    // The XML file becomes a tack and the other three become stack pages. The last has no dot in
    // its name, so the pattern *.* has to mean every file.
    const QStringList taken{file(QStringLiteral("import/in/a.xml"), documentXml(pageFiles(1).constFirst())),
                            file(QStringLiteral("import/in/b.txt"), "page b"),
                            file(QStringLiteral("import/in/c.txt"), "page c"),
                            file(QStringLiteral("import/in/e"), "page e without an extension")};
    const QString secret = file(QStringLiteral("elsewhere/secret.txt"), "secret");
    // Two links lead out of the root: d.txt to a single file in a folder that is otherwise
    // allowed, and "out" to a whole folder. Neither may bring in the secret file.
    ASSERT_TRUE(QFile::link(secret, root + QStringLiteral("/in/d.txt")));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/out")));
    core->ActiveApplication.YonxApplication.AutoImportPath = root + QStringLiteral("/in/*.*");
    auto tacksOnServer = [&] {
        return QString::fromLatin1(client().GetTackListXML(kInvoices)).count(QStringLiteral("<Document "));
    };

    // Without the machine's setting nothing is taken.
    core->ExecuteAutoImport();
    for (const QString &f : taken)
        EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    EXPECT_TRUE(stackPages(*core).isEmpty());

    TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\talvo\\Dovra"),
                          QStringLiteral("AutoImportRoot"), Variant(root));
    // The same call as before; only the root in the registry is new, so that setting alone makes
    // the difference.
    core->ExecuteAutoImport();
    for (const QString &f : taken)
        EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
    // b.txt, c.txt and e make three pages and a.xml makes one tack. The linked d.txt adds nothing.
    EXPECT_EQ(stackPages(*core).size(), 3);
    EXPECT_EQ(tacksOnServer(), 1);
    EXPECT_TRUE(QFile::exists(secret));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/in/d.txt")).isSymLink())
        << "a link out of the folder stays";

    // A folder outside the root, also through a link inside it, is refused.
    for (const QString &path : {outside + QStringLiteral("/*.txt"), root + QStringLiteral("/out/*.txt"),
                                root + QStringLiteral("/in/../../elsewhere/*.txt")}) {
        // The three paths lie plainly outside, behind a link, and behind "..":
        // root/in/../../elsewhere begins with the root's text but leads to the folder beside it.
        // Comparing the start of the path would let the last two through.
        core->ActiveApplication.YonxApplication.AutoImportPath = path;
        core->ExecuteAutoImport();
        EXPECT_TRUE(QFile::exists(secret)) << path.toStdString();
    }
    // Unchanged counts show that the refused runs imported nothing; a source file left in place
    // would not prove that alone.
    EXPECT_EQ(stackPages(*core).size(), 3);
    EXPECT_EQ(tacksOnServer(), 1);
}

TEST_F(TackTest, PagesGoOnTheServerFirstAndLocallyOnlyOnceItTookThem)
{
    auto core = open();
    if (!core)
        return;
    core->ImportBlobs(m_stack, pageFiles(2), false);
    const QStringList pages = stackPages(*core);
    const QString ghostId = QStringLiteral("EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE");
    {
        // An active page that exists only in this client. The server cannot delete it, so it makes
        // a whole batch fail.
        rtl::WriteLock lock(core->BlobLock);
        TzqBlob &ghost = core->Blobs[core->GetFreeBlobSlot(ghostId.toLatin1())];
        ghost.Active = true;
        ghost.Id = TIdType(ghostId);
    }
    select(*core, pages + QStringList{ghostId});
    EXPECT_FALSE(zq::test::raised([&] { core->DeleteSelectedBlobs(); }).isEmpty());
    // Three are the two real pages and the ghost. The server must also still have both real ones,
    // so it did not delete part of the batch.
    EXPECT_EQ(stackPages(*core).size(), 3) << "the server refused the batch: nothing went here";
    EXPECT_EQ(serverBlobs(zqQS_Idle, false), pages);

    // Without the ghost the batch is accepted. The ghost was not selected and is therefore the one
    // page left in the store.
    select(*core, pages);
    core->DeleteSelectedBlobs();
    EXPECT_EQ(stackPages(*core), QStringList{ghostId});
    EXPECT_TRUE(serverBlobs(zqQS_Idle, false).isEmpty());
    EXPECT_FALSE(
        QFile::exists(core->GetBlobCachePath(TIdType(pages[0])) + pages[0] + QStringLiteral(".txt")));
}

} // namespace
} // namespace zq::dovra::test
