/*
 * Finds, counts and compares texts, and holds the case folding and template filling that the
 * replacing methods use too. Folding maps one unit to one unit, so a position found in folded text
 * is valid in the original. PosW and PosA both go through findFrom and give 1-based positions with
 * 0 for not found, while some of the later position methods use -1 instead. The template methods
 * fill a placeholder with the search text and check whether an occurrence stands inside the filled
 * text. No state is kept between calls, but GetStrCountExW can change the text passed to it.
 */
#include "text/zqStrings.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "text/zqStrings_p.h"

#include <algorithm>
#include <iterator>

using namespace zq::rtl;

namespace zq {

using namespace text_p;

namespace text_p {

namespace {

// One code unit in, one out: folding never changes a length, so positions stay valid.
template <class Out, class In, class Fn> Out mapUnits(In s, Fn fn)
{
    // The buffer starts uninitialised, which is fine because the loop writes each unit exactly
    // once.
    Out out(s.size(), Qt::Uninitialized);
    auto *d = out.data();
    for (qsizetype i = 0; i < s.size(); ++i)
        d[i] = fn(s[i]);
    return out;
}

inline char upperAsciiChar(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

} // namespace

QString upperW(QStringView s)
{
    // ASCII takes the short way, other characters use the single-character mapping of QChar.
    // Letters whose upper case needs two characters, such as "ß", thus stay as they are, which
    // keeps the length.
    return mapUnits<QString>(s, [](QChar c) {
        return c.unicode() < 128 ? QLatin1Char(upperAsciiChar(char(c.unicode()))) : c.toUpper();
    });
}

QString lowerW(QStringView s)
{
    return mapUnits<QString>(s, [](QChar c) {
        const char16_t u = c.unicode();
        return u < 128 ? QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u) : c.toLower();
    });
}

QByteArray upperAscii(QByteArrayView s)
{
    // Bytes from 128 up pass through unchanged, so letters outside ASCII stay case-sensitive.
    return mapUnits<QByteArray>(s, upperAsciiChar);
}

QByteArray upperAnsi(const QByteArray &s)
{
    // Unlike upperAscii, this also folds bytes from 128 up by way of Unicode, and still writes one
    // byte for each byte read.
    return mapUnits<QByteArray>(QByteArrayView(s), [](char c) {
        return quint8(c) < 128 ? upperAsciiChar(c) : UnicodeCharToAnsi(AnsiCharToUnicode(c).toUpper());
    });
}

QString fillTemplate(const QString &templ, const QString &searchText)
{
    // The replacement is a single pass, so a placeholder that occurs in searchText itself is not
    // filled again. A template without the placeholder comes back unchanged.
    return TzqStrings::ReplaceW(templ, QString::fromUtf16(kSearchPlaceholder), searchText);
}

} // namespace text_p

namespace {

// Lengths are 32-bit at the toolkit's boundary.
inline qint32 pos1(qsizetype index0)
{
    return index0 < 0 ? 0 : qint32(index0 + 1);
}

inline QString caseFolded(const QString &s, bool ignoreCase)
{
    return ignoreCase ? upperW(s) : s;
}
inline QByteArray caseFoldedAnsi(const QByteArray &s, bool ignoreCase)
{
    return ignoreCase ? upperAnsi(s) : s;
}

QList<QString> templatesToUnicode(const QList<QByteArray> &templates)
{
    QList<QString> out;
    out.reserve(templates.size());
    for (const QByteArray &t : templates)
        out.append(AnsiToUnicode(t));
    return out;
}

// 1-based position of search in content at or after fromPos (below 1 counts as 1); 0 when absent.
template <class View, class Text, class Fold>
qint32 findFrom(const Text &content, const Text &search, qint32 fromPos, bool ignoreCase, Fold fold)
{
    if (content.isEmpty() || search.isEmpty())
        return 0;
    const qsizetype from = fromPos < 1 ? 0 : qsizetype(fromPos) - 1;
    // Also covers a search text longer than content, as the right side is then negative. Past this
    // point from lies inside the text, which sliced below requires.
    if (from > content.size() - search.size())
        return 0;
    if (!ignoreCase)
        return pos1(View(content).indexOf(View(search), from));
    // Only the part from fromPos on needs folding; per-unit folding keeps the positions.
    const Text hay = fold(View(content).sliced(from));
    const qsizetype p = View(hay).indexOf(View(fold(View(search))));
    // p counts from the cut, so from is added back, plus 1 for the 1-based result. Looking for
    // "BC" in "abcabc" from position 3 folds "cabc", finds 2 and returns 2 + 2 + 1 = 5.
    return p < 0 ? 0 : qint32(p + from + 1);
}

// True when pred holds for at least one entry, tried in list order.
template <class Pred> bool anyEntry(const TStrings &list, Pred pred)
{
    // Stops at the first entry that fits. An empty list gives false.
    for (qint32 i = 0; i < list.Count(); ++i)
        if (pred(list.Strings(i)))
            return true;
    return false;
}

template <class View> qint32 countOverlapping(View text, View find)
{
    if (find.isEmpty())
        return 0;
    qint32 n = 0;
    // Moves on by one unit, so overlapping occurrences count: "aa" is found twice in "aaa",
    // whereas findAll reports it once. The template checks step in the same way and depend on this
    // count.
    for (qsizetype p = text.indexOf(find, 0); p >= 0; p = text.indexOf(find, p + 1))
        ++n;
    return n;
}

} // namespace

// --- Positions and containment ---

qint32 TzqStrings::PosW(const QString &Content, const QString &SearchString, qint32 FromPos, bool IgnoreCase)
{
    return findFrom<QStringView>(Content, SearchString, FromPos, IgnoreCase, upperW);
}

qint32 TzqStrings::PosA(const QByteArray &Content, const QByteArray &SearchString, qint32 FromPos,
                        bool IgnoreCase)
{
    // Ignoring case here covers a to z only, while BeginWithA, EndsWithA and EqualsAnsi also fold
    // bytes from 128 up.
    return findFrom<QByteArrayView>(Content, SearchString, FromPos, IgnoreCase, upperAscii);
}

bool TzqStrings::Contains(const QString &Content, const QString &SearchString, bool IgnoreCase)
{
    return PosW(Content, SearchString, 1, IgnoreCase) > 0;
}

bool TzqStrings::ContainsBetween(const QString &Content, const QString &SearchString, qint32 FromPos,
                                 qint32 ToPos, bool IgnoreCase)
{
    // The search sees only the cut-out window, so an occurrence reaching over its edge does not
    // count. The difference is taken in 64 bits because two 32-bit positions can lie further apart
    // than 32 bits hold.
    const QStringView window = copyView(QStringView(Content), FromPos, qint64(ToPos) - FromPos);
    return Contains(window.toString(), SearchString, IgnoreCase);
}

bool TzqStrings::ContainsBetweenIgnoreTemplates(const QString &Content, const QString &SearchString,
                                                qint32 FromPos, qint32 ToPos,
                                                const QList<QByteArray> &ExclutionTemplates, bool IgnoreCase)
{
    return PosIgnoreTemplateW(Content, SearchString, FromPos, ToPos, ExclutionTemplates, IgnoreCase) != 0;
}

// Returns the first occurrence that is not part of a filled template, or 0. For "ab" in "xab ab"
// with a template of "x" and the placeholder, from 1 to 10: the hit at 2 belongs to "xab" at 1 and
// is rejected, the search goes on from 4, and the hit at 5 is returned.
qint32 TzqStrings::PosIgnoreTemplateW(const QString &Content, const QString &SearchString, qint32 FromPos,
                                      qint32 ToPos, const QList<QByteArray> &ExclutionTemplates,
                                      bool IgnoreCase)
{
    const qint64 searchLen = SearchString.size();
    if (Content.isEmpty() && FromPos >= qint64(ToPos) - searchLen)
        throw EConvertError(QStringLiteral("endless execution exeption in TzqStrings.posIgnoreTemplateW"));

    // Fold once here instead of in every PosW call below.
    const QString content = caseFolded(Content, IgnoreCase);
    const QString search = caseFolded(SearchString, IgnoreCase);
    const QList<QString> rawTemplates = templatesToUnicode(ExclutionTemplates);
    QList<QString> filled;
    QList<qint64> offsets;
    filled.reserve(rawTemplates.size());
    offsets.reserve(rawTemplates.size());
    for (const QString &t : rawTemplates) {
        // The offset has to be read from the raw template, since filling removes the placeholder.
        // It tells how far before an occurrence the filled template must begin.
        offsets.append(qint64(t.indexOf(QStringView(kSearchPlaceholder))));
        filled.append(caseFolded(fillTemplate(t, SearchString), IgnoreCase));
    }

    qint64 from = FromPos;
    while (qint64(ToPos) - searchLen > from) {
        // Both texts are already folded, hence the false. An empty search text gives 0 here and
        // ends the loop.
        const qint32 p = PosW(content, search, qint32(from), false);
        if (p == 0 || p > ToPos)
            return 0;
        bool rejected = false;
        for (qsizetype i = 0; i < filled.size() && !rejected; ++i) {
            const qint64 start = p - offsets[i];
            // start must be at least 1, because PosW answers 0 for not found: a start of 0 would
            // otherwise equal a missing template and reject a good hit.
            rejected = start >= 1 && PosW(content, filled[i], qint32(from), false) == start;
        }
        if (!rejected)
            return p;
        // Continues behind the rejected occurrence, so from grows on each round and the loop ends.
        from = p + searchLen;
    }
    return 0;
}

qint32 TzqStrings::GetLastPosW(const QString &Content, const QString &SearchString, bool IgnoreCase)
{
    if (Content.isEmpty() || SearchString.isEmpty())
        return 0;
    // Folding keeps the positions, so the index found in hay is valid for Content as well.
    const QString hay = caseFolded(Content, IgnoreCase);
    return pos1(lastIndexOfW(hay, caseFolded(SearchString, IgnoreCase)));
}

qint32 TzqStrings::GetIncludedElementCountW(const QString &Content, const TStrings &SearchElements)
{
    // Counts the list entries that occur, not their occurrences, and always ignores case. An entry
    // listed twice counts twice; an empty one never counts.
    const QString hay = upperW(Content);
    qint32 n = 0;
    for (qint32 i = 0; i < SearchElements.Count(); ++i)
        if (PosW(hay, upperW(SearchElements.Strings(i))) > 0)
            ++n;
    return n;
}

// --- Begin and end ---

bool TzqStrings::BeginWith(const QString &Content, const QString &BeginString, bool IgnoreCase,
                           bool TrimBefore)
{
    QStringView c(Content), b(BeginString);
    if (TrimBefore) {
        c = trimmedView(c);
        b = trimmedView(b);
    }
    // An empty BeginString, or one that trims to nothing, is never a beginning. The size test must
    // come before first(), which may not take more than the view holds.
    if (b.isEmpty() || b.size() > c.size())
        return false;
    c = c.first(b.size());
    return IgnoreCase ? upperW(c) == upperW(b) : c == b;
}

bool TzqStrings::BeginWithA(const QByteArray &Content, const QByteArray &BeginString, bool IgnoreCase,
                            bool TrimBefore)
{
    QByteArray c = TrimBefore ? trimmedCopy(Content) : Content;
    QByteArray b = TrimBefore ? trimmedCopy(BeginString) : BeginString;
    if (b.isEmpty() || b.size() > c.size())
        return false;
    // Cutting first means that only the compared part gets folded. c is a copy, so Content keeps
    // its length.
    c.truncate(b.size());
    return caseFoldedAnsi(c, IgnoreCase) == caseFoldedAnsi(b, IgnoreCase);
}

bool TzqStrings::EndsWith(const QString &Content, const QString &EndString, bool IgnoreCase)
{
    // Here too an empty text never matches, and last() needs a size within Content.
    if (EndString.isEmpty() || EndString.size() > Content.size())
        return false;
    const QStringView tail = QStringView(Content).last(EndString.size());
    return IgnoreCase ? upperW(tail) == upperW(EndString) : tail == QStringView(EndString);
}

bool TzqStrings::EndsWithA(const QByteArray &Content, const QByteArray &EndString, bool IgnoreCase)
{
    if (EndString.isEmpty() || EndString.size() >= Content.size())
        return false;
    const QByteArray tail = Content.right(EndString.size());
    return caseFoldedAnsi(tail, IgnoreCase) == caseFoldedAnsi(EndString, IgnoreCase);
}

bool TzqStrings::EndsWith(const QString &Content, const TStrings &EndString, bool IgnoreCase)
{
    return anyEntry(EndString, [&](const QString &e) { return EndsWith(Content, e, IgnoreCase); });
}

bool TzqStrings::BeginWithOneOfElements(const QString &Content, const TStrings &BeginStrings, bool IgnoreCase,
                                        bool TrimBefore)
{
    return anyEntry(BeginStrings,
                    [&](const QString &b) { return BeginWith(Content, b, IgnoreCase, TrimBefore); });
}

bool TzqStrings::EndsWithOneOfElements(const QString &Content, const TStrings &EndStrings, bool IgnoreCase,
                                       bool TrimBefore)
{
    // Content is trimmed once in front of the loop, while each entry is trimmed when its turn
    // comes.
    const QString content = TrimBefore ? trimmedCopy(Content) : Content;
    return anyEntry(EndStrings, [&](const QString &e) {
        return EndsWith(content, TrimBefore ? trimmedCopy(e) : e, IgnoreCase);
    });
}

// --- Equality and comparison ---

bool TzqStrings::EqualsW(const QString &String1, const QString &String2, bool TrimBefore, bool IgnoreCase)
{
    QStringView a(String1), b(String2);
    if (TrimBefore) {
        a = trimmedView(a);
        b = trimmedView(b);
    }
    // Different lengths settle the answer without folding, which is valid only because folding
    // never changes a length. Two empty texts are equal, although BeginWith and EndsWith are false
    // for them.
    if (a.size() != b.size())
        return false;
    return IgnoreCase ? upperW(a) == upperW(b) : a == b;
}

bool TzqStrings::EqualsAnsi(const QByteArray &String1, const QByteArray &String2, bool TrimBefore,
                            bool IgnoreCase)
{
    const QByteArray a = TrimBefore ? trimmedCopy(String1) : String1;
    const QByteArray b = TrimBefore ? trimmedCopy(String2) : String2;
    if (a.size() != b.size())
        return false;
    return caseFoldedAnsi(a, IgnoreCase) == caseFoldedAnsi(b, IgnoreCase);
}

qint32 TzqStrings::StrCompW(const QString &Value1, const QString &Value2, bool UseTrim, bool UseUpper,
                            bool UseDESC)
{
    QStringView a(Value1), b(Value2);
    if (UseTrim) {
        a = trimmedView(a);
        b = trimmedView(b);
    }
    // Orders by code unit, not by language rules: "Z" comes before "a", but behind it with
    // UseUpper, where "Z" meets "A".
    int r = UseUpper ? QStringView(upperW(a)).compare(QStringView(upperW(b)), Qt::CaseSensitive)
                     : a.compare(b, Qt::CaseSensitive);
    // Reduced to -1, 0 or 1, so callers may compare with these values and the sign can be turned
    // for descending order.
    r = r < 0 ? -1 : (r > 0 ? 1 : 0);
    return UseDESC ? -r : r;
}

bool TzqStrings::IsNotValid(const QString &Content, const TStrings &NotAllowedStrings, bool TrimBefore,
                            bool IgnoreCase)
{
    // True when Content equals one of the entries as a whole; a mere part of it does not count.
    return anyEntry(NotAllowedStrings,
                    [&](const QString &n) { return EqualsW(Content, n, TrimBefore, IgnoreCase); });
}

QString TzqStrings::ClearIfNotValid(const QString &Content, const TStrings &AllowedStrings, bool TrimBefore,
                                    bool IgnoreCase)
{
    // Content becomes empty when it equals an entry of the list and comes back unchanged when it
    // does not.
    return IsNotValid(Content, AllowedStrings, TrimBefore, IgnoreCase) ? QString() : Content;
}

QString TzqStrings::ClearIfNotValid(const QString &Content, const QString &AllowedStringsAsCSVString,
                                    const QString &Seperator, bool TrimBefore, bool IgnoreCase)
{
    TStringList pieces;
    // If the split reports false, there is no list to compare with and Content is returned as it
    // is.
    if (!SplitStringW(AllowedStringsAsCSVString, Seperator, pieces))
        return Content;
    return ClearIfNotValid(Content, pieces, TrimBefore, IgnoreCase);
}

// --- Counting and positions from the right ---

qint32 TzqStrings::GetStrCount(const QByteArray &Text, const QByteArray &Find)
{
    return countOverlapping(QByteArrayView(Text), QByteArrayView(Find));
}

qint32 TzqStrings::GetStrCountW(const QString &Text, const QString &Find)
{
    return countOverlapping(QStringView(Text), QStringView(Find));
}

qint32 TzqStrings::GetStrCountExW(QString &Text, const QString &Find, bool IgnoreCase)
{
    if (!IgnoreCase)
        return GetStrCountW(Text, Find);
    // Text is a reference, so the caller's own text is in lower case afterwards. With IgnoreCase
    // false it stays untouched.
    Text = lowerW(Text);
    return GetStrCountW(Text, lowerW(Find));
}

qint32 TzqStrings::RightPosL(const QByteArray &Z, const QByteArray &Text)
{
    // Z has to be exactly one byte; anything else gives -1, the same answer as for a byte that
    // does not occur.
    if (Z.size() != 1)
        return -1;
    const qsizetype i = Text.lastIndexOf(Z[0]);
    return i < 0 ? -1 : qint32(i + 1);
}

qint32 TzqStrings::RightPosWL(const QString &Z, const QString &Text)
{
    if (Z.size() != 1)
        return -1;
    const qsizetype i = Text.lastIndexOf(Z[0]);
    return i < 0 ? -1 : qint32(i + 1);
}

qint32 TzqStrings::RightPos(const QByteArray &Z, const QByteArray &Text)
{
    const qint32 p = RightPosL(Z, Text);
    // Turns the position from the left into one from the right, where the last byte is 1. For "."
    // in "a.bc", p is 2 and the result is 4 - 2 + 1 = 3.
    return p < 0 ? -1 : qint32(Text.size()) - p + 1;
}

qint32 TzqStrings::RightPosW(const QString &Z, const QString &Text)
{
    const qint32 p = RightPosWL(Z, Text);
    return p < 0 ? -1 : qint32(Text.size()) - p + 1;
}

qint32 TzqStrings::LastPos(const QByteArray &SubStr, const QByteArray &S)
{
    // The last hit of the reversed texts is the rightmost occurrence: the same as lastIndexOf.
    if (SubStr.isEmpty() || SubStr.size() > S.size())
        return 0;
    return pos1(S.lastIndexOf(SubStr));
}

// Each hit is compared only with that of the next entry and wins unless the next one stands
// further left. In "xbya" the entries "a", "b" give 4 and 2, so the loop moves on and returns 2.
// An empty list gives -1; if nothing occurs, the 0 of the last entry is returned.
qint32 TzqStrings::OptPos(const QList<QByteArray> &SubStr, const QByteArray &S)
{
    qint32 result = -1;
    const qsizetype high = SubStr.size() - 1;
    for (qsizetype i = 0; i <= high; ++i) {
        result = PosA(S, SubStr[i]);
        const qint32 next = i < high ? PosA(S, SubStr[i + 1]) : result;
        if (result > 0 && (next >= result || next <= 0))
            break;
    }
    return result;
}

qint32 TzqStrings::PartPos(const QString &Source, const QString &CheckStr, const QString &Delimiter)
{
    if (Delimiter.isEmpty())
        return -1;
    QStringView rest(Source);
    for (qsizetype a = rest.indexOf(QStringView(Delimiter)); a >= 0;
         a = rest.indexOf(QStringView(Delimiter))) {
        // Each part is looked up together with its delimiter, so text behind the last delimiter in
        // Source is never tried. For "x;y;" and CheckStr "ay;", the part "x;" is missing and "y;"
        // gives 2.
        const QString part = rest.first(a).toString() + Delimiter;
        // Only one character is dropped for the delimiter, also for a longer one: callers count on it.
        rest = rest.sliced(a + 1);
        const qint32 p = PosW(CheckStr, part);
        if (p > 0)
            return p;
    }
    return -1;
}

// --- Emptiness and length ---

bool TzqStrings::IsEmptyW(const QString &Content, bool UseTrim)
{
    return UseTrim ? trimmedView(QStringView(Content)).isEmpty() : Content.isEmpty();
}

bool TzqStrings::IsEmptyA(const QByteArray &Content, bool UseTrim)
{
    return UseTrim ? trimmedView(QByteArrayView(Content)).isEmpty() : Content.isEmpty();
}

bool TzqStrings::IsNotEmptyW(const QString &Content, bool UseTrim)
{
    return !IsEmptyW(Content, UseTrim);
}

bool TzqStrings::IsNotEmptyA(const QByteArray &Content, bool UseTrim)
{
    return !IsEmptyA(Content, UseTrim);
}

bool TzqStrings::IsLengthBiggerAsW(const QString &Content, qint32 Count, bool TrimBefore)
{
    const qsizetype len = TrimBefore ? trimmedView(QStringView(Content)).size() : Content.size();
    // Strictly greater: a length equal to Count is false here and in IsLenghtSmallerAsW. Both
    // sides are signed, so a negative Count is exceeded even by an empty text.
    return len > Count;
}

bool TzqStrings::IsLenghtSmallerAsW(const QString &Content, qint32 Count, bool TrimBefore)
{
    const qsizetype len = TrimBefore ? trimmedView(QStringView(Content)).size() : Content.size();
    return len < Count;
}

// --- Template checks ---

bool TzqStrings::CheckStringTemplate(const QString &Content, const QString &Pre, const QString &SearchText,
                                     const QString &Post, TSEARCH_TYPE SearchType)
{
    // A text without SearchText passes, as there is nothing that could lack its wrapping.
    const qint32 n = GetStrCountW(Content, SearchText);
    if (n == 0)
        return true;
    const QString wrapped = Pre + SearchText + Post;
    const QStringView hay(Content);
    qsizetype p = -1;
    for (qint32 i = 0; i < n; ++i) {
        // Stepping by one matches the overlapping count in n, so each of the n rounds finds a hit
        // and p never becomes -1.
        p = hay.indexOf(QStringView(SearchText), p + 1);
        // The start turns negative when the hit is closer to the beginning than Pre is long, so
        // matchesAt has to cope with that.
        const bool isWrapped = matchesAt(hay, QStringView(wrapped), p - Pre.size());
        if (isWrapped)
            continue;
        // SearchType picks the occurrences that must be wrapped. In "(a) a" with "(" and ")", the
        // second "a" is bare: FIRST_POS still gives true, LAST_POS and EACH_POS give false.
        if ((SearchType == FIRST_POS && i == 0) || SearchType == EACH_POS ||
            (SearchType == LAST_POS && i == n - 1))
            return false;
    }
    return true;
}

// Returns which occurrence, counted from 1, is the first that no template covers; this is not a
// position in the text. 0 means that all are covered or that there are none. For "1" in "x1 y1"
// with a template of "x" and the placeholder, the first is covered and the result is 2. With an
// empty list the first occurrence already gives 1.
qint32 TzqStrings::CheckSearchStringWithStringTemplates(const QString &Content, const QString &SearchText,
                                                        const TStrings &TemplateList)
{
    const qint32 n = GetStrCountW(Content, SearchText);
    if (n == 0)
        return 0;
    QList<QString> filled;
    QList<qsizetype> placeholderAt; // 0-based, -1 when absent
    for (qint32 i = 0; i < TemplateList.Count(); ++i) {
        const QString t = TemplateList.Strings(i);
        placeholderAt.append(t.indexOf(QStringView(kSearchPlaceholder)));
        filled.append(fillTemplate(t, SearchText));
    }
    const QStringView hay(Content);
    qsizetype c = -1;
    for (qint32 j = 1; j <= n; ++j) {
        c = hay.indexOf(QStringView(SearchText), c + 1);
        bool covered = false;
        for (qsizetype t = 0; t < filled.size() && !covered; ++t) {
            // Template start: the occurrence minus the placeholder's offset (one past it when absent).
            const qsizetype start = placeholderAt[t] < 0 ? c + 1 : c - placeholderAt[t];
            covered = matchesAt(hay, QStringView(filled[t]), start);
        }
        if (!covered)
            return j;
    }
    return 0;
}

} // namespace zq
