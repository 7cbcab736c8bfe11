#include "QueueServer.h"
#include "QueueServer_p.h"

#include "services/zqConfigManager.h"

#include "platform/rtl/Exceptions.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QMessageAuthenticationCode>
#include <QtNetwork/QHostAddress>

#include <algorithm>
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

namespace {

// The longest name the stores keep (their user columns), and the longest password a log-on's
// address carries with room to spare.
constexpr qsizetype kMaxNameLength = 255;
constexpr qsizetype kMaxPasswordLength = 4096;
const QString kLogOnAddresses = QStringLiteral("LogOnAddresses");
// The addresses a user logged on from that are kept, the latest ones.
constexpr qsizetype kKnownAddresses = 16;

} // namespace

bool isAccountName(const QString &name)
{
    return !name.isEmpty() && name.size() <= kMaxNameLength && name == name.trimmed() &&
           !name.contains(QStringLiteral("%2F"));
}

void UserStore::addUser(const QString &user, const QString &password, const QString &rights,
                        const QString &applications, qint32 rounds)
{
    // A log-on sends its name and password trimmed, and a name's "/" is kept as "%2F": what no
    // log-on could match, or what would share another name's account, is no account.
    if (user.trimmed().isEmpty())
        throw Exception(QStringLiteral("a user needs a name"));
    if (user != user.trimmed())
        throw Exception(QStringLiteral("a user's name begins or ends with no blank"));
    if (user.size() > kMaxNameLength)
        throw Exception(QStringLiteral("a user's name has at most %1 characters").arg(kMaxNameLength));
    if (user.contains(QStringLiteral("%2F")))
        throw Exception(
            QStringLiteral("a user's name holds no \"%2F\": it would name the account of the name "
                           "with \"/\" in its place"));
    if (password.isEmpty())
        throw Exception(QStringLiteral("a user needs a password"));
    if (password != password.trimmed())
        throw Exception(QStringLiteral("a password begins or ends with no blank"));
    if (password.size() > kMaxPasswordLength)
        throw Exception(QStringLiteral("a password has at most %1 characters").arg(kMaxPasswordLength));
    const QString hash = hashPassword(password, rounds);
    TzqConfigManager &t = tree();
    const QString key = userKey(user);
    if (!t.SetConfigValue(key, QStringLiteral("PasswordHash"), Variant(hash)) ||
        !t.SetConfigValue(key, QStringLiteral("Rights"), Variant(rights)) ||
        !t.SetConfigValue(key, QStringLiteral("Applications"), Variant(applications)))
        throw Exception(QStringLiteral("the user could not be written: ") + t.Message);
}

UserStore::LogOnData UserStore::logOnData(const QString &user)
{
    TzqConfigManager &t = tree();
    const QList<Variant> values =
        t.GetConfigValues(userKey(user), {QStringLiteral("PasswordHash"), kLogOnAddresses},
                          {Variant(QString()), Variant(QString())});
    LogOnData data{values.at(0).toString(), {}};
    for (const QString &address : values.at(1).toString().split(u';', Qt::SkipEmptyParts))
        data.Addresses << address.toLatin1();
    return data;
}

void UserStore::noteLogOnAddress(const QString &user, const QByteArray &address,
                                 const QList<QByteArray> &seen)
{
    // The usual log-on, from the address noted last, reads and writes nothing more.
    if (!seen.isEmpty() && seen.last() == address)
        return;
    // Read again: another log-on of the user may have noted its address since `seen` was read.
    QList<QByteArray> known = logOnData(user).Addresses;
    if (!known.isEmpty() && known.last() == address)
        return;
    known.removeAll(address);
    known.append(address);
    while (known.size() > kKnownAddresses)
        known.removeFirst();
    QStringList texts;
    for (const QByteArray &a : std::as_const(known))
        texts << QString::fromLatin1(a);
    TzqConfigManager &t = tree();
    if (!t.SetConfigValue(userKey(user), kLogOnAddresses, Variant(texts.join(u';'))))
        throw Exception(QStringLiteral("the user's log-on address could not be written: ") + t.Message);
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
// Log-ons of one address under way (checked or waiting for their turn); beyond them one is told
// to try again shortly, so that no address takes every worker with log-ons that wait.
constexpr qint32 kLogOnsPerAddress = 16;
// The longest wait for a turn; then the log-on is told to try again in a second.
constexpr auto kTurnWait = std::chrono::seconds(60);
constexpr qint64 kRetryMs = 1000;
// How long after its hold ended an address told to come back keeps its place, and how many
// addresses keep one per user.
constexpr qint64 kToldGraceMs = 3000;
constexpr qsizetype kToldPerUser = 256;

QString pairEntry(const QString &user, const QByteArray &address)
{
    return QStringLiteral("p:") + QString::fromLatin1(address) + u' ' + user;
}

QString userEntry(const QString &user)
{
    return QStringLiteral("u:") + user;
}

QString addressEntry(const QByteArray &address)
{
    return QStringLiteral("a:") + QString::fromLatin1(address);
}

} // namespace

qint64 LogOnThrottle::holdOf(const QString &key, qint64 now) const
{
    const auto it = m_holds.constFind(key);
    return it == m_holds.constEnd() ? 0 : qMax<qint64>(0, it->Until - now);
}

qint64 LogOnThrottle::waitOf(const QString &user, const Waiter &w, qint64 now) const
{
    // The user's failures elsewhere hold it off only from addresses it never logged on from.
    return qMax(holdOf(pairEntry(user, w.Address), now), w.Known ? 0 : holdOf(userEntry(user), now));
}

bool LogOnThrottle::mayRun(const Waiter &w, qint64 now) const
{
    // An address that failed has its log-ons checked one at a time, but refuses none.
    const qint32 perAddress = holdOf(addressEntry(w.Address), now) > 0 ? 1 : kRunningPerAddress;
    return m_addresses.value(w.Address).Running < perAddress;
}

LogOnThrottle::LogOnThrottle(qint32 baseMs, qint32 maxMs)
    : m_ticketKey(32, '\0'), m_baseMs(baseMs), m_maxMs(maxMs)
{
    if (RAND_bytes(reinterpret_cast<unsigned char *>(m_ticketKey.data()), int(m_ticketKey.size())) != 1)
        throw Exception(QStringLiteral("no random bytes for the log-on tickets"));
}

namespace {

// A ticket names its place and until when it is good, signed for one user and address, so that
// none can be made up or moved to another user or address, and one the server did not keep still
// holds its place.
QByteArray ticketMac(const QByteArray &key, const QString &user, const QByteArray &address,
                     const QByteArray &body)
{
    return QMessageAuthenticationCode::hash(user.toUtf8() + '\0' + address + '\0' + body, key,
                                            QCryptographicHash::Sha256)
        .left(16)
        .toHex();
}

} // namespace

std::optional<quint64> LogOnThrottle::placeOf(const QString &user, const QByteArray &address,
                                              const QByteArray &ticket, qint64 now) const
{
    const QList<QByteArray> parts = ticket.split('.');
    if (parts.size() != 3)
        return std::nullopt;
    const QByteArray body = parts[0] + '.' + parts[1];
    bool placeOk = false, untilOk = false;
    const quint64 place = parts[0].toULongLong(&placeOk);
    const qint64 until = parts[1].toLongLong(&untilOk);
    if (!placeOk || !untilOk || until < now || m_usedTickets.contains(place))
        return std::nullopt;
    const QByteArray mac = ticketMac(m_ticketKey, user, address, body);
    if (parts[2].size() != mac.size() ||
        CRYPTO_memcmp(parts[2].constData(), mac.constData(), size_t(mac.size())) != 0)
        return std::nullopt;
    return place;
}

QByteArray LogOnThrottle::tell(const QString &user, const QByteArray &address, std::optional<quint64> place,
                               qint64 due)
{
    const quint64 mine = place ? *place : m_nextPlace++;
    QList<Told> &told = m_told[user];
    const auto at = std::lower_bound(told.begin(), told.end(), mine,
                                     [](const Told &t, quint64 p) { return t.Place < p; });
    if (at != told.end() && at->Place == mine)
        at->Due = due;
    else if (told.size() < kToldPerUser && std::count_if(told.cbegin(), told.cend(), [&](const Told &t) {
                                               return t.Address == address;
                                           }) < kLogOnsPerAddress)
        told.insert(at, {mine, address, due});
    if (told.isEmpty())
        m_told.remove(user);
    const QByteArray body = QByteArray::number(mine) + '.' + QByteArray::number(due + kToldGraceMs);
    return body + '.' + ticketMac(m_ticketKey, user, address, body);
}

qint64 LogOnThrottle::turnOf(const QString &user, std::optional<quint64> place, qint64 now)
{
    const auto it = m_told.find(user);
    qint64 wait = 0;
    if (it != m_told.end()) {
        QList<Told> &told = *it;
        // A log-on that did not come back soon after its hold ended has given up its place.
        told.removeIf([&](const Told &t) { return t.Due + kToldGraceMs < now; });
        // Log-ons still held keep their place but let those after them go.
        const auto first =
            std::find_if(told.cbegin(), told.cend(), [&](const Told &t) { return t.Due <= now; });
        if (first != told.cend() && (!place || first->Place < *place))
            wait = kRetryMs;
        else if (place)
            told.removeIf([&](const Told &t) { return t.Place == *place; });
        if (told.isEmpty())
            m_told.erase(it);
    }
    if (wait == 0 && place)
        m_usedTickets.insert(*place, now + m_maxMs + kToldGraceMs);
    return wait;
}

void LogOnThrottle::note(const QString &key, qint64 now)
{
    Hold &h = m_holds[key];
    // Failures whose hold ended long ago are forgotten.
    if (h.Until + m_maxMs < now)
        h.Failures = 0;
    h.Failures = qMin(h.Failures + 1, 30);
    const qint64 delay = qMin<qint64>(qint64(m_baseMs) << qMin(h.Failures - 1, 20), m_maxMs);
    h.Until = now + delay;
}

void LogOnThrottle::end(const QString &user, const QByteArray &address)
{
    const auto turns = m_users.find(user);
    if (turns != m_users.end()) {
        turns->Running = false;
        if (turns->Waiting.isEmpty())
            m_users.erase(turns);
    }
    const auto load = m_addresses.find(address);
    if (load != m_addresses.end() && load->Guarded > 0) {
        --load->Guarded;
        --m_guarded;
    }
    if (load != m_addresses.end() && --load->Running <= 0 && load->Waiting <= 0)
        m_addresses.erase(load);
    m_changed.notify_all();
}

void LogOnThrottle::setWorkers(qint32 workers)
{
    std::lock_guard lock(m_lock);
    m_workerBound = qMax(1, workers / 2);
}

qint64 LogOnThrottle::begin(const QString &user, const QByteArray &address,
                            const QList<QByteArray> &knownAddresses, const QByteArray &ticket,
                            QByteArray &told)
{
    told.clear();
    std::unique_lock lock(m_lock);
    AddressLoad &load = m_addresses[address];
    if (load.Running + load.Waiting >= kLogOnsPerAddress)
        return kRetryMs;
    std::optional<quint64> place;
    const auto forget = [&] {
        if (load.Running <= 0 && load.Waiting <= 0)
            m_addresses.remove(address);
    };
    {
        // A log-on that a failed one holds off takes no worker while it is held: it is told at
        // once when to try again. One from an address that failed holds its worker for its turn
        // only while such log-ons hold fewer than their part of the workers. Requests with a
        // session, log-ons checked at once, and those that only wait for the user's log-on before
        // them (the check of a password, not a hold) keep the other workers: many workstations of
        // one user that log on together are all served.
        // Held log-ons come back in the order they were told, each with its ticket, so that
        // guesses that come back first, from other addresses or from the same one, never keep a
        // right password out for good. The user's own addresses take part only once a log-on of
        // the user failed there.
        const qint64 now = steadyMs();
        if (m_usedTickets.size() > 10000)
            m_usedTickets.removeIf([&](const auto &it) { return it.value() < now; });
        const Waiter probe{0, address, knownAddresses.contains(address)};
        const bool inTurn = !probe.Known || m_holds.contains(pairEntry(user, address));
        place = ticket.isEmpty() ? std::nullopt : placeOf(user, address, ticket, now);
        if (const qint64 hold = waitOf(user, probe, now); hold > 0) {
            if (inTurn)
                told = tell(user, address, place, now + hold);
            forget();
            return hold;
        }
        if (inTurn)
            if (const qint64 turn = turnOf(user, place, now); turn > 0) {
                told = tell(user, address, place, now);
                forget();
                return turn;
            }
        if (holdOf(addressEntry(address), now) > 0 && m_guarded >= m_workerBound) {
            forget();
            return kRetryMs;
        }
    }
    ++load.Waiting;
    ++m_guarded;
    UserTurns &mine = m_users[user];
    const Waiter me{mine.Next++, address, knownAddresses.contains(address)};
    mine.Waiting.append(me);
    const auto leave = [&] {
        --m_guarded;
        UserTurns &turns = m_users[user];
        turns.Waiting.removeIf([&](const Waiter &w) { return w.Ticket == me.Ticket; });
        if (!turns.Running && turns.Waiting.isEmpty())
            m_users.remove(user);
        const auto load = m_addresses.find(address);
        if (load != m_addresses.end() && --load->Waiting <= 0 && load->Running <= 0)
            m_addresses.erase(load);
        m_changed.notify_all();
    };
    const auto giveUp = std::chrono::steady_clock::now() + kTurnWait;
    for (;;) {
        const qint64 now = steadyMs();
        // A log-on that came before any failed, and that a failure since holds off, leaves its
        // worker as one that came after: a wave of guesses that arrive together is held as one.
        if (const qint64 hold = waitOf(user, me, now); hold > 0) {
            // Its ticket, used up on its turn, keeps its place.
            if (place)
                m_usedTickets.remove(*place);
            told = tell(user, address, place, now + hold);
            leave();
            return hold;
        }
        if (holdOf(addressEntry(address), now) > 0 && m_guarded > m_workerBound) {
            leave();
            return kRetryMs;
        }
        // The first log-on of the user that may be checked now goes, once none of the user's is.
        const UserTurns &turns = m_users[user];
        if (!turns.Running) {
            const auto first =
                std::find_if(turns.Waiting.cbegin(), turns.Waiting.cend(),
                             [&](const Waiter &w) { return waitOf(user, w, now) == 0 && mayRun(w, now); });
            if (first != turns.Waiting.cend() && first->Ticket == me.Ticket)
                break;
        }
        const auto wake =
            std::min(giveUp, std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryMs));
        if (m_changed.wait_until(lock, wake) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= giveUp) {
            leave();
            return kRetryMs;
        }
    }
    leave();
    // Holds that ended long ago are forgotten, so the table stays small.
    const qint64 now = steadyMs();
    if (m_holds.size() > 10000)
        m_holds.removeIf([&](const auto &it) { return it.value().Until + m_maxMs < now; });
    if (m_told.size() > 10000)
        m_told.removeIf([&](const auto &it) {
            return std::all_of(it.value().cbegin(), it.value().cend(),
                               [&](const Told &t) { return t.Due + kToldGraceMs < now; });
        });
    m_users[user].Running = true;
    AddressLoad &running = m_addresses[address];
    ++running.Running;
    // Checked for an address that failed: it holds its worker within the log-ons' part.
    if (holdOf(addressEntry(address), now) > 0) {
        ++running.Guarded;
        ++m_guarded;
    }
    return 0;
}

void LogOnThrottle::failed(const QString &user, const QByteArray &address)
{
    std::lock_guard lock(m_lock);
    const qint64 now = steadyMs();
    for (const QString &key : {pairEntry(user, address), userEntry(user), addressEntry(address)})
        note(key, now);
    end(user, address);
}

void LogOnThrottle::succeeded(const QString &user, const QByteArray &address)
{
    std::lock_guard lock(m_lock);
    // The pair starts afresh; the user and the address keep what others tried with them.
    m_holds.remove(pairEntry(user, address));
    end(user, address);
}

void LogOnThrottle::abandoned(const QString &user, const QByteArray &address)
{
    std::lock_guard lock(m_lock);
    end(user, address);
}

} // namespace zq::qserver
