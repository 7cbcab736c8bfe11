// Registry values and keys for scripts.

#include "platform/registry/Registry.h"
#include "script/zqScriptLibraries_p.h"
#include "system/zqRegistry.h"
#include "text/zqTypes.h"

#include <QtCore/QStringList>

using namespace zq::rtl;

namespace zq::zqscript_p {

using zq::scripter::Call;
using zq::scripter::ResultKind;

namespace {

// The library's own root ids (the HKEY_ constants of scripts), not the system's key values.
registry::HKEY rootOf(qint32 id)
{
    registry::HKEY root;
    switch (id) {
    case 1:
        root = registry::HKEY_CLASSES_ROOT;
        break;
    case 2:
        root = registry::HKEY_LOCAL_MACHINE;
        break;
    case 4:
        root = registry::HKEY_CURRENT_USER;
        break;
    case 8:
        root = registry::HKEY_USERS;
        break;
    case 15:
        root = registry::HKEY_CURRENT_CONFIG;
        break;
    default:
        throw Exception(QStringLiteral("invalid internal HKEY id"));
    }
    // Other users' hives and the hardware profile have no store on this system: the registry
    // tools find no key there, so readers answer their default and writers False.
    return root;
}

// A multi-string value as scripts read it: each string followed by CR LF.
Variant scriptValue(const Variant &value)
{
    if (VarIsArray(value)) {
        QString text;
        for (const QString &s : TzqTypes::VarArrayAsStringArray(value))
            text += s + QStringLiteral("\r\n");
        return Variant(text);
    }
    return value;
}

} // namespace

// The functions that name their root by an id: the id is checked before the registry is touched.
template <class F> void byRootId(CommonDefiner &d, const char16_t *name, int argCount, ResultKind kind, F f)
{
    d.Fn(
        name, argCount, [f](Call &c) { c.SetResult(f(rootOf(c.ArgInt(0)), c.ArgString(1), c)); }, kind);
}

void DefineRegistryFunctions(CommonDefiner &d)
{
    using K = ResultKind;
    using Root = registry::HKEY;
    byRootId(d, u"GetRegistryValue", 3, K::Variant, [](Root r, const QString &key, Call &c) {
        return scriptValue(TzqRegistry::GetValue(r, key, c.ArgString(2), Variant(QString())));
    });
    byRootId(d, u"SetRegistryValue", 4, K::Boolean, [](Root r, const QString &key, Call &c) {
        return Variant(TzqRegistry::SetValue(r, key, c.ArgString(2), Variant(c.ArgString(3))));
    });
    byRootId(d, u"SetRegistryValueInt", 4, K::Boolean, [](Root r, const QString &key, Call &c) {
        return Variant(TzqRegistry::SetValue(r, key, c.ArgString(2), Variant(c.ArgInt(3))));
    });
    byRootId(d, u"GetRegistryValueInt", 3, K::Variant, [](Root r, const QString &key, Call &c) {
        return scriptValue(TzqRegistry::GetValue(r, key, c.ArgString(2), Variant(qint32(0))));
    });
    byRootId(d, u"DeleteRegistryValue", 3, K::Boolean, [](Root r, const QString &key, Call &c) {
        return Variant(TzqRegistry::DeleteValue(r, key, c.ArgString(2)));
    });
    byRootId(d, u"DeleteRegistryKey", 2, K::Boolean,
             [](Root r, const QString &key, Call &) { return Variant(TzqRegistry::DeleteKey(r, key)); });
    byRootId(d, u"RegistryKeyExists", 2, K::Boolean,
             [](Root r, const QString &key, Call &) { return Variant(TzqRegistry::KeyExists(r, key)); });
    byRootId(d, u"RegistryValueExists", 3, K::Boolean, [](Root r, const QString &key, Call &c) {
        return Variant(TzqRegistry::ValueExists(r, key, c.ArgString(2)));
    });
    d.Fn(
        u"GetRegistryValueNames", 2,
        [](Call &c) {
            // A root key value, not an id: the HKEY_ constants of scripts select nothing here.
            const quint32 root = quint32(quint64(c.ArgInt64(0)) & 0xFFFFFFFFu);
            const QString key = c.ArgString(1);
            QString text;
            if (root >= registry::HKEY_CLASSES_ROOT && root <= registry::HKEY_DYN_DATA &&
                !registry::TRegistry::HiveFileName(registry::HKEY(root)).isEmpty()) {
                registry::TRegistry reg;
                reg.SetRootKey(registry::HKEY(root));
                QStringList names;
                if (reg.KeyExists(key) && reg.OpenKeyReadOnly(key) && reg.GetValueNames(names))
                    for (const QString &name : names)
                        text += name + QStringLiteral("\r\n");
            }
            c.SetResult(text);
        },
        K::Text);
}

} // namespace zq::zqscript_p
