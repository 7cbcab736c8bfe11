// Field training: the training key from the mask, the upload form, and training stored on the
// local queue server and loaded back into the header fields.
#include "MaskFixture.h"

#include "platform/rtl/DateTime.h"
#include "system/zqConfigTools.h"
#include "text/zqTypes.h"

namespace zq::dovra::test {
namespace {

// Gives each test the same four-field header and a shortcut to the key check. Tests address fields
// by position: 0 and 1 are the key fields, 2 is AMOUNT and 3 is DUE, so reordering the header
// breaks them.
class TrainingTest : public MaskTest
{
protected:
    // CUSTOMER and INVOICE_NO are the key; AMOUNT and DUE are trained.
    void openInvoice()
    {
        TzqSchemeFields header;
        header << schemeField(QStringLiteral("INVOICE_NO")) << schemeField(QStringLiteral("CUSTOMER"))
               << schemeField(QStringLiteral("AMOUNT"), zqSFT_Editbox, zqFDT_Float)
               << schemeField(QStringLiteral("DUE"), zqSFT_Datebox, zqFDT_Date);
        header[0].TrainingKeyField = true;
        // The display text differs from the field name so that a test can tell which of the two
        // the warning carries.
        header[0].DisplayText = QStringLiteral("Invoice number");
        header[1].TrainingKeyField = true;
        header[1].DisplayText = QStringLiteral("Customer");
        open(header);
    }
    QString key(bool &Complete, QString &Warn)
    {
        // Starts out non-empty, so a check that leaves its output untouched shows up as "stale"
        // instead of passing for an empty key.
        QString value = QStringLiteral("stale");
        Complete = m_core->CheckTrainingKeyFields(Warn, value);
        return value;
    }
};

TEST_F(TrainingTest, KeyIsTheKeyFieldsValuesWithoutLeadingZerosInTheOrderOfTheirNames)
{
    openInvoice();
    // In the first case " 000123 " loses its blanks and zeros to become 123 and "0042" becomes 42;
    // sorting by field name then gives 42_123. A value of nothing but zeros stays whole: "000" is
    // kept, not reduced to an empty part.
    const struct
    {
        const char *invoice;
        const char *customer;
        bool complete;
        const char *key;
        const char *warn;
    } cases[] = {
        // CUSTOMER=... sorts before INVOICE_NO=...
        {" 000123 ", "0042", true, "42_123", ""},
        {"7", "000", true, "000_7", ""},
        // An empty one stops the walk; the key holds the fields before it.
        {"9", "", false, "9", "Customer"},
        {"", "5", false, "", "Invoice number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.invoice + std::string("|") + c.customer);
        m_core->IndexMask.SetHeaderFieldValue(0, QString::fromLatin1(c.invoice));
        m_core->IndexMask.SetHeaderFieldValue(1, QString::fromLatin1(c.customer));
        bool complete = false;
        QString warn;
        // This call fills both complete and warn, so it has to come before the two checks on them.
        EXPECT_EQ(key(complete, warn), QLatin1String(c.key));
        EXPECT_EQ(complete, c.complete);
        EXPECT_EQ(warn, QLatin1String(c.warn));
    }
}

TEST_F(TrainingTest, WithoutKeyFieldsTheKeyIsEmptyAndComplete)
{
    open({schemeField(QStringLiteral("A"))});
    // Starts as false, so the true expected below can only come from the check itself: with no key
    // field, none can be empty.
    bool complete = false;
    QString warn;
    EXPECT_EQ(key(complete, warn), QString());
    EXPECT_TRUE(complete);
}

TEST_F(TrainingTest, UploadFormHoldsTheTrainedFieldsWithTheirZonesInWholeTwips)
{
    openInvoice();
    TzqConfigTools parsed;
    QString root;
    ASSERT_TRUE(parsed.ParseConfigString(m_core->GetTrainingXML(), root, false));
    EXPECT_EQ(root, u"zqTrainingData");
    EXPECT_TRUE(parsed.ConfigList.isEmpty());
    EXPECT_FALSE(m_core->FieldsTrained());

    m_core->IndexMask.SetHeaderFieldValue(2, QStringLiteral("12.50"));
    // The mask is read before the XML is built, because the AMOUNT entry is compared with the
    // field's CompiledValue and not with the typed text.
    m_core->IndexMask.GetValuesFromIndexMask(true, true, -1, false);
    TzqTrainingField &amount = field(2).Training;
    amount.Trained = true;
    amount.Update = true; // trained on this document: the mask's value goes
    amount.Value = QStringLiteral("old");
    amount.Page = 2;
    // The two halves have their even neighbour on different sides, 10.5 going down to 10 and 11.5
    // up to 12, so rounding halves always up or always down would fail.
    amount.TwipsZone = TzqTypes::FloatRect(10.5, 11.5, 100.4, 200.6);
    TzqTrainingField &due = field(3).Training;
    due.Trained = true;
    // Update stays unset here, so the upload must carry this stored value; the mask holds none for
    // DUE.
    due.Value = QStringLiteral("01.02.2026");
    due.TwipsZone = TzqTypes::FloatRect(1, 2, 3, 4);
    EXPECT_TRUE(m_core->FieldsTrained());

    ASSERT_TRUE(parsed.ParseConfigString(m_core->GetTrainingXML(), root, false));
    // Only trained fields are written, in header order, which puts AMOUNT at 0 and DUE at 1.
    ASSERT_EQ(parsed.ConfigList.size(), 2);
    EXPECT_EQ(parsed.ConfigList[0].Param, u"AMOUNT");
    EXPECT_EQ(parsed.ConfigList[0].Value.toString(), field(2).CompiledValue);
    EXPECT_EQ(parsed.GetAttribute(0, QStringLiteral("DataType"), rtl::Variant(), false).toString(), u"FLOAT");
    EXPECT_EQ(parsed.GetAttribute(0, QStringLiteral("Page"), rtl::Variant(), false).toString(), u"2");
    // Halves go to the even neighbour.
    EXPECT_EQ(parsed.GetAttribute(0, QStringLiteral("TwipsZone"), rtl::Variant(), false).toString(),
              u"10,12,100,201");
    EXPECT_EQ(parsed.ConfigList[1].Param, u"DUE");
    EXPECT_EQ(parsed.ConfigList[1].Value.toString(), u"01.02.2026");
    EXPECT_EQ(parsed.GetAttribute(1, QStringLiteral("DataType"), rtl::Variant(), false).toString(), u"DATE");

    // Clearing the mask clears the training.
    m_core->IndexMask.ClearIndexMask();
    EXPECT_FALSE(m_core->FieldsTrained());
    EXPECT_EQ(field(2).Training.Value, QString());
    EXPECT_EQ(field(2).Training.Page, 0);
}

TEST_F(TrainingTest, TrainingIsStoredOnTheServerAndLoadedBackIntoUntrainedOrAllFields)
{
    prepare(zq::test::DbBackend::SQLite, QStringLiteral("all"));
    // A fatal failure or skip inside a helper only leaves that helper, so the test has to return
    // by itself.
    if (HasFatalFailure() || IsSkipped())
        return;
    const QString node = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Invoices");
    // The queue settings, the project and the tack row are all written before serve(), so they are
    // in place when the server starts.
    m_cfg->SetConfigValue(node, QStringLiteral("TrainingAvailable"), rtl::Variant(true));
    m_cfg->SetConfigValue(node, QStringLiteral("TrainingFelgarProject"),
                          rtl::Variant(QStringLiteral("/Invoices")));
    m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo Felgar/Projects/Invoices"),
                          QStringLiteral("Id"),
                          rtl::Variant(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")));
    const QString tack = QStringLiteral("7ac0000000000000000000000000000a");
    execute(QStringLiteral("INSERT INTO zq_yonx_tacks (ID, QUEUEID, STATE, CREATIONDATE, CHANGEDATE) "
                           "VALUES ('%1', '%2', 'NEW', '20260101000000000', '20260101000000000')")
                .arg(tack, zq::test::kInvoicesQueueId));
    serve();
    if (HasFatalFailure())
        return;
    logOnAs(QStringLiteral("alice"), QStringLiteral("secret-a"));
    ASSERT_TRUE(m_core->Login());
    ASSERT_TRUE(m_core->Initialize());
    openInvoice();
    m_core->ActiveApplication.YonxQueue = QStringLiteral("/YONX/DOVRA/Invoices");
    m_core->ActiveApplication.View.TackId = TIdType(tack.toLatin1());

    // An empty key field: nothing goes and nothing comes.
    EXPECT_FALSE(m_core->SaveTraining(TIdType(tack.toLatin1())));
    EXPECT_FALSE(m_core->LoadTraining(true));

    // With the zero stripped the key is 42_815. The key fields are not changed again, so both
    // loads below ask for the key that was saved.
    m_core->IndexMask.SetHeaderFieldValue(0, QStringLiteral("0815"));
    m_core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("42"));
    m_core->IndexMask.SetHeaderFieldValue(2, QStringLiteral("12.50"));
    TzqTrainingField &amount = field(2).Training;
    amount.Trained = true;
    amount.Update = true;
    amount.Page = 1;
    amount.TwipsZone = TzqTypes::FloatRect(100, 200, 300, 400);
    ASSERT_TRUE(m_core->SaveTraining(TIdType(tack.toLatin1())));

    // Without overloading, a trained field keeps its record.
    m_core->InitFieldTraining();
    // DUE was untrained when the training was saved, so the server has nothing for it, and "mine"
    // exists only in this record.
    field(3).Training.Trained = true;
    field(3).Training.Value = QStringLiteral("mine");
    ASSERT_TRUE(m_core->LoadTraining(false));
    EXPECT_EQ(field(3).Training.Value, u"mine");
    ASSERT_TRUE(field(2).Training.Trained);
    // A loaded record does not count as trained on this document, so its stored value is not
    // replaced by the mask's on the next upload.
    EXPECT_FALSE(field(2).Training.Update);
    // No Value was set before saving; Update made the upload take the mask's value, and that is
    // what comes back.
    EXPECT_EQ(field(2).Training.Value, field(2).CompiledValue);
    EXPECT_EQ(field(2).Training.Page, 1);
    EXPECT_EQ(field(2).Training.TwipsZone.Right, 300.0);
    // The test never sets user or date, so both must have been filled in on the way through saving
    // and loading.
    EXPECT_EQ(field(2).Training.User, u"alice");
    EXPECT_GT(field(2).Training.Date.value(), 0.0);

    // Overloading replaces every record: DUE has no stored training.
    ASSERT_TRUE(m_core->LoadTraining(true));
    EXPECT_FALSE(field(3).Training.Trained);
    EXPECT_TRUE(field(2).Training.Trained);
}

} // namespace
} // namespace zq::dovra::test
