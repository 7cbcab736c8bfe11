// New blob files: written under a pending name, placed in one step, taken back on failure.
#include "platform/rtl/Exceptions.h"
#include "queue/zqBlobFiles.h"
#include "support/TempDir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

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
        EXPECT_THROW(
            files.copy(dir.file(QStringLiteral("missing.bin")), dir.file(QStringLiteral("c.bin")), true),
            rtl::Exception);
    } // gone without place(): what it began is removed
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("blob.bin")});
}

} // namespace
} // namespace zq
