/*
 * Answers requests for file names and pop-up menus through one shared prompter, with Qt's dialogs
 * as the fallback. CurrentPrompter makes the fallback when none is set, and the file dialogs pass
 * their filter through QtFileFilter first.
 */
#include "ui/zqPrompter.h"

#include <QtCore/QStringList>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>

#include <mutex>

namespace zq {

namespace {

class DialogPrompter : public TzqPrompter
{
public:
    QString OpenFileName(QWidget *Parent, const QString &Filter) override
    {
        return QFileDialog::getOpenFileName(Parent, QString(), QString(), QtFileFilter(Filter));
    }
    QStringList OpenFileNames(QWidget *Parent, const QString &Filter) override
    {
        return QFileDialog::getOpenFileNames(Parent, QString(), QString(), QtFileFilter(Filter));
    }
    QString SaveFileName(QWidget *Parent, const QString &Filter) override
    {
        return SaveFileNameAs(Parent, Filter, QString());
    }
    QString SaveFileNameAs(QWidget *Parent, const QString &Filter, const QString &Proposed) override
    {
        return QFileDialog::getSaveFileName(Parent, QString(), Proposed, QtFileFilter(Filter));
    }
    void Popup(QMenu *Menu, const QPoint &GlobalPos) override { Menu->popup(GlobalPos); }
};

std::mutex promptLock;
// Guarded by promptLock. Null means that the next CurrentPrompter call builds a DialogPrompter.
std::shared_ptr<TzqPrompter> promptCurrent;

} // namespace

std::shared_ptr<TzqPrompter> CurrentPrompter()
{
    std::lock_guard lock(promptLock);
    if (!promptCurrent)
        promptCurrent = std::make_shared<DialogPrompter>();
    // The caller gets its own share, so a prompter in use outlives a SetPrompter call that
    // replaces it.
    return promptCurrent;
}

void SetPrompter(std::shared_ptr<TzqPrompter> Prompter)
{
    std::lock_guard lock(promptLock);
    promptCurrent = std::move(Prompter);
}

QString QtFileFilter(const QString &Filter)
{
    // Each entry shows its name with its own patterns, blank-separated as Qt reads them; a pattern
    // list given in the name is replaced by them. "*.*" becomes "*", which takes every file.
    const QStringList parts = Filter.split(u'|');
    QStringList entries;
    // Parts come in pairs, a name and then its patterns; a last name without a partner is passed
    // on as it stands.
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        if (i + 1 >= parts.size()) {
            entries.append(name);
            continue;
        }
        QStringList patterns;
        for (const QString &pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            const QString p = pattern.trimmed();
            if (!p.isEmpty())
                patterns.append(p == QStringLiteral("*.*") ? QStringLiteral("*") : p);
        }
        if (patterns.isEmpty()) {
            entries.append(name);
            continue;
        }
        // Only a parenthesis that ends the name is cut: "Text (*.txt)" with the patterns
        // "*.txt;*.log" becomes "Text (*.txt *.log)", while "Text (old) files" would keep its own
        // and get the patterns after it.
        const qsizetype open = name.lastIndexOf(u'(');
        if (open >= 0 && name.endsWith(u')'))
            name = name.left(open).trimmed();
        entries.append(name + QStringLiteral(" (") + patterns.join(u' ') + u')');
    }
    return entries.join(QStringLiteral(";;"));
}

} // namespace zq
