// Field checks of the index mask: one value by its scheme field, the whole mask by rules and scripts.

#include "client/Logging.h"
#include "client/zqIndexMask_p.h"
#include "client/zqMaskHost.h"

#include "platform/rtl/StrUtils.h"
#include "platform/scripter/Scripter.h"
#include "services/zqDevLog.h"
#include "text/zqConversion.h"
#include "text/zqStrings.h"

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// A check box's value as Boolean: texts by the scheme's true word, others by conversion.
bool checkedValue(const TzqSchemeField &Field, const Variant &Value)
{
    // Empty and Null count as unchecked and never reach the conversions below.
    if (Value.isEmpty() || Value.isNull())
        return false;
    if (VarIsStr(Value))
        return TzqConversion::StrToBoolExt(Value.toString(), Field.CheckboxTrue, Field.CheckboxFalse);
    // A value that cannot be read as Boolean counts as unchecked, so a mandatory check box fails
    // its rule and the check of the remaining fields goes on.
    try {
        return Value.toBoolean();
    } catch (const Exception &e) {
        qCWarning(lcClient) << "check value of" << Field.TechnicalName << "is no Boolean:" << e.Message;
        return false;
    }
}

// The verdicts of rules and scripts as the records hold them: no field in the range and no cell
// with errors or the error state.
bool verdicts(const TzqApplication &App, bool CheckHeader, bool CheckTable, qint32 FieldId)
{
    // A negative FieldId stands for the whole header: with 12 fields, -1 gives the range 0 to 11,
    // while 4 gives 4 to 4. Without header fields last is -1 and the loop does not run.
    const qint32 first = FieldId < 0 ? 0 : FieldId;
    const qint32 last = FieldId < 0 ? qint32(App.HeaderFields.size()) - 1 : FieldId;
    for (qint32 i = first; i <= last && CheckHeader; ++i)
        if (i >= 0 && i < App.HeaderFields.size() &&
            (App.HeaderFields.at(i).Errors || App.HeaderFields.at(i).State == zqFS_Error))
            return false;
    if (!CheckTable)
        return true;
    // FieldId narrows the header only; the table is searched in full whenever CheckTable is set.
    for (qint32 r = 0; r < App.TableFields.Rows.size(); ++r)
        for (qint32 c = 0; c < App.TableFields.Rows.at(r).Columns.size() && c < App.TableFields.Fields.size();
             ++c) {
            if (c >= App.TableFieldScheme.size() || !App.TableFieldScheme.at(c).Active)
                continue;
            const TzqTableIndexField &cell = App.TableFields.Rows.at(r).Columns.at(c);
            // Errors holds the result of the rules, State can be set apart from it by a script.
            // Either one alone is enough to fail.
            if (cell.Errors || cell.State == zqFS_Error)
                return false;
        }
    return true;
}

} // namespace

// The conversion reports unreadable text by throwing, so the answer is whether it returns at all;
// the number itself is dropped.
bool detail::readsAsNumber(const QString &Text)
{
    try {
        (void)TzqConversion::LocaleStrToFloat(Text, true, 0, true); // only whether it reads
        return true;
    } catch (const Exception &) {
        // not logged: the value is reported to the operator
        return false;
    }
}

// ---- One value ----

bool TzqIndexMask::CheckFieldContent(bool QuickCheck, double Confidence, TzqFieldState State,
                                     const Variant &Value, const QString &CompiledValue,
                                     const TzqSchemeField &Field, qint32 Row, TzqWorkSpace WorkSpace,
                                     TStringList &Messages) const
{
    Q_UNUSED(QuickCheck) // the rules are the same for every caller
    Q_UNUSED(Row)
    Q_UNUSED(WorkSpace)
    bool passed = true;
    // In the error or warning state the messages already in the list stay and the new ones are
    // appended. In other states each check starts from an empty list.
    if (State != zqFS_Error && State != zqFS_Warning)
        Messages.Clear();
    // A failed rule does not end the check: the later rules still run, so one value can collect
    // several messages, in the order of the tests below.
    auto fail = [&](const char *Tag, const QList<Variant> &Args = {}) {
        Messages.Add(m_host.GetFormattedTag(QString::fromLatin1(Tag), Args));
        passed = false;
    };
    // Blank is judged on the trimmed text, length on the raw one. Three spaces are therefore empty
    // for Mandatory, yet have length 3 for the limits.
    const bool empty = Trim(CompiledValue).isEmpty();
    const qint32 length = qint32(CompiledValue.size());
    switch (Field.FieldType) {
    case zqSFT_Editbox:
    case zqSFT_Checkbox:
    case zqSFT_Combobox:
    case zqSFT_Memobox:
        // A limit below 1 is switched off. With MaxLength 10, a text of 10 characters passes and
        // one of 11 fails.
        if (Field.MaxLength >= 1 && length > Field.MaxLength)
            fail("MAXFIELDSIZEWARNING", {Variant(QString::number(Field.MaxLength))});
        // Text of length 0 is exempt from the minimum; whether a value may be missing is decided
        // by Mandatory alone.
        if (Field.MinLength >= 1 && length > 0 && length < Field.MinLength)
            fail("MINFIELDSIZEWARNING", {Variant(QString::number(Field.MinLength))});
        if (Field.Numeric && !CompiledValue.isEmpty() && !TzqStrings::IsNumeric(CompiledValue, false, false))
            fail("ONLYNUMERICWARNING");
        if (Field.DataType == zqFDT_Float && !empty && !readsAsNumber(CompiledValue))
            fail("ONLYFLOATWARNING");
        if (Field.DataType == zqFDT_Currency && !empty && !readsAsNumber(CompiledValue))
            fail("ONLYCURRENCYWARNING");
        // A check box can have a non-empty CompiledValue while unchecked, so the text alone does
        // not prove the input; a mandatory box has to be checked.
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
        // 0 stays the date when there is no value, and it is what ControlValue returns for a blank
        // date box. Only numbers below 0 are invalid.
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
    // Low confidence only warns: with Confidence 85 and QuoteWarn 90 the message is added, but
    // passed keeps its value. Confidence equal to QuoteWarn gives no message.
    if (Confidence < Field.QuoteWarn)
        Messages.Add(m_host.GetFormattedTag(
            QStringLiteral("FIELDCONFIDENCEWARNING"),
            {Variant(QString::fromLatin1(TzqConversion::RealToStr(Confidence, 1)) + u'%'),
             Variant(QString::fromLatin1(TzqConversion::RealToStr(Field.QuoteWarn, 1)) + u'%')}));
    return passed;
}

// ---- The mask ----

bool TzqIndexMask::checkRules(bool QuickCheck, bool CheckHeader, bool CheckTable, qint32 FieldId)
{
    TzqApplication &app = m_host.MaskApplication();
    bool passed = true;
    const qint32 first = FieldId < 0 ? 0 : FieldId;
    const qint32 last = FieldId < 0 ? qint32(app.HeaderFields.size()) - 1 : FieldId;
    // The header records and the table's rows hold their values.
    GetValuesFromIndexMask(false, CheckTable || !QuickCheck, FieldId, false);
    if (CheckHeader) {
        for (qint32 i = first; i <= last; ++i) {
            // Records and scheme are parallel lists under one index, so i must lie within both. A
            // skipped field keeps the Errors flag it had.
            if (i < 0 || i >= app.HeaderFields.size() || i >= app.HeaderFieldScheme.size() ||
                !app.HeaderFieldScheme.at(i).Active)
                continue;
            TzqHeaderIndexField &f = app.HeaderFields[i];
            // Errors is rewritten by each check, while State is only read, so a state set by a
            // script outlives the rules. UserMessages is dereferenced here and must exist for
            // every active field.
            f.Errors = !CheckFieldContent(QuickCheck, f.Confidence, f.State, f.Value, f.CompiledValue,
                                          app.HeaderFieldScheme.at(i), -1, TzqWorkSpace::zqWS_Header,
                                          *f.UserMessages);
            if (f.Errors)
                passed = false;
        }
    }
    if (CheckTable) {
        TStringList messages;
        for (qint32 r = 0; r < app.TableFields.Rows.size(); ++r) {
            TzqTableIndexRows &row = app.TableFields.Rows[r];
            for (qint32 c = 0; c < row.Columns.size() && c < app.TableFieldScheme.size(); ++c) {
                if (!app.TableFieldScheme.at(c).Active)
                    continue;
                TzqTableIndexField &cell = row.Columns[c];
                // One list serves all cells. It has to be emptied here because CheckFieldContent
                // keeps its content for a cell in the error or warning state, which would then
                // show the previous cell's messages.
                messages.Clear();
                cell.Errors =
                    !CheckFieldContent(QuickCheck, row.Confidence, cell.State, cell.Value, cell.CompiledValue,
                                       app.TableFieldScheme.at(c), r, TzqWorkSpace::zqWS_Table, messages);
                // A message a script set stays while the cell passes, unless its state is okay.
                if (cell.Errors) {
                    // A cell holds one message, so the first failed rule wins: a text both too
                    // long and not numeric shows the length message.
                    cell.Message = messages.Count() > 0 ? messages.Strings(0) : QString();
                    passed = false;
                } else if (cell.State == zqFS_Okay) {
                    cell.Message.clear();
                }
            }
        }
    }
    return passed;
}

// Decides in two passes: checkRules writes fresh Errors flags into the records, then verdicts
// reads them back together with the states. Between the two a strict check runs the EventOnCheck
// scripts, whose marks thereby count.
bool TzqIndexMask::CheckIndexMask(bool QuickCheck, bool CheckHeader, bool CheckTable, qint32 FieldId)
{
    TzqApplication &app = m_host.MaskApplication();
    if (!app.Active)
        return true;
    // The flag is set while an outer check runs, for instance when one of its scripts asks for a
    // check. A quick inner check then returns true without looking at any field.
    if (CheckMaskInProgress) {
        if (QuickCheck)
            return true;
        // A strict check guards saving: reached from inside another check it still decides, by the
        // rules and the states scripts set, but runs no scripts and no callbacks of its own.
        m_host.MaskLog().Add(Variant(QStringLiteral("strict check during a running check: rules only")),
                             zqLog_Trace);
        // The rules come first because verdicts reads the Errors flags they write.
        const bool rules = checkRules(false, CheckHeader, CheckTable, FieldId);
        return verdicts(app, CheckHeader, CheckTable, FieldId) && rules;
    }
    CheckMaskInProgress = true;
    bool passed = true;
    // The destructor lowers the flag on every way out, exceptions included; left raised, it would
    // turn later quick checks into a plain true. It refers to passed instead of copying it, so the
    // log shows the final result.
    struct Done
    {
        TzqIndexMask &mask;
        const bool &passed;
        ~Done()
        {
            mask.m_host.MaskLog().Add(
                Variant(QStringLiteral("checking index mask done (result=") + flagText(passed) + u')'),
                zqLog_Trace);
            mask.CheckMaskInProgress = false;
        }
    } done{*this, passed};
    m_host.MaskLog().Add(Variant(QStringLiteral("checking index mask (quick=") + flagText(QuickCheck) +
                                 QStringLiteral(", header=") + flagText(CheckHeader) +
                                 QStringLiteral(", table=") + flagText(CheckTable) +
                                 QStringLiteral(", field=") + QString::number(FieldId) + u')'),
                         zqLog_Trace);
    passed = checkRules(QuickCheck, CheckHeader, CheckTable, FieldId);
    // The scripts follow the rules, so they find the values already collected and the Errors flags
    // up to date.
    if (!QuickCheck)
        m_host.ExecuteFieldScripts(QStringLiteral("EventOnCheck"));

    // This can only turn the result to false. It catches what scripts marked, and also an error
    // state from earlier, which fails even a quick check whose rules all pass.
    if (!verdicts(app, CheckHeader, CheckTable, FieldId))
        passed = false;
    SetIndexMaskStatusIndicators();
    m_host.RefreshWindow();
    // Only a passed check clears the status bar text; after a failed one it stays.
    if (passed)
        m_host.SetStatusbarText(5, QString(), -1, -1);
    return passed;
}

// ---- A stored tack ----

} // namespace zq::dovra
