// The document commands: page files turned a quarter, pages mailed, print cancelled.
#include "MainFixture.h"

#include "main/zqDocumentCommands.h"
#include "platform/imagingkit/KitImaging.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>

namespace zq::dovra::test {
namespace {

// Runs the document commands on a real core with recording hooks. Each test fills slots of Blobs
// through addPage, which also writes the matching cached file, sets what is selected or on view,
// and then calls a button handler. It checks the blob's flags, the file on disk and the recorded
// hook calls against each other. SetUp builds the core first, because the commands are made from
// it.
class DocumentCommandsTest : public MainTest
{
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        m_core = makeCore();
        TzqApplication &app = m_core->ActiveApplication;
        app.Active = true;
        app.YonxApplication.Id = TIdType(kAppId.toLatin1());
        m_core->CreateApplicationPaths();
        m_core->InitBlobs();
        m_core->InitTacks();
        m_commands = std::make_unique<TzqDocumentCommands>(*m_core);
        // The lambda reads the member at call time, so a test can change m_displayedPages after
        // SetUp and the next command sees it.
        m_commands->Hooks.DisplayedPageCount = [this] { return m_displayedPages; };
        // Just the turn code is kept: 1 after the right button, 3 after the left one.
        m_commands->Hooks.Rotate = [this](qint32 Code, bool) { m_viewerTurns << Code; };
        m_commands->Hooks.DisableDesktop = [this] { ++m_disabled; };
        m_commands->Hooks.EnableDesktop = [this] { ++m_enabled; };
        m_commands->Hooks.ComposeMail = [this](const QStringList &Attachments) {
            m_mails << Attachments;
            return true;
        };
    }
    void TearDown() override
    {
        // The commands were made from the core and go before it.
        m_commands.reset();
        m_core.reset();
        MainTest::TearDown();
    }
    // A page of the open application with its cached file; Depth 1 or 8 makes a TIFF of that depth.
    QString addPage(qint32 Slot, const QString &Name, const QString &Extension, int Depth = 8,
                    const TIdType &Tack = TIdType())
    {
        // The slot is padded to two decimal digits, so slot 3 gives an id ending in 03 and slots 0
        // to 99 each have their own id and file.
        const TIdType id(
            QStringLiteral("b10000000000000000000000000000%1").arg(Slot, 2, 10, QLatin1Char('0')).toLatin1());
        TzqBlob &b = m_core->Blobs[Slot];
        b.Active = true;
        b.Id = id;
        b.TackId = Tack;
        b.Tacked = !Tack.isEmpty();
        b.Name = Name;
        b.Extension = Extension;
        b.PageCount = 1;
        b.BitDepth = qint16(Depth);
        // Both flags start as true so that a test can see rotation clear them.
        b.CompilerStatus.Thumbnail = true;
        b.CompilerStatus.SCOZones = true;
        const QString path = m_core->GetBlobCachePath(id) + id.toString().trimmed() + Extension;
        // Neither QImage::save nor QFile::open creates a missing folder.
        QDir().mkpath(QFileInfo(path).path());
        // Unequal sides make a quarter turn visible in the size alone: 200 x 100 becomes 100 x
        // 200.
        QImage page(200, 100, QImage::Format_RGB32);
        page.fill(Qt::white);
        for (int x = 10; x < 60; ++x)
            page.setPixel(x, 20, qRgb(0, 0, 0));
        // The TIFF is made from a PNG which the kit loads and reduces to the wanted depth; a Depth
        // other than 1 takes the grey branch.
        if (Extension == u".tif") {
            const QString png = m_dir.file(QStringLiteral("source.png"));
            EXPECT_TRUE(page.save(png, "PNG"));
            imagingkit::TGdPNetImaging kit;
            const int image = kit.CreateGdPictureImageFromFile(png);
            EXPECT_NE(image, 0);
            if (Depth == 1)
                EXPECT_EQ(kit.ConvertTo1Bpp(image), 0);
            else
                EXPECT_EQ(kit.FxGrayscale(image), 0);
            EXPECT_EQ(kit.SaveAsTIFF(image, path, Depth == 1 ? 4 : 5), 0);
            (void)kit.ReleaseGdPictureImage(image);
        } else if (Extension == u".png") {
            EXPECT_TRUE(page.save(path, "PNG"));
        } else {
            // Other extensions get six bytes of text, enough for a file that is attached as it is.
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("letter");
        }
        return path;
    }
    // Loads the file from disk again, so the result shows what was written and not what a blob
    // claims. A file that cannot be loaded gives {-1, -1} and leaves *Depth as it was.
    static std::pair<int, int> sizeAndDepth(const QString &File, int *Depth)
    {
        imagingkit::TGdPNetImaging kit;
        const int image = kit.CreateGdPictureImageFromFile(File);
        if (image == 0)
            return {-1, -1};
        *Depth = kit.GetBitDepth(image);
        // The size is read while the image handle is still valid; releasing it ends that.
        const std::pair<int, int> size{kit.GetWidth(image), kit.GetHeight(image)};
        (void)kit.ReleaseGdPictureImage(image);
        return size;
    }

    std::unique_ptr<TzqDovraTools> m_core;
    std::unique_ptr<TzqDocumentCommands> m_commands;
    qint32 m_displayedPages = 1;
    QList<qint32> m_viewerTurns;
    QList<QStringList> m_mails;
    // Disabling and enabling are counted apart, so a command that leaves the desktop disabled
    // shows up as unequal counts.
    int m_disabled = 0;
    int m_enabled = 0;
};

TEST_F(DocumentCommandsTest, RotatingRewritesShownSinglePagesInTheirOwnDepthAndDropsTheirResults)
{
    for (int depth : {1, 8}) {
        SCOPED_TRACE(depth);
        const QString file = addPage(0, QStringLiteral("Page"), QStringLiteral(".tif"), depth);
        // Dropping the four characters of ".tif" gives the stem that the result files beside the
        // page share.
        const QString stem = file.chopped(4);
        // Empty files are enough, as just their existence is checked later.
        for (const char *beside : {"_sco.xml", "_reco.xml"})
            ASSERT_TRUE(QFile(stem + QLatin1String(beside)).open(QIODevice::WriteOnly));
        TzqBlob &b = m_core->Blobs[0];
        b.Selected = true;
        // Both rounds use slot 0. addPage sets the compiler flags again but not this one, nor the
        // recorded turns, so they are reset here.
        b.Changes.Image = false;
        m_core->ActiveApplication.View.BlobId = b.Id;
        m_viewerTurns.clear();

        m_commands->RotateRightButtonClick();
        int bits = 0;
        EXPECT_EQ(sizeAndDepth(file, &bits), std::make_pair(100, 200));
        EXPECT_EQ(bits, depth) << "a grey page stays grey, a bilevel one bilevel";
        EXPECT_EQ(m_viewerTurns, QList<qint32>{1});
        EXPECT_TRUE(b.Changes.Image);
        EXPECT_FALSE(b.CompilerStatus.Thumbnail);
        EXPECT_FALSE(b.CompilerStatus.SCOZones);
        EXPECT_FALSE(QFile::exists(stem + QStringLiteral("_sco.xml")));
        EXPECT_FALSE(QFile::exists(stem + QStringLiteral("_reco.xml")));
        // No work file with "~rot" in its name may stay beside the page. Hidden files are listed
        // too, since a name with a leading dot would otherwise be missed.
        EXPECT_TRUE(QDir(QFileInfo(file).path())
                        .entryList(QDir::Files | QDir::Hidden)
                        .filter(QStringLiteral("~rot"))
                        .isEmpty());

        // The left turn starts from the file already turned right, so the size returns to 200 x
        // 100. The recorded codes add up: 1 and 3 quarters make a full turn.
        m_commands->RotateLeftButtonClick();
        EXPECT_EQ(sizeAndDepth(file, &bits), std::make_pair(200, 100));
        EXPECT_EQ(m_viewerTurns, (QList<qint32>{1, 3}));
    }
}

TEST_F(DocumentCommandsTest, RotatingChangesNoFileThatAThreadHoldsOrWhileSeveralPagesAreShown)
{
    const QString file = addPage(0, QStringLiteral("Page"), QStringLiteral(".png"));
    TzqBlob &b = m_core->Blobs[0];
    b.Selected = true;
    m_core->ActiveApplication.View.BlobId = b.Id;
    int bits = 0;

    // A nonzero ThreadId marks the blob as held: the call returns false and the file keeps its
    // size.
    b.ThreadId = 3;
    EXPECT_FALSE(m_commands->SaveImageChanges(b.Id, 90));
    EXPECT_EQ(sizeAndDepth(file, &bits), std::make_pair(200, 100));
    EXPECT_FALSE(b.Changes.Image);
    // Released again, so that the page count is the one remaining reason for the file to stay
    // unchanged.
    b.ThreadId = 0;

    m_displayedPages = 2;
    m_commands->RotateRightButtonClick();
    EXPECT_EQ(sizeAndDepth(file, &bits), std::make_pair(200, 100));
    EXPECT_EQ(m_viewerTurns, QList<qint32>{1}) << "only the shown document turns";
    EXPECT_FALSE(b.Changes.Image);
}

TEST_F(DocumentCommandsTest, MailOfTheShownBindingAttachesOtherFilesThenOnePdfOfTheImages)
{
    m_core->Tacks[0].Active = true;
    m_core->Tacks[0].Id = kTack;
    m_core->ActiveApplication.View.TackId = kTack;
    m_core->ActiveApplication.View.ActiveWorkStack = TzqWorkStack::zqWS_Tacks;
    // Slots 0 and 2 are images and slot 1 is not, so the mail carries Letter.doc first and then
    // one PDF for both images, named after Second and not First.
    addPage(0, QStringLiteral("First"), QStringLiteral(".png"), 8, kTack);
    addPage(1, QStringLiteral("Letter"), QStringLiteral(".doc"), 8, kTack);
    addPage(2, QStringLiteral("Second"), QStringLiteral(".png"), 8, kTack);
    addPage(3, QStringLiteral("Elsewhere"), QStringLiteral(".doc"));
    m_core->Blobs[3].Selected = true; // a selected row outside the binding does not count

    const QStringList sent = m_commands->eMailButtonClick();
    ASSERT_EQ(m_mails.size(), 1);
    EXPECT_EQ(m_mails[0], sent);
    const QString temp = m_core->GetTempPath();
    EXPECT_EQ(sent, QStringList({temp + QStringLiteral("Letter.doc"), temp + QStringLiteral("Second.pdf")}));
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("Second.pdf")));
    // The command leaves no row selected, not even slot 3, which was selected before the call and
    // lies outside the binding.
    for (const TzqBlob &b : std::as_const(m_core->Blobs))
        EXPECT_FALSE(b.Selected);
    EXPECT_EQ(m_disabled, 1);
    EXPECT_EQ(m_enabled, 1);

    // No binding shown: no page, no message; the desktop comes back all the same.
    m_core->ActiveApplication.View.TackId = TIdType();
    EXPECT_TRUE(m_commands->eMailButtonClick().isEmpty());
    EXPECT_EQ(m_mails.size(), 1);
    // Enabling ran for the empty mail as well, taking the count from 1 to 2.
    EXPECT_EQ(m_enabled, 2);
}

TEST_F(DocumentCommandsTest, CancelledPrintDialogLeavesTheSelection)
{
    addPage(0, QStringLiteral("Page"), QStringLiteral(".png"));
    m_core->Blobs[0].Selected = true;
    m_core->ActiveApplication.View.ActiveWorkStack = TzqWorkStack::zqWS_Reserve;
    // An empty printer name means the dialog was cancelled: the command returns 0 before it
    // disables the desktop or touches the selection.
    m_commands->Hooks.ChoosePrinter = [] { return QString(); };
    EXPECT_EQ(m_commands->PrintButtonClick(), 0);
    EXPECT_TRUE(m_core->Blobs[0].Selected);
    EXPECT_EQ(m_disabled, 0);
}

} // namespace
} // namespace zq::dovra::test
