#include "script/zqRecognitionScripts.h"

#include "platform/scripter/ScriptError.h"
#include "platform/scripter/Scripter.h"
#include "script/Logging.h"
#include "script/zqCache.h"
#include "script/zqScriptLibraries.h"
#include "script/zqScripterAvu2_p.h"
#include "yonx/zqClientEngineManager.h"

#include <QtCore/QCryptographicHash>

namespace zq {

namespace {

// Every recognition call makes an engine of its own, and compiling is most of what a short engine
// or field script costs: their compiled code is kept for the process. Entries are never leased
// out; the least used go when the cache is full.
TzqCache &codeCache()
{
    static TzqCache cache(256);
    return cache;
}

// Compiled code binds the engine's libraries and is shaped by its language options: both are part
// of the key beside the source's hash.
QString codeKey(bool withQueryAndXml, const TzqScriptLanguageOptions &o, const QString &source)
{
    QString key = withQueryAndXml ? QStringLiteral("form ") : QStringLiteral("zone ");
    for (const bool flag : {o.PreventStackInit, o.OptionExplicit, o.AllowDllCalls, o.ShortBooleanEval})
        key += flag ? u'1' : u'0';
    key += u' ';
    key += QString::fromLatin1(QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256).toHex());
    return key;
}

class RecognitionScript : public TzqRecognitionScript
{
public:
    RecognitionScript(bool withQueryAndXml, TzqRecognitionScriptVariables &vars)
        : m_withQueryAndXml(withQueryAndXml), m_options(TzqScriptLanguageOptions::Read(false))
    {
        m_options.ApplyTo(m_engine);
        m_engine.AddLibrary(std::make_unique<TzqCommonScriptFunctions>(true));
        if (withQueryAndXml) {
            m_engine.AddLibrary(std::make_unique<TzqRQScriptLibrary>(true));
            m_engine.AddLibrary(std::make_unique<TzqFastXMLScriptLibrary>());
        }
        m_engine.BindVariable(QStringLiteral("LastRecoResult"), &vars.LastRecoResult);
        m_engine.BindVariable(QStringLiteral("RecoResult"), &vars.RecoResult);
        m_engine.BindVariable(QStringLiteral("StopReco"), &vars.StopReco);
        m_engine.BindVariable(QStringLiteral("StopMsg"), &vars.StopMsg);
    }

    void Run(const QString &source) override
    {
        if (!m_compiled || source != m_source) {
            m_engine.SetSourceCode(source);
            m_compiled = false;
            m_source = source;
            const QString key = codeKey(m_withQueryAndXml, m_options, source);
            if (!load(codeCache().Get(key, rtl::Variant()).toByteArray())) {
                m_engine.Compile();
                (void)codeCache().Add(key, rtl::Variant(zqscript_p::CodeOf(m_engine.MainScript())), 0);
            }
            m_compiled = true;
        }
        m_engine.Execute();
    }

private:
    bool load(const QByteArray &code)
    {
        if (code.isEmpty())
            return false;
        try {
            zqscript_p::LoadCode(m_engine.MainScript(), code);
            return true;
        } catch (const scripter::EScriptError &e) {
            qCWarning(lcScript) << "kept code of a recognition script not loaded, compiled again:"
                                << e.Message;
            return false;
        }
    }

    const bool m_withQueryAndXml;
    const TzqScriptLanguageOptions m_options;
    scripter::Engine m_engine;
    QString m_source;
    bool m_compiled = false;
};

} // namespace

std::unique_ptr<TzqRecognitionScript> MakeRecognitionScript(bool WithQueryAndXml,
                                                            TzqRecognitionScriptVariables &Variables)
{
    return std::make_unique<RecognitionScript>(WithQueryAndXml, Variables);
}

void InstallRecognitionScripts()
{
    SetRecognitionScriptFactory(MakeRecognitionScript);
}

} // namespace zq
