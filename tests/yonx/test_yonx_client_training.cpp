/*
 * Exercises the yonx client's training and scan profile commands, plus the session and application
 * checks of the server's commands. Most tests call start(), which prepares a database, gives two
 * applications a training project and then starts the fixture's queue server, before they log on
 * one or two clients. They check what a client call returns, then the HTTP status it leaves in the
 * client, and often the database rows, configuration nodes or backup files behind it. One test
 * starts no queue server: it points a client at a loopback peer that records each request and
 * sends scripted answers. The last test bypasses the client class and sends bare commands by URL,
 * reading nothing but the status.
 */
#include "QueueServerFixture.h"

#include "platform/http/HttpServer.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqNet.h"
#include "support/LoopbackHttpServer.h"
#include "system/zqBase64.h"
#include "system/zqConfigTools.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <functional>
#include <mutex>

namespace zq {
namespace {

using test::DbBackend;

using zq::test::kInvoices;
using zq::test::kShared;
// The ID consists of letters that have a lower-case form, which the refusal test uses: it sends
// this same project in lower case and expects the same 403.
const QString kInvoicesProject = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
const QString kSharedProject = QStringLiteral("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
// Configuration key of the stored profiles. Below it come one node per user, then one per host,
// then one per profile, with names encoded so that a slash inside a name does not start a new
// level.
const QString kProfilesNode = QStringLiteral("/talvo/Software/talvo yonx daemon/ScanProfiles");

// Each test calls start() itself before it logs anyone on, so a parameterised test can pass its
// own backend.
class YonxTrainingClientTest : public test::QueueServerTest
{
protected:
    // Invoices and Shared train into their own extraction projects; Orders has no training.
    void start(DbBackend backend = DbBackend::SQLite)
    {
        prepare(backend, QStringLiteral("all"));
        // A fatal assertion or a skip inside prepare() leaves prepare() alone, not its caller.
        // Without this check the steps below would run on a backend that was never set up.
        if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped())
            return;
        // Both projects are configured before the server starts. Orders is left out on purpose, as
        // the refusal test needs an application that answers 400 for training.
        trainInto(QStringLiteral("DOVRA/Invoices"), QStringLiteral("Invoices"), kInvoicesProject);
        trainInto(QStringLiteral("OKREL/Shared"), QStringLiteral("Shared"), kSharedProject);
        m_server = startServer();
        // A failure here ends start() but not the test that called it. A test that has to stop
        // must look at HasFatalFailure() itself, as the parameterised one does.
        ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    }

    // A tack row of a queue, as the tack commands leave it.
    void addTack(const QString &id, const QString &queueId)
    {
        // No lock row is written, so the tack is held by nobody until a test inserts one. The
        // values are pasted into the SQL text, so an ID must not contain a quote.
        execute(QStringLiteral("INSERT INTO zq_yonx_tacks (ID, QUEUEID, STATE, CREATIONDATE, CHANGEDATE) "
                               "VALUES ('%1', '%2', 'NEW', '20260101000000000', '20260101000000000')")
                    .arg(id, queueId));
    }

    // Returns the decoded names of the direct children of a key. The key itself has to be given in
    // encoded form: the host "../.." is reached as "..%2F.." and is listed as "../..".
    QStringList profileNodes(const QString &key)
    {
        TConfigNodes nodes;
        EXPECT_TRUE(m_cfg->GetChildNodes(key, nodes, false)) << m_cfg->Message.toStdString();
        QStringList names;
        for (const TConfigNode &n : std::as_const(nodes))
            names << TzqConfigManager::DecodeKeyPart(n.Name);
        return names;
    }
};

// User, Date and RegEx stay at their defaults, so a user or date that shows up in a sample read
// back was filled in on the way and not by the test.
TzqTrainingRecord sample(const char *field, const QString &value, qint32 page, TRelRect zone, bool active)
{
    TzqTrainingRecord r;
    r.Active = active;
    r.Field = QString::fromLatin1(field);
    r.Value = rtl::Variant(value);
    r.Page = page;
    r.TwipsZone = zone;
    r.DataType = zqFDT_Numeric;
    return r;
}

// ---- Training samples ----

TEST_F(YonxTrainingClientTest, TrainingSamplesGoToTheServerAndComeBackPerKey)
{
    start();
    auto c = loggedOn();
    const TzqTrainingData records = {
        sample("Amount", QStringLiteral("1.234,50"), 2, TzqTypes::FloatRect(10.4, 20.5, 30.6, 40), true),
        // Uploaded like any other although not active.
        sample("Total", QStringLiteral("Grüße"), 1, TzqTypes::FloatRect(1.5, 2.5, 3.5, 4.5), false),
    };
    // Dates count in days, so five seconds are 5.0 / SecsPerDay. The margin on both sides absorbs
    // rounding of the stored time and small clock differences.
    const double before = rtl::Now() - 5.0 / rtl::SecsPerDay;
    // The key is sent with leading zeros and a trailing blank, while the reads below ask for "42".
    c->UploadTrainingData(kInvoices, TIdType("TACK1"), QStringLiteral("0042 "), records, QByteArray());
    EXPECT_EQ(c->HTTPResponseCode, 201);

    // The key is found without its leading zeros and blanks.
    const TzqTrainingData back = c->GetTrainingData(kInvoices, TIdType("TACK1"), QStringLiteral("42"));
    // Fatal on purpose, since the checks below index both entries.
    ASSERT_EQ(back.size(), 2);
    EXPECT_TRUE(back[0].Active);
    EXPECT_EQ(back[0].Field, u"Amount");
    EXPECT_EQ(back[0].Value.toString(), u"1.234,50");
    EXPECT_EQ(back[0].Page, 2);
    // Zones travel in whole twips, halves to the even neighbour.
    EXPECT_EQ(back[0].TwipsZone.Left, 10.0);
    // 20.5 lies halfway between two whole numbers and goes to the even 20, while 10.4 and 30.6
    // simply go to the nearest, 10 and 31.
    EXPECT_EQ(back[0].TwipsZone.Top, 20.0);
    EXPECT_EQ(back[0].TwipsZone.Right, 31.0);
    EXPECT_EQ(back[0].TwipsZone.Bottom, 40.0);
    EXPECT_EQ(back[0].DataType, zqFDT_Numeric);
    // Comes from the session that uploaded, as sample() sets no user.
    EXPECT_EQ(back[0].User, u"alice");
    EXPECT_TRUE(back[0].RegEx.isEmpty());
    EXPECT_GE(back[0].Date.value(), before);
    EXPECT_LE(back[0].Date.value(), rtl::Now() + 5.0 / rtl::SecsPerDay);
    EXPECT_EQ(back[1].Field, u"Total");
    EXPECT_EQ(back[1].Value.toString(), u"Grüße");
    // All four edges of this zone are halves: 1.5 and 2.5 both become 2, 3.5 and 4.5 both become
    // 4. Rounding halves upwards would give 3 and 5 for the second and fourth.
    EXPECT_EQ(back[1].TwipsZone.Left, 2.0);
    EXPECT_EQ(back[1].TwipsZone.Top, 2.0);
    EXPECT_EQ(back[1].TwipsZone.Right, 4.0);
    EXPECT_EQ(back[1].TwipsZone.Bottom, 4.0);

    // The XML form replaces the key's samples as a whole.
    const QByteArray xml = "<zqTrainingData FormatVersion=\"2.0\"><Field Name=\"Date\" DataType=\"DATE\" "
                           "Page=\"1\" TwipsZone=\"5,6,7,8\">01.02.2026</Field></zqTrainingData>";
    c->UploadTrainingData(kInvoices, TIdType("TACK1"), QStringLiteral("42"), xml, QByteArray());
    TzqConfigTools answer;
    QString root;
    // The document ID is left empty here: samples are found by application and key, whichever
    // document they were uploaded with.
    ASSERT_TRUE(
        answer.ParseConfigString(c->GetTrainingXML(kInvoices, TIdType(), QStringLiteral("42")), root, false));
    EXPECT_EQ(root, u"zqTrainingData");
    // A single entry shows that Amount and Total from the first upload are gone and were not
    // merged with the new field.
    ASSERT_EQ(answer.ConfigList.size(), 1);
    EXPECT_EQ(answer.ConfigList[0].Param, u"Date");
    // The zone was uploaded as the attribute TwipsZone and is answered as Zone.
    EXPECT_EQ(answer.GetAttribute(0, QStringLiteral("Zone"), rtl::Variant(), false).toString(), u"5,6,7,8");

    // Another key, and an empty one, have no samples.
    EXPECT_TRUE(c->GetTrainingData(kInvoices, TIdType(), QStringLiteral("43")).isEmpty());
    EXPECT_TRUE(c->GetTrainingData(kInvoices, TIdType(), QString()).isEmpty());
    // The uploads under "0042 " and "42" share one row, and the reads of unknown keys added none.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_training")), u"1");
}

// Each refused upload fails for a single reason, so its status and message point to the check that
// fired. Bob is logged on before the rows are written because the lock row needs his session ID;
// its LASTSEEN is the current time, which makes the hold a live one.
TEST_F(YonxTrainingClientTest, TrainingIsRefusedOutsideTheUsersApplicationsTacksAndProjects)
{
    start();
    auto alice = loggedOn();
    auto bob = loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b"));
    // Bob may train, in his own application.
    setRights(QStringLiteral("bob"), QStringLiteral("Documents_Train"));
    // One tack per application: one in Orders to be named against Invoices, one in Invoices that
    // Bob holds, and one in Shared that he may train with.
    addTack(QStringLiteral("ORDERSTACK"), test::kOrdersQueueId);
    addTack(QStringLiteral("HELDTACK"), test::kInvoicesQueueId);
    addTack(QStringLiteral("SHAREDTACK"), test::kSharedQueueId);
    // Bob's live session holds one of the tacks.
    execute(QStringLiteral("INSERT INTO zq_yonx_tacklocks (TACKID, QUEUEID, SESSIONID, LASTSEEN) "
                           "VALUES ('HELDTACK', '%1', '%2', %3)")
                .arg(test::kInvoicesQueueId, bob->SessionId.toString())
                .arg(QDateTime::currentSecsSinceEpoch()));
    const QByteArray xml = "<zqTrainingData FormatVersion=\"2.0\"><Field Name=\"A\" Page=\"1\">1</Field>"
                           "</zqTrainingData>";
    // The codes differ by cause: 404 for an application that does not exist, 403 for one or for a
    // tack or project out of the user's reach, 423 for a tack held elsewhere and 400 where no
    // training is set up. In the two project cases Bob names his own queue but the project of
    // Invoices, so checking the queue alone would let him write into foreign training data.
    struct Case
    {
        const char *what;
        TzqYonxClientTools *client;
        QString queue;
        const char *docId;
        QString project;
        qint32 code;
        const char *error; // the start of the server's reason
    } cases[] = {
        {"another user's application", bob.get(), kInvoices, "", QString(), 403, "no access to application"},
        {"an unknown application", alice.get(), QStringLiteral("/YONX/DOVRA/None"), "", QString(), 404,
         "application"},
        {"a tack of another application", alice.get(), kInvoices, "ORDERSTACK", QString(), 403,
         "tack ORDERSTACK does not belong"},
        {"a tack another session holds", alice.get(), kInvoices, "HELDTACK", QString(), 423,
         "tack HELDTACK is locked"},
        {"the project of an application the user may not open", bob.get(), kShared, "", kInvoicesProject, 403,
         "no access to application"},
        {"the same project in other letters", bob.get(), kShared, "", kInvoicesProject.toLower(), 403,
         "no access to application"},
        {"an application without training", alice.get(), QStringLiteral("/YONX/DOVRA/Orders"), "", QString(),
         400, "training is not available"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // raised() gives the text of the exception the call threw, or an empty string if it threw
        // none. Not empty therefore means refused.
        EXPECT_FALSE(test::raised([&] {
                         k.client->UploadTrainingData(k.queue, TIdType(k.docId), QStringLiteral("7"), xml,
                                                      rtl::UnicodeToAnsi(k.project));
                     }).isEmpty());
        EXPECT_EQ(k.client->HTTPResponseCode, k.code);
        // Compares the start of the message, for example "Last HTTP Exception: (423) tack HELDTACK
        // is locked", and leaves the rest of the server's wording open.
        EXPECT_TRUE(k.client->GetLastHTTPErrorMessage().startsWith(
            QStringLiteral("Last HTTP Exception: (%1) %2").arg(k.code).arg(QString::fromLatin1(k.error))))
            << k.client->GetLastHTTPErrorMessage().toStdString();
    }
    // None of the refused uploads left a row, so the checks come before anything is stored.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_training")), u"0");

    // Reading is refused the same way, but needs no hold on the tack.
    EXPECT_FALSE(
        test::raised([&] { bob->GetTrainingXML(kInvoices, TIdType(), QStringLiteral("7")); }).isEmpty());
    EXPECT_EQ(bob->HTTPResponseCode, 403);
    EXPECT_FALSE(test::raised([&] {
                     alice->GetTrainingXML(kInvoices, TIdType("SHAREDTACK"), QStringLiteral("7"));
                 }).isEmpty());
    EXPECT_EQ(alice->HTTPResponseCode, 403);
    EXPECT_TRUE(alice->GetTrainingData(kInvoices, TIdType("HELDTACK"), QStringLiteral("7")).isEmpty());

    // What stays allowed: his own application's project, a tack of the application, and a document
    // whose tack is gone already (released and exported).
    bob->UploadTrainingData(kShared, TIdType("SHAREDTACK"), QStringLiteral("7"), xml,
                            kSharedProject.toLatin1());
    alice->UploadTrainingData(kInvoices, TIdType("GONE"), QStringLiteral("7"), xml, QByteArray());
    // The uploaded XML has one field, hence one sample under key 7. It is found without a document
    // ID, although the tack GONE has no row.
    EXPECT_EQ(alice->GetTrainingData(kInvoices, TIdType(), QStringLiteral("7")).size(), 1);
    EXPECT_EQ(bob->GetTrainingData(kShared, TIdType(), QStringLiteral("7")).size(), 1);
}

// ---- Scan profiles ----

class YonxScanProfileTest : public YonxTrainingClientTest, public ::testing::WithParamInterface<DbBackend>
{
};

// Runs once per database backend. Storing, listing, replacing and deleting build on each other in
// this order, so a step moved elsewhere changes what the later ones find.
TEST_P(YonxScanProfileTest, ProfilesAreKeptPerUserAndWorkstationByteForByte)
{
    start(GetParam());
    // start() may have skipped an unavailable backend or failed, and returning from it does not
    // end this test.
    if (IsSkipped() || HasFatalFailure())
        return;
    auto alice = loggedOn();
    auto bob = loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b"));
    const QString host = QStringLiteral("WS-01");
    // The bytes E9 80 begin a three-byte UTF-8 character that is never completed. A round trip
    // through text would alter them, so equality below proves that the content is handled as raw
    // bytes.
    const QByteArray flatbed =
        "<zqScanProfile FormatVersion=\"2.0\"><Device>Flatbed \xe9\x80</Device></zqScanProfile>";
    const QByteArray duplex = "<zqScanProfile FormatVersion=\"2.0\"><Duplex>True</Duplex></zqScanProfile>";
    alice->SetScanProfileXML(host, QStringLiteral("Flatbed"), flatbed);
    EXPECT_EQ(alice->HTTPResponseCode, 201);
    alice->SetScanProfileXML(host, QStringLiteral("Duplex 50%/a"), duplex);
    alice->SetScanProfileXML(QStringLiteral("WS-02"), QStringLiteral("Other"), duplex);

    TzqConfigTools list;
    QString root;
    ASSERT_TRUE(list.ParseConfigString(alice->GetScanProfilesXML(host), root, false));
    QStringList names;
    for (const TzqConfigPart &part : std::as_const(list.ConfigList))
        if (part.Active)
            names << part.Value.toString();
    // Flatbed was stored first but is listed second, so the list is in name order. The profile
    // Other is absent because it belongs to WS-02.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Duplex 50%/a"), QStringLiteral("Flatbed")}));
    EXPECT_EQ(alice->GetScanProfileXML(host, QStringLiteral("Flatbed")), flatbed);
    EXPECT_EQ(alice->GetScanProfileXML(host, QStringLiteral("Duplex 50%/a")), duplex);

    // Storing again replaces.
    alice->SetScanProfileXML(host, QStringLiteral("Flatbed"), duplex);
    EXPECT_EQ(alice->GetScanProfileXML(host, QStringLiteral("Flatbed")), duplex);

    // Another user sees none of them and cannot delete them.
    ASSERT_TRUE(list.ParseConfigString(bob->GetScanProfilesXML(host), root, false));
    // Where nothing is stored, the answer may have no entries or begin with an inactive one; both
    // count as no profiles. The loop above leaves out inactive entries likewise.
    EXPECT_TRUE(list.ConfigList.isEmpty() || !list.ConfigList[0].Active);
    EXPECT_FALSE(test::raised([&] { bob->GetScanProfileXML(host, QStringLiteral("Flatbed")); }).isEmpty());
    EXPECT_EQ(bob->HTTPResponseCode, 404);
    // With the delete right granted, a missing right cannot be what protects Alice's profile.
    // Bob's call raises nothing, yet works on his own profiles, so hers is still there.
    setRights(QStringLiteral("bob"), QStringLiteral("ScanProfiles_Delete"));
    bob->DeleteScanProfile(host, QStringLiteral("Flatbed"));
    EXPECT_EQ(alice->GetScanProfileXML(host, QStringLiteral("Flatbed")), duplex);

    // Deleting removes the profile; deleting it again is no failure.
    alice->DeleteScanProfile(host, QStringLiteral("Flatbed"));
    EXPECT_EQ(alice->HTTPResponseCode, 200);
    EXPECT_FALSE(test::raised([&] { alice->GetScanProfileXML(host, QStringLiteral("Flatbed")); }).isEmpty());
    EXPECT_EQ(alice->HTTPResponseCode, 404);
    alice->DeleteScanProfile(host, QStringLiteral("Flatbed"));
    ASSERT_TRUE(list.ParseConfigString(alice->GetScanProfilesXML(host), root, false));
    // Only the second profile of this host is left, and the repeated delete did not take it along.
    ASSERT_EQ(list.ConfigList.size(), 1);
    EXPECT_EQ(list.ConfigList[0].Value.toString(), u"Duplex 50%/a");
    EXPECT_EQ(alice->GetScanProfileXML(QStringLiteral("WS-02"), QStringLiteral("Other")), duplex);
}

INSTANTIATE_TEST_SUITE_P(Backends, YonxScanProfileTest, test::allDbBackends(), test::dbBackendName);

// A deleted profile is backed up, whatever its name, and only the newest few backups of a user stay;
// a backup that cannot be written keeps the profile, and the answer names none of the server's
// folders.
TEST_F(YonxTrainingClientTest, DeletedProfilesAreBackedUpWithinBoundsWhateverTheirNames)
{
    start();
    auto alice = loggedOn();
    const QString host = QStringLiteral("WS-01");
    const QString backups = m_dir.file(QStringLiteral("talvo/sys/backup/scanprofiles"));
    // Many file systems end a file name at 255 characters, so 240 leave just 15 for whatever else
    // a backup's name needs. Deleting must succeed all the same.
    const QString longName(240, u'x');
    alice->SetScanProfileXML(host, longName, "<zqScanProfile/>");
    EXPECT_TRUE(test::raised([&] { alice->DeleteScanProfile(host, longName); }).isEmpty())
        << alice->GetLastHTTPErrorMessage().toStdString();
    EXPECT_FALSE(test::raised([&] { alice->GetScanProfileXML(host, longName); }).isEmpty());
    // With the long name before them these make 13 deletions, while ten files are expected below,
    // so three backups have to be dropped.
    for (int i = 0; i < 12; ++i) {
        const QString name = QStringLiteral("P%1").arg(i);
        alice->SetScanProfileXML(host, name, "<zqScanProfile>" + name.toLatin1() + "</zqScanProfile>");
        alice->DeleteScanProfile(host, name);
    }
    // The name of the user's folder is not assumed. The test asks for exactly one and takes
    // whatever it is called.
    const QStringList users = QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(users.size(), 1);
    const QDir kept(backups + u'/' + users.front());
    const QStringList files = kept.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 10);
    // The last file in name order must hold the profile deleted last, P11, so backup names have to
    // sort by age.
    QFile newest(kept.filePath(files.last()));
    ASSERT_TRUE(newest.open(QIODevice::ReadOnly));
    EXPECT_TRUE(newest.readAll().contains("P11"));

    // A plain file now takes the place of the backup folder, so no folder can be created below it.
    // Unlike withdrawn write permission, this also stops a server that runs with full rights.
    ASSERT_TRUE(QDir(backups).removeRecursively());
    QFile blocker(backups);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    alice->SetScanProfileXML(host, QStringLiteral("Kept"), "<zqScanProfile/>");
    EXPECT_FALSE(test::raised([&] { alice->DeleteScanProfile(host, QStringLiteral("Kept")); }).isEmpty());
    EXPECT_EQ(alice->HTTPResponseCode, 500);
    EXPECT_FALSE(alice->GetLastHTTPErrorMessage().contains(m_dir.path()))
        << alice->GetLastHTTPErrorMessage().toStdString();
    // The content is unchanged after the failed delete, so the backup has to succeed before the
    // profile is removed.
    EXPECT_EQ(alice->GetScanProfileXML(host, QStringLiteral("Kept")), "<zqScanProfile/>");
}

// Host and profile names are free text from the client, but they become parts of a configuration
// path. Each must end up as one encoded node, or a name could address keys outside the user's own
// profiles.
TEST_F(YonxTrainingClientTest, ProfileAndHostNamesStayOneNodeBelowTheUsersProfiles)
{
    start();
    auto alice = loggedOn();
    const QByteArray xml = "<zqScanProfile FormatVersion=\"2.0\"/>";
    // Besides parent steps and bare slashes there is a name that already looks encoded. "%2F%25"
    // must come back as typed; decoding it once too often would turn it into "/%".
    const QString names[] = {QStringLiteral("../../Users/alice"), QStringLiteral(".."), QStringLiteral("/"),
                             QStringLiteral("a/../../b"), QStringLiteral("%2F%25")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        alice->SetScanProfileXML(QStringLiteral("../.."), name, xml);
        EXPECT_EQ(alice->GetScanProfileXML(QStringLiteral("../.."), name), xml);
    }
    // Everything lies below the user's node, one host node with one node per name.
    EXPECT_EQ(profileNodes(kProfilesNode), QStringList{QStringLiteral("alice")});
    EXPECT_EQ(profileNodes(kProfilesNode + QStringLiteral("/alice")), QStringList{QStringLiteral("../..")});
    // One node for each of the five names. Fewer would mean that two names fell together or that
    // one was stored elsewhere.
    EXPECT_EQ(profileNodes(kProfilesNode + QStringLiteral("/alice/..%2F..")).size(),
              qsizetype(std::size(names)));
    TzqConfigTools list;
    QString root;
    ASSERT_TRUE(list.ParseConfigString(alice->GetScanProfilesXML(QStringLiteral("../..")), root, false));
    QStringList listed;
    for (const TzqConfigPart &part : std::as_const(list.ConfigList))
        listed << part.Value.toString();
    QStringList expected(std::begin(names), std::end(names));
    // Both lists are sorted because only the set of names matters here, not the order of the
    // answer.
    expected.sort();
    listed.sort();
    EXPECT_EQ(listed, expected);
    // The user records beside the profiles are untouched.
    EXPECT_FALSE(m_cfg
                     ->GetConfigValue(QStringLiteral("/talvo/Software/talvo yonx daemon/Users/alice"),
                                      QStringLiteral("PasswordHash"), rtl::Variant(QString()), false)
                     .toString()
                     .isEmpty());

    // A name that is missing is refused.
    for (const auto &missing :
         {std::pair{QString(), QStringLiteral("P")}, std::pair{QStringLiteral("H"), QString()}}) {
        // The first pair lacks the host and the second the profile name; either gap alone is
        // enough for 400.
        EXPECT_FALSE(
            test::raised([&] { alice->SetScanProfileXML(missing.first, missing.second, xml); }).isEmpty());
        EXPECT_EQ(alice->HTTPResponseCode, 400);
    }
}

// ---- Failures every command shares ----

TEST_F(YonxTrainingClientTest, CommandsOfALostSessionAnswer401)
{
    start();
    auto c = loggedOn();
    // The client keeps its session ID while the server loses the row, so the next call looks like
    // one made with an expired session.
    execute(QStringLiteral("DELETE FROM zq_yonx_sessions"));
    const std::pair<const char *, std::function<void()>> calls[] = {
        {"upload",
         [&] { c->UploadTrainingData(kInvoices, TIdType(), QStringLiteral("1"), QByteArray("<a/>"), {}); }},
        {"training", [&] { c->GetTrainingXML(kInvoices, TIdType(), QStringLiteral("1")); }},
        {"profiles", [&] { c->GetScanProfilesXML(QStringLiteral("H")); }},
        {"profile", [&] { c->GetScanProfileXML(QStringLiteral("H"), QStringLiteral("P")); }},
        {"delete", [&] { c->DeleteScanProfile(QStringLiteral("H"), QStringLiteral("P")); }},
        {"store",
         [&] { c->SetScanProfileXML(QStringLiteral("H"), QStringLiteral("P"), QByteArray("<a/>")); }},
    };
    for (const auto &[what, call] : calls) {
        // Reading, storing and deleting must all report the loss in the same words, so a caller
        // can treat it in one place.
        EXPECT_EQ(test::raised(call), u"HTTP response code 401 - Unauthorized") << what;
        EXPECT_EQ(c->HTTPResponseCode, 401) << what;
    }
}

// What the client puts on the wire, and how it reads answers, against a scripted peer.
TEST_F(YonxTrainingClientTest, RequestsCarryTheirParametersInOrderAndStoringNeeds201)
{
    // The last request as the peer received it. The handler overwrites it on each call, so it has
    // to be checked before the next one.
    struct Seen
    {
        QByteArray method, command, contentType, body;
        QStringList params;
    };
    // The handler and the test body share the lock, the recorded request and the scripted answer.
    // They are declared before the server because its handler refers to them, so they are
    // destroyed after it.
    std::mutex lock;
    Seen seen;
    qint32 answerCode = 200;
    QByteArray answerBody;
    test::LoopbackHttpServer server([&](const http::ServerRequest &request, http::ServerResponse &response) {
        std::lock_guard guard(lock);
        seen.method = request.Method;
        // Keeps what follows the last slash of the path, which is the command name.
        seen.command = request.Path.mid(request.Path.lastIndexOf('/') + 1);
        seen.contentType = TzqNet::GetHttpRawHeaderValue("Content-Type", request.RawHeaders);
        seen.body = request.Body;
        // The same object serves all requests, so parameters of the previous one would otherwise
        // stay in the list.
        seen.params.clear();
        TzqEncoding encoding = zqENC_None;
        // Values as they travel (the decoder would trim them); the envelope's own two left out.
        for (const TzqUrlParam &p : TzqNet::ParseUrlParams(request.Query, encoding))
            if (p.Param != u"ENCODING" && p.Param != u"BUILDTIME")
                seen.params << p.Param.toLower() + u'=' +
                                   QString::fromUtf8(TzqBase64::Base64ToStr(p.RawValue));
        response.Code = answerCode;
        response.Body = answerBody;
    });
    ASSERT_TRUE(server.ok()) << server.why().toStdString();
    TzqYonxClientTools c(server.urlText("/"));
    // The session ID is set by hand. The peer knows no log-on, and the value merely has to show up
    // as the last parameter of each request.
    c.SessionId = TIdType("S1");
    // 40 characters, of which the expected request below carries the first 32 as docid.
    const QString longId = QString(40, u'D');
    const QByteArray xml = "<zqTrainingData/>";

    struct Case
    {
        const char *command;
        std::function<void()> call;
        // Also tells the kind of command: 201 marks the ones that store and are sent as PUT, 200
        // the ones sent as GET.
        qint32 code;
        // Compared as a list, so order counts. An empty project is still sent as a parameter, and
        // the blanks around " WS " must survive.
        QStringList params;
        QByteArray body;
    } cases[] = {
        {"zqsettrainingdata",
         [&] { c.UploadTrainingData(kInvoices, TIdType(longId), QStringLiteral("K 1"), xml, QByteArray()); },
         201,
         {QStringLiteral("queue=") + kInvoices, QStringLiteral("docid=") + QString(32, u'D'),
          QStringLiteral("keyvalue=K 1"), QStringLiteral("felgarprojectid="), QStringLiteral("sessionid=S1")},
         xml},
        {"zqgettraining",
         [&] { c.GetTrainingXML(kInvoices, TIdType("T1"), QStringLiteral("K")); },
         200,
         {QStringLiteral("queue=") + kInvoices, QStringLiteral("docid=T1"), QStringLiteral("keyvalue=K"),
          QStringLiteral("sessionid=S1")},
         {}},
        {"zqgetscanprofiles",
         [&] { c.GetScanProfilesXML(QStringLiteral("WS 1")); },
         200,
         {QStringLiteral("host=WS 1"), QStringLiteral("sessionid=S1")},
         {}},
        {"zqgetscanprofile",
         [&] { c.GetScanProfileXML(QStringLiteral("WS"), QStringLiteral("A&B")); },
         200,
         {QStringLiteral("host=WS"), QStringLiteral("profile=A&B"), QStringLiteral("sessionid=S1")},
         {}},
        {"zqdeletescanprofile",
         [&] { c.DeleteScanProfile(QStringLiteral(" WS "), QStringLiteral("../P")); },
         200,
         {QStringLiteral("host= WS "), QStringLiteral("profile=../P"), QStringLiteral("sessionid=S1")},
         {}},
        {"zqsetscanprofile",
         [&] { c.SetScanProfileXML(QStringLiteral("WS"), QStringLiteral("P"), QByteArray("<p>\xe9</p>")); },
         201,
         {QStringLiteral("host=WS"), QStringLiteral("profile=P"), QStringLiteral("sessionid=S1")},
         QByteArray("<p>\xe9</p>")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.command);
        {
            // The lock is released before the call. Held across it, the handler would wait for the
            // lock while the test waits for the answer.
            std::lock_guard guard(lock);
            answerCode = k.code;
            // None of these calls may fail on this text, as they hand the answer on without
            // parsing it.
            answerBody = "not a configuration string";
        }
        EXPECT_TRUE(test::raised(k.call).isEmpty());
        std::lock_guard guard(lock);
        EXPECT_EQ(seen.command, QByteArray(k.command));
        EXPECT_EQ(seen.method, k.code == 201 ? QByteArray("PUT") : QByteArray("GET"));
        EXPECT_EQ(seen.params, k.params);
        if (seen.method == "PUT") {
            EXPECT_EQ(seen.body, k.body);
            EXPECT_TRUE(seen.contentType.startsWith("text/xml")) << seen.contentType.constData();
        }
    }

    // The storing commands need 201 exactly, the others 200.
    for (const Case &k : cases) {
        {
            std::lock_guard guard(lock);
            // Swaps the two success codes, so each command gets one that is fine for others but
            // not for itself.
            answerCode = k.code == 201 ? 200 : 201;
        }
        EXPECT_EQ(test::raised(k.call), QStringLiteral("http exception (%1)").arg(k.code == 201 ? 200 : 201))
            << k.command;
    }

    // A training answer is read entry by entry; missing attributes take their defaults and an
    // unreadable answer gives no samples.
    {
        std::lock_guard guard(lock);
        answerCode = 200;
        answerBody =
            "<zqTrainingData FormatVersion=\"2.0\"><Net Page=\"3\" Zone=\"1.5,2,3,4\" DataType=\"FLOAT\" "
            "User=\"u\" Date=\"2026-02-03 04:05:06\" Expression=\"\\d+\">12</Net><Bare>x</Bare>"
            "</zqTrainingData>";
    }
    const TzqTrainingData data = c.GetTrainingData(kInvoices, TIdType(), QStringLiteral("K"));
    ASSERT_EQ(data.size(), 2);
    EXPECT_EQ(data[0].Field, u"Net");
    EXPECT_EQ(data[0].Page, 3);
    // The client takes the fraction over as it stands; reading does not round zones to whole
    // twips.
    EXPECT_EQ(data[0].TwipsZone.Left, 1.5);
    EXPECT_EQ(data[0].TwipsZone.Bottom, 4.0);
    EXPECT_EQ(data[0].DataType, zqFDT_Float);
    EXPECT_EQ(data[0].User, u"u");
    EXPECT_EQ(data[0].Date.value(), rtl::EncodeDateTime(2026, 2, 3, 4, 5, 6, 0).value());
    EXPECT_EQ(data[0].RegEx, u"\\d+");
    EXPECT_EQ(data[1].Field, u"Bare");
    // The entry Bare has no attributes, so page and zone edges fall back to 0.
    EXPECT_EQ(data[1].Page, 0);
    EXPECT_EQ(data[1].TwipsZone.Left, 0.0);
    EXPECT_EQ(data[1].TwipsZone.Right, 0.0);
    EXPECT_EQ(data[1].TwipsZone.Bottom, 0.0);
    {
        std::lock_guard guard(lock);
        answerBody = "<unclosed";
    }
    EXPECT_TRUE(c.GetTrainingData(kInvoices, TIdType(), QStringLiteral("K")).isEmpty());
}

} // namespace
} // namespace zq

namespace zq {
namespace {

// ---- Checks of every command ----

// The status the server answers a command with these parameters.
qint32 statusOf(const QString &url, const char *command, bool put, const QStringList &params)
{
    const QString target =
        QString::fromLatin1(TzqNet::BuildUrl(url, QString::fromLatin1(command), params, zqENC_Mega));
    // Starts at 0, a value no caller expects, so it cannot pass for one of the tested statuses.
    qint32 code = 0;
    QByteArray header;
    // An error status makes the request throw. The exception is caught and its text dropped,
    // because the callers want just the code, which is filled in even then.
    test::raised([&] {
        if (put)
            TzqIndy::HTTPPut(target, QByteArray("<x/>"), QStringLiteral("text/xml"), code, header, zqHHT_Raw);
        else
            TzqIndy::HTTPGet(target, code, header, zqHHT_Raw);
    });
    return code;
}

// Every command is sent with an application Bob may not open. Getting 401 rather than 403 without
// a valid session shows that the session is checked first.
TEST_F(YonxTrainingClientTest, EveryCommandChecksItsSessionAndTheApplicationItNamesFirst)
{
    start();
    auto bob = loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b"));
    struct Command
    {
        const char *name;
        bool put;
        const char *application; // the parameter naming an application, if any
    } commands[] = {
        {"zqclosesession", false, nullptr},      {"zqsessionheartbeat", false, nullptr},
        {"zqregistersession", false, "object"},  {"zqreleasesession", false, "object"},
        {"zqsetscanprofile", true, nullptr},     {"zqgetuserinfo", false, nullptr},
        {"zqgetpermobjects", false, nullptr},    {"zqgetsapworkqueueid", false, nullptr},
        {"zqgetappinfos", false, "application"}, {"zqgetstacklist", false, "queue"},
        {"zqgetstackid", false, nullptr},        {"zqgetappproperties", false, "application"},
        {"zqgetfieldscheme", false, nullptr},    {"zqgetrecoscheme", false, nullptr},
        {"zqgetengineconfig", false, nullptr},   {"zqgetengine", false, nullptr},
        {"zqgetresources", false, nullptr},      {"zqgetbloblist", false, "queue"},
        {"zqgetbloblist2", false, "queue"},      {"zqblobupload", true, "queue"},
        {"zqgetblob", false, nullptr},           {"zqdeleteblob", false, nullptr},
        {"zqdeleteblobs", true, nullptr},        {"zqchangeblob", false, nullptr},
        {"zqchangeblobs", true, nullptr},        {"zqgetdoccontent", false, nullptr},
        {"zqgettacklist", false, "queue"},       {"zqgettack", false, nullptr},
        {"zqdocumentupdate", true, nullptr},     {"zqdeletetack", false, nullptr},
        {"zqdocumentupload", true, "queue"},     {"zqexport", true, nullptr},
        {"zqsettrainingdata", true, "queue"},    {"zqgettraining", false, "queue"},
        {"zqgetscanprofiles", false, nullptr},   {"zqgetscanprofile", false, nullptr},
        {"zqdeletescanprofile", false, nullptr},
    };
    for (const Command &k : commands) {
        SCOPED_TRACE(k.name);
        // Commands that name no application get the meaningless parameter "x=" instead, so both
        // kinds of request have the same shape.
        const QString application =
            k.application ? QString::fromLatin1(k.application) + u'=' + kInvoices : QStringLiteral("x=");
        // No session, or one the server does not know: 401 whatever else the request says.
        EXPECT_EQ(statusOf(m_server->url(), k.name, k.put, {application, QStringLiteral("sessionid=")}), 401);
        // 32 characters long but unknown to the server, so this covers a failed lookup, while the
        // request before it covers a missing ID.
        EXPECT_EQ(statusOf(m_server->url(), k.name, k.put,
                           {application, QStringLiteral("sessionid=") + QString(32, u'F')}),
                  401);
        // An application the user may not open: 403 before the command does anything.
        if (k.application && qstrcmp(k.name, "zqreleasesession") != 0) {
            EXPECT_EQ(statusOf(m_server->url(), k.name, k.put,
                               {application, QStringLiteral("sessionid=") + bob->SessionId.toString()}),
                      403);
        }
    }
    // Log-on, the server's basics, branding and the status page need no session; ending one's own
    // application session stays possible whatever became of the application.
    const std::tuple<const char *, QStringList, qint32> open[] = {
        {"zqcreatesession", {}, 200},
        {"zqgetbasics", {QStringLiteral("sessionid=")}, 200},
        {"zqgetoeminfos", {}, 200},
        {"zqgetstatusxml", {QStringLiteral("authcode=") + bob->YonxInstanceToken.toString()}, 200},
        {"zqreleasesession",
         {QStringLiteral("object=") + kInvoices, QStringLiteral("sessionid=") + bob->SessionId.toString()},
         200},
    };
    // Bob's session is still alive here: the loop sent zqclosesession with an empty and an unknown
    // ID, not with his. The release succeeds although he never registered the application.
    for (const auto &[name, params, code] : open)
        EXPECT_EQ(statusOf(m_server->url(), name, false, params), code) << name;
}

} // namespace
} // namespace zq
