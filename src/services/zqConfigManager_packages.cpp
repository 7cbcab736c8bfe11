// Configuration packages: export of subtrees into XML files, import of such files (or of a zip
// of them), package headers, and in-store backups of chosen properties.

#include "services/zqConfigManager.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDocument.h"
#include "platform/zip/ZipArchive.h"
#include "services/Logging.h"
#include "services/zqConfigManager_p.h"
#include "services/zqTalvo.h"
#include "system/zqBase64.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"
#include "system/zqVersionTools.h"
#include "text/zqDateTime.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <array>
#include <functional>
#include <optional>

using namespace zq::rtl;
using namespace zq::services_p;

namespace zq {

namespace {

// Matched with its exact case when a file is read, whereas the element names below Content are
// compared without regard to case.
const QString kRoot = QStringLiteral("harnDocument");
const QString kContent = QStringLiteral("Content");
// Dates and times in the file take this form, for example "2024-03-05 14:07:09" ("nn" is minutes,
// "mm" months). The package hash is computed over the text and checked by formatting the parsed
// date again, so a change here must go together with parseStamp.
const QString kDateTimeFormat = QStringLiteral("yyyy-mm-dd hh:nn:ss");

// Reads a stamp written with kDateTimeFormat. A missing attribute arrives here as empty text and
// gives 0.0, so an absent date is no error.
TDateTime parseStamp(const QString &text)
{
    if (text.trimmed().isEmpty())
        return TDateTime(0.0);
    return TzqDateTime::StrToDateTimeExt(text, QList<QString>{QStringLiteral("yyyy-mm-dd")},
                                         QList<QString>{QStringLiteral("hh:nn:ss")}, TDateTime(0.0));
}

// The fields are joined without separators in the order name, version, id, date. Export and
// GetPackageInformation both come here, so a new order or another letter case would make packages
// written earlier fail their check.
QByteArray packageHash(const QString &name, const QString &version, const QString &id, const QString &date)
{
    return TzqMD5::GetMD5FromString((name + version + id + date).toUtf8()).toUpper();
}

// Format 1.2 with UTF-8 wrote every UTF-8 byte as one character of the 8-bit code page.
QString toLegacyUtf8(const QString &text)
{
    return AnsiToUnicode(text.toUtf8());
}
// The reverse of toLegacyUtf8: the characters go back to bytes of the code page, and those are
// read as UTF-8, so "Ã¼" becomes "ü" again.
QString fromLegacyUtf8(const QString &text)
{
    return QString::fromUtf8(UnicodeToAnsi(text));
}

// XML parsers hand line ends over as a bare LF, so imported text gets its CR LF back here. One CR
// LF anywhere leaves the whole text as it is, because a plain replacement would turn that pair
// into CR CR LF. "a\nb" becomes "a\r\nb".
QString withCrLf(const QString &text)
{
    if (text.contains(QStringLiteral("\r\n")))
        return text;
    QString s = text;
    return s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

// Decides which values get their line ends restored on import. The comparison is exact, so the
// caller passes the type in upper case.
bool isStringType(const QString &type)
{
    return type == QLatin1String("UCS2STR") || type == QLatin1String("UCS4STR") ||
           type == QLatin1String("STRING") || type == QLatin1String("USTRARG");
}

// Expects a key without a leading "/" and with one at its end: "talvo/Scripts/Mail/" matches,
// "/talvo/Scripts/Mail/" and "talvo/Scripts" do not.
bool upperStartsWithScripts(const QString &key)
{
    return UpperCaseStr(key).startsWith(QStringLiteral("TALVO/SCRIPTS/"));
}

// Text between the tags, such as line breaks and indentation, and comments are child nodes too.
// They are dropped here so that the callers see elements alone.
QList<xml::XmlNode> elementChildren(const xml::XmlNode &node)
{
    QList<xml::XmlNode> out;
    for (const xml::XmlNode &child : node.childNodes())
        if (child.nodeType() == xml::TNodeType::ntElement)
            out.append(child);
    return out;
}

QString normalisedName(const xml::XmlNode &node)
{
    return UpperCaseStr(node.nodeName().trimmed());
}

// One node of the file with its properties. readEntries flattens the tree into a list of these in
// which a parent stands before its children, and the import relies on that order: a parent's id is
// known before a child needs it.
struct ImportEntry
{
    // The full path with "/" at its end, already moved below the root that the import writes to.
    QString Key;
    TProperties Properties;
    // The entry of the node above (-1 for the content's root) and the name below it.
    qsizetype Parent = -1;
    // The name as the file spells it, before DecodeKeyPart; empty for the content's root.
    QString Name;
};

// Turns one Property element into a property. Version 1.2 needs its texts decoded and carries no
// user or date; the later versions share one form and differ from it in how binary values are
// packed.
TProperty readProperty(const xml::XmlNode &element, TzqExportFormatVersion format)
{
    TProperty p;
    switch (format) {
    // A FormatVersion text that kFormatVersions does not know becomes this value, so such a file
    // fails at its first property and is not read by guesswork.
    case zqEFV_Unknown:
        throw Exception(QStringLiteral("unknown harn import format version"));
    case zqEFV_V1_2: {
        p.Name = fromLegacyUtf8(element.attribute(QStringLiteral("Name")));
        const QString type = element.attribute(QStringLiteral("DataType")).trimmed().left(8);
        p.DataType = TDataTypeStr(type);
        QString text = fromLegacyUtf8(element.text());
        // The line ends are changed after decoding, and for values of whatever type, whereas the
        // later formats do this for string types alone.
        text = withCrLf(text);
        p.Value = TzqTypes::StrToVarExt(text, type);
        break;
    }
    default: {
        p.Name = element.attribute(QStringLiteral("Name"));
        // Trimmed and put in upper case first, because the comparisons with kBinary and in
        // isStringType are exact.
        const QString type = UpperCaseStr(element.attribute(QStringLiteral("DataType")).trimmed());
        p.DataType = TDataTypeStr(type);
        p.User = element.attribute(QStringLiteral("User"));
        p.Changed = parseStamp(element.attribute(QStringLiteral("Date")));
        const QString text = element.text();
        if (type != kBinary) {
            p.Value = TzqTypes::StrToVarExt(isStringType(type) ? withCrLf(text) : text, type);
        } else {
            // Binary values are held as Base64 text. An uncompressed one is taken over as it
            // stands; a compressed one is decoded, unpacked and encoded again, so both end in the
            // same form.
            QByteArray bytes = UnicodeToAnsi(text);
            if (element.attribute(QStringLiteral("Compressed")) == QLatin1String("True"))
                bytes = TzqBase64::StrToBase64(
                    TzqStrings::DecompressString(TzqBase64::Base64ToStr(bytes), qint64(1) << 30), false);
            p.Value = Variant(bytes);
        }
        break;
    }
    }
    return p;
}

// Appends the entry for this element and then, depth first, those of its child nodes. The key must
// end with "/": below "talvo/A/" a node "B" gets "talvo/A/B/". An Info element met on the way
// replaces infoText, so the last one read stands.
void readEntries(const xml::XmlNode &element, const QString &key, TzqExportFormatVersion format,
                 QList<ImportEntry> &entries, QString &infoText, qsizetype parent = -1,
                 const QString &name = QString())
{
    // An index and not a reference, because the recursion appends to the same list and may move
    // its elements in memory.
    const qsizetype index = entries.size();
    entries.append(ImportEntry{key, {}, parent, name});
    QList<std::pair<xml::XmlNode, QString>> nodes;
    for (const xml::XmlNode &child : elementChildren(element)) {
        const QString kind = normalisedName(child);
        if (kind == QLatin1String("PROPERTY"))
            entries[index].Properties.append(readProperty(child, format));
        else if (kind == QLatin1String("INFO"))
            infoText = child.text();
        else if (kind == QLatin1String("NODE"))
            nodes.append({child, child.attribute(QStringLiteral("Name"))});
    }
    // The child nodes are visited once this element's own properties are in place; their entries
    // get this one's index as Parent.
    for (const auto &[child, childName] : nodes)
        readEntries(child, key + childName + u'/', format, entries, infoText, index, childName);
}

// Whether the key of a node, with a name and "/" appended, names that node's child as it stands:
// the key path rules trim a key and drop one leading "/".
bool extendsAsItStands(const QString &key)
{
    return !key.isEmpty() && key.front() != u'/' && !key.front().isSpace();
}

} // namespace

// --- enumerations -----------------------------------------------------------------------------

namespace {

// Text forms by ordinal; the first entry stands for the unknown member.
constexpr std::array<const char *, 5> kFormatVersions = {"Unknown", "1.2", "1.3", "1.4", "1.5"};
// The position of a text is the value of its enumerator, so both lists must be changed together.
// The empty first text stands for the unknown type.
constexpr std::array<const char *, 4> kDescriptionTypes = {"", "PlainText", "MarkDown", "RichText"};

// Exact comparison that starts at 1, as entry 0 is the answer for whatever is not found. "1.4"
// gives 3, "1.40" gives 0.
template <std::size_t N> int ordinalOf(const std::array<const char *, N> &texts, const QString &text)
{
    for (std::size_t i = 1; i < N; ++i)
        if (text == QLatin1String(texts[i]))
            return int(i);
    return 0;
}

} // namespace

TzqExportFormatVersion TzqConfigManager::GetExportFormatVersion(const QString &Text)
{
    return TzqExportFormatVersion(ordinalOf(kFormatVersions, Text));
}

QString TzqConfigManager::GetExportFormatVersionStr(TzqExportFormatVersion Version)
{
    // The cast to an unsigned type makes a negative value a very large one, so a single comparison
    // catches both ends and falls back to "Unknown".
    return QLatin1String(kFormatVersions[std::size_t(Version) < kFormatVersions.size() ? Version : 0]);
}

TzqPackageDescriptionType TzqConfigManager::GetPackageDescriptionType(const QString &Text)
{
    // Compared without regard to case.
    const QString t = UpperCaseStr(Text);
    // "markdown" and "MarkDown" both give 2. Entry 0 is left out, and an empty text ends in the
    // unknown type by the return below.
    for (std::size_t i = 1; i < kDescriptionTypes.size(); ++i)
        if (t == UpperCaseStr(QLatin1String(kDescriptionTypes[i])))
            return TzqPackageDescriptionType(i);
    return zqPDT_Unknown;
}

QString TzqConfigManager::GetPackageDescriptionTypeStr(TzqPackageDescriptionType Type)
{
    // A value outside the table gives the empty text of entry 0, by the same unsigned comparison
    // as for the format versions.
    return QLatin1String(kDescriptionTypes[std::size_t(Type) < kDescriptionTypes.size() ? Type : 0]);
}

// --- export -----------------------------------------------------------------------------------

namespace {

// Exclusions are properties whose names are full visible paths. With an empty name the path ends
// in "/" and stands for the node itself; otherwise it names one property of that node.
bool isExcluded(const QString &key, const QString &name, const TProperties &exclusions)
{
    const QString s = UpperCaseStr(TzqConfigManager::Convert2VisKey(key) + u'/' + name);
    // Redirect below the scripts stays out of an export whatever the configured exclusions say;
    // importFile passes over it as well.
    if (s.startsWith(QStringLiteral("/TALVO/SCRIPTS")) && name == QLatin1String("Redirect"))
        return true;
    return TzqConfigManager::GetPropertyIdByName(s, exclusions) >= 0;
}

} // namespace

// Writes one node and, if asked, the tree below it, parents before children. An empty name marks
// the start of the export: its properties go straight into the Content element, which names the
// key in RootNode. Failures leave as exceptions for Export to catch.
void TzqConfigManager::exportNode(const QString &key, const QString &name, xml::XmlNode &parent,
                                  bool subNodes, TzqExportFormatVersion format, bool utf8,
                                  const TProgressCallBackProc &callBack, const TStringList *validProperties,
                                  bool includeChangeInfos, const TProperties &exclusions,
                                  const TProperties &defaults)
{
    // Tested before anything is added, so an excluded node leaves no element, gets no progress
    // call and takes its whole subtree with it.
    if (isExcluded(key, QString(), exclusions))
        return;
    if (callBack)
        callBack(Convert2VisKey(key));
    xml::XmlNode target = parent;
    if (!name.isEmpty()) {
        target = parent.addChild(QStringLiteral("Node"));
        target.setAttribute(QStringLiteral("Name"), name);
    }
    // Tells a reader that properties may have been left out by the caller's list. It is set on
    // each node written under such a list, even where the list happens to let everything through;
    // GetPackageDetails takes a node without the attribute as complete.
    if (validProperties)
        target.setAttribute(QStringLiteral("Complete"), QStringLiteral("False"));
    TProperties props;
    // A node whose values cannot be read is no part of a complete copy: the export fails, so that
    // no delete relies on a backup without them.
    if (!GetNodeProperties(key, props, true, false, false, QString(), QByteArray(), false, true, false))
        throw Exception(QStringLiteral("properties of ") + Convert2VisKey(key) +
                        QStringLiteral(" not read: ") + Message);
    // State of a script being edited, such as its lock and backup, is taken out of the list just
    // read, so that it does not travel to another store.
    if (upperStartsWithScripts(key))
        for (const char *editing : {"ScriptBackup", "LockDate", "LockUser", "Markers"})
            DeletePropertyValueByName(QString::fromLatin1(editing), props);
    const bool legacy = format == zqEFV_V1_2;
    for (const TProperty &p : std::as_const(props)) {
        if (validProperties && validProperties->IndexOf(p.Name) < 0)
            continue;
        if (isExcluded(key, p.Name, exclusions))
            continue;
        QString type = p.DataType.toString();
        Variant value = p.Value;
        // A configured default replaces type and value in the file while the store keeps its own.
        // It is looked up after the exclusions, so an excluded property stays out even if it has a
        // default.
        const qint32 d = GetPropertyIdByName(Convert2VisKey(key) + u'/' + p.Name, defaults);
        if (d >= 0) {
            type = defaults[d].DataType.toString();
            value = defaults[d].Value;
        }
        xml::XmlNode element = target.addChild(QStringLiteral("Property"));
        element.setAttribute(QStringLiteral("Name"), legacy && utf8 ? toLegacyUtf8(p.Name) : p.Name);
        element.setAttribute(QStringLiteral("DataType"), type);
        // Version 1.2 has its own text form for dates and times and knows neither change
        // information nor compression, so this branch ends the property here. Its name and text go
        // through toLegacyUtf8 when the file is written as UTF-8.
        if (legacy) {
            QString text = (type == QLatin1String("DATE") || type == QLatin1String("TIME"))
                               ? AnsiToUnicode(TzqDateTime::DateTimeToTimeStampStr(
                                     TzqTypes::VarToDateTime(value), false))
                               : TzqTypes::VarToStrExt(value);
            element.setText(utf8 ? toLegacyUtf8(text) : text);
            continue;
        }
        // The date is written together with a user or not at all. Without the attributes an import
        // reads an empty user and the date 0.0.
        if (includeChangeInfos && !p.User.isEmpty()) {
            element.setAttribute(QStringLiteral("User"), p.User);
            element.setAttribute(QStringLiteral("Date"), FormatDateTime(kDateTimeFormat, p.Changed));
        }
        if (type == kBinary) {
            const QByteArray stored = value.toByteArray();
            // An empty value gets neither text nor the Compressed attribute, so the import takes
            // the uncompressed way and does not try to unpack nothing.
            if (!stored.isEmpty()) {
                element.setAttribute(QStringLiteral("Compressed"), QStringLiteral("True"));
                // The stored Base64 is decoded before packing, since packing works on the raw
                // bytes, and the result is encoded again because XML text cannot hold arbitrary
                // bytes. readProperty takes the same steps backwards.
                element.setText(QString::fromLatin1(TzqBase64::StrToBase64(
                    TzqStrings::CompressString(TzqBase64::Base64ToStr(stored)), false)));
            }
        } else {
            element.setText(TzqTypes::VarToStrExt(value));
        }
    }
    if (subNodes) {
        TConfigNodes children;
        if (!GetChildNodes(key, children, true))
            throw Exception(Message);
        for (const TConfigNode &child : std::as_const(children))
            exportNode(child.Key, child.Name, target, subNodes, format, utf8, callBack, validProperties,
                       includeChangeInfos, exclusions, defaults);
    }
}

// Builds the document in memory and saves it as the last step, so an exception while the tree is
// read leaves no half-written file behind. Exceptions from the whole way, exportNode included, end
// in the one handler below and become the result of failed.
bool TzqConfigManager::Export(const QString &RootKey, const QString &FileName, bool SubNodes, bool AsPackage,
                              const QString &PackageName, const QString &PackageVersion,
                              const QString &InfoText, bool OverwritePackage, TCharEncodeType Encoding,
                              const TProgressCallBackProc &CallBack, const TStringList *ValidProperties,
                              TzqPackageDescriptionType InfoTextType, bool IncludeChangeInfos,
                              const QString &ReleaseRequired, TzqExportFormatVersion FormatVersion)
{
    try {
        const QString root = PrepareKey(RootKey);
        const QString packageId = TzqTools::CreateId().toString();
        const QString packageDate = FormatDateTime(kDateTimeFormat, Now());
        TProperties exclusions, defaults;
        // Without this list, nodes meant to stay out would end up in the file, so failing to load
        // it ends the export. The defaults are treated alike, as real values would be written in
        // their place.
        if (!GetNodeProperties(QStringLiteral("/talvo/Classes/Behaviour/Export/Exclusions"), exclusions,
                               false, false, true, QString(), QByteArray(), false, true, false))
            throw Exception(QStringLiteral("error loading export exclusions"));
        if (!GetNodeProperties(QStringLiteral("/talvo/Classes/Behaviour/Export/Defaults"), defaults, true,
                               false, true, QString(), QByteArray(), false, true, false))
            throw Exception(QStringLiteral("error loading export defaults"));
        const QFileInfo info(FileName);
        TzqFiles::CreatePath(info.absolutePath() + u'/', false);
        // The last suffix of the given name is replaced: "backup.zip" is written as "backup.xml"
        // and "a.b.xml" stays as it is.
        const QString file = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral(".xml");
        // The old file goes unless a package is exported without OverwritePackage. In that case it
        // is kept, and the new content is added to it further down.
        if (QFileInfo::exists(file) && (!AsPackage || OverwritePackage) && !TzqFiles::ForceDeleteFile(file))
            throw Exception(QStringLiteral("file ") + file + QStringLiteral(" is in use"));
        const TzqExportFormatVersion format = FormatVersion == zqEFV_Unknown ? zqEFV_V1_5 : FormatVersion;
        const bool utf8 = Encoding != zqCE_UTF16;
        xml::XmlDocument doc;
        xml::XmlNode rootElement;
        // Still there only when a package is being extended. Its header, with name, id, date and
        // hash, stays that of the first export, and this call adds one more Content element.
        if (QFileInfo::exists(file)) {
            doc.loadFromFile(file);
            rootElement = doc.documentElement();
        } else {
            doc.setEncoding(utf8 ? QStringLiteral("UTF-8") : QStringLiteral("UTF-16"));
            rootElement = doc.addChild(kRoot);
            rootElement.setAttribute(QStringLiteral("FormatVersion"), GetExportFormatVersionStr(format));
            if (AsPackage) {
                rootElement.setAttribute(QStringLiteral("Type"), QStringLiteral("Package"));
                rootElement.setAttribute(QStringLiteral("PackageName"), PackageName);
                rootElement.setAttribute(QStringLiteral("PackageVersion"), PackageVersion);
                rootElement.setAttribute(QStringLiteral("PackageDate"), packageDate);
                rootElement.setAttribute(QStringLiteral("PackageId"), packageId);
                // Computed from the very texts written into the attributes above.
                // GetPackageInformation builds the same text from the attributes it reads, so a
                // change to one of them afterwards shows as a mismatch.
                rootElement.setAttribute(
                    QStringLiteral("Hash"),
                    QString::fromLatin1(packageHash(PackageName, PackageVersion, packageId, packageDate)));
                rootElement.setAttribute(QStringLiteral("ReleaseRequired"), ReleaseRequired);
            } else {
                rootElement.setAttribute(QStringLiteral("Type"), QStringLiteral("Default"));
            }
            if (!InfoText.isEmpty()) {
                xml::XmlNode infoElement = rootElement.addChild(QStringLiteral("Info"));
                infoElement.setAttribute(QStringLiteral("Contains"),
                                         GetPackageDescriptionTypeStr(InfoTextType));
                infoElement.setText(InfoText);
            }
        }
        // One Content per call, each with its own RootNode. An import goes through them in file
        // order, which is how one package can carry several separate subtrees.
        xml::XmlNode content = rootElement.addChild(kContent);
        content.setAttribute(QStringLiteral("RootNode"), Convert2VisKey(root));
        exportNode(root, QString(), content, SubNodes, format, utf8, CallBack, ValidProperties,
                   IncludeChangeInfos, exclusions, defaults);
        doc.saveToFile(file, xml::XmlDocument::SaveOptions{});
        Message.clear();
        return true;
    } catch (...) {
        return failed(exceptionText(std::current_exception()), false);
    }
}

// --- package headers --------------------------------------------------------------------------

TharnPackageInformation TzqConfigManager::GetPackageInformation(const xml::XmlDocument &XMLDocument)
{
    // Both refusals below set Message before they call RaiseException. importFile depends on this:
    // it clears Message beforehand and takes text found there afterwards as a reason not to
    // import.
    TharnPackageInformation info;
    const xml::XmlNode root = XMLDocument.documentElement();
    if (root.isNull() || root.nodeName() != kRoot) {
        Message = QStringLiteral("Unknown XML filetype!");
        RaiseException(Message);
        return info;
    }
    info.FormatVersion = GetExportFormatVersion(root.attribute(QStringLiteral("FormatVersion")));
    info.IsPackage = UpperCaseStr(root.attribute(QStringLiteral("Type"))) == QLatin1String("PACKAGE");
    info.Name = root.attribute(QStringLiteral("PackageName"));
    info.Id = TIdType(root.attribute(QStringLiteral("PackageId")));
    info.Hash = TIdType(root.attribute(QStringLiteral("Hash")));
    info.Date = parseStamp(root.attribute(QStringLiteral("PackageDate")));
    const xml::XmlNode infoElement = root.findChild(QStringLiteral("Info"));
    if (!infoElement.isNull()) {
        info.Description = infoElement.text();
        // An Info element without a Contains attribute counts as MarkDown, as does a file without
        // an Info element. An attribute with unknown text gives the unknown type instead.
        info.DescriptionType = GetPackageDescriptionType(
            infoElement.attributeValue(QStringLiteral("Contains")).value_or(QStringLiteral("MarkDown")));
    } else {
        info.DescriptionType = zqPDT_MarkDown;
    }
    info.Version = TzqVersionTools::GetVersionFromStr(root.attribute(QStringLiteral("PackageVersion")));
    info.ReleaseRequired =
        TzqVersionTools::GetVersionFromStr(root.attribute(QStringLiteral("ReleaseRequired")));
    if (info.IsPackage && !IsTIdStringEmpty(info.Hash)) {
        // The version goes in as the attribute spells it, because a version parsed and formatted
        // again might be spelled differently. The date does make that round trip, which returns
        // the same text for stamps in kDateTimeFormat.
        const QByteArray expected =
            packageHash(info.Name, root.attribute(QStringLiteral("PackageVersion")), info.Id.toString(),
                        FormatDateTime(kDateTimeFormat, info.Date));
        if (expected != info.Hash.toByteArray()) {
            Message = QStringLiteral("Package hash mismatch (") + info.Hash.toString() + QStringLiteral(")!");
            RaiseException(Message);
            return info;
        }
    }
    info.Description = withCrLf(info.Description);
    return info;
}

// Loads the document and its header for the package queries. A file that does not exist gives
// false without setting Message; an exception gives false by way of failed.
bool TzqConfigManager::readPackageFile(const QString &FileName, xml::XmlDocument &Document,
                                       TharnPackageInformation &Info)
{
    if (!QFileInfo::exists(FileName))
        return false;
    try {
        Document.loadFromFile(FileName);
        Info = GetPackageInformation(Document);
        // Set after the assignment above, which replaces the whole structure.
        Info.FileName = FileName;
        return true;
    } catch (...) {
        return failed(exceptionText(std::current_exception()), false);
    }
}

TharnPackageInformation TzqConfigManager::GetPackageInformation(const QString &FileName)
{
    TharnPackageInformation info;
    xml::XmlDocument doc;
    // The result is not needed here: FileName in the returned structure is filled only when the
    // header was read, so an empty one tells the caller that it was not.
    readPackageFile(FileName, doc, info);
    return info;
}

TharnPackageInformation TzqConfigManager::GetPackageDetails(const QString &FileName, bool IncludeProperties)
{
    TharnPackageInformation info;
    xml::XmlDocument doc;
    if (!readPackageFile(FileName, doc, info))
        return info;
    try {
        // A std::function, because the lambda has to call itself by name. It fills NodeList with
        // parents before children, and a Content element counts as depth 1.
        std::function<void(const xml::XmlNode &, const QString &, int)> visit =
            [&](const xml::XmlNode &element, const QString &key, int depth) {
                TzqPackageNode node;
                node.NodeName = key;
                node.RootNode = depth == 1;
                const auto complete = element.attributeValue(QStringLiteral("Complete"));
                // Files carry the attribute only when it is "False", so its absence means that the
                // node was exported whole.
                node.Complete = !complete || *complete == QLatin1String("True");
                // Collected first, since HasSubNodes must be known before the node is moved into
                // the list and the children follow it there.
                QList<std::pair<xml::XmlNode, QString>> children;
                for (const xml::XmlNode &child : elementChildren(element)) {
                    const QString name = normalisedName(child);
                    if (name == QLatin1String("NODE"))
                        children.append({child, key + child.attribute(QStringLiteral("Name")) + u'/'});
                    else if (name == QLatin1String("PROPERTY") && IncludeProperties)
                        node.Properties.append(fromLegacyUtf8(child.attribute(QStringLiteral("Name"))));
                }
                node.HasSubNodes = !children.isEmpty();
                info.NodeList.append(std::move(node));
                for (const auto &[child, childKey] : children)
                    visit(child, childKey, depth + 1);
            };
        // The Info element and others beside Content are passed over.
        for (const xml::XmlNode &content : elementChildren(doc.documentElement()))
            if (content.nodeName() == kContent)
                visit(content, PrepareKey(content.attribute(QStringLiteral("RootNode"))), 1);
        Message.clear();
    } catch (...) {
        failed(exceptionText(std::current_exception()), false);
    }
    return info;
}

bool TzqConfigManager::GetPackageDetails(const QString &FileName, bool &IsPackage, QString &InfoText,
                                         QString &InfoTextType, QString &PackageName, QString &PackageVersion,
                                         QString &PackageId, TzqPackageNodes &NodeList)
{
    const TharnPackageInformation info = GetPackageDetails(FileName, true);
    IsPackage = info.IsPackage;
    PackageName = info.Name;
    PackageVersion = TzqVersionTools::GetVersionStr(info.Version);
    PackageId = info.Id.toString();
    InfoText = info.Description;
    InfoTextType = GetPackageDescriptionTypeStr(info.DescriptionType);
    NodeList = info.NodeList;
    return true;
}

// --- import -----------------------------------------------------------------------------------

void TzqConfigManager::importFile(const QString &file, const QString &rootKey, QString &infoText,
                                  const TProgressCallBackProc &callBack, bool overwrite,
                                  bool uploadPackageData, bool onlyNodeCallback, bool keepUserContent,
                                  bool ignoreReleaseWarning)
{
    // Runs inside the transaction that Import opens, so a failure must leave as an exception and
    // undo the rows written so far. The header is checked first, each Content is then flattened by
    // readEntries and written either in bulk or value by value, and a package is finally recorded
    // under Packages.
    xml::XmlDocument doc;
    doc.loadFromFile(file);
    Message.clear();
    const TharnPackageInformation info = GetPackageInformation(doc);
    // A file that is no export file, or a package whose header was changed, is never imported.
    if (!Message.isEmpty())
        throw Exception(Message);
    // Only a required release newer than the running product stops the import; an equal or older
    // one passes.
    if (!ignoreReleaseWarning && TzqVersionTools::CompareVersions(
                                     info.ReleaseRequired, TzqTalvo::GetProductTzqVersion()) == zqVC_Newer)
        throw Exception(QStringLiteral("importing this package requires release ") +
                        TzqVersionTools::GetVersionStr(info.ReleaseRequired) + QStringLiteral(" or higher!"));
    // A root with nothing below it: no row below it needs looking up, and the rows are inserted many
    // at once. Only where the rows come out as those the entries write one by one: names that stand
    // as they are and differ from their siblings' in more than case, and nothing below the scripts
    // (whose includes an import replaces).
    const auto intoEmptyRoot = [&](const QList<ImportEntry> &entries, QList<TIdType> &nodes,
                                   const auto &resolve) -> bool {
        // The bulk way returns false before it writes a value, and the caller then goes through
        // the same entries one by one. These first tests need no access to the database.
        if (entries.isEmpty() || !extendsAsItStands(entries[0].Key))
            return false;
        // Names as the import compares what it wrote: upper-cased character by character.
        const auto alike = [](const QString &name) { return freshKey(TIdType(), name).name; };
        // True for a value seen for the first time, which is also remembered; false for a
        // repetition.
        const auto firstOf = [](auto &set, auto &&value) {
            if (set.contains(value))
                return false;
            set.insert(std::move(value));
            return true;
        };
        // Node names must differ only among siblings, so the parent's index is part of the key:
        // "Mail" may stand below two nodes, but "Mail" and "mail" below one node send the import
        // to the slower way, where the second finds the first.
        QSet<std::pair<qsizetype, QString>> nodeNames;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const ImportEntry &entry = entries[i];
            if (upperStartsWithScripts(entry.Key))
                return false;
            if (i > 0 && (entry.Parent < 0 || entry.Name.isEmpty() || entry.Name.contains(u'/') ||
                          !firstOf(nodeNames, std::pair(entry.Parent, alike(DecodeKeyPart(entry.Name))))))
                return false;
            // Property names are compared after trimming, as they are stored; empty ones are left
            // out here and again when the rows are built.
            QSet<QString> names;
            for (const TProperty &p : entry.Properties)
                if (const QString name = p.Name.trimmed(); !name.isEmpty() && !firstOf(names, alike(name)))
                    return false;
        }
        // Needed for the query below, and made only when the entries have passed. If the query
        // then finds rows, the node is still wanted by the slower way.
        resolve(0);
        QList<Variant> row;
        // Nodes and values are rows of one table and both name their parent, so this single query
        // covers either kind.
        if (firstRow(*m_connection, withTable("SELECT ID FROM %T WHERE PARENTID = :PARENTID", CfgTabName),
                     {{"PARENTID", idValue(nodes[0])}}, 1, row))
            return false;
        QList<NewRow> rows;
        QList<std::pair<QString, QString>> descriptions; // key, text
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const ImportEntry &entry = entries[i];
            if (i > 0) {
                // Filled already, because a parent comes before its children in the list.
                const TIdType parent = nodes[entry.Parent];
                const QString keyName = DecodeKeyPart(entry.Name);
                nodes[i] = TzqTools::CreateId();
                rows.append({nodes[i], parent, keyName, kTree, QString(), Username, Now(), TrackChanges});
                // Rows not yet in the table are noted as written, so that later look-ups of this
                // import can know about them. Values are noted in the same way below, without an
                // id.
                wroteBelow(freshKey(parent, keyName), nodes[i], true);
            }
            for (const TProperty &p : entry.Properties) {
                const QString name = p.Name.trimmed();
                if (name.isEmpty())
                    continue;
                // written as the full form writes an imported value: tracked, with the file's user
                NewRow value{TzqTools::CreateId(), nodes[i], name, {}, {}, p.User, p.Changed, true};
                storedForm(p.Value, p.DataType.toString(), true, value.dataType, value.value);
                rows.append(std::move(value));
                wroteBelow(freshKey(nodes[i], name), TIdType(), false);
                if (p.Name == QLatin1String("Description") && !p.Value.toString().isEmpty())
                    descriptions.append({Convert2VisKey(entry.Key) + u'/', p.Value.toString()});
            }
        }
        // The rows go in before the descriptions, because SetConfigValue works on the store itself
        // and may have to go through nodes that are still only in the list.
        insertRows(rows);
        for (const auto &[key, text] : std::as_const(descriptions))
            if (!SetConfigValue(QStringLiteral("/talvo/Classes/Help/Context/Customer"), key, Variant(text)))
                throw Exception(Message);
        return true;
    };
    // Keeps the root of the last Content element, which is the one recorded as RootNode for a
    // package.
    QString lastRoot;
    for (const xml::XmlNode &content : elementChildren(doc.documentElement())) {
        if (content.nodeName() != kContent)
            continue;
        const QString r = PrepareKey(content.attribute(QStringLiteral("RootNode")));
        lastRoot = r;
        // A key given by the caller moves the content of a plain export elsewhere. A file with a
        // package name goes to the root it was exported from, whatever key was given.
        const QString base = rootKey.isEmpty() || !info.Name.isEmpty() ? r : rootKey;
        QList<ImportEntry> entries;
        readEntries(content, base, info.FormatVersion, entries, infoText);
        // Each entry's node, found or made once; a child is looked up below its parent's node as long
        // as nothing was deleted, renamed or given another id since that node was.
        qsizetype rows = entries.size();
        // Nodes and values are counted together: 3 entries with 10 properties between them reserve
        // room for 13. The room is added to what is there, since several contents and files share
        // m_fresh.
        for (const ImportEntry &entry : std::as_const(entries))
            rows += entry.Properties.size();
        m_fresh.written.reserve(m_fresh.written.size() + rows);
        m_fresh.nodes.reserve(m_fresh.nodes.size() + entries.size());
        QList<TIdType> nodes(entries.size());
        // The largest number stands for "not looked up yet". Otherwise it holds the value of
        // m_fresh.forgotten at the time of the look-up, and the id counts as long as the two are
        // equal.
        QList<quint64> resolvedAt(entries.size(), ~quint64(0));
        // A node with many entries below it has the child nodes that stand there read at once
        // (once again after anything was forgotten); a few are looked up one by one.
        constexpr qsizetype kChildrenReadAtOnce = 16;
        // Counts the direct child nodes per entry; valuesBelow adds up the properties of those
        // children, not the entry's own.
        QList<qsizetype> children(entries.size(), 0);
        for (const ImportEntry &entry : std::as_const(entries))
            if (entry.Parent >= 0)
                ++children[entry.Parent];
        QList<quint64> childrenReadAt(entries.size(), ~quint64(0));
        // Their values likewise, in a statement of their own (forgotten on their own too).
        QList<qsizetype> valuesBelow(entries.size(), 0);
        for (const ImportEntry &entry : std::as_const(entries))
            if (entry.Parent >= 0)
                valuesBelow[entry.Parent] += entry.Properties.size();
        QList<quint64> valuesReadAt(entries.size(), ~quint64(0));
        // Finds or makes the node of one entry and stores its id with the stamp that says how long
        // it holds. The short way starts at the parent's id; without a valid parent the whole path
        // is walked from the top.
        const auto resolve = [&](qsizetype i) {
            const ImportEntry &entry = entries[i];
            const qsizetype parent = entry.Parent;
            const bool below = parent >= 0 && resolvedAt[parent] == m_fresh.forgotten &&
                               extendsAsItStands(entries[parent].Key);
            if (!guarded(false, [&] {
                    if (below) {
                        try {
                            // Below a node this import made, only what it wrote stands.
                            if (children[parent] >= kChildrenReadAtOnce &&
                                childrenReadAt[parent] != m_fresh.forgotten &&
                                !m_fresh.nodes.contains(nodes[parent])) {
                                // Marked before the read, so that a read that fails is not
                                // repeated for each further sibling; they go on with single
                                // look-ups.
                                childrenReadAt[parent] = m_fresh.forgotten;
                                // Rows beyond a bound are left to the look-ups one by one.
                                rememberChildNodes(nodes[parent], 4 * children[parent] + 64);
                            }
                            if (children[parent] >= kChildrenReadAtOnce &&
                                valuesReadAt[parent] != m_fresh.valuesForgotten &&
                                !m_fresh.nodes.contains(nodes[parent])) {
                                valuesReadAt[parent] = m_fresh.valuesForgotten;
                                // The bound grows with what the file brings: 100 values below the
                                // parent allow 464 rows. A parent that holds far more than the
                                // import touches is thus not read as a whole.
                                rememberValuesBelow(nodes[parent], 4 * valuesBelow[parent] + 64);
                            }
                            nodes[i] = walkBelow(nodes[parent], entry.Name + u'/', 0, true);
                            return true;
                        } catch (const EInvalidTableName &) {
                            // Walking the full path would meet the same table name, so this goes
                            // straight to guarded, which has its own handler for it.
                            throw;
                        } catch (...) {
                            qCInfo(lcServices)
                                << "configuration store: resolving" << entry.Key
                                << "again by its path:" << exceptionText(std::current_exception());
                        }
                    }
                    // The way for a content's root, for a parent whose id no longer counts, and
                    // for a short look-up that failed.
                    nodes[i] = GetParentTreeId(entry.Key, true, false);
                    return true;
                }))
                throw Exception(Message);
            // A text left over from an attempt that was made good would be taken for a failure
            // further down, where DeleteConfigValue is judged by Message.
            Message.clear();
            // Taken after the look-up, so that whatever was forgotten during it does not make the
            // new id look outdated at once.
            resolvedAt[i] = m_fresh.forgotten;
        };
        // A caller with a callback is told of each step as it happens, which the bulk insert
        // cannot do, so it gets the slower way.
        if (!callBack && intoEmptyRoot(entries, nodes, resolve))
            continue;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const ImportEntry &entry = entries[i];
            // With OnlyNodeCallback there is one call per node, made here even if none of its
            // values is written. Without it the calls come per property, and only for those that
            // are written.
            if (callBack && onlyNodeCallback)
                callBack(Convert2VisKey(entry.Key));
            resolve(i);
            // The includes of a script in a package are replaced as a whole, so the old ones go
            // first; merging would keep includes that the package no longer has. A false result
            // with an empty Message means there was nothing to delete and is no failure.
            const bool scripts = upperStartsWithScripts(entry.Key);
            if (!entry.Properties.isEmpty() && info.IsPackage && scripts &&
                !DeleteConfigValue(entry.Key, QStringLiteral("Include"), true) && !Message.isEmpty())
                throw Exception(Message);
            for (const TProperty &p : entry.Properties) {
                // Which script a node redirects to belongs to the store, so the file's value is
                // left aside.
                if (scripts && p.Name == QLatin1String("Redirect"))
                    continue;
                // Overwrite replaces values, except those a user changed when KeepUserContent is
                // set. Without Overwrite only missing values are added, and KeepUserContent makes
                // no difference.
                const bool write = overwrite
                                       ? (!keepUserContent || !ConfigValueChangedByUser(entry.Key, p.Name))
                                       : !ConfigValueExists(entry.Key, p.Name);
                if (!write)
                    continue;
                if (callBack && !onlyNodeCallback)
                    callBack(Convert2VisKey(entry.Key) + u'/' + p.Name);
                // Deleting the includes or writing an earlier value may have made the remembered
                // ids invalid. setValue is handed the id directly, so it must be current at this
                // point.
                if (resolvedAt[i] != m_fresh.forgotten)
                    resolve(i);
                // User and date come from the file, so an imported value keeps the change
                // information it had where it was exported.
                if (!setValue(entry.Key, p.Name, p.Value, p.DataType.toString(), true, p.User, p.Changed,
                              true, &nodes[i]))
                    throw Exception(Message);
                // A node's description is also its help text, filed under the node's visible path.
                // An empty one is not passed on, so help text already there stays. The bulk way
                // does the same and must be kept in step.
                if (p.Name == QLatin1String("Description")) {
                    const QString text = p.Value.toString();
                    if (!text.isEmpty() &&
                        !SetConfigValue(QStringLiteral("/talvo/Classes/Help/Context/Customer"),
                                        Convert2VisKey(entry.Key) + u'/', Variant(text)))
                        throw Exception(Message);
                }
            }
        }
    }
    if (info.IsPackage) {
        const QString version = TzqVersionTools::GetVersionStr(info.Version);
        // Details has a node per package and version, so earlier versions stay on record, while
        // Summary below holds one value per package name: the version imported last.
        const QString details =
            QStringLiteral("/talvo/Classes/Packages/Details") + Convert2VisKey(info.Name) + u'/' + version;
        QByteArray bytes;
        // The file is read again as raw bytes, because PackageData is to hold it exactly as it
        // came and not as the parsed document would be written.
        if (!TzqFiles::LoadFileToString(file, bytes))
            throw Exception(QStringLiteral("streaming file ") + file + QStringLiteral(" failed!"));
        const std::pair<const char *, Variant> values[] = {
            {"PackageName", Variant(info.Name)},
            {"PackageVersion", Variant(version)},
            {"PackageId", Variant(info.Id.toString())},
            {"RootNode", Variant(Convert2VisKey(lastRoot))},
            {"ImportDate", Variant(Now())},
        };
        for (const auto &[name, value] : values)
            if (!SetConfigValue(details, QString::fromLatin1(name), value))
                throw Exception(Message);
        // Base64 with the type BINARY, the same form in which other binary values are held.
        if (uploadPackageData &&
            !SetConfigValue(details, QStringLiteral("PackageData"),
                            Variant(TzqBase64::StrToBase64(bytes, false)), TDataTypeStr("BINARY")))
            throw Exception(Message);
        if (!SetConfigValue(QStringLiteral("/talvo/Classes/Packages/Summary"), info.Name, Variant(version)))
            throw Exception(Message);
    }
}

// Prepares the files, settings and page cache, runs importFile for each file in one transaction,
// and puts the settings back on both ways out. A file that does not exist gives false with Message
// unchanged.
bool TzqConfigManager::Import(const QString &RootKey, const QString &FileName, QString &InfoText,
                              const TProgressCallBackProc &CallBack, bool Overwrite, bool UploadPackageData,
                              bool OnlyNodeCallback, bool KeepUserContent, bool IgnoreReleaseWarning)
{
    if (!QFileInfo::exists(FileName))
        return false;
    // An empty key is passed on as it is, because importFile reads it as "use the root named in
    // the file".
    const QString root = RootKey.isEmpty() ? RootKey : PrepareKey(RootKey);
    InfoText.clear();
    const bool savedTrack = TrackChanges;
    const QString savedUser = Username;
    // For the length of the import, changes are tracked and the user is empty, so nodes made here
    // are not credited to whoever runs it. The values carry the user from the file.
    TrackChanges = true;
    Username.clear();
    bool ok = false;
    try {
        QStringList files;
        // Declared outside the branch below, because the folder is deleted with this object and
        // importFile still reads the extracted files during the transaction.
        std::unique_ptr<QTemporaryDir> extracted;
        if (QFileInfo(FileName).suffix().toLower() == QLatin1String("zip")) {
            // A folder of this import's own: entries are extracted by their base names only, so no
            // entry name can reach outside it or meet another program's files.
            extracted =
                std::make_unique<QTemporaryDir>(TzqFiles::GetTempPath() + QStringLiteral("zqimport-XXXXXX"));
            if (!extracted->isValid())
                throw Exception(QStringLiteral("no temporary folder for the package: ") +
                                extracted->errorString());
            zip::ZipArchive archive;
            archive.open(FileName, zip::ZipArchive::Mode::ReadOnly);
            archive.setBaseFolder(extracted->path());
            // Checked before the first extraction, so a damaged archive ends the import while the
            // store is untouched.
            archive.checkAllEntries();
            for (qint64 i = 0; i < archive.count(); ++i) {
                const zip::ZipEntry entry = archive.entry(i);
                if (entry.isFolder)
                    continue;
                const QString base = QFileInfo(entry.name).fileName();
                // Two folders of an archive may hold files with the same base name, so a free name
                // is asked for and the second does not replace the first.
                const QString target =
                    TzqFiles::GetFreeFileName(extracted->path() + u'/' + TzqFiles::ConvertToFileName(base),
                                              99999999, QStringLiteral("-"), false, false);
                // Archive order is import order: with Overwrite, a value found in two files ends
                // as the later one has it.
                files.append(archive.extract(i, target));
            }
        } else {
            files.append(FileName);
        }
        // SQLite keeps a transaction's changed pages in the connection's page cache, and writes
        // them out and reads them back again once they outgrow it: an import of thousands of rows
        // works with room for them, and the connection gets its usual cache back afterwards.
        std::optional<qint64> cachePages;
        if (m_connection->Kind() == db::DriverKind::SQLite) {
            try {
                std::lock_guard lock(DatabaseLock);
                QList<Variant> row;
                if (firstRow(*m_connection, QStringLiteral("PRAGMA cache_size"), {}, 1, row)) {
                    // In SQLite a negative size is in KiB, so this allows 64 MiB. Having no larger
                    // cache costs speed only, which is why a failure is logged and the import goes
                    // on.
                    m_connection->Execute(QStringLiteral("PRAGMA cache_size = -65536"));
                    // Set after the statement has succeeded, so a cache that was not changed is
                    // not "restored". The old value may be a number of pages or a negative size in
                    // KiB and is given back just as it was read.
                    cachePages = row[0].toInt64();
                }
            } catch (const Exception &e) {
                qCInfo(lcServices) << "configuration import: with the usual page cache:" << e.Message;
            }
        }
        const auto restoreCache = [&] {
            if (!cachePages)
                return;
            try {
                std::lock_guard lock(DatabaseLock);
                m_connection->Execute(QStringLiteral("PRAGMA cache_size = ") + QString::number(*cachePages));
            } catch (const Exception &e) {
                qCWarning(lcServices)
                    << "configuration import: the page cache keeps its import size:" << e.Message;
            }
        };
        // A destructor, so that the cache is put back after the transaction whether it returns or
        // throws, and before the handler below runs.
        struct RestoreCache
        {
            const std::function<void()> restore;
            ~RestoreCache() { restore(); }
        } restoreAtEnd{restoreCache};
        // The whole import is one transaction: a package is installed completely or not at all.
        // The nodes it makes are known to hold nothing else until it ends.
        Transaction::run(*this, [&] {
            // The lambda may run again from the start after a concurrent transaction, so text
            // gathered by the attempt before must go.
            InfoText.clear();
            Transaction tx(*this);
            // What is remembered about new nodes holds for this thread and this attempt alone. It
            // is dropped at the end of either outcome, because after a rollback the remembered ids
            // would name rows that do not exist.
            struct Fresh
            {
                FreshNodes &f;
                explicit Fresh(FreshNodes &fresh) : f(fresh) { f.owner = std::this_thread::get_id(); }
                ~Fresh() { f = FreshNodes(); }
            } fresh(m_fresh);
            for (const QString &file : std::as_const(files))
                importFile(file, root, InfoText, CallBack, Overwrite, UploadPackageData, OnlyNodeCallback,
                           KeepUserContent, IgnoreReleaseWarning);
            tx.commit();
        });
        Message.clear();
        ok = true;
    } catch (...) {
        // The text is taken first and the settings are put back before failed is called, since
        // failed may itself leave with an exception and the object would then keep the import's
        // settings.
        const QString text = exceptionText(std::current_exception());
        TrackChanges = savedTrack;
        Username = savedUser;
        return failed(text, false);
    }
    TrackChanges = savedTrack;
    Username = savedUser;
    return ok;
}

// --- in-store backups -------------------------------------------------------------------------

bool TzqConfigManager::CreateBackup(const QString &Key, const QStringList &Properties, const QString &Comment,
                                    qint32 MaxBackups, bool Persistent)
{
    const QString base = QStringLiteral("/talvo/Classes/Backups") + Convert2VisKey(Key);
    bool ok = true;
    // A negative MaxBackups turns the clean-up off. Otherwise old backups go first and the new one
    // is added afterwards.
    if (MaxBackups >= 0) {
        TConfigNodes children;
        ok = GetChildNodes(base, children, false);
        // With five backups and MaxBackups 3 two are deleted; with two backups none is.
        qsizetype excess =
            children.size() >= MaxBackups && !children.isEmpty() ? children.size() - MaxBackups : 0;
        for (const TConfigNode &child : std::as_const(children)) {
            if (excess <= 0)
                break;
            // A persistent backup is passed over without lowering excess, so the next one goes in
            // its place. If too few others are left, more than MaxBackups remain.
            if (TzqTypes::VarToBoolean(
                    GetConfigValue(child.Key, QStringLiteral("Persistent"), Variant(false), false)))
                continue;
            // The call stands left of "&&", so it runs even after an earlier failure; one that
            // fails still makes the result false. The writes below follow the same pattern.
            ok = DeleteConfigTree(child.Key) && ok;
            --excess;
        }
    }
    // The time down to the millisecond makes the name, such as "Backup_20240305140709123", so
    // backups made one after another get nodes of their own and sort by age.
    const QString node =
        base + QStringLiteral("/Backup_") + FormatDateTime(QStringLiteral("yyyymmddhhnnsszzz"), Now());
    // Names that the node does not have are left out and do not count as a failure.
    for (const QString &name : Properties)
        if (ConfigValueExists(Key, name))
            ok = SetConfigValue(node, name, GetConfigValue(Key, name, Variant::Null(), false), false) && ok;
    ok = SetConfigValue(node, QStringLiteral("User"), Variant(TzqTools::GetUserNameEx(8))) && ok;
    // Date is when the saved content was last changed, with the present time if the node has no
    // ChangeDate; CreationDate is when the backup was made.
    ok = SetConfigValue(node, QStringLiteral("Date"),
                        GetConfigValue(Key, QStringLiteral("ChangeDate"), Variant(Now()), false)) &&
         ok;
    ok = SetConfigValue(node, QStringLiteral("CreationDate"), Variant(Now())) && ok;
    // Written only when set, since the clean-up above reads a missing value as false.
    if (Persistent)
        ok = SetConfigValue(node, QStringLiteral("Persistent"), Variant(true)) && ok;
    if (!Comment.isEmpty())
        ok = SetConfigValue(node, QStringLiteral("Comment"), Variant(Comment)) && ok;
    return ok;
}

} // namespace zq
