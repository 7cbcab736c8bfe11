/*
 * Checks the simulated scanner that delivers image files from a folder as if they were scanned
 * pages. Each test fills two temporary folders, one that serves as the allowed root and one
 * outside it, and compares the files handed to the page callback with what the mask should select.
 * The later tests are about containment: paths and links that lead out of the root must be
 * refused, both when the folder is listed and when each page is handed over or taken.
 */
#include "platform/scanner/FolderSimulation.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace zq {
namespace {

using namespace Qt::StringLiterals;

class FolderSimulationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The files are created out of name order, so a listing in creation order would not pass
        // by chance. The .jpg file shares its base name with a .tif and shows that the mask also
        // checks the extension.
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
        // The returned count must match the number of pages given to the callback, so pages that
        // are left out may not be counted.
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
    // Without batch mode one scan delivers a single page, the first by name.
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
    // One link leads to a folder and the other to a file, because they are treated differently: a
    // mask through the folder link raises, while the file link is only left out of the result.
    ASSERT_TRUE(QFile::link(outside.path(), root.file(QStringLiteral("pages/away"))));
    ASSERT_TRUE(
        QFile::link(outside.file(QStringLiteral("secret.tif")), root.file(QStringLiteral("pages/d.tif"))));
    scanner::FolderSimulation restricted(root.path(), false);
    struct Case
    {
        const char *what;
        QString mask;
    };
    // The folder part of the mask decides here. It is refused when it leads outside directly, by
    // climbing with dot-dot or through a link, and a folder that does not exist raises the same
    // error rather than giving an empty list.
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
    // The count is four because the link d.tif now belongs to the result along with a, b and c.
    EXPECT_EQ(scan(unrestricted, root.file(QStringLiteral("pages/*.tif")), true).size(), 4);
}

// A page swapped for a link after the listing is never read, moved or touched through the link:
// neither when scan() hands it over nor when it is taken; a name that is not UTF-8 is reported.
TEST_F(FolderSimulationTest, ChecksEachPageItselfAsItIsHandedOverAndTaken)
{
    const QString secret = outside.file(QStringLiteral("secret.tif"));
    // The target gets an old modification time so that a touch through the link would show up in
    // the comparison at the end.
    const QDateTime old = QDateTime::currentDateTime().addYears(-1);
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const QByteArray oddName = QFile::encodeName(root.file(QStringLiteral("pages/"))) + "odd\xff.tif";
    // The file is created with the system call because its name contains the byte 0xFF, which is
    // not valid UTF-8 and would not survive a trip through QString.
    const int odd = ::open(oddName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(odd, 0);
    ::close(odd);
    // Replaces a page by a link with the same name, so a check made only when the folder was
    // listed would still accept it.
    const auto swapForLink = [&](const QString &name) {
        const QString page = root.file(QStringLiteral("pages/") + name);
        ASSERT_TRUE(QFile::remove(page));
        ASSERT_TRUE(QFile::link(secret, page));
    };

    test::LogCapture log(QStringLiteral("zq.*=true"));
    scanner::FolderSimulation sim(root.path(), false);
    const QString taken = root.file(QStringLiteral("taken"));
    ASSERT_TRUE(QDir().mkpath(taken));
    QStringList handed;
    QStringList moved;
    scanner::ScanSettings settings;
    settings.batch = true;
    // Page a is handed over, swaps b for a link and is then taken. Page b is now a link and never
    // reaches the callback. Page c is handed over as a real file, becomes a link inside the
    // callback, and takePage must refuse it.
    sim.scan(root.file(QStringLiteral("pages/*.tif")), settings,
             [&](scanner::ScannedPage &page) {
                 const QString name = QFileInfo(page.file).fileName();
                 handed << name;
                 if (name == u"a.tif"_s)
                     swapForLink(u"b.tif"_s); // after the listing, before b is handed over
                 if (name == u"c.tif"_s)
                     swapForLink(u"c.tif"_s); // after c is handed over, before it is taken
                 if (sim.takePage(page.file, taken + u'/' + name))
                     moved << name;
             },
             {});
    EXPECT_EQ(handed, (QStringList{u"a.tif"_s, u"c.tif"_s}));
    EXPECT_EQ(moved, QStringList{u"a.tif"_s});
    EXPECT_EQ(test::entriesOf(taken), QStringList{u"a.tif"_s});
    EXPECT_EQ(test::contentOf(taken + u"/a.tif"_s), QByteArray("page"));
    // Content and modification time together show that the target was neither moved nor changed
    // through the link.
    EXPECT_EQ(test::contentOf(secret), QByteArray("secret"));
    EXPECT_EQ(QFileInfo(secret).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    // The refused link stays where it is, so a failed take has no side effect on the page folder.
    EXPECT_TRUE(QFileInfo(root.file(QStringLiteral("pages/c.tif"))).isSymLink());
    const QString lines = log.all();
    // Skipped files must leave a trace in the log, with the reason, and the unreadable byte is
    // written in percent form so that the name can still be identified.
    EXPECT_TRUE(lines.contains(u"b.tif"_s) && lines.contains(u"it is a link"_s)) << lines.toStdString();
    EXPECT_TRUE(lines.contains(u"not valid UTF-8"_s) && lines.contains(u"odd%FF.tif"_s))
        << lines.toStdString();
    ::unlink(oddName.constData()); // a name the temporary folder's clean-up cannot spell
}

} // namespace
} // namespace zq
