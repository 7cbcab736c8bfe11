// The configuration cache of the queue-server store: engine packages with their supply files,
// scripts with includes and redirections, script resources and recognition schemes.

#include "yonx/zqYonxCache.h"
#include "yonx/zqYonxManager.h"

#include "platform/rtl/Exceptions.h"
#include "services/zqConfigManager.h"
#include "system/zqBase64.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"
#include "text/zqConversion.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"
#include "yonx/Logging.h"
#include "yonx/zqYonxCache_p.h"
#include "yonx/zqYonxManager_p.h"

#include <QtCore/QFileInfo>

#include <cmath>

using namespace zq::rtl;

namespace zq {

namespace yonx_p {

// Reads a switch from a value of any kind: a boolean is taken as it is, a whole number is true
// unless 0 (" 2 " is true, "0" is false), and other text is left to StrToBool. Missing or blank
// values give Default.
bool YonxConfigBool(const Variant &Value, bool Default)
{
    if (Value.isEmpty() || Value.isNull())
        return Default;
    if (Value.type() == varBoolean)
        return Value.toBoolean();
    const QString text = Value.toString().trimmed();
    if (text.isEmpty())
        return Default;
    bool isNumber = false;
    const qlonglong n = text.toLongLong(&isNumber);
    return isNumber ? n != 0 : TzqConversion::StrToBool(text);
}

// Cuts blanks, tabs, line ends and other control characters from the right end and keeps those on
// the left: " a\r\n" becomes " a". Text made up of such characters alone becomes empty, which
// LoadScript takes as the end of its includes.
QString YonxTrimRight(const QString &Text)
{
    qsizetype n = Text.size();
    while (n > 0 && Text.at(n - 1).unicode() <= 0x20)
        --n;
    return Text.left(n);
}

// Accepts names with and without a leading slash: below "/talvo/Scripts", both "A" and "/A" give
// "/talvo/Scripts/A". Root must not end in a slash itself.
QString YonxKeyBelow(const QString &Root, const QString &Name)
{
    return Name.startsWith(u'/') ? Root + Name : Root + u'/' + Name;
}

QString YonxNotFoundText(const QString &What)
{
    return What + QStringLiteral(" not found - please check your configuration!");
}

QString YonxFolderOf(const QString &FileName)
{
    return TzqFiles::CheckPathExt(QFileInfo(FileName).path());
}

} // namespace yonx_p

using namespace yonx_p;

namespace {

const QString kEnginesRoot = QStringLiteral("/talvo/Engines");
const QString kScriptsRoot = QStringLiteral("/talvo/Scripts");
const QString kResourcesRoot = QStringLiteral("/talvo/Resources");
const QString kRecognitionSchemes = QStringLiteral("/talvo/Schemes/Recognition");
// LoadScript follows a redirect at depths 0 to 9. At depth 10 the Redirect property is ignored and
// that node's own script is loaded, so redirects that point at each other come to an end.
constexpr qint32 kMaxRedirects = 10;
// The list of resource slots grows from nothing to 1000, then to 1500, 2250 and so on. Slots not
// yet used are marked by Active being false.
constexpr qsizetype kFirstResourceSlots = 1000;

// A hash text as the tree and the files give it: its first 32 characters. Hashes are hex texts,
// compared without regard to case (a configured lower-case hash names the same library).
bool sameHash(const QByteArray &a, const QByteArray &b)
{
    // An empty first hash matches nothing, not even another empty one. fileMD5 returns an empty
    // hash for a missing file, so such a file counts as different and is written again.
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// A missing or unreadable file gives an empty digest instead of an exception. The callers then see
// a mismatch and write the file anew, so one bad file does not stop the refresh.
QByteArray fileMD5(const QString &file)
{
    if (!TzqFiles::FileExists(file))
        return {};
    try {
        return TzqMD5::GetMD5FromFile(file);
    } catch (const Exception &e) {
        qCWarning(lcYonx) << "supply file" << file << "has no digest:" << e.Message;
        return {};
    }
}

} // namespace

// --- lookups on one published set ----------------------------------------------------------------

qint32 TzqYonxCaches::GetEngineIntId(const QString &Engine, TzqOSPlatform OSPlatform) const
{
    // The index belongs to this set and means nothing in another one. If an engine has two entries
    // for a platform, the one appended first is found.
    for (qsizetype i = 0; i < EnginePackages.size(); ++i)
        if (EnginePackages.at(i).Engine == Engine && EnginePackages.at(i).OSPlatform == OSPlatform)
            return qint32(i);
    return -1;
}

qint32 TzqYonxCaches::GetResourceIntId(const QString &ScriptNode) const
{
    // The list has spare slots at its end, so Active is tested before the name.
    for (qsizetype i = 0; i < ScriptResources.size(); ++i)
        if (ScriptResources.at(i).Active && ScriptResources.at(i).ScriptNode == ScriptNode)
            return qint32(i);
    return -1;
}

qint32 TzqYonxCaches::GetRecognitionFormIntId(const QString &Form) const
{
    for (qsizetype i = 0; i < RecognitionForms.size(); ++i)
        if (RecognitionForms.at(i).Scheme == Form)
            return qint32(i);
    return -1;
}

qint32 TzqYonxCaches::GetApplicationIntId(const QString &AppName) const
{
    for (qsizetype i = 0; i < ApplicationPackages.size(); ++i) {
        const TzqApplicationPackage &p = ApplicationPackages.at(i);
        // An application can be looked up by its name or by the text of its id; the first entry
        // that fits either is taken.
        if (p.Application == AppName || p.Id.toString() == AppName)
            return qint32(i);
    }
    return -1;
}

qint32 TzqYonxCaches::GetFieldSchemeIntId(const QString &FieldScheme) const
{
    for (qsizetype i = 0; i < FieldSchemePackages.size(); ++i)
        if (FieldSchemePackages.at(i).Scheme == FieldScheme)
            return qint32(i);
    return -1;
}

// --- supply files ---------------------------------------------------------------------------------

QList<TzqEnginePlatformPass> EnginePlatformPasses()
{
    // The word is the ending of the property names, as in "LibraryHash Win64". The last pass reads
    // the names without a word and counts them as Win32. As it comes last, an entry from
    // "LibraryHash Win32" stands before it and is the one GetEngineIntId finds.
    return {{zqOSP_Win32, QStringLiteral("Win32")},
            {zqOSP_Win64, QStringLiteral("Win64")},
            {zqOSP_Linux64, QStringLiteral("Linux64")},
            {zqOSP_Win32, QString()}};
}

// The path is the supply folder, a folder per platform and the engine name as a file name, with
// blanks turned into underscores: "My Engine" ends as "My_Engine.so" for Linux64 and
// "My_Engine.dll" otherwise.
QString EngineLibraryFile(const QString &SupplyFolder, TzqOSPlatform Platform, const QString &Engine)
{
    const QString extension = Platform == zqOSP_Linux64 ? QStringLiteral(".so") : QStringLiteral(".dll");
    return TzqFiles::CheckPathExt(SupplyFolder) + TzqTypes::GetOSPlatformStr(Platform) + u'/' +
           TzqStrings::BlanksToUnderScore(TzqFiles::ConvertToFileName(Engine)) + extension;
}

// --- the refresh ----------------------------------------------------------------------------------

TzqYonxCacheRefresh::TzqYonxCacheRefresh(TzqConfigManager &Config, const QString &SupplyFolder,
                                         TzqYonxCachesPtr Previous, LogProc Log)
    : New(std::make_shared<TzqYonxCaches>()), m_config(Config), m_supplyFolder(SupplyFolder),
      m_previous(std::move(Previous)), m_log(std::move(Log))
{}

// Fills New step by step and hands it out when complete. An exception on the way reaches
// UpdateCache before anything is published, so the previous set stays in use.
std::shared_ptr<TzqYonxCaches> TzqYonxCacheRefresh::Run()
{
    // The application and field-scheme answers copy engine data, so engines come first.
    UpdateEngineCache();
    UpdateApplicationCache();
    UpdateFieldSchemeCache();
    return New;
}

void TzqYonxCacheRefresh::log(TzqLogInfoType type, const QString &text) const
{
    // The log procedure is optional; without one the refresh runs silently.
    if (m_log)
        m_log(type, text);
}

bool TzqYonxCacheRefresh::nodeProperties(const QString &key, TProperties &list, bool canCreate)
{
    return m_config.GetNodeProperties(key, list, true, false, canCreate, QString(), QByteArray(), false, true,
                                      false);
}

// Walks the three engine kinds and makes one package for each node and platform pass that has a
// library hash. The files are brought up to date on the way, so a published package has its
// library and zip on disk.
void TzqYonxCacheRefresh::UpdateEngineCache()
{
    log(zqLog_Debug, QStringLiteral("updating engine supply cache"));
    TzqFiles::CreatePath(TzqFiles::CheckPathExt(m_supplyFolder), true);
    static const struct
    {
        const char *node;
        const char *prefix;
    } kinds[] = {{"/Userexits", "/Userexits"}, {"/Recognition", "/Recognition"}, {"/Export", "/Export"}};
    for (const auto &kind : kinds) {
        const QString kindNode = kEnginesRoot + QLatin1String(kind.node);
        TConfigNodes nodes;
        // A kind that cannot be read ends the whole refresh. Skipping it would publish a set in
        // which its engines are missing.
        if (!m_config.GetRecursiveChildNodes(kindNode, nodes, true, true, false))
            throw Exception(QStringLiteral("loading engine structure failed (") + kindNode + u')');
        for (const TConfigNode &node : std::as_const(nodes)) {
            const QString key = TzqConfigManager::Convert2VisKey(node.Key);
            TProperties props;
            // Unlike a whole kind, a single node whose properties cannot be read is passed over.
            if (!nodeProperties(key, props, false))
                continue;
            for (const TzqEnginePlatformPass &pass : EnginePlatformPasses()) {
                // Stored names carry no trailing blank: the pass without a word reads "LibraryHash".
                const QString hashName = (QStringLiteral("LibraryHash ") + pass.Word).trimmed();
                // 32 characters are the length of an MD5 digest written in hex, the form that
                // fileMD5 is compared with later.
                const QByteArray hash = TzqConfigManager::GetPropertyValueByName(hashName, Variant(QString()),
                                                                                 props, TProperties())
                                            .toByteArray()
                                            .trimmed()
                                            .left(32);
                // No hash means that the engine has no library for this platform, so no package is
                // made.
                if (hash.isEmpty())
                    continue;
                TzqEnginePackage p;
                // The name starts with the kind, as in "/Export/Abc", and lookups have to use this
                // full form. It also keeps engines of the same name but of different kinds apart.
                p.Engine = QLatin1String(kind.prefix) + TzqConfigManager::Convert2VisKey(node.RelKey);
                p.OSPlatform = pass.Platform;
                p.DllHash = TIdType(hash);
                // The zip hash is not part of the configuration, so it is carried over from the
                // previous set if the library is the same. Without it, as in the first refresh,
                // writeEngineFiles cannot confirm the zip on disk and builds it again.
                if (m_previous)
                    for (const TzqEnginePackage &old : m_previous->EnginePackages)
                        if (sameHash(old.DllHash.toByteArray(), hash)) {
                            p.ZipHash = old.ZipHash;
                            break;
                        }
                auto value = [&](const char *name, const Variant &def) {
                    return TzqConfigManager::GetPropertyValueByName(QString::fromLatin1(name), def, props,
                                                                    TProperties());
                };
                p.Config = value("LibraryConfig", Variant(QString())).toString();
                p.Script.Delphi = value("Script", Variant(QString())).toByteArray();
                p.Script.Java = value("JavaScript", Variant(QString())).toByteArray();
                p.UnicodeSupport = YonxConfigBool(value("UnicodeSupport", Variant(true)), true);
                p.Filename = EngineLibraryFile(m_supplyFolder, pass.Platform, p.Engine);
                // The zip lies beside the library under the same name: "My_Engine.dll" gives
                // "My_Engine.zip". EngineLibraryFile puts an extension on every name, so a dot is
                // found.
                p.Zip = p.Filename.left(p.Filename.lastIndexOf(u'.')) + QStringLiteral(".zip");
                // A bad date should not cost the engine: it is logged and replaced by the current
                // time, which is also the value for a missing date.
                try {
                    p.ChangeDate = value("ChangeDate", Variant(Now())).toDateTime();
                } catch (const Exception &e) {
                    qCWarning(lcYonx)
                        << "engine" << p.Engine << "has an unreadable change date:" << e.Message;
                    p.ChangeDate = Now();
                }
                // The answer of GetEngineConfigXML is built once here and then served from memory.
                // The zip hash is not in it, as writeEngineFiles has yet to set it.
                TzqConfigTools xml;
                xml.AddConfigParam(QStringLiteral("Filename"), Variant(p.Filename), false, false);
                xml.AddConfigParam(QStringLiteral("Hash"), Variant(p.DllHash.toByteArray()), false, false);
                xml.AddConfigParam(QStringLiteral("UnicodeSupport"), Variant(p.UnicodeSupport), false, false);
                xml.AddConfigParam(QStringLiteral("Config"), Variant(p.Config.toUtf8()), true, false);
                xml.AddConfigParam(QStringLiteral("Script"), Variant(p.Script.Delphi), true, false);
                xml.AddConfigParam(QStringLiteral("JavaScript"), Variant(p.Script.Java), true, false);
                xml.AddConfigParam(QStringLiteral("ChangeDate"), Variant(p.ChangeDate), false, false);
                p.XML = xml.BuiltConfigString(QStringLiteral("zqEngine"), false, true, false);
                // Must run before the package is moved into the list, because it fills in
                // p.ZipHash.
                writeEngineFiles(p, key, pass.Word);
                New->EnginePackages.append(std::move(p));
            }
        }
    }
}

void TzqYonxCacheRefresh::writeEngineFiles(TzqEnginePackage &p, const QString &node, const QString &word)
{
    const QByteArray dllHash = p.DllHash.toByteArray();
    // The library data is read from the configuration and decoded only if the file on disk is
    // missing or differs, which keeps a refresh without changes cheap.
    if (!sameHash(fileMD5(p.Filename), dllHash)) {
        TzqFiles::CreatePath(YonxFolderOf(p.Filename), true);
        // The data comes from the property that goes with the hash: "LibraryData Win64" for
        // "LibraryHash Win64", and plain "LibraryData" for the pass without a word.
        const QByteArray data = TzqBase64::Base64ToStr(
            m_config
                .GetConfigValue(node, (QStringLiteral("LibraryData ") + word).trimmed(),
                                Variant(QByteArray()), false)
                .toByteArray());
        // The library is stored only when its bytes carry the configured hash: a damaged or
        // mismatched library is never delivered to clients.
        if (!TzqFiles::SaveStringToFile(p.Filename, data, false, true, dllHash.toUpper()))
            throw Exception(QStringLiteral("streaming engine to ") + p.Filename + QStringLiteral(" failed"));
        // The old zip still contains the former library. Deleting it makes the next step build a
        // new one.
        TzqFiles::ForceDeleteFile(p.Zip);
    }
    // Rebuilds the zip if it is missing, or if its digest is not the one remembered from the
    // previous set. That covers a file changed on disk as well as an unknown hash.
    if (!TzqFiles::FileExists(p.Zip) || !sameHash(fileMD5(p.Zip), p.ZipHash.toByteArray())) {
        TzqFiles::CreatePath(YonxFolderOf(p.Zip), true);
        // The old archive goes first, so that the library is put into a fresh file and not added
        // to an existing one.
        if (TzqFiles::FileExists(p.Zip))
            TzqFiles::ForceDeleteFile(p.Zip);
        if (!TzqFiles::AddFileToZip(p.Filename, p.Zip, QByteArray()))
            throw Exception(QStringLiteral("streaming engine to zip ") + p.Zip + QStringLiteral(" failed"));
        // Taken from the finished file. The next refresh compares the zip on disk with this value.
        p.ZipHash = TIdType(fileMD5(p.Zip));
    }
}

// --- scripts and resources ------------------------------------------------------------------------

void TzqYonxCacheRefresh::LoadScript(const QString &Node, QByteArray &Java, TzqIncludeScripts &Includes,
                                     QByteArray &Script, qint32 Depth)
{
    auto value = [&](const QString &key, const QString &name) {
        return m_config.GetConfigValue(key, name, Variant(QString()), false);
    };
    // The redirect is used as a complete key and not put below the scripts root, unlike the names
    // of includes.
    const QString redirect = value(Node, QStringLiteral("Redirect")).toString();
    if (!redirect.trimmed().isEmpty() && Depth < kMaxRedirects) {
        LoadScript(redirect, Java, Includes, Script, Depth + 1);
        // From the target of a redirect just the script text is kept. Its JavaScript and its list
        // of includes are dropped.
        Java.clear();
        Includes.clear();
        return;
    }
    Script.clear();
    Includes.clear();
    Java = value(Node, QStringLiteral("Resource JavaScript")).toByteArray();
    // Includes are numbered from Include0 without gaps, and the first empty one ends the loop:
    // with Include0, Include1 and Include3 set, the last is not read.
    for (qint32 k = 0;; ++k) {
        const QString name =
            YonxTrimRight(value(Node, QStringLiteral("Include") + QString::number(k)).toString());
        if (name.isEmpty())
            break;
        TzqIncludeScript include;
        include.Node = name;
        // The include contributes its own Script property and nothing more. Includes named by the
        // include are not followed here, while loadScriptResources does follow them.
        include.Delphi = value(YonxKeyBelow(kScriptsRoot, name), QStringLiteral("Script")).toByteArray();
        include.Java =
            value(YonxKeyBelow(kScriptsRoot, name), QStringLiteral("Resource JavaScript")).toByteArray();
        // Includes come before the script that uses them, each closed by a line end so that its
        // last line cannot run into the next text. Includes A and B with script S give A, B, S.
        Script += include.Delphi + QByteArrayLiteral("\r\n");
        Includes.append(std::move(include));
    }
    Script += value(Node, QStringLiteral("Script")).toByteArray();
}

qint32 TzqYonxCacheRefresh::FindScriptResource(const QString &Node) const
{
    // Unlike GetResourceIntId of the set, this search does not ask whether the slot is active.
    for (qsizetype i = 0; i < New->ScriptResources.size(); ++i)
        if (New->ScriptResources.at(i).ScriptNode == Node)
            return qint32(i);
    return -1;
}

// Collects the resources of a script and stores them as ready-made XML. It looks for a slot in
// this order: the active one of the same script, the first unused one, and then a new one after
// enlarging the list.
void TzqYonxCacheRefresh::BuildScriptResourceEntry(const QString &Node)
{
    TzqScriptResourceList &list = New->ScriptResources;
    qint32 slot = -1;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).Active && list.at(i).ScriptNode == Node) {
            if (!list.at(i).Init)
                return; // loaded once per refresh however many users it has
            slot = qint32(i);
            break;
        }
    if (slot < 0)
        for (qsizetype i = 0; i < list.size(); ++i)
            if (!list.at(i).Active) {
                slot = qint32(i);
                break;
            }
    if (slot < 0) {
        // The old size is the index of the first new slot, so it has to be taken before the
        // resize.
        slot = qint32(list.size());
        const qsizetype grown = list.size() < kFirstResourceSlots
                                    ? kFirstResourceSlots
                                    : qsizetype(std::llround(double(list.size()) * 1.5));
        list.resize(grown);
    }
    list[slot].Resources.clear();
    // Loading writes to the slot through its index in New->ScriptResources, so the slot must exist
    // by now. The XML is built afterwards from the complete result.
    LoadScriptResources(slot, Node);
    TzqConfigTools xml;
    for (const TzqScriptResource &r : std::as_const(list.at(slot).Resources))
        TzqConfigTools::AddConfigParam(xml.ConfigList, r.Name, r.Content, false);
    TzqScriptResourceEntry &entry = list[slot];
    entry.XML = xml.BuiltConfigString(QStringLiteral("zqResources"), false, true, false);
    // Set after loading and building have succeeded; until then lookups pass over a slot that was
    // unused before.
    entry.Active = true;
    entry.Init = false;
    entry.ScriptNode = Node;
}

void TzqYonxCacheRefresh::LoadScriptResources(qint32 Slot, const QString &Node)
{
    QStringList chain;
    loadScriptResources(Slot, Node, chain);
}

// Goes depth first through the includes, then reads the node's resource set and last its own
// "Resource" properties. SetScriptResourceValue replaces earlier values of the same name, so a
// script overrides its set, and both override what comes from includes.
void TzqYonxCacheRefresh::loadScriptResources(qint32 Slot, const QString &Node, QStringList &Chain)
{
    // Chain is the path from the first script down to this one, not a list of all scripts seen. A
    // script included from two branches is therefore loaded both times, and just a real loop is
    // stopped.
    Chain << Node;
    TProperties includes;
    if (m_config.GetNodeSubProperties(Node, includes, QStringLiteral("Include"), true, false))
        for (const TProperty &inc : std::as_const(includes)) {
            const QString name = inc.Value.toString();
            if (name.trimmed().isEmpty())
                continue;
            const QString key = YonxKeyBelow(kScriptsRoot, name);
            // An include that leads back to a script on the way here is not followed again: the
            // resources of each script of the cycle are collected once.
            qsizetype back = Chain.size() - 1;
            while (back >= 0 && Chain.at(back).trimmed().compare(key.trimmed(), Qt::CaseInsensitive) != 0)
                --back;
            if (back >= 0) {
                // The message shows the loop from its first script back to itself, as in "A -> B
                // -> A". The key is added to a copy, so Chain stays as it is.
                log(zqLog_Error, QStringLiteral("script includes form a cycle (") +
                                     (Chain.mid(back) << key).join(QStringLiteral(" -> ")) +
                                     QStringLiteral(") - the include is not followed"));
                continue;
            }
            loadScriptResources(Slot, key, Chain);
        }
    // The includes are done, so the node leaves the path again; otherwise a second branch that
    // includes it would be reported as a cycle.
    Chain.removeLast();
    // Builds the exception at the moment of failure, while m_config.Message still belongs to the
    // read that failed.
    auto failed = [&](const QString &key) {
        return Exception(QStringLiteral("loading resource data from ") + key + QStringLiteral(" failed (") +
                         m_config.Message + QStringLiteral(")!"));
    };
    TProperties props;
    if (!nodeProperties(Node, props, false))
        throw failed(Node);
    const QString set = TzqConfigManager::GetPropertyValueByName(QStringLiteral("Resources"),
                                                                 Variant(QString()), props, TProperties())
                            .toString();
    if (!set.trimmed().isEmpty()) {
        const QString setNode = YonxKeyBelow(kResourcesRoot, set);
        TProperties resources;
        if (!nodeProperties(setNode, resources, false))
            throw failed(setNode);
        // JavaScript is left out here and below. LoadScript reads it from "Resource JavaScript"
        // and returns it as script text, not as a resource.
        for (const TProperty &r : std::as_const(resources))
            if (UpperCaseStr(r.Name) != u"JAVASCRIPT")
                SetScriptResourceValue(r.Name, r.Value, Slot);
    }
    for (const TProperty &p : std::as_const(props))
        if (p.Name.startsWith(u"Resource ")) {
            // The prefix "Resource " has 9 characters, so "Resource Logo" gives "Logo". The
            // property "Resources", which names the set, does not match because of the blank.
            const QString name = p.Name.mid(9).trimmed();
            if (UpperCaseStr(name) != u"JAVASCRIPT")
                SetScriptResourceValue(name, p.Value, Slot);
        }
}

void TzqYonxCacheRefresh::SetScriptResourceValue(const QString &Name, const Variant &Content, qint32 Slot)
{
    TzqScriptResources &resources = New->ScriptResources[Slot].Resources;
    // A known name keeps its place and gets the new content, so the last writer wins. Names are
    // compared with regard to case: "Logo" and "logo" are two resources.
    for (TzqScriptResource &r : resources)
        if (r.Name == Name) {
            r.Content = Content;
            return;
        }
    TzqScriptResource r;
    r.Name = Name;
    r.Content = Content;
    resources.append(std::move(r));
}

// --- recognition schemes --------------------------------------------------------------------------

qint32 TzqYonxCacheRefresh::FindRecognitionForm(const QString &Scheme) const
{
    return New->GetRecognitionFormIntId(Scheme);
}

// Returns the index of the scheme in the new set, loading it on first use; later calls in the same
// refresh find the entry. A scheme node that cannot be read gives -1, while a failure further on
// throws.
qint32 TzqYonxCacheRefresh::UpdateRecognitionSchemeCache(const QString &Scheme)
{
    log(zqLog_Debug, QStringLiteral("updating recognition scheme cache (") + Scheme + u')');
    const qint32 known = FindRecognitionForm(Scheme);
    if (known >= 0)
        return known;
    const QString schemeNode = YonxKeyBelow(kRecognitionSchemes, Scheme);
    TProperties props;
    if (!nodeProperties(schemeNode, props, false))
        return -1;
    // Built as a local value and appended at the end, so an exception in between leaves no
    // half-filled form in the set.
    TzqRecognitionForm form;
    form.Scheme = Scheme;
    auto prop = [&](const TProperties &list, const char *name, const Variant &def) {
        return TzqConfigManager::GetPropertyValueByName(QString::fromLatin1(name), def, list, TProperties());
    };
    const QString processScript = prop(props, "ProcessScript", Variant(QString())).toString();
    if (!processScript.trimmed().isEmpty()) {
        const QString visible = TzqConfigManager::Convert2VisKey(processScript);
        // Joined without a separator, so the visible key has to begin with a slash.
        const QString scriptNode = QStringLiteral("/talvo/Scripts/Recognition") + visible;
        TzqIncludeScripts includes;
        // The includes are read into a throwaway list, as their text is already part of the joined
        // script.
        LoadScript(scriptNode, form.Script.Java, includes, form.Script.Delphi, 0);
        // The resources are filed under the full key, while form.ScriptNode holds the part below
        // "/talvo/Scripts/Recognition". To find them with GetResourceXML, that prefix has to be
        // put in front again.
        BuildScriptResourceEntry(scriptNode);
        form.ScriptNode = visible;
    }
    // Pixel is the fallback: a missing unit, an unknown one and "twips" in lower case all end
    // there.
    form.ScaleUnit = prop(props, "Unit", Variant(QString())).toString() == u"Twips"
                         ? QByteArrayLiteral("Twips")
                         : QByteArrayLiteral("Pixel");
    TConfigNodes zones;
    if (!m_config.GetChildNodes(schemeNode, zones, true))
        throw Exception(QStringLiteral("error loading recognition scheme field nodes for ") + schemeNode);
    for (const TConfigNode &z : std::as_const(zones)) {
        TProperties zp;
        // The result is not tested. A zone whose properties cannot be read still takes its place
        // in the form, with the default values given below.
        nodeProperties(TzqConfigManager::Convert2VisKey(z.Key), zp, false);
        TzqRecognitionFormZone zone;
        zone.Name = TzqConfigManager::DecodeKeyPart(z.Name);
        zone.Engine = prop(zp, "RecognitionEngine", Variant(QString())).toString();
        zone.CompletePage = YonxConfigBool(prop(zp, "CompletePage", Variant(false)), false);
        zone.Zone = TzqTypes::StrToRect(prop(zp, "Zone", Variant(QString())).toString());
        zone.TargetField = prop(zp, "TargetField", Variant(QString())).toString();
        form.Zones.append(std::move(zone));
    }
    New->RecognitionForms.append(std::move(form));
    return qint32(New->RecognitionForms.size() - 1);
}

// --- the store's cache operations ----------------------------------------------------------------

void TzqYonxManager::UpdateCache(bool ForceUpdate)
{
    // Without ForceUpdate the call does nothing, and the published set stays as it is.
    if (!ForceUpdate)
        return;
    try {
        // Drops what the configuration manager has cached, so that the refresh reads the tree as
        // it is now.
        d->ConfigManager->ResetCache();
        // The tree is read without the lock; the previous set is a snapshot, so a refresh and
        // the answers never read a list that is being replaced.
        TzqYonxCacheRefresh refresh(*d->ConfigManager, d->PubSupplyFolder, Caches(),
                                    [this](TzqLogInfoType type, const QString &text) { Log(type, text); });
        TzqYonxCachesPtr fresh = refresh.Run();
        // The lock covers just the exchange of the pointer, so requests are not held up while the
        // new set is built. Whoever still holds the old set can finish with it.
        std::lock_guard lock(d->ConfigLock);
        d->Caches = std::move(fresh);
    } catch (const Exception &e) {
        fail(e.Message);
    }
}

// Hands out a shared pointer copied under the lock. It keeps its set alive even if a refresh
// replaces it meanwhile, so a method that needs several values should call this once and read them
// from the same set.
TzqYonxCachesPtr TzqYonxManager::Caches() const
{
    std::lock_guard lock(d->ConfigLock);
    return d->Caches;
}

qint32 TzqYonxManager::GetEngineIntId(const QString &Engine, TzqOSPlatform OSPlatform) const
{
    // The index refers to the set that is current at this moment. After a refresh it may point to
    // another engine, so it should not be kept.
    return Caches()->GetEngineIntId(Engine, OSPlatform);
}

namespace {

// Returns a reference into the given set. The caller has to hold the shared pointer as long as it
// uses the package, which is why the methods below keep it in a local variable.
const TzqEnginePackage &enginePackageOf(const TzqYonxCaches &caches, const QString &engine,
                                        TzqOSPlatform platform)
{
    const qint32 id = caches.GetEngineIntId(engine, platform);
    if (id < 0)
        throw Exception(YonxNotFoundText(QStringLiteral("engine ") + engine));
    return caches.EnginePackages.at(id);
}

} // namespace

QByteArray TzqYonxManager::GetEngineHash(const QString &Engine, TzqOSPlatform OSPlatform) const
{
    const TzqYonxCachesPtr caches = Caches();
    return enginePackageOf(*caches, Engine, OSPlatform).DllHash.toByteArray();
}

QByteArray TzqYonxManager::GetEngineConfigXML(const QString &Engine, TzqOSPlatform OSPlatform) const
{
    const TzqYonxCachesPtr caches = Caches();
    return enginePackageOf(*caches, Engine, OSPlatform).XML;
}

QByteArray TzqYonxManager::GetEngine(const QString &Engine, TzqOSPlatform OSPlatform) const
{
    const TzqYonxCachesPtr caches = Caches();
    QByteArray zip;
    // The zip is read from disk at each call. A file that cannot be read gives an empty answer,
    // while an unknown engine throws.
    if (!TzqFiles::LoadFileToString(enginePackageOf(*caches, Engine, OSPlatform).Zip, zip))
        return {};
    return zip;
}

qint32 TzqYonxManager::GetResourceIntId(const QString &ScriptNode) const
{
    return Caches()->GetResourceIntId(ScriptNode);
}

QByteArray TzqYonxManager::GetResourceXML(const QString &ScriptNode) const
{
    const TzqYonxCachesPtr caches = Caches();
    const qint32 id = caches->GetResourceIntId(ScriptNode);
    // A script without an entry gives an empty answer, not an exception as for an unknown engine.
    return id < 0 ? QByteArray() : caches->ScriptResources.at(id).XML;
}

qint32 TzqYonxManager::GetRecognitionFormIntId(const QString &Form) const
{
    return Caches()->GetRecognitionFormIntId(Form);
}

} // namespace zq
