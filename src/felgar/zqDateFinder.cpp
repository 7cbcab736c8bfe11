/*
 * Finds dates in free text and returns them as yyyy-mm-dd. GetAllDates drives the work: it can
 * first turn month names into numbers, collects candidates by the patterns of one region (0 day
 * first, 1 month first, 2 year first) or rates the three regions when RegionId is 4, falls back to
 * dates without a day, and passes each candidate to CheckDate. Patterns carry a mark that is
 * replaced by the delimiter just before matching. Compiled expressions and region patterns are
 * cached per thread, while the month label tables are shared and built once.
 */
#include "felgar/zqDateFinder.h"

#include "felgar/zqFelgarClock.h"
#include "felgar/zqFelgarTools_p.h"
#include "felgar/zqRegex_p.h"
#include "felgar/zqStringTools_classes_p.h"
#include "platform/rtl/StrUtils.h"
#include "text/zqDateTime.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include <QtCore/QHash>
#include <QtCore/QStringMatcher>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

using namespace zq::rtl;

namespace zq {

using namespace zqfelgar_detail;

namespace {

// --- Patterns ---------------------------------------------------------------------------------

const QString kDay = QStringLiteral("(([0-3]{1}[0-9]{1})|([ ]{0,1}[1-9]{1}))");
const QString kShortDay = QStringLiteral("([0-3]{0,1}[0-9]{1})");
// 13 to 39: a number above 12 cannot be a month, so a match settles which part is the day.
const QString kUnambiguousDay = QStringLiteral("(([2-3]{1}[0-9]{1})|(1[3-9]{1}))");
const QString kMonth = QStringLiteral("(([0]{0,1}[1-9]{1})|(1[0-2]{1}))");
// A single digit needs a zero or a blank before it here, unlike in kMonth: "05" or " 5", but not a
// bare "5".
const QString kPaddedMonth = QStringLiteral("(([0 ]{1}[1-9]{1})|(1[0-2]{1}))");
// Takes a month whose leading character was read as a dot, such as ".05" or ".12".
const QString kDottedMonth = QStringLiteral("(([\\.0]{2}[1-9]{0,1})|(\\.1[0-2]{1}))");
const QString kYear4 = QStringLiteral("(18|19|20|21)[0-9]{2,2}");
// 00 to 29 and 70 to 99; two digits from 30 to 69 are not taken for a year.
const QString kYear2 = QStringLiteral("[0-27-9]{1}[0-9]{1}");
// The mark stands inside a character class, so the delimiter that replaces it needs no escaping:
// "." gives "([.]{1})", which matches a dot and not any character.
const QString kDelimiter = QStringLiteral("([#1#]{1})");
const QString kBlank = QStringLiteral("[ ]{1}");
const QString kDelimiterMark = QStringLiteral("#1#");

// A month between dots with a four-digit year and no day, as in ".05.2023"; TestMonthDateValue
// puts the day in front.
const QString kDottedMonthYear = QStringLiteral(
    "(([\\.]{1})((01|02|03|04|05|06|07|08|09|10|11|12)|([0-9]{1}))([\\.]{1})([1|2]{1})([0-9]{3}))\\b");
// The year-first counterpart, as in "2023.05."; a blank before the first dot is allowed and
// removed later.
const QString kYearDottedMonth =
    QStringLiteral("\\b(([1|2]{1})([0-9]{3}))(([\\.]{1})|([ "
                   "]{1})([\\.]{1}))((01|02|03|04|05|06|07|08|09|10|11|12)|([0-9]{1}))([\\.]{1})");

// Tried in this order; in GetDatesAboutRegExResult a later delimiter replaces an earlier one only
// with more dates, or with as many when the rule holds.
const char16_t *const kDelimiters[] = {u".", u"-", u"/"};

// The last two digits of the current year, as a pattern piece.
QString thisYear()
{
    // 2005 gives "(05)": without the padding the piece would match a single digit.
    quint16 y, m, d;
    DecodeDate(TzqFelgarClock::Now(), y, m, d);
    return u'(' + QString::number(y % 100).rightJustified(2, u'0') + u')';
}

QString pattern(std::initializer_list<QString> pieces)
{
    QString p = QStringLiteral("(");
    for (const QString &piece : pieces)
        p += piece;
    return p + u')';
}

struct RegionPatterns
{
    // main1 wants a four-digit year; main2 takes a two-digit one and wants a blank on both sides,
    // so that it does not match inside a longer number. The rule patterns are narrower and match
    // dates that speak for this region's order.
    QString main1, main2;
    std::vector<std::pair<QString, QString>> rules; // pairs of rule patterns, tried in order
};

// The patterns of region 0, 1 or 2 for the year piece given; D stands for the delimiter piece.
RegionPatterns buildRegionPatterns(qint32 region, const QString &year)
{
    // In the rules a two-digit year has to be the current one, given by the piece year, whereas
    // main2 takes the whole range of kYear2.
    const QString &D = kDelimiter;
    switch (region) {
    case 1:
        return {pattern({kPaddedMonth, D, kShortDay, D, kYear4}),
                pattern({kBlank, kMonth, D, kShortDay, D, kYear2, kBlank}),
                {{pattern({kMonth, D, kUnambiguousDay, D, kYear4}),
                  pattern({kBlank, kMonth, D, kUnambiguousDay, D, year, kBlank})},
                 {pattern({kDottedMonth, D, kShortDay, D, kYear4}),
                  pattern({kBlank, kDottedMonth, D, kShortDay, D, year, kBlank})}}};
    case 2: {
        // A leading four-digit year already tells the order, so the same pattern serves as search
        // and as rule.
        const QString main1 = pattern({kYear4, D, kMonth, D, kShortDay});
        return {main1,
                pattern({kBlank, kYear2, D, kMonth, D, kShortDay, kBlank}),
                {{main1, pattern({kBlank, year, D, kMonth, D, kShortDay, kBlank})}}};
    }
    default:
        return {pattern({kDay, D, kMonth, D, kYear4}),
                pattern({kBlank, kDay, D, kMonth, D, kYear2, kBlank}),
                {{pattern({kUnambiguousDay, D, kMonth, D, kYear4}),
                  pattern({kBlank, kUnambiguousDay, D, kMonth, D, year, kBlank})}}};
    }
}

// The patterns of region 0, 1 or 2 for the current year, built once per thread and year: every
// found date is checked against them.
const RegionPatterns &regionPatterns(qint32 region)
{
    // The year is part of the key, so a thread that runs past New Year builds new patterns instead
    // of using last year's.
    thread_local std::map<std::pair<qint32, QString>, RegionPatterns> built; // keeps its entries in place
    std::pair<qint32, QString> key{region, thisYear()};
    auto it = built.find(key);
    if (it == built.end())
        it = built.emplace(key, buildRegionPatterns(region, key.second)).first;
    return it->second;
}

// Compiled once per thread: the patterns are few and fixed (the year piece changes yearly).
const QRegularExpression &compiled(const QString &p)
{
    // A growing QHash may move its entries, so the returned reference has to be used before the
    // next new pattern is inserted; appendMatches does so at once.
    thread_local QHash<QString, QRegularExpression> cache;
    auto it = cache.find(p);
    if (it == cache.end())
        it = cache.insert(p, TzqStrings::CompileRegEx(p));
    return *it;
}

void appendMatches(const QString &p, const QString &content, QStringList &results)
{
    results += AllMatches(compiled(p), content);
}

// Every match of Pattern1, then of Pattern2, with the delimiter put in.
void matchDatePatterns(const QString &pattern1, const QString &pattern2, const QString &content,
                       const QString &delimiter, QStringList &results)
{
    // The mark is replaced in a copy, since the pattern itself is cached and needed again for the
    // next delimiter.
    for (const QString *p : {&pattern1, &pattern2})
        appendMatches(QString(*p).replace(kDelimiterMark, delimiter), content, results);
}

void addAll(TStringList &list, const QStringList &lines)
{
    for (const QString &line : lines)
        list.Add(line);
}

QString normalizeDateDelimiters(const QString &text, const QString &S, bool replaceAll)
{
    QString t = text;
    auto replace = [&t, &S](const QString &what) { t.replace(what, S); };
    auto unlessSeparator = [&](const QString &what) {
        if (S != what)
            replace(what);
    };
    // The spaced forms go before the bare character, so that the blanks vanish with it: with S
    // "-", "12 / 05 . 2023" becomes "12-05-2023". In the other order "12 / 05" would turn into "12
    // - 05". A comma is replaced only together with a blank after it.
    if (replaceAll) {
        for (const char16_t *w : {u" / ", u" /"})
            replace(QString::fromUtf16(w));
        unlessSeparator(QStringLiteral("/"));
        for (const char16_t *w : {u" . ", u" .", u". "})
            replace(QString::fromUtf16(w));
        unlessSeparator(QStringLiteral("."));
        for (const char16_t *w : {u" \\\\ ", u" \\"})
            replace(QString::fromUtf16(w));
        unlessSeparator(QStringLiteral("\\"));
        for (const char16_t *w : {u" ' ", u" '"})
            replace(QString::fromUtf16(w));
        unlessSeparator(QStringLiteral("'"));
        for (const char16_t *w : {u" - ", u" -", u" , ", u", "})
            replace(QString::fromUtf16(w));
        unlessSeparator(QStringLiteral("-"));
    } else {
        // In this mode a lone blank is a separator too: "12 05 2023" becomes "12-05-2023" for S
        // "-".
        for (const char16_t *w : {u"/", u" ", u".", u"\\", u"'", u"-"})
            unlessSeparator(QString::fromUtf16(w));
    }
    t = TzqStrings::DeleteFlagWhenBeginOrEnd(t, S, EACH_POS);
    return TzqStrings::RemoveMoreThenOn(t, QStringLiteral("-"));
}

// Replaces letters that look like digits from position on, one for one, so the length stays the
// same: "O5-l2-2O23" becomes "05-12-2023". It would spoil ordinary words, so it is meant for text
// already taken for a date.
QString fixOCRDigitsInDate(const QString &text, qsizetype position)
{
    QString t = text;
    for (qsizetype i = std::max<qsizetype>(position, 0); i < t.size(); ++i) {
        switch (t.at(i).unicode()) {
        case u'O':
        case u'o':
        case u'\u00D3':
        case u'\u00D2':
            t[i] = u'0';
            break;
        case u'L':
        case u'l':
        case u'I':
        case u'|':
            t[i] = u'1';
            break;
        case u'B':
            t[i] = u'8';
            break;
        default:
            break;
        }
    }
    return t;
}

QString normalizeDateString(const QString &text, qint32 regionId, const QString &delimiters)
{
    // The blanks at both ends let the patterns for two-digit years, which demand them, match a
    // date that fills the whole text, such as "5-12-23". A line break becomes a blank for the same
    // reason.
    const QString content = u' ' + QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")) + u' ';
    // Any region other than 1 and 2 is read day first here, including 4, which stands for an
    // unknown order.
    const RegionPatterns &p = regionPatterns(regionId == 1 || regionId == 2 ? regionId : 0);
    QStringList results;
    for (const QString &delimiter : delimiters.split(u','))
        matchDatePatterns(p.main1, p.main2, content, delimiter, results);
    // Delimiters are tried in the order given and four-digit years before two-digit ones, so the
    // first result prefers the full year.
    return results.isEmpty() ? QString() : results.first();
}

QString regionDateFormat(qint32 regionId)
{
    // The formats are written with dashes, which is why CheckDate turns the delimiters into dashes
    // before it reads the date.
    switch (regionId) {
    case 0:
        return QStringLiteral("dd-mm-yyyy");
    case 1:
        return QStringLiteral("mm-tt-yyyy");
    default:
        return QStringLiteral("yyyy-mm-dd");
    }
}

constexpr double kNoDate = -1.0e7; // before every date a format can give

QString isoDate(TDateTime d)
{
    quint16 y, m, day;
    DecodeDate(d, y, m, day);
    return QStringLiteral("%1-%2-%3")
        .arg(y, 4, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

// --- Month labels ---------------------------------------------------------------------------

struct LabelLine
{
    // Labels separated by commas without blanks, as split takes them literally, and in lower case,
    // because the text is lower-cased before the search.
    const char16_t *labels;
    // The month of each label; empty: the label's position in its line.
    std::vector<quint8> months;
};

std::vector<std::pair<QString, quint8>> parseLine(const LabelLine &line)
{
    std::vector<std::pair<QString, quint8>> labels;
    const QStringList names = QString::fromUtf16(line.labels).split(u',');
    // A month list has to be as long as its line of labels: at() throws on a shorter one while the
    // table is being built.
    for (qsizetype i = 0; i < names.size(); ++i)
        labels.emplace_back(names.at(i),
                            line.months.empty() ? quint8(i + 1) : line.months.at(std::size_t(i)));
    return labels;
}

// The built-in labels in search order, each with its month. Most lines list one label per
// month in calendar order; the Polish line has two per month, and the short forms of several
// languages are grouped by month.
const std::vector<std::vector<std::pair<QString, quint8>>> &monthLabels()
{
    // Built on first use and then only read, so threads can share it. The order of the lines
    // matters: the full names come before most short forms, and a label replaced early is no
    // longer there for a later line.
    static const auto table = [] {
        const std::vector<quint8> pairs{1, 1, 2, 2, 3, 3, 4,  4,  5,  5,  6,  6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12};
        const LabelLine lines[] = {
            {u"januar,februar,m\u00E4rz,april,mai,juni,juli,august,september,oktober,november,dezember", {}},
            {u"janvier,f\u00E9vrier,mars,avril,mai,juin,juillet,ao\u00FBt,septembre,octobre,novembre,"
             u"d\u00E9cembre",
             {}},
            {u"january,february,marche,april,may,juni,juli,august,september,october,november,december", {}},
            {u"gennaio,febbraio,marzo,aprile,maggio,giugno,luglio,agosto,settembre,ottobre,novembre,dicembre",
             {}},
            {u"enero,febrero,marzo,abril,mayo,junio,julio,agosto,septiembre,octubre,noviembre,diciembre", {}},
            {u"stycze\u0144,stycznia,luty,lutego,marzec,marca,kwiecie\u0144,kwietnia,maj,maja,czerwiec,"
             u"czerwca,lipiec,"
             u"lipca,sierpie\u0144,sierpnia,wrzesie\u0144,wrze\u015Bnia,pa\u017Adziernik,pa\u017Adziernika,"
             u"listopad,"
             u"listopada,grudzie\u0144,grudnia",
             pairs},
            {u"leden,\u00FAnor,b\u0159ezen,duben,kv\u011Bten,\u010Derven,\u010Dervenec,srpen,"
             u"z\u00E1\u0159\u00ED,"
             u"\u0159\u00EDjen,listopad,prosinec",
             {}},
            {u"janu\u00E1r,febru\u00E1r,marec,apr\u00EDl,m\u00E1j,j\u00FAn,j\u00FAl,august,september,"
             u"okt\u00F3ber,"
             u"november,december",
             {}},
            {u"tammikuu,helmikuu,maaliskuu,huhtikuu,toukokuu,kes\u00E4kuu,hein\u00E4kuu,elokuu,syyskuu,"
             u"lokakuu,"
             u"marraskuu,joulukuu",
             {}},
            {u"januari,februari,mars,april,maj,juni,juli,augusti,september,oktober,november,december", {}},
            {u"januari,februari,marts,april,maj,juni,juli,augusti,september,oktober,november,december", {}},
            {u"jan\u00FAar,febr\u00FAar,mars,apr\u00EDl,ma\u00ED,j\u00FAn\u00ED,j\u00FAl\u00ED,"
             u"\u00E1g\u00FAst,"
             u"september,okt\u00F3ber,n\u00F3vember,desember",
             {}},
            {u"ocak,\u015Fubat,mart,nisan,may\u0131s,haziran,temmuz,a\u011Fustos,eyl\u00FCl,ekim,kas\u0131m,"
             u"aral\u0131k",
             {}},
            {u"ene,feb,mar,abr,may,jun,jul,ago,sep,oct,nov,dic", {}},
            {u"jan,feb,m\u00E4r,apr,mai,jun,jul,aug,sept,okt,nov,dez", {}},
            // The fifth label repeats "mar": March, like the third.
            {u"jan,feb,mar,apr,mar,jun,jul,aug,sep,oct,nov,dec", {1, 2, 3, 4, 3, 6, 7, 8, 9, 10, 11, 12}},
            {u"jan,sty,led,tam,oca,feb,lut,\u00FAno,hel,\u015Fub,m\u00E4r,mar,b\u0159e",
             {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3}},
            {u"maa,apr,kwi,dub,huh,nis,mai,may,maj,kv\u011B,m\u00E1j,tou,ma\u00ED",
             {3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5}},
            {u"jun,cze,\u010Der,j\u00FAn,kes,j\u00FAn,haz,sie,srp,elo,\u00E1g\u00FA,a\u011Fu",
             {6, 6, 6, 6, 6, 6, 6, 8, 8, 8, 8, 8}},
            {u"sep,wrz,z\u00E1\u0159,syy,eyl,okt,oct,pa\u017A,\u0159\u00EDj,lok,eki",
             {9, 9, 9, 9, 9, 10, 10, 10, 10, 10, 10}},
            {u"okt,oct,pa\u017A,\u0159\u00EDj,lok,eki,nov,lis,list,marr,n\u00F3v,kas",
             {10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11}},
            {u"dez,dec,gru,pro,jou,des,ara", {12, 12, 12, 12, 12, 12, 12}},
            {u"gen,feb,mar,apr,mag,giu,lug,ago,set,ott,nov,dic", {}},
        };
        std::vector<std::vector<std::pair<QString, quint8>>> t;
        for (const LabelLine &line : lines)
            t.push_back(parseLine(line));
        return t;
    }();
    return table;
}

const QHash<QString, quint8> &monthOfLabel()
{
    // The reverse of the label table. A label listed more than once keeps the month of its last
    // entry, so repeated labels should agree on their month.
    static const QHash<QString, quint8> months = [] {
        QHash<QString, quint8> h;
        for (const auto &line : monthLabels())
            for (const auto &[label, month] : line)
                h.insert(label, month);
        return h;
    }();
    return months;
}

bool isLetterAt(const QString &text, qsizetype i)
{
    // Positions outside the text count as no letter, so a word may end with the text.
    return i >= 0 && i < text.size() && text.at(i).isLetter();
}

using Spans = std::vector<std::pair<qsizetype, qsizetype>>;

// Where pattern occurs in text, overlapping occurrences included, in text order.
std::vector<qsizetype> occurrencesOf(const QString &text, const QString &pattern)
{
    std::vector<qsizetype> at;
    const QStringMatcher matcher(pattern);
    // Moving on by one character instead of the pattern's length keeps overlapping hits; bounded
    // decides which of them count.
    for (qsizetype hit = matcher.indexIn(text); hit >= 0; hit = matcher.indexIn(text, hit + 1))
        at.push_back(hit);
    return at;
}

// Of the occurrences of a pattern (every one, in text order), those whose word (wordLength
// characters from wordAt inside the pattern) stands alone: no letter right after it, and before
// it a character that `before` accepts (the start of the text counts as accepted when
// acceptStart). Each is taken when it does not overlap the one taken before it.
template <typename Before>
Spans bounded(const QString &text, const std::vector<qsizetype> &occurrences, qsizetype patternLength,
              qsizetype wordAt, qsizetype wordLength, Before before, bool acceptStart)
{
    Spans hits;
    qsizetype from = 0;
    for (qsizetype hit : occurrences) {
        // Two hits can share a blank: in " may may " the pattern " may " occurs at 0 and 4, and
        // after the first is taken the next may start at 5 at the earliest. A rejected hit does
        // not move from, so it blocks no overlapping one.
        if (hit < from)
            continue;
        const qsizetype wordStart = hit + wordAt;
        const bool startOk = wordStart == 0 ? acceptStart : before(text.at(wordStart - 1));
        if (!startOk || isLetterAt(text, wordStart + wordLength))
            continue;
        hits.emplace_back(hit, patternLength);
        from = hit + patternLength;
    }
    return hits;
}

template <typename Before>
Spans boundedHits(const QString &text, const QString &pattern, qsizetype wordAt, qsizetype wordLength,
                  Before before, bool acceptStart)
{
    return bounded(text, occurrencesOf(text, pattern), pattern.size(), wordAt, wordLength, before,
                   acceptStart);
}

// Replaces the occurrences boundedHits finds.
template <typename Before>
void replaceBounded(QString &text, const QString &pattern, qsizetype wordAt, qsizetype wordLength,
                    const QString &replacement, Before before, bool acceptStart)
{
    const Spans hits = boundedHits(text, pattern, wordAt, wordLength, before, acceptStart);
    if (hits.empty())
        return;
    // Built anew from the pieces between the hits, because the hit positions refer to the
    // unchanged text.
    QString out;
    qsizetype from = 0;
    for (const auto &[hit, length] : hits) {
        out += QStringView(text).mid(from, hit - from);
        out += replacement;
        from = hit + length;
    }
    out += QStringView(text).mid(from);
    text = out;
}

bool notLetter(QChar c)
{
    return !c.isLetter();
}

// The label's variants with the separator and blanks, each replaced where the label stands
// as a whole word.
void replaceLabel(EditedText &text, const QString &L, const QString &S, const QString &R)
{
    const QString blank = QStringLiteral(" ");
    // Longer variants come first, so that blanks and separators around the label go with it and do
    // not double those in R. The number is where the label starts inside the variant. With L
    // "mai", S "." and R ".05.", "12 mai 2023" fits the third variant and becomes "12.05.2023".
    const std::pair<QString, qsizetype> variants[] = {
        {blank + L + S + blank, 1},
        {blank + L + S, 1},
        {blank + L + blank, 1},
        {S + L + blank, S.size()},
        {S + L + S, S.size()},
        {L + blank, 0},
        {L, 0},
    };
    // Every variant holds the label: its occurrences are those of the label with the variant
    // around them, found again only after a replacement.
    std::vector<qsizetype> labels = occurrencesOf(text.Text(), L);
    for (const auto &[p, at] : variants) {
        const QString &t = text.Text();
        std::vector<qsizetype> occurrences;
        for (qsizetype label : labels) {
            const qsizetype hit = label - at;
            // A label at the very start or end of the text has no room for the characters a
            // variant wants around it.
            if (hit >= 0 && hit + p.size() <= t.size() && QStringView(t).mid(hit, p.size()) == p)
                occurrences.push_back(hit);
        }
        const Spans hits = bounded(t, occurrences, p.size(), at, L.size(), notLetter, true);
        if (hits.empty())
            continue;
        text.Replace(hits, R);
        // The replacement shifts the text, so the old positions no longer hold for the variants
        // still to come.
        labels = occurrencesOf(text.Text(), L);
    }
}

// Ordinal words: "the" and "of" as words, and the endings of ordinal numbers ("1st", "3rd",
// "1er") right after a digit.
void removeOrdinals(QString &text)
{
    struct Ordinal
    {
        const char16_t *text;
        qsizetype wordAt;
        qsizetype wordLength;
        bool ending;
    };
    // The forms with a blank come before the bare ones, so the blank goes too. Endings need a
    // digit before them, which keeps the "st" of "august". "1st of.05.2023" loses "st" and then "
    // of" and becomes "1.05.2023".
    static const Ordinal ordinals[] = {
        {u" the", 1, 3, false}, {u"the ", 0, 3, false}, {u"the", 0, 3, false}, {u"st", 0, 2, true},
        {u"nd", 0, 2, true},    {u"rd", 0, 2, true},    {u"th", 0, 2, true},   {u" of", 1, 2, false},
        {u"of", 0, 2, false},   {u"er ", 0, 2, true},   {u"er", 0, 2, true},
    };
    for (const Ordinal &o : ordinals) {
        if (o.ending)
            replaceBounded(text, QString::fromUtf16(o.text), o.wordAt, o.wordLength, QString(), IsDigitUnit,
                           false);
        else
            replaceBounded(text, QString::fromUtf16(o.text), o.wordAt, o.wordLength, QString(), notLetter,
                           true);
    }
}

// Works in steps that build on each other: lower case and uniform separators, then month names to
// numbers, then ordinal words, which can stand alone only once the names beside them are gone.
// Text is changed even when no month is found; the return value tells only about months.
bool replaceMonthLabels(QString &Text, const QString &S, const QString &MonthLable, bool approximate)
{
    Text = normalizeDateDelimiters(LowerCaseStr(Text), S, true);
    // The blank put after each dot is taken out again below, after the labels and ordinals are
    // done.
    if (approximate)
        Text.replace(u'.', QStringLiteral(". "));
    bool found = false;
    if (MonthLable.isEmpty()) {
        EditedText text(Text);
        for (const auto &line : monthLabels()) {
            for (const auto &[label, month] : line) {
                QString L = label;
                if (approximate) {
                    QString hit = text.Accepted(L, 75);
                    if (hit.isEmpty())
                        hit = text.Accepted(L + S, 75);
                    // A hit must be this month's name: neither a longer word that holds the label
                    // ("mail") nor another month's name ("juli" for "juni").
                    const quint8 hitMonth = monthOfLabel().value(hit, month);
                    // A misspelt hit that is no label itself falls back to this label's month and
                    // so passes the month test.
                    if (!hit.isEmpty() && hitMonth == month && !(hit.size() > L.size() && hit.contains(L))) {
                        // From here on the spelling found in the text is the one to replace, not
                        // the label from the table.
                        L = hit;
                        found = true;
                    }
                }
                // Every variant holds the label as a whole word: without one there is nothing to replace.
                if (!text.HasWholeWord(L))
                    continue;
                found = true;
                // Two digits with separators on both sides, so that May becomes ".05." for S "."
                // and fits the numeric patterns.
                replaceLabel(text, L, S, S + QString::number(month).rightJustified(2, u'0') + S);
            }
        }
        Text = text.Text();
    }
    removeOrdinals(Text);
    if (approximate)
        Text.replace(QStringLiteral(". "), QStringLiteral("."));
    // Commas become separators only when a month was found, since they may then belong to a date.
    // The replacement can also leave a dot before the separator: "12. mai 2023" turns into
    // "12..05.2023" and is folded to "12.05.2023".
    if (found) {
        Text.replace(u',', S);
        Text.replace(u'.' + S, S);
    }
    return found;
}

struct RegionResult
{
    // What one region found during detection: its matches with any delimiter, the count of its
    // best delimiter, and whether an unambiguous date backed that delimiter.
    TStringList list;
    qint32 count = 0;
    QString delimiter;
    bool rule = false;
};

} // namespace

// --- Public operations ---------------------------------------------------------------------------

bool TzqDateFinder::ReplaceMonthLablesEx(QString &Text, const QString &DateSeparator,
                                         const QString &MonthLable)
{
    return replaceMonthLabels(Text, DateSeparator, MonthLable, true);
}

bool TzqDateFinder::ReplaceMonthLables(QString &Text, const QString &DateSeparator, const QString &MonthLable)
{
    return replaceMonthLabels(Text, DateSeparator, MonthLable, false);
}

// Adds the region's matches for each delimiter to ResultList and reports the best delimiter.
// MaxCount and Is100ProcentRuleTrue are read or kept as well as written: a delimiter has to reach
// the MaxCount passed in, and the flag is not reset, so callers start with 0 and false.
TStringList &TzqDateFinder::GetDatesAboutRegExResult(const QString &Content, qint32 RegionType,
                                                     TStringList &UsedDelimiterList, QString &BestDelimiter,
                                                     qint32 &MaxCount, bool &Is100ProcentRuleTrue,
                                                     TStringList &ResultList)
{
    // Line breaks are removed without a blank, so a date broken after its delimiter is joined:
    // "12.05." and "2023" on the next line give "12.05.2023".
    const QString content = u' ' + QString(Content).remove(QStringLiteral("\r\n")) + u' ';
    const RegionPatterns &p = regionPatterns(RegionType == 1 || RegionType == 0 ? RegionType : 2);
    QStringList rules;
    bool first = true;
    for (const char16_t *d : kDelimiters) {
        const QString delimiter = QString::fromUtf16(d);
        // For the first delimiter the entries the list held before count as well.
        const qint32 before = first ? 0 : ResultList.Count();
        first = false;
        QStringList found;
        matchDatePatterns(p.main1, p.main2, content, delimiter, found);
        addAll(ResultList, found);
        const qint32 count = ResultList.Count() - before;
        if (count > 0)
            UsedDelimiterList.Add(delimiter);
        // The rule list is kept across the delimiters: once the rule holds, it holds.
        bool rule = false;
        for (const auto &[rule1, rule2] : p.rules) {
            matchDatePatterns(rule1, rule2, content, delimiter, rules);
            rule = !rules.isEmpty();
            if (rule)
                break;
        }
        // On equal counts the rule decides: two dates such as 01.02.2023 give way to two with
        // slashes if one of those is 25/12/2023, whose 25 can only be the day. A count of 0 does
        // not win even when the rule holds.
        if (count > MaxCount || (count == MaxCount && count > 0 && rule)) {
            MaxCount = count;
            BestDelimiter = delimiter;
            if (rule)
                Is100ProcentRuleTrue = true;
        }
    }
    return ResultList;
}

// Handles dates that give just month and year. The order with more matches wins and sets
// RegionType; a tie, including no match at all, goes to year first and sets 2.
TStringList &TzqDateFinder::TestMonthDateValue(const QString &Content, qint32 &RegionType,
                                               TStringList &ResultList)
{
    QStringList monthFirst;
    QStringList yearFirst;
    appendMatches(kDottedMonthYear, Content, monthFirst);
    appendMatches(kYearDottedMonth, Content, yearFirst);
    if (yearFirst.size() < monthFirst.size()) {
        addAll(ResultList, monthFirst);
        RegionType = 0;
    } else {
        for (const QString &m : yearFirst)
            ResultList.Add(QString(m).remove(u' '));
        RegionType = 2;
    }
    // The first of the month is filled in: ".05.2023" becomes "01.05.2023" and "2023.05." becomes
    // "2023.05.01". Entries without the open dot are dropped, also those the list held before. The
    // loop runs backwards because Delete shifts the later entries.
    for (qint32 i = ResultList.Count() - 1; i >= 0; --i) {
        const QString entry = ResultList[i];
        if (RegionType == 0 && entry.startsWith(u'.'))
            ResultList.SetStrings(i, QStringLiteral("01") + entry);
        else if (RegionType == 2 && entry.endsWith(u'.'))
            ResultList.SetStrings(i, entry + QStringLiteral("01"));
        else
            ResultList.Delete(i);
    }
    return ResultList;
}

// Reads one candidate and returns it as yyyy-mm-dd, or an empty string when no format fits.
// Probability is set to 100 on success and otherwise left as the caller had it.
QString TzqDateFinder::CheckDate(const QString &DateStr, qint32 RegionId, qint32 &Probability)
{
    const QString dash = QStringLiteral("-");
    QString s = normalizeDateDelimiters(DateStr, dash, true);
    // The length of a complete numeric date, from "1-5-2023" to "01-05-2023"; other lengths keep
    // their letters.
    if (s.size() >= 8 && s.size() <= 10)
        s = fixOCRDigitsInDate(s, 0);
    s = normalizeDateString(s, RegionId, dash);
    // A date that cannot be read in the region's own order is not given up: it goes on to the loop
    // over the three orders, where region 4 starts directly.
    if (RegionId != 4) {
        const TDateTime d = TzqDateTime::StrToDateExt(s, QList<QString>{regionDateFormat(RegionId)}, kNoDate);
        if (d != kNoDate) {
            Probability = 100;
            return isoDate(d);
        }
    }
    // Every order; the date nearest to today wins, the earlier format on a tie.
    const TDateTime today = TzqFelgarClock::Now();
    TDateTime kept = kNoDate;
    qint32 nearest = 0;
    for (qint32 region : {0, 1, 2}) {
        const TDateTime d = TzqDateTime::StrToDateExt(s, QList<QString>{regionDateFormat(region)}, kNoDate);
        if (d == kNoDate)
            continue;
        // Counted in whole days without sign, so past and future dates are treated alike.
        const qint32 distance = DaysBetween2(d, today);
        if (kept == kNoDate || distance < nearest) {
            kept = d;
            nearest = distance;
        }
    }
    if (kept == kNoDate)
        return QString();
    Probability = 100;
    return isoDate(kept);
}

TStringList &TzqDateFinder::GetAllDates(const QString &Content, qint32 &RegionId,
                                        bool GetWordDateFormatAndReplace, TStringList &AllDatesList)
{
    QString content = Content;
    if (GetWordDateFormatAndReplace)
        (void)ReplaceMonthLablesEx(content, QStringLiteral("."), QString()); // found or not, the text goes on
    // Region 4 asks for detection, and the region found is written back to RegionId for the caller
    // and for CheckDate below.
    if (RegionId == 4) {
        // Detection: each region rated on its own; the one with most dates wins, an unambiguous
        // date breaks a tie.
        TStringList used;
        // The three regions share this list, so a delimiter used by several of them is kept once.
        used.SetSorted(true);
        used.SetDuplicates(dupIgnore);
        std::array<RegionResult, 3> r;
        for (qint32 k = 0; k < 3; ++k)
            GetDatesAboutRegExResult(content, k, used, r[k].delimiter, r[k].count, r[k].rule, r[k].list);
        // Each count is that of the region's best delimiter, not the sum: three dates with dots
        // and two with slashes count as 3, though the region's list holds all five.
        const qint32 m0 = r[0].count, m1 = r[1].count, m2 = r[2].count;
        qint32 chosen = -1;
        // "05.06.2023" fits both day first and month first, once each, and has no number above 12.
        // With neither rule true the tie goes to region 0, so it is read as 5 June. Between
        // regions 1 and 2 an undecided tie goes to 2.
        if (m0 > m1 && m0 > m2)
            chosen = 0;
        else if (m1 > m0 && m1 > m2)
            chosen = 1;
        else if (m2 > m0 && m2 > m1)
            chosen = 2;
        else if (m0 == m1 && m0 > m2)
            chosen = r[1].rule && !r[0].rule ? 1 : 0;
        else if (m0 == m2 && m0 > m1)
            chosen = r[2].rule && !r[0].rule ? 2 : 0;
        else if (m1 == m2 && m1 > m0)
            chosen = r[1].rule && !r[2].rule ? 1 : 2;
        else if (m0 > 0)
            chosen = r[2].rule && !r[0].rule && !r[1].rule   ? 2
                     : r[1].rule && !r[0].rule && !r[2].rule ? 1
                                                             : 0;
        AllDatesList.Clear();
        if (chosen < 0) {
            RegionId = 3;
        } else {
            RegionId = chosen;
            AllDatesList.Assign(r[std::size_t(chosen)].list);
        }
    } else {
        TStringList used;
        QString bestDelimiter;
        qint32 maxCount = 0;
        bool rule = false;
        // The list is not cleared here, unlike after detection: entries the caller left in it
        // count for the first delimiter and are checked below with the rest.
        GetDatesAboutRegExResult(content, RegionId, used, bestDelimiter, maxCount, rule, AllDatesList);
    }
    // The fallback sets RegionId to 0 or 2 even if it finds nothing, so a region given by the
    // caller can change too.
    if (AllDatesList.Count() == 0)
        TestMonthDateValue(content, RegionId, AllDatesList);
    // Backwards, so that deleting an entry does not move those still to be checked. What remains
    // is in the text form of CheckDate, whatever order and delimiter it was found in.
    for (qint32 i = AllDatesList.Count() - 1; i >= 0; --i) {
        const QString entry = Trim(AllDatesList[i]);
        qint32 probability = 0;
        const QString date = entry.isEmpty() ? QString() : Trim(CheckDate(entry, RegionId, probability));
        if (date.isEmpty())
            AllDatesList.Delete(i);
        else
            AllDatesList.SetStrings(i, date);
    }
    return AllDatesList;
}

qint32 TzqDateFinder::WeekOfDate(TDateTime ADateValue)
{
    // The time of day is cut off, as it would shift the rounding below.
    const double date = std::trunc(ADateValue.value());
    quint16 y, m, d, dow;
    DecodeDateFully(date, y, m, d, dow); // dow: Sunday 1 .. Saturday 7
    quint16 year, month, day;
    // The Wednesday of the week from Sunday to Saturday; the year it falls in is the year the week
    // belongs to.
    DecodeDate(date + 4 - dow, year, month, day);
    // Days from 1 January to the next Sunday, in weeks, rounded. Saturday 1 January 2022 has its
    // Wednesday in 2021, so it gives (365 + 1) / 7 = 52.3 and week 52; Sunday 1 January 2023 gives
    // 7 / 7 and week 1.
    return qint32(std::nearbyint((date + 8 - dow - EncodeDate(year, 1, 1)) / 7.0));
}

qint32 TzqDateFinder::DaysBetween2(TDateTime Datetime1, TDateTime DateTime2)
{
    // The order of the arguments does not matter, and a begun day does not count: a difference of
    // 1.9 days gives 1.
    return qint32(std::trunc(std::fabs(Datetime1.value() - DateTime2.value())));
}

TStringList &TzqDateFinder::GetAllDatesEx(QString &Content, qint32 &RegionId, TStringList &AllDatesList)
{
    return AllDatesList;
}

} // namespace zq
