// Regular-expression helpers of the string toolkit.

#include "text/zqStrings.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "text/zqStrings_p.h"

using namespace zq::rtl;

namespace zq {

using namespace text_p;

namespace text_p {

QRegularExpression compileRegex(const QString &pattern)
{
    QRegularExpression re(pattern, QRegularExpression::DotMatchesEverythingOption);
    // Checked here because Qt lets an invalid expression simply match nothing, which callers could
    // not tell from a text without matches.
    if (!re.isValid())
        throw Exception(QStringLiteral("regular expression error (%1 at offset %2)")
                            .arg(re.errorString())
                            .arg(re.patternErrorOffset()));
    return re;
}

void addNonBlankMatches(const QRegularExpression &re, const QString &content, TStrings &list)
{
    forEachMatch(re, content, [&list](const QString &m) {
        // Trimming serves the test only; the match is added with its blanks.
        if (!trimmedView(QStringView(m)).isEmpty())
            list.Add(m);
        return true;
    });
}

} // namespace text_p

namespace {

// The first match of re in text (empty when none).
QString firstMatch(const QString &pattern, const QString &text)
{
    if (pattern.isEmpty())
        return QString();
    return compileRegex(pattern).match(text).captured(0);
}

} // namespace

// Blank matches do not count: "x*" on "abc" matches only empty text and gives false. The search
// stops at the first match that is not blank.
bool TzqStrings::CheckRegularExpressionOnStr(const QString &Pattern, const QString &Content)
{
    bool found = false;
    forEachMatch(compileRegex(Pattern), Content, [&found](const QString &m) {
        found = !trimmedView(QStringView(m)).isEmpty();
        return !found;
    });
    return found;
}

QRegularExpression TzqStrings::CompileRegEx(const QString &Pattern)
{
    return compileRegex(Pattern);
}

TStrings &TzqStrings::GetAllRegExResults(const QString &Content, const QString &RegEx, TStrings &Results)
{
    // Matches are appended; what Results already holds stays.
    addNonBlankMatches(compileRegex(RegEx), Content, Results);
    return Results;
}

TAnsiStrings &TzqStrings::GetAllRegExResults(const QByteArray &Content, const QByteArray &RegEx,
                                             TAnsiStrings &Results)
{
    // Matching runs on the decoded text, so "." and character classes see characters of the ANSI
    // code page, not bytes. Each match is encoded again for the list.
    forEachMatch(compileRegex(AnsiToUnicode(RegEx)), AnsiToUnicode(Content), [&Results](const QString &m) {
        if (!trimmedView(QStringView(m)).isEmpty())
            Results.Add(UnicodeToAnsi(m));
        return true;
    });
    return Results;
}

QString TzqStrings::GetFirstRegExResultAndIndexFromList(const QString &Content, const TStrings &RegExPhases,
                                                        qint32 StartIndex, qint32 &FoundIndex)
{
    FoundIndex = -1;
    // List order decides, not the position in Content: the first expression with a non-blank match
    // wins. With "x", "" and "[0-9]+" on "a7", the result is "7" and FoundIndex 2, as skipped
    // entries still count. Passing FoundIndex + 1 as StartIndex goes on behind a hit; without one,
    // FoundIndex stays -1. Expressions behind the hit are not compiled, so an invalid one there
    // raises nothing.
    for (qint32 i = qMax(StartIndex, 0); i < RegExPhases.Count(); ++i) {
        const QString pattern = RegExPhases.Strings(i);
        if (trimmedView(QStringView(pattern)).isEmpty())
            continue;
        QString result;
        // True moves on to the next match of the same expression, false ends the search with this
        // one.
        forEachMatch(compileRegex(pattern), Content, [&result](const QString &m) {
            if (trimmedView(QStringView(m)).isEmpty())
                return true;
            result = m;
            return false;
        });
        if (!result.isEmpty()) {
            FoundIndex = i;
            return result;
        }
    }
    return QString();
}

QString TzqStrings::GetFirstRegExResultAndIndexFromList(const QString &Content, const TStrings &RegExPhases,
                                                        qint32 &FoundIndex)
{
    return GetFirstRegExResultAndIndexFromList(Content, RegExPhases, 0, FoundIndex);
}

// Finds whole matches first, then cuts the text of the groups before and after group ElementNo off
// both ends. With "(ab)([0-9]+)(cd)" and ElementNo 2, "ab12cd" is reduced to "12".
TStrings &TzqStrings::GetFromRegularExpressionEx(const QString &SearchFragment, const QString &Content,
                                                 qint32 ElementNo, qint32 /*FromCharNumber*/,
                                                 qint32 /*ToCharNumber*/, TStrings &Results)
{
    // The bracketed groups of the expression, each without a nested opening bracket.
    static const QRegularExpression groupRe(QStringLiteral("[(]{1,1}[^(]{1,50}[)]{1,1}"),
                                            QRegularExpression::DotMatchesEverythingOption);
    // Groups are counted by their text in the expression, not by the engine's capture numbers, so
    // "(?:ab)" counts as well.
    TStringList groups;
    addNonBlankMatches(groupRe, SearchFragment, groups);
    // Group 0 does not exist either: it would cut the whole match away.
    if (ElementNo < 1 || ElementNo - 1 >= groups.Count())
        throw Exception(QStringLiteral("elementNo not found..."));
    // Only the groups themselves are joined; parts of the expression outside the brackets reach
    // neither prefix nor suffix.
    QString prefix, suffix;
    for (qint32 i = 0; i < groups.Count(); ++i) {
        if (i < ElementNo - 1)
            prefix += groups.Strings(i);
        else if (i >= ElementNo)
            suffix += groups.Strings(i);
    }

    GetAllRegExResults(Content, SearchFragment, Results);
    // An empty or unmatched prefix or suffix leaves the entry as it is.
    for (qint32 i = 0; i < Results.Count(); ++i) {
        // The prefix must go first, because the suffix is searched from the left in what remains.
        // For "([0-9])([a-z]+)([0-9])" and "1ab2", the full entry would offer "1" as the suffix;
        // after the cut, "ab2" offers "2".
        QString entry = Results.Strings(i);
        entry = DeleteFlagWhenBeginOrEnd(entry, firstMatch(prefix, entry), FIRST_POS);
        entry = DeleteFlagWhenBeginOrEnd(entry, firstMatch(suffix, entry), LAST_POS);
        Results.SetStrings(i, entry);
    }
    return Results;
}

TStrings &TzqStrings::GetFromRegularExpressionEx(const QByteArray &SearchFragment, const QByteArray &Content,
                                                 qint32 ElementNo, qint32 FromCharNumber, qint32 ToCharNumber,
                                                 TStrings &Results)
{
    // The two character numbers are passed on but have no effect; Results receives Unicode text.
    return GetFromRegularExpressionEx(AnsiToUnicode(SearchFragment), AnsiToUnicode(Content), ElementNo,
                                      FromCharNumber, ToCharNumber, Results);
}

} // namespace zq
