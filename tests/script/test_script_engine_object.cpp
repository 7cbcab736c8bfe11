// The engine object "zqScriptEngine" as scripts see it.

#include "ScriptStoreFixture.h"
#include "script/zqScriptEngineHandler.h"
#include "services/zqConfigManager.h"
#include "support/TempDir.h"

#include "platform/scripter/ScripterTestUtil.h"

#include <gtest/gtest.h>

using namespace zq::test;

namespace zq {

using rtl::Variant;
namespace {

// Checks the object that scripts know as zqScriptEngine from two sides. The first test fills the
// handler, calls Init and lets a script read and set resources in client context, where they stay
// in the handler's lists. The second calls SetResource and GetResource directly with a connection
// string and a script key, and then reads the configuration store to see what arrived there. Both
// start from lists made by resources(), which puts every entry of one list under the same node.
TzqScriptResources resources(std::initializer_list<std::pair<const char *, const char *>> list,
                             const char *node)
{
    TzqScriptResources out;
    for (const auto &[name, content] : list)
        out << TzqScriptResource{QString::fromLatin1(name), Variant(QString::fromLatin1(content)),
                                 QString::fromLatin1(node)};
    return out;
}

TEST(ScriptEngineObject, ScriptsReadResourcesNamesAndTheHostsValues)
{
    scripter::Engine engine;
    TzqScriptEngineHandler h;
    h.Scripter = &engine;
    h.Context = zqSEHC_Client;
    h.AppName = QStringLiteral("DovraClient");
    h.ScriptName = QStringLiteral("OnExit");
    // Name A is in both lists with different content, so the output shows which list is asked
    // first. B is only in the scheme's list, and C is in neither.
    h.ScriptResources = resources({{"A", "script"}}, "/talvo/Scripts/X");
    h.SchemeResources = resources({{"A", "scheme"}, {"B", "scheme b"}}, "/talvo/Resources/S");
    h.Init();
    const QString out = runScript(
        engine,
        QStringLiteral(
            "begin\n"
            "  WriteLn(zqScriptEngine.GetResource('/A', '-') + ',' + zqScriptEngine.GetResource('A', '-'));\n"
            "  WriteLn(zqScriptEngine.GetResource('B', '-') + ',' + zqScriptEngine.GetResource('C', "
            "'none'));\n"
            "  WriteLn(zqScriptEngine.Application + ' ' + zqScriptEngine.ScriptName + ' ' + "
            "zqScriptEngine.EngineVersion);\n"
            "  WriteLn(VarIsEmpty(zqScriptEngine.InstanceId));\n"
            "  WriteLn(zqScriptEngine.SetResource('Folder/New', 'v'));\n"
            "  WriteLn(zqScriptEngine.SetResource('Folder/', 'v'));\n"
            "  WriteLn(zqScriptEngine.GetResource('Folder/New', '-'));\n"
            "end."));
    // 'A' gives the script's own content with or without the leading slash, B falls through to the
    // scheme, and C gives the caller's default. Application comes out in capitals while ScriptName
    // keeps its case. 'Folder/' is refused with FALSE because no name follows the slash.
    EXPECT_EQ(out,
              QStringLiteral("script,script\nscheme b,none\nDOVRACLIENT OnExit 6.0.0\nTRUE\nTRUE\nFALSE\nv"))
        << out.toStdString();
    // Client context: nothing is stored, the new resource lies beside the script's own.
    ASSERT_EQ(h.ScriptResources.size(), 2);
    // The new entry is appended after A, and its empty node shows that it belongs to no place in
    // the configuration.
    EXPECT_EQ(h.ScriptResources[1].Node, QString());
}

using ScriptEngineObjectStore = ScriptStoreTest;

TEST_P(ScriptEngineObjectStore, ServerContextStoresResourcesOnTheirNodes)
{
    // No engine and no Init are needed here, since the script is left out and the handler's
    // methods are called directly.
    TzqScriptEngineHandler h;
    h.ConnectionString = m_cs;
    h.ScriptKey = QStringLiteral("/talvo/Scripts/Res");
    h.SchemeResources = resources({{"Limit", "1"}}, "/talvo/Resources/Pool");
    // No list holds this name, so it is stored as a new resource of the script: under ScriptKey as
    // "Resource Name", without the folder part. Limit is already in the scheme's list, so its new
    // value goes back to the Pool node under its bare name.
    EXPECT_TRUE(h.SetResource(QStringLiteral("Folder/Name"), Variant(QStringLiteral("v1"))));
    EXPECT_TRUE(h.SetResource(QStringLiteral("/Limit"), Variant(QStringLiteral("2"))));
    // Reads through a configuration manager of its own, so the values come from the store and not
    // from the handler's lists.
    TzqConfigManager cfg(false, m_cs, QStringLiteral("zq_configuration"));
    EXPECT_EQ(cfg.GetConfigValue(h.ScriptKey, QStringLiteral("Resource Name"), Variant(), false).toString(),
              QStringLiteral("v1"));
    EXPECT_EQ(
        cfg.GetConfigValue(QStringLiteral("/talvo/Resources/Pool"), QStringLiteral("Limit"), Variant(), false)
            .toString(),
        QStringLiteral("2"));
    EXPECT_EQ(h.GetResource(QStringLiteral("Folder/Name"), Variant()).toString(), QStringLiteral("v1"));
    EXPECT_EQ(h.SchemeResources[0].Content.toString(), QStringLiteral("2"));
    // Without storing nothing reaches the store, also in server context.
    EXPECT_TRUE(h.SetResource(QStringLiteral("Other"), Variant(QStringLiteral("x")), false));
    // The default passed is an empty Variant, so an empty answer means that no value was written.
    EXPECT_TRUE(
        cfg.GetConfigValue(h.ScriptKey, QStringLiteral("Resource Other"), Variant(), false).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(SQLite, ScriptEngineObjectStore, ::testing::Values(DbBackend::SQLite),
                         dbBackendName);

} // namespace
} // namespace zq
