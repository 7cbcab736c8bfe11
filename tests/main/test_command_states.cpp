// Which commands are shown and enabled, by rights and state, and where their keys act.
#include "main/zqCommandStates.h"

#include "main/zqCommandTable.h"

#include <QtCore/QSet>

#include <gtest/gtest.h>

namespace zq {
namespace {

// Sets each flag through the pointers to members that Rights() lists, so a right added to that
// list is granted here with no edit to the tests. A flag left out of the list keeps its default.
TzqYonxPermissions allRights()
{
    TzqYonxPermissions p;
    // The dot binds tighter than the pointer-to-member operator, so r.Member is read first and
    // then applied to p. No parentheses are needed.
    for (const TzqYonxPermissions::Right &r : TzqYonxPermissions::Rights())
        p.*r.Member = true;
    return p;
}

// An open capture application with three stack pages, a viewed binding and every right.
TzqCommandInputs working()
{
    // The tests change a fresh copy of this baseline, so a result can be traced to the few fields
    // a case touches. Fields not set here, such as Batch, Err, Sap, Kes, Train, List and InTable,
    // keep the struct's defaults.
    TzqCommandInputs in;
    in.Rights = allRights();
    in.Open = in.Bnd = in.Tacks = in.Doc = in.Dov = true;
    in.StackRows = 3;
    in.ReserveRows = 2;
    // With three stack rows, 1 leaves room in both directions. The cases below move it to -1,
    // where only the forward stack commands stay enabled, and to 2, where only the backward ones
    // do.
    in.Fs = 1;
    in.Fr = 0;
    in.IndexChanged = in.ViewBlobId = in.RecognitionScheme = in.RecognitionScript = in.TrainingAvailable =
        true;
    // One profile is enough for scanning; a case below sets 0 and expects ScanButton disabled but
    // still shown.
    in.ScannerProfiles = 1;
    return in;
}

// A command that runs something (its handler, its own editor's, its keys) has its rule, once.
TEST(CommandStates, EveryCommandHasOneRule)
{
    const QStringList names = TzqCommandStates::Names();
    // A set drops repeats, so the sizes differ as soon as one name is listed twice: five entries
    // with one repeat give 5 against 4. This has to be checked on the list itself, because the set
    // comparison below would hide it.
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size());
    const auto states = TzqCommandStates::Compute(working());
    // Equality works both ways: a listed name that Compute leaves out fails, and so does a
    // computed name that is not listed.
    EXPECT_EQ(QSet<QString>(states.keyBegin(), states.keyEnd()), QSet<QString>(names.begin(), names.end()));
    for (const TzqCommandRow &row : TzqCommandTable::Rows()) {
        // Any one of the three is enough to need a rule: a bound handler, a control, or a non-null
        // key list. Rows with none of them are passed over, so they may lack a rule without
        // failing here.
        if (row.Handler.Kind == TzqCommandHandler::Bound || row.Kind == TzqCommandKind::Control ||
            row.Key.Sequences) {
            EXPECT_TRUE(TzqCommandStates::HasRule(row.Id))
                << TzqCommandTable::Name(row.Id).toStdString() << " runs without a rule";
        }
    }
}

// The commands whose keys act on Key.
QStringList acting(const TzqCommandInputs &In, const char *Key)
{
    const QKeySequence key(QString::fromLatin1(Key));
    QStringList names;
    // A row counts only if its state lets its keys act and the table gives it this very sequence.
    // The loop doesn't stop at the first match, so two commands competing for one key come back as
    // two names.
    for (const TzqCommandRow &row : TzqCommandTable::Rows())
        if (TzqCommandStates::KeyActs(row.Id, In) && TzqCommandTable::Keys(row.Id).contains(key))
            names << TzqCommandTable::Name(row.Id);
    return names;
}

// A key runs the command of the active page's list, one at most (two would silence each other),
// none while a batch runs; Ctrl+Del none in the table, which deletes its own rows.
TEST(CommandStates, AKeyRunsTheCommandOfTheActiveList)
{
    using L = TzqActiveList;
    // The same key is repeated under different lists to pin down who gets it: F2 goes to
    // CreateTackButton on the stack, to SaveTackButton on the bindings and to no command on the
    // reserve.
    const struct
    {
        L list;
        bool table;
        const char *key;
        const char *command; // none: the key goes to the focused control
    } cases[] = {
        {L::Stack, false, "F2", "CreateTackButton"},
        {L::Bindings, false, "F2", "SaveTackButton"},
        {L::Reserve, false, "F2", nullptr},
        {L::Stack, false, "F4", "TackWithMItem"},
        {L::Bindings, false, "F4", "OkayButton"},
        {L::Stack, false, "F5", "SendToReserveButton"},
        {L::Reserve, false, "F5", "BackReserveButton"},
        {L::Bindings, false, "Shift+F5", "RefreshTackButton"},
        {L::Bindings, false, "Ctrl+F5", "CancelTackButton"},
        {L::Stack, false, "Ctrl+F9", "StackRecognitionMItem"},
        {L::Stack, false, "Shift+F9", "SinglePageRecoMItem"},
        {L::Stack, false, "Ctrl+Del", "DeleteBlobButton"},
        {L::Stack, false, "Ctrl+Shift+Del", "DeleteStackBlob"},
        {L::Reserve, false, "Ctrl+Shift+Del", "DeleteReserveBlob"},
        {L::Bindings, false, "Ctrl+Del", "DeleteTackBlobButton"},
        {L::Bindings, false, "Ctrl+Shift+Del", nullptr},
        {L::Stack, true, "Ctrl+Del", nullptr},
        {L::Reserve, false, "Ctrl+A", "SelectAllReserveButton"},
        {L::Bindings, false, "Ctrl+A", nullptr},
        {L::Stack, false, "Ctrl+I", "ImportFromFileSystemMItem"},
        {L::Bindings, false, "Ctrl+I", "ImportTacksButton"},
        {L::Bindings, false, "Ctrl+E", "ExportButton1"},
        {L::None, false, "Ctrl+E", "ExportButton2"},
        {L::Bindings, false, "Ctrl+F12", "NextTackButton"},
        {L::Stack, false, "Ctrl+PgDown", nullptr},
        {L::Reserve, true, "Ctrl++", "ZoomInButton"},
        {L::None, false, "Ctrl+O", "OpenApplicationButton"},
    };
    for (const auto &c : cases) {
        TzqCommandInputs in = working();
        in.List = c.list;
        in.InTable = c.table;
        // The whole list is compared, so the right command together with a second one also fails.
        // A null command expects an empty list.
        EXPECT_EQ(acting(in, c.key), c.command ? QStringList{QString::fromLatin1(c.command)} : QStringList())
            << c.key << " on list " << int(c.list) << (c.table ? " in the table" : "");
        // Set only after the normal check, because it alters the same inputs. Every key in the
        // cases must then go quiet, even Ctrl+O, which otherwise acts with no active list.
        in.Batch = true;
        EXPECT_TRUE(acting(in, c.key).isEmpty()) << c.key << " while a batch runs";
    }

    // A disabled command's key does nothing: an empty stack puts nothing on hold.
    TzqCommandInputs empty = working();
    // Only the row count drops to 0; Fs keeps the 1 from working(). F5 must therefore be stopped
    // by the count, not by a missing focus. With three rows the same key gives
    // SendToReserveButton.
    empty.List = L::Stack;
    empty.StackRows = 0;
    EXPECT_TRUE(acting(empty, "F5").isEmpty());

    // The keys are gathered from the table itself, so a new shortcut joins the conflict check
    // below without a new case. Those shared by several commands are kept once.
    QSet<QString> keys;
    for (const TzqCommandRow &row : TzqCommandTable::Rows())
        for (const QKeySequence &key : TzqCommandTable::Keys(row.Id))
            keys.insert(key.toString());
    // Four list values, each inside and outside the table, give eight situations per key.
    for (const L list : {L::None, L::Stack, L::Reserve, L::Bindings})
        for (const bool table : {false, true}) {
            TzqCommandInputs in = working();
            in.List = list;
            in.InTable = table;
            // None is allowed as well as one, since many keys have no command on some lists. The
            // temporary byte array lives until the full expression ends, so the pointer stays
            // valid during the call.
            for (const QString &key : keys)
                EXPECT_LE(acting(in, key.toLatin1().constData()).size(), 1) << key.toStdString();
        }
}

// Each case checks only the names it lists; a change to any other command's state goes unnoticed
// here.
TEST(CommandStates, StateAndRightsDecide)
{
    struct Case
    {
        const char *what;
        // Edits the case's own copy of the inputs in place. It may also replace them whole, as the
        // case with no application open does, keeping nothing but the rights.
        std::function<void(TzqCommandInputs &)> change;
        // Enabled and shown are separate answers, so a name may stand in both disabled and shown,
        // as ScanButton does without a scanner profile. An empty list checks nothing.
        QList<const char *> enabled, disabled, shown, hidden;
    };
    const QList<Case> cases = {
        {"no focused stack row: forward only",
         [](TzqCommandInputs &i) { i.Fs = -1; },
         {"NextStackButton", "LastStackButton"},
         {"FirstStackButton", "PriorStackButton"},
         {},
         {}},
        {"last stack row focused: backward only",
         [](TzqCommandInputs &i) { i.Fs = 2; },
         {"FirstStackButton", "PriorStackButton"},
         {"NextStackButton", "LastStackButton"},
         {},
         {}},
        {"an error in the mask stops the tack button, not the release",
         [](TzqCommandInputs &i) { i.Err = true; },
         {"OkayButton", "TackAllMItem"},
         {"CreateTackButton"},
         {},
         {}},
        {"capture application",
         [](TzqCommandInputs &) {},
         {},
         {},
         {"ExportButton1", "ExportButton2", "CancelTackButton"},
         {"ExportToDiskButton", "TrainingToolBar"}},
        {"Kestrov application",
         [](TzqCommandInputs &i) {
             // Both flags must move, because working() turns Dov on. Compared with the capture
             // case above, the export buttons and ExportToDiskButton trade places between shown
             // and hidden.
             i.Dov = false;
             i.Kes = true;
         },
         {},
         {},
         {"ExportToDiskButton", "TrainingToolBar"},
         {"ExportButton1", "ExportButton2", "CancelTackButton", "CancelAllTacksMItem"}},
        {"SAP export configured",
         [](TzqCommandInputs &i) { i.Sap = true; },
         {"SaveTackButton"},
         {"ExportButton1", "ExportButton2", "OkayButton"},
         {},
         {}},
        {"training mode",
         [](TzqCommandInputs &i) { i.Train = true; },
         {"CreateTackButton", "TrainingButton"},
         {"SaveTackButton", "OkayButton", "CancelTackButton", "DeleteTackButton", "DeleteTackBlobButton",
          "EditNoteButton", "DeleteNoteButton", "FirstTackButton", "NextTackButton", "RefreshTackButton",
          "TacksAddinsToolBar", "StackAddinsToolBar", "ReserveAddinsToolBar"},
         {},
         {}},
        {"nothing changed in the mask",
         [](TzqCommandInputs &i) { i.IndexChanged = false; },
         {"OkayButton"},
         {"SaveTackButton"},
         {},
         {}},
        {"no binding viewed",
         [](TzqCommandInputs &i) { i.Bnd = false; },
         {"FirstTackButton", "ExportButton1"},
         {"PriorTackButton", "SaveTackButton", "OkayButton", "DeleteTackButton", "DeleteAllTacksMItem"},
         {},
         {}},
        {"no document shown",
         [](TzqCommandInputs &i) { i.Doc = false; },
         {},
         {"ZoomInButton", "PrintButton", "TrainingButton", "SinglePageRecoMItem"},
         {},
         {}},
        {"empty stack",
         [](TzqCommandInputs &i) {
             // Without rows even NextStackButton is off, though a focus of -1 alone leaves it
             // enabled. BackReserveButton stays on because ReserveRows is still 2.
             i.StackRows = 0;
             i.Fs = -1;
         },
         {"BackReserveButton"},
         {"CreateTackButton", "TackAllMItem", "SendToReserveButton", "DeleteBlobButton",
          "SelectAllStackButton", "NextStackButton", "AutoIndexButton", "StackRecognitionMItem"},
         {},
         {}},
        {"no scanner profile",
         [](TzqCommandInputs &i) { i.ScannerProfiles = 0; },
         {},
         {"ScanButton", "InsertScanMItem"},
         {"ScanButton"},
         {}},
        {"no application open",
         [](TzqCommandInputs &i) { i = TzqCommandInputs{allRights()}; },
         {"OpenApplicationButton"},
         {"CloseApplicationButton", "ImportBlobButton", "StartAutoImportMItem", "InitFieldsButton",
          "CopyValuesButton"},
         {},
         {}},
    };
    for (const Case &c : cases) {
        TzqCommandInputs in = working();
        c.change(in);
        // Computed after the change and once per case, so all four lists below are judged against
        // the same result.
        const auto states = TzqCommandStates::Compute(in);
        // Looking up an absent key returns a default state, which could satisfy a check by
        // accident. The contains test makes a misspelt or dropped name fail under its own name.
        const auto state = [&states](const char *n) {
            EXPECT_TRUE(states.contains(QString::fromLatin1(n))) << n;
            return states.value(QString::fromLatin1(n));
        };
        for (const char *n : c.enabled)
            EXPECT_TRUE(state(n).Enabled) << c.what << ": " << n;
        for (const char *n : c.disabled)
            EXPECT_FALSE(state(n).Enabled) << c.what << ": " << n;
        for (const char *n : c.shown)
            EXPECT_TRUE(state(n).Visible) << c.what << ": " << n;
        for (const char *n : c.hidden)
            EXPECT_FALSE(state(n).Visible) << c.what << ": " << n;
    }
}

// Commands that act through menus and keys without a button of their own still need the right of
// the button they stand for.
TEST(CommandStates, WithoutTheirRightNoCommandChangesData)
{
    // Everything except the rights still favours the commands: rows, a viewed binding, a changed
    // mask, a scanner profile. A command found disabled below is thus held back by the missing
    // right alone.
    TzqCommandInputs in = working();
    in.Rights = TzqYonxPermissions();
    const auto states = TzqCommandStates::Compute(in);
    for (const char *name : {"CreateTackButton",
                             "TackWithMItem",
                             "TackWithoutMItem",
                             "TackSelectedMItem",
                             "TackAllMItem",
                             "SaveTackButton",
                             "OkayButton",
                             "ExportButton1",
                             "ExportButton2",
                             "CancelTackButton",
                             "CancelAllTacksMItem",
                             "DeleteTackButton",
                             "DeleteAllTacksMItem",
                             "DeleteTackBlobButton",
                             "SendToReserveButton",
                             "DeleteBlobButton",
                             "BackReserveButton",
                             "DeleteReserveBlobButton",
                             "ImportBlobButton",
                             "ImportFromFileSystemMItem",
                             "StartAutoImportMItem",
                             "ImportTacksButton",
                             "ScanButton",
                             "InsertScanMItem",
                             "ReplaceScanMItem",
                             "AutoIndexButton",
                             "StackRecognitionMItem",
                             "CopyValuesButton",
                             "CloseApplicationButton",
                             "OpenApplicationButton",
                             "EditNoteButton",
                             "DeleteNoteButton",
                             "RefreshTackButton",
                             "ExportBlobsToFileSystem"})
        EXPECT_FALSE(states.value(QString::fromLatin1(name)).Enabled) << name;
    // Visibility is checked on its own list, which adds toolbars and menu items. ScanButton is in
    // both lists: without the right it is disabled and hidden, while a missing profile only
    // disables it.
    for (const char *name :
         {"ImportBlobButton", "ScanButton", "SaveTackButton", "OkayButton", "ManageBlobsToolbar",
          "WorkTackToolBar", "CloseApplicationItem", "OpenApplicationItem", "CommonOptionsItem"})
        EXPECT_FALSE(states.value(QString::fromLatin1(name)).Visible) << name;
    // Moving through the lists and looking at pages needs no right.
    for (const char *name : {"NextStackButton", "SelectAllStackButton", "ZoomInButton", "FirstTackButton"})
        EXPECT_TRUE(states.value(QString::fromLatin1(name)).Enabled) << name;
}

} // namespace
} // namespace zq
