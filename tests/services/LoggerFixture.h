#pragma once

#include "services/zqConsoleTools.h"
#include "support/TempDir.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <gtest/gtest.h>

#include <memory>

namespace zq::test {

// A logger writing below a private folder, without console output.
class LoggerTest : public ::testing::Test
{
protected:
    std::unique_ptr<TzqConsoleTools> makeLogger(const QString &baseName = QStringLiteral("zqtest"))
    {
        auto logger = std::make_unique<TzqConsoleTools>(false);
        logger->SetLogFile(dir.file(baseName));
        logger->AsService = true;
        return logger;
    }
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Waits until the condition holds (the log thread drains every 100 ms).
    template <typename F> static bool waitUntil(F &&condition, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(10);
        }
        return true;
    }

    TempDir dir;
};

} // namespace zq::test
