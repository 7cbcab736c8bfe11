// Log-on, sessions and application sessions, basics, rights and applications.

#include "QueueServer.h"
#include "QueueServer_p.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "system/zqConfigTools.h"
#include "text/zqTypes.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QThread>

#include <algorithm>

using namespace zq::rtl;

namespace zq::qserver {

namespace {

// GetPermObjects cuts this prefix from the type it is asked for and puts it back in front of each
// queue name it answers, so clients see "/YONX/Invoices" where the queue itself is named
// "/Invoices".
const QString kYonxPrefix = QStringLiteral("/YONX");

using namespace wire;
using P = TzqYonxPermissions;

// Serves accepted, refused and held log-ons alike. A refusal passes an empty session and token,
// and the ticket is written only when there is one, so just a held log-on carries it.
QByteArray logOnAnswer(const QString &session, const QString &token, const QString &message, bool ok,
                       const QByteArray &ticket = {})
{
    QList<std::pair<QString, Variant>> values{{QString(answer::SessionId), Variant(session)},
                                              {QString(answer::InstanceToken), Variant(token)},
                                              {QString(answer::Message), Variant(message)}};
    if (!ticket.isEmpty())
        values.append({QString(answer::RetryTicket), Variant(QString::fromLatin1(ticket))});
    values.append({QString(answer::Result), Variant(ok)});
    return answer(values);
}

// The queues the server works: folders of the queue tree and switched-off queues are none.
qint32 activeWorkQueues(const TzqYonxWorkQueues &Queues)
{
    // The count comes back in the iterator's wider difference type and is narrowed here, so that
    // GetStatusXML hands its Variant a plain qint32.
    return qint32(
        std::count_if(Queues.cbegin(), Queues.cend(), [](const TzqYonxWorkQueue &q) { return q.Active; }));
}

} // namespace

// Fills the command table. An entry gives the name, the HTTP method, whether a session must exist,
// the parameters with what each refers to, the body, the right needed and the handler. The
// handlers are kept and run later on the captured this, so this object must outlive them. With
// false as the third field a handler must not count on r.Session.
void QueueServer::Private::registerSessionCommands()
{
    Commands.add(
        {command::CreateSession,
         "GET",
         false,
         {{param::User, Ref::Text},
          {param::Password, Ref::Text},
          {param::AutoLogin, Ref::Text},
          {param::RetryTicket, Ref::Text},
          {param::SessionId, Ref::PreviousSession}},
         Body::None,
         noRight(),
         [this](Request &r, http::ServerResponse &a) {
             const QString user = r.param(param::User);
             const QByteArray from = r.Http.RemoteAddress;
             // Writes the answer only: it neither returns from the handler nor tells Throttle
             // anything, so each caller has to do both itself.
             const auto refuse = [&](const QString &why) { a.Body = logOnAnswer({}, {}, why, false); };
             // A name no account can have is checked as an unknown user's, never as another name's.
             const UserStore::LogOnData account =
                 isAccountName(user) ? Users.logOnData(user) : UserStore::LogOnData{};
             // Guessing is slowed per user and address and per address: a held log-on is told at
             // once when to try again, in the message and in Retry-After, and takes no worker
             // meanwhile; the ticket it is given keeps its place when it tries again.
             QByteArray ticket;
             // A wait above zero means the log-on is held, and begin has then filled the ticket to
             // hand back. This branch returns before the scope guard below exists, so a held
             // log-on is not reported as abandoned, having never got its turn.
             if (const qint64 wait = Throttle.begin(user, from, account.Addresses,
                                                    r.param(param::RetryTicket).toLatin1(), ticket);
                 wait > 0) {
                 // Milliseconds are rounded up to whole seconds: 1 gives 1, 1000 gives 1 and 1001
                 // gives 2. Rounding down would send the client back too early, and would tell it
                 // 0 s for a wait under a second.
                 const qint64 seconds = (wait + 999) / 1000;
                 a.Body = logOnAnswer(
                     {}, {}, QStringLiteral("too many log-ons at once; try again in %1 s").arg(seconds),
                     false, ticket);
                 a.Headers.append({QByteArrayLiteral("Retry-After"), QByteArray::number(seconds)});
                 return;
             }
             // A log-on let through by begin has to be closed by one of failed, succeeded or
             // abandoned. The guard covers the early return and any exception on the way. The flag
             // is set just before failed or succeeded is called, so that the guard does not close
             // the same turn a second time.
             bool ended = false;
             const auto abandoned = qScopeGuard([&] {
                 if (!ended)
                     Throttle.abandoned(user, from);
             });
             bool accepted = false;
             if (r.flag(param::AutoLogin)) {
                 // Returns with the flag still false, so the guard reports this log-on as
                 // abandoned and not as a failed one: no password was tried.
                 if (!Opts.TrustAutoLogin) {
                     refuse(QStringLiteral("auto-login is not allowed on this server"));
                     return;
                 }
                 // No password is compared here; the name only has to belong to an account with a
                 // stored hash. An unknown user falls through to the same refusal as a wrong
                 // password.
                 accepted = !account.PasswordHash.isEmpty();
             } else {
                 // An unknown user costs the same hash as a known one: the time of the
                 // answer tells no names apart.
                 const QString &stored = account.PasswordHash;
                 // The order of the two tests matters: && stops at the first false one, so testing
                 // for the empty hash first would skip the costly check for unknown users. The
                 // second test still refuses an unknown user whose password happens to match
                 // UnknownUserHash.
                 accepted =
                     verifyPassword(r.param(param::Password), stored.isEmpty() ? UnknownUserHash : stored) &&
                     !stored.isEmpty();
             }
             if (!accepted) {
                 ended = true;
                 Throttle.failed(user, from);
                 // The name comes straight from the request and may be of any length, so the log
                 // gets its first 64 characters at most.
                 qCWarning(lcQueueServer) << "log-on refused for user" << user.left(64) << "from" << from;
                 // One wording for an unknown user and a wrong password, so that the text tells no
                 // more than the timing does.
                 refuse(QStringLiteral("invalid user name or password"));
                 return;
             }
             // The user's own addresses stay open to it when others guess, also after a restart; a
             // log-on whose address cannot be kept goes on all the same. Noted while the user's
             // turn lasts, so that two log-ons of the user never write the list at once.
             try {
                 Users.noteLogOnAddress(user, from, account.Addresses);
             } catch (const Exception &e) {
                 // Only the library's Exception is swallowed. Anything else leaves the handler
                 // with the flag still false, and the guard then reports the log-on as abandoned.
                 qCWarning(lcQueueServer)
                     << "the log-on address of user" << user << "was not kept:" << e.Message;
             }
             ended = true;
             // From here the log-on counts as succeeded, even if starting the session below
             // throws.
             Throttle.succeeded(user, from);
             QString token;
             // startSession fills the token through its last argument, so the answer can only be
             // built after this call. The session id passed in is the one the client names as its
             // previous session.
             const TzqServerSession s = Sessions->startSession(user, r.param(param::SessionId), token);
             a.Body = logOnAnswer(s.Id, token, {}, true);
         }});

    Commands.add({command::CloseSession,
                  "GET",
                  true,
                  {},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      // The session is ended before its folder is dropped, so a failure while
                      // dropping does not leave the session open. The folder is found from user
                      // and session id together, which leaves other sessions of the same user
                      // their own.
                      Sessions->endSession(r.Session.Id);
                      dropStaging(stagingFolder(r.Session.User, r.Session.Id));
                      a.Body = answer({});
                  }});

    Commands.add({command::Heartbeat,
                  "GET",
                  true,
                  {{param::Token, Ref::AppSession}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      // At most 32 characters of the token go on: one of 40 loses its last 8, a
                      // shorter one stays as it is.
                      Sessions->heartbeat(r.Session, r.param(param::Token).left(32));
                      a.Body = answer({});
                  }});

    Commands.add(
        {command::RegisterSession,
         "GET",
         true,
         {{param::Object, Ref::Application}, {param::Token, Ref::AppSession}, {param::StackId, Ref::Text}},
         Body::None,
         noRight(),
         [this](Request &r, http::ServerResponse &a) {
             // The queue's Id is taken from the resolved application, not from the text of the
             // request. The client is answered the token this call returns, not the one it sent.
             const QString token = Sessions->registerAppSession(
                 r.Session, r.application().Id, r.param(param::StackId), r.param(param::Token));
             a.Body = answer({{QString(answer::Token), Variant(token)},
                              {QString(answer::Message), Variant(QString())},
                              {QString(answer::Result), Variant(true)}});
         }});

    // Ending one's own application session stays possible whatever became of the application.
    Commands.add({command::ReleaseSession,
                  "GET",
                  true,
                  {{param::Token, Ref::AppSession}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      // A token that is not found is no error of the command: the client gets a
                      // normal answer with Result false and a message.
                      const bool released = Sessions->releaseAppSession(r.Session, r.param(param::Token));
                      a.Body = answer(
                          {{QString(answer::Message),
                            Variant(released ? QString() : QStringLiteral("application session not found"))},
                           {QString(answer::Result), Variant(released)}});
                  }});

    // The log-on window asks for the basics before anyone has logged on (single sign-on).
    Commands.add(
        {command::GetBasics,
         "GET",
         false,
         {},
         Body::None,
         noRight(),
         [this](Request &, http::ServerResponse &a) {
             // These five values are sent in any case, even when one is empty, unlike the optional
             // ones below.
             QList<std::pair<QString, Variant>> values = {
                 {QStringLiteral("ServerVersion"), Variant(QString::fromLatin1(Store->Version))},
                 {QStringLiteral("Build"), Variant(QString::fromLatin1(Store->Version))},
                 {QStringLiteral("NumberOfProcessors"), Variant(qint32(QThread::idealThreadCount()))},
                 {QStringLiteral("StackIdAuto"), Variant(boolText(Store->StackIdAuto))},
                 {QStringLiteral("StackIdRegEx"), Variant(Store->StackIdRegEx)},
             };
             // What the installation sets; the client's defaults stand for the rest.
             static const char *const optional[] = {
                 "ServerDateFormat",   "SingleSignOn", "RemoteQueryUrl",       "AutoTraining",
                 "PDFImageExtraction", "PDFRenderDPI", "PDFRenderJpegQuality", "ClearClientCache"};
             for (const char *name : optional) {
                 const QString key = QString::fromLatin1(name);
                 // The empty string given as default marks a value that is not set. One set to an
                 // empty text therefore looks the same and is left out too.
                 const Variant value = Users.basicsValue(key, Variant(QString()));
                 if (!value.toString().isEmpty())
                     values.append({key, value});
             }
             a.Body = answer(values);
         }});

    // The branding the log-on window shows, before anyone has logged on.
    Commands.add({command::GetOEMInfos,
                  "GET",
                  false,
                  {},
                  Body::None,
                  noRight(),
                  [this](Request &, http::ServerResponse &a) {
                      // The stored branding is sent as it stands, already a whole document.
                      // Without one the client still gets a well-formed answer, with the root
                      // element and no values.
                      a.Body = Store->OEMXML.isEmpty() ? answer({}, answer::OEMRoot) : Store->OEMXML;
                  }});

    Commands.add({command::GetUserInfo,
                  "GET",
                  true,
                  {{param::User, Ref::SessionUser}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      // The rights are those of the session's user; the User parameter is not read
                      // here.
                      QStringList held = Users.account(r.Session.User).Rights;
                      // "all" stands for the whole list and is replaced by the single names, since
                      // the client looks for those. Clearing first keeps a right that was also
                      // listed by itself from being sent twice.
                      if (held.contains(QStringLiteral("all"), Qt::CaseInsensitive)) {
                          held.clear();
                          for (const TzqYonxPermissions::Right &right : TzqYonxPermissions::Rights())
                              held << QString::fromLatin1(right.Name);
                      }
                      // Only the rights the user holds are sent: the client denies the others.
                      QList<std::pair<QString, Variant>> values;
                      for (const QString &right : std::as_const(held))
                          values.append({right, Variant(QStringLiteral("True"))});
                      a.Body = answer(values);
                  }});

    Commands.add({command::GetPermObjects,
                  "GET",
                  true,
                  {{param::Type, Ref::Text}, {param::Language, Ref::Text}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      QString type = r.param(param::Type);
                      // "/YONX/Invoices" becomes "/Invoices", the form in which queues are named;
                      // a type without the prefix is used unchanged.
                      if (type.startsWith(kYonxPrefix, Qt::CaseInsensitive))
                          type = type.mid(kYonxPrefix.size());
                      // The user's permission objects of that type: the queues below it the user may open.
                      const auto list = Store->WorkQueues();
                      TzqConfigTools objects;
                      for (qsizetype i = 0; i < list->size(); ++i) {
                          const TzqYonxWorkQueue &wq = list->at(i);
                          // The slash is added before comparing so that only whole path parts
                          // match: "/Invoices" finds itself and "/Invoices/North" but not
                          // "/InvoicesOld". Switched-off queues are dropped before any right is
                          // checked.
                          if (wq.Active &&
                              (wq.Name.startsWith(type + u'/', Qt::CaseInsensitive) ||
                               wq.Name.compare(type, Qt::CaseInsensitive) == 0) &&
                              mayOpen(r, *list, qint32(i)))
                              TzqConfigTools::AddConfigParam(objects.ConfigList, QStringLiteral("Object"),
                                                             Variant(kYonxPrefix + wq.Name), false);
                      }
                      const QByteArray xml =
                          objects.BuiltConfigString(QString(answer::PermObjectsRoot), false, false, false);
                      // Works on the finished XML, so it has to come after the objects are built;
                      // what it returns is the body sent.
                      a.Body = Store->ExtendVekPermObjectsXML(xml, r.Session.User, r.param(param::Language));
                  }});

    // The user here is the outside system's user that a work queue names, not a log-on.
    Commands.add({command::GetSAPWorkQueueId,
                  "GET",
                  true,
                  {{param::User, Ref::Text}, {param::LogicalSystemName, Ref::Text}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      // The id goes out bare, without the names and values that answer() would put
                      // around it.
                      a.Body =
                          Store->GetSAPWorkQueueId(r.param(param::User), r.param(param::LogicalSystemName))
                              .toByteArray();
                  }});

    // The status page proves itself with an instance token instead of a session.
    Commands.add({command::GetStatusXML,
                  "GET",
                  false,
                  {{param::AuthCode, Ref::Text}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      // Checked before any figure is gathered. The throw ends the command with
                      // status 401, not with a normal answer whose Result is false.
                      if (!Sessions->instanceTokenKnown(r.param(param::AuthCode)))
                          throw CommandError{401, QStringLiteral("invalid authorisation code")};
                      a.Body = answer(
                          {{QStringLiteral("Version"), Variant(QString::fromLatin1(Store->Version))},
                           {QStringLiteral("Sessions"), Variant(Sessions->sessionCount())},
                           {QStringLiteral("WorkQueues"), Variant(activeWorkQueues(*Store->WorkQueues()))}},
                          answer::StatusRoot);
                  }});

    Commands.add({command::GetAppInfos,
                  "GET",
                  true,
                  {{param::Application, Ref::Application}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      // A list of one holding a copy of the queue, because GetWorkQueueSizes works
                      // on a list and writes the counts into it. The counts must be read from this
                      // copy after the call, not from r.application().
                      TzqYonxWorkQueues one{r.application()};
                      Store->GetWorkQueueSizes(r.Session.User, one);
                      const TzqYonxWorkQueue &wq = one.front();
                      a.Body =
                          answer({{QStringLiteral("Id"), Variant(wq.Id.toString())},
                                  {QStringLiteral("Name"), Variant(wq.Name)},
                                  {QStringLiteral("Description"), Variant(wq.Description)},
                                  {QStringLiteral("DocumentCount"), Variant(wq.Status.DocumentCount)},
                                  {QStringLiteral("StackBlobCount"), Variant(wq.Status.StackBlobCount)},
                                  {QStringLiteral("ReserveBlobCount"), Variant(wq.Status.ReserveBlobCount)}});
                  }});

    Commands.add({command::GetStackList,
                  "GET",
                  true,
                  {{param::Queue, Ref::Application}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      // The queue is passed on as the request wrote it, not as the resolved
                      // application.
                      a.Body = Store->GetActiveStacksXML(r.param(param::Queue));
                  }});

    // A new stack is offered only with the right to add one.
    Commands.add(
        {command::GetStackId,
         "GET",
         true,
         {},
         Body::None,
         anyRight({&P::Stacks_Add}),
         [this](Request &, http::ServerResponse &a) { a.Body = UnicodeToAnsi(Store->GetStackId()); }});
}

} // namespace zq::qserver
