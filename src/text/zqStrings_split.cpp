/*
 * Takes texts apart and pads them, for QString and for QByteArray. The templates in the unnamed
 * namespace hold the shared algorithms, and the public methods pick the text type and adapt the
 * arguments. Substrings and list pieces are cut as views and copied once the bounds are known.
 * Positions from PosW, PosA and GetLastPosW count from 1, with 0 for "not found", while Qt's own
 * functions count from 0, which explains the p - 1 where the two meet. The split methods append to
 * the caller's list, and this code keeps no state between calls.
 */
#include "text/zqStrings.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "text/zqStrings_p.h"

#include <limits>
#include <type_traits>

using namespace zq::rtl;

namespace zq {

using namespace text_p;

namespace {

// Zero padding never puts more than this many zeros in front.
constexpr qint32 kMaxZeros = 61;

// The position from counts from 1 and refers to the text after the first trim, so trimBefore
// shifts what a position means: in "  abc" position 1 is the "a" with trimBefore and a blank
// without it.
template <class Text, class View>
Text subString(const Text &content, qint64 from, qint64 count, bool trimBefore, bool trimAfter)
{
    View v(content);
    if (trimBefore)
        v = trimmedView(v);
    v = copyView(v, from, count);
    // Trims again because the cut itself can expose blanks: taking "ab " out of "ab cd" leaves
    // "ab".
    if (trimAfter)
        v = trimmedView(v);
    return Text(v.data(), v.size());
}

// Cuts Source + SplitAt at every SplitAt and hands each piece to add(); false when add() failed.
template <class View, class AddFn> bool splitPieces(View source, View splitAt, AddFn add)
{
    // Empty input counts as success and adds nothing, so an empty source does not produce one
    // empty piece.
    if (source.isEmpty() || splitAt.isEmpty())
        return true;
    // Adding a piece can throw. Pieces added before that stay in the caller's list, so false can
    // go together with a partly filled list.
    try {
        qsizetype start = 0;
        for (qsizetype p = source.indexOf(splitAt, 0); p >= 0; p = source.indexOf(splitAt, start)) {
            add(source.sliced(start, p - start));
            start = p + splitAt.size();
            // No whole separator fits into what is left, so searching on is pointless. For "a;"
            // start is 2, beyond 2 - 1, and the code below adds an empty last piece.
            if (start > source.size() - splitAt.size())
                break;
        }
        // What is left is cut as rest + SplitAt: the first SplitAt there ends the last piece (it may
        // begin inside the rest), and whatever stands behind it is dropped. No copy of the rest is made.
        const View rest = source.sliced(start);
        // Just the last splitAt.size() - 1 characters can begin a separator, because a whole one
        // would have been found above. With "a-" and "--" k is 1, edge is "---", the hit is at 0
        // and the piece is "a". With "b" and ";" k is 0 and the piece is "b".
        const qsizetype k = qMin(rest.size(), splitAt.size() - 1);
        using Text = std::conditional_t<std::is_same_v<View, QStringView>, QString, QByteArray>;
        Text edge;
        edge.reserve(k + splitAt.size());
        edge.append(rest.last(k)).append(splitAt);
        // edge ends with splitAt, so the hit lies at k or before it and the length given to
        // first() cannot exceed the rest.
        add(rest.first(rest.size() - k + edge.indexOf(splitAt)));
    } catch (const std::exception &) {
        // not logged: the failure is the result
        return false;
    }
    return true;
}

// One room per piece up front: a growing list would move its lines again and again.
template <class List, class View> void reserveFor(List &list, View source, View splitAt)
{
    if (source.isEmpty() || splitAt.isEmpty())
        return;
    // count() includes overlapping hits, so this is an upper bound: "---" with "--" counts 2 and
    // gives 3, while the split makes 2 pieces.
    const qsizetype pieces = source.count(splitAt) + 1;
    // The sum is compared before it is narrowed, which keeps the qint32 cast below within range.
    // Short lists are left to grow by themselves.
    if (pieces <= 16 || list.Count() + pieces > std::numeric_limits<qint32>::max())
        return;
    try {
        list.SetCapacity(qint32(list.Count() + pieces));
    } catch (const std::exception &) {
        // not logged: only a hint; adding reports any real failure
    }
}

// The first hit decides: "a=b=c" at "=" gives "a" and "b=c". Without a hit, or with an empty
// separator, left takes the whole source and right is emptied. left is written before the
// remainder is read from source, so the two must be different objects.
template <class Text, class View>
bool splitFirst(const Text &source, const Text &splitAt, Text &left, Text &right)
{
    const qsizetype p = splitAt.isEmpty() ? -1 : View(source).indexOf(View(splitAt));
    if (p < 0) {
        left = source;
        right = Text();
        return false;
    }
    left = source.left(p);
    right = source.mid(p + splitAt.size());
    return true;
}

template <class Text> Text zeroPadded(const Text &digits, qint32 max, typename Text::value_type zero)
{
    // max is the wanted total length, and text that is already that long comes back unchanged.
    // "42" with max 5 gets 3 zeros; with max 100 the 98 missing zeros are held to 61, which makes
    // 63 characters.
    const qint64 zeros = qBound<qint64>(0, qint64(max) - digits.size(), qint64(kMaxZeros));
    if (zeros == 0)
        return digits;
    Text out;
    out.reserve(zeros + digits.size());
    out.fill(zero, zeros);
    out.append(digits);
    return out;
}

template <class Text> Text blankPadded(const Text &str, qint32 len, bool front)
{
    // len is the wanted total width. Longer text is returned whole, not cut, and unlike the zeros
    // the blanks have no upper limit. Widening len first keeps the subtraction from overflowing.
    const qint64 blanks = qint64(len) - str.size();
    if (blanks <= 0)
        return str;
    Text pad(blanks, typename Text::value_type(u' '));
    return front ? pad + str : str + pad;
}

} // namespace

// --- Parts of a text ---

QString TzqStrings::SubStringW(const QString &Content, qint32 From, bool TrimBefore, bool TrimAfter)
{
    return subString<QString, QStringView>(Content, From, Content.size(), TrimBefore, TrimAfter);
}

// ToPos is exclusive: FromPos 2 and ToPos 5 take characters 2, 3 and 4. The difference is formed
// in 64 bits because two distant qint32 values could overflow it.
QString TzqStrings::SubStringW(const QString &Content, qint32 FromPos, qint32 ToPos, bool TrimBefore,
                               bool TrimAfter)
{
    return subString<QString, QStringView>(Content, FromPos, qint64(ToPos) - FromPos, TrimBefore, TrimAfter);
}

// Positions count bytes here, so a character stored in several bytes takes up several positions.
QByteArray TzqStrings::SubStringA(const QByteArray &Content, qint32 FromPos, qint32 ToPos, bool TrimBefore,
                                  bool TrimAfter)
{
    return subString<QByteArray, QByteArrayView>(Content, FromPos, qint64(ToPos) - FromPos, TrimBefore,
                                                 TrimAfter);
}

QByteArray TzqStrings::SubStringA(const QByteArray &Content, qint32 From, bool TrimBefore, bool TrimAfter)
{
    return subString<QByteArray, QByteArrayView>(Content, From, Content.size(), TrimBefore, TrimAfter);
}

// Returns up to CountChars characters that stand directly before the first hit from FromPos on. In
// "abcdef" with "def" the hit is at 4, so CountChars 2 gives "bc" and CountChars 10 gives "abc". A
// hit at position 1 gives an empty text.
QString TzqStrings::GetCharsBeforeString(const QString &Content, const QString &SearchString, qint32 FromPos,
                                         qint32 CountChars, bool IgnoreCase)
{
    const qint32 p = PosW(Content, SearchString, FromPos, IgnoreCase);
    if (p == 0 || CountChars <= 0)
        return QString();
    // Never reach into the found text itself when fewer characters stand before it.
    const qint32 count = qMin(CountChars, p - 1);
    return Content.mid(p - 1 - count, count);
}

QString TzqStrings::GetLastWords(const QString &Content, qint32 Count)
{
    TStringList words;
    words.SetDelimiter(u' ');
    words.SetQuoteChar(u'"');
    words.SetDelimitedText(Content);
    QStringList kept;
    for (qint32 i = 0; i < words.Count(); ++i) {
        const QString w = words.Strings(i);
        // Blank entries, as doubled spaces can leave behind, must not use up one of the Count
        // words.
        if (!trimmedView(QStringView(w)).isEmpty())
            kept.append(w);
    }
    // A Count of 0 or less keeps the whole list. With "a b c" and Count 2 the list is cut from
    // index 1, giving "b c".
    if (Count > 0 && kept.size() > Count)
        kept = kept.mid(kept.size() - Count);
    return kept.join(u' ');
}

// Returns the trimmed text behind the last separator, or the whole trimmed text when there is no
// separator. "a/b/" with "/" gives "b" when IgnoreWhenItsLastPosition is set and an empty text
// otherwise. One closing separator is dropped, so "a/b//" still gives an empty text.
QString TzqStrings::GetLastElement(const QString &Content, const QString &Separator,
                                   bool IgnoreWhenItsLastPosition)
{
    QStringView text(Content);
    qint32 p = GetLastPosW(Content, Separator, false);
    if (IgnoreWhenItsLastPosition && p > 0 && p - 1 + Separator.size() == text.size()) {
        // A separator at the very end closes the last element: drop it and look further left.
        text = text.first(p - 1);
        const qsizetype q = lastIndexOfW(text, Separator);
        p = q < 0 ? 0 : qint32(q + 1);
    }
    if (p == 0)
        return trimmedView(text).toString();
    return trimmedView(text.sliced(p - 1 + Separator.size())).toString();
}

// Finds the start marker from one position and the stop marker from another, and reports both
// places along with the trimmed text between them. In "x<b>y</b>" with "<b>", "</b>" and both
// positions 1, BeginPos is 2, the stop search moves to 5, EndPos is 6 and the text is "y".
TBetweenSearchResult TzqStrings::GetBetweenW(const QString &Content, const QString &StartLetter,
                                             const QString &StopLetter, qint32 PosBeginSearchStartLetter,
                                             qint32 PosBeginSearchEndLetter)
{
    TBetweenSearchResult r;
    const qint64 len = Content.size();
    const qint64 s = PosBeginSearchStartLetter;
    qint64 e = PosBeginSearchEndLetter;
    // The stop search may not begin before the start search, and both must begin inside the text;
    // otherwise the result stays as constructed.
    if (e < s || len < s || len < e)
        return r;
    const qint32 beginPos = PosW(Content, StartLetter, PosBeginSearchStartLetter, false);
    // A start marker beyond the stop position pushes the stop search behind that marker. If
    // nothing follows the marker, the function returns before BeginPos is filled in.
    if (beginPos > e) {
        e = beginPos + StartLetter.size();
        if (len < e)
            return r;
    }
    const qint32 endPos = PosW(Content, StopLetter, qint32(e), false);
    r.BeginPos = beginPos;
    r.EndPos = endPos;
    const qint64 textStart = qint64(beginPos) + StartLetter.size();
    if (beginPos > 0 && endPos > 0)
        r.ResultString =
            trimmedView(copyView(QStringView(Content), textStart, endPos - textStart)).toString();
    else if (beginPos > 0 && StopLetter.isEmpty())
        r.ResultString = trimmedView(copyView(QStringView(Content), textStart, len)).toString();
    // Without a start marker there is no text between the markers.
    return r;
}

// Takes the first F and the first L behind it. For ")a(b)" with "(" and ")" the leading ")" is
// skipped, leaving "a(b)" with a = 2 and c = 4, so one byte, "b", is returned. Equal markers give
// an empty result, because both searches find the same place.
QByteArray TzqStrings::GetBetween(const QByteArray &Str, const QByteArray &F, const QByteArray &L)
{
    QByteArrayView str(Str);
    qint32 a = PosA(Str, F);
    qint32 c = PosA(Str, L);
    if (a == 0)
        return QByteArray(); // no start marker, nothing lies between
    if (c == 0)
        return L.isEmpty() ? trimmedView(copyView(str, qint64(a) + F.size(), str.size())).toByteArray()
                           : QByteArray();
    // An end marker in front of the first start marker is skipped together with what precedes it.
    while (c > 0 && c < a) {
        // c counts from 1, so slicing by c also removes the first byte of the end marker. That hit
        // cannot be found again, and the loop moves forward each time.
        str = str.sliced(c);
        const QByteArray rest = str.toByteArray();
        a = PosA(rest, F);
        c = PosA(rest, L);
    }
    const qint64 count = qint64(c) - a - F.size();
    if (a == 0 || count <= 0)
        return QByteArray();
    return trimmedView(copyView(str, qint64(a) + F.size(), count)).toByteArray();
}

// Unlike the byte form, this one ends at the last L, so nested pairs stay inside: "f(a(b)c)" with
// "(" and ")" has a = 2 and c = 8 and gives "a(b)c". L must be a single character or empty; a
// longer L gives an empty result, and an empty L takes the rest behind F.
QString TzqStrings::GetBetweenW(const QString &Str, const QString &F, const QString &L)
{
    QStringView str(Str);
    auto lastL = [&L](QStringView s) -> qint32 {
        if (L.size() != 1)
            return -1;
        const qsizetype i = s.lastIndexOf(L[0]);
        return i < 0 ? -1 : qint32(i + 1);
    };
    auto firstF = [&F](QStringView s) -> qint32 {
        return F.isEmpty() ? 0 : qint32(s.indexOf(QStringView(F)) + 1);
    };
    qint32 a = firstF(str);
    qint32 c = lastL(str);
    if (a == 0)
        return QString();
    if (c <= 0)
        return L.isEmpty() ? trimmedView(copyView(str, qint64(a) + F.size(), str.size())).toString()
                           : QString();
    // Runs at most once: after slicing behind the last L no L is left, c becomes -1 and the result
    // is empty.
    while (c > 0 && c < a) {
        str = str.sliced(c);
        a = firstF(str);
        c = lastL(str);
    }
    const qint64 count = qint64(c) - a - F.size();
    if (a == 0 || count <= 0)
        return QString();
    return trimmedView(copyView(str, qint64(a) + F.size(), count)).toString();
}

// --- Splitting ---

bool TzqStrings::SplitStringW(const QString &Source, const QString &SplitAt, TStrings &List)
{
    reserveFor(List, QStringView(Source), QStringView(SplitAt));
    return splitPieces(QStringView(Source), QStringView(SplitAt),
                       [&List](QStringView piece) { List.Add(piece.toString()); });
}

// The bytes are cut first and each piece is converted on its own, so SplitAt is compared as bytes.
bool TzqStrings::SplitString(const QByteArray &Source, const QByteArray &SplitAt, TStrings &List)
{
    reserveFor(List, QByteArrayView(Source), QByteArrayView(SplitAt));
    return splitPieces(QByteArrayView(Source), QByteArrayView(SplitAt),
                       [&List](QByteArrayView piece) { List.Add(AnsiToUnicode(piece.toByteArray())); });
}

bool TzqStrings::SplitString(const QByteArray &Source, const QByteArray &SplitAt, TAnsiStrings &List)
{
    reserveFor(List, QByteArrayView(Source), QByteArrayView(SplitAt));
    return splitPieces(QByteArrayView(Source), QByteArrayView(SplitAt),
                       [&List](QByteArrayView piece) { List.Add(piece.toByteArray()); });
}

bool TzqStrings::SplitFirstString(const QByteArray &Source, const QByteArray &SplitAt, QByteArray &Left,
                                  QByteArray &Right)
{
    return splitFirst<QByteArray, QByteArrayView>(Source, SplitAt, Left, Right);
}

bool TzqStrings::SplitFirstStringW(const QString &Source, const QString &SplitAt, QString &Left,
                                   QString &Right)
{
    return splitFirst<QString, QStringView>(Source, SplitAt, Left, Right);
}

// Splits in front of the first digit: "abc12x" gives "abc" and "12x". Without a digit both outputs
// keep their old values, unlike SplitFirstString, which fills them in either case.
bool TzqStrings::SplitBeforeFirstNumber(const QString &Content, QString &StringBefore, QString &StringBehind)
{
    for (qsizetype i = 0; i < Content.size(); ++i) {
        if (IsAsciiDigit(Content[i])) {
            StringBefore = Content.left(i);
            StringBehind = Content.mid(i);
            return true;
        }
    }
    return false;
}

// Searches from the end and splits behind the last digit or allowed separator. "12. EUR" gives
// "12." and " EUR" for TypeId 5 with separators allowed, but "12" and ". EUR" without them.
// Outputs stay untouched when nothing matches.
bool TzqStrings::SplitAfterLastNumber(const QString &Content, QString &StringBefore, QString &StringBehind,
                                      bool AllowTypicleTypeSeparators, qint32 TypeId)
{
    // TypeId 5 and 2 are the ordinals of the currency and date field types.
    QString extra;
    if (AllowTypicleTypeSeparators) {
        if (TypeId == 5)
            extra = QStringLiteral(".,");
        else if (TypeId == 2)
            extra = QStringLiteral(".-/");
    }
    for (qsizetype i = Content.size() - 1; i >= 0; --i) {
        const QChar c = Content[i];
        if (IsAsciiDigit(c) || extra.contains(c)) {
            StringBefore = Content.left(i + 1);
            StringBehind = Content.mid(i + 1);
            return true;
        }
    }
    return false;
}

// --- Words ---

qint32 TzqStrings::GetWordCount(const QString &Content)
{
    const QStringView t = trimmedView(QStringView(Content));
    if (t.isEmpty())
        return 0;
    // Each run of blanks (after collapsing: one blank) separates two words.
    qint32 words = 1;
    // A run of blanks is counted at its first blank, so "a  b c" has 3 words. Starting at 1 keeps
    // t[i - 1] inside the text.
    for (qsizetype i = 1; i < t.size(); ++i)
        if (t[i] == u' ' && t[i - 1] != u' ')
            ++words;
    return words;
}

// The search ignores case. DefaultValue means that SearchElement is missing, while 0 means that no
// word follows it.
qint32 TzqStrings::GetWordCountAfter(const QString &Content, const QString &SearchElement,
                                     qint32 DefaultValue)
{
    const qint32 p = PosW(Content, SearchElement, 1, true);
    if (p == 0)
        return DefaultValue;
    return GetWordCount(Content.mid(p - 1 + SearchElement.size()));
}

// --- Padding ---

QByteArray TzqStrings::FillIntNull(qint64 Nr, qint32 Max)
{
    // A minus sign counts towards Max and the zeros go in front of it: -5 with Max 4 gives "00-5".
    return zeroPadded(QByteArray::number(Nr), Max, '0');
}

QString TzqStrings::FillIntNullW(qint64 Nr, qint32 Max)
{
    return QString::fromLatin1(FillIntNull(Nr, Max));
}

QByteArray TzqStrings::FillStrNull(const QByteArray &Str, qint32 Max)
{
    return zeroPadded(Str, Max, '0');
}

QString TzqStrings::FillStrNullW(const QString &Str, qint32 Max)
{
    return zeroPadded(Str, Max, QChar(u'0'));
}

QByteArray TzqStrings::FillBlankFront(const QByteArray &Str, qint32 L)
{
    return blankPadded(Str, L, true);
}

QString TzqStrings::FillBlankFront(const QString &Str, qint32 L)
{
    return blankPadded(Str, L, true);
}

QByteArray TzqStrings::FillBlankBack(const QByteArray &Str, qint32 L)
{
    return blankPadded(Str, L, false);
}

QString TzqStrings::FillBlankBack(const QString &Str, qint32 L)
{
    return blankPadded(Str, L, false);
}

} // namespace zq
