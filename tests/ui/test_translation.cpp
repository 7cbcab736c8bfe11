/*
 * Checks the translation tools and the translation object that keeps texts by key in memory and
 * saves them to, or loads them from, an XML file, a database or the configuration store. A
 * connection string decides which store is used. The store tests follow one path: set application
 * and language, put items in memory, save, then load with a second object, so that what it finds
 * comes from the store. Save(false) adds what the store lacks, while Save(true) also overwrites in
 * the XML and database tests. The stores differ in how they treat deleted entries, descriptions
 * and the form filter, and the tests pin these differences down.
 */
#include "UiFixture.h"

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "support/TempDir.h"
#include "ui/zqTranslation.h"

#include <QtCore/QFile>

namespace zq {
namespace {

using test::UiTest;
using Tools = TzqTranslationTools;

using test::putText;
using test::translationItem;

void put(zqTranslation::TzqTranslation &t, const TzqTranslationItem &i) // short for the tables below
{
    putText(t, i);
}

// An absent key gives "<missing>", so it cannot be taken for an entry whose text is empty. The
// load tests depend on that difference.
QString textOf(const zqTranslation::TzqTranslation &t, const QString &key)
{
    TzqTranslationItem i;
    return t.Items.TryGetValue(key, i) ? i.Text : QStringLiteral("<missing>");
}

// Goes through the static helpers, which need no store: tables list inputs with the results
// expected of them.
TEST(TranslationTools, KeysPathsCodesAndStoreKinds)
{
    // A key is trimmed, put in upper case and has its spaces turned into underscores. Empty parts
    // are left out together with their dot, so form "F" and control "C" without a class give
    // "F.C".
    EXPECT_EQ(Tools::GetItemKey({}, {}, QStringLiteral("  please wait ")), u"PLEASE_WAIT");
    EXPECT_EQ(Tools::GetItemKey({}, {}, QStringLiteral("a b")), u"A_B");
    EXPECT_EQ(Tools::GetItemKey(QStringLiteral("F"), {}, QStringLiteral("C")), u"F.C");
    // The dot inside the control name stays, which makes a key of four parts.
    EXPECT_EQ(Tools::GetItemKey(QStringLiteral("LoginForm"), QStringLiteral("TButton"),
                                QStringLiteral("LoginButton.Hint")),
              u"LOGINFORM.TBUTTON.LOGINBUTTON.HINT");
    EXPECT_EQ(Tools::GetItemPath(translationItem(zqLIT_Message, {}, {}, QStringLiteral("PLEASEWAIT"), {})),
              u"/Messages/PLEASEWAIT");
    EXPECT_EQ(
        Tools::GetItemPath(translationItem(zqLIT_Component, QStringLiteral("LOGINFORM"),
                                           QStringLiteral("TBUTTON"), QStringLiteral("LOGINBUTTON"), {})),
        u"/Components/LOGINFORM/TBUTTON/LOGINBUTTON");

    // For file names the ending decides, whatever its case: .kld goes with .mdb, .kldx with .xml.
    // Strings that begin with "provider=" or "File Name=" mean a database. An ending not known, or
    // an empty string, gives the unknown kind.
    const struct
    {
        const char16_t *connection;
        TzqTranslationConnectionType type;
    } kinds[] = {
        {u"C:\\lang\\TEXTS.MDB", zqTCT_MDB},
        {u"\\\\server\\share\\texts.kldx", zqTCT_XML},
        {u"/opt/talvo/sys/zqlanguage.xml", zqTCT_XML},
        {u"texts/zqlanguage.KLD", zqTCT_MDB},
        {u"C:\\lang\\texts.txt", zqTCT_Unknown},
        {u"provider=SQLite;Data Source=/tmp/lang.db", zqTCT_Database},
        {u"File Name=/etc/talvo/cfg/lang.udl", zqTCT_Database},
        {u"harn", zqTCT_Harn},
        {u"", zqTCT_Unknown},
    };
    for (const auto &k : kinds)
        EXPECT_EQ(Tools::GetConnectionType(QString::fromUtf16(k.connection)), k.type)
            << QString::fromUtf16(k.connection).toStdString();

    // Codes are accepted with two or three letters in either case. A code without a counterpart in
    // the other form gives an empty string there, and "german", which is no code, falls back to EN
    // and ENG.
    const struct
    {
        const char16_t *code, *iso2, *iso3;
    } codes[] = {{u"de", u"DE", u"DEU"},  {u"DEU", u"DE", u"DEU"}, {u"EN", u"EN", u""},
                 {u"ANT", u"AN", u"ANT"}, {u"CUW", u"", u"CUW"},   {u"german", u"EN", u"ENG"}};
    for (const auto &c : codes) {
        EXPECT_EQ(Tools::GetLanguageISO2Code(QString::fromUtf16(c.code)), QString::fromUtf16(c.iso2));
        EXPECT_EQ(Tools::GetLanguageISO3Code(QString::fromUtf16(c.code)), QString::fromUtf16(c.iso3));
    }

    // Spaces are replaced one by one and not merged, so two inner spaces become two underscores.
    EXPECT_EQ(Tools::PrepareItemName(QStringLiteral(" please  wait ")), u"PLEASE__WAIT");
    // A type is recognised by its letter or by its long name, and "Controls" stands for components
    // as well. The way back gives one fixed spelling, so "Controls" returns as "Components".
    const struct
    {
        const char16_t *text;
        TzqTranslationItemType type;
        const char16_t *shortText, *longText;
    } types[] = {{u"items", zqLIT_Item, u"I", u"Items"},
                 {u"M", zqLIT_Message, u"M", u"Messages"},
                 {u"Controls", zqLIT_Component, u"C", u"Components"},
                 {u"FormNode", zqLIT_Unknown, u"", u""}};
    for (const auto &t : types) {
        EXPECT_EQ(Tools::GetItemType(QString::fromUtf16(t.text)), t.type);
        EXPECT_EQ(Tools::GetItemTypeStr(t.type), QString::fromUtf16(t.shortText));
        EXPECT_EQ(Tools::GetItemTypeLongStr(t.type, true), QString::fromUtf16(t.longText));
    }
    EXPECT_EQ(Tools::GetItemTypeLongStr(zqLIT_Item, false), u"Item");
    EXPECT_EQ(Tools::GetNewTranslationItem().Status, zqTIS_Unknown);

    // An underscore followed by digits is cut off and the case of the rest is kept. With another
    // suffix the whole name comes back, in upper case.
    EXPECT_EQ(Tools::GetRootControlName(QStringLiteral("LoginForm_1")), u"LoginForm");
    EXPECT_EQ(Tools::GetRootControlName(QStringLiteral("Label_12")), u"Label");
    EXPECT_EQ(Tools::GetRootControlName(QStringLiteral("Edit_x")), u"EDIT_X");

    TzqTranslationItemType type;
    QString form, cls, control;
    EXPECT_TRUE(Tools::SplitPath(QStringLiteral("/Components/F/C/X"), type, form, cls, control));
    EXPECT_EQ(type, zqLIT_Component);
    // The bars show that each part landed in its own variable.
    EXPECT_EQ(form + u'|' + cls + u'|' + control, u"F|C|X");
    // A component path that lacks parts still returns true but clears the three strings, which
    // held F, C and X from the call before. A caller has to look at the parts and not at the
    // result alone.
    EXPECT_TRUE(Tools::SplitPath(QStringLiteral("/Components/F"), type, form, cls, control));
    EXPECT_EQ(form + cls + control, u"");
    EXPECT_FALSE(Tools::SplitPath(QStringLiteral("/Messages"), type, form, cls, control));

    try {
        (void)Tools::GetConnectionString(QStringLiteral("texts.txt"));
        // Reached only when no exception came; without it the test would pass silently.
        ADD_FAILURE() << "an unknown store kind was accepted";
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, u"unknwon connection type");
    }
}

TEST(Translation, LookupsAndFormattedTags)
{
    // The path need not exist, because this test neither loads nor saves and works on the items in
    // memory.
    zqTranslation::TzqTranslation t(QStringLiteral("/nowhere/zqlanguage.xml"));
    put(t, translationItem(zqLIT_Message, {}, {}, QStringLiteral("PAGES"), QStringLiteral("Page %d of %d")));
    put(t, translationItem(zqLIT_Message, {}, {}, QStringLiteral("EMPTY"), QString()));
    put(t, translationItem(zqLIT_Component, QStringLiteral("LOGINFORM"), QStringLiteral("TLABEL"),
                           QStringLiteral("USERLABEL"), QStringLiteral("Benutzer")));

    // The tag is brought to key form before the lookup, so "pages" finds PAGES.
    EXPECT_EQ(t.GetFormattedTag(QStringLiteral("pages"), {2, 5}), u"Page 2 of 5");
    // A missing tag and an unsuitable argument both come back as readable text, so a window can
    // show the message instead of failing.
    EXPECT_EQ(t.GetFormattedTag(QStringLiteral("NOPE"), {}), u"METATAG NOPE NOT FOUND!");
    EXPECT_EQ(t.GetFormattedTag(QStringLiteral("PAGES"), {QStringLiteral("two"), 5}),
              u"METATAG PAGES CONVERSION EXCEPTION (Format 'Page %d of %d' invalid or incompatible with "
              u"argument)!");
    // An entry that exists with an empty text wins over the default; the default is for absent
    // keys.
    EXPECT_EQ(t.GetMetaTag(QStringLiteral("EMPTY"), QStringLiteral("default")), u"");
    EXPECT_EQ(t.GetMetaTag(QStringLiteral("NOPE"), QStringLiteral("default")), u"default");
    EXPECT_EQ(t.GetComponentText(QStringLiteral("LoginForm"), QStringLiteral("TLabel"),
                                 QStringLiteral("UserLabel"), {}),
              u"Benutzer");
    // With form and class empty the key is plain "PAGES", the entry used above. Here the bad
    // argument throws, whereas GetFormattedTag turned the same kind of error into text.
    EXPECT_THROW(
        (void)t.GetFormattedComponentText({}, {}, QStringLiteral("PAGES"), {}, {QStringLiteral("x")}),
        rtl::EConvertError);

    // A deleted entry still answers until it is saved away.
    t.DeleteItem(QStringLiteral("PAGES"));
    EXPECT_EQ(t.Items.Items(QStringLiteral("PAGES")).Status, zqTIS_Deleted);
    EXPECT_EQ(t.GetFormattedTag(QStringLiteral("PAGES"), {1, 1}), u"Page 1 of 1");

    rtl::TStringList list;
    // The control part is not compared, but a component path needs it.
    t.GetItemList(QStringLiteral("/Components/LOGINFORM/TLABEL"), list);
    EXPECT_EQ(list.Count(), 0);
    // No control is called ANY; the fourth part just makes the path complete, and form and class
    // select the entry.
    t.GetItemList(QStringLiteral("/Components/LOGINFORM/TLABEL/ANY"), list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], u"/Components/LOGINFORM/TLABEL/USERLABEL");
}

class TranslationStoreTest : public UiTest
{
protected:
    // Names a path in the fixture's folder and creates nothing; the file appears with the first
    // save.
    QString xmlFile() const { return m_dir.file(QStringLiteral("zqlanguage.xml")); }
};

TEST_F(TranslationStoreTest, XmlStoreSavesLanguagesOnceAndLoadsMissingTextsEmpty)
{
    {
        // The writing object lives in a block of its own, so it is gone before the file is read
        // back.
        zqTranslation::TzqTranslation t(xmlFile());
        t.SetApplication(QStringLiteral("zqdovra"));
        t.SetLanguageCodeISO2(QStringLiteral("en"));
        put(t, translationItem(zqLIT_Message, {}, {}, QStringLiteral("PLEASEWAIT"),
                               QStringLiteral("Please wait"), QStringLiteral("wait text")));
        put(t,
            translationItem(zqLIT_Message, {}, {}, QStringLiteral("TWOLINES"), QStringLiteral("one\ntwo")));
        put(t, translationItem(zqLIT_Component, QStringLiteral("LOGINFORM"), QStringLiteral("TBUTTON"),
                               QStringLiteral("LOGINBUTTON"), QStringLiteral("Login")));
        ASSERT_TRUE(t.Save(false));
        // Saving the same language again must not list EN a second time in the Languages
        // attribute.
        ASSERT_TRUE(t.Save(false));
        t.SetLanguageCodeISO2(QStringLiteral("DE"));
        // Remove takes the entry out of memory without marking it as deleted. The German save
        // therefore leaves its element alone, and the element keeps an English text but gets no
        // German one.
        t.Items.Remove(QStringLiteral("PLEASEWAIT"));
        ASSERT_TRUE(t.Save(false));
    }
    const QByteArray file = test::contentOf(xmlFile());
    // Application and language were given in lower case; the file holds both in upper case.
    EXPECT_TRUE(file.contains("<ZQDOVRA Languages=\"EN,DE\">")) << file.constData();
    EXPECT_TRUE(file.contains("<EN Description=\"wait text\">Please wait</EN>")) << file.constData();

    zqTranslation::TzqTranslation de(xmlFile());
    ASSERT_TRUE(de.Load(QStringLiteral("ZQDOVRA"), QStringLiteral("de")));
    // The German load still creates the entry, with an empty text, because the element exists. So
    // GetMetaTag returns the empty text and not the default.
    EXPECT_EQ(textOf(de, QStringLiteral("PLEASEWAIT")), u"");
    EXPECT_EQ(de.GetMetaTag(QStringLiteral("PLEASEWAIT"), QStringLiteral("default")), u"");
    // This entry was still in memory during the German save, so its English text was written as
    // the German one.
    EXPECT_EQ(textOf(de, QStringLiteral("LOGINFORM.TBUTTON.LOGINBUTTON")), u"Login");
    EXPECT_EQ(test::contentOf(xmlFile()), file) << "a load never writes";

    zqTranslation::TzqTranslation en(xmlFile());
    // The form filter concerns components: with a form that does not exist the messages are loaded
    // all the same, and the button's text is missing.
    ASSERT_TRUE(en.Load(QStringLiteral("ZQDOVRA"), QStringLiteral("EN"), QStringLiteral("nosuchform")));
    // Line breaks come back as CR LF, though the text was put in with a bare LF.
    EXPECT_EQ(textOf(en, QStringLiteral("TWOLINES")), u"one\r\ntwo");
    EXPECT_EQ(textOf(en, QStringLiteral("LOGINFORM.TBUTTON.LOGINBUTTON")), u"<missing>");
    EXPECT_EQ(en.Items.Items(QStringLiteral("PLEASEWAIT")).Description, u"wait text");
}

TEST_F(TranslationStoreTest, XmlSaveOverwritesOnlyWhenAskedAndDeletesEmptiedElements)
{
    zqTranslation::TzqTranslation t(xmlFile());
    t.SetApplication(QStringLiteral("ZQDOVRA"));
    t.SetLanguageCodeISO2(QStringLiteral("EN"));
    put(t, translationItem(zqLIT_Component, QStringLiteral("F"), QStringLiteral("TLABEL"),
                           QStringLiteral("L1"), QStringLiteral("old")));
    ASSERT_TRUE(t.Save(false));
    put(t, translationItem(zqLIT_Component, QStringLiteral("F"), QStringLiteral("TLABEL"),
                           QStringLiteral("L1"), QStringLiteral("new")));
    // The store already has a text for this key, so "old" stays in the file although memory holds
    // "new".
    ASSERT_TRUE(t.Save(false));
    EXPECT_TRUE(test::contentOf(xmlFile()).contains(">old<"));
    ASSERT_TRUE(t.Save(true));
    EXPECT_TRUE(test::contentOf(xmlFile()).contains(">new<"));

    t.DeleteItem(QStringLiteral("F.TLABEL.L1"));
    // A saved deletion takes the element out of the file and the entry out of memory. The form
    // element it leaves empty goes too, while the Components element remains.
    ASSERT_TRUE(t.Save(true));
    EXPECT_EQ(t.Items.Count(), 0);
    const QByteArray file = test::contentOf(xmlFile());
    EXPECT_FALSE(file.contains("<F>") || file.contains("<F/>")) << file.constData();
    EXPECT_TRUE(file.contains("<Components/>")) << file.constData();
}

TEST_F(TranslationStoreTest, ExportRestoresTheConnectionStringAndForeignStoresAreClearErrors)
{
    zqTranslation::TzqTranslation t(xmlFile());
    t.SetApplication(QStringLiteral("ZQDOVRA"));
    t.SetLanguageCodeISO2(QStringLiteral("EN"));
    put(t, translationItem(zqLIT_Item, {}, {}, QStringLiteral("X"), QStringLiteral("x")));

    const QString other = m_dir.file(QStringLiteral("export.xml"));
    // Export writes to the other file and afterwards points the object back at its own store, so
    // later saves do not land in the exported copy.
    EXPECT_TRUE(t.Export(other));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_EQ(t.ConnectionString(), xmlFile());

    // Not writable: the folder does not exist.
    EXPECT_ANY_THROW((void)t.Export(m_dir.file(QStringLiteral("missing/folder/x.xml"))));
    // The connection string is restored on the failing path as well.
    EXPECT_EQ(t.ConnectionString(), xmlFile());

    // The kind is recognised from the ending, but loading it ends in an exception of its own, with
    // a different message from that for an unknown kind.
    t.SetConnectionString(QStringLiteral("/data/texts.mdb"));
    try {
        (void)t.Load();
        ADD_FAILURE() << "an Access-format store was opened";
    } catch (const rtl::Exception &e) {
        EXPECT_TRUE(e.Message.startsWith(u"access-format translation stores cannot be opened"))
            << e.Message.toStdString();
    }
    t.SetConnectionString(QStringLiteral("texts.txt"));
    // For an unknown kind, saving reports failure through its result, while loading throws.
    EXPECT_FALSE(t.Save(true));
    try {
        (void)t.Load();
        ADD_FAILURE() << "an unknown store was read";
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, u"unknown connection type");
    }
}

// Takes the backend as a parameter, so one test body checks the same rules on each database.
class TranslationDatabaseTest : public UiTest, public ::testing::WithParamInterface<test::DbBackend>
{
};

TEST_P(TranslationDatabaseTest, SaveAppendsKeepsOrRewritesRowsAndLoadReadsThem)
{
    QString missing;
    QString cs = translationDatabase(GetParam(), missing);
    // An empty connection string means that the backend is not available; missing then holds the
    // reason.
    ZQ_REQUIRE_PEER(!cs.isEmpty(), missing.toStdString());
    // The kind of store is read from the string, so a bare one gets a provider in front to count
    // as a database.
    if (!cs.startsWith(u"Provider=", Qt::CaseInsensitive))
        cs.prepend(QStringLiteral("Provider=SQLite;"));

    zqTranslation::TzqTranslation t(cs);
    ASSERT_EQ(t.ConnectionType(), zqTCT_Database);
    t.SetApplication(QStringLiteral("zqdovra"));
    t.SetLanguageCodeISO2(QStringLiteral("DE"));
    put(t,
        translationItem(zqLIT_Message, {}, {}, QStringLiteral("PLEASEWAIT"), QStringLiteral("Bitte warten")));
    put(t, translationItem(zqLIT_Component, QStringLiteral("LOGINFORM"), QStringLiteral("TLABEL"),
                           QStringLiteral("USERLABEL"), QStringLiteral("Benutzer"), QStringLiteral("label")));
    ASSERT_TRUE(t.Save(false));

    // One changed and one new entry, saved without overwriting: the new row is added and the old
    // one keeps "Bitte warten", which makes three rows.
    put(t, translationItem(zqLIT_Message, {}, {}, QStringLiteral("PLEASEWAIT"), QStringLiteral("Warten")));
    put(t, translationItem(zqLIT_Item, {}, {}, QStringLiteral("NEWITEM"), QStringLiteral("neu")));
    ASSERT_TRUE(t.Save(false));
    {
        zqTranslation::TzqTranslation check(cs);
        ASSERT_TRUE(check.Load(QStringLiteral("ZQDOVRA"), QStringLiteral("DE")));
        EXPECT_EQ(check.Items.Count(), 3);
        EXPECT_EQ(textOf(check, QStringLiteral("PLEASEWAIT")), u"Bitte warten");
        EXPECT_EQ(check.Items.Items(QStringLiteral("LOGINFORM.TLABEL.USERLABEL")).Description, u"label");
    }
    // Now the changed text replaces the stored one. The deletion after it needs a save of its own,
    // which leaves two rows.
    ASSERT_TRUE(t.Save(true));
    t.DeleteItem(QStringLiteral("NEWITEM"));
    ASSERT_TRUE(t.Save(true));
    EXPECT_FALSE(t.Items.ContainsKey(QStringLiteral("NEWITEM")));

    zqTranslation::TzqTranslation check(cs);
    std::vector<qint32> progress;
    check.OnProgress = [&progress](qint32 p) { progress.push_back(p); };
    // Put in before the load and not stored anywhere. Loading adds to what is in memory and does
    // not clear it, so two rows and this entry make three.
    put(check, translationItem(zqLIT_Item, {}, {}, QStringLiteral("KEPT"), QStringLiteral("kept")));
    ASSERT_TRUE(check.Load(QStringLiteral("ZQDOVRA"), QStringLiteral("DE")));
    EXPECT_EQ(check.Items.Count(), 3);
    EXPECT_EQ(textOf(check, QStringLiteral("PLEASEWAIT")), u"Warten");
    EXPECT_EQ(textOf(check, QStringLiteral("KEPT")), u"kept");
    // Loading the two rows reports progress exactly once, with the value 50.
    EXPECT_EQ(progress, std::vector<qint32>{50});

    zqTranslation::TzqTranslation formOnly(cs);
    // The form name is matched without regard to case. Unlike the XML store, the database leaves
    // messages out when a form is given, so one key remains.
    ASSERT_TRUE(formOnly.Load(QStringLiteral("ZQDOVRA"), QStringLiteral("DE"), QStringLiteral("loginform")));
    EXPECT_EQ(formOnly.Items.Keys(), QList<QString>{QStringLiteral("LOGINFORM.TLABEL.USERLABEL")});

    zqTranslation::TzqTranslation none(cs);
    // A language without rows is no error: the load succeeds and brings nothing.
    ASSERT_TRUE(none.Load(QStringLiteral("ZQDOVRA"), QStringLiteral("FR")));
    EXPECT_EQ(none.Items.Count(), 0);
}

// Runs the test above once for each backend in the list and names each run after its backend.
INSTANTIATE_TEST_SUITE_P(Backends, TranslationDatabaseTest, test::allDbBackends(), test::dbBackendName);

TEST_F(TranslationStoreTest, ConfigurationStoreKeepsTextsPerLanguageNode)
{
    // The configuration store has to be set up before an object that uses it saves or loads.
    setUpConfigStore();
    zqTranslation::TzqTranslation t(QStringLiteral("HARN"));
    t.SetApplication(QStringLiteral("ZQDOVRA"));
    t.SetLanguageCodeISO2(QStringLiteral("EN"));
    // The description is there to show that this store does not keep it; it comes back empty
    // below.
    put(t, translationItem(zqLIT_Message, {}, {}, QStringLiteral("PLEASEWAIT"), QStringLiteral("Please wait"),
                           QStringLiteral("dropped")));
    put(t, translationItem(zqLIT_Component, QStringLiteral("LOGINFORM"), QStringLiteral("TBUTTON"),
                           QStringLiteral("LOGINBUTTON"), QStringLiteral("Login")));
    ASSERT_TRUE(t.Save(false));
    t.SetLanguageCodeISO2(QStringLiteral("DE"));
    // The deletion is made while the language is DE, so the German node gets no text for this key
    // and the English one stays as it was. The entry remains in memory after the save, whereas the
    // XML and database stores drop it.
    t.DeleteItem(QStringLiteral("PLEASEWAIT"));
    ASSERT_TRUE(t.Save(false));
    EXPECT_TRUE(t.Items.ContainsKey(QStringLiteral("PLEASEWAIT"))) << "deleted entries stay in this store";

    zqTranslation::TzqTranslation en(QStringLiteral("harn"));
    ASSERT_TRUE(en.Load(QStringLiteral("ZQDOVRA"), QStringLiteral("EN")));
    EXPECT_EQ(textOf(en, QStringLiteral("PLEASEWAIT")), u"Please wait");
    EXPECT_EQ(en.Items.Items(QStringLiteral("PLEASEWAIT")).Description, u"");
    EXPECT_EQ(textOf(en, QStringLiteral("LOGINFORM.TBUTTON.LOGINBUTTON")), u"Login");

    zqTranslation::TzqTranslation de(QStringLiteral("HARN"));
    ASSERT_TRUE(de.Load(QStringLiteral("ZQDOVRA"), QStringLiteral("DE")));
    EXPECT_EQ(textOf(de, QStringLiteral("LOGINFORM.TBUTTON.LOGINBUTTON")), u"Login");
    // The key is known in German but has no text, so the entry is there and empty, not missing.
    EXPECT_EQ(textOf(de, QStringLiteral("PLEASEWAIT")), u"");
}

} // namespace
} // namespace zq
