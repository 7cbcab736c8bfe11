// Command states, page captions, the connection of the commands and the window's translation.

#include "client/zqDovraHelper.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "main/zqCommandStates.h"
#include "main/zqShippedTexts.h"
#include "platform/rtl/Exceptions.h"
#include "ui/FileFrameUnit.h"
#include "ui/zqComponents.h"
#include "ui/zqTranslation.h"
#include "ui/zqTranslationManager.h"

#include <QtGui/QAction>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolBar>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

using namespace mainwin_p;

namespace {

// Whether the index mask holds an error: an active header field, or a table cell, in error.
bool maskHasError(const TzqApplication &app)
{
    // HeaderFields and HeaderFieldScheme run in parallel by index. A field past the end of the
    // scheme counts as inactive, so with 5 fields and 3 scheme entries the last two can never
    // report an error.
    for (qsizetype i = 0; i < app.HeaderFields.size(); ++i) {
        const TzqHeaderIndexField &f = app.HeaderFields.at(i);
        const bool active = i < app.HeaderFieldScheme.size() && app.HeaderFieldScheme.at(i).Active;
        if (active && (f.Errors || f.State == zqFS_Error))
            return true;
    }
    // Table cells have no active flag to consult here: a single cell in error marks the whole
    // mask, and the search ends there.
    for (const TzqTableIndexRows &row : app.TableFields.Rows)
        for (const TzqTableIndexField &cell : row.Columns)
            if (cell.Errors || cell.State == zqFS_Error)
                return true;
    return false;
}

TzqActiveList activeListKind(TzqWorkStack Stack)
{
    switch (Stack) {
    case TzqWorkStack::zqWS_Stack:
        return TzqActiveList::Stack;
    case TzqWorkStack::zqWS_Reserve:
        return TzqActiveList::Reserve;
    case TzqWorkStack::zqWS_Tacks:
        return TzqActiveList::Bindings;
    default:
        return TzqActiveList::None;
    }
}

// Counts the records whose Active flag is set, so inactive entries in a list do not count as
// available: three records with one inactive give 2.
qint32 activeCount(const auto &records)
{
    qint32 n = 0;
    for (const auto &r : records)
        n += r.Active ? 1 : 0;
    return n;
}

} // namespace

// Gathers one snapshot of everything the command rules depend on. The rules then work on plain
// values and do not reach into the core or the widgets themselves.
TzqCommandInputs TMainForm::commandInputs() const
{
    const TzqDovraTools &core = *d->core;
    const TzqApplication &app = core.ActiveApplication;
    TzqCommandInputs in;
    in.Rights = core.Permissions;
    in.Open = app.Active;
    // An id made only of blanks counts as no binding; the blob id below is treated the same way.
    in.Bnd = !app.View.TackId.toString().trimmed().isEmpty();
    in.Train = app.TrainingMode;
    in.Sap = app.YonxApplication.SAP.Active;
    in.Kes = app.AppType == zqAT_Kestrov;
    in.Dov = app.AppType == zqAT_Dovra;
    in.Err = maskHasError(app);
    in.IndexChanged = app.View.IndexChanged;
    in.ViewBlobId = !app.View.BlobId.toString().trimmed().isEmpty();
    in.RecognitionScheme = !app.RecognitionScheme.Scheme.isEmpty();
    in.RecognitionScript = !app.RecognitionScheme.Script.isEmpty();
    in.TrainingAvailable = app.YonxApplication.TrainingAvailable;
    in.ShowNoteToolBars = app.Options.ShowNoteToolBars;
    in.ScannerProfiles = activeCount(core.ScanProfiles);
    {
        // The bindings are counted under their read lock. This method is const while taking the
        // lock changes it, hence the cast. Nothing between BeginRead and EndRead may return early,
        // or the lock would stay held.
        const_cast<TzqDovraTools &>(core).TackLock.BeginRead();
        in.Tacks = activeCount(core.Tacks) > 0;
        const_cast<TzqDovraTools &>(core).TackLock.EndRead();
    }
    in.Doc = documentShown();
    // listCounts fills all four values by reference: row count and a second value for the stack,
    // then the same pair for the reserve.
    listCounts(in.StackRows, in.Fs, in.ReserveRows, in.Fr);
    in.StackProcessing = app.YonxApplication.StackProcessing;
    in.List = activeListKind(app.View.ActiveWorkStack);
    in.InTable = app.View.ActiveWorkSpace == TzqWorkSpace::zqWS_Table;
    in.Batch = core.BatchOperationActive;
    return in;
}

void TMainForm::SetButtonStates()
{
    // Read once before the loop, so that all commands, the headings and the key bindings are
    // judged by the same state.
    const TzqCommandInputs in = commandInputs();
    auto *pagerList = qobject_cast<QListWidget *>(Control(QStringLiteral("FilePolyPager")));
    for (const TzqCommandRow &row : TzqCommandTable::Rows()) {
        // A command without a rule keeps whatever state it was given elsewhere.
        if (!TzqCommandStates::HasRule(row.Id))
            continue;
        const TzqCommandState state = TzqCommandStates::State(row.Id, in);
        const QString name = TzqCommandTable::Name(row.Id);
        // An action carries its state to the widgets that show it, so the row is finished here.
        // Pager items go on, because their entry in the pager list is not driven by the action and
        // has to be hidden separately.
        if (QAction *a = Action(row.Id)) {
            a->setEnabled(state.Enabled);
            a->setVisible(state.Visible);
            if (row.Kind != TzqCommandKind::PagerItem)
                continue;
        }
        QWidget *w = Control(row.Id);
        if (!w)
            continue;
        if (w == pagerList) {
            // The control found for a pager item can be the whole list, so the state must reach
            // just the entry whose user data holds the command's name. Setting it on the widget
            // would hide or disable every entry.
            for (qint32 i = 0; i < pagerList->count(); ++i)
                if (pagerList->item(i)->data(Qt::UserRole).toString() == name)
                    pagerList->item(i)->setHidden(!state.Visible);
            continue;
        }
        w->setEnabled(state.Enabled);
        // A control whose rule only enables it keeps the visibility its place gives it: an options
        // tab's page shows only while its tab is chosen. Add-in bars show only when the application
        // brings add-ins.
        if (row.Visible && !isAddinBar(row.Id))
            w->setVisible(state.Visible);
    }
    // A section heading goes with the entries below it.
    if (d->fileFrame) {
        // The heading disappears only when both rights are missing; with either one, an entry
        // below it can still be of use.
        d->fileFrame->ApplicationHeading->setHidden(!in.Rights.Application_Select &&
                                                    !in.Rights.Application_Close);
        d->fileFrame->StatisticsHeading->setHidden(!in.Rights.Statistics_Show);
    }
    // Has to follow the loop, which leaves the visibility of the add-in bars untouched.
    showAddinBars();
    bindKeys(in);
}

void TMainForm::SetTabStates()
{
    TzqDovraTools &core = *d->core;
    // listCounts delivers four values; the captions below need just the two row counts.
    qint32 stackRows = 0, fs = -1, reserveRows = 0, fr = -1;
    listCounts(stackRows, fs, reserveRows, fr);
    // The bindings' own page counts: in single-document validation only one binding's pages are here.
    const qint32 tacks = core.GetTackCount();
    const qint32 pages = core.GetTacksBlobCount();
    const auto caption = [&core](const char *tag, const char *def) {
        return core.GetMetaTag(QString::fromLatin1(tag), QString::fromLatin1(def));
    };
    d->pager->setTabText(tpStack, caption("STACKPAGECAPTION", "Stack") + QStringLiteral(" (") +
                                      QString::number(stackRows) + u')');
    d->pager->setTabText(tpReserve, caption("RESERVEPAGECAPTION", "Reserve") + QStringLiteral(" (") +
                                        QString::number(reserveRows) + u')');
    // Shows bindings and their pages: 3 bindings with 17 pages give "Bindings (3/17)" when the
    // default text is used.
    d->pager->setTabText(tpBindings, caption("BINDINGSPAGECAPTION", "Bindings") + QStringLiteral(" (") +
                                         QString::number(tacks) + u'/' + QString::number(pages) + u')');
}

// Returns the tab text as it is currently shown, including any counts SetTabStates added, and an
// empty string for an unknown page name.
QString TMainForm::PageCaption(const QString &Page) const
{
    for (qint32 page = 0; page < tpCount; ++page)
        if (PageName(page) == Page)
            return d->pager->tabText(page);
    return {};
}

// Meant to run once per window: a second run would connect every action again, and one trigger
// would then call its handler twice.
void TMainForm::connectCommands()
{
    for (const TzqCommandRow &row : TzqCommandTable::Rows()) {
        if (row.Handler.Kind != TzqCommandHandler::Bound)
            continue;
        QAction *a = Action(row.Id);
        if (!a || !row.Handler.Fn) {
            qCCritical(lcMain) << (a ? "command declared without handler:" : "no action for the command:")
                               << TzqCommandTable::Name(row.Id);
            continue;
        }
        // Set only after both the action and the function are known to exist, so HandlerBound
        // answers for real connections and not for mere table entries.
        d->bound[size_t(row.Id)] = true;
        // The handler is copied into the lambda. With the window as context object, Qt drops the
        // connection when the window is destroyed.
        connect(a, &QAction::triggered, this, [this, a, run = row.Handler] {
            if (!a->isEnabled()) {
                // The trigger flipped a button that did not act: it shows its state as it was.
                if (a->isCheckable()) {
                    // Without the blocker, setting the check mark back would emit toggled and
                    // listeners would react to a change that never took effect.
                    const QSignalBlocker quiet(a);
                    a->setChecked(!a->isChecked());
                }
                return;
            }
            // Qt does not support exceptions passing through signal delivery, so a handler's
            // Exception ends here as a message. Other exception types are not caught.
            try {
                run.Fn(*this, run.Arg);
            } catch (const Exception &e) {
                // The throw may have skipped the handler's own closing steps, so the desktop is
                // enabled here before the message appears.
                EnableDesktop();
                (void)d->core->zqShowMessage(a->text(), e.Message, mtError, TzqMsgDlgButtons{mbOK});
            }
        });
    }
    installWorkCommands();
    installViewerCommands();
}

bool TMainForm::HandlerBound(TzqCommand Id) const
{
    return d->bound[size_t(Id)];
}

// True means the action was triggered, not that its handler succeeded: an Exception from a bound
// handler is caught in the connection and does not reach the caller.
bool TMainForm::triggerCommand(TzqCommand Id)
{
    QAction *a = Action(Id);
    if (!a || !a->isEnabled())
        return false;
    a->trigger();
    return true;
}

bool TMainForm::isAddinBar(TzqCommand Id)
{
    return Id == TzqCommand::AddinsToolBar || Id == TzqCommand::StackAddinsToolBar ||
           Id == TzqCommand::ReserveAddinsToolBar || Id == TzqCommand::TacksAddinsToolBar;
}

TzqCommand mainwin_p::AddinBarOf(TzqWorkStack Position)
{
    // There is no default label, so compilers can warn when a new position is added. zqWS_None
    // leaves the switch and gets the general add-in bar.
    switch (Position) {
    case TzqWorkStack::zqWS_Stack:
        return TzqCommand::StackAddinsToolBar;
    case TzqWorkStack::zqWS_Reserve:
        return TzqCommand::ReserveAddinsToolBar;
    case TzqWorkStack::zqWS_Tacks:
        return TzqCommand::TacksAddinsToolBar;
    case TzqWorkStack::zqWS_None:
        break;
    }
    return TzqCommand::AddinsToolBar;
}

void TMainForm::showAddinBars()
{
    // Each bar shows with the add-ins the open application places in it; the Add-ins page with its
    // bar's.
    const TzqApplication &app = d->core->ActiveApplication;
    for (const TzqWorkStack position : {TzqWorkStack::zqWS_None, TzqWorkStack::zqWS_Stack,
                                        TzqWorkStack::zqWS_Reserve, TzqWorkStack::zqWS_Tacks}) {
        const TzqCommand bar = AddinBarOf(position);
        bool any = false;
        // An add-in counts only if it has a button; one placed here without a button does not make
        // the bar appear.
        for (const TzqAddin &a : app.Addins)
            any = any || (a.Position == position && a.Button);
        if (QWidget *group = Control(bar))
            group->setVisible(any);
        // The page needs more than its bar does: besides an add-in with a button, an application
        // must be open or loading.
        if (bar == TzqCommand::AddinsToolBar)
            d->pager->setTabVisible(tpAddins, any && (app.Active || app.Loading));
    }
}

void TMainForm::OpenApplicationButtonClick()
{
    // The right is checked before anything starts; if the check throws, the selection is never
    // reached.
    d->core->CheckRight(&TzqYonxPermissions::Application_Select);
    SelectApplication();
}

void TMainForm::CloseApplicationButtonClick()
{
    d->core->CheckRight(&TzqYonxPermissions::Application_Close);
    (void)CloseApplication(true);
}

void TMainForm::loadTranslation()
{
    TzqDovraTools &core = *d->core;
    // Created even when there is no translation, so the core receives a valid adapter pointer in
    // either case. The window owns the adapter; the core only borrows it.
    d->translationAdapter = std::make_unique<TzqTranslationAdapter>(d->translation);
    if (d->translation) {
        d->translation->OnProgress = [this](qint32 Progress) { LoadLangDbCallBack(Progress); };
        try {
            // A failed load is merely logged. The shipped texts are still added and the form is
            // still translated with what is there.
            if (!d->translation->Load(QStringLiteral("ZQDOVRA"), GetUserLanguage()))
                qCInfo(lcMain) << "no translation of the client for" << GetUserLanguage();
            (void)AddShippedTexts(*d->translation);
            if (d->transMan) {
                (void)d->transMan->TranslateForm(*d->translation, this);
                // Must come after TranslateForm, since it builds tabs and tool tips from the texts
                // that call has put in place.
                showTranslatedCaptions();
            }
        } catch (const Exception &e) {
            // The window keeps its own texts.
            qCWarning(lcMain) << "client texts not translated:" << e.Message;
        }
        d->translation->OnProgress = nullptr; // the translation may outlive this window
    }
    core.zqTransMan = d->translationAdapter.get();
    core.Translation = d->translationAdapter.get();
    // Fetched after the adapter is handed to the core, so the lookup can use it. The words are
    // stored, so a later change of language needs them read again.
    d->rowContext.PageText = core.GetMetaTag(QStringLiteral("PAGE"), QStringLiteral("Page"));
    d->rowContext.PagesText = core.GetMetaTag(QStringLiteral("PAGES"), QStringLiteral("Pages"));
}

void TMainForm::showTranslatedCaptions()
{
    // Pages and tabs share the same index. This writes the bare caption, so the counts in the
    // stack, reserve and bindings tabs return only with the next SetTabStates.
    for (qint32 page = 0; page < tpCount; ++page)
        if (const QString caption = d->pagerPages->widget(page)->property("caption").toString();
            !caption.isEmpty())
            d->pager->setTabText(page, caption);
    // A command's keys follow its text in its tool tip unless the tool tip itself is translated.
    for (QAction *a : std::as_const(d->actions)) {
        // Commands are found by the action's object name; an action that is not in the table has
        // no key text and keeps its tool tip.
        const std::optional<TzqCommand> id = TzqCommandTable::Find(a->objectName());
        const QString keys = id ? TzqCommandTable::KeyText(*id) : QString();
        const QString cls = ComponentClassName(a);
        // The lookup passes an empty default, so a non-empty answer means a translated tool tip
        // exists and must not be overwritten. d->translation has to be set here, which
        // loadTranslation checks before calling.
        if (keys.isEmpty() || cls.isEmpty() ||
            !d->translation
                 ->GetComponentText(objectName(), cls, a->objectName() + QStringLiteral(".HINT"), QString())
                 .isEmpty())
            continue;
        // The mnemonic mark is removed from a copy, leaving the action's text alone: "&Open" with
        // the keys Ctrl+O becomes "Open (Ctrl+O)".
        a->setToolTip(QString(a->text()).remove(u'&') + QStringLiteral(" (") + keys + u')');
    }
}

// Runs from inside Load, before loadTranslation hands the new adapter to the core, so the wait
// text brings its own English default.
void TMainForm::LoadLangDbCallBack(qint32 Progress)
{
    TzqDovraTools &core = *d->core;
    core.SetWaitFormText(
        core.GetMetaTag(QStringLiteral("STATUS_LOADLANGDB"), QStringLiteral("Loading language database")),
        Progress);
}

} // namespace zq
