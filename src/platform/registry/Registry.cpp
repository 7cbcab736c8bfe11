/*
 * Implements TRegistry as a thin layer over the hives. A call resolves its path against the open
 * key, fetches the hive of the root key and runs a lambda on the key tree while the hive is
 * locked. What stays between calls is the path of the open key and not a pointer into the tree, so
 * the key is looked up again each time and may turn out to be gone. The typed reads and writes
 * convert to and from the raw bytes that ReadRawData and WriteRawData move. A lambda passed to
 * modify returns whether it changed the tree, and that result decides whether the file is saved.
 */
#include "platform/registry/Registry.h"

#include "platform/registry/Logging.h"
#include "platform/registry/RegistryStore_p.h"

using namespace zq::rtl;

namespace zq::registry {

using zqreg::Hive;
using zqreg::Key;
using zqreg::Value;

namespace {

// Clears list and lets add fill it from the key at path; false when the root
// has no store or the key does not exist.
template <typename Add> bool namesAt(HKEY rootKey, const QString &path, QStringList &list, Add add)
{
    Hive *hive = zqreg::hiveFor(rootKey);
    list.clear();
    if (!hive)
        return false;
    bool found = false;
    hive->read([&](const Key &root) {
        if (const Key *k = root.find(path)) {
            found = true;
            // The key may be used only while read holds the hive's lock, so add has to copy what
            // it needs.
            add(*k);
        }
    });
    // When the hive cannot be read the lambda does not run, so the result is the same as for a
    // missing key.
    return found;
}

// Gives the text in the machine's byte order: "ab" takes 6 bytes, two for each unit and two for
// the zero. An empty text still gives the 2 bytes of the terminator.
QByteArray utf16Bytes(const QString &s)
{
    // With the terminator, as the raw value of a text holds it.
    QByteArray b(reinterpret_cast<const char *>(s.utf16()), (s.size() + 1) * 2);
    return b;
}

// Stops at the first zero unit or at the end of the data, so a text stored without a terminator is
// read whole. An odd last byte is dropped: 5 bytes count as 2 units.
QString textOf(const QByteArray &d)
{
    qsizetype units = d.size() / 2;
    const auto *p = reinterpret_cast<const char16_t *>(d.constData());
    qsizetype n = 0;
    while (n < units && p[n] != 0)
        ++n;
    return QString(reinterpret_cast<const QChar *>(p), n);
}

// Codes not listed here, REG_NONE among them, become rdUnknown, which ReadBinaryData accepts.
TRegDataType dataTypeOf(quint32 type)
{
    switch (type) {
    case REG_SZ:
        return TRegDataType::rdString;
    case REG_EXPAND_SZ:
        return TRegDataType::rdExpandString;
    case REG_DWORD:
        return TRegDataType::rdInteger;
    case REG_BINARY:
        return TRegDataType::rdBinary;
    case REG_MULTI_SZ:
        return TRegDataType::rdMultiString;
    case REG_QWORD:
        return TRegDataType::rdInt64;
    default:
        return TRegDataType::rdUnknown;
    }
}

// Reads little-endian data from the highest byte down: 2C 01 00 00 gives 0x12C, which is 300.
// Bytes after the eighth are ignored and empty data gives 0.
quint64 numberOf(const QByteArray &d)
{
    quint64 n = 0;
    for (qsizetype i = std::min<qsizetype>(d.size(), 8) - 1; i >= 0; --i)
        n = (n << 8) | static_cast<unsigned char>(d[i]);
    return n;
}

// The reverse of numberOf: byte i takes the eight bits from 8 * i upward, so 300 in 4 bytes
// becomes 2C 01 00 00. Shifting keeps this order the same on any machine.
QByteArray numberBytes(quint64 n, int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    return b;
}

[[noreturn]] void raiseFmt(const char *fmt, const QString &name)
{
    throw ERegistryException(QString::fromLatin1(fmt).arg(name));
}

// Both texts go in with one arg call, so a "%2" inside the name is not taken for the place of the
// reason.
[[noreturn]] void raiseSetFailed(const QString &name, const QString &why)
{
    throw ERegistryException(QStringLiteral("Failed to set data for '%1': %2").arg(name, why));
}

// Counts levels below the root: "" is 0, "A" is 1, "A\B" is 2. The path must be normalised, as a
// stray separator would count as a level.
int depthOf(const QString &path)
{
    return path.isEmpty() ? 0 : int(path.count(u'\\')) + 1;
}

QString tooDeep(const QString &path, int depth)
{
    return QStringLiteral("key %1 would lie %2 levels deep, more than %3")
        .arg(path)
        .arg(depth)
        .arg(zqreg::kMaxKeyDepth);
}

// Creates the key at a normalised path with its missing parents; false (with
// a log line) when the hive refused.
bool createKey(HKEY rootKey, const QString &full)
{
    Hive *hive = zqreg::hiveFor(rootKey);
    if (!hive)
        return false;
    QString error;
    const bool ok = hive->modify(
        [&](Key &root) {
            // For a key that exists already modify reports success with no error text, so the call
            // succeeds without a save.
            if (root.find(full))
                return false;
            // This test has to come before root.create: modify does not undo what a lambda did
            // before returning false, so the tree in memory would no longer match the file.
            if (depthOf(full) > zqreg::kMaxKeyDepth) {
                error = tooDeep(full, depthOf(full));
                return false;
            }
            root.create(full);
            return true;
        },
        &error);
    // A refusal for depth leaves ok true, because modify takes false from the lambda for "nothing
    // to save"; the text in error is what gives it away.
    if (ok && error.isEmpty())
        return true;
    qCWarning(lcRegistry) << "cannot create registry key" << full << ":" << error;
    return false;
}

} // namespace

TRegistry::TRegistry(quint32 access) : m_access(access) {}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(HKEY root)
{
    // The open path belongs to the old root and must not be applied to the new one. Setting the
    // same root again keeps the key open.
    if (root != m_root) {
        CloseKey();
        m_root = root;
    }
}

// "/A/B/" gives "A\B" with absolute set to true. When a path is refused, normalized is left empty.
bool TRegistry::NormalizeKeyPath(const QString &key, QString &normalized, bool *absolute)
{
    QString p = key;
    p.replace(u'/', u'\\');
    const bool abs = p.startsWith(u'\\');
    if (absolute)
        *absolute = abs;
    if (abs)
        p.remove(0, 1);
    // One trailing separator is dropped; after a second one an empty segment remains, and the loop
    // below refuses the path.
    if (p.endsWith(u'\\'))
        p.chop(1);
    normalized.clear();
    // Both "" and "\" end here as valid paths; absolute tells them apart, and resolve makes the
    // open key of the first and the root of the second.
    if (p.isEmpty())
        return true;
    const QStringList segs = p.split(u'\\');
    for (const QString &seg : segs) {
        if (seg.isEmpty() || seg == u"." || seg == u".." || seg.size() > 255 || !zqreg::isLineText(seg))
            return false;
    }
    normalized = p;
    return true;
}

QString TRegistry::HiveFileName(HKEY root)
{
    return zqreg::hiveFilePath(root);
}

// The stamps of hives start at 1, so 0 cannot be mistaken for one of them.
quint64 TRegistry::ChangeStamp(HKEY root)
{
    Hive *hive = zqreg::hiveFor(root);
    return hive ? hive->changeStamp() : 0;
}

// With "A\B" open, "C" gives "A\B\C", "\C" gives "C", "" gives "A\B" and "\" gives the empty path
// of the root. On false, full is not touched.
bool TRegistry::resolve(const QString &key, QString &full) const
{
    bool abs = false;
    QString norm;
    if (!NormalizeKeyPath(key, norm, &abs))
        return false;
    if (abs || !m_open || m_currentPath.isEmpty())
        full = norm;
    else
        full = norm.isEmpty() ? m_currentPath : m_currentPath + u'\\' + norm;
    return true;
}

// The members change only after the last test has passed, so a failed call leaves the earlier key
// open.
bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    QString full;
    Hive *hive = zqreg::hiveFor(m_root);
    if (!hive || !resolve(key, full))
        return false;
    bool found = false;
    // A hive that cannot be read fails here and does not count as a missing key, which canCreate
    // would then try to create.
    if (!hive->read([&](const Key &root) { found = root.find(full) != nullptr; }))
        return false;
    if (!found) {
        // If another process creates the key between the read above and this call, createKey finds
        // it and still succeeds.
        if (!canCreate || (m_access & KEY_CREATE_SUB_KEY) == 0 || !createKey(m_root, full))
            return false;
    }
    m_open = true;
    // The path keeps the caller's spelling, which may differ in case from the stored key, so
    // comparisons have to fold it as DeleteKey does.
    m_currentPath = full;
    return true;
}

// KEY_READ holds neither KEY_SET_VALUE nor KEY_CREATE_SUB_KEY. The reduced rights stay in m_access
// after the call, even after a failed one, until SetAccess gives others.
bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    // Keep the view flags; drop the write rights.
    m_access = KEY_READ | (m_access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY));
    return OpenKey(key, false);
}

void TRegistry::CloseKey()
{
    m_open = false;
    m_currentPath.clear();
}

// Does not open the key it creates. An empty full path means the root, which needs no creating and
// is refused.
bool TRegistry::CreateKey(const QString &key)
{
    QString full;
    return resolve(key, full) && !full.isEmpty() && createKey(m_root, full);
}

bool TRegistry::DeleteKey(const QString &key)
{
    QString full;
    Hive *hive = zqreg::hiveFor(m_root);
    // The root has no parent to be erased from, so an empty path is refused.
    if (!hive || !resolve(key, full) || full.isEmpty())
        return false;
    bool found = false;
    QString error;
    const bool ok = hive->modify(
        [&](Key &root) {
            // "A\B\C" is cut at the last separator into the parent "A\B" and the leaf "C". A
            // top-level key has no separator and hangs directly on the root.
            const qsizetype sep = full.lastIndexOf(u'\\');
            Key *parent = sep < 0 ? &root : root.find(full.left(sep));
            const QString leaf = sep < 0 ? full : full.mid(sep + 1);
            // Erasing the entry destroys the key with everything below it. If nothing was erased,
            // the lambda returns false and no file is written.
            found = parent && parent->subKeys.erase(zqreg::foldName(leaf)) > 0;
            return found;
        },
        &error);
    if (!ok)
        qCWarning(lcRegistry) << "cannot delete registry key" << full << ":" << error;
    // The open key is gone if it was the deleted one or lay below it. The separator added to the
    // prefix keeps "A\BC" open when "A\B" is deleted.
    if (ok && found && m_open &&
        (zqreg::foldName(m_currentPath) == zqreg::foldName(full) ||
         zqreg::foldName(m_currentPath).startsWith(zqreg::foldName(full) + u'\\')))
        CloseKey();
    return ok && found;
}

bool TRegistry::KeyExists(const QString &key) const
{
    QString full;
    Hive *hive = zqreg::hiveFor(m_root);
    if (!hive || !resolve(key, full))
        return false;
    bool found = false;
    hive->read([&](const Key &root) { found = root.find(full) != nullptr; });
    return found;
}

bool TRegistry::MoveKey(const QString &oldName, const QString &newName, bool deleteOld)
{
    QString from, to;
    Hive *hive = zqreg::hiveFor(m_root);
    if (!hive || !resolve(oldName, from) || !resolve(newName, to) || from.isEmpty() || to.isEmpty())
        return false;
    const QString ff = zqreg::foldName(from), ft = zqreg::foldName(to);
    // Neither key may lie within the other: after "A" is copied to "A\B", deleting "A" would take
    // the copy with it. Because the names are folded, a change of case alone, "Key" to "KEY", is
    // refused as well.
    if (ff == ft || ft.startsWith(ff + u'\\') || ff.startsWith(ft + u'\\'))
        return false;
    bool done = false;
    QString error;
    const bool ok = hive->modify(
        [&](Key &root) {
            const Key *src = root.find(from);
            // Nothing is merged into an existing target. Both cases leave done false and error
            // empty, so the caller gets false without a log line.
            if (!src || root.find(to))
                return false;
            // The deepest key of the copied tree counts: a target at level 3 and a source of
            // height 2 reach level 5.
            const int depth = depthOf(to) + src->height();
            if (depth > zqreg::kMaxKeyDepth) {
                error = tooDeep(to, depth);
                return false;
            }
            // The source is cloned and not moved, since it has to stay when deleteOld is false.
            std::unique_ptr<Key> copy = src->clone();
            Key *target = root.create(to);
            // The move assignment below replaces the name too, so the copy first takes over the
            // target's; otherwise the new key would carry the source's last segment.
            copy->name = target->name;
            *target = std::move(*copy);
            if (deleteOld) {
                const qsizetype sep = from.lastIndexOf(u'\\');
                // The parent is sure to exist, as src was found below it in this same lambda.
                Key *parent = sep < 0 ? &root : root.find(from.left(sep));
                parent->subKeys.erase(zqreg::foldName(sep < 0 ? from : from.mid(sep + 1)));
            }
            done = true;
            return true;
        },
        &error);
    // A move that would lie too deep comes back with ok true and a text in error, so both are
    // tested.
    if (!ok || !error.isEmpty())
        qCWarning(lcRegistry) << "cannot move registry key" << from << "to" << to << ":" << error;
    return ok && done;
}

bool TRegistry::ValueExists(const QString &name) const
{
    TRegDataInfo info;
    return GetDataInfo(name, info);
}

// Without an open key or the right to set values the result is false and nothing is logged.
bool TRegistry::DeleteValue(const QString &name)
{
    Hive *hive = zqreg::hiveFor(m_root);
    if (!hive || !m_open || (m_access & KEY_SET_VALUE) == 0)
        return false;
    bool found = false;
    const QString path = m_currentPath;
    QString error;
    const bool ok = hive->modify(
        [&](Key &root) {
            Key *k = root.find(path);
            found = k && k->removeValue(name);
            return found;
        },
        &error);
    if (!ok)
        qCWarning(lcRegistry) << "cannot delete registry value" << name << "of" << path << ":" << error;
    return ok && found;
}

bool TRegistry::HasSubKeys() const
{
    TRegKeyInfo info;
    return GetKeyInfo(info) && info.NumSubKeys > 0;
}

// With no key open this lists the root's sub-keys, whereas GetDataInfo and ReadRawData find
// nothing then.
bool TRegistry::GetKeyNames(QStringList &list) const
{
    return namesAt(m_root, m_open ? m_currentPath : QString(), list, [&list](const Key &k) {
        // The map's own key f is the folded name; c->name has the spelling to show.
        for (const auto &[f, c] : k.subKeys)
            list.append(c->name);
    });
}

bool TRegistry::GetValueNames(QStringList &list) const
{
    return namesAt(m_root, m_open ? m_currentPath : QString(), list, [&list](const Key &k) {
        for (const Value &v : k.values())
            list.append(v.name);
    });
}

// Name lengths count UTF-16 units, without a terminator, while MaxDataLen counts bytes. A false
// result leaves zeros in info.
bool TRegistry::GetKeyInfo(TRegKeyInfo &info) const
{
    Hive *hive = zqreg::hiveFor(m_root);
    info = TRegKeyInfo();
    if (!hive)
        return false;
    bool found = false;
    const QString path = m_open ? m_currentPath : QString();
    hive->read([&](const Key &root) {
        const Key *k = root.find(path);
        if (!k)
            return;
        found = true;
        info.NumSubKeys = qint32(k->subKeys.size());
        for (const auto &[f, c] : k->subKeys)
            info.MaxSubKeyLen = std::max<qint32>(info.MaxSubKeyLen, qint32(c->name.size()));
        info.NumValues = qint32(k->values().size());
        for (const Value &v : k->values()) {
            info.MaxValueLen = std::max<qint32>(info.MaxValueLen, qint32(v.name.size()));
            info.MaxDataLen = std::max<qint32>(info.MaxDataLen, qint32(v.data.size()));
        }
    });
    return found;
}

bool TRegistry::GetDataInfo(const QString &name, TRegDataInfo &info) const
{
    info = TRegDataInfo();
    quint32 type = 0;
    bool found = false;
    Hive *hive = zqreg::hiveFor(m_root);
    if (!hive || !m_open)
        return false;
    hive->read([&](const Key &root) {
        const Key *k = root.find(m_currentPath);
        const Value *v = k ? k->findValue(name) : nullptr;
        if (v) {
            found = true;
            type = v->type;
            info.DataSize = qint32(v->data.size());
        }
    });
    // For a missing value type is still 0, which gives rdUnknown with a size of 0.
    info.RegData = dataTypeOf(type);
    return found;
}

TRegDataType TRegistry::GetDataType(const QString &name) const
{
    TRegDataInfo info;
    GetDataInfo(name, info);
    return info.RegData;
}

// The missing value needs -1 because 0 is the size of a value that exists without data.
qint32 TRegistry::GetDataSize(const QString &name) const
{
    TRegDataInfo info;
    return GetDataInfo(name, info) ? info.DataSize : -1;
}

QByteArray TRegistry::ReadRawData(const QString &name, quint32 *type) const
{
    Hive *hive = zqreg::hiveFor(m_root);
    bool found = false;
    QByteArray data;
    if (hive && m_open)
        hive->read([&](const Key &root) {
            const Key *k = root.find(m_currentPath);
            if (const Value *v = k ? k->findValue(name) : nullptr) {
                found = true;
                // The data is copied out under the lock, as v may not be used once read has
                // returned.
                data = v->data;
                if (type)
                    *type = v->type;
            }
        });
    // A missing value, no open key and an unreadable hive all raise the same exception here.
    if (!found)
        raiseFmt("Failed to get data for '%1'", name);
    return data;
}

QString TRegistry::ReadString(const QString &name) const
{
    // ReadRawData raises for a missing value, so the size is asked for first to return an empty
    // text instead.
    if (GetDataSize(name) < 0)
        return QString();
    quint32 type = 0;
    const QByteArray d = ReadRawData(name, &type);
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        raiseFmt("Invalid data type for '%1'", name);
    return textOf(d);
}

qint32 TRegistry::ReadInteger(const QString &name) const
{
    quint32 type = 0;
    const QByteArray d = ReadRawData(name, &type);
    // The size is tested along with the type, since WriteRawData stores data of any length under
    // any type code.
    if (type == REG_DWORD && d.size() == 4)
        return qint32(quint32(numberOf(d)));
    if (type == REG_QWORD && d.size() == 8) {
        const qint64 n = qint64(numberOf(d));
        // A QWORD of 2147483647 still fits; 2147483648 raises and is not cut down to a wrong
        // number.
        if (n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max())
            return qint32(n);
    }
    raiseFmt("Invalid data type for '%1'", name);
}

qint64 TRegistry::ReadInt64(const QString &name) const
{
    quint32 type = 0;
    const QByteArray d = ReadRawData(name, &type);
    if (type == REG_QWORD && d.size() == 8)
        return qint64(numberOf(d));
    // The step through qint32 carries the sign over: FF FF FF FF becomes -1 and not 4294967295.
    if (type == REG_DWORD && d.size() == 4)
        return qint32(quint32(numberOf(d)));
    raiseFmt("Invalid data type for '%1'", name);
}

QByteArray TRegistry::ReadBinaryData(const QString &name) const
{
    quint32 type = 0;
    const QByteArray d = ReadRawData(name, &type);
    // REG_NONE and type codes dataTypeOf does not list pass too; texts, lists and numbers are
    // refused.
    if (dataTypeOf(type) != TRegDataType::rdBinary && dataTypeOf(type) != TRegDataType::rdUnknown)
        raiseFmt("Invalid data type for '%1'", name);
    return d;
}

QStringList TRegistry::ReadMultiString(const QString &name) const
{
    quint32 type = 0;
    const QByteArray d = ReadRawData(name, &type);
    if (type != REG_MULTI_SZ)
        raiseFmt("Invalid data type for '%1'", name);
    QStringList list;
    const auto *p = reinterpret_cast<const QChar *>(d.constData());
    const qsizetype units = d.size() / 2;
    qsizetype start = 0;
    // The loop includes i == units, so a last item without a terminator is still taken. For the
    // units a, 0, b, c, 0, 0 it appends "a" at i = 1 and "bc" at i = 4; at i = 5 start is 5 too,
    // which ends the list.
    for (qsizetype i = 0; i <= units; ++i) {
        if (i == units || p[i].unicode() == 0) {
            if (i == start)
                break; // the empty string ends the list
            list.append(QString(p + start, i - start));
            start = i + 1;
        }
    }
    return list;
}

void TRegistry::requireWritable(const QString &name) const
{
    if (!m_open)
        raiseSetFailed(name, QStringLiteral("no key is open"));
    if ((m_access & KEY_SET_VALUE) == 0)
        raiseSetFailed(name, QStringLiteral("the key is open for reading only"));
    // The hive file is a text of lines, so a line break in a name would tear its entry apart. An
    // empty name passes.
    if (!zqreg::isLineText(name))
        raiseSetFailed(name, QStringLiteral("the name holds control characters or unpaired surrogates"));
}

void TRegistry::WriteRawData(const QString &name, quint32 type, const QByteArray &value)
{
    requireWritable(name);
    // A value of exactly kMaxValueBytes is accepted.
    if (value.size() > zqreg::kMaxValueBytes)
        raiseSetFailed(name,
                       QStringLiteral("the value of %1 bytes is larger than the %2 bytes a value may hold")
                           .arg(value.size())
                           .arg(zqreg::kMaxValueBytes));
    Hive *hive = zqreg::hiveFor(m_root);
    if (!hive)
        raiseSetFailed(name, QStringLiteral("the root key has no store"));
    const QString path = m_currentPath;
    bool keyFound = false;
    QString error;
    const bool ok = hive->modify(
        [&](Key &root) {
            Key *k = root.find(path);
            if (!k)
                return false;
            keyFound = true;
            // Writing what is already there saves nothing and counts as success, since keyFound is
            // set before this test.
            if (const Value *v = k->findValue(name); v && v->type == type && v->data == value)
                return false;
            k->setValue(name, type, value);
            return true;
        },
        &error);
    if (!ok)
        raiseSetFailed(name, error);
    // The key was open, but a process or another TRegistry may have deleted it since; modify
    // itself sees no error in that.
    if (!keyFound)
        raiseSetFailed(name, QStringLiteral("key %1 no longer exists").arg(path));
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    WriteRawData(name, REG_SZ, utf16Bytes(value));
}

void TRegistry::WriteExpandString(const QString &name, const QString &value)
{
    WriteRawData(name, REG_EXPAND_SZ, utf16Bytes(value));
}

// A negative number is stored as its two's complement: -1 becomes FF FF FF FF, which ReadInteger
// turns back into -1.
void TRegistry::WriteInteger(const QString &name, qint32 value)
{
    WriteRawData(name, REG_DWORD, numberBytes(quint32(value), 4));
}

void TRegistry::WriteInt64(const QString &name, qint64 value)
{
    WriteRawData(name, REG_QWORD, numberBytes(quint64(value), 8));
}

void TRegistry::WriteBinaryData(const QString &name, const QByteArray &value)
{
    WriteRawData(name, REG_BINARY, value);
}

// The items "a" and "bc" become the units a, 0, b, c, 0 and a closing 0, 12 bytes in all.
void TRegistry::WriteMultiString(const QString &name, const QStringList &value)
{
    QByteArray b;
    for (const QString &s : value) {
        if (s.isEmpty())
            continue; // an empty item would end the list early
        b += QByteArray(reinterpret_cast<const char *>(s.utf16()), (s.size() + 1) * 2);
    }
    // The closing empty string. An empty list is stored as these 2 bytes alone and is read back as
    // empty.
    b += QByteArray(2, '\0');
    WriteRawData(name, REG_MULTI_SZ, b);
}

} // namespace zq::registry
