#include "AppFixture.h"
#include "ImagingFixtures.h"

#include "client/zqDovraThreads.h"
#include "platform/imagingkit/KitImage.h"
#include "queue/zqQueueManager.h"
#include "support/LogCapture.h"
#include "system/zqConfigTools.h"
#include "system/zqGraphics.h"
#include "system/zqToolsAvu2.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>

#include <mutex>
#include <optional>
#include <utility>

namespace zq::dovra {
namespace {

using namespace test;

// The record of a blob as the store holds it now.
TzqBlob blobOf(TzqDovraTools &core, const QString &id)
{
    TzqBlob b;
    EXPECT_TRUE(core.GetBlobInfoStructure(TIdType(id), b)) << id.toStdString();
    return b;
}

bool finished(TzqDovraTools &core, const QStringList &ids)
{
    for (const QString &id : ids) {
        TzqBlob b;
        if (!core.GetBlobInfoStructure(TIdType(id), b) || !b.Cached || b.ThreadId != 0 ||
            !b.CompilerStatus.Thumbnail || !b.CompilerStatus.SCOZones || !b.CompilerStatus.FormRecognition)
            return false;
    }
    return true;
}

QList<TzqConfigPart> entriesOf(const QString &file)
{
    TzqConfigTools cfg;
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    QString root;
    EXPECT_TRUE(cfg.ParseConfigString(f.readAll(), root, false));
    QList<TzqConfigPart> parts;
    for (const TzqConfigPart &p : std::as_const(cfg.ConfigList))
        if (p.Active)
            parts << p;
    return parts;
}

QString attribute(const TzqConfigPart &part, const QString &name)
{
    for (const TzqAttribute &a : part.Attributes)
        if (a.Name == name)
            return a.Value.toString();
    return {};
}

using ClientThreadsTest = ClientAppTest;

TEST_F(ClientThreadsTest, PagesAndTacksAreCachedWithThumbnailsZonesAndRecognition)
{
    serveApplication();
    if (HasFatalFailure() || IsSkipped())
        return;
    QList<QStringList> sevenPages;
    for (int p = 1; p <= 7; ++p)
        sevenPages << QStringList{QStringLiteral("Page %1").arg(p)};
    const QString pdf = upload(file(QStringLiteral("seven.pdf"), zq::test::textPdf(sevenPages)), 1);
    imagingkit::Image blue = imagingkit::Image::filled(400, 300, 0x3366CC);
    blue.setResolution(200, 200);
    ASSERT_EQ(blue.saveAsTiff(m_dir.file(QStringLiteral("one.tif")), imagingkit::TiffCompression::Lzw), 0);
    const QString tif = upload(m_dir.file(QStringLiteral("one.tif")), 2);
    const QString txt = upload(file(QStringLiteral("note.txt"), "plain words"), 3);
    ASSERT_FALSE(pdf.isEmpty() || tif.isEmpty() || txt.isEmpty());

    // A document with one index value, made on the server.
    TDocumentQueueRecord document;
    InitQueueRecord(document);
    document.State = zqQS_Idle;
    TzqMetaField number;
    number.IntField = number.ExtField = QStringLiteral("NUMBER");
    number.Value = QStringLiteral("4711");
    number.VarValue = rtl::Variant(number.Value);
    document.MetaData << number;
    // Its page is the TIFF on the server, as a binding's pages are: a reference, not a copy.
    zq::TzqBlob page;
    page.Id = page.BlobRefId = tif.toLatin1();
    page.BlobName = QStringLiteral("one");
    page.Extension = QStringLiteral(".tif");
    page.MimeType = QStringLiteral("image/tiff");
    document.Blobs << page;
    TIdType tackId;
    {
        TzqYonxClientTools c(m_server->url());
        c.UserName = QStringLiteral("alice");
        c.Password = QStringLiteral("secret-a");
        ASSERT_TRUE(c.CreateSession());
        c.CreateTack(kInvoices, document, m_dir.file(QStringLiteral("tackcache")) + u'/', false, tackId);
    }

    auto core = openedCore();
    core->MaxThreads = 4;
    const zq::test::LogCapture log{QString()};
    core->LoadApplicationData(TzqBlobScopes{zqBS_All}, true, true, QByteArray());
    m_host.repaintedPages.clear();
    const QStringList &repainted = m_host.repaintedPages;
    core->StartCompilerThreads();
    ASSERT_EQ(core->CompilerThreads.size(), 4u);
    // Memory pressure stops every thread but the first one that brings pages.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(core->CompilerThreads[i]->Fallback, i == 2) << i;
    TzqTack tack;
    EXPECT_TRUE(waitFor([&] {
        return finished(*core, {pdf, tif, txt}) && core->GetTackInfoStructure(tackId, tack) && tack.Cached;
    })) << core->DevLog->Text().toStdString();
    core->StopCompilerThreads();
    EXPECT_TRUE(core->CompilerThreads[0] == nullptr);

    // Pages: counts, thumbnails in tiles, the files beside them.
    const TzqBlob p = blobOf(*core, pdf);
    const TzqBlob t = blobOf(*core, tif);
    const TzqBlob x = blobOf(*core, txt);
    EXPECT_EQ(p.PageCount, 7);
    EXPECT_EQ(t.PageCount, 1);
    EXPECT_EQ(x.PageCount, 1);
    const QString pdfBase = core->GetBlobCachePath(TIdType(pdf)) + pdf;
    const QString tifBase = core->GetBlobCachePath(TIdType(tif)) + tif;
    EXPECT_TRUE(QFile::exists(pdfBase + QStringLiteral(".pdf")));
    EXPECT_EQ(entriesOf(pdfBase + QStringLiteral("_info.xml")).value(0).Value.toString(),
              QStringLiteral("7"));
    const QImage pdfThumb = QImage::fromData(p.ThumbData, "JPEG");
    const QImage tifThumb = QImage::fromData(t.ThumbData, "JPEG");
    ASSERT_EQ(pdfThumb.size(), QSize(300, 300));
    ASSERT_EQ(tifThumb.size(), QSize(300, 300));
    EXPECT_FALSE(QImage::fromData(x.ThumbData, "JPEG").isNull());
    // Four white pages in 150-pixel tiles on the grey ground; the one TIFF page fills its square.
    for (const QPoint at : {QPoint(75, 75), QPoint(225, 75), QPoint(75, 225), QPoint(225, 225)})
        EXPECT_GT(qGray(pdfThumb.pixel(at)), 0xF4) << at.x() << "," << at.y();
    EXPECT_LT(qAbs(qBlue(tifThumb.pixel(150, 150)) - 0xCC), 24);
    EXPECT_LT(qAbs(qRed(tifThumb.pixel(150, 150)) - 0x33), 24);

    // Zones: two per page image, the file holding what the engine found and the record 3 pixels
    // more on every side.
    const QList<TzqConfigPart> pdfZones = entriesOf(pdfBase + QStringLiteral("_sco.xml"));
    ASSERT_EQ(pdfZones.size(), 14);
    EXPECT_EQ(attribute(pdfZones[13], QStringLiteral("Page")), QStringLiteral("6"));
    EXPECT_EQ(attribute(pdfZones[13], QStringLiteral("Area")), QStringLiteral("110,20,200,40"));
    ASSERT_EQ(p.SCOZones.size(), 14);
    EXPECT_EQ(p.SCOZones[13].Page, 6);
    EXPECT_EQ(p.SCOZones[13].Rect.Left, 107);
    EXPECT_EQ(p.SCOZones[13].Rect.Bottom, 43);
    EXPECT_EQ(p.SCOZones[13].Text, QStringLiteral("zone1"));
    EXPECT_EQ(t.SCOZones.size(), 2);
    EXPECT_TRUE(x.SCOZones.isEmpty()); // a text file makes no page image

    // Form recognition: one entry per zone with an engine, read back into the record.
    const QList<TzqConfigPart> reco = entriesOf(tifBase + QStringLiteral("_reco.xml"));
    ASSERT_EQ(reco.size(), 1);
    EXPECT_EQ(attribute(reco[0], QStringLiteral("Id")), QStringLiteral("A"));
    EXPECT_EQ(attribute(reco[0], QStringLiteral("Area")), QStringLiteral("10,20,300,40"));
    ASSERT_EQ(t.RecoResults.size(), 1);
    EXPECT_EQ(t.RecoResults[0].Field, QStringLiteral("A"));
    EXPECT_EQ(t.RecoResults[0].Value, QStringLiteral("R:") + tifBase + QStringLiteral(".tif"));
    EXPECT_TRUE(repainted.contains(pdf) && repainted.contains(tif));

    // The tack's document in the document cache, its values in the record; its page reference is
    // the server's business, not looked for here.
    EXPECT_TRUE(QFile::exists(core->GetDocCacheFilePath(tackId)));
    EXPECT_FALSE(log.all().contains(u"referenced blob")) << log.all().toStdString();
    ASSERT_EQ(tack.MetaData.size(), 1);
    EXPECT_EQ(tack.MetaData[0].Key, QStringLiteral("NUMBER"));
    EXPECT_EQ(tack.MetaData[0].Value, QStringLiteral("4711"));
    core->CloseApplication(true);
}

// A page whose file cannot be read gets no thumbnail once: its row keeps the default picture, the
// failure is named once, and asking for the page again (as each paint of its row does) reads
// nothing again, so nothing is logged again.
TEST_F(ClientThreadsTest, APageWithoutThumbnailIsTriedOnceAndNamedOnce)
{
    serveApplication();
    if (HasFatalFailure() || IsSkipped())
        return;
    const QString broken =
        upload(file(QStringLiteral("broken.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + "no picture here"), 1);
    ASSERT_FALSE(broken.isEmpty());
    auto core = openedCore();
    core->MaxThreads = 4;
    const zq::test::LogCapture log{QString()};
    core->LoadApplicationData(TzqBlobScopes{zqBS_All}, true, true, QByteArray());
    core->StartCompilerThreads();
    ASSERT_TRUE(waitFor([&] { return finished(*core, {broken}); })) << log.all().toStdString();
    EXPECT_TRUE(blobOf(*core, broken).ThumbData.isEmpty());
    const QString named = QStringLiteral("no thumbnail of page ") + broken;
    const QString before = log.all();
    EXPECT_EQ(before.count(named), 1) << before.toStdString();
    for (int ask = 1; ask <= 3; ++ask) {
        core->PriorityBlobId = TIdType(broken);
        ASSERT_TRUE(waitFor(
            [&] { return TIdType(core->PriorityBlobId).isEmpty() && blobOf(*core, broken).ThreadId == 0; }));
    }
    EXPECT_EQ(log.all(), before) << "asked again, the page was read again";
    core->StopCompilerThreads();
    core->CloseApplication(true);
}

TEST_F(ClientThreadsTest, StoredZonesAreReadAgainAndAChangedEngineIsNotLoaded)
{
    serveApplication();
    if (HasFatalFailure() || IsSkipped())
        return;
    imagingkit::Image page = imagingkit::Image::filled(200, 100, 0xFFFFFF);
    ASSERT_EQ(page.saveAsTiff(m_dir.file(QStringLiteral("page.tif")), imagingkit::TiffCompression::Lzw), 0);
    const QString tif = upload(m_dir.file(QStringLiteral("page.tif")), 1);
    auto core = openedCore();
    core->MaxThreads = 4;
    core->LoadApplicationData(TzqBlobScopes{zqBS_All}, true, false, QByteArray());

    // Zones found earlier: read from their file instead of recognised again.
    const QString base = core->GetBlobCachePath(TIdType(tif)) + tif;
    file(QStringLiteral("sco.xml"), "<?xml version=\"1.0\"?><zqSCOZones><Zone Area=\"10,20,30,40\" "
                                    "Page=\"1\">kept</Zone></zqSCOZones>");
    ASSERT_TRUE(QFile::copy(m_dir.file(QStringLiteral("sco.xml")), base + QStringLiteral("_sco.xml")));
    // A page count kept earlier counts; a thumbnail of a page whose image changed is made again.
    file(QStringLiteral("info.xml"),
         "<?xml version=\"1.0\"?><zqBlobInfo><PageCount>5</PageCount></zqBlobInfo>");
    ASSERT_TRUE(QFile::copy(m_dir.file(QStringLiteral("info.xml")), base + QStringLiteral("_info.xml")));
    file(QStringLiteral("thumb.jpg"), "stale");
    ASSERT_TRUE(QFile::copy(m_dir.file(QStringLiteral("thumb.jpg")), base + QStringLiteral("_thumb.jpg")));
    core->Blobs[core->GetBlobIntId(TIdType(tif))].Changes.Image = true;
    // The recognition engine's library changed after it was installed.
    const TzqRecognitionSchemeZone zone = core->ActiveApplication.RecognitionScheme.Zones.value(0);
    ASSERT_EQ(zone.Name, QStringLiteral("A"));
    QFile library(zone.Engine.Path);
    ASSERT_TRUE(library.open(QIODevice::Append));
    library.write("changed");
    library.close();

    core->StartCompilerThreads();
    EXPECT_TRUE(waitFor([&] { return finished(*core, {tif}); })) << core->DevLog->Text().toStdString();
    core->StopCompilerThreads();
    const TzqBlob b = blobOf(*core, tif);
    ASSERT_EQ(b.SCOZones.size(), 1);
    EXPECT_EQ(b.SCOZones[0].Text, QStringLiteral("kept"));
    EXPECT_EQ(b.SCOZones[0].Page, 1);
    EXPECT_EQ(b.SCOZones[0].Rect.Left, 7);
    EXPECT_EQ(b.SCOZones[0].Rect.Top, 17);
    EXPECT_EQ(b.SCOZones[0].Rect.Right, 33);
    EXPECT_EQ(b.SCOZones[0].Rect.Bottom, 43);
    EXPECT_EQ(b.PageCount, 5);
    EXPECT_EQ(QImage::fromData(b.ThumbData, "JPEG").size(), QSize(300, 300));
    EXPECT_TRUE(entriesOf(base + QStringLiteral("_reco.xml")).isEmpty());
    EXPECT_TRUE(b.RecoResults.isEmpty());
    EXPECT_EQ(b.CompilerStatus.Errors, 0);
    core->CloseApplication(true);
}

// A stop asked for while a page's zones are recognised ends its job before form recognition: the
// page goes back with its zones and with form recognition still to do.
TEST_F(ClientThreadsTest, AStopDuringZoneRecognitionLeavesFormRecognitionUndone)
{
    serveApplication();
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = openedCore();
    const QString id = TzqTools::CreateId().toString();
    const QString base = core->GetBlobCachePath(TIdType(id)) + id;
    ASSERT_TRUE(QDir().mkpath(core->GetBlobCachePath(TIdType(id))));
    imagingkit::Image page = imagingkit::Image::filled(200, 100, 0xFFFFFF);
    ASSERT_EQ(page.saveAsTiff(base + QStringLiteral(".tif"), imagingkit::TiffCompression::Lzw), 0);

    TCompilerThread thread;
    thread.YonxServerUrl = m_server->url();
    thread.CachePath = core->GetBlobCachePath(TIdType());
    thread.DocCachePath = core->GetDocCachePath();
    thread.TempPath = core->GetTempPath();
    thread.SCOEngine = core->ActiveApplication.SCOEngine;
    thread.RecognitionScheme = core->ActiveApplication.RecognitionScheme;
    thread.ThreadJob = TzqThreadJob{zqTJ_CacheBlobs, zqTJ_CompileSCOZones, zqTJ_CompileRecognitionForm};
    std::mutex lock;
    bool handedOut = false;
    std::optional<TzqBlob> returned;
    thread.GetBlobJobCallBackProc = [&](quint32, bool, bool, bool, bool, TzqBlob &blob, bool &high) {
        std::lock_guard guard(lock);
        if (std::exchange(handedOut, true))
            return;
        blob.Active = true;
        blob.Id = TIdType(id);
        blob.Extension = QStringLiteral(".tif");
        high = true;
    };
    // The report after the recognised page image (the file is there, so nothing is fetched).
    thread.SetBlobJobCallBackProc = [&](quint32, bool completed, TzqBlob &blob) {
        if (!completed) {
            thread.Terminate();
            return;
        }
        std::lock_guard guard(lock);
        returned = blob;
    };
    thread.Start();
    thread.WaitFor();
    ASSERT_TRUE(returned.has_value());
    EXPECT_TRUE(returned->CompilerStatus.SCOZones);
    EXPECT_EQ(returned->SCOZones.size(), 2);
    EXPECT_FALSE(returned->CompilerStatus.FormRecognition);
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("_reco.xml")));
    core->CloseApplication(true);
}

TEST(ClientThumbnailTest, FilesThatAreNoPagesGetTheirTypesIconAndOnePage)
{
    zq::test::TempDir dir;
    const QString source = dir.file(QStringLiteral("table.xyz"));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("data");
    f.close();
    TzqBlob blob;
    blob.PageCount = 9;
    ThumbnailBuilder(source, dir.file(QStringLiteral("t.jpg")), blob, nullptr);
    EXPECT_EQ(blob.PageCount, 1);
    EXPECT_EQ(QImage(dir.file(QStringLiteral("t.jpg"))).size(), QSize(300, 300));
    EXPECT_EQ(CacheSubFolder(TIdType(QStringLiteral("abc"))), QStringLiteral("A"));
}

} // namespace
} // namespace zq::dovra
