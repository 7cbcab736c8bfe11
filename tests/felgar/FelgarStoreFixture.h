#pragma once

// A configuration store per test (a SQLite file or a database of the tests' MariaDB server),
// reached by the extraction tools through the installation's data-link file.

#include "services/ConfigStoreFixture.h"
#include "support/DataLink.h"

namespace zq::test {

class FelgarStoreTest : public ConfigStoreTest
{
protected:
    void SetUp() override
    {
        ConfigStoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        writeDataLink(m_sys, m_cs);
        m_store = store();
    }
    void TearDown() override
    {
        m_store.reset();
        ConfigStoreTest::TearDown();
    }

    // Writes one text property below the compiler definitions.
    void setCompilerValue(const QString &path, const QString &name, const QString &value)
    {
        ASSERT_TRUE(m_store->SetConfigValue(QStringLiteral("/talvo/Software/talvo Felgar/Compiler/") + path,
                                            name, rtl::Variant(value)))
            << m_store->Message.toStdString();
    }

    std::unique_ptr<TzqConfigManager> m_store;
};

} // namespace zq::test
