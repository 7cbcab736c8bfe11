#pragma once

// The commands of the bindings page that move between bindings and work on the binding on view
// without changing its index data: first, previous, next and last binding, the neighbour of a
// binding that went away, the jump to the next field in error, the search, the note, the import
// of document files and writing the binding or its pages to files. The main window owns one,
// binds its buttons to the commands (each acts only when its button is enabled; the window checks
// that). What they need of the window (the viewer, the list's rows, the desktop's lock, the
// Refresh command) goes through the core's window host. Threads: the GUI thread.

#include "client/zqDovraZQT.h"

namespace zq::dovra {

class TzqDovraTools;

class TzqBindingCommands
{
public:
    explicit TzqBindingCommands(TzqDovraTools &Core);

    // ---- Moving between bindings ----
    void ShowFirstTack();
    // After the binding of slot i went away: the nearest binding before it, else after it.
    void ShowNextPossibleTack(qint32 i);
    void FirstTackButtonClick();
    void PriorTackButtonClick();
    void NextTackButtonClick();
    void LastTackButtonClick();
    void JumbToWarnTacksButtonClick();

    // ---- Search, note, files ----
    void SearchTackButtonClick();
    void EditNoteButtonClick();
    void DeleteNoteButtonClick();
    void ImportTacksButtonClick();
    void ExportBindingToFileSystemClick();
    void SaveTackBlobsAsClick();

    // How long the search waits for a binding's document to be cached, in 10 ms steps.
    qint32 SearchCacheSteps = 10001;

private:
    struct Viewed
    {
        qint32 Slot = -1;
        TIdType Id;
        QString Subject;
    };
    // The binding on view; Slot -1 when none.
    Viewed viewed() const;
    void showTack(qint32 Slot, bool AlignToTop, bool FocusFirst);
    // The first active slot from From on in steps of Step (1 or -1); -1 when none.
    qint32 activeSlot(qint32 From, qint32 Step) const;
    // Gives the binding and its loaded document the note and stores the document; refused, both keep
    // the note they had and the refusal goes on.
    void storeNote(const TIdType &TackId, const QString &Note);
    TzqDovraTools &m_core;
};

} // namespace zq::dovra
