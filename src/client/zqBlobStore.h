#pragma once

// The blob and tack store: slot arrays whose records are in use while Active and freed in place
// (array order is the order of the tacks and, among pages of one sort id, of the pages), their
// loading from the queue server, lookups, selection and sort ids, and the items of the stack,
// reserve and bindings lists.
//
// Thread rule: Blobs and Tacks are guarded by BlobLock and TackLock (many readers or one writer;
// the holder may take them again). Where both are needed TackLock comes first and goes last;
// nobody takes TackLock while holding BlobLock. Worker threads hold a lock only while copying one
// record. Ids arguments are cut to 32 characters; lookups compare them exactly.

#include "client/zqDovraList.h"
#include "client/zqDovraZQT.h"

#include "platform/rtl/MREWSync.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace zq::dovra {

class TzqPaths;
class TzqSessionHost;
class TzqStatusHost;

class TzqBlobStore
{
public:
    // App: the open application (its queue, options and shown tack); DevMode: captions show ids.
    TzqBlobStore(TzqSessionHost &Session, TzqStatusHost &Status, const TzqApplication &App,
                 const TzqPaths &Paths, const bool &DevMode);
    TzqBlobStore(const TzqBlobStore &) = delete;
    TzqBlobStore &operator=(const TzqBlobStore &) = delete;

    rtl::MREWSync BlobLock;
    rtl::MREWSync TackLock;
    TzqBlobs Blobs; // BlobLock
    TzqTacks Tacks; // TackLock
    // The stack, reserve and bindings lists: item models, which the main window's views show.
    TzqDovraList StackList{QStringLiteral("StackListView"), true};
    TzqDovraList ReserveList{QStringLiteral("ReserveListView"), false};
    TzqDovraList BindingsList{QStringLiteral("BindingsListView"), true};

    // ---- Slots ----

    void InitBlob(qint32 i);
    void InitTack(qint32 i);
    void InitBlobs(); // 5000 slots
    void InitTacks(); // 1000 slots
    // The caller holds BlobLock for writing.
    [[nodiscard]] qint32 GetFreeBlobSlot(const QByteArray &Id);
    // The caller holds TackLock for writing.
    [[nodiscard]] qint32 GetFreeTackSlot(const QByteArray &Id, bool GetLastAvail);

    // ---- Adding and loading (queue-server requests; an expired session is renewed once) ----

    void AddBlob(const TIdType &BlobId, const TIdType &TackId, qint32 SortId, const QString &Name,
                 const QString &Extension, const QString &MimeType, qint32 Size, rtl::TDateTime Date,
                 TzqQueueState State, bool Upload);
    // AddBlob without the renewal: the caller's own retry covers it.
    void AddBlobOnce(const TIdType &BlobId, const TIdType &TackId, qint32 SortId, const QString &Name,
                     const QString &Extension, const QString &MimeType, qint32 Size, rtl::TDateTime Date,
                     TzqQueueState State, bool Upload);
    void LoadApplicationData(TzqBlobScopes BlobScopes, bool LoadBlobs, bool LoadTacks,
                             const QByteArray &TackId);
    void DeleteTempBlob(qint32 i, bool UserAction);
    void ResetRecognitionResults();

    // ---- List items ----

    // The new item's row; AfterItem -1 appends, else the item goes in before that row.
    qint32 AddBlobItemToListView(TzqDovraList *ListView, const TIdType &Id, qint32 AfterItem = -1);
    void InsertBlobItemToListView(TzqDovraList *ListView, const TIdType &Id, qint32 Index);
    static void AddTackItemToListView(TzqDovraList *ListView, const TIdType &Id);
    // The pages of one list (blank TackId: the stack's or the reserve's by State, else the tack's) in
    // the order it shows them: by rising sort id, pages of one sort id in array order. So the server
    // lists them when an application opens, and so every list built anew shows them.
    [[nodiscard]] QList<TIdType> ListedBlobs(TzqQueueState State, const TIdType &TackId);
    void LoadBlobListView(TzqDovraList *ListView, TzqQueueState State, bool Clear, bool Insert,
                          qint32 InsertIndex, const QByteArray &TackId);
    void LoadTackListView(TzqDovraList *ListView);
    static void SelectBlobInListView(TzqDovraList *ListView, const TIdType &BlobId, bool MakeVisible);
    static void UnSelectAllListViewItems(TzqDovraList *ListView);
    [[nodiscard]] static qint32 GetBlobListIndexFromListView(const TIdType &BlobId, TzqDovraList *ListView);

    // ---- Lookups and selection ----

    [[nodiscard]] qint32 GetBlobIntId(const TIdType &BlobId);
    // The caller holds TackLock.
    [[nodiscard]] qint32 GetTackIntId(const TIdType &TackId) const;
    [[nodiscard]] qint32 GetSelectedTackIntId() const;
    [[nodiscard]] bool GetBlobInfoStructure(const TIdType &BlobId, TzqBlob &Blob);
    [[nodiscard]] bool GetTackInfoStructure(const TIdType &TackId, TzqTack &Tack);
    void SelectBlob(const TIdType &BlobId);
    void UnSelectAllBlobs();
    void GetBlobSelectionFromListView(TzqDovraList *ListView);
    void GetBlobSelectionFromTack(const TIdType &TackId);
    [[nodiscard]] qint32 GetBlobSelectionCount();

    // ---- Sort ids ----

    [[nodiscard]] qint32 GetMaxBlobSortId();
    [[nodiscard]] qint32 GetMaxTackBlobSortId(const TIdType &TackId);
    void UpdateBlobSortIdsFromListView(TzqDovraList *ListView, const TIdType &TackId, bool SelectBlobs);
    void SyncBlobsAndListViewSortOrder(TzqDovraList *ListView);
    void SortTackBlobsListBySortOrder(const TIdType &TackId);

private:
    void loadApplicationData(TzqBlobScopes BlobScopes, bool LoadBlobs, bool LoadTacks,
                             const QByteArray &TackId);
    // Progress to the wait window while loading or with ShowBatchWindow, else to the status bar.
    void progressText(const QString &Text);

    TzqSessionHost &m_session;
    TzqStatusHost &m_status;
    const TzqApplication &m_app;
    const TzqPaths &m_paths;
    const bool &m_devMode;
};

} // namespace zq::dovra
