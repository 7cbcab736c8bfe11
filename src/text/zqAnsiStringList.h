#pragma once

#include "platform/rtl/StringList.h"

// The 8-bit string lists: lines are byte strings in the ANSI code page
// (windows-1252); comparisons decode them first.
using TAnsiStrings = TStringsT<QByteArray>;
using TAnsiStringList = TStringListT<QByteArray>;
