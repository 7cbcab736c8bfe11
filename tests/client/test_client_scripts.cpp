// Event scripts of the index mask: the engine's compiled-code caches, how events run (nested runs,
// failures, routines a script does not declare) and what scripts do through "zqFields" and
// "zqTable".
#include "MaskFixture.h"

#include "client/zqDovraScriptEngine.h"
#include "platform/scripter/Scripter.h"
#include "script/zqCache.h"
#include "support/FreezeWatch.h"
#include "ui/zqGUI.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>

#include <algorithm>

namespace zq::dovra::test {
namespace {

using rtl::Variant;

// Two ways lead into a script here. A field's own script comes in with the scheme given to open()
// and runs through its events; run() compiles a separate text and executes it at once over the
// same mask. The results are read back from the widgets with text(), so a test sees what the
// operator would see, not just what the script believed it wrote.
class ClientScripts : public MaskTest
{
protected:
    // Runs the main block of a script (an add-in's) over the open mask; false when it failed.
    bool run(const QString &Script, QString *Error = nullptr)
    {
        // A text that does not compile throws from here instead of making run() return false. Runs
        // share one tag and are told apart by the hash of the source. The holder stays in a local
        // variable because the execution below only gets its raw pointer.
        auto holder = m_core->InitScriptEngine("ADI.test", Script.toLatin1());
        QString error;
        TzqScriptResources resources;
        // The empty routine name selects the main block; an event passes its routine name in this
        // place.
        const bool done = m_core->ExecuteEventScript(holder.get(), QByteArray(), error, resources,
                                                     QStringLiteral("test"), false, true);
        // Written on success too, so text left from an earlier run does not survive in the
        // caller's variable.
        if (Error)
            *Error = error;
        return done;
    }
    // The value of a subroutine of the tag's script as compiled now.
    static Variant call(TzqEventScripter &Holder, const QString &Routine)
    {
        // The cast is unchecked and the pointer is used at once, so the holder must come from a
        // script that is not blank: a blank one has a null Scripter. Calling the engine directly
        // goes past ExecuteEventScript and its error reporting.
        return static_cast<TzqDovraClientScripter *>(Holder.Scripter.get())
            ->Engine()
            .ExecuteSubroutine(Routine);
    }
    // Works for memo and single-line fields. Other kinds give an empty string, which compares
    // equal to an empty field, so check boxes and combo boxes have to be read through their own
    // widgets.
    QString text(qint32 Field)
    {
        if (auto *memo = qobject_cast<QPlainTextEdit *>(field(Field).MemoBox.data()))
            return memo->toPlainText();
        auto *edit = qobject_cast<QLineEdit *>(field(Field).EditBox.data());
        return edit ? edit->text() : QString();
    }
    // Name is appended as it is, without a separator, and must be the name as stored on disk, with
    // the characters that are escaped there already replaced.
    QString compilerFile(const QString &Name) { return m_core->GetCompilerCachePath() + Name; }
};

// The value 1 differs from the 2 and 666 of the other versions of Answer, so the number alone
// tells which code ran.
const QByteArray kAnswer = "function Answer: Integer; begin Result := 1; end;\nbegin end.";

TEST_F(ClientScripts, CompiledCodeIsKeptInMemoryAndFilesUnderTheTagAndTheSourceHash)
{
    open({schemeField(QStringLiteral("A"))});
    auto first = m_core->InitScriptEngine("HED.A", kAnswer);
    EXPECT_EQ(call(*first, QStringLiteral("Answer")).toInteger(), 1);
    const QByteArray hash = m_core->GetScriptHash(kAnswer);
    EXPECT_EQ(hash.size(), 32);
    EXPECT_TRUE(QFile::exists(compilerFile(QStringLiteral("HED.A.pcode"))));
    QByteArray pcode;
    // Has to succeed first: otherwise the refusals further down could simply mean that nothing was
    // ever written.
    ASSERT_TRUE(m_core->LoadScriptCache("HED.A", hash, pcode));

    // Another text under the same tag is another entry: memory never answers with stale code.
    const QByteArray changed = "function Answer: Integer; begin Result := 2; end;\nbegin end.";
    // The temporary holder lives to the end of the whole expression, long enough for call() to use
    // its engine.
    EXPECT_EQ(call(*m_core->InitScriptEngine("HED.A", changed), QStringLiteral("Answer")).toInteger(), 2);
    // The file names depend on the tag alone, so compiling the second text replaced the files of
    // the first, and the first text's hash no longer matches them.
    EXPECT_FALSE(m_core->LoadScriptCache("HED.A", hash, pcode)) << "the files now hold the new script";

    // A new program version compiles every script again.
    const QByteArray before = m_core->GetScriptHash(changed);
    // The version goes into the hash together with the source. The same text therefore gets a new
    // hash, and the files written a moment ago stop matching without being deleted.
    m_core->ClientVersion += ".1";
    EXPECT_NE(m_core->GetScriptHash(changed), before);
    EXPECT_FALSE(m_core->LoadScriptCache("HED.A", m_core->GetScriptHash(changed), pcode));
}

TEST_F(ClientScripts, FileCodeIsTrustedOnlyWithTheHashOfItsSourceAndOfItself)
{
    open({schemeField(QStringLiteral("A"))});
    (void)m_core->InitScriptEngine("HED.A", kAnswer);
    const QByteArray hash = m_core->GetScriptHash(kAnswer);
    QByteArray pcode;
    ASSERT_TRUE(m_core->LoadScriptCache("HED.A", hash, pcode));

    // Code put in place of the compiled one (its .hash untouched) is refused and the script compiles
    // from its source again, also after the memory was emptied.
    (void)m_core->InitScriptEngine("HED.B",
                                   "function Answer: Integer; begin Result := 666; end;\nbegin end.");
    // QFile::copy does not overwrite an existing file, so the old one has to go first.
    QFile::remove(compilerFile(QStringLiteral("HED.A.pcode")));
    ASSERT_TRUE(QFile::copy(compilerFile(QStringLiteral("HED.B.pcode")),
                            compilerFile(QStringLiteral("HED.A.pcode"))));
    // The copied file is well-formed code that was really compiled, only for another tag. It is
    // turned down because it does not fit the .hash file beside it, not because it cannot be read.
    EXPECT_FALSE(m_core->LoadScriptCache("HED.A", hash, pcode));
    // With the entry still in memory the next call could be answered from there and would say
    // nothing about the files. After clearing, an answer of 666 would mean that the swapped code
    // had been loaded.
    m_core->ScriptCache->Clear();
    EXPECT_EQ(call(*m_core->InitScriptEngine("HED.A", kAnswer), QStringLiteral("Answer")).toInteger(), 1);
    EXPECT_TRUE(m_core->LoadScriptCache("HED.A", hash, pcode)) << "compiling wrote both files anew";

    // A missing .hash file forces compiling although the code is there.
    QFile::remove(compilerFile(QStringLiteral("HED.A.hash")));
    // The .pcode file is the good one just written by the recompile, so the missing .hash file is
    // the one reason left for the refusal.
    EXPECT_FALSE(m_core->LoadScriptCache("HED.A", hash, pcode));

    // Names from the server stay inside the folder.
    (void)m_core->InitScriptEngine("ADI.../../x", kAnswer);
    // Only the slashes are replaced, the dots stay: "ADI." followed by "../../x" becomes the
    // single file name "ADI...%2F..%2Fx.pcode", which no longer contains a path step.
    EXPECT_TRUE(QFile::exists(compilerFile(QStringLiteral("ADI...%2F..%2Fx.pcode"))));
    // Saving takes the code from the memory cache, and no script was ever compiled under this tag.
    EXPECT_FALSE(m_core->SaveScriptCache("ADI.none", hash)) << "nothing in memory to save";
}

TEST_F(ClientScripts, ExternalLibrariesAndBrokenScriptsDoNotCompile)
{
    open({schemeField(QStringLiteral("A"))});
    // The declaration is complete and names an ordinary C library function, so the external clause
    // is what gets refused and not a slip in the syntax.
    const QByteArray external = "function labs(n: Int64): Int64; cdecl; external 'libc.so.6';\nbegin end.";
    // Written out instead of using EXPECT_THROW because the message has to be examined: a plain
    // syntax error would throw the same exception type.
    try {
        (void)m_core->InitScriptEngine("HED.A", external);
        ADD_FAILURE() << "an external routine compiled";
    } catch (const rtl::Exception &e) {
        EXPECT_TRUE(e.Message.contains(u"not allowed")) << e.Message.toStdString();
    }
    EXPECT_THROW((void)m_core->InitScriptEngine("HED.A", "begin x := ; end."), rtl::Exception);
    // The holder itself is still returned and only its Scripter is null, so code that wants to run
    // something has to test that member, not the holder.
    EXPECT_EQ(m_core->InitScriptEngine("HED.A", "  ")->Scripter, nullptr) << "a blank script needs no engine";
}

TEST_F(ClientScripts, EventsRunDeclaredRoutinesNestedRunsAndFailuresOfOneField)
{
    TzqSchemeField a = schemeField(QStringLiteral("A"));
    // The routine and the main block write different words, so the field shows which of them ran:
    // "saved", "main", or nothing at all.
    a.Script = "procedure EventOnSave; begin zqFields.SetValue('A', 'saved'); end;\n"
               "begin zqFields.SetValue('A', 'main'); end.";
    TzqSchemeField broken = schemeField(QStringLiteral("BROKEN"));
    broken.Script = "procedure EventOnSave; begin raise Exception.Create('no way'); end;\nbegin end.";
    TzqSchemeField check = schemeField(QStringLiteral("C"), zqSFT_Checkbox);
    // The condition on LOG ends the recursion. Only the first run finds exactly "S" and changes
    // the check box; the nested run finds "SS" and leaves it alone.
    check.Script =
        "procedure EventOnSelect;\nbegin\n  zqFields.SetValue('LOG', zqFields.GetValue('LOG') + 'S');\n"
        "  if zqFields.GetValue('LOG') = 'S' then zqFields.SetValue('C', False);\nend;\nbegin end.";
    // The position in this list is the index used below: 0 is A, 1 is BROKEN, 2 is C and 3 is LOG.
    open({a, broken, check, schemeField(QStringLiteral("LOG"))});

    // A routine the script does not declare runs nothing, not even the main block.
    QString error;
    // A missing routine counts as success, so events can be sent to fields whose scripts do not
    // handle them without raising an error.
    EXPECT_TRUE(m_core->ExecuteEventScript(field(0).Scripter.get(), "EventOnEnter", error, a.ScriptResources,
                                           QStringLiteral("A"), false, false));
    EXPECT_EQ(text(0), QString());

    // One field's failing script shows one message; the other fields' scripts still run.
    m_core->ExecuteFieldScripts(QStringLiteral("EventOnSave"));
    EXPECT_EQ(text(0), QStringLiteral("saved"));
    // Stops the test when the count is wrong, because the lines below read the first box.
    ASSERT_EQ(m_host.boxes.size(), 1);
    // The box names both the routine and the field it came from, which is how an operator can tell
    // which of several scripts failed.
    EXPECT_TRUE(m_host.boxes[0].Text.contains(u"Subroutine: EventOnSave\r\nOrigin: BROKEN"))
        << m_host.boxes[0].Text.toStdString();
    EXPECT_TRUE(m_host.boxes[0].Text.contains(u"no way"));

    // A script that changes its own check box raises its own event again: the nested run has an engine
    // of its own, and the outer one goes on.
    qobject_cast<QCheckBox *>(field(2).CheckBox.data())->setChecked(true);
    // Checking the box runs the event: LOG becomes "S" and the script unchecks the box. That
    // raises the event again inside the first run, LOG becomes "SS", the condition is false, and
    // both runs return.
    EXPECT_EQ(text(3), QStringLiteral("SS"));
    EXPECT_FALSE(qobject_cast<QCheckBox *>(field(2).CheckBox.data())->isChecked());
    EXPECT_TRUE(field(2).Scripter->Lock.TryEnter()) << "the holder's lock is free again";
}

// A release script that lets a binding with errors go keeps that answer when it changes its own
// check box: the nested event runs on an engine of its own, and making that engine does not take the
// permission back.
TEST_F(ClientScripts, AReleaseAllowedWithErrorsStaysAllowedThroughANestedEvent)
{
    TzqSchemeField check = schemeField(QStringLiteral("C"), zqSFT_Checkbox);
    // Setting the check box raises EventOnSelect while EventOnRelease of the same script is still
    // running, after the permission was given. That order matters: given after the nested event,
    // the permission could not be lost to it.
    check.Script = "procedure EventOnRelease;\nbegin\n  zqApplication.AllowErrorRelease := True;\n"
                   "  zqFields.SetValue('C', True);\nend;\n"
                   "procedure EventOnSelect; begin zqFields.SetValue('LOG', 'selected'); end;\nbegin end.";
    open({check, schemeField(QStringLiteral("LOG"))});
    ASSERT_NE(m_core->ApplScriptingHandler, nullptr);
    // Starts from false, so a true value at the end can only come from the script.
    m_core->ApplScriptingHandler->AllowErrorRelease = false;
    m_core->ExecuteFieldScripts(QStringLiteral("EventOnRelease"));
    // Without proof that the nested event took place, the check of the permission below would say
    // nothing about nesting.
    EXPECT_EQ(text(1), QStringLiteral("selected")) << "the nested event ran";
    EXPECT_TRUE(m_core->ApplScriptingHandler->AllowErrorRelease);
    EXPECT_TRUE(m_host.boxes.isEmpty()) << m_host.boxes.value(0).Text.toStdString();
}

// A script that runs past the limit gets the operator an offer to stop it: stopped, the run ends as
// halted, whether it loops or waits in a long pause, and the mask keeps what was typed; kept
// waiting, the run goes on to its end.
TEST_F(ClientScripts, LongRunsOfferTheOperatorAStopAndEndAsHalted)
{
    open({schemeField(QStringLiteral("TEXT")), schemeField(QStringLiteral("OUT"))});
    auto *edit = qobject_cast<QLineEdit *>(field(0).EditBox.data());
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("typed by hand"));
    // In milliseconds. Short enough to keep the test quick, and far below the pauses used in the
    // scripts.
    m_core->ScriptStopOfferMs = 100;
    // Counts only the offers, since the host collects other message boxes in the same list. The
    // list grows over the whole test, so each check compares with a count taken just before its
    // run.
    const auto offers = [this] {
        qsizetype n = 0;
        for (const TzqMessageBox &box : std::as_const(m_host.boxes))
            n += box.Text.contains(u"has been running for") ? 1 : 0;
        return n;
    };
    m_host.answer = mrYes;
    // Four ways of being stuck: an empty loop, a long Sleep, a long Delay with work after it, and
    // a loop inside a subroutine. The pauses last 600000 ms, ten minutes, so they must be broken
    // off in the middle and not merely checked when they end.
    for (const char *script : {"begin while True do; end.", "begin Sleep(600000); end.",
                               "begin Delay(600000); zqFields.SetValue('OUT', 'after'); end.",
                               "procedure Spin; begin repeat until False; end;\nbegin Spin; end."}) {
        SCOPED_TRACE(script);
        const qsizetype before = offers();
        QString error;
        EXPECT_FALSE(run(QString::fromLatin1(script), &error));
        EXPECT_TRUE(error.contains(u"script halted")) << error.toStdString();
        // Exactly one more: the first Yes ends the run, and the operator is not asked again for
        // the same script.
        EXPECT_EQ(offers(), before + 1);
        EXPECT_EQ(text(0), QStringLiteral("typed by hand"));
        // The script with Delay would write "after" here if it were carried on behind the
        // interrupted pause.
        EXPECT_EQ(text(1), QString());
    }
    // Kept waiting: asked again after each limit, and the script finishes its work.
    m_host.answer = mrNo;
    const qsizetype before = offers();
    QString error;
    // A pause of 700 ms passes the limit of 100 ms several times. The script must still reach the
    // statement after it, as a declined offer must not cut the pause short in a way that ends the
    // run.
    EXPECT_TRUE(run(QStringLiteral("begin Sleep(700); zqFields.SetValue('OUT', 'done'); end."), &error))
        << error.toStdString();
    // Only a lower bound, because the number of offers that fit into the pause depends on the
    // speed of the machine.
    EXPECT_GE(offers(), before + 1);
    EXPECT_EQ(text(1), QStringLiteral("done"));
    EXPECT_EQ(text(0), QStringLiteral("typed by hand"));
}

// An event script that starts script threads whose scripts show boxes: the boxes come up while the
// window's thread waits for the threads, and the script goes on with each thread's answer. Stopped
// from the offer while it waits, the run ends as halted, its threads with it.
TEST_F(ClientScripts, ScriptThreadsOfAnEventScriptShowTheirBoxesAndStopWithIt)
{
    // Declared first and therefore destroyed last, so it spans both script runs of this test.
    const zq::test::FreezeWatch watch("an event script waiting for script threads that show boxes",
                                      std::chrono::seconds(60));
    open({schemeField(QStringLiteral("OUT"))});
    // The operator: closes each box of the threads with Yes (or OK).
    QStringList seen;
    QTimer operatorAnswers;
    // The timer belongs to the window's thread and fires only while that thread handles events. If
    // the waiting script blocked the thread, no box would ever be answered and the threads would
    // wait for good.
    QObject::connect(&operatorAnswers, &QTimer::timeout, [&seen] {
        // The cast also covers the ticks at which no modal widget is open or it is something other
        // than a message box; such a tick does nothing and the next one looks again.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // The text is noted before the click, which closes the box. ShowMessage offers no Yes
        // button, so the lookup gives null and OK is clicked instead; the question is answered
        // with Yes.
        seen << box->text();
        QAbstractButton *button = box->button(QMessageBox::Yes);
        (button ? button : box->button(QMessageBox::Ok))->click();
    });
    operatorAnswers.start(20);
    QString error;
    // The thread scripts are texts inside the script's text, hence the doubled quotes. The loop
    // puts its counter into each one, so the boxes can be told apart as thread 0, 1 and 2.
    ASSERT_TRUE(
        run(QStringLiteral(
                "var T: TzqScriptThreads; i: Integer; s: string;\nbegin\n"
                "  T := TzqScriptThreads.Create;\n"
                "  for i := 0 to 2 do\n"
                "    T.Add('function zqThread: Variant; begin ShowMessage(''thread ' + IntToStr(i) +\n"
                "      ' says hello''); Result := ShowMessageExt(''Go on?'', ''Thread'', MB_YESNO); end;');\n"
                "  T.Start;\n  s := '';\n"
                "  for i := 0 to 2 do s := s + VarToStr(T.GetResult(i)) + T.GetErrorMessage(i) + ',';\n"
                "  T.Free;\n  zqFields.SetValue('OUT', s);\nend."),
            &error))
        << error.toStdString();
    // Each thread adds its result, its error message and a comma. Yes is 6 and the error message
    // is empty, which makes "6," three times.
    EXPECT_EQ(text(0), QStringLiteral("6,6,6,"));
    // The threads run side by side and their boxes come up in no fixed order. Sorting makes the
    // list comparable; capital G comes before small t, so the questions stand first.
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Go on?"), QStringLiteral("Go on?"), QStringLiteral("Go on?"),
                                 QStringLiteral("thread 0 says hello"), QStringLiteral("thread 1 says hello"),
                                 QStringLiteral("thread 2 says hello")}));

    // Lowered only now: the first script waits for six boxes to be answered, which could pass 100
    // ms and bring an offer that does not belong there.
    m_core->ScriptStopOfferMs = 100;
    m_host.answer = mrYes;
    // Neither thread ends by itself; one sleeps in short steps, the other spins without a pause.
    // The statement after T.Start must not be reached, so OUT has to keep its value from the first
    // run.
    EXPECT_FALSE(
        run(QStringLiteral("var T: TzqScriptThreads;\nbegin\n  T := TzqScriptThreads.Create;\n"
                           "  T.Add('function zqThread: Variant; begin while True do Sleep(10); end;');\n"
                           "  T.Add('function zqThread: Variant; begin while True do; end;');\n"
                           "  T.Start;\n  zqFields.SetValue('OUT', 'after');\nend."),
            &error));
    EXPECT_TRUE(error.contains(u"script halted")) << error.toStdString();
    // Counted over the whole test: one offer stands for the event script with all its threads, not
    // one for each thread, and the first run brought none.
    EXPECT_EQ(
        std::count_if(m_host.boxes.cbegin(), m_host.boxes.cend(),
                      [](const TzqMessageBox &box) { return box.Text.contains(u"has been running for"); }),
        1);
    EXPECT_EQ(text(0), QStringLiteral("6,6,6,"));
}

TEST_F(ClientScripts, FieldsReadAndChangeTheMask)
{
    TzqSchemeField combo = schemeField(QStringLiteral("KIND"), zqSFT_Combobox);
    // Each entry holds a language, the text shown and the value stored. Scripts may set the field
    // by either of the last two but read back the value.
    combo.SelectionList = {{QStringLiteral("EN"), QStringLiteral("Invoice"), QStringLiteral("INV")}};
    TzqDocumentField color;
    color.Name = QStringLiteral("Color");
    color.Value = Variant(QStringLiteral("red"));
    combo.xProperties = {color};
    TzqSchemeField amount = schemeField(QStringLiteral("AMOUNT"), zqSFT_Editbox, zqFDT_Float);
    amount.Decimals = 2;
    // The scripts use names and positions side by side: 0 is OUT, 1 is AMOUNT, 2 is TEXT, 3 is
    // KIND and 4 is FLAG.
    open({schemeField(QStringLiteral("OUT"), zqSFT_Memobox), amount, schemeField(QStringLiteral("TEXT")),
          combo, schemeField(QStringLiteral("FLAG"), zqSFT_Checkbox)});
    QString error;
    ASSERT_TRUE(run(
        QStringLiteral(
            "var s: String;\nbegin\n"
            "  s := FloatToStr(zqFields.GetValue('AMOUNT')) + '|' + zqFields.GetValue('TEXT') + '|';\n"
            "  s := s + BoolToStr(zqFields.Exists(99)) + '|' + "
            "BoolToStr(VarIsNull(zqFields.GetValue(99))) + '|';\n"
            "  zqFields.SetConfidence(1, 150); s := s + FloatToStr(zqFields.GetConfidence('AMOUNT')) + '|';\n"
            "  zqFields.SetValue('AMOUNT', 1234.5); zqFields.SetValue(4, True);\n"
            "  zqFields.SetValue('KIND', 'INV'); s := s + zqFields.GetValue('KIND') + '|';\n"
            "  s := s + BoolToStr(zqFields.AddToSelectionList('KIND', 'Invoice')) + '|';\n"
            "  zqFields.AddToSelectionListExt('KIND', 'Credit', 'CRN'); zqFields.SetValue('KIND', "
            "'Credit');\n"
            "  s := s + zqFields.GetValue('KIND') + '|' + zqFields.GetPropertyValue('KIND', 'Color') + '|';\n"
            "  s := s + zqFields.GetName(2) + '|' + IntToStr(zqFields.Count);\n"
            "  zqFields.SetValue('OUT', s);\nend."),
        &error))
        << error.toStdString();
    // An empty number field reads as 0 and a field out of range gives Null. The confidence of 150
    // is cut to 100. Adding "Invoice" a second time gives False, and setting the shown text
    // "Credit" reads back as its value CRN.
    EXPECT_EQ(text(0), QStringLiteral("0||True|True|100|INV|False|CRN|red|TEXT|5"));
    // The script assigned the number 1234.5; the grouping and the second decimal come from the
    // field's type and its Decimals of 2.
    EXPECT_EQ(text(1), QStringLiteral("1,234.50"));
    EXPECT_TRUE(qobject_cast<QCheckBox *>(field(4).CheckBox.data())->isChecked());
    // Invoice and Credit: the refused duplicate left no entry behind.
    EXPECT_EQ(qobject_cast<QComboBox *>(field(3).ComboBox.data())->count(), 2);

    // A state set by a script fails the check although the value passes every rule.
    ASSERT_TRUE(m_core->IndexMask.CheckIndexMask(true, true, false, -1));
    ASSERT_TRUE(run(QStringLiteral("begin zqFields.SetState('TEXT', zqFS_Error, 'refused'); end.")));
    EXPECT_FALSE(m_core->IndexMask.CheckIndexMask(true, true, false, -1));
    EXPECT_EQ(field(2).UserMessages->Text().trimmed(), QStringLiteral("refused"));
}

TEST_F(ClientScripts, TableRowsGrowShrinkAndCarryMarks)
{
    open({schemeField(QStringLiteral("OUT"), zqSFT_Memobox)},
         {schemeField(QStringLiteral("POS")),
          schemeField(QStringLiteral("PRICE"), zqSFT_Editbox, zqFDT_Float)});
    // The count includes the heading row. Scripts count data cells from 0, so data column c and
    // row r lie at grid column c + 1 and row r + 1.
    maskTable().SetRowCount(3); // two data rows
    ASSERT_TRUE(run(QStringLiteral(
        "begin\n  zqTable.SetValue('POS', 5, 'sixth');\n"
        "  zqFields.SetValue('OUT', IntToStr(zqTable.RowCount) + '|' + zqTable.GetValue(0, 5) + '|' +\n"
        "    BoolToStr(VarIsNull(zqTable.GetValue(7, 0))) + '|' + BoolToStr(zqTable.SetValue(9, 0, 1)) + '|' "
        "+\n"
        "    BoolToStr(zqTable.AddWarning('POS', 5, 'late row')));\nend.")));
    // Writing to data row 5 made the table grow from two data rows to six, 0 to 5; with the
    // heading that is 7.
    EXPECT_EQ(maskTable().RowCount(), 7);
    // In order: six data rows, the value just written, Null for the missing column 7, False for
    // writing to the missing column 9, and False for a warning on a row that the data last read
    // from the mask does not contain yet.
    EXPECT_EQ(text(0), QStringLiteral("6|sixth|True|False|False")) << "row 5 came after the last read";

    // Marks reach the cell and fail the check; rows go in before others; focus and selection are
    // in data coordinates.
    m_core->IndexMask.GetValuesFromIndexMask(false, true, -1, false);
    // Scripts get the corners as left, top, right, bottom. Columns 1 and 2 chosen here arrive as 0
    // and 1, which is why the expected text starts with 0 and has 1 as its third number.
    maskTable().Selection()->select(QItemSelection(maskTable().index(1, 1), maskTable().index(2, 2)),
                                    QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(run(QStringLiteral(
        "var l, t, r, b: Integer;\nbegin\n  zqTable.SetState(1, 0, zqFS_Error, 'bad price');\n"
        "  zqTable.GetSelection(l, t, r, b); zqTable.InsertRow(0); zqTable.SetCellFocus(1, 2);\n"
        "  zqFields.SetValue('OUT', Format('%d,%d,%d,%d', [l, t, r, b]));\nend.")));
    ASSERT_NE(maskTable().Cell(2, 2), nullptr);
    // The mark was set on data column 1, row 0, which is grid column 2, row 1. Inserting a row at
    // 0 pushes it to grid row 2, and the mark has to travel with its cell.
    EXPECT_EQ(maskTable().Cell(2, 2)->Message, QStringLiteral("bad price")) << "moved down by the new row";
    EXPECT_FALSE(m_core->IndexMask.CheckIndexMask(true, false, true, -1));
    // Data row 5 became 6 through the insertion and so lies at grid row 7.
    EXPECT_EQ(maskTable().CellText(1, 7), QStringLiteral("sixth"));
    // The point holds column and row: data cell (1, 2) is grid cell (2, 3).
    EXPECT_EQ(maskTable().CurrentCell(), QPoint(2, 3));
    EXPECT_EQ(text(0), QStringLiteral("0,1,1,2"));

    ASSERT_TRUE(run(QStringLiteral("begin zqTable.Clear; zqTable.DeleteRow(0); end.")));
    EXPECT_EQ(maskTable().RowCount(), 2) << "one empty data row stays";
    EXPECT_EQ(maskTable().CellText(1, 1), QString());
}

TEST_F(ClientScripts, StackProcessingRunsTheRecognitionScriptInBatchMode)
{
    open({schemeField(QStringLiteral("OUT"), zqSFT_Memobox)});
    // The recognition script reports the batch mode it sees, so the field records the state inside
    // the nested run.
    m_core->RecoScripter = m_core->InitScriptEngine(
        "REC.Default", "begin zqFields.SetValue('OUT', BoolToStr(zqApplication.BatchMode)); end.");
    const QString stack = QStringLiteral(
        "var e: String;\nbegin\n  if zqApplication.StackProcessing(e) then "
        "zqFields.SetValue('OUT', zqFields.GetValue('OUT') + '|done ' + BoolToStr(zqApplication.BatchMode)) "
        "else zqFields.SetValue('OUT', 'failed: ' + e);\nend.");
    ASSERT_TRUE(run(stack));
    // "True" was written by the recognition script during the stack run. The calling script then
    // added its own view after the return, where batch mode is off again.
    EXPECT_EQ(text(0), QStringLiteral("True|done False"));

    m_core->RecoScripter =
        m_core->InitScriptEngine("REC.Default", "begin raise Exception.Create('no pages'); end.");
    // The outer run succeeds although the recognition script raised an exception: the failure
    // comes back as a False result with the text in e, and the calling script decides what to do.
    ASSERT_TRUE(run(stack));
    EXPECT_TRUE(text(0).startsWith(u"failed: ")) << text(0).toStdString();
    EXPECT_TRUE(text(0).contains(u"no pages"));
    // The flag has to be cleared on the failing path as well, or later work would be taken for
    // part of a batch.
    EXPECT_FALSE(m_core->BatchOperationActive);
}

TEST_F(ClientScripts, FieldsAreRenamedShownAndListTheirChoices)
{
    TzqSchemeField kind = schemeField(QStringLiteral("KIND"), zqSFT_Combobox);
    // Two entries share the value INV in different languages, and the third writes its language in
    // small letters. Credit still appears in the list for EN, so the comparison ignores case.
    kind.SelectionList = {{QStringLiteral("EN"), QStringLiteral("Invoice"), QStringLiteral("INV")},
                          {QStringLiteral("DE"), QStringLiteral("Rechnung"), QStringLiteral("INV")},
                          {QStringLiteral("en"), QStringLiteral("Credit"), QStringLiteral("CRN")}};
    TzqSchemeField group = schemeField(QStringLiteral("GROUP"), zqSFT_Separator);
    group.DisplayText = QStringLiteral("Head");
    TzqSchemeField pos = schemeField(QStringLiteral("POS"));
    TzqDocumentField unit;
    unit.Name = QStringLiteral("Unit");
    unit.Value = Variant(QStringLiteral("pcs"));
    pos.xProperties = {unit};
    open(
        {schemeField(QStringLiteral("OUT"), zqSFT_Memobox), kind, schemeField(QStringLiteral("TEXT")), group},
        {pos, schemeField(QStringLiteral("PRICE"))});
    maskTable().SetRowCount(4);
    // Grid column 2 and row 3, which scripts read as data column 1 and row 2, the "1,2" expected
    // below.
    maskTable().FocusCell(2, 3);
    // What a script reads for each expression, in the language of the run.
    const struct
    {
        // The first flag of GetSelectionList picks shown texts or stored values; the second takes
        // entries of every language. Without it, FR matches no entry and the result is Empty, not
        // an empty list.
        const char *language;
        const char *expression;
        // Join puts a comma after each item, the last one included.
        const char *expected;
    } cases[] = {
        {"EN", "Join(zqFields.GetSelectionList('KIND', True, False))", "Invoice,Credit,"},
        {"EN", "Join(zqFields.GetSelectionList('KIND', False, False))", "INV,CRN,"},
        {"DE", "Join(zqFields.GetSelectionList(1, True, False))", "Rechnung,"},
        {"FR", "BoolToStr(VarIsEmpty(zqFields.GetSelectionList('KIND', True, False)))", "True"},
        {"FR", "Join(zqFields.GetSelectionList('KIND', True, True))", "Invoice,Rechnung,Credit,"},
        {"EN", "BoolToStr(VarIsEmpty(zqFields.GetSelectionList('TEXT', True, True)))", "True"},
        {"EN", "BoolToStr(VarIsEmpty(zqFields.GetSelectionList(99, True, True)))", "True"},
        {"EN", "zqFields.GetValue('GROUP') + '|' + zqFields.GetRawValue('GROUP')", "Head|Head"},
        {"EN",
         "BoolToStr(zqFields.SetDisplayText(99, 'x')) + BoolToStr(zqFields.SetProperties('NONE', True, "
         "True))",
         "FalseFalse"},
        {"EN", "zqFields.GetDisplayText('TEXT') + '|' + zqFields.GetDisplayText(99)", "TEXT|"},
        {"EN", "BoolToStr(zqFields.AddWarning('TEXT', 'check me')) + BoolToStr(zqFields.AddWarning(99, 'x'))",
         "TrueFalse"},
        {"EN",
         "BoolToStr(zqFields.SetLastValue('TEXT', 'last')) + zqFields.GetLastValue('TEXT') + "
         "BoolToStr(VarIsNull(zqFields.GetLastValue(99)))",
         "TruelastTrue"},
        {"EN", "zqTable.GetFieldName(1) + '|' + zqTable.GetFieldName(5) + '|' + zqTable.GetFieldName('POS')",
         "PRICE||"},
        {"EN",
         "zqTable.GetPropertyValue('POS', 'Unit') + BoolToStr(VarIsNull(zqTable.GetPropertyValue(0, "
         "'none')))",
         "pcsTrue"},
        {"EN", "IntToStr(zqTable.GetCellFocusColumn) + ',' + IntToStr(zqTable.GetCellFocusRow)", "1,2"},
        {"EN",
         "BoolToStr(zqFields.ClearSelectionList('TEXT')) + BoolToStr(zqFields.ClearSelectionList('KIND')) + "
         "BoolToStr(VarIsEmpty(zqFields.GetSelectionList('KIND', True, True)))",
         "FalseTrueTrue"},
    };
    // All cases work on the same open mask, so their order counts. The one that clears the list of
    // KIND has to come last, and the warning put on TEXT is still there for the checks after the
    // loop.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expression);
        m_core->Language = QString::fromLatin1(c.language);
        QString error;
        // The helper routine goes in front of begin because Pascal wants routines declared before
        // the main block that calls them.
        ASSERT_TRUE(run(kJoinScript + QStringLiteral("begin zqFields.SetValue('OUT', ") +
                            QString::fromLatin1(c.expression) + QStringLiteral("); end."),
                        &error))
            << error.toStdString();
        EXPECT_EQ(text(0), QString::fromLatin1(c.expected));
    }

    // The field that had the focus when the script started; the focus a script gives another field.
    m_window->resize(800, 500);
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    // A widget reports keyboard focus only while its window is active, so the focus check below
    // needs this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    // Position 2 is TEXT; the script reads it back as a name and then assigns a name to move the
    // focus.
    m_core->ActiveApplication.View.FieldFocus = 2;
    ASSERT_TRUE(
        run(QStringLiteral("begin zqFields.SetValue('OUT', zqFields.Focused); zqFields.Focused := 'KIND'; "
                           "end.")));
    EXPECT_EQ(text(0), QStringLiteral("TEXT"));
    EXPECT_TRUE(field(1).ComboBox->hasFocus());

    // Captions and group titles take new texts; fields are hidden and disabled with their caption while
    // the scheme keeps its own flags.
    ASSERT_TRUE(run(QStringLiteral(
        "begin\n  zqFields.SetDisplayText('TEXT', 'Renamed'); zqFields.SetDisplayText('GROUP', 'Totals');\n"
        "  zqFields.SetValue('OUT', zqFields.GetValue('GROUP'));\n"
        "  zqFields.SetProperties('TEXT', False, False); zqFields.SetProperties('GROUP', True, False);\n"
        "  zqFields.SetProperties('KIND', False, True);\nend.")));
    // A separator has no input of its own and its value is its title, so the new title is what the
    // script reads.
    EXPECT_EQ(text(0), QStringLiteral("Totals"));
    EXPECT_EQ(field(2).UserMessages->Strings(0), QStringLiteral("check me"));
    EXPECT_TRUE(field(2).Errors);
    EXPECT_EQ(qobject_cast<QLabel *>(field(2).Caption.data())->text(), QStringLiteral("Renamed"));
    // isHidden looks at the widget's own flag, while isVisible would also depend on its parents.
    // The caption must follow its input, or a label would stay behind alone.
    for (QWidget *w : {field(2).EditBox.data(), field(2).Caption.data()}) {
        EXPECT_TRUE(w->isHidden());
        EXPECT_FALSE(w->isEnabled());
    }
    // The first flag enables and the second shows: GROUP got True, False and is hidden, KIND got
    // False, True and stays visible but disabled.
    EXPECT_TRUE(field(3).GroupBox->isHidden());
    EXPECT_FALSE(field(1).ComboBox->isHidden());
    EXPECT_FALSE(field(1).ComboBox->isEnabled());
    EXPECT_TRUE(m_core->ActiveApplication.HeaderFieldScheme[2].Visible);
}

TEST_F(ClientScripts, ScriptsPrepareTheMaskAndTableRowsAgain)
{
    TzqSchemeField out = schemeField(QStringLiteral("OUT"), zqSFT_Memobox);
    // Appends instead of assigning, so the field shows both how often the event ran and whether
    // the old text was cleared before it.
    out.Script =
        "procedure EventOnStart; begin zqFields.SetValue('OUT', zqFields.GetValue('OUT') + 'S'); end;\n"
        "begin end.";
    TzqSchemeField given = schemeField(QStringLiteral("GIVEN"));
    given.Value = QStringLiteral("default");
    TzqSchemeField kept = schemeField(QStringLiteral("KEPT"));
    kept.KeepContent = true;
    TzqSchemeField pos = schemeField(QStringLiteral("POS"));
    pos.Value = QStringLiteral("1");
    open({out, given, kept}, {pos, schemeField(QStringLiteral("PRICE"))});
    maskTable().SetRowCount(4);

    // One data row gets the columns' defaults again; the others stay.
    ASSERT_TRUE(run(QStringLiteral("begin zqTable.SetValue('POS', 1, 'b'); zqTable.SetValue('POS', 2, 'c');\n"
                                   "  zqApplication.PrepareTableRow(1); end.")));
    // Data row 1 is grid row 2. Its "b" gave way to the column's default "1", while "c" one row
    // below was left alone.
    EXPECT_EQ(maskTable().CellText(1, 2), QStringLiteral("1"));
    EXPECT_EQ(maskTable().CellText(1, 3), QStringLiteral("c"));

    // The whole mask: defaults, a kept field's last value (the application is not being opened), one
    // empty table row and the fields' start events.
    ASSERT_TRUE(
        run(QStringLiteral("begin zqFields.SetValue('OUT', 'typed'); zqFields.SetValue('GIVEN', 'typed');\n"
                           "  zqFields.SetValue('KEPT', 'typed'); zqFields.SetLastValue('KEPT', 'last');\n"
                           "  zqApplication.PrepareIndexMask; end.")));
    // The single S means that "typed" was removed first and the start event ran once afterwards;
    // otherwise the text would be "typedS" or "SS".
    EXPECT_EQ(text(0), QStringLiteral("S"));
    EXPECT_EQ(text(1), QStringLiteral("default"));
    // The last value wins over "typed", which was in the field when the mask was prepared.
    EXPECT_EQ(text(2), QStringLiteral("last"));
    EXPECT_EQ(maskTable().RowCount(), 2);
    EXPECT_EQ(maskTable().CellText(1, 1), QStringLiteral("1"));
}

TEST_F(ClientScripts, StatusTextsAndTheScreen)
{
    open({schemeField(QStringLiteral("OUT"), zqSFT_Memobox)});
    ASSERT_TRUE(run(QStringLiteral("begin zqApplication.ShowStatus('Export', 'page 2', 40); end.")));
    // The host's wait window is read through this pointer below, so the test ends here when none
    // was made.
    ASSERT_TRUE(m_host.wait);
    EXPECT_TRUE(m_host.wait->visible);
    EXPECT_EQ(m_host.wait->operation, QStringLiteral("Export"));
    EXPECT_EQ(m_host.wait->status, QStringLiteral("page 2"));
    EXPECT_EQ(m_host.wait->position, 40);
    ASSERT_TRUE(
        run(QStringLiteral("begin zqApplication.ShowStatus('Export', 'done', -1);\n"
                           "  zqFields.SetValue('OUT', BoolToStr(zqApplication.CloseStatus)); end.")));
    EXPECT_EQ(m_host.wait->status, QStringLiteral("done"));
    EXPECT_EQ(m_host.wait->position, 40) << "no progress below 0";
    EXPECT_TRUE(m_host.wait->closed);
    EXPECT_EQ(text(0), QStringLiteral("True"));

    // Two monitors side by side, the left one primary.
    class TwoMonitors : public TzqMonitorList
    {
    public:
        QList<TzqMonitor> Monitors() const override
        {
            // The second monitor starts 200 pixels above the first, which makes the top of the
            // desktop negative. Both work areas are left empty, and the script then reads the full
            // size of the primary monitor as its work area.
            return {{QRect(0, 0, 1920, 1080), true, QRect(), 1},
                    {QRect(1920, -200, 1280, 1024), false, QRect(), 1}};
        }
    };
    TzqGUI::SetMonitorList(std::make_shared<TwoMonitors>());
    // The list is global to the program. The guard puts it back even when a failed ASSERT leaves
    // the test early, so other tests do not see these monitors.
    const auto screens = qScopeGuard([] { TzqGUI::SetMonitorList(nullptr); });
    ASSERT_TRUE(run(QStringLiteral(
        "begin zqFields.SetValue('OUT', Format('%d,%d,%d|%d,%d,%d,%d|%d,%d', [Screen.Width, Screen.Height,\n"
        "  Screen.MonitorCount, Screen.DesktopLeft, Screen.DesktopTop, Screen.DesktopWidth,\n"
        "  Screen.DesktopHeight, Screen.WorkAreaWidth, Screen.WorkAreaHeight])); end.")));
    // The desktop spans both monitors: width 1920 + 1280 = 3200. The top is -200 and the lowest
    // edge is 1080, as the right monitor already ends at 824, so the height is 1280.
    EXPECT_EQ(text(0), QStringLiteral("1920,1080,2|0,-200,3200,1280|1920,1080"));

    // The cursor stays over the whole program until the script sets the default again.
    ASSERT_TRUE(run(QStringLiteral("begin Screen.Cursor := crHourGlass; Screen.Cursor := crHourGlass;\n"
                                   "  zqFields.SetValue('OUT', IntToStr(Screen.Cursor)); end.")));
    // crHourGlass is -11; scripts read back the number they set, not the Qt shape.
    EXPECT_EQ(text(0), QStringLiteral("-11"));
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ASSERT_TRUE(run(QStringLiteral("begin Screen.Cursor := crDefault; end.")));
    // Qt keeps override cursors on a stack. Had the second assignment pushed another one, a single
    // release would leave the wait cursor on.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "set twice, released once";
}

TEST_F(ClientScripts, UserexitsRunFromScriptsUnlessTheFieldsOwnScriptSaysNo)
{
    TzqSchemeField account = userexitField(QStringLiteral("ACCOUNT"));
    // The helper above may record a failure without leaving this test, so it is checked before its
    // field is used.
    ASSERT_FALSE(HasFailure());
    // The script runs before the user exit and can forbid it, depending here on what another field
    // contains.
    account.Script = "procedure EventOnUserexit;\nbegin\n  if zqFields.GetValue('NAME') = 'stop' then\n"
                     "    zqApplication.AllowExecuteUserexit := False;\nend;\nbegin end.";
    open({account, schemeField(QStringLiteral("NAME")), schemeField(QStringLiteral("OUT"), zqSFT_Memobox)});
    ASSERT_GE(field(0).UsrXEngineId, 0);
    const struct
    {
        const char *name;
        // Placed in the script without quotes, so it arrives as a number and is taken as a
        // position: 0 is ACCOUNT, 1 is NAME, and 7 lies beyond the three fields.
        const char *field;
        const char *result;
        // The user exit turns NAME into capitals, so an unchanged name shows that it did not run
        // and not merely that it returned False.
        const char *nameAfter;
    } cases[] = {
        {"smith", "0", "True", "SMITH"},
        {"stop", "0", "False", "stop"},
        {"jones", "1", "False", "jones"}, // a field without a user exit
        {"jones", "7", "False", "jones"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // The run itself succeeds in each case: a user exit that is forbidden or missing is a
        // False result for the script, not an error.
        ASSERT_TRUE(run(
            QStringLiteral("begin zqFields.SetValue('NAME', '") + QString::fromLatin1(c.name) +
                QStringLiteral("');\n  zqFields.SetValue('OUT', BoolToStr(zqApplication.ExecuteUserexit(") +
                QString::fromLatin1(c.field) + QStringLiteral("))); end."),
            &error))
            << error.toStdString();
        EXPECT_EQ(text(2), QString::fromLatin1(c.result));
        EXPECT_EQ(m_core->IndexMask.GetDirectFieldValue(QStringLiteral("NAME"), true).toString(),
                  QString::fromLatin1(c.nameAfter));
    }
}

} // namespace
} // namespace zq::dovra::test
