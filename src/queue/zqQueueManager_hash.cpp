// The key hash of a document's key values and the checksum stored with it.
#include "queue/zqQueueManager.h"

#include "platform/rtl/CodePages.h"
#include "system/zqBase64.h"

namespace zq {

namespace {

// Between the id and the buffer: one constant for every document and writer.
constexpr char kCheckSumInfix[] = "#~";

} // namespace

TIdType GetMetaDataKeyHash(const TzqMetaData &MetaData)
{
    QString keys;
    for (const TzqMetaField &field : MetaData)
        if (!field.ExtField.isEmpty())
            keys += field.Value;
    // Stored hashes were made of the ANSI bytes: the code page is fixed, never the locale's.
    return TIdType(TzqMD5::GetMD5FromString(rtl::UnicodeToAnsi(keys)));
}

TIdType GetDocumentCheckSum(const TIdType &Id, const QByteArray &MetaDataBuffer)
{
    return TIdType(TzqMD5::GetMD5FromString(Id.toByteArray() + QByteArray(kCheckSumInfix) + MetaDataBuffer));
}

} // namespace zq
