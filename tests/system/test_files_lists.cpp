/*
 * Checks the file helpers of TzqFiles for listing, matching and naming, mostly against real files
 * on disk. The fixture owns a temporary directory; a test first fills it with files and folders,
 * then calls a helper and compares the returned value and the filled TStringList, flattened by
 * test::lines, with exact expectations. Within a test the order of calls matters, because files
 * written or moved earlier decide which names are still free later. The last test needs no disk
 * and only converts text to file names.
 */
#include "system/zqFiles.h"

#include "platform/rtl/Exceptions.h"
#include "support/ListLines.h"
#include "support/TempDir.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <functional>

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

// Appends without clearing, so a list can be extended after a first fill; the reference returned
// is the list passed in.
TStringList &fill(TStringList &list, const QStringList &lines)
{
    for (const QString &line : lines)
        list.Add(line);
    return list;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// directory and leftovers cannot shift counts or free names in another.
class FileLists : public ::testing::Test
{
protected:
    // Only joins text and creates nothing. An empty name yields the directory with a trailing
    // slash, which the folder list test uses as its root.
    QString at(const QString &name) const { return dir.path() + u'/' + name; }
    // The default single byte is enough where only the name matters. The returned path feeds
    // straight into calls such as SetFileLastWriteDate.
    QString put(const QString &name, const QByteArray &bytes = "x") const { return dir.write(name, bytes); }
    test::TempDir dir;
};

TEST_F(FileLists, FileExistsFindsPlainFilesOnly)
{
    put(QStringLiteral("scan.TIF"));
    put(QStringLiteral(".hidden"));
    TzqFiles::CreatePath(at(QStringLiteral("folder.tif/")), false);
    EXPECT_TRUE(TzqFiles::FileExists(at(QStringLiteral("scan.TIF"))));
    // Matches scan.TIF although the case differs. The folder folder.tif fits this mask as well, so
    // the exact-name check below is what proves that folders don't count.
    EXPECT_TRUE(TzqFiles::FileExists(at(QStringLiteral("*.tif"))));
    EXPECT_TRUE(TzqFiles::FileExists(at(QStringLiteral("sc?n.*"))));
    EXPECT_FALSE(TzqFiles::FileExists(at(QStringLiteral(".hidden"))));
    EXPECT_FALSE(TzqFiles::FileExists(at(QStringLiteral("folder.tif"))));
    EXPECT_FALSE(TzqFiles::FileExists(at(QStringLiteral("*.pdf"))));
    EXPECT_FALSE(TzqFiles::FileExists(QString()));
}

TEST_F(FileLists, ListsByAgeAndDate)
{
    // Taken once, so that all ages below are measured from the same instant.
    const TDateTime now = Now();
    const auto aged = [&](const QString &name, double minutes) {
        const QString path = put(name);
        // TDateTime counts in days and a day has 1440 minutes, so an age of 10 minutes subtracts
        // about 0.0069.
        TzqFiles::SetFileLastWriteDate(path, now - minutes / 1440.0);
        return path;
    };
    const QString young = aged(QStringLiteral("young.txt"), 10);
    const QString old = aged(QStringLiteral("old.txt"), 100);
    const QString ancient = aged(QStringLiteral("ancient.txt"), 3 * 1440);
    const QString fresh = aged(QStringLiteral("now.txt"), 0);
    // Doesn't match *.txt, so only the case that lists with the mask * can meet this file.
    const QString hidden = aged(QStringLiteral(".h.dat"), 10);
    // A folder whose name fits the *.txt mask; it is in none of the expected lists, so listing it
    // would break the counts.
    TzqFiles::CreatePath(at(QStringLiteral("dir.txt/")), false);
    const QString txt = at(QStringLiteral("*.txt"));

    struct Case
    {
        const char *label;
        std::function<quint32(TStringList &)> list;
        // Compared element by element, so entries must stand in sorted order: ancient, now, old,
        // young.
        QStringList expected;
    } const cases[] = {
        {"younger than 60 min",
         [&](TStringList &l) {
             return TzqFiles::GetFileListByFileAgeInMinutes(txt, 60, l, faYounger, faAnyFile, 0);
         },
         {fresh, young}},
        {"older than 60 min",
         [&](TStringList &l) {
             return TzqFiles::GetFileListByFileAgeInMinutes(txt, 60, l, faOlder, faAnyFile, 0);
         },
         {ancient, old}},
        {"hidden only",
         [&](TStringList &l) {
             // The mask * fits every file here and the age limit is 0, yet only the dot file is
             // expected: faHidden selects hidden files alone instead of adding them to the rest.
             return TzqFiles::GetFileListByFileAgeInMinutes(at(QStringLiteral("*")), 0, l, faOlder, faHidden,
                                                            0);
         },
         {hidden}},
        {"between 30 and 200 min",
         [&](TStringList &l) { return TzqFiles::GetFileListByFileAgeBetweenInMinutes(txt, 30, 200, l); },
         {old}},
        {"before yesterday 00:00",
         [&](TStringList &l) {
             // The three-day-old file is past the limit. The 100-minute-old one stays out even if
             // the test runs just after midnight and that file carries yesterday's date.
             return TzqFiles::GetFileListByFileAgeInDays(txt, 2, l, faOlder, faAnyFile, 0);
         },
         {ancient}},
        {"between days",
         [&](TStringList &l) { return TzqFiles::GetFileListBetweenFileAgeInDays(txt, 2, 0, l); },
         {ancient}},
        {"by date",
         [&](TStringList &l) { return TzqFiles::GetFileListByFileAgeBetweenDate(txt, now - 1, now + 1, l); },
         {fresh, old, young}},
    };
    for (const Case &c : cases) {
        TStringList list;
        EXPECT_EQ(c.list(list), quint32(c.expected.size())) << c.label;
        EXPECT_EQ(test::lines(list), c.expected) << c.label;
        // The test never turns sorting on itself, and the check after the loop expects the same
        // flag when nothing was found.
        EXPECT_TRUE(list.Sorted()) << c.label;
    }

    TStringList list;
    // At least three .txt files are older than 0 minutes, so the final argument 2 is what caps the
    // result. A 0 there, as in the table, sets no cap. Which two files are returned is left open.
    EXPECT_EQ(TzqFiles::GetFileListByFileAgeInMinutes(txt, 0, list, faOlder, faAnyFile, 2), 2u);
    EXPECT_EQ(list.Count(), 2);
    TStringList none;
    EXPECT_EQ(
        TzqFiles::GetFileListByFileAgeInMinutes(at(QStringLiteral("*.pdf")), 0, none, faOlder, faAnyFile, 0),
        0u);
    EXPECT_TRUE(none.Sorted());
}

TEST_F(FileLists, FolderListsSkipHiddenAndLinkedFoldersAndKeepCase)
{
    // Data and data must be two separate folders, so this test needs a case-sensitive file system.
    TzqFiles::CreatePath(at(QStringLiteral("Data/x/")), false);
    TzqFiles::CreatePath(at(QStringLiteral("data/")), false);
    TzqFiles::CreatePath(at(QStringLiteral(".git/")), false);
    // Following this link would add link/ and link/x/ to the lists and break the count of three
    // below.
    QFile::link(at(QStringLiteral("Data")), at(QStringLiteral("link")));
    const QString root = at(QString());

    TStringList paths;
    // The text after the last slash is treated as a file name and dropped, so the listing starts
    // at root.
    EXPECT_TRUE(TzqFiles::GetPathList(root + QStringLiteral("ignored-file-name"), paths, false, true));
    const QStringList listed = test::lines(paths);
    ASSERT_EQ(listed.size(), 3) << listed.join(u' ').toStdString();
    EXPECT_TRUE(listed.contains(root + QStringLiteral("data/")));
    // A subfolder must come directly after its parent. The order of the siblings Data/ and data/
    // is not fixed by the test.
    EXPECT_EQ(listed.indexOf(root + QStringLiteral("Data/x/")),
              listed.indexOf(root + QStringLiteral("Data/")) + 1);

    TStringList names;
    EXPECT_TRUE(TzqFiles::GetFlatPathList(dir.path(), names));
    const QStringList flat = test::lines(names);
    // Entries here are bare names of the top level only, compared as sets because their order is
    // not promised.
    EXPECT_EQ(QSet<QString>(flat.cbegin(), flat.cend()),
              QSet<QString>({QStringLiteral("Data"), QStringLiteral("data")}));

    TStringList subDirs, ignore;
    // Matches Data/x/ despite the different case, and as a part of the path instead of a full one.
    ignore.Add(QStringLiteral("/DATA/X/"));
    EXPECT_TRUE(TzqFiles::GetSubDirs(root, subDirs, &ignore, true, true));
    EXPECT_EQ(subDirs.Count(), 3);
    EXPECT_FALSE(test::lines(subDirs).contains(root + QStringLiteral("Data/x/")));
    TStringList untouched;
    // Here the starting folder itself is on the ignore list, so the call reports false and adds
    // nothing.
    EXPECT_FALSE(TzqFiles::GetSubDirs(root + QStringLiteral("Data/x/"), untouched, &ignore, true, true));
    EXPECT_EQ(untouched.Count(), 0);
}

TEST_F(FileLists, FileTypes)
{
    TStringList allowed, result;
    fill(allowed, {QStringLiteral("tif"), QStringLiteral("pdf")});
    // The * is replaced by each allowed type in list order, giving tif before pdf. It is pure text
    // work: the test creates nothing under /in.
    EXPECT_TRUE(TzqFiles::GetFilePathesWithTypesInList(QStringLiteral("/in/scan.*"), allowed, result, false));
    EXPECT_EQ(test::lines(result),
              QStringList({QStringLiteral("/in/scan.tif"), QStringLiteral("/in/scan.pdf")}));
    TStringList none;
    EXPECT_FALSE(TzqFiles::GetFilePathesWithTypesInList(QStringLiteral("/in/scan.doc"), allowed, none, true));

    TStringList paths, types;
    fill(paths, {QStringLiteral("/a/x.tif"), QStringLiteral("/b/y.pdf"), QStringLiteral("/c/z.tif"),
                 QStringLiteral("/d.e/noext")});
    // Set by the caller before the call, since the expected order below relies on it.
    types.SetSorted(true);
    // Four paths give three types: .tif is counted once, and noext contributes an empty type
    // because the dot in the folder d.e is not taken for an extension.
    EXPECT_EQ(TzqFiles::GetFileTypesFromPathList(paths, types), 3);
    EXPECT_EQ(test::lines(types), QStringList({QString(), QStringLiteral(".pdf"), QStringLiteral(".tif")}));

    TStringList dotted, included;
    fill(dotted, {QStringLiteral(".tif"), QStringLiteral(".pdf")});
    // The last argument decides whether * stands for all listed types; with false, the same call
    // further down finds none.
    EXPECT_TRUE(TzqFiles::GetValidFileTypesInList(QStringLiteral("*"), dotted, included, true));
    EXPECT_EQ(included.Count(), 2);
    TStringList one;
    // The match ignores case, and the result takes the spelling from the list, .tif, not the one
    // from the path.
    EXPECT_TRUE(TzqFiles::GetValidFileTypesInList(QStringLiteral("/x.y/a.TIF"), dotted, one, false));
    EXPECT_EQ(test::lines(one), QStringList{QStringLiteral(".tif")});
    TStringList empty;
    EXPECT_FALSE(TzqFiles::GetValidFileTypesInList(QStringLiteral("*"), dotted, empty, false));

    put(QStringLiteral("a.tif"));
    TStringList patterns, names;
    EXPECT_FALSE(TzqFiles::FileTypeExists(patterns));
    fill(patterns, {at(QStringLiteral("*.pdf")), at(QStringLiteral("*.TIF"))});
    EXPECT_TRUE(TzqFiles::FileTypeExists(patterns));
    fill(names, {QStringLiteral("*.pdf")});
    EXPECT_FALSE(TzqFiles::FileTypeExists(dir.path() + u'/', names));
    names.Add(QStringLiteral("a.*"));
    EXPECT_TRUE(TzqFiles::FileTypeExists(dir.path() + u'/', names));
}

TEST_F(FileLists, FreeNames)
{
    put(QStringLiteral("doc.txt"));
    put(QStringLiteral("doc-2.txt"));
    put(QStringLiteral("noext"));
    put(QStringLiteral("dot.folder/readme"));
    // A folder occupies a name just as a file does, so taken.txt has to move on to taken-2.txt.
    TzqFiles::CreatePath(at(QStringLiteral("taken.txt/")), false);
    const auto freeName = [](const QString &path, quint32 maxRetry = 99999999, bool always = false,
                             bool zeros = false) {
        return TzqFiles::GetFreeFileName(path, maxRetry, QStringLiteral("-"), always, zeros);
    };
    EXPECT_EQ(freeName(at(QStringLiteral("new.txt"))), at(QStringLiteral("new.txt")));
    // Numbering starts at 2, and doc-2.txt exists, so 3 is the first free number.
    EXPECT_EQ(freeName(at(QStringLiteral("doc.txt"))), at(QStringLiteral("doc-3.txt")));
    // With a number always demanded, counting starts at 1 instead, and zeros pads it to six
    // digits.
    EXPECT_EQ(freeName(at(QStringLiteral("doc.txt")), 99999999, true, true),
              at(QStringLiteral("doc-000001.txt")));
    EXPECT_EQ(freeName(at(QStringLiteral("noext"))), at(QStringLiteral("noext-2")));
    EXPECT_EQ(freeName(at(QStringLiteral("dot.folder/readme"))), at(QStringLiteral("dot.folder/readme-2")));
    EXPECT_EQ(freeName(at(QStringLiteral("taken.txt"))), at(QStringLiteral("taken-2.txt")));
    // The limit of 2 ends the search at the occupied doc-2.txt, before the free doc-3.txt is
    // reached, so a 17-digit number is used as the suffix instead.
    const QString stamped = freeName(at(QStringLiteral("doc.txt")), 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/doc-\\d{17}\\.txt$")).match(stamped).hasMatch())
        << stamped.toStdString();

    const QString source = put(QStringLiteral("in/doc.txt"), "moved");
    // Still doc-3.txt, because the earlier freeName calls only computed names and reserved
    // nothing.
    EXPECT_EQ(TzqFiles::MoveAndGetFileWithUniqueFileName(source, at(QStringLiteral("doc.txt"))),
              at(QStringLiteral("doc-3.txt")));
    // The first move took the source away, so this and the two calls below must report failure: an
    // empty string here, false there.
    EXPECT_EQ(TzqFiles::MoveAndGetFileWithUniqueFileName(source, at(QStringLiteral("doc.txt"))), u"");
    EXPECT_FALSE(TzqFiles::MoveFileWithUniqueFileName(source, at(QStringLiteral("doc.txt"))));
    EXPECT_FALSE(TzqFiles::CopyFileWithUniqueFileName(source, at(QStringLiteral("doc.txt"))));
}

TEST_F(FileLists, NamesFromFileLists)
{
    const QString dest = at(QStringLiteral("whatever.xml"));
    TStringList empty;
    // Only the folder of dest is used. Without source files the stem is Document, and the type PDF
    // is lowercased and given its dot.
    EXPECT_EQ(
        TzqFiles::DetermineNewFilename(dest, empty, QStringLiteral("tif"), QStringLiteral("PDF"), 10, 50),
        at(QStringLiteral("Document.pdf")));
    put(QStringLiteral("Document.pdf"));
    EXPECT_EQ(
        TzqFiles::DetermineNewFilename(dest, empty, QStringLiteral("tif"), QStringLiteral(".pdf"), 10, 50),
        at(QStringLiteral("Document-2.pdf")));

    TStringList one;
    fill(one, {QStringLiteral("/scan/Invoice  2021.TIF"), QStringLiteral("/scan/letter.doc")});
    // The type filter tolerates blanks and leading dots and ignores case, so letter.doc drops out.
    // "Invoice 2021" has 12 characters and stays whole despite the limit of 10, which shortens
    // names only when several are joined.
    EXPECT_EQ(TzqFiles::DetermineNewFilename(dest, one, QStringLiteral(" .tif, jpg"), QStringLiteral("pdf"),
                                             10, 50),
              at(QStringLiteral("Invoice 2021.pdf")));

    TStringList several;
    fill(several,
         {QStringLiteral("/a/Alpha.tif"), QStringLiteral("/a/Bravo-long.jpg"), QStringLiteral("/a/c")});
    // Alpha just fits the limit of 5, while Bravo-long is cut to Bravo plus dots. The entry c
    // passes the filter although it has no type.
    EXPECT_EQ(TzqFiles::DetermineNewFilename(dest, several, QStringLiteral("tif,jpg"), QStringLiteral("pdf"),
                                             5, 50),
              at(QStringLiteral("Alpha, Bravo..., c.pdf")));
    // The limit of 8 applies to the joined text: "Alpha, B" is kept, then three dots and the type
    // are appended beyond it.
    EXPECT_EQ(TzqFiles::DetermineNewFilename(dest, several, QStringLiteral("*"), QStringLiteral("pdf"), 5, 8),
              at(QStringLiteral("Alpha, B....pdf")));
}

TEST_F(FileLists, NamesFromTemporaryService)
{
    const QString first = TzqFiles::CreateUniqueFilename(dir.path(), QStringLiteral("tif"));
    const QString second = TzqFiles::CreateUniqueFilename(dir.path() + u'/', QStringLiteral("tif"));
    // The directory path is escaped because it may contain characters with a meaning in patterns.
    // The group captures the stem shared with the .tmp file.
    const QRegularExpression form(QStringLiteral("^") + QRegularExpression::escape(dir.path()) +
                                  QStringLiteral("/(~[0-9A-F]{4})000\\.tif$"));
    const QRegularExpressionMatch match = form.match(first);
    ASSERT_TRUE(match.hasMatch()) << first.toStdString();
    // The .tmp file has to remain on disk after the call, next to the name that was handed out.
    EXPECT_TRUE(QFileInfo::exists(at(match.captured(1) + QStringLiteral(".tmp"))));
    EXPECT_NE(first, second);
    EXPECT_THROW(TzqFiles::CreateUniqueFilename(at(QStringLiteral("missing")), QStringLiteral("x")),
                 EOSError);
}

TEST(FileNamesFromText, KeepsAllowedCharactersAndNeverNamesAFolder)
{
    struct Case
    {
        // UTF-16 literals keep the non-ASCII samples independent of the source encoding. In the
        // table, a run of forbidden characters becomes one underscore, so x*?<>| ends as x_, while
        // leading underscores and outer blanks vanish.
        const char16_t *text, *name;
    } const cases[] = {
        {u"a/b", u"a_b"},         {u"__x", u"x"},
        {u"  a   b  ", u"a b"},   {u"Rechnung: M\u00E4rz 2021 \u20AC", u"Rechnung_ M\u00E4rz 2021 \u20AC"},
        {u"\t\u0001abc", u"abc"}, {u"...", u"..."},
        {u"x*?<>|", u"x_"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqFiles::ConvertToFileName(QString::fromUtf16(c.text)), QString::fromUtf16(c.name))
            << QString::fromUtf16(c.text).toStdString();

    const QRegularExpression id(QStringLiteral("^[0-9A-F]{32}$"));
    // Texts that leave nothing, or only . or .., get 32 hex digits instead, since those two would
    // name a folder. "/.." shows that the test applies to the converted text; three dots remain a
    // valid name.
    for (const char16_t *text : {u"***", u"", u".", u"..", u"/..", u" . "})
        EXPECT_TRUE(id.match(TzqFiles::ConvertToFileName(QString::fromUtf16(text))).hasMatch())
            << QString::fromUtf16(text).toStdString();
}

} // namespace
} // namespace zq
