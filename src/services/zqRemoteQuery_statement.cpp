/*
 * Puts values into the statement text and moves through the result that Open has read.
 * PrepareStatement replaces one $name$ placeholder per call and records in FValueRanges where the
 * value landed; statementToSend needs these ranges to tell values from the statement's own quotes.
 * The ranges hold only while CommandText equals FPreparedText, the text as the last replacement
 * left it. Reading and moving share FRecordPointer.
 */
#include "services/zqRemoteQuery.h"

#include "text/zqTypes.h"

#include "platform/rtl/Exceptions.h"

using namespace zq::rtl;

namespace zq {

namespace {

// Quote characters inside a literal are doubled; MySQL also reads backslash escapes, so its
// backslashes and NUL characters are written as escapes.
QString escapeLiteralContent(const QString &Value, QChar Quote, TzqDatabaseType DatabaseType)
{
    const bool backslashes = DatabaseType == zqDBT_MySQL;
    QString out;
    out.reserve(Value.size() + 8);
    for (const QChar c : Value) {
        if (c == Quote) {
            out += c;
            out += c;
        } else if (backslashes && c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (backslashes && c == QChar(0)) {
            out += QStringLiteral("\\0");
        } else {
            out += c;
        }
    }
    return out;
}

// A decimal number that can stand in a statement as it is.
bool isPlainNumber(const QString &Value)
{
    // A point needs digits on both sides: "-12.5" passes, while "5.", ".5", "1e3" and an empty
    // value do not.
    qsizetype i = Value.startsWith(u'-') ? 1 : 0;
    qsizetype digits = 0;
    bool point = false;
    for (; i < Value.size(); ++i) {
        const QChar c = Value[i];
        if (c >= u'0' && c <= u'9') {
            ++digits;
        } else if (c == u'.' && !point && digits > 0) {
            point = true;
            digits = 0;
        } else {
            return false;
        }
    }
    return digits > 0;
}

// Ranges are half open, so neighbours do not overlap: a range at 5 of length 3 ends before
// position 8.
bool overlaps(const QList<std::pair<qsizetype, qsizetype>> &Ranges, qsizetype From, qsizetype Length)
{
    for (const auto &[start, length] : Ranges)
        if (From < start + length && start < From + Length)
            return true;
    return false;
}

// The quote character of the literal that is open at Pos of the statement, or a null QChar.
// Values put in earlier are whole literals or escaped content and never change the state.
QChar openQuoteAt(const QString &Text, qsizetype Pos, const QList<std::pair<qsizetype, qsizetype>> &Ranges)
{
    QChar open;
    for (qsizetype i = 0; i < Pos; ++i) {
        bool skipped = false;
        for (const auto &[start, length] : Ranges)
            if (i == start) {
                i += length - 1;
                skipped = true;
                break;
            }
        if (skipped)
            continue;
        const QChar c = Text[i];
        // Inside a literal the other kind of quote is plain content: in "it's $N$" the apostrophe
        // changes nothing and the double quote stays open.
        if (open.isNull()) {
            if (c == u'\'' || c == u'"')
                open = c;
        } else if (c == open) {
            if (i + 1 < Pos && Text[i + 1] == open)
                ++i; // a doubled quote stays inside
            else
                open = QChar();
        }
    }
    return open;
}

} // namespace

QString TzqRemoteQuery::SqlTextLiteral(const QString &Value, TzqDatabaseType DatabaseType)
{
    return u'\'' + escapeLiteralContent(Value, u'\'', DatabaseType) + u'\'';
}

// Replaces the first matching placeholder, found without regard to case; a name that occurs twice
// needs two calls. A name that is not found leaves the text as it is.
void TzqRemoteQuery::PrepareStatement(const QString &Field, const QString &Value)
{
    if (CommandText != FPreparedText)
        FValueRanges.clear();
    const QString upperText = UpperCaseStr(CommandText);
    const QString placeholder = UpperCaseStr(u'$' + Field + u'$');
    qsizetype at = upperText.indexOf(placeholder);
    // Placeholder text that came in with an earlier value is data and is passed over: once "$B$"
    // has been inserted for A, a call for B does not touch it.
    while (at >= 0 && overlaps(FValueRanges, at, placeholder.size()))
        at = upperText.indexOf(placeholder, at + 1);
    if (at < 0)
        return;

    QString inserted;
    const QChar quote = openQuoteAt(CommandText, at, FValueRanges);
    if (!quote.isNull()) {
        // Inside a literal of the statement: the value is that literal's content. A literal in
        // double quotes is sent in single quotes when they are converted.
        const QChar sent = quote == u'"' && ConvertDblQMarks ? QChar(u'\'') : quote;
        inserted = escapeLiteralContent(Value, sent, DatabaseType);
    } else if (isPlainNumber(Value)) {
        inserted = Value;
    } else {
        inserted = SqlTextLiteral(Value, DatabaseType);
    }

    // Values may be put in out of order, so the ranges behind this place move along: "$ID$"
    // replaced by "7" shifts them by 1 - 4 = -3.
    const qsizetype delta = inserted.size() - placeholder.size();
    CommandText.replace(at, placeholder.size(), inserted);
    for (auto &range : FValueRanges)
        if (range.first > at)
            range.first += delta;
    FValueRanges.append({at, inserted.size()});
    FPreparedText = CommandText;
}

QString TzqRemoteQuery::statementToSend() const
{
    if (!ConvertDblQMarks)
        return CommandText;
    // If the text was changed after the last PrepareStatement, the ranges no longer fit it and
    // every double quote is converted.
    const bool prepared = CommandText == FPreparedText;
    QString statement = CommandText;
    for (qsizetype i = 0; i < statement.size(); ++i)
        if (statement[i] == u'"' && !(prepared && overlaps(FValueRanges, i, 1)))
            statement[i] = u'\'';
    return statement;
}

// When two fields share a name, the first one is found.
qint32 TzqRemoteQuery::GetFieldId(const QString &Field) const
{
    const QString key = UpperCaseStr(Field);
    for (qsizetype i = 0; i < ResultSet.Fields.size(); ++i)
        if (ResultSet.Fields[i].SORTL == key)
            return qint32(i);
    return -1;
}

QString TzqRemoteQuery::GetFieldName(qint32 Column) const
{
    if (Column < 0 || Column >= ResultSet.Fields.size())
        return QString();
    return ResultSet.Fields[Column].Name;
}

qint32 TzqRemoteQuery::FieldCount() const
{
    return qint32(ResultSet.Fields.size());
}

Variant TzqRemoteQuery::GetFieldValueByName(const QString &Field, qint32 Row)
{
    return GetFieldValue(Variant(Field), Row);
}

// A negative Row means the current record. A successful read makes its row the current one, so
// asking for row 5 also moves where Next and Prior go on from; a read that answers Null moves
// nothing.
Variant TzqRemoteQuery::GetFieldValue(const Variant &Field, qint32 Row)
{
    const qint32 row = Row < 0 ? FRecordPointer : Row;
    if (row < 0 || row >= RecordCount || row >= ResultSet.Rows.size())
        return Null();
    const qint32 column =
        TzqTypes::IsNumericVariant(Field) ? Field.toInteger() : GetFieldId(Field.toString());
    const TzqRQRow &values = ResultSet.Rows[row];
    if (column < 0 || column >= values.Columns.size())
        return Null();
    FRecordPointer = row;
    return values.Columns[column];
}

// Stays on the last row and gives no sign of the end, so a loop has to count against RecordCount.
void TzqRemoteQuery::Next()
{
    if (FRecordPointer < RecordCount - 1)
        ++FRecordPointer;
}

void TzqRemoteQuery::Prior()
{
    if (FRecordPointer > 0)
        --FRecordPointer;
}

void TzqRemoteQuery::First()
{
    FRecordPointer = 0;
}

// On an empty result the pointer becomes -1, for which GetFieldValue answers Null.
void TzqRemoteQuery::Last()
{
    FRecordPointer = RecordCount - 1;
}

} // namespace zq
