// Arbitrary recognised text through the extraction tools: the token classification and its
// repairs, the integer reader, approximate matching, the value finders and the date finder.
// No crash, no hang, and results that keep their promises.
//
// Input: one option byte, then the text. Option bits: 0-2 the date finder's region (5 to 7
// detect), 3 month names to numbers, 4 the text is raw UTF-16 (lone surrogates included)
// instead of windows-1252, 5-7 the error bound of the approximate matching.
#include "felgar/zqApproxStrUtils.h"
#include "felgar/zqDateFinder.h"
#include "felgar/zqFelgarTools.h"
#include "felgar/zqStrToIntegerConverter.h"
#include "felgar/zqStringTools.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "text/zqDateTime.h"

#include "FuzzText.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;
using namespace zq::rtl;
using namespace zq::fuzz;

namespace {

// Runs on one piece of text and holds the classifier to rules between its attributes. A line of
// the form !x || y reads as "x implies y", so the order of the checks does not matter and a token
// without x passes.
void checkToken(const QString &token)
{
    using T = TzqStringTools;
    const TzqPageArea area{zqPA_Body};
    const TzqElementAttributes a = T::GetAttributes(token, area, zqSG_Large);
    // With two booleans, != demands exactly one: a token is either text or a simple number, never
    // both and never neither.
    require(a.contains(zqEA_Text) != a.contains(zqEA_SimpleNumeric));
    require(!a.contains(zqEA_Line) || a.contains(zqEA_SeparatorGroup));
    require(!a.contains(zqEA_SingleChar) || (token.size() == 1 && a.contains(zqEA_UpperCase)));
    require(a.contains(zqEA_Bracket) == (a.contains(zqEA_OpeningBracket) || a.contains(zqEA_ClosingBracket)));
    require(!a.contains(zqEA_StrictFloat) || a.contains(zqEA_Float));
    require(!a.contains(zqEA_SimpleNumeric) || a.contains(zqEA_Numeric));
    // The repair must swap characters one for one, since any change of length fails here.
    require(T::FixTypicalOCRRecognitionFaults(token, 50).size() == token.size());
    require(T::RemoveSeparators(token, true, true, false).size() <= token.size());
    require(!T::ExtractText(token).contains(QStringLiteral("  ")));
    QString umlauts = token;
    T::ExpandUmlauts(umlauts);

    const bool accepted = TzqStrToIntegerConverter::CheckIntegerString(token, false);
    // Only the refused case can be checked: 77 is the fallback handed in, but an accepted "77"
    // gives the same result.
    if (!accepted)
        require(TzqStrToIntegerConverter::StrToInteger(token, 77, false, false) == 77);
    try {
        (void)TzqStrToIntegerConverter::StrToInteger(token, 0, true, true);
    } catch (const EConvertError &) {
        // An exception is legitimate only for a token that the check with the same last flag
        // refuses as well.
        require(!TzqStrToIntegerConverter::CheckIntegerString(token, true));
    }
}

void checkApproximate(const QString &text, quint8 options)
{
    // The pattern is the first 1 to 24 characters of the text: 50 characters give 1 + 50 % 24 = 3.
    // Empty text leaves both pattern and haystack empty.
    const QString sub = text.left(1 + text.size() % 24);
    const QString hay = text.left(4096);
    // The top three bits give a bound of 0 to 7; an option byte of 0xA0 gives 5.
    const qint32 k = options >> 5;
    qint32 count = 0, errors = 0;
    const qint32 best = TzqApproxStr::BestAppearance(hay, sub, count, errors);
    require(best >= 0 && best <= hay.size() && count >= 0);
    const bool contains = TzqApproxStr::ContainsStr(hay, sub, k);
    // Ties two searches together: a match within k errors exists exactly when the best match found
    // above needs no more than k. PosEx below overwrites count but leaves errors alone.
    require(contains == (errors <= k));
    const qint32 pos = TzqApproxStr::PosEx(hay, sub, 1, count, k);
    require((pos > 0) == contains || hay.isEmpty());
    // Positions count from 1, so a hit at 3 with 4 characters ends at 6 and needs a haystack of at
    // least 6.
    require(pos == 0 || (count >= 0 && pos + count - 1 <= hay.size()));
    (void)TzqApproxStr::PosEx(hay, sub, qint32(options) - 100, count, k - 3);
    (void)TzqApproxStr::ContainsText(hay, sub, k);
    (void)TzqApproxStr::GetMaxError(sub, double(options) / 100.0, k);
}

void checkFinders(const QString &text)
{
    const Variant integer = TzqFelgarTools::TryGetNumeralFromText(text, false);
    const Variant real = TzqFelgarTools::TryGetNumeralFromText(text, true);
    // With Float a run of separators alone is a number too (0).
    require(!real.isNull() || integer.isNull());
    require(integer.isNull() || integer.type() == varInt64);
    require(real.isNull() || real.type() == varDouble);
    (void)TzqFelgarTools::TryGetNumeralsFromText(text, false);
    (void)TzqFelgarTools::TryGetNumeralsFromText(text, true);
    (void)TzqFelgarTools::TryGetBooleanFromText(text);
    (void)TzqFelgarTools::TryGetBooleanFromText(text, text.left(3));
    // zqDT_Text names no date order, so the finder also meets a type outside its two date layouts.
    for (TzqElementSubDataType type : {zqDT_DateTime_Date_YMD, zqDT_DateTime_Date_DMY, zqDT_Text}) {
        try {
            require(TzqFelgarTools::TryGetCalendarWeekFromText(text, EncodeDate(2024, 3, 1), type) >= 0.0);
        } catch (const Exception &e) {
            require(e.Message.startsWith(QStringLiteral("compiling calendar week exception (")));
        }
    }
    const TzqFelgarTools tools;
    QString hit;
    double accuracy = 0;
    TPoint position;
    const qint32 offset = tools.FuzzyPos(text.left(12), text, {QStringLiteral("a*")}, 70,
                                         zqXSA_DamerauLevenshteinDistance, hit, accuracy, position, true);
    // -1 means no hit; otherwise the offset counts from 1, so 0 is a failure.
    require(offset == -1 || (offset >= 1 && offset <= text.size()));
    TzqFelgarWords words;
    (void)tools.CompileWordList(text, words, 2, 99);
    // A word stands at its offset, or one further when a leading full stop was trimmed.
    for (const TzqFelgarWord &w : words)
        require(w.Offset >= 1 && (QStringView(text).mid(w.Offset - 1, w.Word.size()) == w.Word ||
                                  QStringView(text).mid(w.Offset, w.Word.size()) == w.Word));
    (void)tools.GetFelgarZoneStr(tools.ParseFelgarZoneStr(text.left(64)));
}

void checkDates(const QString &text, quint8 options)
{
    // Three bits hold 0 to 7, but regions end at 4, so 5, 6 and 7 all become 4. The value is kept
    // apart because GetAllDates may change its own copy, while CheckDate below needs the original.
    const qint32 regionIn = (options & 7) > 4 ? 4 : options & 7;
    qint32 region = regionIn;
    TStringList dates;
    TzqDateFinder::GetAllDates(text, region, options & 8, dates);
    require(region >= 0 && region <= 4);
    for (qint32 i = 0; i < dates.Count(); ++i) {
        const QString d = dates[i];
        // The shape is that of 2024-03-01: ten characters with dashes at indexes 4 and 7. The next
        // check also wants it to convert to something other than 0.0.
        require(d.size() == 10 && d.at(4) == u'-' && d.at(7) == u'-');
        require(TzqDateTime::StrToDate_ISO(d) != 0.0);
    }
    QString labels = text.left(4096);
    (void)TzqDateFinder::ReplaceMonthLablesEx(labels, QStringLiteral("-"), QString());
    qint32 probability = 0;
    const QString checked = TzqDateFinder::CheckDate(text.left(32), regionIn, probability);
    // An empty result stands for no date; anything else must have the full ten characters.
    require(checked.isEmpty() || checked.size() == 10);
    const Variant date = TzqFelgarTools::TryGetDateFromText(text);
    require(date.isNull() || date.type() == varDate);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The option byte must exist before data[0] is read and size - 1 is computed on an unsigned
    // value.
    if (size == 0)
        return 0;
    const quint8 options = data[0];
    const QString text = decode(data + 1, size - 1, options & 0x10);
    // The opening 300 characters go in as one token, spaces included. This is also the only call
    // that can pass an empty token, as the split below drops empty parts.
    checkToken(text.left(300));
    for (const QString &token : text.left(65536).split(u' ', Qt::SkipEmptyParts))
        checkToken(token);
    checkApproximate(text, options);
    checkFinders(text);
    checkDates(text, options);
    return 0;
}
