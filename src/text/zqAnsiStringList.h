#pragma once

#include "platform/rtl/StringList.h"

namespace zq {

// The 8-bit string lists: lines are byte strings in the ANSI code page
// (windows-1252); comparisons decode them first.
using TAnsiStrings = rtl::TStringsT<QByteArray>;
using TAnsiStringList = rtl::TStringListT<QByteArray>;
using IAnsiStringsAdapter = rtl::IStringsAdapterT<QByteArray>;

} // namespace zq
