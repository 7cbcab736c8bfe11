// Recognition engines whose package brings a script: the script sees and changes the result.

#include "script/zqRecognitionScripts.h"
#include "yonx/EngineFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace zq::test;

namespace zq {
namespace {

// Puts the script factory on top of the engine fixture: the base is set up first and torn down
// last, with the factory emptied in between.
class RecognitionScriptTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        InstallRecognitionScripts();
    }
    void TearDown() override
    {
        SetRecognitionScriptFactory({});
        EngineTest::TearDown();
    }

    // Keeps page, rectangle and unit fixed so that only the scripts differ between calls. On false
    // the reason is in the manager's Message.
    bool recognise(TzqClientEngineManager &manager, qint32 id, const QByteArray &fieldScript, QString &text)
    {
        return manager.ExecuteRecognition(id, QStringLiteral("/p/page.tif"), TRect{10, 20, 300, 400}, zqLU_mm,
                                          fieldScript, text);
    }
};

TEST_F(RecognitionScriptTest, EngineAndFieldScriptsChangeTheResultOrStopIt)
{
    TzqClientEngineManager manager;
    const qint32 id = load(manager, QStringLiteral("zqtest_recowide"), zqET_RecognitionEngine, true);
    QString text;
    // A field script alone does not run.
    ASSERT_TRUE(recognise(manager, id, "begin RecoResult := 'field'; end.", text))
        << manager.Message.toStdString();
    EXPECT_EQ(text, QStringLiteral("R:/p/page.tif"));

    manager.Engines[id].Script = QStringLiteral("begin RecoResult := UpperCase(RecoResult); end.");
    // A field script of nothing but white space adds nothing, and the engine script's result
    // stands.
    ASSERT_TRUE(recognise(manager, id, " \r\n", text)) << manager.Message.toStdString();
    EXPECT_EQ(text, QStringLiteral("R:/P/PAGE.TIF"));
    // Both scripts work on the same RecoResult: the upper case comes from the engine script, the
    // exclamation mark from the field script.
    ASSERT_TRUE(recognise(manager, id, "begin RecoResult := RecoResult + '!'; end.", text));
    EXPECT_EQ(text, QStringLiteral("R:/P/PAGE.TIF!"));

    // Stopping makes the call return false, and the script's StopMsg appears in parentheses in the
    // message.
    manager.Engines[id].Script = QStringLiteral("begin StopReco := True; StopMsg := 'bad quality'; end.");
    EXPECT_FALSE(recognise(manager, id, {}, text));
    EXPECT_EQ(manager.Message, QStringLiteral("processing stopped by engine script (bad quality)!"));

    // A run-time error in the script comes back as false with a message, not as an exception out
    // of the call.
    manager.Engines[id].Script = QStringLiteral("begin RecoResult := 1 div 0; end.");
    EXPECT_FALSE(recognise(manager, id, {}, text));
    EXPECT_FALSE(manager.Message.isEmpty());
    // The lock was given back: the next call runs.
    manager.Engines[id].Script.clear();
    EXPECT_TRUE(recognise(manager, id, {}, text)) << manager.Message.toStdString();
}

// Script code is kept by the text: a changed text compiles again, an earlier one comes back.
TEST_F(RecognitionScriptTest, AChangedScriptTextIsCompiledAgain)
{
    TzqClientEngineManager manager;
    const qint32 id = load(manager, QStringLiteral("zqtest_recowide"), zqET_RecognitionEngine, true);
    const QString one = QStringLiteral("begin RecoResult := RecoResult + '1'; end.");
    const QString two = QStringLiteral("begin RecoResult := RecoResult + '2'; end.");
    QString text;
    // The first text returns after the second, so code kept for the wrong text would show as a
    // wrong digit. Each call starts from the engine's own result, which is why the digits do not
    // pile up to 121.
    for (const auto &[script, expected] : {std::pair{one, "R:/p/page.tif1"}, std::pair{two, "R:/p/page.tif2"},
                                           std::pair{one, "R:/p/page.tif1"}}) {
        manager.Engines[id].Script = script;
        ASSERT_TRUE(recognise(manager, id, {}, text)) << manager.Message.toStdString();
        EXPECT_EQ(text.toStdString(), expected);
    }
    // A text that does not compile fails the call; code kept from the earlier texts does not step
    // in for it.
    manager.Engines[id].Script = QStringLiteral("begin RecoResult := ; end.");
    EXPECT_FALSE(recognise(manager, id, {}, text));
}

TEST_F(RecognitionScriptTest, ZoneScriptsRunOncePerZone)
{
    TzqClientEngineManager manager;
    const qint32 id = load(manager, QStringLiteral("zqtest_sco"), zqET_RecognitionEngine, true);
    manager.Engines[id].Script = QStringLiteral("var Count: Integer;\nbegin\n  Count := Count + 1;\n  "
                                                "RecoResult := RecoResult + '#' + IntToStr(Count);\nend.");
    TzqSCOZones zones;
    ASSERT_TRUE(manager.ExecuteSCORecognition(id, QStringLiteral("/p/sco_1.tif"), zones))
        << manager.Message.toStdString();
    ASSERT_EQ(zones.size(), 2);
    // The script's global lives on from zone to zone within one call: the first zone raises Count
    // to 1, the second to 2, hence #2.
    EXPECT_EQ(zones[1].Text, QStringLiteral("zone1#2"));
    EXPECT_EQ(zones[1].Rect.Right, 200);
}

// Engines serve one call after another: a call never meets what an earlier call's script left (its
// globals, objects it made, the variables of that call), also on many threads at once.
TEST(RecognitionScriptEngines, NoCallSeesAnotherCallsState)
{
    // Each script appends 1 only when it starts from fresh state. A surviving Count or list would
    // give 2, and a surviving StopReco or StopMsg would give leak.
    const QString scripts[] = {
        QStringLiteral(
            "var Count: Integer;\nbegin Count := Count + 1; RecoResult := RecoResult + IntToStr(Count); "
            "end."),
        QStringLiteral("var L: TStringList;\nbegin if L = nil then L := TStringList.Create; L.Add('x');\n"
                       "RecoResult := RecoResult + IntToStr(L.Count); end."),
        QStringLiteral("begin if StopReco or (StopMsg <> '') then RecoResult := 'leak' else "
                       "RecoResult := RecoResult + '1'; StopReco := True; StopMsg := 'seen'; end."),
    };
    const auto call = [&](bool form, const QString &input, QString &result) {
        for (const QString &script : scripts) {
            // The engine works on these variables and the result is read back from them, so they
            // are declared first and outlive it.
            TzqRecognitionScriptVariables vars;
            vars.RecoResult = rtl::Variant(input);
            const auto engine = MakeRecognitionScript(form, vars);
            engine->Run(script);
            // Appends to the caller's string, a space after each script, so callers pass an empty
            // one for each round.
            result += vars.RecoResult.toString() + u' ';
        }
    };
    for (const bool form : {true, false})
        for (int i = 0; i < 3; ++i) {
            QString result;
            call(form, QStringLiteral("a"), result);
            EXPECT_EQ(result, QStringLiteral("a1 a1 a1 ")) << form << i;
        }

    std::vector<std::thread> threads;
    // The threads only count mismatches; the one check is made after they have ended.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own input, so a result that strayed over from another thread
            // shows up as a wrong digit.
            const QString input = QString::number(t);
            for (int i = 0; i < 30; ++i) {
                QString result;
                // Even threads use one form and odd threads the other, three of each, running side
                // by side.
                call(t % 2 == 0, input, result);
                // For thread 4 the expected text is "41 41 41 ": join puts spaces between the
                // parts and the last one is added.
                if (result != QStringList(3, input + u'1').join(u' ') + u' ')
                    ++wrong;
            }
        });
    // The threads hold references to the scripts, the lambda and the counter, so they must end
    // before these go out of scope.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace zq
