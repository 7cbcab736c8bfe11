#pragma once

// The index mask: the controls the core builds for the open application's header fields, the
// columns of the table grid and the add-in buttons; the values the mask shows and reads, its checks,
// and the events of its controls with the moves from field to field.
//
// The mask's records (HeaderFields, TableFields, Addins) live in the application record
// (TzqApplication). A header field's record is the one owner of its value: its control writes it
// there whenever it changes, so checks, documents and releases read the record; the table's rows
// are records the same way (Table, the model the grid views). The mask holds
// what it needs beside them and reaches the rest of the core (the component pool's controls,
// messages, event scripts, the remote query) only through its host (zqMaskHost.h). GUI thread
// only; no lock.
//
// FieldId indexes both the header field scheme and the header fields; Col and Row of the table are
// grid coordinates (column c >= 1 is table column c - 1, row r >= 1 data row r - 1).

#include "client/zqDovraZQT.h"
#include "client/zqIndexMaskTable.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QPixmap>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QKeyEvent;
class QObject;
class QPainter;
class QPoint;
class QRect;
class QWidget;

namespace zq::dovra {

class TzqMaskHost;

// What the controls of the index mask report; the field events install the handlers. FieldId is
// the header field (or, for add-ins, the add-in's index). An empty handler does nothing.
struct TzqMaskEvents
{
    std::function<void(qint32 FieldId)> OnEnter;
    std::function<void(qint32 FieldId)> OnExit;
    // After a change of the field's content, as user input makes it.
    std::function<void(qint32 FieldId)> OnChange;
    // An item picked from a list, a check box clicked, a calendar closed.
    std::function<void(qint32 FieldId)> OnSelect;
    std::function<void(qint32 FieldId)> OnDropDown;
    // Key press, key down and key up; true when the handler took the key.
    std::function<bool(qint32 FieldId, QKeyEvent *Event)> OnKeyPress;
    std::function<bool(qint32 FieldId, QKeyEvent *Event)> OnKeyDown;
    std::function<bool(qint32 FieldId, QKeyEvent *Event)> OnKeyUp;
    std::function<void(qint32 FieldId)> OnUserexit;
    // The frame behind a field: what to draw on Painter over the widget's whole area.
    std::function<void(qint32 FieldId, QPainter &Painter, const QRect &Area)> OnPaintBackground;
    std::function<void(qint32 AddinIndex)> OnAddin;
};

class TzqIndexMask
{
public:
    // The mask of Host's application; it installs its event handlers into Events.
    explicit TzqIndexMask(TzqMaskHost &Host);
    ~TzqIndexMask();
    TzqIndexMask(const TzqIndexMask &) = delete;
    TzqIndexMask &operator=(const TzqIndexMask &) = delete;

    // The core the mask belongs to, as the mask sees it (the table grid reaches it this way).
    [[nodiscard]] TzqMaskHost &Host() const { return m_host; }

    // ---- Fields ----

    // Re-entry guard of the mask check.
    bool CheckMaskInProgress = false;
    // The table: its rows are the records of TableFields.Rows, which the grid views.
    TzqIndexMaskTable Table;
    // The handlers the controls report to.
    TzqMaskEvents Events;

    // ---- Construction ----

    // The controls of the header fields, the columns of the table grid and the add-in buttons, from
    // the open application's schemes.
    void BuildHeaderFields();
    void BuildTableFields();
    void BuildAddinButtons();
    // An add-in button's picture: its own icon, else the window's add-in picture of the small
    // images at the size of an add-in icon; empty when neither exists.
    [[nodiscard]] QPixmap AddinPicture(const TzqYonxAddin &Addin) const;
    // Frees the header fields' controls and group panels as the application closes.
    void DestroyControls();

    // ---- Values ----

    void ClearIndexMask();
    // Header fields back to no value and no state; LastValue stays.
    void ResetHeaderFields();
    void SetHeaderFieldValue(qint32 FieldId, const QString &Value);
    void SetHeaderFieldValueExt(qint32 FieldId, const QString &Value, double Confidence, const TRelRect &Zone,
                                qint32 Page);
    bool SetTableFieldValue(qint32 Col, qint32 Row, const QString &Value);
    // Removes a data row of the table after the field event "EventOnDeleteRow".
    void GridDeleteRow(qint32 RowNumber);
    [[nodiscard]] QString GetComboBoxInitValue(qint32 FieldId, TzqWorkSpace WorkSpace) const;
    [[nodiscard]] QString GetComboBoxDisplayText(const TzqSchemeField &Field, const QString &Value,
                                                 TzqWorkSpace WorkSpace) const;
    [[nodiscard]] QString GetCompiledComboBoxValue(const TzqSchemeField &Field, const QString &Value,
                                                   TzqWorkSpace WorkSpace) const;
    [[nodiscard]] static rtl::Variant GetCompiledCheckBoxValue(bool Checked, const QString &TrueValue,
                                                               const QString &FalseValue);
    [[nodiscard]] QString CheckDefaultPlaceHoldersAdv(const QString &Text) const;
    void PrepareHeaderField(qint32 FieldId, bool OnLoadApplication);
    void PrepareTableRow(qint32 Row);
    void PrepareIndexMask(bool OnLoadApplication);
    void RestoreIndexMask();
    [[nodiscard]] rtl::Variant GetDirectFieldValue(const QString &Field, bool UserValue) const;
    [[nodiscard]] rtl::Variant GetFieldValue(const QString &Field) const;
    [[nodiscard]] QString GetCompiledFieldValue(const TzqSchemeField &Field, const rtl::Variant &Value) const;
    // The header records and the table's rows hold their values as they change: with EnterEvent
    // (Header) each field's EnterValue notes its Value; with Table, an application without table
    // fields keeps no table rows.
    void GetValuesFromIndexMask(bool Header, bool Table, qint32 FieldId, bool EnterEvent);
    void SetIndexMaskStatusIndicators();
    // The mask holds changes the shown document lacks: IndexChanged, which the window's command
    // rules read (Save among them), is set and the window told when it was not set before.
    void MarkIndexChanged();
    // The one rule for what counts as a change of the binding: a record of the mask was written (a
    // header field's value, a table cell, a table row added, moved, copied or deleted), from
    // whatever source. The mask is marked changed unless values are being loaded; a change of the
    // table counts only while the bindings list is the work stack (the stack's and the reserve's
    // tables belong to no binding).
    void RecordChanged(TzqWorkSpace WorkSpace);
    // Whether the mask is being loaded (an application opening, defaults, a stored binding shown,
    // the mask emptied): what is written then is no change.
    [[nodiscard]] bool LoadingValues() const;
    // The date texts of the mask: the system's short date format with a four-digit year.
    [[nodiscard]] static QString MaskDateFormat();
    // A date given as text (the mask's, the server's and three fixed formats); 0 when none fits.
    [[nodiscard]] rtl::TDateTime MaskTextToDate(const QString &Text) const;
    // A number as Float and Currency fields show it: grouped, with the scheme's decimals.
    [[nodiscard]] static QString MaskFloatText(double Value, qint32 Decimals);
    // A date box shows Date (0: blank) without reporting a change.
    void setDateBox(QWidget *Box, rtl::TDateTime Date);

    // ---- Checks ----

    [[nodiscard]] bool CheckFieldContent(bool QuickCheck, double Confidence, TzqFieldState State,
                                         const rtl::Variant &Value, const QString &CompiledValue,
                                         const TzqSchemeField &Field, qint32 Row, TzqWorkSpace WorkSpace,
                                         rtl::TStringList &Messages) const;
    // A quick check while another check runs passes at once; a strict one is then decided by the
    // rules and the states the scripts set, without running scripts.
    [[nodiscard]] bool CheckIndexMask(bool QuickCheck, bool CheckHeader, bool CheckTable, qint32 FieldId);

    // ---- Field events and navigation ----
    // Sender is the control that reports; handlers find their field by its tag and do nothing for
    // any other sender or while an application is being opened. Key codes are virtual key codes
    // (ui/zqKeys.h); a handler that sets Key to 0 takes the key.

    void HeaderFieldEnterEvent(QObject *Sender);
    void HeaderFieldExitEvent(QObject *Sender);
    void HeaderFieldChangeEvent(QObject *Sender);
    void HeaderFieldSelectEvent(QObject *Sender);
    void HeaderFieldDropDownEvent(QObject *Sender);
    void HeaderFieldKeyUpEvent(QObject *Sender, quint16 &Key, Qt::KeyboardModifiers Shift);
    void HeaderFieldKeyDownEvent(QObject *Sender, quint16 &Key, Qt::KeyboardModifiers Shift);
    void HeaderFieldKeyPressEvent(QObject *Sender, QChar &Key, Qt::KeyboardModifiers Shift);
    void HeaderFieldUsrXButtonEvent(QObject *Sender);
    void AddinButtonClickEvent(QObject *Sender);
    void HeaderFieldBGPaint(QObject *Sender, QPainter &Painter);
    void ShowHeaderFieldStatusMessage(qint32 FieldId);
    void ShowTableFieldStatusMessage(qint32 Column, qint32 Row);
    void JumpToFirstHeaderIndexField();
    void FocusHeaderFieldAndExecuteEnterEvent(qint32 FieldId);
    void JumpToNextHeaderIndexField(qint32 SourceField);
    void JumpToNextTableIndexField(qint32 SourceField);
    bool SetFieldFocus(qint32 FieldId);
    [[nodiscard]] static qint32 GetSenderFieldTag(const QObject *Sender);
    [[nodiscard]] bool GetFieldFocusState(qint32 FieldId) const;
    static void SetFieldColor(QObject *Sender, TColor BGColor, TColor FontColor);
    void RepaintHeaderFieldPaintBoxes();
    void GetFieldMetrics(qint32 FieldId, qint32 &Width, QPoint &LO, qint32 &Height) const;
    void JumpToWarningField();
    void JumpToNextWarningField();
    // The input control of a header field by its type; null for separators and unknown fields.
    [[nodiscard]] QWidget *HeaderFieldControl(qint32 FieldId) const;
    // The first (First) or the last header field that Tab stops at focused, with its enter
    // handling; false when there is none.
    bool FocusHeaderEdge(bool First);
    // A selection list from the field's remote query, its placeholders filled from the mask (and the
    // table row TableRow, -1 none); a failure is shown and leaves the list as it was.
    void FillRemoteQueryList(const TzqSchemeField &Field, QComboBox *Combo, qint32 TableRow);
    // One event script of a header field: the mask read first when Read, checked after when Check.
    void runHeaderFieldScript(qint32 FieldId, const char *Event, bool Read, bool Check);

    // ---- A header field's controls as stored documents and scripts reach them ----
    // Field and Scheme are one header field's record and scheme; a control the field lacks gives
    // null, false or nothing.

    // What the field's control shows as it stands: the edit's, list's or memo's text, the check
    // box's state, the date box's date (0 when blank), the separator's title.
    [[nodiscard]] static rtl::Variant ControlValue(const TzqHeaderIndexField &Field,
                                                   const TzqSchemeField &Scheme);
    // A value into the control: dates and numbers as the mask shows them, a read-only list picks the
    // item whose meaning (in Language) is Value; a date box reports the change of FieldId.
    void SetControlValue(qint32 FieldId, const TzqHeaderIndexField &Field, const TzqSchemeField &Scheme,
                         const rtl::Variant &Value, const QString &Language);
    // A stored document's value into the control, its background in Color; raises when the value
    // cannot be read.
    void ShowDocumentValue(const TzqHeaderIndexField &Field, const TzqSchemeField &Scheme,
                           const TzqMetaField &Meta, TColor Color);
    // The field's caption (a separator's title).
    static void SetControlCaption(const TzqHeaderIndexField &Field, const TzqSchemeField &Scheme,
                                  const QString &Text);
    // The selection list box: emptied (false without one); Text appended unless it holds it (false
    // then); the items it holds (none without one).
    static bool ClearControlList(const TzqHeaderIndexField &Field);
    static bool AddControlListItem(const TzqHeaderIndexField &Field, const QString &Text);
    [[nodiscard]] static std::optional<QStringList> ControlListItems(const TzqHeaderIndexField &Field);
    // The field's controls (a separator's group panel) enabled and shown, or not.
    static void SetControlsShown(const TzqHeaderIndexField &Field, const TzqSchemeField &Scheme, bool Enabled,
                                 bool Visible);
    // Focus to the field's first enabled and visible input control.
    static void FocusControl(const TzqHeaderIndexField &Field);

    // While it lives the mask fills its controls itself (defaults, a stored document, emptying):
    // their values go into the records, but no change counts as the operator's input.
    struct Filling;

private:
    TzqMaskHost &m_host;
    qint32 m_filling = 0;
    // The handlers queued by the controls run only while the mask lives; the controls may outlive it.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
    // Counts the enter handling of header fields, so a focus change that ran it is not repeated.
    quint64 m_fieldEnters = 0;

    void installEvents();
    // The value FieldId's control shows into the field's record: Value and CompiledValue.
    void storeFieldValue(qint32 FieldId);
    // The open application has a header field FieldId with its scheme.
    bool hasHeaderField(qint32 FieldId) const;
    void registerUserexit(const TzqSchemeField &Field, qint32 &EngineId);
    // A change of the field's content as input makes it: the field's index, -1 when none.
    // The header field the control Sender reports for; -1 for another sender or while an
    // application is being opened.
    [[nodiscard]] qint32 senderField(const QObject *Sender) const;
    // Whether Key, released in header field FieldId, opens a list (the history, the alternatives).
    [[nodiscard]] bool opensListOnKeyUp(qint32 FieldId, quint16 Key) const;
    // The header field Tab stops at first (First) or last; -1 when none.
    [[nodiscard]] qint32 headerEdge(bool First) const;
    // Tab (Forward) in the last header field or Shift+Tab in the first goes on into the table, or
    // round the header without one; false for another field.
    bool tabOutOfHeader(qint32 FieldId, bool Forward);
    qint32 markFieldChanged(QObject *Sender);
    bool jumpToHeaderTarget(qint32 From, bool Enter);
    bool jumpToTableTarget(qint32 Column, qint32 Row);
    void startEditing(qint32 Column, qint32 Row);
    bool checkRules(bool QuickCheck, bool CheckHeader, bool CheckTable, qint32 FieldId);
    void setComboText(qint32 FieldId, const QString &Text, bool PickOnly);
};

} // namespace zq::dovra
