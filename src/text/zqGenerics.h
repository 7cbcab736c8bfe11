#pragma once

#include "platform/rtl/Dictionary.h"
#include "platform/rtl/Object.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <functional>

namespace zq {

// The platform's hash dictionary with reading by default and renaming of keys.
// Keys compare with the creator's hash and equality, by default exactly
// (case-sensitive for text). An instance is used by one thread at a time.
template <class K, class V, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class TzqDictionary : public rtl::TDictionary<K, V, Hash, KeyEqual>
{
    using Base = rtl::TDictionary<K, V, Hash, KeyEqual>;

public:
    using Base::Base;

    // The value under Key, or Default when Key is absent; nothing is added.
    V GetValue(const K &Key, const V &Default) const
    {
        V value{};
        return this->TryGetValue(Key, value) ? value : Default;
    }

    // Moves the entry under Key to NewKey; an absent Key gives NewKey the empty
    // value. Raises rtl::EListError when NewKey is present (and is not Key itself),
    // leaving the entry under Key where it was.
    void RenameKey(const K &Key, const K &NewKey)
    {
        if (!this->ContainsKey(Key)) {
            this->Add(NewKey, V{});
            return;
        }
        if (this->items().key_eq()(Key, NewKey))
            return;
        if (this->ContainsKey(NewKey))
            Base::DuplicateError();
        auto entry = this->ExtractPair(Key);
        this->Add(NewKey, std::move(entry.Value));
    }
};

// Text keys (compared exactly) to objects. With OwnObjects the dictionary frees
// a value when its entry goes through Remove or Clear and at its own end;
// replacing the value of a key (AddOrSetValue, SetItems) frees nothing. Clear
// and Remove hide the base's, which free nothing.
class TzqObjectDictionary : public TzqDictionary<QString, rtl::TObject *>
{
public:
    explicit TzqObjectDictionary(qint32 ACapacity = 0, bool OwnObjects = false);
    ~TzqObjectDictionary() override;

    void Clear();
    // Nothing when Key is absent.
    void Remove(const QString &Key);

    bool OwnObjects;
};

} // namespace zq
