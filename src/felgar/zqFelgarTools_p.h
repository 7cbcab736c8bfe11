#pragma once

// Not interface: the approximate word search over a prepared candidate list, shared by
// FuzzyPos and the date finder (which searches one text for many labels).

#include "felgar/zqFelgarClasses.h"
#include "text/zqMath.h"
#include "text/zqTypes_records.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <exception>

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

// The words of one text (as CompileWordList finds them) grouped by length, for many
// edit-distance searches that only want an accepted hit (the date finder's month names): a
// candidate that cannot reach Accuracy is never scored, an exact-only length is looked up. The
// accepted hit is the one FuzzyBest accepts over all the words. The words are views into a
// copy of the text; nothing is allocated per word.
class WordIndex
{
public:
    explicit WordIndex(const QString &Text);
    // FuzzyBest with zqXSA_DamerauLevenshteinDistance and no exclusions; Offset is -1 when no
    // candidate is accepted (BestHit then says nothing).
    FuzzyResult Accepted(const QString &Find, qint32 Accuracy) const;

private:
    struct Entry
    {
        QStringView word;
        qint32 column, row, offset;
    };
    QString m_text;
    std::vector<Entry> m_words;                  // distinct, in text order
    std::vector<std::vector<qint32>> m_byLength; // word length -> indexes in text order
    QHash<QStringView, qint32> m_index;          // word -> its index
};

// The text an error reports: the message of the system's own exceptions, what() of others.
QString ReasonOf(const std::exception &e);

} // namespace zq::zqfelgar_detail
