// Scanning from the client: the active scanner profile and one scan into the stack or a tack.

#include "client/Logging.h"
#include "client/zqDovraHelper.h"
#include "client/zqDovraHelper_p.h"
#include "client/zqDovraList.h"
#include "client/zqDovraThreads.h"
#include "platform/rtl/RtlMath.h"

#include "system/zqFiles.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTime>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// Percentage for the wait form, counting the page at Index as done and rounded to a whole number:
// index 0 of 4 gives 25, index 0 of 3 gives 33, the last index gives 100. A count of zero returns
// 100 instead of dividing by it.
double percentOf(qsizetype Index, qsizetype Count)
{
    return Count > 0 ? double(qint32(DelphiRound(double(Index + 1) / double(Count) * 100.0))) : 100.0;
}

// A page can be taken over only if all three flags agree. An active, enabled page with Error set
// is not good, and Scan counts it as failed.
bool goodPage(const TzqScanBlob &Blob)
{
    return Blob.Active && !Blob.Disabled && !Blob.Error;
}

} // namespace

// Spreads the whole steps that fit into the extent, less 6, evenly over it, so the spacing grows
// to use up the remainder. A width of 900 leaves 894, room for 3 steps of 256, and gives 298; a
// height of 600 leaves 594, room for 2 steps of 286, and gives 297. An extent too small for one
// step, such as a width of 261, gives 0.
QSize TzqDovraTools::ScanStripSpacing(qint32 Width, qint32 Height)
{
    auto spacing = [](qint32 extent, qint32 step) {
        const qint32 items = (extent - 6) / step;
        return items > 0 ? qint32(DelphiRound(double(extent - 6) / items)) : 0;
    };
    return QSize(spacing(Width, 256), spacing(Height, 286));
}

// Takes an index into ScanProfiles. An index out of range, including the -1 of a search without a
// match, throws just like an inactive profile, before the status bar or the engine is touched.
void TzqDovraTools::LoadScanProfile(qint32 i)
{
    if (i < 0 || i >= ScanProfiles.size() || !ScanProfiles.at(i).Active)
        throw Exception(QStringLiteral("selected scan profile is inactive"));
    const TzqScannerProfile &p = ScanProfiles.at(i);
    const QString text =
        p.Technology == TzqScannerTechnology::zqST_Simulation
            ? TzqFiles::ShortPath(p.Device, 40)
            : QString::number(p.Resolution) + QStringLiteral("dpi ") + GetPixelTypeStr(p.PixelType);
    SetStatusbarText(1, p.Name + QStringLiteral(" (") + text + u')', 7, -1);
    ScanEngine->SetScanProfile(p);
}

// Leaves the engine's profile alone while one is selected and not marked as changed. Otherwise the
// choice falls in this order: the selected profile looked up again by name, the application's own
// profile, the first active default, the first active one.
void TzqDovraTools::PrepareScanProfile()
{
    if (!ScanEngine->SelectedScanProfile.isEmpty() && !ScanEngine->ScanProfileChanged)
        return;
    if (GetScannerProfilesCount() == 0)
        throw Exception(QStringLiteral("no active scanner profiles found!"));
    qint32 i =
        ScanEngine->SelectedScanProfile.isEmpty() ? -1 : GetScannerProfileId(ScanEngine->SelectedScanProfile);
    if (i < 0)
        i = GetScannerProfileId(ActiveApplication.YonxApplication.ScanProfile);
    // Reached only when neither name was found. Both loops stop at their first match because i is
    // then no longer negative, so the second one does nothing once a default was found.
    if (i < 0) {
        for (qint32 k = 0; k < ScanProfiles.size() && i < 0; ++k)
            if (ScanProfiles.at(k).Active && ScanProfiles.at(k).Default)
                i = k;
        for (qint32 k = 0; k < ScanProfiles.size() && i < 0; ++k)
            if (ScanProfiles.at(k).Active)
                i = k;
    }
    LoadScanProfile(i);
}

// Returns false when a tack is given but no row is focused, or when the operator declines a batch
// with failed pages; other failures leave as exceptions. Replace overwrites one existing blob, the
// other tasks add new blobs to the list and to Blobs.
bool TzqDovraTools::Scan(TzqScanTask ScanTask, qint32 ReplaceBlobId, const QByteArray &TackId)
{
    const bool replace = ScanTask == TzqScanTask::zqST_Replace;
    // ReplaceBlobId is a position in Blobs, not the blob's own Id, and is checked before any state
    // changes.
    if (replace && (ReplaceBlobId < 0 || ReplaceBlobId >= Blobs.size()))
        throw Exception(QStringLiteral("invalid blob id to replace"));
    if (GetScannerProfilesCount() == 0)
        throw Exception(QStringLiteral("no active scanner profiles found!"));

    // Where the pages go.
    const TIdType tack(TackId);
    const bool tackMode = !blankId(tack);
    TzqDovraList *list = tackMode ? ComponentPool.BindingsListView : ComponentPool.StackListView;
    const qint32 focused = list ? list->Current() : -1;
    qint32 insertAt = -1;
    if (tackMode) {
        if (focused < 0)
            return false;
        // Looks for the next "T" row below the focus and inserts in front of it: with "T" rows at
        // 0 and 3 and the focus on row 1, insertAt becomes 3. Without such a row it stays -1.
        if (ScanTask == TzqScanTask::zqST_Default) {
            const qint32 count = ListItemCount(list);
            for (qint32 row = focused + 1; row < count && insertAt < 0; ++row)
                if (ListItemKind(list, row) == u"T")
                    insertAt = row;
        } else {
            insertAt = focused;
        }
    } else {
        // Inserting needs a focused row to insert at. Without one the task becomes the default,
        // which also skips the renumbering and saving further down.
        if (ScanTask == TzqScanTask::zqST_Insert && focused < 0)
            ScanTask = TzqScanTask::zqST_Default;
        if (ScanTask == TzqScanTask::zqST_Insert)
            insertAt = focused;
    }

    bool result = true;
    TIdType firstAdded;
    // Set up after the early returns, so it undoes only what the block below begins, on return as
    // well as on an exception. It reads result by reference at that moment: focus moves on only
    // after a successful scan.
    const auto restore = qScopeGuard([&] {
        if (WindowHost)
            WindowHost->RestoreScanView();
        EnableDesktop();
        if (result) {
            if (tackMode && ComponentPool.BindingsListView)
                ComponentPool.BindingsListView->RequestFocus();
            else if (!tackMode)
                IndexMask.JumpToNextHeaderIndexField(-1);
        }
        BatchOperationActive = false;
        CloseWaitForm();
        QCoreApplication::processEvents();
        if (WindowHost)
            WindowHost->RepaintWindow(true);
    });
    try {
        SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_PREPARESCANNING")), 0,
                        GetFormattedTag(QStringLiteral("STATUS_SCANNING")));
        if (WindowHost)
            WindowHost->PrepareScanView(ScanEngine->ScanProfile.Preview && !replace);
        DisableDesktop();
        // Can throw for want of a usable profile, so it runs while the compiler threads are still
        // working and need no restart.
        PrepareScanProfile();
        StopCompilerThreads();
        BatchOperationActive = true;
        // Captures only this, no locals, because the callback stays set on the engine after Scan
        // has returned.
        ScanEngine->PreviewCallBack = [this](const QString &FileName, qint32 PageNum) {
            if (WindowHost)
                WindowHost->ShowPreview(FileName, PageNum);
        };

        const qint32 maxSortId = GetMaxBlobSortId();
        try {
            ScanEngine->YonxSessionId = YonxSessionId.toString();
            ScanEngine->YonxServerUrl = YonxServerURL;
            ScanEngine->YonxQueue = ActiveApplication.YonxQueue;
            ScanEngine->UserName = UserName;
            ScanEngine->AllowPlainHttp = YonxClient->AllowPlainHttp;
            ScanEngine->BlobCachePath = GetBlobCachePath(TIdType());
            ScanEngine->TempPath = GetImportPath();
            ScanEngine->FailedPath = GetFailedPagesPath();
            // Only an explicit No gives up the leftover pages; closing the box in another way
            // keeps them.
            ScanEngine->OnKeepLeftoverPages = [this](const QStringList &Files) {
                return zqShowMessage(GetMetaTag(QStringLiteral("SCANLEFTOVERPAGESQUEST"),
                                                QStringLiteral("An earlier scan left %1 pages that did not "
                                                               "reach the server. Keep them in %2?"))
                                         .arg(Files.size())
                                         .arg(GetFailedPagesPath()),
                                     Files.join(u'\n'), mtConfirmation, {mbYes, mbNo}) != mrNo;
            };
            if (replace) {
                TzqBlob &blob = Blobs[ReplaceBlobId];
                const QString id = blob.Id.toString().trimmed();
                const QString folder = GetBlobCachePath(blob.Id);
                {
                    // Removes the cached files whose names start with the blob's id, whatever
                    // their extension, and drops the results read from the old page, all under the
                    // write lock. A file that cannot be removed is logged and does not stop the
                    // scan.
                    WriteLock lock(BlobLock);
                    for (const QString &file : QDir(folder).entryList({id + u'*'}, QDir::Files))
                        if (!QFile::remove(folder + file))
                            qCWarning(lcClient)
                                << "cache file" << folder + file << "of a replaced page stays";
                    blob.RecoResults.clear();
                    blob.CompilerStatus = TzqBlobCompilerStatus();
                }
                ScanEngine->Scan(quint32(maxSortId), false, blob.Id, tack);
            } else {
                ScanEngine->Scan(quint32(maxSortId), true, TIdType(), tack);
            }

            // Inactive or disabled pages count on neither side: of 5 pages with one disabled and
            // one in error, good is 3 and failed is 1.
            qint32 good = 0;
            qint32 failed = 0;
            for (const TzqScanBlob &b : std::as_const(ScanEngine->Blobs)) {
                if (goodPage(b))
                    ++good;
                else if (b.Active && !b.Disabled)
                    ++failed;
            }
            // Booked under the hour in which the scan ended, before the question below, so pages
            // the operator then declines are counted too.
            Statistics[size_t(QTime::currentTime().hour())].Scans += good;
            if (failed > 0 && zqShowMessage(QStringLiteral("IMPORTEXCEPTIONIMPORTQUEST"), QList<Variant>(),
                                            mtError, {mbYes, mbNo}) == mrNo)
                result = false;
        } catch (...) {
            // The threads must run again after a failed scan as well; the rethrow lets the outer
            // handler mark the result.
            StartCompilerThreads();
            throw;
        }
        StartCompilerThreads();

        const TzqScanBlobs &scanned = ScanEngine->Blobs;
        if (result && replace) {
            // One blob takes one page, so the first good page is used and further ones are
            // ignored.
            const auto first = std::find_if(scanned.cbegin(), scanned.cend(), goodPage);
            TIdType id;
            {
                // The id is copied out under the lock, so the window calls below can use it after
                // the lock is released.
                WriteLock lock(BlobLock);
                TzqBlob &blob = Blobs[ReplaceBlobId];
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
                blob.ThumbData.clear();
                blob.SCOZones.clear();
                blob.RecoResults.clear();
                PriorityBlobId = id;
            }
            if (WindowHost) {
                WindowHost->ShowStackPage(id);
                WindowHost->RepaintStack();
            }
        } else if (result) {
            // New sort ids continue after the highest one. Since added counts good pages only,
            // skipped pages leave no gap: with a highest id of 12, three good pages out of four
            // get 13, 14 and 15.
            const qint32 first = GetMaxBlobSortId() + 1;
            qint32 added = 0;
            for (qsizetype i = 0; i < scanned.size(); ++i) {
                const TzqScanBlob &b = scanned.at(i);
                SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_IMPORTSCANS")),
                                percentOf(i, scanned.size()));
                if (!goodPage(b))
                    continue;
                AddBlob(
                    b.Id, tack, first + added, b.Name, b.Extension,
                    TzqFiles::GetMIMEType(GetBlobCachePath(b.Id) + b.Id.toString() + b.Extension, QString()),
                    qint32(b.Size), b.TimeStamp, zqQS_Idle, false);
                if (added == 0)
                    firstAdded = b.Id;
                ++added;
                // Moving insertAt behind the row just filled keeps the pages in scan order; a
                // negative insertAt stays as it is for all pages.
                const qint32 row = AddBlobItemToListView(list, b.Id, insertAt);
                if (insertAt >= 0)
                    insertAt = row + 1;
            }
            UnSelectAllBlobs();
            UnSelectAllListViewItems(ComponentPool.StackListView);
            UnSelectAllListViewItems(ComponentPool.BindingsListView);
            // Inserted pages still carry the highest sort ids although they stand further up in
            // the list, so the ids are taken from the list order and then saved.
            if (ScanTask == TzqScanTask::zqST_Insert) {
                UpdateBlobSortIdsFromListView(list, tack, false);
                SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_SAVEDOCCHANGES")), 100);
                SaveBlobChanges();
            }
            if (!blankId(firstAdded) && WindowHost)
                WindowHost->ShowStackPage(firstAdded);
        } else {
            // The operator declined the batch: its good pages are deleted from the server along
            // with the failed ones.
            for (qsizetype i = 0; i < scanned.size(); ++i) {
                const TzqScanBlob &b = scanned.at(i);
                SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_DELETEDOCS")),
                                percentOf(i, scanned.size()));
                if (!b.Active || b.Disabled)
                    continue;
                // Each deletion has its own handler, so one that fails does not keep the remaining
                // pages from being deleted.
                try {
                    YonxClient->DeleteBlob(b.Id);
                } catch (const Exception &e) {
                    // A page that never reached the server cannot be deleted there.
                    qCInfo(lcClient) << "scanned page" << b.Id.toString()
                                     << "not deleted on the server:" << e.Message;
                }
            }
        }
    } catch (...) {
        // Must be set before the exception leaves, because the scope guard runs afterwards and
        // would otherwise move the focus as if the scan had succeeded.
        result = false;
        throw;
    }
    return result;
}

} // namespace zq::dovra
