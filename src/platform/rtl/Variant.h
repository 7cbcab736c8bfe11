#pragma once

#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <initializer_list>
#include <memory>

namespace zq::rtl {

// A tagged value as scripts, settings and records carry it: an OLE type code and the value. Empty
// (unassigned) and Null are different values. Scalars live inline (no heap);
// texts are implicitly shared Qt strings; arrays are copy-on-write.
using TVarType = quint16;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varDecimal = 0x000E;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varUInt64 = 0x0015;
constexpr TVarType varStrArg = 0x0048;
constexpr TVarType varUStrArg = 0x004A;
constexpr TVarType varString = 0x0100;
constexpr TVarType varAny = 0x0101;
constexpr TVarType varUString = 0x0102;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;

enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

struct VarArrayData;

class Variant
{
public:
    Variant() noexcept {}
    Variant(const Variant &other);
    Variant(Variant &&other) noexcept;
    Variant &operator=(const Variant &other);
    Variant &operator=(Variant &&other) noexcept;
    ~Variant();

    Variant(bool value) noexcept;
    Variant(qint8 value) noexcept;              // varShortInt
    Variant(quint8 value) noexcept;             // varByte
    Variant(qint16 value) noexcept;             // varSmallint
    Variant(quint16 value) noexcept;            // varWord
    Variant(qint32 value) noexcept;             // varInteger
    Variant(quint32 value) noexcept;            // varLongWord
    Variant(long value) noexcept;               // varInt64
    Variant(unsigned long value) noexcept;      // varUInt64
    Variant(long long value) noexcept;          // varInt64
    Variant(unsigned long long value) noexcept; // varUInt64
    Variant(float value) noexcept;              // varSingle
    Variant(double value) noexcept;             // varDouble
    Variant(Currency value) noexcept;
    Variant(TDateTime value) noexcept;
    Variant(const QString &value); // varUString
    Variant(QString &&value) noexcept;
    Variant(const char *utf8);      // varUString
    Variant(const char16_t *utf16); // varUString
    Variant(QLatin1StringView value);
    Variant(const QByteArray &value); // varString (8-bit text)
    Variant(QChar value);             // varUString of one character
    Variant(const void *) = delete;   // no silent pointer-to-bool
    Variant(char) = delete;           // would promote to Integer: say QChar or qint8
    Variant(char16_t) = delete;

    static Variant Null();
    // A UTF-16 OLE string (varOleStr); same text behaviour as varUString.
    static Variant OleStr(const QString &value);
    // An error code (varError), as error results travel between scripts and engines.
    static Variant Error(qint32 code);
    // A non-owning reference to an object (varUnknown); the full pointer is kept.
    static Variant FromObject(const void *object);
    // A reference to another Variant (varByRef | varVariant); the target must outlive it.
    static Variant ByRef(Variant *target);

    TVarType type() const noexcept { return m_type; }
    bool isEmpty() const noexcept;
    bool isNull() const noexcept;

    // Delphi conversion rules; failures raise EVariantTypeCastError, range
    // errors EVariantOverflowError. Empty converts to 0 / "" / False; Null
    // raises for every target except text (VarToStr gives "").
    // Boolean True is -1 as an integer (the OLE truth value).
    qint32 toInteger() const;
    qint64 toInt64() const;
    quint64 toUInt64() const;
    double toDouble() const;
    Currency toCurrency() const;
    TDateTime toDateTime() const;
    bool toBoolean() const;
    QString toString() const;       // as VarToStr
    QByteArray toByteArray() const; // 8-bit text: the text form in the ANSI page (windows-1252)
    // The text an OleStr or UString value holds, without a copy, for code that only reads
    // it; null for every other type (a reference to a text included).
    const QString *storedText() const noexcept;
    void *toObject() const; // empty/null give nullptr; varUnknown its reference
    template <typename T> T *toObjectAs() const { return static_cast<T *>(toObject()); }

    // The value this references (for varByRef | varVariant), else *this.
    const Variant &deref() const noexcept;

    // Same type code and same stored value; never converts, never raises.
    // Use this where records holding Variants compare for identity.
    bool isIdentical(const Variant &other) const noexcept;

    // Array elements (see VarArray* below); index per dimension.
    Variant at(int i) const;
    Variant at(int i, int j) const;
    void setAt(int i, const Variant &value);
    void setAt(int i, int j, const Variant &value);

    // Comparison with Delphi rules: Null equals only Null and is less than any
    // other value; Empty compares as 0 or ""; text against a number compares
    // as numbers; text against text is case-sensitive (ordinal UTF-16).
    // Raises EVariantTypeCastError when a text cannot be read as the number.
    friend bool operator==(const Variant &a, const Variant &b);
    friend bool operator<(const Variant &a, const Variant &b);
    friend bool operator>(const Variant &a, const Variant &b) { return b < a; }
    friend bool operator<=(const Variant &a, const Variant &b);
    friend bool operator>=(const Variant &a, const Variant &b) { return b <= a; }

    // Arithmetic with Delphi rules: Null in, Null out; text + text joins;
    // text with a number reads the text as a number; integer results widen to
    // Int64 rather than overflow; "/" always gives a Double.
    friend Variant operator+(const Variant &a, const Variant &b);
    friend Variant operator-(const Variant &a, const Variant &b);
    friend Variant operator*(const Variant &a, const Variant &b);
    friend Variant operator/(const Variant &a, const Variant &b);
    Variant operator-() const;
    Variant &operator+=(const Variant &b) { return *this = *this + b; }
    Variant &operator-=(const Variant &b) { return *this = *this - b; }

    // Qt edges.
    QVariant toQVariant() const;
    static Variant fromQVariant(const QVariant &value);

private:
    friend struct VarAccess;
    // One 8-byte scalar or one Qt string / array handle, chosen by m_type:
    // texts (OleStr, UString) hold a QString, varString a QByteArray, arrays a
    // shared handle; every other code a scalar. 32 bytes in all.
    union Storage {
        qint64 i = 0;
        quint64 u;
        double d;
        const void *p;
        alignas(QString) unsigned char text[sizeof(QString)];
        alignas(QByteArray) unsigned char bytes[sizeof(QByteArray)];
        alignas(std::shared_ptr<VarArrayData>) unsigned char array[sizeof(std::shared_ptr<VarArrayData>)];
    };
    void destroy() noexcept;
    void copyFrom(const Variant &other);
    void moveFrom(Variant &other) noexcept;

    Storage m_u;
    TVarType m_type = varEmpty;
};

Variant Null();
Variant Unassigned();

TVarType VarType(const Variant &v);
QString VarTypeAsText(TVarType type); // "Integer", "UnicodeString", "Array Variant", ...
bool VarIsEmpty(const Variant &v);
bool VarIsNull(const Variant &v);
bool VarIsClear(const Variant &v);   // empty, or an object reference to nothing
bool VarIsNumeric(const Variant &v); // ordinal or float kinds (booleans yes, dates no)
bool VarIsOrdinal(const Variant &v); // integer kinds and booleans
bool VarIsFloat(const Variant &v);   // single, double, currency
bool VarIsStr(const Variant &v);     // OleStr, String, UString
bool VarIsArray(const Variant &v);
bool VarIsType(const Variant &v, TVarType type);

QString VarToStr(const Variant &v);                                 // Null -> ""
QString VarToStrDef(const Variant &v, const QString &defaultValue); // Null -> default
Variant VarAsType(const Variant &v, TVarType type);                 // converts, raising as above
TVariantRelationship VarCompareValue(const Variant &a, const Variant &b);
bool VarSameValue(const Variant &a, const Variant &b);

// Variant arrays. Bounds are given as pairs: {low, high} or {low1, high1, low2, high2}.
Variant VarArrayCreate(std::initializer_list<int> bounds, TVarType elementType);
Variant VarArrayCreate(const QList<int> &bounds, TVarType elementType);
Variant VarArrayOf(const QList<Variant> &values); // bounds 0..n-1, elements of type Variant
int VarArrayDimCount(const Variant &v);           // 0 for a non-array
int VarArrayLowBound(const Variant &v, int dim);  // dim from 1
int VarArrayHighBound(const Variant &v, int dim);
Variant VarArrayGet(const Variant &v, std::initializer_list<int> indices);
void VarArrayPut(Variant &v, const Variant &value, std::initializer_list<int> indices);
void VarArrayRedim(Variant &v, int highBound); // last dimension's high bound

} // namespace zq::rtl
