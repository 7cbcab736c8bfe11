/*
 * Checks the text form of a configuration list in both directions: entries are added to one
 * object, built into an XML string, compared with the expected text or parsed by a second object,
 * and the entries found there are checked. Small helpers fix the root name, strip the declaration,
 * list the active entries and make large compressed input. The tests cover naming, nesting, types,
 * compression, the change hash, older formats, limits and failures. Parsing replaces the list it
 * reads into, so one object can take several strings in a row.
 */
#include "platform/rtl/Exceptions.h"
#include "platform/xml/XmlDocument.h"
#include "system/zqBase64.h"
#include "system/zqConfigTools.h"
#include "text/zqStrings.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace zq::rtl;
using namespace zq::xml;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

namespace {

// An exception from the writer passes through to the caller, which the tests for refused names and
// paths need.
QByteArray build(TzqConfigTools &cfg, bool compress = false, bool enhanced = false, bool byAttrib = false)
{
    return cfg.BuiltConfigString(QStringLiteral("zqTest"), compress, enhanced, byAttrib);
}

// The body of the document without the declaration, for exact comparisons.
QByteArray body(const QByteArray &xml)
{
    // Adding 2 skips the "?>" itself, and trimming drops the line ends around the root element;
    // text without a declaration is used whole.
    const qsizetype end = xml.indexOf("?>");
    return (end >= 0 ? xml.mid(end + 2) : xml).trimmed();
}

// The compressed-string form of LENGTH zero bytes, made without holding them.
QByteArray compressedZeros(quint32 length)
{
    z_stream zs{};
    deflateInit(&zs, Z_BEST_COMPRESSION);
    // The length goes in front of the data, lowest byte first, and is compressed with it: 90 << 20
    // is 0x05A00000 and gives the bytes 00 00 A0 05.
    const unsigned char header[4] = {quint8(length), quint8(length >> 8), quint8(length >> 16),
                                     quint8(length >> 24)};
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    quint32 left = length;
    bool headerDone = false;
    for (int rc = Z_OK; rc != Z_STREAM_END;) {
        // New input is handed over only when the last piece is used up: first the four header
        // bytes, then the same block of zeros again and again, so 90 << 20 bytes take 90 blocks of
        // 1 << 20.
        if (zs.avail_in == 0) {
            if (!headerDone) {
                zs.next_in = const_cast<unsigned char *>(header);
                zs.avail_in = 4;
                headerDone = true;
            } else if (left > 0) {
                zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
                zs.avail_in = qMin<quint32>(left, quint32(zeros.size()));
                left -= zs.avail_in;
            }
        }
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = sizeof buffer;
        // Z_FINISH may be given only when no more input follows. While the last block is being
        // handed over avail_in is not yet 0, so finishing starts in a later round and repeats,
        // with the buffer emptied each time, until deflate reports Z_STREAM_END.
        rc = deflate(&zs, left == 0 && headerDone && zs.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
    }
    deflateEnd(&zs);
    return out;
}

// Gives the names in list order. Free slots have to be passed over because the list grows in
// advance and deleted entries leave their slot behind.
QStringList activeParams(const TzqConfigList &list)
{
    QStringList out;
    for (const TzqConfigPart &p : list)
        if (p.Active)
            out.append(p.Param);
    return out;
}

} // namespace

TEST(ConfigString, NamesAndKeys)
{
    // A name that had to be changed to fit XML carries its original in a Name attribute. Cutting
    // blanks and slashes at the ends is no such change, so " /plain " becomes plain without a
    // Name.
    const struct
    {
        const char *param;
        const char *xml;
    } cases[] = {
        {"my value", "<my_value Name=\"my value\">x</my_value>"},
        {"1st", "<_1st Name=\"1st\">x</_1st>"},
        {"xmlData", "<_xmlData Name=\"xmlData\">x</_xmlData>"},
        {"a:b", "<a_b Name=\"a:b\">x</a_b>"},
        {" /plain ", "<plain>x</plain>"},
    };
    for (const auto &c : cases) {
        TzqConfigTools cfg;
        ASSERT_GE(cfg.AddConfigParam(QString::fromUtf8(c.param), Variant(QStringLiteral("x")), false, false),
                  0);
        EXPECT_EQ(body(build(cfg)),
                  QByteArray("<zqTest FormatVersion=\"2.0\" Compressed=\"false\" Encoding=\"none\">") +
                      c.xml + "</zqTest>")
            << c.param;

        TzqConfigTools back;
        ASSERT_TRUE(back.ParseConfigString(build(cfg)));
        ASSERT_EQ(back.GetListSize(), 1);
        EXPECT_EQ(back.ConfigList.at(0).Param, cfg.ConfigList.at(0).Param);
        // The search key is not in the document; the reader has to derive the same one from the
        // restored name.
        EXPECT_EQ(back.ConfigList.at(0).SORTL, cfg.ConfigList.at(0).SORTL);
    }
    TzqConfigTools cfg;
    cfg.AddConfigParam(QStringLiteral("my value"), Variant(QStringLiteral("x")), false, false);
    // The key is the changed name in upper case. Searching applies the same change to the wanted
    // name, so "/MY VALUE" and "My_Value" both find "my value".
    EXPECT_EQ(cfg.ConfigList.at(0).SORTL, QStringLiteral("MY_VALUE"));
    EXPECT_EQ(cfg.GetConfigParam(QStringLiteral("/MY VALUE")).toString(), QStringLiteral("x"));
    EXPECT_EQ(cfg.GetConfigParam(QStringLiteral("My_Value")).toString(), QStringLiteral("x"));
    cfg.AddConfigParam(QStringLiteral("1st/b"), Variant(1), false, false);
    // Each piece of a path is changed on its own: "1st" gets its underscore, the slash stays, and
    // "b" is only put in upper case.
    EXPECT_EQ(cfg.ConfigList.at(1).SORTL, QStringLiteral("_1ST/B"));
    // The null piece adds no slash of its own, and the slash already in "/b" is not doubled.
    EXPECT_EQ(TzqConfigTools::GetPathString({QStringLiteral(" a "), QString(), QStringLiteral("/b")}, false),
              QStringLiteral("/a/b"));
    // A last piece made only of blanks adds no name but leaves its separator.
    EXPECT_EQ(TzqConfigTools::GetPathString({QStringLiteral("a"), QStringLiteral(" ")}, true),
              QStringLiteral("a/"));
}

TEST(ConfigString, PathsNestAndReadBackAsEntries)
{
    TzqConfigTools cfg;
    cfg.AddConfigParam(QStringLiteral("a/b"), Variant(QStringLiteral("1")), false, false);
    cfg.AddConfigParam(QStringLiteral("a/c"), Variant(QStringLiteral("2")), false, false);
    cfg.AddConfigParam(QStringLiteral("a"), Variant(QStringLiteral("3")), false, false);
    // The two paths share one element, but a plain name always opens a new one, so the later "a"
    // becomes a second element instead of giving its text to the first.
    EXPECT_EQ(body(build(cfg)),
              QByteArray("<zqTest FormatVersion=\"2.0\" Compressed=\"false\" Encoding=\"none\">"
                         "<a><b>1</b><c>2</c></a><a>3</a></zqTest>"));

    TzqConfigTools back;
    ASSERT_TRUE(back.ParseConfigString(build(cfg)));
    // Three entries come back as four, because the reader also makes an entry for the element that
    // only encloses "b" and "c".
    EXPECT_EQ(activeParams(back.ConfigList), (QStringList{QStringLiteral("a"), QStringLiteral("a/b"),
                                                          QStringLiteral("a/c"), QStringLiteral("a")}));
    // The search stops at the first "a", the enclosing element without text, and does not reach
    // the "3" of the second.
    EXPECT_EQ(back.GetConfigParam(QStringLiteral("a")).toString(), QString());
    EXPECT_EQ(
        back.GetConfigParam(QStringList{QStringLiteral("a"), QStringLiteral("c")}, Variant()).toString(),
        QStringLiteral("2"));
    EXPECT_EQ(back.RootNodeName, QStringLiteral("zqTest"));

    // "a/b" after "a" goes into the first "a".
    TzqConfigTools second;
    second.AddConfigParam(QStringLiteral("a"), Variant(QStringLiteral("3")), false, false);
    second.AddConfigParam(QStringLiteral("a/b"), Variant(QStringLiteral("1")), false, false);
    EXPECT_EQ(body(build(second)),
              QByteArray("<zqTest FormatVersion=\"2.0\" Compressed=\"false\" Encoding=\"none\">"
                         "<a>3<b>1</b></a></zqTest>"));

    // Changed names along a path carry their own Name and read back whole.
    TzqConfigTools named;
    // Both pieces need a change here, so each of the two elements has its own Name, and the reader
    // joins these names, not the element names, into the path.
    named.AddConfigParam(QStringLiteral("my node/2nd"), Variant(QStringLiteral("v")), false, false);
    TzqConfigTools namedBack;
    ASSERT_TRUE(namedBack.ParseConfigString(build(named)));
    EXPECT_EQ(activeParams(namedBack.ConfigList),
              (QStringList{QStringLiteral("my node"), QStringLiteral("my node/2nd")}));
}

TEST(ConfigString, NodeNamesByAttribute)
{
    // In this mode the element has the same default name whatever the entry is called, and the
    // entry's name moves to the Name attribute even though it would fit as an element name.
    TzqConfigTools cfg;
    cfg.AddConfigParam(QStringLiteral("Param1"), Variant(QStringLiteral("v")), false, false);
    EXPECT_EQ(body(build(cfg, false, false, true)),
              QByteArray("<zqTest FormatVersion=\"2.0\" Compressed=\"false\" Encoding=\"none\">"
                         "<Field Name=\"Param1\">v</Field></zqTest>"));
    cfg.AddConfigParam(QStringLiteral("x/y"), Variant(1), false, false);
    // The exception is caught by hand because its text is compared, and because the object must
    // keep the same text in Message.
    try {
        build(cfg, false, false, true);
        ADD_FAILURE() << "path entry accepted";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, QStringLiteral("node paths and nodenamebyattribute is not supported"));
        EXPECT_EQ(cfg.Message, e.Message);
    }
    // Names the XML layer refuses take the same road.
    TzqConfigTools bad;
    // The parenthesis is not among the characters that get replaced, so it reaches the XML layer
    // and is refused there when the string is built, not when the entry is added.
    bad.AddConfigParam(QStringLiteral("a(b"), Variant(1), false, false);
    EXPECT_THROW(build(bad), Exception);
    EXPECT_FALSE(bad.Message.isEmpty());
}

TEST(ConfigString, ValueTextsPlainAndEnhanced)
{
    TzqConfigTools cfg;
    // The last character, a control character that XML 1.0 cannot hold, is written as a blank; the
    // markup characters are escaped.
    cfg.AddConfigParam(QStringLiteral("s"), Variant(QStringLiteral("a<b&c\x01")), false, false);
    cfg.AddConfigParam(QStringLiteral("b"), Variant(true), false, false);
    cfg.AddConfigParam(QStringLiteral("d"), Variant(2.5), false, false);
    cfg.AddConfigParam(QStringLiteral("i"), Variant(qint32(-4)), false, false);
    cfg.AddConfigParam(QStringLiteral("n"), Variant::Null(), false, false);
    EXPECT_EQ(body(build(cfg)),
              QByteArray("<zqTest FormatVersion=\"2.0\" Compressed=\"false\" Encoding=\"none\">"
                         "<s>a&lt;b&amp;c </s><b>true</b><d>2.5</d><i>-4</i><n/></zqTest>"));
    // The Type attribute is not the only difference between the two forms: true becomes True and
    // 2.5 becomes 2.50.
    EXPECT_EQ(body(build(cfg, false, true)),
              QByteArray("<zqTest FormatVersion=\"2.0\" Compressed=\"false\" Encoding=\"none\">"
                         "<s Type=\"UCS4STR\">a&lt;b&amp;c </s><b Type=\"BOOLEAN\">True</b>"
                         "<d Type=\"DOUBLE\">2.50</d><i Type=\"INT\">-4</i><n Type=\"NULL\"/></zqTest>"));

    // Enhanced strings carry their types back.
    TzqConfigTools back;
    ASSERT_TRUE(back.ParseConfigString(build(cfg, false, true)));
    EXPECT_EQ(back.GetConfigParam(QStringLiteral("b")).type(), varBoolean);
    EXPECT_TRUE(back.GetConfigParam(QStringLiteral("b")).toBoolean());
    EXPECT_EQ(back.GetConfigParam(QStringLiteral("d")).toDouble(), 2.5);
    // The type does not return exactly as it went in: a 32-bit integer is written as INT and read
    // back as a 64-bit one.
    EXPECT_EQ(back.GetConfigParam(QStringLiteral("i")).type(), varInt64);
    // An empty element alone could not tell null from an empty text; the type NULL does.
    EXPECT_TRUE(back.GetConfigParam(QStringLiteral("n")).isNull());
}

TEST(ConfigString, CompressedAndBinaryRoundTrip)
{
    QByteArray bytes;
    // As 7 is odd, the first 256 steps already give each byte value once, zero and the line end
    // characters among them.
    for (int i = 0; i < 300; ++i)
        bytes.append(char(i * 7));
    for (const bool compress : {false, true}) {
        TzqConfigTools cfg;
        // The third argument marks the value as binary, which puts it in Base64 even when the
        // string is not compressed. It must stay the first entry, since the check of the line
        // length below looks at the first break in the document.
        cfg.AddConfigParam(QStringLiteral("blob"), Variant(bytes), true, false);
        cfg.AddConfigParam(QStringLiteral("text"), Variant(QStringLiteral("Grüße\r\nzwei")), false, false);
        // Its enclosing element "group" has no text of its own, compressed or not.
        cfg.AddConfigParam(QStringLiteral("group/inner"), Variant(QStringLiteral("in")), false, false);
        const QByteArray xml = build(cfg, compress);
        // Base64 element texts break after every 76 characters with CR LF (the CR as a
        // character reference, so that parsers keep it).
        const qsizetype firstBreak = xml.indexOf("&#13;\n");
        ASSERT_GT(firstBreak, 0) << compress;
        // The distance runs from the closing bracket of the start tag to the break, so 76
        // characters between them give 77.
        EXPECT_EQ(firstBreak - xml.lastIndexOf('>', firstBreak), 77) << compress;

        TzqConfigTools back;
        ASSERT_TRUE(back.ParseConfigString(xml)) << back.Message.toStdString();
        // Binary values come back as a byte string, not as Unicode text, so no byte goes through a
        // character conversion.
        EXPECT_EQ(back.ConfigList.at(0).Value.type(), varString);
        EXPECT_EQ(back.ConfigList.at(0).Value.toByteArray(), bytes) << compress;
        EXPECT_TRUE(back.ConfigList.at(0).Binary);
        EXPECT_EQ(back.GetConfigParam(QStringLiteral("text")).toString(), QStringLiteral("Grüße\r\nzwei"))
            << compress;
        EXPECT_EQ(back.GetConfigParam(QStringLiteral("group")).toString(), QString()) << compress;
        EXPECT_EQ(back.GetConfigParam(QStringLiteral("group/inner")).toString(), QStringLiteral("in"))
            << compress;
        // Deleting "group" must leave "group/inner" in place, as the string built next has to
        // contain it again.
        back.DeleteConfigParam(QStringLiteral("group")); // the reader's entry for the enclosing element
        EXPECT_EQ(back.BuiltConfigString(QStringLiteral("zqTest"), compress, false, false), xml) << compress;
    }
}

TEST(ConfigString, ChangeProtection)
{
    TzqConfigTools cfg;
    cfg.ChangeProtection = true;
    cfg.AddConfigParam(QStringLiteral("user"), Variant(QStringLiteral("anna")), false, false);
    cfg.AddConfigParam(QStringLiteral("count"), Variant(QStringLiteral("3")), false, false);
    // The first argument is the slot in the list, here that of "count", the second entry added.
    cfg.AddAttribute(1, QStringLiteral("unit"), Variant(QStringLiteral("pages")));
    const QByteArray xml = build(cfg);
    EXPECT_TRUE(xml.contains(" Hash=\""));

    TzqConfigTools back;
    back.ChangeProtection = true;
    EXPECT_TRUE(back.ParseConfigString(xml)) << back.Message.toStdString();
    // The hash depends only on what is written, so building the parsed list again gives the same
    // digest and the same bytes.
    EXPECT_EQ(back.BuiltConfigString(QStringLiteral("zqTest"), false, false, false), xml);

    QByteArray changed = xml;
    changed.replace(">anna<", ">anne<");
    QByteArray noHash = xml;
    // Renaming the attribute keeps the document well-formed but leaves it without a hash. With
    // protection switched on, that counts as a mismatch just like a changed value.
    noHash.replace(" Hash=\"", " Hush=\"");
    for (const QByteArray &tampered : {changed, noHash}) {
        TzqConfigTools t;
        t.ChangeProtection = true;
        EXPECT_FALSE(t.ParseConfigString(tampered));
        EXPECT_EQ(t.Message, QStringLiteral("change protection hash mismatch"));
        QString root;
        // The same failure is reported in two ways: as false with a text in Message, or as an
        // exception when the last argument is true.
        EXPECT_THROW(t.ParseConfigString(tampered, root, true), Exception);
    }
}

TEST(ConfigString, ReadsOlderFormatVersions)
{
    // One document is read under each version number put in for %1, so differences in the result
    // come from the version alone.
    const QByteArray doc =
        "<r FormatVersion=\"%1\"><Param_1 Name=\"Param 1\" extra=\"e\">v<inner Name=\"In\">w</inner>"
        "</Param_1></r>";
    // Up to 1.3 the element name is the entry's name; from 1.4 on the Name attribute is. Other
    // attributes are kept from 1.3 on, with Name itself not counted, and 2.0 adds the path of the
    // enclosing elements. The unknown 9.9 is read like 2.0.
    const struct
    {
        const char *version;
        QStringList params;
        int attributes;
    } cases[] = {
        {"1.2", {QStringLiteral("Param_1"), QStringLiteral("inner")}, 0},
        {"1.3", {QStringLiteral("Param_1"), QStringLiteral("inner")}, 1},
        {"1.4", {QStringLiteral("Param 1"), QStringLiteral("In")}, 1},
        {"2.0", {QStringLiteral("Param 1"), QStringLiteral("Param 1/In")}, 1},
        {"9.9", {QStringLiteral("Param 1"), QStringLiteral("Param 1/In")}, 1},
    };
    for (const auto &c : cases) {
        TzqConfigTools cfg;
        ASSERT_TRUE(
            cfg.ParseConfigString(QString::fromLatin1(doc).arg(QLatin1StringView(c.version)).toUtf8()));
        EXPECT_EQ(activeParams(cfg.ConfigList), c.params) << c.version;
        EXPECT_EQ(cfg.ConfigList.at(0).Attributes.size(), c.attributes) << c.version;
        EXPECT_EQ(cfg.ConfigList.at(0).Value.toString(), QStringLiteral("v")) << c.version;
    }
    EXPECT_EQ(TzqConfigTools::GetConfigFormatVersion(QStringLiteral("2.1")), zqFV_21);
    // Versions are not compared as numbers, so "2.10" does not pass for 2.1.
    EXPECT_EQ(TzqConfigTools::GetConfigFormatVersion(QStringLiteral("2.10")), zqFV_Unknown);
}

TEST(ConfigString, ParserFailuresAndBlankInput)
{
    TzqConfigTools cfg;
    cfg.AddConfigParam(QStringLiteral("old"), Variant(1), false, false);
    // Blank input is not an error. It counts as an empty configuration, and the entry from before
    // must be gone.
    EXPECT_TRUE(cfg.ParseConfigString(QByteArray(" \r\n\t ")));
    EXPECT_TRUE(cfg.ConfigList.isEmpty());

    // The three texts fail at different stages: an element is left open, an entity is declared and
    // used, and a value marked as compressed cannot be read.
    const QByteArray bad[] = {
        "<a><b>",
        "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>",
        "<a Compressed=\"true\"><b>bm90IHpsaWI=</b></a>",
    };
    for (const QByteArray &text : bad) {
        TzqConfigTools t;
        EXPECT_FALSE(t.ParseConfigString(text)) << text.constData();
        EXPECT_FALSE(t.Message.isEmpty()) << text.constData();
        QString root;
        EXPECT_THROW(t.ParseConfigString(text, root, true), Exception) << text.constData();
    }
}

TEST(ConfigString, ReadsEveryElementAsTheDocumentHoldsIt)
{
    // Indentation is no value: an element that encloses others reads as empty.
    TzqConfigTools cfg;
    ASSERT_TRUE(cfg.ParseConfigString("<r>\r\n  <a>\r\n    <b>1\n2</b>\r\n    <c> </c>\r\n  </a>\r\n</r>"));
    EXPECT_EQ(activeParams(cfg.ConfigList), QStringList({u"a"_s, u"a/b"_s, u"a/c"_s}));
    EXPECT_EQ(cfg.ConfigList.at(0).Value.toString(), QString());
    // The reader turns the single line feed into CR LF. The blank in "c" stays, because that
    // element encloses no others.
    EXPECT_EQ(cfg.ConfigList.at(1).Value.toString(), QStringLiteral("1\r\n2"));
    EXPECT_EQ(cfg.ConfigList.at(2).Value.toString(), QStringLiteral(" "));

    // Only the first child node gives the value; an empty Name attribute adds
    // nothing to the path of the children.
    ASSERT_TRUE(cfg.ParseConfigString(
        "<r><a><!--c-->x</a><b><![CDATA[<y>]]>z<i/></b>"
        "<c Name=\"x y\"><d Name=\"\">2<f>4</f></d><e>3</e></c><g Name=\"\"><h/></g></r>"));
    // An empty Name does not rename the element's own entry, which stays "x y/d", but its children
    // get the empty piece: "x y" + "/" + "" + "/f" gives "x y//f", and under "g" it gives "/h".
    EXPECT_EQ(activeParams(cfg.ConfigList), QStringList({u"a"_s, u"b"_s, u"b/i"_s, u"x y"_s, u"x y/d"_s,
                                                         u"x y//f"_s, u"x y/e"_s, u"g"_s, u"/h"_s}));
    // The first child is a comment, so the "x" after it is not taken. In "b" the CDATA section
    // comes first, and the "z" behind it is left out.
    EXPECT_EQ(cfg.ConfigList.at(0).Value.toString(), QString());
    EXPECT_EQ(cfg.ConfigList.at(1).Value.toString(), QStringLiteral("<y>"));
    EXPECT_EQ(cfg.ConfigList.at(4).Value.toString(), QStringLiteral("2"));

    // Without elements the list keeps one free slot per child node of the root.
    ASSERT_TRUE(cfg.ParseConfigString("<r>text<!--c--><?p x?></r>"));
    // The three slots stand for the text, the comment and the processing instruction; none of them
    // is active.
    EXPECT_EQ(cfg.ConfigList.size(), 3);
    EXPECT_EQ(cfg.GetListSize(), 0);

    // Nothing of a document that is not well-formed stays, however far it was read;
    // entries read before a value that cannot be read do.
    EXPECT_FALSE(cfg.ParseConfigString("<r><a>1</a><b>2</b><c>"));
    EXPECT_TRUE(cfg.ConfigList.isEmpty());
    QString root;
    // The entry "b" is made before its value is read and therefore stays in the list, while "c" is
    // not reached. The root name is set although the call fails.
    EXPECT_FALSE(cfg.ParseConfigString(
        cfg.ConfigList, "<r Compressed=\"true\"><a/><b>bm90IHpsaWI=</b><c/></r>", root, false));
    EXPECT_EQ(activeParams(cfg.ConfigList), QStringList({u"a"_s, u"b"_s}));
    EXPECT_EQ(root, QStringLiteral("r"));
}

TEST(ConfigString, BinaryValuesBeyondTenMegabytesRoundTrip)
{
    // Base64 turns every 3 bytes into 4 characters, so these 8388608 bytes become about 11.2
    // million characters in a single element, even before the line breaks.
    QByteArray blob(8 * 1024 * 1024, Qt::Uninitialized);
    // i * 7 alone would repeat every 256 bytes; adding i / 251 shifts the pattern, so that a lost
    // or swapped block is noticed.
    for (qsizetype i = 0; i < blob.size(); ++i)
        blob[i] = char(i * 7 + i / 251);
    TzqConfigTools cfg;
    cfg.AddConfigParam(QStringLiteral("blob"), Variant(blob), true, false);
    TzqConfigTools back;
    ASSERT_TRUE(back.ParseConfigString(build(cfg))) << back.Message.toStdString();
    // Comparing inside EXPECT_TRUE keeps a failure from printing both values in full.
    EXPECT_TRUE(back.GetConfigParam(QStringLiteral("blob")).toByteArray() == blob);
}

TEST(ConfigString, ListOperations)
{
    TzqConfigTools cfg;
    // Nothing is left of this name once blanks and slashes are cut, and an entry without a name is
    // refused with -1.
    EXPECT_EQ(cfg.AddConfigParam(QStringLiteral(" / "), Variant(1), false, false), -1);
    EXPECT_EQ(TzqConfigTools::AddConfigParam(cfg.ConfigList, QStringLiteral(""), Variant(1), false), -1);
    EXPECT_EQ(cfg.AddConfigParam(QStringLiteral("k"), Variant(QStringLiteral("first")), false, false), 0);
    // The first entry makes the list grow by 100 slots at once. The size of the list is therefore
    // not the number of entries, which GetListSize counts.
    EXPECT_EQ(cfg.ConfigList.size(), 100);
    // "K" has the same key as "k" but is still added as a second entry, since the last argument
    // asks for no search. Reading then finds the first of the two.
    EXPECT_EQ(cfg.AddConfigParam(QStringLiteral("K"), Variant(QStringLiteral("second")), false, false), 1);
    EXPECT_EQ(cfg.GetConfigParam(QStringLiteral("k")).toString(), QStringLiteral("first"));
    // With the last argument true, an entry of the same key is searched for first and its value
    // replaced, so slot 0 is returned and the count stays at 2.
    EXPECT_EQ(cfg.AddConfigParam(QStringLiteral("k"), Variant(QStringLiteral("third")), false, true), 0);
    EXPECT_EQ(cfg.GetListSize(), 2);
    // One call removes every entry with the key, here both "k" and "K".
    EXPECT_TRUE(cfg.DeleteConfigParam(QStringLiteral("k")));
    EXPECT_EQ(cfg.GetListSize(), 0);
    EXPECT_FALSE(cfg.DeleteConfigParam(QStringLiteral("k")));
    EXPECT_EQ(cfg.GetEmptyConfigParam(), 0);

    // Freed slots are filled first.
    cfg.AddConfigParam(QStringLiteral("x"), Variant(1), false, false);
    cfg.AddConfigParam(QStringLiteral("y"), Variant(2), false, false);
    cfg.DeleteConfigParam(QStringLiteral("x"));
    EXPECT_EQ(cfg.AddConfigParam(QStringLiteral("z"), Variant(3), false, false), 0);

    // Defaults: numbers keep the default over an empty text, texts do not.
    cfg.AddConfigParam(QStringLiteral("empty"), Variant(QString()), false, false);
    // The type of the default decides: an empty text is no number, so the integer default is
    // returned, but it is a valid text and wins over "d".
    EXPECT_EQ(cfg.GetConfigParam(QStringLiteral("empty"), Variant(qint32(0))).type(), varInteger);
    EXPECT_EQ(cfg.GetConfigParam(QStringLiteral("empty"), Variant(QStringLiteral("d"))).toString(),
              QString());
    EXPECT_EQ(cfg.GetConfigParam(QStringLiteral("missing"), Variant(QStringLiteral("d"))).toString(),
              QStringLiteral("d"));
    EXPECT_EQ(cfg.GetConfigParam(QStringLiteral("missing")).type(), varUString);

    // Attributes: reserved names, the first value stays, empty values passed over on request.
    const qint32 id = cfg.GetConfigParamListId(QStringLiteral("y"));
    // Reserved names are compared without regard to case, so "name" is refused as well.
    EXPECT_FALSE(cfg.AddAttribute(id, QStringLiteral("name"), Variant(1)));
    EXPECT_FALSE(cfg.AddAttribute(id, QStringLiteral("Type"), Variant(1)));
    EXPECT_FALSE(cfg.AddAttribute(999, QStringLiteral("a"), Variant(1)));
    EXPECT_TRUE(cfg.AddAttribute(id, QStringLiteral("a"), Variant(QString())));
    // Adding the name again reports success but changes nothing: there is still one attribute, and
    // its value is still the empty one.
    EXPECT_TRUE(cfg.AddAttribute(id, QStringLiteral("a"), Variant(QStringLiteral("later"))));
    EXPECT_EQ(cfg.ConfigList.at(id).Attributes.size(), 1);
    EXPECT_EQ(
        cfg.GetAttribute(QStringLiteral("y"), QStringLiteral("a"), Variant(QStringLiteral("def")), false)
            .toString(),
        QStringLiteral("def"));
    // The last argument says whether an empty stored value counts. With true it is returned, with
    // false the default takes its place.
    EXPECT_EQ(cfg.GetAttribute(QStringLiteral("y"), QStringLiteral("a"), Variant(QStringLiteral("def")), true)
                  .toString(),
              QString());
    cfg.AllowNameAttribute = true;
    EXPECT_TRUE(cfg.AddAttribute(id, QStringLiteral("Name"), Variant(1)));

    // From here on a name may occur only once, so adding "y" replaces its value even though the
    // last argument asks for no search.
    cfg.AllowMultiParams = false;
    cfg.AddConfigParam(QStringLiteral("y"), Variant(9), false, false);
    EXPECT_EQ(cfg.GetConfigParam(QStringLiteral("y")).toInteger(), 9);
    EXPECT_EQ(cfg.ConfigList.at(id).Attributes.size(), 2); // kept on replace
    EXPECT_TRUE(cfg.ClearConfig());
    EXPECT_TRUE(cfg.ConfigList.isEmpty());
}

TEST(ConfigString, SubListsEndAtSlash)
{
    TzqConfigTools cfg;
    for (const char *p : {"a", "a/b", "a/b/c", "a/d", "ab/x"})
        cfg.AddConfigParam(QString::fromLatin1(p), Variant(QString::fromLatin1(p)), false, false);

    TStringList names;
    ASSERT_TRUE(cfg.GetNodeElements(QStringLiteral("a"), names, false));
    // Only the next level is listed, each name once: "a/b" and "a/b/c" together give one "b".
    // "ab/x" merely begins with the same letter and does not belong to "a".
    EXPECT_EQ(names.Count(), 3);
    EXPECT_EQ(names.Strings(0), QString()); // "a" itself
    EXPECT_EQ(names.Strings(1), QStringLiteral("b"));
    EXPECT_EQ(names.Strings(2), QStringLiteral("d"));
    const auto full = cfg.GetNodeElements(QStringList{QStringLiteral("a")});
    EXPECT_EQ(full->Count(), 3);
    TStringList fullNames;
    cfg.GetNodeElements(QStringLiteral("/a/"), fullNames, true);
    EXPECT_EQ(fullNames.Strings(1), QStringLiteral("a/b"));

    TzqConfigList sub;
    ASSERT_TRUE(cfg.GetConfigList(QStringLiteral("a"), sub, false));
    EXPECT_EQ(activeParams(sub),
              (QStringList{QString(), QStringLiteral("b"), QStringLiteral("b/c"), QStringLiteral("d")}));
    // Unlike the names above, the sub-list takes in all levels. Its size equals the number of
    // entries, so the free slots of the source are not copied.
    EXPECT_EQ(sub.size(), 4);
    // The key is cut down together with the name, as searches in the sub-list would otherwise miss
    // the entry.
    EXPECT_EQ(sub.at(2).SORTL, QStringLiteral("B/C"));
    // The list filled before is passed in again, and its old entries must not remain among the new
    // ones.
    ASSERT_TRUE(cfg.GetConfigList(QStringList{QStringLiteral("a"), QStringLiteral("b")}, sub, true));
    EXPECT_EQ(activeParams(sub), (QStringList{QStringLiteral("a/b"), QStringLiteral("a/b/c")}));
    ASSERT_TRUE(cfg.GetConfigList(QString(), sub, false));
    EXPECT_EQ(sub.size(), 5);
}

TEST(ConfigString, PathsDeeperThanTheReaderTakesAreRefusedWhenWritten)
{
    // The document element and 255 levels below it are read back.
    const QString deepest = QStringList(255, QStringLiteral("p")).join(u'/');
    TzqConfigTools cfg;
    cfg.AddConfigParam(deepest, Variant(QStringLiteral("v")), false, false);
    TzqConfigTools back;
    ASSERT_TRUE(back.ParseConfigString(build(cfg))) << back.Message.toStdString();
    EXPECT_EQ(back.GetConfigParam(deepest).toString(), QStringLiteral("v"));

    TzqConfigTools tooDeep;
    tooDeep.AddConfigParam(QStringList(300, QStringLiteral("p")).join(u'/'), Variant(1), false, false);
    // The long path is accepted when it is added; the refusal comes only when the string is built,
    // so that no string is written that the reader could not take.
    EXPECT_THROW(build(tooDeep), Exception);
    EXPECT_EQ(tooDeep.Message, QStringLiteral("parameter path has more than 255 levels"));
}

TEST(ConfigString, CompressedValuesOfOneStringShareOneBudget)
{
    // Three values of 90 MB in a string of less than a megabyte: together more
    // than one string may expand to (256 MB). The third is refused before it is
    // inflated; the two before it stay.
    const QByteArray packed = TzqBase64::StrToBase64(compressedZeros(90 << 20), true);
    QByteArray xml = "<r FormatVersion=\"2.0\" Compressed=\"true\">";
    for (const char *name : {"a", "b", "c"})
        xml += QByteArray("<") + name + " Type=\"BINARY\">" + packed + "</" + name + ">";
    xml += "</r>";
    // The input itself has to stay small, so that the refusal can only come from the expanded
    // size.
    ASSERT_LT(xml.size(), 1 << 20);

    TzqConfigTools cfg;
    EXPECT_FALSE(cfg.ParseConfigString(xml));
    EXPECT_EQ(cfg.Message,
              QStringLiteral("compressed string is longer than %1 bytes").arg((256 - 180) << 20));
    // The third entry exists already when its value is refused, so it counts but stays empty.
    ASSERT_EQ(cfg.GetListSize(), 3);
    EXPECT_EQ(cfg.ConfigList.at(1).Value.toByteArray().size(), 90 << 20);
    EXPECT_TRUE(cfg.ConfigList.at(2).Value.isEmpty());
}

TEST(ConfigString, CompressedValueWithBytesAfterItsStreamIsRefused)
{
    const QByteArray stream = TzqStrings::CompressString("value");
    // The empty tail is the counter-check that the stream alone is accepted. The zero bytes show
    // that padding is refused like other data.
    for (const QByteArray &tail : {QByteArray(), QByteArray("x"), QByteArray(8, '\0')}) {
        const QByteArray xml =
            "<r Compressed=\"true\"><a>" + TzqBase64::StrToBase64(stream + tail, true) + "</a></r>";
        TzqConfigTools cfg;
        EXPECT_EQ(cfg.ParseConfigString(xml), tail.isEmpty()) << tail.size();
        EXPECT_EQ(cfg.Message,
                  tail.isEmpty() ? QString() : QStringLiteral("compressed string has data after its end"));
    }
}

} // namespace
} // namespace zq
