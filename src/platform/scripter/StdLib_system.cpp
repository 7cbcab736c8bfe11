/*
 * Defines the global routines and constants that scripts call for text, numbers, dates, variants,
 * files and a few system services. One class, SystemRoutines, serves three libraries, and the
 * factories at the end choose which part an object registers. Init hands each group a small
 * registering helper; the registered lambdas read their arguments from the Call, mostly pass them
 * on to rtl or Qt, and store the result back in the Call. Routines that change an argument write
 * it back with SetArg and are registered with ByRef. The random routines share one generator
 * behind a mutex.
 */
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/RtlMath.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/TickClock.h"
#include "platform/scripter/Engine_p.h"
#include "platform/scripter/StandardLibraries.h"
#include "platform/scripter/StdLib_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QThread>

#include <cmath>
#include <mutex>

namespace zq::scripter::detail {

namespace {

using rtl::Variant;

// The elements of an open array argument ([a, b, c]) or of a variant array.
QList<Variant> arrayArg(const Call &c, int i)
{
    const Variant v = c.Arg(i);
    QList<Variant> out;
    // Walks the array by its own bounds, which need not start at 0. A single value counts as a
    // list of one, and an empty variant as an empty list.
    if (rtl::VarIsArray(v)) {
        for (int k = rtl::VarArrayLowBound(v, 1); k <= rtl::VarArrayHighBound(v, 1); ++k)
            out << v.at(k);
    } else if (!v.isEmpty()) {
        out << v;
    }
    return out;
}

// Flags given as a set ([rfReplaceAll]), an array of ordinals or one ordinal (Basic,
// which has no sets, passes rfReplaceAll itself or Array(rfReplaceAll, rfIgnoreCase)).
quint32 flagsArg(const Call &c, int i)
{
    const Variant v = c.Arg(i);
    if (rtl::VarIsArray(v)) {
        quint32 mask = 0;
        // Each ordinal becomes a bit, so the array (0, 1) gives mask 3. Masking with 31 keeps the
        // shift inside the 32 bits.
        for (const Variant &e : arrayArg(c, i))
            mask |= 1u << (e.toInteger() & 31);
        return mask;
    }
    // A set already arrives as a bit mask and must not be shifted again.
    if (c.ArgIsSet(i))
        return quint32(v.toInteger());
    // A lone ordinal turns into its bit, so 1 becomes 2; Empty and Null mean no flags.
    return v.isEmpty() || v.isNull() ? 0u : 1u << (v.toInteger() & 31);
}

// TryStrToX(Text, var Value): Boolean; Value is assigned only on success.
template <class T> Routine tryConvert(bool (*convert)(const QString &, T &))
{
    // SetArg(1) writes into the script's variable, so routines built here are registered with
    // ByRef({1}).
    return [convert](Call &c) {
        T v{};
        const bool ok = convert(c.ArgString(0), v);
        if (ok)
            c.SetArg(1, Variant(v));
        c.SetResult(ok);
    };
}

rtl::TDateTime dateArg(const Call &c, int i)
{
    return c.Arg(i).toDateTime();
}

// Builds the result from a TDateTime, so the script receives a date and not a bare double.
void setDate(Call &c, double v)
{
    c.SetResult(Variant(rtl::TDateTime(v)));
}

// Path helpers with both separators, as stored scripts write "\".
bool isSep(QChar c)
{
    return c == u'/' || c == u'\\';
}

// A colon counts too, so "C:a.txt" splits after the drive. The -1 for "none" suits the callers:
// adding 1 gives 0, the start of the text.
qsizetype lastSep(const QString &s)
{
    for (qsizetype k = s.size() - 1; k >= 0; --k)
        if (isSep(s.at(k)) || s.at(k) == u':')
            return k;
    return -1;
}

// Qt takes "/" on each platform, while a backslash would be part of a file name outside Windows.
QString nativePath(const QString &p)
{
    QString r = p;
    r.replace(u'\\', u'/');
    return r;
}

// Guards randomGen(); hold it for each draw and for reseeding.
std::mutex &randomMutex()
{
    static std::mutex m;
    return m;
}

// The fixed seed makes a process draw the same sequence on each run until a script calls
// Randomize. The generator is shared by the whole process and has no locking of its own.
QRandomGenerator &randomGen()
{
    static QRandomGenerator g(quint32(0x5eed));
    return g;
}

// The system routines in two libraries (and the Types unit as a third, empty one).
class SystemRoutines : public Library
{
public:
    // Selects both the library's name and the groups of routines that Init registers.
    enum Part { DelphiSystem, System, Types };
    explicit SystemRoutines(Part part) : m_part(part) {}

    QString LibraryName() const override
    {
        switch (m_part) {
        case DelphiSystem:
            return QStringLiteral("DelphiSystemLibrary");
        case System:
            return QStringLiteral("SystemLibrary");
        case Types:
            break;
        }
        return QStringLiteral("TypesLibrary");
    }

    void Init(Definer &d) override
    {
        ClassDef &g = d.Globals();
        // text, number, date and variant routines only read (a debugger's watches may call
        // them); file routines and the rest may change something
        bool plainReads = false;
        // Captures plainReads by reference, so each routine gets the value the flag has at the
        // moment it is registered. The returned MemberDef lets callers chain ByRef, Optional or a
        // PlainRead of their own.
        auto fn = [&g, &plainReads](const char *name, int argc, Routine r,
                                    ResultKind k = ResultKind::Variant) -> MemberDef & {
            return g.Method(QLatin1String(name), argc, std::move(r), k).PlainRead(plainReads);
        };
        switch (m_part) {
        case DelphiSystem:
            for (const char *unit : {"SysUtils", "StrUtils", "Math", "DateUtils"})
                d.UnitName(QLatin1String(unit));
            // The flag has to change between the groups: strings and dates are registered as plain
            // reads, files and misc are not.
            plainReads = true;
            strings(fn);
            dates(fn);
            plainReads = false;
            files(fn);
            misc(fn, d);
            break;
        case System:
            d.UnitName(QStringLiteral("System"));
            d.UnitName(QStringLiteral("Variants"));
            // Stays on for both groups; the random routines in numbers switch it off again for
            // themselves.
            plainReads = true;
            numbers(fn, d);
            variants(fn, d);
            break;
        case Types:
            // This part registers a unit name and no routines.
            d.UnitName(QStringLiteral("Types"));
            break;
        }
    }

private:
    Part m_part;

    // The number after a name is the largest argument count; Optional(n) lets the last n be left
    // out, and the lambdas then test ArgCount().
    template <class F> void strings(F &fn)
    {
        using K = ResultKind;
        fn(
            "IntToStr", 1, [](Call &c) { c.SetResult(QString::number(c.ArgInt64(0))); }, K::Text);
        fn(
            "IntToHex", 2,
            [](Call &c) {
                // an Integer in its 32 bits (-1 is FFFFFFFF), Int64 values in 64
                const Variant v = c.Arg(0);
                // The type of the variant decides, not its size: an Int64 holding -1 gives 64 bits
                // of F, an Integer holding -1 gives 32.
                if (v.type() == rtl::varInt64 || v.type() == rtl::varUInt64)
                    c.SetResult(rtl::IntToHex(v.toInt64(), c.ArgInt(1)));
                else
                    c.SetResult(rtl::IntToHex(qint32(v.toInt64()), c.ArgInt(1)));
            },
            K::Text);
        fn(
            "StrToInt", 1, [](Call &c) { c.SetResult(rtl::StrToInt(c.ArgString(0))); }, K::Integer);
        fn(
            "StrToIntDef", 2, [](Call &c) { c.SetResult(rtl::StrToIntDef(c.ArgString(0), c.ArgInt(1))); },
            K::Integer);
        fn(
            "StrToInt64", 1, [](Call &c) { c.SetResult(Variant(rtl::StrToInt64(c.ArgString(0)))); },
            K::Int64);
        fn(
            "StrToInt64Def", 2,
            [](Call &c) { c.SetResult(Variant(rtl::StrToInt64Def(c.ArgString(0), c.ArgInt64(1)))); },
            K::Int64);
        fn("TryStrToInt", 2, tryConvert<qint32>(&rtl::TryStrToInt), K::Boolean).ByRef({1});
        fn(
            "FloatToStr", 1, [](Call &c) { c.SetResult(rtl::FloatToStr(c.ArgFloat(0))); }, K::Text);
        fn(
            "StrToFloat", 1, [](Call &c) { c.SetResult(rtl::StrToFloat(c.ArgString(0))); }, K::Float);
        fn(
            "StrToFloatDef", 2,
            [](Call &c) {
                // The default argument is read only when the text doesn't convert.
                double v = 0;
                c.SetResult(rtl::TryStrToFloat(c.ArgString(0), v) ? v : c.ArgFloat(1));
            },
            K::Float);
        // TryStrToFloat is overloaded, so the cast names the form that tryConvert is to hold.
        fn("TryStrToFloat", 2,
           tryConvert<double>(static_cast<bool (*)(const QString &, double &)>(&rtl::TryStrToFloat)),
           K::Boolean)
            .ByRef({1});
        // Passing the core applies the engine's value limit while the text is being built. Through
        // arrayArg, a single value that isn't in an array works as a list of one.
        fn(
            "Format", 2,
            [](Call &c) { c.SetResult(FormatText(c.ArgString(0), arrayArg(c, 1), &c.Scripter().Core())); },
            K::Text);
        fn(
            "FormatFloat", 2, [](Call &c) { c.SetResult(FormatFloatText(c.ArgString(0), c.ArgFloat(1))); },
            K::Text);
        // Serves arrays and strings alike. The array case works on the raw engine value and sets a
        // raw result, without going through a Variant.
        fn("Copy", 3, [](Call &c) {
            const Value &arr = EngineCore::rawArg(c, 0);
            if (arr.tag == Tag::Arr) { // Copy(a[, index[, count]]): a new array, indexes from 0
                const qint64 size = qint64(arr.a->items.size());
                // Both clamps keep the range inside the source: for 5 items, index 3 and count 10
                // give from 3 and count 2, and an index past the end gives an empty array.
                const qint64 from = std::clamp<qint64>(c.ArgCount() > 1 ? c.ArgInt64(1) : 0, 0, size);
                const qint64 count =
                    std::clamp<qint64>(c.ArgCount() > 2 ? c.ArgInt64(2) : size, 0, size - from);
                auto *copy = new ArrayData;
                copy->dynamic = true;
                copy->dims = arr.a->dims;
                copy->fill = arr.a->fill;
                copy->items.assign(arr.a->items.begin() + from, arr.a->items.begin() + from + count);
                EngineCore::rawResult(c) = Value::makeArray(copy);
                return;
            }
            const Variant s = c.Arg(0);
            // A missing count means up to the end of the text.
            const qint64 count = c.ArgCount() > 2 ? c.ArgInt64(2) : rtl::MaxInt;
            const qint64 index = c.ArgInt64(1);
            // A byte string is cut as bytes and stays one, so index and count refer to bytes there
            // and to UTF-16 units in the other case.
            if (s.type() == rtl::varString)
                c.SetResult(Variant(rtl::Copy(s.toByteArray(), qsizetype(index), qsizetype(count))));
            else
                c.SetResult(rtl::Copy(c.ArgString(0), qsizetype(index), qsizetype(count)));
        }).Optional(2);
        // Pos(Sub, S[, Offset]) and StrUtils' PosEx
        for (const char *name : {"Pos", "PosEx"})
            fn(
                name, 3,
                [](Call &c) {
                    // The search starts at the first character unless an offset is given; string
                    // positions count from 1.
                    c.SetResult(
                        qint32(rtl::Pos(c.ArgString(0), c.ArgString(1), c.ArgCount() > 2 ? c.ArgInt(2) : 1)));
                },
                K::Integer)
                .Optional(1);
        fn(
            "AnsiPos", 2, [](Call &c) { c.SetResult(qint32(rtl::Pos(c.ArgString(0), c.ArgString(1)))); },
            K::Integer);
        fn(
            "Delete", 3,
            [](Call &c) {
                // Works on a copy and writes it back to argument 0, which is why that argument is
                // ByRef.
                QString s = c.ArgString(0);
                rtl::Delete(s, c.ArgInt(1), c.ArgInt(2));
                c.SetArg(0, s);
            },
            K::None)
            .ByRef({0});
        fn(
            "Insert", 3,
            [](Call &c) {
                // The text to insert comes first and the target second, so argument 1 is the one
                // written back.
                QString s = c.ArgString(1);
                rtl::Insert(c.ArgString(0), s, c.ArgInt(2));
                c.SetArg(1, s);
            },
            K::None)
            .ByRef({1});
        fn(
            "UpperCase", 1, [](Call &c) { c.SetResult(rtl::UpperCase(c.ArgString(0))); }, K::Text);
        fn(
            "LowerCase", 1, [](Call &c) { c.SetResult(rtl::LowerCase(c.ArgString(0))); }, K::Text);
        fn(
            "AnsiUpperCase", 1, [](Call &c) { c.SetResult(rtl::AnsiUpperCase(c.ArgString(0))); }, K::Text);
        fn(
            "AnsiLowerCase", 1, [](Call &c) { c.SetResult(rtl::AnsiLowerCase(c.ArgString(0))); }, K::Text);
        fn(
            "UpCase", 1,
            [](Call &c) {
                const QString s = c.ArgString(0);
                // Changes a single letter a to z; longer texts and other letters, such as an
                // accented one, come back as they are.
                c.SetResult(s.size() == 1 && s.at(0) >= u'a' && s.at(0) <= u'z' ? s.toUpper() : s);
            },
            K::Text);
        fn(
            "Trim", 1, [](Call &c) { c.SetResult(rtl::Trim(c.ArgString(0))); }, K::Text);
        fn(
            "TrimLeft", 1, [](Call &c) { c.SetResult(rtl::TrimLeft(c.ArgString(0))); }, K::Text);
        fn(
            "TrimRight", 1, [](Call &c) { c.SetResult(rtl::TrimRight(c.ArgString(0))); }, K::Text);
        fn(
            "StringReplace", 4,
            [](Call &c) {
                // Bit 0 belongs to rfReplaceAll and bit 1 to rfIgnoreCase, matching the ordinals 0
                // and 1 that misc registers for these names. With no flags, neither option is set.
                const quint32 flags = flagsArg(c, 3);
                rtl::TReplaceFlags f;
                if (flags & 1u)
                    f |= rtl::rfReplaceAll;
                if (flags & 2u)
                    f |= rtl::rfIgnoreCase;
                c.SetResult(rtl::StringReplace(c.ArgString(0), c.ArgString(1), c.ArgString(2), f));
            },
            K::Text);
        fn(
            "QuotedStr", 1, [](Call &c) { c.SetResult(rtl::QuotedStr(c.ArgString(0))); }, K::Text);
        fn(
            "AnsiQuotedStr", 2,
            [](Call &c) {
                // Only the first character of the second argument counts; an empty one means the
                // double quote.
                const QString q = c.ArgString(1);
                c.SetResult(rtl::AnsiQuotedStr(c.ArgString(0), q.isEmpty() ? QChar(u'"') : q.at(0)));
            },
            K::Text);
        fn(
            "AnsiDequotedStr", 2,
            [](Call &c) {
                const QString q = c.ArgString(1);
                c.SetResult(rtl::AnsiDequotedStr(c.ArgString(0), q.isEmpty() ? QChar(u'"') : q.at(0)));
            },
            K::Text);
        fn(
            "StringOfChar", 2,
            [](Call &c) {
                const QString ch = c.ArgString(0);
                // A negative count gives an empty text.
                const qint64 n = std::max<qint64>(0, c.ArgInt64(1));
                // The limit is checked before the text is built. Capping the count at 2^40 keeps
                // the doubling within qint64 and still leaves a size far above what memory holds.
                c.Scripter().Core().checkSize(std::min<qint64>(n, qint64(1) << 40) * 2);
                c.SetResult(rtl::StringOfChar(ch.isEmpty() ? QChar(u' ') : ch.at(0), qsizetype(n)));
            },
            K::Text);
        fn(
            "DupeString", 2,
            [](Call &c) {
                const QString s = c.ArgString(0);
                const qint64 n = std::max<qint64>(0, c.ArgInt64(1));
                // The bytes are length times count times two, with the count capped before the
                // product: 10 characters and a huge count are reported as 20 GiB, with no
                // overflow.
                c.Scripter().Core().checkSize(qint64(s.size()) * std::min<qint64>(n, qint64(1) << 30) * 2);
                c.SetResult(s.repeated(qsizetype(n)));
            },
            K::Text);
        fn(
            "CompareStr", 2, [](Call &c) { c.SetResult(rtl::CompareStr(c.ArgString(0), c.ArgString(1))); },
            K::Integer);
        fn(
            "CompareText", 2, [](Call &c) { c.SetResult(rtl::CompareText(c.ArgString(0), c.ArgString(1))); },
            K::Integer);
        fn(
            "SameText", 2, [](Call &c) { c.SetResult(rtl::SameText(c.ArgString(0), c.ArgString(1))); },
            K::Boolean);
        fn(
            "AnsiCompareStr", 2,
            [](Call &c) { c.SetResult(rtl::AnsiCompareStr(c.ArgString(0), c.ArgString(1))); }, K::Integer);
        fn(
            "AnsiCompareText", 2,
            [](Call &c) { c.SetResult(rtl::AnsiCompareText(c.ArgString(0), c.ArgString(1))); }, K::Integer);
        fn(
            "AnsiSameText", 2,
            [](Call &c) { c.SetResult(rtl::AnsiSameText(c.ArgString(0), c.ArgString(1))); }, K::Boolean);
        fn(
            "AnsiSameStr", 2, [](Call &c) { c.SetResult(rtl::AnsiSameStr(c.ArgString(0), c.ArgString(1))); },
            K::Boolean);
        // QString::left returns the whole text for a negative length, so the count is raised to 0
        // to give an empty one.
        fn(
            "LeftStr", 2, [](Call &c) { c.SetResult(c.ArgString(0).left(std::max(0, c.ArgInt(1)))); },
            K::Text);
        // The same guard as in LeftStr, since right treats a negative length the same way.
        fn(
            "RightStr", 2, [](Call &c) { c.SetResult(c.ArgString(0).right(std::max(0, c.ArgInt(1)))); },
            K::Text);
        // Positions count from 1, as in Copy.
        fn(
            "MidStr", 3, [](Call &c) { c.SetResult(rtl::Copy(c.ArgString(0), c.ArgInt(1), c.ArgInt(2))); },
            K::Text);
        fn(
            "ReverseString", 1,
            [](Call &c) {
                QString s = c.ArgString(0);
                std::reverse(s.begin(), s.end());
                c.SetResult(s);
            },
            K::Text);
        fn(
            "ContainsStr", 2, [](Call &c) { c.SetResult(c.ArgString(0).contains(c.ArgString(1))); },
            K::Boolean);
        fn(
            "ContainsText", 2,
            [](Call &c) {
                // Both sides are brought to upper case, so the letter case of neither matters.
                c.SetResult(rtl::AnsiUpperCase(c.ArgString(0)).contains(rtl::AnsiUpperCase(c.ArgString(1))));
            },
            K::Boolean);
        // Here and in the Ends routines the part to look for comes first; in the Contains routines
        // it comes second.
        fn(
            "StartsStr", 2, [](Call &c) { c.SetResult(c.ArgString(1).startsWith(c.ArgString(0))); },
            K::Boolean);
        fn(
            "EndsStr", 2, [](Call &c) { c.SetResult(c.ArgString(1).endsWith(c.ArgString(0))); }, K::Boolean);
        fn(
            "StartsText", 2,
            [](Call &c) {
                c.SetResult(
                    rtl::AnsiUpperCase(c.ArgString(1)).startsWith(rtl::AnsiUpperCase(c.ArgString(0))));
            },
            K::Boolean);
        fn(
            "EndsText", 2,
            [](Call &c) {
                c.SetResult(rtl::AnsiUpperCase(c.ArgString(1)).endsWith(rtl::AnsiUpperCase(c.ArgString(0))));
            },
            K::Boolean);
        fn(
            "AnsiStartsText", 2,
            [](Call &c) {
                c.SetResult(
                    rtl::AnsiUpperCase(c.ArgString(1)).startsWith(rtl::AnsiUpperCase(c.ArgString(0))));
            },
            K::Boolean);
        // StrUtils' forms: Ansi...Str compares exactly, ...Text without letter case
        const auto upper = [](const QString &t) { return rtl::AnsiUpperCase(t); };
        fn(
            "AnsiStartsStr", 2, [](Call &c) { c.SetResult(c.ArgString(1).startsWith(c.ArgString(0))); },
            K::Boolean);
        fn(
            "AnsiEndsStr", 2, [](Call &c) { c.SetResult(c.ArgString(1).endsWith(c.ArgString(0))); },
            K::Boolean);
        fn(
            "AnsiContainsStr", 2, [](Call &c) { c.SetResult(c.ArgString(0).contains(c.ArgString(1))); },
            K::Boolean);
        fn(
            "AnsiEndsText", 2,
            [upper](Call &c) { c.SetResult(upper(c.ArgString(1)).endsWith(upper(c.ArgString(0)))); },
            K::Boolean);
        fn(
            "AnsiContainsText", 2,
            [upper](Call &c) { c.SetResult(upper(c.ArgString(0)).contains(upper(c.ArgString(1)))); },
            K::Boolean);
        for (const char *name : {"ReplaceStr", "AnsiReplaceStr", "ReplaceText", "AnsiReplaceText"}) {
            // The suffix of the name picks the behaviour: names ending in "Text" ignore case,
            // those ending in "Str" don't.
            const bool ignoreCase = QLatin1String(name).endsWith(QLatin1String("Text"));
            fn(
                name, 3,
                [ignoreCase](Call &c) {
                    // These names replace each occurrence, unlike StringReplace, where that
                    // depends on a flag.
                    rtl::TReplaceFlags f = rtl::rfReplaceAll;
                    if (ignoreCase)
                        f |= rtl::rfIgnoreCase;
                    c.SetResult(rtl::StringReplace(c.ArgString(0), c.ArgString(1), c.ArgString(2), f));
                },
                K::Text);
        }
        // IndexStr(Text, [a, b]): the position of Text in the list, -1 when absent; Match...: whether found
        for (const char *name : {"IndexStr", "AnsiIndexStr", "IndexText", "AnsiIndexText", "MatchStr",
                                 "AnsiMatchStr", "MatchText", "AnsiMatchText"}) {
            // One lambda serves all eight names: the suffix decides about letter case, and "Match"
            // turns the position into a Boolean.
            const QLatin1String n(name);
            const bool ignoreCase = n.endsWith(QLatin1String("Text"));
            const bool match = n.contains(QLatin1String("Match"));
            fn(
                name, 2,
                [ignoreCase, match](Call &c) {
                    const QString text = c.ArgString(0);
                    qint32 found = -1, k = 0;
                    for (const Variant &v : arrayArg(c, 1)) {
                        // The first equal element wins and positions count from 0: "b" in ("a",
                        // "B") gives 1 with IndexText and -1 with IndexStr.
                        if (text.compare(v.toString(),
                                         ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0) {
                            found = k;
                            break;
                        }
                        ++k;
                    }
                    // The result has to agree with the kind chosen at registration, Boolean for
                    // Match and Integer for Index.
                    if (match)
                        c.SetResult(found >= 0);
                    else
                        c.SetResult(found);
                },
                match ? K::Boolean : K::Integer);
        }
        fn("IfThen", 3, [](Call &c) {
            // A missing third argument stands for an empty text. The chosen argument is returned
            // as a variant, so it keeps its own type.
            c.SetResult(c.ArgBool(0) ? c.Arg(1) : (c.ArgCount() > 2 ? c.Arg(2) : Variant(QString())));
        }).Optional(1);
        fn(
            "CharInSet", 2,
            [](Call &c) {
                const QString ch = c.ArgString(0);
                const qint32 code = ch.isEmpty() ? -1 : ch.at(0).unicode();
                bool in = false;
                // A set comes as a bit mask, so the character code is the number of the bit to
                // test: code 9 looks at bit 9. The mask answers for codes 0 to 30; an empty text
                // has code -1 and is not in it.
                if (c.ArgIsSet(1) && !rtl::VarIsArray(c.Arg(1)))
                    in = code >= 0 && code < 31 && ((quint32(c.ArgInt(1)) >> code) & 1u);
                else
                    for (const Variant &v : arrayArg(c, 1))
                        in = in || v.toInteger() == code || (VarIsStr(v) && v.toString() == ch);
                c.SetResult(in);
            },
            K::Boolean);
        fn(
            "IsValidIdent", 1,
            [](Call &c) {
                const QString t = c.ArgString(0);
                // The first character must be a letter or an underscore, later ones may be digits
                // too: "a1" passes, "1a" and an empty text don't. Letters are Unicode letters, not
                // just a to z.
                bool ok = !t.isEmpty() && (t.at(0).isLetter() || t.at(0) == u'_');
                for (QChar ch : t)
                    ok = ok && (ch.isLetterOrNumber() || ch == u'_');
                c.SetResult(ok);
            },
            K::Boolean);
        fn(
            "LastDelimiter", 2,
            [](Call &c) { c.SetResult(qint32(rtl::LastDelimiter(c.ArgString(0), c.ArgString(1)))); },
            K::Integer);
        fn(
            "IsDelimiter", 3,
            [](Call &c) { c.SetResult(rtl::IsDelimiter(c.ArgString(0), c.ArgString(1), c.ArgInt(2))); },
            K::Boolean);
        fn(
            "AdjustLineBreaks", 1,
            [](Call &c) {
                QString s = c.ArgString(0);
                // The order matters: pairs are joined first, then lone returns are converted, and
                // only then is each break widened again. Converting lone returns first would turn
                // one CR LF pair into two breaks.
                s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                s.replace(u'\r', u'\n');
                s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
                c.SetResult(s);
            },
            K::Text);
        fn(
            "WrapText", 2, [](Call &c) { c.SetResult(c.ArgString(0)); }, K::Text)
            .Optional(1);
    }

    template <class F> void numbers(F &fn, Definer &d)
    {
        using K = ResultKind;
        fn("Abs", 1, [](Call &c) {
            const Variant v = c.Arg(0);
            // The smallest Integer has no positive counterpart in 32 bits, so it falls through to
            // the Int64 case and gives 2147483648.
            if (v.type() == rtl::varInteger && v.toInteger() != INT32_MIN)
                c.SetResult(qint32(std::abs(v.toInteger())));
            else if (rtl::VarIsOrdinal(v))
                c.SetResult(Variant(qint64(std::llabs(v.toInt64()))));
            else
                c.SetResult(std::fabs(v.toDouble()));
        });
        fn("Sqr", 1, [](Call &c) {
            const Variant v = c.Arg(0);
            // Ordinals are multiplied as variants, so integer input isn't turned into a double
            // here.
            if (rtl::VarIsOrdinal(v))
                c.SetResult(v * v);
            else
                c.SetResult(v.toDouble() * v.toDouble());
        });
        fn(
            "Sqrt", 1, [](Call &c) { c.SetResult(std::sqrt(c.ArgFloat(0))); }, K::Float);
        fn(
            "Exp", 1, [](Call &c) { c.SetResult(std::exp(c.ArgFloat(0))); }, K::Float);
        fn(
            "Ln", 1, [](Call &c) { c.SetResult(std::log(c.ArgFloat(0))); }, K::Float);
        fn(
            "Log10", 1, [](Call &c) { c.SetResult(std::log10(c.ArgFloat(0))); }, K::Float);
        fn(
            "Log2", 1, [](Call &c) { c.SetResult(std::log2(c.ArgFloat(0))); }, K::Float);
        fn(
            "Power", 2, [](Call &c) { c.SetResult(std::pow(c.ArgFloat(0), c.ArgFloat(1))); }, K::Float);
        fn(
            "IntPower", 2, [](Call &c) { c.SetResult(std::pow(c.ArgFloat(0), double(c.ArgInt(1)))); },
            K::Float);
        fn(
            "Sin", 1, [](Call &c) { c.SetResult(std::sin(c.ArgFloat(0))); }, K::Float);
        fn(
            "Cos", 1, [](Call &c) { c.SetResult(std::cos(c.ArgFloat(0))); }, K::Float);
        fn(
            "Tan", 1, [](Call &c) { c.SetResult(std::tan(c.ArgFloat(0))); }, K::Float);
        fn(
            "ArcTan", 1, [](Call &c) { c.SetResult(std::atan(c.ArgFloat(0))); }, K::Float);
        fn(
            "ArcTan2", 2, [](Call &c) { c.SetResult(std::atan2(c.ArgFloat(0), c.ArgFloat(1))); }, K::Float);
        fn(
            "Pi", 0, [](Call &c) { c.SetResult(M_PI); }, K::Float);
        fn(
            "Round", 1, [](Call &c) { c.SetResult(Variant(qint64(rtl::DelphiRound(c.ArgFloat(0))))); },
            K::Int64);
        fn(
            "Trunc", 1, [](Call &c) { c.SetResult(Variant(qint64(rtl::Trunc(c.ArgFloat(0))))); }, K::Int64);
        fn(
            "Ceil", 1, [](Call &c) { c.SetResult(Variant(qint64(rtl::Ceil(c.ArgFloat(0))))); }, K::Int64);
        fn(
            "Floor", 1, [](Call &c) { c.SetResult(Variant(qint64(rtl::Floor(c.ArgFloat(0))))); }, K::Int64);
        fn(
            "Int", 1, [](Call &c) { c.SetResult(rtl::Int(c.ArgFloat(0))); }, K::Float);
        fn(
            "Frac", 1, [](Call &c) { c.SetResult(rtl::Frac(c.ArgFloat(0))); }, K::Float);
        fn(
            "RoundTo", 2, [](Call &c) { c.SetResult(rtl::RoundTo(c.ArgFloat(0), c.ArgInt(1))); }, K::Float);
        fn(
            "SimpleRoundTo", 2,
            [](Call &c) {
                // The digits argument is a power of ten, as in Delphi; when left out it is -2,
                // which rounds to hundredths.
                c.SetResult(rtl::SimpleRoundTo(c.ArgFloat(0), c.ArgCount() > 1 ? c.ArgInt(1) : -2));
            },
            K::Float)
            .Optional(1);
        // Tests the lowest bit, which is also right for negative numbers: -3 & 1 is 1, where a
        // remainder would be -1.
        fn(
            "Odd", 1, [](Call &c) { c.SetResult((c.ArgInt64(0) & 1) != 0); }, K::Boolean);
        fn(
            "IsNan", 1, [](Call &c) { c.SetResult(std::isnan(c.ArgFloat(0))); }, K::Boolean);
        fn(
            "IsInfinite", 1, [](Call &c) { c.SetResult(std::isinf(c.ArgFloat(0))); }, K::Boolean);
        fn(
            "Sign", 1,
            [](Call &c) {
                const double v = c.ArgFloat(0);
                // NaN fails both comparisons and gives 0.
                c.SetResult(qint32(v > 0 ? 1 : (v < 0 ? -1 : 0)));
            },
            K::Integer);
        // Compares variants and returns the chosen argument itself, so its type is kept; when both
        // are equal, the first one is returned.
        fn("Max", 2, [](Call &c) { c.SetResult(c.Arg(0) < c.Arg(1) ? c.Arg(1) : c.Arg(0)); });
        fn("Min", 2, [](Call &c) { c.SetResult(c.Arg(1) < c.Arg(0) ? c.Arg(1) : c.Arg(0)); });
        fn("EnsureRange", 3, [](Call &c) {
            const Variant v = c.Arg(0), lo = c.Arg(1), hi = c.Arg(2);
            // The lower bound is tested first: 15 in 0..10 gives 10, and -3 gives 0.
            c.SetResult(v < lo ? lo : (hi < v ? hi : v));
        });
        // Both ends belong to the range.
        fn(
            "InRange", 3, [](Call &c) { c.SetResult(c.Arg(1) <= c.Arg(0) && c.Arg(0) <= c.Arg(2)); },
            K::Boolean);
        fn("Random", 1,
           [](Call &c) {
               std::lock_guard lock(randomMutex());
               // Without an argument the result is a fraction from 0 up to but not including 1.
               // With n it is an integer from 0 to n - 1, and 0 when n isn't positive.
               if (c.ArgCount() == 0)
                   c.SetResult(randomGen().generateDouble());
               else
                   c.SetResult(qint32(c.ArgInt(0) > 0 ? randomGen().bounded(c.ArgInt(0)) : 0));
           })
            .Optional(1)
            .PlainRead(false); // the random numbers move on
        fn(
            "RandomRange", 2,
            [](Call &c) {
                std::lock_guard lock(randomMutex());
                // The two ends may come in either order. The upper one is not drawn, so
                // RandomRange(1, 7) gives 1 to 6; equal ends give that value.
                const qint32 lo = std::min(c.ArgInt(0), c.ArgInt(1)), hi = std::max(c.ArgInt(0), c.ArgInt(1));
                c.SetResult(hi > lo ? lo + qint32(randomGen().bounded(quint32(qint64(hi) - lo))) : lo);
            },
            K::Integer)
            .PlainRead(false);
        fn(
            "Randomize", 0,
            [](Call &) {
                std::lock_guard lock(randomMutex());
                // Replaces the fixed starting seed with one from Qt's global generator, which ends
                // the repeatable sequence for the whole process and not just for the calling
                // script.
                randomGen().seed(QRandomGenerator::global()->generate());
            },
            K::None)
            .PlainRead(false);
        d.Constant(QStringLiteral("MaxInt"), qint32(INT32_MAX));
        d.Constant(QStringLiteral("MaxLongInt"), qint32(INT32_MAX));
        d.Constant(QStringLiteral("NaN"), std::nan(""));
        d.Constant(QStringLiteral("Infinity"), HUGE_VAL);
    }

    // A TDateTime is a double that counts days and holds the time of day as its fraction. The Inc,
    // Between and Compare routines below calculate with it directly.
    template <class F> void dates(F &fn)
    {
        using K = ResultKind;
        fn("Now", 0, [](Call &c) { setDate(c, rtl::Now()); });
        fn("Date", 0, [](Call &c) { setDate(c, rtl::Date()); });
        fn("Time", 0, [](Call &c) { setDate(c, rtl::Time()); });
        fn("EncodeDate", 3,
           [](Call &c) { setDate(c, rtl::EncodeDate(c.ArgInt(0), c.ArgInt(1), c.ArgInt(2))); });
        fn("EncodeTime", 4,
           [](Call &c) { setDate(c, rtl::EncodeTime(c.ArgInt(0), c.ArgInt(1), c.ArgInt(2), c.ArgInt(3))); });
        fn("EncodeDateTime", 7, [](Call &c) {
            setDate(c, rtl::EncodeDateTime(c.ArgInt(0), c.ArgInt(1), c.ArgInt(2), c.ArgInt(3), c.ArgInt(4),
                                           c.ArgInt(5), c.ArgInt(6)));
        });
        fn(
            "DecodeDate", 4,
            [](Call &c) {
                quint16 y, m, dd;
                rtl::DecodeDate(dateArg(c, 0), y, m, dd);
                // The parts are widened to Integer and written into the script's variables; the
                // indexes must match the ByRef list.
                c.SetArg(1, qint32(y));
                c.SetArg(2, qint32(m));
                c.SetArg(3, qint32(dd));
            },
            K::None)
            .ByRef({1, 2, 3});
        fn(
            "DecodeTime", 5,
            [](Call &c) {
                quint16 h, m, s, ms;
                rtl::DecodeTime(dateArg(c, 0), h, m, s, ms);
                // Hour, minute, second and millisecond go to arguments 1 to 4, as the ByRef list
                // says.
                c.SetArg(1, qint32(h));
                c.SetArg(2, qint32(m));
                c.SetArg(3, qint32(s));
                c.SetArg(4, qint32(ms));
            },
            K::None)
            .ByRef({1, 2, 3, 4});
        fn(
            "DateToStr", 1, [](Call &c) { c.SetResult(rtl::DateToStr(dateArg(c, 0))); }, K::Text);
        fn(
            "TimeToStr", 1, [](Call &c) { c.SetResult(rtl::TimeToStr(dateArg(c, 0))); }, K::Text);
        fn(
            "DateTimeToStr", 1, [](Call &c) { c.SetResult(rtl::DateTimeToStr(dateArg(c, 0))); }, K::Text);
        fn("StrToDate", 1, [](Call &c) { setDate(c, rtl::StrToDate(c.ArgString(0))); });
        fn("StrToTime", 1, [](Call &c) { setDate(c, rtl::StrToTime(c.ArgString(0))); });
        fn("StrToDateTime", 1, [](Call &c) { setDate(c, rtl::StrToDateTime(c.ArgString(0))); });
        fn(
            "FormatDateTime", 2,
            [](Call &c) { c.SetResult(rtl::FormatDateTime(c.ArgString(0), dateArg(c, 1))); }, K::Text);
        fn(
            "DayOfWeek", 1, [](Call &c) { c.SetResult(qint32(rtl::DayOfWeek(dateArg(c, 0)))); }, K::Integer);
        fn(
            "YearOf", 1, [](Call &c) { c.SetResult(qint32(rtl::YearOf(dateArg(c, 0)))); }, K::Integer);
        fn(
            "MonthOf", 1, [](Call &c) { c.SetResult(qint32(rtl::MonthOf(dateArg(c, 0)))); }, K::Integer);
        fn(
            "DayOf", 1, [](Call &c) { c.SetResult(qint32(rtl::DayOf(dateArg(c, 0)))); }, K::Integer);
        fn(
            "HourOf", 1, [](Call &c) { c.SetResult(qint32(rtl::HourOf(dateArg(c, 0)))); }, K::Integer);
        fn(
            "MinuteOf", 1, [](Call &c) { c.SetResult(qint32(rtl::MinuteOf(dateArg(c, 0)))); }, K::Integer);
        fn(
            "SecondOf", 1, [](Call &c) { c.SetResult(qint32(rtl::SecondOf(dateArg(c, 0)))); }, K::Integer);
        fn("DateOf", 1, [](Call &c) { setDate(c, rtl::DateOf(dateArg(c, 0))); });
        fn("TimeOf", 1, [](Call &c) { setDate(c, rtl::TimeOf(dateArg(c, 0))); });
        fn("IncDay", 2, [](Call &c) {
            // One day is 1.0, so the time of day is untouched. A missing count means 1, as in the
            // other Inc routines.
            setDate(c, double(dateArg(c, 0)) + (c.ArgCount() > 1 ? c.ArgInt(1) : 1));
        }).Optional(1);
        fn("IncHour", 2, [](Call &c) {
            // An hour is 1/24 of a day. The divisor has to be a double: 36 hours are 1.5 days,
            // while integer division would give 1.
            setDate(c, double(dateArg(c, 0)) + (c.ArgCount() > 1 ? c.ArgInt64(1) : 1) / 24.0);
        }).Optional(1);
        fn("IncMinute", 2, [](Call &c) {
            setDate(c, double(dateArg(c, 0)) + (c.ArgCount() > 1 ? c.ArgInt64(1) : 1) / 1440.0);
        }).Optional(1);
        fn("IncSecond", 2, [](Call &c) {
            // There are 86400 seconds in a day; IncMinute does the same with 1440 minutes.
            setDate(c, double(dateArg(c, 0)) + (c.ArgCount() > 1 ? c.ArgInt64(1) : 1) / 86400.0);
        }).Optional(1);
        fn("IncMonth", 2, [](Call &c) {
            const rtl::TDateTime dt = dateArg(c, 0);
            quint16 y, m, dd;
            rtl::DecodeDate(dt, y, m, dd);
            // Counts months from year 0 with January as 0, so that a step over the year's end
            // needs no special case: December 2023 plus one is 24288, which is year 2024 and month
            // 0 + 1.
            const int months = y * 12 + (m - 1) + (c.ArgCount() > 1 ? c.ArgInt(1) : 1);
            const int ny = months / 12, nm = months % 12 + 1;
            // A day that the new month lacks becomes its last day: January 31, 2024 plus one month
            // is February 29.
            const int nd = std::min<int>(dd, rtl::DaysInAMonth(ny, nm));
            // EncodeDate gives midnight, so the time of day is added back from the original value.
            setDate(c, double(rtl::EncodeDate(ny, nm, nd)) + rtl::Frac(dt));
        }).Optional(1);
        fn(
            "DaysBetween", 2,
            [](Call &c) {
                // Counts full days in either direction: 23 hours apart is 0, even across midnight.
                c.SetResult(qint32(std::trunc(std::fabs(double(dateArg(c, 0)) - double(dateArg(c, 1))))));
            },
            K::Integer);
        fn(
            "IsLeapYear", 1, [](Call &c) { c.SetResult(rtl::IsLeapYear(c.ArgInt(0))); }, K::Boolean);
        fn(
            "DaysInAMonth", 2,
            [](Call &c) { c.SetResult(qint32(rtl::DaysInAMonth(c.ArgInt(0), c.ArgInt(1)))); }, K::Integer);
        fn(
            "DaysInMonth", 1, [](Call &c) { c.SetResult(qint32(rtl::DaysInMonth(dateArg(c, 0)))); },
            K::Integer);
        // ISO: Monday 1 .. Sunday 7
        fn(
            "DayOfTheWeek", 1,
            [](Call &c) { c.SetResult(qint32((rtl::DayOfWeek(dateArg(c, 0)) + 5) % 7 + 1)); }, K::Integer);
        // MonthDays[IsLeapYear(y)][m]: the days of each month (1..12) in common and leap years
        fn("MonthDays", 0, [](Call &c) {
            // The outer array runs over 0 and 1, the inner ones over 1 to 12, so that scripts can
            // index it with IsLeapYear(y) and a month number.
            Variant table = rtl::VarArrayCreate({0, 1}, rtl::varVariant);
            // The lengths come from the years 2001 (common) and 2000 (leap), which differ in
            // February, 28 against 29 days. Each row is filled before it is stored, so it makes no
            // difference whether VarArrayPut copies it.
            for (int leap = 0; leap <= 1; ++leap) {
                Variant months = rtl::VarArrayCreate({1, 12}, rtl::varVariant);
                for (int m = 1; m <= 12; ++m)
                    rtl::VarArrayPut(months, Variant(qint32(rtl::DaysInAMonth(leap ? 2000 : 2001, m))), {m});
                rtl::VarArrayPut(table, months, {leap});
            }
            c.SetResult(table);
        });
        fn("IncYear", 2, [](Call &c) {
            const rtl::TDateTime dt = dateArg(c, 0);
            quint16 y, m, dd;
            rtl::DecodeDate(dt, y, m, dd);
            // February 29 moved to a common year becomes February 28, because the day is limited
            // to the length of the month in the new year. The time of day is kept.
            const int ny = y + (c.ArgCount() > 1 ? c.ArgInt(1) : 1);
            setDate(c, double(rtl::EncodeDate(ny, m, std::min<int>(dd, rtl::DaysInAMonth(ny, m)))) +
                           rtl::Frac(dt));
        }).Optional(1);
        fn("StartOfTheMonth", 1, [](Call &c) {
            quint16 y, m, dd;
            rtl::DecodeDate(dateArg(c, 0), y, m, dd);
            // The time of day is dropped, so the result is midnight on the first.
            setDate(c, double(rtl::EncodeDate(y, m, 1)));
        });
        fn("EndOfTheMonth", 1, [](Call &c) {
            quint16 y, m, dd;
            rtl::DecodeDate(dateArg(c, 0), y, m, dd);
            // Adds all but one millisecond of a day, giving 23:59:59.999 on the last day.
            setDate(c, double(rtl::EncodeDate(y, m, rtl::DaysInAMonth(y, m))) + 86399999.0 / 86400000.0);
        });
        // whole units between two moments, as DaysBetween counts days
        const std::pair<const char *, double> spans[] = {
            {"HoursBetween", 24.0}, {"MinutesBetween", 1440.0}, {"SecondsBetween", 86400.0}};
        for (const auto &span : spans) {
            // Captured by value, since the routine runs long after this loop has ended.
            const double perDay = span.second;
            fn(
                span.first, 2,
                [perDay](Call &c) {
                    const double span = std::fabs(double(dateArg(c, 0)) - double(dateArg(c, 1))) * perDay;
                    // The small addition makes up for floating-point error: moments exactly one
                    // hour apart may come out as 0.99999999 and would otherwise be cut to 0.
                    c.SetResult(Variant(qint64(std::trunc(span + 1e-7))));
                },
                K::Int64);
        }
        fn(
            "CompareDate", 2,
            [](Call &c) {
                // Cutting off the fractions leaves whole days, so two times on the same day
                // compare as equal.
                const double a = std::trunc(double(dateArg(c, 0))), b = std::trunc(double(dateArg(c, 1)));
                c.SetResult(qint32(a < b ? -1 : a > b ? 1 : 0));
            },
            K::Integer);
        fn("TryStrToDate", 2,
           tryConvert<rtl::TDateTime>(
               static_cast<bool (*)(const QString &, rtl::TDateTime &)>(&rtl::TryStrToDate)),
           K::Boolean)
            .ByRef({1});
    }

    template <class F> void variants(F &fn, Definer &d)
    {
        using K = ResultKind;
        fn(
            "VarToStr", 1, [](Call &c) { c.SetResult(rtl::VarToStr(c.Arg(0))); }, K::Text);
        fn(
            "VarToStrDef", 2, [](Call &c) { c.SetResult(rtl::VarToStrDef(c.Arg(0), c.ArgString(1))); },
            K::Text);
        fn(
            "VarIsNull", 1, [](Call &c) { c.SetResult(rtl::VarIsNull(c.Arg(0))); }, K::Boolean);
        fn(
            "VarIsEmpty", 1, [](Call &c) { c.SetResult(rtl::VarIsEmpty(c.Arg(0))); }, K::Boolean);
        fn(
            "VarIsClear", 1, [](Call &c) { c.SetResult(rtl::VarIsClear(c.Arg(0))); }, K::Boolean);
        fn(
            "VarIsArray", 1, [](Call &c) { c.SetResult(rtl::VarIsArray(c.Arg(0))); }, K::Boolean);
        fn(
            "VarIsStr", 1, [](Call &c) { c.SetResult(rtl::VarIsStr(c.Arg(0))); }, K::Boolean);
        fn(
            "VarIsNumeric", 1, [](Call &c) { c.SetResult(rtl::VarIsNumeric(c.Arg(0))); }, K::Boolean);
        fn(
            "VarType", 1, [](Call &c) { c.SetResult(qint32(rtl::VarType(c.Arg(0)))); }, K::Integer);
        // The second argument is a numeric type code, such as the var constants registered at the
        // end of this group.
        fn("VarAsType", 2,
           [](Call &c) { c.SetResult(rtl::VarAsType(c.Arg(0), rtl::TVarType(c.ArgInt(1)))); });
        fn("VarArrayCreate", 2, [](Call &c) {
            QList<int> bounds;
            for (const Variant &b : arrayArg(c, 0))
                bounds << b.toInteger();
            // The bounds come in pairs of low and high, so two numbers make one dimension and four
            // make two; other counts are refused.
            if (bounds.size() != 2 && bounds.size() != 4)
                throw rtl::EVariantInvalidArgError(QStringLiteral("Invalid argument"));
            qint64 cells = 1;
            // Multiplies the lengths of the dimensions: (0, 9, 1, 3) gives 10 * 3 = 30 cells. A
            // high bound below the low one counts as length 0, and the difference is taken in 64
            // bits because two int bounds can lie further apart than an int holds.
            for (int k = 0; k < bounds.size(); k += 2)
                cells *= std::max<qint64>(0, qint64(bounds[k + 1]) - bounds[k] + 1);
            // Asks for the memory limit before the array is allocated.
            c.Scripter().Core().checkSize(cells * qint64(sizeof(Variant)));
            c.SetResult(rtl::VarArrayCreate(bounds, rtl::TVarType(c.ArgInt(1))));
        });
        fn("VarArrayOf", 1, [](Call &c) { c.SetResult(rtl::VarArrayOf(arrayArg(c, 0))); });
        fn(
            "VarArrayDimCount", 1, [](Call &c) { c.SetResult(qint32(rtl::VarArrayDimCount(c.Arg(0)))); },
            K::Integer);
        fn(
            "VarArrayLowBound", 2,
            [](Call &c) { c.SetResult(qint32(rtl::VarArrayLowBound(c.Arg(0), c.ArgInt(1)))); }, K::Integer);
        fn(
            "VarArrayHighBound", 2,
            [](Call &c) { c.SetResult(qint32(rtl::VarArrayHighBound(c.Arg(0), c.ArgInt(1)))); }, K::Integer);
        fn(
            "VarArrayRedim", 2,
            [](Call &c) {
                // Resizes a copy and writes it back to the script's variable, hence ByRef({0}).
                Variant v = c.Arg(0);
                rtl::VarArrayRedim(v, c.ArgInt(1));
                c.SetArg(0, v);
            },
            K::None)
            .ByRef({0});
        // Null and Unassigned are different values: the first is a set value meaning "no data",
        // the second a variant that holds nothing.
        fn("Null", 0, [](Call &c) { c.SetResult(Variant::Null()); });
        fn("Unassigned", 0, [](Call &c) { c.SetResult(Variant()); });
        fn(
            "VarTypeAsText", 1, [](Call &c) { c.SetResult(rtl::VarTypeAsText(rtl::TVarType(c.ArgInt(0)))); },
            K::Text);
        // The numeric type codes by name, for routines that take one as an argument: VarAsType,
        // VarArrayCreate and VarTypeAsText. varArray and varByRef are flag bits that are combined
        // with an element type; varTypeMask cuts such flags off.
        const std::pair<const char *, int> types[] = {
            {"varEmpty", 0},       {"varNull", 1},      {"varSmallint", 2},  {"varInteger", 3},
            {"varSingle", 4},      {"varDouble", 5},    {"varCurrency", 6},  {"varDate", 7},
            {"varOleStr", 8},      {"varDispatch", 9},  {"varError", 10},    {"varBoolean", 11},
            {"varVariant", 12},    {"varUnknown", 13},  {"varShortInt", 16}, {"varByte", 17},
            {"varWord", 18},       {"varLongWord", 19}, {"varInt64", 20},    {"varUInt64", 21},
            {"varStrArg", 72},     {"varString", 256},  {"varAny", 257},     {"varUString", 258},
            {"varTypeMask", 4095}, {"varArray", 8192},  {"varByRef", 16384},
        };
        for (const auto &[name, value] : types)
            d.Constant(QLatin1String(name), qint32(value));
    }

    // The Extract, Change, Include and Exclude routines work on the text alone and never look at
    // the disk. Those that do look turn the path into Qt's form with nativePath first.
    template <class F> void files(F &fn)
    {
        using K = ResultKind;
        fn(
            "ExtractFilePath", 1,
            [](Call &c) {
                const QString s = c.ArgString(0);
                // Keeps the separator at the end. Without one, lastSep is -1 and the result is
                // empty.
                c.SetResult(s.left(lastSep(s) + 1));
            },
            K::Text);
        fn(
            "ExtractFileDir", 1,
            [](Call &c) {
                const QString s = c.ArgString(0);
                qsizetype k = lastSep(s);
                // Drops the separator unless it marks a root: "C:\dir\a.txt" gives "C:\dir", but
                // "C:\a.txt" keeps "C:\" and "/a" keeps "/".
                if (k > 0 && isSep(s.at(k)) && s.at(k - 1) != u':')
                    --k;
                c.SetResult(s.left(k + 1));
            },
            K::Text);
        fn(
            "ExtractFileName", 1,
            [](Call &c) {
                const QString s = c.ArgString(0);
                c.SetResult(s.mid(lastSep(s) + 1));
            },
            K::Text);
        fn(
            "ExtractFileExt", 1,
            [](Call &c) {
                const QString s = c.ArgString(0);
                const qsizetype dot = s.lastIndexOf(u'.');
                // A dot counts only after the last separator, so "a.b/c" has no extension. The
                // result includes the dot, and without a dot it is empty.
                c.SetResult(dot > lastSep(s) ? s.mid(dot) : QString());
            },
            K::Text);
        fn(
            "ChangeFileExt", 2,
            [](Call &c) {
                const QString s = c.ArgString(0);
                const qsizetype dot = s.lastIndexOf(u'.');
                // The new extension must bring its own dot, and an empty one removes the old. A
                // dot in a folder name is left alone.
                c.SetResult((dot > lastSep(s) ? s.left(dot) : s) + c.ArgString(1));
            },
            K::Text);
        fn(
            "IncludeTrailingPathDelimiter", 1,
            [](Call &c) {
                const QString s = c.ArgString(0);
                // Either separator counts as already present; otherwise the platform's own is
                // added, also to an empty text.
                c.SetResult(!s.isEmpty() && isSep(s.back()) ? s : s + QDir::separator());
            },
            K::Text);
        fn(
            "IncludeTrailingBackslash", 1,
            [](Call &c) {
                const QString s = c.ArgString(0);
                c.SetResult(!s.isEmpty() && isSep(s.back()) ? s : s + QDir::separator());
            },
            K::Text);
        fn(
            "ExcludeTrailingPathDelimiter", 1,
            [](Call &c) {
                QString s = c.ArgString(0);
                // Removes one separator at most and leaves a text of one character alone, so the
                // root "/" survives.
                if (s.size() > 1 && isSep(s.back()))
                    s.chop(1);
                c.SetResult(s);
            },
            K::Text);
        fn(
            "ExcludeTrailingBackslash", 1,
            [](Call &c) {
                QString s = c.ArgString(0);
                if (s.size() > 1 && isSep(s.back()))
                    s.chop(1);
                c.SetResult(s);
            },
            K::Text);
        fn(
            "FileExists", 1,
            [](Call &c) {
                const QFileInfo fi(nativePath(c.ArgString(0)));
                // A directory of that name doesn't count as a file.
                c.SetResult(fi.exists() && fi.isFile());
            },
            K::Boolean);
        fn(
            "DirectoryExists", 1, [](Call &c) { c.SetResult(QFileInfo(nativePath(c.ArgString(0))).isDir()); },
            K::Boolean);
        // mkpath also creates the missing parent folders and reports success when the path is
        // already there; CreateDir makes just the last level.
        fn(
            "ForceDirectories", 1, [](Call &c) { c.SetResult(QDir().mkpath(nativePath(c.ArgString(0)))); },
            K::Boolean);
        fn(
            "CreateDir", 1, [](Call &c) { c.SetResult(QDir().mkdir(nativePath(c.ArgString(0)))); },
            K::Boolean);
        // rmdir removes empty directories only.
        fn(
            "RemoveDir", 1, [](Call &c) { c.SetResult(QDir().rmdir(nativePath(c.ArgString(0)))); },
            K::Boolean);
        fn(
            "DeleteFile", 1, [](Call &c) { c.SetResult(QFile::remove(nativePath(c.ArgString(0)))); },
            K::Boolean);
        fn(
            "RenameFile", 2,
            [](Call &c) {
                const QString to = nativePath(c.ArgString(1));
                // An existing target is never replaced: the test comes first, and the source is
                // then left as it is.
                c.SetResult(!QFileInfo::exists(to) && QFile::rename(nativePath(c.ArgString(0)), to));
            },
            K::Boolean);
        fn(
            "GetCurrentDir", 0, [](Call &c) { c.SetResult(QDir::currentPath()); }, K::Text);
        fn(
            "ExpandFileName", 1,
            [](Call &c) {
                // A relative path is taken from the current directory, then "." and ".." are
                // resolved. The result uses forward slashes.
                c.SetResult(QDir::cleanPath(QDir::current().absoluteFilePath(nativePath(c.ArgString(0)))));
            },
            K::Text);
        // Ends with a separator so that a script can append a file name directly.
        fn(
            "GetTempDir", 0, [](Call &c) { c.SetResult(QDir::tempPath() + QDir::separator()); }, K::Text);
        fn("FileAge", 1, [](Call &c) {
            const QFileInfo fi(nativePath(c.ArgString(0)));
            // Returns the time of the last change as a date, or the number -1 when nothing exists
            // at that path.
            c.SetResult(fi.exists() ? Variant(rtl::QDateTimeToDateTime(fi.lastModified())) : Variant(-1.0));
        });
    }

    template <class F> void misc(F &fn, Definer &d)
    {
        using K = ResultKind;
        fn(
            "Sleep", 1,
            [](Call &c) {
                // stays responsive to Halt: sleeps in short turns
                qint64 ms = std::max<qint64>(0, c.ArgInt64(0));
                while (ms > 0) {
                    // 120 ms are slept as 50, 50 and 20. The halt flag is read after each turn, so
                    // a halt waits for about 50 ms at most.
                    const qint64 step = std::min<qint64>(ms, 50);
                    QThread::msleep(quint64(step));
                    ms -= step;
                    if (c.Scripter().HaltRequested())
                        break;
                }
            },
            K::None);
        // The count is cut to 32 bits, so it starts again from 0 after 4294967295.
        fn("GetTickCount", 0, [](Call &c) { c.SetResult(Variant(quint32(rtl::GetTickCount()))); });
        // EAbort is a type of its own, which lets a handler tell a deliberate stop from an error.
        fn(
            "Abort", 0, [](Call &) -> void { throw rtl::EAbort(QStringLiteral("Operation aborted")); },
            K::None);
        fn(
            "Assert", 2,
            [](Call &c) {
                // Does nothing while the condition holds; otherwise it raises the given message
                // or, without one, a standard text.
                if (!c.ArgBool(0))
                    throw rtl::Exception(c.ArgCount() > 1 ? c.ArgString(1)
                                                          : QStringLiteral("Assertion failed"));
            },
            K::None)
            .Optional(1);
        fn(
            "BoolToStr", 2,
            [](Call &c) {
                const bool v = c.ArgBool(0);
                // Words are written only on request: without the second argument the result is
                // "-1" or "0".
                const bool words = c.ArgCount() > 1 && c.ArgBool(1);
                c.SetResult(words ? (v ? QStringLiteral("True") : QStringLiteral("False"))
                                  : (v ? QStringLiteral("-1") : QStringLiteral("0")));
            },
            K::Text)
            .Optional(1);
        fn(
            "StrToBool", 1,
            [](Call &c) {
                // Surrounding blanks and letter case don't matter. After the two words, a whole
                // number is accepted as well, so both forms that BoolToStr writes can be read
                // back: "-1" is true and "0" is false.
                const QString s = rtl::UpperCase(rtl::Trim(c.ArgString(0)));
                if (s == QStringLiteral("TRUE"))
                    c.SetResult(true);
                else if (s == QStringLiteral("FALSE"))
                    c.SetResult(false);
                else {
                    qint64 v;
                    // v has no value until the conversion succeeds, so it may be read only past
                    // this check. The message shows the text as the script gave it, before
                    // trimming.
                    if (!rtl::TryStrToInt64(s, v))
                        throw rtl::EConvertError(
                            QStringLiteral("'%1' is not a valid boolean value").arg(c.ArgString(0)));
                    c.SetResult(v != 0);
                }
            },
            K::Boolean);
        fn(
            "GetEnvironmentVariable", 1,
            [](Call &c) { c.SetResult(qEnvironmentVariable(c.ArgString(0).toLocal8Bit().constData())); },
            K::Text);
        fn(
            "SameValue", 2,
            [](Call &c) {
                const double a = c.ArgFloat(0), b = c.ArgFloat(1);
                // The tolerance grows with the smaller magnitude but never falls below 1e-12:
                // around 1000000 it is 1e-6, and near zero the lower limit applies.
                const double eps = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
                c.SetResult(std::fabs(a - b) <= eps);
            },
            K::Boolean);
        // These are ordinals and not masks: flagsArg shifts them into bits, so rfIgnoreCase = 1
        // becomes the 2 that StringReplace tests. Changing one means changing that test too.
        d.Constant(QStringLiteral("rfReplaceAll"), qint32(0));
        d.Constant(QStringLiteral("rfIgnoreCase"), qint32(1));
        d.Constant(QStringLiteral("PathDelim"), QStringLiteral("/"));
        // The same CR LF break that AdjustLineBreaks produces.
        d.Constant(QStringLiteral("sLineBreak"), QStringLiteral("\r\n"));
    }
};

} // namespace

// Each call creates new library objects, so engines set up here don't share SystemRoutines
// instances. The random generator is the exception, since it belongs to the process.
void AddStandardLibraries(Engine &engine)
{
    engine.AddLibrary(ClassesLibrary());
    engine.AddLibrary(TypesLibrary());
    engine.AddLibrary(WindowsLibrary());
    engine.AddLibrary(DelphiSystemLibrary());
    engine.AddLibrary(SystemLibrary());
}

} // namespace zq::scripter::detail

namespace zq::scripter {

// The three factories stand outside detail because other code calls them by these names, while
// SystemRoutines itself can be named only within this source file.
std::unique_ptr<Library> TypesLibrary()
{
    return std::make_unique<detail::SystemRoutines>(detail::SystemRoutines::Types);
}

// Gives the text, date, file and miscellaneous routines, under the unit names SysUtils, StrUtils,
// Math and DateUtils.
std::unique_ptr<Library> DelphiSystemLibrary()
{
    return std::make_unique<detail::SystemRoutines>(detail::SystemRoutines::DelphiSystem);
}

// Gives the number and variant routines, under the unit names System and Variants.
std::unique_ptr<Library> SystemLibrary()
{
    return std::make_unique<detail::SystemRoutines>(detail::SystemRoutines::System);
}

} // namespace zq::scripter
