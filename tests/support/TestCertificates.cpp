/*
 * Makes a small certificate hierarchy by running the openssl command line in a temporary folder.
 * The first call of get() runs make(), which creates a self-signed authority, then the
 * certificates below it, each through makeCert and two runs of openssl. Errors travel as strings,
 * empty meaning success, and the first one stops the remaining steps. The result holds only paths,
 * so the files stay in a static folder that lasts until the process ends.
 */
#include "support/TestCertificates.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace zq::test {

namespace {

// Runs openssl with an argument list; empty on success, else its complaint.
QString runOpenssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    // A program that cannot be started also makes waitForFinished return false, so a missing
    // openssl is reported here through errorString(). The exit code means something only after a
    // normal exit.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("openssl %1: %2 %3")
            .arg(args.join(QLatin1Char(' ')), p.errorString(),
                 QString::fromLocal8Bit(p.readAllStandardError()));
    return QString();
}

// A key and a certificate named name, signed by the authority issuer ("ca" or an intermediate made
// here); extensions are the lines of its extension file. With chain, the certificate file also holds
// the issuer's certificate, as a peer sends its chain.
QString makeCert(const QString &dir, const QString &name, const QString &issuer, const QByteArray &extensions,
                 bool rsa = false, bool chain = false)
{
    const QString ext = dir + QStringLiteral("/%1.ext").arg(name);
    QFile f(ext);
    if (!f.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + ext;
    f.write(extensions);
    // Closing flushes the lines to disk before openssl, a separate process, reads them.
    f.close();
    // The value for -newkey, followed for an elliptic curve key by the option that picks its
    // curve.
    const QStringList keyKind = rsa ? QStringList{QStringLiteral("rsa:3072")}
                                    : QStringList{QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                                  QStringLiteral("ec_paramgen_curve:prime256v1")};
    // First a key and a signing request. With -nodes the key is stored unencrypted, so nothing
    // asks for a passphrase.
    QString error = runOpenssl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-newkey")} + keyKind +
                                        QStringList{QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                                                    name + QStringLiteral(".key"), QStringLiteral("-out"),
                                                    name + QStringLiteral(".csr"), QStringLiteral("-subj"),
                                                    QStringLiteral("/CN=") + name});
    // With chain, openssl writes the bare certificate to name.own.pem and name.pem is put together
    // below; either way the finished certificate is name.pem.
    const QString own = chain ? name + QStringLiteral(".own.pem") : name + QStringLiteral(".pem");
    // The issuer's .pem and .key must already be in dir. -CAcreateserial makes the issuer's serial
    // number file when there is none yet.
    if (error.isEmpty())
        error = runOpenssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                                 name + QStringLiteral(".csr"), QStringLiteral("-CA"),
                                 issuer + QStringLiteral(".pem"), QStringLiteral("-CAkey"),
                                 issuer + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-out"), own,
                                 QStringLiteral("-extfile"), ext});
    if (error.isEmpty() && chain) {
        // The leaf comes first and its issuer after it, the order in which TLS sends a chain.
        QFile leaf(dir + u'/' + own), up(dir + u'/' + issuer + QStringLiteral(".pem")),
            whole(dir + u'/' + name + QStringLiteral(".pem"));
        if (!leaf.open(QIODevice::ReadOnly) || !up.open(QIODevice::ReadOnly) ||
            !whole.open(QIODevice::WriteOnly) || whole.write(leaf.readAll() + up.readAll()) < 0)
            error = QStringLiteral("cannot write the chain of ") + name;
    }
    return error;
}

QString makeServerCert(const QString &dir, const QString &name, const QString &altNames,
                       const QString &issuer, bool rsa = false)
{
    // Only a certificate below an intermediate carries its issuer: "server", signed by "ca", gets
    // one certificate in its file, "chained" gets two. The root is left out, since a peer must
    // already have it to trust it.
    return makeCert(dir, name, issuer,
                    "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" +
                        altNames.toLatin1() + "\n",
                    rsa, issuer != QStringLiteral("ca"));
}

TestCertificates make()
{
    // Static, because the returned paths must stay usable after this function returns.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/zqtest-ca-XXXXXX"));
    TestCertificates c;
    if (!folder.isValid()) {
        c.Error = QStringLiteral("no temporary folder");
        return c;
    }
    const QString dir = folder.path();
    c.Error = runOpenssl(
        dir, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
              QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
              QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("ca.key"),
              QStringLiteral("-out"), QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
              QStringLiteral("-subj"), QStringLiteral("/CN=zq test CA"), QStringLiteral("-addext"),
              QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
              QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    const QString ca = QStringLiteral("ca"), loopback = QStringLiteral("IP:127.0.0.1,DNS:localhost");
    // From here on each step runs only while Error is empty, so it keeps the first failure.
    if (c.Error.isEmpty())
        c.Error = makeServerCert(dir, QStringLiteral("server"), loopback, ca);
    if (c.Error.isEmpty())
        c.Error = makeServerCert(dir, QStringLiteral("other"), QStringLiteral("DNS:other.invalid"), ca);
    if (c.Error.isEmpty())
        c.Error = makeServerCert(dir, QStringLiteral("rsa"), loopback, ca, true);
    // Has to precede "chained" and "client", which are signed with its key. It is made without
    // chain, so intermediate.pem holds one certificate and the files built from it hold exactly
    // two.
    if (c.Error.isEmpty())
        c.Error = makeCert(dir, QStringLiteral("intermediate"), ca,
                           "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    if (c.Error.isEmpty())
        c.Error = makeServerCert(dir, QStringLiteral("chained"), loopback, QStringLiteral("intermediate"));
    // Calls makeCert directly because a client certificate gets clientAuth and no host names; the
    // last two arguments select an elliptic curve key and the chain.
    if (c.Error.isEmpty())
        c.Error = makeCert(dir, QStringLiteral("client"), QStringLiteral("intermediate"),
                           "basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n", false, true);
    c.Valid = c.Error.isEmpty();
    // The paths are filled in after a failure too, so callers check Valid before using them.
    c.CaFile = dir + QStringLiteral("/ca.pem");
    c.ServerCert = dir + QStringLiteral("/server.pem");
    c.ServerKey = dir + QStringLiteral("/server.key");
    c.OtherCert = dir + QStringLiteral("/other.pem");
    c.OtherKey = dir + QStringLiteral("/other.key");
    c.RsaServerCert = dir + QStringLiteral("/rsa.pem");
    c.RsaServerKey = dir + QStringLiteral("/rsa.key");
    c.ChainedServerCert = dir + QStringLiteral("/chained.pem");
    c.ChainedServerKey = dir + QStringLiteral("/chained.key");
    c.ChainedClientCert = dir + QStringLiteral("/client.pem");
    c.ChainedClientKey = dir + QStringLiteral("/client.key");
    return c;
}

} // namespace

const TestCertificates &TestCertificates::get()
{
    // Initialised once, even with several threads calling. A failure is kept as well: later calls
    // return the same Error without another try.
    static const TestCertificates certificates = make();
    return certificates;
}

} // namespace zq::test
