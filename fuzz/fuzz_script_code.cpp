// Stored compiled code: whatever bytes arrive, loading refuses them or the code
// runs within the engine's bounds. The input is sealed with a valid header and
// checksum first, so the checks behind the checksum are what the fuzzer meets.
//   first byte even: the rest is the stored payload itself;
//   first byte odd:  4 bytes of position, 1 byte of mask, then Pascal source that is
//                    compiled and saved, and one byte of its payload is changed.
// The engine has no libraries (code naming one is refused), and a watchdog halts
// every run after a few milliseconds.
#include "platform/scripter/Scripter.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace zq;

namespace {

QByteArray seal(const QByteArray &payload)
{
    QByteArray out("ZQSC");
    out.append(char(1)).append(char(0));
    const quint32 n = quint32(payload.size());
    for (int k = 0; k < 4; ++k)
        out.append(char((n >> (8 * k)) & 0xFF));
    out.append(QCryptographicHash::hash(payload, QCryptographicHash::Sha256));
    return out + payload;
}

bool loadInto(scripter::Engine &engine, const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    try {
        engine.MainScript().LoadCodeFromStream(buffer);
        return true;
    } catch (const scripter::EScriptError &e) {
        if (e.ErrorKind != scripter::EScriptError::Load)
            std::abort();
        return false;
    }
}

void runBounded(scripter::Engine &engine)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // halts again and again after the first 20 ms: a halt that comes before the run has
    // started is dropped by it
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; }))
            return;
        while (!cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return done; }))
            engine.Halt();
    });
    try {
        engine.Execute();
    } catch (const scripter::EScriptError &e) {
        if (e.ErrorKind != scripter::EScriptError::Runtime)
            std::abort();
    }
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    scripter::Engine engine(false);
    engine.SetMaxCallDepth(200);
    engine.SetMaxValueSize(1 << 20);
    engine.SetOutput([](const QString &) {});
    QByteArray payload;
    if ((data[0] & 1) == 0) {
        payload = QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    } else {
        if (size < 6)
            return 0;
        const quint32 pos =
            quint32(data[1]) | quint32(data[2]) << 8 | quint32(data[3]) << 16 | quint32(data[4]) << 24;
        const char mask = char(data[5]);
        scripter::Engine compiler(false);
        try {
            compiler.SetSourceCode(
                QString::fromUtf8(reinterpret_cast<const char *>(data + 6), qsizetype(size - 6)));
            compiler.Compile();
        } catch (const scripter::EScriptError &) {
            return 0; // not a program: nothing to store
        }
        QBuffer stored;
        stored.open(QIODevice::ReadWrite);
        compiler.MainScript().SaveCodeToStream(stored);
        payload = stored.data().mid(4 + 2 + 4 + 32);
        if (!payload.isEmpty())
            payload[qsizetype(pos % quint32(payload.size()))] ^= mask;
    }
    if (loadInto(engine, seal(payload)))
        runBounded(engine);
    return 0;
}
