// Arbitrary answers of the extraction service: the reply reader reads or refuses them without
// crashing, and every row it leaves has exactly as many cells as the table's header.
#include "felgar/zqFelgarTools.h"
#include "platform/rtl/Exceptions.h"
#include "script/zqDocument.h"
#include "script/zqFelgarService.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const TzqFelgarTools tools;
    TzqDocument doc;
    // Rows the reply may cut or keep.
    (void)doc.ResizeTable(int(size % 3), int(size % 5), false);
    QString form;
    double accuracy = 0;
    try {
        ReadFelgarReply(doc, tools, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), form,
                        accuracy);
    } catch (const rtl::Exception &) {
        // Refused replies are the reader's answer to bad input; the document must still be whole.
    }
    const TzqMetaTableData &table = doc.Document.MetaTableData;
    for (const TzqMetaTableDataRow &row : table.Rows)
        if (row.Columns.size() != table.Header.size())
            std::abort();
    return 0;
}
