// The kit's components over the in-process stand-in system, and the RFC backend without its library.
#include "platform/sap/RfcBackend.h"
#include "platform/sap/StandIn.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

using namespace sap;

const Logon kLogon{u"100"_s, u"sap.test"_s, u"clerk"_s, u"s3cret!"_s, 0, u"EN"_s};

class SapKitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_system = std::make_shared<StandInSystem>(kLogon);
        // This describes the interface only: fields without values and a table without rows. The
        // handler receives the data of the actual call, answers from the request and appends a
        // second item row.
        FunctionData order;
        order.Request = {Parameter{Field{u"ORDER"_s, rfcInt}, {}}};
        order.Response = {Parameter{Field{u"STATUS"_s, rfcChar}, {}}};
        order.Tables = {TableData{u"ITEMS"_s, {Field{u"MATNR"_s, rfcChar}, Field{u"RAW"_s, rfcByte, 4}}, {}}};
        m_system->addFunction(u"Z_ORDER"_s, order, [](FunctionData &data) {
            data.Response[0].Data.Text = u"OK "_s + data.Request[0].Data.Text;
            data.Tables[0].Rows.append({Value{u"M-2"_s, {}}, Value{{}, "\x01\x02"_ba}});
        });
        m_system->addTable(u"MARA"_s, {Field{u"MATNR"_s, rfcChar}, Field{u"ERSDA"_s, rfcDate}},
                           {{u"M-1"_s, u"20240131"_s}});
        SetBackend(m_system);
    }
    // The backend is set for the whole process, so it is taken out again to keep this system from
    // serving later tests.
    void TearDown() override { SetBackend(nullptr); }

    // Works for both component classes because their setters have the same names. It only stores
    // the values; the logon itself is made by OpenConnection.
    template <class C> void logon(C &component, const Logon &l = kLogon)
    {
        component.SetSapConnectionClient(l.Client);
        component.SetSapConnectionHost(l.Host);
        component.SetSapConnectionUser(l.User);
        component.SetSapConnectionPassword(l.Password);
        component.SetSapConnectionSystemNumber(l.SystemNumber);
        component.SetSapConnectionLanguage(l.Language);
    }

    std::shared_ptr<StandInSystem> m_system;
};

TEST_F(SapKitTest, CallsAFunctionAndReadsATableWithRawDataLoggedButNeverTheLogon)
{
    test::LogCapture log(u"zq.sap.debug=true"_s);
    SapClient client;
    logon(client);
    client.Config(u"LogRawData=true"_s);
    client.OpenConnection();
    ASSERT_TRUE(client.Connected());
    client.SetFunctionName(u"Z_ORDER"_s);
    // Fetches the parameter and table layout for the name set above, which the indexed setters
    // below rely on.
    client.GetFunctionInfo();
    ASSERT_EQ(client.RequestParameterCount(), 1);
    client.SetRequestParameterValue(0, u"4711"_s);
    client.SetTableIndex(0);
    client.SetRowCount(1);
    client.SetRowIndex(0);
    client.SetColumnValue(0, u"M-1"_s);
    client.SetColumnValueB(1, "\xff"_ba);
    client.CallFunction();

    EXPECT_EQ(client.ResponseParameterValue(0), u"OK 4711");
    // The record shows the request as it left the client, so it has one row, while the client sees
    // two after the handler has added its own.
    const FunctionData sent = m_system->record().LastSent;
    ASSERT_EQ(sent.Tables[0].Rows.size(), 1);
    EXPECT_EQ(sent.Tables[0].Rows[0][1].Bytes, "\xff"_ba);
    client.SetTableIndex(0);
    ASSERT_EQ(client.RowCount(), 2);
    client.SetRowIndex(1);
    EXPECT_EQ(client.ColumnValue(0), u"M-2");
    EXPECT_EQ(client.ColumnValueB(1), "\x01\x02"_ba);
    // Two rows have the indices 0 and 1, so 2 is the first index out of range.
    EXPECT_THROW(client.SetRowIndex(2), ESapError);

    SapReadTable reader;
    logon(reader);
    reader.Config(u"LogRawData=true"_s);
    reader.OpenConnection();
    reader.SetTableName(u"MARA"_s);
    reader.SetQueryFields(u"ERSDA"_s);
    reader.SetQueryOptions(u"MATNR = 'M-1'"_s);
    reader.ReadTable();
    ASSERT_EQ(reader.ResultColumnCount(), 1);
    // Only ERSDA was requested, so result column 0 maps to position 1 in MARA, after MATNR.
    EXPECT_EQ(reader.ResultColumnTableIndex(0), 1);
    reader.SetResultRowIndex(0);
    EXPECT_EQ(reader.ResultColumnValue(0), u"20240131");

    const QString lines = log.all();
    // Finding the order number and the host proves that raw data was logged at all; without that,
    // the two absence checks below would pass on an empty log.
    EXPECT_TRUE(lines.contains(u"4711")) << lines.toStdString();
    EXPECT_TRUE(lines.contains(u"sap.test")) << lines.toStdString();
    EXPECT_FALSE(lines.contains(kLogon.Password)) << lines.toStdString();
    EXPECT_FALSE(lines.contains(kLogon.User)) << lines.toStdString();
}

TEST_F(SapKitTest, LogonErrorsRaiseAndLeaveTheComponentClosed)
{
    Logon wrong = kLogon;
    wrong.Password = u"nope"_s;
    SapClient client;
    logon(client, wrong);
    EXPECT_THROW(client.OpenConnection(), ESapError);
    EXPECT_FALSE(client.Connected());
    EXPECT_THROW(client.GetFunctionInfo(), ESapError);
}

TEST(SapRfcBackend, WithoutTheLibraryEveryOpenSaysSo)
{
    qputenv("ZQ_SAP_RFC_LIBRARY", "/nonexistent/libsapnwrfc.so");
    SetBackend(nullptr);
    SapClient client;
    client.SetSapConnectionHost(u"sap.test"_s);
    try {
        client.OpenConnection();
        ADD_FAILURE() << "opened without the library";
    } catch (const ESapError &e) {
        EXPECT_TRUE(e.Message.startsWith(u"SAP RFC library not installed")) << e.Message.toStdString();
    }
    EXPECT_FALSE(client.Connected());
    // The variable belongs to the process and would otherwise affect tests that run afterwards.
    qunsetenv("ZQ_SAP_RFC_LIBRARY");
}

} // namespace
} // namespace zq
