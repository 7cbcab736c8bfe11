#pragma once

// The list of recognition alternatives of a field. Browsing the rows shows each alternative's
// zone through ShowZoneCallBack; the chosen row comes back in ResultId with the result OK.
// Threads: the GUI thread.

#include "text/zqTypes.h"
#include "ui/zqDialog.h"

#include <functional>

class QTreeWidget;

namespace zq {

class TzqImageList;

// The viewer shows a zone of a page.
using TzqShowZoneEvent = std::function<void(qint32 Page, const TRelRect &Zone, bool ExactSize)>;

class TFieldAlternativesForm : public TzqDialog
{
public:
    explicit TFieldAlternativesForm(QWidget *Parent = nullptr);

    // Rows of a report view without headers; the caller fills them, one per alternative.
    QTreeWidget *AlternativesListView;
    TzqImageList *StateImageList = nullptr; // not owned

    qint32 ResultId = -1;
    TzqShowZoneEvent ShowZoneCallBack;
    TzqAlternativeValues Alternatives;

    // The selected row becomes ResultId; a valid alternative's zone is shown, once per row.
    void SetAndShowCurrentZone();
    void AlternativesListViewDblClick();

protected:
    void FormKeyUp(int Key) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The caller gives the window its size: the list and the frame follow it.
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeControls();
    QWidget *m_left = nullptr;
    QWidget *m_right = nullptr;
    QWidget *m_top = nullptr;
    QWidget *m_bottom = nullptr;
};

} // namespace zq
