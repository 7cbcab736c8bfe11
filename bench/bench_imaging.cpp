// A 20-page text PDF rendered at 300 dpi into one JPEG-compressed TIFF through the imaging
// facade, beside poppler's pdftoppm writing the same pages as JPEG-compressed TIFFs; and one
// page at 300 dpi read by OCR through the facade, beside the tesseract command. Prints both
// ratios (facade/command).

#include "imaging/zqImaging.h"

#include "BenchTiming.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <iostream>

using namespace zq;

namespace {

struct Inputs
{
    QTemporaryDir dir;
    QString pdf = dir.filePath(QStringLiteral("doc.pdf"));
    QString page = dir.filePath(QStringLiteral("page.png"));
    QString tiff = dir.filePath(QStringLiteral("doc.tif"));
    QString ppmPrefix = dir.filePath(QStringLiteral("ppm"));
};

// Twenty letter-size pages of running text in Helvetica, as the text layer of an invoice has it.
QByteArray twentyPagePdf()
{
    static const char *const words[] = {"Invoice", "total", "amount", "due",    "within",
                                        "thirty",  "days",  "order",  "number", "delivery",
                                        "address", "bank",  "account"};
    bench::XorShift next(0x1234567u);
    QList<QByteArray> objects;
    QByteArray kids;
    constexpr int pages = 20;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>"
            << "<< /Type /Pages /Kids [" + kids + "] /Count 20 >>"
            << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < pages; ++i) {
        QByteArray content = "BT /F1 11 Tf 14 TL 1 0 0 1 60 740 Tm\n";
        for (int line = 0; line < 48; ++line) {
            content += '(';
            for (int w = 0; w < 12; ++w)
                content += QByteArray(words[next() % 13]) + ' ';
            content += ") '\n";
        }
        content += "ET";
        objects
            << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " +
                   QByteArray::number(5 + 2 * i) + " 0 R >>"
            << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

Inputs &inputs()
{
    static Inputs in = [] {
        Inputs i;
        QFile file(i.pdf);
        if (file.open(QIODevice::WriteOnly))
            file.write(twentyPagePdf());
        file.close();
        imagingkit::PdfDocument pdf;
        imagingkit::Image page;
        if (pdf.loadFromFile(i.pdf, false) == 0 && pdf.renderPage(1, 300, true, page) == 0)
            page.saveAsPng(i.page);
        return i;
    }();
    return in;
}

void facadeRender()
{
    TzqImaging::ConvertPDFtoTIFF(inputs().pdf, inputs().tiff, 300, false, false, 0, zqBM_Default, 90);
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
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
    run(QStringLiteral("tesseract"), {inputs().page, QStringLiteral("stdout")});
}

void BM_FacadePdfToTiff(benchmark::State &state)
{
    for (auto _ : state)
        facadeRender();
}
BENCHMARK(BM_FacadePdfToTiff)->Unit(benchmark::kMillisecond)->Iterations(2);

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
    for (const char *tool : {"pdftoppm", "tesseract"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::cerr << tool << " not found\n";
            return 1;
        }
    }
    if (!QFile::exists(inputs().page)) {
        std::cerr << "cannot render the sample page\n";
        return 1;
    }
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    // The facade keeps its OCR engines between calls; one call first, as a running program has.
    facadeOcr();
    const double render = bench::bestRatio(facadeRender, pdftoppmRender, 3);
    const double ocr = bench::bestRatio(facadeOcr, tesseractOcr, 3);
    std::cout << "ratio ConvertPDFtoTIFF/pdftoppm (20 pages, 300 dpi): " << render << "\n";
    std::cout << "ratio GetFullText/tesseract (1 page, 300 dpi): " << ocr << "\n";
    return 0;
}
