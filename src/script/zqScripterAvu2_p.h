#pragma once

#include "platform/scripter/Scripter.h"
#include "script/zqScripterAvu2.h"

#include <QtCore/QList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zq {

namespace zqscript_p {

// A unit's compiled code as bytes, and a unit's code read from such bytes (EScriptError when they
// do not fit this engine).
QByteArray CodeOf(scripter::ScriptUnit &Unit);
void LoadCode(scripter::ScriptUnit &Unit, const QByteArray &Bytes);

} // namespace zqscript_p

namespace http {
class Server;
}

struct TzqScripter::Impl
{
    TzqScriptLanguageOptions options;
    std::unique_ptr<scripter::Engine> own;
    scripter::Engine *engine = nullptr;
    QString applicationTag;
    qint32 scriptId = 0;
    bool preCompiling = true;
    quint32 runTime = 0;
    QString sessionId;
    QString debugServerUrl;

    // The application's debug switch as last read, with the machine hive's change stamp at that read.
    struct
    {
        bool known = false;
        QString tag;
        quint64 stamp = 0;
        bool on = false;
    } debugSwitch;
    bool readDebugSwitch();

    // Debugging.
    std::atomic<bool> debugActive{false};
    // Where the script stands, as the engine's last stop or hook told it (under watchLock).
    QString currentUnit;
    int currentLine = 0;
    QString previousUnit;
    bool previousUnitSent = false;
    std::atomic<bool> evaluateWatch{false};
    std::atomic<bool> addWatcher{false};
    std::mutex watchLock; // the waiting expression and where the script stands
    QString watchExpression;
    QStringList sessionWatcher;
    std::recursive_mutex httpClientLock;
    std::unique_ptr<http::Server> httpServer;
    qint32 serverPort = 0;
    std::atomic<bool> heartbeatActive{false};
    std::jthread workThread;

    rtl::Variant run(TzqScripter &owner, const std::function<rtl::Variant(scripter::Engine &)> &body);
    rtl::Variant debugRun(TzqScripter &owner, const std::function<rtl::Variant(scripter::Engine &)> &body);

    using Params = QList<std::pair<QString, QString>>;
    // sessionid, apptag, server and port, as most messages begin.
    Params sessionParams() const;
    // Sends one message; the status code, -1 when nothing came back. Never raises.
    qint32 send(TzqScripter &owner, const QString &message, const Params &params,
                const QByteArray *body = nullptr, const QString &contentType = {},
                QByteArray *answer = nullptr);
    void at(const scripter::DebugPoint &point);
    void sendSourceCode(TzqScripter &owner);
    void sendExecutionState(TzqScripter &owner);
    void sendWatches(TzqScripter &owner);
    void sendException(TzqScripter &owner, const scripter::EScriptError &e);
    void addWatch(TzqScripter &owner, const QString &expression);
    void onCommand(TzqScripter &owner, const QByteArray &path, const QByteArray &query, qint32 &code,
                   QByteArray &body);
    void stopServer();
    void stopDebugThreads();
};

} // namespace zq
