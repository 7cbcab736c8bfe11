/*
 * Joins the window's document and extra commands to the objects that do the work. The constructor
 * fills the hooks of the document commands, the extra commands and the hand-over with lambdas that
 * call back into the window, then loads the favorites, builds their menu and starts listening for
 * calling processes. After that the click handlers pass their clicks on to these objects, nearly
 * always through guarded. The helpers live in Private and share one core.
 */
#include "main/zqMainExtras.h"

#include "main/ExtraViewUnit.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/zqDocumentCommands.h"
#include "main/zqDocumentViewer.h"
#include "main/zqExtraCommands.h"
#include "main/zqFavoritesMenu.h"
#include "main/zqHandOver.h"
#include "main/zqNewDocumentNotice.h"
#include "main/zqStatisticsPage.h"

#include "client/zqDovraHelper.h"
#include "main/zqCommandTable.h"
#include "platform/imagingkit/KitViewer.h"

#include <QtGui/QAction>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QFileDialog>

using namespace zq::dovra;

namespace zq {

// Members are built in declaration order, whatever the initializer list says. extras must stay
// above favorites and statistics, because both constructors are handed a reference to it;
// destruction runs in reverse, so extras also outlives them.
struct TzqMainExtras::Private
{
    Private(TMainForm &Window, TzqDovraTools &Core)
        : window(Window), core(Core), documents(Core), extras(Core), handOver(Core),
          favorites(Window, extras), statistics(Window, extras, Core), notice(Window, Core)
    {}
    TMainForm &window;
    TzqDovraTools &core;
    TzqDocumentCommands documents;
    TzqExtraCommands extras;
    TzqHandOver handOver;
    TzqFavoritesMenu favorites;
    TzqStatisticsPage statistics;
    TzqNewDocumentNotice notice;
    // Null until the constructor body of TzqMainExtras sets it; Private does not delete it.
    TExtraViewForm *extraView = nullptr;
};

TzqMainExtras::TzqMainExtras(TMainForm &Window, TzqDovraTools &Core)
    : QObject(&Window), d(std::make_unique<Private>(Window, Core))
{
    // The lambdas below run long after this constructor has returned, so they copy this pointer
    // instead of referring to a local.
    TMainForm *window = &Window;
    d->extraView = new TExtraViewForm(&Window);
    d->extraView->DovraTools = &Core;

    TzqDocumentCommands &doc = d->documents;
    doc.Hooks.DisableDesktop = [window] { window->DisableDesktop(); };
    doc.Hooks.EnableDesktop = [window] { window->EnableDesktop(); };
    doc.Hooks.ExtraViewInUse = [this] { return d->extraView->isVisible(); };
    doc.Hooks.HideExtraViewBackground = [this] { d->extraView->DocBackgroundPanel->hide(); };
    // The active viewer turns: the extra view's while it is in use, else the window's own. The pages
    // shown are those of the document in the window's viewer (the extra view shows its page), not the
    // list's.
    doc.Hooks.Rotate = [this, window](qint32 Code) {
        imagingkit::TGdPNetViewer *viewer =
            d->extraView->isVisible() ? d->extraView->GdViewer : window->Viewer();
        // Without a viewer the request is dropped.
        if (viewer)
            (void)viewer->Rotate(Code);
    };
    doc.Hooks.DisplayedPageCount = [window] { return window->Viewer() ? window->Viewer()->PageCount() : 0; };
    doc.Hooks.ChoosePrinter = [window]() -> QString {
        // Only the name leaves this hook; other settings made in the dialog end with the local
        // printer object. A cancelled dialog gives an empty string.
        QPrinter printer;
        QPrintDialog dialog(&printer, window);
        return dialog.exec() == QDialog::Accepted ? printer.printerName() : QString();
    };

    TzqExtraCommands &ex = d->extras;
    ex.Hooks.SetButtonStates = [window] { window->SetButtonStates(); };
    ex.Hooks.DisableDesktop = [window] { window->DisableDesktop(); };
    ex.Hooks.EnableDesktop = [window] { window->EnableDesktop(); };
    ex.Hooks.InputQuery = [window](const QString &Label, QString &Text) {
        return window->InputQuery(QString(), Label, Text);
    };
    // Favorites open through the window's own opening, which shows what goes wrong.
    ex.Hooks.LoadApplication = [window](const QString &QueueId) {
        window->LoadApplication(QueueId, QString());
    };
    // Loaded first, so that the menu built on the next line finds the favorites in place.
    Core.LoadFavorites();
    d->favorites.BuildFavoritesMenu();
    Window.ShowStatistics = [this](bool WithServer) { d->statistics.ShowStatistics(WithServer); };
    // Only switching the button off is handled here. With this as the context object, Qt ends the
    // connection together with this object.
    QObject::connect(Window.Action(TzqCommand::ExtraViewButton), &QAction::toggled, this, [this](bool Down) {
        if (!Down)
            d->extraView->close();
    });

    // The hand-over of a calling process.
    TzqHandOver &h = d->handOver;
    h.Hooks.SetButtonStates = [window] { window->SetButtonStates(); };
    h.Hooks.SetTabStates = [window] { window->SetTabStates(); };
    h.Hooks.ShowError = [this](const QString &Message) {
        (void)d->core.zqShowMessage(Message, QString(), mtError, TzqMsgDlgButtons{mbOK});
    };
    h.Hooks.ShowApp = [window] {
        // Clears just the minimized bit, so a window that was maximized before it was minimized
        // comes back maximized.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    };
    // The SAP work queue opens as the user would open it: by the window, which finds its name.
    h.Hooks.LoadApplication = [window](const QString &QueueId) {
        window->LoadApplication(QueueId, QString());
    };
    // Listening starts last, when the hooks above are set, so a call that comes in finds them
    // filled. A failure is only logged, and the window works on without the hand-over.
    if (!h.Listen())
        qCWarning(lcMain) << "no hand-over socket: calling processes cannot reach this window";
}

// ---- The commands' handlers ----

void TzqMainExtras::guarded(const std::function<void()> &Command)
{
    // Commands that run on the window's desktop: a failure is logged, the buttons follow.
    try {
        // Runs before guarded returns. What is caught is rtl::Exception and types derived from it;
        // the buttons are refreshed after success and after a caught failure alike.
        Command();
    } catch (const rtl::Exception &e) {
        qCWarning(lcMain) << "command failed:" << e.Message;
    }
    d->window.SetButtonStates();
}

void TzqMainExtras::RotateRightButtonClick()
{
    guarded([this] { d->documents.RotateRightButtonClick(); });
}

void TzqMainExtras::RotateLeftButtonClick()
{
    guarded([this] { d->documents.RotateLeftButtonClick(); });
}

void TzqMainExtras::eMailButtonClick()
{
    guarded([this] { (void)d->documents.eMailButtonClick(); });
}

void TzqMainExtras::PrintButtonClick()
{
    guarded([this] { (void)d->documents.PrintButtonClick(); });
}

void TzqMainExtras::TrainingButtonClick()
{
    // The checked state goes in as the wish, and the returned state is what the button then shows:
    // if true goes in and false comes back, the button pops up again.
    QAction *train = d->window.Action(TzqCommand::TrainingButton);
    train->setChecked(d->extras.TrainingButtonClick(train->isChecked()));
}

void TzqMainExtras::RemoveTrainingMenuItemClick()
{
    guarded([this] { d->extras.RemoveTrainingMenuItemClick(); });
}

void TzqMainExtras::AddToFavoritesMItemClick()
{
    guarded([this] {
        // The menu is rebuilt only when the call reports true; otherwise it stays as it was.
        if (d->extras.AddToFavoritesMItemClick())
            d->favorites.BuildFavoritesMenu();
    });
}

void TzqMainExtras::CreateDesktopShortcutMItemClick()
{
    guarded([this] { (void)d->extras.CreateDesktopShortcutMItemClick(); });
}

void TzqMainExtras::ClearFavoritesMItemClick()
{
    guarded([this] {
        d->extras.ClearFavoritesMItemClick();
        d->favorites.BuildFavoritesMenu();
    });
}

void TzqMainExtras::RemoveSelectedFavoritesMItemClick()
{
    guarded([this] {
        // The ticks are read from the menu before the rebuild below replaces it, so this order
        // must stay.
        d->extras.RemoveSelectedFavoritesMItemClick(d->favorites.CheckedFavorites());
        d->favorites.BuildFavoritesMenu();
    });
}

void TzqMainExtras::ExecuteDevScriptButtonClick()
{
    guarded([this] { d->extras.ExecuteDevScriptButtonClick(); });
}

void TzqMainExtras::TestButtonClick()
{
    // The file dialog opens inside the guard. Cancelling it gives an empty list, which is still
    // passed on.
    guarded([this] { (void)d->extras.TestButtonClick(QFileDialog::getOpenFileNames(&d->window)); });
}

// Defined here, where Private is complete: the unique_ptr in the header cannot delete a type that
// is only declared.
TzqMainExtras::~TzqMainExtras() = default;

TExtraViewForm *TzqMainExtras::ExtraView() const
{
    return d->extraView;
}

TzqDocumentCommands &TzqMainExtras::DocumentCommands() const
{
    // A const method can hand out a changeable reference because constness stops at the pointer d.
    // The reference is good only while this object lives; the same holds for the accessors below.
    return d->documents;
}

TzqExtraCommands &TzqMainExtras::ExtraCommands() const
{
    return d->extras;
}

TzqHandOver &TzqMainExtras::HandOver() const
{
    return d->handOver;
}

TzqFavoritesMenu &TzqMainExtras::Favorites() const
{
    return d->favorites;
}

TzqNewDocumentNotice &TzqMainExtras::NewDocumentNotice() const
{
    return d->notice;
}

} // namespace zq
