#pragma once

// What several targets share: a broken promise ends the run, and the input read as text.

#include "platform/rtl/CodePages.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <cstdlib>

namespace zq::fuzz {

// A result that breaks what the code under test promises stops the run where it happened.
inline void require(bool ok)
{
    if (!ok)
        std::abort();
}

// The input as raw UTF-16 (lone surrogates included, an odd last byte dropped) or as windows-1252.
inline QString decode(const uint8_t *data, size_t size, bool utf16)
{
    if (utf16)
        return QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2));
    return rtl::AnsiToUnicode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
}

} // namespace zq::fuzz
