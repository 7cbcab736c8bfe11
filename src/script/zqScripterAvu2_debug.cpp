// Remote debugging: the debug server of the development studio is told about a session, its
// source, execution state, watches and errors; the studio steers the run through a small command
// server of the scripter's own.

#include "platform/http/HttpServer.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/TickClock.h"
#include "script/Logging.h"
#include "script/zqScripterAvu2_p.h"
#include "services/zqNet.h"
#include "system/zqConfigTools.h"
#include "system/zqRegistry.h"
#include "system/zqToolsAvu2.h"
#include "text/zqConversion.h"

#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

#include <chrono>

using namespace zq::rtl;
using namespace zq::scripter;

namespace zq {

namespace {

// Connects a script run with the debugging studio over HTTP in both directions. CheckDebugActive
// opens a session: it reads the switch, starts a listener on a loopback port, registers that port
// with the studio and installs the engine's callbacks. debugRun then compiles and runs the script
// and closes the session on the way out. Outgoing messages go through send, while incoming
// commands reach onCommand, which steers the engine or leaves a watch for the work thread.
// watchLock guards the script's position and the waiting expression; where it is needed together
// with httpClientLock, httpClientLock is taken first.
const QString kQuorvixKey = QStringLiteral("SOFTWARE\\talvo\\Quorvix\\");
// Both ends are tried, so up to ten sessions can listen side by side on one computer: 4651, 4652
// and so on to 4660.
constexpr qint32 kFirstPort = 4651;
constexpr qint32 kLastPort = 4660;

// The base key already ends in a backslash, so the tag "Demo" gives the base followed by
// Applications\Demo.
QString appKey(const QString &tag)
{
    return kQuorvixKey + QStringLiteral("Applications\\") + tag;
}

// Source, watch values and the session secret leave the machine only under TLS.
bool transportAllowed(const QString &url)
{
    const QUrl u(url);
    if (u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return true;
    const QString host = u.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Compares the first 32 characters in a time that does not depend on where they differ.
bool sameSecret(const QString &given, const QString &secret)
{
    const QByteArray a = given.left(32).toLatin1();
    const QByteArray b = secret.toLatin1();
    // The length difference goes into the result first, so a shorter value fails even if all its
    // characters match. A 36-character value is cut to 32 above, giving 32 ^ 32 = 0, and then only
    // the characters decide.
    unsigned diff = unsigned(a.size() ^ b.size());
    for (qsizetype i = 0; i < b.size(); ++i)
        diff |= unsigned(quint8(i < a.size() ? a.at(i) : 0) ^ quint8(b.at(i)));
    return diff == 0;
}

// Adds an enabled watch to the engine unless it watches the expression already (the session's
// watches come again with every session).
void watchOnce(Engine &engine, const QString &expression)
{
    // The comparison is exact, including case and blanks: "a+b" and "a + b" become two watches. A
    // disabled watch with the same text also counts as present and is left disabled.
    for (int k = 0; k < engine.WatchCount(); ++k)
        if (engine.WatchAt(k).Expression == expression)
            return;
    engine.AddWatch(expression);
}

} // namespace

TzqScripter::Impl::Params TzqScripter::Impl::sessionParams() const
{
    // serverPort is read directly and not through ServerPort(), because during registration the
    // new server is not yet stored in httpServer and ServerPort() would still give 0.
    return {{QStringLiteral("sessionid"), sessionId},
            {QStringLiteral("apptag"), applicationTag},
            {QStringLiteral("server"), TzqTools::GetComputerName()},
            {QStringLiteral("port"), QString::number(serverPort)}};
}

// The address is looked up once and then kept. The order is a value set by SetDebugServerUrl, then
// the registry, then a localhost address built from the configured service port, which is also
// written back to the registry. Setting an empty address makes the next call look it up again.
QString TzqScripter::DebugServerUrl()
{
    if (d->debugServerUrl.isEmpty()) {
        QString url =
            TzqRegistry::GetValue(registry::HKEY_LOCAL_MACHINE, kQuorvixKey, QStringLiteral("Url"), Variant())
                .toString();
        if (url.isEmpty()) {
            url = QStringLiteral("http://localhost:") +
                  QString::number(TzqTools::GetServicesPort(QStringLiteral("zqquorvix")));
            (void)TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, kQuorvixKey, QStringLiteral("Url"),
                                        Variant(url));
        }
        d->debugServerUrl = url;
    }
    return d->debugServerUrl;
}

void TzqScripter::SetDebugServerUrl(const QString &Url)
{
    d->debugServerUrl = Url;
}

void TzqScripter::SetApplicationTag(const QString &Tag)
{
    d->applicationTag = Tag;
    // The presence of "Active" stands for both values: when it exists, neither is written, so a
    // "Debug" switch someone has turned on survives the next start.
    if (!TzqRegistry::ValueExists(registry::HKEY_LOCAL_MACHINE, appKey(Tag), QStringLiteral("Active"))) {
        (void)TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, appKey(Tag), QStringLiteral("Active"),
                                    Variant(true));
        (void)TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, appKey(Tag), QStringLiteral("Debug"),
                                    Variant(false));
    }
}

// serverPort keeps its last number after the server is stopped, so the server object decides
// whether a port is reported at all.
qint32 TzqScripter::ServerPort() const
{
    return d->httpServer ? d->serverPort : 0;
}

// Builds base/message?name=value&... and sends it as PUT when a body is given, otherwise as GET.
// The method takes no lock itself. A failure is logged and comes back as a code, so callers must
// look at the code if the outcome matters to them.
qint32 TzqScripter::Impl::send(TzqScripter &owner, const QString &message, const Params &params,
                               const QByteArray *body, const QString &contentType, QByteArray *answer)
{
    QString url = owner.DebugServerUrl();
    if (!url.endsWith(u'/'))
        url += u'/';
    url += message;
    QStringList pairs;
    // Only the values are encoded: an expression "a&b" travels as "a%26b" and cannot split the
    // query. Names are written as they are and must therefore be plain identifiers.
    for (const auto &[name, value] : params)
        pairs << name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    if (!pairs.isEmpty())
        url += u'?' + pairs.join(u'&');
    qint32 code = -1;
    try {
        const QByteArray a =
            body ? TzqIndy::HTTPPut(url, *body, contentType, code) : TzqIndy::HTTPGet(url, code);
        if (answer)
            *answer = a;
    } catch (...) {
        qCInfo(lcScript).noquote() << "debug server:" << message
                                   << exceptionMessage(std::current_exception());
        // An exception after a good status means the exchange did not complete, so 200 becomes -1.
        // An error status such as 404 is kept, since it already tells the caller that the message
        // failed.
        if (code >= 200 && code < 300)
            code = -1;
    }
    return code;
}

// Every run asks for the switch: the registry is read again only when the hive has changed.
bool TzqScripter::Impl::readDebugSwitch()
{
    // Taken before the read: a write after it leaves another stamp.
    const quint64 stamp = registry::TRegistry::ChangeStamp(registry::HKEY_LOCAL_MACHINE);
    // The tag is compared too, because the cached answer belongs to one application's key: after
    // SetApplicationTag the same stamp may stand for another key's value.
    if (debugSwitch.known && debugSwitch.tag == applicationTag && stamp == debugSwitch.stamp)
        return debugSwitch.on;
    debugSwitch.on = TzqRegistry::GetValue(registry::HKEY_LOCAL_MACHINE, appKey(applicationTag),
                                           QStringLiteral("Debug"), Variant(false))
                         .toBoolean();
    debugSwitch.known = true;
    debugSwitch.tag = applicationTag;
    debugSwitch.stamp = stamp;
    return debugSwitch.on;
}

// Returns true only when a session is fully set up: listener, registration, session data, work
// thread and callbacks. Every failure on the way gives false, so the caller can run the script
// without debugging.
bool TzqScripter::CheckDebugActive()
{
    Impl &i = *d;
    const bool on = i.readDebugSwitch();
    if (!on) {
        i.stopServer();
        return false;
    }
    if (i.debugActive) {
        i.debugActive = false;
        return false;
    }
    try {
        if (!transportAllowed(DebugServerUrl())) {
            qCWarning(lcScript).noquote() << "no debug session: the debug server" << DebugServerUrl()
                                          << "is neither on this computer nor reached over TLS";
            return false;
        }
        // The command server listens before the studio learns its port: a port that was only
        // probed could be taken by another session on this computer in between.
        std::unique_ptr<http::Server> server;
        // A listener left from an earlier session is used again with its port. A new one stays in
        // the local pointer until registration and session data have succeeded, so each early
        // return or exception closes it and frees the port.
        if (!i.httpServer) {
            http::ServerSettings settings;
            settings.Bindings = {http::ServerBinding{QByteArrayLiteral("127.0.0.1"), false}};
            const http::Server::Handler handler = [this](const http::ServerRequest &rq,
                                                         http::ServerResponse &rs) {
                QByteArray body;
                qint32 code = 200;
                d->onCommand(*this, rq.Path, rq.Query, code, body);
                rs.Code = code;
                rs.ContentType = code == 200 ? QByteArrayLiteral("text/html; charset=UTF-8")
                                             : QByteArrayLiteral("text/plain; charset=UTF-8");
                rs.Body = body;
            };
            // The handler is set before setActive, so no request can arrive without one. If 4651
            // is taken, setActive fails, that candidate is dropped and 4652 is tried; the loop
            // ends with the first server that listens.
            for (qint32 p = kFirstPort; p <= kLastPort && !server; ++p) {
                settings.Port = p;
                auto candidate = std::make_unique<http::Server>(settings);
                candidate->setHandler(handler);
                if (candidate->setActive(true)) {
                    server = std::move(candidate);
                    i.serverPort = p;
                }
            }
            if (!server)
                throw Exception(QStringLiteral("command server cannot listen on any port from ") +
                                QString::number(kFirstPort) + QStringLiteral(" to ") +
                                QString::number(kLastPort));
        }
        std::lock_guard lock(i.httpClientLock);
        const qint32 reg = i.send(*this, QStringLiteral("zqregister"), i.sessionParams());
        // Any 2xx status counts as registered. Otherwise, also for -1 when the studio does not
        // answer, the registry switch is turned off, so later runs do not wait for an absent
        // studio until someone turns it on again.
        if (reg < 200 || reg >= 300) {
            (void)TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, appKey(i.applicationTag),
                                        QStringLiteral("Debug"), Variant(false));
            return false;
        }
        QByteArray infos;
        if (i.send(*this, QStringLiteral("zqgetsessioninfos"),
                   {{QStringLiteral("sessionid"), i.sessionId}, {QStringLiteral("apptag"), i.applicationTag}},
                   nullptr, {}, &infos) != 200)
            return false;
        TzqConfigTools cfg;
        // Only the last path segment of a parameter name counts, so "Session/Watcher" matches
        // "Watcher". sessionWatcher outlives the session, hence the check for expressions already
        // in it.
        if (!infos.isEmpty() && cfg.ParseConfigString(infos))
            for (const TzqConfigPart &p : std::as_const(cfg.ConfigList))
                if (p.Active &&
                    p.Param.section(u'/', -1).compare(QLatin1String("Watcher"), Qt::CaseInsensitive) == 0 &&
                    !i.sessionWatcher.contains(p.Value.toString()))
                    i.sessionWatcher << p.Value.toString();
        if (server)
            i.httpServer = std::move(server);
        // One thread serves all sessions of this scripter and is started only once; later sessions
        // just set heartbeatActive again.
        if (!i.workThread.joinable()) {
            i.workThread = std::jthread([this](std::stop_token stop) {
                for (quint32 cycle = 1; !stop.stop_requested(); ++cycle) {
                    // A cycle is ten waits of 100 ms, about one second, so a heartbeat goes out
                    // about every 30 seconds. The short waits let a stop request or a new watch be
                    // noticed after roughly 100 ms.
                    if (cycle % 30 == 0 && d->heartbeatActive) {
                        const qint32 code = d->send(*this, QStringLiteral("zqheartbeat"),
                                                    {{QStringLiteral("sessionid"), d->sessionId},
                                                     {QStringLiteral("apptag"), d->applicationTag}});
                        if (code != 200) {
                            qCInfo(lcScript) << "no connection to debug server";
                            d->heartbeatActive = false;
                        }
                    }
                    for (int k = 0; k < 10 && !stop.stop_requested(); ++k) {
                        // The flag is cleared before the expression is read. A command arriving in
                        // between raises it again and is picked up on the next pass.
                        if (d->addWatcher.exchange(false)) {
                            QString expression;
                            {
                                std::lock_guard wl(d->watchLock);
                                expression = d->watchExpression;
                            }
                            d->addWatch(*this, expression);
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                }
            });
        }
        i.heartbeatActive = true;
        Engine &e = *i.engine;
        // The engine holds the script while paused, so the values are read at the stop itself; a
        // watch added later is read at the next statement.
        e.SetOnPause([this](const DebugPoint &p) {
            d->at(p);
            d->sendSourceCode(*this);
            d->sendExecutionState(*this);
            d->sendWatches(*this);
        });
        e.SetDebugHook([this](const DebugPoint &p) {
            d->at(p);
            if (d->evaluateWatch.exchange(false))
                d->sendWatches(*this);
        });
        e.SetOnError([this](const EScriptError &err) { d->sendException(*this, err); });
        // Forces the source to be sent again: the studio has a new session, even if the unit is
        // the one sent last.
        i.previousUnitSent = false;
        // Set last, because the send methods return at once while it is false; until here no
        // callback can report on a half-built session.
        i.debugActive = true;
        return true;
    } catch (...) {
        qCWarning(lcScript).noquote() << "no debug session:" << exceptionMessage(std::current_exception());
        i.debugActive = false;
        return false;
    }
}

// Runs the body with the session open and returns its result. The local Close object ends the
// session and removes the callbacks on every way out, including a compile or script error, so the
// engine keeps no hooks into a closed session.
Variant TzqScripter::Impl::debugRun(TzqScripter &owner, const std::function<Variant(Engine &)> &body)
{
    Engine &e = *engine;
    struct Close
    {
        TzqScripter &o;
        Engine &e;
        ~Close()
        {
            o.CloseDebugSession(false, {});
            e.SetDebugHook({});
            e.SetOnPause({});
            e.SetOnError({});
            e.SetDebugInfo(false);
        }
    } close{owner, e};
    {
        // The first source the studio gets is the unit being run, not where an earlier run ended.
        std::lock_guard wl(watchLock);
        currentUnit = e.MainScript().UnitName();
        currentLine = 0;
    }
    sendSourceCode(owner);
    // Debug information is switched on before compiling, and the pause is requested before the
    // body starts, so the studio can set breakpoints before the script runs on.
    e.SetDebugInfo(true);
    e.Compile();
    e.Pause();
    for (const QString &w : std::as_const(sessionWatcher))
        watchOnce(e, w);
    const quint32 start = GetTickCount();
    const Variant result = body(e);
    // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 gives
    // 0x20, 32 ms. Time spent paused is included, and an exception from the body leaves the
    // previous runTime.
    runTime = GetTickCount() - start;
    return result;
}

// Sends a unit's source only when it differs from the one sent last, so stepping within one unit
// does not transfer the text at every stop.
void TzqScripter::Impl::sendSourceCode(TzqScripter &owner)
{
    if (!debugActive)
        return;
    std::lock_guard lock(httpClientLock);
    QString unitName;
    {
        std::lock_guard wl(watchLock);
        unitName = currentUnit;
    }
    if (previousUnitSent && unitName == previousUnit)
        return;
    // The main script is the fallback when no unit has the wanted name. Names are matched without
    // regard to case.
    ScriptUnit *unit = &engine->MainScript();
    if (unit->UnitName().compare(unitName, Qt::CaseInsensitive) != 0)
        for (int k = 0; k < engine->ScriptCount(); ++k)
            if (engine->Script(k).UnitName().compare(unitName, Qt::CaseInsensitive) == 0)
                unit = &engine->Script(k);
    const int last = unit->LastCodeLine();
    // The studio counts from 0: a LastCodeLine of 12 is sent as 11. Without a code line the value
    // is -2.
    const QString firstLine = QString::number(last > 0 ? last - 1 : -2);
    const QByteArray source = UnicodeToAnsi(unit->SourceCode());
    send(owner, QStringLiteral("zqsetsourcecode"),
         sessionParams() + Params{{QStringLiteral("firstline"), firstLine}}, &source,
         QStringLiteral("text/plain"));
    previousUnit = unitName;
    previousUnitSent = true;
}

void TzqScripter::Impl::at(const DebugPoint &point)
{
    std::lock_guard wl(watchLock);
    currentUnit = point.UnitName;
    currentLine = point.Line;
}

void TzqScripter::Impl::sendExecutionState(TzqScripter &owner)
{
    if (!debugActive)
        return;
    // The line is copied and watchLock released before the message goes out, so the lock is not
    // held during network traffic.
    int line = 0;
    {
        std::lock_guard wl(watchLock);
        line = currentLine;
    }
    std::lock_guard lock(httpClientLock);
    send(owner, QStringLiteral("zqsetexecutionstate"),
         sessionParams() + Params{{QStringLiteral("line"), QString::number(line - 1)},
                                  {QStringLiteral("paused"), TzqConversion::BoolToStr(engine->Paused())}});
}

void TzqScripter::Impl::sendWatches(TzqScripter &owner)
{
    if (!debugActive || engine->WatchCount() == 0)
        return;
    // The engine evaluates them where the script stands; an expression that would change the run
    // (an assignment, a call of a script routine) gives its error text instead of a value.
    engine->EvaluateWatches();
    TzqConfigTools cfg;
    for (int k = 0; k < engine->WatchCount(); ++k) {
        const scripter::Watch w = engine->WatchAt(k);
        if (!w.Enabled)
            continue;
        // An error text takes the value's place. A result that cannot be turned into text gives
        // its exception message, so one bad watch does not keep the others from being sent.
        QString value = w.LastError;
        if (value.isEmpty()) {
            try {
                value = w.LastResult.toString();
            } catch (...) {
                value = exceptionMessage(std::current_exception());
            }
        }
        const qint32 id = cfg.AddConfigParam(QStringLiteral("Watch"), Variant(value), false, false);
        cfg.AddAttribute(id, QStringLiteral("Expression"), Variant(w.Expression));
    }
    std::lock_guard lock(httpClientLock);
    try {
        const QByteArray body = cfg.BuiltConfigString(QStringLiteral("zqWatcher"), false, true, true);
        send(owner, QStringLiteral("zqsetwatcher"), {{QStringLiteral("sessionid"), sessionId}}, &body,
             QStringLiteral("text/xml"));
    } catch (...) {
        qCInfo(lcScript).noquote() << "watch values not sent:" << exceptionMessage(std::current_exception());
    }
}

void TzqScripter::Impl::sendException(TzqScripter &owner, const EScriptError &e)
{
    if (!debugActive)
        return;
    std::lock_guard lock(httpClientLock);
    send(owner, QStringLiteral("zqexception"),
         sessionParams() + Params{{QStringLiteral("line"), QString::number(e.Line)},
                                  {QStringLiteral("column"), QString::number(e.Column)},
                                  {QStringLiteral("type"), e.ErrorKind == EScriptError::Runtime
                                                               ? QStringLiteral("Runtime error")
                                                               : QStringLiteral("Compiler error")},
                                  {QStringLiteral("message"), e.Message}});
}

// Without Force, a session that is no longer active sends nothing, so a second close is harmless.
// The flag is cleared before waiting for the lock, which keeps new reports from starting while a
// message is still under way.
void TzqScripter::CloseDebugSession(bool Force, const QString &UserMessage)
{
    if (!d->debugActive && !Force)
        return;
    d->debugActive = false;
    std::lock_guard lock(d->httpClientLock);
    d->send(*this, QStringLiteral("zqfinishdebug"),
            {{QStringLiteral("sessionid"), d->sessionId},
             {QStringLiteral("apptag"), d->applicationTag},
             {QStringLiteral("message"), UserMessage}});
}

// Called on the work thread. It only raises evaluateWatch; the debug hook reads the values on the
// script's side at the next statement.
void TzqScripter::Impl::addWatch(TzqScripter &owner, const QString &expression)
{
    engine->AddWatch(expression);
    sendSourceCode(owner);
    sendExecutionState(owner);
    evaluateWatch = true;
}

// Answers 200 when done, 403 for a wrong session and 500 with the error text for anything that
// raises, including an unknown path. Paths are compared in upper case, so their spelling may vary
// in case.
void TzqScripter::Impl::onCommand(TzqScripter &owner, const QByteArray &path, const QByteArray &query,
                                  qint32 &code, QByteArray &body)
{
    (void)owner;
    try {
        TzqEncoding encoding = zqENC_None;
        const TzqUrlParams params = TzqNet::ParseUrlParams(query, encoding);
        const QString p = QString::fromLatin1(path).toUpper();
        // Another session's caller learns nothing and changes nothing.
        if (!sameSecret(TzqNet::GetUrlParamValue(QStringLiteral("SessionId"), params, {}, false),
                        sessionId)) {
            code = 403;
            body = "wrong or missing session";
            return;
        }
        Engine &e = *engine;
        if (p == QLatin1String("/ZQEXECUTE")) {
            e.Resume();
        } else if (p == QLatin1String("/ZQPAUSE")) {
            e.Pause();
        } else if (p == QLatin1String("/ZQHALT")) {
            // Resume follows Halt because a paused script would otherwise stay held and never
            // reach its end.
            e.Halt();
            e.Resume();
        } else if (p == QLatin1String("/ZQTOGGLEBREAKPOINT")) {
            // The studio counts lines from 0, as the execution line is sent.
            const qint32 line = TzqConversion::StrToInt(
                TzqNet::GetUrlParamValue(QStringLiteral("Line"), params, {}, false), -1);
            e.ToggleBreakpoint({}, line + 1);
        } else if (p == QLatin1String("/ZQTRACEINTOLINE")) {
            // Stepping starts from a paused script, so Pause comes first; the step is asked for
            // only while a script is running.
            e.Pause();
            if (e.Running())
                e.TraceInto();
        } else if (p == QLatin1String("/ZQSTEPOVERLINE")) {
            e.Pause();
            if (e.Running())
                e.StepOver();
        } else if (p == QLatin1String("/ZQRUNUNTILRETURN")) {
            e.Pause();
            if (e.Running())
                e.RunUntilReturn();
        } else if (p == QLatin1String("/ZQADDWATCHER")) {
            // The expression and its flag are set under one lock, and the work thread does the
            // rest. This request is therefore answered without waiting for messages to the studio.
            std::lock_guard wl(watchLock);
            watchExpression = TzqNet::GetUrlParamValue(QStringLiteral("Expression"), params, {}, false);
            addWatcher = true;
        } else {
            throw Exception(QStringLiteral("invalid function (") + p + u')');
        }
        code = 200;
    } catch (...) {
        code = 500;
        body = exceptionMessage(std::current_exception()).toUtf8();
    }
}

void TzqScripter::Impl::stopServer()
{
    if (httpServer) {
        (void)httpServer->setActive(false);
        httpServer.reset();
    }
}

// The thread uses this object, so it must have ended before the object goes. It is joined before
// the server is stopped. Calling this from the work thread itself is not possible, since a thread
// cannot join itself.
void TzqScripter::Impl::stopDebugThreads()
{
    if (workThread.joinable()) {
        workThread.request_stop();
        workThread.join();
    }
    stopServer();
}

} // namespace zq
