#pragma once

// The tack life cycle: a tack (a document on the queue server) made from the selected stack pages,
// shown in the mask and saved from it, opened and closed in the bindings list, its page changes
// uploaded, and the tack released (exported), cancelled (its pages back to the stack) or deleted. List items
// are rows of the bindings list; "none" is -1. Queue-server requests raise; an expired session is renewed
// once. GUI thread only.

#include "client/zqDovraZQT.h"

#include "platform/rtl/Variant.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace zq::dovra {

class TzqBlobStore;
class TzqDovraList;
class TzqIndexMask;
class TzqPaths;
class TzqSessionHost;
class TzqStatusHost;

// What the tacks need of the core that holds them: the field scripts, the mask's document and the
// check of a stored one, the fields' history and training, and the queue counts kept.
class TzqTackHost
{
public:
    virtual ~TzqTackHost() = default;
    virtual void ExecuteFieldScripts(const QString &EventName, const QList<rtl::Variant> &InputValues) = 0;
    virtual void GetDocumentFromIndexMask(TDocumentQueueRecord &ADocument) = 0;
    virtual void SaveFieldHistory() = 0;
    virtual void InitFieldTraining() = 0;
    [[nodiscard]] virtual bool CheckTack(const TIdType &TackId, bool QuickCheck, bool CheckHeader,
                                         bool CheckTable) = 0;
    virtual void SaveCurrentYonxQueueState() = 0;
};

class TzqTackLifeCycle
{
public:
    // App: the open application (its queue, options, document and shown tack); Pool: the lists and
    // the table grid; UserName: the document's user.
    TzqTackLifeCycle(TzqTackHost &Host, TzqSessionHost &Session, TzqStatusHost &Status, TzqApplication &App,
                     TzqIndexMask &Mask, TzqBlobStore &Store, const TzqPaths &Paths,
                     const TzqComponentPool &Pool, const QString &UserName)
        : m_host(Host), m_session(Session), m_status(Status), m_app(App), m_mask(Mask), m_store(Store),
          m_paths(Paths), m_pool(Pool), m_userName(UserName)
    {}
    TzqTackLifeCycle(const TzqTackLifeCycle &) = delete;
    TzqTackLifeCycle &operator=(const TzqTackLifeCycle &) = delete;

    // A tack of the selected stack pages with the mask's document; false when the mask's check
    // fails. Raises when no page is selected.
    [[nodiscard]] bool CreateTack(TIdType &TackId, TDocumentQueueRecord &Document);
    [[nodiscard]] bool CreateTack(TIdType &TackId);
    // 0 no such tack, 1 done, 2 refused by the user.
    qint32 ToggleTack(TzqDovraList *ListView, const TIdType &TackId, bool ForceShow, bool AlignToTop);
    qint32 SelectTack(const TIdType &TackId);
    // The tack's document into the mask: from the server, which holds it for this operator while
    // shown, or (not FromServer) from the document cache when it is there. A tack that fails to
    // load leaves no tack shown and the mask empty and unchanged, then raises.
    void LoadTack(const TIdType &TackId, bool FromServer = true);
    bool UpdateTack(const TIdType &TackId, bool GetIndexMaskData);
    // 6 yes, 7 no, 2 cancel.
    qint32 AskUpdateTack(const TIdType &TackId);
    void ViewDocumentData(const TDocumentQueueRecord &Document);
    qint32 CloseTack(const TIdType &TackId, TzqDovraList *ListView, bool Lock);
    void CloseSelectedTack(TzqDovraList *ListView);
    void UnSelectAllTacks();
    [[nodiscard]] static qint32 GetTackListViewItem(const TIdType &TackId, TzqDovraList *ListView);
    void RefreshTacks();
    void RefreshTacksIndex();
    void SaveBlobChanges();
    void DeleteTack(const TIdType &TackId, bool UserAction, bool RemoveFromView);
    void DeleteAllTacks(bool UserAction);
    void CancelTack(const TIdType &TackId, bool RemoveFromView);
    void CancelAllTacks();
    [[nodiscard]] qint32 GetTackCount();
    [[nodiscard]] qint32 GetBlobCount(TzqQueueState State);
    [[nodiscard]] qint32 GetTacksBlobCount();
    [[nodiscard]] qint32 GetTackBlobCount(const TIdType &TackId) const;
    // Pages left or joined these tacks: in id order, one with no page left is deleted (by the user,
    // off the list), the others count their pages again.
    void SettleTackPages(QList<TIdType> TackIds);
    // The tack opened in the bindings list, its first page shown (for the main window and scripts).
    void ShowTack(const TIdType &TackId);
    void SelectAllTackBlobs(const TIdType &TackId);
    // Releases every tack that passes its check; the number released.
    qint32 ExportTacks();
    bool ExportOneTack(const TIdType &TackId, bool ShowStatus);

private:
    // Reads the bindings (and for single-document validation the first one's pages) from the server.
    void readTacks();
    // Runs Operation on the tack; a refusal of the server about it (another operator holds it,
    // released or removed it, or saved it after it was opened) is raised again in the operator's
    // words, naming the binding. A binding that no longer is on the server leaves the list.
    template <typename F> decltype(auto) worded(const TIdType &TackId, F &&Operation)
    {
        const QString name = bindingName(TackId);
        try {
            return Operation();
        } catch (const rtl::Exception &) {
            const QString text = refusalText(TackId, name);
            if (text.isEmpty())
                throw;
            throw rtl::Exception(text);
        }
    }
    // The name of a binding the operator sees: its subject, else its id.
    QString bindingName(const TIdType &TackId);
    // The words for the last refusal of the server about the tack; empty when the last request
    // was not refused for another operator's doing.
    QString refusalText(const TIdType &TackId, const QString &Name);
    // The words for a tack the server refused because one of its pages was taken into another
    // binding meanwhile (Message: the refusal); that page leaves the stack. Empty for another failure.
    QString takenPageText(const QString &Message);
    // The shown binding whose document could not be loaded: nothing of it stays in the mask, and
    // no command offers to write it.
    void notLoaded(const TIdType &TackId);
    // A binding gone from the server leaves the list, with its pages.
    void dropGoneTack(const TIdType &TackId);
    bool createTack(TIdType &TackId, TDocumentQueueRecord &Document);
    bool updateTack(const TIdType &TackId, bool GetIndexMaskData);
    void deleteTack(const TIdType &TackId, bool UserAction, bool RemoveFromView, bool KeepBlobs);
    void releaseTackRecords(const QStringList &TackIds);
    // The subjects of the tacks the server keeps marked for a later export run; empty for none.
    QStringList waitingSubjects(const QStringList &Waiting);
    // Tells the operator which released bindings wait (Subjects as waitingSubjects gave them).
    void tellWaiting(const QStringList &Subjects);
    qint32 exportTacks();
    bool exportOneTack(const TIdType &TackId, bool ShowStatus);
    // Every active tack in array order under the tack lock, with its subject and the operation in
    // the wait window; the numbers afterwards.
    void everyTack(const char *Operation, const std::function<void(const TIdType &Id)> &Step);

    TzqTackHost &m_host;
    TzqSessionHost &m_session;
    TzqStatusHost &m_status;
    TzqApplication &m_app;
    TzqIndexMask &m_mask;
    TzqBlobStore &m_store;
    const TzqPaths &m_paths;
    const TzqComponentPool &m_pool;
    const QString &m_userName;
};

} // namespace zq::dovra
