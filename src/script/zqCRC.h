#pragma once

// CRC-32 as zip and zlib compute it (reflected polynomial 0xEDB88320): a damage check, not a
// security measure. Stateless; any thread.

#include "platform/rtl/Variant.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace zq {

// A key of the fast array's many-column sort and the row it came from.
struct TzqSortRecord
{
    rtl::Variant Data;
    qint64 OldIndex = 0;
};
using TzqSortArray = QList<TzqSortRecord>;

class TzqCRC
{
public:
    // 0 for no bytes.
    static quint32 GetFromString(const QByteArray &Data);
    // One byte per UTF-16 code unit; a unit above 0xFF raises EConvertError.
    static quint32 GetFromString(const QString &Data);
    // The file's content; 0 when it cannot be read.
    static quint32 GetFromFile(const QString &FileName);
};

} // namespace zq
