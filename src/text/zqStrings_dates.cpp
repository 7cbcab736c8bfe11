// Dates in free (mostly recognised) text: finding them by expressions per language,
// turning month names into numbers, and reading the found texts into real dates.

#include "text/zqStrings.h"

#include "platform/rtl/StrUtils.h"
#include "text/zqDateTime.h"
#include "text/zqStrings_p.h"
#include "text/zqTypes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace zq::rtl;

namespace zq {

using namespace text_p;

namespace {

// The date expressions. Every one but R1 and R8 begins with the alternation sign so that a
// set is made by joining; the "n" forms lack it to start a set. All are bounded in length,
// so a search costs a fixed amount per character of the text.
#define ZQ_DAY_MONTH_SEP u"[0-9]{1,2}[./\\-]{1,1}"
// The first digit is 1 or 2, so a long year lies between 1000 and 2999.
#define ZQ_LONG_YEAR u"(1|2)[0-9]{3,3}"
// It has to stand before the form with a two-digit year in a set. Alternatives are tried from left
// to right at each position, so with the short form first "12.03.2015" would be found as
// "12.03.20".
constexpr char16_t kR1[] = u"([0-9]{1,2}[./\\-]{1,1}[0-9]{1,2}[./\\-]{1,1}" ZQ_LONG_YEAR u")";
constexpr char16_t kR2[] = u"|([0-9]{1,2}[./\\-]{1,1}[0-9]{1,2}[./\\-]{1,1}[0-9]{2,2})";
// German names; "febuar" is a misspelling recognised texts may carry.
constexpr char16_t kR3[] =
    u"|([0-9]{1,2}[./\\- ]{0,2}(januar|februar|febuar|m\u00e4rz|april|mai|juni|juli|august|"
    u"september|oktober|november|dezember)[./\\- ]{0,2}" ZQ_LONG_YEAR u")";
constexpr char16_t kR4[] =
    u"|([0-9]{1,2}[./\\- ]{0,2}(jan|f\u00e9v|mar|avr|mai|jui|jul|ao\u00fb|sep|oct|nov|d\u00e9c)"
    u"[./\\- ]{0,2}" ZQ_LONG_YEAR u")";
#define ZQ_FRENCH                                                                                            \
    u"(" ZQ_DAY_MONTH_SEP u"(janvier|f\u00e9vrier|mars|avril|mai|juin|juillet|ao\u00fbt|septembre|octobre|"  \
    u"novembre|d\u00e9cembre)[./\\- ]{1,1}" ZQ_LONG_YEAR u")"
constexpr char16_t kR5[] = u"|" ZQ_FRENCH;
constexpr char16_t kR5n[] = ZQ_FRENCH;
constexpr char16_t kR6[] =
    u"|"
    u"(" ZQ_DAY_MONTH_SEP u"(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[./\\- ]{1,2}" ZQ_LONG_YEAR u")";
// English names; "febuary", "marche", "juni" and "juli" are kept for texts that carry them.
constexpr char16_t kR7[] =
    u"|(" ZQ_DAY_MONTH_SEP u"(january|february|febuary|march|marche|april|may|june|juni|july|"
    u"juli|august|september|october|november|december)[./\\- ]{1,1}" ZQ_LONG_YEAR u")";
constexpr char16_t kR8[] = u"(" ZQ_LONG_YEAR u"[./\\-]{1,1}[0-9]{1,2}[./\\-]{1,1}[0-9]{1,2})";
#define ZQ_ITALIAN                                                                                           \
    u"(" ZQ_DAY_MONTH_SEP u"(gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|"   \
    u"novembre|dicembre)[./\\- ]{1,1}" ZQ_LONG_YEAR u")"
constexpr char16_t kR9[] = u"|" ZQ_ITALIAN;
constexpr char16_t kR9n[] = ZQ_ITALIAN;
constexpr char16_t kR10[] =
    u"|"
    u"(" ZQ_DAY_MONTH_SEP u"(ene|feb|mar|abr|may|jun|jul|ago|sep|oct|nov|dic)[./\\- ]{1,2}" ZQ_LONG_YEAR u")";
#define ZQ_SPANISH                                                                                           \
    u"(" ZQ_DAY_MONTH_SEP u"(enero|febrero|marzo|abril|mayo|junio|julio|agosto|septiembre|octubre|"          \
    u"noviembre|"                                                                                            \
    u"diciembre)[./\\- ]{1,1}" ZQ_LONG_YEAR u")"
constexpr char16_t kR11[] = u"|" ZQ_SPANISH;
constexpr char16_t kR11n[] = ZQ_SPANISH;
#undef ZQ_SPANISH
#undef ZQ_ITALIAN
#undef ZQ_FRENCH
#undef ZQ_LONG_YEAR
#undef ZQ_DAY_MONTH_SEP

// The parts are joined as they stand, so the first one must be a form without the leading sign. A
// pattern starting with "|" would have an empty first alternative, which matches at any position
// before the real ones are tried.
QRegularExpression joined(std::initializer_list<const char16_t *> parts)
{
    QString pattern;
    for (const char16_t *p : parts)
        pattern += QString::fromUtf16(p);
    return compileRegex(pattern);
}

// The expressions of one country code, compiled once.
const std::vector<QRegularExpression> &expressionsFor(const QString &countryId)
{
    // The sets are static, so the first call compiles all of them whatever the country, and the
    // returned references stay valid for later calls.
    static const std::vector<QRegularExpression> de{joined({kR1, kR2, kR3, kR4})};
    static const std::vector<QRegularExpression> fr{joined({kR1, kR2, kR5, kR6})};
    static const std::vector<QRegularExpression> en{joined({kR1, kR2, kR7, kR6})};
    static const std::vector<QRegularExpression> us{joined({kR8, kR2, kR7, kR6})};
    static const std::vector<QRegularExpression> it{joined({kR1, kR2, kR9, kR10})};
    static const std::vector<QRegularExpression> es{joined({kR1, kR2, kR11, kR10})};
    // These five are searched one after the other, so one date can be found more than once:
    // "12.03.2015" by the first two, which both hold the numeric forms, and "12.mai.2015" by the
    // German and the French one. The last three leave the numeric forms out, which keeps the
    // repeats down.
    static const std::vector<QRegularExpression> all{joined({kR1, kR2, kR3, kR4}),
                                                     joined({kR1, kR2, kR7, kR6}), joined({kR5n, kR6}),
                                                     joined({kR9n, kR10}), joined({kR11n, kR10})};
    // The code may come with blanks around it and in either case; an empty or unknown one gets the
    // sets of all languages.
    const QString id = UpperCaseStr(trimmedCopy(countryId));
    if (id == u"DE")
        return de;
    if (id == u"FR")
        return fr;
    if (id == u"EN")
        return en;
    if (id == u"US")
        return us;
    if (id == u"IT")
        return it;
    if (id == u"ES")
        return es;
    return all;
}

// Month names and the numbers that replace them. The German and English forms become
// "01." ... "12.", the French, Spanish and Italian forms "01" ... "12".
struct MonthNames
{
    // The name at index m belongs to month m + 1, so each list must keep calendar order and have
    // its twelve entries.
    const char16_t *names[12];
    // Tells whether the number brings its own point. "12.märz 2015" needs it to become
    // "12.03.2015", while in "12.février.2015" the point of the text stays and gives "12.02.2015".
    // The abbreviations contain their point, so "12.jan.2015" turns into "12.01.2015" without
    // doubling it.
    bool dotted;
};
const MonthNames kMonthNames[] = {
    {{u"januar", u"februar", u"m\u00e4rz", u"april", u"mai", u"juni", u"juli", u"august", u"september",
      u"oktober", u"november", u"dezember"},
     true},
    {{u"jan.", u"feb.", u"m\u00e4r.", u"apr.", u"mai.", u"jun.", u"jul.", u"aug.", u"sep.", u"okt.", u"nov.",
      u"dez."},
     true},
    {{u"january", u"february", u"march", u"april", u"may", u"june", u"july", u"august", u"september",
      u"october", u"november", u"december"},
     true},
    {{u"jan.", u"feb.", u"mar.", u"apr.", u"may.", u"jun.", u"jul.", u"aug.", u"sep.", u"oct.", u"nov.",
      u"dec."},
     true},
    {{u"janvier", u"f\u00e9vrier", u"mars", u"avril", u"mai", u"juin", u"juillet", u"ao\u00fbt", u"septembre",
      u"octobre", u"novembre", u"d\u00e9cembre"},
     false},
    {{u"jan.", u"f\u00e9v.", u"mar.", u"avr.", u"mai.", u"jui.", u"jul.", u"ao\u00fb.", u"sep.", u"oct.",
      u"nov.", u"d\u00e9c."},
     false},
    {{u"enero", u"febrero", u"marzo", u"abril", u"mayo", u"junio", u"julio", u"agosto", u"septiembre",
      u"octubre", u"noviembre", u"diciembre"},
     false},
    {{u"ene.", u"feb.", u"mar.", u"abr.", u"may.", u"jun.", u"jul.", u"ago.", u"sep.", u"oct.", u"nov.",
      u"dic."},
     false},
    {{u"gennaio", u"febbraio", u"marzo", u"aprile", u"maggio", u"giugno", u"luglio", u"agosto", u"settembre",
      u"ottobre", u"novembre", u"dicembre"},
     false},
    {{u"gen.", u"feb.", u"mar.", u"apr.", u"mag.", u"giu.", u"lug.", u"ago.", u"set.", u"ott.", u"nov.",
      u"dic."},
     false},
};
// Misspellings the expressions accept.
struct MonthAlias
{
    const char16_t *name;
    int month;
};
// The longest-first order matters here too: were "march" replaced before "marche", "03.e" would be
// left over.
const MonthAlias kMonthAliases[] = {{u"febuar", 2}, {u"febuary", 2}, {u"marche", 3}};

// Name -> number, longest name first so that no name is replaced inside a longer one
// ("januar" inside "january"); among names of one length the first listed wins.
const std::vector<std::pair<QString, QString>> &monthReplacements()
{
    static const std::vector<std::pair<QString, QString>> table = [] {
        std::vector<std::pair<QString, QString>> t;
        const auto add = [&t](const char16_t *name, int month, bool dotted) {
            const QString n = QString::fromUtf16(name);
            // A name shared by several lists is entered once, with the number form of the earliest
            // list. So "mai" becomes "05." from the German list, although the French one has it
            // without the point, and moving a list in kMonthNames can change results.
            for (const auto &e : t)
                if (e.first == n)
                    return;
            QString number = TzqStrings::FillIntNullW(month, 2);
            if (dotted)
                number += u'.';
            t.emplace_back(n, number);
        };
        for (const MonthNames &list : kMonthNames)
            for (int m = 0; m < 12; ++m)
                add(list.names[m], m + 1, list.dotted);
        for (const MonthAlias &a : kMonthAliases)
            add(a.name, a.month, true);
        // The sort must be stable to keep the listing order among names of equal length.
        std::stable_sort(t.begin(), t.end(),
                         [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
        return t;
    }();
    return table;
}

// Replaces the names of all languages, whatever country the text was searched for, and then drops
// the blanks: "3. märz 2015" becomes "3. 03. 2015" and then "3.03.2015". The numbers hold no
// letters, so a replacement never creates a new name for a later round.
QString withoutNames(const QString &match)
{
    QString s = match;
    for (const auto &[name, number] : monthReplacements())
        s = TzqStrings::ReplaceW(s, name, number);
    return replaceAll(s, u" ", QStringView());
}

// Calls fn(found, converted) for every date of every expression of the country, in order.
template <class Fn>
void forEachDate(const QString &content, const QString &countryId, bool withOutNames, Fn fn)
{
    // The expressions and the month table are written in lower case, so the text must be lowered
    // before the search. The found texts handed to fn are therefore lower case as well, not the
    // spelling of the content.
    const QString text = LowerCaseStr(content);
    // With several expressions the dates come expression by expression, not by their position in
    // the whole text.
    for (const QRegularExpression &re : expressionsFor(countryId))
        forEachMatch(re, text, [&](const QString &m) {
            fn(m, withOutNames ? withoutNames(m) : m);
            return true;
        });
}

// One found date read back: the date and its "yyyy-mm-dd" text made of the cleaned parts.
struct CleanDate
{
    // The text has the year first and fixed widths, so for four-digit years sorting it as text
    // sorts by date; the newest and oldest lookups on plain lists rely on that.
    TDateTime date;
    QString isoText;
};

// Reads a "d.m.y" text (point, slash, backslash or hyphen); false when it is no real date.
bool readDate(const QString &text, CleanDate &out)
{
    QChar sep;
    // The first separator of this order that occurs anywhere in the text is used for the whole
    // split. The expressions also find mixed forms, but "12.03-2015" splits at the point into two
    // parts and is turned down below.
    for (const QChar c : {u'.', u'/', u'\\', u'-'})
        if (text.contains(c)) {
            sep = c;
            break;
        }
    // A default QChar is null, so an empty text or one without separator ends here.
    if (sep.isNull())
        return false;
    TStringList parts;
    TzqStrings::SplitStringW(text, QString(sep), parts);
    if (parts.Count() != 3)
        return false;
    // Day and month are brought to two places, which both the "dd-mm-yyyy" format and the sortable
    // text need: "5.3.2015" gives "05", "03" and finally "2015-03-05".
    const QString day = TzqStrings::FillStrNullW(parts.Strings(0), 2);
    const QString month = TzqStrings::FillStrNullW(parts.Strings(1), 2);
    QString year = parts.Strings(2);
    if (year.size() == 2) {
        qint32 y = 0;
        if (!TryStrToInt(year, y))
            return false;
        // Two-digit years cover 1971 to 2070: "70" becomes 2070 and "71" becomes 1971.
        year.prepend(y < 71 ? u"20" : u"19");
    }
    // An impossible day such as 31.02. is no date at all, not day 0 of the calendar.
    constexpr double unread = std::numeric_limits<double>::quiet_NaN();
    // The last argument is what comes back when the text can't be read. NaN marks that case
    // without taking up a value that a date could have, and it has to be tested with isnan because
    // it compares unequal even to itself.
    const TDateTime date = TzqDateTime::StrToDateExt(day + u'-' + month + u'-' + year,
                                                     QList<QString>{QStringLiteral("dd-mm-yyyy")}, unread);
    if (std::isnan(date.value()))
        return false;
    out.date = date;
    out.isoText = year + u'-' + month + u'-' + day;
    return true;
}

// The filter of the list forms: "not in the future" means strictly before now there.
bool keptInList(TFUTURE_TYPE futureType, TDateTime date, TDateTime now)
{
    // The dates read here have no time of day and so stand for midnight. Today's date is thus
    // already before now and counts as not in the future, except at the very instant of midnight.
    switch (futureType) {
    case NOT_IN_FUTURE:
        return date < now;
    case IN_FUTURE:
        return date > now;
    case OLD_AND_FUTURE:
        break;
    }
    return true;
}

TDateTime readIsoDate(const QString &text, TDateTime fallback)
{
    return TzqDateTime::StrToDateExt(text, QList<QString>{QStringLiteral("yyyy-mm-dd")}, fallback);
}

} // namespace

// Adds to the list without clearing it, so the results of several texts can be gathered in one
// list. The caller's list is returned for chaining.
TStrings &TzqStrings::GetAllDatesW(const QString &Content, const QString &CountryId, bool GetWithOutNames,
                                   TStrings &AllDatesList)
{
    forEachDate(Content, CountryId, GetWithOutNames,
                [&AllDatesList](const QString &, const QString &converted) { AllDatesList.Add(converted); });
    return AllDatesList;
}

THashedStringList &TzqStrings::GetAllDatesW(const QString &Content, const QString &CountryId,
                                            bool GetWithOutNames, THashedStringList &AllDatesList)
{
    forEachDate(Content, CountryId, GetWithOutNames,
                [&AllDatesList](const QString &found, const QString &converted) {
                    // The found text becomes the name and the converted one the value. No
                    // expression accepts "=" inside a date, so the first one in the line is the
                    // separator; the list must use "=" as its name-value separator to be read
                    // back.
                    AllDatesList.Add(found + u'=' + converted);
                });
    return AllDatesList;
}

// Entries that are no real date are skipped; the others are still read.
TDateTimes TzqStrings::GetCleanDates(TFUTURE_TYPE FutureType, const TStrings &AllDatesList)
{
    // Taken once, so that all entries are judged against the same moment.
    const TDateTime now = Now();
    TDateTimes dates;
    for (qint32 i = 0; i < AllDatesList.Count(); ++i) {
        CleanDate d;
        if (!readDate(AllDatesList.Strings(i), d))
            continue;
        // Unlike keptInList, a date equal to now is kept as not in the future. The results keep
        // the order of the list, and repeated dates stay repeated.
        const bool kept = FutureType == NOT_IN_FUTURE ? d.date <= now
                          : FutureType == IN_FUTURE   ? d.date > now
                                                      : true;
        if (kept)
            dates.append(d.date);
    }
    return dates;
}

TStringList &TzqStrings::GetCleanDateWideStringList(TFUTURE_TYPE FutureType, const TStrings &AllDatesList,
                                                    TStringList &ResultWideStringList)
{
    // Both settings come before the first Add, because dupIgnore takes effect only on a sorted
    // list. A date found by several expressions thus appears once, and the lines run from the
    // oldest to the newest.
    ResultWideStringList.SetDuplicates(dupIgnore);
    ResultWideStringList.SetSorted(true);
    const TDateTime now = Now();
    for (qint32 i = 0; i < AllDatesList.Count(); ++i) {
        CleanDate d;
        if (readDate(AllDatesList.Strings(i), d) && keptInList(FutureType, d.date, now))
            ResultWideStringList.Add(d.isoText);
    }
    return ResultWideStringList;
}

THashedStringList &TzqStrings::GetCleanDateHashedStringList(TFUTURE_TYPE FutureType,
                                                            const THashedStringList &AllDatesList,
                                                            THashedStringList &ResultWideStringList)
{
    // Sorting goes by the whole line, which begins with the found text, so the order of this list
    // is not the order of the dates.
    ResultWideStringList.SetSorted(true);
    const TDateTime now = Now();
    for (qint32 i = 0; i < AllDatesList.Count(); ++i) {
        const QString name = AllDatesList.Names(i);
        CleanDate d;
        // The value is looked up by name, so lines sharing a name all read the value of the first
        // one. Lines from GetAllDatesW with the same found text have the same value anyway.
        if (readDate(AllDatesList.Values(name), d) && keptInList(FutureType, d.date, now))
            ResultWideStringList.Add(name + u'=' + d.isoText);
    }
    return ResultWideStringList;
}

// The last line of the sorted clean list is the newest date, as "1999-12-31" sorts before
// "2015-03-12". The result is 0.0 when no entry is left after reading and filtering.
TDateTime TzqStrings::GetNewestDate(TFUTURE_TYPE FutureType, const TStrings &AllDatesList)
{
    TStringList clean;
    GetCleanDateWideStringList(FutureType, AllDatesList, clean);
    return clean.Count() == 0 ? TDateTime(0.0) : readIsoDate(clean.Strings(clean.Count() - 1), 0.0);
}

// Works like the newest lookup but takes the first line of the sorted list; 0.0 again stands for
// no date.
TDateTime TzqStrings::GetOldestDate(TFUTURE_TYPE FutureType, const TStrings &AllDatesList)
{
    TStringList clean;
    GetCleanDateWideStringList(FutureType, AllDatesList, clean);
    return clean.Count() == 0 ? TDateTime(0.0) : readIsoDate(clean.Strings(0), 0.0);
}

// With IsCleanlist set, the values must already be "yyyy-mm-dd" texts, as
// GetCleanDateHashedStringList writes them. Otherwise the list is first cleaned into a temporary
// one, and the caller's list stays untouched.
TDateTime TzqStrings::GetNewestDate(TFUTURE_TYPE FutureType, bool IsCleanlist,
                                    const THashedStringList &AllDatesList)
{
    if (!IsCleanlist) {
        THashedStringList clean;
        GetCleanDateHashedStringList(FutureType, AllDatesList, clean);
        return clean.Count() == 0 ? TDateTime(0.0)
                                  : readIsoDate(clean.ValueFromIndex(clean.Count() - 1), 0.0);
    }
    const TDateTime now = Now();
    // Zero is both the start of the search and the answer for no date, so only dates after day 0
    // of the calendar can be returned.
    TDateTime best = 0.0;
    for (qint32 i = 0; i < AllDatesList.Count(); ++i) {
        // All lines are compared, so the clean list needs no particular order. NaN marks a value
        // that can't be read, which is skipped instead of ending the search.
        const TDateTime d =
            readIsoDate(AllDatesList.ValueFromIndex(i), std::numeric_limits<double>::quiet_NaN());
        if (std::isnan(d.value()) || (FutureType == NOT_IN_FUTURE && d > now))
            continue;
        if (d > best)
            best = d;
    }
    return best;
}

} // namespace zq
