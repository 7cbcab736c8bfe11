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

QByteArray TzqConfigTools::BuiltConfigString(const TzqConfigList &CfgList, const QString &ConfigType,
                                             bool Compress, bool Enhanced, bool NodeNameByAttrib)
{
    try {
        if (NodeNameByAttrib)
            for (const TzqConfigPart &part : CfgList)
                if (part.Param.contains(u'/'))
                    throw Exception(QStringLiteral("node paths and nodenamebyattribute is not supported"));

        XmlDocument doc;
        XmlNode root = doc.addChild(ConfigType);
        root.setAttribute(QStringLiteral("FormatVersion"), QStringLiteral("2.0"));
        root.setAttribute(QStringLiteral("Compressed"),
                          Compress ? QStringLiteral("true") : QStringLiteral("false"));
        root.setAttribute(QStringLiteral("Encoding"),
                          Compress ? QStringLiteral("Base64") : QStringLiteral("none"));
        if (ChangeProtection)
            root.setAttribute(QStringLiteral("Hash"), hashOf(CfgList));

        // Every element is made here, so the first child of each name is known
        // without walking the children again.
        struct Made
        {
            XmlNode node;
            QHash<QString, qsizetype> firstChild;
        };
        std::vector<Made> made;
        made.push_back({root, {}});
        auto addElement = [&](qsizetype parent, const QString &name) {
            XmlNode node = made[size_t(parent)].node.addChild(name);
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
            XmlNode element;
            if (!part.Param.contains(u'/')) {
                if (NodeNameByAttrib) {
                    element = made[size_t(addElement(0, DefaultNodeName))].node;
                    element.setAttribute(QStringLiteral("Name"), part.Param);
                } else {
                    element = made[size_t(addElement(0, names.first()))].node;
                    if (names.first() != part.Param)
                        element.setAttribute(QStringLiteral("Name"), part.Param);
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
                        made[size_t(parent)].node.setAttribute(QStringLiteral("Name"), parts.at(i).toString());
                }
                element = made[size_t(parent)].node;
            }

            if (part.Binary)
                element.setAttribute(QStringLiteral("Type"), QStringLiteral("BINARY"));
            else if (Enhanced)
                element.setAttribute(QStringLiteral("Type"), TzqTypes::GetVarTypeStr(part.Value.type()));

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
            element.setText(text);

            for (const TzqAttribute &a : part.Attributes)
                element.setAttribute(a.Name, attributeText(a.Value));
        }
        const QByteArray result = doc.saveToXml();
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
