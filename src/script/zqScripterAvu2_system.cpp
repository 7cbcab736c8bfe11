// The system's tool classes made known to scripts with their public members: class methods of
// TzqTools, TzqStrings, TzqFiles, TzqDateTime, TzqConversion, TzqImaging and TzqTalvo, and the
// HTTP objects TzqHTTPAuthentication, TzqHTTPRequest, TzqHTTPResponse and TzqHTTP.

#include "imaging/zqImaging.h"
#include "script/zqScriptClassBinder_p.h"
#include "services/zqNet.h"
#include "services/zqTalvo.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"
#include "text/zqStrings.h"

#include <QtGui/QImage>

using namespace zq::rtl;

namespace zq::zqscript_p {

using scripter::Definer;

namespace {

// Publishes C++ classes to the script engine by pairing a script name with a member pointer, one
// line for each entry. The two functions at the end are the way in: each passes its classes to
// defineOnce, which skips a class the engine already has and otherwise calls that class's define
// function. The seven tool classes are bound as static methods only and get no constructor here.
// The four HTTP classes are real objects: objectClass gives them a constructor, and their methods,
// getters, fields and parts are chained onto the binder. No state is kept besides what the Definer
// holds.
void defineTools(Definer &d)
{
    using C = TzqTools;
    // C is only a short name for the bound class, repeated in each define function. It keeps the
    // entries alike, but it also means that a line copied to another function binds that
    // function's class, or fails to compile if the class has no such member.
    ClassBinder<C> b(d.DefineClass(QStringLiteral("TzqTools")));
    // A plain &C::Name works only while the name has a single overload. As soon as the class gets
    // a second one, the address is ambiguous and the line stops compiling until a static_cast
    // picks the signature, as further down.
    b.Static(u"CreateGuidStr", &C::CreateGuidStr);
    b.Static(u"CreateId", &C::CreateId);
    b.Static(u"GeneratePassword", &C::GeneratePassword);
    // The script name and the member pointer are two separate spellings. The compiler checks the
    // pointer but not the string, so with near twins such as GetComputerName and GetComputerNameEx
    // a mix-up compiles and shows only when a script calls it.
    b.Static(u"GetComputerName", &C::GetComputerName);
    b.Static(u"GetComputerNameEx", &C::GetComputerNameEx);
    // The Windows headers define GetUserName and several other names used here as macros for their
    // W or A forms. A macro would rename the member in &C::GetUserName but not the string, so this
    // unit and the class's header must see such names in the same way.
    b.Static(u"GetUserName", &C::GetUserName);
    b.Static(u"GetUserNameEx", &C::GetUserNameEx);
    b.Static(u"GetEnvironmentString", &C::GetEnvironmentString);
    b.Static(u"GetEnvironmentStringEx", &C::GetEnvironmentStringEx);
    b.Static(u"GetConfigStringParameter", &C::GetConfigStringParameter);
    b.Static(u"GetConfigStringParameters", &C::GetConfigStringParameters);
    b.Static(u"CompareVersions", &C::CompareVersions);
    b.Static(u"GetLastErrorMessage", &C::GetLastErrorMessage);
    b.Static(u"IsWindowsThemeActive", &C::IsWindowsThemeActive);
    b.Static(u"GetWindowsVersion", &C::GetWindowsVersion);
    b.Static(u"GetWindowsLanguage", &C::GetWindowsLanguage);
    b.Static(u"GetShortWindowsLanguage", &C::GetShortWindowsLanguage);
    b.Static(u"GetOSPlatform", &C::GetOSPlatform);
    b.Static(u"GetOSPlatformFromApplicationEnvironment", &C::GetOSPlatformFromApplicationEnvironment);
    b.Static(u"IsExecutablex64", &C::IsExecutablex64);
    b.Static(u"GetExecutableCPUPlatform", &C::GetExecutableCPUPlatform);
    b.Static(u"GetSpecialFolderPath", &C::GetSpecialFolderPath);
    b.Static(u"GetProgramFilesPath", &C::GetProgramFilesPath);
    b.Static(u"GetAppDataPath", &C::GetAppDataPath);
    b.Static(u"GetModulePath", &C::GetModulePath);
    b.Static(u"GetVolumeLabel", &C::GetVolumeLabel);
    b.Static(u"GetNativeWindowsSystem32Folder", &C::GetNativeWindowsSystem32Folder);
    b.Static(u"GetDriveTypeStr", &C::GetDriveTypeStr);
    b.Static(u"IsRDPSession", &C::IsRDPSession);
    b.Static(u"IsRemoteSession", &C::IsRemoteSession);
    b.Static(u"GetNumberOfProcessors", &C::GetNumberOfProcessors);
    // The qualified name matters: the runtime library has a free GetTickCount too, and the
    // namespace is opened at the top. &C:: makes sure the class's own method is bound.
    b.Static(u"GetTickCount", &C::GetTickCount);
    b.Static(u"GetMemoryUsage", &C::GetMemoryUsage);
    b.Static(u"GetProcessMemoryUsage", &C::GetProcessMemoryUsage);
    b.Static(u"PrepareXMLStringW", &C::PrepareXMLStringW);
    b.Static(u"GetFileInfo", &C::GetFileInfo);
    // Three overloads share this script name and take 0, 1 and 5 parameters. Each needs its own
    // line, since a cast picks exactly one signature; leaving one out would take that form away
    // from scripts without any compile error.
    b.Static(u"GetProgramVersion", static_cast<QString (*)()>(&C::GetProgramVersion));
    b.Static(u"GetProgramVersion", static_cast<QString (*)(const QString &)>(&C::GetProgramVersion));
    // This form reports success as bool and gives the version in four quint16 references. The
    // references are part of the signature: without the & in the cast, no overload would match and
    // the line would not compile.
    b.Static(u"GetProgramVersion",
             static_cast<bool (*)(const QString &, quint16 &, quint16 &, quint16 &, quint16 &)>(
                 &C::GetProgramVersion));
    b.Static(u"GetFileBuild", &C::GetFileBuild);
    b.Static(u"GetProgramCopyright", &C::GetProgramCopyright);
    b.Static(u"GetProgramCopyrightString", &C::GetProgramCopyrightString);
    b.Static(u"GetProgramProductString", &C::GetProgramProductString);
    b.Static(u"GetProgramDescription", &C::GetProgramDescription);
    b.Static(u"GetModuleFileName", &C::GetModuleFileName);
    b.Static(u"GetModuleFileNameInfo", &C::GetModuleFileNameInfo);
    b.Static(u"GetResource", &C::GetResource);
    b.Static(u"CreateUDLFile", &C::CreateUDLFile);
    b.Static(u"GetConnectionstringFromUdlFile", &C::GetConnectionstringFromUdlFile);
    b.Static(u"EditUDLFile", &C::EditUDLFile);
    b.Static(u"EditConnectionString", &C::EditConnectionString);
    b.Static(u"qdl", &C::qdl);
    b.Static(u"ShowMessage", &C::ShowMessage);
    b.Static(u"PromptForCredentials", &C::PromptForCredentials);
    b.Static(u"PushApplicationToFront", &C::PushApplicationToFront);
    b.Static(u"CreateLinkFile", &C::CreateLinkFile);
    b.Static(u"InstallINF", &C::InstallINF);
    b.Static(u"RegisterFileType", &C::RegisterFileType);
    b.Static(u"ShowFileInExplorer", &C::ShowFileInExplorer);
    b.Static(u"CopyHTMLToClipBoard", &C::CopyHTMLToClipBoard);
    b.Static(u"TakeScreenShot", &C::TakeScreenShot);
    b.Static(u"ClearKeyboardBuffer", &C::ClearKeyboardBuffer);
    b.Static(u"GetActiveWindowTitle", &C::GetActiveWindowTitle);
    b.Static(u"GetStartParam", &C::GetStartParam);
    // The two forms differ in the quint32 reference before the last string. A function pointer
    // carries no default arguments, so parameters that C++ callers may leave out still appear in
    // the cast and count as parameters of the bound function.
    b.Static(
        u"ExecAndWait",
        static_cast<bool (*)(const QString &, const QString &, quint16, const QString &)>(&C::ExecAndWait));
    // Five parameters instead of four; the added quint32 & lets the function hand a number back to
    // the caller besides its bool.
    b.Static(u"ExecAndWait",
             static_cast<bool (*)(const QString &, const QString &, quint16, quint32 &, const QString &)>(
                 &C::ExecAndWait));
    // ExecProcess comes in three sizes: 2, 4 and 6 parameters. Here only one string and the
    // quint16 are taken.
    b.Static(u"ExecProcess", static_cast<bool (*)(const QString &, quint16)>(&C::ExecProcess));
    b.Static(
        u"ExecProcess",
        static_cast<bool (*)(const QString &, const QString &, quint16, const QString &)>(&C::ExecProcess));
    // The longest form has two whole numbers of different width before the reference, quint32 and
    // then quint16. Their order must follow the class's declaration exactly, as a cast with the
    // two swapped names an overload that does not exist.
    b.Static(
        u"ExecProcess",
        static_cast<bool (*)(const QString &, const QString &, quint32, quint16, quint64 &, const QString &)>(
            &C::ExecProcess));
    b.Static(u"ShellExecute", &C::ShellExecute);
    // One form takes a number, one a string and one both. The first two have the same parameter
    // count, so only the type of the argument tells them apart.
    b.Static(u"ProcessExists", static_cast<bool (*)(quint32)>(&C::ProcessExists));
    b.Static(u"ProcessExists", static_cast<bool (*)(const QString &)>(&C::ProcessExists));
    b.Static(u"ProcessExists", static_cast<bool (*)(quint32, const QString &)>(&C::ProcessExists));
    // The number is a quint64 here, while ProcessExists takes a quint32. It is the type that the
    // long ExecProcess hands back through its reference, so the value needs no narrowing on the
    // way.
    b.Static(u"KillProcess", static_cast<bool (*)(quint64)>(&C::KillProcess));
    b.Static(u"KillProcess", static_cast<bool (*)(const QString &)>(&C::KillProcess));
    b.Static(u"RemoteCloseApplication", &C::RemoteCloseApplication);
    b.Static(u"GetServiceStatus", &C::GetServiceStatus);
    b.Static(u"StartService", &C::StartService);
    b.Static(u"StopService", &C::StopService);
    b.Static(u"GetServicesPort", &C::GetServicesPort);
    b.Static(u"SetServiceSettings", &C::SetServiceSettings);
    b.Static(u"GetHostSettings", &C::GetHostSettings);
    b.Static(u"SetHostSettings", &C::SetHostSettings);
    b.Static(u"SystemShutDown", &C::SystemShutDown);
}

// Binds text helpers for two kinds of text: QString and raw bytes in a QByteArray. Where a name
// covers both kinds, the cast decides which one a line binds, so both lines must stay.
void defineStrings(Definer &d)
{
    using C = TzqStrings;
    ClassBinder<C> b(d.DefineClass(QStringLiteral("TzqStrings")));
    b.Static(u"PosW", &C::PosW);
    b.Static(u"PosA", &C::PosA);
    b.Static(u"Contains", &C::Contains);
    b.Static(u"ContainsBetween", &C::ContainsBetween);
    b.Static(u"ContainsBetweenIgnoreTemplates", &C::ContainsBetweenIgnoreTemplates);
    b.Static(u"PosIgnoreTemplateW", &C::PosIgnoreTemplateW);
    b.Static(u"GetLastPosW", &C::GetLastPosW);
    b.Static(u"GetIncludedElementCountW", &C::GetIncludedElementCountW);
    b.Static(u"BeginWith", &C::BeginWith);
    b.Static(u"BeginWithA", &C::BeginWithA);
    // The first form compares with a list of endings and the second with a single string. Both
    // take three parameters, so the type of the second one is the only difference.
    b.Static(u"EndsWith", static_cast<bool (*)(const QString &, const rtl::TStrings &, bool)>(&C::EndsWith));
    b.Static(u"EndsWith", static_cast<bool (*)(const QString &, const QString &, bool)>(&C::EndsWith));
    b.Static(u"EndsWithA", &C::EndsWithA);
    b.Static(u"BeginWithOneOfElements", &C::BeginWithOneOfElements);
    b.Static(u"EndsWithOneOfElements", &C::EndsWithOneOfElements);
    b.Static(u"EqualsW", &C::EqualsW);
    b.Static(u"EqualsAnsi", &C::EqualsAnsi);
    b.Static(u"StrCompW", &C::StrCompW);
    b.Static(u"IsNotValid", &C::IsNotValid);
    // Both forms return text. The list form has four parameters; the other has five, with two
    // single strings in place of the list.
    b.Static(u"ClearIfNotValid", static_cast<QString (*)(const QString &, const rtl::TStrings &, bool, bool)>(
                                     &C::ClearIfNotValid));
    b.Static(u"ClearIfNotValid",
             static_cast<QString (*)(const QString &, const QString &, const QString &, bool, bool)>(
                 &C::ClearIfNotValid));
    b.Static(u"GetStrCount", &C::GetStrCount);
    b.Static(u"GetStrCountW", &C::GetStrCountW);
    b.Static(u"GetStrCountExW", &C::GetStrCountExW);
    b.Static(u"RightPosL", &C::RightPosL);
    b.Static(u"RightPosWL", &C::RightPosWL);
    b.Static(u"RightPos", &C::RightPos);
    b.Static(u"RightPosW", &C::RightPosW);
    b.Static(u"LastPos", &C::LastPos);
    b.Static(u"OptPos", &C::OptPos);
    b.Static(u"PartPos", &C::PartPos);
    b.Static(u"IsEmptyW", &C::IsEmptyW);
    b.Static(u"IsEmptyA", &C::IsEmptyA);
    b.Static(u"IsNotEmptyW", &C::IsNotEmptyW);
    b.Static(u"IsNotEmptyA", &C::IsNotEmptyA);
    b.Static(u"IsLengthBiggerAsW", &C::IsLengthBiggerAsW);
    // The unusual spelling is the member's own, and the script name follows it. Scripts find the
    // method by this string, so correcting the string alone would break those that call it; the
    // same goes for other odd spellings in these lists.
    b.Static(u"IsLenghtSmallerAsW", &C::IsLenghtSmallerAsW);
    b.Static(u"CheckStringTemplate", &C::CheckStringTemplate);
    b.Static(u"CheckSearchStringWithStringTemplates", &C::CheckSearchStringWithStringTemplates);
    // With one qint32 or with two. The trailing pair of bool values is the same in both, so the
    // forms have 4 and 5 parameters.
    b.Static(u"SubStringW", static_cast<QString (*)(const QString &, qint32, bool, bool)>(&C::SubStringW));
    b.Static(u"SubStringW",
             static_cast<QString (*)(const QString &, qint32, qint32, bool, bool)>(&C::SubStringW));
    // The same two shapes as SubStringW, but for bytes: text parameter and result are QByteArray.
    // Positions therefore refer to bytes and not to UTF-16 units.
    b.Static(u"SubStringA",
             static_cast<QByteArray (*)(const QByteArray &, qint32, bool, bool)>(&C::SubStringA));
    b.Static(u"SubStringA",
             static_cast<QByteArray (*)(const QByteArray &, qint32, qint32, bool, bool)>(&C::SubStringA));
    b.Static(u"GetCharsBeforeString", &C::GetCharsBeforeString);
    b.Static(u"GetLastWords", &C::GetLastWords);
    b.Static(u"GetLastElement", &C::GetLastElement);
    // The short form returns the text itself. The long one adds two qint32 and returns a
    // TBetweenSearchResult, so the result type differs between overloads of one name, and a script
    // must expect a different kind of value from each.
    b.Static(u"GetBetweenW",
             static_cast<QString (*)(const QString &, const QString &, const QString &)>(&C::GetBetweenW));
    b.Static(u"GetBetweenW",
             static_cast<TBetweenSearchResult (*)(const QString &, const QString &, const QString &, qint32,
                                                  qint32)>(&C::GetBetweenW));
    b.Static(u"GetBetween", &C::GetBetween);
    b.Static(u"SplitStringW", &C::SplitStringW);
    // The input is bytes in both forms and only the list that receives the pieces differs:
    // TStrings here, TAnsiStrings below. The choice thus rests on the type of the last argument.
    b.Static(u"SplitString",
             static_cast<bool (*)(const QByteArray &, const QByteArray &, rtl::TStrings &)>(&C::SplitString));
    b.Static(u"SplitString",
             static_cast<bool (*)(const QByteArray &, const QByteArray &, TAnsiStrings &)>(&C::SplitString));
    b.Static(u"SplitFirstString", &C::SplitFirstString);
    b.Static(u"SplitFirstStringW", &C::SplitFirstStringW);
    b.Static(u"SplitBeforeFirstNumber", &C::SplitBeforeFirstNumber);
    b.Static(u"SplitAfterLastNumber", &C::SplitAfterLastNumber);
    b.Static(u"GetWordCount", &C::GetWordCount);
    b.Static(u"GetWordCountAfter", &C::GetWordCountAfter);
    b.Static(u"FillIntNull", &C::FillIntNull);
    b.Static(u"FillIntNullW", &C::FillIntNullW);
    b.Static(u"FillStrNull", &C::FillStrNull);
    b.Static(u"FillStrNullW", &C::FillStrNullW);
    // The byte and the QString version have the same shape, text and a qint32, and each returns
    // the kind of text it was given. FillBlankBack follows the same pattern.
    b.Static(u"FillBlankFront", static_cast<QByteArray (*)(const QByteArray &, qint32)>(&C::FillBlankFront));
    b.Static(u"FillBlankFront", static_cast<QString (*)(const QString &, qint32)>(&C::FillBlankFront));
    b.Static(u"FillBlankBack", static_cast<QByteArray (*)(const QByteArray &, qint32)>(&C::FillBlankBack));
    b.Static(u"FillBlankBack", static_cast<QString (*)(const QString &, qint32)>(&C::FillBlankBack));
    // The second overload adds a bool as fourth parameter. Both are cast, because even the shorter
    // one is ambiguous as a plain address.
    b.Static(u"ReplaceW",
             static_cast<QString (*)(const QString &, const QString &, const QString &)>(&C::ReplaceW));
    b.Static(u"ReplaceW",
             static_cast<QString (*)(const QString &, const QString &, const QString &, bool)>(&C::ReplaceW));
    b.Static(u"ReplaceA", &C::ReplaceA);
    b.Static(u"FastReplaceA", &C::FastReplaceA);
    b.Static(u"FastReplaceW", &C::FastReplaceW);
    b.Static(u"ReplaceEachElementW", &C::ReplaceEachElementW);
    b.Static(u"ReplaceEachElement", &C::ReplaceEachElement);
    b.Static(u"ReplaceEachElementWEx", &C::ReplaceEachElementWEx);
    b.Static(u"GetReplacerStringForReplaceEachElement", &C::GetReplacerStringForReplaceEachElement);
    b.Static(u"ReplaceElementWhenInQuotationMarks", &C::ReplaceElementWhenInQuotationMarks);
    b.Static(u"ReplaceAfterElement", &C::ReplaceAfterElement);
    b.Static(u"RuleReplace", &C::RuleReplace);
    b.Static(u"ReplaceWithoutPos", &C::ReplaceWithoutPos);
    b.Static(u"ReplaceCharsBeforeString", &C::ReplaceCharsBeforeString);
    b.Static(u"RemoveCharsBeforeString", &C::RemoveCharsBeforeString);
    b.Static(u"AddWhenNotBeginOrEnd", &C::AddWhenNotBeginOrEnd);
    b.Static(u"DeleteFlagWhenBeginOrEnd", &C::DeleteFlagWhenBeginOrEnd);
    b.Static(u"DeleteFlagWhenBeginOrEndA", &C::DeleteFlagWhenBeginOrEndA);
    b.Static(u"AppendW", &C::AppendW);
    b.Static(u"CheckStringSuffix", &C::CheckStringSuffix);
    b.Static(u"CheckStringSuffixW", &C::CheckStringSuffixW);
    b.Static(u"Add", &C::Add);
    b.Static(u"FillEachPosition", &C::FillEachPosition);
    // The forms have two and three parameters; the longer one adds a qint32. The truncated name is
    // the member's own and must match on both sides of the line.
    b.Static(u"RemoveMoreThenOn",
             static_cast<QString (*)(const QString &, const QString &)>(&C::RemoveMoreThenOn));
    b.Static(u"RemoveMoreThenOn",
             static_cast<QString (*)(const QString &, const QString &, qint32)>(&C::RemoveMoreThenOn));
    b.Static(u"PrepareOCRText", &C::PrepareOCRText);
    b.Static(u"FlatString", &C::FlatString);
    b.Static(u"FlatStringW", &C::FlatStringW);
    // Bytes and QString share this name, while DeleteControlCharsW below is a member of its own
    // and needs no cast.
    b.Static(u"DeleteControlChars", static_cast<QByteArray (*)(const QByteArray &)>(&C::DeleteControlChars));
    b.Static(u"DeleteControlChars", static_cast<QString (*)(const QString &)>(&C::DeleteControlChars));
    b.Static(u"DeleteControlCharsW", &C::DeleteControlCharsW);
    b.Static(u"Breaks2Blanks", &C::Breaks2Blanks);
    b.Static(u"Breaks2BlanksW", &C::Breaks2BlanksW);
    b.Static(u"BlanksToUnderScore", &C::BlanksToUnderScore);
    b.Static(u"FormatTechnicalName", &C::FormatTechnicalName);
    b.Static(u"RemoveMoreThenOneBlanks", &C::RemoveMoreThenOneBlanks);
    b.Static(u"RemoveBlankBetween", &C::RemoveBlankBetween);
    b.Static(u"ClearLeadingZeros", &C::ClearLeadingZeros);
    b.Static(u"ClearLeadingZerosW", &C::ClearLeadingZerosW);
    b.Static(u"VerifyCharset", &C::VerifyCharset);
    b.Static(u"ApplyCharset", &C::ApplyCharset);
    b.Static(u"ApplyCharsetA", &C::ApplyCharsetA);
    // Both parameters change together: two byte arrays or two QStrings. There is no mixed form, so
    // a caller has to bring the text and the format in the same kind.
    b.Static(u"VerifySimpleFormat",
             static_cast<bool (*)(const QByteArray &, const QByteArray &)>(&C::VerifySimpleFormat));
    b.Static(u"VerifySimpleFormat",
             static_cast<bool (*)(const QString &, const QString &)>(&C::VerifySimpleFormat));
    // The forms are not parallel: the byte version has one bool, the QString version two. A call
    // with two flags can only mean the QString version.
    b.Static(u"IsNumeric", static_cast<bool (*)(const QByteArray &, bool)>(&C::IsNumeric));
    b.Static(u"IsNumeric", static_cast<bool (*)(const QString &, bool, bool)>(&C::IsNumeric));
    b.Static(u"ContainsNumbers", &C::ContainsNumbers);
    // The result is a qint32 and not a bool, unlike the tests around it, so it can tell more than
    // two cases apart.
    b.Static(u"ContainHighAndLowChars",
             static_cast<qint32 (*)(const QByteArray &)>(&C::ContainHighAndLowChars));
    b.Static(u"ContainHighAndLowChars", static_cast<qint32 (*)(const QString &)>(&C::ContainHighAndLowChars));
    b.Static(u"StringToJScriptString", &C::StringToJScriptString);
    b.Static(u"ByteArrayToString", &C::ByteArrayToString);
    b.Static(u"StringToByteArray", &C::StringToByteArray);
    b.Static(u"ClearString", &C::ClearString);
    b.Static(u"ClearStringW", &C::ClearStringW);
    b.Static(u"CompressString", &C::CompressString);
    // The second form takes an additional qint64. Data goes in and comes out as QByteArray in
    // both.
    b.Static(u"DecompressString", static_cast<QByteArray (*)(const QByteArray &)>(&C::DecompressString));
    b.Static(u"DecompressString",
             static_cast<QByteArray (*)(const QByteArray &, qint64)>(&C::DecompressString));
    // Three overloads. The first two have six parameters each and differ only in the last two,
    // bool here and QString below. The third is the first one with a qint32 reference added at the
    // end.
    b.Static(u"EqualsExW",
             static_cast<bool (*)(const QString &, const QString &, bool, bool, bool, bool)>(&C::EqualsExW));
    b.Static(
        u"EqualsExW",
        static_cast<bool (*)(const QString &, const QString &, bool, bool, const QString &, const QString &)>(
            &C::EqualsExW));
    // Returns bool as the others do and has seven parameters; the additional number comes back
    // through the qint32 reference.
    b.Static(u"EqualsExW",
             static_cast<bool (*)(const QString &, const QString &, bool, bool, bool, bool, qint32 &)>(
                 &C::EqualsExW));
    b.Static(u"EqualsWithDistanceW", &C::EqualsWithDistanceW);
    b.Static(u"EqualsRegExW", &C::EqualsRegExW);
    b.Static(u"GetLengthIgnoreLetters", &C::GetLengthIgnoreLetters);
    b.Static(u"FindSpacedWritingWords", &C::FindSpacedWritingWords);
    // The target list is the last parameter, and a reference of the same list type is returned.
    // The cast has to name that result type as well: a static_cast to a function type must match
    // the return type exactly, not only the parameters.
    b.Static(u"GetAllDatesW",
             static_cast<rtl::TStrings &(*)(const QString &, const QString &, bool, rtl::TStrings &)>(
                 &C::GetAllDatesW));
    // The same parameters with a THashedStringList. The result type changes along with the
    // parameter, so the two casts differ in two places.
    b.Static(u"GetAllDatesW",
             static_cast<rtl::THashedStringList &(*)(const QString &, const QString &, bool,
                                                     rtl::THashedStringList &)>(&C::GetAllDatesW));
    b.Static(u"GetCleanDates", &C::GetCleanDates);
    b.Static(u"GetCleanDateWideStringList", &C::GetCleanDateWideStringList);
    b.Static(u"GetCleanDateHashedStringList", &C::GetCleanDateHashedStringList);
    // The list types again separate the forms, but here the hashed one also takes a bool in the
    // middle: 2 parameters against 3.
    b.Static(u"GetNewestDate",
             static_cast<rtl::TDateTime (*)(TFUTURE_TYPE, const rtl::TStrings &)>(&C::GetNewestDate));
    b.Static(u"GetNewestDate",
             static_cast<rtl::TDateTime (*)(TFUTURE_TYPE, bool, const rtl::THashedStringList &)>(
                 &C::GetNewestDate));
    b.Static(u"GetOldestDate", &C::GetOldestDate);
    b.Static(u"GetAllNumbers", &C::GetAllNumbers);
    b.Static(u"GetAllIDs", &C::GetAllIDs);
    b.Static(u"GetEachFragment", &C::GetEachFragment);
    b.Static(u"GetDezimalSign", &C::GetDezimalSign);
    b.Static(u"StandardizeMinusInNumeric", &C::StandardizeMinusInNumeric);
    // TzqTools has members of the same two names. Each class binds its own, so scripts can reach
    // them through either class, and a change to one class does not by itself change the other.
    b.Static(u"CreateGuidStr", &C::CreateGuidStr);
    b.Static(u"CreateId", &C::CreateId);
    b.Static(u"CompileRegEx", &C::CompileRegEx);
    b.Static(u"CheckRegularExpressionOnStr", &C::CheckRegularExpressionOnStr);
    // Expression, text and target list all change together: QByteArray with TAnsiStrings here,
    // QString with TStrings below.
    b.Static(u"GetAllRegExResults",
             static_cast<TAnsiStrings &(*)(const QByteArray &, const QByteArray &, TAnsiStrings &)>(
                 &C::GetAllRegExResults));
    b.Static(u"GetAllRegExResults",
             static_cast<rtl::TStrings &(*)(const QString &, const QString &, rtl::TStrings &)>(
                 &C::GetAllRegExResults));
    // The qint32 reference at the end gives back a number besides the text result. The second form
    // puts a plain qint32 before it, so in that form the last number is the output and the one
    // before it an input.
    b.Static(u"GetFirstRegExResultAndIndexFromList",
             static_cast<QString (*)(const QString &, const rtl::TStrings &, qint32 &)>(
                 &C::GetFirstRegExResultAndIndexFromList));
    b.Static(u"GetFirstRegExResultAndIndexFromList",
             static_cast<QString (*)(const QString &, const rtl::TStrings &, qint32, qint32 &)>(
                 &C::GetFirstRegExResultAndIndexFromList));
    // Both forms fill a TStrings, even the one that takes bytes. This differs from
    // GetAllRegExResults, where the byte form has a list type of its own.
    b.Static(u"GetFromRegularExpressionEx",
             static_cast<rtl::TStrings &(*)(const QByteArray &, const QByteArray &, qint32, qint32, qint32,
                                            rtl::TStrings &)>(&C::GetFromRegularExpressionEx));
    b.Static(u"GetFromRegularExpressionEx",
             static_cast<rtl::TStrings &(*)(const QString &, const QString &, qint32, qint32, qint32,
                                            rtl::TStrings &)>(&C::GetFromRegularExpressionEx));
    // This form returns a single text. The one below takes three strings, fills a list and has one
    // more bool after the list, 8 parameters against 5.
    b.Static(u"StemStringW",
             static_cast<QString (*)(const QString &, const QString &, bool, bool, qint32)>(&C::StemStringW));
    b.Static(u"StemStringW",
             static_cast<rtl::TStrings &(*)(const QString &, const QString &, const QString &, bool, bool,
                                            qint32, rtl::TStrings &, bool)>(&C::StemStringW));
    b.Static(u"StemStringUseCacheW", &C::StemStringUseCacheW);
    // Two strings in the short form; the long one has three strings and three flags, so 2 against
    // 6 parameters.
    b.Static(u"DeleteStopWords",
             static_cast<QString (*)(const QString &, const QString &)>(&C::DeleteStopWords));
    b.Static(u"DeleteStopWords",
             static_cast<QString (*)(const QString &, const QString &, const QString &, bool, bool, bool)>(
                 &C::DeleteStopWords));
    b.Static(u"GetAllCurrencies", &C::GetAllCurrencies);
    b.Static(u"GetAbbreviationList", &C::GetAbbreviationList);
    b.Static(u"ReplaceQuotedPrintableSimple", &C::ReplaceQuotedPrintableSimple);
    b.Static(u"ReplaceQuotedPrintable", &C::ReplaceQuotedPrintable);
    b.Static(u"HtmlToText", &C::HtmlToText);
    b.Static(u"CheckDefaultPlaceHolders", &C::CheckDefaultPlaceHolders);
    b.Static(u"ShowPluralS", &C::ShowPluralS);
    b.Static(u"ShowPluralSW", &C::ShowPluralSW);
    b.Static(u"Sps", &C::Sps);
    b.Static(u"SpsW", &C::SpsW);
    b.Static(u"ShowPluralStr", &C::ShowPluralStr);
    b.Static(u"ShowPluralStrW", &C::ShowPluralStrW);
}

// Binds the file helpers. Several overloads here differ only in a number, enum or bool in one
// place, so the casts deserve a closer look than the names when an entry is changed.
void defineFiles(Definer &d)
{
    using C = TzqFiles;
    ClassBinder<C> b(d.DefineClass(QStringLiteral("TzqFiles")));
    b.Static(u"FileExists", &C::FileExists);
    b.Static(u"FileIsInUse", &C::FileIsInUse);
    b.Static(u"PathExists", &C::PathExists);
    b.Static(u"CreatePath", &C::CreatePath);
    b.Static(u"DeletePath", &C::DeletePath);
    b.Static(u"DirectoryIsEmpty", &C::DirectoryIsEmpty);
    b.Static(u"DeleteDirectoryIsEmpty", &C::DeleteDirectoryIsEmpty);
    // Four overloads. Three of them have three parameters and differ only in the third: quint32,
    // TzqEXISTS_MODE or bool.
    b.Static(u"CopyFile32", static_cast<bool (*)(const QString &, const QString &)>(&C::CopyFile32));
    b.Static(u"CopyFile32", static_cast<bool (*)(const QString &, const QString &, quint32)>(&C::CopyFile32));
    b.Static(u"CopyFile32",
             static_cast<bool (*)(const QString &, const QString &, TzqEXISTS_MODE)>(&C::CopyFile32));
    // The form with the bool returns a qint32 while the other three return bool. A script that
    // only tests the result for true or false has to know which of them it reached.
    b.Static(u"CopyFile32", static_cast<qint32 (*)(const QString &, const QString &, bool)>(&C::CopyFile32));
    b.Static(u"StreamCopyFile", &C::StreamCopyFile);
    b.Static(u"StreamCopyFileKeepingPath", &C::StreamCopyFileKeepingPath);
    b.Static(u"CopyFileKeepingPath32", &C::CopyFileKeepingPath32);
    b.Static(u"SyncCopyFile32", &C::SyncCopyFile32);
    // As with CopyFile32, the short form returns bool and the one with flags a qint32. Here the
    // parameter counts differ too, 2 against 5.
    b.Static(u"MoveFile32", static_cast<bool (*)(const QString &, const QString &)>(&C::MoveFile32));
    b.Static(u"MoveFile32",
             static_cast<qint32 (*)(const QString &, const QString &, bool, bool, bool)>(&C::MoveFile32));
    // The longer form returns a QString instead of a bool, so its result cannot be tested in the
    // same way as that of the short form.
    b.Static(u"ForceMoveFile32",
             static_cast<bool (*)(const QString &, const QString &)>(&C::ForceMoveFile32));
    b.Static(u"ForceMoveFile32",
             static_cast<QString (*)(const QString &, const QString &, TzqEXISTS_MODE)>(&C::ForceMoveFile32));
    b.Static(u"DeleteFile32", &C::DeleteFile32);
    b.Static(u"ForceDeleteFile", &C::ForceDeleteFile);
    b.Static(u"MoveFileToRecycleBin", &C::MoveFileToRecycleBin);
    b.Static(u"WipeFile", &C::WipeFile);
    b.Static(u"SecureDeleteFiles", &C::SecureDeleteFiles);
    b.Static(u"SaveStringToFile", &C::SaveStringToFile);
    // The content goes into the QByteArray reference and the bool is the function's result. The
    // three-parameter forms differ only in the integer type, quint16 or qint32; the casts keep
    // them apart in C++, where a mistyped one would silently bind the same overload twice.
    b.Static(u"LoadFileToString", static_cast<bool (*)(const QString &, QByteArray &)>(&C::LoadFileToString));
    b.Static(u"LoadFileToString",
             static_cast<bool (*)(const QString &, QByteArray &, quint16)>(&C::LoadFileToString));
    b.Static(u"LoadFileToString",
             static_cast<bool (*)(const QString &, QByteArray &, qint32)>(&C::LoadFileToString));
    b.Static(u"MergeFiles", &C::MergeFiles);
    // The second form adds three flags after the two names, 5 parameters against 2.
    b.Static(u"CompareFile", static_cast<bool (*)(const QString &, const QString &)>(&C::CompareFile));
    b.Static(u"CompareFile",
             static_cast<bool (*)(const QString &, const QString &, bool, bool, bool)>(&C::CompareFile));
    b.Static(u"CreateBlankFile", &C::CreateBlankFile);
    b.Static(u"CreateFileLock", &C::CreateFileLock);
    b.Static(u"ReleaseFileLock", &C::ReleaseFileLock);
    b.Static(u"CheckPathExt", &C::CheckPathExt);
    b.Static(u"ErasePathExt", &C::ErasePathExt);
    b.Static(u"CheckFileExtension", &C::CheckFileExtension);
    b.Static(u"ExtractPureFileName", &C::ExtractPureFileName);
    b.Static(u"GetFileExtention", &C::GetFileExtention);
    b.Static(u"BuildPathStr", &C::BuildPathStr);
    b.Static(u"EqualsFileName", &C::EqualsFileName);
    b.Static(u"ShortPath", &C::ShortPath);
    b.Static(u"GetShortDOSPath", &C::GetShortDOSPath);
    // TzqTalvo has a GetTempPath as well. The two are separate members, so scripts choose between
    // them by the class name they write in front.
    b.Static(u"GetTempPath", &C::GetTempPath);
    b.Static(u"GetUserTempPath", &C::GetUserTempPath);
    b.Static(u"GetWinPath", &C::GetWinPath);
    b.Static(u"GetSpecialFolder", &C::GetSpecialFolder);
    b.Static(u"GetFreeDiskSpace", &C::GetFreeDiskSpace);
    b.Static(u"GetFileListByFileAgeInMinutes", &C::GetFileListByFileAgeInMinutes);
    b.Static(u"GetFileListByFileAgeInDays", &C::GetFileListByFileAgeInDays);
    b.Static(u"GetFileListByFileAgeBetweenInMinutes", &C::GetFileListByFileAgeBetweenInMinutes);
    b.Static(u"GetFileListBetweenFileAgeInDays", &C::GetFileListBetweenFileAgeInDays);
    b.Static(u"GetFileListByFileAgeBetweenDate", &C::GetFileListByFileAgeBetweenDate);
    b.Static(u"GetPathList", &C::GetPathList);
    b.Static(u"GetFlatPathList", &C::GetFlatPathList);
    b.Static(u"GetSubDirs", &C::GetSubDirs);
    b.Static(u"GetFilePathesWithTypesInList", &C::GetFilePathesWithTypesInList);
    b.Static(u"GetFileTypesFromPathList", &C::GetFileTypesFromPathList);
    // With the list alone, or with a string before it. The list is a TStringList here, where many
    // other entries take the more general TStrings, so the casts must name this type.
    b.Static(u"FileTypeExists", static_cast<bool (*)(const rtl::TStringList &)>(&C::FileTypeExists));
    b.Static(u"FileTypeExists",
             static_cast<bool (*)(const QString &, const rtl::TStringList &)>(&C::FileTypeExists));
    b.Static(u"GetValidFileTypesInList", &C::GetValidFileTypesInList);
    b.Static(u"GetFreeFileName", &C::GetFreeFileName);
    b.Static(u"DetermineNewFilename", &C::DetermineNewFilename);
    b.Static(u"CreateUniqueFilename", &C::CreateUniqueFilename);
    b.Static(u"CopyFileWithUniqueFileName", &C::CopyFileWithUniqueFileName);
    b.Static(u"MoveFileWithUniqueFileName", &C::MoveFileWithUniqueFileName);
    b.Static(u"MoveAndGetFileWithUniqueFileName", &C::MoveAndGetFileWithUniqueFileName);
    b.Static(u"ConvertToFileName", &C::ConvertToFileName);
    b.Static(u"GetFileCreationDate", &C::GetFileCreationDate);
    b.Static(u"GetFileChangeDate", &C::GetFileChangeDate);
    b.Static(u"GetCreationTimeOfFile", &C::GetCreationTimeOfFile);
    b.Static(u"GetFileDateTime", &C::GetFileDateTime);
    b.Static(u"GetFileAgeInMinutes", &C::GetFileAgeInMinutes);
    b.Static(u"SetFileTimesHelper", &C::SetFileTimesHelper);
    b.Static(u"SetFileLastWriteDate", &C::SetFileLastWriteDate);
    b.Static(u"SetFileLastAccessDate", &C::SetFileLastAccessDate);
    b.Static(u"SetFileCreationDate", &C::SetFileCreationDate);
    b.Static(u"SetFileDate", &C::SetFileDate);
    b.Static(u"TouchFile", &C::TouchFile);
    b.Static(u"CopyFileDateAttribute", &C::CopyFileDateAttribute);
    b.Static(u"CopyFileAllDateAttribute", &C::CopyFileAllDateAttribute);
    b.Static(u"GetSizeOfFile", &C::GetSizeOfFile);
    b.Static(u"GetFileSize", &C::GetFileSize);
    b.Static(u"GetFileSizeEx", &C::GetFileSizeEx);
    b.Static(u"ByteToKb", &C::ByteToKb);
    b.Static(u"ByteToMb", &C::ByteToMb);
    b.Static(u"ByteToGb", &C::ByteToGb);
    b.Static(u"ByteToStr", &C::ByteToStr);
    b.Static(u"GetFileOwner", &C::GetFileOwner);
    b.Static(u"AddFileToZip", &C::AddFileToZip);
    b.Static(u"AddFilesToZip", &C::AddFilesToZip);
    b.Static(u"GetFileFromZip", &C::GetFileFromZip);
    b.Static(u"GetFilesFromZip", &C::GetFilesFromZip);
    b.Static(u"GetMIMEType", &C::GetMIMEType);
    b.Static(u"GetExtensionFromMimeType", &C::GetExtensionFromMimeType);
    // GetFileAttributes and SetFileAttributes are also macro names in the Windows headers, like
    // GetUserName above; the string and the member must stay the same word.
    b.Static(u"GetFileAttributes", &C::GetFileAttributes);
    b.Static(u"SetFileAttributes", &C::SetFileAttributes);
}

// Binds the date and time helpers. The parsing functions that take lists of formats exist for byte
// and QString formats, while the text to be parsed is a QString in either case.
void defineDateTime(Definer &d)
{
    using C = TzqDateTime;
    ClassBinder<C> b(d.DefineClass(QStringLiteral("TzqDateTime")));
    b.Static(u"StrToDate", &C::StrToDate);
    // Only the element type of the format list differs, QByteArray or QString. The last parameter
    // is a TDateTime and the result has the same type.
    b.Static(u"StrToDateExt",
             static_cast<rtl::TDateTime (*)(const QString &, const QList<QByteArray> &, rtl::TDateTime)>(
                 &C::StrToDateExt));
    b.Static(u"StrToDateExt",
             static_cast<rtl::TDateTime (*)(const QString &, const QList<QString> &, rtl::TDateTime)>(
                 &C::StrToDateExt));
    b.Static(u"StrToTimeExt", &C::StrToTimeExt);
    // Two format lists, and both have the same element type in each form. Mixing a byte list with
    // a QString list matches neither overload.
    b.Static(u"StrToDateTimeExt", static_cast<rtl::TDateTime (*)(const QString &, const QList<QByteArray> &,
                                                                 const QList<QByteArray> &, rtl::TDateTime)>(
                                      &C::StrToDateTimeExt));
    b.Static(u"StrToDateTimeExt",
             static_cast<rtl::TDateTime (*)(const QString &, const QList<QString> &, const QList<QString> &,
                                            rtl::TDateTime)>(&C::StrToDateTimeExt));
    b.Static(u"TimeStampToStr", &C::TimeStampToStr);
    b.Static(u"StrToTimeStamp", &C::StrToTimeStamp);
    b.Static(u"TimeStampStrToDateTime", &C::TimeStampStrToDateTime);
    b.Static(u"DateTimeToTimeStampStr", &C::DateTimeToTimeStampStr);
    b.Static(u"CreateTimeStampStr", &C::CreateTimeStampStr);
    b.Static(u"CreateGMTTimeStampStr", &C::CreateGMTTimeStampStr);
    b.Static(u"DateTimeToISO8601Str", &C::DateTimeToISO8601Str);
    b.Static(u"ISO8601ToDateTime", &C::ISO8601ToDateTime);
    b.Static(u"DateTimeToISOStr", &C::DateTimeToISOStr);
    b.Static(u"StrToDateTime_YYYYMMDDHHNNSS", &C::StrToDateTime_YYYYMMDDHHNNSS);
    b.Static(u"StrToDateTime_YYYYMMDD", &C::StrToDateTime_YYYYMMDD);
    b.Static(u"StrToDate_ISO", &C::StrToDate_ISO);
    b.Static(u"StrToDateTime_ISO", &C::StrToDateTime_ISO);
    b.Static(u"GetQuarter", &C::GetQuarter);
    b.Static(u"SecToTimeExt", &C::SecToTimeExt);
    b.Static(u"SecToLangTime", &C::SecToLangTime);
    b.Static(u"GetDayNumberFromStr", &C::GetDayNumberFromStr);
    b.Static(u"StrIsToday", &C::StrIsToday);
    // Three forms: without a parameter, with format settings, and with a string. The last two both
    // take one argument, so its type decides.
    b.Static(u"ShortDateFormat", static_cast<QString (*)()>(&C::ShortDateFormat));
    b.Static(u"ShortDateFormat", static_cast<QString (*)(const rtl::TFormatSettings &)>(&C::ShortDateFormat));
    b.Static(u"ShortDateFormat", static_cast<QString (*)(const QString &)>(&C::ShortDateFormat));
    b.Static(u"WeekToDate", &C::WeekToDate);
    b.Static(u"UnixTimeToDateTime", &C::UnixTimeToDateTime);
    b.Static(u"LocaleDateTimeToGMT", &C::LocaleDateTimeToGMT);
    b.Static(u"GMTToLocaleDateTime", &C::GMTToLocaleDateTime);
    b.Static(u"GMTNow", &C::GMTNow);
}

// Binds conversions between text, numbers and truth values. Apart from FloatToStr, each name has a
// single overload and needs no cast.
void defineConversion(Definer &d)
{
    using C = TzqConversion;
    ClassBinder<C> b(d.DefineClass(QStringLiteral("TzqConversion")));
    b.Static(u"StrToInt", &C::StrToInt);
    b.Static(u"IntToStr", &C::IntToStr);
    b.Static(u"RealToStr", &C::RealToStr);
    // Both forms return bytes and not a QString. One takes any Variant; the other takes a double
    // with a qint32 and a TRoundToRange, so rounding can be asked for only with the
    // three-parameter form.
    b.Static(u"FloatToStr", static_cast<QByteArray (*)(const rtl::Variant &)>(&C::FloatToStr));
    b.Static(u"FloatToStr", static_cast<QByteArray (*)(double, qint32, TRoundToRange)>(&C::FloatToStr));
    b.Static(u"StrToReal", &C::StrToReal);
    b.Static(u"BoolToStr", &C::BoolToStr);
    b.Static(u"BoolToStrExt", &C::BoolToStrExt);
    b.Static(u"StrToBool", &C::StrToBool);
    b.Static(u"StrToBoolExt", &C::StrToBoolExt);
    b.Static(u"StrToFloat", &C::StrToFloat);
    b.Static(u"LocaleStrToFloat", &C::LocaleStrToFloat);
    b.Static(u"BoolToSingleByteStr", &C::BoolToSingleByteStr);
    b.Static(u"BoolToSingleByteStrX", &C::BoolToSingleByteStrX);
    b.Static(u"SingleByteStrToBool", &C::SingleByteStrToBool);
    b.Static(u"BoolToInt", &C::BoolToInt);
    b.Static(u"IntToBool", &C::IntToBool);
    b.Static(u"IntBoolToStr", &C::IntBoolToStr);
    b.Static(u"HexToInt", &C::HexToInt);
    b.Static(u"AsciiToAnsi", &C::AsciiToAnsi);
    b.Static(u"AnsiToAscii", &C::AnsiToAscii);
}

// Binds the imaging helpers. The PDF and image functions have long parameter lists with runs of
// bool and qint32, where neighbouring parameters can be swapped without any type error, so the
// member's declaration is the place to check their order.
void defineImaging(Definer &d)
{
    using C = TzqImaging;
    ClassBinder<C> b(d.DefineClass(QStringLiteral("TzqImaging")));
    b.Static(u"ProducerText", &C::ProducerText);
    b.Static(u"WebColorToNativeColor", &C::WebColorToNativeColor);
    b.Static(u"NativeColorToWebColor", &C::NativeColorToWebColor);
    b.Static(u"GetWebColor", &C::GetWebColor);
    b.Static(u"GetNativeColor", &C::GetNativeColor);
    b.Static(u"TwipsToPixel", &C::TwipsToPixel);
    b.Static(u"PixelToTwips", &C::PixelToTwips);
    b.Static(u"PointsToTwips", &C::PointsToTwips);
    b.Static(u"PointsToPixel", &C::PointsToPixel);
    b.Static(u"MmToTwips", &C::MmToTwips);
    b.Static(u"TwipsToMm", &C::TwipsToMm);
    b.Static(u"GetTiffCompressionFromBitDepth", &C::GetTiffCompressionFromBitDepth);
    b.Static(u"GetJPEG2000CompressionFromPercent", &C::GetJPEG2000CompressionFromPercent);
    b.Static(u"IsGdPictureAvailable", &C::IsGdPictureAvailable);
    b.Static(u"ForceGarbageCollection", &C::ForceGarbageCollection);
    b.Static(u"GetGdPictureErrorMessage", &C::GetGdPictureErrorMessage);
    b.Static(u"CheckGdPictureResult", &C::CheckGdPictureResult);
    b.Static(u"BinarizeImage", &C::BinarizeImage);
    b.Static(u"IsImage", &C::IsImage);
    b.Static(u"IsTIFF", &C::IsTIFF);
    b.Static(u"IsJPEG", &C::IsJPEG);
    b.Static(u"IsJPEG2000", &C::IsJPEG2000);
    b.Static(u"IsJBIG", &C::IsJBIG);
    b.Static(u"IsPNG", &C::IsPNG);
    b.Static(u"IsBMP", &C::IsBMP);
    b.Static(u"IsTGA", &C::IsTGA);
    b.Static(u"IsGIF", &C::IsGIF);
    b.Static(u"IsPDF", &C::IsPDF);
    b.Static(u"IsXPS", &C::IsXPS);
    b.Static(u"IsDOCX", &C::IsDOCX);
    b.Static(u"IsDOC", &C::IsDOC);
    b.Static(u"IsMSG", &C::IsMSG);
    b.Static(u"IsEML", &C::IsEML);
    b.Static(u"IsHTML", &C::IsHTML);
    b.Static(u"IsXLSX", &C::IsXLSX);
    b.Static(u"IsXLS", &C::IsXLS);
    b.Static(u"IsODT", &C::IsODT);
    b.Static(u"IsRTF", &C::IsRTF);
    b.Static(u"IsPPT", &C::IsPPT);
    b.Static(u"IsPPTX", &C::IsPPTX);
    b.Static(u"IsText", &C::IsText);
    b.Static(u"IsOffice", &C::IsOffice);
    b.Static(u"GetFileMetaDataRecord", &C::GetFileMetaDataRecord);
    b.Static(u"SetPDFMetaData", &C::SetPDFMetaData);
    b.Static(u"hDIBToTBitmap", &C::hDIBToTBitmap);
    b.Static(u"IsMultiPageTIFF", &C::IsMultiPageTIFF);
    b.Static(u"GetPageCount", &C::GetPageCount);
    b.Static(u"GetResolution", &C::GetResolution);
    b.Static(u"GetResolution2", &C::GetResolution2);
    // The text is handed back through the second parameter, either a string list or one QString;
    // the bool is the function's own result.
    b.Static(u"GetFullText", static_cast<bool (*)(const QString &, rtl::TStrings &)>(&C::GetFullText));
    b.Static(u"GetFullText", static_cast<bool (*)(const QString &, QString &)>(&C::GetFullText));
    b.Static(u"GetRadiographicDensity", &C::GetRadiographicDensity);
    b.Static(u"GetImageOrientation", &C::GetImageOrientation);
    b.Static(u"AutoRotateImage", &C::AutoRotateImage);
    b.Static(u"AutoRotatePDF", &C::AutoRotatePDF);
    b.Static(u"AutoRotate", &C::AutoRotate);
    // The list is passed as a pointer and not as a reference, unlike most list parameters in these
    // functions. Here it comes last, after the two qint32.
    b.Static(u"ConvertPDFtoImages",
             static_cast<bool (*)(const QString &, const QString &, qint32, qint32, rtl::TStrings *)>(
                 &C::ConvertPDFtoImages));
    // The list pointer has moved to third place, ahead of the two numbers, so this is not the
    // short form with additions at the end. Arguments for one form do not fit the other even for
    // their common part.
    b.Static(
        u"ConvertPDFtoImages",
        static_cast<bool (*)(const QString &, const QString &, rtl::TStrings *, qint32, qint32, bool, bool,
                             qint32, TzqBinarizationMode, const QString &)>(&C::ConvertPDFtoImages));
    b.Static(u"ConvertPDFtoTIFF", &C::ConvertPDFtoTIFF);
    // Four overloads of CreatePDF. This one and the next have seven parameters each and differ
    // only in the fourth: a TzqPDFConformance here, a bool there.
    b.Static(u"CreatePDF",
             static_cast<bool (*)(const rtl::TStrings &, const QString &, const TzqFileMetaData &,
                                  TzqPDFConformance, bool, qint32, qint32)>(&C::CreatePDF));
    b.Static(u"CreatePDF",
             static_cast<bool (*)(const rtl::TStrings &, const QString &, const TzqFileMetaData &, bool, bool,
                                  qint32, qint32)>(&C::CreatePDF));
    // Takes a single QString as its source instead of a list; the remaining parameters are those
    // of the form above.
    b.Static(u"CreatePDF", static_cast<bool (*)(const QString &, const QString &, const TzqFileMetaData &,
                                                bool, bool, qint32, qint32)>(&C::CreatePDF));
    // Five separate strings take the place of the TzqFileMetaData, which makes 7 - 1 + 5 = 11
    // parameters. This form needs no metadata record from the caller.
    b.Static(
        u"CreatePDF",
        static_cast<bool (*)(const rtl::TStrings &, const QString &, const QString &, const QString &,
                             const QString &, const QString &, const QString &, bool, bool, qint32, qint32)>(
            &C::CreatePDF));
    // Compared with CreatePDF, a TzqTextObjectsPages stands after the target name. The form has
    // ten parameters, among them the metadata as one record.
    b.Static(
        u"CreateReadablePDF",
        static_cast<bool (*)(const rtl::TStrings &, const QString &, const TzqTextObjectsPages &,
                             const TzqFileMetaData &, bool, qint32, const QString &, bool, qint32, qint32)>(
            &C::CreateReadablePDF));
    // The same step as for CreatePDF: the record is replaced by five strings, so 10 - 1 + 5 = 14
    // parameters. The rest keeps its order.
    b.Static(u"CreateReadablePDF",
             static_cast<bool (*)(const rtl::TStrings &, const QString &, const TzqTextObjectsPages &,
                                  const QString &, const QString &, const QString &, const QString &,
                                  const QString &, bool, qint32, const QString &, bool, qint32, qint32)>(
                 &C::CreateReadablePDF));
    b.Static(u"CreateTIFF", &C::CreateTIFF);
    b.Static(u"CreateTIFF2", &C::CreateTIFF2);
    b.Static(u"SplitTIFF", &C::SplitTIFF);
    b.Static(u"SplitMultiStreamTIFF", &C::SplitMultiStreamTIFF);
    b.Static(u"Convert", &C::Convert);
    b.Static(u"ConvertAllPages", &C::ConvertAllPages);
    b.Static(u"ConvertAndCrop", &C::ConvertAndCrop);
    b.Static(u"ResampleImage", &C::ResampleImage);
    b.Static(u"ResizeImage", &C::ResizeImage);
    b.Static(u"ConvertOfficeToPDF", &C::ConvertOfficeToPDF);
    b.Static(u"ConvertOfficeToTIFF", &C::ConvertOfficeToTIFF);
    b.Static(u"CreateJBIG2", &C::CreateJBIG2);
    b.Static(u"GenerateWebImages", &C::GenerateWebImages);
    b.Static(u"IsImagePDF", &C::IsImagePDF);
    b.Static(u"DeleteEmptyPDFPages", &C::DeleteEmptyPDFPages);
    b.Static(u"MergePDFs", &C::MergePDFs);
    b.Static(u"StampPDF", &C::StampPDF);
    b.Static(u"StampImage", &C::StampImage);
    b.Static(u"Stamp", &C::Stamp);
    b.Static(u"AddPDFBackground", &C::AddPDFBackground);
    b.Static(u"PrintPDF", &C::PrintPDF);
    b.Static(u"ExtractPDFImages", &C::ExtractPDFImages);
    b.Static(u"RenderPDFImageOnly", &C::RenderPDFImageOnly);
    // Eleven flags stand in a row. The compiler checks only their number, so the meaning of each
    // one has to be taken from the member's declaration.
    b.Static(u"OptimizeImage",
             static_cast<bool (*)(const QString &, const QString &, bool, bool, bool, bool, bool, bool, bool,
                                  bool, bool, bool, bool, qint32, TzqBinarizationMode)>(&C::OptimizeImage));
    // The form above with a TRect put in third place and a qint32 added at the end; the flags
    // between them are the same in number.
    b.Static(
        u"OptimizeImage",
        static_cast<bool (*)(const QString &, const QString &, const TRect &, bool, bool, bool, bool, bool,
                             bool, bool, bool, bool, bool, bool, qint32, TzqBinarizationMode, qint32)>(
            &C::OptimizeImage));
    b.Static(u"PrepareForOCR", &C::PrepareForOCR);
    b.Static(u"RemoveColor", &C::RemoveColor);
    b.Static(u"CreateThumbnail", &C::CreateThumbnail);
    b.Static(u"CreateDoubleThumbnail", &C::CreateDoubleThumbnail);
    b.Static(u"CreateThumbnails", &C::CreateThumbnails);
    b.Static(u"CreateMultipageThumbnail", &C::CreateMultipageThumbnail);
    b.Static(u"CreatePagesThumbnail", &C::CreatePagesThumbnail);
    b.Static(u"ReadOMR", &C::ReadOMR);
    b.Static(u"PrepareMarker", &C::PrepareMarker);
}

// Binds the methods that report on the Talvo installation. IsProxy is the only overloaded name, so
// it is the only one with casts.
void defineTalvo(Definer &d)
{
    using C = TzqTalvo;
    ClassBinder<C> b(d.DefineClass(QStringLiteral("TzqTalvo")));
    b.Static(u"SystemKey", &C::SystemKey);
    b.Static(u"IsTalvoInstalled", &C::IsTalvoInstalled);
    b.Static(u"IsDevModeActive", &C::IsDevModeActive);
    b.Static(u"IsDocuModeActive", &C::IsDocuModeActive);
    b.Static(u"IsDatabaseAvailable", &C::IsDatabaseAvailable);
    b.Static(u"GetDatabaseVersion", &C::GetDatabaseVersion);
    b.Static(u"StyleDefinitionExists", &C::StyleDefinitionExists);
    b.Static(u"GetStyleDefinitionPath", &C::GetStyleDefinitionPath);
    b.Static(u"GetLanguage", &C::GetLanguage);
    b.Static(u"GetClusterNode", &C::GetClusterNode);
    b.Static(u"GetHarnClusterNodePath", &C::GetHarnClusterNodePath);
    b.Static(u"GetHarnClusterNodeServicePath", &C::GetHarnClusterNodeServicePath);
    b.Static(u"IsTalvoThemeActive", &C::IsTalvoThemeActive);
    // One form only answers yes or no; the other has a QString reference through which it can also
    // give back a text.
    b.Static(u"IsProxy", static_cast<bool (*)()>(&C::IsProxy));
    b.Static(u"IsProxy", static_cast<bool (*)(QString &)>(&C::IsProxy));
    b.Static(u"ProxyName", &C::ProxyName);
    b.Static(u"GetDatabaseType", &C::GetDatabaseType);
    b.Static(u"GetConnectionString", &C::GetConnectionString);
    b.Static(u"GetSysPath", &C::GetSysPath);
    b.Static(u"GetConfigPath", &C::GetConfigPath);
    b.Static(u"GetBinaryPath", &C::GetBinaryPath);
    b.Static(u"GetPubRootPath", &C::GetPubRootPath);
    b.Static(u"GetSupplyPath", &C::GetSupplyPath);
    b.Static(u"GetComponentPath", &C::GetComponentPath);
    b.Static(u"GetOCRDataPath", &C::GetOCRDataPath);
    b.Static(u"GetBackupPath", &C::GetBackupPath);
    b.Static(u"GetTempPath", &C::GetTempPath);
    b.Static(u"GetTempWorkPath", &C::GetTempWorkPath);
    b.Static(u"GetPluginsPath", &C::GetPluginsPath);
    b.Static(u"GetPluginsUploadPath", &C::GetPluginsUploadPath);
    b.Static(u"GetPluginsUpdatePath", &C::GetPluginsUpdatePath);
    b.Static(u"GetPluginsSupplyPath", &C::GetPluginsSupplyPath);
    b.Static(u"GetLogPath", &C::GetLogPath);
    b.Static(u"GetBatchLogPath", &C::GetBatchLogPath);
    b.Static(u"GetDebugPath", &C::GetDebugPath);
    b.Static(u"GetDataPath", &C::GetDataPath);
    b.Static(u"GetBlobPath", &C::GetBlobPath);
    b.Static(u"GetDataBackupPath", &C::GetDataBackupPath);
    b.Static(u"GetDocPath", &C::GetDocPath);
    b.Static(u"GetPackagesPath", &C::GetPackagesPath);
    b.Static(u"GetAppDataPath", &C::GetAppDataPath);
    b.Static(u"GetPluginsWorkPath", &C::GetPluginsWorkPath);
    b.Static(u"GetFineReaderEnginePath", &C::GetFineReaderEnginePath);
    b.Static(u"GetProgramVersionString", &C::GetProgramVersionString);
    b.Static(u"GetProgramName", &C::GetProgramName);
    b.Static(u"GetProgramTechName", &C::GetProgramTechName);
    b.Static(u"GetProductVersion", &C::GetProductVersion);
    b.Static(u"GetProductTzqVersion", &C::GetProductTzqVersion);
    b.Static(u"GetProductCopyright", &C::GetProductCopyright);
    b.Static(u"GetDefaultServicePort", &C::GetDefaultServicePort);
    b.Static(u"GetPriorityStr", &C::GetPriorityStr);
    b.Static(u"GetPriorityFromStr", &C::GetPriorityFromStr);
}

// A class already known to the engine is not defined again.
void defineOnce(Definer &d, const char16_t *name, void (*define)(Definer &))
{
    // The name passed in must be the same as the one the define function uses itself. If they
    // differed, FindClass would never find the class, and a second call would define it again. The
    // function pointer is called only when the class is missing, so repeated calls cost just the
    // lookup.
    if (!d.FindClass(QString::fromUtf16(name)))
        define(d);
}

// Defines an object class with a constructor and returns the binder by value, so the caller can go
// on chaining members. The binder is built on the definition that DefineClass returned, so the
// constructor and the later members land in the same class.
template <class T> ClassBinder<T> objectClass(Definer &d, const char16_t *name)
{
    scripter::ClassDef &cls = d.DefineClass<T>(QString::fromUtf16(name));
    // Create takes no arguments, so T needs a default constructor. Each call makes a new object
    // and hands it over as the call's result; nothing here keeps the pointer, and the lambda
    // captures nothing.
    cls.Constructor(QStringLiteral("Create"), 0, [](scripter::Call &c) { c.SetResultObject(new T); });
    return ClassBinder<T>(cls);
}

// What requests and responses share.
template <class T> void messageMembers(ClassBinder<T> &b)
{
    using M = TzqHTTPMessage;
    // The pointers name members of TzqHTTPMessage and not of T, so T must have that class as its
    // base. ContentLength is bound as a getter, since it is a function without a setter beside it,
    // while the three entries after it are data members.
    b.Method(u"GetHeader", &M::GetHeader)
        .Method(u"SetHeader", &M::SetHeader)
        .Method(u"GetHeaderList", &M::GetHeaderList)
        .Getter(u"ContentLength", &M::ContentLength)
        .Field(u"ContentType", &M::ContentType)
        .Field(u"ContentEncoding", &M::ContentEncoding)
        .Field(u"ContentText", &M::ContentText);
}

void defineHttpAuthentication(Definer &d)
{
    using C = TzqHTTPAuthentication;
    // The result of objectClass is a temporary binder. The chain uses it within one statement, so
    // no local variable is needed here.
    objectClass<C>(d, u"TzqHTTPAuthentication")
        .Field(u"AuthType", &C::AuthType)
        .Field(u"UserName", &C::UserName)
        .Field(u"Password", &C::Password)
        .Field(u"Token", &C::Token);
}

void defineHttpRequest(Definer &d)
{
    using C = TzqHTTPRequest;
    // The binder is kept in a variable because messageMembers takes it by reference; a temporary
    // could not be passed there. The shared members are added first, then the request's own.
    ClassBinder<C> b = objectClass<C>(d, u"TzqHTTPRequest");
    messageMembers(b);
    // Command and CommandStr are getters, and a change goes through SetCommand or SetCommandStr.
    // Authentication is bound as a part, being an object with members of its own rather than a
    // plain value; scripts reach its fields through the request.
    b.Method(u"Clear", &C::Clear)
        .Method(u"GetQueryList", &C::GetQueryList)
        .Method(u"GetURIQueryItem", &C::GetURIQueryItem)
        .Method(u"SetURIQueryItem", &C::SetURIQueryItem)
        .Method(u"LoadFromFile", &C::LoadFromFile)
        .Method(u"SetCommand", &C::SetCommand)
        .Method(u"SetCommandStr", &C::SetCommandStr)
        .Method(u"GetRawHeader", &C::GetRawHeader)
        .Getter(u"Command", &C::Command)
        .Getter(u"CommandStr", &C::CommandStr)
        .Part(u"Authentication", &C::Authentication)
        .Field(u"URI", &C::URI)
        .Field(u"URIPath", &C::URIPath)
        .Field(u"URIQueryUnparsed", &C::URIQueryUnparsed)
        .Field(u"URIQueryEncoding", &C::URIQueryEncoding)
        .Field(u"IP", &C::IP)
        .Field(u"Host", &C::Host);
}

void defineHttpResponse(Definer &d)
{
    using C = TzqHTTPResponse;
    // Built like the request: the shared message members first, then what only a response has.
    // Code and the fields after it are data members, bound directly without accessor functions.
    ClassBinder<C> b = objectClass<C>(d, u"TzqHTTPResponse");
    messageMembers(b);
    b.Method(u"Clear", &C::Clear)
        .Field(u"Code", &C::Code)
        .Field(u"CharSet", &C::CharSet)
        .Field(u"RawHeader", &C::RawHeader);
}

void defineHttp(Definer &d)
{
    using C = TzqHTTP;
    // Request and Response are parts of the TzqHTTP object, so a script works with the objects
    // inside it. Duration is a getter, as it is bound from a function and has no setter in this
    // list.
    objectClass<C>(d, u"TzqHTTP")
        .Method(u"Clear", &C::Clear)
        .Method(u"Get", &C::Get)
        .Method(u"Put", &C::Put)
        .Method(u"Post", &C::Post)
        .Method(u"Delete", &C::Delete)
        .Method(u"Options", &C::Options)
        .Method(u"Head", &C::Head)
        .Method(u"Trace", &C::Trace)
        .Method(u"Patch", &C::Patch)
        .Method(u"Execute", &C::Execute)
        .Field(u"Engine", &C::Engine)
        .Part(u"Response", &C::Response)
        .Part(u"Request", &C::Request)
        .Getter(u"Duration", &C::Duration);
}

} // namespace

// The tool classes have only static entries and none is bound as a part of another, so their order
// here is free. Calling this twice for one Definer is harmless because of defineOnce.
void DefineToolClasses(Definer &d)
{
    defineOnce(d, u"TzqTools", defineTools);
    defineOnce(d, u"TzqStrings", defineStrings);
    defineOnce(d, u"TzqFiles", defineFiles);
    defineOnce(d, u"TzqDateTime", defineDateTime);
    defineOnce(d, u"TzqConversion", defineConversion);
    defineOnce(d, u"TzqImaging", defineImaging);
    defineOnce(d, u"TzqTalvo", defineTalvo);
}

void DefineHttpClasses(Definer &d)
{
    // The order follows the nesting: a request has an authentication part, and TzqHTTP has a
    // request and a response part. Each class is thus known before the one that contains it is
    // defined, and a new part's class should be placed the same way.
    defineOnce(d, u"TzqHTTPAuthentication", defineHttpAuthentication);
    defineOnce(d, u"TzqHTTPRequest", defineHttpRequest);
    defineOnce(d, u"TzqHTTPResponse", defineHttpResponse);
    defineOnce(d, u"TzqHTTP", defineHttp);
}

} // namespace zq::zqscript_p
