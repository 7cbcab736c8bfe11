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
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("openssl %1: %2 %3")
            .arg(args.join(QLatin1Char(' ')), p.errorString(),
                 QString::fromLocal8Bit(p.readAllStandardError()));
    return QString();
}

QString makeServerCert(const QString &dir, const QString &name, const QString &altNames)
{
    const QString ext = dir + QStringLiteral("/%1.ext").arg(name);
    QFile f(ext);
    if (!f.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + ext;
    f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" + altNames.toLatin1() +
            "\n");
    f.close();
    QString error =
        runOpenssl(dir, {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                         QStringLiteral("-nodes"), QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                         QStringLiteral("-out"), name + QStringLiteral(".csr"), QStringLiteral("-subj"),
                         QStringLiteral("/CN=") + name});
    if (error.isEmpty())
        error = runOpenssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                                 name + QStringLiteral(".csr"), QStringLiteral("-CA"),
                                 QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                                 QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
                                 QStringLiteral("2"), QStringLiteral("-out"), name + QStringLiteral(".pem"),
                                 QStringLiteral("-extfile"), ext});
    return error;
}

TestCertificates make()
{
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
    if (c.Error.isEmpty())
        c.Error = makeServerCert(dir, QStringLiteral("server"), QStringLiteral("IP:127.0.0.1,DNS:localhost"));
    if (c.Error.isEmpty())
        c.Error = makeServerCert(dir, QStringLiteral("other"), QStringLiteral("DNS:other.invalid"));
    c.Valid = c.Error.isEmpty();
    c.CaFile = dir + QStringLiteral("/ca.pem");
    c.ServerCert = dir + QStringLiteral("/server.pem");
    c.ServerKey = dir + QStringLiteral("/server.key");
    c.OtherCert = dir + QStringLiteral("/other.pem");
    c.OtherKey = dir + QStringLiteral("/other.key");
    return c;
}

} // namespace

const TestCertificates &TestCertificates::get()
{
    static const TestCertificates certificates = make();
    return certificates;
}

} // namespace zq::test
