/*
 * Runs statements on a remote database through an HTTP service and keeps the answer in memory.
 * Open makes sure of a session, sends the statement with a new token, decodes the answer with that
 * token and passes the XML to readResult, which fills ResultSet and RecordCount. SessionId,
 * FSessionTicker and FSessionTimeout carry the session between calls: CreateSession sets them,
 * dropSession forgets the first two, and checkSession decides by them whether a new session is
 * due.
 */
#include "services/zqRemoteQuery.h"

#include "services/Logging.h"
#include "services/zqErrorText_p.h"
#include "services/zqNet.h"
#include "system/zqBase64.h"
#include "system/zqCipherToolsAvu3.h"
#include "system/zqConfigTools.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/TickClock.h"
#include "platform/xml/XmlDocument.h"

#include <cmath>

using namespace zq::rtl;

namespace zq {

namespace {

// Each request gets its own token. Where an answer is decoded, the key is the token that its
// request carried, so the two must stay paired.
QByteArray newToken()
{
    return TzqStrings::CreateId().toByteArray();
}

bool isTextType(TFieldType t)
{
    return t == rqftString || t == rqftWideString;
}

bool isDateType(TFieldType t)
{
    return t == rqftDate || t == rqftTime || t == rqftDateTime;
}

bool isBinaryType(TFieldType t)
{
    return t == rqftBytes || t == rqftVarBytes || t == rqftBlob;
}

// Statements that change data answer with nothing to read. Blanks and line breaks before the
// word count for nothing: reading such an answer as a result would fail and run the change again.
bool isChangeStatement(const QString &Statement)
{
    const QString upper = UpperCaseStr(Statement.trimmed());
    return upper.startsWith(u"DELETE") || upper.startsWith(u"INSERT") || upper.startsWith(u"UPDATE");
}

Variant columnValue(const xml::XmlNode &node, TFieldType type)
{
    const QString text = node.text();
    if (isTextType(type)) {
        // An XML parser reports a line break as a single LF, so CRLF is put back here: "a", LF,
        // "b" comes out four characters long.
        QString value = text;
        value.replace(u'\n', QStringLiteral("\r\n"));
        return Variant(value);
    }
    if (isDateType(type)) {
        // An unreadable time stamp costs only its own value, which becomes 0; let through, the
        // exception would fail the whole attempt in Open.
        try {
            return Variant(TzqDateTime::TimeStampStrToDateTime(text));
        } catch (const Exception &e) {
            qCWarning(lcServices) << "remote query: unreadable time stamp" << text << e.Message;
            return Variant(qint32(0));
        }
    }
    if (isBinaryType(type))
        return Variant(TzqBase64::Base64ToStr(text.toLatin1()));
    return Variant(text);
}

} // namespace

TzqRemoteQuery::TzqRemoteQuery() = default;

// An exception leaving a destructor ends the program, so it matters that CloseSession logs a
// failed request instead of raising it.
TzqRemoteQuery::~TzqRemoteQuery()
{
    if (FAutoCloseSession)
        CloseSession();
}

QString TzqRemoteQuery::RootUrl() const
{
    return AnsiToUnicode(FRootUrl);
}

void TzqRemoteQuery::SetRootUrl(const QString &Url)
{
    FRootUrl = UnicodeToAnsi(Url);
}

// Fetches over the transport that ComClass selects. The response code is left to the callers:
// CreateSession and Open test it, CloseSession ignores it.
QByteArray TzqRemoteQuery::request(const QString &Command, const QStringList &Parameters,
                                   qint32 &ResponseCode)
{
    const QString url = QString::fromLatin1(TzqNet::BuildUrl(RootUrl(), Command, Parameters, Encoding));
    ResponseCode = 0;
    if (ComClass == zqCOM_HTTPWinInet)
        return TzqNet::HTTPGet(url, ResponseCode);
    return TzqIndy::HTTPGet(url, ResponseCode);
}

QByteArray TzqRemoteQuery::put(const QStringList &Parameters, const QByteArray &Body, qint32 &ResponseCode)
{
    const QString url = QString::fromLatin1(
        TzqNet::BuildUrl(RootUrl(), QStringLiteral("zqremotequery"), Parameters, Encoding));
    ResponseCode = 0;
    if (ComClass == zqCOM_HTTPWinInet) {
        QByteArray answerHeader;
        return TzqNet::HTTPPutBuffer(url, Body, ResponseCode, QByteArrayLiteral("Content-Type: text/xml"),
                                     answerHeader, QByteArrayLiteral("PUT"));
    }
    return TzqIndy::HTTPPut(url, Body, QStringLiteral("text/xml"), ResponseCode);
}

// Any failure inside, an answer other than 200 included, is caught once, kept in Message and
// raised again with the same text.
void TzqRemoteQuery::CreateSession()
{
    try {
        FSecuToken = newToken();
        qint32 code = 0;
        const QByteArray answer =
            request(QStringLiteral("zqcreatesession"),
                    {QStringLiteral("user=") + User, QStringLiteral("password=") + Password,
                     QStringLiteral("secutoken=") + QString::fromLatin1(FSecuToken)},
                    code);
        if (code != 200)
            throw Exception(QStringLiteral("http response code ") + QString::number(code));
        FSessionTicker = GetTickCount();
        TzqConfigTools config;
        QString root;
        config.ParseConfigString(TzqCipher::DecodeString(answer, FSecuToken), root, true);
        SessionId =
            UnicodeToAnsi(config.GetConfigParam(QStringLiteral("SessionId"), Variant(QString())).toString());
        const qint32 timeout =
            config.GetConfigParam(QStringLiteral("SessionTimeout"), Variant(qint32(1800))).toInteger();
        // Only three quarters of the granted time is used, so that the session is renewed before
        // the service lets it lapse: 1800 seconds give 1350.
        FSessionTimeout = qint32(std::lround(timeout * 0.75));
        Connected = true;
    } catch (const std::exception &e) {
        Message = QStringLiteral("create session exception (") + services_p::errorText(e) + u')';
        throw Exception(Message);
    }
}

void TzqRemoteQuery::CloseSession()
{
    if (!SessionId.isEmpty()) {
        try {
            FSecuToken = newToken();
            qint32 code = 0;
            request(QStringLiteral("zqclosesession"),
                    {QStringLiteral("sessionid=") + QString::fromLatin1(SessionId),
                     QStringLiteral("secutoken=") + QString::fromLatin1(FSecuToken)},
                    code);
        } catch (const std::exception &e) {
            qCWarning(lcServices) << "remote query: closing the session failed:" << services_p::errorText(e);
        }
    }
    // A closed session is gone on the service: the next request must open a new one.
    dropSession();
}

// Clears ticker and id together, because with a zero ticker checkSession creates a session only
// when the id is empty too. The service is not told.
void TzqRemoteQuery::dropSession()
{
    Connected = false;
    FSessionTicker = 0;
    SessionId.clear();
}

// Creates a session when the present one is too old or when there is none. A SessionId with a zero
// ticker is used as it stands and has no age until touchSession stamps it.
void TzqRemoteQuery::checkSession()
{
    // Ticks are milliseconds and whole seconds are compared: with a timeout of 1350, an idle time
    // of 1350999 ms still counts as 1350, while 1351000 ms has expired.
    const bool expired =
        FSessionTicker != 0 && qint64(TickDiff(FSessionTicker, GetTickCount()) / 1000) > FSessionTimeout;
    if (expired || (FSessionTicker == 0 && SessionId.isEmpty()))
        CreateSession();
}

// After every request: the session is checked again and counts as used now.
void TzqRemoteQuery::touchSession()
{
    // Open calls this from a destructor, so a failure must end here in the log.
    try {
        checkSession();
    } catch (const std::exception &e) {
        qCWarning(lcServices) << "remote query: no session after the request:" << services_p::errorText(e);
    }
    if (!SessionId.isEmpty())
        FSessionTicker = GetTickCount();
}

// Makes at most two attempts. An answer other than 200 is tried again on the same session, an
// exception on a new one. When the second attempt fails too, the caller gets the exception and the
// result stays empty.
void TzqRemoteQuery::Open()
{
    std::lock_guard<std::mutex> lock(FWorkLock);
    // Declared after the lock and therefore destroyed before it: touchSession runs on every way
    // out of Open, returns and exceptions alike, while FWorkLock is still held.
    struct Touch
    {
        TzqRemoteQuery *q;
        ~Touch() { q->touchSession(); }
    } touch{this};

    checkSession();
    Close();
    FRecordPointer = 0;
    const QString statement = statementToSend();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        try {
            FSecuToken = newToken();
            qint32 code = 0;
            const QByteArray answer = request(QStringLiteral("zqremotequery"),
                                              {QStringLiteral("sessionid=") + QString::fromLatin1(SessionId),
                                               QStringLiteral("secutoken=") + QString::fromLatin1(FSecuToken),
                                               QStringLiteral("connection=") + Connection,
                                               QStringLiteral("maxresults=") + QString::number(MaxRows),
                                               QStringLiteral("query=") + statement},
                                              code);
            if (code != 200) {
                // A failed answer is never an empty result.
                if (attempt == 2)
                    throw Exception(QStringLiteral("remote query failed: http response code ") +
                                    QString::number(code));
                qCWarning(lcServices) << "remote query: answer" << code << "- trying once more";
                continue;
            }
            if (isChangeStatement(statement))
                return;
            readResult(TzqCipher::DecodeString(answer, FSecuToken));
            return;
        } catch (const std::exception &e) {
            if (attempt == 2)
                throw;
            qCWarning(lcServices) << "remote query failed, trying once more on a new session:"
                                  << services_p::errorText(e);
            // The old session is forgotten, not closed. dropSession has to come before
            // checkSession, which could otherwise keep the old id. If no session can be created,
            // that exception leaves Open without a second attempt.
            Close();
            dropSession();
            checkSession();
        }
    }
}

// The result is built in a local and assigned at the end, so XML that raises midway leaves no
// half-filled ResultSet.
void TzqRemoteQuery::readResult(const QByteArray &Xml)
{
    xml::XmlDocument doc;
    doc.loadFromXml(Xml);
    const xml::XmlNode root = doc.documentElement();
    // Both elements are located before either is read, since the rows need the field types; their
    // order in the document does not matter. If one occurs twice, the last counts.
    xml::XmlNode fields, rows;
    for (const xml::XmlNode &child : root.childNodes()) {
        if (child.nodeType() != xml::TNodeType::ntElement)
            continue;
        if (child.nodeName() == u"Fields")
            fields = child;
        else if (child.nodeName() == u"Rows")
            rows = child;
    }
    TzqRQResultSet result;
    if (fields) {
        for (const xml::XmlNode &f : fields.childNodes()) {
            if (f.nodeType() != xml::TNodeType::ntElement)
                continue;
            TzqRQField field;
            field.Active = true;
            field.Name = f.text();
            field.SORTL = UpperCaseStr(field.Name);
            field.DataSize = qint32(
                TzqConversion::StrToInt(f.attributeValue(QStringLiteral("Size")).value_or(QString()), 0));
            field.DataType = TFieldType(
                TzqConversion::StrToInt(f.attributeValue(QStringLiteral("Type")).value_or(QString()), 0));
            field.Key = TzqConversion::StrToBool(f.attributeValue(QStringLiteral("Key")).value_or(QString()));
            result.Fields.append(field);
        }
    }
    if (rows) {
        for (const xml::XmlNode &r : rows.childNodes()) {
            if (r.nodeType() != xml::TNodeType::ntElement)
                continue;
            TzqRQRow row;
            // Values belong to fields by position. With three fields, a row of two values keeps a
            // default Variant in the third column, and a fourth value is ignored.
            row.Columns.resize(result.Fields.size());
            qsizetype column = 0;
            for (const xml::XmlNode &v : r.childNodes()) {
                if (v.nodeType() != xml::TNodeType::ntElement)
                    continue;
                if (column >= result.Fields.size())
                    break;
                row.Columns[column] = columnValue(v, result.Fields[column].DataType);
                ++column;
            }
            result.Rows.append(row);
        }
    }
    ResultSet = result;
    RecordCount = qint32(result.Rows.size());
}

// Empties the result only; the session stays, and so does FRecordPointer.
void TzqRemoteQuery::Close()
{
    ResultSet = TzqRQResultSet();
    RecordCount = 0;
}

} // namespace zq
