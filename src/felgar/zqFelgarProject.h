#pragma once

// The extraction project: the forms (document kinds) it knows with their fields and anchors,
// how pages are recognised (engines, languages, barcodes, PDF handling), how results are
// validated and exported, which page-compiler definition, scripts and resources it uses.
// Loading and saving are the extraction tools' (TzqFelgarTools); the objects here only hold.
// An object is used by one thread at a time.

#include "felgar/zqFelgarClasses.h"
#include "felgar/zqFelgarPageCompilerAvu3.h"
#include "felgar/zqPageCompilerLists.h"
#include "felgar/zqPageCompilerMergeDefinitions.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"
#include "text/zqGenerics.h"
#include "text/zqTypes_enums.h"
#include "text/zqTypes_records.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

namespace zq {

// --- Forms and fields -------------------------------------------------------------------------

struct TzqFieldAlternative
{
    rtl::Variant Value;
    qint32 Page = 0;
    TRelRect Zone;
    double Confidence = 0;
};
using TzqFieldAlternatives = QList<TzqFieldAlternative>;

struct TzqFelgarBackgroundForm
{
    QString FileName;
    QByteArray FormData; // the file's bytes
    bool DeleteEmptyPDFFrames = false;
    qint32 ImageQuality = 0;
};

struct TzqFelgarFormAnchor
{
    QString Text;
    TRect Zone;
};
using TzqFelgarFormAnchors = QList<TzqFelgarFormAnchor>;

struct TzqFelgarFormTraining
{
    QList<QString> KeyFields; // names of the form's training key fields
};

// One field of a form. A new field has every member zero, empty or False.
struct TzqFelgarField
{
    bool Active = false;  // False: the next save removes it
    bool Changed = false; // only changed fields are written on save
    QString Name;
    QString BackupName; // the stored name before a rename
    QString Description;
    QString FixedValue; // stored as "Value"
    TzqFelgarFieldType FieldType = zqXFT_Unknown;
    TzqFelgarFieldScope Scope = zqXFS_None;
    TzqFelgarZoneType ZoneType = zqXZT_Object;
    TzqFelgarZoneAccuracy ZoneAccuracy = TzqFelgarZoneAccuracy::zqXZA_Strict;
    TRelRect ZoneArea;         // twips, or percent of the page (CoordinatesMode)
    TRelRect CompiledZoneArea; // ZoneArea in twips for the current page
    qint32 ZonePage = 0;
    qint32 OrgZonePage = 0; // ZonePage as loaded
    QString ZoneValue;
    TzqFelgarCoordinatesMode CoordinatesMode = TzqFelgarCoordinatesMode::zqXCM_Twips;
    TzqFelgarClassifyMethod ClassifyMethod = TzqFelgarClassifyMethod::zqXCM_Bayes;
    qint32 ClassifyAccuracy = 0;
    qint32 Relevance = 0;
    QString Keywords; // one per line
    qint32 KeywordAccuracy = 0;
    QString KeywordExclusions; // one per line
    TzqFelgarSearchAlgorithm SearchAlgorithm = zqXSA_talvoPatternMatching;
    TWideStringArray KeywordList;    // the non-empty trimmed lines of Keywords
    TWideStringArray KeywordExcList; // of KeywordExclusions
    TzqFelgarFelgarType ExtractionType = zqXXT_Complete;
    TRelRect ExtractionZone;
    TRelRect CompiledExtractionZone;
    TFloatPoint RelZoneAnchorPoint;
    TFloatPoint CompiledRelZoneAnchorPoint;
    QString ExtractRegEx;
    QString VerifyRegEx;
    QString Charset;
    TzqFelgarVerifierType Verifier = zqXVT_Unknown; // derived from VerifierString
    QString VerifierString;
    QString TapSearchString;
    QString ScriptName;
    bool IsInherited = false; // the field comes from the parent form
    TFloatPoint KeywordPosition;
    TzqFelgarSplitEvent SplitEvent = zqXSE_None;
    // Run-time values, neither read nor written by the store.
    rtl::Variant Value;
    rtl::Variant TrainingValue;
    QString RawValue;
    double Confidence = 0;
    TRelRect ResultZone;
    qint32 ResultPage = 0;
    TzqFieldDataType DataType = zqFDT_Text; // derived when the field is loaded
    TzqFieldAlternatives AlternativeValues;
    TzqFelgarTrainingRelevance TrainingRelevance = zqFGR_Optional;
    TzqFelgarBusinessFieldType BusinessFieldType = zqXBT_Undefined;
    TzqElementSubDataType DataFieldType = zqDT_Undefined;
    QString DataUserFieldType;
    // Taken from the linked field scheme.
    bool SchemeReference = false;
    QString ExternalField;
    bool Mandatory = false;
    qint32 MinLength = 0;
    qint32 MaxLength = 0;
    bool Numeric = false;
    QString SimpleFormat;
    QString ExtCharset;
    TzqSchemeFieldType SchemeFieldType = zqSFT_Editbox;
    double QuoteWarn = 0;
    QString BoolTrue;
    QString BoolFalse;
    bool SendToExtCompiler = false;
    bool TrainingKeyField = false;
    QString DefaultValue;
    qint32 Decimals = 0;
    bool Trainable = false;
};
using TzqFelgarFields = QList<TzqFelgarField>;

// One form (document kind) of a project.
struct TzqFelgarFormDefinition
{
    bool Active = false; // False: the next save removes it
    TIdType Id;
    QString Name;       // also the name of its store node
    QString BackupName; // the name under which it was loaded
    QString Description;
    QString ParentFormDefinition; // the form it inherits from; empty for none
    TzqFelgarFields Fields;
    TzqMetaTableData Table; // the project's table header, no rows
    QString Script;
    TzqFelgarBackgroundForm BackgroundForm;
    // Run-time values, neither read nor written by the store.
    bool Recognized = false;
    double Relevance = 0;
    double Accuracy = 0;
    TzqFelgarFormTraining Training;
    TzqFelgarFormAnchors Anchors;
};
using TzqFelgarFormDefinitions = QList<TzqFelgarFormDefinition>;

// --- Project settings -------------------------------------------------------------------------

struct TzqFelgarTemplate
{
    QString FileName;
    QByteArray RAWData, ViewData, XMLData, CompilerData;
};

struct TzqFieldMapping
{
    QString Source, Target;
};
using TzqFieldMappings = QList<TzqFieldMapping>;

// The barcode options passed to the document compiler.
struct TzqBarcodeOptions
{
    bool Advanced = false;
    qint32 MinLength = 0, MaxLength = 0, NoiseReduction = 0, ColorThreshold = 0, ColorProcessLevel = 0,
           LineJump = 0, QuietZoneSize = 0, SkewLineJump = 0, SkewTolerance = 0, DeskewMode = 0,
           ScanDirection = 0, RangeStart = 0, RangeEnd = 0;
    bool ReadMultipleBarcodes = false, Oversampling = false, MedianFilter = false,
         ConvertUPCETtoEAN13 = false, CheckCode25Checksum = false, CheckCode39Checksum = false,
         CheckCode39StartStopChar = false, Code39ErrorCorrection = false, ReturnCheckDigit = false,
         OnlyNumeric = false;
    bool Code128 = false, Code25Interleaved = false, Code39 = false, ExtendedCode39 = false, Codabar = false,
         EAN13 = false, EAN8 = false, PDF_417 = false, MicroPDF_417 = false, DataMatrix = false,
         GS_1Databar = false, UPC_A = false, UPC_E = false, PatchCodes = false, QRCodes = false;
};

struct TzqBarcodeSettings
{
    bool Active = false; // read barcodes
    TzqBarcodeOptions Settings;
    QString SeparatorText;
    bool DeleteSeparatorPage = false;
};

struct TzqPDFSettings
{
    qint32 RenderQuality = 0;
    bool AsImages = false, AsImagesAuto = false, AutoRotate = false, HybridRecognition = false;
};

struct TzqExternalProcessor
{
    QString ProcessorPath;
    QString ProjectId;
    QString FieldMapping; // name of a field-mapping scheme
    TzqFieldMappings FieldMappings;
};

struct TzqExportSettings
{
    bool UseQueueProperties = false;
    qint32 Priority = 0;
    QString ExportService, ExportScheme, Destination, Subject;
    TStringArray SubjectFields;
    QString ConversionScheme, PreScriptScheme, PostScriptScheme;
    TzqQueueTask QueueTask = TzqQueueTask::zqQT_Export;
    QString Project;
};

struct TzqVirtualSplitting
{
    bool Active = false;
    QString Separator;
};

struct TzqRecoBlob
{
    QString FileName, OrgFileName;
    TzqDataOrigin Origin = TzqDataOrigin::zqDO_Database;
};
using TzqRecoBlobs = QList<TzqRecoBlob>;

struct TzqRecoProcessor
{
    bool Active = false;
    TzqRecognitionEngine Engine = zqRE_Unknown;
    QString Languages;
    TzqRecoBlobs Blobs;
};
using TzqRecoProcessors = QList<TzqRecoProcessor>;

struct TzqCharMapping
{
    QChar TargetChar, SourceChar;
};
using TzqCharMappings = QList<TzqCharMapping>;

struct TzqRecognitionSettings
{
    TzqRecoProcessors Processors;
    qint32 PageLimit = 0;
    QString AlternativeCompiler;
    bool DisableExtraction = false, AdvObjectCompiling = false, RemoveStopWords = false,
         BlockRecognition = false, GenerateBlockText = false;
    QString CharMapping; // name of a character mapping
    TzqCharMappings CharMappings;
    qint32 MaxAlternativeValues = 0;
    bool TesseractFastMode = false;
    QString FreeOcrApiKey, FreeOcrApiEndPoint; // an online recognition engine
};

struct TzqValidation
{
    bool Active = false;
    QString YonxQueueDefault, YonxQueueOut, YonxUserDefault, YonxUserOut, ScriptScheme;
    bool CheckResults = false;
};

struct TzqScripting
{
    QString ResourceNode;
    TzqScriptResources Resources;
    TzqVariantFields SessionResources;
    bool PreCompiling = false;
};

struct TzqFelgarTraining
{
    bool Available = false, Apply = false;
};

struct TzqTable
{
    QString Scheme;         // the table field scheme
    TzqFelgarFields Fields; // one per column of that scheme
    TzqMetaTableDataHeader Header;
};

// --- Page-compiler settings and the project ---------------------------------------------------

// The word lists, merge definitions and table columns of one page-compiler definition, owned.
class TzqPageCompilerSettings
{
public:
    TzqPageCompilerSettings();
    TzqPageCompilerSettings(const TzqPageCompilerSettings &) = delete;
    TzqPageCompilerSettings &operator=(const TzqPageCompilerSettings &) = delete;

    const QString &Definition() const { return m_definition; }
    // Stores the name, then loads the lists and the merge definitions of that definition from
    // the configuration store (also for the empty name, which loads nothing); their errors pass.
    void SetDefinition(const QString &Value);
    TzqPageCompilerLists &Lists() { return m_lists; }
    TzqPageCompilerMergeDefinitions &MergeDefinitions() { return m_mergeDefinitions; }
    TzqTableColumns &TableColumns() { return m_tableColumns; }
    const TzqPageCompilerLists &Lists() const { return m_lists; }
    const TzqPageCompilerMergeDefinitions &MergeDefinitions() const { return m_mergeDefinitions; }
    const TzqTableColumns &TableColumns() const { return m_tableColumns; }

    // The lists, merge definitions and table columns; not the definition's name.
    void Assign(const TzqPageCompilerSettings &Source);

private:
    QString m_definition;
    TzqPageCompilerLists m_lists;
    TzqPageCompilerMergeDefinitions m_mergeDefinitions;
    TzqTableColumns m_tableColumns;
};

class TzqFelgarProject : public rtl::TObject
{
public:
    // Every setting zero, empty or False, and new page-compiler settings of its own.
    TzqFelgarProject();
    TzqFelgarProject(const TzqFelgarProject &) = delete;
    TzqFelgarProject &operator=(const TzqFelgarProject &) = delete;

    QString Name;
    TIdType Id;
    bool Active = false;
    QString Description;
    QString Notes;
    bool ReadOnly = false; // never saved
    bool OptimizeImages = false;
    bool AutoRotateImages = false;
    bool LanguageDetection = false;
    QString LanguageDefault;
    QString HeaderFieldScheme; // key below "/talvo/Schemes/Fields", beginning with "/"
    bool ClassifyActive = false;
    TzqPageCompilerSettings &PageCompilerSettings() { return *m_pageCompilerSettings; }
    const TzqPageCompilerSettings &PageCompilerSettings() const { return *m_pageCompilerSettings; }
    qint32 CalendarWeekDayDelta = 0;
    TzqFelgarFormDefinitions Forms;
    TzqScripting Scripting;
    TzqExportSettings ExportSettings;
    TzqExternalProcessor ExternalProcessor;
    TzqRecognitionSettings Recognition;
    TzqValidation Validation;
    TzqFelgarFldOutputOptions FieldOutput = zqXFO_All;
    TzqBarcodeSettings Barcode;
    TzqVirtualSplitting VirtualSplitting;
    TzqFelgarTemplate Template;
    TzqFelgarTraining Training;
    TzqPDFSettings PDF;
    TzqTable Table;

    // Copies every setting, the forms with their fields and anchors, and the page-compiler
    // objects; this project's page-compiler definition name stays.
    void Assign(const TzqFelgarProject &Source);

private:
    std::unique_ptr<TzqPageCompilerSettings> m_pageCompilerSettings;
};

// Projects by key (the loader uses "/" + the project name), owned: a project removed or left
// at the end is freed.
class TzqFelgarProjects : public TzqObjectDictionary
{
public:
    TzqFelgarProjects() : TzqObjectDictionary(50, true) {}
    TzqFelgarProject *Project(const QString &Key) const
    {
        return static_cast<TzqFelgarProject *>(Items(Key));
    }
};

} // namespace zq
