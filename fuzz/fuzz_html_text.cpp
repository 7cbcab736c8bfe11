// HTML from mails and web answers turned into plain text: any input must come back as
// text without crashing, and the text never ends with a line break.
#include "platform/xml/HtmlText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zq::xml;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = HtmlToPlainText(html);
    if (text.endsWith(QLatin1Char('\n')))
        std::abort();
    return 0;
}
