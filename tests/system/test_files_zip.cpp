/*
 * Packs files into zip archives and unpacks them again through TzqFiles, then compares what is
 * really in the archive or on disk. Archives are prepared in two ways: through ZipArchive for
 * ordinary content, and through writeRawZip for entry names and sizes that an ordinary writer
 * might not produce. Many tests cover failure, where the rule is that a call returns false and
 * leaves both the archive and the target folder as they were. Snapshots taken before the call
 * serve as the measure for that.
 */
#include "system/zqFiles.h"

#include "platform/zip/ZipArchive.h"
#include "support/ListLines.h"
#include "support/TempDir.h"
#include "support/WriteFaults.h"
#include "support/ZipFixtures.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;
using namespace zq::zip;

namespace zq {
namespace {

// Name and content of every entry, in order.
QStringList zipListing(const QString &zip)
{
    QStringList listing;
    ZipArchive archive;
    archive.open(zip, ZipArchive::Mode::ReadOnly);
    // The entries are unpacked into a folder of their own, so listing an archive adds no files to
    // the folder under test. The base folder has to be set before the first extract call.
    TempDir out;
    archive.setBaseFolder(out.path());
    for (qint64 i = 0; i < archive.count(); ++i)
        listing << archive.entry(i).name + QLatin1Char('=') +
                       QString::fromLatin1(contentOf(archive.extract(i)));
    return listing;
}

// Each test gets its own folder; path() only builds a name inside it and creates nothing.
class ZqFilesZip : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString &name) const { return m_dir.file(name); }

    TempDir m_dir;
};

TEST_F(ZqFilesZip, AddFileToZipStoresTheFileOrTheDataUnderTheBareName)
{
    const QString zip = path(QStringLiteral("a.zip"));
    {
        // The inner block ends the life of this archive object before AddFileToZip opens the same
        // file.
        ZipArchive archive;
        archive.open(zip, ZipArchive::Mode::ReadWrite);
        // Set here so that the last check can show that adding a file drops an existing archive
        // comment.
        archive.setComment(QByteArray("old comment"));
        QByteArray bytes("old");
        // The buffer reads from bytes without a copy of its own, so bytes must stay alive and
        // unchanged until the entry is added.
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        archive.addFromStream(QStringLiteral("old.txt"), stream);
        archive.save();
    }
    const QString file = m_dir.write(QStringLiteral("in/a.txt"), QByteArray("alpha"));
    // With empty data the content comes from the file on disk, and "in/" does not become part of
    // the entry name.
    EXPECT_TRUE(TzqFiles::AddFileToZip(file, zip, QByteArray()));
    // The file does not exist, and neither does its folder. Given data is enough, and the path
    // then serves only for the name "b.txt".
    EXPECT_TRUE(TzqFiles::AddFileToZip(path(QStringLiteral("missing/b.txt")), zip, QByteArray("beta")));
    // Here both exist, and the data wins over the file's own "alpha". The call also creates the
    // archive that is not there yet.
    EXPECT_TRUE(TzqFiles::AddFileToZip(file, path(QStringLiteral("new.zip")), QByteArray("given")));

    EXPECT_EQ(zipListing(zip), (QStringList{QStringLiteral("old.txt=old"), QStringLiteral("a.txt=alpha"),
                                            QStringLiteral("b.txt=beta")}));
    EXPECT_EQ(zipListing(path(QStringLiteral("new.zip"))), QStringList{QStringLiteral("a.txt=given")});
    ZipArchive archive;
    archive.open(zip, ZipArchive::Mode::ReadOnly);
    EXPECT_TRUE(archive.comment().isEmpty());
}

TEST_F(ZqFilesZip, AddFileToZipWithoutFileOrDataFailsAndTouchesNoArchive)
{
    const QString zip = path(QStringLiteral("a.zip"));
    // Data made of blanks and tabs counts as no data. With the file missing as well there is
    // nothing to store, and no empty archive may be left behind.
    EXPECT_FALSE(TzqFiles::AddFileToZip(path(QStringLiteral("missing.txt")), zip, QByteArray(" \t ")));
    EXPECT_FALSE(QFileInfo::exists(zip));
    // Not an archive: left as it is.
    m_dir.write(QStringLiteral("a.zip"), QByteArray("plain text"));
    EXPECT_FALSE(TzqFiles::AddFileToZip(path(QStringLiteral("b.txt")), zip, QByteArray("beta")));
    EXPECT_EQ(contentOf(zip), QByteArray("plain text"));
}

TEST_F(ZqFilesZip, AddFilesToZipAddsEveryFileOrNone)
{
    const QString zip = path(QStringLiteral("a.zip"));
    TStringList files;
    files.Add(m_dir.write(QStringLiteral("one/a.txt"), QByteArray("alpha")));
    files.Add(m_dir.write(QStringLiteral("two/b.txt"), QByteArray("beta")));
    EXPECT_TRUE(TzqFiles::AddFilesToZip(files, zip));
    EXPECT_EQ(zipListing(zip), (QStringList{QStringLiteral("a.txt=alpha"), QStringLiteral("b.txt=beta")}));

    // The whole file is compared byte by byte, so a rewrite with the same entries but other bytes
    // would be noticed too.
    const QByteArray before = contentOf(zip);
    files.Add(m_dir.write(QStringLiteral("c.txt"), QByteArray("gamma")));
    // The missing file comes last, after a good new one. If files were saved one at a time,
    // "c.txt" would already be in the archive when the failure is met.
    files.Add(path(QStringLiteral("missing.txt")));
    EXPECT_FALSE(TzqFiles::AddFilesToZip(files, zip));
    EXPECT_EQ(contentOf(zip), before);
}

TEST_F(ZqFilesZip, AddingToAnArchiveInAReadOnlyFolderFailsAndKeepsIt)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("z"))));
    const QString zip = path(QStringLiteral("z/a.zip"));
    // The archive has to be made before the folder is locked, as the test is about adding to an
    // existing one.
    ASSERT_TRUE(TzqFiles::AddFileToZip(path(QStringLiteral("a.txt")), zip, QByteArray("alpha")));
    const QByteArray before = contentOf(zip);
    ReadOnlyFolder readOnly(path(QStringLiteral("z")));
    // Without a folder that really refuses writing, the failure expected below would say nothing,
    // so the test stops here.
    ASSERT_TRUE(readOnly.holds());
    EXPECT_FALSE(TzqFiles::AddFileToZip(path(QStringLiteral("b.txt")), zip, QByteArray("beta")));
    EXPECT_EQ(contentOf(zip), before);
    // Any temporary file used while saving must be gone as well, so the archive is the sole entry.
    EXPECT_EQ(entriesOf(path(QStringLiteral("z"))), QStringList{QStringLiteral("a.zip")});
}

TEST_F(ZqFilesZip, GetFileFromZipExtractsTheFirstEntry)
{
    const QString zip = path(QStringLiteral("a.zip"));
    ASSERT_TRUE(writeRawZip(zip, {{"dir/first.txt", "first"}, {"second.txt", "second"}}));
    // Neither "out" nor "sub" exists yet, so the call has to create them. The entry's own name
    // "dir/first.txt" is ignored in favour of this path.
    const QString target = path(QStringLiteral("out/sub/result.dat"));
    EXPECT_TRUE(TzqFiles::GetFileFromZip(target, zip));
    EXPECT_EQ(contentOf(target), QByteArray("first"));
    // An existing file is replaced.
    ASSERT_TRUE(writeRawZip(zip, {{"other.txt", "other"}}));
    EXPECT_TRUE(TzqFiles::GetFileFromZip(target, zip));
    EXPECT_EQ(contentOf(target), QByteArray("other"));
    EXPECT_FALSE(
        TzqFiles::GetFileFromZip(path(QStringLiteral("x.txt")), path(QStringLiteral("missing.zip"))));
    // A failed call must not leave an empty target file that a caller could mistake for a result.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("x.txt"))));
}

TEST_F(ZqFilesZip, GetFilesFromZipTakesFreeNamesAndListsTheFilesWritten)
{
    const QString zip = path(QStringLiteral("a.zip"));
    // Four kinds of entry: a name already taken in the target, a file in a subfolder, a folder
    // without files, and a name with a backslash, which has to be treated as a folder separator.
    ASSERT_TRUE(
        writeRawZip(zip, {{"a.txt", "new a"}, {"sub/b.txt", "b"}, {"empty/", ""}, {"win\\c.txt", "c"}}));
    const QString target = path(QStringLiteral("target"));
    m_dir.write(QStringLiteral("target/a.txt"), QByteArray("old a"));
    TStringList files;
    // The list is output only: an old line must be gone after the call, not kept in front of the
    // new ones.
    files.Add(QStringLiteral("stale"));
    EXPECT_TRUE(TzqFiles::GetFilesFromZip(zip, target, files));
    const QString t = target + QLatin1Char('/');
    // The list holds the names really used, so "a.txt" appears as "a-2.txt". The folder "empty" is
    // created but not listed.
    EXPECT_EQ(lines(files), (QStringList{t + QStringLiteral("a-2.txt"), t + QStringLiteral("sub/b.txt"),
                                         t + QStringLiteral("win/c.txt")}));
    EXPECT_EQ(contentOf(t + QStringLiteral("a.txt")), QByteArray("old a"));
    EXPECT_EQ(contentOf(t + QStringLiteral("a-2.txt")), QByteArray("new a"));
    EXPECT_EQ(contentOf(t + QStringLiteral("win/c.txt")), QByteArray("c"));
    EXPECT_TRUE(QFileInfo(t + QStringLiteral("empty")).isDir());
    // Again: every file gets the next free name.
    EXPECT_TRUE(TzqFiles::GetFilesFromZip(zip, t, files));
    EXPECT_EQ(files[0], t + QStringLiteral("a-3.txt"));
    EXPECT_EQ(files[1], t + QStringLiteral("sub/b-2.txt"));
}

TEST_F(ZqFilesZip, GetFilesFromZipTakesEntryNamesLiterally)
{
    // A name with wildcard characters is a name: taken names are not searched as patterns.
    const QString zip = path(QStringLiteral("a.zip"));
    ASSERT_TRUE(writeRawZip(zip, {{"*.txt", "star"}}));
    const QString t = path(QStringLiteral("target/"));
    // Read as a pattern, "*.txt" would match this file and the name would seem taken on the first
    // run already.
    m_dir.write(QStringLiteral("target/x.txt"), QByteArray("x"));
    TStringList files;
    EXPECT_TRUE(TzqFiles::GetFilesFromZip(zip, t, files));
    EXPECT_TRUE(TzqFiles::GetFilesFromZip(zip, t, files));
    // The second run finds the literal "*.txt" from the first and moves on to "*-2.txt". The list
    // shows the second run alone.
    EXPECT_EQ(lines(files), QStringList{t + QStringLiteral("*-2.txt")});
    EXPECT_EQ(contentOf(t + QStringLiteral("*.txt")), QByteArray("star"));
}

// The bad entries try a parent folder, an absolute path, a climb that first enters "a", and a
// link. For "a/../../x" it is not enough to look at the start of the name: one step in and two
// steps up end beside the target.
TEST_F(ZqFilesZip, GetFilesFromZipRefusesArchivesThatLeadOutsideAndWritesNothing)
{
    struct Case
    {
        RawZipEntry bad;
    } cases[] = {
        {{"../evil", "evil"}},
        {{"/abs-zq-test", "abs"}},
        {{"a/../../x", "x"}},
        {{"link", "/etc/passwd", true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bad.name);
        TempDir dir;
        const QString zip = dir.file(QStringLiteral("slip.zip"));
        // A good entry first: nothing may be written before the bad one is met.
        ASSERT_TRUE(writeRawZip(zip, {{"ok.txt", "ok"}, c.bad}));
        TStringList files;
        // The target lies two levels down, so a file that climbs one level up lands in "target"
        // and is seen by the checks below instead of leaving the test folder.
        EXPECT_FALSE(TzqFiles::GetFilesFromZip(zip, dir.file(QStringLiteral("target/deep")), files));
        EXPECT_EQ(files.Count(), 0);
        // The target folders themselves may be created before the refusal; what must not appear is
        // a file in any of them.
        EXPECT_EQ(entriesOf(dir.path()), (QStringList{QStringLiteral("slip.zip"), QStringLiteral("target")}));
        EXPECT_EQ(entriesOf(dir.file(QStringLiteral("target"))), QStringList{QStringLiteral("deep")});
        EXPECT_TRUE(entriesOf(dir.file(QStringLiteral("target/deep"))).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs-zq-test")));
    }
}

TEST_F(ZqFilesZip, GetFilesFromZipRefusesAnEntryDeclaringAHugeSize)
{
    const QString zip = path(QStringLiteral("bomb.zip"));
    ASSERT_TRUE(writeRawZip(zip, {{"bomb.bin", QByteArray(4096, '\0')}, {"ok.txt", "ok"}}));
    // The entry holds 4096 bytes but now declares 4294967294. The refusal has to rest on the
    // declared size, and "ok.txt" must not be written either.
    ASSERT_TRUE(declareZipEntrySize(zip, 0xFFFFFFFEu));
    TStringList files;
    EXPECT_FALSE(TzqFiles::GetFilesFromZip(zip, path(QStringLiteral("target")), files));
    EXPECT_TRUE(entriesOf(path(QStringLiteral("target"))).isEmpty());
}

// Entries that each stay under the entry limit but together declare more than the archive may
// extract are refused before the first is written; an extraction that fails part-way removes the
// files and folders it made.
TEST_F(ZqFilesZip, GetFilesFromZipLeavesNothingWhenRefusedOrFailingPartWay)
{
    struct Case
    {
        const char *what;
        // Three entries of 0x3FFFFFFF bytes declare 3221225469 together, so the sum has to be kept
        // in more than a signed 32-bit number. With 5000 the sizes are harmless, but only 4096
        // bytes follow, so the fault shows up during extraction.
        quint32 declared; // by the entries after the first two
    } cases[] = {
        {"declared total past the limit", 0x3FFFFFFFu},
        {"an entry shorter than it declares", 5000u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString zip = dir.file(QStringLiteral("a.zip"));
        ASSERT_TRUE(writeRawZip(zip, {{"ok.txt", "ok"},
                                      {"sub/deeper/b.txt", "b"},
                                      {"c.bin", QByteArray(4096, 'c')},
                                      {"d.bin", QByteArray(4096, 'd')},
                                      {"e.bin", QByteArray(4096, 'e')}}));
        // Entries count from 0, so this changes "c.bin", "d.bin" and "e.bin". "ok.txt" and
        // "sub/deeper/b.txt" stay valid and can be written before the failure, which gives the
        // cleanup files and nested folders to remove.
        for (int entry = 2; entry < 5; ++entry)
            ASSERT_TRUE(declareZipEntrySize(zip, c.declared, entry));
        // This file was there before the call, so the cleanup must leave it alone: it may remove
        // only what the extraction itself made.
        dir.write(QStringLiteral("target/kept.txt"), QByteArray("kept"));
        TStringList files;
        EXPECT_FALSE(TzqFiles::GetFilesFromZip(zip, dir.file(QStringLiteral("target")), files));
        EXPECT_EQ(files.Count(), 0);
        EXPECT_EQ(entriesOf(dir.file(QStringLiteral("target"))), QStringList{QStringLiteral("kept.txt")});
    }
}

TEST_F(ZqFilesZip, GetFilesFromZipIntoAReadOnlyFolderFails)
{
    const QString zip = path(QStringLiteral("a.zip"));
    ASSERT_TRUE(writeRawZip(zip, {{"a.txt", "alpha"}}));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("target"))));
    ReadOnlyFolder readOnly(path(QStringLiteral("target")));
    ASSERT_TRUE(readOnly.holds());
    TStringList files;
    EXPECT_FALSE(TzqFiles::GetFilesFromZip(zip, path(QStringLiteral("target")), files));
    // The list must not name a file that could not be written.
    EXPECT_EQ(files.Count(), 0);
    EXPECT_TRUE(entriesOf(path(QStringLiteral("target"))).isEmpty());
}

} // namespace
} // namespace zq
