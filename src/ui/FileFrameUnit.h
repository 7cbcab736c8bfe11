#pragma once

// The menu face of the main window: a pager whose list leads to the application tree, the
// statistics, the scanner and client options and the about page. Each application node of the
// tree carries its data in item roles (the client fills them); a click keeps the node's queue id
// and stack id for the main window.
//
// Threads: the GUI thread.

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace zq {

class TzqImageList;
class TzqPanel;

// The data of an application node.
enum TzqAppNodeRole {
    AppNodeQueueIdRole = Qt::UserRole + 1, // the queue id (text)
    AppNodeStackIdRole,                    // the stack id (text)
    AppNodeImageIndexRole                  // index into AppTreeImages; 5 is a queue without news
};

class TFileFrame : public QWidget
{
public:
    explicit TFileFrame(QWidget *Parent = nullptr);
    ~TFileFrame() override;

    QString QueueName; // queue id of the application node last clicked
    QString StackId;

    QWidget *FilePolyPager;
    QListWidget *PagerList;
    QStackedWidget *PagerPages;
    QWidget *OpenApplicationPolyPage, *StatisticPolyPage, *ScannerPolyPage, *CommonOptionsPolyPage,
        *AboutPolyPage;
    QTabWidget *OpenApplicationPageControl, *StatisticPageControl, *ScanProfilePageControl,
        *ClientOptionsPageControl;
    QWidget *TwainCapabilitiesTabSheet;
    QTreeWidget *TwainCapabilitiesListView;
    QComboBox *JpegQualityComboBox;
    QTreeWidget *AppTreeView;
    std::unique_ptr<TzqImageList> AppTreeImages;
    TzqPanel *AppInfoPanel;
    QLabel *ScreenshotGdPNetViewer;
    QLabel *MonitorImage;
    QLabel *StackCountLabel, *ReserveCountLabel, *BindingsCountLabel;
    QPlainTextEdit *AppInfoMemo;
    QCheckBox *OpenBindingsAutoCheckBox;
    QCheckBox *ShowOnlyOneOpenBindingCheckBox;
    QRadioButton *WheelZoomRadioButton, *WheelScrollRadioButton, *WheelPageRadioButton;
    QLabel *ProductLabel, *VersionLabel, *LegalLabel;

    // A list entry was chosen: its caption ("Open", "Close" ...) and the page it shows (none for
    // the two "Close" entries, which the main window handles).
    std::function<void(const QString &Caption, QWidget *Page)> OnPagerItemSelect;

    void OpenBindingsAutoCheckBoxClick();
    void ShowOnlyOneOpenBindingCheckBoxClick();
    void AppTreeViewClick();
    // Shows the page of the list entry with that caption; False when it has none.
    bool SelectPagerItem(const QString &Caption);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace zq
