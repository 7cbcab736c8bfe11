#pragma once

#include "platform/rtl/HashedStringList.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace zq {

// Sort orders of TzqObjectHashList::SortW.
enum TSORT_TYPE : quint8 {
    NUMBER,                    // as numbers under the process-wide settings; other names last
    ALPHA_NUM,                 // ordinal, case-sensitive
    ALPHA_NUM_TRIM,            // ordinal after trimming
    ALPHA_NUM_UPPER,           // ordinal after upper-casing a..z
    ALPHA_NUM_DESC,            // ALPHA_NUM descending
    ALPHA_NUM_TRIM_UPPER_DESC, // trimmed, upper-cased, descending
    DATE                       // as dates in the process-wide short date format
};

// Entries of a name and an object, found by name through a hash index; names
// match without regard to case (folded per UTF-16 code unit) and the first of
// equal names wins. With OwnObjects the list frees an entry's object when the
// entry leaves it through Remove, Put with DestroyInstance, Clear or the
// list's end; deleting by position (Delete) never frees. An instance is used by
// one thread at a time.
class TzqObjectHashList : public rtl::THashedStringList
{
public:
    TzqObjectHashList() = default;
    ~TzqObjectHashList() override;

    using rtl::THashedStringList::Get;
    using rtl::THashedStringList::Put;

    // With DestroyInstance the first entry named Key is removed first (see Remove);
    // then (Key, Value) is appended. Without it an older entry of that name stays
    // in front and keeps being found.
    void Put(const QString &Key, rtl::TObject *Value, bool DestroyInstance);
    // The object of the first entry named Key; nullptr when none.
    rtl::TObject *Get(const QString &Key) const;
    // Takes the first entry named Key out and returns its object, nullptr when
    // there is none. With OwnObjects the object has been freed: the result only
    // tells whether there was one and must not be used.
    rtl::TObject *Remove(const QString &Key);
    bool Contains(const QString &Key) const;
    bool IsValueNotNil(const QString &Key) const;
    // Deletes all entries from the last to the first, freeing their objects with
    // OwnObjects, and answers how many there were. Also through a plain
    // string-list reference.
    qint32 Clear() override;
    // The object of the first entry whose name is similar enough to Key: the
    // Damerau-Levenshtein accuracy (in percent) of the prepared names must reach
    // MaxDistance, a minimum similarity despite its name. TrimBefore trims and
    // IgnoreCase upper-cases a..z, of Key and of every name. RealDistance gets the
    // score of every entry visited; unchanged for an empty list.
    rtl::TObject *GetFirstAboutDistance(const QString &Key, bool TrimBefore, bool IgnoreCase,
                                        double &MaxDistance, double &RealDistance) const;
    // Sorts the entries in place; false (list unchanged) for an unknown order.
    // DATE raises EConvertError before anything moves when a name is no date.
    bool SortW(TSORT_TYPE SortType);

    bool OwnObjects = false;
};

} // namespace zq
