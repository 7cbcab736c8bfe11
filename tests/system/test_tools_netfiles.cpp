/*
 * Checks how TzqTools looks up and edits entries in the services and hosts files. The fixture
 * writes given bytes to a temporary folder and points the os layer at that copy; a test then calls
 * a lookup or a setter and compares the result or the raw bytes left in the file. The two path
 * overrides are shared by the whole process, so they are set before the call under test and
 * cleared after each test.
 */
#include "system/zqToolsAvu2.h"

#include "platform/os/SystemFiles.h"
#include "platform/rtl/Exceptions.h"
#include "support/TempDir.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

// The services and hosts files are temporary copies; the system's are never touched.
class NetFilesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override
    {
        os::SetServicesFilePath(QString());
        os::SetHostsFilePath(QString());
    }

    void services(const QByteArray &text)
    {
        os::SetServicesFilePath(dir.write(QStringLiteral("services"), text));
    }
    void hosts(const QByteArray &text) { os::SetHostsFilePath(dir.write(QStringLiteral("hosts"), text)); }
    // Opened without text translation, so line ends can be compared byte for byte. A file that
    // cannot be opened gives the same empty array as an empty file.
    QByteArray read(const QString &name) const
    {
        QFile file(dir.file(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TempDir dir;
};

TEST_F(NetFilesTest, ServicesPortIsTheNumberOfTheFirstLineForTheName)
{
    services("# Network services\r\n"
             "http\t\t80/tcp\t\twww  # WorldWideWeb\n"
             "zqother 9000/tcp zqquorvix\n"
             "ZQQuorvix   %8080/tcp  # debug\n"
             "zqquorvix 9999/udp\n"
             "empty /tcp\n"
             "bad 12a/tcp\n"
             "negative -5/tcp\n"
             "noslash 77\n");
    // The name must be the first word: 9000 is passed over because zqquorvix is only an alias
    // there, and the next line gives 8080, with case ignored and the percent sign skipped. The
    // result is -1 for a name not found and for 12a or -5, but 0 where no port text stands before
    // a slash, as in "/tcp" or a bare 77.
    const struct
    {
        const char *name;
        qint32 port;
    } cases[] = {{"zqquorvix", 8080}, {"HTTP", 80},     {"www", -1},    {"empty", 0},
                 {"bad", -1},         {"negative", -1}, {"noslash", 0}, {"missing", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(TzqTools::GetServicesPort(QString::fromLatin1(c.name)), c.port) << c.name;
}

TEST_F(NetFilesTest, ReadingAMissingFileRaises)
{
    os::SetServicesFilePath(dir.file(QStringLiteral("none")));
    os::SetHostsFilePath(dir.file(QStringLiteral("none")));
    EXPECT_THROW(TzqTools::GetServicesPort(QStringLiteral("x")), EInOutError);
    QString address;
    EXPECT_THROW(TzqTools::GetHostSettings(QStringLiteral("x"), address), EInOutError);
    // Unlike the lookups, the setters report an unreadable file by returning false, and they must
    // not create it.
    EXPECT_FALSE(
        TzqTools::SetServiceSettings(QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("tcp"), {}));
    EXPECT_FALSE(TzqTools::SetHostSettings(QStringLiteral("10.0.0.1"), QStringLiteral("x")));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("none"))));
}

TEST_F(NetFilesTest, SettingAServiceReplacesItsLineInPlaceAndKeepsTheOthersByteForByte)
{
    // A comment in UTF-8 whose bytes the ANSI page has no character for must survive.
    const QByteArray other = "# caf\xC3\xA9 \xE2\x80\x9D \xC2\x81\xC2\x8D\r\n";
    services(other + "zqquorvix 8080/tcp\r\nhttp 80/tcp\r\n");
    // The name matches in any case, but the new line carries it as passed in. The CRLF of the
    // replaced line stays.
    ASSERT_TRUE(TzqTools::SetServiceSettings(QStringLiteral("ZQQUORVIX"), QStringLiteral("8181"),
                                             QStringLiteral("tcp"), QStringLiteral("debug server")));
    EXPECT_EQ(read(QStringLiteral("services")),
              other + "ZQQUORVIX         8181/tcp                        #debug server\r\nhttp 80/tcp\r\n");
}

TEST_F(NetFilesTest, AServiceLineSeparatedByATabIsNotRecognisedAndOneIsAppended)
{
    services("zqquorvix\t8080/tcp\n");
    // The port lookup does read lines separated by tabs; the setter is stricter and leaves the old
    // entry alone. An empty comment still writes its # sign.
    ASSERT_TRUE(TzqTools::SetServiceSettings(QStringLiteral("zqquorvix"), QStringLiteral("8181"),
                                             QStringLiteral("tcp"), QString()));
    EXPECT_EQ(read(QStringLiteral("services")),
              "zqquorvix\t8080/tcp\nzqquorvix         8181/tcp                        #\n");
}

TEST_F(NetFilesTest, ValuesWithLineBreaksCannotAddLines)
{
    const QByteArray original = "http 80/tcp\n";
    services(original);
    hosts("127.0.0.1 localhost\n");
    // Written as it stands, this value would end its own line and make the rest a hosts entry. A
    // line feed or a carriage return in a value is refused before anything is written.
    const QString evil = QStringLiteral("x\n10.0.0.66 bank.example");
    EXPECT_FALSE(TzqTools::SetServiceSettings(evil, QStringLiteral("1"), QStringLiteral("tcp"), {}));
    EXPECT_FALSE(TzqTools::SetServiceSettings(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("tcp"),
                                              QStringLiteral("c\rd")));
    EXPECT_FALSE(TzqTools::SetHostSettings(QStringLiteral("10.0.0.1"), evil));
    EXPECT_FALSE(TzqTools::SetHostSettings(QStringLiteral("10.0.0.1\r"), QStringLiteral("h")));
    EXPECT_EQ(read(QStringLiteral("services")), original);
    EXPECT_EQ(read(QStringLiteral("hosts")), "127.0.0.1 localhost\n");
}

TEST_F(NetFilesTest, HostAddressComesFromTheFirstLineThatContainsTheHost)
{
    hosts("# 10.9.9.9 queue\n"
          "\n"
          "10.0.0.5  queue-server.example   queue-server\n"
          "10.0.0.6  queue\n"
          "10.0.0.7\tbackup\n");
    QString address = QStringLiteral("unchanged");
    EXPECT_TRUE(TzqTools::GetHostSettings(QStringLiteral("QUEUE"), address));
    EXPECT_EQ(address, QStringLiteral("10.0.0.5")); // part of a longer name
    EXPECT_TRUE(TzqTools::GetHostSettings(QStringLiteral("backup"), address));
    EXPECT_EQ(address, QString()); // address and name separated by a tab alone
    address = QStringLiteral("unchanged");
    // A miss leaves the caller's variable as it was, while a hit can still give an empty address,
    // so only the return value tells the two apart.
    EXPECT_FALSE(TzqTools::GetHostSettings(QStringLiteral("mail"), address));
    EXPECT_EQ(address, QStringLiteral("unchanged"));
}

TEST_F(NetFilesTest, HostLinesAreAppendedOnALineOfTheirOwn)
{
    hosts("127.0.0.1 localhost"); // no line end after the last line
    // The first call has to end the localhost line before adding its own, or both would run
    // together; the second finds the line already ended and adds no blank line.
    ASSERT_TRUE(TzqTools::SetHostSettings(QStringLiteral("10.0.0.5"), QStringLiteral("queue")));
    ASSERT_TRUE(TzqTools::SetHostSettings(QStringLiteral("10.0.0.6"), QStringLiteral("backup")));
    EXPECT_EQ(read(QStringLiteral("hosts")), "127.0.0.1 localhost\n10.0.0.5  queue\n10.0.0.6  backup\n");
    QString address;
    EXPECT_TRUE(TzqTools::GetHostSettings(QStringLiteral("backup"), address));
    EXPECT_EQ(address, QStringLiteral("10.0.0.6"));
}

} // namespace
} // namespace zq
