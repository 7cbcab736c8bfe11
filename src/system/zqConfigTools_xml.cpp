// Writing the entry list as the configuration string's XML text and reading it
// back, with optional compression and change protection.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/xml/XmlDocument.h"
#include "system/zqBase64.h"
#include "system/zqConfigTools.h"
#include "system/zqConfigTools_p.h"
#include "system/zqToolsAvu2.h"
#include "system/zqXML.h"
#include "text/zqConversion.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include <QtCore/QHash>

#include <array>
#include <vector>

using namespace zqconfig_p;

namespace {

QString xmlSafe(const QString &s)
{
    return TzqXMLTools::PrepareString(s, false, false);
}

bool isStringVarType(TVarType t)
{
    return t == varOleStr || t == varString || t == varUString;
}

// The salt of the change-protection digest. Built from its pieces each time so
// that it never stands in the program as one text; every writer and reader of
// protected strings uses the same pieces.
QString protectionSalt()
{
    static constexpr std::array<qint64, 9> pieces = {7304, 192, 55817, 4026, 913, 68350, 2718, 40961, 375};
    QString salt;
    for (const qint64 p : pieces)
        salt += QString::fromLatin1(TzqConversion::IntToStr(p));
    return salt;
}

// Element text of a value that is neither binary nor compressed.
QString plainText(const Variant &value, bool enhanced)
{
    const TVarType t = value.type();
    if (isStringVarType(t))
        return xmlSafe(VarToStr(value));
    if (enhanced)
        return TzqTools::PrepareXMLStringW(TzqTypes::VarToStrExt(value), false);
    // The XML layer's own text of a Variant: Booleans in lower case, reals in the
    // invariant form, everything else as the platform writes it.
    switch (t) {
    case varBoolean:
        return value.toBoolean() ? QStringLiteral("true") : QStringLiteral("false");
    case varSingle:
        return FloatToStrPrecision(value.toDouble(), 7, u'.');
    case varDouble:
    case varCurrency:
        return FloatToStr(value.toDouble(), TFormatSettings::Invariant());
    default:
        return VarToStr(value);
    }
}

QString attributeText(const Variant &value)
{
    const TVarType t = value.type();
    if (isStringVarType(t))
        return xmlSafe(VarToStr(value));
    if (t == varBoolean)
        return value.toBoolean() ? QStringLiteral("true") : QStringLiteral("false");
    return VarToStr(value);
}

// The name parts of a normalised Param and their sanitised element names, in
// one pass over the Param (the parts are views into it).
void splitParam(const QString &param, QList<QStringView> &parts, QStringList &names)
{
    parts.clear();
    names.clear();
    const QStringView all(param);
    qsizetype i = 0;
    while (i < all.size()) {
        qsizetype end = all.indexOf(u'/', i);
        if (end < 0)
            end = all.size();
        if (end > i) {
            const QStringView part = all.sliced(i, end - i);
            parts.append(part);
            QString n = part.toString();
            if (part.contains(u' ') || part.contains(u':')) {
                for (QChar &c : n)
                    if (c == u' ' || c == u':')
                        c = u'_';
            }
            names.append(sanitisePart(n));
        }
        i = end + 1;
    }
}

} // namespace

QString TzqConfigTools::hashOf(const TzqConfigList &CfgList) const
{
    QString s;
    for (const TzqConfigPart &part : CfgList) {
        if (!part.Active)
            continue;
        s += part.Param;
        s += TzqTools::PrepareXMLStringW(TzqTypes::VarToStrExt(part.Value), false);
        for (const TzqAttribute &a : part.Attributes) {
            s += a.Name;
            s += VarToStr(a.Value);
        }
    }
    s += protectionSalt();
    return QString::fromLatin1(TzqMD5::GetMD5FromString(s.toUtf8()));
}

namespace {

// The configuration string is written by building a small element tree of its
// own and writing its text directly; the bytes are exactly those the XML
// layer's document writer gives for the same document (declaration, escaping,
// empty-element form, no indentation). A name the XML layer would have to
// check with the library (anything but plain ASCII) sends the whole string
// through the XML layer instead, so its checks and errors stay the same.
struct NeedsDocument
{
};

// The writer's replacement of one character, or null when it stands as it is.
const char *escapeOf(char c, bool attribute)
{
    switch (c) {
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '&':
        return "&amp;";
    case '\r':
        return "&#13;";
    case '"':
        return attribute ? "&quot;" : nullptr;
    case '\n':
        return attribute ? "&#10;" : nullptr;
    case '\t':
        return attribute ? "&#9;" : nullptr;
    default:
        return nullptr;
    }
}

// UTF-8 of a text with the writer's escaping. The library keeps texts up to
// their first NUL only, so the text ends there. ASCII is written unit by unit;
// from the first other character on the rest goes through the UTF-8 encoder.
void appendEscaped(QByteArray &out, const QString &text, bool attribute)
{
    const QChar *units = text.constData();
    const qsizetype size = text.size();
    char buffer[256];
    qsizetype used = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = units[i].unicode();
        if (u >= 0x80 || u == 0) {
            out.append(buffer, used);
            if (u == 0)
                return;
            const QByteArray bytes = QStringView(text).sliced(i).toUtf8();
            const char *p = bytes.constData();
            const char *end = p + qstrnlen(p, size_t(bytes.size()));
            const char *run = p;
            for (; p != end; ++p) {
                if (const char *rep = escapeOf(*p, attribute)) {
                    out.append(run, p - run);
                    out.append(rep);
                    run = p + 1;
                }
            }
            out.append(run, end - run);
            return;
        }
        if (used > qsizetype(sizeof buffer) - 8) {
            out.append(buffer, used);
            used = 0;
        }
        if (u > u'>') { // above every escaped character
            buffer[used++] = char(u);
        } else if (const char *rep = escapeOf(char(u), attribute)) {
            while (*rep)
                buffer[used++] = *rep++;
        } else {
            buffer[used++] = char(u);
        }
    }
    out.append(buffer, used);
}

// A name already known to be plain ASCII.
void appendName(QByteArray &out, const QString &name)
{
    appendEscaped(out, name, false); // nothing in a plain name is escaped
}

class DirectDoc
{
public:
    int addChild(int parent, const QString &name)
    {
        if (!IsPlainAsciiXmlName(name))
            throw NeedsDocument{};
        const int id = int(m_elements.size());
        m_elements.push_back({name, {}, {}, false, {}});
        if (parent >= 0)
            m_elements[size_t(parent)].children.push_back(id);
        return id;
    }
    void setAttribute(int node, const QString &name, const QString &value)
    {
        auto &attrs = m_elements[size_t(node)].attributes;
        for (auto &a : attrs)
            if (a.first == name) {
                a.second = value; // keeps its place
                return;
            }
        if (!IsPlainAsciiXmlName(name))
            throw NeedsDocument{};
        attrs.push_back({name, value});
    }
    void setText(int node, const QString &value)
    {
        Element &e = m_elements[size_t(node)];
        e.children.clear(); // replaced children are gone from the document
        e.hasText = !value.isEmpty();
        e.text = value;
    }
    QByteArray save() const
    {
        QByteArray out;
        out.reserve(4096);
        out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        if (!m_elements.empty()) {
            write(out, 0);
            out.append('\n');
        }
        return out;
    }

private:
    struct Element
    {
        QString name;
        std::vector<std::pair<QString, QString>> attributes;
        QString text;
        bool hasText;
        std::vector<int> children;
    };
    void write(QByteArray &out, int node) const
    {
        const Element &e = m_elements[size_t(node)];
        out.append('<');
        appendName(out, e.name);
        for (const auto &a : e.attributes) {
            out.append(' ');
            appendName(out, a.first);
            out.append("=\"");
            appendEscaped(out, a.second, true);
            out.append('"');
        }
        if (!e.hasText && e.children.empty()) {
            out.append("/>");
            return;
        }
        out.append('>');
        if (e.hasText)
            appendEscaped(out, e.text, false);
        for (const int c : e.children)
            write(out, c);
        out.append("</");
        appendName(out, e.name);
        out.append('>');
    }

    std::vector<Element> m_elements;
};

// The same operations on the XML layer's document.
class DomDoc
{
public:
    int addChild(int parent, const QString &name)
    {
        m_nodes.push_back(parent < 0 ? m_doc.addChild(name) : m_nodes[size_t(parent)].addChild(name));
        return int(m_nodes.size()) - 1;
    }
    void setAttribute(int node, const QString &name, const QString &value)
    {
        m_nodes[size_t(node)].setAttribute(name, value);
    }
    void setText(int node, const QString &value) { m_nodes[size_t(node)].setText(value); }
    QByteArray save() const { return m_doc.saveToXml(); }

private:
    XmlDocument m_doc;
    std::vector<XmlNode> m_nodes;
};

template <class Doc, class HashOf>
QByteArray writeConfigString(Doc &doc, const TzqConfigList &CfgList, const QString &ConfigType, bool Compress,
                             bool Enhanced, bool NodeNameByAttrib, bool protect, const HashOf &hashOf,
                             const QString &DefaultNodeName)
{
    const int root = doc.addChild(-1, ConfigType);
    doc.setAttribute(root, QStringLiteral("FormatVersion"), QStringLiteral("2.0"));
    doc.setAttribute(root, QStringLiteral("Compressed"),
                     Compress ? QStringLiteral("true") : QStringLiteral("false"));
    doc.setAttribute(root, QStringLiteral("Encoding"),
                     Compress ? QStringLiteral("Base64") : QStringLiteral("none"));
    if (protect)
        doc.setAttribute(root, QStringLiteral("Hash"), hashOf());

    // Every element is made here, so the first child of each name is known
    // without walking the children again.
    struct Made
    {
        int node;
        QHash<QString, qsizetype> firstChild;
    };
    std::vector<Made> made;
    made.push_back({root, {}});
    auto addElement = [&](qsizetype parent, const QString &name) {
        const int node = doc.addChild(made[size_t(parent)].node, name);
        const qsizetype index = qsizetype(made.size());
        QHash<QString, qsizetype> &children = made[size_t(parent)].firstChild;
        if (!children.contains(name))
            children.insert(name, index);
        made.push_back({node, {}});
        return index;
    };

    QList<QStringView> parts;
    QStringList names;
    for (const TzqConfigPart &part : CfgList) {
        if (!part.Active)
            continue;
        splitParam(part.Param, parts, names);
        if (parts.isEmpty())
            continue;
        int element;
        if (!part.Param.contains(u'/')) {
            if (NodeNameByAttrib) {
                element = made[size_t(addElement(0, DefaultNodeName))].node;
                doc.setAttribute(element, QStringLiteral("Name"), part.Param);
            } else {
                element = made[size_t(addElement(0, names.first()))].node;
                if (names.first() != part.Param)
                    doc.setAttribute(element, QStringLiteral("Name"), part.Param);
            }
        } else {
            qsizetype parent = 0;
            for (qsizetype i = 0; i < parts.size(); ++i) {
                const auto found = made[size_t(parent)].firstChild.constFind(names.at(i));
                if (found != made[size_t(parent)].firstChild.cend()) {
                    parent = *found;
                    continue;
                }
                parent = addElement(parent, names.at(i));
                if (names.at(i) != parts.at(i))
                    doc.setAttribute(made[size_t(parent)].node, QStringLiteral("Name"),
                                     parts.at(i).toString());
            }
            element = made[size_t(parent)].node;
        }

        if (part.Binary)
            doc.setAttribute(element, QStringLiteral("Type"), QStringLiteral("BINARY"));
        else if (Enhanced)
            doc.setAttribute(element, QStringLiteral("Type"), TzqTypes::GetVarTypeStr(part.Value.type()));

        QString text;
        if (Compress && part.Binary)
            text = QString::fromLatin1(
                TzqBase64::StrToBase64(TzqStrings::CompressString(part.Value.toByteArray()), true));
        else if (Compress)
            text = QString::fromLatin1(
                TzqBase64::StrToBase64(TzqStrings::CompressString(VarToStr(part.Value).toUtf8()), true));
        else if (part.Binary)
            text = QString::fromLatin1(TzqBase64::StrToBase64(part.Value.toByteArray(), true));
        else
            text = plainText(part.Value, Enhanced);
        doc.setText(element, text);

        for (const TzqAttribute &a : part.Attributes)
            doc.setAttribute(element, a.Name, attributeText(a.Value));
    }
    return doc.save();
}

} // namespace

bool zqconfig_p::UseDocumentWriter = false;

QByteArray TzqConfigTools::BuiltConfigString(const TzqConfigList &CfgList, const QString &ConfigType,
                                             bool Compress, bool Enhanced, bool NodeNameByAttrib)
{
    try {
        if (NodeNameByAttrib)
            for (const TzqConfigPart &part : CfgList)
                if (part.Param.contains(u'/'))
                    throw Exception(QStringLiteral("node paths and nodenamebyattribute is not supported"));

        const auto hash = [&] { return hashOf(CfgList); };
        QByteArray result;
        bool direct = !UseDocumentWriter;
        if (direct) {
            try {
                DirectDoc doc;
                result = writeConfigString(doc, CfgList, ConfigType, Compress, Enhanced, NodeNameByAttrib,
                                           ChangeProtection, hash, DefaultNodeName);
            } catch (const NeedsDocument &) {
                direct = false;
            }
        }
        if (!direct) {
            DomDoc doc;
            result = writeConfigString(doc, CfgList, ConfigType, Compress, Enhanced, NodeNameByAttrib,
                                       ChangeProtection, hash, DefaultNodeName);
        }
        Message.clear();
        return result;
    } catch (const Exception &e) {
        Message = e.Message;
        throw;
    } catch (const std::exception &e) {
        Message = QString::fromUtf8(e.what());
        throw;
    }
}

QByteArray TzqConfigTools::BuiltConfigString(const QString &ConfigType, bool Compress, bool Enhanced,
                                             bool NodeNameByAttrib)
{
    return BuiltConfigString(ConfigList, ConfigType, Compress, Enhanced, NodeNameByAttrib);
}

namespace {

struct ParseState
{
    TzqConfigList &list;
    TzqCfgFormatVersion version;
    bool compressed;
    qsizetype next = 0;
};

void readChildren(ParseState &st, const XmlNode &parent, const QString &prefix)
{
    for (XmlNode node = parent.firstChild(); node; node = node.nextSibling()) {
        if (node.nodeType() != TNodeType::ntElement)
            continue;
        const QString elementName = node.nodeName();
        const QList<QPair<QString, QString>> attributes = node.attributes();
        std::optional<QString> nameAttr, typeAttr;
        for (const auto &[name, value] : attributes) {
            if (!nameAttr && name == u"Name")
                nameAttr = value;
            else if (!typeAttr && name == u"Type")
                typeAttr = value;
        }
        const QString ownName = nameAttr && !nameAttr->isEmpty() ? *nameAttr : elementName;

        QString param;
        switch (st.version) {
        case zqFV_10:
        case zqFV_11:
        case zqFV_12:
        case zqFV_13:
            param = elementName;
            break;
        case zqFV_14:
        case zqFV_15:
            param = ownName;
            break;
        default:
            param = prefix + ownName;
            break;
        }

        // The list is filled from its start, so the next slot is always the first free
        // one; past the end it grows by one (the free tail is dropped afterwards anyway).
        if (st.next == st.list.size())
            st.list.emplace_back();
        TzqConfigPart &part = st.list[st.next++];
        part = TzqConfigPart();
        part.Active = true;
        part.Param = param;
        part.SORTL = keyOf(param);
        part.Binary = typeAttr && UpperCaseStr(*typeAttr) == u"BINARY";

        const Variant nodeValue = TzqIXMLDocumentTools::GetNodeValue(node);
        const QString text = nodeValue.isNull() ? QString() : VarToStr(nodeValue);
        if (st.compressed && text.isEmpty()) {
            // Elements that only enclose others carry no compressed text at all.
            part.Value = part.Binary ? Variant(QByteArray()) : Variant(QString());
        } else if (st.compressed) {
            const QByteArray bytes = TzqStrings::DecompressString(TzqBase64::Base64ToStr(text.toLatin1()));
            part.Value = part.Binary ? Variant(bytes) : Variant(QString::fromUtf8(bytes));
        } else if (part.Binary) {
            part.Value = Variant(TzqBase64::Base64ToStr(text.toLatin1()));
        } else {
            const TVarType type = typeAttr ? TzqTypes::GetVarTypeFromStr(*typeAttr, varOleStr) : varOleStr;
            part.Value = TzqTypes::StrToVarExt(text, type);
        }

        if (st.version >= zqFV_13) {
            for (const auto &[name, value] : attributes)
                if (name != u"Name" && name != u"Type")
                    part.Attributes.append({name, Variant(value)});
        }

        // An element holding only its text has no entries below it.
        if (node.hasChildNodes() && !node.isTextElement())
            readChildren(st, node, prefix + (nameAttr ? *nameAttr : elementName) + u'/');
    }
}

} // namespace

bool TzqConfigTools::ParseConfigString(TzqConfigList &CfgList, const QByteArray &Config, QString &Root,
                                       bool RaiseExceptions)
{
    CfgList.clear();
    bool blank = true;
    for (const char c : Config)
        if (quint8(c) > 0x20) {
            blank = false;
            break;
        }
    if (blank)
        return true;

    bool loaded = false;
    try {
        XmlDocument doc;
        doc.loadFromXml(Config);
        loaded = true;
        const XmlNode root = doc.documentElement();
        Root = root.nodeName();

        ParseState st{CfgList, zqFV_Unknown, false};
        try {
            st.version = GetConfigFormatVersion(root.attribute(QStringLiteral("FormatVersion")));
            st.compressed = TzqConversion::StrToBool(root.attribute(QStringLiteral("Compressed")));
        } catch (...) {
            st.version = zqFV_Unknown;
            st.compressed = false;
        }
        InitList(CfgList, root.childCount());
        // Room for about one entry per 64 bytes of text, so the list rarely moves.
        CfgList.reserve(qMax(CfgList.size(), qMin<qsizetype>(Config.size() / 64, 1 << 20)));
        readChildren(st, root, QString());

        if (ChangeProtection) {
            const std::optional<QString> hash = root.attributeValue(QStringLiteral("Hash"));
            const QString given = hash ? hash->left(32) : QString();
            if (given.trimmed().isEmpty() || given != hashOf(CfgList))
                throw Exception(QStringLiteral("change protection hash mismatch"));
        }
        dropTrailingFreeSlots(CfgList, true);
        Message.clear();
        return true;
    } catch (const std::exception &e) {
        if (loaded)
            dropTrailingFreeSlots(CfgList, true);
        const auto *ex = dynamic_cast<const Exception *>(&e);
        Message = ex ? ex->Message : QString::fromUtf8(e.what());
        if (RaiseExceptions)
            throw;
        return false;
    }
}

bool TzqConfigTools::ParseConfigString(const QByteArray &Config, QString &Root, bool RaiseExceptions)
{
    const bool ok = ParseConfigString(ConfigList, Config, Root, RaiseExceptions);
    RootNodeName = Root;
    return ok;
}

bool TzqConfigTools::ParseConfigString(const QByteArray &Config)
{
    QString root = RootNodeName;
    return ParseConfigString(Config, root, false);
}
