/*
 * Reads, writes, lists, renames and deletes registry values and keys, working on Variants. On
 * writing, the Variant's type picks the registry type, and real numbers and dates go in as text;
 * on reading, the stored type leads and the type of the caller's Default decides whether that text
 * or number becomes a real, a date or a Boolean. The operations share no state: each works through
 * a TRegistry of its own, opened for reading or for full access as needed. Exceptions do not leave
 * the public methods; they are logged and turned into Default or False.
 */
#include "system/zqRegistry.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "system/Logging.h"
#include "text/zqConversion.h"

#include <charconv>

using namespace zq::rtl;
using namespace zq::registry;

namespace zq {

namespace {

// Real texts: the 23-character scientific form (Decimals 255, passed as -1).
constexpr TRoundToRange kRealDecimals = -1;

bool isFloatType(TVarType t)
{
    return t == varSingle || t == varDouble || t == varCurrency;
}

// Includes varBoolean and varLongWord, which need their own conversions, so writeValue and
// verifyValue must test for those two before asking here.
bool isDwordType(TVarType t)
{
    switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varBoolean:
        return true;
    default:
        return false;
    }
}

// Pads with zeros but never cuts: twoDigits(7, 3) gives "007", while a number wider than width
// keeps all its digits.
QString twoDigits(int n, int width = 2)
{
    return QString::number(n).rightJustified(width, u'0');
}

// "yyyy-mm-dd", and the time of day when there is one: a stored date keeps its time.
QString dateText(TDateTime value)
{
    quint16 y, m, d, h, n, s, z;
    DecodeDateTime(value, y, m, d, h, n, s, z);
    QString text = twoDigits(y, 4) + u'-' + twoDigits(m) + u'-' + twoDigits(d);
    // A time of exactly midnight is left out, so such a value is stored as the date alone;
    // milliseconds appear only when they are not 0.
    if (h || n || s || z) {
        text += u' ' + twoDigits(h) + u':' + twoDigits(n) + u':' + twoDigits(s);
        if (z)
            text += u'.' + twoDigits(z, 3);
    }
    return text;
}

// Reads minDigits to maxDigits digits at pos. On success pos stands after them; on failure pos and
// out stay as they were. Digits beyond maxDigits are left for the caller, whose next separator
// test then rejects them: "123" with a maximum of 2 reads 12 and stops at the 3.
bool readNumber(QStringView s, qsizetype &pos, int minDigits, int maxDigits, int &out)
{
    qsizetype end = pos;
    // isDigit also accepts digits of other scripts, which would not survive toLatin1 and
    // from_chars; the test against 128 keeps to ASCII.
    while (end < s.size() && end - pos < maxDigits && s[end].isDigit() && s[end].unicode() < 128)
        ++end;
    if (end - pos < minDigits)
        return false;
    const QByteArray digits = s.mid(pos, end - pos).toLatin1();
    out = 0;
    std::from_chars(digits.constData(), digits.constData() + digits.size(), out);
    pos = end;
    return true;
}

// Date in a fixed field order with one separator, optionally followed by
// " hh:nn", " hh:nn:ss" or " hh:nn:ss.zzz".
bool readFixedDate(QStringView s, bool yearFirst, QChar sep, TDateTime &result)
{
    qsizetype pos = 0;
    int a = 0, b = 0, c = 0;
    // The conditions rely on their order: pos is checked against the end before each s[pos++], and
    // each step starts where the last one stopped. For "05.03.2024" this leaves a = 5, b = 3, c =
    // 2024; with yearFirst, a is the year and c the day.
    if (!readNumber(s, pos, yearFirst ? 4 : 1, yearFirst ? 4 : 2, a) || pos >= s.size() || s[pos++] != sep ||
        !readNumber(s, pos, 1, 2, b) || pos >= s.size() || s[pos++] != sep ||
        !readNumber(s, pos, yearFirst ? 1 : 4, yearFirst ? 2 : 4, c))
        return false;
    int h = 0, n = 0, sec = 0, ms = 0;
    if (pos < s.size()) {
        if (s[pos++] != u' ' || !readNumber(s, pos, 1, 2, h) || pos >= s.size() || s[pos++] != u':' ||
            !readNumber(s, pos, 2, 2, n))
            return false;
        // The text may end after the minutes or after the seconds; anything else that follows must
        // start with the expected separator, so trailing characters make the whole text fail.
        if (pos < s.size() && (s[pos++] != u':' || !readNumber(s, pos, 2, 2, sec)))
            return false;
        if (pos < s.size() && (s[pos++] != u'.' || !readNumber(s, pos, 1, 3, ms) || pos != s.size()))
            return false;
    }
    return yearFirst ? TryEncodeDateTime(a, b, c, h, n, sec, ms, result)
                     : TryEncodeDateTime(c, b, a, h, n, sec, ms, result);
}

// The stored text as a date: "yyyy-mm-dd", "dd.mm.yyyy", then the computer's
// short date format; each may carry a time of day.
bool readDate(const QString &text, TDateTime &result)
{
    const QString s = text.trimmed();
    if (readFixedDate(s, true, u'-', result) || readFixedDate(s, false, u'.', result))
        return true;
    // An exception from the conversion counts as "no date" here, so readValue can answer with
    // Default in the ordinary way.
    try {
        return TryStrToDateTime(s, result, FormatSettings());
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

// The value written for v and its registry type.
void writeValue(TRegistry &reg, const QString &name, const Variant &v, QString &writtenText)
{
    const TVarType t = VarType(v) & varTypeMask;
    if (VarIsArray(v))
        throw EVariantTypeCastError(QStringLiteral("arrays are not stored in the registry"));
    // The order of the tests matters, since isDwordType would also accept the Boolean and the
    // unsigned 32-bit type. Unsigned values keep their bits in the signed write: 4294967295 goes
    // in as -1, and verifyValue casts it back before comparing.
    if (t == varBoolean)
        reg.WriteBool(name, v.toBoolean());
    else if (t == varLongWord)
        reg.WriteInteger(name, qint32(quint32(v.toUInt64())));
    else if (isDwordType(t))
        reg.WriteInteger(name, v.toInteger());
    else if (t == varInt64 || t == varUInt64)
        reg.WriteInt64(name, t == varUInt64 ? qint64(v.toUInt64()) : v.toInt64());
    else if (isFloatType(t)) {
        // writtenText is set only in the branches that store text; it hands verifyValue the exact
        // characters to expect.
        writtenText = QString::fromLatin1(TzqConversion::RealToStr(v.toDouble(), kRealDecimals));
        reg.WriteString(name, writtenText);
    } else if (t == varDate) {
        writtenText = dateText(v.toDateTime());
        reg.WriteString(name, writtenText);
    } else {
        writtenText = VarToStr(v);
        reg.WriteString(name, writtenText);
    }
}

// Reads the value back and compares it, with the types tested in the same order as in writeValue;
// a change to one needs the same change in the other. Reals and dates are compared as text, so
// rounding on the way to text does not count as a mismatch.
bool verifyValue(const TRegistry &reg, const QString &name, const Variant &v, const QString &writtenText)
{
    const TVarType t = VarType(v) & varTypeMask;
    if (t == varBoolean)
        return reg.ReadBool(name) == v.toBoolean();
    if (t == varLongWord)
        return quint32(reg.ReadInteger(name)) == quint32(v.toUInt64());
    if (isDwordType(t))
        return reg.ReadInteger(name) == v.toInteger();
    if (t == varInt64)
        return reg.ReadInt64(name) == v.toInt64();
    if (t == varUInt64)
        return quint64(reg.ReadInt64(name)) == v.toUInt64();
    return reg.ReadString(name) == writtenText;
}

// Texts of a multi-string (or unknown) value: each followed by CR LF, up to the first empty one.
QString stringsOf(const QByteArray &data)
{
    QString out;
    const auto *p = reinterpret_cast<const QChar *>(data.constData());
    // Counts UTF-16 units; an odd last byte is dropped.
    const qsizetype units = data.size() / 2;
    qsizetype start = 0;
    // Runs one step past the last unit so that a final text without a terminator is still added.
    // For the units A, 0, B, 0, 0 the result is "A", CR LF, "B", CR LF: the zero at i = 4 equals
    // start, which is the empty text that ends the list.
    for (qsizetype i = 0; i <= units; ++i) {
        if (i == units || p[i].unicode() == 0) {
            if (i == start)
                break;
            out += QStringView(p + start, i - start);
            out += QStringLiteral("\r\n");
            start = i + 1;
        }
    }
    return out;
}

// The stored type decides what comes back. Default's type only selects real, date or Boolean
// readings, so a number stored as text is returned as text when Default is an integer.
Variant readValue(const TRegistry &reg, const QString &name, const Variant &Default)
{
    quint32 type = 0;
    const QByteArray raw = reg.ReadRawData(name, &type);
    const TVarType want = VarType(Default) & varTypeMask;
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        const QString text = reg.ReadString(name);
        if (isFloatType(want))
            return TzqConversion::StrToReal(text, true, 0); // raises on a bad number: Default
        if (want == varDate) {
            TDateTime d;
            // A text that is no date gives Default, as every failed read does.
            return readDate(text, d) ? Variant(d) : Default;
        }
        return text;
    }
    case REG_DWORD:
        if (want == varBoolean)
            return reg.ReadInteger(name) != 0;
        return reg.ReadInteger(name);
    case REG_QWORD:
        if (want == varBoolean)
            return reg.ReadInt64(name) != 0;
        return Variant(qint64(reg.ReadInt64(name)));
    case REG_BINARY:
        return raw;
    default:
        return stringsOf(raw);
    }
}

} // namespace

Variant TzqRegistry::GetValue(HKEY MyRootKey, const QString &Key, const QString &Attribute,
                              const Variant &Default, bool CanCreate)
{
    try {
        TRegistry reg(KEY_READ);
        reg.SetRootKey(MyRootKey);
        // A missing key gives Default before CanCreate is looked at; CanCreate therefore does not
        // create keys that are absent at this point.
        if (!reg.KeyExists(Key))
            return Default;
        if (!reg.OpenKeyReadOnly(Key) || !reg.ValueExists(Attribute)) {
            // SetValue opens its own TRegistry with full access, as this one may only read. Its
            // result is ignored: the caller gets Default whether or not the write succeeded.
            if (CanCreate)
                SetValue(MyRootKey, Key, Attribute, Default, false);
            return Default;
        }
        return readValue(reg, Attribute, Default);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return Default;
    }
}

// Creates the key when it is missing. Failures inside are thrown so that they share the logging
// and the False below; when only the verification fails, the value already written is not taken
// back.
bool TzqRegistry::SetValue(HKEY MyRootKey, const QString &Key, const QString &Attribute, const Variant &Value,
                           bool Verify)
{
    try {
        TRegistry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(MyRootKey);
        if (!reg.OpenKey(Key, true))
            throw ERegistryException(QStringLiteral("cannot open key ") + Key);
        QString written;
        writeValue(reg, Attribute, Value, written);
        if (Verify && !verifyValue(reg, Attribute, Value, written))
            throw ERegistryException(QStringLiteral("verify exception"));
        return true;
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

// False stands both for a missing value and for an error while looking.
bool TzqRegistry::ValueExists(HKEY MyRootKey, const QString &Key, const QString &Attribute)
{
    try {
        TRegistry reg(KEY_READ);
        reg.SetRootKey(MyRootKey);
        return reg.OpenKeyReadOnly(Key) && reg.ValueExists(Attribute);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

bool TzqRegistry::KeyExists(HKEY MyRootKey, const QString &Key)
{
    try {
        TRegistry reg(KEY_READ);
        reg.SetRootKey(MyRootKey);
        return reg.KeyExists(Key);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

bool TzqRegistry::DeleteValue(HKEY MyRootKey, const QString &Key, const QString &Attribute, bool Verify)
{
    try {
        TRegistry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(MyRootKey);
        // A value under a missing key is already gone, which counts as success.
        if (!reg.KeyExists(Key))
            return true;
        if (!reg.OpenKey(Key, false))
            return false;
        const bool deleted = reg.DeleteValue(Attribute);
        // With Verify the answer is whether the value is absent afterwards, looked up through a
        // separate TRegistry, and not what the deletion itself reported.
        if (Verify)
            return !ValueExists(MyRootKey, Key, Attribute);
        return deleted;
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

bool TzqRegistry::DeleteKey(HKEY MyRootKey, const QString &Key)
{
    try {
        TRegistry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(MyRootKey);
        return reg.DeleteKey(Key);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

bool TzqRegistry::RenameKey(HKEY MyRootKey, const QString &OldKey, const QString &NewKey)
{
    try {
        TRegistry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(MyRootKey);
        // The normalised paths serve only as a check. It must come before the existence tests,
        // which would otherwise answer True for a malformed path that matches no key.
        QString oldNorm, newNorm;
        if (!TRegistry::NormalizeKeyPath(OldKey, oldNorm) || !TRegistry::NormalizeKeyPath(NewKey, newNorm))
            return false;
        // Nothing to move is not a failure (the platform's move does nothing then).
        if (!reg.KeyExists(OldKey) || reg.KeyExists(NewKey))
            return true;
        return reg.MoveKey(OldKey, NewKey, true);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

namespace {

// Shared by GetAttributes (values True) and GetSubKeys (values False). True means a valid path and
// no exception, not that the list was filled: for a missing key, created or not, the list keeps
// its earlier contents.
bool listNames(HKEY root, const QString &key, TStrings &list, bool canCreate, bool values)
{
    try {
        QString norm;
        if (!TRegistry::NormalizeKeyPath(key, norm))
            return false;
        TRegistry reg(KEY_READ);
        reg.SetRootKey(root);
        if (reg.OpenKeyReadOnly(key)) {
            QStringList names;
            if (values ? reg.GetValueNames(names) : reg.GetKeyNames(names)) {
                // Cleared only once the names have been fetched, so a failed query leaves the
                // caller's list untouched.
                list.Clear();
                for (const QString &n : names)
                    list.Add(n);
            }
        } else if (canCreate && !reg.KeyExists(key)) {
            // A second TRegistry is needed because reg was opened for reading only.
            TRegistry writer(KEY_ALL_ACCESS);
            writer.SetRootKey(root);
            writer.CreateKey(key);
        }
        return true;
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

} // namespace

bool TzqRegistry::GetAttributes(HKEY MyRootKey, const QString &Key, TStrings &List, bool CanCreate)
{
    return listNames(MyRootKey, Key, List, CanCreate, true);
}

bool TzqRegistry::GetSubKeys(HKEY MyRootKey, const QString &Key, TStrings &List, bool CanCreate)
{
    return listNames(MyRootKey, Key, List, CanCreate, false);
}

// The text goes into the key path as given, so it must already carry its braces; the QUuid
// overload adds them itself.
bool TzqRegistry::ClassIDAvailable(const QByteArray &CLSID)
{
    return KeyExists(HKEY_CLASSES_ROOT, QStringLiteral("CLSID\\") + QString::fromLatin1(CLSID));
}

bool TzqRegistry::ClassIDAvailable(const QUuid &CLSID)
{
    // QUuid writes its hexadecimal digits in lower case; the path is built with them in upper
    // case.
    return KeyExists(HKEY_CLASSES_ROOT,
                     QStringLiteral("CLSID\\") + AnsiUpperCase(CLSID.toString(QUuid::WithBraces)));
}

} // namespace zq
