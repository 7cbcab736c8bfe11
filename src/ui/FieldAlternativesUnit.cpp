/*
 * Lets the user browse a one-column list and pick a row. A new selection goes to
 * SetAndShowCurrentZone, which calls ShowZoneCallBack; a double click or Enter accepts the row,
 * and Escape rejects. Rows and Alternatives are matched by index alone, so the caller must fill
 * both in the same order. ResultId is both the row shown last and the answer.
 */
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
    setBackground(this, 0xFFFFFF);
    setFont(pixelFont(QStringLiteral("Tahoma"), 11));
    m_left = makePanel(this, QStringLiteral("LeftPanel"), 15724527);
    m_right = makePanel(this, QStringLiteral("RightPanel"), 15724527);
    m_top = makePanel(this, QStringLiteral("TopPanel"), 15724527);
    m_bottom = makePanel(this, QStringLiteral("BottomPanel"), 15724527);

    AlternativesListView = NameComponent(new QTreeWidget(this), QStringLiteral("AlternativesListView"),
                                         QStringLiteral("TListView"));
    AlternativesListView->setFrameShape(QFrame::NoFrame);
    AlternativesListView->setHeaderHidden(true);
    AlternativesListView->setRootIsDecorated(false);
    AlternativesListView->setColumnCount(1);
    AlternativesListView->header()->setStretchLastSection(true);
    AlternativesListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    AlternativesListView->setSelectionMode(QAbstractItemView::SingleSelection);
    AlternativesListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AlternativesListView->installEventFilter(this);
    // The selection signal also covers browsing with the arrow keys, which a click signal would
    // miss.
    connect(AlternativesListView, &QTreeWidget::itemSelectionChanged, this,
            [this] { SetAndShowCurrentZone(); });
    connect(AlternativesListView, &QTreeWidget::itemDoubleClicked, this,
            [this] { AlternativesListViewDblClick(); });
    resize(401, 137); // until the caller places it under its field
    // A hidden window gets its resize event only when it is shown, so the first layout is done by
    // hand.
    placeControls();
}

void TFieldAlternativesForm::resizeEvent(QResizeEvent *event)
{
    TzqDialog::resizeEvent(event);
    placeControls();
}

void TFieldAlternativesForm::placeControls()
{
    const int w = width();
    const int h = height();
    m_left->setGeometry(0, 0, 1, h);
    m_right->setGeometry(w - 1, 0, 1, h);
    m_top->setGeometry(1, 0, w - 2, 1);
    m_bottom->setGeometry(1, h - 1, w - 2, 1);
    // The list fills what the one-pixel frame leaves: at 401 by 137 it is 399 by 135.
    AlternativesListView->setGeometry(1, 1, w - 2, h - 2);
}

void TFieldAlternativesForm::SetAndShowCurrentZone()
{
    const QList<QTreeWidgetItem *> selected = AlternativesListView->selectedItems();
    if (selected.isEmpty())
        return;
    const qint32 row = AlternativesListView->indexOfTopLevelItem(selected.first());
    // Keeps the callback to one call per row: with ResultId 2, selecting row 2 again does nothing.
    // A caller that presets ResultId suppresses the callback for that row in the same way.
    if (row == ResultId)
        return;
    ResultId = row;
    if (row >= 0 && row < Alternatives.size()) {
        if (ShowZoneCallBack)
            ShowZoneCallBack(Alternatives[row].Page, Alternatives[row].Zone, false);
    } else {
        // A row without an alternative, such as row 3 of three alternatives, shows no zone and
        // counts as no choice.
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
        // Browsing has already stored a row here, so leaving has to take it back, or a caller
        // would read the last row looked at as chosen.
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
            // The press is swallowed and the release acts. If the press went on, QDialog would
            // close on Escape by itself and ResultId would keep the browsed row.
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
