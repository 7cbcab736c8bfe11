#include "QueueServer.h"
#include "QueueServer_p.h"

#include "platform/db/Database.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqNet.h"
#include "system/zqConfigTools.h"
#include "system/zqToolsAvu2.h"
#include "text/zqTypes.h"
#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxManager.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

using namespace zq::rtl;

namespace zq::qserver {

Q_LOGGING_CATEGORY(lcQueueServer, "zq.queueserver")

namespace {

const QString kYonxPrefix = QStringLiteral("/YONX");

// Header values carry no line breaks or other control characters.
QByteArray headerText(const QString &text)
{
    QByteArray bytes = UnicodeToAnsi(text);
    for (char &c : bytes)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return bytes;
}

QString statementsOf(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("table definitions not readable: ") + file);
    QStringList lines;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().startsWith("--"))
            lines << QString::fromUtf8(line);
    return lines.join(u'\n');
}

// Commands answered before or without a log-on: the log-on itself, the branding its window shows,
// and the status page, which proves itself with an instance token.
bool answersWithoutSession(const QString &command)
{
    return command == u"zqcreatesession" || command == u"zqgetoeminfos" || command == u"zqgetstatusxml";
}

// The parameters in which commands name an application.
const QString kApplicationParams[] = {QStringLiteral("QUEUE"), QStringLiteral("APPLICATION"),
                                      QStringLiteral("OBJECT")};

// What the dispatcher checked for the request this thread runs: a handler's own checks of the same
// session and application take the result from here instead of asking the database again.
struct CheckedRequest
{
    Session Checked;
    QHash<QString, TzqYonxWorkQueue> Applications;
};
thread_local CheckedRequest *t_checkedRequest = nullptr;

class CheckedRequestScope
{
public:
    CheckedRequestScope() { t_checkedRequest = &m_request; }
    ~CheckedRequestScope() { t_checkedRequest = nullptr; }
    CheckedRequestScope(const CheckedRequestScope &) = delete;
    CheckedRequestScope &operator=(const CheckedRequestScope &) = delete;

private:
    CheckedRequest m_request;
};

bool tableExists(db::Connection &c, const QString &table)
{
    try {
        db::DataSet q(&c);
        q.SetCommandText(QStringLiteral("SELECT COUNT(*) AS N FROM ") + table +
                         QStringLiteral(" WHERE 1 = 0"));
        q.Open();
        return true;
    } catch (const Exception &e) {
        qCInfo(lcQueueServer) << "table" << table << "not there yet:" << e.Message;
        return false;
    }
}

} // namespace

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

QString newId()
{
    return TzqTools::CreateId().toString();
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// An answer of name/value pairs as a configuration string.
QByteArray answer(const QList<std::pair<QString, Variant>> &values, const QString &root)
{
    TzqConfigTools cfg;
    for (const auto &[name, value] : values)
        TzqConfigTools::AddConfigParam(cfg.ConfigList, name, value, false);
    return cfg.BuiltConfigString(root, false, false, false);
}

// One statement with its named values; the rows it changed.
int execSql(db::Connection &c, const QString &sql, const QList<std::pair<QString, Variant>> &values)
{
    db::Command cmd(&c);
    cmd.SetCommandText(sql);
    for (const auto &[name, value] : values)
        cmd.GetParameters().ParamByName(name).Value = value;
    return cmd.Execute();
}

QueueServer::QueueServer(Options options)
    : m_options(std::move(options)), m_users(m_options.ConnectionString),
      m_store(std::make_unique<TzqYonxManager>(m_options.ConnectionString))
{
    registerCommands();
}

QueueServer::~QueueServer()
{
    if (m_server)
        m_server->setActive(false);
}

void QueueServer::prepareDatabase(const QString &connectionString)
{
    db::Connection c(connectionString);
    c.Open();
    const QString dialect =
        c.Kind() == db::DriverKind::SQLite ? QStringLiteral("sqlite") : QStringLiteral("mysql");
    if (!tableExists(c, QStringLiteral("zq_configuration")))
        c.Execute(
            statementsOf(QStringLiteral(ZQ_QS_CFG_SQL_DIR "/zq_tables.") + dialect + QStringLiteral(".sql")));
    if (!tableExists(c, QStringLiteral("zq_yonx_tacks")))
        c.Execute(statementsOf(QStringLiteral(ZQ_QS_YONX_SQL_DIR "/zq_yonx_tables.") + dialect +
                               QStringLiteral(".sql")));
    c.Execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS zq_yonx_sessions (SESSIONID VARCHAR(32) NOT NULL "
                       "PRIMARY KEY, USERNAME VARCHAR(255) NOT NULL, INSTANCETOKEN VARCHAR(32) NOT NULL, "
                       "LASTSEEN BIGINT NOT NULL)"));
    c.Execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS zq_yonx_appsessions (TOKEN VARCHAR(32) NOT NULL PRIMARY "
                       "KEY, SESSIONID VARCHAR(32) NOT NULL, USERNAME VARCHAR(255) NOT NULL, OBJECTNAME "
                       "VARCHAR(700) NOT NULL, STACKID VARCHAR(255), LASTSEEN BIGINT NOT NULL)"));
    c.Execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS zq_yonx_tacklocks (TACKID VARCHAR(32) NOT NULL PRIMARY "
                       "KEY, QUEUEID VARCHAR(32) NOT NULL, SESSIONID VARCHAR(32) NOT NULL, LASTSEEN "
                       "BIGINT NOT NULL)"));
}

bool QueueServer::start(QString &why)
{
    const bool tls = !m_options.CertFile.isEmpty() && !m_options.KeyFile.isEmpty();
    if (!isLoopbackAddress(m_options.Bind) && !tls) {
        why = QStringLiteral("refusing to listen on ") + QString::fromLatin1(m_options.Bind) +
              QStringLiteral(" without TLS: give a certificate and a key file");
        return false;
    }
    http::ServerSettings settings;
    settings.Port = m_options.Port;
    settings.Bindings = {{m_options.Bind, m_options.Bind.contains(':')}};
    settings.Tls = tls;
    settings.CertFile = m_options.CertFile;
    settings.KeyFile = m_options.KeyFile;
    m_server = std::make_unique<http::Server>(settings);
    m_server->setHandler([this](const http::ServerRequest &request, http::ServerResponse &response) {
        handle(request, response);
    });
    if (!m_server->setActive(true)) {
        why = QStringLiteral("could not listen on ") + QString::fromLatin1(m_options.Bind);
        return false;
    }
    return true;
}

qint32 QueueServer::port() const
{
    return m_server ? m_server->port() : 0;
}

QueueServer::Handler QueueServer::plain(QByteArray (QueueServer::*method)(const Params &))
{
    return
        [this, method](const Params &p, const http::ServerRequest &, qint32 &) { return (this->*method)(p); };
}

void QueueServer::addCommand(const char *name, const char *verb, Handler run)
{
    m_commands.insert(QString::fromLatin1(name), {QByteArray(verb), std::move(run), {}});
}

void QueueServer::addResponder(const char *name, const char *verb, Responder respond)
{
    m_commands.insert(QString::fromLatin1(name), {QByteArray(verb), {}, std::move(respond)});
}

void QueueServer::registerCommands()
{
    addCommand("zqcreatesession", "GET", plain(&QueueServer::createSession));
    addCommand("zqclosesession", "GET", plain(&QueueServer::closeSession));
    addCommand("zqsessionheartbeat", "GET", plain(&QueueServer::heartbeat));
    addCommand("zqregistersession", "GET", plain(&QueueServer::registerSession));
    addCommand("zqreleasesession", "GET", plain(&QueueServer::releaseSession));
    addCommand("zqgetbasics", "GET", plain(&QueueServer::basics));
    addCommand("zqgetoeminfos", "GET", [this](const Params &, const http::ServerRequest &, qint32 &) {
        return m_store->OEMXML.isEmpty() ? answer({}, QStringLiteral("zqOEM")) : m_store->OEMXML;
    });
    addCommand("zqgetuserinfo", "GET", plain(&QueueServer::userInfo));
    addCommand("zqgetpermobjects", "GET", plain(&QueueServer::permObjects));
    addCommand("zqgetsapworkqueueid", "GET", plain(&QueueServer::sapWorkQueueId));
    addCommand("zqgetstatusxml", "GET", plain(&QueueServer::statusXml));
    addCommand("zqgetappinfos", "GET", plain(&QueueServer::appInfos));
    addCommand("zqgetstacklist", "GET", plain(&QueueServer::stackList));
    addCommand("zqgetstackid", "GET", plain(&QueueServer::stackId));
    registerAppCommands();
    registerBlobCommands();
    registerTackCommands();
    registerTrainingCommands();
}

void QueueServer::handle(const http::ServerRequest &request, http::ServerResponse &response)
{
    const QString command =
        QString::fromLatin1(request.Path.mid(request.Path.lastIndexOf('/') + 1)).toLower();
    qint32 code = 200;
    try {
        const auto it = m_commands.constFind(command);
        if (it == m_commands.constEnd())
            throw CommandError{404, QStringLiteral("unknown command ") + command};
        if (request.Method != it->Verb)
            throw CommandError{405, command + QStringLiteral(" takes ") + QString::fromLatin1(it->Verb)};
        Params params;
        TzqEncoding encoding = zqENC_None;
        try {
            for (const TzqUrlParam &p : TzqNet::ParseUrlParams(request.Query, encoding))
                if (!params.contains(p.Param.toUpper()))
                    params.insert(p.Param.toUpper(), p.Value);
        } catch (const Exception &e) {
            throw CommandError{400, QStringLiteral("unreadable parameters: ") + e.Message};
        }
        // Every command checks its session and the application it names before anything else, so
        // none can forget to. Releasing an application session stays possible after the
        // application went away or the user lost it: it only ends the user's own registration.
        CheckedRequestScope checks;
        if (!answersWithoutSession(command)) {
            const Session session = requireSession(params);
            t_checkedRequest->Checked = session;
            if (command != u"zqreleasesession")
                for (const QString &name : kApplicationParams)
                    if (!params.value(name).isEmpty())
                        requireApplication(session, params.value(name));
        }
        if (!it->Run && !it->Respond)
            throw CommandError{501, command + QStringLiteral(" is not available on this server yet")};
        if (it->Respond) {
            response.Code = 200;
            response.ContentType = QByteArrayLiteral("text/xml");
            it->Respond(params, request, response);
        } else {
            response.Body = it->Run(params, request, code);
            response.Code = code;
            response.ContentType = QByteArrayLiteral("text/xml");
        }
    } catch (const CommandError &e) {
        // Nothing a responder set before it failed goes out.
        response.Headers.clear();
        response.File.clear();
        response.Code = e.Code;
        response.Headers.append({QByteArrayLiteral("Error-Message"), headerText(e.Text)});
        response.ContentType = QByteArrayLiteral("text/plain");
        response.Body = e.Text.toUtf8();
        qCWarning(lcQueueServer) << command << "answered" << e.Code << e.Text;
    } catch (const std::exception &e) {
        const auto *own = dynamic_cast<const Exception *>(&e);
        const QString text = own ? own->Message : QString::fromUtf8(e.what());
        qCWarning(lcQueueServer) << command << "failed:" << text;
        response.Headers.clear();
        response.File.clear();
        response.Code = 500;
        response.Headers.append({QByteArrayLiteral("Error-Message"), headerText(text)});
        response.ContentType = QByteArrayLiteral("text/plain");
        response.Body = text.toUtf8();
    }
}

// ---- Sessions ----

Session QueueServer::requireSession(const Params &params)
{
    const QString id = params.value(QStringLiteral("SESSIONID")).left(32);
    if (id.isEmpty())
        throw CommandError{401, QStringLiteral("no session")};
    if (t_checkedRequest && t_checkedRequest->Checked.Id == id)
        return t_checkedRequest->Checked;
    db::Connection &c = m_store->CreateMyADOConnection();
    db::DataSet q(&c);
    q.SetCommandText(QStringLiteral("SELECT USERNAME, LASTSEEN FROM zq_yonx_sessions WHERE SESSIONID = :ID"));
    q.GetParameters().ParamByName(QStringLiteral("ID")).Value = Variant(id);
    q.Open();
    if (q.Eof())
        throw CommandError{401, QStringLiteral("session not found or expired")};
    Session s{id, q.FieldByName(QStringLiteral("USERNAME")).AsString()};
    const qint64 last = q.FieldByName(QStringLiteral("LASTSEEN")).AsLargeInt();
    q.Close();
    if (now() - last > m_options.SessionTimeoutSeconds) {
        execSql(c, QStringLiteral("DELETE FROM zq_yonx_sessions WHERE SESSIONID = :ID"),
                {{QStringLiteral("ID"), Variant(id)}});
        throw CommandError{401, QStringLiteral("session not found or expired")};
    }
    // Seen within this second already: the row holds the time a write would store.
    const qint64 seen = now();
    if (seen != last)
        execSql(c, QStringLiteral("UPDATE zq_yonx_sessions SET LASTSEEN = :NOW WHERE SESSIONID = :ID"),
                {{QStringLiteral("NOW"), Variant(seen)}, {QStringLiteral("ID"), Variant(id)}});
    return s;
}

// The queue must exist and be one the user may open; its record as the store holds it now.
TzqYonxWorkQueue QueueServer::requireApplication(const Session &session, const QString &queue)
{
    const bool checkedBefore = t_checkedRequest && t_checkedRequest->Checked.Id == session.Id;
    if (checkedBefore) {
        const auto known = t_checkedRequest->Applications.constFind(queue);
        if (known != t_checkedRequest->Applications.constEnd())
            return *known;
    }
    // Looked up through the store first: an unknown name reloads its list.
    if (m_store->GetWorkQueueListId(queue) < 0)
        throw CommandError{404, QStringLiteral("application ") + queue + QStringLiteral(" not found")};
    const auto list = m_store->WorkQueues();
    const qint32 index = TzqYonxManager::GetWorkQueueListId(queue, *list);
    if (index < 0)
        throw CommandError{404, QStringLiteral("application ") + queue + QStringLiteral(" not found")};
    for (const QString &allowed : m_users.applications(session.User))
        if (allowed == u"*" || TzqYonxManager::GetWorkQueueListId(allowed, *list) == index) {
            if (checkedBefore)
                t_checkedRequest->Applications.insert(queue, list->at(index));
            return list->at(index);
        }
    throw CommandError{403, QStringLiteral("no access to application ") + queue};
}

QByteArray QueueServer::createSession(const Params &p)
{
    const QString user = p.value(QStringLiteral("USER"));
    const bool autoLogin =
        TzqTypes::VarToBoolean(Variant(p.value(QStringLiteral("AUTOLOGIN"), QStringLiteral("False"))));
    const auto refuse = [](const QString &why) {
        return answer({{QStringLiteral("SessionId"), Variant(QString())},
                       {QStringLiteral("InstanceToken"), Variant(QString())},
                       {QStringLiteral("Message"), Variant(why)},
                       {QStringLiteral("Result"), Variant(false)}});
    };
    if (autoLogin) {
        if (!m_options.TrustAutoLogin)
            return refuse(QStringLiteral("auto-login is not allowed on this server"));
        if (!m_users.exists(user))
            return refuse(QStringLiteral("invalid user name or password"));
    } else if (!m_users.checkPassword(user, p.value(QStringLiteral("PASSWORD")))) {
        qCWarning(lcQueueServer) << "log-on refused for user" << user;
        return refuse(QStringLiteral("invalid user name or password"));
    }
    const QString id = newId();
    const QString token = newId();
    db::Connection &c = m_store->CreateMyADOConnection();
    // A previous session of the same user ends with the new one.
    const QString previous = p.value(QStringLiteral("SESSIONID")).left(32);
    if (!previous.isEmpty()) {
        execSql(c, QStringLiteral("DELETE FROM zq_yonx_sessions WHERE SESSIONID = :ID AND USERNAME = :U"),
                {{QStringLiteral("ID"), Variant(previous)}, {QStringLiteral("U"), Variant(user)}});
    }
    execSql(c,
            QStringLiteral("INSERT INTO zq_yonx_sessions (SESSIONID, USERNAME, INSTANCETOKEN, LASTSEEN) "
                           "VALUES (:ID, :U, :T, :NOW)"),
            {{QStringLiteral("ID"), Variant(id)},
             {QStringLiteral("U"), Variant(user)},
             {QStringLiteral("T"), Variant(token)},
             {QStringLiteral("NOW"), Variant(now())}});
    return answer({{QStringLiteral("SessionId"), Variant(id)},
                   {QStringLiteral("InstanceToken"), Variant(token)},
                   {QStringLiteral("Message"), Variant(QString())},
                   {QStringLiteral("Result"), Variant(true)}});
}

QByteArray QueueServer::closeSession(const Params &p)
{
    const Session s = requireSession(p);
    db::Connection &c = m_store->CreateMyADOConnection();
    execSql(c, QStringLiteral("DELETE FROM zq_yonx_appsessions WHERE SESSIONID = :ID"),
            {{QStringLiteral("ID"), Variant(s.Id)}});
    execSql(c, QStringLiteral("DELETE FROM zq_yonx_sessions WHERE SESSIONID = :ID"),
            {{QStringLiteral("ID"), Variant(s.Id)}});
    m_store->UnlockSessionTacks(TIdType(s.Id));
    unlockSessionTacks(s.Id);
    return answer({});
}

QByteArray QueueServer::heartbeat(const Params &p)
{
    const Session s = requireSession(p);
    const QString token = p.value(QStringLiteral("TOKEN")).left(32);
    if (!token.isEmpty()) {
        db::Connection &c = m_store->CreateMyADOConnection();
        execSql(c,
                QStringLiteral("UPDATE zq_yonx_appsessions SET LASTSEEN = :NOW, SESSIONID = :ID "
                               "WHERE TOKEN = :T AND USERNAME = :U"),
                {{QStringLiteral("NOW"), Variant(now())},
                 {QStringLiteral("ID"), Variant(s.Id)},
                 {QStringLiteral("T"), Variant(token)},
                 {QStringLiteral("U"), Variant(s.User)}});
    }
    m_store->UpdateTackLock(TIdType(s.Id));
    refreshTackLocks(s.Id);
    return answer({});
}

QByteArray QueueServer::registerSession(const Params &p)
{
    const Session s = requireSession(p);
    const QString object = p.value(QStringLiteral("OBJECT"));
    const TIdType queueId = requireApplication(s, object).Id;
    const QString offered = p.value(QStringLiteral("TOKEN")).left(32);
    db::Connection &c = m_store->CreateMyADOConnection();
    QString token;
    if (!offered.isEmpty()) {
        // The user's earlier application session on the same application carries on.
        if (execSql(c,
                    QStringLiteral("UPDATE zq_yonx_appsessions SET SESSIONID = :ID, STACKID = :S, LASTSEEN = "
                                   ":NOW WHERE TOKEN = :T AND USERNAME = :U AND OBJECTNAME = :O"),
                    {{QStringLiteral("ID"), Variant(s.Id)},
                     {QStringLiteral("S"), Variant(p.value(QStringLiteral("STACKID")))},
                     {QStringLiteral("NOW"), Variant(now())},
                     {QStringLiteral("T"), Variant(offered)},
                     {QStringLiteral("U"), Variant(s.User)},
                     {QStringLiteral("O"), Variant(queueId.toString())}}) > 0)
            token = offered;
    }
    if (token.isEmpty()) {
        token = newId();
        execSql(c,
                QStringLiteral("INSERT INTO zq_yonx_appsessions (TOKEN, SESSIONID, USERNAME, OBJECTNAME, "
                               "STACKID, LASTSEEN) VALUES (:T, :ID, :U, :O, :S, :NOW)"),
                {{QStringLiteral("T"), Variant(token)},
                 {QStringLiteral("ID"), Variant(s.Id)},
                 {QStringLiteral("U"), Variant(s.User)},
                 {QStringLiteral("O"), Variant(queueId.toString())},
                 {QStringLiteral("S"), Variant(p.value(QStringLiteral("STACKID")))},
                 {QStringLiteral("NOW"), Variant(now())}});
    }
    return answer({{QStringLiteral("Token"), Variant(token)},
                   {QStringLiteral("Message"), Variant(QString())},
                   {QStringLiteral("Result"), Variant(true)}});
}

QByteArray QueueServer::releaseSession(const Params &p)
{
    const Session s = requireSession(p);
    db::Connection &c = m_store->CreateMyADOConnection();
    const bool released =
        execSql(c, QStringLiteral("DELETE FROM zq_yonx_appsessions WHERE TOKEN = :T AND USERNAME = :U"),
                {{QStringLiteral("T"), Variant(p.value(QStringLiteral("TOKEN")).left(32))},
                 {QStringLiteral("U"), Variant(s.User)}}) > 0;
    return answer({{QStringLiteral("Message"),
                    Variant(released ? QString() : QStringLiteral("application session not found"))},
                   {QStringLiteral("Result"), Variant(released)}});
}

// ---- Basics, rights and applications ----

QByteArray QueueServer::basics(const Params &p)
{
    requireSession(p);
    QList<std::pair<QString, Variant>> values = {
        {QStringLiteral("ServerVersion"), Variant(QString::fromLatin1(m_store->Version))},
        {QStringLiteral("Build"), Variant(QString::fromLatin1(m_store->Version))},
        {QStringLiteral("NumberOfProcessors"), Variant(qint32(QThread::idealThreadCount()))},
        {QStringLiteral("StackIdAuto"), Variant(boolText(m_store->StackIdAuto))},
        {QStringLiteral("StackIdRegEx"), Variant(m_store->StackIdRegEx)},
    };
    // What the installation sets; the client's defaults stand for the rest.
    static const char *const optional[] = {"ServerDateFormat",     "SingleSignOn",       "RemoteQueryUrl",
                                           "AutoTraining",         "PDFImageExtraction", "PDFRenderDPI",
                                           "PDFRenderJpegQuality", "ClearClientCache"};
    for (const char *name : optional) {
        const QString key = QString::fromLatin1(name);
        const Variant value = m_users.basicsValue(key, Variant(QString()));
        if (!value.toString().isEmpty())
            values.append({key, value});
    }
    return answer(values);
}

QByteArray QueueServer::userInfo(const Params &p)
{
    const Session s = requireSession(p);
    const QString asked = p.value(QStringLiteral("USER"));
    if (!asked.isEmpty() && asked.compare(s.User, Qt::CaseInsensitive) != 0)
        throw CommandError{403, QStringLiteral("the rights of another user are not shown")};
    QStringList held = m_users.rights(s.User);
    if (held.contains(QStringLiteral("all"), Qt::CaseInsensitive)) {
        held.clear();
        for (const TzqYonxPermissions::Right &right : TzqYonxPermissions::Rights())
            held << QString::fromLatin1(right.Name);
    }
    // Only the rights the user holds are sent: the client denies the others.
    QList<std::pair<QString, Variant>> values;
    for (const QString &right : std::as_const(held))
        values.append({right, Variant(QStringLiteral("True"))});
    return answer(values);
}

QByteArray QueueServer::permObjects(const Params &p)
{
    const Session s = requireSession(p);
    QString type = p.value(QStringLiteral("TYPE"));
    if (type.startsWith(kYonxPrefix, Qt::CaseInsensitive))
        type = type.mid(kYonxPrefix.size());
    // The user's permission objects of that type: the queues below it the user may open.
    const QStringList allowed = m_users.applications(s.User);
    const auto list = m_store->WorkQueues();
    TzqConfigTools objects;
    for (qsizetype i = 0; i < list->size(); ++i) {
        const TzqYonxWorkQueue &wq = list->at(i);
        if (!wq.Active || !(wq.Name.startsWith(type + u'/', Qt::CaseInsensitive) ||
                            wq.Name.compare(type, Qt::CaseInsensitive) == 0))
            continue;
        bool may = false;
        for (const QString &a : allowed)
            may = may || a == u"*" || TzqYonxManager::GetWorkQueueListId(a, *list) == i;
        if (may)
            TzqConfigTools::AddConfigParam(objects.ConfigList, QStringLiteral("Object"),
                                           Variant(kYonxPrefix + wq.Name), false);
    }
    const QByteArray xml = objects.BuiltConfigString(QStringLiteral("zqPermObjects"), false, false, false);
    return m_store->ExtendVekPermObjectsXML(xml, s.User, p.value(QStringLiteral("LANGUAGE")));
}

QByteArray QueueServer::sapWorkQueueId(const Params &p)
{
    requireSession(p);
    return m_store
        ->GetSAPWorkQueueId(p.value(QStringLiteral("USER")), p.value(QStringLiteral("LOGICALSYSTEMNAME")))
        .toByteArray();
}

QByteArray QueueServer::statusXml(const Params &p)
{
    const QString code = p.value(QStringLiteral("AUTHCODE")).left(32);
    db::Connection &c = m_store->CreateMyADOConnection();
    db::DataSet q(&c);
    q.SetCommandText(QStringLiteral("SELECT COUNT(*) AS N FROM zq_yonx_sessions WHERE INSTANCETOKEN = :T"));
    q.GetParameters().ParamByName(QStringLiteral("T")).Value = Variant(code);
    q.Open();
    if (code.isEmpty() || q.FieldByName(QStringLiteral("N")).AsInteger() == 0)
        throw CommandError{401, QStringLiteral("invalid authorisation code")};
    q.Close();
    q.SetCommandText(QStringLiteral("SELECT COUNT(*) AS N FROM zq_yonx_sessions"));
    q.Open();
    const qint32 sessions = q.FieldByName(QStringLiteral("N")).AsInteger();
    return answer({{QStringLiteral("Version"), Variant(QString::fromLatin1(m_store->Version))},
                   {QStringLiteral("Sessions"), Variant(sessions)},
                   {QStringLiteral("WorkQueues"), Variant(qint32(m_store->WorkQueues()->size()))}},
                  QStringLiteral("zqStatus"));
}

QByteArray QueueServer::appInfos(const Params &p)
{
    const Session s = requireSession(p);
    const QString queue = p.value(QStringLiteral("APPLICATION"));
    TzqYonxWorkQueues one{requireApplication(s, queue)};
    m_store->GetWorkQueueSizes(s.User, one);
    const TzqYonxWorkQueue &wq = one.front();
    return answer({{QStringLiteral("Id"), Variant(wq.Id.toString())},
                   {QStringLiteral("Name"), Variant(wq.Name)},
                   {QStringLiteral("Description"), Variant(wq.Description)},
                   {QStringLiteral("DocumentCount"), Variant(wq.Status.DocumentCount)},
                   {QStringLiteral("StackBlobCount"), Variant(wq.Status.StackBlobCount)},
                   {QStringLiteral("ReserveBlobCount"), Variant(wq.Status.ReserveBlobCount)}});
}

QByteArray QueueServer::stackList(const Params &p)
{
    const Session s = requireSession(p);
    const QString queue = p.value(QStringLiteral("QUEUE"));
    requireApplication(s, queue);
    return m_store->GetActiveStacksXML(queue);
}

QByteArray QueueServer::stackId(const Params &p)
{
    requireSession(p);
    return UnicodeToAnsi(m_store->GetStackId());
}

} // namespace zq::qserver
