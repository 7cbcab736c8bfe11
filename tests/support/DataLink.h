#pragma once

// The installation's data-link file, through which the stores find their database.

#include "system/zqToolsAvu2.h"

#include <QtCore/QDir>
#include <QtCore/QString>
#include <gtest/gtest.h>

namespace zq::test {

// The data-link file of the installation below sys naming that connection string, written by the
// product's own writer so the tests read what the product writes.
inline void writeDataLink(const QString &sys, const QString &cs)
{
    QDir().mkpath(sys + QStringLiteral("cfg"));
    ASSERT_TRUE(TzqTools::CreateUDLFile(sys + QStringLiteral("cfg/zqsyscfg.udl"), cs));
}

} // namespace zq::test
