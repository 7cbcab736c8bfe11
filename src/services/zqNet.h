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

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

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

    static QByteArray HTTPPost(const QString &AUrl, QIODevice &ContentStream, const QString &ContentType,
                               qint32 &ResponseCode, QByteArray &RawHeader, TzqHTTPHeaderType HeaderType);
    static QByteArray HTTPPost(const QString &AUrl, QIODevice &ContentStream, const QString &ContentType,
                               qint32 &ResponseCode);
    static QByteArray HTTPPost(const QString &AUrl, const QByteArray &ContentStr, const QString &ContentType,
                               qint32 &ResponseCode, QByteArray &RawHeader, TzqHTTPHeaderType HeaderType);
    static QByteArray HTTPPost(const QString &AUrl, const QByteArray &ContentStr, const QString &ContentType,
                               qint32 &ResponseCode);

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
