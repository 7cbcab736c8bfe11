#pragma once

// The installation's data-link file, through which the stores find their database.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <gtest/gtest.h>

namespace zq::test {

// The data-link file of the installation below sys naming that connection string.
inline void writeDataLink(const QString &sys, const QString &cs)
{
    QDir().mkpath(sys + QStringLiteral("cfg"));
    const QString body =
        QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n") + cs +
        QStringLiteral("\r\n");
    QFile f(sys + QStringLiteral("cfg/zqsyscfg.udl"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xff\xfe");
    f.write(reinterpret_cast<const char *>(body.utf16()), body.size() * 2);
}

} // namespace zq::test
