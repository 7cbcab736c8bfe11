#pragma once

// Scanning from the client: the active scanner profile, and one scan through the scan engine into
// the stack, into a tack, or into a page it replaces. The compiler threads stop while the scanner
// runs and the desktop is locked. GUI thread only.

#include "client/zqDovraZQT.h"

#include <QtCore/QByteArray>
#include <QtCore/QSize>

#include <memory>

namespace zq::dovra {

class TzqBlobStore;
class TzqIndexMask;
class TzqJobHandOver;
class TzqPaths;
class TzqProfileStore;
class TzqScanEngine;
class TzqSessionHost;
class TzqStatusHost;
class TzqTackLifeCycle;

class TzqPageScan
{
public:
    // Engine: the core's scan engine; Statistics: the scans counted per hour; BatchActive: set
    // while the scan runs.
    TzqPageScan(TzqSessionHost &Session, TzqStatusHost &Status, const TzqApplication &App,
                TzqBlobStore &Store, const TzqPaths &Paths, const TzqProfileStore &Profiles,
                TzqJobHandOver &Jobs, TzqTackLifeCycle &Tacks, const TzqComponentPool &Pool,
                const std::unique_ptr<TzqScanEngine> &Engine, TzqIndexMask &Mask, TzqStatistics &Statistics,
                bool &BatchActive)
        : m_session(Session), m_status(Status), m_app(App), m_store(Store), m_paths(Paths),
          m_profiles(Profiles), m_jobs(Jobs), m_tacks(Tacks), m_pool(Pool), m_engine(Engine), m_mask(Mask),
          m_statistics(Statistics), m_batchActive(BatchActive)
    {}
    TzqPageScan(const TzqPageScan &) = delete;
    TzqPageScan &operator=(const TzqPageScan &) = delete;

    // Raises "selected scan profile is inactive".
    void LoadScanProfile(qint32 i);
    // Raises "no active scanner profiles found!".
    void PrepareScanProfile();
    // One scan into the stack (TackId empty) or into a tack; ReplaceBlobId: the index in Blobs of the
    // blob a replace task scans into. True when the scanned pages were taken over.
    [[nodiscard]] bool Scan(TzqScanTask ScanTask, qint32 ReplaceBlobId, const QByteArray &TackId);
    // The spacing of the scan's thumbnail strip (items of 255 x 255 pixels) in an image panel of
    // that size; 0 in a direction that holds no whole item.
    [[nodiscard]] static QSize ScanStripSpacing(qint32 Width, qint32 Height);

private:
    TzqSessionHost &m_session;
    TzqStatusHost &m_status;
    const TzqApplication &m_app;
    TzqBlobStore &m_store;
    const TzqPaths &m_paths;
    const TzqProfileStore &m_profiles;
    TzqJobHandOver &m_jobs;
    TzqTackLifeCycle &m_tacks;
    const TzqComponentPool &m_pool;
    const std::unique_ptr<TzqScanEngine> &m_engine;
    TzqIndexMask &m_mask;
    TzqStatistics &m_statistics;
    bool &m_batchActive;
};

} // namespace zq::dovra
