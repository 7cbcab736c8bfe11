// The document JSON: writer, reader and its file and zip form.
#include "queue/zqQueueManager.h"

#include "platform/rtl/ExceptionText.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/RtlMath.h"
#include "platform/rtl/StrUtils.h"
#include "queue/Logging.h"
#include "queue/zqQueueManager_p.h"
#include "system/zqBase64.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"
#include "text/zqDateTime.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace zq::rtl;

namespace zq {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

QString fromUtf8(const std::string &text)
{
    // The length is passed on, so a text with a zero character inside is not cut there.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The date text: local time as the record holds it, "Z" appended without conversion.
std::string jsonDateText(TDateTime value)
{
    return utf8(TzqTypes::VarToJSONStrExt(Variant(value)));
}

// Reads the writer's own form back without a zone conversion; other ISO 8601 texts as they say.
TDateTime jsonTextToDate(const QString &text)
{
    // Three forms are told apart: a blank text is date 0, a text with "T" and a final "Z" is the
    // writer's own form, and the rest goes to the ISO 8601 reader.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return TDateTime(0);
    // "2024-03-05T10:15:00Z" comes back as 10:15 in any time zone, because the "Z" was added to a
    // local time. Converting it would shift the date on every round trip.
    if (t.contains(u'T') && t.endsWith(u'Z'))
        return TzqTypes::StrToVarExt(t, varDate).toDateTime();
    return TzqDateTime::ISO8601ToDateTime(t, false);
}

qint64 roundedOrZero(double value)
{
    // A qint64 ends at about 9.22e18, so the bound keeps the rounding within range. NaN, the
    // infinities and anything from 9.2e18 up in size become 0.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return 0;
    return DelphiRound(value);
}

Json jsonValue(const Variant &value)
{
    // Chooses the JSON kind from the variant's type. Whatever matches none of the tests is written
    // as text.
    try {
        if (TzqTypes::VarIsInitial(value))
            return nullptr;
        // Tested before the general numeric case, whose signed 64-bit result cannot hold the upper
        // half of the unsigned range.
        if (value.type() == varUInt64)
            return value.toUInt64();
        if (TzqTypes::IsNumericVariant(value))
            return TzqTypes::VarToInt64(value);
        if (TzqTypes::IsFloatVariant(value))
            return TzqTypes::VarToFloat(value);
        if (TzqTypes::IsDateVariant(value))
            return jsonDateText(value.toDateTime());
        if (TzqTypes::IsBooleanVariant(value))
            return TzqTypes::VarToBoolean(value);
        return utf8(VarToStr(value));
    } catch (const Exception &e) {
        // A value that fails to convert costs only itself: it is written as null and the rest of
        // the document goes on.
        qCWarning(lcQueue) << "value not convertible to json:" << e.Message;
        return nullptr;
    }
}

// The JSON kind decides the variant's type; typeCode matters only for texts, where varDate asks
// for a date. A missing member, null, an object and an array all give Null.
Variant variantOf(const Json *value, quint16 typeCode)
{
    if (!value)
        return Variant::Null();
    switch (value->type()) {
    case Json::value_t::number_float:
        return Variant(value->get<double>());
    case Json::value_t::string: {
        const QString text = fromUtf8(value->get_ref<const std::string &>());
        if (typeCode == varDate)
            return Variant(jsonTextToDate(text));
        return Variant(text);
    }
    case Json::value_t::boolean:
        return Variant(value->get<bool>());
    case Json::value_t::number_integer: {
        const qint64 v = value->get<qint64>();
        // Uses the smallest fitting type, so that ordinary numbers become qint32 and only larger
        // ones qint64.
        if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max())
            return Variant(qint32(v));
        return Variant(v);
    }
    // The parser gives non-negative integers this kind, so most numbers arrive here: 5 becomes a
    // qint32, 3000000000 a qint64, and only values above the qint64 range stay unsigned.
    case Json::value_t::number_unsigned: {
        const quint64 v = value->get<quint64>();
        if (v <= quint64(std::numeric_limits<qint32>::max()))
            return Variant(qint32(v));
        if (v <= quint64(std::numeric_limits<qint64>::max()))
            return Variant(qint64(v));
        return Variant(v);
    }
    default:
        return Variant::Null();
    }
}

void addJsonPlacement(Json &object, double Confidence, qint32 Page, const TRelRect &Zone)
{
    // Peers read an integer: rounded, halves to the even neighbour (99.5 is written as 100).
    if (Confidence < 100)
        object["Confidence"] = roundedOrZero(Confidence);
    // Page and rectangle share one array, so a page without a rectangle is written as well: page 2
    // alone gives [2,0,0,0,0]. With neither, the member is left out and readZone keeps the
    // defaults.
    if (Page > 0 || Zone.Width > 0)
        object["Zone"] = Json::array({Page, roundedOrZero(Zone.Left), roundedOrZero(Zone.Top),
                                      roundedOrZero(Zone.Width), roundedOrZero(Zone.Height)});
}

// --- Reading helpers ----------------------------------------------------------

const Json *member(const Json &object, const char *name)
{
    // Anything but an object has no members, so callers need no test of their own. The pointer
    // leads into the parsed document and is valid only as long as that lives unchanged.
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// The default stands for a missing member only. One that is present but no string, such as null or
// a number, gives an empty text: "ExternalId": null is not replaced by the name.
QString textOf(const Json &object, const char *name, const QString &def = QString())
{
    const Json *m = member(object, name);
    if (!m)
        return def;
    return m->is_string() ? fromUtf8(m->get_ref<const std::string &>()) : QString();
}

qint64 integerOf(const Json &object, const char *name, qint64 def)
{
    const Json *m = member(object, name);
    if (!m)
        return def;
    // Also true for the unsigned kind, hence the second test. Unsigned values beyond the signed
    // range are cut to its maximum instead of turning negative.
    if (m->is_number_integer())
        return m->is_number_unsigned() ? qint64(std::min<quint64>(m->get<quint64>(), quint64(INT64_MAX)))
                                       : m->get<qint64>();
    // A fraction is accepted and rounded, so 7.6 is read as 8. Any other kind, a number in quotes
    // included, counts as 0.
    if (m->is_number_float())
        return roundedOrZero(m->get<double>());
    return 0;
}

qint32 int32Of(const Json &object, const char *name, qint32 def)
{
    // Clamped and not truncated: 5000000000 is read as 2147483647, where a plain cast would give
    // an unrelated number.
    return qint32(std::clamp<qint64>(integerOf(object, name, def), INT32_MIN, INT32_MAX));
}

double confidenceOf(const Json &object)
{
    const Json *m = member(object, "Confidence");
    if (!m)
        return 100;
    // Rounded to a whole number, as the writer stores it. A member that is no number gives 0, not
    // the 100 of a missing one.
    return m->is_number() ? double(roundedOrZero(m->get<double>())) : 0;
}

// An array member, or nullptr when absent; anything else is a failure.
const Json *arrayOf(const Json &object, const char *name)
{
    // Only a missing member gives nullptr. An explicit null is present and no array, so it throws
    // too.
    const Json *m = member(object, name);
    if (m && !m->is_array())
        throw Exception(QStringLiteral("json member \"") + QLatin1StringView(name) +
                        QStringLiteral("\" is no array"));
    return m;
}

const Json &objectElement(const Json &element, const char *arrayName)
{
    // Stops the load: member would treat a bare number or text as an object without members and
    // quietly produce an empty entry.
    if (!element.is_object())
        throw Exception(QStringLiteral("element of json array \"") + QLatin1StringView(arrayName) +
                        QStringLiteral("\" is no object"));
    return element;
}

void readZone(const Json &object, qint32 &Page, TRelRect &Zone)
{
    // The counterpart of addJsonPlacement, in the order page, left, top, width, height. If the
    // member is missing or does not have five elements, Page and Zone keep what they had.
    const Json *zone = arrayOf(object, "Zone");
    if (!zone || zone->size() != 5)
        return;
    // An element that is no number counts as 0, so one odd entry does not cost the other four.
    const auto at = [&](size_t i) {
        const Json &v = (*zone)[i];
        if (v.is_number_integer())
            return v.is_number_unsigned() ? qint64(std::min<quint64>(v.get<quint64>(), quint64(INT64_MAX)))
                                          : v.get<qint64>();
        return v.is_number_float() ? roundedOrZero(v.get<double>()) : qint64(0);
    };
    Page = qint32(std::clamp<qint64>(at(0), INT32_MIN, INT32_MAX));
    Zone.Left = double(at(1));
    Zone.Top = double(at(2));
    Zone.Width = double(at(3));
    Zone.Height = double(at(4));
    // Right and Bottom are not stored and have to be derived: Left 10 and Width 30 give Right 40.
    Zone.Right = Zone.Left + Zone.Width;
    Zone.Bottom = Zone.Top + Zone.Height;
}

// Parses JSON text; a member name that repeats inside one object is refused.
Json parseJson(const QByteArray &text)
{
    // One entry for each container that is open at the moment: the names seen so far for an
    // object, nullopt for an array. Arrays need an entry as well, so that each end event removes
    // the one its start event added.
    std::vector<std::optional<std::set<std::string>>> open;
    const Json::parser_callback_t check = [&open](int, Json::parse_event_t event, Json &parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            open.emplace_back(std::set<std::string>());
            break;
        case Json::parse_event_t::array_start:
            open.emplace_back(std::nullopt);
            break;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            if (!open.empty())
                open.pop_back();
            break;
        case Json::parse_event_t::key:
            // The parser itself would let the later value replace the earlier one without notice.
            // Only the innermost object is searched, so "Name" may occur in every element of
            // "Fields" but not twice in the same one.
            if (!open.empty() && open.back() && !open.back()->insert(parsed.get<std::string>()).second)
                throw Exception(QStringLiteral("duplicate json member \"") +
                                fromUtf8(parsed.get_ref<const std::string &>()) + u'"');
            break;
        case Json::parse_event_t::value:
            break;
        }
        // True keeps the parsed element; the callback only checks and never filters.
        return true;
    };
    // A syntax error leaves here as an exception of the JSON library, which LoadDocumentJson turns
    // into an Exception with Message set.
    Json doc = Json::parse(text.constData(), text.constData() + text.size(), check);
    // Without this, a document that is a mere array or number would load as an empty record, since
    // member finds nothing in it.
    if (!doc.is_object())
        throw Exception(QStringLiteral("json document is no object"));
    return doc;
}

void readJsonFields(const Json &doc, TzqMetaData &MetaData)
{
    MetaData.clear();
    const Json *fields = arrayOf(doc, "Fields");
    if (!fields)
        return;
    for (const Json &element : *fields) {
        const Json &f = objectElement(element, "Fields");
        TzqMetaField field;
        field.IntField = textOf(f, "Name");
        // The writer leaves ExternalId out when it equals the name, so the name stands in for it.
        field.ExtField = textOf(f, "ExternalId", field.IntField);
        const QString type = textOf(f, "Type");
        // The type text is looked up twice with different fallbacks. Here varOleStr is enough, as
        // variantOf only asks whether a date is meant; the next line falls back to the type of the
        // value just read, so {"Value": 5} without a type becomes an integer field.
        field.VarValue = variantOf(member(f, "Value"), TzqTypes::GetVarTypeFromStr(type, varOleStr));
        field.VarType = TzqTypes::GetVarTypeFromStr(type, TzqTypes::GetVarType(field.VarValue));
        field.Value = TzqTypes::VarToStrExt(field.VarValue);
        field.Confidence = confidenceOf(f);
        readZone(f, field.Page, field.Zone);
        if (const Json *alternatives = arrayOf(f, "Alternatives"))
            for (const Json &altElement : *alternatives) {
                const Json &a = objectElement(altElement, "Alternatives");
                TzqAlternativeValue alt;
                // Type 0 marks an alternative stored without a type. The writer omits the type for
                // 0, so it survives a round trip.
                alt.VarType = TzqTypes::GetVarTypeFromStr(textOf(a, "Type"), 0);
                alt.VarValue = variantOf(member(a, "Value"), alt.VarType != 0 ? alt.VarType : varUnknown);
                alt.Value = TzqTypes::VarToStrExt(alt.VarValue);
                alt.Confidence = confidenceOf(a);
                readZone(a, alt.Page, alt.Zone);
                field.Alternatives.append(alt);
            }
        MetaData.append(field);
    }
}

void readJsonRows(const Json &doc, TzqMetaTableData &table)
{
    table = TzqMetaTableData();
    const Json *rows = arrayOf(doc, "Rows");
    if (!rows)
        return;
    // The JSON has no header of its own: the columns are collected from the names of the cells, in
    // the order they first appear. Throughout the loop every row has as many cells as the header
    // has columns.
    for (const Json &rowElement : *rows) {
        const Json &r = objectElement(rowElement, "Rows");
        // Asked before each row is added, so a document that is too large stops before it takes up
        // more memory.
        queue_p::checkTableSize(table.Rows.size() + 1, table.Header.size());
        table.Rows.append(TzqMetaTableDataRow());
        TzqMetaTableDataRow *row = &table.Rows.last();
        queue_p::padRow(*row, table.Header.size());
        row->Confidence = confidenceOf(r);
        readZone(r, row->Page, row->Zone);
        const Json *cells = arrayOf(r, "Fields");
        if (!cells)
            continue;
        for (const Json &cellElement : *cells) {
            const Json &c = objectElement(cellElement, "Fields");
            const QString type = textOf(c, "Type");
            const Variant value =
                variantOf(member(c, "Value"), TzqTypes::GetVarTypeFromStr(type, varUnknown));
            const QString name = textOf(c, "Name");
            const quint16 cellType = TzqTypes::GetVarTypeFromStr(type, TzqTypes::GetVarType(value));
            // Stays -1 while no column of that name is known, which makes the cell open a new one.
            qsizetype column = -1;
            for (qsizetype i = 0; i < table.Header.size(); ++i)
                if (table.Header.at(i).Name == name) {
                    column = i;
                    break;
                }
            if (column < 0) {
                // A new column widens every row read so far, so the size is checked with one
                // column more against all of them.
                queue_p::checkTableSize(table.Rows.size(), table.Header.size() + 1);
                // The column starts with type 0 and gets its type from the first cell that has
                // one.
                table.Header.append({name, textOf(c, "ExternalId", name), 0});
                column = table.Header.size() - 1;
                // Earlier rows are filled up as well. If the first row has A and B and the second
                // brings C, the header grows to three columns and the first row gets an empty
                // third cell.
                for (TzqMetaTableDataRow &each : table.Rows)
                    queue_p::padRow(each, table.Header.size());
                // Fetched again because the writing pass over the rows may detach the Qt list from
                // shared data, which would leave the old pointer behind.
                row = &table.Rows.last();
            }
            // Empty and null cells say nothing about the column and leave its type alone. Among
            // the others, the last one read decides.
            if (cellType > varNull)
                table.Header[column].VarType = cellType;
            TzqMetaTableDataColumnField &cell = row->Columns[column];
            cell.Value = value;
            cell.Confidence = confidenceOf(c);
            readZone(c, cell.Page, cell.Zone);
        }
    }
}

void readJsonBlobs(const Json &doc, TDocumentQueueRecord &record, const QString &folder,
                   const QString &tempPath, bool LoadBlobRefs, bool LoadBlobRefData)
{
    record.Blobs.clear();
    const Json *blobs = arrayOf(doc, "Blobs");
    if (!blobs)
        return;
    for (const Json &element : *blobs) {
        const Json &b = objectElement(element, "Blobs");
        TzqBlob blob;
        blob.Id = UnicodeToAnsi(textOf(b, "Id"));
        blob.BlobName = textOf(b, "Name");
        blob.DocType = textOf(b, "DocType");
        blob.MimeType = textOf(b, "MimeType");
        blob.Extension = LowerCaseStr(textOf(b, "Extension"));
        blob.BlobSize = integerOf(b, "Size", 0);
        blob.BlobDate = jsonTextToDate(textOf(b, "Date"));
        blob.PageCount = int32Of(b, "Pages", 0);
        blob.DataSize = integerOf(b, "DataSize", 0);
        blob.Encryption = TzqTypes::GetEncryptionType(textOf(b, "Encryption"));
        blob.BlobRefId = UnicodeToAnsi(textOf(b, "Reference"));
        blob.BlobData = TzqBase64::Base64ToStr(textOf(b, "Data").toLatin1());
        // Both helpers work on the filled blob, so they come after all its members, the decoded
        // data included.
        queue_p::completeBlobTypes(blob);
        queue_p::resolveBlobReference(blob, folder, tempPath, LoadBlobRefs, LoadBlobRefData);
        record.Blobs.append(blob);
    }
}

} // namespace

bool TzqQueueTools::CreateDocumentJson(TDocumentQueueRecord &QueueItem, QByteArray &DocumentJson,
                                       bool IncludeOptions, bool IncludeBlobData)
{
    try {
        // The record is completed in place before anything is written, which is why QueueItem is
        // not const: the caller's record changes too.
        queue_p::completeForWriting(QueueItem, true);
        const TDocumentQueueRecord &r = QueueItem;
        Json doc = Json::object();
        doc["Id"] = utf8(r.Id.toString());
        doc["StackId"] = utf8(r.StackId.toString());
        // Without a repository there is nothing to address. The reader takes repository, id and
        // version back out of this member.
        if (!r.Repository.isEmpty())
            doc["URIDocId"] = utf8(BuildDocumentURI(r.Repository, r, qint32(r.Version)));
        doc["CreationDate"] = jsonDateText(r.CreationDate);
        doc["ChangeDate"] = jsonDateText(r.ChangeDate);
        doc["Language"] = utf8(AnsiToUnicode(r.Language));
        doc["Subject"] = utf8(r.Subject);
        doc["Messages"] = utf8(r.Messages);
        // The queue's own data is optional. A document written without it is loaded as IDLE with
        // the task EXPORT, the defaults in LoadDocumentJson.
        if (IncludeOptions) {
            doc["State"] = GetQueueStateStr(r.State).toStdString();
            doc["Task"] = GetQueueTaskStr(r.Task).toStdString();
            doc["RetryDate"] = jsonDateText(r.RetryDate);
            doc["CheckSum"] = utf8(r.CheckSum.toString());
            doc["KeyHash"] = utf8(r.KeyHash.toString());
            doc["Priority"] = r.Priority;
            // Writer and reader walk the same table of names and member pointers, so a text added
            // there is both stored and loaded.
            for (const queue_p::RecordText &text : queue_p::kRecordTexts)
                doc[text.Name] = utf8(r.*text.Field);
        }

        Json fields = Json::array();
        for (TzqMetaField &field : QueueItem.MetaData) {
            // The names are trimmed in the caller's record, not in a copy. A field whose name is
            // blank is left out of the JSON but stays in the record.
            field.IntField = field.IntField.trimmed();
            field.ExtField = field.ExtField.trimmed();
            if (field.IntField.isEmpty())
                continue;
            Json f = Json::object();
            f["Name"] = utf8(field.IntField);
            f["Value"] = jsonValue(field.VarValue);
            f["Type"] = utf8(TzqTypes::GetVarTypeStr(field.VarType));
            if (field.ExtField != field.IntField)
                f["ExternalId"] = utf8(field.ExtField);
            addJsonPlacement(f, field.Confidence, field.Page, field.Zone);
            if (!field.Alternatives.isEmpty()) {
                Json alternatives = Json::array();
                for (const TzqAlternativeValue &alt : field.Alternatives) {
                    Json a = Json::object();
                    a["Value"] = jsonValue(alt.VarValue);
                    // The alternative's own type, so that it reads back as it was.
                    if (alt.VarType != 0)
                        a["Type"] = utf8(TzqTypes::GetVarTypeStr(alt.VarType));
                    addJsonPlacement(a, alt.Confidence, alt.Page, alt.Zone);
                    alternatives.push_back(std::move(a));
                }
                f["Alternatives"] = std::move(alternatives);
            }
            fields.push_back(std::move(f));
        }
        doc["Fields"] = std::move(fields);

        Json rows = Json::array();
        const TzqMetaTableData &table = r.MetaTableData;
        // Without columns or without rows the member is still written, as an empty array.
        if (!table.Header.isEmpty() && !table.Rows.isEmpty())
            for (const TzqMetaTableDataRow &row : table.Rows) {
                Json jr = Json::object();
                addJsonPlacement(jr, row.Confidence, row.Page, row.Zone);
                Json cells = Json::array();
                // A cell beyond the header has no column to name: it is left out.
                for (qsizetype i = 0; i < row.Columns.size() && i < table.Header.size(); ++i) {
                    const TzqMetaTableDataColumnField &cell = row.Columns.at(i);
                    const TzqMetaTableDataHeaderField &column = table.Header.at(i);
                    Json c = Json::object();
                    c["Name"] = utf8(column.Name);
                    // Empty cells are written too, as null, unlike in the table XML. The reader
                    // knows the columns only from the cells, so a skipped cell could lose its
                    // column.
                    c["Value"] = jsonValue(cell.Value);
                    // The column's declared type where it has one: the cell values' own
                    // types drift with each reader, and the reader rebuilds the header from it.
                    const quint16 type =
                        column.VarType > varNull ? column.VarType : TzqTypes::GetVarType(cell.Value);
                    c["Type"] = utf8(TzqTypes::GetVarTypeStr(type));
                    if (column.ExtName != column.Name)
                        c["ExternalId"] = utf8(column.ExtName);
                    addJsonPlacement(c, cell.Confidence, cell.Page, cell.Zone);
                    cells.push_back(std::move(c));
                }
                jr["Fields"] = std::move(cells);
                rows.push_back(std::move(jr));
            }
        doc["Rows"] = std::move(rows);

        Json blobs = Json::array();
        for (const TzqBlob &blob : r.Blobs) {
            Json b = Json::object();
            b["Id"] = utf8(AnsiToUnicode(blob.Id));
            b["Name"] = utf8(blob.BlobName);
            b["DocType"] = utf8(blob.DocType);
            b["MimeType"] = utf8(blob.MimeType);
            b["Extension"] = utf8(blob.Extension);
            b["Size"] = blob.BlobSize;
            b["Date"] = jsonDateText(blob.BlobDate);
            b["Pages"] = blob.PageCount;
            // The size of the stored data is given only for an encrypted blob; otherwise the
            // reader sets DataSize to 0.
            if (blob.Encryption != zqCM_None) {
                b["DataSize"] = blob.DataSize;
                b["Encryption"] = utf8(TzqTypes::GetEncryptionTypeStr(blob.Encryption));
            }
            // A reference is written only while the blob carries no data of its own. Otherwise the
            // content goes in if it was asked for, and if not, the blob is described without
            // either.
            if (!blob.BlobRefId.isEmpty() && blob.BlobData.isEmpty())
                b["Reference"] = utf8(AnsiToUnicode(blob.BlobRefId));
            else if (IncludeBlobData)
                b["Data"] = TzqBase64::StrToBase64(queue_p::blobContent(blob), false).toStdString();
            blobs.push_back(std::move(b));
        }
        doc["Blobs"] = std::move(blobs);

        // Compact output on one line. Bytes that are no valid UTF-8 are replaced, as the library
        // would otherwise throw and one bad text would cost the whole document.
        const std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
        DocumentJson = QByteArray(text.data(), qsizetype(text.size()));
        return true;
    } catch (const Exception &e) {
        // The buffer is emptied so that no earlier content passes for a result. Message keeps the
        // reason, and the exception still reaches the caller.
        DocumentJson.clear();
        Message = QStringLiteral("error creating document json (") + e.Message + u')';
        throw;
    } catch (const std::exception &e) {
        DocumentJson.clear();
        Message = QStringLiteral("error creating document json (") + rtl::exceptionMessage(e) + u')';
        // Failures of the JSON or standard library are thrown on as Exception, so callers meet a
        // single type.
        throw Exception(rtl::exceptionMessage(e));
    }
}

bool TzqQueueTools::LoadDocumentJson(TDocumentQueueRecord &QueueItem, QByteArray &DocumentJson, bool NewId,
                                     bool LoadBlobRefs, bool LoadBlobRefData)
{
    try {
        // Tested before the record is reset: a blank buffer leaves QueueItem as it was, while any
        // later failure leaves it reset or partly filled.
        if (Trim(DocumentJson).isEmpty())
            throw Exception(QStringLiteral("empty json buffer - processing aborted"));
        InitQueueRecord(QueueItem);
        QString fileName, folder;
        Json doc;
        // DocumentJson may hold the JSON itself or name a ".json" file. In the second case the
        // folder is kept for the blob references, which readJsonBlobs resolves further down.
        if (queue_p::isDocumentFile(DocumentJson, u".json", fileName, folder)) {
            QByteArray bytes;
            if (!TzqFiles::LoadFileToString(fileName, bytes))
                throw Exception(QStringLiteral("unable to read json file ") + fileName);
            doc = parseJson(bytes);
        } else {
            doc = parseJson(DocumentJson);
        }
        TDocumentQueueRecord &r = QueueItem;
        // With NewId the identity in the document is ignored altogether: Id, StackId and URIDocId
        // are not read, and the values set by InitQueueRecord stay.
        if (!NewId) {
            // A document without an id keeps the fresh one: an empty id names nothing.
            const QString id = textOf(doc, "Id");
            if (!Trim(id).isEmpty())
                r.Id = TIdType(id);
            r.StackId = TIdType(textOf(doc, "StackId"));
            const QString uri = textOf(doc, "URIDocId");
            // Comes after Id on purpose or not, the order counts: ParseDocumentURI is handed r.Id
            // and can replace the one read above.
            if (!uri.isEmpty())
                ParseDocumentURI(uri, r.Repository, r.Id, r.Version);
        }
        r.CreationDate = jsonTextToDate(textOf(doc, "CreationDate"));
        r.ChangeDate = jsonTextToDate(textOf(doc, "ChangeDate"));
        r.Language = UnicodeToAnsi(textOf(doc, "Language"));
        r.Subject = textOf(doc, "Subject");
        r.Messages = textOf(doc, "Messages");
        // A missing state means IDLE, but a text that names no known state gives zqQS_Unknown, so
        // a wrong word is not taken for a waiting document. Task works the same way with EXPORT.
        r.State = GetQueueState(textOf(doc, "State", QStringLiteral("IDLE")), zqQS_Unknown);
        r.Task = GetQueueTask(textOf(doc, "Task", QStringLiteral("EXPORT")), TzqQueueTask::zqQT_Unknown);
        r.Retries = int32Of(doc, "Retries", 0);
        r.RetryDate = jsonTextToDate(textOf(doc, "RetryDate"));
        r.CheckSum = TIdType(textOf(doc, "CheckSum"));
        r.KeyHash = TIdType(textOf(doc, "KeyHash"));
        r.Priority = int32Of(doc, "Priority", 0);
        for (const queue_p::RecordText &text : queue_p::kRecordTexts)
            r.*text.Field = textOf(doc, text.Name);
        readJsonFields(doc, r.MetaData);
        // Only a blank hash is computed; a stored one is kept unchecked. It is made from the field
        // values, so the fields have to be read first.
        if (Trim(r.KeyHash.toString()).isEmpty())
            r.KeyHash = GetMetaDataKeyHash(r.MetaData);
        readJsonRows(doc, r.MetaTableData);
        readJsonBlobs(doc, r, folder, BlobTempPath, LoadBlobRefs, LoadBlobRefData);
        return true;
    } catch (const Exception &e) {
        Message = QStringLiteral("error loading document json (") + e.Message + u')';
        throw;
    } catch (const std::exception &e) {
        Message = QStringLiteral("error loading document json (") + rtl::exceptionMessage(e) + u')';
        throw Exception(rtl::exceptionMessage(e));
    }
}

bool TzqQueueTools::SaveDocumentJson(QString &FileName, bool CreateZip, TDocumentQueueRecord &QueueItem,
                                     bool IncludeOptions)
{
    try {
        QByteArray json;
        // The blob data is always included, since a file has to stand on its own. A failure throws
        // and is caught below, so this method answers with its result where CreateDocumentJson
        // throws.
        CreateDocumentJson(QueueItem, json, IncludeOptions, true);
        queue_p::saveDocumentFile(FileName, json, CreateZip);
    } catch (const std::exception &e) {
        return queue_p::failed(Message, u"error creating document json file", e);
    }
    // Cleared on success, so that no text of an earlier failure remains.
    Message.clear();
    return true;
}

} // namespace zq
