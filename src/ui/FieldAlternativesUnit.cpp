#include "ui/FieldAlternativesUnit.h"

#include "ui/zqFormTools_p.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeWidget>

namespace zq {

using namespace ui_p;

TFieldAlternativesForm::TFieldAlternativesForm(QWidget *Parent) : TzqDialog(Parent, Qt::FramelessWindowHint)
{
    NameComponent(this, QStringLiteral("FieldAlternativesForm"), QStringLiteral("TFieldAlternativesForm"));
    setWindowTitle(QStringLiteral("FieldHistory"));
    setFixedSize(401, 137);
    setBackground(this, 0xFFFFFF);
    setFont(pixelFont(QStringLiteral("Tahoma"), 11));
    makePanel(this, QStringLiteral("LeftPanel"), 15724527)->setGeometry(0, 0, 1, 137);
    makePanel(this, QStringLiteral("RightPanel"), 15724527)->setGeometry(400, 0, 1, 137);
    makePanel(this, QStringLiteral("TopPanel"), 15724527)->setGeometry(1, 0, 399, 1);
    makePanel(this, QStringLiteral("BottomPanel"), 15724527)->setGeometry(1, 136, 399, 1);

    AlternativesListView = NameComponent(new QTreeWidget(this), QStringLiteral("AlternativesListView"),
                                         QStringLiteral("TListView"));
    AlternativesListView->setGeometry(1, 1, 399, 135);
    AlternativesListView->setFrameShape(QFrame::NoFrame);
    AlternativesListView->setHeaderHidden(true);
    AlternativesListView->setRootIsDecorated(false);
    AlternativesListView->setColumnCount(1);
    AlternativesListView->header()->setStretchLastSection(true);
    AlternativesListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    AlternativesListView->setSelectionMode(QAbstractItemView::SingleSelection);
    AlternativesListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AlternativesListView->installEventFilter(this);
    connect(AlternativesListView, &QTreeWidget::itemSelectionChanged, this,
            [this] { SetAndShowCurrentZone(); });
    connect(AlternativesListView, &QTreeWidget::itemDoubleClicked, this,
            [this] { AlternativesListViewDblClick(); });
}

void TFieldAlternativesForm::SetAndShowCurrentZone()
{
    const QList<QTreeWidgetItem *> selected = AlternativesListView->selectedItems();
    if (selected.isEmpty())
        return;
    const qint32 row = AlternativesListView->indexOfTopLevelItem(selected.first());
    if (row == ResultId)
        return;
    ResultId = row;
    if (row >= 0 && row < Alternatives.size()) {
        if (ShowZoneCallBack)
            ShowZoneCallBack(Alternatives[row].Page, Alternatives[row].Zone, false);
    } else {
        ResultId = -1;
    }
}

void TFieldAlternativesForm::AlternativesListViewDblClick()
{
    const QList<QTreeWidgetItem *> selected = AlternativesListView->selectedItems();
    if (selected.isEmpty())
        return;
    ResultId = AlternativesListView->indexOfTopLevelItem(selected.first());
    accept();
}

void TFieldAlternativesForm::FormKeyUp(int Key)
{
    if (Key == Qt::Key_Escape) {
        ResultId = -1;
        reject();
    }
}

bool TFieldAlternativesForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == AlternativesListView &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (enter || key == Qt::Key_Escape) {
            if (event->type() == QEvent::KeyRelease) {
                if (enter)
                    AlternativesListViewDblClick();
                else
                    FormKeyUp(key);
            }
            return true;
        }
    }
    return TzqDialog::eventFilter(watched, event);
}

} // namespace zq
