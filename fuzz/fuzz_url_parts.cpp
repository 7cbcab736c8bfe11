// The URL readers and percent decoders on outside text: host, port, path, query parameters
// and the URL-part coders, whose decoding must give back what their encoding made.
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqNet.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;
using namespace zq::rtl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = AnsiToUnicode(in);
    TzqNet::GetServerFromUrl(text);
    TzqNet::GetPortFromUrl(text);
    TzqNet::GetPathFromUrl(text);
    TzqNet::IsHTTPSUrl(text);
    TzqNet::PercentDecode(in);
    if (TzqNet::DecodeUrlPart(TzqNet::EncodeUrlPart(in)) != in)
        abort();
    if (TzqNet::DecodeUrlPart(TzqNet::EncodeUrlPartW(text)) != text.toUtf8())
        abort();
    if (TzqNet::PercentDecode(TzqNet::PercentEncode(text)) != QString::fromUtf8(text.toUtf8()))
        abort();
    try {
        TzqEncoding encoding = zqENC_None;
        const TzqUrlParams params = TzqNet::ParseUrlParams(in, encoding);
        if (!params.isEmpty())
            TzqNet::GetUrlParamValue(params.first().Param, params, QString(), true);
    } catch (const Exception &) {
    }
    return 0;
}
