// A header field's controls as stored documents and scripts reach them: what a control shows, a
// value put into it, its caption, its selection list, whether it is shown and where focus goes.

#include "client/Logging.h"
#include "client/zqIndexMask.h"
#include "client/zqIndexMask_p.h"

#include "platform/rtl/DateTime.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"
#include "ui/EditEx.h"
#include "ui/zqColors.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// Language codes match without regard to case, so "DE" and "de" are the same language.
bool languageIs(const QString &ItemLang, const QString &Language)
{
    return ItemLang.compare(Language, Qt::CaseInsensitive) == 0;
}

// The title of a separator on the field's group panel; null without one.
QLabel *groupTitle(const TzqHeaderIndexField &Field)
{
    return Field.GroupBox ? separatorTitle(Field.GroupBox) : nullptr;
}

// Null is accepted because a field need not have every kind of control, and SetControlsShown
// passes them all.
void setShown(QWidget *Widget, bool Enabled, bool Visible)
{
    if (!Widget)
        return;
    Widget->setEnabled(Enabled);
    Widget->setVisible(Visible);
}

// Null when the field has no combo box; callers must test the result.
QComboBox *listBox(const TzqHeaderIndexField &Field)
{
    return qobject_cast<QComboBox *>(Field.ComboBox.data());
}

} // namespace

// The scheme's type selects the control to read, and the result's type follows it: text for boxes
// and separator titles, Boolean for check boxes, a date number for date boxes. Without the
// expected control the result is Null, which differs from the empty text of an empty box.
Variant TzqIndexMask::ControlValue(const TzqHeaderIndexField &Field, const TzqSchemeField &Scheme)
{
    switch (Scheme.FieldType) {
    case zqSFT_Editbox:
        if (auto *edit = qobject_cast<QLineEdit *>(Field.EditBox.data()))
            return Variant(edit->text());
        break;
    case zqSFT_Combobox:
        if (auto *combo = listBox(Field))
            return Variant(combo->currentText());
        break;
    case zqSFT_Memobox:
        if (auto *memo = qobject_cast<QPlainTextEdit *>(Field.MemoBox.data()))
            return Variant(memo->toPlainText());
        break;
    case zqSFT_Checkbox:
        if (auto *box = qobject_cast<QCheckBox *>(Field.CheckBox.data()))
            return Variant(box->isChecked());
        break;
    case zqSFT_Datebox:
        // A blank date box reads as 0.0, so callers get a number in both cases.
        if (auto *date = dynamic_cast<TDateTimePickerEx *>(Field.DateBox.data()))
            return Variant(isBlankDateBox(date) ? 0.0 : double(QDateToDateTime(date->date())));
        break;
    case zqSFT_Separator:
        if (const QLabel *title = groupTitle(Field))
            return Variant(title->text());
        break;
    }
    return Null();
}

// Puts the value into the control first and then has storeFieldValue bring the field's record up
// to date. Language matters only for read-only combo boxes, where it selects the display text.
void TzqIndexMask::SetControlValue(qint32 FieldId, const TzqHeaderIndexField &Field,
                                   const TzqSchemeField &Scheme, const Variant &Value,
                                   const QString &Language)
{
    switch (Scheme.FieldType) {
    case zqSFT_Editbox: {
        auto *edit = qobject_cast<QLineEdit *>(Field.EditBox.data());
        if (!edit)
            break;
        // The conversions can throw before setText is reached, so a value that does not fit leaves
        // the old text untouched. Control still goes on to storeFieldValue.
        try {
            if (Scheme.DataType == zqFDT_Date)
                edit->setText(FormatDateTime(TzqDateTime::ShortDateFormat(), Value.toDateTime()));
            else if (isFloatType(Scheme.DataType))
                edit->setText(Value.isEmpty() ? QString() : MaskFloatText(Value.toDouble(), Scheme.Decimals));
            else
                edit->setText(VarToStr(Value));
        } catch (const Exception &e) {
            // The box keeps what it had, as an operator's unreadable input would leave it.
            qCDebug(lcClient) << "field" << Field.Name << "keeps its text:" << e.Message;
        }
        break;
    }
    case zqSFT_Checkbox:
        if (auto *box = qobject_cast<QCheckBox *>(Field.CheckBox.data()))
            box->setChecked(Value.toBoolean());
        break;
    case zqSFT_Combobox: {
        auto *combo = listBox(Field);
        if (!combo)
            break;
        const QString text = VarToStr(Value);
        // A read-only combo box can show only entries of its list. The value is taken as a Meaning
        // and translated: with an item of Meaning "1" and Displaytext "Yes" in the wanted
        // language, "1" selects "Yes". Without such an item the value itself is looked up.
        if (Scheme.ReadOnly) {
            QString shown = text;
            for (const TzqSelectionListItem &item : Scheme.SelectionList)
                if (item.Meaning == text && languageIs(item.LangCode, Language)) {
                    shown = item.Displaytext;
                    break;
                }
            // findText gives -1 for a text not in the list, and that index leaves the box without
            // a selection.
            combo->setCurrentIndex(combo->findText(shown, Qt::MatchExactly));
        } else {
            combo->setEditText(text);
        }
        break;
    }
    case zqSFT_Memobox:
        if (auto *memo = qobject_cast<QPlainTextEdit *>(Field.MemoBox.data()))
            memo->setPlainText(VarToStr(Value));
        break;
    case zqSFT_Datebox:
        if (Field.DateBox) {
            setDateBox(Field.DateBox, Value.toDateTime());
            // The handler is called here directly, whether or not the date differs from the one
            // before.
            if (Events.OnChange)
                Events.OnChange(FieldId);
        }
        break;
    case zqSFT_Separator:
        if (QLabel *title = groupTitle(Field))
            title->setText(VarToStr(Value));
        break;
    }
    // Reached by every case that does not throw, also when the control was missing.
    storeFieldValue(FieldId);
}

void TzqIndexMask::ShowDocumentValue(const TzqHeaderIndexField &Field, const TzqSchemeField &Scheme,
                                     const TzqMetaField &Meta, TColor Color)
{
    // A stored document shown is no input: its values go into the record as they are shown.
    const Filling filling(*this);
    // Stays null for check boxes and separators, which therefore get no background colour below.
    QWidget *control = nullptr;
    switch (Scheme.FieldType) {
    case zqSFT_Editbox:
        if (auto *edit = qobject_cast<QLineEdit *>(Field.EditBox.data())) {
            // A blank stored text leaves the box empty; only otherwise is the number formatted
            // from VarValue with the scheme's decimals.
            if (isFloatType(Scheme.DataType))
                edit->setText(Trim(Meta.Value).isEmpty()
                                  ? QString()
                                  : MaskFloatText(numberOf(Meta.VarValue), Scheme.Decimals));
            else
                edit->setText(Meta.Value);
            control = edit;
        }
        break;
    case zqSFT_Checkbox:
        if (auto *box = qobject_cast<QCheckBox *>(Field.CheckBox.data())) {
            // A value stored as Boolean is read from VarValue, which may itself hold text. Any
            // other type is compared with the scheme's own words for true and false.
            const bool checked =
                Meta.VarType == varBoolean
                    ? (VarIsStr(Meta.VarValue) ? TzqConversion::StrToBool(Meta.VarValue.toString())
                                               : Meta.VarValue.toBoolean())
                    : TzqConversion::StrToBoolExt(Meta.Value, Scheme.CheckboxTrue, Scheme.CheckboxFalse);
            box->setChecked(checked);
        }
        break;
    case zqSFT_Combobox:
        if (auto *combo = listBox(Field)) {
            if (Scheme.ReadOnly) {
                const QString text = GetComboBoxDisplayText(Scheme, Meta.Value, TzqWorkSpace::zqWS_Header);
                // A stored value may be absent from today's list. It is added so that the document
                // shows what it holds; otherwise findText would give -1 and the box would appear
                // empty. SetControlValue adds nothing in that case.
                if (combo->findText(text, Qt::MatchExactly) < 0)
                    combo->addItem(text);
                combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
            } else {
                combo->setEditText(Meta.Value);
            }
            control = combo;
        }
        break;
    case zqSFT_Memobox:
        if (auto *memo = qobject_cast<QPlainTextEdit *>(Field.MemoBox.data())) {
            memo->setPlainText(Meta.Value);
            control = memo;
        }
        break;
    case zqSFT_Datebox:
        if (Field.DateBox) {
            // Date 0 remains for a blank stored text, the same number ControlValue returns for a
            // blank box.
            TDateTime date(0);
            if (!Trim(Meta.Value).isEmpty())
                date = VarIsStr(Meta.VarValue) ? MaskTextToDate(Meta.VarValue.toString())
                                               : Meta.VarValue.toDateTime();
            setDateBox(Field.DateBox, date);
            control = Field.DateBox;
        }
        break;
    case zqSFT_Separator:
        break;
    }
    if (control) {
        // The palette is copied and only its Base role replaced, so the control's other colours
        // stay as they are.
        QPalette palette = control->palette();
        palette.setColor(QPalette::Base, ToQColor(Color));
        control->setPalette(palette);
    }
    // Also a value the control showed already (no change reported) is the record's now.
    const TzqHeaderIndexFields &fields = m_host.MaskApplication().HeaderFields;
    // The index is found by address, so Field must be a reference into the application's own
    // HeaderFields. A copy with equal content matches nothing, and its value would be shown but
    // not stored.
    for (qint32 i = 0; i < fields.size(); ++i)
        if (&fields.at(i) == &Field)
            storeFieldValue(i);
}

void TzqIndexMask::SetControlCaption(const TzqHeaderIndexField &Field, const TzqSchemeField &Scheme,
                                     const QString &Text)
{
    // A separator has no label of its own: its caption is the group panel's title, the same text
    // ControlValue reads and SetControlValue writes.
    if (Scheme.FieldType == zqSFT_Separator) {
        if (QLabel *title = groupTitle(Field))
            title->setText(Text);
    } else if (auto *label = qobject_cast<QLabel *>(Field.Caption.data())) {
        label->setText(Text);
    }
}

// Empties the control's list only; the scheme's SelectionList is not touched. False means the
// field has no combo box.
bool TzqIndexMask::ClearControlList(const TzqHeaderIndexField &Field)
{
    QComboBox *combo = listBox(Field);
    if (!combo)
        return false;
    combo->clear();
    return true;
}

// Keeps the list free of duplicates: adding the same text twice gives true, then false. False is
// also the answer without a combo box, so it does not tell the two cases apart.
bool TzqIndexMask::AddControlListItem(const TzqHeaderIndexField &Field, const QString &Text)
{
    QComboBox *combo = listBox(Field);
    if (!combo || combo->findText(Text, Qt::MatchExactly) >= 0)
        return false;
    combo->addItem(Text);
    return true;
}

std::optional<QStringList> TzqIndexMask::ControlListItems(const TzqHeaderIndexField &Field)
{
    const QComboBox *combo = listBox(Field);
    // No combo box gives nullopt, whereas a combo box without entries gives an empty list.
    if (!combo)
        return std::nullopt;
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

void TzqIndexMask::SetControlsShown(const TzqHeaderIndexField &Field, const TzqSchemeField &Scheme,
                                    bool Enabled, bool Visible)
{
    // Qt passes the hidden or disabled state of a parent on to its children, so switching the
    // group panel covers everything on it.
    if (Scheme.FieldType == zqSFT_Separator) {
        setShown(Field.GroupBox, Enabled, Visible);
        return;
    }
    // All possible controls are switched, whatever the field type, so caption, status panel and
    // button follow the input control; setShown passes over the missing ones.
    for (QWidget *w :
         {Field.EditBox.data(), Field.MemoBox.data(), Field.ComboBox.data(), Field.CheckBox.data(),
          Field.DateBox.data(), Field.Caption.data(), Field.StatusPanel.data(), Field.UsrXButton.data()})
        setShown(w, Enabled, Visible);
}

void TzqIndexMask::FocusControl(const TzqHeaderIndexField &Field)
{
    for (QWidget *w : {Field.EditBox.data(), Field.MemoBox.data(), Field.ComboBox.data(),
                       Field.CheckBox.data(), Field.DateBox.data()})
        if (w && w->isEnabled() && w->isVisible()) {
            w->setFocus();
            return;
        }
}

} // namespace zq::dovra
