// Field checks of the index mask and of stored tacks, and the frame around event scripts.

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

namespace {

QString flagText(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

// A check box's value as Boolean: texts by the scheme's true word, others by conversion.
bool checkedValue(const TzqSchemeField &Field, const Variant &Value)
{
    if (Value.isEmpty() || Value.isNull())
        return false;
    if (VarIsStr(Value))
        return TzqConversion::StrToBoolExt(Value.toString(), Field.CheckboxTrue, Field.CheckboxFalse);
    try {
        return Value.toBoolean();
    } catch (const Exception &e) {
        qCWarning(lcClient) << "check value of" << Field.TechnicalName << "is no Boolean:" << e.Message;
        return false;
    }
}

bool numberFails(const QString &Text)
{
    try {
        (void)TzqConversion::LocaleStrToFloat(Text, true, 0, true); // only whether it reads
        return false;
    } catch (const Exception &) {
        // not logged: the value is reported to the operator
        return true;
    }
}

// The verdicts of rules and scripts as the records hold them: no field in the range and no cell
// with errors or the error state.
bool verdicts(const TzqApplication &App, const TzqGridView *Grid, bool CheckHeader, bool CheckTable,
              qint32 FieldId)
{
    const qint32 first = FieldId < 0 ? 0 : FieldId;
    const qint32 last = FieldId < 0 ? qint32(App.HeaderFields.size()) - 1 : FieldId;
    for (qint32 i = first; i <= last && CheckHeader; ++i)
        if (i >= 0 && i < App.HeaderFields.size() &&
            (App.HeaderFields.at(i).Errors || App.HeaderFields.at(i).State == zqFS_Error))
            return false;
    if (!CheckTable || !Grid)
        return true;
    for (qint32 r = 0; r < App.TableFields.Rows.size(); ++r)
        for (qint32 c = 0; c < App.TableFields.Rows.at(r).Columns.size() && c < App.TableFields.Fields.size();
             ++c) {
            if (c >= App.TableFieldScheme.size() || !App.TableFieldScheme.at(c).Active)
                continue;
            const TzqTableIndexField &cell = App.TableFields.Rows.at(r).Columns.at(c);
            const TzqCellObject *object = Grid->CellObject(App.TableFields.Fields.at(c).ColumnId, r + 1);
            if (cell.Errors || cell.State == zqFS_Error ||
                (object && (object->Errors || object->State == zqFS_Error)))
                return false;
        }
    return true;
}

} // namespace

// ---- One value ----

bool TzqDovraTools::CheckFieldContent(bool QuickCheck, double Confidence, TzqFieldState State,
                                      const Variant &Value, const QString &CompiledValue,
                                      const TzqSchemeField &Field, qint32 Row, TzqWorkSpace WorkSpace,
                                      TStringList &Messages) const
{
    Q_UNUSED(QuickCheck) // the rules are the same for every caller
    Q_UNUSED(Row)
    Q_UNUSED(WorkSpace)
    bool passed = true;
    if (State != zqFS_Error && State != zqFS_Warning)
        Messages.Clear();
    auto fail = [&](const char *Tag, const QList<Variant> &Args = {}) {
        Messages.Add(GetFormattedTag(QString::fromLatin1(Tag), Args));
        passed = false;
    };
    const bool empty = Trim(CompiledValue).isEmpty();
    const qint32 length = qint32(CompiledValue.size());
    switch (Field.FieldType) {
    case zqSFT_Editbox:
    case zqSFT_Checkbox:
    case zqSFT_Combobox:
    case zqSFT_Memobox:
        if (Field.MaxLength >= 1 && length > Field.MaxLength)
            fail("MAXFIELDSIZEWARNING", {Variant(QString::number(Field.MaxLength))});
        if (Field.MinLength >= 1 && length > 0 && length < Field.MinLength)
            fail("MINFIELDSIZEWARNING", {Variant(QString::number(Field.MinLength))});
        if (Field.Numeric && !CompiledValue.isEmpty() && !TzqStrings::IsNumeric(CompiledValue, false, false))
            fail("ONLYNUMERICWARNING");
        if (Field.DataType == zqFDT_Float && !empty && numberFails(CompiledValue))
            fail("ONLYFLOATWARNING");
        if (Field.DataType == zqFDT_Currency && !empty && numberFails(CompiledValue))
            fail("ONLYCURRENCYWARNING");
        if (Field.Mandatory && (empty || (Field.FieldType == zqSFT_Checkbox && !checkedValue(Field, Value))))
            fail("INPUTREQUIREDWARNING");
        if (!Field.SimpleFormat.isEmpty() &&
            !TzqStrings::VerifySimpleFormat(Field.SimpleFormat, CompiledValue))
            fail("SIMPLEFORMATWARNING", {Variant(Field.SimpleFormat)});
        if (!Field.Charset.isEmpty() && !TzqStrings::VerifyCharset(Field.Charset, CompiledValue))
            fail("CHARSETWARNING", {Variant(Field.Charset)});
        break;
    case zqSFT_Datebox: {
        if (Field.Mandatory && empty)
            fail("INPUTREQUIREDWARNING");
        double date = 0;
        if (!Value.isEmpty() && !Value.isNull() && !VarIsStr(Value)) {
            try {
                date = Value.toDouble();
            } catch (const Exception &e) {
                qCWarning(lcClient) << "date of" << Field.TechnicalName << "unreadable:" << e.Message;
            }
        }
        if (date < 0)
            fail("INVALIDDATEWARNING");
        break;
    }
    case zqSFT_Separator:
        break;
    }
    if (Confidence < Field.QuoteWarn)
        Messages.Add(GetFormattedTag(
            QStringLiteral("FIELDCONFIDENCEWARNING"),
            {Variant(QString::fromLatin1(TzqConversion::RealToStr(Confidence, 1)) + u'%'),
             Variant(QString::fromLatin1(TzqConversion::RealToStr(Field.QuoteWarn, 1)) + u'%')}));
    return passed;
}

// ---- The mask ----

bool TzqDovraTools::checkRules(bool QuickCheck, bool CheckHeader, bool CheckTable, qint32 FieldId)
{
    TzqApplication &app = ActiveApplication;
    bool passed = true;
    const qint32 first = FieldId < 0 ? 0 : FieldId;
    const qint32 last = FieldId < 0 ? qint32(app.HeaderFields.size()) - 1 : FieldId;
    GetValuesFromIndexMask(CheckHeader || !QuickCheck, CheckTable || !QuickCheck, FieldId, false);
    if (CheckHeader) {
        for (qint32 i = first; i <= last; ++i) {
            if (i < 0 || i >= app.HeaderFields.size() || i >= app.HeaderFieldScheme.size() ||
                !app.HeaderFieldScheme.at(i).Active)
                continue;
            TzqHeaderIndexField &f = app.HeaderFields[i];
            f.Errors = !CheckFieldContent(QuickCheck, f.Confidence, f.State, f.Value, f.CompiledValue,
                                          app.HeaderFieldScheme.at(i), -1, TzqWorkSpace::zqWS_Header,
                                          *f.UserMessages);
            if (f.Errors)
                passed = false;
        }
    }
    TzqGridView *grid = ComponentPool.PosStringGrid;
    if (CheckTable && grid) {
        TStringList messages;
        for (qint32 r = 0; r < app.TableFields.Rows.size(); ++r) {
            TzqTableIndexRows &row = app.TableFields.Rows[r];
            if (!grid->RowObject(r + 1))
                grid->SetRowObject(r + 1, std::make_unique<TzqTableRow>());
            for (qint32 c = 0; c < row.Columns.size() && c < app.TableFieldScheme.size(); ++c) {
                if (!app.TableFieldScheme.at(c).Active)
                    continue;
                const qint32 column = app.TableFields.Fields.at(c).ColumnId;
                if (!grid->CellObject(column, r + 1))
                    grid->SetCellObject(column, r + 1, std::make_unique<TzqCellObject>());
                TzqCellObject *object = grid->CellObject(column, r + 1);
                TzqTableIndexField &cell = row.Columns[c];
                cell.Message.clear();
                messages.Clear();
                cell.Errors =
                    !CheckFieldContent(QuickCheck, row.Confidence, cell.State, cell.Value, cell.CompiledValue,
                                       app.TableFieldScheme.at(c), r, TzqWorkSpace::zqWS_Table, messages);
                if (cell.Errors) {
                    const QString first = messages.Count() > 0 ? messages.Strings(0) : QString();
                    cell.Message = first;
                    if (object) {
                        object->Errors = true;
                        object->UserMessage = first;
                    }
                    passed = false;
                } else if (object) {
                    object->Errors = false;
                    if (object->State == zqFS_Okay)
                        object->UserMessage.clear();
                }
            }
        }
    }
    return passed;
}

bool TzqDovraTools::CheckIndexMask(bool QuickCheck, bool CheckHeader, bool CheckTable, qint32 FieldId)
{
    TzqApplication &app = ActiveApplication;
    if (!app.Active)
        return true;
    if (CheckMaskInProgress) {
        if (QuickCheck)
            return true;
        // A strict check guards saving: reached from inside another check it still decides, by the
        // rules and the states scripts set, but runs no scripts and no callbacks of its own.
        DevLog->Add(Variant(QStringLiteral("strict check during a running check: rules only")), zqLog_Trace);
        const bool rules = checkRules(false, CheckHeader, CheckTable, FieldId);
        return verdicts(app, ComponentPool.PosStringGrid, CheckHeader, CheckTable, FieldId) && rules;
    }
    CheckMaskInProgress = true;
    bool passed = true;
    struct Done
    {
        TzqDovraTools &core;
        const bool &passed;
        ~Done()
        {
            core.DevLog->Add(
                Variant(QStringLiteral("checking index mask done (result=") + flagText(passed) + u')'),
                zqLog_Trace);
            core.CheckMaskInProgress = false;
        }
    } done{*this, passed};
    DevLog->Add(Variant(QStringLiteral("checking index mask (quick=") + flagText(QuickCheck) +
                        QStringLiteral(", header=") + flagText(CheckHeader) + QStringLiteral(", table=") +
                        flagText(CheckTable) + QStringLiteral(", field=") + QString::number(FieldId) + u')'),
                zqLog_Trace);
    passed = checkRules(QuickCheck, CheckHeader, CheckTable, FieldId);
    if (!QuickCheck)
        ExecuteFieldScripts(QStringLiteral("EventOnCheck"));

    if (!verdicts(app, ComponentPool.PosStringGrid, CheckHeader, CheckTable, FieldId))
        passed = false;
    SetIndexMaskStatusIndicators();
    if (GUIUpdateCallBack)
        GUIUpdateCallBack();
    if (passed)
        SetStatusbarText(5, QString(), -1, -1);
    return passed;
}

// ---- A stored tack ----

bool TzqDovraTools::CheckTack(const TIdType &TackId, bool QuickCheck, bool CheckHeader, bool CheckTable)
{
    bool passed = true;
    DevLog->Add(Variant(QStringLiteral("checking tack with id ") + TackId.toString() +
                        QStringLiteral(" (quick=") + flagText(QuickCheck) + QStringLiteral(", header=") +
                        flagText(CheckHeader) + QStringLiteral(", table=") + flagText(CheckTable) + u')'),
                zqLog_Trace);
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
    const TDocumentQueueRecord document =
        YonxClient->LoadTackDocument(TackId, GetDocCacheFilePath(TackId), true);
    const TzqApplication &app = ActiveApplication;
    TStringList messages;
    if (CheckHeader) {
        // Every active field counts: one the document lacks is checked as empty, so a mandatory
        // field cannot be left out of a released document.
        for (const TzqSchemeField &field : app.HeaderFieldScheme) {
            if (!field.Active || field.FieldType == zqSFT_Separator)
                continue;
            const TzqMetaField *stored = nullptr;
            for (const TzqMetaField &m : document.MetaData)
                if (m.IntField == field.TechnicalName) {
                    stored = &m;
                    break;
                }
            const bool ok =
                stored ? CheckFieldContent(true, stored->Confidence, zqFS_Okay, stored->VarValue,
                                           stored->Value, field, -1, TzqWorkSpace::zqWS_Header, messages)
                       : CheckFieldContent(true, 100, zqFS_Okay, Null(), QString(), field, -1,
                                           TzqWorkSpace::zqWS_Header, messages);
            if (!ok) {
                passed = false;
                return passed;
            }
        }
    }
    if (CheckTable) {
        const TzqMetaTableData &table = document.MetaTableData;
        for (qint32 r = 0; r < table.Rows.size(); ++r) {
            const TzqMetaTableDataRow &row = table.Rows.at(r);
            for (const TzqSchemeField &field : app.TableFieldScheme) {
                if (!field.Active || field.FieldType == zqSFT_Separator)
                    continue;
                qint32 column = -1;
                for (qint32 h = 0; h < table.Header.size(); ++h)
                    if (table.Header.at(h).Name == field.TechnicalName) {
                        column = h;
                        break;
                    }
                const bool stored = column >= 0 && column < row.Columns.size();
                const Variant value = stored ? row.Columns.at(column).Value : Null();
                const double confidence = stored ? row.Columns.at(column).Confidence : 100;
                if (!CheckFieldContent(true, confidence, zqFS_Okay, value,
                                       GetCompiledFieldValue(field, value), field, r,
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
    if (!FieldScriptsHandler && !EventScriptHandler && !hasFieldScripts())
        return; // no field has a script: nothing runs, so nothing needs reading or checking
    GetValuesFromIndexMask(true, true, -1, false);
    if (FieldScriptsHandler)
        FieldScriptsHandler(EventName);
    {
        TzqApplication &app = ActiveApplication;
        QString error;
        auto run = [&](TzqSchemeFields &scheme, const auto &holderOf, const QString &kind) {
            for (qint32 i = 0; i < scheme.size(); ++i) {
                TzqSchemeField &field = scheme[i];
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
        run(
            app.HeaderFieldScheme,
            [&app](qint32 i) {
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
    (void)CheckIndexMask(true, true, true, -1); // colours the fields; nothing waits for the verdict
}

bool TzqDovraTools::ExecuteEventScript(TzqEventScripter *EventScripter, const QByteArray &SubRoutine,
                                       const QList<Variant> &InputValues, QString &ErrorMessage,
                                       TzqScriptResources &Resources, const QString &Origin,
                                       bool DoCheckIndexMask, bool DoGetValuesFromIndexMask)
{
    const bool declared =
        EventScripter && EventScripter->Scripter &&
        (SubRoutine.isEmpty() || static_cast<TzqDovraClientScripter *>(EventScripter->Scripter.get())
                                     ->Engine()
                                     .RoutineExists(QString::fromLatin1(SubRoutine)));
    if (!EventScriptHandler && !declared)
        return true; // the script declares no such routine: nothing runs
    if (DoGetValuesFromIndexMask)
        GetValuesFromIndexMask(true, true, -1, false);
    DevLog->Add(Variant(QStringLiteral("execute event script (sub=") + QString::fromLatin1(SubRoutine) +
                        QStringLiteral(", check=") + flagText(DoCheckIndexMask) + u')'),
                zqLog_Trace);
    TzqEventScriptCall call{EventScripter, SubRoutine, InputValues, &Resources, Origin};
    ErrorMessage.clear();
    if (!(EventScriptHandler ? EventScriptHandler(call, ErrorMessage) : runEventScript(call, ErrorMessage))) {
        (void)zqShowMessage(QStringLiteral("Script processing exception"),
                            QStringLiteral("Subroutine: ") + QString::fromLatin1(SubRoutine) +
                                QStringLiteral("\r\nOrigin: ") + Origin + QStringLiteral("\r\n\r\n") +
                                ErrorMessage,
                            mtError, {mbOK}); // one button
        return false;
    }
    DevLog->Add(Variant(QStringLiteral("script finished")), zqLog_Trace);
    if (DoCheckIndexMask)
        (void)CheckIndexMask(true, true, true, -1); // colours the fields; nothing waits for the verdict
    return true;
}

bool TzqDovraTools::ExecuteEventScript(TzqEventScripter *EventScripter, const QByteArray &SubRoutine,
                                       QString &ErrorMessage, TzqScriptResources &Resources,
                                       const QString &Origin, bool DoCheckIndexMask,
                                       bool DoGetValuesFromIndexMask)
{
    return ExecuteEventScript(EventScripter, SubRoutine, {}, ErrorMessage, Resources, Origin,
                              DoCheckIndexMask, DoGetValuesFromIndexMask);
}

} // namespace zq::dovra
