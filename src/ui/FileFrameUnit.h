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
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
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
    // The list's section headings over "Open"/"Close application" and over "Overview".
    QListWidgetItem *ApplicationHeading, *StatisticsHeading;
    QStackedWidget *PagerPages;
    QWidget *OpenApplicationPolyPage, *StatisticPolyPage, *ScannerPolyPage, *CommonOptionsPolyPage,
        *AboutPolyPage;
    QTabWidget *OpenApplicationPageControl, *StatisticPageControl, *ScanProfilePageControl,
        *ClientOptionsPageControl;
    QWidget *BehaviourTabSheet, *ViewTabSheet;
    // The scan-profile editor's controls on the tabs "Profile", "Common", "Advanced" and "TWAIN
    // Capabilities", the buttons below them; the client binds their events.
    QWidget *TwainCapabilitiesTabSheet;
    QComboBox *ProfileComboBox; // editable: the profile's name
    QCheckBox *DefaultProfileCheckBox;
    QComboBox *TechnologyComboBox;
    QComboBox *DeviceComboBox;
    QLineEdit *DeviceEditBox;
    QPushButton *ConfigDeviceButton, *ConfigDeviceButton2;
    QComboBox *ResolutionComboBox, *PixelTypeComboBox, *ScanSourceComboBox, *PageSizeComboBox;
    QComboBox *RotationComboBox; // "0", "90", "180", "270"
    QCheckBox *PreviewCheckBox, *DuplexCheckBox, *DiscardBlankPagesCheckBox, *DeskewCheckBox,
        *DespeckleCheckBox, *AutoRotateCheckBox, *AutoBorderRemoveCheckBox, *AutoBrightnessCheckBox,
        *AutoContrastCheckBox, *AutoPageSizeCheckBox, *OverwriteCapsCheckBox, *UseDriverConfigOnlyCheckBox,
        *ScanAheadCheckBox, *DualStreamCheckBox, *SoftDualStreamCheckBox, *DilateCheckBox,
        *EnhancedTWAINCheckBox, *ShowTWAINUICheckBox;
    QComboBox *JpegQualityComboBox;                 // "100" down to "0"
    QSlider *BrightnessTrackBar, *ContrastTrackBar; // -100 to 100
    QLabel *BrightnessInfoLabel, *ContrastInfoLabel;
    QPushButton *ResetBrightnessButton, *ResetContrastButton; // "Reset": the slider back to 0
    QLineEdit *DeviceConfigEdit;
    QSlider *BlankWhitenessTrackBar1, *BlankWhitenessTrackBar2; // whole per cent, hundredths
    QLabel *WhitenessInfoLabel;
    QTableWidget *TWAINCapsValListEdit; // the device's capabilities: key and value
    QPushButton *ToggleCapsSelectionButton, *UnselectAllCapsButton; // "Toggle selection", "Unselect all"
    QPushButton *SaveProfileButton, *NewProfileButton, *DeleteProfileButton;
    QTreeWidget *AppTreeView;
    std::unique_ptr<TzqImageList> AppTreeImages;
    TzqPanel *AppInfoPanel;
    QLabel *ScreenshotGdPNetViewer;
    QLabel *MonitorImage;
    QLabel *StackCountLabel, *ReserveCountLabel, *BindingsCountLabel;
    QLabel *AppHeadingLabel, *AppSubHeadingLabel; // name and path of the node clicked last
    QPlainTextEdit *AppInfoMemo;
    // The session's counters and the queue server's status: name and value rows.
    QTableWidget *StatisticValListEditor, *ServerInfoValListEditor;
    // The client options: one check box per Boolean option on the Behaviour or the View tab, found
    // by their names; the mouse wheel's mode ("Zoom", "Vertical scroll").
    QList<QCheckBox *> OptionCheckBoxes;
    QCheckBox *OpenBindingsAutoCheckBox;
    QCheckBox *ShowOnlyOneOpenBindingCheckBox;
    QComboBox *MouseWheelModeComboBox;
    QLabel *ProductLabel, *VersionLabel, *LegalLabel;
    QLabel *AboutImage; // hidden until a picture is set

    // A list entry was chosen: its caption ("Open", "Close application" ...) and the page it shows
    // (none for "Close application" and "Exit", which the main window handles).
    std::function<void(const QString &Caption, QWidget *Page)> OnPagerItemSelect;
    // The list's entries without the headings, in list order; their Qt::UserRole is free for the
    // frame's owner.
    QList<QListWidgetItem *> PagerEntries() const;

    void OpenBindingsAutoCheckBoxClick();
    void ShowOnlyOneOpenBindingCheckBoxClick();
    void AppTreeViewClick();
    // Shows the page of the list entry with that caption; False when it has none.
    bool SelectPagerItem(const QString &Caption);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace zq
