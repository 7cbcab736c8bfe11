// The "Train" button and the extra view's training zone on an index mask made in the test.
#include "MaskFixture.h"

#include "main/ExtraViewUnit.h"
#include "main/zqExtraCommands.h"
#include "platform/imagingkit/KitImaging.h"
#include "platform/imagingkit/KitViewer.h"

#include <QtGui/QImage>

namespace zq::dovra::test {
namespace {

// The fixture for two header fields: index 0 is the training key, index 1 the field that can be
// trained. Messages go to m_host, which records them and gives the set answer.
class TrainingCommandsTest : public MaskTest
{
protected:
    void openWithKey()
    {
        TzqSchemeFields header;
        header << schemeField(QStringLiteral("CUSTOMER")) << schemeField(QStringLiteral("AMOUNT"));
        // The fields are prepared before open(), which takes them to build the mask.
        header[0].TrainingKeyField = true;
        header[0].DisplayText = QStringLiteral("Customer");
        header[1].Trainable = true;
        open(header);
        m_core->WindowHost = &m_host;
    }
    // Gathers the recorded messages, so that a failed check can print what the operator would have
    // seen.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const TzqMessageBox &b : m_host.boxes)
            texts << b.Text;
        return texts;
    }
};

TEST_F(TrainingCommandsTest, TrainWithAnEmptyKeyFieldWarnsAndTheButtonStaysUp)
{
    openWithKey();
    TzqExtraCommands commands(*m_core);
    int states = 0;
    commands.Hooks.SetButtonStates = [&] { ++states; };
    // True asks to start training. The result is whether the button stays down, and with the key
    // field empty it must not.
    EXPECT_FALSE(commands.TrainingButtonClick(true));
    EXPECT_FALSE(m_core->ActiveApplication.TrainingMode);
    ASSERT_FALSE(m_host.boxes.isEmpty());
    // The warning is expected as its key and argument joined by a bar. The argument is the field's
    // DisplayText "Customer", not its name "CUSTOMER".
    EXPECT_TRUE(m_host.boxes.last().Text.contains(QStringLiteral("TRAININGKEYFIELDWARNING|Customer")))
        << shownTexts().join(u'\n').toStdString();
    EXPECT_TRUE(field(0).EditBox->isEnabled()) << "the key field keeps its scheme's state";
    // Training never began, so there was no button state to refresh.
    EXPECT_EQ(states, 0);
}

TEST_F(TrainingCommandsTest, FinishingTrainingAlwaysLeavesTrainingModeAndFreesTheKeyFields)
{
    openWithKey();
    TzqExtraCommands commands(*m_core);
    bool cleared = false;
    commands.Hooks.ClearViewerRect = [&] { cleared = true; };
    // With a key value the start attempt further down gets past the empty-field warning and as far
    // as the server.
    m_core->IndexMask.SetHeaderFieldValue(0, QStringLiteral("42"));
    // The state of a running training is set up by hand, mode on and key field locked, because no
    // server is there to start one.
    m_core->ActiveApplication.TrainingMode = true;
    field(0).EditBox->setEnabled(false);
    m_host.answer = mrNo; // not stored
    EXPECT_FALSE(commands.TrainingButtonClick(false));
    EXPECT_FALSE(m_core->ActiveApplication.TrainingMode);
    EXPECT_TRUE(field(0).EditBox->isEnabled());
    EXPECT_TRUE(cleared);

    // Starting without a reachable server: the failure is shown, training does not start.
    m_host.boxes.clear();
    m_core->YonxClient = std::make_unique<TzqYonxClientTools>(QStringLiteral("http://127.0.0.1:9/"));
    EXPECT_FALSE(commands.TrainingButtonClick(true));
    EXPECT_FALSE(m_core->ActiveApplication.TrainingMode);
    EXPECT_TRUE(shownTexts().join(u'\n').contains(QStringLiteral("Training exception (")))
        << shownTexts().join(u'\n').toStdString();
}

TEST_F(TrainingCommandsTest, ExtraViewTrainsTheFocusedFieldWithTheRecognisedZoneInTwips)
{
    openWithKey();
    TzqApplication &app = m_core->ActiveApplication;
    app.TrainingMode = true;
    app.View.FieldFocus = 1;
    // Comes back as Training.Page 1, one less than the page on view.
    app.View.PageId = 2;
    app.View.ZoneId = 0;
    TzqSCOZone zone;
    // Left, top, right and bottom, so the zone is 50 wide and 30 high.
    zone.Rect = {100, 200, 150, 230};
    app.View.SCOZones = {zone};
    TExtraViewForm form;
    form.DovraTools = m_core.get();
    QImage page(600, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    // An image keeps whole dots per metre: 300 dpi becomes 11811, which reads back as slightly
    // less than 300. The expected values are therefore worked out from the viewer's own
    // resolution.
    page.setDotsPerMeterX(qRound(300 / 0.0254));
    page.setDotsPerMeterY(qRound(300 / 0.0254));
    const QString png = m_dir.file(QStringLiteral("page.png"));
    ASSERT_TRUE(page.save(png, "PNG"));
    imagingkit::TGdPNetImaging kit;
    const int image = kit.CreateGdPictureImageFromFile(png);
    ASSERT_EQ(form.GdViewer->DisplayFromGdPictureImage(image), 0);
    const double res = form.GdViewer->HorizontalResolution();
    ASSERT_GT(res, 0);

    // A plain click trains the zone; with Ctrl held the same handler takes over the text, as the
    // next test shows.
    form.GdViewerViewerMouseUp(Qt::LeftButton, Qt::NoModifier);
    const TzqTrainingField &t = field(1).Training;
    EXPECT_TRUE(t.Trained);
    EXPECT_EQ(t.Page, 1);
    // The recognised zone grown by a fifth in all four numbers, then in twips.
    EXPECT_DOUBLE_EQ(t.TwipsZone.Left, 120 / res * 1440);
    EXPECT_DOUBLE_EQ(t.TwipsZone.Top, 240 / res * 1440);
    EXPECT_DOUBLE_EQ(t.TwipsZone.Width, 60 / res * 1440);
    EXPECT_DOUBLE_EQ(t.TwipsZone.Height, 36 / res * 1440);
    EXPECT_FALSE(field(0).Training.Trained) << "only the focused field";
    (void)kit.ReleaseGdPictureImage(image);
}

// Ctrl-click in the extra view takes the zone's text into the focused header field even when the
// field is read-only, and the binding counts as changed.
TEST_F(TrainingCommandsTest, ExtraViewCtrlClickFillsEvenAReadOnlyFieldAndMarksTheChange)
{
    TzqSchemeFields header;
    header << schemeField(QStringLiteral("CUSTOMER"));
    header[0].ReadOnly = true;
    open(header);
    m_core->WindowHost = &m_host;
    TzqApplication &app = m_core->ActiveApplication;
    app.View.ActiveWorkSpace = TzqWorkSpace::zqWS_Header;
    app.View.FieldFocus = 0;
    app.View.ZoneId = 0;
    app.View.ZoneCount = 0;
    // Starts as false, so that the flag checked at the end can only come from the click.
    app.View.IndexChanged = false;
    TExtraViewForm form;
    form.DovraTools = m_core.get();
    // No recognised zones are set up here; the text comes from the hint's row. Its outer spaces
    // must be gone when it reaches the field.
    form.SCOHint->SetHintRows({QStringLiteral(" Kestrel Ltd ")});

    form.GdViewerViewerMouseUp(Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(m_core->IndexMask.GetDirectFieldValue(QStringLiteral("CUSTOMER"), true).toString(),
              u"Kestrel Ltd");
    EXPECT_TRUE(app.View.IndexChanged) << "a value taken from the page is a change of the binding";
}

} // namespace
} // namespace zq::dovra::test
