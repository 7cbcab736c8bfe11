// Files, folders, zip entries, digests and ini files for scripts.

#include "platform/rtl/IniFiles.h"
#include "platform/rtl/StringList.h"
#include "script/Logging.h"
#include "script/zqCRC.h"
#include "script/zqScriptLibraries_p.h"
#include "system/zqBase64.h"
#include "system/zqFiles.h"
#include "system/zqGraphics.h"

using namespace zq::rtl;

namespace zq::zqscript_p {

using zq::scripter::Call;
using zq::scripter::ResultKind;

namespace {

// Both values read the same with the red and blue bytes swapped, so the byte order of TColor does
// not matter for them.
constexpr TColor kBlack = 0x000000;
constexpr TColor kWhite = 0xFFFFFF;

// Splits at a forward slash only, unlike nameParts. Without a slash lastIndexOf gives -1, the
// length becomes 0 and the folder is empty.
QString folderPart(const QString &path)
{
    return path.left(path.lastIndexOf(u'/') + 1);
}

// The counterpart of folderPart: the two together give the path again. A path ending in a slash
// has an empty name, which is how copyOrMove recognises a folder as destination.
QString namePart(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Folder part (with its separator) and name. The name functions also split at a backslash and a
// drive colon, as stored scripts write paths; the engine's own name functions do the same.
std::pair<QString, QString> nameParts(const QString &path)
{
    qsizetype k = path.size() - 1;
    while (k >= 0 && path.at(k) != u'/' && path.at(k) != u'\\' && path.at(k) != u':')
        --k;
    return {path.left(k + 1), path.mid(k + 1)};
}

// The list as the by-reference argument receives it: a text array 0..count-1, or unassigned
// when empty.
Variant listValue(TStringList &list)
{
    // No array is made for zero entries, as its bounds would be 0 and -1. A script must look at
    // the count before it indexes the result.
    if (list.Count() == 0)
        return Variant();
    // A list that is already sorted keeps its order. Otherwise it is sorted in place without
    // regard to case, and that setting must come before Sort to have an effect on it.
    if (!list.Sorted()) {
        list.SetCaseSensitive(false);
        list.Sort();
    }
    // The bounds are inclusive: three entries give an array from 0 to 2.
    Variant out = VarArrayCreate({0, list.Count() - 1}, varVariant);
    for (qint32 i = 0; i < list.Count(); ++i)
        out.setAt(i, Variant(list[i]));
    return out;
}

// Fills a list, then assigns it to argument `arg` and returns its count, also when filling failed
// (the failure then still reaches the script).
template <class Fill> void listResult(Call &c, int arg, Fill fill)
{
    // The list lives outside the try so that the handler can still reach the entries gathered
    // before a failure.
    TStringList list;
    try {
        fill(list);
    } catch (...) {
        c.SetArg(arg, listValue(list));
        c.SetResult(Variant(list.Count()));
        // Rethrows the same exception after the argument and the count are set; thrown earlier,
        // the partial list would be lost.
        throw;
    }
    c.SetArg(arg, listValue(list));
    c.SetResult(Variant(list.Count()));
}

// Copy and move share the choice between the single file and the mask.
qint32 copyOrMove(const QString &source, QString destination, bool subFolders, bool move)
{
    // Only an asterisk makes the source a mask; a name with a question mark is handled as a single
    // file. In this branch subFolders has no effect.
    if (!source.contains(u'*')) {
        // A destination without a file name takes the name of the source: in/a.txt copied to out/
        // goes to out/a.txt. A name of blanks counts as missing. The parameter is taken by value,
        // so the caller's string stays as it was.
        if (namePart(destination).trimmed().isEmpty())
            destination = folderPart(destination) + namePart(source);
        const bool done = move ? TzqFiles::MoveFile32(source, destination)
                               : TzqFiles::CopyFile32(source, destination, quint32(0));
        // The single file reports success as a boolean, turned into 1 or 0 because the function
        // returns a number on both paths.
        return done ? 1 : 0;
    }
    return move ? TzqFiles::MoveFile32(source, destination, subFolders, false, false)
                : TzqFiles::CopyFile32(source, destination, subFolders);
}

// Boolean functions that report every failure as False.
template <class F> void falseOnError(Call &c, F f)
{
    // The arguments that f reads are fetched inside the try as well, so a bad argument also ends
    // as a logged False and not as a script error.
    try {
        c.SetResult(f());
    } catch (...) {
        ZQ_LOG_CAUGHT(lcScript);
        c.SetResult(false);
    }
}

} // namespace

// Error handling is chosen function by function: those built on falseOnError or with their own try
// give a fixed value on failure, while the others, CopyFile and DeletePath among them, let an
// exception reach the script.
void DefineFileFunctions(CommonDefiner &d)
{
    using K = ResultKind;

    const auto readFile = [](Call &c) {
        QByteArray data;
        // Clearing drops whatever a failed load left in the buffer. The script receives empty
        // bytes then, the same as for an empty file.
        if (!TzqFiles::LoadFileToString(c.ArgString(0), data))
            data.clear();
        c.SetResult(Variant(data));
    };
    d.Fn(u"ReadFileToString", 1, readFile, K::Bytes);
    d.Fn(u"LoadFileToString", 1, readFile, K::Bytes);
    const auto writeFile = [](Call &c) {
        falseOnError(
            c, [&] { return TzqFiles::SaveStringToFile(c.ArgString(0), c.ArgBytes(1), false, false, {}); });
    };
    d.Fn(u"WriteStringToFile", 2, writeFile, K::Boolean);
    d.Fn(u"SaveStringToFile", 2, writeFile, K::Boolean);
    d.Fn(
        u"SaveStringToFile2", 4,
        [](Call &c) {
            falseOnError(c, [&] {
                // The data is fetched once, so the MD5 digest is computed from the very bytes that
                // are written.
                const QByteArray data = c.ArgBytes(1);
                return TzqFiles::SaveStringToFile(c.ArgString(0), data, c.ArgBool(2), c.ArgBool(3),
                                                  TzqMD5::GetMD5FromString(data));
            });
        },
        K::Boolean);
    d.Fn(
        u"FileExists", 1, [](Call &c) { c.SetResult(TzqFiles::FileExists(c.ArgString(0))); }, K::Boolean);
    d.Fn(
        u"PathExists", 1, [](Call &c) { c.SetResult(TzqFiles::PathExists(c.ArgString(0))); }, K::Boolean);
    d.Fn(
        u"CreatePath", 1, [](Call &c) { c.SetResult(TzqFiles::CreatePath(c.ArgString(0), true)); },
        K::Boolean);
    d.Fn(
        u"DeletePath", 1, [](Call &c) { c.SetResult(TzqFiles::DeletePath(c.ArgString(0), true)); },
        K::Boolean);
    // Goes straight to the move of one file. The mask handling and the filled-in destination name
    // of MoveFile do not apply here.
    d.Fn(
        u"RenameFile", 2, [](Call &c) { c.SetResult(TzqFiles::MoveFile32(c.ArgString(0), c.ArgString(1))); },
        K::Boolean);
    d.Fn(
        u"CreateFile", 1, [](Call &c) { c.SetResult(TzqFiles::CreateBlankFile(c.ArgString(0))); },
        K::Boolean);
    d.Fn(
        u"DeleteFile", 3,
        [](Call &c) {
            // A negative age is raised to 0 before it becomes unsigned; -1 would otherwise turn
            // into 4294967295.
            const qint32 age = c.ArgInt(1);
            c.SetResult(Variant(
                TzqFiles::DeleteFile32(c.ArgString(0), quint32(std::max(age, 0)), c.ArgBool(2), false)));
        },
        K::Integer);
    d.Fn(
        u"CopyFile", 3,
        [](Call &c) {
            c.SetResult(Variant(copyOrMove(c.ArgString(0), c.ArgString(1), c.ArgBool(2), false)));
        },
        K::Integer);
    d.Fn(
        u"MoveFile", 3,
        [](Call &c) { c.SetResult(Variant(copyOrMove(c.ArgString(0), c.ArgString(1), c.ArgBool(2), true))); },
        K::Integer);
    d.Fn(
        u"ExtractFilePath", 1, [](Call &c) { c.SetResult(nameParts(c.ArgString(0)).first); }, K::Text);
    d.Fn(
        u"ExtractFileName", 1, [](Call &c) { c.SetResult(nameParts(c.ArgString(0)).second); }, K::Text);
    d.Fn(
        u"ExtractFileExt", 1,
        [](Call &c) {
            // The dot is looked for in the name alone, so a dot in a folder does not count:
            // C:\a.b\c has no extension. The last dot decides and is part of the result: x.tar.gz
            // gives .gz.
            const QString name = nameParts(c.ArgString(0)).second;
            const qsizetype dot = name.lastIndexOf(u'.');
            c.SetResult(dot >= 0 ? name.mid(dot) : QString());
        },
        K::Text);
    d.Fn(
        u"CheckPathExt", 1, [](Call &c) { c.SetResult(TzqFiles::CheckPathExt(c.ArgString(0))); }, K::Text);
    d.Fn(
         u"GetFileList", 4,
         [](Call &c) {
             // The inputs are read before listResult starts, so an argument that cannot be read
             // leaves the script's list variable untouched.
             const QString mask = c.ArgString(0);
             const qint32 minutes = c.ArgInt(1);
             // Only the exact number of faOlder selects older files; any other value means
             // younger.
             const TFileAge age = c.ArgInt(2) == qint32(faOlder) ? faOlder : faYounger;
             listResult(c, 3, [&](TStringList &list) {
                 (void)TzqFiles::GetFileListByFileAgeInMinutes(mask, quint32(std::max(minutes, 0)), list, age,
                                                               faAnyFile,
                                                               0); // the list's count is the result
             });
         },
         K::Integer)
        .ByRef({3});
    // Works as GetFileList does: the list goes to argument 3, which must be marked by reference
    // for the script to see it, and the count is the result.
    d.Fn(
         u"GetPathList", 4,
         [](Call &c) {
             const QString path = c.ArgString(0);
             const bool addRoot = c.ArgBool(1);
             const bool recursive = c.ArgBool(2);
             listResult(c, 3, [&](TStringList &list) {
                 (void)TzqFiles::GetPathList(path, list, addRoot,
                                             recursive); // the list's count is the result
             });
         },
         K::Integer)
        .ByRef({3});
    d.Fn(
        u"GetFileSize", 1, [](Call &c) { c.SetResult(Variant(TzqFiles::GetSizeOfFile(c.ArgString(0)))); },
        K::Int64);
    d.Fn(
        u"SetFileAttribute", 2,
        [](Call &c) { c.SetResult(Variant(TzqFiles::SetFileAttributes(c.ArgString(0), c.ArgInt(1)))); },
        K::Integer);
    // Reading attributes is left out of the reduced set, while SetFileAttribute above is defined
    // in both.
    if (!d.Reduced())
        d.Fn(
            u"GetFileAttribute", 1,
            [](Call &c) { c.SetResult(Variant(TzqFiles::GetFileAttributes(c.ArgString(0)))); }, K::Integer);
    d.Fn(
        u"FileInUse", 1,
        [](Call &c) {
            try {
                c.SetResult(TzqFiles::FileIsInUse(c.ArgString(0)));
            } catch (...) {
                ZQ_LOG_CAUGHT(lcScript); // the file counts as in use
                c.SetResult(true);
            }
        },
        K::Boolean);
    d.Fn(
        u"GetFileAgeInMinutes", 1,
        [](Call &c) {
            try {
                c.SetResult(Variant(TzqFiles::GetFileAgeInMinutes(c.ArgString(0))));
            } catch (...) {
                ZQ_LOG_CAUGHT(lcScript);
                // -1 marks an age that could not be found. A script has to test for it first, as
                // it would pass any check for a file younger than some limit.
                c.SetResult(Variant(qint64(-1)));
            }
        },
        K::Int64);
    d.Fn(
        u"CompareFile", 2,
        [](Call &c) {
            falseOnError(c, [&] { return TzqFiles::CompareFile(c.ArgString(0), c.ArgString(1)); });
        },
        K::Boolean);
    d.Fn(
        u"GetFreeFileName", 2,
        [](Call &c) {
            c.SetResult(TzqFiles::GetFreeFileName(c.ArgString(0), 99999999, c.ArgString(1), false, false));
        },
        K::Text);
    d.Fn(
        u"AddFileToZip", 2,
        [](Call &c) {
            falseOnError(c, [&] { return TzqFiles::AddFileToZip(c.ArgString(0), c.ArgString(1), {}); });
        },
        K::Boolean);
    d.Fn(
        u"GenerateFileHash", 1, [](Call &c) { c.SetResult(Variant(TzqMD5::GetMD5FromFile(c.ArgString(0)))); },
        K::Bytes);
    d.Fn(
        u"GenerateFileCRC", 1, [](Call &c) { c.SetResult(Variant(TzqCRC::GetFromFile(c.ArgString(0)))); },
        K::Variant);
    d.Fn(
        u"GetJpegIconFromFile", 4,
        [](Call &c) {
            // One size is used for both width and height, so the icon is requested as a square.
            const qint32 size = c.ArgInt(2);
            c.SetResult(TzqGraphics::GetJpegIconFromFile(c.ArgString(0), c.ArgString(1), false, kBlack,
                                                         kWhite, size, size, c.ArgBool(3)));
        },
        K::Boolean);
    d.Fn(
        u"ReadIni", 4,
        [](Call &c) {
            // The ini object lives for this one call. The last argument is the default, returned
            // when the section or key is missing.
            c.SetResult(TIniFile(c.ArgString(0)).ReadString(c.ArgString(1), c.ArgString(2), c.ArgString(3)));
        },
        K::Text);
    d.Fn(
        u"WriteIni", 4,
        [](Call &c) {
            falseOnError(c, [&] {
                // The temporary ini object is destroyed when the lambda returns, before the result
                // is set, so the script does not go on while it is still open.
                return TIniFile(c.ArgString(0)).WriteString(c.ArgString(1), c.ArgString(2), c.ArgString(3));
            });
        },
        K::Boolean);
}

} // namespace zq::zqscript_p
