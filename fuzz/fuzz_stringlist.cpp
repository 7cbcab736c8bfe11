// 8-bit and UTF-16 string lists on arbitrary text: the comma text, the
// delimited text with the first byte as delimiter, and the line text each read
// back to the same lines; name/value reads stay inside their line. (A delimiter
// at or below the blank is skipped like a blank, so empty elements between two
// of them vanish by design: such delimiters are left out here.)
#include "platform/rtl/CodePages.h"
#include "platform/rtl/StringList.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;
using namespace zq::rtl;

namespace {

template <class S> bool sameLines(const TStringListT<S> &a, const TStringListT<S> &b)
{
    return a.Equals(b);
}

template <class S> void check(const S &text, typename TStringListT<S>::Char delimiter)
{
    TStringListT<S> list;
    list.SetCommaText(text);
    TStringListT<S> back;
    back.SetCommaText(list.CommaText());
    if (!sameLines(list, back))
        std::abort();

    list.SetDelimiter(delimiter);
    list.SetDelimitedText(text);
    back.SetDelimiter(delimiter);
    back.SetDelimitedText(list.DelimitedText());
    if (!sameLines(list, back))
        std::abort();

    list.SetText(text);
    back.SetText(list.Text());
    if (!sameLines(list, back))
        std::abort();
    for (qint32 i = 0; i < list.Count(); ++i) {
        const S line = list.Strings(i);
        if (list.Names(i).size() + list.ValueFromIndex(i).size() > line.size())
            std::abort();
    }
    list.SetSorted(true);
    for (qint32 i = 0; i + 1 < list.Count(); ++i)
        if (list.CompareStrings(list.Strings(i), list.Strings(i + 1)) > 0)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char delimiter = data[0] > ' ' && data[0] != '"' ? char(data[0]) : ';';
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    check(bytes, delimiter);
    check(AnsiToUnicode(bytes), AnsiCharToUnicode(delimiter));
    return 0;
}
