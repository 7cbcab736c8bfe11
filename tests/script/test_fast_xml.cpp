/*
 * Exercises TzqFastXML as scripts use it: entries go in by a slash path or an array of path parts,
 * come back by index or path, and the whole document is carried through text and file. No object
 * is shared between the tests. Within a test the order counts, since later checks rely on entries,
 * indexes and messages left by earlier calls.
 */
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "script/zqScriptLibraries.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

using rtl::Variant;

// Builds the array form of a path: the list a, b becomes a one-dimensional variant array of two
// strings, which has to reach the same entry as the text a/b.
Variant parts(const QStringList &list)
{
    QList<Variant> values;
    for (const QString &part : list)
        values << Variant(part);
    return rtl::VarArrayOf(values);
}

TEST(FastXml, NodesAreAddedByPathOrPartsAndFoundByIndexOrPath)
{
    TzqFastXML x;
    EXPECT_EQ(x.NodeCount(), 0);
    EXPECT_TRUE(x.AllowMultiParams);
    EXPECT_FALSE(x.Enhanced);
    EXPECT_TRUE(x.RootNodeName.isEmpty());

    const qint32 first = x.AddNode(Variant(u"a/b"_s), Variant(1));
    EXPECT_EQ(x.AddNode(Variant(u"a/b"_s), Variant(2)), first); // replaced
    EXPECT_EQ(x.NodeCount(), 1);
    EXPECT_EQ(x.GetNodeValue(Variant(u"a/b"_s), Variant(0)).toInteger(), 2);
    EXPECT_EQ(x.GetNodeValue(parts({u"a"_s, u"b"_s}), Variant(0)).toInteger(), 2);
    EXPECT_EQ(x.AddNode(parts({u"a"_s, u"b"_s}), Variant(3)), first); // the same entry as /a/b
    // With false as third argument nothing is replaced: a second entry for a/b is appended and the
    // count goes from 1 to 2.
    x.AddNode(Variant(u"a/b"_s), Variant(4), false);
    EXPECT_EQ(x.NodeCount(), 2);
    x.AddNode(Variant(u"a/c"_s), Variant(u"text"_s));

    EXPECT_EQ(x.GetNodeValue(Variant(first), Variant(0)).toInteger(), 3);
    // There are three entries here, so 5 lies past the end and -1 before the start; both give the
    // default instead of raising.
    EXPECT_EQ(x.GetNodeValue(Variant(5), Variant(-1)).toInteger(), -1);
    EXPECT_EQ(x.GetNodeValue(Variant(-1), Variant(-1)).toInteger(), -1);
    EXPECT_EQ(x.GetNodeName(first), x.ConfigList.at(first).Param);
    EXPECT_TRUE(x.GetNodeName(5).isEmpty());
    EXPECT_TRUE(x.NodeExists(Variant(u"a/c"_s)));
    EXPECT_TRUE(x.NodeExists(parts({u"a"_s, u"c"_s})));

    EXPECT_TRUE(x.AddAttribute(first, u"unit"_s, Variant(u"kg"_s)));
    EXPECT_EQ(x.GetAttributeValue(Variant(first), u"unit"_s, Variant()).toString(), u"kg");
    EXPECT_EQ(x.GetAttributeValue(Variant(u"a/b"_s), u"unit"_s, Variant()).toString(), u"kg");
    EXPECT_EQ(x.GetAttributeValue(Variant(u"a/c"_s), u"unit"_s, Variant(u"-"_s)).toString(), u"-");

    rtl::TStringList names;
    EXPECT_TRUE(x.GetNodeElements(Variant(u"a"_s), names));
    // Three entries lie under a, namely b twice and c, yet two names are listed.
    EXPECT_EQ(names.Count(), 2);
    rtl::TStringList byParts;
    EXPECT_TRUE(x.GetNodeElements(parts({u"a"_s}), byParts));
    EXPECT_EQ(byParts.Count(), 2);

    EXPECT_TRUE(x.DeleteNode(Variant(u"a/c"_s)));
    EXPECT_FALSE(x.NodeExists(Variant(u"a/c"_s)));
    // Bounds come in low and high pairs, so four zeros make an array of two dimensions with one
    // element.
    const Variant flat = rtl::VarArrayCreate({0, 0, 0, 0}, rtl::varVariant);
    try {
        x.AddNode(flat, Variant(1));
        ADD_FAILURE() << "a two-dimensional path was taken";
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, u"invalid array dimension");
    }
    EXPECT_TRUE(x.Clear());
    EXPECT_EQ(x.NodeCount(), 0);
}

TEST(FastXml, TextAndFileFormsKeepTheRootName)
{
    TzqFastXML x;
    x.RootNodeName = u"zqOrder"_s;
    x.AddNode(Variant(u"Head/Number"_s), Variant(u"4711"_s));
    x.AddNode(Variant(u"Head/Vendor"_s), Variant(u"M\u00fcller"_s));
    const QByteArray xml = x.XML();
    EXPECT_TRUE(xml.contains("zqOrder"));

    TzqFastXML y;
    y.SetXML(rtl::AnsiToUnicode(xml)); // the 8-bit text as a script hands it back
    EXPECT_EQ(y.RootNodeName, u"zqOrder");
    EXPECT_EQ(y.GetNodeValue(Variant(u"Head/Number"_s), Variant()).toString(), u"4711");
    EXPECT_EQ(y.XML(), xml);

    y.SetXML(u"<broken"_s);
    // A text that does not parse also drops the root name of the earlier good load.
    EXPECT_TRUE(y.RootNodeName.isEmpty());
    EXPECT_FALSE(y.Message.isEmpty());

    test::TempDir dir;
    const QString file = dir.file(u"order.xml"_s);
    x.Enhanced = true;
    ASSERT_TRUE(x.SaveToFile(file));
    // z keeps Enhanced at its default of false and must still read what x wrote with it set.
    TzqFastXML z;
    ASSERT_TRUE(z.LoadFromFile(file));
    EXPECT_EQ(z.RootNodeName, u"zqOrder");
    EXPECT_EQ(z.GetNodeValue(Variant(u"Head/Vendor"_s), Variant()).toString(), u"M\u00fcller");
    EXPECT_FALSE(z.LoadFromFile(dir.file(u"missing.xml"_s)));
}

TEST(FastXml, FileFailuresLeaveTheirReasonInMessage)
{
    test::TempDir dir;
    TzqFastXML x;
    // The old text is put in first to prove that a failure overwrites it.
    x.Message = u"older reason"_s;
    EXPECT_FALSE(x.LoadFromFile(dir.file(u"missing.xml"_s)));
    EXPECT_TRUE(x.Message.contains(u"missing.xml"_s)) << x.Message.toStdString();

    x.RootNodeName = u"order"_s;
    x.AddNode(Variant(u"a/b"_s), Variant(1));
    x.Message = u"older reason"_s;
    EXPECT_FALSE(x.SaveToFile(dir.path())); // a folder is no file to write
    EXPECT_TRUE(x.Message.contains(dir.path())) << x.Message.toStdString();
}

} // namespace
} // namespace zq
