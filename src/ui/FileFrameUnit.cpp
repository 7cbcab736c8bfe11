/*
 * Builds the file page of the main window: a list of entries on the left and a stack of pages on
 * the right for the application tree, statistics, scanner profiles, client options and product
 * information. The constructor makes the pages first and then the entries, which carry a pointer
 * to their page. A click or key on an entry switches the stack and reports to OnPagerItemSelect;
 * an entry without a page is a command left to the owner. A choice in the tree is copied to
 * QueueName and StackId. The scanner and statistics controls are only created and laid out here.
 */
#include "ui/FileFrameUnit.h"

#include "services/zqTalvo.h"
#include "ui/zqFormTools_p.h"
#include "ui/zqImageList.h"
#include "ui/zqPanel.h"

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <tuple>

namespace zq {

using namespace ui_p;

namespace {

// An entry's caption and page; headings have neither. Qt::UserRole is left to the owner.
constexpr int kCaptionRole = Qt::UserRole + 1;
// Holds the page as a QObject pointer. An entry that is a command stores a null pointer, while a
// heading has no value at all; both read back as no page.
constexpr int kPageRole = Qt::UserRole + 2;

// The Boolean options of the client-options page: the check box's name, its caption, and whether
// it sits on the Behaviour tab (else View).
struct OptionBox
{
    // Becomes the object name of the check box. The constructor finds two of the boxes again by
    // this name, so a rename has to be made in both places.
    const char *Name;
    const char *Caption;
    bool Behaviour;
};
// The order here is the order on each tab and in OptionCheckBoxes: MoveToRecycleBinCheckBox has
// index 0 and ShowNavToolBarsCheckBox, the first of the View tab, index 11.
constexpr OptionBox kOptionBoxes[] = {
    {"MoveToRecycleBinCheckBox", "Move deleted blobs to local recycle bin", true},
    {"DeleteConfCheckBox", "Deletion confirmation", true},
    {"SplitMPTiffCheckBox", "Split multipage TIFFs", true},
    {"ConvertPDFCheckBox", "Convert PDFs to images", true},
    {"OpenBindingsAutoCheckBox", "Open bindings automatically", true},
    {"ShowOnlyOneOpenBindingCheckBox", "Show only one open binding", true},
    {"AutoSaveBindingChgCheckBox", "Automatically save binding changes", true},
    {"FocusFirstWarnFieldCheckBox", "Focus first warning field", true},
    {"NewDocNotifyCheckBox", "Notify on new documents", true},
    {"CellAdvanceOnEnterCheckBox", "Advance cells on enter", true},
    {"ShowBatchWindowCheckBox", "Show status window during batch operations", true},
    {"ShowNavToolBarsCheckBox", "Show navigation toolbars", false},
    {"ShowNoteToolBarsCheckBox", "Show note toolbars", false},
    {"ShowSelectionToolbarsCheckBox", "Show selection toolbars", false},
    {"ShowFieldsToolbarsCheckBox", "Show fields toolbars", false},
    {"ShowFieldFocusCheckBox", "Show field focus indicator", false},
    {"ShowPageCountCheckBox", "Show page count on bindings", false},
    {"ShowViewScrollbarsCheckBox", "Show document viewer scrollbars", false},
    {"ShowDetailedAppListCheckBox", "Show detailed application list", false},
    {"ContrastyImageBGCheckBox", "Contrasty image background", false},
    {"HighlightBindingBlobsCheckBox", "Highlight binding blobs", false},
    {"ShowTackSubjectCheckBox", "Show binding subject", false},
    {"ShowNoteTextCheckBox", "Show note text", false},
    {"ShowTackTimeCheckBox", "Show binding time stamp", false},
    {"ShowBlobInfoCheckBox", "Show blob informations", false},
    {"SwitchWorkPanelsCheckBox", "Switch index and document panel", false},
};

// A read-only list of name and value rows.
QTableWidget *valueList(QWidget *sheet, const QString &name)
{
    // Starts with two columns and no rows; the second column takes the width that is left.
    auto *list = NameComponent(new QTableWidget(0, 2, sheet), name, QStringLiteral("TValueListEditor"));
    list->setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Value")});
    list->horizontalHeader()->setStretchLastSection(true);
    list->verticalHeader()->hide();
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return list;
}

// Node painting: bold for a queue without news, white on blue when selected, grey under the
// pointer, else white darkened by 7 per level.
class AppTreeDelegate : public QStyledItemDelegate
{
public:
    // The frame is both the parent, which deletes the delegate, and the source of the pictures.
    AppTreeDelegate(TFileFrame *frame) : QStyledItemDelegate(frame), m_frame(frame) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Counts the ancestors of the node: a top-level node has level 0, its grandchild level 2.
        int level = 0;
        for (QModelIndex i = index.parent(); i.isValid(); i = i.parent())
            ++level;
        // A node without the role gets -1, which the range check below treats as no picture.
        const int image =
            index.data(AppNodeImageIndexRole).isValid() ? index.data(AppNodeImageIndexRole).toInt() : -1;
        QColor background, text = Qt::black;
        // The focused node is painted like a selected one, and both win over the grey under the
        // pointer.
        if (option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) {
            background = QColor(63, 109, 186);
            text = Qt::white;
        } else if (option.state & QStyle::State_MouseOver) {
            background = QColor(230, 230, 230);
        } else {
            // Level 2 gives 255 - 14 = 241. The lower bound matters from level 37 on, where 255 -
            // 259 would be negative and no valid colour part.
            const int c = qMax(0, 255 - 7 * level);
            background = QColor(c, c, c);
        }
        // The view paints its items with one painter, so the font and pen set below must not leak
        // into the next item.
        p->save();
        p->fillRect(option.rect, background);
        QRect r = option.rect.adjusted(4, 0, -4, 0);
        const TzqImageList *images = m_frame->AppTreeImages.get();
        // An index past the end of the list is skipped, and the text then starts at the left
        // margin.
        if (images && image >= 0 && image < images->Count()) {
            // Centres the picture in the row: 16 pixels in a row of 22 leave 3 above. The text
            // then starts 6 pixels to the right of the picture.
            images->Draw(*p, r.left(), r.top() + (r.height() - images->Height()) / 2, image);
            r.setLeft(r.left() + images->Width() + 6);
        }
        QFont f = option.font;
        // The index is the position in the picture list filled by the constructor, so inserting a
        // picture before it there would make other nodes bold.
        f.setBold(image == 5);
        p->setFont(f);
        p->setPen(text);
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Gives a row at least 22 pixels, so a 16-pixel picture keeps some room even with a small
        // font.
        s.setHeight(qMax(s.height(), 22));
        return s;
    }

private:
    TFileFrame *m_frame;
};

// Adds a page with its heading to the stack and hands its layout back through body, where the
// caller appends the content. Each call replaces body, so a page has to be filled before the next
// one is made. The name also starts the names of the heading labels.
QWidget *polyPage(QStackedWidget *pages, const QString &name, const QString &heading,
                  const QString &subHeading, QVBoxLayout *&body)
{
    auto *page = NameComponent(new QWidget(pages), name, QStringLiteral("TAdvPolyPage"));
    setBackground(page, 0xFFFFFF);
    body = new QVBoxLayout(page);
    body->setContentsMargins(24, 18, 24, 18);
    body->setSpacing(6);
    QLabel *h = makeLabel(page, name + QStringLiteral("HeadingLabel"), heading, QRect());
    h->setFont(pixelFont(QStringLiteral("Tahoma"), 20));
    SetTextColor(h, 0x5A4630);
    body->addWidget(h);
    // Without a subheading no label is made, so no empty line is left under the heading.
    if (!subHeading.isEmpty()) {
        QLabel *s = makeLabel(page, name + QStringLiteral("SubHeadingLabel"), subHeading, QRect());
        SetTextColor(s, 0x808080);
        body->addWidget(s);
    }
    body->addSpacing(8);
    pages->addWidget(page);
    return page;
}

// Creates one empty sheet per tab caption and appends the sheets to the caller's list. The list is
// not emptied here: the constructor clears it between pages so that index 0 is again the first tab
// of the current page.
QTabWidget *pageControl(QWidget *parent, const QString &name, const QStringList &tabs,
                        QList<QWidget *> &sheets)
{
    auto *control = NameComponent(new QTabWidget(parent), name, QStringLiteral("TxpPageControl"));
    for (const QString &tab : tabs) {
        // The sheet is named after its caption without spaces: "TWAIN Capabilities" becomes
        // "TWAINCapabilitiesTabSheet". Changing a caption therefore changes the object name too.
        QString sheetName = tab;
        sheetName.remove(u' ');
        // Made without a parent because addTab places the sheet inside the tab control, which then
        // owns it.
        auto *sheet =
            NameComponent(new QWidget, sheetName + QStringLiteral("TabSheet"), QStringLiteral("TxpTabSheet"));
        control->addTab(sheet, tab);
        sheets.append(sheet);
    }
    return control;
}

} // namespace

// The order of the steps counts: the pager list and stack come first as parents, then the pages,
// then the entries that store page pointers. The picture list is filled before the tree that
// paints from it.
TFileFrame::TFileFrame(QWidget *Parent)
    : QWidget(Parent), AppTreeImages(std::make_unique<TzqImageList>(16, 16))
{
    // The tree's pictures by index: 0 folder, 1 open folder, 5 queue without news, 6 empty queue,
    // 7 queue with new items, 8 new stack.
    for (const QPixmap &picture :
         {folderPicture(16, false, false), folderPicture(16, true, false), documentPicture(16),
          documentPicture(16), documentPicture(16), documentPicture(16), folderPicture(16, false, true),
          informationPicture(16), notePicture(16)})
        (void)AppTreeImages->Add(picture);
    NameComponent(this, QStringLiteral("FileFrame"), QStringLiteral("TFileFrame"));
    setProperty("zqFrame", true);
    setBackground(this, 0xFFFFFF);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    FilePolyPager =
        NameComponent(new QWidget(this), QStringLiteral("FilePolyPager"), QStringLiteral("TAdvPolyPager"));
    outer->addWidget(FilePolyPager);
    auto *pager = new QHBoxLayout(FilePolyPager);
    pager->setContentsMargins(0, 0, 0, 0);
    pager->setSpacing(0);
    PagerList = NameComponent(new QListWidget(FilePolyPager), QStringLiteral("PagerList"),
                              QStringLiteral("TListBox"));
    PagerList->setFixedWidth(180);
    PagerList->setFrameShape(QFrame::NoFrame);
    setBackground(PagerList, 0xF3EFEC);
    PagerPages = new QStackedWidget(FilePolyPager);
    pager->addWidget(PagerList);
    // The list keeps its fixed 180 pixels and the stretch gives the pages the rest of the width.
    pager->addWidget(PagerPages, 1);

    // Both are reused from page to page: polyPage sets body anew, and sheets is cleared before the
    // next page control.
    QVBoxLayout *body = nullptr;
    QList<QWidget *> sheets;

    // Open application: the tree beside the application's information.
    OpenApplicationPolyPage =
        polyPage(PagerPages, QStringLiteral("OpenApplicationPolyPage"), QStringLiteral("Open application"),
                 QStringLiteral("Please select an application"), body);
    OpenApplicationPageControl =
        pageControl(OpenApplicationPolyPage, QStringLiteral("OpenApplicationPageControl"),
                    {QStringLiteral("Application")}, sheets);
    body->addWidget(OpenApplicationPageControl, 1);
    auto *appRow = new QHBoxLayout(sheets.last());
    AppTreeView = NameComponent(new QTreeWidget(sheets.last()), QStringLiteral("AppTreeView"),
                                QStringLiteral("TTreeView"));
    AppTreeView->setFixedWidth(300);
    AppTreeView->setHeaderHidden(true);
    AppTreeView->setFrameShape(QFrame::NoFrame);
    AppTreeView->setIndentation(19);
    AppTreeView->setRootIsDecorated(false);
    AppTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AppTreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Needed for the grey row under the pointer: without tracking, moves with no button down would
    // not reach the view, and the delegate would not see the hover state in time.
    AppTreeView->setMouseTracking(true);
    AppTreeView->viewport()->setAttribute(Qt::WA_Hover);
    // The view does not take ownership of a delegate, so its parent, the frame, has to delete it.
    AppTreeView->setItemDelegate(new AppTreeDelegate(this));
    // itemClicked reports the mouse only; the filter lets a choice made with the keys reach
    // AppTreeViewClick too.
    AppTreeView->installEventFilter(this);
    appRow->addWidget(AppTreeView);
    AppInfoPanel = NameComponent(new TzqPanel(sheets.last(), 0xFFFFFF), QStringLiteral("AppInfoPanel"),
                                 QStringLiteral("TPanel"));
    auto *info = new QVBoxLayout(AppInfoPanel);
    AppHeadingLabel = makeLabel(AppInfoPanel, QStringLiteral("AppHeadingLabel"), QString(), QRect());
    AppHeadingLabel->setFont(pixelFont(QStringLiteral("Tahoma"), 18, true));
    AppSubHeadingLabel = makeLabel(AppInfoPanel, QStringLiteral("AppSubHeadingLabel"), QString(), QRect());
    SetTextColor(AppSubHeadingLabel, 0x808080);
    info->addWidget(AppHeadingLabel);
    info->addWidget(AppSubHeadingLabel);
    ScreenshotGdPNetViewer = NameComponent(new QLabel(AppInfoPanel), QStringLiteral("ScreenshotGdPNetViewer"),
                                           QStringLiteral("TGdViewer"));
    ScreenshotGdPNetViewer->setAlignment(Qt::AlignCenter);
    // The picture takes the room there is: its size sets no minimum, or the window could never be
    // smaller than the picture it showed last.
    ScreenshotGdPNetViewer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    ScreenshotGdPNetViewer->hide();
    // Takes the place of the hidden screenshot. Both have the same stretch in the layout, so
    // whichever is visible fills the room.
    MonitorImage =
        NameComponent(new QLabel(AppInfoPanel), QStringLiteral("MonitorImage"), QStringLiteral("TImage"));
    MonitorImage->setAlignment(Qt::AlignCenter);
    MonitorImage->setPixmap(documentPicture(96));
    info->addWidget(ScreenshotGdPNetViewer, 1);
    info->addWidget(MonitorImage, 1);
    // Adds a row with a caption and a right-aligned number and returns the number's label. The
    // name "Stack" gives StackCaptionLabel and StackCountLabel.
    const auto count = [this, info](const QString &name, const QString &caption) {
        auto *row = new QHBoxLayout;
        row->addWidget(makeLabel(AppInfoPanel, name + QStringLiteral("CaptionLabel"), caption, QRect()));
        QLabel *value =
            makeLabel(AppInfoPanel, name + QStringLiteral("CountLabel"), QStringLiteral("0"), QRect());
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(value);
        info->addLayout(row);
        return value;
    };
    StackCountLabel = count(QStringLiteral("Stack"), QStringLiteral("Stack"));
    ReserveCountLabel = count(QStringLiteral("Reserve"), QStringLiteral("Reserve"));
    BindingsCountLabel = count(QStringLiteral("Bindings"), QStringLiteral("Bindings"));
    AppInfoMemo = NameComponent(new QPlainTextEdit(AppInfoPanel), QStringLiteral("AppInfoMemo"),
                                QStringLiteral("TMemo"));
    AppInfoMemo->setReadOnly(true);
    AppInfoMemo->setFrameShape(QFrame::NoFrame);
    AppInfoMemo->setMaximumHeight(80);
    info->addWidget(AppInfoMemo);
    appRow->addWidget(AppInfoPanel, 1);

    // Statistics.
    sheets.clear();
    StatisticPolyPage = polyPage(PagerPages, QStringLiteral("StatisticPolyPage"),
                                 QStringLiteral("Statistics"), QString(), body);
    StatisticPageControl =
        pageControl(StatisticPolyPage, QStringLiteral("StatisticPageControl"),
                    {QStringLiteral("Session statistics"), QStringLiteral("Common")}, sheets);
    body->addWidget(StatisticPageControl, 1);
    // The sheets belong to the statistics page now, as the list was cleared above: 0 is the
    // session tab and 1 the common one.
    StatisticValListEditor = valueList(sheets[0], QStringLiteral("StatisticValListEditor"));
    (new QVBoxLayout(sheets[0]))->addWidget(StatisticValListEditor);
    ServerInfoValListEditor = valueList(sheets[1], QStringLiteral("ServerInfoValListEditor"));
    (new QVBoxLayout(sheets[1]))->addWidget(ServerInfoValListEditor);

    // Scanner profiles.
    sheets.clear();
    ScannerPolyPage =
        polyPage(PagerPages, QStringLiteral("ScannerPolyPage"), QStringLiteral("Scanner"), QString(), body);
    ScanProfilePageControl = pageControl(ScannerPolyPage, QStringLiteral("ScanProfilePageControl"),
                                         {QStringLiteral("Profile"), QStringLiteral("Common"),
                                          QStringLiteral("Advanced"), QStringLiteral("TWAIN Capabilities")},
                                         sheets);
    body->addWidget(ScanProfilePageControl, 1);
    // Names a control and returns it with its own type, so creating and naming fit in one
    // assignment. The helpers below build on it and serve the scanner page.
    const auto named = [](auto *control, const char *name, const char *kind) {
        return NameComponent(control, QString::fromLatin1(name), QString::fromLatin1(kind));
    };
    const auto combo = [&](QWidget *tab, const char *name) {
        return named(new QComboBox(tab), name, "TComboBox");
    };
    const auto check = [&](QWidget *tab, const char *name, const char *caption) {
        QCheckBox *box = named(new QCheckBox(QString::fromLatin1(caption), tab), name, "TCheckBox");
        return box;
    };
    const auto slider = [&](QWidget *tab, const char *name, int from, int to) {
        QSlider *bar = named(new QSlider(Qt::Horizontal, tab), name, "TTrackBar");
        bar->setRange(from, to);
        return bar;
    };
    // The parent is the page and not a tab, since these buttons sit below the tab control and stay
    // in view whichever tab is open.
    const auto button = [&](const char *name, const char *caption) {
        return named(new QPushButton(QString::fromLatin1(caption), ScannerPolyPage), name, "TButton");
    };
    const auto label = [&](QWidget *tab, const char *name) { return named(new QLabel(tab), name, "TLabel"); };
    // Moves from sheet to sheet below, so a control belongs to the tab that was assigned last
    // before it is created.
    QWidget *tab = sheets[0];
    ProfileComboBox = combo(tab, "ProfileComboBox");
    // Editable, so that a profile name can be typed as well as picked.
    ProfileComboBox->setEditable(true);
    DefaultProfileCheckBox = check(tab, "DefaultProfileCheckBox", "Set as default");
    TechnologyComboBox = combo(tab, "TechnologyComboBox");
    DeviceComboBox = combo(tab, "DeviceComboBox");
    DeviceEditBox = named(new QLineEdit(tab), "DeviceEditBox", "TEdit");
    ResolutionComboBox = combo(tab, "ResolutionComboBox");
    PixelTypeComboBox = combo(tab, "PixelTypeComboBox");
    ScanSourceComboBox = combo(tab, "ScanSourceComboBox");
    PageSizeComboBox = combo(tab, "PageSizeComboBox");
    JpegQualityComboBox = combo(tab, "JpegQualityComboBox");
    // Fills in 101 entries from 100 down to 0, so the index is 100 minus the quality.
    for (int q = 100; q >= 0; --q)
        JpegQualityComboBox->addItem(QString::number(q));
    // Index 10 stands for quality 90, because the list counts down from 100.
    JpegQualityComboBox->setCurrentIndex(10);
    ConfigDeviceButton =
        named(new QPushButton(QStringLiteral("Config"), tab), "ConfigDeviceButton", "TButton");
    auto *profile = new QFormLayout(tab);
    // The combo box takes the place of the row's caption, with the check box beside it as the
    // field.
    profile->addRow(ProfileComboBox, DefaultProfileCheckBox);
    profile->addRow(QStringLiteral("Technology"), TechnologyComboBox);
    // A form row has room for one field, so the three device controls are put into a layout of
    // their own.
    auto *device = new QHBoxLayout;
    device->addWidget(DeviceComboBox);
    device->addWidget(DeviceEditBox);
    device->addWidget(ConfigDeviceButton);
    profile->addRow(QStringLiteral("Device"), device);
    profile->addRow(QStringLiteral("Resolution"), ResolutionComboBox);
    profile->addRow(QStringLiteral("Pixel type"), PixelTypeComboBox);
    profile->addRow(QStringLiteral("Scan source"), ScanSourceComboBox);
    profile->addRow(QStringLiteral("Page size"), PageSizeComboBox);
    profile->addRow(QStringLiteral("JPEG quality"), JpegQualityComboBox);

    tab = sheets[1];
    PreviewCheckBox = check(tab, "PreviewCheckBox", "Preview");
    DuplexCheckBox = check(tab, "DuplexCheckBox", "Duplex");
    DiscardBlankPagesCheckBox = check(tab, "DiscardBlankPagesCheckBox", "Discard blank pages");
    DeskewCheckBox = check(tab, "DeskewCheckBox", "Deskew");
    DespeckleCheckBox = check(tab, "DespeckleCheckBox", "Despeckle");
    AutoRotateCheckBox = check(tab, "AutoRotateCheckBox", "Automatic rotation");
    AutoBorderRemoveCheckBox = check(tab, "AutoBorderRemoveCheckBox", "Automatic border detection");
    AutoBrightnessCheckBox = check(tab, "AutoBrightnessCheckBox", "Automatic brightness");
    AutoContrastCheckBox = check(tab, "AutoContrastCheckBox", "Automatic contrast");
    AutoPageSizeCheckBox = check(tab, "AutoPageSizeCheckBox", "Automatic page size");
    RotationComboBox = combo(tab, "RotationComboBox");
    RotationComboBox->addItems(
        {QStringLiteral("0"), QStringLiteral("90"), QStringLiteral("180"), QStringLiteral("270")});
    BrightnessTrackBar = slider(tab, "BrightnessTrackBar", -100, 100);
    ContrastTrackBar = slider(tab, "ContrastTrackBar", -100, 100);
    BrightnessInfoLabel = label(tab, "BrightnessInfoLabel");
    ContrastInfoLabel = label(tab, "ContrastInfoLabel");
    auto *common = new QFormLayout(tab);
    // The order in this list is the order on the tab; the order in which the boxes were created
    // has no effect on the layout.
    for (QCheckBox *b : {PreviewCheckBox, DuplexCheckBox, DiscardBlankPagesCheckBox, DeskewCheckBox,
                         DespeckleCheckBox, AutoRotateCheckBox, AutoBorderRemoveCheckBox,
                         AutoBrightnessCheckBox, AutoContrastCheckBox, AutoPageSizeCheckBox})
        common->addRow(b);
    common->addRow(QStringLiteral("Rotation"), RotationComboBox);
    ResetBrightnessButton =
        named(new QPushButton(QStringLiteral("Reset"), tab), "ResetBrightnessButton", "TButton");
    ResetContrastButton =
        named(new QPushButton(QStringLiteral("Reset"), tab), "ResetContrastButton", "TButton");
    // Builds the brightness and contrast rows alike: the info label as caption, then the slider
    // and its reset button. Inside the loop, info is that label and hides the layout of the
    // application panel that has the same name.
    for (auto [info, bar, reset] :
         {std::tuple{BrightnessInfoLabel, BrightnessTrackBar, ResetBrightnessButton},
          std::tuple{ContrastInfoLabel, ContrastTrackBar, ResetContrastButton}}) {
        auto *row = new QHBoxLayout;
        row->addWidget(bar, 1);
        row->addWidget(reset);
        common->addRow(info, row);
    }

    tab = sheets[2];
    OverwriteCapsCheckBox = check(tab, "OverwriteCapsCheckBox", "Overwrite hardware capabilities");
    UseDriverConfigOnlyCheckBox = check(tab, "UseDriverConfigOnlyCheckBox", "Use driver configuration only");
    ScanAheadCheckBox = check(tab, "ScanAheadCheckBox", "Use ScanAhead");
    DualStreamCheckBox = check(tab, "DualStreamCheckBox", "Dual streaming");
    SoftDualStreamCheckBox = check(tab, "SoftDualStreamCheckBox", "Virtual dual streaming");
    DilateCheckBox = check(tab, "DilateCheckBox", "Dilate");
    DeviceConfigEdit = named(new QLineEdit(tab), "DeviceConfigEdit", "TEdit");
    BlankWhitenessTrackBar1 = slider(tab, "BlankWhitenessTrackBar1", 0, 100);
    // The range ends at 99, one below the first slider.
    BlankWhitenessTrackBar2 = slider(tab, "BlankWhitenessTrackBar2", 0, 99);
    WhitenessInfoLabel = label(tab, "WhitenessInfoLabel");
    auto *advanced = new QFormLayout(tab);
    for (QCheckBox *b : {OverwriteCapsCheckBox, UseDriverConfigOnlyCheckBox, ScanAheadCheckBox,
                         DualStreamCheckBox, SoftDualStreamCheckBox, DilateCheckBox})
        advanced->addRow(b);
    advanced->addRow(QStringLiteral("Driver configuration"), DeviceConfigEdit);
    advanced->addRow(WhitenessInfoLabel, BlankWhitenessTrackBar1);
    // The empty caption keeps this slider in the field column, right under the first one, so the
    // two share WhitenessInfoLabel.
    advanced->addRow(QString(), BlankWhitenessTrackBar2);

    // Kept as a member as well, because this is the tab that starts out hidden.
    TwainCapabilitiesTabSheet = tab = sheets[3];
    EnhancedTWAINCheckBox = check(tab, "EnhancedTWAINCheckBox", "Use advanced device options");
    ShowTWAINUICheckBox = check(tab, "ShowTWAINUICheckBox", "Show the device's settings before scanning");
    ConfigDeviceButton2 =
        named(new QPushButton(QStringLiteral("Config"), tab), "ConfigDeviceButton2", "TButton");
    // Not made by valueList: this table sets no headings and keeps Qt's default edit triggers, so
    // its cells can be edited.
    TWAINCapsValListEdit = named(new QTableWidget(0, 2, tab), "TWAINCapsValListEdit", "TValueListEditor");
    TWAINCapsValListEdit->horizontalHeader()->setStretchLastSection(true);
    auto *twain = new QFormLayout(tab);
    twain->addRow(EnhancedTWAINCheckBox);
    twain->addRow(ShowTWAINUICheckBox);
    twain->addRow(ConfigDeviceButton2);
    twain->addRow(TWAINCapsValListEdit);
    ToggleCapsSelectionButton = named(new QPushButton(QStringLiteral("Toggle selection"), tab),
                                      "ToggleCapsSelectionButton", "TButton");
    UnselectAllCapsButton =
        named(new QPushButton(QStringLiteral("Unselect all"), tab), "UnselectAllCapsButton", "TButton");
    auto *selection = new QHBoxLayout;
    selection->addWidget(ToggleCapsSelectionButton);
    selection->addWidget(UnselectAllCapsButton);
    selection->addStretch(1);
    twain->addRow(selection);

    SaveProfileButton = button("SaveProfileButton", "Save");
    NewProfileButton = button("NewProfileButton", "New");
    DeleteProfileButton = button("DeleteProfileButton", "Delete");
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(SaveProfileButton);
    buttons->addWidget(NewProfileButton);
    buttons->addWidget(DeleteProfileButton);
    buttons->addStretch(1);
    body->addLayout(buttons);
    // Index 3 is the TWAIN tab in the caption list above and has to follow any change of that
    // order. Hiding keeps the tab and its controls in place, so the other indexes do not move.
    ScanProfilePageControl->setTabVisible(3, false);

    // Client options.
    sheets.clear();
    CommonOptionsPolyPage = polyPage(PagerPages, QStringLiteral("CommonOptionsPolyPage"),
                                     QStringLiteral("Common options"), QString(), body);
    ClientOptionsPageControl = pageControl(CommonOptionsPolyPage, QStringLiteral("ClientOptionsPageControl"),
                                           {QStringLiteral("Behaviour"), QStringLiteral("View")}, sheets);
    body->addWidget(ClientOptionsPageControl, 1);
    BehaviourTabSheet = sheets[0];
    ViewTabSheet = sheets[1];
    auto *behaviour = new QVBoxLayout(sheets[0]);
    auto *view = new QVBoxLayout(sheets[1]);
    // One pass over the table fills both tabs. The flag picks the sheet and the matching layout,
    // which must agree, as a layout manages the widgets of its own sheet.
    for (const OptionBox &o : kOptionBoxes) {
        QWidget *sheet = o.Behaviour ? sheets[0] : sheets[1];
        auto *box = NameComponent(new QCheckBox(QString::fromLatin1(o.Caption), sheet),
                                  QString::fromLatin1(o.Name), QStringLiteral("TCheckBox"));
        (o.Behaviour ? behaviour : view)->addWidget(box);
        OptionCheckBoxes.append(box);
    }
    // Works only after the loop: the boxes are then descendants of the frame and carry their
    // names. A name that does not match the table would give a null pointer, which the connections
    // below would use.
    OpenBindingsAutoCheckBox = findChild<QCheckBox *>(QStringLiteral("OpenBindingsAutoCheckBox"));
    ShowOnlyOneOpenBindingCheckBox = findChild<QCheckBox *>(QStringLiteral("ShowOnlyOneOpenBindingCheckBox"));
    // Added after the last box, so the spare height gathers at the bottom and the boxes stay
    // together at the top.
    behaviour->addStretch(1);
    // Connected to clicked and not to toggled: setChecked does not emit clicked, so one handler
    // unchecking the other box does not set off the second handler, and setting the boxes from
    // code leaves both as given.
    connect(OpenBindingsAutoCheckBox, &QCheckBox::clicked, this, [this] { OpenBindingsAutoCheckBoxClick(); });
    connect(ShowOnlyOneOpenBindingCheckBox, &QCheckBox::clicked, this,
            [this] { ShowOnlyOneOpenBindingCheckBoxClick(); });
    // The stored mode has two values: any other is read as zoom.
    auto *wheel = NameComponent(new QGroupBox(QStringLiteral("Mouse wheel"), sheets[1]),
                                QStringLiteral("MouseWheelGroupBox"), QStringLiteral("TGroupBox"));
    MouseWheelModeComboBox = NameComponent(new QComboBox(wheel), QStringLiteral("MouseWheelModeComboBox"),
                                           QStringLiteral("TComboBox"));
    // The index is the mode: 0 for zoom and 1 for vertical scroll, so the order of the texts must
    // stay.
    MouseWheelModeComboBox->addItems({QStringLiteral("Zoom"), QStringLiteral("Vertical scroll")});
    (new QVBoxLayout(wheel))->addWidget(MouseWheelModeComboBox);
    view->addWidget(wheel);
    view->addStretch(1);

    // About.
    AboutPolyPage =
        polyPage(PagerPages, QStringLiteral("AboutPolyPage"), QStringLiteral("About"), QString(), body);
    ProductLabel =
        makeLabel(AboutPolyPage, QStringLiteral("ProductLabel"), QStringLiteral("zqdovra"), QRect());
    ProductLabel->setFont(pixelFont(QStringLiteral("Tahoma"), 16, true));
    VersionLabel = makeLabel(AboutPolyPage, QStringLiteral("VersionLabel"),
                             TzqTalvo::GetProgramVersionString(), QRect());
    LegalLabel =
        makeLabel(AboutPolyPage, QStringLiteral("LegalLabel"), TzqTalvo::GetProductCopyright(), QRect());
    LegalLabel->setWordWrap(true);
    AboutImage = makeLabel(AboutPolyPage, QStringLiteral("AboutImage"), QString(), QRect());
    AboutImage->hide();
    for (QLabel *l : {ProductLabel, VersionLabel, LegalLabel, AboutImage})
        body->addWidget(l);
    body->addStretch(1);

    // The list: headings and the entries that lead to pages. Each shows the text of a named
    // action of its own, so translation reaches it; an entry keeps its first caption as its key.
    const auto shown = [this](QListWidgetItem *item, const QString &name, const QString &cls,
                              const QString &indent) {
        // The action belongs to the list and starts with the item's caption; from here on its text
        // is the one that is shown.
        QAction *text = NameComponent(new QAction(item->text(), PagerList), name, cls);
        // The handler holds plain pointers to the item and its action, so an item must not be
        // deleted by itself while its action lives. The indent is put back on each change, as the
        // action's text does not contain it.
        connect(text, &QAction::changed, PagerList,
                [item, text, indent] { item->setText(indent + text->text()); });
        item->setText(indent + text->text());
    };
    const auto heading = [this, &shown](const char *name, const QString &caption) {
        auto *item = new QListWidgetItem(caption, PagerList);
        // Without flags a heading can be neither selected nor made current, so the arrow keys pass
        // over it.
        item->setFlags(Qt::NoItemFlags);
        QFont f = PagerList->font();
        f.setBold(true);
        item->setFont(f);
        item->setForeground(QColor(90, 70, 48));
        shown(item, QString::fromLatin1(name), QStringLiteral("TImageSectionItem"), QString());
        return item;
    };
    // Adds an entry that opens a page or, with a null page, stands for a command. The four spaces
    // set it off from its heading; they are in the shown text only and not in the key.
    const auto entry = [this, &shown](const char *name, const QString &caption, QWidget *page) {
        auto *item = new QListWidgetItem(caption, PagerList);
        // The key for OnPagerItemSelect and SelectPagerItem. It stays "Open" when the shown text
        // becomes "    Open" or a translation.
        item->setData(kCaptionRole, caption);
        item->setData(kPageRole, QVariant::fromValue(static_cast<QObject *>(page)));
        shown(item, QString::fromLatin1(name), QStringLiteral("TImageTextItem"), QStringLiteral("    "));
    };
    ApplicationHeading = heading("ApplicationSectionItem", QStringLiteral("Application"));
    entry("OpenApplicationItem", QStringLiteral("Open"), OpenApplicationPolyPage);
    // Has no page: a click leaves the current page in view and only tells the owner.
    entry("CloseApplicationItem", QStringLiteral("Close application"), nullptr);
    StatisticsHeading = heading("StatisticsSectionItem", QStringLiteral("Statistics"));
    entry("StatisticsItem", QStringLiteral("Overview"), StatisticPolyPage);
    heading("OptionsSectionItem", QStringLiteral("Options"));
    entry("ScannerItem", QStringLiteral("Scanner"), ScannerPolyPage);
    entry("CommonOptionsItem", QStringLiteral("Client"), CommonOptionsPolyPage);
    entry("AboutItem", QStringLiteral("About"), AboutPolyPage);
    entry("FileFrameCloseItem", QStringLiteral("Exit"), nullptr);
    // Runs for the mouse and, through eventFilter, for the keys. The page is switched before the
    // callback, so the owner already finds it in front, and the callback also comes when that page
    // was open before.
    connect(PagerList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (!item->data(kCaptionRole).isValid())
            return; // a heading
        auto *page = qobject_cast<QWidget *>(item->data(kPageRole).value<QObject *>());
        if (page)
            PagerPages->setCurrentWidget(page);
        // A command passes a null page, so the owner has to tell the commands apart by caption.
        if (OnPagerItemSelect)
            OnPagerItemSelect(item->data(kCaptionRole).toString(), page);
    });

    connect(AppTreeView, &QTreeWidget::itemClicked, this, [this] { AppTreeViewClick(); });
    PagerList->installEventFilter(this); // Return and Space open the current entry
    // Only the stack is set: no entry becomes current in the list and OnPagerItemSelect is not
    // called.
    PagerPages->setCurrentWidget(AboutPolyPage);
}

// The unique_ptr deletes the picture list here, where the include of its header makes the type
// complete.
TFileFrame::~TFileFrame() = default;

// Returns the entries in list order, commands included; headings are left out because they have no
// caption key. The items still belong to the list.
QList<QListWidgetItem *> TFileFrame::PagerEntries() const
{
    QList<QListWidgetItem *> entries;
    for (int i = 0; i < PagerList->count(); ++i)
        if (PagerList->item(i)->data(kCaptionRole).isValid())
            entries.append(PagerList->item(i));
    return entries;
}

// Opens the page whose entry has this untranslated caption, so "Overview" finds the statistics
// page. A command such as "Exit", a heading or an unknown caption returns false and changes
// nothing. OnPagerItemSelect is not called, as no click is emitted.
bool TFileFrame::SelectPagerItem(const QString &Caption)
{
    for (int i = 0; i < PagerList->count(); ++i) {
        QListWidgetItem *item = PagerList->item(i);
        auto *page = qobject_cast<QWidget *>(item->data(kPageRole).value<QObject *>());
        if (item->data(kCaptionRole).toString() == Caption && page) {
            PagerList->setCurrentItem(item);
            PagerPages->setCurrentWidget(page);
            return true;
        }
    }
    return false;
}

// Together with the next handler this keeps the two options from both being on: checking one
// unchecks the other. Unchecking does nothing, so both may be off.
void TFileFrame::OpenBindingsAutoCheckBoxClick()
{
    if (OpenBindingsAutoCheckBox->isChecked())
        ShowOnlyOneOpenBindingCheckBox->setChecked(false);
}

void TFileFrame::ShowOnlyOneOpenBindingCheckBoxClick()
{
    if (ShowOnlyOneOpenBindingCheckBox->isChecked())
        OpenBindingsAutoCheckBox->setChecked(false);
}

void TFileFrame::AppTreeViewClick()
{
    QTreeWidgetItem *node = AppTreeView->currentItem();
    // A node that is current but not selected does not count; QueueName and StackId then keep
    // their earlier values.
    if (!node || !node->isSelected())
        return;
    // A node without these roles gives empty strings, which replace the values of the node chosen
    // before.
    QueueName = node->data(0, AppNodeQueueIdRole).toString();
    StackId = node->data(0, AppNodeStackIdRole).toString();
}

bool TFileFrame::eventFilter(QObject *watched, QEvent *event)
{
    // The release comes after the tree has moved its selection, so the new node is read. There is
    // no return here, and the event goes on to the tree.
    if (watched == AppTreeView && event->type() == QEvent::KeyRelease)
        AppTreeViewClick();
    if (watched == PagerList && event->type() == QEvent::KeyPress) {
        // The list opens its entry with the keys as with a click.
        const auto *key = static_cast<QKeyEvent *>(event);
        const int k = key->key();
        // The keypad bit is masked out so that the numeric Enter counts. With Shift, Ctrl or Alt
        // the key is left to the list.
        if ((k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Emitting the list's own signal sends the keys through the same handler as a click. A
            // held key repeats its press, and those repeats are swallowed below without opening
            // the entry again.
            if (QListWidgetItem *item = PagerList->currentItem(); item && !key->isAutoRepeat())
                Q_EMIT PagerList->itemClicked(item);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zq
