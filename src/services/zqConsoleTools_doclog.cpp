// The document log: one zq_log row per event of a document, and the document's current index
// values in zq_meta, both configured in the configuration store.

#include "services/zqConsoleTools.h"

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "services/Logging.h"
#include "services/zqConfigManager.h"
#include "services/zqTalvo.h"
#include "text/zqTypes.h"

using namespace zq::rtl;

namespace zq {

namespace {

QString docLogConnection(const QString &configured)
{
    return configured.isEmpty() ? TzqTalvo::GetConnectionString(true) : configured;
}

} // namespace

void TzqConsoleTools::loadDocLogSettings()
{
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
    WriteDocLogDatabase = TzqTypes::VarToBoolean(read("DocLogCreate", Variant(WriteDocLogDatabase)));
    WriteDocMetaDatabase = TzqTypes::VarToBoolean(read("DocMetaCreate", Variant(WriteDocMetaDatabase)));
    DocLogRetention = TzqTypes::VarToInteger(read("DocLogRetention", Variant(DocLogRetention)));
    DocLogLevel = TzqTypes::VarToInteger(read("DocLogLevel", Variant(DocLogLevel)));
}

bool TzqConsoleTools::DocLog(TzqLogInfoType LogType, const QString &Msg, const TIdType &DocId,
                             const TIdType &StackId, const QString &Address, const QString &User,
                             const QString &Application, const TzqMetaData &MetaData)
{
    try {
        loadDocLogSettings();
    } catch (const Exception &e) {
        qCWarning(lcServices) << "document log settings:" << e.Message;
    }
    if (!PassesLogLevel(LogType, DocLogLevel))
        return true;
    return DocLog(GetLogTypeText(LogType), Msg, DocId, StackId, Address, User, Application, MetaData,
                  LogType);
}

bool TzqConsoleTools::DocLog(const QString &LogTypeStr, const QString &Msg, const TIdType &DocId,
                             const TIdType &StackId, const QString &Address, const QString &User,
                             const QString &Application, const TzqMetaData &MetaData, TzqLogInfoType LogType)
{
    bool result = false;
    try {
        loadDocLogSettings();
        if (!WriteDocLogDatabase && !WriteDocMetaDatabase)
            return false;
        db::Connection connection(docLogConnection(ConnectionString));
        connection.Open();
        if (WriteDocLogDatabase) {
            db::DataSet log(&connection);
            log.CommandTimeout = 0;
            log.SetCommandText(QStringLiteral("SELECT * FROM zq_log WHERE 1 = 0"));
            log.Open();
            QStringList metaColumns;
            for (const db::FieldDef &f : log.FieldDefs())
                if (UpperCaseStr(f.Name).startsWith(QStringLiteral("META_")))
                    metaColumns << UpperCaseStr(f.Name);
            DocLogMetaFields = metaColumns.join(u',');
            log.Append();
            auto set = [&](const char *column, const Variant &value) {
                log.FieldByName(QString::fromLatin1(column)).SetValue(value);
            };
            set("DOCID", Variant(DocId.toString()));
            set("STACKID", Variant(StackId.toString()));
            set("CREATIONDATE", Variant(Now()));
            set("USERNAME", Variant(LowerCaseStr(User.isEmpty() ? QStringLiteral("SYSTEM") : User)));
            set("SERVICE", Variant(LowerCaseStr(ServerTechName)));
            set("APPLICATION", Variant(LowerCaseStr(Application)));
            set("HOST", Variant(LowerCaseStr(Address.isEmpty() ? QStringLiteral("localhost") : Address)));
            set("LOGTYPE", Variant(LowerCaseStr(LogTypeStr)));
            set("LOGTEXT", Variant(Msg));
            for (const TzqMetaField &field : MetaData) {
                const QString column = QStringLiteral("META_") + UpperCaseStr(field.ExtField);
                if (metaColumns.contains(column))
                    log.FieldByName(column).SetValue(field.VarValue);
            }
            log.Post();
            const quint64 count = ++DocLogCount;
            result = true;
            if (DocLogRetention > 0 && (count == 1 || count % 1000 == 0)) {
                db::Command purge(&connection);
                purge.CommandTimeout = 0;
                purge.SetCommandText(QStringLiteral("DELETE FROM zq_log WHERE CREATIONDATE < :KILLDATE"));
                purge.GetParameters().ParamByName(QStringLiteral("KILLDATE")).Value =
                    Variant(TDateTime(double(Now()) - DocLogRetention));
                purge.Execute();
            }
        }
        if (WriteDocMetaDatabase) {
            const bool clear = LogType == zqLog_Modify || LogType == zqLog_Delete;
            const bool fill = LogType == zqLog_Create || LogType == zqLog_Modify;
            if (clear || fill) {
                // A modify replaces the rows: both steps or neither, so no reader sees the
                // document without its values.
                db::RunTransaction(connection, [&] {
                    if (clear) {
                        db::Command remove(&connection);
                        remove.SetCommandText(QStringLiteral("DELETE FROM zq_meta WHERE DOCID = :DOCID"));
                        remove.GetParameters().ParamByName(QStringLiteral("DOCID")).Value =
                            Variant(DocId.toString());
                        remove.Execute();
                    }
                    if (fill) {
                        db::Command insert(&connection);
                        insert.SetCommandText(
                            QStringLiteral("INSERT INTO zq_meta (DOCID, FIELDNAME, FIELDVALUE) VALUES "
                                           "(:DOCID, :FIELDNAME, :FIELDVALUE)"));
                        for (const TzqMetaField &field : MetaData) {
                            db::Parameters &p = insert.GetParameters();
                            p.ParamByName(QStringLiteral("DOCID")).Value = Variant(DocId.toString());
                            p.ParamByName(QStringLiteral("FIELDNAME")).Value = Variant(field.IntField);
                            p.ParamByName(QStringLiteral("FIELDVALUE")).Value = Variant(field.Value);
                            insert.Execute();
                        }
                    }
                });
            }
        }
        return result;
    } catch (const Exception &e) {
        qCWarning(lcServices) << "document log of" << DocId.toString() << "failed:" << e.Message;
        return false;
    }
}

} // namespace zq
