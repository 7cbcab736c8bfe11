// The SAP connection, function caller and table reader over the sap layer's kit.
#include "script/zqSAPAvu2.h"

#include "platform/rtl/CodePages.h"
#include "platform/sap/SapKit.h"
#include "script/Logging.h"
#include "services/zqConfigManager.h"
#include "services/zqTalvo.h"
#include "system/zqCipherToolsAvu3.h"
#include "text/zqTypes.h"

using namespace zq::rtl;

namespace zq {

namespace {

// Moves logon data, function calls and table reads between the script data classes and the kit.
// TzqSapConnection holds the logon values; TzqSapFunction and TzqSapReadTable own a kit component
// apiece, and openWith copies the logon values into it when it isn't connected yet. A call clears
// its result object, opens if needed, sets up the kit, runs it and copies the answer back cell by
// cell, with TzqIbiSapHelper choosing the Variant types and TzqSapHelper converting the texts. Kit
// errors pass to the caller, except in Test and in the destructors.
const QString kSystemsPath = QStringLiteral("/talvo/Software/Basics/SAP/Systems/");
// Columns of this kind move as bytes through ColumnValueB and SetColumnValueB; the text
// conversions of TzqSapHelper are left out for them.
constexpr qint32 kByteColumn = sap::rfcByte;

// A kit component as the classes make it: status texts go nowhere, and developer mode logs the
// calls' raw data (never the logon).
template <typename Component> std::unique_ptr<Component> newComponent()
{
    auto component = std::make_unique<Component>();
    component->OnStatus = [](const QString &) {};
    // Read once as the component is made, so a later switch of developer mode doesn't reach
    // existing components.
    if (TzqTalvo::IsDevModeActive())
        component->Config(QStringLiteral("LogRawData=true"));
    return component;
}

// Does nothing on an open connection, so new logon values from LoadFromHarn take effect at the
// next opening, not on a connection that is already up.
void openWith(sap::Component &Component, const TzqSapConnection &Connection)
{
    if (Component.Connected())
        return;
    Component.SetSapConnectionClient(Connection.Client());
    Component.SetSapConnectionHost(Connection.Host());
    Component.SetSapConnectionUser(Connection.User());
    Component.SetSapConnectionPassword(Connection.Password());
    Component.SetSapConnectionSystemNumber(Connection.SystemNumber());
    Component.SetSapConnectionLanguage(Connection.Language());
    Component.Config(QStringLiteral("CodePage=65001"));
    Component.OpenConnection();
}

// Called from destructors, where an escaping exception would end the program; an error while
// closing is therefore logged and dropped.
void closeOnDestroy(sap::Component &Component)
{
    if (!Component.Connected())
        return;
    try {
        Component.CloseConnection();
    } catch (const Exception &) {
        ZQ_LOG_CAUGHT(lcScript);
    }
}

} // namespace

// --- TzqSapConnection ----------------------------------------------------------------------------

struct TzqSapConnection::Impl
{
    // The constructor fills the fields by position, and the first four are texts: a changed order
    // would still compile but mix up the values.
    QString FClient;
    QString FHost;
    QString FUser;
    QString FPassword;
    qint32 FSystemNumber = 0;
    QString FLanguage;
};

TzqSapConnection::TzqSapConnection(const QString &Client, const QString &Host, const QString &User,
                                   const QString &Password, qint32 SystemNumber, const QString &Language)
    : d(std::make_unique<Impl>(Impl{Client, Host, User, Password, SystemNumber, Language}))
{}

TzqSapConnection::~TzqSapConnection() = default;

QString TzqSapConnection::Client() const
{
    return d->FClient;
}

QString TzqSapConnection::Host() const
{
    return d->FHost;
}

QString TzqSapConnection::User() const
{
    return d->FUser;
}

QString TzqSapConnection::Password() const
{
    return d->FPassword;
}

qint32 TzqSapConnection::SystemNumber() const
{
    return d->FSystemNumber;
}

QString TzqSapConnection::Language() const
{
    return d->FLanguage;
}

void TzqSapConnection::LoadFromHarn(const QString &SystemId)
{
    TzqConfigManager config(false, QString(), QStringLiteral("zq_configuration"));
    const QString key = kSystemsPath + SystemId;
    auto text = [&](const char *name) {
        return TzqTypes::VarToStr(
            config.GetConfigValue(key, QString::fromLatin1(name), Variant(QString()), false));
    };
    // Collected apart and moved in at the end, so an error in a read or in deciphering leaves the
    // six present values untouched.
    Impl loaded;
    loaded.FClient = text("Client");
    loaded.FHost = text("ApplicationServer");
    loaded.FUser = text("User");
    loaded.FPassword = AnsiToUnicode(TzqCipher::DecodeLogon(UnicodeToAnsi(text("Password"))));
    loaded.FSystemNumber = TzqTypes::VarToInteger(
        config.GetConfigValue(key, QStringLiteral("SystemNumber"), Variant(qint32(0)), false));
    loaded.FLanguage = text("Language");
    *d = std::move(loaded);
}

// Uses a client of its own, so the connections held by TzqSapFunction and TzqSapReadTable objects
// are neither used nor closed.
bool TzqSapConnection::Test(QString &ResponseMessage)
{
    ResponseMessage.clear();
    try {
        sap::SapClient client;
        client.OnStatus = [](const QString &) {};
        openWith(client, *this);
        // Inside the try, so an error on closing also counts as a failed test.
        client.CloseConnection();
        return true;
    } catch (const Exception &e) {
        ZQ_LOG_CAUGHT(lcScript);
        ResponseMessage = e.Message;
        return false;
    }
}

// --- TzqSapFunction ------------------------------------------------------------------------------

struct TzqSapFunction::Impl
{
    TzqSapConnection *FSapConnection = nullptr;
    std::unique_ptr<sap::SapClient> FSapClient;
};

TzqSapFunction::TzqSapFunction(TzqSapConnection *Connection) : d(std::make_unique<Impl>())
{
    d->FSapConnection = Connection;
    d->FSapClient = newComponent<sap::SapClient>();
}

TzqSapFunction::~TzqSapFunction()
{
    closeOnDestroy(*d->FSapClient);
}

bool TzqSapFunction::Execute(const QString &FunctionName, TzqSapFunctionData &Request,
                             TzqSapFunctionData &Response)
{
    sap::SapClient &kit = *d->FSapClient;
    // Request and Response must be two objects: with one object for both, this would empty the
    // request before it is read. Clearing first also means a failed call leaves no results of an
    // earlier one.
    Response.Clear();
    openWith(kit, *d->FSapConnection);
    kit.SetFunctionName(FunctionName);
    // Needs the name set above, and comes before the loops, which follow the kit's parameter and
    // table lists rather than the request's.
    kit.GetFunctionInfo();

    // Goes by the function's parameters: a name missing in Request is sent as Null with type 0,
    // and a request name the function doesn't have is ignored. An integer 5 goes out as type 8
    // with the text "5".
    for (qint32 i = 0; i < kit.RequestParameterCount(); ++i) {
        const Variant value = Request.Parameters().Items(kit.RequestParameterName(i));
        kit.SetRequestParameterType(i, TzqIbiSapHelper::GetIbiSapClientParamType(value.type()));
        kit.SetRequestParameterValue(i, TzqSapHelper::VarToSapStr(value));
    }

    for (qint32 t = 0; t < kit.TableCount(); ++t) {
        kit.SetTableIndex(t);
        TzqSapTable *table = Request.FindTable(kit.TableName());
        if (!table)
            continue;
        TzqSapTableColumns &columns = table->Columns();
        for (qint32 c = 0; c < kit.ColumnCount(); ++c) {
            // Matches columns by name and notes the kit's position: if the table's column 0 is the
            // kit's column 2, its ForeignColumnId becomes 2 and its cells go to column 2 below.
            const qint32 own = columns.IndexOf(kit.ColumnName(c));
            if (own >= 0)
                columns.Items(Variant(own))->SetForeignColumnId(c);
        }
        kit.SetRowCount(qint32(table->RowCount()));
        for (qint32 r = 0; r < qint32(table->RowCount()); ++r) {
            kit.SetRowIndex(r);
            for (qint32 i = 0; i < qint32(table->ColCount()); ++i) {
                const qint32 f = columns.Items(Variant(i))->ForeignColumnId();
                if (f < 0)
                    continue;
                // Cells lengthens a row that is shorter than the column list, so reading here can
                // extend the request's table.
                const Variant cell = table->Cells(Variant(i), r);
                if (kit.ColumnType(f) == kByteColumn)
                    kit.SetColumnValueB(f, cell.toByteArray());
                else
                    kit.SetColumnValue(f, TzqSapHelper::VarToSapStr(cell));
            }
        }
    }

    kit.CallFunction();

    // The kit's type picks the Variant type, which in turn picks the conversion: type 8 with "42
    // " becomes varInteger and then the number 42.
    for (qint32 i = 0; i < kit.ResponseParameterCount(); ++i)
        Response.Parameters().SetItems(
            kit.ResponseParameterName(i),
            TzqSapHelper::SapStrToVar(
                kit.ResponseParameterValue(i),
                TzqIbiSapHelper::GetVarTypeFromIbiSapClientParamType(kit.ResponseParameterType(i))));

    for (qint32 t = 0; t < kit.TableCount(); ++t) {
        kit.SetTableIndex(t);
        TzqSapTable &table = *Response.Tables(kit.TableName());
        // Columns come before the row count, since SetRowCount gives new rows as many cells as
        // there are columns.
        for (qint32 c = 0; c < kit.ColumnCount(); ++c)
            (void)table.Columns().Add(
                kit.ColumnName(c), TzqIbiSapHelper::GetVarTypeFromIbiSapClientColumnType(kit.ColumnType(c)),
                -1);
        table.SetRowCount(quint32(kit.RowCount()));
        for (qint32 r = 0; r < kit.RowCount(); ++r) {
            kit.SetRowIndex(r);
            for (qint32 c = 0; c < kit.ColumnCount(); ++c) {
                if (kit.ColumnType(c) == kByteColumn)
                    table.SetCells(Variant(c), r, Variant(kit.ColumnValueB(c)));
                else
                    table.SetCells(Variant(c), r,
                                   TzqSapHelper::SapStrToVar(kit.ColumnValue(c),
                                                             table.Columns().Items(Variant(c))->VarType()));
            }
        }
    }
    return true;
}

// --- TzqSapReadTable -----------------------------------------------------------------------------

struct TzqSapReadTable::Impl
{
    TzqSapConnection *FSapConnection = nullptr;
    std::unique_ptr<sap::SapReadTable> FSapReadTable;
};

TzqSapReadTable::TzqSapReadTable(TzqSapConnection *Connection) : d(std::make_unique<Impl>())
{
    d->FSapConnection = Connection;
    d->FSapReadTable = newComponent<sap::SapReadTable>();
}

TzqSapReadTable::~TzqSapReadTable()
{
    closeOnDestroy(*d->FSapReadTable);
}

bool TzqSapReadTable::Query(const QString &TableName, const QString &QueryString, const QStringList &Fields,
                            TzqSapTable &ResultTable)
{
    sap::SapReadTable &kit = *d->FSapReadTable;
    ResultTable.Clear();
    openWith(kit, *d->FSapConnection);
    kit.SetTableName(TableName);
    kit.SetQueryFields(Fields.join(u','));
    kit.SetQueryOptions(QueryString);
    kit.ReadTable();
    // ForeignColumnId takes the kit's table index of the column here. The VarType stored with it
    // steers the cell conversion below.
    for (qint32 c = 0; c < kit.ResultColumnCount(); ++c)
        (void)ResultTable.Columns().Add(
            kit.ResultColumnName(c),
            TzqIbiSapHelper::GetVarTypeFromIbiSapReadTableColumnType(kit.ResultColumnType(c)),
            kit.ResultColumnTableIndex(c));
    ResultTable.SetRowCount(quint32(kit.ResultRowCount()));
    for (qint32 r = 0; r < kit.ResultRowCount(); ++r) {
        kit.SetResultRowIndex(r);
        for (qint32 c = 0; c < kit.ResultColumnCount(); ++c)
            ResultTable.SetCells(
                Variant(c), r,
                TzqSapHelper::SapStrToVar(kit.ResultColumnValue(c),
                                          ResultTable.Columns().Items(Variant(c))->VarType()));
    }
    return true;
}

// --- TzqSAP --------------------------------------------------------------------------------------

struct TzqSAP::Impl
{
    // Declared first and so destroyed last. This counts when the constructor throws midway: the
    // destructor's body doesn't run then, and the members go in reverse order.
    std::unique_ptr<TzqSapConnection> FSapConnection;
    std::unique_ptr<TzqSapFunction> FSapFunction;
    std::unique_ptr<TzqSapReadTable> FSapReadTable;
};

TzqSAP::TzqSAP(const QString &Client, const QString &Host, const QString &User, const QString &Password,
               qint32 SystemNumber, const QString &Language)
    : d(std::make_unique<Impl>())
{
    d->FSapConnection =
        std::make_unique<TzqSapConnection>(Client, Host, User, Password, SystemNumber, Language);
    d->FSapFunction = std::make_unique<TzqSapFunction>(d->FSapConnection.get());
    d->FSapReadTable = std::make_unique<TzqSapReadTable>(d->FSapConnection.get());
}

// The function caller and the table reader go before the connection they use.
TzqSAP::~TzqSAP()
{
    d->FSapFunction.reset();
    d->FSapReadTable.reset();
}

// The object stays owned by TzqSAP. LoadFromHarn on it changes the logon data that both the
// function caller and the table reader use when they open.
TzqSapConnection *TzqSAP::Connection() const
{
    return d->FSapConnection.get();
}

TzqSapFunction *TzqSAP::Functions() const
{
    return d->FSapFunction.get();
}

TzqSapReadTable *TzqSAP::ReadTables() const
{
    return d->FSapReadTable.get();
}

} // namespace zq
