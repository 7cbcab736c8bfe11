// Index-mask field events and navigation: what entering, leaving, changing, selecting and keys do
// to a header field, the moves from field to field and to the fields in error, the status-bar
// message of the focused field or cell and the focus frame.

#include "client/Logging.h"
#include "client/zqIndexMask_p.h"
#include "client/zqMaskHost.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "services/zqDevLog.h"
#include "services/zqRemoteQuery.h"
#include "ui/EditEx.h"
#include "ui/zqColors.h"
#include "ui/zqKeys.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolButton>

#include <cmath>
#include <utility>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// Either sign alone is enough, so a field counts even when just one of the two was set. A warning
// state does not count here, while jumpToTableTarget stops at warnings too.
bool inError(const TzqHeaderIndexField &Field)
{
    return Field.Errors || Field.State == zqFS_Error;
}

// A field the operator may type into: active, enabled, visible, no separator, and not read-only
// unless it is a pick-only list.
bool enterable(const TzqSchemeField &Field)
{
    return Field.Active && Field.Enabled && Field.Visible && Field.FieldType != zqSFT_Separator &&
           (!Field.ReadOnly || Field.FieldType == zqSFT_Combobox);
}

bool blankDateBox(const TDateTimePickerEx *Box)
{
    return isBlankDateBox(Box);
}

// The cut falls at the first CR LF, LF or CR: "Bad date\r\nUse a calendar day" gives "Bad date". A
// text that begins with a line break gives an empty string, which the status-bar methods treat as
// no message.
QString firstLine(const QString &Text)
{
    return Text.section(QRegularExpression(QStringLiteral("\r\n|\n|\r")), 0, 0).trimmed();
}

// Reads the application-wide modifier state, because the enter handler that asks is given just the
// sender and no key event.
bool ctrlHeld()
{
    return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
}

// The first line of a message list.
QString firstMessage(const TStringList &Messages)
{
    return Messages.Count() > 0 ? firstLine(Messages.Strings(0)) : QString();
}

// The field a jump from SourceField tries first: the one it names as its next, else the one after it.
template <class Lookup> qint32 jumpStart(const TzqSchemeFields &Scheme, qint32 SourceField, Lookup FieldId)
{
    // With SourceField 3 and a NextField whose name resolves to 7 the result is 7; an empty or
    // unknown name gives 4, and SourceField -1 gives 0. The result can equal the size of the
    // scheme, so callers must test the upper bound before they index with it.
    if (SourceField >= 0 && SourceField < Scheme.size() && !Scheme.at(SourceField).NextField.isEmpty())
        if (const qint32 next = FieldId(Scheme.at(SourceField).NextField); next >= 0)
            return next;
    return SourceField + 1;
}

} // namespace

// ---- The controls' reports ----

void TzqIndexMask::installEvents()
{
    // Handlers keep the field number and look the control up at the moment of the event, so no
    // widget pointer is stored in them. The lookup may give null, which GetSenderFieldTag turns
    // into -1 and the handlers then ignore.
    auto control = [this](qint32 FieldId) -> QObject * { return HeaderFieldControl(FieldId); };
    Events.OnEnter = [this, control](qint32 i) { HeaderFieldEnterEvent(control(i)); };
    Events.OnExit = [this, control](qint32 i) { HeaderFieldExitEvent(control(i)); };
    Events.OnChange = [this, control](qint32 i) { HeaderFieldChangeEvent(control(i)); };
    Events.OnSelect = [this, control](qint32 i) { HeaderFieldSelectEvent(control(i)); };
    Events.OnDropDown = [this, control](qint32 i) { HeaderFieldDropDownEvent(control(i)); };
    // A key taken by a handler (its code set to 0) goes no further.
    Events.OnKeyDown = [this, control](qint32 i, QKeyEvent *Event) {
        return KeyTaken(Event, [&](quint16 &Key) {
            // Ctrl+K and Ctrl+numeric-pad plus act when released (keeping the content); pressed
            // they must type or edit nothing.
            const Qt::KeyboardModifiers shift = Event->modifiers();
            // In a memo both Ctrl+K and Tab belong to the text, so the two special cases below
            // leave it out. Shift+Tab can arrive from Qt as Key_Backtab, hence the direction is
            // forward only when neither Shift nor that key is seen.
            const bool memo = qobject_cast<QPlainTextEdit *>(control(i));
            if (shift.testFlag(Qt::ControlModifier) && (Key == u'K' || Key == vk::Add) && !memo)
                Key = 0;
            else if (Key == vk::Tab && !(shift & (Qt::ControlModifier | Qt::AltModifier)) && !memo &&
                     tabOutOfHeader(i, !shift.testFlag(Qt::ShiftModifier) && Event->key() != Qt::Key_Backtab))
                Key = 0;
            else
                HeaderFieldKeyDownEvent(control(i), Key, shift);
        });
    };
    // Releases do most of the work: lists, F7, F8, Return and the keep-content switch all act
    // here. The key-down handler mainly stops the same keys from having an effect of their own on
    // the press.
    Events.OnKeyUp = [this, control](qint32 i, QKeyEvent *Event) {
        return KeyTaken(Event,
                        [&](quint16 &Key) { HeaderFieldKeyUpEvent(control(i), Key, Event->modifiers()); });
    };
    Events.OnKeyPress = [this, control](qint32 i, QKeyEvent *Event) {
        // Tab moves the focus; it never reaches a field as a character.
        const QString text = Event->text();
        // Keys that produce no text, and input that delivers several UTF-16 units at once, are
        // reported as not taken and are not passed to the key-press handler.
        if (text.size() != 1 || Event->key() == Qt::Key_Tab || Event->key() == Qt::Key_Backtab)
            return false;
        QChar key = text.at(0);
        HeaderFieldKeyPressEvent(control(i), key, Event->modifiers());
        return key.isNull();
    };
    Events.OnUserexit = [this](qint32 i) {
        // The handler receives the button rather than the number, since it finds its field from
        // the tag on the sender. The bounds test comes first because the button is read from the
        // list.
        if (i >= 0 && i < m_host.MaskApplication().HeaderFields.size())
            HeaderFieldUsrXButtonEvent(m_host.MaskApplication().HeaderFields.at(i).UsrXButton.data());
    };
    Events.OnPaintBackground = [this](qint32 i, QPainter &Painter, const QRect &) {
        if (i >= 0 && i < m_host.MaskApplication().HeaderFields.size())
            HeaderFieldBGPaint(m_host.MaskApplication().HeaderFields.at(i).PaintBox.data(), Painter);
    };
    Events.OnAddin = [this](qint32 i) {
        if (i >= 0 && i < m_host.MaskApplication().Addins.size())
            AddinButtonClickEvent(m_host.MaskApplication().Addins.at(i).Button.data());
    };
}

// The scheme's field type decides which control pointer is returned. The result is null for an
// unknown number, for a separator and for a control that does not exist, so callers must test it.
QWidget *TzqIndexMask::HeaderFieldControl(qint32 FieldId) const
{
    const TzqApplication &app = m_host.MaskApplication();
    if (!hasHeaderField(FieldId))
        return nullptr;
    const TzqHeaderIndexField &f = app.HeaderFields.at(FieldId);
    switch (app.HeaderFieldScheme.at(FieldId).FieldType) {
    case zqSFT_Editbox:
        return f.EditBox;
    case zqSFT_Checkbox:
        return f.CheckBox;
    case zqSFT_Combobox:
        return f.ComboBox;
    case zqSFT_Memobox:
        return f.MemoBox;
    case zqSFT_Datebox:
        return f.DateBox;
    case zqSFT_Separator:
        break;
    }
    return nullptr;
}

// Gives -1 for null and for widgets of other classes, so a tag is read only from the kinds of
// control listed here. The tool button and the mask frame are in the list because the userexit
// button and the paint box are passed as senders as well.
qint32 TzqIndexMask::GetSenderFieldTag(const QObject *Sender)
{
    if (!Sender)
        return -1;
    const bool field =
        dynamic_cast<const TEditEx *>(Sender) || qobject_cast<const QPlainTextEdit *>(Sender) ||
        qobject_cast<const QComboBox *>(Sender) || qobject_cast<const QCheckBox *>(Sender) ||
        dynamic_cast<const TDateTimePickerEx *>(Sender) || qobject_cast<const QToolButton *>(Sender) ||
        dynamic_cast<const TzqMaskFrame *>(Sender);
    return field ? fieldTag(Sender) : -1;
}

// Read and Check are handed to ExecuteEventScript in the opposite order, Check first; keep this in
// mind when changing either signature. Entering and leaving pass Read as false, while select,
// drop-down, confirm and changed pass both as true.
void TzqIndexMask::runHeaderFieldScript(qint32 FieldId, const char *Event, bool Read, bool Check)
{
    TzqApplication &app = m_host.MaskApplication();
    if (!hasHeaderField(FieldId))
        return;
    TzqSchemeField &field = app.HeaderFieldScheme[FieldId];
    QString error;
    (void)m_host.ExecuteEventScript(app.HeaderFields.at(FieldId).Scripter.get(), QByteArray(Event), {}, error,
                                    field.ScriptResources, field.TechnicalName, Check,
                                    Read); // a failing script showed its message; the event goes on
}

// ---- Entering, leaving, changing ----

void TzqIndexMask::HeaderFieldEnterEvent(QObject *Sender)
{
    TzqApplication &app = m_host.MaskApplication();
    // The result is negative while the mask is loading, so focus moves caused by loading neither
    // run scripts nor change the recorded focus.
    const qint32 id = senderField(Sender);
    if (id < 0)
        return;
    // FocusHeaderFieldAndExecuteEnterEvent compares this counter before and after setFocus to
    // learn whether the enter handling has already run.
    ++m_fieldEnters;
    // Both values must be set before the paint boxes are repainted: HeaderFieldBGPaint compares
    // them to decide which field gets the corner marks and which ones are wiped.
    app.View.FieldFocus = id;
    app.View.ActiveWorkSpace = TzqWorkSpace::zqWS_Header;
    TzqHeaderIndexField &f = app.HeaderFields[id];
    if (auto *date = dynamic_cast<TDateTimePickerEx *>(f.DateBox.data())) {
        // A blank box stays blank until a date is typed or picked; a date's first part is ready
        // for typing.
        if (!blankDateBox(date))
            date->setSelectedSection(date->sectionAt(0));
    }
    RepaintHeaderFieldPaintBoxes();
    GetValuesFromIndexMask(true, false, -1, true);
    runHeaderFieldScript(id, "EventOnEnter", false, true);
    ShowHeaderFieldStatusMessage(id);
    // With Ctrl held the field is entered in full, script and status message included, but the
    // zone shown stays where it was.
    if (ctrlHeld())
        return;
    // In training mode a trained field shows its trained zone. An untrained one falls through to
    // the zone stored with its value, as outside training.
    if (app.TrainingMode && f.Training.Trained)
        m_host.ShowZone(f.Training.Page, f.Training.TwipsZone, true);
    else
        m_host.ShowZone(f.ZonePage, f.Zone, false);
}

// The order matters: the typed date is committed and checked first, a number is reformatted next,
// and the scripts run last, so they work on the settled content.
void TzqIndexMask::HeaderFieldExitEvent(QObject *Sender)
{
    TzqApplication &app = m_host.MaskApplication();
    const qint32 id = senderField(Sender);
    if (id < 0)
        return;
    const TzqSchemeField &field = app.HeaderFieldScheme.at(id);
    if (auto *date = dynamic_cast<TDateTimePickerEx *>(app.HeaderFields.at(id).DateBox.data())) {
        // A typed text that is no date stays as typed, marked by the check.
        if (date->CommitTyping() &&
            (blankDateBox(date) || std::trunc(double(QDateToDateTime(date->date()))) == 0))
            setDateBox(date, TDateTime(0));
        (void)CheckIndexMask(true, true, false, id); // colours the field
        ShowHeaderFieldStatusMessage(id);
    }
    // The box's own text is passed back through SetHeaderFieldValue on leaving and not on each
    // change, so the text is not rewritten under the caret while the operator is typing.
    if (field.FieldType == zqSFT_Editbox && isFloatType(field.DataType))
        if (auto *edit = qobject_cast<QLineEdit *>(app.HeaderFields.at(id).EditBox.data()))
            SetHeaderFieldValue(id, edit->text()); // a number in the field's number format
    RepaintHeaderFieldPaintBoxes();
    runHeaderFieldScript(id, "EventOnExit", false, true);
    // The comparison follows the exit script, so a value that script changes also triggers
    // EventOnChanged. A field left with the value it was entered with does not.
    const TzqHeaderIndexField &f = app.HeaderFields.at(id);
    if (!(f.Value == f.EnterValue))
        runHeaderFieldScript(id, "EventOnChanged", true, true);
}

// A result of 0 or more is a valid index into both the fields and their scheme, which lets callers
// use at(id) on either without another test. With 5 fields and 4 scheme entries, tag 4 gives -1.
qint32 TzqIndexMask::senderField(const QObject *Sender) const
{
    const TzqApplication &app = m_host.MaskApplication();
    const qint32 id = GetSenderFieldTag(Sender);
    if (app.Loading || id < 0 || id >= app.HeaderFields.size() || id >= app.HeaderFieldScheme.size())
        return -1;
    return id;
}

qint32 TzqIndexMask::markFieldChanged(QObject *Sender)
{
    TzqApplication &app = m_host.MaskApplication();
    const qint32 id = GetSenderFieldTag(Sender);
    if (app.Loading || id < 0 || id >= app.HeaderFields.size())
        return -1;
    TzqHeaderIndexField &f = app.HeaderFields[id];
    // What the operator enters counts as certain, so the confidence goes to 100; Return sets the
    // same value to confirm a field that was not edited.
    f.Confidence = 100;
    f.Changed = true;
    MarkIndexChanged();
    return id;
}

void TzqIndexMask::MarkIndexChanged()
{
    // Save follows its rule alone; the window is told only when the rule's input turns.
    if (!std::exchange(m_host.MaskApplication().View.IndexChanged, true))
        m_host.RefreshWindow();
}

bool TzqIndexMask::LoadingValues() const
{
    return m_filling > 0 || m_host.MaskApplication().Loading;
}

// Changes made while values are being filled in, or while no record is active, are not the
// operator's and must not mark the record as changed.
void TzqIndexMask::RecordChanged(TzqWorkSpace WorkSpace)
{
    const TzqApplication &app = m_host.MaskApplication();
    if (LoadingValues() || !app.Active)
        return;
    // A table change counts only while this work stack is the active one; a header change is not
    // bound to it.
    if (WorkSpace == TzqWorkSpace::zqWS_Table && app.View.ActiveWorkStack != TzqWorkStack::zqWS_Tacks)
        return;
    MarkIndexChanged();
}

void TzqIndexMask::HeaderFieldChangeEvent(QObject *Sender)
{
    // A change of text is checked for this one field, whereas a selection in
    // HeaderFieldSelectEvent leads to a check of the whole mask.
    const qint32 id = markFieldChanged(Sender);
    if (id < 0)
        return;
    (void)CheckIndexMask(true, true, false, id); // colours the field
    ShowHeaderFieldStatusMessage(id);
}

void TzqIndexMask::HeaderFieldSelectEvent(QObject *Sender)
{
    const qint32 id = markFieldChanged(Sender);
    if (id < 0)
        return;
    // The script may set other fields, so it runs before the check, and the check gets -1 in place
    // of a field number to cover them as well.
    runHeaderFieldScript(id, "EventOnSelect", true, true);
    (void)CheckIndexMask(true, true, false, -1); // colours the fields
    ShowHeaderFieldStatusMessage(id);
}

// Combo must not be null. TableRow is -1 for a header field, and then no table values are put into
// the statement. If something throws before the list is cleared, for example because there is no
// client or the query fails to open, the old items stay in the box.
void TzqIndexMask::FillRemoteQueryList(const TzqSchemeField &Field, QComboBox *Combo, qint32 TableRow)
{
    TzqApplication &app = m_host.MaskApplication();
    TzqRemoteQuery *query = m_host.MaskRemoteQuery();
    try {
        if (!query)
            throw Exception(QStringLiteral("no remote-query client"));
        // The statement is copied afresh from the scheme on each call, since the placeholders are
        // replaced in the query's own text. The field's template therefore stays intact for the
        // next drop-down.
        query->Connection = Field.RQConnection;
        query->CommandText = Field.RQStatement;
        // Every occurrence of a field's placeholder takes its value as a complete literal, so a
        // value can never change what the statement does.
        auto prepare = [query](const QString &Name, const QString &Value) {
            for (;;) {
                const QString before = query->CommandText;
                query->PrepareStatement(Name, Value);
                if (query->CommandText == before)
                    break;
            }
        };
        // Header fields come first, so a name used in both header and table takes the header's
        // value. The loop stops at the shorter of the two lists, as both are indexed with the same
        // number.
        for (qint32 i = 0; i < app.HeaderFields.size() && i < app.HeaderFieldScheme.size(); ++i)
            prepare(app.HeaderFieldScheme.at(i).TechnicalName, app.HeaderFields.at(i).CompiledValue);
        if (TableRow >= 0 && TableRow < app.TableFields.Rows.size()) {
            const TzqTableIndexRows &row = app.TableFields.Rows.at(TableRow);
            for (qint32 c = 0; c < row.Columns.size() && c < app.TableFieldScheme.size(); ++c)
                prepare(app.TableFieldScheme.at(c).TechnicalName, row.Columns.at(c).CompiledValue);
        }
        query->Open();
        // The list changes, the field's value does not until the operator picks an item.
        const QString shown = Combo->currentText();
        const Filling filling(*this);
        Combo->clear();
        // The items come from the result column that bears the field's technical name. If there is
        // no such column, or a row is too short, an empty item is added, so the list still has one
        // item for each result row.
        const qint32 column = query->GetFieldId(Field.TechnicalName);
        for (qint32 r = 0; r < query->ResultSet.Rows.size(); ++r) {
            const TzqRQRow &resultRow = query->ResultSet.Rows.at(r);
            Combo->addItem(column >= 0 && column < resultRow.Columns.size()
                               ? VarToStr(resultRow.Columns.at(column))
                               : QString());
        }
        // findText gives -1 when the new list lacks the old text, and no item is then selected. An
        // editable box gets its text back all the same: "A12" stays visible even if the query no
        // longer returns it.
        Combo->setCurrentIndex(Combo->findText(shown, Qt::MatchExactly));
        if (Combo->isEditable())
            Combo->setEditText(shown);
    } catch (const Exception &e) {
        m_host.ShowMessage(QStringLiteral("Loading remotequery data for connection ") + Field.RQConnection +
                               QStringLiteral(" on field ") + Field.TechnicalName +
                               QStringLiteral(" failed!"),
                           e.Message, mtError, {mbOK});
    }
}

void TzqIndexMask::HeaderFieldDropDownEvent(QObject *Sender)
{
    TzqApplication &app = m_host.MaskApplication();
    const qint32 id = senderField(Sender);
    if (id < 0)
        return;
    // Taken by value, so the query settings stay the same while the host is called, even if the
    // scheme changes meanwhile.
    const TzqSchemeField field = app.HeaderFieldScheme.at(id);
    auto *combo = qobject_cast<QComboBox *>(app.HeaderFields.at(id).ComboBox.data());
    // The list is fetched again each time it drops down for the dynamic behaviour alone; with
    // another setting the box opens with the items it already has.
    if (combo && field.RQActive && field.RQBehaviour == zqRQB_Dynamic)
        FillRemoteQueryList(field, combo, -1);
    runHeaderFieldScript(id, "EventOnDropDown", true, true);
}

// ---- Keys ----

void TzqIndexMask::HeaderFieldKeyUpEvent(QObject *Sender, quint16 &Key, Qt::KeyboardModifiers Shift)
{
    TzqApplication &app = m_host.MaskApplication();
    const qint32 id = senderField(Sender);
    if (id < 0)
        return;
    const TzqSchemeFieldType type = app.HeaderFieldScheme.at(id).FieldType;
    if (type == zqSFT_Memobox)
        return; // a memo's keys are its own
    const bool isProtected = app.HeaderFieldScheme.at(id).ProtectedInput;
    switch (Key) {
    // The release comes after the control has deleted its character, so the text tested here is
    // the one that remains. Backspace on "17" leaves "1" and keeps the zone; on "7" it leaves
    // nothing, and the zone is reset.
    case vk::Back: {
        TzqHeaderIndexField &f = app.HeaderFields[id];
        bool empty = false;
        if (type == zqSFT_Datebox) {
            const auto *date = dynamic_cast<const TDateTimePickerEx *>(f.DateBox.data());
            // While a date is being typed, Backspace edits the typed text. Otherwise it removes
            // the whole date at once, and the field counts as empty without a look at any text.
            if (date && date->Typing())
                break; // takes back a typed character
            setDateBox(f.DateBox, TDateTime(0));
            storeFieldValue(id);                         // the blank date is the field's value
            (void)CheckIndexMask(true, true, false, id); // colours the field
            ShowHeaderFieldStatusMessage(id);
            empty = true;
        } else if (auto *edit = qobject_cast<QLineEdit *>(f.EditBox.data())) {
            empty = edit->text().isEmpty();
        } else if (auto *combo = qobject_cast<QComboBox *>(f.ComboBox.data())) {
            empty = combo->currentText().isEmpty();
        }
        if (empty) {
            // An empty field was read nowhere.
            f.ZonePage = -1;
            f.Zone = TRelRect();
        }
        break;
    }
    case vk::Return:
        // The script runs before the userexit, and the jump comes last because it moves the focus
        // to another field. The userexit's result is not looked at, so the jump takes place even
        // when it fails.
        runHeaderFieldScript(id, "EventOnConfirm", true, true);
        app.HeaderFields[id].Confidence = 100;
        (void)m_host.ExecuteUserexit(id, TzqWorkSpace::zqWS_Header, -1); // reports its own failures
        JumpToNextHeaderIndexField(id);
        break;
    // The test for Up and Down is shared with HeaderFieldKeyDownEvent, which swallows exactly
    // those presses. A change in opensListOnKeyUp thus affects both halves of the key stroke.
    case vk::Up:
        if (opensListOnKeyUp(id, Key))
            m_host.ShowFieldAlternatives(id);
        break;
    case vk::Down:
        if (opensListOnKeyUp(id, Key))
            m_host.ShowFieldHistory(id);
        break;
    case vk::F1 + 6: { // F7: the latest value again
        // The local shared pointer keeps the history list alive while SetHeaderFieldValue works on
        // the same field.
        const std::shared_ptr<TStringList> history = app.HeaderFields.at(id).ValueList;
        if (history && history->Count() > 0)
            SetHeaderFieldValue(id, history->Strings(0));
        break;
    }
    // F8 is not limited by field type the way Down is: it also asks for the history in a combo box
    // or check box. Protected input blocks both keys.
    case vk::F1 + 7: // F8
        if (!isProtected)
            m_host.ShowFieldHistory(id);
        break;
    default:
        break;
    }
    // The matching press was already swallowed in OnKeyDown, so neither half reaches the control.
    // The flag is held in the scheme and in the field's properties, and both must be set together
    // to stay equal.
    if (Shift.testFlag(Qt::ControlModifier) && (Key == u'K' || Key == vk::Add)) {
        TzqSchemeField &field = app.HeaderFieldScheme[id];
        field.KeepContent = !field.KeepContent;
        app.HeaderFields[id].Properties.KeepContent = field.KeepContent;
        Key = 0;
    }
}

// FieldId must be valid, as it is used without a test. Up depends on the active work stack and
// ignores protected input; Down is the reverse. Down leaves out the combo box because
// HeaderFieldKeyDownEvent opens that box's own list on the press.
bool TzqIndexMask::opensListOnKeyUp(qint32 FieldId, quint16 Key) const
{
    const TzqApplication &app = m_host.MaskApplication();
    const TzqSchemeField &field = app.HeaderFieldScheme.at(FieldId);
    const TzqSchemeFieldType type = field.FieldType;
    if (Key == vk::Up)
        return app.View.ActiveWorkStack == TzqWorkStack::zqWS_Tacks &&
               (type == zqSFT_Editbox || type == zqSFT_Combobox || type == zqSFT_Datebox);
    return Key == vk::Down && !field.ProtectedInput && (type == zqSFT_Editbox || type == zqSFT_Datebox);
}

void TzqIndexMask::HeaderFieldKeyDownEvent(QObject *Sender, quint16 &Key, Qt::KeyboardModifiers Shift)
{
    TzqApplication &app = m_host.MaskApplication();
    const qint32 id = senderField(Sender);
    if (id < 0)
        return;
    const TzqSchemeFieldType type = app.HeaderFieldScheme.at(id).FieldType;
    // Check, combo and date boxes react to presses themselves, so their keys are filtered below.
    // Edit boxes and memos get their presses unfiltered.
    if (type != zqSFT_Checkbox && type != zqSFT_Combobox && type != zqSFT_Datebox)
        return;
    // Covers F1 to F12, the last being F1 + 11. Without it a press could act on its own, such as
    // F4, on which a QComboBox opens its list.
    if (Key >= vk::F1 && Key <= vk::F1 + 11) {
        Key = 0;
        return;
    }
    // A key that opens a list when released changes no value when pressed: the date box does not
    // step its date, the combo box does not move its selection.
    if (opensListOnKeyUp(id, Key)) {
        Key = 0;
        return;
    }
    if (Key == vk::Down)
        if (auto *combo = qobject_cast<QComboBox *>(app.HeaderFields.at(id).ComboBox.data())) {
            // Down opens a closed list and is taken. Once the list is visible the key is passed
            // on, so that it can move the selection inside the list.
            if (!combo->view() || !combo->view()->isVisible()) {
                combo->showPopup();
                Key = 0;
            }
        }
}

void TzqIndexMask::HeaderFieldKeyPressEvent(QObject *Sender, QChar &Key, Qt::KeyboardModifiers Shift)
{
    TzqApplication &app = m_host.MaskApplication();
    const qint32 id = GetSenderFieldTag(Sender);
    // Characters typed with Ctrl held are not counted. Key is left unchanged on all paths, so a
    // typed character goes on to the control.
    if (app.Loading || id < 0 || id >= app.HeaderFieldScheme.size() || Shift.testFlag(Qt::ControlModifier))
        return;
    const char16_t code = Key.unicode();
    if (code == 8 || code == 13 || code == 27 || (code >= 35 && code <= 41) || (code >= 45 && code <= 47) ||
        code == 144)
        return;
    // Every character is typed as it is: one the field does not allow is named by the field's
    // check (status bar and hint) instead of vanishing, so the field never holds another value
    // than the one typed.
    m_host.CountKeyPress();
}

// ---- Buttons and the focus frame ----

void TzqIndexMask::HeaderFieldUsrXButtonEvent(QObject *Sender)
{
    // Runs the same userexit as Return, with -1 for the row because a header field has none, but
    // without the confirm script and without the jump to the next field.
    const qint32 id = GetSenderFieldTag(Sender);
    if (m_host.MaskApplication().Loading || id < 0)
        return;
    (void)m_host.ExecuteUserexit(id, TzqWorkSpace::zqWS_Header, -1); // reports its own failures
}

void TzqIndexMask::AddinButtonClickEvent(QObject *Sender)
{
    TzqApplication &app = m_host.MaskApplication();
    // The tag is a position in Addins here, not a header field number, so it is read directly and
    // tested against that list.
    const qint32 i = fieldTag(Sender);
    if (app.Loading || i < 0 || i >= app.Addins.size())
        return;
    TzqAddin &addin = app.Addins[i];
    QString error;
    (void)m_host.ExecuteEventScript(addin.Scripter.get(), QByteArray(), {}, error, addin.Resources,
                                    addin.Caption, true,
                                    true); // a failing script showed its message
    // Runs after the add-in's script whether or not that one succeeded, as its result is
    // discarded; values the script set are thus seen by the check scripts.
    m_host.ExecuteFieldScripts(QStringLiteral("EventOnCheck"));
}

void TzqIndexMask::HeaderFieldBGPaint(QObject *Sender, QPainter &Painter)
{
    const qint32 id = GetSenderFieldTag(Sender);
    auto *box = qobject_cast<QWidget *>(Sender);
    if (id < 0 || !box)
        return;
    const qint32 w = box->width();
    const qint32 h = box->height();
    // The marks show where typing goes: no header field is marked while the table has the focus.
    const TzqView &view = m_host.MaskApplication().View;
    // Old marks have to be wiped actively. The Clear mode makes the pixels transparent, whereas
    // filling with a transparent colour in the normal mode would leave them as they were. save and
    // restore keep that mode from affecting later painting.
    if (id != view.FieldFocus || view.ActiveWorkSpace != TzqWorkSpace::zqWS_Header) {
        Painter.save();
        Painter.setCompositionMode(QPainter::CompositionMode_Clear);
        Painter.fillRect(0, 0, w, h, Qt::transparent);
        Painter.restore();
        return;
    }
    if (!m_host.MaskApplication().Options.ShowFieldFocus)
        return;
    // L-shaped marks in the four corners, 7 pixels long and 2 thick.
    const QColor orange(0xFF, 0x80, 0x00);
    // Each entry holds left, top, right and bottom, which the loop turns into position and size.
    // In a box of 100 by 30, {w - 7, h - 2, w, h} is 93, 28, 100, 30 and becomes a bar 7 wide and
    // 2 high at (93, 28).
    const qint32 rects[8][4] = {{0, 0, 7, 2},         {0, 0, 2, 7},        {w - 7, 0, w, 2},
                                {w - 2, 0, w, 7},     {0, h - 7, 2, h},    {0, h - 2, 7, h},
                                {w - 7, h - 2, w, h}, {w - 2, h - 7, w, h}};
    for (const auto &r : rects)
        Painter.fillRect(QRect(r[0], r[1], r[2] - r[0], r[3] - r[1]), orange);
}

void TzqIndexMask::RepaintHeaderFieldPaintBoxes()
{
    // All boxes are redrawn, because the field that loses the marks must be wiped as well as the
    // new one painted. std::as_const avoids a detach of a shared Qt container in the loop.
    for (const TzqHeaderIndexField &f : std::as_const(m_host.MaskApplication().HeaderFields))
        if (f.PaintBox)
            f.PaintBox->repaint();
}

void TzqIndexMask::SetFieldColor(QObject *Sender, TColor BGColor, TColor FontColor)
{
    auto *widget = qobject_cast<QWidget *>(Sender);
    // Buttons and mask frames are left out here although GetSenderFieldTag accepts them, so a call
    // with one of those changes no colours.
    const bool field = dynamic_cast<const TEditEx *>(Sender) ||
                       qobject_cast<const QPlainTextEdit *>(Sender) ||
                       qobject_cast<const QComboBox *>(Sender) || qobject_cast<const QCheckBox *>(Sender) ||
                       dynamic_cast<const TDateTimePickerEx *>(Sender);
    if (!widget || !field)
        return;
    QPalette palette = widget->palette();
    // Both colours go to several palette roles because widgets draw from different ones: a line
    // edit fills with Base, while a combo box or check box may use Button and its text roles.
    palette.setColor(QPalette::Base, ToQColor(BGColor));
    palette.setColor(QPalette::Button, ToQColor(BGColor));
    palette.setColor(QPalette::Text, ToQColor(FontColor));
    palette.setColor(QPalette::WindowText, ToQColor(FontColor));
    palette.setColor(QPalette::ButtonText, ToQColor(FontColor));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// ---- Status-bar messages ----

void TzqIndexMask::ShowHeaderFieldStatusMessage(qint32 FieldId)
{
    const TzqApplication &app = m_host.MaskApplication();
    if (!hasHeaderField(FieldId))
        return;
    const TzqHeaderIndexField &f = app.HeaderFields.at(FieldId);
    QString message;
    qint32 image = 3;
    // In training mode the field's own messages are not shown. A trained field tells who trained
    // it and when; an untrained one leaves the message empty, which clears the pane below.
    if (!app.TrainingMode) {
        message = f.UserMessages ? firstMessage(*f.UserMessages) : QString();
        if (f.Errors || f.State == zqFS_Error || f.State == zqFS_Warning)
            image = 26;
    } else if (f.Training.Trained) {
        const TFormatSettings &fs = rtl::FormatSettings();
        message = QStringLiteral("Field trained by ") + f.Training.User + QStringLiteral(" on ") +
                  FormatDateTime(fs.LongDateFormat + u' ' + fs.LongTimeFormat, f.Training.Date);
    }
    // Clearing is a call of its own, so the message of the field left before does not remain.
    // During a batch run the pane is cleared even if there is a message.
    if (message.isEmpty() || m_host.BatchRunning())
        m_host.SetStatusbarText(5, QString(), -1, -1);
    else
        m_host.SetStatusbarText(
            5, app.HeaderFieldScheme.at(FieldId).DisplayText + QStringLiteral(": ") + message, image, -1);
}

void TzqIndexMask::ShowTableFieldStatusMessage(qint32 Column, qint32 Row)
{
    const TzqApplication &app = m_host.MaskApplication();
    // Column is a grid column, while c is the index into the table scheme. A non-empty message
    // implies that a cell was found and so that c is valid, which is why the scheme can be indexed
    // further down without a test.
    const qint32 c = Table.FieldOfColumn(Column);
    const TzqTableIndexField *cell = c >= 0 ? Table.Cell(Column, Row) : nullptr;
    const QString message = cell ? firstLine(cell->Message) : QString();
    if (message.isEmpty()) {
        m_host.SetStatusbarText(5, QString(), -1, -1);
        return;
    }
    const qint32 image = cell->Errors || cell->State == zqFS_Error || cell->State == zqFS_Warning ? 26 : 3;
    m_host.SetStatusbarText(5, app.TableFieldScheme.at(c).DisplayText + QStringLiteral(": ") + message, image,
                            -1);
}

// ---- Focus and jumps ----

bool TzqIndexMask::SetFieldFocus(qint32 FieldId)
{
    const TzqApplication &app = m_host.MaskApplication();
    if (FieldId < 0 || FieldId >= app.HeaderFieldScheme.size() ||
        !enterable(app.HeaderFieldScheme.at(FieldId)))
        return false;
    QWidget *control = HeaderFieldControl(FieldId);
    if (!control)
        return false;
    // True means that a control was asked to take the focus, not that it has it. The enter
    // handling is left to the focus event; FocusHeaderFieldAndExecuteEnterEvent makes sure that it
    // runs.
    control->setFocus();
    return true;
}

void TzqIndexMask::FocusHeaderFieldAndExecuteEnterEvent(qint32 FieldId)
{
    QWidget *control = HeaderFieldControl(FieldId);
    if (!control)
        return;
    // The enter handling runs once: by the focus change when the window takes it, else here.
    const quint64 enters = m_fieldEnters;
    control->setFocus();
    // A control that already has the focus gets no new focus event, so the counter is unchanged
    // and the handler is called directly.
    if (m_fieldEnters == enters)
        HeaderFieldEnterEvent(control);
}

// Walks up from the start or down from the end: with 4 fields the first candidate is 0 or 3.
// Besides the scheme, the real widget must be visible and enabled, as a field on a hidden parent
// cannot take the focus. The result is -1 if no field qualifies.
qint32 TzqIndexMask::headerEdge(bool First) const
{
    const TzqSchemeFields &scheme = m_host.MaskApplication().HeaderFieldScheme;
    const qint32 count = qint32(scheme.size());
    for (qint32 k = 0; k < count; ++k) {
        const qint32 i = First ? k : count - 1 - k;
        const QWidget *control = enterable(scheme.at(i)) ? HeaderFieldControl(i) : nullptr;
        if (control && control->isVisible() && control->isEnabled())
            return i;
    }
    return -1;
}

bool TzqIndexMask::FocusHeaderEdge(bool First)
{
    const qint32 edge = headerEdge(First);
    if (edge >= 0)
        FocusHeaderFieldAndExecuteEnterEvent(edge);
    return edge >= 0;
}

bool TzqIndexMask::tabOutOfHeader(qint32 FieldId, bool Forward)
{
    // Going forward the edge is the last field, going backward the first. Elsewhere the result is
    // false, and the key takes its normal course to the neighbouring field.
    if (FieldId != headerEdge(!Forward))
        return false;
    Table.EnterAtTabStop(Forward);
    // If the focus is still in this field, the move wraps round inside the header: Tab on the last
    // field leads to the first, Shift+Tab on the first to the last.
    if (GetFieldFocusState(FieldId)) // no table took the focus
        (void)FocusHeaderEdge(Forward);
    return true;
}

void TzqIndexMask::JumpToFirstHeaderIndexField()
{
    const TzqApplication &app = m_host.MaskApplication();
    for (qint32 i = 0; i < app.HeaderFieldScheme.size(); ++i) {
        const TzqSchemeField &field = app.HeaderFieldScheme.at(i);
        // Stricter than enterable: a read-only pick list is skipped here, although
        // JumpToNextHeaderIndexField would stop at it.
        if (field.Active && field.Enabled && field.Visible && !field.ReadOnly &&
            field.FieldType != zqSFT_Separator) {
            FocusHeaderFieldAndExecuteEnterEvent(i);
            return;
        }
    }
}

void TzqIndexMask::JumpToNextHeaderIndexField(qint32 SourceField)
{
    const TzqSchemeFields &scheme = m_host.MaskApplication().HeaderFieldScheme;
    // The first round goes from the start position to the end, the second from field 0. With 5
    // fields and source 3 the order is 4, then 0, 1, 2, 3, 4, so the source itself is chosen if no
    // other field can be entered.
    for (qint32 round = 0; round < 2; ++round) {
        const qint32 start =
            round == 0
                ? jumpStart(scheme, SourceField,
                            [this](const QString &Name) { return m_host.GetHeaderFieldSchemeFId(Name); })
                : 0;
        for (qint32 i = std::max(start, 0); i < scheme.size(); ++i)
            if (enterable(scheme.at(i))) {
                FocusHeaderFieldAndExecuteEnterEvent(i);
                return;
            }
    }
}

void TzqIndexMask::startEditing(qint32 Column, qint32 Row)
{
    // The cell must become the current one first, since EditCurrentCell takes no position.
    Table.FocusCell(Column, Row);
    Table.EditCurrentCell();
}

void TzqIndexMask::JumpToNextTableIndexField(qint32 SourceField)
{
    const TzqApplication &app = m_host.MaskApplication();
    const TzqSchemeFields &scheme = app.TableFieldScheme;
    // Rows to edit start at 1, so without a current row the jump goes to row 1. The second round
    // starts again at the first field of the same row; it does not move down a row.
    const qint32 row = std::max(Table.CurrentRow(), 1);
    for (qint32 round = 0; round < 2; ++round) {
        const qint32 start =
            round == 0
                ? jumpStart(scheme, SourceField,
                            [this](const QString &Name) { return m_host.GetTableFieldSchemeFId(Name); })
                : 0;
        for (qint32 i = std::max(start, 0); i < scheme.size() && i < app.TableFields.Fields.size(); ++i) {
            const TzqSchemeField &field = scheme.at(i);
            if (field.Active && field.Enabled && field.Visible && field.FieldType != zqSFT_Separator) {
                // i counts scheme fields, while the grid wants its own column number, so the
                // position is translated through ColumnId.
                startEditing(app.TableFields.Fields.at(i).ColumnId, row);
                return;
            }
        }
    }
}

bool TzqIndexMask::GetFieldFocusState(qint32 FieldId) const
{
    if (FieldId < 0 || FieldId >= m_host.MaskApplication().HeaderFields.size())
        return false;
    const TzqHeaderIndexField &f = m_host.MaskApplication().HeaderFields.at(FieldId);
    for (const QWidget *control :
         {f.EditBox.data(), f.MemoBox.data(), f.ComboBox.data(), f.CheckBox.data(), f.DateBox.data()})
        if (control && control->hasFocus())
            return true;
    return false;
}

void TzqIndexMask::GetFieldMetrics(qint32 FieldId, qint32 &Width, QPoint &LO, qint32 &Height) const
{
    // The defaults stay in force for a missing control and for a check box. In the other cases LO
    // is the control's top left corner in screen coordinates.
    Width = 100;
    Height = 100;
    LO = QPoint(0, 0);
    const QWidget *control = HeaderFieldControl(FieldId);
    if (!control || m_host.MaskApplication().HeaderFieldScheme.at(FieldId).FieldType == zqSFT_Checkbox)
        return;
    LO = control->mapToGlobal(QPoint(0, 0));
    Width = control->width();
    Height = control->height();
}

// A header field in error from From on (the first field when From < 0); with Enter a read-only
// pick list counts too.
bool TzqIndexMask::jumpToHeaderTarget(qint32 From, bool Enter)
{
    const TzqApplication &app = m_host.MaskApplication();
    // A start behind the last field, as when the search continues from the last one, skips the
    // loop and gives false, so the caller goes on to the table.
    for (qint32 i = std::max(From, 0); i < app.HeaderFields.size() && i < app.HeaderFieldScheme.size(); ++i) {
        const TzqSchemeField &field = app.HeaderFieldScheme.at(i);
        if (!field.Active || !field.Enabled || !field.Visible || !inError(app.HeaderFields.at(i)))
            continue;
        if (field.ReadOnly && !(Enter && field.FieldType == zqSFT_Combobox))
            continue;
        FocusHeaderFieldAndExecuteEnterEvent(i);
        return true;
    }
    return false;
}

// A table cell marked as error or warning, from (Column, Row) on and then row by row.
bool TzqIndexMask::jumpToTableTarget(qint32 Column, qint32 Row)
{
    const TzqApplication &app = m_host.MaskApplication();
    if (app.TableFieldScheme.isEmpty())
        return false;
    for (qint32 r = std::max(Row, 1); r < Table.RowCount(); ++r) {
        // The start column applies to the first row alone, and later rows begin at 1. From (3, 2)
        // the search takes row 2 from column 3, then row 3 from column 1. A start column past the
        // end just moves the search on to the next row.
        for (qint32 col = r == Row ? std::max(Column, 1) : 1; col < Table.ColumnCount(); ++col) {
            const qint32 c = Table.FieldOfColumn(col);
            if (c < 0)
                continue;
            const TzqSchemeField &field = app.TableFieldScheme.at(c);
            const TzqTableIndexField *cell = Table.Cell(col, r);
            if (field.Enabled && field.Visible && field.FieldType != zqSFT_Separator && cell &&
                (cell->State == zqFS_Error || cell->State == zqFS_Warning)) {
                startEditing(col, r);
                return true;
            }
        }
    }
    return false;
}

void TzqIndexMask::JumpToWarningField()
{
    // Relies on the marks as they stand, without a new check, and turns to the table only when no
    // header field qualifies.
    if (!jumpToHeaderTarget(0, true))
        (void)jumpToTableTarget(1, 1);
}

void TzqIndexMask::JumpToNextWarningField()
{
    TzqApplication &app = m_host.MaskApplication();
    (void)CheckIndexMask(true, true, true, -1); // marks the fields the jump looks for
    const TzqView &v = app.View;
    // v refers to the live view, so FieldFocus is read when the search runs, not when the lambda
    // is created.
    auto header = [this, &v](bool fromFocus) {
        return jumpToHeaderTarget(fromFocus ? v.FieldFocus + 1 : 0, false);
    };
    auto table = [this](bool fromFocus) {
        // The point holds the column in x and the row in y. Adding 1 to the column keeps the
        // search from stopping at the current cell again.
        const QPoint at = Table.CurrentCell();
        return fromFocus ? jumpToTableTarget(at.x() + 1, std::max(at.y(), 1)) : jumpToTableTarget(1, 1);
    };
    // The first round looks behind the focus in the active area, then through the other area from
    // its start; the second starts at the beginning. With errors in header fields 1 and 4, focus
    // on 4 and a clean table, nothing is found from 5 on, and the second round reaches 1.
    for (const bool fromFocus : {true, false}) {
        if (v.ActiveWorkSpace == TzqWorkSpace::zqWS_Header) {
            if (header(fromFocus) || table(false))
                return;
        } else if (table(fromFocus) || header(false)) {
            return;
        }
    }
}

} // namespace zq::dovra
