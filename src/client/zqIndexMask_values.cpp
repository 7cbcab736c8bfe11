// Index-mask values: defaults, values given as text, reading the controls back into the records,
// selection lists, placeholders and the status strips beside the header fields.

#include "client/Logging.h"
#include "client/zqIndexMask_p.h"
#include "client/zqMaskHost.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"
#include "text/zqStrings.h"
#include "ui/EditEx.h"
#include "ui/Shader.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// The code "XX" marks an item that counts in every language. An item with an empty code is matched
// here only while the mask's language is empty too.
bool sameLanguage(const QString &ItemLang, const QString &Language)
{
    return ItemLang.compare(Language, Qt::CaseInsensitive) == 0 ||
           ItemLang.compare(u"XX", Qt::CaseInsensitive) == 0;
}

// A check box's state from a text: its true word, or a yes-word when the scheme names none.
bool checkedFromText(const TzqSchemeField &Field, const QString &Text)
{
    return TzqConversion::StrToBoolExt(Text, Field.CheckboxTrue, Field.CheckboxFalse);
}

// The date a date box holds (its whole value; 0 while it holds none), typed or shown.
double dateBoxValue(const TDateTimePickerEx *Box)
{
    const QDate date = Box ? Box->EnteredDate() : QDate();
    // A box without a valid date gives 0, the same number a blank box stands for. Callers that
    // must tell a refused text apart ask the box's WrongText first.
    return date.isValid() ? double(QDateToDateTime(date)) : 0;
}

// A number field's text as it is shown: in the field's number format, unless it is no number,
// which stays as typed for the check to name.
QString numberText(const QString &Text, qint32 Decimals)
{
    // The test comes before the conversion because readNumber gives 0 for a text it cannot read.
    // Without it "abc" would be shown as a zero and the typed text would be lost.
    if (Text.isEmpty() || !readsAsNumber(Text))
        return Text;
    return TzqIndexMask::MaskFloatText(readNumber(Text), Decimals);
}

// CheckDefaultPlaceHoldersAdv empties these names one after another, so their order matters. If
// "%to" were taken before "%totalwork", the text would keep "talwork". Built once, when the
// program's statics are set up.
const QStringList kMailPlaceholders = [] {
    QStringList names{QStringLiteral("%fromnames"),
                      QStringLiteral("%fromname"),
                      QStringLiteral("%froms"),
                      QStringLiteral("%from"),
                      QStringLiteral("%ccs"),
                      QStringLiteral("%cc"),
                      QStringLiteral("%bccs"),
                      QStringLiteral("%bcc"),
                      QStringLiteral("%tos"),
                      QStringLiteral("%subjects"),
                      QStringLiteral("%subject"),
                      QStringLiteral("%receivedtime"),
                      QStringLiteral("%receiveddate"),
                      QStringLiteral("%received"),
                      QStringLiteral("%creationtime"),
                      QStringLiteral("%creationdate"),
                      QStringLiteral("%companies"),
                      QStringLiteral("%categories"),
                      QStringLiteral("%entryid"),
                      QStringLiteral("%size"),
                      QStringLiteral("%billinginformation"),
                      QStringLiteral("%body"),
                      QStringLiteral("%htmlbody"),
                      QStringLiteral("%recipients"),
                      QStringLiteral("%timecompleted"),
                      QStringLiteral("%datecompleted"),
                      QStringLiteral("%duetime"),
                      QStringLiteral("%duedate"),
                      QStringLiteral("%lastmodificationtime"),
                      QStringLiteral("%lastmodificationdate"),
                      QStringLiteral("%starttime"),
                      QStringLiteral("%startdate"),
                      QStringLiteral("%carddata"),
                      QStringLiteral("%delegator"),
                      QStringLiteral("%owner"),
                      QStringLiteral("%mileage"),
                      QStringLiteral("%totalwork"),
                      QStringLiteral("%to")};
    // Where one is the beginning of another, the longer goes first.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // With equal lengths the stable sort keeps the written order, which has no effect on the
    // result, since neither of two different names of one length can begin the other.
    return names;
}();

// A placeholder written all in lower or all in upper case becomes Value; other spellings stay.
void replacePlaceholder(QString &Text, const QString &Name, const QString &Value)
{
    // Works in two case-sensitive steps: the lower-case name is lifted to upper case, then every
    // upper-case one is replaced. For "%langcode" both "%langcode" and "%LANGCODE" become the
    // value, while "%LangCode" matches neither step. Name must therefore come in lower case.
    const QString upper = Name.toUpper();
    Text.replace(Name, upper);
    Text.replace(upper, Value);
}

} // namespace

// ---- Text forms ----

bool detail::isBlankDateBox(const QDateEdit *Box)
{
    // The mask's own picker knows its state itself. While the operator is typing into it, it does
    // not count as blank, even if it holds no date yet.
    if (const auto *picker = dynamic_cast<const TDateTimePickerEx *>(Box))
        return picker->IsBlank() && !picker->Typing();
    // For any other date edit, blank means that a special text is set and the date stands at the
    // minimum, which is when Qt shows that text. A null box is not blank.
    return Box && !Box->specialValueText().isEmpty() && Box->date() == Box->minimumDate();
}

// Gives the one format, in the system's letters, in which the mask shows and compiles dates. It
// can be typed as numbers and has a four-digit year. setDateBox turns it into Qt's letters with
// qtDateFormat before it reaches a control.
QString TzqIndexMask::MaskDateFormat()
{
    QString format = TzqDateTime::ShortDateFormat();
    // Names of months or days cannot be typed into a date's parts: such a locale gets ISO dates.
    if (format.contains(QStringLiteral("mmm"), Qt::CaseInsensitive) ||
        format.contains(QStringLiteral("ddd"), Qt::CaseInsensitive))
        return QStringLiteral("yyyy-mm-dd");
    if (format.contains(QStringLiteral("yyyy"), Qt::CaseInsensitive))
        return format;
    // Two-digit years would make a date of 1924 read back as 2024.
    const qsizetype start = format.indexOf(u'y', 0, Qt::CaseInsensitive);
    // A format without a year gets one at its end, so that "dd/mm" becomes "dd/mm/yyyy".
    if (start < 0)
        return format + QStringLiteral("/yyyy");
    // Finds the whole run of year letters. In "dd.mm.yy" the run goes from 6 to 8, and these two
    // letters give way to four: "dd.mm.yyyy". The letters around it stay as they are.
    qsizetype end = start;
    while (end < format.size() && format.at(end).toLower() == u'y')
        ++end;
    return format.replace(start, end - start, QStringLiteral("yyyy"));
}

// Reads a text as a date in one of several formats. The result is 0 both for an empty text and for
// one that is no date, so a caller that must tell them apart has to look at the text as well, as
// SetHeaderFieldValue does.
TDateTime TzqIndexMask::MaskTextToDate(const QString &Text) const
{
    QList<QString> formats{MaskDateFormat()};
    // The system's own format joins the list only where MaskDateFormat had to change it. With
    // "dd.mm.yy" the list holds "dd.mm.yyyy" and "dd.mm.yy", so short years can still be read.
    if (TzqDateTime::ShortDateFormat() != formats.constFirst())
        formats.append(TzqDateTime::ShortDateFormat());
    formats << m_host.ServerDateFormat() << QStringLiteral("yyyy-mm-dd") << QStringLiteral("dd.mm.yyyy")
            << QStringLiteral("mm/dd/yyyy");
    const TDateTime date = TzqDateTime::StrToDateExt(Text.trimmed(), formats, TDateTime(0));
    // A result with a time but no day, such as 0.5, counts as no date. A result that has a day
    // keeps its time part.
    return wholeDay(date) ? date : TDateTime(0);
}

// Builds the text by hand from the number's magnitude and puts the sign on last. With 2 decimals,
// a comma for thousands and a point for decimals, 1234567.891 becomes "1,234,567.89".
QString TzqIndexMask::MaskFloatText(double Value, qint32 Decimals)
{
    const TFormatSettings &fs = rtl::FormatSettings();
    // A negative count of decimals is treated as none; the rounding below would otherwise work on
    // tens or hundreds.
    const qint32 places = std::max(Decimals, 0);
    // Halves away from zero, as the display format rounds.
    const double scale = std::pow(10.0, places);
    // With 2 places 1234567.891 is scaled to 123456789.1, rounded to 123456789 and divided back to
    // 1234567.89. Working on the magnitude keeps the rounding the same for both signs.
    const double rounded = std::round(std::fabs(Value) * scale) / scale;
    // QString::number writes a point whatever the locale is, so the search below can rely on it.
    // The system's separators come in only when the parts are joined.
    const QString digits = QString::number(rounded, 'f', places);
    const qsizetype point = digits.indexOf(u'.');
    const QString whole = point < 0 ? digits : digits.left(point);
    QString text;
    // A separator goes in front of a digit when a multiple of three digits is left, counting that
    // one. In "1234567" this is so at k = 1 (six left) and k = 4 (three left); k = 0 is left out
    // so that "123456" gets none in front.
    for (qsizetype k = 0; k < whole.size(); ++k) {
        // "#0" (no decimals) has no grouping.
        if (places > 0 && k > 0 && (whole.size() - k) % 3 == 0)
            text += fs.ThousandSeparator;
        text += whole.at(k);
    }
    if (point >= 0)
        text += fs.DecimalSeparator + digits.mid(point + 1);
    // The sign depends on the rounded number as well, so -0.004 with 2 decimals reads "0.00" and
    // not "-0.00".
    return Value < 0 && rounded != 0 ? u'-' + text : text;
}

// Fills a date box without running its change handler. A null pointer or another kind of widget is
// ignored, so callers may pass a field's DateBox without asking whether the field has one.
void TzqIndexMask::setDateBox(QWidget *Box, TDateTime Date)
{
    auto *date = dynamic_cast<TDateTimePickerEx *>(Box);
    if (!date)
        return;
    // Setting a date is no input of the operator: the change handling stays out.
    auto onChange = std::exchange(date->OnChange, {});
    // The format is set again with each date, so the box shows it in the format that
    // MaskTextToDate and the compiled value use at that moment.
    date->setDisplayFormat(qtDateFormat(MaskDateFormat()));
    // A date without a day goes in as a null QDate, which empties the box.
    date->SetDateValue(wholeDay(Date) ? DateTimeToQDate(Date) : QDate());
    // The handler was taken out of the box above and must go back in, or later input of the
    // operator would no longer be noticed. The early return lies before the exchange, so it cannot
    // lose the handler.
    date->OnChange = std::move(onChange);
}

// Puts a text into a field's selection box. The index is not tested here: SetHeaderFieldValue and
// PrepareHeaderField do so with hasHeaderField before they call.
void TzqIndexMask::setComboText(qint32 FieldId, const QString &Text, bool PickOnly)
{
    auto *combo =
        qobject_cast<QComboBox *>(m_host.MaskApplication().HeaderFields.at(FieldId).ComboBox.data());
    if (!combo)
        return;
    // A pick-only box can show nothing but its items. If the text is not among them, findText
    // gives -1 and the box ends up without a selection. An editable box takes any text.
    if (PickOnly)
        combo->setCurrentIndex(combo->findText(Text, Qt::MatchExactly));
    else
        combo->setEditText(Text);
}

// ---- Selection lists, check boxes and placeholders ----

QString TzqIndexMask::GetComboBoxInitValue(qint32 FieldId, TzqWorkSpace WorkSpace) const
{
    // FieldId counts within the scheme of the work space given, so the same number means another
    // field for the header than for the table.
    const TzqSchemeFields &scheme = WorkSpace == TzqWorkSpace::zqWS_Header
                                        ? m_host.MaskApplication().HeaderFieldScheme
                                        : m_host.MaskApplication().TableFieldScheme;
    if (FieldId < 0 || FieldId >= scheme.size())
        return {};
    const TzqSchemeField &field = scheme.at(FieldId);
    // The scheme's default is matched by meaning. With the default "INV" and an item of meaning
    // "INV" and display text "Invoice", the box starts with "Invoice". Without a matching item the
    // default itself is returned.
    for (const TzqSelectionListItem &item : field.SelectionList)
        if (item.Meaning == field.Value && sameLanguage(item.LangCode, m_host.MaskLanguage()))
            return item.Displaytext;
    return field.Value;
}

// Turns a value into the text the list shows for it. Both the display text and the meaning are
// accepted, so a caller need not know which of them it holds. The first fitting item in list order
// wins.
QString TzqIndexMask::GetComboBoxDisplayText(const TzqSchemeField &Field, const QString &Value,
                                             TzqWorkSpace WorkSpace) const
{
    Q_UNUSED(WorkSpace) // both work spaces hand their own scheme field
    for (const TzqSelectionListItem &item : Field.SelectionList)
        if (sameLanguage(item.LangCode, m_host.MaskLanguage()) &&
            (item.Displaytext == Value || item.Meaning == Value))
            return item.Displaytext;
    // A value that is not on the list comes back unchanged; setComboText then finds no item for it
    // in a pick-only box.
    return Value;
}

// The way back from GetComboBoxDisplayText: the display text goes in and the meaning comes out, so
// "Invoice" becomes "INV" again. storeFieldValue uses this for the compiled value.
QString TzqIndexMask::GetCompiledComboBoxValue(const TzqSchemeField &Field, const QString &Value,
                                               TzqWorkSpace WorkSpace) const
{
    Q_UNUSED(WorkSpace) // both work spaces hand their own scheme field
    for (const TzqSelectionListItem &item : Field.SelectionList) {
        if (item.Displaytext != Value)
            continue;
        // An item without a language code counts for every language here, just like one with "XX".
        if (!item.LangCode.isEmpty() && !sameLanguage(item.LangCode, m_host.MaskLanguage()))
            continue;
        // An item without a meaning stands for its own display text.
        return item.Meaning.isEmpty() ? Value : item.Meaning;
    }
    // A text typed into an editable box that matches no item is its own compiled value.
    return Value;
}

Variant TzqIndexMask::GetCompiledCheckBoxValue(bool Checked, const QString &TrueValue,
                                               const QString &FalseValue)
{
    // The general words are used only if the scheme names neither word. If just one is named, the
    // other state compiles to an empty text: with "X" and no false word, an unchecked box gives
    // "".
    if (TrueValue.isEmpty() && FalseValue.isEmpty())
        return Variant(TzqConversion::BoolToStr(Checked));
    return Variant(Checked ? TrueValue : FalseValue);
}

// Resolves placeholders in three rounds: the general ones, those about the user, the language and
// the scan profile, and last the mail names. A text without placeholders passes through unchanged.
QString TzqIndexMask::CheckDefaultPlaceHoldersAdv(const QString &Text) const
{
    QString text = TzqStrings::CheckDefaultPlaceHolders(Text, QString(), QString());
    const TzqScannerProfile &profile = m_host.ScanProfileInUse();
    // Indexed directly by the profile's PixelType, so the order of the words has to match the
    // order of its values.
    static const char *const pixelTypes[] = {"MONOCHROME", "GRAY", "COLOR"};
    // Stays empty for a technology that none of the cases names; the placeholder then simply
    // disappears from the text.
    QString technology;
    switch (profile.Technology) {
    case TzqScannerTechnology::zqST_ISIS:
        technology = QStringLiteral("ISIS");
        break;
    case TzqScannerTechnology::zqST_TWAIN:
        technology = QStringLiteral("TWAIN");
        break;
    case TzqScannerTechnology::zqST_KOFAX:
        technology = QStringLiteral("KOFAX");
        break;
    case TzqScannerTechnology::zqST_Simulation:
        technology = QStringLiteral("SIMULATION");
        break;
    }
    const std::pair<QString, QString> values[] = {
        {QStringLiteral("%zqusername"), m_host.LogonUserName()},
        {QStringLiteral("%langcode"), m_host.SettingsLanguage()},
        {QStringLiteral("%scanprofile_name"), profile.Name},
        {QStringLiteral("%scanprofile_device"), profile.Device},
        {QStringLiteral("%scanprofile_duplex"), TzqConversion::BoolToStr(profile.Duplex)},
        {QStringLiteral("%scanprofile_jpegquality"), QString::number(profile.JpegQuality)},
        {QStringLiteral("%scanprofile_resolution"), QString::number(profile.Resolution)},
        {QStringLiteral("%scanprofile_pixeltype"), QString::fromLatin1(pixelTypes[profile.PixelType])},
        {QStringLiteral("%scanprofile_technology"), technology},
    };
    for (const auto &[name, value] : values)
        replacePlaceholder(text, name, value);
    // Mail placeholders have no value in the mask. They are removed so that their names do not end
    // up in a field.
    for (const QString &name : kMailPlaceholders)
        replacePlaceholder(text, name, QString());
    return text;
}

// ---- Setting values ----

void TzqIndexMask::SetHeaderFieldValue(qint32 FieldId, const QString &Value)
{
    // Writes the text into the field's control and then lets storeFieldValue read the control
    // back. The record thus holds what the control made of the text, not the text that was handed
    // in.
    TzqApplication &app = m_host.MaskApplication();
    if (!hasHeaderField(FieldId))
        return;
    const TzqSchemeField &field = app.HeaderFieldScheme.at(FieldId);
    TzqHeaderIndexField &f = app.HeaderFields[FieldId];
    switch (field.FieldType) {
    case zqSFT_Editbox:
        // The cast gives null both for a missing control and for one of another kind, so a field
        // without its edit line is passed over.
        if (auto *edit = qobject_cast<QLineEdit *>(f.EditBox.data()))
            edit->setText(isFloatType(field.DataType) ? numberText(Value, field.Decimals) : Value);
        break;
    case zqSFT_Checkbox:
        if (auto *box = qobject_cast<QCheckBox *>(f.CheckBox.data()))
            box->setChecked(checkedFromText(field, Value));
        break;
    case zqSFT_Combobox:
        // A read-only box can only select one of its items, so a meaning such as "INV" is turned
        // into its display text first. An editable box gets the value as it came.
        setComboText(FieldId,
                     field.ReadOnly ? GetComboBoxDisplayText(field, Value, TzqWorkSpace::zqWS_Header) : Value,
                     field.ReadOnly);
        break;
    case zqSFT_Memobox:
        if (auto *memo = qobject_cast<QPlainTextEdit *>(f.MemoBox.data()))
            memo->setPlainText(Value);
        break;
    case zqSFT_Datebox: {
        auto *box = dynamic_cast<TDateTimePickerEx *>(f.DateBox.data());
        if (!box)
            break;
        const TDateTime date = MaskTextToDate(Value);
        // MaskTextToDate gives 0 for an empty text as well as for a wrong one, so the text decides
        // here: "   " is valid and empties the box, while "abc" is refused.
        const bool valid = wholeDay(date) || Value.trimmed().isEmpty();
        // An empty text empties the box: recognition and user exits empty fields this way. A text
        // that is no date leaves the box as it is.
        if (valid)
            setDateBox(box, date);
        // setDateBox keeps the box's own change handler out, so the mask's change handling is
        // called here, and for a refused text too.
        if (Events.OnChange)
            Events.OnChange(FieldId);
        // After the change handling, whose field message would hide why the date was refused.
        if (valid)
            m_host.SetStatusbarText(5, QString(), -1, -1);
        else
            m_host.SetStatusbarText(5, QStringLiteral("Invalid date string (") + Value + QStringLiteral(")!"),
                                    24, -1);
        break;
    }
    case zqSFT_Separator:
        break;
    }
    // Runs for each field type, also after a refused date, and marks the index as changed only if
    // the record really differs afterwards.
    storeFieldValue(FieldId);
}

// Sets a value together with where it was found and how sure the reading is.
// SetIndexMaskStatusIndicators later compares the confidence with the field's QuoteWarn.
void TzqIndexMask::SetHeaderFieldValueExt(qint32 FieldId, const QString &Value, double Confidence,
                                          const TRelRect &Zone, qint32 Page)
{
    SetHeaderFieldValue(FieldId, Value);
    // SetHeaderFieldValue makes its own range test but does not report it, so the index is tested
    // again before the record is touched.
    if (FieldId < 0 || FieldId >= m_host.MaskApplication().HeaderFields.size())
        return;
    TzqHeaderIndexField &f = m_host.MaskApplication().HeaderFields[FieldId];
    f.ZonePage = Page;
    f.Zone = Zone;
    f.Confidence = Confidence;
}

// Returns false only if the column belongs to no field or the cell does not exist. A refused date
// still returns true and is named in the status bar. An empty text changes only plain text cells
// and check boxes; date and number cells keep what they show.
bool TzqIndexMask::SetTableFieldValue(qint32 Col, qint32 Row, const QString &Value)
{
    TzqApplication &app = m_host.MaskApplication();
    // Grid columns and scheme fields are counted separately. The scheme is read with the field's
    // index c, the grid with Col.
    const qint32 c = Table.FieldOfColumn(Col);
    if (c < 0 || !Table.Cell(Col, Row))
        return false;
    const TzqSchemeField &field = app.TableFieldScheme.at(c);
    if (field.FieldType == zqSFT_Checkbox) {
        const bool checked =
            field.DataType == zqFDT_Boolean ? TzqConversion::StrToBool(Value) : checkedFromText(field, Value);
        // A cell gets its check box with its first value; after that only the state is set.
        if (Table.HasCheckBox(Col, Row))
            Table.SetCheckBoxState(Col, Row, checked);
        else
            Table.AddCheckBox(Col, Row, checked);
    } else if (field.FieldType == zqSFT_Datebox) {
        const TDateTime date = MaskTextToDate(Value);
        if (wholeDay(date)) {
            // The cell shows the date in the mask's format whatever format it came in:
            // "2024-03-05" reads "05.03.2024" under "dd.mm.yyyy".
            Table.SetCellText(Col, Row, FormatDateTime(MaskDateFormat(), date));
            m_host.SetStatusbarText(5, QString(), -1, -1);
        } else if (!Value.isEmpty()) {
            m_host.SetStatusbarText(5, QStringLiteral("Invalid date string (") + Value + QStringLiteral(")!"),
                                    24, -1);
        }
    } else if (isFloatType(field.DataType)) {
        // Without this test an empty text would be read as 0 and shown as "0.00".
        if (!Value.isEmpty())
            Table.SetCellText(Col, Row, MaskFloatText(readNumber(Value), field.Decimals));
    } else {
        Table.SetCellText(Col, Row, Value);
    }
    // A value the program puts in counts on every list (unlike the table's own changes).
    if (!LoadingValues())
        MarkIndexChanged();
    return true;
}

// ---- Emptying, defaults and repeat ----

void TzqIndexMask::ClearIndexMask()
{
    m_host.ResetFieldTraining();
    m_host.FocusMaskPanel();
    TzqApplication &app = m_host.MaskApplication();
    // Emptying is no input; the records are reset once the controls are empty.
    const Filling filling(*this);
    // The records and the scheme may differ in length, so the loop stops at the shorter of the
    // two. The other loops over both lists keep to the same rule.
    for (qint32 i = 0; i < app.HeaderFields.size() && i < app.HeaderFieldScheme.size(); ++i) {
        if (!app.HeaderFieldScheme.at(i).Active)
            continue;
        TzqHeaderIndexField &f = app.HeaderFields[i];
        // The controls are asked for one by one without looking at the field type; the casts pass
        // over those a field does not have.
        if (auto *edit = qobject_cast<QLineEdit *>(f.EditBox.data()))
            edit->clear();
        if (auto *memo = qobject_cast<QPlainTextEdit *>(f.MemoBox.data()))
            memo->clear();
        if (auto *box = qobject_cast<QCheckBox *>(f.CheckBox.data()))
            box->setChecked(false);
        if (auto *combo = qobject_cast<QComboBox *>(f.ComboBox.data())) {
            // Both calls are needed. If a typed text was never an item, the index is -1 already
            // and setting it again changes nothing; clearing the edit text removes what was typed.
            combo->setCurrentIndex(-1);
            combo->setEditText(QString());
        }
        setDateBox(f.DateBox, TDateTime(0));
    }
    ResetHeaderFields();
    Table.ClearMarks();
    // Data rows start at 1; row 0 is never cleared or counted as one.
    for (qint32 r = 1; r < Table.RowCount(); ++r)
        Table.ClearRow(r);
    Table.SetRowCount(2);
    // If the table had only row 0, the loop above cleared nothing and row 1 has just come into
    // being, so it is cleared here.
    Table.ClearRow(1);
}

// Resets one field for a new document and fills it either with the value kept from last time or
// with the scheme's default. Scheme fields that are not active are left untouched.
void TzqIndexMask::PrepareHeaderField(qint32 FieldId, bool OnLoadApplication)
{
    TzqApplication &app = m_host.MaskApplication();
    if (!hasHeaderField(FieldId))
        return;
    const TzqSchemeField &field = app.HeaderFieldScheme.at(FieldId);
    if (!field.Active)
        return;
    TzqHeaderIndexField &f = app.HeaderFields[FieldId];
    f.Value = Null();
    f.Errors = false;
    f.State = zqFS_None;
    f.Changed = false;
    f.UserMessages->Clear();
    // Defaults are no input; the record takes what the control shows once it is filled.
    const Filling filling(*this);
    // Stores the field on every way out of the method, including the return after a kept value. It
    // is declared after the filling guard and so destroyed before it: the control is read back
    // while the mask still counts as being filled. Swapping the two declarations would break this.
    struct Store
    {
        TzqIndexMask &mask;
        qint32 id;
        ~Store() { mask.storeFieldValue(id); }
    } store{*this, FieldId};

    auto *edit = qobject_cast<QLineEdit *>(f.EditBox.data());
    auto *box = qobject_cast<QCheckBox *>(f.CheckBox.data());
    auto *memo = qobject_cast<QPlainTextEdit *>(f.MemoBox.data());
    // A last value is kept only if the scheme asks for it, there is one, and the mask is not being
    // prepared because the application was just loaded.
    const bool keep =
        field.KeepContent && !f.LastValue.isEmpty() && !f.LastValue.isNull() && !OnLoadApplication;
    if (keep) {
        const QString last = VarToStr(f.LastValue);
        switch (field.FieldType) {
        case zqSFT_Editbox:
            if (edit)
                edit->setText(isFloatType(field.DataType) ? MaskFloatText(readNumber(last), field.Decimals)
                                                          : last);
            break;
        case zqSFT_Checkbox:
            // The kept value may be a word or a true boolean or number. The text form covers the
            // first, the ordinal test the second.
            if (box)
                box->setChecked(TzqConversion::StrToBool(last) ||
                                (VarIsOrdinal(f.LastValue) && f.LastValue.toBoolean()));
            break;
        case zqSFT_Combobox:
            setComboText(FieldId, last, field.ReadOnly);
            break;
        case zqSFT_Memobox:
            if (memo)
                memo->setPlainText(last);
            break;
        case zqSFT_Datebox: {
            // Stays 0 if the kept value cannot be converted; the box is then emptied and the log
            // tells why.
            double date = 0;
            try {
                date = f.LastValue.toDouble();
            } catch (const Exception &e) {
                qCWarning(lcClient) << "kept value of" << f.Name << "is no date:" << e.Message;
            }
            setDateBox(f.DateBox, TDateTime(date));
            break;
        }
        case zqSFT_Separator:
            break;
        }
        // A kept value takes the place of the default entirely; the two are never mixed.
        return;
    }
    const QString fallback = field.Value;
    switch (field.FieldType) {
    case zqSFT_Editbox:
        if (edit) {
            // Only text defaults have their placeholders resolved. A number default is formatted
            // directly, and an empty one leaves the field empty instead of showing a zero.
            if (!isFloatType(field.DataType))
                edit->setText(CheckDefaultPlaceHoldersAdv(fallback));
            else
                edit->setText(fallback.isEmpty() ? QString()
                                                 : MaskFloatText(readNumber(fallback), field.Decimals));
        }
        break;
    case zqSFT_Checkbox:
        if (box)
            box->setChecked(checkedFromText(field, fallback));
        break;
    case zqSFT_Combobox:
        // For a pick-only box the default is a meaning and is translated to its display text. For
        // an editable box it is free text and may hold placeholders.
        setComboText(FieldId,
                     field.ReadOnly ? GetComboBoxInitValue(FieldId, TzqWorkSpace::zqWS_Header)
                                    : CheckDefaultPlaceHoldersAdv(fallback),
                     field.ReadOnly);
        break;
    case zqSFT_Memobox:
        if (memo)
            memo->setPlainText(CheckDefaultPlaceHoldersAdv(fallback));
        break;
    case zqSFT_Datebox:
        // Placeholders are resolved before the text is read, so that one standing for a date can
        // serve as a default. A default that gives no date leaves the box empty.
        setDateBox(f.DateBox,
                   fallback.isEmpty() ? TDateTime(0) : MaskTextToDate(CheckDefaultPlaceHoldersAdv(fallback)));
        break;
    case zqSFT_Separator:
        break;
    }
}

// Puts the scheme's defaults into one table row. Empty defaults leave date and number cells as
// they are, so the row should come in blank. Without an active application nothing happens.
void TzqIndexMask::PrepareTableRow(qint32 Row)
{
    TzqApplication &app = m_host.MaskApplication();
    if (!app.Active)
        return;
    const Filling filling(*this); // defaults are no input
    for (qint32 c = 0; c < app.TableFieldScheme.size() && c < app.TableFields.Fields.size(); ++c) {
        const TzqSchemeField &field = app.TableFieldScheme.at(c);
        if (!field.Active)
            continue;
        // The scheme's index c is not the grid's column; the field's record names the column it is
        // shown in.
        const qint32 column = app.TableFields.Fields.at(c).ColumnId;
        (void)SetTableFieldValue(column, Row,
                                 CheckDefaultPlaceHoldersAdv(field.Value)); // a column of the grid
        if (field.FieldType == zqSFT_Checkbox && !Table.HasCheckBox(column, Row))
            Table.AddCheckBox(column, Row, TzqConversion::StrToBool(field.Value));
    }
    (void)CheckIndexMask(true, true, true, -1); // colours the fields; nothing waits for the verdict
}

// Prepares the mask for a new document in a fixed order: header fields, emptied table, defaults of
// the first row, and then the start scripts.
void TzqIndexMask::PrepareIndexMask(bool OnLoadApplication)
{
    // PrepareHeaderField tests the index against the scheme itself, so records beyond the scheme's
    // end do no harm here.
    for (qint32 i = 0; i < m_host.MaskApplication().HeaderFields.size(); ++i)
        PrepareHeaderField(i, OnLoadApplication);
    {
        const Filling filling(*this); // a new document's empty table is no change
        Table.ClearMarks();
        for (qint32 r = 1; r < Table.RowCount(); ++r)
            Table.ClearRow(r);
        // Two rows are row 0 and one data row, the one that gets its defaults next.
        Table.SetRowCount(2);
    }
    PrepareTableRow(1);
    // The scripts come last, so they find the defaults in place and may overwrite them. The
    // filling guards used here have ended by then, so what a script sets is treated as a change.
    m_host.ExecuteFieldScripts(QStringLiteral("EventOnStart"));
}

// Brings back the first entry of each repeatable field's history. It goes through
// SetHeaderFieldValue, so the control, the record and the change mark follow as with any other
// value.
void TzqIndexMask::RestoreIndexMask()
{
    const TzqApplication &app = m_host.MaskApplication();
    for (qint32 i = 0; i < app.HeaderFields.size() && i < app.HeaderFieldScheme.size(); ++i) {
        const TzqSchemeField &field = app.HeaderFieldScheme.at(i);
        const rtl::TStringList &history = *app.HeaderFields.at(i).ValueList;
        // A field without a history keeps its present value; reading entry 0 needs at least one
        // entry.
        if (field.Active && field.Repeatable && history.Count() > 0)
            SetHeaderFieldValue(i, history.Strings(0));
    }
}

// ---- Reading values ----

Variant TzqIndexMask::GetDirectFieldValue(const QString &Field, bool UserValue) const
{
    // Stays an empty Variant if no active field bears the name or the field has no control. The
    // value comes from the control itself, whereas GetFieldValue gives the stored record.
    Variant value;
    const TzqApplication &app = m_host.MaskApplication();
    for (qint32 i = 0; i < app.HeaderFields.size() && i < app.HeaderFieldScheme.size(); ++i) {
        const TzqSchemeField &field = app.HeaderFieldScheme.at(i);
        if (!field.Active || field.TechnicalName != Field)
            continue;
        const TzqHeaderIndexField &f = app.HeaderFields.at(i);
        if (auto *edit = qobject_cast<QLineEdit *>(f.EditBox.data()))
            value = Variant(edit->text());
        else if (auto *combo = qobject_cast<QComboBox *>(f.ComboBox.data()))
            value = Variant(combo->currentText());
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(f.MemoBox.data()))
            value = Variant(memo->toPlainText());
        else if (auto *box = qobject_cast<QCheckBox *>(f.CheckBox.data()))
            value = Variant(box->isChecked());
        else if (auto *date = dynamic_cast<TDateTimePickerEx *>(f.DateBox.data())) {
            // A typed text that is no date has two forms: UserValue asks for the text as typed,
            // otherwise the result is kWrongDate. UserValue makes a difference for date boxes
            // only.
            const QString wrong = date->WrongText();
            const TDateTime d(wrong.isEmpty() ? dateBoxValue(date) : kWrongDate);
            value = UserValue ? Variant(!wrong.isEmpty() ? wrong
                                        : wholeDay(d)    ? FormatDateTime(MaskDateFormat(), d)
                                                         : QString())
                              : Variant(d);
        }
    }
    return value;
}

Variant TzqIndexMask::GetFieldValue(const QString &Field) const
{
    const TzqApplication &app = m_host.MaskApplication();
    for (qint32 i = 0; i < app.HeaderFields.size() && i < app.HeaderFieldScheme.size(); ++i)
        if (app.HeaderFieldScheme.at(i).Active && app.HeaderFieldScheme.at(i).TechnicalName == Field)
            return app.HeaderFields.at(i).Value;
    // An unknown or inactive field gives an empty Variant, which callers can tell from an empty
    // text.
    return Variant();
}

// Gives the compiled text of any value for a scheme field without touching a control or record.
// Values may come as text or in their own type, so each case looks at the kind of the Variant
// first.
QString TzqIndexMask::GetCompiledFieldValue(const TzqSchemeField &Field, const Variant &Value) const
{
    QString text;
    try {
        switch (Field.FieldType) {
        case zqSFT_Checkbox: {
            // Texts are compared with the scheme's words; other values are converted. An empty or
            // null value counts as unchecked and never reaches the conversion.
            const bool checked = VarIsStr(Value) ? checkedFromText(Field, Value.toString())
                                                 : !Value.isEmpty() && !Value.isNull() && Value.toBoolean();
            text = GetCompiledCheckBoxValue(checked, Field.CheckboxTrue, Field.CheckboxFalse).toString();
            break;
        }
        case zqSFT_Combobox:
            text = GetCompiledComboBoxValue(Field, VarToStr(Value), TzqWorkSpace::zqWS_Header);
            break;
        case zqSFT_Datebox: {
            // Empty and null count as day 0, which compiles to an empty text below, just like a
            // value that holds only a time.
            const double date = Value.isEmpty() || Value.isNull() ? 0
                                : VarIsStr(Value)                 ? double(MaskTextToDate(Value.toString()))
                                                                  : Value.toDouble();
            text = wholeDay(date) ? FormatDateTime(MaskDateFormat(), TDateTime(date)) : QString();
            break;
        }
        default:
            text = VarToStr(Value);
        }
    } catch (const Exception &e) {
        // A value that cannot be converted must not stop the caller: it is logged and falls back
        // to its plain text.
        qCWarning(lcClient) << "value of" << Field.TechnicalName << "has no text form:" << e.Message;
        text = VarToStr(Value);
    }
    // Trailing blanks are cut here as in storeFieldValue, so that texts from both can be compared.
    return TrimRight(text);
}

bool TzqIndexMask::hasHeaderField(qint32 FieldId) const
{
    const TzqApplication &app = m_host.MaskApplication();
    // Both lists have to cover the index, since callers read the scheme and the record with it
    // right after this test.
    return FieldId >= 0 && FieldId < app.HeaderFields.size() && FieldId < app.HeaderFieldScheme.size();
}

// The one place here that takes a control's content into its record. Value holds the typed form
// (number, boolean, date) and CompiledValue the text form. A field without its control keeps the
// value it had.
void TzqIndexMask::storeFieldValue(qint32 FieldId)
{
    TzqApplication &app = m_host.MaskApplication();
    if (!hasHeaderField(FieldId))
        return;
    const TzqSchemeField &field = app.HeaderFieldScheme.at(FieldId);
    if (!field.Active)
        return;
    TzqHeaderIndexField &f = app.HeaderFields[FieldId];
    // Both forms are kept for the comparison at the end, because one can change without the other:
    // a number typed as "1.0" instead of "1" has the same Value but another text.
    const Variant before = f.Value;
    const QString compiledBefore = f.CompiledValue;
    switch (field.FieldType) {
    case zqSFT_Editbox:
        if (auto *edit = qobject_cast<QLineEdit *>(f.EditBox.data())) {
            // An unreadable number gives the Value 0, but the compiled value keeps the typed text,
            // so "abc" and a real zero can still be told apart.
            f.Value = isFloatType(field.DataType) ? Variant(readNumber(edit->text())) : Variant(edit->text());
            f.CompiledValue = edit->text();
        }
        break;
    case zqSFT_Checkbox:
        if (auto *box = qobject_cast<QCheckBox *>(f.CheckBox.data())) {
            f.Value = Variant(box->isChecked());
            f.CompiledValue =
                GetCompiledCheckBoxValue(box->isChecked(), field.CheckboxTrue, field.CheckboxFalse)
                    .toString();
        }
        break;
    case zqSFT_Combobox:
        if (auto *combo = qobject_cast<QComboBox *>(f.ComboBox.data())) {
            // Value holds the text the operator sees, the compiled value its meaning: "Invoice"
            // and "INV".
            f.Value = Variant(combo->currentText());
            f.CompiledValue =
                GetCompiledComboBoxValue(field, combo->currentText(), TzqWorkSpace::zqWS_Header);
        }
        break;
    case zqSFT_Memobox:
        if (auto *memo = qobject_cast<QPlainTextEdit *>(f.MemoBox.data())) {
            f.Value = Variant(memo->toPlainText());
            f.CompiledValue = memo->toPlainText();
        }
        break;
    case zqSFT_Datebox:
        if (auto *date = dynamic_cast<TDateTimePickerEx *>(f.DateBox.data())) {
            // A typed text that is no date is kept as typed, never read as another date.
            const QString wrong = date->WrongText();
            // kWrongDate is -1 and thus differs from the 0 of a blank box, so a refused text is
            // not taken for an empty field.
            const double value = wrong.isEmpty() ? dateBoxValue(date) : kWrongDate;
            f.Value = Variant(value);
            f.CompiledValue = !wrong.isEmpty() ? wrong
                              : wholeDay(value) && value > 0
                                  ? FormatDateTime(MaskDateFormat(), TDateTime(value))
                                  : QString();
        }
        break;
    case zqSFT_Separator:
        break;
    }
    // Trimmed before the comparison below, since the value it is compared with was trimmed when it
    // was stored.
    f.CompiledValue = TrimRight(f.CompiledValue);
    // Whoever wrote the value (the operator, a list, a key, a script, a user exit, recognition),
    // the binding holds a change now.
    if (!(f.Value == before) || f.CompiledValue != compiledBefore)
        RecordChanged(TzqWorkSpace::zqWS_Header);
}

void TzqIndexMask::GetValuesFromIndexMask(bool Header, bool Table, qint32 FieldId, bool EnterEvent)
{
    TzqApplication &app = m_host.MaskApplication();
    // The header records hold their controls' values already (each control stores its value as it
    // changes); entering a field only notes them.
    if (Header && EnterEvent) {
        // A negative FieldId stands for all header fields, any other for just that one.
        const qint32 first = FieldId < 0 ? 0 : FieldId;
        const qint32 last = FieldId < 0 ? qint32(app.HeaderFields.size()) - 1 : FieldId;
        for (qint32 i = std::max(first, 0); i <= last && i < app.HeaderFields.size(); ++i)
            if (i < app.HeaderFieldScheme.size() && app.HeaderFieldScheme.at(i).Active)
                app.HeaderFields[i].EnterValue = app.HeaderFields.at(i).Value;
    }
    // The table's rows are records already (its cells store their values as they change); without
    // a table scheme there is no table.
    if (Table && app.TableFieldScheme.isEmpty()) {
        const Filling filling(*this); // rows without cells hold no value
        // The parameter Table hides the member of the same name, hence the explicit this. One row
        // means that only row 0 remains.
        this->Table.SetRowCount(1);
    }
}

// ---- Status strips ----

void TzqIndexMask::SetIndexMaskStatusIndicators()
{
    const TzqApplication &app = m_host.MaskApplication();
    for (qint32 i = 0; i < app.HeaderFields.size() && i < app.HeaderFieldScheme.size(); ++i) {
        const TzqSchemeField &field = app.HeaderFieldScheme.at(i);
        const TzqHeaderIndexField &f = app.HeaderFields.at(i);
        auto *strip = dynamic_cast<TShader *>(f.StatusPanel.data());
        if (!field.Active || !strip)
            continue;
        // Green is the starting point and stays if no case below applies. The colours are written
        // as RGB and turned by rgbColor before they reach the strip.
        quint32 begin = 0x00FF00;
        quint32 end = 0x008000;
        // In training mode the strips show only whether a field is trained (green), can still be
        // trained (cyan to blue) or neither (white to grey). Errors, states and confidence play no
        // part then.
        if (app.TrainingMode) {
            if (f.Training.Trained) {
                begin = 0x00FF00;
                end = 0x008000;
            } else if (field.Trainable) {
                begin = 0x00FFFF;
                end = 0x0000FF;
            } else {
                begin = 0xFFFFFF;
                end = 0xC0C0C0;
            }
        } else if (f.Errors || f.State == zqFS_Error) {
            // The order of the cases is their rank: an error hides a warning, and a warning hides
            // a note.
            begin = 0xFF0000;
            end = 0x800000;
        } else if (f.Confidence < field.QuoteWarn || f.State == zqFS_Warning) {
            // A field turns yellow through its state or through a low confidence alone. With a
            // QuoteWarn of 50 a confidence of 49 warns and 50 does not; with 0 a confidence of 0
            // does not warn either.
            begin = 0xFFFF00;
            end = 0xFFA824;
        } else if (f.State == zqFS_Note) {
            begin = 0x00FFFF;
            end = 0x0000FF;
        }
        // The strip takes red in the low byte, so 0xFFA824 is handed over as 0x24A8FF. Passing the
        // RGB number directly would swap red and blue.
        strip->SetFromColor(rgbColor(begin));
        strip->SetToColor(rgbColor(end));
        // The field's hint names what its check found, below its description.
        if (QWidget *control = HeaderFieldControl(i)) {
            // Only the first message is shown. In training mode there is none, so the hint falls
            // back to the description and old check results disappear from it.
            const QString message = !app.TrainingMode && f.UserMessages && f.UserMessages->Count() > 0
                                        ? f.UserMessages->Strings(0).trimmed()
                                        : QString();
            control->setToolTip(message.isEmpty()             ? field.Description
                                : field.Description.isEmpty() ? message
                                                              : field.Description + u'\n' + message);
        }
    }
    if (app.TrainingMode)
        return;
    Table.Repaint();
}

// ---- Clearing header fields, deleting table rows ----

void TzqIndexMask::ResetHeaderFields()
{
    // Resets the records only; the controls keep what they show, so ClearIndexMask empties them
    // first. LastValue and ValueList are left alone, which lets KeepContent and RestoreIndexMask
    // still find earlier values.
    for (TzqHeaderIndexField &f : m_host.MaskApplication().HeaderFields) {
        f.Value = Null();
        f.EnterValue = Null();
        f.Confidence = 0;
        f.Zone = TRelRect();
        f.ZonePage = 0;
        f.CompiledValue.clear();
        f.State = zqFS_None;
        f.Errors = false;
        f.UserMessages->Clear();
    }
}

void TzqIndexMask::GridDeleteRow(qint32 RowNumber)
{
    // Row 0 cannot be deleted, and a number past the last row is ignored without running the
    // scripts.
    if (RowNumber < 1 || RowNumber > Table.RowCount() - 1)
        return;
    // Noted before the scripts and the deletion, either of which may move the current cell.
    const qint32 column = Table.CurrentColumn();
    // The scripts run while the row still exists, so they can read its values.
    m_host.ExecuteFieldScripts(QStringLiteral("EventOnDeleteRow"));
    Table.DeleteRow(RowNumber);
    // No data row is left; the focus goes to row 0 in the column that was current before.
    if (Table.RowCount() == 1) {
        Table.FocusCell(column, 0);
        Table.EditCurrentCell();
    }
}

} // namespace zq::dovra
