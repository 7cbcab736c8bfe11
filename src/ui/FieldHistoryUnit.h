#pragma once

// The field-history list that drops down under a header field: the chosen entry comes back in
// Value with the result OK; Changed says whether the list was edited. Threads: the GUI thread.

#include "ui/zqDialog.h"

class QLabel;
class QListWidget;
class QMenu;
class QAction;

namespace zq {

class TFieldHistoryForm : public TzqDialog
{
public:
    explicit TFieldHistoryForm(QWidget *Parent = nullptr);

    QListWidget *HistoryListBox;
    QWidget *ButtonPanel;
    QLabel *CloseLabel;
    QLabel *OptionsLinkLabel;
    QMenu *OptionsPopupMenu;
    QAction *ClearHistoryMItem;
    QAction *ImportHistoryFromFileMItem;
    QAction *SaveHistoryToFileMItem;

    QString Value;
    bool Changed = false;

    void HistoryListBoxDblClick();
    void CloseLabelClick();
    void ClearHistoryMItemClick();
    void ImportHistoryFromFileMItemClick();
    void SaveHistoryToFileMItemClick();
    void OptionsLinkLabelClick();

protected:
    void FormKeyUp(int Key) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The caller gives the window its size: the list and the frame follow it.
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeControls();
    void HistoryListBoxKeyUp(int Key);
    QWidget *m_left = nullptr;
    QWidget *m_right = nullptr;
    QWidget *m_top = nullptr;
};

} // namespace zq
