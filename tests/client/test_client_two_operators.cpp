// Two operators of two users on one shared application of the local queue server, each with a
// client core of their own whose background threads cache the bindings list.
#include "TackFixture.h"

#include "support/Raised.h"

#include <QtCore/QDir>

namespace zq::dovra::test {
namespace {

using rtl::Variant;

constexpr qint32 kNoteFieldIndex = 1;

QString storedNoteOf(const TDocumentQueueRecord &Document)
{
    for (const TzqMetaField &m : Document.MetaData)
        if (m.IntField == u"NOTE")
            return m.Value;
    return QStringLiteral("<none>");
}

class TwoOperatorsTest : public TackTest
{
protected:
    void TearDown() override
    {
        if (m_other) {
            m_other->StopCompilerThreads();
            m_other.reset();
        }
        TackTest::TearDown();
    }

    // Carol's core on the application alice opened, with a data folder of its own.
    TzqDovraTools &openAsCarol() { return openAs(QStringLiteral("carol"), QStringLiteral("secret-c")); }

    // A second core of User on the application alice opened, with a data folder of its own.
    TzqDovraTools &openAs(const QString &User, const QString &Password)
    {
        logOnAs(User, Password);
        m_otherHost.logOn = m_host.logOn;
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.file(QStringLiteral("data-carol"))));
        m_other = makeCore();
        qputenv("XDG_DATA_HOME", data);
        m_other->WindowHost = &m_otherHost;
        m_other->Translation = &m_translation;
        EXPECT_TRUE(m_other->Login());
        EXPECT_TRUE(m_other->Initialize());
        m_otherHost.canvas = new QWidget(m_window.get());
        m_other->LoadYonxQueues();
        m_other->LoadApplication(kInvoices, QString(), true);
        m_other->PrepareIndexMask(true);
        return *m_other;
    }

    // A binding of one new page with the note; its id.
    TIdType binding(TzqDovraTools &Core, const QString &Note)
    {
        const QStringList before = stackPages(Core);
        Core.ImportBlobs(Core.ComponentPool.StackListView, pageFiles(1, Note), false);
        QStringList pages = stackPages(Core);
        for (const QString &p : before)
            pages.removeAll(p);
        select(Core, pages);
        Core.IndexMask.SetHeaderFieldValue(kNoteFieldIndex, Note);
        TIdType tack;
        EXPECT_TRUE(Core.CreateTack(tack));
        return tack;
    }

    static QString nameOf(TzqDovraTools &Core, const TIdType &Tack)
    {
        TzqTack t;
        EXPECT_TRUE(Core.GetTackInfoStructure(Tack, t));
        return t.Subject;
    }

    // Every binding of the list cached by the core's background threads.
    static bool allCached(TzqDovraTools &Core)
    {
        rtl::ReadLock lock(Core.TackLock);
        qint32 active = 0;
        for (const TzqTack &t : std::as_const(Core.Tacks)) {
            if (!t.Active)
                continue;
            ++active;
            if (!t.Cached)
                return false;
        }
        return active > 0;
    }

    static void showList(TzqDovraTools &Core)
    {
        Core.RefreshTacks();
        Core.LoadTackListView(Core.ComponentPool.BindingsListView);
    }

    static qint32 show(TzqDovraTools &Core, const TIdType &Tack)
    {
        return Core.ToggleTack(Core.ComponentPool.BindingsListView, Tack, true, false);
    }

    TzqYonxClientTools &server() { return client(); }

    // Core lists the page as From does.
    static void seen(TzqDovraTools &Core, TzqDovraTools &From, const TIdType &Page)
    {
        TzqBlob b;
        ASSERT_TRUE(From.GetBlobInfoStructure(Page, b));
        Core.AddBlob(b.Id, b.TackId, b.SortId, b.Name, b.Extension, b.MimeType, b.Size, b.Date, b.State,
                     false);
    }

    // Alice's core on the application, with carol as a second user of every right.
    std::unique_ptr<TzqDovraTools> openAsAlice()
    {
        return open([this] {
            prepareExport();
            QByteArray out;
            ASSERT_EQ(zq::test::runQueueServer({QStringLiteral("--database"), m_cs,
                                                QStringLiteral("--add-user"), QStringLiteral("carol"),
                                                QStringLiteral("--rights"), QStringLiteral("all"),
                                                QStringLiteral("--applications"), QStringLiteral("*")},
                                               "secret-c\n", &out),
                      0)
                << out.constData();
        });
    }

    HookWindowHost m_otherHost;
    std::unique_ptr<TzqDovraTools> m_other;
};

TEST_F(TwoOperatorsTest, TwoOperatorsWorkOnOneApplicationWithoutTakingEachOthersBindings)
{
    auto alice = open([this] {
        prepareExport();
        QByteArray out;
        ASSERT_EQ(zq::test::runQueueServer({QStringLiteral("--database"), m_cs, QStringLiteral("--add-user"),
                                            QStringLiteral("carol"), QStringLiteral("--rights"),
                                            QStringLiteral("all"), QStringLiteral("--applications"),
                                            QStringLiteral("*")},
                                           "secret-c\n", &out),
                  0)
            << out.constData();
    });
    if (!alice)
        return;
    TzqDovraTools &carol = openAsCarol();
    ASSERT_FALSE(HasFailure());
    const TIdType forAlice = binding(*alice, QStringLiteral("alice-1"));
    const TIdType forCarol = binding(*alice, QStringLiteral("carol-1"));
    const TIdType stale = binding(*alice, QStringLiteral("stale-1"));
    const TIdType last = binding(*alice, QStringLiteral("last-1"));
    const TIdType spare = binding(*alice, QStringLiteral("spare-1"));

    // Both lists are cached in the background, as each operator's program does.
    for (TzqDovraTools *core : {alice.get(), &carol}) {
        showList(*core);
        core->MaxThreads = 2;
        core->StartCompilerThreads();
    }
    ASSERT_TRUE(waitFor([&] { return allCached(*alice) && allCached(carol); }))
        << alice->DevLog->Text().toStdString() << carol.DevLog->Text().toStdString();

    // Each opens, saves and releases a binding the other is not showing.
    ASSERT_EQ(show(*alice, forAlice), 1);
    ASSERT_EQ(show(carol, forCarol), 1);
    EXPECT_EQ(alice->IndexMask.GetDirectFieldValue(QStringLiteral("NOTE"), true).toString(), u"alice-1");
    EXPECT_EQ(carol.IndexMask.GetDirectFieldValue(QStringLiteral("NOTE"), true).toString(), u"carol-1");
    alice->IndexMask.SetHeaderFieldValue(kNoteFieldIndex, QStringLiteral("alice-2"));
    carol.IndexMask.SetHeaderFieldValue(kNoteFieldIndex, QStringLiteral("carol-2"));
    EXPECT_TRUE(alice->UpdateTack(forAlice, true));
    EXPECT_TRUE(carol.UpdateTack(forCarol, true));
    EXPECT_EQ(storedNoteOf(server().LoadTackDocument(forAlice, QString(), false)), u"alice-2");
    EXPECT_EQ(storedNoteOf(server().LoadTackDocument(forCarol, QString(), false)), u"carol-2");

    // The binding on the other's screen is refused with a message naming it, and nothing of it
    // stays to be written.
    const QString shownByCarol = nameOf(*alice, forCarol);
    EXPECT_EQ(zq::test::raised([&] { show(*alice, forCarol); }),
              QStringLiteral("BINDINGHELDBYOTHER|") + shownByCarol);
    EXPECT_TRUE(alice->ActiveApplication.View.TackId.isEmpty());
    EXPECT_FALSE(alice->ActiveApplication.View.IndexChanged);
    EXPECT_EQ(storedNoteOf(server().LoadTackDocument(forCarol, QString(), false)), u"carol-2");

    EXPECT_TRUE(carol.ExportOneTack(forCarol, false));
    ASSERT_EQ(show(*alice, forAlice), 1);
    EXPECT_TRUE(alice->ExportOneTack(forAlice, false));

    // Carol's list still names the binding alice released: opening it says so and drops it.
    const QString releasedByAlice = nameOf(carol, forAlice);
    EXPECT_EQ(zq::test::raised([&] { show(carol, forAlice); }),
              QStringLiteral("BINDINGGONE|") + releasedByAlice);
    TzqTack gone;
    EXPECT_FALSE(carol.GetTackInfoStructure(forAlice, gone));
    EXPECT_LT(TzqDovraTools::GetTackListViewItem(forAlice, carol.ComponentPool.BindingsListView), 0);

    // A save over a newer stored version is refused, and the mask keeps its edits. Alice's
    // session lets go of the binding she shows (as a lost lock would), carol saves it meanwhile.
    ASSERT_EQ(show(*alice, stale), 1);
    alice->YonxClient->OpenTackDocument(spare, QString());
    ASSERT_EQ(show(carol, stale), 1);
    carol.IndexMask.SetHeaderFieldValue(kNoteFieldIndex, QStringLiteral("stale-carol"));
    EXPECT_TRUE(carol.UpdateTack(stale, true));
    ASSERT_EQ(show(carol, last), 1);
    alice->IndexMask.SetHeaderFieldValue(kNoteFieldIndex, QStringLiteral("stale-alice"));
    alice->ActiveApplication.View.IndexChanged = true;
    EXPECT_EQ(zq::test::raised([&] { (void)alice->UpdateTack(stale, true); }),
              QStringLiteral("BINDINGCHANGEDBYOTHER|") + nameOf(*alice, stale));
    EXPECT_TRUE(alice->ActiveApplication.View.IndexChanged);
    EXPECT_EQ(alice->IndexMask.GetDirectFieldValue(QStringLiteral("NOTE"), true).toString(), u"stale-alice");
    EXPECT_EQ(storedNoteOf(server().LoadTackDocument(stale, QString(), false)), u"stale-carol");

    // Closing the application frees its binding for the other.
    alice->ActiveApplication.View.IndexChanged = false;
    EXPECT_EQ(zq::test::raised([&] { show(*alice, last); }),
              QStringLiteral("BINDINGHELDBYOTHER|") + nameOf(*alice, last));
    carol.StopCompilerThreads();
    carol.CloseApplication(false);
    ASSERT_EQ(show(*alice, last), 1);
    EXPECT_EQ(alice->IndexMask.GetDirectFieldValue(QStringLiteral("NOTE"), true).toString(), u"last-1");
    alice->StopCompilerThreads();
}

// A binding released elsewhere: moving to it names it gone; only when the operator had changed it
// in the mask and the save found it gone does the message say the changes are lost.
TEST_F(TwoOperatorsTest, ABindingGoneElsewhereNamesLostChangesOnlyWhenThereWereAny)
{
    auto alice = openAsAlice();
    if (!alice)
        return;
    TzqDovraTools &carol = openAsCarol();
    ASSERT_FALSE(HasFailure());
    const TIdType untouched = binding(*alice, QStringLiteral("untouched-1"));
    const TIdType edited = binding(*alice, QStringLiteral("edited-1"));
    const TIdType spare = binding(*alice, QStringLiteral("spare-1"));
    for (TzqDovraTools *core : {alice.get(), &carol}) {
        showList(*core);
        core->MaxThreads = 2;
        core->StartCompilerThreads();
    }
    ASSERT_TRUE(waitFor([&] { return allCached(*alice) && allCached(carol); }));

    ASSERT_EQ(show(*alice, untouched), 1);
    EXPECT_TRUE(alice->ExportOneTack(untouched, false));
    carol.ActiveApplication.View.IndexChanged = false;
    const QString untouchedName = nameOf(carol, untouched);
    EXPECT_EQ(zq::test::raised([&] { show(carol, untouched); }),
              QStringLiteral("BINDINGGONE|") + untouchedName);

    // Carol changes the binding she shows; her session lets go of it (as a lost lock would) and
    // alice releases it.
    ASSERT_EQ(show(carol, edited), 1);
    carol.IndexMask.SetHeaderFieldValue(kNoteFieldIndex, QStringLiteral("edited-carol"));
    carol.ActiveApplication.View.IndexChanged = true;
    carol.YonxClient->OpenTackDocument(spare, QString());
    ASSERT_EQ(show(*alice, edited), 1);
    EXPECT_TRUE(alice->ExportOneTack(edited, false));
    const QString editedName = nameOf(carol, edited);
    EXPECT_EQ(zq::test::raised([&] { (void)carol.UpdateTack(edited, true); }),
              QStringLiteral("BINDINGGONEUNSAVED|") + editedName);
    carol.StopCompilerThreads();
    alice->StopCompilerThreads();
}

TEST_F(TwoOperatorsTest, APageTheOtherOperatorBoundIsRefusedByNameAndLeavesTheStack)
{
    auto alice = openAsAlice();
    if (!alice)
        return;
    alice->ImportBlobs(alice->ComponentPool.StackListView, pageFiles(2, QStringLiteral("shared")), false);
    const QStringList pages = stackPages(*alice);
    ASSERT_EQ(pages.size(), 2);
    TzqDovraTools &carol = openAsCarol();
    ASSERT_FALSE(HasFailure());
    // Carol's stack lists the pages as alice's did (a stack both work from).
    for (const QString &p : pages)
        seen(carol, *alice, TIdType(p));
    TzqDovraList *stack = carol.ComponentPool.StackListView;
    carol.LoadBlobListView(stack, zqQS_Idle, true, false, -1, QByteArray());
    ASSERT_GE(TzqDovraTools::GetBlobListIndexFromListView(TIdType(pages.at(0)), stack), 0);
    TzqBlob taken;
    ASSERT_TRUE(carol.GetBlobInfoStructure(TIdType(pages.at(0)), taken));

    // Alice binds the first page; carol, who still sees it on her stack, binds both.
    select(*alice, {pages.at(0)});
    TIdType tack;
    ASSERT_TRUE(alice->CreateTack(tack));
    select(carol, pages);
    carol.IndexMask.SetHeaderFieldValue(kNoteFieldIndex, QStringLiteral("carol-late"));
    TIdType refused;
    EXPECT_EQ(zq::test::raised([&] { (void)carol.CreateTack(refused); }),
              QStringLiteral("PAGETAKENBYOTHER|") + taken.Name);
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_EQ(stackPages(carol), QStringList{pages.at(1)});
    EXPECT_EQ(carol.GetBlobIntId(TIdType(pages.at(0))), -1);
    EXPECT_LT(TzqDovraTools::GetBlobListIndexFromListView(TIdType(pages.at(0)), stack), 0);
    EXPECT_GE(TzqDovraTools::GetBlobListIndexFromListView(TIdType(pages.at(1)), stack), 0);
    EXPECT_EQ(carol.IndexMask.GetDirectFieldValue(QStringLiteral("NOTE"), true).toString(), u"carol-late");

    // The page left is hers to bind.
    select(carol, {pages.at(1)});
    TIdType made;
    EXPECT_TRUE(carol.CreateTack(made));
    EXPECT_FALSE(made.isEmpty());
}

TEST_F(TwoOperatorsTest, APageTheOtherOperatorReleasedIsDroppedAndNotAskedForAgain)
{
    auto alice = openAsAlice();
    if (!alice)
        return;
    const TIdType tack = binding(*alice, QStringLiteral("released-1"));
    TIdType page;
    for (const TzqBlob &b : std::as_const(alice->Blobs))
        if (b.Active && b.TackId == tack)
            page = b.Id;
    ASSERT_FALSE(page.isEmpty());
    TzqDovraTools &carol = openAsCarol();
    ASSERT_FALSE(HasFailure());
    // Carol's list shows the binding's page as it was when she loaded it.
    seen(carol, *alice, page);
    ASSERT_GE(carol.GetBlobIntId(page), 0);
    TzqDovraList *bindings = carol.ComponentPool.BindingsListView;
    showList(carol);
    carol.LoadBlobListView(bindings, zqQS_Idle, false, false, -1, tack.toByteArray());
    ASSERT_GE(TzqDovraTools::GetBlobListIndexFromListView(page, bindings), 0);
    showList(*alice);
    ASSERT_EQ(show(*alice, tack), 1);
    ASSERT_TRUE(alice->ExportOneTack(tack, false));

    // Carol's background threads find the page gone: it leaves her store and her lists.
    carol.MaxThreads = 3;
    carol.StartCompilerThreads();
    ASSERT_TRUE(waitFor([&] { return carol.GetBlobIntId(page) < 0; })) << carol.DevLog->Text().toStdString();
    EXPECT_TRUE(waitFor([&] { return TzqDovraTools::GetBlobListIndexFromListView(page, bindings) < 0; }));
    carol.StopCompilerThreads();
    for (const TzqBlob &b : std::as_const(carol.Blobs))
        EXPECT_FALSE(b.Active && b.Id == page);
}

} // namespace
} // namespace zq::dovra::test
