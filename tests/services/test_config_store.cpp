// The configuration store: key paths, path resolution, values, the key cache, the change signal
// between objects and processes, and the connection when the database goes away.
#include "ConfigStoreFixture.h"

#include "platform/rtl/TickClock.h"
#include "services/zqConfigManager_p.h"
#include "support/TestMain.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>

#include <thread>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

using CM = TzqConfigManager;

// Each row gives one key and the three forms expected from it: prepared has no leading "/" but
// ends in one, visible leads with "/" and does not end in one, named has neither. "  /a/b/  "
// loses its outer blanks and becomes "a/b/", "/a/b" and "a/b". An empty key and a lone "/" both
// give an empty string in all three forms, so a caller never gets a bare "/" back.
TEST(ConfigKeys, ThreeSpellingsOfAPath)
{
    const struct
    {
        const char *key, *prepared, *visible, *named;
    } cases[] = {
        {"talvo", "talvo/", "/talvo", "talvo"},
        {"/talvo/Basics", "talvo/Basics/", "/talvo/Basics", "talvo/Basics"},
        {"  /a/b/  ", "a/b/", "/a/b", "a/b"},
        {"", "", "", ""},
        {"/", "", "", ""},
    };
    for (const auto &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(CM::PrepareKey(key), QString::fromLatin1(c.prepared)) << c.key;
        EXPECT_EQ(CM::Convert2VisKey(key), QString::fromLatin1(c.visible)) << c.key;
        EXPECT_EQ(CM::Convert2NamedRelKey(key), QString::fromLatin1(c.named)) << c.key;
    }
    // "Lower" means towards the root: the last level is cut off. A key of a single level gives an
    // empty string, not "/", which is what ends a walk up the path.
    EXPECT_EQ(CM::GetNextLowerKey(QStringLiteral("/a/b/c")), QStringLiteral("/a/b"));
    EXPECT_EQ(CM::GetNextLowerKey(QStringLiteral("/a")), QString());
    // A "/" inside a name has to be escaped, or it would split the name into two levels. Decoding
    // accepts only the upper-case "%2F"; the lower-case "%2f" in the second example stays as it
    // is.
    EXPECT_EQ(CM::EncodeKeyPart(QStringLiteral("a/b")), QStringLiteral("a%2Fb"));
    EXPECT_EQ(CM::DecodeKeyPart(QStringLiteral("a%2Fb%2f")), QStringLiteral("a/b%2f"));
}

TEST(ConfigKeys, ComparePatternWithKey)
{
    const struct
    {
        const char *pattern, *key;
        TzqKeyCompareResult result;
    } cases[] = {
        {"/a/*/c", "/a/b/c", zqKCR_Identical},
        {"/a", "/a/b", zqKCR_OneLevelLower},
        {"/a", "/a/b/c", zqKCR_MoreThanOneLevelLower},
        {"/a/b", "/a", zqKCR_NoMatch},
        {"/a/x", "/a/b", zqKCR_NoMatch},
        {"/A", "/a", zqKCR_NoMatch},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CM::CompareKeys(QString::fromLatin1(c.pattern), QString::fromLatin1(c.key)), c.result)
            << c.pattern << " " << c.key;
}

// The constructor does not throw when the database cannot be opened; the failure is left in
// Message and the object stays usable for asking. IsConnected then replaces that text with its
// own, so the constructor's message has to be read first.
TEST(ConfigStoreConnection, RefusedDatabaseLeavesAMessageAndIsOffline)
{
    TempDir dir;
    // The test creates no such folder below the temporary directory, so the database file cannot
    // be opened or made.
    const QString cs = QStringLiteral("Data Source=") + dir.file(QStringLiteral("missing/folder/x.db"));
    CM store(false, cs, QStringLiteral("zq_configuration"));
    EXPECT_TRUE(store.Message.startsWith(QStringLiteral("ado connection exception (")))
        << store.Message.toStdString();
    EXPECT_FALSE(store.IsConnected());
    EXPECT_TRUE(store.Message.startsWith(QStringLiteral("database connection to ")))
        << store.Message.toStdString();
    EXPECT_TRUE(store.Message.contains(QStringLiteral("is offline (state = ")))
        << store.Message.toStdString();
    // A failure is reported as such, never as a default value.
    EXPECT_TRUE(
        VarIsEmpty(store.GetConfigValue(QStringLiteral("/a"), QStringLiteral("x"), Variant(1), false)));
    EXPECT_FALSE(store.SetConfigValue(QStringLiteral("/a"), QStringLiteral("x"), Variant(1)));
    // Nor is it an answer about a node: the path resolution's failure goes through.
    ASSERT_FALSE(store.RaiseExceptions);
    // RaiseExceptions was just asserted to be off, so this exception does not depend on the flag.
    // Returning false instead would read as "there is no such node", which nobody can know while
    // the database is out of reach.
    EXPECT_THROW((void)store.NodeExists(QStringLiteral("/a"), false), Exception);
}

// The tick is changed before the store is made and put back only after the inner block has
// destroyed it, so the helper thread lives entirely under the long tick. If the destructor did not
// wake the helper, the test would hang at the end of that block.
TEST(ConfigStoreConnection, DestroyingAStoreWakesAndEndsItsHelperThread)
{
    // With a tick of a day, a helper that had to wait for its next tick would hold the
    // destructor (and this test) for that day.
    const qint64 tick = services_p::helperTickMs.exchange(24 * 3600 * 1000);
    TempDir dir;
    {
        CM store(false, QStringLiteral("Data Source=") + dir.file(QStringLiteral("x.db")),
                 QStringLiteral("zq_configuration"));
        EXPECT_TRUE(store.Message.isEmpty()) << store.Message.toStdString();
    }
    // Restored for the tests that run later in the same process, since the tick is shared by all
    // stores.
    services_p::helperTickMs = tick;
}

// An SQL parameter cannot stand for a table name, so the name has to go into the statement text
// and must be checked first. The refusal shows as a message after construction, and the store then
// takes no writes: SetConfigValue returns false.
TEST(ConfigStoreConnection, UnsafeTableNameIsRefused)
{
    TempDir dir;
    CM store(false, QStringLiteral("Data Source=") + dir.file(QStringLiteral("x.db")),
             QStringLiteral("zq_configuration; DROP TABLE x"));
    EXPECT_FALSE(store.Message.isEmpty());
    EXPECT_FALSE(store.SetConfigValue(QStringLiteral("/a"), QStringLiteral("x"), Variant(1)));
}

// Adds nothing to the fixture; it gives the parameterized tests their suite name. Each TEST_P
// below runs once for each backend listed in the INSTANTIATE_TEST_SUITE_P further down.
class ConfigStore : public ConfigStoreTest
{
};

// The second argument decides what happens to missing levels. With false the lookup gives an empty
// id and writes no row, which the row count for "x" confirms; with true the levels are made and
// the id of the last one is returned.
TEST_P(ConfigStore, PathResolutionMakesMissingLevelsOnlyWhenAsked)
{
    auto s = store();
    EXPECT_TRUE(CM::IsTIdStringEmpty(s->GetParentTreeId(QStringLiteral("/talvo/x/y"), false, false)));
    EXPECT_EQ(rowsNamed(QStringLiteral("x")), 0);
    const TIdType id = s->GetParentTreeId(QStringLiteral("/talvo/x/y"), true, false);
    EXPECT_FALSE(CM::IsTIdStringEmpty(id));
    // The prepared spelling must lead to the same node as the visible one, or one path could end
    // up with two nodes.
    EXPECT_EQ(s->GetParentTreeId(QStringLiteral("talvo/x/y/"), false, true), id);
    // Two "/" in a row address "Unnamed"; "%2F" stands for a "/" in a name.
    s->GetParentTreeId(QStringLiteral("/talvo//z"), true, false);
    EXPECT_EQ(rowsNamed(QStringLiteral("Unnamed")), 1);
    s->GetParentTreeId(QStringLiteral("/talvo/a%2Fb"), true, false);
    EXPECT_EQ(rowsNamed(QStringLiteral("a/b")), 1);
    // A node made again keeps its id under the given one.
    const TIdType fixed("0123456789ABCDEF0123456789ABCDEF");
    // This overload takes an id in place of the flag. The node already exists with another id, and
    // it must come out with the given one.
    EXPECT_EQ(s->GetParentTreeId(QStringLiteral("/talvo/x/y"), fixed, true), fixed);
    // Without the reset the next lookup could be answered from the cache; now the new id has to
    // come from the table.
    s->ResetCache();
    EXPECT_EQ(s->GetParentTreeId(QStringLiteral("/talvo/x/y"), false, false), fixed);
}

// Follows values through the different ways to write and read them: by path, by node id and by the
// id of the value's own row, with the data type either left to the store or given.
TEST_P(ConfigStore, ValuesAreWrittenReadAndTypedAsStored)
{
    auto s = store();
    const QString key = QStringLiteral("/talvo/Software/Basics/Common");
    // With the last argument true a missing value is created from the default, so 42 is returned
    // and also stored. The next read offers 7 as its default and still gets 42, because a stored
    // value wins over a default.
    EXPECT_EQ(s->GetConfigValue(key, QStringLiteral("Size"), Variant(qint32(42)), true).toInteger(), 42);
    EXPECT_EQ(s->GetConfigValue(key, QStringLiteral("Size"), Variant(qint32(7)), false).toInteger(), 42);
    // The blanks around the name are dropped on writing, so the value is found again under "Name".
    // The umlauts check that text outside ASCII survives the round trip.
    EXPECT_TRUE(s->SetConfigValue(key, QStringLiteral(" Name "), Variant(QStringLiteral("äöü x"))));
    EXPECT_EQ(s->GetConfigValue(key, QStringLiteral("Name"), Variant(), false).toString(),
              QStringLiteral("äöü x"));
    // The full form stores an explicit "BOOL" as BOOLEAN.
    EXPECT_TRUE(s->SetConfigValue(key, QStringLiteral("Flag"), Variant(true), TDataTypeStr("bool")));
    TProperties props;
    ASSERT_TRUE(s->GetNodeProperties(key, props, true, false, false));
    // The result is an index into props, found without regard to case: "flag" finds "Flag". It is
    // checked to be at least 0 before it is used as an index.
    const qint32 flag = CM::GetPropertyIdByName(QStringLiteral("flag"), props);
    ASSERT_GE(flag, 0);
    EXPECT_EQ(props[flag].DataType.toString(), QStringLiteral("BOOLEAN"));
    EXPECT_TRUE(TzqTypes::VarToBoolean(props[flag].Value));
    // A key without "/" is a node id.
    const TIdType node = s->GetParentTreeId(key, false, false);
    EXPECT_EQ(s->GetConfigValue(node.toString(), QStringLiteral("Size"), Variant(), false).toInteger(), 42);
    EXPECT_TRUE(s->ConfigValueExists(node.toString(), QStringLiteral("Size")));
    // The property's Id is the id of the value's row, which allows a read without key or name. A
    // boolean comes back as the text "True".
    EXPECT_EQ(s->GetConfigValueById(TIdType(props[flag].Id), Variant(), true).toString(),
              QStringLiteral("True"));
    // An empty name only makes the path; a missing key cannot take a value.
    EXPECT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/New"), QString(), Variant(1)));
    EXPECT_TRUE(s->NodeExists(QStringLiteral("/talvo/New"), false));
    EXPECT_FALSE(s->SetConfigValue(QString(), QStringLiteral("x"), Variant(1)));
    EXPECT_FALSE(s->Message.isEmpty());
}

// "Mine" is written while changes are tracked under a user name, "Plain" after tracking is
// switched off, so only "Mine" counts as changed by a user. The later writes pass true to keep
// user content: "Mine" stays 1 and "Plain" becomes 2.
TEST_P(ConfigStore, KeepUserContentLeavesValuesAUserChanged)
{
    auto s = store();
    const QString key = QStringLiteral("/talvo/App");
    s->TrackChanges = true;
    s->Username = QStringLiteral("alice");
    ASSERT_TRUE(s->SetConfigValue(key, QStringLiteral("Mine"), Variant(1)));
    s->TrackChanges = false;
    ASSERT_TRUE(s->SetConfigValue(key, QStringLiteral("Plain"), Variant(1)));
    EXPECT_TRUE(s->ConfigValueChangedByUser(key, QStringLiteral("Mine")));
    EXPECT_FALSE(s->ConfigValueChangedByUser(key, QStringLiteral("Plain")));
    // True here does not mean that the value was written: a write held back to keep the user's
    // content also counts as success.
    EXPECT_TRUE(s->SetConfigValue(key, QStringLiteral("Mine"), Variant(2), true));
    EXPECT_TRUE(s->SetConfigValue(key, QStringLiteral("Plain"), Variant(2), true));
    EXPECT_EQ(s->GetConfigValue(key, QStringLiteral("Mine"), Variant(), false).toInteger(), 1);
    EXPECT_EQ(s->GetConfigValue(key, QStringLiteral("Plain"), Variant(), false).toInteger(), 2);
}

// The short form takes the user from Username and the current time, and only while changes are
// tracked. The full form takes the user and date it is given, and its force flag replaces
// tracking. Without a user the full form fills nothing, not even when forced. In every case the
// call returns true, so its result does not tell whether the columns were set.
TEST_P(ConfigStore, ExtendRecordFillsTheChangeColumnsOfTheRowBeingWritten)
{
    auto s = store();
    ASSERT_EQ(s->TableStructureType, TST_V2);
    s->Username = QStringLiteral("alice");
    const TDateTime given = EncodeDateTime(2024, 2, 29, 13, 14, 15, 0);
    struct Case
    {
        const char *what;
        bool track;
        bool fullForm;
        const char *user;
        bool force;
        const char *expected; // empty: the columns stay unset
    } const cases[] = {
        {"tracked", true, false, "", false, "alice"},
        {"not tracked", false, false, "", false, ""},
        {"full form, tracked", true, true, "bob", false, "bob"},
        {"full form, forced", false, true, "bob", true, "bob"},
        {"full form, not tracked", false, true, "bob", false, ""},
        {"full form without a user", true, true, "", true, ""},
    };
    db::Connection c(m_cs);
    for (const Case &k : cases) {
        s->TrackChanges = k.track;
        TzqADODataSet row(&c);
        row.SetCommandText(
            QStringLiteral("SELECT ID,PARENTID,KEYNAME,DATATYPE,KEYVALUE,CHANGEUSER,CHANGEDATE "
                           "FROM zq_configuration WHERE ID = ''"));
        // The query is there for its columns. Append starts a new record for ExtendRecord to fill,
        // and the record is closed without being posted, so the table does not change.
        row.Open();
        row.Append();
        EXPECT_TRUE(k.fullForm ? s->ExtendRecord(row, QString::fromLatin1(k.user), given, k.force)
                               : s->ExtendRecord(row))
            << k.what;
        const QString expected = QString::fromLatin1(k.expected);
        EXPECT_EQ(row.FieldByName(QStringLiteral("CHANGEUSER")).AsString(), expected) << k.what;
        // A TDateTime counts in days. The full form must give back exactly the date passed in,
        // while the short form's time stamp is only checked to lie less than one day from Now.
        const Variant date = row.FieldValues(QStringLiteral("CHANGEDATE"));
        if (expected.isEmpty())
            EXPECT_TRUE(VarIsNull(date) || VarIsEmpty(date)) << k.what;
        else if (k.fullForm)
            EXPECT_EQ(double(row.FieldByName(QStringLiteral("CHANGEDATE")).AsDateTime()), double(given))
                << k.what;
        else
            EXPECT_LT(
                std::abs(double(row.FieldByName(QStringLiteral("CHANGEDATE")).AsDateTime()) - double(Now())),
                1.0)
                << k.what;
        row.Close();
    }
}

// With the last argument true the name is a prefix: deleting "Include" also takes "Include2" and
// "IncludeList". With false only the name itself is meant.
TEST_P(ConfigStore, DeletingAlikeTakesNamesLiterally)
{
    auto s = store();
    const QString key = QStringLiteral("/talvo/Scripts/X");
    for (const char *name : {"Include", "Include2", "IncludeList", "Inc_1", "Incx1", "Other"})
        ASSERT_TRUE(s->SetConfigValue(key, QString::fromLatin1(name), Variant(1)));
    EXPECT_TRUE(s->DeleteConfigValue(key, QStringLiteral("Include"), true));
    EXPECT_EQ(rowsNamed(QStringLiteral("Include2")) + rowsNamed(QStringLiteral("IncludeList")), 0);
    // "_" is a character of the name, not a wildcard.
    EXPECT_TRUE(s->DeleteConfigValue(key, QStringLiteral("Inc_"), true));
    EXPECT_EQ(rowsNamed(QStringLiteral("Inc_1")), 0);
    // In an SQL LIKE pattern an unescaped "_" matches any one character, so "Inc_" would also have
    // taken "Incx1".
    EXPECT_EQ(rowsNamed(QStringLiteral("Incx1")), 1);
    EXPECT_TRUE(s->DeleteConfigValue(key, QStringLiteral("Other"), false));
    EXPECT_EQ(rowsNamed(QStringLiteral("Other")), 0);
    // Below a missing node: False with an empty message.
    EXPECT_FALSE(s->DeleteConfigValue(QStringLiteral("/talvo/none"), QStringLiteral("x"), false));
    EXPECT_TRUE(s->Message.isEmpty());
}

// The table is replaced before the store is made, because the store settles the layout from the
// columns it finds. In the first layout there is no place for a user or a date: a write with
// tracking on still succeeds, but the value never counts as changed by a user.
TEST_P(ConfigStore, TableWithoutChangeColumnsIsTheFirstLayout)
{
    {
        db::Connection c(m_cs);
        c.Open();
        c.Execute(QStringLiteral("DROP TABLE zq_configuration"));
        c.Execute(QStringLiteral(
            "CREATE TABLE zq_configuration (ID VARCHAR(32) PRIMARY KEY, PARENTID VARCHAR(32), "
            "KEYNAME VARCHAR(255), DIMENSION VARCHAR(50), DATATYPE VARCHAR(8), KEYVALUE TEXT)"));
    }
    auto s = store();
    EXPECT_EQ(s->TableStructureType, TST_V1);
    s->TrackChanges = true;
    EXPECT_TRUE(s->SetConfigValue(QStringLiteral("/a"), QStringLiteral("x"), Variant(1)));
    EXPECT_FALSE(s->ConfigValueChangedByUser(QStringLiteral("/a"), QStringLiteral("x")));
    // Read through a new store, which has nothing cached from the write.
    EXPECT_EQ(
        store()->GetConfigValue(QStringLiteral("/a"), QStringLiteral("x"), Variant(), false).toInteger(), 1);
}

// The table is dropped over a second connection, so the store does not know about it until its
// next statement fails. The failed read gives an empty Variant and not the default 5, so a caller
// can tell "no value stored" from "could not read".
TEST_P(ConfigStore, FailingStatementsGiveUnassignedOrRaiseWhenAsked)
{
    auto s = store();
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/a"), QStringLiteral("x"), Variant(1)));
    {
        db::Connection c(m_cs);
        c.Open();
        c.Execute(QStringLiteral("DROP TABLE zq_configuration"));
    }
    // Makes the next read resolve the path from the table again instead of starting from the
    // cached id.
    s->ResetCache();
    EXPECT_TRUE(VarIsEmpty(s->GetConfigValue(QStringLiteral("/a"), QStringLiteral("x"), Variant(5), false)));
    EXPECT_FALSE(s->Message.isEmpty());
    s->RaiseExceptions = true;
    EXPECT_THROW(s->GetConfigValue(QStringLiteral("/a"), QStringLiteral("x"), Variant(5), false), Exception);
}

// A statement the server leaves unanswered (here behind another session's table lock) fails
// after the configured command time-out instead of holding the store for ever.
TEST_P(ConfigStore, AStatementTheServerDoesNotAnswerFailsAfterTheCommandTimeOut)
{
    if (GetParam() != DbBackend::MariaDB)
        GTEST_SKIP() << "a table lock that holds readers waiting is the server's";
    const QString system = QStringLiteral("SOFTWARE\\talvo\\System\\");
    // These settings are written before the store is made so that it can pick them up. The short
    // command time-out and zero read retries keep the wait on the lock short.
    TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, system, QStringLiteral("DbConCmdTimeout"),
                          Variant(1));
    TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, system, QStringLiteral("DbConReadRetries"),
                          Variant(0));
    TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, system, QStringLiteral("DbConTimeout"), Variant(2));
    auto s = store();
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/a"), QStringLiteral("x"), Variant(1)));
    // A cached id for "/a" would let the read skip part of its work; after the reset it starts
    // with the path.
    s->ResetCache();
    db::Connection holder(m_cs);
    holder.Open();
    // In MariaDB a WRITE lock makes other sessions wait even for reading. It belongs to the
    // session of holder, so the store's own connection is shut out until UNLOCK TABLES.
    holder.Execute(QStringLiteral("LOCK TABLES zq_configuration WRITE"));
    EXPECT_TRUE(VarIsEmpty(s->GetConfigValue(QStringLiteral("/a"), QStringLiteral("x"), Variant(5), false)));
    EXPECT_FALSE(s->Message.isEmpty());
    holder.Execute(QStringLiteral("UNLOCK TABLES"));
    holder.Close();
}

// Initialisation makes the class nodes and writes the cache settings as ordinary configuration
// values, so they can be read and changed like any other. The first block ends the first store,
// and the second store then reads the changed size from the table.
TEST_P(ConfigStore, HarnInitMakesClassNodesAndCacheSettings)
{
    {
        auto s = store(true);
        EXPECT_EQ(s->CacheSize, 1000u);
        EXPECT_FALSE(CM::IsTIdStringEmpty(s->KId_ClassesStatus));
        EXPECT_FALSE(CM::IsTIdStringEmpty(s->KId_ClassesLocale));
        EXPECT_TRUE(s->NodeExists(QStringLiteral("/talvo/Classes/Help/Context/Customer"), false));
        EXPECT_EQ(s->GetConfigValue(QStringLiteral("/talvo/Software/Basics/Common"),
                                    QStringLiteral("ConfigCacheLeaseTime"), Variant(), false)
                      .toInteger(),
                  600000);
        ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/Software/Basics/Common"),
                                      QStringLiteral("ConfigCacheSize"), Variant(qint32(250000))));
    }
    // The stored 250000 is above the upper limit, so the store uses 100000.
    EXPECT_EQ(store(true)->CacheSize, 100000u);
}

// The clock is replaced by a variable, so time passes only where the test adds to it. Size and
// lease are set before InitCache, which puts them into effect: two slots, each entry good for 100
// ticks.
TEST_P(ConfigStore, CacheEntriesExpireAreNeverEvictedAndGoByPrefix)
{
    quint32 now = 1000;
    TickClock::SetSource([&] { return now; });
    auto s = store();
    s->CacheSize = 2;
    s->CacheLeaseTime = 100;
    s->InitCache();
    EXPECT_TRUE(s->SetCacheKeyId(QStringLiteral("/talvo/x"), TIdType("A")));
    // Both spellings lead to the same cache key, so this is a second entry for one path. It is
    // refused and the id "A" stays.
    EXPECT_FALSE(s->SetCacheKeyId(QStringLiteral("talvo/x/"), TIdType("B"))); // the first entry stays
    EXPECT_TRUE(s->SetCacheKeyId(QStringLiteral("/talvo/x/y"), TIdType("C")));
    EXPECT_FALSE(s->SetCacheKeyId(QStringLiteral("/talvo/xy"), TIdType("D"))); // full, nothing evicted
    TIdType id;
    EXPECT_TRUE(s->GetCacheKeyId(QStringLiteral("talvo/x/"), id, false));
    EXPECT_EQ(id, TIdType("A"));
    QString key;
    // The lookup from id to key gives the prepared spelling, whatever spelling was used to store
    // it.
    EXPECT_TRUE(s->GetCacheKeyById(TIdType("C"), key));
    EXPECT_EQ(key, QStringLiteral("talvo/x/y/"));
    // The entries were made at 1000 and the clock now stands at 1100. An age equal to the lease of
    // 100 already counts as expired.
    now += 100;
    EXPECT_FALSE(s->GetCacheKeyId(QStringLiteral("talvo/x/"), id, false));
    EXPECT_TRUE(s->SetCacheKeyId(QStringLiteral("/talvo/xy"), TIdType("D"))); // the expired slot is free
    now += 10;
    // Removal goes by whole levels. "talvo/xy/" begins with the same letters but not with
    // "talvo/x/", so it stays; it was stored at 1100 and is only 10 ticks old.
    EXPECT_TRUE(s->RemoveKeyFromCache(QStringLiteral("/talvo/x")));
    EXPECT_FALSE(s->GetCacheKeyId(QStringLiteral("talvo/x/y/"), id, false));
    EXPECT_TRUE(s->GetCacheKeyId(QStringLiteral("talvo/xy/"), id, false));
    s->CacheEnabled = false;
    EXPECT_FALSE(s->GetCacheKeyId(QStringLiteral("talvo/xy/"), id, false));
    // The clock source refers to the local variable now, so it has to be taken out before the test
    // returns.
    TickClock::SetSource(nullptr);
}

// Both objects work on the same table but keep their own caches. A rename in one of them has to
// make the other give up the ids it cached below the old path.
TEST_P(ConfigStore, EveryObjectSignalsRenamesToTheOthers)
{
    auto a = store(false);
    auto b = store(false);
    ASSERT_TRUE(a->SetConfigValue(QStringLiteral("/talvo/Old/Sub"), QStringLiteral("v"), Variant(1)));
    // b caches the path, then a renames the node: b must not go on writing below the old id.
    ASSERT_EQ(b->GetConfigValue(QStringLiteral("/talvo/Old/Sub"), QStringLiteral("v"), Variant(), false)
                  .toInteger(),
              1);
    ASSERT_TRUE(a->RenameKey(QStringLiteral("/talvo/Old"), QStringLiteral("New")));
    // The default -1 comes back, which shows that the old path no longer leads to a node. Through
    // the stale id the read would still have found 1.
    EXPECT_EQ(b->GetConfigValue(QStringLiteral("/talvo/Old/Sub"), QStringLiteral("v"), Variant(-1), false)
                  .toInteger(),
              -1);
    EXPECT_EQ(b->GetConfigValue(QStringLiteral("/talvo/New/Sub"), QStringLiteral("v"), Variant(), false)
                  .toInteger(),
              1);
    // Named signals: the first test of a new name reports a change, the next one none.
    EXPECT_FALSE(b->CheckSpecificDatabaseChangeState(QStringLiteral("Projects")));
    EXPECT_TRUE(b->CheckSpecificDatabaseChangeState(QStringLiteral("Projects")));
    // False stands for "changed" in these checks. The sender counts its own signal as already
    // seen, so a gets true although it has not checked this name before, while b gets false.
    ASSERT_TRUE(a->SetSpecificDatabaseChangeState(QStringLiteral("Projects")));
    EXPECT_TRUE(a->CheckSpecificDatabaseChangeState(QStringLiteral("Projects")));
    EXPECT_FALSE(b->CheckSpecificDatabaseChangeState(QStringLiteral("Projects")));
}

// Several values in one read: each name's default where it has none, and a node renamed by another object is
// never read through the id cached for its old path.
TEST_P(ConfigStore, ValuesReadTogetherSeeTheOthersRenames)
{
    auto a = store(false);
    auto b = store(false);
    const QString user = QStringLiteral("/talvo/Users/u");
    ASSERT_TRUE(a->SetConfigValue(user, QStringLiteral("Rights"), Variant(QStringLiteral("r"))));
    ASSERT_TRUE(a->SetConfigValue(user, QStringLiteral("Applications"), Variant(QStringLiteral("x"))));
    const QStringList names{QStringLiteral("Rights"), QStringLiteral("Applications"), QStringLiteral("None")};
    const QList<Variant> defaults{Variant(QString()), Variant(QString()), Variant(7)};
    // Reads through b and joins the results in the order of names, so one text shows all three. At
    // first that is "r,x,7", where 7 is the default for "None". After the rename the old path
    // gives only defaults, two empty texts and 7, hence ",,7".
    const auto read = [&](const QString &key) {
        QStringList texts;
        for (const Variant &v : b->GetConfigValues(key, names, defaults))
            texts << v.toString();
        return texts.join(u',');
    };
    EXPECT_EQ(read(user), QStringLiteral("r,x,7"));
    // Changes a value without touching the node; b must see the new text on its next read.
    ASSERT_TRUE(a->SetConfigValue(user, QStringLiteral("Applications"), Variant(QStringLiteral("y"))));
    EXPECT_EQ(read(user), QStringLiteral("r,y,7"));
    ASSERT_TRUE(a->RenameKey(user, QStringLiteral("w")));
    EXPECT_EQ(read(user), QStringLiteral(",,7"));
    EXPECT_EQ(read(QStringLiteral("/talvo/Users/w")), QStringLiteral("r,y,7"));
}

// Four threads, each with its own store, write the same five nodes at about the same time. Finding
// a level missing and then adding it are two steps, so without protection two threads could both
// add it. One row for each name shows that only one did.
TEST_P(ConfigStore, ConcurrentCreationMakesOneNode)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([this] {
            auto s = store();
            for (int round = 0; round < 5; ++round)
                EXPECT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/Race/Node%1").arg(round),
                                              QStringLiteral("v"), Variant(1)))
                    << s->Message.toStdString();
        });
    // The threads use the fixture through this, so they have to end before the rows are counted
    // and the fixture goes away.
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(rowsNamed(QStringLiteral("Race")), 1);
    for (int round = 0; round < 5; ++round)
        EXPECT_EQ(rowsNamed(QStringLiteral("Node%1").arg(round)), 1);
}

// The first four checks leave a working connection alone, shown by the unchanged Message. The
// fifth opens it again and reports that, and the write afterwards shows that the store works on
// the new connection.
TEST_P(ConfigStore, EveryFifthCheckReopensAHealthyConnection)
{
    auto s = store();
    for (int i = 1; i <= 4; ++i) {
        s->Message = QStringLiteral("untouched");
        EXPECT_TRUE(s->CheckADOConnection());
        EXPECT_EQ(s->Message, QStringLiteral("untouched"));
    }
    EXPECT_TRUE(s->CheckADOConnection());
    EXPECT_TRUE(s->Message.endsWith(QStringLiteral("successful restored"))) << s->Message.toStdString();
    EXPECT_TRUE(s->SetConfigValue(QStringLiteral("/a"), QStringLiteral("x"), Variant(1)));
}

// A store on another object's connection works through this thread's connection of it, and
// neither its checks nor its end close that connection: a temporary table, which lives as long as
// the connection, is still there afterwards.
TEST_P(ConfigStore, StoreOnASharedConnectionLeavesItOpen)
{
    db::Connection owner(m_cs);
    owner.Open();
    owner.Execute(QStringLiteral("CREATE TEMPORARY TABLE kept (X INTEGER)"));
    {
        CM s(owner, QStringLiteral("zq_configuration"));
        ASSERT_TRUE(s.Message.isEmpty()) << s.Message.toStdString();
        ASSERT_TRUE(s.SetConfigValue(QStringLiteral("/talvo/Shared"), QStringLiteral("v"), Variant(3)))
            << s.Message.toStdString();
        // Five checks, because the fifth is the one at which a store with its own connection would
        // open it again.
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(s.CheckADOConnection());
        EXPECT_EQ(s.GetConfigValue(QStringLiteral("/talvo/Shared"), QStringLiteral("v"), Variant(), false)
                      .toInteger(),
                  3);
    }
    // This runs after the store has been destroyed. If the connection had been closed in between,
    // the temporary table would be gone and the statement would fail.
    EXPECT_EQ(owner.Execute(QStringLiteral("INSERT INTO kept (X) VALUES (1)")), 1);
    EXPECT_EQ(rowsNamed(QStringLiteral("Shared")), 1);
}

// Run as a second process by the test below.
TEST(ConfigStoreChild, WritesWhatTheParentAsks)
{
    const QString cs = qEnvironmentVariable("ZQ_CFG_CHILD_DB");
    if (cs.isEmpty())
        GTEST_SKIP() << "only as the child of ProcessesSeeEachOthersChanges";
    CM s(false, cs, QStringLiteral("zq_configuration"));
    ASSERT_TRUE(s.SetConfigValue(QStringLiteral("/talvo/Child"), QStringLiteral("v"), Variant(7)))
        << s.Message.toStdString();
    ASSERT_TRUE(s.RenameKey(QStringLiteral("/talvo/Shared"), QStringLiteral("Renamed")))
        << s.Message.toStdString();
}

TEST_P(ConfigStore, ProcessesSeeEachOthersChanges)
{
    auto s = store();
    // Leaves the parent with a path it has already resolved, so that the child's rename has
    // something stale to invalidate.
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/Shared/Leaf"), QStringLiteral("v"), Variant(1)));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZQ_CFG_CHILD_DB"), m_cs);
    env.insert(QStringLiteral("ZQ_REGISTRY_DIR"), m_dir.file(QStringLiteral("hives")));
    // With sharding variables inherited, GoogleTest could assign the child's only test to another
    // shard. The child would then run nothing and still exit with 0.
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    child.setProcessEnvironment(env);
    // Starts this same test program again, limited to the one child test. A failed check there
    // gives an exit code other than 0, and the child's output is then shown with the parent's
    // failure.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ConfigStoreChild.WritesWhatTheParentAsks")});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    EXPECT_EQ(
        s->GetConfigValue(QStringLiteral("/talvo/Child"), QStringLiteral("v"), Variant(), false).toInteger(),
        7);
    // The parent used this path before the child renamed its upper node, so an answer from the old
    // cached ids would still be true.
    EXPECT_FALSE(s->NodeExists(QStringLiteral("/talvo/Shared/Leaf"), false));
    EXPECT_EQ(s->GetConfigValue(QStringLiteral("/talvo/Renamed/Leaf"), QStringLiteral("v"), Variant(), false)
                  .toInteger(),
              1);
}

INSTANTIATE_TEST_SUITE_P(Backends, ConfigStore, allDbBackends(), dbBackendName);

// Works without the fixture, so it sets up its own registry directory, database and tables, all
// before the store is made.
TEST(ConfigStoreMariaDb, ReconnectsAfterAServerRestartAndLosesNoWrite)
{
    auto *server = MariaDbServer::instance();
    ZQ_REQUIRE_PEER(server->available(), server->error().toStdString());
    TempDir dir;
    qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(dir.file(QStringLiteral("hives"))));
    const QString cs = server->connectionString(server->createDatabase(QStringLiteral("cfg_restart")));
    {
        db::Connection c(cs);
        c.Open();
        TzqConfigManager::CreateTables(c);
    }
    CM s(false, cs, QStringLiteral("zq_configuration"));
    // Each round writes and then restarts the server, so the second and third writes start on a
    // connection the restart has broken. SetConfigValue has to reconnect by itself and still store
    // the value.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(s.SetConfigValue(QStringLiteral("/talvo/Restart"), QStringLiteral("v%1").arg(i),
                                     Variant(qint32(i))))
            << s.Message.toStdString();
        ASSERT_TRUE(server->restart()) << server->error().toStdString();
    }
    // The connection broke with the last restart: the check opens it again.
    EXPECT_TRUE(s.CheckADOConnection()) << s.Message.toStdString();
    EXPECT_TRUE(s.IsConnected()) << s.Message.toStdString();
    // A new store has no cached state, so the three values it finds must really have reached the
    // database.
    CM fresh(false, cs, QStringLiteral("zq_configuration"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fresh
                      .GetConfigValue(QStringLiteral("/talvo/Restart"), QStringLiteral("v%1").arg(i),
                                      Variant(), false)
                      .toInteger(),
                  i);
    ::zq::test::UseCaseHives();
}

} // namespace
} // namespace zq
