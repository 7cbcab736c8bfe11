// The document compiler call and the preparation of its sources.

#include "felgar/zqFelgarTools.h"

#include "felgar/Logging.h"
#include "felgar/zqFelgarTools_p.h"
#include "imaging/zqImaging.h"
#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqConsoleTools.h"
#include "services/zqTalvo.h"
#include "system/zqFiles.h"
#include "text/zqConversion.h"
#include "text/zqStrings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QThread>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {

using namespace zqfelgar_detail;

namespace {

using Options = QList<QPair<QString, QString>>;

// The boolean options of both compile calls and of the barcode list go through here, so that the
// compiler reads one spelling for them; only createlog is passed as a literal.
QString boolText(bool v)
{
    return TzqConversion::BoolToStr(v);
}

// Turns the barcode settings into name and value pairs that run() appends after the general
// options. The names are the compiler's argument names, so renaming one here changes the command
// line.
Options barcodeOptions(const TzqBarcodeOptions &o)
{
    // Without Advanced no BC_ argument is passed at all, whatever the other members hold.
    if (!o.Advanced)
        return {};
    auto number = [](qint32 v) { return QString::number(v); };
    return {
        {u"BC_MinLength"_s, number(o.MinLength)},
        {u"BC_MaxLength"_s, number(o.MaxLength)},
        {u"BC_NoiseReduction"_s, number(o.NoiseReduction)},
        {u"BC_ColorThreshold"_s, number(o.ColorThreshold)},
        {u"BC_ColorProcessLevel"_s, number(o.ColorProcessLevel)},
        {u"BC_LineJump"_s, number(o.LineJump)},
        {u"BC_QuietZoneSize"_s, number(o.QuietZoneSize)},
        {u"BC_SkewLineJump"_s, number(o.SkewLineJump)},
        {u"BC_SkewTolerance"_s, number(o.SkewTolerance)},
        {u"BC_DeskewMode"_s, number(o.DeskewMode)},
        {u"BC_ScanDirection"_s, number(o.ScanDirection)},
        {u"BC_RangeStart"_s, number(o.RangeStart)},
        {u"BC_RangeEnd"_s, number(o.RangeEnd)},
        {u"BC_ReadMultipleBarcodes"_s, boolText(o.ReadMultipleBarcodes)},
        {u"BC_Oversampling"_s, boolText(o.Oversampling)},
        {u"BC_MedianFilter"_s, boolText(o.MedianFilter)},
        {u"BC_ConvertUPCETtoEAN13"_s, boolText(o.ConvertUPCETtoEAN13)},
        {u"BC_CheckCode25Checksum"_s, boolText(o.CheckCode25Checksum)},
        {u"BC_CheckCode39Checksum"_s, boolText(o.CheckCode39Checksum)},
        {u"BC_CheckCode39StartStopChar"_s, boolText(o.CheckCode39StartStopChar)},
        {u"BC_Code39ErrorCorrection"_s, boolText(o.Code39ErrorCorrection)},
        {u"BC_ReturnCheckDigit"_s, boolText(o.ReturnCheckDigit)},
        {u"BC_OnlyNumeric"_s, boolText(o.OnlyNumeric)},
        {u"BC_Code128"_s, boolText(o.Code128)},
        {u"BC_Code25Interleaved"_s, boolText(o.Code25Interleaved)},
        {u"BC_Code39"_s, boolText(o.Code39)},
        {u"BC_ExtendedCode39"_s, boolText(o.ExtendedCode39)},
        {u"BC_Codabar"_s, boolText(o.Codabar)},
        {u"BC_EAN13"_s, boolText(o.EAN13)},
        {u"BC_EAN8"_s, boolText(o.EAN8)},
        {u"BC_PDF_417"_s, boolText(o.PDF_417)},
        {u"BC_MicroPDF_417"_s, boolText(o.MicroPDF_417)},
        {u"BC_DataMatrix"_s, boolText(o.DataMatrix)},
        {u"BC_GS_1Databar"_s, boolText(o.GS_1Databar)},
        {u"BC_UPC_A"_s, boolText(o.UPC_A)},
        {u"BC_UPC_E"_s, boolText(o.UPC_E)},
        {u"BC_PatchCodes"_s, boolText(o.PatchCodes)},
        {u"BC_QRCodes"_s, boolText(o.QRCodes)},
    };
}

// One run of the compiler with its files.
class CompilerRun
{
public:
    // Fixes the file names of one run, so the object has to exist before the option list is built:
    // both compile calls take "target" and "logfile" from it. It keeps a reference to the tools
    // object, which must outlive it. The log is kept only when the caller asks for it and
    // development mode is active.
    CompilerRun(TzqFelgarTools &tools, const QString &program, const QString &processId,
                bool keepLogInDevMode)
        : m_tools(tools), m_program(program), m_keepLog(keepLogInDevMode && TzqTalvo::IsDevModeActive())
    {
        const QString id = processId.isEmpty() ? TzqStrings::CreateId().toString() : processId;
        // The id becomes part of file names in TempPath, so it is checked before any path is built
        // from it. The text is wrapped here already, because this exception does not pass through
        // run().
        if (!IsFileNameId(id, 1)) // a process id names files
            throw Exception(QStringLiteral("compiler exception (invalid process id)"));
        // TempPath is joined without a separator and so must end with one. With the id "A1" the
        // result is "zqFelgar-A1~~~.zip", the log base "zqFelgar-A1" and the log file of 14 March
        // 2025 "zqFelgar-A1-20250314.txt".
        m_resultFile = tools.TempPath + QStringLiteral("zqFelgar-") + id + QStringLiteral("~~~.zip");
        m_logBase = tools.TempPath + QStringLiteral("zqFelgar-") + id;
        m_logFile = m_logBase + u'-' + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                    QStringLiteral(".txt");
        // Set before the compiler starts, so the path is known even when the run fails.
        tools.CompilerResultFile = m_resultFile;
    }

    const QString &resultFile() const { return m_resultFile; }
    // The log path as the compiler is given it, without date and extension; collectLog and
    // removeLog work with the full name in m_logFile.
    const QString &logBase() const { return m_logBase; }

    // Runs the compiler with these options (then the barcode options) and checks what it left.
    void run(const QString &sourceFile, const Options &options, const Options &barcodes,
             const QString &apiKey)
    {
        // Every failure of runChecked ends here and is raised again in one form. Exit code 3, for
        // example, leaves "document compiler ended with exit code 3" in Message and raises the
        // same text inside "compiler exception (...)".
        try {
            runChecked(sourceFile, options, barcodes, apiKey);
        } catch (const Exception &e) {
            m_tools.Message = e.Message;
            // The log has to be read before removeLog deletes it. Its entries are added as errors,
            // so they reach Messages without the debug option too.
            collectLog(2, zqLog_Error);
            removeLog();
            throw Exception(QStringLiteral("compiler exception (") + e.Message + u')');
        }
        removeLog();
    }

private:
    // Does the actual run: builds the arguments, clears the old result, starts the process, waits,
    // then checks the outcome. Each failed check throws the bare reason and leaves the wrapping
    // and the log to run().
    void runChecked(const QString &sourceFile, const Options &options, const Options &barcodes,
                    const QString &apiKey)
    {
        QStringList arguments;
        QStringList shown;
        // The general options come first, then the barcode options, each as one "--name=value"
        // argument.
        for (const Options *list : {&options, &barcodes}) {
            for (const auto &[name, value] : *list) {
                arguments.append(QStringLiteral("--") + name + u'=' + value);
                // The quotes are for the logged line only. The process receives the list itself,
                // so a path with blanks stays one argument without quoting.
                shown.append(u'"' + arguments.last() + u'"');
            }
        }
        // The API key is not among the options and therefore cannot show up in this line; an
        // option added to the lists will.
        m_tools.AddMessage(zqLog_Debug,
                           QStringLiteral("compiler cmd ") + m_program + u' ' + shown.join(u' '));
        // Checked before the old result is removed, so a wrong program path leaves that file in
        // place.
        if (!TzqFiles::FileExists(m_program))
            throw Exception(QStringLiteral("document compiler ") + m_program + QStringLiteral(" not found!"));
        // A result left by an earlier run of this id would pass for this run's.
        if (TzqFiles::FileExists(m_resultFile) && !TzqFiles::ForceDeleteFile(m_resultFile))
            throw Exception(QStringLiteral("old document compiler result file ") + m_resultFile +
                            QStringLiteral(" cannot be removed"));

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // An inherited key is dropped first; otherwise a run without a key of its own would hand
        // the compiler the one from this process's environment.
        environment.remove(QStringLiteral("ZQ_FREEOCR_APIKEY"));
        if (!apiKey.isEmpty())
            environment.insert(QStringLiteral("ZQ_FREEOCR_APIKEY"), apiKey);
        process.setProcessEnvironment(environment);
        // Both output streams are discarded; what the compiler has to say is taken from its log
        // file.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(m_program, arguments);
        if (!process.waitForStarted())
            throw Exception(QStringLiteral("document compiler ") + m_program +
                            QStringLiteral(" could not be started"));
        // Counts from the successful start, not from the call. The default of 1800000 ms is 30
        // minutes.
        const QDeadlineTimer deadline(m_tools.CompilerTimeOut);
        // Events are processed only on the application's own thread. A worker thread, or a program
        // without an application object, just waits.
        const bool ownsEvents = QCoreApplication::instance() &&
                                QThread::currentThread() == QCoreApplication::instance()->thread();
        // The end may be taken in by processEvents below: the process is then no longer running and
        // waitForFinished would answer false at once until the deadline.
        while (process.state() != QProcess::NotRunning && !process.waitForFinished(50)) {
            // Looked at after each wait of up to 50 ms, so a run can exceed the limit by about
            // that much, and even a limit of 0 gives the compiler one such wait.
            if (deadline.hasExpired()) {
                process.kill();
                // Waits for the killed process to be gone before its log is read and removed and
                // the process object is destroyed.
                process.waitForFinished();
                throw Exception(QStringLiteral("document compiler did not end within ") +
                                QString::number(m_tools.CompilerTimeOut) + QStringLiteral(" ms"));
            }
            // Keeps the application responsive during a long run. Event handlers can therefore run
            // in the middle of this call and must not rely on the tools object being idle.
            if (ownsEvents)
                QCoreApplication::processEvents();
        }
        // Comes before the exit code, which means nothing after a crash.
        if (process.exitStatus() != QProcess::NormalExit)
            throw Exception(QStringLiteral("document compiler crashed"));
        if (process.exitCode() != 0)
            throw Exception(QStringLiteral("document compiler ended with exit code ") +
                            QString::number(process.exitCode()));
        // Exit code 0 alone is not enough. As an older file of this name was removed before the
        // start, one found now comes from this run.
        if (!TzqFiles::FileExists(m_resultFile))
            throw Exception(QStringLiteral("document compiler result file ") + m_resultFile +
                            QStringLiteral(" not found!"));
        // Tests the file the compiler was given, which in the second CompileDocument may be the
        // rendered TIFF and not the caller's PDF.
        if (!TzqFiles::FileExists(sourceFile))
            throw Exception(QStringLiteral("sourcefile \"") + sourceFile +
                            QStringLiteral("\" deleted by document compiler!"));
        // After a good run the log is parsed only when debug lines are wanted, with level 3 where
        // a failed run uses 2.
        if (m_tools.ProcessOptions.contains(zqXO_DebugMessages))
            collectLog(3, zqLog_Debug);
    }

    // The log's entries up to a severity class, as messages.
    void collectLog(qint32 level, TzqLogInfoType type)
    {
        // Without ConsoleTools there is nothing to format the lines with, so the log is not read.
        if (!m_tools.ConsoleTools || !TzqFiles::FileExists(m_logFile))
            return;
        TStringList lines;
        try {
            (void)TzqConsoleTools::ParseLogFile(m_logFile, lines, 0, level); // the file exists
        } catch (const Exception &) {
            ZQ_LOG_CAUGHT(lcFelgar); // a line of the compiler's log that does not read: the rest is lost
        }
        // Also runs after a parse error, so entries read up to that point are still reported.
        for (qint32 i = 0; i < lines.Count(); ++i)
            m_tools.AddMessage(type, lines[i]);
    }

    void removeLog()
    {
        // A log that cannot be removed gives only a warning, so it neither turns a good run into a
        // failure nor hides the reason of a failed one.
        if (!m_keepLog && TzqFiles::FileExists(m_logFile) && !TzqFiles::ForceDeleteFile(m_logFile))
            qCWarning(lcFelgar) << "document compiler log not removed:" << m_logFile;
    }

    TzqFelgarTools &m_tools;
    QString m_program;
    bool m_keepLog;
    QString m_resultFile;
    QString m_logBase;
    QString m_logFile;
};

bool isPdf(const QString &file)
{
    // Judges by the last extension alone, ignoring case: "scan.PDF" counts, "scan.pdf.tif" does
    // not. The content is not looked at.
    return QFileInfo(file).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

qint32 clampDpi(qint32 dpi)
{
    // 72 becomes 150, 300 stays and 1200 becomes 600; zero and negative values also give 150.
    return std::clamp(dpi, 150, 600);
}

} // namespace

QString TzqFelgarTools::CompileDocument(const QString &DocCompilerCmd, const QString &SourceFile,
                                        const QString &OrgSourceFile, const QString &ProcessId,
                                        bool AdvObjectCompiling, bool BarcodeRecogntion, bool BarcodeOnly,
                                        const TzqBarcodeOptions &BarcodeOptions, const QString &RecoEngine,
                                        const QString &Languages, qint32 PageLimit, bool TesseractFastMode,
                                        const QString &FreeOcrApiKey, const QString &FreeOcrApiEndPoint)
{
    // True keeps the log in development mode; the other overload passes false and has it removed
    // there too.
    CompilerRun run(*this, DocCompilerCmd, ProcessId, true);
    const Options options{
        {u"source"_s, SourceFile},
        {u"orgsource"_s, OrgSourceFile},
        {u"target"_s, run.resultFile()},
        {u"unit"_s, u"twips"_s},
        {u"objprocessing"_s, AdvObjectCompiling ? u"ADVANCED"_s : u"NONE"_s},
        {u"readbarcodes"_s, boolText(BarcodeRecogntion)},
        {u"barcodesonly"_s, boolText(BarcodeOnly)},
        {u"recoengine"_s, RecoEngine},
        {u"languages"_s, Languages},
        {u"pagelimit"_s, QString::number(PageLimit)},
        {u"tesseractfastmode"_s, boolText(TesseractFastMode)},
        {u"freeocrapiendpoint"_s, FreeOcrApiEndPoint},
        {u"createlog"_s, u"true"_s},
        {u"logfile"_s, run.logBase()},
    };
    // The key travels beside the options, so that runChecked can put it into the environment and
    // not among the arguments.
    run.run(SourceFile, options, barcodeOptions(BarcodeOptions), FreeOcrApiKey);
    return run.resultFile();
}

QString TzqFelgarTools::CompileDocument(const QString &DocCompilerCmd, const QString &SourceFile,
                                        const QString &myId, bool CompileTextLayout, bool AdvObjectCompiling,
                                        bool OptimizePDF, bool OptimizeImage, bool BarcodeRecogntion,
                                        bool BarcodeOnly, const TzqBarcodeOptions &BarcodeOptions,
                                        bool PDFAsImages, qint32 PDFRenderQuality, const QString &PDFEngine,
                                        const QString &OCREngine, const QString &OCRLanguage,
                                        double MaxAcceptCharSpace, double MaxAcceptVertSkew, qint32 PageLimit,
                                        bool AutoRotate, const QString &CharMapping, bool PDFAsImagesAuto)
{
    // From here on the prepared file is used, which may differ from SourceFile.
    QString source = SourceFile;
    // PDFAsImages converts every PDF; the look into the file for PDFAsImagesAuto happens only when
    // that flag is off.
    if (isPdf(source) && (PDFAsImages || (PDFAsImagesAuto && TzqImaging::IsImagePDF(source, false))))
        source = PDFtoMultiPageTIFF(source, PDFRenderQuality, PageLimit);
    // Follows the conversion, so that a freshly rendered TIFF is cleaned too. When the source was
    // an image from the start, the caller's own file is rewritten.
    if (OptimizeImage)
        ExecuteImageOptimization(source, AutoRotate);
    CompilerRun run(*this, DocCompilerCmd, myId, false);
    const Options options{
        {u"source"_s, source},
        {u"target"_s, run.resultFile()},
        {u"unit"_s, u"twips"_s},
        {u"compiletext"_s, boolText(CompileTextLayout)},
        {u"objprocessing"_s, AdvObjectCompiling ? u"ADVANCED"_s : u"NONE"_s},
        {u"pdfengine"_s, PDFEngine},
        {u"optimizepdf"_s, boolText(OptimizePDF)},
        {u"readbarcodes"_s, boolText(BarcodeRecogntion)},
        {u"barcodesonly"_s, boolText(BarcodeOnly)},
        {u"ocrengine"_s, OCREngine},
        {u"ocrlanguage"_s, OCRLanguage},
        {u"charmapping"_s, CharMapping},
        {u"pagelimit"_s, QString::number(PageLimit)},
        {u"createlog"_s, u"true"_s},
        {u"logfile"_s, run.logBase()},
    };
    // The empty key makes sure the compiler sees no ZQ_FREEOCR_APIKEY at all.
    run.run(source, options, barcodeOptions(BarcodeOptions), QString());
    return run.resultFile();
}

QString TzqFelgarTools::PDFtoMultiPageTIFF(const QString &SourceFile, qint32 RenderDPI, qint32 PageLimit)
{
    if (!isPdf(SourceFile))
        return SourceFile;
    try {
        const QFileInfo info(SourceFile);
        // Only the last extension is replaced: "invoice.v2.pdf" gives "invoice.v2.tif", or a free
        // variant of it when that name is taken.
        const QString target = TzqFiles::GetFreeFileName(info.absolutePath() + u'/' +
                                                             info.completeBaseName() + QStringLiteral(".tif"),
                                                         99999999, QStringLiteral("-"), false, false);
        // A false result is turned into an exception inside the try block, so it gets the same
        // prefix as errors thrown by the conversion itself.
        if (!TzqImaging::ConvertPDFtoTIFF(SourceFile, target, clampDpi(RenderDPI), true, false, PageLimit,
                                          zqBM_Default, 90))
            throw Exception(QStringLiteral("conversion of ") + SourceFile + QStringLiteral(" failed"));
        return target;
    } catch (const std::exception &) {
        throw Exception(QStringLiteral("pdf to tiff conversion exception (") +
                        exceptionMessage(std::current_exception()) + u')');
    }
}

bool TzqFelgarTools::PDFtoTIFF(const QString &SourceFile, qint32 RenderDPI, TStringList &OutFiles,
                               qint32 PageLimit)
{
    // Emptied before anything else, so after a failure the list holds no entries of an earlier
    // call.
    OutFiles.Clear();
    if (!isPdf(SourceFile)) {
        OutFiles.Add(SourceFile);
        return true;
    }
    try {
        const QFileInfo info(SourceFile);
        // The page images go into the folder of the PDF. A false result is returned as it is,
        // unlike in PDFtoMultiPageTIFF; only exceptions are raised again with the prefix.
        return TzqImaging::ConvertPDFtoImages(SourceFile, info.absolutePath() + u'/', &OutFiles,
                                              clampDpi(RenderDPI), 90, true, false, PageLimit, zqBM_Default,
                                              QString());
    } catch (const std::exception &) {
        throw Exception(QStringLiteral("pdf to tiff conversion exception (") +
                        exceptionMessage(std::current_exception()) + u')');
    }
}

bool TzqFelgarTools::ExecuteImageOptimization(const QString &SourceFile, bool AutoRotate)
{
    // A file that is no image counts as done, so callers can pass any source without checking its
    // type.
    if (!TzqImaging::IsImage(SourceFile))
        return true;
    try {
        const QFileInfo info(SourceFile);
        // A name without an extension gets no trailing dot.
        const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
        // The cleaned image is first written beside the source, "scan.tif" to "scan~~~.tif", and
        // moved onto it afterwards. A failed optimization therefore leaves the source as it was.
        const QString target = TzqFiles::GetFreeFileName(
            info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral("~~~") + suffix, 99999999,
            QStringLiteral("-"), false, false);
        if (!TzqImaging::OptimizeImage(SourceFile, target, TRect{}, true, true, true, true, false, false,
                                       true, true, true, true, AutoRotate, 0, zqBM_Default, 300))
            throw Exception(QStringLiteral("image optimization of ") + SourceFile +
                            QStringLiteral(" failed"));
        if (!TzqFiles::MoveFile32(target, SourceFile))
            qCWarning(lcFelgar) << "optimized image not moved onto its source:" << SourceFile;
        return true;
    } catch (const std::exception &) {
        // Raised with the bare text and no prefix; in CompileDocument this happens before the
        // compiler run is set up, so it is not wrapped as a compiler exception either.
        throw Exception(exceptionMessage(std::current_exception()));
    }
}

} // namespace zq
