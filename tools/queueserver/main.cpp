// The local queue server: serves the verification client's commands on the queue-server store.
//
//   zq_queueserver --database <connection string> [--bind 127.0.0.1] [--port 0]
//                  [--cert file --key file] [--trust-autologin] [--session-timeout 1800] [limits]
//   zq_queueserver --database <cs> --add-user <name> [--rights all|A,B] [--applications *|Q1;Q2]
//                  (without --rights no right, without --applications no application)
//                  [--password-rounds 310000]
//
// A new user's password is read from the first line of standard input, never from the command
// line where other users of the machine could see it.

#include "QueueServer.h"

#include "platform/rtl/Exceptions.h"
#include "system/zqSystemStartup.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <string>
#include <unistd.h>

namespace {

// Ties a command line option to the number it sets. The pointer owns nothing: it aims at a
// variable of main that already holds the default, so an option left out changes nothing.
struct Limit
{
    QCommandLineOption option;
    qint64 *value;
};

// SIGTERM and SIGINT end the event loop, so that the server stops in order: its scheduled run
// ends first (a run cut off would leave a hot folder's document imported but not yet removed).
int stopPipe[2] = {-1, -1};

// Runs in signal context, where few calls are allowed; write is one of them, while calling quit
// directly could run in the middle of a Qt operation. The byte only wakes the notifier, its value
// is not looked at.
void onStopSignal(int)
{
    const char byte = 1;
    // A full pipe makes this write fail instead of blocking. That loses nothing, since the bytes
    // already waiting wake the event loop just as well.
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
}

// Turns a signal into an ordinary event: the handler writes to the pipe, the notifier sees its
// read end become readable, and quit then runs from the event loop.
void quitOnStopSignals(QCoreApplication &app)
{
    // O_NONBLOCK keeps the handler from hanging on a full pipe, and O_CLOEXEC keeps both ends out
    // of programs this process may execute. On failure the handlers are not installed, so the
    // signals keep their default action.
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::cerr << "stop signals end the server at once: no pipe for them\n";
        return;
    }
    // The application is the parent and deletes the notifier, so nothing here has to keep the
    // pointer.
    auto *notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &app);
    // The byte is left in the pipe, so the notifier can fire again before the loop has ended; a
    // repeated quit does no harm.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Restartable system calls that the signal interrupts carry on, where they would otherwise
    // fail with EINTR in code that may not expect it.
    action.sa_flags = SA_RESTART;
    // The handlers come last because they write to stopPipe, which must already hold a valid
    // descriptor.
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

// Reads the options into qserver::Options, then either adds a user and ends or serves until a stop
// signal. It returns 2 for a refused value, a lacking connection string or a server that does not
// start, and 1 for an rtl::Exception.
int main(int argc, char *argv[])
{
    using namespace zq;
    QCoreApplication app(argc, argv);
    // As every program of the system: the names placeholders insert, and the self checks.
    try {
        zqSystemStartup();
    } catch (const rtl::Exception &e) {
        std::cerr << e.Message.toStdString() << '\n';
        return 1;
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("local queue server"));
    parser.addHelpOption();
    // Builds an option that takes a value. Without a default, parser.value gives an empty string
    // when the option is missing, which the check of the connection string relies on.
    const auto valueOption = [](const char *name, const char *help, const char *valueName,
                                const QString &def = {}) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help),
                                  QString::fromLatin1(valueName), def);
    };
    const QCommandLineOption database = valueOption("database", "connection string", "cs");
    const QCommandLineOption bind =
        valueOption("bind", "address to listen on", "address", QStringLiteral("127.0.0.1"));
    const QCommandLineOption port =
        valueOption("port", "port; 0 for any free one", "port", QStringLiteral("0"));
    const QCommandLineOption cert = valueOption("cert", "TLS certificate (PEM)", "file");
    const QCommandLineOption key = valueOption("key", "TLS key (PEM)", "file");
    const QCommandLineOption trust(
        QStringLiteral("trust-autologin"),
        QStringLiteral("accept log-on as the client's system user without password"));
    const QCommandLineOption addUser =
        valueOption("add-user", "add a user (password from standard input) and end", "name");
    const QCommandLineOption rights = valueOption("rights", "rights of the new user", "list");
    // A user sees only the applications named for it: none unless given.
    const QCommandLineOption applications = valueOption(
        "applications", "applications of the new user: names or ids separated by ';', '*' for all", "list");
    parser.addOptions({database, bind, port, cert, key, trust, addUser, rights, applications});

    // The limits, each with its safe default.
    qserver::Options options;
    // These limits are 32 bits wide in Options. They are parsed into 64-bit copies, preset with
    // the defaults, and written back after the loop; the limits that Options holds as qint64 are
    // filled in place through their address.
    qint64 sessionTimeout = options.SessionTimeoutSeconds, sweep = options.SessionSweepSeconds,
           workers = options.Workers, head = options.HeadTimeoutSeconds, delay = options.LogOnDelayMs,
           delayMax = options.LogOnDelayMaxMs, exportWait = options.ExportWaitSeconds,
           exportExpiry = options.ExportLockExpirySeconds, exportEvery = options.ExportIntervalSeconds,
           importEvery = options.HotFolderIntervalSeconds, userRequests = options.MaxUserRequests,
           rounds = options.PasswordRounds, bodyRate = options.MinBodyRate,
           bodyRequests = options.MaxBodyRequests, userBodyRequests = options.MaxUserBodyRequests;
    // Each row points into the copies above or straight into options, so those have to be declared
    // first and stay where they are until parsing is done.
    const Limit limits[] = {
        {valueOption("session-timeout", "seconds an unused session lives", "seconds"), &sessionTimeout},
        {valueOption("session-sweep", "seconds between sweeps of ended sessions", "seconds"), &sweep},
        {valueOption("workers", "threads serving requests", "count"), &workers},
        {valueOption("head-timeout", "seconds a request head may take to arrive", "seconds"), &head},
        {valueOption("min-body-rate", "bytes a second a request body must bring, over each head-timeout",
                     "bytes"),
         &bodyRate},
        {valueOption("max-body-requests",
                     "requests reading their body at once; 0: three quarters of the workers", "count"),
         &bodyRequests},
        {valueOption("max-user-body-requests",
                     "requests of one user reading their body at once; 0: a quarter of max-body-requests",
                     "count"),
         &userBodyRequests},
        {valueOption("max-body-memory", "bytes of the request bodies held in memory at once", "bytes"),
         &options.MaxBodyMemory},
        {valueOption(
             "max-user-body-memory",
             "bytes of one user's request bodies held in memory at once; 0: a quarter of max-body-memory",
             "bytes"),
         &options.MaxUserBodyMemory},
        {valueOption("max-list-body", "bytes of an id or blob list", "bytes"), &options.MaxListBody},
        {valueOption("max-document-body", "bytes of a document", "bytes"), &options.MaxDocumentBody},
        {valueOption("max-blob-body", "bytes of an uploaded blob", "bytes"), &options.MaxBlobBody},
        {valueOption("max-data-body", "bytes of training data or a scan profile", "bytes"),
         &options.MaxDataBody},
        {valueOption("max-staged", "bytes of all uploads waiting for their document", "bytes"),
         &options.MaxStagedBytes},
        {valueOption("max-user-staged",
                     "bytes of one user's uploads waiting for their document; 0: a quarter of max-staged",
                     "bytes"),
         &options.MaxUserStagedBytes},
        {valueOption("max-user-scan-profiles", "scan profiles of one user", "count"),
         &options.MaxUserScanProfiles},
        {valueOption("max-user-scan-profile-bytes", "bytes of one user's scan profiles", "bytes"),
         &options.MaxUserScanProfileBytes},
        {valueOption("max-fields", "index fields of one document", "count"), &options.MaxDocumentFields},
        {valueOption("max-field-value", "bytes of one index value of a document", "bytes"),
         &options.MaxFieldValue},
        {valueOption("max-user-requests", "requests of one user served at once; 0: half the workers",
                     "count"),
         &userRequests},
        {valueOption("logon-delay", "milliseconds a failed log-on holds off the next", "ms"), &delay},
        {valueOption("logon-delay-max", "longest hold after failed log-ons", "ms"), &delayMax},
        {valueOption("export-wait", "seconds an export waits for another server's run", "seconds"),
         &exportWait},
        {valueOption("export-lock-expiry", "seconds an export run's lock holds unrefreshed", "seconds"),
         &exportExpiry},
        {valueOption("export-interval",
                     "seconds between the server's own export runs of what is marked for export; 0: none",
                     "seconds"),
         &exportEvery},
        {valueOption("hotfolder-interval",
                     "seconds between imports of the applications' hot folders; 0: none", "seconds"),
         &importEvery},
        {valueOption("password-rounds",
                     "PBKDF2 rounds of a password hash that --add-user writes, and of the stand-in hash an "
                     "unknown user's log-on is checked against",
                     "count"),
         &rounds},
    };
    // The parser must know the limits before process runs, because it rejects options it does not
    // know.
    for (const Limit &l : limits)
        parser.addOption(l.option);
    // Ends the program by itself for --help and for a command line it cannot parse, so the code
    // below sees only known options.
    parser.process(app);
    for (const Limit &l : limits) {
        if (!parser.isSet(l.option))
            continue;
        bool ok = false;
        // ok turns false for text such as "12x", for an empty value and for a number beyond 64
        // bits. "-1" parses well and is caught by the sign test, while 0 passes, as several limits
        // give it a meaning of their own.
        const qint64 value = parser.value(l.option).toLongLong(&ok);
        if (!ok || value < 0) {
            std::cerr << "--" << l.option.names().front().toStdString() << " needs a number\n";
            return 2;
        }
        *l.value = value;
    }
    options.SessionTimeoutSeconds = qint32(sessionTimeout);
    options.SessionSweepSeconds = qint32(sweep);
    options.Workers = qint32(workers);
    options.HeadTimeoutSeconds = qint32(head);
    options.LogOnDelayMs = qint32(delay);
    options.LogOnDelayMaxMs = qint32(delayMax);
    options.ExportWaitSeconds = qint32(exportWait);
    options.ExportLockExpirySeconds = qint32(exportExpiry);
    // Capped before narrowing: 5000000000 becomes 1073741824, where a bare cast would keep the low
    // 32 bits and give 705032704. 0 stays 0 and still means no runs.
    options.ExportIntervalSeconds = qint32(qMin<qint64>(exportEvery, 1 << 30));
    options.HotFolderIntervalSeconds = qint32(qMin<qint64>(importEvery, 1 << 30));
    // The cap here is 1048576. 0 passes through unchanged, so it still selects the share of the
    // workers named in the option's help.
    options.MaxUserRequests = qint32(qMin<qint64>(userRequests, 1 << 20));
    options.MinBodyRate = qint32(qMin<qint64>(bodyRate, 1 << 30));
    options.MaxBodyRequests = qint32(qMin<qint64>(bodyRequests, 1 << 20));
    options.MaxUserBodyRequests = qint32(qMin<qint64>(userBodyRequests, 1 << 20));
    if (rounds < qserver::kMinPasswordRounds || rounds > std::numeric_limits<qint32>::max()) {
        std::cerr << "--password-rounds needs at least " << qserver::kMinPasswordRounds << '\n';
        return 2;
    }
    options.PasswordRounds = qint32(rounds);
    options.ConnectionString = parser.value(database);
    options.Bind = parser.value(bind).toLatin1();
    options.Port = parser.value(port).toInt();
    options.CertFile = parser.value(cert);
    options.KeyFile = parser.value(key);
    options.TrustAutoLogin = parser.isSet(trust);
    if (options.ConnectionString.isEmpty()) {
        std::cerr << "a --database connection string is needed\n";
        return 2;
    }
    try {
        // Comes before both paths, so adding a user and serving each work on a prepared database.
        qserver::prepareDatabase(options.ConnectionString);
        if (parser.isSet(addUser)) {
            std::string line;
            // getline drops the newline, so it does not become part of the password; spaces are
            // kept.
            std::getline(std::cin, line);
            qserver::addUser(options.ConnectionString, parser.value(addUser), QString::fromStdString(line),
                             parser.value(rights), parser.value(applications), options.PasswordRounds);
            std::cout << "user added\n";
            return 0;
        }
        // Built once the options are complete. Being local to this block, the server is destroyed
        // after exec returns but before app, so the application object outlives it.
        qserver::QueueServer server(options);
        QString why;
        // A failed start is reported through why and ends with 2; an rtl::Exception thrown on the
        // way goes to the handler below and ends with 1.
        if (!server.start(why)) {
            std::cerr << why.toStdString() << '\n';
            return 2;
        }
        // Prints the server's own port, because options.Port may be 0 for any free one. endl
        // flushes, so a program reading this through a pipe gets the line at once.
        std::cout << "listening on " << options.Bind.constData() << ':' << server.port() << std::endl;
        // Until here a stop signal ends the process by its default action. One that arrives after
        // this call but before exec is not lost: its byte waits in the pipe until the loop runs.
        quitOnStopSignals(app);
        return app.exec();
    } catch (const rtl::Exception &e) {
        std::cerr << e.Message.toStdString() << '\n';
        return 1;
    }
}
