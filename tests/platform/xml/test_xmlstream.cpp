#include "platform/xml/XmlStream.h"

#include "support/XmlEventLog.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace zq::rtl;
using namespace zq::xml;
using namespace zq::test;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

using test::streamEvents;
using test::treeEvents;

// The stream reports exactly the nodes the tree holds, above all where blank
// text is left out or kept.
TEST(XmlStream, ReportsTheNodesOfTheTree)
{
    const char *documents[] = {
        "<r/>",
        "<r>\n  <a>x</a>\n  <b>\n    <c/>\n  </b>\n</r>\n",
        "<r>\r\n\t<a>x</a>\r\n\t<b>\r\n\t\t<c/>\r\n\t</b>\r\n</r>",
        "<r><a> </a><b>  <c/>  </b><d>\n</d></r>",
        "<r>x<a/> <b/> y</r>",
        "<r><a/>x<b/> <c/></r>",
        "<r><a>&#32;<b/></a><c>&#13;</c><d> &amp; </d><e>&#10;<f/></e></r>",
        "<r><a><![CDATA[a]]> <![CDATA[b]]><![CDATA[]]>t<!--c--> <?pi x?></a><b><![CDATA[ ]]>\n<c/></b></r>",
        "<r xml:space=\"preserve\"> <a> </a> <b xml:space=\"default\"> <c/> </b> </r>",
        "<r a=\"x &amp; y &#38; &lt; &#10;z\" b='q\"' xmlns:p=\"u\" p:c=\"1\" d=\"\ta\nb\"/>",
        "<p:r xmlns:p=\"u\"><p:a>1</p:a><a xmlns=\"v\">2</a></p:r>",
        "<r>\xC3\xA9 <a/>\r <b/>\r</r>",
        "<!--x--><?p y?><r>  </r><!--y-->",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r n=\"\xE9\">J\xF6rg<a>  \xF6</a></r>",
        "<r><a>one\r\ntwo\rthree</a>   <b>  text  <c/>  more  </b></r>",
    };
    for (const char *doc : documents)
        EXPECT_EQ(streamEvents(doc), treeEvents(doc)) << doc;

    EXPECT_EQ(streamEvents("<r>\n  <a b=\"1\">x &amp; y</a>\n</r>"),
              QStringList({u"<r"_s, u"<a b=[1]"_s, u"text[x & y]"_s, u">"_s, u">"_s}));
}

TEST(XmlStream, RefusesWhatTheDocumentReaderRefuses)
{
    const char *documents[] = {
        "",
        "<r>",
        "<r><a></r>",
        "<r>&undeclared;</r>",
        "<!DOCTYPE r [<!ENTITY a \"aaaa\">]><r>&a;</r>",
        "<r/><s/>",
    };
    for (const char *doc : documents) {
        QString treeError, streamError;
        try {
            treeEvents(doc);
        } catch (const EXMLDocError &e) {
            treeError = e.Message;
        }
        try {
            streamEvents(doc);
        } catch (const EXMLDocError &e) {
            streamError = e.Message;
        }
        EXPECT_FALSE(streamError.isEmpty()) << doc;
        EXPECT_EQ(streamError, treeError) << doc;
    }
}

namespace {

class FailingHandler : public test::EventLog
{
public:
    void characterNode(TNodeType, QByteArrayView) override { throw std::runtime_error("handler failed"); }
};

} // namespace

TEST(XmlStream, HandlerFailureEndsTheEventsButNotTheCheck)
{
    FailingHandler handler;
    EXPECT_THROW(XmlReadStream("<r><a>x</a><b/></r>", handler), std::runtime_error);
    EXPECT_EQ(handler.lines, QStringList({u"<r"_s, u"<a"_s}));

    // A fault later in the document is what gets reported.
    FailingHandler again;
    EXPECT_THROW(XmlReadStream("<r><a>x</a><b></r>", again), EXMLDocError);
}

// Stored binary values run past ten megabytes: the stream reads any text whole. The
// document reader keeps a text in one piece whole too, but the library cuts one it
// joins around a reference at its limit, so that document is refused, not cut.
TEST(XmlStream, LongTextNodesAreReadWholeOrRefused)
{
    const QByteArray text(XmlDocument::MaxTextLength - 1, 'x');
    const QByteArray underLimit = "<r>" + text + "&amp;<![CDATA[y]]>" + text + "<!--c-->yz</r>";
    const QStringList nodes = streamEvents(underLimit);
    ASSERT_EQ(nodes.size(), 7);
    EXPECT_EQ(nodes.at(1).size(), text.size() + 7); // text[...&]
    EXPECT_EQ(nodes.at(2), u"cdata[y]"_s);
    EXPECT_EQ(nodes, treeEvents(underLimit));

    const QByteArray onePiece = "<r>" + QByteArray(11 * 1024 * 1024, 'x') + "<![CDATA[y]]></r>";
    EXPECT_EQ(streamEvents(onePiece), treeEvents(onePiece));

    const QByteArray joined = "<r>" + text + "&amp;" + text + "</r>";
    const QStringList whole = streamEvents(joined);
    ASSERT_EQ(whole.size(), 3);
    EXPECT_EQ(whole.at(1).size(), 2 * text.size() + 7);
    try {
        (void)treeEvents(joined);
        ADD_FAILURE() << "the document reader cut a joined text";
    } catch (const EXMLDocError &e) {
        EXPECT_EQ(e.Message, u"XML document refused: text node too large (more than 10000000 bytes)"_s);
    }
}

// Blank text between markup is layout; the readers leave it out unless the
// element holds nothing else, text came before it, or xml:space preserves it.
TEST(XmlStream, BlankTextRuleOfBothReaders)
{
    const struct
    {
        const char *document;
        std::vector<const char *> nodes;
    } cases[] = {
        {"<r>\n  <a>x</a>\n</r>", {"<r", "<a", "text[x]", ">", ">"}},
        {"<r><a> \t\n</a></r>", {"<r", "<a", "text[ \t\n]", ">", ">"}},
        {"<r>x<a/> <b/></r>", {"<r", "text[x]", "<a", ">", "text[ ]", "<b", ">", ">"}},
        {"<r><a/> <b/>x</r>", {"<r", "<a", ">", "<b", ">", "text[x]", ">"}},
        {"<r> <!--c--> <?p?> </r>", {"<r", "comment", "pi", ">"}},
        {"<r><![CDATA[x]]> <a/></r>", {"<r", "cdata[x]", "<a", ">", ">"}},
        {"<r><![CDATA[x]]> <![CDATA[y]]></r>", {"<r", "cdata[xy]", ">"}},
        {"<r xml:space=\"preserve\"> <a/> </r>",
         {"<r xml:space=[preserve]", "text[ ]", "<a", ">", "text[ ]", ">"}},
        {"<r xml:space=\"preserve\"><b xml:space=\"default\"> <c/> </b></r>",
         {"<r xml:space=[preserve]", "<b xml:space=[default]", "<c", ">", ">", ">"}},
        // A CR reaches the reader only from a reference: such text was meant.
        {"<r><a>&#13;\n<b/></a></r>", {"<r", "<a", "text[\r\n]", "<b", ">", ">", ">"}},
        {"<r><a>&#32;<b/></a></r>", {"<r", "<a", "<b", ">", ">", ">"}},
        {"<r>\r\n<a/>\r\n</r>", {"<r", "<a", ">", ">"}},
    };
    for (const auto &c : cases) {
        QStringList nodes;
        for (const char *node : c.nodes)
            nodes.append(QString::fromUtf8(node));
        EXPECT_EQ(treeEvents(c.document), nodes) << c.document;
        EXPECT_EQ(streamEvents(c.document), nodes) << c.document;
    }
}

} // namespace
} // namespace zq
