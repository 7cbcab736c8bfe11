// The operator's road through the client core without the main window: log on, open an
// application, import two files, prefill the mask from recognition, fill it, create, save and
// release a tack, and find it exported in the processing queue.
#include "TackFixture.h"

#include "ImagingFixtures.h"

#include "client/zqDovraListItems.h"
#include "queue/zqQueueManager.h"

#include <QtCore/QFile>

namespace zq::dovra::test {
namespace {

using rtl::Variant;

using ClientMainRoad = TackTest;

TEST_F(ClientMainRoad, ImportRecogniseFillCreateSaveReleaseAndFindItExported)
{
    auto core = open([this] { prepareExport(); });
    if (!core)
        return;
    // Two files become stack pages; the compiler threads recognise them.
    imagingkit::Image page = imagingkit::Image::filled(400, 300, 0xFFFFFF);
    page.setResolution(200, 200);
    ASSERT_EQ(page.saveAsTiff(m_dir.file(QStringLiteral("scan.tif")), imagingkit::TiffCompression::Lzw), 0);
    core->ImportBlobs(
        m_stack,
        {m_dir.file(QStringLiteral("scan.tif")), file(QStringLiteral("letter.txt"), "Dear operator")}, false);
    const QStringList pages = stackPages(*core);
    ASSERT_EQ(pages.size(), 2);
    core->MaxThreads = 4;
    core->StartCompilerThreads();
    const TzqKeyValueList results = core->GetRecognitionResults(Variant(pages[0]), true);
    core->StopCompilerThreads();
    ASSERT_EQ(results.size(), 1);
    core->FillIndexMaskWithRecognitionResults(results, false);
    core->GetValuesFromIndexMask(true, false, -1, false);
    const QString recognised = core->ActiveApplication.HeaderFields[0].CompiledValue;
    EXPECT_TRUE(recognised.startsWith(u"R:")) << recognised.toStdString();

    // The operator completes the mask and makes a tack of both pages.
    core->SetHeaderFieldValue(1, QStringLiteral("checked by alice"));
    select(*core, pages);
    TIdType tack;
    ASSERT_TRUE(core->CreateTack(tack));
    core->LoadTackListView(m_bindings);
    ASSERT_EQ(core->ToggleTack(m_bindings, tack, true, false), 1);
    core->SetHeaderFieldValue(1, QStringLiteral("approved"));
    core->ActiveApplication.View.IndexChanged = true;
    ASSERT_TRUE(core->SaveCurrentTack());
    EXPECT_FALSE(core->ActiveApplication.View.IndexChanged);

    // Released: gone from the workstation and the application, found in the processing queue.
    ASSERT_TRUE(core->ExportOneTack(tack, true));
    EXPECT_EQ(core->GetTackCount(), 0);
    EXPECT_EQ(ListItemCount(m_bindings), 0);
    EXPECT_TRUE(stackPages(*core).isEmpty());
    TzqQueueManager queue;
    TDocumentQueueRecord exported;
    ASSERT_TRUE(queue.GetQueueRecord(exported, tack, -1, true)) << queue.Message.toStdString();
    QStringList values;
    for (const TzqMetaField &m : std::as_const(exported.MetaData))
        values << m.IntField + u'=' + m.Value;
    EXPECT_EQ(values, (QStringList{QStringLiteral("AMOUNT=") + recognised, QStringLiteral("NOTE=approved")}));
    ASSERT_EQ(exported.Blobs.size(), 2);
    QByteArray second = exported.Blobs[1].BlobData;
    if (second.isEmpty() && !exported.Blobs[1].BlobLink.isEmpty()) {
        QFile f(exported.Blobs[1].BlobLink);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        second = f.readAll();
    }
    EXPECT_EQ(second, "Dear operator");

    core->CloseApplication(true);
}

} // namespace
} // namespace zq::dovra::test
