#include "client/zqDovraHelper.h"
#include "main/ExtraViewUnit.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "main/zqDocumentViewer.h"
#include "platform/imagingkit/KitViewer.h"
#include "platform/rtl/Exceptions.h"

#include <QtGui/QAction>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QFileDialog>

using namespace zq::dovra;

namespace zq {

using namespace mainwin_p;

// ---- The document and extra commands, the favorites, the hand-over and the notice ----

void TMainForm::installExtras()
{
    TzqDovraTools &core = *d->core;
    d->documents = std::make_unique<TzqDocumentCommands>(core);
    d->extraCommands = std::make_unique<TzqExtraCommands>(core);
    d->handOver = std::make_unique<TzqHandOver>(core);
    d->favorites = std::make_unique<TzqFavoritesMenu>(*this, *d->extraCommands);
    d->statistics = std::make_unique<TzqStatisticsPage>(*this, *d->extraCommands, core);
    d->notice = std::make_unique<TzqNewDocumentNotice>(*this, core);
    d->extraView = new TExtraViewForm(this);
    d->extraView->DovraTools = &core;
    ApplyViewerOptions(*d->extraView->GdViewer, core.ActiveApplication.Options);

    TzqDocumentCommands &doc = *d->documents;
    doc.Hooks.DisableDesktop = [this] { DisableDesktop(); };
    doc.Hooks.EnableDesktop = [this] { EnableDesktop(); };
    doc.Hooks.ExtraViewInUse = [this] { return d->extraView->isVisible(); };
    doc.Hooks.HideExtraViewBackground = [this] { d->extraView->DocBackgroundPanel->hide(); };
    // The active viewer turns: the extra view's while it is in use, else the window's own. The pages
    // shown are those of the document in the window's viewer (the extra view shows its page), not the
    // list's.
    doc.Hooks.Rotate = [this](qint32 Code, bool FileTurned) {
        // The window's viewer keeps the page (the extra view shows its picture): the page itself
        // turns, so that the zones drawn while Ctrl is held land on the turned page.
        TzqDocumentViewer *viewer = Viewer();
        if (!viewer)
            return;
        viewer->Turn(Code, FileTurned);
        TzqView &view = d->core->ActiveApplication.View;
        view.DocImgId = viewer->PageImageId();
        view.Bitmap = viewer->ShownPicture();
        if (d->extraView->isVisible())
            (void)d->extraView->GdViewer->DisplayFromGdPictureImage(view.DocImgId);
    };
    doc.Hooks.DisplayedPageCount = [this] { return Viewer() ? Viewer()->PageCount() : 0; };
    doc.Hooks.ChoosePrinter = [this]() -> QString {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted ? printer.printerName() : QString();
    };

    TzqExtraCommands &ex = *d->extraCommands;
    ex.Hooks.SetButtonStates = [this] { SetButtonStates(); };
    ex.Hooks.DisableDesktop = [this] { DisableDesktop(); };
    ex.Hooks.EnableDesktop = [this] { EnableDesktop(); };
    ex.Hooks.InputQuery = [this](const QString &Label, QString &Text) {
        return InputQuery(QString(), Label, Text);
    };
    // Favorites open through the window's own opening, which shows what goes wrong.
    ex.Hooks.LoadApplication = [this](const QString &QueueId) { LoadApplication(QueueId, QString()); };
    // Finishing training clears the zone drawn for it.
    ex.Hooks.ClearViewerRect = [this] {
        if (Viewer())
            Viewer()->ClearRect();
    };
    core.LoadFavorites();
    d->favorites->BuildFavoritesMenu();
    QObject::connect(Action(TzqCommand::ExtraViewButton), &QAction::toggled, d->extraView, [this](bool Down) {
        if (!Down)
            d->extraView->close();
    });

    // The hand-over of a calling process.
    TzqHandOver &h = *d->handOver;
    h.Hooks.SetButtonStates = [this] { SetButtonStates(); };
    h.Hooks.SetTabStates = [this] { SetTabStates(); };
    h.Hooks.ShowError = [this](const QString &Message) {
        (void)d->core->zqShowMessage(Message, QString(), mtError, TzqMsgDlgButtons{mbOK});
    };
    h.Hooks.ShowApp = [this] {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
    };
    // The SAP work queue opens as the user would open it: by the window, which finds its name.
    h.Hooks.LoadApplication = [this](const QString &QueueId) { LoadApplication(QueueId, QString()); };
    // The exported binding is gone: its pages leave the viewer, the next binding takes its place.
    h.Hooks.CloseShownDocument = [this] { CloseBlob(); };
    h.Hooks.ShowNextPossibleTack = [this](qint32 AfterSlot) { ShowNextPossibleTack(AfterSlot); };
    if (!h.Listen())
        qCWarning(lcMain) << "no hand-over socket: calling processes cannot reach this window";
}

TzqFavoritesMenu *TMainForm::Favorites() const
{
    return d->favorites.get();
}

TzqHandOver *TMainForm::HandOver() const
{
    return d->handOver.get();
}

void TMainForm::ShowStatistics(bool WithServer)
{
    if (d->statistics)
        d->statistics->ShowStatistics(WithServer);
}

// ---- The commands' handlers ----

void TMainForm::runGuarded(const std::function<void()> &Command)
{
    // None before the first show. Commands that run on the window's desktop: a failure is logged,
    // the buttons follow.
    if (!d->documents)
        return;
    try {
        Command();
    } catch (const rtl::Exception &e) {
        qCWarning(lcMain) << "command failed:" << e.Message;
    }
    SetButtonStates();
}

void TMainForm::RotateRightButtonClick()
{
    runGuarded([this] { d->documents->RotateRightButtonClick(); });
}

void TMainForm::RotateLeftButtonClick()
{
    runGuarded([this] { d->documents->RotateLeftButtonClick(); });
}

void TMainForm::eMailButtonClick()
{
    runGuarded([this] {
        // The operator learns why no mail opens (no mail program, pages that could not be made).
        try {
            (void)d->documents->eMailButtonClick();
        } catch (const rtl::Exception &e) {
            qCWarning(lcMain) << "mail command failed:" << e.Message;
            (void)d->core->zqShowMessage(e.Message, QString(), mtError, TzqMsgDlgButtons{mbOK});
        }
    });
}

void TMainForm::PrintButtonClick()
{
    runGuarded([this] { (void)d->documents->PrintButtonClick(); });
}

void TMainForm::TrainingButtonClick()
{
    if (!d->extraCommands)
        return;
    QAction *train = Action(TzqCommand::TrainingButton);
    train->setChecked(d->extraCommands->TrainingButtonClick(train->isChecked()));
}

void TMainForm::RemoveTrainingMenuItemClick()
{
    runGuarded([this] { d->extraCommands->RemoveTrainingMenuItemClick(); });
}

void TMainForm::AddToFavoritesMItemClick()
{
    runGuarded([this] {
        if (d->extraCommands->AddToFavoritesMItemClick())
            d->favorites->BuildFavoritesMenu();
    });
}

void TMainForm::CreateDesktopShortcutMItemClick()
{
    runGuarded([this] { (void)d->extraCommands->CreateDesktopShortcutMItemClick(); });
}

void TMainForm::ClearFavoritesMItemClick()
{
    runGuarded([this] {
        d->extraCommands->ClearFavoritesMItemClick();
        d->favorites->BuildFavoritesMenu();
    });
}

void TMainForm::RemoveSelectedFavoritesMItemClick()
{
    runGuarded([this] {
        d->extraCommands->RemoveSelectedFavoritesMItemClick(d->favorites->CheckedFavorites());
        d->favorites->BuildFavoritesMenu();
    });
}

void TMainForm::ExecuteDevScriptButtonClick()
{
    runGuarded([this] { d->extraCommands->ExecuteDevScriptButtonClick(); });
}

void TMainForm::TestButtonClick()
{
    runGuarded([this] { (void)d->extraCommands->TestButtonClick(QFileDialog::getOpenFileNames(this)); });
}

} // namespace zq
