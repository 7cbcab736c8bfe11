// Statistics, favorites, the desktop shortcut, and the extra view's placement and region zoom.
#include "MainFixture.h"

#include "main/ExtraViewUnit.h"
#include "main/zqExtraCommands.h"
#include "platform/imagingkit/KitImaging.h"
#include "platform/imagingkit/KitViewer.h"
#include "platform/rtl/StringList.h"
#include "system/zqRegistry.h"
#include "ui/zqGUI.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QScreen>
#include <QtTest/QTest>

namespace zq::dovra::test {
namespace {

// Tests the extra commands and the extra view on a real core whose texts come from a fake
// translation. Favorites and the window placement are kept in the registry, so the tests read them
// back from there and not just from memory. Hooks take the place of the input dialog, the desktop
// folder and the opening of an application.
class ExtraCommandsTest : public MainTest
{
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        m_core = makeCore();
        // The core keeps a pointer to a member that is declared after it and so would be destroyed
        // first. TearDown resets the core while the translation still exists.
        m_core->Translation = &m_translation;
        m_commands = std::make_unique<TzqExtraCommands>(*m_core);
    }
    void TearDown() override
    {
        m_commands.reset();
        m_core.reset();
        MainTest::TearDown();
    }
    // Opens an application by filling in its fields alone; the favorite and shortcut commands
    // refuse to work until Active is set.
    void openApplication(const QString &DisplayName)
    {
        TzqApplication &app = m_core->ActiveApplication;
        app.Active = true;
        app.Name = QStringLiteral("/YONX/DOVRA/Invoices");
        app.DisplayName = DisplayName;
        app.YonxApplication.Id = TIdType(kAppId.toLatin1());
    }
    // Lists the favorites as the registry holds them, one subkey per name, independent of the
    // core's own Favorites list.
    QStringList storedFavorites()
    {
        rtl::TStringList names;
        (void)TzqRegistry::GetSubKeys(registry::HKEY_CURRENT_USER,
                                      QStringLiteral("SOFTWARE\\talvo\\Dovra\\Favorites"), names);
        QStringList out;
        for (qint32 i = 0; i < names.Count(); ++i)
            out << names.Get(i);
        return out;
    }

    std::unique_ptr<TzqDovraTools> m_core;
    std::unique_ptr<TzqExtraCommands> m_commands;
    FakeTranslation m_translation;
};

TEST_F(ExtraCommandsTest, StatisticsSumTheHoursAndChartThemHourByHour)
{
    // The index is the hour of the day. Three keys in hour 8 and four in hour 17 give the total of
    // 7 in the first row.
    m_core->Statistics[8].KeysPressed = 3;
    m_core->Statistics[17].KeysPressed = 4;
    m_core->Statistics[17].MouseClicks = 2;
    // One label is translated and the others are not, so the rows show both cases: a missing text
    // falls back to its key, as with MOUSECLICKS.
    m_translation.texts[QStringLiteral("KEYSPRESSED")] = QStringLiteral("Keys pressed");
    const QList<TzqValueRow> rows = m_commands->ShowStatistics();
    EXPECT_EQ(rows, (QList<TzqValueRow>{{QStringLiteral("Keys pressed"), QStringLiteral("7")},
                                        {QStringLiteral("MOUSECLICKS"), QStringLiteral("2")},
                                        {QStringLiteral("SCANNEDPAGES"), QStringLiteral("0")},
                                        {QStringLiteral("BLOBIMPORTS"), QStringLiteral("0")},
                                        {QStringLiteral("DOCIMPORTS"), QStringLiteral("0")}}));
    const QList<TzqStatisticSeries> series = m_commands->StatisticSeries();
    ASSERT_EQ(series.size(), 5);
    // The series has a point for each hour, including those without activity; the loop below picks
    // out the hours that are not zero.
    ASSERT_EQ(series[0].Points.size(), 24);
    QList<int> hours;
    for (int h = 0; h < 24; ++h)
        if (series[0].Points[h] != 0)
            hours << h;
    EXPECT_EQ(hours, (QList<int>{8, 17}));
    EXPECT_TRUE(series[0].Logarithmic);
}

TEST_F(ExtraCommandsTest, ServerStatusNeverShowsTheInstanceToken)
{
    // The token stands between two ordinary fields, so the test also shows that reading goes on
    // after the field left out.
    const QByteArray status = "<zqStatus FormatVersion=\"2.0\"><Field Name=\"Version\">5.1</Field><Field "
                              "Name=\"instanceToken\">secret"
                              "</Field><Field Name=\"Sessions\">3</Field></zqStatus>";
    EXPECT_EQ(TzqExtraCommands::ServerInfoRows(status),
              (QList<TzqValueRow>{{QStringLiteral("Version"), QStringLiteral("5.1")},
                                  {QStringLiteral("Sessions"), QStringLiteral("3")}}));
    // Text that does not parse gives no rows and raises nothing.
    EXPECT_TRUE(TzqExtraCommands::ServerInfoRows("not a status").isEmpty());
}

TEST_F(ExtraCommandsTest, FavoritesAreAddedRenamedRemovedAndStored)
{
    // Without an open application nothing happens.
    m_commands->Hooks.InputQuery = [](const QString &, QString &Text) {
        // The dialog would accept, so the refusal below can come from the closed application
        // alone.
        Text = QStringLiteral("never");
        return true;
    };
    EXPECT_FALSE(m_commands->AddToFavoritesMItemClick());
    openApplication(QStringLiteral("Invoices"));
    QStringList proposals;
    QString answer = QStringLiteral("Mine");
    m_commands->Hooks.InputQuery = [&](const QString &Label, QString &Text) {
        EXPECT_EQ(Label, u"Enter favorite name");
        // Text comes in holding the proposed name and goes out holding the answer, so the proposal
        // must be recorded before it is overwritten.
        proposals << Text;
        Text = answer;
        return true;
    };
    EXPECT_TRUE(m_commands->AddToFavoritesMItemClick());
    // Adding the same application again replaces its entry: the registry then holds Renamed and no
    // longer Mine. The second proposal is still the display name, not the name stored before.
    answer = QStringLiteral("Renamed");
    EXPECT_TRUE(m_commands->AddToFavoritesMItemClick());
    EXPECT_EQ(proposals, (QStringList{QStringLiteral("Invoices"), QStringLiteral("Invoices")}));
    EXPECT_EQ(storedFavorites(), QStringList{QStringLiteral("Renamed")});
    const QList<TzqFavoriteEntry> entries = m_commands->BuildFavoritesMenu();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].Name, u"Renamed");

    // A favorite's menu item opens its application; what the opening raises stays there.
    QStringList opened;
    m_commands->Hooks.LoadApplication = [&](const QString &Id) {
        opened << Id;
        // Thrown after the id is recorded. If the menu click let the exception out, the test would
        // end here.
        throw rtl::Exception(QStringLiteral("gone"));
    };
    m_commands->LoadFavoriteMenuClick(entries[0].Slot);
    EXPECT_EQ(opened, QStringList{kAppId});

    // The list is read back from the registry first, because the removal below takes indexes into
    // it.
    m_core->LoadFavorites();
    ASSERT_EQ(m_core->Favorites.size(), 1);
    EXPECT_EQ(m_core->Favorites[0].YonxQueue, kAppId);
    // An empty selection removes nothing; index 0 then removes the one entry.
    m_commands->RemoveSelectedFavoritesMItemClick({});
    EXPECT_EQ(storedFavorites(), QStringList{QStringLiteral("Renamed")});
    m_commands->RemoveSelectedFavoritesMItemClick({0});
    EXPECT_TRUE(storedFavorites().isEmpty());
    EXPECT_TRUE(m_commands->BuildFavoritesMenu().isEmpty());
}

TEST_F(ExtraCommandsTest, DesktopShortcutStartsTheProgramWithTheCheckedApplicationId)
{
    // A folder below the test's own directory keeps the real desktop untouched.
    const QString desktop = m_dir.file(QStringLiteral("Desktop"));
    QDir().mkpath(desktop);
    m_commands->Hooks.DesktopFolder = [&] { return desktop; };
    EXPECT_TRUE(m_commands->CreateDesktopShortcutMItemClick().isEmpty()) << "no application open";
    m_core->OEMInfos.ProductName = QStringLiteral("Dovra");
    // The display name holds characters that do not belong in a file name. The slash would even
    // split the path; it becomes an underscore, so In/Out turns into In_Out.
    openApplication(QStringLiteral("In/Out: \"A\""));
    const QString file = m_commands->CreateDesktopShortcutMItemClick();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(QFileInfo(file).path(), desktop);
    EXPECT_FALSE(QFileInfo(file).fileName().contains(u'/'));
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("Dovra - In_Out")))
        << file.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("--Application=") + kAppId)) << text.toStdString();

    // An id that is no id never reaches a command line.
    m_core->ActiveApplication.YonxApplication.Id = TIdType("0123 --evil");
    EXPECT_TRUE(m_commands->CreateDesktopShortcutMItemClick().isEmpty());
}

TEST_F(ExtraCommandsTest, ExtraViewZoomsToKeypadRegionsOnlyWithCtrl)
{
    // Key 5 starts at a fifth of the width (2480 / 5 = 496) and a quarter of the height (3508 / 4
    // = 877), and covers three fifths by one half: 1488 x 1754.
    EXPECT_EQ(TExtraViewForm::RegionOf(5, 2480, 3508), QRect(496, 877, 1488, 1754));
    // Key 9 is the top right region: from 400 to the right edge at 1000, and the top quarter of
    // the height.
    EXPECT_EQ(TExtraViewForm::RegionOf(9, 1000, 1000), QRect(400, 0, 600, 250));
    EXPECT_TRUE(TExtraViewForm::RegionOf(0, 1000, 1000).isEmpty());
    TExtraViewForm form;
    const Qt::KeyboardModifiers pad = Qt::KeypadModifier;
    // The key needs the keypad flag and Ctrl together; an added Shift, a missing Ctrl or a missing
    // keypad flag each turn it away.
    EXPECT_TRUE(form.FormKeyDown(Qt::Key_5, pad | Qt::ControlModifier));
    EXPECT_FALSE(form.FormKeyDown(Qt::Key_5, pad | Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(form.FormKeyDown(Qt::Key_5, pad));
    EXPECT_FALSE(form.FormKeyDown(Qt::Key_5, Qt::ControlModifier)) << "not the numeric pad";
}

// The window as it is made: Tahoma at 11 pixels, the viewer with the page whole in its middle, the
// wheel zooming around the mouse, no menu of the viewer's own, and an imaging object of its own for
// the hint; maximised it keeps inside the work area of its screen.
TEST_F(ExtraCommandsTest, ExtraViewIsMadeWithItsFontViewerSettingsAndWorkArea)
{
    using Viewer = imagingkit::TGdPNetViewer;
    TExtraViewForm form;
    EXPECT_EQ(form.font().family(), u"Tahoma");
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(form.GdViewer->font().pixelSize(), 11);
    const Viewer &v = *form.GdViewer;
    EXPECT_EQ(v.BackColor(), QColor(Qt::white));
    EXPECT_EQ(v.DocumentPosition(), Viewer::DocumentCentred);
    EXPECT_EQ(v.DocumentAlignment(), Viewer::DocumentCentred);
    EXPECT_EQ(v.MouseMode(), Viewer::MouseModePan);
    EXPECT_EQ(v.viewport()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(v.ZoomMode(), Viewer::ZoomModeFitToViewer);
    EXPECT_EQ(v.MouseWheelMode(), Viewer::MouseWheelModeZoom);
    EXPECT_TRUE(v.ZoomCenterAtMousePosition());
    EXPECT_TRUE(v.ScrollBars());
    EXPECT_TRUE(v.EnableMouseWheel());
    EXPECT_FALSE(v.EnableMenu());
    EXPECT_NE(form.GdImaging, nullptr);

    form.showMaximized();
    // The frame's size is reliable only once the window system has shown the window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_NE(form.screen(), nullptr);
    // The available geometry leaves out panels and docks, and the frame geometry includes the
    // title bar, so the whole window must fit.
    const QRect work = form.screen()->availableGeometry();
    EXPECT_TRUE(work.contains(form.frameGeometry()))
        << form.frameGeometry().width() << "x" << form.frameGeometry().height();
    form.close();
}

// A click in the extra view is counted once, by the program's message filter (the window test
// clicks it): its own mouse-up handler counts none.
TEST_F(ExtraCommandsTest, ExtraViewReturnsToWhereItWasClosedAndCountsNoClickTwice)
{
    {
        TExtraViewForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.setGeometry(100, 50, 500, 400); // inside the test screen: a restore clips to it
        form.close();
    }
    // The default is an empty string, so a placement that was not stored on closing fails the
    // check below.
    const QString stored = TzqRegistry::GetValue(registry::HKEY_CURRENT_USER,
                                                 QStringLiteral("SOFTWARE\\talvo\\Dovra\\Appearance"),
                                                 TExtraViewForm::PlacementValue(), rtl::Variant(QString()))
                               .toString();
    EXPECT_FALSE(stored.isEmpty());
    TExtraViewForm again;
    // The second window gets the core whose statistics are summed below; a click counted by its
    // handler would show there.
    again.DovraTools = m_core.get();
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(TzqGUI::GetWindowSizeString(&again), stored);
    // The handler is called directly, so no mouse event passes through the message filter and a
    // count could come from the handler alone.
    again.GdViewerViewerMouseUp(Qt::LeftButton, Qt::NoModifier);
    // All hours are summed, because the hour in which the test runs is not fixed.
    qint32 clicks = 0;
    for (const TzqStatistic &h : m_core->Statistics)
        clicks += h.MouseClicks;
    EXPECT_EQ(clicks, 0);
}

} // namespace
} // namespace zq::dovra::test
