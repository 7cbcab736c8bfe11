#pragma once

// The SAP kit: a function client (SapClient) and a table reader (SapReadTable) that reach SAP
// systems through a backend. A backend opens sessions; the default one loads the RFC library at
// run time (RfcBackend.h), tests install the in-process stand-in (StandIn.h).
//
// Type codes of parameters and columns are the RFC type numbers (TypeCode); byte fields (code 4)
// travel as bytes, every other field as text.
//
// Threads: a component and its session serve one thread at a time; components are independent.
//
// Failures raise ESapError with the backend's message (logon, unknown function or table, the
// system's exceptions); an index outside a list raises ESapError too. The logon data is never
// logged: "LogRawData=true" logs the calls' data only.

#include "platform/rtl/Exceptions.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

namespace zq::sap {

ZQ_DECLARE_EXCEPTION(ESapError, rtl::Exception)

enum TypeCode : qint32 {
    rfcChar = 0,
    rfcDate = 1,
    rfcBcd = 2,
    rfcTime = 3,
    rfcByte = 4,
    rfcTable = 5,
    rfcNum = 6,
    rfcFloat = 7,
    rfcInt = 8,
    rfcInt2 = 9,
    rfcInt1 = 10,
    rfcStructure = 17,
    rfcDecF16 = 23,
    rfcDecF34 = 24,
    rfcString = 29,
    rfcXString = 30,
};

struct Logon
{
    QString Client;
    QString Host;
    QString User;
    QString Password;
    qint32 SystemNumber = 0;
    QString Language;
};

struct Field
{
    QString Name;
    qint32 Type = rfcChar;
    qint32 Length = 0; // bytes of a byte field, as the system declares it
};

// A parameter's or a cell's value: Bytes for byte fields, Text for all others.
struct Value
{
    QString Text;
    QByteArray Bytes;
};

struct Parameter
{
    Field Def;
    Value Data;
};

struct TableData
{
    QString Name;
    QList<Field> Columns;
    QList<QList<Value>> Rows; // each row holds a value per column
};

// One function's interface and, for a call, its data.
struct FunctionData
{
    QList<Parameter> Request;
    QList<Parameter> Response;
    QList<TableData> Tables;
};

struct ReadColumn
{
    Field Def;
    qint32 TableIndex = -1; // the field's position in the SAP table
};

struct ReadResult
{
    QList<ReadColumn> Columns;
    QList<QStringList> Rows;
};

// One connection of a backend.
class Session
{
public:
    virtual ~Session() = default;
    // Config holds the component's settings ("CodePage", "LogRawData", ...).
    virtual void open(const Logon &Logon, const QMap<QString, QString> &Config) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The function's parameters and tables, without values and rows.
    virtual FunctionData describe(const QString &Function) = 0;
    // Data as describe gave it, with request values and table rows filled; answers with the
    // response values and the rows of every table.
    virtual void call(const QString &Function, FunctionData &Data) = 0;
    // Rows of Table: the Fields (all when empty) of the rows Options selects (a WHERE text).
    virtual ReadResult readTable(const QString &Table, const QStringList &Fields, const QString &Options) = 0;
};

class Backend
{
public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<Session> createSession() = 0;
};

// The backend of every component created from now on; null restores the RFC library's.
void SetBackend(std::shared_ptr<Backend> Backend);
std::shared_ptr<Backend> CurrentBackend();

// What both components share: the logon, the settings and the session.
class Component
{
public:
    Component();
    virtual ~Component();
    Component(const Component &) = delete;
    Component &operator=(const Component &) = delete;

    void SetSapConnectionClient(const QString &Value);
    void SetSapConnectionHost(const QString &Value);
    void SetSapConnectionUser(const QString &Value);
    void SetSapConnectionPassword(const QString &Value);
    void SetSapConnectionSystemNumber(qint32 Value);
    void SetSapConnectionLanguage(const QString &Value);
    // One setting "Name=Value".
    void Config(const QString &Setting);
    void OpenConnection();
    void CloseConnection();
    bool Connected() const;
    // Status texts of the component (open, close, call).
    std::function<void(const QString &)> OnStatus;

protected:
    Session &session();
    bool logRawData() const;
    void status(const QString &Text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class SapClient : public Component
{
public:
    SapClient();
    ~SapClient() override;

    QString FunctionName() const;
    void SetFunctionName(const QString &Value);
    // Learns the function's parameters and tables from the system.
    void GetFunctionInfo();

    qint32 RequestParameterCount() const;
    QString RequestParameterName(qint32 Index) const;
    qint32 RequestParameterType(qint32 Index) const;
    void SetRequestParameterType(qint32 Index, qint32 Value);
    QString RequestParameterValue(qint32 Index) const;
    void SetRequestParameterValue(qint32 Index, const QString &Value);

    // The table that TableIndex selects, and of it the row RowIndex selects.
    qint32 TableCount() const;
    qint32 TableIndex() const;
    void SetTableIndex(qint32 Value);
    QString TableName() const;
    qint32 ColumnCount() const;
    QString ColumnName(qint32 Column) const;
    qint32 ColumnType(qint32 Column) const;
    QString ColumnValue(qint32 Column) const;
    void SetColumnValue(qint32 Column, const QString &Value);
    QByteArray ColumnValueB(qint32 Column) const;
    void SetColumnValueB(qint32 Column, const QByteArray &Value);
    qint32 RowCount() const;
    // New rows are empty; rows beyond are dropped.
    void SetRowCount(qint32 Count);
    qint32 RowIndex() const;
    void SetRowIndex(qint32 Value);

    void CallFunction();

    qint32 ResponseParameterCount() const;
    QString ResponseParameterName(qint32 Index) const;
    qint32 ResponseParameterType(qint32 Index) const;
    QString ResponseParameterValue(qint32 Index) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class SapReadTable : public Component
{
public:
    SapReadTable();
    ~SapReadTable() override;

    void SetTableName(const QString &Value);
    // Field names joined by ","; empty: every field.
    void SetQueryFields(const QString &Value);
    void SetQueryOptions(const QString &Value);
    void ReadTable();

    qint32 ResultColumnCount() const;
    QString ResultColumnName(qint32 Column) const;
    qint32 ResultColumnType(qint32 Column) const;
    qint32 ResultColumnTableIndex(qint32 Column) const;
    QString ResultColumnValue(qint32 Column) const;
    qint32 ResultRowCount() const;
    void SetResultRowIndex(qint32 Value);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zq::sap
