/*
 * Writes byte strings into a database file through a command parameter filled by stream, then
 * reads them back to prove nothing was lost or changed. The fixture makes a new connection and an
 * empty pages table for each test. Rows go in through a command and come out through a separate
 * dataset on the same connection. A last test asks for a parameter the statement does not have and
 * checks the error text.
 */
#include "support/TempDir.h"
#include "system/zqADO.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::db;
using namespace zq::test;

namespace zq {
namespace {

namespace {

class ZqADOTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_con = std::make_unique<TADOConnection>(QStringLiteral("Data Source=") +
                                                 m_dir.file(QStringLiteral("ado.db")));
        m_con->Execute(QStringLiteral("CREATE TABLE pages (ID INTEGER PRIMARY KEY, DATA BLOB)"));
    }

    // Uses EXPECT and not ASSERT because gtest's fatal checks need a function that returns void.
    QByteArray stored(int id)
    {
        TzqADODataSet q(m_con.get());
        q.SetCommandText(QStringLiteral("SELECT DATA FROM pages WHERE ID = :ID"));
        q.GetParameters().ParamByName(QStringLiteral("ID")).Value = Variant(qint32(id));
        q.Open();
        EXPECT_EQ(q.RecordCount(), 1);
        EXPECT_EQ(q.FieldDefs().size(), 1); // the override keeps its base's field descriptions
        return q.FieldByName(QStringLiteral("DATA")).AsBytes();
    }

    // Declared before the connection, so it is destroyed after it: members go in reverse order.
    test::TempDir m_dir;
    std::unique_ptr<TADOConnection> m_con;
};

TEST_F(ZqADOTest, StreamedBytesReachTheDatabaseUnchanged)
{
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every.append(char(b));
    // The length 6 is given because a literal alone would end at its first zero byte. The second
    // value is 256 * 300 = 76800 bytes, the third is empty.
    const QByteArray values[] = {QByteArray("\0\0abc\0", 6), every.repeated(300), QByteArray()};
    TADOCommand cmd(m_con.get());
    cmd.SetCommandText(QStringLiteral("INSERT INTO pages (ID, DATA) VALUES (:ID, :DATA)"));
    for (int i = 0; i < 3; ++i) {
        // A copy is handed over, so the checks below compare with values[i] itself.
        QByteArray value = values[i];
        cmd.GetParameters().ParamByName(QStringLiteral("ID")).Value = Variant(qint32(i));
        TzqADO::SetADOParamValueByStream(cmd, QStringLiteral("DATA"), value);
        EXPECT_EQ(cmd.GetParameters().ParamByName(QStringLiteral("DATA")).Value.toQVariant().toByteArray(),
                  values[i]);
        cmd.Execute();
        EXPECT_EQ(stored(i), values[i]) << i;
    }
}

TEST_F(ZqADOTest, UnknownParameterRaises)
{
    TADOCommand cmd(m_con.get());
    cmd.SetCommandText(QStringLiteral("INSERT INTO pages (ID) VALUES (:ID)"));
    QByteArray value("x");
    try {
        TzqADO::SetADOParamValueByStream(cmd, QStringLiteral("DATA"), value);
        FAIL() << "no error";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("Parameter 'DATA' not found"));
    }
}

} // namespace

} // namespace
} // namespace zq
