#include "text/zqStrings.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/HtmlText.h"
#include "text/Logging.h"
#include "text/zqStrings_p.h"

using namespace zq::rtl;

namespace zq {

using namespace text_p;

namespace {

// The value of the escape "=XY" at i (the "="), -1 when the two characters there are no hexadecimal number.
int escapeValue(const QByteArray &s, qsizetype i)
{
    if (i + 2 >= s.size())
        return -1;
    const int hi = HexDigitValue(QLatin1Char(s[i + 1]));
    const int lo = HexDigitValue(QLatin1Char(s[i + 2]));
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// What the simple decoder makes of the escape of value v: -2 keeps the escape as it is,
// -1 removes it, anything else is the byte.
int simpleEscape(int v)
{
    if (v < 0x20 || v == 0x2C)
        return -1;
    if (v == 0x20 || v == 0x2E || v == 0x3D || v == 0x7E)
        return v;
    if (v >= 0x7F && v != 0xDD && v != 0xED && v != 0xFD)
        return v;
    return -2;
}

} // namespace

QByteArray TzqStrings::ReplaceQuotedPrintableSimple(const QByteArray &Content)
{
    // One pass: an "=3D" that becomes "=" never starts another escape, and it is
    // never taken for the start of a soft line break.
    QByteArray out;
    out.reserve(Content.size());
    for (qsizetype i = 0; i < Content.size(); ++i) {
        const char c = Content[i];
        if (c != '=') {
            out += c;
            continue;
        }
        if (i + 2 < Content.size() && Content[i + 1] == '\r' && Content[i + 2] == '\n') {
            i += 2;
            continue;
        }
        const int v = escapeValue(Content, i);
        const int decoded = v < 0 ? -2 : simpleEscape(v);
        if (decoded == -2) {
            out += c;
            continue;
        }
        if (decoded >= 0)
            out += char(decoded);
        i += 2;
    }
    return out;
}

QByteArray TzqStrings::ReplaceQuotedPrintable(const QByteArray &Content)
{
    QByteArray text = replaceAll(Content, "=\r\n", "");
    text = replaceAll(text, "=\n", "");
    text = replaceAll(text, "=\r", "");
    QByteArray out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype eq = text.indexOf('='); eq >= 0; eq = text.indexOf('=', from)) {
        out.append(text.constData() + from, eq - from);
        // Up to two characters; both must be hexadecimal digits, else all three are dropped.
        const qsizetype digits = qMin<qsizetype>(2, text.size() - eq - 1);
        int value = digits > 0 ? 0 : -1;
        for (qsizetype k = 1; k <= digits && value >= 0; ++k) {
            const int d = HexDigitValue(QLatin1Char(text[eq + k]));
            value = d < 0 ? -1 : value * 16 + d;
        }
        if (value >= 0)
            out += char(value);
        from = eq + 1 + digits;
    }
    out.append(text.constData() + from, text.size() - from);
    return out;
}

QString TzqStrings::HtmlToText(const QString &_html)
{
    try {
        return xml::HtmlToPlainText(_html);
    } catch (const Exception &) {
        // Too large to read: no text, as when the document cannot be read at all.
        ZQ_LOG_CAUGHT(lcText);
        return {};
    }
}

} // namespace zq
