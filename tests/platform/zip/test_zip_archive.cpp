/*
 * Drives ZipArchive against archives built in temporary folders and checks both the outcome of a
 * call and what it leaves on disk. The extraction tests write an archive with save() or a raw
 * fixture, open it, name an output folder with setBaseFolder() and then extract entries by index.
 * Refusals arrive as EZipError, and the tests follow them with a folder listing or a content
 * check, so a refusal that leaves a partial file fails as well. Entries with hostile names or
 * false sizes come from raw fixtures, because adding through the class refuses such names. Fault
 * helpers make writes fail for as long as they live.
 */
#include "platform/zip/ZipArchive.h"

#include "support/TempDir.h"
#include "support/WriteFaults.h"
#include "support/ZipFixtures.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>

using namespace zq::test;
using namespace zq::zip;

namespace zq {
namespace {

void addBytes(ZipArchive &archive, const QString &name, QByteArray bytes)
{
    // The buffer reads straight from the by-value parameter and both end with this call, while
    // save() comes later, so addFromStream has to take the data before it returns.
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    archive.addFromStream(name, stream);
}

// The output folder lies one level below the temporary folder, so an entry that climbs out with a
// single "../" would land directly in m_dir, where a listing of m_dir.path() reveals it.
class ZipArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test starts
        // without its folders.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(m_dir.file(QStringLiteral("out"))));
    }
    QString path(const QString &name) const { return m_dir.file(name); }
    QString out() const { return m_dir.file(QStringLiteral("out")); }

    TempDir m_dir;
};

TEST_F(ZipArchiveTest, KeepsEntriesAndCommentThroughSaveAndOpen)
{
    const QByteArray binary = randomBytes(100000, 1);
    // Holds bytes outside ASCII, so the comment has to come back byte for byte and not as
    // converted text.
    const QByteArray comment("caf\xC3\xA9 notes");
    {
        ZipArchive archive;
        // ReadWrite on a file that does not exist starts a new archive, whereas ReadOnly on a
        // missing file throws, as the next test shows.
        archive.open(path(QStringLiteral("a.zip")), ZipArchive::Mode::ReadWrite);
        archive.setComment(comment);
        addBytes(archive, QStringLiteral("a.txt"), QByteArray("alpha"));
        addBytes(archive, QStringLiteral("sub/b.bin"), binary);
        archive.save();
        // A successful save() also closes the archive, which is why the blocks below open the file
        // again.
        EXPECT_FALSE(archive.isOpen());
    }
    {
        // Adding to an existing archive keeps what it holds; a name it holds is replaced.
        ZipArchive archive;
        archive.open(path(QStringLiteral("a.zip")), ZipArchive::Mode::ReadWrite);
        addBytes(archive, QStringLiteral("c.txt"), QByteArray("gamma"));
        // The replacement keeps its place at index 0 and the new name goes to the end, giving
        // a.txt, sub/b.bin, c.txt. The count of 3 and the indices used in the check depend on that
        // order.
        addBytes(archive, QStringLiteral("a.txt"), QByteArray("alpha 2"));
        archive.save();
    }
    // Runs once for the archive read from the file and once for the one read from memory. Both
    // rounds extract into the same folder, so in the second round extraction meets the files of
    // the first and must accept that.
    const auto check = [&](ZipArchive &archive) {
        EXPECT_EQ(archive.comment(), comment);
        // A failed ASSERT returns from the lambda only: the index-based checks below are skipped,
        // but the test goes on with the next archive.
        ASSERT_EQ(archive.count(), 3);
        EXPECT_EQ(archive.entry(1).name, QStringLiteral("sub/b.bin"));
        EXPECT_EQ(archive.entry(1).size, binary.size());
        EXPECT_FALSE(archive.entry(1).isFolder);
        EXPECT_FALSE(archive.entry(1).isLink);
        archive.setBaseFolder(out());
        EXPECT_EQ(archive.extract(1), out() + QStringLiteral("/sub/b.bin"));
        EXPECT_EQ(contentOf(out() + QStringLiteral("/sub/b.bin")), binary);
        // Under another name, relative to the base folder or absolute inside it.
        EXPECT_EQ(archive.entry(0).name, QStringLiteral("a.txt"));
        // The folder x does not exist in the first round, so extract() has to create the missing
        // parents of the target.
        archive.extract(0, QStringLiteral("x/renamed.txt"));
        EXPECT_EQ(contentOf(out() + QStringLiteral("/x/renamed.txt")), QByteArray("alpha 2"));
        archive.extract(1, out() + QStringLiteral("/copy.bin"));
        EXPECT_EQ(contentOf(out() + QStringLiteral("/copy.bin")), binary);
    };
    ZipArchive fromFile;
    fromFile.open(path(QStringLiteral("a.zip")), ZipArchive::Mode::ReadOnly);
    check(fromFile);
    ZipArchive fromMemory;
    fromMemory.openFromBytes(contentOf(path(QStringLiteral("a.zip"))));
    check(fromMemory);
}

TEST_F(ZipArchiveTest, OpeningFailsWithTheReason)
{
    const QString notZip = m_dir.write(QStringLiteral("text.zip"), QByteArray("no archive here"));
    // ReadWrite creates missing files, so it is tried here only on a file that exists but is no
    // archive: that content must lead to an error instead of being taken for an empty archive.
    struct Case
    {
        QString file;
        ZipArchive::Mode mode;
    } cases[] = {
        {path(QStringLiteral("missing.zip")), ZipArchive::Mode::ReadOnly},
        {notZip, ZipArchive::Mode::ReadOnly},
        {notZip, ZipArchive::Mode::ReadWrite},
    };
    for (const Case &c : cases) {
        ZipArchive archive;
        try {
            archive.open(c.file, c.mode);
            ADD_FAILURE() << "opened " << c.file.toStdString();
        } catch (const EZipError &e) {
            // The message has to name the file, since it is what tells a user which archive could
            // not be opened.
            EXPECT_TRUE(e.Message.contains(c.file)) << e.Message.toStdString();
        }
        EXPECT_FALSE(archive.isOpen());
    }
    ZipArchive archive;
    // Starts with the signature of a ZIP end record but stops after 11 bytes, while a full record
    // takes at least 22, so finding the signature alone must not be enough.
    EXPECT_THROW(archive.openFromBytes(QByteArray("PK\x05\x06 broken", 11)), EZipError);
}

TEST_F(ZipArchiveTest, RefusesEntriesThatLeadOutsideTheFolder)
{
    const QString zip = path(QStringLiteral("slip.zip"));
    // Indices matter below: 0 to 5 are the entries to refuse, with the symbolic link at 5, and 6
    // is the harmless one. The names cover climbing at the start and in the middle, an absolute
    // path, a backslash as separator and a drive letter.
    ASSERT_TRUE(writeRawZip(zip, {{"../evil", "evil"},
                                  {"/abs-zq-test", "abs"},
                                  {"a/../../x", "x"},
                                  {"..\\win", "win"},
                                  {"C:/drive", "drive"},
                                  {"link", "/etc/passwd", true},
                                  {"ok/fine.txt", "fine"}}));
    ZipArchive archive;
    archive.open(zip, ZipArchive::Mode::ReadOnly);
    archive.setBaseFolder(out());
    ASSERT_EQ(archive.count(), 7);
    EXPECT_TRUE(archive.entry(5).isLink);
    for (qint64 i = 0; i < 6; ++i) {
        SCOPED_TRACE(archive.entry(i).name.toStdString());
        // The check and the extraction must agree, so a caller who tests an entry first gets the
        // same answer as one who extracts at once.
        EXPECT_THROW(archive.checkEntry(i), EZipError);
        EXPECT_THROW(archive.extract(i), EZipError);
        // Not even under a name of the caller's.
        EXPECT_THROW(archive.extract(i, QStringLiteral("renamed")), EZipError);
    }
    // The harmless entry still extracts after all the refusals, so one bad entry does not make the
    // whole archive unusable.
    archive.extract(6);
    EXPECT_EQ(entriesOf(out()), QStringList{QStringLiteral("ok")});
    // From out, "../evil" and "a/../../x" would both end up in this folder, as evil and x; the
    // listing shows that neither was written.
    EXPECT_EQ(entriesOf(m_dir.path()), (QStringList{QStringLiteral("out"), QStringLiteral("slip.zip")}));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs-zq-test")));
}

TEST_F(ZipArchiveTest, RefusesTargetNamesOutsideTheBaseFolder)
{
    const QString zip = path(QStringLiteral("a.zip"));
    ASSERT_TRUE(writeRawZip(zip, {{"a.txt", "alpha"}}));
    ZipArchive archive;
    archive.open(zip, ZipArchive::Mode::ReadOnly);
    archive.setBaseFolder(out());
    // The second name enters x and climbs twice, which ends one level above out. The last one is
    // the base folder itself, which lies inside the limits but cannot be the target of a file.
    for (const QString &name : {QStringLiteral("../up.txt"), QStringLiteral("x/../../up.txt"),
                                path(QStringLiteral("up.txt")), out()})
        EXPECT_THROW(archive.extract(0, name), EZipError) << name.toStdString();
    EXPECT_EQ(entriesOf(m_dir.path()), (QStringList{QStringLiteral("a.zip"), QStringLiteral("out")}));
    EXPECT_TRUE(entriesOf(out()).isEmpty());
}

TEST_F(ZipArchiveTest, DoesNotWriteThroughLinksInTheTarget)
{
    const QString outside = path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString victim = m_dir.write(QStringLiteral("outside/victim.txt"), QByteArray("keep"));
    // One link stands where a folder of the entry path would be, the other where the file itself
    // goes. The two are treated differently: a linked folder is refused, a linked file is
    // replaced.
    ASSERT_TRUE(QFile::link(outside, out() + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(victim, out() + QStringLiteral("/file.txt")));
    const QString zip = path(QStringLiteral("a.zip"));
    ASSERT_TRUE(writeRawZip(
        zip, {{"linked/new.txt", "new"}, {"linked/deeper/new.txt", "new"}, {"file.txt", "replaced"}}));
    ZipArchive archive;
    archive.open(zip, ZipArchive::Mode::ReadOnly);
    archive.setBaseFolder(out());
    EXPECT_THROW(archive.extract(0), EZipError);
    EXPECT_THROW(archive.extract(1), EZipError);
    // The link itself gives way to a regular file. Opening it for writing would have followed it
    // and overwritten victim.txt, which the checks below rule out.
    archive.extract(2);
    EXPECT_EQ(entriesOf(outside), QStringList{QStringLiteral("victim.txt")});
    EXPECT_EQ(contentOf(victim), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(out() + QStringLiteral("/file.txt")).isSymLink());
    EXPECT_EQ(contentOf(out() + QStringLiteral("/file.txt")), QByteArray("replaced"));
}

TEST_F(ZipArchiveTest, RefusesEntriesOverTheSizeLimitOrLyingAboutTheirSize)
{
    const QByteArray zeros(2 * 1024 * 1024, '\0');
    const QString zip = path(QStringLiteral("zeros.zip"));
    ASSERT_TRUE(writeRawZip(zip, {{"zeros.bin", zeros}}));
    {
        ZipArchive archive;
        archive.open(zip, ZipArchive::Mode::ReadOnly);
        archive.setBaseFolder(out());
        // The entry holds 2 MiB against a limit of 1 MiB, so it is refused although its declared
        // size is true.
        archive.setMaxEntrySize(1024 * 1024);
        try {
            archive.extract(0);
            ADD_FAILURE() << "an entry over the limit was extracted";
        } catch (const EZipError &e) {
            EXPECT_TRUE(e.Message.contains(QStringLiteral("more than the limit"))) << e.Message.toStdString();
        }
        EXPECT_TRUE(entriesOf(out()).isEmpty());
        // A limit equal to the entry size still lets it through, so the bound is inclusive. The
        // same open archive can be used again after a refusal.
        archive.setMaxEntrySize(zeros.size());
        archive.extract(0);
        EXPECT_EQ(QFileInfo(out() + QStringLiteral("/zeros.bin")).size(), zeros.size());
        // The cases below expect an empty output folder, so the file extracted here has to go
        // first.
        QFile::remove(out() + QStringLiteral("/zeros.bin"));
    }
    // A bomb declares almost 4 GiB: refused by the default limit before anything is written.
    struct Case
    {
        // The first value is 4294967294, one below the marker that ZIP reserves for 64-bit sizes,
        // so it counts as a real size. The second passes the limit, and the lie shows only when
        // the 2 MiB of data run past 1000 bytes.
        quint32 declared;
        const char *reason;
    } cases[] = {{0xFFFFFFFEu, "more than the limit"}, {1000, "holds more data than the 1000 bytes"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.declared);
        // Rewrites the size in the same file, so each case opens it with a new ZipArchive
        // afterwards.
        ASSERT_TRUE(declareZipEntrySize(zip, c.declared));
        ZipArchive archive;
        archive.open(zip, ZipArchive::Mode::ReadOnly);
        archive.setBaseFolder(out());
        // Comparing as qint64 catches a size that went through a signed 32-bit type, where the
        // first value would turn into -2.
        EXPECT_EQ(archive.entry(0).size, qint64(c.declared));
        try {
            archive.extract(0);
            ADD_FAILURE() << "extracted";
        } catch (const EZipError &e) {
            EXPECT_TRUE(e.Message.contains(QLatin1String(c.reason))) << e.Message.toStdString();
        }
        EXPECT_TRUE(entriesOf(out()).isEmpty());
    }
}

// Two central-directory entries whose local header is the same one: both name one stored "hello".
QByteArray sharedDataZip()
{
    // Copies the value's bytes as they lie in memory, which gives the little-endian fields of ZIP
    // on a little-endian host.
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    const QByteArray data = "hello";
    const quint32 crc = 0x3610a686; // CRC-32 of "hello"
    // The local header takes 30 bytes, and the name and the data take 5 each, so the directory
    // starts at offset 40.
    QByteArray zip = "PK\x03\x04" + le16(10) + le16(0) + le16(0) + le16(0) + le16(0) + le32(crc) +
                     le32(quint32(data.size())) + le32(quint32(data.size())) + le16(5) + le16(0) + "a.txt" +
                     data;
    const qint64 directory = zip.size();
    // Both names have five characters, which the fixed name length of 5 relies on. The last number
    // before the name is the offset of the local header: 0 for both, so they point to the same
    // data. Each record takes 46 + 5 = 51 bytes.
    for (const char *name : {"a.txt", "b.txt"})
        zip += "PK\x01\x02" + le16(20) + le16(10) + le16(0) + le16(0) + le16(0) + le16(0) + le32(crc) +
               le32(quint32(data.size())) + le32(quint32(data.size())) + le16(5) + le16(0) + le16(0) +
               le16(0) + le16(0) + le32(0) + le32(0) + name;
    // Measured before the end record is added, because that record states the size of the
    // directory alone: 2 * 51 = 102 bytes.
    const qint64 size = zip.size() - directory;
    return zip + "PK\x05\x06" + le16(0) + le16(0) + le16(2) + le16(2) + le32(quint32(size)) +
           le32(quint32(directory)) + le16(0);
}

// An archive extracts at most its total limit, whatever each entry may; entries that share their
// stored data are refused, from a file as from memory.
TEST_F(ZipArchiveTest, RefusesExtractionsPastTheTotalLimitAndEntriesSharingTheirData)
{
    const QString zip = path(QStringLiteral("three.zip"));
    ASSERT_TRUE(writeRawZip(zip, {{"1.bin", QByteArray(1000, 'a')},
                                  {"2.bin", QByteArray(1000, 'b')},
                                  {"3.bin", QByteArray(1000, 'c')}}));
    ZipArchive archive;
    archive.open(zip, ZipArchive::Mode::ReadOnly);
    archive.setBaseFolder(out());
    // The total runs across calls on one archive object: 1000 and 2000 bytes fit into 2500, and
    // the third entry would bring it to 3000.
    archive.setMaxTotalSize(2500);
    archive.extract(0);
    archive.extract(1);
    try {
        archive.extract(2);
        ADD_FAILURE() << "extracted past the total limit";
    } catch (const EZipError &e) {
        EXPECT_TRUE(e.Message.contains(QStringLiteral("past its limit of 2500 bytes")))
            << e.Message.toStdString();
    }
    EXPECT_FALSE(QFile::exists(out() + QStringLiteral("/3.bin")));
    // Checked as a whole, the archive is refused before anything is written.
    ZipArchive whole;
    whole.open(zip, ZipArchive::Mode::ReadOnly);
    whole.setMaxTotalSize(2500);
    try {
        whole.checkAllEntries();
        ADD_FAILURE() << "entries declaring more than the total limit together were accepted";
    } catch (const EZipError &e) {
        EXPECT_TRUE(e.Message.contains(QStringLiteral("limit of 2500 bytes together")))
            << e.Message.toStdString();
    }
    // The three entries declare exactly 3000 bytes, so a total equal to the limit is accepted.
    whole.setMaxTotalSize(3000);
    EXPECT_NO_THROW(whole.checkAllEntries());

    const QByteArray shared = sharedDataZip();
    QFile file(path(QStringLiteral("shared.zip")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(shared);
    // Closing flushes what QFile has buffered; the archive opened by path below would otherwise
    // find an incomplete file.
    file.close();
    for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        ZipArchive bomb;
        if (fromFile)
            bomb.open(path(QStringLiteral("shared.zip")), ZipArchive::Mode::ReadOnly);
        else
            bomb.openFromBytes(shared);
        bomb.setBaseFolder(out());
        ASSERT_EQ(bomb.count(), 2);
        // Both entries are refused, the first one too: sharing is judged from the directory and
        // not from what was extracted before.
        for (qint64 i = 0; i < 2; ++i) {
            try {
                bomb.extract(i);
                ADD_FAILURE() << "an entry sharing its data was extracted";
            } catch (const EZipError &e) {
                EXPECT_TRUE(e.Message.contains(QStringLiteral("shares its stored data")))
                    << e.Message.toStdString();
            }
        }
    }
    EXPECT_FALSE(QFile::exists(out() + QStringLiteral("/a.txt")));
    EXPECT_FALSE(QFile::exists(out() + QStringLiteral("/b.txt")));
}

TEST_F(ZipArchiveTest, RefusesUnsafeNamesWhenAdding)
{
    ZipArchive archive;
    archive.open(path(QStringLiteral("a.zip")), ZipArchive::Mode::ReadWrite);
    // "dir/" is a valid entry name for a folder, as the name test at the end shows, but not for
    // data added from a stream.
    for (const char *name : {"../a", "/a", "a/../../b", "", "dir/"})
        EXPECT_THROW(addBytes(archive, QString::fromLatin1(name), QByteArray("x")), EZipError) << name;
    // Closing without save() writes nothing, so not even an empty archive appears.
    archive.close();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("a.zip"))));
}

TEST_F(ZipArchiveTest, FailedSaveLeavesTheOldArchive)
{
    // A full disk (a file-size limit stands in) and a read-only folder.
    const std::function<std::shared_ptr<void>(const QString &folder)> faults[] = {
        [](const QString &) { return std::make_shared<FileSizeLimit>(64 * 1024); },
        [](const QString &folder) {
            auto readOnly = std::make_shared<ReadOnlyFolder>(folder);
            EXPECT_TRUE(readOnly->holds());
            return readOnly;
        },
    };
    for (const auto &fault : faults) {
        TempDir dir;
        const QString zip = dir.file(QStringLiteral("a.zip"));
        ASSERT_TRUE(writeRawZip(zip, {{"a.txt", "alpha"}}));
        const QByteArray before = contentOf(zip);
        ZipArchive archive;
        archive.open(zip, ZipArchive::Mode::ReadWrite);
        // Random bytes hardly compress, so the 1 MiB entry stays far above the 64 KiB limit and
        // the save has to fail.
        addBytes(archive, QStringLiteral("big.bin"), randomBytes(1024 * 1024, 2));
        // Starts only after the archive is set up, so the fault hits save(). Being declared after
        // dir, it is destroyed first, and the folder is writable again when dir is cleaned up.
        const auto active = fault(dir.path());
        try {
            archive.save();
            ADD_FAILURE() << "saved";
        } catch (const EZipError &e) {
            EXPECT_TRUE(e.Message.contains(zip)) << e.Message.toStdString();
        }
        EXPECT_EQ(contentOf(zip), before);
        // The listing also catches a temporary file that the failed save left beside the archive.
        EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("a.zip")});
        ZipArchive again;
        again.open(zip, ZipArchive::Mode::ReadOnly);
        EXPECT_EQ(again.count(), 1);
    }
}

TEST_F(ZipArchiveTest, ExtractionIntoAFullOrReadOnlyFolderFailsClearly)
{
    const QString zip = path(QStringLiteral("a.zip"));
    const QByteArray big = randomBytes(1024 * 1024, 3);
    ASSERT_TRUE(writeRawZip(zip, {{"big.bin", big}, {"new/small.txt", "small"}}));
    // A file with the target's name is already there, so the test can tell whether a failed
    // extraction harmed the old content.
    const QString existing = m_dir.write(QStringLiteral("out/big.bin"), QByteArray("old content"));
    ZipArchive archive;
    archive.open(zip, ZipArchive::Mode::ReadOnly);
    archive.setBaseFolder(out());
    {
        FileSizeLimit full(64 * 1024);
        try {
            archive.extract(0);
            ADD_FAILURE() << "extracted into a full folder";
        } catch (const EZipError &e) {
            EXPECT_TRUE(e.Message.contains(existing)) << e.Message.toStdString();
            // The system's own reason has to be in the message next to the path, so a full disk
            // can be told from missing rights.
            EXPECT_TRUE(e.Message.contains(qt_error_string(EFBIG))) << e.Message.toStdString();
        }
    }
    EXPECT_EQ(contentOf(existing), QByteArray("old content"));
    EXPECT_EQ(entriesOf(out()), QStringList{QStringLiteral("big.bin")});
    {
        ReadOnlyFolder readOnly(out());
        ASSERT_TRUE(readOnly.holds());
        // Entry 0 would replace an existing file and entry 1 first needs a new folder, so both
        // ways of failing must report the denied access.
        for (qint64 i : {0, 1}) {
            try {
                archive.extract(i);
                ADD_FAILURE() << "extracted into a read-only folder";
            } catch (const EZipError &e) {
                EXPECT_TRUE(e.Message.contains(qt_error_string(EACCES))) << e.Message.toStdString();
            }
        }
    }
    EXPECT_EQ(contentOf(existing), QByteArray("old content"));
    EXPECT_EQ(entriesOf(out()), QStringList{QStringLiteral("big.bin")});
}

TEST(ZipEntryNames, SafeNamesStayBelowTheFolder)
{
    // Names are judged by their parts and not by where they end up: "a/.." stays within the folder
    // and is still refused, while "a..b" passes because the dots are not a part of their own.
    // Backslashes and drive letters count on every platform.
    struct Case
    {
        const char *name;
        bool safe;
    } cases[] = {
        {"a.txt", true}, {"dir/a.txt", true}, {"dir/", true},       {"./a", true},   {"a..b", true},
        {"..", false},   {"../a", false},     {"a/../../b", false}, {"a/..", false}, {"/a", false},
        {"\\a", false},  {"..\\a", false},    {"C:/a", false},      {"c:a", false},  {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZipArchive::isSafeEntryName(QString::fromLatin1(c.name)), c.safe) << c.name;
}

} // namespace
} // namespace zq
