// A 300 dpi A4 page of print cleaned for recognition through the imaging facade (edge
// enhancement, binarisation, despeckle, negative test, deskew, dilation, line removal, Group 4
// TIFF), beside leptonica's own calls for the same steps; and 100 thumbnails 200 pixels wide of
// that page through the facade, beside leptonica reading, scaling and writing them. Prints pages
// per second of each side and the ratios (facade/leptonica).

#include "imaging/zqImaging.h"

#include "BenchTiming.h"
#include "ImagingFixtures.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <iostream>

using namespace zq;

namespace {

constexpr int ThumbCount = 100;

// dir has to stay the first member, because the paths below are built from it in declaration
// order. Both sides write to the same cleaned and thumb files, each run replacing the output of
// the one before.
struct Inputs
{
    QTemporaryDir dir;
    QString page = dir.filePath(QStringLiteral("page.png"));
    QString cleaned = dir.filePath(QStringLiteral("clean.tif"));
    QString thumb = dir.filePath(QStringLiteral("thumb.jpg"));
};

Inputs &inputs()
{
    // Built on the first call and kept, so rendering is not timed: main makes that call before the
    // benchmarks start.
    static Inputs in = [] {
        Inputs i;
        QStringList lines;
        for (int line = 0; line < 40; ++line)
            lines << test::sampleLines();
        imagingkit::Image page = test::textPageImage(lines.mid(0, 50), 300);
        // An A4 sheet at 300 dpi, whatever size the text page came out.
        if (page.scaleTo(2480, 3508) != 0)
            std::cerr << "bench page not scaled\n";
        // A4 is 210 x 297 mm: 210 / 25.4 * 300 gives 2480 pixels and 297 / 25.4 * 300 gives 3508,
        // so the resolution agrees with the pixel size.
        page.setResolution(300, 300);
        if (page.saveAsPng(i.page) != 0)
            std::cerr << "bench page not written\n";
        return i;
    }();
    return in;
}

void facadeCleanup()
{
    TzqImaging::OptimizeImage(inputs().page, inputs().cleaned, TRect{}, false, true, true, true, false, false,
                              true, true, true, true, false, 0, zqBM_Default, 300);
}

void leptonicaCleanup()
{
    const QByteArray in = QFile::encodeName(inputs().page), out = QFile::encodeName(inputs().cleaned);
    PIX *pix = pixRead(in.constData());
    PIX *sharp = pixUnsharpMasking(pix, 1, 0.5f);
    PIX *gray = pixConvertTo8(sharp, 0);
    PIX *bw = pixThresholdToBinary(gray, 128);
    // Keeps a connected component when its width or its height is over 2 pixels: a 2 x 2 speck
    // goes, a 3 x 1 dash stays.
    PIX *clean = pixSelectBySize(bw, 2, 2, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, nullptr);
    l_int32 black = 0;
    pixCountPixels(clean, &black, nullptr);
    PIX *straight = pixDeskew(clean, 0);
    // Opening with a 120 x 1 brick leaves only black runs of at least 120 pixels, about 10 mm at
    // 300 dpi. Both openings read the page before anything is subtracted: taking horizontal lines
    // out first would cut the vertical ones at each crossing, perhaps into pieces too short to be
    // found.
    PIX *h = pixOpenBrick(nullptr, straight, 120, 1);
    PIX *v = pixOpenBrick(nullptr, straight, 1, 120);
    pixSubtract(straight, straight, h);
    pixSubtract(straight, straight, v);
    pixWrite(out.constData(), straight, IFF_TIFF_G4);
    for (PIX *p : {pix, sharp, gray, bw, clean, straight, h, v})
        pixDestroy(&p);
}

void facadeThumbnails()
{
    for (int i = 0; i < ThumbCount; ++i)
        TzqImaging::CreateThumbnail(inputs().page, inputs().thumb, 200, 80);
}

void leptonicaThumbnails()
{
    const QByteArray in = QFile::encodeName(inputs().page), out = QFile::encodeName(inputs().thumb);
    for (int i = 0; i < ThumbCount; ++i) {
        PIX *pix = pixRead(in.constData());
        // 283 keeps the A4 proportion: 200 * 3508 / 2480 = 282.9.
        PIX *thumb = pixScaleToSize(pix, 200, 283);
        pixWriteJpeg(out.constData(), thumb, 80, 0);
        pixDestroy(&pix);
        pixDestroy(&thumb);
    }
}

void BM_FacadeCleanupPage(benchmark::State &state)
{
    for (auto _ : state)
        facadeCleanup();
}
BENCHMARK(BM_FacadeCleanupPage)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LeptonicaCleanupPage(benchmark::State &state)
{
    for (auto _ : state)
        leptonicaCleanup();
}
BENCHMARK(BM_LeptonicaCleanupPage)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!QFile::exists(inputs().page)) {
        std::cerr << "cannot render the sample page\n";
        return 1;
    }
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    const double cleanupNs = bench::bestNs(facadeCleanup, 3),
                 leptCleanupNs = bench::bestNs(leptonicaCleanup, 3);
    const double thumbNs = bench::bestNs(facadeThumbnails, 2),
                 leptThumbNs = bench::bestNs(leptonicaThumbnails, 2);
    // The times are nanoseconds per page, so 250,000,000 prints as 4 pages/s; a ratio above 1
    // means the facade is slower.
    std::cout << "clean-up pages/s (300 dpi A4): facade " << 1e9 / cleanupNs << ", leptonica "
              << 1e9 / leptCleanupNs << ", ratio " << cleanupNs / leptCleanupNs << "\n";
    // One timed run makes ThumbCount thumbnails: 2,000,000,000 ns prints as 50 per second. The
    // count cancels out in the ratio.
    std::cout << "thumbnails/s (100 of 200 px): facade " << ThumbCount * 1e9 / thumbNs << ", leptonica "
              << ThumbCount * 1e9 / leptThumbNs << ", ratio " << thumbNs / leptThumbNs << "\n";
    return 0;
}
