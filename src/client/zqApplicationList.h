#pragma once

// The application list: the queue server's queues as a tree of applications and stacks, and the
// queue counts last seen (HKCU, per application), which pick a queue's picture.

#include "client/zqDovraZQT.h"
#include "client/zqWindowHost.h"

#include <QtCore/QString>

namespace zq {
struct TzqYonxPermissions;
struct TzqYonxQueue;
} // namespace zq

namespace zq::dovra {

class TzqBlobStore;
class TzqSessionHost;
class TzqStatusHost;

class TzqApplicationList
{
public:
    // SessionId: the session the queue list is read in; Rights: whether stacks may be added.
    TzqApplicationList(TzqSessionHost &Session, TzqStatusHost &Status, const TzqApplication &App,
                       TzqBlobStore &Store, const TIdType &SessionId, const TzqYonxPermissions &Rights)
        : m_session(Session), m_status(Status), m_app(App), m_store(Store), m_sessionId(SessionId),
          m_rights(Rights)
    {}
    TzqApplicationList(const TzqApplicationList &) = delete;
    TzqApplicationList &operator=(const TzqApplicationList &) = delete;

    void LoadYonxQueues();
    // The tree of the queues; the open application's node selected. An expired session is renewed
    // once.
    void SelectApplication(TzqAppTree &TreeView);
    void SaveYonxQueueStates(const QString &Queue);
    void SaveCurrentYonxQueueState();
    // The image of a queue by its counts and the counts last seen.
    static qint32 QueueImageIndex(TzqQueueClass QueueClass, qint32 Documents, qint32 StackBlobs,
                                  qint32 ReserveBlobs, qint32 LastDocuments, qint32 LastStackBlobs,
                                  qint32 LastReserveBlobs);

private:
    void selectApplication(TzqAppTree &TreeView);
    static void writeQueueState(const TzqYonxQueue &Queue);

    TzqSessionHost &m_session;
    TzqStatusHost &m_status;
    const TzqApplication &m_app;
    TzqBlobStore &m_store;
    const TIdType &m_sessionId;
    const TzqYonxPermissions &m_rights;
};

} // namespace zq::dovra
