/*
 * Decides what a short piece of recognised text is, such as a date, an amount or a unit, and puts
 * it into a normal form. FindType runs the checks in a fixed order and returns the code of the
 * first that accepts, while FindSpecificStringType searches for key words from a rule table.
 * Checks hand the normal form back in the string they were given, and some change it even when
 * they refuse. Many patterns use literal blanks as word borders, so texts are padded with blanks
 * before matching. Several checks build a score and refuse when it is below the accuracy asked
 * for.
 */
#include "text/zqStrings.h"

#include "text/zqDateTime.h"
#include "text/zqStrings_p.h"
#include "text/zqTypes.h"

#include <QtCore/QDate>

#include <charconv>

using namespace zq::rtl;
using namespace zq::text_p;
using namespace Qt::StringLiterals;

namespace zq {

namespace {

// How far ahead of today a date or a week's year may lie. Fixed limit years would turn every
// current date into "no date" once they are reached.
constexpr int kDateYearsAhead = 4;
constexpr int kWeekYearsAhead = 8;

int currentYear()
{
    return QDate::currentDate().year();
}

// The first match that is not blank after trimming, empty when none.
QString firstNonBlankMatch(const QRegularExpression &re, const QString &content)
{
    // The callback returns true to go on past a blank match and false to stop at the first useful
    // one. The match is returned untrimmed, so blanks that the pattern itself consumes are still
    // around it.
    QString found;
    forEachMatch(re, content, [&found](const QString &m) {
        if (trimmedView(QStringView(m)).isEmpty())
            return true;
        found = m;
        return false;
    });
    return found;
}

qint32 nonBlankMatchCount(const QRegularExpression &re, const QString &content)
{
    qint32 n = 0;
    forEachMatch(re, content, [&n](const QString &m) {
        if (!trimmedView(QStringView(m)).isEmpty())
            ++n;
        return true;
    });
    return n;
}

bool hasNonBlankMatch(const QRegularExpression &re, const QString &content)
{
    return !firstNonBlankMatch(re, content).isEmpty();
}

// Callers compare the length before and after to learn whether the text held a character outside
// the allowed set.
QString keepOnly(const QString &s, QStringView allowed)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (allowed.contains(c))
            out += c;
    return out;
}

// Letters that recognition reads for the digits 0 and 1.
QString replaceErrorChars(QString s)
{
    // Each letter is replaced by exactly one digit, so the length stays the same and callers may
    // still compare sizes and positions afterwards.
    for (QChar &c : s) {
        switch (c.unicode()) {
        case u'O':
        case u'o':
        case u'\u00D3': // Ó
        case u'\u00D2': // Ò
            c = u'0';
            break;
        case u'L':
        case u'l':
        case u'I':
            c = u'1';
            break;
        default:
            break;
        }
    }
    return s;
}

QString replaceAllOf(QString s, std::initializer_list<QStringView> searches, QStringView replacement)
{
    // The searches run in list order, each on the result of the one before. Where one search
    // begins with another, the longer must come first: ":." before ":" removes both characters,
    // the other way round would leave the point.
    for (QStringView search : searches)
        s = replaceAll(s, search, replacement);
    return s;
}

// Succeeds only when the whole trimmed text is one number that fits 64 bits; an empty text fails.
// A minus in front is accepted, a plus is not. On failure value may already be written: "12x"
// stores 12 and returns false, so callers must look at the result first.
bool readInt64(QStringView text, qint64 &value)
{
    const QByteArray latin = trimmedView(text).toLatin1();
    const char *end = latin.constData() + latin.size();
    const auto [ptr, ec] = std::from_chars(latin.constData(), end, value);
    return ec == std::errc() && ptr == end && !latin.isEmpty();
}

// The date of weekday dayOfWeek (1 Monday .. 7 Sunday) in ISO week `week` of `year`;
// invalid when the year has no such week.
QDate isoWeekDate(int year, int week, int dayOfWeek)
{
    // In the ISO calendar 4 January always lies in week 1 and 28 December always in the last week,
    // so the latter's week number tells whether the year has 52 or 53 weeks.
    const QDate jan4(year, 1, 4);
    const int weeksInYear = QDate(year, 12, 28).weekNumber();
    if (!jan4.isValid() || week < 1 || week > weeksInYear)
        return QDate();
    // Steps back to the Monday of week 1, then forward by whole weeks and days. For week 10 of
    // 2024, Monday: 4 January is a Thursday, so 1 - 4 + 63 + 0 = 60 days lead to 4 March. Week 1
    // may begin in the year before, as in 2026, whose first Monday is 29 December 2025.
    return jan4.addDays(1 - jan4.dayOfWeek() + (week - 1) * 7 + (dayOfWeek - 1));
}

} // namespace

QString TzqStringAnalyser::TypeToStr(qint32 TypeID)
{
    struct Name
    {
        qint32 id;
        const char16_t *text;
    };
    static constexpr Name names[] = {
        {0, u"String"},
        {1, u"Integer"},
        {2, u"Date"},
        {3, u"Discount"},
        {4, u"ID"},
        {5, u"Float"},
        {6, u"Scale"},
        {7, u"CURRENCY"},
        {8, u"UNIT"},
        {-1, u"POS"},
        {-2, u"PROCENT"},
        {-1000, u"YOUR"},
        {-1001, u"ARTNO"},
        {-1002, u"DELDATE"},
        {-1003, u"ORDERNO"},
        {-1004, u"DISCOUNT_POS"},
        {-1005, u"ADDITION_ALL"},
        {-1006, u"ADDITION_POS"},
        {-1007, u"POSEND POSSIBLE"},
        {-1008, u"POSEND STRICTLY"},
        {-1009, u"ADD ELEMENT KW"},
        {-1010, u"SPLIT ELEMENT YOUR DELDATE"},
        {-2000, u"HEADER ARTNO"},
        {-2001, u"HEADER POSNO"},
        {-2002, u"HEADER QUANTITY"},
        {-2003, u"HEADER SINGLEPRICE"},
        {-2004, u"HEADER AMOUNT"},
        {-2005, u"HEADER ORDERNO"},
        {-2006, u"HEADER UNIT"},
        {-2007, u"HEADER PRICEUNIT"},
        {-2008, u"HEADER DISCOUNT"},
        {-2009, u"HEADER DELIVERYDATE"},
        {-2010, u"HEADER TEXT"},
        {-2011, u"HEADER CURRENCY"},
    };
    // An id without an entry falls through to "String", the same text as id 0, so the name alone
    // does not show that a code was unknown.
    for (const Name &n : names)
        if (n.id == TypeID)
            return QString::fromUtf16(n.text);
    return u"String"_s;
}

// Returns 0 when no check accepts; Content then keeps its text, apart from blanks removed through
// DeleteBlanks. MinAccuracy reaches only the discount, amount, scale and ID checks, the others
// answer plainly yes or no.
qint32 TzqStringAnalyser::FindType(QString &Content, bool DeleteBlanks, bool IsPointDecimalSeparator,
                                   qint32 MinAccuracy, const QString &KnownAmountAdditions, qint32 DayOfWeek)
{
    const int year = currentYear();
    // Both limits are exclusive and apply only to calendar weeks: in 2025 a week's date must lie
    // from 2 January 2025 to 30 January 2026. A week outside that window is not taken as a date,
    // and the text goes on to the later checks.
    const QDate lower(year, 1, 1), upper(year + 1, 1, 31);
    if (DeleteBlanks)
        Content.remove(u' ');

    QString copy = Content;
    // Publishes the working copy only once a check has accepted it.
    const auto accept = [&](qint32 code) {
        Content = copy;
        return code;
    };
    if (IsDate(copy))
        return accept(2);
    TDateTime beginWeek;
    if (IsCalenderWeek(Content, beginWeek, DayOfWeek)) {
        const QDate d = DateTimeToQDate(beginWeek);
        if (d > lower && d < upper) {
            Content = DateToStr(beginWeek);
            return 2;
        }
    }
    // The copy is made afresh before each of these checks because IsDiscount, IsScale and IsUnit
    // pad or strip their argument even when they return false. Without it the next check would see
    // the altered text.
    copy = Content;
    if (IsDiscount(copy, MinAccuracy, IsPointDecimalSeparator))
        return accept(3);
    copy = Content;
    // Leading zeros are refused here, so "007,50" is no amount at this point and stays open for
    // the checks that follow.
    if (IsAmount(copy, KnownAmountAdditions, MinAccuracy, IsPointDecimalSeparator, true, false, true))
        return accept(5);
    copy = Content;
    if (IsScale(copy, MinAccuracy, true, IsPointDecimalSeparator))
        return accept(6);
    copy = Content;
    if (IsID(copy, MinAccuracy, IsPointDecimalSeparator))
        return accept(4);
    copy = Content;
    if (IsUnit(copy, false, true))
        return accept(8);
    copy = Content;
    if (IsCurrency(copy))
        return accept(7);
    qint64 value = 0;
    // Must stay behind the amount check. Every character of the ignore list is dropped, the comma
    // and the minus included, so "12,5" would be read here as 125 and a negative number loses its
    // sign.
    if (IsIntegerWithIgnoreChars(Content, u"-,|,("_s, true, IsPointDecimalSeparator, value)) {
        Content = QString::number(value);
        return 1;
    }
    return 0;
}

// The first rule in table order that matches decides, and 0 means that none did. Content comes
// back padded with a blank on either side unless the rule has a replacement, even when the result
// is 0.
qint32 TzqStringAnalyser::FindSpecificStringType(QString &Content)
{
    struct Rule
    {
        const char16_t *pattern;
        qint32 code;
        const char16_t *replacement; // the new content, or null to keep it
    };
    // The order is part of the logic, since some words occur in more than one rule. "Total", for
    // example, stands under -1008 and -1007 and yields -1008, because that rule comes first.
    static const Rule rules[] = {
        {u"[ ]{1}(P(OS|os)|No|Nr|Position([.]{0,1}))[ ]{1}", -1, u"Pos"},
        {u"[ ]{1}(%|Prozent|percent)[ ]{1}", -2, u"%"},
        {u"([ ]{1})(Your|YOUR|Ihre|lhre|IHRE|IHR|Ihr|WUNSCH|Wunsch|Kunden|Kd-|Kd.-)", -1000, nullptr},
        {u"([ ]{1})(Wunschtermin|Terminwunsch)", -10001002, nullptr},
        {u"([ "
         u"]{1})((Art|A\\.|Mat|M\\.|article|Teile)(.{0,7})((no|NO|Nummer|number|nr|Nr){0,1})([.:]{0,2}))|(Nr:"
         u")([ ]{1})",
         -1001, nullptr},
        {u"(([ "
         u"]{1})(Liefer|Versand|Ausliefer)([.-]{0,2})(datum|termin|woche|zeit)([:]{0,1}))|(Term|Laufzeit)([:."
         u"]{0,"
         u"2})([ ]{1})",
         -1002, nullptr},
        {u"([ ]{1})(Bestell|Auftrag|Order|order)([.-]{0,2})(nummer|number|no|nr.|nr|angaben)([ ]{1})", -1003,
         nullptr},
        {u"(Fisk.|Fracht|Spedition|Verpackung|Paket|Anlieferung|Material|Versand|Diesel|Handlings)(["
         u"GgkKzZSsBb-]{0,3})"
         u"((elastung|osten|uschlag|pesen|ebühr){0,1})",
         -1005, nullptr},
        {u"((Leg|Zeugn|Vers|Mat|Mess)(.{1,8})(uschl|auschale|kost|antei))|Fracht|FRACHT|Versicherung|"
         u"VERSICHERUNG|"
         u"Zuschlag|ZUSCHLAG|MTZ|AL-TZ",
         -1006, nullptr},
        {u"([ ]{1})(Rabatt|Kundenrabatt|Discount|Mengenrabatt)([ ]{1})", -1004, nullptr},
        {u"([ ]{1})(KW|Kw|Teile|X)([ ]{1})", -1100, nullptr},
        {u"([ "
         u"]{1})(Gesamtgewicht|HRA|Bankverbindungen|Geschäftsbedingungen|IBAN|Total|Bank|BLZ|Steuernummer|"
         u"Konto|"
         u"Geschäftsführer|Handelsregister|Phone|Rechnungsendbetrag|Endbetrag|COD.IVA|(S|s)hlpping|(S|s).{2}"
         u"pping|"
         u"shipping|Payment)([,: ]{1,2})",
         -1008, nullptr},
        {u"([ ]{1})(Obertrag|Nettowarenwert|Gesamtsumme|Auftragswert|danken|Rechnungsbetrag|Gesamtbetrag|"
         u"Zwischensumme|Endsumme|Summe|Nettoendbetrag|Übertrag|UEBERTRAG|Total|Ubertrag|Gesamtwert|"
         u"Netto-Gesamt|Handelsregister|Nettobetrag|Bruttowert|Mehrwertsteuer|Zahlungsbedingungen|"
         u"Zahlungsbedingung|Eigentumsvorbehalt|MwSt|Skonto|Netto|Warenwertí)([,: ]{1,2})",
         -1007, nullptr},
    };
    // Compiled once, on the first call, and in the order of the table, because the loop below uses
    // one index for both lists.
    static const QList<QRegularExpression> compiled = [] {
        QList<QRegularExpression> list;
        for (const Rule &r : rules)
            list << compileRegex(QString::fromUtf16(r.pattern));
        return list;
    }();

    Content = concat(u" ", Content, u" ");
    for (qsizetype i = 0; i < compiled.size(); ++i) {
        if (!hasNonBlankMatch(compiled[i], Content))
            continue;
        if (rules[i].replacement)
            Content = QString::fromUtf16(rules[i].replacement);
        return rules[i].code;
    }
    return 0;
}

// On success Content holds the number with a point as decimal separator and no thousands
// separators, "1.250,00" becoming "1250.00" in comma mode; on failure it is untouched. The score
// starts at 100 and loses points for each kind of repair.
bool TzqStringAnalyser::IsAmount(QString &Content, const QString &KnownAdditions, qint32 MinAccuracy,
                                 bool IsPointDecimalSeparator, bool WrongDecimalSeparatorIgnore,
                                 bool LeadingNilAllowed, bool ReplaceTypicleErrorchars)
{
    QString w = trimmedCopy(Content);
    if (!trimmedView(QStringView(KnownAdditions)).isEmpty())
        for (const QString &addition : KnownAdditions.split(u','))
            w = replaceAll(w, addition, {});
    const qsizetype n = w.size();
    // Also keeps the division by n below from dividing by zero.
    if (n == 0)
        return false;
    qint32 score = 100;
    if (ReplaceTypicleErrorchars) {
        const qsizetype k =
            std::count_if(w.cbegin(), w.cend(), [](QChar c) { return QStringView(u"OoÓÒLlI").contains(c); });
        // The loss is half the percentage of letters that have to be read as digits. In "1O,5O"
        // two of five characters are such letters, so 2 * 50 / 5 = 20 points go and 80 remain.
        score -= qint32((k * 50) / n);
        w = replaceErrorChars(w);
    }
    w = keepOnly(w, u"0123456789.-,");
    // Any removed character means that the text held something foreign to a number. Inner blanks
    // count as well, so "1 250,00" fails unless the caller removed the blanks.
    if (w.size() < n || trimmedView(QStringView(w)) == u".")
        return false;
    // Separators and a sign alone are no number, however they are arranged.
    if (!std::any_of(w.cbegin(), w.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    // Has to come before the position test below: with a minus left at the end, as in "12.50-",
    // the point would no longer be third from the end.
    if (!TzqStrings::StandardizeMinusInNumeric(w, FIRST_POS))
        return false;
    const QChar dec = IsPointDecimalSeparator ? u'.' : u',';
    const QChar thousands = IsPointDecimalSeparator ? u',' : u'.';
    // Accepts a point as decimal separator in comma mode when exactly two characters follow it.
    // "12.50" has its point at index 2 = 5 - 3, becomes "12,50" and costs 10 points. Otherwise the
    // point would be dropped as a thousands separator and the text refused for lack of decimals.
    if (WrongDecimalSeparatorIgnore && dec == u',' && !w.contains(u',') && w.size() >= 3 &&
        w.lastIndexOf(u'.') == w.size() - 3) {
        w[w.size() - 3] = u',';
        score -= 10;
    }
    // Thousands separators go first. If the decimal comma were turned into a point before this,
    // the two could no longer be told apart.
    w.remove(thousands);
    if (dec == u',')
        w.replace(u',', u'.');
    // A decimal separator is required, so whole numbers such as "1250" are refused here and left
    // to the integer check.
    if (w.count(u'.') != 1)
        return false;
    if (w.startsWith(u'0') && !w.startsWith(u"0.")) {
        if (!LeadingNilAllowed)
            return false;
        w = TzqStrings::ClearLeadingZerosW(w);
        score -= 5;
    }
    if (score < MinAccuracy)
        return false;
    Content = w;
    return true;
}

// Reads either a week alone, as in "KW12", which means the current year, or a week with a year, as
// in "KW12/2024" or "12-24". BeginWeek is set only on success and is the day DayOfWeek of that
// week, not necessarily its Monday.
bool TzqStringAnalyser::IsCalenderWeek(const QString &Content, TDateTime &BeginWeek, qint32 DayOfWeek)
{
    static const QRegularExpression kwPattern = compileRegex(u"([ ]{1})(KW|Kw)([0-9]{1,2})([ ]{1})"_s);
    static const QRegularExpression digits = compileRegex(u"([0-9]{1,2})"_s);
    static const QRegularExpression weekYear =
        compileRegex(u"([0-9]{1,2})([-/. ]{1})(([0-9]{4})|([0-9]{2}))([ ]{1})"_s);

    const int thisYear = currentYear();
    QString t = concat(u" ", Content, u" ");
    qint64 week = 0, year = thisYear;
    const QString kw = firstNonBlankMatch(kwPattern, t);
    if (!kw.isEmpty()) {
        if (!readInt64(firstNonBlankMatch(digits, kw), week))
            return false;
    } else {
        // Removes the week mark so that "KW12/2024" becomes "12/2024 ". The blank added after
        // trimming is needed because the pattern ends in one.
        t = replaceAllOf(u" "_s + t, {u" KW", u" Kw"}, {});
        t = trimmedCopy(t) + u' ';
        const QString m = firstNonBlankMatch(weekYear, t);
        if (!m.isEmpty()) {
            QString dotted = m;
            for (QChar &c : dotted)
                if (c == u'/' || c == u'-' || c == u' ')
                    c = u'.';
            const QStringList parts = dotted.split(u'.');
            if (parts.size() < 2 || !readInt64(parts[0], week) || !readInt64(parts[1], year))
                return false;
            // Handles the year written first. In 2025 "25/40" is read as week 40 of year 25. A
            // second number up to 12 is not swapped, so "25/10" stays week 25 of year 10.
            if ((week == thisYear % 100 || week == thisYear) && year > 12 && year < 56)
                std::swap(week, year);
        }
    }
    // A text in which no week was found still has week 0 and ends here. Week 53 is let through for
    // now, as isoWeekDate checks whether the year really has it.
    if (week < 1 || week > 53)
        return false;
    // 71 to 99 become 1971 to 1999, smaller numbers become 20xx only if that year is less than
    // kDateYearsAhead away. In 2025, 28 gives 2028, while 29 stays 29 and fails the test against
    // 1900 below.
    if (year >= 71 && year <= 99)
        year += 1900;
    else if (year >= 0 && year < 100 && 2000 + year < thisYear + kDateYearsAhead)
        year += 2000;
    // A day outside 1 to 7 is replaced by Monday rather than refused.
    if (DayOfWeek < 1 || DayOfWeek > 7)
        DayOfWeek = 1;
    if (year <= 1900 || year >= thisYear + kWeekYearsAhead)
        return false;
    const QDate d = isoWeekDate(int(year), int(week), DayOfWeek);
    if (!d.isValid())
        return false;
    BeginWeek = QDateToDateTime(d);
    return true;
}

bool TzqStringAnalyser::IsCurrency(QString &Content)
{
    TStringList found;
    TzqStrings::GetAllCurrencies(Content, found);
    if (found.Count() == 0)
        return false;
    // The list is filled pattern by pattern, not in the order of the text, so "USD / EUR" yields
    // EUR, whose pattern comes first.
    Content = found.Strings(0);
    return true;
}

// Adds the three-letter code for each match and returns the same list. The list is not cleared
// first, so entries already in it stay.
TStrings &TzqStrings::GetAllCurrencies(const QString &Content, TStrings &AllCurrencies)
{
    static const QList<QRegularExpression> patterns = {
        compileRegex(u"EUR|EURO|€"_s),
        compileRegex(u"USD|DOLLAR|AMERIKANISCHE.DOLLAR|\\$|US\\$"_s),
        compileRegex(u"CHF|(SFr.)|SFr|FRANKEN|SCHWEIZER.FRANKEN"_s),
        compileRegex(u"RUB|RUBEL|RUSSISCHER.RUBEL"_s),
        compileRegex(u"JPY|YEN|JAPANISCHER.YEN"_s),
        compileRegex(u"CNY|CHINESISCHER.YUAN|YUAN"_s),
    };
    struct Name
    {
        const char16_t *name, *code;
    };
    static constexpr Name names[] = {
        {u"EURO", u"EUR"},
        {u"€", u"EUR"},
        {u"DOLLAR", u"USD"},
        {u"AMERIKANISCHE.DOLLAR", u"USD"},
        {u"US$", u"USD"},
        {u"$", u"USD"},
        {u"FRANKEN", u"CHF"},
        {u"SCHWEIZER.FRANKEN", u"CHF"},
        {u"RUBEL", u"RUB"},
        {u"RUSSISCHER.RUBEL", u"RUB"},
        {u"YEN", u"JPY"},
        {u"JAPANISCHER.YEN", u"JPY"},
        {u"CHINESISCHER.YUAN", u"CNY"},
        {u"YUAN", u"CNY"},
    };
    // Patterns and names are matched against the upper-case text, which lets "Dollar" be found as
    // "DOLLAR".
    const QString upper = UpperCaseStr(Content);
    for (const QRegularExpression &re : patterns) {
        forEachMatch(re, upper, [&AllCurrencies](const QString &m) {
            if (trimmedView(QStringView(m)).isEmpty())
                return true;
            QString key = m;
            // A dot in the patterns stands for any character, but the table keys contain a real
            // dot. "SCHWEIZER FRANKEN" therefore has to become "SCHWEIZER.FRANKEN" before the
            // lookup gives CHF. A match without an entry, such as "CHF" itself, is added as found.
            key.replace(u' ', u'.');
            for (const Name &n : names)
                if (key == QStringView(n.name)) {
                    key = QString::fromUtf16(n.code);
                    break;
                }
            AllCurrencies.Add(key);
            return true;
        });
    }
    return AllCurrencies;
}

// Takes the first date left after cleaning and writes it to Content as yyyy-MM-dd. When it returns
// false, Content is unchanged; only this first date is examined, even if more were found.
bool TzqStringAnalyser::IsDate(QString &Content)
{
    TStringList all, clean;
    TzqStrings::GetAllDatesW(Content, u"%ALL%"_s, false, all);
    TzqStrings::GetCleanDateWideStringList(OLD_AND_FUTURE, all, clean);
    if (clean.Count() == 0)
        return false;
    const QString first = clean.Strings(0);
    const QDate d = QDate::fromString(first, u"yyyy-MM-dd"_s);
    // Both limits are exclusive. In 2025 the last accepted day is 31 December 2028.
    if (!d.isValid() || d <= QDate(1970, 1, 1) || d >= QDate(currentYear() + kDateYearsAhead, 1, 1))
        return false;
    Content = first;
    return true;
}

// Content loses its thousands separators and gets padded even when the result is false. On success
// it holds the bare number without sign or percent mark, still with the decimal separator of the
// chosen mode.
bool TzqStringAnalyser::IsDiscount(QString &Content, qint32 Accuracy, bool IsPointDecimalSeparator)
{
    static const QRegularExpression withPoint = compileRegex(
        u"([ ]{1}[-]{1}([ ]{0,1})([0-9]{1,2})([\\.]{0,1})([05]{0,1})([0]{0,1}))|([ ]{1}[0-9]{1,2}(\\.)([05]{1})([0]{0,1})([-% ]{2,3}))"_s);
    static const QRegularExpression withComma = compileRegex(
        u"([ ]{1}[-]{1}([ ]{0,1})([0-9]{1,2})([,]{0,1})([05]{0,1})([0]{0,1}))|([ ]{1}[0-9]{1,2}(,)([05]{1})([0]{0,1})([-% ]{2,3}))"_s);

    Content.remove(IsPointDecimalSeparator ? u',' : u'.');
    Content = concat(u" ", Content, u" ");
    QString m = firstNonBlankMatch(IsPointDecimalSeparator ? withPoint : withComma, Content);
    if (m.isEmpty())
        return false;
    // A match alone is worth 70, a percent sign in it 20 and a minus 10. In comma mode "2,5%"
    // scores 90 and gives "2,5", while "-3" scores 80 and gives "3".
    qint32 score = 70;
    if (m.contains(u'%')) {
        score += 20;
        m.remove(u'%');
    }
    if (m.contains(u'-')) {
        score += 10;
        m.remove(u'-');
    }
    if (score < Accuracy)
        return false;
    Content = trimmedCopy(m);
    return true;
}

bool TzqStringAnalyser::IsID(QString &Content, qint32 Accuracy, bool IsPointDecimalSeparator)
{
    static const QRegularExpression idPattern =
        compileRegex(u"([ ]{1})(([A-Z]{1,3})|([0-9]{1}))([A-Z0-9\\-./]{1,20})([ ]{1})"_s);

    qint64 ignored = 0;
    // A plain whole number is never an ID. No characters are ignored or corrected here, so that
    // only a true number is excluded.
    if (IsIntegerWithIgnoreChars(Content, QString(), false, IsPointDecimalSeparator, ignored))
        return false;
    QString t = concat(u" ", Content, u" ");
    t.replace(u'l', u'1');
    t = replaceAllOf(t, {u":.", u":"}, u" ");
    t.replace(u',', u'.');
    const QString m = firstNonBlankMatch(idPattern, t);

    const qsizetype digits =
        std::count_if(m.cbegin(), m.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    qint32 score;
    // The number of digits sets the base score. A text without a match has no digits and leaves
    // here, so front() and back() below are called on a non-empty string.
    if (digits >= 1 && digits <= 3)
        score = 50;
    else if (digits >= 4 && digits <= 6)
        score = 60;
    else if (digits >= 8)
        score = 70;
    else
        return false;

    const QString trimmed = trimmedCopy(m);
    const auto isCapital = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    if (std::any_of(m.cbegin(), m.cend(), isCapital)) {
        score += 10;
        if (isCapital(trimmed.front()) || isCapital(trimmed.back()))
            score += 10;
    }
    const qsizetype sepAt =
        std::find_if(m.cbegin(), m.cend(), [](QChar c) { return c == u'-' || c == u'.' || c == u'/'; }) -
        m.cbegin();
    // Without a separator sepAt equals m.size(), which must not be used as an index. A separator
    // at the end or a doubled one refuses the text; otherwise it earns 15 points, so "AB-1234"
    // gets 60 + 20 + 15 and, with the 5 below, 100.
    if (sepAt < m.size()) {
        const QChar s = m[sepAt];
        if (trimmed.startsWith(s) || trimmed.endsWith(s) || m.contains(u"--") || m.contains(u"//") ||
            m.contains(u".."))
            return false;
        score += 15;
    }
    // IsDate and IsAmount overwrite their argument when they accept, hence the separate probe for
    // each.
    QString probe = m;
    if (IsDate(probe))
        return false;
    probe = m;
    // Unlike in FindType, leading zeros are allowed and the accuracy is fixed at 75. "0012.50"
    // thus counts as an amount in either separator mode and is no ID.
    if (IsAmount(probe, QString(), 75, IsPointDecimalSeparator, true, true, true))
        return false;
    score += 5;
    if (score < Accuracy)
        return false;
    // The match still has the blanks the pattern demands, so Content ends up with one on either
    // side.
    Content = m;
    return true;
}

// Value is -1 after a failure, but -1 can also be a number that was read, so only the return value
// tells them apart.
bool TzqStringAnalyser::IsIntegerWithIgnoreChars(const QString &Content, const QString &IgnoreChars,
                                                 bool ReplaceTypicleErrorchars, bool IsPointDecimalSeparator,
                                                 qint64 &Value)
{
    Value = -1;
    QString t = Content;
    for (QChar c : IgnoreChars)
        t.remove(c);
    // The closing blank lets the searches below, such as ".00 ", hit the end of a number only.
    t = concat(u" ", t, u" ");
    if (ReplaceTypicleErrorchars)
        t = replaceErrorChars(t);
    // 1-based "n-th character from the end" of the text with its enclosing blanks.
    const auto isFromEnd = [&t](qsizetype index, qsizetype place) {
        return index >= 0 && index == t.size() - place;
    };
    if (IsPointDecimalSeparator) {
        // The fifth place from the end means three characters and the closing blank follow. In "
        // 1,000 " the comma is at 2 = 7 - 5, so it separates thousands, and then all commas are
        // removed.
        if (isFromEnd(t.lastIndexOf(u','), 5))
            t.remove(u',');
        // Only a fraction of zeros is dropped: "12.00" becomes 12. In "12.50" the point remains
        // and makes the digit filter below refuse the text.
        t = replaceAllOf(t, {u".000 ", u".00 ", u".0 ", u". ", u", "}, u" ");
    } else {
        if (!t.contains(u',') && ReplaceTypicleErrorchars && t.count(u'.') == 1 &&
            t.lastIndexOf(u'.') >= t.size() - 3)
            t.remove(u'.');
        if (isFromEnd(t.lastIndexOf(u'.'), 5))
            t.remove(u'.');
        t = replaceAllOf(t, {u",000 ", u",00 ", u",0 ", u", ", u". "}, u" ");
    }
    t = trimmedCopy(t);
    const qsizetype n = t.size();
    t = keepOnly(t, u"0123456789-");
    if (t.size() < n)
        return false;
    t = TzqStrings::ClearLeadingZerosW(t);
    if (!TzqStrings::StandardizeMinusInNumeric(t, FIRST_POS))
        return false;
    qint64 v = 0;
    // Numbers too large for 64 bits are refused here as well.
    if (!readInt64(t, v))
        return false;
    Value = v;
    return true;
}

// Finds the number in wordings such as "pro 100" or "/1000" and leaves just its digits in Content.
// Content is padded and stripped of thousands separators even when the result is false.
bool TzqStringAnalyser::IsScale(QString &Content, qint32 Accuracy, bool ReplaceTypicleErrorchars,
                                bool IsPointDecimalSeparator)
{
    // Both texts serve as alternatives inside the patterns and, split at the bars, as plain lists.
    // A new entry must therefore mean the same as a pattern and as literal text.
    static const QString words = u"/|pro|für|je|X"_s;
    static const QString numbers =
        u"1000000|500000|100000|50000|10000|5000|2500|2000|1500|1000|500|100|50|30|20|15|12|10|5|4|3|2"_s;
    static const QRegularExpression strict =
        compileRegex(u"([ ]{1})("_s + words + u")([ ]{0,1})("_s + numbers + u")([ ]{1})"_s);
    static const QRegularExpression loose =
        compileRegex(u"(("_s + words + u")([ ]{0,1}))([0-9OLlI]{1,7})([ ]{1})"_s);
    static const QStringList wordList = words.split(u'|');
    static const QStringList numberList = numbers.split(u'|');

    Content = replaceAllOf(concat(u" ", Content, u" "), {u"Stück", u"Stk", u"Stk."}, u" ");
    if (IsPointDecimalSeparator) {
        Content.remove(u',');
        Content = replaceAllOf(Content, {u".000 ", u".00 ", u".0 "}, u" ");
    } else {
        Content.remove(u'.');
        Content = replaceAllOf(Content, {u",000 ", u",00 ", u",0 "}, u" ");
    }
    QString m = firstNonBlankMatch(strict, Content);
    qint32 score = 0;
    if (!m.isEmpty()) {
        for (const QString &w : wordList)
            m = replaceAll(m, w, u" ");
        // A word followed by a listed number is certain enough for the full score; what remains
        // after removing the words is the number.
        score = 100;
    } else {
        m = trimmedCopy(firstNonBlankMatch(loose, Content));
        if (ReplaceTypicleErrorchars) {
            for (QChar &c : m) {
                if (c == u'O')
                    c = u'0';
                else if (c == u'L' || c == u'l' || c == u'I')
                    c = u'1';
            }
        }
        // For the loose form a leading word gives 30, a number 50 and a listed number 26 more.
        // "/1OO" is corrected to "/100" and reaches 106, "/700" stays at 80. If no number is left,
        // the score falls back to 0, whatever the word earned.
        if (std::any_of(wordList.cbegin(), wordList.cend(),
                        [&m](const QString &w) { return TzqStrings::BeginWith(m, w, true, true); })) {
            score += 30;
            m = keepOnly(m, u"0123456789");
        }
        if (!trimmedView(QStringView(m)).isEmpty()) {
            score += 50;
            if (numberList.contains(m))
                score += 26;
        } else {
            score = 0;
        }
    }
    if (score < Accuracy)
        return false;
    Content = trimmedCopy(m);
    return true;
}

// Content is padded, and its slashes, hyphens and brackets are blanked, even when the result is
// false. With IgnoreCase the unit found is returned in upper case.
bool TzqStringAnalyser::IsUnit(QString &Content, bool IgnoreCase, bool FalseIfMoreThenOne)
{
    static const QString units =
        u"Stunde|Minute|min|Sekunde|Kilometer|km|Hektometer|hm|Meter|MTR|Dezimeter|dm|Zentimeter|CMT|cm|"
        u"Millimeter|MMT|mm|Hektar|ha|Ar|Quadratmeter|m2|Bruttoregistertonne|BRT|Kubikmeter|m3|"
        u"Kubikzentimeter|cm3|Hektoliter|hl|Liter|LTR|Zentiliter|cl|Milliliter|ml|MLT|Tonne|Zentner|"
        u"Ztr.|Kilogramm|kg|KGM|Gramm|GRM|Milligramm|mg|MGM|Gigawattstunde|GWh|Kilowattstunde|kWh|"
        u"Kilowatt|kW|Watt|Kiloampere|kA|Ampere|Volt|Beutel|BG|Blatt|Bogen|Box|BX|Bund|BE|Dose|TN|"
        u"Eimer|PL|Fass|KG|Flasche|BO|Garnitur|SET|Gebinde|Z3|Kanister|CA|Karton|CT|Kartusche|CQ|Kiste|"
        u"Z2|Paar|PR|Pack|PK|Packung|PA|Palette|PF|Ring|RG|Rolle|RO|Sack|SA|Schachtel|CS|Spule|RL|"
        u"Stück|C62|STK|Stck|Stk.|St.|St|ST|Trommel|DR|A|a|g|h|l|m|s|t|V|W"_s;
    static const QRegularExpression exact = compileRegex(u"([ ]{1})("_s + units + u")([ ]{1})"_s);
    // The whole pattern can be put in upper case because it has no letters outside the unit names.
    static const QRegularExpression upper =
        compileRegex(UpperCaseStr(u"([ ]{1})("_s + units + u")([ ]{1})"_s));

    Content = concat(u" ", Content, u" ");
    if (IgnoreCase)
        Content = UpperCaseStr(Content);
    // Gives a unit the blanks the pattern needs on both sides, so that it is found in "(kg)" or
    // "EUR/kg" too.
    for (QChar &c : Content)
        if (c == u'/' || c == u'-' || c == u'(' || c == u')')
            c = u' ';
    const QRegularExpression &re = IgnoreCase ? upper : exact;
    const qint32 count = nonBlankMatchCount(re, Content);
    if (count == 0 || (count > 1 && FalseIfMoreThenOne))
        return false;
    Content = trimmedCopy(firstNonBlankMatch(re, Content));
    return true;
}

// Appends possible short forms of a word: its beginnings, the same with accented letters spelt
// out, and its consonants. "Müller" with MinLength 3 and a point gives Muell., Mülle., Muel.,
// Müll., Mllr., Mue. and Mül. in that order. ResultList is not cleared, and an empty word adds
// nothing.
TStrings &TzqStrings::GetAbbreviationList(const QString &Content, qint32 MinLength, bool UsePointAtEnd,
                                          TStrings &ResultList)
{
    // The loop below cuts each pair at fixed places, so a pair must be one single character, the
    // equals sign and then the replacement.
    static const QString kPairs =
        u"à=a,á=a,â=a,ã=a,ä=ae,å=a,æ=ae,ç=c,è=e,é=e,ê=e,ë=e,ì=i,í=i,î=i,ï=i,ð=o,ñ=n,ò=o,"
        u"ó=o,ô=o,õ=o,ö=oe,ø=o,ù=u,ú=u,û=u,ü=ue,ý=y,þ=p,ÿ=yu,ß=ss,À=A,Á=A,Â=A,Ã=A,Ä=Ae,"
        u"Å=A,Æ=AE,Ç=C,È=E,É=E,Ê=E,Ë=E,Ì=I,Í=I,Î=I,Ï=I,Ð=D,Ñ=N,Ò=O,Ó=O,Ô=O,Õ=O,Ö=Oe,"
        u"Ø=O,Ù=U,Ú=U,Û=U,Ü=Ue,Ý=Y,Þ=p,Ÿ=Y"_s;
    if (Content.isEmpty())
        return ResultList;
    const QString suffix = UsePointAtEnd ? u"."_s : QString();
    QString skeleton = keepOnly(Content, u"BCDFGHJKLMNPQRSTVWXYZbcdfghjklmnpqrstvwxyz");
    // Keeps the first letter even when it is no consonant: "Abteilung" gives "Abtlng", not
    // "btlng".
    if (skeleton.isEmpty() || skeleton.front() != Content.front())
        skeleton.prepend(Content.front());

    QString spelt = Content;
    for (QStringView pair : QStringView(kPairs).split(u','))
        spelt = replaceAll(spelt, pair.first(1), pair.sliced(2));

    const QString skeletonEntry = skeleton + suffix;
    QStringList candidates;
    QString lastPrefix;
    // Stops one short of the full length, so the complete word is not offered as a beginning of
    // itself.
    for (qsizetype i = 1; i < Content.size(); ++i) {
        const QString p = Content.left(i), q = spelt.left(i);
        lastPrefix = p;
        if (p.size() < MinLength)
            continue;
        // The consonant form is put among the beginnings of its own length, which keeps the
        // candidates sorted by length.
        if (i == skeleton.size())
            candidates << skeletonEntry;
        candidates << p + suffix;
        if (q != p && !trimmedView(QStringView(q)).isEmpty() && !candidates.contains(q + suffix))
            candidates << q + suffix;
    }
    // Covers a consonant form as long as the word, which the loop never reaches. "GmbH" with a
    // point thus gives "GmbH." ahead of the rest, regardless of MinLength. For a single letter
    // lastPrefix is empty and nothing is added.
    if (skeleton.size() >= Content.size() && !trimmedView(QStringView(lastPrefix)).isEmpty() &&
        !candidates.contains(skeletonEntry))
        ResultList.Add(skeletonEntry);
    // Candidates were collected from short to long, so going backwards puts the longest first.
    for (qsizetype i = candidates.size() - 1; i >= 0; --i)
        ResultList.Add(candidates[i]);
    return ResultList;
}

} // namespace zq
