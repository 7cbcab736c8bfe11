#include "text/zqSortableStringLists.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "text/zqMath.h"

#include <cmath>
#include <vector>

using namespace zq::rtl;

namespace zq {

namespace {

int sign(double a, double b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool toNumber(const QString &text, double &value)
{
    return TryStrToFloat(text, value) && !std::isnan(value);
}

// Names that are no numbers sort after all numbers and count as equal among
// themselves, so the comparison stays a valid ordering for the sort.
int compareNumbers(const QString &a, const QString &b)
{
    double x = 0, y = 0;
    const bool isX = toNumber(a, x), isY = toNumber(b, y);
    if (isX && isY)
        return sign(x, y);
    return isX == isY ? 0 : (isX ? -1 : 1);
}

int compareDates(const QString &a, const QString &b)
{
    // Every name has been checked to be a date before the sort began.
    TDateTime x, y;
    TryStrToDate(a, x);
    TryStrToDate(b, y);
    return sign(x, y);
}

int compareOrdinal(const QString &a, const QString &b, bool trim, bool upper)
{
    QString x = trim ? Trim(a) : a, y = trim ? Trim(b) : b;
    if (upper) {
        x = UpperCase(x);
        y = UpperCase(y);
    }
    const int r = CompareStr(x, y);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

QString prepared(const QString &name, bool trim, bool ignoreCase)
{
    const QString t = trim ? Trim(name) : name;
    return ignoreCase ? UpperCase(t) : t;
}

} // namespace

TzqObjectHashList::~TzqObjectHashList()
{
    TzqObjectHashList::Clear();
}

void TzqObjectHashList::Put(const QString &Key, TObject *Value, bool DestroyInstance)
{
    if (DestroyInstance) {
        // Putting an owned object again under its own name must not free the object being put.
        const qint32 i = IndexOf(Key);
        if (i >= 0 && OwnObjects && Objects(i) == Value)
            Delete(i);
        else
            Remove(Key);
    }
    AddObject(Key, Value);
}

TObject *TzqObjectHashList::Get(const QString &Key) const
{
    const qint32 i = IndexOf(Key);
    return i >= 0 ? Objects(i) : nullptr;
}

TObject *TzqObjectHashList::Remove(const QString &Key)
{
    const qint32 i = IndexOf(Key);
    if (i < 0)
        return nullptr;
    TObject *object = Objects(i);
    Delete(i);
    if (OwnObjects)
        delete object;
    return object;
}

bool TzqObjectHashList::Contains(const QString &Key) const
{
    return IndexOf(Key) >= 0;
}

bool TzqObjectHashList::IsValueNotNil(const QString &Key) const
{
    return Get(Key) != nullptr;
}

qint32 TzqObjectHashList::Clear()
{
    // The objects are freed after the entries are gone, last first, so that no
    // destructor finds an entry pointing at a freed object.
    std::vector<TObject *> owned;
    if (OwnObjects) {
        owned.reserve(std::size_t(Count()));
        for (qint32 i = Count() - 1; i >= 0; --i)
            owned.push_back(Objects(i));
    }
    const qint32 count = THashedStringList::Clear();
    for (TObject *object : owned)
        delete object;
    return count;
}

TObject *TzqObjectHashList::GetFirstAboutDistance(const QString &Key, bool TrimBefore, bool IgnoreCase,
                                                  double &MaxDistance, double &RealDistance) const
{
    const QString key = prepared(Key, TrimBefore, IgnoreCase);
    for (qint32 i = 0; i < Count(); ++i) {
        RealDistance =
            TzqMath::GetDamerauLevenshteinAccuracy(key, prepared(Strings(i), TrimBefore, IgnoreCase));
        if (RealDistance >= MaxDistance)
            return Objects(i);
    }
    return nullptr;
}

bool TzqObjectHashList::SortW(TSORT_TYPE SortType)
{
    const auto byName = [](auto order) -> TStringListSortCompare {
        return [order](TStringList &list, qint32 i1, qint32 i2) {
            return order(list.Strings(i1), list.Strings(i2));
        };
    };
    const auto ordinal = [&byName](bool trim, bool upper, bool descending) {
        return byName([=](const QString &a, const QString &b) {
            const int r = compareOrdinal(a, b, trim, upper);
            return descending ? -r : r;
        });
    };
    TStringListSortCompare compare;
    switch (SortType) {
    case NUMBER:
        compare = byName(compareNumbers);
        break;
    case ALPHA_NUM:
        compare = ordinal(false, false, false);
        break;
    case ALPHA_NUM_TRIM:
        compare = ordinal(true, false, false);
        break;
    case ALPHA_NUM_UPPER:
        compare = ordinal(false, true, false);
        break;
    case ALPHA_NUM_DESC:
        compare = ordinal(false, false, true);
        break;
    case ALPHA_NUM_TRIM_UPPER_DESC:
        compare = ordinal(true, true, true);
        break;
    case DATE:
        // A name that is no date raises here, before any entry has moved.
        for (qint32 i = 0; i < Count(); ++i)
            StrToDate(Strings(i));
        compare = byName(compareDates);
        break;
    default:
        return false;
    }
    CustomSort(compare);
    return true;
}

} // namespace zq
