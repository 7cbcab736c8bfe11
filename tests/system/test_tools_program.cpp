/*
 * Covers what TzqTools knows about the running program and the small files it handles: version
 * details, embedded resources, data-link files, the quick debug log and start parameters. Most
 * tests work on files in a temporary folder and compare their exact bytes or the values read back.
 * In the data-link tests a connection string is written to a file, shown to a fake desktop that
 * plays the user, and read again. Desktop, start arguments and environment variables belong to the
 * whole process, so the tests that replace them put them back.
 */
#include "system/zqToolsAvu2.h"

#include "platform/os/Arguments.h"
#include "platform/os/Desktop.h"
#include "platform/rtl/Exceptions.h"
#include "support/FakeDesktop.h"
#include "support/TempDir.h"
#include "text/zqTypes.h"
#include "zqBuildInfo.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ToolsProgram, FilesWithoutVersionStringsAreUnknown)
{
    TempDir dir;
    const QString file = dir.write(QStringLiteral("notes.txt"), "plain text");
    TzqFileInfo info;
    EXPECT_FALSE(TzqTools::GetFileInfo(file, info));
    // The fields are filled even though the call returned false, so a caller can show them without
    // a check of its own.
    EXPECT_EQ(info.CompanyName, QStringLiteral("Unknown"));
    EXPECT_EQ(info.Comment, QStringLiteral("Unknown"));
    EXPECT_EQ(TzqTools::GetProgramVersion(file), QStringLiteral("Unknown"));
    EXPECT_EQ(TzqTools::GetFileBuild(file), QStringLiteral("Unknown"));
    quint16 a = 1, b = 1, c = 1, d = 1;
    EXPECT_FALSE(TzqTools::GetProgramVersion(file, a, b, c, d));
    // The parts start at 1 and are unsigned, so a sum of 0 proves that the failed call cleared all
    // four.
    EXPECT_EQ(a + b + c + d, 0);
}

TEST(ToolsProgram, TheRunningProgramAnswersWithTheBuildsVersion)
{
    const QString self = TzqTools::GetModuleFileName();
    // Both sides have symbolic links resolved; the plain application path could differ when the
    // program is started through a link.
    EXPECT_EQ(self, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_EQ(TzqTools::GetModuleFileNameInfo(), self);
    // The same version text is expected twice, as the version and as the build.
    EXPECT_EQ(TzqTools::GetProgramVersion(),
              QStringLiteral(ZQ_VERSION_STRING " (build " ZQ_VERSION_STRING ")"));
    EXPECT_EQ(TzqTools::GetProgramProductString(), QStringLiteral(ZQ_PRODUCT_NAME));
    EXPECT_EQ(TzqTools::GetProgramCopyright(), TzqTools::GetProgramCopyrightString());
}

TEST(ToolsProgram, TheRunningProgramCarriesItsDescriptionAndCopyright)
{
    const QString copyright = QStringLiteral("Copyright (c) talvo. All rights reserved.");
    EXPECT_EQ(TzqTools::GetProgramDescription(), QStringLiteral("zq system tests"));
    EXPECT_EQ(TzqTools::GetProgramCopyright(), copyright);
    EXPECT_EQ(TzqTools::GetProgramCopyrightString(), copyright);
    TzqFileInfo info;
    // Asking for the same details by file name must give the same texts as the calls for the
    // running program.
    ASSERT_TRUE(TzqTools::GetFileInfo(TzqTools::GetModuleFileName(), info));
    EXPECT_EQ(info.FileDescription, QStringLiteral("zq system tests"));
    EXPECT_EQ(info.LegalCopyright, copyright);
}

TEST(ToolsProgram, EmbeddedResourcesAreReadAsAnsiText)
{
    // The euro sign has no place in Latin-1, so this would fail if the bytes were simply taken as
    // Latin-1 characters.
    EXPECT_EQ(TzqTools::GetResource(QStringLiteral("greeting.txt"), QStringLiteral("TEXT")),
              QStringLiteral("Gr\u00fc\u00dfe \u20ac"));
    try {
        TzqTools::GetResource(QStringLiteral("missing"), QStringLiteral("TEXT"));
        ADD_FAILURE() << "no exception";
    } catch (const EResNotFound &e) {
        // The message names the resource but not its type.
        EXPECT_EQ(e.Message, QStringLiteral("Resource missing not found"));
    }
}

// --- Data-link files ------------------------------------------------------------------

class UdlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        os::SetDesktop(desktop);
    }
    void TearDown() override { os::SetDesktop(nullptr); }

    TempDir dir;
    // GoogleTest builds a new fixture for each test, so the edited string and the confirm flag
    // start fresh. The pointer is shared with the os layer until TearDown takes it back.
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
};

TEST_F(UdlTest, DataLinkFilesAreUtf16WithTheThreeLinesAndReadBackUnchanged)
{
    const QString file = dir.file(QStringLiteral("zqsyscfg.udl"));
    const QString cs = QStringLiteral("Provider=SQLite;Data Source=C:\\Daten\\zq \u00e4.db;Mode=Read");
    ASSERT_TRUE(TzqTools::CreateUDLFile(file, cs));
    const QString text =
        QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n") + cs +
        QStringLiteral("\r\n");
    // The bytes FF FE mark little-endian UTF-16. The size is doubled because QString counts 16-bit
    // units, not bytes.
    EXPECT_EQ(readAll(file), QByteArray("\xFF\xFE") +
                                 QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    EXPECT_EQ(TzqTools::GetConnectionstringFromUdlFile(file), cs);
    // Without a password in the string, group and others may read the file; the next test covers
    // the opposite case.
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::ReadOther | QFileDevice::ReadGroup);
}

TEST_F(UdlTest, ADataLinkFileWithAPasswordIsTheOwnersAlone)
{
    // The password must be noticed under either key, with a semicolon inside the quoted value, and
    // even when the closing quote is missing.
    const struct
    {
        const char *cs;
    } cases[] = {{"Provider=SQLOLEDB;User ID=sa;Password=geheim"},
                 {"Provider=MSDASQL;UID=x;PWD='a;b'"},
                 {"Provider=SQLOLEDB;Password=\"unterminated"}};
    for (const auto &c : cases) {
        const QString file = dir.file(QStringLiteral("secret.udl"));
        // The cases share one file name. Without the removal, the second and third could pass on
        // permissions left by the one before.
        QFile::remove(file);
        ASSERT_TRUE(TzqTools::CreateUDLFile(file, QString::fromLatin1(c.cs)));
        // Qt keeps permissions as hex digits for owner, user, group and others. The mask leaves
        // out the user digit, which describes whoever runs the test, so just the owner's read and
        // write bits, 0x6000, may remain.
        const QFileDevice::Permissions ownerGroupOther(0x7077);
        EXPECT_EQ(QFileInfo(file).permissions() & ownerGroupOther,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            << c.cs;
    }
}

TEST_F(UdlTest, UnreadableOrForeignFilesGiveNoConnectionString)
{
    // Reading a missing file quietly gives an empty string, whereas failing to create one raises
    // an exception.
    EXPECT_EQ(TzqTools::GetConnectionstringFromUdlFile(dir.file(QStringLiteral("none.udl"))), QString());
    EXPECT_THROW(TzqTools::CreateUDLFile(dir.file(QStringLiteral("no/folder.udl")), QStringLiteral("x")),
                 EFCreateError);
    // An 8-bit file in INI form, another section first.
    const QString ini =
        dir.write(QStringLiteral("ansi.udl"),
                  "[other]\r\nProvider=wrong\r\n[OLEDB]\r\n; c\r\n provider = MSDASQL;DSN=x \r\n");
    // The section is found in any case, its comment line is skipped, and blanks around the key and
    // value are dropped. The key comes back as Provider although the file has it in lower case.
    EXPECT_EQ(TzqTools::GetConnectionstringFromUdlFile(ini), QStringLiteral("Provider=MSDASQL;DSN=x"));
}

TEST_F(UdlTest, EditingWritesAConfirmedStringAndKeepsTheFileOnCancel)
{
    const QString file = dir.file(QStringLiteral("edit.udl"));
    TzqTools::CreateUDLFile(file, QStringLiteral("Provider=SQLite;Data Source=a.db"));
    // The fake hands this back as if the user had typed it, and records in shownConnectionString
    // what it was given to edit.
    desktop->editedConnectionString = QStringLiteral("Provider=SQLite;Data Source=b.db");
    EXPECT_EQ(TzqTools::EditUDLFile(file, false), QStringLiteral("Provider=SQLite;Data Source=b.db"));
    EXPECT_EQ(desktop->shownConnectionString, QStringLiteral("Provider=SQLite;Data Source=a.db"));

    desktop->confirm = false;
    // On cancel the result is the string already in the file, b.db from the edit before, and the
    // flag true removes the file even then.
    EXPECT_EQ(TzqTools::EditUDLFile(file, true), QStringLiteral("Provider=SQLite;Data Source=b.db"));
    EXPECT_FALSE(QFileInfo::exists(file)); // Temp deletes it

    // A missing file is created empty first.
    desktop->confirm = true;
    const QString fresh = dir.file(QStringLiteral("fresh.udl"));
    EXPECT_EQ(TzqTools::EditUDLFile(fresh, false), QStringLiteral("Provider=SQLite;Data Source=b.db"));
    EXPECT_EQ(desktop->shownConnectionString, QString());
}

TEST_F(UdlTest, EditingAConnectionStringLeavesNoTemporaryFile)
{
    // Compares the listing before and after instead of expecting none, since files of this pattern
    // may already lie in the shared temporary folder.
    const QStringList before = QDir::temp().entryList({QStringLiteral("zqconstr-*")});
    desktop->editedConnectionString = QStringLiteral("Provider=SQLOLEDB;Password=x");
    EXPECT_EQ(TzqTools::EditConnectionString(QStringLiteral("Provider=SQLOLEDB")),
              QStringLiteral("Provider=SQLOLEDB;Password=x"));
    EXPECT_EQ(desktop->shownConnectionString, QStringLiteral("Provider=SQLOLEDB"));
    EXPECT_EQ(QDir::temp().entryList({QStringLiteral("zqconstr-*")}), before);
}

// --- Quick debug log -----------------------------------------------------------------

TEST(ToolsProgram, QuickDebugLogAppendsStampedLines)
{
    TempDir dir;
    const QString file = dir.file(QStringLiteral("other.log"));
    EXPECT_TRUE(TzqTools::qdl(Variant(qint32(42)), file));
    EXPECT_TRUE(TzqTools::qdl(Variant::OleStr(QStringLiteral("Gr\u00fc\u00dfe")), file));
    const QList<QByteArray> lines = readAll(file).split('\n');
    // Two lines give three pieces, because the part after the last line feed is empty. Splitting
    // there leaves each carriage return at the end of its line.
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpression stamp(
        QStringLiteral("^\\[\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d-\\d{3}\\] "));
    EXPECT_TRUE(stamp.match(QString::fromLatin1(lines[0])).hasMatch()) << lines[0].constData();
    EXPECT_TRUE(lines[0].endsWith("] 42\r"));
    // The literal is split because a hex escape takes in every hex digit that follows: written
    // together, the e would become part of \xDF.
    EXPECT_TRUE(lines[1].endsWith("] Gr\xFC\xDF"
                                  "e\r")); // the ANSI page
    // A log that cannot be opened gives false and no exception, so logging does not disturb the
    // caller.
    EXPECT_FALSE(TzqTools::qdl(Variant(qint32(1)), dir.file(QStringLiteral("no/folder/x.log"))));
}

TEST(ToolsProgram, QuickDebugLogDefaultsToTheSystemFolder)
{
    TempDir dir;
    const QByteArray oldRegistry = qgetenv("ZQ_REGISTRY_DIR"), oldSys = qgetenv("TALVOSYS");
    // The registry folder is redirected too, so settings stored on this machine cannot influence
    // where the log goes.
    qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(dir.file(QStringLiteral("registry"))));
    qputenv("TALVOSYS", QFile::encodeName(dir.path()));
    EXPECT_TRUE(TzqTools::qdl(Variant::OleStr(QStringLiteral("x"))));
    qputenv("ZQ_REGISTRY_DIR", oldRegistry);
    // qgetenv gives an empty array for a variable that was not set, so an empty old value is
    // restored by removing the variable.
    if (oldSys.isEmpty())
        qunsetenv("TALVOSYS");
    else
        qputenv("TALVOSYS", oldSys);
    EXPECT_TRUE(readAll(dir.file(QStringLiteral("qdl.log"))).endsWith("] x\r\n"));
}

// --- Start parameters ----------------------------------------------------------------

class StartParamTest : public ::testing::Test
{
protected:
    void TearDown() override { os::ResetStartArguments(); }
};

TEST_F(StartParamTest, NamesMatchInAnyCaseAndTheValueFollowsTheFirstEquals)
{
    // The first element stands for the program's own name and is skipped. The second lacks the
    // prefix and the third has no equals sign, so the fourth supplies the value, which keeps its
    // own later equals sign. The last one also matches but comes too late.
    os::SetStartArguments({QStringLiteral("--serverurl=wrong"), QStringLiteral("serverurl=x"),
                           QStringLiteral("--SERVERURL"), QStringLiteral("--serverUrl=http://h:1/?a=b"),
                           QStringLiteral("--count=12"), QStringLiteral("--ServerUrl=later")});
    const auto param = [](const char *name, const Variant &def, const QByteArray &prefix = "--",
                          quint16 type = varNull) {
        return TzqTools::GetStartParam(QString::fromLatin1(name), def, prefix, type);
    };
    const Variant text = Variant::OleStr(QStringLiteral("d"));
    EXPECT_EQ(VarToStr(param("ServerUrl", text)), QStringLiteral("http://h:1/?a=b"));
    // Converted to the type of the default, or to the type asked for.
    const Variant count = param("Count", Variant(qint32(0)));
    EXPECT_EQ(VarToStr(count), QStringLiteral("12"));
    EXPECT_EQ(VarType(count), VarType(TzqTypes::StrToVarExt(QStringLiteral("12"), varInteger)));
    EXPECT_EQ(VarType(param("count", Variant(qint32(0)), "--", varOleStr)),
              VarType(TzqTypes::StrToVarExt(QStringLiteral("12"), varOleStr)));
    EXPECT_EQ(VarToStr(param("missing", Variant(qint32(5)))), QStringLiteral("5"));
    // The prefix is taken as given; the argument's name is upper-cased as a whole.
    EXPECT_EQ(VarToStr(param("serverurl", text, "-")), QStringLiteral("d"));
    // The argument's name becomes X-COUNT while the prefix stays x-, so they do not match and the
    // default d comes back.
    os::SetStartArguments({QStringLiteral("prog"), QStringLiteral("x-count=1")});
    EXPECT_EQ(VarToStr(param("count", text, "x-")), QStringLiteral("d"));
}

} // namespace
} // namespace zq
