#pragma once

// Helpers shared by the queue-server store's source files.

#include "platform/db/Database.h"
#include "platform/rtl/Variant.h"
#include "text/zqTypes.h"

#include <QtCore/QString>

#include <exception>
#include <initializer_list>
#include <memory>
#include <utility>

namespace zq::yx_detail {

// An extension that may end a file name: empty, or "." and one to ten letters or digits.
bool isValidExtension(const QString &extension);
// A table name that may be written into a statement.
bool isPlainTableName(const QString &name);
// Path lies inside root (both absolute; no "..", no link out of it).
bool isBelow(const QString &path, const QString &root);
// The text of a caught exception.
QString reasonOf(std::exception_ptr error);
// LIKE pattern text with "!" as the escape character.
QString likeEscaped(const QString &text);

// The stored state word, as text.
QString stateWord(TzqQueueState state);

// Text as a bound value.
inline rtl::Variant text(const QString &value)
{
    return rtl::Variant(value);
}

using Binding = std::pair<const char *, rtl::Variant>;

using Bindings = QList<Binding>;

std::unique_ptr<db::DataSet> openSelect(db::Connection &c, qint32 timeout, const QString &sql,
                                        const Bindings &bindings = {});
int runCommand(db::Connection &c, qint32 timeout, const QString &sql, const Bindings &bindings = {});

// A transaction on the calling thread's connection, rolled back unless committed.
class Transaction
{
public:
    explicit Transaction(db::Connection &c);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    db::Connection &m_connection;
    bool m_open = false;
};

} // namespace zq::yx_detail

namespace zq::yx_detail {

// Files a create wrote or moved, so a failed create can take them back.
struct FileJournal
{
    QStringList created;
    QList<std::pair<QString, QString>> moved; // (source, target)
    QStringList sources;                      // files to delete when the move completes
    // Deletes the created files and moves the moved ones back; logs what cannot be undone.
    void undo();
};

// Completes a blob's MIME type, extension and name from each other, as uploads expect.
void completeBlobType(TzqBlob &blob);
// A blob kept in the table: its bytes read from its link when it has none (the link then noted in
// sources), its size set, and compressed above the size limit.
void prepareTableBlob(TzqBlob &blob, QStringList *sources);
// Writes bytes (decompressed first when compressed) to a new file; raises with the target named.
void writeBlobFile(const QString &target, const QByteArray &data, bool compressed);
// The subject built from index values: trimmed values joined by blanks, cut to maxLength + "...".
QString subjectFromValues(const TzqMetaData &metaData, bool singleBlanks, qint32 maxLength);

} // namespace zq::yx_detail
