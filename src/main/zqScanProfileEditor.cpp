// The scanner page's profile editor.

#include "main/zqScanProfileEditor.h"

#include "main/Logging.h"
#include "ui/FileFrameUnit.h"

#include "client/zqDovraScanEngine.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "text/zqConversion.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <utility>

namespace zq {

using namespace dovra;
using rtl::Variant;

namespace {

constexpr quint32 kLacking = 0xEFEFEF; // a box the device cannot serve
constexpr quint32 kCapKey = 0xEFEFEF;  // the capability list's name cells

// Selects the item equal to Text; none when there is no such item.
void showText(QComboBox *Box, const QString &Text)
{
    Box->setCurrentIndex(Box->findText(Text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

void fill(QComboBox *Box, const QStringList &Items)
{
    Box->clear();
    Box->addItems(Items);
}

// Enables or disables a control; its tick changes only when Uncheck is set and the widget is a
// check box. The click handlers listen to clicked, which setChecked does not emit, so this never
// counts as an operator's change.
void setState(QWidget *W, bool Enabled, bool Uncheck = false)
{
    W->setEnabled(Enabled);
    if (Uncheck)
        if (auto *box = qobject_cast<QCheckBox *>(W))
            box->setChecked(false);
}

// The text of a capability's value as the list shows it.
QString capText(const TzqTWAINCap &Cap)
{
    // Type 6 is the one that FileFrameTWAINCapsValListEditSetEditText turns back with StrToBool,
    // and the one whose value cell gets no editor. These places have to agree on the number.
    constexpr qint32 kBoolean = 6;
    if (Cap.ItemType == kBoolean)
        return Cap.Value.toInteger() != 0 ? QStringLiteral("True") : QStringLiteral("False");
    return Cap.Value.toString();
}

QStringList itemsOf(const rtl::TStringList &List)
{
    QStringList items;
    for (qint32 i = 0; i < List.Count(); ++i)
        items << List.Strings(i);
    return items;
}

// The capability list's roles: the key cell holds the capability's id, the value cell the texts of
// the values the device offers.
constexpr int kCapIdRole = Qt::UserRole;
// Shares its number with kCapIdRole. The two do not clash because the id sits in column 0 items
// and the pick list in column 1 items; storing both on one cell would overwrite the first.
constexpr int kPickListRole = Qt::UserRole;

// A capability's value cell: a pick list of the values the device offers, in which another value
// may still be typed; a plain edit where the device offers none. Either editor's text is its user
// property, which the base delegate reads and writes.
class PickListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &Option,
                          const QModelIndex &Index) const override
    {
        const QStringList values = Index.data(kPickListRole).toStringList();
        if (values.isEmpty())
            return QStyledItemDelegate::createEditor(Parent, Option, Index);
        auto *box = new QComboBox(Parent);
        // Being editable matters for more than typing: the base delegate sets the box's current
        // text, and only an editable box takes a text that is not among its items. Otherwise
        // opening the editor on such a value would show a different one.
        box->setEditable(true);
        box->addItems(values);
        return box;
    }
};

// The hourglass while it lives.
class HourGlass
{
public:
    // Override cursors stack, so this nests: the technology step holds one while the device step
    // it calls pushes and pops its own. Each object must pop exactly once, which is why it cannot
    // be copied.
    HourGlass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourGlass() { QGuiApplication::restoreOverrideCursor(); }
    HourGlass(const HourGlass &) = delete;
    HourGlass &operator=(const HourGlass &) = delete;
};

} // namespace

// What the editor keeps besides the controls. Loading runs from profile to technology to device,
// and each step refills the lists that the next one reads. Ticks and edited values of the
// capability list do not live in the table: they go into the scan engine's UIDeviceCapabilities,
// reached through caps(), and saving collects them from there.
struct TzqScanProfileEditor::Private
{
    TzqDovraTools &Core;
    TzqScanProfilesMenu *Menu;
    // Owns the controls when the constructor gets no frame. The editor's control pointers then
    // point into it, so it has to live as long as the editor does.
    std::unique_ptr<TFileFrame> OwnFrame; // without the window's frame
    bool Filling = false;                 // controls are set by the editor, not the operator

    // Filling while it lives; what it was before afterwards.
    auto filling()
    {
        // The old value is restored, not plain false, because guards nest: loading a TWAIN profile
        // holds one while the device step opens another for the rows. If the inner one cleared the
        // flag, the rest of the loading would count as the operator's changes.
        const bool before = Filling;
        Filling = true;
        return qScopeGuard([this, before] { Filling = before; });
    }

    // Takes the right as a pointer to the permission's bool member, so one helper serves the edit
    // and the delete right.
    bool may(bool TzqYonxPermissions::*Right) const { return Core.HasRight(Right); }
    // A reference to the engine's own structure, not a copy: reading a device fills it, clicks and
    // edits in the list alter it, and saving stores its active entries.
    TzqScannerDeviceCapabilities &caps() { return Core.ScanEngine->UIDeviceCapabilities; }
};

TzqScanProfileEditor::TzqScanProfileEditor(TzqDovraTools &Core, TzqScanProfilesMenu *Menu, TFileFrame *Frame)
    : d(std::make_unique<Private>(Private{Core, Menu, nullptr}))
{
    // Without a frame from the window the editor makes its own, so the rest of the code can use
    // the controls without asking where they came from.
    if (!Frame) {
        d->OwnFrame = std::make_unique<TFileFrame>();
        Frame = d->OwnFrame.get();
    }
    TFileFrame &f = *Frame;
    this->Frame = Frame;
    Pages = f.ScanProfilePageControl;
    ProfileComboBox = f.ProfileComboBox;
    DefaultProfileCheckBox = f.DefaultProfileCheckBox;
    TechnologyComboBox = f.TechnologyComboBox;
    DeviceComboBox = f.DeviceComboBox;
    DeviceEditBox = f.DeviceEditBox;
    ConfigDeviceButton = f.ConfigDeviceButton;
    ConfigDeviceButton2 = f.ConfigDeviceButton2;
    ResolutionComboBox = f.ResolutionComboBox;
    PixelTypeComboBox = f.PixelTypeComboBox;
    ScanSourceComboBox = f.ScanSourceComboBox;
    PreviewCheckBox = f.PreviewCheckBox;
    DuplexCheckBox = f.DuplexCheckBox;
    DiscardBlankPagesCheckBox = f.DiscardBlankPagesCheckBox;
    DeskewCheckBox = f.DeskewCheckBox;
    DespeckleCheckBox = f.DespeckleCheckBox;
    AutoRotateCheckBox = f.AutoRotateCheckBox;
    RotationComboBox = f.RotationComboBox;
    AutoBorderRemoveCheckBox = f.AutoBorderRemoveCheckBox;
    AutoBrightnessCheckBox = f.AutoBrightnessCheckBox;
    AutoContrastCheckBox = f.AutoContrastCheckBox;
    AutoPageSizeCheckBox = f.AutoPageSizeCheckBox;
    PageSizeComboBox = f.PageSizeComboBox;
    OverwriteCapsCheckBox = f.OverwriteCapsCheckBox;
    JpegQualityComboBox = f.JpegQualityComboBox;
    BrightnessTrackBar = f.BrightnessTrackBar;
    ContrastTrackBar = f.ContrastTrackBar;
    BrightnessInfoLabel = f.BrightnessInfoLabel;
    ContrastInfoLabel = f.ContrastInfoLabel;
    ResetBrightnessButton = f.ResetBrightnessButton;
    ResetContrastButton = f.ResetContrastButton;
    DeviceConfigEdit = f.DeviceConfigEdit;
    UseDriverConfigOnlyCheckBox = f.UseDriverConfigOnlyCheckBox;
    ScanAheadCheckBox = f.ScanAheadCheckBox;
    DualStreamCheckBox = f.DualStreamCheckBox;
    SoftDualStreamCheckBox = f.SoftDualStreamCheckBox;
    DilateCheckBox = f.DilateCheckBox;
    EnhancedTWAINCheckBox = f.EnhancedTWAINCheckBox;
    ShowTWAINUICheckBox = f.ShowTWAINUICheckBox;
    BlankWhitenessTrackBar1 = f.BlankWhitenessTrackBar1;
    BlankWhitenessTrackBar2 = f.BlankWhitenessTrackBar2;
    WhitenessInfoLabel = f.WhitenessInfoLabel;
    TWAINCapsValListEdit = f.TWAINCapsValListEdit;
    ToggleCapsSelectionButton = f.ToggleCapsSelectionButton;
    UnselectAllCapsButton = f.UnselectAllCapsButton;
    SaveButton = f.SaveProfileButton;
    NewButton = f.NewProfileButton;
    DeleteButton = f.DeleteProfileButton;
    // Only what scans here: scanners through SANE (stored under the technology word it stands in
    // for) and the folder simulation. The first is what a new profile gets.
    TechnologyComboBox->clear();
    // The visible text and the stored word differ on purpose: currentTechnology reads the item's
    // data, so choosing SANE yields the TWAIN technology, while the tab title is chosen by the
    // visible text.
    TechnologyComboBox->addItem(QStringLiteral("SANE"), QStringLiteral("TWAIN"));
    TechnologyComboBox->addItem(QStringLiteral("SIMULATION"), QStringLiteral("SIMULATION"));
    Pages->setTabVisible(3, false); // shown for TWAIN devices only

    // Events.
    auto changed = [this] { FileFrameProfileComboBoxChange(); };
    // activated comes only from the operator, so code that sets the index has to call the matching
    // step itself, as Reload does. editTextChanged also comes from code, and there the Filling
    // flag keeps it from counting as a change.
    connect(ProfileComboBox, &QComboBox::activated, this, [this] { FileFrameProfileComboBoxSelect(); });
    connect(ProfileComboBox, &QComboBox::editTextChanged, this, changed);
    connect(TechnologyComboBox, &QComboBox::activated, this, [this] { FileFrameTechnologyComboBoxSelect(); });
    connect(DeviceComboBox, &QComboBox::activated, this, [this] { FileFrameDeviceComboBoxSelect(); });
    connect(PixelTypeComboBox, &QComboBox::activated, this, [this] { FileFramePixelTypeComboBoxChange(); });
    connect(DeviceEditBox, &QLineEdit::textEdited, this, changed);
    connect(DeviceConfigEdit, &QLineEdit::textEdited, this, changed);
    for (QComboBox *c :
         {ResolutionComboBox, ScanSourceComboBox, RotationComboBox, PageSizeComboBox, JpegQualityComboBox})
        connect(c, &QComboBox::activated, this, changed);
    // clicked is not emitted by setChecked, so loading a profile into these boxes does not mark it
    // as changed. With toggled it would depend on the Filling flag.
    for (QCheckBox *b :
         {DefaultProfileCheckBox, PreviewCheckBox, DuplexCheckBox, DiscardBlankPagesCheckBox, DeskewCheckBox,
          DespeckleCheckBox, AutoRotateCheckBox, AutoBorderRemoveCheckBox, AutoBrightnessCheckBox,
          AutoContrastCheckBox, AutoPageSizeCheckBox, OverwriteCapsCheckBox, UseDriverConfigOnlyCheckBox,
          ScanAheadCheckBox, DilateCheckBox, EnhancedTWAINCheckBox, ShowTWAINUICheckBox})
        connect(b, &QCheckBox::clicked, this, changed);
    connect(DualStreamCheckBox, &QCheckBox::clicked, this,
            [this] { FileFrameDualStreamCheckBoxClick(false); });
    connect(SoftDualStreamCheckBox, &QCheckBox::clicked, this,
            [this] { FileFrameDualStreamCheckBoxClick(true); });
    auto percent = [](QLabel *label, QSlider *s) { label->setText(QString::number(s->value()) + u'%'); };
    // valueChanged also fires when code moves the slider, so the percent label follows while a
    // profile loads. The change call behind it returns early then, because Filling is set.
    connect(BrightnessTrackBar, &QSlider::valueChanged, this, [=, this] {
        percent(BrightnessInfoLabel, BrightnessTrackBar);
        FileFrameProfileComboBoxChange();
    });
    connect(ContrastTrackBar, &QSlider::valueChanged, this, [=, this] {
        percent(ContrastInfoLabel, ContrastTrackBar);
        FileFrameProfileComboBoxChange();
    });
    // The change is reported explicitly because setValue emits nothing when the slider already
    // stands at 0. The slider is captured by value, as the loop variable is gone by the time of
    // the click.
    for (auto [reset, bar] : {std::pair{ResetBrightnessButton, BrightnessTrackBar},
                              std::pair{ResetContrastButton, ContrastTrackBar}})
        connect(reset, &QPushButton::clicked, this, [this, slider = bar] {
            slider->setValue(0);
            FileFrameProfileComboBoxChange();
        });
    // Two sliders make one percentage: the first gives whole percents, the second hundredths. 99
    // and 90 show as 99.90%. Saving joins them with the same sum.
    auto whiteness = [this] {
        WhitenessInfoLabel->setText(
            QString::number(BlankWhitenessTrackBar1->value() + BlankWhitenessTrackBar2->value() / 100.0, 'f',
                            2) +
            u'%');
        FileFrameProfileComboBoxChange();
    };
    connect(BlankWhitenessTrackBar1, &QSlider::valueChanged, this, whiteness);
    connect(BlankWhitenessTrackBar2, &QSlider::valueChanged, this, whiteness);
    // The table does not take ownership of a delegate; passing the table as its parent is what
    // deletes it.
    TWAINCapsValListEdit->setItemDelegateForColumn(1, new PickListDelegate(TWAINCapsValListEdit));
    // Only a click on the name cell switches a capability. A click on the value cell must not,
    // since that is where the value is edited.
    connect(TWAINCapsValListEdit, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == 0)
            FileFrameTWAINCapsValListEditSelectCell(row);
    });
    // cellChanged fires for changes made by code too. Column 0 is left out because repainting a
    // tick changes that cell, and Filling leaves out the values written while rows are built or
    // loaded; what remains is the operator's edit.
    connect(TWAINCapsValListEdit, &QTableWidget::cellChanged, this, [this](int row, int column) {
        if (column == 1 && !d->Filling)
            FileFrameTWAINCapsValListEditSetEditText(row, TWAINCapsValListEdit->item(row, 1)->text());
    });
    connect(ToggleCapsSelectionButton, &QPushButton::clicked, this, [this] { ToggleCapsSelection(); });
    connect(UnselectAllCapsButton, &QPushButton::clicked, this, [this] { UnselectAllCaps(); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { FileFrameSaveProfileButtonClick(); });
    connect(NewButton, &QPushButton::clicked, this, [this] { FileFrameNewProfileButtonClick(); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { FileFrameDeleteProfileButtonClick(); });
    connect(ConfigDeviceButton, &QPushButton::clicked, this, [this] { FileFrameConfigDeviceButtonClick(); });
    connect(ConfigDeviceButton2, &QPushButton::clicked, this, [this] { FileFrameConfigDeviceButtonClick(); });
}

// Defined here because Private is complete only in this file, and deleting it through the pointer
// needs the complete type.
TzqScanProfileEditor::~TzqScanProfileEditor() = default;

// Lists the active profiles by name and leaves none selected. The guard is needed because clearing
// and adding can alter the edit text; the index is reset at the end because adding to an empty box
// may select the first item.
void TzqScanProfileEditor::FillProfileList()
{
    const auto filled = d->filling();
    ProfileComboBox->clear();
    for (const TzqScannerProfile &p : std::as_const(d->Core.ScanProfiles))
        if (p.Active)
            ProfileComboBox->addItem(p.Name);
    ProfileComboBox->setCurrentIndex(-1);
}

// Shows the first profile, or starts a new one when there is none. Setting the index does not emit
// activated, so the loading step is called directly; it also switches Save off again if the index
// change switched it on.
void TzqScanProfileEditor::Reload()
{
    FillProfileList();
    if (ProfileComboBox->count() == 0) {
        FileFrameNewProfileButtonClick();
        return;
    }
    ProfileComboBox->setCurrentIndex(0);
    FileFrameProfileComboBoxSelect();
}

// Loads the named profile into the controls. A name without a stored profile, such as one just
// being typed, leaves the controls as they are. Each field here has its counterpart in
// FileFrameSaveProfileButtonClick, so a new field needs a line in both.
void TzqScanProfileEditor::FileFrameProfileComboBoxSelect()
{
    const qint32 slot = d->Core.GetScannerProfileId(ProfileComboBox->currentText());
    if (slot < 0)
        return;
    const TzqScannerProfile p = d->Core.ScanProfiles.at(slot);
    const auto filled = d->filling();
    ProfileComboBox->setEditText(p.Name);
    DefaultProfileCheckBox->setChecked(p.Default);
    // The order matters from here on. The technology step refills the device list, and the device
    // step clears resolution, pixel type, source, page size, brightness, contrast and the
    // configuration text. Stored values set before these steps would be lost.
    selectTechnology(p.Technology);
    FileFrameTechnologyComboBoxSelect();
    DeviceComboBox->setCurrentIndex(DeviceComboBox->findData(p.Device));
    DeviceEditBox->setText(p.Device);
    // Called explicitly because setCurrentIndex emits no activated. The technology step has
    // already run it for whatever device the refilled list had selected; this run reads the stored
    // device. If that device is not in the list, the index is -1 and the lists stay empty.
    FileFrameDeviceComboBoxSelect();
    showText(ResolutionComboBox, QString::number(p.Resolution));
    showText(PixelTypeComboBox, TzqDovraTools::GetPixelTypeStr(p.PixelType));
    showText(ScanSourceComboBox, TzqDovraTools::GetScanSourceStr(p.ScanSource));
    PreviewCheckBox->setChecked(p.Preview);
    DuplexCheckBox->setChecked(p.Duplex);
    DiscardBlankPagesCheckBox->setChecked(p.RemoveBlankPages);
    DeskewCheckBox->setChecked(p.Deskew);
    DespeckleCheckBox->setChecked(p.Despeckle);
    AutoRotateCheckBox->setChecked(p.AutoRotate);
    showText(RotationComboBox, QString::number(p.Rotation));
    AutoBorderRemoveCheckBox->setChecked(p.RemoveBorders);
    AutoBrightnessCheckBox->setChecked(p.AutoBrightness);
    AutoContrastCheckBox->setChecked(p.AutoContrast);
    AutoPageSizeCheckBox->setChecked(p.AutoPageSize);
    showText(PageSizeComboBox, p.PageSize);
    OverwriteCapsCheckBox->setChecked(p.OverwriteHWCaps);
    showText(JpegQualityComboBox, QString::number(p.JpegQuality));
    BrightnessTrackBar->setValue(p.Brightness);
    ContrastTrackBar->setValue(p.Contrast);
    DeviceConfigEdit->setText(p.ConfigString);
    UseDriverConfigOnlyCheckBox->setChecked(p.UseDriverCfgOnly);
    ScanAheadCheckBox->setChecked(p.ScanAhead);
    DualStreamCheckBox->setChecked(p.DualStream);
    SoftDualStreamCheckBox->setChecked(p.SoftDualStream);
    DilateCheckBox->setChecked(p.Dilate);
    EnhancedTWAINCheckBox->setChecked(p.EnhancedTWAINCaps);
    ShowTWAINUICheckBox->setChecked(p.ShowTWAINUI);
    // Splits the percentage for the two sliders: 99.9 gives 99 and 90. The fraction is rounded
    // rather than cut, since a product such as 0.29 * 100 can come out just below 29 in floating
    // point and would lose a hundredth.
    const double whole = std::floor(p.BlankWhiteness);
    BlankWhitenessTrackBar1->setValue(int(std::nearbyint(whole)));
    BlankWhitenessTrackBar2->setValue(int(std::nearbyint((p.BlankWhiteness - whole) * 100.0)));
    // Lays the profile's stored capabilities over the ones read from the device, matched by id: a
    // match becomes active and takes the stored value. Stored entries the device lacks are passed
    // over. A capability without a row, where capRow gives -1, is still updated, so it is saved
    // again later.
    if (p.Technology == TzqScannerTechnology::zqST_TWAIN) {
        TzqTWAINCaps &device = d->caps().TWAINCaps;
        for (const TzqTWAINCap &stored : p.TWAINCaps)
            for (qint32 i = 0; i < device.size(); ++i)
                if (device.at(i).Id == stored.Id) {
                    device[i].Active = true;
                    device[i].Value = stored.Value;
                    if (const int row = capRow(stored.Id); row >= 0)
                        TWAINCapsValListEdit->item(row, 1)->setText(capText(device.at(i)));
                }
        repaintCaps();
    }
    // Done last: the controls now show what is stored, so there is nothing to save until the next
    // change.
    SaveButton->setEnabled(false);
    DeleteButton->setEnabled(d->may(&TzqYonxPermissions::ScanProfiles_Delete));
}

// The item's data is the technology word; the visible text is only a fallback for an item without
// data. For the entry shown as SANE the data is TWAIN, so the result is zqST_TWAIN.
TzqScannerTechnology TzqScanProfileEditor::currentTechnology() const
{
    const QVariant word = TechnologyComboBox->currentData();
    return TzqDovraTools::GetScannerTechnology(word.isValid() ? word.toString()
                                                              : TechnologyComboBox->currentText());
}

// Only selects the entry; the caller must run FileFrameTechnologyComboBoxSelect afterwards. An
// entry added for an unlisted technology stays in the box with the word as its data, so the next
// such profile finds it instead of adding it twice.
void TzqScanProfileEditor::selectTechnology(TzqScannerTechnology Technology)
{
    const QString word = TzqDovraTools::GetScannerTechnologyStr(Technology);
    qint32 i = TechnologyComboBox->findData(word);
    if (i < 0) {
        // A profile made elsewhere with a technology that cannot scan here shows what it is.
        TechnologyComboBox->addItem(word + QStringLiteral(" (not available here)"), word);
        i = TechnologyComboBox->count() - 1;
    }
    TechnologyComboBox->setCurrentIndex(i);
}

// Refills the device list for the chosen technology, then sets which controls it allows, then runs
// the device step. It unticks some boxes on the way, so loading a profile must call it before
// setting the ticks.
void TzqScanProfileEditor::FileFrameTechnologyComboBoxSelect()
{
    HourGlass hourGlass;
    TzqDovraTools &core = d->Core;
    core.SetWaitFormText(core.GetFormattedTag(QStringLiteral("STATUS_LOADINGDEVICELIST")), 10,
                         core.GetFormattedTag(QStringLiteral("STATUS_SCANNER")));
    // Closes the wait window on each way out, an exception from the device search included.
    const auto closed = qScopeGuard([&core] { core.CloseWaitForm(); });
    const TzqScannerTechnology tech = currentTechnology();
    {
        TzqScanEngine engine; // a temporary one: the devices of the chosen technology
        // The inner block ends the temporary engine before the device step below works with the
        // program's own one.
        rtl::TStringList devices;
        engine.GetDevices(tech, devices);
        DeviceComboBox->clear();
        for (qint32 i = 0; i < devices.Count(); ++i)
            // The device's own name; the list's value only repeats the technology word.
            DeviceComboBox->addItem(devices.Names(i), devices.Names(i));
    }
    PageSizeComboBox->clear();
    const bool isis = tech == TzqScannerTechnology::zqST_ISIS;
    const bool twain = tech == TzqScannerTechnology::zqST_TWAIN;
    const bool sim = tech == TzqScannerTechnology::zqST_Simulation;
    const bool kofax = tech == TzqScannerTechnology::zqST_KOFAX;
    // The simulation has no device list: its source is typed into the edit box, which takes the
    // list's place. Saving makes the same distinction when it picks the device text.
    DeviceEditBox->setVisible(sim);
    DeviceComboBox->setVisible(!sim);
    setState(ConfigDeviceButton, !sim);
    setState(ConfigDeviceButton2, twain);
    setState(PageSizeComboBox, !sim);
    // The second flag tells when to enable, the third when to untick, and they are independent.
    // With TWAIN this box is usable but starts unticked; with the simulation it is both disabled
    // and unticked; with ISIS or KOFAX its tick is kept.
    setState(UseDriverConfigOnlyCheckBox, isis || twain || kofax, twain || sim);
    Pages->setTabVisible(3, twain);
    // SANE stands in for TWAIN here: the page lists the SANE device's options under that name.
    Pages->setTabText(3, TechnologyComboBox->currentText() == u"SANE" ? QStringLiteral("SANE Options")
                                                                      : QStringLiteral("TWAIN Capabilities"));
    setState(AutoPageSizeCheckBox, !sim);
    setState(DuplexCheckBox, !sim);
    for (QWidget *w :
         {static_cast<QWidget *>(AutoBorderRemoveCheckBox), static_cast<QWidget *>(DeskewCheckBox),
          static_cast<QWidget *>(DespeckleCheckBox), static_cast<QWidget *>(DiscardBlankPagesCheckBox),
          static_cast<QWidget *>(AutoRotateCheckBox), static_cast<QWidget *>(RotationComboBox),
          static_cast<QWidget *>(SoftDualStreamCheckBox), static_cast<QWidget *>(DilateCheckBox)})
        setState(w, true);
    setState(AutoBrightnessCheckBox, !sim);
    setState(AutoContrastCheckBox, isis || kofax);
    setState(ScanAheadCheckBox, isis || kofax, twain || sim);
    setState(DualStreamCheckBox, !sim, true);
    setState(OverwriteCapsCheckBox, !sim, sim);
    // Has to come last: the device step reads the device list filled above, and it greys a box the
    // device cannot serve only if that box was enabled here.
    FileFrameDeviceComboBoxSelect();
}

// Reads the selected device's capabilities and rebuilds the lists that depend on it. What belonged
// to the previous device is cleared first, so a device that cannot be read leaves empty lists and
// not another device's values.
void TzqScanProfileEditor::FileFrameDeviceComboBoxSelect()
{
    HourGlass hourGlass;
    for (QComboBox *c : {ResolutionComboBox, PixelTypeComboBox, ScanSourceComboBox, PageSizeComboBox})
        c->clear();
    BrightnessTrackBar->setValue(0);
    ContrastTrackBar->setValue(0);
    DeviceConfigEdit->clear();
    TWAINCapsValListEdit->setRowCount(0);
    const TzqScannerTechnology tech = currentTechnology();
    // No device is chosen, or the simulation is, which has no capabilities to read. The change is
    // still reported, which renews the tab title and the Save button unless a profile is being
    // loaded.
    if (DeviceComboBox->currentIndex() < 0 || tech == TzqScannerTechnology::zqST_Simulation) {
        FileFrameProfileComboBoxChange();
        return;
    }
    TzqDovraTools &core = d->Core;
    core.SetWaitFormText(core.GetFormattedTag(QStringLiteral("STATUS_LOADINGDEVICEINFOS")), 10,
                         core.GetFormattedTag(QStringLiteral("STATUS_SCANNER")));
    const auto closed = qScopeGuard([&core] { core.CloseWaitForm(); });
    // The engine's shared structure is filled directly, because the list, its edits and saving all
    // work on it.
    TzqScannerDeviceCapabilities &caps = d->caps();
    try {
        core.ScanEngine->GetDeviceCapabilities(tech, DeviceComboBox->currentData().toString(), caps);
    } catch (const rtl::Exception &e) {
        qCWarning(lcMain) << "capabilities of" << DeviceComboBox->currentText() << "not read:" << e.Message;
        // The operator chose the device and sees why it offers nothing.
        (void)core.zqShowMessage(e.Message, QString(), mtError, TzqMsgDlgButtons{mbOK});
        return;
    }
    ResolutionComboBox->addItems(itemsOf(*caps.XResolutions));
    PageSizeComboBox->addItems(itemsOf(*caps.PageSizes));
    // Only the modes the device reports are offered. Saving hands the chosen word to GetPixelType,
    // and the source word below to GetScanSource, so these words have to stay ones those functions
    // know.
    QStringList pixelTypes;
    if (caps.ScanMonochrome)
        pixelTypes << QStringLiteral("MONOCHROME");
    if (caps.ScanGray)
        pixelTypes << QStringLiteral("GRAY");
    if (caps.ScanColor)
        pixelTypes << QStringLiteral("COLOR");
    fill(PixelTypeComboBox, pixelTypes);
    QStringList sources;
    if (caps.HasFeeder)
        sources << QStringLiteral("FEEDER");
    if (caps.HasFlatbed)
        sources << QStringLiteral("FLATBED");
    fill(ScanSourceComboBox, sources);
    const std::pair<QCheckBox *, bool> abilities[] = {
        {AutoPageSizeCheckBox, caps.AutoPageSize},     {DuplexCheckBox, caps.Duplex},
        {AutoBorderRemoveCheckBox, caps.BorderDetect}, {DeskewCheckBox, caps.Deskew},
        {DespeckleCheckBox, caps.Despeckle},           {DiscardBlankPagesCheckBox, caps.BlankPages},
        {AutoRotateCheckBox, caps.AutoRotate},         {AutoBrightnessCheckBox, caps.AutoBrightness},
        {AutoContrastCheckBox, caps.AutoContrast}};
    // Grey marks a box that the technology allows but this device lacks; for example, Duplex
    // enabled above while caps.Duplex is false gets #efefef. The colour is only a hint: the box
    // stays enabled. White is set explicitly so that the mark of a previous device goes away.
    for (const auto &[checkBox, able] : abilities) {
        const bool lacking = checkBox->isEnabled() && !able;
        checkBox->setStyleSheet(
            lacking ? QStringLiteral("background-color: #%1").arg(kLacking, 6, 16, QLatin1Char('0'))
                    : QStringLiteral("background-color: white"));
    }
    if (tech == TzqScannerTechnology::zqST_TWAIN) {
        // Putting items into the table emits cellChanged. Without the guard each new value cell
        // would be taken for an edit, written back into the capabilities and reported as a change.
        const auto filled = d->filling();
        for (const TzqTWAINCap &cap : std::as_const(caps.TWAINCaps)) {
            if (!cap.Visible)
                continue;
            const int row = TWAINCapsValListEdit->rowCount();
            TWAINCapsValListEdit->insertRow(row);
            // The capability by its name, not its number: the device's own title where it has one.
            auto *key = new QTableWidgetItem(capName(cap));
            key->setData(kCapIdRole, cap.Id);
            // Enabled only: the name cannot be edited, and the tick is not checkable by the table
            // itself. Otherwise a click on the tick could switch it once in the table and once
            // more in the cellClicked handler.
            key->setFlags(Qt::ItemIsEnabled);
            key->setToolTip(cap.Name);
            key->setBackground(QColor(QRgb(kCapKey)));
            TWAINCapsValListEdit->setItem(row, 0, key);
            auto *value = new QTableWidgetItem(capText(cap));
            constexpr qint32 kBoolean = 6;
            // A boolean cell lacks the editable flag, so no editor opens on it. The others get the
            // editor from PickListDelegate.
            value->setFlags(cap.ItemType == kBoolean
                                ? Qt::ItemIsEnabled
                                : Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsSelectable);
            QStringList offered;
            for (const Variant &v : cap.Values)
                offered << v.toString();
            // Read by PickListDelegate when the cell is edited; an empty list there means a plain
            // edit instead of a pick list.
            value->setData(kPickListRole, offered);
            TWAINCapsValListEdit->setItem(row, 1, value);
        }
        repaintCaps();
    }
}

// The common end of the operator's changes: puts the profile's name into the first tab and enables
// Save if the operator may edit profiles and the name is not empty. While Filling is set it does
// nothing, so loading does not look like editing.
void TzqScanProfileEditor::FileFrameProfileComboBoxChange()
{
    if (d->Filling)
        return;
    const QString name = ProfileComboBox->currentText();
    Pages->setTabText(0, d->Core.GetFormattedTag(QStringLiteral("SCANPROFILE"), {Variant(name)}));
    SaveButton->setEnabled(d->may(&TzqYonxPermissions::ScanProfiles_Edit) && !name.isEmpty());
}

// Dilate goes with monochrome only: choosing GRAY or COLOR disables the box and removes its tick,
// choosing MONOCHROME enables it and leaves the tick alone. Nothing happens while the profile has
// no name.
void TzqScanProfileEditor::FileFramePixelTypeComboBoxChange()
{
    if (ProfileComboBox->currentText().isEmpty())
        return;
    const TzqPixelType type = TzqDovraTools::GetPixelType(PixelTypeComboBox->currentText());
    setState(DilateCheckBox, type == zqPT_Monochrome, type != zqPT_Monochrome);
    SaveButton->setEnabled(d->may(&TzqYonxPermissions::ScanProfiles_Edit));
}

// Hardware and software dual stream exclude each other: ticking one removes the other's tick,
// while both may be off. setChecked emits no clicked, so the two handlers do not call each other.
void TzqScanProfileEditor::FileFrameDualStreamCheckBoxClick(bool Soft)
{
    QCheckBox *clicked = Soft ? SoftDualStreamCheckBox : DualStreamCheckBox;
    QCheckBox *other = Soft ? DualStreamCheckBox : SoftDualStreamCheckBox;
    if (clicked->isChecked())
        other->setChecked(false);
    FileFrameProfileComboBoxChange();
}

// Writes the controls into the engine's current profile, stores it, and then brings the name list,
// the other profiles' default flag, the engine and the menu into line. A name of spaces only is
// refused, but an accepted name is stored untrimmed.
void TzqScanProfileEditor::FileFrameSaveProfileButtonClick()
{
    HourGlass hourGlass;
    const QString name = ProfileComboBox->currentText();
    if (name.trimmed().isEmpty())
        return;
    TzqDovraTools &core = d->Core;
    TzqScannerProfile &p = core.ScanEngine->ScanProfile;
    // An empty box counts as 0, while the fallback is meant for text that is not a number. For the
    // resolution, "300" gives 300 and an empty box 0, with 200 passed as the fallback.
    auto number = [](QComboBox *c, qint32 notANumber) {
        const QString text = c->currentText().trimmed();
        return text.isEmpty() ? 0 : qint32(TzqConversion::StrToInt(text, notANumber));
    };
    p.Name = name;
    p.Active = true;
    p.Default = DefaultProfileCheckBox->isChecked();
    p.Technology = currentTechnology();
    p.Device = p.Technology == TzqScannerTechnology::zqST_Simulation
                   ? DeviceEditBox->text()
                   : DeviceComboBox->currentData().toString();
    p.Resolution = number(ResolutionComboBox, 200);
    p.PixelType = TzqDovraTools::GetPixelType(PixelTypeComboBox->currentText());
    p.ScanSource = TzqDovraTools::GetScanSource(ScanSourceComboBox->currentText());
    p.Preview = PreviewCheckBox->isChecked();
    p.Duplex = DuplexCheckBox->isChecked();
    p.RemoveBlankPages = DiscardBlankPagesCheckBox->isChecked();
    p.Deskew = DeskewCheckBox->isChecked();
    p.Despeckle = DespeckleCheckBox->isChecked();
    p.AutoRotate = AutoRotateCheckBox->isChecked();
    p.Rotation = number(RotationComboBox, 0);
    p.RemoveBorders = AutoBorderRemoveCheckBox->isChecked();
    p.AutoBrightness = AutoBrightnessCheckBox->isChecked();
    p.AutoContrast = AutoContrastCheckBox->isChecked();
    p.AutoPageSize = AutoPageSizeCheckBox->isChecked();
    p.PageSize = PageSizeComboBox->currentText();
    p.OverwriteHWCaps = OverwriteCapsCheckBox->isChecked();
    p.JpegQuality = number(JpegQualityComboBox, 100);
    p.Brightness = BrightnessTrackBar->value();
    p.Contrast = ContrastTrackBar->value();
    // The trip through the ANSI code page keeps only characters it can hold.
    // FileFrameConfigDeviceButtonClick does the same before it calls the device, so both use the
    // same form of the text.
    p.ConfigString = rtl::AnsiToUnicode(rtl::UnicodeToAnsi(DeviceConfigEdit->text()));
    p.UseDriverCfgOnly = UseDriverConfigOnlyCheckBox->isChecked();
    p.ScanAhead = ScanAheadCheckBox->isChecked();
    p.DualStream = DualStreamCheckBox->isChecked();
    p.SoftDualStream = SoftDualStreamCheckBox->isChecked();
    p.Dilate = DilateCheckBox->isChecked();
    p.EnhancedTWAINCaps = EnhancedTWAINCheckBox->isChecked();
    p.ShowTWAINUI = ShowTWAINUICheckBox->isChecked();
    p.BlankWhiteness = BlankWhitenessTrackBar1->value() + BlankWhitenessTrackBar2->value() / 100.0;
    // Only active capabilities are stored, with the values edited in the list. A value edited on
    // an unticked capability is therefore not part of the profile.
    p.TWAINCaps.clear();
    for (const TzqTWAINCap &cap : std::as_const(d->caps().TWAINCaps))
        if (cap.Active)
            p.TWAINCaps.append(cap);
    // A copy, because p refers to the engine's own profile: SetScanProfile below would otherwise
    // be given the very object it is there to set.
    const TzqScannerProfile saved = p;
    core.SaveScannerProfile(saved, true);
    if (ProfileComboBox->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
        ProfileComboBox->addItem(name);
    // Keeps at most one default among the active profiles. If A was the default and B is saved as
    // default, A loses the flag and is stored again. Saving a profile without the flag leaves the
    // others as they are.
    if (saved.Default)
        for (qint32 i = 0; i < core.ScanProfiles.size(); ++i) {
            TzqScannerProfile &other = core.ScanProfiles[i];
            if (other.Active && other.Default && other.Name != saved.Name) {
                other.Default = false;
                // Handed over as a temporary copy, so the argument does not refer into the
                // ScanProfiles list during the call.
                core.SaveScannerProfile(TzqScannerProfile(other), true);
            }
        }
    core.ScanEngine->SetScanProfile(saved);
    core.ScanEngine->ScanProfileChanged = true;
    if (d->Menu)
        d->Menu->BuildScannerProfilesMenu();
    DeleteButton->setEnabled(d->may(&TzqYonxPermissions::ScanProfiles_Delete));
    SaveButton->setEnabled(false);
}

// Resets the controls to the starting values of a new profile; nothing is stored until Save. The
// guard ends with the inner block, so the technology step afterwards runs just as it does for the
// operator's own choice.
void TzqScanProfileEditor::FileFrameNewProfileButtonClick()
{
    {
        const auto filled = d->filling();
        ProfileComboBox->setEditText(QString());
        for (QComboBox *c : {TechnologyComboBox, ResolutionComboBox, PixelTypeComboBox, ScanSourceComboBox,
                             RotationComboBox})
            c->setCurrentIndex(c->count() > 0 ? 0 : -1);
        PageSizeComboBox->setCurrentIndex(-1);
        // Picks the eleventh quality, or the last one in a shorter list: 11 entries give index 10,
        // 5 entries give 4, and an empty list gives -1, no selection.
        JpegQualityComboBox->setCurrentIndex(std::min(10, JpegQualityComboBox->count() - 1));
        DeviceComboBox->clear();
        // ScanAhead is the only box ticked here. The technology step below removes that tick again
        // for TWAIN and the simulation, so it lasts only with other technologies.
        for (QCheckBox *b :
             {DefaultProfileCheckBox, PreviewCheckBox, DuplexCheckBox, DiscardBlankPagesCheckBox,
              DeskewCheckBox, DespeckleCheckBox, AutoRotateCheckBox, AutoBorderRemoveCheckBox,
              AutoBrightnessCheckBox, AutoContrastCheckBox, AutoPageSizeCheckBox, OverwriteCapsCheckBox,
              UseDriverConfigOnlyCheckBox, ScanAheadCheckBox, DualStreamCheckBox, SoftDualStreamCheckBox,
              DilateCheckBox, EnhancedTWAINCheckBox, ShowTWAINUICheckBox})
            b->setChecked(b == ScanAheadCheckBox);
        BrightnessTrackBar->setValue(0);
        ContrastTrackBar->setValue(0);
        BlankWhitenessTrackBar1->setValue(99);
        BlankWhitenessTrackBar2->setValue(90);
    }
    FileFrameTechnologyComboBoxSelect();
}

// After the deletion Reload shows the first remaining profile, or starts a new one if that was the
// last.
void TzqScanProfileEditor::FileFrameDeleteProfileButtonClick()
{
    const QString name = ProfileComboBox->currentText();
    if (name.trimmed().isEmpty())
        return;
    d->Core.DeleteScannerProfile(name);
    if (d->Menu)
        d->Menu->BuildScannerProfilesMenu();
    Reload();
}

// Opens the device's configuration with the current configuration text and shows the text that
// comes back. For TWAIN it then reads the capabilities again, since their values may have changed,
// and refreshes the value cells.
void TzqScanProfileEditor::FileFrameConfigDeviceButtonClick()
{
    if (DeviceComboBox->currentIndex() < 0)
        return;
    TzqDovraTools &core = d->Core;
    const TzqScannerTechnology tech = currentTechnology();
    const QString device = DeviceComboBox->currentData().toString();
    QString config = rtl::AnsiToUnicode(rtl::UnicodeToAnsi(DeviceConfigEdit->text()));
    TzqTWAINCaps twainCaps;
    core.ScanEngine->ConfigDevice(tech, device, config, twainCaps, d->caps());
    DeviceConfigEdit->setText(config);
    if (tech == TzqScannerTechnology::zqST_TWAIN) {
        EnhancedTWAINCheckBox->setChecked(true);
        // A separate structure, so this second read does not replace the shared one that holds the
        // operator's ticks. If the read fails it is only logged, and with nothing in fresh the
        // rows keep their texts.
        TzqScannerDeviceCapabilities fresh;
        try {
            core.ScanEngine->GetDeviceCapabilities(tech, device, fresh);
        } catch (const rtl::Exception &e) {
            qCWarning(lcMain) << "capabilities of" << device << "not read again:" << e.Message;
        }
        const auto filled = d->filling();
        for (const TzqTWAINCap &cap : std::as_const(fresh.TWAINCaps)) {
            if (!cap.Visible)
                continue;
            if (const int row = capRow(cap.Id); row >= 0)
                TWAINCapsValListEdit->item(row, 1)->setText(capText(cap));
        }
    }
    SaveButton->setEnabled(d->may(&TzqYonxPermissions::ScanProfiles_Edit));
}

void TzqScanProfileEditor::FileFrameTWAINCapsValListEditSelectCell(int Row)
{
    // A negative row only repaints row -Row - 1.
    const bool flip = Row >= 0;
    // Undoes the coding of repaintCaps: row 0 arrives as -1 and row 3 as -4, and -(-4) - 1 is 3
    // again. The shift by one is needed because row 0 has no negative of its own.
    const int row = flip ? Row : -Row - 1;
    QTableWidgetItem *key = TWAINCapsValListEdit->item(row, 0);
    if (!key)
        return;
    TzqTWAINCaps &caps = d->caps().TWAINCaps;
    const qint32 id = key->data(kCapIdRole).toInt();
    for (TzqTWAINCap &cap : caps) {
        if (cap.Id != id)
            continue;
        if (flip)
            cap.Active = !cap.Active;
        // Both calls change the name cell and so emit cellChanged, which the connected handler
        // ignores for column 0.
        key->setCheckState(cap.Active ? Qt::Checked : Qt::Unchecked);
        key->setForeground(cap.Active ? Qt::black : Qt::gray);
        break;
    }
    // A mere repaint must not enable Save, so only a real switch is reported.
    if (flip)
        FileFrameProfileComboBoxChange();
}

// Takes a typed text into the capability of that row, converted by its item type: 0 to 5, 7 and 8
// become integers, with 0 passed as the fallback, 6 a boolean, 9 to 12 stay text. With type 4,
// "300" is kept as the number 300. For another type the old value stays.
void TzqScanProfileEditor::FileFrameTWAINCapsValListEditSetEditText(int Row, const QString &Text)
{
    QTableWidgetItem *key = TWAINCapsValListEdit->item(Row, 0);
    if (!key)
        return;
    const qint32 id = key->data(kCapIdRole).toInt();
    for (TzqTWAINCap &cap : d->caps().TWAINCaps) {
        if (cap.Id != id)
            continue;
        if ((cap.ItemType >= 0 && cap.ItemType <= 5) || cap.ItemType == 7 || cap.ItemType == 8)
            cap.Value = Variant(qint64(TzqConversion::StrToInt(Text, 0)));
        else if (cap.ItemType == 6)
            cap.Value = Variant(TzqConversion::StrToBool(Text));
        else if (cap.ItemType >= 9 && cap.ItemType <= 12)
            cap.Value = Variant(Text);
        break;
    }
    FileFrameProfileComboBoxChange();
}

// Works on the capabilities and not on the rows, so those without a row are switched too. The rows
// get their ticks from the repaint afterwards.
void TzqScanProfileEditor::ToggleCapsSelection()
{
    for (TzqTWAINCap &cap : d->caps().TWAINCaps)
        cap.Active = !cap.Active;
    repaintCaps();
}

void TzqScanProfileEditor::UnselectAllCaps()
{
    for (TzqTWAINCap &cap : d->caps().TWAINCaps)
        cap.Active = false;
    repaintCaps();
}

// Finds the row by the id in its name cell. -1 is a normal result, as capabilities that are not
// visible have no row, so callers have to check it.
int TzqScanProfileEditor::capRow(qint32 Id) const
{
    for (int row = 0; row < TWAINCapsValListEdit->rowCount(); ++row)
        if (const QTableWidgetItem *key = TWAINCapsValListEdit->item(row, 0);
            key && key->data(kCapIdRole).toInt() == Id)
            return row;
    return -1;
}

// The device's title comes first, then the capability's name, and the name looked up by id only
// when both are empty.
QString TzqScanProfileEditor::capName(const TzqTWAINCap &Cap)
{
    if (!Cap.Title.isEmpty())
        return Cap.Title;
    return Cap.Name.isEmpty() ? TzqScanEngine::GetTWAINCapName(Cap.Id) : Cap.Name;
}

// Brings ticks and text colours in line with the Active flags. The row is passed as -row - 1,
// which makes the cell handler repaint without switching.
void TzqScanProfileEditor::repaintCaps()
{
    for (int row = 0; row < TWAINCapsValListEdit->rowCount(); ++row)
        FileFrameTWAINCapsValListEditSelectCell(-row - 1);
}

} // namespace zq
