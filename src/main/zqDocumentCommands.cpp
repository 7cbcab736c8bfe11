/*
 * Carries out the rotate, mail and print commands on cached page files. Rotating, mailing and
 * printing share a route: takePages sets the selection flags in the core from the active work
 * stack, then takenPages copies the flagged records out under the read lock, so the slow work runs
 * on copies. Rotation alone goes back to the live records, in SaveImageChanges, which holds the
 * write lock while it replaces the file and resets what was derived from the old picture. Mail and
 * print bracket their work with the desktop hooks and end through endCommand.
 */
#include "main/zqDocumentCommands.h"

#include "main/Logging.h"

#include "imaging/zqImaging.h"
#include "platform/imagingkit/KitImaging.h"
#include "platform/os/Shell.h"
#include "platform/rtl/MREWSync.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/TickClock.h"
#include "system/zqFiles.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QAbstractItemView>

#include <cstdio>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

namespace {

// The kit's rotation code for a clockwise angle.
qint32 docKitRotation(qint32 Angle)
{
    // Any angle other than 90 gives 3, so callers have to pass 90 or 270; rotate passes just these
    // two.
    return Angle == 90 ? 1 : 3;
}

// Writes the rotated page beside the file and moves it over the file: a failure leaves the page
// as it was. False when the kind is not one we write or writing failed.
bool docRewriteRotated(const QString &File, qint32 Angle)
{
    imagingkit::TGdPNetImaging imaging;
    const int image = imaging.CreateGdPictureImageFromFile(File);
    // Id 0 means that no image was created. The return comes before the guard below exists, so the
    // guard never gets a 0 to release.
    if (image == 0)
        return false;
    // Frees the kit image on every return below. It keeps a reference to imaging, so it must stay
    // declared after it: locals are destroyed in reverse order.
    struct Release
    {
        imagingkit::TGdPNetImaging &kit;
        int id;
        ~Release() { (void)kit.ReleaseGdPictureImage(id); }
    } release{imaging, image};
    if (imaging.Rotate(image, docKitRotation(Angle)) != 0)
        return false;
    const QFileInfo info(File);
    // The temporary file lies in the page's own folder, so the rename stays within one file
    // system. For /c/12.tif it is /c/.12~rot.tif.
    const QString temp = info.path() + QStringLiteral("/.") + info.completeBaseName() +
                         QStringLiteral("~rot.") + info.suffix();
    int status = -1;
    if (TzqImaging::IsTIFF(File)) {
        // Group 4 fits bilevel pages only; grey and colour pages keep their pixels with LZW.
        const int compression = imaging.GetBitDepth(image) == 1 ? imagingkit::TiffCompression::CcittG4
                                                                : imagingkit::TiffCompression::Lzw;
        status = imaging.SaveAsTIFF(image, temp, compression);
    } else if (TzqImaging::IsJPEG(File)) {
        status = imaging.SaveAsJPEG(image, temp, 90);
    } else if (TzqImaging::IsPNG(File)) {
        status = imaging.SaveAsPNG(image, temp);
    } else if (TzqImaging::IsGIF(File)) {
        status = imaging.SaveAsGIF(image, temp);
    } else if (TzqImaging::IsBMP(File)) {
        status = imaging.SaveAsBMP(image, temp);
    } else if (TzqImaging::IsTGA(File)) {
        status = imaging.SaveAsTGA(image, temp);
    } else {
        return false;
    }
    // The rename runs only after a save with status 0, so a half-written file never replaces the
    // page. A logged status of 0 therefore means that the save worked and the move failed.
    if (status != 0 ||
        std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(File).constData()) != 0) {
        qCWarning(lcMain) << "rotated page not written:" << File << "status" << status;
        QFile::remove(temp);
        return false;
    }
    return true;
}

// Runs its call when the scope ends, also by an exception.
template <typename F> struct DocAtExit
{
    F call;
    ~DocAtExit() { call(); }
};
// Lets the type be deduced from the lambda in DocAtExit end{...}; an aggregate has no constructor
// to deduce it from before C++20.
template <typename F> DocAtExit(F) -> DocAtExit<F>;

} // namespace

TzqDocumentCommands::TzqDocumentCommands(TzqDovraTools &Core) : m_core(Core)
{
    // Only the mail hook gets a default here. The owner may replace it, and the other hooks stay
    // empty until they are set.
    Hooks.ComposeMail = [](const QStringList &Attachments) {
        return os::ComposeMail({}, QString(), QString(), Attachments);
    };
}

void TzqDocumentCommands::endCommand()
{
    if (Hooks.EnableDesktop)
        Hooks.EnableDesktop();
    m_core.UnSelectAllBlobs();
}

// The path is the folder, the trimmed id and the extension joined as they are. Nothing is put
// between them, so the folder has to end in its separator and the extension has to start with its
// dot.
QString TzqDocumentCommands::cachedFile(const dovra::TzqBlob &Blob) const
{
    return m_core.GetBlobCachePath(Blob.Id) + Blob.Id.toString().trimmed() + Blob.Extension;
}

// Only sets flags on the records; takenPages reads them afterwards. MailOrPrint is false for a
// rotation, which changes where the flags come from on the stack of tacks.
void TzqDocumentCommands::takePages(bool MailOrPrint)
{
    TzqApplication &app = m_core.ActiveApplication;
    switch (app.View.ActiveWorkStack) {
    case TzqWorkStack::zqWS_Stack:
        if (MailOrPrint)
            m_core.UnSelectAllBlobs();
        m_core.GetBlobSelectionFromListView(m_core.ComponentPool.StackListView);
        break;
    case TzqWorkStack::zqWS_Reserve:
        m_core.GetBlobSelectionFromListView(m_core.ComponentPool.ReserveListView);
        break;
    case TzqWorkStack::zqWS_Tacks:
        // Mail and print take the whole selected tack, while a rotation takes what is selected in
        // the list of its bindings.
        if (MailOrPrint) {
            m_core.UnSelectAllBlobs();
            qint32 tack = -1;
            TIdType id;
            {
                // The lock covers finding the index and reading the id, because the index is good
                // only while the list of tacks stays unchanged. The selection by id then runs
                // without this lock. With no tack selected the index stays negative and nothing is
                // marked.
                ReadLock lock(m_core.TackLock);
                tack = m_core.GetSelectedTackIntId();
                if (tack >= 0)
                    id = m_core.Tacks.at(tack).Id;
            }
            if (tack >= 0)
                m_core.GetBlobSelectionFromTack(id);
        } else {
            m_core.GetBlobSelectionFromListView(m_core.ComponentPool.BindingsListView);
        }
        break;
    case TzqWorkStack::zqWS_None:
        break;
    }
}

// Returns copies in the order of the core's list. The read lock ends with this method, which
// rotate depends on: SaveImageChanges takes the write lock on the same BlobLock for each page.
QList<dovra::TzqBlob> TzqDocumentCommands::takenPages()
{
    QList<dovra::TzqBlob> pages;
    ReadLock lock(m_core.BlobLock);
    // Iterating through a const view keeps a shared Qt container from detaching, which would be a
    // write under a mere read lock.
    for (const dovra::TzqBlob &b : std::as_const(m_core.Blobs))
        if (b.Active && b.Selected)
            pages.append(b);
    return pages;
}

void TzqDocumentCommands::RotateRightButtonClick()
{
    rotate(90);
}

void TzqDocumentCommands::RotateLeftButtonClick()
{
    rotate(270);
}

// Turns the file of each taken page where it can, and the view if the shown page is among them.
// Pages with more than one page in their record are not rewritten, since the rewrite handles a
// single picture.
void TzqDocumentCommands::rotate(qint32 Angle)
{
    takePages(false);
    const TIdType shown = m_core.ActiveApplication.View.BlobId;
    for (const dovra::TzqBlob &page : takenPages()) {
        // A page left as it was is logged there.
        const bool fileTurned = page.PageCount == 1 && SaveImageChanges(page.Id, Angle);
        // The view turns even if the file did not; fileTurned tells the viewer which of the two
        // happened.
        if (page.Id == shown) {
            if (Hooks.Rotate)
                Hooks.Rotate(docKitRotation(Angle), fileTurned);
            if (Hooks.ExtraViewInUse && Hooks.ExtraViewInUse() && Hooks.HideExtraViewBackground)
                Hooks.HideExtraViewBackground();
        }
    }
}

// Checks the conditions, rewrites the file, then drops the results that describe the unturned
// page. The cheap checks on the view come before the lock, those on the record after it.
bool TzqDocumentCommands::SaveImageChanges(const TIdType &BlobId, qint32 Rotation)
{
    TzqApplication &app = m_core.ActiveApplication;
    if (app.View.BlobId.toString().trimmed().isEmpty())
        return false;
    // Unlike the other hooks, an empty one here refuses the change, because the page count cannot
    // be confirmed without it.
    if (!Hooks.DisplayedPageCount || Hooks.DisplayedPageCount() != 1)
        return false;
    // The record and its files change together, and not under a compiler thread's feet.
    WriteLock lock(m_core.BlobLock);
    // The index is looked up under the lock and used under the same lock, as is the reference to
    // the record taken from it below.
    const qint32 i = m_core.GetBlobIntId(BlobId);
    if (i < 0 || !m_core.Blobs.at(i).Active)
        return false;
    dovra::TzqBlob &blob = m_core.Blobs[i];
    const QString file = cachedFile(blob);
    if (!QFileInfo::exists(file))
        return false;
    // A nonzero ThreadId marks the page as taken by a compiler thread. Its file must not be
    // exchanged during that work, so the page is refused rather than waited for.
    if (blob.ThreadId != 0) {
        qCWarning(lcMain) << "page" << BlobId.toString() << "not rotated: a compiler thread works on it";
        return false;
    }
    // Runs with the write lock held, so whoever needs BlobLock waits until the file has been saved
    // and moved.
    const bool rewritten = docRewriteRotated(file, Rotation);
    if (!rewritten && (TzqImaging::IsTIFF(file) || TzqImaging::IsJPEG(file) || TzqImaging::IsPNG(file) ||
                       TzqImaging::IsGIF(file) || TzqImaging::IsBMP(file) || TzqImaging::IsTGA(file))) {
        qCWarning(lcMain) << "page" << BlobId.toString() << "not rotated: its file could not be rewritten";
        return false;
    }
    // Zones and recognition results of the page as it was would be read for the turned page.
    const QString stem = m_core.GetBlobCachePath(blob.Id) + blob.Id.toString().trimmed();
    // A result file that cannot be removed is logged and does not undo the rotation, since the
    // page file has been dealt with by then.
    for (const QString &beside : {stem + QStringLiteral("_sco.xml"), stem + QStringLiteral("_reco.xml")})
        if (QFileInfo::exists(beside) && !TzqFiles::ForceDeleteFile(beside))
            qCWarning(lcMain) << "stale page result not removed:" << beside;
    blob.Changes.Image = true;
    blob.Changes.Ticks = TickClock::GetTickCount();
    // The zones in memory go together with the zone file removed above, and the cleared status
    // flags mark the thumbnail and zones as not done.
    blob.SCOZones.clear();
    blob.CompilerStatus.Thumbnail = false;
    blob.CompilerStatus.SCOZones = false;
    app.View.SCODisplayed = false;
    app.View.ZonesDisplayed = false;
    return true;
}

// Copies the taken pages to the temp folder under readable names. Images are joined into one PDF
// and other files attached singly. Pages A.tif, B.docx and C.jpg give B.docx followed by C.pdf,
// because the PDF is added last and named after the last image.
QStringList TzqDocumentCommands::eMailButtonClick()
{
    QStringList attachments;
    if (Hooks.DisableDesktop)
        Hooks.DisableDesktop();
    // Set up right after the desktop is disabled, so the early returns and the exception below
    // also enable it again and clear the selection.
    const DocAtExit end{[this] { endCommand(); }};
    takePages(true);
    const QList<dovra::TzqBlob> pages = takenPages();
    if (pages.isEmpty())
        return attachments;
    const QString temp = m_core.GetTempPath();
    TStringList images;
    QString lastImageName;
    for (const dovra::TzqBlob &page : pages) {
        // The copy is named after the page and not after its cache id. A free name is needed
        // because two pages may bear the same name.
        const QString target =
            TzqFiles::GetFreeFileName(temp + TzqFiles::ConvertToFileName(page.Name) + page.Extension,
                                      99999999, QStringLiteral("-"), false, false);
        // A page that cannot be copied is left out and the others are still mailed.
        if (!TzqFiles::CopyFile32(cachedFile(page), target, quint32(0))) {
            qCWarning(lcMain) << "page not mailed: its file could not be copied:" << cachedFile(page);
            continue;
        }
        if (TzqImaging::IsImage(target)) {
            images.Add(target);
            lastImageName = page.Name;
        } else {
            attachments << target;
        }
    }
    if (images.Count() > 0) {
        const QString pdf = TzqFiles::GetFreeFileName(temp + TzqFiles::ConvertToFileName(lastImageName) +
                                                          QStringLiteral(".pdf"),
                                                      99999999, QStringLiteral("-"), false, false);
        if (TzqImaging::CreatePDF(images, pdf, QString(), QString(), QString(), QString(),
                                  QStringLiteral("TALVO"), true, false, 90, 16))
            attachments << pdf;
        else
            qCWarning(lcMain) << "the pages' PDF could not be made:" << pdf;
    }
    if (attachments.isEmpty())
        return attachments;
    // Without a mail hook the attachments are just returned. If the composer fails, the exception
    // still passes through the guard above.
    if (Hooks.ComposeMail && !Hooks.ComposeMail(attachments))
        throw Exception(QStringLiteral("The mail program could not be started."));
    return attachments;
}

// The printer is chosen before the desktop is disabled and the guard set up, so cancelling leaves
// the selection untouched.
qint32 TzqDocumentCommands::PrintButtonClick()
{
    const QString printer = Hooks.ChoosePrinter ? Hooks.ChoosePrinter() : QString();
    if (printer.isEmpty())
        return 0;
    if (Hooks.DisableDesktop)
        Hooks.DisableDesktop();
    const DocAtExit end{[this] { endCommand(); }};
    takePages(true);
    // PDF files print through one kit object and pictures through the other, so both need the
    // chosen printer.
    imagingkit::TGdPNetImaging imaging;
    imagingkit::TGdPNetPDF pdf;
    if (!imaging.PrintSetActivePrinter(printer) || !pdf.PrintSetActivePrinter(printer))
        qCWarning(lcMain) << "printer" << printer << "not found";
    qint32 printed = 0;
    // Only pages that reached the printer count; one that does not load or print is logged.
    const auto count = [&printed](const dovra::TzqBlob &page, int status) {
        if (status == 0)
            ++printed;
        else
            qCWarning(lcMain) << "page" << page.Id.toString() << "not printed, status" << status;
    };
    for (const dovra::TzqBlob &page : takenPages()) {
        const QString file = cachedFile(page);
        if (TzqImaging::IsPDF(file)) {
            const int loaded = pdf.LoadFromFile(file, false);
            if (loaded != 0) {
                count(page, loaded);
                continue;
            }
            // The kit object serves one file after another, so the range is set anew for each;
            // otherwise that of the previous file could remain.
            pdf.PrintSetFromToPage(1, pdf.GetPageCount());
            count(page, pdf.PrintFit());
            (void)pdf.CloseDocument(); // only frees the document
        } else {
            // TIFF and JBIG files can hold several pages and are opened so that all of them print.
            // Other pictures count as one page.
            const bool paged = TzqImaging::IsTIFF(file) || TzqImaging::IsJBIG(file);
            const int image = paged ? imaging.TiffCreateMultiPageFromFile(file)
                                    : imaging.CreateGdPictureImageFromFile(file);
            if (image == 0) {
                // No image means no print status, so -1 stands in to have the page logged and not
                // counted.
                count(page, -1);
                continue;
            }
            imaging.PrintSetFromToPage(1, paged ? imaging.TiffGetPageCount(image) : 1);
            count(page, imaging.PrintFit(image));
            (void)imaging.ReleaseGdPictureImage(image); // only frees the image
        }
    }
    return printed;
}

} // namespace zq
