#include "support/SaneTestDevice.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtGlobal>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include <dlfcn.h>
#include <pthread.h>

// SANE's thread helper lets a backend's reader thread be cancelled anywhere (asynchronously), and
// the test backend cancels its reader when a scan ends in mid-page. Cancelled inside the
// sanitizer's allocator, the reader leaves the allocator's lock taken, and the next thread that
// returns memory to it waits for ever. In the test programs (which export this function to the
// backends they load) the reader is cancelled at its next cancellation point instead: its next
// write to the frontend's pipe.
extern "C" int pthread_setcanceltype(int type, int *oldtype)
{
    using SetCancelType = int (*)(int, int *);
    static const auto real = reinterpret_cast<SetCancelType>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    if (!real)
        return ENOSYS;
    return real(type == PTHREAD_CANCEL_ASYNCHRONOUS ? PTHREAD_CANCEL_DEFERRED : type, oldtype);
}

namespace zq::test {

namespace {

// A file SANE reads: without it the test device is missing or not set up as the tests expect.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qWarning("SANE test configuration %s not written: %s", qPrintable(path),
                 qPrintable(file.errorString()));
}

} // namespace

QString SaneTestDevice::configFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/zqsane-XXXXXX"));
    return folder.path();
}

SaneTestDevice::SaneTestDevice(const QByteArray &testConf)
{
    // SANE unloads the backend whenever it is left; held here for the whole process, the backend's
    // own leftovers stay named in leak reports, where the sanitizer's suppressions find them.
    static void *const backend = [] {
        const QByteArray path = backendLibrary().toLocal8Bit();
        return path.isEmpty() ? nullptr : dlopen(path.constData(), RTLD_NOW | RTLD_NODELETE);
    }();
    Q_UNUSED(backend)
    const QString folder = configFolder();
    writeFile(folder + QStringLiteral("/dll.conf"), "test\n");
    writeFile(folder + QStringLiteral("/test.conf"), QByteArray("number_of_devices 1\n"
                                                                "mode Gray\n"
                                                                "depth 8\n"
                                                                "resolution 50.0\n"
                                                                "test-picture \"Color pattern\"\n"
                                                                "geometry_min 0.0\n"
                                                                "geometry_max 200.0\n"
                                                                "geometry_quant 1.0\n"
                                                                "br_x 80.0\n"
                                                                "br_y 100.0\n") +
                                                         testConf);
    // Only this folder: no trailing separator, so the machine's own configuration stays out.
    qputenv("SANE_CONFIG_DIR", folder.toLocal8Bit());
}

QString SaneTestDevice::backendLibrary()
{
    for (const char *dir : {"/usr/lib/x86_64-linux-gnu/sane", "/usr/lib/aarch64-linux-gnu/sane",
                            "/usr/lib/sane", "/usr/local/lib/sane"}) {
        const QString path = QString::fromLatin1(dir) + QStringLiteral("/libsane-test.so.1");
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

bool SaneTestDevice::available()
{
    return !backendLibrary().isEmpty();
}

void expectInOwnProcess(const std::function<bool()> &check)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(check() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

} // namespace zq::test
