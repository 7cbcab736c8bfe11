#pragma once

// The batch operations on pages: files imported as pages (multi-page TIFFs split and PDFs turned
// into pictures when the application asks for it) or as documents, and the selected pages deleted
// or changed. Each marks the batch as running while it goes. Queue-server requests raise; after an
// expired session and a new log-on an operation goes on where it stopped. GUI thread only.

#include "client/zqDovraZQT.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zq::dovra {

class TzqBlobStore;
class TzqDovraList;
class TzqPaths;
class TzqSessionHost;
class TzqStatusHost;

class TzqBatchOperations
{
public:
    // App: the open application (its queue, options and shown page); Statistics: the imports
    // counted per hour; BatchActive: set while an operation runs.
    TzqBatchOperations(TzqSessionHost &Session, TzqStatusHost &Status, const TzqApplication &App,
                       TzqBlobStore &Store, const TzqPaths &Paths, TzqStatistics &Statistics,
                       bool &BatchActive)
        : m_session(Session), m_status(Status), m_app(App), m_store(Store), m_paths(Paths),
          m_statistics(Statistics), m_batchActive(BatchActive)
    {}
    TzqBatchOperations(const TzqBatchOperations &) = delete;
    TzqBatchOperations &operator=(const TzqBatchOperations &) = delete;

    // Each readable file a page of the stack, appended to ListView; the unreadable ones are named
    // in one message afterwards and stay where they are.
    void ImportBlobs(TzqDovraList *ListView, const QStringList &BlobList, bool DeleteSource);
    // Each file a document of the open stack.
    void ImportTacks(const QStringList &DocList, bool DeleteSource);
    void DeleteSelectedBlobs();
    // The page shown.
    void DeleteSelectedBlob();
    // State zqQS_Unknown and an empty TackId leave that value as it is.
    void ChangeSelectedBlobs(TzqQueueState State, const QByteArray &TackId);

private:
    void importBlobs(TzqDovraList *ListView, const QStringList &BlobList, bool DeleteSource);
    void importTacks(const QStringList &DocList, bool DeleteSource);
    void deleteSelectedBlobs();
    void changeSelectedBlobs(TzqQueueState State, const QByteArray &TackId);

    TzqSessionHost &m_session;
    TzqStatusHost &m_status;
    const TzqApplication &m_app;
    TzqBlobStore &m_store;
    const TzqPaths &m_paths;
    TzqStatistics &m_statistics;
    bool &m_batchActive;
    // Where an import interrupted by an expired session goes on: the prepared page files, the
    // sources to delete at the end and the next page to import; or the next document file.
    struct ImportProgress
    {
        bool prepared = false;
        qint32 base = 0;
        QStringList pages;
        QStringList sources;
        // Per page the index of the source it was made from in sources, -1 for a file of its own;
        // the sources one of whose pages was left out, which are never deleted; the folders, one per
        // source, that hold the pages made from it.
        QList<qint32> pageSource;
        QSet<qint32> incomplete;
        QStringList folders;
        qint32 next = 0;
        // "name: why" of each page file left out because it cannot be read.
        QStringList unreadable;
    } m_import;
    qint32 m_nextDocument = 0;
};

} // namespace zq::dovra
