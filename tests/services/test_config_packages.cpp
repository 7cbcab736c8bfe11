// Configuration packages: export and import of subtrees, package headers, zip archives of
// packages, and in-store backups.
#include "ConfigStoreFixture.h"

#include "platform/zip/ZipArchive.h"
#include "services/zqSQL.h"
#include "system/zqFiles.h"

#include <QtCore/QBuffer>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QThread>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

using CM = TzqConfigManager;

class ConfigPackages : public ConfigStoreTest
{
protected:
    void fill(CM &s)
    {
        ASSERT_TRUE(s.SetConfigValue(QStringLiteral("/talvo/App/Mail"), QStringLiteral("Host"),
                                     Variant(QStringLiteral("mx ä"))));
        ASSERT_TRUE(
            s.SetConfigValue(QStringLiteral("/talvo/App/Mail"), QStringLiteral("Port"), Variant(qint32(25))));
        ASSERT_TRUE(s.SetConfigValue(QStringLiteral("/talvo/App"), QStringLiteral("Text"),
                                     Variant(QStringLiteral("line1\r\nline2"))));
        ASSERT_TRUE(s.SetConfigValue(QStringLiteral("/talvo/App"), QStringLiteral("Blob"),
                                     Variant(QByteArrayLiteral("AAECAwQ=")), TDataTypeStr("BINARY")));
        ASSERT_TRUE(s.SetConfigValue(QStringLiteral("/talvo/App/Deep/Deeper"), QStringLiteral("Description"),
                                     Variant(QStringLiteral("help text"))));
    }
    bool exportTo(CM &s, const QString &file, TzqExportFormatVersion format = zqEFV_V1_5,
                  bool asPackage = false, const QString &release = {}, const TStringList *filter = nullptr,
                  bool overwrite = true)
    {
        return s.Export(QStringLiteral("/talvo/App"), file, true, asPackage, QStringLiteral("MailPack"),
                        QStringLiteral("1.2.3.4"), QStringLiteral("info"), overwrite, zqCE_UTF8, {}, filter,
                        zqPDT_PlainText, false, release, format);
    }
    bool importFrom(CM &s, const QString &file, const QString &root = {}, bool overwrite = true,
                    bool keepUser = false, bool ignoreRelease = false)
    {
        QString info;
        return s.Import(root, file, info, {}, overwrite, true, false, keepUser, ignoreRelease);
    }
    void expectSameTree(CM &s, const QString &root)
    {
        EXPECT_EQ(s.GetConfigValue(root + QStringLiteral("/Mail"), QStringLiteral("Host"), Variant(), false)
                      .toString(),
                  QStringLiteral("mx ä"));
        TProperties props;
        ASSERT_TRUE(s.GetNodeProperties(root + QStringLiteral("/Mail"), props, true, false, false));
        const qint32 port = CM::GetPropertyIdByName(QStringLiteral("Port"), props);
        ASSERT_GE(port, 0);
        EXPECT_EQ(props[port].Value.toInteger(), 25);
        EXPECT_EQ(props[port].DataType.toString(), QStringLiteral("INT"));
        EXPECT_EQ(s.GetConfigValue(root, QStringLiteral("Text"), Variant(), false).toString(),
                  QStringLiteral("line1\r\nline2"));
        EXPECT_EQ(s.GetConfigValue(root, QStringLiteral("Blob"), Variant(), false).toString(),
                  QStringLiteral("AAECAwQ="));
        EXPECT_TRUE(s.NodeExists(root + QStringLiteral("/Deep/Deeper"), false));
    }
};

TEST_P(ConfigPackages, ExportAndImportGiveTheSameTree)
{
    for (const auto format : {zqEFV_V1_5, zqEFV_V1_2}) {
        auto s = store();
        fill(*s);
        const QString file = m_dir.file(QStringLiteral("out/export.txt"));
        ASSERT_TRUE(exportTo(*s, file, format)) << s->Message.toStdString();
        const QString xmlFile = m_dir.file(QStringLiteral("out/export.xml"));
        ASSERT_TRUE(QFileInfo::exists(xmlFile));
        ASSERT_TRUE(importFrom(*s, xmlFile, QStringLiteral("/talvo/Copy"))) << s->Message.toStdString();
        expectSameTree(*s, QStringLiteral("/talvo/Copy"));
        // The description of a node becomes the customer help of its path.
        EXPECT_EQ(s->GetConfigValue(QStringLiteral("/talvo/Classes/Help/Context/Customer"),
                                    QStringLiteral("/talvo/Copy/Deep/Deeper/"), Variant(), false)
                      .toString(),
                  QStringLiteral("help text"));
        ASSERT_TRUE(s->DeleteConfigTree(QStringLiteral("/talvo/Copy")));
    }
}

TEST_P(ConfigPackages, AFileThatNamesNodesTwiceImportsEachOnceIntoAFreshRoot)
{
    auto s = store();
    fill(*s);
    const QString file = m_dir.file(QStringLiteral("twice.xml"));
    ASSERT_TRUE(exportTo(*s, file));
    // The same content twice in one file.
    QByteArray text = contentOf(file);
    const qsizetype from = text.indexOf("<Content ");
    const qsizetype to = text.indexOf("</Content>") + qsizetype(strlen("</Content>"));
    ASSERT_TRUE(from > 0 && to > from);
    text.insert(to, text.mid(from, to - from));
    m_dir.write(QStringLiteral("twice.xml"), text);
    ASSERT_EQ(contentOf(file).count("<Content "), 2);
    // The second part meets the nodes and values the first one made in the same import.
    ASSERT_TRUE(importFrom(*s, file, QStringLiteral("/talvo/Twice"))) << s->Message.toStdString();
    expectSameTree(*s, QStringLiteral("/talvo/Twice"));
    EXPECT_EQ(rowsNamed(QStringLiteral("Host")), 2) << "the original and one copy";
    EXPECT_EQ(rowsNamed(QStringLiteral("Deeper")), 2);
    // Imported again, into the root that now exists: still one copy.
    ASSERT_TRUE(importFrom(*s, file, QStringLiteral("/talvo/Twice"))) << s->Message.toStdString();
    EXPECT_EQ(rowsNamed(QStringLiteral("Host")), 2);
}

TEST_P(ConfigPackages, NodesDeletedOrRenamedWhileAnImportRunsAreLookedUpAgain)
{
    // The import remembers the nodes above its root; a callback that removes one of them must
    // not leave the rest of the import writing below a node that is gone or moved.
    const std::function<bool(CM &)> actions[] = {
        [](CM &s) { return s.DeleteConfigTree(QStringLiteral("/talvo/Into")); },
        [](CM &s) { return s.RenameKey(QStringLiteral("/talvo/Into"), QStringLiteral("Moved")); },
    };
    for (const auto &action : actions) {
        auto s = store();
        s->BackupChanges = false;
        fill(*s);
        const QString file = m_dir.file(QStringLiteral("moving.xml"));
        ASSERT_TRUE(exportTo(*s, file));
        ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/Into"), QStringLiteral("Before"), Variant(1)));
        bool acted = false;
        QString info;
        ASSERT_TRUE(s->Import(
            QStringLiteral("/talvo/Into/Copy"), file, info,
            [&](const QString &) {
                if (!std::exchange(acted, true)) {
                    EXPECT_TRUE(action(*s)) << s->Message.toStdString();
                }
            },
            true, true, false, false, false))
            << s->Message.toStdString();
        ASSERT_TRUE(acted);
        // Read through another store, whose key cache knows nothing of the import.
        auto reader = store();
        expectSameTree(*reader, QStringLiteral("/talvo/Into/Copy"));
        EXPECT_FALSE(reader->ConfigValueExists(QStringLiteral("/talvo/Into"), QStringLiteral("Before")));
        ASSERT_TRUE(s->DeleteConfigTree(QStringLiteral("/talvo/Into")));
    }
}

TEST_P(ConfigPackages, ANodeOfManyChildrenImportsOverWhatStandsBelowIt)
{
    // Enough children for the import to read those that stand below their parent at once. Below
    // the root, before the import: a child whose value changed, one that is gone, one spelt in
    // another case; while it runs, a child is deleted after the children were read.
    constexpr int kChildren = 40;
    auto s = store();
    s->BackupChanges = false;
    const QString root = QStringLiteral("/talvo/Many");
    const auto child = [&](int i) { return root + QStringLiteral("/Child%1").arg(i); };
    for (int i = 0; i < kChildren; ++i)
        ASSERT_TRUE(
            s->SetConfigValue(child(i), QStringLiteral("Value"), Variant(QStringLiteral("v%1").arg(i))));
    const QString file = m_dir.file(QStringLiteral("many.xml"));
    ASSERT_TRUE(s->Export(root, file, true, false, QString(), QString(), QString(), true, zqCE_UTF8, {},
                          nullptr, zqPDT_PlainText, false, {}, zqEFV_V1_5))
        << s->Message.toStdString();
    for (const int i : {1, 3, 35})
        ASSERT_TRUE(s->SetConfigValue(child(i), QStringLiteral("Value"), Variant(QStringLiteral("changed"))));
    ASSERT_TRUE(s->DeleteConfigTree(child(7)));
    ASSERT_TRUE(s->RenameKey(child(11), QStringLiteral("CHILD11")));
    QString info;
    int calls = 0;
    ASSERT_TRUE(s->Import(
        QString(), file, info,
        [&](const QString &) {
            // Half the children have been resolved by now.
            if (++calls == kChildren / 2) {
                EXPECT_TRUE(s->DeleteConfigTree(child(30))) << s->Message.toStdString();
            }
        },
        true, false, true, false, false))
        << s->Message.toStdString();
    ASSERT_GT(calls, kChildren);
    // Read through another store, whose key cache knows nothing of the import.
    auto reader = store();
    for (int i = 0; i < kChildren; ++i) {
        EXPECT_EQ(reader->GetConfigValue(child(i), QStringLiteral("Value"), Variant(), false).toString(),
                  QStringLiteral("v%1").arg(i))
            << i;
        // The other spelling may count as the same name, as the database compares names.
        if (i != 11) {
            EXPECT_EQ(rowsNamed(QStringLiteral("Child%1").arg(i)), 1) << i;
        }
    }
}

// Every row below a node, by its path below it: name, type, value and the change columns (ids
// differ from one import to the next).
QStringList rowsBelow(const QString &cs, const QString &nodeId, const QString &path = {})
{
    db::Connection c(cs);
    db::DataSet q(&c);
    q.SetCommandText(
        QStringLiteral("SELECT ID,KEYNAME,DATATYPE,KEYVALUE,CHANGEUSER,CHANGEDATE FROM zq_configuration "
                       "WHERE PARENTID = :P"));
    q.GetParameters().ParamByName(QStringLiteral("P")).Value = Variant(nodeId);
    q.Open();
    QStringList rows;
    QStringList nodes;
    for (; !q.Eof(); q.Next()) {
        const QString name = path + u'/' + q.FieldByName(QStringLiteral("KEYNAME")).AsString();
        rows << name + u'|' + q.FieldByName(QStringLiteral("DATATYPE")).AsString() + u'|' +
                    q.FieldByName(QStringLiteral("KEYVALUE")).AsString() + u'|' +
                    q.FieldByName(QStringLiteral("CHANGEUSER")).AsString() + u'|' +
                    q.FieldByName(QStringLiteral("CHANGEDATE")).AsString();
        if (q.FieldByName(QStringLiteral("DATATYPE")).AsString() == QLatin1String("TREE"))
            nodes << q.FieldByName(QStringLiteral("ID")).AsString() << name;
    }
    for (qsizetype i = 0; i < nodes.size(); i += 2)
        rows << rowsBelow(cs, nodes[i], nodes[i + 1]);
    rows.sort();
    return rows;
}

TEST_P(ConfigPackages, AnImportIntoAnEmptyRootWritesWhatTheImportNodeByNodeWrites)
{
    // Values with their users and dates, a description, a binary value, nodes below nodes; the
    // import node by node is the one a callback asks for.
    auto s = store();
    s->BackupChanges = false;
    fill(*s);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/App/List/Item%1").arg(i),
                                      QStringLiteral("Value"), Variant(i), TDataTypeStr("INT"),
                                      QStringLiteral("ann"), EncodeDateTime(2024, 5, 6, 7, 8, 9, 0), true));
    const QString file = m_dir.file(QStringLiteral("empty-root.xml"));
    ASSERT_TRUE(s->Export(QStringLiteral("/talvo/App"), file, true, false, QString(), QString(), QString(),
                          true, zqCE_UTF8, {}, nullptr, zqPDT_PlainText, true, {}, zqEFV_V1_5))
        << s->Message.toStdString();
    QString info;
    ASSERT_TRUE(s->Import(
        QStringLiteral("/talvo/ByNode"), file, info, [](const QString &) {}, true, false, false, false,
        false))
        << s->Message.toStdString();
    // An empty root that stands already, and one the import makes.
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/AtOnce"), QString(), Variant()));
    for (const QString &root : {QStringLiteral("/talvo/AtOnce"), QStringLiteral("/talvo/Made/AtOnce")}) {
        ASSERT_TRUE(importFrom(*s, file, root)) << s->Message.toStdString();
        const QStringList expected =
            rowsBelow(m_cs, s->GetParentTreeId(QStringLiteral("/talvo/ByNode"), false, false).toString());
        EXPECT_GT(expected.size(), 40);
        EXPECT_EQ(rowsBelow(m_cs, s->GetParentTreeId(root, false, false).toString()), expected)
            << root.toStdString();
        EXPECT_EQ(s->GetConfigValue(QStringLiteral("/talvo/Classes/Help/Context/Customer"),
                                    root + QStringLiteral("/Deep/Deeper/"), Variant(), false)
                      .toString(),
                  QStringLiteral("help text"));
    }
    // Into the same root again: over what the first import wrote, nothing twice.
    ASSERT_TRUE(importFrom(*s, file, QStringLiteral("/talvo/AtOnce"))) << s->Message.toStdString();
    EXPECT_EQ(rowsBelow(m_cs, s->GetParentTreeId(QStringLiteral("/talvo/AtOnce"), false, false).toString()),
              rowsBelow(m_cs, s->GetParentTreeId(QStringLiteral("/talvo/ByNode"), false, false).toString()));
}

// An import on SQLite works with a page cache of its own size; the connection has its own back
// afterwards, whether the import went through or failed.
TEST_P(ConfigPackages, AnImportGivesTheConnectionItsPageCacheBack)
{
    if (GetParam() != DbBackend::SQLite)
        GTEST_SKIP() << "the page cache is SQLite's";
    db::Connection owner(m_cs);
    owner.Open();
    owner.Execute(QStringLiteral("PRAGMA cache_size = -1234"));
    const auto cacheSize = [&] {
        QList<Variant> row;
        return SelectBoundRow(owner, QStringLiteral("PRAGMA cache_size"), {}, 1, row) ? row[0].toInt64()
                                                                                      : qint64(0);
    };
    CM s(owner, QStringLiteral("zq_configuration"));
    fill(s);
    const QString file = m_dir.file(QStringLiteral("out/export.txt"));
    ASSERT_TRUE(exportTo(s, file)) << s.Message.toStdString();
    ASSERT_TRUE(importFrom(s, m_dir.file(QStringLiteral("out/export.xml")), QStringLiteral("/talvo/Copy")))
        << s.Message.toStdString();
    expectSameTree(s, QStringLiteral("/talvo/Copy"));
    EXPECT_EQ(cacheSize(), -1234);
    // A file that is no export file fails the import.
    const QString broken = m_dir.file(QStringLiteral("out/broken.xml"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<harnDocument><Content RootNode=\"/x\">");
    f.close();
    EXPECT_FALSE(importFrom(s, broken, QStringLiteral("/talvo/Broken")));
    EXPECT_EQ(cacheSize(), -1234);
}

TEST_P(ConfigPackages, AValueDeletedWhileAnImportRunsIsWrittenAgain)
{
    // A script package replaces the includes of its scripts: each is deleted before the script's
    // values are written, after the values of all the scripts were read at once.
    constexpr int kScripts = 24;
    auto s = store();
    s->BackupChanges = false;
    const QString root = QStringLiteral("/talvo/Scripts/Lib");
    const auto script = [&](int i) { return root + QStringLiteral("/S%1").arg(i); };
    for (int i = 0; i < kScripts; ++i) {
        ASSERT_TRUE(
            s->SetConfigValue(script(i), QStringLiteral("Include"), Variant(QStringLiteral("a%1").arg(i))));
        ASSERT_TRUE(s->SetConfigValue(script(i), QStringLiteral("Code"), Variant(QStringLiteral("x"))));
    }
    const QString file = m_dir.file(QStringLiteral("scripts.xml"));
    ASSERT_TRUE(s->Export(root, file, true, true, QStringLiteral("Lib"), QStringLiteral("1.0"), QString(),
                          true, zqCE_UTF8, {}, nullptr, zqPDT_PlainText, false, {}, zqEFV_V1_5))
        << s->Message.toStdString();
    for (int i = 0; i < kScripts; ++i)
        ASSERT_TRUE(s->SetConfigValue(script(i), QStringLiteral("Include"), Variant(QStringLiteral("b"))));
    ASSERT_TRUE(importFrom(*s, file)) << s->Message.toStdString();
    auto reader = store();
    for (int i = 0; i < kScripts; ++i)
        EXPECT_EQ(reader->GetConfigValue(script(i), QStringLiteral("Include"), Variant(), false).toString(),
                  QStringLiteral("a%1").arg(i))
            << i;
}

TEST_P(ConfigPackages, PackagesAppendContentAndRecordTheirInstallation)
{
    auto s = store();
    fill(*s);
    const QString file = m_dir.file(QStringLiteral("pack.xml"));
    ASSERT_TRUE(exportTo(*s, file, zqEFV_V1_5, true));
    ASSERT_TRUE(exportTo(*s, file, zqEFV_V1_5, true, {}, nullptr, false));
    EXPECT_EQ(contentOf(file).count("<Content "), 2);
    const TharnPackageInformation info = s->GetPackageDetails(file, true);
    EXPECT_TRUE(info.IsPackage);
    EXPECT_EQ(info.Name, QStringLiteral("MailPack"));
    EXPECT_EQ(info.Description, QStringLiteral("info"));
    EXPECT_EQ(info.DescriptionType, zqPDT_PlainText);
    ASSERT_FALSE(info.NodeList.isEmpty());
    EXPECT_TRUE(info.NodeList[0].RootNode);
    EXPECT_EQ(info.NodeList[0].NodeName, QStringLiteral("talvo/App/"));
    EXPECT_TRUE(info.NodeList[0].Properties.contains(QStringLiteral("Text")));
    ASSERT_TRUE(importFrom(*s, file)) << s->Message.toStdString();
    EXPECT_EQ(s->GetConfigValue(QStringLiteral("/talvo/Classes/Packages/Summary"), QStringLiteral("MailPack"),
                                Variant(), false)
                  .toString(),
              QStringLiteral("1.2.3.4"));
    EXPECT_EQ(s->GetConfigValue(QStringLiteral("/talvo/Classes/Packages/Details/MailPack/1.2.3.4"),
                                QStringLiteral("RootNode"), Variant(), false)
                  .toString(),
              QStringLiteral("/talvo/App"));
}

TEST_P(ConfigPackages, FiltersAndExclusionsLeaveThingsOut)
{
    auto s = store();
    fill(*s);
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/Classes/Behaviour/Export/Exclusions"),
                                  QStringLiteral("/TALVO/APP/DEEP/"), Variant(QString())));
    TStringList filter;
    filter.Add(QStringLiteral("Port"));
    const QString file = m_dir.file(QStringLiteral("filtered.xml"));
    ASSERT_TRUE(exportTo(*s, file, zqEFV_V1_5, false, {}, &filter));
    const QByteArray bytes = contentOf(file);
    EXPECT_FALSE(bytes.contains("Deep"));
    EXPECT_FALSE(bytes.contains("Name=\"Host\""));
    EXPECT_TRUE(bytes.contains("Name=\"Port\""));
    const TharnPackageInformation info = s->GetPackageDetails(file, false);
    ASSERT_FALSE(info.NodeList.isEmpty());
    EXPECT_FALSE(info.NodeList[0].Complete);
}

TEST_P(ConfigPackages, ImportKeepsExistingOrUserValuesWhenAsked)
{
    auto s = store();
    fill(*s);
    const QString file = m_dir.file(QStringLiteral("e.xml"));
    ASSERT_TRUE(exportTo(*s, file));
    ASSERT_TRUE(
        s->SetConfigValue(QStringLiteral("/talvo/App/Mail"), QStringLiteral("Port"), Variant(qint32(99))));
    ASSERT_TRUE(importFrom(*s, file, {}, false));
    EXPECT_EQ(s->GetConfigValue(QStringLiteral("/talvo/App/Mail"), QStringLiteral("Port"), Variant(), false)
                  .toInteger(),
              99);
    s->TrackChanges = true;
    s->Username = QStringLiteral("bob");
    ASSERT_TRUE(
        s->SetConfigValue(QStringLiteral("/talvo/App/Mail"), QStringLiteral("Port"), Variant(qint32(98))));
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/App/Mail"), QStringLiteral("Host"),
                                  Variant(QStringLiteral("h"))));
    s->TrackChanges = false;
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/App"), QStringLiteral("Text"),
                                  Variant(QStringLiteral("t"))));
    ASSERT_TRUE(importFrom(*s, file, {}, true, true));
    EXPECT_EQ(s->GetConfigValue(QStringLiteral("/talvo/App/Mail"), QStringLiteral("Port"), Variant(), false)
                  .toInteger(),
              98);
    EXPECT_EQ(
        s->GetConfigValue(QStringLiteral("/talvo/App"), QStringLiteral("Text"), Variant(), false).toString(),
        QStringLiteral("line1\r\nline2"));
    // The import's own settings are given back.
    EXPECT_FALSE(s->TrackChanges);
    EXPECT_EQ(s->Username, QStringLiteral("bob"));
}

TEST_P(ConfigPackages, ReleaseCheckAndHashCheck)
{
    auto s = store();
    fill(*s);
    const QString newer = m_dir.file(QStringLiteral("newer.xml"));
    ASSERT_TRUE(exportTo(*s, newer, zqEFV_V1_5, true, QStringLiteral("99.0.0.0")));
    EXPECT_FALSE(importFrom(*s, newer, QStringLiteral("/talvo/R")));
    EXPECT_EQ(s->Message, QStringLiteral("importing this package requires release 99.0.0.0 or higher!"));
    EXPECT_TRUE(importFrom(*s, newer, QStringLiteral("/talvo/R"), true, false, true))
        << s->Message.toStdString();

    // A changed header fails whatever RaiseExceptions says, and writes nothing.
    const QString changed = m_dir.file(QStringLiteral("changed.xml"));
    ASSERT_TRUE(exportTo(*s, changed, zqEFV_V1_5, true));
    QByteArray bytes = contentOf(changed);
    bytes.replace("PackageName=\"MailPack\"", "PackageName=\"Other\"");
    m_dir.write(QStringLiteral("changed.xml"), bytes);
    ASSERT_TRUE(s->DeleteConfigTree(QStringLiteral("/talvo/App")));
    s->RaiseExceptions = false;
    EXPECT_FALSE(importFrom(*s, changed));
    EXPECT_TRUE(s->Message.startsWith(QStringLiteral("Package hash mismatch ("))) << s->Message.toStdString();
    EXPECT_FALSE(s->NodeExists(QStringLiteral("/talvo/App"), false));
    // Missing file: False without a message.
    s->Message.clear();
    EXPECT_FALSE(importFrom(*s, m_dir.file(QStringLiteral("none.xml"))));
    EXPECT_TRUE(s->Message.isEmpty());
}

TEST_P(ConfigPackages, ZipOfPackagesImportsAllOrNothingInsideItsOwnFolder)
{
    auto s = store();
    fill(*s);
    const QString first = m_dir.file(QStringLiteral("first.xml"));
    ASSERT_TRUE(exportTo(*s, first));
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/Other"), QStringLiteral("v"), Variant(qint32(5))));
    ASSERT_TRUE(s->Export(QStringLiteral("/talvo/Other"), m_dir.file(QStringLiteral("second.xml")), true,
                          false, {}, {}, {}, true, zqCE_UTF16, {}, nullptr, zqPDT_PlainText, false, {},
                          zqEFV_V1_5));
    ASSERT_TRUE(s->DeleteConfigTree(QStringLiteral("/talvo")));
    const QString zipFile = m_dir.file(QStringLiteral("both.zip"));
    {
        zip::ZipArchive archive;
        archive.open(zipFile, zip::ZipArchive::Mode::ReadWrite);
        for (const auto &[entry, file] :
             {std::pair{QStringLiteral("a/first.xml"), first},
              std::pair{QStringLiteral("b/first.xml"), m_dir.file(QStringLiteral("second.xml"))}}) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            archive.addFromStream(entry, f);
        }
        archive.save();
    }
    ASSERT_TRUE(importFrom(*s, zipFile)) << s->Message.toStdString();
    expectSameTree(*s, QStringLiteral("/talvo/App"));
    EXPECT_EQ(
        s->GetConfigValue(QStringLiteral("/talvo/Other"), QStringLiteral("v"), Variant(), false).toInteger(),
        5);

    // A broken second file takes back what the first one wrote.
    ASSERT_TRUE(s->DeleteConfigTree(QStringLiteral("/talvo")));
    const QString broken = m_dir.file(QStringLiteral("broken.zip"));
    {
        zip::ZipArchive archive;
        archive.open(broken, zip::ZipArchive::Mode::ReadWrite);
        QFile f(first);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        archive.addFromStream(QStringLiteral("first.xml"), f);
        QBuffer junk;
        junk.setData("<notAnExport/>");
        junk.open(QIODevice::ReadOnly);
        archive.addFromStream(QStringLiteral("second.xml"), junk);
        archive.save();
    }
    EXPECT_FALSE(importFrom(*s, broken));
    EXPECT_EQ(s->Message, QStringLiteral("Unknown XML filetype!"));
    EXPECT_FALSE(s->NodeExists(QStringLiteral("/talvo/App"), false));
    // Nothing extracted is left behind.
    QDirIterator it(TzqFiles::GetTempPath(), {QStringLiteral("zqimport-*")}, QDir::Dirs);
    EXPECT_FALSE(it.hasNext());
}

TEST_P(ConfigPackages, BackupsKeepAtMostTheGivenNumberBesidesPersistentOnes)
{
    auto s = store();
    s->BackupChanges = false;
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/Job"), QStringLiteral("A"), Variant(1)));
    ASSERT_TRUE(s->SetConfigValue(QStringLiteral("/talvo/Job"), QStringLiteral("B"), Variant(2)));
    ASSERT_TRUE(s->CreateBackup(QStringLiteral("/talvo/Job"), {QStringLiteral("A")}, QStringLiteral("keep"),
                                -1, true));
    for (int i = 0; i < 3; ++i) {
        QThread::msleep(5);
        ASSERT_TRUE(s->CreateBackup(QStringLiteral("/talvo/Job"), {QStringLiteral("A"), QStringLiteral("B")},
                                    {}, -1, false));
    }
    TConfigNodes nodes;
    ASSERT_TRUE(s->GetChildNodes(QStringLiteral("/talvo/Classes/Backups/talvo/Job"), nodes, false));
    ASSERT_EQ(nodes.size(), 4);
    EXPECT_EQ(s->GetConfigValue(nodes[0].Key, QStringLiteral("Comment"), Variant(), false).toString(),
              QStringLiteral("keep"));
    QThread::msleep(5);
    ASSERT_TRUE(s->CreateBackup(QStringLiteral("/talvo/Job"), {QStringLiteral("A")}, {}, 2, false));
    ASSERT_TRUE(s->GetChildNodes(QStringLiteral("/talvo/Classes/Backups/talvo/Job"), nodes, false));
    // Four older ones against a limit of two: the two oldest that are not persistent go.
    EXPECT_EQ(nodes.size(), 3);
    EXPECT_EQ(s->GetConfigValue(nodes[0].Key, QStringLiteral("Comment"), Variant(), false).toString(),
              QStringLiteral("keep"));
    EXPECT_EQ(s->GetConfigValue(nodes.last().Key, QStringLiteral("A"), Variant(), false).toInteger(), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, ConfigPackages, allDbBackends(), dbBackendName);

TEST(ConfigPackageTexts, EnumerationTexts)
{
    EXPECT_EQ(CM::GetExportFormatVersion(QStringLiteral("1.3")), zqEFV_V1_3);
    EXPECT_EQ(CM::GetExportFormatVersion(QStringLiteral("1.6")), zqEFV_Unknown);
    EXPECT_EQ(CM::GetExportFormatVersionStr(zqEFV_Unknown), QStringLiteral("Unknown"));
    EXPECT_EQ(CM::GetPackageDescriptionType(QStringLiteral("markdown")), zqPDT_MarkDown);
    EXPECT_EQ(CM::GetPackageDescriptionTypeStr(zqPDT_Unknown), QString());
}

} // namespace
} // namespace zq
