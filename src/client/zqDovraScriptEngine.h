#pragma once

// The client's event scripts: one script engine per holder with the system's script API and four
// objects through which scripts drive the client: "zqFields" (header fields), "zqTable" (the
// table grid), "zqApplication" (pages, tacks, import, export, status) and "zqRecognition".
// TzqDovraTools::InitScriptEngine makes the handlers once; ExecuteEventScript refreshes their
// state before every run.
//
// Addressing: a field argument holding a whole number is a 0-based header field index, anything
// else a technical name (exact, first match); columns work the same; rows are 0-based data rows
// (grid row + 1). Invalid arguments give the neutral results (False, Null, empty), never an error.
//
// Threads: GUI thread only; scripts run synchronously inside field events and commands.

#include "client/zqDovraHelper.h"
#include "client/zqDovraZQT.h"

#include "platform/rtl/Variant.h"

#include <QtCore/QRect>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace zq::scripter {
class Engine;
} // namespace zq::scripter

namespace zq::dovra {

// The engine of one holder: the script API registered, the holder's code loaded.
class TzqDovraClientScripter : public TzqClientScripter
{
public:
    TzqDovraClientScripter();
    ~TzqDovraClientScripter() override;
    scripter::Engine &Engine() { return *m_engine; }

private:
    std::unique_ptr<scripter::Engine> m_engine;
};

class TzqDovraFieldScriptingHandler
{
public:
    explicit TzqDovraFieldScriptingHandler(TzqDovraTools &Core) : m_core(Core) {}

    TzqHeaderIndexFields *HeaderFields = nullptr; // the mask's, shared
    TzqSchemeFields *HeaderFieldScheme = nullptr; // shared
    qint32 FocusedField = -1;
    QString Language;

    rtl::Variant GetFieldValue(const rtl::Variant &Field);
    rtl::Variant GetRawFieldValue(const rtl::Variant &Field);
    bool SetFieldValue(const rtl::Variant &Field, const rtl::Variant &Value);
    double GetFieldConfidence(const rtl::Variant &Field);
    bool SetFieldConfidence(const rtl::Variant &Field, double Confidence);
    QString GetFieldName(const rtl::Variant &Field);
    QString GetFieldDisplayText(const rtl::Variant &Field);
    bool SetFieldDisplayText(const rtl::Variant &Field, const QString &Text);
    bool ClearSelectionList(const rtl::Variant &Field);
    bool AddToSelectionList(const rtl::Variant &Field, const QString &Text);
    bool AddToSelectionListExt(const rtl::Variant &Field, const QString &DisplayText, const QString &Meaning);
    rtl::Variant GetSelectionList(const rtl::Variant &Field, bool DisplayTexts, bool FromControl);
    bool AddWarning(const rtl::Variant &Field, const QString &Text);
    bool SetState(const rtl::Variant &Field, qint32 State, const QString &Message);
    rtl::Variant GetFieldPropertyValue(const rtl::Variant &Field, const QString &Name);
    bool SetFieldProperties(const rtl::Variant &Field, bool Enabled, bool Visible);
    bool FieldExists(const rtl::Variant &Field);
    rtl::Variant GetLastValue(const rtl::Variant &Field);
    bool SetLastValue(const rtl::Variant &Field, const rtl::Variant &Value);
    qint32 GetFieldCount() const;
    QString GetFocusedField() const;
    void SetFocusedField(const rtl::Variant &Field);

    // The class and the object "zqFields" on an engine.
    void Define(scripter::Engine &Engine);

private:
    // The field index of the argument; -1 for no field.
    qint32 fieldId(const rtl::Variant &Field) const;
    TzqDovraTools &m_core;
};

class TzqDovraTableScriptingHandler
{
public:
    explicit TzqDovraTableScriptingHandler(TzqDovraTools &Core) : m_core(Core) {}

    TzqTableIndexFields TableFields; // columns and rows as last read (a copy)

    rtl::Variant GetTableFieldValue(const rtl::Variant &Column, qint32 Row);
    bool SetTableFieldValue(const rtl::Variant &Column, qint32 Row, const rtl::Variant &Value);
    bool DeleteTableRow(qint32 Row);
    bool InsertTableRow(qint32 Row);
    bool ClearTable();
    // The mask table's current cell in data coordinates: grid column - 1, grid row - 1.
    qint32 GetCellFocusColumn() const;
    qint32 GetCellFocusRow() const;
    bool SetCellFocus(qint32 Column, qint32 Row);
    bool GetSelection(qint32 &Left, qint32 &Top, qint32 &Right, qint32 &Bottom);
    QString GetFieldName(const rtl::Variant &Index);
    bool AddWarning(const rtl::Variant &Column, qint32 Row, const QString &Text);
    bool SetState(const rtl::Variant &Column, qint32 Row, qint32 State, const QString &Message);
    rtl::Variant GetFieldPropertyValue(const rtl::Variant &Column, const QString &Name);
    qint32 GetRowCount() const;

    // The class and the object "zqTable" on an engine.
    void Define(scripter::Engine &Engine);

private:
    qint32 columnId(const rtl::Variant &Column) const;
    bool markCell(qint32 Column, qint32 Row, TzqFieldState State, bool Errors, const QString &Text,
                  bool SetState);
    TzqDovraTools &m_core;
};

class TzqDovraTools::TzqDovraApplicationScriptingHandler
{
public:
    explicit TzqDovraApplicationScriptingHandler(TzqDovraTools &Core);

    QString Language;
    // "AllowExecuteUserexit" is the core's own flag, which ExecuteUserexit sets before the event.
    bool AllowErrorRelease = false;
    QString DovraVersion;
    TzqDovraTools *DovraTools = nullptr;

    rtl::Variant GetBlobList(qint32 WorkStack, bool SelectedOnly, const QString &TackId);
    rtl::Variant GetTackList(bool SelectedOnly);
    bool SelectBlob(const QString &BlobId, bool MakeVisible);
    bool UnSelectAllBlobs(qint32 WorkStack);
    bool CreateTack(QString &TackId);
    bool DeleteBlob(const QString &BlobId);
    bool ChangeBlob(const QString &BlobId, qint32 State, const QString &TackId);
    bool ChangeBlobs(const rtl::Variant &BlobIds, qint32 State, const QString &TackId);
    QString GetBlobName(const QString &BlobId);
    QString GetBlobFileName(const QString &BlobId);
    bool ShowStatus(const QString &Operation, const QString &Status, double Progress);
    bool CloseStatus();
    bool PrepareIndexMask();
    bool PrepareTableRow(qint32 Row);
    bool ExecuteUserExit(qint32 FId);
    bool ImportBlobs(qint32 WorkStack, const QString &Mask, qint32 MinAge, bool Recursive, bool DeleteSource);
    qint32 ExportBlobs(const rtl::Variant &BlobIds, const QString &Target);
    bool ImportDocuments(const QString &Mask, qint32 MinAge, bool Recursive, bool DeleteSource);
    qint32 ExportDocuments(const rtl::Variant &TackIds, const QString &Target);
    qint32 DeleteTacks(const rtl::Variant &TackIds);
    qint32 CancelTacks(const rtl::Variant &TackIds);
    bool Scan();
    bool StackProcessing(QString &ErrorMessage);
    qint32 ProcessExport(const rtl::Variant &TackId, bool HasTackId, bool ShowStatus);
    bool DisableDesktop();
    bool EnableDesktop();
    QString GetCurrentBlobId() const;
    qint32 GetCurrentPageNum() const;
    QString GetCurrentTackId() const;

    // The class and the object "zqApplication" on an engine.
    void Define(scripter::Engine &Engine);

private:
    // The blob's slot (active or not), -1 when not found.
    qint32 blobSlot(const QString &BlobId) const;
    TzqDovraList *listOf(qint32 WorkStack) const;
    void moveItem(const TIdType &Id, TzqQueueState From, TzqQueueState To, bool Tacked);
    // The files of a folder-and-mask path, older than MinAge minutes.
    QStringList collect(const QString &Mask, qint32 MinAge, bool Recursive) const;
    // Step for each id (the shown tack's page closed first); the ids whose step did not raise.
    qint32 forEachTack(const rtl::Variant &TackIds, const char *Verb,
                       const std::function<void(const TIdType &)> &Step);
};

class TzqDovraTools::TzqDovraRecognitionScriptingHandler
{
public:
    TzqDovraTools *DovraTools = nullptr;

    rtl::Variant ExecuteRecognition(const rtl::Variant &BlobId);
    bool FillIndexMask(const rtl::Variant &Results);
    bool StopRecognition() const;

    // The class and the object "zqRecognition" on an engine.
    void Define(scripter::Engine &Engine);
};

// "Screen": the screen as scripts see it. Width and Height are the primary monitor's, the desktop
// spans every monitor, the work area is the primary monitor's less what the desktop reserves, and
// Cursor is the mouse cursor of the whole program by the numbers the script constants use
// (crDefault 0, crHourGlass -11). There is one screen: its object serves every engine.
class TzqDovraScreen
{
public:
    static TzqDovraScreen &Instance();

    qint32 Width() const;
    qint32 Height() const;
    qint32 MonitorCount() const;
    qint32 PixelsPerInch() const;
    QRect Desktop() const;
    QRect WorkArea() const;
    qint32 Cursor() const { return m_cursor; }
    // Another cursor than crDefault stays over every window until crDefault is set again.
    void SetCursor(qint32 Cursor);

    // The class and the object "Screen" on an engine.
    void Define(scripter::Engine &Engine);

private:
    TzqDovraScreen() = default;
    qint32 m_cursor = 0;
    bool m_overriding = false;
};

// What the script's ids become: text cut to 32 characters.
TIdType ScriptId(const rtl::Variant &Value);
// The elements of a one-dimensional script array (a single value counts as one element).
QList<rtl::Variant> ScriptArrayElements(const rtl::Variant &Value);

} // namespace zq::dovra
