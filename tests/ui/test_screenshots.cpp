// Pictures of the log-on window and of the work frame for people to look at, made on a real X
// server (Xvfb) in a child run of this test program and kept in the build's artifacts folder.

#include "FakeQueueServer.h"
#include "UiFixture.h"

#include "support/TempDir.h"
#include "system/zqRegistry.h"
#include "ui/LoginUnit.h"
#include "ui/Shader.h"
#include "ui/WorkFrameUnit.h"
#include "ui/zqImageList.h"
#include "ui/zqListView.h"
#include "ui/zqPanel.h"
#include "ui/zqStatusbar.h"
#include "ui/zqStyler.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

namespace zq {
namespace {

// Decides which of the two tests does any work. The parent test sets it to the output folder
// before it starts the program again. The drawing test skips without it, and the parent test skips
// when it is set, so a child never starts a child of its own.
const char *const kChildVariable = "ZQ_SCREENSHOT_DIR";

// The window as the X server shows it.
QImage windowPicture(QWidget &w)
{
    (void)QTest::qWaitForWindowExposed(&w); // a window not exposed still renders itself below
    // Handles the paint and layout events still queued, so that the grab does not catch a
    // half-drawn window.
    QCoreApplication::processEvents();
    if (QScreen *screen = w.screen()) {
        const QPixmap shot = screen->grabWindow(w.winId());
        // The server's picture counts only when it has the widget's exact size. A null grab, or
        // one scaled by a device pixel ratio other than 1, falls through to the widget's own
        // rendering.
        if (!shot.isNull() && shot.size() == w.size())
            return shot.toImage();
    }
    // Draws the widget through Qt without asking the server, so the caller gets a picture even
    // where the screen grab failed.
    return w.grab().toImage();
}

// Draws a page in miniature: border, heading bar and six text lines whose lengths depend on the
// variant. With w = 36 and variant 0 the lines are 26, 20 and 14 pixels wide, then the same again.
// Variants repeat after three, so 3 looks like 0.
QPixmap pageThumbnail(int w, int h, int variant)
{
    QPixmap pm(w, h);
    pm.fill(QColor(250, 250, 250));
    QPainter p(&pm);
    p.setPen(QColor(200, 204, 210));
    // An outline drawn with a one-pixel pen is one pixel wider and higher than its rectangle,
    // hence the minus 1 to keep the right and bottom edges inside the pixmap.
    p.drawRect(0, 0, w - 1, h - 1);
    p.fillRect(QRect(5, 5, w / 2, 4), QColor(70, 90, 130));
    for (int i = 0; i < 6; ++i)
        p.fillRect(QRect(5, 14 + i * 5, w - 10 - ((i + variant) % 3) * 6, 2), QColor(170, 175, 185));
    return pm;
}

// A suite name of its own lets the parent's filter select the drawing test alone.
class ScreenshotChild : public test::UiTest
{
};

// Fills both windows with sample data and saves one picture of each under the names that the
// parent test opens afterwards.
TEST_F(ScreenshotChild, LogOnWindowAndWorkFrame)
{
    const QString folder = qEnvironmentVariable(kChildVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs in the child on the X server";
    (void)TzqStyler::DefaultFont(); // the layouts' fonts mapped to the system's

    // Declared outside the log-on block, so the server outlives the form that is pointed at it.
    test::FakeQueueServer server;
    ASSERT_TRUE(server.ok());
    // Server address and user name are stored before the form is built, so they are in place
    // however early the form reads them. The address goes under the machine key, the name under
    // the user key.
    ASSERT_TRUE(TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, TLoginForm::SettingsKey(),
                                      QStringLiteral("ServerUrl"), rtl::Variant(server.url())));
    ASSERT_TRUE(TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, TLoginForm::SettingsKey(),
                                      QStringLiteral("User"), rtl::Variant(QStringLiteral("anna.berger"))));
    {
        TLoginForm login;
        login.LanguageComboBox->addItem(QStringLiteral("EN - English"));
        login.DownImageClick();
        login.PasswordEdit->setText(QStringLiteral("password"));
        login.show();
        const QImage picture = windowPicture(login);
        ASSERT_TRUE(picture.save(folder + QStringLiteral("/logon-window.png")));
    }

    // A plain host window for the frame and the status bar. Its 1280 x 800 is the size that the
    // parent test expects of the saved picture.
    QWidget window;
    window.setObjectName(QStringLiteral("MainForm"));
    window.resize(1280, 800);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *frame = new TWorkFrame(&window);
    // The stretch factor gives the frame the height that the bar leaves: 800 - 30 = 770 pixels.
    layout->addWidget(frame, 1);
    auto *bar = new TzqStatusbar(&window);
    bar->setFixedHeight(30);
    // The number holds blue in its highest byte: 12217663 is 0xBA6D3F, so red is 0x3F, green 0x6D
    // and blue 0xBA. The parent test looks for this colour in the picture.
    bar->SetColor(12217663);
    layout->addWidget(bar);
    const struct
    {
        const char16_t *text;
        bool autoWidth, bold, maximized;
    } items[] = {{u"anna.berger connected to queue.example", true, false, false},
                 {u"Profile: Duplex 300 dpi", true, false, false},
                 {u"Page 1 / 3", true, false, false},
                 {u"Stack 17", true, false, false},
                 {u"3 selected", true, false, false},
                 {u"Ready", true, true, false},
                 {u"", false, false, true}};
    for (const auto &i : items) {
        TzqStatusbarItem *item = bar->Items().Add();
        item->SetText(QString::fromUtf16(i.text));
        item->SetAutoWidth(i.autoWidth);
        item->SetBold(i.bold);
        item->SetMaximized(i.maximized);
        item->SetColor(0xFFFFFF);
    }
    // The indexes 0 and 6 follow the order of the table above, so a row added or moved there means
    // changing them here too. Item 6 is the maximized one, whose empty text is filled in below.
    bar->Items()[0]->SetDarker(true);
    bar->Items()[6]->SetShowProgress(true);
    bar->Items()[6]->SetProgress(30);
    bar->Items()[6]->SetProgressColor(2434341);
    bar->Items()[6]->SetText(QStringLiteral("Loading pages"));

    // An index mask as the client builds it on the gradient.
    frame->IndexPanel->setEnabled(true);
    // Both lists are read with one index in the loop below and must stay equally long.
    const QStringList fields{QStringLiteral("Supplier"), QStringLiteral("Invoice number"),
                             QStringLiteral("Invoice date"), QStringLiteral("Net amount"),
                             QStringLiteral("Currency")};
    const QStringList values{QStringLiteral("Northwind Office Supply"), QStringLiteral("RE-2026-0417"),
                             QStringLiteral("14.12.2026"), QStringLiteral("1.284,50"), QStringLiteral("EUR")};
    // A label and its edit take 52 pixels together; the third pair (i = 2) sits at y = 120 and y =
    // 138. The gradient panel is their parent and deletes them.
    for (int i = 0; i < fields.size(); ++i) {
        auto *label = new QLabel(fields[i], frame->IndexGradient);
        label->setGeometry(14, 16 + i * 52, 210, 16);
        auto *edit = new QLineEdit(values[i], frame->IndexGradient);
        edit->setGeometry(14, 34 + i * 52, 210, 24);
    }
    // The rows as an owner gives them: a model of its own.
    QStandardItemModel stackRows, bindingRows;
    for (int i = 0; i < 5; ++i)
        stackRows.appendRow(
            new QStandardItem(QIcon(pageThumbnail(36, 48, i)),
                              QStringLiteral("Page %1  ·  scan_%2.tif").arg(i + 1).arg(1040 + i)));
    frame->StackListView->SetItems(&stackRows);
    frame->StackListView->setIconSize(QSize(36, 48));
    // The index belongs to stackRows, so the view must already hold that model when the row is
    // selected. Row 1 is the second page.
    frame->StackListView->selectionModel()->select(stackRows.index(1, 0), QItemSelectionModel::Select);
    for (int i = 0; i < 2; ++i)
        bindingRows.appendRow(
            new QStandardItem(QIcon(pageThumbnail(36, 48, i + 3)),
                              QStringLiteral("Binding %1  ·  %2 pages").arg(i + 1).arg(i + 2)));
    frame->BindingsListView->SetItems(&bindingRows);
    frame->BindingsListView->setIconSize(QSize(36, 48));
    auto *grid = qobject_cast<QTableWidget *>(frame->TableStringGrid);
    // The cast gives null for any other kind of widget, and the assertion stops the test before
    // the pointer is used.
    ASSERT_NE(grid, nullptr) << "the frame's own grid";
    // Columns come before their labels, because the header labels apply to existing columns.
    grid->setColumnCount(4);
    grid->setHorizontalHeaderLabels({QStringLiteral("Position"), QStringLiteral("Article"),
                                     QStringLiteral("Quantity"), QStringLiteral("Amount")});
    // The rows must exist before setItem fills them; the grid then owns the items.
    grid->setRowCount(3);
    const char16_t *cells[3][4] = {{u"1", u"Copy paper A4", u"40", u"159,60"},
                                   {u"2", u"Toner cartridge", u"6", u"714,90"},
                                   {u"3", u"Binder clips", u"120", u"410,00"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            grid->setItem(r, c, new QTableWidgetItem(QString::fromUtf16(cells[r][c])));
    grid->horizontalHeader()->setStretchLastSection(true);
    window.show();
    const QImage picture = windowPicture(window);
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/work-frame.png")));
}

// Qt picks its platform when the application starts, so this process cannot move to an X server
// itself. It runs its own executable again under xvfb-run, waits for it and then checks the size
// and a few pixels of both pictures.
TEST(Screenshots, LogOnWindowAndWorkFrameOnAnXServer)
{
    if (!qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "the child makes the pictures";
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    ZQ_REQUIRE_PEER(!xvfbRun.isEmpty(), "xvfb-run (package xvfb) is not installed");
    const QString folder = QDir(test::UiTest::artifactFolder()).absolutePath();
    // Pictures of an earlier run are removed first; otherwise they could pass for new ones if the
    // child saved nothing.
    for (const char16_t *name : {u"/logon-window.png", u"/work-frame.png"})
        QFile::remove(folder + QString::fromUtf16(name));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces whatever platform this process was given.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kChildVariable), folder);
    // With inherited shard settings GoogleTest could assign the child's single test to another
    // shard; the child would then run nothing and still exit with 0.
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    // The X platform's session-bus library keeps a buffer to the end of the process.
    test::TempDir dir;
    // The directory object lives until the test returns, after the child has ended, so the
    // suppression file is there for the whole run.
    const QString suppressions = dir.write(QStringLiteral("lsan.supp"), "leak:libdbus-1.so\n");
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions);
    child.setProcessEnvironment(env);
    // Error output is merged in, so the failure messages below show everything the child printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The option -a looks for a free server number, so parallel runs do not collide. The screen is
    // larger than the 1280 x 800 window, and its 24-bit depth keeps colours exact for the pixel
    // checks.
    child.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1400x900x24"),
                          QCoreApplication::applicationFilePath(),
                          QStringLiteral("--gtest_filter=ScreenshotChild.LogOnWindowAndWorkFrame")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(180000)) << "the child did not end";
    const QByteArray output = child.readAll();
    ASSERT_EQ(child.exitCode(), 0) << output.constData();

    const QImage logon(folder + QStringLiteral("/logon-window.png"));
    // A missing file loads as a null image of size 0 x 0 and fails here, before a pixel is read.
    ASSERT_EQ(logon.size(), QSize(448, 400)) << output.constData();
    EXPECT_EQ(logon.pixelColor(2, 397), QColor(0x3E, 0x3E, 0x3E)) << "the info panel";
    EXPECT_EQ(logon.pixelColor(2, 250), QColor(Qt::black)) << "the form panel";
    const QImage work(folder + QStringLiteral("/work-frame.png"));
    ASSERT_EQ(work.size(), QSize(1280, 800));
    // The bar covers rows 770 to 799, so row 784 runs through its middle; column 1279 is the last
    // one.
    EXPECT_EQ(work.pixelColor(1279, 799 - 15), QColor(0x3F, 0x6D, 0xBA)) << "the status bar";
}

} // namespace
} // namespace zq
