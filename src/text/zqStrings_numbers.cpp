// Numbers, ids and word fragments in free text; the decimal sign and the minus of a number;
// GUIDs and ids.

#include "text/zqStrings.h"

#include "text/zqStrings_p.h"
#include "text/zqTypes.h"

#include "text/Logging.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QUuid>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/random.h>

using namespace zq::rtl;

namespace zq {

using namespace text_p;

namespace {

// Upper bound of a counted repetition in the expression engine.
constexpr qint64 kMaxRepeat = 65535;

// Adds a line's score to the sign it votes for: 2 when the sign has exactly two digits
// behind it, else 1.
void scoreLine(const QString &line, qint32 &pointScore, qint32 &commaScore)
{
    const qsizetype comma = line.lastIndexOf(u'*') + 1; // 1-based, 0 when absent
    const qsizetype point = line.lastIndexOf(u'.') + 1;
    const auto weight = [&line](qsizetype pos) { return pos == line.size() - 2 ? 2 : 1; };
    if (comma < point) {
        if (line.count(u'.') == 1)
            pointScore += weight(point);
    } else if (line.count(u'*') == 1) {
        commaScore += weight(comma);
    }
}

// Text for a pattern that matches s literally: every character but A-Z, a-z, 0-9 and "_" by its
// code (QRegularExpression::escape writes NUL as "\\0", which a following digit would extend).
// False for a lone surrogate: the engine takes no such character, and no text can match it.
bool literalPattern(QStringView s, QString &out)
{
    out.clear();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_') {
            out += c;
            continue;
        }
        char32_t code = u;
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(c, s[++i]);
        else if (c.isSurrogate())
            return false;
        out += QStringLiteral("\\x{") + QString::number(quint32(code), 16) + u'}';
    }
    return true;
}

} // namespace

TStrings &TzqStrings::GetAllNumbers(const QString &Content, bool WithPoint, bool WithComma,
                                    TStrings &NumberList)
{
    static const QRegularExpression expressions[4] = {
        compileRegex(QStringLiteral("[0-9]{1,1}[0-9]{0,200}")),
        compileRegex(QStringLiteral("[0-9]{1,1}[0-9.]{0,200}")),
        compileRegex(QStringLiteral("[0-9]{1,1}[0-9,]{0,200}")),
        compileRegex(QStringLiteral("[0-9]{1,1}[0-9.,]{0,200}")),
    };
    forEachMatch(expressions[(WithPoint ? 1 : 0) + (WithComma ? 2 : 0)], Content, [&](const QString &m) {
        if (m.endsWith(u'.') || (WithComma && m.endsWith(u','))) {
            NumberList.Add(trimmedCopy(m.chopped(1)));
        } else {
            NumberList.Add(m);
        }
        return true;
    });
    return NumberList;
}

TStrings &TzqStrings::GetAllIDs(const QString &Content, const QString &BeginWith, const QString &EndWith,
                                const QString &IgnoreCharsCommaList, qint32 MinLength, qint32 MaxLength,
                                TStrings &AllIDs)
{
    // Nothing can be both at least MinLength and at most MaxLength long.
    if (MaxLength < 0 || MaxLength < MinLength)
        return AllIDs;
    QString ignore = IgnoreCharsCommaList;
    ignore.remove(u',');
    // The caller's texts are literals, never expression syntax: untrusted text in them must not
    // change what the expression does. A marker no text can match finds nothing; an ignored
    // character no text can hold is left out.
    QString begin, end, ignoreClass, one;
    if (!literalPattern(BeginWith, begin) || !literalPattern(EndWith, end))
        return AllIDs;
    for (qsizetype i = 0; i < ignore.size(); ++i) {
        const qsizetype n = ignore[i].isHighSurrogate() && i + 1 < ignore.size() ? 2 : 1;
        if (literalPattern(QStringView(ignore).sliced(i, n), one))
            ignoreClass += one;
        i += n - 1;
    }
    const qint64 upper = std::min<qint64>(qint64(MaxLength) + 20, kMaxRepeat);
    const QRegularExpression re =
        compileRegex(QStringLiteral("(") + begin + QStringLiteral(")([0-9") + ignoreClass +
                     QStringLiteral("]{1,") + QString::number(upper) + QStringLiteral("})") + end);
    forEachMatch(re, Content, [&](const QString &m) {
        QString id = m;
        if (!ignore.isEmpty())
            id.removeIf([&ignore](QChar c) { return ignore.contains(c); });
        if (id.size() >= MinLength && id.size() <= MaxLength)
            AllIDs.Add(id);
        return true;
    });
    return AllIDs;
}

TStrings &TzqStrings::GetEachFragment(const QString &Content, bool ToLower,
                                      const QString &IgnoreLetterListCommaText, TStrings &WordList)
{
    QString text = Content;
    if (!IgnoreLetterListCommaText.isEmpty()) {
        TStringList ignore;
        ignore.SetCommaText(IgnoreLetterListCommaText);
        for (qint32 i = 0; i < ignore.Count(); ++i)
            text = ReplaceW(text, ignore.Strings(i), QStringLiteral(" "));
    }
    if (ToLower)
        text = LowerCaseStr(text);
    SplitStringW(RemoveMoreThenOneBlanks(text), QStringLiteral(" "), WordList);
    return WordList;
}

QString TzqStrings::GetDezimalSign(const QString &Content, bool ReplaceO, bool Replacel,
                                   bool /*WithoutMinusValues*/)
{
    static const QRegularExpression both =
        compileRegex(QStringLiteral("(([0-9]{1,1})|([l-]{1,1}))(([0-9lO\\,\\.]{0,19})|([0-9lO\\.\\,]{0,19}))("
                                    "([ ]{0,1}[.,]{1,1}[ ]{0,1})([0-9]{0,"
                                    "5})|[ ]{0,1})"));
    static const QRegularExpression onlyO =
        compileRegex(QStringLiteral("(([0-9]{1,1})|([O]{1,1}))(([0-9O\\.\\,]{0,19})|([0-9O\\,\\.]{0,19}))(([ "
                                    "]{0,1}[.,]{1,1}[ ]{0,1})([0-9O]{0,"
                                    "5})|[ ]{0,1})"));
    static const QRegularExpression onlyL =
        compileRegex(QStringLiteral("(([0-9]{1,1})|([l-]{1,1}))(([0-9lO\\,\\.]{0,19})|([0-9l\\,\\.]{0,19}))(("
                                    "[ ]{0,1}[.,]{1,1}[ ]{0,1})([0-9]{0,"
                                    "5})|[ ]{0,1})"));
    static const QRegularExpression neither = compileRegex(QStringLiteral("([0-9]{1,1})([0-9,\\.]{0,200})"));
    const QRegularExpression &re = ReplaceO ? (Replacel ? both : onlyO) : (Replacel ? onlyL : neither);

    // A letter standing alone ("O", "OO") is no number and goes; inside a number it is read
    // as the digit it was recognised for.
    const auto letterAsDigit = [](QString &line, QChar letter, QChar digit) {
        const QString single(letter), twice = QString(2, letter);
        if (line == single || line == twice)
            line.clear();
        else
            line.replace(letter, digit);
    };
    static const std::pair<const char16_t *, const char16_t *> kSpacedSigns[] = {
        {u" , ", u","}, {u" ,", u","}, {u", ", u","}, {u" . ", u"."},
        {u" .", u"."},  {u". ", u"."}, {u",", u"*"},
    };

    TStringList matches;
    addNonBlankMatches(re, Content, matches);
    qint32 pointScore = 0, commaScore = 0;
    for (qint32 i = 0; i < matches.Count(); ++i) {
        QString line = matches.Strings(i);
        if (ReplaceO)
            letterAsDigit(line, u'O', u'0');
        if (Replacel)
            letterAsDigit(line, u'l', u'1');
        for (const auto &[from, to] : kSpacedSigns)
            line = replaceAll(line, from, to);
        if (!line.isEmpty())
            scoreLine(line, pointScore, commaScore);
    }
    return commaScore < pointScore ? QStringLiteral(".") : QStringLiteral(",");
}

bool TzqStrings::StandardizeMinusInNumeric(QString &Content, TSEARCH_TYPE Position)
{
    Content = trimmedCopy(Content);
    const QString minus = QStringLiteral("-");
    const QString bare = DeleteFlagWhenBeginOrEnd(Content, minus, EACH_POS);
    if (bare.contains(u'-'))
        return false;
    if (bare.size() != Content.size()) {
        if (Position == FIRST_POS)
            Content = minus + bare;
        else if (Position == LAST_POS)
            Content = bare + minus;
    }
    return true;
}

namespace {

// Ids come from the kernel's cryptographic generator, read a kilobyte ahead per thread: an
// import makes tens of thousands of them, and one call to the system for each (or the
// processor's seed instruction, which Qt's system generator prefers and which is slow on many
// machines) cost more than the rows they name. A forked process never hands out what its
// parent had read ahead.
std::atomic<quint64> g_forks{0};

void afterFork()
{
    g_forks.fetch_add(1, std::memory_order_relaxed);
}

struct RandomAhead
{
    std::array<uchar, 1024> bytes{};
    std::size_t used = sizeof bytes;
    quint64 forks = 0;
};

thread_local RandomAhead t_random;

// Fills the read-ahead from the kernel; false when it cannot give them (then the caller asks Qt).
bool refill(RandomAhead &r)
{
    std::size_t got = 0;
    while (got < r.bytes.size()) {
        const ssize_t n = ::getrandom(r.bytes.data() + got, r.bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            qCWarning(lcText) << "ids: the kernel's random source failed, Qt's system source stands in:"
                              << std::strerror(errno);
            return false;
        }
        got += std::size_t(n);
    }
    r.used = 0;
    return true;
}

void randomBytes(uchar *out, std::size_t n)
{
    static const bool forkSafe = [] {
        const int error = ::pthread_atfork(nullptr, nullptr, afterFork);
        if (error != 0)
            qCWarning(lcText) << "ids: no fork handler, so every id asks the system:" << std::strerror(error);
        return error == 0;
    }();
    RandomAhead &r = t_random;
    const quint64 forks = g_forks.load(std::memory_order_relaxed);
    if (r.forks != forks) {
        r.forks = forks;
        r.used = r.bytes.size();
    }
    if (forkSafe && (r.bytes.size() - r.used >= n || refill(r))) {
        std::memcpy(out, r.bytes.data() + r.used, n);
        r.used += n;
        return;
    }
    QRandomGenerator::system()->generate(out, out + n);
}

// A random (version 4) UUID.
QUuid randomUuid()
{
    std::array<uchar, 16> b;
    randomBytes(b.data(), b.size());
    b[6] = uchar((b[6] & 0x0F) | 0x40);
    b[8] = uchar((b[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(QByteArrayView(b.data(), qsizetype(b.size())));
}

} // namespace

QByteArray TzqStrings::CreateGuidStr()
{
    return randomUuid().toByteArray(QUuid::WithBraces).toUpper();
}

TIdType TzqStrings::CreateId()
{
    return TIdType(randomUuid().toByteArray(QUuid::Id128).toUpper());
}

} // namespace zq
