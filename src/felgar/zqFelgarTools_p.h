#pragma once

// Not interface: pieces the extraction tools' units share: the approximate word search over a
// prepared candidate list (FuzzyPos and the date finder, which searches one text for many labels),
// and the test of ids that become parts of file names.

#include "felgar/zqFelgarClasses.h"
#include "text/zqMath.h"
#include "text/zqTypes_records.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <deque>
#include <exception>

#include <utility>
#include <vector>

namespace zq::zqfelgar_detail {

struct FuzzyResult
{
    qint32 Offset = -1; // of the accepted best candidate
    QString BestHit;
    double Score = 0; // the best candidate's score + 0.001, 0 when none was scored
    TPoint Position;
};

// The distinct words of Source, as CompileWordList gives them (an empty list when none).
TzqFelgarWords WordList(const QString &Source, qint32 MinLength, qint32 MaxLength);
// FuzzyPos's choice among Candidates, going on from the best of earlier candidates in State;
// Find must not be blank.
void FuzzyBest(const QString &Find, const TzqFelgarWords &Candidates, const TWideStringArray &Exclusions,
               qint32 Accuracy, TzqFelgarSearchAlgorithm Algorithm, FuzzyResult &State);

// A text under replacements that keeps count of its words (as CompileWordList finds them, 2 to
// 99 characters long) and of its runs of letters, for the date finder, which searches one text
// for many month names and replaces those it finds. A replacement recounts only the words
// around it.
class EditedText
{
public:
    explicit EditedText(const QString &Text);
    const QString &Text() const { return m_text; }
    // The word FuzzyBest accepts among the text's words with zqXSA_DamerauLevenshteinDistance and
    // no exclusions; empty when it accepts none. Only a candidate that could be accepted is
    // scored.
    QString Accepted(const QString &Find, qint32 Accuracy) const;
    // Whether Word stands in the text with no letter on either side.
    bool HasWholeWord(const QString &Word) const;
    // Puts Replacement in place of each span (start, length): sorted, not overlapping, not
    // empty, inside the text.
    void Replace(const std::vector<std::pair<qsizetype, qsizetype>> &Spans, const QString &Replacement);

private:
    struct Counted
    {
        QStringView word;  // a view into m_pool
        quint64 units = 0; // one bit for each code unit modulo 64 the word holds
        qint32 count = 0;
    };
    // Adds Sign to the count of each word and run of letters of the window [From, To) of the
    // text, which begins and ends at the text's ends or at word separators.
    void count(qsizetype From, qsizetype To, qint32 Sign);
    QStringView kept(QStringView Word);

    QString m_text;
    std::vector<std::vector<Counted>> m_words; // by length, each word once
    QHash<QStringView, qint32> m_slots;        // word -> its place among the words of its length
    QHash<QStringView, qint32> m_runs;         // runs of letters
    std::deque<QString> m_pool;                // every word and run counted so far
};

// Whether Id can stand in a file name: MinLength to 64 ASCII letters, digits, "-" and "_".
bool IsFileNameId(const QString &Id, qsizetype MinLength);

} // namespace zq::zqfelgar_detail
