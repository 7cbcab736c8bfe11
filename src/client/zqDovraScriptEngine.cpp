// The script objects "zqFields" and "zqTable": what field, table, add-in and recognition scripts do
// to the index mask.

#include "client/zqDovraScriptEngine.h"

#include "client/Logging.h"
#include "client/zqIndexMask_p.h"

#include "platform/rtl/DateTime.h"
#include "platform/scripter/Scripter.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace zq::rtl;
using namespace zq::scripter;

namespace zq::dovra {

using namespace detail;

namespace {

// A whole number given as a number or as digits: a field or column index.
bool wholeNumberOf(const Variant &Value, qint32 &Index)
{
    // A Boolean counts as ordinal too, so it is shut out by hand; otherwise True would address
    // field 1. On a False result Index keeps what the caller put there, and both callers start it
    // at -1.
    if (VarIsOrdinal(Value) && Value.type() != varBoolean) {
        Index = Value.toInteger();
        return true;
    }
    // Script arithmetic often yields floats, so 3.0 is taken as index 3 while 2.5 is refused and
    // goes on to the name search as text. The limit is 2 to the power of 31, which keeps the cast
    // to qint32 in range; NaN fails the first comparison.
    if (VarIsFloat(Value)) {
        const double d = Value.toDouble();
        if (d == std::trunc(d) && std::fabs(d) < 2147483648.0) {
            Index = qint32(d);
            return true;
        }
    }
    return false;
}

// Language codes are compared without regard to case, so "de" matches "DE". An empty code matches
// only an empty language; a caller that wants it to fit every language has to test for that
// itself, as GetFieldValue does.
bool languageIs(const QString &ItemLang, const QString &Language)
{
    return ItemLang.compare(Language, Qt::CaseInsensitive) == 0;
}

// The formats date texts of the mask are read with after the system's own.
QList<QString> dateFormats()
{
    // The list is built on each call, so a change of the short date format takes effect at the
    // next reading.
    return {TzqDateTime::ShortDateFormat(), QStringLiteral("yyyy-mm-dd"), QStringLiteral("dd.mm.yyyy"),
            QStringLiteral("mm/dd/yyyy")};
}

Variant dateOf(const QString &Text)
{
    return Variant(TDateTime(TzqDateTime::StrToDateExt(Text, dateFormats(), TDateTime(0))));
}

// Searches the field's extra properties in order and returns the first whose name matches exactly,
// case included. A missing property gives Null, which a script can't tell from a property that
// holds Null.
Variant propertyOf(const TzqSchemeField &Field, const QString &Name)
{
    for (const TzqDocumentField &p : Field.xProperties)
        if (p.Name == Name)
            return p.Value;
    return Null();
}

} // namespace

// ---- zqFields ----

qint32 TzqDovraFieldScriptingHandler::fieldId(const Variant &Field) const
{
    // Without the shared field list there is nothing to resolve, and the name loop below would
    // read through a null pointer.
    if (!HeaderFields)
        return -1;
    qint32 id = -1;
    if (!wholeNumberOf(Field, id)) {
        const QString name = VarToStr(Field);
        // The loop condition ends the search at the first match because id stops being negative,
        // so of two fields with the same name the later one can be reached by index only.
        for (qint32 i = 0; i < HeaderFields->size() && id < 0; ++i)
            if (HeaderFields->at(i).Name == name)
                id = i;
    }
    // The index must fit both the fields and their scheme, since the methods below use it on both
    // lists without another check. With five fields but four scheme entries, index 4 gives -1. A
    // missing scheme makes every field unknown.
    return id >= 0 && id < HeaderFields->size() && HeaderFieldScheme && id < HeaderFieldScheme->size() ? id
                                                                                                       : -1;
}

// Reads what the control holds and turns it into a value that suits the field's type, so scripts
// get dates and numbers instead of text. GetRawFieldValue returns the same control value without
// this step.
Variant TzqDovraFieldScriptingHandler::GetFieldValue(const Variant &Field)
{
    const qint32 id = fieldId(Field);
    if (id < 0)
        return Null();
    const TzqSchemeField &scheme = HeaderFieldScheme->at(id);
    const TzqHeaderIndexField &f = HeaderFields->at(id);
    const Variant shown = TzqIndexMask::ControlValue(f, scheme);
    switch (scheme.FieldType) {
    case zqSFT_Editbox: {
        const QString text = VarToStr(shown).trimmed();
        const bool numeric = scheme.DataType == zqFDT_Date || isFloatType(scheme.DataType);
        // An empty date or number field gives 0.0, so scripts can compare and calculate without
        // testing for empty text first; other edit fields give the empty text.
        if (text.isEmpty())
            return numeric ? Variant(0.0) : Variant(text);
        // Text that can't be converted must not end the script: the exception is logged and the
        // field reads as 0.0, the same result as for an empty one.
        try {
            if (scheme.DataType == zqFDT_Date)
                return dateOf(text);
            if (isFloatType(scheme.DataType))
                return Variant(double(TzqConversion::LocaleStrToFloat(text, false, 0, true)));
        } catch (const Exception &e) {
            qCDebug(lcClient) << "field" << f.Name << "value not converted:" << e.Message;
            return Variant(0.0);
        }
        return Variant(text);
    }
    case zqSFT_Checkbox:
        // Null is tested before the conversion, so a checkbox without a value reads as False.
        return Variant(!VarIsNull(shown) && shown.toBoolean());
    case zqSFT_Combobox: {
        const QString text = VarToStr(shown);
        // The control shows the display text, but scripts want the meaning behind it: with an item
        // "Invoice" meaning "INV", a shown "Invoice" gives "INV". The first fitting item wins. An
        // item without a language code fits every language, which is how entries from
        // AddToSelectionListExt are found. An item without a meaning, or a text that isn't listed,
        // gives the shown text itself.
        for (const TzqSelectionListItem &item : scheme.SelectionList)
            if (item.Displaytext == text && (item.LangCode.isEmpty() || languageIs(item.LangCode, Language)))
                return Variant(item.Meaning.isEmpty() ? text : item.Meaning);
        return Variant(text);
    }
    case zqSFT_Memobox:
    case zqSFT_Separator:
        return Variant(VarToStr(shown));
    case zqSFT_Datebox:
        // The control's value is passed on as it is, without the text parsing that a date in an
        // edit box goes through.
        return shown;
    }
    return Null();
}

Variant TzqDovraFieldScriptingHandler::GetRawFieldValue(const Variant &Field)
{
    const qint32 id = fieldId(Field);
    return id < 0 ? Null() : TzqIndexMask::ControlValue(HeaderFields->at(id), HeaderFieldScheme->at(id));
}

// True says that the field was found and the value handed to the mask; it doesn't say what the
// control made of it.
bool TzqDovraFieldScriptingHandler::SetFieldValue(const Variant &Field, const Variant &Value)
{
    const qint32 id = fieldId(Field);
    if (id < 0)
        return false;
    m_core.IndexMask.SetControlValue(id, HeaderFields->at(id), HeaderFieldScheme->at(id), Value, Language);
    return true;
}

// An unknown field gives 0, the same as a field whose confidence is 0; Exists or Count helps a
// script to tell them apart by name or index.
double TzqDovraFieldScriptingHandler::GetFieldConfidence(const Variant &Field)
{
    const qint32 id = fieldId(Field);
    return id < 0 ? 0 : HeaderFields->at(id).Confidence;
}

// Only the upper end is limited: 120 is stored as 100, while a value below 100 is stored as given.
bool TzqDovraFieldScriptingHandler::SetFieldConfidence(const Variant &Field, double Confidence)
{
    const qint32 id = fieldId(Field);
    if (id < 0)
        return false;
    (*HeaderFields)[id].Confidence = std::min(Confidence, 100.0);
    return true;
}

// The name comes from the scheme's TechnicalName, whereas fieldId looks names up in the Name of
// the header fields; scripts that feed this result back rely on the two being equal.
QString TzqDovraFieldScriptingHandler::GetFieldName(const Variant &Field)
{
    const qint32 id = fieldId(Field);
    return id < 0 ? QString() : HeaderFieldScheme->at(id).TechnicalName;
}

QString TzqDovraFieldScriptingHandler::GetFieldDisplayText(const Variant &Field)
{
    const qint32 id = fieldId(Field);
    return id < 0 ? QString() : HeaderFieldScheme->at(id).DisplayText;
}

// The new text goes to the control's caption. GetFieldDisplayText reads the scheme's DisplayText,
// which isn't written here.
bool TzqDovraFieldScriptingHandler::SetFieldDisplayText(const Variant &Field, const QString &Text)
{
    const qint32 id = fieldId(Field);
    if (id < 0)
        return false;
    TzqIndexMask::SetControlCaption(HeaderFields->at(id), HeaderFieldScheme->at(id), Text);
    return true;
}

// Empties the list of the control only. The scheme's SelectionList stays, so GetFieldValue can
// still map a shown text to its meaning, and GetSelectionList still finds the scheme's items when
// FromControl is False.
bool TzqDovraFieldScriptingHandler::ClearSelectionList(const Variant &Field)
{
    const qint32 id = fieldId(Field);
    return id >= 0 && HeaderFieldScheme->at(id).FieldType == zqSFT_Combobox &&
           TzqIndexMask::ClearControlList(HeaderFields->at(id));
}

// Adds a bare text to the control's list. Since the scheme gets no item for it, GetFieldValue
// returns the text itself when it is chosen, unless the scheme already has an item with that
// display text. The index is tested first because at() must not see -1.
bool TzqDovraFieldScriptingHandler::AddToSelectionList(const Variant &Field, const QString &Text)
{
    const qint32 id = fieldId(Field);
    return id >= 0 && HeaderFieldScheme->at(id).FieldType == zqSFT_Combobox &&
           TzqIndexMask::AddControlListItem(HeaderFields->at(id), Text);
}

bool TzqDovraFieldScriptingHandler::AddToSelectionListExt(const Variant &Field, const QString &DisplayText,
                                                          const QString &Meaning)
{
    // The control comes first: if it refuses the text, or the field is unknown or no combo box,
    // the scheme and the field stay unchanged and the lists don't drift apart.
    if (!AddToSelectionList(Field, DisplayText))
        return false;
    // The call above succeeded, so this lookup can't give -1 and the index may be used without a
    // test.
    const qint32 id = fieldId(Field);
    // The language code is left empty, which lets GetFieldValue find the meaning whatever language
    // is set. The item is stored in the scheme and in the field's own properties, so both copies
    // know it.
    const TzqSelectionListItem item{QString(), DisplayText, Meaning};
    (*HeaderFieldScheme)[id].SelectionList.append(item);
    (*HeaderFields)[id].Properties.SelectionList.append(item);
    return true;
}

// Gives an array of texts, or an unassigned value when there is nothing to list, so a script has
// to test for that before it indexes the result.
Variant TzqDovraFieldScriptingHandler::GetSelectionList(const Variant &Field, bool DisplayTexts,
                                                        bool FromControl)
{
    const qint32 id = fieldId(Field);
    // The control's list is asked for even when the items come from the scheme: a field whose
    // control offers no list gives an unassigned value for either source. Testing this result
    // first also keeps an id of -1 away from at() in the next condition.
    const std::optional<QStringList> listed =
        id < 0 ? std::nullopt : TzqIndexMask::ControlListItems(HeaderFields->at(id));
    if (!listed || HeaderFieldScheme->at(id).FieldType != zqSFT_Combobox)
        return Variant();
    QList<Variant> items;
    if (FromControl) {
        for (const QString &text : *listed)
            items << Variant(text);
    } else {
        // The scheme may hold the same entries in several languages, so only those of the current
        // one are taken. Unlike in GetFieldValue, an empty language code is no wildcard here.
        for (const TzqSelectionListItem &item : HeaderFieldScheme->at(id).SelectionList)
            if (languageIs(item.LangCode, Language))
                items << Variant(DisplayTexts ? item.Displaytext : item.Meaning);
    }
    return items.isEmpty() ? Variant() : VarArrayOf(items);
}

bool TzqDovraFieldScriptingHandler::AddWarning(const Variant &Field, const QString &Text)
{
    const qint32 id = fieldId(Field);
    if (id < 0)
        return false;
    TzqHeaderIndexField &f = (*HeaderFields)[id];
    // The newest warning goes to the front and earlier messages stay, unlike in SetState, which
    // replaces them. The State value isn't changed, only the error mark.
    f.UserMessages->Insert(0, Text);
    f.Errors = true;
    return true;
}

bool TzqDovraFieldScriptingHandler::SetState(const Variant &Field, qint32 State, const QString &Message)
{
    const qint32 id = fieldId(Field);
    // The range test must come before the cast below, since a script can pass any integer and only
    // zqFS_None to zqFS_Note name a state.
    if (id < 0 || State < zqFS_None || State > zqFS_Note)
        return false;
    TzqHeaderIndexField &f = (*HeaderFields)[id];
    f.UserMessages->Clear();
    f.UserMessages->Add(Message);
    f.State = TzqFieldState(State);
    // The error mark follows the state, so setting any state but zqFS_Error also takes away the
    // mark left by an earlier AddWarning.
    f.Errors = f.State == zqFS_Error;
    return true;
}

Variant TzqDovraFieldScriptingHandler::GetFieldPropertyValue(const Variant &Field, const QString &Name)
{
    const qint32 id = fieldId(Field);
    return id < 0 ? Null() : propertyOf(HeaderFieldScheme->at(id), Name);
}

// Enabled and Visible are set together; a script that wants to change one of them must also pass
// the value the other should keep.
bool TzqDovraFieldScriptingHandler::SetFieldProperties(const Variant &Field, bool Enabled, bool Visible)
{
    const qint32 id = fieldId(Field);
    if (id < 0)
        return false;
    TzqIndexMask::SetControlsShown(HeaderFields->at(id), HeaderFieldScheme->at(id), Enabled, Visible);
    return true;
}

bool TzqDovraFieldScriptingHandler::FieldExists(const Variant &Field)
{
    qint32 index = -1;
    if (wholeNumberOf(Field, index))
        return index >= 0;
    return fieldId(Field) >= 0;
}

Variant TzqDovraFieldScriptingHandler::GetLastValue(const Variant &Field)
{
    const qint32 id = fieldId(Field);
    return id < 0 ? Null() : HeaderFields->at(id).LastValue;
}

// Stores the value in the field as given, with no conversion and without touching the control, so
// GetLastValue returns it independently of what the mask shows.
bool TzqDovraFieldScriptingHandler::SetLastValue(const Variant &Field, const Variant &Value)
{
    const qint32 id = fieldId(Field);
    if (id < 0)
        return false;
    (*HeaderFields)[id].LastValue = Value;
    return true;
}

qint32 TzqDovraFieldScriptingHandler::GetFieldCount() const
{
    return HeaderFields ? qint32(HeaderFields->size()) : 0;
}

// Reports the index kept in FocusedField, not the control that has the focus at this moment. The
// range is tested because -1 stands for no field and the scheme may be shorter than the index.
QString TzqDovraFieldScriptingHandler::GetFocusedField() const
{
    return HeaderFieldScheme && FocusedField >= 0 && FocusedField < HeaderFieldScheme->size()
               ? HeaderFieldScheme->at(FocusedField).TechnicalName
               : QString();
}

// Moves the focus to the field's control. FocusedField itself isn't written here, so what the
// script reads back from Focused depends on who updates that member. An unknown field leaves the
// focus where it is.
void TzqDovraFieldScriptingHandler::SetFocusedField(const Variant &Field)
{
    const qint32 id = fieldId(Field);
    if (id < 0)
        return;
    TzqIndexMask::FocusControl(HeaderFields->at(id));
}

void TzqDovraFieldScriptingHandler::Define(Engine &Engine)
{
    using H = TzqDovraFieldScriptingHandler;
    Definer &d = Engine.Definitions();
    // The class is described once per set of definitions, while the object at the end is added on
    // each call. Every entry is a small wrapper that fetches the handler from the call, converts
    // the arguments and passes on the result.
    if (!d.FindClass(typeid(H))) {
        ClassDef &cls = d.DefineClass<H>(QStringLiteral("TzqDovraFieldScriptingHandler"));
        auto self = [](Call &c) { return c.Self<H>(); };
        cls.Method(QStringLiteral("GetValue"), 1,
                   [=](Call &c) { c.SetResult(self(c)->GetFieldValue(c.Arg(0))); });
        cls.Method(
            QStringLiteral("GetRawValue"), 1,
            [=](Call &c) { c.SetResult(self(c)->GetRawFieldValue(c.Arg(0))); }, ResultKind::Variant);
        cls.Method(
            QStringLiteral("SetValue"), 2,
            [=](Call &c) { c.SetResult(self(c)->SetFieldValue(c.Arg(0), c.Arg(1))); }, ResultKind::Boolean);
        cls.Method(
            QStringLiteral("GetConfidence"), 1,
            [=](Call &c) { c.SetResult(self(c)->GetFieldConfidence(c.Arg(0))); }, ResultKind::Float);
        cls.Method(
            QStringLiteral("SetConfidence"), 2,
            [=](Call &c) { c.SetResult(self(c)->SetFieldConfidence(c.Arg(0), c.ArgFloat(1))); },
            ResultKind::Boolean);
        cls.Method(
            QStringLiteral("GetName"), 1, [=](Call &c) { c.SetResult(self(c)->GetFieldName(c.Arg(0))); },
            ResultKind::WideText);
        cls.Method(
            QStringLiteral("GetDisplayText"), 1,
            [=](Call &c) { c.SetResult(self(c)->GetFieldDisplayText(c.Arg(0))); }, ResultKind::WideText);
        cls.Method(
            QStringLiteral("SetDisplayText"), 2,
            [=](Call &c) { c.SetResult(self(c)->SetFieldDisplayText(c.Arg(0), c.ArgString(1))); },
            ResultKind::Boolean);
        cls.Method(
            QStringLiteral("ClearSelectionList"), 1,
            [=](Call &c) { c.SetResult(self(c)->ClearSelectionList(c.Arg(0))); }, ResultKind::Boolean);
        cls.Method(
            QStringLiteral("AddToSelectionList"), 2,
            [=](Call &c) { c.SetResult(self(c)->AddToSelectionList(c.Arg(0), c.ArgString(1))); },
            ResultKind::Boolean);
        cls.Method(
            QStringLiteral("AddToSelectionListExt"), 3,
            [=](Call &c) {
                c.SetResult(self(c)->AddToSelectionListExt(c.Arg(0), c.ArgString(1), c.ArgString(2)));
            },
            ResultKind::Boolean);
        cls.Method(QStringLiteral("GetSelectionList"), 3, [=](Call &c) {
            c.SetResult(self(c)->GetSelectionList(c.Arg(0), c.ArgBool(1), c.ArgBool(2)));
        });
        cls.Method(
            QStringLiteral("AddWarning"), 2,
            [=](Call &c) { c.SetResult(self(c)->AddWarning(c.Arg(0), c.ArgString(1))); },
            ResultKind::Boolean);
        cls.Method(
            QStringLiteral("SetState"), 3,
            [=](Call &c) { c.SetResult(self(c)->SetState(c.Arg(0), c.ArgInt(1), c.ArgString(2))); },
            ResultKind::Boolean);
        cls.Method(QStringLiteral("GetPropertyValue"), 2,
                   [=](Call &c) { c.SetResult(self(c)->GetFieldPropertyValue(c.Arg(0), c.ArgString(1))); });
        cls.Method(
            QStringLiteral("SetProperties"), 3,
            [=](Call &c) { c.SetResult(self(c)->SetFieldProperties(c.Arg(0), c.ArgBool(1), c.ArgBool(2))); },
            ResultKind::Boolean);
        cls.Method(
            QStringLiteral("Exists"), 1, [=](Call &c) { c.SetResult(self(c)->FieldExists(c.Arg(0))); },
            ResultKind::Boolean);
        cls.Method(QStringLiteral("GetLastValue"), 1,
                   [=](Call &c) { c.SetResult(self(c)->GetLastValue(c.Arg(0))); });
        cls.Method(
            QStringLiteral("SetLastValue"), 2,
            [=](Call &c) { c.SetResult(self(c)->SetLastValue(c.Arg(0), c.Arg(1))); }, ResultKind::Boolean);
        // Without a setter Count is read-only for scripts; Focused below has one.
        cls.Property(QStringLiteral("Count"), ResultKind::Integer,
                     [=](Call &c) { c.SetResult(self(c)->GetFieldCount()); });
        // The setter takes the last argument of the call, which is the assigned value, and accepts
        // an index or a name although reading gives the name.
        cls.Property(
            QStringLiteral("Focused"), ResultKind::WideText,
            [=](Call &c) { c.SetResult(self(c)->GetFocusedField()); },
            [=](Call &c) { self(c)->SetFocusedField(c.Arg(c.ArgCount() - 1)); });
    }
    Engine.AddObject(QStringLiteral("zqFields"), this);
}

// ---- zqTable ----

qint32 TzqDovraTableScriptingHandler::columnId(const Variant &Column) const
{
    qint32 id = -1;
    if (!wholeNumberOf(Column, id)) {
        const QString name = VarToStr(Column);
        for (qint32 i = 0; i < TableFields.Fields.size() && id < 0; ++i)
            if (TableFields.Fields.at(i).Name == name)
                id = i;
    }
    return id >= 0 && id < TableFields.Fields.size() ? id : -1;
}

Variant TzqDovraTableScriptingHandler::GetTableFieldValue(const Variant &Column, qint32 Row)
{
    const qint32 c = columnId(Column);
    const TzqIndexMaskTable &table = m_core.IndexMask.Table;
    // The grid's row 0 is the heading, so data row 0 is grid row 1. With a RowCount of 4 the valid
    // data rows are 0 to 2.
    if (c < 0 || Row < 0 || Row + 1 >= table.RowCount())
        return Null();
    const TzqTableField &field = TableFields.Fields.at(c);
    const qint32 col = field.ColumnId;
    // The value comes from the grid itself and not from TableFields.Rows, which is a copy from the
    // last reading, so it includes what was typed or set since.
    const QString text = table.CellText(col, Row + 1);
    if (field.FieldType == zqSFT_Checkbox)
        return Variant(table.CheckBoxState(col, Row + 1));
    if (field.FieldType == zqSFT_Datebox || field.DataType == zqFDT_Date)
        return dateOf(text);
    if (isFloatType(field.DataType))
        return Variant(readNumber(text));
    return Variant(text);
}

// Writes a value in the form the column's type asks for and enlarges the table when the row lies
// beyond its end. With a RowCount of 3 and Row 5 the table grows to 7 rows, and the value goes to
// grid row 6, the last one.
bool TzqDovraTableScriptingHandler::SetTableFieldValue(const Variant &Column, qint32 Row,
                                                       const Variant &Value)
{
    const qint32 c = columnId(Column);
    TzqIndexMaskTable &table = m_core.IndexMask.Table;
    if (c < 0 || Row < 0)
        return false;
    // Compared without adding to Row: a script may pass the largest integer.
    if (Row >= table.RowCount() - 1)
        table.SetRowCount(Row < std::numeric_limits<qint32>::max() - 1 ? Row + 2
                                                                       : std::numeric_limits<qint32>::max());
    // Past this point Row is below RowCount - 1, so Row + 1 can't overflow and is an existing grid
    // row.
    if (Row >= table.RowCount() - 1)
        return false; // the table refused to grow
    const TzqTableField &field = TableFields.Fields.at(c);
    const qint32 col = field.ColumnId;
    if (field.FieldType == zqSFT_Checkbox) {
        // A cell gets its checkbox on first use, created with the wanted state; later calls only
        // switch it.
        if (!table.HasCheckBox(col, Row + 1))
            table.AddCheckBox(col, Row + 1, Value.toBoolean());
        else
            table.SetCheckBoxState(col, Row + 1, Value.toBoolean());
    } else if (field.FieldType == zqSFT_Datebox || field.DataType == zqFDT_Date) {
        // A date whose day part is zero counts as no date and blanks the cell. This covers 0 and
        // also a bare time such as 0.75.
        const TDateTime date = Value.toDateTime();
        table.SetCellText(col, Row + 1,
                          std::trunc(double(date)) != 0 ? FormatDateTime(TzqIndexMask::MaskDateFormat(), date)
                                                        : QString());
    } else if (isFloatType(field.DataType)) {
        // An unassigned value blanks the cell instead of being written as a zero; other values are
        // formatted with the column's number of decimals.
        table.SetCellText(col, Row + 1,
                          Value.isEmpty()
                              ? QString()
                              : TzqIndexMask::MaskFloatText(Value.toDouble(), field.Properties.Decimals));
    } else {
        table.SetCellText(col, Row + 1, VarToStr(Value));
    }
    return true;
}

// Removes a data row but keeps at least one, so the grid doesn't shrink to its heading.
bool TzqDovraTableScriptingHandler::DeleteTableRow(qint32 Row)
{
    const qint32 g = Row + 1;
    TzqIndexMaskTable &table = m_core.IndexMask.Table;
    if (g < 1 || g >= table.RowCount())
        return false;
    // The last row is emptied before the table is shortened. With a RowCount of 4, Row 2 is grid
    // row 3: it is cleared and the count falls to 3. With a RowCount of 2 the only data row is
    // just cleared and stays.
    if (g == table.RowCount() - 1) {
        table.ClearRow(g);
        if (table.RowCount() > 2)
            table.SetRowCount(table.RowCount() - 1);
    } else {
        table.DeleteRow(g);
    }
    return true;
}

// The result is True even for a refused row; a script that must know can compare RowCount before
// and after.
bool TzqDovraTableScriptingHandler::InsertTableRow(qint32 Row)
{
    (void)m_core.IndexMask.Table.InsertRow(Row + 1); // a refused row is left out, as the table logs
    return true;
}

bool TzqDovraTableScriptingHandler::ClearTable()
{
    TzqIndexMaskTable &table = m_core.IndexMask.Table;
    // The objects placed in the table go first, then the contents, then the rows. Clearing before
    // shortening matters for grid row 1, which remains as the one empty data row beside the
    // heading.
    m_core.DestroyTableObjects();
    for (qint32 r = 1; r < table.RowCount(); ++r)
        table.ClearRow(r);
    table.SetRowCount(2);
    return true;
}

// Takes plain numbers, not column names, and adds 1 to both without going through ColumnId, so it
// matches what GetCellFocusColumn and GetCellFocusRow return. Grid column 0 and the heading row
// can't be reached.
bool TzqDovraTableScriptingHandler::SetCellFocus(qint32 Column, qint32 Row)
{
    TzqIndexMaskTable &table = m_core.IndexMask.Table;
    if (Column < 0 || Row < 0 || Column + 1 >= table.ColumnCount() || Row + 1 >= table.RowCount())
        return false;
    table.FocusCell(Column + 1, Row + 1);
    return true;
}

// The result is -1 when the current cell is in grid column 0.
qint32 TzqDovraTableScriptingHandler::GetCellFocusColumn() const
{
    return m_core.IndexMask.Table.CurrentColumn() - 1;
}

qint32 TzqDovraTableScriptingHandler::GetCellFocusRow() const
{
    return m_core.IndexMask.Table.CurrentRow() - 1;
}

bool TzqDovraTableScriptingHandler::GetSelection(qint32 &Left, qint32 &Top, qint32 &Right, qint32 &Bottom)
{
    // QRect's right and bottom are inclusive, so they name the last selected cell and need the
    // same shift as left and top. Grid columns 2 to 3 in grid row 3 give Left 1, Right 2, Top 2
    // and Bottom 2.
    const QRect r = m_core.IndexMask.Table.SelectedArea();
    Left = r.left() - 1;
    Top = r.top() - 1;
    Right = r.right() - 1;
    Bottom = r.bottom() - 1;
    return true;
}

// Turns an index into a name, so only a whole number is accepted; a column name passed here gives
// an empty text, unlike in the methods that use columnId.
QString TzqDovraTableScriptingHandler::GetFieldName(const Variant &Index)
{
    qint32 i = -1;
    return wholeNumberOf(Index, i) && i >= 0 && i < TableFields.Fields.size() ? TableFields.Fields.at(i).Name
                                                                              : QString();
}

// Shared by AddWarning and SetState. An unknown column arrives as -1 from columnId and is refused
// here, so the callers don't test it themselves.
bool TzqDovraTableScriptingHandler::markCell(qint32 Column, qint32 Row, TzqFieldState State, bool Errors,
                                             const QString &Text, bool SetState)
{
    if (Column < 0 || Row < 0 || Row >= TableFields.Rows.size() ||
        Column >= TableFields.Rows.at(Row).Columns.size())
        return false;
    TzqTableIndexField &cell = TableFields.Rows[Row].Columns[Column];
    // The core's rows are the table the grid shows: the mark goes there too.
    QList<TzqTableIndexRows> &rows = m_core.ActiveApplication.TableFields.Rows;
    // The two row lists can differ in length, so the core's cell is looked up with its own bounds
    // and skipped when it isn't there; the handler's copy is marked all the same.
    TzqTableIndexField *shared =
        Row < rows.size() && Column < rows.at(Row).Columns.size() ? &rows[Row].Columns[Column] : nullptr;
    for (TzqTableIndexField *f : {&cell, shared}) {
        if (!f)
            continue;
        // A cell holds a single message, so a new one replaces the old, where a header field
        // collects its warnings.
        f->Message = Text;
        f->Errors = Errors;
        if (SetState)
            f->State = State;
    }
    return true;
}

bool TzqDovraTableScriptingHandler::AddWarning(const Variant &Column, qint32 Row, const QString &Text)
{
    // The state passed here is a filler: with the last argument False the cell keeps the state it
    // has.
    return markCell(columnId(Column), Row, zqFS_None, true, Text, false);
}

bool TzqDovraTableScriptingHandler::SetState(const Variant &Column, qint32 Row, qint32 State,
                                             const QString &Message)
{
    // Tested before the cast, as for the header fields, so no number outside the known states ends
    // up in a cell.
    if (State < zqFS_None || State > zqFS_Note)
        return false;
    return markCell(columnId(Column), Row, TzqFieldState(State), State == zqFS_Error, Message, true);
}

Variant TzqDovraTableScriptingHandler::GetFieldPropertyValue(const Variant &Column, const QString &Name)
{
    const qint32 c = columnId(Column);
    return c < 0 ? Null() : propertyOf(TableFields.Fields.at(c).Properties, Name);
}

qint32 TzqDovraTableScriptingHandler::GetRowCount() const
{
    // Leaves out the heading row but counts empty data rows, so a table just cleared with Clear
    // reports 1.
    return m_core.IndexMask.Table.RowCount() - 1;
}

void TzqDovraTableScriptingHandler::Define(Engine &Engine)
{
    using H = TzqDovraTableScriptingHandler;
    Definer &d = Engine.Definitions();
    // As with zqFields, the class is described once per set of definitions and the object is added
    // on each call.
    if (!d.FindClass(typeid(H))) {
        ClassDef &cls = d.DefineClass<H>(QStringLiteral("TzqDovraTableScriptingHandler"));
        auto self = [](Call &c) { return c.Self<H>(); };
        cls.Method(QStringLiteral("GetValue"), 2,
                   [=](Call &c) { c.SetResult(self(c)->GetTableFieldValue(c.Arg(0), c.ArgInt(1))); });
        cls.Method(
            QStringLiteral("SetValue"), 3,
            [=](Call &c) { c.SetResult(self(c)->SetTableFieldValue(c.Arg(0), c.ArgInt(1), c.Arg(2))); },
            ResultKind::Boolean);
        cls.Method(
            QStringLiteral("DeleteRow"), 1,
            [=](Call &c) { c.SetResult(self(c)->DeleteTableRow(c.ArgInt(0))); }, ResultKind::Boolean);
        cls.Method(
            QStringLiteral("InsertRow"), 1,
            [=](Call &c) { c.SetResult(self(c)->InsertTableRow(c.ArgInt(0))); }, ResultKind::Boolean);
        cls.Method(
            QStringLiteral("Clear"), 0, [=](Call &c) { c.SetResult(self(c)->ClearTable()); },
            ResultKind::Boolean);
        cls.Method(
            QStringLiteral("GetCellFocusColumn"), 0,
            [=](Call &c) { c.SetResult(self(c)->GetCellFocusColumn()); }, ResultKind::Integer);
        cls.Method(
            QStringLiteral("GetCellFocusRow"), 0, [=](Call &c) { c.SetResult(self(c)->GetCellFocusRow()); },
            ResultKind::Integer);
        cls.Method(
            QStringLiteral("SetCellFocus"), 2,
            [=](Call &c) { c.SetResult(self(c)->SetCellFocus(c.ArgInt(0), c.ArgInt(1))); },
            ResultKind::Boolean);
        cls.Method(
               QStringLiteral("GetSelection"), 4,
               [=](Call &c) {
                   // The handler fills local variables, which are then copied back into the four
                   // arguments. ByRef below declares those arguments as passed by reference, so
                   // the script's own variables receive the values.
                   qint32 l = 0, t = 0, r = 0, b = 0;
                   c.SetResult(self(c)->GetSelection(l, t, r, b));
                   c.SetArg(0, Variant(l));
                   c.SetArg(1, Variant(t));
                   c.SetArg(2, Variant(r));
                   c.SetArg(3, Variant(b));
               },
               ResultKind::Boolean)
            .ByRef({0, 1, 2, 3});
        cls.Method(
            QStringLiteral("GetFieldName"), 1, [=](Call &c) { c.SetResult(self(c)->GetFieldName(c.Arg(0))); },
            ResultKind::WideText);
        cls.Method(
            QStringLiteral("AddWarning"), 3,
            [=](Call &c) { c.SetResult(self(c)->AddWarning(c.Arg(0), c.ArgInt(1), c.ArgString(2))); },
            ResultKind::Boolean);
        cls.Method(
            QStringLiteral("SetState"), 4,
            [=](Call &c) {
                c.SetResult(self(c)->SetState(c.Arg(0), c.ArgInt(1), c.ArgInt(2), c.ArgString(3)));
            },
            ResultKind::Boolean);
        cls.Method(QStringLiteral("GetPropertyValue"), 2,
                   [=](Call &c) { c.SetResult(self(c)->GetFieldPropertyValue(c.Arg(0), c.ArgString(1))); });
        cls.Property(QStringLiteral("RowCount"), ResultKind::Integer,
                     [=](Call &c) { c.SetResult(self(c)->GetRowCount()); });
    }
    Engine.AddObject(QStringLiteral("zqTable"), this);
}

} // namespace zq::dovra
