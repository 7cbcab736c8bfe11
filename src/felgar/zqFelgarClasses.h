#pragma once

// The enumerations of the extraction product and the records in which compiled pages are
// held (their page text, zones, blocks and table), filled by the readers of the document
// compiler's results and of the page cache and searched by the extraction tools.
// Enumeration order is the stored ordinal: append new members at the end only.

#include "felgar/zqFelgarPageCompilerClasses.h"
#include "platform/rtl/EnumSet.h"
#include "platform/rtl/Variant.h"
#include "text/zqMath.h"
#include "text/zqTypes_enums.h"
#include "text/zqTypes_records.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace zq {

// Enumerations whose member prefix another one shares (zqXCM_, zqXZA_) are scoped.
enum TzqFelgarFieldType : quint8 { zqXFT_Unknown, zqXFT_Identifier, zqXFT_Extraction, zqXFT_Splitter };
enum TzqFelgarFieldScope : quint8 { zqXFS_None, zqXFS_Header, zqXFS_Position };
enum TzqFelgarZoneType : quint8 {
    zqXZT_Object,
    zqXZT_Text,
    zqXZT_Barcode,
    zqXZT_Blackness,
    zqXZT_OMR_Rectangle,
    zqXZT_OMR_Oval,
    zqXZT_Classify
};
enum TzqFelgarBusinessFieldType : quint8 {
    zqXBT_Undefined,
    zqXBT_Quantity,
    zqXBT_QuantityUnit,
    zqXBT_SinglePrice,
    zqXBT_PriceUnit,
    zqXBT_TotalNetAmount,
    zqXBT_GrossAmount,
    zqXBT_NetAmount,
    zqXBT_TaxAmount,
    zqXBT_TaxRate,
    zqXBT_DiscountAmount,
    zqXBT_DiscountRate,
    zqXBT_ExtraChargesAmount,
    zqXBT_ExtraChargesRate,
    zqXBT_CalendarWeek,
    zqXBT_MaterialNumber
};
enum class TzqFelgarZoneAccuracy : quint8 { zqXZA_Strict, zqXZA_Loose };
enum class TzqFelgarCoordinatesMode : quint8 { zqXCM_Twips, zqXCM_Dynamic };
enum TzqFelgarVerifierType : quint8 { zqXVT_Unknown, zqXVT_Database, zqXVT_None };
enum TzqFelgarFelgarType : quint8 {
    zqXXT_Complete,
    zqXXT_RelativeZoneToKeyword,
    zqXXT_NextValueToKeyword_Right,
    zqXXT_NextValueToKeyword_Left,
    zqXXT_NextValueToKeyword_Above,
    zqXXT_NextValueToKeyword_Below,
    zqXXT_None,
    zqXXT_Keyword
};
enum TzqFelgarSearchAlgorithm : quint8 {
    zqXSA_talvoPatternMatching,
    zqXSA_DamerauLevenshteinDistance,
    zqXSA_ColognePhoneticsEquivalent,
    zqXSA_RegularExpression,
    zqXSA_FuzzyStringCompare
};
enum TzqFelgarUnits : quint8 { zqXU_Unknown, zqXU_Dynamic, zqXU_Twips };
enum TzqFelgarFldOutputOptions : quint8 { zqXFO_All, zqXFO_External, zqXFO_Mixed };
enum class TzqFelgarClassifyMethod : quint8 {
    zqXCM_Bayes,
    zqXCM_NN_Default,
    zqXCM_NN_BestOf3,
    zqXCM_NN_BestOf5,
    zqXCM_NN_Template,
    zqXCM_NN_Coordinate,
    zqXCM_Template
};
enum TzqFelgarSplitEvent : quint8 { zqXSE_None, zqXSE_OnChange, zqXSE_OnFind };
enum TzqFelgarTrainingRelevance : quint8 { zqFGR_Optional, zqFGR_Mandatory };
enum TzqClassifyLearnFolderType : quint8 { zqCLF_Samples, zqCLF_Templates, zqCLF_Base };

// Look of a recognised zone.
enum class TzqFelgarZoneAttribute : quint8 {
    zqXZA_HighLighted,
    zqXZA_FreeStanding,
    zqXZA_SpacedType,
    zqXZA_Bold,
    zqXZA_Italic
};
using TzqFelgarZoneAttributes = rtl::EnumSet<TzqFelgarZoneAttribute, 8>;

// Process switches of the extraction tools.
enum TzqFelgarProcessOption : quint8 {
    zqXO_OutputZones,
    zqXO_OutputAdvancedZoneAttributes,
    zqXO_OutputPageText,
    zqXO_OutputMessages,
    zqXO_GenerateResultXML,
    zqXO_DebugMessages,
    zqXO_ExecuteSplitting,
    zqXO_DesignMode,
    zqXO_CompilerCache,
    zqXO_ApplyModifiers,
    zqXO_CompileTemplate
};
using TzqFelgarProcessOptions = rtl::EnumSet<TzqFelgarProcessOption, 16>;

// Name tables for the member names as stored words.
std::span<const char *const> EnumNames(TzqFelgarBusinessFieldType);
std::span<const char *const> EnumNames(TzqFelgarTrainingRelevance);
std::span<const char *const> EnumNames(TzqAlignment);

// --- Compiled pages -----------------------------------------------------------------------

struct TzqFelgarZone
{
    TRelRect Rect;
    TzqFelgarZoneType ZoneType = zqXZT_Object;
    ShortString<10> SubType;
    QString Text;
    rtl::Variant Value;
    qint32 Font = 0; // index into the document's font table
    QString FontName;
    TFontStyles FontStyle;
    double Size = 0;
    quint16 Line = 0;
    TzqFelgarZoneAttributes Attributes;
    double Confidence = 0;
    TzqElementSubDataType DataType = zqDT_Undefined;
    QString UserDataType;
    bool UsedByTraining = false;
};
using TzqFelgarZones = QList<TzqFelgarZone>;

struct TzqFelgarBlock
{
    qint32 Id = 0;
    TRelRect Rect;
    TzqAlignment Alignment = zqAL_Left;
    QString Text;
};
using TzqFelgarBlocks = QList<TzqFelgarBlock>;

struct TzqFelgarBlockGroup
{
    qint32 Id = 0;
    TRelRect Rect;
    TzqFelgarBlocks Blocks;
};
using TzqFelgarBlockGroups = QList<TzqFelgarBlockGroup>;

struct TzqFelgarColumn
{
    QString Name;
    TRect ColumnHeaderZone;
    TRect ColumnZone;
};
using TzqFelgarColumns = QList<TzqFelgarColumn>;

struct TzqFelgarPageTable
{
    TRect HeaderZone;
    TzqFelgarColumns Columns;
};

struct TzqFelgarPage
{
    QString PageContent;
    TzqFelgarZones Zones;
    TzqFelgarBlockGroups BlockGroups;
    TzqFelgarUnits Units = zqXU_Unknown;
    qint32 PageHeight = 0; // in the page's units
    qint32 PageWidth = 0;
    qint32 DocumentId = 0;
    qint32 SourceBlobId = 0;
    QString Language;
    double LangConfidence = 0;
    bool Separator = false;
    TzqFelgarPageTable Table;
};
using TzqFelgarPages = QList<TzqFelgarPage>;

// A word or token of a page text: 1-based line (Row), position in its line (Column) and
// position in the whole text (Offset), counted in UTF-16 code units.
struct TzqFelgarWord
{
    QString Word;
    qint32 Column = 0;
    qint32 Row = 0;
    qint32 Offset = 0;
};
using TzqFelgarWords = QList<TzqFelgarWord>;

} // namespace zq
