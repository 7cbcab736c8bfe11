// A 100-page Group 4 TIFF of 300 dpi letter pages split into one file per page through the
// imaging facade, beside libtiff's tiffsplit; and 100 one-page PDFs merged into one through the
// facade, beside qpdf's command. Prints both ratios (facade/command).

#include "imaging/zqImaging.h"

#include "BenchTiming.h"
#include "ImagingFixtures.h"
#include "platform/rtl/StringList.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <iostream>

using namespace zq;

namespace {

// Governs both jobs: the page count of the TIFF and the number of PDFs to merge. facadeSplit also
// checks its file count against it.
constexpr int kPages = 100;

// dir has to stay the first member: members are initialised in declaration order, and the paths
// below are built from it. The folder goes when the object is destroyed, taking the outputs with
// it.
struct Inputs
{
    QTemporaryDir dir;
    QString tiff = dir.filePath(QStringLiteral("scan.tif"));
    QString facadeOut = dir.filePath(QStringLiteral("facade/"));
    QString commandOut = dir.filePath(QStringLiteral("command/"));
    rtl::TStringList pdfs;
    QString facadeMerged = dir.filePath(QStringLiteral("facade.pdf"));
    QString commandMerged = dir.filePath(QStringLiteral("command.pdf"));
};

// Pages of running text at 300 dpi, bi-level, as a scanner's Group 4 output has them.
bool writeScan(const QString &path)
{
    QStringList lines;
    for (int line = 0; line < 40; ++line)
        lines
            << QStringLiteral("Invoice %1 total amount due within thirty days, order number 4711").arg(line);
    // One page is rendered once and added kPages times, so the pages have equal content and the
    // setup stays short.
    imagingkit::Image page = test::textPageImage(lines, 300);
    // Group 4 codes bi-level images only, so the conversion has to come before addPage. These
    // imaging calls report success as 0.
    if (page.convertTo1Bpp(imagingkit::Binarization::Threshold, 0) != 0)
        return false;
    imagingkit::TiffWriter writer;
    if (writer.open(path) != 0)
        return false;
    for (int i = 0; i < kPages; ++i)
        if (writer.addPage(page, imagingkit::TiffCompression::CcittG4, 90) != 0)
            return false;
    // The result of close counts too, so a TIFF that could not be finished is not taken as
    // written.
    return writer.close() == 0;
}

// One-page PDFs of the scan's first page, as the page files of a document are.
bool writePdfs(Inputs &in)
{
    rtl::TStringList first;
    // The 1 stands where facadeSplit passes 0 and expects kPages files; only the first listed file
    // is used below.
    if (!TzqImaging::SplitTIFF(in.tiff, in.dir.filePath(QStringLiteral("first/")), &first, 1, false,
                               QString(), zqBM_Default))
        return false;
    const QString one = in.dir.filePath(QStringLiteral("one.pdf"));
    if (!TzqImaging::CreatePDF(first.Strings(0), one, TzqFileMetaData{}, false, false, 90, 16))
        return false;
    for (int i = 0; i < kPages; ++i) {
        // Padding to three digits gives part000.pdf to part099.pdf. QFile::copy refuses to
        // overwrite, which the fresh temporary folder allows for.
        const QString name = in.dir.filePath(QStringLiteral("part%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
        if (!QFile::copy(one, name))
            return false;
        in.pdfs.Add(name);
    }
    return true;
}

// Builds the inputs on the first call and hands out the same object afterwards. main makes that
// first call, so the setup falls outside the timings.
Inputs &inputs()
{
    static Inputs in;
    static const bool ready = [] {
        if (writeScan(in.tiff) && writePdfs(in))
            return true;
        // The missing TIFF is the failure signal main looks for. Without this removal, a failure
        // in writePdfs would leave the TIFF in place and go unnoticed.
        QFile::remove(in.tiff);
        return false;
    }();
    Q_UNUSED(ready);
    return in;
}

// Waits without a time limit; a program that cannot start, crashes or exits with a code other than
// 0 gives false. The cost of starting the process is part of the measured time.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

void facadeSplit()
{
    // A new list for each call, so the count compared with kPages covers this split alone.
    rtl::TStringList files;
    if (!TzqImaging::SplitTIFF(inputs().tiff, inputs().facadeOut, &files, 0, false, QString(),
                               zqBM_Default) ||
        files.Count() != kPages)
        std::cerr << "facade split failed\n";
}

void tiffsplitSplit()
{
    // tiffsplit takes a name prefix and does not create folders. mkpath also succeeds when the
    // folder exists, so repeated runs pass.
    QDir().mkpath(inputs().commandOut);
    if (!run(QStringLiteral("tiffsplit"), {inputs().tiff, inputs().commandOut + QStringLiteral("page")}))
        std::cerr << "tiffsplit failed\n";
}

void facadeMerge()
{
    if (!TzqImaging::MergePDFs(inputs().pdfs, inputs().facadeMerged))
        std::cerr << "facade merge failed\n";
}

void qpdfMerge()
{
    QStringList arguments{QStringLiteral("--empty"), QStringLiteral("--pages")};
    for (qint32 i = 0; i < inputs().pdfs.Count(); ++i)
        arguments << inputs().pdfs.Strings(i);
    // The bare -- ends qpdf's page list; what follows it is the output file.
    arguments << QStringLiteral("--") << inputs().commandMerged;
    if (!run(QStringLiteral("qpdf"), arguments))
        std::cerr << "qpdf failed\n";
}

void BM_FacadeSplitTiff(benchmark::State &state)
{
    for (auto _ : state)
        facadeSplit();
}
BENCHMARK(BM_FacadeSplitTiff)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TiffsplitCommand(benchmark::State &state)
{
    for (auto _ : state)
        tiffsplitSplit();
}
BENCHMARK(BM_TiffsplitCommand)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FacadeMergePdfs(benchmark::State &state)
{
    for (auto _ : state)
        facadeMerge();
}
BENCHMARK(BM_FacadeMergePdfs)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QpdfCommandMerge(benchmark::State &state)
{
    for (auto _ : state)
        qpdfMerge();
}
BENCHMARK(BM_QpdfCommandMerge)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Checked before inputs() is first called, so a missing tool ends the program before any
    // sample is made.
    for (const char *tool : {"tiffsplit", "qpdf"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::cerr << tool << " not found\n";
            return 1;
        }
    }
    if (!QFile::exists(inputs().tiff)) {
        std::cerr << "cannot write the sample TIFF and PDFs\n";
        return 1;
    }
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    // Below 1 the facade is the faster side: 50 ms against 100 ms gives 0.5.
    const double split = bench::bestRatio(facadeSplit, tiffsplitSplit, 10);
    const double merge = bench::bestRatio(facadeMerge, qpdfMerge, 10);
    std::cout << "ratio SplitTIFF/tiffsplit (" << kPages << " Group 4 pages, 300 dpi): " << split << "\n";
    std::cout << "ratio MergePDFs/qpdf --empty --pages (" << kPages << " one-page PDFs): " << merge << "\n";
    return 0;
}
