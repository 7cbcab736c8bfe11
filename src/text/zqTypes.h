#pragma once

// The program-wide vocabulary: the enumerations (zqTypes_enums.h), the records,
// array and short-text types (zqTypes_records.h) that every subsystem exchanges,
// and TzqTypes, which turns the enumerations into their stored words and back.

#include "text/zqTypes_enums.h"
#include "text/zqTypes_records.h"

#include <QtCore/QThread>

#include <initializer_list>

namespace zq {

class BsonValue;

// --- Unit-level helpers -------------------------------------------------------

// Formats of the process-wide locale settings, in the ANSI code page.
QByteArray GetShortDateFormatA();
QByteArray GetLongDateFormatA();
QByteArray GetShortTimeFormatA();
QByteArray GetLongTimeFormatA();
// Separators of the process-wide locale settings (the low byte of the character).
char GetThousandSeparator();
char GetDecimalSeparator();

// The system's case folding for every comparison and key: each UTF-16 code
// unit is mapped on its own, so the length never changes ("ß" stays "ß").
QString UpperCaseStr(const QString &S);
QString LowerCaseStr(const QString &S);

// TzqMath::RoundTo: half away from zero to |Digit| decimals.
double RoundToDigits(long double Value, TRoundToRange Digit);

// --- TzqTypes -----------------------------------------------------------------

// Stored words of the enumerations and back. Word-to-member operations never
// raise: an unknown word gives the stated default member.
class TzqTypes
{
public:
    TzqTypes() = delete;

    static QString GetThreadPriorityStr(QThread::Priority Priority);
    // 0, 1, 3, 4, 5, 6: idle, lowest, normal, higher, highest, time-critical; anything else lower.
    static QThread::Priority GetThreadPriority(qint32 Priority);

    static QString GetSchemeFieldTypeStr(TzqSchemeFieldType FieldType);
    static TzqSchemeFieldType GetSchemeFieldTypeFromStr(const QString &FieldType);

    static QString GetCPUPlatformStr(TzqCPUPlatform CPUPlatform);
    static TzqCPUPlatform GetCPUPlatformFromOSPlatform(TzqOSPlatform OSPlatform);

    static QString GetOSPlatformStr(TzqOSPlatform OSPlatform);
    static TzqOSPlatform GetOSPlatformFromStr(const QString &OSPlatform, TzqOSPlatform Default);

    // Executable file name of the daemon; empty outside the enumeration.
    static QString GetEnterpriseServiceStr(TzqEnterpriseService Service);

    static QString GetFieldDataTypeStr(TzqFieldDataType DataType);
    static TzqFieldDataType GetFieldDataTypeFromStr(const QString &DataType);

    static QString GetDatabaseTypeStr(TzqDatabaseType DatabaseType);
    static TzqDatabaseType GetDatabaseType(const QString &DatabaseType);

    static QString GetWindowsVersionTypeStr(TzqWindowsVersion Version);

    static QString GetEncryptionTypeStr(TzqCryptingMethod Method);
    static TzqCryptingMethod GetEncryptionType(const QString &CryptStr);

    static TzqPDFConformance GetPDFConformanceType(const QString &ConformanceStr);

    static QString GetLogTypeText(TzqLogInfoType Typ);
    static TzqLogInfoType GetLogTypeFromText(const QString &Typ);

    static QString GetOCREngineTypeText(TzqOCREngine Engine);
    static TzqOCREngine GetOCREngineTypeFromText(const QString &Engine);

    static QString GetRecoEngineTypeText(TzqRecognitionEngine Engine);
    static TzqRecognitionEngine GetRecoEngineTypeFromText(const QString &Engine);

    // ---- Reserved: Variant helpers (type names, value tests, storage and JSON
    // texts, BSON bridge) and the set and rectangle texts are added here, with
    // their implementation in zqTypes_variant.cpp and zqTypes_sets.cpp. ----

    // --- Variant helpers ---
    // Type names are the Type attribute of configuration strings and the data
    // type of configuration properties; the storage text is a stored format.
    static quint16 GetVarType(const rtl::Variant &Value);
    static QString GetVarTypeStr(quint16 VarType);
    static quint16 GetVarTypeFromStr(const QString &VarType, quint16 Default);
    static quint16 GetVarTypeFromFieldDataType(TzqFieldDataType DataType);
    static bool IsStringVariant(const rtl::Variant &myVar);
    static bool IsNumericVariant(const rtl::Variant &myVar); // integer kinds only
    static bool IsMathVariant(const rtl::Variant &myVar);    // numbers, currency and date-time
    static bool IsMathVarType(quint16 VarType);              // as IsMathVariant without date-time
    static bool IsFloatVariant(const rtl::Variant &myVar);
    static bool IsArrayVariant(const rtl::Variant &V);
    static bool IsBooleanVariant(const rtl::Variant &myVar);
    static bool IsDateVariant(const rtl::Variant &myVar);
    static bool VarIsType(const rtl::Variant &V, std::initializer_list<qint32> AVarTypes);
    static bool VarIsInitial(const rtl::Variant &myVar);
    static QString VarToStr(const rtl::Variant &V);
    // Texts: the first "," is the decimal point; reals round halves to even.
    static qint32 VarToInteger(const rtl::Variant &V);
    static qint64 VarToInt64(const rtl::Variant &V);
    static double VarToFloat(const rtl::Variant &V);
    // "True"/"False" texts (any case), otherwise VarToInteger <> 0.
    static bool VarToBoolean(const rtl::Variant &V);
    static rtl::TDateTime VarToDateTime(const rtl::Variant &V);
    // Object references keep the full pointer (Variant::FromObject).
    static quintptr VarToIntObject(const rtl::Variant &V);
    static void *VarToObject(const rtl::Variant &V);
    static rtl::Variant ObjectToVar(const void *Obj);
    // Raises Exception "invalid array dimension" unless V has exactly one dimension.
    static TWideStringArray VarArrayAsStringArray(const rtl::Variant &V);
    // Storage text and JSON text; never raise (empty text on failure).
    static QString VarToStrExt(const rtl::Variant &Value);
    static QString VarToJSONStrExt(const rtl::Variant &Value);
    // Storage text back to a Variant; never raises (Null on failure).
    static rtl::Variant StrToVarExt(const QString &Value, quint16 VarType);
    static rtl::Variant StrToVarExt(const QString &Value, const QString &VarType);
    // BSON bridge; VarToBsonValueByRef never raises (BSON null on failure).
    static BsonValue VarToBsonValueByRef(rtl::Variant &AValue, bool AISO8601DateStrings);
    // An unassigned AValue raises EInvalidOperation; other failures give Null.
    static rtl::Variant BsonValueToVariantByRef(BsonValue &AValue, quint16 AVarType);
    static rtl::Variant BsonValueToVariant(BsonValue AValue, quint16 AVarType);
    // --- end of Variant helpers ---

    // --- Set and rectangle texts ---
    // What the set texts need to know of a set type: the element enumeration's
    // member names in declared order (index = ordinal) and the bytes the set
    // value occupies: 1, 2 or 4 (members 0..7, 0..15, 0..31). Any other size
    // reads as the empty set and cannot be written.
    struct TSetTypeInfo
    {
        QList<QByteArray> Names;
        qint32 Size = 1;
    };
    // Member names in ordinal order, joined by "," (no blanks); Brackets adds "[" "]".
    static QByteArray SetToString(const TSetTypeInfo &Info, const void *SetParam, bool Brackets);
    // Reads such a list (names ignore case; blanks, "[" and "]" tolerated). An unknown
    // name gives the empty set. The result only says whether the set size is supported.
    static bool StringToSet(const TSetTypeInfo &Info, void *SetParam, const QByteArray &Value);

    // Rectangle records and their comma texts. No operation raises: bad items read
    // 0 (StrToRect: -1). Rounding is half to even.
    static TRelRect FloatRect(double Left, double Top, double Right, double Bottom);
    // "Left,Top,Right,Bottom"
    static TRelRect StrToFloatRect(const QString &Rect);
    // "Left,Top,Width,Height"; Right = Left + Width (- 1 when Width > 0), Bottom likewise.
    static TRelRect StrToFloatRectLTWH(const QString &Rect);
    static TAdvRect FloatRectToAdvRect(const TRelRect &Rect);
    static TRect FloatRectToTRect(const TRelRect &Rect);
    static TRelRect TRectToFloatRect(const TRect &Rect);
    // Width = Right - Left + 1, Height = Bottom - Top + 1.
    static TAdvRect AdvRect(qint32 Left, qint32 Top, qint32 Right, qint32 Bottom);
    static QByteArray AdvRectToStr(const TAdvRect &Rect);
    static QByteArray RectToStr(const TRect &Rect);
    static bool IsRectEmpty(const TRect &Rect);
    static bool IsRectEmpty(const TRelRect &Rect);
    static bool IsRectEmpty(const TAdvRect &Rect);
    // "Left,Top,Right,Bottom"; Width = Right - Left, Height = Bottom - Top (no + 1).
    static TAdvRect StrToAdvRect(const QString &Rect);
    // Up to four integers Left, Top, Right, Bottom; "" gives Left -1.
    static TRect StrToRect(const QString &Size);
    // --- end of set and rectangle texts ---
};

} // namespace zq
