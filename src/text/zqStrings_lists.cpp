/*
 * Searches, edits and joins the lines of string lists, where a line can be taken as a whole or as
 * a name and a value. The replacing and deleting methods are thin wrappers around shared helpers,
 * which pick the part of the line, compare or change it, and work directly on the caller's list.
 * The variants for plain and wide lists differ in one flag: whether a value is reached by its
 * position or through its name, which matters as soon as a name occurs twice. Deletions by search
 * text are collected first and carried out afterwards, so positions stay valid during the scan.
 */
#include "text/zqStrings.h"

#include "platform/rtl/StrUtils.h"

#include <vector>

using namespace zq::rtl;

namespace zq {

namespace {

enum class Part { Name, Value, Line };

// The comparison is exact, so any other text, including "names" in lower case or an empty one,
// selects the whole line.
Part selectedPart(const QString &element)
{
    if (element == u"NAMES")
        return Part::Name;
    if (element == u"VALUE")
        return Part::Value;
    return Part::Line;
}

// The value of line i: its own, or (byName) the one stored under its name, which is
// the value of the first line with that name.
QString valueOf(const TStrings &list, qint32 i, bool byName)
{
    // With the lines "a=1" and "a=2", the second gives "1" by name and "2" by position.
    return byName ? list.Values(list.Names(i)) : list.ValueFromIndex(i);
}

QString partOf(const TStrings &list, qint32 i, Part part, bool byName)
{
    switch (part) {
    case Part::Name:
        return list.Names(i);
    case Part::Value:
        return valueOf(list, i, byName);
    case Part::Line:
        break;
    }
    return list.Strings(i);
}

bool partMatches(const QString &part, const QString &search, bool ignoreCase, bool wholeWord)
{
    return (wholeWord && TzqStrings::EqualsW(part, search, false, ignoreCase)) ||
           TzqStrings::Contains(part, search, ignoreCase);
}

// Writes the changed part of line i back; false when that deleted a line at or
// before i (an empty value through the list's value setter).
bool writePart(TStrings &list, qint32 i, Part part, bool byName, const QString &newPart)
{
    const qint32 countBefore = list.Count();
    switch (part) {
    case Part::Name: {
        QString line = newPart;
        line += list.NameValueSeparator();
        // The value must be read before the line is overwritten, since afterwards the old name may
        // no longer be found.
        line += valueOf(list, i, byName);
        list.SetStrings(i, line);
        break;
    }
    case Part::Value:
        // This writes to the first line with that name, which can lie before line i.
        if (byName)
            list.SetValue(list.Names(i), newPart);
        else
            list.SetValueFromIndex(i, newPart);
        break;
    case Part::Line:
        list.SetStrings(i, newPart);
        break;
    }
    return list.Count() >= countBefore;
}

TStrings &replaceInLines(TStrings &list, const QString &search, const QString &replacement, bool ignoreCase,
                         bool wholeWord, const QString &element, bool byName)
{
    const Part part = selectedPart(element);
    // Lines deleted on the way leave their successor at the same position, which is
    // examined next; the scan never looks at more lines than there were.
    const qint32 lines = list.Count();
    qint32 i = 0;
    // Replacing the value "x" by an empty text in "a=x", "b=x", "c=y" deletes the first line and
    // leaves i at 0, where "b=x" now stands and is deleted too. Then "c=y" is examined as the
    // third and last line and stays.
    for (qint32 examined = 0; examined < lines && i < list.Count(); ++examined) {
        const QString current = partOf(list, i, part, byName);
        const QString changed = wholeWord && TzqStrings::EqualsW(current, search, false, ignoreCase)
                                    ? replacement
                                    : TzqStrings::ReplaceW(current, search, replacement, ignoreCase);
        // Writing an unchanged part back could only harm the line: the value setter
        // deletes a line whose value is empty, and a line without separator would
        // become one.
        if (changed == current || writePart(list, i, part, byName, changed))
            ++i;
    }
    return list;
}

// Deletes the lines at the given ascending positions, from the last to the first, so
// the positions still to come never shift.
void deleteLines(TStrings &list, const std::vector<qint32> &positions)
{
    for (auto it = positions.rbegin(); it != positions.rend(); ++it)
        list.Delete(*it);
}

TStrings &deleteMatchingLines(TStrings &list, const QString &search, bool ignoreCase, bool wholeWord,
                              const QString &element, bool byName)
{
    const Part part = selectedPart(element);
    // Collecting before deleting also keeps lookups by name steady. With "a=x" and "a=y", a
    // by-name search for "x" dooms both lines, as both read the first value; deleting during the
    // scan would let the second read its own "y" and survive.
    std::vector<qint32> doomed;
    for (qint32 i = 0; i < list.Count(); ++i)
        if (partMatches(partOf(list, i, part, byName), search, ignoreCase, wholeWord))
            doomed.push_back(i);
    deleteLines(list, doomed);
    return list;
}

} // namespace

TObject *TzqStringLists::GetObjectByNameFromStringList(const QString &Key, const TStrings &StringList)
{
    // The key is compared with whole entries, not with the name part of a line. The object still
    // belongs to whoever owned it before, and nullptr is returned for an unknown key.
    const qint32 i = StringList.IndexOf(Key);
    return i >= 0 ? StringList.Objects(i) : nullptr;
}

qint32 TzqStringLists::FindValueInStringList(const QString &SearchString, const TStrings &StringList,
                                             bool TrimBefore, bool IgnoreCase, bool Inverse)
{
    const qint32 n = StringList.Count();
    for (qint32 k = 0; k < n; ++k) {
        // Inverse walks from the end, so the last match is found first; with three lines, k = 0
        // looks at position 2. The returned position counts from the start in both directions.
        const qint32 i = Inverse ? n - 1 - k : k;
        if (TzqStrings::EqualsW(SearchString, StringList.ValueFromIndex(i), TrimBefore, IgnoreCase))
            return i;
    }
    return -1;
}

TStrings &TzqStringLists::ReplaceInStringList(TStrings &StringList, const QString &SearchFlag,
                                              const QString &ReplaceFlag, bool IgnoreCase, bool WholeWord,
                                              const QString &StringListElement)
{
    return replaceInLines(StringList, SearchFlag, ReplaceFlag, IgnoreCase, WholeWord, StringListElement,
                          false);
}

TStrings &TzqStringLists::ReplaceInWideStringList(TStrings &StringList, const QString &SearchFlag,
                                                  const QString &ReplaceFlag, bool IgnoreCase, bool WholeWord,
                                                  const QString &StringListElement)
{
    // Values are read and written through their names. With "a=x" and "a=y", a search for "y" in
    // the values changes nothing here, while ReplaceInStringList changes the second line.
    return replaceInLines(StringList, SearchFlag, ReplaceFlag, IgnoreCase, WholeWord, StringListElement,
                          true);
}

TStrings &TzqStringLists::DeleteWhenEqualsInStringList(TStrings &StringList, const QString &SearchFlag,
                                                       bool IgnoreCase, bool WholeWord,
                                                       const QString &StringListElement)
{
    return deleteMatchingLines(StringList, SearchFlag, IgnoreCase, WholeWord, StringListElement, false);
}

TStrings &TzqStringLists::DeleteWhenEqualsInWideStringList(TStrings &StringList, const QString &SearchFlag,
                                                           bool IgnoreCase, bool WholeWord,
                                                           const QString &StringListElement)
{
    return deleteMatchingLines(StringList, SearchFlag, IgnoreCase, WholeWord, StringListElement, true);
}

TStrings &TzqStringLists::DeleteWhenNotEqualsInStringList(TStrings &StringList,
                                                          const QString &SearchFlagCommaSeparated,
                                                          bool IgnoreCase, bool WholeWord,
                                                          const QString &StringListElement)
{
    TStringList searchTexts;
    // Comma text also splits at blanks, so a search text containing a blank must be in double
    // quotes.
    searchTexts.SetCommaText(SearchFlagCommaSeparated);
    const Part part = selectedPart(StringListElement);
    std::vector<qint32> doomed;
    for (qint32 i = 0; i < StringList.Count(); ++i) {
        const QString current = partOf(StringList, i, part, false);
        bool keep = false;
        // One matching text is enough to keep a line. With no search texts at all nothing is kept,
        // and the list ends up empty.
        for (qint32 k = 0; k < searchTexts.Count() && !keep; ++k)
            keep = partMatches(current, searchTexts.Strings(k), IgnoreCase, WholeWord);
        if (!keep)
            doomed.push_back(i);
    }
    deleteLines(StringList, doomed);
    return StringList;
}

QString TzqStringLists::AddValues(const TStrings &List, qint32 BeginIndex, qint32 EndIndex, bool WithCRLF)
{
    const QString lineEnd = QStringLiteral("\r\n");
    QString result;
    // Both ends are included. A negative start counts as 0, an end past the list stops at the last
    // line, and a start after the end gives an empty text.
    for (qint32 i = qMax(BeginIndex, 0); i <= EndIndex && i < List.Count(); ++i) {
        result += List.Strings(i);
        if (WithCRLF)
            result += lineEnd;
    }
    // Each line was given a line end, so the one after the last line is taken off again: "a" and
    // "b" give "a\r\nb".
    return WithCRLF ? TzqStrings::DeleteFlagWhenBeginOrEnd(result, lineEnd, LAST_POS) : result;
}

QString TzqStringLists::AddValues(const TStringList &List, qint32 BeginIndex, qint32 EndIndex, bool WithCRLF)
{
    // The cast selects the overload for the base class; without it this method would call itself
    // without end.
    return AddValues(static_cast<const TStrings &>(List), BeginIndex, EndIndex, WithCRLF);
}

QString TzqStringLists::GetCompleteContentWithoutCRLFAtEnd(const TStrings &StringList)
{
    // For an empty list the end index is -1, so the loop doesn't run and the result is empty. The
    // lines are joined with nothing between them.
    return AddValues(StringList, 0, StringList.Count() - 1, false);
}

void TzqStringLists::RemoveEmptyLines(TStrings &Strings)
{
    // Going backwards, a deletion moves only lines that have already been checked. Lines holding
    // nothing but blanks count as empty.
    for (qint32 i = Strings.Count() - 1; i >= 0; --i)
        if (Trim(Strings.Strings(i)).isEmpty())
            Strings.Delete(i);
}

} // namespace zq
