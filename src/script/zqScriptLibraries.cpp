/*
 * Adapts the inherited configuration-string calls to what scripts pass. Node arguments are
 * dereferenced first and then choose an overload by their kind: an array becomes a list of path
 * parts, anything else is read as one path text, and the two value getters test for a number
 * before that and take it as an entry index. An entry in ConfigList whose Active is false still
 * occupies its index, so the readers that index the list themselves check that flag as well as the
 * range.
 */
#include "script/zqScriptLibraries.h"

#include "platform/rtl/CodePages.h"
#include "text/zqTypes.h"

using namespace zq::rtl;

namespace zq {

namespace {

bool isPathParts(const Variant &Path)
{
    return VarIsArray(Path);
}

QStringList pathParts(const Variant &Path)
{
    return TzqTypes::VarArrayAsStringArray(Path);
}

} // namespace

bool TzqFastXML::Clear()
{
    return ClearConfig();
}

bool TzqFastXML::LoadFromFile(const QString &FileName)
{
    return LoadConfig(FileName);
}

bool TzqFastXML::SaveToFile(const QString &FileName)
{
    return SaveConfig(FileName, RootNodeName, false, Enhanced);
}

qint32 TzqFastXML::AddNode(const Variant &Path, const Variant &Value, bool Replace)
{
    const Variant &path = Path.deref();
    return isPathParts(path) ? AddConfigParam(pathParts(path), Value.deref(), false, Replace)
                             : AddConfigParam(path.toString(), Value.deref(), false, Replace);
}

bool TzqFastXML::DeleteNode(const Variant &Path)
{
    const Variant &path = Path.deref();
    return isPathParts(path) ? DeleteConfigParam(pathParts(path)) : DeleteConfigParam(path.toString());
}

Variant TzqFastXML::GetNodeValue(const Variant &Node, const Variant &Default) const
{
    const Variant &node = Node.deref();
    if (TzqTypes::IsNumericVariant(node)) {
        // Read as 64 bits so that a number beyond the 32-bit range fails the range test instead of
        // wrapping onto a valid index. A negative index, one equal to the size and an inactive
        // entry all give Default.
        const qint64 index = node.toInt64();
        if (index >= 0 && index < ConfigList.size() && ConfigList.at(index).Active)
            return ConfigList.at(index).Value;
        return Default;
    }
    if (isPathParts(node))
        return GetConfigParam(pathParts(node), Default);
    return GetConfigParam(node.toString(), Default);
}

Variant TzqFastXML::GetAttributeValue(const Variant &Node, const QString &Attribute,
                                      const Variant &Default) const
{
    const Variant &node = Node.deref();
    if (TzqTypes::IsNumericVariant(node))
        return GetAttribute(node.toInteger(), Attribute, Default, true);
    return GetAttribute(node.toString(), Attribute, Default, true);
}

bool TzqFastXML::NodeExists(const Variant &Path) const
{
    const Variant &path = Path.deref();
    return isPathParts(path) ? ConfigParamExists(pathParts(path)) : ConfigParamExists(path.toString());
}

QString TzqFastXML::GetNodeName(qint32 Index) const
{
    if (Index < 0 || Index >= ConfigList.size() || !ConfigList.at(Index).Active)
        return QString();
    return ConfigList.at(Index).Param;
}

bool TzqFastXML::GetNodeElements(const Variant &Path, TStringList &List) const
{
    const Variant &path = Path.deref();
    return isPathParts(path) ? TzqConfigTools::GetNodeElements(pathParts(path), List)
                             : TzqConfigTools::GetNodeElements(path.toString(), List, false);
}

qint32 TzqFastXML::NodeCount() const
{
    // The result is no upper bound for indexes: with three entries of which the middle one is
    // inactive the count is 2, yet index 2 still names an active entry.
    return qint32(std::count_if(ConfigList.cbegin(), ConfigList.cend(),
                                [](const TzqConfigPart &part) { return part.Active; }));
}

QByteArray TzqFastXML::XML()
{
    return BuiltConfigString(RootNodeName, false, Enhanced, false);
}

void TzqFastXML::SetXML(const QString &Value)
{
    QString root;
    if (!ParseConfigString(UnicodeToAnsi(Value), root, false))
        RootNodeName.clear();
}

} // namespace zq
