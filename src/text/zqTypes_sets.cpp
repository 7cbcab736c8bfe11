/*
 * Converts sets and rectangles between memory and text without keeping any state. A set is reached
 * through its TSetTypeInfo: bit i stands for Names[i], and readSet and writeSet carry the mask
 * between a 32-bit value and storage of 1, 2 or 4 bytes. Most rectangle parsers split their text
 * with fourItems and then derive the missing edges or extents. Integer results pass through
 * roundInt, which stops at the range ends, or wrap, which goes round. The lastOf overloads hold
 * the shared rule that a positive extent ends one unit before start plus extent.
 */
#include "text/zqTypes.h"

#include "platform/rtl/StrUtils.h"
#include "text/zqConversion.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace zq::rtl;

namespace zq {

// Set values as comma lists of member names, and the rectangle records as
// comma texts.

namespace {

// The caller's set is untyped memory, so its bytes are copied and not read through a cast pointer.
// Any size other than 1, 2 or 4 gives false with bits already 0, which lets SetToString ignore the
// result.
bool readSet(const TzqTypes::TSetTypeInfo &info, const void *p, quint32 &bits)
{
    bits = 0;
    switch (info.Size) {
    case 1: {
        quint8 v;
        std::memcpy(&v, p, 1);
        bits = v;
        return true;
    }
    case 2: {
        quint16 v;
        std::memcpy(&v, p, 2);
        bits = v;
        return true;
    }
    case 4:
        std::memcpy(&bits, p, 4);
        return true;
    default:
        return false;
    }
}

// Bits beyond the storage size are dropped: 0x101 written to one byte stores 0x01. For an
// unsupported size the memory stays untouched.
bool writeSet(const TzqTypes::TSetTypeInfo &info, void *p, quint32 bits)
{
    switch (info.Size) {
    case 1: {
        const quint8 v = quint8(bits);
        std::memcpy(p, &v, 1);
        return true;
    }
    case 2: {
        const quint16 v = quint16(bits);
        std::memcpy(p, &v, 2);
        return true;
    }
    case 4:
        std::memcpy(p, &bits, 4);
        return true;
    default:
        return false;
    }
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    // The size test keeps a name from matching a longer one that starts with it, since qstrnicmp
    // looks at a.size() characters at most.
    return a.size() == b.size() && qstrnicmp(a.constData(), b.constData(), a.size()) == 0;
}

// The next item of a comma list; the text is consumed up to and with the comma.
QString takeItem(QString &rest)
{
    const qsizetype comma = rest.indexOf(QLatin1Char(','));
    // Without a comma the remaining text is dropped, so callers append one to have their last item
    // returned.
    if (comma < 0) {
        rest.clear();
        return QString();
    }
    const QString item = rest.left(comma);
    rest.remove(0, comma + 1);
    return item;
}

// Exactly four items of the text with one "," appended.
std::array<QString, 4> fourItems(const QString &text)
{
    // "1,2" becomes "1,2," and yields "1", "2" and two empty items. A fifth item and what follows
    // are ignored.
    QString rest = text + QLatin1Char(',');
    std::array<QString, 4> items;
    for (QString &item : items)
        item = takeItem(rest);
    return items;
}

double realItem(const QString &item)
{
    return TzqConversion::StrToReal(item, false, 0.0);
}

qint32 intItem(const QString &item, qint32 bad)
{
    qint32 v;
    return TryStrToInt(item, v) ? v : bad;
}

// Round half to even into 32 bits; values beyond the range stop at its ends.
qint32 roundInt(double v)
{
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(v))
        return 0;
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(v);
    // The limits are tested before the cast, because converting an out-of-range double to an
    // integer is undefined.
    if (r >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (r <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(r);
}

// 32-bit arithmetic that wraps, as the stored integer rectangles always did.
qint32 wrap(qint64 v)
{
    // Keeps the low 32 bits: 2147483648 becomes -2147483648.
    return qint32(v);
}

qint32 lastOf(qint32 start, qint32 extent)
{
    // The last unit covered: start 10 with extent 5 gives 14, while extent 0 gives 10. The sum is
    // formed in 64 bits so that it cannot overflow before wrap cuts it.
    return wrap(qint64(start) + extent - (extent > 0 ? 1 : 0));
}

double lastOf(double start, double extent)
{
    return start + extent - (extent > 0 ? 1 : 0);
}

QByteArray joinInts(qint32 a, qint32 b, qint32 c, qint32 d)
{
    return QByteArray::number(a) + ',' + QByteArray::number(b) + ',' + QByteArray::number(c) + ',' +
           QByteArray::number(d);
}

} // namespace

// --- Sets ---------------------------------------------------------------------------

QByteArray TzqTypes::SetToString(const TSetTypeInfo &Info, const void *SetParam, bool Brackets)
{
    quint32 bits = 0;
    readSet(Info, SetParam, bits);
    QByteArray r;
    for (int i = 0; i < 32; ++i) {
        // Set bits without a member name are skipped. With names a, b, c the mask 5 gives "a,c",
        // in ordinal order.
        if (!(bits & (quint32(1) << i)) || i >= Info.Names.size())
            continue;
        if (!r.isEmpty())
            r += ',';
        r += Info.Names.at(i);
    }
    return Brackets ? '[' + r + ']' : r;
}

bool TzqTypes::StringToSet(const TSetTypeInfo &Info, void *SetParam, const QByteArray &Value)
{
    // Clears the target and at the same time checks the storage size. An empty text therefore
    // leaves an empty set and reports success.
    const bool ok = writeSet(Info, SetParam, 0);
    if (!ok || Value.isEmpty())
        return ok;
    auto isStop = [](char c) { return c == ' ' || c == ',' || c == ']'; };
    qsizetype pos = 0;
    while (pos < Value.size() && (Value.at(pos) == ' ' || Value.at(pos) == '['))
        ++pos;
    quint32 bits = 0;
    for (;;) {
        const qsizetype start = pos;
        while (pos < Value.size() && !isStop(Value.at(pos)))
            ++pos;
        const QByteArray token = Value.mid(start, pos - start);
        // Swallows a whole run of separators, so "[fsBold, fsItalic]" yields two tokens with no
        // empty one between them.
        while (pos < Value.size() && isStop(Value.at(pos)))
            ++pos;
        if (token.isEmpty())
            break;
        qsizetype ordinal = -1;
        for (qsizetype i = 0; i < Info.Names.size() && ordinal < 0; ++i)
            if (sameName(Info.Names.at(i), token))
                ordinal = i;
        // One unknown name discards the whole list and leaves the set empty. The return value
        // still tells just whether the storage size is supported.
        if (ordinal < 0)
            return writeSet(Info, SetParam, 0);
        // Shifting a 32-bit value by 32 or more is undefined, so a name past ordinal 31 is
        // accepted but sets no bit.
        if (ordinal <= 31)
            bits |= quint32(1) << ordinal;
    }
    return writeSet(Info, SetParam, bits);
}

// --- Rectangles -----------------------------------------------------------------------

TRelRect TzqTypes::FloatRect(double Left, double Top, double Right, double Bottom)
{
    return TRelRect{Left, Top, Right, Bottom, Right - Left, Bottom - Top};
}

TRelRect TzqTypes::StrToFloatRect(const QString &Rect)
{
    const auto items = fourItems(Rect);
    return FloatRect(realItem(items[0]), realItem(items[1]), realItem(items[2]), realItem(items[3]));
}

TRelRect TzqTypes::StrToFloatRectLTWH(const QString &Rect)
{
    const auto items = fourItems(Rect);
    TRelRect r;
    r.Left = realItem(items[0]);
    r.Top = realItem(items[1]);
    r.Width = realItem(items[2]);
    r.Height = realItem(items[3]);
    // "10,20,5,8" gives Right 14 and Bottom 27.
    r.Right = lastOf(r.Left, r.Width);
    r.Bottom = lastOf(r.Top, r.Height);
    return r;
}

TAdvRect TzqTypes::FloatRectToAdvRect(const TRelRect &Rect)
{
    TAdvRect r;
    r.Left = roundInt(Rect.Left);
    r.Top = roundInt(Rect.Top);
    r.Width = roundInt(Rect.Width);
    r.Height = roundInt(Rect.Height);
    // The edges follow from the rounded corner and extent, and the source's own Right and Bottom
    // are not read: Left 0.4 with Width 10.4 gives 0, 10 and Right 9.
    r.Right = lastOf(r.Left, r.Width);
    r.Bottom = lastOf(r.Top, r.Height);
    return r;
}

TRect TzqTypes::FloatRectToTRect(const TRelRect &Rect)
{
    const TAdvRect a = FloatRectToAdvRect(Rect);
    return TRect{a.Left, a.Top, a.Right, a.Bottom};
}

TRelRect TzqTypes::TRectToFloatRect(const TRect &Rect)
{
    TRelRect r;
    r.Left = Rect.Left;
    r.Top = Rect.Top;
    // Widened first, because the difference of two extreme 32-bit edges does not fit 32 bits.
    r.Width = double(qint64(Rect.Right) - Rect.Left);
    r.Height = double(qint64(Rect.Bottom) - Rect.Top);
    // Right is derived again and not copied: edges 10 and 110 give Width 100 and Right 109.
    r.Right = lastOf(r.Left, r.Width);
    r.Bottom = lastOf(r.Top, r.Height);
    return r;
}

TAdvRect TzqTypes::AdvRect(qint32 Left, qint32 Top, qint32 Right, qint32 Bottom)
{
    // Both edges count as covered, so 0 to 9 is 10 wide, which agrees with lastOf.
    return TAdvRect{Left, Top, Right, Bottom, wrap(qint64(Right) - Left + 1), wrap(qint64(Bottom) - Top + 1)};
}

QByteArray TzqTypes::AdvRectToStr(const TAdvRect &Rect)
{
    return joinInts(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
}

QByteArray TzqTypes::RectToStr(const TRect &Rect)
{
    return joinInts(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
}

bool TzqTypes::IsRectEmpty(const TRect &Rect)
{
    // Empty means all members are zero, not a missing area: 5,5,5,5 is not empty.
    return Rect.Left == 0 && Rect.Top == 0 && Rect.Right == 0 && Rect.Bottom == 0;
}

bool TzqTypes::IsRectEmpty(const TRelRect &Rect)
{
    return Rect.Left == 0 && Rect.Top == 0 && Rect.Right == 0 && Rect.Bottom == 0 && Rect.Width == 0 &&
           Rect.Height == 0;
}

bool TzqTypes::IsRectEmpty(const TAdvRect &Rect)
{
    return Rect.Left == 0 && Rect.Top == 0 && Rect.Right == 0 && Rect.Bottom == 0 && Rect.Width == 0 &&
           Rect.Height == 0;
}

TAdvRect TzqTypes::StrToAdvRect(const QString &Rect)
{
    const auto items = fourItems(Rect);
    TAdvRect r;
    r.Left = intItem(items[0], 0);
    r.Top = intItem(items[1], 0);
    r.Right = intItem(items[2], 0);
    r.Bottom = intItem(items[3], 0);
    r.Width = wrap(qint64(r.Right) - r.Left);
    r.Height = wrap(qint64(r.Bottom) - r.Top);
    return r;
}

TRect TzqTypes::StrToRect(const QString &Size)
{
    TRect r;
    qint32 *const fields[4] = {&r.Left, &r.Top, &r.Right, &r.Bottom};
    QString rest = Size + QLatin1Char(',');
    for (int i = 0; rest.contains(QLatin1Char(',')); ++i) {
        // An unreadable item becomes -1 here, while StrToAdvRect uses 0: "3,abc" sets Left to 3
        // and Top to -1. Members without an item keep the value TRect started with, and items
        // after the fourth are read and dropped.
        const qint32 v = intItem(takeItem(rest), -1);
        if (i < 4)
            *fields[i] = v;
    }
    return r;
}

} // namespace zq
