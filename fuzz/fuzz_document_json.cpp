// Document JSON from outside: the reader must load or refuse any bytes without
// crashing, and a document it loaded and wrote again must load again.
#include "platform/rtl/Exceptions.h"
#include "queue/zqQueueManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TzqQueueTools tools;
    QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    TDocumentQueueRecord doc;
    try {
        tools.LoadDocumentJson(doc, input, size % 2 == 1, false, false);
    } catch (const rtl::Exception &) {
        return 0; // refused, with its reason in Message
    }
    QByteArray again;
    try {
        tools.CreateDocumentJson(doc, again, true, false);
    } catch (const rtl::Exception &) {
        std::abort(); // without embedded data every loaded document can be written
    }
    TDocumentQueueRecord back;
    try {
        tools.LoadDocumentJson(back, again, false, false, false);
    } catch (const rtl::Exception &) {
        std::abort();
    }
    // A table is written when it has columns and rows.
    const auto rows = [](const TDocumentQueueRecord &d) {
        return d.MetaTableData.Header.isEmpty() ? 0 : d.MetaTableData.Rows.size();
    };
    if (back.Blobs.size() != doc.Blobs.size() || rows(back) != rows(doc))
        std::abort();
    return 0;
}
