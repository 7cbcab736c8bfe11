// DES-ECB of the system's own DES component over 1 MB, beside OpenSSL's DES
// (libcrypto EVP with the legacy provider). Prints the time ratio; without the
// legacy provider only our own time is shown.

#include "system/zqDES.h"

#include "BenchTiming.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <iostream>

using namespace zq;
using namespace zq::rtl;

namespace {

// One MiB in a fixed pattern: bytes 0, 1 and 2 are 7, 138 and 13 (269 & 0xFF). The pattern repeats
// after 256 bytes, and the data is built on the first call only.
const QByteArray &sample()
{
    static const QByteArray data = [] {
        QByteArray d(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < d.size(); ++i)
            d[i] = char((i * 131 + 7) & 0xFF);
        return d;
    }();
    return data;
}

const unsigned char kKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

// Sets up mode and key anew on each call, so key setup counts in the time, just as openssl() makes
// and initialises a new context per call.
QByteArray ours(const QByteArray &in)
{
    TDES des;
    des.SetCipherMode(TCipherMode::ECB);
    des.SetStringMode(smNormal);
    des.InitialiseByte(kKey, 8);
    QByteArray out;
    des.EncString(in, out);
    return out;
}

// The order of the members matters: they are initialised from top to bottom, and cipher tests
// legacy, which must already be set. Without the legacy provider cipher stays null, and callers
// check for that.
struct Legacy
{
    OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading a provider explicitly turns off OpenSSL's automatic fallback to the default one, so
    // it is loaded by hand as well.
    OSSL_PROVIDER *deflt = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER *cipher = legacy ? EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr) : nullptr;
    ~Legacy()
    {
        // The cipher comes from the legacy provider and is released before that provider is
        // unloaded. EVP_CIPHER_free accepts null.
        EVP_CIPHER_free(cipher);
        if (legacy)
            OSSL_PROVIDER_unload(legacy);
        if (deflt)
            OSSL_PROVIDER_unload(deflt);
    }
};

Legacy &legacy()
{
    static Legacy l;
    return l;
}

// Same work as ours: PKCS padding included.
QByteArray openssl(const QByteArray &in)
{
    // Padding adds between 1 and 8 bytes. The 1,048,576 bytes of the sample are a multiple of 8,
    // so a whole block is added and the result has 1,048,584 bytes.
    QByteArray out(in.size() + 8, Qt::Uninitialized);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n1 = 0, n2 = 0;
    // No IV is passed, because ECB does not use one.
    EVP_EncryptInit_ex(ctx, legacy().cipher, nullptr, kKey, nullptr);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n1,
                      reinterpret_cast<const unsigned char *>(in.constData()), int(in.size()));
    // Writes the padded last block right behind the n1 bytes already produced; n1 + n2 is the
    // final length.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n1 + n2);
    return out;
}

void BM_TDES_ECB(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ours(sample()));
    state.SetBytesProcessed(state.iterations() * std::int64_t(sample().size()));
}
BENCHMARK(BM_TDES_ECB)->Unit(benchmark::kMillisecond);

void BM_OpenSSL_DES_ECB(benchmark::State &state)
{
    // This test also loads the providers on first use, which keeps that work out of the timed
    // loop.
    if (!legacy().cipher) {
        state.SkipWithError("OpenSSL legacy provider not available");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(openssl(sample()));
    state.SetBytesProcessed(state.iterations() * std::int64_t(sample().size()));
}
BENCHMARK(BM_OpenSSL_DES_ECB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    // A missing legacy provider is not a failure: our own time is printed in milliseconds and the
    // exit code stays 0.
    if (!legacy().cipher) {
        const double mine = bench::bestNs([] { benchmark::DoNotOptimize(ours(sample())); });
        std::cout << "DES-ECB 1 MB: " << mine / 1e6 << " ms (OpenSSL legacy provider not available)\n";
        return 0;
    }
    // Equal output shows that both sides use the same key, mode and padding, without which the
    // ratio would compare different work.
    if (ours(sample()) != openssl(sample())) {
        std::cerr << "DES-ECB results differ from OpenSSL\n";
        return 1;
    }
    const double ratio = bench::bestRatio([] { benchmark::DoNotOptimize(ours(sample())); },
                                          [] { benchmark::DoNotOptimize(openssl(sample())); }, 5);
    std::cout << "DES-ECB 1 MB (TDES / OpenSSL EVP): " << ratio << "x\n";
    return 0;
}
