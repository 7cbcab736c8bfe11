// The operator's road through the client core without the main window: log on, open an
// application, import two files, prefill the mask from recognition, fill it, create, save and
// release a tack, and find it exported in the processing queue.
#include "TackFixture.h"

#include "ImagingFixtures.h"

#include "client/zqDovraList.h"
#include "queue/zqQueueManager.h"

#include <QtCore/QFile>

namespace zq::dovra::test {
namespace {

using rtl::Variant;

using ClientMainRoad = TackTest;

// "name=value" of every index field of a document.
QStringList fieldValues(const TDocumentQueueRecord &Document)
{
    QStringList values;
    for (const TzqMetaField &m : Document.MetaData)
        values << m.IntField + u'=' + m.Value;
    return values;
}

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
    core->IndexMask.GetValuesFromIndexMask(true, false, -1, false);
    const QString recognised = core->ActiveApplication.HeaderFields[0].CompiledValue;
    EXPECT_TRUE(recognised.startsWith(u"R:")) << recognised.toStdString();

    // The operator completes the mask and makes a tack of both pages.
    core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("checked by alice"));
    select(*core, pages);
    TIdType tack;
    ASSERT_TRUE(core->CreateTack(tack));
    core->LoadTackListView(m_bindings);
    ASSERT_EQ(core->ToggleTack(m_bindings, tack, true, false), 1);
    core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("approved"));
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
    EXPECT_EQ(fieldValues(exported),
              (QStringList{QStringLiteral("AMOUNT=") + recognised, QStringLiteral("NOTE=approved")}));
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

// The same road with an application whose field scripts give a default, refuse a value and
// change the value on saving.
TEST_F(ClientMainRoad, FieldScriptsCheckAndChangeValuesOnTheWay)
{
    auto core = open([this] {
        prepareExport();
        const QString head = QStringLiteral("/talvo/Schemes/Fields/Head");
        for (const QString &f : {QStringLiteral("/Amount"), QStringLiteral("/Note")})
            set(head + f, QStringLiteral("ScriptActive"), Variant(true));
        set(head + QStringLiteral("/Amount"), QStringLiteral("Script"),
            Variant(QStringLiteral("procedure EventOnStart; begin zqFields.SetValue('AMOUNT', '42'); end;\n"
                                   "begin end.")));
        set(head + QStringLiteral("/Note"), QStringLiteral("Script"),
            Variant(QStringLiteral(
                "procedure EventOnCheck;\nbegin\n"
                "  if Pos('approved', zqFields.GetValue('NOTE')) = 0 then\n"
                "    zqFields.SetState('NOTE', zqFS_Error, 'not approved')\n"
                "  else zqFields.SetState('NOTE', zqFS_Okay, '');\nend;\n"
                "procedure EventOnSave;\nbegin\n"
                "  if Pos('approved', zqFields.GetValue('NOTE')) > 0 then\n"
                "    zqFields.SetValue('NOTE', zqFields.GetValue('NOTE') + ' by script');\nend;\n"
                "begin end.")));
    });
    if (!core)
        return;
    EXPECT_EQ(core->IndexMask.GetDirectFieldValue(QStringLiteral("AMOUNT"), true).toString(),
              QStringLiteral("42"));
    core->ImportBlobs(m_stack, {file(QStringLiteral("letter.txt"), "Dear operator")}, false);
    select(*core, stackPages(*core));

    core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("draft"));
    TIdType tack;
    EXPECT_FALSE(core->CreateTack(tack)) << "the note's check refused it";
    EXPECT_EQ(core->ActiveApplication.HeaderFields[1].State, zqFS_Error);
    core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("approved"));
    ASSERT_TRUE(core->CreateTack(tack));
    core->LoadTackListView(m_bindings);
    ASSERT_TRUE(core->ExportOneTack(tack, true));

    TzqQueueManager queue;
    TDocumentQueueRecord exported;
    ASSERT_TRUE(queue.GetQueueRecord(exported, tack, -1, true)) << queue.Message.toStdString();
    EXPECT_EQ(fieldValues(exported),
              (QStringList{QStringLiteral("AMOUNT=42"), QStringLiteral("NOTE=approved by script")}));
    core->CloseApplication(true);
}

} // namespace
} // namespace zq::dovra::test
