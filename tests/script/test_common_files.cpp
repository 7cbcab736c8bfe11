// The common script library on files, folders, zip entries, ini files and the registry.

#include "CommonScript.h"

#include "support/TempDir.h"
#include "support/TestMain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

using test::contentOf;
using test::runCommon;

// Gives each test a temporary folder and runs scripts against it. The scripts write several
// results without separators, so the expected texts must be read call by call.
class CommonFilesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Runs the script with "%D" standing for the test folder (without trailing "/").
    QString run(const QString &source) const
    {
        QString text = source;
        // Works on a copy, because replace changes the string in place and the caller's source is
        // constant.
        return runCommon(text.replace(u"%D"_s, m_dir.path()));
    }
    QString path(const QString &name) const { return m_dir.file(name); }
    void write(const QString &name, const QByteArray &bytes) const
    {
        // Makes the parent folders first, so a test can name a nested file such as "l/x/y/z.txt"
        // directly.
        QDir().mkpath(QFileInfo(path(name)).path());
        (void)m_dir.write(name, bytes);
    }

    test::TempDir m_dir;
};

TEST_F(CommonFilesTest, WholeFilesAsByteStrings)
{
    // The zero byte in the middle counts, so a.bin has length 4. A missing file reads as the empty
    // string, and saving into a missing folder answers False rather than making the folder.
    EXPECT_EQ(
        run(u"WriteLn(SaveStringToFile('%D/a.bin', 'x' + #$E9 + #0 + 'y'), WriteStringToFile('%D/b.txt', "
            u"'b'), "
            u"' ', Length(ReadFileToString('%D/a.bin')), ' ', VarType(LoadFileToString('%D/b.txt')), ' ', "
            u"ReadFileToString('%D/missing') = '', ' ', SaveStringToFile('%D/no/such/dir/x', 'x'));"_s)
            .toStdString(),
        "TRUETRUE 4 256 TRUE FALSE");
    // The length is given because the zero byte would otherwise end the literal after two bytes.
    EXPECT_EQ(contentOf(path(u"a.bin"_s)), QByteArray("x\xE9\0y", 4));
    // with Append the digest of the whole file differs from that of the new bytes
    EXPECT_EQ(run(u"WriteLn(SaveStringToFile2('%D/c.txt', 'one', False, True), SaveStringToFile2('%D/c.txt', "
                  u"'two', "
                  u"True, False), SaveStringToFile2('%D/c.txt', '3', True, True), CreateFile('%D/e'), "
                  u"CreateFile('%D/e'));"_s)
                  .toStdString(),
              "TRUETRUEFALSETRUEFALSE");
    // The third call appended with the check switched on and answered False; its "3" is not in the
    // file.
    EXPECT_EQ(contentOf(path(u"c.txt"_s)), "onetwo");
}

TEST_F(CommonFilesTest, NamesAndFolderParts)
{
    write(u"sub/f.txt"_s, "x");
    // Results lie between the bars: the folder part keeps its slash, a backslash also separates
    // folders, a dot in a folder name is no extension, and of "tar.gz" the last part counts.
    // CheckPathExt trims blanks and adds the slash but leaves an empty path empty. FileExists
    // accepts a mask and answers False for a folder.
    EXPECT_EQ(
        run(u"WriteLn(ExtractFilePath('/a/b.c/d.txt'), '|', ExtractFileName('C:\\dir\\f.tar.gz'), '|', "
            u"ExtractFileExt('/a.b/c'), '|', ExtractFileExt('x.tar.gz'), '|', CheckPathExt(' /tmp '), '|', "
            u"CheckPathExt(''), '|', FileExists('%D/sub/f.txt'), FileExists('%D/sub/*.txt'), "
            u"FileExists('%D/sub'), '|', PathExists('%D/sub'), PathExists('%D/sub/'), PathExists('%D/no/'));"_s)
            .toStdString(),
        "/a/b.c/|f.tar.gz||.gz|/tmp/||TRUETRUEFALSE|TRUETRUEFALSE");
    // CreatePath makes the folders of the folder part, never one named like the file
    EXPECT_EQ(
        run(u"WriteLn(CreatePath('%D/n1/n2/file.txt'), CreatePath('%D/n1/n2/'), ' ', DeletePath('%D/sub/'), "
            u"DeletePath('%D/n1/'));"_s)
            .toStdString(),
        "TRUETRUE FALSETRUE");
    // DeletePath refused this folder because it holds a file, yet it removed n1 together with its
    // empty subfolder n2.
    EXPECT_TRUE(QFileInfo::exists(path(u"sub/f.txt"_s)));
    EXPECT_FALSE(QFileInfo::exists(path(u"n1"_s)));
}

TEST_F(CommonFilesTest, CopyMoveRenameAndDelete)
{
    write(u"src/a.txt"_s, "a");
    write(u"src/b.txt"_s, "b");
    write(u"src/deep/c.txt"_s, "c");
    QDir().mkpath(path(u"dst"_s));
    // "1103" is four results: one file copied into a folder, one under a new name, none for the
    // "?" pattern, and three for "*" with subfolders. Renaming onto the existing dst/a.txt answers
    // False and leaves the source in place, so the last rename can still use it.
    EXPECT_EQ(
        run(u"WriteLn(CopyFile('%D/src/a.txt', '%D/dst/', False), CopyFile('%D/src/a.txt', '%D/dst/a2.txt', "
            u"False), CopyFile('%D/src/?.txt', '%D/dst/', False), CopyFile('%D/src/*.txt', '%D/all/', True), "
            u"' ', MoveFile('%D/dst/a2.txt', '%D/moved.txt', False), RenameFile('%D/moved.txt', "
            u"'%D/dst/a.txt'), RenameFile('%D/moved.txt', '%D/renamed.txt'));"_s)
            .toStdString(),
        "1103 1FALSETRUE");
    EXPECT_EQ(contentOf(path(u"dst/a.txt"_s)), "a");
    // The target folder did not exist before; it was made by the copy, and the subfolder was kept
    // below it.
    EXPECT_EQ(contentOf(path(u"all/deep/c.txt"_s)), "c");
    EXPECT_EQ(contentOf(path(u"renamed.txt"_s)), "a");
    // The number given to DeleteFile is an age: 0 takes all three files below src, while 60 spares
    // the three just made.
    EXPECT_EQ(
        run(u"WriteLn(MoveFile('%D/all/*.txt', '%D/moved/', True), ' ', DeleteFile('%D/src/*.txt', 0, True), "
            u"' ', DeleteFile('%D/moved/*.txt', 60, True));"_s)
            .toStdString(),
        "3 3 0");
    EXPECT_FALSE(QFileInfo::exists(path(u"src/deep/c.txt"_s)));
    EXPECT_TRUE(QFileInfo::exists(path(u"moved/deep/c.txt"_s)));
}

TEST_F(CommonFilesTest, ListsAreSortedArraysOrLeftUnassigned)
{
    write(u"l/b.txt"_s, "b");
    write(u"l/A.txt"_s, "a");
    write(u"l/c.dat"_s, "c");
    write(u"l/x/y/z.txt"_s, "z");
    // The mask leaves out c.dat, and the file in the subfolder is not listed. Two names give an
    // array with bounds 0 and 1. Nothing is older than 60, so that call answers 0 and empties the
    // variable, although it still held the first list.
    EXPECT_EQ(
        run(u"var l: Variant; n: Integer; begin n := GetFileList('%D/l/*.txt', 0, FAOLDER, l); "
            u"WriteLn(n, ' ', VarArrayLowBound(l, 1), VarArrayHighBound(l, 1), ' ', ExtractFileName(l[0]), "
            u"ExtractFileName(l[1]), ' ', GetFileList('%D/l/*.txt', 60, FAOLDER, l), VarIsEmpty(l), ' ', "
            u"GetFileList('%D/l/*.txt', 60, FAYOUNGER, l)); end."_s)
            .toStdString(),
        "2 01 A.txtb.txt 0TRUE 2");
    // The starting folder is itself the first entry, and each path ends in a slash. With both
    // switches on, the two nested folders follow it; with both off, one entry remains.
    EXPECT_EQ(
        run(u"var l: Variant; begin WriteLn(GetPathList('%D/l/', True, True, l), ' ', l[0] = '%D/l/', ' ', "
            u"l[1] = '%D/l/x/', l[2] = '%D/l/x/y/', ' ', GetPathList('%D/l/', False, False, l)); end."_s)
            .toStdString(),
        "3 TRUE TRUETRUE 1");
}

// In the attribute results 34 is archive (32) plus hidden (2), and 16 is a folder. Setting
// read-only alone reads back as 33, since the archive bit follows from being a regular file.
// SetFileAttribute answers 0 on success and an error code otherwise, here 2 for a missing file.
TEST_F(CommonFilesTest, SizesAgesAttributesAndComparison)
{
    write(u"f.txt"_s, "12345");
    write(u"g.txt"_s, "12345");
    write(u".hidden"_s, "h");
    // "500" is three sizes, 5 for f.txt and 0 for both the empty name and the missing file. A
    // missing file also has age 0, which is the same answer as for a file just written, so the age
    // cannot show whether a file exists.
    EXPECT_EQ(
        run(u"WriteLn(GetFileSize('%D/f.txt'), GetFileSize(''), GetFileSize('%D/none'), ' ', "
            u"GetFileAgeInMinutes('%D/f.txt'), GetFileAgeInMinutes('%D/none'), ' ', CompareFile('%D/f.txt', "
            u"'%D/g.txt'), CompareFile('%D/f.txt', '%D/none'), ' ', FileInUse('%D/none'), FileInUse('%D/f.txt'));"_s)
            .toStdString(),
        "500 00 TRUEFALSE FALSEFALSE");
    // Windows attributes by the file tools' one rule: hidden is a leading dot, read-only the
    // missing write permission, archive every regular file
    EXPECT_EQ(
        run(u"WriteLn(GetFileAttribute('%D/f.txt'), ' ', GetFileAttribute('%D/.hidden'), ' ', "
            u"GetFileAttribute('%D'), ' ', GetFileAttribute('%D/none'), ' ', SetFileAttribute('%D/f.txt', "
            u"FAREADONLY), ' ', GetFileAttribute('%D/f.txt'), ' ', SetFileAttribute('%D/f.txt', FAARCHIVE), "
            u"' ', "
            u"GetFileAttribute('%D/f.txt'), ' ', SetFileAttribute('%D/none', 0));"_s)
            .toStdString(),
        "32 34 16 -1 0 33 0 32 2");
}

TEST_F(CommonFilesTest, FreeNamesZipDigestsAndIcons)
{
    write(u"n.txt"_s, "abc");
    // A free name is returned unchanged, while a taken one gets the separator and a number,
    // starting at 2. The digest and the checksum are the MD5 and the decimal CRC-32 of "abc". The
    // zip is there because the first call made it; adding a missing file answers False.
    EXPECT_EQ(
        run(u"WriteLn(ExtractFileName(GetFreeFileName('%D/free.txt', '_')), ' ', "
            u"ExtractFileName(GetFreeFileName('%D/n.txt', '_')), ' ', GenerateFileHash('%D/n.txt'), ' ', "
            u"GenerateFileCRC('%D/n.txt'), ' ', AddFileToZip('%D/n.txt', '%D/z.zip'), "
            u"AddFileToZip('%D/none', "
            u"'%D/z.zip'), FileExists('%D/z.zip'), ' ', GetJpegIconFromFile('%D/n.txt', '%D/icon.jpg', 32, "
            u"True), "
            u"GetFileSize('%D/icon.jpg') > 0);"_s)
            .toStdString(),
        // icons need the widget toolkit: without a GUI application the tool answers False
        "free.txt n_2.txt 900150983CD24FB0D6963F7D28E17F72 891568578 TRUEFALSETRUE FALSEFALSE");
    // Unlike the readers above, which answer a default for a missing file, the digest raises an
    // error that ends the script.
    EXPECT_TRUE(run(u"GenerateFileHash('%D/none');"_s).startsWith(u"error: "_s));
}

TEST_F(CommonFilesTest, IniFilesKeepTheirLinesAndRefuseWhatWouldReadBackOtherwise)
{
    // Mixed spelling and blanks around one equals sign, so that the test can show what a write
    // keeps and what it normalizes. Sections and keys are found regardless of case.
    write(u"a.ini"_s, "; comment\r\n[Main]\r\nName = old\r\nOther=1\r\n\r\n[Next]\r\nk=v\r\n");
    EXPECT_EQ(run(u"WriteLn(ReadIni('%D/a.ini', 'main', 'NAME', 'd'), ' ', ReadIni('%D/a.ini', 'Main', "
                  u"'none', 'd'), "
                  u"' ', ReadIni('%D/none.ini', 'Main', 'x', 'd'), ' ', WriteIni('%D/a.ini', 'MAIN', 'name', "
                  u"'new'), "
                  u"WriteIni('%D/a.ini', 'Main', 'Added', 'a b'), WriteIni('%D/a.ini', 'Fresh', 'f', '1'), "
                  u"WriteIni('%D/made.ini', 'S', 'k', 'v'), ' ', WriteIni('%D/a.ini', 'Main', 'Evil', 'x' + "
                  u"#13#10 + "
                  u"'[Inject]'), WriteIni('%D/a.ini', 'Ma]in', 'k', 'v'), WriteIni('%D/a.ini', 'Main', "
                  u"'a=b', 'v'), "
                  u"WriteIni('%D/no/dir/x.ini', 'S', 'k', 'v'));"_s)
                  .toStdString(),
              "old d d TRUETRUETRUETRUE FALSEFALSEFALSEFALSE");
    // The changed line keeps the key's spelling "Name" but loses the blanks around the equals
    // sign. A new key goes behind the last one of its section, before the blank line, and a new
    // section goes to the end. The refused writes left nothing behind: a line break in the value,
    // "]" in a section name and "=" in a key would each be read back as something else.
    EXPECT_EQ(
        contentOf(path(u"a.ini"_s)),
        "; comment\r\n[Main]\r\nName=new\r\nOther=1\r\nAdded=a b\r\n\r\n[Next]\r\nk=v\r\n[Fresh]\r\nf=1\r\n");
    // A missing file is created, though a missing folder is not, as the last False above shows.
    EXPECT_EQ(contentOf(path(u"made.ini"_s)), "[S]\r\nk=v\r\n");
    // a file in UTF-16 stays UTF-16
    write(u"w.ini"_s, QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0", 12));
    // The file is a byte order mark and an empty section, 12 bytes in all. The euro sign has no
    // place in Latin-1, so it survives the round trip only if the new line is written in the
    // file's own encoding.
    EXPECT_EQ(
        run(u"WriteLn(WriteIni('%D/w.ini', 'S', 'k', #$20AC), ReadIni('%D/w.ini', 'S', 'k', '') = #$20AC);"_s)
            .toStdString(),
        "TRUETRUE");
    EXPECT_TRUE(contentOf(path(u"w.ini"_s)).startsWith("\xFF\xFE"));
}

class CommonRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Puts the registry into the test's folder, so each test starts with an empty one. It
        // lasts across the separate script runs of a test, although each run has a new engine.
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_dir.path()));
    }
    void TearDown() override { ::zq::test::UseCaseHives(); }
    test::TempDir m_dir;
};

TEST_F(CommonRegistryTest, ValuesByRootIdWithTheirStoredKinds)
{
    // Count keeps its integer kind (VarType 3), so adding 1 gives 8. GetRegistryValueInt does not
    // convert: a text value comes back as "abc", and a missing one as 0. Key and value names are
    // found regardless of case. Deleting a value below a missing key still answers True.
    EXPECT_EQ(
        runCommon(
            u"WriteLn(SetRegistryValue(HKEY_LOCAL_MACHINE, 'SOFTWARE\\t', 'Text', 'abc'), "
            u"SetRegistryValueInt(HKEY_LOCAL_MACHINE, 'SOFTWARE\\t', 'Count', 7), "
            u"SetRegistryValue(HKEY_CURRENT_USER, 'SOFTWARE\\t', 'U', 'u'), ' ', "
            u"VarType(GetRegistryValue(HKEY_LOCAL_MACHINE, 'SOFTWARE\\t', 'Count')), ' ', "
            u"GetRegistryValue(HKEY_LOCAL_MACHINE, 'SOFTWARE\\t', 'Count') + 1, ' ', "
            u"GetRegistryValueInt(HKEY_LOCAL_MACHINE, 'SOFTWARE\\t', 'Text'), ' ', "
            u"GetRegistryValueInt(HKEY_LOCAL_MACHINE, 'SOFTWARE\\t', 'none'), ' ', "
            u"GetRegistryValue(HKEY_LOCAL_MACHINE, 'SOFTWARE\\none', 'x') = '', ' ', "
            u"RegistryKeyExists(HKEY_LOCAL_MACHINE, 'software\\T'), RegistryValueExists(HKEY_LOCAL_MACHINE, "
            u"'SOFTWARE\\t', 'text'), RegistryValueExists(HKEY_LOCAL_MACHINE, 'SOFTWARE\\t', 'none'), ' ', "
            u"DeleteRegistryValue(HKEY_LOCAL_MACHINE, 'SOFTWARE\\t', 'Text'), "
            u"DeleteRegistryValue(HKEY_LOCAL_MACHINE, 'SOFTWARE\\none', 'x'), "
            u"RegistryValueExists(HKEY_LOCAL_MACHINE, 'SOFTWARE\\t', 'Text'), ' ', "
            u"DeleteRegistryKey(HKEY_CURRENT_USER, 'SOFTWARE\\t'), RegistryKeyExists(HKEY_CURRENT_USER, "
            u"'SOFTWARE\\t'));"_s)
            .toStdString(),
        "TRUETRUETRUE 3 8 abc 0 TRUE TRUETRUEFALSE TRUETRUEFALSE TRUEFALSE");
}

TEST_F(CommonRegistryTest, RootsAreIdsAndRootsWithoutAStoreAnswerTheirDefaults)
{
    // A number that is not one of the known root ids ends the script with an error, for writers
    // and readers alike, instead of answering a default.
    EXPECT_EQ(runCommon(u"SetRegistryValue(3, 'SOFTWARE\\t', 'x', 'y');"_s).toStdString(),
              "error: Exception: invalid internal HKEY id");
    EXPECT_EQ(runCommon(u"GetRegistryValue(-1, 'x', 'y');"_s).toStdString(),
              "error: Exception: invalid internal HKEY id");
    // Other users' hives and the hardware profile hold nothing here: readers give their default,
    // writers False.
    for (const char16_t *root : {u"HKEY_USERS", u"HKEY_CURRENT_CONFIG"}) {
        // The root's name is put into the script text as a constant, in place of each %1.
        const QString r = QString::fromUtf16(root);
        SCOPED_TRACE(r.toStdString());
        EXPECT_EQ(
            runCommon(u"WriteLn(SetRegistryValue(%1, 'S\\t', 'x', 'y'), SetRegistryValueInt(%1, 'S\\t', "
                      u"'n', 1), ' ', GetRegistryValue(%1, 'S\\t', 'x') = '', GetRegistryValueInt(%1, "
                      u"'S\\t', 'n'), ' ', RegistryKeyExists(%1, 'S\\t'), RegistryValueExists(%1, "
                      u"'S\\t', 'x'), ' ', DeleteRegistryKey(%1, 'S\\t'));"_s.arg(r))
                .toStdString(),
            "FALSEFALSE TRUE0 FALSEFALSE FALSE");
    }
    // Confirms that the calls with a refused or unsupported root did not write to the local
    // machine's hive instead.
    EXPECT_EQ(runCommon(u"WriteLn(RegistryKeyExists(HKEY_LOCAL_MACHINE, 'SOFTWARE\\t'));"_s).toStdString(),
              "FALSE");
}

TEST_F(CommonRegistryTest, ValueNamesTakeARootKeyValueNotAnId)
{
    // The script writes no output, so an empty result means that all three values were set without
    // an error. This is a precondition for the lists below, hence the fatal check.
    ASSERT_EQ(runCommon(u"SetRegistryValue(HKEY_LOCAL_MACHINE, 'SOFTWARE\\n', 'a', '1'); "
                        u"SetRegistryValueInt(HKEY_LOCAL_MACHINE, 'SOFTWARE\\n', 'b', 2); "
                        u"SetRegistryValue(HKEY_LOCAL_MACHINE, 'SOFTWARE\\n', 'c', '3');"_s)
                  .toStdString(),
              "");
    // $80000002 is the Windows value of HKEY_LOCAL_MACHINE, while the script's constant of that
    // name is an internal id, which gives an empty list here and no error. Each name ends with a
    // line break, the last one included, whatever the kind of its value.
    EXPECT_EQ(
        runCommon(
            u"WriteLn(GetRegistryValueNames($80000002, 'SOFTWARE\\n') = 'a' + CRLF + 'b' + CRLF + 'c' + "
            u"CRLF, GetRegistryValueNames(HKEY_LOCAL_MACHINE, 'SOFTWARE\\n') = '', "
            u"GetRegistryValueNames($80000002, 'SOFTWARE\\none') = '', "
            u"GetRegistryValueNames($80000003, 'SOFTWARE\\n') = '');"_s)
            .toStdString(),
        "TRUETRUETRUETRUE");
}

} // namespace
} // namespace zq
