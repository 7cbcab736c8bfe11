#pragma once

// The handlers of the window's document and extra commands (named by the command table's rows),
// with what they act on: the document and extra commands, the extra view, the favorites, the
// statistics page, the hand-over socket and the new-document notice. Made once by the window (at
// its first show), freed with it.
//
// Threads: the GUI thread.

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
class TzqFavoritesMenu;
class TzqHandOver;
class TzqNewDocumentNotice;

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
    TzqFavoritesMenu &Favorites() const;
    TzqNewDocumentNotice &NewDocumentNotice() const;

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
