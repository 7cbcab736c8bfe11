// The in-process SAP system of the tests.
#include "platform/sap/StandIn.h"

namespace zq::sap {

// One session on the shared StandInSystem. open must succeed before describe, call or readTable,
// which throw ESapError otherwise. The system's accepted logon, functions and tables are read
// without its lock because they are set up beforehand; m_record is written under it.
class StandInSession : public Session
{
public:
    explicit StandInSession(std::shared_ptr<StandInSystem> System) : m_system(std::move(System)) {}

    void open(const Logon &Logon, const QMap<QString, QString> &Config) override
    {
        // The qualified name is needed because the parameter Logon hides the type.
        const sap::Logon &ok = m_system->m_accepted;
        // The address is compared before the credentials, so a wrong host gives the network error
        // even when the password is wrong too. The number is padded to two digits: host "h" with
        // system number 5 reads 'h:3305'.
        if (Logon.Host != ok.Host || Logon.SystemNumber != ok.SystemNumber)
            throw ESapError(QStringLiteral("partner '%1:33%2' not reached")
                                .arg(Logon.Host)
                                .arg(Logon.SystemNumber, 2, 10, QLatin1Char('0')));
        if (Logon.Client != ok.Client || Logon.User != ok.User || Logon.Password != ok.Password)
            throw ESapError(QStringLiteral("Name or password is incorrect (repeat logon)"));
        // Taken only after both checks, so a refused logon changes neither Opens nor LastConfig.
        std::lock_guard<std::mutex> lock(m_system->m_lock);
        ++m_system->m_record.Opens;
        m_system->m_record.LastConfig = Config;
        m_open = true;
    }

    void close() override
    {
        // Closing a closed session does nothing, so Closes counts real closes only.
        if (!m_open)
            return;
        m_open = false;
        std::lock_guard<std::mutex> lock(m_system->m_lock);
        ++m_system->m_record.Closes;
    }

    bool isOpen() const override { return m_open; }

    FunctionData describe(const QString &Function) override
    {
        requireOpen();
        const auto f = m_system->m_functions.constFind(Function);
        if (f == m_system->m_functions.cend())
            throw ESapError(QStringLiteral("ID:FL Type:E Number:046 %1").arg(Function));
        // A copy is cleared, so the registered interface keeps its sample values and rows.
        FunctionData result = f->Interface;
        for (Parameter &p : result.Request)
            p.Data = {};
        for (Parameter &p : result.Response)
            p.Data = {};
        for (TableData &t : result.Tables)
            t.Rows.clear();
        return result;
    }

    void call(const QString &Function, FunctionData &Data) override
    {
        requireOpen();
        const auto f = m_system->m_functions.constFind(Function);
        if (f == m_system->m_functions.cend())
            throw ESapError(QStringLiteral("ID:FL Type:E Number:046 %1").arg(Function));
        {
            // Recorded before the answer runs, so LastSent holds the request without the handler's
            // results. The block releases the lock first, because a handler that calls record()
            // would otherwise block on it.
            std::lock_guard<std::mutex> lock(m_system->m_lock);
            m_system->m_record.LastFunction = Function;
            m_system->m_record.LastSent = Data;
        }
        f->Answer(Data);
    }

    ReadResult readTable(const QString &Table, const QStringList &Fields, const QString &Options) override
    {
        requireOpen();
        {
            // Recorded before the lookup, so a read of an unknown table shows up too.
            std::lock_guard<std::mutex> lock(m_system->m_lock);
            m_system->m_record.LastTable = Table;
            m_system->m_record.LastFields = Fields;
            // The text is only recorded; it filters nothing, and every row comes back.
            m_system->m_record.LastOptions = Options;
        }
        const auto t = m_system->m_tables.constFind(Table);
        if (t == m_system->m_tables.cend())
            throw ESapError(QStringLiteral("TABLE_NOT_AVAILABLE"));
        // Positions in the table, in the order asked for: of fields A, B, C, a request for C and A
        // gives 2, 0.
        QList<qint32> chosen;
        if (Fields.isEmpty())
            for (qint32 i = 0; i < t->Fields.size(); ++i)
                chosen << i;
        for (const QString &name : Fields) {
            qint32 i = 0;
            while (i < t->Fields.size() && t->Fields[i].Name != name)
                ++i;
            if (i == t->Fields.size())
                throw ESapError(QStringLiteral("FIELD_NOT_VALID"));
            chosen << i;
        }
        ReadResult result;
        for (qint32 i : chosen)
            result.Columns << ReadColumn{t->Fields[i], i};
        for (const QStringList &row : t->Rows) {
            QStringList out;
            // value(i) yields an empty text where a row is shorter than the field list.
            for (qint32 i : chosen)
                out << row.value(i);
            result.Rows << out;
        }
        return result;
    }

private:
    void requireOpen() const
    {
        if (!m_open)
            throw ESapError(QStringLiteral("connection is not open"));
    }

    // Shared ownership keeps the system alive as long as a session uses it.
    std::shared_ptr<StandInSystem> m_system;
    bool m_open = false;
};

StandInSystem::StandInSystem(const Logon &Accepted) : m_accepted(Accepted) {}

void StandInSystem::addFunction(const QString &Name, const FunctionData &Interface, Handler Answer)
{
    // Adding a name again replaces the earlier function.
    m_functions.insert(Name, Function{Interface, std::move(Answer)});
}

void StandInSystem::addTable(const QString &Name, const QList<Field> &Fields, const QList<QStringList> &Rows)
{
    m_tables.insert(Name, Table{Fields, Rows});
}

StandInSystem::Record StandInSystem::record() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_record;
}

std::unique_ptr<Session> StandInSystem::createSession()
{
    // shared_from_this needs the system to be held by a shared_ptr already.
    return std::make_unique<StandInSession>(shared_from_this());
}

} // namespace zq::sap
