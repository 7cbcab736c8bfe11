/*
 * Compares the project's own XML writer byte for byte with the one in the XML library, and checks
 * its direct interface against fixed output. A shared helper writes a document in every mix of
 * encoding, declaration and indentation, then each of its nodes on their own. It is fed with
 * hand-picked documents and with random ones built from awkward pieces of text. The remaining
 * tests drive XmlWriter by hand: start an element, add its attributes, then its content, and call
 * take() for the bytes.
 */
#include "platform/xml/XmlWriter.h"

#include <gtest/gtest.h>

#include <random>

using namespace zq::rtl;
using namespace zq::xml;

namespace zq {
namespace {

namespace {

// UTF-8 appears in two spellings because the name goes into the declaration. The others differ in
// what they can hold, so characters outside them have to be written as references.
const char *const kEncodings[] = {"UTF-8", "utf-8", "ISO-8859-1", "US-ASCII", "UTF-16", "windows-1252"};

// Every way of writing DOC and each of its nodes against the library's own writer.
void expectWrittenAsTheLibraryDoes(XmlDocument &doc, const std::string &what)
{
    // Kept so that the document can be put back afterwards: the loop overwrites its encoding, and
    // the nodes below are to be written under the document's own.
    const QString own = doc.encoding();
    for (const char *encoding : kEncodings) {
        doc.setEncoding(QString::fromLatin1(encoding));
        for (const bool declaration : {true, false})
            for (const bool indent : {false, true}) {
                const XmlDocument::SaveOptions options{.declaration = declaration, .indent = indent};
                EXPECT_EQ(doc.saveToXml(options), detail::SaveWithLibrary(doc, options))
                    << what << " in " << encoding << (declaration ? " with" : " without") << " declaration"
                    << (indent ? ", indented" : "");
            }
    }
    doc.setEncoding(own);

    QList<XmlNode> nodes{doc.node()};
    // The list grows while it is walked: each node appends its children, so the whole tree is
    // visited level by level. The loop ends once the nodes still waiting have no children. An
    // iterator would not survive the appends, hence the index.
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        nodes.append(nodes.at(i).childNodes());
        for (const bool indent : {false, true})
            EXPECT_EQ(nodes.at(i).xml(indent), detail::NodeXmlWithLibrary(nodes.at(i), indent))
                << what << ", node " << i << (indent ? ", indented" : "");
    }
}

// Pieces that need care when written, alone or joined: "]]" followed by ">" makes the end mark of
// a CDATA section across two pieces. Control characters and characters beyond 16 bits are there as
// well.
const char16_t *const kTexts[] = {
    u"a",    u"0",  u" ",  u"&",          u"<",          u">",      u"\"",     u"'",      u"\r",
    u"\n",   u"\t", u"]]", u"]]>",        u"&amp;",      u"\x01",   u"\x1f",   u"\u00e9", u"\u20ac",
    u"\x7f", u"-",  u"--", u"\U0001F600", u"\U00010348", u"\ufffd", u"\uffff", u"?>",     u"\u00a0",
};

QString randomText(std::mt19937 &rng, int maxPieces)
{
    QString s;
    // Gives 0 to maxPieces, so empty texts occur too.
    const int n = int(rng() % unsigned(maxPieces + 1));
    for (int i = 0; i < n; ++i)
        s += QString::fromUtf16(kTexts[rng() % std::size(kTexts)]);
    if (rng() % 40 == 0)
        s += QChar(0xDC00); // a lone surrogate
    if (rng() % 40 == 0)
        s.insert(int(rng() % unsigned(s.size() + 1)), QChar(0)); // texts end at a NUL
    return s;
}

const char16_t *const kNames[] = {u"a",      u"B",   u"long-name.x", u"_u", u"\u00e9t\u00e9",
                                  u"\u4e2d", u"p:q", u"x1"};

QString randomName(std::mt19937 &rng)
{
    return QString::fromUtf16(kNames[rng() % std::size(kNames)]);
}

// Adds random content below parent and calls itself for child elements. The handle is passed by
// value and still changes the document, since it refers to the node and does not contain it.
void fill(std::mt19937 &rng, XmlNode parent, int depth)
{
    // Ends the recursion: elements at depths 0 to 5 get up to four children, and deeper ones none.
    const int children = depth > 5 ? 0 : int(rng() % 5);
    for (int i = 0; i < children; ++i) {
        switch (rng() % 8) {
        case 0:
            parent.addText(randomText(rng, 4));
            break;
        case 1:
            parent.addCData(randomText(rng, 4));
            break;
        case 2:
            // XML forbids two hyphens in a row inside a comment and a hyphen at its end, so all of
            // them are taken out.
            parent.addComment(randomText(rng, 3).remove(u'-'));
            break;
        // Five of the eight values land here, so elements are more common than all other content
        // together.
        default: {
            XmlNode child = parent.addChild(randomName(rng));
            // Both names may come out the same, in which case the second call sets the first
            // attribute again.
            const int attributes = int(rng() % 3);
            for (int k = 0; k < attributes; ++k)
                child.setAttribute(randomName(rng), randomText(rng, 4));
            if (rng() % 6 == 0)
                child.setText(randomText(rng, 6));
            else
                fill(rng, child, depth + 1);
        }
        }
    }
}

} // namespace

TEST(XmlWriter, ReadDocumentsAreWrittenAsTheLibraryWritesThem)
{
    // Deep nesting twice, once around a text and once around nothing, because text inside an
    // element can change how it is indented.
    const QByteArray deep = QByteArray("<d>").repeated(40) + "x" + QByteArray("</d>").repeated(40);
    const QByteArray deepElements = QByteArray("<d>").repeated(40) + QByteArray("</d>").repeated(40);
    const QByteArray documents[] = {
        "<r/>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?><!--top--><r "
        "a=\"J\xF6rg\">\xE9</r><?pi x?>",
        "<?xml version='1.0' standalone='no'?><r><a><b><c/><!--x--><?p?></b><d>t<e><f/></e></d></a><g/></r>",
        "<r a=\"\xC3\xA9&#10;&#13;&#9;&lt;&gt;&amp;&quot;'\"><a>\xC3\xA9&#13;\t\n&gt;]]&gt;</a>"
        "<![CDATA[x]]]]><![CDATA[>y]]><![CDATA[]]><?pi?><?pi2 d?><b/></r>",
        "<r xmlns=\"urn:a'&quot;\" xmlns:p='x\"y' p:at=\"1\" xml:lang=\"de\"><p:a/><x:b "
        "xmlns:x=\"urn:x\"/></r>",
        "<r xml:space=\"preserve\">\n  <a>  <b/> </a>\n</r>",
        "<r>\xE2\x82\xAC<\xE2\x82\xAC \xE2\x82\xAC=\"\xE2\x82\xAC\"><!--\xE2\x82\xAC--></\xE2\x82\xAC></r>",
        "<r>" + deep + deepElements + "</r>",
    };
    for (const QByteArray &text : documents) {
        XmlDocument doc;
        doc.loadFromXml(text);
        expectWrittenAsTheLibraryDoes(doc, text.toStdString());
    }
}

TEST(XmlWriter, BuiltDocumentsAreWrittenAsTheLibraryWritesThem)
{
    // The seed is fixed and the C++ standard lays down this generator's sequence, so a round that
    // fails will fail again. Adding or removing a draw changes every round after it.
    std::mt19937 rng(20261215);
    // Stops at the first bad round, since one round makes many comparisons and later ones would
    // bury the first message.
    for (int round = 0; round < 150 && !HasFailure(); ++round) {
        XmlDocument doc;
        if (rng() % 3 == 0)
            doc.node().addComment(randomText(rng, 2).remove(u'-'));
        XmlNode root = doc.addChild(randomName(rng));
        root.setAttribute(QStringLiteral("v"), randomText(rng, 6));
        fill(rng, root, 0);
        expectWrittenAsTheLibraryDoes(doc, "round " + std::to_string(round));
    }
}

TEST(XmlWriter, WritesAsItGoes)
{
    XmlWriter writer;
    writer.declaration();
    writer.startElement(u"r");
    writer.attribute(u"a", u"x\"<\n");
    writer.text(u"t&\r");
    writer.startElement(QLatin1StringView("e"));
    writer.endElement();
    writer.comment(u"c");
    writer.startElement(QUtf8StringView("\xC3\xA9"));
    // A CDATA section cannot contain "]]>", so the writer splits it: "a]]" ends the first section
    // and ">b" begins the second.
    writer.cdata(u"a]]>b");
    writer.endElement();
    writer.processingInstruction(u"p", u"d");
    writer.processingInstruction(u"q");
    // The element r was never ended by hand, so take() has to close it. An element with no
    // content, like e, shrinks to <e/>.
    EXPECT_EQ(
        writer.take(),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<r a=\"x&quot;&lt;&#10;\">t&amp;&#13;<e/><!--c--><\xC3\xA9><![CDATA[a]]]]><![CDATA[>b]]>"
                   "</\xC3\xA9><?p d?><?q?></r>\n"));

    XmlWriter indented({.indent = true});
    indented.startElement(u"a");
    indented.startElement(u"b");
    indented.endElement();
    // With true as second argument the content of c stays on one line, so d gets neither a line
    // break nor an indent, though its parent's siblings do.
    indented.startElement(u"c", true);
    indented.text(u"t");
    indented.startElement(u"d");
    indented.endElement();
    indented.endElement();
    EXPECT_EQ(indented.take(), QByteArray("<a>\n  <b/>\n  <c>t<d/></c>\n</a>\n"));

    // In Latin-1 the first character fits in the single byte E9, while the euro sign does not fit
    // and becomes its decimal reference: hexadecimal 20AC is 8364. As a fragment the output has no
    // line feed at the end.
    XmlWriter latin({.encoding = QStringLiteral("ISO-8859-1"), .fragment = true});
    latin.startElement(u"r");
    latin.text(u"\u00e9\u20ac");
    EXPECT_EQ(latin.take(), QByteArray("<r>\xE9&#8364;</r>"));
}

// Texts escaped ahead and written later give the bytes that writing them at once gives.
TEST(XmlWriter, TextsEscapedAheadAreWrittenAsTheyWouldBeAtOnce)
{
    std::mt19937 rng(1215);
    for (const char *encoding : {"UTF-8", "ISO-8859-1"})
        for (int round = 0; round < 200 && !HasFailure(); ++round) {
            const XmlWriter::Options options{.encoding = QString::fromLatin1(encoding)};
            const QString value = randomText(rng, 5), text = randomText(rng, 5);
            XmlWriter atOnce(options), ahead(options);
            atOnce.startElement(u"r");
            atOnce.attribute(u"a", value);
            atOnce.text(text);
            QByteArray escapedValue, escapedText;
            // The flag is true for an attribute value and false for element text, which are
            // escaped differently. No encoding is passed, so replacing characters the target
            // cannot hold is left to the writer that takes the text later.
            XmlWriter::escape(escapedValue, value, true);
            XmlWriter::escape(escapedText, text, false);
            ahead.startElement(u"r");
            ahead.escapedAttribute(u"a", escapedValue);
            ahead.escapedText(escapedText);
            EXPECT_EQ(ahead.take(), atOnce.take()) << encoding << ", round " << round;
        }
}

TEST(XmlWriter, RefusesBadNamesMisplacedAttributesAndUnknownEncodings)
{
    // The same writer is used throughout, so each refused call must also leave it fit for the next
    // one.
    XmlWriter writer;
    EXPECT_THROW(writer.startElement(u"1a"), EXMLDocError);
    EXPECT_THROW(writer.startElement(u"a b"), EXMLDocError);
    EXPECT_THROW(writer.startElement(u""), EXMLDocError);
    writer.startElement(u"r");
    EXPECT_THROW(writer.attribute(u"a(b", u"v"), EXMLDocError);
    writer.text(u"x");
    // The text before it has closed the start tag, so there is no place left for an attribute.
    EXPECT_THROW(writer.attribute(u"a", u"v"), EXMLDocError);
    EXPECT_THROW(XmlWriter({.encoding = QStringLiteral("no-such-encoding")}), EXMLDocError);
    try {
        writer.startElement(u"a&b");
        ADD_FAILURE() << "name accepted";
    } catch (const EXMLDocError &e) {
        // The message quotes the name as it was given, with the ampersand unescaped.
        EXPECT_EQ(e.Message, QStringLiteral("Invalid XML name: \"a&b\""));
    }
}

} // namespace
} // namespace zq
