// The workstation's main road under a real X server (Xvfb): the program's own start with the real
// log-on window against the local queue server and the demo application, the main window and its
// commands, with a screenshot of every step in the artifacts folder.
#include "MainFixture.h"

#include "client/zqDovraHelper.h"
#include "main/MainProgram.h"
#include "main/MainUnit.h"
#include "main/zqDocumentViewer.h"
#include "main/zqMainPrompter.h"
#include "main/zqWorkList.h"
#include "platform/db/Database.h"
#include "platform/os/NamedMutex.h"
#include "platform/rtl/Variant.h"
#include "ui/EditEx.h"
#include "ui/zqStatusbar.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTreeWidget>

namespace zq::dovra::test {
namespace {

constexpr char kChild[] = "ZQ_XVFB_CHILD";

// The real dialogs, except that a message box is recorded instead of waiting for a person.
class RecordingPrompter : public TzqMainPrompter
{
public:
    TzqModalResult MessageBox(const TzqMessageBox &Box) override
    {
        boxes.append(Box.Text);
        return mrOk;
    }
    QStringList boxes;
};

class MainRoad : public MainTest
{
protected:
    static QString shot(const QString &step, QWidget *w)
    {
        return saveArtifact(QStringLiteral("main-road-") + step + QStringLiteral(".png"),
                            w->grab().toImage());
    }

    // Runs until the condition holds (processing events), at most a minute; whether it held.
    static bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 60000); }
};

TEST_F(MainRoad, UnderAnXServer)
{
    if (qgetenv(kChild) != "1") {
        // This process runs offscreen: the walk runs in a copy of it under its own X server.
        const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfbRun.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            if (zq::test::runningInCI())
                FAIL() << "required test peer missing: Xvfb and xvfb-run";
            GTEST_SKIP() << "test peer not available: Xvfb and xvfb-run";
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The X platform's session-bus connection keeps a buffer of libdbus to the end of the process.
        const QString suppressions = m_dir.file(QStringLiteral("lsan.supp"));
        QFile supp(suppressions);
        ASSERT_TRUE(supp.open(QIODevice::WriteOnly));
        supp.write("leak:libdbus-1.so\n");
        supp.close();
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(xvfbRun,
                    {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"),
                     QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=MainRoad.UnderAnXServer")});
        ASSERT_TRUE(child.waitForFinished(600000)) << "the walk did not end";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << "the walk under Xvfb failed";
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), u"xcb");

    serveDemo(6);
    if (HasFatalFailure() || IsSkipped())
        return;
    prepareExport();
    // The password reaches the program as scripts/run hands it over: in a file only its owner reads.
    const QString passwordFile = m_dir.file(QStringLiteral("password"));
    {
        QFile f(passwordFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("secret-a\n");
    }
    QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner);
    setStartArguments({QStringLiteral("--ServerUrl=") + m_server->url(), QStringLiteral("--User=alice"),
                       QStringLiteral("--PasswordFile=") + passwordFile,
                       QStringLiteral("--StartScreen=SELECTAPPLICATION")});

    // 1. Log on through the real log-on window, which logs on by itself with the handed password.
    RecordingPrompter prompter;
    TzqMainUnit unit(&prompter);
    QTimer::singleShot(50, [] {
        if (QWidget *logon = QApplication::activeModalWidget())
            shot(QStringLiteral("1-logon"), logon);
    });
    ASSERT_TRUE(unit.Initialization()) << prompter.boxes.join(u'\n').toStdString();
    ASSERT_NE(unit.Core(), nullptr);
    EXPECT_EQ(unit.Core()->UserName, u"alice");

    // 2. The main window opens on the application list.
    {
        TMainForm mainForm(unit.Core(), unit.TranslationManager(), unit.Translation());
        ASSERT_TRUE(mainForm.Created());
        mainForm.resize(1440, 900);
        mainForm.show();
        mainForm.activateWindow();
        ASSERT_TRUE(waitFor([&] { return mainForm.FileFrameVisible(); }))
            << "the start screen lists the applications";
        QTreeWidget *tree = mainForm.AppTreeView();
        const QList<QTreeWidgetItem *> demo =
            tree->findItems(QStringLiteral("Demo Invoices"), Qt::MatchStartsWith | Qt::MatchRecursive);
        ASSERT_EQ(demo.size(), 1);
        tree->setCurrentItem(demo[0]);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(demo[0]).center());
        ASSERT_TRUE(waitFor(
            [&] { return mainForm.findChild<QWidget *>(QStringLiteral("StackCountLabel")) != nullptr; }));
        QTest::qWait(200);
        shot(QStringLiteral("2-application-list"), &mainForm);

        // 3. A double click opens it: the stack lists the demo pages, the viewer shows the first.
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(demo[0]).center());
        ASSERT_TRUE(waitFor([&] {
            return unit.Core()->ActiveApplication.Active && !mainForm.FileFrameVisible();
        })) << prompter.boxes.join(u'\n').toStdString();
        TzqWorkList *stack = mainForm.ListView(QStringLiteral("StackListView"));
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(stack->RowCount(), 7) << "six drawn pages and a delivery note";
        EXPECT_EQ(mainForm.ActivePage(), u"Stack");
        EXPECT_TRUE(mainForm.PageCaption(QStringLiteral("Stack")).endsWith(u"(7)"))
            << mainForm.PageCaption(QStringLiteral("Stack")).toStdString();
        ASSERT_TRUE(waitFor([&] { return mainForm.Viewer()->HasDocument(); })) << "the first page is shown";
        // The page arrives from the server in the cache, and its thumbnail with it.
        const QRect second = stack->visualRect(stack->Items()->index(1, 0));
        QTest::mouseClick(stack->viewport(), Qt::LeftButton, {}, second.center());
        ASSERT_TRUE(waitFor([&] {
            return unit.Core()->ActiveApplication.View.BlobId.toString() == stack->RowId(1) &&
                   mainForm.Viewer()->HasDocument() && !mainForm.Viewer()->Loading();
        }));
        EXPECT_EQ(unit.Core()->ActiveApplication.View.PageId, 2);
        QTest::qWait(500);
        shot(QStringLiteral("3-stack-and-page"), &mainForm);

        // 4. The index mask is typed into: its mandatory fields are supplier and number.
        TzqApplication &app = unit.Core()->ActiveApplication;
        const auto typeInto = [&](const QString &field, const QString &text) {
            const qint32 id = unit.Core()->GetHeaderFieldSchemeFId(field);
            ASSERT_GE(id, 0) << field.toStdString();
            QWidget *edit = app.HeaderFields[id].EditBox;
            ASSERT_NE(edit, nullptr) << field.toStdString();
            ASSERT_TRUE(edit->isVisible()) << field.toStdString();
            QTest::mouseClick(edit, Qt::LeftButton);
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Tab);
        };
        typeInto(QStringLiteral("SUPPLIER"), QStringLiteral("Blue Harbour Logistics"));
        typeInto(QStringLiteral("NUMBER"), QStringLiteral("INV-26017"));
        if (HasFatalFailure())
            return;
        // The date field was entered and left on the way (Tab) and stays empty: nobody chose a date.
        auto *invoiceDate = dynamic_cast<TDateTimePickerEx *>(
            app.HeaderFields[unit.Core()->GetHeaderFieldSchemeFId(QStringLiteral("DATE"))].DateBox.data());
        ASSERT_NE(invoiceDate, nullptr);
        EXPECT_TRUE(invoiceDate->IsBlank());
        shot(QStringLiteral("4-mask-filled"), &mainForm);

        // 5. The first two pages become a binding; the stack keeps the rest.
        stack->clearSelection();
        stack->SetRowSelected(0, true);
        stack->SetRowSelected(1, true);
        mainForm.Action(QStringLiteral("CreateTackButton"))->trigger();
        ASSERT_TRUE(waitFor([&] { return stack->RowCount() == 5; }))
            << prompter.boxes.join(u'\n').toStdString();
        TzqWorkList *bindings = mainForm.ListView(QStringLiteral("BindingsListView"));
        ASSERT_EQ(bindings->RowCount(), app.Options.OpenBindingsAuto ? 3 : 1)
            << "the binding's row, and its pages when bindings open by themselves";
        EXPECT_EQ(bindings->RowKind(0), u"T");
        EXPECT_TRUE(mainForm.PageCaption(QStringLiteral("Bindings")).endsWith(u"(1/2)"))
            << mainForm.PageCaption(QStringLiteral("Bindings")).toStdString();
        // The status bar speaks texts, never the keys of missing ones.
        TzqStatusbar *bar = nullptr;
        for (QWidget *w : mainForm.findChildren<QWidget *>())
            if (auto *found = dynamic_cast<TzqStatusbar *>(w))
                bar = found;
        ASSERT_NE(bar, nullptr);
        for (qint32 i = 0; i < bar->Items().Count(); ++i)
            EXPECT_FALSE(bar->Items()[i]->Text().contains(u"METATAG"))
                << bar->Items()[i]->Text().toStdString();

        // 6. On the Bindings page it opens with its pages below it and its data in the mask.
        mainForm.ActivatePage(QStringLiteral("Bindings"));
        ASSERT_TRUE(waitFor([&] { return !app.View.TackId.isEmpty() && bindings->RowCount() == 3; }))
            << prompter.boxes.join(u'\n').toStdString();
        EXPECT_EQ(unit.Core()->IndexMask.GetFieldValue(QStringLiteral("NUMBER")).toString(), u"INV-26017");
        EXPECT_TRUE(invoiceDate->IsBlank()) << "the binding was stored without a date";
        ASSERT_TRUE(
            waitFor([&] { return mainForm.Viewer()->HasDocument() && !mainForm.Viewer()->Loading(); }));
        QTest::qWait(300);
        shot(QStringLiteral("5-binding-open"), &mainForm);
        typeInto(QStringLiteral("AMOUNT"), QStringLiteral("510"));
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(mainForm.Action(QStringLiteral("SaveTackButton"))->isEnabled());
        mainForm.Action(QStringLiteral("SaveTackButton"))->trigger();

        // 7. Released, it leaves the workstation for the server's processing queue.
        ASSERT_TRUE(mainForm.Action(QStringLiteral("OkayButton"))->isEnabled());
        mainForm.Action(QStringLiteral("OkayButton"))->trigger();
        ASSERT_TRUE(waitFor([&] { return bindings->RowCount() == 0; }))
            << prompter.boxes.join(u'\n').toStdString();
        EXPECT_EQ(mainForm.ActivePage(), u"Stack") << "no binding left in a capture application";
        {
            db::Connection queue(m_cs);
            queue.Open();
            QSqlQuery rows(queue.Database());
            ASSERT_TRUE(rows.exec(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0")));
            ASSERT_TRUE(rows.next());
            EXPECT_EQ(rows.value(0).toInt(), 1) << "the document is in the processing queue";
        }
        QTest::qWait(300);
        shot(QStringLiteral("6-released"), &mainForm);

        // 8. File > Open shows the counts as they are now: five pages left on the stack.
        mainForm.Action(QStringLiteral("OpenApplicationButton"))->trigger();
        ASSERT_TRUE(waitFor([&] { return mainForm.FileFrameVisible(); }));
        const QList<QTreeWidgetItem *> again =
            tree->findItems(QStringLiteral("Demo Invoices"), Qt::MatchStartsWith | Qt::MatchRecursive);
        ASSERT_EQ(again.size(), 1);
        tree->setCurrentItem(again[0]);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(again[0]).center());
        auto *stackCount = mainForm.findChild<QLabel *>(QStringLiteral("StackCountLabel"));
        ASSERT_NE(stackCount, nullptr);
        EXPECT_TRUE(waitFor([&] { return stackCount->text() == u"5"; })) << stackCount->text().toStdString();
        shot(QStringLiteral("7-open-counts"), &mainForm);

        mainForm.close();
    }
    unit.Finalization();
    EXPECT_TRUE(prompter.boxes.isEmpty()) << prompter.boxes.join(u'\n').toStdString();
}

} // namespace
} // namespace zq::dovra::test
