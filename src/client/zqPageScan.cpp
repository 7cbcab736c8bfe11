// Scanning from the client: the active scanner profile and one scan into the stack or a tack.

#include "client/zqPageScan.h"
#include "client/Logging.h"
#include "client/zqBlobStore.h"
#include "client/zqCoreHelpers.h"
#include "client/zqDovraList.h"
#include "client/zqDovraScanEngine.h"
#include "client/zqIndexMask.h"
#include "client/zqJobHandOver.h"
#include "client/zqPaths.h"
#include "client/zqProfileStore.h"
#include "client/zqSessionHost.h"
#include "client/zqStatusHost.h"
#include "client/zqTackLifeCycle.h"

#include "platform/rtl/RtlMath.h"
#include "system/zqFiles.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtCore/QTime>

#include <algorithm>
#include <functional>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// Index counts from zero, so the page in hand is included: Index 0 of 3 gives 33, Index 2 gives
// 100. A Count of 0 gives 100 instead of dividing by zero.
double percentOf(qsizetype Index, qsizetype Count)
{
    return Count > 0 ? double(qint32(DelphiRound(double(Index + 1) / double(Count) * 100.0))) : 100.0;
}

// The one test Scan uses for a usable page: for the hourly count, the take-over, the check that a
// replaced page has a successor, and the list of pages the server kept. An active, enabled page
// with an error is what Scan counts as failed.
bool goodPage(const TzqScanBlob &Blob)
{
    return Blob.Active && !Blob.Disabled && !Blob.Error;
}

// A scanned page shown in the viewer from the list that holds it: the stack, or the bindings (a
// scan into a binding, or a replaced page of one).
void showScannedPage(TzqWindowHost &Window, const TzqComponentPool &Pool, const TIdType &BlobId)
{
    // The stack is searched before the bindings and the first list holding the page wins. A list
    // that is null counts as not holding it, and a page found in neither leaves the viewer as it
    // is.
    const std::pair<TzqDovraList *, TzqWorkStack> lists[] = {
        {Pool.StackListView, TzqWorkStack::zqWS_Stack}, {Pool.BindingsListView, TzqWorkStack::zqWS_Tacks}};
    for (const auto &[list, stack] : lists)
        if (const qint32 row = list ? list->RowOf(BlobId.toString()) : -1; row >= 0) {
            Window.ShowListPage(stack, row);
            return;
        }
}

} // namespace

// Fits as many whole items as the panel holds after taking off 6 pixels, then spreads the rest
// over them. Width 800: 794 / 256 holds 3 items, and 794 / 3 rounds to 265. Height 600: 594 / 286
// holds 2, so 297. Height 200 holds none and gives 0, which also keeps the division from having a
// zero divisor.
QSize TzqPageScan::ScanStripSpacing(qint32 Width, qint32 Height)
{
    auto spacing = [](qint32 extent, qint32 step) {
        const qint32 items = (extent - 6) / step;
        return items > 0 ? qint32(DelphiRound(double(extent - 6) / items)) : 0;
    };
    return QSize(spacing(Width, 256), spacing(Height, 286));
}

// i is a position in ScanProfiles, not a count of usable profiles: a deleted profile keeps its
// slot with Active off, so the range check alone is not enough.
void TzqPageScan::LoadScanProfile(qint32 i)
{
    if (i < 0 || i >= m_profiles.ScanProfiles.size() || !m_profiles.ScanProfiles.at(i).Active)
        throw Exception(QStringLiteral("selected scan profile is inactive"));
    const TzqScannerProfile &p = m_profiles.ScanProfiles.at(i);
    // A simulation has a path as its device, which is shortened to 40 characters; the others show
    // resolution and pixel type. A profile "Office" at 200 dpi in monochrome reads "Office (200dpi
    // MONOCHROME)".
    const QString text = p.Technology == TzqScannerTechnology::zqST_Simulation
                             ? TzqFiles::ShortPath(p.Device, 40)
                             : QString::number(p.Resolution) + QStringLiteral("dpi ") +
                                   TzqProfileStore::GetPixelTypeStr(p.PixelType);
    m_status.SetStatusbarText(1, p.Name + QStringLiteral(" (") + text + u')', 7, -1);
    m_engine->SetScanProfile(p);
}

// Keeps the engine's profile while one is selected and unchanged. Otherwise the choice goes from
// the engine's selection to the application's profile, then the first active default, then the
// first active one, and LoadScanProfile hands it to the engine.
void TzqPageScan::PrepareScanProfile()
{
    if (!m_engine->SelectedScanProfile.isEmpty() && !m_engine->ScanProfileChanged)
        return;
    if (m_profiles.GetScannerProfilesCount() == 0)
        throw Exception(QStringLiteral("no active scanner profiles found!"));
    qint32 i = m_engine->SelectedScanProfile.isEmpty()
                   ? -1
                   : m_profiles.GetScannerProfileId(m_engine->SelectedScanProfile);
    if (i < 0)
        i = m_profiles.GetScannerProfileId(m_app.YonxApplication.ScanProfile);
    if (i < 0) {
        for (qint32 k = 0; k < m_profiles.ScanProfiles.size() && i < 0; ++k)
            if (m_profiles.ScanProfiles.at(k).Active && m_profiles.ScanProfiles.at(k).Default)
                i = k;
        // The count checked above makes sure this loop finds a profile if nothing earlier did, so
        // LoadScanProfile gets a valid index.
        for (qint32 k = 0; k < m_profiles.ScanProfiles.size() && i < 0; ++k)
            if (m_profiles.ScanProfiles.at(k).Active)
                i = k;
    }
    LoadScanProfile(i);
}

// Runs in three stages: work out the target list and row, scan with the desktop locked and the
// compiler threads stopped, then settle the pages. Settling means updating the replaced blob,
// taking the good pages over, or deleting them on the server when the user declines. An exception
// reaches the caller after the scope guard has put the window back.
bool TzqPageScan::Scan(TzqScanTask ScanTask, qint32 ReplaceBlobId, const QByteArray &TackId)
{
    const bool replace = ScanTask == TzqScanTask::zqST_Replace;
    // The checks come before the scope guard is set up, so raising here leaves the window, the
    // batch flag and the cache untouched. The index is used again after the scan, so Blobs must
    // keep its order until then.
    if (replace && (ReplaceBlobId < 0 || ReplaceBlobId >= m_store.Blobs.size()))
        throw Exception(QStringLiteral("invalid blob id to replace"));
    if (m_profiles.GetScannerProfilesCount() == 0)
        throw Exception(QStringLiteral("no active scanner profiles found!"));

    // Where the pages go.
    const TIdType tack(TackId);
    const bool tackMode = !blankId(tack);
    TzqDovraList *list = tackMode ? m_pool.BindingsListView : m_pool.StackListView;
    const qint32 focused = list ? list->Current() : -1;
    qint32 insertAt = -1;
    if (tackMode) {
        // A tack scan needs a focused row to find its place. Without one, or without a list,
        // nothing has been started yet and false is returned.
        if (focused < 0)
            return false;
        // New pages go to the end of the focused tack, which is just before the next row of kind
        // "T". With row 2 focused, pages in rows 3 and 4 and a "T" in row 5, insertAt becomes 5.
        // If no such row follows, it stays -1.
        if (ScanTask == TzqScanTask::zqST_Default) {
            const qint32 count = ListItemCount(list);
            for (qint32 row = focused + 1; row < count && insertAt < 0; ++row)
                if (ListItemKind(list, row) == u"T")
                    insertAt = row;
        } else {
            insertAt = focused;
        }
    } else {
        // With no focused row there is nothing to insert before. Changing the task itself, not
        // just the row, also makes takeOver skip the renumbering meant for inserts.
        if (ScanTask == TzqScanTask::zqST_Insert && focused < 0)
            ScanTask = TzqScanTask::zqST_Default;
        if (ScanTask == TzqScanTask::zqST_Insert)
            insertAt = focused;
    }

    // Turned off by an exception or by the user's No. The scope guard reads the final value to
    // decide whether the focus moves.
    bool result = true;
    TIdType firstAdded;
    // A scan inside a running batch (a script's scan during an import) hands the flag back to it.
    const bool outerBatch = m_batchActive;
    // The replaced page's cache files wait here until a new page has taken its place on the server.
    QString keptCache;
    // The folder the files came from. keptCache itself doubles as the flag: empty means nothing is
    // set aside.
    QString keptCacheOf;
    // Restore true moves the old files back, false drops them with their folder. It runs once
    // after the scan and again from the scope guard; the first run empties keptCache, so the
    // second does nothing.
    auto returnKeptCache = [&](bool Restore) {
        if (keptCache.isEmpty())
            return;
        WriteLock lock(m_store.BlobLock);
        QDir kept(keptCache);
        for (const QString &file : kept.entryList(QDir::Files)) {
            const QString target = keptCacheOf + file;
            // QFile::rename does not overwrite, so a file the scan has already written under the
            // same name must go first.
            if (Restore && QFile::exists(target) && !QFile::remove(target))
                qCWarning(lcClient) << "cache file" << target << "cannot be given back its old content";
            if (Restore && !QFile::rename(kept.filePath(file), target))
                qCWarning(lcClient) << "cache file" << target << "of a kept page is not restored";
        }
        if (!kept.removeRecursively())
            qCWarning(lcClient) << "folder" << keptCache << "of a replaced page's cache stays";
        keptCache.clear();
    };
    // Runs on every way out from here on, exceptions included. It captures by reference and so
    // sees the final result, keptCache and insert state. The cache files go back before the
    // desktop is enabled, so the user cannot act on a page whose files are still set aside.
    const auto restore = qScopeGuard([&] {
        returnKeptCache(true);
        if (TzqWindowHost *window = m_status.Window())
            window->RestoreScanView();
        if (TzqWindowHost *window = m_status.Window())
            window->EnableDesktop();
        // The focus moves only after success: to the bindings list for a tack, to the next index
        // field for the stack.
        if (result) {
            if (tackMode && m_pool.BindingsListView)
                m_pool.BindingsListView->RequestFocus();
            else if (!tackMode)
                m_mask.JumpToNextHeaderIndexField(-1);
        }
        m_batchActive = outerBatch;
        m_status.CloseWaitForm();
        // Pending events are handled only once the batch flag, the desktop and the wait form are
        // back to normal.
        QCoreApplication::processEvents();
        if (TzqWindowHost *window = m_status.Window())
            window->RepaintWindow(true);
    });
    // The scanned pages Wanted picks go into the store and the list at the insertion point.
    auto takeOver = [&](const std::function<bool(const TzqScanBlob &)> &Wanted) {
        const TzqScanBlobs &scanned = m_engine->Blobs;
        // Sort ids continue after the highest one in the store. They count added pages, not
        // scanned ones, so skipped pages leave no gap: with a maximum of 17 and the second of
        // three pages refused, the others get 18 and 19.
        const qint32 first = m_store.GetMaxBlobSortId() + 1;
        qint32 added = 0;
        for (qsizetype i = 0; i < scanned.size(); ++i) {
            const TzqScanBlob &b = scanned.at(i);
            m_status.SetWaitFormText(m_status.GetFormattedTag(QStringLiteral("STATUS_IMPORTSCANS")),
                                     percentOf(i, scanned.size()));
            if (!Wanted(b))
                continue;
            m_store.AddBlob(b.Id, tack, first + added, b.Name, b.Extension,
                            TzqFiles::GetMIMEType(
                                m_paths.GetBlobCachePath(b.Id) + b.Id.toString() + b.Extension, QString()),
                            qint32(b.Size), b.TimeStamp, zqQS_Idle, false);
            // The first page taken is the one shown at the end; while firstAdded is blank the
            // viewer is left alone.
            if (added == 0)
                firstAdded = b.Id;
            ++added;
            const qint32 row = m_store.AddBlobItemToListView(list, b.Id, insertAt);
            // Moves the insertion point past the new row so the pages keep their scan order: a
            // page put in row 4 sends the next to row 5. An insertAt of -1 stays -1.
            if (insertAt >= 0)
                insertAt = row + 1;
        }
        m_store.UnSelectAllBlobs();
        TzqBlobStore::UnSelectAllListViewItems(m_pool.StackListView);
        TzqBlobStore::UnSelectAllListViewItems(m_pool.BindingsListView);
        if (tackMode)
            m_tacks.SettleTackPages({tack});
        // Inserted pages carry the highest sort ids but stand in the middle of the list, so the
        // ids are rewritten from the list order and saved. In a default scan the new pages follow
        // the existing ones, and their ids already fit.
        if (ScanTask == TzqScanTask::zqST_Insert) {
            m_store.UpdateBlobSortIdsFromListView(list, tack, false);
            m_status.SetWaitFormText(m_status.GetFormattedTag(QStringLiteral("STATUS_SAVEDOCCHANGES")), 100);
            m_tacks.SaveBlobChanges();
        }
        if (TzqWindowHost *window = m_status.Window(); window && !blankId(firstAdded))
            showScannedPage(*window, m_pool, firstAdded);
    };
    try {
        m_status.SetWaitFormText(m_status.GetFormattedTag(QStringLiteral("STATUS_PREPARESCANNING")), 0,
                                 m_status.GetFormattedTag(QStringLiteral("STATUS_SCANNING")));
        if (TzqWindowHost *window = m_status.Window())
            window->PrepareScanView(m_engine->ScanProfile.Preview && !replace);
        if (TzqWindowHost *window = m_status.Window())
            window->DisableDesktop();
        PrepareScanProfile();
        m_jobs.StopCompilerThreads();
        // m_batchActive refers to the caller's flag, so others see it at once. The scope guard
        // sets it back to outerBatch, not to false.
        m_batchActive = true;
        // The engine keeps this callback after Scan returns, so it captures only this and no local
        // variable.
        m_engine->PreviewCallBack = [this](const QString &FileName, qint32 PageNum) {
            if (TzqWindowHost *window = m_status.Window())
                window->ShowPreview(FileName, PageNum);
        };

        // Read before the scan, as the engine's starting point; takeOver asks for the maximum
        // again when it numbers the pages.
        const qint32 maxSortId = m_store.GetMaxBlobSortId();
        // This inner block exists to restart the compiler threads on a failure; the outer one
        // records the failure for the scope guard.
        try {
            m_engine->YonxSessionId = m_jobs.Settings().SessionId.toString();
            m_engine->YonxServerUrl = m_jobs.Settings().ServerUrl;
            m_engine->YonxQueue = m_app.YonxQueue;
            m_engine->UserName = m_jobs.Settings().UserName;
            m_engine->AllowPlainHttp = m_session.SessionClient().AllowPlainHttp;
            // A blank id gives the root of the blob cache, without the one-digit folder that a
            // real id adds.
            m_engine->BlobCachePath = m_paths.GetBlobCachePath(TIdType());
            m_engine->TempPath = m_paths.GetImportPath();
            m_engine->FailedPath = m_paths.GetFailedPagesPath();
            // Any answer but No keeps the pages. The question names their number and the target
            // folder, and lists the files as details.
            m_engine->OnKeepLeftoverPages = [this](const QStringList &Files) {
                return m_status.zqShowMessage(
                           m_status
                               .GetMetaTag(QStringLiteral("SCANLEFTOVERPAGESQUEST"),
                                           QStringLiteral("An earlier scan left %1 pages that did not "
                                                          "reach the server. Keep them in %2?"))
                               .arg(Files.size())
                               .arg(m_paths.GetFailedPagesPath()),
                           Files.join(u'\n'), mtConfirmation, {mbYes, mbNo}) != mrNo;
            };
            if (replace) {
                TzqBlob &blob = m_store.Blobs[ReplaceBlobId];
                const QString id = blob.Id.toString().trimmed();
                const QString folder = m_paths.GetBlobCachePath(blob.Id);
                {
                    // The lock covers moving the files and clearing the results together, so no
                    // one who takes BlobLock sees old results beside missing files. It is released
                    // before the scan, which can take long.
                    WriteLock lock(m_store.BlobLock);
                    // Set aside, not deleted: the page keeps them when no new page replaces it.
                    const QString aside = m_paths.GetTempPath() + QStringLiteral("replaced-") + id + u'/';
                    // Leftovers of an earlier replace of the same page would otherwise be mixed in
                    // and given back as this page's files.
                    if (QDir(aside).exists() && !QDir(aside).removeRecursively())
                        qCWarning(lcClient) << "folder" << aside << "of an earlier replace stays";
                    // If the folder cannot be made, keptCache stays empty and the loop below
                    // deletes the files instead of moving them; there is then nothing to give
                    // back.
                    if (QDir().mkpath(aside)) {
                        keptCache = aside;
                        keptCacheOf = folder;
                    }
                    // The folder is shared by all blobs whose ids start with the same digit, so
                    // the filter on the full id keeps the other pages' files out of this.
                    for (const QString &file : QDir(folder).entryList({id + u'*'}, QDir::Files))
                        if (!(keptCache.isEmpty() ? QFile::remove(folder + file)
                                                  : QFile::rename(folder + file, aside + file)))
                            qCWarning(lcClient)
                                << "cache file" << folder + file << "of a replaced page stays";
                    blob.RecoResults.clear();
                    blob.CompilerStatus = TzqBlobCompilerStatus();
                }
                m_engine->Scan(quint32(maxSortId), false, blob.Id, tack);
            } else {
                m_engine->Scan(quint32(maxSortId), true, TIdType(), tack);
            }

            // Inactive or disabled pages count as neither. Of five pages with one disabled and one
            // in error, good is 3 and failed is 1.
            qint32 good = 0;
            qint32 failed = 0;
            for (const TzqScanBlob &b : std::as_const(m_engine->Blobs)) {
                if (goodPage(b))
                    ++good;
                else if (b.Active && !b.Disabled)
                    ++failed;
            }
            // Indexed by the hour at which the scan ended, 0 to 23. Counted before the question
            // below, so pages the user then declines are still in the statistics.
            m_statistics[size_t(QTime::currentTime().hour())].Scans += good;
            // Asked only when a page failed. No leads to the deletion branch below; any other
            // answer carries on with the good pages.
            if (failed > 0 &&
                m_status.zqShowMessage(m_status.GetFormattedTag(QStringLiteral("IMPORTEXCEPTIONIMPORTQUEST")),
                                       QString(), mtError, {mbYes, mbNo}) == mrNo)
                result = false;
            if (replace) {
                // Only a page that reached the server under the blob's id took its place; otherwise
                // the server still holds the old page, and the cache gets its files back.
                const TIdType replacedId = m_store.Blobs.at(ReplaceBlobId).Id;
                // A good page under another id does not count, because the server would still hold
                // the old picture under the blob's own id.
                const bool taken =
                    std::any_of(m_engine->Blobs.cbegin(), m_engine->Blobs.cend(),
                                [&](const TzqScanBlob &b) { return goodPage(b) && b.Id == replacedId; });
                returnKeptCache(!taken);
            }
        } catch (...) {
            m_jobs.StartCompilerThreads();
            throw;
        }
        m_jobs.StartCompilerThreads();

        const TzqScanBlobs &scanned = m_engine->Blobs;
        if (result && replace) {
            // The blob's file data comes from the first good page of the scan.
            const auto first = std::find_if(scanned.cbegin(), scanned.cend(), goodPage);
            TIdType id;
            {
                // The compiler threads are running again by now, so the blob is changed under the
                // lock. The viewer is called after it is released.
                WriteLock lock(m_store.BlobLock);
                TzqBlob &blob = m_store.Blobs[ReplaceBlobId];
                id = blob.Id;
                if (first != scanned.cend()) {
                    blob.Extension = first->Extension;
                    blob.MimeType = TzqFiles::GetMIMEType(first->Path, QString());
                    blob.Size = qint32(first->Size);
                    blob.Date = first->TimeStamp;
                    blob.Cached = true;
                } else {
                    // No page arrived: the server still holds the old file, which is fetched again.
                    qCWarning(lcClient) << "replace scan of" << id.toString() << "delivered no page";
                    blob.Cached = false;
                }
                // Thumbnail, zones and recognition results were made from the old picture, so they
                // go whether or not a new page arrived.
                blob.ThumbData.clear();
                blob.SCOZones.clear();
                blob.RecoResults.clear();
                m_jobs.PriorityBlobId = id;
            }
            if (TzqWindowHost *window = m_status.Window()) {
                showScannedPage(*window, m_pool, id);
                window->RepaintStack();
            }
        } else if (result) {
            takeOver([](const TzqScanBlob &b) { return goodPage(b); });
        } else {
            // Pages the server keeps (a deletion it refuses or that fails) stay where the scan put
            // them, and the list shows them; the page a replace scan was to replace is not deleted.
            const TIdType replacedId = replace ? m_store.Blobs.at(ReplaceBlobId).Id : TIdType();
            QSet<QString> kept;
            QStringList reasons;
            for (qsizetype i = 0; i < scanned.size(); ++i) {
                const TzqScanBlob &b = scanned.at(i);
                m_status.SetWaitFormText(m_status.GetFormattedTag(QStringLiteral("STATUS_DELETEDOCS")),
                                         percentOf(i, scanned.size()));
                // Pages in error are tried as well, since they may have reached the server. The
                // replaced id is left out because deleting it would remove the page itself, not
                // just the new scan.
                if (!b.Active || b.Disabled || (replace && b.Id == replacedId))
                    continue;
                // Caught page by page, so that one refused deletion does not stop the rest.
                try {
                    m_session.SessionClient().DeleteBlob(b.Id);
                } catch (const Exception &e) {
                    // A page that never reached the server cannot be deleted there.
                    qCInfo(lcClient) << "scanned page" << b.Id.toString()
                                     << "not deleted on the server:" << e.Message;
                    // Only usable pages are kept and reported; a failed page that cannot be
                    // deleted is just logged.
                    if (goodPage(b)) {
                        kept.insert(b.Id.toString());
                        reasons << b.Name + QStringLiteral(": ") + e.Message;
                    }
                }
            }
            if (!kept.isEmpty()) {
                // Only the pages still on the server enter the store and the list. Scan returns
                // false even so, as the user declined the scan.
                takeOver([&](const TzqScanBlob &b) { return goodPage(b) && kept.contains(b.Id.toString()); });
                (void)m_status.zqShowMessage(
                    m_status
                        .GetMetaTag(QStringLiteral("SCANPAGESNOTDELETED"),
                                    QStringLiteral("%1 scanned pages could not be deleted on the server; "
                                                   "they stay and are shown in the list."))
                        .arg(kept.size()),
                    reasons.join(u'\n'), mtWarning, {mbOK}); // one button
            }
        }
    } catch (...) {
        // Set before the exception leaves, so the scope guard does not move the focus.
        result = false;
        throw;
    }
    return result;
}

} // namespace zq::dovra
