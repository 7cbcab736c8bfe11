#pragma once

#include "platform/rtl/Exceptions.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

namespace zq::registry {

// A typed, case-insensitive registry kept in files, one file per hive in the
// text syntax of exported registry files. HKEY_LOCAL_MACHINE and
// HKEY_CLASSES_ROOT live in /etc/talvo/, HKEY_CURRENT_USER in
// ~/.config/talvo/ (mode 0600). ZQ_REGISTRY_DIR moves HKEY_CURRENT_USER; it moves
// the machine's hives too only in builds made for tests (ZQ_TEST_HIVES).
//
// Every write takes an exclusive flock on the hive's lock file, re-reads the
// hive, and replaces the file by writing a temporary file and renaming it, so
// a reader (or a crash) never meets a half-written file. Reads notice changes
// made by other processes through the file's inode, size and times. Lines of
// the file that the reader does not understand (comments, other roots' sections)
// are kept by every write. Only a regular file is read as a hive.
//
// A write that would make the hive unreadable is refused and changes nothing:
// keys more than 512 levels deep, values over 16 MiB, a file over 64 MiB.
// All functions may be called from any thread.

enum HKEY : quint32 {
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
    HKEY_USERS = 0x80000003u,
    HKEY_PERFORMANCE_DATA = 0x80000004u,
    HKEY_CURRENT_CONFIG = 0x80000005u,
    HKEY_DYN_DATA = 0x80000006u,
};

// Access rights as the callers pass them. Only the set-value and create-sub-key
// bits matter here; the two view flags select a 32- or 64-bit view, which on
// this platform is one and the same store.
constexpr quint32 KEY_QUERY_VALUE = 0x0001;
constexpr quint32 KEY_SET_VALUE = 0x0002;
constexpr quint32 KEY_CREATE_SUB_KEY = 0x0004;
constexpr quint32 KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr quint32 KEY_NOTIFY = 0x0010;
constexpr quint32 KEY_CREATE_LINK = 0x0020;
constexpr quint32 KEY_WOW64_64KEY = 0x0100;
constexpr quint32 KEY_WOW64_32KEY = 0x0200;
constexpr quint32 KEY_READ = 0x20019;
constexpr quint32 KEY_WRITE = 0x20006;
constexpr quint32 KEY_EXECUTE = 0x20019;
constexpr quint32 KEY_ALL_ACCESS = 0xF003F;

// Raw value type codes, as stored in the files ("hex(N):").
constexpr quint32 REG_NONE = 0;
constexpr quint32 REG_SZ = 1;
constexpr quint32 REG_EXPAND_SZ = 2;
constexpr quint32 REG_BINARY = 3;
constexpr quint32 REG_DWORD = 4;
constexpr quint32 REG_MULTI_SZ = 7;
constexpr quint32 REG_QWORD = 11;

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary, rdMultiString, rdInt64 };

struct TRegDataInfo
{
    TRegDataType RegData = TRegDataType::rdUnknown;
    qint32 DataSize = 0; // bytes, as the raw value holds them (UTF-16 texts with their terminator)
};

struct TRegKeyInfo
{
    qint32 NumSubKeys = 0;
    qint32 MaxSubKeyLen = 0;
    qint32 NumValues = 0;
    qint32 MaxValueLen = 0;
    qint32 MaxDataLen = 0;
};

ZQ_DECLARE_EXCEPTION(ERegistryException, rtl::Exception)

// One open key at a time, in the manner of the run-time library's registry
// class: OpenKey/CreateKey take paths relative to the open key unless they
// begin with "\"; "/" counts as "\". Key paths from outside are checked: an
// empty segment (other than a leading or trailing separator), "." or "..",
// control characters, unpaired surrogates and segments longer than 255
// characters are refused.
//
// Reads of a value of the wrong type and failed writes raise ERegistryException
// (a failed write says why); opening, creating, deleting and listing report
// failure by their result and log the reason.
class TRegistry
{
public:
    explicit TRegistry(quint32 access = KEY_ALL_ACCESS);
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;
    ~TRegistry();

    HKEY RootKey() const { return m_root; }
    void SetRootKey(HKEY root);
    quint32 Access() const { return m_access; }
    void SetAccess(quint32 access) { m_access = access; }
    // True when the view flags ask for the 32-bit view (same store here).
    bool Is32BitView() const { return (m_access & KEY_WOW64_32KEY) != 0; }

    // The open key's path below the root, without leading or trailing "\"; empty for the root.
    QString CurrentPath() const { return m_currentPath; }
    bool HasCurrentKey() const { return m_open; }

    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    void CloseKey();
    bool CreateKey(const QString &key);
    bool DeleteKey(const QString &key); // with all sub-keys and values
    bool KeyExists(const QString &key) const;
    // Copies the tree of oldName to newName in one atomic write; deletes the old one when asked.
    bool MoveKey(const QString &oldName, const QString &newName, bool deleteOld);

    bool ValueExists(const QString &name) const;
    bool DeleteValue(const QString &name);
    bool HasSubKeys() const;
    bool GetKeyNames(QStringList &list) const;
    bool GetValueNames(QStringList &list) const;
    bool GetKeyInfo(TRegKeyInfo &info) const;
    bool GetDataInfo(const QString &name, TRegDataInfo &info) const;
    TRegDataType GetDataType(const QString &name) const; // rdUnknown when missing
    qint32 GetDataSize(const QString &name) const;       // -1 when missing

    // Empty text for a missing value (as the run-time library does); raises for another type.
    QString ReadString(const QString &name) const;
    QString ReadExpandString(const QString &name) const { return ReadString(name); }
    qint32 ReadInteger(const QString &name) const; // DWORD (or a QWORD that fits)
    qint64 ReadInt64(const QString &name) const;   // QWORD or DWORD
    bool ReadBool(const QString &name) const { return ReadInteger(name) != 0; }
    QByteArray ReadBinaryData(const QString &name) const; // binary or unknown types
    QStringList ReadMultiString(const QString &name) const;
    // The stored bytes of any type, with its raw type code.
    QByteArray ReadRawData(const QString &name, quint32 *type = nullptr) const;

    void WriteString(const QString &name, const QString &value);
    void WriteExpandString(const QString &name, const QString &value);
    void WriteInteger(const QString &name, qint32 value);
    void WriteInt64(const QString &name, qint64 value);
    void WriteBool(const QString &name, bool value) { WriteInteger(name, value ? 1 : 0); }
    void WriteBinaryData(const QString &name, const QByteArray &value);
    void WriteMultiString(const QString &name, const QStringList &value);
    void WriteRawData(const QString &name, quint32 type, const QByteArray &value);

    // Checks and normalises a key path: "/" becomes "\", a leading and a trailing
    // separator are dropped (leading one reported through absolute). False for a
    // path that could leave its key or break the store.
    static bool NormalizeKeyPath(const QString &key, QString &normalized, bool *absolute = nullptr);
    // The file that holds a hive (for diagnostics and tests); empty for an unsupported root.
    static QString HiveFileName(HKEY root);
    // A number that changes whenever what a hive holds may have changed (written here, replaced by
    // another process, unreadable for a while); the file is checked as a read checks it. Numbers
    // are unique across hives, so a caller keeps a value read after taking the stamp until the stamp
    // differs. 0 for a root without a store.
    [[nodiscard]] static quint64 ChangeStamp(HKEY root);

private:
    bool resolve(const QString &key, QString &full) const;
    void requireWritable(const QString &name) const;

    HKEY m_root = HKEY_CURRENT_USER;
    quint32 m_access = KEY_ALL_ACCESS;
    bool m_open = false;
    QString m_currentPath;
};

} // namespace zq::registry
