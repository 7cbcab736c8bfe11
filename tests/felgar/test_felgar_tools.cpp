/*
 * Checks the helpers of TzqFelgarTools for zone and point texts, rectangles, messages, document
 * blobs and classify folders. The blob calls work on a list the caller owns: removing a blob
 * clears its slot in place, and a later AddBlob fills that slot before the list grows, so the
 * indexes of the other blobs do not shift. The folder tests point two environment variables at
 * temporary directories and put the old values back afterwards.
 */
#include "felgar/zqFelgarTools.h"

#include "services/zqConsoleTools.h"
#include "support/TempDir.h"
#include "system/zqFiles.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

// Right and Bottom are derived, not given: rect(10, 20, 30, 40) has Right 40 and Bottom 60.
TRelRect rect(double left, double top, double width, double height)
{
    return TRelRect{left, top, left + width, top + height, width, height};
}

// The doubles are compared exactly, without a tolerance. The last argument names the failing case
// in the output.
void expectRect(const TRelRect &r, const TRelRect &e, const std::string &what)
{
    EXPECT_EQ(r.Left, e.Left) << what;
    EXPECT_EQ(r.Top, e.Top) << what;
    EXPECT_EQ(r.Right, e.Right) << what;
    EXPECT_EQ(r.Bottom, e.Bottom) << what;
    EXPECT_EQ(r.Width, e.Width) << what;
    EXPECT_EQ(r.Height, e.Height) << what;
}

TEST(FelgarTools, ZoneAndPointTexts)
{
    const TzqFelgarTools tools;
    struct Case
    {
        QString text;
        TRelRect expected;
    };
    // Missing numbers count as zero, so "10,20,30" gets Height 0 and Bottom equal to Top. A fifth
    // number is ignored. A negative width is kept: 0.5 and -2 give Right -1.5.
    const Case cases[] = {
        {u"10,20,30,40"_s, rect(10, 20, 30, 40)},
        {u"10,20,30"_s, rect(10, 20, 30, 0)},
        {u""_s, TRelRect{}},
        {u"10,x,30,40"_s, TRelRect{}}, // one bad value zeroes the whole zone
        {u"1,2,3,4,5"_s, rect(1, 2, 3, 4)},
        {u"0.5,1.25,-2,4"_s, rect(0.5, 1.25, -2, 4)},
    };
    for (const Case &c : cases)
        expectRect(tools.ParseFelgarZoneStr(c.text), c.expected, c.text.toStdString());

    // Whole numbers are written without decimals, others with exactly three.
    EXPECT_EQ(tools.GetFelgarZoneStr(rect(0.5, 1, 2.25, 100)), u"0.500,1,2.250,100"_s);
    EXPECT_EQ(tools.GetFelgarZoneStr(rect(1, 2.5, 0, 10)), u"1,2.500,0,10"_s);
    // Only Left, Top, Width and Height are written.
    EXPECT_EQ(tools.GetFelgarZoneStr(TRelRect{1, 2, 99, 99, 3, 4}), u"1,2,3,4"_s);
    // Three decimals are all that survives the text: 1.23456 becomes 1.235, 2.0004 becomes 2,
    // 3.9996 becomes 4 and 0.0015 becomes 0.002.
    const TRelRect back =
        tools.ParseFelgarZoneStr(tools.GetFelgarZoneStr(rect(1.23456, 2.0004, 3.9996, 0.0015)));
    expectRect(back, rect(1.235, 2, 4, 0.002), "round trip");

    const TFloatPoint p = tools.ParseFelgarPointStr(u"12.5,7"_s);
    EXPECT_EQ(p.Left, 12.5);
    EXPECT_EQ(p.Top, 7);
    // As with zones, one bad value zeroes the valid one beside it.
    const TFloatPoint bad = tools.ParseFelgarPointStr(u"12.5,seven"_s);
    EXPECT_EQ(bad.Left, 0);
    EXPECT_EQ(tools.GetFelgarPointStr(TFloatPoint{12.5, 7}), u"12.500,7"_s);
}

TEST(FelgarTools, Rectangles)
{
    // Both edges move inwards by 6 and cross: Left is 6 and Right is 4. Width is the absolute
    // value of 10 - 12, so it no longer equals Right - Left. InflateRect with -6 keeps the sign
    // and gives -2.
    const TRelRect deflated = TzqFelgarTools::DeflateRect(rect(0, 0, 10, 10), 6);
    EXPECT_EQ(deflated.Width, 2); // past zero, but positive
    EXPECT_EQ(deflated.Left, 6);
    EXPECT_EQ(deflated.Right, 4);
    EXPECT_EQ(TzqFelgarTools::InflateRect(rect(0, 0, 10, 10), -6).Width, -2);
    EXPECT_EQ(TzqFelgarTools::InflateRect(rect(5, 5, 10, 10), 2).Left, 3);
    // The result is the smallest box around both: Right is the larger of 15 and 12, Bottom the
    // larger of 25 and 32, so Height is 32 - 20 = 12.
    expectRect(TzqFelgarTools::MergeRects(rect(10, 20, 5, 5), rect(0, 22, 12, 10)), rect(0, 20, 15, 12),
               "merge");
}

TEST(FelgarTools, MessagesFollowTheDebugSwitchAndTheirTargets)
{
    TzqFelgarTools tools;
    TzqConsoleTools console;
    TStringList messages;
    // A dropped message still returns true, so the result does not tell whether anything was
    // written. Nothing reaches the list until both Messages and ConsoleTools are set.
    EXPECT_TRUE(tools.AddMessage(zqLog_Info, u"dropped"_s)); // no targets yet
    tools.Messages = &messages;
    EXPECT_TRUE(tools.AddMessage(zqLog_Info, u"dropped too"_s));
    tools.ConsoleTools = &console;
    EXPECT_TRUE(tools.AddMessage(zqLog_Debug, u"debug off"_s));
    EXPECT_TRUE(tools.AddMessage(zqLog_Error, u"first line"_s));
    tools.ProcessOptions.include(zqXO_DebugMessages);
    EXPECT_TRUE(tools.AddMessage(zqLog_Debug, u"debug on"_s));
    // Five messages were sent. Two came before both targets were set and one was a debug message
    // with the switch off, which leaves two.
    ASSERT_EQ(messages.Count(), 2);
    EXPECT_TRUE(messages[0].contains(u"first line"_s) && messages[0].contains(u"localhost"_s));
    EXPECT_TRUE(messages[1].contains(u"debug on"_s));
    EXPECT_EQ(tools.Version, u"3.2.0"_s);
}

TEST(FelgarTools, BlobSlotsAreReusedAndRangeChecked)
{
    test::TempDir dir;
    const QString pdf = dir.write(u"scan.01.pdf"_s, QByteArray(1234, 'x'));
    const TzqFelgarTools tools;
    TzqDocumentBlobs blobs;
    // With no name and no data given, the name comes from the file name, losing just its last
    // extension, and the size comes from the file on disk. The second blob uses the name and the
    // three bytes it is given.
    ASSERT_TRUE(tools.AddBlob(pdf, QString(), QByteArray(), TzqDataOrigin::zqDO_FileSystem, blobs));
    ASSERT_TRUE(
        tools.AddBlob(u"note.txt"_s, u"Note"_s, QByteArray("abc"), TzqDataOrigin::zqDO_Database, blobs));
    ASSERT_EQ(blobs.size(), 2);
    EXPECT_EQ(blobs[0].Name, u"scan.01"_s);
    EXPECT_EQ(blobs[0].Extension, u".PDF"_s);
    EXPECT_EQ(blobs[0].MimeType, u"APPLICATION/PDF"_s);
    EXPECT_EQ(blobs[0].Size, 1234u);
    EXPECT_EQ(blobs[0].Attributes, quint16(faArchive));
    EXPECT_EQ(blobs[1].Size, 3u);
    EXPECT_EQ(blobs[1].Attributes, 0);
    EXPECT_EQ(blobs[1].Name, u"Note"_s);

    // Set by hand so that the check after the removal can tell a kept member from a cleared one.
    blobs[0].DocType = u"Invoice"_s;
    ASSERT_TRUE(tools.RemoveBlob(0, blobs));
    EXPECT_FALSE(blobs[0].Active);
    EXPECT_TRUE(blobs[0].FileName.isEmpty() && blobs[0].Data.isEmpty() && blobs[0].Size == 0);
    EXPECT_EQ(blobs[0].Origin, TzqDataOrigin::zqDO_Unknown);
    EXPECT_EQ(blobs[0].DocType, u"Invoice"_s); // kept, as the attributes are

    // The freed slot is filled before the list grows; a missing file has every attribute bit.
    ASSERT_TRUE(tools.AddBlob(dir.file(u"gone.tif"_s), QString(), QByteArray(),
                              TzqDataOrigin::zqDO_FileSystem, blobs));
    ASSERT_EQ(blobs.size(), 2);
    EXPECT_EQ(blobs[0].Name, u"gone"_s);
    EXPECT_EQ(blobs[0].Attributes, 0xFFFF);

    // Indexes outside the list are refused instead of written past its end.
    for (qint32 id : {-1, 2, 1000})
        EXPECT_FALSE(tools.RemoveBlob(id, blobs)) << id;
    EXPECT_EQ(blobs.size(), 2);

    TStringList list;
    list.Add(u"a"_s);
    list.Add(u"b"_s);
    EXPECT_EQ(tools.GetStringArrayFromStringList(list), (TStringArray{u"a"_s, u"b"_s}));
}

class ClassifyFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old values must be read before they are overwritten, because TearDown restores from
        // them.
        m_saved = {qgetenv("ZQ_REGISTRY_DIR"), qgetenv("TALVOSYS")};
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_registry.path()));
        qputenv("TALVOSYS", QFile::encodeName(m_sys.path()));
    }
    void TearDown() override
    {
        restore("ZQ_REGISTRY_DIR", m_saved.first);
        restore("TALVOSYS", m_saved.second);
    }
    static void restore(const char *name, const QByteArray &value)
    {
        // qgetenv returns an empty array both for an unset variable and for an empty one, so
        // either ends up unset.
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    // Fixture members are destroyed after TearDown, so the variables no longer name these
    // directories by then.
    test::TempDir m_registry;
    test::TempDir m_sys;
    std::pair<QByteArray, QByteArray> m_saved;
};

TEST_F(ClassifyFolders, CreatedBelowTheSystemFolderForRecordIdsOnly)
{
    const TzqFelgarTools tools;
    // Valid ids have 32 hex digits, in upper or lower case, and appear in the path with the case
    // they were given.
    const TIdType project("0123456789ABCDEF0123456789abcdef");
    const TIdType form("FEDCBA9876543210FEDCBA9876543210");
    struct Case
    {
        TzqClassifyLearnFolderType type;
        QString tail;
    };
    for (const Case &c : {Case{zqCLF_Samples, u"samples/"_s}, Case{zqCLF_Templates, u"templates/"_s},
                          Case{zqCLF_Base, u""_s}}) {
        const QString path = tools.GetClassifyLearnFolder(project, form, c.type);
        // cleanPath drops the trailing slash on both sides, which is why the slash is checked
        // separately below.
        EXPECT_EQ(QDir::cleanPath(path),
                  QDir::cleanPath(m_sys.path() + u"/data/classify/"_s + project.toString() + u'/' +
                                  form.toString() + u'/' + c.tail));
        EXPECT_TRUE(path.endsWith(u'/'));
        EXPECT_TRUE(QDir(path).exists()) << path.toStdString();
    }
    // Ids that could name another folder are refused and nothing is created.
    for (const char *bad : {"..", "../../../../tmp/x", "0123456789ABCDEF0123456789ABCDEG", ""}) {
        // Each bad id is tried as project and as form. The third has the right length of 32 but
        // ends in "G", which is no hex digit.
        EXPECT_TRUE(tools.GetClassifyLearnFolder(TIdType(bad), form, zqCLF_Base).isEmpty()) << bad;
        EXPECT_TRUE(tools.GetClassifyLearnFolder(project, TIdType(bad), zqCLF_Base).isEmpty()) << bad;
    }
    // The loop above used this project with bad form ids too, yet its folder is still the sole
    // entry.
    EXPECT_EQ(test::entriesOf(m_sys.path() + u"/data/classify"_s), QStringList{project.toString()});
}

} // namespace
} // namespace zq
