/*
 * Covers recognition through the engine manager, one level above single function calls, and the
 * names of length units. ExecuteRecognition sends configuration, unit, area and file as separate
 * calls and returns the text of the last; ExecuteSCORecognition collects a list of zones, each
 * with its rectangle and text. The refusals are tested with engines in different states, whose
 * messages name the obstacle met.
 */
#include "EngineFixture.h"

using namespace zq::test;

namespace zq {
namespace {

using RecognitionTest = EngineTest;

TEST_F(RecognitionTest, RecognitionSendsConfigUnitAreaAndFileAndReturnsTheText)
{
    TzqClientEngineManager manager;
    const qint32 id = load(manager, QStringLiteral("zqtest_recowide"), zqET_RecognitionEngine, true,
                           QStringLiteral("lang=de"));
    (void)callLog(manager, id);
    QString text;
    ASSERT_TRUE(manager.ExecuteRecognition(id, QStringLiteral("/p/page.tif"), TRect{10, 20, 300, 400},
                                           zqLU_mm, QByteArray(), text))
        << manager.Message.toStdString();
    EXPECT_EQ(text, QStringLiteral("R:/p/page.tif"));
    EXPECT_TRUE(manager.Message.startsWith(u"successfully recognized ("));
    // The order matters: the settings must reach the library before call 200, which does the work.
    // The configuration already sent at load goes out again, as 110 appears here although the log
    // was emptied before.
    EXPECT_EQ(callLog(manager, id),
              QStringLiteral("110:lang=de\n112:zqLU_mm\n120:10,20,300,400\n200:/p/page.tif\n999:\n"));
}

TEST_F(RecognitionTest, ZoneRecognitionReadsEachZonesRectangleAndText)
{
    TzqClientEngineManager manager;
    const qint32 id = load(manager, QStringLiteral("zqtest_sco"), zqET_RecognitionEngine, true);
    TzqSCOZones zones;
    ASSERT_TRUE(manager.ExecuteSCORecognition(id, QStringLiteral("/p/sco_1.tif"), zones))
        << manager.Message.toStdString();
    ASSERT_EQ(zones.size(), 2);
    EXPECT_EQ(zones[1].Rect.Left, 110);
    EXPECT_EQ(zones[1].Rect.Top, 20);
    EXPECT_EQ(zones[1].Rect.Right, 200);
    EXPECT_EQ(zones[1].Rect.Bottom, 40);
    EXPECT_EQ(zones[1].Text, QStringLiteral("zone1"));
    EXPECT_EQ(zones[0].Page, 0);
}

TEST_F(RecognitionTest, RefusalsAndLibraryErrorsFailWithTheirTexts)
{
    TzqClientEngineManager manager;
    const qint32 exitId = load(manager, QStringLiteral("zqtest_userexit"), zqET_UserExit, true);
    const qint32 reco = load(manager, QStringLiteral("zqtest_recowide"), zqET_RecognitionEngine, true,
                             QStringLiteral("fail=120;failmsg=bad area"));
    // Registered but never initialised, which gives the second refusal below.
    const qint32 idle =
        manager.RegisterEngine(QStringLiteral("idle"), engineFile(QStringLiteral("zqtest_reco8")), QString(),
                               QByteArray(), false, zqET_RecognitionEngine);
    QString text = QStringLiteral("stale");
    TzqSCOZones zones;
    struct Case
    {
        qint32 id;
        const char *message;
    };
    // The last engine loads without trouble because its configuration fails only call 120, the
    // area, which initialisation does not make. Its message wraps the error text of that call.
    const Case cases[] = {
        {42, "invalid engine id (42)"},
        {idle, "engine is not initialized (exception state: False)"},
        {exitId, "wrong engine type selected"},
        {reco, "recognition engine library returned an error (120) - Exception - engine library returned an "
               "error (120 - bad area)"},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(manager.ExecuteRecognition(c.id, QStringLiteral("f.tif"), TRect{}, zqLU_Pixel,
                                                QByteArray(), text));
        EXPECT_EQ(manager.Message, QString::fromLatin1(c.message));
        EXPECT_TRUE(text.isEmpty());
    }
    // The lock is free again after a refusal that held it.
    EXPECT_FALSE(manager.ExecuteSCORecognition(exitId, QStringLiteral("f.tif"), zones));
    EXPECT_EQ(manager.Message, QStringLiteral("wrong engine type selected"));
}

TEST(LengthUnitTest, NamesWithAndWithoutPrefixAndBrackets)
{
    struct Case
    {
        const char *text;
        TzqLengthUnit unit;
        bool ok;
    };
    // Short names match in upper or lower case, but the prefix has to be spelled exactly: MM is
    // accepted, ZQLU_MM is not. A name that is not known gives zqLU_Pixel, so only ok tells it
    // from a real Pixel.
    const Case cases[] = {{"[mm]", zqLU_mm, true},     {"mm", zqLU_mm, true},
                          {"MM", zqLU_mm, true},       {"zqLU_mm", zqLU_mm, true},
                          {"Pixel", zqLU_Pixel, true}, {"ZQLU_MM", zqLU_Pixel, false},
                          {"yard", zqLU_Pixel, false}};
    for (const Case &c : cases) {
        // Starts with the wrong answer, so that a conversion that never sets ok is noticed.
        bool ok = !c.ok;
        EXPECT_EQ(StrToLengthUnit(QString::fromLatin1(c.text), QStringLiteral("zqLU_"), &ok), c.unit)
            << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    // With both flags false the name keeps its prefix; with both true it loses it and gains
    // brackets.
    EXPECT_EQ(LengthUnitToStr(zqLU_mm, false, false), QByteArray("zqLU_mm"));
    EXPECT_EQ(LengthUnitToStr(zqLU_Inch, true, true), QByteArray("[Inch]"));
}

} // namespace
} // namespace zq
