/*
 * Runs outgoing HTTP exchanges: a request object is turned into header lines and a body, an engine
 * sends them, and the answer is stored in a response object. Headers are kept under upper-cased
 * names and query items under lower-cased ones, so lookups ignore case. Get and Put choose the
 * route by Engine: the system engine goes through Execute, the others call an engine function and
 * end in finishTransfer. Both routes measure the duration and inflate a gzip body. Content,
 * credentials and, for Put, the command must be set before the call, because the default headers
 * are computed from them at that moment.
 */
#include "services/zqNet.h"

#include "platform/http/HttpGzip.h"
#include "platform/http/HttpHeaders.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/TickClock.h"
#include "system/zqBase64.h"
#include "system/zqFiles.h"
#include "text/zqTypes.h"

using namespace zq::rtl;

namespace zq {

namespace {

constexpr qint32 kDictionaryCapacity = 100;

// One row of kCommandWords. Execute and SetCommandStr use the command's enum value as an index
// into that table, so a new row has to stand at the position that equals its value. SetCommand
// alone searches by the Command field.
struct CommandWord
{
    TzqHTTPCommands Command;
    const char *Word;
};

// In declaration order: the word SetCommand writes for each command.
constexpr CommandWord kCommandWords[] = {
    {zqHC_Unknown, "PUT"},     {zqHC_None, "PUT"},          {zqHC_Head, "HEAD"},
    {zqHC_Get, "GET"},         {zqHC_Post, "POST"},         {zqHC_Delete, "DELETE"},
    {zqHC_Put, "PUT"},         {zqHC_Trace, "TRACE"},       {zqHC_Option, "OPTIONS"},
    {zqHC_Options, "OPTIONS"}, {zqHC_Patch, "PATCH"},       {zqHC_Copy, "COPY"},
    {zqHC_Lock, "LOCK"},       {zqHC_Unlock, "UNLOCK"},     {zqHC_Mkcol, "MKCOL"},
    {zqHC_Move, "MOVE"},       {zqHC_Propfind, "PROPFIND"}, {zqHC_Proppatch, "PROPPATCH"},
    {zqHC_Link, "LINK"},       {zqHC_Unlink, "UNLINK"},     {zqHC_Purge, "PURGE"},
    {zqHC_View, "VIEW"}};

// The headers both clients send from a request: its date, gzip accepted, the engine's user
// agent, the credentials, the content type and length.
void setDefaultHeaders(TzqHTTPRequest &request, const QByteArray &userAgent, bool bearer)
{
    // SetHeader replaces, so values a caller stored under these default names are overwritten at
    // each exchange, while other headers stay.
    request.SetHeader(QStringLiteral("Date"), http::httpDate(QDateTime::currentDateTimeUtc()));
    request.SetHeader(QStringLiteral("Accept-Encoding"), "gzip");
    request.SetHeader(QStringLiteral("User-Agent"), userAgent);
    const TzqHTTPAuthentication &auth = request.Authentication();
    // User name and password are joined by a colon and converted to bytes before encoding: "a" and
    // "b" become "a:b" and then "YTpi". Without a matching authentication type nothing is written,
    // and an Authorization header set by hand stays.
    if (auth.AuthType == zqHAT_Basic)
        request.SetHeader(
            QStringLiteral("Authorization"),
            "Basic " + TzqBase64::StrToBase64(UnicodeToAnsi(auth.UserName + QLatin1Char(':') + auth.Password),
                                              false));
    else if (auth.AuthType == zqHAT_Bearer && bearer)
        request.SetHeader(QStringLiteral("Authorization"), "Bearer " + UnicodeToAnsi(auth.Token));
    QByteArray contentType = UnicodeToAnsi(request.ContentType);
    if (contentType.isEmpty())
        contentType = request.Command() == zqHC_Post ? "multipart/form-data" : "application/octet-stream";
    request.SetHeader(QStringLiteral("Content-Type"), contentType);
    request.SetHeader(QStringLiteral("Content-Length"), QByteArray::number(request.ContentLength()));
}

// The request's headers as lines for a client. The length is the client's to write: it counts
// what it really sends, so a command without a body never announces one.
QList<QByteArray> headerLinesForClient(const TzqHTTPRequest &request)
{
    QList<QByteArray> lines;
    // The dictionary keys are upper-cased, so one comparison catches each spelling of the name,
    // while the line itself uses the spelling kept in Name.
    for (const auto &[key, header] : request.Header())
        if (key != u"CONTENT-LENGTH")
            lines.append(header.Name + ": " + header.Value);
    return lines;
}

QByteArray headerBlockForClient(const TzqHTTPRequest &request)
{
    // The same lines as one text for the WinInet functions. Each line ends with CR LF, and no
    // blank line is added to close the block.
    QByteArray block;
    for (const QByteArray &line : headerLinesForClient(request))
        block += line + "\r\n";
    return block;
}

// Header lines of an answer into the response; then its content type and encoding.
void readRawHeaders(TzqHTTPResponse &response, const QByteArray &block)
{
    // When a name occurs in several parsed fields, the later value replaces the earlier one.
    for (const http::HeaderField &field : http::parseHeaderLines(block))
        response.SetHeader(AnsiToUnicode(field.Name), field.Value);
    // The full header value is kept here, parameters included; Execute, in contrast, splits off
    // the character set.
    response.ContentType = AnsiToUnicode(response.GetHeader(QStringLiteral("Content-Type")));
    response.ContentEncoding = AnsiToUnicode(response.GetHeader(QStringLiteral("Content-Encoding")));
}

// Needs ContentEncoding and ContentText to be set already. ContentEncoding still reads "gzip"
// afterwards, so a second call on the same response would try to inflate plain data. Bodies with
// another encoding, or none, are left as they came.
void unpackBody(TzqHTTPResponse &response)
{
    if (LowerCaseStr(response.ContentEncoding) == u"gzip")
        response.ContentText = http::gzipInflate(response.ContentText);
}

// The client of the request objects: its fixed time-outs and redirect rules, with the trust
// anchors and the verification switch of the global factory.
http::Client objectClient()
{
    // The options are read for each exchange, so a changed setting takes effect with the next call
    // of Execute.
    const TzqHttpClientOptions &options = GlobalClassFactory().HttpClientOptions;
    http::ClientProfile profile = http::ClientProfile::requestObjectEngine();
    profile.Tls.VerifyPeer = options.SSL.VerifyPeer;
    profile.Tls.CaFile = options.SSL.RootCertFile;
    profile.Tls.CaPath = options.SSL.VerifyDirs;
    profile.AllowCredentialsOverPlainHttp = options.AllowCredentialsOverHttp;
    return http::Client(std::move(profile));
}

// Sets the duration of the exchange when it ends, raised or not.
class DurationGuard
{
public:
    // Holds references to the caller's counters, which therefore have to outlive the guard.
    DurationGuard(quint32 &ticks, quint32 &duration) : m_ticks(ticks), m_duration(duration)
    {
        m_ticks = GetTickCount();
    }
    // Unsigned subtraction gives the right span even when the tick counter wraps in between: a
    // start of 4294967290 and an end of 10 yield 16.
    ~DurationGuard() { m_duration = GetTickCount() - m_ticks; }
    DurationGuard(const DurationGuard &) = delete;
    DurationGuard &operator=(const DurationGuard &) = delete;

private:
    quint32 &m_ticks;
    quint32 &m_duration;
};

void copyResponse(const TzqHTTPResponse &from, TzqHTTPResponse &to)
{
    // The target is emptied before anything is read from the source, so both must be different
    // objects. Keys are copied as they are, since the source already holds them upper-cased.
    to.Clear();
    to.Code = from.Code;
    for (const auto &[key, header] : from.Header())
        to.Header().AddOrSetValue(key, header);
    to.ContentType = from.ContentType;
    to.ContentEncoding = from.ContentEncoding;
    to.ContentText = from.ContentText;
    to.CharSet = from.CharSet;
    to.RawHeader = from.RawHeader;
}

} // namespace

// ---- TzqHTTPMessage ----

TzqHTTPMessage::TzqHTTPMessage() : m_header(kDictionaryCapacity), m_contentStream(std::make_unique<QBuffer>())
{
    // Opened once for the life of the message; clearContent empties the buffer and rewinds it
    // rather than opening it again.
    m_contentStream->open(QIODevice::ReadWrite);
}

TzqHTTPMessage::~TzqHTTPMessage() = default;

QByteArray TzqHTTPMessage::GetHeader(const QString &Item) const
{
    TzqHTTPHeader header;
    // A header that is absent and one with an empty value both come back as an empty array.
    return m_header.TryGetValue(UpperCaseStr(Item), header) ? header.Value : QByteArray();
}

void TzqHTTPMessage::SetHeader(const QString &Item, const QByteArray &Value)
{
    // The key serves the lookup, the Name keeps the caller's spelling for sending: "Content-Type"
    // is stored under "CONTENT-TYPE". Setting it again in another spelling replaces both name and
    // value.
    m_header.AddOrSetValue(UpperCaseStr(Item), TzqHTTPHeader{UnicodeToAnsi(Item), Value});
}

void TzqHTTPMessage::GetHeaderList(TStrings &List) const
{
    List.Clear();
    for (const auto &[key, header] : m_header)
        List.Add(AnsiToUnicode(header.Name));
}

void TzqHTTPMessage::clearContent()
{
    m_header.Clear();
    ContentType.clear();
    ContentEncoding.clear();
    ContentText.clear();
    m_contentStream->buffer().clear();
    m_contentStream->seek(0);
}

// ---- TzqHTTPRequest ----

TzqHTTPRequest::TzqHTTPRequest() : m_query(kDictionaryCapacity) {}

TzqHTTPRequest::~TzqHTTPRequest() = default;

void TzqHTTPRequest::Clear()
{
    // Resets headers, content type, encoding and body. Command, authentication and query items are
    // kept, so they carry over to the next exchange of a reused object.
    clearContent();
}

void TzqHTTPRequest::GetQueryList(TStrings &List) const
{
    List.Clear();
    for (const auto &[name, value] : m_query)
        List.Add(name);
}

QString TzqHTTPRequest::GetURIQueryItem(const QString &Item) const
{
    Variant value;
    // An unknown item gives an empty string, just as an item with an empty value does.
    return m_query.TryGetValue(LowerCaseStr(Item), value) ? TzqTypes::VarToStr(value) : QString();
}

void TzqHTTPRequest::SetURIQueryItem(const QString &Item, const QString &Value)
{
    m_query.AddOrSetValue(LowerCaseStr(Item), Variant(Value));
}

void TzqHTTPRequest::LoadFromFile(const QString &AFile)
{
    // Read into a local first, so that a failed load leaves the previous body and content type
    // untouched.
    QByteArray data;
    // An unreadable file is no empty body.
    if (!TzqFiles::LoadFileToString(AFile, data))
        throw Exception(QStringLiteral("cannot read the file %1").arg(AFile));
    ContentText = data;
    ContentType = TzqFiles::GetMIMEType(AFile, QStringLiteral("text/plain"));
}

void TzqHTTPRequest::SetCommand(TzqHTTPCommands Value)
{
    m_command = Value;
    for (const CommandWord &c : kCommandWords)
        if (c.Command == Value) {
            m_commandStr = c.Word;
            return;
        }
    // Reached only by a value without a row in the table. It gets the same word as zqHC_Unknown,
    // while m_command keeps the value that was passed in.
    m_commandStr = "PUT";
}

void TzqHTTPRequest::SetCommandStr(const QByteArray &Value)
{
    m_commandStr = UpperCase(Value);
    // Stands when no word matches. The text is kept even then: "report" ends as the word "REPORT"
    // with the command zqHC_Unknown.
    m_command = zqHC_Unknown;
    // The first command of a word counts: "OPTIONS" is zqHC_Options, "PUT" zqHC_Put.
    static const TzqHTTPCommands preferred[] = {
        zqHC_Head,      zqHC_Get,  zqHC_Post,   zqHC_Delete, zqHC_Put,   zqHC_Trace, zqHC_Options,
        zqHC_Patch,     zqHC_Copy, zqHC_Lock,   zqHC_Unlock, zqHC_Mkcol, zqHC_Move,  zqHC_Propfind,
        zqHC_Proppatch, zqHC_Link, zqHC_Unlink, zqHC_Purge,  zqHC_View};
    // The list leaves out zqHC_Unknown, zqHC_None and zqHC_Option, whose words also belong to
    // zqHC_Put and zqHC_Options; otherwise "PUT" could be read as an unknown command.
    for (const TzqHTTPCommands command : preferred)
        if (m_commandStr == kCommandWords[command].Word) {
            m_command = command;
            return;
        }
}

// Writes the default headers and the digest into the request as well as returning them as text.
// Get and Put call it just for that effect and drop the result, because headerBlockForClient
// builds a block without the length.
QByteArray TzqHTTPRequest::GetRawHeader()
{
    // The last argument keeps a bearer token out of this route; Basic credentials are still
    // written. For the digest below, 32 hexadecimal digits encode to 44 characters, where the 16
    // raw bytes would give 24.
    setDefaultHeaders(*this, "TALVO 5.2", false);
    // The hexadecimal text of the digest is encoded, not its bytes: the peers check that form.
    SetHeader(
        QStringLiteral("Content-MD5"),
        TzqBase64::StrToBase64(TzqMD5::GetMD5(ContentText.constData(), qint32(ContentText.size())), false));
    QByteArray block;
    for (const auto &[key, header] : Header())
        block += header.Name + ": " + header.Value + "\r\n";
    return block;
}

// ---- TzqHTTPResponse ----

TzqHTTPResponse::TzqHTTPResponse() = default;

TzqHTTPResponse::~TzqHTTPResponse() = default;

void TzqHTTPResponse::Clear()
{
    clearContent();
    // Zero marks a response that has received no status yet.
    Code = 0;
}

// ---- TzqHTTP ----

TzqHTTP::TzqHTTP()
{
    Clear();
}

TzqHTTP::~TzqHTTP() = default;

void TzqHTTP::Clear()
{
    m_duration = 0;
    m_response.Clear();
    m_request.Clear();
}

bool TzqHTTP::Get(const QString &AUrl)
{
    // Leaves before the guard is created, since Execute measures its own duration. The result also
    // differs by route: Execute returns true for 2xx only, the other engines for any finished
    // transfer, so callers have to look at Code.
    if (Engine == zqHTTPEngine_System)
        return Execute(AUrl, zqHC_Get);
    DurationGuard guard(m_ticks, m_duration);
    // An answer never keeps headers of an earlier exchange of this object.
    m_response.Clear();
    switch (Engine) {
    case zqHTTPEngine_Indy:
        m_response.ContentText = TzqIndy::HTTPGet(AUrl, m_response.Code, m_response.RawHeader, zqHHT_Raw);
        break;
    case zqHTTPEngine_WinInet:
        // Called to bring the request's headers up to date; the returned text is not needed.
        m_request.GetRawHeader();
        m_response.ContentText =
            TzqNet::HTTPGet(AUrl, m_response.Code, headerBlockForClient(m_request), m_response.RawHeader);
        break;
    default:
        return false;
    }
    return finishTransfer();
}

// Sends the body with the command stored in the request, which need not be PUT, so SetCommand or
// SetCommandStr has to come first. Indy takes zqHC_Post and zqHC_Put and raises on others, WinInet
// passes the command word on as it is, and the system engine applies the rules of Execute.
bool TzqHTTP::Put(const QString &AUrl)
{
    if (Engine == zqHTTPEngine_System)
        return Execute(AUrl, m_request.Command());
    DurationGuard guard(m_ticks, m_duration);
    m_response.Clear();
    switch (Engine) {
    case zqHTTPEngine_Indy:
        if (m_request.Command() == zqHC_Post)
            m_response.ContentText = TzqIndy::HTTPPost(AUrl, m_request.ContentText, m_request.ContentType,
                                                       m_response.Code, m_response.RawHeader, zqHHT_Raw);
        else if (m_request.Command() == zqHC_Put)
            m_response.ContentText = TzqIndy::HTTPPut(AUrl, m_request.ContentText, m_request.ContentType,
                                                      m_response.Code, m_response.RawHeader, zqHHT_Raw);
        else
            throw Exception(QStringLiteral("unsupported http command"));
        break;
    case zqHTTPEngine_WinInet:
        m_request.GetRawHeader();
        m_response.ContentText = TzqNet::HTTPPutBuffer(AUrl, m_request.ContentText, m_response.Code,
                                                       headerBlockForClient(m_request), m_response.RawHeader,
                                                       m_request.CommandStr());
        break;
    default:
        return false;
    }
    return finishTransfer();
}

bool TzqHTTP::finishTransfer()
{
    // The headers come first because unpackBody decides by the ContentEncoding they supply.
    readRawHeaders(m_response, m_response.RawHeader);
    unpackBody(m_response);
    return true;
}

// This method and the verbs below go through Execute whatever Engine says; only Get and Put look
// at that setting.
bool TzqHTTP::Post(const QString &AUrl)
{
    return Execute(AUrl, zqHC_Post);
}

bool TzqHTTP::Delete(const QString &AUrl)
{
    return Execute(AUrl, zqHC_Delete);
}

bool TzqHTTP::Options(const QString &AUrl)
{
    return Execute(AUrl, zqHC_Options);
}

bool TzqHTTP::Head(const QString &AUrl)
{
    return Execute(AUrl, zqHC_Head);
}

bool TzqHTTP::Trace(const QString &AUrl)
{
    return Execute(AUrl, zqHC_Trace);
}

bool TzqHTTP::Patch(const QString &AUrl)
{
    return Execute(AUrl, zqHC_Patch);
}

bool TzqHTTP::Execute(const QString &AUrl, TzqHTTPCommands ACommandType)
{
    DurationGuard guard(m_ticks, m_duration);
    http::Request request;
    // Only POST, PUT and PATCH carry ContentText; for the first group it is ignored. Other
    // commands raise here, before anything is sent, even if the table has a word for them.
    switch (ACommandType) {
    case zqHC_Head:
    case zqHC_Get:
    case zqHC_Delete:
    case zqHC_Trace:
    case zqHC_Options:
        break;
    case zqHC_Post:
    case zqHC_Put:
    case zqHC_Patch:
        request.HasBody = true;
        request.Body = m_request.ContentText;
        break;
    default:
        throw Exception(QStringLiteral("unknown http command"));
    }
    request.Method = kCommandWords[ACommandType].Word;
    request.Url = UnicodeToAnsi(AUrl);
    // This is the route on which a bearer token is sent, as the last argument allows it.
    setDefaultHeaders(m_request, "TALVO ENTERPRISE", true);
    request.Headers = headerLinesForClient(m_request);

    const http::Response answer = objectClient().perform(request);
    // Cleared only after the client has returned, so an exception raised inside perform leaves the
    // earlier answer in place.
    m_response.Clear();
    m_response.Code = answer.Code;
    // The code is stored before this check, so a caller that catches the error can still read it
    // from the response.
    if (!answer.Completed)
        throw http::EHttpError(answer.Error);
    m_response.ContentText = answer.Body;
    for (const http::HeaderField &field : http::parseHeaderLines(answer.RawHeaders))
        m_response.SetHeader(AnsiToUnicode(field.Name), field.Value);
    // The media type alone; its character set parameter goes to CharSet.
    const QByteArray contentType = http::headerValue(answer.RawHeaders, "Content-Type");
    // "text/html; Charset=utf-8" gives the type "text/html" and the character set "utf-8".
    // Splitting an empty value still yields one element, so first() is valid without the header.
    const QList<QByteArray> parts = contentType.split(';');
    m_response.ContentType = AnsiToUnicode(Trim(parts.first()));
    m_response.CharSet.clear();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray &part = parts.at(i);
        const qsizetype eq = part.indexOf('=');
        if (eq > 0 && SameText(Trim(part.left(eq)), QByteArray("charset")))
            m_response.CharSet = Trim(part.mid(eq + 1));
    }
    m_response.ContentEncoding = AnsiToUnicode(http::headerValue(answer.RawHeaders, "Content-Encoding"));
    unpackBody(m_response);
    // Integer division keeps the class of the status: 204 gives 2 and succeeds, 304 gives 3 and
    // returns false without raising.
    return m_response.Code / 100 == 2;
}

QByteArray TzqHTTP::Perform(const QString &AUrl, const QList<QByteArray> &Header, TzqHTTPCommands CommandType,
                            const QByteArray &ContentText, const QByteArray &ContentType,
                            TzqHTTPResponse *Response)
{
    TzqHTTP http;
    for (const QByteArray &line : Header) {
        const http::HeaderField field = http::splitHeaderLine(line);
        if (!field.Name.isEmpty())
            http.Request().SetHeader(AnsiToUnicode(field.Name), field.Value);
    }
    http.Request().ContentText = ContentText;
    http.Request().ContentType = AnsiToUnicode(ContentType);
    http.Request().SetCommand(CommandType);
    http.Engine = zqHTTPEngine_Indy;
    // Everything but GET goes through Put, which uses the command stored above. With the Indy
    // engine that means POST or PUT; another command raises.
    if (CommandType == zqHC_Get)
        http.Get(AUrl);
    else
        http.Put(AUrl);
    // Copied before the status is judged, so the caller has the error answer in hand even when the
    // exception below is thrown.
    if (Response)
        copyResponse(http.Response(), *Response);
    // With this engine Get and Put return true for any status, so the range is checked here: 200
    // to 299 pass, 304 or 404 raise.
    if (http.Response().Code < 200 || http.Response().Code > 299)
        throw Exception(QStringLiteral("server returned an error (%1)").arg(http.Response().Code));
    return http.Response().ContentText;
}

} // namespace zq
