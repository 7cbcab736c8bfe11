/*
 * Runs a real SMTP server in a Python child process and hands the mails it accepted back to the
 * test. The constructor writes the script to a temporary folder, starts it and waits for a line on
 * its standard output that names the port; when a step fails it stops there and leaves the reason
 * in m_why. From then on the two processes share only the mails folder, which the script fills and
 * mails() polls. The child's standard input stays open as its lifeline: closing it in the
 * destructor tells the script to stop.
 */
#include "support/SmtpServer.h"

#include "support/ChildProcess.h"
#include "support/TestCertificates.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>

namespace zq::test {

namespace {

// The server: every accepted mail becomes NNNN.eml beside NNNN.json (envelope and session), the
// pair renamed into place only when complete.
const char kScript[] = R"PY(
import base64, email, email.policy, json, os, socket, ssl, sys
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

folder, cert, key, user, password, require_tls, auth_plain = sys.argv[1:8]

class Keeper:
    count = 0
    async def handle_DATA(self, server, session, envelope):
        Keeper.count += 1
        base = os.path.join(folder, "%04d" % Keeper.count)
        content = envelope.original_content or envelope.content
        with open(base + ".tmp", "wb") as f:
            f.write(content)
        info = {"from": envelope.mail_from, "rcpt": envelope.rcpt_tos,
                "tls": session.ssl is not None,
                "auth": (session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else "")}
        # Read back by Python's own mail parser, independent of the sender's.
        msg = email.message_from_bytes(content, policy=email.policy.default)
        info["subject"] = str(msg.get("Subject", ""))
        info["type"] = msg.get_content_type()
        info["parts"] = [{"type": p.get_content_type(), "filename": p.get_filename() or "",
                          "disposition": p.get_content_disposition() or "", "cid": str(p.get("Content-ID", "")),
                          "data": base64.b64encode(p.get_payload(decode=True) or b"").decode()}
                         for p in msg.walk() if not p.is_multipart()]
        with open(base + ".jtmp", "w") as f:
            json.dump(info, f)
        os.rename(base + ".tmp", base + ".eml")
        os.rename(base + ".jtmp", base + ".json")
        return "250 OK"

def authenticator(server, session, envelope, mechanism, data):
    if isinstance(data, LoginPassword) and data.login == user.encode() and data.password == password.encode():
        return AuthResult(success=True, auth_data=data)
    return AuthResult(success=False, handled=False)

kwargs = {}
if cert:
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    kwargs["tls_context"] = ctx
    kwargs["require_starttls"] = require_tls == "1"
if user:
    kwargs["authenticator"] = authenticator
    kwargs["auth_required"] = True
    kwargs["auth_require_tls"] = auth_plain != "1"
s = socket.socket()
s.bind(("127.0.0.1", 0))
port = s.getsockname()[1]
s.close()
controller = Controller(Keeper(), hostname="127.0.0.1", port=port, **kwargs)
controller.start()
print("READY %d" % port, flush=True)
try:
    sys.stdin.read()
finally:
    controller.stop()
)PY";

// An absolute path, so an interpreter that comes earlier in PATH, such as a virtual environment's,
// is not picked up in its place.
const char kPython[] = "/usr/bin/python3";

} // namespace

SmtpServer::SmtpServer(const Options &options)
{
    if (!m_dir.isValid()) {
        m_why = QStringLiteral("no temporary folder");
        return;
    }
    const QString script = m_dir.filePath(QStringLiteral("smtp_peer.py"));
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly) || f.write(kScript) < 0) {
        m_why = QStringLiteral("cannot write the server script");
        return;
    }
    // Closing flushes the buffered text to disk before Python opens the script.
    f.close();
    const QString mails = m_dir.filePath(QStringLiteral("mails"));
    // The script opens its files in this folder without creating it, so it must exist before the
    // first mail.
    QDir().mkpath(mails);
    QString cert, key;
    // Without StartTls both paths stay empty, and the script then sets up no TLS at all. It reads
    // RequireTls only along with a certificate, so that option has no effect on its own.
    if (options.StartTls) {
        const TestCertificates &c = TestCertificates::get();
        if (!c.Valid) {
            m_why = c.Error;
            return;
        }
        cert = options.OtherHostCertificate ? c.OtherCert : c.ServerCert;
        key = options.OtherHostCertificate ? c.OtherKey : c.ServerKey;
    }
    m_process = std::make_unique<QProcess>();
    // Python's errors show up in the test's own output, while standard output stays separate and
    // carries the READY line.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    EndWithTheTest(*m_process);
    // The script unpacks exactly seven arguments by position, so a new option must be added on
    // both sides in the same order. Empty strings are passed too, to hold their places. An empty
    // User means no authentication, and then Password and AuthWithoutTls are ignored.
    m_process->start(QString::fromLatin1(kPython),
                     {script, mails, cert, key, QString::fromUtf8(options.User),
                      QString::fromUtf8(options.Password),
                      options.RequireTls ? QStringLiteral("1") : QStringLiteral("0"),
                      options.AuthWithoutTls ? QStringLiteral("1") : QStringLiteral("0")});
    if (!m_process->waitForStarted(5000)) {
        m_why = QStringLiteral("python3 did not start");
        return;
    }
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    // The line may arrive in pieces, so output is gathered until a newline. The loop also ends
    // when the process exits, so a script that fails on import is reported without waiting out the
    // 15 seconds.
    while (!out.contains('\n') && timer.elapsed() < 15000 && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(200);
        out += m_process->readAllStandardOutput();
    }
    if (!out.startsWith("READY ")) {
        m_why = QStringLiteral("the SMTP server did not start (is python3-aiosmtpd installed?)");
        return;
    }
    // From "READY 40025" and its newline, mid(6) drops the word and the space, and trimmed drops
    // the newline, leaving 40025.
    m_port = out.mid(6).trimmed().toInt();
}

SmtpServer::~SmtpServer()
{
    // This runs before the members are destroyed, so the server has been stopped by the time m_dir
    // goes.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel(); // ends the server's wait on its input
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
}

// Mails are not consumed: count is the total since the server started, and a later call returns
// the earlier mails again. After the timeout the list may be shorter than count, and it may be
// longer if more have arrived, so callers should check its size.
QList<SmtpServer::Mail> SmtpServer::mails(int count, int timeoutMs) const
{
    const QDir folder(m_dir.filePath(QStringLiteral("mails")));
    QElapsedTimer timer;
    timer.start();
    QStringList names;
    for (;;) {
        // The script renames the .json file last, so once it is listed its .eml file is complete
        // too. The zero-padded numbers make the order by name the order of arrival, up to 9999
        // mails.
        names = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        if (names.size() >= count || timer.elapsed() > timeoutMs)
            break;
        QThread::msleep(50);
    }
    QList<Mail> out;
    for (const QString &name : names) {
        QFile json(folder.filePath(name));
        // "0001.json" loses its five last characters and becomes "0001.eml".
        QFile eml(folder.filePath(name.chopped(5) + QStringLiteral(".eml")));
        if (!json.open(QIODevice::ReadOnly) || !eml.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject info = QJsonDocument::fromJson(json.readAll()).object();
        Mail m;
        m.From = info.value(QStringLiteral("from")).toString().toUtf8();
        for (const QJsonValue &r : info.value(QStringLiteral("rcpt")).toArray())
            m.Recipients.append(r.toString().toUtf8());
        m.Tls = info.value(QStringLiteral("tls")).toBool();
        m.AuthenticatedAs = info.value(QStringLiteral("auth")).toString().toUtf8();
        // The content is the message as received, while Subject, Type and Parts come from Python's
        // parser; a test can compare the two.
        m.Content = eml.readAll();
        m.Subject = info.value(QStringLiteral("subject")).toString();
        m.Type = info.value(QStringLiteral("type")).toString();
        for (const QJsonValue &v : info.value(QStringLiteral("parts")).toArray()) {
            const QJsonObject p = v.toObject();
            // Part data travels as base64 because JSON strings cannot hold arbitrary bytes. The
            // values are given by position, so their order has to follow the fields of the part
            // type.
            m.Parts.append(
                {p.value(QStringLiteral("type")).toString(), p.value(QStringLiteral("filename")).toString(),
                 p.value(QStringLiteral("disposition")).toString(), p.value(QStringLiteral("cid")).toString(),
                 QByteArray::fromBase64(p.value(QStringLiteral("data")).toString().toLatin1())});
        }
        out.append(m);
    }
    return out;
}

} // namespace zq::test
