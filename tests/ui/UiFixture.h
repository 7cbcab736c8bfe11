#pragma once

// A private installation per test: registry hives and the system folder in a temporary folder,
// optionally with the configuration store on a SQLite file behind the installation's data-link file.

#include "support/MariaDbServer.h"
#include "support/TempDir.h"
#include "ui/zqTranslation.h"

#include <QtCore/QString>
#include <gtest/gtest.h>

namespace zq::test {

// An active translation entry.
inline TzqTranslationItem translationItem(TzqTranslationItemType type, const QString &form,
                                          const QString &className, const QString &control,
                                          const QString &text, const QString &description = {})
{
    TzqTranslationItem item;
    item.ItemType = type;
    item.Form = form;
    item.ClassName = className;
    item.Control = control;
    item.Text = text;
    item.Description = description;
    item.Status = zqTIS_Active;
    return item;
}

// Adds an entry to a translation under its item key.
inline void putText(zqTranslation::TzqTranslation &t, const TzqTranslationItem &item)
{
    t.Items.AddOrSetValue(TzqTranslationTools::GetItemKey(item), item);
}

class UiTest : public ::testing::Test
{
public:
    // Where screenshots are kept for people to look at.
    static QString artifactFolder();

protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the configuration table on a SQLite file and points the data-link file at it.
    void setUpConfigStore();
    // The translation table on a fresh database of that kind; empty (with the reason) when missing.
    QString translationDatabase(DbBackend backend, QString &missing);
    TempDir m_dir;
    QString m_sys; // the system folder, with a trailing "/"
};

} // namespace zq::test
