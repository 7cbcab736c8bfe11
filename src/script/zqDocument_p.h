#pragma once

// Not interface: the document object's state, shared by its implementation files.

#include "script/zqDocument.h"

#include <mutex>

namespace zq {

struct TzqDocument::Impl
{
    std::unique_ptr<TzqQueueTools> QueueTools;
    std::unique_ptr<TzqQueueManager> QueueManager;
    std::unique_ptr<TzqYonxManager> YonxManager;
    // Guards only the first creation of the two stores.
    std::mutex CheckLock;
    QString FClassVersion = QStringLiteral("2.0.1");
    bool FIncludeProcessOptions = false;
    bool FIncludeBlobData = true;
    TzqDocumentOrigin FOrigin = TzqDocumentOrigin::zqDO_Unknown;
    QString FFileName;
    QString FMessage;

    TzqQueueManager &queueManager();
    TzqYonxManager &yonxManager();
    // The origin and file name after a successful load or save.
    void settle(TzqDocumentOrigin Origin, const QString &FileName);
    // Deletes one blob file when it lies below the document's folder or a blob folder.
    void deleteBlobFile(const QString &Link) const;
};

} // namespace zq
