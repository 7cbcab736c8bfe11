/*
 * Pins down how the client core turns ids into folder and file paths below the data root, and
 * which files its clean-up deletes there. The expected paths are plain strings built from the root
 * and the application id, so a change in the layout shows at once. The id of the open application
 * is shared state: path calls read it at the moment of the call, and the tests change it midway to
 * move or break later paths. The clean-up test works on real files with set modification times and
 * asks the core itself for their folders.
 */
#include "ClientFixture.h"

#include "platform/rtl/DateTime.h"
#include "system/zqFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace zq::dovra {
namespace {

using namespace test;
using zq::test::raised;

class ClientPathsTest : public ClientTest
{
protected:
    std::unique_ptr<TzqDovraTools> openCore()
    {
        auto core = makeCore();
        // The core gets a pointer to a member of the fixture; the fixture outlives the core, which
        // is a local of the test body.
        core->Translation = &m_translation;
        core->ActiveApplication.YonxApplication.Id = TIdType(kAppId);
        return core;
    }
    FakeTranslation m_translation;
};

TEST_F(ClientPathsTest, FoldersOfTheOpenApplication)
{
    auto core = openCore();
    const QString app = dataRoot() + kAppId + u'/';
    struct Case
    {
        QString path, expected;
    };
    // The paths are computed while this array is built, with the application open, so clearing the
    // id further down does not touch them. A blob's folder is the first character of its id in
    // upper case: "a000...1" gives Cache/Blobs/A/, while a blank id gives Cache/Blobs/ itself.
    const Case cases[] = {
        {core->GetBlobCachePath(TIdType(QStringLiteral("a0000000000000000000000000000001"))),
         app + QStringLiteral("Cache/Blobs/A/")},
        {core->GetBlobCachePath(TIdType(QStringLiteral("  "))), app + QStringLiteral("Cache/Blobs/")},
        {core->GetDocCachePath(), app + QStringLiteral("Cache/Docs/")},
        {core->GetDocCacheFilePath(TIdType(QStringLiteral("FFFF0000000000000000000000000001"))),
         app + QStringLiteral("Cache/Docs/FFFF0000000000000000000000000001_doc.xml")},
        {core->GetEnginesPath(), app + QStringLiteral("Engines/")},
        {core->GetHistoryPath(), app + QStringLiteral("History/")},
        {core->GetTempPath(), app + QStringLiteral("Temp/")},
        {core->GetImportPath(), app + QStringLiteral("Import/")},
        {core->GetCompilerCachePath(), app + QStringLiteral("Cache/Compiler/")},
        {core->GetApplicationPath(TIdType()), app + QStringLiteral("Application/")},
        // An id of 40 characters is cut to 32.
        {core->GetApplicationPath(TIdType(QStringLiteral("22222222222222222222222222222222EXTRA123"))),
         dataRoot() + QStringLiteral("22222222222222222222222222222222/Application/")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.path, c.expected);
    // The queue-server client installs engines where the core expects them.
    EXPECT_EQ(core->YonxClient->EngineFolder(kAppId), core->GetEnginesPath());

    // Without an open application the folders hang directly below the root.
    core->ActiveApplication.YonxApplication.Id = TIdType();
    EXPECT_EQ(core->GetBlobCachePath(TIdType()), dataRoot() + QStringLiteral("Cache/Blobs/"));
    EXPECT_EQ(core->GetTempPath(), dataRoot() + QStringLiteral("Temp/"));
}

TEST_F(ClientPathsTest, IdsFromTheServerNeverLeadOutOfTheCache)
{
    auto core = openCore();
    struct Case
    {
        // The word expected after "invalid " in the error; what follows it is left open, as only
        // the start is compared.
        const char *what;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"blob", [&] { (void)core->GetBlobCachePath(TIdType(QStringLiteral("../../../../etc/passwd"))); }},
        {"blob",
         [&] { (void)core->GetBlobCachePath(TIdType(QStringLiteral("/0000000000000000000000000000000"))); }},
        {"tack", [&] { (void)core->GetDocCacheFilePath(TIdType(QStringLiteral("../../x"))); }},
        {"tack", [&] { (void)core->GetDocCacheFilePath(TIdType()); }},
        {"application", [&] { (void)core->GetApplicationPath(TIdType(QStringLiteral(".."))); }},
        {"application",
         [&] {
             // This id stays set afterwards, so a case placed behind this one would run with the
             // bad application id. Here the id argument is not at fault: GetTempPath takes the
             // open application's id and has to check it too.
             core->ActiveApplication.YonxApplication.Id = TIdType(QStringLiteral("../other"));
             (void)core->GetTempPath();
         }},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(raised(c.call).startsWith(QStringLiteral("invalid ") + QString::fromLatin1(c.what)))
            << c.what;
}

// Creates a file, with its folders, last modified the given number of days ago; 0 means now, 30
// means 30 days and one minute. The ASSERT macros return from this helper only, so the calling
// test goes on after a failure here.
void writeAged(const QString &file, int days)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    // A minute beyond the age keeps the test clear of the boundary.
    const QDateTime when = QDateTime::currentDateTime().addDays(-days).addSecs(days > 0 ? -60 : 0);
    // The time is set in a second opening, after the content was written and closed; a later write
    // would move the modification time to now again. QFile needs the file open to set it.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

TEST_F(ClientPathsTest, ReopeningCleansTheCacheByAge)
{
    auto core = openCore();
    core->CreateApplicationPaths();
    const QString app = dataRoot() + kAppId + u'/';
    for (const char *folder : {"Cache/Blobs/0", "Cache/Blobs/F", "Cache/Docs", "Engines", "History", "Temp",
                               "Import", "Application"})
        EXPECT_TRUE(QFileInfo(app + QString::fromLatin1(folder)).isDir()) << folder;

    const QString blobs = core->GetBlobCachePath(TIdType());
    struct File
    {
        QString path;
        int days;
        bool kept;
    };
    // The ages stand on both sides of each limit: blobs go at 30 days but stay at 29, engines go
    // at 181 and stay at 100. Docs, Temp and Import lose even a file of today, History and
    // Application keep one of 400 days.
    const std::vector<File> files = {
        {blobs + QStringLiteral("A/A0000000000000000000000000000001.tif"), 31, false},
        {blobs + QStringLiteral("A/A0000000000000000000000000000002.tif"), 29, true},
        {blobs + QStringLiteral("stray.bin"), 30, false},
        {blobs + QStringLiteral("0/.hidden"), 40, false},
        {core->GetDocCachePath() + QStringLiteral("T_doc.xml"), 0, false},
        {core->GetTempPath() + QStringLiteral("work.tmp"), 0, false},
        {core->GetImportPath() + QStringLiteral("scan.pdf"), 0, false},
        {core->GetImportPath() + QStringLiteral("sub/nested.pdf"), 0, true}, // no recursion
        {core->GetEnginesPath() + QStringLiteral("old.so"), 181, false},
        {core->GetEnginesPath() + QStringLiteral("new.so"), 100, true},
        {core->GetCompilerCachePath() + QStringLiteral("HED.A.pcode"), 200, false},
        {core->GetHistoryPath() + QStringLiteral("Amount.txt"), 400, true},
        {core->GetApplicationPath(TIdType()) + QStringLiteral("zqappstate.jpg"), 400, true},
    };
    for (const File &f : files)
        writeAged(f.path, f.days);

    // Eight entries above have kept set to false, the hidden file among them; adding a file that
    // is to go changes this number and the one in the status below.
    EXPECT_EQ(core->ReorgPaths(), 8);
    for (const File &f : files)
        EXPECT_EQ(QFileInfo::exists(f.path), f.kept) << f.path.toStdString();
    EXPECT_TRUE(QFileInfo(core->GetImportPath() + QStringLiteral("sub")).isDir());
    ASSERT_TRUE(m_host.wait);
    EXPECT_EQ(m_host.wait->status, u"STATUS_CACHEPATHREORG|8");

    // Folders that are gone yield nothing and no failure.
    core->ActiveApplication.YonxApplication.Id = TIdType(QStringLiteral("33333333333333333333333333333333"));
    // No folders were created for this id, so there is nothing to list or count.
    EXPECT_EQ(core->ReorgPaths(), 0);
}

} // namespace
} // namespace zq::dovra
