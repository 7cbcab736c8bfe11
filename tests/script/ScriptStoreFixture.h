#pragma once

// Stored-script tests: the document store fixture's database (SQLite) with scripts, includes,
// resources and schemes written into its configuration tree, and a script manager over it.

#include "DocumentFixture.h"
#include "script/zqScriptManagerAvu2.h"

#include <QtCore/QString>

#include <initializer_list>
#include <memory>
#include <utility>

namespace zq::test {

class ScriptStoreTest : public DocumentStoreTest
{
protected:
    using Props = std::initializer_list<std::pair<const char *, QString>>;

    // Writes the properties of a node; a key without "/talvo/" goes below "/talvo/Scripts/".
    void node(const QString &key, Props props);
    std::unique_ptr<TzqScriptManager> manager() const;
};

} // namespace zq::test
