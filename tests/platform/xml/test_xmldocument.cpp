/*
 * Checks the XML document class through its public handles: reading, editing, writing, refusing
 * bad or oversized input, and freeing nodes. Most tests load or build a small document, change it
 * through XmlNode handles and compare exact bytes or values. The memory tests also hook into
 * libxml2's node callbacks, so that they can count live nodes and tell whether a node that left
 * the tree is kept for a handle or released. The counter behind this is shared by the whole
 * program, so just one counting object may live at a time.
 */
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlStream.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <libxml/globals.h>
#include <libxml/tree.h>

#include <functional>

using namespace zq::rtl;
using namespace zq::xml;
using namespace zq::test;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

namespace {

// Counts the library's nodes (documents and attributes included) as they are
// made and freed, while it lives.
class LiveNodes
{
public:
    // Counting starts from zero here, so nodes made earlier are unknown to it; one of those freed
    // later would pull the count down. Create it before the document to be watched.
    LiveNodes()
    {
        s_live = 0;
        // The library takes plain C function pointers. A lambda converts to one as long as it
        // captures nothing, which is why the counter is static and not a member of the object.
        xmlRegisterNodeDefault([](xmlNodePtr) { ++s_live; });
        xmlDeregisterNodeDefault([](xmlNodePtr) { --s_live; });
    }
    // Passing null removes the callbacks. The tests declare this object first, so it goes last,
    // after the documents and handles whose nodes it counts.
    ~LiveNodes()
    {
        xmlRegisterNodeDefault(nullptr);
        xmlDeregisterNodeDefault(nullptr);
    }
    static long count() { return s_live; }

private:
    // One counter for all objects of the class: a second object would set it to zero under the
    // first, and its destructor would end the counting for both.
    static inline long s_live = 0;
};

} // namespace

TEST(XmlDocument, KeepsAttributeOrderOnReadReplaceAndWrite)
{
    XmlDocument doc;
    doc.loadFromXml(QByteArray(R"(<r z="1" a="2" m="3"/>)"));
    XmlNode r = doc.documentElement();
    // Replacing the value of a must leave it in second place, between z and m, while the new b
    // below goes to the end. The value holds characters that have to be escaped on writing, so the
    // reload further down tests that too.
    r.setAttribute(QStringLiteral("a"), QStringLiteral("x&\"<"));
    r.setAttribute(QStringLiteral("b"), QStringLiteral("new"));
    const QList<QPair<QString, QString>> expected{
        {u"z"_s, u"1"_s}, {u"a"_s, u"x&\"<"_s}, {u"m"_s, u"3"_s}, {u"b"_s, u"new"_s}};
    EXPECT_EQ(r.attributes(), expected);

    XmlDocument again;
    again.loadFromXml(doc.saveToXml());
    EXPECT_EQ(again.documentElement().attributes(), expected);
}

TEST(XmlDocument, ReadsDeclaredEncodingAndWritesIt)
{
    XmlDocument doc;
    doc.loadFromXml(QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>J\xF6rg</r>"));
    EXPECT_EQ(doc.encoding(), QStringLiteral("ISO-8859-1"));
    EXPECT_EQ(doc.documentElement().text(), QStringLiteral("J\u00F6rg"));
    // The single byte F6 in the output shows that the document is written in the encoding it
    // declared and not in UTF-8, where this letter would take two bytes.
    EXPECT_TRUE(doc.saveToXml().contains("J\xF6rg"));

    XmlDocument fresh;
    // A document that was never loaded has an encoding as well, and the declaration expected below
    // comes from this default.
    EXPECT_EQ(fresh.encoding(), QStringLiteral("UTF-8"));
    fresh.addChild(QStringLiteral("root")).setText(QStringLiteral("a<b & \u00E9"));
    EXPECT_EQ(fresh.saveToXml(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                            "<root>a&lt;b &amp; \xC3\xA9</root>\n"));
    // Dropping the declaration leaves the rest alone: the line feed after the root is still
    // written.
    EXPECT_EQ(fresh.saveToXml({.declaration = false, .indent = false}),
              QByteArray("<root>a&lt;b &amp; \xC3\xA9</root>\n"));
}

TEST(XmlDocument, IndentsOnRequest)
{
    XmlDocument doc;
    XmlNode root = doc.addChild(QStringLiteral("a"));
    root.addChild(QStringLiteral("b")).setText(QStringLiteral("1"));
    EXPECT_EQ(doc.saveToXml({.declaration = false, .indent = true}), QByteArray("<a>\n  <b>1</b>\n</a>\n"));
    // Called without an argument, xml() gives one node unindented, with neither a declaration nor
    // a closing line feed, unlike saveToXml above.
    EXPECT_EQ(root.xml(), QByteArray("<a><b>1</b></a>"));
}

TEST(XmlDocument, RefusesDoctypeSoExternalEntitiesAreNeverRead)
{
    test::TempDir dir;
    const QString secret = dir.write(QStringLiteral("secret.txt"), "TOPSECRET");
    // Three uses of a DOCTYPE: an entity that points to a file, an external subset that does, and
    // an entity that expands another ten times over. The last reads no file, so its refusal shows
    // that the DOCTYPE itself is the reason.
    const QByteArray payloads[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret.toUtf8() +
            "\">]><r>&x;</r>",
        "<!DOCTYPE r SYSTEM \"file://" + secret.toUtf8() + "\"><r/>",
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;</r>",
    };
    for (const QByteArray &payload : payloads) {
        XmlDocument doc;
        try {
            doc.loadFromXml(payload);
            // FAIL leaves the test function at once, so the remaining payloads are not tried after
            // one was accepted.
            FAIL() << "accepted: " << payload.constData();
        } catch (const EXMLDocError &e) {
            EXPECT_EQ(e.Message, QStringLiteral("DTD is prohibited"));
        }
        // Saving must work after a refused load too, and nothing of the file may have reached the
        // document.
        EXPECT_FALSE(doc.saveToXml().contains("TOPSECRET"));
    }
}

// One element may carry a bounded number of attributes and names of bounded length: the
// parser's cost grows with the square of an element's attributes. Both readers refuse more.
TEST(XmlDocument, RefusesElementsBeyondTheirLimitsBeforeParsing)
{
    // Builds one element meant to mislead a simple scan. Each value contains a ">", which must not
    // be taken for the end of the tag, and the comment holds 2000 pieces that look like attributes
    // but must not be counted. With 2 and 1 the tag is <r a0='v>' a1='v>'>.
    const auto element = [](int attributes, int nameLength) {
        QByteArray xml = "<" + QByteArray(nameLength, 'r');
        for (int i = 0; i < attributes; ++i)
            xml += " a" + QByteArray::number(i) + "='v>'";
        return xml + "><!-- <c " + QByteArray(2000, 'x').replace("x", " x='1'") + "/> --></" +
               QByteArray(nameLength, 'r') + ">";
    };
    // Each limit is tried at its exact value, which must pass, and at one more, which must not.
    // The other number stays small, so a refusal can be put down to a single limit.
    struct Case
    {
        int attributes;
        int nameLength;
        bool refused;
    } cases[] = {
        {XmlDocument::MaxAttributes, 1, false}, {XmlDocument::MaxAttributes + 1, 1, true}, {80000, 1, true},
        {2, XmlDocument::MaxNameLength, false}, {2, XmlDocument::MaxNameLength + 1, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.attributes << " attributes, name of " << k.nameLength);
        const QByteArray xml = element(k.attributes, k.nameLength);
        XmlDocument doc;
        if (k.refused) {
            EXPECT_THROW(doc.loadFromXml(xml), EXMLDocError);
            // The stream reader needs a handler even for input it refuses, so every callback is
            // overridden to do nothing.
            struct Ignore : XmlStreamHandler
            {
                void startElement(const XmlStreamElement &) override {}
                void endElement() override {}
                void characterNode(TNodeType, QByteArrayView) override {}
                void otherNode(TNodeType) override {}
            } ignore;
            EXPECT_THROW(XmlReadStream(xml, ignore), EXMLDocError);
        } else {
            doc.loadFromXml(xml);
            // Being accepted is not enough: the full count shows that no attribute was dropped at
            // the limit.
            EXPECT_EQ(doc.documentElement().attributeCount(), k.attributes);
        }
    }

    // The shortest attributes the scan counts, in a tag with no "<" near it.
    try {
        // Attributes without names are malformed anyway, so a parser would throw as well. The
        // message checked below is what proves that the count refused the input.
        XmlDocument().loadFromXml("<r " + QByteArray("=''").repeated(XmlDocument::MaxAttributes + 1) + "/>");
        ADD_FAILURE() << "not refused";
    } catch (const EXMLDocError &e) {
        EXPECT_TRUE(e.Message.startsWith(u"XML document refused: too many attributes"))
            << e.Message.toStdString();
    }
}

TEST(XmlDocument, ReportsMalformedInputAndBadNames)
{
    XmlDocument doc;
    // In order: empty input, an element left open, a wrong end tag, two roots, a repeated
    // attribute, and a UTF-16 byte order mark followed by half a character.
    const QByteArray bad[] = {"", "<a>", "<a></b>", "<a/><b/>", "<a x='1' x='2'/>", "\xFF\xFE<"};
    for (const QByteArray &b : bad)
        EXPECT_THROW(doc.loadFromXml(b), EXMLDocError) << b.constData();

    // Adding a root works here, and a second one is refused just below. The failed loads therefore
    // left no root behind, and the document can still be used.
    XmlNode root = doc.addChild(QStringLiteral("ok"));
    EXPECT_THROW(doc.addChild(QStringLiteral("second")), EXMLDocError);
    EXPECT_THROW(root.addChild(QStringLiteral("1abc")), EXMLDocError);
    EXPECT_THROW(root.addChild(QStringLiteral("a(b")), EXMLDocError);
    EXPECT_THROW(root.setAttribute(QStringLiteral("a b"), QStringLiteral("v")), EXMLDocError);
}

TEST(XmlDocument, ChildrenTextAndRemoval)
{
    XmlDocument doc;
    doc.loadFromXml(QByteArray("<r>\n  <a>x</a>\n  <b><![CDATA[c<d]]></b><c/><!--n--></r>"));
    XmlNode r = doc.documentElement();
    ASSERT_EQ(r.childCount(), 4); // blank text between elements is not kept
    XmlNode b = r.findChild(QStringLiteral("b"));
    EXPECT_EQ(b.firstChild().nodeType(), TNodeType::ntCData);
    EXPECT_EQ(b.firstChild().nodeValue(), std::optional<QString>(QStringLiteral("c<d")));
    // An element has no value at all, which is not the same as an empty one; its content is
    // reached through text().
    EXPECT_FALSE(r.findChild(QStringLiteral("c")).nodeValue().has_value());
    EXPECT_EQ(r.childNodes().last().nodeType(), TNodeType::ntComment);
    const QList<XmlNode> elements = r.childElements();
    ASSERT_EQ(elements.size(), 3);
    // The two handles were obtained in different ways and are equal because they stand for the
    // same node.
    EXPECT_EQ(elements[1], b);
    EXPECT_EQ(elements[2].nodeName(), QStringLiteral("c"));
    EXPECT_TRUE(XmlNode().childElements().isEmpty());
    XmlNode a = r.findChild(QStringLiteral("a"));
    r.removeChild(a);
    EXPECT_TRUE(r.findChild(QStringLiteral("a")).isNull());
    EXPECT_EQ(a.text(), QStringLiteral("x")); // the removed node stays usable
    // Once removed, a is no longer a child of r, and removing it again is an error and not a
    // silent no-op.
    EXPECT_THROW(r.removeChild(a), EXMLDocError);

    // A reload leaves old handles valid.
    doc.loadFromXml(QByteArray("<other/>"));
    EXPECT_EQ(b.nodeName(), QStringLiteral("b"));
    EXPECT_EQ(doc.documentElement().nodeName(), QStringLiteral("other"));
}

TEST(XmlDocument, TextWithEntitiesRoundTrips)
{
    XmlDocument doc;
    XmlNode n = doc.addChild(QStringLiteral("r"));
    // setText takes plain text, not markup, so the ampersand must be escaped on writing. The CR
    // has to be written as a reference, because a parser turns a literal CR LF into a single LF.
    n.setText(QStringLiteral("&amp; stays literal\r\n"));
    // In an attribute a literal line feed or tab is read back as a space. They survive only if
    // they are written as character references.
    n.setAttribute(QStringLiteral("v"), QStringLiteral("line1\nline2\t&lt;"));
    XmlDocument back;
    back.loadFromXml(doc.saveToXml());
    EXPECT_EQ(back.documentElement().text(), QStringLiteral("&amp; stays literal\r\n"));
    EXPECT_EQ(back.documentElement().attribute(QStringLiteral("v")), QStringLiteral("line1\nline2\t&lt;"));
}

TEST(XmlDocument, BlankOnlyTextOfALeafElementIsKept)
{
    XmlDocument doc;
    doc.loadFromXml(QByteArray("<r>\n <a>  </a>\n <b> <c/> </b></r>"));
    const XmlNode r = doc.documentElement();
    EXPECT_EQ(r.findChild(QStringLiteral("a")).text(), QStringLiteral("  "));
    // The element b has a child element, so the blank before c counts as layout and c comes first;
    // a has nothing but its blanks and keeps them.
    EXPECT_EQ(r.findChild(QStringLiteral("b")).firstChild().nodeName(), QStringLiteral("c"));
}

TEST(XmlDocument, FreesWhatNoHandleReaches)
{
    const struct
    {
        const char *what;
        // Gets the root handle by reference because a step may have to replace it, as the reload
        // does. Each step must be repeatable, starting from what its last run left.
        std::function<void(XmlDocument &, XmlNode &)> step;
    } cases[] = {
        {"replaced text", [](XmlDocument &, XmlNode &root) { root.setText(QStringLiteral("some text")); }},
        {"replaced children",
         [](XmlDocument &, XmlNode &root) {
             // Empties the root first, so every round drops the a and b of the round before.
             root.setText(QString());
             root.addChild(QStringLiteral("a"))
                 .addChild(QStringLiteral("b"))
                 .setAttribute(QStringLiteral("c"), QStringLiteral("d"));
         }},
        {"removed child",
         [](XmlDocument &, XmlNode &root) { root.removeChild(root.addChild(QStringLiteral("a"))); }},
        {"reload",
         [](XmlDocument &doc, XmlNode &root) {
             doc.loadFromXml(QByteArray("<r a=\"1\"><b>x</b></r>"));
             // Without this the old handle would keep the replaced document alive, and the count
             // would measure the handle and not a leak.
             root = doc.documentElement();
         }},
        {"cleared", [](XmlDocument &doc, XmlNode &) { doc.clear(); }},
    };
    for (const auto &c : cases) {
        LiveNodes live;
        XmlDocument doc;
        XmlNode root = doc.addChild(QStringLiteral("r"));
        // The first run goes uncounted, since it turns the bare root into the state that later
        // runs keep returning to. After that, a single node lost per round would show up as 20000
        // too many.
        c.step(doc, root);
        const long settled = LiveNodes::count();
        for (int i = 0; i < 20000; ++i)
            c.step(doc, root);
        EXPECT_EQ(LiveNodes::count(), settled) << c.what;
    }
}

TEST(XmlDocument, NodesTakenOutStayWhileAHandleReachesThem)
{
    LiveNodes live;
    XmlDocument doc;
    doc.loadFromXml(QByteArray("<r><a n=\"1\"><b>x</b><c/></a></r>"));
    XmlNode r = doc.documentElement();
    // Eight nodes: the document, r, a, the attribute n and its text, b and its text, and c.
    const long whole = LiveNodes::count();

    XmlNode b = r.firstChild().firstChild();
    r.setText(QStringLiteral("t")); // a, b, c and their content leave the tree
    EXPECT_EQ(b.text(), QStringLiteral("x"));
    // The handle is on b alone, yet its parent and the parent's attribute must still be there: a
    // handle keeps the whole detached subtree, not just its own node.
    EXPECT_EQ(b.parentNode().attribute(QStringLiteral("n")), QStringLiteral("1"));
    EXPECT_GT(LiveNodes::count(), whole - 1);

    // Taken out of a subtree that is out already: each part stays while reached.
    XmlNode a = b.parentNode();
    a.removeChild(b);
    // Lets go of a, which b no longer belongs to, so a and c may be freed while b must stay.
    a = XmlNode();
    EXPECT_EQ(b.text(), QStringLiteral("x"));
    b = XmlNode();
    // Of the eight nodes six have gone and one has come, which leaves the document, r and "t".
    EXPECT_EQ(LiveNodes::count(), whole - 5); // a, n and its text, b and its text, c gone; "t" came

    // A replaced document stays for the handles into it.
    XmlNode text = r.firstChild();
    doc.loadFromXml(QByteArray("<s/>"));
    EXPECT_EQ(text.nodeValue(), std::optional<QString>(QStringLiteral("t")));
    EXPECT_EQ(r.nodeName(), QStringLiteral("r"));
    // The old document can still be changed through its handles, although doc now holds another
    // one.
    r.addChild(QStringLiteral("late")).setText(QStringLiteral("y"));
    const long withOld = LiveNodes::count();
    r = XmlNode();
    text = XmlNode();
    // Seven nodes were alive: two of the new document and five of the old one. The five go when
    // the last handle into them is released, here text.
    EXPECT_EQ(LiveNodes::count(), withOld - 5); // the document, r, "t", late and its text
}

TEST(XmlDocument, TextAddedAfterTextJoinsIt)
{
    XmlDocument doc;
    XmlNode r = doc.addChild(QStringLiteral("r"));
    const XmlNode first = r.addText(QStringLiteral("a"));
    const XmlNode second = r.addText(QStringLiteral("b"));
    // No second node is made: addText returns a handle to the text already there, whose value has
    // grown to "ab" and shows through both handles.
    EXPECT_EQ(second, first);
    EXPECT_EQ(r.childCount(), 1);
    EXPECT_EQ(second.nodeValue(), std::optional<QString>(QStringLiteral("ab")));
}

} // namespace
} // namespace zq
