// The system classes the scripter makes known to its engines with their public members.

#include "felgar/zqApproxStrUtils.h"
#include "script/zqSAPAvu2.h"
#include "script/zqScriptClassBinder_p.h"
#include "script/zqScriptLibraries.h"
#include "script/zqScripterAvu2.h"

using namespace zq::scripter;

namespace zq {

namespace {

// Gathers class definitions from several helpers into one library. Only the approximate string
// class is bound here, by small functions that unpack the script's arguments, call the static C++
// method and set the result. The library holds no state of its own.
class TzqSystemClassesLibrary : public Library
{
public:
    QString LibraryName() const override { return QStringLiteral("TzqSystemClasses"); }

    void Init(Definer &d) override
    {
        zqscript_p::DefineToolClasses(d);
        // The engine may already know this class from another library; looking it up first keeps
        // it from being defined twice. The container and SAP classes are guarded in the same way.
        if (!d.FindClass(QStringLiteral("TzqApproxStr")))
            defineApproxStr(d);
        if (!d.FindClass(QStringLiteral("TzqObjectContainer")))
            DefineObjectContainerClasses(d);
        zqscript_p::DefineHttpClasses(d);
        if (!d.FindClass(QStringLiteral("TzqSAP")))
            DefineSapClasses(d);
    }

private:
    static void defineApproxStr(Definer &d)
    {
        using A = TzqApproxStr;
        ClassDef &cls = d.DefineClass(QStringLiteral("TzqApproxStr"));
        // The number after the name is how many arguments a script passes, and the function reads
        // them by position from 0, so the two must be changed together.
        cls.ClassMethod(
            QStringLiteral("GetMaxError"), 3,
            [](Call &c) { c.SetResult(A::GetMaxError(c.ArgString(0), c.ArgFloat(1), c.ArgInt(2))); },
            ResultKind::Integer);
        cls.ClassMethod(
            QStringLiteral("Distance"), 2,
            [](Call &c) { c.SetResult(A::Distance(c.ArgString(0), c.ArgString(1))); }, ResultKind::Integer);
        cls.ClassMethod(
            QStringLiteral("ResemblesText"), 3,
            [](Call &c) { c.SetResult(A::ResemblesText(c.ArgString(0), c.ArgString(1), c.ArgInt(2))); },
            ResultKind::Boolean);
        cls.ClassMethod(
            QStringLiteral("ContainsStr"), 3,
            [](Call &c) { c.SetResult(A::ContainsStr(c.ArgString(0), c.ArgString(1), c.ArgInt(2))); },
            ResultKind::Boolean);
        cls.ClassMethod(
            QStringLiteral("ContainsText"), 3,
            [](Call &c) { c.SetResult(A::ContainsText(c.ArgString(0), c.ArgString(1), c.ArgInt(2))); },
            ResultKind::Boolean);
        // Argument 3 goes in and out. ByRef marks it so that the script's variable receives the
        // value given to SetArg; the index in ByRef, ArgInt and SetArg must stay the same.
        cls.ClassMethod(
               QStringLiteral("PosEx"), 5,
               [](Call &c) {
                   // A local variable is needed because the C++ method changes the count in place,
                   // while ArgInt only delivers a value.
                   qint32 count = c.ArgInt(3);
                   c.SetResult(A::PosEx(c.ArgString(0), c.ArgString(1), c.ArgInt(2), count, c.ArgInt(4)));
                   c.SetArg(3, rtl::Variant(count));
               },
               ResultKind::Integer)
            .ByRef({3});
        // Without the start argument of PosEx the count moves up one place, to index 2.
        cls.ClassMethod(
               QStringLiteral("Pos"), 4,
               [](Call &c) {
                   qint32 count = c.ArgInt(2);
                   c.SetResult(A::Pos(c.ArgString(0), c.ArgString(1), count, c.ArgInt(3)));
                   c.SetArg(2, rtl::Variant(count));
               },
               ResultKind::Integer)
            .ByRef({2});
        cls.ClassMethod(
               QStringLiteral("BestAppearance"), 4,
               [](Call &c) {
                   // Both values are read before the call and written back after it, so a script
                   // passes variables for arguments 2 and 3 and finds the new numbers there. If
                   // the call raises, neither is written back.
                   qint32 count = c.ArgInt(2);
                   qint32 errors = c.ArgInt(3);
                   c.SetResult(A::BestAppearance(c.ArgString(0), c.ArgString(1), count, errors));
                   c.SetArg(2, rtl::Variant(count));
                   c.SetArg(3, rtl::Variant(errors));
               },
               ResultKind::Integer)
            .ByRef({2, 3});
    }
};

} // namespace

std::unique_ptr<Library> TzqScripter::SystemClassesLibrary()
{
    return std::make_unique<TzqSystemClassesLibrary>();
}

} // namespace zq
