/*
 * Writes script nodes into the test database's configuration, one value per property, and opens
 * script managers on that same database, so they read what was written.
 */
#include "ScriptStoreFixture.h"

namespace zq::test {

void ScriptStoreTest::node(const QString &key, Props props)
{
    const QString full =
        key.startsWith(QLatin1String("/talvo/")) ? key : QStringLiteral("/talvo/Scripts/") + key;
    for (const auto &[name, value] : props)
        setConfig(full, QString::fromLatin1(name), value);
}

std::unique_ptr<TzqScriptManager> ScriptStoreTest::manager() const
{
    return std::make_unique<TzqScriptManager>(m_cs);
}

} // namespace zq::test
