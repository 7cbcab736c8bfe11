// The document object as the script class TzqDocument.

#include "platform/rtl/Exceptions.h"
#include "script/zqDocument.h"
#include "script/zqFelgarService.h"
#include "script/zqScriptLibraries_p.h"

using namespace zq::rtl;

namespace zq {

using scripter::Call;
using scripter::ClassDef;
using scripter::ResultKind;

namespace {

// Registers the script class and runs each script call against one document. A routine gets a
// Call, finds its object through this function or rec(), reads its arguments by position, works on
// the record directly or through a TzqDocument method, and answers with SetResult. Table and field
// reads answer a miss with a default or False, while a bad blob index raises. Setters for cells
// and rows grow the table first and write afterwards.
TzqDocument &doc(const Call &c)
{
    return zqscript_p::SelfOf<TzqDocument>(c);
}

// Gives the document's own record, not a copy, so an assignment through the result changes the
// document at once.
TDocumentQueueRecord &rec(const Call &c)
{
    return doc(c).Document;
}

// Blob methods name a blob by its index; one outside the list is a script error, not a crash.
TzqBlob &blobArg(const Call &c)
{
    // The list is taken by reference so that setters such as SetBlobName can write into it. The
    // blob returned points into this list and must not be kept across a call that adds or removes
    // blobs.
    TzqBlobs &blobs = rec(c).Blobs;
    const qint32 i = c.ArgInt(0);
    if (i < 0 || i >= blobs.size())
        throw ERangeError(QStringLiteral("blob index ") + QString::number(i) +
                          QStringLiteral(" out of range"));
    return blobs[i];
}

// Only a negative row is refused. There is no upper limit because the callers grow the table to
// fit: row 4 in a table of two rows leads to ResizeTable with 5 rows. The reading methods do not
// come through here; they answer a negative row as a missing one.
qint32 rowArg(const Call &c, int i)
{
    const qint32 row = c.ArgInt(i);
    if (row < 0)
        throw ERangeError(QStringLiteral("invalid row ") + QString::number(row));
    return row;
}

// A document id as the record keeps it: 8-bit text, its first 32 characters.
TIdType idArg(const Call &c, int i)
{
    return TIdType(c.ArgBytes(i).left(32));
}

// Field lookup: an integer kind is the index, any other value the IntField or ExtField; -1 when
// nothing matches.
qint32 fieldIndex(const TDocumentQueueRecord &r, const Variant &field)
{
    if (TzqTypes::IsNumericVariant(field)) {
        // The range is tested on the 64-bit value before it is narrowed. 4294967296 would turn
        // into 0 as a qint32 and pick the first field; here it gives -1.
        const qint64 i = field.toInt64();
        return i >= 0 && i < r.MetaData.size() ? qint32(i) : -1;
    }
    const QString name = field.toString();
    // List order decides, not the kind of name. If field 0 has the ExtField "Total" and field 1
    // the IntField "Total", asking for "Total" gives 0.
    for (qint32 i = 0; i < r.MetaData.size(); ++i)
        if (r.MetaData.at(i).IntField == name || r.MetaData.at(i).ExtField == name)
            return i;
    return -1;
}

// The column is tested against the header, not against the row's own cells. That is enough only
// while each row has as many cells as the header has columns, which ResizeTable keeps up. Code
// that changes Rows or Header by hand has to keep it too, or the reads behind this test leave the
// row.
bool cellExists(const TDocumentQueueRecord &r, qint32 col, qint32 row)
{
    return col >= 0 && col < r.MetaTableData.Header.size() && row >= 0 && row < r.MetaTableData.Rows.size();
}

// Zone of a cell or row from left, top, width and height: right and bottom are summed on the
// script values.
void setZone(TRelRect &zone, const Call &c, int first)
{
    const Variant left = c.Arg(first), top = c.Arg(first + 1), width = c.Arg(first + 2),
                  height = c.Arg(first + 3);
    // With left 10, top 20, width 30 and height 5 the zone gets Right 40 and Bottom 25. All six
    // members are set, so nothing of the former zone remains.
    zone.Left = left.toDouble();
    zone.Top = top.toDouble();
    zone.Width = width.toDouble();
    zone.Height = height.toDouble();
    zone.Right = (left + width).toDouble();
    zone.Bottom = (top + height).toDouble();
}

// Counterpart of setZone: the script gets left, top, width and height back in the order in which
// it passes them, without right and bottom. The four positions from first on must be in the
// method's ByRef list, as they are for GetField, GetCell and GetRow.
void writeZone(Call &c, int first, const TRelRect &zone)
{
    c.SetArg(first, Variant(zone.Left));
    c.SetArg(first + 1, Variant(zone.Top));
    c.SetArg(first + 2, Variant(zone.Width));
    c.SetArg(first + 3, Variant(zone.Height));
}

// SetCellValue and SetCell: the cell, grown into the table; null when the table could not grow.
TzqMetaTableDataColumnField *growToCell(TzqDocument &d, const Call &c)
{
    // The reference is resolved first, so that the numeric test and the column's name below see
    // the value itself.
    const Variant column = c.Arg(0).deref();
    // Read before anything grows: a negative row raises while the table is still unchanged.
    const qint32 row = rowArg(c, 1);
    qint32 col = d.GetTableColumnId(column);
    const bool named = col < 0;
    // An unknown name takes the first unnamed column, or a new one at the end. With the header
    // "A", "", "C" the name "Total" lands in column 1; with "A", "B" it lands in column 2 and the
    // table grows to three columns. An integer is taken as it is, so column 5 in a table of two
    // grows it to six.
    if (named)
        col = d.GetEmptyTableColumn();
    // Index plus one is the size needed. Since shrinking is off, writing cell 0,0 of a large table
    // leaves its size alone.
    if (!d.ResizeTable(col + 1, row + 1, false))
        return nullptr;
    // Taken only after the resize, because growing the lists may move their elements. The cell
    // pointer returned has the same limit: use it before the table changes again.
    TzqMetaTableData &t = d.Document.MetaTableData;
    if (named) {
        TzqMetaTableDataHeaderField &h = t.Header[col];
        if (!TzqTypes::IsNumericVariant(column)) {
            h.Name = column.toString();
            h.ExtName = h.Name;
        }
        // A column taken over here gets its type from the first value written to it. Later writes
        // find the column by its name or index, skip this block and leave the type as it is.
        h.VarType = c.Arg(2).deref().type();
    }
    return &t.Rows[row].Columns[col];
}

// Binds each script method name to a routine. The number after the name is the highest argument
// count; Optional lowers how many a script must pass, and ByRef lists the positions the routine
// writes back. Argument positions inside a routine have to match both, so a new parameter means
// changing all three places.
void defineMethods(ClassDef &cls)
{
    using K = ResultKind;
    // Most methods answer a Boolean, so that is the default kind. The result is returned by
    // reference, so that Optional and ByRef chained behind a call act on the registered method and
    // not on a copy.
    const auto method = [&cls](const char16_t *name, int argCount, scripter::Routine routine,
                               K kind = K::Boolean) -> auto &
    {
        return cls.Method(QString::fromUtf16(name), argCount, std::move(routine), kind);
    };
    cls.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new TzqDocument); });
    method(u"Clear", 0, [](Call &c) { c.SetResult(doc(c).Clear()); });
    method(u"ClearFields", 0, [](Call &c) { c.SetResult(doc(c).ClearFields()); });
    method(u"ClearTable", 0, [](Call &c) { c.SetResult(doc(c).ClearTable()); });
    method(u"ClearBlobs", 0, [](Call &c) { c.SetResult(doc(c).ClearBlobs()); });
    method(u"LoadFromFile", 1, [](Call &c) { c.SetResult(doc(c).LoadFromFile(c.ArgString(0))); });
    method(u"LoadFromQueue", 1, [](Call &c) { c.SetResult(doc(c).LoadFromQueue(idArg(c, 0))); });
    // Registered for up to three arguments so that a third reaches the routine and is refused.
    method(u"LoadFromYonx", 3, [](Call &c) {
        // The count is tested before an argument is read, so a call with none or with three raises
        // and loads nothing. With one argument the page count is not asked for.
        if (c.ArgCount() < 1 || c.ArgCount() > 2)
            throw Exception(QStringLiteral("invalid parameter"));
        c.SetResult(doc(c).LoadFromYonx(idArg(c, 0), c.ArgCount() > 1 && c.ArgBool(1)));
    }).Optional(3);
    method(u"SaveToFile", 2, [](Call &c) {
        // The count is tested before the second argument is read; a call with the file name alone
        // saves without a zip.
        c.SetResult(doc(c).SaveToFile(c.ArgString(0), c.ArgCount() > 1 && c.ArgBool(1)));
    }).Optional(1);
    method(u"SaveToQueue", 3, [](Call &c) {
        c.SetResult(doc(c).SaveToQueue(c.ArgBool(0), TzqTransferMode(c.ArgInt(1)), c.ArgString(2)));
    });
    method(u"SaveToYonx", 5, [](Call &c) {
        // Works as in LoadFromYonx: up to five arguments are let in, but only three or four are
        // carried out. Without the fourth, Update is False and a new record is created.
        if (c.ArgCount() < 3 || c.ArgCount() > 4)
            throw Exception(QStringLiteral("invalid parameters"));
        c.SetResult(doc(c).SaveToYonx(c.ArgString(0), TzqTransferMode(c.ArgInt(1)), c.ArgString(2),
                                      c.ArgCount() > 3 && c.ArgBool(3)));
    }).Optional(5);
    method(u"Upload", 1, [](Call &c) { c.SetResult(doc(c).Upload(c.ArgString(0))); });
    method(u"DeleteBlobFiles", 0, [](Call &c) { c.SetResult(doc(c).DeleteBlobFiles()); });
    method(u"Delete", 1, [](Call &c) { c.SetResult(doc(c).Delete(c.ArgString(0))); });
    method(u"AddBlob", 1, [](Call &c) {
        // Only the file name comes from the script; the other parameters get fixed values. Errors
        // from the record's blob routine pass on to the script.
        c.SetResult(doc(c).AddBlob(c.ArgString(0), {}, {}, {}, {}, false, {}, {}, {}, -1, zqCM_None));
    });
    method(u"AddBlob2", 8, [](Call &c) {
        // The eight script arguments fill the leading parameters in order. Blob id, size and
        // encryption stay at the same fixed values as in AddBlob; a script changes the last two
        // afterwards with SetBlobDataSize and SetBlobEncryption.
        c.SetResult(doc(c).AddBlob(c.ArgString(0), c.ArgString(1), c.ArgBytes(2), c.ArgString(3),
                                   c.ArgString(4), c.ArgBool(5), c.ArgString(6), c.ArgString(7), {}, -1,
                                   zqCM_None));
    });
    // Two arguments name the field once for both names; other counts reach the routine to be refused.
    method(
        u"SetFieldValue", 3,
        [](Call &c) {
            if (c.ArgCount() == 2)
                c.SetResult(doc(c).SetField(c.ArgString(0), c.ArgString(0), c.Arg(1)));
            else if (c.ArgCount() == 3)
                c.SetResult(doc(c).SetField(c.ArgString(0), c.ArgString(1), c.Arg(2)));
            else
                Call::InvalidArgCount();
        },
        K::Integer)
        .Optional(3);
    // One routine serves two script names, so SetFieldValue2 and SetField behave alike. The zone
    // arrives as a single text in argument 4, whereas GetField hands it out as four separate
    // numbers.
    const auto setField = [](Call &c) {
        c.SetResult(doc(c).SetField(c.ArgString(0), c.ArgString(1), c.Arg(2), c.ArgFloat(3),
                                    TzqTypes::StrToFloatRect(c.ArgString(4)), c.ArgInt(5)));
    };
    method(u"SetFieldValue2", 6, setField, K::Integer);
    method(u"SetField", 6, setField, K::Integer);
    method(
        u"GetFieldValue", 2,
        [](Call &c) {
            const TDocumentQueueRecord &r = rec(c);
            const qint32 i = fieldIndex(r, c.Arg(0).deref());
            // Argument 1 is the script's default and is used only when the field is missing. A
            // field that exists but holds an empty value returns that empty value.
            c.SetResult(i < 0 ? c.Arg(1) : r.MetaData.at(i).VarValue);
        },
        K::Variant);
    method(u"GetField", 10, [](Call &c) {
        const TDocumentQueueRecord &r = rec(c);
        const qint32 i = fieldIndex(r, c.Arg(0).deref());
        // A miss leaves the script's output variables as they were, so a script must look at the
        // result before using them.
        if (i < 0) {
            c.SetResult(false);
            return;
        }
        const TzqMetaField &f = r.MetaData.at(i);
        // Positions 1 to 5 receive both names, value, confidence and page, and 6 to 9 the zone.
        // The same numbers stand in the ByRef list below.
        c.SetArg(1, Variant(f.IntField));
        c.SetArg(2, Variant(f.ExtField));
        c.SetArg(3, f.VarValue);
        c.SetArg(4, Variant(f.Confidence));
        c.SetArg(5, Variant(f.Page));
        writeZone(c, 6, f.Zone);
        c.SetResult(true);
    }).ByRef({1, 2, 3, 4, 5, 6, 7, 8, 9});

    // The blob methods from here on go through blobArg, so a bad index raises even in a getter,
    // unlike GetFieldValue or GetCellValue, which fall back to a default.
    method(
        u"GetBlobName", 1, [](Call &c) { c.SetResult(blobArg(c).BlobName); }, K::Text);
    // Changes the name in the record only. The name is among the values SaveToQueue compares, so a
    // record already stored in the queue is refused for update after a real change; the same holds
    // for SetBlobDocType.
    method(u"SetBlobName", 2, [](Call &c) {
        blobArg(c).BlobName = c.ArgString(1);
        c.SetResult(true);
    });
    method(
        u"GetBlobLink", 1, [](Call &c) { c.SetResult(blobArg(c).BlobLink); }, K::Text);
    method(
        u"GetBlobId", 1, [](Call &c) { c.SetResult(Variant(blobArg(c).BlobRefId)); }, K::Text);
    method(
        u"GetBlobDate", 1, [](Call &c) { c.SetResult(Variant(blobArg(c).BlobDate)); }, K::Variant);
    method(
        u"GetBlobSize", 1, [](Call &c) { c.SetResult(Variant(blobArg(c).BlobSize)); }, K::Int64);
    method(
        u"GetBlobDataSize", 1, [](Call &c) { c.SetResult(Variant(blobArg(c).DataSize)); }, K::Int64);
    // Writes DataSize, not the BlobSize that GetBlobSize reads; this class gives BlobSize no
    // setter.
    method(u"SetBlobDataSize", 2, [](Call &c) {
        blobArg(c).DataSize = c.ArgInt64(1);
        c.SetResult(true);
    });
    method(
        u"GetBlobMimeType", 1, [](Call &c) { c.SetResult(blobArg(c).MimeType); }, K::Text);
    method(
        u"GetBlobPageCount", 1, [](Call &c) { c.SetResult(blobArg(c).PageCount); }, K::Integer);
    method(
        u"GetBlobDocType", 1, [](Call &c) { c.SetResult(blobArg(c).DocType); }, K::Text);
    method(u"SetBlobDocType", 2, [](Call &c) {
        blobArg(c).DocType = c.ArgString(1);
        c.SetResult(true);
    });
    method(
        u"GetBlobEncryption", 1, [](Call &c) { c.SetResult(qint32(blobArg(c).Encryption)); }, K::Integer);
    method(u"SetBlobEncryption", 2, [](Call &c) {
        blobArg(c).Encryption = TzqCryptingMethod(c.ArgInt(1));
        c.SetResult(true);
    });

    method(u"SetCellValue", 3, [](Call &c) {
        TzqMetaTableDataColumnField *cell = growToCell(doc(c), c);
        // A null cell means the table could not grow; nothing is written then and the script gets
        // False.
        if (cell)
            cell->Value = c.Arg(2);
        c.SetResult(cell != nullptr);
    });
    // Arguments 0 to 2 are column, row and value as in SetCellValue, followed by confidence, page
    // and, from 5 to 8, the zone.
    method(u"SetCell", 9, [](Call &c) {
        TzqMetaTableDataColumnField *cell = growToCell(doc(c), c);
        if (cell) {
            cell->Value = c.Arg(2);
            cell->Confidence = c.ArgFloat(3);
            cell->Page = c.ArgInt(4);
            setZone(cell->Zone, c, 5);
        }
        c.SetResult(cell != nullptr);
    });
    method(
        u"GetCellValue", 3,
        [](Call &c) {
            const TzqDocument &d = doc(c);
            // Reading does not grow the table. An unknown column name gives -1, which cellExists
            // turns down together with a negative or too large row, and the script gets its
            // default from argument 2.
            const qint32 col = d.GetTableColumnId(c.Arg(0)), row = c.ArgInt(1);
            const TzqMetaTableData &t = d.Document.MetaTableData;
            c.SetResult(cellExists(d.Document, col, row) ? t.Rows.at(row).Columns.at(col).Value : c.Arg(2));
        },
        K::Variant);
    method(u"GetCell", 9, [](Call &c) {
        const TzqDocument &d = doc(c);
        const qint32 col = d.GetTableColumnId(c.Arg(0)), row = c.ArgInt(1);
        // Returns before the first SetArg, so the output variables keep their values when the cell
        // does not exist.
        if (!cellExists(d.Document, col, row)) {
            c.SetResult(false);
            return;
        }
        const TzqMetaTableDataColumnField &cell = d.Document.MetaTableData.Rows.at(row).Columns.at(col);
        c.SetArg(2, cell.Value);
        c.SetArg(3, Variant(cell.Confidence));
        c.SetArg(4, Variant(cell.Page));
        writeZone(c, 5, cell.Zone);
        c.SetResult(true);
    }).ByRef({2, 3, 4, 5, 6, 7, 8});
    method(u"SetRow", 7, [](Call &c) {
        TzqDocument &d = doc(c);
        const qint32 row = rowArg(c, 0);
        // Zero columns with shrinking off leaves the columns as they are and only adds rows: row 3
        // in a table of two rows makes it four rows long.
        const bool ok = d.ResizeTable(0, row + 1, false);
        if (ok) {
            // Fetched after the resize, since the row may not have existed before it. Only the
            // row's own confidence, page and zone change, not those of its cells.
            TzqMetaTableDataRow &r = d.Document.MetaTableData.Rows[row];
            r.Confidence = c.ArgFloat(1);
            r.Page = c.ArgInt(2);
            setZone(r.Zone, c, 3);
        }
        c.SetResult(ok);
    });
    method(u"GetRow", 7, [](Call &c) {
        const TzqMetaTableDataRows &rows = rec(c).MetaTableData.Rows;
        const qint32 row = c.ArgInt(0);
        // The row is checked here and not through rowArg, so a negative one gives False instead of
        // a script error.
        if (row < 0 || row >= rows.size()) {
            c.SetResult(false);
            return;
        }
        const TzqMetaTableDataRow &r = rows.at(row);
        c.SetArg(1, Variant(r.Confidence));
        c.SetArg(2, Variant(r.Page));
        writeZone(c, 3, r.Zone);
        c.SetResult(true);
    }).ByRef({1, 2, 3, 4, 5, 6});
    method(
        u"GetColumnId", 1, [](Call &c) { c.SetResult(doc(c).GetTableColumnId(c.Arg(0))); }, K::Integer);
    method(
        u"GetColumnName", 1, [](Call &c) { c.SetResult(doc(c).GetTableColumnName(c.ArgInt(0))); }, K::Text);
    // The one script method that lets ResizeTable shrink: a smaller count drops the rows or
    // columns beyond it, so PrepareTable(3, 0) leaves three columns and no rows.
    method(u"PrepareTable", 2,
           [](Call &c) { c.SetResult(doc(c).ResizeTable(c.ArgInt(0), c.ArgInt(1), true)); });
    // Omitted address and token read as empty: the configured service names the instance. A call
    // without Form or Accuracy still runs; only the places the script passed are written.
    method(u"ExecuteFelgar", 6,
           [](Call &c) {
               // Form and accuracy go in with the script's values and may come back changed. The
               // locals are needed because the call writes to them even when the script passed no
               // variable.
               QString form = c.ArgString(2);
               double accuracy = c.ArgFloat(3);
               const bool ok = ExecuteFelgar(doc(c), c.ArgString(0), c.ArgString(1), form, accuracy,
                                             c.ArgString(4), c.ArgString(5));
               if (c.ArgCount() > 2)
                   c.SetArg(2, Variant(form));
               if (c.ArgCount() > 3)
                   c.SetArg(3, Variant(accuracy));
               // Set after the write-back, which happens for a failed call as well.
               c.SetResult(ok);
           })
        .Optional(4)
        .ByRef({2, 3});
}

// Names a record field without tying it to a document. The helpers below capture such a pointer
// and apply it to the record of the current call, so one registration serves each document object.
template <class V> using Field = V TDocumentQueueRecord::*;

// A text field of the record, read and written as it stands.
void textProperty(ClassDef &cls, const char16_t *name, Field<QString> field)
{
    // The setter takes the new value from the last argument, whatever comes before it. The other
    // property setters do the same.
    cls.Property(
        QString::fromUtf16(name), ResultKind::Text, [field](Call &c) { c.SetResult(rec(c).*field); },
        [field](Call &c) { rec(c).*field = c.ArgString(c.ArgCount() - 1); });
}

// An 8-bit text field of the record.
void bytesProperty(ClassDef &cls, const char16_t *name, Field<QByteArray> field)
{
    cls.Property(
        QString::fromUtf16(name), ResultKind::Bytes,
        [field](Call &c) { c.SetResult(Variant(rec(c).*field)); },
        [field](Call &c) { rec(c).*field = c.ArgBytes(c.ArgCount() - 1); });
}

// An id field: written as 8-bit text, its first 32 characters kept.
void idProperty(ClassDef &cls, const char16_t *name, Field<TIdType> field)
{
    // Reading gives the whole id as text. Writing goes through idArg, so of a text of 40
    // characters the last 8 are dropped.
    cls.Property(
        QString::fromUtf16(name), ResultKind::Text,
        [field](Call &c) { c.SetResult((rec(c).*field).toString()); },
        [field](Call &c) { rec(c).*field = idArg(c, c.ArgCount() - 1); });
}

// Read as a date value but written through a floating-point number, which becomes the TDateTime
// directly.
void dateProperty(ClassDef &cls, const char16_t *name, Field<TDateTime> field)
{
    cls.Property(
        QString::fromUtf16(name), ResultKind::Variant,
        [field](Call &c) { c.SetResult(Variant(rec(c).*field)); },
        [field](Call &c) { rec(c).*field = TDateTime(c.ArgFloat(c.ArgCount() - 1)); });
}

// Binds the script's property names to record fields or document methods. Simple fields go through
// the typed helpers; those that need a conversion or a method call are written out. Assigning to
// one changes the record in memory only, and a store or file sees it at the next save.
void defineProperties(ClassDef &cls)
{
    using K = ResultKind;
    using R = TDocumentQueueRecord;
    // Registers a getter without a setter, for values that are derived or that scripts may only
    // look at.
    const auto readOnly = [&cls](const char16_t *name, K kind, scripter::Routine get) {
        cls.Property(QString::fromUtf16(name), kind, std::move(get));
    };
    // Being static, it can be used in the setters below without being captured.
    static constexpr auto last = [](const Call &c) { return c.ArgCount() - 1; };
    readOnly(u"BlobCount", K::Integer, [](Call &c) { c.SetResult(doc(c).GetBlobCount()); });
    readOnly(u"FieldCount", K::Integer, [](Call &c) { c.SetResult(doc(c).GetFieldCount()); });
    readOnly(u"ColumnCount", K::Integer,
             [](Call &c) { c.SetResult(qint32(rec(c).MetaTableData.Header.size())); });
    readOnly(u"RowCount", K::Integer, [](Call &c) { c.SetResult(qint32(rec(c).MetaTableData.Rows.size())); });
    cls.Property(
        QStringLiteral("XML"), K::Variant,
        [](Call &c) {
            // The text is built anew on each read, so a script that needs it several times does
            // better to keep it in a variable.
            QByteArray xml;
            (void)doc(c).GetXML(xml); // the form's own failure leaves the text empty
            c.SetResult(Variant(xml));
        },
        [](Call &c) { doc(c).SetXML(c.ArgBytes(last(c))); });
    cls.Property(
        QStringLiteral("JSON"), K::Variant,
        [](Call &c) {
            QByteArray json;
            (void)doc(c).GetJSON(json); // as XML
            c.SetResult(Variant(json));
        },
        [](Call &c) { doc(c).SetJSON(c.ArgBytes(last(c))); });
    cls.Property(
        QStringLiteral("IncludeProcessOptions"), K::Boolean,
        [](Call &c) { c.SetResult(doc(c).IncludeProcessOptions()); },
        [](Call &c) { doc(c).SetIncludeProcessOptions(c.ArgBool(last(c))); });
    // Scripts see the enum's number: 0 unknown, 1 queue, 2 queue server, 3 file system. The order
    // of TzqDocumentOrigin is therefore part of the script interface.
    readOnly(u"Origin", K::Integer, [](Call &c) { c.SetResult(qint32(doc(c).OriginLocation())); });
    readOnly(u"FileName", K::Text, [](Call &c) { c.SetResult(doc(c).FileName()); });
    idProperty(cls, u"Id", &R::Id);
    idProperty(cls, u"StackId", &R::StackId);
    // Offered as Int64 because an unsigned 32-bit value can exceed a signed Integer. Writing keeps
    // the low 32 bits: 4294967296 is stored as 0.
    cls.Property(
        QStringLiteral("Version"), K::Int64, [](Call &c) { c.SetResult(Variant(rec(c).Version)); },
        [](Call &c) { rec(c).Version = quint32(c.ArgInt64(last(c))); });
    // The number is cut to 8 bits before it becomes a state, so 257 is stored as 1. Task does the
    // same.
    cls.Property(
        QStringLiteral("State"), K::Integer, [](Call &c) { c.SetResult(qint32(rec(c).State)); },
        [](Call &c) { rec(c).State = TzqQueueState(quint8(c.ArgInt(last(c)))); });
    cls.Property(
        QStringLiteral("Task"), K::Integer, [](Call &c) { c.SetResult(qint32(rec(c).Task)); },
        [](Call &c) { rec(c).Task = TzqQueueTask(quint8(c.ArgInt(last(c)))); });
    cls.Property(
        QStringLiteral("Retries"), K::Integer, [](Call &c) { c.SetResult(rec(c).Retries); },
        [](Call &c) { rec(c).Retries = c.ArgInt(last(c)); });
    dateProperty(cls, u"CreationDate", &R::CreationDate);
    dateProperty(cls, u"ChangeDate", &R::ChangeDate);
    dateProperty(cls, u"RetryDate", &R::RetryDate);
    readOnly(u"CheckSum", K::Text, [](Call &c) { c.SetResult(rec(c).CheckSum.toString()); });
    readOnly(u"KeyHash", K::Text, [](Call &c) { c.SetResult(rec(c).KeyHash.toString()); });
    cls.Property(
        QStringLiteral("Priority"), K::Integer, [](Call &c) { c.SetResult(rec(c).Priority); },
        [](Call &c) { rec(c).Priority = c.ArgInt(last(c)); });
    textProperty(cls, u"UserName", &R::UserName);
    textProperty(cls, u"Client", &R::Client);
    textProperty(cls, u"Application", &R::Application);
    // The record's Origin text is called OriginPath here because the script name Origin already
    // stands for the place the document was loaded from or saved to.
    textProperty(cls, u"OriginPath", &R::Origin);
    textProperty(cls, u"Project", &R::Project);
    textProperty(cls, u"Destination", &R::Destination);
    textProperty(cls, u"ExportTitle", &R::ExportTitle);
    textProperty(cls, u"ExportService", &R::ExportService);
    textProperty(cls, u"EngineBuffer", &R::EngineBuffer);
    textProperty(cls, u"ScriptBuffer", &R::ScriptBuffer);
    // This name and the next differ from the fields behind them: ConversionScheme is
    // ConvertScheme, and PreScriptScheme is ScriptScheme.
    textProperty(cls, u"ConversionScheme", &R::ConvertScheme);
    textProperty(cls, u"PreScriptScheme", &R::ScriptScheme);
    textProperty(cls, u"PostScriptScheme", &R::PostScriptScheme);
    textProperty(cls, u"ExportScheme", &R::ExportScheme);
    textProperty(cls, u"Repository", &R::Repository);
    textProperty(cls, u"ProcessLog", &R::ProcessLog);
    bytesProperty(cls, u"Language", &R::Language);
    textProperty(cls, u"Subject", &R::Subject);
    textProperty(cls, u"Messages", &R::Messages);
    // Gives the raw buffer. SetField and GetField work on the MetaData list instead, so this
    // property does not go through them.
    bytesProperty(cls, u"MetaDataBuffer", &R::MetaDataBuffer);
    bytesProperty(cls, u"MetaTableDataBuffer", &R::MetaTableDataBuffer);
}

} // namespace

void TzqDocumentScriptLibrary::Init(scripter::Definer &d)
{
    // Methods and properties are added to the same class definition, so the name given here is the
    // one scripts use to create and address the object.
    ClassDef &cls = d.DefineClass<TzqDocument>(QStringLiteral("TzqDocument"));
    defineMethods(cls);
    defineProperties(cls);
}

} // namespace zq
