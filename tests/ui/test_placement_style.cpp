/*
 * Restores window places, column widths, menus and fonts and reads them back, using invented
 * monitors and a style file written by the test. A place travels from a string such as
 * "100,100,700,900,0" through parsing and clipping to the window, then back to a string. The
 * monitor list and the style definition are shared by the whole process, so the fixtures reset
 * them in TearDown. In the style tests a written file counts only after ReloadStyleDefinition, and
 * existing widgets change when Update or UpdateForm runs.
 */
#include "UiFixture.h"

#include "ui/LoginUnit.h"
#include "ui/zqComponents.h"
#include "ui/zqGUI.h"
#include "ui/zqKeys.h"
#include "ui/zqStyler.h"

#include <QtCore/QFile>
#include <QtGui/QAction>
#include <QtGui/QFontInfo>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>

namespace zq {
namespace {

// Replaces the real screens, so results do not depend on the machine. Monitors() returns the list
// as it is at the time of the call, so a test may change it after handing the object over.
class FakeMonitors : public TzqMonitorList
{
public:
    // The position in this list is the monitor number used in placement strings.
    QList<TzqMonitor> list;
    QList<TzqMonitor> Monitors() const override { return list; }
};

class PlacementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each entry holds the bounds, the primary flag, the part windows may cover and the scale.
        // An empty part stands for the whole monitor.
        monitors->list = {{QRect(0, 0, 1920, 1080), true, QRect(), 1},
                          {QRect(1920, 0, 1280, 1024), false, QRect(), 1}};
        TzqGUI::SetMonitorList(monitors);
    }
    // Without this the invented monitors would stay in use for later tests of the same process.
    void TearDown() override { TzqGUI::SetMonitorList(nullptr); }

    std::shared_ptr<FakeMonitors> monitors = std::make_shared<FakeMonitors>();
};

TEST_F(PlacementTest, PlacementStringsParseAsStored)
{
    // Letter case and outer spaces do not count. In " 100,x,700,,1,99 " the unreadable x becomes
    // -1, the empty height 0, and the sixth value is dropped. A monitor number that is absent or
    // not in the list, such as 7 with two monitors, becomes 0.
    const struct
    {
        const char16_t *text;
        int monitorCount;
        TzqFormRect expected;
    } cases[] = {
        {u"max,2", 1, {0, 0, 0, 0, 0, true}},
        {u"MAX,1", 2, {1920, 0, 1280, 1024, 1, true}},
        {u"100,100,700,900", 2, {100, 100, 700, 900, 0, false}},
        {u" 100,x,700,,1,99 ", 2, {100, -1, 700, 0, 1, false}},
        {u"10,20,30,40,7", 2, {10, 20, 30, 40, 0, false}},
        {u"", 2, {0, 0, 0, 0, 0, false}},
    };
    for (const auto &c : cases) {
        // Rebuilt for each case, because a case with one monitor removes the second entry.
        monitors->list = {{QRect(0, 0, 1920, 1080), true, QRect(), 1},
                          {QRect(1920, 0, 1280, 1024), false, QRect(), 1}};
        if (c.monitorCount == 1)
            monitors->list.removeLast();
        const TzqFormRect r = TzqGUI::ParseWindowSizeString(QString::fromUtf16(c.text));
        const auto text = QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(QRect(r.Left, r.Top, r.Width, r.Height),
                  QRect(c.expected.Left, c.expected.Top, c.expected.Width, c.expected.Height))
            << text;
        EXPECT_EQ(r.Monitor, c.expected.Monitor) << text;
        EXPECT_EQ(r.Maximize, c.expected.Maximize) << text;
    }
}

TEST_F(PlacementTest, WindowsArePlacedOnlyWhereTheRectangleFitsItsMonitor)
{
    // The centre decides which monitor a rectangle belongs to: 700 x 900 at (100, 100) is centred
    // at (450, 550), on monitor 0 and not on 1. At -800 the centre is -450, left of both monitors.
    // Number 5 names no monitor at all.
    const struct
    {
        TzqFormRect rect;
        bool on;
    } cases[] = {
        {{100, 100, 700, 900, 0, false}, true},
        {{2000, 100, 800, 600, 1, false}, false}, // left edge beyond the second monitor's width
        {{100, 100, 700, 900, 1, false}, false},  // centre on another monitor
        {{-800, 100, 700, 900, 0, false}, false},
        {{100, 100, 700, 900, 5, false}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TzqGUI::IsFormOnMonitor(nullptr, c.rect), c.on) << c.rect.Left << "," << c.rect.Monitor;

    QWidget form;
    form.setObjectName(QStringLiteral("MainForm"));
    EXPECT_TRUE(TzqGUI::SetWindowSizeString(&form, QStringLiteral("100,100,700,900"), 0));
    EXPECT_EQ(form.geometry(), QRect(100, 100, 700, 900));
    // The monitor number is written as a fifth value although the string read above had only four.
    EXPECT_EQ(TzqGUI::GetWindowSizeString(&form), u"100,100,700,900,0");

    // The result is true for a refused place as well, so it does not tell a caller whether the
    // window was moved.
    EXPECT_TRUE(TzqGUI::SetWindowSizeString(&form, QStringLiteral("2000,100,800,600,1"), 0));
    EXPECT_EQ(form.geometry(), QRect(100, 100, 700, 900)) << "left where it was: the system places it";
    EXPECT_FALSE(form.isMaximized());

    // For a maximised window only the monitor number is kept, not a rectangle.
    EXPECT_TRUE(TzqGUI::SetWindowSizeString(&form, QStringLiteral("MAX,1"), 0));
    EXPECT_TRUE(form.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(TzqGUI::GetWindowSizeString(&form), u"MAX,1");

    // An unknown monitor number gives the rectangle of the primary monitor.
    EXPECT_EQ(TzqGUI::GetMonitorRect(7), QRect(0, 0, 1920, 1080));
    // The primary monitor is found by its flag and not by its position, so both flags change and
    // exactly one stays set.
    monitors->list[0].Primary = false;
    monitors->list[1].Primary = true;
    EXPECT_EQ(TzqGUI::GetPrimaryMonitorId(), 1);
}

// A maximised window, restored by the user, gets a place inside the part of its monitor that
// windows may cover, with room around it for the frame and its title bar: never the monitor's size.
TEST_F(PlacementTest, AMaximisedWindowRestoresInsideTheAvailableArea)
{
    // On the first monitor the lowest 30 rows, 970 to 999, are closed to windows; on the second
    // all rows are open.
    monitors->list = {{QRect(0, 0, 1600, 1000), true, QRect(0, 0, 1600, 970), 1},
                      {QRect(1600, 0, 1280, 1024), false, QRect(), 1}};
    const struct
    {
        const char *stored;
        QRect area;
    } cases[] = {
        {"MAX,0", QRect(0, 0, 1600, 970)},
        {"MAX,1", QRect(1600, 0, 1280, 1024)},
        {"max,7", QRect(0, 0, 1600, 970)}, // no such monitor: the primary one
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        QWidget form;
        // Less than half of either area, so the minimum size cannot be what satisfies the lower
        // bounds below.
        form.setMinimumSize(400, 300);
        EXPECT_TRUE(TzqGUI::SetWindowSizeString(&form, QString::fromLatin1(c.stored), 0));
        EXPECT_TRUE(form.windowState().testFlag(Qt::WindowMaximized));
        // normalGeometry is the place the window returns to when it is restored, and it can be
        // read without showing the window.
        const QRect restored = form.normalGeometry();
        EXPECT_TRUE(c.area.contains(restored.marginsAdded(QMargins(40, 60, 40, 40))))
            << restored.x() << "," << restored.y() << " " << restored.width() << "x" << restored.height();
        // Without a lower bound a tiny rectangle would pass the check above. For the 1600 x 970
        // area at least 800 x 485 is required.
        EXPECT_GE(restored.width(), c.area.width() / 2);
        EXPECT_GE(restored.height(), c.area.height() / 2);
    }
}

// A stored place reads back as it was written, run after run, in the device pixels of its monitor
// (the same window on a screen scaled by 1.5 is as large on the glass); a place that reaches beyond the
// part of the monitor that windows may cover is clipped to it.
TEST_F(PlacementTest, StoredPlacesKeepTheirSizeAndFitTheirMonitor)
{
    // Stored numbers are divided by the scale for the window and multiplied again when written:
    // 1200 / 1.5 = 800 and 800 * 1.5 = 1200. A place that sticks out but is small enough is only
    // moved: 1000 + 1200 = 2200 passes 1920, so the left edge becomes 1920 - 1200 = 720.
    const struct
    {
        const char *stored;
        qreal ratio;
        QRect available;
        QRect geometry; // logical, as the window gets it
        const char *written;
    } cases[] = {
        {"100,100,700,900,0", 1, QRect(), QRect(100, 100, 700, 900), "100,100,700,900,0"},
        {"150,150,1200,900,0", 1.5, QRect(), QRect(100, 100, 800, 600), "150,150,1200,900,0"},
        // Grown beyond the screen on an earlier run: the window fits again and stays so.
        {"-1,-1,1604,1169,0", 1, QRect(0, 0, 1920, 1040), QRect(0, 0, 1604, 1040), "0,0,1604,1040,0"},
        {"1000,500,1200,800,0", 1, QRect(), QRect(720, 280, 1200, 800), "720,280,1200,800,0"},
        // Stored at scale 1 and opened at 1.5: the same device pixels, clipped to the smaller room.
        {"0,0,1604,1169,0", 1.5, QRect(0, 0, 1280, 700), QRect(0, 0, 1069, 700), "0,0,1604,1050,0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        monitors->list = {{QRect(0, 0, 1920, 1080), true, c.available, c.ratio}};
        QWidget form;
        EXPECT_TRUE(TzqGUI::SetWindowSizeString(&form, QString::fromLatin1(c.stored), 0));
        // In the last case 1604 / 1.5 = 1069.3 gives a width of 1069, written back as 1603.5
        // rounded to 1604. The height of 1169 / 1.5 = 779 is cut to 700, which is written as 1050.
        EXPECT_EQ(form.geometry(), c.geometry);
        const QString written = TzqGUI::GetWindowSizeString(&form);
        EXPECT_EQ(written, QString::fromLatin1(c.written));
        // Opening a second window from the written text must give the same text again; otherwise
        // rounding would let a window creep or grow a little with each run.
        QWidget again;
        EXPECT_TRUE(TzqGUI::SetWindowSizeString(&again, written, 0));
        EXPECT_EQ(TzqGUI::GetWindowSizeString(&again), written) << "the next run stores the same";
    }

    // A shown window whose frame reaches beyond the available part moves and shrinks onto it, as far
    // as its minimum size allows.
    monitors->list = {{QRect(0, 0, 1920, 1080), true, QRect(0, 0, 1920, 1040), 1}};
    QWidget shown;
    shown.setMinimumSize(400, 300);
    // The right edge would be 1700 + 600 = 2300 and the bottom 900 + 500 = 1400, both outside 1920
    // x 1040. The size fits, so only the position may change.
    shown.setGeometry(1700, 900, 600, 500);
    // The window is shown first because its frame counts in the check, and frameGeometry includes
    // one only once the window has it.
    shown.show();
    TzqGUI::FitWindowToMonitor(&shown);
    EXPECT_TRUE(QRect(0, 0, 1920, 1040).contains(shown.frameGeometry())) << shown.frameGeometry().x();
    EXPECT_EQ(shown.size(), QSize(600, 500));
    // Too large in both directions, so moving is not enough; the minimum of 400 x 300 leaves room
    // to shrink.
    shown.setGeometry(0, 0, 2500, 1500);
    TzqGUI::FitWindowToMonitor(&shown);
    EXPECT_TRUE(QRect(0, 0, 1920, 1040).contains(shown.frameGeometry()));
}

TEST_F(PlacementTest, VisibleStatusFollowsTheMonitors)
{
    QWidget form;
    // Starts with a different value, so vsHidden can only have come from the call.
    TzqVisibleStatus status = vsVisible;
    ASSERT_TRUE(TzqGUI::GetFormVisibleStatus(&form, status));
    EXPECT_EQ(status, vsHidden);
    form.setGeometry(100, 100, 300, 200);
    form.show();
    ASSERT_TRUE(TzqGUI::GetFormVisibleStatus(&form, status));
    EXPECT_EQ(status, vsVisible);
    // The monitors end at x = 1920 + 1280 = 3200 and the window at 3400, so 200 of its 300 columns
    // are off screen.
    form.setGeometry(3100, 100, 300, 200);
    ASSERT_TRUE(TzqGUI::GetFormVisibleStatus(&form, status));
    EXPECT_EQ(status, vsPartVisible);
}

TEST(GuiHelpers, ColumnWidthsMenusAndKeys)
{
    QTreeWidget list;
    list.setColumnCount(3);
    // An empty width becomes 0, and values past the last of the three columns, here 55 and 66, are
    // dropped.
    EXPECT_TRUE(TzqGUI::SetListviewColumnString(&list, QStringLiteral("120,,80,55,66")));
    EXPECT_EQ(TzqGUI::GetListviewColumnString(&list), u"120,0,80");
    QTableWidget grid(2, 2);
    EXPECT_TRUE(TzqGUI::SetStringgridColumnString(&grid, QStringLiteral("40,")));
    // Only the first width is compared, as the input leaves the second one empty.
    EXPECT_EQ(TzqGUI::GetStringgridColumnString(&grid).section(u',', 0, 0), u"40");
    EXPECT_TRUE(TzqGUI::SetStringgridColumnString(&grid, QString()));
    EXPECT_EQ(TzqGUI::GetStringgridColumnString(&grid).section(u',', 0, 0), u"40")
        << "an empty string changes nothing";

    QMenu menu;
    for (const char16_t *caption : {u"Zeta", u"&Alpha", u"beta"})
        menu.addAction(QString::fromUtf16(caption));
    // The number is the index where sorting starts. From 2 there is a single entry and nothing to
    // move; from 0 "Zeta" has to pass "&Alpha" and "beta", which gives 2.
    EXPECT_EQ(TzqGUI::SortMenuItems(&menu, 2), 0);
    EXPECT_EQ(TzqGUI::SortMenuItems(&menu, 0), 2);
    QStringList order;
    for (const QAction *a : menu.actions())
        order << a->text();
    // Letter case is ignored: in plain character order "Zeta" would come before "beta".
    EXPECT_EQ(order, (QStringList{QStringLiteral("&Alpha"), QStringLiteral("beta"), QStringLiteral("Zeta")}));

    QWidget target;
    target.show();
    // The key state follows the key events of the application: a press sets it and a release
    // clears it, so each press here is paired with a release.
    EXPECT_FALSE(TzqGUI::CheckKeyPressed('A'));
    QTest::keyPress(&target, Qt::Key_A);
    EXPECT_TRUE(TzqGUI::CheckKeyPressed('A'));
    QTest::keyRelease(&target, Qt::Key_A);
    EXPECT_FALSE(TzqGUI::CheckKeyPressed('A'));
    // Every key of the virtual-key table: arrows, and the numeric pad apart from the main keys.
    QTest::keyPress(&target, Qt::Key_Left);
    EXPECT_TRUE(TzqGUI::CheckKeyPressed(vk::Left));
    QTest::keyRelease(&target, Qt::Key_Left);
    // The keypad modifier turns the plus key into the numeric pad's one. The release carries it
    // too, so that it clears the same virtual key the press set.
    QTest::keyPress(&target, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_TRUE(TzqGUI::CheckKeyPressed(vk::Add));
    EXPECT_FALSE(TzqGUI::CheckKeyPressed(vk::OemPlus));
    QTest::keyRelease(&target, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_FALSE(TzqGUI::CheckKeyPressed(vk::Add));
}

class StylerTest : public test::UiTest
{
protected:
    // The file goes first and the reload follows; the other way round its fonts would be read
    // again and stay in force for later tests. The base class comes last, after its m_sys path has
    // been used.
    void TearDown() override
    {
        QFile::remove(m_sys + QStringLiteral("cfg/zqStyle.xml"));
        TzqStyler::ReloadStyleDefinition();
        UiTest::TearDown();
    }
    // Puts the values inside the root element. The definition in memory stays as it was until the
    // test reloads it; by then the QFile has gone out of scope, which flushes and closes the file.
    void writeStyle(const QByteArray &body)
    {
        QFile f(m_sys + QStringLiteral("cfg/zqStyle.xml"));
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><zqStyle FormatVersion=\"2.0\">" + body +
                "</zqStyle>");
    }
};

// The name and the size both matter to the styler: a label with an empty name is passed over, and
// the 10 points are the base the delta is added to. The parent owns the label.
QLabel *labelWith(QWidget *parent, const QString &name, const QString &family)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    QFont f(family);
    f.setPointSize(10);
    l->setFont(f);
    return l;
}

TEST_F(StylerTest, DefaultsWithoutAStyleDefinition)
{
    TzqStyler::ReloadStyleDefinition();
    EXPECT_EQ(TzqStyler::DefaultFont().family(), u"Segoe UI");
    EXPECT_EQ(TzqStyler::DefaultFont().pointSize(), 8);
    // family() is the name asked for, while QFontInfo tells which installed font is really used
    // for it.
    EXPECT_EQ(QFontInfo(TzqStyler::DefaultFont()).family(), u"DejaVu Sans")
        << "a font that ships with the system";

    QWidget form;
    form.setObjectName(QStringLiteral("Form1"));
    QLabel *label = labelWith(&form, QStringLiteral("Label1"), QStringLiteral("DejaVu Serif"));
    TzqStyler::Update();
    EXPECT_EQ(label->font().family(), u"DejaVu Serif") << "no definition: no font changes";
}

TEST_F(StylerTest, DefinitionChangesEveryFontButTheMonospaceOnes)
{
    writeStyle("<FontName>Tahoma</FontName><FontSize>9</FontSize><FontSizeDelta>1</FontSizeDelta>");
    TzqStyler::ReloadStyleDefinition();
    EXPECT_EQ(TzqStyler::DefaultFont().family(), u"Tahoma");
    EXPECT_EQ(TzqStyler::DefaultFont().pointSize(), 9);
    // The file gives no list of its own, so the built-in one stays in force.
    EXPECT_EQ(TzqStyler::StyleDefinition().Common.PreserveFonts,
              u"Consolas,Courier,Courier New,Lucida Console");

    QWidget form;
    form.setObjectName(QStringLiteral("Form1"));
    QLabel *plain = labelWith(&form, QStringLiteral("Label1"), QStringLiteral("DejaVu Serif"));
    QLabel *courier = labelWith(&form, QStringLiteral("Label2"), QStringLiteral("Courier New"));
    QLabel *tail = labelWith(&form, QStringLiteral("Label3"), QStringLiteral("Console"));
    QLabel *unnamed = labelWith(&form, QString(), QStringLiteral("DejaVu Serif"));
    // Update takes no argument and finds the form by itself, even though it was never shown.
    TzqStyler::Update();
    EXPECT_EQ(plain->font().family(), u"Tahoma");
    // The label's own 10 points plus the delta of 1; the FontSize of 9 goes to the default font
    // instead.
    EXPECT_EQ(plain->font().pointSize(), 11);
    EXPECT_EQ(courier->font().family(), u"Courier New");
    EXPECT_EQ(courier->font().pointSize(), 10);
    // "Console" is the end of the listed "Lucida Console".
    EXPECT_EQ(tail->font().family(), u"Console") << "the tail of a listed name is kept too";
    EXPECT_EQ(unnamed->font().family(), u"DejaVu Serif");
}

// The style is applied at start-up, at the first activation and to each log-on window: fonts grow
// by the delta once, and the log-on window, made before the others, is styled too.
TEST_F(StylerTest, FontsGrowOnceAndTheLogOnWindowIsStyled)
{
    writeStyle("<FontName>Verdana</FontName><FontSize>9</FontSize><FontSizeDelta>2</FontSizeDelta>");
    TzqStyler::ReloadStyleDefinition();
    QWidget form;
    form.setObjectName(QStringLiteral("Form1"));
    QLabel *plain = labelWith(&form, QStringLiteral("Label1"), QStringLiteral("DejaVu Serif"));
    // The second call must notice that the label has been styled already, or its size would become
    // 14.
    TzqStyler::Update();
    TzqStyler::Update();
    EXPECT_EQ(plain->font().family(), u"Verdana");
    EXPECT_EQ(plain->font().pointSize(), 12) << "10 points and the delta once";

    // Constructing the window is enough to style it. Its edit field is sized in pixels, and the
    // delta is added to them unchanged: 12 + 2 = 14.
    TLoginForm login;
    EXPECT_EQ(login.UserEdit->font().family(), u"Verdana");
    EXPECT_EQ(login.UserEdit->font().pixelSize(), 14) << "12 pixels and the delta once";
    EXPECT_EQ(plain->font().pointSize(), 12) << "the log-on window grows no other window's fonts";
}

TEST_F(StylerTest, PageControlsHaveTabs24High)
{
    QWidget form;
    form.setObjectName(QStringLiteral("Form1"));
    // Both widgets are QTabWidgets; the class name given as the last argument is what tells them
    // apart for the styler.
    auto *pages = NameComponent(new QTabWidget(&form), QStringLiteral("PageControl1"),
                                QStringLiteral("TxpPageControl"));
    pages->addTab(new QWidget, QStringLiteral("One"));
    auto *other =
        NameComponent(new QTabWidget(&form), QStringLiteral("Tabs1"), QStringLiteral("TTabControl"));
    other->addTab(new QWidget, QStringLiteral("Two"));
    // Measured before the form is styled, because the natural height depends on font and platform.
    const int natural = other->tabBar()->tabRect(0).height();
    TzqStyler::UpdateForm(&form);
    EXPECT_EQ(pages->tabBar()->tabRect(0).height(), 24);
    EXPECT_EQ(other->tabBar()->tabRect(0).height(), natural) << "only page controls";
}

TEST_F(StylerTest, ReadingStopsAtTheFirstMissingValue)
{
    // FontSize is expected after FontName. As it is missing, reading ends there: the name is
    // taken, but the delta of 3 and the list X are ignored although they are in the file, and the
    // defaults remain.
    writeStyle(
        "<FontName>Verdana</FontName><FontSizeDelta>3</FontSizeDelta><PreserveFonts>X</PreserveFonts>");
    TzqStyler::ReloadStyleDefinition();
    EXPECT_EQ(TzqStyler::DefaultFont().family(), u"Verdana");
    EXPECT_EQ(TzqStyler::DefaultFont().pointSize(), 8);
    EXPECT_EQ(TzqStyler::StyleDefinition().Common.FontSizeDelta, 0);
    EXPECT_EQ(TzqStyler::StyleDefinition().Common.PreserveFonts,
              u"Consolas,Courier,Courier New,Lucida Console");
}

TEST(Styler, PropertiesAreReportedWithTheirPaths)
{
    QWidget form;
    form.setObjectName(QStringLiteral("Form1"));
    form.setWindowTitle(QStringLiteral("Main"));
    QStringList seen;
    // A path is the object's name, a dot and the property's name. The callback keeps two
    // properties out of the many a QWidget has, so the expected list stays short and stable.
    TzqStyler::GetProperties(
        &form, QString(), QString(), 0, false,
        [&seen](const QString &path, const QString &name, qint32, const rtl::Variant &value) {
            if (name == u"objectName" || name == u"windowTitle")
                seen << path + u'=' + value.toString();
        });
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Form1.objectName=Form1"),
                                 QStringLiteral("Form1.windowTitle=Main")}));
    // A null object reports nothing, so even an empty callback is accepted here.
    TzqStyler::GetProperties(nullptr, QString(), QString(), 0, false, {});
}

} // namespace
} // namespace zq
