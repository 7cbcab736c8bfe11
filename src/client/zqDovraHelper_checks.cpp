// Field checks of stored tacks and the frame around event scripts.

#include "client/Logging.h"
#include "client/zqDovraHelper.h"
#include "client/zqDovraHelper_p.h"
#include "client/zqDovraScriptEngine.h"

#include "platform/rtl/StrUtils.h"
#include "platform/scripter/Scripter.h"
#include "text/zqConversion.h"
#include "text/zqStrings.h"

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

// ---- A stored tack ----

bool TzqDovraTools::CheckTack(const TIdType &TackId, bool QuickCheck, bool CheckHeader, bool CheckTable)
{
    // Declared before the guard below, which keeps a reference to it. Locals are destroyed in
    // reverse order, so the flag is still alive when the guard reads it.
    bool passed = true;
    DevLog->Add(Variant(QStringLiteral("checking tack with id ") + TackId.toString() +
                        QStringLiteral(" (quick=") + flagText(QuickCheck) + QStringLiteral(", header=") +
                        flagText(CheckHeader) + QStringLiteral(", table=") + flagText(CheckTable) + u')'),
                zqLog_Trace);
    // Logs the verdict from its destructor, so the early returns and the normal end all write the
    // closing trace line without repeating it. It reads the flag at scope exit, not at
    // construction, so a failure path must set the flag before it returns.
    struct Done
    {
        TzqDovraTools &core;
        const bool &passed;
        ~Done()
        {
            core.DevLog->Add(Variant(QStringLiteral("checking tack done (result=") + flagText(passed) + u')'),
                             zqLog_Trace);
        }
    } done{*this, passed};
    // Loaded once for both parts. The load also runs when neither the header nor the table is to
    // be checked, in which case the result stays true.
    const TDocumentQueueRecord document =
        YonxClient->LoadTackDocument(TackId, GetDocCacheFilePath(TackId), true);
    const TzqApplication &app = ActiveApplication;
    TStringList messages;
    if (CheckHeader) {
        // Every active field counts: one the document lacks is checked as empty, so a mandatory
        // field cannot be left out of a released document.
        for (const TzqSchemeField &field : app.HeaderFieldScheme) {
            // Separators and inactive fields are skipped, so their stored content can't fail the
            // tack.
            if (!field.Active || field.FieldType == zqSFT_Separator)
                continue;
            // Stays null when no metadata entry bears the field's technical name. With duplicate
            // entries the first one counts, because the search stops there.
            const TzqMetaField *stored = nullptr;
            for (const TzqMetaField &m : document.MetaData)
                if (m.IntField == field.TechnicalName) {
                    stored = &m;
                    break;
                }
            // A stored field is checked with its own confidence, value and text. A missing one
            // goes in with confidence 100, a null value and an empty text. The -1 stands where the
            // table check passes its row index, since a header field has no row.
            const bool ok = stored
                                ? IndexMask.CheckFieldContent(true, stored->Confidence, zqFS_Okay,
                                                              stored->VarValue, stored->Value, field, -1,
                                                              TzqWorkSpace::zqWS_Header, messages)
                                : IndexMask.CheckFieldContent(true, 100, zqFS_Okay, Null(), QString(), field,
                                                              -1, TzqWorkSpace::zqWS_Header, messages);
            if (!ok) {
                // The first failing field decides the result, so later fields and the whole table
                // go unchecked. Setting the flag rather than returning a literal false keeps the
                // logged result equal to the returned one.
                passed = false;
                return passed;
            }
        }
    }
    if (CheckTable) {
        const TzqMetaTableData &table = document.MetaTableData;
        // The checks run per existing row, so a table without rows passes whatever its columns
        // demand.
        for (qint32 r = 0; r < table.Rows.size(); ++r) {
            const TzqMetaTableDataRow &row = table.Rows.at(r);
            for (const TzqSchemeField &field : app.TableFieldScheme) {
                if (!field.Active || field.FieldType == zqSFT_Separator)
                    continue;
                // The column is found by name because the stored header may order its columns
                // differently from the scheme. With stored names B, A, the field A gets column 1
                // even if it comes first in the scheme.
                qint32 column = -1;
                for (qint32 h = 0; h < table.Header.size(); ++h)
                    if (table.Header.at(h).Name == field.TechnicalName) {
                        column = h;
                        break;
                    }
                // A row may hold fewer cells than the header has names. If the field is at column
                // 4 and the row has 3 cells, it counts as missing and is checked as null with
                // confidence 100, instead of reading past the end.
                const bool stored = column >= 0 && column < row.Columns.size();
                const Variant value = stored ? row.Columns.at(column).Value : Null();
                const double confidence = stored ? row.Columns.at(column).Confidence : 100;
                // Only the value is taken from the cell here. The text is built from it by the
                // mask, whereas the header check passes the stored text.
                if (!IndexMask.CheckFieldContent(true, confidence, zqFS_Okay, value,
                                                 IndexMask.GetCompiledFieldValue(field, value), field, r,
                                                 TzqWorkSpace::zqWS_Table, messages)) {
                    passed = false;
                    return passed;
                }
            }
        }
    }
    return passed;
}

// ---- Event scripts ----

void TzqDovraTools::ExecuteFieldScripts(const QString &EventName, const QList<Variant> &InputValues)
{
    DevLog->Add(Variant(QStringLiteral("executing field scripts (event ") + EventName + u')'), zqLog_Trace);
    if (!hasFieldScripts())
        return; // no field has a script: nothing runs, so nothing needs reading or checking
    // The mask is read once for the whole batch, which is why the single script calls below pass
    // false for reading it again.
    IndexMask.GetValuesFromIndexMask(false, true, -1, false);
    fieldEventStarts(EventName);
    {
        TzqApplication &app = ActiveApplication;
        // Shared by all the calls below. Its content isn't looked at here, as a failing script has
        // already been reported.
        QString error;
        // Runs one scheme's scripts in scheme order. The holder lookup is passed in because header
        // and table keep their script holders in differently shaped lists. The scheme is taken as
        // non-const since each call gets the field's own script resources by mutable reference.
        auto run = [&](TzqSchemeFields &scheme, const auto &holderOf, const QString &kind) {
            for (qint32 i = 0; i < scheme.size(); ++i) {
                TzqSchemeField &field = scheme[i];
                // A borrowed pointer: the field entry keeps ownership through its smart pointer.
                // Null means the field has no script and is skipped.
                TzqEventScripter *holder = holderOf(i);
                if (!field.Active || !holder)
                    continue;
                DevLog->Add(Variant(QStringLiteral("executing ") + kind +
                                    QStringLiteral(" field script on ") + field.TechnicalName +
                                    QStringLiteral(" (event=") + EventName + u')'),
                            zqLog_Trace);
                (void)ExecuteEventScript(holder, EventName.toLatin1(), InputValues, error,
                                         field.ScriptResources, field.TechnicalName, false,
                                         false); // a failing script showed its message; the next one runs
            }
        };
        // Header scripts run before table scripts, so a table script sees whatever the header
        // scripts have already changed.
        run(
            app.HeaderFieldScheme,
            [&app](qint32 i) {
                // Scheme and field list are matched by index and may differ in length. With 6
                // scheme entries and 4 fields, indexes 4 and 5 yield null and are skipped.
                return i < app.HeaderFields.size() ? app.HeaderFields.at(i).Scripter.get() : nullptr;
            },
            QStringLiteral("header"));
        run(
            app.TableFieldScheme,
            [&app](qint32 i) {
                return i < app.TableFields.Fields.size() ? app.TableFields.Fields.at(i).Scripter.get()
                                                         : nullptr;
            },
            QStringLiteral("table"));
    }
    (void)IndexMask.CheckIndexMask(true, true, true, -1); // colours the fields; nothing waits for the verdict
}

// Returns false only when the script ran and failed, and true also when there was nothing to run.
// Callers must go by this result and not by the error text.
bool TzqDovraTools::ExecuteEventScript(TzqEventScripter *EventScripter, const QByteArray &SubRoutine,
                                       const QList<Variant> &InputValues, QString &ErrorMessage,
                                       TzqScriptResources &Resources, const QString &Origin,
                                       bool DoCheckIndexMask, bool DoGetValuesFromIndexMask)
{
    // Comes first, so that an undeclared routine causes neither a mask read nor a closing check.
    // The caller's error text is then left as it was.
    if (!declaresRoutine(EventScripter, SubRoutine))
        return true; // the script declares no such routine: nothing runs
    if (DoGetValuesFromIndexMask)
        IndexMask.GetValuesFromIndexMask(false, true, -1, false);
    DevLog->Add(Variant(QStringLiteral("execute event script (sub=") + QString::fromLatin1(SubRoutine) +
                        QStringLiteral(", check=") + flagText(DoCheckIndexMask) + u')'),
                zqLog_Trace);
    // Carries the address of the caller's resources, so these must stay alive until the run
    // returns.
    TzqEventScriptCall call{EventScripter, SubRoutine, InputValues, &Resources, Origin};
    // Removes text left by an earlier call, as the field script loop hands in the same string each
    // time.
    ErrorMessage.clear();
    if (!runEventScript(call, ErrorMessage)) {
        (void)zqShowMessage(QStringLiteral("Script processing exception"),
                            QStringLiteral("Subroutine: ") + QString::fromLatin1(SubRoutine) +
                                QStringLiteral("\r\nOrigin: ") + Origin + QStringLiteral("\r\n\r\n") +
                                ErrorMessage,
                            mtError, {mbOK}); // one button
        // Leaves before the closing mask check, so a failed script doesn't trigger one even if the
        // caller asked for it.
        return false;
    }
    DevLog->Add(Variant(QStringLiteral("script finished")), zqLog_Trace);
    if (DoCheckIndexMask)
        (void)IndexMask.CheckIndexMask(true, true, true,
                                       -1); // colours the fields; nothing waits for the verdict
    return true;
}

// Same run for events without arguments: it forwards an empty input list and leaves all handling
// to the overload above.
bool TzqDovraTools::ExecuteEventScript(TzqEventScripter *EventScripter, const QByteArray &SubRoutine,
                                       QString &ErrorMessage, TzqScriptResources &Resources,
                                       const QString &Origin, bool DoCheckIndexMask,
                                       bool DoGetValuesFromIndexMask)
{
    return ExecuteEventScript(EventScripter, SubRoutine, {}, ErrorMessage, Resources, Origin,
                              DoCheckIndexMask, DoGetValuesFromIndexMask);
}

} // namespace zq::dovra
