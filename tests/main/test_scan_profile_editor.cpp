// The profiles menu and the scanner page's profile editor.
#include "main/zqScanProfileEditor.h"

#include "ClientFixture.h"
#include "support/SaneTestDevice.h"
#include "ui/FileFrameUnit.h"

#include <QtWidgets/QAbstractItemDelegate>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>

namespace zq {
namespace {

// A skip or a fatal failure raised in here ends only this helper, so the caller has to look at
// IsSkipped() and HasFatalFailure() itself before it goes on.
void requireSaneDevice()
{
    ZQ_REQUIRE_PEER(test::SaneTestDevice::available(), "SANE test backend (sane-utils)");
}

using namespace Qt::StringLiterals;
using namespace dovra;

// The common starting point of the profiles in these tests. With the simulation technology Device
// holds a folder mask, not the name of a scanner, and the editor shows it in an edit box.
TzqScannerProfile profile(const QString &name)
{
    TzqScannerProfile p;
    p.Active = true;
    p.Name = name;
    p.Technology = TzqScannerTechnology::zqST_Simulation;
    p.Device = u"/scans/*.tif"_s;
    p.Resolution = 200;
    p.JpegQuality = 90;
    // The editor spreads this number over two sliders, whole percent and hundredths: 99.5 is
    // expected as 99 on the first and 50 on the second.
    p.BlankWhiteness = 99.5;
    return p;
}

using ScanProfilesMenuTest = dovra::test::ClientTest;

TEST_F(ScanProfilesMenuTest, ProfilesAreOrderedByCodeUnitsAndTheFirstTenGetAltDigits)
{
    auto core = makeCore();
    // Added out of order on purpose. The lower-case "b" tells the orders apart: by code units it
    // follows "K", while an order that ignores case would put it next to "B".
    for (const char *name : {"K", "b", "J", "A", "C", "I", "H", "G", "F", "E", "D", "B"})
        core->ScanProfiles << profile(QLatin1String(name));
    // Index 0 is "K" only until the menu is built, because building sorts the core's own list; the
    // profile has to be switched off before that.
    core->ScanProfiles[0].Active = false; // K is gone
    QMenu menu;
    TzqScanProfilesMenu profiles(*core, &menu);
    profiles.BuildScannerProfilesMenu();
    QStringList names;
    for (const TzqScannerProfile &p : std::as_const(core->ScanProfiles))
        names << p.Name;
    // The inactive "K" keeps its place in the sorted list and is missing only from the menu. From
    // there on the positions differ: "b" is entry 11 of the list but item 10 of the menu.
    EXPECT_EQ(names.join(u','), u"A,B,C,D,E,F,G,H,I,J,K,b"_s);
    const QList<QAction *> items = menu.actions();
    // Twelve profiles less the inactive one.
    ASSERT_EQ(items.size(), 11);
    EXPECT_EQ(items[0]->shortcut(), QKeySequence(u"Alt+1"_s));
    EXPECT_EQ(items[8]->shortcut(), QKeySequence(u"Alt+9"_s));
    EXPECT_EQ(items[9]->text(), u"J"_s);
    // The digits run 1 to 9 and then 0, so the tenth item gets Alt+0 and the eleventh goes without
    // a shortcut.
    EXPECT_EQ(items[9]->shortcut(), QKeySequence(u"Alt+0"_s));
    EXPECT_EQ(items[10]->text(), u"b"_s);
    EXPECT_TRUE(items[10]->shortcut().isEmpty());

    // The number counts menu items from 1, so 10 means the item at index 9, which is "J", the one
    // that carries Alt+0.
    profiles.LoadShortcutScanProfile(10);
    EXPECT_EQ(core->ScanEngine->ScanProfile.Name, u"J"_s);
    EXPECT_TRUE(menu.actions()[9]->isChecked());
    menu.actions()[10]->trigger();
    EXPECT_EQ(core->ScanEngine->ScanProfile.Name, u"b"_s);
    profiles.LoadShortcutScanProfile(11); // none: nothing changes
    EXPECT_EQ(core->ScanEngine->ScanProfile.Name, u"b"_s);
}

using ScanProfileEditorTest = dovra::test::ClientTest;

// One long run over a served store: show X, change it, save it as the default, then delete both
// profiles. Each stage starts from the state the one before left in the editor, so the order of
// the stages matters.
TEST_F(ScanProfileEditorTest, EditsSavesTheDefaultMarkAndDeletesDownToANewProfile)
{
    // Choosing SANE lists the devices: only the test's own configuration may be read for them.
    const zq::test::SaneTestDevice sane;
    serve(u"all"_s);
    // A failure or a skip inside serve() does not leave the test body by itself, and the logon
    // below needs what it set up.
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = loggedOnCore();
    core->SaveScannerProfile(profile(u"X"_s), true);
    TzqScannerProfile y = profile(u"Y"_s);
    // Y holds the default mark first, so that saving X as the default has a mark to take away.
    y.Default = true;
    core->SaveScannerProfile(y, true);
    QMenu menu;
    TzqScanProfilesMenu profiles(*core, &menu);
    // The editor is given the menu so that its saves and deletions show there too: two items after
    // the save, none once the last profile is gone.
    TzqScanProfileEditor editor(*core, &profiles);
    editor.Reload();

    // A simulation profile: the folder mask instead of a device list, no TWAIN page, no "Config".
    EXPECT_EQ(editor.ProfileComboBox->currentText(), u"X"_s);
    // The editor is not shown on screen in this test, so isVisible() would be false for both
    // boxes. isHidden() still tells which one the editor itself has hidden.
    EXPECT_FALSE(editor.DeviceEditBox->isHidden());
    EXPECT_TRUE(editor.DeviceComboBox->isHidden());
    EXPECT_EQ(editor.DeviceEditBox->text(), u"/scans/*.tif"_s);
    // Page 3 holds the device's capabilities. A hidden tab keeps its index in QTabWidget, so the
    // number stays right for both technologies.
    EXPECT_FALSE(editor.Pages->isTabVisible(3));
    EXPECT_FALSE(editor.ConfigDeviceButton->isEnabled());
    EXPECT_FALSE(editor.SaveButton->isEnabled());
    EXPECT_TRUE(editor.DeleteButton->isEnabled());
    EXPECT_EQ(editor.BlankWhitenessTrackBar1->value(), 99);
    EXPECT_EQ(editor.BlankWhitenessTrackBar2->value(), 50);

    // The two dual streams exclude each other.
    editor.TechnologyComboBox->setCurrentText(u"SANE"_s);
    // setCurrentText() does not emit activated(), which is kept for a choice by the operator, so
    // the handler is called directly.
    editor.FileFrameTechnologyComboBoxSelect();
    // click() is used because it acts as the operator does and emits clicked(). The steps are:
    // dual on, soft on which drops dual, then dual on again which drops soft.
    editor.DualStreamCheckBox->click();
    editor.SoftDualStreamCheckBox->click();
    EXPECT_FALSE(editor.DualStreamCheckBox->isChecked());
    editor.DualStreamCheckBox->click();
    EXPECT_FALSE(editor.SoftDualStreamCheckBox->isChecked());
    EXPECT_TRUE(editor.SaveButton->isEnabled());

    // Saving X as the default takes the mark from Y, in the store and on the server.
    editor.TechnologyComboBox->setCurrentText(u"SIMULATION"_s);
    editor.FileFrameTechnologyComboBoxSelect();
    // Typed after the switch back to the simulation, where this box and not the device list
    // supplies the profile's Device.
    editor.DeviceEditBox->setText(u"/other/*.jpg"_s);
    editor.DefaultProfileCheckBox->setChecked(true);
    editor.SoftDualStreamCheckBox->setChecked(true);
    editor.FileFrameSaveProfileButtonClick();
    // A reference into the core's list. It is taken after the save, which can change the list, and
    // must not be used once the deletions below have begun.
    const TzqScannerProfile &x = core->ScanProfiles[core->GetScannerProfileId(u"X"_s)];
    EXPECT_TRUE(x.Default);
    EXPECT_EQ(x.Device, u"/other/*.jpg"_s);
    EXPECT_TRUE(x.SoftDualStream);
    // Looked up by name again, as a position in the list is no lasting handle on a profile.
    EXPECT_FALSE(core->ScanProfiles[core->GetScannerProfileId(u"Y"_s)].Default);
    EXPECT_EQ(core->ScanEngine->ScanProfile.Name, u"X"_s);
    EXPECT_TRUE(core->ScanEngine->ScanProfileChanged);
    EXPECT_EQ(menu.actions().size(), 2);
    EXPECT_FALSE(editor.SaveButton->isEnabled());
    // A second session with its own list has to load the profiles from the server, so this checks
    // what was stored there and not what the first core still remembers. Both indexes compared
    // come from this second list.
    auto again = loggedOnCore();
    again->LoadScannerProfiles();
    EXPECT_EQ(again->DetermineDefaultScannerProfile(), again->GetScannerProfileId(u"X"_s));

    // Deleting the last profile leaves the editor as "New" leaves it.
    editor.FileFrameDeleteProfileButtonClick();
    EXPECT_EQ(editor.ProfileComboBox->currentText(), u"Y"_s);
    editor.FileFrameDeleteProfileButtonClick();
    EXPECT_EQ(core->GetScannerProfilesCount(), 0);
    EXPECT_TRUE(editor.ProfileComboBox->currentText().isEmpty());
    EXPECT_FALSE(editor.ScanAheadCheckBox->isChecked())
        << "a new profile scans through SANE, which reads no ahead";
    EXPECT_FALSE(editor.PreviewCheckBox->isChecked());
    // The defaults of a new profile amount to a whiteness of 99.90, shown as 99 and 90, whereas X
    // had 99 and 50.
    EXPECT_EQ(editor.BlankWhitenessTrackBar1->value(), 99);
    EXPECT_EQ(editor.BlankWhitenessTrackBar2->value(), 90);
    EXPECT_EQ(editor.JpegQualityComboBox->currentText(), u"90"_s) << "the list runs from 100 down to 0";
    EXPECT_TRUE(menu.actions().isEmpty());
    // Only what scans here is offered; a new profile scans through SANE.
    QStringList offered;
    for (int i = 0; i < editor.TechnologyComboBox->count(); ++i)
        offered << editor.TechnologyComboBox->itemText(i);
    // The whole list is compared, order included, so an extra technology fails here just as a lost
    // one does.
    EXPECT_EQ(offered, (QStringList{u"SANE"_s, u"SIMULATION"_s}));
    EXPECT_EQ(editor.TechnologyComboBox->currentText(), u"SANE"_s);
}

TEST_F(ScanProfileEditorTest, NewClearsEveryBoxAndResetPutsTheSlidersBack)
{
    const zq::test::SaneTestDevice sane; // the editor lists devices: only the test device answers
    auto core = makeCore();
    // Granted by hand, since this core comes from makeCore() and nobody logs on.
    core->Permissions.ScanProfiles_Edit = true;
    TzqScanProfileEditor editor(*core, nullptr);
    editor.Reload();
    // The boxes are searched for instead of named, so a check box added to a page later is covered
    // without a change here.
    const QList<QCheckBox *> boxes = editor.Pages->findChildren<QCheckBox *>();
    // Guards the loops below: with an empty list they would pass without checking anything.
    ASSERT_TRUE(boxes.contains(editor.DefaultProfileCheckBox));
    for (QCheckBox *box : boxes)
        box->setChecked(true);
    editor.BrightnessTrackBar->setValue(40);
    editor.ContrastTrackBar->setValue(-30);
    editor.FileFrameNewProfileButtonClick();
    for (const QCheckBox *box : boxes)
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();

    // Each "Reset" puts its own slider back to 0 and counts as a change.
    editor.ProfileComboBox->setEditText(u"N"_s);
    editor.BrightnessTrackBar->setValue(40);
    editor.ContrastTrackBar->setValue(-30);
    // Moving the sliders may already have enabled the button. It is switched off by hand so that
    // only the "Reset" click can be what enables it again.
    editor.SaveButton->setEnabled(false);
    editor.ResetBrightnessButton->click();
    EXPECT_EQ(editor.BrightnessTrackBar->value(), 0);
    EXPECT_EQ(editor.BrightnessInfoLabel->text(), u"0%"_s);
    // The contrast still stands at -30, which shows that the first button leaves the other slider
    // alone.
    EXPECT_EQ(editor.ContrastTrackBar->value(), -30);
    EXPECT_TRUE(editor.SaveButton->isEnabled());
    editor.ResetContrastButton->click();
    EXPECT_EQ(editor.ContrastTrackBar->value(), 0);
    // Beside their sliders on the "Common" tab; the capability buttons on the capability tab.
    EXPECT_TRUE(editor.Pages->widget(1)->isAncestorOf(editor.ResetBrightnessButton));
    EXPECT_TRUE(editor.Pages->widget(1)->isAncestorOf(editor.ResetContrastButton));
    EXPECT_TRUE(editor.Pages->widget(3)->isAncestorOf(editor.ToggleCapsSelectionButton));
    EXPECT_TRUE(editor.Pages->widget(3)->isAncestorOf(editor.UnselectAllCapsButton));
}

// The failure is provoked with a technology that the editor does not offer by itself and a device
// that does not exist. The operator must get one message, and neither old list entries nor an open
// wait window may remain.
TEST_F(ScanProfileEditorTest, AFailedCapabilityReadIsShownToTheOperator)
{
    // The machine's own SANE backends stay out of the test process (their leftovers are no leak
    // of this program's).
    zq::test::SaneTestDevice sane;
    auto core = makeCore();
    TzqScanProfileEditor editor(*core, nullptr);
    editor.Reload();
    // A profile made elsewhere for a technology this workstation cannot drive.
    editor.TechnologyComboBox->addItem(u"ISIS"_s, u"ISIS"_s);
    editor.TechnologyComboBox->setCurrentIndex(editor.TechnologyComboBox->count() - 1);
    editor.DeviceComboBox->clear();
    // The name is given as text and as data, because the entries of this list carry the device's
    // name in their data.
    editor.DeviceComboBox->addItem(u"scanner"_s, u"scanner"_s);
    editor.DeviceComboBox->setCurrentIndex(0);
    // Messages from loading the editor do not count; just those of the device choice are wanted.
    m_host.boxes.clear();
    editor.FileFrameDeviceComboBoxSelect();
    // An assertion and not an expectation, as the next check reads boxes[0].
    ASSERT_EQ(m_host.boxes.size(), 1);
    EXPECT_TRUE(m_host.boxes[0].Text.contains(u"Error loading device capabilities"_s))
        << m_host.boxes[0].Text.toStdString();
    EXPECT_EQ(editor.ResolutionComboBox->count(), 0);
    EXPECT_FALSE(core->WaitForm) << "the wait window is closed";
}

TEST_F(ScanProfileEditorTest, ATwainDeviceOffersWhatItCanDo)
{
    requireSaneDevice();
    if (IsSkipped() || HasFatalFailure())
        return;
    zq::test::SaneTestDevice sane;
    auto core = makeCore();
    core->Permissions.ScanProfiles_Edit = true;
    TzqScanProfileEditor editor(*core, nullptr);
    editor.Reload(); // no profile: a new one
    editor.TechnologyComboBox->setCurrentText(u"SANE"_s);
    editor.FileFrameTechnologyComboBoxSelect();
    EXPECT_TRUE(editor.Pages->isTabVisible(3));
    EXPECT_EQ(editor.Pages->tabText(3), u"SANE Options"_s) << "a SANE device has no TWAIN capabilities";
    EXPECT_TRUE(editor.ConfigDeviceButton2->isEnabled());
    EXPECT_FALSE(editor.ScanAheadCheckBox->isChecked());
    // Searched by the data, where the device's name is kept; the text on show need not be the
    // same. findData() gives -1 when the test device is not listed.
    const int device = editor.DeviceComboBox->findData(zq::test::SaneTestDevice::deviceName());
    ASSERT_GE(device, 0);
    editor.DeviceComboBox->setCurrentIndex(device);
    // Choosing the device reads its capabilities, from which the lists checked below and the
    // capability table are filled.
    editor.FileFrameDeviceComboBoxSelect();
    EXPECT_GT(editor.ResolutionComboBox->count(), 0);
    EXPECT_GE(editor.PixelTypeComboBox->findText(u"GRAY"_s), 0);
    EXPECT_GE(editor.ScanSourceComboBox->findText(u"FLATBED"_s), 0);
    // Each capability is listed by the device's own title for it; its value is picked from what the
    // device offers.
    QTableWidget *list = editor.TWAINCapsValListEdit;
    // A reference to the engine's own list, not a copy. What the table and the buttons change is
    // therefore seen through it at once.
    const TzqTWAINCaps &caps = core->ScanEngine->UIDeviceCapabilities.TWAINCaps;
    // Finds the capability of a row by the id stored in the row's first cell, so nothing depends
    // on the table and the list having the same order. An unknown id gives cend(), which callers
    // check where it can matter.
    const auto capOf = [&](int row) {
        const qint32 id = list->item(row, 0)->data(Qt::UserRole).toInt();
        return std::find_if(caps.cbegin(), caps.cend(), [id](const TzqTWAINCap &c) { return c.Id == id; });
    };
    ASSERT_GT(list->rowCount(), 0);
    bool picked = false;
    for (int row = 0; row < list->rowCount(); ++row) {
        const auto cap = capOf(row);
        ASSERT_NE(cap, caps.cend());
        EXPECT_FALSE(cap->Title.isEmpty()) << cap->Name.toStdString();
        EXPECT_EQ(list->item(row, 0)->text(), cap->Title);
        // Every row has its title checked, but only the first fitting capability is edited. It
        // needs at least two values, or taking the last one would be no choice.
        if (picked || cap->ItemType != 12 || cap->Values.size() < 2)
            continue;
        const QModelIndex value = list->model()->index(row, 1);
        QAbstractItemDelegate *delegate = list->itemDelegateForIndex(value);
        // createEditor() is called as the view would call it and leaves the widget to its caller,
        // hence the unique_ptr. setEditorData() is not called, so the entries counted below must
        // come from createEditor() alone.
        std::unique_ptr<QWidget> shown(
            delegate->createEditor(list->viewport(), QStyleOptionViewItem(), value));
        auto *box = qobject_cast<QComboBox *>(shown.get());
        ASSERT_NE(box, nullptr) << cap->Name.toStdString() << ": a pick list";
        QStringList offered;
        for (int i = 0; i < box->count(); ++i)
            offered << box->itemText(i);
        EXPECT_EQ(offered.size(), cap->Values.size());
        EXPECT_EQ(offered.last(), cap->Values.last().toString());
        box->setCurrentIndex(box->count() - 1);
        // The view would do this when editing ends. The value has to pass through the table into
        // the engine's capability, which the next check reads.
        delegate->setModelData(box, list->model(), value);
        EXPECT_EQ(cap->Value.toString(), offered.last()) << "the picked value is the capability's";
        picked = true;
    }
    EXPECT_TRUE(picked) << "the test device offers a list of texts";

    // The capability page's buttons: "Toggle selection" flips every capability, "Unselect all"
    // clears them.
    ASSERT_FALSE(caps.isEmpty());
    const bool firstBefore = caps.first().Active;
    editor.ToggleCapsSelectionButton->click();
    EXPECT_NE(caps.first().Active, firstBefore);
    editor.ToggleCapsSelectionButton->click();
    EXPECT_EQ(caps.first().Active, firstBefore);
    // Two clicks have restored the first state. If nothing was selected then, this third click
    // selects everything, so that "Unselect all" has something to clear.
    editor.ToggleCapsSelectionButton->click();
    editor.UnselectAllCapsButton->click();
    EXPECT_TRUE(std::none_of(caps.cbegin(), caps.cend(), [](const TzqTWAINCap &c) { return c.Active; }));

    // An integer capability that is typed as "12x" stores 0; a selected one travels with the profile.
    for (int row = 0; row < list->rowCount(); ++row) {
        const auto cap = capOf(row);
        if (cap->ItemType > 5)
            continue;
        // The text must be a number as a whole: the leading 12 is not taken over, and the value
        // becomes 0.
        editor.FileFrameTWAINCapsValListEditSetEditText(row, u"12x"_s);
        EXPECT_EQ(cap->Value.toInteger(), 0);
        // "Unselect all" has cleared every capability before this, so an active one can only come
        // from this call.
        editor.FileFrameTWAINCapsValListEditSelectCell(row);
        EXPECT_TRUE(cap->Active);
        break;
    }
}

} // namespace
} // namespace zq
