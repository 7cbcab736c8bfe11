// Work queues from the configuration tree, their lookups, counts, active stacks and the
// permission-object answer.

#include "yonx/zqYonxManager.h"

#include "platform/db/Database.h"
#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/TickClock.h"
#include "services/zqConfigManager.h"
#include "system/zqConfigTools.h"
#include "system/zqGraphics.h"
#include "text/zqTypes.h"
#include "yonx/Logging.h"
#include "yonx/zqYonxManager_p.h"

#include <QtCore/QHash>

#include <functional>
#include <optional>

using namespace zq::rtl;
using namespace zq::yonx_p;

namespace zq {

namespace {

// Root of the queue nodes. A queue's Parent value is appended to it as it stands, so that value
// has to bring its own leading slash.
const QString kQueuesRoot = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues");
// Callers may put this in front of a queue name; the names kept in the list do not carry it.
const QString kYonxPrefix = QStringLiteral("/YONX");

// The second property set handed over is empty, so props is the one source and def stands in for
// what it lacks. The typed readers below all go through here and convert the result.
Variant propertyOf(const TProperties &props, const QString &name, const Variant &def)
{
    return TzqConfigManager::GetPropertyValueByName(name, def, props, TProperties());
}

QString textOf(const TProperties &props, const QString &name, const QString &def = {})
{
    return TzqTypes::VarToStr(propertyOf(props, name, Variant(def)));
}

bool boolOf(const TProperties &props, const QString &name, bool def)
{
    return TzqTypes::VarToBoolean(propertyOf(props, name, Variant(def)));
}

qint32 intOf(const TProperties &props, const QString &name, qint32 def)
{
    return TzqTypes::VarToInteger(propertyOf(props, name, Variant(def)));
}

// Goes by the start of the visible name, ignoring case: "/Kestrov/Inbox" gives zqQT_Kestrov. A
// name that starts with none of the three prefixes is zqQT_Unknown.
TzqQueueType queueTypeOf(const QString &name)
{
    const QString upper = AnsiUpperCase(name);
    if (upper.startsWith(QStringLiteral("/KESTROV")))
        return TzqQueueType::zqQT_Kestrov;
    if (upper.startsWith(QStringLiteral("/DOVRA")))
        return TzqQueueType::zqQT_Dovra;
    if (upper.startsWith(QStringLiteral("/OKREL")))
        return TzqQueueType::zqQT_Okrel;
    return TzqQueueType::zqQT_Unknown;
}

// "/YONX/DOVRA/In" becomes "/DOVRA/In". The test is case-sensitive and the prefix is cut once, so
// "/yonx/DOVRA/In" comes back unchanged.
QString withoutYonxPrefix(const QString &name)
{
    return name.startsWith(kYonxPrefix) ? name.mid(kYonxPrefix.size()) : name;
}

} // namespace

// Builds a complete new list beside the current one and swaps it in as the last step. Whatever
// throws on the way ends in fail() with the current list still in place, so readers see either the
// old configuration or the new one, not a half-read mixture.
void TzqYonxManager::RefreshWorkQueueList()
{
    try {
        TzqConfigManager cfg(false, d->ConnectionString, QStringLiteral("zq_configuration"));
        // The constructor reports trouble through Message, so this has to be checked before the
        // first read.
        if (!cfg.Message.isEmpty())
            throw Exception(cfg.Message);
        cfg.CacheEnabled = true;
        TConfigNodes nodes;
        if (!cfg.GetRecursiveChildNodes(kQueuesRoot, nodes, true, true, false))
            throw Exception(cfg.Message);
        // Filled while no lock is held. Configuration reads may take long, and lookups go on with
        // the current list meanwhile.
        auto list = std::make_shared<TzqYonxWorkQueues>();
        list->reserve(nodes.size());
        for (const TConfigNode &node : std::as_const(nodes)) {
            TzqYonxWorkQueue q;
            q.Active = false;
            TProperties own;
            // A single unreadable node does not stop the refresh. It enters the list as an
            // inactive entry without a name, which the lookups do not hand out. An unreadable
            // parent further down, by contrast, cancels the whole update.
            if (!cfg.GetNodeProperties(node.Key, own, true, false, false)) {
                qCWarning(lcYonx) << "work queue node" << node.Key << "unreadable:" << cfg.Message;
                list->append(q);
                continue;
            }
            q.Id = TIdType(textOf(own, QStringLiteral("Id")).trimmed());
            // This relative, visible form of the key is what callers' queue names are compared
            // with, and what the queue type is read from.
            q.Name = TzqConfigManager::Convert2VisKey(node.RelKey);
            q.TopName = node.Name;
            q.Active = boolOf(own, QStringLiteral("Active"), false);
            q.QueueType = queueTypeOf(q.Name);
            // "DisplayName" has 11 characters; position 12 skips one separator and takes two
            // letters as the language, so "DisplayName_EN" is kept under "EN". The language is
            // stored as written and later compared exactly.
            for (const TProperty &p : std::as_const(own))
                if (p.Name.startsWith(QStringLiteral("DisplayName")))
                    q.DisplayName.append({p.Name.mid(12, 2), TzqTypes::VarToStr(p.Value)});
            // Inactive queues keep just their identity, type and display names. The remaining
            // settings stay at their defaults, so check Active before relying on them.
            if (q.Active) {
                // Properties marked shared come from the parent queue when one is named.
                const QString parent = textOf(own, QStringLiteral("Parent")).trimmed();
                // Declared outside the if below because pp may point to it until the end of this
                // block.
                TProperties parentProps;
                // Shared settings are read through pp, the queue's own through own. Switching a
                // line from one to the other changes what a queue with a parent inherits.
                const TProperties *pp = &own;
                if (!parent.isEmpty()) {
                    if (!cfg.GetNodeProperties(kQueuesRoot + parent, parentProps, true, false, false))
                        throw Exception(cfg.Message);
                    pp = &parentProps;
                    // The parent's description comes first, then a blank line, then the queue's
                    // own. An empty parent text adds no blank line.
                    QString description = textOf(parentProps, QStringLiteral("Description")).trimmed();
                    if (!description.isEmpty())
                        description += QStringLiteral("\r\n\r\n");
                    q.Description = description + textOf(own, QStringLiteral("Description"));
                } else {
                    q.Description = textOf(own, QStringLiteral("Description"));
                }
                // A missing property counts as "EXPORT", and the second argument is the fallback
                // for a word that names no task.
                q.Task = GetQueueTask(textOf(*pp, QStringLiteral("QueueTask"), QStringLiteral("EXPORT")),
                                      TzqQueueTask::zqQT_Export);
                q.Priority = intOf(*pp, QStringLiteral("Priority"), 0);
                q.ExportService = textOf(*pp, QStringLiteral("ExportService"));
                q.ExportScheme = textOf(*pp, QStringLiteral("ExportScheme"));
                q.ExportDestination = textOf(*pp, QStringLiteral("ExportDestination"));
                q.ExportSubject = textOf(*pp, QStringLiteral("ExportSubject"));
                q.ConversionScheme = textOf(*pp, QStringLiteral("ConversionScheme"));
                q.PreScriptScheme = textOf(*pp, QStringLiteral("PreScriptScheme"));
                q.PostScriptScheme = textOf(*pp, QStringLiteral("PostScriptScheme"));
                q.Project = textOf(*pp, QStringLiteral("Project"));
                q.DestinationQueue = textOf(*pp, QStringLiteral("DestinationQueue"));
                q.DestinationUser = textOf(*pp, QStringLiteral("DestinationUser"));
                q.CheckAppAccess = boolOf(*pp, QStringLiteral("CheckApplicationAccess"), true);
                // Read from the queue itself even when a parent is named, so queues sharing a
                // parent do not take over its hot folder.
                q.HotFolderPath = textOf(own, QStringLiteral("HotFolderPath"));
                // The default of true matters for the counts: GetWorkQueueSizes adds up all users'
                // work for such a queue, and the first pass of sapQueueIndex passes it over.
                q.SingleInstance = boolOf(*pp, QStringLiteral("SingleInstance"), true);
                q.SingleDocValidation = boolOf(*pp, QStringLiteral("SingleDocValidation"), false);
                q.StackProcessing = boolOf(*pp, QStringLiteral("StackProcessing"), false);
                // 0xFFFFFF is white whichever way round the red and blue bytes are read.
                q.Color = TzqGraphics::TColorToHex(intOf(own, QStringLiteral("BgColorBegin"), 0xFFFFFF));

                q.SAP.Active = boolOf(own, QStringLiteral("SAPOLEApplication"), false);
                // Stored in upper case because sapQueueIndex upper-cases what it is asked for and
                // then compares exactly. The logical system name below follows the same rule.
                q.SAP.UserName = AnsiUpperCase(textOf(own, QStringLiteral("SAPUser")));
                q.SAP.System = textOf(own, QStringLiteral("SAPSystem"));
                // The queue names a system, and the logical name comes from that system's own
                // node. The path is joined without a separator, so the SAPSystem value has to
                // start with a slash.
                q.SAP.LogicalSysName = AnsiUpperCase(TzqTypes::VarToStr(
                    cfg.GetConfigValue(QStringLiteral("/talvo/Software/Basics/SAP/Systems") + q.SAP.System,
                                       QStringLiteral("LogicalSystemName"), Variant(QString()), false)));
                q.SAP.ExportService = textOf(own, QStringLiteral("SAPExportservice"));
                q.SAP.PDFConversion = boolOf(own, QStringLiteral("SAPPDFConversion"), false);

                TzqTrainingOptions &t = q.Training;
                t.Available = boolOf(*pp, QStringLiteral("TrainingAvailable"), false);
                t.FelgarProject =
                    TzqConfigManager::Convert2VisKey(textOf(*pp, QStringLiteral("TrainingFelgarProject")));
                // Incomplete training settings switch training off for this queue and log a
                // warning; the queue itself stays active and the refresh goes on.
                if (t.Available && t.FelgarProject.isEmpty()) {
                    t.Available = false;
                    Log(zqLog_Warning, QStringLiteral("training for application ") + q.Name +
                                           QStringLiteral(" disabled - no felgar project assigned"));
                } else if (t.Available) {
                    const QString project =
                        QStringLiteral("/talvo/Software/talvo Felgar/Projects") + t.FelgarProject;
                    // Cut to 32 characters before the length test: a longer value is shortened and
                    // accepted, while one of 31 characters or fewer disables training below.
                    const QString projectId =
                        TzqTypes::VarToStr(
                            cfg.GetConfigValue(project, QStringLiteral("Id"), Variant(QString()), false))
                            .trimmed()
                            .left(32);
                    if (projectId.size() < 32) {
                        t.Available = false;
                        Log(zqLog_Warning, QStringLiteral("training for application ") + q.Name +
                                               QStringLiteral(" disabled - invalid felgar project id found"));
                    } else {
                        t.FelgarProjectId = TIdType(projectId);
                        t.Internal = boolOf(*pp, QStringLiteral("TrainingInternal"), true);
                        // The external settings are read from the project's node, not from the
                        // queue or its parent. With internal training they stay at their defaults.
                        if (!t.Internal) {
                            const auto value = [&](const char *name) {
                                return TzqTypes::VarToStr(cfg.GetConfigValue(
                                    project, QString::fromLatin1(name), Variant(QString()), false));
                            };
                            t.Processor = value("ExternalProcessor");
                            t.ExtProjectId = value("ExternalProjectId");
                            t.ExtFMScheme =
                                TzqConfigManager::Convert2VisKey(value("ExternalFieldMappingScheme"));
                            if (!t.ExtFMScheme.isEmpty()) {
                                TConfigNodes maps;
                                const QString mapRoot =
                                    QStringLiteral("/talvo/Schemes/Mappings") + t.ExtFMScheme;
                                // Mappings are optional: when the scheme's child nodes cannot be
                                // listed, or one of them cannot be read, those pairs are left out
                                // without an error.
                                if (cfg.GetChildNodes(mapRoot, maps, false))
                                    for (const TConfigNode &m : std::as_const(maps)) {
                                        TProperties mp;
                                        if (cfg.GetNodeProperties(m.Key, mp, true, false, false))
                                            t.Mappings.append({textOf(mp, QStringLiteral("Source")),
                                                               textOf(mp, QStringLiteral("Target"))});
                                    }
                            }
                        }
                    }
                }
            }
            list->append(q);
        }
        // An active queue may share its id with no other entry, not even an inactive one, since
        // lookups by id stop at the first match. Two inactive entries may share one, as unreadable
        // nodes do with their default ids. A duplicate rejects the whole new list.
        for (qsizetype i = 0; i < list->size(); ++i) {
            const TzqYonxWorkQueue &a = list->at(i);
            if (!a.Active)
                continue;
            for (qsizetype j = 0; j < list->size(); ++j)
                if (j != i && list->at(j).Id == a.Id)
                    throw Exception(
                        QStringLiteral("critical configuration exception: duplicate work queue id ") +
                        a.Id.toString() + QStringLiteral(" found for queue ") + a.Name +
                        QStringLiteral(" - update cancelled!"));
        }
        // Held just for the swap. Readers that already hold the old list keep it alive through
        // their own pointer.
        std::lock_guard lock(d->ConfigLock);
        d->WorkQueues = std::move(list);
    } catch (...) {
        fail(rtl::exceptionMessage(std::current_exception()));
    }
}

// Hands out a shared snapshot. The lock covers the copy of the pointer; the list behind it is not
// changed afterwards, so it can be read without a lock for as long as the pointer is held.
std::shared_ptr<const TzqYonxWorkQueues> TzqYonxManager::WorkQueues() const
{
    std::lock_guard lock(d->ConfigLock);
    return d->WorkQueues;
}

// Searches the list given and does not reload. The index is valid for that list alone.
qint32 TzqYonxManager::GetWorkQueueListId(const QString &QueueName, const TzqYonxWorkQueues &WorkQueues)
{
    const QString name = withoutYonxPrefix(QueueName);
    for (qsizetype i = 0; i < WorkQueues.size(); ++i) {
        const TzqYonxWorkQueue &q = WorkQueues.at(i);
        // Name or id will do. The first match decides: if it is inactive the answer is -1, and
        // later entries are not tried.
        if (q.Name == name || q.Id.sameText(name))
            return q.Active ? qint32(i) : -1;
    }
    return -1;
}

// Returns the index together with the snapshot it belongs to. A refresh may swap the list at any
// moment, so using the index on a list fetched separately could hit another queue.
std::pair<std::shared_ptr<const TzqYonxWorkQueues>, qint32>
TzqYonxManager::findWorkQueue(const QString &QueueName)
{
    const QString name = withoutYonxPrefix(QueueName);
    auto list = WorkQueues();
    // Tells two misses apart: -1 means known but inactive, which a reload is not needed for; no
    // value means unknown, which may be worth one.
    const auto indexIn = [&](const TzqYonxWorkQueues &l) -> std::optional<qint32> {
        for (qsizetype i = 0; i < l.size(); ++i)
            if (l.at(i).Name == name || l.at(i).Id.sameText(name))
                return l.at(i).Active ? qint32(i) : -1;
        return std::nullopt;
    };
    if (auto found = indexIn(*list))
        return {list, *found};
    if (name.isEmpty())
        return {list, -1};
    {
        // Unknown names reload the list, but a flood of them reloads it only now and then.
        std::lock_guard lock(d->ReloadLock);
        // With an interval of, say, 10000 ticks, an unknown name at tick 50000 reloads, one at
        // 55000 does not, and one at 60000 does again. Threads that waited for ReloadLock meet the
        // fresh time and skip their own reload.
        const quint32 now = TickCount();
        // ReloadedOnce lets the first unknown name through: LastUnknownReload starts at 0, which
        // the tick count may still be close to.
        if (!d->ReloadedOnce || TickDiff(d->LastUnknownReload, now) >= QueueReloadInterval) {
            d->ReloadedOnce = true;
            // Noted before the refresh, so a failing one also counts and is not repeated for every
            // unknown name.
            d->LastUnknownReload = now;
            RefreshWorkQueueList();
        }
    }
    // Fetched again even when this call did not reload, since another thread may have done so
    // while this one waited.
    list = WorkQueues();
    return {list, indexIn(*list).value_or(-1)};
}

qint32 TzqYonxManager::GetWorkQueueListId(const QString &QueueName)
{
    return findWorkQueue(QueueName).second;
}

// An unknown or inactive queue gives a default-constructed id. The snapshot is held in list while
// the id is copied out of it.
TIdType TzqYonxManager::GetWorkQueueId(const QString &QueueName)
{
    const auto [list, i] = findWorkQueue(QueueName);
    return i >= 0 ? list->at(i).Id : TIdType();
}

namespace {

// Two passes, so a queue open to several users wins over a personal one. If entry 0 is
// single-instance for ANNA on PRD and entry 1 is active, not single-instance and also on PRD, then
// "anna" on "prd" gets 1; without entry 1 she gets 0.
qint32 sapQueueIndex(const TzqYonxWorkQueues &list, const QString &User, const QString &LogicalSystem)
{
    const QString user = AnsiUpperCase(User);
    const QString system = AnsiUpperCase(LogicalSystem);
    // Inactive queues are never handed out, in either pass.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const TzqYonxWorkQueue &q = list.at(i);
        if (q.Active && q.SAP.Active && q.SAP.LogicalSysName == system && !q.SingleInstance)
            return qint32(i);
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        const TzqYonxWorkQueue &q = list.at(i);
        // The first queue set up for this user and system decides. If it is inactive the result is
        // -1, even when a later entry would match too.
        if (q.SAP.Active && q.SAP.UserName == user && q.SAP.LogicalSysName == system)
            return q.Active ? qint32(i) : -1;
    }
    return -1;
}

} // namespace

qint32 TzqYonxManager::GetSAPWorkQueueListId(const QString &User, const QString &LogicalSystem)
{
    return sapQueueIndex(*WorkQueues(), User, LogicalSystem);
}

// Takes one snapshot and uses it for both the search and the read, so the index cannot meet a
// different list.
TIdType TzqYonxManager::GetSAPWorkQueueId(const QString &User, const QString &LogicalSystem)
{
    const auto list = WorkQueues();
    const qint32 i = sapQueueIndex(*list, User, LogicalSystem);
    return i >= 0 ? list->at(i).Id : TIdType();
}

namespace {

// Adds up the work of each group of rows into the status slot gives for the group's row (skipped
// when it gives none): its documents waiting or on hold, and its pages in no document, idle ones
// on the stack and the others on the reserve. The rows are grouped by GroupBy, counted by its first
// column; Where, when given, narrows both queries and takes its values from Bindings.
void addWorkCounts(db::Connection &c, const QString &metaTable, const QString &blobTable, int timeout,
                   const QStringList &GroupBy, const QString &Where, const TzqSQLBindings &Bindings,
                   const std::function<TzqQueueStatus *(db::DataSet &)> &slot)
{
    // GroupBy must not be empty, as its first column is counted. COUNT leaves out NULL, so rows
    // without a value in that column add nothing.
    const QString groups = GroupBy.join(QStringLiteral(", "));
    const QString counted = GroupBy.constFirst();
    // Where is a bare condition without the WHERE word. The state and tack tests that follow are
    // in parentheses; without them their OR would let in rows the condition excludes.
    const QString narrowed = Where.isEmpty() ? QString() : Where + QStringLiteral(" AND ");
    {
        TzqSQLBindings bindings = Bindings;
        bindings.append({"IDLESTATE", Variant(QStringLiteral("IDLE"))});
        bindings.append({"ONHOLDSTATE", Variant(QStringLiteral("ONHOLD"))});
        auto q = OpenBoundQuery(
            c,
            QStringLiteral("SELECT ") + groups + QStringLiteral(", COUNT(") + counted +
                QStringLiteral(") AS DOCCOUNT FROM ") + metaTable + QStringLiteral(" WHERE ") + narrowed +
                QStringLiteral("(STATE = :IDLESTATE OR STATE = :ONHOLDSTATE) GROUP BY ") + groups,
            bindings, timeout);
        // Several rows can lead to the same status, one per user for instance, hence the adding
        // up. The caller has to supply statuses that start at zero.
        for (; !q->Eof(); q->Next())
            if (TzqQueueStatus *status = slot(*q))
                status->DocumentCount += q->FieldByName(QStringLiteral("DOCCOUNT")).AsInteger();
    }
    // A fresh copy of the caller's values, because this statement knows nothing of the two state
    // parameters of the first.
    TzqSQLBindings bindings = Bindings;
    bindings.append({"TACKID", Variant(QString())});
    auto q =
        OpenBoundQuery(c,
                       QStringLiteral("SELECT ") + groups + QStringLiteral(", STATE, COUNT(") + counted +
                           QStringLiteral(") AS BLOBCOUNT FROM ") + blobTable + QStringLiteral(" WHERE ") +
                           narrowed + QStringLiteral("(TACKID = :TACKID OR TACKID IS NULL) GROUP BY ") +
                           groups + QStringLiteral(", STATE"),
                       bindings, timeout);
    // STATE is part of the grouping so idle pages can be told from the rest: for one group, 4 idle
    // pages and 2 on hold give StackBlobCount 4 and ReserveBlobCount 2. A state word that is not
    // recognised counts towards the reserve.
    for (; !q->Eof(); q->Next())
        if (TzqQueueStatus *status = slot(*q)) {
            const qint32 n = q->FieldByName(QStringLiteral("BLOBCOUNT")).AsInteger();
            if (GetQueueState(q->FieldByName(QStringLiteral("STATE")).AsString(), zqQS_Unknown) == zqQS_Idle)
                status->StackBlobCount += n;
            else
                status->ReserveBlobCount += n;
        }
}

} // namespace

// Writes the counts into the caller's list, so pass a copy and not a shared snapshot.
void TzqYonxManager::GetWorkQueueSizes(const QString &User, TzqYonxWorkQueues &WorkQueues)
{
    // The table names are joined into the statement text, where they cannot be bound as values, so
    // they are checked first.
    checkTableNames();
    // Clears earlier counts; the new ones are added on top, and a queue without rows has to end at
    // zero.
    for (TzqYonxWorkQueue &q : WorkQueues)
        q.Status = TzqQueueStatus();
    const auto matching = [&](db::DataSet &row) -> TzqQueueStatus * {
        const QString queueId = row.FieldByName(QStringLiteral("QUEUEID")).AsString();
        for (TzqYonxWorkQueue &q : WorkQueues)
            if (q.Id.toString() == queueId) {
                // Shared queues count everyone's work, others just that of User. With 3 documents
                // of ANNA and 2 of BEN, a shared queue shows 5, while a personal one shows "anna"
                // 3.
                if (q.SingleInstance || q.SingleDocValidation ||
                    row.FieldByName(QStringLiteral("USERNAME"))
                            .AsString()
                            .compare(User, Qt::CaseInsensitive) == 0)
                    return &q.Status;
                return nullptr;
            }
        return nullptr;
    };
    addWorkCounts(CreateMyADOConnection(), MetaTableName, BlobTableName, CommandTimeout,
                  {QStringLiteral("QUEUEID"), QStringLiteral("USERNAME")}, QString(), {}, matching);
}

// Lists the stacks of one queue that have idle pages, each with its three counts. Stacks without
// idle pages are counted below as well but do not appear.
QByteArray TzqYonxManager::GetActiveStacksXML(const QString &QueueName)
{
    checkTableNames();
    const TIdType queueId = GetWorkQueueId(QueueName);
    const Variant queue(queueId.toString());
    db::Connection &c = CreateMyADOConnection();
    QStringList stacks;
    {
        auto q =
            OpenBoundQuery(c,
                           QStringLiteral("SELECT DISTINCT STACKID FROM ") + BlobTableName +
                               QStringLiteral(" WHERE QUEUEID = :QID AND STATE = :STATE ORDER BY STACKID"),
                           {{"QID", queue}, {"STATE", Variant(QStringLiteral("IDLE"))}}, CommandTimeout);
        for (; !q->Eof(); q->Next()) {
            const QString stack = q->FieldByName(QStringLiteral("STACKID")).AsString();
            // Trimmed for the test alone: the name goes on as stored, because it is the key the
            // counts are looked up by.
            if (!stack.trimmed().isEmpty())
                stacks << stack;
        }
    }
    // Each stack with its counts, counted as a queue's are. A list without them would show every
    // stack as empty.
    QHash<QString, TzqQueueStatus> counts;
    addWorkCounts(c, MetaTableName, BlobTableName, CommandTimeout, {QStringLiteral("STACKID")},
                  QStringLiteral("QUEUEID = :QID"), {{"QID", queue}}, [&](db::DataSet &row) {
                      // The pointer is used before the next row is asked for. It must not be kept
                      // longer, as a later insert may move the table's entries.
                      return &counts[row.FieldByName(QStringLiteral("STACKID")).AsString()];
                  });
    TzqConfigTools xml;
    for (const QString &stack : std::as_const(stacks)) {
        const qint32 slot = xml.AddConfigParam(QStringLiteral("Stack"), Variant(stack), false, false);
        // A stack without counted rows gets a default status here, without being added to the
        // table.
        const TzqQueueStatus status = counts.value(stack);
        xml.AddAttribute(slot, QStringLiteral("DocumentCount"), Variant(status.DocumentCount));
        xml.AddAttribute(slot, QStringLiteral("StackBlobCount"), Variant(status.StackBlobCount));
        xml.AddAttribute(slot, QStringLiteral("ReserveBlobCount"), Variant(status.ReserveBlobCount));
    }
    return xml.BuiltConfigString(QStringLiteral("zqStacks"), false, false, false);
}

QByteArray TzqYonxManager::ExtendVekPermObjectsXML(const QByteArray &XML, const QString &User,
                                                   const QString &LangCode)
{
    // Counted on a copy; the store's list then takes the counts as a new snapshot.
    TzqYonxWorkQueues counted = *WorkQueues();
    // The queries run on the copy before ConfigLock is taken, so slow counting does not block the
    // lookups.
    GetWorkQueueSizes(User, counted);
    {
        std::lock_guard lock(d->ConfigLock);
        // Starts from the list as it is now, not from the copy counted above: a refresh may have
        // come in between, and writing the copy back would undo it.
        auto next = std::make_shared<TzqYonxWorkQueues>(*d->WorkQueues);
        for (TzqYonxWorkQueue &q : *next)
            for (const TzqYonxWorkQueue &c : std::as_const(counted))
                if (c.Id == q.Id && c.Name == q.Name) {
                    // Matched by id and name together, as positions may have shifted. A queue that
                    // was not counted keeps the status it had.
                    q.Status = c.Status;
                    break;
                }
        d->WorkQueues = std::move(next);
    }
    TzqConfigTools in;
    QString root;
    // A parse failure is logged, not thrown; the answer is then built from whatever parts were
    // read.
    if (!in.ParseConfigString(XML, root, false))
        qCWarning(lcYonx) << "permission objects do not parse:" << in.Message;
    TzqConfigTools out;
    for (const TzqConfigPart &part : std::as_const(in.ConfigList)) {
        if (!part.Active)
            continue;
        const QString application = TzqTypes::VarToStr(part.Value);
        // Looked up in the counted copy, so the index fits it and unknown names cause no reload.
        // Objects whose queue is unknown or inactive drop out of the answer.
        const qint32 i = GetWorkQueueListId(application, counted);
        if (i < 0)
            continue;
        const TzqYonxWorkQueue &q = counted.at(i);
        // The node's own name serves when no display name exists for the language. In the loop, d
        // is a display name and hides the store's d.
        QString displayName = q.TopName;
        for (const TzqDisplayName &d : q.DisplayName)
            if (d.Language == LangCode) {
                displayName = d.Name;
                break;
            }
        // Keeps the incoming parameter name but replaces its value with the queue's description;
        // the application name moves to an attribute. The slot returned ties the attributes below
        // to this entry.
        const qint32 slot =
            TzqConfigTools::AddConfigParam(out.ConfigList, part.Param, Variant(q.Description), false);
        out.AddAttribute(slot, QStringLiteral("Id"), Variant(q.Id.toString()));
        out.AddAttribute(slot, QStringLiteral("Application"), Variant(application));
        out.AddAttribute(slot, QStringLiteral("DisplayName"), Variant(displayName));
        out.AddAttribute(slot, QStringLiteral("StackProcessing"), Variant(q.StackProcessing));
        out.AddAttribute(slot, QStringLiteral("Color"), Variant(q.Color));
        out.AddAttribute(slot, QStringLiteral("DocumentCount"), Variant(q.Status.DocumentCount));
        out.AddAttribute(slot, QStringLiteral("StackBlobCount"), Variant(q.Status.StackBlobCount));
        out.AddAttribute(slot, QStringLiteral("ReserveBlobCount"), Variant(q.Status.ReserveBlobCount));
    }
    return out.BuiltConfigString(root, false, false, false);
}

} // namespace zq
