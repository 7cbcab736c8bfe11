#pragma once

// Four small command families of the main window: the activity statistics and the queue server's
// status, the favorites (menu entries and start-screen tiles), field training ("Train", "Remove
// training"), and the two buttons of the Development page. The window draws what these give it.
//
// Threads: the GUI thread. Failure rule: as each command states; nothing raised leaves
// TrainingButtonClick or LoadFavoriteMenuClick.

#include "client/zqDovraHelper.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace zq {

// A read-only row of a name/value list.
struct TzqValueRow
{
    QString Name;
    QString Value;
    friend bool operator==(const TzqValueRow &, const TzqValueRow &) = default;
};

// One series of the statistics chart: 24 hourly points, hour 0 first.
struct TzqStatisticSeries
{
    QString Legend;
    QList<double> Points;
    bool Logarithmic = true;
    QString ValueFormat = QStringLiteral("%.0f");
};

// A favorite as menu item and tile: its slot, name, and the application's state picture (empty
// when there is none).
struct TzqFavoriteEntry
{
    qint32 Slot = -1;
    QString Name;
    QString Picture;
};

// The main window's steps the extra commands need; an empty one does nothing.
struct TzqExtraCommandHooks
{
    std::function<void(const QString &QueueId)> LoadApplication;
    // The input window: false when cancelled; Text comes in as the proposal.
    std::function<bool(const QString &Label, QString &Text)> InputQuery;
    std::function<void()> SetButtonStates;
    std::function<void()> ClearViewerRect;
    std::function<void()> DisableDesktop;
    std::function<void()> EnableDesktop;
    // The folder shortcuts go to; by default the user's desktop.
    std::function<QString()> DesktopFolder;
};

class TzqExtraCommands
{
public:
    explicit TzqExtraCommands(dovra::TzqDovraTools &Core);

    TzqExtraCommandHooks Hooks;

    // ---- Statistics ----
    [[nodiscard]] QList<TzqValueRow> ShowStatistics() const;
    [[nodiscard]] QList<TzqStatisticSeries> StatisticSeries() const;
    // Every status parameter but INSTANCETOKEN; empty when the status does not parse.
    [[nodiscard]] static QList<TzqValueRow> ServerInfoRows(const QByteArray &StatusXML);
    // The server's status as rows; the request's failure raises.
    [[nodiscard]] QList<TzqValueRow> FileFrameShowStatisticsItemItemSelect();

    // ---- Favorites ----
    [[nodiscard]] QList<TzqFavoriteEntry> BuildFavoritesMenu() const;
    void LoadFavoriteMenuClick(qint32 Slot);
    bool AddToFavoritesMItemClick();
    void ClearFavoritesMItemClick();
    void RemoveSelectedFavoritesMItemClick(const QList<qint32> &CheckedSlots);
    // The shortcut written, empty when none was (no application, an id that is no id, a failure).
    QString CreateDesktopShortcutMItemClick();

    // ---- Training ----
    // Down: the button's new state. The state the button ends in.
    bool TrainingButtonClick(bool Down);
    void RemoveTrainingMenuItemClick();

    // ---- Development ----
    void ExecuteDevScriptButtonClick();
    // Renders every page of the files' PDFs at 150 dpi, ten times over; the pages rendered.
    qint32 TestButtonClick(const QStringList &Files);

private:
    void setKeyFieldControlsEnabled(bool FromScheme);
    dovra::TzqDovraTools &m_core;
};

} // namespace zq
