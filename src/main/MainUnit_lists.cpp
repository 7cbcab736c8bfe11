// The bindings list's drop (pages reordered within a binding or moved into another) and the
// context menu of the stack and bindings lists with its scan commands.

#include "client/zqDovraHelper.h"
#include "client/zqDovraList.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/TickClock.h"

#include <QtCore/QPersistentModelIndex>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

using namespace mainwin_p;

namespace {

qint32 focusedRowOf(TzqWorkList *list)
{
    return list ? list->CurrentRow() : -1;
}

// The binding of a page; empty for a page the core does not know or that is in none.
TIdType bindingOfPage(TzqDovraTools &core, const QString &pageId)
{
    dovra::TzqBlob blob;
    if (!core.GetBlobInfoStructure(TIdType(pageId), blob) || !blob.Tacked)
        return {};
    return blob.TackId;
}

} // namespace

void TMainForm::BindingsListViewDragDrop(TzqWorkList *Source, qint32 TargetRow)
{
    TzqDovraTools &core = *d->core;
    TzqWorkList *list = d->bindingsList;
    // A drop on no row has no target binding.
    if (Source != list || TargetRow < 0 || TargetRow >= list->RowCount() || list->RowSelected(TargetRow))
        return;
    bool changed = false;
    {
        struct Repaint
        {
            TzqWorkList *list;
            ~Repaint() { list->viewport()->update(); }
        } repaint{list};
        // Bindings before pages, given back in the other order (the locks' declaration order).
        WriteLock tackLock(core.TackLock);
        WriteLock blobLock(core.BlobLock);

        const QString kind = ListItemKind(list, TargetRow);
        TIdType target;
        if (kind == u"B")
            target = bindingOfPage(core, ListItemId(list, TargetRow));
        else if (kind == u"T")
            target = TIdType(ListItemId(list, TargetRow));
        else
            throw Exception(QStringLiteral("invalid drop target"));
        const qint32 slot = target.toString().trimmed().isEmpty() ? -1 : core.GetTackIntId(target);
        if (slot < 0)
            return;
        // Without the right to move pages between bindings they may only be reordered within their
        // own: every selected page is checked, not only the focused one.
        if (!core.Permissions.Bindings_PageReallocation)
            for (qint32 row = 0; row < list->RowCount(); ++row)
                if (list->RowSelected(row) && ListItemKind(list, row) == u"B") {
                    const TIdType owner = bindingOfPage(core, ListItemId(list, row));
                    if (!owner.toString().trimmed().isEmpty() && owner != target)
                        return;
                }

        const qint32 highest = core.GetMaxTackBlobSortId(target);
        core.UnSelectAllBlobs();
        const bool expanded = core.Tacks.at(slot).State == TzqTackState::zqTS_Opened;
        // The insertion point as a row that follows removals: rows above it go away below.
        QPersistentModelIndex before(list->Items()->index(TargetRow, 0));
        if (kind == u"T") {
            before = QPersistentModelIndex();
            for (qint32 row = TargetRow + 1; row < list->RowCount() && !before.isValid(); ++row)
                if (ListItemKind(list, row) == u"T")
                    before = QPersistentModelIndex(list->Items()->index(row, 0));
        }

        // The selected pages go to the target. Header rows stay: a binding keeps its row until it
        // is deleted for having no page left.
        QList<TIdType> pages;
        QList<TIdType> owners{target};
        for (qint32 row = 0; row < list->RowCount();) {
            if (!list->RowSelected(row) || ListItemKind(list, row) != u"B") {
                ++row;
                continue;
            }
            const TIdType id(ListItemId(list, row));
            const qint32 i = core.GetBlobIntId(id);
            if (i >= 0) {
                dovra::TzqBlob &blob = core.Blobs[i];
                if (!owners.contains(blob.TackId))
                    owners.append(blob.TackId);
                blob.Selected = true;
                blob.TackId = target;
                pages.append(id);
            }
            RemoveListItem(list->Items(), row);
        }

        if (expanded) {
            qint32 at = before.isValid() ? before.row() : -1;
            for (const TIdType &id : std::as_const(pages)) {
                const qint32 row = core.AddBlobItemToListView(list->Items(), id, at);
                if (at >= 0)
                    at = row + 1;
            }
            core.UpdateBlobSortIdsFromListView(list->Items(), target, true);
        } else {
            qint32 next = highest;
            for (const TIdType &id : std::as_const(pages)) {
                const qint32 i = core.GetBlobIntId(id);
                if (i < 0)
                    continue;
                dovra::TzqBlob &blob = core.Blobs[i];
                blob.SortId = ++next;
                blob.Changes.SortId = true;
                blob.Changes.Ticks = GetTickCount();
            }
        }
        core.SortTackBlobsListBySortOrder(target);
        core.ChangeSelectedBlobs(zqQS_Unknown, target.toByteArray());
        core.UnSelectAllBlobs();
        changed = true;

        core.TackLifeCycle.SettleTackPages(owners);
    }
    if (changed) {
        SetTabStates();
        SetButtonStates();
    }
}

// ---- Context menu of the stack and bindings lists ----

void TMainForm::buildDocContextMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("DocContextPopupMenu"));
    d->controls.insert(menu->objectName(), menu);
    menu->addAction(Action(TzqCommand::BindingScanMItem));
    for (TzqWorkList *list : {d->stackList, d->bindingsList}) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, [this, list, menu](const QPoint &at) {
            DocContextPopupMenuPopup(list);
            menu->popup(list->viewport()->mapToGlobal(at));
        });
    }
}

void TMainForm::DocContextPopupMenuPopup(TzqWorkList *List)
{
    d->popupList = List;
    const qint32 row = focusedRowOf(List);
    const bool pageRow = row >= 0 && ListItemKind(List, row) == u"B";
    if (QAction *scan = Action(TzqCommand::BindingScanMItem))
        scan->setEnabled(d->core->Permissions.Documents_Scan &&
                         (List == d->stackList || List == d->bindingsList) && pageRow);
}

void TMainForm::ScanAtPopupRow(TzqScanTask Task)
{
    TzqDovraTools &core = *d->core;
    QAction *scanButton = Action(TzqCommand::ScanButton);
    TzqWorkList *list = d->popupList;
    if (!scanButton || !scanButton->isEnabled() || !list)
        return;
    const qint32 row = focusedRowOf(list);
    if (row < 0 || ListItemKind(list, row) != u"B")
        return;
    const TIdType id(ListItemId(list, row));
    const qint32 slot = core.GetBlobIntId(id);
    dovra::TzqBlob blob;
    if (slot < 0 || !core.GetBlobInfoStructure(id, blob))
        return;
    // A stack page has no binding: its pages go to the stack.
    Scan(Task, Task == TzqScanTask::zqST_Replace ? slot : -1,
         blob.Tacked ? blob.TackId.toByteArray() : QByteArray());
}

} // namespace zq
