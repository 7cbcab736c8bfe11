// Tolerant comparisons: wildcard patterns, edit distance, regular expressions, spaced-out words.

#include "text/zqStrings.h"

#include "text/zqMath.h"
#include "text/zqStrings_p.h"
#include "text/zqTypes.h"

#include <vector>

using namespace zq::rtl;

namespace zq {

using namespace text_p;

namespace {

// One element of a pattern: a literal character, the one-character sign or the many-character sign.
struct PatternToken
{
    enum Kind : quint8 { Literal, One, Many } kind;
    QChar ch;
};

// Splits the pattern into tokens. Where one sign begins with the other, the longer is read
// first; a run of many-character signs is one.
std::vector<PatternToken> tokenize(QStringView pattern, QStringView many, QStringView one)
{
    const bool manyFirst = many.size() >= one.size();
    std::vector<PatternToken> tokens;
    tokens.reserve(size_t(pattern.size()));
    for (qsizetype i = 0; i < pattern.size();) {
        const QStringView rest = pattern.sliced(i);
        const bool isMany = !many.isEmpty() && rest.startsWith(many);
        const bool isOne = !one.isEmpty() && rest.startsWith(one);
        if (isMany && (manyFirst || !isOne)) {
            if (tokens.empty() || tokens.back().kind != PatternToken::Many)
                tokens.push_back({PatternToken::Many, QChar()});
            i += many.size();
        } else if (isOne) {
            tokens.push_back({PatternToken::One, QChar()});
            i += one.size();
        } else {
            tokens.push_back({PatternToken::Literal, pattern[i]});
            ++i;
        }
    }
    return tokens;
}

// Wildcard match that backtracks: when the rest does not fit, the last many-character sign
// takes one more character and the rest is tried again. At most length(text) * length(pattern)
// steps, whatever the input.
bool wildcardMatch(QStringView text, QStringView pattern, QStringView many, QStringView one, bool ignoreCase)
{
    // Signs are found in the pattern as written; text and literals are compared folded.
    std::vector<PatternToken> tokens = tokenize(pattern, many, one);
    QString foldedText;
    if (ignoreCase) {
        foldedText = upperW(text);
        text = foldedText;
        for (PatternToken &t : tokens)
            if (t.kind == PatternToken::Literal)
                t.ch = upperW(QStringView(&t.ch, 1)).front();
    }

    const qsizetype n = text.size(), m = qsizetype(tokens.size());
    qsizetype s = 0, p = 0;
    qsizetype lastMany = -1, lastManyText = 0;
    while (s < n) {
        const PatternToken *t = p < m ? &tokens[size_t(p)] : nullptr;
        if (t && (t->kind == PatternToken::One || (t->kind == PatternToken::Literal && t->ch == text[s]))) {
            ++s;
            ++p;
        } else if (t && t->kind == PatternToken::Many) {
            lastMany = p++;
            lastManyText = s;
        } else if (lastMany >= 0) {
            p = lastMany + 1;
            s = ++lastManyText;
        } else {
            return false;
        }
    }
    while (p < m && tokens[size_t(p)].kind == PatternToken::Many)
        ++p;
    return p == m;
}

bool equalsEx(const QString &string1, const QString &pattern, bool trimBefore, bool ignoreCase,
              QStringView many, QStringView one)
{
    QStringView s(string1), p(pattern);
    if (trimBefore) {
        s = trimmedView(s);
        p = trimmedView(p);
    }
    return wildcardMatch(s, p, many, one, ignoreCase);
}

} // namespace

bool TzqStrings::EqualsExW(const QString &String1, const QString &StringWithReplacer, bool TrimBefore,
                           bool IgnoreCase, bool UseStar, bool UseUnderline, qint32 &Percent)
{
    const bool equal = EqualsExW(String1, StringWithReplacer, TrimBefore, IgnoreCase, UseStar, UseUnderline);
    Percent = equal ? 100 : 0;
    return equal;
}

bool TzqStrings::EqualsExW(const QString &String1, const QString &StringWithReplacer, bool TrimBefore,
                           bool IgnoreCase, bool UseStar, bool UseUnderline)
{
    return equalsEx(String1, StringWithReplacer, TrimBefore, IgnoreCase,
                    UseStar ? QStringView(u"*") : QStringView(),
                    UseUnderline ? QStringView(u"_") : QStringView());
}

bool TzqStrings::EqualsExW(const QString &String1, const QString &StringWithReplacer, bool TrimBefore,
                           bool IgnoreCase, const QString &MoreVariableCharSign,
                           const QString &OneVariableCharSign)
{
    const QStringView one = OneVariableCharSign == MoreVariableCharSign ? QStringView() : OneVariableCharSign;
    return equalsEx(String1, StringWithReplacer, TrimBefore, IgnoreCase, MoreVariableCharSign, one);
}

bool TzqStrings::EqualsWithDistanceW(const QString &String1, const QString &String2, bool TrimBefore,
                                     bool IgnoreCase, double MaxDistance, double &Percent)
{
    QString a = TrimBefore ? trimmedCopy(String1) : String1;
    QString b = TrimBefore ? trimmedCopy(String2) : String2;
    if (IgnoreCase) {
        a = UpperCaseStr(a);
        b = UpperCaseStr(b);
    }
    Percent = TzqMath::GetDamerauLevenshteinAccuracy(a, b);
    // A score that cannot be compared counts as reached.
    return !(Percent < MaxDistance);
}

bool TzqStrings::EqualsRegExW(const QString &String1, const QString &StringWithPattern, qint32 &Percent)
{
    Percent = 0;
    if (compileRegex(StringWithPattern).match(String1).captured(0).isEmpty())
        return false;
    Percent = 100;
    return true;
}

qint32 TzqStrings::GetLengthIgnoreLetters(const QString &Content, const QString &CommaSeparatedLetters,
                                          bool TrimBefore)
{
    // Each element is removed on its own, so a single letter or an element the comma text
    // splits further removes just what it names.
    QString text = TrimBefore ? trimmedCopy(Content) : Content;
    TStringList letters;
    letters.SetCommaText(CommaSeparatedLetters);
    for (qint32 i = 0; i < letters.Count(); ++i)
        text = replaceAll(text, letters.Strings(i), QStringView());
    return qint32(text.size());
}

TStrings &TzqStrings::FindSpacedWritingWords(const QString &Content, const TStrings *SearchWords,
                                             TStrings &FoundWords)
{
    TStringList words;
    SplitStringW(RemoveMoreThenOneBlanks(Content), QStringLiteral(" "), words);

    QString run;
    const auto evaluate = [&]() {
        if (run.size() > 2) {
            if (!SearchWords || SearchWords->Count() == 0) {
                FoundWords.Add(run);
            } else {
                for (qint32 i = 0; i < SearchWords->Count(); ++i) {
                    const QString word = SearchWords->Strings(i);
                    // An empty search word has no threshold and resembles nothing.
                    if (word.isEmpty())
                        continue;
                    // The longer the word, the closer the run must come to it.
                    const double threshold = 100.0 - 300.0 / double(word.size());
                    if (!(TzqMath::GetDamerauLevenshteinAccuracy(run, word) < threshold)) {
                        FoundWords.Add(word);
                        break;
                    }
                }
            }
        }
        run.clear();
    };
    for (qint32 i = 0; i < words.Count(); ++i) {
        const QString word = words.Strings(i);
        if (word.size() == 1)
            run += word;
        else if (!word.isEmpty())
            evaluate();
    }
    // A spaced word at the very end of the text counts as well.
    evaluate();
    return FoundWords;
}

} // namespace zq
