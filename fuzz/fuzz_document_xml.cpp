// Document XML from outside: the reader must load or refuse any bytes without
// crashing, and a document it loaded and wrote again must load again.
#include "platform/rtl/Exceptions.h"
#include "queue/zqQueueManager.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TzqQueueTools tools;
    QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    TDocumentQueueRecord doc;
    if (!tools.LoadDocumentXML(doc, input, size % 2 == 1, false, false))
        return 0;
    QByteArray again;
    // Blobs of the input without content cannot be written: that refusal is fine.
    if (!tools.CreateDocumentXML(doc, again, true))
        return 0;
    TDocumentQueueRecord back;
    if (!tools.LoadDocumentXML(back, again, false, false, false))
        std::abort();
    if (back.MetaData.size() !=
        doc.MetaData.size() - std::count_if(doc.MetaData.cbegin(), doc.MetaData.cend(),
                                            [](const TzqMetaField &f) { return f.IntField.isEmpty(); }))
        std::abort();
    return 0;
}
