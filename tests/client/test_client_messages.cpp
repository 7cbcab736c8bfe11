/*
 * Checks what the client core puts in front of its user: message boxes, status bar items, the wait
 * window and the taskbar's progress. Each test calls the core and then compares what the fake
 * host, status bar and taskbar have recorded. The records add up over a test, so the loops clear
 * the boxes before each case, while repaint and window counts are compared as running totals.
 * Tests that take the window host away do it last, because the core then has nothing left to draw
 * on.
 */
#include "ClientFixture.h"

#include <QtWidgets/QWidget>

namespace zq::dovra {
namespace {

using namespace test;

const QString kSeparator = QStringLiteral("\r\n-------------------------------------------->>\r\n");
// Expected in the cases below just where the server's last error is part of the text, so an error
// after status 200 goes without it.
const QString kHint =
    QStringLiteral("\r\n\r\nIf this error occurs repeatedly, please contact your system administrator.");

class ClientMessagesTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        m_core = makeCore();
        m_core->OEMInfos.ProductName = QStringLiteral("Capture Desk");
        m_core->AdvWinTaskbar = &m_taskbar;
    }
    void TearDown() override
    {
        // The core holds the address of m_taskbar, which is declared after it and would be
        // destroyed before it. Resetting here ends the core first, while the taskbar and the base
        // fixture still exist.
        m_core.reset();
        ClientTest::TearDown();
    }

    std::unique_ptr<TzqDovraTools> m_core;
    FakeStatusBar &m_bar = m_host.statusBar;
    FakeTaskbar m_taskbar;
};

TEST_F(ClientMessagesTest, MessageTextDetailsAndTheServersLastError)
{
    struct Case
    {
        TzqMsgDlgType type;
        QString details;
        qint32 lastStatus;
        QString expected;
        TzqMessageIcon icon;
    };
    // The reason phrase "Internal" and the Error-Message header differ on purpose: the expected
    // line quotes "store offline", so the text has to come from the header.
    const QString raw = QStringLiteral("HTTP/1.1 500 Internal\r\nError-Message: store offline\r\n\r\n");
    const QString last = QStringLiteral("Last HTTP Exception: (500) store offline");
    QWidget mainWindow;
    m_host.dialogOwner = &mainWindow;
    // Of these types just mtError picks up the server's error. With status 500 and the details
    // "disk full", one separator is followed by the details, the exception line and the hint; a
    // warning with the same input stops after its details.
    const std::vector<Case> cases = {
        // An error after a good answer and without details shows the bare text.
        {mtError, {}, 200, QStringLiteral("Failed"), TzqMessageIcon::Error},
        {mtError, {}, 500, QStringLiteral("Failed") + kSeparator + last + kHint, TzqMessageIcon::Error},
        {mtError, QStringLiteral("disk full"), 500,
         QStringLiteral("Failed") + kSeparator + QStringLiteral("disk full\r\n") + last + kHint,
         TzqMessageIcon::Error},
        {mtWarning, QStringLiteral("disk full"), 500,
         QStringLiteral("Failed") + kSeparator + QStringLiteral("disk full"), TzqMessageIcon::Warning},
        {mtConfirmation, {}, 500, QStringLiteral("Failed"), TzqMessageIcon::Question},
        {mtCustom, {}, 500, QStringLiteral("Failed"), TzqMessageIcon::Information},
    };
    for (const Case &c : cases) {
        m_core->YonxClient->HTTPResponseCode = c.lastStatus;
        // The failing header is set for the 200 case too, which shows that the response code
        // decides whether it is quoted.
        m_core->YonxClient->LastHTTPRawHeader = raw.toLatin1();
        m_host.boxes.clear();
        m_core->zqShowMessage(QStringLiteral("Failed"), c.details, c.type, {mbOK});
        // Asserted, not expected, because the lines below index the first box.
        ASSERT_EQ(m_host.boxes.size(), 1);
        EXPECT_EQ(m_host.boxes[0].Text, c.expected);
        EXPECT_EQ(m_host.boxes[0].Icon, c.icon);
        EXPECT_EQ(m_host.boxes[0].Caption, u"Capture Desk");
        EXPECT_EQ(m_host.boxes[0].Owner, &mainWindow);
    }
}

TEST_F(ClientMessagesTest, ButtonSetsAndTheAnswer)
{
    struct Case
    {
        TzqMsgDlgButtons asked;
        TzqMessageButtons shown;
    };
    // Sets with a matching box style map to it. Abort/Retry/Ignore and the empty set have none
    // here and fall back to a plain OK box.
    const std::vector<Case> cases = {
        {{mbOK}, TzqMessageButtons::OK},
        {{mbOK, mbCancel}, TzqMessageButtons::OKCancel},
        {{mbYes, mbNo, mbCancel}, TzqMessageButtons::YesNoCancel},
        {{mbYes, mbNo}, TzqMessageButtons::YesNo},
        {{mbRetry, mbCancel}, TzqMessageButtons::RetryCancel},
        {{mbOK, mbHelp}, TzqMessageButtons::OKHelp},
        {{mbAbort, mbRetry, mbIgnore}, TzqMessageButtons::OK},
        {{}, TzqMessageButtons::OK},
    };
    // The host gives this answer to every set, even those without a Retry button, so the result
    // must be the host's answer passed on unchanged.
    m_host.answer = mrRetry;
    for (const Case &c : cases) {
        m_host.boxes.clear();
        EXPECT_EQ(m_core->zqShowMessage(QStringLiteral("Again?"), QString(), mtConfirmation, c.asked),
                  mrRetry);
        ASSERT_EQ(m_host.boxes.size(), 1);
        EXPECT_EQ(m_host.boxes[0].Buttons, c.shown);
    }

    // The tag form formats through the translation.
    FakeTranslation translation;
    m_core->Translation = &translation;
    m_host.boxes.clear();
    // The variant list selects the overload that takes a tag; the fake translation joins the tag
    // and its argument with a bar.
    m_core->zqShowMessage(QStringLiteral("MSG_DELETED"), {rtl::Variant(qint32(3))}, mtInformation, {mbOK});
    ASSERT_EQ(m_host.boxes.size(), 1);
    EXPECT_EQ(m_host.boxes[0].Text, u"MSG_DELETED|3");

    // Without a window host a message is logged and answered with no button.
    m_core->WindowHost = nullptr;
    // The host's answer is still mrRetry, so mrNone shows that it was not asked.
    EXPECT_EQ(m_core->zqShowMessage(QStringLiteral("x"), QString(), mtWarning, {mbYes, mbNo}), mrNone);
}

TEST_F(ClientMessagesTest, StatusBarItems)
{
    struct Case
    {
        QString text;
        qint32 image;
        double progress;
        TzqStatusItem expected;
    };
    // The text gets a leading blank, and image -1 hides the image. Progress is rounded with halves
    // going to the even number: 49.5 and 50.5 both give 50. Progress -1 hides the bar and stores
    // 0.
    const std::vector<Case> cases = {
        {QStringLiteral("Loading"), 3, 49.5, {true, QStringLiteral(" Loading"), 3, true, 50, true}},
        {QStringLiteral("Loading"), -1, 50.5, {true, QStringLiteral(" Loading"), -1, false, 50, true}},
        {QString(), 2, -1, {false, QStringLiteral(" "), 2, true, 0, false}},
    };
    for (const Case &c : cases) {
        m_core->SetStatusbarText(4, c.text, c.image, c.progress);
        const TzqStatusItem &item = m_bar.items[4];
        EXPECT_EQ(item.Visible, c.expected.Visible);
        EXPECT_EQ(item.Text, c.expected.Text);
        EXPECT_EQ(item.ImageIndex, c.expected.ImageIndex);
        EXPECT_EQ(item.ImageVisible, c.expected.ImageVisible);
        EXPECT_EQ(item.Progress, c.expected.Progress);
        EXPECT_EQ(item.ProgressVisible, c.expected.ProgressVisible);
    }
    // One repaint for each of the three calls, however many parts of the item changed.
    EXPECT_EQ(m_bar.repaints, 3);

    // Without a window host nothing happens.
    m_core->WindowHost = nullptr;
    m_core->SetStatusbarText(4, QStringLiteral("x"), 0, 0);
    EXPECT_EQ(m_bar.repaints, 3);
}

TEST_F(ClientMessagesTest, WaitWindowProgressAndTaskbar)
{
    FakeTranslation translation;
    translation.texts.insert(QStringLiteral("PLEASEWAIT"), QStringLiteral("Einen Moment..."));
    m_core->zqTransMan = &translation;
    m_core->Translation = &translation;

    m_core->SetWaitFormText(QStringLiteral("page 1"), 40, QStringLiteral("Import"),
                            QStringLiteral("3 files"));
    ASSERT_TRUE(m_core->WaitForm);
    // Taken while the window is open, so that its recorded fields can still be read after the core
    // has dropped WaitForm.
    auto wait = m_host.wait;
    EXPECT_TRUE(wait->stayOnTop);
    EXPECT_TRUE(wait->visible);
    EXPECT_EQ(wait->operation, u"Import");
    EXPECT_EQ(wait->status, u"page 1");
    EXPECT_EQ(wait->bigStatus, u"3 files");
    EXPECT_EQ(wait->waitText, u"Einen Moment...");
    EXPECT_EQ(wait->position, 40);
    EXPECT_EQ(m_taskbar.state, TzqTaskbarState::Normal);
    EXPECT_EQ(m_taskbar.value, 40);
    EXPECT_EQ(m_taskbar.max, 100);
    EXPECT_EQ(m_host.messagesProcessed, 2);

    // A transfer shows while the window is visible; the next text hides it again.
    m_core->YonxHTTPWorkEvent(75.4, 1024, QStringLiteral("GET"));
    // The 75.4 percent of the event arrive as the whole position 75.
    EXPECT_TRUE(wait->transferVisible);
    EXPECT_EQ(wait->transfer, u"1024 byte (HTTP GET)");
    EXPECT_EQ(wait->transferPosition, 75);

    // -1 leaves the bar and the taskbar; 0 moves both. The operation label keeps its text.
    m_core->SetWaitFormText(QStringLiteral("page 2"), -1);
    EXPECT_FALSE(wait->transferVisible);
    EXPECT_EQ(wait->position, 40);
    EXPECT_EQ(m_taskbar.value, 40);
    EXPECT_EQ(wait->operation, u"Import");
    m_core->SetWaitFormText(QStringLiteral("page 3"), 0);
    EXPECT_EQ(wait->position, 0);
    EXPECT_EQ(m_taskbar.value, 0);
    // All three texts went to the one window; a text for an open window must not make another.
    EXPECT_EQ(m_host.waitWindowsMade, 1);

    // A message box closes the wait window first; a transfer then shows nowhere.
    m_core->ShowMessage(QStringLiteral("done"), QString(), mtInformation, {mbOK});
    EXPECT_TRUE(wait->closed);
    EXPECT_FALSE(m_core->WaitForm);
    EXPECT_EQ(m_taskbar.state, TzqTaskbarState::None);
    m_core->YonxHTTPWorkEvent(10, 1, QStringLiteral("GET"));
    // Still 75 from the earlier transfer: the event with 10 percent did not reach the closed
    // window.
    EXPECT_EQ(wait->transferPosition, 75);
}

TEST_F(ClientMessagesTest, BatchOperationsWriteToTheStatusBarUnlessTheWindowIsWanted)
{
    m_core->SetWaitFormText(QStringLiteral("first"));
    auto first = m_host.wait;
    m_core->BatchOperationActive = true;
    // With a batch running, the open window is closed and the parts are joined for item 6 as
    // operation, status and the big status in brackets.
    m_core->SetWaitFormText(QStringLiteral("page 2"), 20, QStringLiteral("Release"), QStringLiteral("2/9"));
    EXPECT_TRUE(first->closed);
    EXPECT_FALSE(m_core->WaitForm);
    EXPECT_TRUE(m_bar.items[6].Visible);
    EXPECT_EQ(m_bar.items[6].Text, u" Release - page 2 (2/9)");
    EXPECT_EQ(m_bar.items[6].Progress, 20);
    EXPECT_FALSE(m_bar.items[6].ImageVisible);

    // The option brings the window back although the batch is still active.
    m_core->ActiveApplication.Options.ShowBatchWindow = true;
    m_core->SetWaitFormText(QStringLiteral("page 3"));
    ASSERT_TRUE(m_core->WaitForm);
    m_core->CloseWaitForm();
    EXPECT_FALSE(m_core->WaitForm);
    // Once the window is closed, nothing of the batch's earlier text or progress may stay in the
    // status bar.
    EXPECT_FALSE(m_bar.items[6].Visible);
    EXPECT_FALSE(m_bar.items[6].ProgressVisible);
}

} // namespace
} // namespace zq::dovra
