#include "support/TempDir.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace zq::test {

QString TempDir::write(const QString &name, const QByteArray &bytes) const
{
    const QString path = file(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

bool runningInCI()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

} // namespace zq::test
