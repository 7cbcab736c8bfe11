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
std::shared_ptr<TzqPrompter> promptCurrent;

} // namespace

std::shared_ptr<TzqPrompter> CurrentPrompter()
{
    std::lock_guard lock(promptLock);
    if (!promptCurrent)
        promptCurrent = std::make_shared<DialogPrompter>();
    return promptCurrent;
}

void SetPrompter(std::shared_ptr<TzqPrompter> Prompter)
{
    std::lock_guard lock(promptLock);
    promptCurrent = std::move(Prompter);
}

QString QtFileFilter(const QString &Filter)
{
    const QStringList parts = Filter.split(u'|');
    QStringList names;
    for (qsizetype i = 0; i < parts.size(); i += 2)
        names.append(parts[i]);
    return names.join(QStringLiteral(";;"));
}

} // namespace zq
