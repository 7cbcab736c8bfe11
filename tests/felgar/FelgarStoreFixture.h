#pragma once

// A configuration store per test (a SQLite file or a database of the tests' MariaDB server),
// reached by the extraction tools through the installation's data-link file.

#include "queue/QueueStoreFixture.h"
#include "services/ConfigStoreFixture.h"

namespace zq::test {

// The installation's data-link file, through which the extraction tools find the store.
struct DataLink : QueueStoreTest
{
    using QueueStoreTest::writeDataLink;
};

class FelgarStoreTest : public ConfigStoreTest
{
protected:
    void SetUp() override
    {
        ConfigStoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        DataLink::writeDataLink(m_sys, m_cs);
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
