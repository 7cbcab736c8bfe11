// A 20-page text PDF rendered at 300 dpi into one JPEG-compressed TIFF through the imaging
// facade, beside poppler's pdftoppm writing the same pages as JPEG-compressed TIFFs; and one
// page at 300 dpi read by OCR through the facade, beside the tesseract command. Prints both
// ratios (facade/command).

#include "imaging/zqImaging.h"

#include "BenchTiming.h"
#include "ImagingFixtures.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <iostream>

using namespace zq;

namespace {

// Makes a synthetic PDF and one page image in a temporary directory, then times the same work done
// in this process through TzqImaging and by an external command. inputs() creates both files on
// first use, and the render and OCR functions on either side take their paths from it. The command
// side includes starting a process, since run() launches a new one per call. main checks the
// commands and the page image before the registered benchmarks run, and takes the two ratios last.
struct Inputs
{
    // Must stay the first member: the paths below are initialised from it, in declaration order.
    // Its destructor removes the directory with everything written there.
    QTemporaryDir dir;
    QString pdf = dir.filePath(QStringLiteral("doc.pdf"));
    QString page = dir.filePath(QStringLiteral("page.png"));
    QString tiff = dir.filePath(QStringLiteral("doc.tif"));
    // A prefix, not a file name: pdftoppm adds a page number and an extension and writes one file
    // per page.
    QString ppmPrefix = dir.filePath(QStringLiteral("ppm"));
};

// Twenty letter-size pages of running text in Helvetica, as the text layer of an invoice has it.
QByteArray twentyPagePdf()
{
    // Thirteen words, the number repeated in the modulo below; the two must change together.
    static const char *const words[] = {"Invoice", "total", "amount", "due",    "within",
                                        "thirty",  "days",  "order",  "number", "delivery",
                                        "address", "bank",  "account"};
    // The fixed seed gives the same text on every run, so timings stay comparable.
    bench::XorShift next(0x1234567u);
    QList<QStringList> pages;
    for (int page = 0; page < 20; ++page) {
        QStringList lines;
        // 48 lines of 12 words make 576 words a page and 11,520 in the document.
        for (int line = 0; line < 48; ++line) {
            QStringList text;
            for (int word = 0; word < 12; ++word)
                text << QString::fromLatin1(words[next() % 13]);
            lines << text.join(u' ');
        }
        pages << lines;
    }
    return test::textPdf(pages, false, 11);
}

Inputs &inputs()
{
    static Inputs in = [] {
        Inputs i;
        QFile file(i.pdf);
        if (file.open(QIODevice::WriteOnly))
            file.write(twentyPagePdf());
        // Closed explicitly so that buffered bytes are on disk before the PDF is opened again by
        // its path.
        file.close();
        imagingkit::PdfDocument pdf;
        imagingkit::Image page;
        // Each step runs only if the one before returned 0. A failure is just printed here; main
        // stops when the page file does not exist.
        if (pdf.loadFromFile(i.pdf, false) != 0 || pdf.renderPage(1, 300, true, page) != 0 ||
            page.saveAsPng(i.page) != 0)
            std::cerr << "bench input page not made\n";
        return i;
    }();
    return in;
}

void facadeRender()
{
    // The resolution matches the -r 300 given to pdftoppm; change both or the ratio compares
    // different work.
    TzqImaging::ConvertPDFtoTIFF(inputs().pdf, inputs().tiff, 300, false, false, 0, zqBM_Default, 90);
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Waits without a time limit, and yields false if the program could not start. The exit status
    // is tested before the code because a crashed process has no meaningful exit code.
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

void pdftoppmRender()
{
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-tiff"),
         QStringLiteral("-tiffcompression"), QStringLiteral("jpeg"), inputs().pdf, inputs().ppmPrefix});
}

void facadeOcr()
{
    QString text;
    TzqImaging::GetFullText(inputs().page, text);
    benchmark::DoNotOptimize(text);
}

void tesseractOcr()
{
    // With "stdout" as its output name tesseract prints the text instead of creating a file, and
    // QProcess collects it.
    run(QStringLiteral("tesseract"), {inputs().page, QStringLiteral("stdout")});
}

void BM_FacadePdfToTiff(benchmark::State &state)
{
    for (auto _ : state)
        facadeRender();
}
BENCHMARK(BM_FacadePdfToTiff)->Unit(benchmark::kMillisecond)->Iterations(2);

// Loads the document and renders its pages without writing a TIFF, which gives a figure for
// rasterising apart from compression and output.
void BM_KitRenderOnly(benchmark::State &state)
{
    for (auto _ : state) {
        imagingkit::PdfDocument pdf;
        if (pdf.loadFromFile(inputs().pdf, false) != 0) {
            // After SkipWithError the loop must be left at once, hence the return.
            state.SkipWithError("input not readable");
            return;
        }
        // Page numbers start at 1, so the last one equals pageCount().
        for (int page = 1; page <= pdf.pageCount(); ++page) {
            imagingkit::Image image;
            if (pdf.renderPage(page, 300, true, image) != 0) {
                state.SkipWithError("page not rendered");
                return;
            }
        }
    }
}
BENCHMARK(BM_KitRenderOnly)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PdftoppmTiff(benchmark::State &state)
{
    for (auto _ : state)
        pdftoppmRender();
}
BENCHMARK(BM_PdftoppmTiff)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FacadeOcrPage(benchmark::State &state)
{
    for (auto _ : state)
        facadeOcr();
}
BENCHMARK(BM_FacadeOcrPage)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TesseractCommandPage(benchmark::State &state)
{
    for (auto _ : state)
        tesseractOcr();
}
BENCHMARK(BM_TesseractCommandPage)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A program that cannot start makes run() return almost immediately, which would be timed as a
    // very fast command; hence the check up front.
    for (const char *tool : {"pdftoppm", "tesseract"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::cerr << tool << " not found\n";
            return 1;
        }
    }
    // Usually the first call of inputs(), so the files are made here, before any timing.
    if (!QFile::exists(inputs().page)) {
        std::cerr << "cannot render the sample page\n";
        return 1;
    }
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    // The facade keeps its OCR engines between calls; one call first, as a running program has.
    facadeOcr();
    // Below 1 the facade is faster than the command; 0.5 would be half its time.
    const double render = bench::bestRatio(facadeRender, pdftoppmRender, 3);
    const double ocr = bench::bestRatio(facadeOcr, tesseractOcr, 3);
    std::cout << "ratio ConvertPDFtoTIFF/pdftoppm (20 pages, 300 dpi): " << render << "\n";
    std::cout << "ratio GetFullText/tesseract (1 page, 300 dpi): " << ocr << "\n";
    return 0;
}
