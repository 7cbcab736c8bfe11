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

private:
    void HistoryListBoxKeyUp(int Key);
};

} // namespace zq
