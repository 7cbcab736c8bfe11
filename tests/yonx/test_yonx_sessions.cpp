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

    // The other server's store, which this one's memory knows nothing of.
    auto other = store();
    TzqYonxSessions otherSessions(*other);
    int steals = 5;
    sessions.HandOutHook = [&](const QString &tack) {
        if (steals-- > 0) {
            ASSERT_TRUE(otherSessions.lockTack(theirs.Id, TIdType(test::kSingleId), TIdType(tack)));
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

INSTANTIATE_TEST_SUITE_P(Backends, YonxSessionsTest, test::allDbBackends(), test::dbBackendName);

} // namespace
} // namespace zq
