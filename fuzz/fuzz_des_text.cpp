// Deciphering the DES text form from outside input: errors are exceptions of
// the run-time layer, never crashes; whatever deciphers enciphers back.
#include "platform/rtl/Exceptions.h"
#include "system/zqDES.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;
using namespace zq::rtl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const TCipherMode mode : {TCipherMode::ECB, TCipherMode::CBC}) {
        TDES des;
        des.SetCipherMode(mode);
        des.InitialiseString("fuzz key");
        des.LoadIVString("fuzz iv");
        QByteArray plain;
        try {
            des.DecString(in, plain);
        } catch (const Exception &) {
            continue;
        }
        TDES again;
        again.SetCipherMode(mode);
        again.InitialiseString("fuzz key");
        again.LoadIVString("fuzz iv");
        QByteArray text, back;
        again.EncString(plain, text);
        again.LoadIVString("fuzz iv");
        again.DecString(text, back);
        if (back != plain)
            std::abort();
    }
    return 0;
}
