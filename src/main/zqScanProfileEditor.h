#pragma once

// The editor of the file frame's scanner page (beside the "Profiles" menu, TzqScanProfilesMenu).
// It works on the client core's profiles and its scan engine's current profile and shows only what
// the selected device can do.
//
// Thread rule: GUI thread only. Failure rule: failures of the scan engine while listing devices or
// reading capabilities end the step after the wait window closed; saving and deleting raise.

#include "client/zqDovraHelper.h"
#include "main/zqScanProfilesMenu.h"

#include <QtCore/QObject>

#include <functional>
#include <memory>

class QMenu;
class QComboBox;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableWidget;
class QTabWidget;
class QLabel;

namespace zq {

class TFileFrame;

// The scanner page of the file frame: an editor over the workstation's profiles, working on the
// frame's scanner controls (a frame of its own when none is given).
class TzqScanProfileEditor : public QObject
{
public:
    TzqScanProfileEditor(dovra::TzqDovraTools &Core, TzqScanProfilesMenu *Menu, TFileFrame *Frame = nullptr);
    ~TzqScanProfileEditor() override;

    // The profile list gets the active profiles' names in profile order; none is chosen.
    void FillProfileList();
    // Fills the profile list and shows the first profile (or a new one).
    void Reload();

    // ---- Handlers ----
    void FileFrameProfileComboBoxSelect();
    void FileFrameTechnologyComboBoxSelect();
    void FileFrameDeviceComboBoxSelect();
    void FileFrameProfileComboBoxChange();
    void FileFramePixelTypeComboBoxChange();
    void FileFrameDualStreamCheckBoxClick(bool Soft);
    void FileFrameSaveProfileButtonClick();
    void FileFrameNewProfileButtonClick();
    void FileFrameDeleteProfileButtonClick();
    void FileFrameConfigDeviceButtonClick();
    // A click on a capability's key cell flips its selection.
    void FileFrameTWAINCapsValListEditSelectCell(int Row);
    // An edited value is stored by the capability's item type.
    void FileFrameTWAINCapsValListEditSetEditText(int Row, const QString &Text);
    void ToggleCapsSelection();
    void UnselectAllCaps();

    // ---- The frame's controls ----
    TFileFrame *Frame;
    QTabWidget *Pages;
    QComboBox *ProfileComboBox;
    QCheckBox *DefaultProfileCheckBox;
    QComboBox *TechnologyComboBox;
    QComboBox *DeviceComboBox; // shows the device's text; its item data is the device id
    QLineEdit *DeviceEditBox;
    QPushButton *ConfigDeviceButton;
    QPushButton *ConfigDeviceButton2;
    QComboBox *ResolutionComboBox;
    QComboBox *PixelTypeComboBox;
    QComboBox *ScanSourceComboBox;
    QCheckBox *PreviewCheckBox;
    QCheckBox *DuplexCheckBox;
    QCheckBox *DiscardBlankPagesCheckBox;
    QCheckBox *DeskewCheckBox;
    QCheckBox *DespeckleCheckBox;
    QCheckBox *AutoRotateCheckBox;
    QComboBox *RotationComboBox;
    QCheckBox *AutoBorderRemoveCheckBox;
    QCheckBox *AutoBrightnessCheckBox;
    QCheckBox *AutoContrastCheckBox;
    QCheckBox *AutoPageSizeCheckBox;
    QComboBox *PageSizeComboBox;
    QCheckBox *OverwriteCapsCheckBox;
    QComboBox *JpegQualityComboBox;
    QSlider *BrightnessTrackBar;
    QSlider *ContrastTrackBar;
    QLabel *BrightnessInfoLabel;
    QLabel *ContrastInfoLabel;
    QPushButton *ResetBrightnessButton;
    QPushButton *ResetContrastButton;
    QLineEdit *DeviceConfigEdit;
    QCheckBox *UseDriverConfigOnlyCheckBox;
    QCheckBox *ScanAheadCheckBox;
    QCheckBox *DualStreamCheckBox;
    QCheckBox *SoftDualStreamCheckBox;
    QCheckBox *DilateCheckBox;
    QCheckBox *EnhancedTWAINCheckBox;
    QCheckBox *ShowTWAINUICheckBox;
    QSlider *BlankWhitenessTrackBar1;
    QSlider *BlankWhitenessTrackBar2;
    QLabel *WhitenessInfoLabel;
    QTableWidget *TWAINCapsValListEdit;
    QPushButton *ToggleCapsSelectionButton;
    QPushButton *UnselectAllCapsButton;
    QPushButton *SaveButton;
    QPushButton *NewButton;
    QPushButton *DeleteButton;

private:
    // The technology the box names, and the box showing one (a technology not offered here is
    // added, marked, so the profile still shows what it is).
    dovra::TzqScannerTechnology currentTechnology() const;
    void selectTechnology(dovra::TzqScannerTechnology Technology);
    void repaintCaps();
    // The list's row of a capability; -1 without one.
    int capRow(qint32 Id) const;
    // What the list calls a capability: the device's title for it, its name, or its TWAIN name.
    static QString capName(const dovra::TzqTWAINCap &Cap);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq
