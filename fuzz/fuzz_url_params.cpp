// URL parameter decoding of outside queries, plain and wrapped the way an
// enciphered (mega and internal) query arrives.
#include "platform/rtl/Exceptions.h"
#include "system/zqBase64.h"
#include "system/zqCipherToolsAvu3.h"

#include <cstdint>

using namespace zq;
using namespace zq::rtl;

// Passes the input to DecodeUrlParams as it stands, then twice more encoded with a key and turned
// into Base64 behind a prefix naming the encoding, so that the input itself lies beneath those
// layers. Each of these calls has its own try block, so a refusal does not skip the next one. No
// result is compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    TzqCipherEncoding encoding = zqCIPHENC_None;
    try {
        TzqCipher::DecodeUrlParams(in, encoding);
    } catch (const Exception &) {
    }
    const QByteArray guard = TzqCipher::Guard();
    const std::pair<const char *, QByteArray> wrapped[] = {
        {"encoding=mega&data=", TzqCipher::GenPassKeyMega(guard)},
        {"encoding=internal&data=", TzqCipher::GenPassKeyInternal(guard)},
    };
    for (const auto &[prefix, key] : wrapped) {
        try {
            const QByteArray query = prefix + TzqBase64::StrToBase64(TzqCipher::EncodeString(in, key), false);
            TzqCipher::DecodeUrlParams(query, encoding);
        } catch (const Exception &) {
        }
    }
    // These two calls stand outside the try blocks: an exception from either one leaves the
    // function and fails the run.
    TzqCipher::DecodeLogon(in);
    TzqCipher::DCWEncDecoder(in);
    return 0;
}
