#pragma once

#include "support/TempDir.h" // ZQ_REQUIRE_PEER

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace zq::test {

// A SANE configuration folder of the test process's own that offers only the `test` backend
// (one device, "test:0"). SANE reads SANE_CONFIG_DIR once per process, so the folder is one for
// the whole process and each fixture writes its files anew; the backend reads them at the next
// initialisation. The device's feeder holds ten sheets and is full again once it reported empty.
class SaneTestDevice
{
public:
    // testConf: extra lines for test.conf (initial option values of the device).
    explicit SaneTestDevice(const QByteArray &testConf = {});

    // Whether SANE's test backend is installed.
    static bool available();
    static QString deviceName() { return QStringLiteral("test:0"); }
    static QString configFolder();
    // The backend's shared object; empty when it is not installed.
    static QString backendLibrary();
};

// A scan that ends while the backend's reader thread is still at work (a read that fails, a device
// that stops answering) has SANE cancel that thread asynchronously, at any instruction, which can
// leave a lock of the process taken (the memory allocator's, the locale's); the leak check at the
// end of a sanitizer build's process then waits for it for ever. Such a scan runs here in a process
// of its own, which reports whether check held by its exit code and ends without the exit handlers.
void expectInOwnProcess(const std::function<bool()> &check);

} // namespace zq::test
