#pragma once

// An SAP system in the process, for tests: one host with one user, functions whose answers the
// test writes, and tables to read. It records what its sessions were sent.
//
// Threads: set it up before components use it; its record is guarded, so it may be read while
// sessions run.

#include "platform/sap/SapKit.h"

#include <mutex>

namespace zq::sap {

class StandInSystem : public Backend, public std::enable_shared_from_this<StandInSystem>
{
public:
    // The function's answer: fills Data's response values and table rows from what it was sent.
    using Handler = std::function<void(FunctionData &Data)>;

    explicit StandInSystem(const Logon &Accepted);

    // Interface as describe gives it (values and rows are dropped) and the answer.
    void addFunction(const QString &Name, const FunctionData &Interface, Handler Answer);
    // A table of named, typed fields; rows hold a text per field.
    void addTable(const QString &Name, const QList<Field> &Fields, const QList<QStringList> &Rows);

    struct Record
    {
        qint32 Opens = 0;
        qint32 Closes = 0;
        QMap<QString, QString> LastConfig;
        QString LastFunction;
        FunctionData LastSent; // the data of the last call as it arrived
        QString LastTable;
        QStringList LastFields;
        QString LastOptions;
    };
    Record record() const;

    std::unique_ptr<Session> createSession() override;

private:
    friend class StandInSession;
    struct Function
    {
        FunctionData Interface;
        Handler Answer;
    };
    struct Table
    {
        QList<Field> Fields;
        QList<QStringList> Rows;
    };
    Logon m_accepted;
    QMap<QString, Function> m_functions;
    QMap<QString, Table> m_tables;
    mutable std::mutex m_lock;
    Record m_record;
};

} // namespace zq::sap
