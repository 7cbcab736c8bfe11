/*
 * Checks the lookups from file name to MIME type and back, and the table both start from. A name's
 * extension is looked up in the table first, then in the registry, and the caller's default is the
 * last resort. The way back takes the first table row for the type and turns to the registry when
 * that yields no extension. The lookup tests share a fixture that gives them a registry folder of
 * their own, so the values they write must be set before the call that should find them.
 */
#include "system/zqFiles.h"

#include "support/TempDir.h"
#include "support/TestMain.h"
#include "system/zqRegistry.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

using namespace zq::registry;

namespace zq {
namespace {

// Gives each test a fresh temporary folder for the registry, so a key written by one test cannot
// satisfy or spoil a lookup in another.
class ZqFilesMime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Must run before the test body makes its first registry call, since the variable is meant
        // to steer where the keys are kept.
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_dir.path()));
    }
    void TearDown() override { ::zq::test::UseCaseHives(); }

    test::TempDir m_dir;
};

TEST(MimeTypeTable, KeepsItsRowsInOrder)
{
    // Size and chosen rows are pinned because the first matching row wins: a row inserted or moved
    // could change the answer for an extension or type that occurs twice.
    ASSERT_EQ(MimeTypeTable.size(), 206u);
    EXPECT_STREQ(MimeTypeTable[0].Ext, "");
    EXPECT_STREQ(MimeTypeTable[0].MimeType, "application/octet-stream");
    EXPECT_STREQ(MimeTypeTable[155].MimeType, "application/ynd.ms-pkipko");
    EXPECT_STREQ(MimeTypeTable[205].Ext, "odt");
    // GetMIMEType finds "scan.JPG" under "jpg", so the stored extensions have to be lower case and
    // without a dot to be matched.
    for (const TMimeTypeRow &row : MimeTypeTable) {
        const QByteArray ext(row.Ext);
        EXPECT_EQ(ext, ext.toLower());
        EXPECT_FALSE(ext.contains('.')) << row.Ext;
    }
}

// A name without an extension is not an unknown one. "README" and "trailing." give an empty
// extension, which matches row 0 and returns application/octet-stream, so the default "x/default"
// is not used. "file.unknownext" matches no row and does return the default, even an empty one.
TEST_F(ZqFilesMime, GetMIMETypeTakesTheFirstRowForTheExtension)
{
    struct Case
    {
        const char *fileName;
        const char *defaultType;
        const char *expected;
    } cases[] = {
        {"scan.JPG", "x/default", "image/jpeg"},
        {"/data/page.tif", "", "image/tiff"},
        {"README", "x/default", "application/octet-stream"},
        {"folder.d/README", "x/default", "application/octet-stream"},
        {"trailing.", "x/default", "application/octet-stream"},
        {"mail.msg", "", "application/vnd.ms-outlook"},
        {"pack.zip", "", "application/zip"},
        {"data.cdf", "", "application/x-cdf"},
        {"archive.tar.gz", "", "application/x-gzip"},
        {"cert.pko", "", "application/ynd.ms-pkipko"},
        {"file.unknownext", "x/default", "x/default"},
        {"file.unknownext", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqFiles::GetMIMEType(QString::fromLatin1(c.fileName), QString::fromLatin1(c.defaultType)),
                  QString::fromLatin1(c.expected))
            << c.fileName;
}

TEST_F(ZqFilesMime, GetMIMETypeAsksTheRegistryForUnknownExtensions)
{
    ASSERT_TRUE(TzqRegistry::SetValue(HKEY_CLASSES_ROOT, QStringLiteral(".zqfoo"),
                                      QStringLiteral("Content Type"), QStringLiteral("application/x-zqfoo")));
    // A registry value that exists but is empty counts as no answer, so the lookup goes on to the
    // default.
    ASSERT_TRUE(TzqRegistry::SetValue(HKEY_CLASSES_ROOT, QStringLiteral(".zqempty"),
                                      QStringLiteral("Content Type"), QString()));
    EXPECT_EQ(TzqFiles::GetMIMEType(QStringLiteral("a.ZQFOO"), QStringLiteral("x/d")),
              QStringLiteral("application/x-zqfoo"));
    EXPECT_EQ(TzqFiles::GetMIMEType(QStringLiteral("a.zqempty"), QStringLiteral("x/d")),
              QStringLiteral("x/d"));
    // The table wins over the registry.
    ASSERT_TRUE(TzqRegistry::SetValue(HKEY_CLASSES_ROOT, QStringLiteral(".pdf"),
                                      QStringLiteral("Content Type"), QStringLiteral("x/other")));
    EXPECT_EQ(TzqFiles::GetMIMEType(QStringLiteral("a.pdf"), QString()), QStringLiteral("application/pdf"));
    // Reading never creates a key.
    EXPECT_FALSE(TzqRegistry::KeyExists(HKEY_CLASSES_ROOT, QStringLiteral(".zqnone")));
    EXPECT_EQ(TzqFiles::GetMIMEType(QStringLiteral("a.zqnone"), QStringLiteral("x/d")),
              QStringLiteral("x/d"));
    EXPECT_FALSE(TzqRegistry::KeyExists(HKEY_CLASSES_ROOT, QStringLiteral(".zqnone")));
}

TEST_F(ZqFilesMime, GetExtensionFromMimeTypeTakesTheFirstRowThenTheRegistry)
{
    const QString key = QStringLiteral("SOFTWARE\\talvo\\System\\ContentTypes");
    struct Case
    {
        const char *type;
        const char *expected;
    } cases[] = {
        {"IMAGE/TIFF", "tif"},
        {"image/jpeg", "jpg"},
        {"text/html", "htm"},
        {"application/x-zip-compressed", "zip"},
        {"application/vnd.ms-outlook", "msg"},
        {"application/ynd.ms-pkipko", "pko"},
        {"application/octet-stream", ""},
        {"application/x-zqbar", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqFiles::GetExtensionFromMimeType(QString::fromLatin1(c.type)),
                  QString::fromLatin1(c.expected))
            << c.type;
    // The loop has looked up types the table does not resolve, and those reads must not have left
    // the key behind.
    EXPECT_FALSE(TzqRegistry::KeyExists(HKEY_LOCAL_MACHINE, key));

    ASSERT_TRUE(TzqRegistry::SetValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("application/x-zqbar"),
                                      QStringLiteral("zqb")));
    // With this value in place the type whose table row has an empty extension resolves to "bin",
    // which shows that an empty table result still leads to the registry.
    ASSERT_TRUE(TzqRegistry::SetValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("application/octet-stream"),
                                      QStringLiteral("bin")));
    EXPECT_EQ(TzqFiles::GetExtensionFromMimeType(QStringLiteral("Application/X-ZQBAR")),
              QStringLiteral("zqb"));
    EXPECT_EQ(TzqFiles::GetExtensionFromMimeType(QStringLiteral("application/octet-stream")),
              QStringLiteral("bin"));
}

} // namespace
} // namespace zq
