// The common script library as scripts see it: every function under its name with its argument
// rules, the constants and HTTPTIMEOUT of both sets, and the functions without outside peers.

#include "CommonScript.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/FormatSettings.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

using test::commonEngine;
using test::runCommon;

// Name, least and largest argument count, as the script API states them.
struct Signature
{
    // UTF-16 text, so it passes through QString::fromUtf16 before it is spliced into script source
    // or compared with a QString.
    const char16_t *name;
    // Equal to maxArgs where the function has no optional arguments. HttpGet with 2 and 4 takes
    // two required arguments and up to two optional ones.
    int minArgs;
    // The test also tries one argument more than this. The largest value here, the 10 of SendMail,
    // therefore decides how many variables compileCall has to declare.
    int maxArgs;
};

// The full set defines every row; the reduced set lacks two of them, which the test picks out by
// name. A row added or removed here changes the totals of 128 and 126 checked at the end of that
// test, so the table and the totals have to be changed together.
const Signature kFunctions[] = {
    {u"ReadFileToString", 1, 1},
    {u"LoadFileToString", 1, 1},
    {u"WriteStringToFile", 2, 2},
    {u"SaveStringToFile", 2, 2},
    {u"SaveStringToFile2", 4, 4},
    {u"FileExists", 1, 1},
    {u"PathExists", 1, 1},
    {u"CreatePath", 1, 1},
    {u"DeletePath", 1, 1},
    {u"RenameFile", 2, 2},
    {u"CreateFile", 1, 1},
    {u"DeleteFile", 3, 3},
    {u"CopyFile", 3, 3},
    {u"MoveFile", 3, 3},
    {u"ExtractFilePath", 1, 1},
    {u"ExtractFileName", 1, 1},
    {u"ExtractFileExt", 1, 1},
    {u"CheckPathExt", 1, 1},
    {u"GetFileList", 4, 4},
    {u"GetPathList", 4, 4},
    {u"GetFileSize", 1, 1},
    {u"SetFileAttribute", 2, 2},
    {u"GetFileAttribute", 1, 1},
    {u"FileInUse", 1, 1},
    {u"GetFileAgeInMinutes", 1, 1},
    {u"CompareFile", 2, 2},
    {u"GetFreeFileName", 2, 2},
    {u"AddFileToZip", 2, 2},
    {u"GenerateFileHash", 1, 1},
    {u"GenerateFileCRC", 1, 1},
    {u"GetJpegIconFromFile", 4, 4},
    {u"ReadIni", 4, 4},
    {u"WriteIni", 4, 4},
    {u"GetRegistryValue", 3, 3},
    {u"SetRegistryValue", 4, 4},
    {u"SetRegistryValueInt", 4, 4},
    {u"GetRegistryValueInt", 3, 3},
    {u"DeleteRegistryValue", 3, 3},
    {u"DeleteRegistryKey", 2, 2},
    {u"RegistryKeyExists", 2, 2},
    {u"RegistryValueExists", 3, 3},
    {u"GetRegistryValueNames", 2, 2},
    {u"HttpGet", 2, 4},
    {u"HttpPost", 3, 5},
    {u"HttpPut", 4, 6},
    {u"EncodeUrl", 1, 1},
    {u"BuildUrl", 3, 4},
    {u"XSSProtection", 1, 6},
    {u"SecureSQL", 1, 1},
    {u"SendEML", 5, 5},
    {u"SendMail", 10, 10},
    {u"Execute", 1, 4},
    {u"ExecuteExt", 5, 5},
    {u"ShellExecute", 1, 1},
    {u"ShellExecuteExt", 3, 3},
    {u"Delay", 1, 1},
    {u"Sleep", 1, 1},
    {u"GetComputerName", 0, 0},
    {u"GetComputerNameEx", 1, 1},
    {u"GetUserName", 0, 0},
    {u"GetUserNameEx", 1, 1},
    {u"GetEnvironmentVar", 1, 1},
    {u"ShowMessage", 1, 1},
    {u"ShowMessageExt", 3, 3},
    {u"PosEx", 3, 3},
    {u"WidePos", 2, 2},
    {u"WidePosEx", 3, 3},
    {u"WideCopy", 3, 3},
    {u"WideUppercase", 1, 1},
    {u"WideLowercase", 1, 1},
    {u"WideReplace", 3, 3},
    {u"WideTrim", 1, 1},
    {u"Replace", 3, 3},
    {u"QuotedStr", 1, 1},
    {u"ClearLeadingZeros", 1, 1},
    {u"FillIntNull", 2, 2},
    {u"FillStrNull", 2, 2},
    {u"IsNumeric", 1, 1},
    {u"CheckRegularExpressionOnStr", 2, 2},
    {u"GetFromRegularExpression", 3, 3},
    {u"GetDamerauLevenshteinDistance", 2, 2},
    {u"GetDamerauLevenshteinAccuracy", 2, 2},
    {u"CreateGuidStr", 0, 0},
    {u"CreateId", 0, 0},
    {u"EncodeBase64", 1, 1},
    {u"DecodeBase64", 1, 1},
    {u"UTF8ToAnsiString", 1, 1},
    {u"UTF8StringToWideString", 1, 1},
    {u"AnsiStringToUTF8", 1, 1},
    {u"AnsiStringToUTF8String", 1, 1},
    {u"WideStringToUTF8", 1, 1},
    {u"WideStringToUTF8String", 1, 1},
    {u"AsciiToAnsi", 1, 1},
    {u"AnsiToAscii", 1, 1},
    {u"GetMD5FromString", 1, 1},
    {u"IntDefaultDecodeLogon", 1, 1},
    {u"IntDefaultEncodeLogon", 1, 1},
    {u"DecodeString", 2, 2},
    {u"EncodeString", 2, 2},
    {u"StrToBool", 1, 1},
    {u"BoolToStr", 1, 1},
    {u"StrToReal", 1, 1},
    {u"RealToStr", 2, 2},
    {u"VarToStr", 1, 1},
    {u"VarToWideStr", 1, 1},
    {u"VarToBoolean", 1, 1},
    {u"VarToFloat", 1, 1},
    {u"VarToInt64", 1, 1},
    {u"VarToInteger", 1, 1},
    {u"VarToDateTime", 1, 1},
    {u"VarIsNull", 1, 1},
    {u"VarIsEmpty", 1, 1},
    {u"VarIsArray", 1, 1},
    {u"VarIsInitial", 1, 1},
    {u"VarToStrExt", 1, 1},
    {u"StrToVarExt", 2, 2},
    {u"VarType", 1, 1},
    {u"VarArrayReDim", 2, 2},
    {u"RoundExt", 2, 2},
    {u"RoundToExt", 3, 3},
    {u"Min", 2, 2},
    {u"Max", 2, 2},
    {u"RandomEx", 1, 1},
    {u"StartOfAWeek", 3, 3},
    {u"StrToDateExt", 2, 2},
    {u"TimeStampStrToDateTime", 1, 1},
    {u"DateTimeToTimeStampStr", 1, 1},
    {u"ReformatDateTime", 2, 2},
};

// One long text, split at single spaces by the test. Each fragment but the last has to end in a
// space, or its last name fuses with the first name of the next fragment. A doubled space would
// yield an empty name, since the split keeps empty parts. Either slip changes the size from the
// expected 200.
const char16_t *const kConstants =
    u"HKEY_CLASSES_ROOT HKEY_LOCAL_MACHINE HKEY_CURRENT_USER HKEY_USERS HKEY_CURRENT_CONFIG LFCR CRLF LF CR "
    u"BR "
    u"SW_SHOW SW_HIDE SW_MAXIMIZE SW_MINIMIZE SW_RESTORE SW_SHOWDEFAULT SW_SHOWMINIMIZED SW_SHOWNA "
    u"SW_SHOWNOACTIVATE SW_SHOWNORMAL FAREADONLY FAHIDDEN FASYSFILE FAVOLUMEID FADIRECTORY FAARCHIVE "
    u"FAANYFILE "
    u"FAOLDER FAYOUNGER SHORTDATEFORMAT LONGDATEFORMAT SHORTTIMEFORMAT LONGTIMEFORMAT MAXPATH RMNEAREST "
    u"RMDOWN "
    u"RMUP RMTRUNCATE zqCOM_HTTPINDY zqCOM_HTTPWININET zqENC_None zqENC_Base64 zqENC_Strong zqENC_Mega "
    u"zqENC_DCW zqENC_Service zqENC_Internal zqQS_Import zqQS_Idle zqQS_Export zqQS_Error zqQS_Warning "
    u"zqQS_Processing zqQS_OnHold zqQS_PostScript zqQS_PreScript zqQS_Unknown zqQT_Export zqQT_Felgar "
    u"zqQT_Unknown zqQT_Move zqTM_Move zqTM_Copy zqLog_Info zqLog_Error zqLog_Warning zqLog_Success "
    u"zqLog_Debug zqLog_Trace zqLog_Process zqLog_Startup zqLog_Shutdown zqLog_Critical zqLog_Note "
    u"zqLog_User "
    u"zqLog_Verify zqLog_Create zqLog_Modify zqLog_Delete zqLog_Input zqLog_Blob zqLog_Meta zqLog_Subject "
    u"zqLog_Register zqLog_Import zqLog_Export zqHC_Unknown zqHC_Head zqHC_Get zqHC_Post zqHC_Delete "
    u"zqHC_Put zqHC_Trace zqHC_Option zqHC_Options zqHC_Patch zqHC_Copy zqHC_Lock zqHC_Unlock zqHC_Mkcol "
    u"zqHC_Move zqHC_Propfind zqHC_Proppatch zqHC_Link zqHC_Unlink zqHC_Purge zqHC_View zqLU_Pixel "
    u"zqLU_Twips zqHAT_None zqHAT_Basic zqHAT_Bearer zqHTTPEngine_Indy zqHTTPEngine_WinInet "
    u"zqHTTPEngine_System WUFT_NAME_UNKNOWN WUFT_NAME_FULLYQUALIFIEDDN WUFT_NAME_SAMCOMPATIBLE "
    u"WUFT_NAME_DISPLAY WUFT_NAME_UNIQUEID WUFT_CNAME_ANONICAL WUFT_NAME_USERPRINCIPAL WUFT_NAME_CANONICALEX "
    u"WUFT_NAME_SERVICEPRINCIPAL WUFT_UNKNOWN WUFT_FULLYQUALIFIEDDN WUFT_SAMCOMPATIBLE WUFT_DISPLAY "
    u"WUFT_UNIQUEID WUFT_CANONICAL WUFT_USERPRINCIPAL WUFT_CANONICALEX WUFT_SERVICEPRINCIPAL "
    u"WUFT_DNSDOMAINNAME WCFT_NETBIOS WCFT_DNSHOSTNAME WCFT_DNSDOMAIN WCFT_DNSFULLQUALIFIED "
    u"WCFT_PHYSICALNETBIOS WCFT_PHYSICALDNSHOSTNAME WCFT_PHYSICALDNSDOMAIN WCFT_PHYSICALDNSFULLQUALIFIED "
    u"WCFT_MAX MB_ICONINFORMATION MB_ICONQUESTION MB_ICONSTOP MB_ICONWARNING MB_OK MB_OKCANCEL "
    u"MB_YESNOCANCEL MB_YESNO MB_RETRYCANCEL MB_HELP crHourGlass crDefault varEmpty varNull varSmallint "
    u"varInteger varSingle varDouble varCurrency varDate varOleStr varDispatch varError varBoolean "
    u"varVariant varUnknown varShortInt varByte varWord varLongWord varInt64 varUInt64 varStrArg varString "
    u"varAny varUString varTypeMask varArray varByRef vtInteger vtBoolean vtChar vtExtended vtString "
    u"vtPointer vtPChar vtObject vtClass vtWideChar vtPWideChar vtAnsiString vtCurrency vtVariant "
    u"vtInterface vtWideString vtInt64 vtUnicodeString";

// Names taken from kConstants with the same spelling. The test skips a constant for the reduced
// set by looking it up in this list, and afterwards requires each name listed here to be unknown
// to that set. The spacing rule of kConstants holds here too.
const char16_t *const kNotInReducedSet =
    u"zqHC_Options zqHC_Patch zqHC_Copy zqHC_Lock zqHC_Unlock zqHC_Mkcol zqHC_Move zqHC_Propfind "
    u"zqHC_Proppatch zqHC_Link zqHC_Unlink zqHC_Purge zqHC_View zqLU_Pixel zqLU_Twips zqHAT_None zqHAT_Basic "
    u"zqHAT_Bearer zqHTTPEngine_System";

// Compiles (never runs) a call with argc variables as arguments.
QString compileCall(scripter::Engine &engine, const QString &name, int argc)
{
    // The result is the compiler's message, or an empty text when the call compiled, so callers
    // test for success with isEmpty() or by comparing with "". The engine keeps the last source it
    // was given, which is harmless because each attempt sets a new one.
    QStringList args;
    // The arguments are named a0, a1 and so on, matching the variables declared in the source
    // below. For HttpGet with argc 2 the call becomes HttpGet(a0,a1).
    for (int i = 0; i < argc; ++i)
        args << QStringLiteral("a%1").arg(i);
    // Without arguments the bare name is used, with no empty parentheses. That form also fits a
    // constant, which is why the constants test can call this function with argc 0.
    const QString call = argc ? name + u'(' + args.join(u',') + u')' : name;
    try {
        // Eleven variables are declared because the longest attempt is SendMail with one argument
        // too many: 10 + 1 = 11, a0 to a10. A function with more than 10 arguments needs more of
        // them, since under explicit declarations an undeclared name is an error of its own and
        // would hide the argument check. The value goes to v, so the call has to yield one.
        engine.SetSourceCode(QStringLiteral("var a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, v: Variant;\n"
                                            "begin if False then v := %1; end.")
                                 .arg(call));
        // A wrong argument count or an unknown name shows up here already, so no file, registry
        // key or mail is touched by testing the functions that work on them.
        engine.Compile();
        return QString();
    } catch (const scripter::EScriptError &e) {
        // Only script errors are turned into a result; another kind of exception leaves this
        // function and fails the test that called it.
        return e.Message;
    }
}

// Names the functions of the table that cannot stand on the right of an assignment because they
// give no value. compileCall would report an error for them whatever the argument count, so a new
// procedure in kFunctions has to be added here as well.
bool isProcedure(const QString &name)
{
    return name == u"ShowMessage" || name == u"VarArrayReDim";
}

TEST(CommonLibrary, EveryFunctionTakesItsArgumentCountsAndNoOther)
{
    // Both sets go through the same table, each with one engine that is reused for all rows.
    for (const bool reduced : {false, true}) {
        auto engine = commonEngine(reduced);
        // Without this, an unknown name could pass as an implicit variable. A function without
        // arguments, such as CreateId, is compiled as a bare name, so its absence would then go
        // unnoticed.
        engine->SetOptionExplicit(true);
        int defined = 0;
        for (const Signature &f : kFunctions) {
            const QString name = QString::fromUtf16(f.name);
            // The two functions that the reduced set leaves out. They stay in the table, and for
            // that set the expectation is turned round: the call must not compile.
            const bool absent = reduced && (name == u"GetFileAttribute" || name == u"IntDefaultEncodeLogon");
            // procedures are called as statements
            const auto attempt = [&](int argc) {
                // Returns the same kind of result as compileCall in both branches, an empty text
                // for success, so the checks below need not know whether the name is a function or
                // a procedure.
                if (!isProcedure(name))
                    return compileCall(*engine, name, argc);
                QStringList args;
                // For argc 0 the list stays empty and the statement becomes ShowMessage(), with
                // the parentheses kept, unlike the bare name that compileCall uses.
                for (int i = 0; i < argc; ++i)
                    args << QStringLiteral("a%1").arg(i);
                try {
                    engine->SetSourceCode(
                        QStringLiteral("var a0, a1: Variant; begin if False then %1(%2); end.")
                            .arg(name, args.join(u',')));
                    engine->Compile();
                    return QString();
                } catch (const scripter::EScriptError &e) {
                    return e.Message;
                }
            };
            // The checks below run for over a hundred names in two sets; the trace adds the name
            // and the set to a failure message.
            SCOPED_TRACE(name.toStdString() + (reduced ? " (reduced)" : ""));
            if (absent) {
                // The full argument count is used, so that the call would be valid if the name
                // were known. The row is then left out of the total.
                EXPECT_FALSE(attempt(f.maxArgs).isEmpty());
                continue;
            }
            ++defined;
            // Compared as text instead of with isEmpty(), so a failure prints the compiler's
            // message.
            EXPECT_EQ(attempt(f.minArgs).toStdString(), "");
            EXPECT_EQ(attempt(f.maxArgs).toStdString(), "");
            // Together with the check below this pins both ends of the range: HttpGet compiles
            // with 2 and 4 arguments and is refused with 5 and 1. Counts between the ends, here 3,
            // are not tried.
            EXPECT_FALSE(attempt(f.maxArgs + 1).isEmpty());
            // With a least count of 0, as for GetUserName, there is no smaller count to try.
            if (f.minArgs > 0) {
                EXPECT_FALSE(attempt(f.minArgs - 1).isEmpty());
            }
        }
        // Guards against rows lost from the table, which the loop alone would not notice. The full
        // set counts all 128 rows and the reduced set 128 - 2 = 126.
        EXPECT_EQ(defined, reduced ? 126 : 128);
    }
}

TEST(CommonLibrary, EveryConstantIsDefinedAndTheReducedSetLeavesOutItsNineteen)
{
    const QStringList all = QString::fromUtf16(kConstants).split(u' ');
    const QStringList missing = QString::fromUtf16(kNotInReducedSet).split(u' ');
    // Fatal checks on the lists themselves: a missing space or a dropped name stops the test here,
    // before it can produce misleading script errors further down.
    ASSERT_EQ(all.size(), 200);
    ASSERT_EQ(missing.size(), 19);
    for (const bool reduced : {false, true}) {
        // Builds one script that assigns every expected constant to the same variable: 200
        // assignments for the full set and 200 - 19 = 181 for the reduced one.
        QString source = QStringLiteral("var v: Variant; begin\n");
        for (const QString &name : all)
            if (!reduced || !missing.contains(name))
                source += QStringLiteral("v := %1;\n").arg(name);
        // Printed only if all assignments before it succeeded. The script is run and not just
        // compiled, so each constant also has to give its value at run time.
        source += QStringLiteral("WriteLn('ok'); end.");
        auto engine = commonEngine(reduced);
        engine->SetOptionExplicit(true);
        EXPECT_EQ(test::runScript(*engine, source).toStdString(), "ok");
    }
    // The opposite check. The loop above shows that the remaining names exist in the reduced set;
    // this part shows that the 19 left out really are unknown there.
    auto reducedEngine = commonEngine(true);
    reducedEngine->SetOptionExplicit(true); // an unknown name is no implicit variable
    for (const QString &name : missing)
        EXPECT_FALSE(compileCall(*reducedEngine, name, 0).isEmpty()) << name.toStdString();
}

TEST(CommonLibrary, ConstantsCarryTheirStatedValues)
{
    // The expected numbers stand in the order of the names: zqHC_Unknown is 0, zqHC_Head 2,
    // zqHC_Get 3, and so on to zqHTTPEngine_System with 2. Scripts may hold these values as plain
    // numbers, so a changed value breaks them even when the name stays.
    EXPECT_EQ(
        runCommon(
            u"WriteLn(zqHC_Unknown, ' ', zqHC_Head, ' ', zqHC_Get, ' ', zqHC_View, ' ', zqLog_Export, ' ', "
            u"WUFT_CNAME_ANONICAL, ' ', WUFT_DNSDOMAINNAME, ' ', MAXPATH, ' ', crHourGlass, ' ', FAANYFILE, "
            u"' ', varUString, ' ', varString, ' ', vtUnicodeString, ' ', HKEY_CURRENT_CONFIG, ' ', "
            u"zqTM_Move, ' ', MB_HELP, ' ', WCFT_MAX, ' ', zqHTTPEngine_System);"_s)
            .toStdString(),
        "0 2 3 21 22 7 11 4096 -11 511 258 256 17 15 1 16384 8 2");
    // LFCR and CRLF are the same two characters, carriage return first. The output runs together:
    // 213 is the length 2 followed by code 13, and 1013 is 10 for LF followed by 13 for CR.
    EXPECT_EQ(
        runCommon(
            u"WriteLn(LFCR = CRLF, ' ', Length(LFCR), Ord(LFCR[1]), ' ', Ord(LF[1]), Ord(CR[1]), BR);"_s)
            .toStdString(),
        "TRUE 213 1013<br>");
    // the locale formats as they were when the engine was made, in the ANSI page
    const QByteArray shortDate = rtl::UnicodeToAnsi(rtl::FormatSettings().ShortDateFormat);
    // The expected text is computed from the process settings, so the test does not depend on the
    // locale of the machine. The 256 after the bar is varString, the 8-bit text type, and not 258,
    // which is varUString.
    EXPECT_EQ(runCommon(u"WriteLn(SHORTDATEFORMAT, '|', VarType(SHORTDATEFORMAT));"_s).toStdString(),
              shortDate.toStdString() + "|256");
}

TEST(CommonLibrary, HttpTimeoutIsOneProcessWideValuePerSet)
{
    // All three engines exist before the first script runs. The second one therefore proves that
    // the value is read when used and not copied when an engine is made.
    auto first = commonEngine();
    auto second = commonEngine();
    auto recognition = commonEngine(true);
    // The script prints the initial value before it assigns, so this also fails if an earlier test
    // left another time-out behind.
    EXPECT_EQ(test::runScript(*first, u"WriteLn(HTTPTIMEOUT); HTTPTIMEOUT := 5000;"_s).toStdString(),
              "1800000");
    EXPECT_EQ(test::runScript(*second, u"WriteLn(HTTPTIMEOUT);"_s).toStdString(), "5000");
    // The C++ side sees what the script assigned. The argument false selects the full set, true
    // the reduced one.
    EXPECT_EQ(TzqCommonScriptFunctions::HttpTimeout(false), 5000);
    // The reduced set keeps its own value, untouched by the assignment in the full set.
    EXPECT_EQ(test::runScript(*recognition, u"WriteLn(HTTPTIMEOUT);"_s).toStdString(), "1800000");
    // The value outlives the engines, so it is put back for the tests that run later in this
    // process. Only the full set was changed.
    TzqCommonScriptFunctions::SetHttpTimeout(false, 1800000);
}

struct ScriptCase
{
    // Becomes part of the test's name, so it has to be unique in kCases and consist of letters,
    // digits and underscores only, as GoogleTest requires.
    const char *name;
    // Either bare statements or a whole program with its own var part and begin ... end., which a
    // case needs as soon as it declares variables.
    const char16_t *source;
    // The complete output, lines separated by \n, or the complete error text. A null pointer means
    // that the script has to fail but the wording is left open.
    const char16_t *expected;
};

// Outputs are often joined without separators. In the case on positions, 40003030 is eight
// results: 4, 0, 0, 0, 3, 0, 3, 0. WideCopy('abcdef', 2, 4) gives bcd, since 4 is the last
// position and not a count. Replace('aabb', 'ab', '') gives an empty text because removing the
// inner ab leaves another ab, while a replacement that contains the pattern is applied once: 'aa'
// with 'a' to 'aa' gives aaaa. FillIntNull(5, 100) has length 62, which is 61 zeros and the digit.
const ScriptCase kCases[] = {
    // ---- text ----
    {"WideCopyTakesPositionsNotACount",
     u"WriteLn(WideCopy('abcdef', 2, 4), '|', WideCopy('abcdef', 0, 99), '|', WideCopy('abc', 3, 2), '|', "
     u"WideCopy('abc', 4, 9), '|', WideCopy('abc', -3, 0));",
     u"bcd|abcdef|||"},
    {"PositionsAreOneBasedAndZeroWhenOutside",
     u"WriteLn(PosEx('b', 'abcb', 3), PosEx('b', 'abc', 0), PosEx('', 'abc', 1), PosEx('b', 'abc', 4), "
     u"WidePos('c', 'abc'), WidePos('', 'abc'), WidePosEx('a', 'aba', 2), WidePosEx('a', '', 1));",
     u"40003030"},
    {"ReplaceRepeatsUntilThePatternIsGone",
     u"WriteLn(Replace('aab', 'ab', ''), '|', Replace('aabb', 'ab', ''), '|', Replace('aa', 'a', 'aa'), '|', "
     u"WideReplace('abc', 'b', 'b'), '|', WideReplace('Stra' + #$DF + 'e', #$DF, 'ss'));",
     u"a||aaaa|abc|Strasse"},
    {"ReplaceDifferingOnlyInCaseEnds",
     u"WriteLn(Replace('xabcxabc', 'abc', 'ABC'), '|', WideReplace('abab', 'AB', 'ab'), '|', "
     u"WideReplace('abab', 'ab', 'AB'));",
     u"xABCxABC|abab|ABAB"},
    {"ReplaceThatRebuildsItsPatternStops", u"WriteLn(Length(Replace('aab', 'ab', 'bbaa')) > 0);", u"TRUE"},
    {"PaddingNeverCutsAndAddsAtMost61Zeros",
     u"WriteLn(FillIntNull(5, 3), ' ', FillIntNull(1234, 2), ' ', FillIntNull(-5, 4), ' ', "
     u"Length(FillIntNull(5, 100)), ' ', FillStrNull('ab', 4), ' ', ClearLeadingZeros('000'), ' ', "
     u"ClearLeadingZeros('0070'));",
     u"005 1234 00-5 62 00ab 000 70"},
    {"IsNumericOnlyDigits", u"WriteLn(IsNumeric(''), IsNumeric('0123'), IsNumeric('1.5'), IsNumeric(' 1'));",
     u"TRUETRUEFALSEFALSE"},
    {"RegularExpressionsDotMatchesLineBreaksAnchorsAtTextEnds",
     u"WriteLn(GetFromRegularExpression('[0-9]+', 'a12b345', ';'), '|', GetFromRegularExpression('x', 'abc', "
     u"';'), '|', CheckRegularExpressionOnStr('a.b', 'a' + #10 + 'b'), CheckRegularExpressionOnStr('^b', 'a' "
     u"+ "
     u"#10 + 'b'), CheckRegularExpressionOnStr('B', 'abc'));",
     u"12;345;||TRUEFALSEFALSE"},
    {"MalformedExpressionFails", u"WriteLn(CheckRegularExpressionOnStr('(', 'x'));",
     u"error: Exception: regular expression error (missing closing parenthesis at offset 1)"},
    {"CaseQuotesTrimAndIds",
     u"WriteLn(WideUppercase('ab' + #$DF), WideLowercase('AB'), QuotedStr('a''b'), '[', WideTrim('  x  '), "
     u"']', "
     u"Length(CreateId), ' ', Length(CreateGuidStr), Copy(CreateGuidStr, 1, 1), CreateId <> CreateId);",
     u"AB\u00DFab'a''b'[x]32 38{TRUE"},
    {"ApproximateComparison",
     u"WriteLn(GetDamerauLevenshteinDistance('ab', 'ba'), ' ', GetDamerauLevenshteinDistance('kitten', "
     u"'sitting'), ' ', GetDamerauLevenshteinAccuracy('abc', 'abc'));",
     u"2 3 100"},
    // ---- encodings ----
    {"Base64InOneLineAndLenientDecoding",
     u"var s, e: string; begin s := StringOfChar('x', 60); e := EncodeBase64(s); WriteLn(Length(e), ' ', "
     u"DecodeBase64(Copy(e, 1, 40) + #13#10 + Copy(e, 41, 40)) = s, ' ', EncodeBase64('ab'), ' ', "
     u"DecodeBase64('YWJj')); end.",
     u"80 TRUE YWI= abc"},
    {"Utf8DecodingIsLenient",
     u"WriteLn(UTF8StringToWideString(#$C3#$A9) = #$E9, ' ', UTF8StringToWideString(#$E9) = #$E9, ' ', "
     u"Length(UTF8StringToWideString(#$C3#$A9)), ' ', UTF8StringToWideString('a' + #$C3 + 'b') = 'a' + #$C3 "
     u"+ "
     u"'b', ' ', Length(UTF8ToAnsiString(#$C3#$A9)), ' ', UTF8ToAnsiString('plain'));",
     u"TRUE TRUE 1 TRUE 1 plain"},
    {"Utf8ToAnsiRefusesCodePointsAbove255", u"WriteLn(UTF8ToAnsiString(WideStringToUTF8(#$20AC)));",
     u"error: EConvertError: Long string conversion error"},
    {"Utf8EncodingUnitByUnit",
     u"WriteLn(AnsiStringToUTF8('abc'), ' ', Length(AnsiStringToUTF8(#$E9)), ' ', "
     u"Length(WideStringToUTF8(#$20AC)), "
     u"' ', Length(WideStringToUTF8String(#$D83D#$DE00)), ' ', VarType(WideStringToUTF8('x')), ' ', "
     u"UTF8StringToWideString(AnsiStringToUTF8String(#$E9)) = #$E9);",
     u"abc 2 3 6 256 TRUE"},
    {"CodePagesRoundTrip", u"WriteLn(AsciiToAnsi(AnsiToAscii(#$C4 + 'x' + #$F6)) = #$C4 + 'x' + #$F6);",
     u"TRUE"},
    {"Md5OfNothing", u"WriteLn(GetMD5FromString(''), ' ', GetMD5FromString('abc'));",
     u"D41D8CD98F00B204E9800998ECF8427E 900150983CD24FB0D6963F7D28E17F72"},
    {"StoredPasswordsAndPrivateCipher",
     u"WriteLn(IntDefaultDecodeLogon('plain'), ' ', IntDefaultDecodeLogon(IntDefaultEncodeLogon('secret')), "
     u"' ', "
     u"IntDefaultEncodeLogon('') = '', IntDefaultEncodeLogon('secret') <> 'secret', ' ', EncodeString('x', "
     u"'') "
     u"= '', DecodeString('x', '') = '', ' ', DecodeString(EncodeString('hello', 'k1'), 'k1'));",
     u"plain secret TRUETRUE TRUETRUE hello"},
    // the cipher tool checks its padding, so a wrong key is reported
    {"PrivateCipherWithAnotherKeyFails", u"DecodeString(EncodeString('hello', 'k1'), 'k2');",
     u"error: EInputError: DES: Input not valid - wrong key or padding"},
    // ---- conversions ----
    {"RoundExtFollowsTheMode",
     u"WriteLn(RoundExt(2.5, RMNEAREST), RoundExt(3.5, RMNEAREST), RoundExt(2.5, RMUP), RoundExt(2.5, "
     u"RMDOWN), "
     u"RoundExt(2.5, RMTRUNCATE), RoundExt(-2.5, RMDOWN), RoundExt(2.5, 9), RoundExt(-2.7, RMTRUNCATE));",
     u"24322-32-2"},
    {"RoundToExtRoundsHalvesAwayWhateverTheMode",
     u"WriteLn(RoundToExt(2.125, RMNEAREST, 2) = 2.13, RoundToExt(2.125, RMDOWN, 2) = 2.13, "
     u"Abs(RoundToExt(2.125, "
     u"RMUP, -2) - 2.13) < 1E-12, RoundToExt(-2.125, RMTRUNCATE, 2) = -2.13);",
     u"TRUETRUETRUETRUE"},
    {"MinMaxAndRandom",
     u"WriteLn(Min(2, 2), ' ', Max(1, 2), ' ', VarType(Max(1, 2)), ' ', Min(3, 1), ' ', RandomEx(0), "
     u"RandomEx(1), "
     u"' ', (RandomEx(10) >= 0) and (RandomEx(10) < 10));",
     u"2 2 5 1 00 TRUE"},
    {"TextsBooleansAndNumbers",
     u"WriteLn(StrToBool(' yes '), StrToBool('no'), ' ', BoolToStr(True), ' ', StrToReal('1.234,5') = "
     u"1234.5, ' ', "
     u"RealToStr(1.25, 1), ' ', VarType(RealToStr(1.25, 1)));",
     u"TRUEFALSE True TRUE 1.3 256"},
    {"StrToRealFailsOnText", u"StrToReal('abc');", nullptr},
    {"VariantConversions",
     u"var v: Variant; begin WriteLn(VarToInteger('1,5'), VarToInteger('abc'), ' ', VarToFloat('1,5') = 1.5, "
     u"' ', "
     u"VarToInt64(2.5), ' ', VarToBoolean('0'), VarToBoolean(3), ' ', VarToStr(Null), '|', VarToWideStr(12), "
     u"' ', "
     u"VarToStrExt(True), ' ', VarIsInitial(Null), VarIsInitial(v), VarIsInitial(0), ' ', VarIsEmpty(v), "
     u"VarIsNull(Null), VarIsArray(VarArrayOf([1, 2]))); end.",
     u"20 TRUE 2 FALSETRUE |12 True TRUETRUEFALSE TRUETRUETRUE"},
    {"StrToVarExtReadsStorageText",
     u"WriteLn(StrToVarExt('abc', varInteger), ' ', StrToVarExt('12', varInteger) + 1, ' ', "
     u"StrToVarExt('1,5', "
     u"varDouble), ' ', VarIsNull(StrToVarExt('', varNull)), StrToVarExt('ja', varBoolean));",
     u"-1 13 1.5 TRUETRUE"},
    {"VarTypeAndReDim",
     u"var a: Variant; begin a := VarArrayOf([1, 'b', 3]); WriteLn(VarType(a), ' ', VarType('x'), ' ', "
     u"VarType(1.5)); "
     u"VarArrayReDim(a, 4); WriteLn(VarArrayHighBound(a, 1), ' ', a[0], a[1], a[2], VarIsEmpty(a[4])); end.",
     u"8204 258 5\n4 1b3TRUE"},
    {"VarToDateTimeFailsOnText", u"VarToDateTime('abc');", nullptr},
    {"WeeksByIso8601",
     u"WriteLn(FormatDateTime('yyyy-mm-dd', StartOfAWeek(2021, 1, 1)), ' ', FormatDateTime('yyyy-mm-dd', "
     u"StartOfAWeek(2020, 53, 7)), ' ', FormatDateTime('yyyy-mm-dd', StartOfAWeek(2015, 1, 1)));",
     u"2021-01-04 2021-01-03 2014-12-29"},
    {"WeekOutsideTheYearFails", u"StartOfAWeek(2021, 53, 1);",
     u"error: EConvertError: (2021, 53, 1) is not a valid DateWeek triplet"},
    {"StrToDateExtReadsByTheFormat",
     u"WriteLn(FormatDateTime('yyyy-mm-dd', StrToDateExt('24.12.2020', 'dd.mm.yyyy')));", u"2020-12-24"},
    {"StrToDateExtNamesTheFormatItFailedOn", u"StrToDateExt('2020', 'dd.mm.yyyy');",
     u"error: Exception: invalid date AnsiString (dd.mm.yyyy)"},
    {"TimeStampsRoundTripToTheMillisecond",
     u"var d: TDateTime; s: string; begin d := EncodeDate(2021, 3, 14) + EncodeTime(15, 9, 26, 535); s := "
     u"DateTimeToTimeStampStr(d); WriteLn(s, ' ', FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz', "
     u"TimeStampStrToDateTime(s)), ' ', FormatDateTime('yyyy-mm-dd', TimeStampStrToDateTime(' #737863#0 "
     u"'))); "
     u"end.",
     u"000B4247h03409E87h 2021-03-14 15:09:26.535 2021-03-14"},
    {"ReformatDateTimeGivesBackWhatItCannotRead", u"WriteLn(ReformatDateTime('yyyy', 'no date'));",
     u"no date"},
};

// Holds no state; it only ties the ScriptCase rows to the parameterised test below, so that every
// row runs and is reported as a test of its own.
class CommonFunctionTest : public ::testing::TestWithParam<ScriptCase>
{
};

TEST_P(CommonFunctionTest, RunsAsStated)
{
    const ScriptCase &c = GetParam();
    // A script error comes back as text starting with "error: " and is not thrown, so failing and
    // succeeding cases are compared in the same way.
    const QString out = runCommon(QString::fromUtf16(c.source));
    // A null expectation is checked by the prefix alone, and the actual output is printed if the
    // script succeeded after all.
    if (c.expected)
        EXPECT_EQ(out.toStdString(), QString::fromUtf16(c.expected).toStdString());
    else
        EXPECT_TRUE(out.startsWith(u"error: "_s)) << out.toStdString();
}

TEST(CommonLibrary, ReformatDateTimeReadsByTheProcessFormats)
{
    // A copy, not a reference, because SetFormatSettings below replaces the process-wide settings
    // and this value has to restore them.
    const rtl::TFormatSettings saved = rtl::FormatSettings();
    // Starts from the current settings, so only the date order and the separator differ from what
    // the other tests see.
    rtl::TFormatSettings german = saved;
    german.ShortDateFormat = u"dd.mm.yyyy"_s;
    german.DateSeparator = u'.';
    rtl::SetFormatSettings(german);
    const QString out = runCommon(u"WriteLn(ReformatDateTime('yyyy-mm-dd', '01.07.2022 13:45'));"_s);
    // Restored as soon as the script is done, before the result is judged, because later tests
    // read the same settings.
    rtl::SetFormatSettings(saved);
    // 01.07.2022 is read day first, giving 1 July; month first would give 2022-01-07. The time
    // 13:45 is accepted in the input and does not appear, because the target format names no time
    // fields.
    EXPECT_EQ(out.toStdString(), "2022-07-01");
}

// The lambda gives each test the name of its row instead of an index, so a single case can be
// selected by a filter, for example with *MinMaxAndRandom.
INSTANTIATE_TEST_SUITE_P(Scripts, CommonFunctionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScriptCase> &info) { return info.param.name; });

} // namespace
} // namespace zq
