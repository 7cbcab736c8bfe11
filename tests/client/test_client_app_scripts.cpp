// Scripts driving the open application through "zqApplication" and "zqRecognition", against the
// local queue server: page lists, moving pages, tacks, exports.
#include "TackFixture.h"

#include "ImagingFixtures.h"

#include "client/zqDovraList.h"
#include "services/zqTalvo.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace zq::dovra::test {
namespace {

using rtl::Variant;

// Scripts hand their results back through the mask: a script writes text into the NOTE field, and
// run() returns what the field holds afterwards. Numbers, booleans and arrays therefore have to be
// turned into text in the script, arrays by Join.
class ClientAppScripts : public TackTest
{
protected:
    // Returns null when open() does, so a test must check the core before using it. Pages receives
    // the ids in store order, which the tests use as pages[0], pages[1] and so on.
    std::unique_ptr<TzqDovraTools> openWithPages(QStringList &Pages, qint32 Count)
    {
        auto core = open();
        if (!core)
            return nullptr;
        m_reserve = core->ComponentPool.ReserveListView;
        core->ImportBlobs(m_stack, pageFiles(Count), false);
        Pages = stackPages(*core);
        return core;
    }
    // Runs the script's main block (Join declared before it); the NOTE field's text afterwards.
    static QString run(TzqDovraTools &Core, const QString &Main)
    {
        // Join is placed in front of Main, so Main may start with its own var section. The source
        // is converted to Latin-1, and characters outside that set would be lost.
        auto holder = Core.InitScriptEngine("ADI.test", (kJoinScript + Main).toLatin1());
        QString error;
        TzqScriptResources resources;
        // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
        // value. NOTE is not cleared beforehand, so a script that fails or writes nothing leaves
        // the earlier text to be returned.
        EXPECT_TRUE(Core.ExecuteEventScript(holder.get(), QByteArray(), error, resources,
                                            QStringLiteral("test"), false, false))
            << error.toStdString();
        return Core.IndexMask.GetDirectFieldValue(QStringLiteral("NOTE"), true).toString();
    }
    // Builds the text Join gives for these pages, with a comma after the last one too: {0, 2}
    // becomes the first id, a comma, the third id, a comma. An empty selection gives an empty
    // text.
    static QString ids(const QStringList &Ids, const QList<int> &Which)
    {
        QString text;
        for (int i : Which)
            text += Ids.at(i) + u',';
        return text;
    }

    TzqDovraList *m_reserve = nullptr;
};

// Follows three pages through the lists: the first goes to the reserve, the second and third into
// a tack, and the first then returns to the stack and joins them. Each step builds on the state
// the one before left, so the order of the blocks matters.
TEST_F(ClientAppScripts, PagesMoveBetweenTheListsAndIntoTacks)
{
    QStringList pages;
    auto core = openWithPages(pages, 3);
    if (!core)
        return;
    // Stops the test here because pages[0] to pages[2] are indexed below.
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(
        run(*core,
            QStringLiteral("begin zqFields.SetValue('NOTE', Join(zqApplication.GetBlobList(0, False, ''))); "
                           "end.")),
        ids(pages, {0, 1, 2}));

    // To the reserve: the item goes to the end of that list with a sort id after all others; the same
    // call again changes nothing.
    const QString toReserve =
        QStringLiteral("begin zqApplication.ChangeBlob('") + pages[0] + QStringLiteral("', 6, ''); end.");
    (void)run(*core, toReserve);
    TzqBlob moved;
    ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(pages[0]), moved));
    EXPECT_EQ(moved.State, zqQS_OnHold);
    // Three pages were imported, so the next sort id is 4.
    EXPECT_EQ(moved.SortId, 4);
    EXPECT_EQ(ListItemId(m_reserve, ListItemCount(m_reserve) - 1), pages[0]);
    EXPECT_EQ(ListItemCount(m_stack), 2);
    (void)run(*core, toReserve);
    // Reads the page afresh; a second move would have given it a higher sort id than 4.
    ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(pages[0]), moved));
    EXPECT_EQ(moved.SortId, 4);
    EXPECT_EQ(ListItemCount(m_reserve), 1);
    // Asked through the fixture's separate session, so this shows that the move reached the server
    // and not just the core's lists.
    EXPECT_EQ(serverBlobs(zqQS_OnHold, false), QStringList{pages[0]});

    // A tack made from the selected page; pages given to it by ChangeBlob are tacked here as there.
    SelectListItem(m_stack, 0, false); // pages[1]
    // Header field 1 is the field that scripts call NOTE. It gets a value before the tack is made,
    // and the script then overwrites it with the new tack's id.
    core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("n"));
    const QString tack =
        run(*core, QStringLiteral("var id: String;\nbegin if zqApplication.CreateTack(id) then "
                                  "zqFields.SetValue('NOTE', id); end."));
    // If CreateTack returned False, NOTE would not receive an id and the length would be wrong.
    // The test stops then, because the id is pasted into the scripts that follow.
    ASSERT_EQ(tack.size(), 32) << tack.toStdString();
    (void)run(*core, QStringLiteral("begin zqApplication.ChangeBlob('") + pages[2] +
                         QStringLiteral("', 6, '") + tack + QStringLiteral("'); end."));
    // With a tack id given, the page ends up idle and tacked, although the same 6 without a tack
    // put the first page on hold.
    EXPECT_EQ(serverBlobs(zqQS_Idle, true, tack), (QStringList{pages[1], pages[2]}));
    TzqBlob given;
    ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(pages[2]), given));
    EXPECT_TRUE(given.Tacked);
    EXPECT_EQ(given.TackId.toString(), tack);
    // The first page is in the reserve and the other two are in the tack, so none is left.
    EXPECT_EQ(ListItemCount(m_stack), 0);

    // Tacked pages in the bindings list: all of them, or the pages of one tack.
    core->LoadTackListView(m_bindings);
    (void)core->ToggleTack(m_bindings, TIdType(tack), true, false);
    // Collects five answers in one text, separated by bars: the tacked pages, the pages of an
    // unknown tack, the tack list, the result of exporting an unknown tack, and whether a tacked
    // page could be deleted.
    const QString tackPages = run(
        *core, QStringLiteral(
                   "begin zqFields.SetValue('NOTE', Join(zqApplication.GetBlobList(2, False, '')) + '|' + "
                   "Join(zqApplication.GetBlobList(2, False, 'FFFF')) + '|' + "
                   "Join(zqApplication.GetTackList(True)) + '|' + IntToStr(zqApplication.Export('FFFF')) + "
                   "'|' + BoolToStr(zqApplication.DeleteBlob('") +
                   pages[1] + QStringLiteral("'))); end."));
    // The two bars in a row enclose the empty list of the unknown tack. The tack list holds the
    // tack now shown, the export count is 0, and the deletion is refused.
    EXPECT_EQ(tackPages, ids(pages, {1, 2}) + QStringLiteral("||") +
                             core->ActiveApplication.View.TackId.toString().trimmed() +
                             QStringLiteral(",|0|False"));

    // Many pages in one go, unknown ids passed over: back to the stack, then given to the tack.
    const QString many = QStringLiteral("begin zqApplication.ChangeBlobs(VarArrayOf(['FFFF', '") + pages[0] +
                         QStringLiteral("']), %1, '%2'); end.");
    (void)run(*core, many.arg(1).arg(QString()));
    // The unknown id came first in the array and did not stop the known one behind it from moving.
    EXPECT_EQ(ListItemCount(m_reserve), 0);
    ASSERT_EQ(ListItemCount(m_stack), 1);
    EXPECT_EQ(ListItemId(m_stack, 0), pages[0]);
    // The server agrees: with 1 and no tack the page is idle again instead of on hold.
    EXPECT_EQ(serverBlobs(zqQS_Idle, false), QStringList{pages[0]});
    (void)run(*core, many.arg(6).arg(tack));
    EXPECT_EQ(ListItemCount(m_stack), 0);
    // Read through the core's own session: the tack it shows is held for it.
    QStringList inTack;
    for (const zq::TzqBlob &b : TzqYonxClientTools::GetBlobsFromBlobListXML(
             core->YonxClient->GetBlobListXML(kInvoices, zqQS_Idle, true, tack.toLatin1())))
        inTack << QString::fromLatin1(b.BlobRefId.isEmpty() ? b.Id : b.BlobRefId);
    // The first page comes last because it joined the tack last; its place in the import does not
    // count.
    EXPECT_EQ(inTack, (QStringList{pages[1], pages[2], pages[0]}));
    ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(pages[0]), given));
    EXPECT_TRUE(given.Tacked);
}

// Exports two known pages with an unknown id between them, to tell numbering by array place from
// numbering by files written.
TEST_F(ClientAppScripts, ExportsNumberFilesByTheirPlaceInTheArray)
{
    QStringList pages;
    auto core = openWithPages(pages, 2);
    if (!core)
        return;
    ASSERT_EQ(pages.size(), 2);
    // A page's cached file may appear only after ImportBlobs has returned, so the test waits for
    // each one before it exports.
    for (const QString &id : std::as_const(pages))
        ASSERT_TRUE(waitFor([&] {
            TzqBlob b;
            return core->GetBlobInfoStructure(TIdType(id), b) &&
                   QFile::exists(core->GetBlobCachePath(b.Id) + id + b.Extension);
        })) << "page not cached";
    // The last part is the beginning of the file names, not a folder: "page" leads to names such
    // as page-000000.txt.
    const QString target = m_dir.file(QStringLiteral("out")) + QStringLiteral("/page");
    EXPECT_EQ(run(*core, QStringLiteral("begin zqFields.SetValue('NOTE', IntToStr(zqApplication.ExportBlobs("
                                        "VarArrayOf(['") +
                             pages[0] + QStringLiteral("', 'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF', '") +
                             pages[1] + QStringLiteral("']), '") + target + QStringLiteral("'))); end.")),
              QStringLiteral("2"));
    // The unknown id at place 1 writes no file but still uses up its number, so the files are
    // numbered 0 and 2 while the returned count is 2.
    EXPECT_EQ(QDir(m_dir.file(QStringLiteral("out"))).entryList(QDir::Files),
              (QStringList{QStringLiteral("page-000000.txt"), QStringLiteral("page-000002.txt")}));
}

TEST_F(ClientAppScripts, ImportsFoldersDeletesTacksAndFillsTheMask)
{
    QStringList pages;
    auto core = openWithPages(pages, 1);
    if (!core)
        return;
    // Creates the parent folder "in" as well, which the files below need.
    ASSERT_TRUE(QDir().mkpath(m_dir.file(QStringLiteral("in/sub"))));
    (void)file(QStringLiteral("in/a.txt"), "a");
    (void)file(QStringLiteral("in/sub/b.txt"), "b");
    (void)file(QStringLiteral("in/c.dat"), "c");
    const QString mask = m_dir.file(QStringLiteral("in")) + QStringLiteral("/*.txt");
    (void)run(*core, QStringLiteral("begin zqApplication.ImportBlobs(1, '") + mask +
                         QStringLiteral("', 0, True, False); zqApplication.ImportBlobs(0, '") + mask +
                         QStringLiteral("', 0, True, False); end."));
    // One page from the start plus a.txt and sub/b.txt make 3, while c.dat does not match the
    // mask. stackPages does not look at a page's state, so pages put into the reserve by the
    // second call would be counted too and give 5.
    EXPECT_EQ(stackPages(*core).size(), 3) << "two text files of the folder tree, none for the reserve";

    // Tacks a script deletes are counted.
    select(*core, {pages[0]});
    core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("n"));
    TIdType tack;
    ASSERT_TRUE(core->CreateTack(tack));
    EXPECT_EQ(run(*core, QStringLiteral("begin zqFields.SetValue('NOTE', IntToStr(zqApplication.DeleteTacks("
                                        "VarArrayOf(['") +
                             tack.toString() + QStringLiteral("'])))); end.")),
              QStringLiteral("1"));
    // The tack is gone from the core as well, not merely counted by the script call.
    EXPECT_EQ(core->GetTackCount(), 0);

    // Recognition results a script holds fill the mask's fields by their recognition field.
    EXPECT_EQ(
        run(*core, QStringLiteral("var a: Variant;\nbegin\n  a := VarArrayCreate([0, 0, 0, 1], varVariant);\n"
                                  "  a[0, 0] := 'A'; a[0, 1] := '7.5';\n  zqRecognition.FillIndexMask(a);\n"
                                  "  zqFields.SetValue('NOTE', BoolToStr(zqRecognition.Stop));\nend.")),
        QStringLiteral("False"));
    // The bounds [0, 0, 0, 1] make one row with two columns: the recognition field 'A' and its
    // value '7.5'. The value arrives in AMOUNT, although the script never names that field.
    EXPECT_EQ(core->IndexMask.GetDirectFieldValue(QStringLiteral("AMOUNT"), true).toString(),
              QStringLiteral("7.5"));
}

// Sends a tack out as an XML file and reads the same file back in, so the import depends on the
// file the export wrote.
TEST_F(ClientAppScripts, DocumentsGoOutAsFilesAndComeBackAsTacks)
{
    QStringList pages;
    auto core = openWithPages(pages, 1);
    if (!core)
        return;
    select(*core, pages);
    core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("exported note"));
    TIdType tack;
    ASSERT_TRUE(core->CreateTack(tack));
    const QString out = m_dir.file(QStringLiteral("docs"));
    EXPECT_EQ(
        run(*core, QStringLiteral("begin zqFields.SetValue('NOTE', IntToStr(zqApplication.ExportDocuments("
                                  "VarArrayOf(['FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF', '") +
                       tack.toString() + QStringLiteral("']), '") + out + QStringLiteral("/doc'))); end.")),
        QStringLiteral("1"));
    // The unknown id at place 0 is passed over, so one document is counted but its file carries
    // number 1, its place in the array.
    ASSERT_EQ(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("doc-000001.xml")});
    QFile exported(out + QStringLiteral("/doc-000001.xml"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    // The mask's value was saved with the tack and written into the document.
    EXPECT_TRUE(exported.readAll().contains("exported note"));

    (void)run(*core, QStringLiteral("begin zqApplication.ImportDocuments('") + out +
                         QStringLiteral("/*.xml', 0, False, False); end."));
    // Added up over the whole table, so it does not matter which entry the import was counted in.
    qint32 imports = 0;
    for (const TzqStatistic &hour : core->Statistics)
        imports += hour.DocImports;
    EXPECT_EQ(imports, 1) << "the file went to the server as a document";
    EXPECT_EQ(run(*core, QStringLiteral("begin zqFields.SetValue('NOTE', IntToStr(zqApplication.CancelTacks("
                                        "VarArrayOf(['") +
                             tack.toString() + QStringLiteral("'])))); end.")),
              QStringLiteral("1"));
}

// Runs a table of small scripts on one core and compares what each reads with the core's own
// values.
TEST_F(ClientAppScripts, ScriptsReadPagesSelectionsAndTheApplication)
{
    QStringList pages;
    auto core = openWithPages(pages, 3);
    if (!core)
        return;
    ASSERT_EQ(pages.size(), 3);
    TzqBlob first;
    ASSERT_TRUE(core->GetBlobInfoStructure(TIdType(pages[0]), first));
    const QString cached = core->GetBlobCachePath(first.Id) + pages[0] + first.Extension;
    // The view is set by hand, with no page really shown. Scripts get the page number one lower
    // than the core keeps it, so 3 is read as 2.
    core->ActiveApplication.View.BlobId = first.Id;
    core->ActiveApplication.View.PageNum = 3;
    // Opening the application may already have used these counters, so they start again from zero.
    m_hook.desktopDisabled = m_hook.desktopEnabled = 0;
    // References, so the checks after the loop see the counts the scripts left behind.
    const int &disabled = m_hook.desktopDisabled;
    const int &enabled = m_hook.desktopEnabled;
    const TzqApplication &app = core->ActiveApplication;
    // Statements and then what the script reads; %1 .. %3 stand for the pages in list order. The
    // selection cases run in this order.
    const struct
    {
        // Run before the expression within the same script; may be empty.
        const char *statements;
        // Has to yield text, since it becomes the value written to NOTE.
        const char *expression;
        // Worked out when the table is built, before the first script runs, so a case cannot take
        // its expected value from the effect of an earlier one.
        QString expected;
    } cases[] = {
        {"", "zqApplication.GetBlobName('%1')", first.Name},
        {"", "zqApplication.GetBlobFileName('%1') + '|' + zqApplication.GetBlobOrgFileName('%1')",
         cached + u'|' + cached},
        {"", "zqApplication.GetBlobName('FFFF') + zqApplication.GetBlobFileName('FFFF')", QString()},
        {"", "zqApplication.GetCurrentBlobId + '|' + IntToStr(zqApplication.GetCurrentPageNum)",
         pages[0] + QStringLiteral("|2")},
        {"", "zqApplication.Name + '|' + zqApplication.Id + '|' + zqApplication.AutoImportPath",
         app.Name + u'|' + app.YonxApplication.Id.toString() + u'|' + app.YonxApplication.AutoImportPath},
        {"", "zqApplication.Version + '|' + zqApplication.Language",
         TzqTalvo::GetProgramVersionString() + u'|' + core->Language},
        {"", "IntToStr(zqApplication.WorkStack) + '|' + BoolToStr(zqApplication.BatchMode)",
         QString::number(qint32(app.View.ActiveWorkStack)) + QStringLiteral("|False")},
        {"zqApplication.AllowErrorRelease := True;", "BoolToStr(zqApplication.AllowErrorRelease)",
         QStringLiteral("True")},
        {"", "BoolToStr(zqApplication.DisableDesktop) + BoolToStr(zqApplication.EnableDesktop)",
         QStringLiteral("TrueTrue")},
        // Selected in the list at the moment of the call, in list order.
        {"zqApplication.SelectBlob('%3', False); zqApplication.SelectBlob('%1', True);",
         "Join(zqApplication.GetBlobList(0, True, ''))", ids(pages, {0, 2})},
        {"zqApplication.UnSelectAllBlobs(2);", "Join(zqApplication.GetBlobList(0, True, ''))",
         ids(pages, {0, 2})},
        {"zqApplication.UnSelectAllBlobs(0);", "Join(zqApplication.GetBlobList(0, True, ''))", QString()},
    };
    // The selection carries over from case to case. Selecting the third page and then the first
    // gives both in list order, UnSelectAllBlobs(2) leaves them selected, and UnSelectAllBlobs(0)
    // clears them.
    for (const auto &c : cases) {
        // Names the expression in a failure message, since the cases share one check.
        SCOPED_TRACE(c.expression);
        QString body = QString::fromLatin1(c.statements) + QStringLiteral(" zqFields.SetValue('NOTE', ") +
                       QString::fromLatin1(c.expression) + QStringLiteral(");");
        // Counts from 0 while the placeholders count from 1: %1 becomes pages[0] and %3 becomes
        // pages[2].
        for (int i = 0; i < 3; ++i)
            body.replace(u'%' + QString::number(i + 1), pages[i]);
        EXPECT_EQ(run(*core, QStringLiteral("begin ") + body + QStringLiteral(" end.")), c.expected);
    }
    // One case calls each desktop function once, and both calls must have reached the window host.
    EXPECT_EQ(disabled, 1);
    EXPECT_EQ(enabled, 1);
}

// Takes one scanned page through recognition, then makes a tack of it that a script shows,
// changes, saves and refreshes.
TEST_F(ClientAppScripts, RecognisedPagesBecomeATackThatScriptsShowSaveAndRefresh)
{
    auto core = open();
    if (!core)
        return;
    m_reserve = core->ComponentPool.ReserveListView;
    // A blank white picture is enough, because the checks below look at the form of the result and
    // not at recognised content.
    imagingkit::Image scan = imagingkit::Image::filled(400, 300, 0xFFFFFF);
    scan.setResolution(200, 200);
    ASSERT_EQ(scan.saveAsTiff(m_dir.file(QStringLiteral("scan.tif")), imagingkit::TiffCompression::Lzw), 0);
    core->ImportBlobs(m_stack, {m_dir.file(QStringLiteral("scan.tif"))}, false);
    const QStringList pages = stackPages(*core);
    ASSERT_EQ(pages.size(), 1);

    // The script waits for the compiler threads' results: one row of zone and value; none for a page
    // that is not there.
    core->MaxThreads = 4;
    // Started before the script, which waits inside Execute for these threads' results.
    core->StartCompilerThreads();
    const QString recognised =
        run(*core, QStringLiteral("var a: Variant;\nbegin\n  a := zqRecognition.Execute('") + pages[0] +
                       QStringLiteral(
                           "');\n  zqFields.SetValue('NOTE', IntToStr(VarArrayHighBound(a, 1) + 1) + '|' + "
                           "a[0, 0] + '=' + a[0, 1] + '|' +\n"
                           "    IntToStr(VarArrayHighBound(zqRecognition.Execute('FFFF'), 1) + 1));\nend."));
    core->StopCompilerThreads();
    // The upper bound plus one is the number of rows: one row gives 0 + 1 = 1, and an empty result
    // gives -1 + 1 = 0. The text therefore starts with 1 and zone A and ends with 0 for the
    // unknown page; the rest of the value is left open.
    EXPECT_TRUE(recognised.startsWith(u"1|A=R:")) << recognised.toStdString();
    EXPECT_TRUE(recognised.endsWith(u"|0")) << recognised.toStdString();

    // Shown, changed and saved by a script: the server has the new values, which the refreshed
    // bindings list shows, and nothing is shown any more.
    select(*core, pages);
    core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("draft"));
    TIdType tack;
    ASSERT_TRUE(core->CreateTack(tack));
    core->LoadTackListView(m_bindings);
    // Empties the field after the tack has stored "draft", so the "draft" the script reads can
    // only come from ShowTack.
    core->IndexMask.SetHeaderFieldValue(1, QString());
    EXPECT_EQ(run(*core, QStringLiteral("begin zqApplication.ShowTack('") + tack.toString() +
                             QStringLiteral(
                                 "');\n  zqFields.SetValue('NOTE', zqFields.GetValue('NOTE') + ' seen');\n"
                                 "  zqApplication.SaveCurrentTack;\nend.")),
              QStringLiteral("draft seen"));
    // Saving does not close the tack; it is still the one shown.
    EXPECT_EQ(core->ActiveApplication.View.TackId, tack);
    // Emptied by hand, so the entry found below must have been put there by RefreshTacks.
    ClearListItems(m_bindings);
    EXPECT_EQ(
        run(*core,
            QStringLiteral("begin zqApplication.RefreshTacks;\n"
                           "  zqFields.SetValue('NOTE', '[' + zqApplication.GetCurrentTackId + ']'); end.")),
        QStringLiteral("[]"));
    // Item 0 is read next, so the list must not be empty.
    ASSERT_GE(ListItemCount(m_bindings), 1);
    EXPECT_EQ(ListItemId(m_bindings, 0), tack.toString());
    ASSERT_EQ(core->GetTackCount(), 1);
    TzqTack refreshed;
    // The array can hold inactive entries. Exactly one tack is counted above, so the loop finds
    // that one.
    for (const TzqTack &t : std::as_const(core->Tacks))
        if (t.Active)
            refreshed = t;
    // The subject carries the text the script saved, not the "draft" the tack was made with.
    EXPECT_TRUE(refreshed.Subject.contains(u"draft seen")) << refreshed.Subject.toStdString();
    core->CloseApplication(true);
}

} // namespace
} // namespace zq::dovra::test
