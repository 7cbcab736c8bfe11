#pragma once

// The network tools of the system: web text filters, multipart bodies and IP addresses,
// building and reading request URLs, the requests to the product line's services (TzqIndy) and
// the transfers that go through the system's proxy with progress and time-outs. Stateless:
// every operation may run on any thread; requests take their settings from the process-wide
// class factory.

#include "services/zqClassFactory.h"
#include "text/zqGenerics.h"
#include "text/zqTypes_enums.h"
#include "text/zqTypes_records.h"

#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QIODevice>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

namespace zq {

// One part of a multipart body.
struct TMultiPart
{
    QByteArray Name;        // the form field name
    QByteArray SORTL;       // Name upper-cased (ASCII), for look-ups
    QByteArray CType;       // the part's content type
    QByteArray Data;        // the part's bytes
    QString FileName;       // the uploaded file's name
    TzqKeyValueList Header; // the part's header lines: Key upper-cased, Value trimmed
};
using TMultiParts = QList<TMultiPart>;

// Style values by upper-case name.
using TzqStyleDictionary = TzqDictionary<QString, rtl::Variant>;

// Called after each block of a file upload; set Abort to stop it. Sizes are 64-bit.
using TzqHTTPProgressProc =
    std::function<void(const QString &AFile, quint64 AmtSent, quint64 TotalAmt, bool &Abort)>;

class TzqNet
{
public:
    TzqNet() = delete;

    // ---- Web text filters ----

    // Raises rtl::Exception "found possible XSS attack!" when TestString holds a token of
    // AttackFlags (a comma text; empty: the full or the short built-in list), also written with
    // character references, blanks or other case. Returns TestString, HTML-quoted with
    // QuoteString (characters of AllowedChars stay); with ErrorWhenQuote a text that quoting
    // would change raises as well.
    static QString XSSProtection(const QString &TestString, bool QuoteString, bool ErrorWhenQuote,
                                 const QString &AllowedChars, bool FullTest, const QString &AttackFlags);
    // Comments go and lines are joined; comments that begin "/*!" stay on lines of their own.
    static QString CompressCSS(const QString &CSS);
    // Comments go and lines are joined by a blank where a line break carries no meaning;
    // "/*!" comments stay. Strings, escapes and regular-expression literals are respected; a
    // script the minifier cannot read safely (a string that runs past its line, a template
    // literal) comes back unchanged.
    static QString CompressJavaScript(const QString &JavaScript);
    // Replaces every "[@Name(Default)]" by the value of NAME in StyleDefinition, else by Default.
    // Inserted values are not searched for placeholders again.
    static QByteArray ApplyStyle(const TzqStyleDictionary &StyleDefinition,
                                 const QByteArray &CSSorJavaScript);
    // Control characters other than CR and LF become blanks; without IsCData the five XML
    // special characters become entities. False only when the text could not be handled.
    static bool PrepareXMLString(QString &Data, bool IsCData);

    // ---- Multipart bodies ----

    // Splits a multipart body at the boundary of its first line. False for an empty body or
    // one without a boundary. A part cut off before the next boundary is left out.
    static bool ParseMultiPartData(const QByteArray &Data, TMultiParts &MultiParts,
                                   bool LowerCaseContentType);
    // Data of the first part named Param (ASCII case ignored), else Default.
    static QByteArray GetMultiPartData(const TMultiParts &MultiParts, const QByteArray &Param,
                                       const QByteArray &Default);
    // Index of the first part named Param (ASCII case ignored); -1 when none.
    static qint32 GetMultiPartId(const TMultiParts &MultiParts, const QByteArray &Param);
    static QString GetMultiPartHeaderValue(const TMultiPart &MultiPart, const QString &HeaderKey,
                                           const QString &Default);

    // ---- IP addresses ----

    // Adds this computer's IPv4 addresses (its host name resolved) to IPList when given; False
    // when the name does not resolve.
    static bool GetLocalIP(rtl::TStrings *IPList);
    // The first address of GetLocalIP, or "127.0.0.1".
    static QString GetSingleLocalIP();
    // One address pattern: a full IPv4 or IPv6 address, a prefix of IPv4 parts or IPv6 groups
    // ("192.168"), parts written "*" for any value ("192.168.*.*"), or an address with a prefix
    // length ("10.0.0.0/8"). Unreadable text gives the type zqIPUnknown, which matches nothing.
    static TzqIPAddress GetIPFromStr(const QString &IP);
    // Patterns separated by ",", ";" or CR LF; always True.
    static bool GetIPListFromStr(const QString &List, TzqIPRanges &IPList);
    // IP (a full address) matches an entry of its own type.
    static bool IsIPInRange(const QString &IP, const TzqIPRanges &IPList);
    static bool IsLocalHost(const QString &IP);
    // A listening TCP socket could be opened on Port (1 to 65535) and was closed again.
    static bool PortIsFree(qint32 Port);

    // ---- URLs ----

    // Root (with a trailing "/"), the command as given and "?" with the parameters
    // ("name=value" texts) encoded the given way; raises "invalid encoding" outside the seven.
    static QByteArray BuildUrl(const QString &RootUrl, const QString &URI, const QStringList &Parameters,
                               TzqEncoding Encoding);
    // Root with a trailing "/" and the command without its leading "/".
    static QByteArray BuildUrl(const QString &RootUrl, const QString &URI);
    // Scheme, host (empty: this computer's fully qualified name), ":" port when above 0, then
    // URI with a leading "/" and the encoded parameters; an empty URI drops the parameters.
    static QByteArray BuildUrl(bool HTTPS, const QString &Host, qint32 Port, const QString &URI,
                               const QStringList &Parameters, TzqEncoding Encoding);
    // Scheme, host and port as above, then "/" and URI as given.
    static QByteArray BuildUrl(bool HTTPS, const QString &Host, qint32 Port, const QByteArray &URI);
    static QString CheckRootUrlSuffix(const QString &Url);
    static bool IsHTTPSUrl(const QString &AUrl);
    // Host, port (0 when none is written) and path with query ("/" when none) of a URL.
    static QString GetServerFromUrl(const QString &AUrl);
    static quint16 GetPortFromUrl(const QString &AUrl);
    static QString GetPathFromUrl(const QString &AUrl);

    // ---- Query parameters ----

    static TzqUrlParams ParseUrlParams(const QByteArray &UrlParamStr, TzqEncoding &Encoding);
    // First parameter whose stored name equals Param upper-cased; Default when none.
    static QString GetUrlParamValue(const QString &Param, const TzqUrlParams &UrlParams,
                                    const QString &Default, bool RawValue);
    static QByteArray GetRawUrlParamValue(const QString &Param, const TzqUrlParams &UrlParams,
                                          const QByteArray &Default);
    static bool UrlParamExists(const QString &Param, const TzqUrlParams &UrlParams);

    // ---- Percent coding ----

    // UTF-8, keeping "-./:_~", digits and letters.
    static QByteArray PercentEncode(const QString &Text);
    // "%XX" and "%uXXXX" forms, each decoded once; the bytes are read as UTF-8.
    static QString PercentDecode(const QByteArray &Text);
    // Byte-wise, keeping "-._", digits and letters.
    static QByteArray EncodeUrlPart(const QByteArray &Url);
    // UTF-8, keeping "*-._", digits and letters.
    static QByteArray EncodeUrlPartW(const QString &Url);
    // "%XX" with upper-case digits, each form decoded once ("%2520" gives "%20").
    static QByteArray DecodeUrlPart(const QByteArray &Text);

    // ---- Answers ----

    static bool CheckHTTPResponseCode(qint32 Code);
    // The value of the header line named Param (case ignored); empty when there is none.
    static QByteArray GetHttpRawHeaderValue(const QByteArray &Param, const QByteArray &Header);

    // ---- Transfers through the system's proxy ----
    // Status codes never raise here: the caller checks AResponseCode. A failure before an
    // answer raises with the step's phrase and the transfer library's error number.

    static QByteArray HTTPGet(const QString &AUrl, qint32 &AResponseCode, const QByteArray &ARequestHeader,
                              QByteArray &AResponseHeader);
    static QByteArray HTTPGet(const QString &AUrl, qint32 &AResponseCode);
    // True when the whole file went out and the server answered; with DelFile the file is
    // deleted after a 2xx answer to a complete upload.
    static bool HTTPPutFile(const QString &AUrl, const QString &AFile, qint32 &AResponseCode,
                            QByteArray &AResponseHeader, const TzqHTTPProgressProc &Progress, bool DelFile);
    static bool HTTPPutFile(const QString &AUrl, const QString &AFile, qint32 &AResponseCode,
                            const TzqHTTPProgressProc &Progress, bool DelFile);
    // Sends ABuffer with the method ACommand (raises "unknown http command" for an empty or
    // malformed one).
    static QByteArray HTTPPutBuffer(const QString &AUrl, const QByteArray &ABuffer, qint32 &AResponseCode,
                                    const QByteArray &ARequestHeader, QByteArray &AResponseHeader,
                                    const QByteArray &ACommand);
    static QByteArray HTTPPutBuffer(const QString &AUrl, const QByteArray &ABuffer, qint32 &AResponseCode);
};

// ---- Request and response objects ----

enum TzqHTTPEngine { zqHTTPEngine_Indy, zqHTTPEngine_WinInet, zqHTTPEngine_System };

enum TzqHTTPAuthenticationType { zqHAT_None, zqHAT_Basic, zqHAT_Bearer };

class TzqHTTPAuthentication : public rtl::TObject
{
public:
    TzqHTTPAuthenticationType AuthType = zqHAT_None;
    QString UserName; // Basic credentials
    QString Password;
    QString Token; // the bearer token
};

struct TzqHTTPHeader
{
    QByteArray Name; // as it was set
    QByteArray Value;
};

// Headers under their upper-cased names: a second set of a name in any case replaces the first.
// Enumeration follows the table's order, not the order of setting.
using TzqHTTPHeaders = TzqDictionary<QString, TzqHTTPHeader>;

// What requests and responses share: headers under case-insensitive names and the content.
class TzqHTTPMessage : public rtl::TObject
{
public:
    TzqHTTPMessage();
    ~TzqHTTPMessage() override;
    TzqHTTPMessage(const TzqHTTPMessage &) = delete;
    TzqHTTPMessage &operator=(const TzqHTTPMessage &) = delete;

    // Empty when the header is absent.
    QByteArray GetHeader(const QString &Item) const;
    // Adds or replaces the header; the name is kept as given (8-bit).
    void SetHeader(const QString &Item, const QByteArray &Value);
    // List cleared, then every header name as it was set.
    void GetHeaderList(rtl::TStrings &List) const;

    TzqHTTPHeaders &Header() { return m_header; }
    const TzqHTTPHeaders &Header() const { return m_header; }
    qint64 ContentLength() const { return ContentText.size(); }
    // Owned and empty; nothing here fills it.
    QBuffer &ContentStream() { return *m_contentStream; }

    QString ContentType;
    QString ContentEncoding;
    QByteArray ContentText; // the body

protected:
    // Headers, content type, encoding and text go, the content stream is emptied.
    void clearContent();

private:
    TzqHTTPHeaders m_header;
    std::unique_ptr<QBuffer> m_contentStream;
};

// One HTTP request: what a client sends, or what an embedded server received.
class TzqHTTPRequest : public TzqHTTPMessage
{
public:
    TzqHTTPRequest();
    ~TzqHTTPRequest() override;

    // Headers and content go; command, URI parts and query stay.
    void Clear();
    // List cleared, then every query item's (lower-cased) name.
    void GetQueryList(rtl::TStrings &List) const;
    QString GetURIQueryItem(const QString &Item) const;
    void SetURIQueryItem(const QString &Item, const QString &Value);
    // The file's bytes become the content, its MIME type (default "text/plain") the content type.
    void LoadFromFile(const QString &AFile);
    // Sets the command and its word ("PUT" for zqHC_Unknown and zqHC_None).
    void SetCommand(TzqHTTPCommands Value);
    // The word upper-cased (ASCII) is kept; an unknown word gives zqHC_Unknown.
    void SetCommandStr(const QByteArray &Value);
    // Sets the transfer engine's own headers (date, gzip, user agent, Basic credentials, content
    // type, length and MD5) in Header, then returns every header as "Name: value" CR LF lines.
    QByteArray GetRawHeader();

    TzqDictionary<QString, rtl::Variant> &Query() { return m_query; }
    const TzqDictionary<QString, rtl::Variant> &Query() const { return m_query; }
    TzqHTTPCommands Command() const { return m_command; }
    QByteArray CommandStr() const { return m_commandStr; }
    TzqHTTPAuthentication &Authentication() { return m_authentication; }
    const TzqHTTPAuthentication &Authentication() const { return m_authentication; }
    QStringList &URIPathSegments() { return m_uriPathSegments; }
    const QStringList &URIPathSegments() const { return m_uriPathSegments; }

    QByteArray URI;              // path and query as received
    QByteArray URIPath;          // the path
    QByteArray URIQueryUnparsed; // the query as received, without "?"
    TzqEncoding URIQueryEncoding = zqENC_None;
    QString IP;   // remote address of a received request
    QString Host; // its Host header

private:
    QByteArray m_commandStr;
    TzqHTTPCommands m_command = zqHC_Unknown;
    TzqHTTPAuthentication m_authentication;
    QStringList m_uriPathSegments;
    TzqDictionary<QString, rtl::Variant> m_query;
};

// One HTTP answer: what a client received, or what an embedded server sends.
class TzqHTTPResponse : public TzqHTTPMessage
{
public:
    TzqHTTPResponse();
    ~TzqHTTPResponse() override;

    // Headers, code (0) and content go; character set and raw header stay.
    void Clear();

    qint32 Code = 200;
    QByteArray CharSet;
    QByteArray RawHeader; // the header block as received by the service and transfer engines
};

// One request and its response, run on one of three engines: the service requests (TzqIndy),
// the transfers through the system's proxy (TzqNet) or the objects' own client. An object serves
// one exchange at a time.
class TzqHTTP : public rtl::TObject
{
public:
    TzqHTTP();
    ~TzqHTTP() override;
    TzqHTTP(const TzqHTTP &) = delete;
    TzqHTTP &operator=(const TzqHTTP &) = delete;

    void Clear();
    // True once an answer came, whatever its code, on the service and transfer engines (the
    // service engine raises for codes outside 2xx); the objects' own client: a 2xx answer.
    bool Get(const QString &AUrl);
    // The request's content with the request's command. The service engine takes POST and PUT
    // only (else "unsupported http command").
    bool Put(const QString &AUrl);
    // These always run on the objects' own client.
    bool Post(const QString &AUrl);
    bool Delete(const QString &AUrl);
    bool Options(const QString &AUrl);
    bool Head(const QString &AUrl);
    bool Trace(const QString &AUrl);
    bool Patch(const QString &AUrl);
    // One exchange on the objects' own client; True for a 2xx answer. Commands outside HEAD,
    // GET, POST, DELETE, PUT, TRACE, OPTIONS and PATCH raise "unknown http command".
    bool Execute(const QString &AUrl, TzqHTTPCommands ACommandType);
    // One request on the service engine from header lines "Name: value"; the answer's values
    // are copied into Response when given. Returns the body; a code outside 2xx raises
    // "server returned an error (<code>)".
    static QByteArray Perform(const QString &AUrl, const QList<QByteArray> &Header,
                              TzqHTTPCommands CommandType, const QByteArray &ContentText,
                              const QByteArray &ContentType, TzqHTTPResponse *Response);

    TzqHTTPEngine Engine = zqHTTPEngine_WinInet;
    TzqHTTPResponse &Response() { return m_response; }
    TzqHTTPRequest &Request() { return m_request; }
    quint32 Duration() const { return m_duration; } // milliseconds of the last request

private:
    bool finishTransfer();

    quint32 m_ticks = 0;
    TzqHTTPResponse m_response;
    TzqHTTPRequest m_request;
    quint32 m_duration = 0;
};

// Requests to the product line's services on a fresh client of the global class factory. A
// status that does not begin with "2" raises "HTTP response code <code> - <reason>"; failures
// of the client raise http::EHttpError. On every path ResponseCode and (full forms) RawHeader
// are filled before anything is raised.
class TzqIndy
{
public:
    TzqIndy() = delete;

    static QByteArray HTTPGet(const QString &AUrl, qint32 &ResponseCode, QByteArray &RawHeader,
                              TzqHTTPHeaderType HeaderType);
    // The body goes into FileStream at its current position; what arrived stays there on failure.
    static bool HTTPGet(const QString &AUrl, QIODevice &FileStream, qint32 &ResponseCode,
                        QByteArray &RawHeader, TzqHTTPHeaderType HeaderType);
    static QByteArray HTTPGet(const QString &AUrl, qint32 &ResponseCode);
    static QByteArray HTTPGet(const QString &AUrl);

    // The whole content of ContentStream is the body.
    static QByteArray HTTPPut(const QString &AUrl, QIODevice &ContentStream, const QString &ContentType,
                              qint32 &ResponseCode, QByteArray &RawHeader, TzqHTTPHeaderType HeaderType);
    static QByteArray HTTPPut(const QString &AUrl, QIODevice &ContentStream, const QString &ContentType,
                              qint32 &ResponseCode);
    static QByteArray HTTPPut(const QString &AUrl, const QByteArray &ContentStr, const QString &ContentType,
                              qint32 &ResponseCode, QByteArray &RawHeader, TzqHTTPHeaderType HeaderType);
    static QByteArray HTTPPut(const QString &AUrl, const QByteArray &ContentStr, const QString &ContentType,
                              qint32 &ResponseCode);

    // One request on a client its caller keeps (with its connection), under the rules above.
    static QByteArray Perform(const http::Client &Client, const QString &AUrl, http::Request Request,
                              qint32 &ResponseCode, QByteArray &RawHeader, TzqHTTPHeaderType HeaderType);
    // The same for a request that carries its address (the bytes that go out) in Request.Url.
    static QByteArray Perform(const http::Client &Client, http::Request Request, qint32 &ResponseCode,
                              QByteArray &RawHeader, TzqHTTPHeaderType HeaderType);
    // A request whose body is the whole content of ContentStream, read while it is sent.
    static http::Request StreamRequest(const QByteArray &Method, QIODevice &ContentStream,
                                       const QString &ContentType);
    // A GET whose answer goes into Target at its current position.
    static http::Request DownloadRequest(QIODevice &Target);

    static QByteArray HTTPPost(const QString &AUrl, QIODevice &ContentStream, const QString &ContentType,
                               qint32 &ResponseCode, QByteArray &RawHeader, TzqHTTPHeaderType HeaderType);
    static QByteArray HTTPPost(const QString &AUrl, QIODevice &ContentStream, const QString &ContentType,
                               qint32 &ResponseCode);
    static QByteArray HTTPPost(const QString &AUrl, const QByteArray &ContentStr, const QString &ContentType,
                               qint32 &ResponseCode, QByteArray &RawHeader, TzqHTTPHeaderType HeaderType);
    static QByteArray HTTPPost(const QString &AUrl, const QByteArray &ContentStr, const QString &ContentType,
                               qint32 &ResponseCode);

    // ---- Answers of embedded servers ----
    // The response record is written to the connection when the handler returns.

    // Code with its reason text ("Unknown" for codes outside the table), content type with
    // ";charset=" when Charset is given, and Content, gzip-compressed when Compress is set at
    // CompressionLevel (0 none, 1 fastest, 2 default, else best). Always True.
    static bool SetHTTPResponse(http::ServerResponse &AResponseInfo, qint32 HTTPCode,
                                const QByteArray &Content, const QString &ContentType, const QString &Charset,
                                bool Compress, qint32 CompressionLevel);
    // CustomHeaders ("Name: value" lines) added in order, then the content uncompressed.
    static bool SetHTTPResponse(http::ServerResponse &AResponseInfo, qint32 HTTPCode,
                                const QByteArray &Content, const QList<QByteArray> &CustomHeaders,
                                const QString &ContentType, const QString &Charset);
    // A file: FileName, or else the request path after "/pub/" inside the public folder. The
    // path is mapped only when it stays inside that folder (no "..", no absolute path, no link
    // out); anything else, or a file that is not there, is answered 404. Expires: days from now.
    static bool SetHTTPResponse(const http::ServerRequest &ARequestInfo, http::ServerResponse &AResponseInfo,
                                const QString &FileName, qint32 Expires);
    // The answer of a response object: its headers, code, content, content type and character
    // set, uncompressed.
    static bool SetHTTPResponse(http::ServerResponse &AResponseInfo, const TzqHTTPResponse &AResponse);
    static QByteArray GetPostStreamString(const http::ServerRequest &ARequestInfo);
    // The path with "?" and the query when there is one.
    static QString GetRequestURI(const http::ServerRequest &ARequestInfo);
    // A new request object, owned by the caller, from a received request.
    static std::unique_ptr<TzqHTTPRequest> GetHTTPRequestObject(const http::ServerRequest &ARequestInfo);

    // TLS state lives in each request's own handle, so there is nothing to unload: True when
    // TLS is available.
    static bool ReInitializeSSL();

    // ---- Text forms of the TLS settings (upper-cased first) ----

    // "SSLV2" ... "TLSV1_2"; anything else TLS 1.1.
    static TzqSSLVersion GetSSLMethod(const QString &Method);
    // "[a,b]": brackets removed, items split at "," (not trimmed) and read by GetSSLMethod;
    // empty gives TLS 1.1 alone.
    static TzqSSLVersions GetSSLVersions(const QString &Versions);
    // "UNASSIGNED", "CLIENT", "SERVER", "BOTH"; anything else server.
    static TzqSSLMode GetSSLMode(const QString &Mode);
    // Members named anywhere in the text: "VRFPEER", "VRFFAILIFNOPEERCERT", "VRFCLIENTONCE".
    static TzqSSLVerifyMode GetSSLVerifyMode(const QString &Mode);
    static TzqIPVersion GetIPVersion(const QByteArray &IP);
};

} // namespace zq
