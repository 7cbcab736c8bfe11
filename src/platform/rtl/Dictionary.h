#pragma once

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <unordered_map>

namespace zq::rtl {

// The platform's generic hash dictionary: a key maps to one value, keys are
// compared with the hash and equality the creator passes (by default the exact
// comparison of the key). The order of the entries is the table's own. Values
// are never owned: a dictionary of object pointers frees nothing. An instance
// is used by one thread at a time.
template <class K, class V, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class TDictionary : public TObject
{
    using Map = std::unordered_map<K, V, Hash, KeyEqual>;

public:
    struct TPair
    {
        K Key{};
        V Value{};
    };
    using const_iterator = typename Map::const_iterator;

    explicit TDictionary(qint32 ACapacity = 0, const Hash &hash = Hash(), const KeyEqual &equal = KeyEqual())
        : m_items(std::size_t(ACapacity > 0 ? ACapacity : 0), hash, equal)
    {}
    TDictionary(const TDictionary &) = delete;
    TDictionary &operator=(const TDictionary &) = delete;
    ~TDictionary() override = default;

    // Raises EListError when the key is present.
    void Add(const K &key, const V &value)
    {
        if (!m_items.try_emplace(key, value).second)
            DuplicateError();
    }
    void AddOrSetValue(const K &key, const V &value) { m_items.insert_or_assign(key, value); }
    // Nothing happens when the key is absent.
    void Remove(const K &key) { m_items.erase(key); }
    // Takes the entry out and hands it back; an absent key gives the key with an empty value.
    TPair ExtractPair(const K &key)
    {
        auto node = m_items.extract(key);
        if (node.empty())
            return TPair{key, V{}};
        return TPair{std::move(node.key()), std::move(node.mapped())};
    }
    void Clear() { m_items.clear(); }
    void TrimExcess() { m_items.rehash(0); }

    bool TryGetValue(const K &key, V &value) const
    {
        const auto it = m_items.find(key);
        if (it == m_items.end()) {
            value = V{};
            return false;
        }
        value = it->second;
        return true;
    }
    bool ContainsKey(const K &key) const { return m_items.find(key) != m_items.end(); }
    bool ContainsValue(const V &value) const
    {
        for (const auto &entry : m_items)
            if (entry.second == value)
                return true;
        return false;
    }
    // The indexed property: reading or setting an absent key raises EListError.
    V Items(const K &key) const
    {
        const auto it = m_items.find(key);
        if (it == m_items.end())
            NotFoundError();
        return it->second;
    }
    void SetItems(const K &key, const V &value)
    {
        const auto it = m_items.find(key);
        if (it == m_items.end())
            NotFoundError();
        it->second = value;
    }

    qint32 Count() const { return qint32(m_items.size()); }
    QList<K> Keys() const
    {
        QList<K> keys;
        keys.reserve(qsizetype(m_items.size()));
        for (const auto &entry : m_items)
            keys.append(entry.first);
        return keys;
    }
    QList<V> Values() const
    {
        QList<V> values;
        values.reserve(qsizetype(m_items.size()));
        for (const auto &entry : m_items)
            values.append(entry.second);
        return values;
    }

    // Entries as (first: key, second: value), in the table's order.
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }

protected:
    // Direct access for derived classes that must visit the values in place.
    Map &items() { return m_items; }

    [[noreturn]] static void DuplicateError()
    {
        throw EListError(QStringLiteral("Duplikate nicht zulässig"));
    }
    [[noreturn]] static void NotFoundError() { throw EListError(QStringLiteral("Element nicht gefunden")); }

private:
    Map m_items;
};

} // namespace zq::rtl
