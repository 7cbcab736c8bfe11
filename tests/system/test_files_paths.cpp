/*
 * Pins the text rules for paths and the folder operations built on them. A trailing slash carries
 * meaning throughout: with it the last name is a folder, without it the last name is a file and
 * the parent folder is what counts. The text tests need no files, while the disk and folder tests
 * work mainly in temporary folders. The steps of the folder test build on each other, so their
 * order matters.
 */
#include "system/zqFiles.h"

#include "platform/rtl/Exceptions.h"
#include "support/TempDir.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

TEST(FilePathTexts, TrailingSlashesExtensionsAndNames)
{
    // Blanks around the text go first, then a slash is added if none is there. Blank input stays
    // empty; turning it into "/" would name the root folder.
    EXPECT_EQ(TzqFiles::CheckPathExt(QStringLiteral(" /data ")), u"/data/");
    EXPECT_EQ(TzqFiles::CheckPathExt(QStringLiteral("/data/")), u"/data/");
    EXPECT_EQ(TzqFiles::CheckPathExt(QStringLiteral("  ")), u"");
    // Only one slash is taken off: the trimmed "/data//" becomes "/data/", not "/data".
    EXPECT_EQ(TzqFiles::ErasePathExt(QStringLiteral(" /data// ")), u"/data/");
    // The second argument asks for lower case. A missing dot is put in front, an existing one is
    // not doubled, and empty input does not become a lone dot.
    EXPECT_EQ(TzqFiles::CheckFileExtension(QStringLiteral(" TIF "), false), u".TIF");
    EXPECT_EQ(TzqFiles::CheckFileExtension(QStringLiteral(".PDF"), true), u".pdf");
    EXPECT_EQ(TzqFiles::CheckFileExtension(QString(), true), u"");
    // Just the last extension is dropped, so "scan.tar.gz" keeps ".tar", and the dot in "in.box"
    // plays no part.
    EXPECT_EQ(TzqFiles::ExtractPureFileName(QStringLiteral("/in.box/scan.tar.gz")), u"scan.tar");
    EXPECT_EQ(TzqFiles::ExtractPureFileName(QStringLiteral("/in.box/readme")), u"readme");
}

TEST(FilePathTexts, ExtensionComesFromTheFileNameOnly)
{
    struct Case
    {
        const char16_t *path, *extension;
    } const cases[] = {
        {u"/a/b.tar.gz", u".gz"},
        {u"/data.v2/readme", u""}, // a dot in a folder name is no extension
        {u"/data.v2/", u""},
        {u"/in/scan.*", u".*"},
        {u"readme", u"readme"}, // a text without any dot comes back whole
        {u"*", u"*"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqFiles::GetFileExtention(QString::fromUtf16(c.path)), QString::fromUtf16(c.extension))
            << QString::fromUtf16(c.path).toStdString();
}

TEST(FilePathTexts, NamePatternsAndShortenedPaths)
{
    EXPECT_TRUE(
        TzqFiles::EqualsFileName(QStringLiteral("/x/Scan_01.TIF"), QStringLiteral("/other/scan_??.tif")));
    EXPECT_TRUE(TzqFiles::EqualsFileName(QStringLiteral("/x/a.b.c"), QStringLiteral("*.c")));
    EXPECT_FALSE(TzqFiles::EqualsFileName(QStringLiteral("/x/scan.tif"), QStringLiteral("/x/scan.pdf")));

    const QString path = QStringLiteral("/Program Files/Common Files/Tools/program.exe"); // 46 characters
    // Folders give way to "..." while the file name stays. Keeping "/Program Files" takes 30
    // characters: limit 40 allows that form, limit 30 already falls back to the 16 characters of
    // "/.../program.exe".
    EXPECT_EQ(TzqFiles::ShortPath(path, 30), u"/.../program.exe");
    EXPECT_EQ(TzqFiles::ShortPath(path, 40), u"/Program Files/.../program.exe");
    EXPECT_EQ(TzqFiles::ShortPath(path, 46), path);
}

TEST(FilePathTexts, PlaceholderValuesCannotAddOrLeaveAFolder)
{
    const QString path = TzqFiles::BuildPathStr(QStringLiteral("/data/%user/"), false,
                                                QStringLiteral("a/../b"), QStringLiteral("host"));
    // Three slashes are those of the pattern "/data/%user/" itself, so none of the slashes in
    // "a/../b" may reach the result.
    EXPECT_EQ(path.count(u'/'), 3) << path.toStdString();
    EXPECT_FALSE(path.contains(QStringLiteral("/../")));
    // The second argument adds the closing slash that the pattern lacks.
    EXPECT_EQ(TzqFiles::BuildPathStr(QStringLiteral("/data/%computer"), true, QStringLiteral("u"),
                                     QStringLiteral("scanner1")),
              u"/data/scanner1/");
}

TEST(FilePathTexts, StandardFoldersAndDiskSpace)
{
    EXPECT_TRUE(TzqFiles::GetTempPath().endsWith(u'/'));
    EXPECT_TRUE(TzqFiles::GetUserTempPath().endsWith(QStringLiteral("/Temp/")));
    EXPECT_EQ(TzqFiles::GetWinPath(true), u"/");
    EXPECT_FALSE(TzqFiles::GetSpecialFolder(0x28).endsWith(u'/'));
    // An unknown folder number gives an empty text, not an exception.
    EXPECT_EQ(TzqFiles::GetSpecialFolder(0x7777), u"");

    test::TempDir dir;
    EXPECT_GT(TzqFiles::GetFreeDiskSpace(dir.path(), false), 0);
    // Other programs write to the same disk between the reads: the megabytes lie between the bytes
    // read just before and just after them.
    const qint64 before = TzqFiles::GetFreeDiskSpace(dir.path(), false) / 1048576;
    const qint64 megabytes = TzqFiles::GetFreeDiskSpace(dir.path(), true);
    const qint64 after = TzqFiles::GetFreeDiskSpace(dir.path(), false) / 1048576;
    // Free space may rise or fall between the reads, so the smaller and the larger value form the
    // bounds, whichever was read first.
    EXPECT_GE(megabytes, qMin(before, after));
    EXPECT_LE(megabytes, qMax(before, after));
    // The error value is -1 in both units; it is not divided along with the bytes.
    EXPECT_EQ(TzqFiles::GetFreeDiskSpace(dir.file(QStringLiteral("missing")), false), -1);
    EXPECT_EQ(TzqFiles::GetFreeDiskSpace(dir.file(QStringLiteral("missing")), true), -1);

    EXPECT_EQ(TzqFiles::GetShortDOSPath(dir.path()), dir.path());
    // Caught by hand because the message is checked too, and it must contain the full path.
    // ADD_FAILURE reports the case where nothing is thrown.
    try {
        TzqFiles::GetShortDOSPath(dir.file(QStringLiteral("missing")));
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, QStringLiteral("unable to determine short path name from ") +
                                 dir.file(QStringLiteral("missing")));
    }
}

TEST(FileFolders, CreateTestAndRemoveFolders)
{
    test::TempDir dir;
    const QString root = dir.path() + u'/';

    // The last name of a path without trailing "/" is a file name.
    EXPECT_TRUE(TzqFiles::CreatePath(root + QStringLiteral("a/b/file.txt"), false));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("a/b")).isDir());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("a/b/file.txt")));
    // The folder exists by now. The second argument decides how that is reported: true accepts an
    // existing folder as success, false reports failure.
    EXPECT_TRUE(TzqFiles::CreatePath(root + QStringLiteral("a/b/"), true));
    EXPECT_FALSE(TzqFiles::CreatePath(root + QStringLiteral("a/b/"), false));
    // Without any slash the text is a bare file name and there is no folder to create.
    EXPECT_FALSE(TzqFiles::CreatePath(QStringLiteral("nofolder"), false));

    EXPECT_TRUE(TzqFiles::PathExists(root + QStringLiteral("a/b/")));
    EXPECT_TRUE(TzqFiles::PathExists(root + QStringLiteral("a/missing"))); // tests the parent
    EXPECT_FALSE(TzqFiles::PathExists(root + QStringLiteral("missing/")));

    EXPECT_TRUE(TzqFiles::DirectoryIsEmpty(root + QStringLiteral("a/b")));
    EXPECT_FALSE(TzqFiles::DirectoryIsEmpty(root + QStringLiteral("a")));
    // A missing folder is not reported as empty, so a caller cannot take true for a folder that is
    // not there.
    EXPECT_FALSE(TzqFiles::DirectoryIsEmpty(root + QStringLiteral("missing")));
    // Hidden files count as content; otherwise the removal below would be tried on a folder still
    // in use.
    dir.write(QStringLiteral("a/b/.hidden"), "x");
    EXPECT_FALSE(TzqFiles::DirectoryIsEmpty(root + QStringLiteral("a/b")));
    EXPECT_FALSE(TzqFiles::DeleteDirectoryIsEmpty(root + QStringLiteral("a/b")));
    QFile::remove(root + QStringLiteral("a/b/.hidden"));
    EXPECT_TRUE(TzqFiles::DeleteDirectoryIsEmpty(root + QStringLiteral("a/b")));

    // Recursive removal takes only empty folders and says so.
    TzqFiles::CreatePath(root + QStringLiteral("t/x/y/"), false);
    TzqFiles::CreatePath(root + QStringLiteral("t/z/"), false);
    dir.write(QStringLiteral("t/z/keep.txt"), "x");
    // "t/x/y" is empty and goes, together with "t/x". "t/z" holds a file, so it stays, "t" stays
    // with it, and the result is false although part of the tree is gone.
    EXPECT_FALSE(TzqFiles::DeletePath(root + QStringLiteral("t/"), true));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("t/x")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("t/z/keep.txt")));
    QFile::remove(root + QStringLiteral("t/z/keep.txt"));
    EXPECT_TRUE(TzqFiles::DeletePath(root + QStringLiteral("t/"), true));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("t")));
    EXPECT_FALSE(TzqFiles::DeletePath(QStringLiteral("nofolder"), true));
}

} // namespace
} // namespace zq
