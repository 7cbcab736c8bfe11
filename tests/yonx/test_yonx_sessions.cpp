// The queue server's sessions and shared tack locks on the store's database.
#include "YonxStoreFixture.h"

#include "platform/xml/XmlDocument.h"
#include "yonx/zqYonxSessions.h"

namespace zq {
namespace {

using test::YonxStoreTest;

const QString kSingle = QStringLiteral("/DOVRA/Single");

QString handedTack(const QByteArray &listXML)
{
    xml::XmlDocument doc;
    doc.loadFromXml(listXML);
    const xml::XmlNode first = doc.documentElement().findChild(u"Document");
    return first.isNull() ? QString() : first.attribute(u"Id");
}

class YonxSessionsTest : public YonxStoreTest
{
};

// A tack that a session of another server locks between the pick and the lock is picked again,
// as often as it happens, until one is handed out or none is free.
TEST_P(YonxSessionsTest, AHandOutPicksAgainUntilATackIsLockedOrNoneIsFree)
{
    auto s = store();
    TzqYonxSessions sessions(*s);
    QString token;
    const TzqServerSession mine = sessions.startSession(QStringLiteral("alice"), QString(), token);
    const TzqServerSession theirs = sessions.startSession(QStringLiteral("bob"), QString(), token);
    QStringList tacks;
    for (int i = 0; i < 8; ++i)
        tacks << makeTack(*s, kSingle, QStringLiteral("alice")).Id.toString();

    // The other server's store, which this one's memory knows nothing of; each steal is by a
    // session of its own, as a session holds one tack.
    auto other = store();
    TzqYonxSessions otherSessions(*other);
    int steals = 5;
    sessions.HandOutHook = [&](const QString &tack) {
        if (steals-- > 0) {
            const TzqServerSession thief = otherSessions.startSession(theirs.User, QString(), token);
            ASSERT_TRUE(otherSessions.lockTack(thief.Id, TIdType(test::kSingleId), TIdType(tack)));
        }
    };
    const QString handed =
        handedTack(sessions.handOutTackXML(kSingle, TIdType(test::kSingleId), mine, QString()));
    ASSERT_FALSE(handed.isEmpty());
    QStringList held;
    for (const TzqSharedTackLock &l : sessions.liveLocks(TIdType(test::kSingleId)))
        if (l.SessionId == mine.Id)
            held << l.TackId;
    EXPECT_EQ(held, QStringList{handed});
    EXPECT_EQ(sessions.liveLocks(TIdType(test::kSingleId)).size(), 6);

    // Every tack taken by others: the hand-out finds none free and says so with an empty list.
    steals = 100;
    EXPECT_TRUE(
        handedTack(sessions.handOutTackXML(kSingle, TIdType(test::kSingleId), mine, QString())).isEmpty());
    EXPECT_EQ(sessions.liveLocks(TIdType(test::kSingleId)).size(), 8);
}

// A log-on that names the user's earlier session ends it with its application sessions and tack
// locks; a session of another user stays.
TEST_P(YonxSessionsTest, ALogOnEndsTheUsersEarlierSessionWithWhatItHeld)
{
    auto s = store();
    TzqYonxSessions sessions(*s);
    QString token;
    const TzqServerSession earlier = sessions.startSession(QStringLiteral("alice"), QString(), token);
    const TzqServerSession bobs = sessions.startSession(QStringLiteral("bob"), QString(), token);
    const QString appToken =
        sessions.registerAppSession(earlier, TIdType(test::kSingleId), QString(), QString());
    const TIdType tack = makeTack(*s, kSingle, QStringLiteral("alice")).Id;
    ASSERT_TRUE(sessions.lockTack(earlier.Id, TIdType(test::kSingleId), tack));

    sessions.startSession(QStringLiteral("alice"), bobs.Id, token);
    EXPECT_TRUE(sessions.sessionExists(bobs.Id));
    sessions.startSession(QStringLiteral("alice"), earlier.Id, token);
    EXPECT_FALSE(sessions.sessionExists(earlier.Id));
    EXPECT_TRUE(sessions.liveLocks(TIdType(test::kSingleId)).isEmpty());
    EXPECT_FALSE(sessions.releaseAppSession(earlier, appToken));
}

// The stack read with the session is the one the session's latest application session of that
// queue registered, as a read of its own gives it; none for a queue the session did not register.
TEST_P(YonxSessionsTest, TheStackReadWithTheSessionIsItsLatestRegistrationOfTheQueue)
{
    auto s = store();
    TzqYonxSessions sessions(*s);
    qint64 clock = 1000000;
    sessions.Clock = [&clock] { return clock; };
    QString token;
    const TzqServerSession mine = sessions.startSession(QStringLiteral("alice"), QString(), token);
    const TzqServerSession other = sessions.startSession(QStringLiteral("bob"), QString(), token);
    const TIdType single(test::kSingleId), orders(test::kOrdersId), invoices(test::kInvoicesId);
    sessions.registerAppSession(mine, single, QStringLiteral("older"), QString());
    ++clock;
    sessions.registerAppSession(mine, single, QStringLiteral("latest"), QString());
    sessions.registerAppSession(mine, orders, QString(), QString());
    sessions.registerAppSession(other, invoices, QStringLiteral("bobs"), QString());

    const struct
    {
        TIdType queue;
        QString stack;
    } cases[] = {{single, QStringLiteral("latest")}, {orders, QString()}, {invoices, QString()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.queue.toString().toStdString());
        QString stack = QStringLiteral("left over");
        const std::optional<TzqServerSession> found = sessions.findSession(mine.Id, c.queue, stack);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->User, QStringLiteral("alice"));
        EXPECT_EQ(stack, c.stack);
        EXPECT_EQ(stack, sessions.sessionStackId(mine.Id, c.queue));
    }
    QString stack;
    EXPECT_FALSE(sessions.findSession(QStringLiteral("55555555555555555555555555555555"), single, stack));
    EXPECT_TRUE(stack.isEmpty());
    // An expired session ends on the look-up, with or without a queue.
    clock += sessions.SessionTimeout + 1;
    EXPECT_FALSE(sessions.findSession(mine.Id, single, stack));
    EXPECT_FALSE(sessions.sessionExists(mine.Id));
}

// A tack moved to another application waits while an operator has that application open (a
// session of any server on the database), and moves once the application is closed; an
// application whose session has ended holds nothing.
TEST_P(YonxSessionsTest, AMoveWaitsWhileAnOperatorHasTheDestinationOpen)
{
    const QString mover = QStringLiteral("/DOVRA/Mover");
    addQueue(QStringLiteral("DOVRA/Mover"), QStringLiteral("88888888888888888888888888888888"),
             {{QStringLiteral("QueueTask"), rtl::Variant(QStringLiteral("MOVE"))},
              {QStringLiteral("DestinationQueue"), rtl::Variant(kSingle)}});
    auto s = store();
    auto other = store(); // another server on the same database
    TzqYonxSessions sessions(*s);
    TzqYonxSessions otherSessions(*other);
    QString token;
    const TzqServerSession anna = sessions.startSession(QStringLiteral("anna"), QString(), token);
    const TzqServerSession bob = otherSessions.startSession(QStringLiteral("bob"), QString(), token);
    const QString bobsApp =
        otherSessions.registerAppSession(bob, TIdType(test::kSingleId), QString(), QString());
    const QString tack = makeTack(*s, mover, QStringLiteral("anna")).Id.toString();
    const QString where = QStringLiteral(" FROM zq_yonx_tacks WHERE ID = '") + tack + u'\'';

    TzqExportOutcome outcome = sessions.exportTacks(
        {{TIdType(QStringLiteral("88888888888888888888888888888888")), {tack}}}, anna.User);
    EXPECT_TRUE(outcome.Ran);
    EXPECT_TRUE(outcome.Failed.isEmpty());
    EXPECT_EQ(outcome.Waiting, QStringList{tack});
    EXPECT_EQ(scalar(QStringLiteral("SELECT STATE") + where), QStringLiteral("EXPORT"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT QUEUEID") + where),
              QStringLiteral("88888888888888888888888888888888"));

    // Closed by an ended session: nothing holds the destination any more.
    otherSessions.endSession(bob.Id);
    QList<std::pair<QString, QString>> failed;
    EXPECT_EQ(sessions.runExport(failed), 1);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("SELECT STATE") + where), QStringLiteral("IDLE"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT QUEUEID") + where), test::kSingleId);
    EXPECT_FALSE(otherSessions.releaseAppSession(bob, bobsApp));
}

INSTANTIATE_TEST_SUITE_P(Backends, YonxSessionsTest, test::allDbBackends(), test::dbBackendName);

} // namespace
} // namespace zq
