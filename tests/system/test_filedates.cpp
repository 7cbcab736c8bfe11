/*
 * Checks how TzqFiles reads, sets and copies file times, and how it reports sizes and owners. Two
 * precisions of time run through the tests: a packed form with even seconds and no milliseconds,
 * and a full form in milliseconds. Functions that look alike differ in how they report a missing
 * file, be it zero, -1, false or an exception, and the tests fix that for each. The files lie in a
 * temporary folder of the fixture.
 */
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"

#include "platform/rtl/Exceptions.h"
#include "support/TempDir.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

namespace {

// A TDateTime counts days as a floating-point number, so times are compared as whole milliseconds
// rather than as fractions of a day.
qint64 msOf(TDateTime t)
{
    return DateTimeToQDateTime(t).toMSecsSinceEpoch();
}

// The test framework builds a new fixture object for each test, so file names can be reused
// between tests without clashing.
class FileDates : public ::testing::Test
{
protected:
    QString make(const QString &name, const QByteArray &bytes = "data") { return dir.write(name, bytes); }
    test::TempDir dir;
};

} // namespace

TEST_F(FileDates, PackedFormKeepsEvenSecondsFullFormKeepsMilliseconds)
{
    const QString f = make(QStringLiteral("a.txt"));
    // An odd second and a millisecond part, so that packing shows: 33.456 s becomes 32.000 s.
    const TDateTime when = EncodeDateTime(2021, 6, 15, 10, 20, 33, 456);

    ASSERT_TRUE(TzqFiles::SetFileLastWriteDate(f, when));
    EXPECT_EQ(msOf(TzqFiles::GetFileChangeDate(f)), msOf(when));
    // The file still holds the full time here; only this getter packs it while reading.
    EXPECT_EQ(msOf(TzqFiles::GetFileDateTime(f)), msOf(EncodeDateTime(2021, 6, 15, 10, 20, 32, 0)));

    // This setter packs before writing, so even the precise getter finds only 32.000 s afterwards.
    ASSERT_TRUE(TzqFiles::SetFileDate(f, when));
    EXPECT_EQ(msOf(TzqFiles::GetFileChangeDate(f)), msOf(EncodeDateTime(2021, 6, 15, 10, 20, 32, 0)));

    ASSERT_TRUE(TzqFiles::TouchFile(f));
    const TDateTime touched = TzqFiles::GetFileChangeDate(f);
    EXPECT_EQ(SecondOf(touched) % 2, 0);
    EXPECT_EQ(MilliSecondOf(touched), 0);
    // Packing alone can take almost two seconds off the current time; the rest of the five is
    // slack for the run.
    EXPECT_LT(std::abs(msOf(Now()) - msOf(touched)), 5000);

    ASSERT_TRUE(TzqFiles::SetFileLastAccessDate(f, when));
    EXPECT_EQ(QFileInfo(f).lastRead().toMSecsSinceEpoch(), msOf(when));
    // Setting a creation time is reported as failed even though the file exists.
    EXPECT_FALSE(TzqFiles::SetFileCreationDate(f, when));
}

TEST_F(FileDates, MissingFilesAndFolders)
{
    const QString missing = dir.file(QStringLiteral("missing.txt"));
    // These getters return zero for a missing file, whereas GetFileChangeDate and
    // GetFileCreationDate below throw.
    EXPECT_EQ(TzqFiles::GetFileDateTime(missing), 0.0);
    EXPECT_EQ(TzqFiles::GetCreationTimeOfFile(missing), 0.0);
    EXPECT_EQ(TzqFiles::GetFileAgeInMinutes(missing), 0);
    EXPECT_FALSE(TzqFiles::SetFileLastWriteDate(missing, Now()));
    EXPECT_FALSE(TzqFiles::SetFileDate(missing, Now()));
    EXPECT_FALSE(TzqFiles::TouchFile(missing));
    try {
        TzqFiles::GetFileChangeDate(missing);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, u"FileTime Convert Error");
    }
    EXPECT_THROW(TzqFiles::GetFileCreationDate(missing), Exception);

    // Folders take times too.
    EXPECT_TRUE(TzqFiles::SetFileLastWriteDate(dir.path(), EncodeDateTime(2020, 1, 2, 3, 4, 5, 0)));
    EXPECT_EQ(msOf(TzqFiles::GetFileChangeDate(dir.path())), msOf(EncodeDateTime(2020, 1, 2, 3, 4, 5, 0)));
}

TEST_F(FileDates, AgeInMinutesIsRounded)
{
    const QString f = make(QStringLiteral("age.txt"));
    // 80 s are 1.33 minutes and give 1, 100 s are 1.67 and give 2, 20 s are 0.33 and give 0. No
    // value lies near a half minute, so the moment that passes before the check cannot tip the
    // result.
    const struct
    {
        double seconds;
        qint64 minutes;
    } cases[] = {{80, 1}, {100, 2}, {20, 0}, {3600, 60}};
    for (const auto &c : cases) {
        ASSERT_TRUE(TzqFiles::SetFileLastWriteDate(f, Now() - c.seconds / 86400.0));
        EXPECT_EQ(TzqFiles::GetFileAgeInMinutes(f), c.minutes) << c.seconds;
    }
}

TEST_F(FileDates, CopyingTimes)
{
    const QString src = make(QStringLiteral("src.txt"));
    const QString dst = make(QStringLiteral("dst.txt"));
    ASSERT_TRUE(TzqFiles::SetFileLastWriteDate(src, EncodeDateTime(2019, 3, 4, 5, 6, 7, 890)));
    // The target gets a clearly different time first, so a copy that did nothing would be noticed.
    ASSERT_TRUE(TzqFiles::SetFileLastWriteDate(dst, EncodeDateTime(2000, 1, 1, 0, 0, 0, 0)));

    // Last-write of the target := creation of the source, packed.
    ASSERT_TRUE(TzqFiles::CopyFileDateAttribute(src, dst));
    // The creation time cannot be chosen by the test, so the expected value is derived from what
    // the file reports. Clearing the lowest bit of the seconds gives the even second: 33 becomes
    // 32.
    const QDateTime created = DateTimeToQDateTime(TzqFiles::GetCreationTimeOfFile(src));
    const QDateTime expected(
        created.date(), QTime(created.time().hour(), created.time().minute(), created.time().second() & ~1));
    EXPECT_EQ(msOf(TzqFiles::GetFileChangeDate(dst)), expected.toMSecsSinceEpoch());

    ASSERT_TRUE(TzqFiles::CopyFileAllDateAttribute(src, dst));
    // This copy keeps the odd second and the milliseconds, unlike the packed one before it.
    EXPECT_EQ(msOf(TzqFiles::GetFileChangeDate(dst)), msOf(EncodeDateTime(2019, 3, 4, 5, 6, 7, 890)));
    EXPECT_FALSE(TzqFiles::CopyFileAllDateAttribute(dir.file(QStringLiteral("none")), dst));
}

TEST_F(FileDates, Sizes)
{
    const QString plain = make(QStringLiteral("plain.bin"), QByteArray(1234, 'x'));
    const QString hidden = make(QStringLiteral(".hidden.bin"), QByteArray(77, 'x'));
    const QString missing = dir.file(QStringLiteral("missing.bin"));

    EXPECT_EQ(TzqFiles::GetFileSize(plain), 1234);
    EXPECT_EQ(TzqFiles::GetSizeOfFile(plain), 1234);
    EXPECT_EQ(TzqFiles::GetFileSizeEx(plain), 1234);

    // GetFileSize takes no notice of hidden files and gives 0; the other two report the real size.
    EXPECT_EQ(TzqFiles::GetFileSize(hidden), 0);
    EXPECT_EQ(TzqFiles::GetSizeOfFile(hidden), 77);
    EXPECT_EQ(TzqFiles::GetFileSizeEx(hidden), 77);

    EXPECT_EQ(TzqFiles::GetFileSize(missing), 0);
    EXPECT_EQ(TzqFiles::GetSizeOfFile(missing), 0);
    // Only this function tells a missing file from an empty one, by returning -1.
    EXPECT_EQ(TzqFiles::GetFileSizeEx(missing), -1);
    EXPECT_EQ(TzqFiles::GetSizeOfFile(QString()), 0);

    EXPECT_EQ(TzqFiles::GetFileSize(dir.path()), 0);
    EXPECT_EQ(TzqFiles::GetFileSizeEx(dir.path()), 0);
    EXPECT_EQ(TzqFiles::GetFileSizeEx(dir.file(QStringLiteral("*.bin"))), 77); // ".hidden.bin" sorts first
    // The same mask gives another file here, because GetFileSize passes over the hidden one.
    EXPECT_EQ(TzqFiles::GetFileSize(dir.file(QStringLiteral("*.bin"))), 1234);

    // Sparse file of 4 GiB + 1 byte: the full 64-bit size everywhere.
    const QString big = dir.file(QStringLiteral("big.bin"));
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Cut down to 32 bits this size would read as 1, so a narrowed value anywhere on the way shows
    // up.
    ASSERT_TRUE(f.resize((qint64(1) << 32) + 1));
    f.close();
    EXPECT_EQ(TzqFiles::GetFileSize(big), (qint64(1) << 32) + 1);
    EXPECT_EQ(TzqFiles::GetSizeOfFile(big), (qint64(1) << 32) + 1);
    EXPECT_EQ(TzqFiles::GetFileSizeEx(big), (qint64(1) << 32) + 1);
}

TEST(FileSizeTexts, ByteCounts)
{
    // Once a larger unit appears, the smaller ones follow even when they are zero. The texts from
    // 1 TB on end in "Bytes", the shorter ones in "Byte".
    constexpr qint64 MB = 1024 * 1024;
    const struct
    {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {0, "0Byte"},
        {1023, "1023Byte"},
        {MB, "1MB 0Byte"},
        {MB + 5, "1MB 5Byte"},
        {1024 * MB, "1GB 0MB 0Byte"},
        {1024 * 1024 * MB, "1TB 0GB 0MB 0Bytes"},
        {1024 * 1024 * MB + 3 * 1024 * MB + 2 * MB + 1, "1TB 3GB 2MB 1Bytes"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TzqFiles::ByteToStr(c.bytes), QLatin1String(c.text)) << c.bytes;

    EXPECT_EQ(TzqFiles::ByteToKb(1536), "1.50");
    EXPECT_EQ(TzqFiles::ByteToMb(0), "0.00");
    EXPECT_EQ(TzqFiles::ByteToMb(5 * MB / 2), "2.50");
    EXPECT_EQ(TzqFiles::ByteToGb(1024 * MB * 3), "3.00");
    // 10 GiB are 10 * 1024 * 1024 KB, written without thousands separators.
    EXPECT_EQ(TzqFiles::ByteToKb(1024LL * 1024 * 1024 * 10), "10485760.00");
}

TEST_F(FileDates, Owner)
{
    const QString f = make(QStringLiteral("own.txt"));
    // Preset values show whether the call really writes its results; the second pair below shows
    // that a failed call leaves them alone.
    QString domain = QStringLiteral("unchanged"), user = QStringLiteral("unchanged");
    ASSERT_TRUE(TzqFiles::GetFileOwner(f, domain, user));
    EXPECT_EQ(user, TzqTools::GetUserName());
    EXPECT_EQ(domain, TzqTools::GetComputerName());

    QString d2 = QStringLiteral("d"), u2 = QStringLiteral("u");
    EXPECT_FALSE(TzqFiles::GetFileOwner(dir.file(QStringLiteral("none")), d2, u2));
    EXPECT_EQ(d2, u"d");
    EXPECT_EQ(u2, u"u");
}

} // namespace
} // namespace zq
