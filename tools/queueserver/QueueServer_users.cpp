#include "QueueServer.h"
#include "QueueServer_p.h"

#include "services/zqConfigManager.h"

#include "platform/rtl/Exceptions.h"

#include <QtNetwork/QHostAddress>

#include <chrono>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

using namespace zq::rtl;

namespace zq::qserver {

namespace {

const QString kUsersNode = QStringLiteral("/talvo/Software/talvo yonx daemon/Users");
const QString kBasicsNode = QStringLiteral("/talvo/Software/talvo yonx daemon/Basics");
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

QByteArray pbkdf2(const QByteArray &password, const QByteArray &salt, int rounds)
{
    QByteArray out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), rounds,
                          EVP_sha256(), kHashBytes, reinterpret_cast<unsigned char *>(out.data())) != 1)
        throw Exception(QStringLiteral("password hash failed"));
    return out;
}

QStringList splitList(const QString &text, QChar separator)
{
    QStringList items;
    for (const QString &item : text.split(separator, Qt::SkipEmptyParts))
        if (!item.trimmed().isEmpty())
            items << item.trimmed();
    return items;
}

} // namespace

QString hashPassword(const QString &password, qint32 rounds)
{
    if (rounds < kMinPasswordRounds)
        throw Exception(QStringLiteral("a password hash needs at least %1 rounds").arg(kMinPasswordRounds));
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
        throw Exception(QStringLiteral("no random bytes for the password salt"));
    const QByteArray hash = pbkdf2(password.toUtf8(), salt, rounds);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(rounds)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool verifyPassword(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4 || parts[0] != u"pbkdf2-sha256")
        return false;
    bool ok = false;
    const int rounds = parts[1].toInt(&ok);
    if (!ok || rounds < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || expected.size() != kHashBytes)
        return false;
    const QByteArray actual = pbkdf2(password.toUtf8(), salt, rounds);
    return CRYPTO_memcmp(actual.constData(), expected.constData(), size_t(kHashBytes)) == 0;
}

bool isLoopbackAddress(const QByteArray &address)
{
    if (address.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress host(QString::fromLatin1(address));
    return !host.isNull() && host.isLoopback();
}

// ---- Users ----

UserStore::UserStore(QString connectionString, db::Connection *shared)
    : m_connectionString(std::move(connectionString)), m_shared(shared)
{}

UserStore::~UserStore() = default;

// The calling thread's tree, made on its first use. A tree's database connection is opened per
// thread: a tree lent to whichever thread asks would open one on every worker it ever meets.
TzqConfigManager &UserStore::tree()
{
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(m_treesLock);
        const auto it = m_trees.find(self);
        if (it != m_trees.end())
            return *it->second;
    }
    auto tree = m_shared ? std::make_unique<TzqConfigManager>(*m_shared, QStringLiteral("zq_configuration"))
                         : std::make_unique<TzqConfigManager>(false, m_connectionString,
                                                              QStringLiteral("zq_configuration"));
    if (!tree->Message.isEmpty())
        throw Exception(QStringLiteral("configuration tree: ") + tree->Message);
    // Several servers share the tree: nothing read is kept. A read that fails raises, so that
    // an outage is never taken for a user without a password or without applications.
    tree->CacheCheckTime = 0;
    tree->RaiseExceptions = true;
    std::lock_guard lock(m_treesLock);
    return *m_trees.emplace(self, std::move(tree)).first->second;
}

namespace {

QString userKey(const QString &user)
{
    return kUsersNode + u'/' + TzqConfigManager::EncodeKeyPart(user);
}

} // namespace

void UserStore::addUser(const QString &user, const QString &password, const QString &rights,
                        const QString &applications, qint32 rounds)
{
    if (user.trimmed().isEmpty())
        throw Exception(QStringLiteral("a user needs a name"));
    if (password.isEmpty())
        throw Exception(QStringLiteral("a user needs a password"));
    const QString hash = hashPassword(password, rounds);
    TzqConfigManager &t = tree();
    const QString key = userKey(user);
    if (!t.SetConfigValue(key, QStringLiteral("PasswordHash"), Variant(hash)) ||
        !t.SetConfigValue(key, QStringLiteral("Rights"), Variant(rights)) ||
        !t.SetConfigValue(key, QStringLiteral("Applications"), Variant(applications)))
        throw Exception(QStringLiteral("the user could not be written: ") + t.Message);
}

QString UserStore::passwordHash(const QString &user)
{
    TzqConfigManager &t = tree();
    return t.GetConfigValue(userKey(user), QStringLiteral("PasswordHash"), Variant(QString()), false)
        .toString();
}

UserAccount UserStore::account(const QString &user)
{
    TzqConfigManager &t = tree();
    const QList<Variant> values =
        t.GetConfigValues(userKey(user), {QStringLiteral("Rights"), QStringLiteral("Applications")},
                          {Variant(QString()), Variant(QString())});
    return {splitList(values.at(0).toString(), u','), splitList(values.at(1).toString(), u';')};
}

Variant UserStore::basicsValue(const QString &name, const Variant &Default)
{
    TzqConfigManager &t = tree();
    return t.GetConfigValue(kBasicsNode, name, Default, false);
}

void addUser(const QString &connectionString, const QString &user, const QString &password,
             const QString &rights, const QString &applications, qint32 rounds)
{
    UserStore(connectionString).addUser(user, password, rights, applications, rounds);
}

// ---- Failed log-ons ----

namespace {

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Log-ons of one address that may be checked at once: an office behind one address logs on
// together, a guesser is held to a few hashes at a time, and to one while the address is held.
constexpr qint32 kRunningPerAddress = 4;
// The longest wait for the log-ons being checked before it; then the log-on is told to try again
// in a second.
constexpr auto kRunningWait = std::chrono::seconds(60);
constexpr qint64 kRunningRetryMs = 1000;
// The addresses a user logged on from that are remembered, the latest ones.
constexpr qsizetype kKnownAddresses = 16;

QString pairEntry(const QString &user, const QByteArray &address)
{
    return QStringLiteral("p:") + QString::fromLatin1(address) + u' ' + user.toLower();
}

QString userEntry(const QString &user)
{
    return QStringLiteral("u:") + user.toLower();
}

QString addressEntry(const QByteArray &address)
{
    return QStringLiteral("a:") + QString::fromLatin1(address);
}

} // namespace

qint64 LogOnThrottle::waitOf(const QString &key, qint64 now) const
{
    const auto it = m_entries.constFind(key);
    return it == m_entries.constEnd() ? 0 : qMax<qint64>(0, it->Until - now);
}

void LogOnThrottle::note(const QString &key, qint64 now)
{
    Entry &e = m_entries[key];
    // Failures whose hold ended long ago are forgotten.
    if (e.Until + m_maxMs < now)
        e.Failures = 0;
    e.Failures = qMin(e.Failures + 1, 30);
    const qint64 delay = qMin<qint64>(qint64(m_baseMs) << qMin(e.Failures - 1, 20), m_maxMs);
    e.Until = now + delay;
}

void LogOnThrottle::end(const QString &key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    it->Running = qMax(0, it->Running - 1);
    if (it->Running == 0 && it->Failures == 0)
        m_entries.erase(it);
    m_ended.notify_all();
}

bool LogOnThrottle::knownAddress(const QString &user, const QByteArray &address) const
{
    return m_known.value(user.toLower()).contains(address);
}

qint64 LogOnThrottle::begin(const QString &user, const QByteArray &address)
{
    std::unique_lock lock(m_lock);
    const QString pair = pairEntry(user, address);
    const QString of = userEntry(user);
    const QString from = addressEntry(address);
    const auto giveUp = std::chrono::steady_clock::now() + kRunningWait;
    qint64 now = steadyMs();
    for (;;) {
        now = steadyMs();
        // The user's failures elsewhere hold it off only from addresses it never logged on from.
        const qint64 wait = qMax(waitOf(pair, now), knownAddress(user, address) ? 0 : waitOf(of, now));
        if (wait > 0)
            return wait;
        // An address that failed has its log-ons checked one at a time, but refuses none.
        const qint32 perAddress = waitOf(from, now) > 0 ? 1 : kRunningPerAddress;
        if (m_entries.value(of).Running == 0 && m_entries.value(from).Running < perAddress)
            break;
        if (m_ended.wait_until(lock, giveUp) == std::cv_status::timeout)
            return kRunningRetryMs;
    }
    // Entries whose wait ended long ago are forgotten, so the table stays small.
    if (m_entries.size() > 10000)
        m_entries.removeIf(
            [&](const auto &it) { return it.value().Running == 0 && it.value().Until + m_maxMs < now; });
    ++m_entries[of].Running;
    ++m_entries[from].Running;
    return 0;
}

void LogOnThrottle::failed(const QString &user, const QByteArray &address)
{
    std::lock_guard lock(m_lock);
    const qint64 now = steadyMs();
    note(pairEntry(user, address), now);
    for (const QString &key : {userEntry(user), addressEntry(address)}) {
        note(key, now);
        end(key);
    }
}

void LogOnThrottle::succeeded(const QString &user, const QByteArray &address)
{
    std::lock_guard lock(m_lock);
    // The pair starts afresh; the user and the address keep what others tried with them.
    m_entries.remove(pairEntry(user, address));
    QList<QByteArray> &known = m_known[user.toLower()];
    known.removeAll(address);
    known.append(address);
    if (known.size() > kKnownAddresses)
        known.removeFirst();
    end(userEntry(user));
    end(addressEntry(address));
}

void LogOnThrottle::abandoned(const QString &user, const QByteArray &address)
{
    std::lock_guard lock(m_lock);
    end(userEntry(user));
    end(addressEntry(address));
}

} // namespace zq::qserver
