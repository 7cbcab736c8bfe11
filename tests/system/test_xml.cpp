/*
 * Checks the XML helpers by exact results: how PrepareString treats code units that XML forbids,
 * and how nodes, values and attributes are looked up in small documents built or parsed within
 * each test. Cases that must give nothing, a default or an exception stand beside those that
 * succeed.
 */
#include "system/zqXML.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace zq::rtl;
using namespace zq::xml;

namespace zq {
namespace {

using namespace std::string_view_literals;
using namespace Qt::StringLiterals;

namespace {
// Raw code units: no stop at U+0000, no byte-order guess from U+FFFE.
QString u16(std::u16string_view s)
{
    // The length comes from the view, and sv literals count embedded zeros. QChar and char16_t
    // have the same size, so the cast leaves the units as they are.
    return QString(reinterpret_cast<const QChar *>(s.data()), qsizetype(s.size()));
}
} // namespace

TEST(zqXML, PrepareStringBlanksOrEncodesForbiddenCodeUnits)
{
    // Text is handled unit by unit: U+1F600 is two surrogates, so it becomes two blanks, or two
    // references, D83D and DE00, when encode is set.
    struct Case
    {
        QString in;
        bool entities, encode;
        QString out;
    } const cases[] = {
        {QStringLiteral("a\tb\nc\rd"), false, false, QStringLiteral("a\tb\nc\rd")},
        {u16(u"\u0000\u0001\u0008\u000B\u000C\u001F x"sv), false, false, QStringLiteral("       x")},
        {u16(u"a\u0001bcdef\u001Fg"sv), false, true, QStringLiteral("a&#x0001;bcdef&#x001F;g")},
        {u16(u"\U0001F600"sv), false, false, QStringLiteral("  ")},
        {u16(u"\U0001F600"sv), false, true, QStringLiteral("&#xD83D;&#xDE00;")},
        {u16(u"\uFFFE\uFFFF\uFFFD\uE000"sv), false, false, u16(u"  \uFFFD\uE000"sv)},
        {QStringLiteral("a<b&c"), true, false, QStringLiteral("a&lt;b&amp;c")},
        {QStringLiteral("&lt; \"x\" 'y' >"), true, false,
         QStringLiteral("&amp;lt; &quot;x&quot; &apos;y&apos; &gt;")},
        {u16(u"\t\u0002\n"sv), true, false, QStringLiteral("\t \n")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqXMLTools::PrepareString(c.in, c.entities, c.encode), c.out) << c.in.toStdString();
}

TEST(zqXML, GetNodeCreatesMissingElementsOnce)
{
    XmlDocument doc;
    XmlNode b = TzqIXMLDocumentTools::GetNode(doc, QStringLiteral("a/b"));
    EXPECT_EQ(b.nodeName(), QStringLiteral("b"));
    EXPECT_EQ(doc.documentElement().nodeName(), QStringLiteral("a"));
    // The same path as a list finds the existing node. The child count of 2 further down, b and c,
    // confirms that a was reused and b not doubled.
    EXPECT_EQ(TzqIXMLDocumentTools::GetNode(doc, QStringList{u"a"_s, u"b"_s}), b);
    TStringList path;
    path.Add(QStringLiteral("a"));
    path.Add(QStringLiteral("c"));
    TzqIXMLDocumentTools::GetNode(doc, path);
    EXPECT_EQ(doc.documentElement().childCount(), 2);
    EXPECT_TRUE(TzqIXMLDocumentTools::GetNode(doc, QStringList{}).isNull());
    EXPECT_THROW(TzqIXMLDocumentTools::GetNode(doc, QStringLiteral("other")), EXMLDocError); // second root
    EXPECT_THROW(TzqIXMLDocumentTools::GetNode(doc, QStringLiteral("a/1x")), EXMLDocError);
}

TEST(zqXML, GetNodeValueFirstChildRuleAndLineEnds)
{
    XmlDocument doc;
    // Only the first child counts: e starts with an element, so its text is ignored and the value
    // is null. The carriage return in m is a character reference, since an XML parser turns a
    // literal CR LF into LF.
    doc.loadFromXml(QByteArray("<r><t>text<x/></t><e><x/>after</e><n/><c><![CDATA[a\nb]]></c>"
                               "<m>a&#13;\nb\nc</m></r>"));
    const XmlNode r = doc.documentElement();
    auto value = [&](const char *name) {
        return TzqIXMLDocumentTools::GetNodeValue(r.findChild(QString::fromLatin1(name)));
    };
    EXPECT_EQ(value("t").toString(), QStringLiteral("text"));
    EXPECT_TRUE(value("e").isNull());
    EXPECT_TRUE(value("n").isNull());
    EXPECT_EQ(value("c").toString(), QStringLiteral("a\r\nb"));
    EXPECT_EQ(value("m").toString(), QStringLiteral("a\r\nb\nc")); // mixed line ends stay as they are
    EXPECT_EQ(TzqIXMLDocumentTools::GetNodeValue(r.findChild(u"t"_s).firstChild()).toString(),
              QStringLiteral("text"));
}

TEST(zqXML, GetAttributeWithDefault)
{
    XmlDocument doc;
    doc.loadFromXml(QByteArray("<r a=\"1\" empty=\"\"/>"));
    const XmlNode r = doc.documentElement();
    EXPECT_EQ(TzqIXMLDocumentTools::GetAttribute(r, u"a"_s, u"d"_s), QStringLiteral("1"));
    // An attribute that is present but empty wins over the default. Names are case-sensitive, so A
    // falls back to it.
    EXPECT_EQ(TzqIXMLDocumentTools::GetAttribute(r, u"empty"_s, u"d"_s), QString());
    EXPECT_EQ(TzqIXMLDocumentTools::GetAttribute(r, u"A"_s, u"d"_s), QStringLiteral("d"));
}

} // namespace
} // namespace zq
