#include "platform/os/Arguments.h"
#include "platform/os/SystemFiles.h"
#include "support/TempDir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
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

TEST(SystemFiles, VolumeLabelsComeFromTheLabelLinksElseFromBlkidsCache)
{
    test::TempDir dir;
    // Files stand in for the block devices.
    const QString linked = dir.write(QStringLiteral("dev/sdz1"), {});
    const QString cached = dir.write(QStringLiteral("dev/sdz2"), {});
    const QString bare = dir.write(QStringLiteral("dev/sdz3"), {});
    QDir().mkpath(dir.file(QStringLiteral("by-label")));
    ASSERT_TRUE(
        QFile::link(QStringLiteral("../dev/sdz1"), dir.file(QStringLiteral("by-label/Scan\\x20Disk"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("../dev/gone"), dir.file(QStringLiteral("by-label/Broken"))));
    const QString cache = dir.write(
        QStringLiteral("blkid.tab"),
        "<device DEVNO=\"0x0801\" TIME=\"1.2\" LABEL=\"Wrong\" TYPE=\"ext4\">" + QFile::encodeName(linked) +
            "x</device>\n<device DEVNO=\"0x0802\" LABEL=\"Archive\" UUID=\"1\">" +
            QFile::encodeName(dir.path() + QStringLiteral("/dev/../dev/sdz2")) + "</device>\n");
    SetDiskLabelFolder(dir.file(QStringLiteral("by-label")));
    SetBlkidCacheFile(cache);
    const std::pair<QString, QString> cases[] = {
        {linked, QStringLiteral("Scan Disk")},
        {cached, QStringLiteral("Archive")},
        {bare, QString()},
        {dir.file(QStringLiteral("dev/none")), QString()},
    };
    for (const auto &[device, label] : cases)
        EXPECT_EQ(VolumeLabelOfDevice(device), label) << device.toStdString();
    // File systems without a block device have no label.
    EXPECT_EQ(VolumeLabel(QStringLiteral("/proc")), QString());
    SetDiskLabelFolder(QString());
    SetBlkidCacheFile(QString());
    EXPECT_EQ(DiskLabelFolder(), QStringLiteral("/dev/disk/by-label"));
    EXPECT_EQ(BlkidCacheFile(), QStringLiteral("/run/blkid/blkid.tab"));
}

TEST(SystemFiles, NativeLibrariesLieBesideTheCLibrary)
{
    const QString folder = NativeLibraryFolder();
    EXPECT_TRUE(folder.startsWith(u'/') && folder.endsWith(u'/')) << folder.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("libc.so.6"))) << folder.toStdString();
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
