#pragma once

#include "platform/registry/Registry.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>

namespace zq {

// Every registry setting of the system passes through these class functions.
// None of them raises: a failure gives the caller's default or False.
//
// Values travel as variants. A write stores by the value's type: integers up
// to 32 bits and Booleans as DWORD, 64-bit integers as QWORD, reals and
// currency as the real text, dates as "yyyy-mm-dd" (with " hh:nn:ss" and
// ".zzz" when the value has a time of day), everything else as a string. A
// read returns by the stored type; for a stored text the default's type says
// how to read it (a real, a date, or the text itself).
//
// Each call opens its own key; reads open keys read-only. Stateless and safe
// on any thread; concurrent writers of one value are not coordinated.
class TzqRegistry
{
public:
    TzqRegistry() = delete;

    // Default when the key or the value is missing or cannot be read. With
    // CanCreate, a missing value in an existing key is written with Default
    // (the key itself is never created here).
    static rtl::Variant GetValue(registry::HKEY MyRootKey, const QString &Key, const QString &Attribute,
                                 const rtl::Variant &Default, bool CanCreate = false);
    // Creates the key when needed. With Verify the value is read back and compared.
    static bool SetValue(registry::HKEY MyRootKey, const QString &Key, const QString &Attribute,
                         const rtl::Variant &Value, bool Verify = false);
    static bool ValueExists(registry::HKEY MyRootKey, const QString &Key, const QString &Attribute);
    static bool KeyExists(registry::HKEY MyRootKey, const QString &Key);
    // True when the key does not exist; otherwise whether the value was deleted
    // (with Verify: whether it is gone afterwards).
    static bool DeleteValue(registry::HKEY MyRootKey, const QString &Key, const QString &Attribute,
                            bool Verify = false);
    // The key with all its sub-keys and values.
    static bool DeleteKey(registry::HKEY MyRootKey, const QString &Key);
    // Moves the key with its whole tree; True unless something failed (also
    // when there was nothing to move or NewKey already exists).
    static bool RenameKey(registry::HKEY MyRootKey, const QString &OldKey, const QString &NewKey);
    // List is replaced by the key's value names (sub-key names); a missing key
    // leaves List as it is (and is created, empty, with CanCreate). True unless
    // something failed.
    static bool GetAttributes(registry::HKEY MyRootKey, const QString &Key, rtl::TStrings &List,
                              bool CanCreate = false);
    static bool GetSubKeys(registry::HKEY MyRootKey, const QString &Key, rtl::TStrings &List,
                           bool CanCreate = false);
    // Whether HKEY_CLASSES_ROOT\CLSID\<id> exists; the GUID form uses "{...}" in upper case.
    static bool ClassIDAvailable(const QByteArray &CLSID);
    static bool ClassIDAvailable(const QUuid &CLSID);
};

} // namespace zq
