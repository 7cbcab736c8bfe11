#pragma once

// The vocabulary of the verification client: what the core, its worker threads, the scan engine
// and the main window share. Records are plain values: a worker thread gets a copy and hands a copy
// back, never a reference into the core's arrays.
//
// The names live in zq::dovra because the queue's own records carry some of the same names
// (zq::TzqBlob is a document's page file, dovra::TzqBlob the client's working record of a page).

#include "platform/rtl/EnumSet.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "queue/zqQueueManager.h"
#include "text/zqTypes.h"
#include "yonx/zqClientEngineManager.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

// The mask's records watch widgets the core never reaches into; only the index mask's own files
// (zqIndexMask*, zqDovraMaskGrid*) and the window see their classes.
class QWidget;

namespace zq::dovra {

class TzqDovraList;

// ---- Enumerations ----

enum TzqApplicationType { zqAT_Kestrov, zqAT_Dovra, zqAT_Unknown };
// Heights 120, 150, 200, 80 and 40 pixels.
enum class TzqThumbSize { zqTS_Small, zqTS_Medium, zqTS_Large, zqTS_ExtraSmall, zqTS_UltraSmall };
enum class TzqWorkSpace { zqWS_Header, zqWS_Table };
enum class TzqScannerTechnology { zqST_ISIS, zqST_TWAIN, zqST_Simulation, zqST_KOFAX };
enum TzqPixelType { zqPT_Monochrome, zqPT_Gray, zqPT_Color };
enum TzqScanSource { zqSS_Flatbed, zqSS_Feeder };
enum class TzqTackState { zqTS_Opened, zqTS_Closed };
enum TzqApplicationMode { zqAM_Default, zqAM_SAP };
enum class TzqScriptType { zqST_Header, zqST_Table, zqST_Addin, zqST_Recognition, zqST_SCO };
enum class TzqScanTask { zqST_Default, zqST_Insert, zqST_Replace };
enum TzqQueueClass { zqQC_Unknown, zqQC_Scan, zqQC_Validation };
enum TzqQueueAction { zqQA_Unknown, zqQA_None, zqQA_Open, zqQA_NewStack };

// ---- Sets ----

enum TzqThreadJobItem {
    zqTJ_CacheBlobs,
    zqTJ_CacheTacks,
    zqTJ_CompileThumbnail,
    zqTJ_CompileSCOZones,
    zqTJ_CompileRecognitionForm,
    zqTJ_UpdateServerBlob
};
using TzqThreadJob = rtl::EnumSet<TzqThreadJobItem, 6>;

enum TzqBlobScope { zqBS_Stack, zqBS_Reserve, zqBS_Tacks, zqBS_All };
using TzqBlobScopes = rtl::EnumSet<TzqBlobScope, 4>;

// ---- Small records ----

struct TzqBlobCompilerStatus
{
    bool Thumbnail = false;
    bool SCOZones = false;
    bool FormRecognition = false;
    quint8 Errors = 0; // failed attempts
};

struct TzqBlobChanges
{
    quint32 Ticks = 0;   // tick count of the last change
    bool Image = false;  // the page file has to be uploaded again
    bool SortId = false; // the sort position has to be sent to the server
};

struct TzqRecoResult
{
    QString Field;
    QString Value;
};
using TzqRecoResults = QList<TzqRecoResult>;

struct TzqThumbOptions
{
    qint32 Width = 0;
    qint32 Height = 0;
    TzqThumbSize Size = TzqThumbSize::zqTS_Small;
};

struct TzqFavorite
{
    bool Active = false;
    QString YonxQueue; // id of the favorite's application
    QString Name;
};
using TzqFavorites = QList<TzqFavorite>;

struct TzqStatistic
{
    qint32 MouseClicks = 0;
    qint32 KeysPressed = 0;
    qint32 Scans = 0;
    qint32 BlobImports = 0;
    qint32 DocImports = 0;
};
// Index: hour of the day.
using TzqStatistics = std::array<TzqStatistic, 24>;

// What a calling SAP process handed over, and the queue chosen for it.
struct TzqSAPOptions
{
    QString User;
    QString LogicalSystemName;
    QString Repository;
    QString Language;
    QString WorkId;
    QString ResultXML;
    TIdType YonxQueueId;
};

// ---- Pages, documents and scanned files ----

// The client's working record of one page file.
struct TzqBlob
{
    bool Active = false;
    bool Selected = false;
    TzqBlobChanges Changes;
    quint32 ThreadId = 0; // compiler thread working on it, 0 = none
    quint32 WorkTicks = 0;
    TzqBlobCompilerStatus CompilerStatus;
    bool Cached = false;
    qint16 BitDepth = 24;
    quint16 PageCount = 0;
    TIdType Id;
    TIdType TackId;
    bool Tacked = false;
    qint32 SortId = 0;
    qint32 ListIndex = -1;
    TzqQueueState State = zqQS_Idle; // idle: stack; on hold: reserve
    QString Extension;               // with the dot
    QString MimeType;
    QString Name;
    qint32 Size = 0;
    rtl::TDateTime Date;
    QByteArray ThumbData; // JPEG
    TzqSCOZones SCOZones;
    TzqRecoResults RecoResults;
    // Failed downloads of the page file by the compiler threads, and the last one's reason: a
    // viewer waiting for the page stops at the next one.
    quint32 FetchFailures = 0;
    QString FetchError;
};
using TzqBlobs = QList<TzqBlob>;

// One document, shown to users as a binding.
struct TzqTack
{
    bool Active = false;
    bool Selected = false; // shown in the index mask
    TzqTackState State = TzqTackState::zqTS_Closed;
    TIdType Id;
    qint32 Index = -1; // 1-based among the active tacks
    qint32 ListIndex = -1;
    QString Subject;
    QString Messages; // the note
    rtl::TDateTime CreationDate;
    qint32 BlobCount = 0;
    bool Cached = false;
    quint32 ThreadId = 0;
    TzqKeyValueList MetaData;
};
using TzqTacks = QList<TzqTack>;

// One scanned or imported file waiting for the import threads.
struct TzqScanBlob
{
    bool Active = false;
    bool Disabled = false;
    TIdType Id;
    TIdType TackId;
    QString Path; // folder
    QString Name;
    rtl::TDateTime TimeStamp;
    QString Extension;
    quint32 Size = 0;
    quint32 SortId = 0;
    bool Compiled = false;
    bool Error = false;
    quint32 ThreadId = 0;
    quint32 WorkTicks = 0;
    QString Message;
};
using TzqScanBlobs = QList<TzqScanBlob>;

// ---- Index mask, add-ins and scripts ----

// What the script engine makes for a holder of event scripts. Empty until the engine exists.
class TzqClientScripter
{
public:
    virtual ~TzqClientScripter() = default;
};

// Taken without waiting by the GUI thread before a script of the holder runs; taken already means
// a nested event of the same holder, which then runs on a temporary scripter.
class TzqScripterLock
{
public:
    [[nodiscard]] bool TryEnter() { return !m_held.exchange(true, std::memory_order_acquire); }
    void Leave() { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};

// The event scripts of one header field, table column, add-in or the recognition script.
class TzqEventScripter
{
public:
    explicit TzqEventScripter(std::unique_ptr<TzqClientScripter> AScripter = nullptr);
    ~TzqEventScripter();
    TzqEventScripter(const TzqEventScripter &) = delete;
    TzqEventScripter &operator=(const TzqEventScripter &) = delete;

    std::unique_ptr<TzqClientScripter> Scripter; // owned
    TzqScripterLock Lock;
    QByteArray ScriptTag; // cache key of the compiled script
    QByteArray Script;
};

struct TzqTrainingField
{
    bool Trained = false;
    bool Update = false; // to be sent to the server
    TRelRect TwipsZone;
    qint32 Page = 0;
    QString Value;
    QString User;
    rtl::TDateTime Date;
    QString Expression;
};

// One header field of the index mask; same index as its scheme field. The controls belong to the
// mask's window controls, which free them: the record only watches them.
struct TzqHeaderIndexField
{
    QString Name;
    QPointer<QWidget> EditBox;
    QPointer<QWidget> MemoBox;
    QPointer<QWidget> ComboBox;
    QPointer<QWidget> CheckBox;
    QPointer<QWidget> DateBox;
    QPointer<QWidget> Caption;
    QPointer<QWidget> StatusPanel;
    QPointer<QWidget> GroupBox;
    QPointer<QWidget> UsrXButton;
    QPointer<QWidget> PaintBox;
    // Shared by copies of the record, as the lists of the mask are one per field.
    std::shared_ptr<rtl::TStringList> ValueList = std::make_shared<rtl::TStringList>(); // most recent first
    rtl::Variant Value;
    rtl::Variant LastValue;
    rtl::Variant EnterValue;
    double Confidence = 0;
    TRelRect Zone;
    qint32 ZonePage = 0;
    QString CompiledValue;
    std::shared_ptr<rtl::TStringList> UserMessages = std::make_shared<rtl::TStringList>();
    bool Errors = false;
    TzqFieldState State = zqFS_None;
    qint32 UsrXEngineId = -1;
    bool Changed = false;
    TzqTrainingField Training;
    TzqSchemeField Properties;
    std::shared_ptr<TzqEventScripter> Scripter;
};
using TzqHeaderIndexFields = QList<TzqHeaderIndexField>;

// One column of the index-mask table.
struct TzqTableField
{
    QString Name;
    qint32 ColumnId = 0; // grid column, 1 for the first active field
    TzqSchemeFieldType FieldType = zqSFT_Editbox;
    TzqFieldDataType DataType = zqFDT_Text;
    TzqSchemeField Properties;
    qint32 UsrXEngineId = -1;
    std::shared_ptr<TzqEventScripter> Scripter;
};

// One cell of the mask's table; same index as its table scheme field. The record owns the cell:
// the grid shows Text (and the check box) and writes them back here, and every change of them
// writes Value and CompiledValue, so checks, the document record and releases read the record.
struct TzqTableIndexField
{
    rtl::Variant Value;
    QString CompiledValue;
    double Confidence = 0;
    TRelRect Zone;
    qint32 ZonePage = 0;
    // What the cell's check or a script found (the status bar shows its first line).
    QString Message;
    bool Errors = false;
    TzqFieldState State = zqFS_None;
    // The text the cell shows (numbers and dates as the mask formats them).
    QString Text;
    // The cell shows a check box (a check box column's rows made by the mask or a stored document).
    bool CheckBox = false;
    bool Checked = false;
};

// One data row of the mask's table: its cells, and the page, zone and confidence of the row.
struct TzqTableIndexRows
{
    QList<TzqTableIndexField> Columns;
    double Confidence = 0;
    qint32 Page = 0;
    TRelRect Zone;
};

struct TzqTableIndexFields
{
    QList<TzqTableField> Fields;
    QList<TzqTableIndexRows> Rows;
};

struct TzqAddin
{
    QString Caption;
    QByteArray Script;
    TzqScriptResources Resources;
    QPointer<QWidget> Button;
    TzqWorkStack Position = TzqWorkStack::zqWS_None; // tool bar it sits on
    qint32 Shortcut = 0;                             // n of Alt+Fn, 0 = none
    std::shared_ptr<TzqEventScripter> Scripter;
};
using TzqAddins = QList<TzqAddin>;

// ---- Scanner records ----

struct TzqTWAINCap
{
    bool Active = false;  // set it on the device
    bool Visible = false; // offered in the editor
    qint32 Id = 0;
    QString Name;
    QString Title; // what the device calls it for people; empty: none of its own
    rtl::Variant Value;
    QList<rtl::Variant> Values;
    qint32 ItemType = 0;
};
using TzqTWAINCaps = QList<TzqTWAINCap>;

struct TzqScannerProfile
{
    bool Active = false;
    QString Name;
    bool Default = false;
    qint32 ShortcutId = 0;
    TzqScannerTechnology Technology = TzqScannerTechnology::zqST_ISIS;
    QString Device;
    qint32 Resolution = 0;
    TzqPixelType PixelType = zqPT_Monochrome;
    qint32 JpegQuality = 0;
    TzqScanSource ScanSource = zqSS_Flatbed;
    bool Preview = false;
    bool Duplex = false;
    bool RemoveBlankPages = false;
    bool Deskew = false;
    bool Despeckle = false;
    bool AutoRotate = false;
    qint32 Rotation = 0;
    bool RemoveBorders = false;
    bool AutoBrightness = false;
    bool AutoContrast = false;
    bool AutoPageSize = false;
    QString PageSize;
    qint32 Brightness = 0;
    qint32 Contrast = 0;
    bool OverwriteHWCaps = false;
    QString ConfigString; // settings of the device driver
    bool UseDriverCfgOnly = false;
    bool ScanAhead = false;
    bool DualStream = false;
    bool SoftDualStream = false;
    bool Dilate = false;
    bool EnhancedTWAINCaps = false;
    bool ShowTWAINUI = false;
    TzqTWAINCaps TWAINCaps;
    double BlankWhiteness = 0;
};
using TzqScannerProfiles = QList<TzqScannerProfile>;

struct TzqScannerDeviceCapabilities
{
    std::shared_ptr<rtl::TStringList> XResolutions = std::make_shared<rtl::TStringList>();
    std::shared_ptr<rtl::TStringList> YResolutions = std::make_shared<rtl::TStringList>();
    std::shared_ptr<rtl::TStringList> PageSizes = std::make_shared<rtl::TStringList>();
    bool ScanMonochrome = false;
    bool ScanGray = false;
    bool ScanColor = false;
    bool HasFeeder = false;
    bool HasFlatbed = false;
    bool Duplex = false;
    bool BorderDetect = false;
    bool Deskew = false;
    bool Despeckle = false;
    bool BlankPages = false;
    bool AutoRotate = false;
    bool AutoBrightness = false;
    bool AutoContrast = false;
    bool AutoPageSize = false;
    TzqTWAINCaps TWAINCaps;
};

// ---- The open application ----

// Viewer and focus state.
struct TzqView
{
    QString FileName;
    bool IsPDF = false;
    bool IsTiff = false;
    bool IsOffice = false;
    TIdType BlobId;
    TIdType TackId;
    qint32 PageId = -1; // page of a blob shown on its own, 1-based
    qint32 PageNum = 0;
    qint32 PageCount = 0;
    qint32 DocImgId = 0;
    qint32 ZoneId = -1;
    qint32 ZoneCount = -1;
    qint32 FieldFocus = -1;
    TzqWorkSpace ActiveWorkSpace = TzqWorkSpace::zqWS_Header;
    TzqWorkStack ActiveWorkStack = TzqWorkStack::zqWS_None;
    TzqSCOZones SCOZones;
    bool SCODisplayed = false;
    bool SCOActive = false;
    quint32 SCOTicks = 0;
    bool ZonesDisplayed = false;
    QImage Bitmap; // drawing surface
    bool IndexChanged = false;
    TAdvRect ZoomArea;
    bool ZoomLock = false;
    qint32 BlobsDisplayed = 0;
};

// The user's options; the main window loads and saves them.
struct TzqOptions
{
    bool MoveToRecycleBin = false;
    bool DeletionConfirmation = false;
    bool ShowNavToolBars = false;
    bool ShowNoteToolBars = false;
    bool ShowSelectionToolBars = false;
    bool ShowFieldsToolBars = false;
    bool SplitMultiPageTiffs = false;
    bool ConvertPDFsToImages = false;
    bool ShowFieldFocus = false;
    bool ShowPageCount = false;
    bool ShowViewerScrollBars = false;
    bool OpenBindingsAuto = false;
    bool ShowOnlyOneOpenBinding = false;
    bool AutoSaveBindingChanges = false;
    bool FocusFirstWarnField = false;
    bool HighlightBindingBlobs = false;
    bool NewDocumentNotification = false;
    bool ShowTackSubject = false;
    bool ShowNoteText = false;
    bool ShowTackTimeStamp = false;
    bool ShowBlobDetails = false;
    bool SwitchWorkPanels = false;
    bool CellAdvanceOnEnter = false;
    bool ShowBatchWindow = false;
    qint32 ZoneZoomFactor = 0;
    qint32 MouseWheelMode = 0;
    bool ShowDetailedAppList = false;
    bool ContrastyImageBG = false;
    bool BorderlessExtraView = false;
    bool StayOnTopExtraView = false;
};

// The open application; one instance, the core's ActiveApplication.
struct TzqApplication
{
    bool Active = false;
    QString Name; // technical queue name as opened
    QString DisplayName;
    QString YonxQueue;
    QString PermissionObject;             // "/YONX" in front
    QString StackId;                      // within a stack-processing queue
    TzqYonxAppProperties YonxApplication; // its Id names the local folders
    TzqApplicationType AppType = zqAT_Unknown;
    bool Loading = false;
    TzqSCOEngine SCOEngine;
    bool TrainingMode = false;
    TzqView View;
    TDocumentQueueRecord Document;
    TzqOptions Options;
    std::shared_ptr<TzqClientEngineManager> EngineManager; // made on opening
    TzqSchemeFields HeaderFieldScheme;
    TzqHeaderIndexFields HeaderFields;
    TzqSchemeFields TableFieldScheme;
    TzqTableIndexFields TableFields;
    qint32 VisibleHeaderFields = 0;
    TzqAddins Addins;
    TzqRecognitionScheme RecognitionScheme;
    // The application's picture (the server's JPEG); null when it sent none or none readable.
    QPixmap Picture;
};

// The picture of the window's small pictures that an add-in button without an icon of its own shows.
constexpr qint32 kAddinPictureIndex = 24;
// The side of that picture on an add-in button.
constexpr qint32 kAddinPictureSize = 32;
// The picture of the window's small pictures on a field's user-exit button.
constexpr qint32 kUserexitPictureIndex = 10;

// The core's own lists under their views' names. Everything of the window the core reaches through
// its window host, the mask's table through the mask's own model.
struct TzqComponentPool
{
    TzqDovraList *StackListView = nullptr;
    TzqDovraList *ReserveListView = nullptr;
    TzqDovraList *BindingsListView = nullptr;
};

// Branding; pictures are null when the server sends none.
struct TzqOEMInfos
{
    QString ProductName;
    QString ShortProductName;
    QString LongProductName;
    QString Company;
    QString Copyright;
    QString InfoMail;
    QString SupportMail;
    QString InfoLink;
    QString SupportLink;
    QString HelpLink;
    QImage LoginJPEG;
    QImage AboutJPEG;
    QImage FrontJPEG;
    QIcon MainWindowIcon;
};

// One node of the application tree.
struct TzqAppNodeObject
{
    QString Name; // path element or stack id
    QString DisplayName;
    QString Description;
    QString QueuePath; // the queue's full name
    TIdType QueueId;
    TzqQueueClass QueueClass = zqQC_Unknown;
    bool StackProcessing = false;
    QString StackId;
    qint32 DocumentCount = 0;
    qint32 StackBlobCount = 0;
    qint32 ReserveBlobCount = 0;
    TzqQueueAction Action = zqQA_Unknown;
};

// ---- Callbacks ----

using TGetBlobJobCallBackProc =
    std::function<void(quint32 ThreadId, bool CJob_Thumbnails, bool CJob_SCOZones, bool CJob_FormRecognition,
                       bool CJob_UpdateServerBlob, TzqBlob &Blob, bool &HighPriority)>;
using TSetBlobJobCallBackProc = std::function<void(quint32 ThreadId, bool Completed, TzqBlob &Blob)>;
using TGetTackJobCallBackProc = std::function<void(quint32 ThreadId, TzqTack &Tack)>;
using TSetTackJobCallBackProc = std::function<void(quint32 ThreadId, TzqTack &Tack)>;
using TGetScanBlobJobCallBackProc = std::function<void(quint32 ThreadId, TzqScanBlob &Blob)>;
using TSetScanBlobJobCallBackProc = std::function<void(quint32 ThreadId, TzqScanBlob &Blob)>;
using TDisplayImageFileCallBack = std::function<void(const QString &FileName, qint32 PageNum)>;
using TShowZoneCallBack = std::function<void(qint32 Page, const TRelRect &Zone, bool ExactSize)>;

// True when the file name (or bare extension) names a kind the viewer shows as pages.
[[nodiscard]] bool IsViewableFile(const QString &FileName);

} // namespace zq::dovra
