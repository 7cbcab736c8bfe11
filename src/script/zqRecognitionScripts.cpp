#include "script/zqRecognitionScripts.h"

#include "platform/scripter/ScriptError.h"
#include "platform/scripter/Scripter.h"
#include "script/Logging.h"
#include "script/zqCache.h"
#include "script/zqScriptLibraries.h"
#include "script/zqScripterAvu2_p.h"
#include "yonx/zqClientEngineManager.h"

#include <QtCore/QCryptographicHash>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace zq {

namespace {

// Compiling is most of what a short engine or field script costs: their compiled code is kept for
// the process, for the engines made for it. Entries are never leased out; the least used go when
// the cache is full.
TzqCache &codeCache()
{
    static TzqCache cache(256);
    return cache;
}

// What an engine's code depends on: the library set, the language options and the text itself.
// Engines are pooled by the text (a hash and, on a hit, one comparison: no digest per call).
struct CodeKey
{
    QString source;
    quint8 shape = 0; // the library set and the four options, a bit each
    bool operator==(const CodeKey &) const = default;
};

struct CodeKeyHash
{
    size_t operator()(const CodeKey &k) const noexcept { return qHash(k.source, k.shape); }
};

quint8 shapeOf(bool withQueryAndXml, const TzqScriptLanguageOptions &o)
{
    quint8 shape = withQueryAndXml ? 1 : 0;
    for (const bool flag : {o.PreventStackInit, o.OptionExplicit, o.AllowDllCalls, o.ShortBooleanEval})
        shape = quint8(shape << 1 | (flag ? 1 : 0));
    return shape;
}

// The compiled-code cache's key: the shape and the source's digest, taken only when an engine is made.
QString cacheKey(const CodeKey &k)
{
    return QString::number(k.shape) + u' ' +
           QString::fromLatin1(
               QCryptographicHash::hash(k.source.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// An engine for one code key, with the key's code loaded and the recognition variables bound.
struct PooledEngine
{
    scripter::Engine engine;
    // The objects it knew when made: more after a call means a script left some (its own, or the
    // host's that it was handed), which a later call must not meet.
    qint64 objects = 0;
};

// Engines kept between recognition calls, by the key of the code they hold: making an engine with
// its libraries costs most of a short script's call. Bounded per key (the calls that run at once)
// and in all; beyond that the engine least recently given back goes. Any thread.
class EnginePool
{
public:
    std::unique_ptr<PooledEngine> take(const CodeKey &key)
    {
        std::lock_guard lock(m_lock);
        const auto it = m_idle.find(key);
        if (it == m_idle.end() || it->second.empty())
            return nullptr;
        std::unique_ptr<PooledEngine> e = std::move(it->second.back().engine);
        it->second.pop_back();
        if (it->second.empty())
            m_idle.erase(it);
        --m_count;
        return e;
    }

    void give(const CodeKey &key, std::unique_ptr<PooledEngine> e)
    {
        std::unique_ptr<PooledEngine> dropped; // freed outside the lock
        std::lock_guard lock(m_lock);
        std::vector<Idle> &idle = m_idle[key];
        if (idle.size() >= kPerKey) {
            dropped = std::move(e);
            return;
        }
        idle.push_back(Idle{std::move(e), ++m_stamp});
        if (++m_count <= kInAll)
            return;
        auto oldest = m_idle.end();
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it)
            if (oldest == m_idle.end() || it->second.front().stamp < oldest->second.front().stamp)
                oldest = it;
        dropped = std::move(oldest->second.front().engine);
        oldest->second.erase(oldest->second.begin());
        if (oldest->second.empty())
            m_idle.erase(oldest);
        --m_count;
    }

private:
    static constexpr size_t kPerKey = 8;
    static constexpr size_t kInAll = 64;
    struct Idle
    {
        std::unique_ptr<PooledEngine> engine;
        quint64 stamp = 0; // when it was given back
    };
    std::mutex m_lock;
    std::unordered_map<CodeKey, std::vector<Idle>, CodeKeyHash> m_idle; // each oldest first
    size_t m_count = 0;
    quint64 m_stamp = 0;
};

EnginePool &enginePool()
{
    static EnginePool pool;
    return pool;
}

void bindVariables(scripter::Engine &e, TzqRecognitionScriptVariables *vars)
{
    e.BindVariable(QStringLiteral("LastRecoResult"), vars ? &vars->LastRecoResult : nullptr);
    e.BindVariable(QStringLiteral("RecoResult"), vars ? &vars->RecoResult : nullptr);
    e.BindVariable(QStringLiteral("StopReco"), vars ? &vars->StopReco : nullptr);
    e.BindVariable(QStringLiteral("StopMsg"), vars ? &vars->StopMsg : nullptr);
}

// Each text a call runs gets an engine of its own from the pool, kept while the call runs that text
// again; it goes back when the call moves on or ends, as clean as a new one (nothing bound to the
// call, the globals reset) or not at all.
class RecognitionScript : public TzqRecognitionScript
{
public:
    RecognitionScript(bool withQueryAndXml, TzqRecognitionScriptVariables &vars)
        : m_withQueryAndXml(withQueryAndXml), m_options(TzqScriptLanguageOptions::Read(false)),
          m_shape(shapeOf(withQueryAndXml, m_options)), m_vars(vars)
    {}
    ~RecognitionScript() override { giveBack(); }
    RecognitionScript(const RecognitionScript &) = delete;
    RecognitionScript &operator=(const RecognitionScript &) = delete;

    void Run(const QString &source) override
    {
        if (!m_engine || source != m_key.source) {
            giveBack();
            CodeKey key{source, m_shape};
            std::unique_ptr<PooledEngine> e = enginePool().take(key);
            if (!e)
                e = make(key);
            bindVariables(e->engine, &m_vars);
            m_engine = std::move(e);
            m_key = std::move(key);
        }
        m_clean = false;
        m_engine->engine.Execute();
        m_clean = true;
    }

private:
    std::unique_ptr<PooledEngine> make(const CodeKey &key) const
    {
        auto e = std::make_unique<PooledEngine>();
        scripter::Engine &engine = e->engine;
        m_options.ApplyTo(engine);
        engine.AddLibrary(std::make_unique<TzqCommonScriptFunctions>(true));
        if (m_withQueryAndXml) {
            engine.AddLibrary(std::make_unique<TzqRQScriptLibrary>(true));
            engine.AddLibrary(std::make_unique<TzqFastXMLScriptLibrary>());
        }
        bindVariables(engine, nullptr);
        engine.SetSourceCode(key.source);
        const QString cached = cacheKey(key);
        if (!load(engine, codeCache().Get(cached, rtl::Variant()).toByteArray())) {
            engine.Compile();
            (void)codeCache().Add(cached, rtl::Variant(zqscript_p::CodeOf(engine.MainScript())), 0);
        }
        e->objects = engine.ObjectCount();
        return e;
    }

    static bool load(scripter::Engine &engine, const QByteArray &code)
    {
        if (code.isEmpty())
            return false;
        try {
            zqscript_p::LoadCode(engine.MainScript(), code);
            return true;
        } catch (const scripter::EScriptError &e) {
            qCWarning(lcScript) << "kept code of a recognition script not loaded, compiled again:"
                                << e.Message;
            return false;
        }
    }

    // A run that failed may have stopped anywhere: its engine is dropped.
    void giveBack()
    {
        std::unique_ptr<PooledEngine> e = std::move(m_engine);
        if (!e || !m_clean || e->engine.ObjectCount() != e->objects)
            return;
        bindVariables(e->engine, nullptr);
        e->engine.ResetRunState();
        enginePool().give(m_key, std::move(e));
    }

    const bool m_withQueryAndXml;
    const TzqScriptLanguageOptions m_options;
    const quint8 m_shape;
    TzqRecognitionScriptVariables &m_vars;
    std::unique_ptr<PooledEngine> m_engine;
    CodeKey m_key; // of m_engine
    bool m_clean = true;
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
