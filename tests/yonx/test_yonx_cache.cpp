// The queue-server store's configuration cache: engine supply files, scripts, resources,
// recognition schemes, applications and field schemes, read from a real configuration table.
#include "services/ConfigStoreFixture.h"

#include "system/zqBase64.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"
#include "yonx/zqYonxCache.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

// Parent node of the applications. The cache's lookup names are the path below it, so the node
// kQueues + "/Folder/Credit notes" is found as "/Folder/Credit notes".
const QString kQueues = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues");

// Tests write configuration nodes with set() and engine(), then either run a whole refresh() and
// look at the caches it returns, or build a TzqYonxCacheRefresh themselves, call one of its steps
// and read the unfinished result in its New. The database, the supply folder and the collected log
// lines last for one test, so several refreshes in a test see the files the earlier ones left on
// disk.
class YonxCache : public ConfigStoreTest
{
protected:
    // The early return leaves config null. That is harmless because gtest does not run a test body
    // after a fatal failure or a skip in SetUp.
    void SetUp() override
    {
        ConfigStoreTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        config = store();
        supply = m_dir.file(QStringLiteral("supply")) + u'/';
    }

    // A failing ASSERT here leaves only this helper: the failure is recorded, but the calling test
    // goes on with the value missing.
    void set(const QString &key, const QString &name, const Variant &value)
    {
        ASSERT_TRUE(config->SetConfigValue(key, name, value)) << config->Message.toStdString();
    }
    // An engine node whose library for platform word is bytes.
    void engine(const QString &key, const QString &word, const QByteArray &bytes, const QByteArray &hash = {})
    {
        // An empty word gives the bare names "LibraryHash" and "LibraryData", the word "Win64"
        // gives "LibraryHash Win64" and "LibraryData Win64". With no hash passed the right one is
        // computed, so a test hands in its own only to store it in another spelling or to make it
        // mismatch.
        const QString suffix = word.isEmpty() ? QString() : u' ' + word;
        set(key, QStringLiteral("LibraryHash") + suffix,
            Variant(hash.isEmpty() ? TzqMD5::GetMD5FromString(bytes) : hash));
        set(key, QStringLiteral("LibraryData") + suffix, Variant(TzqBase64::StrToBase64(bytes, false)));
    }
    // Stands for one refresh of a running store when previous is the result of the last one, and
    // for a store that has just started when it is left out. The files in the supply folder are
    // there in both cases; what differs is what the refresh knows about them. The pointer is taken
    // by value, so the caller's own stays usable for comparison.
    std::shared_ptr<TzqYonxCaches> refresh(TzqYonxCachesPtr previous = {})
    {
        // The refresh object works on the fixture's config by reference and logs into the
        // fixture's list, so neither may go away before Run() returns. The caches it returns are
        // shared and outlive it.
        TzqYonxCacheRefresh r(*config, supply, std::move(previous),
                              [this](TzqLogInfoType, const QString &text) { logLines << text; });
        return r.Run();
    }
    // Uses EXPECT because gtest's ASSERT macros cannot return from a function with a result. After
    // a parse failure the caller therefore still gets an object, and its later checks run on
    // whatever was read.
    static TzqConfigTools parse(const QByteArray &xml)
    {
        TzqConfigTools c;
        QString root;
        EXPECT_TRUE(c.ParseConfigString(xml, root, false)) << c.Message.toStdString();
        return c;
    }
    // Qt compares a null and an empty string as equal, so this cannot prove that a parameter is
    // absent. Tests that mean absence ask ConfigParamExists instead.
    static QString text(const TzqConfigTools &c, const QString &name)
    {
        return c.GetConfigParam(name).toString();
    }
    // Sets the file's date back to 2001 without touching its content. Any later write moves the
    // date to the present, so a test can tell a rewritten file from an untouched one without
    // sleeping or relying on fine time stamps.
    static void age(const QString &file)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));
    }
    // False for a file that was written since age(), and also for one that does not exist, whose
    // invalid date has the year 0.
    static bool aged(const QString &file) { return QFileInfo(file).lastModified().date().year() == 2001; }

    std::unique_ptr<TzqConfigManager> config;
    QString supply;
    // Grows over all refreshes of a test; a test that checks the lines of one refresh only has to
    // clear it first.
    QStringList logLines;
};

// Two engine nodes hold four libraries, three of them on one node, and each must become a package
// of its own with a library file, a zip and an XML description.
TEST_P(YonxCache, EnginePackagesOnePerPlatformWithTheirFiles)
{
    // The engine's name is the path below /talvo/Engines. In file names its inner slashes and
    // blanks become underscores: "/Recognition/Vendor/OCR A" gives Recognition_Vendor_OCR_A.
    const QString ocr = QStringLiteral("/talvo/Engines/Recognition/Vendor/OCR A");
    engine(ocr, QStringLiteral("Win32"), QByteArrayLiteral("dll32"));
    engine(ocr, QStringLiteral("Win64"), QByteArrayLiteral("dll64"));
    // The literal is split after \x7f because a hex escape takes in as many hex digits as follow:
    // written in one piece, the E of ELF would become part of the number.
    engine(ocr, QStringLiteral("Linux64"),
           QByteArrayLiteral("\x7f"
                             "ELF shared object"));
    set(ocr, QStringLiteral("LibraryConfig"), Variant(QStringLiteral("Sprache=Deutsch äöü")));
    set(ocr, QStringLiteral("UnicodeSupport"), Variant(false));
    const QString calc = QStringLiteral("/talvo/Engines/Userexits/Calc");
    // A library stored without a platform word counts as a Win32 one, as the first row of the
    // table below expects.
    engine(calc, QString(), QByteArrayLiteral("plain library"));

    const auto caches = refresh();
    ASSERT_EQ(caches->EnginePackages.size(), 4);
    // The file column joins two separate expectations, the platform's folder and the file name,
    // which the loop takes apart at the slash: "Win64/Recognition_Vendor_OCR_A.dll" must end in
    // the part behind it and contain "/Win64/" somewhere before.
    const struct
    {
        const char *engine;
        TzqOSPlatform platform;
        const char *file;
        const char *bytes;
    } cases[] = {
        {"/Userexits/Calc", zqOSP_Win32, "Win32/Userexits_Calc.dll", "plain library"},
        {"/Recognition/Vendor/OCR A", zqOSP_Win32, "Win32/Recognition_Vendor_OCR_A.dll", "dll32"},
        {"/Recognition/Vendor/OCR A", zqOSP_Win64, "Win64/Recognition_Vendor_OCR_A.dll", "dll64"},
        {"/Recognition/Vendor/OCR A", zqOSP_Linux64, "Linux64/Recognition_Vendor_OCR_A.so",
         "\x7f"
         "ELF shared object"},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromLatin1(c.engine);
        const qint32 id = caches->GetEngineIntId(name, c.platform);
        // The id is an index into EnginePackages and -1 when nothing is found, so it has to be
        // checked before at() uses it.
        ASSERT_GE(id, 0) << c.engine << c.platform;
        const TzqEnginePackage &p = caches->EnginePackages.at(id);
        EXPECT_EQ(p.Filename, EngineLibraryFile(supply, c.platform, name));
        EXPECT_TRUE(p.Filename.endsWith(QLatin1String(c.file).mid(QLatin1String(c.file).indexOf(u'/') + 1)))
            << p.Filename.toStdString();
        EXPECT_TRUE(p.Filename.contains(
            u'/' + QLatin1String(c.file).left(QLatin1String(c.file).indexOf(u'/')) + u'/'));
        QByteArray bytes;
        ASSERT_TRUE(TzqFiles::LoadFileToString(p.Filename, bytes));
        EXPECT_EQ(bytes, QByteArray(c.bytes));
        // ZipHash belongs to the zip file, while the Hash in the XML further down belongs to the
        // library inside it. Unpacking the zip then shows that it really holds the library's
        // bytes.
        EXPECT_EQ(p.ZipHash.toByteArray(), TzqMD5::GetMD5FromFile(p.Zip));
        const QString unpacked = m_dir.file(QStringLiteral("unpacked.bin"));
        ASSERT_TRUE(TzqFiles::GetFileFromZip(unpacked, p.Zip));
        ASSERT_TRUE(TzqFiles::LoadFileToString(unpacked, bytes));
        EXPECT_EQ(bytes, QByteArray(c.bytes));
    }
    // There is no fall-back from one platform to another: the Win32 library of Calc is not offered
    // for Win64. The next line shows that engine names are matched with their case.
    EXPECT_EQ(caches->GetEngineIntId(QStringLiteral("/Userexits/Calc"), zqOSP_Win64), -1);
    EXPECT_EQ(caches->GetEngineIntId(QStringLiteral("/userexits/calc"), zqOSP_Win32), -1);

    const TzqEnginePackage &win64 = caches->EnginePackages.at(
        caches->GetEngineIntId(QStringLiteral("/Recognition/Vendor/OCR A"), zqOSP_Win64));
    const TzqConfigTools xml = parse(win64.XML);
    EXPECT_EQ(text(xml, QStringLiteral("Filename")), win64.Filename);
    EXPECT_EQ(text(xml, QStringLiteral("Hash")), QString::fromLatin1(TzqMD5::GetMD5FromString("dll64")));
    // Lower-cased first, so the check depends on the value and not on how a boolean is spelled as
    // text.
    EXPECT_EQ(text(xml, QStringLiteral("UnicodeSupport")).toLower(), QStringLiteral("false"));
    // Read as bytes and decoded as UTF-8 here, so the umlauts show that the engine's configuration
    // text keeps its encoding on the way through the XML.
    EXPECT_EQ(QString::fromUtf8(xml.GetConfigParam(QStringLiteral("Config")).toByteArray()),
              QStringLiteral("Sprache=Deutsch äöü"));
    // OCR A sets UnicodeSupport to false and Calc leaves it out, so this also relies on Calc's
    // package coming first in the list.
    EXPECT_TRUE(caches->EnginePackages.at(0).UnicodeSupport) << "default";
    EXPECT_TRUE(logLines.contains(QStringLiteral("updating engine supply cache")));
}

// Four refreshes share one supply folder. Files are aged between them, so the dates tell what each
// refresh wrote: nothing when the configuration is unchanged, only zips after a restart, and one
// library with its zip after a change on disk.
TEST_P(YonxCache, LibrariesAndZipsAreRewrittenOnlyWhenNeeded)
{
    const QString upper = QStringLiteral("/talvo/Engines/Export/Upper");
    const QString lower = QStringLiteral("/talvo/Engines/Export/Lower");
    engine(upper, QStringLiteral("Win64"), QByteArrayLiteral("upper library"));
    // The hash is stored in lower case. A comparison that minded the case would take the library
    // for changed, and would write it again at each refresh.
    engine(lower, QStringLiteral("Win64"), QByteArrayLiteral("lower library"),
           TzqMD5::GetMD5FromString("lower library").toLower());
    auto first = refresh();
    ASSERT_EQ(first->EnginePackages.size(), 2);
    // std::as_const keeps the range-for from detaching, and so copying, the shared list.
    for (const TzqEnginePackage &p : std::as_const(first->EnginePackages)) {
        age(p.Filename);
        age(p.Zip);
    }

    // Unchanged configuration: nothing is written again, a lower-case hash included.
    auto second = refresh(first);
    for (const TzqEnginePackage &p : std::as_const(second->EnginePackages)) {
        EXPECT_TRUE(aged(p.Filename)) << p.Engine.toStdString();
        EXPECT_TRUE(aged(p.Zip)) << p.Engine.toStdString();
    }
    // A store that starts afresh knows no zip hashes: every zip is built once more.
    auto restarted = refresh();
    for (const TzqEnginePackage &p : std::as_const(restarted->EnginePackages)) {
        // The libraries keep their old date even after a restart, since their bytes can be checked
        // against the hash in the configuration; for the zips there is no such stored hash.
        EXPECT_TRUE(aged(p.Filename));
        EXPECT_FALSE(aged(p.Zip));
        // Aged again, so that a zip rebuilt by the next refresh differs from one just built by
        // this refresh.
        age(p.Zip);
    }
    // A library changed on disk is written again from the tree and its zip rebuilt.
    const qint32 up = restarted->GetEngineIntId(QStringLiteral("/Export/Upper"), zqOSP_Win64);
    const qint32 low = restarted->GetEngineIntId(QStringLiteral("/Export/Lower"), zqOSP_Win64);
    ASSERT_TRUE(up >= 0 && low >= 0);
    // A copy, so the path and the old data stay at hand whatever happens to the list it came from.
    const TzqEnginePackage changed = restarted->EnginePackages.at(up);
    ASSERT_TRUE(TzqFiles::SaveStringToFile(changed.Filename, "tampered", false, false, {}));
    // The changed file gets its old date back, so its date gives no hint: the refresh has to
    // notice the change from the file itself.
    age(changed.Filename);
    auto third = refresh(restarted);
    QByteArray bytes;
    ASSERT_TRUE(TzqFiles::LoadFileToString(changed.Filename, bytes));
    EXPECT_EQ(bytes, QByteArrayLiteral("upper library"));
    // The indexes come from the refresh before. They still fit because the configuration, and with
    // it the order of the packages, has not changed.
    EXPECT_FALSE(aged(third->EnginePackages.at(up).Zip));
    EXPECT_TRUE(aged(third->EnginePackages.at(low).Zip));
}

// Data and hash are stored together but disagree. The refresh must fail as a whole and leave no
// file behind, which means that the hash is checked before anything lands under the library's
// name.
TEST_P(YonxCache, LibraryDataThatDoesNotMatchItsHashIsNeverWritten)
{
    const QString bad = QStringLiteral("/talvo/Engines/Recognition/Bad");
    engine(bad, QStringLiteral("Linux64"), QByteArrayLiteral("real bytes"),
           TzqMD5::GetMD5FromString("other bytes"));
    // Written out instead of EXPECT_THROW because the message is checked too. FAIL() returns from
    // the test and does not throw, so it cannot end up in the catch below.
    try {
        refresh();
        FAIL() << "a library that does not match its hash was accepted";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message.startsWith(QStringLiteral("streaming engine to "))) << e.Message.toStdString();
    }
    EXPECT_FALSE(
        QFileInfo::exists(EngineLibraryFile(supply, zqOSP_Linux64, QStringLiteral("/Recognition/Bad"))));
}

// LoadScript is called directly on three kinds of node: one with includes, one that redirects to
// it, and the start of a chain of redirections that is longer than the limit.
TEST_P(YonxCache, ScriptsFollowIncludesAndRedirections)
{
    const QString node = QStringLiteral("/talvo/Scripts/Fields/Check");
    set(node, QStringLiteral("Script"), Variant(QStringLiteral("own;")));
    set(node, QStringLiteral("Resource JavaScript"), Variant(QStringLiteral("js;")));
    set(node, QStringLiteral("Include0"), Variant(QStringLiteral("/Includes/A  ")));
    set(node, QStringLiteral("Include2"), Variant(QStringLiteral("/Includes/B")));
    set(QStringLiteral("/talvo/Scripts/Includes/A"), QStringLiteral("Script"), Variant(QStringLiteral("a;")));
    set(QStringLiteral("/talvo/Scripts/Includes/A"), QStringLiteral("Resource JavaScript"),
        Variant(QStringLiteral("ajs;")));
    // A chain of redirections: R0 -> R1 -> ... -> R11; the eleventh is not followed.
    for (int i = 0; i <= 11; ++i) {
        const QString r = QStringLiteral("/talvo/Scripts/R") + QString::number(i);
        set(r, QStringLiteral("Script"), Variant(QStringLiteral("script of R") + QString::number(i)));
        // R11 has no redirection, so the chain has eleven steps, R0 -> R1 up to R10 -> R11. Each
        // node has a script of its own, so the text returned names the node where following
        // stopped.
        if (i < 11)
            set(r, QStringLiteral("Redirect"),
                Variant(QStringLiteral("/talvo/Scripts/R") + QString::number(i + 1)));
    }
    set(QStringLiteral("/talvo/Scripts/Short"), QStringLiteral("Redirect"), Variant(node));

    TzqYonxCacheRefresh r(*config, supply, {}, {});
    QByteArray java, script;
    TzqIncludeScripts includes;
    r.LoadScript(node, java, includes, script, 0);
    // The included script comes first and the node's own last, joined by a line break, so the own
    // code can use what the include declares.
    EXPECT_EQ(script, QByteArrayLiteral("a;\r\nown;"));
    // Only the node's own JavaScript is returned here; that of the include stays with its entry in
    // the list, as "ajs;" below shows.
    EXPECT_EQ(java, QByteArrayLiteral("js;"));
    ASSERT_EQ(includes.size(), 1) << "a gap in the numbering ends the list";
    // The blanks stored behind the include's name are gone; otherwise the node would not have been
    // found.
    EXPECT_EQ(includes[0].Node, QStringLiteral("/Includes/A"));
    EXPECT_EQ(includes[0].Java, QByteArrayLiteral("ajs;"));

    // The output variables still hold the last call's results, so this also shows that LoadScript
    // clears them. Through a redirection the target's script arrives with its includes already
    // joined in, but its JavaScript and its include list do not.
    r.LoadScript(QStringLiteral("/talvo/Scripts/Short"), java, includes, script, 0);
    EXPECT_EQ(script, QByteArrayLiteral("a;\r\nown;"));
    EXPECT_TRUE(java.isEmpty());
    EXPECT_TRUE(includes.isEmpty());

    r.LoadScript(QStringLiteral("/talvo/Scripts/R0"), java, includes, script, 0);
    // Ten redirections lead from R0 to R10. The eleventh, R10 -> R11, is ignored without an error,
    // and R10's own script is what remains.
    EXPECT_EQ(script, QByteArrayLiteral("script of R10"));
}

// A node draws resources from three places: the "Resource ..." values of its includes, the sets
// its Resources value names below /talvo/Resources, and its own "Resource ..." values. The name
// Logo occurs twice to show which one wins.
TEST_P(YonxCache, ResourcesComeFromSetsIncludesAndTheNodeItself)
{
    const QString node = QStringLiteral("/talvo/Scripts/Addins/Tool");
    set(node, QStringLiteral("Include_0"), Variant(QStringLiteral("/Includes/Base")));
    set(node, QStringLiteral("Resources"), Variant(QStringLiteral("/Common")));
    set(node, QStringLiteral("Resource Logo"), Variant(QStringLiteral("own logo")));
    set(node, QStringLiteral("Resource JavaScript"), Variant(QStringLiteral("not a resource")));
    set(QStringLiteral("/talvo/Scripts/Includes/Base"), QStringLiteral("Resource Logo"),
        Variant(QStringLiteral("base logo")));
    set(QStringLiteral("/talvo/Scripts/Includes/Base"), QStringLiteral("Resource Only"),
        Variant(QStringLiteral("from base")));
    set(QStringLiteral("/talvo/Resources/Common"), QStringLiteral("Colour"), Variant(QStringLiteral("blue")));
    set(QStringLiteral("/talvo/Resources/Common"), QStringLiteral("javascript"),
        Variant(QStringLiteral("x")));

    TzqYonxCacheRefresh r(*config, supply, {}, {});
    r.BuildScriptResourceEntry(node);
    // The second call must find the node's entry and add nothing: the node stays at index 0 and
    // slot 1 stays inactive.
    r.BuildScriptResourceEntry(node);
    const TzqScriptResourceList &list = r.New->ScriptResources;
    // The list is made with 1000 slots in advance, so its size says nothing about how many are
    // used; Active marks those.
    EXPECT_EQ(list.size(), 1000);
    ASSERT_EQ(r.New->GetResourceIntId(node), 0);
    EXPECT_EQ(r.New->GetResourceIntId(QStringLiteral("/talvo/Scripts/Addins/tool")), -1);
    EXPECT_FALSE(list[1].Active);
    QStringList got;
    for (const TzqScriptResource &res : list[0].Resources)
        got << res.Name + u'=' + res.Content.toString();
    // The node's own Logo replaces the included one instead of standing beside it. JavaScript is
    // missing although it is stored twice, once as a "Resource JavaScript" value and once in lower
    // case in the set: the name is reserved in either spelling.
    EXPECT_EQ(got, (QStringList{QStringLiteral("Logo=own logo"), QStringLiteral("Only=from base"),
                                QStringLiteral("Colour=blue")}));
    const TzqConfigTools xml = parse(list[0].XML);
    EXPECT_EQ(text(xml, QStringLiteral("Colour")), QStringLiteral("blue"));
    EXPECT_FALSE(xml.ConfigParamExists(QStringLiteral("javascript")));

    // The 1001st distinct node grows the list by half.
    for (int i = 1; i <= 1000; ++i)
        r.BuildScriptResourceEntry(QStringLiteral("/talvo/Scripts/Empty") + QString::number(i));
    // Tool and the 1000 nodes named Empty make 1001 entries, one more than the slots, so the list
    // grows from 1000 to 1500 and the last node gets index 1000. The Empty nodes have no values in
    // the configuration and still take a slot each.
    EXPECT_EQ(r.New->ScriptResources.size(), 1500);
    EXPECT_EQ(r.New->GetResourceIntId(QStringLiteral("/talvo/Scripts/Empty1000")), 1000);
}

// Includes that lead back to a script on the way (itself, each other, a longer ring) are followed
// once: the refresh ends, every script of the ring gives its resources, and the log names the ring.
TEST_P(YonxCache, IncludeCyclesOfResourcesAreFollowedOnceAndNamed)
{
    const QString root = QStringLiteral("/talvo/Scripts/Cycle/");
    struct Case
    {
        const char *name;
        QStringList ring; // each includes the next, the last the first
        // The way round the ring as the log must show it, with the starting script repeated at the
        // end.
        QString logged;
    };
    // The rings use different node names because the nodes of one case stay in the database while
    // the next one runs.
    const Case cases[] = {
        {"itself",
         {QStringLiteral("Self")},
         root + QStringLiteral("Self -> ") + root + QStringLiteral("Self")},
        {"each other",
         {QStringLiteral("B"), QStringLiteral("C")},
         root + QStringLiteral("B -> ") + root + QStringLiteral("C -> ") + root + QStringLiteral("B")},
        {"a ring of three",
         {QStringLiteral("D"), QStringLiteral("E"), QStringLiteral("F")},
         root + QStringLiteral("D -> ") + root + QStringLiteral("E -> ") + root + QStringLiteral("F -> ") +
             root + QStringLiteral("D")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The remainder closes the ring: with three scripts the last, i = 2, includes number (2 +
        // 1) % 3 = 0, and with one script (0 + 1) % 1 = 0 makes it include itself.
        for (qsizetype i = 0; i < c.ring.size(); ++i) {
            const QString node = root + c.ring[i];
            set(node, QStringLiteral("Include_0"),
                Variant(QStringLiteral("/Cycle/") + c.ring[(i + 1) % c.ring.size()]));
            set(node, QStringLiteral("Resource From ") + c.ring[i], Variant(c.ring[i]));
        }
        logLines.clear();
        // A new refresh for each case starts with no resource entries, so nothing read for an
        // earlier ring can answer for this one.
        TzqYonxCacheRefresh r(*config, supply, {},
                              [this](TzqLogInfoType, const QString &text) { logLines << text; });
        const QString start = root + c.ring.first();
        r.BuildScriptResourceEntry(start);
        const qint32 slot = r.New->GetResourceIntId(start);
        ASSERT_GE(slot, 0);
        QStringList got;
        for (const TzqScriptResource &res : r.New->ScriptResources[slot].Resources)
            got << res.Name;
        // Both lists are sorted because only the set of resources matters here, not the order in
        // which the ring was walked. A script read twice would still show as a duplicate name.
        got.sort();
        QStringList want;
        for (const QString &n : c.ring)
            want << QStringLiteral("From ") + n;
        want.sort();
        EXPECT_EQ(got, want);
        // The filter minds the case, so the "Cycle" in the node paths does not match by itself.
        // Comparing with a list of one line also shows that the ring is reported once and not for
        // each script in it.
        EXPECT_EQ(logLines.filter(QStringLiteral("cycle")),
                  QStringList{QStringLiteral("script includes form a cycle (") + c.logged +
                              QStringLiteral(") - the include is not followed")});
    }
}

// The scheme's own values describe the form, and each node below it becomes a zone: Amount with an
// engine and a rectangle, Page covering the whole page.
TEST_P(YonxCache, RecognitionSchemesWithZones)
{
    const QString scheme = QStringLiteral("/talvo/Schemes/Recognition/Invoice");
    set(scheme, QStringLiteral("Unit"), Variant(QStringLiteral("twips")));
    set(scheme, QStringLiteral("ProcessScript"), Variant(QStringLiteral("Invoice/Process/")));
    set(QStringLiteral("/talvo/Scripts/Recognition/Invoice/Process"), QStringLiteral("Script"),
        Variant(QStringLiteral("process;")));
    set(scheme + QStringLiteral("/Amount"), QStringLiteral("RecognitionEngine"),
        Variant(QStringLiteral("/OCR")));
    set(scheme + QStringLiteral("/Amount"), QStringLiteral("Zone"), Variant(QStringLiteral("10,20,300,40")));
    set(scheme + QStringLiteral("/Amount"), QStringLiteral("TargetField"), Variant(QStringLiteral("AMOUNT")));
    set(scheme + QStringLiteral("/Page"), QStringLiteral("CompletePage"), Variant(true));

    TzqYonxCacheRefresh r(*config, supply, {}, {});
    const qint32 f = r.UpdateRecognitionSchemeCache(QStringLiteral("/Invoice"));
    ASSERT_EQ(f, 0);
    EXPECT_EQ(r.UpdateRecognitionSchemeCache(QStringLiteral("/Invoice")), 0) << "read once per refresh";
    const TzqRecognitionForm &form = r.New->RecognitionForms[0];
    EXPECT_EQ(form.ScaleUnit, QByteArrayLiteral("Pixel")) << "only the exact word means twips";
    // The stored "Invoice/Process/" is brought into the usual form, with a slash in front and none
    // at the end.
    EXPECT_EQ(form.ScriptNode, QStringLiteral("/Invoice/Process"));
    EXPECT_EQ(form.Script.Delphi, QByteArrayLiteral("process;"));
    // Reading a scheme also registers the resources of its script, here under the script's full
    // path.
    EXPECT_GE(r.New->GetResourceIntId(QStringLiteral("/talvo/Scripts/Recognition/Invoice/Process")), 0);
    ASSERT_EQ(form.Zones.size(), 2);
    EXPECT_EQ(form.Zones[0].Name, QStringLiteral("Amount"));
    EXPECT_EQ(form.Zones[0].Engine, QStringLiteral("/OCR"));
    // The zone is stored as "10,20,300,40"; the third number is the right edge itself and not a
    // width, which would have given 310.
    EXPECT_EQ(form.Zones[0].Zone.Right, 300);
    EXPECT_FALSE(form.Zones[0].CompletePage);
    EXPECT_TRUE(form.Zones[1].CompletePage);
    EXPECT_EQ(r.New->GetRecognitionFormIntId(QStringLiteral("/invoice")), -1);
}

// Builds a small tree of two active applications, one taking its properties from the other, with
// the engines, scripts and schemes they refer to, and follows these references into the XML of the
// packages.
TEST_P(YonxCache, ApplicationsCarryPropertiesAddinsSchemesAndEngines)
{
    // Engines: a zone engine only for 64-bit platforms, a user exit.
    engine(QStringLiteral("/talvo/Engines/Recognition/OCR64"), QStringLiteral("Win64"),
           QByteArrayLiteral("ocr"));
    engine(QStringLiteral("/talvo/Engines/Userexits/Calc"), QStringLiteral("Linux64"),
           QByteArrayLiteral("calc"));
    const QString scheme = QStringLiteral("/talvo/Schemes/Recognition/Inv");
    set(scheme + QStringLiteral("/Total"), QStringLiteral("RecognitionEngine"),
        Variant(QStringLiteral("/OCR64")));

    const QString base = kQueues + QStringLiteral("/Invoices");
    set(kQueues + QStringLiteral("/Folder/Empty"), QStringLiteral("Colour"), Variant(QStringLiteral("red")));
    set(base, QStringLiteral("Id"), Variant(QStringLiteral("A1B2")));
    set(base, QStringLiteral("Active"), Variant(true));
    set(base, QStringLiteral("Roles"), Variant(QStringLiteral("clerks")));
    set(base, QStringLiteral("RecognitionScheme"), Variant(QStringLiteral("/Inv")));
    set(base, QStringLiteral("HeaderFieldScheme"), Variant(QStringLiteral("Head")));
    set(base, QStringLiteral("TableFieldScheme"), Variant(QStringLiteral("/Rows")));
    // Number 2 is left out on purpose: the list of add-ins ends at the first gap, so Addin3 must
    // not appear.
    for (int n : {0, 1, 3}) {
        const QString a = QStringLiteral("Addin") + QString::number(n);
        set(base, a + QStringLiteral(" Caption"), Variant(QStringLiteral("Tool ") + QString::number(n)));
        set(base, a + QStringLiteral(" Script"), Variant(QStringLiteral("Tool") + QString::number(n)));
    }
    set(QStringLiteral("/talvo/Scripts/Addins/Tool0"), QStringLiteral("Script"),
        Variant(QStringLiteral("t0;")));
    set(QStringLiteral("/talvo/Scripts/Addins/Tool0"), QStringLiteral("Resource Icon"),
        Variant(QStringLiteral("i")));
    // The child stores only its own id, that it is active, and its parent. Active is the text
    // "True" here and a boolean on the parent, and the parent's name ends in a blank; the refresh
    // has to accept these forms.
    const QString child = kQueues + QStringLiteral("/Folder/Credit notes");
    set(child, QStringLiteral("Id"), Variant(QStringLiteral("C3D4")));
    set(child, QStringLiteral("Active"), Variant(QStringLiteral("True")));
    set(child, QStringLiteral("Parent"), Variant(QStringLiteral("/Invoices ")));
    set(kQueues + QStringLiteral("/Off"), QStringLiteral("Active"), Variant(false));
    // Field schemes: "Head" with a scripted field and a field calling the user exit twice.
    const QString head = QStringLiteral("/talvo/Schemes/Fields/Head");
    set(head, QStringLiteral("Fields"), Variant(QStringLiteral("NUMBER;TOTAL")));
    set(head, QStringLiteral("RQPassword"), Variant(QStringLiteral("stored-as-is")));
    set(head + QStringLiteral("/NUMBER"), QStringLiteral("ScriptActive"), Variant(true));
    set(head + QStringLiteral("/NUMBER"), QStringLiteral("ScriptName"),
        Variant(QStringLiteral("Fields/Number")));
    set(QStringLiteral("/talvo/Scripts/Fields/Number"), QStringLiteral("Script"),
        Variant(QStringLiteral("n;")));
    set(head + QStringLiteral("/TOTAL"), QStringLiteral("Userexit1"), Variant(QStringLiteral("/Calc,sum")));
    set(head + QStringLiteral("/TOTAL"), QStringLiteral("Userexit2"), Variant(QStringLiteral("/Calc,round")));

    const auto caches = refresh();
    // Only Invoices and Credit notes count: Folder/Empty has no Active value and Off is set to
    // false.
    ASSERT_EQ(caches->ApplicationPackages.size(), 2);
    // Tree order: "Folder/Credit notes" before "Invoices".
    const struct
    {
        const char *name;
        // Expected index in ApplicationPackages, or -1. An application is found by its path with
        // the leading slash or by its id; a path without the slash, an inactive application and a
        // mere folder are not.
        qint32 index;
    } lookups[] = {{"/Invoices", 1}, {"A1B2", 1},      {"/Folder/Credit notes", 0},
                   {"C3D4", 0},      {"Invoices", -1}, {"/Off", -1},
                   {"/Folder", -1}};
    for (const auto &l : lookups)
        EXPECT_EQ(caches->GetApplicationIntId(QString::fromLatin1(l.name)), l.index) << l.name;

    const TzqApplicationPackage &app = caches->ApplicationPackages[1];
    // Stored as "Head"; the missing slash is added, so both spellings lead to the same scheme
    // package.
    EXPECT_EQ(app.HeaderFieldScheme, QStringLiteral("/Head"));
    EXPECT_EQ(app.RecognitionScheme, QStringLiteral("/Inv"));
    const TzqConfigTools xml = parse(app.XML);
    EXPECT_EQ(text(xml, QStringLiteral("Name")), base);
    EXPECT_EQ(text(xml, QStringLiteral("Application/Roles")), QStringLiteral("clerks"));
    // Add-in values are taken out of the plain properties and appear as numbered entries below
    // Addins instead.
    EXPECT_FALSE(xml.ConfigParamExists(QStringLiteral("Application/Addin0 Caption")));
    EXPECT_EQ(text(xml, QStringLiteral("Addins/1/Caption")), QStringLiteral("Tool 1"));
    EXPECT_FALSE(xml.ConfigParamExists(QStringLiteral("Addins/3/Caption"))) << "numbering stops at the gap";
    EXPECT_EQ(text(xml, QStringLiteral("Addins/0/ScriptNode")), QStringLiteral("/Scripts/Addins/Tool0"));
    EXPECT_EQ(text(xml, QStringLiteral("Scripts/Addins/Tool0/Script")), QStringLiteral("t0;"));
    EXPECT_EQ(text(xml, QStringLiteral("Scripts/Addins/Tool0/Resources/Icon")), QStringLiteral("i"));
    EXPECT_EQ(text(xml, QStringLiteral("Schemes/Recognition/Zones/0/Name")), QStringLiteral("Total"));
    // The application names no engine itself. OCR64 gets in through the zone Total of its
    // recognition scheme, and does so although it has no Win32 library.
    EXPECT_EQ(text(xml, QStringLiteral("Engines/Recognition/OCR64/Hash")),
              QString::fromLatin1(TzqMD5::GetMD5FromString("ocr")));

    // The child takes everything from its parent but its own id and roles.
    const TzqConfigTools childXml = parse(caches->ApplicationPackages[0].XML);
    EXPECT_EQ(text(childXml, QStringLiteral("Application/Id")), QStringLiteral("C3D4"));
    // Roles decide per application and are not inherited: the parent's "clerks" must not show up
    // here.
    EXPECT_EQ(text(childXml, QStringLiteral("Application/Roles")), QString());
    EXPECT_EQ(text(childXml, QStringLiteral("Application/RecognitionScheme")), QStringLiteral("/Inv"));
    EXPECT_EQ(text(childXml, QStringLiteral("Addins/0/Caption")), QStringLiteral("Tool 0"));

    // Two applications name the same schemes: one package each; "/Rows" does not exist yet.
    ASSERT_EQ(caches->FieldSchemePackages.size(), 2);
    EXPECT_EQ(caches->GetFieldSchemeIntId(QStringLiteral("/Head")), 0);
    // A scheme that is named but has no node still gets a package, which carries at least its
    // Name, as the last check of this test shows.
    EXPECT_EQ(caches->GetFieldSchemeIntId(QStringLiteral("/Rows")), 1);
    const TzqConfigTools fields = parse(caches->FieldSchemePackages[0].XML);
    EXPECT_EQ(text(fields, QStringLiteral("FieldSequence")), QStringLiteral("NUMBER;TOTAL"));
    EXPECT_EQ(text(fields, QStringLiteral("RQPassword")), QStringLiteral("stored-as-is"));
    // The field stores "Fields/Number", relative to the scripts; the package gives the path from
    // /Scripts on, which is also where the script's text stands in the same XML.
    EXPECT_EQ(text(fields, QStringLiteral("Fields/NUMBER/ScriptNode")),
              QStringLiteral("/Scripts/Fields/Number"));
    EXPECT_EQ(text(fields, QStringLiteral("Scripts/Fields/Number/Script")), QStringLiteral("n;"));
    // Written once per user-exit property; the text form keeps one element per path.
    EXPECT_EQ(text(fields, QStringLiteral("Engines/Userexits/Calc/Hash")),
              QString::fromLatin1(TzqMD5::GetMD5FromString("calc")));
    EXPECT_TRUE(parse(caches->FieldSchemePackages[1].XML).ConfigParamExists(QStringLiteral("Name")));
}

TEST_P(YonxCache, AnActiveApplicationWithoutPropertiesFailsTheRefresh)
{
    set(kQueues + QStringLiteral("/Orphan"), QStringLiteral("Active"), Variant(true));
    set(kQueues + QStringLiteral("/Orphan"), QStringLiteral("Parent"), Variant(QStringLiteral("/Missing")));
    try {
        refresh();
        FAIL() << "no failure";
    } catch (const Exception &e) {
        // The message names the parent and not Orphan: with a Parent set, the properties are
        // loaded from that node, and that is where nothing was found.
        EXPECT_EQ(e.Message, QStringLiteral("loading application data failed for ") + kQueues +
                                 QStringLiteral("/Missing"));
    }
}

// Runs each test above once for each backend that allDbBackends() lists, with the backend's name
// as part of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, YonxCache, allDbBackends(), dbBackendName);

} // namespace
} // namespace zq
