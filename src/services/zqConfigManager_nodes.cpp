// Nodes and properties: lists of child nodes and of a node's properties, and the in-memory
// helpers on loaded property lists.

#include "services/zqConfigManager.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "services/Logging.h"
#include "services/zqConfigManager_p.h"
#include "system/zqToolsAvu2.h"
#include "text/zqConversion.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

using namespace zq::rtl;
using namespace zq::services_p;

namespace zq {

namespace {

// Text without a usable number gives 0, which the sorting in GetNodeSubProperties reads as "no
// number". The cast to unsigned makes a negative result wrap to a very large value, so it sorts
// last.
quint32 sortNumber(const QString &text)
{
    return quint32(TzqConversion::StrToInt(text, 0));
}

} // namespace

// Every listed node's path goes into the key cache: a later lookup of it costs no query.
void TzqConfigManager::appendNodes(db::DataSet &q, const QString &prefix, TConfigNodes &list)
{
    list.reserve(list.size() + q.RecordCount());
    for (; !q.Eof(); q.Next()) {
        TConfigNode node;
        // The encoded form is used both as the name and as the path part, so Name, Key and RelKey
        // agree with each other.
        node.Name = EncodeKeyPart(q.FieldByName(QStringLiteral("KEYNAME")).AsString());
        // Keys end in a slash, so a key can serve directly as the prefix of the next level: prefix
        // "/A/" and name "B" give "/A/B/".
        node.Key = prefix + node.Name + u'/';
        node.RelKey = node.Name;
        node.Id = TIdType(q.FieldByName(QStringLiteral("ID")).AsString());
        SetCacheKeyId(node.Key, node.Id);
        list.append(std::move(node));
    }
}

// A path that resolves to no id is judged by Create. Without it, the missing node simply has no
// children and the result is true with an empty list; with it, an id was expected, so the result
// is false.
bool TzqConfigManager::GetChildNodes(const QString &Key, TConfigNodes &NodeList, bool Create)
{
    NodeList.clear();
    return guarded(false, [&]() -> bool {
        const TIdType id = GetParentTreeId(Key, Create, false);
        if (IsTIdStringEmpty(id)) {
            Message.clear();
            return !Create;
        }
        const QString k = PrepareKey(Key);
        std::unique_ptr<db::DataSet> q;
        {
            // The path was resolved before this lock is taken, and the lock covers only the
            // opening of the query. The rows are walked after its release.
            std::lock_guard lock(DatabaseLock);
            q = openQuery(
                *m_connection,
                withTable("SELECT ID,KEYNAME FROM %T WHERE PARENTID = :PARENTID AND DATATYPE = :DATATYPE "
                          "ORDER BY KEYNAME",
                          CfgTabName),
                {{"PARENTID", idValue(id)}, {"DATATYPE", rtl::Variant(kTree)}});
        }
        appendNodes(*q, k, NodeList);
        Message.clear();
        return true;
    });
}

bool TzqConfigManager::GetRootNodes(TConfigNodes &NodeList)
{
    NodeList.clear();
    return guarded(false, [&]() -> bool {
        std::unique_ptr<db::DataSet> q;
        {
            std::lock_guard lock(DatabaseLock);
            // A root row may hold an empty PARENTID or NULL. Both tests are needed because an
            // equality test does not match NULL in SQL, and Oracle stores an empty string as NULL.
            q = openQuery(
                *m_connection,
                withTable("SELECT ID,KEYNAME FROM %T WHERE (PARENTID = :PARENTID OR PARENTID IS NULL) AND "
                          "DATATYPE = :DATATYPE ORDER BY KEYNAME",
                          CfgTabName),
                {{"PARENTID", rtl::Variant(QString())}, {"DATATYPE", rtl::Variant(kTree)}});
        }
        appendNodes(*q, QString(), NodeList);
        Message.clear();
        return true;
    });
}

// Walks the tree depth first, so a listed parent stands before its descendants and siblings keep
// the name order of GetChildNodes. One unreadable level fails the whole call.
bool TzqConfigManager::GetRecursiveChildNodes(const QString &RootKey, TConfigNodes &NodeList,
                                              bool AddParentNodes, bool AddRootNodes, bool AddRootKey)
{
    const QString root = PrepareKey(RootKey);
    NodeList.clear();
    try {
        // The root's own entry comes first, with empty Name and RelKey. Its Id is whatever the
        // lookup returned, which is empty when the path resolves to nothing.
        if (AddRootKey)
            NodeList.append(TConfigNode{GetParentTreeId(root, false, false), QString(), root, QString()});
        // The lambda calls itself for each child, so it needs a named std::function type; a lambda
        // held in an auto variable could not refer to itself.
        std::function<void(const QString &, const QString &, const TIdType &, int)> visit =
            [&](const QString &key, const QString &name, const TIdType &id, int depth) {
                TConfigNodes children;
                // Create is set so that a path without an id comes back as false. Without it,
                // GetChildNodes would report success with an empty list, and a node that vanished
                // during the walk would look like a leaf.
                if (!GetChildNodes(key, children, true))
                    throw Exception(QStringLiteral("getchildnodes operation failed (") + Message + u')');
                // The starting call passes an empty id, so the root is not added a second time
                // here. Take a root with leaf A and node B, which has leaf C. With both flags off
                // only C is listed; AddRootNodes adds A, because it is a leaf at depth 1; B
                // appears only with AddParentNodes, because it has a child.
                if (!IsTIdStringEmpty(id) &&
                    (AddParentNodes || (children.isEmpty() && (depth > 1 || AddRootNodes))))
                    NodeList.append(
                        TConfigNode{id, EncodeKeyPart(name), key, Convert2NamedRelKey(key.mid(root.size()))});
                for (const TConfigNode &child : std::as_const(children))
                    visit(child.Key, child.Name, child.Id, depth + 1);
            };
        visit(root, QString(), TIdType(), 0);
        Message.clear();
        return true;
    } catch (...) {
        // Drops what was collected before the failure, so the caller gets a complete list or an
        // empty one.
        NodeList.clear();
        return failed(exceptionText(std::current_exception()), false);
    }
}

bool TzqConfigManager::NodeExists(const QString &Key, bool CanCreate)
{
    // The path resolution raises once its retries are spent, whatever RaiseExceptions says: a
    // store that cannot answer must not read as a node that does not exist.
    return !IsTIdStringEmpty(GetParentTreeId(Key, CanCreate, false));
}

namespace {

// Asks for at most one child node, since the callers only test whether a row came back. The row
// limit is written differently in each SQL dialect, and %T stays in the text for withTable to fill
// in.
QString oneChildStatement(TzqDatabaseType type)
{
    switch (type) {
    case zqDBT_MSSQL:
        return QStringLiteral("SELECT TOP 1 ID FROM %T WHERE PARENTID = :PARENTID AND DATATYPE = :DATATYPE");
    case zqDBT_MySQL:
    case zqDBT_SQLite:
        return QStringLiteral(
            "SELECT ID FROM %T WHERE PARENTID = :PARENTID AND DATATYPE = :DATATYPE LIMIT 1");
    // Oracle counts ROWNUM over the rows that pass the other conditions, so ROWNUM <= 1 keeps the
    // first match.
    case zqDBT_Oracle:
        return QStringLiteral(
            "SELECT ID FROM %T WHERE PARENTID = :PARENTID AND DATATYPE = :DATATYPE AND ROWNUM <= 1");
    // Both callers build the statement inside guarded, so this exception takes the same way as a
    // failed query.
    default:
        throw Exception(QStringLiteral("unsupported database type"));
    }
}

} // namespace

bool TzqConfigManager::ChildNodesExists(const QString &Key)
{
    return guarded(false, [&]() -> bool {
        const TIdType id = GetParentTreeId(Key, true, false);
        if (IsTIdStringEmpty(id))
            return false;
        const QString sql = withTable(oneChildStatement(DatabaseType), CfgTabName);
        std::lock_guard lock(DatabaseLock);
        auto q =
            openQuery(*m_connection, sql, {{"PARENTID", idValue(id)}, {"DATATYPE", rtl::Variant(kTree)}});
        Message.clear();
        return !q->Eof();
    });
}

// Tries the path cache first and asks the database only when the cache cannot say yes. It takes an
// id instead of a path, so no path has to be resolved.
bool TzqConfigManager::ChildNodesExistsFast(const TIdType &ParentId)
{
    if (IsTIdStringEmpty(ParentId))
        return false;
    return guarded(false, [&]() -> bool {
        {
            // CacheLock ends with this block, before DatabaseLock is taken, so this method does
            // not hold both at once.
            std::lock_guard lock(CacheLock);
            QString key;
            // The cache is keyed by path, so finding the path of an id means a scan through the
            // entries.
            for (auto it = ConfigCache.cbegin(); it != ConfigCache.cend(); ++it)
                if (it->KeyId == ParentId) {
                    key = it.key();
                    break;
                }
            // A longer cached key that starts with this one is enough for a yes. Finding none
            // proves nothing, because the cache holds only paths met so far, so the query below
            // then decides.
            if (!key.isEmpty())
                for (auto it = ConfigCache.cbegin(); it != ConfigCache.cend(); ++it)
                    if (it.key().size() > key.size() && it.key().startsWith(key))
                        return true;
        }
        const QString sql = withTable(oneChildStatement(DatabaseType), CfgTabName);
        std::lock_guard lock(DatabaseLock);
        auto q = openQuery(*m_connection, sql,
                           {{"PARENTID", idValue(ParentId)}, {"DATATYPE", rtl::Variant(kTree)}});
        Message.clear();
        return !q->Eof();
    });
}

// Empty means without properties: child nodes are left out of the count, so a node that holds only
// subnodes counts as empty. The fallback given to guarded is false, so a failed count does not
// read as an empty node.
bool TzqConfigManager::IsNodeEmpty(const QString &Key)
{
    Message.clear();
    return guarded(false, [&]() -> bool {
        const TIdType id = GetParentTreeId(Convert2VisKey(Key), false, false);
        // A node that does not exist has no properties either, so it is reported as empty.
        if (IsTIdStringEmpty(id))
            return true;
        std::lock_guard lock(DatabaseLock);
        auto q = openQuery(*m_connection,
                           withTable("SELECT COUNT(*) AS PROPCOUNT FROM %T WHERE PARENTID = :PARENTID AND "
                                     "NOT(DATATYPE = :TREEDATATYPE)",
                                     CfgTabName),
                           {{"PARENTID", idValue(id)}, {"TREEDATATYPE", Variant(kTree)}});
        return q->FieldByName(QStringLiteral("PROPCOUNT")).AsInteger() == 0;
    });
}

// Reads the properties of one node, without those of its subnodes. ExtendList keeps the entries
// already in the list; AllowDuplicates matters only together with it and decides whether an equal
// name is appended or overwrites the earlier entry. The unnamed byte array parameter is ignored.
bool TzqConfigManager::GetNodeProperties(const QString &Key, TProperties &Properties, bool WithValues,
                                         bool Raw, bool CanCreate, const QString &PropertyPrefix,
                                         const QByteArray &, bool ExtendList, bool WithBinaries,
                                         bool AllowDuplicates)
{
    Message.clear();
    if (!ExtendList)
        Properties.clear();
    return guarded(false, [&]() -> bool {
        const QString path = Convert2VisKey(Key);
        const TIdType id = GetParentTreeId(path, CanCreate, false);
        // Same rule as in GetChildNodes: a missing node is a failure only if it was allowed to be
        // created.
        if (IsTIdStringEmpty(id))
            return !CanCreate;
        // The dimension and change columns are requested and read only for the V2 table layout;
        // the same flag must guard both places.
        const bool v2 = TableStructureType == TST_V2;
        QString columns = v2 ? QStringLiteral("ID,DATATYPE,KEYNAME,DIMENSION,CHANGEUSER,CHANGEDATE")
                             : QStringLiteral("ID,DATATYPE,KEYNAME");
        if (WithValues)
            columns += QStringLiteral(",KEYVALUE");
        // Binary entries are left out only when values are read. A list without values still names
        // them, whatever WithBinaries says.
        const bool skipBinaries = WithValues && !WithBinaries;
        // The prefix is matched literally: "%" and "_" in it are characters of the names.
        QString sql = QStringLiteral("SELECT ") + columns +
                      QStringLiteral(" FROM %T WHERE PARENTID = :PARENTID AND NOT(DATATYPE = :DATATYPE)");
        if (skipBinaries)
            sql += QStringLiteral(" AND NOT(DATATYPE = :BINDATATYPE)");
        if (!PropertyPrefix.isEmpty())
            sql += QStringLiteral(" AND KEYNAME LIKE :NAMEPREFIX ESCAPE '!'");
        sql = withTable(sql + QStringLiteral(" ORDER BY KEYNAME"), CfgTabName);
        std::unique_ptr<db::DataSet> q;
        {
            std::lock_guard lock(DatabaseLock);
            auto query = std::make_unique<db::DataSet>(m_connection.get());
            query->CommandTimeout = 0;
            query->SetCommandText(sql);
            db::Parameters &params = query->GetParameters();
            params.ParamByName(QStringLiteral("PARENTID")).Value = idValue(id);
            params.ParamByName(QStringLiteral("DATATYPE")).Value = Variant(kTree);
            // The two optional parameters exist in the statement only under the conditions that
            // added them above, so the tests here must stay the same as those.
            if (skipBinaries)
                params.ParamByName(QStringLiteral("BINDATATYPE")).Value = Variant(kBinary);
            if (!PropertyPrefix.isEmpty())
                params.ParamByName(QStringLiteral("NAMEPREFIX")).Value = Variant(likePrefix(PropertyPrefix));
            query->Open();
            q = std::move(query);
        }
        const qsizetype start = Properties.size();
        qsizetype used = start;
        // Makes room as if each row were new, while "used" counts the slots really filled. With 3
        // entries present and 4 rows, one of them a known name, the list grows to 7, "used" ends
        // at 6 and the last resize cuts it to 6. RecordCount must not be lower than the number of
        // rows read, or the slot index would pass the end.
        Properties.resize(start + q->RecordCount());
        for (; !q->Eof(); q->Next()) {
            const QString name = q->FieldByName(QStringLiteral("KEYNAME")).AsString().trimmed();
            qsizetype slot = -1;
            // Searches only the filled slots, which include rows already taken from this query, so
            // the last row of a name wins. The comparison is case-sensitive, unlike
            // GetPropertyIdByName.
            if (ExtendList && !AllowDuplicates)
                for (qsizetype i = 0; i < used; ++i)
                    if (Properties[i].Name == name) {
                        slot = i;
                        break;
                    }
            if (slot < 0)
                slot = used++;
            TProperty &p = Properties[slot];
            // Resets the slot first, so that an overwritten entry leaves nothing behind, such as
            // its SubName or, without V2, its User.
            p = TProperty();
            p.Name = name;
            // GetPropertyIdByName compares this upper-case form and not Name, so an entry without
            // it cannot be found by name.
            p.SORTL = UpperCaseStr(name);
            p.SORTLN = sortNumber(name);
            p.Id = TIdType(q->FieldByName(QStringLiteral("ID")).AsString().trimmed());
            const QString dataType = q->FieldByName(QStringLiteral("DATATYPE")).AsString().trimmed();
            p.DataType = TDataTypeStr(dataType);
            p.Path = path;
            if (v2) {
                p.User = q->FieldByName(QStringLiteral("CHANGEUSER")).AsString().trimmed();
                p.Changed = q->FieldByName(QStringLiteral("CHANGEDATE")).AsDateTime();
                p.Dimension = q->FieldByName(QStringLiteral("DIMENSION")).AsString().trimmed();
            }
            // KEYVALUE is not among the selected columns without WithValues, so the field must not
            // be touched then. Raw hands over the stored text; otherwise the text is converted
            // according to the row's data type.
            if (!WithValues)
                p.Value = Variant::Null();
            else if (Raw)
                p.Value = Variant(q->FieldByName(QStringLiteral("KEYVALUE")).AsString());
            else
                p.Value =
                    TzqTypes::StrToVarExt(q->FieldByName(QStringLiteral("KEYVALUE")).AsString(), dataType);
        }
        Properties.resize(used);
        return true;
    });
}

// Lists the root and all nodes below it, then appends the properties of each in turn. Entries
// already in the list stay, and duplicates are allowed because different nodes may use the same
// property name.
bool TzqConfigManager::GetRecursiveNodeProperties(const QString &Key, TProperties &Properties,
                                                  bool WithValues, bool AddRelativePaths)
{
    TConfigNodes nodes;
    if (!GetRecursiveChildNodes(Key, nodes, true, true, true))
        return false;
    // A node whose list cannot be read makes the whole list incomplete: that is a failure.
    bool ok = true;
    // The call stands to the left of "&& ok" on purpose: the other way round, the first failure
    // would short-circuit the remaining nodes and their properties would be missing.
    for (const TConfigNode &node : std::as_const(nodes))
        ok = GetNodeProperties(node.Key, Properties, WithValues, false, true, QString(), QByteArray(), true,
                               true, true) &&
             ok;
    // The cut takes the length of the visible key: for "/A", a property path "/A/B" becomes "/B"
    // and one on the root itself becomes empty. SaveNodeProperties can append such paths to
    // another key.
    if (AddRelativePaths) {
        const qsizetype cut = Convert2VisKey(Key).size();
        for (TProperty &p : Properties)
            p.Path = p.Path.mid(cut);
    }
    return ok;
}

// Selects properties named by a prefix plus a suffix, and puts the suffix in SubName. The work is
// done on local lists, so the caller's list is replaced only on success.
bool TzqConfigManager::GetNodeSubProperties(const QString &Key, TProperties &Properties,
                                            const QString &PropertyPrefix, bool WithValues, bool NumSort)
{
    TProperties temp;
    if (!GetNodeProperties(Key, temp, WithValues, false, false, PropertyPrefix, QByteArray(), false, true,
                           false))
        return false;
    try {
        const qsizetype l = PropertyPrefix.size();
        TProperties out;
        out.reserve(temp.size());
        for (const TProperty &e : std::as_const(temp)) {
            // Drops the name that is just the prefix, and makes the access at index l below valid.
            if (e.Name.size() <= l)
                continue;
            const QChar sep = e.Name.at(l);
            QString rest = e.Name.mid(l).trimmed();
            const bool separated = sep == u' ' || sep == u'_';
            bool accepted = PropertyPrefix.isEmpty();
            // After a prefix, the rest must start with a space or underscore or be numeric. For
            // "Item", the names "Item_A", "Item 2" and "Item12" pass, while "Items" does not. An
            // empty prefix accepts any non-empty name.
            if (!accepted)
                accepted = !rest.isEmpty() && (separated || TzqStrings::IsNumeric(rest, false, false));
            if (!accepted)
                continue;
            // Takes the separator off: "Item_A" gives the SubName "A". With an empty prefix a
            // leading space or underscore is part of the name, so this step is skipped.
            if (separated && !PropertyPrefix.isEmpty())
                rest = e.Name.mid(l + 1).trimmed();
            TProperty copy = e;
            copy.SubName = rest;
            copy.SORTL = UpperCaseStr(e.Name);
            // The number comes from the suffix alone, so "Item12" sorts as 12. SORTL still covers
            // the full name, which keeps lookup by name working.
            copy.SORTLN = sortNumber(rest);
            out.append(std::move(copy));
        }
        // The query sorts by text, which puts "Item10" before "Item2"; this puts 2 before 10.
        // Suffixes without a number have 0 and come first, in their previous order thanks to the
        // stable sort. If no suffix has a number, the query's order stays.
        if (NumSort && out.size() > 1 &&
            std::any_of(out.cbegin(), out.cend(), [](const TProperty &p) { return p.SORTLN != 0; }))
            std::stable_sort(out.begin(), out.end(),
                             [](const TProperty &a, const TProperty &b) { return a.SORTLN < b.SORTLN; });
        Properties = std::move(out);
        return true;
    } catch (...) {
        return failed(exceptionText(std::current_exception()), false);
    }
}

// Writes the entries one by one and goes on after a failed write, so a false result can mean a
// partly saved list. An exception, also one from the callback, ends the loop at once.
bool TzqConfigManager::SaveNodeProperties(const QString &Key, TProperties &Properties, bool ForceDataType,
                                          bool UsePropertyPath, const TProgressCallBackProc &CallBack)
{
    Message.clear();
    const QString k = Convert2VisKey(Key);
    QString target = k;
    // Every failed write is remembered: the list was then not saved.
    bool ok = true;
    QString firstFailure;
    try {
        for (const TProperty &e : std::as_const(Properties)) {
            // A property path is appended to the key: "/A" and "/B" give "/A/B". With an empty key
            // the path is used as it stands.
            if (UsePropertyPath)
                target = k.isEmpty() ? e.Path : k + e.Path;
            if (CallBack)
                CallBack(target + u'/' + e.Name);
            const bool written = ForceDataType ? SetConfigValue(target, e.Name, e.Value, e.DataType)
                                               : SetConfigValue(target, e.Name, e.Value);
            // Later writes may change Message, so the text of the first failure is kept and put
            // back after the loop.
            if (!written && ok) {
                ok = false;
                firstFailure = Message;
            }
        }
    } catch (...) {
        return failed(exceptionText(std::current_exception()), false);
    }
    if (!ok)
        Message = firstFailure;
    return ok;
}

// Climbs from the given row to the root through PARENTID and puts each node name in front of the
// path. The id may also belong to a property, in which case the result is the path of the node
// holding it. An unknown id gives an empty string.
QString TzqConfigManager::GetKeyNameByNodeId(const TIdType &NodeId)
{
    return guarded(QString(), [&]() -> QString {
        QString cached;
        if (GetCacheKeyById(NodeId, cached))
            return cached;
        std::lock_guard lock(DatabaseLock);
        QString path;
        QString current = NodeId.toString().trimmed();
        bool isNode = false;
        bool first = true;
        // A broken chain of parents must not loop for ever.
        for (int depth = 0; !current.isEmpty() && depth < 1000; ++depth) {
            auto q = openQuery(
                *m_connection,
                withTable("SELECT ID,PARENTID,KEYNAME,DATATYPE FROM %T WHERE ID = :NODEID", CfgTabName),
                {{"NODEID", Variant(current)}});
            if (q->Eof())
                break;
            const bool tree = q->FieldByName(QStringLiteral("DATATYPE")).AsString().trimmed() == kTree;
            // Only the first row is the one asked for; the rows after it are its ancestors.
            if (first)
                isNode = tree;
            first = false;
            // Each round prepends one part: "/B" first, then "/A" in front of it, gives "/A/B". A
            // property's own name is not part of the path.
            if (tree)
                path.prepend(u'/' + EncodeKeyPart(q->FieldByName(QStringLiteral("KEYNAME")).AsString()));
            current = q->FieldByName(QStringLiteral("PARENTID")).AsString().trimmed();
        }
        // Only a node's own id is cached. A property's id would otherwise be recorded for the path
        // of its parent node.
        if (isNode && !path.isEmpty())
            SetCacheKeyId(path, NodeId);
        Message.clear();
        return path;
    });
}

// Sorts by QString's operator<, which compares character codes: "B" comes before "a". This can
// differ from the order the database returns.
bool TzqConfigManager::SortNodes(TConfigNodes &NodeList)
{
    std::stable_sort(NodeList.begin(), NodeList.end(),
                     [](const TConfigNode &a, const TConfigNode &b) { return a.Name < b.Name; });
    return true;
}

// Ignores case by comparing upper-case forms. The first match wins if a name occurs twice, and -1
// means not found. The index holds only until entries are inserted, removed or sorted.
qint32 TzqConfigManager::GetPropertyIdByName(const QString &Name, const TProperties &Properties)
{
    const QString key = UpperCaseStr(Name);
    for (qsizetype i = 0; i < Properties.size(); ++i)
        if (Properties[i].SORTL == key)
            return qint32(i);
    return -1;
}

// With Extend, a missing name is added to the list with the default, so the next lookup finds it.
// Only the list in memory changes.
Variant TzqConfigManager::GetPropertyValueByName(const QString &Name, const Variant &Default,
                                                 TProperties &Properties, bool Extend)
{
    const qint32 i = GetPropertyIdByName(Name, Properties);
    if (i >= 0)
        return Properties[i].Value;
    if (Extend) {
        TProperty p;
        p.Id = TzqTools::CreateId();
        p.Name = Name;
        p.SORTL = UpperCaseStr(Name);
        p.SORTLN = sortNumber(p.SORTL);
        p.Value = Default;
        p.DataType = TDataTypeStr(TzqTypes::GetVarTypeStr(TzqTypes::GetVarType(Default)));
        p.User = Username;
        p.Changed = Now();
        Properties.append(std::move(p));
    }
    return Default;
}

// Properties goes before DefaultProperties, and that before Default. A found entry counts even if
// its value is Null, so a list loaded without values hides the defaults for the names it contains.
Variant TzqConfigManager::GetPropertyValueByName(const QString &Name, const Variant &Default,
                                                 const TProperties &Properties,
                                                 const TProperties &DefaultProperties)
{
    const qint32 d = GetPropertyIdByName(Name, DefaultProperties);
    Variant result = d >= 0 ? DefaultProperties[d].Value : Default;
    const qint32 i = GetPropertyIdByName(Name, Properties);
    if (i >= 0)
        result = Properties[i].Value;
    return result;
}

// The result tells whether an existing entry was replaced; false means a new one was appended, not
// that the call failed. Nothing reaches the database until the list is saved.
bool TzqConfigManager::SetPropertyValueByName(const QString &Name, const QString &SubName,
                                              const Variant &Value, TProperties &Properties)
{
    qint32 i = GetPropertyIdByName(Name, Properties);
    const bool replaced = i >= 0;
    if (!replaced) {
        Properties.append(TProperty());
        i = qint32(Properties.size() - 1);
    }
    // The reference is taken after the append, because growing the list may move its entries.
    TProperty &p = Properties[i];
    p.Name = Name;
    p.SubName = SubName;
    p.SORTL = UpperCaseStr(Name);
    p.Value = Value;
    // The type follows the new value, so a replaced entry loses its earlier data type.
    p.DataType = TDataTypeStr(TzqTypes::GetVarTypeStr(TzqTypes::GetVarType(Value)));
    p.User = Username;
    p.Changed = Now();
    return replaced;
}

bool TzqConfigManager::SetPropertyValueByName(const QString &Name, const Variant &Value,
                                              TProperties &Properties)
{
    // Passes an empty SubName, which also clears the one of an entry being replaced.
    return SetPropertyValueByName(Name, QString(), Value, Properties);
}

// Removes the first match from the list in memory; the stored property stays. Entries behind it
// move up by one, so indexes obtained earlier no longer fit.
bool TzqConfigManager::DeletePropertyValueByName(const QString &Name, TProperties &Properties)
{
    const qint32 i = GetPropertyIdByName(Name, Properties);
    if (i < 0)
        return false;
    Properties.removeAt(i);
    return true;
}

} // namespace zq
