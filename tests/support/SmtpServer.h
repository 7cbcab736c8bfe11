#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace zq::test {

// An SMTP server on 127.0.0.1 (aiosmtpd of the system's Python) that keeps every mail it accepts
// in a folder: plain, or offering STARTTLS with a certificate of the test authority, with or
// without a required log-on.
class SmtpServer
{
public:
    struct Options
    {
        bool StartTls = false;
        bool RequireTls = false;           // refuse mail before STARTTLS
        bool OtherHostCertificate = false; // a certificate that does not name 127.0.0.1
        QByteArray User;                   // a log-on is required when set
        QByteArray Password;
        bool AuthWithoutTls = false; // accept a log-on on a connection without TLS
    };
    // One leaf of the mail as Python's mail parser reads it.
    struct Part
    {
        QString Type;
        QString FileName;
        QString Disposition; // "attachment", "inline" or empty
        QString ContentId;
        QByteArray Data; // decoded
    };
    struct Mail
    {
        QByteArray From;
        QList<QByteArray> Recipients;
        QByteArray Content; // as received
        QString Subject;    // decoded
        QString Type;       // of the whole mail
        QList<Part> Parts;
        bool Tls = false;           // it came over a connection with TLS
        QByteArray AuthenticatedAs; // the user that logged on, empty when none
    };

    explicit SmtpServer(const Options &options);
    SmtpServer() : SmtpServer(Options{}) {}
    ~SmtpServer();
    SmtpServer(const SmtpServer &) = delete;
    SmtpServer &operator=(const SmtpServer &) = delete;

    // False when aiosmtpd is missing or the server did not start; why() says why.
    bool ok() const { return m_port != 0; }
    QString why() const { return m_why; }
    int port() const { return m_port; }
    // The mails received so far, oldest first; waits up to timeoutMs for at least count.
    QList<Mail> mails(int count = 0, int timeoutMs = 5000) const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_why;
    int m_port = 0;
};

} // namespace zq::test
