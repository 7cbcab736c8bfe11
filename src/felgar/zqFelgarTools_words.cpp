// Word and token lists of recognised text and the approximate word search.

#include "felgar/zqFelgarTools.h"

#include "felgar/zqFelgarTools_p.h"
#include "platform/rtl/StrUtils.h"
#include "text/zqStrings.h"

#include <QtCore/QSet>

#include <QtCore/QStringView>
#include <vector>

using namespace zq::rtl;

namespace zq {

using namespace zqfelgar_detail;

namespace {

// Word separators, each a whole code unit: controls, the blank and !"'(),/:;<=>?[\]{}.
bool isWordSeparator(char16_t c)
{
    switch (c) {
    case u' ':
    case u'!':
    case u'"':
    case u'\'':
    case u'(':
    case u')':
    case u',':
    case u'/':
    case u':':
    case u';':
    case u'<':
    case u'=':
    case u'>':
    case u'?':
    case u'[':
    case u'\\':
    case u']':
    case u'{':
    case u'}':
        return true;
    default:
        return c < 32;
    }
}

bool oneCharRepeated(QStringView w)
{
    for (QChar c : w)
        if (c != w.front())
            return false;
    return true;
}

// Calls emit(word, column, row, offset) for every word of Source in text order, before the
// length, repetition and duplicate tests.
template <typename Emit> void forEachWord(const QString &Source, Emit emit)
{
    const qsizetype n = Source.size();
    qint32 row = 1;
    qint32 column = 0;
    qsizetype start = -1;
    qint32 startColumn = 0;
    // A blank after the text ends the last word like every other.
    for (qsizetype i = 0; i <= n; ++i) {
        const char16_t c = i < n ? Source.at(i).unicode() : u' ';
        ++column;
        if (!isWordSeparator(c)) {
            if (start < 0) {
                start = i;
                startColumn = column;
            }
        } else if (start >= 0) {
            QStringView word = QStringView(Source).mid(start, i - start);
            if (word.endsWith(u'.'))
                word.chop(1);
            if (word.startsWith(u'.'))
                word = word.mid(1);
            emit(word, startColumn, row, qint32(start + 1));
            start = -1;
        }
        if (c == u'\n') {
            ++row;
            column = 0;
        }
    }
}

// Calls emit(token, column, row, offset) for every token of Source in text order.
template <typename Emit> void forEachToken(const QString &Source, qint32 TokenLength, Emit emit)
{
    if (TokenLength < 1)
        return;
    const QString text = Source + QStringLiteral("\r\n");
    qint32 row = 1;
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        qsizetype lineEnd = text.indexOf(QLatin1String("\r\n"), lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        for (qsizetype pos = 0; pos == 0 || pos <= line.size() - TokenLength; ++pos) {
            const QStringView token = line.mid(pos, TokenLength);
            if (!token.isEmpty())
                emit(token, qint32(pos + 1), row, qint32(lineStart + pos + 1));
            if (line.isEmpty())
                break;
        }
        ++row;
        lineStart = lineEnd + 2;
    }
}

} // namespace

namespace zqfelgar_detail {

TzqFelgarWords WordList(const QString &Source, qint32 MinLength, qint32 MaxLength)
{
    TzqFelgarWords words;
    QSet<QStringView> seen;
    forEachWord(Source, [&](QStringView word, qint32 column, qint32 row, qint32 offset) {
        if (word.size() < MinLength || word.size() > MaxLength || word.isEmpty() || oneCharRepeated(word) ||
            seen.contains(word))
            return;
        seen.insert(word);
        words.append(TzqFelgarWord{word.toString(), column, row, offset});
    });
    return words;
}

namespace {

// One candidate of FuzzyPos in turn: excluded, or scored and kept when it beats the best so far.
void consider(const QString &Find, const QString &FindCode, const TzqFelgarWord &candidate,
              const TWideStringArray &Exclusions, qint32 Accuracy, TzqFelgarSearchAlgorithm Algorithm,
              FuzzyResult &r)
{
    for (const QString &exclusion : Exclusions) {
        bool excluded;
        if (exclusion.contains(u'*') || exclusion.contains(u'_')) {
            qint32 percent = 0;
            (void)TzqStrings::EqualsExW(candidate.Word, exclusion, true, true, true, true, percent);
            excluded = percent > Accuracy;
        } else {
            excluded = candidate.Word == exclusion;
        }
        if (excluded)
            return;
    }

    double score = 0;
    switch (Algorithm) {
    case zqXSA_talvoPatternMatching:
    case zqXSA_RegularExpression:
        score = TzqMath::GetPatternMatchingAccuracy(Find, candidate.Word);
        break;
    case zqXSA_DamerauLevenshteinDistance: {
        // The distance is at least the difference of the lengths: skip a candidate that could
        // not beat the best even at that distance (the same arithmetic, so exact).
        const qsizetype shorter = std::min(Find.size(), candidate.Word.size());
        const qsizetype least = std::abs(Find.size() - candidate.Word.size());
        if (shorter > 0 && !(100.0 - double(least) / double(shorter) * 100.0 > r.Score))
            return;
        score = TzqMath::GetDamerauLevenshteinAccuracy(Find, candidate.Word);
        break;
    }
    case zqXSA_ColognePhoneticsEquivalent:
        score = TzqMath::GetColognePhoneticsCompareAccuracy(Find, candidate.Word, FindCode);
        break;
    case zqXSA_FuzzyStringCompare: {
        qint32 percent = 0;
        (void)TzqStrings::EqualsExW(candidate.Word, Find, true, true, true, true, percent);
        score = percent;
        break;
    }
    }
    if (score > r.Score) {
        // Near ties go to the earlier candidate.
        r.Score = score + 0.001;
        r.BestHit = candidate.Word;
        r.Position = TPoint{candidate.Column, candidate.Row};
        if (r.Score >= Accuracy)
            r.Offset = candidate.Offset;
    }
}

} // namespace

void FuzzyBest(const QString &Find, const TzqFelgarWords &Candidates, const TWideStringArray &Exclusions,
               qint32 Accuracy, TzqFelgarSearchAlgorithm Algorithm, FuzzyResult &r)
{
    const QString findCode = Algorithm == zqXSA_ColognePhoneticsEquivalent
                                 ? TzqMath::GetColognePhoneticsEquivalent(Find)
                                 : QString();
    for (const TzqFelgarWord &candidate : Candidates)
        consider(Find, findCode, candidate, Exclusions, Accuracy, Algorithm, r);
}

WordIndex::WordIndex(TzqFelgarWords Words) : m_words(std::move(Words))
{
    for (qsizetype i = 0; i < m_words.size(); ++i) {
        const std::size_t length = std::size_t(m_words.at(i).Word.size());
        if (m_byLength.size() <= length)
            m_byLength.resize(length + 1);
        m_byLength[length].push_back(i);
    }
}

namespace {

// Whether a and b are at most k edits apart; only the band of the table within k of its
// diagonal is filled. Words here are at most 99 characters, searched texts short.
bool withinEdits(QStringView a, QStringView b, qsizetype k)
{
    while (!a.isEmpty() && !b.isEmpty() && a.front() == b.front()) {
        a = a.mid(1);
        b = b.mid(1);
    }
    while (!a.isEmpty() && !b.isEmpty() && a.back() == b.back()) {
        a.chop(1);
        b.chop(1);
    }
    const qsizetype n = a.size(), m = b.size();
    if (std::abs(n - m) > k)
        return false;
    if (n == 0 || m == 0)
        return std::max(n, m) <= k;
    if (k == 0)
        return false; // the texts differ
    const qsizetype outside = k + 1;
    thread_local std::vector<qsizetype> rows;
    rows.assign(2 * (std::size_t(m) + 1), outside);
    qsizetype *previous = rows.data();
    qsizetype *current = previous + m + 1;
    for (qsizetype j = 0; j <= std::min(m, k); ++j)
        previous[j] = j;
    for (qsizetype i = 1; i <= n; ++i) {
        const qsizetype from = std::max<qsizetype>(1, i - k), to = std::min(m, i + k);
        current[from - 1] = from == 1 && i <= k ? i : outside;
        qsizetype rowBest = current[from - 1];
        for (qsizetype j = from; j <= to; ++j) {
            const qsizetype cost = a[i - 1] == b[j - 1] ? 0 : 1;
            const qsizetype v = std::min({previous[j - 1] + cost, previous[j] + 1, current[j - 1] + 1});
            current[j] = std::min(v, outside);
            rowBest = std::min(rowBest, current[j]);
        }
        if (to < m)
            current[to + 1] = outside;
        if (rowBest > k)
            return false;
        std::swap(previous, current);
    }
    return previous[m] <= k;
}

} // namespace

FuzzyResult WordIndex::Accepted(const QString &Find, qint32 Accuracy) const
{
    // A candidate that scores below Accuracy - 0.002 can neither be accepted nor keep a later
    // candidate that would be from being taken (that needs 0.001 more than it): only candidates
    // of a near length, and within the edits that score allows, are scored.
    const double least = Accuracy - 0.002;
    std::vector<std::pair<qsizetype, qsizetype>> candidates; // word index, edits allowed
    for (std::size_t length = 1; length < m_byLength.size(); ++length) {
        const qsizetype shorter = std::min(Find.size(), qsizetype(length));
        qsizetype edits = -1;
        for (qsizetype d = std::abs(Find.size() - qsizetype(length)); shorter > 0 && d <= shorter; ++d) {
            if (!(100.0 - double(d) / double(shorter) * 100.0 >= least))
                break;
            edits = d;
        }
        if (edits >= 0)
            for (qsizetype i : m_byLength[length])
                candidates.emplace_back(i, edits);
    }
    std::sort(candidates.begin(), candidates.end());
    FuzzyResult r;
    for (const auto &[i, edits] : candidates) {
        const TzqFelgarWord &candidate = m_words.at(i);
        if (withinEdits(Find, candidate.Word, edits))
            consider(Find, QString(), candidate, {}, Accuracy, zqXSA_DamerauLevenshteinDistance, r);
    }
    return r;
}

} // namespace zqfelgar_detail

bool TzqFelgarTools::CompileWordList(const QString &Source, TzqFelgarWords &Words, qint32 MinLength,
                                     qint32 MaxLength) const
{
    TzqFelgarWords words = WordList(Source, MinLength, MaxLength);
    if (!words.isEmpty())
        Words = std::move(words);
    return true;
}

bool TzqFelgarTools::CompileTokenList(const QString &Source, TzqFelgarWords &Words, qint32 TokenLength) const
{
    Words.clear();
    forEachToken(Source, TokenLength, [&Words](QStringView token, qint32 column, qint32 row, qint32 offset) {
        Words.append(TzqFelgarWord{token.toString(), column, row, offset});
    });
    return true;
}

qint32 TzqFelgarTools::FuzzyPos(const QString &Find, const QString &Source,
                                const TWideStringArray &Exclusions, qint32 Accuracy,
                                TzqFelgarSearchAlgorithm Algorithm, QString &BestHit, double &HitAccuracy,
                                TPoint &HitPosition, bool WordBased) const
{
    BestHit.clear();
    HitPosition = TPoint{};
    if (Trim(Source).isEmpty() || Trim(Find).isEmpty())
        return -1;
    FuzzyResult r;
    if (WordBased) {
        FuzzyBest(Find, WordList(Source, 2, 99), Exclusions, Accuracy, Algorithm, r);
    } else {
        // Tokens are scored a batch at a time, so a long text never holds all its tokens at once.
        constexpr qsizetype batchSize = 4096;
        TzqFelgarWords batch;
        batch.reserve(batchSize);
        forEachToken(Source, qint32(Find.size()),
                     [&](QStringView token, qint32 column, qint32 row, qint32 offset) {
                         batch.append(TzqFelgarWord{token.toString(), column, row, offset});
                         if (batch.size() == batchSize) {
                             FuzzyBest(Find, batch, Exclusions, Accuracy, Algorithm, r);
                             batch.clear();
                         }
                     });
        FuzzyBest(Find, batch, Exclusions, Accuracy, Algorithm, r);
    }
    BestHit = r.BestHit;
    HitPosition = r.Position;
    HitAccuracy = r.Score;
    return r.Offset;
}

} // namespace zq
