/*
 * Turns an office document, mail or text file into a PDF by running external converters in a
 * temporary folder. convertDocumentToPdf copies the source there, brings mail to HTML first,
 * writes a profile for soffice, runs it and copies the result to the target. formatInfo supplies
 * the file extension and export filter, and runConverter runs each program and turns its outcome
 * into a Status code. Each step works on the file the step before it left, and the first failure
 * ends the conversion with its status.
 */
#include "platform/imagingkit/KitConvert.h"

#include "platform/imagingkit/KitMail.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

namespace zq::imagingkit {

namespace {

// Macros never run in the converter, whatever the document asks for.
constexpr char ConverterProfile[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
    "oor:name=\"MacroSecurityLevel\" "
    "oor:op=\"fuse\"><value>3</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
    "oor:name=\"DisableMacrosExecution\" oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "</oor:items>\n";

// PDF/A-3 with images at quality 90.
constexpr char PdfExportOptions[] = "{\"Quality\":{\"type\":\"long\",\"value\":\"90\"},\"SelectPdfVersion\":{"
                                    "\"type\":\"long\",\"value\":\"3\"}}";

// The extension tells the converter what kind of file it is given; the filter names the PDF
// exporter of the application that opens it.
struct FormatInfo
{
    const char *extension;
    const char *exportFilter;
};

FormatInfo formatInfo(DocumentFormat format)
{
    switch (format) {
    case DocumentFormat::Docx:
        return {".docx", "writer_pdf_Export"};
    case DocumentFormat::Doc:
        return {".doc", "writer_pdf_Export"};
    case DocumentFormat::Xlsx:
        return {".xlsx", "calc_pdf_Export"};
    case DocumentFormat::Xls:
        return {".xls", "calc_pdf_Export"};
    case DocumentFormat::Pptx:
        return {".pptx", "impress_pdf_Export"};
    case DocumentFormat::Ppt:
        return {".ppt", "impress_pdf_Export"};
    case DocumentFormat::Odt:
        return {".odt", "writer_pdf_Export"};
    case DocumentFormat::Rtf:
        return {".rtf", "writer_pdf_Export"};
    case DocumentFormat::Msg:
        return {".msg", "writer_pdf_Export"};
    case DocumentFormat::Eml:
        return {".eml", "writer_pdf_Export"};
    case DocumentFormat::Html:
        return {".html", "writer_web_pdf_Export"};
    case DocumentFormat::Text:
        break;
    }
    // Reached for Text, and for a value outside the enumeration, which is thus treated as plain
    // text.
    return {".txt", "writer_pdf_Export"};
}

// Runs a converter to its end within the time allowed; its output goes to the log on failure.
int runConverter(const QString &name, const QStringList &arguments, const QString &workDir, int timeoutMs)
{
    // Looks the name up in PATH, so a missing program is reported as NotImplemented, apart from
    // one that fails to start.
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        qCWarning(lcImagingKit) << "cannot convert: the converter" << name << "is not installed";
        return Status::NotImplemented;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workDir);
    // Joins error output to standard output, so that the single readAll below gets both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The converter keeps whatever it writes for itself in the work folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), workDir);
    environment.insert(QStringLiteral("TMPDIR"), workDir);
    process.setProcessEnvironment(environment);
    process.start();
    if (!process.waitForStarted(30000)) {
        qCWarning(lcImagingKit) << "cannot start" << program << ":" << process.errorString();
        return Status::GenericError;
    }
    if (!process.waitForFinished(timeoutMs)) {
        qCWarning(lcImagingKit) << program << "did not finish within" << timeoutMs << "ms; ended";
        process.kill();
        // Waits for the killed process to be gone before the caller's work folder is removed. A
        // call can therefore last up to 10 seconds longer than timeoutMs.
        process.waitForFinished(10000);
        return Status::TimedOut;
    }
    // The exit code means something only after a normal exit, so a crash is tested for first. The
    // log gets the last 2000 bytes of output, where the error usually stands.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qCWarning(lcImagingKit) << program << "failed with exit code" << process.exitCode() << ":"
                                << QString::fromLocal8Bit(process.readAll().right(2000));
        return Status::GenericError;
    }
    return Status::Ok;
}

// A written file that is there and not empty.
bool hasContent(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

} // namespace

// Returns Status::Ok only once the target holds the whole PDF. The time limit applies to each
// converter run by itself, so a Msg, which needs two runs, can take about twice timeoutMs.
int convertDocumentToPdf(const QString &source, DocumentFormat format, const QString &target, int timeoutMs)
{
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isFile())
        return Status::FileNotFound;
    // The folder gets a unique name, so conversions running side by side do not meet. It is
    // deleted with its contents when this object goes out of scope, on every return path.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/zq-convert-XXXXXX"));
    if (!work.isValid())
        return Status::CannotCreateFile;
    const FormatInfo info = formatInfo(format);
    // The converter sees a copy with a plain name: the source's own name could read as an option.
    QString input = work.filePath(QStringLiteral("document") + QLatin1String(info.extension));
    if (!QFile::copy(source, input))
        return Status::AccessDenied;
    // A Msg passes through three forms: document.msg becomes document.eml here, then mail.html
    // below, and only that page reaches soffice.
    if (format == DocumentFormat::Msg) {
        const QString mail = work.filePath(QStringLiteral("document.eml"));
        if (const int status =
                runConverter(QStringLiteral("msgconvert"), {QStringLiteral("--outfile"), mail, input},
                             work.path(), timeoutMs);
            status != Status::Ok)
            return status;
        // A zero exit code alone does not prove that a file was written.
        if (!hasContent(mail)) {
            qCWarning(lcImagingKit) << "msgconvert wrote nothing for" << source;
            return Status::GenericError;
        }
        // From here on a Msg is handled just like an Eml.
        input = mail;
    }
    const char *exportFilter = info.exportFilter;
    if (format == DocumentFormat::Msg || format == DocumentFormat::Eml) {
        // The converter would show the mail's raw text: its parts are decoded here first.
        const QString page = work.filePath(QStringLiteral("mail.html"));
        if (const int status = mailToHtml(input, page); status != Status::Ok)
            return status;
        input = page;
        // The input is now a web page, so the filter has to change with it, from writer_pdf_Export
        // to writer_web_pdf_Export.
        exportFilter = formatInfo(DocumentFormat::Html).exportFilter;
    }
    // A profile of its own for each conversion keeps soffice off the user's settings and away from
    // the lock of another running instance.
    const QString profile = work.filePath(QStringLiteral("profile"));
    QDir().mkpath(profile + QStringLiteral("/user"));
    // soffice reads its user settings from this file in the profile, so the macro settings must be
    // in place before it starts.
    QFile settings(profile + QStringLiteral("/user/registrymodifications.xcu"));
    if (!settings.open(QIODevice::WriteOnly) || settings.write(ConverterProfile) < 0)
        return Status::CannotCreateFile;
    // Flushes the buffered text to disk; soffice would otherwise find an incomplete file.
    settings.close();
    const QString outDir = work.filePath(QStringLiteral("out"));
    // The profile is passed as a file URL, the form this option expects. The value after
    // --convert-to joins the output extension, the filter and its JSON options with colons, as in
    // pdf:calc_pdf_Export:{...} for a spreadsheet.
    const QStringList arguments{
        QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
        QStringLiteral("--headless"),
        QStringLiteral("--invisible"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("--nodefault"),
        QStringLiteral("--nologo"),
        QStringLiteral("--convert-to"),
        QStringLiteral("pdf:") + QLatin1String(exportFilter) + u':' + QLatin1String(PdfExportOptions),
        QStringLiteral("--outdir"),
        outDir,
        input};
    if (const int status = runConverter(QStringLiteral("soffice"), arguments, work.path(), timeoutMs);
        status != Status::Ok)
        return status;
    // soffice names its output after the input: document.docx gives out/document.pdf, and a mail,
    // converted from mail.html, gives out/mail.pdf.
    const QString written = outDir + u'/' + QFileInfo(input).completeBaseName() + QStringLiteral(".pdf");
    // soffice can exit with code 0 without having converted anything, so the file itself is
    // checked.
    if (!hasContent(written)) {
        qCWarning(lcImagingKit) << "the converter wrote no PDF for" << source;
        return Status::GenericError;
    }
    // QFile::copy does not overwrite, so an existing target has to go first. This happens only
    // after the new PDF is known to exist; a failure further up leaves the old target as it was.
    QFile::remove(target);
    // Comparing the sizes catches a copy cut short, for example by a full disk; the partial file
    // is then removed so that it is not taken for a finished PDF.
    if (!QFile::copy(written, target) || QFileInfo(target).size() != QFileInfo(written).size()) {
        QFile::remove(target);
        return Status::CannotCreateFile;
    }
    return Status::Ok;
}

} // namespace zq::imagingkit
