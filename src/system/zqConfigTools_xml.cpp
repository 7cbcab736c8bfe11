// Writing the entry list as the configuration string's XML text and reading it
// back, with optional compression and change protection.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlStream.h"
#include "platform/xml/XmlWriter.h"
#include "system/Logging.h"
#include "system/zqBase64.h"
#include "system/zqConfigTools.h"
#include "system/zqConfigTools_p.h"
#include "system/zqToolsAvu2.h"
#include "system/zqXML.h"
#include "system/zqXML_p.h"
#include "text/zqConversion.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include <QtCore/QHash>
#include <QtCore/QStringDecoder>
#include <QtCore/QVarLengthArray>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace zq::rtl;
using namespace zq::xml;

namespace zq {

using namespace system_p;

namespace {

// A hash of the units of a short text (a name, a small value): cheaper than the general
// one, whose set-up outweighs the few units hashed here.
template <class Unit> quint64 shortHash(const Unit *units, qsizetype size, quint64 seed)
{
    quint64 h = 0xCBF29CE484222325ull ^ (seed * 0x9E3779B97F4A7C15ull);
    for (qsizetype i = 0; i < size; ++i)
        h = (h ^ quint64(units[i])) * 0x100000001B3ull;
    return h ^ (h >> 29);
}
quint64 shortHash(QStringView text, quint64 seed)
{
    return shortHash(text.utf16(), text.size(), seed);
}
quint64 shortHash(QByteArrayView bytes, quint64 seed)
{
    return shortHash(reinterpret_cast<const quint8 *>(bytes.data()), bytes.size(), seed);
}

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

// The text a string value holds when XML carries it as it stands (the usual case):
// what the general text functions give for it, without a copy. Null otherwise.
const QString *textAsItStands(const Variant &value)
{
    const QString *text = value.storedText();
    return text && !text->isEmpty() && system_p::isXmlText(*text) ? text : nullptr;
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

QString system_p::elementName(QStringView part)
{
    QVarLengthArray<QChar, 128> buffer;
    const QStringView name = elementNameOf(part, buffer);
    return name.data() == part.data() ? part.toString() : name.toString();
}

QStringView system_p::elementNameOf(QStringView part, QVarLengthArray<QChar, 128> &buffer)
{
    const bool prefix = partNeedsPrefix(part);
    const auto replaced = [](QChar c) { return c == u' ' || c == u':'; };
    const QChar *const first = std::find_if(part.begin(), part.end(), replaced);
    if (!prefix && first == part.end())
        return part;
    buffer.resize(part.size() + (prefix ? 1 : 0));
    QChar *out = buffer.data();
    if (prefix)
        *out++ = u'_';
    out = std::copy(part.begin(), first, out);
    std::replace_copy_if(first, part.end(), out, replaced, QChar(u'_'));
    return QStringView(buffer.constData(), buffer.size());
}

QString system_p::elementText(const TzqConfigPart &part, bool Compress, bool Enhanced)
{
    if (Compress && part.Binary)
        return QString::fromLatin1(
            TzqBase64::StrToBase64(TzqStrings::CompressString(part.Value.toByteArray()), true));
    if (Compress)
        return QString::fromLatin1(
            TzqBase64::StrToBase64(TzqStrings::CompressString(VarToStr(part.Value).toUtf8()), true));
    if (part.Binary)
        return QString::fromLatin1(TzqBase64::StrToBase64(part.Value.toByteArray(), true));
    return plainText(part.Value, Enhanced);
}

QString system_p::attributeText(const Variant &value)
{
    const TVarType t = value.type();
    if (isStringVarType(t))
        return xmlSafe(VarToStr(value));
    if (t == varBoolean)
        return value.toBoolean() ? QStringLiteral("true") : QStringLiteral("false");
    return VarToStr(value);
}

namespace {

// The element tree of the text. It is built before anything is written,
// because an element of a path is reused and its text and attributes set
// again replace the earlier ones; then it goes through the XML layer's writer.
// Nothing in it owns a string: names are views of the entry list's texts (or
// of sanitised names kept in one store), and texts and attribute values are
// escaped as they are set, into one buffer the writer copies from.
class ConfigTree
{
public:
    // Room for about that many elements; more can be added.
    explicit ConfigTree(qsizetype expectedElements)
    {
        m_elements.reserve(size_t(expectedElements));
        m_attributes.reserve(size_t(expectedElements));
        std::size_t slots = 64;
        while (slots < std::size_t(expectedElements))
            slots *= 2;
        m_index.resize(slots);
    }

    // A new last child of PARENT (-1: the document element); the name is
    // checked by the XML layer as the element is made. NAME must stay valid
    // until the tree is saved.
    int addChild(int parent, QStringView name)
    {
        if (!IsPlainAsciiXmlName(name))
            CheckXmlName(name);
        const int id = int(m_elements.size());
        m_elements.emplace_back().name = name;
        m_sizeHint += 2 * name.size() + 5;
        if (parent >= 0) {
            Element &p = m_elements[size_t(parent)];
            if (p.lastChild >= 0)
                m_elements[size_t(p.lastChild)].next = id;
            else
                p.firstChild = id;
            p.lastChild = id;
            // Paths find the first child of each name.
            const quint32 hash = slotHash(parent, name);
            Slot &s = slotOf(parent, name, hash);
            if (s.child < 0) {
                s = {hash, parent, id};
                if (++m_used * 2 > m_index.size())
                    growIndex();
            }
        }
        return id;
    }

    // The first child element of PARENT with that name, or -1.
    int findChild(int parent, QStringView name) { return slotOf(parent, name, slotHash(parent, name)).child; }

    // A copy of a name made for the tree, valid as long as the tree.
    QStringView keep(QStringView name)
    {
        if (m_nameRoom < name.size()) {
            const qsizetype size = qMax<qsizetype>(name.size(), 4096);
            m_nameStore.push_back(std::make_unique<QChar[]>(size_t(size)));
            m_nameFree = m_nameStore.back().get();
            m_nameRoom = size;
        }
        QChar *const kept = m_nameFree;
        m_nameFree = std::copy_n(name.data(), name.size(), m_nameFree);
        m_nameRoom -= name.size();
        return QStringView(kept, name.size());
    }

    // An attribute set again keeps its place and takes the new value. NAME
    // must stay valid until the tree is saved; the value is taken at once.
    void setAttribute(int node, QStringView name, QStringView value)
    {
        const Piece escaped = escape(value, true);
        m_sizeHint += name.size() + 4 + escaped.size;
        Element &e = m_elements[size_t(node)];
        for (int a = e.firstAttribute; a >= 0; a = m_attributes[size_t(a)].next)
            if (m_attributes[size_t(a)].name == name) {
                m_attributes[size_t(a)].value = escaped;
                return;
            }
        if (!IsPlainAsciiXmlName(name))
            CheckXmlName(name);
        const int id = int(m_attributes.size());
        m_attributes.push_back({name, escaped, -1});
        if (e.lastAttribute >= 0)
            m_attributes[size_t(e.lastAttribute)].next = id;
        else
            e.firstAttribute = id;
        e.lastAttribute = id;
    }

    // The text replaces the element's earlier text; its children stay, written after it, so a
    // parent's entry never removes the entries below it, whichever comes first in the list.
    void setText(int node, QStringView value)
    {
        Element &e = m_elements[size_t(node)];
        e.text = value.isEmpty() ? Piece{} : escape(value, false);
        m_sizeHint += e.text.size;
    }

    QByteArray save() const
    {
        XmlWriter writer({.checkNames = false}); // checked as they came
        writer.reserve(m_sizeHint + 64);
        writer.declaration();
        if (!m_elements.empty())
            write(writer, 0);
        return writer.take();
    }

private:
    // Escaped bytes in m_values; a size of -1 for none.
    struct Piece
    {
        qsizetype at = 0, size = -1;
    };
    struct Element
    {
        QStringView name;
        Piece text;
        int firstAttribute = -1, lastAttribute = -1;
        int firstChild = -1, lastChild = -1, next = -1;
    };
    struct Attribute
    {
        QStringView name;
        Piece value;
        int next;
    };
    // Where a parent's first child of a name is found (open addressing).
    struct Slot
    {
        quint32 hash = 0;
        int parent = -1, child = -1;
    };

    static quint32 slotHash(int parent, QStringView name)
    {
        return quint32(shortHash(name, quint64(parent)) >> 32);
    }

    // The slot of that child, or the free slot where it goes.
    Slot &slotOf(int parent, QStringView name, quint32 hash)
    {
        const std::size_t mask = m_index.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot &s = m_index[i];
            if (s.child < 0 ||
                (s.hash == hash && s.parent == parent && m_elements[size_t(s.child)].name == name))
                return s;
        }
    }

    void growIndex()
    {
        const std::vector<Slot> old = std::exchange(m_index, std::vector<Slot>(m_index.size() * 2));
        const std::size_t mask = m_index.size() - 1;
        for (const Slot &s : old) {
            if (s.child < 0)
                continue;
            std::size_t i = s.hash & mask;
            while (m_index[i].child >= 0)
                i = (i + 1) & mask;
            m_index[i] = s;
        }
    }

    Piece escape(QStringView value, bool attribute)
    {
        const qsizetype at = m_values.size();
        XmlWriter::escape(m_values, value, attribute);
        return {at, m_values.size() - at};
    }

    QByteArrayView bytes(Piece p) const { return QByteArrayView(m_values.constData() + p.at, p.size); }

    void write(XmlWriter &writer, int node) const
    {
        const Element &e = m_elements[size_t(node)];
        writer.startElement(e.name);
        for (int a = e.firstAttribute; a >= 0; a = m_attributes[size_t(a)].next)
            writer.escapedAttribute(m_attributes[size_t(a)].name, bytes(m_attributes[size_t(a)].value));
        if (e.text.size >= 0)
            writer.escapedText(bytes(e.text));
        for (int c = e.firstChild; c >= 0; c = m_elements[size_t(c)].next)
            write(writer, c);
        writer.endElement();
    }

    std::vector<Element> m_elements;
    std::vector<Attribute> m_attributes;
    std::vector<Slot> m_index;
    std::size_t m_used = 0;
    QByteArray m_values;
    std::vector<std::unique_ptr<QChar[]>> m_nameStore;
    QChar *m_nameFree = nullptr;
    qsizetype m_nameRoom = 0;
    qsizetype m_sizeHint = 0;
};

} // namespace

QByteArray TzqConfigTools::BuiltConfigString(const TzqConfigList &CfgList, const QString &ConfigType,
                                             bool Compress, bool Enhanced, bool NodeNameByAttrib)
{
    try {
        if (NodeNameByAttrib)
            for (const TzqConfigPart &part : CfgList)
                if (part.Param.contains(u'/'))
                    throw Exception(QStringLiteral("node paths and nodenamebyattribute is not supported"));

        // The names the tree holds views of live in CfgList, in this object or here.
        ConfigTree tree(2 * CfgList.size() + 1);
        const int root = tree.addChild(-1, ConfigType);
        tree.setAttribute(root, u"FormatVersion", u"2.0");
        tree.setAttribute(root, u"Compressed", Compress ? u"true" : u"false");
        tree.setAttribute(root, u"Encoding", Compress ? u"Base64" : u"none");
        if (ChangeProtection)
            tree.setAttribute(root, u"Hash", hashOf(CfgList));

        QVarLengthArray<QChar, 128> buffer;
        for (const TzqConfigPart &part : CfgList) {
            if (!part.Active)
                continue;
            const QStringView param(part.Param);
            int element;
            if (!param.contains(u'/')) {
                if (param.isEmpty())
                    continue;
                if (NodeNameByAttrib) {
                    element = tree.addChild(root, DefaultNodeName);
                    tree.setAttribute(element, u"Name", param);
                } else {
                    const QStringView name = elementNameOf(param, buffer);
                    const bool changed = name.data() != param.data();
                    element = tree.addChild(root, changed ? tree.keep(name) : param);
                    if (changed)
                        tree.setAttribute(element, u"Name", param);
                }
            } else {
                int parent = -1;
                int levels = 0;
                for (qsizetype i = 0; i < param.size();) {
                    qsizetype end = param.indexOf(u'/', i);
                    if (end < 0)
                        end = param.size();
                    const QStringView piece = param.sliced(i, end - i);
                    i = end + 1;
                    if (piece.isEmpty())
                        continue;
                    // A deeper path would be written but not read back: the XML layer reads
                    // elements nested MaxDepth deep, the document element included.
                    if (++levels >= XmlDocument::MaxDepth)
                        throw Exception(QStringLiteral("parameter path has more than %1 levels")
                                            .arg(XmlDocument::MaxDepth - 1));
                    if (parent < 0)
                        parent = root;
                    const QStringView name = elementNameOf(piece, buffer);
                    const int found = tree.findChild(parent, name);
                    if (found >= 0) {
                        parent = found;
                        continue;
                    }
                    const bool changed = name.data() != piece.data();
                    parent = tree.addChild(parent, changed ? tree.keep(name) : piece);
                    if (changed)
                        tree.setAttribute(parent, u"Name", piece);
                }
                if (parent < 0)
                    continue; // no part that is not empty
                element = parent;
            }

            if (part.Binary)
                tree.setAttribute(element, u"Type", u"BINARY");
            else if (Enhanced)
                tree.setAttribute(element, u"Type", TzqTypes::GetVarTypeStr(part.Value.type()));
            const QString *text = Compress || part.Binary ? nullptr : textAsItStands(part.Value);
            tree.setText(element,
                         text ? QStringView(*text) : QStringView(elementText(part, Compress, Enhanced)));
            for (const TzqAttribute &a : part.Attributes) {
                const QString *value = textAsItStands(a.Value);
                tree.setAttribute(element, a.Name,
                                  value ? QStringView(*value) : QStringView(attributeText(a.Value)));
            }
        }
        QByteArray result = tree.save();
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

// Reads the document's elements as entries while the parser goes through it.
// Each element is an entry, its children below it; the value is the text of
// its first child node (empty when that is no text), known once that child
// has been seen.
class ConfigReader final : public XmlStreamHandler
{
public:
    ConfigReader(TzqConfigList &list, qint64 expandable) : m_list(list), m_expandable(expandable) {}

    const QString &root() const { return m_root; }
    const std::optional<QString> &hash() const { return m_hash; }
    // Child nodes of the document element, of any kind.
    qsizetype rootChildCount() const { return m_rootChildren; }

    void startElement(const XmlStreamElement &element) override
    {
        const std::span<const XmlStreamAttribute> attributes = element.attributes();
        if (!m_rootOpen) {
            m_rootOpen = true;
            readRoot(element.name(), attributes);
            return;
        }
        noteChild();

        const XmlStreamAttribute *nameAttr = nullptr, *typeAttr = nullptr;
        qsizetype extra = 0;
        for (const XmlStreamAttribute &a : attributes) {
            if (a.name == kName)
                nameAttr = &a; // a name appears once at most in a well-formed element
            else if (a.name == kType)
                typeAttr = &a;
            else
                ++extra;
        }
        // The Name attribute when it is not empty, else the element name (made
        // only when it is used).
        const bool ownNameIsAttribute = nameAttr && !nameAttr->value.isEmpty();
        const auto ownName = [&] {
            return ownNameIsAttribute ? QString::fromUtf8(nameAttr->value) : element.name();
        };

        QString param;
        switch (m_version) {
        case zqFV_10:
        case zqFV_11:
        case zqFV_12:
        case zqFV_13:
            param = element.name();
            break;
        case zqFV_14:
        case zqFV_15:
            param = ownName();
            break;
        default:
            if (m_open.empty())
                param = ownName();
            else if (ownNameIsAttribute)
                param = joined(childPrefix(m_open.size() - 1), nameAttr->value);
            else
                param = childPrefix(m_open.size() - 1) + element.name();
            break;
        }

        Frame frame;
        frame.slot = m_list.size();
        frame.emptyName = nameAttr && !ownNameIsAttribute;
        TzqConfigPart &part = m_list.emplace_back();
        part.Active = true;
        part.SORTL = keyOf(param);
        part.Param = std::move(param);
        if (typeAttr) {
            const QString type = QString::fromUtf8(typeAttr->value);
            part.Binary = UpperCaseStr(type) == u"BINARY";
            frame.type = TzqTypes::GetVarTypeFromStr(type, varOleStr);
        }
        if (m_version >= zqFV_13 && extra > 0) {
            part.Attributes.reserve(extra);
            for (const XmlStreamAttribute &a : attributes)
                if (a.name != kName && a.name != kType)
                    part.Attributes.append({a.name, Variant(m_texts.get(a.value))});
        }
        m_open.push_back(frame);
    }

    void endElement() override
    {
        if (m_open.empty()) {
            m_rootOpen = false;
            return;
        }
        noteChild({}); // no child at all: the value is empty too
        m_open.pop_back();
    }

    void characterNode(TNodeType, QByteArrayView utf8) override { noteChild(utf8); }

    void otherNode(TNodeType) override
    {
        if (m_rootOpen) // not outside the document element
            noteChild();
    }

private:
    struct Frame
    {
        qsizetype slot = 0;
        TVarType type = varOleStr;
        bool childSeen = false;
        bool emptyName = false; // an empty Name attribute: no part of its children's path
        QString childPrefix;    // made when the first child element needs it
    };

    static constexpr QStringView kName = u"Name";
    static constexpr QStringView kType = u"Type";

    // PREFIX followed by the UTF-8 text, made in one piece.
    static QString joined(const QString &prefix, QByteArrayView utf8)
    {
        QString out(prefix.size() + utf8.size(), Qt::Uninitialized); // never more units than bytes
        QChar *const text = std::copy_n(prefix.constData(), prefix.size(), out.data());
        // Names are ASCII as a rule: widened unit by unit, without the decoder.
        QChar *p = text;
        for (const char c : utf8) {
            if (quint8(c) >= 0x80) {
                QStringDecoder decoder(QStringDecoder::Utf8);
                p = decoder.appendToBuffer(text, utf8);
                break;
            }
            *p++ = QChar(char16_t(c));
        }
        out.truncate(p - out.constData());
        return out;
    }

    void readRoot(const QString &name, std::span<const XmlStreamAttribute> attributes)
    {
        m_root = name;
        QString version, compressed;
        for (const XmlStreamAttribute &a : attributes) {
            if (a.name == u"FormatVersion" && version.isNull())
                version = QString::fromUtf8(a.value);
            else if (a.name == u"Compressed" && compressed.isNull())
                compressed = QString::fromUtf8(a.value);
            else if (a.name == u"Hash" && !m_hash)
                m_hash = QString::fromUtf8(a.value);
        }
        try {
            m_version = TzqConfigTools::GetConfigFormatVersion(version);
            m_compressed = TzqConversion::StrToBool(compressed);
        } catch (...) {
            ZQ_LOG_CAUGHT(lcSystem);
            m_version = zqFV_Unknown;
            m_compressed = false;
        }
    }

    // A child node of the innermost open element. The first one gives the
    // element's value: its text, or nothing when it is no text.
    void noteChild(QByteArrayView text = {})
    {
        if (m_open.empty()) {
            ++m_rootChildren;
            return;
        }
        Frame &f = m_open.back();
        if (!f.childSeen) {
            f.childSeen = true;
            setValue(f, text);
        }
    }

    // The path of the children of open entry I: its own Param (or, with an
    // empty Name attribute, its parent's path) followed by "/".
    const QString &childPrefix(std::size_t i)
    {
        if (m_open[i].childPrefix.isNull()) {
            const QString prefix = m_open[i].emptyName ? (i > 0 ? childPrefix(i - 1) : QString())
                                                       : m_list.at(m_open[i].slot).Param;
            m_open[i].childPrefix = prefix + u'/';
        }
        return m_open[i].childPrefix;
    }

    void setValue(const Frame &f, QByteArrayView text)
    {
        TzqConfigPart &part = m_list[f.slot];
        // Base64 text: the decoder passes over anything outside its alphabet.
        const auto base64 = [&] {
            return TzqBase64::Base64ToStr(QByteArray::fromRawData(text.data(), text.size()));
        };
        if (m_compressed && text.isEmpty()) {
            // Elements that only enclose others carry no compressed text at all.
            part.Value = part.Binary ? Variant(QByteArray()) : Variant(QString());
        } else if (m_compressed) {
            const QByteArray bytes = TzqStrings::DecompressString(base64(), m_expandable);
            m_expandable -= bytes.size();
            part.Value = part.Binary ? Variant(bytes) : Variant(QString::fromUtf8(bytes));
        } else if (part.Binary) {
            part.Value = Variant(base64());
        } else {
            QString value = m_texts.get(text);
            if (text.contains('\n'))
                value = system_p::withCrLfLineEnds(std::move(value));
            // Text stays as it is: the conversion would only copy it.
            part.Value =
                f.type == varOleStr ? Variant(std::move(value)) : TzqTypes::StrToVarExt(value, f.type);
        }
    }

    // Short texts that repeat (units, flags, small numbers) are converted once
    // and then shared.
    class ShortTexts
    {
    public:
        QString get(QByteArrayView utf8)
        {
            if (utf8.size() > qsizetype(sizeof(Slot::bytes)))
                return QString::fromUtf8(utf8);
            Slot &s = m_slots[shortHash(utf8, 0) % m_slots.size()];
            if (s.text.isNull() || QByteArrayView(s.bytes, s.size) != utf8) {
                s.text = QString::fromUtf8(utf8);
                s.size = quint8(utf8.size());
                std::copy_n(utf8.data(), utf8.size(), s.bytes);
            }
            return s.text;
        }

    private:
        struct Slot
        {
            char bytes[23];
            quint8 size = 0;
            QString text;
        };
        std::array<Slot, 64> m_slots;
    };

    TzqConfigList &m_list;
    ShortTexts m_texts;
    std::vector<Frame> m_open; // the entries whose elements are open, outermost first
    bool m_rootOpen = false;
    QString m_root;
    std::optional<QString> m_hash;
    qsizetype m_rootChildren = 0;
    TzqCfgFormatVersion m_version = zqFV_Unknown;
    bool m_compressed = false;
    // What the compressed values of one string may expand to together: as much
    // as an uncompressed string can carry. Each value is refused before it is
    // inflated when it would go beyond.
    qint64 m_expandable;
};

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

    // Room for about one entry per 64 bytes of text, so the list rarely moves.
    CfgList.reserve(qMin<qsizetype>(Config.size() / 64, 1 << 20));
    ConfigReader reader(CfgList, qMin<qint64>(MaxExpandedSize, XmlDocument::MaxDocumentSize));
    bool loaded = false;
    // However the reading ends, a list without entries gets one free slot per
    // child node of the document element.
    const auto finish = [&] {
        if (CfgList.isEmpty())
            InitList(CfgList,
                     qint32(qMin<qsizetype>(reader.rootChildCount(), std::numeric_limits<qint32>::max())));
    };
    try {
        try {
            XmlReadStream(Config, reader);
        } catch (const EXMLDocError &) {
            CfgList.clear(); // nothing of a document that cannot be read stays
            throw;
        } catch (...) {
            loaded = true;
            Root = reader.root();
            throw;
        }
        loaded = true;
        Root = reader.root();

        if (ChangeProtection) {
            const std::optional<QString> &hash = reader.hash();
            const QString given = hash ? hash->left(32) : QString();
            if (given.trimmed().isEmpty() || given != hashOf(CfgList))
                throw Exception(QStringLiteral("change protection hash mismatch"));
        }
        finish();
        Message.clear();
        return true;
    } catch (const std::exception &e) {
        if (loaded)
            finish();
        const auto *ex = dynamic_cast<const Exception *>(&e);
        Message = ex ? ex->Message : QString::fromUtf8(e.what());
        if (RaiseExceptions)
            throw;
        ZQ_LOG_CAUGHT(lcSystem);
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

} // namespace zq
