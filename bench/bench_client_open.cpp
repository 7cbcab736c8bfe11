// The client core against the local queue server (over a temporary SQLite file): an application of
// 10,000 pages is opened and its page list loaded, then the compiler threads fetch 1,000 of the
// pages into the cache and build their thumbnails (the other 9,000 stand for pages cached earlier).
// Printed as pages per second, beside the imaging layer's thumbnail called directly on the same
// page files, on one thread and on as many threads as build thumbnails in the client.

#include "client/zqDovraHelper.h"
#include "client/zqDovraThreads.h"
#include "imaging/zqImaging.h"
#include "platform/imagingkit/KitImage.h"
#include "services/zqConfigManager.h"

#include "BenchClient.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

using namespace zq;
using namespace zq::dovra;

namespace {

constexpr int kPages = 10000;
constexpr int kCached = 1000;
const QString kQueue = QStringLiteral("/YONX/DOVRA/Bench");
const QString kQueueId = QStringLiteral("BE0C0000000000000000000000000001");

// A scanned A4 page at 200 dpi, one bit per pixel, Group 4: black bars as lines of print.
bool writeScan(const QString &file)
{
    QImage page(1654, 2339, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        for (int line = 0; line < 60; ++line)
            p.fillRect(160, 200 + line * 32, 600 + (line * 97) % 700, 14, Qt::black);
    }
    imagingkit::Image scan = imagingkit::Image::fromQImage(page, true);
    scan.setResolution(200, 200);
    return scan.saveAsTiff(file, imagingkit::TiffCompression::CcittG4) == 0;
}

struct Setup : bench::BenchQueueServer
{
    QString scan;

    bool start()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        if (!startServer({{QStringLiteral("DOVRA/Bench"), kQueueId}}))
            return false;
        scan = dir.filePath(QStringLiteral("scan.tif"));
        if (!writeScan(scan)) {
            why = QStringLiteral("the page could not be written");
            return false;
        }
        // The pages to cache go up through the client, the rest straight into the store.
        return bench::fillQueue(*this, kQueue, kQueueId, scan, kCached, kPages, QStringLiteral(".tif"),
                                QStringLiteral("image/tiff"));
    }
};

double pagesPerSecond(int pages, qint64 ms)
{
    return ms > 0 ? pages * 1000.0 / double(ms) : 0;
}

// The imaging layer's thumbnail of every page file on Threads threads at once.
qint64 directThumbnails(const QStringList &files, const QString &folder, int threads)
{
    QDir().mkpath(folder);
    std::atomic<int> next{0};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = next++; i < files.size(); i = next++) {
                qint32 pages = 0;
                TzqImaging::CreatePagesThumbnail(files.at(i), folder + QStringLiteral("/%1.jpg").arg(i), 300,
                                                 70, pages);
            }
        });
    for (std::thread &w : workers)
        w.join();
    return timer.elapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Setup setup;
    if (!setup.start()) {
        std::cerr << "the local queue server could not be prepared: " << setup.why.toStdString() << '\n';
        return 1;
    }
    bench::BenchWindowHost host;
    TzqDovraTools core;
    if (!bench::logOnCore(core, host, setup.server->url()))
        return 1;

    QElapsedTimer timer;
    timer.start();
    core.LoadApplication(kQueue, QString(), true);
    core.LoadApplicationData(TzqBlobScopes{zqBS_All}, true, true, QByteArray());
    const qint64 openMs = timer.elapsed();
    qint32 listed = 0;
    QStringList cachedIds;
    {
        rtl::WriteLock lock(core.BlobLock);
        for (dovra::TzqBlob &b : core.Blobs) {
            if (!b.Active)
                continue;
            ++listed;
            if (b.Name.startsWith(u"earlier")) {
                b.Cached = true;
                b.CompilerStatus = TzqBlobCompilerStatus{true, true, true, 0};
            } else {
                cachedIds << b.Id.toString();
            }
        }
    }
    std::cout << "opening an application of " << listed << " pages with its page list: " << openMs << " ms, "
              << qint64(pagesPerSecond(listed, openMs)) << " pages/s" << std::endl;

    timer.restart();
    core.StartCompilerThreads();
    auto done = [&] {
        rtl::ReadLock lock(core.BlobLock);
        int finished = 0;
        for (const dovra::TzqBlob &b : std::as_const(core.Blobs))
            if (b.Active && b.Cached && b.CompilerStatus.Thumbnail && b.ThreadId == 0)
                ++finished;
        return finished >= listed;
    };
    while (!done() && timer.elapsed() < 600000) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    const qint64 cacheMs = timer.elapsed();
    core.StopCompilerThreads();
    int thumbnailThreads = 0;
    for (qint32 slot = 0; slot < core.MaxThreads; ++slot)
        if (TzqDovraTools::CompilerThreadJob(slot, core.MaxThreads).contains(zqTJ_CompileThumbnail))
            ++thumbnailThreads;
    std::cout << core.MaxThreads << " compiler threads fetching " << cachedIds.size()
              << " pages with thumbnails: " << cacheMs << " ms, " << qint64(pagesPerSecond(kCached, cacheMs))
              << " pages/s (start delay of the threads included)" << std::endl;

    QStringList files;
    for (const QString &id : std::as_const(cachedIds))
        files << core.GetBlobCachePath(TIdType(id)) + id + QStringLiteral(".tif");
    core.CloseApplication(true); // the page files stay in the cache
    const QString folder = setup.dir.filePath(QStringLiteral("direct"));
    const qint64 oneMs = directThumbnails(files, folder, 1);
    const qint64 manyMs = directThumbnails(files, folder, thumbnailThreads);
    std::cout << "the imaging layer's thumbnail alone on 1 thread: " << qint64(pagesPerSecond(kCached, oneMs))
              << " pages/s; on " << thumbnailThreads
              << " threads: " << qint64(pagesPerSecond(kCached, manyMs)) << " pages/s" << std::endl;
    std::cout << "client over the imaging layer on as many threads: "
              << (manyMs > 0 ? double(cacheMs) / double(manyMs) : 0) << "x the time" << std::endl;
    return 0;
}
