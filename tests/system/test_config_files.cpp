/*
 * Round-trips a configuration through real files in a temporary folder: a binary file is taken in
 * as blob entries, the list is saved plain and compressed, the saved bytes are compared with the
 * string built in memory, and a second object loads them back. Missing input files and folders
 * must give false, while a failure of the string writer itself must come out as an exception.
 */
#include "platform/rtl/Exceptions.h"
#include "support/TempDir.h"
#include "system/zqConfigTools.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

TEST(ConfigFiles, SaveLoadAndBlobEntries)
{
    test::TempDir dir;
    ASSERT_TRUE(dir.isValid());
    // The explicit length keeps the zero byte at the front from ending the data: 3 + 8 + 1 written
    // characters plus the literal's closing NUL make 13.
    QByteArray blob("\x00\x01\x02 binary \xff", 13);
    const QString blobFile = dir.write(QStringLiteral("page.bin"), blob);

    TzqConfigTools cfg;
    EXPECT_FALSE(cfg.AddBlobConfigParam(QStringLiteral(" "), blobFile.toUtf8()));
    EXPECT_FALSE(
        cfg.AddBlobConfigParam(QStringLiteral("missing"), dir.file(QStringLiteral("none")).toUtf8()));
    EXPECT_TRUE(cfg.AddBlobConfigParam(QStringLiteral("page"), blobFile.toUtf8()));
    EXPECT_TRUE(cfg.AddBlobConfigParam(QStringLiteral("page"), blobFile.toUtf8())); // a new entry, no search
    EXPECT_EQ(cfg.GetListSize(), 2);
    cfg.AddConfigParam(QStringLiteral("title"), Variant(QStringLiteral("Über")), false, false);

    // Both passes use the same file name, so the second one also proves that saving replaces the
    // old content.
    for (const bool compress : {false, true}) {
        const QString file = dir.file(QStringLiteral("cfg.xml"));
        ASSERT_TRUE(cfg.SaveConfig(file, QStringLiteral("zqScan"), compress, true));
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), cfg.BuiltConfigString(QStringLiteral("zqScan"), compress, true, false));

        TzqConfigTools back;
        ASSERT_TRUE(back.LoadConfig(file)) << back.Message.toStdString();
        EXPECT_EQ(back.RootNodeName, QStringLiteral("zqScan"));
        EXPECT_EQ(back.ConfigList.at(0).Value.toByteArray(), blob);
        EXPECT_TRUE(back.ConfigList.at(1).Binary);
        EXPECT_EQ(back.GetConfigParam(QStringLiteral("title")).toString(), QStringLiteral("Über"));
    }

    TzqConfigTools none;
    EXPECT_FALSE(none.LoadConfig(dir.file(QStringLiteral("absent.xml"))));
    EXPECT_FALSE(cfg.SaveConfig(dir.file(QStringLiteral("no/such/folder/cfg.xml")), QStringLiteral("zqScan"),
                                false, false));
    // The writer's own failure passes through.
    EXPECT_THROW(cfg.SaveConfig(dir.file(QStringLiteral("x.xml")), QStringLiteral("bad name"), false, false),
                 Exception);
}

} // namespace
} // namespace zq
