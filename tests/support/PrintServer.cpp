#include "support/PrintServer.h"

#include "support/ChildProcess.h"
#include "support/MariaDbServer_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace zq::test {

namespace {

const char *const Daemon = "/usr/sbin/cupsd";
const char *const PdfDriver = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A loaded machine makes the scheduler slow to answer; the limit only ends a hung one.
constexpr std::chrono::minutes kAnswer{5};

// Runs a CUPS tool to its end; its exit code (-1 when it did not end normally), its output in
// output.
int runTool(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(int(std::chrono::milliseconds(kAnswer).count()));
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (!ended)
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

PrintServer *PrintServer::instance()
{
    static PrintServer server;
    return &server;
}

PrintServer::PrintServer()
    : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zqcups-XXXXXX")))
{
    if (!QFileInfo::exists(QLatin1String(Daemon)) || !QFileInfo::exists(QLatin1String(PdfDriver))) {
        m_error = QStringLiteral(
            "cupsd or the PDF printer's driver is not installed (cups, printer-driver-cups-pdf)");
        return;
    }
    for (const char *sub : {"spool", "cache", "state", "log", "out"})
        QDir().mkpath(m_dir->filePath(QLatin1String(sub)));
    // A port that is taken meanwhile makes the scheduler end at once: another one is tried.
    for (int attempt = 0; attempt < 5 && !available(); ++attempt)
        launch(mariadb::freePort());
}

PrintServer::~PrintServer()
{
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), SIGTERM);
        ::waitpid(pid_t(m_pid), nullptr, 0);
    }
}

QString PrintServer::outputFile() const
{
    return m_dir->filePath(QStringLiteral("out/job.out"));
}

int PrintServer::printedPages(int Expected) const
{
    int pages = 0;
    for (int i = 0; i < 600 && pages < Expected; ++i) {
        QFile f(outputFile());
        pages = f.open(QIODevice::ReadOnly) ? int(f.readAll().count("%%Page:")) : 0;
        if (pages < Expected)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return pages;
}

bool PrintServer::answers(const QString &server, QString *said)
{
    // A list of the jobs is a request the scheduler itself must answer: the tool ends with 0 only
    // then ("lpstat -r" ends with 0 also when nothing listens).
    return runTool(QStringLiteral("lpstat"), {QStringLiteral("-h"), server, QStringLiteral("-o")}, said) == 0;
}

bool PrintServer::launch(int port)
{
    const QString root = m_dir->path();
    const QByteArray address = "127.0.0.1:" + QByteArray::number(port);
    const QByteArray config =
        "Listen " + address +
        "\nLogLevel warn\nWebInterface No\nBrowsing Off\nDefaultAuthType None\n"
        "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
        "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    const QByteArray r = root.toLocal8Bit();
    const QByteArray files = "ServerRoot " + r + "\nRequestRoot " + r + "/spool\nCacheDir " + r +
                             "/cache\nStateDir " + r + "/state\nAccessLog " + r +
                             "/log/access_log\nErrorLog " + r + "/log/error_log\nPageLog " + r +
                             "/log/page_log\nFileDevice Yes\n";
    if (!writeFile(root + QStringLiteral("/cupsd.conf"), config) ||
        !writeFile(root + QStringLiteral("/cups-files.conf"), files)) {
        m_error = QStringLiteral("cannot write the scheduler's configuration");
        return false;
    }
    const QByteArray c = (root + QStringLiteral("/cupsd.conf")).toLocal8Bit();
    const QByteArray s = (root + QStringLiteral("/cups-files.conf")).toLocal8Bit();
    const pid_t pid = pid_t(StartTestDaemon({QByteArray(Daemon), QByteArrayLiteral("-f"),
                                             QByteArrayLiteral("-c"), c, QByteArrayLiteral("-s"), s}));
    if (pid < 0) {
        m_error = QStringLiteral("cannot start cupsd");
        return false;
    }
    const QString server = QString::fromLatin1(address);
    const auto ended = [&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; };
    const auto fail = [&](const QString &why) {
        if (!ended()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        m_error = why + QStringLiteral(" (") + server + QStringLiteral("): ") +
                  mariadb::tail(root + QStringLiteral("/log/error_log"));
        return false;
    };
    // Ready once it answers a request; the scheduler reads its drivers and types first, which
    // takes long on a loaded machine. It ends at once when its port was taken.
    const auto deadline = std::chrono::steady_clock::now() + kAnswer;
    QString said;
    while (!answers(server, &said)) {
        if (ended())
            return fail(QStringLiteral("cupsd ended at start"));
        if (std::chrono::steady_clock::now() > deadline)
            return fail(QStringLiteral("cupsd did not answer: ") + said);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (runTool(QStringLiteral("lpadmin"),
                {QStringLiteral("-h"), server, QStringLiteral("-p"), queue(), QStringLiteral("-E"),
                 QStringLiteral("-v"), QStringLiteral("file://") + outputFile(), QStringLiteral("-P"),
                 QLatin1String(PdfDriver)},
                &said) != 0)
        return fail(QStringLiteral("cupsd did not take the PDF queue: ") + said);
    // The scheduler that answered is this one, not one that held the port before it.
    if (ended())
        return fail(QStringLiteral("cupsd ended at start"));
    m_pid = pid;
    // Every CUPS client of this process (Qt's print support) asks this scheduler.
    qputenv("CUPS_SERVER", address);
    return true;
}

} // namespace zq::test
