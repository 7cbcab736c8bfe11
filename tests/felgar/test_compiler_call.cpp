#include "felgar/zqFelgarTools.h"

#include "imaging/zqImaging.h"
#include "platform/imagingkit/KitImage.h"
#include "platform/imagingkit/KitPdf.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqConsoleTools.h"
#include "support/TempDir.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

const QString kCompiler = QStringLiteral(ZQ_FELGAR_COMPILER_PROGRAM);

class CompilerCall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tools.TempPath = m_dir.path() + u'/';
        m_tools.Messages = &m_messages;
        m_tools.ConsoleTools = &m_console;
        m_tools.ProcessOptions.include(zqXO_DebugMessages);
        qputenv("ZQ_FELGAR_COMPILER_RECORD", QFile::encodeName(m_dir.file(u"record.txt"_s)));
    }
    void TearDown() override { qunsetenv("ZQ_FELGAR_COMPILER_RECORD"); }

    QString source(const QByteArray &mode) { return m_dir.write(u"doc.tif"_s, mode + "\nbytes"); }
    QStringList recorded()
    {
        return QString::fromUtf8(test::contentOf(m_dir.file(u"record.txt"_s))).split(u'\n');
    }
    QString compile(const QString &sourceFile, const QString &id, const QString &program = kCompiler,
                    const TzqBarcodeOptions &barcodes = {})
    {
        return m_tools.CompileDocument(program, sourceFile, u"org.pdf"_s, id, true, true, false, barcodes,
                                       u"Tesseract"_s, u"deu"_s, 3, false, u"secret-key"_s, u"https://ocr"_s);
    }
    // The reason of a failed run.
    QString failure(const std::function<void()> &run)
    {
        try {
            run();
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message, u"compiler exception ("_s + m_tools.Message + u')');
            return m_tools.Message;
        }
        ADD_FAILURE() << "no exception";
        return QString();
    }

    test::TempDir m_dir;
    TStringList m_messages;
    TzqConsoleTools m_console;
    TzqFelgarTools m_tools;
};

TEST_F(CompilerCall, RunWithItsFilesAndLog)
{
    const QString result = compile(source("ok"), u"A1"_s);
    EXPECT_EQ(result, m_dir.path() + u"/zqFelgar-A1~~~.zip"_s);
    EXPECT_EQ(m_tools.CompilerResultFile, result);
    EXPECT_TRUE(QFile::exists(result));
    const QStringList args = recorded();
    EXPECT_TRUE(args.contains(u"--target="_s + result));
    EXPECT_TRUE(args.contains(u"--logfile="_s + m_dir.path() + u"/zqFelgar-A1"_s));
    EXPECT_TRUE(args.contains(u"--objprocessing=ADVANCED"_s));
    EXPECT_TRUE(args.contains(u"--pagelimit=3"_s));
    EXPECT_EQ(args.value(args.size() - 2), u"secret-key"_s); // the key came through the environment
    for (const QString &a : args.mid(0, args.size() - 2))
        EXPECT_FALSE(a.contains(u"secret-key"_s)) << a.toStdString();
    for (qint32 i = 0; i < m_messages.Count(); ++i)
        EXPECT_FALSE(m_messages[i].contains(u"secret-key"_s));
    // The log's errors, warnings and other lines (not its debug line) are messages; the log is gone.
    EXPECT_EQ(test::entriesOf(m_dir.path()),
              (QStringList{u"doc.tif"_s, u"record.txt"_s, u"zqFelgar-A1~~~.zip"_s}));
    QStringList texts;
    for (qint32 i = 0; i < m_messages.Count(); ++i)
        texts << m_messages[i];
    const QString all = texts.join(u'\n');
    EXPECT_TRUE(all.contains(u"compiler cmd "_s + kCompiler));
    EXPECT_TRUE(all.contains(u"an error of the run"_s));
    EXPECT_TRUE(all.contains(u"a warning of the run"_s));
    EXPECT_FALSE(all.contains(u"a debug line"_s));

    // What the compiler left reads as compiled pages.
    TzqFelgarPages pages;
    TStringList fonts;
    ASSERT_TRUE(m_tools.LoadFelgarDocCompilerResults(result, pages, fonts, false))
        << m_tools.Message.toStdString();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0].PageContent, u"Invoice 4711\r\nTotal 12,50"_s);
    EXPECT_EQ(pages[0].Zones[0].FontName, u"Courier"_s);

    // A new id for an empty one; barcode options only when advanced, after the others.
    TzqBarcodeOptions barcodes;
    barcodes.Advanced = true;
    barcodes.QRCodes = true;
    const QString second = compile(source("ok"), QString(), kCompiler, barcodes);
    EXPECT_EQ(second.size(), result.size() - 2 + 32);
    const QStringList withBarcodes = recorded();
    EXPECT_EQ(withBarcodes.filter(u"--BC_"_s).size(), 38);
    EXPECT_EQ(withBarcodes.value(withBarcodes.size() - 3), u"--BC_QRCodes=True"_s);
}

TEST_F(CompilerCall, FailedRunsAreErrors)
{
    EXPECT_EQ(failure([&] { compile(source("ok"), u"B1"_s, m_dir.file(u"nowhere"_s)); }),
              u"document compiler "_s + m_dir.file(u"nowhere"_s) + u" not found!"_s);
    EXPECT_EQ(m_tools.CompilerResultFile, m_dir.path() + u"/zqFelgar-B1~~~.zip"_s);
    EXPECT_EQ(failure([&] { compile(source("fail"), u"B2"_s); }),
              u"document compiler ended with exit code 3"_s);
    const QString deleted = source("deletesource");
    EXPECT_EQ(failure([&] { compile(deleted, u"B3"_s); }),
              u"sourcefile \""_s + deleted + u"\" deleted by document compiler!"_s);
    // A result left by an earlier run of the same id is removed first, not taken.
    const QString stale = m_dir.write(u"zqFelgar-B4~~~.zip"_s, "stale");
    EXPECT_EQ(failure([&] { compile(source("noresult"), u"B4"_s); }),
              u"document compiler result file "_s + stale + u" not found!"_s);
    m_tools.CompilerTimeOut = 300;
    EXPECT_EQ(failure([&] { compile(source("hang"), u"B5"_s); }),
              u"document compiler did not end within 300 ms"_s);
    EXPECT_THROW(compile(source("ok"), u"../B6"_s), Exception);
    // A failed run leaves its log's errors as messages and no log file.
    QStringList logs = test::entriesOf(m_dir.path()).filter(u".txt"_s);
    logs.removeAll(u"record.txt"_s);
    EXPECT_TRUE(logs.isEmpty()) << logs.join(u' ').toStdString();
}

TEST_F(CompilerCall, PreparedSources)
{
    const QString text = source("ok");
    EXPECT_EQ(m_tools.PDFtoMultiPageTIFF(text, 100, 0), text); // not a PDF: as it is
    TStringList files;
    ASSERT_TRUE(m_tools.PDFtoTIFF(text, 100, files, 0));
    EXPECT_EQ(files.Count(), 1);
    ASSERT_TRUE(m_tools.ExecuteImageOptimization(m_dir.write(u"notes.txt"_s, "x"), false));
    // A PDF that does not render is an error, not a file name that was never written.
    const QString broken = m_dir.write(u"broken.pdf"_s, "no pdf at all");
    try {
        (void)m_tools.PDFtoMultiPageTIFF(broken, 1200, 0);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message.startsWith(u"pdf to tiff conversion exception ("_s)) << e.Message.toStdString();
    }
    // The second form compiles a source that needs no preparation as it is.
    const QString result = m_tools.CompileDocument(kCompiler, text, u"C1"_s, true, false, false, false, false,
                                                   false, {}, false, 300, u"Orpalis"_s, u"Tesseract"_s,
                                                   u"deu"_s, 0, 0, 0, false, u"Default"_s, false);
    EXPECT_TRUE(QFile::exists(result));
    EXPECT_TRUE(recorded().contains(u"--charmapping=Default"_s));
}

TEST_F(CompilerCall, PdfsAndImagesPreparedBesideTheirSource)
{
    const imagingkit::Image page = imagingkit::Image::filled(400, 200, 0xFFFFFF);
    const QString png = m_dir.file(u"scan.png"_s);
    ASSERT_EQ(page.saveAsPng(png), 0);
    const QString pdf = m_dir.file(u"doc.pdf"_s);
    imagingkit::PdfWriter writer;
    ASSERT_EQ(writer.addImagePage(page, 90), 0);
    ASSERT_EQ(writer.saveToFile(pdf), 0);

    // The TIFF takes the first free name beside the PDF (the file layer's free names go on from
    // "-2"); a resolution below 150 renders at 150.
    m_dir.write(u"doc.tif"_s, "taken");
    const QString tiff = m_tools.PDFtoMultiPageTIFF(pdf, 100, 0);
    EXPECT_EQ(tiff, m_dir.file(u"doc-2.tif"_s));
    EXPECT_EQ(TzqImaging::GetPageCount(tiff), 1);
    qint32 x = 0, y = 0;
    ASSERT_TRUE(TzqImaging::GetResolution(tiff, x, y));
    EXPECT_EQ(x, 150);
    EXPECT_TRUE(QFile::exists(pdf)); // the PDF stays
    TStringList images;
    ASSERT_TRUE(m_tools.PDFtoTIFF(pdf, 1200, images, 0));
    ASSERT_EQ(images.Count(), 1);
    ASSERT_TRUE(TzqImaging::GetResolution(images[0], x, y));
    EXPECT_EQ(x, 600);

    // The second form compiles a PDF as images through the next free TIFF name.
    const QString result = m_tools.CompileDocument(kCompiler, pdf, u"C2"_s, true, false, false, false, false,
                                                   false, {}, true, 300, u"Orpalis"_s, u"Tesseract"_s,
                                                   u"deu"_s, 0, 0, 0, false, QString(), false);
    EXPECT_TRUE(QFile::exists(result));
    EXPECT_TRUE(recorded().contains(u"--source="_s + m_dir.file(u"doc-3.tif"_s)));
    // Asked to decide itself, it takes a PDF of scans for images too.
    (void)m_tools.CompileDocument(kCompiler, pdf, u"C3"_s, true, false, false, false, false, false, {}, false,
                                  300, u"Orpalis"_s, u"Tesseract"_s, u"deu"_s, 0, 0, 0, false, QString(),
                                  true);
    EXPECT_TRUE(recorded().contains(u"--source="_s + m_dir.file(u"doc-4.tif"_s)));

    // An image is cleaned in place: the same name, now one bit per pixel, no work file left.
    ASSERT_TRUE(m_tools.ExecuteImageOptimization(png, false));
    EXPECT_TRUE(QFile::exists(png));
    EXPECT_TRUE(test::entriesOf(m_dir.path()).filter(u"~~~"_s).filter(u"scan"_s).isEmpty());
    imagingkit::Image cleaned;
    ASSERT_EQ(cleaned.loadFromFile(png), 0);
    EXPECT_EQ(cleaned.bitDepth(), 1);
}

} // namespace
} // namespace zq
