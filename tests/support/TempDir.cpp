/*
 * Writes, reads and lists files for tests, and supplies repeatable bytes and the check for CI.
 */
#include "support/TempDir.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

namespace zq::test {

QString TempDir::write(const QString &name, const QByteArray &bytes) const
{
    const QString path = file(name);
    // Opening a file does not create its folder, so for a name like "a/b.txt" the folder "a" is
    // made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList entriesOf(const QString &folder)
{
    // System also lists broken symbolic links, which would otherwise be left out.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    // The upper bound is exclusive: values run from 0 to 255.
    for (char &c : bytes)
        c = char(rng.bounded(256));
    return bytes;
}

bool runningInCI()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

} // namespace zq::test
