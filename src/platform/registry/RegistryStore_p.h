#pragma once

// The file store under TRegistry: one parsed tree per hive file, shared by the
// whole process, refreshed when the file changes.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>

namespace zq::registry {

namespace zqreg {

// Case folding of key and value names: each UTF-16 code unit on its own.
QString foldName(const QString &name);

struct Value
{
    QString name; // as written first (case kept)
    quint32 type = 0;
    QByteArray data; // raw bytes: UTF-16LE texts with terminator, little-endian numbers
};

struct Key
{
    QString name;
    QList<Value> values;                             // in order of creation
    std::map<QString, std::unique_ptr<Key>> subKeys; // by folded name

    Value *findValue(const QString &name);
    const Value *findValue(const QString &name) const;
    Key *child(const QString &name) const;
    // Walks a normalised path ("a\b\c"; empty = this key); null when a segment is missing.
    Key *find(const QString &path) const;
    // Walks and creates missing segments.
    Key *create(const QString &path);
    std::unique_ptr<Key> clone() const;
};

// Parsing and writing of the text form. parseHive skips lines it does not
// understand; sections for another root are ignored.
void parseHive(const QByteArray &bytes, const QString &rootName, Key &root);
QByteArray serializeHive(const Key &root, const QString &rootName);
// True when a value name can be stored (no control characters).
bool isStorableValueName(const QString &name);

class Hive
{
public:
    Hive(QString filePath, QString rootName, bool privateFile);

    // Runs f on the current tree (re-read first when the file changed).
    // False when the hive cannot be read (then f is not called).
    bool read(const std::function<void(const Key &)> &f);
    // Locks the hive, re-reads it, runs f; f returns true when it changed the
    // tree, which is then written atomically. False (with a reason in error)
    // when the hive could not be locked, read or written.
    bool modify(const std::function<bool(Key &)> &f, QString *error = nullptr);

    const QString &filePath() const { return m_path; }

private:
    struct Signature
    {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        bool exists = false;
        bool operator==(const Signature &) const = default;
    };
    bool refreshLocked(bool force);
    bool loadLocked(Signature sig);
    bool saveLocked(QString *error);
    static Signature statFile(const QString &path);
    static Signature signatureOf(const struct stat &st);

    QString m_path;
    QString m_rootName;
    bool m_private;
    std::mutex m_mutex;
    Key m_root;
    QByteArray m_bytes; // the file's text that m_root was parsed from (or written as)
    Signature m_sig;
    bool m_loaded = false;
};

// The hive for a root key's file, or null for a root that has no store.
Hive *hiveFor(quint32 root);
QString hiveFilePath(quint32 root);

} // namespace zqreg

} // namespace zq::registry
