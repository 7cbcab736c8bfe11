// New blob files: written under a pending name, placed in one step, taken back on failure.
#include "platform/rtl/Exceptions.h"
#include "queue/zqBlobFiles.h"
#include "support/Raised.h"
#include "support/TempDir.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <filesystem>

namespace zq {
namespace {

QByteArray contentOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(BlobFiles, NothingIsVisibleUnderItsNameBeforeItIsPlacedAndTwoWritersNeverShareAName)
{
    test::TempDir dir;
    const QString wanted = dir.file(QStringLiteral("page.pdf"));
    TzqBlobFiles one, two;
    const QString first = one.write(wanted, "one", true);
    const QString second = two.write(wanted, "two", true);
    EXPECT_EQ(first, wanted);
    EXPECT_EQ(second, dir.file(QStringLiteral("page-1.pdf")));
    EXPECT_FALSE(QFile::exists(first)) << "a reader must not meet a file before its rows are in";
    one.place();
    one.keep();
    EXPECT_EQ(contentOf(first), "one");
    // The name is taken now: a third writer goes beside it.
    TzqBlobFiles three;
    EXPECT_EQ(three.write(wanted, "three", true), dir.file(QStringLiteral("page-2.pdf")));

    // A failure takes back what was written and what was placed; a kept file stays.
    two.place();
    two.discard();
    three.discard();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("page.pdf")});
}

TEST(BlobFiles, ReplacedContentGoesInPlaceInOneStepAndAFailedCopyLeavesNothing)
{
    test::TempDir dir;
    const QString target = dir.write(QStringLiteral("blob.bin"), "old");
    {
        TzqBlobFiles files;
        EXPECT_EQ(files.write(target, "new", false), target);
        EXPECT_EQ(contentOf(target), "old");
        files.place();
        files.keep();
    }
    EXPECT_EQ(contentOf(target), "new");
    {
        TzqBlobFiles files;
        EXPECT_EQ(test::raised([&] {
                      files.copy(dir.file(QStringLiteral("missing.bin")), dir.file(QStringLiteral("c.bin")),
                                 true);
                  }),
                  QStringLiteral("error copying sourcefile to ") + dir.file(QStringLiteral("c.bin")));
    } // gone without place(): what it began is removed
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("blob.bin")});
}

// A source its caller gives up is linked, not written again, and is new as a written file (the
// sweep of unnamed files spares only new ones); a failure leaves the source as it was, and a
// source that cannot be read leaves nothing.
TEST(BlobFiles, ATakenSourceIsLinkedAndAFailureLeavesItAsItWas)
{
    test::TempDir dir;
    const QString source = dir.write(QStringLiteral("upload.tmp"), "scanned page");
    {
        QFile old(source);
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            old.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime));
    }
    const QString target = dir.file(QStringLiteral("blob.pdf"));
    {
        TzqBlobFiles files;
        EXPECT_EQ(files.take(source, target, false), target);
        files.place();
        EXPECT_EQ(contentOf(target), "scanned page");
        EXPECT_EQ(std::filesystem::hard_link_count(QFile::encodeName(source).toStdString()), 2u);
        EXPECT_GT(QFileInfo(target).lastModified(), QDateTime::currentDateTime().addSecs(-600));
        files.discard();
    }
    EXPECT_EQ(contentOf(source), "scanned page");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("upload.tmp")});
    {
        TzqBlobFiles files;
        EXPECT_EQ(test::raised([&] { files.take(dir.file(QStringLiteral("missing.bin")), target, true); }),
                  QStringLiteral("error moving sourcefile to ") + target)
            << "the caller gives the source up: its bytes move";
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("upload.tmp")});
}

} // namespace
} // namespace zq
