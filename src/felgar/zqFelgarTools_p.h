#pragma once

// Not interface: the approximate word search over a prepared candidate list, shared by
// FuzzyPos and the date finder (which searches one text for many labels).

#include "felgar/zqFelgarClasses.h"
#include "text/zqMath.h"
#include "text/zqTypes_records.h"

#include <QtCore/QList>
#include <QtCore/QString>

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

// The words of one text grouped by length, for many edit-distance searches that only want an
// accepted hit (the date finder's month names): a candidate too long or too short to reach
// Accuracy is never scored. The accepted hit is the one FuzzyBest accepts over all the words.
class WordIndex
{
public:
    explicit WordIndex(TzqFelgarWords Words);
    // FuzzyBest with zqXSA_DamerauLevenshteinDistance and no exclusions; Offset is -1 when no
    // candidate is accepted (BestHit then says nothing).
    FuzzyResult Accepted(const QString &Find, qint32 Accuracy) const;

private:
    TzqFelgarWords m_words;
    std::vector<std::vector<qsizetype>> m_byLength; // word length -> indexes in text order
};

} // namespace zq::zqfelgar_detail
