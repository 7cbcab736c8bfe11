// Word and token lists of recognised text and the approximate word search.

#include "felgar/zqFelgarTools.h"

#include "felgar/zqFelgarTools_p.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "text/zqStrings.h"

#include <QtCore/QSet>

#include <algorithm>
#include <array>
#include <type_traits>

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
// length, repetition and duplicate tests; an emit that returns a bool stops the walk by
// returning false.
template <typename Emit> void forEachWord(QStringView Source, Emit emit)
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
            QStringView word = Source.mid(start, i - start);
            if (word.endsWith(u'.'))
                word.chop(1);
            if (word.startsWith(u'.'))
                word = word.mid(1);
            if constexpr (std::is_same_v<decltype(emit(word, startColumn, row, qint32(start + 1))), bool>) {
                if (!emit(word, startColumn, row, qint32(start + 1)))
                    return;
            } else {
                emit(word, startColumn, row, qint32(start + 1));
            }
            start = -1;
        }
        if (c == u'\n') {
            ++row;
            column = 0;
        }
    }
}

// Whether CompileWordList keeps a word of this length and make-up (before the duplicate test).
bool listedWord(QStringView word, qsizetype MinLength, qsizetype MaxLength)
{
    return word.size() >= MinLength && word.size() <= MaxLength && !word.isEmpty() && !oneCharRepeated(word);
}

// Calls emit(word, column, row, offset) for every word CompileWordList keeps: MinLength to
// MaxLength long, not one character repeated, the first occurrence of each. The views point into
// Source.
template <typename Emit>
void forEachDistinctWord(const QString &Source, qint32 MinLength, qint32 MaxLength, Emit emit)
{
    QSet<QStringView> seen;
    forEachWord(Source, [&](QStringView word, qint32 column, qint32 row, qint32 offset) {
        if (!listedWord(word, MinLength, MaxLength) || seen.contains(word))
            return;
        seen.insert(word);
        emit(word, column, row, offset);
    });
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
    forEachDistinctWord(Source, MinLength, MaxLength,
                        [&words](QStringView word, qint32 column, qint32 row, qint32 offset) {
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

constexpr qsizetype kShortestWord = 2, kLongestWord = 99;

EditedText::EditedText(const QString &Text) : m_text(Text), m_words(kLongestWord + 1)
{
    count(0, m_text.size(), 1);
}

QStringView EditedText::kept(QStringView Word)
{
    m_pool.push_back(Word.toString());
    return m_pool.back();
}

namespace {

quint64 unitsOf(QStringView word)
{
    quint64 units = 0;
    for (QChar c : word)
        units |= quint64(1) << (c.unicode() % 64);
    return units;
}

// Whether at most k bits of bits are set.
bool atMost(quint64 bits, qsizetype k)
{
    for (; bits != 0; bits &= bits - 1)
        if (--k < 0)
            return false;
    return true;
}

} // namespace

void EditedText::count(qsizetype From, qsizetype To, qint32 Sign)
{
    const QStringView window = QStringView(m_text).mid(From, To - From);
    forEachWord(window, [&](QStringView word, qint32, qint32, qint32) {
        if (!listedWord(word, kShortestWord, kLongestWord))
            return;
        std::vector<Counted> &words = m_words[std::size_t(word.size())];
        auto slot = m_slots.constFind(word);
        if (slot == m_slots.cend()) {
            const QStringView stored = kept(word);
            slot = m_slots.insert(stored, qint32(words.size()));
            words.push_back(Counted{stored, unitsOf(word), 0});
        }
        words[std::size_t(*slot)].count += Sign;
    });
    qsizetype start = -1;
    for (qsizetype i = 0; i <= window.size(); ++i) {
        const bool letter = i < window.size() && window.at(i).isLetter();
        if (letter && start < 0) {
            start = i;
        } else if (!letter && start >= 0) {
            const QStringView run = window.mid(start, i - start);
            auto it = m_runs.find(run);
            if (it == m_runs.end())
                it = m_runs.insert(kept(run), 0);
            *it += Sign;
            start = -1;
        }
    }
}

void EditedText::Replace(const std::vector<std::pair<qsizetype, qsizetype>> &Spans,
                         const QString &Replacement)
{
    if (Spans.empty())
        return;
    // The windows around the spans, stretched to word separators (which are no letters either)
    // and merged where they meet: their words and runs are all that change.
    const qsizetype n = m_text.size();
    std::vector<std::pair<qsizetype, qsizetype>> windows;
    for (const auto &[start, length] : Spans) {
        if (!windows.empty() && start < windows.back().second) {
            qsizetype &to = windows.back().second;
            to = std::max(to, start + length);
            while (to < n && !isWordSeparator(m_text.at(to).unicode()))
                ++to;
            continue;
        }
        qsizetype from = start, to = start + length;
        while (from > 0 && !isWordSeparator(m_text.at(from - 1).unicode()))
            --from;
        if (!windows.empty() && from < windows.back().second) {
            from = windows.back().first;
            windows.pop_back();
        }
        while (to < n && !isWordSeparator(m_text.at(to).unicode()))
            ++to;
        windows.emplace_back(from, to);
    }
    for (const auto &[from, to] : windows)
        count(from, to, -1);

    QString text;
    text.reserve(n + qsizetype(Spans.size()) * Replacement.size());
    qsizetype done = 0;
    std::size_t next = 0; // the first span not yet put in
    // Each window's start in the new text: its start plus what the spans before it added.
    std::vector<std::pair<qsizetype, qsizetype>> moved;
    qsizetype grown = 0;
    for (const auto &[from, to] : windows) {
        const qsizetype newFrom = from + grown;
        for (; next < Spans.size() && Spans[next].first < to; ++next) {
            const auto &[start, length] = Spans[next];
            text += QStringView(m_text).mid(done, start - done);
            text += Replacement;
            done = start + length;
            grown += Replacement.size() - length;
        }
        moved.emplace_back(newFrom, to + grown);
    }
    text += QStringView(m_text).mid(done);
    m_text = std::move(text);
    for (const auto &[from, to] : moved)
        count(from, to, 1);
}

bool EditedText::HasWholeWord(const QString &Word) const
{
    if (Word.isEmpty())
        return false;
    if (std::all_of(Word.begin(), Word.end(), [](QChar c) { return c.isLetter(); }))
        return m_runs.value(QStringView(Word)) > 0;
    auto letterAt = [this](qsizetype i) { return i >= 0 && i < m_text.size() && m_text.at(i).isLetter(); };
    for (qsizetype hit = m_text.indexOf(Word); hit >= 0; hit = m_text.indexOf(Word, hit + 1))
        if (!letterAt(hit - 1) && !letterAt(hit + Word.size()))
            return true;
    return false;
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

// The edits each word length (0 to 99) allows a word of findLength characters to stay at or
// above least, -1 for none.
std::array<qsizetype, 100> allowedEdits(qsizetype findLength, double least)
{
    std::array<qsizetype, 100> allowed;
    for (qsizetype length = 0; length < qsizetype(allowed.size()); ++length) {
        const qsizetype shorter = std::min(findLength, length);
        qsizetype edits = -1;
        for (qsizetype d = std::abs(findLength - length); shorter > 0 && d <= shorter; ++d) {
            if (!(100.0 - double(d) / double(shorter) * 100.0 >= least))
                break;
            edits = d;
        }
        allowed[std::size_t(length)] = edits;
    }
    return allowed;
}

} // namespace

QString EditedText::Accepted(const QString &Find, qint32 Accuracy) const
{
    // FuzzyBest keeps the first candidate of the highest score (a later one must beat it by
    // more than 0.001, and two scores of words up to 99 long that differ, differ by more) and
    // accepts it when that score reaches Accuracy - 0.001. A candidate that scores below
    // Accuracy - 0.002 is therefore never the accepted one: only candidates of a near length,
    // within the edits that score allows, are scored. The table is the same for every search of
    // one length and accuracy.
    thread_local QHash<quint64, std::array<qsizetype, kLongestWord + 1>> tables;
    const quint64 key = quint64(Find.size()) << 32 | quint32(Accuracy);
    auto table = tables.constFind(key);
    if (table == tables.cend())
        table = tables.insert(key, allowedEdits(Find.size(), Accuracy - 0.002));
    const std::array<qsizetype, kLongestWord + 1> &allowed = *table;

    const quint64 findUnits = unitsOf(Find);
    double best = 0;
    std::vector<QStringView> first; // the candidates of the best score
    auto consider = [&](QStringView word) {
        const double score = TzqMath::GetDamerauLevenshteinAccuracy(Find, word.toString());
        if (first.empty() || score > best) {
            best = score;
            first.assign(1, word);
        } else if (score == best) {
            first.push_back(word);
        }
    };
    for (std::size_t length = kShortestWord; length < allowed.size(); ++length) {
        const qsizetype edits = allowed[length];
        if (edits < 0) {
            continue;
        } else if (edits == 0) {
            // Only the text itself: looked up.
            const auto slot = m_slots.constFind(QStringView(Find));
            if (slot != m_slots.cend() && Find.size() == qsizetype(length) &&
                m_words[length][std::size_t(*slot)].count > 0)
                consider(slot.key());
            continue;
        }
        for (const Counted &c : m_words[length]) {
            // A unit of one word that the other lacks altogether takes an edit of its own.
            if (c.count > 0 && atMost(findUnits & ~c.units, edits) && atMost(c.units & ~findUnits, edits) &&
                withinEdits(Find, c.word, edits))
                consider(c.word);
        }
    }
    if (first.empty() || !(best + 0.001 >= Accuracy))
        return QString();
    if (first.size() == 1)
        return first.front().toString();
    // A tie: the one the text holds first.
    QString hit;
    forEachWord(m_text, [&](QStringView word, qint32, qint32, qint32) {
        if (!listedWord(word, kShortestWord, kLongestWord) ||
            std::find(first.begin(), first.end(), word) == first.end())
            return true;
        hit = word.toString();
        return false;
    });
    return hit;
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
