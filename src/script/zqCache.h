#pragma once

// TzqCache: a map from a text key to a Variant with a capacity, eviction of the entry that has
// gone longest without access, a lease time per entry and a purge thread. The client keeps the
// compiled code of its event scripts in one.
//
// Threads: any thread may call any member; reads share one lock, changes and purges take it
// alone. The purge thread starts with the first Add, purges every ten seconds and ends at once
// when the cache goes.
//
// Failures: none are reported beyond the False of an empty key; a missing or expired entry is
// answered with the caller's default (Get) or Null (GetValue).

#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

namespace zq {

class TzqCache : public rtl::TObject
{
public:
    // The millisecond tick count, 32 bits wide and wrapping.
    using TTickSource = std::function<quint32()>;

    // Room for ACapacity entries. TickCount replaces the system's tick counter (tests).
    explicit TzqCache(qint32 ACapacity, TTickSource TickCount = {});
    // Ends the purge thread without waiting for its pause to run out.
    ~TzqCache() override;
    TzqCache(const TzqCache &) = delete;
    TzqCache &operator=(const TzqCache &) = delete;

    // Stores or replaces the entry (LeaseTime in ms, 0: no limit). A full cache first removes the
    // entry least recently touched, unless every entry was touched within the current tick.
    // False for an empty key.
    bool Add(const QString &Key, const rtl::Variant &Value, quint32 LeaseTime);
    // The value, renewing its last access; Default when absent, inactive or its lease ran out
    // (which makes it inactive).
    rtl::Variant Get(const QString &Key, const rtl::Variant &Default);
    // False for an empty or absent key.
    bool Delete(const QString &Key);
    // Whether the key is present, active or not.
    bool Exists(const QString &Key) const;
    void Clear();
    // The stored value whatever its state, without touching it; Null when absent.
    rtl::Variant GetValue(const QString &Item) const;
    // Replaces the value of a present entry only; its times and state stay.
    void SetValue(const QString &Item, const rtl::Variant &Value);

    // One purge as the purge thread runs it: removes inactive and expired entries unless the
    // cache is persistent.
    void Purge();

    quint32 Size() const;
    void SetSize(quint32 Value);
    qint32 Count() const;
    // Leases are ignored and nothing is purged.
    bool Persistent() const;
    void SetPersistent(bool Value);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zq
