/*
 * Classifies short texts by their characters, repairs typical recognition faults, and converts and
 * checks texts with word lists and regular expressions. GetAttributes runs the token tests on one
 * value and gathers the results in a set; a few attributes build on ones set earlier in the same
 * call. The strict number tests first check characters and positions, then leave grouping and size
 * to the integer and float converters. Stored lists are cut into lines first and then go through
 * ConstArrayToStringList. The functions keep no state between calls.
 */
#include "felgar/zqStringTools.h"

#include "felgar/Logging.h"
#include "felgar/zqPageCompilerLists_p.h"
#include "felgar/zqRegex_p.h"
#include "felgar/zqStrToIntegerConverter.h"
#include "felgar/zqStringTools_classes_p.h"
#include "platform/rtl/StrUtils.h"
#include "text/zqStrToFloatConverter.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include <QtCore/QRegularExpression>

using namespace zq::rtl;

namespace zq {

using namespace zqfelgar_detail;

namespace {

// Values that grouped integers and amounts must stay below.
constexpr long double kStrictLimit = 9999999999.0L;

// True for an empty text. IsLowerCase, IsStrictText and ContainsOnlyBarChars therefore accept one,
// while tests that must not do so check for it themselves.
bool all(const QString &text, const CharClass &set)
{
    for (QChar c : text)
        if (!set.contains(c))
            return false;
    return true;
}

bool any(const QString &text, const CharClass &set)
{
    for (QChar c : text)
        if (set.contains(c))
            return true;
    return false;
}

bool isOne(const QString &text, const CharClass &set)
{
    return text.size() == 1 && set.contains(text.at(0));
}

// The stored rule for the last position: a text longer than 255 characters has none.
bool isLast(qsizetype i, qsizetype length)
{
    // In a text of 255 characters index 254 is the last position. With 256 characters no index
    // qualifies, so a trailing sign is refused there while a leading one still passes through
    // isEdge.
    return i == length - 1 && length <= 255;
}

bool isEdge(qsizetype i, qsizetype length)
{
    return i == 0 || isLast(i, length);
}

bool isGroupingChar(QChar c)
{
    return c == u' ' || c == u'\'' || c == u',' || c == u'.';
}

bool isSign(QChar c)
{
    return c == u'+' || c == u'-';
}

// Compares exactly, including case; a caller that wants to ignore case has to convert the text
// first.
bool isListed(const std::vector<const char16_t *> &words, const QString &text)
{
    for (const char16_t *w : words)
        if (text == QStringView(w))
            return true;
    return false;
}

// The lines of a stored list: the whole text trimmed, then cut at CR LF, CR or LF.
TStringArray listLines(const QString &text)
{
    const QString trimmed = Trim(text);
    TStringArray lines;
    if (trimmed.isEmpty())
        return lines;
    qsizetype start = 0;
    // Runs one step past the end so that the last line is added as well. "a", CR LF, CR LF, "b"
    // gives "a", an empty line and "b": blank lines inside the text are kept, those at its ends
    // fall to the trim.
    for (qsizetype i = 0; i <= trimmed.size(); ++i) {
        if (i < trimmed.size() && trimmed.at(i) != u'\r' && trimmed.at(i) != u'\n')
            continue;
        lines.append(trimmed.mid(start, i - start));
        if (i + 1 < trimmed.size() && trimmed.at(i) == u'\r' && trimmed.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    return lines;
}

} // namespace

// --- Token tests -----------------------------------------------------------------------

bool TzqStringTools::IsText(const QString &Text)
{
    // The exact opposite of IsSimpleNumeric, so "1,5" and an empty text count as text, and
    // GetAttributes sets just one of the two attributes.
    return !IsSimpleNumeric(Text);
}

bool TzqStringTools::IsNumeric(const QString &Text)
{
    // The digit is required so that a text made of permitted symbols alone does not count as a
    // number.
    return !Text.isEmpty() && all(Text, kNumericChars) && any(Text, kDigits);
}

bool TzqStringTools::IsSimpleNumeric(const QString &Text)
{
    return !Text.isEmpty() && all(Text, kDigits);
}

bool TzqStringTools::IsAlphaNumeric(const QString &Text)
{
    bool digit = false;
    bool other = false;
    for (QChar c : Text) {
        if (IsDigitUnit(c))
            digit = true;
        else if (kLetters.contains(c) || kAlphaNumericSymbols.contains(c))
            other = true;
        else
            return false;
    }
    // Both kinds must occur: digits alone, letters alone and an empty text are refused.
    return digit && other;
}

bool TzqStringTools::IsStrictInteger(const QString &Text)
{
    if (Text.isEmpty())
        return false;
    qint32 separators = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (IsDigitUnit(c)) {
            // Refuses "0.123", which the grouping check alone would accept and convert to 123.
            if (i == 0 && c == u'0')
                return false;
        } else if (isGroupingChar(c)) {
            // The converter would accept ".123", since its separator has three characters after
            // it, so the edge has to be tested here.
            if (isEdge(i, Text.size()))
                return false;
            ++separators;
        } else if (!(isSign(c) && isEdge(i, Text.size()))) {
            return false;
        }
    }
    return TzqStrToIntegerConverter::CheckIntegerString(Text, false) &&
           TzqStrToIntegerConverter::StrToInteger(Text, 0, false, false) < qint64(kStrictLimit) &&
           separators > 0;
}

// Looks at characters and sign position only. Grouping, size and convertibility are left to
// IsStrictFloat.
bool TzqStringTools::IsFloat(const QString &Text)
{
    if (Text.isEmpty())
        return false;
    for (qsizetype i = 0; i < Text.size(); ++i)
        if (!kFloatChars.contains(Text.at(i)) && !(isSign(Text.at(i)) && isEdge(i, Text.size())))
            return false;
    return true;
}

bool TzqStringTools::IsStrictText(const QString &Text)
{
    // A word entirely in capitals is refused unless it is a single letter.
    return all(Text, kLetters) && (Text.size() <= 1 || !IsUpperCase(Text, false));
}

bool TzqStringTools::IsValidNumeric(const QString &Text)
{
    qint32 digits = 0;
    qint32 separators = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (IsDigitUnit(c)) {
            ++digits;
            continue;
        }
        if (!kNumericSeparators.contains(c))
            return false;
        ++separators;
        // Only these characters are barred from both ends; brackets, for example, must be able to
        // enclose the number.
        const bool edgeForbidden =
            c == u',' || c == u'.' || c == u'/' || c == u'X' || c == u'\\' || c == u'x';
        if (edgeForbidden && isEdge(i, Text.size()))
            return false;
    }
    // Separators may not outnumber digits, and each bracket kind must be absent or form one
    // ordered pair. An empty text passes, with zero of both.
    return digits >= separators && ValidateCharOrder(u'(', u')', Text) &&
           ValidateCharOrder(u'<', u'>', Text) && ValidateCharOrder(u'[', u']', Text) &&
           ValidateCharOrder(u'{', u'}', Text);
}

bool TzqStringTools::IsStrictFloat(const QString &Text, const TzqPageArea &PageArea, TzqSizeGroup SizeGroup)
{
    // A separator is required and may not stand at an edge, so the shortest possible match has
    // three characters, as in "1.5".
    if (Text.size() <= 2)
        return false;
    // A leading or trailing sign counts only in the body or an undefined area, or for the common
    // size group; elsewhere it makes the text fail.
    const bool signAllowed =
        PageArea.contains(zqPA_Undefined) || PageArea.contains(zqPA_Body) || SizeGroup == zqSG_Common;
    qint32 separators = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (IsDigitUnit(c))
            continue;
        if (isGroupingChar(c)) {
            if (isEdge(i, Text.size()))
                return false;
            ++separators;
        } else if (!(isSign(c) && isEdge(i, Text.size()) && signAllowed)) {
            return false;
        }
    }
    return TzqStrToFloatConverter::CheckFloatString(Text, false) &&
           TzqStrToFloatConverter::StrToFloat(Text, 0, false, false) < kStrictLimit && separators > 0;
}

bool TzqStringTools::IsIdentifier(const QString &Text)
{
    qint32 digits = 0, upper = 0, joiners = 0, others = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (IsDigitUnit(c))
            ++digits;
        else if (c >= u'A' && c <= u'Z')
            ++upper;
        else if (c == u'#' || (c == u'-' && !isEdge(i, Text.size())))
            ++joiners;
        else
            ++others;
    }
    if (others > 0 || Text.size() < 2)
        return false;
    // One example for each alternative: "A1", "AB-C", "12-34" and "007". "12345" meets none of
    // them, so a plain number is no identifier.
    return (upper >= 1 && digits >= 1) || (upper >= 2 && joiners >= 1) || (digits >= 2 && joiners >= 1) ||
           (digits >= 2 && Text.at(0) == u'0');
}

bool TzqStringTools::IsLowerCase(const QString &Text)
{
    return all(Text, kLowerCase);
}

bool TzqStringTools::IsUpperCase(const QString &Text, bool AllowPoints)
{
    // An empty text passes. IsAcronym is the caller that allows points.
    for (QChar c : Text)
        if (!kUpperCase.contains(c) && !(AllowPoints && c == u'.'))
            return false;
    return true;
}

bool TzqStringTools::ContainsSublineChars(const QString &Text)
{
    return any(Text, kSublineChars);
}

bool TzqStringTools::ContainsOnlyLowChars(const QString &Text)
{
    return all(Text, kLowChars);
}

bool TzqStringTools::IsSeparator(const QString &Text)
{
    return isOne(Text, kSeparators);
}

bool TzqStringTools::IsSeparatorGroup(const QString &Text)
{
    // A single character is left to IsSeparator, which uses a different set.
    return Text.size() > 1 && all(Text, kGroupSeparators);
}

bool TzqStringTools::IsDash(const QString &Text)
{
    return Text == u"-";
}

bool TzqStringTools::StartsWithDash(const QString &Text)
{
    return Text.startsWith(u'-');
}

bool TzqStringTools::EndsWithDash(const QString &Text)
{
    return Text.endsWith(u'-');
}

bool TzqStringTools::IsLine(const QString &Text)
{
    // Ten characters are still too few. GetAttributes also demands the separator group attribute
    // before it reports a line.
    return Text.size() >= 11 && all(Text, kLineChars);
}

bool TzqStringTools::IsSplitter(const QString &Text)
{
    return isOne(Text, kSplitters);
}

bool TzqStringTools::ContainsOpeningBracket(const QString &Text)
{
    return any(Text, kOpeningBrackets);
}

bool TzqStringTools::ContainsClosingBracket(const QString &Text)
{
    return any(Text, kClosingBrackets);
}

bool TzqStringTools::IsOpeningBracket(const QString &Text)
{
    return isOne(Text, kOpeningBrackets);
}

bool TzqStringTools::IsClosingBracket(const QString &Text)
{
    return isOne(Text, kClosingBrackets);
}

bool TzqStringTools::IsAcronym(const QString &Text)
{
    if (Text.size() < 3 || !IsUpperCase(Text, true))
        return false;
    const qsizetype points = Text.count(u'.');
    // Capitals and points must be about equal in number: "U.S.A." has 6 characters and 3 points,
    // "U.S.A" has 5 and 2, both within 1; "USA" fails with 3 and 0. As the text has at least three
    // characters, passing means at least one point, so indexOf below cannot return -1.
    if (qAbs(2 * points - Text.size()) > 1)
        return false;
    // From the first point on, every second character must be a point.
    for (qsizetype i = Text.indexOf(u'.'); i < Text.size(); i += 2)
        if (Text.at(i) != u'.')
            return false;
    return true;
}

bool TzqStringTools::IsCurrencyId(const QString &Text)
{
    // Codes match in any case, symbols only exactly as listed.
    return isListed(kCurrencyCodes, UpperCaseStr(Text)) || isListed(kCurrencySymbols, Text);
}

bool TzqStringTools::ContainsOnlyBarChars(const QString &Text)
{
    return all(Text, kBarChars);
}

TzqElementAttributes TzqStringTools::GetAttributes(const QString &Value, const TzqPageArea &PageArea,
                                                   TzqSizeGroup SizeGroup)
{
    // The order of the calls matters: the line test reads the separator group attribute from this
    // set and the single character test reads the upper case one, so both must come after the
    // attribute they need.
    TzqElementAttributes a;
    auto set = [&a](bool test, TzqElementAttribute attribute) {
        if (test)
            a.include(attribute);
    };
    set(IsText(Value), zqEA_Text);
    set(IsNumeric(Value), zqEA_Numeric);
    set(IsSimpleNumeric(Value), zqEA_SimpleNumeric);
    set(IsAlphaNumeric(Value), zqEA_AlphaNumeric);
    set(IsStrictInteger(Value), zqEA_StrictInteger);
    set(IsFloat(Value), zqEA_Float);
    set(IsStrictText(Value), zqEA_StrictText);
    set(IsValidNumeric(Value), zqEA_ValidNumeric);
    set(IsStrictFloat(Value, PageArea, SizeGroup), zqEA_StrictFloat);
    set(IsIdentifier(Value), zqEA_Identifier);
    set(IsLowerCase(Value), zqEA_LowerCase);
    set(IsUpperCase(Value, false), zqEA_UpperCase);
    set(ContainsSublineChars(Value), zqEA_ContainsSublineChars);
    set(ContainsOnlyLowChars(Value), zqEA_ContainsOnlyLowChars);
    set(IsSeparator(Value), zqEA_Separator);
    set(IsSeparatorGroup(Value), zqEA_SeparatorGroup);
    set(IsDash(Value), zqEA_Dash);
    set(StartsWithDash(Value), zqEA_StartsWithDash);
    set(EndsWithDash(Value), zqEA_EndsWithDash);
    set(IsLine(Value) && a.contains(zqEA_SeparatorGroup), zqEA_Line);
    set(IsSplitter(Value), zqEA_Splitter);
    set(ContainsOpeningBracket(Value), zqEA_ContainsOpeningBracket);
    set(ContainsClosingBracket(Value), zqEA_ContainsClosingBracket);
    set(IsOpeningBracket(Value), zqEA_OpeningBracket);
    set(IsClosingBracket(Value), zqEA_ClosingBracket);
    set(IsOpeningBracket(Value) || IsClosingBracket(Value), zqEA_Bracket);
    set(IsAcronym(Value), zqEA_Acronym);
    set(IsCurrencyId(Value), zqEA_CurrencyId);
    set(Value.size() == 1 && a.contains(zqEA_UpperCase), zqEA_SingleChar);
    return a;
}

// --- Repairs and text operations ----------------------------------------------------------

QString TzqStringTools::FixTypicalOCRRecognitionFaults(const QString &Text, double Confidence)
{
    // Text recognised with a confidence above 85 is returned untouched.
    if (Confidence > 85)
        return Text;
    QString s = Text;
    qint32 plain = 0, lookAlikes = 0, rest = 0;
    for (QChar c : s) {
        if (IsDigitUnit(c) || c == u' ' || c == u'\'' || c == u',' || c == u'-' || c == u'.' || c == u'_')
            ++plain;
        else if (kDigitLookAlikes.contains(c))
            ++lookAlikes;
        else
            ++rest;
    }
    // Digits are restored only where nothing but number characters and look-alikes occurs and the
    // look-alikes are not in the majority. With O as a look-alike, "1O0" counts 2 against 1 and
    // becomes "100", while "OO1" counts 1 against 2 and stays.
    if (plain >= lookAlikes && plain > 0 && rest == 0) {
        for (QChar &c : s) {
            switch (c.unicode()) {
            case u'Q':
            case u'\u00D3': // Ó ó Ö ö O o, without regard to case
            case u'\u00F3':
            case u'\u00D6':
            case u'\u00F6':
            case u'O':
            case u'o':
                c = u'0';
                break;
            case u'I': // I i !, without regard to case
            case u'i':
            case u'!':
            case u'f':
                c = u'1';
                break;
            default:
                break;
            }
        }
    }
    // Counted anew, because the step above may have turned letters into digits.
    qint32 upper = 0, lower = 0, other = 0;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || u == 0xC4 || u == 0xD6 || u == 0xDC)
            ++upper;
        else if ((u >= u'a' && u <= u'z') || u == 0xE4 || u == 0xF6 || u == 0xFC)
            ++lower;
        else
            ++other;
    }
    // A multiplication sign becomes X only in text dominated by capitals. It counts as other
    // itself: "AB×" has 2 capitals against 1 other and becomes "ABX", while "3×4" has no capitals
    // and stays.
    if (upper >= lower && other < upper)
        s.replace(u'\u00D7', u'X');
    // A small l before a capital is read as I, so "lBAN" becomes "IBAN". The length test is needed
    // because IsUpperCase accepts the empty text that would follow a lone "l".
    if (s.size() >= 2 && s.at(0) == u'l' && IsUpperCase(s.mid(1, 1), false))
        s[0] = u'I';
    return s;
}

bool TzqStringTools::ValidateCharOrder(QChar First, QChar Second, const QString &TestString)
{
    const qsizetype first = TestString.count(First);
    const qsizetype second = TestString.count(Second);
    if (first == 0 && second == 0)
        return true;
    // "(1)" passes; ")1(" and "(1)(2)" do not, since just one of each is allowed.
    return first == 1 && second == 1 && TestString.indexOf(First) < TestString.indexOf(Second);
}

QString TzqStringTools::RemoveSeparators(const QString &Text, bool KeepBlanks, bool MergeBlanks,
                                         bool RemoveOnlyInnerSeparators)
{
    const CharClass separators = KeepBlanks ? kRemovableSeparators.without(u" ") : kRemovableSeparators;
    QString result;
    result.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        // With RemoveOnlyInnerSeparators the first and last characters survive even if they are
        // separators.
        if (!separators.contains(c) || (RemoveOnlyInnerSeparators && isEdge(i, Text.size())))
            result.append(c);
    }
    // MergeBlanks has an effect only together with KeepBlanks.
    if (KeepBlanks && MergeBlanks)
        result = TzqStrings::RemoveMoreThenOn(result, QStringLiteral(" "));
    return result;
}

QString TzqStringTools::ExtractText(const QString &Text)
{
    QString result = Text;
    for (QChar &c : result)
        if (!kLettersAndDegree.contains(c))
            c = u' ';
    return TzqStrings::RemoveMoreThenOn(result, QStringLiteral(" "));
}

// Changes the argument itself and also returns it; a caller that still needs the original must
// copy it first. A capital umlaut yields two capitals.
QString TzqStringTools::ExpandUmlauts(QString &AString)
{
    static const char16_t *const pairs[][2] = {{u"\u00E4", u"ae"}, {u"\u00F6", u"oe"}, {u"\u00FC", u"ue"},
                                               {u"\u00C4", u"AE"}, {u"\u00D6", u"OE"}, {u"\u00DC", u"UE"}};
    for (const auto &p : pairs)
        AString.replace(QString::fromUtf16(p[0]), QString::fromUtf16(p[1]));
    return AString;
}

bool TzqStringTools::ConstArrayToStringList(const TStringArray &ConstArray, TStringList &List,
                                            bool RemoveDots, bool ExpandUmlauts)
{
    // Earlier content of List is lost. Its sorting and duplicate settings decide where the words
    // go and whether repeated ones are kept.
    List.Clear();
    for (QString element : ConstArray) {
        if (RemoveDots)
            element.remove(u'.');
        List.Add(element);
        if (ExpandUmlauts) {
            QString expanded = element;
            // The class name is needed because the parameter ExpandUmlauts hides the method.
            TzqStringTools::ExpandUmlauts(expanded);
            // The expanded form joins the original instead of replacing it: "Stück" adds "Stück"
            // and "Stueck". A word without umlauts is added once.
            if (expanded != element)
                List.Add(expanded);
        }
    }
    return true;
}

bool TzqStringTools::HarnListToStringList(const QString &HarnListText, TStringList &List, bool RemoveDots,
                                          bool ExpandUmlauts)
{
    return ConstArrayToStringList(listLines(HarnListText), List, RemoveDots, ExpandUmlauts);
}

TStringArray TzqStringTools::HarnListToConstArray(const QString &HarnListText)
{
    return listLines(HarnListText);
}

std::unique_ptr<TStringList> TzqStringTools::CreateSortedList()
{
    auto list = std::make_unique<TStringList>();
    list->SetSorted(true);
    list->SetDuplicates(dupIgnore);
    return list;
}

bool TzqStringTools::ValidateStringByTRegEx(const QString &RegEx, const QString &TestString,
                                            bool UpperCaseTest)
{
    // Only the text is converted, not the pattern, so a pattern used with UpperCaseTest must be
    // written for capitals.
    const QString test = UpperCaseTest ? UpperCaseStr(TestString) : TestString;
    const QRegularExpression re = ScriptRegex(RegEx);
    if (!re.isValid()) {
        qCWarning(lcFelgar).noquote() << "ERegExpr -" << re.errorString() << u'(' + RegEx + u')';
        return false;
    }
    const QRegularExpressionMatch m = re.match(test);
    // The first match found has to cover the whole text; no longer alternative is tried. "a|ab"
    // finds "a" in "ab" and the result is false.
    return m.hasMatch() && m.captured(0) == test;
}

bool TzqStringTools::ValidateStringByPerlRegEx(const QString &RegEx, const QString &TestString,
                                               bool UpperCaseTest)
{
    const QString test = UpperCaseTest ? UpperCaseStr(TestString) : TestString;
    const QRegularExpression re = ScriptRegex(RegEx);
    if (!re.isValid()) {
        qCWarning(lcFelgar).noquote() << "ERegularExpressionError -" << re.errorString();
        return false;
    }
    // Without a match captured(0) is a null string, which equals an empty text. Unlike
    // ValidateStringByTRegEx, this therefore accepts an empty text with a valid pattern that does
    // not match it.
    return re.match(test).captured(0) == test;
}

qint32 TzqStringTools::GetAllRegExResults(const QString &Text, const QString &RegEx, TStringList &Results)
{
    Results.Clear();
    // An invalid pattern raises here instead of being logged as in the two tests above, and
    // Results has already been cleared by then.
    for (const QString &m : AllMatches(TzqStrings::CompileRegEx(RegEx), Text))
        if (!m.isEmpty())
            Results.Add(m);
    // Counts what the list holds, so one that ignores duplicates can report fewer entries than
    // there were matches.
    return Results.Count();
}

} // namespace zq
