#include "platform/os/Arguments.h"
#include "platform/os/SystemFiles.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStandardPaths>
#include <gtest/gtest.h>

using namespace zq::os;

namespace zq {
namespace {

TEST(SystemFiles, ServicesAndHostsFilesCanBeMovedAndRestored)
{
    EXPECT_EQ(ServicesFilePath(), QStringLiteral("/etc/services"));
    EXPECT_EQ(HostsFilePath(), QStringLiteral("/etc/hosts"));
    SetServicesFilePath(QStringLiteral("/tmp/s"));
    SetHostsFilePath(QStringLiteral("/tmp/h"));
    EXPECT_EQ(ServicesFilePath(), QStringLiteral("/tmp/s"));
    EXPECT_EQ(HostsFilePath(), QStringLiteral("/tmp/h"));
    SetServicesFilePath(QString());
    SetHostsFilePath(QString());
    EXPECT_EQ(ServicesFilePath(), QStringLiteral("/etc/services"));
    EXPECT_EQ(HostsFilePath(), QStringLiteral("/etc/hosts"));
}

TEST(SystemFiles, SpecialFoldersAreTheirXdgCounterparts)
{
    EXPECT_EQ(SpecialFolderPath(0x1C), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    EXPECT_EQ(SpecialFolderPath(0x05), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(SpecialFolderPath(0x28), QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    EXPECT_EQ(SpecialFolderPath(0x23), QStringLiteral("/var/lib")); // application data of all users
    EXPECT_TRUE(SpecialFolderPath(0x25).isEmpty());                 // the Windows system folder has none
}

TEST(StartArguments, AreTheApplicationsUnlessReplaced)
{
    EXPECT_EQ(StartArguments(), QCoreApplication::arguments());
    SetStartArguments({QStringLiteral("prog"), QStringLiteral("--a=1")});
    EXPECT_EQ(StartArguments(), (QStringList{QStringLiteral("prog"), QStringLiteral("--a=1")}));
    ResetStartArguments();
    EXPECT_EQ(StartArguments(), QCoreApplication::arguments());
}

} // namespace
} // namespace zq
