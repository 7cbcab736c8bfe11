/*
 * Builds lookup tables at compile time that tell in one array access whether a UTF-16 code unit
 * belongs to a character class. Larger classes are derived from smaller ones by copying, so a base
 * constant has to stand above those derived from it. The tables are constants, so threads can
 * share them without locking.
 */
#pragma once

// Not interface: the character classes of the token tests, shared by the library's units.

#include <QtCore/QChar>

#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace zq::zqfelgar_detail {

// A set of code units below 256; every unit of 256 or more is outside it.
class CharClass
{
public:
    constexpr CharClass(std::u16string_view members,
                        std::initializer_list<std::pair<char16_t, char16_t>> ranges = {})
    {
        // The mask keeps the index inside the table but folds larger units: U+0141 would enter as
        // 0x41, "A". Members must therefore be below 256. Each is taken singly, so "-" in a
        // literal is itself, not a range.
        for (char16_t c : members)
            m_in[c & 0xFF] = true;
        // Both ends are included and unmasked, so a range must end at 0xFF or below.
        for (const auto &r : ranges)
            for (unsigned c = r.first; c <= r.second; ++c)
                m_in[c] = true;
    }
    constexpr CharClass with(std::u16string_view more) const
    {
        CharClass c = *this;
        for (char16_t m : more)
            c.m_in[m & 0xFF] = true;
        return c;
    }
    constexpr CharClass without(std::u16string_view less) const
    {
        CharClass c = *this;
        for (char16_t m : less)
            c.m_in[m & 0xFF] = false;
        return c;
    }
    // The bound is tested first because it guards the index; U+0141 is rejected, not folded to
    // "A".
    constexpr bool contains(QChar c) const { return c.unicode() < 256 && m_in[c.unicode()]; }

private:
    std::array<bool, 256> m_in{};
};

inline constexpr CharClass kLetters{u"?\u008A\u008C\u008E\u009A\u009C\u009E\u009F\u00B5",
                                    {{u'A', u'Z'}, {u'a', u'z'}, {0xC0, 0xD6}, {0xD8, 0xF6}, {0xF8, 0xFE}}};
inline constexpr CharClass kLettersAndDegree = kLetters.with(u"\u00B0");
inline constexpr CharClass kLowerCase{u"?I\u009A\u009C\u009E\u009F\u00B5\u00DF",
                                      {{u'a', u'z'}, {0xE0, 0xF6}, {0xF8, 0xFE}}};
// Not the complement of kLowerCase: "?", "I", "l" and 0x9F are in both, so "Il" fits either class.
inline constexpr CharClass kUpperCase{u"?l\u008A\u008C\u008E\u009F",
                                      {{u'A', u'Z'}, {0xC0, 0xD6}, {0xD8, 0xDE}}};
inline constexpr CharClass kDigits{u"", {{u'0', u'9'}}};
inline constexpr CharClass kNumericSeparators{u" '()+,-./X\\x"};
inline constexpr CharClass kNumericChars = kNumericSeparators.with(u"0123456789\u00B1");
inline constexpr CharClass kAlphaNumericSymbols{u" #+,-./:\\_"};
inline constexpr CharClass kSeparators{u"*,-./:;\\_|~\u00B7"};
inline constexpr CharClass kGroupSeparators = kSeparators.without(u"\u00B7");
// Unlike kSeparators, this has the blank but neither "_" nor the middle dot.
inline constexpr CharClass kRemovableSeparators{u" *,-./:;\\|~"};
inline constexpr CharClass kLineChars{u"-=_"};
inline constexpr CharClass kSplitters{u"/:=\\|"};
inline constexpr CharClass kOpeningBrackets{u"(<[{"};
inline constexpr CharClass kClosingBrackets{u")>]}"};
inline constexpr CharClass kSublineChars{u"gpqy"};
inline constexpr CharClass kBarChars{u" /I\\l|"};
// Of the letters a to z, b d f h i j k l t are left out.
inline constexpr CharClass kLowChars{u",-._acegmnopqrsuvwxyz"};
inline constexpr CharClass kFloatChars{u" ',.0123456789"};
// A decimal digit "0" to "9", the whole code unit compared.
constexpr bool IsDigitUnit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

inline constexpr CharClass kDigitLookAlikes{u"!IOQfio\u00D3\u00D6\u00F3\u00F6"};

} // namespace zq::zqfelgar_detail
