#pragma once

// The file store under TRegistry: one parsed tree per hive file, shared by the
// whole process, refreshed when the file changes.

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace zq::registry {

namespace zqreg {

// What a hive may hold. Every write is checked against these so that a hive
// never grows into one that cannot be read back.
// A hive file larger than this is refused on reading, and a write that would
// make it larger is refused.
constexpr qint64 kMaxHiveBytes = 64 * 1024 * 1024;
// Keys are created at most this many levels below the root: each level's
// section repeats the whole path, so the file grows with the square of the depth.
constexpr int kMaxKeyDepth = 512;
// A value's hex form takes three bytes for each byte of data; a larger value
// would not fit into a hive on its own.
constexpr qsizetype kMaxValueBytes = 16 * 1024 * 1024;

// Case folding of key and value names: each UTF-16 code unit on its own.
QString foldName(const QString &name);

// True when a text has one form within a line of the file: no control
// characters and no unpaired surrogate (which UTF-8 cannot hold). Key and
// value names must be such texts; other texts are written as hex.
bool isLineText(QStringView name);

struct Value
{
    QString name; // as written first (case kept)
    quint32 type = 0;
    QByteArray data; // raw bytes: UTF-16LE texts with terminator, little-endian numbers
    // Lines of the file above this value that the reader did not understand
    // (comments, foreign forms), each with its CR LF, written back as they stood.
    QByteArray before;
};

struct Key
{
    Key() = default;
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    Key(Key &&other) noexcept;
    Key &operator=(Key &&other) noexcept;
    // Trees from outside may be arbitrarily deep: they are freed without recursion.
    ~Key();

    QString name;
    std::map<QString, std::unique_ptr<Key>> subKeys; // by folded name
    // Lines below the last value that the reader did not understand (see Value::before).
    QByteArray trailing;

    const std::vector<Value> &values() const { return m_values; } // in order of creation
    Value *findValue(const QString &name);
    const Value *findValue(const QString &name) const;
    // Replaces the data of the value of that name, or appends a new value;
    // the value's first spelling and the lines above it stay.
    Value &setValue(const QString &name, quint32 type, const QByteArray &data);
    // Lines kept above the removed value move to the next one (or below the last).
    bool removeValue(const QString &name);

    Key *child(const QString &name) const;
    // Walks a normalised path ("a\b\c"; empty = this key); null when a segment is missing.
    Key *find(const QString &path) const;
    // Walks and creates missing segments.
    Key *create(const QString &path);
    std::unique_ptr<Key> clone() const;
    // Levels of keys below this one (0 for a key without sub-keys).
    int height() const;
    // Drops values, sub-keys and kept lines.
    void clear();

private:
    std::vector<Value> m_values;
    QHash<QString, qsizetype> m_index; // folded name -> position in m_values
};

// A parsed hive file: the tree of its root, and the lines outside the root's
// sections (other roots, sections the reader refuses, text before the first
// section), which a write keeps as they stood.
struct Tree
{
    Key root;
    QByteArray outside;
};

// Two blocks of kept lines as one, with a blank line between them where the
// last line of the first could otherwise read as continued by the second.
QByteArray joinKept(const QByteArray &first, const QByteArray &second);

// Parsing and writing of the text form. parseHive keeps lines it does not
// understand where they stood; sections for another root are kept outside.
void parseHive(const QByteArray &bytes, const QString &rootName, Tree &tree);
// False (and out incomplete) when the text would be larger than maxBytes.
bool serializeHive(const Tree &tree, const QString &rootName, QByteArray &out,
                   qint64 maxBytes = kMaxHiveBytes);

class Hive
{
public:
    Hive(QString filePath, QString rootName, bool privateFile);

    // Runs f on the current tree (re-read first when the file changed).
    // False when the hive cannot be read (then f is not called).
    bool read(const std::function<void(const Key &)> &f);
    // Locks the hive, re-reads it, runs f; f returns true when it changed the
    // tree, which is then written atomically. False (with a reason in error)
    // when the hive could not be locked, read or written; the file and the
    // tree then stay as they were.
    bool modify(const std::function<bool(Key &)> &f, QString *error = nullptr);

    const QString &filePath() const { return m_path; }
    // Refreshes as read() does; a new number each time the tree may have changed.
    quint64 changeStamp();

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
    bool refreshLocked(bool force, QString &error);
    void changedLocked();
    bool loadLocked(Signature sig, QString &error);
    bool saveLocked(QString &error);
    void forgetLocked();
    static Signature statFile(const QString &path);
    static Signature signatureOf(const struct stat &st);

    QString m_path;
    QString m_rootName;
    bool m_private;
    std::mutex m_mutex;
    Tree m_tree;
    QByteArray m_bytes; // the file's text that m_tree was parsed from (or written as)
    Signature m_sig;
    bool m_loaded = false;
    QString m_readError; // the last reason reading failed, logged once
    quint64 m_stamp;     // see changeStamp()
};

// The hive for a root key's file, or null for a root that has no store.
Hive *hiveFor(quint32 root);
QString hiveFilePath(quint32 root);
// The file of a root's hive when ZQ_REGISTRY_DIR says movedTo: the user's hive moves there, the
// machine's (HKLM, HKCR) only in builds for tests.
QString hiveFilePath(quint32 root, const QString &movedTo, bool machineScopeMoves);

} // namespace zqreg

} // namespace zq::registry
