// Tree maintenance: renaming, deleting subtrees and properties, search, node texts as
// configuration strings, path texts, context help and the store-wide formats.

#include "services/zqConfigManager.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "services/Logging.h"
#include "services/zqConfigManager_p.h"
#include "services/zqTalvo.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"
#include "text/zqTypes.h"

#include <array>

using namespace zq::rtl;
using namespace zq::services_p;

namespace zq {

namespace {

// Gives 17 digits, from the year down to the milliseconds, so file names that differ only in this
// part sort by time.
QString timeStampName()
{
    return FormatDateTime(QStringLiteral("yyyymmddhhnnsszzz"), Now());
}

} // namespace

// --- renaming ---------------------------------------------------------------------------------

bool TzqConfigManager::RenameKeyById(const TIdType &KeyId, const QString &NewName)
{
    // The refusal is thrown inside guarded, so a blank name ends like any other failure of this
    // method.
    if (NewName.trimmed().isEmpty())
        return guarded(
            false, []() -> bool { throw Exception(QStringLiteral("empty node names not allowed here!")); });
    const QString name = DecodeKeyPart(NewName);
    return guarded(false, [&]() -> bool {
        // Every cached path below the node goes with it, not only the node's own entry.
        const QString oldPath = GetKeyNameByNodeId(KeyId);
        // Done by id as well, since the path may come back empty and the removal by path is then
        // skipped.
        RemoveKeyIdFromCache(KeyId);
        if (!oldPath.isEmpty())
            RemoveKeyFromCache(oldPath);
        return Transaction::run(*this, [&]() -> bool {
            Transaction tx(*this);
            // Counts the rows under the same parent that already bear the new name. Properties
            // count as well as nodes, and so does the node itself, so renaming it to its present
            // name is also refused.
            auto q = openQuery(
                *m_connection,
                withTable("SELECT COUNT(*) AS KEYNAMECOUNT FROM %T WHERE PARENTID = (SELECT PARENTID FROM %T "
                          "WHERE ID = :ID) AND KEYNAME = :KEYNAME",
                          CfgTabName),
                {{"ID", idValue(KeyId)}, {"KEYNAME", rtl::Variant(name)}});
            if (q->FieldByName(QStringLiteral("KEYNAMECOUNT")).AsInteger() != 0) {
                // Nothing has been written, so this merely ends the scope. Leaving it to the
                // destructor of an outermost scope would roll back and clear the whole key cache.
                tx.commit();
                SetDatabaseChangeState();
                Message = QStringLiteral("configuration node with name ") + name +
                          QStringLiteral(" already exists!");
                return false;
            }
            forgetFound();
            execute(*m_connection, withTable("UPDATE %T SET KEYNAME = :KEYNAME WHERE ID = :ID", CfgTabName),
                    {{"KEYNAME", rtl::Variant(name)}, {"ID", idValue(KeyId)}});
            // The signal is written in the same transaction as the new name. If it fails, the
            // exception leaves the scope uncommitted, so no rename is stored without other
            // processes being told.
            if (!SetDatabaseChangeState())
                throw Exception(Message);
            tx.commit();
            Message.clear();
            return true;
        });
    });
}

bool TzqConfigManager::RenameKey(const QString &Key, const QString &NewName)
{
    return guarded(false, [&]() -> bool {
        const TIdType id = GetParentTreeId(Key, false, false);
        // An empty id means there is no node to rename; the result is false before anything has
        // changed.
        if (IsTIdStringEmpty(id))
            return false;
        return RenameKeyById(id, NewName);
    });
}

// --- deleting ---------------------------------------------------------------------------------

bool TzqConfigManager::writeBackupFile(const QString &key, const QString &fileName, bool subNodes)
{
    // Used by both delete methods; subNodes decides whether the nodes below the key go into the
    // file too.
    return Export(key, fileName, subNodes, false, QString(), QString(), QString(), false, zqCE_UTF8, {},
                  nullptr, zqPDT_PlainText, false, QString(), zqEFV_V1_5);
}

bool TzqConfigManager::DeleteConfigTree(const QString &Key)
{
    return guarded(false, [&]() -> bool {
        // A failed backup throws before the first row is touched, so with BackupChanges on nothing
        // is deleted without its copy. A path without a node needs no backup.
        if (BackupChanges && NodeExists(Key, false)) {
            const QString file = TzqTalvo::GetBackupPath() + QStringLiteral("harnbackup_") +
                                 TzqFiles::ConvertToFileName(Key) + u'.' + timeStampName() +
                                 QStringLiteral(".xml");
            if (!writeBackupFile(Key, file, true))
                throw Exception(QStringLiteral("backup failed (") + Message + QStringLiteral(")!"));
        }
        const TIdType id = GetParentTreeId(Key, false, false);
        // A missing node gives false with an empty Message, which lets callers tell it from a real
        // failure.
        if (IsTIdStringEmpty(id)) {
            Message.clear();
            return false;
        }
        RemoveKeyFromCache(Key);
        // The whole subtree goes in one transaction: a failure half-way leaves it as it was.
        return Transaction::run(*this, [&]() -> bool {
            Transaction tx(*this);
            // A parent always enters this list before its children, and the deletion below relies
            // on that.
            QList<QString> ids{id.toString()};
            // A std::function is needed because the lambda calls itself by name.
            std::function<void(const QString &)> collect = [&](const QString &parent) {
                auto q = openQuery(
                    *m_connection,
                    withTable("SELECT ID,PARENTID,DATATYPE,KEYNAME FROM %T WHERE PARENTID = :PARENTID",
                              CfgTabName),
                    {{"PARENTID", Variant(parent)}});
                // Subnodes are noted here and visited only after this result has been read to its
                // end, so the nested queries do not start between two of its rows.
                QStringList nodes;
                for (; !q->Eof(); q->Next()) {
                    const QString rowId = q->FieldByName(QStringLiteral("ID")).AsString();
                    ids.append(rowId);
                    // Only rows of the tree type are descended into; properties are just listed
                    // for deletion.
                    if (q->FieldByName(QStringLiteral("DATATYPE")).AsString().trimmed() == kTree)
                        nodes.append(rowId);
                }
                for (const QString &n : std::as_const(nodes))
                    collect(n);
            };
            collect(id.toString());
            forgetFound();
            // Running backwards deletes children before their parents. For A with subnode B and
            // property P, and C below B, the list is A, B, P, C and the deletion goes C, P, B, A.
            for (qsizetype i = ids.size() - 1; i >= 0; --i)
                execute(*m_connection, withTable("DELETE FROM %T WHERE ID = :ID", CfgTabName),
                        {{"ID", Variant(ids[i])}});
            // The class nodes may have gone with the subtree: they are looked up (and made) again.
            KId_ClassesStyleIcons = KId_ClassesContextHelpSys = KId_ClassesContextHelpCus =
                KId_ClassesStatus = KId_ClassesLocale = TIdType();
            if (!SetDatabaseChangeState())
                throw Exception(Message);
            tx.commit();
            Message.clear();
            return true;
        });
    });
}

bool TzqConfigManager::DeleteNodeProperties(const QString &Key)
{
    // Cleared before the backup, because any text found in Message afterwards counts as a failed
    // backup.
    Message.clear();
    return guarded(false, [&]() -> bool {
        if (BackupChanges) {
            // Beside the other backups below the system folder: the program's own folder may
            // not be writable, and is no place for data.
            const QString file = TzqTalvo::GetBackupPath() + QStringLiteral("harnbackup.") + timeStampName() +
                                 QStringLiteral(".xml");
            if (!writeBackupFile(Key, file, false) || !Message.isEmpty())
                throw Exception(QStringLiteral("backup failed!"));
        }
        const TIdType id = GetParentTreeId(Key, true, false);
        if (IsTIdStringEmpty(id))
            return false;
        std::lock_guard lock(DatabaseLock);
        forgetValues(&id);
        // One statement removes all direct rows of the node except subnodes, so no transaction
        // scope is needed. The subnodes keep their own properties, and as no node row goes, cached
        // paths and ids stay valid.
        execute(
            *m_connection,
            withTable("DELETE FROM %T WHERE PARENTID = :PARENTID AND NOT(DATATYPE = :DATATYPE)", CfgTabName),
            {{"PARENTID", idValue(id)}, {"DATATYPE", rtl::Variant(kTree)}});
        return true;
    });
}

// --- search -----------------------------------------------------------------------------------

bool TzqConfigManager::Search(const QString &Value, qint32 MaxHits, TSearchResults &Results)
{
    return guarded(false, [&]() -> bool {
        Results.clear();
        // "*" is the caller's wildcard; "%" and "_" are searched for as they are.
        QString term = Value;
        // The escaping comes before the stars are replaced, so the percent signs that stand for
        // stars are not escaped themselves.
        QString pattern = likeEscape(Value);
        pattern.replace(u'*', u'%');
        term.remove(u'*');
        // A search without a wildcard finds the text anywhere: "abc" becomes "%abc%". With a star
        // the caller fixes the position: "abc*" becomes "abc%" and matches only at the start.
        if (!pattern.contains(u'%'))
            pattern = u'%' + pattern + u'%';
        // Serves only to place the excerpt. For "ab*c" the term is "abc", which need not occur in
        // a value that matched; the excerpt then shows the start of the value.
        const QString upperTerm = UpperCaseStr(term);
        {
            std::lock_guard lock(DatabaseLock);
            auto q = openQuery(
                *m_connection,
                withTable("SELECT ID,KEYNAME,KEYVALUE,DATATYPE FROM %T WHERE (KEYNAME LIKE :QUERYVAL1 "
                          "ESCAPE '!' OR KEYVALUE LIKE :QUERYVAL2 ESCAPE '!') AND (DATATYPE <> "
                          ":DATATYPEVAL) ORDER BY KEYNAME",
                          CfgTabName),
                {{"QUERYVAL1", Variant(pattern)},
                 {"QUERYVAL2", Variant(pattern)},
                 {"DATATYPEVAL", Variant(kBinary)}});
            for (; !q->Eof(); q->Next()) {
                TSearchResult hit;
                hit.Id = TIdType(q->FieldByName(QStringLiteral("ID")).AsString());
                // A hit on a node leaves Name empty, since its own name is already the last part
                // of Key.
                if (q->FieldByName(QStringLiteral("DATATYPE")).AsString().trimmed() != kTree)
                    hit.Name = q->FieldByName(QStringLiteral("KEYNAME")).AsString();
                const QString value = q->FieldByName(QStringLiteral("KEYVALUE")).AsString();
                // The position counts from 1, and 0 means that the term is empty or not in the
                // value, for instance when only the name matched.
                const qsizetype p = upperTerm.isEmpty() ? 0 : UpperCaseStr(value).indexOf(upperTerm) + 1;
                if (p <= 50)
                    hit.Value = value.size() <= 50 ? value : value.left(50) + QStringLiteral("...");
                else
                    hit.Value = QStringLiteral("...") + value.mid(p - 21, 50) + QStringLiteral("...");
                Results.append(std::move(hit));
                // A MaxHits of zero or less sets no limit. Because of the sorting, a limit keeps
                // the first hits by name.
                if (MaxHits > 0 && Results.size() >= MaxHits)
                    break;
            }
        }
        // The paths are resolved after the block, when the result query is closed and the lock
        // released, because each may need a lookup of its own.
        for (TSearchResult &hit : Results)
            hit.Key = Convert2VisKey(GetKeyNameByNodeId(hit.Id));
        Message.clear();
        return true;
    });
}

// --- node texts -------------------------------------------------------------------------------

QByteArray TzqConfigManager::GetNodeXML(const QString &Key)
{
    // An empty result means that the properties could not be read or the text could not be built;
    // a text that fails to build is also logged.
    TProperties list;
    if (!GetNodeProperties(Key, list, true, false, false, QString(), QByteArray(), false, true, false))
        return {};
    try {
        TzqConfigTools config;
        config.AllowMultiParams = false;
        for (const TProperty &p : std::as_const(list))
            config.AddConfigParam(p.Name, p.Value, false, false);
        return config.BuiltConfigString(QStringLiteral("zqConfig"), false, true, false);
    } catch (const Exception &e) {
        qCWarning(lcServices) << "configuration store: node text of" << Key << "failed:" << e.Message;
        return {};
    }
}

QByteArray TzqConfigManager::GetNodesXML(const QString &Key, bool Recursive, bool RelativeNames,
                                         bool JustNames)
{
    TConfigNodes nodes;
    if (Recursive)
        GetRecursiveChildNodes(Key, nodes, true, true, false);
    else
        GetChildNodes(Key, nodes, false);
    try {
        TzqConfigTools config;
        // Every entry bears the same name, "Node", so repeated names must be allowed here, unlike
        // in GetNodeXML.
        config.AllowMultiParams = true;
        for (const TConfigNode &n : std::as_const(nodes))
            config.AddConfigParam(QStringLiteral("Node"),
                                  Variant(!RelativeNames ? n.Key : (JustNames ? n.Name : n.RelKey)), false,
                                  false);
        return config.BuiltConfigString(QStringLiteral("zqNodes"), false, true, false);
    } catch (const Exception &e) {
        qCWarning(lcServices) << "configuration store: node list text of" << Key << "failed:" << e.Message;
        return {};
    }
}

// The parts are written one by one without a common transaction, so a false result can leave some
// values stored. A text that cannot be parsed changes nothing.
bool TzqConfigManager::SaveNodeXML(const QString &Key, const QByteArray &XML)
{
    TzqConfigTools config;
    QString root;
    if (!config.ParseConfigString(XML, root, false))
        return false;
    bool ok = true;
    QString firstFailure;
    for (const TzqConfigPart &part : std::as_const(config.ConfigList)) {
        if (!part.Active)
            continue;
        // The call stands first in the condition so that it runs for every active part, even after
        // a failure. Only the first failure's text is kept, as later calls may replace Message.
        if (!SetConfigValue(Key, part.Param, part.Value) && ok) {
            ok = false;
            firstFailure = Message;
        }
    }
    if (!ok)
        Message = firstFailure;
    return ok;
}

// --- path texts -------------------------------------------------------------------------------

bool TzqConfigManager::GetNodeParts(const QString &Key, TStringList &NodeParts)
{
    NodeParts.Clear();
    QStringList parts = PrepareKey(Key).split(u'/');
    // A prepared key such as "A/B/" splits into "A", "B" and an empty piece, which is dropped
    // here. An empty key splits into one empty piece, so there is always something to remove and
    // the result is an empty list.
    parts.removeLast();
    for (const QString &p : std::as_const(parts))
        NodeParts.Add(p);
    return true;
}

// The name returned is that of the deepest node: "A/B/" gives "B". An empty key gives an empty
// text.
QString TzqConfigManager::GetTopNodeName(const QString &Key)
{
    QStringList parts = PrepareKey(Key).split(u'/');
    parts.removeLast();
    return parts.isEmpty() ? QString() : parts.last();
}

QString TzqConfigManager::GetShortPath(const QString &Path, qint32 MaxLen)
{
    if (Path.size() <= MaxLen)
        return Path;
    const QString top = GetTopNodeName(Path);
    QString rest = Path;
    QString prefix;
    qsizetype c = rest.indexOf(u'/') + 1;
    // The 4 is the length of ".../". For "alpha/beta/gamma/delta" and MaxLen 20 the limit is 20 -
    // 5 - 4 = 11: "alpha/" fits with 6, adding "beta/" makes 11 and stops, and the result is
    // "alpha/.../delta". The last name is never cut, so a long one can exceed MaxLen.
    while (c > 0 && c + prefix.size() < MaxLen - top.size() - 4) {
        prefix += rest.left(c);
        rest = rest.mid(c);
        c = rest.indexOf(u'/') + 1;
    }
    return prefix + QStringLiteral(".../") + top;
}

bool TzqConfigManager::IsNameSpaceNode(const QString &Key)
{
    static const std::array<const char *, 11> kNameSpaces = {
        "TALVO/RESOURCES/",           "TALVO/SCRIPTS/ADDINS/",  "TALVO/SCRIPTS/AUTOMATION/",
        "TALVO/SCRIPTS/COMPONENTS/",  "TALVO/SCRIPTS/FIELDS/",  "TALVO/SCRIPTS/INCLUDES/",
        "TALVO/SCRIPTS/PORTAL/",      "TALVO/SCRIPTS/PROCESS/", "TALVO/SCRIPTS/RECOGNITION/",
        "TALVO/SCRIPTS/REMOTEQUERY/", "TALVO/SCRIPTS/FELGAR/"};
    const QString k = UpperCaseStr(PrepareKey(Key));
    // Every text starts with the empty text, so without this an empty key would count as a name
    // space.
    if (k.isEmpty())
        return false;
    // The test asks whether the name space starts with the key, not the reverse. "TALVO/SCRIPTS/"
    // and "TALVO/SCRIPTS/FIELDS/" are therefore both true, while a node below
    // "TALVO/SCRIPTS/FIELDS/" is not.
    for (const char *ns : kNameSpaces)
        if (QString::fromLatin1(ns).startsWith(k))
            return true;
    return false;
}

QString TzqConfigManager::HarnPathToWindowsPath(const QString &Path)
{
    QString s = Path;
    return s.replace(u'/', u'\\');
}

// --- context help and formats -----------------------------------------------------------------

bool TzqConfigManager::Check4ContextHelp(const QString &Key, QString &HelpBuffer, TContextHelpArea &CHArea)
{
    CHArea = CH_None;
    try {
        // The reads below address their nodes by id, so the ids must be filled first.
        InitClassNodeIds();
        // The system text has precedence; the customer's is read only when this one is empty.
        // CHArea tells which was found and stays CH_None when neither was.
        HelpBuffer = GetConfigValue(KId_ClassesContextHelpSys.toString(), Key, rtl::Variant(QString()), false)
                         .toString();
        if (!HelpBuffer.isEmpty()) {
            CHArea = CH_System;
        } else {
            HelpBuffer =
                GetConfigValue(KId_ClassesContextHelpCus.toString(), Key, rtl::Variant(QString()), false)
                    .toString();
            if (!HelpBuffer.isEmpty())
                CHArea = CH_Customer;
        }
        return !HelpBuffer.isEmpty();
    } catch (...) {
        // Exceptions end here even with RaiseExceptions set, so a failed help lookup looks to the
        // caller like a missing help text, apart from Message.
        Message = exceptionText(std::current_exception());
        qCWarning(lcServices) << "configuration store: context help:" << Message;
        HelpBuffer.clear();
        return false;
    }
}

TFormatSettings TzqConfigManager::GetHarnFormatSettings()
{
    InitClassNodeIds();
    // These values serve as the defaults for the reads below, so a format that is not stored keeps
    // the one created here.
    TFormatSettings fs = TFormatSettings::Create();
    const QString node = KId_ClassesLocale.toString();
    auto text = [&](const char *name, QString &field) {
        field = GetConfigValue(node, QString::fromLatin1(name), Variant(field), true).toString();
    };
    auto separator = [&](const char *name, QChar &field) {
        // Separators are stored as ANSI bytes rather than as text. Only the first byte is used, so
        // a stored comma followed by a space gives a comma; an empty value leaves the separator
        // unchanged.
        const QByteArray stored =
            GetConfigValue(node, QString::fromLatin1(name), Variant(rtl::UnicodeToAnsi(QString(field))), true)
                .toByteArray();
        if (!stored.isEmpty())
            field = rtl::AnsiToUnicode(stored.left(1)).at(0);
    };
    text("ShortDateFormat", fs.ShortDateFormat);
    text("LongDateFormat", fs.LongDateFormat);
    text("ShortTimeFormat", fs.ShortTimeFormat);
    text("LongTimeFormat", fs.LongTimeFormat);
    separator("DecimalSeparator", fs.DecimalSeparator);
    separator("ThousandSeparator", fs.ThousandSeparator);
    separator("DateSeparator", fs.DateSeparator);
    separator("TimeSeparator", fs.TimeSeparator);
    return fs;
}

} // namespace zq
