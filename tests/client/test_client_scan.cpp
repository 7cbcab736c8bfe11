/*
 * Drives the client core through whole scans and checks what arrives in its list views, in the
 * cache folder and on the test server, then checks how scanner profiles and favorites are stored.
 * A scan test gets its core from scanningCore, installs one profile with useProfile and calls
 * Scan; the pages come from the SANE test device or from TIFFs written into the simulation folder.
 * importPages works one level lower and runs a single import thread on given files. Lists, window
 * host and folders belong to the fixture, so rows, progress entries and message boxes add up over
 * the scans of a test unless it clears them.
 */
#include "AppFixture.h"

#include "client/zqDovraList.h"
#include "client/zqDovraThreads.h"
#include "platform/imagingkit/KitImaging.h"
#include "queue/zqQueueManager.h"
#include "support/SaneTestDevice.h"
#include "system/zqConfigTools.h"
#include "system/zqRegistry.h"
#include "system/zqToolsAvu2.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace zq {
namespace {

void requireSaneDevice()
{
    ZQ_REQUIRE_PEER(test::SaneTestDevice::available(), "SANE test backend (sane-utils)");
}

} // namespace
} // namespace zq

namespace zq::dovra {
namespace {

using namespace test;
using namespace Qt::StringLiterals;
using imagingkit::TGdPNetImaging;

// What a test page shows: enough black to count as a page worth keeping, or nothing at all, which
// blank page removal should drop.
enum class PageKind { Text, Blank };

// A page of 400 x 300 pixels: white, or with a black block over a fifth of it.
QImage pageImage(PageKind kind)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (kind == PageKind::Text) {
        // The painter lives only in this block, so painting has ended before the image is handed
        // out.
        QPainter painter(&image);
        // 200 x 120 are 24,000 of the 120,000 pixels, so a Text page is 80 % white, far below the
        // 99.5 that baseProfile puts into BlankWhiteness, while a Blank page is 100 % white.
        // Neither kind comes near the limit.
        painter.fillRect(40, 40, 200, 120, Qt::black);
    }
    return image;
}

// A TIFF of these pages.
void writeTiff(const QString &path, const QList<PageKind> &pages)
{
    TGdPNetImaging kit;
    // The list must hold at least one page, as first() has no answer for an empty one.
    const int first = kit.CreateGdPictureImageFromDIB(pageImage(pages.first()));
    const int tiff = kit.TiffCreateMultiPageFromGdPictureImage(first);
    // Starts at 1 because page 0 is already in the TIFF: it was created from that image.
    for (qsizetype i = 1; i < pages.size(); ++i) {
        const int page = kit.CreateGdPictureImageFromDIB(pageImage(pages[i]));
        // A failed ASSERT leaves just this helper. The failure is recorded, but the calling test
        // goes on, and its own checks on the file then fail as well.
        ASSERT_EQ(kit.TiffAppendPageFromGdPictureImage(tiff, page), 0);
        (void)kit.ReleaseGdPictureImage(page);
    }
    // The file is written while both image handles are still held; they are released after it.
    ASSERT_EQ(kit.TiffSaveMultiPageToFile(tiff, path, imagingkit::TiffCompression::Lzw), 0);
    (void)kit.ReleaseGdPictureImage(tiff);
    (void)kit.ReleaseGdPictureImage(first);
}

// Pages of a TIFF and the bit depth of the last one; 0 pages when it cannot be read.
QPair<int, int> tiffPages(const QString &path)
{
    TGdPNetImaging kit;
    const int id = kit.TiffCreateMultiPageFromFile(path);
    // An id of 0 means the kit could not open the file, so there is no handle to release.
    if (id == 0)
        return {0, 0};
    // The count doubles as the number of the last page, since the kit numbers pages from 1: of 3
    // pages, page 3 is selected.
    const int count = kit.TiffGetPageCount(id);
    (void)kit.TiffSelectPage(id, count);
    // Holds for the page selected just before, thus for the last one.
    const int depth = kit.GetBitDepth(id);
    (void)kit.ReleaseGdPictureImage(id);
    return {count, depth};
}

// Common ground for the scan profiles of these tests. Whatever a test does not set afterwards,
// such as blank page removal or the scan source, keeps the default of TzqScannerProfile.
TzqScannerProfile baseProfile(const QString &name)
{
    TzqScannerProfile p;
    p.Active = true;
    p.Name = name;
    p.JpegQuality = 90;
    p.BlankWhiteness = 99.5;
    return p;
}

// Fixture for scans. The core gets plain pointers to the two lists and a handler that captures
// this object; tests hold the core in a local variable, so it is gone before the fixture and its
// lists are.
class ClientScanTest : public ClientAppTest
{
protected:
    // Invoices opened with the stack list and the simulation's folder; progress recorded.
    std::unique_ptr<TzqDovraTools> scanningCore()
    {
        serveApplication();
        // A fatal failure or a skip inside serveApplication returns from that call alone, so it
        // has to be asked for here. The null pointer passes it on, and a test ends at once when it
        // gets one.
        if (HasFatalFailure() || IsSkipped())
            return nullptr;
        auto core = openedCore();
        // The views have to be in place before the first scan, because the tests read the scanned
        // pages from their rows.
        core->ComponentPool.StackListView = &stack;
        core->ComponentPool.BindingsListView = &bindings;
        // The same folder that simulation() puts in front of its mask, so files a test writes to
        // sim/ are the ones a simulated scan finds.
        core->ScanEngine->SimulationPath = m_dir.file(u"sim"_s);
        core->ScanEngine->Debug = false;
        QDir().mkpath(core->ScanEngine->SimulationPath);
        // Taken before the handler is replaced, so that the recorder can pass each text on to the
        // one the core had installed. Without it the wait window would no longer get its texts.
        auto forward = core->ScanEngine->OnSetWaitFormText();
        core->ScanEngine->SetOnSetWaitFormText(
            [this, forward](const QString &Status, qint32 Progress, const QString &Operation, bool Big) {
                // Text and percentage become one entry, for example "Acquiring images...
                // 00010@50", which a test can count or look for as a whole.
                progress << Status + u'@' + QString::number(Progress);
                forward(Status, Progress, Operation, Big);
            });
        return core;
    }
    // Replaces the whole profile list by this one and flags the change, because several tests
    // switch profiles between two scans of the same core.
    void useProfile(TzqDovraTools &core, const TzqScannerProfile &profile)
    {
        core.ScanProfiles = {profile};
        core.ScanEngine->ScanProfileChanged = true;
    }
    TzqScannerProfile simulation(const QString &mask)
    {
        TzqScannerProfile p = baseProfile(u"sim"_s);
        p.Technology = TzqScannerTechnology::zqST_Simulation;
        p.Device = m_dir.file(u"sim/"_s) + mask;
        return p;
    }
    // The blobs of the open application on the server.
    QList<zq::TzqBlob> serverBlobs()
    {
        // Logs on with a client of its own, so the answer is what the server holds and not what
        // the core believes to be there.
        TzqYonxClientTools c(m_server->url());
        c.UserName = u"alice"_s;
        c.Password = u"secret-a"_s;
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failed
        // logon the function still returns a list, with the failure on record.
        EXPECT_TRUE(c.CreateSession());
        return TzqYonxClientTools::GetBlobsFromBlobListXML(c.GetBlobListXML(kInvoices));
    }
    // The pages of the last scan that the import threads took (discarded ones too).
    static QList<TzqScanBlob> scanned(TzqDovraTools &core)
    {
        // Failed pages are among them too, so a test can look at their Error and Message after the
        // scan.
        QList<TzqScanBlob> list;
        for (const TzqScanBlob &b : std::as_const(core.ScanEngine->Blobs))
            if (b.Active)
                list << b;
        return list;
    }
    // One import thread over these files as the scan engine would hand them out; the records as
    // the thread reported them.
    QList<TzqScanBlob> importPages(TzqDovraTools &core, const TzqScannerProfile &profile,
                                   const QStringList &files, const TzqScannerDeviceCapabilities &caps,
                                   const QString &queue = kInvoices)
    {
        // Guards both lists: the two callbacks run on the import thread while this thread polls
        // the number of finished pages.
        std::mutex lock;
        QList<TzqScanBlob> jobs;
        QList<TzqScanBlob> done;
        for (qsizetype i = 0; i < files.size(); ++i) {
            TzqScanBlob b;
            b.Active = true;
            // The fresh id names the page from here on: the cached file, its thumbnail and a page
            // kept after a failure are all found under it, not under the source's file name.
            b.Id = TzqTools::CreateId();
            b.Path = files[i];
            b.Name = QFileInfo(files[i]).completeBaseName();
            // Lower case with the dot, so "long.tiff" gives ".tiff". The thread may report another
            // extension in the end, as it does for a colour JPEG that becomes a TIFF.
            b.Extension = u'.' + QFileInfo(files[i]).suffix().toLower();
            b.Size = quint32(QFileInfo(files[i]).size());
            // Counts from 1, in the order of the files.
            b.SortId = quint32(i + 1);
            jobs << b;
        }
        TzqScanImportThreadSettings s;
        s.Fallback = true;
        // Hands out each job once, from the front. When none is left the thread gets a default
        // record, whose empty fields replace whatever it held.
        s.GetBlobJobCallBackProc = [&](quint32, TzqScanBlob &b) {
            std::lock_guard guard(lock);
            b = jobs.isEmpty() ? TzqScanBlob() : jobs.takeFirst();
        };
        s.SetBlobJobCallBackProc = [&](quint32, TzqScanBlob &b) {
            std::lock_guard guard(lock);
            done << b;
        };
        s.YonxSessionId = core.YonxSessionId.toString();
        s.YonxServerUrl = core.YonxServerURL;
        // A parameter, so that a test can aim the upload at a queue where it cannot succeed.
        s.YonxQueueName = queue;
        s.YonxUserName = core.UserName;
        s.AllowPlainHttp = core.YonxClient->AllowPlainHttp;
        s.CachePath = core.GetBlobCachePath(TIdType());
        s.FailedPath = core.GetFailedPagesPath();
        s.ScanProfile = profile;
        s.DeviceCapabilities = caps;
        TImportCompilerThread thread(s);
        thread.Start();
        // Ends when every file has been reported, whether it was imported, discarded or failed. On
        // a timeout the failure is recorded and the thread is still ended below.
        EXPECT_TRUE(waitFor([&] {
            std::lock_guard guard(lock);
            return done.size() == files.size();
        }));
        // The thread must be over before this function returns, since its callbacks refer to the
        // lock and the lists, which are locals here. Terminate asks it to stop and WaitFor waits
        // until it has.
        thread.Terminate();
        thread.WaitFor();
        // Read without the lock, which is fine once the thread has ended.
        return done;
    }
    // Adds up all entries, so a test need not know how the core splits its statistics.
    static qint32 scansCounted(const TzqDovraTools &core)
    {
        qint32 scans = 0;
        for (const TzqStatistic &s : core.Statistics)
            scans += s.Scans;
        return scans;
    }
    // Uses the extension in the record the thread reported, not that of the source: colour.jpg is
    // found as "<id>.tif".
    static QString cacheFile(TzqDovraTools &core, const TzqScanBlob &b)
    {
        return core.GetBlobCachePath(b.Id) + b.Id.toString() + b.Extension;
    }

    TzqDovraList stack{u"stack"_s, true};
    TzqDovraList bindings{u"bindings"_s, true};
    // One entry per progress call, kept over all scans of a test. That is why two feeder scans of
    // ten pages hold the text for page 10 twice.
    QStringList progress;
};

// Fixture for scans from the SANE test device. Its tests are skipped on a machine that lacks the
// device, while those of ClientScanTest, which use files, still run there.
class ClientSaneScanTest : public ClientScanTest
{
protected:
    void SetUp() override
    {
        ClientScanTest::SetUp();
        requireSaneDevice(); // skips the test when the device is missing
    }
    // Constructed together with the fixture, thus before SetUp asks whether the device is
    // available.
    zq::test::SaneTestDevice sane;
};

// Two feeder scans one after the other must form one run of twenty pages: the second batch
// continues the sort numbers of the first, and statistics and progress cover both.
TEST_F(ClientSaneScanTest, TwentyFeederPagesGoIntoTheStackWithProgress)
{
    auto core = scanningCore();
    if (!core)
        return;
    TzqScannerProfile p = baseProfile(u"sane"_s);
    p.Technology = TzqScannerTechnology::zqST_TWAIN;
    p.Device = zq::test::SaneTestDevice::deviceName();
    // At 50 dpi an A7 sheet of 74 x 105 mm is only about 146 x 207 pixels, which keeps twenty
    // pages quick to scan and upload.
    p.Resolution = 50;
    p.PixelType = zqPT_Gray;
    p.ScanSource = zqSS_Feeder;
    p.PageSize = u"A7"_s;
    useProfile(*core, p);
    // The test device's feeder holds ten sheets: the operator loads it twice.
    ASSERT_TRUE(core->Scan(TzqScanTask::zqST_Default, -1, QByteArray()))
        << core->DevLog->Text().toStdString();
    ASSERT_TRUE(core->Scan(TzqScanTask::zqST_Default, -1, QByteArray()));

    // An ASSERT, because the loop below reads rows 0 to 19 and needs them to exist.
    ASSERT_EQ(ListItemCount(&stack), 20);
    for (qint32 row = 0; row < 20; ++row) {
        SCOPED_TRACE(row);
        TzqBlob b;
        ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(ListItemId(&stack, row)), b));
        // Sort numbers run from 1 to 20 without a gap, so the first page of the second batch, in
        // row 10, has 11 and not 1 again.
        EXPECT_EQ(b.SortId, row + 1);
        EXPECT_EQ(b.Extension, u".jpg"_s);
        EXPECT_TRUE(b.Cached);
        // A cached page consists of three files with its id as the common start: the page, its
        // thumbnail and its info.
        const QString base = core->GetBlobCachePath(b.Id) + b.Id.toString();
        EXPECT_TRUE(QFile::exists(base + u".jpg"_s));
        EXPECT_TRUE(QFile::exists(base + u"_thumb.jpg"_s));
        EXPECT_TRUE(QFile::exists(base + u"_info.xml"_s));
    }
    EXPECT_EQ(serverBlobs().size(), 20);
    EXPECT_EQ(scansCounted(*core), 20);
    // Each page was announced, the wait counted down to 100 % and the pages were taken in to 100 %.
    EXPECT_EQ(progress.count(u"Acquiring images... 00010@50"_s), 2);
    EXPECT_TRUE(progress.contains(u"Waiting for background processing (0 pages left)...@100"_s));
    EXPECT_EQ(core->ScanEngine->ThreadProcCount, 20u);
    EXPECT_FALSE(core->BatchOperationActive);
    // A scan without trouble asks the operator nothing; a box here would mean that a page failed
    // or was left over.
    EXPECT_TRUE(m_host.boxes.isEmpty());
    core->CloseApplication(true);
}

// The main window's host on a loaded machine: waiting lets every queued event run, the scanned
// pages' included, and repainting the window takes a while, in which further pages arrive.
class EventWindowHost : public FakeWindowHost
{
public:
    void ProcessMessages() override
    {
        FakeWindowHost::ProcessMessages();
        // Runs events in the middle of a wait inside Scan, so handlers for scanned pages can be
        // entered while the core is still busy with earlier ones. The order of the pages has to
        // survive that.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the repaint's time, not a wait
    }
};

// Pages reach the server in the order they were scanned, batch after batch, also while every core
// of the machine is busy and the wait window lets queued events run.
TEST_F(ClientSaneScanTest, FeederPagesReachTheServerInScanOrderOnABusyMachine)
{
    auto core = scanningCore();
    if (!core)
        return;
    EventWindowHost host;
    // Must be undone before the test ends: host is declared after core and is therefore destroyed
    // first.
    core->WindowHost = &host;
    TzqScannerProfile p = baseProfile(u"sane"_s);
    p.Technology = TzqScannerTechnology::zqST_TWAIN;
    p.Device = zq::test::SaneTestDevice::deviceName();
    p.Resolution = 50;
    p.PixelType = zqPT_Gray;
    p.ScanSource = zqSS_Feeder;
    p.PageSize = u"A7"_s;
    useProfile(*core, p);
    std::vector<std::jthread> busy;
    // One spinning thread for each hardware thread. hardware_concurrency() may return 0 when it
    // does not know, hence the minimum of 1.
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
        busy.emplace_back([](std::stop_token stop) {
            // volatile keeps the compiler from dropping the counting, so the loop really burns
            // time until it is asked to stop.
            volatile quint64 spin = 0;
            while (!stop.stop_requested())
                spin = spin + 1;
        });
    QStringList expected;
    for (int batch = 0; batch < 3; ++batch) {
        ASSERT_TRUE(core->Scan(TzqScanTask::zqST_Default, -1, QByteArray()))
            << core->DevLog->Text().toStdString();
        // Page names start again with every batch: Scan_0001 to Scan_0010 come three times, 30
        // entries in all. A page that slips into a neighbouring batch or swaps places with the
        // next one breaks the sequence.
        for (int page = 1; page <= 10; ++page)
            expected << u"Scan_%1"_s.arg(page, 4, 10, QLatin1Char('0'));
    }
    // Destroying a jthread requests its stop and joins it, so the machine is free again before the
    // results are read.
    busy.clear();
    QList<zq::TzqBlob> stored = serverBlobs();
    // Stable, so pages that share a sort number stay in the order in which the server listed them.
    std::stable_sort(stored.begin(), stored.end(),
                     [](const zq::TzqBlob &a, const zq::TzqBlob &b) { return a.SortId < b.SortId; });
    QStringList names;
    for (const zq::TzqBlob &b : std::as_const(stored))
        names << b.BlobName;
    // Compared as one string, so that a failure prints both sequences in full and shows where they
    // part.
    EXPECT_EQ(names.join(u',').toStdString(), expected.join(u',').toStdString());
    // The same check from the client's side: here the order is that of the rows, not of the sort
    // numbers.
    QStringList listed;
    for (qint32 row = 0; row < ListItemCount(&stack); ++row) {
        TzqBlob b;
        ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(ListItemId(&stack, row)), b));
        listed << b.Name;
    }
    EXPECT_EQ(listed.join(u',').toStdString(), expected.join(u',').toStdString())
        << "the stack shows them in the same order";
    // Puts back the fixture's host, which outlives the core, before closing uses the window again.
    core->WindowHost = &m_host;
    core->CloseApplication(true);
}

// Scan called from a script must act like Scan called by the operator. It runs first without a
// profile, where the reason has to reach the script's error text, and then with one.
TEST_F(ClientSaneScanTest, ScriptsScanIntoTheStackOrLearnWhyNot)
{
    auto core = scanningCore();
    if (!core)
        return;
    // The script raises an exception when Scan returns False, so a refused scan makes the whole
    // script run fail instead of passing unnoticed.
    auto holder = core->InitScriptEngine("ADI.scan", "begin if not zqApplication.Scan then "
                                                     "raise Exception.Create('nothing scanned'); end.");
    auto scan = [&](QString &Error) {
        TzqScriptResources resources;
        return core->ExecuteEventScript(holder.get(), QByteArray(), Error, resources, u"scan"_s, false,
                                        false);
    };
    QString error;
    // Leaves no profile at all, so the scan has to give up before it reaches any device.
    core->ScanProfiles.clear();
    EXPECT_FALSE(scan(error));
    EXPECT_TRUE(error.contains(u"no active scanner profiles found!")) << error.toStdString();
    EXPECT_EQ(ListItemCount(&stack), 0);

    TzqScannerProfile p = baseProfile(u"sane"_s);
    p.Technology = TzqScannerTechnology::zqST_TWAIN;
    p.Device = zq::test::SaneTestDevice::deviceName();
    p.Resolution = 50;
    p.PixelType = zqPT_Gray;
    // The scan source keeps its default here, unlike in the feeder tests, and the device delivers
    // a single page.
    p.PageSize = u"A7"_s;
    useProfile(*core, p);
    ASSERT_TRUE(scan(error)) << error.toStdString();
    ASSERT_EQ(ListItemCount(&stack), 1) << "one flatbed page";
    EXPECT_EQ(serverBlobs().size(), 1);
    EXPECT_FALSE(core->BatchOperationActive);
    core->CloseApplication(true);
}

// Sends one file after another through an import thread and checks page count, extension and
// cached files against a table. At the end comes a page whose upload fails.
TEST_F(ClientScanTest, ImportThreadsCorrectPagesAsTheProfileAsks)
{
    auto core = scanningCore();
    if (!core)
        return;
    // Apart from the simulation folder, as these files are handed to the thread directly and no
    // scan should pick them up.
    const QString sim = m_dir.file(u"in/"_s);
    QDir().mkpath(sim);
    // One row of the table: the file to write, the profile's and the device's settings, and what
    // must be left of the page afterwards.
    struct Case
    {
        const char *file;
        QList<PageKind> pages; // empty: a colour JPEG
        bool removeBlank;
        // Asks for a second version of a colour page. The JPEG then ends up as a TIFF with two
        // pages.
        bool dualStream;
        // Tells the thread that the scanner drops blank pages itself. It then leaves them alone
        // even if the profile asks for their removal, so device.tif keeps all 3 pages.
        bool deviceRemovesBlanks;
        int pagesAfter;        // 0: discarded
        const char *extension; // of the cached file
    };
    // three.tif shows the usual case: text, blank, text with removal on leaves 2 pages. In
    // blank.tif nothing is left, so the file is discarded as a whole. It is the only such case, so
    // five of the six files are expected on the server.
    const Case cases[] = {
        {"plain.tif", {PageKind::Text, PageKind::Blank}, false, false, false, 2, ".tif"},
        {"three.tif", {PageKind::Text, PageKind::Blank, PageKind::Text}, true, false, false, 2, ".tif"},
        {"device.tif", {PageKind::Text, PageKind::Blank, PageKind::Text}, true, false, true, 3, ".tif"},
        {"blank.tif", {PageKind::Blank, PageKind::Blank, PageKind::Blank}, true, false, false, 0, ""},
        // Only the blank page goes, whatever the TIFF's extension.
        {"long.tiff", {PageKind::Blank, PageKind::Text}, true, false, false, 1, ".tiff"},
        {"colour.jpg", {}, false, true, false, 2, ".tif"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString source = sim + QLatin1String(c.file);
        if (c.pages.isEmpty()) {
            QImage colour(300, 200, QImage::Format_RGB32);
            colour.fill(QColor(0x33, 0x66, 0xCC));
            ASSERT_TRUE(colour.save(source, "JPEG"));
        } else {
            writeTiff(source, c.pages);
        }
        // Read before the import, which removes the source.
        const QByteArray original = zq::test::contentOf(source);
        TzqScannerProfile p = baseProfile(u"corrections"_s);
        p.RemoveBlankPages = c.removeBlank;
        p.SoftDualStream = c.dualStream;
        p.PixelType = zqPT_Color;
        TzqScannerDeviceCapabilities caps;
        // The capability comes from the device, the wish from the profile; together they decide
        // whether the thread looks for blank pages.
        caps.BlankPages = c.deviceRemovesBlanks;
        const QList<TzqScanBlob> pages = importPages(*core, p, {source}, caps);
        ASSERT_EQ(pages.size(), 1);
        const TzqScanBlob &page = pages.first();
        EXPECT_FALSE(page.Error) << page.Message.toStdString();
        // The source goes in every case, also when its pages are discarded.
        EXPECT_FALSE(QFile::exists(source));
        // A discarded page is no error: it is reported with Disabled set and has no cached file,
        // so the checks below do not apply to it.
        if (c.pagesAfter == 0) {
            EXPECT_TRUE(page.Disabled);
            continue;
        }
        EXPECT_FALSE(page.Disabled);
        EXPECT_EQ(page.Extension, QLatin1String(c.extension));
        const QString cached = cacheFile(*core, page);
        ASSERT_TRUE(QFile::exists(cached));
        // The size must be that of the cached file, since corrections may have made it differ from
        // the source.
        EXPECT_EQ(page.Size, quint32(QFileInfo(cached).size()));
        EXPECT_EQ(tiffPages(cached).first, c.pagesAfter);
        // Applies to plain.tif alone: the other rows ask for a correction, which may write the
        // TIFF anew with other bytes.
        if (!c.removeBlank && !c.dualStream) {
            EXPECT_EQ(zq::test::contentOf(cached), original); // no correction: as scanned
        }
        const QString base = core->GetBlobCachePath(page.Id) + page.Id.toString();
        EXPECT_TRUE(QFile::exists(base + u"_thumb.jpg"_s));
        EXPECT_TRUE(zq::test::contentOf(base + u"_info.xml"_s).contains(QByteArray::number(c.pagesAfter)));
    }
    // Every kept page reached the server; nothing stays in the input folder.
    EXPECT_EQ(serverBlobs().size(), 5);
    EXPECT_TRUE(QDir(sim).entryList(QDir::Files).isEmpty());

    // An upload that keeps failing keeps the page in the folder of failed pages.
    CompilerTiming().UploadRetryPause = 5;
    writeTiff(sim + u"lost.tif"_s, {PageKind::Text});
    // The queue named here is not one the server takes pages for, so each attempt to upload fails
    // until the thread gives up.
    const QList<TzqScanBlob> lost =
        importPages(*core, baseProfile(u"none"_s), {sim + u"lost.tif"_s}, {}, u"/YONX/DOVRA/Nowhere"_s);
    ASSERT_EQ(lost.size(), 1);
    EXPECT_TRUE(lost[0].Error);
    EXPECT_TRUE(lost[0].Message.startsWith(u"blob upload exception ("_s)) << lost[0].Message.toStdString();
    // Kept under the page's id, not as lost.tif, so failed pages with the same source name cannot
    // replace one another.
    EXPECT_TRUE(QFile::exists(core->GetFailedPagesPath() + lost[0].Id.toString() + u".tif"_s));
    // A page that never reached the server must not look like a cached one.
    EXPECT_FALSE(QFile::exists(cacheFile(*core, lost[0])));
    core->CloseApplication(true);
}

// One of three pages fails, and the operator is asked what to do with the rest. The second half
// checks how a scan treats a page that is still lying in the scan folder.
TEST_F(ClientScanTest, FailedPagesAreKeptAndDroppingRemovesTheGoodOnesFromTheServer)
{
    auto core = scanningCore();
    if (!core)
        return;
    const QString sim = m_dir.file(u"sim/"_s);
    writeTiff(sim + u"a.tif"_s, {PageKind::Text});
    writeTiff(sim + u"b.tif"_s, {PageKind::Text});
    // An extension no cache file may carry fails its page.
    writeTiff(sim + u"c.notanextension"_s, {PageKind::Text});
    // The bare mask takes every file in the folder, so the one with the odd extension is scanned
    // along with the two TIFFs.
    useProfile(*core, simulation(u"*"_s));
    // Answers the question about the failed import with No: the good pages are to be dropped as
    // well, and Scan returns false.
    m_host.answer = mrNo;
    EXPECT_FALSE(core->Scan(TzqScanTask::zqST_Default, -1, QByteArray()));
    QList<TzqScanBlob> pages = scanned(*core);
    // All three pages were taken in, and the files come in the order of their names, so index 2 is
    // the one that fails.
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(pages[2].Error);
    EXPECT_TRUE(pages[2].Message.contains(u"page kept in "_s + core->GetFailedPagesPath()))
        << pages[2].Message.toStdString();
    EXPECT_EQ(ListItemCount(&stack), 0);
    EXPECT_TRUE(serverBlobs().isEmpty()); // the good pages went again
    EXPECT_TRUE(m_host.boxes.last().Text.contains(u"IMPORTEXCEPTIONIMPORTQUEST"_s));
    EXPECT_EQ(scansCounted(*core), 2); // every page that reached the server counts

    // From here on questions are answered with Yes, which for a leftover page means keeping it.
    m_host.answer = mrYes;

    // A page an earlier scan left in the scan folder is offered before the folder is emptied.
    const QString leftover = core->GetImportPath() + u"0123456789ABCDEF0123456789ABCDEF.tif"_s;
    writeTiff(leftover, {PageKind::Text});
    // Empties the record, so that the first box found below belongs to the next scan.
    m_host.boxes.clear();
    EXPECT_TRUE(core->Scan(TzqScanTask::zqST_Default, -1, QByteArray()));
    ASSERT_FALSE(m_host.boxes.isEmpty());
    EXPECT_TRUE(m_host.boxes.first().Text.contains(leftover));
    // The leftover is moved, not copied: it appears under the same name among the failed pages and
    // is gone from the scan folder.
    EXPECT_TRUE(QFile::exists(core->GetFailedPagesPath() + QFileInfo(leftover).fileName()));
    EXPECT_FALSE(QFile::exists(leftover));
    // The scan folder and the folder of failed pages are the operator's alone.
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Qt reports the rights of the current user in bits of their own, ReadUser, WriteUser and
    // ExeUser, together 0x0700. They are masked out, which leaves owner, group and others; any
    // right for the last two fails the comparison.
    EXPECT_EQ(QFile::permissions(core->GetImportPath()) & ~QFile::Permissions(0x0700), ownerOnly);
    EXPECT_EQ(QFile::permissions(core->GetFailedPagesPath()) & ~QFile::Permissions(0x0700), ownerOnly);
    core->CloseApplication(true);
}

// Follows scans into three places: a tack in the bindings list, the end of the stack, and the slot
// of a page that is already there.
TEST_F(ClientScanTest, PagesGoWhereTheOperatorPointsAndAReplacedBlobKeepsItsPlace)
{
    auto core = scanningCore();
    if (!core)
        return;
    const QString sim = m_dir.file(u"sim/"_s);
    // Writes the two pages again under the same names, for use before a scan that needs fresh
    // input.
    auto two = [&] {
        writeTiff(sim + u"p1.tif"_s, {PageKind::Text});
        writeTiff(sim + u"p2.tif"_s, {PageKind::Text});
    };
    useProfile(*core, simulation(u"*.tif"_s));

    // A tack on the server with its row and one page row, then another tack.
    TIdType tackA;
    TIdType tackB;
    {
        // This client is used to create the tacks and nothing else. The core hears of them through
        // the rows added below.
        TzqYonxClientTools c(m_server->url());
        c.UserName = u"alice"_s;
        c.Password = u"secret-a"_s;
        ASSERT_TRUE(c.CreateSession());
        TDocumentQueueRecord document;
        InitQueueRecord(document);
        c.CreateTack(kInvoices, document, m_dir.file(u"tc"_s) + u'/', false, tackA);
        c.CreateTack(kInvoices, document, m_dir.file(u"tc"_s) + u'/', false, tackB);
    }
    // Makes rows T, B, T: the first tack, a page in it, and the second tack, which marks where the
    // first one ends.
    InsertListItem(&bindings, -1, QString(), tackA.toString(), u"T"_s);
    InsertListItem(&bindings, -1, QString(), u"0123456789ABCDEF0123456789ABCDEF"_s, u"B"_s);
    InsertListItem(&bindings, -1, QString(), tackB.toString(), u"T"_s);
    // Without a focused row nothing is scanned.
    two();
    EXPECT_FALSE(core->Scan(TzqScanTask::zqST_Default, -1, tackA.toByteArray()));
    // The refused scan left its input alone, so the next scan finds the same two files.
    EXPECT_TRUE(QFile::exists(sim + u"p1.tif"_s));
    // A default scan goes to the end of the focused tack, before the next tack's row.
    SelectListItem(&bindings, 1, false);
    ASSERT_TRUE(core->Scan(TzqScanTask::zqST_Default, -1, tackA.toByteArray()));
    // Three rows plus two pages. The order is now T, B, B, B, T, with the new pages in rows 2 and
    // 3 and the second tack moved from row 2 to row 4.
    ASSERT_EQ(ListItemCount(&bindings), 5);
    EXPECT_EQ(ListItemKind(&bindings, 4), u"T"_s);
    EXPECT_EQ(ListItemKind(&bindings, 2), u"B"_s);
    TzqBlob tacked;
    ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(ListItemId(&bindings, 2)), tacked));
    EXPECT_TRUE(tacked.Tacked);
    EXPECT_EQ(tacked.TackId, tackA);

    // An insert scan without a focused stack row appends like a default one.
    two();
    // No row is current, so there is no place to insert at. The stack is still empty here, as the
    // earlier pages went into the bindings.
    stack.SetCurrent(-1);
    ASSERT_TRUE(core->Scan(TzqScanTask::zqST_Insert, -1, QByteArray()));
    ASSERT_EQ(ListItemCount(&stack), 2);
    const QString firstId = ListItemId(&stack, 0);
    const QString secondId = ListItemId(&stack, 1);

    // Replacing keeps the id and the row; the page's stages start again with priority, and the
    // server holds the new content.
    writeTiff(sim + u"new.tif"_s, {PageKind::Text, PageKind::Text, PageKind::Text});
    // Narrows the mask to the one file that is to replace the page.
    useProfile(*core, simulation(u"new.tif"_s));
    // Replace wants the core's internal index of the blob, not its row. Default and insert scans
    // pass -1 in its place.
    const qint32 slot = core->GetBlobIntId(TIdType(secondId));
    // The threads are halted before the page is swapped; the wait at the end of the test then
    // looks for results that belong to the new content.
    core->StopCompilerThreads();
    ASSERT_TRUE(core->Scan(TzqScanTask::zqST_Replace, slot, QByteArray()));
    EXPECT_EQ(ListItemId(&stack, 1), secondId);
    EXPECT_EQ(ListItemId(&stack, 0), firstId);
    EXPECT_EQ(ListItemCount(&stack), 2);
    TzqBlob replaced;
    ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(secondId), replaced));
    EXPECT_TRUE(replaced.Cached);
    // The core's record has to follow the new file, so its size is compared with that of the
    // cached page.
    EXPECT_EQ(replaced.Size,
              qint32(QFileInfo(core->GetBlobCachePath(replaced.Id) + secondId + u".tif"_s).size()));
    TzqYonxClientTools c(m_server->url());
    c.UserName = u"alice"_s;
    c.Password = u"secret-a"_s;
    ASSERT_TRUE(c.CreateSession());
    c.GetBlob(TIdType(secondId), m_dir.file(u"fetched.tif"_s));
    // Three pages tell the new content from the old, which was a single page, and they come from
    // the server rather than the cache.
    EXPECT_EQ(tiffPages(m_dir.file(u"fetched.tif"_s)).first, 3);
    // Polled, because thumbnail and page count are worked out in the background after Scan has
    // returned.
    EXPECT_TRUE(waitFor([&] {
        TzqBlob b;
        return core->GetBlobInfoStructure(TIdType(secondId), b) && b.CompilerStatus.Thumbnail &&
               b.PageCount == 3;
    }));
    core->CloseApplication(true);
}

// The failure case of a replacement: when the new page cannot be imported and the operator
// declines, id, row, cached file and server content must all be as before.
TEST_F(ClientScanTest, AReplaceAnsweredNoKeepsTheOriginalPageOnTheServerAndInTheCache)
{
    auto core = scanningCore();
    if (!core)
        return;
    const QString sim = m_dir.file(u"sim/"_s);
    writeTiff(sim + u"old.tif"_s, {PageKind::Text, PageKind::Text});
    useProfile(*core, simulation(u"*.tif"_s));
    ASSERT_TRUE(core->Scan(TzqScanTask::zqST_Default, -1, QByteArray()));
    ASSERT_EQ(ListItemCount(&stack), 1);
    const QString id = ListItemId(&stack, 0);
    const QString cached = core->GetBlobCachePath(TIdType(id)) + id + u".tif"_s;
    // A file that cannot be read gives a marker instead of an empty array, so a missing file is
    // not mistaken for an empty one.
    auto bytes = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    const QByteArray original = bytes(cached);
    // Without this check, two unreadable files would both give the marker and the comparisons
    // below would pass for nothing.
    ASSERT_NE(original, QByteArray("<none>"));

    // The new page fails (an extension no cache file may carry) and the operator drops it.
    writeTiff(sim + u"new.notanextension"_s, {PageKind::Text});
    useProfile(*core, simulation(u"new.notanextension"_s));
    core->StopCompilerThreads();
    // No means that the import is given up, which here must not take the original page with it.
    m_host.answer = mrNo;
    EXPECT_FALSE(core->Scan(TzqScanTask::zqST_Replace, core->GetBlobIntId(TIdType(id)), QByteArray()));
    EXPECT_TRUE(m_host.boxes.last().Text.contains(u"IMPORTEXCEPTIONIMPORTQUEST"_s));
    ASSERT_EQ(ListItemCount(&stack), 1);
    EXPECT_EQ(ListItemId(&stack, 0), id);
    EXPECT_EQ(bytes(cached), original) << "the cache keeps the page";
    const QList<zq::TzqBlob> onServer = serverBlobs();
    // Exactly one blob, still with the old id: the attempt neither removed the original nor left a
    // second page behind.
    ASSERT_EQ(onServer.size(), 1);
    EXPECT_EQ(QString::fromLatin1(onServer[0].BlobRefId), id);
    TzqYonxClientTools c(m_server->url());
    c.UserName = u"alice"_s;
    c.Password = u"secret-a"_s;
    ASSERT_TRUE(c.CreateSession());
    c.GetBlob(TIdType(id), m_dir.file(u"fetched.tif"_s));
    EXPECT_EQ(bytes(m_dir.file(u"fetched.tif"_s)), original) << "the server keeps the page";
    core->CloseApplication(true);
}

// Dropping needs the right to delete. Where the server refuses it, the pages stay there, so the
// client has to show them instead of pretending they are gone.
TEST_F(ClientScanTest, DroppedPagesTheServerKeepsInABindingAreShownAndTheOperatorIsTold)
{
    auto core = scanningCore();
    if (!core)
        return;
    const QString sim = m_dir.file(u"sim/"_s);
    TIdType tack;
    {
        TzqYonxClientTools c(m_server->url());
        c.UserName = u"alice"_s;
        c.Password = u"secret-a"_s;
        ASSERT_TRUE(c.CreateSession());
        TDocumentQueueRecord document;
        InitQueueRecord(document);
        c.CreateTack(kInvoices, document, m_dir.file(u"tc"_s) + u'/', false, tack);
    }
    InsertListItem(&bindings, -1, QString(), tack.toString(), u"T"_s);
    SelectListItem(&bindings, 0, false);
    // A clerk who scans but may not delete pages of a binding.
    QStringList rights;
    // Builds the list from all known rights but one, so the clerk can still log on and scan, and
    // just the deletion is refused.
    for (const TzqYonxPermissions::Right &r : TzqYonxPermissions::Rights())
        if (QLatin1StringView(r.Name) != "Documents_Delete"_L1)
            rights << QString::fromLatin1(r.Name);
    setRights(u"alice"_s, rights.join(u','));
    writeTiff(sim + u"a.tif"_s, {PageKind::Text});
    writeTiff(sim + u"b.tif"_s, {PageKind::Text});
    writeTiff(sim + u"c.notanextension"_s, {PageKind::Text});
    useProfile(*core, simulation(u"*"_s));
    m_host.answer = mrNo;
    // Only boxes of the coming scan should count, since the last one is examined below.
    m_host.boxes.clear();
    EXPECT_FALSE(core->Scan(TzqScanTask::zqST_Default, -1, tack.toByteArray()));
    // The two good pages stay in the binding on the server: the list shows them, and the
    // operator learns why they are there.
    QStringList kept;
    for (const zq::TzqBlob &b : serverBlobs())
        if (b.TackId == tack.toByteArray())
            kept << QString::fromLatin1(b.BlobRefId);
    EXPECT_EQ(kept.size(), 2);
    // The tack's row plus its two kept pages. The loop below starts at row 1 to step over the
    // tack.
    ASSERT_EQ(ListItemCount(&bindings), 3);
    QStringList shown;
    for (qint32 row = 1; row < 3; ++row) {
        EXPECT_EQ(ListItemKind(&bindings, row), u"B"_s);
        shown << ListItemId(&bindings, row);
        TzqBlob page;
        ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(ListItemId(&bindings, row)), page));
        EXPECT_EQ(page.TackId, tack);
    }
    // Both lists are sorted, as the test asks which pages are shown and not in what order the
    // server names them.
    kept.sort();
    shown.sort();
    EXPECT_EQ(shown, kept);
    ASSERT_FALSE(m_host.boxes.isEmpty());
    EXPECT_TRUE(m_host.boxes.last().Text.contains(u"could not be deleted"_s))
        << m_host.boxes.last().Text.toStdString();
    setRights(u"alice"_s, u"all"_s);
    core->CloseApplication(true);
}

// ---- Profiles and favorites ----

class ClientProfilesTest : public ClientAppTest
{
protected:
    // A profile is a registry key of its own below ScanProfiles, with its settings as values and
    // its TWAIN capabilities in a subkey named TWAIN.
    static QString key(const QString &name) { return u"SOFTWARE\\talvo\\Dovra\\ScanProfiles\\"_s + name; }
};

// Follows profiles through three stages: taken over from the registry, read back from the server
// by a second core, and deleted. Once the server has profiles, they win over what the registry
// says.
TEST_F(ClientProfilesTest, RegistryProfilesReachTheServerOnceAndComeBackFromIt)
{
    serveApplication();
    if (HasFatalFailure() || IsSkipped())
        return;
    // A workstation that kept its profiles only in the registry.
    const auto hkcu = registry::HKEY_CURRENT_USER;
    ASSERT_TRUE(TzqRegistry::SetValue(hkcu, key(u"Reg"_s), u"Technology"_s, rtl::Variant(qint32(1))));
    ASSERT_TRUE(
        TzqRegistry::SetValue(hkcu, key(u"Reg"_s), u"UseDriverConfigOnly"_s, rtl::Variant(qint32(1))));
    // Text where a number belongs. The load must not stumble over it.
    ASSERT_TRUE(TzqRegistry::SetValue(hkcu, key(u"Reg"_s), u"Resolution"_s, rtl::Variant(u"not a number"_s)));
    // Capability numbers are written in hexadecimal with an h at the end: 1101h is 4096 + 256 + 1
    // = 4353, the Id expected below.
    ASSERT_TRUE(
        TzqRegistry::SetValue(hkcu, key(u"Reg"_s) + u"\\TWAIN"_s, u"1101h"_s, rtl::Variant(qint32(5))));
    auto core = openedCore();
    core->LoadScannerProfiles();
    ASSERT_EQ(core->ScanProfiles.size(), 1);
    TzqScannerProfile p = core->ScanProfiles.first();
    EXPECT_EQ(p.Name, u"Reg"_s);
    EXPECT_EQ(p.Technology, TzqScannerTechnology::zqST_TWAIN);
    EXPECT_TRUE(p.UseDriverCfgOnly);
    EXPECT_EQ(p.Resolution, 200); // a value of another type keeps the default
    EXPECT_DOUBLE_EQ(p.BlankWhiteness, 99.5);
    ASSERT_EQ(p.TWAINCaps.size(), 1);
    EXPECT_EQ(p.TWAINCaps[0].Id, 4353);
    const QByteArray xml = core->GetScanProfileXML(0);
    EXPECT_TRUE(xml.contains("TwainCap_1101h")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("UseDriverCfgOnly"));
    // The load also wrote the profile back: the unusable text has become the number 200.
    EXPECT_EQ(TzqRegistry::GetValue(hkcu, key(u"Reg"_s), u"Resolution"_s, rtl::Variant()).toInteger(), 200);

    // With the server knowing it, the registry is only written.
    p.Name = u"Second"_s;
    p.Default = true;
    p.BlankWhiteness = 97.25;
    // Second began as a copy of Reg, so it carries the same driver flag and TWAIN capability to
    // the server.
    core->SaveScannerProfile(p, true);
    // Clears every profile from the registry, so what the next core finds under these names must
    // come from the server.
    ASSERT_TRUE(TzqRegistry::DeleteKey(hkcu, u"SOFTWARE\\talvo\\Dovra\\ScanProfiles"_s));
    // A profile the server has never seen. It must not turn up in the second core's list.
    ASSERT_TRUE(TzqRegistry::SetValue(hkcu, key(u"OnlyHere"_s), u"Resolution"_s, rtl::Variant(qint32(300))));
    auto again = loggedOnCore();
    again->LoadScannerProfiles();
    ASSERT_EQ(again->ScanProfiles.size(), 2);
    const qint32 second = again->GetScannerProfileId(u"Second"_s);
    // Must hold before the index is used; a name that is not found gives -1.
    ASSERT_GE(second, 0);
    EXPECT_DOUBLE_EQ(again->ScanProfiles[second].BlankWhiteness, 97.25);
    EXPECT_EQ(again->ScanProfiles[second].TWAINCaps.size(), 1);
    EXPECT_EQ(again->ScanProfiles[again->GetScannerProfileId(u"Reg"_s)].TWAINCaps.value(0).Id, 4353);
    EXPECT_EQ(again->DetermineDefaultScannerProfile(), second);
    // The key was deleted above, so this value shows that loading from the server filled the
    // registry again.
    EXPECT_EQ(
        TzqRegistry::GetValue(hkcu, key(u"Second"_s), u"UseDriverConfigOnly"_s, rtl::Variant()).toInteger(),
        1);
    EXPECT_EQ(
        TzqRegistry::GetValue(hkcu, key(u"Reg"_s) + u"\\TWAIN"_s, u"1101h"_s, rtl::Variant()).toInteger(), 5);
    EXPECT_EQ(again->GetScannerProfileId(u"OnlyHere"_s), -1);

    again->DeleteScannerProfile(u"Reg"_s);
    EXPECT_EQ(again->GetScannerProfilesCount(), 1);
    EXPECT_FALSE(TzqRegistry::KeyExists(hkcu, key(u"Reg"_s)));
    rtl::TStringList names;
    // Asks the server directly, with this computer's name, so the deletion is checked beyond the
    // core's own list.
    TzqDovraTools::LoadScanProfilesXML(core->YonxClient->GetScanProfilesXML(TzqTools::GetComputerName()),
                                       names);
    EXPECT_EQ(names.Count(), 1);
    EXPECT_EQ(names.Strings(0), u"Second"_s);
    // A name that would reach into another key is refused.
    p.Name = u"Second\\TWAIN"_s;
    // As a key, this name would be the TWAIN subkey of Second, the place where that profile's
    // capabilities are stored.
    EXPECT_THROW(core->SaveScannerProfile(p, false), rtl::Exception);
    core->CloseApplication(true);
}

// A small profile text whose compressed value inflates far is refused before it is inflated, as
// the server refuses such lists; an ordinary compressed profile loads.
TEST_F(ClientProfilesTest, ProfilesInflatingPastTheirBudgetAreRefused)
{
    serveApplication();
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = openedCore();
    // An empty profile at index 0, as LoadScanProfileXML fills an entry that already exists.
    core->ScanProfiles.append(TzqScannerProfile{});
    // Builds the same kind of text for both halves of the test, so the two differ in the length of
    // the device value and in nothing else.
    const auto profile = [](const QString &device) {
        TzqConfigTools cfg;
        (void)cfg.AddConfigParam(u"Device"_s, rtl::Variant(device), false, false);
        (void)cfg.AddConfigParam(u"Resolution"_s, rtl::Variant(qint32(300)), false, false);
        return cfg.BuiltConfigString(u"zqScanProfile"_s, true, true, false);
    };
    core->LoadScanProfileXML(0, profile(u"sim/*.tif"_s));
    EXPECT_EQ(core->ScanProfiles[0].Device, u"sim/*.tif"_s);
    EXPECT_EQ(core->ScanProfiles[0].Resolution, 300);

    // 2 MB of text that deflates about a hundred to one: a block of 4 KB over and over.
    QString block;
    quint32 seed = 7;
    for (int i = 0; i < 4096; ++i) {
        // A fixed seed gives the same letters in every run, and the unsigned arithmetic wraps
        // around by definition. A single block hardly shrinks; the repetition does, as each copy
        // lies within deflate's window of 32 KB.
        seed = seed * 1103515245u + 12345u;
        block += QChar(u'a' + int((seed >> 16) % 26));
    }
    // 4,096 letters 512 times make 2,097,152 characters.
    const QByteArray bomb = profile(block.repeated(512));
    // Makes sure the text itself is small, so the refusal has to come from what it would inflate
    // to.
    ASSERT_LT(bomb.size(), 64 * 1024);
    // Emptied so that the check after the exception can tell whether any part of the refused text
    // was loaded.
    core->ScanProfiles[0].Device.clear();
    EXPECT_THROW(core->LoadScanProfileXML(0, bomb), rtl::Exception);
    EXPECT_TRUE(core->ScanProfiles[0].Device.isEmpty());
    rtl::TStringList names;
    // Reading a list of profiles must apply the same limit as reading one profile.
    EXPECT_THROW(TzqDovraTools::LoadScanProfilesXML(bomb, names), rtl::Exception);
    core->CloseApplication(true);
}

// Checks the small conversions without any core, then default profile and favorites with cores
// that need no server.
TEST_F(ClientProfilesTest, WordsPaperSizesDefaultsAndFavorites)
{
    struct Word
    {
        const char *text;
        TzqScannerTechnology technology;
        TzqPixelType pixelType;
        TzqScanSource source;
    };
    // Each word goes through all three conversions. It means something to at most one of them, in
    // upper or lower case; the others fall back to simulation, monochrome and feeder, as they all
    // do for "Scanner" and for the empty word.
    const Word words[] = {
        {"twain", TzqScannerTechnology::zqST_TWAIN, zqPT_Monochrome, zqSS_Feeder},
        {"Scanner", TzqScannerTechnology::zqST_Simulation, zqPT_Monochrome, zqSS_Feeder},
        {"", TzqScannerTechnology::zqST_Simulation, zqPT_Monochrome, zqSS_Feeder},
        {"gray", TzqScannerTechnology::zqST_Simulation, zqPT_Gray, zqSS_Feeder},
        {"Flatbed", TzqScannerTechnology::zqST_Simulation, zqPT_Monochrome, zqSS_Flatbed},
        {"KOFAX", TzqScannerTechnology::zqST_KOFAX, zqPT_Monochrome, zqSS_Feeder},
    };
    for (const Word &w : words) {
        SCOPED_TRACE(w.text);
        EXPECT_EQ(TzqDovraTools::GetScannerTechnology(QLatin1String(w.text)), w.technology);
        EXPECT_EQ(TzqDovraTools::GetPixelType(QLatin1String(w.text)), w.pixelType);
        EXPECT_EQ(TzqDovraTools::GetScanSource(QLatin1String(w.text)), w.source);
    }
    EXPECT_EQ(TzqDovraTools::GetPixelTypeStr(zqPT_Color), u"COLOR"_s);
    EXPECT_EQ(TzqDovraTools::GetScannerTechnologyStr(TzqScannerTechnology::zqST_Simulation), u"SIMULATION"_s);
    EXPECT_EQ(TzqDovraTools::GetScanSourceStr(zqSS_Flatbed), u"FLATBED"_s);
    // Paper sizes, unlike the words above, are matched by exact case: "A4" is known, "a4" gives 0.
    EXPECT_EQ(TzqDovraTools::GetTwainPaperSize(u"A4"_s), 1);
    EXPECT_EQ(TzqDovraTools::GetTwainPaperSize(u"a4"_s), 0);
    EXPECT_EQ(TzqDovraTools::ScanStripSpacing(1030, 1150), QSize(256, 286));
    EXPECT_EQ(TzqDovraTools::ScanStripSpacing(200, 1150).width(), 0);

    auto core = makeCore();
    EXPECT_EQ(core->DetermineDefaultScannerProfile(), -1);
    // With an empty list there is nothing to prepare, which is an exception and not a silent
    // no-op.
    EXPECT_THROW(core->PrepareScanProfile(), rtl::Exception);
    core->ScanProfiles = {baseProfile(u"inactive"_s)};
    core->ScanProfiles[0].Active = false;
    // An inactive profile cannot be loaded, even by its index.
    EXPECT_THROW(core->LoadScanProfile(0), rtl::Exception);
    core->ScanProfiles[0].Active = true;
    FakeStatusBar &bar = m_host.statusBar;
    core->ScanProfiles[0].Resolution = 300;
    core->ScanProfiles[0].PixelType = zqPT_Gray;
    // Takes the only profile in the list although it is not marked as the default.
    core->PrepareScanProfile();
    EXPECT_EQ(core->ScanEngine->SelectedScanProfile, u"inactive"_s);
    // Made of name, resolution and pixel type. The word "inactive" is just the profile's name, as
    // it was activated above.
    EXPECT_EQ(bar.items[1].Text, u" inactive (300dpi GRAY)"_s);
    EXPECT_EQ(bar.items[1].ImageIndex, 7);

    // Favorites: one entry per queue, kept by name in the registry.
    core->AddFavorite(u"Mine"_s, kAppId);
    core->AddFavorite(u"Renamed"_s, kAppId);
    core->AddFavorite(u"Other"_s, u"FEDCBA9876543210FEDCBA9876543210"_s);
    // Three calls but two entries: the second call names the same queue as the first and renames
    // its favorite.
    ASSERT_EQ(core->Favorites.size(), 2);
    EXPECT_EQ(core->Favorites[0].Name, u"Renamed"_s);
    core->SaveFavorites();
    // A new core has empty lists, so its favorites can only come from the registry.
    auto again = makeCore();
    again->LoadFavorites();
    ASSERT_EQ(again->Favorites.size(), 2);
    // The order after loading is left open: the index has to point to whichever entry is called
    // Renamed.
    EXPECT_EQ(again->GetFavoriteIntId(kAppId), again->Favorites[0].Name == u"Renamed"_s ? 0 : 1);
    again->DeleteFavorite(kAppId);
    // Deleting marks the entry inactive and leaves it in the list, so its index can still be
    // looked up.
    EXPECT_FALSE(again->Favorites[again->GetFavoriteIntId(kAppId)].Active);
    again->ClearFavorites();
    again->SaveFavorites();
    // Saving an empty list leaves the Favorites key in place but without entries, which the load
    // below confirms.
    EXPECT_TRUE(TzqRegistry::KeyExists(registry::HKEY_CURRENT_USER, u"SOFTWARE\\talvo\\Dovra\\Favorites"_s));
    again->LoadFavorites();
    EXPECT_TRUE(again->Favorites.isEmpty());
}

} // namespace
} // namespace zq::dovra
