#include "platform/scanner/FolderSimulation.h"
#include "support/TempDir.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

namespace zq {
namespace {

using namespace Qt::StringLiterals;

class FolderSimulationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : {"c.tif", "a.tif", "b.jpg", "b.tif"})
            root.write(QStringLiteral("pages/") + QLatin1String(name), "page");
        outside.write(QStringLiteral("secret.tif"), "secret");
    }

    QStringList scan(scanner::FolderSimulation &sim, const QString &mask, bool batch)
    {
        scanner::ScanSettings settings;
        settings.batch = batch;
        QStringList files;
        const int count =
            sim.scan(mask, settings,
                     [&](scanner::ScannedPage &page) { files << QFileInfo(page.file).fileName(); }, {});
        EXPECT_EQ(count, files.size());
        return files;
    }

    test::TempDir root;
    test::TempDir outside;
};

TEST_F(FolderSimulationTest, TakesMatchingFilesInNameOrder)
{
    scanner::FolderSimulation sim(root.path(), false);
    const QString mask = root.file(QStringLiteral("pages/*.tif"));
    EXPECT_EQ(scan(sim, mask, true), (QStringList{u"a.tif"_s, u"b.tif"_s, u"c.tif"_s}));
    EXPECT_EQ(scan(sim, mask, false), QStringList{u"a.tif"_s});
    EXPECT_TRUE(scan(sim, root.file(QStringLiteral("pages/*.png")), true).isEmpty());
    // The simulation offers no devices and the corrections the import makes in software.
    EXPECT_TRUE(sim.listDevices().isEmpty());
    const scanner::Capabilities caps = sim.capabilities(mask);
    EXPECT_TRUE(caps.borderDetect && caps.deskew && caps.despeckle && caps.blankPages);
    EXPECT_FALSE(caps.feeder || caps.flatbed || caps.duplex || caps.autoRotate);
}

TEST_F(FolderSimulationTest, ReadsOnlyBelowItsRoot)
{
    ASSERT_TRUE(QFile::link(outside.path(), root.file(QStringLiteral("pages/away"))));
    ASSERT_TRUE(
        QFile::link(outside.file(QStringLiteral("secret.tif")), root.file(QStringLiteral("pages/d.tif"))));
    scanner::FolderSimulation restricted(root.path(), false);
    struct Case
    {
        const char *what;
        QString mask;
    };
    const Case refused[] = {
        {"folder outside", outside.file(QStringLiteral("*.tif"))},
        {"dot-dot out of the root",
         root.file(QStringLiteral("pages/../../") + QFileInfo(outside.path()).fileName() +
                   QStringLiteral("/*.tif"))},
        {"link to a folder outside", root.file(QStringLiteral("pages/away/*.tif"))},
        {"missing folder", root.file(QStringLiteral("nothing/*.tif"))},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW((void)restricted.matchingFiles(c.mask), scanner::EScannerError);
    }
    // A file link that leads outside is left out; the files below the root stay.
    EXPECT_EQ(scan(restricted, root.file(QStringLiteral("pages/*.tif")), true),
              (QStringList{u"a.tif"_s, u"b.tif"_s, u"c.tif"_s}));
    // Without the restriction (developer mode) every folder is read.
    scanner::FolderSimulation unrestricted(root.path(), true);
    EXPECT_EQ(scan(unrestricted, outside.file(QStringLiteral("*.tif")), true), QStringList{u"secret.tif"_s});
    EXPECT_EQ(scan(unrestricted, root.file(QStringLiteral("pages/*.tif")), true).size(), 4);
}

} // namespace
} // namespace zq
