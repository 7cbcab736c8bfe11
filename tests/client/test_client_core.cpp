/*
 * Checks what the client core takes from its surroundings and the helpers built around it.
 * Registry values, start arguments and format settings are prepared before the core is made,
 * because it reads them while being constructed; a later change needs a new core. The helpers that
 * need no core are run over small tables of input and expected result. The rest covers resets of
 * slots and fields, grid rows, the list model with its moves and look-ups, and rights. Some of
 * these settings belong to the whole process and are put back at the end of a test.
 */
#include "ClientFixture.h"

#include "client/zqDovraList.h"
#include "client/zqDovraMaskGrid.h"
#include "platform/rtl/FormatSettings.h"
#include "services/zqConsoleTools.h"
#include "system/zqRegistry.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>

#include <vector>

namespace zq::dovra {
namespace {

using namespace test;
using zq::test::raised;

// Holds the numeric machine settings used below: thread count, thread priority and recognition
// timeout.
const QString kSettings = QStringLiteral("SOFTWARE\\talvo\\Dovra");

// The assert ends this helper alone; after a failed write the calling test still goes on.
void setMachine(const QString &name, const rtl::Variant &value)
{
    ASSERT_TRUE(TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, kSettings, name, value));
}

// ---- Settings read at construction ----

TEST(ClientCoreSettingsTest, CompilerThreadsFromSettingOrProcessors)
{
    struct Case
    {
        rtl::Variant value; // empty: no setting
        qint32 processors;
        qint32 threads;
    };
    // Without a setting the count follows the processors: 1, 2 and 8 give 4, 5 and 7. A setting
    // takes their place but is kept between 4 and the limit, so both 2 and -3 give 4. A number
    // given as text counts as a number.
    const std::vector<Case> cases = {
        {rtl::Variant(), 2, 5},
        {rtl::Variant(), 8, 7},
        {rtl::Variant(), 1, 4},
        {rtl::Variant(qint32(2)), 8, 4},
        {rtl::Variant(qint32(12)), 2, 12},
        {rtl::Variant(QStringLiteral("16")), 2, 16},
        // Not a number: the setting's default; far too many: the limit.
        {rtl::Variant(QStringLiteral("many")), 2, 10},
        {rtl::Variant(qint32(100000)), 2, TzqDovraTools::kMaxCompilerThreads},
        {rtl::Variant(qint32(-3)), 2, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqDovraTools::ThreadCount(c.value, c.processors), c.threads)
            << c.value.toString().toStdString() << " / " << c.processors;
}

class ClientCoreTest : public ClientTest
{
};

TEST_F(ClientCoreTest, MachineSettingsThatAreNoNumbersFallBackToTheirDefaults)
{
    // The three values fail in different ways: a word, a number outside the accepted range, and a
    // text that merely starts with a number. "1 minute" must not be read as 1, which would leave
    // almost no time to wait.
    setMachine(QStringLiteral("MaxThreads"), rtl::Variant(QStringLiteral("twelve")));
    setMachine(QStringLiteral("ThreadPriority"), rtl::Variant(qint32(9)));
    setMachine(QStringLiteral("RecognitionTimeout"), rtl::Variant(QStringLiteral("1 minute")));
    auto core = makeCore();
    EXPECT_EQ(core->MaxThreads, 10);
    EXPECT_EQ(core->ThreadPriority, 2);
    EXPECT_EQ(core->RecognitionTimeout, 60000u);

    setMachine(QStringLiteral("MaxThreads"), rtl::Variant(qint32(6)));
    setMachine(QStringLiteral("ThreadPriority"), rtl::Variant(qint32(4)));
    // Text made up of digits alone is accepted, in contrast to the text above.
    setMachine(QStringLiteral("RecognitionTimeout"), rtl::Variant(QStringLiteral("5000")));
    // The settings are read again because this is a new core. It is built before the old one is
    // released, so two exist for a moment.
    core = makeCore();
    EXPECT_EQ(core->MaxThreads, 6);
    EXPECT_EQ(core->ThreadPriority, 4);
    EXPECT_EQ(core->RecognitionTimeout, 5000u);
}

TEST_F(ClientCoreTest, StartParametersSelectTheSapModeAndServerAddressComesFromTheRegistry)
{
    TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\talvo\\DOVRA\\"),
                          QStringLiteral("ServerUrl"),
                          rtl::Variant(QStringLiteral("https://machine.example/")));
    // The arguments are in place before the core is made. The queue id is left out on purpose and
    // has to come out empty.
    setStartArguments({QStringLiteral("--Mode=sapole"), QStringLiteral("--SAPUserId=JDOE"),
                       QStringLiteral("--LogicalSAPSystem=PRD100"), QStringLiteral("--WorkId=W1")});
    auto core = makeCore();
    EXPECT_EQ(core->ApplicationMode, zqAM_SAP);
    EXPECT_EQ(core->SAPOptions.User, u"JDOE");
    EXPECT_EQ(core->SAPOptions.LogicalSystemName, u"PRD100");
    EXPECT_EQ(core->SAPOptions.WorkId, u"W1");
    EXPECT_TRUE(core->SAPOptions.YonxQueueId.isEmpty());
    // No start argument carries an address, so this one can come only from the machine's key.
    EXPECT_EQ(core->YonxServerURL, u"https://machine.example/");
    EXPECT_EQ(core->AppDataPath, dataRoot());

    // The user's own address wins over the machine's.
    TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, QStringLiteral("SOFTWARE\\talvo\\DOVRA\\"),
                          QStringLiteral("ServerUrl"), rtl::Variant(QStringLiteral("https://mine.example/")));
    TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, QStringLiteral("SOFTWARE\\talvo\\DOVRA\\"),
                          QStringLiteral("Language"), rtl::Variant(QStringLiteral("FR")));
    // An unknown mode is no error and falls back to the default mode.
    setStartArguments({QStringLiteral("--Mode=scan")});
    // The machine's address is still in the registry, so the result shows which of the two keys
    // takes precedence.
    core = makeCore();
    EXPECT_EQ(core->ApplicationMode, zqAM_Default);
    EXPECT_EQ(core->YonxServerURL, u"https://mine.example/");
    EXPECT_EQ(core->Language, u"FR");
}

TEST_F(ClientCoreTest, BlankGroupSeparatorIsReplaced)
{
    // The format settings are shared by the whole process. Without putting them back at the end,
    // later tests would run with the last case's separators.
    const rtl::TFormatSettings saved = rtl::FormatSettings();
    struct Case
    {
        QChar decimal, group, expected;
    };
    // A blank or no-break space as group separator becomes the counterpart of the decimal one: a
    // point beside a comma, a comma beside a point. The last case has a usable separator already
    // and keeps it.
    const Case cases[] = {{u',', u' ', u'.'}, {u'.', QChar(0xA0), u','}, {u',', u'.', u'.'}};
    for (const Case &c : cases) {
        rtl::TFormatSettings fs = saved;
        fs.DecimalSeparator = c.decimal;
        fs.ThousandSeparator = c.group;
        rtl::SetFormatSettings(fs);
        auto core = makeCore();
        EXPECT_EQ(rtl::FormatSettings().ThousandSeparator, c.expected);
        // The core has a copy of its own, which must be taken after the replacement and not
        // before.
        EXPECT_EQ(core->FormatSettings.ThousandSeparator, c.expected);
    }
    rtl::SetFormatSettings(saved);
}

// ---- The password the log-on starts with ----

TEST_F(ClientCoreTest, PasswordComesFromStdinAPrivateFileOrTheEnvironmentNeverTheCommandLine)
{
    // Only the first line counts as the password, so the second one must not show up in the
    // result.
    const QString privateFile = m_dir.write(QStringLiteral("pw600"), "from-file\nsecond line\n");
    QFile::setPermissions(privateFile, QFile::ReadOwner | QFile::WriteOwner);
    const QString sharedFile = m_dir.write(QStringLiteral("pw644"), "shared\n");
    // Being readable for group and others is enough for the file to be refused.
    QFile::setPermissions(sharedFile,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    // Expected is empty where no password may be found at all.
    struct Case
    {
        QStringList args;
        QByteArray env;
        QString expected;
    };
    // A value given directly on the command line is ignored; a single dash asks for standard
    // input. Once a file is named, it decides alone: the shared file gives nothing although the
    // environment has a password.
    const std::vector<Case> cases = {
        {{QStringLiteral("--Password=hunter2")}, {}, {}},
        {{QStringLiteral("--Password=hunter2")}, "from-env", QStringLiteral("from-env")},
        {{QStringLiteral("--Password=-")}, "from-env", QStringLiteral("from-stdin")},
        {{QStringLiteral("--PasswordFile=") + privateFile}, {}, QStringLiteral("from-file")},
        {{QStringLiteral("--PasswordFile=") + sharedFile}, "from-env", {}},
        {{QStringLiteral("--PasswordFile=") + m_dir.file(QStringLiteral("none"))}, {}, {}},
        {{}, "from-env", QStringLiteral("from-env")},
    };
    for (const Case &c : cases) {
        setStartArguments(c.args);
        // The variable is removed, not just left, since an earlier case may have set it.
        if (c.env.isEmpty())
            qunsetenv("ZQ_PASSWORD");
        else
            qputenv("ZQ_PASSWORD", c.env);
        // Offered anew in each case, because reading uses it up. The cases that expect another
        // source also show that input is not read unasked. The line end, carriage return included,
        // is cut off.
        QByteArray input("from-stdin\r\nrest");
        QBuffer in(&input);
        in.open(QIODevice::ReadOnly);
        EXPECT_EQ(TzqDovraTools::ReadStartPassword(&in), c.expected) << c.args.join(u' ').toStdString();
    }
    // The environment outlives the test, so the variable must not stay behind.
    qunsetenv("ZQ_PASSWORD");
}

TEST(ClientCoreSafetyTest, RemoteQueryCredentialsGoOnlyToTheServersHostOverHttps)
{
    struct Case
    {
        const char16_t *server;
        const char16_t *remote;
        bool allowed;
    };
    // The remote address must use https, carry no user name and have the server's host as a whole,
    // compared without regard to case. The port may differ, and the server itself may be plain
    // http, as the first row shows. A host that merely begins with the server's name is another
    // host.
    const Case cases[] = {
        {u"http://127.0.0.1:8080/", u"https://127.0.0.1:9443/rq/", true},
        {u"https://Yonx.Example/", u"https://yonx.example/rq", true},
        {u"https://yonx.example/", u"http://yonx.example/rq", false},
        {u"https://yonx.example/", u"https://elsewhere.example/rq", false},
        {u"https://yonx.example/", u"https://yonx.example.attacker.example/rq", false},
        {u"https://yonx.example/", u"https://user:pw@yonx.example/rq", false},
        {u"https://yonx.example/", u"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqDovraTools::RemoteQueryMayGetCredentials(QString::fromUtf16(c.server),
                                                              QString::fromUtf16(c.remote)),
                  c.allowed)
            << QString::fromUtf16(c.remote).toStdString();
}

TEST(ClientCoreSafetyTest, SecretsShowOnlyAsShortHashes)
{
    // The tag is the same for the same input, so two places can be compared without showing the
    // value itself.
    const QString tag = TzqDovraTools::SecretTag(QStringLiteral("ABCDEF0123456789ABCDEF0123456789"));
    EXPECT_EQ(tag.size(), 9);
    EXPECT_FALSE(tag.contains(QStringLiteral("ABCDEF")));
    EXPECT_EQ(tag, TzqDovraTools::SecretTag(QStringLiteral("ABCDEF0123456789ABCDEF0123456789")));
    // The two inputs differ in their last digit alone, which must be enough to change the tag.
    EXPECT_NE(tag, TzqDovraTools::SecretTag(QStringLiteral("ABCDEF0123456789ABCDEF0123456788")));
}

// ---- Names, thumbnails and slots ----

TEST(ClientCoreNamesTest, TechnicalAndVisibleApplicationNames)
{
    struct Case
    {
        const char16_t *in;
        const char16_t *technical;
        const char16_t *visible;
    };
    // Only the first part of the path is exchanged, and it is matched without regard to case. A
    // name already in the wanted form keeps its spelling, and one with nothing after the first
    // part, without a leading slash or with an unknown first part comes back unchanged.
    const Case cases[] = {
        {u"/capture/Invoices", u"/Dovra/Invoices", u"/capture/Invoices"},
        {u"/VALIDATION/Checks/2024", u"/Kestrov/Checks/2024", u"/VALIDATION/Checks/2024"},
        {u"/DOVRA/A/B", u"/DOVRA/A/B", u"/Capture/A/B"},
        {u"/kestrov/x", u"/kestrov/x", u"/Validation/x"},
        {u"/Capture", u"/Capture", u"/Capture"},
        {u"Invoices", u"Invoices", u"Invoices"},
        {u"/Other/Invoices", u"/Other/Invoices", u"/Other/Invoices"},
    };
    for (const Case &c : cases) {
        // Both directions run on the same input, so a row also shows that a name of one kind
        // passes untouched through the function for that kind.
        const QString in = QString::fromUtf16(c.in);
        EXPECT_EQ(TzqDovraTools::GetTechnicalAppName(in), QString::fromUtf16(c.technical))
            << in.toStdString();
        EXPECT_EQ(TzqDovraTools::GetVisibleAppName(in), QString::fromUtf16(c.visible)) << in.toStdString();
    }
}

TEST_F(ClientCoreTest, ThumbnailSizes)
{
    auto core = makeCore();
    struct Case
    {
        qint32 asked, height, width;
        TzqThumbSize size;
    };
    // The width is three quarters of the height with the fraction dropped: 150 gives 112.5 and so
    // 112. The 100 of the first row is not one of the known heights and leads to the large size.
    const Case cases[] = {
        {100, 200, 150, TzqThumbSize::zqTS_Large},   {80, 80, 60, TzqThumbSize::zqTS_ExtraSmall},
        {40, 40, 30, TzqThumbSize::zqTS_UltraSmall}, {150, 150, 112, TzqThumbSize::zqTS_Medium},
        {120, 120, 90, TzqThumbSize::zqTS_Small},    {200, 200, 150, TzqThumbSize::zqTS_Large},
    };
    // The same core is used throughout, so values left over from the case before would be noticed.
    for (const Case &c : cases) {
        core->SetThumbOptions(c.asked);
        EXPECT_EQ(core->ThumbOptions.Height, c.height) << c.asked;
        EXPECT_EQ(core->ThumbOptions.Width, c.width) << c.asked;
        EXPECT_EQ(core->ThumbOptions.Size, c.size) << c.asked;
        // The way back from the size to the height must agree with what SetThumbOptions chose, not
        // with the number asked for.
        EXPECT_EQ(TzqDovraTools::GetThumbHeight(c.size), c.height) << c.asked;
    }
}

TEST_F(ClientCoreTest, SlotResetsKeepWhatTheyDoNotName)
{
    auto core = makeCore();
    core->InitBlobs();
    core->InitTacks();
    ASSERT_EQ(core->Blobs.size(), 5000);
    ASSERT_EQ(core->Tacks.size(), 1000);

    // A reference into the array, which stays valid because the resets below do not change the
    // array's size.
    TzqBlob &b = core->Blobs[7];
    b = TzqBlob();
    // The fields get values other than their defaults, so that the reset has something to undo.
    b.Active = b.Selected = b.Cached = b.Tacked = true;
    b.State = zqQS_OnHold;
    b.Id = TIdType(QStringLiteral("B0000000000000000000000000000007"));
    b.BitDepth = 1;
    b.PageCount = 3;
    b.CompilerStatus = {true, true, true, 2};
    b.Changes = {1, true, true};
    b.Name = QStringLiteral("page.tif");
    b.SortId = 9;
    core->InitBlob(7);
    // An index outside the array is passed over.
    core->InitBlob(-1);
    EXPECT_FALSE(b.Active || b.Selected || b.Cached || b.Tacked);
    EXPECT_EQ(b.State, zqQS_Idle);
    EXPECT_TRUE(b.Id.isEmpty());
    // The default depth is 24 and not zero, unlike in a slot that was added by growing.
    EXPECT_EQ(b.BitDepth, 24);
    EXPECT_EQ(b.PageCount, 0);
    EXPECT_FALSE(b.CompilerStatus.Thumbnail || b.CompilerStatus.SCOZones || b.CompilerStatus.FormRecognition);
    EXPECT_EQ(b.CompilerStatus.Errors, 0);
    EXPECT_FALSE(b.Changes.Image || b.Changes.SortId);
    // Name and sort id survive the reset, so whoever takes the slot next has to write both or the
    // old page's values show through.
    EXPECT_EQ(b.Name, u"page.tif");
    EXPECT_EQ(b.SortId, 9);

    TzqTack &t = core->Tacks[3];
    t.Active = t.Selected = t.Cached = true;
    t.State = TzqTackState::zqTS_Opened;
    t.Index = 4;
    t.Subject = QStringLiteral("Invoice 4711");
    t.BlobCount = 2;
    t.ThreadId = 5;
    t.MetaData = {{QStringLiteral("Amount"), QStringLiteral("12.50")}};
    // A tack's reset goes further than a blob's: the subject, which is its visible text, is
    // cleared as well.
    core->InitTack(3);
    EXPECT_FALSE(t.Active || t.Selected || t.Cached);
    EXPECT_EQ(t.State, TzqTackState::zqTS_Closed);
    // Index and list index use -1 for none, because 0 would be a valid row.
    EXPECT_EQ(t.Index, -1);
    EXPECT_EQ(t.ListIndex, -1);
    EXPECT_TRUE(t.Subject.isEmpty());
    EXPECT_EQ(t.BlobCount, 0);
    EXPECT_EQ(t.ThreadId, 0u);
    // The meta data stays as it was and has to be replaced by whoever fills the slot again.
    ASSERT_EQ(t.MetaData.size(), 1);
}

// ---- The mask's helpers ----

TEST_F(ClientCoreTest, SchemeFieldIdsAndResetOfHeaderFields)
{
    auto core = makeCore();
    TzqSchemeFields &scheme = core->ActiveApplication.HeaderFieldScheme;
    // Three near matches for one name: the first is inactive and the second differs in case. Only
    // the third is active and spelled exactly, so the answer is 2.
    scheme.resize(3);
    scheme[0].TechnicalName = QStringLiteral("Amount"); // inactive
    scheme[1].TechnicalName = QStringLiteral("amount");
    scheme[1].Active = true;
    scheme[2].TechnicalName = QStringLiteral("Amount");
    scheme[2].Active = true;
    EXPECT_EQ(core->GetHeaderFieldSchemeFId(QStringLiteral("Amount")), 2);
    EXPECT_EQ(core->GetHeaderFieldSchemeFId(QStringLiteral("Date")), -1);
    // The header and the table have separate schemes; a name known in one is not found through the
    // other.
    EXPECT_EQ(core->GetTableFieldSchemeFId(QStringLiteral("Amount")), -1);

    TzqHeaderIndexField field;
    field.Value = rtl::Variant(QStringLiteral("12.50"));
    // The last value is the one part here that the reset must keep, while value, confidence, state
    // and messages go.
    field.LastValue = rtl::Variant(QStringLiteral("11.00"));
    field.Confidence = 0.9;
    field.State = zqFS_Error;
    field.Errors = true;
    field.UserMessages->Add(QStringLiteral("too large"));
    core->ActiveApplication.HeaderFields = {field};
    core->ResetHeaderFields();
    // The result is read from the application's list; the local field was just the source it was
    // filled from.
    const TzqHeaderIndexField &reset = core->ActiveApplication.HeaderFields.at(0);
    EXPECT_TRUE(reset.Value.isNull());
    EXPECT_EQ(reset.LastValue.toString(), u"11.00");
    EXPECT_EQ(reset.Confidence, 0);
    EXPECT_EQ(reset.State, zqFS_None);
    EXPECT_FALSE(reset.Errors);
    EXPECT_EQ(reset.UserMessages->Count(), 0);
}

TEST_F(ClientCoreTest, GridRowsAndColumnWidths)
{
    auto core = makeCore();
    TzqApplication &app = core->ActiveApplication;
    app.TableFieldScheme.resize(2);
    app.TableFields.Fields.resize(2);
    // Column ids start at 1, since the grid has a leading column 0 in front of the two scheme
    // columns.
    for (qint32 c = 0; c < 2; ++c) {
        app.TableFieldScheme[c].Active = true;
        app.TableFields.Fields[c].ColumnId = c + 1;
    }
    TzqIndexMaskTable &table = core->IndexMask.Table;
    // Row 0 is the heading, so a count of 3 means two rows of data.
    table.Reset(3, 3);
    table.FocusCell(2, 1);
    int edits = 0;
    QObject::connect(&table, &TzqIndexMaskTable::EditRequested, &table, [&] { ++edits; });
    QStringList events;
    // Stands in for the field scripts and records the events, so a deletion that is refused can be
    // seen to raise none.
    core->FieldScriptsHandler = [&](const QString &event) { events << event; };

    // The heading and the first row past the end are both refused, without an event.
    core->GridDeleteRow(0);
    core->GridDeleteRow(3);
    EXPECT_EQ(table.RowCount(), 3);
    EXPECT_TRUE(events.isEmpty());

    core->GridDeleteRow(2);
    EXPECT_EQ(table.RowCount(), 2);
    EXPECT_EQ(events, QStringList{QStringLiteral("EventOnDeleteRow")});
    // A data row is still left after this deletion, so the view is not asked to start editing.
    EXPECT_EQ(edits, 0);
    core->GridDeleteRow(1); // the last data row: the view is asked to edit what is current
    // What remains is the heading alone.
    EXPECT_EQ(table.RowCount(), 1);
    EXPECT_EQ(edits, 1);

    // The grid's widths as the window stores them; a part that is no number leaves its column.
    TzqMaskGrid grid(core->IndexMask);
    // Known widths to begin with, so a column that is left alone can be recognized by its 64.
    for (int c = 0; c < 3; ++c)
        grid.setColumnWidth(c, 64);
    // The parts go to the columns from the left: 10 to the first, nothing to the second, 30 to the
    // third. The fourth part has no column and is dropped.
    SetGridColumnWidths(grid, QStringLiteral("10,wide,30,40"));
    EXPECT_EQ(GetGridColumnWidths(grid), u"10,64,30");
    SetGridColumnWidths(grid, QString());
    EXPECT_EQ(GetGridColumnWidths(grid), u"10,64,30");
    // The empty part behind the comma counts as no number, so the second column must not become 0
    // wide.
    SetGridColumnWidths(grid, QStringLiteral("7,"));
    EXPECT_EQ(GetGridColumnWidths(grid), u"7,64,30");
}

TEST(ClientCoreUnitTest, ListMovesRowsWithTheirSelectionAndFocus)
{
    // Rows a to e; the rows to move are selected and the first of them focused.
    const struct
    {
        // The order in which the rows are named does not matter: 3, 1 moves them as b, d just like
        // 1, 3.
        QList<qint32> rows;
        // Counted in the list as it was before the move; -1 and 99 both mean the end. If the
        // target row is itself moving, the next row that stays takes its place: before row 3 (d)
        // means before e and gives acbde.
        qint32 before;
        QString order;
        QString selected;
    } cases[] = {{{1, 3}, 0, QStringLiteral("bdace"), QStringLiteral("bd")},
                 {{3, 1}, -1, QStringLiteral("acebd"), QStringLiteral("bd")},
                 {{1, 3}, 99, QStringLiteral("acebd"), QStringLiteral("bd")},
                 {{1, 3}, 3, QStringLiteral("acbde"), QStringLiteral("bd")}, // before a moving row
                 {{1, 3}, 1, QStringLiteral("abdce"), QStringLiteral("bd")},
                 {{0, 7, -1}, 3, QStringLiteral("bcade"), QStringLiteral("a")}}; // outside: passed over
    for (const auto &c : cases) {
        // A new list per case, as the selection and focus would otherwise carry over.
        TzqDovraList list(QStringLiteral("list"), true);
        for (const QChar id : QStringLiteral("abcde"))
            (void)InsertListItem(&list, -1, QString(), QString(id), QStringLiteral("B"));
        for (const qint32 row : c.rows)
            list.SetSelected(row, true);
        list.SetCurrent(c.rows.first());
        // Remembered by id, because the row number changes with the move.
        const QString focused = ListItemId(&list, c.rows.first());
        list.MoveRows(c.rows, c.before);
        QString order;
        QString selected;
        for (qint32 row = 0; row < ListItemCount(&list); ++row) {
            order += ListItemId(&list, row);
            // Collected in list order, so it checks that the flags moved with their rows and that
            // the rows kept their order.
            if (ListItemSelected(&list, row))
                selected += ListItemId(&list, row);
        }
        EXPECT_EQ(order, c.order) << c.before;
        EXPECT_EQ(selected, c.selected) << c.order.toStdString();
        EXPECT_EQ(ListItemId(&list, list.Current()), focused) << "the focus stays on its row";
    }
    // The model's own move: a block of rows before a row or to the end; a block outside is refused.
    TzqDovraList list(QStringLiteral("list"), true);
    for (const QChar id : QStringLiteral("abcde"))
        (void)InsertListItem(&list, -1, QString(), QString(id), QStringLiteral("B"));
    const auto order = [&list] {
        QString out;
        for (qint32 row = 0; row < ListItemCount(&list); ++row)
            out += ListItemId(&list, row);
        return out;
    };
    // The target is counted before the row is taken out, as Qt defines it: row 3, d, goes in front
    // of b.
    EXPECT_TRUE(list.moveRow(QModelIndex(), 3, QModelIndex(), 1));
    EXPECT_EQ(order(), u"adbce");
    // Here 5 is the row count and stands for the end, so a and d move behind e.
    EXPECT_TRUE(list.moveRows(QModelIndex(), 0, 2, QModelIndex(), 5));
    EXPECT_EQ(order(), u"bcead");
    // Two rows from row 4 would reach past the fifth and last one, and in the next call target 6
    // lies beyond the end. A refused move must leave the order as it was.
    EXPECT_FALSE(list.moveRows(QModelIndex(), 4, 2, QModelIndex(), 0));
    EXPECT_FALSE(list.moveRow(QModelIndex(), 0, QModelIndex(), 6));
    EXPECT_EQ(order(), u"bcead");
}

TEST(ClientCoreUnitTest, ListFindsARowByItsIdAfterEveryChange)
{
    // A binding "t" and its pages share the list with the pages of the stack; "x" is a page and a
    // binding at once, the lowest row of the kind asked for wins.
    TzqDovraList list(QStringLiteral("list"), true);
    const auto add = [&list](qint32 Row, const char *Id, const char *Kind) {
        (void)InsertListItem(&list, Row, QString(), QString::fromLatin1(Id), QString::fromLatin1(Kind));
    };
    // Gives the rows of a, b, t and x without naming a kind, then that of x as a binding; -1 means
    // not in the list. With x present twice, the fourth number is the lower of its rows.
    const auto rows = [&list] {
        QString out;
        for (const char *id : {"a", "b", "t", "x"})
            out += QString::number(list.RowOf(QString::fromLatin1(id))) + u' ';
        return out + QString::number(list.RowOf(QStringLiteral("x"), QStringLiteral("T")));
    };
    add(-1, "a", "B");
    add(-1, "b", "B");
    // Looking up here, before more is added, matters: rows remembered from this call would be
    // wrong after the inserts that follow.
    EXPECT_EQ(rows(), u"0 1 -1 -1 -1");
    add(-1, "x", "B"); // appended after a look-up
    add(0, "t", "T");  // in front of the others
    add(-1, "x", "T");
    // Putting t in front shifted a and b by one. The page x is in row 3 and the binding x in row
    // 4.
    EXPECT_EQ(rows(), u"1 2 0 3 4");
    // Moves the page x to the front, leaving x, t, a, b and the binding x.
    list.MoveRows({3}, 0);
    EXPECT_EQ(rows(), u"2 3 1 0 4");
    // Takes out t, so its look-up gives -1 and the rows behind it move up by one.
    RemoveListItem(&list, 1);
    EXPECT_EQ(rows(), u"1 2 -1 0 3");
    EXPECT_EQ(list.IdAt(3), u"x");
    // Four rows are left, so row 4 is just past the end and gives an empty id instead of failing.
    EXPECT_TRUE(list.IdAt(4).isEmpty());
    ClearListItems(&list);
    EXPECT_EQ(rows(), u"-1 -1 -1 -1 -1");
    // The look-up accepts a missing list and reports the item as not found.
    EXPECT_EQ(FindListItem(nullptr, QStringLiteral("a")), -1);
}

TEST(ClientCoreUnitTest, ListAsksItsViewsToScrollAnItemToTheTop)
{
    TzqDovraList list(QStringLiteral("list"), false);
    for (int i = 0; i < 100; ++i)
        (void)InsertListItem(&list, -1, QString::number(i), QString::number(i), QStringLiteral("B"));
    QList<std::pair<qint32, bool>> asked;
    // No view is attached. The list itself does not scroll but sends a request, so the recorded
    // signals are the whole result.
    QObject::connect(&list, &TzqDovraList::ScrollRequested, [&asked](qint32 Row, bool ToTop) {
        asked.append({Row, ToTop});
    });
    TzqDovraTools::ListViewSetTopItem(&list, 40);
    // The list has rows 0 to 99, so these are the nearest values outside on either side.
    for (const qint32 outside : {-1, 100})
        TzqDovraTools::ListViewSetTopItem(&list, outside);
    EXPECT_EQ(asked, (QList<std::pair<qint32, bool>>{{40, true}})) << "rows outside the list are passed over";
}

TEST(ClientCoreUnitTest, TwipsZoneInPixels)
{
    TRelRect zone;
    zone.Left = 1440;
    zone.Top = 720;
    zone.Width = 2880;
    zone.Height = 1440;
    // A value that fits nothing, so that a right edge copied from the zone would be noticed.
    zone.Right = 99999; // not used
    TAdvRect rect;
    // An inch has 1440 twips. Across at 300 dots, 1440 gives 300 and 2880 gives 600; down at 200
    // dots, 720 gives 100 and 1440 gives 200. Different resolutions reveal a mix-up of the two
    // directions.
    TwipsToPixelRect(zone, rect, 300, 200);
    EXPECT_EQ(rect.Left, 300);
    EXPECT_EQ(rect.Top, 100);
    EXPECT_EQ(rect.Width, 600);
    EXPECT_EQ(rect.Height, 200);
    // Right and bottom are worked out from the converted values: 300 + 600 and 100 + 200.
    EXPECT_EQ(rect.Right, 900);
    EXPECT_EQ(rect.Bottom, 300);
}

// ---- Rights ----

TEST_F(ClientCoreTest, RightsAreDeniedUntilTheServerGrantsThem)
{
    auto core = makeCore();
    // Goes through the table of rights, so a right added to that table is covered without changing
    // the test.
    for (const TzqYonxPermissions::Right &r : TzqYonxPermissions::Rights())
        EXPECT_FALSE(core->HasRight(r.Member)) << r.Name;
    // HasRight answers with a bool, while CheckRight throws and names the right that is missing.
    EXPECT_EQ(raised([&] { core->CheckRight(&TzqYonxPermissions::Bindings_Delete); }),
              u"access denied (Bindings_Delete)");
    // The same core sees the grant at once, so the permission is looked up at the time of the
    // call.
    core->Permissions.Bindings_Delete = true;
    EXPECT_TRUE(raised([&] { core->CheckRight(&TzqYonxPermissions::Bindings_Delete); }).isEmpty());
}

} // namespace
} // namespace zq::dovra
