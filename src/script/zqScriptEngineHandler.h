#pragma once

// TzqScriptEngineHandler: the object a host puts into its script engines as "zqScriptEngine".
// Through it a script reads and writes its resources, learns its name, scheme and description and
// the host's name, logs to the host's logs and reads the host's instance id, token and service
// flag. The host fills the fields before each run.
//
// Threads: used on the thread that runs the engines it was put into. Storing a resource opens a
// store connection of its own.
//
// Failures: members raise nothing of their own; a resource that cannot be stored answers False and
// stays unchanged.

#include "platform/scripter/Scripter.h"
#include "text/zqTypes.h"

#include <QtCore/QString>

namespace zq {

class TzqConsoleTools;
class TzqDevLog;

enum TzqScriptEngineHandlerContext { zqSEHC_Server, zqSEHC_Client };

class TzqScriptEngineHandler
{
public:
    TzqScriptEngineHandler() = default;
    ~TzqScriptEngineHandler();
    TzqScriptEngineHandler(const TzqScriptEngineHandler &) = delete;
    TzqScriptEngineHandler &operator=(const TzqScriptEngineHandler &) = delete;

    // Makes the class known to Scripter and adds this object as "zqScriptEngine".
    void Init();

    // The members as scripts call them.
    rtl::Variant GetResource(const QString &Name, const rtl::Variant &Default) const;
    bool SetResource(const QString &Name, const rtl::Variant &Value, bool Store = true);
    // The formatted log line (empty without console tools).
    QString Log(const rtl::Variant &Type, const rtl::Variant &Message);

    TzqScriptResources ScriptResources;
    TzqScriptResources SchemeResources;
    TzqScriptResources ProjectResources;
    QString ScriptName;
    QString ScriptKey;
    QString SchemeName;
    QString ScriptInfo;
    QString AppName;
    TzqConsoleTools *ConsoleTools = nullptr;
    scripter::Engine *Scripter = nullptr;
    TzqScriptEngineHandlerContext Context = zqSEHC_Server;
    TzqDevLog *DevLog = nullptr;
    // Where resources are stored; empty: the installation's data-link file.
    QString ConnectionString;
};

} // namespace zq
