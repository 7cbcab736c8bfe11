// The index mask: its controls and layout, the table columns, the add-in buttons, values given as
// text and read back, defaults, placeholders and the status strips.
#include "MaskFixture.h"

#include "client/zqDovraList.h"
#include "ui/EditEx.h"
#include "ui/Shader.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

namespace zq::dovra::test {
namespace {

// A control that was never built or is already deleted gives an empty rectangle, so the comparison
// fails instead of the test crashing.
QRect geometryOf(const QPointer<QWidget> &w)
{
    return w ? w->geometry() : QRect();
}

TEST_F(MaskTest, LaysOutLinesChecksAndGroups)
{
    TzqSchemeFields header;
    header << schemeField(QStringLiteral("A")) << schemeField(QStringLiteral("B"))
           << schemeField(QStringLiteral("C")) << schemeField(QStringLiteral("CHK1"), zqSFT_Checkbox)
           << schemeField(QStringLiteral("CHK2"), zqSFT_Checkbox);
    header[1].AlignToPrior = true; // B beside A
    header[3].AlignToPrior = true; // a check box beside an edit box sits lower
    header[4].AlignToPrior = true; // one beside a check box does not
    header[2].Height = 40;
    open(header);

    const QRect a = geometryOf(field(0).EditBox);
    const QRect b = geometryOf(field(1).EditBox);
    const QRect c = geometryOf(field(2).EditBox);
    // The edit box starts 5 pixels right of its field, whose status strip begins at 10.
    EXPECT_EQ(a, QRect(15, 24, 100, 22));
    EXPECT_EQ(b.top(), a.top()) << "B shares A's line";
    // A ends at 15 + 100 = 115; 115 / 20 is 5 in whole numbers, so B's field starts at 6 * 20 =
    // 120 and its edit box at 125.
    EXPECT_EQ(b.left() - 5, ((a.left() + a.width()) / 20 + 1) * 20) << "the next multiple of 20 after A";
    // 24 + 22 + 16 = 62.
    EXPECT_EQ(c.top(), a.top() + 22 + 16) << "a new line 16 pixels below the taller of the two";
    EXPECT_EQ(c.left(), 15);
    // 62 - 14 = 48, the height from which both check boxes are measured.
    const qint32 lineTop = c.top() - 14; // the check boxes follow C on its line
    // 48 + 5 + 11 = 64, the 5 being the extra drop beside an edit box.
    EXPECT_EQ(geometryOf(field(3).CheckBox).top(), lineTop + 5 + 11);
    // A check box begins right at the multiple of 20, without the 5 pixels an edit box leaves for
    // its strip.
    EXPECT_EQ(geometryOf(field(3).CheckBox).left(), 120);
    // 48 + 11 = 59, as its neighbour is a check box too.
    EXPECT_EQ(geometryOf(field(4).CheckBox).top(), lineTop + 11);
    // The frame spans the status strip and the control, three pixels around.
    EXPECT_EQ(geometryOf(field(0).PaintBox), QRect(QPoint(10, 24), a.bottomRight()).adjusted(-3, -3, 3, 3));
    // Check boxes that share a line count as fields of their own.
    EXPECT_EQ(m_core->ActiveApplication.VisibleHeaderFields, 5);
}

TEST_F(MaskTest, GroupsTakeTheirFieldsAndOneWidth)
{
    TzqSchemeFields header;
    // A separator opens a group that takes the fields after it up to the next separator, so the
    // groups sit at 0, 2 and 4 and their fields at 1, 3 and 5.
    header << schemeField(QStringLiteral("G1"), zqSFT_Separator) << schemeField(QStringLiteral("X"))
           << schemeField(QStringLiteral("G2"), zqSFT_Separator) << schemeField(QStringLiteral("Y"))
           << schemeField(QStringLiteral("G3"), zqSFT_Separator) << schemeField(QStringLiteral("Z"));
    header[1].Width = 400;
    header[3].Width = 600;     // hidden: it widens nothing
    header[2].Visible = false; // its field goes with it; the next group follows the last visible one
    open(header);

    QWidget *g1 = field(0).GroupBox;
    QWidget *g2 = field(2).GroupBox;
    QWidget *g3 = field(4).GroupBox;
    // The checks below dereference all three, the hidden group included, since it is built like
    // the others.
    ASSERT_TRUE(g1 && g2 && g3);
    EXPECT_EQ(field(1).EditBox->parentWidget(), g1);
    EXPECT_EQ(field(3).EditBox->parentWidget(), g2);
    EXPECT_TRUE(field(3).EditBox->isHidden());
    // The test cleared only the separator's flag; the mask carries it over to Y in its own scheme.
    EXPECT_FALSE(m_core->ActiveApplication.HeaderFieldScheme.at(3).Visible);
    // QRect::bottom() is the last row inside the rectangle, so 1 leads to the first row below it
    // and 10 is the gap. The hidden G2 takes no room between them.
    EXPECT_EQ(g3->geometry().top(), g1->geometry().bottom() + 1 + 10);
    EXPECT_EQ(g1->width(), g2->width());
    EXPECT_EQ(g1->width(), g3->width());
    // X with its 400 pixels decides, giving 435. Had the hidden Y counted, its 600 would have made
    // 635.
    EXPECT_EQ(g1->width(), 15 + 400 + 20) << "the widest group";
    EXPECT_EQ(g1->findChild<QLabel *>(QStringLiteral("Title"))->text(), u"G1");
}

TEST_F(MaskTest, TableColumnsSkipInactiveFields)
{
    TzqSchemeFields table;
    table << schemeField(QStringLiteral("POS")) << schemeField(QStringLiteral("OLD"))
          << schemeField(QStringLiteral("PRICE"), zqSFT_Editbox, zqFDT_Float);
    // Inactive and invisible differ: an inactive field gets no column, an invisible one gets a
    // column that is hidden.
    table[1].Active = false;
    table[2].Visible = false;
    table[2].Width = 77;
    open({schemeField(QStringLiteral("A"))}, table);

    const TzqTableIndexFields &t = m_core->ActiveApplication.TableFields;
    // The inactive field keeps an empty entry, so an index into the scheme fits this list too.
    ASSERT_EQ(t.Fields.size(), 3);
    EXPECT_EQ(t.Fields[0].ColumnId, 1);
    EXPECT_TRUE(t.Fields[1].Name.isEmpty());
    // Column numbers count active fields only, so PRICE is scheme field 2 and also column 2, while
    // POS is field 0 and column 1. Code must go through ColumnId and not derive one from the
    // other.
    EXPECT_EQ(t.Fields[2].ColumnId, 2);
    // Two active fields plus the leading column 0, which belongs to no field.
    EXPECT_EQ(maskTable().ColumnCount(), 3);
    // Row 0 holds the headings.
    EXPECT_EQ(maskTable().CellText(2, 0), u"PRICE");
    EXPECT_EQ(maskTable().ColumnWidth(2), 77);
    EXPECT_TRUE(maskTable().ColumnHidden(2));
    EXPECT_EQ(maskTable().ColumnWidth(0), 10);
}

TEST_F(MaskTest, AddinButtonsGoToTheirToolBars)
{
    TzqYonxAddin x;
    x.Name = QStringLiteral("Lookup");
    x.Position = QStringLiteral("X");
    x.Shortcut = 3;
    TzqYonxAddin s;
    s.Name = QStringLiteral("Split");
    // Lower case on purpose: the position letter is taken in either case, and a letter without a
    // tool bar, like the X above, ends up as zqWS_None.
    s.Position = QStringLiteral("s");
    m_core->ActiveApplication.YonxApplication.Addins = {x, s};
    m_core->IndexMask.BuildAddinButtons();

    const TzqAddins &addins = m_core->ActiveApplication.Addins;
    ASSERT_EQ(addins.size(), 2);
    EXPECT_EQ(addins[0].Position, TzqWorkStack::zqWS_None);
    EXPECT_EQ(m_host.addinButtons.value(TzqWorkStack::zqWS_None), QList<QWidget *>{addins[0].Button.data()});
    EXPECT_EQ(addins[0].Button->toolTip(), u"Alt + F3");
    EXPECT_EQ(addins[1].Position, TzqWorkStack::zqWS_Stack);
    EXPECT_EQ(m_host.addinButtons.value(TzqWorkStack::zqWS_Stack), QList<QWidget *>{addins[1].Button.data()});
    EXPECT_EQ(qobject_cast<QToolButton *>(addins[1].Button.data())->text(), u"Split");
    // Starts at -1 because 0 is a valid add-in index.
    int clicked = -1;
    // The handler gets the index in the Addins list, not a place within one tool bar: Split is
    // alone on its bar but reports 1.
    m_core->IndexMask.Events.OnAddin = [&](qint32 i) { clicked = i; };
    qobject_cast<QToolButton *>(addins[1].Button.data())->click();
    EXPECT_EQ(clicked, 1);
    // The host lists plain pointers only, so the buttons are deleted here, after the last check
    // that uses them.
    for (const TzqAddin &a : addins)
        delete a.Button.data();
}

TEST_F(MaskTest, UserexitThatDoesNotStartLeavesNoButtonAfterOneMessage)
{
    // Has to be in place before the mask is opened, because building the field's button starts the
    // userexit.
    m_core->ActiveApplication.EngineManager = std::make_shared<TzqClientEngineManager>();
    TzqSchemeField f = schemeField(QStringLiteral("ACCOUNT"));
    TzqUserExit exit;
    exit.Name = QStringLiteral("Lookup");
    // Nothing creates this file, so loading it must fail.
    exit.Path = m_dir.file(QStringLiteral("missing.so"));
    f.UserExits << exit;
    open({f, schemeField(QStringLiteral("NEXT"))});
    EXPECT_EQ(field(0).UsrXEngineId, -1);
    EXPECT_FALSE(field(0).UsrXButton);
    // Exactly one message, although the failure leaves both the engine and the button missing.
    ASSERT_EQ(m_host.boxes.size(), 1);
    // Only the part before the first carriage return is compared; the text after it is left open.
    EXPECT_EQ(m_host.boxes[0].Text.section(u'\r', 0, 0), u"Userexit initialization exception!");
    EXPECT_TRUE(field(1).EditBox) << "building went on";
}

// ---- Values ----

struct ValueCase
{
    // Serves as the field's name and as the label of a failed check.
    const char *name;
    TzqSchemeFieldType type;
    TzqFieldDataType dataType;
    const char *given;
    // The text expected in CompiledValue after the mask was read.
    const char *compiled;
};

TEST_F(MaskTest, ValuesGivenAsTextReadBack)
{
    // A row's position is its field's index, and the lines below address fields 1, 3, 5, 6 and 8
    // by number, so a new row belongs at the end.
    const ValueCase cases[] = {
        {"TEXT", zqSFT_Editbox, zqFDT_Text, "abc  ", "abc"},
        {"AMOUNT", zqSFT_Editbox, zqFDT_Float, "1234.5", "1,234.50"},
        {"EMPTYAMOUNT", zqSFT_Editbox, zqFDT_Currency, "", ""},
        {"PAID", zqSFT_Checkbox, zqFDT_Boolean, "j", "J"},
        {"PLAIN", zqSFT_Checkbox, zqFDT_Boolean, "true", "True"},
        {"DUE", zqSFT_Datebox, zqFDT_Date, "2024-03-05", "3/5/2024"},
        {"NODATE", zqSFT_Datebox, zqFDT_Date, "", ""},
        {"NOTE", zqSFT_Memobox, zqFDT_Text, "two\nlines", "two\nlines"},
        {"KIND", zqSFT_Combobox, zqFDT_Text, "I", "I"},
    };
    TzqSchemeFields header;
    for (const ValueCase &c : cases)
        header << schemeField(QString::fromLatin1(c.name), c.type, c.dataType);
    // Two decimals turn 1234.5 into 1,234.50; the empty currency field stays empty and does not
    // become a zero.
    header[1].Decimals = 2;
    // The given j matches J regardless of case and comes back in the spelling set here. PLAIN has
    // no texts of its own and reads back as True.
    header[3].CheckboxTrue = QStringLiteral("J");
    header[3].CheckboxFalse = QStringLiteral("N");
    header[8].ReadOnly = true;
    header[8].SelectionList << TzqSelectionListItem{QStringLiteral("EN"), QStringLiteral("Invoice"),
                                                    QStringLiteral("I")}
                            << TzqSelectionListItem{QStringLiteral("XX"), QStringLiteral("Credit"),
                                                    QStringLiteral("C")};
    open(header);
    for (qint32 i = 0; i < header.size(); ++i)
        m_core->IndexMask.SetHeaderFieldValue(i, QString::fromLatin1(cases[i].given));
    // With -1 no single field is picked, and all nine are compared afterwards.
    m_core->IndexMask.GetValuesFromIndexMask(true, false, -1, false);
    for (qint32 i = 0; i < header.size(); ++i)
        EXPECT_EQ(field(i).CompiledValue, QString::fromLatin1(cases[i].compiled)) << cases[i].name;
    // Value keeps the number itself; only CompiledValue carries the separators and decimals.
    EXPECT_EQ(field(1).Value.toDouble(), 1234.5);
    EXPECT_EQ(field(6).Value.toDouble(), 0.0) << "a blank date box";
    EXPECT_EQ(qobject_cast<QComboBox *>(field(8).ComboBox.data())->currentText(), u"Invoice");

    // No date in the text: the box keeps its date and the status bar says why.
    m_core->IndexMask.SetHeaderFieldValue(5, QStringLiteral("soon"));
    m_core->IndexMask.GetValuesFromIndexMask(true, false, 5, false);
    EXPECT_EQ(field(5).CompiledValue, u"3/5/2024");
    EXPECT_EQ(m_statusBar.items[5].Text, u" Invalid date string (soon)!");
    EXPECT_EQ(m_statusBar.items[5].ImageIndex, 24);

    // The position of a value goes with it, over the change handler's confidence.
    m_core->IndexMask.Events.OnChange = [this](qint32 i) { field(i).Confidence = 100; };
    m_core->IndexMask.SetHeaderFieldValueExt(0, QStringLiteral("x"), 42, TRelRect{1, 2, 3, 4}, 2);
    EXPECT_EQ(field(0).Confidence, 42);
    EXPECT_EQ(field(0).ZonePage, 2);
}

TEST_F(MaskTest, DefaultsPlaceholdersAndKeptContent)
{
    TzqSchemeFields header;
    header << schemeField(QStringLiteral("USER")) << schemeField(QStringLiteral("KIND"), zqSFT_Combobox)
           << schemeField(QStringLiteral("KEPT"));
    // A placeholder is replaced when written all in lower or all in upper case; the mixed spelling
    // stays as it is. The others are empty here. Long names must go before short ones they begin
    // with: if %received went first, the word time would be left over, and %to would likewise
    // break up %TOTALWORK. Only the dot may remain.
    header[0].Value =
        QStringLiteral("%zqusername/%ZQUSERNAME/%ZqUserName/%receivedtime%TOTALWORK%received%to.");
    header[1].ReadOnly = true;
    // The default is given as the meaning, and the box turns it into the text Credit.
    header[1].Value = QStringLiteral("C");
    header[1].SelectionList << TzqSelectionListItem{QStringLiteral("EN"), QStringLiteral("Credit"),
                                                    QStringLiteral("C")};
    header[2].KeepContent = true;
    header[2].Value = QStringLiteral("default");
    // Set before the mask opens, since opening already fills in the defaults.
    m_core->YonxClient->UserName = QStringLiteral("alice");
    open(header);
    m_core->IndexMask.GetValuesFromIndexMask(true, false, -1, false);
    EXPECT_EQ(field(0).CompiledValue, u"alice/alice/%ZqUserName/.");
    EXPECT_EQ(field(1).Value.toString(), u"Credit");
    EXPECT_EQ(field(1).CompiledValue, u"C") << "the meaning goes into documents";

    // Stands in for the value of a document handled before, so that the two calls below have
    // something to choose between.
    field(2).LastValue = rtl::Variant(QStringLiteral("previous"));
    m_core->PrepareIndexMask(true);
    EXPECT_EQ(m_core->IndexMask.GetDirectFieldValue(QStringLiteral("KEPT"), true).toString(), u"default")
        << "right after opening the scheme default";
    // With false the kept value wins over the default; with true, as above, it is ignored.
    m_core->PrepareIndexMask(false);
    EXPECT_EQ(m_core->IndexMask.GetDirectFieldValue(QStringLiteral("KEPT"), true).toString(), u"previous");
}

// The scan-profile placeholders give the profile the scan engine works with.
TEST_F(MaskTest, ScanProfilePlaceholdersGiveTheProfileInUse)
{
    TzqSchemeFields header;
    header << schemeField(QStringLiteral("PROFILE"));
    header[0].Value = QStringLiteral("%scanprofile_name|%scanprofile_device|%scanprofile_duplex|"
                                     "%scanprofile_jpegquality|%scanprofile_resolution|"
                                     "%scanprofile_pixeltype|%scanprofile_technology");
    TzqScannerProfile profile;
    profile.Name = QStringLiteral("Front desk");
    profile.Technology = TzqScannerTechnology::zqST_Simulation;
    profile.Device = QStringLiteral("/scans/*.tif");
    profile.Duplex = true;
    profile.JpegQuality = 85;
    profile.Resolution = 300;
    profile.PixelType = zqPT_Gray;
    // The engine needs the profile before the mask opens, because the placeholders are resolved
    // while the defaults are filled in.
    m_core->ScanEngine->SetScanProfile(profile);
    open(header);
    m_core->IndexMask.GetValuesFromIndexMask(true, false, -1, false);
    // Booleans come out as True, and the pixel type and technology as upper-case names without
    // their enum prefix.
    EXPECT_EQ(field(0).CompiledValue, u"Front desk|/scans/*.tif|True|85|300|GRAY|SIMULATION");
}

// Each control writes its value into its field's record as it changes, the mask's own fills too,
// which are no input of the operator's; a date typed and not yet left is the record's already.
TEST_F(MaskTest, ControlsWriteTheirValuesIntoTheRecords)
{
    TzqSchemeFields header;
    header << schemeField(QStringLiteral("NUMBER")) << schemeField(QStringLiteral("KIND"), zqSFT_Combobox)
           << schemeField(QStringLiteral("DUE"), zqSFT_Datebox, zqFDT_Date);
    header[0].Value = QStringLiteral("draft");
    header[1].SelectionList << TzqSelectionListItem{QStringLiteral("EN"), QStringLiteral("Invoice"),
                                                    QStringLiteral("I")};
    open(header);
    // The test never calls GetValuesFromIndexMask, so whatever the records hold was written by the
    // controls as they changed.
    EXPECT_EQ(field(0).Value.toString(), u"draft");
    EXPECT_FALSE(m_core->ActiveApplication.View.IndexChanged) << "defaults are no edit";
    EXPECT_FALSE(field(0).Changed);

    m_core->IndexMask.SetHeaderFieldValue(1, QStringLiteral("Invoice"));
    EXPECT_EQ(field(1).Value.toString(), u"Invoice");
    EXPECT_EQ(field(1).CompiledValue, u"I");

    auto *date = dynamic_cast<TDateTimePickerEx *>(field(2).DateBox.data());
    ASSERT_NE(date, nullptr);
    date->setFocus();
    QTest::keyClicks(date, QStringLiteral("2024-03-05"));
    // The box must still be in typing mode here, otherwise the two checks below would say nothing
    // about a date not yet left.
    ASSERT_TRUE(date->Typing());
    EXPECT_EQ(field(2).CompiledValue, u"3/5/2024");
    // The value is the date's day number, not the typed text.
    EXPECT_EQ(field(2).Value.toDouble(), double(rtl::EncodeDate(2024, 3, 5)));

    // What an edit sets stays: the mask counts as changed.
    m_core->IndexMask.SetHeaderFieldValue(0, QStringLiteral("INV-7"));
    EXPECT_EQ(field(0).CompiledValue, u"INV-7");
    // The same kind of call the mask uses for filling must count as an edit once the defaults are
    // in.
    EXPECT_TRUE(m_core->ActiveApplication.View.IndexChanged);
    EXPECT_TRUE(field(0).Changed);
}

// A selection box the operator may type into keeps the typed text as typed, in the field's
// character case: no list entry completes it. A pick-only list chooses by the typed letters.
TEST_F(MaskTest, TypedTextOfASelectionBoxIsNotCompletedAndFollowsTheCase)
{
    TzqSchemeFields header;
    header << schemeField(QStringLiteral("KIND"), zqSFT_Combobox)
           << schemeField(QStringLiteral("PICK"), zqSFT_Combobox);
    for (TzqSchemeField &f : header)
        f.SelectionList << TzqSelectionListItem{QStringLiteral("EN"), QStringLiteral("Goods"),
                                                QStringLiteral("G")};
    // Applies to typed text; the list entry itself stays Goods.
    header[0].CharCase = ecUpperCase;
    header[1].ReadOnly = true;
    open(header);
    auto *typed = qobject_cast<QComboBox *>(field(0).ComboBox.data());
    // Only an editable combo box has a line edit, so this also shows that the field can be typed
    // into.
    ASSERT_TRUE(typed && typed->lineEdit());
    // Qt gives an editable combo box a completer by default, which would extend the typed go to
    // the entry Goods. The mask has to take it away.
    EXPECT_EQ(typed->completer(), nullptr);
    typed->setFocus();
    QTest::keyClicks(typed->lineEdit(), QStringLiteral("go"));
    EXPECT_EQ(typed->currentText(), u"GO");
    auto *pick = qobject_cast<QComboBox *>(field(1).ComboBox.data());
    ASSERT_TRUE(pick && !pick->isEditable());
}

TEST_F(MaskTest, TableValuesAndAnEmptyTable)
{
    TzqSchemeFields table;
    table << schemeField(QStringLiteral("QTY"), zqSFT_Editbox, zqFDT_Float)
          << schemeField(QStringLiteral("OK"), zqSFT_Checkbox, zqFDT_Boolean)
          << schemeField(QStringLiteral("ON"), zqSFT_Datebox, zqFDT_Date);
    table[0].Decimals = 1;
    open({schemeField(QStringLiteral("A"))}, table);
    // Columns count from 1 here, so with three fields 4 is out of range; the call reports false
    // and does not add a column.
    EXPECT_FALSE(m_core->IndexMask.SetTableFieldValue(4, 1, QStringLiteral("1")));
    EXPECT_TRUE(m_core->IndexMask.SetTableFieldValue(1, 1, QStringLiteral("2.25")));
    EXPECT_TRUE(m_core->IndexMask.SetTableFieldValue(2, 1, QStringLiteral("yes")));
    EXPECT_TRUE(m_core->IndexMask.SetTableFieldValue(3, 1, QStringLiteral("2024-12-24")));
    EXPECT_TRUE(m_core->ActiveApplication.View.IndexChanged);
    m_core->IndexMask.GetValuesFromIndexMask(false, true, -1, false);
    // Row 1 of the table is entry 0 of Rows, and column 1 is entry 0 of Columns.
    const TzqTableIndexRows &row = m_core->ActiveApplication.TableFields.Rows.at(0);
    // 2.25 with one decimal becomes 2.3: an exact half goes up, where rounding to even would give
    // 2.2.
    EXPECT_EQ(row.Columns[0].CompiledValue, u"2.3");
    EXPECT_TRUE(row.Columns[1].Value.toBoolean());
    EXPECT_EQ(row.Columns[2].CompiledValue, u"12/24/2024");

    // Without table fields, reading the table must also drop the row read before, or old values
    // would stay in the record.
    m_core->ActiveApplication.TableFieldScheme.clear();
    m_core->IndexMask.GetValuesFromIndexMask(false, true, -1, false);
    EXPECT_TRUE(m_core->ActiveApplication.TableFields.Rows.isEmpty());
}

TEST_F(MaskTest, StatusStripsFollowChecksAndStates)
{
    TzqSchemeFields header;
    for (const char *name : {"OK", "BAD", "LOW", "NOTE"})
        header << schemeField(QString::fromLatin1(name));
    // The warning limit of 90 lies above the confidence of 85 given below, which makes this the
    // doubtful field.
    header[2].QuoteWarn = 90;
    open(header);
    field(0).Confidence = 100;
    // An error outweighs full confidence, and so does the note state of the last field.
    field(1).Errors = true;
    field(1).Confidence = 100;
    field(2).Confidence = 85;
    field(3).Confidence = 100;
    field(3).State = zqFS_Note;
    // The fields were changed directly in their records, so the strips follow only with this call.
    m_core->IndexMask.SetIndexMaskStatusIndicators();
    // Start and end colour of each strip, in the order of the fields.
    const std::pair<TColor, TColor> expected[] = {
        {0x00FF00, 0x008000}, {0x0000FF, 0x000080}, {0x00FFFF, 0x24A8FF}, {0xFFFF00, 0xFF0000}};
    for (qint32 i = 0; i < 4; ++i) {
        auto *strip = dynamic_cast<TShader *>(field(i).StatusPanel.data());
        // Ends the test when a strip is missing, before the lines below dereference it.
        ASSERT_TRUE(strip);
        EXPECT_EQ(strip->FromColor(), expected[i].first) << i;
        EXPECT_EQ(strip->ToColor(), expected[i].second) << i;
    }
}

} // namespace
} // namespace zq::dovra::test
