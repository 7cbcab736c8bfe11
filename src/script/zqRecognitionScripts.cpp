#include "script/zqRecognitionScripts.h"

#include "platform/scripter/Scripter.h"
#include "script/zqScriptLibraries.h"
#include "script/zqScripterAvu2.h"
#include "yonx/zqClientEngineManager.h"

namespace zq {

namespace {

class RecognitionScript : public TzqRecognitionScript
{
public:
    RecognitionScript(bool withQueryAndXml, TzqRecognitionScriptVariables &vars)
    {
        TzqScriptLanguageOptions::Read(false).ApplyTo(m_engine);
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
            m_engine.Compile();
            m_source = source;
            m_compiled = true;
        }
        m_engine.Execute();
    }

private:
    scripter::Engine m_engine;
    QString m_source;
    bool m_compiled = false;
};

} // namespace

void InstallRecognitionScripts()
{
    SetRecognitionScriptFactory([](bool withQueryAndXml, TzqRecognitionScriptVariables &vars) {
        return std::make_unique<RecognitionScript>(withQueryAndXml, vars);
    });
}

} // namespace zq
