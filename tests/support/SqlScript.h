#pragma once

// The statements of a shipped table-definition file: comment lines dropped, ";"-separated.

#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zq::test {

inline QString sqlScript(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().startsWith("--"))
            lines << QString::fromUtf8(line);
    return lines.join(u'\n');
}

} // namespace zq::test
