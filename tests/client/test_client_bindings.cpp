// The bindings page's commands against the local queue server: moving between bindings, the
// search, the note and writing a binding or its pages to files.
#include "TackFixture.h"

#include "client/zqBindingCommands.h"
#include "client/zqDovraList.h"
#include "client/zqMessageHook.h"
#include "support/TempDir.h"
#include "ui/zqPrompter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

namespace zq::dovra::test {
namespace {

constexpr qint32 kNote = 1;

// Answers the file dialogs with the name the test sets.
class FilePrompter : public TzqPrompter
{
public:
    // One answer serves opening and saving alike, so a test sets it anew before each command that
    // needs another name.
    QString OpenFileName(QWidget *, const QString &) override { return answer; }
    QStringList OpenFileNames(QWidget *, const QString &) override { return answers; }
    QString SaveFileName(QWidget *, const QString &) override { return answer; }
    QString SaveFileNameAs(QWidget *, const QString &, const QString &Proposed) override
    {
        proposed = Proposed;
        return answer;
    }
    // Does nothing, so no menu can open and hold up the test.
    void Popup(QMenu *, const QPoint &) override {}
    QString answer;
    QStringList answers;
    QString proposed;
};

TEST_F(TackTest, BindingCommandsMoveSearchNoteAndWriteFiles)
{
    auto core = open();
    if (!core)
        return;
    core->ImportBlobs(m_stack, pageFiles(3), false);
    const QStringList pages = stackPages(*core);
    ASSERT_EQ(pages.size(), 3);
    // Each round selects one page and makes a tack of it, which gives three bindings of one page
    // each in slots 0 to 2.
    for (qint32 i = 0; i < 3; ++i) {
        select(*core, {pages[i]});
        core->IndexMask.SetHeaderFieldValue(kNote, QStringLiteral("tack %1").arg(i));
        TIdType tack;
        ASSERT_TRUE(core->CreateTack(tack));
    }
    core->RefreshTacks();
    ASSERT_EQ(core->GetTackCount(), 3);
    // Clears the viewed binding, so the first Next starts from none.
    core->ActiveApplication.View.TackId = TIdType();
    TzqBindingCommands commands(*core);
    m_hook.listPages.clear();
    // Gives the slot of the selected binding, counted from 0.
    auto shown = [&core] { return core->GetSelectedTackIntId(); };

    // Moving: Next without a viewed binding shows the first; Next on the last does nothing.
    commands.NextTackButtonClick();
    EXPECT_EQ(shown(), 0);
    ASSERT_FALSE(m_hook.listPages.isEmpty()) << "the binding's first page is shown";
    EXPECT_EQ(m_hook.listPages.last(), std::make_pair(TzqWorkStack::zqWS_Tacks, qint32(1)));
    commands.LastTackButtonClick();
    EXPECT_EQ(shown(), 2);
    commands.NextTackButtonClick();
    EXPECT_EQ(shown(), 2);
    commands.PriorTackButtonClick();
    EXPECT_EQ(shown(), 1);
    // The argument is the slot of the binding that went away. Nothing is really removed here, so
    // slot 2 leads to 1 and slot 0, having no predecessor, also leads to 1.
    commands.ShowNextPossibleTack(2);
    EXPECT_EQ(shown(), 1) << "the neighbour before a binding that went away";
    commands.ShowNextPossibleTack(0);
    EXPECT_EQ(shown(), 1) << "after the first one went away: the one after it";

    // The core's own way for scripts: the binding with its first page, and its pages selected.
    TIdType last;
    {
        // The inner block releases the read lock before ShowTack() runs; only the copied id is
        // used after it.
        rtl::ReadLock lock(core->TackLock);
        last = core->Tacks[2].Id;
    }
    m_hook.shownPages.clear();
    core->ShowTack(last);
    EXPECT_EQ(shown(), 2);
    EXPECT_EQ(m_hook.shownPages.size(), 1);
    core->UnSelectAllBlobs();
    core->SelectAllTackBlobs(last);
    for (const TzqBlob &b : std::as_const(core->Blobs))
        if (b.Active) {
            // Checks both directions: the binding's pages are selected and those of the other
            // bindings are not. Inactive slots are skipped.
            EXPECT_EQ(b.Selected, b.TackId == last) << b.Id.toString().toStdString();
        }

    // Searching: stars are added, case is ignored, the metadata count too, the lowest slot wins.
    {
        rtl::WriteLock lock(core->TackLock);
        for (TzqTack &t : core->Tacks)
            t.Cached = true;
        // The typed abc matches slot 2 by its subject and slot 0 by its metadata, both in other
        // letter case, so slot 0 has to be shown. The values are set in the client's slots only.
        core->Tacks[2].Subject = QStringLiteral("XXABCXX");
        core->Tacks[0].MetaData << TzqKeyValue{QStringLiteral("CITY"), QStringLiteral("Abcdorf")};
    }
    QString typed = QStringLiteral("abc");
    // Captures typed by reference, so assigning it anew changes what the next search enters.
    m_hook.text = [&typed](TzqTextRequest &Request) {
        Request.Text = typed;
        return true;
    };
    commands.SearchTackButtonClick();
    EXPECT_EQ(shown(), 0);
    typed = QStringLiteral("nowhere");
    commands.SearchTackButtonClick();
    ASSERT_FALSE(m_hook.boxes.isEmpty());
    EXPECT_EQ(m_hook.boxes.last().Text.section(QStringLiteral("\r\n"), 0, 0), u"*nowhere* not found!");
    // A search without a match leaves the viewed binding as it was.
    EXPECT_EQ(shown(), 0);

    // The note goes to the server; deleting it there too, an empty one stores nothing.
    const TIdType first = core->ActiveApplication.View.TackId;
    m_hook.note = [](TzqNoteRequest &Request) {
        Request.Note = QStringLiteral("call back");
        return true;
    };
    commands.EditNoteButtonClick();
    // Loads the document through the client connection, so the check doesn't rely on what the core
    // holds in its slots.
    EXPECT_EQ(core->YonxClient->LoadTackDocument(first, QString(), false).Messages, u"call back");
    commands.DeleteNoteButtonClick();
    EXPECT_TRUE(core->YonxClient->LoadTackDocument(first, QString(), false).Messages.isEmpty());
    commands.DeleteNoteButtonClick(); // nothing to store

    // Files: the binding as document XML with ".xml" for any extension; its pages numbered.
    auto files = std::make_shared<FilePrompter>();
    SetPrompter(files);
    zq::test::TempDir out;
    files->answer = out.path() + QStringLiteral("/a.txt");
    commands.ExportBindingToFileSystemClick();
    EXPECT_TRUE(QFile::exists(out.path() + QStringLiteral("/a.xml")));
    files->answer = out.path() + QStringLiteral("/plain");
    commands.ExportBindingToFileSystemClick();
    EXPECT_TRUE(QFile::exists(out.path() + QStringLiteral("/plain.xml")));
    EXPECT_FALSE(QFile::exists(out.path() + QStringLiteral("/plain")));
    files->answer = out.path() + QStringLiteral("/scan");
    // The temporary QFile closes at the end of the statement and leaves an empty file that already
    // bears the first number.
    QFile(out.path() + QStringLiteral("/scan-000001.txt")).open(QIODevice::WriteOnly);
    commands.SaveTackBlobsAsClick();
    SetPrompter(nullptr);
    const QStringList written =
        QDir(out.path()).entryList({QStringLiteral("scan-*")}, QDir::Files, QDir::Name);
    // One file was placed beforehand and the shown binding has a single page, which makes 2.
    EXPECT_EQ(written.size(), 2) << written.join(u',').toStdString() << " (one was there before)";

    // Importing takes every chosen document once, and refreshes afterwards.
    SetPrompter(files);
    files->answer = out.path() + QStringLiteral("/b.xml");
    // Moves to another binding first, so that b.xml and a.xml hold different ones.
    commands.LastTackButtonClick();
    commands.ExportBindingToFileSystemClick();
    ASSERT_TRUE(QFile::exists(files->answer));
    // b.xml is named twice. Three bindings exist already and two distinct files are added, so the
    // count below is 5; taking the repeat as well would give 6.
    files->answers = {out.path() + QStringLiteral("/b.xml"), out.path() + QStringLiteral("/a.xml"),
                      out.path() + QStringLiteral("/b.xml")};
    m_hook.bindingsRefreshed = 0;
    m_hook.refreshBindings = [&core] { core->RefreshTacks(); };
    // The hook's counters run on through the test, so only the difference from here tells what the
    // import did.
    const int disabled = m_hook.desktopDisabled;
    const int enabled = m_hook.desktopEnabled;
    commands.ImportTacksButtonClick();
    SetPrompter(nullptr);
    // The callback holds a reference to the local core and must not outlive it.
    m_hook.refreshBindings = nullptr;
    EXPECT_EQ(m_hook.bindingsRefreshed, 1);
    EXPECT_EQ(m_hook.desktopDisabled - disabled, 1);
    EXPECT_EQ(m_hook.desktopEnabled - enabled, 1) << "given back after the import";
    EXPECT_EQ(core->GetTackCount(), 5);
}

TEST_F(TackTest, FilesDroppedOnTheStackListBecomePagesOnce)
{
    auto core = open();
    if (!core)
        return;
    // Declared after core, so it is destroyed before the core it refers to.
    TzqMessageHook hook(*core);
    m_hook.dropTarget = m_stackView;
    hook.Install();
    const int disabled = m_hook.desktopDisabled;
    const int enabled = m_hook.desktopEnabled;
    m_hook.listPages.clear();
    const QStringList files = pageFiles(2, QStringLiteral("drop"));
    QMimeData data;
    // The second file comes first and again last, so one drop tests both the sorting and the
    // removal of duplicates.
    data.setUrls(
        {QUrl::fromLocalFile(files[1]), QUrl::fromLocalFile(files[0]), QUrl::fromLocalFile(files[1])});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Item views take drag and drop events on their viewport, and a drop is preceded by an
    // accepted enter event, so both are sent there in that order.
    QApplication::sendEvent(m_stackView->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_stackView->viewport(), &event);
    ASSERT_EQ(ListItemCount(m_stack), 2) << "the same file twice is imported once";
    TzqBlob first;
    ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(stackPages(*core).value(0)), first));
    // Slot order follows the sorted names, not the order of the URLs, which began with the other
    // file.
    EXPECT_TRUE(first.Name.startsWith(u"drop1")) << "in the order of the full names";
    // Exactly one entry: the list shows its first page once for the whole drop, not once for each
    // file.
    EXPECT_EQ(m_hook.listPages, (QList{std::make_pair(TzqWorkStack::zqWS_Stack, qint32(0))}));
    EXPECT_EQ(m_hook.desktopDisabled - disabled, 1);
    EXPECT_EQ(m_hook.desktopEnabled - enabled, 1);
}

} // namespace
} // namespace zq::dovra::test
