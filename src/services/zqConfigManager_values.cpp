// The configuration tree store: key paths, path resolution and the value operations.

#include "services/zqConfigManager.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "services/Logging.h"
#include "services/zqConfigManager_p.h"
#include "system/zqToolsAvu2.h"
#include "text/zqTypes.h"

#include <optional>

using namespace zq::rtl;
using namespace zq::services_p;

namespace zq {

// --- key paths --------------------------------------------------------------------------------

QString TzqConfigManager::PrepareKey(const QString &Key)
{
    // Brings a key to the form the path walk and the key cache use: no leading slash, one trailing
    // slash. " /a/b" gives "a/b/", and "/" gives an empty string. One leading slash is removed, so
    // "//a" becomes "/a/" and the walk then meets an empty first name.
    QString k = Key.trimmed();
    if (!k.isEmpty() && k.startsWith(u'/'))
        k.remove(0, 1);
    if (!k.isEmpty() && !k.endsWith(u'/'))
        k += u'/';
    return k.trimmed();
}

QString TzqConfigManager::Convert2VisKey(const QString &Key)
{
    // The form with a leading and without a trailing slash: "a/b/" becomes "/a/b". A lone "/"
    // comes back empty, since the chop takes the same slash that passed the first test.
    QString k = Key.trimmed();
    if (k.isEmpty())
        return k;
    if (!k.startsWith(u'/'))
        k.prepend(u'/');
    if (k.endsWith(u'/'))
        k.chop(1);
    return k;
}

// The form with no slash at either end, "/a/b/" giving "a/b". CompareKeys() and GetNextLowerKey()
// need it, because an outer slash would add an empty part to a split or be taken for the last
// separator.
QString TzqConfigManager::Convert2NamedRelKey(const QString &Key)
{
    QString k = Key.trimmed();
    if (k.isEmpty())
        return k;
    if (k.startsWith(u'/'))
        k.remove(0, 1);
    if (k.endsWith(u'/'))
        k.chop(1);
    return k;
}

// Lets a name that contains a slash stand as one part of a path: "x/y" becomes "x%2Fy", which a
// split at slashes leaves whole.
QString TzqConfigManager::EncodeKeyPart(const QString &KeyPart)
{
    QString s = KeyPart;
    return s.replace(u'/', QStringLiteral("%2F"));
}

// Must be applied to single parts after the path is split, as childNode() does; decoding a whole
// path would turn slashes inside names into separators. The match is case-sensitive, so "%2f"
// stays as it is.
QString TzqConfigManager::DecodeKeyPart(const QString &KeyPart)
{
    QString s = KeyPart;
    return s.replace(QStringLiteral("%2F"), QStringLiteral("/"));
}

QString TzqConfigManager::GetNextLowerKey(const QString &Key)
{
    // The result is the path one level nearer the root: "/a/b/c" is cut after its last inner slash
    // to "a/b/" and returned as "/a/b". A first-level key has no inner slash and gives an empty
    // string.
    const QString rel = Convert2NamedRelKey(Key);
    const qsizetype slash = rel.lastIndexOf(u'/');
    return Convert2VisKey(slash < 0 ? QString() : rel.left(slash + 1));
}

TzqKeyCompareResult TzqConfigManager::CompareKeys(const QString &Key1, const QString &Key2)
{
    // Splitting an empty string still gives one empty part, so two empty keys compare as
    // Identical.
    const QStringList l1 = Convert2NamedRelKey(Key1).split(u'/');
    const QStringList l2 = Convert2NamedRelKey(Key2).split(u'/');
    const qsizetype n1 = l1.size(), n2 = l2.size();
    if (n2 < n1)
        return zqKCR_NoMatch;
    qsizetype m = 0;
    for (qsizetype i = 0; i < n1; ++i)
        if (l1[i] == QLatin1String("*") || l1[i] == l2[i])
            ++m;
    if (m == 0)
        return zqKCR_NoMatch;
    if (n1 == n2 && m == n2)
        return zqKCR_Identical;
    // m == n1 holds when no part of Key1 failed. "a/x" against "a/b/c" has m = 1 and n1 = 2 and
    // falls through to NoMatch.
    if (n1 < n2 && m == n1)
        return n2 == n1 + 1 ? zqKCR_OneLevelLower : zqKCR_MoreThanOneLevelLower;
    return zqKCR_NoMatch;
}

bool TzqConfigManager::IsTIdStringEmpty(const TIdType &Id)
{
    // Blanks alone count as empty too. In the path functions an empty id means "no such node" as a
    // result and "first level" as a parent.
    return Id.toByteArray().trimmed().isEmpty();
}

// --- layout -----------------------------------------------------------------------------------

TTableStructureType TzqConfigManager::GetTableStructureType()
{
    // Finds the layout by trying: the statement names CHANGEUSER and CHANGEDATE, and a table
    // without them makes the database reject it. Whether a row comes back plays no part.
    std::lock_guard lock(DatabaseLock);
    try {
        openQuery(
            *m_connection,
            withTable("SELECT ID,PARENTID,KEYNAME,DIMENSION,DATATYPE,KEYVALUE,CHANGEUSER,CHANGEDATE FROM %T "
                      "WHERE ID = :FAKEID",
                      CfgTabName),
            {{"FAKEID", Variant(QStringLiteral("NIL"))}});
        return TST_V2;
    } catch (const Exception &e) {
        qCInfo(lcServices) << "configuration store: table without change columns:" << e.Message;
        return TST_V1;
    }
}

// --- path resolution --------------------------------------------------------------------------

namespace {

// Binds a row's value columns, and its change columns when the statement writes them.
void bindRowValues(db::Parameters &params, const QString &name, const QString &dataType, const QString &value,
                   bool changeColumns, const QString &user, TDateTime date)
{
    // Parameters are found by name here, so the statement may list them in its own order. It must
    // contain these three, and the two change parameters when changeColumns is true.
    params.ParamByName(QStringLiteral("KEYNAME")).Value = rtl::Variant(name);
    params.ParamByName(QStringLiteral("DATATYPE")).Value = rtl::Variant(dataType);
    params.ParamByName(QStringLiteral("KEYVALUE")).Value = rtl::Variant(value);
    if (changeColumns) {
        params.ParamByName(QStringLiteral("CHANGEUSER")).Value = rtl::Variant(user);
        params.ParamByName(QStringLiteral("CHANGEDATE")).Value = Variant(date);
    }
}

} // namespace

void TzqConfigManager::insertRow(const TIdType &id, const TIdType &parent, const QString &name,
                                 const QString &dataType, const QString &value, const QString &user,
                                 TDateTime date, bool track)
{
    // Callers such as insertRows() and setValue() already hold this lock, so DatabaseLock has to
    // be recursive. It covers the shared command from binding to execution; another thread's
    // values must not slip in between.
    std::lock_guard lock(DatabaseLock);
    const bool changeColumns = writesChangeColumns(track, user);
    const QString sql =
        withTable(changeColumns ? "INSERT INTO %T (ID,PARENTID,KEYNAME,DATATYPE,KEYVALUE,CHANGEUSER,"
                                  "CHANGEDATE) VALUES (:ID,:PARENTID,:KEYNAME,:DATATYPE,:KEYVALUE,"
                                  ":CHANGEUSER,:CHANGEDATE)"
                                : "INSERT INTO %T (ID,PARENTID,KEYNAME,DATATYPE,KEYVALUE) "
                                  "VALUES (:ID,:PARENTID,:KEYNAME,:DATATYPE,:KEYVALUE)",
                  CfgTabName);
    // One command per statement, kept: rows are inserted by the thousand in an import.
    db::Command &command = m_insertRow[changeColumns ? 1 : 0];
    command.SetConnection(m_connection.get());
    command.CommandTimeout = 0;
    // The table name is part of the text, so a changed CfgTabName is noticed here. Otherwise the
    // command keeps its text and just gets new values.
    if (command.CommandText() != sql)
        command.SetCommandText(sql);
    // The parameters in the order the statement names them.
    db::Parameters &params = command.GetParameters();
    // The places follow the column lists above. The change columns must stay last, so that both
    // statements share places 0 to 4.
    params[0].Value = idValue(id);
    params[1].Value = idValue(parent);
    params[2].Value = rtl::Variant(name);
    params[3].Value = rtl::Variant(dataType);
    params[4].Value = rtl::Variant(value);
    if (changeColumns) {
        params[5].Value = rtl::Variant(user);
        params[6].Value = Variant(date);
    }
    command.Execute();
}

// insertRow() picks its statement and insertRows() cuts its runs by this one answer, so both agree
// on a row's column count. A tracked row with an empty user goes in with five columns even in
// TST_V2.
bool TzqConfigManager::writesChangeColumns(bool track, const QString &user) const
{
    // The change columns exist in the second layout only, and are written for tracked changes.
    return TableStructureType == TST_V2 && track && !user.isEmpty();
}

void TzqConfigManager::insertRows(const QList<NewRow> &rows)
{
    std::lock_guard lock(DatabaseLock);
    // Rows go many to a statement to a server, one round trip for them all (and so few that no
    // statement meets a limit of bound values); rows of both layouts in runs of their own. SQLite
    // keeps a journal of every page a statement of several rows changes inside a transaction,
    // which costs more than the statements it saves: one row each there, as elsewhere.
    if (m_connection->Kind() != db::DriverKind::MariaDB) {
        for (const NewRow &row : rows)
            insertRow(row.id, row.parent, row.name, row.dataType, row.value, row.user, row.date, row.track);
        return;
    }
    constexpr qsizetype perStatement = 64;
    db::Command command(m_connection.get());
    command.CommandTimeout = 0;
    // Each pass sends the rows from "from" up to, but not including, "to". A run ends at 64 rows
    // or where the next row needs the other column list: 150 rows of one kind go as 64, 64 and 22.
    // An empty list sends nothing.
    for (qsizetype from = 0; from < rows.size();) {
        const bool changeColumns = writesChangeColumns(rows[from].track, rows[from].user);
        qsizetype to = from + 1;
        while (to < rows.size() && to - from < perStatement &&
               writesChangeColumns(rows[to].track, rows[to].user) == changeColumns)
            ++to;
        // These placeholders have no names, so values are matched by place alone and the binding
        // below must follow the column list.
        const QString one = changeColumns ? QStringLiteral("(?,?,?,?,?,?,?)") : QStringLiteral("(?,?,?,?,?)");
        QString sql =
            withTable(changeColumns ? "INSERT INTO %T (ID,PARENTID,KEYNAME,DATATYPE,KEYVALUE,CHANGEUSER,"
                                      "CHANGEDATE) VALUES "
                                    : "INSERT INTO %T (ID,PARENTID,KEYNAME,DATATYPE,KEYVALUE) VALUES ",
                      CfgTabName);
        for (qsizetype i = from; i < to; ++i) {
            if (i > from)
                sql += u',';
            sql += one;
        }
        // Runs of the same length and kind have the same text: of 150 like rows, the second
        // statement of 64 reuses the first one's.
        if (command.CommandText() != sql)
            command.SetCommandText(sql);
        db::Parameters &params = command.GetParameters();
        // p runs on across the rows: with five columns the first row fills 0 to 4 and the second
        // starts at 5.
        qsizetype p = 0;
        for (qsizetype i = from; i < to; ++i) {
            const NewRow &row = rows[i];
            params[p++].Value = idValue(row.id);
            params[p++].Value = idValue(row.parent);
            params[p++].Value = rtl::Variant(row.name);
            params[p++].Value = rtl::Variant(row.dataType);
            params[p++].Value = rtl::Variant(row.value);
            if (changeColumns) {
                params[p++].Value = rtl::Variant(row.user);
                params[p++].Value = Variant(row.date);
            }
        }
        command.Execute();
        from = to;
    }
}

void TzqConfigManager::storedForm(const Variant &value, const QString &dataType, bool fullForm, QString &type,
                                  QString &text)
{
    // In the full form the caller's type name is kept, in upper case, with "bool" stored as
    // "BOOLEAN". An empty type name, or the plain form, falls back to the value's own type. The
    // text comes from the value in both cases and is not converted to the named type.
    if (fullForm && !dataType.isEmpty()) {
        type = UpperCaseStr(dataType);
        if (type.trimmed() == QLatin1String("BOOL"))
            type = QStringLiteral("BOOLEAN");
    } else {
        type = TzqTypes::GetVarTypeStr(TzqTypes::GetVarType(value));
    }
    text = TzqTypes::VarToStrExt(value);
}

namespace {

// Counts the GetParentTreeId() calls under way on this thread; above 1, a call runs inside another
// one. Being thread-local, it needs no lock and ignores resolutions on other threads.
thread_local int t_resolveDepth = 0;

// The id of the node of that name below parent; false when there is none.
bool findNode(db::Connection &c, const QString &table, const TIdType &parent, const QString &name,
              TIdType &id)
{
    // Nodes and values share the table, so the conditions include DATATYPE: a value of the same
    // name must not be taken for a node. On a miss id is left alone, and callers have to go by the
    // return value.
    QList<Variant> row;
    bool found = firstRow(
        c,
        withTable("SELECT ID FROM %T WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID AND "
                  "DATATYPE = :DATATYPE",
                  table),
        {{"KEYNAME", rtl::Variant(name)}, {"PARENTID", idValue(parent)}, {"DATATYPE", rtl::Variant(kTree)}},
        1, row);
    // A first-level node may have NULL for its parent; asked apart, so that the common case
    // keeps to the index instead of reading the whole table.
    if (!found && TzqConfigManager::IsTIdStringEmpty(parent))
        found = firstRow(c,
                         withTable("SELECT ID FROM %T WHERE KEYNAME = :KEYNAME AND PARENTID IS NULL AND "
                                   "DATATYPE = :DATATYPE",
                                   table),
                         {{"KEYNAME", rtl::Variant(name)}, {"DATATYPE", rtl::Variant(kTree)}}, 1, row);
    if (found)
        id = TIdType(textOf(row[0]));
    return found;
}

} // namespace

TzqConfigManager::FreshKey TzqConfigManager::freshKey(const TIdType &parent, const QString &name)
{
    // The import's own records ignore case: "Abc" and "ABC" meet in one entry, which is how
    // wroteBelow() notices a second spelling.
    FreshKey key{parent, name};
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar upper = name[i].toUpper();
        // Writing just the characters that differ lets a name already in upper case go on sharing
        // its data with the caller's string; any write would make QString copy it.
        if (upper != name[i])
            key.name[i] = upper;
    }
    return key;
}

// True means the table need not be asked: this import made the parent and has recorded nothing
// under the name. False covers two cases: id is filled in when the import made a node there, and
// otherwise left untouched, and then the table has to decide.
bool TzqConfigManager::freshBelow(const FreshKey &key, TIdType *id) const
{
    if (!importing() || !m_fresh.nodes.contains(key.parent))
        return false;
    const auto it = m_fresh.written.constFind(key);
    if (it == m_fresh.written.cend())
        return true;
    // A node the import made under that name (and no other spelling of it) is known.
    if (id && !IsTIdStringEmpty(*it))
        *id = *it;
    return false;
}

// Records a row written during an import. A value gets an empty id, which stops freshBelow() from
// calling the name unused without offering a node. A node also joins m_fresh.nodes, so that from
// then on freshBelow() can answer for its children.
void TzqConfigManager::wroteBelow(FreshKey &&key, const TIdType &id, bool node)
{
    if (!importing())
        return;
    // A second spelling of a name (another case) leaves only what the table says.
    const auto it = m_fresh.written.find(key);
    // A node and a value of one name share an entry as well; the second write blanks the id and
    // sends later look-ups to the table.
    if (it != m_fresh.written.end())
        *it = TIdType();
    else
        m_fresh.written.insert(std::move(key), node ? id : TIdType());
    if (node)
        m_fresh.nodes.insert(id);
}

// Unlike freshBelow(), this compares names as written: a remembered "Abc" does not answer for
// "ABC", since whether the two are equal is for the database to say.
bool TzqConfigManager::foundBelow(const TIdType &parent, const QString &name, TIdType &id) const
{
    if (!importing())
        return false;
    const auto it = m_fresh.found.constFind(FreshKey{parent, name});
    if (it == m_fresh.found.cend())
        return false;
    id = *it;
    return true;
}

void TzqConfigManager::rememberFound(const TIdType &parent, const QString &name, const TIdType &id)
{
    if (importing())
        m_fresh.found.insert(FreshKey{parent, name}, id);
}

void TzqConfigManager::rememberChildNodes(const TIdType &parent, qsizetype limit)
{
    if (!importing() || IsTIdStringEmpty(parent))
        return;
    std::lock_guard lock(DatabaseLock);
    // Only names as they stand are remembered: a name asked for in another spelling (case, spaces)
    // is looked up alone, so the database's own comparison still decides what it finds.
    auto q =
        openQuery(*m_connection,
                  withTable("SELECT ID,KEYNAME FROM %T WHERE PARENTID = :PARENTID AND DATATYPE = :DATATYPE",
                            CfgTabName),
                  {{"PARENTID", idValue(parent)}, {"DATATYPE", rtl::Variant(kTree)}});
    // The limit bounds what is held in memory. Children past it are not remembered, and findNode()
    // looks them up one at a time.
    for (qsizetype n = 0; n < limit && !q->Eof(); ++n, q->Next())
        m_fresh.found.insert(FreshKey{parent, q->FieldByName(QStringLiteral("KEYNAME")).AsString()},
                             TIdType(q->FieldByName(QStringLiteral("ID")).AsString()));
}

void TzqConfigManager::forgetFound(const TIdType *valuesOf)
{
    // Has to run before nodes are deleted or given other ids, or childNode() would hand out ids
    // whose rows are gone. A null valuesOf drops the remembered values of all nodes, otherwise
    // those of that node alone; the node records go in both cases.
    std::lock_guard lock(DatabaseLock);
    ++m_fresh.forgotten;
    m_fresh.nodes.clear();
    m_fresh.written.clear();
    m_fresh.found.clear();
    forgetValues(valuesOf);
}

namespace {

QString valueKey(const QString &name)
{
    return name.trimmed().toUpper();
}

} // namespace

void TzqConfigManager::rememberValuesBelow(const TIdType &parent, qsizetype limit)
{
    // Against a server one statement saves a round trip per value; SQLite answers the values one by
    // one sooner than a data set reads them all.
    if (!importing() || IsTIdStringEmpty(parent) || m_connection->Kind() == db::DriverKind::SQLite)
        return;
    std::lock_guard lock(DatabaseLock);
    // Reads the values one level down, those of parent's child nodes; values directly below parent
    // are not included. The grouping below depends on ORDER BY PARENTID, which puts the rows of
    // one node next to each other.
    auto q = openQuery(
        *m_connection,
        withTable("SELECT ID,PARENTID,KEYNAME,DATATYPE,KEYVALUE FROM %T WHERE PARENTID IN (SELECT ID "
                  "FROM %T WHERE PARENTID = :PARENTID AND DATATYPE = :DATATYPE) AND NOT DATATYPE = "
                  ":TREEDATATYPE ORDER BY PARENTID",
                  CfgTabName),
        {{"PARENTID", idValue(parent)},
         {"DATATYPE", rtl::Variant(kTree)},
         {"TREEDATATYPE", rtl::Variant(kTree)}});
    // A node's rows come together; the node the bound cuts off is left out whole.
    TIdType node;
    QHash<QString, FreshNodes::StoredValue> values;
    // Files the collected values under their node. Before the first row node is still empty and
    // nothing is filed. The clear() gives the moved-from hash a defined, empty state for the next
    // node.
    const auto keep = [&] {
        if (!IsTIdStringEmpty(node))
            m_fresh.values.insert(node, std::move(values));
        values.clear();
    };
    const db::Field id = q->Fields(0), rowParent = q->Fields(1), name = q->Fields(2), type = q->Fields(3),
                    text = q->Fields(4);
    qsizetype n = 0;
    for (; n < limit && !q->Eof(); ++n, q->Next()) {
        const TIdType rowNode(rowParent.AsString());
        if (!(rowNode == node)) {
            keep();
            node = rowNode;
        }
        FreshNodes::StoredValue v{id.AsString(), name.AsString(), type.AsString(), text.AsString()};
        // The key is taken before v is moved. When several names fall together under it, the first
        // stays but is marked shared; rememberedValue() then refuses it and the database picks the
        // row.
        const QString key = valueKey(v.name);
        if (const auto it = values.find(key); it != values.end())
            it->shared = true;
        else
            values.insert(key, std::move(v));
    }
    // The last node is kept if the rows ran out, not if the limit cut them off. With limit 3 and
    // rows A, A, B, B the loop stops inside B: A was filed when B began, and B is dropped because
    // its values may be incomplete.
    if (n < limit || q->Eof())
        keep();
}

// Fills row as ID, KEYNAME, DATATYPE, KEYVALUE, the order of the SELECT in setValue(), so that
// either source can serve there. False means unknown, not absent: the caller still has to ask the
// table.
bool TzqConfigManager::rememberedValue(const TIdType &node, const QString &name, QList<Variant> &row) const
{
    if (!importing())
        return false;
    const auto values = m_fresh.values.constFind(node);
    if (values == m_fresh.values.cend())
        return false;
    const auto it = values->constFind(valueKey(name));
    // Only a name as it stands: the database's own comparison decides what another spelling finds.
    if (it == values->cend() || it->shared || it->name != name)
        return false;
    row = {Variant(it->id), Variant(it->name), Variant(it->dataType), Variant(it->value)};
    return true;
}

void TzqConfigManager::forgetValues(const TIdType *node)
{
    std::lock_guard lock(DatabaseLock);
    // Dropping everything raises valuesForgotten; removing one node's entry leaves that counter as
    // it is.
    if (!node) {
        ++m_fresh.valuesForgotten;
        m_fresh.values.clear();
    } else {
        m_fresh.values.remove(*node);
    }
}

// Finds one node below parent, or makes it if create is set, trying the cheapest source first: the
// import's own records, then ids found earlier, then the table. On failure id keeps its old
// content.
bool TzqConfigManager::childNode(const TIdType &parent, const QString &name, bool create, TIdType &id)
{
    const QString keyName = DecodeKeyPart(name);
    // walkBelow() passes the same variable as parent and as id. The result is therefore gathered
    // in made, and id is assigned after the last use of parent; setting it earlier would file the
    // node under the wrong parent.
    TIdType made;
    FreshKey key = importing() ? freshKey(parent, keyName) : FreshKey();
    const bool fresh = freshBelow(key, &made);
    if (!fresh) {
        if (!IsTIdStringEmpty(made) || foundBelow(parent, keyName, made)) {
            id = made;
            return true;
        }
        if (findNode(*m_connection, CfgTabName, parent, keyName, made)) {
            rememberFound(parent, keyName, made);
            id = made;
            return true;
        }
    }
    if (!create)
        return false;
    made = TzqTools::CreateId();
    // Concurrent creators meet at the table's unique key on (PARENTID, KEYNAME, DATATYPE):
    // the loser's insert fails and its next attempt finds the winner's row.
    insertRow(made, parent, keyName, kTree, QString(), Username, Now(), TrackChanges);
    // Recorded after the insert, so that a failed insert leaves no id behind. key is given away
    // here and must not be used afterwards.
    wroteBelow(std::move(key), made, true);
    // Below a node of this import, what it wrote answers later look-ups.
    if (!fresh)
        rememberFound(parent, keyName, made);
    id = made;
    return true;
}

namespace {

// The next name of a key path from start on ("Unnamed" for an empty one); start moves past it.
QString nextKeyName(const QString &path, qsizetype &start)
{
    // Without a further slash the rest of the path is the name, and start ends up past the size,
    // which also ends the callers' loops. "a/b/" gives "a" with start 2, then "b" with start 4,
    // the end.
    qsizetype slash = path.indexOf(u'/', start);
    if (slash < 0)
        slash = path.size();
    QString name = path.mid(start, slash - start);
    start = slash + 1;
    return name.isEmpty() ? QStringLiteral("Unnamed") : name;
}

} // namespace

// Takes ids for the leading part of a path from the cache and leaves the rest to walkBelow(). If
// "a/" is cached and "a/b/" is not, "a/b/c/" goes on from a's id at position 2 and looks up b and
// c.
TIdType TzqConfigManager::walkPath(const QString &path, bool create, bool &cacheUsable)
{
    std::lock_guard lock(DatabaseLock);
    TIdType parent;
    qsizetype start = 0;
    if (cacheUsable && CacheEnabled) {
        QString partial;
        while (start < path.size()) {
            qsizetype next = start;
            partial += nextKeyName(path, next) + u'/';
            TIdType cached;
            if (!GetCacheKeyId(partial, cached, false)) {
                // The flag belongs to the caller's retry loop: after a miss, a further attempt
                // starts at the root and takes no prefix from the cache.
                cacheUsable = false;
                break;
            }
            parent = cached;
            start = next;
        }
    }
    return walkBelow(parent, path, start, create);
}

// Each node found or made becomes the parent of the next name. Without create the first missing
// name ends the walk with an empty id; if nothing of the path is left, parent itself is returned.
TIdType TzqConfigManager::walkBelow(const TIdType &parent, const QString &path, qsizetype start, bool create)
{
    std::lock_guard lock(DatabaseLock);
    TIdType id = parent;
    while (start < path.size())
        if (!childNode(id, nextKeyName(path, start), create, id))
            return TIdType();
    return id;
}

// Resolves a path to its node id and retries on failure. An empty key gives an empty id, as does a
// missing node without Create; both are results, not errors, so callers have to test the id.
TIdType TzqConfigManager::GetParentTreeId(const QString &Key, bool Create, bool ForceLoad)
{
    const QString path = PrepareKey(Key);
    if (path.isEmpty())
        return TIdType();
    qint32 retries = 0, errors = 0;
    bool cacheUsable = true;
    // A resolution inside another one (the class nodes of a change test) makes one attempt: the
    // outer resolution retries, and retries inside retries would multiply the waits.
    struct Depth
    {
        // Counting in the constructor and destructor brings the depth down again on each way out,
        // by return or by exception.
        Depth() { ++t_resolveDepth; }
        ~Depth() { --t_resolveDepth; }
    } depth;
    const bool nested = t_resolveDepth > 1;
    for (;;) {
        try {
            if (!ForceLoad) {
                TIdType cached;
                if (GetCacheKeyId(path, cached, true))
                    return cached;
            }
            const TIdType id = walkPath(path, Create, cacheUsable);
            SetCacheKeyId(path, id);
            return id;
        } catch (const EInvalidTableName &e) {
            // A rejected table name is no passing failure: it leaves at once, with its own type,
            // instead of being retried.
            Message = e.Message;
            throw;
        } catch (...) {
            ++retries;
            ++errors;
            Message = exceptionText(std::current_exception());
            qCWarning(lcServices) << "configuration store: resolving" << path << "failed:" << Message;
            // The copy keeps the cause of the failure for the caller, whatever
            // CheckADOConnection() does to Message.
            const QString reason = Message;
            // A failure for which this returns true does not use up a retry. errors counts it all
            // the same, so the tenth failure ends the loop even if each one was given back.
            if (CheckADOConnection())
                --retries;
            if (nested || retries >= MaxDbRetry || errors >= 10) {
                Message = reason;
                throw Exception(Message);
            }
        }
    }
}

TIdType TzqConfigManager::GetParentTreeId(const QString &Key, const TIdType &DefKeyId, bool Create)
{
    // This overload works without the key cache and in a single attempt. With Create it also tries
    // to give the last node of the path the id DefKeyId.
    const QString path = PrepareKey(Key);
    TIdType parent;
    try {
        const QStringList parts = path.split(u'/');
        // "a/b/" splits into "a", "b" and "", so count is 2. An empty path gives count 0 and an
        // empty id.
        const qsizetype count = parts.size() - 1; // the text after the last "/" is empty
        for (qsizetype i = 0; i < count; ++i) {
            std::lock_guard lock(DatabaseLock);
            const QString keyName = DecodeKeyPart(parts[i]);
            const bool last = i == count - 1;
            TIdType found;
            if (findNode(*m_connection, CfgTabName, parent, keyName, found)) {
                parent = found;
                if (Create && last && !IsTIdStringEmpty(DefKeyId) && !(DefKeyId == parent)) {
                    try {
                        // Comes before the ids change: the import's records still hold the old id,
                        // both for this node and as the parent of its children.
                        forgetFound();
                        execute(*m_connection,
                                withTable("UPDATE %T SET ID = :NEWID WHERE ID = :ID", CfgTabName),
                                {{"NEWID", idValue(DefKeyId)}, {"ID", idValue(parent)}});
                        // The rows below keep their node.
                        execute(*m_connection,
                                withTable("UPDATE %T SET PARENTID = :NEWID WHERE PARENTID = :ID", CfgTabName),
                                {{"NEWID", idValue(DefKeyId)}, {"ID", idValue(parent)}});
                        parent = DefKeyId;
                    } catch (const Exception &e) {
                        qCWarning(lcServices) << "configuration store: node keeps its id:" << e.Message;
                    }
                }
                continue;
            }
            if (!Create)
                return TIdType();
            // Nodes on the way get new ids of their own; DefKeyId is meant for the node the path
            // ends in.
            const TIdType id = last && !IsTIdStringEmpty(DefKeyId) ? DefKeyId : TzqTools::CreateId();
            insertRow(id, parent, keyName, kTree, QString(), Username, Now(), TrackChanges);
            parent = id;
        }
        return parent;
    } catch (...) {
        Message = exceptionText(std::current_exception());
        const QString reason = Message;
        CheckADOConnection();
        Message = reason;
        throw Exception(Message);
    }
}

TIdType TzqConfigManager::nodeIdOf(const QString &key, bool create)
{
    // The slash decides: a key with one is a path, any other text is taken as a node id without
    // checking that its row exists. A first-level node is therefore written "a/" or "/a", not "a".
    // For an id, create has no effect.
    if (key.contains(u'/'))
        return GetParentTreeId(key, create, false);
    return TIdType(key);
}

// --- values -----------------------------------------------------------------------------------

Variant TzqConfigManager::GetConfigValue(const QString &Key, const QString &VarName, const Variant &Default,
                                         bool Create)
{
    return guarded(Unassigned(), [&]() -> Variant {
        const QString name = VarName.trimmed();
        const TIdType node = nodeIdOf(Key, Create);
        if (IsTIdStringEmpty(node)) {
            // A missing node is not an error. Message is cleared so that a text from an earlier
            // failure is not taken for one of this call.
            Message.clear();
            return Default;
        }
        std::lock_guard lock(DatabaseLock);
        const QString select = withTable("SELECT KEYVALUE,DATATYPE FROM %T WHERE KEYNAME = :KEYNAME AND "
                                         "PARENTID = :PARENTID",
                                         CfgTabName);
        auto q =
            openQuery(*m_connection, select, {{"KEYNAME", rtl::Variant(name)}, {"PARENTID", idValue(node)}});
        // Default stands in for a missing row, and with Create it is also stored, so that the next
        // read finds a row. A row that exists is converted by its own DATATYPE, not by the type of
        // Default.
        Variant result = Default;
        if (!q->Eof()) {
            result = TzqTypes::StrToVarExt(q->FieldByName(QStringLiteral("KEYVALUE")).AsString(),
                                           q->FieldByName(QStringLiteral("DATATYPE")).AsString().trimmed());
        } else if (Create) {
            try {
                insertRow(TzqTools::CreateId(), node, name,
                          TzqTypes::GetVarTypeStr(TzqTypes::GetVarType(Default)),
                          TzqTypes::VarToStrExt(Default), Username, Now(), TrackChanges);
            } catch (const Exception &e) {
                // Another writer may have made the row meanwhile: its value counts.
                auto again = openQuery(*m_connection, select,
                                       {{"KEYNAME", rtl::Variant(name)}, {"PARENTID", idValue(node)}});
                // If there is still no row, no other writer was the cause, and the failed insert's
                // exception goes on.
                if (again->Eof())
                    throw;
                qCInfo(lcServices) << "configuration store: value made by another writer:" << e.Message;
                result = TzqTypes::StrToVarExt(
                    again->FieldByName(QStringLiteral("KEYVALUE")).AsString(),
                    again->FieldByName(QStringLiteral("DATATYPE")).AsString().trimmed());
            }
        }
        Message.clear();
        return result;
    });
}

QList<Variant> TzqConfigManager::GetConfigValues(const QString &Key, const QStringList &VarNames,
                                                 const QList<Variant> &Defaults)
{
    return guarded(Defaults, [&]() -> QList<Variant> {
        // Names without a row keep their default. A shorter Defaults is filled up with
        // default-constructed Variants to one entry per name, and a longer one is cut.
        QList<Variant> result = Defaults;
        result.resize(VarNames.size());
        if (VarNames.isEmpty())
            return result;
        TzqSQLBindings bindings;
        // This fixed list caps one read at eight names; a ninth would need another entry here.
        static const char *const kNameParams[] = {"N0", "N1", "N2", "N3", "N4", "N5", "N6", "N7"};
        if (VarNames.size() > qsizetype(std::size(kNameParams)))
            throw Exception(QStringLiteral("too many names for one read"));
        for (qsizetype i = 0; i < VarNames.size(); ++i)
            bindings.append({kNameParams[i], Variant(VarNames.at(i).trimmed())});
        // The two statements' texts for as many names, put together once per thread and table:
        // every rights check of the queue server reads here.
        struct Texts
        {
            QString Table;
            qsizetype Names = 0;
            QString OfNode, WithSignal;
        };
        thread_local Texts texts;
        // The texts depend on the table and the number of names alone, because the names are
        // bound; for two the list reads ":N0,:N1". Names starts at 0 and an empty request has
        // returned above, so a thread's first read builds them.
        if (texts.Names != VarNames.size() || texts.Table != CfgTabName) {
            QString names;
            for (qsizetype i = 0; i < VarNames.size(); ++i)
                names += (i ? QStringLiteral(",:") : QStringLiteral(":")) + QLatin1String(kNameParams[i]);
            const QString select =
                withTable("SELECT PARENTID,KEYNAME,KEYVALUE,DATATYPE FROM %T WHERE ", CfgTabName);
            const QString ofNode = QStringLiteral("PARENTID = :PARENTID AND KEYNAME IN (") + names + u')';
            texts = {CfgTabName, VarNames.size(), select + ofNode,
                     select + QStringLiteral("(PARENTID = :SIGNALNODE AND KEYNAME = :SIGNALNAME) OR (") +
                         ofNode + u')'};
        }
        struct Row
        {
            bool Signal;
            QString Name;
            Variant Value;
        };
        // Rows whose parent is signalNode are marked as the signal; an empty signalNode marks
        // none. The places 0 to 3 follow PARENTID, KEYNAME, KEYVALUE, DATATYPE in the SELECT.
        const auto readRows = [&](const TzqSQLBindings &b, const QString &sql, const QString &signalNode) {
            std::lock_guard lock(DatabaseLock);
            QList<Row> rows;
            // By the columns' places in the statement above, without a data set: every rights check
            // reads here.
            for (const QList<Variant> &r : SelectBoundRows(*m_connection, sql, b, 4))
                rows.append({!signalNode.isEmpty() && FieldText(r[0]) == signalNode,
                             FieldText(r[1]).trimmed(),
                             TzqTypes::StrToVarExt(FieldText(r[2]), FieldText(r[3]).trimmed())});
            return rows;
        };
        // A cached node id holds only while the change signal stands: read both in one statement,
        // so that a rename or delete seen by the signal is never missed between two reads. (One
        // range read of the table's key; a union would cost the database a temporary table.)
        TIdType node;
        // Unset means that the ordinary read is still to be done. An empty list from that read is
        // a finished one, whose result is the defaults.
        std::optional<QList<Row>> rows;
        const QString path = Key.contains(u'/') ? PrepareKey(Key) : QString();
        if (!path.isEmpty() && CacheEnabled) {
            InitClassNodeIds();
            // The signal's own node is left out, because its rows would all be marked Signal and
            // then skipped when the results are filled in.
            if (changeSignalDue() && GetCacheKeyId(path, node, false) && !(node == KId_ClassesStatus)) {
                TzqSQLBindings withSignal = bindings;
                withSignal.append({"PARENTID", idValue(node)});
                withSignal.append({"SIGNALNODE", idValue(KId_ClassesStatus)});
                withSignal.append({"SIGNALNAME", Variant(kChangeTicksName)});
                rows = readRows(withSignal, texts.WithSignal, KId_ClassesStatus.toString());
                // Without a signal row in the answer this stays false, and the values read by the
                // cached id are thrown away.
                bool unchanged = false;
                for (const Row &row : std::as_const(*rows))
                    if (row.Signal)
                        unchanged = changeSignalUnchanged(row.Value);
                if (!unchanged)
                    rows.reset();
            }
        }
        // Otherwise (no cached id, no check due, or the signal moved): the node as every read finds it.
        if (!rows) {
            node = nodeIdOf(Key, false);
            if (IsTIdStringEmpty(node)) {
                Message.clear();
                return result;
            }
            bindings.append({"PARENTID", idValue(node)});
            rows = readRows(bindings, texts.OfNode, QString());
        }
        QList<bool> found(VarNames.size(), false);
        for (const Row &row : std::as_const(*rows)) {
            if (row.Signal)
                continue;
            // Compared without case, as the database may match a name in another spelling. There
            // is no break, so a name asked for twice is filled in at both places, and found lets
            // the first matching row win.
            for (qsizetype i = 0; i < VarNames.size(); ++i)
                if (!found[i] && row.Name.compare(VarNames.at(i).trimmed(), Qt::CaseInsensitive) == 0) {
                    found[i] = true;
                    result[i] = row.Value;
                }
        }
        Message.clear();
        return result;
    });
}

Variant TzqConfigManager::GetConfigValueById(const TIdType &Id, const Variant &Default, bool Raw)
{
    return guarded(Unassigned(), [&]() -> Variant {
        std::lock_guard lock(DatabaseLock);
        auto q =
            openQuery(*m_connection, withTable("SELECT KEYVALUE,DATATYPE FROM %T WHERE ID = :ID", CfgTabName),
                      {{"ID", idValue(Id)}});
        Message.clear();
        if (q->Eof())
            return Default;
        const QString text = q->FieldByName(QStringLiteral("KEYVALUE")).AsString();
        // Raw gives KEYVALUE as the stored text, not converted to the type in DATATYPE. An id
        // without a row gives Default in either mode.
        if (Raw)
            return Variant(text);
        return TzqTypes::StrToVarExt(text, q->FieldByName(QStringLiteral("DATATYPE")).AsString().trimmed());
    });
}

// Updates the value's row if one is stored and differs, and inserts one if there is none. Without
// fullForm the value's own type, Username and the present time are used, and dataType, user, date
// and forceTrack are ignored.
bool TzqConfigManager::setValue(const QString &key, const QString &varName, const Variant &value,
                                const QString &dataType, bool fullForm, const QString &user, TDateTime date,
                                bool forceTrack, const TIdType *keyNode)
{
    return guarded(false, [&]() -> bool {
        const QString name = varName.trimmed();
        // The path is created where it is missing. Unlike in nodeIdOf(), a key without a slash is
        // a first-level name here, not an id. If keyNode is given, key serves for the error text
        // alone.
        const TIdType node = keyNode ? *keyNode : GetParentTreeId(key, true, false);
        // With an empty name the call succeeds without writing a value, but the path has been made
        // by then.
        if (name.isEmpty()) {
            Message.clear();
            return true;
        }
        // Nothing can be written without a node: saying True would lose the value silently.
        if (IsTIdStringEmpty(node))
            throw Exception(QStringLiteral("no configuration node for the key \"") + key + u'"');
        QString effectiveType, text;
        storedForm(value, dataType, fullForm, effectiveType, text);
        const bool track = fullForm ? (TrackChanges || forceTrack) : TrackChanges;
        const QString changeUser = fullForm ? user : Username;
        const TDateTime changeDate = fullForm ? date : Now();

        std::lock_guard lock(DatabaseLock);
        // The stored row: ID, KEYNAME, DATATYPE, KEYVALUE.
        QList<Variant> row;
        // Leaves tree rows out, so that a value does not overwrite a child node of the same name.
        const auto readStored = [&] {
            return firstRow(
                *m_connection,
                withTable("SELECT ID,KEYNAME,DATATYPE,KEYVALUE FROM %T WHERE KEYNAME = :KEYNAME AND "
                          "PARENTID = :PARENTID AND NOT DATATYPE = :TREEDATATYPE",
                          CfgTabName),
                {{"KEYNAME", rtl::Variant(name)},
                 {"PARENTID", idValue(node)},
                 {"TREEDATATYPE", Variant(kTree)}},
                4, row);
        };
        FreshKey key = importing() ? freshKey(node, name) : FreshKey();
        // The order saves statements: a name known to be unused needs no read, and a remembered
        // row replaces one. Both apply during an import alone; outside it readStored() decides.
        const bool stored = !freshBelow(key) && (rememberedValue(node, name, row) || readStored());
        // What is remembered of this value stands no longer once it is written.
        if (importing())
            if (const auto it = m_fresh.values.find(node); it != m_fresh.values.end())
                it->remove(valueKey(name));
        if (stored) {
            QString storedValue, storedType;
            // Binary values in the full form are not compared: both strings stay empty, the test
            // below fails, and the row is written each time.
            if (!(fullForm && dataType == kBinary)) {
                storedValue = textOf(row[3]);
                storedType = textOf(row[2]);
            }
            const QString compareType = fullForm ? dataType : effectiveType;
            // An equal value of equal type skips the UPDATE, which also leaves the recorded user
            // and date of the last change in place. In the full form an empty type name counts as
            // a difference.
            const bool sameValue = storedValue == value.toString() && storedType.trimmed() == compareType &&
                                   (!fullForm || !compareType.isEmpty());
            if (!sameValue) {
                // The change columns as for a new row: second layout and tracked changes only.
                const bool changeColumns = TableStructureType == TST_V2 && track && !changeUser.isEmpty();
                db::Command command(m_connection.get());
                command.CommandTimeout = 0;
                command.SetCommandText(withTable(
                    QStringLiteral(
                        "UPDATE %T SET KEYNAME = :KEYNAME, DATATYPE = :DATATYPE, KEYVALUE = :KEYVALUE") +
                        (changeColumns
                             ? QStringLiteral(", CHANGEUSER = :CHANGEUSER, CHANGEDATE = :CHANGEDATE")
                             : QString()) +
                        QStringLiteral(" WHERE ID = :ID"),
                    CfgTabName));
                db::Parameters &params = command.GetParameters();
                bindRowValues(params, name, effectiveType, text, changeColumns, changeUser, changeDate);
                params.ParamByName(QStringLiteral("ID")).Value = Variant(textOf(row[0]));
                command.Execute();
            }
        } else {
            try {
                insertRow(TzqTools::CreateId(), node, name, effectiveType, text, changeUser, changeDate,
                          track);
                // Recorded once the insert has succeeded. The empty id and false mark the name as
                // used by a value, not by a node.
                wroteBelow(std::move(key), TIdType(), false);
            } catch (const Exception &e) {
                // Another writer made the row meanwhile: the value goes into that row.
                if (!readStored())
                    throw;
                qCInfo(lcServices) << "configuration store: value made by another writer:" << e.Message;
                execute(*m_connection,
                        withTable("UPDATE %T SET DATATYPE = :DATATYPE, KEYVALUE = :KEYVALUE WHERE ID = :ID",
                                  CfgTabName),
                        {{"DATATYPE", rtl::Variant(effectiveType)},
                         {"KEYVALUE", rtl::Variant(text)},
                         {"ID", Variant(textOf(row[0]))}});
            }
        }
        Message.clear();
        return true;
    });
}

bool TzqConfigManager::SetConfigValue(const QString &Key, const QString &VarName, const Variant &Value)
{
    return setValue(Key, VarName, Value, QString(), false, QString(), TDateTime(), false);
}

bool TzqConfigManager::SetConfigValue(const QString &Key, const QString &VarName, const Variant &Value,
                                      bool KeepUserContent)
{
    // A value left alone for the user's sake is reported as success, so true does not prove a
    // write. In TST_V1 the test is false for each value, and the new one is written.
    if (KeepUserContent && ConfigValueChangedByUser(Key, VarName))
        return true;
    return SetConfigValue(Key, VarName, Value);
}

bool TzqConfigManager::SetConfigValue(const QString &Key, const QString &VarName, const Variant &Value,
                                      const TDataTypeStr &DataType, bool KeepUserContent)
{
    if (KeepUserContent && ConfigValueChangedByUser(Key, VarName))
        return true;
    return SetConfigValue(Key, VarName, Value, DataType);
}

bool TzqConfigManager::SetConfigValue(const QString &Key, const QString &VarName, const Variant &Value,
                                      const TDataTypeStr &DataType)
{
    return SetConfigValue(Key, VarName, Value, DataType, Username, Now(), false);
}

bool TzqConfigManager::SetConfigValue(const QString &Key, const QString &VarName, const Variant &Value,
                                      const TDataTypeStr &DataType, const QString &User, TDateTime Date,
                                      bool ForceTrackChanges)
{
    // The full form applies even with an empty DataType: storedForm() then takes the type from the
    // value, while the given user and date still count.
    return setValue(Key, VarName, Value, DataType.toString(), true, User, Date, ForceTrackChanges);
}

bool TzqConfigManager::ExtendRecord(TzqADODataSet &ADODataSet)
{
    // The data set must contain both columns, which the first layout lacks. Posting the record is
    // left to the caller.
    if (TableStructureType == TST_V2 && TrackChanges) {
        ADODataSet.FieldByName(QStringLiteral("CHANGEUSER")).SetValue(rtl::Variant(Username));
        ADODataSet.FieldByName(QStringLiteral("CHANGEDATE")).SetValue(Variant(Now()));
    }
    return true;
}

bool TzqConfigManager::ExtendRecord(TzqADODataSet &ADODataSet, const QString &Username, TDateTime Date,
                                    bool ForceTrackChanges)
{
    // The parameter Username hides the member of that name. If it is empty both fields stay
    // untouched, so no date is entered without a user. ForceTrackChanges replaces TrackChanges,
    // but not the need for the second layout.
    if (TableStructureType == TST_V2 && (TrackChanges || ForceTrackChanges) && !Username.isEmpty()) {
        ADODataSet.FieldByName(QStringLiteral("CHANGEUSER")).SetValue(rtl::Variant(Username));
        ADODataSet.FieldByName(QStringLiteral("CHANGEDATE")).SetValue(Variant(Date));
    }
    return true;
}

bool TzqConfigManager::ConfigValueExists(const QString &Key, const QString &VarName)
{
    return guarded(false, [&]() -> bool {
        const TIdType node = nodeIdOf(Key, false);
        // Cleared after the resolution, which can leave the text of a failed attempt behind even
        // when a later one succeeded.
        Message.clear();
        if (IsTIdStringEmpty(node))
            return false;
        std::lock_guard lock(DatabaseLock);
        // DATATYPE is not in the condition, so a child node of that name counts as existing too.
        auto q = openQuery(
            *m_connection,
            withTable("SELECT ID FROM %T WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID", CfgTabName),
            {{"KEYNAME", Variant(VarName.trimmed())}, {"PARENTID", idValue(node)}});
        return !q->Eof();
    });
}

bool TzqConfigManager::ConfigValueChangedByUser(const QString &Key, const QString &VarName)
{
    // The first layout has no CHANGEUSER column to ask for, so there no value counts as changed by
    // a user.
    if (TableStructureType == TST_V1)
        return false;
    return guarded(false, [&]() -> bool {
        const TIdType node = nodeIdOf(Key, false);
        Message.clear();
        if (IsTIdStringEmpty(node))
            return false;
        std::lock_guard lock(DatabaseLock);
        auto q =
            openQuery(*m_connection,
                      withTable("SELECT CHANGEUSER FROM %T WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID",
                                CfgTabName),
                      {{"KEYNAME", Variant(VarName.trimmed())}, {"PARENTID", idValue(node)}});
        // Any recorded user name counts, whoever it is; a tracked SetConfigValue() with a user
        // name leaves one as well.
        return !q->Eof() && !q->FieldByName(QStringLiteral("CHANGEUSER")).AsString().isEmpty();
    });
}

bool TzqConfigManager::DeleteConfigValue(const QString &Key, const QString &VarName, bool DeleteAlike)
{
    return guarded(false, [&]() -> bool {
        // Create is false, as a deletion must not make the path it looks for. A missing node gives
        // false; a node that exists gives true even if no row had the name.
        const TIdType node = GetParentTreeId(Key, false, false);
        Message.clear();
        if (IsTIdStringEmpty(node))
            return false;
        const QString name = VarName.trimmed();
        std::lock_guard lock(DatabaseLock);
        // Nodes of that name go too; of the values, only this node's.
        forgetFound(&node);
        // "%" and "_" in a name are characters of the name, not wildcards.
        if (DeleteAlike)
            execute(
                *m_connection,
                withTable("DELETE FROM %T WHERE KEYNAME LIKE :KEYNAME ESCAPE '!' AND PARENTID = :PARENTID",
                          CfgTabName),
                {{"KEYNAME", Variant(likePrefix(name))}, {"PARENTID", idValue(node)}});
        else
            execute(*m_connection,
                    withTable("DELETE FROM %T WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID", CfgTabName),
                    {{"KEYNAME", rtl::Variant(name)}, {"PARENTID", idValue(node)}});
        return true;
    });
}

bool TzqConfigManager::DeleteConfigValueById(const TIdType &PropertyId)
{
    return guarded(false, [&]() -> bool {
        std::lock_guard lock(DatabaseLock);
        // The id alone does not tell which node the row lies under or whether it is a node itself,
        // so everything remembered is dropped before the row goes.
        forgetFound();
        execute(*m_connection, withTable("DELETE FROM %T WHERE ID = :ID", CfgTabName),
                {{"ID", idValue(PropertyId)}});
        Message.clear();
        return true;
    });
}

} // namespace zq
