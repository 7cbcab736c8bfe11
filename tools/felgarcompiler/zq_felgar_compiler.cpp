// Stand-in for the document compiler in tests.
//
// Options come as "--name=value" arguments. The first line of the source file says what to do:
//   (anything else)  write the result zip at --target (one page, two fonts) and the log
//   fail             exit with 3 after logging an error
//   hang             sleep until ended
//   noresult         exit with 0 and write nothing
//   deletesource     delete the source, then write the result
// The log goes to --logfile + "-yyyymmdd.txt" in the system's log line format when --createlog
// is "true". With ZQ_FELGAR_COMPILER_RECORD set, the arguments (one per line) and then the
// value of ZQ_FREEOCR_APIKEY are written to that file.

#include "platform/rtl/DateTime.h"
#include "platform/zip/ZipArchive.h"
#include "services/zqConsoleTools.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QThread>

using namespace zq;

namespace {

QByteArray pageXml()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Document Pages=\"1\"><Page Id=\"1\" Unit=\"Twips\" Width=\"12240\" Height=\"15840\">"
           "<Text>Invoice 4711\nTotal 12,50</Text><Zones>"
           "<Zone Area=\"100,200,900,240\" Type=\"Text\" Font=\"1\" Size=\"12\" "
           "Confidence=\"97\">Invoice</Zone>"
           "</Zones></Page></Document>";
}

void addEntry(zip::ZipArchive &archive, const QString &name, const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    archive.addFromStream(name, buffer);
}

void writeLog(const QString &logBase, const QStringList &lines)
{
    QFile log(logBase + u'-' + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
              QStringLiteral(".txt"));
    if (!log.open(QIODevice::Append)) {
        qWarning("log not written: %s", qPrintable(log.errorString()));
        return;
    }
    const TzqLogInfoType types[] = {zqLog_Info, zqLog_Error, zqLog_Warning, zqLog_Debug};
    for (qsizetype i = 0; i < lines.size(); ++i)
        log.write(TzqConsoleTools::CreateLogText(types[i % 4], lines.at(i), rtl::Now(),
                                                 QStringLiteral("compiler"), false) +
                  "\r\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QHash<QString, QString> options;
    const QStringList arguments = app.arguments().mid(1);
    for (const QString &a : arguments) {
        const qsizetype eq = a.indexOf(u'=');
        if (a.startsWith(QStringLiteral("--")) && eq > 2)
            options.insert(a.mid(2, eq - 2), a.mid(eq + 1));
    }
    const QString record = qEnvironmentVariable("ZQ_FELGAR_COMPILER_RECORD");
    if (!record.isEmpty()) {
        QFile file(record);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write((arguments.join(u'\n') + u'\n' + qEnvironmentVariable("ZQ_FREEOCR_APIKEY") + u'\n')
                           .toUtf8()) < 0)
            qWarning("arguments not recorded: %s", qPrintable(file.errorString()));
    }
    QString mode;
    QFile source(options.value(QStringLiteral("source")));
    if (source.open(QIODevice::ReadOnly))
        mode = QString::fromLatin1(source.readLine().trimmed());
    source.close();

    const bool log = options.value(QStringLiteral("createlog")) == QLatin1String("true");
    const QString logBase = options.value(QStringLiteral("logfile"));
    if (log)
        writeLog(logBase,
                 {QStringLiteral("compiling ") + source.fileName(), QStringLiteral("an error of the run"),
                  QStringLiteral("a warning of the run"), QStringLiteral("a debug line")});
    if (mode == QLatin1String("fail"))
        return 3;
    if (mode == QLatin1String("hang")) {
        QThread::sleep(3600);
        return 0;
    }
    if (mode == QLatin1String("noresult"))
        return 0;
    if (mode == QLatin1String("deletesource"))
        QFile::remove(source.fileName());
    try {
        zip::ZipArchive archive;
        archive.open(options.value(QStringLiteral("target")), zip::ZipArchive::Mode::ReadWrite);
        addEntry(archive, QStringLiteral("Additional/zqFelgarFontTable.xml"),
                 "<FontTable><Fonts><Font>Arial</Font><Font>Courier</Font></Fonts></FontTable>");
        addEntry(archive, QStringLiteral("Data/page1.xml"), pageXml());
        archive.save();
    } catch (const rtl::Exception &e) {
        qWarning("result not written: %s", qPrintable(e.Message));
        return 2;
    }
    return 0;
}
