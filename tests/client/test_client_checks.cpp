// Field checks of the mask, the document made from it, and the recognition results that fill it.
#include "MaskFixture.h"

#include "support/Raised.h"
#include "system/zqConfigTools.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtWidgets/QLineEdit>

namespace zq::dovra::test {
namespace {

using rtl::Variant;

// One row of the rule table: a field, what was entered, and the expected verdict and messages. The
// two are separate because a value can pass and still give a warning, as the low confidence row
// does.
struct RuleCase
{
    const char *what;
    TzqSchemeField field;
    QString value;
    // In percent, and compared with the field's QuoteWarn: 85 against 90 gives a message with both
    // numbers.
    double confidence;
    bool passes;
    // A message is a key followed by its values, separated by bars. The order counts, since the
    // lists are compared as a whole.
    QStringList messages;
};

// Takes the field by value, so the shared text field stays plain and no rule leaks from one row
// into the next.
TzqSchemeField with(TzqSchemeField f, const std::function<void(TzqSchemeField &)> &change)
{
    change(f);
    return f;
}

TEST_F(MaskTest, FieldRules)
{
    const TzqSchemeField text = schemeField(QStringLiteral("T"));
    // Empty input is treated differently from rule to rule. Minimum length and numeric let it pass
    // and leave it to the mandatory rule, while a simple format rejects it.
    const RuleCase cases[] = {
        {"mandatory blanks",
         with(text,
              [](auto &f) {
                  // Three blanks break two rules at once: they are longer than the 2 characters
                  // allowed, yet count as no input. So the length is taken from the text as
                  // entered and the mandatory rule disregards blanks.
                  f.Mandatory = true;
                  f.MaxLength = 2;
              }),
         QStringLiteral("   "),
         100,
         false,
         {QStringLiteral("MAXFIELDSIZEWARNING|2"), QStringLiteral("INPUTREQUIREDWARNING")}},
        {"min length, empty", with(text, [](auto &f) { f.MinLength = 3; }), QString(), 100, true, {}},
        {"min length, short",
         with(text, [](auto &f) { f.MinLength = 3; }),
         QStringLiteral("ab"),
         100,
         false,
         {QStringLiteral("MINFIELDSIZEWARNING|3")}},
        {"numeric, empty", with(text, [](auto &f) { f.Numeric = true; }), QString(), 100, true, {}},
        {"numeric, blank inside",
         with(text, [](auto &f) { f.Numeric = true; }),
         QStringLiteral("12 3"),
         100,
         false,
         {QStringLiteral("ONLYNUMERICWARNING")}},
        {"float, letters",
         schemeField(QStringLiteral("F"), zqSFT_Editbox, zqFDT_Float),
         QStringLiteral("abc"),
         100,
         false,
         {QStringLiteral("ONLYFLOATWARNING")}},
        {"currency, number",
         schemeField(QStringLiteral("C"), zqSFT_Editbox, zqFDT_Currency),
         QStringLiteral("1,234.50"),
         100,
         true,
         {}},
        {"simple format, empty",
         with(text, [](auto &f) { f.SimpleFormat = QStringLiteral("##.##.####"); }),
         QString(),
         100,
         false,
         {QStringLiteral("SIMPLEFORMATWARNING|##.##.####")}},
        {"simple format, fits",
         with(text, [](auto &f) { f.SimpleFormat = QStringLiteral("##.##.####"); }),
         QStringLiteral("05.03.2024"),
         100,
         true,
         {}},
        {"charset",
         with(text, [](auto &f) { f.Charset = QStringLiteral("ABC"); }),
         QStringLiteral("ABD"),
         100,
         false,
         {QStringLiteral("CHARSETWARNING|ABC")}},
        {"low confidence",
         with(text, [](auto &f) { f.QuoteWarn = 90; }),
         QStringLiteral("x"),
         85,
         true,
         {QStringLiteral("FIELDCONFIDENCEWARNING|85.0%|90.0%")}},
        {"unchecked mandatory box",
         with(schemeField(QStringLiteral("B"), zqSFT_Checkbox), [](auto &f) { f.Mandatory = true; }),
         QStringLiteral("False"),
         100,
         false,
         {QStringLiteral("INPUTREQUIREDWARNING")}},
    };
    for (const RuleCase &c : cases) {
        rtl::TStringList messages;
        // A checkbox carries a boolean value beside its text, so its row needs a real false and
        // not the word.
        const Variant value = c.field.FieldType == zqSFT_Checkbox ? Variant(false) : Variant(c.value);
        // Row -1 goes with the header workspace, where fields have no row.
        EXPECT_EQ(m_core->IndexMask.CheckFieldContent(false, c.confidence, zqFS_None, value, c.value, c.field,
                                                      -1, TzqWorkSpace::zqWS_Header, messages),
                  c.passes)
            << c.what;
        // The text ends in a line break after the last message. Dropping empty parts removes that
        // tail, so a row without messages compares equal to an empty list.
        EXPECT_EQ(messages.Text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts), c.messages) << c.what;
    }
    // A script's own message survives the check.
    rtl::TStringList messages;
    messages.Add(QStringLiteral("script says no"));
    // A warning state does not make the field fail. The count of one shows that the check neither
    // cleared the list nor added to it.
    EXPECT_TRUE(m_core->IndexMask.CheckFieldContent(true, 100, zqFS_Warning, Variant(QStringLiteral("x")),
                                                    QStringLiteral("x"), text, -1, TzqWorkSpace::zqWS_Header,
                                                    messages));
    EXPECT_EQ(messages.Count(), 1);
}

TEST_F(MaskTest, ScriptsDecideAndChecksDoNotNest)
{
    // The first field has no rules and the mandatory one is filled, so the script is the only
    // thing that can make the first check fail.
    TzqSchemeFields header{schemeField(QStringLiteral("A")), schemeField(QStringLiteral("M"))};
    header[1].Mandatory = true;
    open(header);
    m_core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("filled"));
    // A check script marks a field whose rules pass.
    m_core->EventScriptHandler = [this](const TzqEventScriptCall &call, QString &) {
        // The handler is called for other fields and events too, so it picks its case by
        // subroutine and origin. Setting State is enough to fail the check.
        if (call.SubRoutine == "EventOnCheck" && call.Origin == u"A") {
            field(0).State = zqFS_Error;
            field(0).UserMessages->Add(QStringLiteral("not like this"));
        }
        return true;
    };
    EXPECT_FALSE(m_core->IndexMask.CheckIndexMask(false, true, true, -1));
    // Errors stays false although the check failed, so it must not be used as a test for a field a
    // script has marked.
    EXPECT_FALSE(field(0).Errors);
    EXPECT_EQ(field(0).UserMessages->Strings(0), u"not like this");

    // From inside a running check: a quick check passes at once, a strict one still decides.
    field(0).State = zqFS_None;
    // The script's mark is gone, so from here on the empty mandatory field is the reason for a
    // failure.
    m_core->IndexMask.SetHeaderFieldValue(1, QString());
    // Optional, so that a hook that was never called differs from one that got false.
    std::optional<bool> quick;
    std::optional<bool> strict;
    m_core->EventScriptHandler = {};
    // Refreshing the host happens while a check is running, which makes it the place to start a
    // nested one. An inner check that refreshed the host again would call this hook without end.
    m_host.refresh = [&] {
        quick = m_core->IndexMask.CheckIndexMask(true, true, true, -1);
        strict = m_core->IndexMask.CheckIndexMask(false, true, true, -1);
    };
    // The outer check is a quick one as well and still fails: passing at once is limited to calls
    // made during a running check.
    EXPECT_FALSE(m_core->IndexMask.CheckIndexMask(true, true, true, -1));
    EXPECT_EQ(quick, true);
    EXPECT_EQ(strict, false) << "an empty mandatory field never passes a strict check";
    // The flag must be cleared on the way out, or later quick checks would pass without looking at
    // a field.
    EXPECT_FALSE(m_core->IndexMask.CheckMaskInProgress);
}

TEST_F(MaskTest, DocumentFromTheMask)
{
    TzqSchemeFields header;
    // The positions are used as indexes below: NUM 0, TXT 1, DUE 2, YESNO 3, JN 4, CUR 5. NUM and
    // DUE are left unset on purpose.
    header << schemeField(QStringLiteral("NUM"), zqSFT_Editbox, zqFDT_Float)
           << schemeField(QStringLiteral("TXT"))
           << schemeField(QStringLiteral("DUE"), zqSFT_Datebox, zqFDT_Date)
           << schemeField(QStringLiteral("YESNO"), zqSFT_Checkbox, zqFDT_Boolean)
           << schemeField(QStringLiteral("JN"), zqSFT_Checkbox, zqFDT_Boolean)
           << schemeField(QStringLiteral("CUR"), zqSFT_Editbox, zqFDT_Currency);
    // With texts of its own, this box is written as J with the same type as a text field, while
    // the plain box gives True with a type of its own.
    header[4].CheckboxTrue = QStringLiteral("J");
    header[4].CheckboxFalse = QStringLiteral("N");
    // Two decimals turn the entered 12.5 into 12.50, both in the field and in the subject.
    header[5].Decimals = 2;
    TzqSchemeFields table{schemeField(QStringLiteral("POS")),
                          schemeField(QStringLiteral("QTY"), zqSFT_Editbox, zqFDT_Float)};
    open(header, table);
    // An entry in quotes is fixed text and the others are field names. The empty NUM at the end
    // adds nothing, not even a blank.
    m_core->ActiveApplication.YonxApplication.SubjectFields = {
        QStringLiteral("\"No. \""), QStringLiteral("TXT"), QStringLiteral("CUR"), QStringLiteral("NUM")};
    m_core->IndexMask.SetHeaderFieldValue(3, QStringLiteral("true"));
    m_core->IndexMask.SetHeaderFieldValue(4, QStringLiteral("J"));
    m_core->IndexMask.SetHeaderFieldValue(5, QStringLiteral("12.5"));
    m_core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("A-7"));
    (void)m_core->IndexMask.SetTableFieldValue(1, 1, QStringLiteral("one"));
    (void)m_core->IndexMask.SetTableFieldValue(2, 1, QStringLiteral("3"));

    TDocumentQueueRecord doc;
    m_core->GetDocumentFromIndexMask(doc);
    // Filling the same record a second time must replace the fields, not append them.
    m_core->GetDocumentFromIndexMask(doc);
    QStringList names;
    for (const TzqMetaField &m : doc.MetaData)
        names << m.IntField + u'=' + m.Value + u'/' + QString::number(m.VarType);
    EXPECT_EQ(names, (QStringList{QStringLiteral("TXT=A-7/8"), QStringLiteral("YESNO=True/11"),
                                  QStringLiteral("JN=J/8"), QStringLiteral("CUR=12.50/6")}))
        << "an empty number and a blank date make no field; two calls keep one field each";
    EXPECT_EQ(doc.Subject, u"No. A-7 12.50");
    ASSERT_EQ(doc.MetaTableData.Header.size(), 2);
    EXPECT_EQ(doc.MetaTableData.Header[1].VarType, 5);
    // SetTableFieldValue took the column first and then the row, both counted from 1, so row 1 of
    // the mask is row 0 here and column 2 is column 1.
    ASSERT_EQ(doc.MetaTableData.Rows.size(), 1);
    EXPECT_EQ(doc.MetaTableData.Rows[0].Columns[0].Value.toString(), u"one");
    EXPECT_EQ(doc.MetaTableData.Rows[0].Columns[1].Value.toDouble(), 3.0);

    m_core->ActiveApplication.YonxApplication.SubjectFields.clear();
    // The subject fields are already gone, and with the values cleared too the subject has nothing
    // left to be built from.
    m_core->IndexMask.ClearIndexMask();
    EXPECT_EQ(m_core->GetSubject(), QString()) << "nothing filled, no subject";
}

TEST_F(MaskTest, UserexitWritesBackWhatTheEngineAnswers)
{
    TzqSchemeField account = userexitField(QStringLiteral("ACCOUNT"));
    // The helper reports its problems as test failures, so they are checked here before the field
    // is used.
    ASSERT_FALSE(HasFailure());
    open({account, schemeField(QStringLiteral("NAME"))});
    ASSERT_GE(field(0).UsrXEngineId, 0);
    // Asserted, not just expected, because the next line goes through the pointer.
    ASSERT_TRUE(field(0).UsrXButton);
    EXPECT_EQ(field(0).UsrXButton->toolTip(), u"Look up");
    // Both values are in lower case; the engine answers in upper case, so an answer can be told
    // from the input.
    m_core->IndexMask.SetHeaderFieldValue(0, QStringLiteral("acc-1"));
    m_core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("smith"));
    // Reads the edit box itself, which is what the user would see after the exit.
    auto nameText = [this] { return qobject_cast<QLineEdit *>(field(1).EditBox.data())->text(); };

    // The field's script may keep the exit from running.
    m_core->EventScriptHandler = [this](const TzqEventScriptCall &call, QString &) {
        // The test never sets this flag back, yet the run after the next one succeeds. The core
        // therefore has to allow the exit again before it calls the script.
        if (call.SubRoutine == "EventOnUserexit")
            m_core->AllowExecuteUserexit = false;
        return true;
    };
    EXPECT_FALSE(m_core->ExecuteUserexit(0, TzqWorkSpace::zqWS_Header, -1));
    EXPECT_EQ(nameText(), u"smith");

    m_core->EventScriptHandler = {};
    QString result;
    EXPECT_TRUE(m_core->ExecuteUserexit(0, TzqWorkSpace::zqWS_Header, -1, result));
    EXPECT_EQ(result, u"ACC-1");
    EXPECT_EQ(nameText(), u"SMITH") << "every field the engine answered for";
    EXPECT_FALSE(m_core->ExecuteUserexit(1, TzqWorkSpace::zqWS_Header, -1)) << "a field without a user exit";
    // Field 7 lies behind the two that exist, and the table has no columns here. Both must be
    // refused before an index is used.
    EXPECT_FALSE(m_core->ExecuteUserexit(7, TzqWorkSpace::zqWS_Header, -1));
    EXPECT_FALSE(m_core->ExecuteUserexit(0, TzqWorkSpace::zqWS_Table, 0));
}

// ---- Recognition results ----

class RecognitionTest : public MaskTest
{
protected:
    // The base class comes first because it provides the core. Three fields cover the cases:
    // AMOUNT names the zone Z, OTHER names Y, which never gets a result, and FREE names none.
    void SetUp() override
    {
        MaskTest::SetUp();
        TzqApplication &app = m_core->ActiveApplication;
        app.YonxApplication.Id = TIdType(kAppId);
        app.RecognitionScheme.Zones.append(TzqRecognitionSchemeZone{QStringLiteral("Z"), {}, {}, true, {}});
        TzqSchemeFields header{schemeField(QStringLiteral("AMOUNT")), schemeField(QStringLiteral("OTHER")),
                               schemeField(QStringLiteral("FREE"))};
        header[0].RecoSchemeField = QStringLiteral("Z");
        header[1].RecoSchemeField = QStringLiteral("Y");
        open(header);
        m_core->InitBlobs();
        // The page sits in slot 3, so a test can ask for it by slot number or by id.
        m_core->Blobs[3].Active = true;
        m_core->Blobs[3].Id = TIdType(m_blob);
        m_file = m_core->GetBlobCachePath(TIdType(m_blob)) + m_blob + QStringLiteral("_reco.xml");
        // The folders of the application are not created in this fixture, so the one for the
        // results file is made here.
        QDir().mkpath(QFileInfo(m_file).absolutePath());
    }
    void writeResults(const QList<std::pair<QString, QString>> &results) const
    {
        TzqConfigTools cfg;
        // Allows several parameters named Zone. Without it the test with two entries for the same
        // zone could not write both.
        cfg.AllowMultiParams = true;
        for (const auto &[key, value] : results)
            (void)cfg.AddAttribute(cfg.AddConfigParam(QStringLiteral("Zone"), Variant(value), false, false),
                                   QStringLiteral("Id"), Variant(key));
        // The file is closed when the helper returns, so a reader that runs afterwards sees it
        // complete.
        QFile f(m_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cfg.BuiltConfigString(QStringLiteral("zqFormRecognition"), false, false, false));
    }

    const QString m_blob = QStringLiteral("ABCDEF0123456789ABCDEF0123456789");
    QString m_file;
};

TEST_F(RecognitionTest, ResultsFillTheFieldsTheyName)
{
    writeResults(
        {{QStringLiteral("Z"), QStringLiteral("17.20")}, {QStringLiteral("Z"), QStringLiteral("99")}});
    // A number is taken as a slot and a text as an id. The second argument says whether to wait
    // for a file that is not there yet.
    const TzqKeyValueList bySlot = m_core->GetRecognitionResults(Variant(qint32(3)), true);
    const TzqKeyValueList byId = m_core->GetRecognitionResults(Variant(m_blob), false);
    ASSERT_EQ(bySlot.size(), 2);
    EXPECT_EQ(byId.size(), 2);
    // An invalid slot or an unknown id gives an empty list at once even with waiting on, since no
    // file could ever arrive for it.
    EXPECT_TRUE(m_core->GetRecognitionResults(Variant(qint32(-1)), true).isEmpty());
    EXPECT_TRUE(m_core->GetRecognitionResults(Variant(QStringLiteral("unknown")), true).isEmpty());

    // These earlier values separate a field that is emptied from one that is not touched.
    m_core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("old"));
    m_core->IndexMask.SetHeaderFieldValue(2, QStringLiteral("kept"));
    QStringList events;
    m_core->EventScriptHandler = [&](const TzqEventScriptCall &call, QString &) {
        events << call.Origin + u':' + QString::fromLatin1(call.SubRoutine);
        return true;
    };
    m_core->FillIndexMaskWithRecognitionResults(bySlot, true);
    // Brings CompiledValue up to date with what the mask shows; the comparisons below depend on
    // it.
    m_core->IndexMask.GetValuesFromIndexMask(true, false, -1, false);
    EXPECT_EQ(field(0).CompiledValue, u"17.20") << "the first of two entries";
    EXPECT_EQ(field(1).CompiledValue, QString()) << "a field without a result is emptied";
    EXPECT_EQ(field(2).CompiledValue, u"kept") << "a field without a recognition field is left alone";
    // The exit event comes before the one after recognition, and the field that was merely emptied
    // raises neither.
    EXPECT_EQ(events, (QStringList{QStringLiteral("AMOUNT:EventOnExit"),
                                   QStringLiteral("AMOUNT:EventAfterRecognition")}));
}

TEST_F(RecognitionTest, WaitingEndsWithTheFileTheTimeOrTheApplication)
{
    EXPECT_TRUE(m_core->GetRecognitionResults(Variant(m_blob), false).isEmpty());
    // The results arrive while the GUI keeps running.
    QTimer::singleShot(600, [this] { writeResults({{QStringLiteral("Z"), QStringLiteral("1")}}); });
    // The call must process events while it waits. Otherwise the timer that writes the file would
    // not fire and the wait would run into its timeout.
    EXPECT_EQ(m_core->GetRecognitionResults(Variant(m_blob), true).size(), 1);
    EXPECT_EQ(TIdType(m_core->PriorityBlobId), TIdType(m_blob)) << "the threads were told to take it next";

    // With the old file still there the next call would return it at once and the timeout would go
    // untested.
    QFile::remove(m_file);
    m_core->RecognitionTimeout = 200;
    // Running out of time is an exception, unlike the empty list for an unknown page.
    EXPECT_EQ(zq::test::raised([&] { (void)m_core->GetRecognitionResults(Variant(m_blob), true); }),
              QStringLiteral("unable to receive recognition results for blob with id ") + m_blob);

    // The limit is far longer than the timer below, so the closing of the application ends the
    // wait and not the clock.
    m_core->RecognitionTimeout = 60000;
    QTimer::singleShot(100, [this] { m_core->ActiveApplication.Active = false; });
    EXPECT_TRUE(m_core->GetRecognitionResults(Variant(m_blob), true).isEmpty()) << "closing ends the wait";
}

} // namespace
} // namespace zq::dovra::test
