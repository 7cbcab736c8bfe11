// The application tree and the queue counts last seen.

#include "client/zqApplicationList.h"
#include "client/Logging.h"
#include "client/zqBlobStore.h"
#include "client/zqCoreHelpers.h"
#include "client/zqPaths.h"
#include "client/zqSessionHost.h"
#include "client/zqStatusHost.h"

#include "system/zqRegistry.h"
#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxPermissions.h"

#include <QtCore/QHash>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// The registry key of a queue's last-seen counts; empty for an id that names no key.
QString stateKey(const TIdType &queueId)
{
    const QString id = queueId.toString().trimmed();
    // The id becomes the last part of the key's path, so one that fails the check gets no key.
    // writeQueueState then writes nothing, and lastSeen answers with the current count.
    if (!TzqPaths::IsValidId(id)) {
        qCWarning(lcClient) << "queue id" << id << "names no registry key; its counts are not kept";
        return {};
    }
    return kApplicationsKey + id;
}

// The current count is also the fallback. A queue without stored counts therefore compares as
// equal and does not get the picture for new content.
qint32 lastSeen(const QString &key, const QString &name, qint32 current)
{
    if (key.isEmpty())
        return current;
    return qint32(settingNumber(
        TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, key, name, Variant(current)), current, name));
}

// Builds the tree for one run of selectApplication. It holds references only, so it must not
// outlive the tree, the client or the others it was made from.
struct TreeBuilder
{
    const TzqApplication &app;
    TzqStatusHost &status;
    TzqYonxClientTools &client;
    const TzqYonxPermissions &rights;
    TzqAppTree &tree;

    void setImages(TzqAppTreeNode *node, qint32 image, qint32 selected)
    {
        node->ImageIndex = image;
        node->SelectedIndex = selected;
    }

    // Compares Data.Name and not the caption, which may carry counts. Below the top level the
    // class must match as well; top nodes are found by name alone.
    TzqAppTreeNode *findExisting(TzqAppTreeNode *parent, const QString &element, TzqQueueClass cls)
    {
        if (parent) {
            for (const auto &child : parent->Children)
                if (child->Data.Name == element && child->Data.QueueClass == cls)
                    return child.get();
            return nullptr;
        }
        for (const auto &top : tree.TopNodes())
            if (top->Data.Name == element)
                return top.get();
        return nullptr;
    }

    // With details on, a scan queue with 3 stack pages, 1 reserve page and 12 documents reads
    // "Name (3/1/12)", any other class "Name (12)". Counts that are all zero are left out, and
    // stack queues show the plain name.
    QString queueCaption(const TzqYonxQueue &q, TzqQueueClass cls) const
    {
        if (q.StackProcessing || !app.Options.ShowDetailedAppList)
            return q.DisplayName;
        if (cls == zqQC_Scan) {
            if (q.StackBlobCount == 0 && q.ReserveBlobCount == 0 && q.DocumentCount == 0)
                return q.DisplayName;
            return q.DisplayName + QStringLiteral(" (") + QString::number(q.StackBlobCount) + u'/' +
                   QString::number(q.ReserveBlobCount) + u'/' + QString::number(q.DocumentCount) + u')';
        }
        if (q.DocumentCount == 0)
            return q.DisplayName;
        return q.DisplayName + QStringLiteral(" (") + QString::number(q.DocumentCount) + u')';
    }

    // Shared by queue nodes, stack nodes and the "New stack" node. The queue id set here is what
    // lets a leaf survive the clean-up in selectApplication.
    void queueData(TzqAppNodeObject &data, const TzqYonxQueue &q)
    {
        data.Description = q.Description;
        data.QueuePath = q.Name;
        data.QueueId = q.Id;
    }

    // Takes one part off the path per call and goes down with the rest. For a queue /r/DOVRA/Inv
    // the path is "r/DOVRA/Inv/": "r" is dropped at depth 0, "DOVRA" becomes the group "Capture"
    // at depth 1, and "Inv" at depth 2 has no rest and becomes the queue's node.
    void insert(TzqAppTreeNode *parent, const QString &path, qint32 depth, const TzqYonxQueue &q,
                TzqQueueClass cls)
    {
        const qsizetype slash = path.indexOf(u'/');
        QString element = slash < 0 ? path : path.left(slash);
        // Ends the recursion when the path is used up, so a queue whose node already exists adds
        // nothing.
        if (element.isEmpty())
            return;
        const QString rest = slash < 0 ? QString() : path.mid(slash + 1);
        if (depth == 0) {
            insert(nullptr, rest, 1, q, cls);
            return;
        }
        if (depth == 1) {
            // Matched in any case and renamed before the search below, so "Dovra" and "DOVRA"
            // share one "Capture" node. The class chosen here is handed down to everything under
            // it; below other names it stays as the caller gave it.
            const QString upper = element.toUpper();
            if (upper == u"DOVRA") {
                element = QStringLiteral("Capture");
                cls = zqQC_Scan;
            } else if (upper == u"KESTROV") {
                element = QStringLiteral("Validation");
                cls = zqQC_Validation;
            }
        }
        if (TzqAppTreeNode *existing = findExisting(parent, element, cls)) {
            insert(existing, rest, depth + 1, q, cls);
            return;
        }
        // Only a path that ends at depth 2 or deeper makes a queue node; nodes above get neither
        // queue data nor an action.
        const bool queueNode = depth >= 2 && rest.isEmpty();
        TzqAppTreeNode *node = tree.Add(parent, queueNode ? queueCaption(q, cls) : element);
        TzqAppNodeObject &data = node->Data;
        data.Name = element;
        data.QueueClass = cls;
        if (queueNode) {
            data.DisplayName = q.DisplayName;
            queueData(data, q);
            data.DocumentCount = q.DocumentCount;
            data.StackBlobCount = q.StackBlobCount;
            data.ReserveBlobCount = q.ReserveBlobCount;
            data.StackProcessing = q.StackProcessing;
            data.Action = zqQA_Open;
        } else {
            data.DisplayName = element;
            data.Action = zqQA_None;
        }

        if (!rest.isEmpty()) {
            setImages(node, 0, 1);
            insert(node, rest, depth + 1, q, cls);
        } else if (q.StackProcessing) {
            setImages(node, 0, 1);
            if (rights.Stacks_Add) {
                const QString caption =
                    status.GetMetaTag(QStringLiteral("NEWSTACK"), QStringLiteral("New stack"));
                TzqAppTreeNode *newStack = tree.Add(node, caption);
                newStack->Data.Name = caption;
                newStack->Data.DisplayName = caption;
                queueData(newStack->Data, q);
                newStack->Data.QueueClass = cls;
                newStack->Data.StackProcessing = true;
                newStack->Data.Action = zqQA_NewStack;
                setImages(newStack, 8, 8);
            }
            for (const TzqYonxStack &stack : client.GetStackList(q.Name)) {
                TzqAppTreeNode *s = tree.Add(node, stack.Id);
                s->Data.Name = stack.Id;
                s->Data.DisplayName = stack.Id;
                queueData(s->Data, q);
                s->Data.QueueClass = cls;
                s->Data.DocumentCount = stack.DocumentCount;
                s->Data.StackBlobCount = stack.StackBlobCount;
                s->Data.ReserveBlobCount = stack.ReserveBlobCount;
                s->Data.StackProcessing = true;
                s->Data.StackId = stack.Id;
                s->Data.Action = zqQA_Open;
                // No counts are kept for a single stack, so the last-seen ones are zero: a stack
                // with content gets 7, an empty one 6.
                const qint32 image = TzqApplicationList::QueueImageIndex(
                    cls, stack.DocumentCount, stack.StackBlobCount, stack.ReserveBlobCount, 0, 0, 0);
                setImages(s, image, image);
            }
        } else {
            const QString key = stateKey(q.Id);
            const qint32 image = TzqApplicationList::QueueImageIndex(
                cls, q.DocumentCount, q.StackBlobCount, q.ReserveBlobCount,
                lastSeen(key, QStringLiteral("DocumentCount"), q.DocumentCount),
                lastSeen(key, QStringLiteral("StackBlobCount"), q.StackBlobCount),
                lastSeen(key, QStringLiteral("ReserveBlobCount"), q.ReserveBlobCount));
            setImages(node, image, image);
        }
    }
};

} // namespace

void TzqApplicationList::LoadYonxQueues()
{
    // m_sessionId is a reference, so a run after a new log-on picks up the renewed id here. It has
    // to be set before the requests below.
    m_session.SessionClient().SessionId = m_sessionId;
    // The application sessions registered on the queues outlive the new list: closing the open
    // application must still release its session.
    QHash<QString, TIdType> tokens;
    for (const TzqYonxQueue &q : std::as_const(m_session.SessionClient().Queues))
        if (!q.SessionToken.isEmpty())
            tokens.insert(q.Id.toString(), q.SessionToken);
    // The list in use stays until a new one has arrived whole.
    const auto before = m_session.SessionClient().Queues;
    m_session.SessionClient().Queues.clear();
    try {
        m_session.SessionClient().GetQueues("Dovra", false);
        m_session.SessionClient().GetQueues("Kestrov", true);
    } catch (...) {
        qCInfo(lcClient) << "queue list not renewed: the one before stays";
        // Puts back the whole list, session tokens included, even when only the second request
        // failed. The exception goes on to the caller, so that WithSession learns of it.
        m_session.SessionClient().Queues = before;
        throw;
    }
    // A queue without a remembered token keeps the one it arrived with.
    for (TzqYonxQueue &q : m_session.SessionClient().Queues)
        q.SessionToken = tokens.value(q.Id.toString(), q.SessionToken);
}

// 6 is an empty queue, 7 one with more than last seen, 5 one with content but nothing more. For a
// scan queue one grown count is enough: stack pages 5 after 4 give 7 although the documents stayed
// at 3. Other classes go by documents alone, and a drop from 5 to 2 gives 5.
qint32 TzqApplicationList::QueueImageIndex(TzqQueueClass QueueClass, qint32 Documents, qint32 StackBlobs,
                                           qint32 ReserveBlobs, qint32 LastDocuments, qint32 LastStackBlobs,
                                           qint32 LastReserveBlobs)
{
    if (QueueClass == zqQC_Scan) {
        if (Documents == 0 && StackBlobs == 0 && ReserveBlobs == 0)
            return 6;
        if (Documents > LastDocuments || StackBlobs > LastStackBlobs || ReserveBlobs > LastReserveBlobs)
            return 7;
        return 5;
    }
    if (Documents == 0)
        return 6;
    return Documents > LastDocuments ? 7 : 5;
}

void TzqApplicationList::SelectApplication(TzqAppTree &TreeView)
{
    m_session.WithSession([&] { selectApplication(TreeView); });
}

void TzqApplicationList::selectApplication(TzqAppTree &TreeView)
{
    // WithSession may run this a second time; starting from an empty tree keeps nodes from
    // appearing twice.
    TreeView.Clear();
    TreeView.ItemHeight = 20;
    LoadYonxQueues();
    TreeBuilder builder{m_app, m_status, m_session.SessionClient(), m_rights, TreeView};
    // A copy, because the builder calls the same client for the stacks while this loop runs.
    const TzqYonxQueues queues = m_session.SessionClient().Queues;
    for (const TzqYonxQueue &q : queues)
        builder.insert(nullptr, q.Name.mid(1) + u'/', 0, q, zqQC_Unknown);

    // Leaves that name no listed queue go; the last node stays.
    QList<TzqAppTreeNode *> nodes = TreeView.Nodes();
    // After a deletion the node list is fetched again, as the old one still holds the deleted
    // pointer. The index stays, since the next node has moved into its place.
    for (qint32 i = 0; i < nodes.size() - 1;) {
        TzqAppTreeNode *node = nodes.at(i);
        if (node->Children.empty() &&
            m_session.SessionClient().GetIntQueueId(node->Data.QueueId.toString()) < 0) {
            TreeView.Delete(node);
            nodes = TreeView.Nodes();
        } else {
            ++i;
        }
    }

    const bool open = m_app.Active;
    const TIdType openId = m_app.YonxApplication.Id;
    for (TzqAppTreeNode *node : TreeView.Nodes()) {
        // Also corrects a queue node that received children from a later, longer path and still
        // has its own count picture.
        if (!node->Children.empty()) {
            node->ImageIndex = 0;
            node->SelectedIndex = 1;
        }
        const qint32 level = node->Level();
        if (level == 0) {
            node->Expanded = true;
            continue;
        }
        if (!open || node->Data.QueueId != openId)
            continue;
        // A stack queue's node and its stacks share one queue id, so a leaf must match the stack
        // id too. The loop does not stop at a match: the last one found stays selected.
        if (node->Children.empty() && node->Data.StackId != m_app.StackId)
            continue;
        if (node->Parent)
            node->Parent->Expanded = true;
        TreeView.Selected = node;
        TreeView.SelectedFocused = true;
    }
}

void TzqApplicationList::writeQueueState(const TzqYonxQueue &Queue)
{
    const QString key = stateKey(Queue.Id);
    if (key.isEmpty())
        return;
    const auto hkcu = registry::HKEY_CURRENT_USER;
    bool ok = TzqRegistry::SetValue(hkcu, key, QStringLiteral("DocumentCount"), Variant(Queue.DocumentCount));
    // The call stands left of && so that it runs even after an earlier failure; the other way
    // round, one failed value would keep the rest from being written.
    ok = TzqRegistry::SetValue(hkcu, key, QStringLiteral("StackBlobCount"), Variant(Queue.StackBlobCount)) &&
         ok;
    ok = TzqRegistry::SetValue(hkcu, key, QStringLiteral("ReserveBlobCount"),
                               Variant(Queue.ReserveBlobCount)) &&
         ok;
    ok = TzqRegistry::SetValue(hkcu, key, QStringLiteral("Name"), Variant(Queue.Name)) && ok;
    ok = TzqRegistry::SetValue(hkcu, key, QStringLiteral("DisplayName"), Variant(Queue.DisplayName)) && ok;
    ok = TzqRegistry::SetValue(hkcu, key, QStringLiteral("Notified"), Variant(false)) && ok;
    if (!ok)
        qCWarning(lcClient) << "queue state of" << Queue.Name << "not fully written";
}

// An empty argument means every queue; an id that is not in the list is ignored. Once written, the
// counts are what lastSeen returns, so the queue no longer counts as grown.
void TzqApplicationList::SaveYonxQueueStates(const QString &Queue)
{
    if (Queue.isEmpty()) {
        for (const TzqYonxQueue &q : std::as_const(m_session.SessionClient().Queues))
            writeQueueState(q);
        return;
    }
    const qint32 i = m_session.SessionClient().GetIntQueueId(Queue);
    if (i >= 0)
        writeQueueState(m_session.SessionClient().Queues.at(i));
}

void TzqApplicationList::SaveCurrentYonxQueueState()
{
    const QString id = m_app.YonxApplication.Id.toString();
    // Without this check an empty id could reach SaveYonxQueueStates, where it stands for all
    // queues.
    const qint32 i = id.isEmpty() ? -1 : m_session.SessionClient().GetIntQueueId(id);
    if (i < 0)
        return;
    qint32 tacks = 0;
    qint32 stack = 0;
    qint32 reserve = 0;
    {
        // Both locks are held together, so documents and pages are counted at one moment, and they
        // are released before the registry is written. Code that takes both in the opposite order
        // could deadlock with this.
        ReadLock tackLock(m_store.TackLock);
        ReadLock blobLock(m_store.BlobLock);
        for (const TzqTack &t : std::as_const(m_store.Tacks))
            if (t.Active)
                ++tacks;
        for (const TzqBlob &b : std::as_const(m_store.Blobs)) {
            // A page already in a document is covered by the document count. Of the others, idle
            // ones count as stack and those on hold as reserve; pages in other states count
            // nowhere.
            if (!b.Active || b.Tacked)
                continue;
            if (b.State == zqQS_Idle)
                ++stack;
            else if (b.State == zqQS_OnHold)
                ++reserve;
        }
    }
    // The counts go into the client's list first, because SaveYonxQueueStates looks the queue up
    // there and writes what it finds.
    TzqYonxQueue &q = m_session.SessionClient().Queues[i];
    q.DocumentCount = tacks;
    q.StackBlobCount = stack;
    q.ReserveBlobCount = reserve;
    SaveYonxQueueStates(id);
}

} // namespace zq::dovra
