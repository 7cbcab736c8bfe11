// Variant kinds, tests and conversions, the storage and JSON texts and the
// bridge to BSON values.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "text/Logging.h"
#include "text/zqBson.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"
#include "text/zqTypes.h"

#include <QtCore/QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

using namespace zq::rtl;

namespace zq {

namespace {

// One row serves both directions, code to name and name to code. The searches stop at the first
// match, so codes and names must each stay unique.
struct VarTypeName
{
    quint16 code;
    const char *name;
};

// Names of exact codes; code 13 and 21 have none of their own.
constexpr VarTypeName kVarTypeNames[] = {
    {varEmpty, "EMPTY"},       {varNull, "NULL"},         {varSmallint, "SMALLINT"},
    {varInteger, "INT"},       {varSingle, "SINGLE"},     {varDouble, "DOUBLE"},
    {varCurrency, "CURRENCY"}, {varDate, "DATE"},         {varOleStr, "UCS2STR"},
    {varDispatch, "DISPATCH"}, {varError, "ERROR"},       {varBoolean, "BOOLEAN"},
    {varVariant, "VARIANT"},   {varShortInt, "SHORTINT"}, {varByte, "BYTE"},
    {varWord, "WORD"},         {varLongWord, "LONGWORD"}, {varInt64, "INT64"},
    {varStrArg, "STRARG"},     {varUStrArg, "USTRARG"},   {varString, "STRING"},
    {varAny, "ANY"},           {varUString, "UCS4STR"},   {varTypeMask, "TYPEMASK"},
    {varArray, "ARRAY"},       {varByRef, "BYREF"},
};

bool isIntegerCode(quint16 t)
{
    // The range ends at varInt64, so varUInt64 is no integer code here. varToText and
    // VarToBsonValueByRef therefore treat it as text.
    return t == varSmallint || t == varInteger || (t >= varShortInt && t <= varInt64);
}

bool isFloatCode(quint16 t)
{
    // Relies on single, double and currency having consecutive codes; varDate follows them and
    // stays outside.
    return t >= varSingle && t <= varCurrency;
}

bool isStringCode(quint16 t)
{
    return t == varOleStr || t == varString || t == varUString;
}

// The numeric reading of texts: the first "," is the decimal point, then a plain
// decimal number (leading blanks, sign, digits, ".", digits, exponent). What
// follows a leading number is ignored; a text without one reads 0.
double readNumberText(const QString &text)
{
    QString s = text;
    // Just the first comma changes: "2,5" reads 2.5, while "1,234.5" becomes "1.234.5" and reads
    // 1.234.
    const qsizetype comma = s.indexOf(u',');
    if (comma >= 0)
        s[comma] = u'.';
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == u' ')
        ++i;
    std::string buf;
    auto digits = [&] {
        const size_t before = buf.size();
        while (i < s.size() && s.at(i) >= u'0' && s.at(i) <= u'9')
            buf.push_back(char(s.at(i++).unicode()));
        return buf.size() - before;
    };
    // std::from_chars accepts a minus sign but no leading plus, so the plus is skipped and not
    // copied.
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-')) {
        if (s.at(i) == u'-')
            buf.push_back('-');
        ++i;
    }
    // Counts the digits on both sides of the point, so ".5" and "5." are numbers while "." or "-"
    // alone reads 0.
    size_t mantissa = digits();
    if (i < s.size() && s.at(i) == u'.') {
        buf.push_back('.');
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return 0;
    if (i < s.size() && (s.at(i) == u'e' || s.at(i) == u'E')) {
        const size_t keep = buf.size();
        const qsizetype back = i;
        buf.push_back('e');
        ++i;
        if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
            buf.push_back(char(s.at(i++).unicode()));
        // An "e" without digits behind it belongs to the ignored rest. The buffer and the position
        // go back to before it, so "2em" reads 2.
        if (digits() == 0) {
            buf.resize(keep);
            i = back;
        }
    }
    double value = 0;
    const auto res = std::from_chars(buf.data(), buf.data() + buf.size(), value);
    // For a number outside the range of double, from_chars leaves value unchanged, so the result
    // is chosen here. A negative exponent means too small: "1e-400" gives 0 and "-1e400" gives
    // minus infinity, which roundToInt64 then refuses.
    if (res.ec == std::errc::result_out_of_range)
        return buf.find('e') != std::string::npos && buf[buf.find('e') + 1] == '-'
                   ? 0.0
                   : (buf.front() == '-' ? -HUGE_VAL : HUGE_VAL);
    return value;
}

// Delphi Round: halves to the even neighbour; out-of-range values raise.
qint64 roundToInt64(double d, quint16 from)
{
    const double r = std::nearbyint(d);
    // Written as a negated range so that NaN raises too. The upper bound is exclusive because 2^63
    // itself is a double but no longer a qint64.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw EVariantOverflowError(
            QStringLiteral("Overflow while converting variant of type (%1) into type (Int64)")
                .arg(VarTypeAsText(from)));
    return qint64(r);
}

qint32 narrowToInt32(qint64 v, quint16 from)
{
    // Raises where a plain cast would silently wrap. The code in from serves the message alone, so
    // that it names the type the caller started with.
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        throw EVariantOverflowError(
            QStringLiteral("Overflow while converting variant of type (%1) into type (Integer)")
                .arg(VarTypeAsText(from)));
    return qint32(v);
}

// The integer of the first groups shared by VarToInteger and VarToInt64;
// false for the codes left to the platform's conversion.
bool toWhole(const Variant &V, bool int64Joins, qint64 &result)
{
    const quint16 t = V.type();
    switch (t) {
    case varSmallint:
    case varInteger:
    case varError:
    case varByte:
        result = V.toInt64();
        return true;
    case varInt64:
        // VarToInteger passes false and leaves Int64 values to V.toInteger(); VarToInt64 passes
        // true and gets the full value here.
        if (!int64Joins)
            return false;
        result = V.toInt64();
        return true;
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
        // Rounds to even instead of cutting: 2.5 gives 2 and 3.5 gives 4. A date counts as its
        // number of days.
        result = roundToInt64(V.toDouble(), t);
        return true;
    case varOleStr:
    case varString:
    case varUString:
        // Text takes the same way as a float, so "2,5" becomes 2.5 and then 2, and text without a
        // leading number becomes 0.
        result = roundToInt64(readNumberText(V.toString()), t);
        return true;
    case varBoolean:
        result = V.toBoolean() ? 1 : 0;
        return true;
    case varNull:
    case varDispatch:
    case varUnknown:
        // Null and object references count as 0. varEmpty is not in this group and goes to the
        // platform's conversion.
        result = 0;
        return true;
    default:
        return false;
    }
}

bool hasDatePart(double d)
{
    // The whole part of the value is the day, so a date on day 0 counts as no date: 0.75 is simply
    // 18:00.
    return std::trunc(d) != 0;
}

bool hasTimePart(double d)
{
    return d - std::trunc(d) != 0;
}

// The JSON date-time form as VarToJSONStrExt writes it ("yyyy-mm-ddThh:nn:ss.zzzZ"),
// read back as written: the writer does not convert to UTC, so neither does this.
bool readJsonDateTime(const QString &text, TDateTime &result)
{
    static const QRegularExpression re(QStringLiteral(
        "^\\s*(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}).(\\d{2}).(\\d{2})(?:\\.(\\d{1,3}))?Z?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    auto num = [&](int n) { return m.captured(n).toInt(); };
    int msec = 0;
    // The fraction is optional and its digits are scaled by position: ".5" is 500 ms, ".25" is 250
    // and ".007" is 7.
    if (m.hasCaptured(7)) {
        const QString z = m.captured(7);
        msec = z.toInt() * (z.size() == 1 ? 100 : z.size() == 2 ? 10 : 1);
    }
    // The pattern checks just the digit layout; a month 13 matches it and has to be refused here.
    return TryEncodeDateTime(num(1), num(2), num(3), num(4), num(5), num(6), msec, result);
}

// BSON date-times count milliseconds from 1970-01-01; the value is taken as UTC.
constexpr qint64 kUnixEpochStampMSecs = qint64(UnixDateDelta + DateDelta) * MSecsPerDay;

qint64 dateTimeToUnixMSecs(TDateTime value)
{
    // Both terms are whole milliseconds on the same day count, so the subtraction is exact.
    // 1970-01-02 00:00 gives 86400000, and earlier dates than 1970 give negative values.
    return TimeStampToMSecs(DateTimeToTimeStamp(value)) - kUnixEpochStampMSecs;
}

TDateTime unixMSecsToDateTime(qint64 msecs)
{
    // Exact inverse of the offset above; both directions must keep using the same constant.
    return TimeStampToDateTime(MSecsToTimeStamp(msecs + kUnixEpochStampMSecs));
}

} // namespace

// --- Names and tests ----------------------------------------------------------

quint16 TzqTypes::GetVarType(const Variant &Value)
{
    return Value.type();
}

QString TzqTypes::GetVarTypeStr(quint16 VarType)
{
    // Matches exact codes, so a code combined with the array or by-reference flag finds no row and
    // is named UNKNOWN. GetVarTypeFromStr turns that name into varUnknown, not back into the
    // original code.
    for (const VarTypeName &n : kVarTypeNames)
        if (n.code == VarType)
            return QLatin1StringView(n.name);
    return QStringLiteral("UNKNOWN");
}

quint16 TzqTypes::GetVarTypeFromStr(const QString &VarType, quint16 Default)
{
    // Names come back as they were written, in capitals: found without a copy.
    for (const VarTypeName &n : kVarTypeNames)
        if (VarType == QLatin1StringView(n.name))
            return n.code;
    // The second pass is for names typed differently, such as " int ". The words tested after it
    // are accepted on input but never written: "BOOL" comes back from GetVarTypeStr as "BOOLEAN".
    const QString name = UpperCaseStr(VarType.trimmed());
    for (const VarTypeName &n : kVarTypeNames)
        if (name == QLatin1StringView(n.name))
            return n.code;
    if (name == u"BOOL")
        return varBoolean;
    if (name == u"FLOAT" || name == u"REAL")
        return varDouble;
    if (name == u"TIME")
        return varDate;
    if (name == u"UNKNOWN")
        return varUnknown;
    return Default;
}

quint16 TzqTypes::GetVarTypeFromFieldDataType(TzqFieldDataType DataType)
{
    switch (DataType) {
    case zqFDT_Date:
        return varDate;
    case zqFDT_Float:
        return varDouble;
    case zqFDT_Currency:
        return varCurrency;
    case zqFDT_Boolean:
        return varBoolean;
    case zqFDT_Text:
    case zqFDT_VarChar:
    case zqFDT_Numeric:
        // Numeric fields are carried as text like the two text types, so they share the string
        // code.
        break;
    }
    return varOleStr;
}

bool TzqTypes::IsStringVariant(const Variant &myVar)
{
    const quint16 t = myVar.type();
    return isStringCode(t) || t == varStrArg || t == varUStrArg;
}

bool TzqTypes::IsNumericVariant(const Variant &myVar)
{
    const quint16 t = myVar.type();
    return t == varSmallint || t == varInteger || (t >= varShortInt && t <= varUInt64);
}

bool TzqTypes::IsMathVariant(const Variant &myVar)
{
    const quint16 t = myVar.type();
    // This range runs up to varDate, so a date variant counts as math here, while IsMathVarType
    // stops at varCurrency and says no to the date code.
    return (t >= varSmallint && t <= varDate) || (t >= varShortInt && t <= varUInt64);
}

bool TzqTypes::IsMathVarType(quint16 VarType)
{
    return (VarType >= varSmallint && VarType <= varCurrency) ||
           (VarType >= varShortInt && VarType <= varUInt64);
}

bool TzqTypes::IsFloatVariant(const Variant &myVar)
{
    return isFloatCode(myVar.type());
}

bool TzqTypes::IsArrayVariant(const Variant &V)
{
    return VarIsArray(V) && VarArrayDimCount(V) >= 1;
}

bool TzqTypes::IsBooleanVariant(const Variant &myVar)
{
    return myVar.type() == varBoolean;
}

bool TzqTypes::IsDateVariant(const Variant &myVar)
{
    return myVar.type() == varDate;
}

bool TzqTypes::VarIsType(const Variant &V, std::initializer_list<qint32> AVarTypes)
{
    // Looks through a reference to the value behind it; the tests above judge the variant's own
    // code.
    const quint16 t = V.deref().type();
    for (const qint32 code : AVarTypes)
        if (qint32(t) == code)
            return true;
    return false;
}

bool TzqTypes::VarIsInitial(const Variant &myVar)
{
    return myVar.isEmpty() || myVar.isNull();
}

// --- Conversions --------------------------------------------------------------

QString TzqTypes::VarToStr(const Variant &V)
{
    return rtl::VarToStr(V);
}

qint32 TzqTypes::VarToInteger(const Variant &V)
{
    qint64 v = 0;
    // The codes toWhole handles are narrowed with a range check that raises on overflow; the
    // others are left to the variant's own conversion.
    if (toWhole(V, false, v))
        return narrowToInt32(v, V.type());
    return V.toInteger();
}

qint64 TzqTypes::VarToInt64(const Variant &V)
{
    qint64 v = 0;
    if (toWhole(V, true, v))
        return v;
    return V.toInteger();
}

double TzqTypes::VarToFloat(const Variant &V)
{
    const quint16 t = V.type();
    if ((t >= varSmallint && t <= varDate) || t == varError || t == varByte)
        return V.toDouble();
    // Goes through the same reader as VarToInteger, so "2,5" reads 2.5 whatever the locale, and
    // text without a number reads 0.
    if (isStringCode(t))
        return readNumberText(V.toString());
    if (t == varBoolean)
        return V.toBoolean() ? 1.0 : 0.0;
    if (t == varNull || t == varDispatch || t == varUnknown)
        return 0.0;
    return V.toDouble();
}

bool TzqTypes::VarToBoolean(const Variant &V)
{
    // The words are this system's own Boolean texts; numbers follow after them.
    if (isStringCode(V.type())) {
        // The words have to come first, because "True" read as a number is 0 and would turn into
        // false. Other text is judged by its rounded number: "2" is true, "yes" and "0,4" are
        // false.
        const QString s = V.toString();
        if (s.compare(u"True", Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(u"False", Qt::CaseInsensitive) == 0)
            return false;
    }
    return VarToInteger(V) != 0;
}

TDateTime TzqTypes::VarToDateTime(const Variant &V)
{
    return V.toDateTime();
}

quintptr TzqTypes::VarToIntObject(const Variant &V)
{
    const quint16 t = V.deref().type();
    // Object references give their address as a number. Other values go through the 64-bit
    // conversion.
    if (t == varUnknown || t == varDispatch)
        return reinterpret_cast<quintptr>(V.toObject());
    // Integers that older stores keep as references are widened, never cut.
    return quintptr(VarToInt64(V));
}

void *TzqTypes::VarToObject(const Variant &V)
{
    return reinterpret_cast<void *>(VarToIntObject(V));
}

Variant TzqTypes::ObjectToVar(const void *Obj)
{
    return Variant::FromObject(Obj);
}

TWideStringArray TzqTypes::VarArrayAsStringArray(const Variant &V)
{
    if (VarArrayDimCount(V) != 1)
        throw Exception(QStringLiteral("invalid array dimension"));
    // The lower bound need not be 0; element low lands at index 0 of the result. An empty array
    // has high = low - 1, which reserves nothing and skips the loop.
    const int low = VarArrayLowBound(V, 1);
    const int high = VarArrayHighBound(V, 1);
    TWideStringArray result;
    result.reserve(qMax(0, high - low + 1));
    for (int i = low; i <= high; ++i)
        result.append(rtl::VarToStr(VarArrayGet(V, {i})));
    return result;
}

// --- Storage and JSON texts ---------------------------------------------------

namespace {

QString dateTimeText(TDateTime d, bool json)
{
    const double v = d.value();
    // The parts present choose the form, and json changes just the form with both. T and Z are
    // added outside the format strings so that they are not taken for format letters. The storage
    // form has no milliseconds.
    if (hasTimePart(v) && hasDatePart(v)) {
        if (json)
            return FormatDateTime(QStringLiteral("yyyy-mm-dd"), d) + u'T' +
                   FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), d) + u'Z';
        return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), d);
    }
    // Reached with at most one part present. The value 0 has neither and is written as the time
    // 00:00:00.
    if (!hasDatePart(v))
        return FormatDateTime(QStringLiteral("hh:nn:ss"), d);
    return FormatDateTime(QStringLiteral("yyyy-mm-dd"), d);
}

QString varToText(const Variant &Value, bool json)
{
    try {
        const quint16 t = Value.type();
        // Empty and null both become the empty text, which is also the result after a caught
        // error; a caller cannot tell the three apart.
        if (t == varEmpty || t == varNull)
            return QString();
        if (isIntegerCode(t))
            return QString::fromLatin1(TzqConversion::IntToStr(Value.toInt64()));
        if (isFloatCode(t))
            return QString::fromLatin1(TzqConversion::FloatToStr(Value));
        if (t == varDate)
            return dateTimeText(Value.toDateTime(), json);
        if (t == varBoolean)
            return TzqConversion::BoolToStr(Value.toBoolean());
        // The remaining codes, strings among them, use the general conversion.
        return rtl::VarToStr(Value);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcText);
        return QString();
    }
}

} // namespace

QString TzqTypes::VarToStrExt(const Variant &Value)
{
    return varToText(Value, false);
}

QString TzqTypes::VarToJSONStrExt(const Variant &Value)
{
    return varToText(Value, true);
}

Variant TzqTypes::StrToVarExt(const QString &Value, quint16 VarType)
{
    try {
        // Without a type an empty text stands for Null, and other text is kept as a string.
        if (VarType == varEmpty || VarType == varNull)
            return Value.isEmpty() ? Variant::Null() : Variant(Value);
        // The result is built from a qint64 whichever integer code was asked for, so the requested
        // width is not restored.
        if (isIntegerCode(VarType))
            return Variant(qint64(TzqConversion::StrToInt(Value, -1)));
        if (isFloatCode(VarType))
            return Variant(TzqConversion::StrToReal(Value, false, 0));
        if (VarType == varDate) {
            // Zero means "not read yet". Each later reader runs just while the value is still 0,
            // so the order is marked text with "#" or "h", then the JSON form, then the list of
            // formats.
            TDateTime result(0);
            if (Value.contains(u'#') || Value.contains(u'h'))
                result = TzqDateTime::TimeStampStrToDateTime(Value);
            // Our own JSON text reads back whole (the format readers would drop its milliseconds).
            if (result.value() == 0) {
                TDateTime json;
                if (readJsonDateTime(Value, json))
                    result = json;
            }
            if (result.value() == 0) {
                const TFormatSettings &fs = FormatSettings();
                result = TzqDateTime::StrToDateTimeExt(
                    Value,
                    QList<QString>{QStringLiteral("yyyy-mm-dd"), TzqDateTime::ShortDateFormat(),
                                   QStringLiteral("dd.mm.yyyy")},
                    QList<QString>{QStringLiteral("hh:nn:ss"), fs.LongTimeFormat}, TDateTime(0));
            }
            return Variant(result);
        }
        if (VarType == varBoolean)
            return Variant(TzqConversion::StrToBool(Value));
        return Variant(Value);
    } catch (...) {
        // Errors from the readers end here: they are logged and the caller receives Null.
        ZQ_LOG_CAUGHT(lcText);
        return Variant::Null();
    }
}

Variant TzqTypes::StrToVarExt(const QString &Value, const QString &VarType)
{
    QString name = VarType;
    // The prefix is removed in exactly this spelling. A name that is still unknown afterwards maps
    // to varUnknown, which no branch of the other overload handles, so the text is kept as a
    // string.
    if (name.startsWith(QLatin1StringView("CDT_")))
        name.remove(0, 4);
    return StrToVarExt(Value, GetVarTypeFromStr(name, varUnknown));
}

// --- BSON bridge --------------------------------------------------------------

BsonValue TzqTypes::VarToBsonValueByRef(Variant &AValue, bool AISO8601DateStrings)
{
    try {
        const quint16 t = AValue.type();
        if (t == varEmpty || t == varNull)
            return BsonValue::Null();
        // Integer codes of every width are stored as BSON Int64, so the original width is not
        // recorded.
        if (isIntegerCode(t))
            return BsonValue::Int64(VarToInt64(AValue));
        if (isFloatCode(t))
            return BsonValue::Double(VarToFloat(AValue));
        if (t == varDate) {
            // The caller chooses between a readable string and a BSON date-time. Reading the
            // string back as a date requires passing varDate to BsonValueToVariantByRef, since the
            // stored type is then simply String.
            if (AISO8601DateStrings)
                return BsonValue::String(TzqDateTime::DateTimeToISO8601Str(AValue.toDateTime()));
            return BsonValue::DateTime(dateTimeToUnixMSecs(AValue.toDateTime()));
        }
        if (t == varBoolean)
            return BsonValue::Boolean(VarToBoolean(AValue));
        return BsonValue::String(VarToStr(AValue));
    } catch (...) {
        ZQ_LOG_CAUGHT(lcText);
        return BsonValue::Null();
    }
}

Variant TzqTypes::BsonValueToVariantByRef(BsonValue &AValue, quint16 AVarType)
{
    // Stands before the try block so that this error reaches the caller; errors raised inside it
    // are logged and become Null.
    if (!AValue.isAssigned())
        throw EInvalidOperation(QStringLiteral("BSON value is not assigned"));
    try {
        switch (AValue.type()) {
        case BsonType::Double:
            return Variant(AValue.asDouble());
        case BsonType::String:
            // The requested type matters for strings alone; the other BSON types decide the result
            // by themselves.
            if (AVarType == varDate)
                return Variant(TzqDateTime::ISO8601ToDateTime(AValue.asString(), false));
            return Variant(AValue.asString());
        case BsonType::Binary: {
            const QByteArray bytes = AValue.asBinary();
            // The bounds are inclusive, so n bytes use 0 to n - 1, and empty data gives the bounds
            // 0 to -1 and no loop pass. The quint8 cast keeps byte 0xFF as 255 instead of -1.
            Variant result = VarArrayCreate({0, int(bytes.size()) - 1}, varByte);
            for (qsizetype i = 0; i < bytes.size(); ++i)
                result.setAt(int(i), Variant(quint8(bytes.at(i))));
            return result;
        }
        case BsonType::ObjectId:
            return Variant(AValue.objectIdHex());
        case BsonType::Boolean:
            return Variant(AValue.asBoolean());
        case BsonType::DateTime:
            return Variant(unixMSecsToDateTime(AValue.asDateTime()));
        case BsonType::Int32:
            return Variant(AValue.asInt32());
        case BsonType::Timestamp:
            // A BSON timestamp holds seconds in its upper 32 bits and a counter in the lower ones;
            // the counter is dropped.
            return Variant(qint32(quint32(AValue.asTimestamp() >> 32)));
        case BsonType::Int64:
            return Variant(qint64(AValue.asInt64()));
        default:
            // BSON types without a case, such as documents and arrays, become Null without a log
            // entry.
            return Variant::Null();
        }
    } catch (...) {
        ZQ_LOG_CAUGHT(lcText);
        return Variant::Null();
    }
}

Variant TzqTypes::BsonValueToVariant(BsonValue AValue, quint16 AVarType)
{
    // Taking the value as a parameter lets callers pass a temporary, which cannot bind to the
    // non-const reference of the other method.
    return BsonValueToVariantByRef(AValue, AVarType);
}

} // namespace zq
