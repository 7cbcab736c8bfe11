#pragma once

// Ties the document commands, the extra commands, the extra view, the hand-over socket and the
// status thread to the main window: made once by the window (at its first show), freed with it. Its
// handlers of the window's commands are named by the command table's rows.
//
// Threads: the GUI thread; the status thread's notice is queued to it.

#include <QtCore/QList>
#include <QtCore/QObject>

#include <functional>
#include <memory>

namespace zq {

namespace dovra {
class TzqDovraTools;
} // namespace dovra

class TMainForm;
class TExtraViewForm;
class TzqDocumentCommands;
class TzqExtraCommands;
class TzqHandOver;

class TzqMainExtras : public QObject
{
    // Its rows name the commands' handlers below.
    friend class TzqCommandTable;

public:
    TzqMainExtras(TMainForm &Window, dovra::TzqDovraTools &Core);
    ~TzqMainExtras() override;

    TExtraViewForm *ExtraView() const;
    TzqDocumentCommands &DocumentCommands() const;
    TzqExtraCommands &ExtraCommands() const;
    TzqHandOver &HandOver() const;
    // The new-document notice: the tray balloon where a tray exists, else a notice in the window's
    // status bar. Also what the status thread calls (queued to the GUI thread).
    void ShowNewDocumentNotice(const QString &StatusMessage);
    // The favorites drop-down ("Options" with its four commands, a separator, one item per
    // favorite) and the start screen's tiles, one per favorite. Rebuilt after every change of the
    // favorites.
    void BuildFavoritesMenu();
    // The slots of the favorites whose tiles are checked.
    QList<qint32> CheckedFavorites() const;
    // The statistics page of the file frame: the activity counters and their chart, and with
    // WithServer the queue server's status.
    void ShowStatistics(bool WithServer);

private:
    // ---- The commands' handlers ----
    // All but "Train" run guarded: a failure is logged, and the buttons' states follow.
    void guarded(const std::function<void()> &Command);
    void RotateRightButtonClick();
    void RotateLeftButtonClick();
    void eMailButtonClick();
    void PrintButtonClick();
    // The button shows whether training is on after the click.
    void TrainingButtonClick();
    void RemoveTrainingMenuItemClick();
    void AddToFavoritesMItemClick();
    void CreateDesktopShortcutMItemClick();
    void ClearFavoritesMItemClick();
    void RemoveSelectedFavoritesMItemClick();
    void ExecuteDevScriptButtonClick();
    void TestButtonClick();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq
