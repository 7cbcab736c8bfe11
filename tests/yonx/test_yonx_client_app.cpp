/*
 * Drives the yonx client through opening an application, loading field and recognition schemes and
 * installing engine libraries, against a real queue server process. A relay between the two counts
 * requests by command and can alter an answer before the client sees it. start() writes the
 * configuration, launches the server and then the relay; loggedOn() gives a client pointed at the
 * relay, and open() loads the set-up into the fixture's members. The tests then compare three
 * things: the loaded structures, the files below the client's appdata folder, and the number of
 * requests made. Switches that shape the configuration have to be set before start().
 */
#include "EngineFixture.h"
#include "QueueServerFixture.h"

#include "platform/rtl/Exceptions.h"
#include "services/zqNet.h"
#include "services/zqTalvo.h"
#include "support/FileLimits.h"
#include "support/LoopbackHttpServer.h"
#include "support/ZipFixtures.h"
#include "system/zqBase64.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"
#include "yonx/zqClientEngineManager.h"
#include "yonx/zqYonxCache.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>

#include <functional>
#include <map>
#include <mutex>

namespace zq {
namespace {

using rtl::Variant;
using test::kInvoicesQueueId;
using test::raised;

using zq::test::kInvoices;
// Queue-level settings in configure() go to this node. It has to be the node of the application
// kInvoices names, because open() loads that one and the tests expect these values back.
const QString kQueueNode = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Invoices");

// Digest of a file as it lies on disk. The tests compare it with the digest of the locally built
// sample library, so the expected value does not come from the server under test.
QByteArray md5Of(const QString &file)
{
    return TzqMD5::GetMD5FromFile(file);
}

// Every file below a folder, relative to it.
QStringList filesBelow(const QString &folder)
{
    // Hidden files are listed too, so a leftover dot file would show up in a comparison. Folders
    // themselves are not listed: an empty folder tree gives the same empty list as a missing one.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, so the list is sorted to compare with a literal one. The
    // sort is case sensitive: "zqRECEngine_A.so" comes before "zqRECEngine_b.so".
    files.sort();
    return files;
}

// An answer changed on its way: the entries set (or removed with an invalid Variant) by path.
QByteArray rewritten(const QByteArray &xml, const std::map<QString, QString> &changes,
                     const QStringList &removed = {})
{
    // Works on the parsed entries rather than on the text, then builds a new document. Entries
    // named in neither argument are carried over from the server's real answer, so a test has to
    // spell out just its deviation.
    TzqConfigTools cfg;
    QString root;
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. A parse failure is
    // recorded and the rebuild still runs.
    EXPECT_TRUE(cfg.ParseConfigString(xml, root, false)) << cfg.Message.toStdString();
    // Removal runs first, so a path given in both arguments ends up present with its new value.
    for (const QString &path : removed)
        cfg.DeleteConfigParam(path);
    for (const auto &[path, value] : changes)
        cfg.AddConfigParam(path, Variant(value), false, true);
    // The root name found while parsing is kept; zqApplication is used when parsing yielded none.
    return cfg.BuiltConfigString(root.isEmpty() ? QStringLiteral("zqApplication") : root, false, true, false);
}

// The local queue server behind a recording relay on 127.0.0.1: the relay passes every request
// on, counts the commands, and may change what the server answers to one command.
class YonxAppTest : public test::QueueServerTest
{
protected:
    using Rewrite = std::function<void(http::ServerResponse &)>;

    void SetUp() override
    {
        // The base fixture is set up first, then the host program for engines is named, before a
        // test can load one.
        test::QueueServerTest::SetUp();
        engine::SetHostProgram(test::EngineHostProgram());
    }

    // Called by the tests themselves instead of from SetUp(), so that a test can first set
    // m_windowsPackages or m_extraAddins, which configure() reads.
    void start()
    {
        prepare(test::DbBackend::SQLite, QStringLiteral("all"));
        // A fatal failure or a skip inside prepare() leaves only prepare(), not its caller.
        // Without this check the configuration would be written to a database that may not exist.
        if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped())
            return;
        // Order matters: the configuration is in place before the server process starts, and the
        // server has to be up before the relay, whose handler asks m_server for its address.
        configure();
        m_server = startServer();
        ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
        m_relay = std::make_unique<test::LoopbackHttpServer>(
            [this](const http::ServerRequest &request, http::ServerResponse &response) {
                relay(request, response);
            });
        ASSERT_TRUE(m_relay->ok()) << m_relay->why().toStdString();
    }

    // Publishes a sample engine at a node; `unicode` is what the client later reports as UCSupport
    // or UnicodeSupport. With m_windowsPackages set, a second package for Win64 is added to the
    // same node: its hash is taken over the raw bytes, its data is the Base64 text of those same
    // bytes, so the pair is consistent in itself but differs from the Linux library's.
    void engineNode(const QString &node, const QString &sample, bool unicode)
    {
        test::PublishSampleEngine(*m_cfg, node, sample, unicode);
        if (!m_windowsPackages)
            return;
        // A Windows library of the engine beside this platform's, listed before it.
        const QByteArray windows = QByteArrayLiteral("MZ windows library of ") + sample.toLatin1();
        set(node, QStringLiteral("LibraryHash Win64"),
            Variant(QString::fromLatin1(TzqMD5::GetMD5FromString(windows))));
        set(node, QStringLiteral("LibraryData Win64"),
            Variant(QString::fromLatin1(TzqBase64::StrToBase64(windows, false))));
    }
    // Read by engineNode() while configure() runs, so it has an effect only when set before
    // start().
    bool m_windowsPackages = false;

    // Writes one value and reports the configuration's own message on failure. The ASSERT returns
    // from this helper only; configure() goes on with its next value.
    void set(const QString &node, const QString &name, const Variant &value)
    {
        ASSERT_TRUE(m_cfg->SetConfigValue(node, name, value)) << m_cfg->Message.toStdString();
    }

    // Engines, an application with add-in, recognition scheme, zone engine, SCO and SAP export,
    // and a header field scheme with user exits.
    void configure()
    {
        // The last argument differs on purpose: OCR is published without Unicode support and SCO
        // with it, so the tests can tell that the flag is carried through for each engine and is
        // not a constant.
        engineNode(QStringLiteral("/talvo/Engines/Recognition/OCR"), QStringLiteral("zqtest_reco8"), false);
        engineNode(QStringLiteral("/talvo/Engines/Recognition/SCO"), QStringLiteral("zqtest_sco"), true);
        engineNode(QStringLiteral("/talvo/Engines/Export/Mail"), QStringLiteral("zqtest_export2"), true);
        engineNode(QStringLiteral("/talvo/Engines/Userexits/Check"), QStringLiteral("zqtest_userexit"), true);
        // The same library under another name: never shared with Check.
        engineNode(QStringLiteral("/talvo/Engines/Userexits/Check2"), QStringLiteral("zqtest_userexit"),
                   true);

        // Three zones cover three cases. Zone b has both CompletePage and a rectangle, and the
        // flag has to win: its rectangle comes back empty. Zone A has the rectangle 10,20,300,40,
        // read back with Right 300 and Bottom 40. NoEngine names no engine and must get no library
        // path.
        const QString scheme = QStringLiteral("/talvo/Schemes/Recognition/Inv");
        set(scheme, QStringLiteral("Unit"), Variant(QStringLiteral("Twips")));
        set(scheme + QStringLiteral("/b"), QStringLiteral("RecognitionEngine"),
            Variant(QStringLiteral("OCR")));
        set(scheme + QStringLiteral("/b"), QStringLiteral("CompletePage"), Variant(true));
        set(scheme + QStringLiteral("/b"), QStringLiteral("Zone"), Variant(QStringLiteral("9,9,9,9")));
        set(scheme + QStringLiteral("/A"), QStringLiteral("RecognitionEngine"),
            Variant(QStringLiteral("OCR")));
        set(scheme + QStringLiteral("/A"), QStringLiteral("Zone"), Variant(QStringLiteral("10,20,300,40")));
        set(scheme + QStringLiteral("/A"), QStringLiteral("TargetField"), Variant(QStringLiteral("Amount")));
        set(scheme + QStringLiteral("/NoEngine"), QStringLiteral("TargetField"),
            Variant(QStringLiteral("Code")));

        set(kQueueNode, QStringLiteral("RecognitionScheme"), Variant(QStringLiteral("Inv")));
        set(kQueueNode, QStringLiteral("SCOEngine"), Variant(QStringLiteral("SCO")));
        set(kQueueNode, QStringLiteral("SAPOLEApplication"), Variant(true));
        set(kQueueNode, QStringLiteral("SAPExportservice"), Variant(QStringLiteral("Mail")));
        set(kQueueNode, QStringLiteral("HeaderFieldScheme"), Variant(QStringLiteral("Head")));
        set(kQueueNode, QStringLiteral("BGColorBegin"), Variant(qint32(255)));
        set(kQueueNode, QStringLiteral("AppInfoImage"), Variant(QStringLiteral("aW1hZ2U=")));
        // Runs from 1 to m_extraAddins, so the default of 0 adds nothing. With 11 it writes Addin1
        // to Addin11, enough to reach two-digit numbers, where text order and number order differ.
        // Addin0 is written after the loop, so the order of writing cannot give the expected order
        // by accident.
        for (int n = 1; n < m_extraAddins + 1; ++n) {
            set(kQueueNode, QStringLiteral("Addin%1 Caption").arg(n),
                Variant(QStringLiteral("Tool %1").arg(n)));
            set(kQueueNode, QStringLiteral("Addin%1 Script").arg(n), Variant(QStringLiteral("Tool")));
        }
        set(kQueueNode, QStringLiteral("Addin0 Caption"), Variant(QStringLiteral("Tools")));
        set(kQueueNode, QStringLiteral("Addin0 Script"), Variant(QStringLiteral("Tool")));
        set(kQueueNode, QStringLiteral("Addin0 Shortcut"), Variant(qint32(116)));
        set(QStringLiteral("/talvo/Scripts/Addins/Tool"), QStringLiteral("Script"),
            Variant(QStringLiteral("begin end;")));
        set(QStringLiteral("/talvo/Scripts/Addins/Tool"), QStringLiteral("Resource Greeting"),
            Variant(QStringLiteral("hi")));
        set(QStringLiteral("/talvo/Scripts/Addins/Tool"), QStringLiteral("Resource Limit"),
            Variant(qint32(5)));

        // The Fields value fixes the order in which the client returns the fields. The tests
        // address them by index, so a field inserted here shifts those indexes: Code is 4, Code2
        // is 5 and Code3 is 6.
        const QString head = QStringLiteral("/talvo/Schemes/Fields/Head");
        set(head, QStringLiteral("Fields"),
            Variant(QStringLiteral("Amount,Paid,Flag,Kind,Code,Code2,Code3")));
        set(head, QStringLiteral("SubjectFields"), Variant(QStringLiteral("Amount")));
        set(head, QStringLiteral("RQUser"), Variant(QStringLiteral("rq")));
        set(head, QStringLiteral("RQPassword"), Variant(QStringLiteral("plain")));
        // Writes a field's properties to the node named after it below the scheme, so Amount lands
        // in /talvo/Schemes/Fields/Head/Amount.
        auto field = [&](const QString &name, const QList<std::pair<QString, Variant>> &values) {
            for (const auto &[property, value] : values)
                set(head + u'/' + name, property, value);
        };
        // The odd capitals in the type check that it is matched without regard to case: the field
        // has to come back as currency with 2 decimals. Its display text is expected from
        // DefaultAlias, as no DisplayText is set.
        field(QStringLiteral("Amount"),
              {{QStringLiteral("TechnicalName"), Variant(QStringLiteral("AMOUNT"))},
               {QStringLiteral("DefaultAlias"), Variant(QStringLiteral("Betrag"))},
               {QStringLiteral("Numeric"), Variant(true)},
               {QStringLiteral("EnhancedFieldType"), Variant(QStringLiteral("cUrReNcY"))}});
        // Paid and Flag share FieldType 1 and differ in CheckboxTrue. With a value of its own for
        // the ticked state, Paid is expected as text; Flag, which has none, as Boolean.
        field(QStringLiteral("Paid"), {{QStringLiteral("TechnicalName"), Variant(QStringLiteral("PAID"))},
                                       {QStringLiteral("FieldType"), Variant(qint32(1))},
                                       {QStringLiteral("CheckboxTrue"), Variant(QStringLiteral("J"))}});
        field(QStringLiteral("Flag"),
              {{QStringLiteral("TechnicalName"), Variant(QStringLiteral("FLAG"))},
               {QStringLiteral("FieldType"), Variant(qint32(1))},
               {QStringLiteral("DisplayText_DE"), Variant(QStringLiteral("Markiert"))}});
        // The two lists are paired line by line: Rechnung with R, Gutschrift with G. Neither ends
        // in a line break, so the last pair is found only if the end of the text also ends a line.
        field(QStringLiteral("Kind"),
              {{QStringLiteral("TechnicalName"), Variant(QStringLiteral("KIND"))},
               {QStringLiteral("FieldType"), Variant(qint32(2))},
               {QStringLiteral("SelectionList_DE"), Variant(QStringLiteral("Rechnung\r\nGutschrift"))},
               {QStringLiteral("MeaningList_DE"), Variant(QStringLiteral("R\r\nG"))}});
        // A user exit value holds the engine's name, a comma and the text to display: "Check"
        // becomes the engine /Userexits/Check. The script is given by name, and its text and
        // resources are looked up at /talvo/Scripts/FieldCheck, written just below.
        field(QStringLiteral("Code"),
              {{QStringLiteral("TechnicalName"), Variant(QStringLiteral("CODE"))},
               {QStringLiteral("Userexit_DE"), Variant(QStringLiteral("Check,Pr\u00FCfen"))},
               {QStringLiteral("ScriptActive"), Variant(true)},
               {QStringLiteral("ScriptName"), Variant(QStringLiteral("FieldCheck"))}});
        set(QStringLiteral("/talvo/Scripts/FieldCheck"), QStringLiteral("Script"),
            Variant(QStringLiteral("check;")));
        set(QStringLiteral("/talvo/Scripts/FieldCheck"), QStringLiteral("Resource Max"),
            Variant(QStringLiteral("9")));
        // Two exits are configured but a client with language DE may get just one. The EN entry
        // has to be left out, while XX stands for all languages and stays, keeping XX as its
        // language code.
        field(QStringLiteral("Code2"),
              {{QStringLiteral("TechnicalName"), Variant(QStringLiteral("CODE2"))},
               {QStringLiteral("Userexit_EN"), Variant(QStringLiteral("Check,Check it"))},
               {QStringLiteral("Userexit_XX"), Variant(QStringLiteral("Check,Pr\u00FCfen"))}});
        // Uses Check2, whose library has the same bytes as Check's. This shows that downloads are
        // shared by engine and hash together, not by hash alone.
        field(QStringLiteral("Code3"),
              {{QStringLiteral("TechnicalName"), Variant(QStringLiteral("CODE3"))},
               {QStringLiteral("Userexit_DE"), Variant(QStringLiteral("Check2,Andere"))}});
    }

    // Handles one request from the client: count it, forward it, copy the result and apply a
    // rewrite if one is set. The request is forwarded as a GET built from its target alone; its
    // headers and body are not passed on.
    void relay(const http::ServerRequest &request, http::ServerResponse &response)
    {
        // The command is the last segment of the path, whatever precedes it. Without a slash
        // lastIndexOf gives -1, so mid(0) takes the whole path.
        const QString command = QString::fromLatin1(request.Path.mid(request.Path.lastIndexOf('/') + 1));
        Rewrite rewrite;
        {
            // The count goes up before forwarding, so requests that the server refuses are counted
            // as well. The rewrite is copied out so that neither the forwarded request nor the
            // callback runs with the lock held, and a test replacing it meanwhile does not pull it
            // away from under the call.
            std::lock_guard lock(m_lock);
            ++m_count[command];
            if (m_rewrites.count(command))
                rewrite = m_rewrites.at(command);
        }
        QByteArray header;
        qint32 code = 0;
        try {
            // The first character of the target, its slash, is dropped before it is joined to the
            // server's URL. The raw header form is asked for because GetHttpRawHeaderValue
            // searches it below.
            response.Body = TzqIndy::HTTPGet(m_server->url() + QString::fromLatin1(request.Target.mid(1)),
                                             code, header, zqHHT_Raw);
        } catch (const rtl::Exception &e) {
            // An error status arrives as an exception. Its text becomes the body, and `code`,
            // filled by reference, still carries the status, so the client sees the 403, 404 or
            // 500 the server gave.
            response.Body = e.Message.toUtf8();
            // Of the server's headers only Error-Message is handed on, and only for a failed
            // request. A test that needs another header at the client has to have it copied here.
            const QByteArray error =
                TzqNet::GetHttpRawHeaderValue(QByteArrayLiteral("Error-Message"), header);
            if (!error.isEmpty())
                response.Headers.append({QByteArrayLiteral("Error-Message"), error});
        }
        // The status is set before the rewrite runs, so a rewrite can change it along with the
        // body, as the test with status 202 does.
        response.Code = code;
        if (rewrite)
            rewrite(response);
    }

    // Sets the change for one command and replaces an earlier one. It stays in force for each
    // later request of that command, since nothing removes it; tests with a table of cases set it
    // anew in each pass.
    void rewriteAnswer(const QString &command, Rewrite rewrite)
    {
        std::lock_guard lock(m_lock);
        m_rewrites[command] = std::move(rewrite);
    }

    // Number of requests for a command since the start or the last resetCounts(). A command that
    // never came counts as 0, and asking for it adds no entry to the map.
    qint32 requests(const QString &command)
    {
        std::lock_guard lock(m_lock);
        return m_count.count(command) ? m_count.at(command) : 0;
    }

    // Clears the counts but leaves the rewrites in place.
    void resetCounts()
    {
        std::lock_guard lock(m_lock);
        m_count.clear();
    }

    // Makes a client and logs it on. It talks to the relay, not to the server, because otherwise
    // nothing would be counted or rewritten. The language DE decides which display texts, lists
    // and user exits the tests expect. Clients made here share one appdata folder, so libraries
    // installed by one are found by the next.
    std::unique_ptr<TzqYonxClientTools> loggedOn(const QString &user = QStringLiteral("alice"),
                                                 const QString &password = QStringLiteral("secret-a"))
    {
        auto c = std::make_unique<TzqYonxClientTools>(m_relay->urlText());
        c->UserName = user;
        c->Password = password;
        c->LangCode = QStringLiteral("DE");
        c->AppDataPath = m_dir.file(QStringLiteral("appdata")) + u'/';
        EXPECT_TRUE(c->CreateSession()) << c->Message.toStdString();
        return c;
    }

    // Loads the application's set-up; the text of what it raised, empty when it did not.
    int m_extraAddins = 0; // add-ins after the first, numbered from 1

    // The three results are reset first, so a failed load cannot pass by showing values from an
    // earlier call.
    QString open(TzqYonxClientTools &c)
    {
        m_props = {};
        m_scheme = {};
        m_sco = {};
        return raised([&] { c.LoadApplicationProperties(kInvoices, m_props, m_scheme, m_sco); });
    }

    // Folder where the client keeps the libraries of the Invoices application: the queue's id
    // below appdata, then Engines. It has no trailing slash, so callers add one.
    QString engines() const
    {
        return m_dir.file(QStringLiteral("appdata/") + kInvoicesQueueId + QStringLiteral("/Engines"));
    }

    // Finds a zone by its exact name, case included. The result refers into the scheme passed in,
    // so that scheme must outlive it, and a later open() invalidates references taken from
    // m_scheme.
    static const TzqRecognitionSchemeZone &zoneOf(const TzqRecognitionScheme &scheme, const QString &name)
    {
        for (const TzqRecognitionSchemeZone &z : scheme.Zones)
            if (z.Name == name)
                return z;
        // Static, so that the reference returned after a failed search stays valid and the test
        // can go on to report its other findings.
        static const TzqRecognitionSchemeZone none;
        ADD_FAILURE() << "no zone " << name.toStdString();
        return none;
    }

    // The server's package of an engine in its supply folder.
    static QString supplyZip(const QString &engine)
    {
        // Takes the path of the engine's library in the supply folder and swaps the suffix, so a
        // name ending in .so gives the same name ending in .zip.
        QString file = EngineLibraryFile(TzqTalvo::GetSupplyPath(), zqOSP_Linux64, engine);
        return file.left(file.lastIndexOf(u'.')) + QStringLiteral(".zip");
    }

    // Filled by open() and reset at each call.
    TzqYonxAppProperties m_props;
    TzqRecognitionScheme m_scheme;
    TzqSCOEngine m_sco;
    std::unique_ptr<test::QueueServerProcess> m_server;
    std::unique_ptr<test::LoopbackHttpServer> m_relay;
    // Guards m_count and m_rewrites. The client's calls block the test's thread while the relay
    // answers, so the handler has to run on another thread.
    std::mutex m_lock;
    std::map<QString, qint32> m_count;
    std::map<QString, Rewrite> m_rewrites;
};

// ---- Application set-up ----

TEST_F(YonxAppTest, OpeningAnApplicationInstallsTheEnginesItNames)
{
    // Covers the whole path once: configured values arrive in the structures, the named engines
    // are installed and one of them really loads, and a second opening fetches the set-up but no
    // engine.
    start();
    auto c = loggedOn();
    ASSERT_EQ(open(*c).toStdString(), "");

    EXPECT_EQ(m_props.Id.toString(), kInvoicesQueueId);
    EXPECT_EQ(c->ActiveQueueId.toString(), kInvoicesQueueId);
    EXPECT_EQ(m_props.HeaderFieldScheme, QStringLiteral("Head"));
    EXPECT_EQ(m_props.BGColorBegin, 255);
    // configure() sets BGColorBegin but not BGColorEnd, so one line checks a transferred value and
    // the other the client's default.
    EXPECT_EQ(m_props.BGColorEnd, 13224393) << "default";
    // The configuration holds the image as Base64 text; the client hands out the decoded bytes.
    EXPECT_EQ(m_props.ImageData, QByteArrayLiteral("image"));
    EXPECT_TRUE(m_props.SAP.Active);
    ASSERT_EQ(m_props.Addins.size(), 1);
    EXPECT_EQ(m_props.Addins[0].Name, QStringLiteral("Tools"));
    EXPECT_EQ(m_props.Addins[0].Shortcut, 116);
    EXPECT_EQ(m_props.Addins[0].Script, QByteArrayLiteral("begin end;"));
    ASSERT_EQ(m_props.Addins[0].Resources.size(), 2);
    EXPECT_EQ(m_props.Addins[0].Resources[0].Name, QStringLiteral("Greeting"));

    EXPECT_EQ(m_scheme.Scheme, QStringLiteral("Inv"));
    EXPECT_EQ(m_scheme.LengthUnit, zqLU_Twips);
    ASSERT_EQ(m_scheme.Zones.size(), 3);
    const TzqRecognitionSchemeZone &a = zoneOf(m_scheme, QStringLiteral("A"));
    const TzqRecognitionSchemeZone &b = zoneOf(m_scheme, QStringLiteral("b"));
    EXPECT_FALSE(a.CompletePage);
    EXPECT_EQ(a.Zone.Right, 300);
    EXPECT_EQ(a.TargetField, QStringLiteral("Amount"));
    EXPECT_TRUE(b.CompletePage);
    EXPECT_EQ(b.Zone.Right, 0) << "a complete-page zone has the empty rectangle";
    EXPECT_TRUE(zoneOf(m_scheme, QStringLiteral("NoEngine")).Engine.Path.isEmpty());

    // One library per zone, named after the zone, each the configured library with its hash file.
    const TzqRecoEngine &ocr = a.Engine;
    EXPECT_EQ(ocr.Path, engines() + QStringLiteral("/zqRECEngine_A.so"));
    EXPECT_EQ(b.Engine.Path, engines() + QStringLiteral("/zqRECEngine_b.so"));
    EXPECT_EQ(ocr.Config, QStringLiteral("config of zqtest_reco8"));
    EXPECT_FALSE(ocr.UCSupport);
    // Taken from the library built for the tests, so the hash in the set-up, the installed file
    // and the stored hash file are each held against an independent value.
    const QByteArray recoHash = md5Of(test::BuiltSampleEngine(QStringLiteral("zqtest_reco8")));
    EXPECT_EQ(ocr.Hash, recoHash);
    EXPECT_TRUE(m_sco.Available);
    EXPECT_TRUE(m_sco.UCSupport);
    EXPECT_EQ(m_props.SAP.Exportservice.Path, engines() + QStringLiteral("/zqEXPEngine_Mail.so"));
    // The full list is compared so that leftovers, such as the downloaded package, would fail the
    // test too. Four engines with three files each make 12. User exits are absent because they
    // come with the field scheme, which is not loaded here.
    EXPECT_EQ(filesBelow(engines()),
              (QStringList{QStringLiteral("zqEXPEngine_Mail.hash"), QStringLiteral("zqEXPEngine_Mail.md5"),
                           QStringLiteral("zqEXPEngine_Mail.so"), QStringLiteral("zqRECEngine_A.hash"),
                           QStringLiteral("zqRECEngine_A.md5"), QStringLiteral("zqRECEngine_A.so"),
                           QStringLiteral("zqRECEngine_b.hash"), QStringLiteral("zqRECEngine_b.md5"),
                           QStringLiteral("zqRECEngine_b.so"), QStringLiteral("zqSCOEngine.hash"),
                           QStringLiteral("zqSCOEngine.md5"), QStringLiteral("zqSCOEngine.so")}));
    EXPECT_EQ(md5Of(ocr.Path), recoHash);
    QByteArray stored;
    ASSERT_TRUE(TzqFiles::LoadFileToString(engines() + QStringLiteral("/zqRECEngine_A.hash"), stored));
    EXPECT_EQ(stored, recoHash);
    // One download per installed library: zones A and b each fetch OCR for their own file, plus
    // the SCO engine and the Mail export. The zone NoEngine causes none.
    EXPECT_EQ(requests(QStringLiteral("zqgetengine")), 4);

    // The delivered library is a working engine of this platform.
    TzqClientEngineManager manager;
    // Matching hashes show only that the bytes arrived. Registering and initializing the engine
    // shows that the installed file can be loaded together with the delivered configuration and
    // script.
    const qint32 id = manager.RegisterEngine(QStringLiteral("OCR"), ocr.Path, ocr.Config, ocr.Script,
                                             ocr.UCSupport, zqET_RecognitionEngine);
    EXPECT_TRUE(manager.InitializeEngine(id)) << manager.Message.toStdString();
    manager.FinalizeEngines();

    // Current engines cost no download the next time.
    resetCounts();
    // The counts were cleared just before, so these figures belong to the second opening alone:
    // one request for the set-up, none for packages or engine configurations.
    ASSERT_EQ(open(*c).toStdString(), "");
    EXPECT_EQ(requests(QStringLiteral("zqgetappproperties")), 1);
    EXPECT_EQ(requests(QStringLiteral("zqgetengine")), 0);
    EXPECT_EQ(requests(QStringLiteral("zqgetengineconfig")), 0);
}

// With a Windows package of every engine beside this platform's (and listed before it), the client
// installs and checks its own platform's library: the hashes it keeps are that library's, so the
// engines load, and the next opening downloads nothing.
TEST_F(YonxAppTest, EachPlatformGetsAndChecksItsOwnPackage)
{
    // Has to be set before start(), which publishes the engines.
    m_windowsPackages = true;
    start();
    auto c = loggedOn();
    ASSERT_EQ(open(*c).toStdString(), "");
    // The expected hashes come from the Linux libraries built for the tests. A client that took
    // the first package listed would show the hash of the Windows bytes instead.
    const QByteArray recoHash = md5Of(test::BuiltSampleEngine(QStringLiteral("zqtest_reco8")));
    EXPECT_EQ(zoneOf(m_scheme, QStringLiteral("A")).Engine.Hash, recoHash);
    EXPECT_EQ(md5Of(zoneOf(m_scheme, QStringLiteral("A")).Engine.Path), recoHash);
    EXPECT_EQ(m_sco.Hash, md5Of(test::BuiltSampleEngine(QStringLiteral("zqtest_sco"))));
    EXPECT_EQ(m_props.SAP.Exportservice.Hash,
              md5Of(test::BuiltSampleEngine(QStringLiteral("zqtest_export2"))));
    QString subject;
    const TzqSchemeFields fields =
        c->LoadFieldScheme(QStringLiteral("Head"), kInvoicesQueueId.toLatin1(), subject);
    const QByteArray exitHash = md5Of(test::BuiltSampleEngine(QStringLiteral("zqtest_userexit")));
    // The exits are counted so that the loop cannot pass by finding none. Three are expected: one
    // each for Code, Code2 and Code3, as the EN entry of Code2 does not apply to a DE client.
    qint32 exits = 0;
    for (const TzqSchemeField &f : fields)
        for (const TzqUserExit &exit : f.UserExits) {
            ++exits;
            EXPECT_EQ(exit.Hash, exitHash) << exit.Name.toStdString();
        }
    EXPECT_EQ(exits, 3);

    // Reset after the field scheme was loaded, so its user exit downloads are not charged to the
    // second opening.
    resetCounts();
    ASSERT_EQ(open(*c).toStdString(), "");
    EXPECT_EQ(requests(QStringLiteral("zqgetengine")), 0);
    EXPECT_EQ(requests(QStringLiteral("zqgetengineconfig")), 0);
}

// The server numbers the add-ins: they come in the order of their numbers, "2" before "10".
TEST_F(YonxAppTest, AddinsComeInTheOrderOfTheirNumbers)
{
    // Gives Addin0 to Addin11, twelve in all. Sorted as text, 10 and 11 would come before 2, and
    // the comparison below would fail.
    m_extraAddins = 11;
    start();
    auto c = loggedOn();
    ASSERT_EQ(open(*c).toStdString(), "");
    QStringList names;
    for (const TzqYonxAddin &a : m_props.Addins)
        names << a.Name;
    QStringList expected{QStringLiteral("Tools")};
    for (int n = 1; n <= 11; ++n)
        expected << QStringLiteral("Tool %1").arg(n);
    EXPECT_EQ(names, expected);
}

// Spoils one of the three files kept for zone A at a time and expects exactly one new download.
// The other libraries stay current, so a higher count would mean that the client refetched more
// than the spoiled one.
TEST_F(YonxAppTest, AMissingOrStaleLibraryIsFetchedAgain)
{
    start();
    auto c = loggedOn();
    ASSERT_EQ(open(*c).toStdString(), "");
    const QString library = engines() + QStringLiteral("/zqRECEngine_A.so");
    const QString hashFile = engines() + QStringLiteral("/zqRECEngine_A.hash");
    // The cases run in order on the same folder, and each relies on the opening in the one before
    // to have repaired the files. When the library is damaged, its .hash file still agrees with
    // the server, so the client has to notice the damage from the file itself.
    const struct
    {
        const char *name;
        std::function<void()> change;
        qint32 downloads;
    } cases[] = {
        {"library deleted, hash file current", [&] { QFile::remove(library); }, 1},
        {"hash file stale", [&] { TzqFiles::SaveStringToFile(hashFile, "0123", false, false, {}); }, 1},
        {"hash file missing", [&] { QFile::remove(hashFile); }, 1},
        {"library damaged, hash file current",
         [&] { TzqFiles::SaveStringToFile(library, "junk", false, false, {}); }, 1},
        {"library's digest missing", [&] { QFile::remove(engines() + QStringLiteral("/zqRECEngine_A.md5")); },
         1},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // The damage is done first and the counts cleared after it, so that only the repairing
        // open() is counted.
        k.change();
        resetCounts();
        ASSERT_EQ(open(*c).toStdString(), "");
        EXPECT_EQ(requests(QStringLiteral("zqgetengine")), k.downloads);
        if (k.downloads > 0) {
            const QByteArray hash = zoneOf(m_scheme, QStringLiteral("A")).Engine.Hash;
            // A download alone is not enough: the library on disk and its hash file both have to
            // match the hash in the set-up again.
            EXPECT_EQ(md5Of(library), hash);
            QByteArray stored;
            EXPECT_TRUE(TzqFiles::LoadFileToString(hashFile, stored));
            EXPECT_EQ(stored, hash);
        }
    }
}

// A package that cannot be written whole (a full disk) fails in the installer's words and leaves
// nothing behind.
TEST_F(YonxAppTest, APackageThatCannotBeWrittenFailsAsSuch)
{
    // The client logs on before the limit applies, so that only the installation meets it.
    start();
    auto c = loggedOn();
    QString why;
    {
        // The limit lasts as long as this block. It is lifted before the checks, so test output
        // written to a file is not cut short by it.
        test::FileSizeLimit full(512);
        why = open(*c);
    }
    EXPECT_EQ(why, QStringLiteral("unable to stream engine package to file"));
    EXPECT_FALSE(QFile::exists(engines() + QStringLiteral("/EnginePackage~~~.zip")));
}

// Each case serves a package that must be refused for a different reason, and each starts with an
// empty appdata folder so that a download is certain to be needed.
TEST_F(YonxAppTest, APackageThatIsNotWhatTheServerAdvertisesIsNotInstalled)
{
    start();
    // A proper zip with a real library, but not the one advertised for OCR. It unpacks without
    // trouble, so only the comparison of hashes can refuse it.
    const QString other = m_dir.file(QStringLiteral("other.zip"));
    ASSERT_TRUE(TzqFiles::AddFileToZip(test::BuiltSampleEngine(QStringLiteral("zqtest_crash")), other, {}));
    // The library inside is the right one, so its hash would match. The entry's name, which leads
    // two folders up, is the sole reason to refuse it.
    const QString climbing = m_dir.file(QStringLiteral("climbing.zip"));
    QByteArray library;
    ASSERT_TRUE(TzqFiles::LoadFileToString(test::BuiltSampleEngine(QStringLiteral("zqtest_reco8")), library));
    ASSERT_TRUE(test::writeRawZip(climbing, {{"../../zqRECEngine_A.so", library}}));
    const auto bodyOf = [](const QString &file) {
        QByteArray bytes;
        TzqFiles::LoadFileToString(file, bytes);
        return bytes;
    };
    // The cap is in bytes: 256 shifted left by 20 is 268435456, far above the sample packages. The
    // last case lowers it to 1000 and leaves the server's package as it is, so that the size alone
    // is at fault.
    const struct
    {
        const char *name;
        QByteArray package; // served instead of the server's; empty: the server's own
        qint64 cap;
        const char *error;
    } cases[] = {
        {"another library than the advertised hash names", bodyOf(other), qint64(256) << 20,
         "engine package hash mismatch (/Recognition/OCR)"},
        {"an entry that climbs out of the folder", bodyOf(climbing), qint64(256) << 20,
         "unable to unzip engine to specified path "},
        {"not a zip at all", QByteArrayLiteral("MZ not a zip"), qint64(256) << 20,
         "unable to unzip engine to specified path "},
        {"larger than the limit", QByteArray(), 1000,
         "engine package /Recognition/OCR exceeds the size limit"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // Cleared before each case, so the file check at the end sees only what this case left.
        QDir(m_dir.file(QStringLiteral("appdata"))).removeRecursively();
        // Copied and then captured by value, because the rewrite is kept in the fixture and
        // outlives both the loop variable and the table.
        const QByteArray package = k.package;
        rewriteAnswer(QStringLiteral("zqgetengine"), [package](http::ServerResponse &r) {
            if (!package.isEmpty())
                r.Body = package;
        });
        auto c = loggedOn();
        // The limit is a property of the client and has to be set before open() starts the
        // download.
        c->MaxEnginePackageSize = k.cap;
        const QString error = open(*c);
        // Only the start is compared, because the unzip message ends in a path that depends on the
        // test's folder.
        EXPECT_TRUE(error.startsWith(QString::fromLatin1(k.error))) << error.toStdString();
        // Nothing of the refused package stays, inside the engine folder or beside it.
        EXPECT_EQ(filesBelow(m_dir.file(QStringLiteral("appdata"))), QStringList());
        // From the Engines folder, the two steps up in the entry's name lead to appdata, which the
        // list above covers. This looks one level higher, where the file would land if unpacking
        // started from the application's folder.
        EXPECT_FALSE(QFile::exists(m_dir.file(QStringLiteral("zqRECEngine_A.so"))));
    }
}

// Feeds path-like names through the application's id and the zone names. The installed files must
// stay in one folder below appdata, while the names in the loaded scheme remain as the server sent
// them.
TEST_F(YonxAppTest, NamesFromTheServerStayBelowTheEngineFolder)
{
    start();
    // All three zones are given an engine, since one without would install no file and leave its
    // name untested. The numbers 0 to 2 replace the names of the zones that configure() wrote.
    rewriteAnswer(QStringLiteral("zqgetappproperties"), [](http::ServerResponse &r) {
        r.Body = rewritten(
            r.Body,
            {{QStringLiteral("Application/Id"), QStringLiteral("../../outside")},
             {QStringLiteral("Schemes/Recognition/Zones/0/Name"), QStringLiteral("../../../evil")},
             {QStringLiteral("Schemes/Recognition/Zones/1/Name"), QStringLiteral("..")},
             {QStringLiteral("Schemes/Recognition/Zones/2/Name"), QStringLiteral("/etc/x")},
             {QStringLiteral("Schemes/Recognition/Zones/0/RecognitionEngine"), QStringLiteral("OCR")},
             {QStringLiteral("Schemes/Recognition/Zones/1/RecognitionEngine"), QStringLiteral("OCR")},
             {QStringLiteral("Schemes/Recognition/Zones/2/RecognitionEngine"), QStringLiteral("OCR")}});
    });
    auto c = loggedOn();
    ASSERT_EQ(open(*c).toStdString(), "");
    // Slashes turn into underscores, so the id ../../outside becomes the single folder name
    // .._.._outside. Dots may stay, since without a slash they no longer lead upwards.
    const QString folder = m_dir.file(QStringLiteral("appdata/.._.._outside/Engines"));
    EXPECT_EQ(zoneOf(m_scheme, QStringLiteral("../../../evil")).Engine.Path,
              folder + QStringLiteral("/zqRECEngine_.._.._.._evil.so"));
    // The name ".." is kept and followed by ".so", which explains the three dots.
    EXPECT_EQ(zoneOf(m_scheme, QStringLiteral("..")).Engine.Path,
              folder + QStringLiteral("/zqRECEngine_...so"));
    // The leading slash does not add a second underscore after the prefix: /etc/x gives
    // zqRECEngine_etc_x.so.
    EXPECT_EQ(zoneOf(m_scheme, QStringLiteral("/etc/x")).Engine.Path,
              folder + QStringLiteral("/zqRECEngine_etc_x.so"));
    // Searches the whole test folder, not just appdata, to find a file that ended up elsewhere.
    // Files of the server or the configuration carry none of the three words and are passed over.
    for (const QString &file : filesBelow(m_dir.path()))
        if (file.contains(u"evil") || file.contains(u"zqRECEngine") || file.contains(u"outside")) {
            EXPECT_TRUE(file.startsWith(u"appdata/.._.._outside/Engines/")) << file.toStdString();
        }
}

// Checks how the unit's text is read: case does not matter, and square brackets or the zqLU_
// prefix may be present. A missing unit means pixels, whereas an unknown one is an error.
TEST_F(YonxAppTest, LengthUnitOfTheRecognitionScheme)
{
    start();
    const struct
    {
        // A null pointer removes the entry, an empty string sends it empty. The two differ in
        // outcome: the first gives the default, the second is refused as an unknown unit.
        const char *unit; // nullptr: no unit in the answer
        TzqLengthUnit expected;
        const char *error;
    } cases[] = {
        {nullptr, zqLU_Pixel, nullptr},
        {"mm", zqLU_mm, nullptr},
        {"[mm]", zqLU_mm, nullptr},
        {"zqLU_Inch", zqLU_Inch, nullptr},
        {"twips", zqLU_Twips, nullptr},
        {"[CM]", zqLU_cm, nullptr},
        {"furlong", zqLU_Pixel, "unknown length unit furlong"},
        {"", zqLU_Pixel, "unknown length unit "},
    };
    auto c = loggedOn();
    for (const auto &k : cases) {
        SCOPED_TRACE(k.unit ? k.unit : "none");
        // Only the pointer is captured. It points to a string literal, so it stays valid for as
        // long as the rewrite is kept.
        const char *unit = k.unit;
        rewriteAnswer(QStringLiteral("zqgetappproperties"), [unit](http::ServerResponse &r) {
            r.Body =
                unit ? rewritten(r.Body,
                                 {{QStringLiteral("Schemes/Recognition/Unit"), QString::fromLatin1(unit)}})
                     : rewritten(r.Body, {}, {QStringLiteral("Schemes/Recognition/Unit")});
        });
        const QString error = open(*c);
        // For a refused unit only the message is checked; the `expected` column has no effect in
        // those rows.
        if (k.error)
            EXPECT_TRUE(error.startsWith(QString::fromLatin1(k.error))) << error.toStdString();
        else {
            EXPECT_EQ(error.toStdString(), "");
            EXPECT_EQ(m_scheme.LengthUnit, k.expected);
        }
    }
}

// Here the numbering is made up in the answer itself, so the order is tested at the client,
// independent of how the server numbers its add-ins.
TEST_F(YonxAppTest, AddinsAndZonesComeInTheOrderTheServerNumberedThem)
{
    start();
    auto c = loggedOn();
    // Twelve add-ins and zones as the server numbers them (0 to 11), besides named zones.
    rewriteAnswer(QStringLiteral("zqgetappproperties"), [](http::ServerResponse &r) {
        // The map hands its paths over in text order, so number 10 is added to the answer before
        // number 2. The client has to sort by number to pass. The added zones have a name but no
        // engine, so they cause no downloads.
        std::map<QString, QString> more;
        // Starts at 1, as number 0 is the add-in "Tools" that the server already sends.
        for (int n = 1; n < 12; ++n)
            more[QStringLiteral("Addins/%1/Caption").arg(n)] = QStringLiteral("Addin %1").arg(n);
        for (int n = 3; n < 12; ++n) // after the three zones of the scheme
            more[QStringLiteral("Schemes/Recognition/Zones/%1/Name").arg(n)] =
                QStringLiteral("Zone %1").arg(n);
        r.Body = rewritten(r.Body, more);
    });
    ASSERT_EQ(open(*c).toStdString(), "");
    QStringList addins;
    for (const TzqYonxAddin &a : std::as_const(m_props.Addins))
        addins << a.Name;
    QStringList expected{QStringLiteral("Tools")};
    for (int n = 1; n < 12; ++n)
        expected << QStringLiteral("Addin %1").arg(n);
    EXPECT_EQ(addins, expected);
    QStringList zones;
    for (const TzqRecognitionSchemeZone &z : std::as_const(m_scheme.Zones))
        zones << z.Name;
    ASSERT_EQ(zones.size(), 12);
    // The order among the three configured zones is not what is tested, so they are sorted before
    // comparing. The sort is case sensitive, which puts the lower-case b last.
    QStringList first = zones.mid(0, 3);
    first.sort();
    EXPECT_EQ(first, (QStringList{QStringLiteral("A"), QStringLiteral("NoEngine"), QStringLiteral("b")}));
    expected.clear();
    for (int n = 3; n < 12; ++n)
        expected << QStringLiteral("Zone %1").arg(n);
    EXPECT_EQ(zones.mid(3), expected);
}

// Checks refusals from both sides: the message raised, compared in full, and the status the client
// keeps. An engine of another user's application gets the same 404 and the same text as an engine
// that does not exist.
TEST_F(YonxAppTest, TheServerServesOnlyWhatTheUserMayRead)
{
    start();
    auto alice = loggedOn();
    auto bob = loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b"));
    QString config;
    QByteArray script;
    bool unicode = false;
    // Each row names the client that makes its call, because the status is read afterwards from
    // that same object.
    const struct
    {
        const char *name;
        TzqYonxClientTools *client;
        std::function<void()> call;
        qint32 status;
        const char *error;
    } cases[] = {
        {"an application the user may not open", bob.get(),
         [&] { bob->LoadApplicationProperties(kInvoices, m_props, m_scheme, m_sco); }, 403,
         "HTTP response code 403 - Forbidden"},
        {"an unknown application", alice.get(),
         [&] { alice->LoadApplicationProperties(QStringLiteral("/YONX/NOPE"), m_props, m_scheme, m_sco); },
         404, "HTTP response code 404 - Not Found"},
        {"the field scheme of another's application", bob.get(),
         [&] {
             QString subject;
             bob->LoadFieldScheme(QStringLiteral("Head"), kInvoicesQueueId.toLatin1(), subject);
         },
         404, "HTTP response code 404 - Not Found"},
        {"an engine of another's application", bob.get(),
         [&] {
             bob->LoadEngine(QStringLiteral("/Recognition/OCR"), m_dir.file(QStringLiteral("bob/x.so")),
                             config, script, unicode);
         },
         404, "yonx server returned an error (http code 404)"},
        {"an engine nobody configured", alice.get(),
         [&] {
             // Uses the longer form of LoadEngine, which is given a configuration list and a path
             // in it. The list is empty here.
             TzqConfigList none;
             QByteArray hash;
             alice->LoadEngine(none, QStringLiteral("/Recognition/Missing"),
                               QStringLiteral("Engines/Recognition/Missing"),
                               m_dir.file(QStringLiteral("alice/x.so")), hash, config, script, unicode);
         },
         404, "yonx server returned an error (http code 404)"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(raised(k.call).toStdString(), std::string(k.error));
        EXPECT_EQ(k.client->HTTPResponseCode, k.status);
    }
    // The refused download must not leave a file at the requested path.
    EXPECT_FALSE(QFile::exists(m_dir.file(QStringLiteral("bob/x.so"))));
    TzqScriptResources resources;
    // Not wrapped in raised(): unlike the calls above, this one is expected to return normally
    // with an empty list.
    bob->LoadResources(QStringLiteral("/Scripts/Addins/Tool"), resources);
    EXPECT_TRUE(resources.isEmpty()) << "resources of another's application are not handed out";

    // A package the server cannot read is its failure, with its reason.
    ASSERT_TRUE(QFile::remove(supplyZip(QStringLiteral("/Recognition/OCR"))));
    // None of the calls above installed an engine for this application, so opening it has to ask
    // the server for the package that was just deleted.
    EXPECT_EQ(open(*alice), QStringLiteral("yonx server returned an error (http code 500)"));
    EXPECT_TRUE(alice->GetLastHTTPErrorMessage().contains(u"unreadable"))
        << alice->GetLastHTTPErrorMessage().toStdString();

    // A dropped session.
    ASSERT_TRUE(alice->CloseSession());
    // Logging off ends the session at the server, so the same client, used again without a new
    // logon, is answered with 401.
    EXPECT_EQ(open(*alice).toStdString(), "HTTP response code 401 - Unauthorized");
    EXPECT_EQ(alice->HTTPResponseCode, 401);
}

// Loads a recognition scheme, engines and script resources through their own calls, without
// opening the application first.
TEST_F(YonxAppTest, RecognitionSchemeEnginesAndResourcesOnTheirOwn)
{
    start();
    auto c = loggedOn();
    // Kept in a local variable, since the zones looked up below refer into it.
    const TzqRecognitionScheme scheme = c->LoadRecognitionScheme(QStringLiteral("Inv"), kInvoicesQueueId);
    EXPECT_EQ(scheme.Scheme, QStringLiteral("Inv"));
    ASSERT_EQ(scheme.Zones.size(), 3);
    const TzqRecognitionSchemeZone &a = zoneOf(scheme, QStringLiteral("A"));
    EXPECT_FALSE(a.CompletePage);
    EXPECT_EQ(a.Zone.Bottom, 40);
    EXPECT_EQ(a.TargetField, QStringLiteral("Amount"));
    EXPECT_EQ(a.Engine.Config, QStringLiteral("config of zqtest_reco8"));
    EXPECT_FALSE(a.Engine.UCSupport);
    EXPECT_TRUE(zoneOf(scheme, QStringLiteral("b")).CompletePage);
    const QString library = engines() + QStringLiteral("/zqRECEngine_A.so");
    EXPECT_EQ(md5Of(library), md5Of(test::BuiltSampleEngine(QStringLiteral("zqtest_reco8"))));
    // This path keeps other files than open() does: the engine's configuration is stored as .xml
    // and no .hash file is written.
    EXPECT_TRUE(QFile::exists(engines() + QStringLiteral("/zqRECEngine_A.xml")));
    EXPECT_FALSE(QFile::exists(engines() + QStringLiteral("/zqRECEngine_A.hash")));
    EXPECT_TRUE(zoneOf(scheme, QStringLiteral("NoEngine")).Engine.Path.isEmpty());

    // A library that carries the configured hash is not fetched again.
    resetCounts();
    c->LoadRecognitionScheme(QStringLiteral("Inv"), kInvoicesQueueId);
    // The library's own digest is enough to avoid the package. The configurations are still
    // requested, one each for zones A and b, as the hash to compare with comes from there.
    EXPECT_EQ(requests(QStringLiteral("zqgetengine")), 0);
    EXPECT_EQ(requests(QStringLiteral("zqgetengineconfig")), 2);
    resetCounts();
    // An empty scheme name means that no scheme is configured: the result is empty and the server
    // is not asked.
    EXPECT_TRUE(c->LoadRecognitionScheme(QString(), kInvoicesQueueId).Zones.isEmpty());
    EXPECT_EQ(requests(QStringLiteral("zqgetrecoscheme")), 0);

    // Resources with their types; an unknown script node has none.
    TzqScriptResources resources;
    c->LoadResources(QStringLiteral("/Scripts/Addins/Tool"), resources);
    ASSERT_EQ(resources.size(), 2);
    EXPECT_EQ(resources[0].Name, QStringLiteral("Greeting"));
    EXPECT_EQ(resources[0].Content.toString(), QStringLiteral("hi"));
    EXPECT_EQ(resources[1].Name, QStringLiteral("Limit"));
    // Written to the configuration as a 32-bit number, it comes back as a 64-bit one. Code that
    // tests the type of a resource has to expect that.
    EXPECT_EQ(resources[1].Content.type(), rtl::varInt64);
    EXPECT_EQ(resources[1].Content.toInt64(), 5);
    // The list still holds two entries from the call before, so an empty result shows that
    // LoadResources clears it first.
    c->LoadResources(QStringLiteral("/Scripts/Nope"), resources);
    EXPECT_TRUE(resources.isEmpty());
    // Another success status: no resources, no failure.
    rewriteAnswer(QStringLiteral("zqgetresources"), [](http::ServerResponse &r) { r.Code = 202; });
    // The rewrite changes the status and leaves the body with its two resources as it was, so the
    // empty result follows from the status alone.
    c->LoadResources(QStringLiteral("/Scripts/Addins/Tool"), resources);
    EXPECT_TRUE(resources.isEmpty());
}

// ---- Field schemes ----

TEST_F(YonxAppTest, FieldSchemeWithChecksListsScriptsAndUserExits)
{
    // Loads the field scheme configured above and follows its rules field by field, then counts
    // the engine downloads for the user exits. No application is opened, so the counts belong to
    // the field scheme alone.
    start();
    auto c = loggedOn();
    QString subject;
    QString rqUser;
    QString rqPassword;
    const TzqSchemeFields fields =
        c->LoadFieldScheme(QStringLiteral("Head"), kInvoicesQueueId.toLatin1(), subject, rqUser, rqPassword);
    EXPECT_EQ(subject, QStringLiteral("Amount"));
    EXPECT_EQ(rqUser, QStringLiteral("rq"));
    EXPECT_EQ(rqPassword, QStringLiteral("plain"));
    // ASSERT, because the loop and the fixed indexes below rely on exactly seven fields.
    ASSERT_EQ(fields.size(), 7);

    // One row per field, in the order of the scheme's Fields value. PAID and FLAG share a
    // configured type and differ here because of CheckboxTrue.
    const struct
    {
        const char *technical;
        TzqFieldDataType type;
        quint16 decimals;
        const char *display;
    } expected[] = {
        {"AMOUNT", zqFDT_Currency, 2, "Betrag"},
        {"PAID", zqFDT_Text, 0, ""},
        {"FLAG", zqFDT_Boolean, 0, "Markiert"},
        {"KIND", zqFDT_Text, 0, ""},
        {"CODE", zqFDT_Text, 0, ""},
        {"CODE2", zqFDT_Text, 0, ""},
        {"CODE3", zqFDT_Text, 0, ""},
    };
    for (qsizetype i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(expected[i].technical);
        EXPECT_EQ(fields[i].TechnicalName, QString::fromLatin1(expected[i].technical));
        EXPECT_EQ(fields[i].DataType, expected[i].type);
        EXPECT_EQ(fields[i].Decimals, expected[i].decimals);
        EXPECT_EQ(fields[i].DisplayText, QString::fromLatin1(expected[i].display));
        // No field configures its visibility or colour, so these two lines check the defaults.
        EXPECT_TRUE(fields[i].Visible);
        EXPECT_EQ(fields[i].FieldColor, 16777215);
    }

    // The last list line counts without a line break.
    const TzqSelectionListItems &list = fields[3].SelectionList;
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].Displaytext, QStringLiteral("Rechnung"));
    EXPECT_EQ(list[0].Meaning, QStringLiteral("R"));
    EXPECT_EQ(list[1].Displaytext, QStringLiteral("Gutschrift"));
    EXPECT_EQ(list[1].Meaning, QStringLiteral("G"));
    EXPECT_EQ(list[1].LangCode, QStringLiteral("DE"));

    EXPECT_TRUE(fields[4].ScriptActive);
    EXPECT_EQ(fields[4].Script, QByteArrayLiteral("check;"));
    ASSERT_EQ(fields[4].ScriptResources.size(), 1);
    EXPECT_EQ(fields[4].ScriptResources[0].Name, QStringLiteral("Max"));

    // User exits in the client's language and for all languages; one download serves the fields
    // that use the same engine at the same hash, another engine with the same bytes gets its own.
    ASSERT_EQ(fields[4].UserExits.size(), 1);
    ASSERT_EQ(fields[5].UserExits.size(), 1);
    ASSERT_EQ(fields[6].UserExits.size(), 1);
    const TzqUserExit &exit = fields[4].UserExits[0];
    EXPECT_EQ(exit.Name, QStringLiteral("/Userexits/Check"));
    EXPECT_EQ(exit.Displaytext, QStringLiteral("Pr\u00FCfen"));
    EXPECT_EQ(exit.LangCode, QStringLiteral("DE"));
    // The file name joins the field's technical name and the engine's path with underscores.
    // Fields that use the same engine therefore have separate files, even where one download
    // served both.
    EXPECT_EQ(exit.Path, engines() + QStringLiteral("/zqUSXEngine_CODE_Userexits_Check.so"));
    EXPECT_TRUE(exit.UnicodeSupport);
    EXPECT_EQ(fields[5].UserExits[0].LangCode, QStringLiteral("XX"));
    EXPECT_EQ(fields[5].UserExits[0].Path,
              engines() + QStringLiteral("/zqUSXEngine_CODE2_Userexits_Check.so"));
    const QByteArray exitHash = md5Of(test::BuiltSampleEngine(QStringLiteral("zqtest_userexit")));
    // CODE, CODE2 and CODE3 each need a complete library of their own, including the one that was
    // not downloaded separately.
    for (qsizetype i = 4; i < 7; ++i)
        EXPECT_EQ(md5Of(fields[i].UserExits[0].Path), exitHash);
    // One download for Check, shared by CODE and CODE2, and one for Check2, although its bytes are
    // the same.
    EXPECT_EQ(requests(QStringLiteral("zqgetengine")), 2);

    // No field scheme: no request; an answer without entries is refused.
    resetCounts();
    // As with recognition schemes, an empty name returns an empty result without a request.
    EXPECT_TRUE(c->LoadFieldScheme(QString(), kInvoicesQueueId.toLatin1(), subject).isEmpty());
    EXPECT_EQ(requests(QStringLiteral("zqgetfieldscheme")), 0);
    // The replacement is a well-formed document with a root and no entries, so it gets through
    // parsing and has to be refused for its content.
    rewriteAnswer(QStringLiteral("zqgetfieldscheme"), [](http::ServerResponse &r) {
        TzqConfigTools empty;
        r.Body = empty.BuiltConfigString(QStringLiteral("zqFieldScheme"), false, false, false);
    });
    EXPECT_EQ(
        raised([&] { c->LoadFieldScheme(QStringLiteral("Head"), kInvoicesQueueId.toLatin1(), subject); }),
        QStringLiteral("invalid field scheme data"));
}

} // namespace
} // namespace zq
