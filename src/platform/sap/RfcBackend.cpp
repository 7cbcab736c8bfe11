// Sessions over the RFC library, loaded at run time. Table reads go through the system's
// RFC_READ_TABLE function.
#include "platform/sap/RfcBackend.h"

#include "platform/sap/Logging.h"
#include "platform/sap/RfcApi_p.h"

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>

#include <dlfcn.h>

#include <type_traits>

namespace zq::sap {

namespace {

using namespace detail;

// Handle is non-null only when all entries of Calls were found; otherwise Error says why.
struct Library
{
    void *Handle = nullptr;
    Api Calls{};
    QString Error;
};

// Loaded once for the process; a missing library or entry point is kept as the error of every open.
const Library &library()
{
    static const Library loaded = [] {
        Library l;
        const QByteArray path = QFile::encodeName(RfcBackend::LibraryPath());
        // RTLD_NOW makes a library with unresolvable symbols of its own fail here and not at some
        // later call; RTLD_LOCAL keeps its symbols out of the lookups of other libraries.
        l.Handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!l.Handle) {
            l.Error =
                QStringLiteral("SAP RFC library not installed (%1)").arg(QString::fromLocal8Bit(dlerror()));
            return l;
        }
        QStringList missing;
        // Notes a missing symbol and goes on, so that the error can list them together. The
        // reference is stripped from the type because decltype of the parameter is a reference to
        // a function pointer, which is no target for this cast.
        auto bind = [&](auto &Function, const char *Symbol) {
            void *address = dlsym(l.Handle, Symbol);
            if (!address)
                missing << QLatin1StringView(Symbol);
            Function = reinterpret_cast<std::remove_reference_t<decltype(Function)>>(address);
        };
        Api &a = l.Calls;
        bind(a.OpenConnection, "RfcOpenConnection");
        bind(a.CloseConnection, "RfcCloseConnection");
        bind(a.GetFunctionDesc, "RfcGetFunctionDesc");
        bind(a.GetParameterCount, "RfcGetParameterCount");
        bind(a.GetParameterDescByIndex, "RfcGetParameterDescByIndex");
        bind(a.GetFieldCount, "RfcGetFieldCount");
        bind(a.GetFieldDescByIndex, "RfcGetFieldDescByIndex");
        bind(a.GetTypeDesc, "RfcGetTypeDesc");
        bind(a.CreateFunction, "RfcCreateFunction");
        bind(a.DestroyFunction, "RfcDestroyFunction");
        bind(a.Invoke, "RfcInvoke");
        bind(a.SetChars, "RfcSetChars");
        bind(a.SetBytes, "RfcSetBytes");
        bind(a.GetStringLength, "RfcGetStringLength");
        bind(a.GetString, "RfcGetString");
        bind(a.GetBytes, "RfcGetBytes");
        bind(a.GetTable, "RfcGetTable");
        bind(a.GetRowCount, "RfcGetRowCount");
        bind(a.MoveTo, "RfcMoveTo");
        bind(a.AppendNewRow, "RfcAppendNewRow");
        // One missing entry point rejects the whole library. The null handle is what makes api()
        // throw; the addresses already bound point into the closed library and must not be called.
        if (!missing.isEmpty()) {
            l.Error = QStringLiteral("SAP RFC library %1 lacks %2")
                          .arg(RfcBackend::LibraryPath(), missing.join(u", "));
            dlclose(l.Handle);
            l.Handle = nullptr;
        }
        return l;
    }();
    return loaded;
}

// Library calls go through here: it throws the stored load error when there is no complete
// library. The reference can be kept, as a library that loaded is not closed again.
const Api &api()
{
    const Library &l = library();
    if (!l.Handle)
        throw ESapError(l.Error);
    return l.Calls;
}

[[noreturn]] void raise(const ErrorInfo &Error)
{
    throw ESapError(QString::fromUtf16(Error.message).trimmed());
}

// Takes the record by reference, so it may be named in the same expression as the call that fills
// it: the record is read here, after that call has returned.
void check(int Result, const ErrorInfo &Error)
{
    if (Result != kOk)
        raise(Error);
}

// Borrows the string's own buffer: the pointer is good only while Text lives unchanged.
const UC *uc(const QString &Text)
{
    return reinterpret_cast<const UC *>(Text.utf16());
}

QString nameOf(const UC *Name)
{
    return QString::fromUtf16(Name);
}

// RFC_READ_TABLE's ABAP type letters.
qint32 typeOfAbapLetter(const QString &Letter)
{
    // Case matters: 's' is rfcInt2, while 'S' is not in the map and falls back to rfcChar like any
    // other unknown letter.
    static const QMap<QChar, qint32> types{{u'C', rfcChar},  {u'D', rfcDate},   {u'T', rfcTime},
                                           {u'P', rfcBcd},   {u'X', rfcByte},   {u'N', rfcNum},
                                           {u'F', rfcFloat}, {u'I', rfcInt},    {u's', rfcInt2},
                                           {u'b', rfcInt1},  {u'g', rfcString}, {u'y', rfcXString}};
    return Letter.isEmpty() ? rfcChar : types.value(Letter.at(0), rfcChar);
}

qsizetype indexOfName(const QList<Field> &Fields, const QString &Name)
{
    for (qsizetype i = 0; i < Fields.size(); ++i)
        if (Fields[i].Name == Name)
            return i;
    return -1;
}

// One connection and the calls made over it; m_connection is null while the session is closed.
// Failures leave as ESapError, except in the destructor, which logs them.
class RfcSession : public Session
{
public:
    // Logs a failure, since an exception leaving a destructor would end the program. api() does
    // not throw here: a connection exists only if the library loaded.
    ~RfcSession() override
    {
        if (m_connection) {
            ErrorInfo e{};
            if (api().CloseConnection(m_connection, &e) != kOk)
                qCWarning(lcSap) << "closing the connection failed:" << QString::fromUtf16(e.message);
        }
    }

    // The library speaks UTF-16 itself: the code-page setting needs nothing here.
    void open(const Logon &Logon, const QMap<QString, QString> &Config) override
    {
        Q_UNUSED(Config);
        const Api &a = api();
        // Must outlive OpenConnection, because the parameters below point into these strings. The
        // system number is padded to two digits, so 7 is sent as 07; an empty value is not sent at
        // all.
        const QList<QPair<QString, QString>> values{
            {QStringLiteral("ASHOST"), Logon.Host},
            {QStringLiteral("SYSNR"), QStringLiteral("%1").arg(Logon.SystemNumber, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("CLIENT"), Logon.Client},
            {QStringLiteral("USER"), Logon.User},
            {QStringLiteral("PASSWD"), Logon.Password},
            {QStringLiteral("LANG"), Logon.Language}};
        QList<ConnectionParameter> parameters;
        for (const auto &v : values)
            if (!v.second.isEmpty())
                parameters.append(ConnectionParameter{uc(v.first), uc(v.second)});
        ErrorInfo e{};
        Handle connection = a.OpenConnection(parameters.constData(), unsigned(parameters.size()), &e);
        if (!connection)
            raise(e);
        // Stored only on success, so a failed open leaves isOpen() as it was.
        m_connection = connection;
    }

    void close() override
    {
        if (!m_connection)
            return;
        ErrorInfo e{};
        const int result = api().CloseConnection(m_connection, &e);
        // Forgotten before the result is checked: even when closing fails, the destructor does not
        // close the handle a second time.
        m_connection = nullptr;
        check(result, e);
    }

    bool isOpen() const override { return m_connection != nullptr; }

    // Asks the system for the function's interface and builds parameters without values and tables
    // without rows from it. The names, types and lengths gathered here later steer setValue() and
    // value() in call().
    FunctionData describe(const QString &Function) override
    {
        const Api &a = api();
        const Handle description = functionDesc(Function);
        ErrorInfo e{};
        unsigned count = 0;
        check(a.GetParameterCount(description, &count, &e), e);
        FunctionData result;
        for (unsigned i = 0; i < count; ++i) {
            ParameterDesc p{};
            check(a.GetParameterDescByIndex(description, i, &p, &e), e);
            const QString name = nameOf(p.name);
            if (p.direction == kTables || p.type == rfcTable) {
                result.Tables.append(TableData{name, fieldsOf(p.typeDescHandle), {}});
                continue;
            }
            if (p.type == rfcStructure) {
                qCDebug(lcSap) << "structure parameter" << name << "of" << Function << "is not carried";
                continue;
            }
            const Parameter parameter{Field{name, p.type, qint32(p.nucLength)}, {}};
            // Two separate tests, not an else: a changing parameter (3) has both bits and goes
            // into both lists.
            if (p.direction & kImport)
                result.Request.append(parameter);
            if (p.direction & kExport)
                result.Response.append(parameter);
        }
        return result;
    }

    // Sends the request values and table rows, runs the function and reads the answer into the
    // same Data. Rows sent in are replaced by the rows that come back. If reading fails halfway,
    // Data can hold a mix of old and new contents.
    void call(const QString &Function, FunctionData &Data) override
    {
        const Api &a = api();
        ErrorInfo e{};
        const Handle function = a.CreateFunction(functionDesc(Function), &e);
        if (!function)
            raise(e);
        // Set up once the function exists, so its data is freed on the way out, exceptions
        // included. A failure to free is only logged, as throwing from the guard during unwinding
        // would end the program.
        const auto destroy = qScopeGuard([&a, function] {
            ErrorInfo ignored{};
            if (a.DestroyFunction(function, &ignored) != kOk)
                qCWarning(lcSap) << "freeing a function's data failed:"
                                 << QString::fromUtf16(ignored.message);
        });
        for (const Parameter &p : std::as_const(Data.Request))
            setValue(function, p.Def, p.Data);
        for (const TableData &t : std::as_const(Data.Tables)) {
            Handle table = nullptr;
            check(a.GetTable(function, uc(t.Name), &table, &e), e);
            for (const QList<Value> &cells : t.Rows) {
                const Handle row = a.AppendNewRow(table, &e);
                if (!row)
                    raise(e);
                // A row may be shorter than the column list; the cells it lacks keep the system's
                // initial value. Surplus cells are ignored.
                for (qsizetype c = 0; c < t.Columns.size() && c < cells.size(); ++c)
                    setValue(row, t.Columns[c], cells[c]);
            }
        }
        check(a.Invoke(m_connection, function, &e), e);
        for (Parameter &p : Data.Response)
            p.Data = value(function, p.Def);
        for (TableData &t : Data.Tables) {
            Handle table = nullptr;
            check(a.GetTable(function, uc(t.Name), &table, &e), e);
            unsigned rows = 0;
            check(a.GetRowCount(table, &rows, &e), e);
            t.Rows.clear();
            for (unsigned r = 0; r < rows; ++r) {
                // Makes row r the current one, so that value() can read its cells through the
                // table handle.
                check(a.MoveTo(table, r, &e), e);
                QList<Value> cells;
                for (const Field &column : std::as_const(t.Columns))
                    cells.append(value(table, column));
                t.Rows.append(cells);
            }
        }
    }

    // Describes the reader function first, so that its table layouts come from the system. The
    // wanted columns go into FIELDS and the condition into OPTIONS; after the call FIELDS
    // describes the columns delivered.
    ReadResult readTable(const QString &Table, const QStringList &Fields, const QString &Options) override
    {
        const QString reader = QStringLiteral("RFC_READ_TABLE");
        FunctionData data = describe(reader);
        setParameter(data, QStringLiteral("QUERY_TABLE"), Table);
        // The system's WHERE lines are at most 72 characters.
        QStringList lines;
        // 150 characters become lines of 72, 72 and 6; an empty condition adds no line.
        for (qsizetype i = 0; i < Options.size(); i += 72)
            lines << Options.mid(i, 72);
        fillColumn(data, QStringLiteral("OPTIONS"), QStringLiteral("TEXT"), lines);
        fillColumn(data, QStringLiteral("FIELDS"), QStringLiteral("FIELDNAME"), Fields);
        call(reader, data);

        const TableData &fields = tableOf(data, QStringLiteral("FIELDS"));
        const TableData &rows = tableOf(data, QStringLiteral("DATA"));
        const QList<Field> declared = fieldsOf(typeDesc(Table));
        auto column = [](const TableData &t, const QList<Value> &row, const char *name) {
            const qsizetype i = indexOfName(t.Columns, QLatin1StringView(name));
            return i >= 0 && i < row.size() ? row[i].Text.trimmed() : QString();
        };
        ReadResult result;
        QList<QPair<qsizetype, qsizetype>> slices;
        for (const QList<Value> &f : fields.Rows) {
            const QString name = column(fields, f, "FIELDNAME");
            // The index is the column's position in the table's own structure, or -1 when the name
            // is not found there. The field length is not filled in and stays 0.
            result.Columns.append(ReadColumn{Field{name, typeOfAbapLetter(column(fields, f, "TYPE")), 0},
                                             qint32(indexOfName(declared, name))});
            slices.append(
                {column(fields, f, "OFFSET").toLongLong(), column(fields, f, "LENGTH").toLongLong()});
        }
        for (const QList<Value> &r : rows.Rows) {
            const QString line = column(rows, r, "WA");
            QStringList cells;
            for (const auto &s : std::as_const(slices))
                cells << line.mid(s.first, s.second);
            result.Rows.append(cells);
        }
        return result;
    }

private:
    Handle functionDesc(const QString &Function) const
    {
        requireOpen();
        ErrorInfo e{};
        const Handle description = api().GetFunctionDesc(m_connection, uc(Function), &e);
        if (!description)
            raise(e);
        return description;
    }

    Handle typeDesc(const QString &Type) const
    {
        requireOpen();
        ErrorInfo e{};
        const Handle description = api().GetTypeDesc(m_connection, uc(Type), &e);
        if (!description)
            raise(e);
        return description;
    }

    // Serves the line type of a table parameter as well as a table's structure, since both come as
    // a type description. The length kept is the one value() uses as a byte count.
    static QList<Field> fieldsOf(Handle TypeDescription)
    {
        const Api &a = api();
        ErrorInfo e{};
        unsigned count = 0;
        check(a.GetFieldCount(TypeDescription, &count, &e), e);
        QList<Field> fields;
        for (unsigned i = 0; i < count; ++i) {
            FieldDesc f{};
            check(a.GetFieldDescByIndex(TypeDescription, i, &f, &e), e);
            fields.append(Field{nameOf(f.name), f.type, qint32(f.nucLength)});
        }
        return fields;
    }

    // Fields left empty keep the system's initial value.
    static void setValue(Handle Container, const Field &F, const Value &V)
    {
        const Api &a = api();
        ErrorInfo e{};
        // A Value has room for bytes and for text; the field's type picks the one that is sent.
        if (F.Type == rfcByte) {
            if (!V.Bytes.isEmpty())
                check(a.SetBytes(Container, uc(F.Name),
                                 reinterpret_cast<const unsigned char *>(V.Bytes.constData()),
                                 unsigned(V.Bytes.size()), &e),
                      e);
        } else if (!V.Text.isEmpty()) {
            check(a.SetChars(Container, uc(F.Name), uc(V.Text), unsigned(V.Text.size()), &e), e);
        }
    }

    // Reads an rfcByte field as raw bytes, with the described length as buffer size. Other types
    // are read as text, in two steps: first the length, then the characters.
    static Value value(Handle Container, const Field &F)
    {
        const Api &a = api();
        ErrorInfo e{};
        Value v;
        if (F.Type == rfcByte) {
            v.Bytes.resize(F.Length);
            check(a.GetBytes(Container, uc(F.Name), reinterpret_cast<unsigned char *>(v.Bytes.data()),
                             unsigned(v.Bytes.size()), &e),
                  e);
            return v;
        }
        unsigned length = 0;
        check(a.GetStringLength(Container, uc(F.Name), &length, &e), e);
        // One more place for the terminating zero: a text of 8 characters gets a buffer of 9. The
        // qMin below keeps that extra place out of the result.
        QList<UC> buffer(qsizetype(length) + 1, u'\0');
        unsigned written = 0;
        check(a.GetString(Container, uc(F.Name), buffer.data(), unsigned(buffer.size()), &written, &e), e);
        v.Text = QString::fromUtf16(buffer.constData(), qMin(qsizetype(written), qsizetype(length)));
        return v;
    }

    // Does nothing when no request parameter has that name.
    static void setParameter(FunctionData &Data, const QString &Name, const QString &Text)
    {
        for (Parameter &p : Data.Request)
            if (p.Def.Name == Name)
                p.Data.Text = Text;
    }

    // Adds one row per text and leaves the other cells empty, so that call() does not set them. A
    // missing table is passed over in silence, while a missing column is an error.
    static void fillColumn(FunctionData &Data, const QString &Table, const QString &Column,
                           const QStringList &Texts)
    {
        for (TableData &t : Data.Tables) {
            if (t.Name != Table)
                continue;
            const qsizetype c = indexOfName(t.Columns, Column);
            if (c < 0)
                throw ESapError(QStringLiteral("table %1 has no column %2").arg(Table, Column));
            for (const QString &text : Texts) {
                QList<Value> row(t.Columns.size());
                row[c].Text = text;
                t.Rows.append(row);
            }
        }
    }

    static const TableData &tableOf(const FunctionData &Data, const QString &Name)
    {
        for (const TableData &t : Data.Tables)
            if (t.Name == Name)
                return t;
        throw ESapError(QStringLiteral("the table reader gave no table %1").arg(Name));
    }

    // call() has no check of its own: it relies on functionDesc() running this before the
    // connection is used.
    void requireOpen() const
    {
        if (!m_connection)
            throw ESapError(QStringLiteral("connection is not open"));
    }

    Handle m_connection = nullptr;
};

} // namespace

// The library is loaded once, so changing the variable after that does not switch to another one.
// An empty variable counts as unset.
QString RfcBackend::LibraryPath()
{
    const QString path = qEnvironmentVariable("ZQ_SAP_RFC_LIBRARY");
    return path.isEmpty() ? QStringLiteral("libsapnwrfc.so") : path;
}

std::unique_ptr<Session> RfcBackend::createSession()
{
    return std::make_unique<RfcSession>();
}

} // namespace zq::sap
