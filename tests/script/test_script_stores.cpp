// The configuration-store and remote-query script libraries against real stores: the test
// installation's SQLite configuration store and the remote-query service on 127.0.0.1.

#include "CommonScript.h"
#include "DocumentFixture.h"

#include "support/services/RemoteQueryService.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

// Runs each script on a fresh common engine to which the configuration library is added. Being
// parameterised, every test here runs once for each backend named in the instantiation below.
class ConfigStoreLibraryTest : public test::DocumentStoreTest
{
protected:
    // Replaces %D in the script with the test's folder and returns what the script wrote. If
    // status is given, it collects the library's progress texts; the handler keeps the bare
    // pointer, so the list must live until the script has ended.
    QString run(const QString &source, QStringList *status = nullptr)
    {
        auto engine = test::commonEngine();
        auto library = std::make_unique<THarnScriptLibrary>();
        // The handler has to be set before the move below, which gives the library away and leaves
        // this pointer null.
        if (status)
            library->OnStatus = [status](const QString &text) { *status << text; };
        engine->AddLibrary(std::move(library));
        // A copy is needed because QString::replace changes the string in place and source is
        // const.
        QString text = source;
        return test::runScript(*engine, text.replace(u"%D"_s, m_dir.path()));
    }
};

TEST_P(ConfigStoreLibraryTest, ValuesNodesAndTheirLists)
{
    // VarArrayHighBound gives the last index, so 1 means two entries and -1 an empty array. The
    // third line starts TRUE12: success, two properties (0 to 1), three columns (0 to 2), of which
    // the script prints name and value. Count comes before Name although Name was set first.
    // Reading the properties of /talvo/Test/New with True succeeds with no entries, and the node
    // exists afterwards.
    EXPECT_EQ(
        run(u"var m: TzqConfigManager; n, p: Variant; begin m := TzqConfigManager.Create; "
            u"WriteLn(m.Connected, "
            u"' ', m.ConvertToDisplayName('talvo/x/'), ' ', m.SetPropertyValue('/talvo/Test/A', 'Name', "
            u"'v1'), "
            u"m.SetPropertyValue2('/talvo/Test/A', 'Count', 3, False), m.SetPropertyValue3('/talvo/Test/B', "
            u"'Flag', True, 'Boolean', False), ' ', m.GetPropertyValue('/talvo/Test/A', 'Name', 'd', False), "
            u"m.GetPropertyValue('/talvo/Test/A', 'None', 'd', False), ' ', "
            u"m.PropertyExists('/talvo/Test/A', "
            u"'Count'), m.ChildNodesExists('/talvo/Test'), m.NodeExists('/talvo/Test/C', False)); "
            u"WriteLn(m.GetChildNodes('/talvo/Test', False, False, n), VarArrayHighBound(n, 1), ' ', n[0], ' "
            u"', "
            u"n[1]); WriteLn(m.GetNodeProperties('/talvo/Test/A', True, p), VarArrayHighBound(p, 1), "
            u"VarArrayHighBound(p, 2), ' ', p[0, 0], '=', p[0, 1], ' ', p[1, 0], '=', p[1, 1]); "
            u"WriteLn(m.GetChildNodes('/talvo/Test/A', False, False, n), VarArrayHighBound(n, 1), ' ', "
            u"m.GetNodeProperties('/talvo/Test/New', True, p), VarArrayHighBound(p, 1), m.NodeExists("
            u"'/talvo/Test/New', False)); WriteLn(m.DeleteProperty('/talvo/Test/A', 'Count'), "
            u"m.PropertyExists('/talvo/Test/A', 'Count'), ' ', m.RenameNode('/talvo/Test/B', 'B2'), "
            u"m.NodeExists('/talvo/Test/B2', False), ' ', m.Version <> ''); m.Free; end."_s)
            .toStdString(),
        "TRUE /talvo/x TRUETRUETRUE v1d TRUETRUEFALSE\nTRUE1 /talvo/Test/A /talvo/Test/B\nTRUE12 Count=3 "
        "Name=v1\nTRUE-1 TRUE-1TRUE\nTRUEFALSE TRUETRUE TRUE");
}

TEST_P(ConfigStoreLibraryTest, RenamingAKeyWithoutANodeAnswersFalse)
{
    // NodeExists after the failed rename shows that no node X was made on the way. Renaming the
    // existing node A in the same script gives TRUE, so the FALSE comes from the missing key.
    EXPECT_EQ(run(u"var m: TzqConfigManager; begin m := TzqConfigManager.Create; "
                  u"m.SetPropertyValue('/talvo/Ren/A', 'v', 1); "
                  u"WriteLn(m.RenameNode('/talvo/Ren/None', 'X'), m.NodeExists('/talvo/Ren/X', False), ' ', "
                  u"m.RenameNode('/talvo/Ren/A', 'Y'), m.NodeExists('/talvo/Ren/Y', False)); m.Free; end."_s)
                  .toStdString(),
              "FALSEFALSE TRUETRUE");
}

TEST_P(ConfigStoreLibraryTest, TopNodesCannotBeDeleted)
{
    // The five refused names show that a trailing slash, a missing leading slash or other letter
    // case makes no difference, and that the root and the empty name are refused too. One level
    // deeper, /talvo/Scripts/my can be deleted although it has a child, and its parent stays.
    EXPECT_EQ(
        run(u"var m: TzqConfigManager; begin m := TzqConfigManager.Create; "
            u"m.SetPropertyValue('/talvo/Scripts/my/x', "
            u"'v', 1); WriteLn(m.DeleteNode('/talvo/scripts/'), m.DeleteNode('/'), m.DeleteNode(''), "
            u"m.DeleteNode('talvo'), m.DeleteNode('/TALVO/Storage'), ' ', m.NodeExists('/talvo/Scripts/my', "
            u"False), ' ', m.DeleteNode('/talvo/Scripts/my'), m.NodeExists('/talvo/Scripts/my', False), "
            u"m.NodeExists('/talvo/Scripts', False)); m.Free; end."_s)
            .toStdString(),
        "FALSEFALSEFALSEFALSEFALSE TRUE TRUEFALSETRUE");
}

TEST_P(ConfigStoreLibraryTest, ExportAndImportReportEachNode)
{
    QStringList status;
    // Reading 'gone' between the delete and the import proves that the final x comes from the file
    // and not from a node that was still there.
    EXPECT_EQ(
        run(u"var m: TzqConfigManager; begin m := TzqConfigManager.Create; "
            u"m.SetPropertyValue('/talvo/Exp/Sub', "
            u"'v', 'x'); WriteLn(m.Export('/talvo/Exp', '%D/exp.xml', True)); m.BackupChanges := False; "
            u"m.DeleteNode('/talvo/Exp'); WriteLn(m.GetPropertyValue('/talvo/Exp/Sub', 'v', 'gone', False), "
            u"m.Import('/talvo/Exp', '%D/exp.xml', True), m.GetPropertyValue('/talvo/Exp/Sub', 'v', 'gone', "
            u"False)); m.Free; end."_s,
            &status)
            .toStdString(),
        "TRUE\ngoneTRUEx");
    // Two export texts and at least one import text are needed; with fewer, the loop below would
    // pass without checking anything.
    ASSERT_GE(status.size(), 3) << status.join(u" | ").toStdString();
    EXPECT_EQ(status.mid(0, 2), QStringList({u"Exporting /talvo/Exp"_s, u"Exporting /talvo/Exp/Sub"_s}));
    for (const QString &s : status.mid(2))
        EXPECT_TRUE(s.startsWith(u"Importing /talvo/Exp/"_s)) << s.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, ConfigStoreLibraryTest, test::allDbBackends(), test::dbBackendName);

class RemoteQueryLibraryTest : public ::testing::Test
{
protected:
    // Builds the table of three people first and then starts the service on that file.
    void SetUp() override
    {
        {
            // The inner block ends the lives of db and q before removeDatabase, which Qt requires:
            // a connection must not be removed while objects still use it.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"rqscript"_s);
            db.setDatabaseName(m_file);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(u"CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT)"_s));
            ASSERT_TRUE(q.exec(u"INSERT INTO people VALUES (1, 'Ann'), (2, 'Bob'), (3, 'Cy')"_s));
        }
        QSqlDatabase::removeDatabase(u"rqscript"_s);
        m_service = std::make_unique<test::RemoteQueryService>(m_file, u"Main"_s, u"reader"_s, u"pw"_s);
        ZQ_REQUIRE_PEER(m_service->ok(), m_service->why().toStdString());
    }
    // Wraps body in a script that creates q, sets the same connection name, user and password the
    // service was started with, and frees q. A body can therefore override a setting. The
    // two-argument arg fills both places in one pass, so a %1 inside body would stay as it is.
    QString run(const QString &body, bool reduced = false)
    {
        auto engine = test::commonEngine(reduced);
        engine->AddLibrary(std::make_unique<TzqRQScriptLibrary>(reduced));
        const QString source =
            u"var q: TzqRemoteQuery; begin q := TzqRemoteQuery.Create; q.RootUrl := '%1'; "
            u"q.User := 'reader'; q.Password := 'pw'; q.Connection := 'Main'; %2 q.Free; end."_s.arg(
                m_service->rootUrl(), body);
        return test::runScript(*engine, source);
    }

    test::TempDir m_dir;
    // Initialised from m_dir, so it must be declared after it. m_service comes last and is thus
    // destroyed first, before the folder object.
    QString m_file = m_dir.file(u"remote.db"_s);
    std::unique_ptr<test::RemoteQueryService> m_service;
};

TEST_F(RemoteQueryLibraryTest, StatementsRowsAndTheCursor)
{
    // Rows and fields count from 0, and row -1 means the cursor's row. After First, three calls of
    // Next on three rows stop at Cy, so one Prior leads to Bob. Field names match in any letter
    // case, an unknown one gives -1, and Close brings RecordCount back to 0.
    EXPECT_EQ(
        run(u"q.CommandText := 'SELECT id, name FROM people ORDER BY id'; q.Open; WriteLn(q.RecordCount, "
            u"q.FieldCount, q.GetFieldName(1), q.GetFieldId('NAME'), q.GetFieldId('x'), ' ', "
            u"q.GetFieldValueByName('name', 1), q.GetFieldValue(1, 2), q.GetFieldValue('name', 0)); q.First; "
            u"WriteLn(q.GetFieldValueByName('name', -1)); q.Next; q.Next; q.Next; "
            u"WriteLn(q.GetFieldValueByName('name', -1)); q.Prior; WriteLn(q.GetFieldValueByName('name', "
            u"-1)); "
            u"q.Last; WriteLn(q.GetFieldValueByName('name', -1), Length(q.SessionId)); q.Close; "
            u"WriteLn(q.RecordCount, q.Version, q.AutoCloseSession);"_s)
            .toStdString(),
        "32name1-1 BobCyAnn\nAnn\nCy\nBob\nCy32\n03.0.0TRUE");
    EXPECT_EQ(m_service->sessionsCreated(), 1);
}

TEST_F(RemoteQueryLibraryTest, EnginesAndTimeOutsAsTheClientTakesThem)
{
    // Not every value reads back as set: ComClass 2 gives 0, and both time-outs give 0, while
    // MaxRows keeps 2 and cuts the three rows to two.
    EXPECT_EQ(run(u"q.ComClass := 2; WriteLn(q.ComClass); q.ComClass := 1; WriteLn(q.ComClass); "
                  u"q.ConnectionTimeout := "
                  u"30; q.ReadTimeout := 5; q.MaxRows := 2; WriteLn(q.ConnectionTimeout, q.ReadTimeout, "
                  u"q.MaxRows); "
                  u"q.CommandText := 'SELECT name FROM people'; q.Open; WriteLn(q.RecordCount);"_s)
                  .toStdString(),
              "0\n1\n002\n2");
}

TEST_F(RemoteQueryLibraryTest, ReducedFormLacksTheFieldMembers)
{
    EXPECT_EQ(
        run(u"q.CommandText := 'SELECT name FROM people ORDER BY id'; q.Open; WriteLn(q.GetFieldValueByName("
            u"'name', 0));"_s,
            true)
            .toStdString(),
        "Ann");
    // Each member gets a script of its own, since one error ends the whole script and would hide
    // the others.
    for (const QString &member : {u"GetFieldId('name')"_s, u"FieldCount"_s, u"AutoCloseSession"_s})
        EXPECT_TRUE(run(u"WriteLn(q.%1);"_s.arg(member), true).startsWith(u"error: "_s))
            << member.toStdString();
    EXPECT_TRUE(run(u"q.Password := 'wrong'; q.CreateSession;"_s).startsWith(u"error: "_s));
}

} // namespace
} // namespace zq
