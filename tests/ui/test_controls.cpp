/*
 * Tests the status bar, the aligned edit box, the date picker and the taskbar progress from the
 * outside. The status bar is checked by grabbing it as an image and comparing single pixels, so
 * the expected positions follow from the item widths. The picker is driven by simulated keys and
 * judged by its date, its text, its current part and the callbacks it fires. The taskbar tests
 * send over a private D-Bus daemon, and a listener on a second connection records what arrives.
 */
#include "system/zqGraphics.h"
#include "ui/EditEx.h"
#include "ui/zqColors.h"
#include "ui/zqImageList.h"
#include "ui/zqStatusbar.h"
#include "ui/zqTaskbar.h"

#include <QtCore/QProcess>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCalendarWidget>
#include <gtest/gtest.h>

namespace zq {
namespace {

constexpr TColor kBar = 12217663; // the main window's blue
// TColor holds red in the low byte. By the same order kBar, 0xBA6D3F, is red 63, green 109 and
// blue 186.
constexpr TColor kRed = 0x0000FF;

QColor darker(TColor c, int n)
{
    return ToQColor(TzqGraphics::DarkerColor(c, quint8(n)));
}

TzqStatusbarItem *addItem(TzqStatusbar &bar, qint32 width)
{
    TzqStatusbarItem *item = bar.Items().Add();
    item->SetWidth(width);
    return item;
}

// An item starts one pixel after the separator before it, and its separator follows its last
// pixel. The second item starts at 16 and is 40 wide, so its separator is at 16 + 40 = 56. An item
// that shows an image gets 20 more: 88 + 20 + 20 = 128.
TEST(Statusbar, ItemWidthsSeparatorsProgressAndImages)
{
    // Declared before the bar, which is given a pointer to it, so the list outlives the bar.
    TzqImageList images(16, 16);
    QPixmap green(16, 16);
    green.fill(Qt::green);
    images.Add(green);
    images.Add(green);

    TzqStatusbar bar;
    bar.resize(400, 30);
    bar.SetColor(kBar);
    bar.SetImages(&images);
    int notified = 0;
    bar.OnEvent = [&notified] { ++notified; };

    addItem(bar, 0)->SetAutoWidth(true);       // empty text: 15 wide, separator at 15
    TzqStatusbarItem *full = addItem(bar, 40); // 16..55, separator at 56
    full->SetShowProgress(true);
    // Out of range on purpose, as is the -5 below: the pixel checks expect 150 to look like a full
    // bar and -5 like an empty one.
    full->SetProgress(150);
    full->SetProgressColor(kRed);
    TzqStatusbarItem *none = addItem(bar, 30); // 57..86, separator at 87
    none->SetShowProgress(true);
    none->SetProgress(-5);
    none->SetProgressColor(kRed);
    TzqStatusbarItem *missingImage = addItem(bar, 20); // 88..127: image room kept, separator at 128
    missingImage->SetShowImage(true);
    // The list holds two images, so index 2 is the first one that does not exist. The room for an
    // image is still kept, which the separator at 128 confirms.
    missingImage->SetImageIndex(2);
    TzqStatusbarItem *image = addItem(bar, 10); // 129..158 with its image at 136
    image->SetShowImage(true);
    image->SetImageIndex(1);
    TzqStatusbarItem *rest = addItem(bar, 0); // 160 to the right edge, darker
    // Takes what is left of the 400 pixels, 160 to 399, which leaves no room for the item added
    // after it.
    rest->SetMaximized(true);
    rest->SetDarker(true);
    TzqStatusbarItem *hidden = addItem(bar, 50); // beyond the right edge
    // Full red progress makes this item easy to notice if it were drawn over the maximised one.
    hidden->SetShowProgress(true);
    hidden->SetProgress(100);
    hidden->SetProgressColor(kRed);
    bar.show();

    const QImage shot = bar.grab().toImage();
    const QColor sep = darker(kBar, 40);
    // These five positions also check the widths: an error in one item's width would shift the
    // separators after it. The last one, 159, comes from 129 + 10 + 20.
    for (int x : {15, 56, 87, 128, 159})
        EXPECT_EQ(shot.pixelColor(x, 15), sep) << "separator at " << x;
    EXPECT_EQ(shot.pixelColor(14, 15), ToQColor(kBar));
    EXPECT_EQ(shot.pixelColor(55, 15), ToQColor(kRed)) << "150% fills the whole item";
    EXPECT_EQ(shot.pixelColor(58, 15), ToQColor(kBar)) << "a negative progress draws nothing";
    // Samples the middle of the place where a 16-pixel image would be: 88 is the item's start, 7
    // the inset and 8 half the image. The next check does the same for the item whose image
    // exists.
    EXPECT_EQ(shot.pixelColor(88 + 7 + 8, 15), ToQColor(kBar)) << "no image for an index beyond the list";
    EXPECT_EQ(shot.pixelColor(129 + 7 + 8, 15), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(399, 29), darker(kBar, 20)) << "nothing after a maximised item shows";
    // The exact number of notifications is left open; what counts is that changing the items
    // reaches the owner.
    EXPECT_GT(notified, 0);
}

TEST(Statusbar, GradientRunsDownAndIsPlainWhenTheColoursMeet)
{
    TzqStatusbar bar;
    bar.resize(200, 30);
    bar.SetGradient(true);
    bar.SetColor(kBar);
    addItem(bar, 50);
    addItem(bar, 0)->SetMaximized(true);
    bar.show();
    const QImage shot = bar.grab().toImage();
    EXPECT_EQ(shot.pixelColor(10, 0), ToQColor(kBar));
    // By the formula in the message, a channel whose end value is 25 lower gets 29 * -25 / 30 =
    // -24.2 in the last of the 30 rows, and rounding up makes that -24.
    EXPECT_EQ(shot.pixelColor(10, 29), darker(kBar, 24)) << "row k adds ceil(k * (B - A) / height)";

    // Black cannot get darker, so both ends of the gradient are the same colour. The maximised
    // item is also set darker, and pixel 100 lies in it, so that path has to cope with black as
    // well.
    bar.SetColor(0);
    bar.Items()[1]->SetDarker(true);
    const QImage black = bar.grab().toImage();
    EXPECT_EQ(black.pixelColor(100, 0), QColor(Qt::black));
    EXPECT_EQ(black.pixelColor(100, 29), QColor(Qt::black));
}

TEST(Statusbar, ItemsAssignAndNameThemselves)
{
    // The items are set up in a collection of their own, so SetItems has to carry the text and the
    // bold flag over to the bar.
    TzqStatusBarItems items;
    items.Add()->SetText(QStringLiteral("User connected"));
    items.Add()->SetBold(true);
    TzqStatusbar bar;
    bar.SetItems(items);
    ASSERT_EQ(bar.Items().Count(), 2);
    EXPECT_EQ(bar.Items()[0]->Text(), u"User connected");
    EXPECT_TRUE(bar.Items()[1]->Bold());
    // The second item has no text; its name is made from its position, counted from 0.
    EXPECT_EQ(bar.Items()[1]->GetDisplayName(), u"BarItem 1");
    EXPECT_EQ(bar.Items()[0]->ImageIndex(), 0);
    EXPECT_TRUE(bar.Items()[0]->Visible());
}

TEST(EditEx, AlignmentFollowsTheSetting)
{
    TEditEx edit;
    EXPECT_EQ(edit.Alignment(), TEditEx::eaLeft);
    const struct
    {
        // Left comes last in the table, so it is tested as a change back from centred and not
        // merely as the initial state.
        TEditEx::TAlign align;
        Qt::Alignment qt;
    } cases[] = {{TEditEx::eaRight, Qt::AlignRight},
                 {TEditEx::eaCenter, Qt::AlignHCenter},
                 {TEditEx::eaLeft, Qt::AlignLeft}};
    for (const auto &c : cases) {
        edit.SetAlignment(c.align);
        // The mask drops the vertical alignment bits, which would otherwise make the comparison
        // fail.
        EXPECT_EQ(edit.alignment() & Qt::AlignHorizontal_Mask, c.qt);
    }
}

TEST(DateTimePickerEx, DigitsMoveOnArrowsAndMouseDoNotAndCloseUpAlwaysDoes)
{
    TDateTimePickerEx picker;
    picker.setDisplayFormat(QStringLiteral("MM.dd.yyyy"));
    picker.setDate(QDate(2024, 3, 15));
    int changes = 0, closeUps = 0;
    picker.OnChange = [&changes] { ++changes; };
    picker.OnCloseUp = [&closeUps] { ++closeUps; };
    picker.show();
    picker.setFocus();
    // In MM.dd.yyyy the parts count from 0: month, day, year. Index 1 is therefore the day.
    picker.setCurrentSectionIndex(1);

    QTest::keyClick(&picker, Qt::Key_Up);
    EXPECT_EQ(picker.date(), QDate(2024, 3, 16));
    EXPECT_EQ(picker.currentSectionIndex(), 1) << "an arrow key changes the date in place";

    picker.setSelectedSection(QDateTimeEdit::DaySection);
    QTest::keyClick(&picker, '2'); // could still become 20 to 29: the date waits
    EXPECT_EQ(picker.date().day(), 16);
    EXPECT_EQ(picker.currentSectionIndex(), 1);
    QTest::keyClick(&picker, '7');
    EXPECT_EQ(picker.date().day(), 27);
    EXPECT_EQ(picker.currentSectionIndex(), 2) << "a digit that changed the date moves on to the year";
    // One change came from the arrow key (15 to 16) and one from the finished 27. The lone 2 was
    // not reported, because it had not changed the date yet.
    EXPECT_EQ(changes, 2);

    QTest::keyClick(&picker, Qt::Key_Left);
    EXPECT_EQ(picker.currentSectionIndex(), 1) << "the left arrow goes back by one part";

    // Starts from the month so that a move can be seen. No date is picked in the calendar, yet
    // hiding its window has to report the close-up and move the input on to part 1.
    picker.setCurrentSectionIndex(0);
    picker.calendarWidget()->window()->show();
    picker.calendarWidget()->window()->hide();
    // Gives work that was queued when the calendar window was hidden a chance to run before the
    // counters are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(closeUps, 1);
    EXPECT_EQ(picker.currentSectionIndex(), 1);
}

// Digits typed into a part are taken until the part is complete, in one- and two-digit formats
// alike, also right after Up changed that part.
TEST(DateTimePickerEx, APartTakesAllItsDigitsBeforeTheInputMovesOn)
{
    // The one-digit format matters because its text can be shorter than the finished input: after
    // the first digit of 12, a month of 1 would already be a valid text.
    for (const char *format : {"dd.MM.yyyy", "d.M.yyyy"}) {
        SCOPED_TRACE(format);
        TDateTimePickerEx picker;
        picker.setDisplayFormat(QString::fromLatin1(format));
        picker.setDate(QDate(2024, 3, 15));
        picker.show();
        picker.setFocus();
        picker.setSelectedSection(QDateTimeEdit::MonthSection);
        QTest::keyClick(&picker, Qt::Key_Up);
        EXPECT_EQ(picker.date(), QDate(2024, 4, 15));
        // Month 4 was just set by the arrow key; the 1 must replace it and wait, so that the 2
        // makes 12.
        QTest::keyClicks(&picker, QStringLiteral("12"));
        EXPECT_EQ(picker.date(), QDate(2024, 12, 15));
        EXPECT_EQ(picker.currentSection(), QDateTimeEdit::YearSection) << "the month is complete";
        // Typed over the first part, the date starts afresh: a digit no second one could follow
        // completes the part at once and the next digit goes to the month; the year stays.
        picker.setSelectedSection(QDateTimeEdit::DaySection);
        QTest::keyClick(&picker, '4');
        EXPECT_TRUE(picker.Typing());
        QTest::keyClick(&picker, '1');
        // The text is the same under both formats: while typing goes on the digits are not padded
        // to 04.01. Return then reads it as 4 January and takes the missing year from the date
        // before, 2024.
        EXPECT_EQ(picker.text(), u"4.1");
        QTest::keyClick(&picker, Qt::Key_Return);
        EXPECT_EQ(picker.date(), QDate(2024, 1, 4));
        EXPECT_FALSE(picker.Typing());
    }
}

// A date is never bent into another: a part that makes it impossible, or an impossible date typed
// whole (over the first part or all of the text), stays as typed and is reported as a change; the
// date before stays until a date is typed, and Escape returns to it.
TEST(DateTimePickerEx, AnImpossibleDateStaysAsTyped)
{
    TDateTimePickerEx picker;
    picker.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker.show();
    picker.setFocus();
    int changes = 0;
    picker.OnChange = [&changes] { ++changes; };
    // Day 15 and month 2 serve as the parts that stay when a case types just one part: typing 30
    // over the day gives 2026-02-30, and typing 13 over the month gives 2026-13-15.
    const QDate shown(2026, 2, 15);
    struct Case
    {
        const char *typed;
        QDateTimeEdit::Section from; // NoSection: all of the text selected
        const char *kept;            // empty: a date
        QDate date;
    };
    // The cases cover whole dates typed over the first part, whole dates over the selected text
    // and single parts. A two-digit year such as 26 is expected to become 2026, and eight digits
    // without separators are read in the order of the display format.
    const Case cases[] = {
        {"2026-02-30", QDateTimeEdit::YearSection, "2026-02-30", {}},
        {"2026-13-45", QDateTimeEdit::YearSection, "2026-13-45", {}},
        {"31.11.2026", QDateTimeEdit::NoSection, "31.11.2026", {}},
        {"5.11.26", QDateTimeEdit::NoSection, "", QDate(2026, 11, 5)},
        {"20260301", QDateTimeEdit::YearSection, "", QDate(2026, 3, 1)},
        {"2027", QDateTimeEdit::YearSection, "", QDate(2027, 2, 15)}, // the parts left out stay
        {"30", QDateTimeEdit::DaySection, "2026-02-30", {}},
        {"13", QDateTimeEdit::MonthSection, "2026-13-15", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Puts a valid date back, so that the wrong text left by one case does not reach the next.
        picker.SetDateValue(shown);
        if (c.from == QDateTimeEdit::NoSection)
            QTest::keyClick(&picker, Qt::Key_A, Qt::ControlModifier);
        else
            picker.setSelectedSection(c.from);
        // Reset after the date and the selection are set, so that the count covers nothing but the
        // typing and Return.
        changes = 0;
        QTest::keyClicks(&picker, QString::fromLatin1(c.typed));
        QTest::keyClick(&picker, Qt::Key_Return);
        const QString kept = QString::fromLatin1(c.kept);
        // WrongText is empty for a date that was accepted, so this one comparison covers both
        // kinds of case.
        EXPECT_EQ(picker.WrongText(), kept);
        if (kept.isEmpty()) {
            EXPECT_EQ(picker.date(), c.date);
            EXPECT_EQ(picker.text(), c.date.toString(QStringLiteral("yyyy-MM-dd")));
            continue;
        }
        EXPECT_EQ(picker.text(), kept);
        EXPECT_TRUE(picker.Typing());
        EXPECT_FALSE(picker.EnteredDate().isValid());
        EXPECT_GE(changes, 1) << "the wrong text is a change";
        // 28 February is the date that clamping 30 February to the end of its month would give.
        EXPECT_NE(picker.date(), QDate(2026, 2, 28)) << "no date near the typed one";
        // Leaving and coming back keep the text; Escape returns to the date before.
        picker.clearFocus();
        picker.setFocus();
        EXPECT_EQ(picker.text(), kept);
        // Copied as it stands; the copy's keys keep the whole text selected, so a date typed next
        // replaces it.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&picker, Qt::Key_Control);
        QTest::keyClick(&picker, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), kept);
        QTest::keyClicks(&picker, QStringLiteral("2026-03-04"));
        EXPECT_EQ(picker.text(), u"2026-03-04");
        // Pressed while a valid date stands in the box but has not been taken: Escape has to drop
        // that as well as the wrong text.
        QTest::keyClick(&picker, Qt::Key_Escape);
        EXPECT_FALSE(picker.Typing());
        EXPECT_TRUE(picker.WrongText().isEmpty());
    }
}

// A blank picker shows nothing and steps nowhere; a date typed into it is taken whole in any of
// the accepted forms, and a text that is no date stays in it as typed.
TEST(DateTimePickerEx, ABlankBoxTakesATypedDateWhole)
{
    TDateTimePickerEx picker;
    picker.setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    picker.show();
    picker.setFocus();
    int changes = 0;
    picker.OnChange = [&changes] { ++changes; };
    const QDate expected(2026, 11, 5);
    struct Case
    {
        QString typed;
        QDate date;
    };
    // An invalid QDate marks a text that must be refused: 31.02.2026 has the form of a date but is
    // none, and 12345 has too few digits for dd, MM and yyyy. The locale's short form differs
    // between machines, so it is produced at run time.
    const Case cases[] = {
        {QStringLiteral("2026-11-05"), expected},
        {QStringLiteral("05.11.2026"), expected},
        {QStringLiteral("5.11.2026"), expected},
        {QStringLiteral("05/11/2026"), expected}, // the display format
        {QStringLiteral("05112026"), expected},   // its parts, the separators put in
        {QLocale().toString(expected, QLocale::ShortFormat), expected},
        {QStringLiteral("31.02.2026"), QDate()},
        {QStringLiteral("12345"), QDate()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        picker.SetBlank();
        EXPECT_TRUE(picker.IsBlank());
        EXPECT_TRUE(picker.text().trimmed().isEmpty()) << "no date is shown, the zero date least of all";
        QTest::keyClick(&picker, Qt::Key_Up);
        EXPECT_TRUE(picker.IsBlank()) << "nothing to step";
        // Read after the arrow key, so the count that follows covers the typed text alone. However
        // many characters are typed into a blank box, exactly one change is expected, at Return.
        const int before = changes;
        QTest::keyClicks(&picker, c.typed);
        EXPECT_TRUE(picker.Typing());
        QTest::keyClick(&picker, Qt::Key_Return);
        EXPECT_EQ(changes, before + 1) << "the operator's input is a change";
        if (c.date.isValid()) {
            EXPECT_FALSE(picker.Typing());
            EXPECT_FALSE(picker.IsBlank());
            EXPECT_EQ(picker.date(), c.date);
            EXPECT_EQ(picker.text(), u"05/11/2026");
        } else {
            // Kept as it stands, never read as some other date.
            EXPECT_TRUE(picker.Typing());
            EXPECT_FALSE(picker.text().trimmed().isEmpty());
            EXPECT_EQ(picker.WrongText(), picker.text());
            EXPECT_FALSE(picker.EnteredDate().isValid());
        }
    }
    // Backspace takes back a typed character; leaving the box takes what was typed.
    picker.SetBlank();
    // One digit too many: Backspace turns 2026-11-055 into 2026-11-05. CommitTyping is called
    // directly here, without a Return key.
    QTest::keyClicks(&picker, QStringLiteral("2026-11-055"));
    QTest::keyClick(&picker, Qt::Key_Backspace);
    EXPECT_TRUE(picker.CommitTyping());
    EXPECT_EQ(picker.date(), expected);
}

// A private session bus for the launcher entry's signal.
class SessionBus
{
public:
    SessionBus()
    {
        // Without forking, the daemon stays the process that QProcess started, so the destructor
        // can end it. It prints its address on standard output, which is read here.
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // Waits at most 10 seconds. If the daemon does not start or stays silent, the address
        // remains empty, and the test checks for that before connecting.
        if (m_daemon.waitForReadyRead(10000))
            address = QString::fromLatin1(m_daemon.readLine().trimmed());
    }
    ~SessionBus()
    {
        // Qt keeps named connections for the whole process. Both names must match those used in
        // the test, and they are dropped before the daemon behind them is killed.
        QDBusConnection::disconnectFromBus(QStringLiteral("zqtest-taskbar"));
        QDBusConnection::disconnectFromBus(QStringLiteral("zqtest-listener"));
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    QString address;

private:
    QProcess m_daemon;
};

// The slot is connected by its signature string, so the class needs Qt's meta-object code. Being
// defined in a .cpp file, it gets that through the .moc include at the end. Both lists grow
// together, so one index refers to the same signal in both.
class LauncherListener : public QObject
{
    Q_OBJECT
public:
    QList<QVariantMap> updates;
    QStringList uris;
public Q_SLOTS:
    void Update(const QString &uri, const QVariantMap &properties)
    {
        uris.append(uri);
        updates.append(properties);
    }
};

TEST(Taskbar, ProgressTravelsAsLauncherEntrySignals)
{
    // Declared first and so destroyed last: the listener and the taskbar are gone before the
    // daemon stops.
    SessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    QDBusConnection listen = QDBusConnection::connectToBus(bus.address, QStringLiteral("zqtest-listener"));
    ASSERT_TRUE(listen.isConnected());
    LauncherListener listener;
    // The empty service and path match signals from whichever sender and object, so the test
    // depends on the interface and the signal name alone.
    ASSERT_TRUE(listen.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                               QStringLiteral("Update"), &listener, SLOT(Update(QString, QVariantMap))));

    TzqAdvWinTaskbar taskbar(QDBusConnection::connectToBus(bus.address, QStringLiteral("zqtest-taskbar")),
                             QStringLiteral("zqdovra.desktop"));
    ASSERT_TRUE(taskbar.HasInterface());
    EXPECT_TRUE(taskbar.SetTaskbarProgressState(tbpsNormal));
    EXPECT_TRUE(taskbar.SetTaskbarProgressValue(30, 120));
    EXPECT_TRUE(taskbar.SetTaskbarProgressState(tbpsNone));
    EXPECT_EQ(taskbar.GlobalProgressState(), tbpsNone);
    TzqImageList three;
    for (int i = 0; i < 3; ++i)
        three.Add(QPixmap(16, 16));
    // Three images have the indices 0 to 2, so 3 is refused. The three updates expected below come
    // from the three progress calls.
    EXPECT_FALSE(taskbar.SetTaskbarOverlayIcon(&three, 3, QStringLiteral("busy")));

    // Signals arrive through the event loop, so the test has to let it run. It stops at the third
    // update, or after 100 waits of 20 ms, about 2 seconds.
    for (int i = 0; i < 100 && listener.updates.size() < 3; ++i)
        QTest::qWait(20);
    ASSERT_EQ(listener.updates.size(), 3);
    EXPECT_EQ(listener.uris[0], u"application://zqdovra.desktop");
    EXPECT_EQ(listener.updates[0].value(QStringLiteral("progress-visible")).toBool(), true);
    // 30 of 120 travels as the fraction 0.25, not as a pair of numbers or a percentage.
    EXPECT_DOUBLE_EQ(listener.updates[1].value(QStringLiteral("progress")).toDouble(), 0.25);
    EXPECT_EQ(listener.updates[2].value(QStringLiteral("progress-visible")).toBool(), false);
}

TEST(Taskbar, WithoutABusEveryOperationAnswersFalse)
{
    // No connection was opened under this name, so Qt gives back one that is not connected.
    TzqAdvWinTaskbar taskbar(QDBusConnection(QStringLiteral("zqtest-none")),
                             QStringLiteral("zqdovra.desktop"));
    EXPECT_FALSE(taskbar.HasInterface());
    EXPECT_FALSE(taskbar.SetTaskbarProgressState(tbpsError));
    // The state is remembered even though it could not be sent, so the getter reports what was
    // asked for and not what was delivered.
    EXPECT_EQ(taskbar.GlobalProgressState(), tbpsError);
    EXPECT_FALSE(taskbar.SetTaskbarProgressValue(1, 2));
}

} // namespace
} // namespace zq

#include "test_controls.moc"
