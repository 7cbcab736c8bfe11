// The binding shown is the binding edited: the mask on the Bindings page holds the shown binding's
// own values, what the operator changed there is saved or asked about before it goes, and nothing
// of another page or another binding is ever saved under a binding's id.
#include "MainFixture.h"

#include "client/zqDovraHelper.h"
#include "main/MainUnit.h"
#include "main/zqWorkList.h"
#include "platform/rtl/Exceptions.h"
#include "ui/zqPanel.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

namespace zq::dovra::test {
namespace {

class BindingShownTest : public MainTest
{
protected:
    // The demo application with Pages pages (and the delivery note) open in a shown window, logged
    // on as User.
    bool open(int Pages, const QString &User = QStringLiteral("alice"),
              const QString &Password = QStringLiteral("secret-a"))
    {
        serveDemo(Pages);
        if (HasFatalFailure() || IsSkipped())
            return false;
        prepareExport();
        m_core = loggedOnCore(User, Password);
        m_core->LoadYonxQueues();
        m_window = std::make_unique<TMainForm>(m_core.get(), nullptr, nullptr);
        m_window->resize(1280, 800);
        m_window->show();
        m_window->LoadApplication(kDemoQueueId, QString());
        return m_core->ActiveApplication.Active;
    }
    void TearDown() override
    {
        m_window.reset();
        m_core.reset();
        MainTest::TearDown();
    }
    TzqWorkList *list(const char *Name) const { return m_window->ListView(QString::fromLatin1(Name)); }
    qint32 fieldId(const char *Name) { return m_core->GetHeaderFieldSchemeFId(QString::fromLatin1(Name)); }
    QLineEdit *edit(const char *Name)
    {
        return qobject_cast<QLineEdit *>(
            m_core->ActiveApplication.HeaderFields[fieldId(Name)].EditBox.data());
    }
    // Typed by the operator into a header field, over what it held.
    void type(const char *Name, const QString &Text)
    {
        QLineEdit *box = edit(Name);
        ASSERT_NE(box, nullptr);
        box->selectAll();
        QTest::keyClicks(box, Text);
    }
    QString shown(const char *Name) { return edit(Name) ? edit(Name)->text() : QStringLiteral("(no box)"); }
    // A binding of the stack's first page with this supplier; its id.
    TIdType bind(const QString &Supplier)
    {
        TzqWorkList *stack = list("StackListView");
        stack->clearSelection();
        stack->SetRowSelected(0, true);
        m_core->IndexMask.SetHeaderFieldValue(fieldId("SUPPLIER"), Supplier);
        m_core->IndexMask.SetHeaderFieldValue(fieldId("NUMBER"), QStringLiteral("INV-1"));
        (void)m_core->IndexMask.CheckIndexMask(true, true, true, -1);
        const qint32 before = m_core->GetTackCount();
        m_window->CreateTack(false, false);
        EXPECT_EQ(m_core->GetTackCount(), before + 1);
        TzqWorkList *bindings = list("BindingsListView");
        for (qint32 row = bindings->RowCount() - 1; row >= 0; --row)
            if (bindings->RowKind(row) == u"T")
                return TIdType(bindings->RowId(row));
        return TIdType();
    }
    qint32 rowOf(const TIdType &Tack) const
    {
        TzqWorkList *bindings = list("BindingsListView");
        for (qint32 row = 0; row < bindings->RowCount(); ++row)
            if (bindings->RowKind(row) == u"T" && bindings->RowId(row) == Tack.toString())
                return row;
        return -1;
    }
    // The binding's supplier as the server holds it.
    QString storedSupplier(const TIdType &Tack)
    {
        const TDocumentQueueRecord stored = m_core->YonxClient->LoadTackDocument(Tack, QString(), false);
        for (const TzqMetaField &m : stored.MetaData)
            if (m.IntField == u"SUPPLIER")
                return m.Value;
        return QString();
    }
    bool saveOffered() { return m_window->Action(QStringLiteral("SaveTackButton"))->isEnabled(); }

    std::unique_ptr<ScriptedCore> m_core;
    std::unique_ptr<TMainForm> m_window;
};

// Back on the Bindings page after a click on the open binding's row (no page focused) and typing
// on the Stack page, the mask shows the open binding as stored, unchanged. Making a binding and
// answering No when leaving the Bindings page leave nothing marked either.
TEST_F(BindingShownTest, ComingBackToBindingsShowsTheOpenBindingsOwnValues)
{
    ASSERT_TRUE(open(2));
    TzqView &view = m_core->ActiveApplication.View;
    type("SUPPLIER", QStringLiteral("Typed"));
    ASSERT_TRUE(view.IndexChanged) << "typing marks the mask";
    const TIdType tack = bind(QStringLiteral("Kestrel"));
    ASSERT_FALSE(tack.isEmpty());
    EXPECT_FALSE(view.IndexChanged) << "the typing went into the new binding";

    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_EQ(view.TackId, tack);
    EXPECT_EQ(shown("SUPPLIER"), u"Kestrel");
    // The operator clicks the open binding's own row: nothing is loaded, no page is focused.
    TzqWorkList *bindings = list("BindingsListView");
    bindings->SetCurrentRow(rowOf(tack), QItemSelectionModel::ClearAndSelect);
    Q_EMIT bindings->RowShowRequested(rowOf(tack));
    ASSERT_EQ(bindings->RowKind(bindings->currentIndex().row()), u"T");

    // An edit answered with No on the way to the Stack page is dropped, and nothing stays marked.
    type("SUPPLIER", QStringLiteral("Dropped"));
    ASSERT_TRUE(view.IndexChanged);
    m_host.answer = mrNo;
    const qsizetype asked = m_host.boxes.size();
    m_window->ActivatePage(QStringLiteral("Stack"));
    ASSERT_EQ(m_window->ActivePage(), u"Stack");
    EXPECT_EQ(m_host.boxes.size(), asked + 1) << "the save question";
    EXPECT_FALSE(view.IndexChanged);

    type("SUPPLIER", QStringLiteral("For the next binding"));
    ASSERT_TRUE(view.IndexChanged);
    m_window->ActivatePage(QStringLiteral("Bindings"));
    EXPECT_EQ(view.TackId, tack);
    EXPECT_EQ(shown("SUPPLIER"), u"Kestrel") << "the open binding's own value, not the Stack page's";
    EXPECT_FALSE(view.IndexChanged);
    m_window->SetButtonStates();
    EXPECT_FALSE(saveOffered());
    EXPECT_EQ(storedSupplier(tack), u"Kestrel");
}

// A binding whose document cannot be loaded (another workstation holds it) never shows the values
// of the binding shown before under its id: no binding is shown and the mask is empty; once it is
// free, the next try shows it from the server.
TEST_F(BindingShownTest, ABindingThatFailsToLoadShowsNoOtherBindingsValues)
{
    ASSERT_TRUE(open(2));
    TzqView &view = m_core->ActiveApplication.View;
    const TIdType first = bind(QStringLiteral("Kestrel"));
    const TIdType second = bind(QStringLiteral("Osprey"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_EQ(view.TackId, first);
    ASSERT_EQ(shown("SUPPLIER"), u"Kestrel");

    // Another workstation of the same user shows the second binding: the server holds it there.
    TzqYonxClientTools other(m_server->url());
    other.UserName = QStringLiteral("alice");
    other.Password = QStringLiteral("secret-a");
    ASSERT_TRUE(other.CreateSession()) << other.Message.toStdString();
    ASSERT_FALSE(other.OpenTackDocument(second, QString()).Id.isEmpty());
    TzqWorkList *bindings = list("BindingsListView");
    const QString raised = [&] {
        try {
            (void)m_core->ToggleTack(bindings->Items(), second, true, false);
        } catch (const rtl::Exception &e) {
            return e.Message.isEmpty() ? QStringLiteral("<raised>") : e.Message;
        }
        return QString();
    }();
    EXPECT_FALSE(raised.isEmpty()) << "the failure is reported";
    EXPECT_TRUE(view.TackId.isEmpty()) << view.TackId.toString().toStdString();
    EXPECT_EQ(shown("SUPPLIER"), QString());
    EXPECT_FALSE(view.IndexChanged);
    m_window->SetButtonStates();
    EXPECT_FALSE(saveOffered());
    EXPECT_EQ(storedSupplier(first), u"Kestrel");
    EXPECT_EQ(storedSupplier(second), u"Osprey");

    // Freed there, it is shown here from the server.
    other.CloseSession();
    EXPECT_EQ(m_core->ToggleTack(bindings->Items(), second, true, false), 1);
    EXPECT_EQ(view.TackId, second);
    EXPECT_EQ(shown("SUPPLIER"), u"Osprey");
}

// Refresh on the Bindings page with an unsaved edit asks the save question: Cancel keeps the edit
// and the bindings as they are, Yes saves it before the list is read anew.
TEST_F(BindingShownTest, RefreshWithUnsavedEditsAsksTheSaveQuestion)
{
    ASSERT_TRUE(open(2));
    TzqView &view = m_core->ActiveApplication.View;
    const TIdType tack = bind(QStringLiteral("Kestrel"));
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_EQ(view.TackId, tack);
    type("SUPPLIER", QStringLiteral("Heron"));
    ASSERT_TRUE(view.IndexChanged);
    m_window->SetButtonStates();
    QAction *refresh = m_window->Action(QStringLiteral("RefreshTackButton"));
    ASSERT_TRUE(refresh->isEnabled());

    m_host.answer = mrCancel;
    qsizetype asked = m_host.boxes.size();
    refresh->trigger();
    EXPECT_EQ(m_host.boxes.size(), asked + 1) << "the save question";
    EXPECT_TRUE(view.IndexChanged);
    EXPECT_EQ(view.TackId, tack);
    EXPECT_EQ(shown("SUPPLIER"), u"Heron");
    EXPECT_EQ(storedSupplier(tack), u"Kestrel");

    // While the list is read anew the page panel says so in place of the bindings.
    auto *blobPanel = m_window->findChild<TzqPanel *>(QStringLiteral("BlobPanel"));
    QWidget *bindingsPanel = m_window->findChild<QWidget *>(QStringLiteral("BindingsPanel"));
    ASSERT_TRUE(blobPanel && bindingsPanel);
    ASSERT_TRUE(bindingsPanel->isVisible());
    m_host.answer = mrYes;
    asked = m_host.boxes.size();
    refresh->trigger();
    EXPECT_EQ(m_host.boxes.size(), asked + 1);
    EXPECT_EQ(blobPanel->Caption(), u"Please wait...");
    EXPECT_TRUE(bindingsPanel->isVisible());
    EXPECT_EQ(storedSupplier(tack), u"Heron");
    EXPECT_FALSE(view.IndexChanged);
    EXPECT_EQ(view.TackId, tack);
    EXPECT_EQ(shown("SUPPLIER"), u"Heron");
}

// A user who may edit notes but not save bindings: the server would store a saved document's note
// alone. The save question's Yes tells the operator that the values were not saved; they stay in
// the mask, marked, and neither the server nor the cached document holds them.
TEST_F(BindingShownTest, ASaveTheServerWouldTakeOnlyInPartKeepsTheValuesMarked)
{
    m_beforeServe = [this] {
        QByteArray out;
        ASSERT_EQ(
            zq::test::runQueueServer({QStringLiteral("--database"), m_cs, QStringLiteral("--add-user"),
                                      QStringLiteral("carol"), QStringLiteral("--rights"),
                                      QStringLiteral("Application_Select,Application_Close,Bindings_Create,"
                                                     "Bindings_Refresh,Notes_Create,Notes_Edit,Notes_Delete"),
                                      QStringLiteral("--applications"), QStringLiteral("*")},
                                     "secret-c\n", &out),
            0)
            << out.constData();
    };
    ASSERT_TRUE(open(2, QStringLiteral("carol"), QStringLiteral("secret-c")));
    ASSERT_FALSE(m_core->Permissions.Bindings_Save);
    TzqView &view = m_core->ActiveApplication.View;
    const TIdType tack = bind(QStringLiteral("Kestrel"));
    ASSERT_FALSE(tack.isEmpty());
    m_window->ActivatePage(QStringLiteral("Bindings"));
    ASSERT_EQ(view.TackId, tack);
    type("SUPPLIER", QStringLiteral("Heron"));
    ASSERT_TRUE(view.IndexChanged);

    m_host.answer = mrYes;
    const qsizetype asked = m_host.boxes.size();
    m_window->ActivatePage(QStringLiteral("Stack"));
    ASSERT_GE(m_host.boxes.size(), asked + 2) << "the question, then what became of the answer";
    EXPECT_TRUE(m_host.boxes.last().Text.contains(u"not saved")) << m_host.boxes.last().Text.toStdString();
    EXPECT_EQ(m_window->ActivePage(), u"Bindings") << "the edits stay where they were made";
    EXPECT_TRUE(view.IndexChanged);
    EXPECT_EQ(shown("SUPPLIER"), u"Heron");
    EXPECT_EQ(storedSupplier(tack), u"Kestrel");
    const TDocumentQueueRecord cached =
        m_core->YonxClient->LoadTackDocument(tack, m_core->GetDocCacheFilePath(tack), true);
    for (const TzqMetaField &m : cached.MetaData) {
        if (m.IntField == u"SUPPLIER") {
            EXPECT_EQ(m.Value, u"Kestrel") << "the cached document is the stored one";
        }
    }
}

// The single-page recognition waits for its page's results while the window goes on: results
// that come after the operator moved to another page are dropped; those of the page still shown
// fill the mask.
TEST_F(BindingShownTest, SinglePageResultsGoToThePageAskedForOrAreDropped)
{
    ASSERT_TRUE(open(2));
    TzqApplication &app = m_core->ActiveApplication;
    TzqWorkList *stack = list("StackListView");
    // Both pages are shown below, and no thread fetches them once the threads are stopped.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dovra::TzqBlob first, second;
            return m_core->GetBlobInfoStructure(TIdType(stack->RowId(0)), first) && first.Cached &&
                   m_core->GetBlobInfoStructure(TIdType(stack->RowId(1)), second) && second.Cached;
        },
        60000));
    m_core->StopCompilerThreads(); // the test writes the results
    app.RecognitionScheme.Zones.append(TzqRecognitionSchemeZone{QStringLiteral("Z"), {}, {}, true, {}});
    app.HeaderFieldScheme[fieldId("SUPPLIER")].RecoSchemeField = QStringLiteral("Z");
    const auto resultsOf = [&](qint32 Row) {
        const TIdType page(stack->RowId(Row));
        return m_core->GetBlobCachePath(page) + page.toString().trimmed() + QStringLiteral("_reco.xml");
    };
    const auto deliver = [](const QString &File, const QString &Value) {
        QFile f(File);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QStringLiteral("<?xml version=\"1.0\"?><zqFormRecognition><Zone Id=\"Z\">%1</Zone>"
                                   "</zqFormRecognition>")
                        .arg(Value)
                        .toUtf8());
    };
    for (const qint32 row : {0, 1})
        QFile::remove(resultsOf(row));
    m_window->ViewBlobItem(stack, 0, false);
    ASSERT_EQ(app.View.BlobId.toString(), stack->RowId(0));
    type("SUPPLIER", QStringLiteral("Typed"));

    // Asked for the first page; the operator moves on before its results come.
    QTimer::singleShot(0, m_window.get(), [&] {
        m_window->ViewBlobItem(stack, 1, false);
        deliver(resultsOf(0), QStringLiteral("Late"));
    });
    m_window->SinglePageRecoMItemClick();
    EXPECT_EQ(app.View.BlobId.toString(), stack->RowId(1));
    EXPECT_EQ(shown("SUPPLIER"), u"Typed") << "the first page's results are not the second's";

    // Asked for the page shown, which stays: its results fill the mask.
    QTimer::singleShot(0, m_window.get(), [&] { deliver(resultsOf(1), QStringLiteral("Osprey")); });
    m_window->SinglePageRecoMItemClick();
    EXPECT_EQ(shown("SUPPLIER"), u"Osprey");
}

// A page not in the cache while no compiler thread runs would never come: the window says so at
// once and keeps the page it shows. With the threads running again the page comes.
TEST_F(BindingShownTest, APageNoThreadCanFetchIsNamedInsteadOfWaitedFor)
{
    ASSERT_TRUE(open(2));
    const TzqView &view = m_core->ActiveApplication.View;
    TzqWorkList *stack = list("StackListView");
    ASSERT_EQ(view.BlobId.toString(), stack->RowId(0));
    const TIdType page(stack->RowId(1));
    m_core->StopCompilerThreads();
    {
        rtl::WriteLock lock(m_core->BlobLock);
        const qint32 slot = m_core->GetBlobIntId(page);
        ASSERT_GE(slot, 0);
        m_core->Blobs[slot].Cached = false;
    }
    const qsizetype asked = m_host.boxes.size();
    m_window->ViewBlobItem(stack, 1, false);
    ASSERT_EQ(m_host.boxes.size(), asked + 1);
    EXPECT_TRUE(m_host.boxes.last().Text.contains(u"no compiler thread"))
        << m_host.boxes.last().Text.toStdString();
    EXPECT_EQ(view.BlobId.toString(), stack->RowId(0));

    m_core->StartCompilerThreads();
    m_window->ViewBlobItem(stack, 1, false);
    EXPECT_EQ(view.BlobId, page);
    EXPECT_EQ(m_host.boxes.size(), asked + 1);
}

// A page whose download keeps failing while the compiler threads run: the window stops waiting at
// the next failure, names it, and keeps the page it shows and the list as they are. Once the page
// can be fetched again it comes.
TEST_F(BindingShownTest, APageThatCannotBeFetchedEndsTheWaitWithTheReason)
{
    ASSERT_TRUE(open(2));
    TzqApplication &app = m_core->ActiveApplication;
    const TzqView &view = app.View;
    TzqWorkList *stack = list("StackListView");
    ASSERT_EQ(view.BlobId.toString(), stack->RowId(0));
    const qint32 rows = stack->RowCount();
    const TIdType page(stack->RowId(1));
    TzqBlob blob;
    ASSERT_TRUE(m_core->GetBlobInfoStructure(page, blob));
    const QString file = m_core->GetBlobCachePath(page) + page.toString() + blob.Extension;
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(file); }, 60000));

    // The page's cache folder cannot be made: a file stands in its place.
    const QString folder = QFileInfo(file).absolutePath();
    const QString aside = folder + QStringLiteral(".aside");
    m_core->StopCompilerThreads();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().rename(folder, aside));
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    {
        rtl::WriteLock lock(m_core->BlobLock);
        const qint32 slot = m_core->GetBlobIntId(page);
        ASSERT_GE(slot, 0);
        m_core->Blobs[slot].Cached = false;
    }
    m_core->StartCompilerThreads();
    // Without an end to the wait, the application closing would end it.
    bool watchdog = false;
    QTimer stop;
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, [&] {
        watchdog = true;
        app.Active = false;
    });
    stop.start(120000);
    const qsizetype asked = m_host.boxes.size();
    m_window->ViewBlobItem(stack, 1, false);
    stop.stop();
    if (watchdog)
        app.Active = true;
    EXPECT_FALSE(watchdog) << "the window waited for the page without end";
    ASSERT_EQ(m_host.boxes.size(), asked + 1);
    EXPECT_TRUE(m_host.boxes.last().Text.contains(u"could not be fetched"))
        << m_host.boxes.last().Text.toStdString();
    EXPECT_EQ(view.BlobId.toString(), stack->RowId(0));
    EXPECT_EQ(stack->RowCount(), rows);
    EXPECT_EQ(stack->RowId(1), page.toString());

    m_core->StopCompilerThreads();
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(aside, folder));
    m_core->StartCompilerThreads();
    m_window->ViewBlobItem(stack, 1, false);
    EXPECT_EQ(view.BlobId, page);
    EXPECT_EQ(m_host.boxes.size(), asked + 1);
}

} // namespace
} // namespace zq::dovra::test
