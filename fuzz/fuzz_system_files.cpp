// The services, hosts and data-link files on arbitrary content: reading never crashes, and
// writing a service or host line keeps every other line of the file byte for byte.
#include "platform/os/SystemFiles.h"
#include "platform/rtl/Exceptions.h"
#include "system/zqToolsAvu2.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace zq;

namespace {

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}

QList<QByteArray> linesOf(QByteArray bytes)
{
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes.isEmpty() ? QList<QByteArray>() : bytes.split('\n');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString services = writeFile(dir.filePath(QStringLiteral("services")), bytes);
    const QString hosts = writeFile(dir.filePath(QStringLiteral("hosts")), bytes);
    os::SetServicesFilePath(services);
    os::SetHostsFilePath(hosts);

    // The first word of the input as a name, so that lines of the input match now and then.
    const QString name = QString::fromLatin1(bytes.left(bytes.indexOf(' ')).left(20));
    if (TzqTools::GetServicesPort(name) < -1)
        std::abort();
    QString address;
    TzqTools::GetHostSettings(name, address);
    TzqTools::GetConnectionstringFromUdlFile(services);

    if (TzqTools::SetServiceSettings(name, QStringLiteral("4711"), QStringLiteral("tcp"),
                                     QStringLiteral("x"))) {
        const QList<QByteArray> before = linesOf(bytes), after = linesOf(readFile(services));
        if (after.size() != before.size() && after.size() != before.size() + 1)
            std::abort();
        qsizetype changed = 0;
        for (qsizetype i = 0; i < before.size(); ++i)
            changed += before[i] != after[i];
        // One line replaced (perhaps by the same text), or all kept and one appended.
        if (changed > 1 || (after.size() > before.size() && changed != 0))
            std::abort();
    }

    if (TzqTools::SetHostSettings(QStringLiteral("10.0.0.1"), QStringLiteral("fuzz"))) {
        const QByteArray after = readFile(hosts);
        QByteArray expected = bytes;
        if (!expected.isEmpty() && !expected.endsWith('\n'))
            expected += '\n';
        if (after != expected + "10.0.0.1  fuzz\n")
            std::abort();
    }
    return 0;
}
