#pragma once

#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

namespace zq::test {

// A private folder per test that disappears with the fixture.
class TempDir
{
public:
    TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/zqtest-XXXXXX")) {}
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // Writes bytes into a file below the folder and returns its path.
    QString write(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
};

// The bytes of a file; "<missing>" when it cannot be read.
QByteArray contentOf(const QString &path);
// The names of every entry of a folder, hidden ones included, sorted.
QStringList entriesOf(const QString &folder);
// Bytes that are the same for the same seed.
QByteArray randomBytes(qsizetype size, quint32 seed);

// True when the test run is CI, where a missing peer is a failure rather than a skip.
bool runningInCI();

} // namespace zq::test

// Skips the current test with a clear message, or fails it under CI.
#define ZQ_REQUIRE_PEER(available, what)                                                                     \
    do {                                                                                                     \
        if (!(available)) {                                                                                  \
            if (::zq::test::runningInCI())                                                                   \
                FAIL() << "required test peer missing: " << (what);                                          \
            GTEST_SKIP() << "test peer not available: " << (what);                                           \
        }                                                                                                    \
    } while (0)
