#include "QueueServer.h"

#include "services/zqConfigManager.h"

#include "platform/rtl/Exceptions.h"

#include <QtNetwork/QHostAddress>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

using namespace zq::rtl;

namespace zq::qserver {

namespace {

const QString kUsersNode = QStringLiteral("/talvo/Software/talvo yonx daemon/Users");
const QString kBasicsNode = QStringLiteral("/talvo/Software/talvo yonx daemon/Basics");
constexpr int kRounds = 310000;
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

QString hashPassword(const QString &password)
{
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
        throw Exception(QStringLiteral("no random bytes for the password salt"));
    const QByteArray hash = pbkdf2(password.toUtf8(), salt, kRounds);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kRounds)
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

UserStore::UserStore(const QString &connectionString)
    : m_cfg(std::make_unique<TzqConfigManager>(false, connectionString, QStringLiteral("zq_configuration")))
{
    if (!m_cfg->Message.isEmpty())
        throw Exception(QStringLiteral("configuration tree: ") + m_cfg->Message);
    // Several servers share the tree: nothing read is kept.
    m_cfg->CacheCheckTime = 0;
}

UserStore::~UserStore() = default;

QString UserStore::userKey(const QString &user)
{
    return kUsersNode + u'/' + TzqConfigManager::EncodeKeyPart(user);
}

void UserStore::addUser(const QString &user, const QString &password, const QString &rights,
                        const QString &applications)
{
    if (user.trimmed().isEmpty())
        throw Exception(QStringLiteral("a user needs a name"));
    if (password.isEmpty())
        throw Exception(QStringLiteral("a user needs a password"));
    const QString hash = hashPassword(password);
    std::lock_guard lock(m_lock);
    const QString key = userKey(user);
    if (!m_cfg->SetConfigValue(key, QStringLiteral("PasswordHash"), Variant(hash)) ||
        !m_cfg->SetConfigValue(key, QStringLiteral("Rights"), Variant(rights)) ||
        !m_cfg->SetConfigValue(key, QStringLiteral("Applications"), Variant(applications)))
        throw Exception(QStringLiteral("the user could not be written: ") + m_cfg->Message);
}

bool UserStore::exists(const QString &user)
{
    std::lock_guard lock(m_lock);
    return !m_cfg->GetConfigValue(userKey(user), QStringLiteral("PasswordHash"), Variant(QString()), false)
                .toString()
                .isEmpty();
}

bool UserStore::checkPassword(const QString &user, const QString &password)
{
    QString stored;
    {
        std::lock_guard lock(m_lock);
        stored =
            m_cfg->GetConfigValue(userKey(user), QStringLiteral("PasswordHash"), Variant(QString()), false)
                .toString();
    }
    return !stored.isEmpty() && verifyPassword(password, stored);
}

QStringList UserStore::rights(const QString &user)
{
    std::lock_guard lock(m_lock);
    return splitList(
        m_cfg->GetConfigValue(userKey(user), QStringLiteral("Rights"), Variant(QString()), false).toString(),
        u',');
}

QStringList UserStore::applications(const QString &user)
{
    std::lock_guard lock(m_lock);
    return splitList(
        m_cfg->GetConfigValue(userKey(user), QStringLiteral("Applications"), Variant(QString()), false)
            .toString(),
        u';');
}

Variant UserStore::basicsValue(const QString &name, const Variant &Default)
{
    std::lock_guard lock(m_lock);
    return m_cfg->GetConfigValue(kBasicsNode, name, Default, false);
}

} // namespace zq::qserver
