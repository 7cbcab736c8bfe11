#pragma once

// The extraction tools object: its settings and message lines, zones and points as stored
// texts, word and token lists of recognised text with the approximate word search, and the
// finders of numbers, yes-words, dates and calendar weeks in recognised text.
//
// An object is used by one thread at a time; the class operations are safe on any thread.
// Loaders and writers catch every exception, keep its text in Message and return False.

#include "felgar/zqFelgarClasses.h"
#include "felgar/zqFelgarProject.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "text/zqMath.h"
#include "text/zqTypes_enums.h"
#include "text/zqTypes_records.h"

#include <QtCore/QString>

namespace zq {

class TzqConsoleTools;

class TzqFelgarTools
{
public:
    TzqFelgarTools();

    QString Version;                         // "3.2.0"
    QString Message;                         // text of the last exception an operation reported by its result
    rtl::TStringList *Messages = nullptr;    // collects formatted log lines; the caller's
    QString TempPath;                        // the document compiler's result and log files
    bool BackupChanges = false;              // read by the project store
    TzqFelgarProcessOptions ProcessOptions;  // zqXO_DebugMessages lets debug lines through
    TzqConsoleTools *ConsoleTools = nullptr; // formats the lines; the caller's
    qint32 CompilerTimeOut = 1800000;        // ms a document compiler run may take before it is ended
    QString CompilerResultFile;              // of the last CompileDocument, set before the compiler runs

    // --- Messages, zones and points ---
    // Adds one formatted line to Messages; debug lines only with zqXO_DebugMessages. Always True.
    bool AddMessage(TzqLogInfoType Typ, const QString &Msg);
    // "Left,Top,Width,Height" ("." as decimal separator); anything unreadable gives zeros.
    TRelRect ParseFelgarZoneStr(const QString &ZStr) const;
    // At most three decimals, whole numbers without them: 1,2.500,0,10.
    QString GetFelgarZoneStr(const TRelRect &Zone) const;
    TFloatPoint ParseFelgarPointStr(const QString &PStr) const;
    QString GetFelgarPointStr(const TFloatPoint &Point) const;
    TStringArray GetStringArrayFromStringList(const rtl::TStringList &List) const;
    // The system folder's "data/classify/<project>/<form>/" with "samples/", "templates/" or
    // nothing, created. Both ids must be record ids (32 hexadecimal digits); others give the
    // empty text and create nothing.
    QString GetClassifyLearnFolder(const TIdType &ProjectId, const TIdType &FormId,
                                   TzqClassifyLearnFolderType FolderType) const;
    // Fills the first inactive slot of BlobList (or a new one) from a file or from Data.
    bool AddBlob(const QString &FileName, const QString &Name, const QByteArray &Data, TzqDataOrigin Origin,
                 TzqDocumentBlobs &BlobList) const;
    // Frees slot BlobId (0-based); False for an index outside the list.
    bool RemoveBlob(qint32 BlobId, TzqDocumentBlobs &BlobList) const;

    static TRelRect InflateRect(const TRelRect &Rect, qint32 x);
    // Width and Height become absolute values: a rectangle deflated past zero stays positive.
    static TRelRect DeflateRect(const TRelRect &Rect, qint32 x);
    static TRelRect MergeRects(const TRelRect &Rect1, const TRelRect &Rect2);

    // --- Word and token lists, approximate search ---
    // The distinct words of Source (separated by blanks, control characters and
    // !"'(),/:;<=>?[\]{}), one full stop trimmed at each end, MinLength to MaxLength long and
    // not one character repeated. Words is replaced when a word is found, else left as it was.
    bool CompileWordList(const QString &Source, TzqFelgarWords &Words, qint32 MinLength,
                         qint32 MaxLength) const;
    // Every substring of TokenLength code units of every line (lines end at CR LF), duplicates kept.
    bool CompileTokenList(const QString &Source, TzqFelgarWords &Words, qint32 TokenLength) const;
    // The Offset of the word (WordBased) or token most like Find, when it scores at least
    // Accuracy percent; -1 otherwise. BestHit, HitAccuracy (score + 0.001) and HitPosition
    // (column, row) describe the best candidate even below Accuracy; HitAccuracy is left as
    // it was when Find or Source is blank.
    qint32 FuzzyPos(const QString &Find, const QString &Source, const TWideStringArray &Exclusions,
                    qint32 Accuracy, TzqFelgarSearchAlgorithm Algorithm, QString &BestHit,
                    double &HitAccuracy, TPoint &HitPosition, bool WordBased) const;

    // --- Value finders ---
    // The first run of digits as a 64-bit integer, or with Float the first run holding "," or
    // "." (else the last run) as a double; Null when the text has no run (with Float a run of
    // separators alone reads as 0).
    static rtl::Variant TryGetNumeralFromText(const QString &Text, bool Float);
    static TVariantArray TryGetNumeralsFromText(const QString &Text, bool Float);
    // True for a yes-word, else Null.
    static rtl::Variant TryGetBooleanFromText(const QString &Text);
    // With a non-empty BoolTrue: True when Text equals it ignoring case, else False.
    static rtl::Variant TryGetBooleanFromText(const QString &Text, const QString &BoolTrue);
    static rtl::Variant TryGetDateFromText(const QString &Text);
    static TVariantArray TryGetDatesFromText(const QString &Text);
    // First day of the calendar week the text names, or 0; raises "compiling calendar week
    // exception (...)" for a year out of range or an impossible week.
    static rtl::TDateTime TryGetCalendarWeekFromText(const QString &Text, rtl::TDateTime DocumentDate,
                                                     TzqElementSubDataType DateType);
    // The date of the first date zone of the last page that has one (now, DMY when none).
    static rtl::TDateTime GetDocumentDate(const TzqFelgarPages &ProcPages,
                                          TzqElementSubDataType &DocDateType);

    // --- Extraction projects in the configuration store ---
    // Below "/talvo/Software/talvo Felgar/Projects/". Saving writes the project's name, id,
    // state, notes, template and forms (only changed fields, only a form's own fields); it is
    // False for a read-only project, an unconnected store, a project, form or field name that
    // is empty or holds "/", and any write the store refuses (Message says which). Loading
    // reads the project with its linked schemes, mappings, resources and page-compiler
    // definition; it writes and creates nothing, so a missing project loads with the defaults
    // and a new id that its next save keeps.
    bool SaveProject(TzqFelgarProject &Project);
    // Every project that is not read-only; True only when each of these saves succeeds.
    bool SaveProjects(TzqFelgarProjects &Projects);
    // On failure the project's Active becomes False and Message says why.
    bool LoadProject(const QString &Name, TzqFelgarProject &Project, bool LoadTemplate, bool BaseConfigOnly,
                     bool DesignMode);
    // Adds every active project under "/" + its name; a key already present is an error.
    bool LoadProjects(TzqFelgarProjects &Projects, bool LoadTemplate, bool BaseConfigOnly, bool DesignMode);

    // --- The document compiler ---
    // Runs the document compiler program (an argument list, never a command string) and
    // returns its result file, TempPath + "zqFelgar-" + id + "~~~.zip" (a new id for an empty
    // ProcessId; ids hold letters, digits, "-" and "_" only). An old result file of the id is
    // removed first; the run fails when it outlasts CompilerTimeOut, ends with an exit code other
    // than 0, leaves no result file or deletes its source. The online engine's key goes to the
    // compiler in its environment (ZQ_FREEOCR_APIKEY), never on the command line or in a message.
    // Failures raise Exception "compiler exception (<reason>)" with Message set to the reason.
    QString CompileDocument(const QString &DocCompilerCmd, const QString &SourceFile,
                            const QString &OrgSourceFile, const QString &ProcessId, bool AdvObjectCompiling,
                            bool BarcodeRecogntion, bool BarcodeOnly, const TzqBarcodeOptions &BarcodeOptions,
                            const QString &RecoEngine, const QString &Languages, qint32 PageLimit,
                            bool TesseractFastMode, const QString &FreeOcrApiKey,
                            const QString &FreeOcrApiEndPoint);
    // Prepares the source first: a PDF to a multi-page TIFF (PDFAsImages, or PDFAsImagesAuto for
    // an image-only PDF), then the image clean-up (OptimizeImage). MaxAcceptCharSpace and
    // MaxAcceptVertSkew are not passed on.
    QString CompileDocument(const QString &DocCompilerCmd, const QString &SourceFile, const QString &myId,
                            bool CompileTextLayout, bool AdvObjectCompiling, bool OptimizePDF,
                            bool OptimizeImage, bool BarcodeRecogntion, bool BarcodeOnly,
                            const TzqBarcodeOptions &BarcodeOptions, bool PDFAsImages,
                            qint32 PDFRenderQuality, const QString &PDFEngine, const QString &OCREngine,
                            const QString &OCRLanguage, double MaxAcceptCharSpace, double MaxAcceptVertSkew,
                            qint32 PageLimit, bool AutoRotate, const QString &CharMapping,
                            bool PDFAsImagesAuto);
    // A PDF rendered (150 to 600 DPI) into one 1-bit multi-page TIFF beside it, under a free
    // name; any other file comes back as it is. Raises "pdf to tiff conversion exception (...)",
    // also when the rendering fails.
    QString PDFtoMultiPageTIFF(const QString &SourceFile, qint32 RenderDPI, qint32 PageLimit);
    // A PDF rendered into one image per page beside it, listed in OutFiles; any other file is
    // listed as it is.
    bool PDFtoTIFF(const QString &SourceFile, qint32 RenderDPI, rtl::TStringList &OutFiles, qint32 PageLimit);
    // An image cleaned for recognition in place; other files stay. Always True; failures raise.
    bool ExecuteImageOptimization(const QString &SourceFile, bool AutoRotate);

    // --- Compiled pages: the compiler's results and the page cache ---
    // By the lower-cased extension: ".xml" or ".zip"; another raises Exception "unsupported
    // filetype (<ext>)". The readers catch every error, keep it in Message and answer False;
    // FontTable is the caller's. Appending keeps the pages and fonts read before.
    bool LoadFelgarDocCompilerResults(const QString &Filename, TzqFelgarPages &Pages,
                                      rtl::TStringList &FontTable, bool Append);
    bool LoadFelgarDocCompilerXML(const QString &Filename, TzqFelgarPages &Pages, rtl::TStringList &FontTable,
                                  bool Append);
    // The page count of the archive's pages is capped by the pages it holds; False also when the
    // first page has no size.
    bool LoadFelgarDocCompilerZIP(const QString &Filename, TzqFelgarPages &Pages, rtl::TStringList &FontTable,
                                  bool Append);
    static bool InitPage(TzqFelgarPage &Page);
    // Path + the id's first two characters + "/" + id + ".xml", its folder created. The id may
    // hold letters, digits, "-" and "_" only; another gives the empty text.
    QString GetXMLCachePath(const QString &Path, const QString &DocId);
    // The page cache keeps fonts (also -1), reals and block alignments as they were.
    bool SaveFelgarPagesToXML(const QString &Filename, const TzqFelgarPages &Pages,
                              const TStringArray &Fonts);
    bool LoadFelgarPagesToXML(const QString &Filename, TzqFelgarPages &Pages, TStringArray &Fonts);

    // --- Forms and fields of a project in memory (the store is not touched) ---
    // Names compare exactly. Operations that need a missing form add it (ImageQuality 90);
    // indexes outside their lists answer False (the lookups -1).
    qint32 GetFelgarFormDefinitionId(const QString &FormName, const TzqFelgarProject &Project) const;
    qint32 GetFelgarFieldDefinitionId(const QString &FormName, const QString &FieldName,
                                      const TzqFelgarProject &Project, bool ActiveOnly) const;
    // Adds the form (a new id) or updates it; the background form's bytes are read from the
    // file when it exists, else emptied.
    bool AddFelgarFormDefinition(const QString &FormName, const QString &Description, const QString &Parent,
                                 const QString &Script, const QString &BackgroundForm,
                                 bool DeleteEmptyPDFFrames, qint32 ImageQuality, TzqFelgarProject &Project);
    bool SetFelgarFormOptions(const QString &FormName, const TzqFelgarFormDefinition &Options,
                              TzqFelgarProject &Project);
    // BackupName stays, so the next save moves the form's node.
    bool ChangeFelgarFormName(qint32 FormId, const QString &NewFormName, TzqFelgarProject &Project);
    bool AddFelgarFieldDefinition(const QString &FormName, const QString &FieldName,
                                  const QString &Description, TzqFelgarProject &Project);
    // A copy of the field; form and field are added first when missing.
    TzqFelgarField GetFelgarFieldOptions(const QString &FormName, const QString &FieldName,
                                         TzqFelgarProject &Project);
    // Copies the option members, marks the field active and changed; a new name keeps the old one
    // as BackupName, so the next save removes the old node.
    bool SetFelgarFieldOptions(const QString &FormName, const QString &FieldName,
                               const TzqFelgarField &Options, TzqFelgarProject &Project);
    // BackupName becomes the current name, then the name changes.
    bool ChangeFelgarFieldName(qint32 FormId, qint32 FieldId, const QString &NewFieldName,
                               TzqFelgarProject &Project);
    bool DisableFelgarFormDefinition(const QString &FormName, TzqFelgarProject &Project);
    bool DisableFelgarFormDefinition(qint32 FormId, TzqFelgarProject &Project);
    bool DisableFelgarFieldDefinition(const QString &FormName, const QString &FieldName,
                                      TzqFelgarProject &Project);
    bool DisableFelgarFieldDefinition(qint32 FormId, qint32 FieldId, TzqFelgarProject &Project);

    // --- Zones in percent of the page to twips ---
    // Left and Width in percent of TwipsWidth, Top and Height of TwipsHeight, rounded halves to
    // even; Right and Bottom follow.
    static TRelRect DynamicToTwips(const TRelRect &Rect, qint32 TwipsWidth, qint32 TwipsHeight);
    static TFloatPoint DynamicToTwips(const TFloatPoint &Point, qint32 TwipsWidth, qint32 TwipsHeight);
    // The compiled zones of every field, all for the size of the first page, whatever page a
    // field's ZonePage names. False, changing nothing, without pages.
    bool CalculateDynamicZones(TzqFelgarProject &Project, const TzqFelgarPages &Pages) const;

    // --- Stored words of the extraction enumerations ---
    // Readers upper-case the whole text (no trimming) and compare it with the listed words;
    // anything else gives Default. Writers give the empty text for a value that is no member
    // unless said otherwise.
    static QString GetFelgarSplitEventStr(TzqFelgarSplitEvent Event); // zqXSE_None: empty
    static TzqFelgarSplitEvent GetFelgarSplitEventFromStr(const QString &EventStr,
                                                          TzqFelgarSplitEvent Default);
    static QString GetFelgarZoneTypeStr(TzqFelgarZoneType ZType);
    static TzqFelgarZoneType GetFelgarZoneTypeFromStr(const QString &ZStr, TzqFelgarZoneType Default);
    static QString GetFelgarFieldTypeStr(TzqFelgarFieldType FType);
    static TzqFelgarFieldType GetFelgarFieldTypeFromStr(const QString &FStr, TzqFelgarFieldType Default);
    static QString GetFelgarFieldScopeStr(TzqFelgarFieldScope FType); // zqXFS_None: empty
    static TzqFelgarFieldScope GetFelgarFieldScopeFromStr(const QString &FStr, TzqFelgarFieldScope Default);
    static QString GetFelgarZoneAccuracyStr(TzqFelgarZoneAccuracy ZType);
    static TzqFelgarZoneAccuracy GetFelgarZoneAccuracyFromStr(const QString &ZStr,
                                                              TzqFelgarZoneAccuracy Default);
    // "Dynamic" for zqXCM_Dynamic, "Twips" for every other value.
    static QString GetFelgarCoordinatesModeStr(TzqFelgarCoordinatesMode MType);
    static TzqFelgarCoordinatesMode GetFelgarCoordinatesModeFromStr(const QString &MStr,
                                                                    TzqFelgarCoordinatesMode Default);
    // zqXVT_Database when the upper-cased text holds "TYPE=DATABASE;" anywhere.
    static TzqFelgarVerifierType GetFelgarVerfierTypeFromStr(const QString &VStr,
                                                             TzqFelgarVerifierType Default);
    static QString GetFelgarFelgarTypeStr(TzqFelgarFelgarType XType);
    static TzqFelgarFelgarType GetFelgarFelgarTypeFromStr(const QString &XStr, TzqFelgarFelgarType Default);
    static QString GetFelgarSearchAlgorithmTypeStr(TzqFelgarSearchAlgorithm SType);
    static TzqFelgarSearchAlgorithm GetFelgarSearchAlgorithmFromStr(const QString &SStr,
                                                                    TzqFelgarSearchAlgorithm Default);
    static QString GetFelgarClassifyMethodTypeStr(TzqFelgarClassifyMethod CType);
    static TzqFelgarClassifyMethod GetFelgarClassifyMethodFromStr(const QString &CStr,
                                                                  TzqFelgarClassifyMethod Default);
    static TzqFelgarUnits GetFelgarUnitsFromStr(const QString &UStr, TzqFelgarUnits Default);
    // "Unknown" for any value but left, right and center; unknown words give zqAL_Unknown.
    static QString GetFelgarAlignmentStr(TzqAlignment Alignment);
    static TzqAlignment GetFelgarAlignmentFromStr(const QString &Alignment);
    // Member names without their prefix; reading adds the prefix unless the text begins with it
    // and gives Default only for the empty text (another unknown name is no member, 255).
    static QString GetFelgarBusinessFieldTypeStr(TzqFelgarBusinessFieldType FType);
    static TzqFelgarBusinessFieldType GetFelgarBusinessFieldTypeFromStr(const QString &FStr,
                                                                        TzqFelgarBusinessFieldType Default);
    static QString GetFelgarDataFieldTypeStr(TzqElementSubDataType FType);
    static TzqElementSubDataType GetFelgarDataFieldTypeFromStr(const QString &FStr,
                                                               TzqElementSubDataType Default);

    // --- Text to lists ---
    // One entry per line, each with its trailing white space replaced by one blank.
    bool StringToList(const QString &myString, rtl::TStringList &myStringList) const;
    // Every line framed by blanks and ended with CR LF.
    QString PrepareTextForRegularExpression(const QString &Source) const;
    // The distinct whole matches of the expressions (one per line of Expression), each
    // followed by CR LF. An invalid expression raises Exception.
    QString GetFromRegularExpression(const QString &Source, const QString &Expression) const;
    // The same matches added to List (cleared first unless Extend) when its lookup lacks them.
    bool GetListFromRegularExpression(const QString &Source, const QString &Expression,
                                      rtl::TStringList &List, bool Extend) const;
};

} // namespace zq
