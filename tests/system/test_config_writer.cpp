// The configuration string writer against the same document built step by
// step on the XML layer's document, as the format describes it, and written
// by the XML library's own writer: both must give the same bytes for every
// entry list.
#include "platform/rtl/Exceptions.h"
#include "platform/xml/XmlDocument.h"
#include "system/zqConfigTools.h"
#include "system/zqConfigTools_p.h"
#include "text/zqTypes.h"

#include <gtest/gtest.h>

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <functional>
#include <random>
#include <vector>

using namespace zq::rtl;
using namespace zq::xml;

namespace zq {
namespace {

namespace {

struct Outcome
{
    QByteArray bytes;
    QString error; // null when written
};

Outcome write(TzqConfigTools &cfg, const TzqConfigList &list, const QString &type, bool compress,
              bool enhanced, bool byAttrib)
{
    Outcome out;
    try {
        out.bytes = cfg.BuiltConfigString(list, type, compress, enhanced, byAttrib);
    } catch (const Exception &e) {
        out.error = e.Message.isNull() ? QStringLiteral("") : e.Message;
    }
    return out;
}

// The element of an entry, found or made below ROOT: a plain name always gets a new element, a
// path reuses the first child of each name. MADE hears of each element as it is made; null for
// an entry that names none.
XmlNode entryElement(XmlNode root, const TzqConfigTools &cfg, const TzqConfigPart &part, bool byAttrib,
                     const std::function<void(XmlNode &)> &made)
{
    XmlNode element;
    if (!part.Param.contains(u'/')) {
        const QString name = byAttrib ? cfg.DefaultNodeName : system_p::elementName(part.Param);
        element = root.addChild(name);
        if (byAttrib || name != part.Param)
            element.setAttribute(QStringLiteral("Name"), part.Param);
        made(element);
        return element;
    }
    for (const QString &piece : part.Param.split(u'/', Qt::SkipEmptyParts)) {
        XmlNode parent = element ? element : root;
        const QString name = system_p::elementName(piece);
        element = parent.findChild(name);
        if (!element) {
            element = parent.addChild(name);
            if (name != piece)
                element.setAttribute(QStringLiteral("Name"), piece);
            made(element);
        }
    }
    return element;
}

// Every entry's element found or made on the document, then its type, text and attributes set.
// An element's text is the last one set on it and stands before its children, which a later
// text leaves in place: a first pass finds each element's last text, the second lays it in as
// the element is made. HASH is the digest the writer put in, when it did.
Outcome reference(const TzqConfigTools &cfg, const TzqConfigList &list, const QString &type, bool compress,
                  bool enhanced, bool byAttrib, const QString &hash)
{
    Outcome out;
    try {
        if (byAttrib)
            for (const TzqConfigPart &part : list)
                if (part.Param.contains(u'/'))
                    throw Exception(QStringLiteral("node paths and nodenamebyattribute is not supported"));
        QList<XmlNode> drafted;
        QStringList texts;
        try {
            XmlDocument draft;
            XmlNode root = draft.addChild(type);
            for (const TzqConfigPart &part : list) {
                if (!part.Active || part.Param.isEmpty())
                    continue;
                const XmlNode element = entryElement(root, cfg, part, byAttrib, [&](XmlNode &e) {
                    drafted.append(e);
                    texts.append(QString());
                });
                if (element)
                    texts[drafted.indexOf(element)] = system_p::elementText(part, compress, enhanced);
            }
        } catch (const Exception &) {
            // The second pass meets the same failure where the writer does.
        }

        XmlDocument doc;
        XmlNode root = doc.addChild(type);
        root.setAttribute(QStringLiteral("FormatVersion"), QStringLiteral("2.0"));
        root.setAttribute(QStringLiteral("Compressed"),
                          compress ? QStringLiteral("true") : QStringLiteral("false"));
        root.setAttribute(QStringLiteral("Encoding"),
                          compress ? QStringLiteral("Base64") : QStringLiteral("none"));
        if (cfg.ChangeProtection)
            root.setAttribute(QStringLiteral("Hash"), hash);
        qsizetype made = 0;
        for (const TzqConfigPart &part : list) {
            if (!part.Active || part.Param.isEmpty())
                continue;
            XmlNode element = entryElement(root, cfg, part, byAttrib, [&](XmlNode &e) {
                if (!texts.value(made).isEmpty())
                    e.addText(texts.value(made));
                ++made;
            });
            if (!element)
                continue;
            if (part.Binary)
                element.setAttribute(QStringLiteral("Type"), QStringLiteral("BINARY"));
            else if (enhanced)
                element.setAttribute(QStringLiteral("Type"), TzqTypes::GetVarTypeStr(part.Value.type()));
            (void)system_p::elementText(part, compress,
                                        enhanced); // laid in above; raises where the writer does
            for (const TzqAttribute &a : part.Attributes)
                element.setAttribute(a.Name, system_p::attributeText(a.Value));
        }
        out.bytes = xml::detail::SaveWithLibrary(doc, {});
    } catch (const Exception &e) {
        out.error = e.Message.isNull() ? QStringLiteral("") : e.Message;
    }
    return out;
}

void expectSameBothWays(TzqConfigTools &cfg, const TzqConfigList &list, const QString &type, bool compress,
                        bool enhanced, bool byAttrib, const std::string &what)
{
    const Outcome written = write(cfg, list, type, compress, enhanced, byAttrib);
    static const QRegularExpression hashAttribute(QStringLiteral(" Hash=\"([0-9A-F]{32})\""));
    const QString hash = hashAttribute.match(QString::fromUtf8(written.bytes)).captured(1);
    const Outcome expected = reference(cfg, list, type, compress, enhanced, byAttrib, hash);
    EXPECT_EQ(written.error, expected.error) << what;
    EXPECT_EQ(written.bytes, expected.bytes) << what;
}

const char16_t *const textPieces[] = {
    u"a",          u"Z",          u"0",    u"42",   u" ",      u"&",      u"<",   u">",      u"\"",
    u"'",          u"\r",         u"\n",   u"\t",   u"\r\n",   u"&amp;",  u"]]>", u"\u00e9", u"\u20ac",
    u"\U0001F600", u"\U00010348", u"\x01", u"\x1f", u"\u00a0", u"\ufffd", u"x y", u"-",      u"."};

QString randomText(std::mt19937 &rng, int maxPieces)
{
    QString s;
    const int n = int(rng() % unsigned(maxPieces + 1));
    for (int i = 0; i < n; ++i)
        s += QString::fromUtf16(textPieces[rng() % std::size(textPieces)]);
    if (rng() % 40 == 0)
        s += QChar(0xD800); // a lone surrogate
    if (rng() % 40 == 0)
        s.insert(int(rng() % unsigned(s.size() + 1)), QChar(0)); // the library stops at a NUL
    return s;
}

const char16_t *const nameParts[] = {u"a",        u"b",     u"Group",         u"my value", u"1st",
                                     u"xmlThing", u"x:y",   u"\u00e9t\u00e9", u"Name",     u"Type",
                                     u"_u",       u"p.q-r", u"Param 7"};

QString randomParam(std::mt19937 &rng)
{
    QString s;
    const int depth = 1 + int(rng() % 3);
    for (int i = 0; i < depth; ++i) {
        if (i)
            s += u'/';
        s += QString::fromUtf16(nameParts[rng() % std::size(nameParts)]);
    }
    if (rng() % 30 == 0)
        s += u'/';
    return s;
}

Variant randomValue(std::mt19937 &rng, bool &binary)
{
    binary = false;
    switch (rng() % 12) {
    case 0:
        return Variant(bool(rng() % 2));
    case 1:
        return Variant(qint32(quint32(rng()) - (1u << 30)));
    case 2:
        return Variant(qint64(rng()) * 1234567);
    case 3:
        return Variant(double(rng() % 100000) / 7.0);
    case 4:
        return Variant(float(rng() % 1000) / 3.0f);
    case 5:
        return Variant(quint8(rng() % 256));
    case 6:
        return Variant(TDateTime(45000.25 + double(rng() % 1000)));
    case 7: {
        binary = true;
        QByteArray blob;
        const int n = int(rng() % 200);
        for (int i = 0; i < n; ++i)
            blob.append(char(rng() % 256));
        return Variant(blob);
    }
    case 8:
        return Variant(randomText(rng, 3).toUtf8());
    default:
        return Variant(randomText(rng, 12));
    }
}

} // namespace

TEST(ConfigStringWriter, SameBytesAsTheDocumentBuiltStepByStep)
{
    std::mt19937 rng(20261214);
    const char16_t *const attrNames[] = {u"Unit", u"Name",     u"Type",   u"unit", u"A1",  u"b-c",
                                         u"d.e",  u"bad name", u"\u00e9", u"1x",   u"ns:x"};
    for (int round = 0; round < 600; ++round) {
        TzqConfigList list;
        const int entries = int(rng() % 25);
        for (int i = 0; i < entries; ++i) {
            TzqConfigPart part;
            part.Active = rng() % 10 != 0;
            part.Param = randomParam(rng);
            part.Value = randomValue(rng, part.Binary);
            const int attrs = int(rng() % 4);
            for (int k = 0; k < attrs; ++k) {
                // Mostly plain names; now and then one the library has to check.
                const size_t pick = rng() % 8 == 0 ? rng() % std::size(attrNames) : rng() % 7;
                bool ignored = false;
                part.Attributes.append({QString::fromUtf16(attrNames[pick]), randomValue(rng, ignored)});
            }
            list.append(part);
        }
        TzqConfigTools cfg;
        cfg.ChangeProtection = rng() % 4 == 0;
        if (rng() % 5 == 0)
            cfg.DefaultNodeName = rng() % 2 ? QStringLiteral("Item") : QStringLiteral("bad node");
        const QString type = rng() % 15 == 0 ? QStringLiteral("zq Type") : QStringLiteral("zqTest");
        const bool compress = rng() % 4 == 0;
        const bool enhanced = rng() % 2 == 0;
        const bool byAttrib = rng() % 6 == 0;
        expectSameBothWays(cfg, list, type, compress, enhanced, byAttrib, "round " + std::to_string(round));
        if (HasFailure())
            break;
    }
}

TEST(ConfigStringWriter, SameBytesForEdgeCases)
{
    const struct
    {
        const char16_t *param;
        const char16_t *text;
    } cases[] = {
        {u"empty", u""},
        {u"escapes", u"&<>\"'\r\n\t"},
        {u"a/b", u"outer"},
        {u"a/b/c", u"inner"},
        {u"a/b", u"replaces the text and keeps c"},
        {u"a/b/c/d", u"below the kept element"},
        {u"nul", u"before\0after"},
        {u"wide", u"\U0001F600 \u00e9 \u20ac"},
    };
    TzqConfigList list;
    for (const auto &c : cases) {
        TzqConfigPart part;
        part.Active = true;
        part.Param = QString::fromUtf16(c.param);
        part.Value = Variant(QString::fromUtf16(c.text, c.param == std::u16string_view(u"nul") ? 12 : -1));
        part.Attributes.append({QStringLiteral("Attr"), Variant(QString::fromUtf16(c.text))});
        part.Attributes.append({QStringLiteral("Attr"), Variant(QStringLiteral("second value, same place"))});
        list.append(part);
    }
    // A reference to a text is not a text: it is written in its general form.
    Variant target(QStringLiteral("a\x01b"));
    TzqConfigPart byRef;
    byRef.Active = true;
    byRef.Param = QStringLiteral("ref");
    byRef.Value = Variant::ByRef(&target);
    byRef.Attributes.append({QStringLiteral("Attr"), Variant::ByRef(&target)});
    list.append(byRef);
    TzqConfigTools cfg;
    for (const bool enhanced : {false, true})
        for (const bool compress : {false, true})
            expectSameBothWays(cfg, list, QStringLiteral("zqTest"), compress, enhanced, false, "edge cases");
}

TEST(ConfigStringWriter, SameBytesForLargeDocument)
{
    TzqConfigTools cfg;
    for (int i = 0; i < 1200; ++i) {
        const qint32 id = cfg.AddConfigParam(
            QStringLiteral("Group%1/Param %2").arg(i / 40).arg(i),
            Variant(QStringLiteral("value %1 with some text & <markup>").arg(i)), false, false);
        cfg.AddAttribute(id, QStringLiteral("Unit"), Variant(QStringLiteral("pages")));
    }
    const Outcome direct = write(cfg, cfg.ConfigList, QStringLiteral("zqBench"), false, false, false);
    const Outcome viaDoc = reference(cfg, cfg.ConfigList, QStringLiteral("zqBench"), false, false, false, {});
    ASSERT_TRUE(direct.error.isNull());
    EXPECT_GT(direct.bytes.size(), 100000);
    EXPECT_EQ(direct.bytes, viaDoc.bytes);

    TzqConfigTools back;
    ASSERT_TRUE(back.ParseConfigString(direct.bytes));
    EXPECT_EQ(write(back, back.ConfigList, QStringLiteral("zqBench"), false, false, false).bytes,
              direct.bytes);
}

// A parent's text never removes the entries below it, whichever comes first; a text set again
// replaces only the element's own text, and parsing gives every entry back.
TEST(ConfigStringWriter, ParentTextKeepsTheEntriesBelowIt)
{
    const struct
    {
        std::vector<const char *> params; // valued 1, 2, ... in this order
        const char *xml;
    } cases[] = {
        {{"a/b/c", "a/b"}, "<a><b>2<c>1</c></b></a>"},
        {{"a/b", "a/b/c"}, "<a><b>1<c>2</c></b></a>"},
        {{"a/b", "a/b/c", "a/b", "a/b/c/d"}, "<a><b>3<c>2<d>4</d></c></b></a>"},
        {{"a/b/c", "a/b/d", "a/", "a/b"}, "<a>3<b>4<c>1</c><d>2</d></b></a>"},
    };
    for (const auto &c : cases) {
        TzqConfigTools cfg;
        QHash<QString, QString> last; // the value each entry's element keeps: its last one
        int value = 0;
        for (const char *param : c.params) {
            const QString text = QString::number(++value);
            cfg.AddConfigParam(QString::fromLatin1(param), Variant(text), false, false);
            last.insert(QString::fromLatin1(param), text);
        }
        const QByteArray xml = cfg.BuiltConfigString(QStringLiteral("r"), false, false, false);
        EXPECT_TRUE(xml.endsWith(QByteArray(c.xml) + "</r>\n")) << xml.constData();

        TzqConfigTools back;
        ASSERT_TRUE(back.ParseConfigString(xml));
        for (auto it = last.cbegin(); it != last.cend(); ++it)
            EXPECT_EQ(back.GetConfigParam(it.key()).toString(), it.value())
                << it.key().toStdString() << " in " << c.xml;
    }
}

} // namespace
} // namespace zq
