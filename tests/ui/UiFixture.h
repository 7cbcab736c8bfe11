#pragma once

// A private installation per test: registry hives and the system folder in a temporary folder,
// optionally with the configuration store on a SQLite file behind the installation's data-link file.

#include "support/MariaDbServer.h"
#include "support/TempDir.h"

#include <QtCore/QString>
#include <gtest/gtest.h>

namespace zq::test {

class UiTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the configuration table on a SQLite file and points the data-link file at it.
    void setUpConfigStore();
    // The translation table on a fresh database of that kind; empty (with the reason) when missing.
    QString translationDatabase(DbBackend backend, QString &missing);
    // Where screenshots are kept for people to look at.
    static QString artifactFolder();

    TempDir m_dir;
    QString m_sys; // the system folder, with a trailing "/"
};

} // namespace zq::test
