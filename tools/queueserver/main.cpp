// The local queue server: serves the verification client's commands on the queue-server store.
//
//   zq_queueserver --database <connection string> [--bind 127.0.0.1] [--port 0]
//                  [--cert file --key file] [--trust-autologin] [--session-timeout 1800]
//   zq_queueserver --database <cs> --add-user <name> [--rights all|A,B] [--applications *|Q1;Q2]
//
// A new user's password is read from the first line of standard input, never from the command
// line where other users of the machine could see it.

#include "QueueServer.h"

#include "platform/rtl/Exceptions.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    using namespace zq;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("local queue server"));
    parser.addHelpOption();
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("connection string"),
                                      QStringLiteral("cs"));
    const QCommandLineOption bind(QStringLiteral("bind"), QStringLiteral("address to listen on"),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("port; 0 for any free one"),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("TLS certificate (PEM)"),
                                  QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("TLS key (PEM)"),
                                 QStringLiteral("file"));
    const QCommandLineOption trust(
        QStringLiteral("trust-autologin"),
        QStringLiteral("accept log-on as the client's system user without password"));
    const QCommandLineOption timeout(QStringLiteral("session-timeout"), QStringLiteral("seconds"),
                                     QStringLiteral("seconds"), QStringLiteral("1800"));
    const QCommandLineOption addUser(QStringLiteral("add-user"),
                                     QStringLiteral("add a user (password from standard input) and end"),
                                     QStringLiteral("name"));
    const QCommandLineOption rights(QStringLiteral("rights"), QStringLiteral("rights of the new user"),
                                    QStringLiteral("list"));
    const QCommandLineOption applications(QStringLiteral("applications"),
                                          QStringLiteral("applications of the new user"),
                                          QStringLiteral("list"), QStringLiteral("*"));
    parser.addOptions({database, bind, port, cert, key, trust, timeout, addUser, rights, applications});
    parser.process(app);

    qserver::Options options;
    options.ConnectionString = parser.value(database);
    options.Bind = parser.value(bind).toLatin1();
    options.Port = parser.value(port).toInt();
    options.CertFile = parser.value(cert);
    options.KeyFile = parser.value(key);
    options.TrustAutoLogin = parser.isSet(trust);
    options.SessionTimeoutSeconds = parser.value(timeout).toInt();
    if (options.ConnectionString.isEmpty()) {
        std::cerr << "a --database connection string is needed\n";
        return 2;
    }
    try {
        qserver::QueueServer::prepareDatabase(options.ConnectionString);
        if (parser.isSet(addUser)) {
            std::string line;
            std::getline(std::cin, line);
            qserver::UserStore users(options.ConnectionString);
            users.addUser(parser.value(addUser), QString::fromStdString(line), parser.value(rights),
                          parser.value(applications));
            std::cout << "user added\n";
            return 0;
        }
        qserver::QueueServer server(options);
        QString why;
        if (!server.start(why)) {
            std::cerr << why.toStdString() << '\n';
            return 2;
        }
        std::cout << "listening on " << options.Bind.constData() << ':' << server.port() << std::endl;
        return app.exec();
    } catch (const rtl::Exception &e) {
        std::cerr << e.Message.toStdString() << '\n';
        return 1;
    }
}
