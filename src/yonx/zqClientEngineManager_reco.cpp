// Recognition and zone recognition through recognition engines, and the length-unit names.

#include "yonx/zqClientEngineManager.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/TickClock.h"
#include "text/zqConversion.h"
#include "yonx/Logging.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace zq {

using namespace rtl;

namespace {

// The order has to match the values of TzqLengthUnit: StrToLengthUnit casts an index found here to
// the enum, and LengthUnitToStr uses the enum as the index.
constexpr std::array<const char *, 6> kUnitNames = {"zqLU_Pixel", "zqLU_Twips", "zqLU_mm",
                                                    "zqLU_cm",    "zqLU_m",     "zqLU_Inch"};

std::mutex g_factoryLock;
TzqRecognitionScriptFactory g_factory;

// Returns a copy, so the lock is free again before the factory runs, and a replacement made
// meanwhile does not disturb the caller.
TzqRecognitionScriptFactory scriptFactory()
{
    std::lock_guard lock(g_factoryLock);
    return g_factory;
}

// The script engine for an engine that has a script; none (said in the log) without a runtime.
std::unique_ptr<TzqRecognitionScript> openScript(const TEngine &engine, bool withQueryAndXml,
                                                 TzqRecognitionScriptVariables &vars)
{
    // A null return is no error: callers carry on with the engine's own answer. The script object
    // works on vars, so callers declare vars first and it outlives the script.
    if (engine.Script.trimmed().isEmpty())
        return nullptr;
    const TzqRecognitionScriptFactory factory = scriptFactory();
    if (!factory) {
        qCInfo(lcYonx) << "engine" << engine.Name << "has a script, which does not run: no script runtime";
        return nullptr;
    }
    return factory(withQueryAndXml, vars);
}

QString stopText(const TzqRecognitionScriptVariables &vars)
{
    return QStringLiteral("processing stopped by engine script (") + vars.StopMsg.toString() +
           QStringLiteral(")!");
}

// True for an empty text as well; control characters below 32 count as blank.
bool blank(const QString &s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isSpace() || c.unicode() < 32; });
}

} // namespace

// Takes effect for scripts opened afterwards. With an empty Factory, engines that have a script
// still recognize, but the script is skipped and logged.
void SetRecognitionScriptFactory(TzqRecognitionScriptFactory Factory)
{
    std::lock_guard lock(g_factoryLock);
    g_factory = std::move(Factory);
}

// Brackets are dropped and a missing Prefix is added before the lookup: "[mm]" with "zqLU_"
// becomes "zqLU_mm", index 2. The lookup ignores case, the prefix test does not. An unknown name
// returns zqLU_Pixel, so only ok tells it from a real pixel unit.
TzqLengthUnit StrToLengthUnit(const QString &Text, const QString &Prefix, bool *ok)
{
    QString name = Text;
    name.remove(u'[').remove(u']');
    if (!Prefix.isEmpty() && !name.startsWith(Prefix))
        name.prepend(Prefix);
    for (size_t u = 0; u < kUnitNames.size(); ++u)
        if (name.compare(QLatin1String(kUnitNames[u]), Qt::CaseInsensitive) == 0) {
            if (ok)
                *ok = true;
            return TzqLengthUnit(u);
        }
    if (ok)
        *ok = false;
    return zqLU_Pixel;
}

QByteArray LengthUnitToStr(TzqLengthUnit Unit, bool InBrackets, bool WithoutPrefix)
{
    // A value outside the table gives an empty text, or "[]" with brackets.
    QByteArray text = size_t(Unit) < kUnitNames.size() ? QByteArray(kUnitNames[size_t(Unit)]) : QByteArray();
    // Cuts up to and including the first underscore: "zqLU_Twips" becomes "Twips". Without an
    // underscore, indexOf gives -1 and the text stays whole.
    if (WithoutPrefix)
        text = text.mid(text.indexOf('_') + 1);
    if (InBrackets)
        text = '[' + text + ']';
    return text;
}

// An empty text means the call may go ahead. The id is checked first because Engines.at needs a
// valid index; zqET_Unknown accepts an engine of whatever type.
QString TzqClientEngineManager::EngineCallRefusal(qint32 i, TEngineType Type) const
{
    if (!IsValidEngine(i))
        return QStringLiteral("invalid engine id (%1)").arg(i);
    const TEngine &engine = Engines.at(i);
    if (!engine.Initialized)
        return QStringLiteral("engine is not initialized (exception state: %1)")
            .arg(engine.Exception ? QStringLiteral("True") : QStringLiteral("False"));
    if (Type != zqET_Unknown && engine.EngineType != Type)
        return QStringLiteral("wrong engine type selected");
    return {};
}

// The common frame of both recognitions: checks, lock, error texts and timing, with Steps making
// the actual calls. Steps has to put its reason into Message before returning false, since that
// text is left untouched; an exception from Steps ends here as false with its own text.
bool TzqClientEngineManager::RunRecognition(qint32 i,
                                            const std::function<bool(const RecognitionCall &Call)> &Steps)
{
    // Taken before the lock, so the reported time includes waiting for another recognition.
    const quint32 start = GetTickCount();
    // This first check turns away a bad id or an uninitialized engine without waiting for the
    // lock. It is repeated under the lock, with the engine type, because the state may have
    // changed during the wait.
    if (QString refusal = EngineCallRefusal(i, zqET_Unknown); !refusal.isEmpty()) {
        Message = refusal;
        return false;
    }
    // Held for the whole run, scripts included: a recognition is a series of calls that build on
    // each other, and another one must not slip in between.
    std::lock_guard lock(RecognitionLock);
    if (QString refusal = EngineCallRefusal(i, zqET_RecognitionEngine); !refusal.isEmpty()) {
        Message = refusal;
        return false;
    }
    const RecognitionCall call = [this, i](qint32 code, const QString &value, QString &answer) {
        if (ExecEngineFunc(i, code, value, answer))
            return true;
        Message =
            QStringLiteral("recognition engine library returned an error (%1) - %2").arg(code).arg(Message);
        return false;
    };
    try {
        if (!Steps(call))
            return false;
    } catch (...) {
        Message = exceptionMessage(std::current_exception());
        return false;
    }
    Message = QStringLiteral("successfully recognized (%1ms)").arg(GetTickCount() - start);
    return true;
}

bool TzqClientEngineManager::ExecuteRecognition(qint32 i, const QString &FileName, const TRect &Area,
                                                TzqLengthUnit LengthUnit, const QByteArray &FieldScript,
                                                QString &RecoResult)
{
    RecoResult.clear();
    return RunRecognition(i, [&](const RecognitionCall &call) {
        QString answer;
        const QString area =
            QStringLiteral("%1,%2,%3,%4").arg(Area.Left).arg(Area.Top).arg(Area.Right).arg(Area.Bottom);
        // Configuration, length unit and area have to be in place before call 200 names the file,
        // because its answer is taken as the recognized text.
        if (!call(110, Engines.at(i).Config, answer) ||
            !call(112, QString::fromLatin1(LengthUnitToStr(LengthUnit, false, false)), answer) ||
            !call(120, area, answer) || !call(200, FileName, answer))
            return false;
        RecoResult = answer;
        TzqRecognitionScriptVariables vars;
        vars.RecoResult = Variant(RecoResult);
        std::unique_ptr<TzqRecognitionScript> script = openScript(Engines.at(i), true, vars);
        if (!script)
            return true;
        // The result keeps what the scripts gave it, also when one fails.
        struct Keep
        {
            QString &result;
            TzqRecognitionScriptVariables &vars;
            // Runs on a normal return and when a script throws alike. Being declared after vars,
            // keep is destroyed first and still reads a living RecoResult.
            ~Keep() { result = vars.RecoResult.toString(); }
        } keep{RecoResult, vars};
        script->Run(Engines.at(i).Script);
        // The field script starts from the RecoResult the engine script left. StopReco is looked
        // at only after both, so a stop set by the engine script does not keep the field script
        // from running.
        if (!blank(AnsiToUnicode(FieldScript)))
            script->Run(AnsiToUnicode(FieldScript));
        script.reset();
        if (vars.StopReco.toBoolean()) {
            Message = stopText(vars);
            return false;
        }
        return true;
    });
}

// On false, SCOZones may already have its full size with the later zones unfilled, so its length
// says nothing about success.
bool TzqClientEngineManager::ExecuteSCORecognition(qint32 i, const QString &FileName, TzqSCOZones &SCOZones)
{
    SCOZones.clear();
    return RunRecognition(i, [&](const RecognitionCall &call) {
        QString answer;
        if (!call(110, Engines.at(i).Config, answer) || !call(250, FileName, answer) ||
            !call(300, QString(), answer))
            return false;
        // An answer that is no number becomes -1 and is refused by the check below, which also
        // keeps the count within the range of the qint32 loop index.
        const qint64 count = TzqConversion::StrToInt(answer, -1);
        // Each zone costs a call: a count beyond what any page holds is the engine's error.
        constexpr qint64 kMaxZones = 1 << 20;
        if (count < 0 || count > kMaxZones) {
            Message = QStringLiteral("invalid zone count (%1)").arg(answer);
            return false;
        }
        TzqRecognitionScriptVariables vars;
        std::unique_ptr<TzqRecognitionScript> script = openScript(Engines.at(i), false, vars);
        SCOZones.resize(count);
        for (qint32 j = 0; j < count; ++j) {
            if (!call(310, QString::number(j), answer))
                return false;
            QString rest = answer;
            // Only the first four commas are cut, so the text may hold commas itself:
            // "10,20,110,60,Total 5,00" gives the edges 10, 20, 110, 60 and the text "Total 5,00".
            std::array<qint32, 4> edges{};
            for (qint32 &edge : edges) {
                const qsizetype comma = rest.indexOf(u',');
                if (comma < 0)
                    continue; // an empty part reads 0
                edge = qint32(TzqConversion::StrToInt(rest.left(comma), -1));
                rest.remove(0, comma + 1);
            }
            SCOZones[j].Rect = TRect{edges[0], edges[1], edges[2], edges[3]};
            if (script) {
                // One script object and one vars serve all zones, so whatever a script leaves in
                // vars besides RecoResult is still there for the next zone.
                vars.RecoResult = Variant(rest);
                script->Run(Engines.at(i).Script);
                if (vars.StopReco.toBoolean()) {
                    Message = stopText(vars);
                    return false;
                }
                rest = vars.RecoResult.toString();
            }
            SCOZones[j].Text = rest;
        }
        return true;
    });
}

} // namespace zq
