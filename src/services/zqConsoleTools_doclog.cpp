// The document log: one zq_log row per event of a document, and the document's current index
// values in zq_meta, both configured in the configuration store.

#include "services/zqConsoleTools.h"

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "services/Logging.h"
#include "services/zqConfigManager.h"
#include "services/zqTalvo.h"
#include "text/zqTypes.h"

#include <optional>

using namespace zq::rtl;

namespace zq {

namespace {

// Both loadDocLogSettings and writeDocLog resolve their connection here, so settings and rows meet
// in the same database; a change to this choice moves both.
QString docLogConnection(const QString &configured)
{
    return configured.isEmpty() ? TzqTalvo::GetConnectionString(true) : configured;
}

} // namespace

void TzqConsoleTools::loadDocLogSettings()
{
    // With only zq_log switched on, the settings are read until DocLogCount leaves 0 and then stay
    // as they are. With zq_meta switched on they are read again on each call. With both switched
    // off nothing is read, so a configuration entry alone cannot turn either table on.
    if (!((DocLogCount == 0 && WriteDocLogDatabase) || WriteDocMetaDatabase))
        return;
    TzqConfigManager config(false, docLogConnection(ConnectionString), QStringLiteral("zq_configuration"));
    const QString node = QStringLiteral("/talvo/Software/Basics/Common");
    // A setting that cannot be read keeps its current value.
    auto read = [&](const char *name, const Variant &current) {
        const Variant v = config.GetConfigValue(node, QString::fromLatin1(name), current, true);
        if (VarIsEmpty(v)) {
            qCWarning(lcServices) << "document log setting" << name << "unreadable:" << config.Message;
            return current;
        }
        return v;
    };
    // Each read falls back on the field it is about to overwrite. The fields are assigned one
    // after another, so an exception part way leaves the earlier ones new and the later ones old.
    WriteDocLogDatabase = TzqTypes::VarToBoolean(read("DocLogCreate", Variant(WriteDocLogDatabase)));
    WriteDocMetaDatabase = TzqTypes::VarToBoolean(read("DocMetaCreate", Variant(WriteDocMetaDatabase)));
    DocLogRetention = TzqTypes::VarToInteger(read("DocLogRetention", Variant(DocLogRetention)));
    DocLogLevel = TzqTypes::VarToInteger(read("DocLogLevel", Variant(DocLogLevel)));
}

bool TzqConsoleTools::DocLog(TzqLogInfoType LogType, const QString &Msg, const TIdType &DocId,
                             const TIdType &StackId, const QString &Address, const QString &User,
                             const QString &Application, const TzqMetaData &MetaData)
{
    return DocLogs({DocLogEntry(LogType, Msg, DocId, StackId, Address, User, Application, MetaData)});
}

// This variant does not ask PassesLogLevel, so the event is written whatever DocLogLevel says.
// LogTypeStr becomes the text in LOGTYPE, while the LogType argument still decides what happens to
// zq_meta.
bool TzqConsoleTools::DocLog(const QString &LogTypeStr, const QString &Msg, const TIdType &DocId,
                             const TIdType &StackId, const QString &Address, const QString &User,
                             const QString &Application, const TzqMetaData &MetaData, TzqLogInfoType LogType)
{
    TzqLogRecord entry = DocLogEntry(LogType, Msg, DocId, StackId, Address, User, Application, MetaData);
    entry.LogType = LogTypeStr;
    // A failure to load the settings ends the call here, whereas DocLogs only warns and goes on
    // with the values the fields hold.
    try {
        loadDocLogSettings();
    } catch (const Exception &e) {
        qCWarning(lcServices) << "document log of" << entry.DocId << "failed:" << e.Message;
        return false;
    }
    return writeDocLog({entry});
}

// The record's LogType text is not set here: DocLogs fills it after the level filter, the variant
// with LogTypeStr right after this call. CREATIONDATE does not come from the record either but
// from the clock when the row is appended.
TzqLogRecord TzqConsoleTools::DocLogEntry(TzqLogInfoType LogType, const QString &Msg, const TIdType &DocId,
                                          const TIdType &StackId, const QString &Address, const QString &User,
                                          const QString &Application, const TzqMetaData &MetaData)
{
    TzqLogRecord entry;
    entry.LogInfoType = LogType;
    entry.Text = Msg;
    entry.DocId = DocId.toString();
    entry.StackId = StackId.toString();
    entry.Address = Address;
    entry.User = User;
    entry.Application = Application;
    entry.MetaData = MetaData;
    return entry;
}

// An event below the level is no failure: if none passes, or the list is empty, the result is true
// without a connection being opened. The level governs both tables, so at DocLogLevel 2 a modify
// event, which needs 3, touches neither zq_log nor zq_meta.
bool TzqConsoleTools::DocLogs(const QList<TzqLogRecord> &Entries)
{
    try {
        loadDocLogSettings();
    } catch (const Exception &e) {
        qCWarning(lcServices) << "document log settings:" << e.Message;
    }
    QList<TzqLogRecord> passed;
    for (const TzqLogRecord &entry : Entries)
        if (PassesLogLevel(entry.LogInfoType, DocLogLevel)) {
            passed << entry;
            // The text is made from the type, so a LogType the caller put into the record is
            // replaced.
            passed.back().LogType = GetLogTypeText(entry.LogInfoType);
        }
    return passed.isEmpty() || writeDocLog(passed);
}

namespace {

// Appends one zq_log row of the event with the meta columns in columns (those the table has).
void appendLogRow(db::DataSet &log, const TzqLogRecord &e, const QString &serverTechName,
                  const QStringList &columns)
{
    log.Cancel(); // a row of an attempt that failed is not posted again
    log.Append();
    auto set = [&](const char *column, const Variant &value) {
        log.FieldByName(QString::fromLatin1(column)).SetValue(value);
    };
    set("DOCID", Variant(e.DocId));
    set("STACKID", Variant(e.StackId));
    set("CREATIONDATE", Variant(Now()));
    set("USERNAME", Variant(LowerCaseStr(e.User.isEmpty() ? QStringLiteral("SYSTEM") : e.User)));
    set("SERVICE", Variant(LowerCaseStr(serverTechName)));
    set("APPLICATION", Variant(LowerCaseStr(e.Application)));
    set("HOST", Variant(LowerCaseStr(e.Address.isEmpty() ? QStringLiteral("localhost") : e.Address)));
    set("LOGTYPE", Variant(LowerCaseStr(e.LogType)));
    set("LOGTEXT", Variant(e.Text));
    // An ExtField of "invoice" goes to META_INVOICE. A field without a matching column is passed
    // over before FieldByName is asked for it, and of two fields with the same ExtField the later
    // value stands.
    for (const TzqMetaField &field : e.MetaData) {
        const QString column = QStringLiteral("META_") + UpperCaseStr(field.ExtField);
        if (columns.contains(column))
            log.FieldByName(column).SetValue(field.VarValue);
    }
}

// Whether the row with only the given meta columns goes in; nothing of the try stays.
bool logRowFits(db::Connection &connection, db::DataSet &log, const TzqLogRecord &e,
                const QString &serverTechName, const QStringList &columns)
{
    // The savepoint confines a refused row, so the rows of earlier events in the same transaction
    // outlast the rollback.
    connection.Execute(QStringLiteral("SAVEPOINT zq_doclog_row"));
    bool fits = true;
    try {
        appendLogRow(log, e, serverTechName, columns);
        log.Post();
    } catch (const Exception &error) {
        // A passing failure of the transaction says nothing about the value. Taken for a refusal
        // it would leave a good column empty, so it goes up to RunTransaction instead.
        if (db::TransactionMayBeRetried(error))
            throw;
        fits = false;
    }
    // This is undone after a success as well; otherwise every accepted column would leave a row of
    // its own beside the one postLogRow writes in the end.
    connection.Execute(QStringLiteral("ROLLBACK TO SAVEPOINT zq_doclog_row"));
    // Rolling back to a savepoint leaves it defined, so it is released before the next column sets
    // one of the same name.
    connection.Execute(QStringLiteral("RELEASE SAVEPOINT zq_doclog_row"));
    return fits;
}

// Posts the event's zq_log row. A meta column whose value the database refuses (a text too long
// for it, a number it cannot read) is left empty and the row written with the others; a row that
// fails without its meta columns too fails the event.
void postLogRow(db::Connection &connection, db::DataSet &log, const TzqLogRecord &e,
                const QString &serverTechName, const QStringList &metaColumns)
{
    // Only columns that the event fills and the table has are collected, each once, so that no
    // column is tried twice below.
    QStringList used;
    for (const TzqMetaField &field : e.MetaData) {
        const QString column = QStringLiteral("META_") + UpperCaseStr(field.ExtField);
        if (metaColumns.contains(column) && !used.contains(column))
            used << column;
    }
    // Without meta columns there is nothing to leave out, so the row needs no savepoint and a
    // failure goes straight to the caller.
    if (used.isEmpty()) {
        appendLogRow(log, e, serverTechName, used);
        log.Post();
        return;
    }
    // The full row is tried first because it normally fits. Only a refusal leads to the slower
    // path: with three columns, one of them bad, that makes one full try, three single tries and a
    // final row with two columns.
    try {
        connection.Execute(QStringLiteral("SAVEPOINT zq_doclog_row"));
        appendLogRow(log, e, serverTechName, used);
        log.Post();
        connection.Execute(QStringLiteral("RELEASE SAVEPOINT zq_doclog_row"));
        return;
    } catch (const Exception &error) {
        if (db::TransactionMayBeRetried(error))
            throw;
        qCWarning(lcServices) << "document log row of" << e.DocId
                              << "refused with its meta columns:" << error.Message;
        connection.Execute(QStringLiteral("ROLLBACK TO SAVEPOINT zq_doclog_row"));
        connection.Execute(QStringLiteral("RELEASE SAVEPOINT zq_doclog_row"));
    }
    QStringList accepted;
    for (const QString &column : std::as_const(used)) {
        if (logRowFits(connection, log, e, serverTechName, {column}))
            accepted << column;
        else
            qCWarning(lcServices) << "document log of" << e.DocId << "leaves" << column
                                  << "empty: the database refuses its value";
    }
    // An exception from this last post leaves the function passed to RunTransaction, so it fails
    // the attempt for all entries of the call and not just for this one.
    appendLogRow(log, e, serverTechName, accepted);
    log.Post();
}

} // namespace

bool TzqConsoleTools::writeDocLog(const QList<TzqLogRecord> &Entries)
{
    const QString docId = Entries.isEmpty() ? QString() : Entries.front().DocId;
    try {
        if (!WriteDocLogDatabase && !WriteDocMetaDatabase)
            return false;
        db::Connection connection(docLogConnection(ConnectionString));
        connection.Open();
        std::optional<db::DataSet> log;
        QStringList metaColumns;
        if (WriteDocLogDatabase) {
            log.emplace(&connection);
            log->CommandTimeout = 0;
            // The condition matches no row: the query only supplies the column definitions and an
            // open data set to append to.
            log->SetCommandText(QStringLiteral("SELECT * FROM zq_log WHERE 1 = 0"));
            log->Open();
            // The META_ columns are taken from the table itself, so a column added there is filled
            // without a change to this code.
            for (const db::FieldDef &f : log->FieldDefs())
                if (UpperCaseStr(f.Name).startsWith(QStringLiteral("META_")))
                    metaColumns << UpperCaseStr(f.Name);
            DocLogMetaFields = metaColumns.join(u',');
        }
        // The rows of one event go in together: a document with many fields costs one commit,
        // and a reader never sees half of its event.
        db::RunTransaction(connection, [&] {
            if (log)
                log->Cancel(); // a row of an attempt that failed is not posted again
            for (const TzqLogRecord &e : Entries) {
                if (log)
                    postLogRow(connection, *log, e, ServerTechName, metaColumns);
                if (WriteDocMetaDatabase) {
                    // A modify replaces the rows: both steps or neither, so no reader sees the
                    // document without its values.
                    const bool clear = e.LogInfoType == zqLog_Modify || e.LogInfoType == zqLog_Delete;
                    // A create only inserts, a delete only removes, a modify does both, and other
                    // types leave zq_meta alone.
                    const bool fill = e.LogInfoType == zqLog_Create || e.LogInfoType == zqLog_Modify;
                    if (clear) {
                        db::Command remove(&connection);
                        remove.SetCommandText(QStringLiteral("DELETE FROM zq_meta WHERE DOCID = :DOCID"));
                        remove.GetParameters().ParamByName(QStringLiteral("DOCID")).Value = Variant(e.DocId);
                        remove.Execute();
                    }
                    if (fill) {
                        db::Command insert(&connection);
                        insert.SetCommandText(
                            QStringLiteral("INSERT INTO zq_meta (DOCID, FIELDNAME, FIELDVALUE) VALUES "
                                           "(:DOCID, :FIELDNAME, :FIELDVALUE)"));
                        // zq_meta is keyed by IntField and stores Value, while the columns of
                        // zq_log are named after ExtField and take VarValue.
                        for (const TzqMetaField &field : e.MetaData) {
                            db::Parameters &p = insert.GetParameters();
                            p.ParamByName(QStringLiteral("DOCID")).Value = Variant(e.DocId);
                            p.ParamByName(QStringLiteral("FIELDNAME")).Value = Variant(field.IntField);
                            p.ParamByName(QStringLiteral("FIELDVALUE")).Value = Variant(field.Value);
                            insert.Execute();
                        }
                    }
                }
            }
        });
        // The result speaks for zq_log: when only zq_meta is kept, the call ends here with false
        // after its values were written.
        if (!log)
            return false;
        // Old rows go with the first row and then once per thousand.
        const quint64 written = quint64(Entries.size());
        const quint64 count = DocLogCount += written;
        // The count equals the batch size only for the first batch; later the purge runs when a
        // batch crosses a thousand. Going from 995 to 1005 changes the quotient from 0 to 1 and
        // purges, going on to 1015 does not. A retention of 0 or less keeps all rows.
        if (DocLogRetention > 0 && (count == written || count / 1000 != (count - written) / 1000)) {
            db::Command purge(&connection);
            purge.CommandTimeout = 0;
            purge.SetCommandText(QStringLiteral("DELETE FROM zq_log WHERE CREATIONDATE < :KILLDATE"));
            // A TDateTime counts in days, so a retention of 30 removes rows created more than 30
            // days ago.
            purge.GetParameters().ParamByName(QStringLiteral("KILLDATE")).Value =
                Variant(TDateTime(double(Now()) - DocLogRetention));
            purge.Execute();
        }
        return true;
    } catch (const Exception &e) {
        qCWarning(lcServices) << "document log of" << docId << "failed:" << e.Message;
        return false;
    }
}

} // namespace zq
