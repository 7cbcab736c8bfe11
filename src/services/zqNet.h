#pragma once

// The network tools of the system. Stateless: every operation may run on any thread.

#include "text/zqGenerics.h"
#include "text/zqTypes_enums.h"
#include "text/zqTypes_records.h"

#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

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
};

} // namespace zq
