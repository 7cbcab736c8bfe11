/*
 * Builds, takes apart and escapes URLs for TzqNet, sending nothing and keeping no state. The
 * BuildUrl forms join a root, or a scheme, host and port, with a path and in two of them with a
 * parameter list encoded by TzqCipher. In the other direction the getters cut server, port and
 * path out of a URL, and ParseUrlParams turns a query into a list that the look-up methods then
 * search. PercentEncode takes text and goes through UTF-8, while EncodeUrlPart escapes bytes as
 * they are.
 */
#include "services/zqNet.h"

#include "platform/http/HttpHeaders.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "system/zqCipherToolsAvu3.h"
#include "system/zqToolsAvu2.h"
#include "text/zqConversion.h"

using namespace zq::rtl;

namespace zq {

namespace {

const char kUrlHex[] = "0123456789ABCDEF";

// The two enumerations are converted by number, so their values must stay in step. Anything
// outside zqENC_None to zqENC_Internal raises.
TzqCipherEncoding cipherEncodingOf(TzqEncoding encoding)
{
    if (int(encoding) < int(zqENC_None) || int(encoding) > int(zqENC_Internal))
        throw Exception(QStringLiteral("invalid encoding"));
    return TzqCipherEncoding(int(encoding));
}

// Every byte but digits, letters and the kept characters becomes "%XX".
QByteArray percentEncodeKeeping(const QByteArray &bytes, QByteArrayView kept)
{
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Unsigned, because where char is signed a byte such as C3 would be negative and index
        // before the start of kUrlHex.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || kept.contains(ch)) {
            out += ch;
        } else {
            out += '%';
            // High half first: "/" is 2F, so the indexes 2 and 15 give "%2F".
            out += kUrlHex[c >> 4];
            out += kUrlHex[c & 15];
        }
    }
    return out;
}

// Hexadecimal value of the digits (either case); -1 when one is no digit.
int urlHexValue(QByteArrayView digits)
{
    int value = 0;
    for (const char ch : digits) {
        int d = -1;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else if (ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        if (d < 0)
            return -1;
        // For "4e" the value is 4, then 4 * 16 + 14 = 78. An empty view would give 0, so callers
        // pass exactly two or four characters.
        value = value * 16 + d;
    }
    return value;
}

// The part of a URL after its first "//" (from the second character when it has none).
QString afterScheme(const QString &url)
{
    const qsizetype slashes = url.indexOf(QStringLiteral("//"));
    return slashes < 0 ? url.mid(1) : url.mid(slashes + 2);
}

QString hostPortOf(const QString &url)
{
    const QString rest = afterScheme(url) + QLatin1Char('/');
    return rest.left(rest.indexOf(QLatin1Char('/')));
}

QByteArray schemeHostPort(bool https, const QString &host, qint32 port)
{
    QByteArray url = https ? "https://" : "http://";
    url += UnicodeToAnsi(host.isEmpty() ? TzqTools::GetComputerNameEx(3) : host);
    // A port of 0 or below is left out, which means the default port of the scheme.
    if (port > 0)
        url += ':' + QByteArray::number(port);
    return url;
}

// Compares the upper-cased name with Param as it is stored, so the list must hold its names in
// upper case. Of duplicates the first one is found. The result points into params and is valid
// only while that list stays unchanged.
const TzqUrlParam *findParam(const QString &name, const TzqUrlParams &params)
{
    const QString wanted = AnsiUpperCase(name);
    for (const TzqUrlParam &p : params)
        if (p.Param == wanted)
            return &p;
    return nullptr;
}

} // namespace

QByteArray TzqNet::BuildUrl(const QString &RootUrl, const QString &URI, const QStringList &Parameters,
                            TzqEncoding Encoding)
{
    const QByteArray query = TzqCipher::EncodeUrlParams(Parameters, cipherEncodingOf(Encoding));
    QByteArray url = UnicodeToAnsi(CheckRootUrlSuffix(RootUrl) + URI);
    if (!query.isEmpty()) {
        url.reserve(url.size() + 1 + query.size());
        url += '?';
        url += query;
    }
    return url;
}

QByteArray TzqNet::BuildUrl(const QString &RootUrl, const QString &URI)
{
    return UnicodeToAnsi(CheckRootUrlSuffix(RootUrl) + (URI.startsWith(QLatin1Char('/')) ? URI.mid(1) : URI));
}

QByteArray TzqNet::BuildUrl(bool HTTPS, const QString &Host, qint32 Port, const QString &URI,
                            const QStringList &Parameters, TzqEncoding Encoding)
{
    QByteArray url = schemeHostPort(HTTPS, Host, Port);
    // Without a URI the result ends after host and port, with neither slash nor query.
    if (URI.isEmpty())
        return url;
    url += UnicodeToAnsi(URI.startsWith(QLatin1Char('/')) ? URI : QLatin1Char('/') + URI);
    const QByteArray query = TzqCipher::EncodeUrlParams(Parameters, cipherEncodingOf(Encoding));
    if (!query.isEmpty())
        url += '?' + query;
    return url;
}

QByteArray TzqNet::BuildUrl(bool HTTPS, const QString &Host, qint32 Port, const QByteArray &URI)
{
    // URI is appended byte for byte behind the slash, so it must come already escaped and without
    // a leading slash of its own.
    return schemeHostPort(HTTPS, Host, Port) + '/' + URI;
}

QString TzqNet::CheckRootUrlSuffix(const QString &Url)
{
    // An empty root stays empty; a lone "/" would turn a relative address into an absolute path.
    if (Url.isEmpty() || Url.endsWith(QLatin1Char('/')))
        return Url;
    return Url + QLatin1Char('/');
}

bool TzqNet::IsHTTPSUrl(const QString &AUrl)
{
    return AUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString TzqNet::GetServerFromUrl(const QString &AUrl)
{
    const QString hostPort = hostPortOf(AUrl);
    const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
    return colon < 0 ? hostPort : hostPort.left(colon);
}

quint16 TzqNet::GetPortFromUrl(const QString &AUrl)
{
    const QString hostPort = hostPortOf(AUrl);
    const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
    // 0 tells the caller that the URL names no port; no default is filled in from the scheme.
    if (colon < 0)
        return 0;
    return quint16(TzqConversion::StrToInt(hostPort.mid(colon + 1), 0));
}

QString TzqNet::GetPathFromUrl(const QString &AUrl)
{
    const QString rest = afterScheme(AUrl);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral("/") : rest.mid(slash);
}

TzqUrlParams TzqNet::ParseUrlParams(const QByteArray &UrlParamStr, TzqEncoding &Encoding)
{
    TzqCipherEncoding met = zqCIPHENC_None;
    const TzqCipherUrlParams decoded = TzqCipher::DecodeUrlParams(UrlParamStr, met);
    TzqUrlParams result;
    result.reserve(decoded.size());
    for (const TzqCipherUrlParam &p : decoded)
        result.append({p.Param, p.Value, p.RawValue, TzqEncoding(int(p.Encoding))});
    // The encodings come back by number, the reverse of cipherEncodingOf. The value that Encoding
    // had on entry is not used.
    Encoding = TzqEncoding(int(met));
    return result;
}

QString TzqNet::GetUrlParamValue(const QString &Param, const TzqUrlParams &UrlParams, const QString &Default,
                                 bool RawValue)
{
    const TzqUrlParam *p = findParam(Param, UrlParams);
    // Default stands in for a missing parameter only; one that is present but empty gives its
    // empty value.
    if (!p)
        return Default;
    return RawValue ? AnsiToUnicode(p->RawValue) : p->Value;
}

QByteArray TzqNet::GetRawUrlParamValue(const QString &Param, const TzqUrlParams &UrlParams,
                                       const QByteArray &Default)
{
    const TzqUrlParam *p = findParam(Param, UrlParams);
    return p ? p->RawValue : Default;
}

bool TzqNet::UrlParamExists(const QString &Param, const TzqUrlParams &UrlParams)
{
    return findParam(Param, UrlParams) != nullptr;
}

// The kept "/" and ":" let scheme and path of an address pass, while "?", "&", "=" and "%" are
// escaped. Letters beyond ASCII become their UTF-8 bytes: "é" gives "%C3%A9".
QByteArray TzqNet::PercentEncode(const QString &Text)
{
    return percentEncodeKeeping(Text.toUtf8(), "-./:_~");
}

// Collects bytes first and reads them as UTF-8 only at the end, so a character spread over several
// escapes comes together: "%C3%A9" gives "é". A "+" stays a plus. A "%" without valid digits is
// kept as text, so "100%" passes unchanged.
QString TzqNet::PercentDecode(const QByteArray &Text)
{
    QByteArray out;
    out.reserve(Text.size());
    qsizetype i = 0;
    while (i < Text.size()) {
        const qsizetype at = Text.indexOf('%', i);
        if (at < 0) {
            out += QByteArrayView(Text).sliced(i);
            break;
        }
        out += QByteArrayView(Text).sliced(i, at - i);
        const QByteArrayView after = QByteArrayView(Text).sliced(at + 1);
        // The "%uXXXX" form holds one UTF-16 unit: "u" and four digits, hence five characters
        // behind the "%" and a step of six. "%u20AC" becomes the bytes E2 82 AC. With a bad digit,
        // control falls through to the two-digit test, which fails on the "u".
        if (after.size() >= 5 && (after[0] == 'u' || after[0] == 'U')) {
            const int unit = urlHexValue(after.sliced(1, 4));
            if (unit >= 0) {
                out += QString(QChar(char16_t(unit))).toUtf8();
                i = at + 6;
                continue;
            }
        }
        const int byte = after.size() >= 2 ? urlHexValue(after.first(2)) : -1;
        if (byte >= 0) {
            out += char(byte);
            i = at + 3;
        } else {
            // Only the "%" itself is passed over, so an escape right behind it is still found:
            // "%%41" gives "%A".
            out += '%';
            i = at + 1;
        }
    }
    return QString::fromUtf8(out);
}

// Keeps fewer characters than PercentEncode: "/", ":" and "~" are escaped too, so the result fits
// into a single path segment or value.
QByteArray TzqNet::EncodeUrlPart(const QByteArray &Url)
{
    return percentEncodeKeeping(Url, "-._");
}

QByteArray TzqNet::EncodeUrlPartW(const QString &Url)
{
    return TzqCipher::PercentEncode(Url.toUtf8());
}

QByteArray TzqNet::DecodeUrlPart(const QByteArray &Text)
{
    return TzqCipher::PercentDecode(Text);
}

bool TzqNet::CheckHTTPResponseCode(qint32 Code)
{
    // Whole-number division: 200 to 299 give 2. The code 0 of a transfer without an answer gives
    // false.
    return Code / 100 == 2;
}

QByteArray TzqNet::GetHttpRawHeaderValue(const QByteArray &Param, const QByteArray &Header)
{
    // headerValue takes the block first and the name second, the reverse of this method's order.
    return http::headerValue(Header, Param);
}

} // namespace zq
