#pragma once

// TzqScriptManager: the scripts stored in the configuration store ("/talvo/Scripts/") in a table
// of its own, with their redirects, ordered includes, gathered resources and, per script, the
// compiled code of the main script and of each include unit, so that a stored script is compiled
// once. Script schemes ("/talvo/Schemes/Scripting/") name ordered lists of stored scripts.
//
// Threads: one manager serves every script thread of the process. ScriptLock guards the script
// table with the compiled code (read to look up and load code, write to load a script or store
// code); SchemeLock the scheme table. Entries are never removed, so a script id stays valid.
//
// Failures: LoadScript and LoadScheme answer False with the reason in Message; GetScriptSource and
// GetResources raise; the id look-ups answer -1.

#include "platform/rtl/DateTime.h"
#include "platform/rtl/MREWSync.h"
#include "platform/rtl/Variant.h"
#include "platform/scripter/Scripter.h"
#include "text/zqTypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

class QBuffer;

namespace zq {

class TzqConfigManager;

enum TzqScriptEngine { zqSE_Delphi, zqSE_Basic, zqSE_Unknown };

struct TzqInclude
{
    QString Key;
    QString Name; // prepared: no leading "/", ending in "/"
    QString UnitName;
    QString Script; // followed by CR LF
    TzqScriptEngine Engine = zqSE_Delphi;
    scripter::Language Language = scripter::Language::Pascal;
};
using TzqIncludes = QList<TzqInclude>;

struct TzqUnitCompilation
{
    QString UnitName;
    QByteArray Compilation;
    // The same code as the engine holds it, so that runs need not decode the bytes again; empty
    // when only the bytes were stored.
    std::shared_ptr<const scripter::CompiledCode> Code;
};
using TzqUnitCompilations = QList<TzqUnitCompilation>;

struct TzqScript
{
    bool Active = false;
    QString Name;
    QString Key;
    QString SORTL;
    QString Script;
    QByteArray Compilation;
    std::shared_ptr<const scripter::CompiledCode> Code; // as TzqUnitCompilation::Code
    TzqUnitCompilations UnitCompilation;
    bool Compiled = false;
    TzqIncludes Includes;
    TzqScriptEngine Engine = zqSE_Delphi;
    scripter::Language Language = scripter::Language::Pascal;
    QString ResPool;
    TzqScriptResources Resources;
    QString Info;
    rtl::TDateTime CreationDate;
    rtl::TDateTime ChangeDate;
    qint32 ImplementVer = 1;
    bool Update = false;
};
using TzqScripts = QList<TzqScript>;

struct TzqScriptSchemePart
{
    bool Active = false;
    QString Name;
    QString ScriptName;
    qint32 ScriptIntId = -1;
};
using TzqScriptSchemeParts = QList<TzqScriptSchemePart>;

struct TzqScriptScheme
{
    bool Active = false;
    QString Name;
    QString SORTL;
    QString ResourceNode;
    TzqScriptResources Resources;
    TzqScriptSchemeParts Steps;
    bool Update = false;
};
using TzqScriptSchemes = QList<TzqScriptScheme>;

class TzqScriptManager
{
public:
    // Opens its own store connection (table "zq_configuration") with the key cache on. An empty
    // ConnectionString takes the installation's data-link file.
    explicit TzqScriptManager(const QString &ConnectionString = {});
    ~TzqScriptManager();
    TzqScriptManager(const TzqScriptManager &) = delete;
    TzqScriptManager &operator=(const TzqScriptManager &) = delete;

    // Loads or refreshes one script; ScriptName ends as the name at the end of the redirect chain.
    [[nodiscard]] bool LoadScript(QString &ScriptName, bool ForceUpdate,
                                  const QString &AdditionalResNode = {}, qint32 RedirectDeepth = 0);
    qint32 GetScriptIntId(const QString &ScriptName);
    // The caller holds SchemeLock.
    qint32 GetSchemeIntId(const QString &SchemeName) const;
    static TzqScriptEngine GetScriptEngineFromStr(const QString &EngineStr);
    static scripter::Language GetScriptLanguageFromEngine(TzqScriptEngine Engine);

    // The Set forms take no lock: the caller holds ScriptLock for writing. They store the bytes
    // alone (the decoded Code is dropped).
    bool SetScriptCompilation(qint32 ScriptId, const QByteArray &CodeStream);
    QByteArray GetScriptCompilation(qint32 ScriptId);
    bool SetScriptUnitCompilation(qint32 ScriptId, qint32 IncludeId, const QByteArray &CodeStream);
    QByteArray GetScriptUnitCompilation(qint32 ScriptId, qint32 IncludeId);
    qint32 GetIncludeId(qint32 ScriptId, const QString &UnitName);

    [[nodiscard]] bool LoadScheme(const QString &SchemeName);
    // Script: an id (integer) or a name, which a name load replaces by the redirect's end.
    QString GetScriptSource(rtl::Variant &Script, bool ForceUpdate);
    TzqScriptResources GetResources(const rtl::Variant &Script);
    bool ForceUpdate();

    QByteArray Version = QByteArrayLiteral("6.0.0");
    // The calling thread's last failure text (threads share one manager); cleared at the start of
    // each operation that sets it.
    QString Message() const;
    TzqScripts Scripts;
    TzqScriptSchemes Schemes;
    rtl::MREWSync SchemeLock;
    rtl::MREWSync ScriptLock;
    std::unique_ptr<TzqConfigManager> ConfigManager;

private:
    void setMessage(const QString &Text);
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zq
