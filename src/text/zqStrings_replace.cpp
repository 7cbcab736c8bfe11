/*
 * Replaces, inserts and removes pieces of QString and QByteArray texts, returning the changed text
 * and leaving the arguments as they were. The plain replacements run in two steps: findAll
 * collects the positions of the hits, then replaceAt copies the text once with the new pieces in
 * place. On top of these stand one-pass, case-ignoring, repeated and list-driven variants, the
 * last passing the result of each pair on to the next. Other methods change only what stands at a
 * certain place, such as inside quotation marks, behind a marker or at either end. Several of them
 * ask PosW for a position, which is 1-based, with 0 for not found.
 */
#include "text/zqStrings.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "text/zqAnsiStringList.h"
#include "text/zqStrings_p.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace zq::rtl;

namespace zq {

using namespace text_p;

namespace {

// Builds content with the slen-long occurrences at hits replaced, in one allocation.
template <class Text, class View>
Text replaceAt(const Text &content, const std::vector<qsizetype> &hits, qsizetype slen, View replacement)
{
    // Without a hit the text is handed back as it is, sharing its data instead of allocating a
    // copy.
    if (hits.empty())
        return content;
    using Unit = typename Text::value_type;
    const qsizetype rlen = replacement.size();
    // The length has to be exact, because the buffer starts uninitialised and only the copies
    // below fill it. So hits must be ascending, lie inside content and be at least slen apart.
    // Turning "--" into "-" in "a--b--c" gives 7 + 2 * (1 - 2) = 5 units.
    Text out(content.size() + qsizetype(hits.size()) * (rlen - slen), Qt::Uninitialized);
    Unit *d = out.data();
    const Unit *s = content.constData();
    qsizetype from = 0;
    for (const qsizetype h : hits) {
        std::memcpy(d, s + from, sizeof(Unit) * (h - from));
        d += h - from;
        // An empty replacement may carry a null data pointer, which memcpy must not receive even
        // for zero bytes.
        if (rlen) {
            std::memcpy(d, replacement.data(), sizeof(Unit) * rlen);
            d += rlen;
        }
        from = h + slen;
    }
    std::memcpy(d, s + from, sizeof(Unit) * (content.size() - from));
    return out;
}

// Non-overlapping occurrences, left to right.
template <class View> std::vector<qsizetype> findAll(View hay, View needle)
{
    // An empty needle gives no hits. It would match everywhere, and the step by needle.size()
    // below would then never move on.
    std::vector<qsizetype> hits;
    if (needle.isEmpty() || needle.size() > hay.size())
        return hits;
    // The search resumes behind the whole hit, so "aa" in "aaa" is found once, at 0. replaceAt
    // depends on this, as overlapping hits would make it copy a negative length.
    for (qsizetype p = hay.indexOf(needle, 0); p >= 0; p = hay.indexOf(needle, p + needle.size()))
        hits.push_back(p);
    return hits;
}

// Replace-all ignoring case. Folding per code unit keeps every position, so the hits found in the
// folded text are the occurrences in content; the inserted text is never searched again.
template <class View, class Text, class Fold>
Text replaceFolded(const Text &content, const Text &search, const Text &replacement, Fold fold)
{
    // Only the copies used for searching are folded. replaceAt still copies from content, so the
    // text between the hits keeps its letter case, and search.size() is the right cut length
    // because folding keeps lengths.
    const Text hay = fold(View(content));
    const Text needle = fold(View(search));
    return replaceAt<Text>(content, findAll(View(hay), View(needle)), search.size(), View(replacement));
}

// Reads both comma lists and replaces element by element; the lists must be equally long.
template <class List, class Text, class ReplaceFn>
Text replaceEachElement(const Text &content, const Text &sourceList, const Text &destinationList,
                        ReplaceFn replace)
{
    List source, destination;
    source.SetCommaText(sourceList);
    destination.SetCommaText(destinationList);
    // Checked before the first replacement, so unequal lists throw without any work done on the
    // text.
    if (source.Count() != destination.Count())
        throw Exception(QStringLiteral("the two given listStrings has diverent counts... (%1/%2)")
                            .arg(source.Count())
                            .arg(destination.Count()));
    Text result = content;
    // The pairs work one after another on the same text, so a later pair also sees what an earlier
    // one inserted: with "a,b" and "b,c" the text "a" becomes "b" and then "c". The order of the
    // lists therefore matters.
    for (qint32 i = 0; i < source.Count(); ++i)
        result = replace(result, source.Strings(i), destination.Strings(i));
    return result;
}

// Cuts Flag off the beginning and/or end when the tests say it stands there. The begin test
// trims, the cut takes the first characters of the untrimmed text.
template <class Text, class BeginFn, class EndFn>
Text withoutFlag(const Text &content, const Text &flag, TSEARCH_TYPE pos, BeginFn begins, EndFn ends)
{
    if (flag.isEmpty())
        return content;
    Text result = content;
    if ((pos == FIRST_POS || pos == EACH_POS) && begins(result, flag))
        result.remove(0, flag.size());
    // The end is tested on the text left by the first cut. When the text is just the flag,
    // EACH_POS removes it at the beginning and finds nothing more to chop here.
    if ((pos == LAST_POS || pos == EACH_POS) && ends(result, flag))
        result.chop(flag.size());
    return result;
}

} // namespace

namespace text_p {

// Makes a single pass. An empty search text gives no hits and so returns content unchanged.
QString replaceAll(const QString &content, QStringView search, QStringView replacement)
{
    return replaceAt<QString>(content, findAll(QStringView(content), search), search.size(), replacement);
}

QByteArray replaceAll(const QByteArray &content, QByteArrayView search, QByteArrayView replacement)
{
    return replaceAt<QByteArray>(content, findAll(QByteArrayView(content), search), search.size(),
                                 replacement);
}

// Repeats replace-all passes until FromStr is gone, unless ToStr holds FromStr (then one pass).
template <class Text> Text repeatReplace(const Text &SourceStr, const Text &FromStr, const Text &ToStr)
{
    // Equal texts must return here, since replacing FromStr by itself would never make it
    // disappear.
    if (FromStr.isEmpty() || FromStr == ToStr)
        return SourceStr;
    // One pass can leave new occurrences behind: removing "ab" from "aabb" joins the outer letters
    // to "ab" again, and only a second pass empties the text.
    Text r = replaceAll(SourceStr, FromStr, ToStr);
    if (ToStr.contains(FromStr))
        return r;
    if (ToStr.size() < FromStr.size()) {
        // Every pass shortens the text, so this ends.
        while (r.contains(FromStr))
            r = replaceAll(r, FromStr, ToStr);
        return r;
    }
    // A replacement that does not shorten the text can rebuild FromStr at its edges on every
    // pass ("ab" -> "bbaa" on "aab" never ends), so the passes are bounded by the source length
    // and the growth by what one pass could reach.
    const qsizetype maxPasses = qMax<qsizetype>(1, SourceStr.size());
    // With "ab" -> "bbaa" on "aab" the limits are 3 passes and 3 * 4 = 12 units. The text grows to
    // 5, 7 and 9 units, then the pass limit stops it although "ab" is still in it. The length is
    // tested before a pass, so the last pass may go beyond maxLength.
    const qsizetype maxLength = SourceStr.size() * qMax<qsizetype>(1, ToStr.size());
    for (qsizetype pass = 1; pass < maxPasses && r.size() <= maxLength && r.contains(FromStr); ++pass)
        r = replaceAll(r, FromStr, ToStr);
    return r;
}

} // namespace text_p

// --- Plain replacement ---

QString TzqStrings::ReplaceW(const QString &Content, const QString &SearchText, const QString &ReplaceText)
{
    // Only an exactly equal pair is a no-op: a change of letter case must still be applied.
    if (SearchText == ReplaceText)
        return Content;
    // One pass only, unlike FastReplaceW: removing "ab" from "aabb" leaves "ab" here and nothing
    // there.
    return replaceAll(Content, SearchText, ReplaceText);
}

QString TzqStrings::ReplaceW(const QString &Content, const QString &SearchText, const QString &ReplaceText,
                             bool IgnoreCase)
{
    if (!IgnoreCase)
        return ReplaceW(Content, SearchText, ReplaceText);
    return replaceFolded<QStringView>(Content, SearchText, ReplaceText, upperW);
}

// The two settings differ in more than letter case. With IgnoreCase false the passes repeat
// through FastReplaceA; with true there is one pass, and only the letters a to z are folded, so
// bytes from 128 up must match exactly.
QByteArray TzqStrings::ReplaceA(const QByteArray &Content, const QByteArray &SearchText,
                                const QByteArray &ReplaceText, bool IgnoreCase)
{
    if (!IgnoreCase)
        return FastReplaceA(Content, SearchText, ReplaceText);
    return replaceFolded<QByteArrayView>(Content, SearchText, ReplaceText, upperAscii);
}

QByteArray TzqStrings::FastReplaceA(const QByteArray &SourceStr, const QByteArray &FromStr,
                                    const QByteArray &ToStr)
{
    return repeatReplace(SourceStr, FromStr, ToStr);
}

QString TzqStrings::FastReplaceW(const QString &SourceStr, const QString &FromStr, const QString &ToStr)
{
    return repeatReplace(SourceStr, FromStr, ToStr);
}

// --- Element-wise replacement ---

QString TzqStrings::ReplaceEachElementW(const QString &Content, const QString &ComaSeperatedListSource,
                                        const QString &ComaSeperatedListDestination, bool IgnoreCase)
{
    // The separate lambda is needed to pass IgnoreCase along, since replaceEachElement calls its
    // replace function with three texts only.
    return replaceEachElement<TStringList>(
        Content, ComaSeperatedListSource, ComaSeperatedListDestination,
        [IgnoreCase](const QString &c, const QString &f, const QString &t) {
            return ReplaceW(c, f, t, IgnoreCase);
        });
}

QByteArray TzqStrings::ReplaceEachElement(const QByteArray &Content,
                                          const QByteArray &ComaSeperatedListSource,
                                          const QByteArray &ComaSeperatedListDestination, bool IgnoreCase)
{
    return replaceEachElement<TAnsiStringList>(
        Content, ComaSeperatedListSource, ComaSeperatedListDestination,
        [IgnoreCase](const QByteArray &c, const QByteArray &f, const QByteArray &t) {
            return ReplaceA(c, f, t, IgnoreCase);
        });
}

QString TzqStrings::ReplaceEachElementWEx(const QString &Content, const TStrings &AEqualsBList,
                                          bool IgnoreCase)
{
    QString result = Content;
    // Each entry carries both halves of a pair, so no counts need comparing. As with the two-list
    // methods, a later pair also works on the output of earlier ones. An entry with an empty name
    // changes nothing.
    for (qint32 i = 0; i < AEqualsBList.Count(); ++i)
        result = ReplaceW(result, AEqualsBList.Names(i), AEqualsBList.ValueFromIndex(i), IgnoreCase);
    return result;
}

QString TzqStrings::GetReplacerStringForReplaceEachElement(const QString &Content, const QString &ReplaceSign)
{
    // Builds a destination list that matches Content in length: "a,b,c" with "x" gives "x,x,x".
    // Every comma counts, also one inside quotation marks, and an empty Content still yields one
    // sign.
    const qsizetype n = Content.count(u',') + 1;
    QString out;
    out.reserve(n * (ReplaceSign.size() + 1));
    for (qsizetype i = 0; i < n; ++i) {
        if (i)
            out.append(u',');
        out.append(ReplaceSign);
    }
    return out;
}

// --- Context-bound replacement ---

QString TzqStrings::ReplaceElementWhenInQuotationMarks(const QString &Content, QChar SearchForReplace,
                                                       QChar ReplaceIn)
{
    QString out = Content;
    // Each quotation mark flips the state, so an unclosed one stays in force up to the end of the
    // text. The marks themselves are never replaced, even if SearchForReplace is one, because they
    // are tested first. Changing "," to ";" turns a,"b,c",d into a,"b;c",d.
    bool inside = false;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (c == u'"')
            inside = !inside;
        else if (inside && c == SearchForReplace)
            out[i] = ReplaceIn;
    }
    return out;
}

QString TzqStrings::ReplaceAfterElement(const QString &Content, const QString &AfterElement,
                                        const QString &Source, const QString &Destination)
{
    if (AfterElement.isEmpty() || !Content.contains(AfterElement))
        return Content;
    QString done;
    // rest is a view into Content and moves forward behind each replaced Source, so inserted text
    // is never searched. Only the first Source behind a marker is replaced: with marker "k", "1"
    // -> "2" turns "k=1,1;k=1" into "k=2,1;k=2". A marker standing between another marker and its
    // Source is copied without effect of its own.
    QStringView rest(Content);
    for (qsizetype a = rest.indexOf(QStringView(AfterElement)); a >= 0;
         a = rest.indexOf(QStringView(AfterElement))) {
        const QStringView after = rest.sliced(a + AfterElement.size());
        const qsizetype s = Source.isEmpty() ? -1 : after.indexOf(QStringView(Source));
        if (s < 0) {
            // No Source follows this marker: leave the rest as it is.
            break;
        }
        done += rest.first(a + AfterElement.size());
        done += after.first(s);
        done += Destination;
        rest = after.sliced(s + Source.size());
    }
    done += rest;
    return done;
}

// Tries the templates in order, each filled with SearchText. A hit is replaced everywhere by the
// same template filled with ReplaceText, except for the template at index Pos1RuleId: that one
// acts only when its hit starts the text, and then swaps the leading characters for the bare
// ReplaceText. An index outside the list, such as -1, switches this special case off.
QString TzqStrings::RuleReplace(const QString &Content, const QString &SearchText, const QString &ReplaceText,
                                const QList<QByteArray> &RuleTemplates, qint32 Pos1RuleId)
{
    QString result = Content;
    for (qsizetype i = 0; i < RuleTemplates.size(); ++i) {
        const QString t = AnsiToUnicode(RuleTemplates[i]);
        const QString t1 = fillTemplate(t, SearchText);
        const qint32 p = PosW(result, t1);
        if (p > 0 && i != Pos1RuleId)
            result = ReplaceW(result, t1, fillTemplate(t, ReplaceText));
        else if (p == 1 && i == Pos1RuleId)
            result = concat(ReplaceText, QStringView(result).sliced(qMin(SearchText.size(), result.size())));
        // Later templates are skipped as soon as SearchText is gone from the result.
        if (!Contains(result, SearchText))
            break;
    }
    return result;
}

QString TzqStrings::ReplaceWithoutPos(const QString &Content, const QString &SearchText,
                                      const QString &ReplaceText, TSEARCH_TYPE Pos_id)
{
    // Nothing to search for leaves the text as it is rather than losing it.
    if (Content.isEmpty() || SearchText.isEmpty())
        return Content;
    const std::vector<qsizetype> hits = findAll(QStringView(Content), QStringView(SearchText));
    if (hits.empty())
        return Content;
    // Pos_id names the hits that stay, not those that change. For "a-b-c-d" and "-" -> "+",
    // FIRST_POS gives "a-b+c+d" and EACH_POS gives "a-b+c-d". A single hit is both first and last,
    // so any of the three settings keeps it.
    const bool keepFirst = Pos_id == FIRST_POS || Pos_id == EACH_POS;
    const bool keepLast = Pos_id == LAST_POS || Pos_id == EACH_POS;
    QString out;
    out.reserve(Content.size() +
                qsizetype(hits.size()) * qMax<qsizetype>(0, ReplaceText.size() - SearchText.size()));
    qsizetype from = 0;
    for (size_t k = 0; k < hits.size(); ++k) {
        out += QStringView(Content).sliced(from, hits[k] - from);
        const bool keep = (k == 0 && keepFirst) || (k + 1 == hits.size() && keepLast);
        out += keep ? SearchText : ReplaceText;
        from = hits[k] + SearchText.size();
    }
    out += QStringView(Content).sliced(from);
    return out;
}

QString TzqStrings::ReplaceCharsBeforeString(const QString &Content, const QString &SearchString,
                                             const QString &ReplaceString, qint32 FromPos, qint32 CountChars,
                                             bool IgnoreCase)
{
    const qint32 p = PosW(Content, SearchString, FromPos, IgnoreCase);
    if (p == 0)
        return Content;
    const qsizetype at = p - 1;
    // Fewer than CountChars characters may stand before the hit, so the start is held at 0. A
    // count of 0 or below removes nothing and only inserts. For "abcXY", "XY", "-" and 2
    // characters, at is 3 and start is 1, giving "a-XY".
    const qsizetype start = qMax<qsizetype>(0, at - qMax(0, CountChars));
    return concat(QStringView(Content).first(start), ReplaceString, QStringView(Content).sliced(at));
}

QString TzqStrings::RemoveCharsBeforeString(const QString &Content, const QString &SearchString,
                                            qint32 FromPos, qint32 CountChars, bool IgnoreCase)
{
    return ReplaceCharsBeforeString(Content, SearchString, QString(), FromPos, CountChars, IgnoreCase);
}

// --- Flags, insertion and repetition ---

QString TzqStrings::AddWhenNotBeginOrEnd(const QString &Content, const QString &Flag, TSEARCH_TYPE Pos_id)
{
    if (Flag.isEmpty())
        return Content;
    QString result = Content;
    if ((Pos_id == FIRST_POS || Pos_id == EACH_POS) && !BeginWith(result, Flag, false, true))
        result.prepend(Flag);
    // Tested on the text that may already have the flag in front: an empty Content with EACH_POS
    // becomes the flag once, not twice. Unlike the begin test, this one does not trim.
    if ((Pos_id == LAST_POS || Pos_id == EACH_POS) && !EndsWith(result, Flag, false))
        result.append(Flag);
    return result;
}

QString TzqStrings::DeleteFlagWhenBeginOrEnd(const QString &Content, const QString &Flag, TSEARCH_TYPE Pos_id)
{
    // At most one flag is cut from each side, so "//a//" with "/" and EACH_POS gives "/a/".
    return withoutFlag(
        Content, Flag, Pos_id,
        [](const QString &c, const QString &f) { return BeginWith(c, f, false, true); },
        [](const QString &c, const QString &f) { return EndsWith(c, f, false); });
}

QByteArray TzqStrings::DeleteFlagWhenBeginOrEndA(const QByteArray &Content, const QByteArray &Flag,
                                                 TSEARCH_TYPE Pos_id)
{
    return withoutFlag(
        Content, Flag, Pos_id,
        [](const QByteArray &c, const QByteArray &f) { return BeginWithA(c, f, false, true); },
        [](const QByteArray &c, const QByteArray &f) { return EndsWithA(c, f, false); });
}

QString TzqStrings::AppendW(const QString &Content, const QString &AppendAllwaysText,
                            const QString &AppendOnRule, bool Rule, TAPPEND_TYPE AppendType)
{
    const QString onRule = Rule ? AppendOnRule : QString();
    // The rule text ends up farthest from Content on either side: with "x", "A" and "R" the
    // results are "xAR" and "RAx".
    if (AppendType == REPLACE_LAST)
        return Content + AppendAllwaysText + onRule;
    return onRule + AppendAllwaysText + Content;
}

QByteArray TzqStrings::CheckStringSuffix(const QByteArray &Str, const QByteArray &Suffix)
{
    // An empty Str stays empty instead of becoming a lone suffix, and a second call adds nothing
    // more.
    if (Str.isEmpty() || Suffix.isEmpty() || Str.endsWith(Suffix))
        return Str;
    return Str + Suffix;
}

QString TzqStrings::CheckStringSuffixW(const QString &Str, const QString &Suffix)
{
    if (Str.isEmpty() || Suffix.isEmpty() || Str.endsWith(Suffix))
        return Str;
    return Str + Suffix;
}

QString TzqStrings::Add(const QString &Content, const QString &AddString, qint32 Pos)
{
    // Pos is the number of characters kept in front, so it counts from 0, unlike the PosW results.
    // Values outside the text are moved to its nearest end.
    const qsizetype at = qBound<qsizetype>(0, qsizetype(Pos), Content.size());
    return concat(QStringView(Content).first(at), AddString, QStringView(Content).sliced(at));
}

QString TzqStrings::FillEachPosition(const QString &Content, const QString &Element, qint32 LetterCount,
                                     qint32 Times, bool FromBehind)
{
    // From behind, the text is built reversed (Element too) and turned round at the end.
    QString element = Element;
    if (FromBehind)
        std::reverse(element.begin(), element.end());
    QString out;
    // The test on LetterCount avoids a division by zero. With 0 or below, counter never reaches it
    // in the loop and nothing is inserted.
    out.reserve(Content.size() + (LetterCount > 0 ? (Content.size() / LetterCount + 1) * Element.size() : 0));
    qint32 counter = 0;
    qint32 inserted = 0;
    for (qsizetype k = 0; k < Content.size(); ++k) {
        out.append(Content[FromBehind ? Content.size() - 1 - k : k]);
        if (inserted >= Times)
            continue; // every wanted insertion is made
        // A full group gets its element even at the end of the text: "123" with 3 and "." gives
        // "123.". From behind, "1234567" gives "1234.567" for one insertion and "1.234.567" for
        // two.
        if (++counter == LetterCount) {
            out.append(element);
            counter = 0;
            ++inserted;
        }
    }
    if (FromBehind)
        std::reverse(out.begin(), out.end());
    return out;
}

QString TzqStrings::RemoveMoreThenOn(const QString &Content, const QString &Element)
{
    if (Element.isEmpty())
        return Content;
    // Replacing pairs roughly halves a run on each pass: "a----b" becomes "a--b" and then "a-b".
    const QString twice = Element + Element;
    QString result = Content;
    // Each pass shortens the text, so this ends.
    while (result.contains(twice))
        result = replaceAll(result, twice, Element);
    return result;
}

QString TzqStrings::RemoveMoreThenOn(const QString &Content, const QString &Element, qint32 StartPos)
{
    // The untouched head is taken from Content itself so that no character is lost or doubled.
    const qsizetype head = qBound<qsizetype>(0, qsizetype(StartPos) - 1, Content.size());
    return Content.left(head) + RemoveMoreThenOn(Content.mid(head), Element);
}

} // namespace zq
