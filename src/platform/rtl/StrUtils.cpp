/*
 * Implements 1-based string editing, searching, case mapping, comparison, quoting and integer
 * conversion for UTF-16 and 8-bit ANSI text. The public overloads mainly forward to templates that
 * read both string types through unit() and turn 1-based positions into Qt's 0-based ones at the
 * edge. Ordinal comparisons look at code units only, while the Ansi comparisons, their keys and
 * CollatedIndex share one collator cache per thread. That cache follows the default locale on each
 * use unless a CollationScope pins it. CollatedIndex must be Reset before anything is added, and
 * the collation must not change between Reset and the last look-up.
 */
#include "platform/rtl/StrUtils.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"

#include <QtCore/QCollator>
#include <QtCore/QLocale>
#include <QtCore/QVarLengthArray>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>
#include <type_traits>

namespace zq::rtl {

namespace {

// Uniform access to one code unit of either string type as an unsigned number.
inline unsigned unit(QChar c)
{
    return c.unicode();
}
// The cast to unsigned char matters where char is signed: bytes from 0x80 up would turn negative,
// be trimmed as blanks and sort before ASCII.
inline unsigned unit(char c)
{
    return static_cast<unsigned char>(c);
}

inline unsigned asciiUpper(unsigned u)
{
    return (u >= 'a' && u <= 'z') ? u - 32 : u;
}

// An index below 1 moves to 1 without shortening count, so index -1 with count 3 on "abcdef" gives
// "abc". A count past the end is cut: index 5 with count 10 gives min(10, 6 - 4) = 2 characters,
// "ef".
template <class S> S copyImpl(const S &s, qsizetype index, qsizetype count)
{
    if (index < 1)
        index = 1;
    const qsizetype len = s.size();
    if (count <= 0 || index > len)
        return S();
    const qsizetype from = index - 1;
    return s.mid(from, std::min(count, len - from));
}

// The offset is checked first because Qt takes a negative start as counted from the end. The
// result counts from the start of s, not from offset: "a" in "banana" from offset 3 is found at
// index 3 and returned as 4.
template <class S> qsizetype posImpl(const S &sub, const S &s, qsizetype offset)
{
    if (sub.isEmpty() || offset < 1 || offset > s.size())
        return 0;
    return ToDelphiPos(s.indexOf(sub, offset - 1));
}

// Unlike copyImpl, an index below 1 changes nothing instead of moving to the start. The count is
// cut to what is left from index on: index 5, count 10 on "abcdef" removes 2 characters.
template <class S> void deleteImpl(S &s, qsizetype index, qsizetype count)
{
    const qsizetype len = s.size();
    if (index < 1 || index > len || count <= 0)
        return;
    s.remove(index - 1, std::min(count, len - index + 1));
}

// An index outside the string is clamped, not refused: 0 or less inserts at the front, anything
// past size + 1 appends.
template <class S> void insertImpl(const S &sub, S &s, qsizetype index)
{
    if (sub.isEmpty())
        return;
    index = std::clamp<qsizetype>(index, 1, s.size() + 1);
    s.insert(index - 1, sub);
}

// b and e enclose the part to keep, e exclusive. The right-hand loop stops at b, so a string of
// blanks alone ends with b == e and gives an empty result.
template <class S> S trimImpl(const S &s, bool left, bool right)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    if (left)
        while (b < e && unit(s.at(b)) <= ' ')
            ++b;
    if (right)
        while (e > b && unit(s.at(e - 1)) <= ' ')
            --e;
    // Nothing to trim: returning s itself shares its data instead of copying it.
    if (b == 0 && e == s.size())
        return s;
    return s.mid(b, e - b);
}

template <class S> S asciiCase(const S &s, bool upper)
{
    // r shares its data with s until the first write through r[i], so a string without letters to
    // change is never copied.
    S r = s;
    const qsizetype n = r.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned u = unit(s.at(i));
        if (!(upper ? (u >= 'a' && u <= 'z') : (u >= 'A' && u <= 'Z')))
            continue;
        const unsigned folded = upper ? u - 32 : u + 32;
        if constexpr (std::is_same_v<S, QString>)
            r[i] = QChar(char16_t(folded));
        else
            r[i] = char(folded);
    }
    return r;
}

// Per-byte case maps of the ANSI page; a byte whose counterpart the page lacks stays as it is.
struct AnsiCaseTables
{
    std::array<char, 256> upper{};
    std::array<char, 256> lower{};
    AnsiCaseTables()
    {
        for (int b = 0; b < 256; ++b) {
            const QChar u = AnsiCharToUnicode(char(b));
            const QChar up = u.toUpper();
            const QChar lo = u.toLower();
            const char bu = UnicodeCharToAnsi(up);
            const char bl = UnicodeCharToAnsi(lo);
            // A '?' that does not come from a '?' means the page has no such character. For
            // example, the capital of the micro sign is U+039C, which windows-1252 lacks, so that
            // byte maps to itself.
            upper[std::size_t(b)] = (bu == '?' && up != QLatin1Char('?')) ? char(b) : bu;
            lower[std::size_t(b)] = (bl == '?' && lo != QLatin1Char('?')) ? char(b) : bl;
        }
    }
};

const AnsiCaseTables &ansiCase()
{
    // Built on the first call; C++ lets one thread run the initialisation while others wait, and
    // the tables are constant afterwards.
    static const AnsiCaseTables tables;
    return tables;
}

// Returns the difference of the first unequal units, or of the lengths when one string is a prefix
// of the other. Callers may rely on the sign only, not on -1 or 1.
template <class S> int compareOrdinal(const S &a, const S &b, bool ignoreAsciiCase)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        unsigned x = unit(a.at(i));
        unsigned y = unit(b.at(i));
        if (ignoreAsciiCase) {
            x = asciiUpper(x);
            y = asciiUpper(y);
        }
        if (x != y)
            return int(x) - int(y);
    }
    return int(a.size() - b.size());
}

// Collators of the default locale, one pair per thread (a QCollator must not be
// shared between threads), rebuilt when the default locale changes.
struct CollatorCache
{
    bool initialized = false;
    QLocale locale{QLocale::c()};
    bool plain = true;
    QCollator caseSensitive;
    QCollator caseInsensitive;

    // Cheap when the locale is unchanged: constructing a QLocale and comparing it is all that
    // happens. Collators are set up only for a locale other than C, so they must not be used while
    // plain is true.
    void refresh()
    {
        const QLocale current;
        if (initialized && current == locale)
            return;
        initialized = true;
        locale = current;
        plain = current.language() == QLocale::C;
        if (!plain) {
            caseSensitive = QCollator(current);
            caseSensitive.setCaseSensitivity(Qt::CaseSensitive);
            caseInsensitive = QCollator(current);
            caseInsensitive.setCaseSensitivity(Qt::CaseInsensitive);
        }
    }
};

thread_local CollatorCache t_collators;
// Number of open CollationScopes on this thread; while it is above 0, no comparison, key or index
// call refreshes the cache.
thread_local int t_collationPinned = 0;

int localeCompare(QStringView a, QStringView b, bool caseSensitive)
{
    CollatorCache &cache = t_collators;
    if (t_collationPinned == 0)
        cache.refresh();
    if (cache.plain) {
        // C/POSIX locale: code-unit order, case folded per code unit (ASCII folded inline:
        // sorted lists compare in every step of a search).
        const qsizetype n = std::min(a.size(), b.size());
        for (qsizetype i = 0; i < n; ++i) {
            unsigned x = a[i].unicode();
            unsigned y = b[i].unicode();
            if (x == y)
                continue;
            // Units are folded only after they differ, and both sides by the same rule. The ASCII
            // shortcut gives what QChar::toUpper would give, so the order stays consistent with
            // the keys made by plainKey.
            if (!caseSensitive) {
                if (x < 0x80 && y < 0x80) {
                    x = asciiUpper(x);
                    y = asciiUpper(y);
                } else {
                    x = QChar(char16_t(x)).toUpper().unicode();
                    y = QChar(char16_t(y)).toUpper().unicode();
                }
            }
            if (x != y)
                return int(x) - int(y);
        }
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    // The collator's result is reduced to -1, 0 or 1, as the plain branch does for lengths.
    const int r = (caseSensitive ? cache.caseSensitive : cache.caseInsensitive).compare(a, b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

using AnsiBuffer = QVarLengthArray<QChar, 256>;

// The view points into buf, so buf must outlive it and must not be resized meanwhile. Each byte
// becomes exactly one code unit, which is why the size is known before decoding. Up to 256
// characters need no heap memory.
QStringView decodeAnsi(const QByteArray &s, AnsiBuffer &buf)
{
    buf.resize(s.size());
    AnsiToUnicode(s.constData(), s.size(), buf.data());
    return QStringView(buf.constData(), buf.size());
}

int localeCompareAnsi(const QByteArray &a, const QByteArray &b, bool caseSensitive)
{
    // Two buffers are needed because both views are in use during the comparison.
    AnsiBuffer ba;
    AnsiBuffer bb;
    return localeCompare(decodeAnsi(a, ba), decodeAnsi(b, bb), caseSensitive);
}

// The plain comparison's key: each code unit, upper-cased on its own unless case counts.
bool plainKey(QStringView s, bool caseSensitive, QString &key)
{
    CollatorCache &cache = t_collators;
    if (t_collationPinned == 0)
        cache.refresh();
    // A real collation can find texts equal whose code units differ, so no key is made and key is
    // left untouched.
    if (!cache.plain)
        return false;
    key.resize(s.size());
    QChar *out = key.data();
    // Must fold exactly as localeCompare does; otherwise texts that compare equal would get
    // different keys and be missed in a hash look-up.
    for (qsizetype i = 0; i < s.size(); ++i)
        out[i] = caseSensitive ? s[i] : s[i].toUpper();
    return true;
}

// The reserved size covers the text and the two outer quotes; each inner quote adds one more. With
// a single quote, it's becomes 'it''s'.
template <class S, class C> S quotedImpl(const S &s, C quote)
{
    S r;
    r.reserve(s.size() + 2);
    r.append(quote);
    for (const auto c : s) {
        r.append(c);
        if (c == quote)
            r.append(c);
    }
    r.append(quote);
    return r;
}

template <class S> qsizetype lastDelimiterImpl(const S &delimiters, const S &s)
{
    // Searches backwards, so the first hit is the last delimiter; i + 1 turns it into a 1-based
    // position and leaves 0 free for "none".
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (delimiters.contains(s.at(i)))
            return i + 1;
    return 0;
}

template <class S> bool isDelimiterImpl(const S &delimiters, const S &s, qsizetype index)
{
    return index >= 1 && index <= s.size() && delimiters.contains(s.at(index - 1));
}

// The search runs in hay, which may be folded, while the output is cut from s, so text that is not
// replaced keeps its case. Replaced text is not searched again: replacing "a" by "aa" ends after
// one pass.
template <class S> S replaceImpl(const S &s, const S &oldPattern, const S &newPattern, TReplaceFlags flags)
{
    if (oldPattern.isEmpty() || s.isEmpty())
        return s;
    const bool ignoreCase = flags.testFlag(rfIgnoreCase);
    // Per-code-unit folding keeps the lengths, so positions in the folded text are positions in s.
    const S hay = ignoreCase ? AnsiUpperCase(s) : s;
    const S needle = ignoreCase ? AnsiUpperCase(oldPattern) : oldPattern;
    S result;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = hay.indexOf(needle, from);
        if (at < 0)
            break;
        result.append(s.mid(from, at - from));
        result.append(newPattern);
        // Moves on by the length of the pattern, so matches do not overlap: "aa" in "aaa" is
        // replaced once.
        from = at + needle.size();
        if (!flags.testFlag(rfReplaceAll))
            break;
    }
    // Since the needle is not empty, any match moves from above 0; 0 therefore means that nothing
    // was found.
    if (from == 0)
        return s;
    result.append(s.mid(from));
    return result;
}

template <class U> QString hexImpl(U value, int digits)
{
    // 64 bits need at most 16 hexadecimal digits, so to_chars cannot run out of room here.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value, 16);
    QString r;
    const qsizetype n = res.ptr - buf;
    // digits is a minimum, not a limit: 10 with 4 digits gives "000A", but a longer number is
    // never cut.
    if (digits > n)
        r.fill(QLatin1Char('0'), digits - n);
    for (qsizetype i = 0; i < n; ++i)
        r.append(QLatin1Char(char(asciiUpper(static_cast<unsigned char>(buf[i])))));
    return r;
}

// Delphi's Val for integers of the given width.
template <class T> bool parseInt(const QString &s, T &value)
{
    using U = std::make_unsigned_t<T>;
    const qsizetype n = s.size();
    qsizetype i = 0;
    // Only blanks are skipped, not tabs, and only before the sign; a blank after the sign or
    // behind the number makes the parse fail.
    while (i < n && s.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+'))) {
        negative = s.at(i) == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < n) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('$') || c == QLatin1Char('x') || c == QLatin1Char('X')) {
            hex = true;
            ++i;
        } else if (c == QLatin1Char('0') && i + 1 < n &&
                   (s.at(i + 1) == QLatin1Char('x') || s.at(i + 1) == QLatin1Char('X'))) {
            hex = true;
            i += 2;
        }
    }
    // Catches empty text as well as a lone sign or prefix such as "-" or "0x".
    if (i >= n)
        return false;
    U acc = 0;
    // Decimal numbers must fit the signed type, with one more allowed for negatives: for 32 bits
    // 2147483647, or 2147483648 after a minus. Hexadecimal may fill all bits, so "$FFFFFFFF" is
    // accepted and becomes -1.
    const U limit =
        hex ? std::numeric_limits<U>::max() : U(std::numeric_limits<T>::max()) + (negative ? 1u : 0u);
    const unsigned base = hex ? 16 : 10;
    for (; i < n; ++i) {
        const unsigned u = s.at(i).unicode();
        unsigned d;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (hex && asciiUpper(u) >= 'A' && asciiUpper(u) <= 'F')
            d = asciiUpper(u) - 'A' + 10;
        else
            return false;
        // Tests before multiplying, so acc cannot overflow. With limit 2147483647 and acc
        // 214748364, a 7 passes because (limit - 7) / 10 is 214748364, while an 8 gives 214748363
        // and fails.
        if (acc > (limit - d) / base)
            return false;
        acc = acc * base + d;
    }
    // Negating in the unsigned type is well defined even for the smallest value, whose magnitude
    // the signed type cannot hold.
    if (negative)
        acc = U(0) - acc;
    // Written only on success; every failing path leaves the caller's value as it was.
    value = static_cast<T>(acc);
    return true;
}

template <class T> T strToIntOrRaise(const QString &s)
{
    T v = 0;
    if (!parseInt(s, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

// def stands in for numbers out of range as well as for malformed text.
template <class T> T strToIntOr(const QString &s, T def)
{
    T v = 0;
    return parseInt(s, v) ? v : def;
}

} // namespace

// Maps each text's sort key to its line. The keys come from the thread's cached collators, not
// from a collator of its own, so the cache must still hold the locale recorded here whenever a key
// is made.
struct CollatedIndex::Impl
{
    struct Less
    {
        bool operator()(const QCollatorSortKey &a, const QCollatorSortKey &b) const
        {
            return a.compare(b) < 0;
        }
    };
    QLocale locale{QLocale::c()};
    bool caseSensitive = false;
    bool usable = false;
    std::map<QCollatorSortKey, qint32, Less> first;
    // Line of the first empty text, -1 while there is none; lines are therefore expected to be 0
    // or greater.
    qint32 empty = -1;

    const QCollator &collator() const
    {
        const CollatorCache &cache = t_collators;
        return caseSensitive ? cache.caseSensitive : cache.caseInsensitive;
    }
};

CollatedIndex::CollatedIndex() : d(nullptr) {} // made by the first Reset

CollatedIndex::~CollatedIndex()
{
    delete d;
}

// Drops all earlier entries, because keys made under another locale or case setting cannot be
// compared with new ones. The locale is taken from the cache after the refresh, so under a
// CollationScope it is the pinned one.
bool CollatedIndex::Reset(bool caseSensitive)
{
    CollatorCache &cache = t_collators;
    if (t_collationPinned == 0)
        cache.refresh();
    if (!d)
        d = new Impl; // only lists that are searched by name under a collation pay for it
    d->first.clear();
    d->empty = -1;
    d->locale = cache.locale;
    d->caseSensitive = caseSensitive;
    // Without a collator for the locale the comparison falls back to code units while every
    // key is empty: such keys would find anything.
    d->usable =
        !cache.plain &&
        d->collator().sortKey(QStringLiteral("a")).compare(d->collator().sortKey(QStringLiteral("b"))) != 0;
    return d->usable;
}

bool CollatedIndex::IsCurrent() const
{
    CollatorCache &cache = t_collators;
    if (t_collationPinned == 0)
        cache.refresh();
    // Under a CollationScope this compares with the pinned locale, so a change of the default
    // locale shows only after the outermost scope has closed.
    return d && d->usable && !cache.plain && cache.locale == d->locale;
}

// Needs an earlier Reset, which creates d; there is no check for it here. The same holds for the
// 8-bit overload, which decodes the text and ends up here.
void CollatedIndex::Add(const QString &text, qint32 line)
{
    if (text.isEmpty()) {
        if (d->empty < 0)
            d->empty = line;
        return;
    }
    d->first.emplace(d->collator().sortKey(text), line); // an equal text added before stays
}

void CollatedIndex::Add(const QByteArray &text, qint32 line)
{
    AnsiBuffer buf;
    Add(decodeAnsi(text, buf).toString(), line);
}

// Returns -1 before the first Reset. The key must be made with the collation used for the added
// texts, so check IsCurrent when the locale may have changed since.
qint32 CollatedIndex::Find(const QString &text) const
{
    if (!d)
        return -1;
    if (text.isEmpty())
        return d->empty;
    const auto it = d->first.find(d->collator().sortKey(text));
    return it == d->first.end() ? -1 : it->second;
}

qint32 CollatedIndex::Find(const QByteArray &text) const
{
    AnsiBuffer buf;
    return Find(decodeAnsi(text, buf).toString());
}

CollationScope::CollationScope()
{
    // Only the outermost scope refreshes; nested ones keep the collation already pinned. The count
    // goes up before the refresh, which is called directly and so is not held back by it.
    if (t_collationPinned++ == 0)
        t_collators.refresh();
}

CollationScope::~CollationScope()
{
    // The count belongs to the thread, so a scope must be destroyed on the thread that created it.
    --t_collationPinned;
}

QString Copy(const QString &s, qsizetype index, qsizetype count)
{
    return copyImpl(s, index, count);
}
QByteArray Copy(const QByteArray &s, qsizetype index, qsizetype count)
{
    return copyImpl(s, index, count);
}

qsizetype Pos(const QString &sub, const QString &s, qsizetype offset)
{
    return posImpl(sub, s, offset);
}
qsizetype Pos(const QByteArray &sub, const QByteArray &s, qsizetype offset)
{
    return posImpl(sub, s, offset);
}
qsizetype Pos(QChar c, const QString &s, qsizetype offset)
{
    // Repeats posImpl's range check, as a single character does not go through the template.
    return (offset < 1 || offset > s.size()) ? 0 : ToDelphiPos(s.indexOf(c, offset - 1));
}
qsizetype Pos(char c, const QByteArray &s, qsizetype offset)
{
    return (offset < 1 || offset > s.size()) ? 0 : ToDelphiPos(s.indexOf(c, offset - 1));
}
qsizetype PosEx(const QString &sub, const QString &s, qsizetype offset)
{
    return posImpl(sub, s, offset);
}
qsizetype PosEx(const QByteArray &sub, const QByteArray &s, qsizetype offset)
{
    return posImpl(sub, s, offset);
}

void Delete(QString &s, qsizetype index, qsizetype count)
{
    deleteImpl(s, index, count);
}
void Delete(QByteArray &s, qsizetype index, qsizetype count)
{
    deleteImpl(s, index, count);
}
void Insert(const QString &sub, QString &s, qsizetype index)
{
    insertImpl(sub, s, index);
}
void Insert(const QByteArray &sub, QByteArray &s, qsizetype index)
{
    insertImpl(sub, s, index);
}

QString Trim(const QString &s)
{
    return trimImpl(s, true, true);
}
QByteArray Trim(const QByteArray &s)
{
    return trimImpl(s, true, true);
}
QString TrimLeft(const QString &s)
{
    return trimImpl(s, true, false);
}
QByteArray TrimLeft(const QByteArray &s)
{
    return trimImpl(s, true, false);
}
QString TrimRight(const QString &s)
{
    return trimImpl(s, false, true);
}
QByteArray TrimRight(const QByteArray &s)
{
    return trimImpl(s, false, true);
}

QString UpperCase(const QString &s)
{
    return asciiCase(s, true);
}
QByteArray UpperCase(const QByteArray &s)
{
    return asciiCase(s, true);
}
QString LowerCase(const QString &s)
{
    return asciiCase(s, false);
}
QByteArray LowerCase(const QByteArray &s)
{
    return asciiCase(s, false);
}

// Maps unit by unit, so the length and all positions stay the same, which replaceImpl relies on.
// The halves of a surrogate pair have no case of their own and remain unchanged.
QString AnsiUpperCase(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        c = c.toUpper();
    return r;
}

QByteArray AnsiUpperCase(const QByteArray &s)
{
    const auto &t = ansiCase();
    QByteArray r = s;
    // The index must be unsigned, or bytes from 0x80 up would reach before the start of the table
    // where char is signed.
    for (char &c : r)
        c = t.upper[static_cast<unsigned char>(c)];
    return r;
}

QString AnsiLowerCase(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        c = c.toLower();
    return r;
}

QByteArray AnsiLowerCase(const QByteArray &s)
{
    const auto &t = ansiCase();
    QByteArray r = s;
    for (char &c : r)
        c = t.lower[static_cast<unsigned char>(c)];
    return r;
}

int CompareStr(const QString &a, const QString &b)
{
    return compareOrdinal(a, b, false);
}
int CompareStr(const QByteArray &a, const QByteArray &b)
{
    return compareOrdinal(a, b, false);
}
int CompareText(const QString &a, const QString &b)
{
    return compareOrdinal(a, b, true);
}
int CompareText(const QByteArray &a, const QByteArray &b)
{
    return compareOrdinal(a, b, true);
}
bool SameText(const QString &a, const QString &b)
{
    // Folding ASCII keeps the length, so strings of different sizes cannot be equal and need no
    // scan.
    return a.size() == b.size() && CompareText(a, b) == 0;
}
bool SameText(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && CompareText(a, b) == 0;
}

int AnsiCompareStr(const QString &a, const QString &b)
{
    return localeCompare(a, b, true);
}
int AnsiCompareStr(const QByteArray &a, const QByteArray &b)
{
    return localeCompareAnsi(a, b, true);
}
int AnsiCompareText(const QString &a, const QString &b)
{
    return localeCompare(a, b, false);
}
int AnsiCompareText(const QByteArray &a, const QByteArray &b)
{
    return localeCompareAnsi(a, b, false);
}
bool AnsiCompareKey(const QString &s, bool caseSensitive, QString &key)
{
    return plainKey(s, caseSensitive, key);
}
bool AnsiCompareKey(const QByteArray &s, bool caseSensitive, QString &key)
{
    AnsiBuffer buf;
    // The key is built from the decoded text, so 8-bit and UTF-16 texts with the same characters
    // get the same key.
    return plainKey(decodeAnsi(s, buf), caseSensitive, key);
}
bool AnsiSameStr(const QString &a, const QString &b)
{
    return AnsiCompareStr(a, b) == 0;
}
bool AnsiSameStr(const QByteArray &a, const QByteArray &b)
{
    return AnsiCompareStr(a, b) == 0;
}
bool AnsiSameText(const QString &a, const QString &b)
{
    return AnsiCompareText(a, b) == 0;
}
bool AnsiSameText(const QByteArray &a, const QByteArray &b)
{
    return AnsiCompareText(a, b) == 0;
}

QString StringOfChar(QChar c, qsizetype count)
{
    return count > 0 ? QString(count, c) : QString();
}
QByteArray StringOfChar(char c, qsizetype count)
{
    return count > 0 ? QByteArray(count, c) : QByteArray();
}

QString QuotedStr(const QString &s)
{
    return quotedImpl(s, QLatin1Char('\''));
}
QByteArray QuotedStr(const QByteArray &s)
{
    return quotedImpl(s, '\'');
}
QString AnsiQuotedStr(const QString &s, QChar quote)
{
    return quotedImpl(s, quote);
}
QByteArray AnsiQuotedStr(const QByteArray &s, char quote)
{
    return quotedImpl(s, quote);
}

QString AnsiDequotedStr(const QString &s, QChar quote)
{
    // The cursor is dropped after the call, so text behind the closing quote is ignored: 'ab'cd
    // gives ab.
    qsizetype pos = 0;
    const QString r = AnsiExtractQuotedStr(s, pos, quote);
    return r.isEmpty() ? s : r;
}

QByteArray AnsiDequotedStr(const QByteArray &s, char quote)
{
    qsizetype pos = 0;
    const QByteArray r = AnsiExtractQuotedStr(s, pos, quote);
    return r.isEmpty() ? s : r;
}

namespace {
// pos tells an empty element from a missing one: both return an empty string, but only the former
// moves pos, by 2 for a closed pair of quotes. For 'a''b',x read from 0 the result is a'b and pos
// becomes 6, the index of the comma.
template <class S, class C> S extractQuotedImpl(const S &s, qsizetype &pos, C quote)
{
    const qsizetype n = s.size();
    if (pos < 0 || pos >= n || s.at(pos) != quote)
        return S();
    S r;
    qsizetype i = pos + 1;
    while (i < n) {
        if (s.at(i) == quote) {
            // A doubled quote has to be recognised before a closing one, or the element would end
            // at the first quote inside it.
            if (i + 1 < n && s.at(i + 1) == quote) {
                r.append(s.at(i));
                i += 2;
                continue;
            }
            ++i; // closing quote
            break;
        }
        r.append(s.at(i));
        ++i;
    }
    pos = i;
    return r;
}
} // namespace

QString AnsiExtractQuotedStr(const QString &s, qsizetype &pos, QChar quote)
{
    return extractQuotedImpl(s, pos, quote);
}

QByteArray AnsiExtractQuotedStr(const QByteArray &s, qsizetype &pos, char quote)
{
    return extractQuotedImpl(s, pos, quote);
}

qsizetype LastDelimiter(const QString &delimiters, const QString &s)
{
    return lastDelimiterImpl(delimiters, s);
}
qsizetype LastDelimiter(const QByteArray &delimiters, const QByteArray &s)
{
    return lastDelimiterImpl(delimiters, s);
}
bool IsDelimiter(const QString &delimiters, const QString &s, qsizetype index)
{
    return isDelimiterImpl(delimiters, s, index);
}
bool IsDelimiter(const QByteArray &delimiters, const QByteArray &s, qsizetype index)
{
    return isDelimiterImpl(delimiters, s, index);
}

QString StringReplace(const QString &s, const QString &oldPattern, const QString &newPattern,
                      TReplaceFlags flags)
{
    return replaceImpl(s, oldPattern, newPattern, flags);
}

QByteArray StringReplace(const QByteArray &s, const QByteArray &oldPattern, const QByteArray &newPattern,
                         TReplaceFlags flags)
{
    return replaceImpl(s, oldPattern, newPattern, flags);
}

QString IntToStr(qint64 value)
{
    return QString::number(value);
}
QString IntToHex(qint32 value, int digits)
{
    // Converting to the unsigned type of the same width keeps -1 at 8 digits, FFFFFFFF; widening
    // it first would give 16.
    return hexImpl(quint32(value), digits);
}
QString IntToHex(quint32 value, int digits)
{
    return hexImpl(value, digits);
}
QString IntToHex(qint64 value, int digits)
{
    return hexImpl(quint64(value), digits);
}
QString IntToHex(quint64 value, int digits)
{
    return hexImpl(value, digits);
}

bool TryStrToInt(const QString &s, qint32 &value)
{
    // The type of value selects the width and with it the range: 2147483648 fails here but passes
    // in TryStrToInt64.
    return parseInt(s, value);
}
qint32 StrToInt(const QString &s)
{
    return strToIntOrRaise<qint32>(s);
}
qint32 StrToIntDef(const QString &s, qint32 def)
{
    return strToIntOr(s, def);
}
bool TryStrToInt64(const QString &s, qint64 &value)
{
    return parseInt(s, value);
}
qint64 StrToInt64(const QString &s)
{
    return strToIntOrRaise<qint64>(s);
}
qint64 StrToInt64Def(const QString &s, qint64 def)
{
    return strToIntOr(s, def);
}

} // namespace zq::rtl
