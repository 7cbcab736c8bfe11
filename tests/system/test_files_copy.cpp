/*
 * Checks the file operations of TzqFiles on real files: copying, moving, merging, saving, locking,
 * wiping, deleting and mirroring. Most tests build a small tree in the fixture's temporary folder,
 * run one operation, and then compare both its return value and what is on disk. Common threads
 * are that a failed operation leaves existing content as it was, that free names are numbered from
 * -2, and that links are not followed out of a tree. Some tests change permissions, the current
 * folder or environment variables, and these must be put back before the fixture cleans up.
 */
#include "system/zqFiles.h"

#include "platform/rtl/Exceptions.h"
#include "support/FileLimits.h"
#include "support/TempDir.h"
#include "text/zqTypes.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <thread>

using namespace zq::rtl;

namespace zq {
namespace {

using test::contentOf;
using test::entriesOf;

// Shared ground for the tests: a temporary folder and short ways to name and fill files in it. put
// also makes the folders on the way, while at only builds the path.
class FileCopies : public ::testing::Test
{
protected:
    QString at(const QString &name) const { return dir.path() + u'/' + name; }
    QString put(const QString &name, const QByteArray &bytes) const { return dir.write(name, bytes); }
    // A folder that refuses writes, also to a test run as root (see RespectPermissions).
    QString readOnlyFolder(const QString &name) const
    {
        // CreatePath makes the folders up to the last slash, so the slash added here is what turns
        // the name itself into a folder.
        TzqFiles::CreatePath(at(name) + u'/', false);
        // Read and execute still allow listing the folder and opening its files, but no entry can
        // be added, renamed or removed.
        QFile::setPermissions(at(name), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return at(name) + u'/';
    }
    void TearDown() override
    {
        // Give every folder back its write permission so the fixture can clean up.
        const QStringList all = entriesOf(dir.path());
        // Links are left out because setting permissions on a link changes what it points to. The
        // loop covers the entries directly below the temporary folder, which is where the tests
        // put their read-only folders.
        for (const QString &name : all)
            if (QFileInfo(at(name)).isDir() && !QFileInfo(at(name)).isSymLink())
                QFile::setPermissions(at(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner);
    }
    test::TempDir dir;
};

TEST_F(FileCopies, PlainCopyFailsOnAnExistingTargetCopyFlagsZeroReplaces)
{
    const QString source = put(QStringLiteral("src.txt"), "new");
    const QString target = put(QStringLiteral("dst.txt"), "old");
    const TDateTime written = EncodeDateTime(2020, 5, 6, 7, 8, 9, 0);
    TzqFiles::SetFileLastWriteDate(source, written);

    // Without a third argument an existing target makes the copy fail and keeps its content.
    EXPECT_FALSE(TzqFiles::CopyFile32(source, target));
    EXPECT_EQ(contentOf(target), "old");
    // The u suffix matters: the third argument is also used for an existing-target mode and for a
    // recursion switch, and the unsigned value selects the flags form.
    EXPECT_TRUE(TzqFiles::CopyFile32(source, target, 0u));
    EXPECT_EQ(contentOf(target), "new");
    // The time of last writing travels with the content, so the copy does not carry the time of
    // copying.
    EXPECT_EQ(TzqFiles::GetFileChangeDate(target), written);
    EXPECT_FALSE(TzqFiles::CopyFile32(source, target, COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_TRUE(TzqFiles::CopyFile32(source, at(QStringLiteral("fresh.txt"))));
    EXPECT_FALSE(TzqFiles::CopyFile32(at(QStringLiteral("missing.txt")), at(QStringLiteral("x.txt")), 0u));
    // A missing target folder is not created; the copy just fails.
    EXPECT_FALSE(TzqFiles::CopyFile32(source, at(QStringLiteral("nofolder/x.txt"))));
}

// What each existing-target rule does with a missing, an equal and a different target.
TEST_F(FileCopies, ExistingTargetRules)
{
    enum Target { None, Same, Different };
    // One row is one call on a fresh folder. The two families differ most in IF_SAME_DO_NOTHING:
    // the plain copy fails on a missing or different target and writes nothing, while the stream
    // copy writes in both cases. freeAfter shows whether a second file appeared under the first
    // free name.
    struct Case
    {
        bool stream;
        TzqEXISTS_MODE mode;
        Target target;
        bool result;
        const char *targetAfter; // content of dst.txt afterwards
        const char *freeAfter;   // content of dst-2.txt afterwards
    } const cases[] = {
        {false, IF_SAME_DO_NOTHING, None, false, "<missing>", "<missing>"},
        {false, IF_SAME_DO_NOTHING, Same, true, "data", "<missing>"},
        {false, IF_SAME_DO_NOTHING, Different, false, "other", "<missing>"},
        {false, OVERWRITE, Different, true, "data", "<missing>"},
        {false, UNIQE_FILENAME, None, true, "data", "<missing>"},
        {false, UNIQE_FILENAME, Different, true, "other", "data"},
        {false, IF_NOT_SAME_USE_UNIQUE_FILE_NAME, Same, true, "data", "<missing>"},
        {false, IF_NOT_SAME_USE_UNIQUE_FILE_NAME, Different, true, "other", "data"},
        {true, IF_SAME_DO_NOTHING, None, true, "data", "<missing>"},
        {true, IF_SAME_DO_NOTHING, Different, true, "data", "<missing>"},
        {true, OVERWRITE, Same, true, "data", "<missing>"},
        {true, OVERWRITE, Different, true, "data", "<missing>"},
        {true, UNIQE_FILENAME, None, true, "data", "<missing>"},
        // The unique-name modes never overwrite a different file.
        {true, UNIQE_FILENAME, Different, true, "other", "data"},
        {true, IF_NOT_SAME_USE_UNIQUE_FILE_NAME, Same, true, "data", "<missing>"},
        {true, IF_NOT_SAME_USE_UNIQUE_FILE_NAME, Different, true, "other", "data"},
    };
    for (const Case &c : cases) {
        // A new folder for each row, so that a dst-2.txt from an earlier row cannot be taken for
        // this one's result.
        test::TempDir work;
        // The source has the target's file name but lies in another folder, so the two differ by
        // content only.
        const QString source = work.write(QStringLiteral("in/dst.txt"), "data");
        const QString target = work.file(QStringLiteral("dst.txt"));
        if (c.target != None)
            work.write(QStringLiteral("dst.txt"), c.target == Same ? "data" : "other");
        const bool result = c.stream ? TzqFiles::StreamCopyFile(source, target, c.mode)
                                     : TzqFiles::CopyFile32(source, target, c.mode);
        // The label shows the enumerators as numbers; for the target 0 is None, 1 is Same and 2 is
        // Different.
        const std::string label = (c.stream ? "stream mode " : "copy mode ") + std::to_string(c.mode) +
                                  " target " + std::to_string(c.target);
        EXPECT_EQ(result, c.result) << label;
        // contentOf yields the text "<missing>" for a file that does not exist, so absence can be
        // a table value like any content.
        EXPECT_EQ(contentOf(target), c.targetAfter) << label;
        EXPECT_EQ(contentOf(work.file(QStringLiteral("dst-2.txt"))), c.freeAfter) << label;
    }
}

TEST_F(FileCopies, StreamCopyErrors)
{
    const QString source = put(QStringLiteral("src.txt"), "data");
    // Two kinds of failure: a missing source gives false, a target that cannot be created raises
    // an exception.
    EXPECT_FALSE(TzqFiles::StreamCopyFile(at(QStringLiteral("missing")), at(QStringLiteral("t")), OVERWRITE));
    EXPECT_THROW(TzqFiles::StreamCopyFile(source, at(QStringLiteral("nofolder/t.txt")), OVERWRITE),
                 EFCreateError);

    EXPECT_TRUE(TzqFiles::CompareFile(source, source, true, true, true));
    try {
        TzqFiles::CompareFile(source, at(QStringLiteral("missing")), false, true, true);
        // Reached only if the call above returned normally, which would be an error in itself.
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, u"File 2 not exists");
    }
    EXPECT_THROW(TzqFiles::CompareFile(source, at(QStringLiteral("missing"))), Exception);
    // Same content under another name is no match for the five-argument form.
    const QString twin = put(QStringLiteral("twin.txt"), "data");
    // The two-argument form looks at the content alone, so the differing names do not matter to
    // it.
    EXPECT_TRUE(TzqFiles::CompareFile(source, twin));
    EXPECT_FALSE(TzqFiles::CompareFile(source, twin, true, true, true));
}

TEST_F(FileCopies, KeepingPathCopiesStayBelowTheStartFolder)
{
    const QString source = put(QStringLiteral("in/deep/scan.tif"), "img");
    const QString start = at(QStringLiteral("backup"));
    // The target is the start folder followed by the full path of the source, and the folders in
    // between are made on the way.
    EXPECT_TRUE(TzqFiles::CopyFileKeepingPath32(source, start, true, OVERWRITE));
    EXPECT_EQ(contentOf(start + source), "img");
    // The start folder may end in a slash or not. The copy before has already taken scan.tif
    // there, so this one becomes scan-2.tif.
    EXPECT_TRUE(TzqFiles::StreamCopyFileKeepingPath(source, start + u'/', true, UNIQE_FILENAME));
    EXPECT_EQ(contentOf(start + QFileInfo(source).absolutePath() + QStringLiteral("/scan-2.tif")), "img");

    // Steps up in the source path end below the start folder too.
    const QString relative = QFileInfo(source).absolutePath() + QStringLiteral("/..").repeated(20) + source;
    // Twenty steps up are more than the path has folders and end at the root, after which the full
    // source path follows again. The relative path thus names the same source, and its copy must
    // land where a plain path would put it.
    const QString other = at(QStringLiteral("other"));
    EXPECT_TRUE(TzqFiles::CopyFileKeepingPath32(relative, other, true, OVERWRITE));
    EXPECT_EQ(contentOf(other + source), "img");

    const QString longStart = start + u'/' + QString(250, u'l');
    // An overlong start folder raises an exception when the source exists. The stream form below
    // gets the same folder with a missing source and returns false instead.
    EXPECT_THROW(TzqFiles::CopyFileKeepingPath32(source, longStart, true, OVERWRITE), Exception);
    EXPECT_FALSE(
        TzqFiles::StreamCopyFileKeepingPath(at(QStringLiteral("missing")), longStart, false, OVERWRITE));
}

TEST_F(FileCopies, MovesNeverReplaceAndAFailedMoveNamesNoTarget)
{
    const QString source = put(QStringLiteral("a.txt"), "a");
    const QString taken = put(QStringLiteral("b.txt"), "b");
    EXPECT_FALSE(TzqFiles::MoveFile32(source, taken));
    EXPECT_EQ(contentOf(taken), "b");

    // The return value is the name the file ended up under, or an empty string if it was not
    // moved. Even OVERWRITE does not replace an existing target here.
    EXPECT_EQ(TzqFiles::ForceMoveFile32(source, taken, OVERWRITE), u"");
    EXPECT_EQ(TzqFiles::ForceMoveFile32(source, at(QStringLiteral("nofolder/b.txt")), UNIQE_FILENAME), u"");
    // Three moves have failed by now and the source must still be whole.
    EXPECT_EQ(contentOf(source), "a");

    const TDateTime written = EncodeDateTime(2019, 1, 2, 3, 4, 6, 0);
    TzqFiles::SetFileLastWriteDate(source, written);
    // b.txt is taken, so the next free name is used and returned. The time of last writing goes
    // along with the move.
    EXPECT_EQ(TzqFiles::ForceMoveFile32(source, taken, UNIQE_FILENAME), at(QStringLiteral("b-2.txt")));
    EXPECT_EQ(TzqFiles::GetFileChangeDate(at(QStringLiteral("b-2.txt"))), written);

    // The same content already there: the source just goes.
    const QString same = put(QStringLiteral("c/b.txt"), "b");
    // No second file is made: the existing target is returned as the place of the content, and the
    // source is removed.
    EXPECT_EQ(TzqFiles::ForceMoveFile32(same, taken, IF_NOT_SAME_USE_UNIQUE_FILE_NAME), taken);
    EXPECT_FALSE(QFileInfo::exists(same));
    put(QStringLiteral("c/b.txt"), "b");
    // In this mode equal content means that nothing happens at all, so the source stays and no
    // name is returned.
    EXPECT_EQ(TzqFiles::ForceMoveFile32(same, taken, IF_SAME_DO_NOTHING), u"");
    EXPECT_TRUE(QFileInfo::exists(same));

    // The two-argument form returns a bool and picks a free name although the content is equal.
    // b.txt and b-2.txt are taken, so b-3.txt is next.
    EXPECT_TRUE(TzqFiles::ForceMoveFile32(same, taken));
    EXPECT_EQ(contentOf(at(QStringLiteral("b-3.txt"))), "b");
    // The source went with the move just above. A missing source raises an exception rather than
    // giving an empty name.
    EXPECT_THROW(TzqFiles::ForceMoveFile32(same, taken, OVERWRITE), Exception);
}

// A file copied, moved or merged onto itself (one name, or two spellings of it) keeps its
// content; a merge appends it once.
TEST_F(FileCopies, AFileOntoItselfKeepsItsContent)
{
    const QString file = put(QStringLiteral("self/f.txt"), "content");
    const QString spelled = at(QStringLiteral("self/./f.txt"));
    for (const QString &target : {file, spelled}) {
        // Opening the target for writing would empty the source before it is read, so the call has
        // to notice that both are one file, even when the names differ as text.
        EXPECT_TRUE(TzqFiles::StreamCopyFile(file, target, OVERWRITE));
        EXPECT_EQ(contentOf(file), "content");
    }
    // With an empty start folder the target path is the source path itself, which is one more way
    // to copy a file onto itself.
    EXPECT_TRUE(TzqFiles::StreamCopyFileKeepingPath(file, QString(), false, OVERWRITE));
    EXPECT_EQ(contentOf(file), "content");
    for (const QString &target : {file, spelled}) {
        // The name comes back in the spelling the caller gave. The source must not be removed
        // here, although equal content normally has that effect in this mode.
        EXPECT_EQ(TzqFiles::ForceMoveFile32(file, target, IF_NOT_SAME_USE_UNIQUE_FILE_NAME), target);
        EXPECT_EQ(contentOf(file), "content");
    }
    EXPECT_TRUE(TzqFiles::MergeFiles(file, spelled));
    // Reading has to stop at the old end of the file: 7 bytes become 14, and what was just
    // appended is not read again.
    EXPECT_EQ(contentOf(file), "contentcontent");
}

TEST_F(FileCopies, FreeNamesAreClaimedNotTested)
{
    // A dangling link passes an existence test; writing through it would
    // create a file outside the folder.
    const QString outside = at(QStringLiteral("elsewhere/victim.txt"));
    // Creates only the folder elsewhere, not the file. With the folder in place, a write through
    // the link would succeed and be caught by the check below.
    TzqFiles::CreatePath(outside, false);
    const QString source = put(QStringLiteral("in/doc.txt"), "doc");
    QFile::link(outside, at(QStringLiteral("doc.txt")));
    EXPECT_EQ(
        TzqFiles::GetFreeFileName(at(QStringLiteral("doc.txt")), 99999999, QStringLiteral("-"), false, false),
        at(QStringLiteral("doc-2.txt")));
    EXPECT_TRUE(TzqFiles::CopyFileWithUniqueFileName(source, at(QStringLiteral("doc.txt"))));
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_EQ(contentOf(at(QStringLiteral("doc-2.txt"))), "doc");

    // Copies racing for one name all land, each under its own name.
    constexpr int kThreads = 8, kEach = 10;
    // Each thread gets a source of its own, so the threads share nothing but the target name.
    for (int t = 0; t < kThreads; ++t)
        put(QStringLiteral("race/src%1").arg(t), QByteArray::number(t));
    TzqFiles::CreatePath(at(QStringLiteral("pool/")), false);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                TzqFiles::CopyFileWithUniqueFileName(at(QStringLiteral("race/src%1").arg(t)),
                                                     at(QStringLiteral("pool/copy.bin")));
        });
    for (std::thread &thread : threads)
        thread.join();
    // 8 threads with 10 copies each must leave 80 files. If a name were tested first and opened
    // later, two threads could pick the same one and a file would be missing.
    EXPECT_EQ(entriesOf(at(QStringLiteral("pool"))).size(), kThreads * kEach);
}

TEST_F(FileCopies, AFailedWholeFileWriteLeavesTheOldFile)
{
    const QString file = put(QStringLiteral("state.txt"), "old content");
    {
        // The limit holds until the end of this block, so the checks after it run without one.
        const test::FileSizeLimit full(4096); // a disk that is full after 4 KiB
        EXPECT_FALSE(
            TzqFiles::SaveStringToFile(file, QByteArray(64 * 1024, 'x'), false, false, QByteArray()));
        // The third argument selects appending. A failed append must not leave the old text with
        // part of the new data behind it.
        EXPECT_FALSE(TzqFiles::SaveStringToFile(file, QByteArray(64 * 1024, 'x'), true, false, QByteArray()));
        const QString source = put(QStringLiteral("big.bin"), QByteArray());
        // 1000 bytes fit under the limit and are saved, which shows that the failures above come
        // from the size and not from saving as such.
        EXPECT_TRUE(TzqFiles::SaveStringToFile(source, QByteArray(1000, 'y'), false, false, QByteArray()));
    }
    EXPECT_EQ(contentOf(file), "old content");

    // A digest that does not match keeps the old content too.
    EXPECT_FALSE(TzqFiles::SaveStringToFile(file, "new", false, true, "0123"));
    EXPECT_FALSE(TzqFiles::SaveStringToFile(file, "new", true, true, "0123"));
    EXPECT_EQ(contentOf(file), "old content");
    EXPECT_TRUE(TzqFiles::SaveStringToFile(file, "abc", false, true, "900150983CD24FB0D6963F7D28E17F72"));
    // Appends to the "abc" just saved; together they give the six characters checked next.
    EXPECT_TRUE(TzqFiles::SaveStringToFile(file, "def", true, false, QByteArray()));
    EXPECT_EQ(contentOf(file), "abcdef");

    // A read-only folder: the old file stays.
    put(QStringLiteral("ro/kept.txt"), "kept");
    const QString folder = readOnlyFolder(QStringLiteral("ro"));
    {
        // In force only within this block, so that the permission bits count even for a privileged
        // user.
        const test::RespectPermissions asUser;
        // The folder is what refuses here, not the file. Replacing a file as a whole needs a new
        // entry in its folder, so the save fails and the old file stays.
        EXPECT_FALSE(TzqFiles::SaveStringToFile(folder + QStringLiteral("kept.txt"), "x", false, false, {}));
        EXPECT_FALSE(TzqFiles::CopyFile32(file, folder + QStringLiteral("kept.txt"), 0u));
        EXPECT_FALSE(TzqFiles::CreateBlankFile(folder + QStringLiteral("blank.txt")));
    }
    EXPECT_EQ(contentOf(folder + QStringLiteral("kept.txt")), "kept");
}

TEST_F(FileCopies, WholeFilesReadMergeAndLock)
{
    // Starts with content, so that the empty result below must come from the load and not from a
    // fresh array.
    QByteArray data("unchanged");
    const QString empty = put(QStringLiteral("empty.bin"), QByteArray());
    EXPECT_TRUE(TzqFiles::LoadFileToString(empty, data));
    EXPECT_TRUE(data.isEmpty());
    // The length is given explicitly because the data starts with a zero byte, which would
    // otherwise end it at once.
    const QString file = put(QStringLiteral("f.bin"), QByteArray("\x00\xff\x80tail", 7));
    // The cast selects a form of the function other than the one with a plain integer, which
    // limits how many bytes are read.
    EXPECT_TRUE(TzqFiles::LoadFileToString(file, data, quint16(0x20)));
    EXPECT_EQ(data, QByteArray("\x00\xff\x80tail", 7));
    EXPECT_TRUE(TzqFiles::LoadFileToString(file, data, 3));
    EXPECT_EQ(data, QByteArray("\x00\xff\x80", 3));
    // A negative count is refused, not taken as "no limit".
    EXPECT_FALSE(TzqFiles::LoadFileToString(file, data, -1));
    EXPECT_FALSE(TzqFiles::LoadFileToString(at(QStringLiteral("missing")), data));
    EXPECT_FALSE(TzqFiles::LoadFileToString(dir.path(), data));

    const QString second = put(QStringLiteral("s.txt"), "head-");
    EXPECT_FALSE(TzqFiles::MergeFiles(at(QStringLiteral("missing")), second));
    EXPECT_FALSE(TzqFiles::MergeFiles(second, at(QStringLiteral("missing"))));
    // The first file is appended to the second; the order of the arguments decides which one
    // changes. Both must exist, as the two calls before show.
    EXPECT_TRUE(TzqFiles::MergeFiles(put(QStringLiteral("first.txt"), "tail"), second));
    EXPECT_EQ(contentOf(second), "head-tail");

    EXPECT_TRUE(TzqFiles::CreateBlankFile(at(QStringLiteral("blank.txt"))));
    // The file now exists, so creating it a second time fails instead of emptying it.
    EXPECT_FALSE(TzqFiles::CreateBlankFile(at(QStringLiteral("blank.txt"))));

    EXPECT_FALSE(TzqFiles::FileIsInUse(second));
    const quintptr lock = TzqFiles::CreateFileLock(second);
    // Stops the test here on failure, since the following steps mean nothing without a lock.
    ASSERT_NE(lock, TzqFiles::InvalidHandle);
    // The lock must be visible within the process that holds it, both to the query and to a second
    // attempt to lock. Classic POSIX record locks would not do, because they never conflict within
    // one process.
    EXPECT_TRUE(TzqFiles::FileIsInUse(second));
    EXPECT_EQ(TzqFiles::CreateFileLock(second), TzqFiles::InvalidHandle);
    EXPECT_TRUE(TzqFiles::ReleaseFileLock(lock));
    EXPECT_FALSE(TzqFiles::FileIsInUse(second));
    EXPECT_EQ(TzqFiles::CreateFileLock(at(QStringLiteral("missing"))), TzqFiles::InvalidHandle);
    EXPECT_FALSE(TzqFiles::ReleaseFileLock(TzqFiles::InvalidHandle));
}

// A tree with a link loop and a link to a folder outside it.
class LinkedTree : public FileCopies
{
protected:
    // The names in sub are chosen for the rule that spares programs: a library, a library with
    // version numbers, an upper-case extension, and notes.sox, which only looks similar. The
    // folder outside holds files that match the same masks, so a walk that followed a link would
    // do visible damage.
    void SetUp() override
    {
        put(QStringLiteral("tree/a.txt"), "a");
        put(QStringLiteral("tree/sub/b.txt"), "b");
        put(QStringLiteral("tree/sub/libscan.so"), "so");
        put(QStringLiteral("tree/sub/libscan.so.1.2"), "so");
        put(QStringLiteral("tree/sub/tool.EXE"), "exe");
        put(QStringLiteral("tree/sub/notes.sox"), "sox");
        put(QStringLiteral("tree/.hidden.txt"), "h");
        put(QStringLiteral("outside/victim.txt"), "victim");
        put(QStringLiteral("outside/victim.so"), "victim");
        QFile::link(at(QStringLiteral("tree")), at(QStringLiteral("tree/sub/loop")));
        QFile::link(at(QStringLiteral("outside")), at(QStringLiteral("tree/out")));
        QFile::link(at(QStringLiteral("outside/victim.txt")), at(QStringLiteral("tree/victimlink.txt")));
    }
    QString tree() const { return at(QStringLiteral("tree/")); }
    // Called after each destructive step. The files here can only be reached from the tree through
    // its links.
    void expectOutsideUntouched() const
    {
        EXPECT_EQ(contentOf(at(QStringLiteral("outside/victim.txt"))), "victim");
        EXPECT_EQ(contentOf(at(QStringLiteral("outside/victim.so"))), "victim");
    }
};

TEST_F(LinkedTree, FolderListsDoNotFollowLinks)
{
    TStringList folders;
    // The list holds the start folder itself and sub, each with a trailing slash. Following loop
    // would never end, and following out would add a foreign folder.
    EXPECT_TRUE(TzqFiles::GetPathList(tree(), folders, true, true));
    EXPECT_EQ(folders.Count(), 2);
    EXPECT_EQ(folders.Strings(0), tree());
    EXPECT_EQ(folders.Strings(1), tree() + QStringLiteral("sub/"));
}

TEST_F(LinkedTree, RecursiveDeletesStayInsideAndRetainPrograms)
{
    EXPECT_EQ(TzqFiles::DeleteFile32(tree() + u'*', 0, true, true), 4); // a, b, notes.sox, the file link
    // Programs are kept because the last argument is true, and loop is left as a link. The hidden
    // file stays as well, since the mask does not take hidden files here.
    EXPECT_EQ(entriesOf(tree() + QStringLiteral("sub")),
              QStringList({QStringLiteral("libscan.so"), QStringLiteral("libscan.so.1.2"),
                           QStringLiteral("loop"), QStringLiteral("tool.EXE")}));
    EXPECT_TRUE(QFileInfo::exists(tree() + QStringLiteral(".hidden.txt")));
    expectOutsideUntouched();

    // With the last argument false the three program files go too.
    EXPECT_EQ(TzqFiles::DeleteFile32(tree() + QStringLiteral("*.*"), 0, true, false), 3);
    // The tree cannot be removed completely, and the attempt must not reach through the links
    // either.
    EXPECT_FALSE(TzqFiles::DeletePath(tree(), true));
    expectOutsideUntouched();
}

TEST_F(LinkedTree, SecureDeleteWipesOnlyTheTree)
{
    // Unlike the delete above, this one also takes the hidden file.
    TzqFiles::SecureDeleteFiles(tree(), QStringLiteral("*"), true, 1, 1);
    expectOutsideUntouched();
    EXPECT_FALSE(QFileInfo::exists(tree() + QStringLiteral("a.txt")));
    EXPECT_FALSE(QFileInfo::exists(tree() + QStringLiteral("sub/b.txt")));
    EXPECT_FALSE(QFileInfo::exists(tree() + QStringLiteral(".hidden.txt")));
    // The link to the outside folder is still there as a link, neither wiped nor followed.
    EXPECT_TRUE(QFileInfo(tree() + QStringLiteral("out")).isSymLink());
}

TEST_F(FileCopies, WipeFileRenamesInsideItsOwnFolder)
{
    const QString file = put(QStringLiteral("w/secret.txt"), QByteArray(70000, 's'));
    // A current folder that takes no files: the renames must not go there.
    const QString cwd = readOnlyFolder(QStringLiteral("cwd"));
    // The current folder belongs to the whole process, so it is remembered here and put back
    // before the checks and the cleanup.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(cwd);
    // Declared outside the block so that the result outlives the permission guard.
    bool wiped;
    {
        const test::RespectPermissions asUser;
        wiped = TzqFiles::WipeFile(file, 0, 3);
    }
    QDir::setCurrent(previous);
    EXPECT_TRUE(wiped);
    // The folder must be completely empty: neither the file nor one of its interim names may be
    // left over.
    EXPECT_TRUE(entriesOf(at(QStringLiteral("w"))).isEmpty());
    EXPECT_TRUE(entriesOf(cwd).isEmpty());

    EXPECT_FALSE(TzqFiles::WipeFile(at(QStringLiteral("missing")), 0, 1));
    const QString target = put(QStringLiteral("t.txt"), "keep");
    QFile::link(target, at(QStringLiteral("link.txt")));
    // A link is refused, since overwriting through it would destroy the file it points to.
    EXPECT_FALSE(TzqFiles::WipeFile(at(QStringLiteral("link.txt")), 0, 1));
    EXPECT_EQ(contentOf(target), "keep");
}

TEST_F(FileCopies, ForceDeleteTakesHiddenAndReadOnlyFilesGivesUpInAReadOnlyFolder)
{
    const QString hidden = put(QStringLiteral(".hidden"), "h");
    const QString readOnly = put(QStringLiteral("ro.txt"), "r");
    // Only the file is made read-only, its folder stays writable. On Linux the folder's permission
    // decides whether an entry can be removed.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
    EXPECT_TRUE(TzqFiles::ForceDeleteFile(hidden));
    EXPECT_TRUE(TzqFiles::ForceDeleteFile(readOnly));
    EXPECT_FALSE(QFileInfo::exists(hidden) || QFileInfo::exists(readOnly));

    put(QStringLiteral("locked/f.txt"), "f");
    const QString folder = readOnlyFolder(QStringLiteral("locked"));
    // Lasts to the end of the test body and is gone before TearDown runs, which gives the folder
    // its write permission back.
    const test::RespectPermissions asUser;
    EXPECT_FALSE(TzqFiles::ForceDeleteFile(folder + QStringLiteral("f.txt")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("f.txt")));
}

TEST_F(FileCopies, MaskCopyMoveAndMirror)
{
    put(QStringLiteral("src/a.tif"), "a");
    put(QStringLiteral("src/b.pdf"), "b");
    put(QStringLiteral("src/s1/c.tif"), "c");
    put(QStringLiteral("src/skip/d.tif"), "d");
    put(QStringLiteral("src/.h.tif"), "h");

    // Takes a.tif, s1/c.tif and skip/d.tif and keeps their subfolders. The hidden file is left out
    // and b.pdf does not fit the mask.
    EXPECT_EQ(TzqFiles::CopyFile32(at(QStringLiteral("src/*.tif")), at(QStringLiteral("copy/")), true), 3);
    EXPECT_EQ(contentOf(at(QStringLiteral("copy/s1/c.tif"))), "c");
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("copy/.h.tif"))));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("copy/b.pdf"))));

    // Mirroring: new files copied, unchanged ones skipped, extra ones deleted.
    put(QStringLiteral("mirror/old.tif"), "gone");
    put(QStringLiteral("mirror/stale/e.tif"), "gone");
    TStringList exclusions;
    exclusions.Add(at(QStringLiteral("src/skip/")));
    // Two files are copied, a.tif and s1/c.tif, because skip is excluded. The call also removes
    // what the source does not have: old.tif and the whole stale folder.
    EXPECT_EQ(TzqFiles::SyncCopyFile32(at(QStringLiteral("src/*.tif")), at(QStringLiteral("mirror")), true,
                                       false, true, &exclusions),
              2);
    // The call rewrites the caller's list in upper case, so the original spelling is lost
    // afterwards.
    EXPECT_EQ(exclusions.Strings(0), UpperCaseStr(at(QStringLiteral("src/skip/"))));
    EXPECT_EQ(contentOf(at(QStringLiteral("mirror/a.tif"))), "a");
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("mirror/skip/d.tif"))));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("mirror/old.tif"))));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("mirror/stale"))));
    EXPECT_EQ(TzqFiles::SyncCopyFile32(at(QStringLiteral("src/*.tif")), at(QStringLiteral("mirror/")), true,
                                       false, true, nullptr),
              1); // only skip/d.tif is new
    // With the fourth argument true, files that are already up to date are copied again, so the
    // three visible ones count.
    EXPECT_EQ(TzqFiles::SyncCopyFile32(at(QStringLiteral("src/*.tif")), at(QStringLiteral("mirror/")), true,
                                       true, true, nullptr),
              3); // the hidden file is no plain file

    // Moving by mask: hidden files only when asked; emptied folders go.
    EXPECT_EQ(TzqFiles::MoveFile32(at(QStringLiteral("src/*.tif")), at(QStringLiteral("moved/")), true, false,
                                   true),
              3);
    // The previous call had the hidden switch off. It also removed s1, which had become empty,
    // while src itself still has files.
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("src/.h.tif"))));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("src/s1"))));
    // Now hidden files are asked for and subfolders are not, so .h.tif is the only match left.
    EXPECT_EQ(TzqFiles::MoveFile32(at(QStringLiteral("src/*.tif")), at(QStringLiteral("moved/")), false, true,
                                   true),
              1);
    EXPECT_EQ(contentOf(at(QStringLiteral("moved/skip/d.tif"))), "d");
    EXPECT_EQ(contentOf(at(QStringLiteral("src/b.pdf"))), "b");
}

TEST_F(FileCopies, RecycleBin)
{
    EXPECT_FALSE(TzqFiles::MoveFileToRecycleBin(at(QStringLiteral("missing.txt"))));
    // The user's trash is the fixture's own: home and data folder inside it.
    const QByteArray home = qgetenv("HOME"), data = qgetenv("XDG_DATA_HOME");
    // Environment variables hold for the whole process, so the old values are saved above and
    // restored before the first check.
    qputenv("HOME", QFile::encodeName(dir.path()));
    TzqFiles::CreatePath(at(QStringLiteral("data/")), false);
    // The user's trash lies in the folder Trash below this data folder, so the test can look into
    // it without touching the real one.
    qputenv("XDG_DATA_HOME", QFile::encodeName(at(QStringLiteral("data"))));
    const QString file = put(QStringLiteral("trash-me.txt"), "t");
    const bool trashed = TzqFiles::MoveFileToRecycleBin(file);
    qputenv("HOME", home);
    // qgetenv gives an empty array for an unset variable, and in that case the variable is removed
    // again instead of being set to nothing.
    if (data.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", data);
    EXPECT_TRUE(trashed);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(entriesOf(at(QStringLiteral("data/Trash/files"))), QStringList{QStringLiteral("trash-me.txt")});
}

} // namespace
} // namespace zq
