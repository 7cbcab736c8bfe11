// The main window's stack list over an application of 10,000 pages on the local queue server (a
// temporary SQLite file), offscreen: the time from the list's rows being there to the first painted
// screen, the frames per second of scrolling it row by row with the thumbnails the compiler threads
// build meanwhile, and the longest wait of a 5 ms timer on the GUI thread while they fetch.

#include "client/zqDovraHelper.h"
#include "main/MainUnit.h"
#include "main/zqWorkList.h"

#include "BenchClient.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <iostream>

using namespace zq;
using namespace zq::dovra;

namespace {

constexpr int kPages = 10000;
constexpr int kFetched = 200;
const QString kQueue = QStringLiteral("/YONX/DOVRA/Bench");
const QString kQueueId = QStringLiteral("BE0C0000000000000000000000000002");

struct Setup : bench::BenchQueueServer
{
    bool start()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        if (!startServer({{QStringLiteral("DOVRA/Bench"), kQueueId}}))
            return false;
        // A page drawn as a scan at 100 dpi; the first pages go up through the client (the threads
        // fetch them), the rest straight into the store.
        QImage page(827, 1169, QImage::Format_Grayscale8);
        page.fill(Qt::white);
        {
            QPainter p(&page);
            for (int line = 0; line < 30; ++line)
                p.fillRect(80, 100 + line * 32, 300 + (line * 97) % 350, 10, Qt::black);
        }
        const QString scan = dir.filePath(QStringLiteral("scan.png"));
        if (!page.save(scan)) {
            why = QStringLiteral("the page could not be written");
            return false;
        }
        return bench::fillQueue(*this, kQueue, kQueueId, scan, kFetched, kPages, QStringLiteral(".png"),
                                QStringLiteral("image/png"));
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Setup setup;
    if (!setup.start()) {
        std::cerr << "the local queue server could not be prepared: " << setup.why.toStdString() << '\n';
        return 1;
    }
    bench::BenchWindowHost host;
    TzqDovraTools core;
    if (!bench::logOnCore(core, host, setup.server->url()))
        return 1;
    TMainForm window(&core, nullptr, nullptr);
    window.resize(1440, 900);
    window.show();
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    window.LoadApplication(kQueueId, QString());
    const qint64 openMs = timer.elapsed();
    TzqWorkList *stack = window.ListView(QStringLiteral("StackListView"));
    // Pages of earlier sessions: cached, their thumbnails built (the JPEG of a drawn page).
    QByteArray thumb;
    {
        QImage t(150, 200, QImage::Format_RGB32);
        t.fill(Qt::white);
        QPainter(&t).fillRect(10, 20, 120, 8, Qt::black);
        QBuffer b(&thumb);
        b.open(QIODevice::WriteOnly);
        t.save(&b, "JPEG", 70);
    }
    {
        rtl::WriteLock lock(core.BlobLock);
        for (dovra::TzqBlob &b : core.Blobs)
            if (b.Active && b.Name.startsWith(u"earlier")) {
                b.Cached = true;
                b.CompilerStatus = TzqBlobCompilerStatus{true, true, true, 0};
                b.ThumbData = thumb;
            }
    }
    std::cout << "opening the application of " << stack->RowCount() << " pages in the window: " << openMs
              << " ms" << std::endl;

    // Rows far down, never painted before: the list keeps the pictures of rows it painted.
    stack->ScrollToRow(kPages / 2, QAbstractItemView::PositionAtTop);
    timer.restart();
    stack->viewport()->repaint();
    std::cout << "first screen of the stack list painted " << timer.nsecsElapsed() / 1000
              << " us after its rows" << std::endl;
    stack->scrollToTop();

    // Scrolling row by row while the compiler threads fetch the uploaded pages; a 5 ms timer on the
    // GUI thread measures how late it runs.
    qint64 worstLateMs = 0;
    QElapsedTimer probe;
    probe.start();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { worstLateMs = std::max(worstLateMs, probe.restart() - 5); });
    ticker.start();
    QScrollBar *bar = stack->verticalScrollBar();
    const int row = stack->visualRect(stack->model()->index(0, 0)).height();
    int frames = 0;
    timer.restart();
    while (frames < 600) {
        bar->setValue((frames % 300) * row);
        stack->viewport()->repaint();
        QCoreApplication::processEvents();
        ++frames;
    }
    const qint64 scrollMs = timer.elapsed();
    ticker.stop();
    std::cout << "scrolling the stack list: " << (scrollMs > 0 ? frames * 1000 / scrollMs : 0)
              << " frames/s over " << frames << " frames" << std::endl;
    std::cout << "longest wait of the GUI thread's 5 ms timer meanwhile: " << worstLateMs << " ms"
              << std::endl;
    window.close();
    return 0;
}
