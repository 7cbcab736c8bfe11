// Text functions for scripts: searching, cutting, case, replacing, padding, regular expressions,
// approximate comparison and new ids.

#include "platform/rtl/StrUtils.h"
#include "script/zqScriptLibraries_p.h"
#include "text/zqMath.h"
#include "text/zqStrings.h"

#include <QtCore/QRegularExpression>

using namespace zq::rtl;

namespace zq::zqscript_p {

using zq::scripter::Call;
using zq::scripter::ResultKind;

namespace {

qint32 widePosEx(const QString &sub, const QString &s, qint32 offset)
{
    if (sub.isEmpty() || s.isEmpty() || offset < 1 || offset > s.size())
        return 0;
    return qint32(s.indexOf(sub, offset - 1) + 1);
}

// From and To are positions, both included.
QString wideCopy(const QString &s, qint32 from, qint32 to)
{
    from = std::max(from, 1);
    if (s.isEmpty() || to <= 0 || to < from || from > s.size())
        return QString();
    to = std::min<qint32>(to, qint32(s.size()));
    return s.mid(from - 1, to - from + 1);
}

} // namespace

void DefineTextFunctions(CommonDefiner &d)
{
    using K = ResultKind;
    const auto posEx = [](Call &c) {
        c.SetResult(Variant(widePosEx(c.ArgString(0), c.ArgString(1), c.ArgInt(2))));
    };
    d.Fn(u"PosEx", 3, posEx, K::Integer);
    d.Fn(
        u"WidePos", 2, [](Call &c) { c.SetResult(Variant(widePosEx(c.ArgString(0), c.ArgString(1), 1))); },
        K::Integer);
    d.Fn(u"WidePosEx", 3, posEx, K::Integer);
    d.Fn(
        u"WideCopy", 3, [](Call &c) { c.SetResult(wideCopy(c.ArgString(0), c.ArgInt(1), c.ArgInt(2))); },
        K::WideText);
    // Per code unit, as the system's wide case mapping works: the length never changes.
    d.Fn(
        u"WideUppercase", 1, [](Call &c) { c.SetResult(AnsiUpperCase(c.ArgString(0))); }, K::WideText);
    d.Fn(
        u"WideLowercase", 1, [](Call &c) { c.SetResult(AnsiLowerCase(c.ArgString(0))); }, K::WideText);
    // Passes repeat until the pattern is gone, bounded where a replacement can rebuild it; a
    // pattern and replacement that differ only in letter case are replaced once.
    d.Fn(
        u"WideReplace", 3,
        [](Call &c) {
            c.SetResult(TzqStrings::FastReplaceW(c.ArgString(0), c.ArgString(1), c.ArgString(2)));
        },
        K::WideText);
    d.Fn(
        u"WideTrim", 1, [](Call &c) { c.SetResult(Trim(c.ArgString(0))); }, K::WideText);
    d.Fn(
        u"Replace", 3,
        [](Call &c) {
            c.SetResult(Variant(TzqStrings::FastReplaceA(c.ArgBytes(0), c.ArgBytes(1), c.ArgBytes(2))));
        },
        K::Bytes);
    d.Fn(
        u"QuotedStr", 1, [](Call &c) { c.SetResult(QuotedStr(c.ArgString(0))); }, K::Text);
    d.Fn(
        u"ClearLeadingZeros", 1,
        [](Call &c) { c.SetResult(Variant(TzqStrings::ClearLeadingZeros(c.ArgBytes(0)))); }, K::Bytes);
    d.Fn(
        u"FillIntNull", 2,
        [](Call &c) { c.SetResult(Variant(TzqStrings::FillIntNull(c.ArgInt(0), c.ArgInt(1)))); }, K::Bytes);
    d.Fn(
        u"FillStrNull", 2,
        [](Call &c) { c.SetResult(Variant(TzqStrings::FillStrNull(c.ArgBytes(0), c.ArgInt(1)))); }, K::Bytes);
    d.Fn(
        u"IsNumeric", 1, [](Call &c) { c.SetResult(TzqStrings::IsNumeric(c.ArgString(0), false, false)); },
        K::Boolean);
    // A fresh expression per call: case-sensitive, "." matching line breaks, "^" and "$" at the ends
    // of the whole text only.
    d.Fn(
        u"CheckRegularExpressionOnStr", 2,
        [](Call &c) {
            c.SetResult(TzqStrings::CompileRegEx(c.ArgString(0)).match(c.ArgString(1)).hasMatch());
        },
        K::Boolean);
    d.Fn(
        u"GetFromRegularExpression", 3,
        [](Call &c) {
            const QRegularExpression re = TzqStrings::CompileRegEx(c.ArgString(0));
            const QString separator = c.ArgString(2);
            QString out;
            QRegularExpressionMatchIterator it = re.globalMatch(c.ArgString(1));
            while (it.hasNext())
                out += it.next().captured(0) + separator;
            c.SetResult(out);
        },
        K::Text);
    d.Fn(
        u"GetDamerauLevenshteinDistance", 2,
        [](Call &c) { c.SetResult(TzqMath::GetDamerauLevenshteinDistance(c.ArgString(0), c.ArgString(1))); },
        K::Float);
    d.Fn(
        u"GetDamerauLevenshteinAccuracy", 2,
        [](Call &c) { c.SetResult(TzqMath::GetDamerauLevenshteinAccuracy(c.ArgString(0), c.ArgString(1))); },
        K::Float);
    d.Fn(
        u"CreateGuidStr", 0, [](Call &c) { c.SetResult(Variant(TzqStrings::CreateGuidStr())); }, K::Bytes);
    d.Fn(
        u"CreateId", 0, [](Call &c) { c.SetResult(TzqStrings::CreateId().toString()); }, K::Text);
}

} // namespace zq::zqscript_p
