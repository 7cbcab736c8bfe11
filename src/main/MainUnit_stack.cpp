// The stack page's file and scanner commands: importing files, the auto import, recognition of the
// page on view, writing pages to the file system, and scanning.

#include "client/zqDovraHelper.h"
#include "client/zqDovraList.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "platform/rtl/Exceptions.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <set>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

using namespace mainwin_p;

namespace {

// Qt's form: entries joined by ";;", the patterns of an entry by blanks; "*" lists every file, also
// those without an extension.
const QString kImportFilter = QStringLiteral(
    "All supported file types "
    "(*.pdf *.tiff *.tif *.jpeg *.jpg *.jp2 *.jbig *.gif *.png *.tga *.bmp *.jpe *.dib "
    "*.rle *.ico *.emf *.wmf *.jfif *.pnm *.ppm *.pbm *.pfm *.pgm *.rppm *.rpgm *.rpbm *.pcx *.xpm *.xbm "
    "*.wbmp *.sgi *.ras *.psd *.mng *.j2k *.jng *.iff *.hdr *.exr *.dds *.xml);;"
    "Common file types (*.pdf *.tiff *.tif *.jpeg *.jpg *.jp2 *.jbig *.gif *.png *.tga *.bmp);;"
    "Special file types "
    "(*.jpe *.dib *.rle *.ico *.emf *.wmf *.jfif *.pnm *.ppm *.pbm *.pfm *.pgm *.rppm *.rpgm "
    "*.rpbm *.pcx *.xpm *.xbm *.wbmp *.sgi *.ras *.psd *.mng *.j2k *.jng *.iff *.hdr *.exr *.dds);;"
    "Adobe PDF documents (*.pdf);;TIFF images (*.tiff *.tif);;JPEG images (*.jpeg *.jpg);;"
    "JPEG2000 images (*.jp2);;JBIG images (*.jbig);;GIF images (*.gif);;PNG images (*.png);;"
    "TGA images (*.tga);;BMP images (*.bmp);;talvo document xml files (*.xml);;All files (*)");

// Runs the steps when it leaves, also by an exception; what they raise is logged.
class Finally
{
public:
    // The steps run at the end of the scope, so anything they capture by reference has to be
    // declared before the guard. Guards in one scope run in reverse order of their making.
    explicit Finally(std::function<void()> Steps) : m_steps(std::move(Steps)) {}
    ~Finally()
    {
        try {
            // The steps are one function: when one of them raises, those after it are skipped. A
            // destructor is noexcept, so an exception that got past this handler would end the
            // program.
            m_steps();
        } catch (const Exception &e) {
            qCWarning(lcMain) << "closing a command:" << e.Message;
        }
    }
    // A copy would run the same steps a second time.
    Finally(const Finally &) = delete;
    Finally &operator=(const Finally &) = delete;

private:
    std::function<void()> m_steps;
};

} // namespace

QStringList TMainForm::ChooseImportFiles()
{
    // The dialog starts in the core's import path. A cancelled dialog gives an empty list, which
    // the import takes as nothing to do.
    return QFileDialog::getOpenFileNames(this, QString(), d->core->GetImportPath(), kImportFilter);
}

QString TMainForm::ChooseExportName()
{
    // Only the folder and the base name of the answer are used by the export; each page keeps its
    // own extension.
    return QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("All files (*.*)"));
}

void TMainForm::JumbToWarnStackButtonClick()
{
    d->core->IndexMask.JumpToNextWarningField();
}

void TMainForm::ScanClick(TzqScanTask Task)
{
    if (Task != TzqScanTask::zqST_Replace) {
        Scan(Task, -1, QByteArray());
        return;
    }
    // Replacing needs the page on view. A negative slot means that the core does not know it, and
    // then nothing is scanned.
    const qint32 r = d->core->GetBlobIntId(d->core->ActiveApplication.View.BlobId);
    if (r >= 0)
        Scan(TzqScanTask::zqST_Replace, r, QByteArray());
}

void TMainForm::ImportBlobButtonClick()
{
    TzqDovraTools &core = *d->core;
    const QStringList chosen = ChooseImportFiles();
    if (chosen.isEmpty())
        return;
    // Disabled after the file dialog, so that a cancelled choice leaves the desktop as it was.
    DisableDesktop();
    // Made right after the desktop is disabled, so every way out, also by an exception, enables it
    // again. The button and tab states are set before that.
    const Finally end([this, &core] {
        core.CloseWaitForm();
        SetButtonStates();
        SetTabStates();
        EnableDesktop();
        core.IndexMask.JumpToNextHeaderIndexField(-1);
    });
    // Documents (.xml) become bindings, every other file a page; each name once, in order.
    std::set<QString> documents;
    // The sets sort by the full path, not by the order of choice: b.pdf and a.pdf chosen from one
    // folder are imported as a.pdf, b.pdf.
    std::set<QString> pages;
    for (const QString &file : chosen)
        (QFileInfo(file).suffix().toLower() == u"xml" ? documents : pages).insert(file);
    // Taken before the import, this is also the row index of the first page added at the end of
    // the list.
    const qint32 oldCount = d->stackList->RowCount();
    core.StopCompilerThreads();
    {
        // The inner scope ends before the lists are read again, so the compiler threads run by
        // then, also when an import raises.
        const Finally restart([&core] { core.StartCompilerThreads(); });
        if (!pages.empty())
            core.ImportBlobs(d->stackList->Items(), QStringList(pages.begin(), pages.end()), false);
        if (!documents.empty())
            core.ImportTacks(QStringList(documents.begin(), documents.end()), false);
    }
    // The bindings are read into the core first, then the list is filled from it.
    if (!documents.empty()) {
        core.LoadApplicationData(TzqBlobScopes{zqBS_Tacks}, true, true, QByteArray());
        core.LoadTackListView(d->bindingsList->Items());
    }
    if (!pages.empty() && oldCount < d->stackList->RowCount()) {
        // What was imported is what the next command takes: the earlier pages are no longer chosen.
        TzqWorkList *stack = d->stackList;
        // With 3 rows before and 5 after, rows 0 to 2 lose their selection, rows 3 and 4 get it,
        // and row 3 is shown.
        for (qint32 row = 0; row < stack->RowCount(); ++row)
            stack->SetRowSelected(row, row >= oldCount);
        ViewBlobItem(stack, oldCount, false);
    }
}

void TMainForm::StartAutoImportMItemClick()
{
    TzqDovraTools &core = *d->core;
    // Declared before the closing steps and so released after them: the hourglass stays until the
    // desktop is enabled again.
    CursorGuard cursor;
    DisableDesktop();
    const Finally end([this, &core] {
        core.CloseWaitForm();
        EnableDesktop();
        SetTabStates();
    });
    core.ExecuteAutoImport();
    core.LoadApplicationData(TzqBlobScopes{zqBS_Tacks}, true, true, QByteArray());
    core.LoadTackListView(d->bindingsList->Items());
}

void TMainForm::SinglePageRecoMItemClick()
{
    TzqDovraTools &core = *d->core;
    TzqApplication &app = core.ActiveApplication;
    CursorGuard cursor;
    // The results may come long after the request, while the window goes on working: they are the
    // mask's only while the page asked for is still the one shown on the same list.
    const TIdType page = app.View.BlobId;
    // Copies, not references: the view can change during the call, and the comparison below needs
    // the values from before it.
    const TzqWorkStack list = app.View.ActiveWorkStack;
    const TIdType tack = app.View.TackId;
    const TzqKeyValueList results = core.GetRecognitionResults(Variant(page.toString()), true);
    if (!app.Active || app.View.BlobId != page || app.View.ActiveWorkStack != list ||
        app.View.TackId != tack) {
        qCInfo(lcMain) << "recognition results of page" << page.toString()
                       << "dropped: another page is shown now";
        return;
    }
    core.FillIndexMaskWithRecognitionResults(results, false);
}

void TMainForm::ResetRecognitionResultsMItemClick()
{
    CursorGuard cursor;
    // Disabled while the results are reset, since the lists and the page on view depend on them;
    // the guard enables it on every way out.
    DisableDesktop();
    const Finally end([this] { EnableDesktop(); });
    d->core->ResetRecognitionResults();
    update();
    // An item view draws its rows on its viewport, so the repaint is asked of the viewport.
    for (TzqWorkList *list : {d->stackList, d->reserveList, d->bindingsList})
        list->viewport()->update();
}

// Copies the chosen pages of the stack, or the whole open binding, out of the cache. Returns the
// number of files written, or 0 when another list is active, the binding is unknown or the dialog
// is cancelled; raises when a file could not be written.
qint32 TMainForm::ExportBlobsToFileSystemClick()
{
    TzqDovraTools &core = *d->core;
    const TzqWorkStack stack = core.ActiveApplication.View.ActiveWorkStack;
    TIdType tackId;
    if (stack == TzqWorkStack::zqWS_Tacks) {
        // Held for the lookup alone and released before the dialog opens, which may stay open for
        // long. The id is copied because a slot holds good under the lock only.
        ReadLock lock(core.TackLock);
        const qint32 slot = core.GetTackIntId(core.ActiveApplication.View.TackId);
        if (slot < 0)
            return 0;
        tackId = core.Tacks.at(slot).Id;
    } else if (stack != TzqWorkStack::zqWS_Stack) {
        return 0;
    }
    const QString chosen = ChooseExportName();
    if (chosen.isEmpty())
        return 0;
    const QFileInfo info(chosen);
    // Drops the last extension: "scan.2.tif" gives "scan.2". A name such as ".tif" leaves nothing
    // and becomes "Document".
    QString stem = info.completeBaseName();
    if (stem.isEmpty())
        stem = QStringLiteral("Document");
    const QString base = info.path() + u'/' + stem;
    CursorGuard cursor;
    QList<dovra::TzqBlob> chosenPages;
    // Done before the pages are gathered, because the loop goes by each page's Selected flag.
    if (stack == TzqWorkStack::zqWS_Stack)
        core.GetBlobSelectionFromListView(d->stackList->Items());
    {
        // The pages are copied under the lock, so the slower file work below runs without it.
        ReadLock lock(core.BlobLock);
        for (const dovra::TzqBlob &b : std::as_const(core.Blobs)) {
            // From the stack go the selected, idle pages that belong to no binding; from a binding
            // all its active pages, selected or not.
            const bool wanted = stack == TzqWorkStack::zqWS_Stack
                                    ? b.Active && !b.Tacked && b.Selected && b.State == zqQS_Idle
                                    : b.Active && b.Tacked && b.TackId == tackId;
            if (wanted)
                chosenPages.append(b);
        }
    }
    qint32 n = 0;
    QStringList missed;
    for (const dovra::TzqBlob &b : std::as_const(chosenPages)) {
        // Counted before the copy, so a page that fails keeps its number: if the second of three
        // fails, the files numbered 1 and 3 are there.
        ++n;
        const QString number = stack == TzqWorkStack::zqWS_Stack
                                   ? QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'))
                                   : QString::number(n);
        const QString source = core.GetBlobCachePath(b.Id) + b.Id.toString().trimmed() + b.Extension;
        // Choosing "/out/scan.tif" gives "/out/scan-000003.jpg" for the third stack page if it is
        // a .jpg, and "/out/scan-3.jpg" from a binding. QFile::copy does not overwrite, hence the
        // removal first.
        const QString target = base + u'-' + number + b.Extension;
        // An existing file of that name is replaced.
        if (QFileInfo::exists(target) && !QFile::remove(target)) {
            qCWarning(lcMain) << "page not written, the file is in the way:" << target;
            missed << target;
        } else if (!QFile::copy(source, target)) {
            qCWarning(lcMain) << "page" << b.Id.toString() << "not written to" << target;
            missed << target;
        }
    }
    // The pages that could be written are; the operator learns which files are missing.
    if (!missed.isEmpty())
        throw Exception(QStringLiteral("These pages could not be written: ") +
                        missed.join(QStringLiteral(", ")));
    return n;
}

void TMainForm::StackRecognitionMItemClick()
{
    TzqDovraTools &core = *d->core;
    TzqApplication &app = core.ActiveApplication;
    // A call that does not come through the menu item obeys its enabled state too.
    const QAction *item = Action(TzqCommand::StackRecognitionMItem);
    if (!item || !item->isEnabled() || app.RecognitionScheme.Scheme.isEmpty() ||
        app.RecognitionScheme.Script.isEmpty())
        return;
    DisableDesktop();
    QString error;
    QString raised;
    {
        CursorGuard cursor;
        // While this is set the viewer paints no zones and shows no zone hint. An old stop request
        // is cleared so that it cannot end this run.
        core.BatchOperationActive = true;
        core.StopRecognition = false;
        // The script walks the stack itself; Esc asks it to stop.
        try {
            (void)core.ExecuteEventScript(core.RecoScripter.get(), QByteArray(), error,
                                          app.RecognitionScheme.Resources, QStringLiteral("0"), true, true);
        } catch (const Exception &e) {
            // An empty message is replaced, because a filled text is what marks the exception
            // further down.
            raised = e.Message.isEmpty() ? QStringLiteral("(no message)") : e.Message;
        }
        core.BatchOperationActive = false;
    }
    {
        // These steps run at the end of this block, so the desktop is enabled and the wait window
        // closed before a message is shown.
        const Finally end([this, &core] {
            SetTabStates();
            EnableDesktop();
            core.CloseWaitForm();
        });
        // After a stop by the operator the page on view stays open.
        if (!core.StopRecognition)
            CloseBlob();
    }
    if (!raised.isEmpty())
        core.ShowMessage(QStringLiteral("Stack recognition exception!"), error.isEmpty() ? raised : error,
                         mtError, TzqMsgDlgButtons{mbOK});
}

void TMainForm::Scan(TzqScanTask ScanTask, qint32 ReplaceBlobId, const QByteArray &TackId)
{
    CursorGuard cursor;
    // False is not treated as an error here: it is logged and the operator gets no message from
    // this method.
    if (!d->core->Scan(ScanTask, ReplaceBlobId, TackId))
        qCInfo(lcMain) << "the scan brought no pages";
    else
        qCDebug(lcMain) << "the scan ended";
}

} // namespace zq
