#pragma once

// The export of a binding to SAP on a bridge process's request: index fields from the mask, the
// binding's page files (image pages optionally joined into one PDF), the application's export
// service, and the result file the bridge reads. GUI thread only.

#include "client/zqDovraZQT.h"

#include <QtCore/QString>

namespace zq::dovra {

class TzqBlobStore;
class TzqPaths;
class TzqSessionHost;
class TzqStatusHost;

// What the export needs of the core that holds it: the binding in the mask, the mask's subject, and
// the page the compiler threads cache first.
class TzqSAPHost
{
public:
    virtual ~TzqSAPHost() = default;
    // Shows the tack in the mask.
    virtual void LoadTackIntoMask(const TIdType &TackId) = 0;
    // Reads the mask's values into the field records.
    [[nodiscard]] virtual QString GetSubject() const = 0;
    virtual void CacheBlobFirst(const TIdType &BlobId) = 0;
};

class TzqSAPExport
{
public:
    TzqSAPExport(TzqSAPHost &Host, TzqSessionHost &Session, TzqStatusHost &Status, TzqApplication &App,
                 TzqBlobStore &Store, const TzqPaths &Paths)
        : m_host(Host), m_session(Session), m_status(Status), m_app(App), m_store(Store), m_paths(Paths)
    {}
    TzqSAPExport(const TzqSAPExport &) = delete;
    TzqSAPExport &operator=(const TzqSAPExport &) = delete;

    // The SAP hand-over values of the start parameters.
    TzqSAPOptions SAPOptions;
    // How long SAPExport waits for a page the compiler threads have not cached yet (100 x 250 ms);
    // tests shorten it.
    qint32 SAPCacheWaitSteps = 100;
    qint32 SAPCacheWaitMs = 250;

    // The result file for the caller: SAPOptions.ResultXML, replaced whole or not at all. False when
    // it could not be written (logged).
    bool CreateSAPOLEResultXML(qint32 ReturnCode, const QString &DocId, const QString &Message);
    // Exports the shown binding (else the first active one) through the application's export
    // service; true only with a document id, IntExportedTackId then the tack's slot, else -1. Every
    // outcome, a raised error too, leaves its result file.
    bool SAPExport(qint32 &IntExportedTackId);

private:
    // Progress of one export step: the wait window with ShowBatchWindow, else status-bar panel 6.
    void progress(const QString &Status, const QString &PanelText);

    TzqSAPHost &m_host;
    TzqSessionHost &m_session;
    TzqStatusHost &m_status;
    TzqApplication &m_app;
    TzqBlobStore &m_store;
    const TzqPaths &m_paths;
};

} // namespace zq::dovra
