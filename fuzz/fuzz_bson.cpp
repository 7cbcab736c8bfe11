// Any bytes: the decoder must refuse or accept without reading out of bounds,
// and whatever it accepts must survive encoding and decoding unchanged.
#include "text/zqBson.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    BsonValue doc;
    QString error;
    if (!BsonDecode(input, doc, &error))
        return 0;
    const QByteArray again = BsonEncode(doc);
    BsonValue back;
    if (!BsonDecode(again, back) || !(back == doc))
        std::abort();
    return 0;
}
