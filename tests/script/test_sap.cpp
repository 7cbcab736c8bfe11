// SAP tables, parameters and value texts; function calls, table reads and logon data over the
// sap layer's stand-in system.
#include "DocumentFixture.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sap/StandIn.h"
#include "platform/scripter/ScripterTestUtil.h"
#include "script/zqSAPAvu2.h"
#include "script/zqScripterAvu2.h"
#include "services/zqConfigManager.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "system/zqCipherToolsAvu3.h"
#include "system/zqRegistry.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

using rtl::Variant;

// Runs f and hands back the message of the rtl::Exception it throws, so a test can check the
// wording and not just that a call failed. When f returns normally the result is the text "no
// error", which then shows up in the failed comparison. Exceptions of other families are not
// caught here and fail the test by themselves.
template <class F> QString errorOf(F f)
{
    try {
        f();
    } catch (const rtl::Exception &e) {
        return e.Message;
    }
    return u"no error"_s;
}

TEST(SapTable, CellAccessExtendsRowsAndColumnsAsTheTablesDo)
{
    // All steps below work on this one table, so each expectation rests on the shape the earlier
    // steps left behind. Moving or removing a step changes the counts that follow.
    TzqSapTable t;
    // A new name adds a column of the value's type; the rows before the written one stay empty.
    t.SetCells(Variant(u"Amount"_s), 3, Variant(12.5));
    ASSERT_EQ(t.ColCount(), 1u);
    EXPECT_EQ(t.Columns().Items(Variant(0))->VarType(), rtl::varDouble);
    // A column made by a write has no partner in a table of the SAP system, and -1 says so.
    // Execute and Query put a real index there when they match or read a field.
    EXPECT_EQ(t.Columns().Items(Variant(0))->ForeignColumnId(), -1);
    // Row ids count from 0, so writing row 3 makes rows 0 to 3. Row 0 exists but holds no cell
    // until it is read or resized.
    EXPECT_EQ(t.RowCount(), 4u);
    EXPECT_EQ(t.CellCount(0), 0);
    EXPECT_EQ(t.Cells(Variant(u"Amount"_s), 3).toDouble(), 12.5);

    // Reading beyond the columns gives an empty value and extends the row.
    EXPECT_TRUE(t.Cells(Variant(5), 0).isEmpty());
    // Index 5 needs six cells, although the table still has a single column. A row may thus be
    // longer than the column list, so CellCount must not be taken for ColCount.
    EXPECT_EQ(t.CellCount(0), 6);

    // RowCount sets every row to the column count.
    (void)t.Columns().Add(u"B"_s, rtl::varUString, -1);
    (void)t.Columns().Add(u"C"_s, rtl::varUString, -1);
    // With Amount, B and C there are three columns. Setting two rows drops rows 2 and 3, cuts row
    // 0 from six cells back to three and brings row 1 to three as well.
    t.SetRowCount(2);
    EXPECT_EQ(t.RowCount(), 2u);
    EXPECT_EQ(t.CellCount(0), 3);
    EXPECT_EQ(t.CellCount(1), 3);

    // A name already present is refused with a null result instead of an exception, and the first
    // column keeps its type: B remains varUString although varInteger was asked for.
    EXPECT_EQ(t.Columns().Add(u"B"_s, rtl::varInteger, 4), nullptr);
    EXPECT_EQ(t.Columns().Count(), 3);
    EXPECT_EQ(t.Columns().Items(Variant(u"B"_s))->VarType(), rtl::varUString);

    // An unknown name is an error when reading, while the write at the top of this test added the
    // column. Negative ids are refused for columns and rows alike.
    EXPECT_EQ(errorOf([&] { (void)t.Cells(Variant(u"Nope"_s), 0); }), u"invalid column id");
    EXPECT_EQ(errorOf([&] { t.SetCells(Variant(-1), 0, Variant(1)); }), u"invalid column id");
    EXPECT_EQ(errorOf([&] { t.SetCells(Variant(0), -1, Variant(1)); }), u"invalid row id");
    EXPECT_EQ(errorOf([&] { t.Columns().Delete(Variant(u"Nope"_s)); }), u"column Nope not found");
    // Three columns have the indexes 0 to 2, so 3 is just past the end. A bad index raises
    // EListError, unlike an unknown name, which is reported in the message checked above.
    EXPECT_THROW(t.Columns().Delete(Variant(3)), rtl::EListError);
    t.Columns().Delete(Variant(u"B"_s));
    EXPECT_FALSE(t.Columns().ContainsColumn(u"B"_s));
    // Clear removes the column definitions along with the rows, so a table has to be given its
    // columns again afterwards.
    t.Clear();
    EXPECT_EQ(t.ColCount(), 0u);
    EXPECT_EQ(t.RowCount(), 0u);
}

TEST(SapTable, LoadsAFileAsLinesOf1024Bytes)
{
    test::TempDir dir;
    // 2049 bytes are two full lines of 1024 and one byte over. The odd last byte shows that the
    // remainder gets a row of its own, neither lost nor padded to the full length.
    QByteArray bytes(2049, 'a');
    bytes[2048] = 'z';
    TzqSapTable t;
    t.LoadFromFile(dir.write(u"big.bin"_s, bytes));
    ASSERT_EQ(t.RowCount(), 3u);
    // The file goes into one column named LINE whose type is the byte string, so the content is
    // compared as bytes and not as text.
    EXPECT_EQ(t.Columns().Items(Variant(u"LINE"_s))->VarType(), rtl::varString);
    EXPECT_EQ(t.Cells(Variant(0), 0).toByteArray(), QByteArray(1024, 'a'));
    EXPECT_EQ(t.Cells(Variant(0), 2).toByteArray(), "z"_ba);

    TzqSapTable empty;
    // An empty file still creates the LINE column but no row, so a caller can tell it from a table
    // that was never loaded, which has no columns.
    empty.LoadFromFile(dir.write(u"empty.bin"_s, QByteArray()));
    EXPECT_EQ(empty.ColCount(), 1u);
    EXPECT_EQ(empty.RowCount(), 0u);
    EXPECT_EQ(errorOf([&] { empty.LoadFromFile(dir.file(u"none"_s)); }), u"loading file exception");
}

TEST(SapValues, TextFormsBothWays)
{
    // A boolean travels as a flag: X for true and empty text for false. Null gives empty text too,
    // so the two cannot be told apart once converted.
    EXPECT_EQ(TzqSapHelper::VarToSapStr(Variant(false)), u"");
    EXPECT_EQ(TzqSapHelper::VarToSapStr(Variant(true)), u"X");
    EXPECT_EQ(TzqSapHelper::VarToSapStr(Variant(qint64(-42))), u"-42");
    // The value carries 13:05 as well, but the text is only the eight digits of year, month and
    // day; the time of day is lost on the way.
    EXPECT_EQ(TzqSapHelper::VarToSapStr(
                  Variant(rtl::TDateTime(rtl::EncodeDate(2024, 1, 31) + rtl::EncodeTime(13, 5, 0, 0)))),
              u"20240131");
    EXPECT_EQ(TzqSapHelper::VarToSapStr(Variant::Null()), u"");

    // Eight zeros are how SAP writes a date that is not set, hence Null and not some day in year
    // 0.
    EXPECT_TRUE(TzqSapHelper::SapStrToVar(u"00000000"_s, rtl::varDate).isNull());
    EXPECT_EQ(TzqSapHelper::SapStrToVar(u"20240131"_s, rtl::varDate).toDateTime(),
              rtl::EncodeDate(2024, 1, 31));
    // Text with colons is read as a time of day even though a date was asked for; the result has
    // no date part.
    EXPECT_EQ(TzqSapHelper::SapStrToVar(u"12:30:05"_s, rtl::varDate).toDateTime(),
              rtl::EncodeTime(12, 30, 5, 0));
    // Eight characters that form no date give Null and do not raise, so bad dates and unset ones
    // look the same to the caller.
    EXPECT_TRUE(TzqSapHelper::SapStrToVar(u"abcdefgh"_s, rtl::varDate).isNull());
    // Trailing blanks are ignored, but any other stray character makes the whole number -1, and
    // empty text counts as 0. A result of -1 can therefore be a real value or unreadable text.
    EXPECT_EQ(TzqSapHelper::SapStrToVar(u"42  "_s, rtl::varInteger).toInt64(), 42);
    EXPECT_EQ(TzqSapHelper::SapStrToVar(u"4x"_s, rtl::varInteger).toInt64(), -1);
    EXPECT_EQ(TzqSapHelper::SapStrToVar(QString(), rtl::varInteger).toInt64(), 0);
    // Either case of X is true; other letters, even Y, are false.
    EXPECT_TRUE(TzqSapHelper::SapStrToVar(u"x"_s, rtl::varBoolean).toBoolean());
    EXPECT_FALSE(TzqSapHelper::SapStrToVar(u"Y"_s, rtl::varBoolean).toBoolean());
    EXPECT_EQ(TzqSapHelper::SapStrToVar(u"text \t"_s, rtl::varUString).toString(), u"text");

    EXPECT_EQ(TzqIbiSapHelper::GetIbiSapClientParamType(rtl::varInt64), 8);
    EXPECT_EQ(TzqIbiSapHelper::GetIbiSapClientParamType(rtl::varCurrency), 7);
    EXPECT_EQ(TzqIbiSapHelper::GetIbiSapClientParamType(rtl::varDate), 1);
    EXPECT_EQ(TzqIbiSapHelper::GetIbiSapClientParamType(rtl::varNull), 0);
    // The mapping is not one to one: varDate goes out as 1, yet 3 also comes back as varDate. Code
    // must not expect a type to survive a trip in both directions unchanged.
    EXPECT_EQ(TzqIbiSapHelper::GetVarTypeFromIbiSapClientParamType(3), rtl::varDate);
    EXPECT_EQ(TzqIbiSapHelper::GetVarTypeFromIbiSapClientParamType(24), rtl::varSingle);
    EXPECT_EQ(TzqIbiSapHelper::GetVarTypeFromIbiSapClientParamType(4), rtl::varUString);
    // Columns of a table read have a numbering of their own: 4 means varString here but varUString
    // for a call's parameter, so the two functions cannot stand in for each other.
    EXPECT_EQ(TzqIbiSapHelper::GetVarTypeFromIbiSapReadTableColumnType(4), rtl::varString);
    EXPECT_EQ(TzqIbiSapHelper::GetVarTypeFromIbiSapReadTableColumnType(10), rtl::varInteger);
}

TEST(SapFunctionData, ParametersAndTables)
{
    TzqSapFunctionData data;
    Variant held(7);
    // Add takes the value behind the reference at the time of the call. Changing held from 7 to 8
    // afterwards must leave the stored parameter at 7.
    data.Parameters().Add(u"A"_s, Variant::ByRef(&held));
    held = Variant(8);
    EXPECT_EQ(data.Parameters().Items(u"A"_s).toInteger(), 7);
    // Parameter names are case-sensitive, and a name that is not there reads as Null without an
    // error.
    EXPECT_TRUE(data.Parameters().Items(u"a"_s).isNull());

    // Tables creates the table on first use and returns the same object from then on. FindTable,
    // used at the end, only looks and returns null for an unknown name.
    TzqSapTable *made = data.Tables(u"T"_s);
    EXPECT_EQ(data.Tables(u"T"_s), made);
    auto *given = new TzqSapTable;
    // The data object takes over the table it is given, which is why nothing here deletes it. From
    // now on T leads to this table and no longer to the one in made.
    data.SetTables(u"T"_s, given);
    EXPECT_EQ(data.Tables(u"T"_s), given);
    // Stored twice, a table or a column would be freed twice.
    EXPECT_EQ(errorOf([&] { data.SetTables(u"U"_s, data.Tables(u"T"_s)); }), u"table U is stored already");
    TzqSapTableColumns &columns = data.Tables(u"T"_s)->Columns();
    (void)columns.Add(u"A"_s, rtl::varInteger, -1);
    (void)columns.Add(u"B"_s, rtl::varInteger, -1);
    // The list owns its columns as well, so putting column 0 into slot 1 too is refused. A newly
    // made column is accepted in the next step and takes the place of B, at index 1.
    EXPECT_EQ(errorOf([&] { columns.SetItems(Variant(1), columns.Items(Variant(0))); }), u"invalid column");
    columns.SetItems(Variant(1), new TzqSapTableColumn(u"C"_s, rtl::varDate));
    EXPECT_EQ(columns.IndexOf(u"C"_s), 1);
    data.Clear();
    // FindTable is needed for this check, because Tables would create a fresh T and hide whether
    // Clear had removed the old one.
    EXPECT_EQ(data.FindTable(u"T"_s), nullptr);
    EXPECT_TRUE(data.Parameters().Items(u"A"_s).isNull());
}

const sap::Logon kLogon{u"100"_s, u"sap.test"_s, u"clerk"_s, u"s3cret!"_s, 2, u"DE"_s};

// The stand-in system: Z_ORDER takes ORDER (integer) and NOTE, answers STATUS, TOTAL and DUE,
// and has the tables ITEMS (sent and answered) and RETURN; the table MARA can be read.
void standInSystem(const std::shared_ptr<sap::StandInSystem> &system)
{
    using namespace sap;
    FunctionData order;
    // Only names and types are given here; the values stay empty until a call fills them.
    order.Request = {Parameter{Field{u"ORDER"_s, rfcInt}, {}}, Parameter{Field{u"NOTE"_s, rfcChar}, {}}};
    order.Response = {Parameter{Field{u"STATUS"_s, rfcChar}, {}}, Parameter{Field{u"TOTAL"_s, rfcBcd}, {}},
                      Parameter{Field{u"DUE"_s, rfcDate}, {}}};
    order.Tables = {
        TableData{u"ITEMS"_s,
                  {Field{u"MATNR"_s, rfcChar}, Field{u"QTY"_s, rfcInt}, Field{u"RAW"_s, rfcByte, 2}},
                  {}},
        TableData{u"RETURN"_s, {Field{u"MESSAGE"_s, rfcChar}}, {}}};
    // The handler gets the data of the call and fills it by position, so the indexes follow the
    // order of the declarations above. The blanks after OK imitate a fixed-length field and make
    // the client prove that it trims them.
    system->addFunction(u"Z_ORDER"_s, order, [](FunctionData &data) {
        data.Response[0].Data.Text = u"OK   "_s;
        data.Response[1].Data.Text = u"12.5"_s;
        data.Response[2].Data.Text = u"20240131"_s;
        // Assigning the rows replaces the ones that were sent, so an ITEMS table in the answer can
        // only hold this row. RAW carries its content as bytes, with the text part empty.
        data.Tables[0].Rows = {{Value{u"M-9"_s, {}}, Value{u"5"_s, {}}, Value{{}, "\x01\x02"_ba}}};
        data.Tables[1].Rows.append({Value{u"done"_s, {}}});
    });
    // Each row lists its texts in the order of the fields. The date of the second row is all
    // zeros, which the query test expects to see as Null.
    system->addTable(
        u"MARA"_s,
        {Field{u"MANDT"_s, rfcChar}, Field{u"MATNR"_s, rfcChar}, Field{u"ERSDA"_s, rfcDate},
         Field{u"BRGEW"_s, rfcFloat}},
        {{u"100"_s, u"M-1"_s, u"20240131"_s, u"2.5"_s}, {u"100"_s, u"M-2"_s, u"00000000"_s, u"1"_s}});
}

class SapCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test gets a new system, so its record of opens, closes and sent data starts empty
        // and the counts can be checked exactly.
        m_system = std::make_shared<sap::StandInSystem>(kLogon);
        standInSystem(m_system);
        sap::SetBackend(m_system);
    }
    // The backend is set outside the fixture and would outlive it; without this reset a later test
    // could talk to the system of an earlier one.
    void TearDown() override { sap::SetBackend(nullptr); }

    std::shared_ptr<sap::StandInSystem> m_system;
};

TEST_F(SapCalls, ExecuteSendsParametersAndMatchingColumnsAndAnswersEveryTable)
{
    TzqSAP sap(kLogon.Client, kLogon.Host, kLogon.User, kLogon.Password, kLogon.SystemNumber,
               kLogon.Language);
    TzqSapFunctionData request, response;
    request.Parameters().Add(u"ORDER"_s, Variant(qint64(4711)));
    TzqSapTable &items = *request.Tables(u"ITEMS"_s);
    // The rows include EXTRA, which the function does not know, and leave out QTY, which it does.
    // Columns are matched by name, so neither stops the call.
    for (qint32 r = 0; r < 3; ++r) {
        items.SetCells(Variant(u"MATNR"_s), r, Variant(u"M-%1"_s.arg(r)));
        items.SetCells(Variant(u"EXTRA"_s), r, Variant(u"not sent"_s));
        items.SetCells(Variant(u"RAW"_s), r, Variant("\xfe\xff"_ba));
    }
    (void)response.Tables(u"STALE"_s);
    ASSERT_TRUE(sap.Functions()->Execute(u"Z_ORDER"_s, request, response));

    const sap::FunctionData sent = m_system->record().LastSent;
    ASSERT_EQ(sent.Request.size(), 2);
    // The type sent comes from the value, not from the function's definition: a 64-bit integer
    // goes as 8, the number GetIbiSapClientParamType gives for varInt64.
    EXPECT_EQ(sent.Request[0].Def.Type, 8);
    EXPECT_EQ(sent.Request[0].Data.Text, u"4711");
    // A parameter the request lacks goes as type 0 and empty text.
    EXPECT_EQ(sent.Request[1].Def.Type, 0);
    EXPECT_TRUE(sent.Request[1].Data.Text.isEmpty());
    ASSERT_EQ(sent.Tables[0].Rows.size(), 3);
    EXPECT_EQ(sent.Tables[0].Rows[2][0].Text, u"M-2");
    EXPECT_EQ(sent.Tables[0].Rows[2][2].Bytes, "\xfe\xff"_ba);
    // Execute notes in the caller's own columns which field of the function's table each one
    // matched: MATNR is field 0 and RAW field 2. EXTRA matched nothing, keeps -1 and is not sent.
    EXPECT_EQ(items.Columns().Items(Variant(u"MATNR"_s))->ForeignColumnId(), 0);
    EXPECT_EQ(items.Columns().Items(Variant(u"RAW"_s))->ForeignColumnId(), 2);
    EXPECT_EQ(items.Columns().Items(Variant(u"EXTRA"_s))->ForeignColumnId(), -1);
    EXPECT_TRUE(sent.Tables[1].Rows.isEmpty());

    EXPECT_EQ(response.Parameters().Items(u"STATUS"_s).toString(), u"OK");
    EXPECT_DOUBLE_EQ(response.Parameters().Items(u"TOTAL"_s).toDouble(), 12.5);
    EXPECT_EQ(response.Parameters().Items(u"DUE"_s).toDateTime(), rtl::EncodeDate(2024, 1, 31));
    // Execute empties the response before filling it, so a table left from earlier use, such as
    // STALE, does not survive.
    EXPECT_EQ(response.FindTable(u"STALE"_s), nullptr);
    TzqSapTable *back = response.FindTable(u"ITEMS"_s);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->ColCount(), 3u);
    EXPECT_EQ(back->Columns().Items(Variant(1))->VarType(), rtl::varInteger);
    // Answered tables are built from the function's definition, with all three fields in order,
    // but their columns carry no foreign index. Only the request's columns are given one.
    EXPECT_EQ(back->Columns().Items(Variant(1))->ForeignColumnId(), -1);
    EXPECT_EQ(back->Cells(Variant(1), 0).toInteger(), 5);
    EXPECT_EQ(back->Cells(Variant(u"RAW"_s), 0).toByteArray(), "\x01\x02"_ba);
    ASSERT_NE(response.FindTable(u"RETURN"_s), nullptr);
    EXPECT_EQ(response.FindTable(u"RETURN"_s)->Cells(Variant(0), 0).toString(), u"done");

    // The connection stays open for the next call and closes with its object.
    ASSERT_TRUE(sap.Functions()->Execute(u"Z_ORDER"_s, request, response));
    EXPECT_EQ(m_system->record().Opens, 1);
    // A function the system does not know raises ESapError and does not return false, so callers
    // have to be ready for both.
    EXPECT_THROW((void)sap.Functions()->Execute(u"Z_NONE"_s, request, response), sap::ESapError);
}

TEST_F(SapCalls, QueryFillsTypedColumnsWithTheirTableIndex)
{
    TzqSAP sap(kLogon.Client, kLogon.Host, kLogon.User, kLogon.Password, kLogon.SystemNumber,
               kLogon.Language);
    TzqSapTable result;
    (void)result.Columns().Add(u"OLD"_s, rtl::varUString, -1);
    ASSERT_TRUE(sap.ReadTables()->Query(u"MARA"_s, u"MATNR LIKE 'M%'"_s, {u"ERSDA"_s, u"BRGEW"_s}, result));
    EXPECT_EQ(m_system->record().LastFields, QStringList({u"ERSDA"_s, u"BRGEW"_s}));
    EXPECT_EQ(m_system->record().LastOptions, u"MATNR LIKE 'M%'");
    ASSERT_EQ(result.ColCount(), 2u);
    EXPECT_EQ(result.Columns().Items(Variant(0))->Name(), u"ERSDA");
    // The index is the field's place in MARA, not in the result: MANDT is 0, MATNR 1 and ERSDA 2,
    // although ERSDA is column 0 here. OLD is gone because Query replaces the columns.
    EXPECT_EQ(result.Columns().Items(Variant(0))->ForeignColumnId(), 2);
    EXPECT_EQ(result.Columns().Items(Variant(1))->VarType(), rtl::varSingle);
    ASSERT_EQ(result.RowCount(), 2u);
    EXPECT_EQ(result.Cells(Variant(0), 0).toDateTime(), rtl::EncodeDate(2024, 1, 31));
    EXPECT_TRUE(result.Cells(Variant(0), 1).isNull());

    // An empty field list asks for all fields of the table. The same result object is used again
    // and ends with four columns, not six, so nothing is left from the first query.
    ASSERT_TRUE(sap.ReadTables()->Query(u"MARA"_s, QString(), {}, result));
    EXPECT_TRUE(m_system->record().LastFields.isEmpty());
    EXPECT_EQ(result.ColCount(), 4u);
}

TEST_F(SapCalls, TestOpensAConnectionOfItsOwnAndReportsTheKitsMessage)
{
    TzqSapConnection good(kLogon.Client, kLogon.Host, kLogon.User, kLogon.Password, kLogon.SystemNumber,
                          kLogon.Language);
    QString message = u"old"_s;
    // Success also clears the message, so text from an earlier failure cannot be mistaken for a
    // new one. The probe closes what it opened, hence one open and one close.
    EXPECT_TRUE(good.Test(message));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_EQ(m_system->record().Opens, 1);
    EXPECT_EQ(m_system->record().Closes, 1);

    // Test turns a failed logon into false and a message. The port in that message is 3300 plus
    // the system number, so 2 gives 3302.
    TzqSapConnection unreachable(kLogon.Client, u"elsewhere"_s, kLogon.User, kLogon.Password, 2, QString());
    EXPECT_FALSE(unreachable.Test(message));
    EXPECT_EQ(message, u"partner 'elsewhere:3302' not reached");
}

// Logon data from the configuration store, as the store keeps it.
class SapLogonData : public test::DocumentStoreTest
{
};

TEST_P(SapLogonData, LoadsTheSystemsNodeAndNeverLogsThePassword)
{
    // The last part of the path is the system's name, the same PRD that LoadFromHarn is given
    // below.
    const QString node = u"/talvo/Software/Basics/SAP/Systems/PRD"_s;
    setConfig(node, u"Client"_s, kLogon.Client);
    setConfig(node, u"ApplicationServer"_s, kLogon.Host);
    setConfig(node, u"User"_s, kLogon.User);
    // The store keeps the password encoded, so it is encoded before writing; LoadFromHarn has to
    // decode it to give back the plain one.
    setConfig(node, u"Password"_s, QString::fromLatin1(TzqCipher::EncodeLogon(kLogon.Password.toLatin1())));
    setConfig(node, u"Language"_s, kLogon.Language);
    // Developer mode logs the calls' raw data.
    TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, u"SOFTWARE\\talvo\\System\\"_s, u"Development"_s,
                          Variant(true));

    // The system number is 0 because none is stored in the node, and the client must arrive at the
    // same number to be let in.
    auto system = std::make_shared<sap::StandInSystem>(
        sap::Logon{kLogon.Client, kLogon.Host, kLogon.User, kLogon.Password, 0, kLogon.Language});
    standInSystem(system);
    sap::SetBackend(system);
    {
        test::LogCapture log(u"zq.sap.debug=true"_s);
        // The object starts with empty logon data and system number 9, so each value checked below
        // must come from loading. The 9 has to become 0 even though nothing is stored for it. The
        // block ends this object and its connection before the backend is reset.
        TzqSAP sap(QString(), QString(), QString(), QString(), 9, QString());
        sap.Connection()->LoadFromHarn(u"PRD"_s);
        EXPECT_EQ(sap.Connection()->Password(), kLogon.Password);
        EXPECT_EQ(sap.Connection()->Host(), kLogon.Host);
        EXPECT_EQ(sap.Connection()->SystemNumber(), 0); // no value stored
        TzqSapFunctionData request, response;
        request.Parameters().Add(u"ORDER"_s, Variant(4711));
        ASSERT_TRUE(sap.Functions()->Execute(u"Z_ORDER"_s, request, response));
        EXPECT_EQ(system->record().LastConfig.value(u"LogRawData"_s), u"true");
        EXPECT_EQ(system->record().LastConfig.value(u"CodePage"_s), u"65001");

        // The wrong password shares its first six characters with the right one, so the single
        // search of the log below covers both the successful and the refused logon.
        TzqSapConnection wrong(kLogon.Client, kLogon.Host, kLogon.User, u"s3cret?"_s, 0, QString());
        QString message;
        EXPECT_FALSE(wrong.Test(message));

        const QString lines = log.all();
        // Finding the order number proves that the call's data did reach the log; without that,
        // the missing password in the next check would prove nothing.
        EXPECT_TRUE(lines.contains(u"4711")) << lines.toStdString();
        EXPECT_FALSE(lines.contains(u"s3cret")) << lines.toStdString();
    }
    sap::SetBackend(nullptr);
}

// A parameterised test runs only when it is instantiated. Another store backend would be added to
// these values, and dbBackendName supplies its part of the test name.
INSTANTIATE_TEST_SUITE_P(SQLite, SapLogonData, ::testing::Values(test::DbBackend::SQLite),
                         test::dbBackendName);

// The classes as the scripter registers them on its engines.
TEST_F(SapCalls, ScriptsCallFunctionsAndReadTables)
{
    TzqScripter scripter(true);
    // The script hands R over with Req.Tables['EXTRA'] := R and later frees only Req, Resp and S,
    // since R then belongs to Req. The column replaced through R is therefore seen through Req as
    // well and prints NEW.
    const QString out = test::runScript(*scripter.Scripter(), uR"(
var S, Req, Resp, T, R, Msg;
begin
  S := TzqSAP.Create('100', 'sap.test', 'clerk', 's3cret!', 2, 'DE');
  Req := TzqSapFunctionData.Create;
  Resp := TzqSapFunctionData.Create;
  Req.Parameters['ORDER'] := 4711;
  T := Req.Tables['ITEMS'];
  T['MATNR', 1] := 'M-1';
  WriteLn(T.ColCount, ' ', T.RowCount, ' ', T.Columns['MATNR'].VarType, ' ', T.Columns.ContainsColumn('QTY'));
  WriteLn(S.Functions.Execute('Z_ORDER', Req, Resp));
  T := Resp.Tables['RETURN'];
  WriteLn(Resp.Parameters['STATUS'], ' ', T[0, 0]);
  R := TzqSapTable.Create;
  S.ReadTables.Query('MARA', 'MANDT = ''100''', ['MATNR'], R);
  WriteLn(R.RowCount, ' ', R['MATNR', 1], ' ', R.Columns[0].ForeignColumnId);
  WriteLn(S.Connection.Test(Msg), ' ', S.Connection.Host);
  Req.Tables['EXTRA'] := R;
  R.Columns[0] := TzqSapTableColumn.Create('NEW', 3);
  WriteLn(Req.Tables['EXTRA'].Columns[0].Name);
  Req.Free; Resp.Free; S.Free;
end.
)"_s);
    // In the first line, writing row 1 gives one column and two rows, 258 is the type number of a
    // Unicode string, and QTY was never added. In the fourth, M-2 is the second row of MARA and 1
    // is the place of MATNR in that table.
    EXPECT_EQ(out.toStdString(), "1 2 258 FALSE\nTRUE\nOK done\n2 M-2 1\nTRUE sap.test\nNEW");
    // The script wrote only row 1, yet row 0 exists and is sent along as an empty row.
    EXPECT_EQ(m_system->record().LastSent.Tables[0].Rows.size(), 2);
}

} // namespace
} // namespace zq
