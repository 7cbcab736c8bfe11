// The window's scanning parts: the scanner page of the file face with the profile editor, the
// "Manage" item of the scan button's menu, the scanner profiles loaded at creation, and the strip
// of scanned pages that takes the viewer's place while a scan runs.

#include "client/zqDovraHelper.h"
#include "client/zqDovraList.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "main/zqDocumentViewer.h"
#include "main/zqScanProfileEditor.h"
#include "platform/imagingkit/KitViewer.h"
#include "platform/rtl/Exceptions.h"
#include "ui/FileFrameUnit.h"
#include "ui/WorkFrameUnit.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

using namespace mainwin_p;

namespace {

// The strip's items: a page of 255 x 255 pixels in a cell of 256 x 286 with its caption.
constexpr int kStripItem = 255;
constexpr int kStripCellWidth = 256;
constexpr int kStripCellHeight = 286;

} // namespace

void TMainForm::installScanning()
{
    TzqDovraTools &core = *d->core;

    // The scanner page of the file face: the profile editor works on the page's controls.
    d->scanEditor = new TzqScanProfileEditor(core, d->scanProfiles.get(), d->fileFrame);
    d->scanEditor->setParent(this);
    d->scanEditor->setObjectName(QStringLiteral("ScanProfileEditor"));
    d->controls.insert(TzqCommandTable::Name(TzqCommand::NewProfileButton), d->scanEditor->NewButton);
    d->controls.insert(TzqCommandTable::Name(TzqCommand::DeleteProfileButton), d->scanEditor->DeleteButton);

    // The strip of scanned pages, hidden until a scan starts.
    d->scanStrip = new imagingkit::TGdPNetThumbnailEx(d->imagePanel);
    d->scanStrip->setFrameShape(QFrame::NoFrame);
    d->scanStrip->setAutoFillBackground(true);
    QPalette strip = d->scanStrip->palette();
    strip.setColor(QPalette::Base, Qt::white);
    d->scanStrip->setPalette(strip);
    d->scanStrip->setStyleSheet(QStringLiteral("QListView::item { background: rgb(239, 239, 239); }"));
    d->scanStrip->setDragEnabled(false);
    d->scanStrip->setAcceptDrops(false);
    d->scanStrip->hide();
    d->workFrame->SetThumbnail(d->scanStrip);
    d->controls.insert(d->scanStrip->objectName(), d->scanStrip);
}

void TMainForm::LoadScannerProfiles()
{
    TzqDovraTools &core = *d->core;
    core.SetWaitFormText(
        core.GetFormattedTag(QStringLiteral("STATUS_LOADSCANPROFILES"), {Variant(QString())}));
    try {
        core.LoadScannerProfiles();
    } catch (const Exception &e) {
        // The window works without profiles; scanning then says that there are none.
        qCWarning(lcMain) << "scanner profiles not loaded:" << e.Message;
        (void)core.zqShowMessage(QStringLiteral("The scanner profiles could not be loaded."), e.Message,
                                 mtWarning, TzqMsgDlgButtons{mbOK});
    }
    if (d->scanProfiles)
        d->scanProfiles->BuildScannerProfilesMenu();
    if (d->scanEditor)
        d->scanEditor->FillProfileList();
}

void TMainForm::ScanProfilesManageMItemClick()
{
    d->fileFrame->SelectPagerItem(QStringLiteral("Scanner"));
    ShowFileFrame();
}

TzqScanProfileEditor *TMainForm::ScanProfileEditor() const
{
    return d->scanEditor;
}

void TMainForm::PrepareScanView(bool HideBlobPanel)
{
    if (HideBlobPanel)
        d->blobPanel->hide();
    d->scanStrip->show();
    d->viewer->hide();
    CloseBlob();
    d->scanStrip->ClearAllItems();
    d->scanStrip->SetItemsSize(kStripItem, kStripItem);
    // Cells spread evenly over the panel; a panel too small for one keeps the plain cell.
    const QSize spacing = TzqDovraTools::ScanStripSpacing(d->imagePanel->width(), d->imagePanel->height());
    d->scanStrip->setGridSize(QSize(spacing.width() > 0 ? spacing.width() : kStripCellWidth,
                                    spacing.height() > 0 ? spacing.height() : kStripCellHeight));
}

void TMainForm::DisplayImagePreview(const QString &FileName, qint32 PageNum)
{
    // The newest page first; the oldest goes when the panel is full.
    const qint32 fits =
        ((d->imagePanel->height() - 6) / kStripCellHeight) * ((d->imagePanel->width() - 6) / kStripCellWidth);
    if (d->scanStrip->ItemCount() >= fits && d->scanStrip->ItemCount() > 0)
        d->scanStrip->RemoveItem(d->scanStrip->ItemCount() - 1);
    if (!d->scanStrip->InsertItemFromFile(0, FileName)) {
        qCWarning(lcMain) << "scanned page not shown in the strip:" << FileName;
        return;
    }
    d->scanStrip->SetItemText(0, QStringLiteral("Scan ") + QString::number(PageNum));
    d->scanStrip->EnsureVisibleItem(0);
    QCoreApplication::processEvents();
}

} // namespace zq
