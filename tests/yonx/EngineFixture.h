#pragma once

// Engine manager tests: the host program and the sample engine libraries built beside the tests.

#include "services/zqConfigManager.h"
#include "support/TempDir.h"
#include "yonx/zqClientEngineManager.h"

#include <gtest/gtest.h>

namespace zq::test {

QString EngineHostProgram();
// The sample engine library of that name as built (zqtest_reco8, zqtest_crash, ...).
QString BuiltSampleEngine(const QString &name);
// Publishes a sample engine in the configuration tree of a queue server below node: its library
// for this platform with its hash, its configuration text and its string width.
void PublishSampleEngine(TzqConfigManager &cfg, const QString &node, const QString &sample, bool unicode);

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // A copy of a sample engine in the test's own folder, so copies and deletions stay there.
    QString engineFile(const QString &name) const;
    // Registers and initialises a sample engine; its id.
    qint32 load(TzqClientEngineManager &manager, const QString &name, TEngineType type, bool wide,
                const QString &config = QString()) const;
    // The calls the engine has seen since the last look, one "code:text" line each (this look included).
    static QString callLog(TzqClientEngineManager &manager, qint32 id);
    // The process id of the host that runs the engine.
    static QString hostOf(TzqClientEngineManager &manager, qint32 id);

    TempDir m_dir;
};

} // namespace zq::test
