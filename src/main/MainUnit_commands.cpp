// Command states, page captions, the binding of the commands and the window's translation.

#include "client/zqDovraHelper.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "main/zqCommandStates.h"
#include "main/zqShippedTexts.h"
#include "platform/rtl/Exceptions.h"
#include "ui/zqTranslation.h"
#include "ui/zqTranslationManager.h"

#include <QtGui/QAction>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

using namespace mainwin_p;

namespace {

// Whether the index mask holds an error: an active header field, or a table cell, in error.
bool maskHasError(const TzqApplication &app)
{
    for (qsizetype i = 0; i < app.HeaderFields.size(); ++i) {
        const TzqHeaderIndexField &f = app.HeaderFields.at(i);
        const bool active = i < app.HeaderFieldScheme.size() && app.HeaderFieldScheme.at(i).Active;
        if (active && (f.Errors || f.State == zqFS_Error))
            return true;
    }
    for (const TzqTableIndexRows &row : app.TableFields.Rows)
        for (const TzqTableIndexField &cell : row.Columns)
            if (cell.Errors || cell.State == zqFS_Error)
                return true;
    return false;
}

qint32 activeCount(const auto &records)
{
    qint32 n = 0;
    for (const auto &r : records)
        n += r.Active ? 1 : 0;
    return n;
}

} // namespace

void TMainForm::SetButtonStates()
{
    const TzqDovraTools &core = *d->core;
    const TzqApplication &app = core.ActiveApplication;
    TzqCommandInputs in;
    in.Rights = core.Permissions;
    in.Open = app.Active;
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
        const_cast<TzqDovraTools &>(core).TackLock.BeginRead();
        in.Tacks = activeCount(core.Tacks) > 0;
        const_cast<TzqDovraTools &>(core).TackLock.EndRead();
    }
    in.Doc = documentShown();
    listCounts(in.StackRows, in.Fs, in.ReserveRows, in.Fr);

    auto *pagerList = qobject_cast<QListWidget *>(Control(QStringLiteral("FilePolyPager")));
    const QHash<QString, TzqCommandState> states = TzqCommandStates::Compute(in);
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        if (QAction *a = Action(it.key())) {
            a->setEnabled(it->Enabled);
            a->setVisible(it->Visible);
            continue;
        }
        QWidget *w = Control(it.key());
        if (!w)
            continue;
        if (w == pagerList) {
            for (qint32 i = 0; i < pagerList->count(); ++i)
                if (pagerList->item(i)->data(Qt::UserRole).toString() == it.key())
                    pagerList->item(i)->setHidden(!it->Visible);
            continue;
        }
        w->setEnabled(it->Enabled);
        // Add-in bars show only when the application brings add-ins; the rules only enable them.
        if (!it.key().endsWith(QStringLiteral("AddinsToolBar")))
            w->setVisible(it->Visible);
    }
}

void TMainForm::SetTabStates()
{
    const TzqDovraTools &core = *d->core;
    qint32 stackRows = 0, fs = -1, reserveRows = 0, fr = -1;
    listCounts(stackRows, fs, reserveRows, fr);
    qint32 tacks = 0, pages = 0;
    {
        auto &lock = const_cast<TzqDovraTools &>(core).TackLock;
        lock.BeginRead();
        tacks = activeCount(core.Tacks);
        lock.EndRead();
    }
    {
        auto &lock = const_cast<TzqDovraTools &>(core).BlobLock;
        lock.BeginRead();
        for (const dovra::TzqBlob &b : core.Blobs)
            pages += b.Active && b.Tacked ? 1 : 0;
        lock.EndRead();
    }
    const auto caption = [&core](const char *tag, const char *def) {
        return core.GetMetaTag(QString::fromLatin1(tag), QString::fromLatin1(def));
    };
    d->pager->setTabText(tpStack, caption("STACKPAGECAPTION", "Stack") + QStringLiteral(" (") +
                                      QString::number(stackRows) + u')');
    d->pager->setTabText(tpReserve, caption("RESERVEPAGECAPTION", "Reserve") + QStringLiteral(" (") +
                                        QString::number(reserveRows) + u')');
    d->pager->setTabText(tpBindings, caption("BINDINGSPAGECAPTION", "Bindings") + QStringLiteral(" (") +
                                         QString::number(tacks) + u'/' + QString::number(pages) + u')');
}

QString TMainForm::PageCaption(const QString &Page) const
{
    for (qint32 page = 0; page < tpCount; ++page)
        if (PageName(page) == Page)
            return d->pager->tabText(page);
    return {};
}

void TMainForm::bindCommand(const char *Name, std::function<void()> Handler)
{
    // A command acts only while its action is enabled: keys and menus reach hidden buttons too.
    QAction *a = Action(QString::fromLatin1(Name));
    if (!a) {
        qCWarning(lcMain) << "no command" << Name;
        return;
    }
    connect(a, &QAction::triggered, this, [this, a, handler = std::move(Handler)] {
        if (!a->isEnabled()) {
            // The trigger flipped a button that did not act: it shows its state as it was.
            if (a->isCheckable()) {
                const QSignalBlocker quiet(a);
                a->setChecked(!a->isChecked());
            }
            return;
        }
        try {
            handler();
        } catch (const Exception &e) {
            EnableDesktop();
            (void)d->core->zqShowMessage(a->text(), e.Message, mtError, TzqMsgDlgButtons{mbOK});
        }
    });
}

void TMainForm::bindCommands()
{
    bindCommand("OpenApplicationButton", [this] {
        d->core->CheckRight(&TzqYonxPermissions::Application_Select);
        SelectApplication();
    });
    bindCommand("CloseApplicationButton", [this] {
        d->core->CheckRight(&TzqYonxPermissions::Application_Close);
        CloseApplication(true);
    });
    bindWorkCommands();
    bindStackCommands();
    bindViewerCommands();
}

void TMainForm::loadTranslation()
{
    TzqDovraTools &core = *d->core;
    d->translationAdapter = std::make_unique<TzqTranslationAdapter>(d->translation);
    if (d->translation) {
        d->translation->OnProgress = [this](qint32 Progress) { LoadLangDbCallBack(Progress); };
        try {
            if (!d->translation->Load(QStringLiteral("ZQDOVRA"), GetUserLanguage()))
                qCInfo(lcMain) << "no translation of the client for" << GetUserLanguage();
            (void)AddShippedTexts(*d->translation);
            if (d->transMan)
                (void)d->transMan->TranslateForm(*d->translation, this);
        } catch (const Exception &e) {
            // The window keeps its own texts.
            qCWarning(lcMain) << "client texts not translated:" << e.Message;
        }
        d->translation->OnProgress = nullptr; // the translation may outlive this window
    }
    core.zqTransMan = d->translationAdapter.get();
    core.Translation = d->translationAdapter.get();
}

void TMainForm::LoadLangDbCallBack(qint32 Progress)
{
    TzqDovraTools &core = *d->core;
    core.SetWaitFormText(
        core.GetMetaTag(QStringLiteral("STATUS_LOADLANGDB"), QStringLiteral("Loading language database")),
        Progress);
}

} // namespace zq
