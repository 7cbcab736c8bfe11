/*
 * Backs window commands with the state of the shared core object: counters, server status and
 * favorites become plain rows and entries, and changes are written back through the core. Steps
 * that need the window, such as opening an application or asking for a name, go through Hooks,
 * each tested before its call. A favorite's entry carries its index in the core's list as its
 * slot, and the open and remove commands take that index back. Training is a mode of the active
 * application: it starts after the key fields pass their check, locks their controls and releases
 * them when it ends.
 */
#include "main/zqExtraCommands.h"

#include "main/Logging.h"

#include "platform/imagingkit/KitImaging.h"
#include "platform/os/Shell.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QWidget>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

namespace {

// The order is tied to statisticCounter: the tag at position s labels the counter that case s
// returns. Both statistics methods loop to a fixed 5, so a new counter needs a tag, a case and
// both loop bounds.
const char *const kExtraStatisticTags[] = {"KEYSPRESSED", "MOUSECLICKS", "SCANNEDPAGES", "BLOBIMPORTS",
                                           "DOCIMPORTS"};

qint32 statisticCounter(const TzqStatistic &S, int Series)
{
    switch (Series) {
    case 0:
        return S.KeysPressed;
    case 1:
        return S.MouseClicks;
    case 2:
        return S.Scans;
    case 3:
        return S.BlobImports;
    // Stands for series 4, DOCIMPORTS, the last tag.
    default:
        return S.DocImports;
    }
}

// The control a header field shows, by its scheme's field type.
QWidget *trainingFieldControl(const TzqHeaderIndexField &Field, TzqSchemeFieldType Type)
{
    switch (Type) {
    case zqSFT_Editbox:
        return Field.EditBox;
    case zqSFT_Checkbox:
        return Field.CheckBox;
    case zqSFT_Combobox:
        return Field.ComboBox;
    case zqSFT_Memobox:
        return Field.MemoBox;
    case zqSFT_Datebox:
        return Field.DateBox;
    case zqSFT_Separator:
        // A separator has no control to enable; the null result makes setKeyFieldControlsEnabled
        // pass over it.
        break;
    }
    return nullptr;
}

} // namespace

TzqExtraCommands::TzqExtraCommands(TzqDovraTools &Core) : m_core(Core)
{
    // Set here as a default so that the owner can put another folder in its place; an emptied hook
    // means that no shortcut is written.
    Hooks.DesktopFolder = [] { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); };
}

// ---- Statistics ----

QList<TzqValueRow> TzqExtraCommands::ShowStatistics() const
{
    QList<TzqValueRow> rows;
    for (int s = 0; s < 5; ++s) {
        const QString tag = QLatin1String(kExtraStatisticTags[s]);
        // 64 bits wide, because several 32-bit counters can add up to more than one of them holds.
        qint64 sum = 0;
        for (const TzqStatistic &hour : m_core.Statistics)
            sum += statisticCounter(hour, s);
        rows.append({m_core.GetMetaTag(tag, tag), QString::number(sum)});
    }
    return rows;
}

QList<TzqStatisticSeries> TzqExtraCommands::StatisticSeries() const
{
    QList<TzqStatisticSeries> series;
    for (int s = 0; s < 5; ++s) {
        const QString tag = QLatin1String(kExtraStatisticTags[s]);
        TzqStatisticSeries one;
        one.Legend = m_core.GetMetaTag(tag, tag);
        // The counters ShowStatistics adds up are kept apart here, one point per record in the
        // order of the core's list, so a point's index is its hour.
        for (const TzqStatistic &hour : m_core.Statistics)
            one.Points.append(statisticCounter(hour, s));
        series.append(one);
    }
    return series;
}

QList<TzqValueRow> TzqExtraCommands::ServerInfoRows(const QByteArray &StatusXML)
{
    QList<TzqValueRow> rows;
    TzqConfigTools status;
    QString root;
    if (!status.ParseConfigString(status.ConfigList, StatusXML, root, false))
        return rows;
    // Comparing in upper case catches the token's name in any mix of cases, InstanceToken as well
    // as instancetoken.
    for (const TzqConfigPart &p : std::as_const(status.ConfigList)) {
        // The instance token opens the server's status to whoever holds it: never shown.
        if (!p.Active || p.Param.toUpper() == u"INSTANCETOKEN")
            continue;
        rows.append({p.Param, p.Value.toString()});
    }
    return rows;
}

QList<TzqValueRow> TzqExtraCommands::FileFrameShowStatisticsItemItemSelect()
{
    return ServerInfoRows(m_core.WithSession([&] { return m_core.YonxClient->GetStatusXML(); }));
}

// ---- Favorites ----

QList<TzqFavoriteEntry> TzqExtraCommands::BuildFavoritesMenu() const
{
    QList<TzqFavoriteEntry> entries;
    for (qint32 i = 0; i < m_core.Favorites.size(); ++i) {
        const TzqFavorite &f = m_core.Favorites.at(i);
        if (!f.Active)
            continue;
        TzqFavoriteEntry e;
        // The index in the core's list, not the position in the menu: with favorite 1 inactive,
        // favorites 0 and 2 become two entries with slots 0 and 2. LoadFavoriteMenuClick can
        // therefore index the list directly.
        e.Slot = i;
        e.Name = f.Name;
        // Caught per favorite, so that one bad id costs only its own picture and the remaining
        // entries are still built.
        try {
            const QString picture =
                m_core.GetApplicationPath(TIdType(f.YonxQueue.toLatin1())) + QStringLiteral("zqappstate.jpg");
            if (QFileInfo::exists(picture))
                e.Picture = picture;
        } catch (const Exception &ex) {
            // A stored id that is no id names no folder: the tile has no picture.
            qCWarning(lcMain) << "favorite" << f.Name << "has no application folder:" << ex.Message;
        }
        entries.append(e);
    }
    return entries;
}

void TzqExtraCommands::LoadFavoriteMenuClick(qint32 Slot)
{
    // A slot was taken when the menu was built, and the list may have become shorter since then.
    if (Slot < 0 || Slot >= m_core.Favorites.size() || !Hooks.LoadApplication)
        return;
    // This runs from menu and tile clicks, that is, inside Qt's event handling, which exceptions
    // must not pass through. A failure ends as a log line.
    try {
        Hooks.LoadApplication(m_core.Favorites.at(Slot).YonxQueue);
    } catch (const Exception &e) {
        qCWarning(lcMain) << "favorite not opened:" << e.Message;
    } catch (const std::exception &e) {
        qCWarning(lcMain) << "favorite not opened:" << e.what();
    }
}

bool TzqExtraCommands::AddToFavoritesMItemClick()
{
    const TzqApplication &app = m_core.ActiveApplication;
    if (!app.Active || !Hooks.InputQuery)
        return false;
    // The display name is the proposal; the input window overwrites it in place. A cancel returns
    // before the list is touched or saved.
    QString name = app.DisplayName;
    if (!Hooks.InputQuery(m_core.GetMetaTag(QStringLiteral("INPUTCAPTION_FAVORITENAME"),
                                            QStringLiteral("Enter favorite name")),
                          name))
        return false;
    (void)m_core.AddFavorite(name, app.YonxApplication.Id.toString().trimmed());
    (void)m_core.SaveFavorites();
    return true;
}

void TzqExtraCommands::ClearFavoritesMItemClick()
{
    m_core.ClearFavorites();
    (void)m_core.SaveFavorites();
}

// Slots outside the list are passed over, and the list is saved once after the loop, not once per
// removal.
void TzqExtraCommands::RemoveSelectedFavoritesMItemClick(const QList<qint32> &CheckedSlots)
{
    for (qint32 slot : CheckedSlots)
        if (slot >= 0 && slot < m_core.Favorites.size())
            m_core.DeleteFavorite(m_core.Favorites.at(slot).YonxQueue);
    (void)m_core.SaveFavorites();
}

QString TzqExtraCommands::CreateDesktopShortcutMItemClick()
{
    const TzqApplication &app = m_core.ActiveApplication;
    if (!app.Active)
        return QString();
    // The id goes into the entry's command line: only a real id, and quoted as an argument.
    const QString id = app.YonxApplication.Id.toString().trimmed();
    if (!TzqDovraTools::IsValidId(id)) {
        qCWarning(lcMain) << "no shortcut: the application id is no id:" << id;
        return QString();
    }
    const QString folder = Hooks.DesktopFolder ? Hooks.DesktopFolder() : QString();
    if (folder.isEmpty())
        return QString();
    // The display name is free text, so it is turned into a valid file name here; the launcher's
    // visible name below keeps it unchanged.
    const QString file = folder + u'/' + m_core.OEMInfos.ProductName + QStringLiteral(" - ") +
                         TzqFiles::ConvertToFileName(app.DisplayName) + QStringLiteral(".desktop");
    os::Launcher launcher;
    launcher.name = m_core.OEMInfos.ProductName + QStringLiteral(" - ") + app.DisplayName;
    launcher.comment = app.Name;
    launcher.program = QCoreApplication::applicationFilePath();
    // Option and id form one argument, joined by the equals sign.
    launcher.arguments = {QStringLiteral("--Application=") + id};
    launcher.workingDirectory = QFileInfo(launcher.program).path();
    if (!os::WriteLauncher(file, launcher)) {
        qCWarning(lcMain) << "shortcut not written:" << file;
        return QString();
    }
    return file;
}

// ---- Training ----

void TzqExtraCommands::setKeyFieldControlsEnabled(bool FromScheme)
{
    TzqApplication &app = m_core.ActiveApplication;
    // Fields and scheme are paired by index; stopping at the shorter list keeps both lookups in
    // range.
    for (qint32 i = 0; i < app.HeaderFields.size() && i < app.HeaderFieldScheme.size(); ++i) {
        const TzqSchemeField &scheme = app.HeaderFieldScheme.at(i);
        if (!scheme.TrainingKeyField)
            continue;
        // Unlocking restores what the scheme says instead of enabling everything: a key field that
        // the scheme disables stays disabled after training.
        if (QWidget *control = trainingFieldControl(app.HeaderFields.at(i), scheme.FieldType))
            control->setEnabled(FromScheme ? scheme.Enabled : false);
    }
}

bool TzqExtraCommands::TrainingButtonClick(bool Down)
{
    TzqApplication &app = m_core.ActiveApplication;
    const auto warn = [&](const QString &Field) {
        (void)m_core.zqShowMessage(QStringLiteral("TRAININGKEYFIELDWARNING"), {Variant(Field)}, mtWarning,
                                   TzqMsgDlgButtons{mbOK});
    };
    // Everything that ends a training, in one place. The mode is cleared first, so that the
    // refreshes after it already find the application out of training.
    const auto finish = [&] {
        app.TrainingMode = false;
        setKeyFieldControlsEnabled(true);
        if (Hooks.SetButtonStates)
            Hooks.SetButtonStates();
        m_core.IndexMask.SetIndexMaskStatusIndicators();
        if (Hooks.ClearViewerRect)
            Hooks.ClearViewerRect();
    };
    try {
        QString field;
        QString key;
        if (Down) {
            // The check fills field, which the warning below names. Training data is loaded only
            // when the check passes, and the mode is switched on only when both succeed.
            if (m_core.CheckTrainingKeyFields(field, key) && m_core.LoadTraining(true)) {
                app.TrainingMode = true;
                if (Hooks.SetButtonStates)
                    Hooks.SetButtonStates();
                m_core.IndexMask.SetIndexMaskStatusIndicators();
                (void)m_core.zqShowMessage(QStringLiteral("TRAININGSTARTED"), QList<Variant>{}, mtInformation,
                                           TzqMsgDlgButtons{mbOK});
                // Locked after the check has passed, so that the user cannot edit the checked key
                // values while training runs.
                setKeyFieldControlsEnabled(false);
                return true;
            }
            warn(field);
            setKeyFieldControlsEnabled(true);
            return false;
        }
        // A guard, so that training ends on each way out of the release branch: missing key field,
        // answer No, upload done or an exception.
        struct Finish
        {
            const std::function<void()> &run;
            ~Finish() { run(); }
        };
        // Declared before the guard and so destroyed after it; the guard holds only a reference to
        // it.
        const std::function<void()> run = finish;
        Finish always{run};
        if (!m_core.CheckTrainingKeyFields(field, key)) {
            warn(field);
            return false;
        }
        // Answering No skips the upload only; the guard ends the training either way.
        if (m_core.zqShowMessage(QStringLiteral("TRAININGFINISHED"), QList<Variant>{}, mtConfirmation,
                                 TzqMsgDlgButtons{mbYes, mbNo}) == mrYes) {
            // Closes the wait window even when SaveTraining raises. As the inner guard it runs
            // before Finish, so the window is gone when the buttons are refreshed.
            struct Wait
            {
                TzqDovraTools &core;
                ~Wait() { core.CloseWaitForm(); }
            } wait{m_core};
            m_core.SetWaitFormText(m_core.GetFormattedTag(QStringLiteral("STATUS_TRAININGDATA")), 25,
                                   m_core.GetFormattedTag(QStringLiteral("STATUS_UPLOADTRAININGDATA")));
            (void)m_core.SaveTraining(app.View.TackId);
        }
    } catch (const Exception &e) {
        (void)m_core.zqShowMessage(QStringLiteral("Training exception (") + e.Message + u')', QString(),
                                   mtError, TzqMsgDlgButtons{mbOK});
    }
    // Read after the try block, when Finish has already run: a release that gets here reports
    // false. After an exception while starting, it reports the mode as it stood at that moment.
    return app.TrainingMode;
}

void TzqExtraCommands::RemoveTrainingMenuItemClick()
{
    QString field;
    QString key;
    if (!m_core.CheckTrainingKeyFields(field, key)) {
        (void)m_core.zqShowMessage(QStringLiteral("TRAININGKEYFIELDWARNING"), {Variant(field)}, mtWarning,
                                   TzqMsgDlgButtons{mbOK});
        return;
    }
    // The order matters: SaveTraining has to come after the reset, so that the reset state is what
    // gets stored for the viewed stack. The indicators are refreshed last.
    m_core.InitFieldTraining();
    (void)m_core.SaveTraining(m_core.ActiveApplication.View.TackId);
    m_core.IndexMask.SetIndexMaskStatusIndicators();
}

// ---- Development ----

void TzqExtraCommands::ExecuteDevScriptButtonClick()
{
    if (Hooks.DisableDesktop)
        Hooks.DisableDesktop();
    if (Hooks.SetButtonStates)
        Hooks.SetButtonStates();
    if (Hooks.EnableDesktop)
        Hooks.EnableDesktop();
}

qint32 TzqExtraCommands::TestButtonClick(const QStringList &Files)
{
    qint32 rendered = 0;
    imagingkit::TGdPNetImaging imaging;
    // The result counts all rounds together: one file of 3 pages that render without failure gives
    // 30.
    for (int round = 0; round < 10; ++round) {
        for (const QString &file : Files) {
            imagingkit::TGdPNetPDF pdf;
            // Zero means loaded; a file that fails is left out of this round and tried again in
            // the next.
            if (pdf.LoadFromFile(file, false) != 0)
                continue;
            const int pages = pdf.GetPageCount();
            // Pages are numbered from 1 here, so the last one is pages itself.
            for (int page = 1; page <= pages; ++page) {
                // Lets the window handle its events between pages; without it the GUI thread would
                // be blocked for the whole run.
                if (m_core.WindowHost)
                    m_core.WindowHost->ProcessMessages();
                (void)pdf.SelectPage(page);
                const int image = pdf.RenderPageToGdPictureImage(150, true);
                // Zero means that no picture was made. A real one is released at once, otherwise
                // ten rounds of pages would pile up in memory.
                if (image != 0) {
                    (void)imaging.ReleaseGdPictureImage(image);
                    ++rendered;
                }
            }
            (void)pdf.CloseDocument();
        }
    }
    return rendered;
}

} // namespace zq
