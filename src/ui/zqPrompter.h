#pragma once

// The file dialogs and pop-up menus the toolkit's windows open, behind a replaceable prompter so
// that tests answer them. Threads: the GUI thread.

#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class QMenu;
class QWidget;

namespace zq {

class TzqPrompter
{
public:
    virtual ~TzqPrompter() = default;
    // Filters as scripts and settings write them ("Text files (*.txt)|*.txt|All files (*.*)|*.*").
    // Empty when the user cancels.
    virtual QString OpenFileName(QWidget *Parent, const QString &Filter) = 0;
    // Several files at once; a prompter that offers only one asks for that one.
    virtual QStringList OpenFileNames(QWidget *Parent, const QString &Filter)
    {
        const QString name = OpenFileName(Parent, Filter);
        return name.isEmpty() ? QStringList() : QStringList{name};
    }
    virtual QString SaveFileName(QWidget *Parent, const QString &Filter) = 0;
    // With a proposed file name; a prompter that proposes nothing asks as above.
    virtual QString SaveFileNameAs(QWidget *Parent, const QString &Filter, const QString &Proposed)
    {
        return SaveFileName(Parent, Filter);
    }
    // Opens the menu at a screen position and returns at once.
    virtual void Popup(QMenu *Menu, const QPoint &GlobalPos) = 0;
};

// The prompter in use: the one set last, else the one over Qt's dialogs.
std::shared_ptr<TzqPrompter> CurrentPrompter();
// Null restores the dialogs.
void SetPrompter(std::shared_ptr<TzqPrompter> Prompter);

// "Text files (*.txt)|*.txt|All files (*.*)|*.*" -> "Text files (*.txt);;All files (*)".
QString QtFileFilter(const QString &Filter);

} // namespace zq
