#pragma once

// The client of the remote-query service: SQL statements run on a named database connection
// that the service holds, over HTTP sessions. Every request carries a fresh security token and
// every answer comes back enciphered with it. Besides queries it inserts and updates records,
// sent as XML documents.

#include "text/zqTypes_enums.h"

#include "platform/rtl/Variant.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <mutex>
#include <utility>

namespace zq {

enum TzqComClass {
    zqCOM_HTTPIndy,    // the service requests (TzqIndy)
    zqCOM_HTTPWinInet, // the transfers through the system's proxy (TzqNet)
};

// Field types by the numbers the service sends; other numbers pass their values through.
enum TFieldType : qint32 {
    rqftUnknown = 0,
    rqftString = 1,
    rqftDate = 9,
    rqftTime = 10,
    rqftDateTime = 11,
    rqftBytes = 12,
    rqftVarBytes = 13,
    rqftBlob = 15,
    rqftWideString = 24,
};

// One column of a result set or one value of a record.
struct TzqRQField
{
    bool Active = false;
    QString Name;
    QString SORTL; // Name upper-cased: the key of all look-ups by name
    qint32 DataSize = 0;
    TFieldType DataType = rqftUnknown;
    bool Key = false; // the column identifies the record of an update
    rtl::Variant Value;
};
using TzqRQFields = QList<TzqRQField>;

struct TzqRQRow
{
    QList<rtl::Variant> Columns;
};
using TzqRQRows = QList<TzqRQRow>;

struct TzqRQResultSet
{
    TzqRQFields Fields;
    TzqRQRows Rows;
};

struct TzqRQRecord
{
    TzqRQFields Fields;
};
using TzqRQRecords = QList<TzqRQRecord>;

class TzqRemoteQuery
{
public:
    TzqRemoteQuery();
    // Closes the session when AutoCloseSession is set.
    ~TzqRemoteQuery();
    TzqRemoteQuery(const TzqRemoteQuery &) = delete;
    TzqRemoteQuery &operator=(const TzqRemoteQuery &) = delete;

    QString Version = QStringLiteral("3.0.0");
    QString Message; // why the last session could not be made
    QString User;
    QString Password;
    QString Connection; // the service's name of the database connection
    QByteArray SessionId;
    QString CommandText;
    qint32 MaxRows = 0;
    TzqRQResultSet ResultSet;
    qint32 RecordCount = 0;
    // Double quotes of the statement travel as single quotes (values put in by
    // PrepareStatement keep theirs).
    bool ConvertDblQMarks = true;
    TzqEncoding Encoding = zqENC_Mega;
    TzqComClass ComClass = zqCOM_HTTPIndy;
    bool Connected = false;
    // The SQL dialect of the connection: how PrepareStatement writes a text literal.
    TzqDatabaseType DatabaseType = zqDBT_MSSQL;

    QString RootUrl() const;
    void SetRootUrl(const QString &Url); // kept as 8-bit text
    bool AutoCloseSession() const { return FAutoCloseSession; }
    void SetAutoCloseSession(bool Value) { FAutoCloseSession = Value; }
    // Accepted and ignored: the HTTP engines' own time-outs apply.
    qint32 ConnectTimeout() const { return 0; }
    void SetConnectTimeout(qint32) {}
    qint32 ReadTimeout() const { return 0; }
    void SetReadTimeout(qint32) {}

    // Raises "create session exception (<why>)" (also kept in Message).
    void CreateSession();
    // Ends the session on the service (failures ignored) and forgets it.
    void CloseSession();
    // Runs CommandText. A statement beginning with DELETE, INSERT or UPDATE gives no rows. A
    // failed attempt is repeated once (on a new session when the first one raised); a second
    // failure raises.
    void Open();
    void Close();

    // Replaces the first "$Field$" (letter case ignored) by Value written as a complete literal
    // of DatabaseType's dialect; a plain decimal number stays bare where the placeholder is not
    // quoted. Quotes around the placeholder are taken into the literal. Placeholders inside
    // values put in earlier are not touched.
    void PrepareStatement(const QString &Field, const QString &Value);
    // A text as a complete SQL literal of the dialect: quotes inside cannot end it.
    static QString SqlTextLiteral(const QString &Value, TzqDatabaseType DatabaseType);

    qint32 GetFieldId(const QString &Field) const; // -1 when none
    QString GetFieldName(qint32 Column) const;
    // Null when the row or the column does not exist; Row below 0 means the cursor row. A value
    // read moves the cursor to its row.
    rtl::Variant GetFieldValueByName(const QString &Field, qint32 Row);
    // Field is a column index (an integer variant) or a name.
    rtl::Variant GetFieldValue(const rtl::Variant &Field, qint32 Row);
    qint32 FieldCount() const;
    qint32 RecordPointer() const { return FRecordPointer; }

    void Next();
    void Prior();
    void First();
    void Last();

    static void InitRecords(TzqRQRecords &RQRecords, qint32 Count);
    // Raises "field not found!" without Extend when the record has no slot left.
    static void SetFieldValueByName(TzqRQRecords &RQRecords, qint32 RecordId, const QString &Name,
                                    const rtl::Variant &Value, TFieldType DataType, bool Key, bool Extend);
    // Raise "possible SQL injection attack detected!" before sending a suspicious value, and
    // "insert exception ..." / "update exception ..." when the service refuses.
    void Insert(const TzqRQRecords &RQRecords, const QByteArray &Table);
    void Update(const TzqRQRecords &RQRecords, const QByteArray &Table);

    // The command document of an insert or update (Command "Insert" or "Update").
    QByteArray BuildCommandXml(const TzqRQRecords &RQRecords, const QByteArray &Table,
                               const QString &Command) const;

private:
    void checkSession();
    void dropSession();
    void touchSession();
    QString statementToSend() const;
    QByteArray request(const QString &Command, const QStringList &Parameters, qint32 &ResponseCode);
    QByteArray put(const QStringList &Parameters, const QByteArray &Body, qint32 &ResponseCode);
    void readResult(const QByteArray &Xml);
    void sendRecords(const TzqRQRecords &RQRecords, const QByteArray &Table, bool IsUpdate);

    std::mutex FWorkLock;
    quint32 FSessionTicker = 0; // tick of the session's last use; 0: none in use
    qint32 FSessionTimeout = 1800;
    QByteArray FSecuToken;
    qint32 FRecordPointer = 0;
    QByteArray FRootUrl;
    bool FAutoCloseSession = true;
    // Where PrepareStatement put values into FPreparedText (start, length); they hold only while
    // CommandText is still that text.
    QList<std::pair<qsizetype, qsizetype>> FValueRanges;
    QString FPreparedText;
};

} // namespace zq
