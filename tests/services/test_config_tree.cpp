// Nodes and properties, tree maintenance, search and node texts of the configuration store.
#include "ConfigStoreFixture.h"

#include "system/zqConfigTools.h"

#include <QtCore/QDirIterator>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

using CM = TzqConfigManager;

// Keeps the order of the list, so comparing the result with an expected list checks the sort order
// as well as the content.
QStringList namesOf(const TConfigNodes &nodes)
{
    QStringList out;
    for (const TConfigNode &n : nodes)
        out << n.Name;
    return out;
}

// Appends the sub name after "=" where there is one: "Binding 1" with sub name "1" becomes
// "Binding 1=1". A plain "Binding 1" in an expected list therefore also says that the sub name is
// empty.
QStringList namesOf(const TProperties &props)
{
    QStringList out;
    for (const TProperty &p : props)
        out << p.Name + (p.SubName.isEmpty() ? QString() : u'=' + p.SubName);
    return out;
}

TEST(ConfigPathTexts, PartsTopShortAndNameSpaces)
{
    TStringList parts;
    // An encoded slash does not split a node: the parts are "talvo", "a%2Fb" and "c", and the
    // middle one comes back still encoded.
    CM::GetNodeParts(QStringLiteral("/talvo/a%2Fb/c"), parts);
    EXPECT_EQ(parts.Count(), 3);
    EXPECT_EQ(parts[1], QStringLiteral("a%2Fb"));
    // The top node is the last one of the path, and a slash at the end does not count as an empty
    // node after it.
    EXPECT_EQ(CM::GetTopNodeName(QStringLiteral("/talvo/Software/")), QStringLiteral("Software"));
    EXPECT_EQ(CM::GetTopNodeName(QString()), QString());
    // The path has 29 characters and the limit is 20, so the middle nodes give way to "..." and 17
    // characters remain. The six characters of "/talvo" fit and come back unchanged.
    EXPECT_EQ(CM::GetShortPath(QStringLiteral("/talvo/Software/Basics/Common"), 20),
              QStringLiteral("/talvo/.../Common"));
    EXPECT_EQ(CM::GetShortPath(QStringLiteral("/talvo"), 20), QStringLiteral("/talvo"));
    // Case is ignored, as "/talvo/scripts/fields" shows. The name space ends at Fields: a node
    // below it, such as Check, is an ordinary one, and so is the empty path.
    const struct
    {
        const char *key;
        bool nameSpace;
    } cases[] = {{"/talvo/Scripts", true},
                 {"/talvo/scripts/fields", true},
                 {"/talvo", true},
                 {"/talvo/Scripts/Fields/Check", false},
                 {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(CM::IsNameSpaceNode(QString::fromLatin1(c.key)), c.nameSpace) << c.key;
    EXPECT_EQ(CM::HarnPathToWindowsPath(QStringLiteral("/a/b")), QStringLiteral("\\a\\b"));
}

TEST(ConfigPropertyLists, InMemoryLookupsIgnoreCase)
{
    CM s(false, QStringLiteral("Data Source=:memory:"), QStringLiteral("zq_configuration"));
    TProperties list;
    // The result tells whether the name was already in the list: false when the entry is appended,
    // true when an existing one gets the new value. The list is changed in both cases.
    EXPECT_FALSE(s.SetPropertyValueByName(QStringLiteral("Port"), Variant(80), list));
    // The entry was made in memory and not read from the table, so it has no id yet.
    EXPECT_TRUE(list[0].Id.isEmpty());
    EXPECT_TRUE(s.SetPropertyValueByName(QStringLiteral("PORT"), Variant(81), list));
    EXPECT_EQ(s.GetPropertyValueByName(QStringLiteral("port"), Variant(1), list, false).toInteger(), 81);
    // With true as the last argument a missing name is appended with the default as its value, so
    // the list grows from one entry to two. The read of "port" above passes false.
    EXPECT_EQ(
        s.GetPropertyValueByName(QStringLiteral("Host"), Variant(QStringLiteral("h")), list, true).toString(),
        QStringLiteral("h"));
    EXPECT_EQ(list.size(), 2);
    // "host" finds the entry added as "Host", so its default "x" is not used and no second entry
    // appears.
    s.GetPropertyValueByName(QStringLiteral("host"), Variant(QStringLiteral("x")), list, true);
    EXPECT_EQ(list.size(), 2);
    TProperties defaults;
    s.SetPropertyValueByName(QStringLiteral("Timeout"), Variant(5), defaults);
    // This overload asks the list first, then the list of defaults, and takes the plain default
    // last. "timeout" is only in the second list, so the result is 5 and not 1.
    EXPECT_EQ(CM::GetPropertyValueByName(QStringLiteral("timeout"), Variant(1), list, defaults).toInteger(),
              5);
    EXPECT_TRUE(CM::DeletePropertyValueByName(QStringLiteral("port"), list));
    EXPECT_EQ(CM::GetPropertyIdByName(QStringLiteral("Port"), list), -1);
}

// Runs on the stores of the base fixture, once for each database backend named in the
// instantiation at the end.
class ConfigTree : public ConfigStoreTest
{
protected:
    // A with child A1, and B, below /talvo/Root.
    void makeTree(CM &s)
    {
        // A write makes the missing nodes of its path, so this line also creates Root and A. The
        // third write then finds A and only adds a property. The tree ends with three properties,
        // on A1, B and A, and none on Root itself; the tests below count on that. A failed ASSERT
        // leaves only this helper, not the calling test.
        ASSERT_TRUE(s.SetConfigValue(QStringLiteral("/talvo/Root/A/A1"), QStringLiteral("p"), Variant(1)));
        ASSERT_TRUE(s.SetConfigValue(QStringLiteral("/talvo/Root/B"), QStringLiteral("p"), Variant(2)));
        ASSERT_TRUE(s.SetConfigValue(QStringLiteral("/talvo/Root/A"), QStringLiteral("q"), Variant(3)));
    }
};

TEST_P(ConfigTree, ChildListsAndRecursiveLists)
{
    auto s = store();
    makeTree(*s);
    TConfigNodes nodes;
    // A missing parent is no error: the call succeeds and the list is empty.
    EXPECT_TRUE(s->GetChildNodes(QStringLiteral("/talvo/Missing"), nodes, false));
    EXPECT_TRUE(nodes.isEmpty());
    EXPECT_TRUE(s->GetChildNodes(QStringLiteral("/talvo/Root"), nodes, false));
    EXPECT_EQ(namesOf(nodes), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // A node's Key has no slash in front and one at the end, unlike the paths passed in. The cache
    // is asked with keys of the same form further below.
    EXPECT_EQ(nodes[0].Key, QStringLiteral("talvo/Root/A/"));
    // Without flags only leaves below the first level are listed, here A1. The root nodes flag
    // adds B, a leaf directly below Root, but not A, which has a child. The parents flag adds A
    // and B, even without the root nodes flag. The root key flag puts Root itself first, with an
    // empty name.
    const struct
    {
        bool parents, rootNodes, rootKey;
        QStringList names;
    } cases[] = {
        {false, false, false, {QStringLiteral("A1")}},
        {false, true, false, {QStringLiteral("A1"), QStringLiteral("B")}},
        {true, false, false, {QStringLiteral("A"), QStringLiteral("A1"), QStringLiteral("B")}},
        {false, false, true, {QString(), QStringLiteral("A1")}},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(s->GetRecursiveChildNodes(QStringLiteral("/talvo/Root"), nodes, c.parents, c.rootNodes,
                                              c.rootKey));
        EXPECT_EQ(namesOf(nodes), c.names) << c.parents << c.rootNodes << c.rootKey;
    }
    // Reads the list left by the last case of the table, so that case has to stay last or still
    // end with A1. RelKey is relative to the node asked for and has no slash at either end.
    EXPECT_EQ(nodes.last().RelKey, QStringLiteral("A/A1"));
    ASSERT_TRUE(s->GetRootNodes(nodes));
    EXPECT_EQ(namesOf(nodes), QStringList{QStringLiteral("talvo")});
    // An empty property name with a null value is enough to make the node. Its name is listed in
    // the encoded form, so it can be put back into a path without being split.
    s->SetConfigValue(QStringLiteral("/talvo/Root/a%2Fb"), QString(), Variant());
    ASSERT_TRUE(s->GetChildNodes(QStringLiteral("/talvo/Root"), nodes, false));
    EXPECT_TRUE(namesOf(nodes).contains(QStringLiteral("a%2Fb")));
}

TEST_P(ConfigTree, ChildAndEmptinessTests)
{
    auto s = store();
    makeTree(*s);
    EXPECT_TRUE(s->ChildNodesExists(QStringLiteral("/talvo/Root")));
    // Must run before the next check: asking for children of a missing path answers false, but
    // leaves the path behind.
    EXPECT_FALSE(s->ChildNodesExists(QStringLiteral("/talvo/Made/Now")));
    EXPECT_TRUE(s->NodeExists(QStringLiteral("/talvo/Made/Now"), false)); // the path was made
    // Despite its name the call returns the id of the node at the path, not of that node's parent.
    // The id of B shows it: B has no children, while its parent Root has.
    const TIdType root = s->GetParentTreeId(QStringLiteral("/talvo/Root"), false, false);
    EXPECT_TRUE(s->ChildNodesExistsFast(root));
    EXPECT_FALSE(s->ChildNodesExistsFast(s->GetParentTreeId(QStringLiteral("/talvo/Root/B"), false, false)));
    EXPECT_FALSE(s->IsNodeEmpty(QStringLiteral("/talvo/Root/B")));
    // Only properties count here. Root has two child nodes but no property of its own, so it is
    // empty, and a node that does not exist is empty too.
    EXPECT_TRUE(s->IsNodeEmpty(QStringLiteral("/talvo/Root")));
    EXPECT_TRUE(s->IsNodeEmpty(QStringLiteral("/talvo/None")));
}

TEST_P(ConfigTree, PropertyListsByPrefixAndSubProperties)
{
    auto s = store();
    const QString key = QStringLiteral("/talvo/Props");
    for (const char *name :
         {"Binding", "Binding 1", "Binding_2", "Binding3", "BindingList", "Bind%x", "Other"})
        ASSERT_TRUE(s->SetConfigValue(key, QString::fromLatin1(name), Variant(QString::fromLatin1(name))));
    ASSERT_TRUE(s->SetConfigValue(key, QStringLiteral("Blob"), Variant(QByteArrayLiteral("AAEC")),
                                  TDataTypeStr("BINARY")));
    TProperties props;
    ASSERT_TRUE(s->GetNodeProperties(key, props, true, false, false, QStringLiteral("Binding")));
    // The names come in the order of their character codes: the space, the digit, the capital
    // letter, then the underscore. "Bind%x" and "Other" do not start with the prefix.
    EXPECT_EQ(namesOf(props),
              (QStringList{QStringLiteral("Binding"), QStringLiteral("Binding 1"), QStringLiteral("Binding3"),
                           QStringLiteral("BindingList"), QStringLiteral("Binding_2")}));
    // "%" of a prefix is a character, not a wildcard.
    ASSERT_TRUE(s->GetNodeProperties(key, props, true, false, false, QStringLiteral("Bind%")));
    EXPECT_EQ(namesOf(props), QStringList{QStringLiteral("Bind%x")});
    // Only the prefix followed by a number is kept, with nothing, a space or an underscore between
    // them. "Binding" and "BindingList" drop out. The entries come as 1, 2, 3, whereas the order
    // by name above has "Binding_2" last.
    ASSERT_TRUE(s->GetNodeSubProperties(key, props, QStringLiteral("Binding"), true, true));
    EXPECT_EQ(namesOf(props), (QStringList{QStringLiteral("Binding 1=1"), QStringLiteral("Binding_2=2"),
                                           QStringLiteral("Binding3=3")}));
    // Without values binaries are listed too; with values and without binaries they are not.
    ASSERT_TRUE(s->GetNodeProperties(key, props, false, false, false));
    EXPECT_TRUE(namesOf(props).contains(QStringLiteral("Blob")));
    EXPECT_TRUE(VarIsNull(props[0].Value));
    ASSERT_TRUE(s->GetNodeProperties(key, props, true, false, false, QString(), QByteArray(), false, false));
    EXPECT_FALSE(namesOf(props).contains(QStringLiteral("Blob")));
    // Path repeats the key as it was passed in, with the slash in front and none at the end.
    EXPECT_EQ(props[0].Path, key);
}

TEST_P(ConfigTree, ExtendedListsKeepOneEntryPerNameUnlessDuplicatesAreAllowed)
{
    auto s = store();
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/N1"), QStringLiteral("Shared"), Variant(1)));
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/N2"), QStringLiteral("Shared"), Variant(2)));
    TProperties props;
    ASSERT_TRUE(s->GetNodeProperties(QStringLiteral("/talvo/N1"), props, true, false, false));
    // Extends the list from N1 instead of replacing it. With duplicates refused, the value read
    // last wins: the single entry "Shared" changes from 1 to 2.
    ASSERT_TRUE(s->GetNodeProperties(QStringLiteral("/talvo/N2"), props, true, false, false, QString(),
                                     QByteArray(), true, true, false));
    ASSERT_EQ(props.size(), 1);
    EXPECT_EQ(props[0].Value.toInteger(), 2);
    // The same name is read again, now with duplicates allowed, so it is added as a second entry.
    ASSERT_TRUE(s->GetNodeProperties(QStringLiteral("/talvo/N1"), props, true, false, false, QString(),
                                     QByteArray(), true, true, true));
    EXPECT_EQ(props.size(), 2);
}

TEST_P(ConfigTree, SubtreeCopiedThroughRelativePaths)
{
    auto s = store();
    makeTree(*s);
    TProperties props;
    ASSERT_TRUE(s->GetRecursiveNodeProperties(QStringLiteral("/talvo/Root"), props, true, true));
    // The count is q of A, p of A1 and p of B. The two properties named p both stay because they
    // belong to different nodes.
    EXPECT_EQ(props.size(), 3);
    // Each property carries its path relative to Root, and saving puts that path below the new
    // key: "A/A1" lands at /talvo/Copy/A/A1. Copy and the nodes below it do not exist before and
    // are made on the way.
    ASSERT_TRUE(s->SaveNodeProperties(QStringLiteral("/talvo/Copy"), props, true, true));
    EXPECT_EQ(s->GetConfigValue(QStringLiteral("/talvo/Copy/A/A1"), QStringLiteral("p"), Variant(), false)
                  .toInteger(),
              1);
    EXPECT_EQ(
        s->GetConfigValue(QStringLiteral("/talvo/Copy/A"), QStringLiteral("q"), Variant(), false).toInteger(),
        3);
}

TEST_P(ConfigTree, NodePathFromAnId)
{
    auto s = store();
    makeTree(*s);
    TProperties props;
    ASSERT_TRUE(s->GetNodeProperties(QStringLiteral("/talvo/Root/A/A1"), props, true, false, false));
    // Empties the cache filled by the calls above, so the path has to be worked out from the
    // table. The id passed next is that of a property, and the answer is the path of the node that
    // holds it.
    s->ResetCache();
    EXPECT_EQ(s->GetKeyNameByNodeId(props[0].Id), QStringLiteral("/talvo/Root/A/A1"));
    // The property's node path is not cached under the property's id.
    QString cached;
    EXPECT_FALSE(s->GetCacheKeyById(props[0].Id, cached));
    const TIdType node = s->GetParentTreeId(QStringLiteral("/talvo/Root/A"), false, false);
    // Looking up the node's id may have cached it. After this reset, the entry found at the end
    // can only come from GetKeyNameByNodeId.
    s->ResetCache();
    EXPECT_EQ(s->GetKeyNameByNodeId(node), QStringLiteral("/talvo/Root/A"));
    EXPECT_TRUE(s->GetCacheKeyById(node, cached));
}

TEST_P(ConfigTree, RenamingChecksNamesAndDropsCachedDescendants)
{
    auto s = store();
    makeTree(*s);
    s->RaiseExceptions = true;
    // A name of blanks counts as empty. With RaiseExceptions set it throws, and Message holds the
    // text as well.
    EXPECT_THROW(s->RenameKey(QStringLiteral("/talvo/Root/A"), QStringLiteral("  ")), Exception);
    EXPECT_EQ(s->Message, QStringLiteral("empty node names not allowed here!"));
    // A sibling's name: refused without an exception.
    EXPECT_FALSE(s->RenameKey(QStringLiteral("/talvo/Root/A"), QStringLiteral("B")));
    EXPECT_EQ(s->Message, QStringLiteral("configuration node with name B already exists!"));
    // The checks from here on read plain results, so a failure should come back as false and not
    // as an exception.
    s->RaiseExceptions = false;
    TIdType cached;
    // Besides checking that A1 exists, the lookup puts its path into the cache. Without it the
    // check after the rename would find no entry in any case and prove nothing.
    ASSERT_FALSE(CM::IsTIdStringEmpty(s->GetParentTreeId(QStringLiteral("/talvo/Root/A/A1"), false, false)));
    ASSERT_TRUE(s->RenameKey(QStringLiteral("/talvo/Root/A"), QStringLiteral("x%2Fy")));
    // The name is stored decoded: "x%2Fy" in the path is the row "x/y" in the table.
    EXPECT_EQ(rowsNamed(QStringLiteral("x/y")), 1);
    EXPECT_FALSE(s->GetCacheKeyId(QStringLiteral("talvo/Root/A/A1/"), cached, false));
    // A write to the old path makes a new node instead of landing below the renamed one.
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/Root/A/A1"), QStringLiteral("p"), Variant(9)));
    // The value is still the 1 from makeTree. Had the old path stayed in the cache, the write
    // above would have reached this node and the value would be 9.
    EXPECT_EQ(s->GetConfigValue(QStringLiteral("/talvo/Root/x%2Fy/A1"), QStringLiteral("p"), Variant(), false)
                  .toInteger(),
              1);
}

// A property that cannot be read fails the export; a delete whose backup would lack it keeps
// the subtree.
TEST_P(ConfigTree, ASubtreeWhoseValuesCannotBeReadIsNeitherExportedNorDeleted)
{
    auto s = store();
    makeTree(*s);
    const TIdType a1 = s->GetParentTreeId(QStringLiteral("/talvo/Root/A/A1"), false, false);
    ASSERT_FALSE(CM::IsTIdStringEmpty(a1));
    {
        // Damages the stored date through a connection of its own, behind the store's back. The
        // block closes it before the store reads again.
        db::Connection c(m_cs);
        c.Open();
        // MariaDB refuses such a text in a date column, so the column becomes a text column first.
        if (GetParam() == DbBackend::MariaDB)
            c.Execute(QStringLiteral("ALTER TABLE zq_configuration MODIFY CHANGEDATE VARCHAR(30) NULL"));
        // Exactly one row may change. B also has a property p, and the parent id keeps it out.
        ASSERT_EQ(c.Execute(QStringLiteral("UPDATE zq_configuration SET CHANGEDATE = 'no date' "
                                           "WHERE KEYNAME = 'p' AND PARENTID = ?"),
                            {Variant(a1.toString())}),
                  1);
    }
    TProperties props;
    ASSERT_FALSE(s->GetNodeProperties(QStringLiteral("/talvo/Root/A/A1"), props, true, false, false,
                                      QString(), QByteArray(), false, true, false));
    // The export starts at Root, two levels above the damaged property, so the failure has to
    // travel up through the recursion.
    EXPECT_FALSE(s->Export(QStringLiteral("/talvo/Root"), m_dir.file(QStringLiteral("root.xml")), true, false,
                           {}, {}, {}, false, zqCE_UTF8, {}, nullptr, zqPDT_PlainText, false, {},
                           zqEFV_V1_5));
    EXPECT_FALSE(s->Message.isEmpty());
    EXPECT_FALSE(s->DeleteConfigTree(QStringLiteral("/talvo/Root/A")));
    EXPECT_TRUE(s->NodeExists(QStringLiteral("/talvo/Root/A/A1"), false));
    // Property q belongs to A itself and can be read. Its row is still there, so the refused
    // delete did not remove the readable part either.
    EXPECT_EQ(rowsNamed(QStringLiteral("q")), 1);
}

TEST_P(ConfigTree, DeletingASubtreeBacksItUpBelowTheSystemFolderFirst)
{
    auto s = store();
    makeTree(*s);
    EXPECT_FALSE(s->DeleteConfigTree(QStringLiteral("/talvo/Missing")));
    ASSERT_TRUE(s->DeleteConfigTree(QStringLiteral("/talvo/Root/A"))) << s->Message.toStdString();
    EXPECT_FALSE(s->NodeExists(QStringLiteral("/talvo/Root/A"), false));
    // Counts rows by name in the table instead of asking by path. Rows left behind without a
    // parent would not be found by a path.
    EXPECT_EQ(rowsNamed(QStringLiteral("A1")) + rowsNamed(QStringLiteral("q")), 0);
    EXPECT_TRUE(s->NodeExists(QStringLiteral("/talvo/Root/B"), false));
    QStringList backups;
    for (QDirIterator it(m_sys, {QStringLiteral("harnbackup*.xml")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        backups << it.next();
    // One file also shows that the refused delete of the missing node wrote no backup.
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(contentOf(backups[0]).contains("Name=\"A1\""));
    // Deleting the properties keeps the node and its children, and backs up below the system folder.
    ASSERT_TRUE(s->DeleteNodeProperties(QStringLiteral("/talvo/Root/B")));
    EXPECT_TRUE(s->IsNodeEmpty(QStringLiteral("/talvo/Root/B")));
    EXPECT_TRUE(s->NodeExists(QStringLiteral("/talvo/Root/B"), false));
    // The node does not exist: the call makes it, succeeds and still writes a backup.
    EXPECT_TRUE(s->DeleteNodeProperties(QStringLiteral("/talvo/Made")));
    EXPECT_TRUE(s->NodeExists(QStringLiteral("/talvo/Made"), false));
    int count = 0;
    for (QDirIterator it(m_sys, {QStringLiteral("harnbackup*.xml")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++count;
    // One backup from deleting A, one from the properties of B and one from those of Made.
    EXPECT_EQ(count, 3);
}

TEST_P(ConfigTree, FailingBackupLeavesTheTreeAlone)
{
    auto s = store();
    makeTree(*s);
    // The backup folder cannot be made: a file stands where it should be.
    QDir().mkpath(m_sys + QStringLiteral("sys"));
    m_dir.write(QStringLiteral("talvo/sys/backup"), "x");
    EXPECT_FALSE(s->DeleteConfigTree(QStringLiteral("/talvo/Root")));
    // The backup comes before the first delete. When it fails, its text is left in Message and the
    // tree stays complete down to A1.
    EXPECT_TRUE(s->Message.startsWith(QStringLiteral("backup failed"))) << s->Message.toStdString();
    EXPECT_TRUE(s->NodeExists(QStringLiteral("/talvo/Root/A/A1"), false));
}

TEST_P(ConfigTree, SearchFindsNamesAndValuesLiterally)
{
    auto s = store();
    // In an SQL LIKE pattern "_" stands for one character, so "Mail_" would also match MailXServer
    // below. The single hit expected for it shows that it is taken literally.
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/S"), QStringLiteral("Mail_Server"),
                                  Variant(QStringLiteral("smtp"))));
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/S"), QStringLiteral("MailXServer"),
                                  Variant(QStringLiteral("x"))));
    ASSERT_TRUE(
        s->SetConfigValue(QStringLiteral("/talvo/S"), QStringLiteral("Long"),
                          Variant(QString(119, u'a') + QStringLiteral("needle") + QString(75, u'b'))));
    // Holds the searched word too, but as a binary. The search for "needle" has one hit, so binary
    // values are not searched.
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/S"), QStringLiteral("Bin"),
                                  Variant(QByteArrayLiteral("needle")), TDataTypeStr("BINARY")));
    TSearchResults hits;
    ASSERT_TRUE(s->Search(QStringLiteral("Mail_"), 0, hits));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].Name, QStringLiteral("Mail_Server"));
    EXPECT_EQ(hits[0].Key, QStringLiteral("/talvo/S"));
    ASSERT_TRUE(s->Search(QStringLiteral("needle"), 0, hits));
    ASSERT_EQ(hits.size(), 1);
    // The value has 200 characters and is cut to 50 around the match: 20 before it, the 6 of
    // "needle" and 24 after it. The dots mark each end where text was left out.
    EXPECT_EQ(hits[0].Value, QStringLiteral("...") + QString(20, u'a') + QStringLiteral("needle") +
                                 QString(24, u'b') + QStringLiteral("..."));
    ASSERT_TRUE(s->Search(QStringLiteral("Mail*Server"), 1, hits));
    EXPECT_EQ(hits.size(), 1);
    // Matches the node S itself. A hit on a node has no property name, which tells it from a hit
    // on a property.
    ASSERT_TRUE(s->Search(QStringLiteral("S"), 0, hits));
    EXPECT_TRUE(
        std::any_of(hits.cbegin(), hits.cend(), [](const TSearchResult &h) { return h.Name.isEmpty(); }));
}

TEST_P(ConfigTree, NodeTextsAndContextHelpAndFormats)
{
    auto s = store();
    ASSERT_TRUE(
        s->SetConfigValue(QStringLiteral("/talvo/X"), QStringLiteral("a"), Variant(QStringLiteral("1"))));
    const QByteArray text = s->GetNodeXML(QStringLiteral("/talvo/X"));
    ASSERT_FALSE(text.isEmpty());
    // The text taken from X is saved under another key, so the property arrives at Y, which did
    // not exist before.
    ASSERT_TRUE(s->SaveNodeXML(QStringLiteral("/talvo/Y"), text));
    EXPECT_EQ(s->GetConfigValue(QStringLiteral("/talvo/Y"), QStringLiteral("a"), Variant(), false).toString(),
              QStringLiteral("1"));
    EXPECT_FALSE(s->SaveNodeXML(QStringLiteral("/talvo/Y"), QByteArrayLiteral("<broken")));
    const QByteArray nodes = s->GetNodesXML(QStringLiteral("/talvo"), false, true, true);
    EXPECT_TRUE(nodes.contains(">X</Node>")) << nodes.toStdString();

    QString help;
    TContextHelpArea area;
    EXPECT_FALSE(s->Check4ContextHelp(QStringLiteral("/talvo/X/"), help, area));
    // The area is set on a miss as well; the variable has no value before the call.
    EXPECT_EQ(area, CH_None);
    // The help key is stored as a property name, slashes included, below a node for each area. It
    // has to match the key asked for, with the slash at its end.
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/Classes/Help/Context/Customer"),
                                  QStringLiteral("/talvo/X/"), Variant(QStringLiteral("customer"))));
    EXPECT_TRUE(s->Check4ContextHelp(QStringLiteral("/talvo/X/"), help, area));
    EXPECT_EQ(area, CH_Customer);
    // Both areas now have a text for the same key, and the one of the system wins over the one of
    // the customer.
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/Classes/Help/Context/System"),
                                  QStringLiteral("/talvo/X/"), Variant(QStringLiteral("system"))));
    EXPECT_TRUE(s->Check4ContextHelp(QStringLiteral("/talvo/X/"), help, area));
    EXPECT_EQ(area, CH_System);
    EXPECT_EQ(help, QStringLiteral("system"));

    // Called for its side effect: settings that are missing are written to the store, which the
    // next check sees in LongTimeFormat.
    s->GetHarnFormatSettings();
    EXPECT_TRUE(s->ConfigValueExists(QStringLiteral("/talvo/Classes/Behaviour/Local"),
                                     QStringLiteral("LongTimeFormat")));
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/Classes/Behaviour/Local"),
                                  QStringLiteral("DecimalSeparator"), Variant(QByteArrayLiteral(","))));
    // The changed separator shows at once, so the settings are not kept from the first call.
    EXPECT_EQ(s->GetHarnFormatSettings().DecimalSeparator, QLatin1Char(','));
}

// Without this line the TEST_P cases above would not run at all. Each of them runs once per
// backend, with the backend's name in the test name.
INSTANTIATE_TEST_SUITE_P(Backends, ConfigTree, allDbBackends(), dbBackendName);

} // namespace
} // namespace zq
