#pragma once

// Escaping text for a JavaScript (and JSON) string literal, written into text being made: UTF-16
// code units or bytes. The escaped form is 7-bit ASCII, so both take the same characters.

#include <QtCore/QChar>
#include <QtCore/QStringView>

#include <array>

namespace zq {

namespace text_p {

// The code units below 128 that stand as they are: from 32 on, but the quotation mark, the slash
// and the backslash.
inline constexpr std::array<bool, 128> kPlain = [] {
    std::array<bool, 128> plain{};
    for (int c = 32; c < 128; ++c)
        plain[size_t(c)] = c != '"' && c != '/' && c != '\\';
    return plain;
}();

inline bool isPlain(char16_t c)
{
    return c < 128 && kPlain[c];
}

} // namespace text_p

// AValue escaped as TzqStrings::StringToJScriptString escapes it (\b \t \n \f \r, \" \/ \\, other
// codes below 32 and from 128 on as \uXXXX), written from Out on, which has room for six
// characters per character of AValue; the position behind it. Unit is QChar or char.
template <typename Unit> Unit *WriteJScriptString(Unit *Out, QStringView AValue)
{
    const char16_t *in = AValue.utf16();
    const char16_t *const end = in + AValue.size();
    while (in < end) {
        const char16_t c = *in++;
        if (text_p::isPlain(c)) {
            *Out++ = Unit(c);
            continue;
        }
        char escaped = 0;
        switch (c) {
        case 8:
            escaped = 'b';
            break;
        case 9:
            escaped = 't';
            break;
        case 10:
            escaped = 'n';
            break;
        case 12:
            escaped = 'f';
            break;
        case 13:
            escaped = 'r';
            break;
        case '"':
        case '/':
        case '\\':
            escaped = char(c);
            break;
        default:
            break;
        }
        *Out++ = Unit(u'\\');
        if (escaped) {
            *Out++ = Unit(char16_t(escaped));
        } else { // below 32 or from 128 on
            *Out++ = Unit(u'u');
            for (int shift = 12; shift >= 0; shift -= 4)
                *Out++ = Unit(char16_t("0123456789ABCDEF"[(c >> shift) & 0xF]));
        }
    }
    return Out;
}

} // namespace zq
