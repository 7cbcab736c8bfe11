// The user exits of index fields.

#include "client/zqUserExits.h"
#include "client/zqIndexMask.h"
#include "client/zqStatusHost.h"

#include "services/zqDevLog.h"
#include "yonx/zqClientEngineManager.h"

using namespace zq::rtl;

namespace zq::dovra {

namespace {

void traceExit(TzqDevLog &Log, const QString &Line)
{
    Log.Add(Variant(Line), zqLog_Trace);
}

} // namespace

// For callers that need only the success flag: the calling field's new value still reaches the
// mask, and the copy returned in the string is discarded.
bool TzqUserExits::ExecuteUserexit(qint32 FId, TzqWorkSpace WorkSpace, qint32 Row)
{
    QString dropped;
    return ExecuteUserexit(FId, WorkSpace, Row, dropped);
}

// Returns true only when the engine ran and left at least one entry in the work list.
// CallingFieldResult is assigned only in that case, so on a false return it keeps what the caller
// put in. Row is zero-based and ignored for header fields.
bool TzqUserExits::ExecuteUserexit(qint32 FId, TzqWorkSpace WorkSpace, qint32 Row,
                                   QString &CallingFieldResult)
{
    TzqApplication &app = m_app;
    const bool header = WorkSpace == TzqWorkSpace::zqWS_Header;
    TzqSchemeField *field = nullptr;
    TzqEventScripter *scripter = nullptr;
    qint32 engineId = -1;
    if (header) {
        // FId indexes two parallel lists, the runtime fields and their scheme, so it must fit both
        // before either is read.
        if (FId < 0 || FId >= app.HeaderFields.size() || FId >= app.HeaderFieldScheme.size())
            return false;
        field = &app.HeaderFieldScheme[FId];
        scripter = app.HeaderFields.at(FId).Scripter.get();
        engineId = app.HeaderFields.at(FId).UsrXEngineId;
    } else {
        if (FId < 0 || FId >= app.TableFields.Fields.size() || FId >= app.TableFieldScheme.size() ||
            Row < 0 || Row >= app.TableFields.Rows.size())
            return false;
        field = &app.TableFieldScheme[FId];
        scripter = app.TableFields.Fields.at(FId).Scripter.get();
        engineId = app.TableFields.Fields.at(FId).UsrXEngineId;
    }
    if (field->UserExits.isEmpty())
        return false;
    const QString name = field->TechnicalName;
    // Reset before the script runs, because a refusal left from an earlier exit would otherwise
    // block this one. The exit goes on only if the script succeeds and the flag is still true
    // afterwards.
    m_allowed = true;
    QString error;
    if (!m_host.ExecuteEventScript(scripter, QByteArrayLiteral("EventOnUserexit"), {}, error,
                                   field->ScriptResources, name, true, true) ||
        !m_allowed)
        return false;

    traceExit(m_status.TraceLog(), QStringLiteral("executing userexit on field ") + name);
    // Must come before the work list is built, which copies the CompiledValue of the fields.
    m_mask.GetValuesFromIndexMask(false, true, -1, false);
    traceExit(m_status.TraceLog(), QStringLiteral("pushing meta data to userexit"));
    TzqUserexitResultSet work;
    // For a table field the row's columns come first and the header fields after them, so
    // work[FId] is the calling field in either case. With 3 columns and 2 header fields, entries 0
    // to 2 are the columns and 3 to 4 the header.
    if (!header) {
        const TzqTableIndexRows &row = app.TableFields.Rows.at(Row);
        for (qint32 c = 0; c < app.TableFieldScheme.size(); ++c)
            work.append(
                TzqUserexitResult{true, app.TableFieldScheme.at(c).TechnicalName,
                                  c < row.Columns.size() ? row.Columns.at(c).CompiledValue : QString()});
    }
    for (qint32 i = 0; i < app.HeaderFieldScheme.size() && i < app.HeaderFields.size(); ++i)
        work.append(TzqUserexitResult{true, app.HeaderFieldScheme.at(i).TechnicalName,
                                      app.HeaderFields.at(i).CompiledValue});

    TzqClientEngineManager *engines = app.EngineManager.get();
    // A missing engine manager counts as a failed run and takes the same error path.
    const bool ran = engines && engines->ExecuteUserexit(engineId, name, work);
    if (!ran) {
        const QString why = engines ? engines->Message : QStringLiteral("no engine manager");
        traceExit(m_status.TraceLog(), QStringLiteral("userexit processing exception (") + why + u')');
        (void)m_status.zqShowMessage(QStringLiteral("Userexit execution exception!"), why, mtError,
                                     {mbOK}); // one button
        return false;
    }
    bool result = false;
    // Results are matched by position, not by name, so the engine has to keep the order of the
    // entries. An emptied list changes no field and gives false, yet the closing script and mask
    // check still run.
    if (!work.isEmpty()) {
        if (header) {
            for (qint32 i = 0; i < work.size() && i < app.HeaderFields.size(); ++i)
                m_mask.SetHeaderFieldValue(i, work.at(i).Value);
        } else {
            for (qint32 i = 0; i < work.size() && i < app.TableFields.Fields.size(); ++i)
                if (app.TableFieldScheme.at(i).Active)
                    (void)m_mask.SetTableFieldValue(app.TableFields.Fields.at(i).ColumnId, Row + 1,
                                                    work.at(i).Value); // a column of this row
        }
        if (FId < work.size())
            CallingFieldResult = work.at(FId).Value;
        result = true;
    }
    traceExit(m_status.TraceLog(), QStringLiteral("userexit processing done"));
    (void)m_host.ExecuteEventScript(scripter, QByteArrayLiteral("EventAfterUserexit"), {}, error,
                                    field->ScriptResources, name, false,
                                    false);              // a failing script showed its message
    (void)m_mask.CheckIndexMask(false, true, false, -1); // colours the fields; the exit's result stands
    return result;
}

} // namespace zq::dovra
