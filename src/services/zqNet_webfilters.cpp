/*
 * Prepares text for web pages and XML: a test and quoting against script injection, shrinking of
 * CSS, filling of style placeholders and escaping for XML. XSSProtection first compares a
 * normalised copy of the text with a token list and then, on request, quotes the original; the
 * copy is used for nothing but the test. The other three methods depend neither on it nor on each
 * other. PrepareXMLString changes its argument in place, while the rest return their result.
 */
#include "services/zqNet.h"

#include "services/Logging.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {

namespace {

const QString kXssError = u"found possible XSS attack!"_s;

const QString kShortAttackList =
    u"\"&{\",\"script:\",\"javascript\",\"<script\",\"document.cookie\",\"base64\",\".fromCharCode\",\"<applet\",\"redirect3\",\"$_get[\""_s;
const QString kFullAttackList =
    u"\"document.cookie\",\"base64\",\".fromCharCode\",\"<applet\",\"<body\",\"<embed\",\"<frame\",\"<html\","
    u"\"<iframe\",\"<img\","
    u"\"<style\",\"<layer\",\"<link\",\"<ilayer\",\"<meta\",\"<object\",\"<table\",\"SRC=\",\"<svg/"
    u"\",\"onload\",\"script:\","
    u"\"javascript\",\"<script\",\"redirect3\",\"<metahttp-equiv\",\"set-cookie\",\"charset\",\"href=\",\"$_get[\""_s;

// The comparison copy of a text: character references decoded, zeros, ";" and "&" dropped,
// blanks removed, upper case. Empty when nothing but blanks is left.
QString normaliseForTokens(const QString &text)
{
    QString s = text;
    // Padding zeros go before the decoding, longest runs first, so "&#0000106;" ends up as "#106"
    // and then as "j". Zero runs in ordinary text vanish as well, which touches this copy only.
    for (const QString &zeros : {u"00000"_s, u"0000"_s, u"000"_s, u"00"_s})
        s.remove(zeros);
    s.remove(u';');
    s.remove(u'&');
    // Lower case here lets "#X6A" match the "#x6a" that decode searches for.
    s = LowerCaseStr(s);
    const auto decode = [&s](int code, bool withZero) {
        const QString ch{QChar(char16_t(code))};
        const QString dec = QString::number(code), hex = u"%1"_s.arg(code, 2, 16, QChar(u'0'));
        s.replace(u"#"_s + dec, ch);
        if (withZero)
            s.replace(u"#0"_s + dec, ch);
        s.replace(u"#x"_s + hex, ch);
    };
    // Codes 35 to 90 run from "#" to "Z", the second loop covers the small letters. As 35 comes
    // first, a "#" it yields can begin a reference for a later round: "#3574" turns into "#74" and
    // then into "J".
    for (int code = 35; code <= 90; ++code)
        decode(code, true);
    for (int code = 97; code <= 122; ++code)
        decode(code, false);
    if (Trim(s).isEmpty())
        return QString();
    s = UpperCaseStr(Trim(s));
    s.remove(u' ');
    return s;
}

// Looks for each token as a substring of the normalised text, so a longer word that contains one
// counts too. "java&#115;cript" is first reduced to "java#115cript", then decoded and raised to
// "JAVASCRIPT", which matches.
bool holdsAttackToken(const QString &text, const QString &tokenList)
{
    const QString normalised = normaliseForTokens(text);
    if (normalised.isEmpty())
        return false;
    TStringList tokens;
    tokens.SetCommaText(tokenList);
    for (qint32 i = 0; i < tokens.Count(); ++i) {
        const QString token = UpperCaseStr(Trim(tokens[i]));
        // An empty token is contained in every text and would flag all input, so it is skipped.
        if (!token.isEmpty() && normalised.contains(token))
            return true;
    }
    return false;
}

QString quoteHtml(const QString &text, const QString &allowedChars)
{
    // A blank list allows nothing, so all the characters handled below are quoted; otherwise those
    // in the list stay as they are.
    const bool allowAny = !Trim(allowedChars).isEmpty();
    const auto quoted = [&](QChar c) { return !allowAny || !allowedChars.contains(c); };
    // ";", "#" and "&" go through markers first, so the entities made for them are never
    // quoted again.
    struct Marked
    {
        QChar c;
        QString marker, entity;
    };
    const Marked marked[] = {
        {u';', u"<XSS_SEMICOLON>"_s, u"&#59;"_s},
        {u'#', u"<XSS_SHAPE>"_s, u"&#35;"_s},
        {u'&', u"<XSS_AND>"_s, u"&amp;"_s},
    };
    QString s = text;
    for (const Marked &m : marked)
        if (quoted(m.c))
            s.replace(m.c, m.marker);
    // The markers hold "<" and ">" themselves, so they must become entities before the table below
    // quotes those two characters.
    for (const Marked &m : marked)
        s.replace(m.marker, m.entity);
    const std::pair<QChar, QString> plain[] = {
        {u'"', u"&quot;"_s}, {u'\'', u"&#39;"_s}, {u'(', u"&#40;"_s}, {u')', u"&#41;"_s},
        {u'/', u"&#47;"_s},  {u'<', u"&lt;"_s},   {u'>', u"&gt;"_s},
    };
    for (const auto &[c, entity] : plain)
        if (quoted(c))
            s.replace(c, entity);
    return s;
}

} // namespace

QString TzqNet::XSSProtection(const QString &TestString, bool QuoteString, bool ErrorWhenQuote,
                              const QString &AllowedChars, bool FullTest, const QString &AttackFlags)
{
    // A caller's own list, in the same form of quoted items with commas, replaces both built-in
    // ones; FullTest then has no effect.
    const QString &tokens = !AttackFlags.isEmpty() ? AttackFlags
                            : FullTest             ? kFullAttackList
                                                   : kShortAttackList;
    if (holdsAttackToken(TestString, tokens))
        throw Exception(kXssError);
    if (!QuoteString)
        return TestString;
    const QString quoted = quoteHtml(TestString, AllowedChars);
    // Each entity is longer than the character it replaces, so growth proves that something was
    // quoted: "a<b" goes from 3 to 6 characters.
    if (ErrorWhenQuote && quoted.size() > TestString.size())
        throw Exception(kXssError);
    return quoted;
}

QString TzqNet::CompressCSS(const QString &CSS)
{
    // Kept comments wait behind numbered markers while the others are removed.
    QStringList kept;
    QString s = CSS;
    for (qsizetype start = s.indexOf(u"/*!"); start >= 0; start = s.indexOf(u"/*!", start)) {
        const qsizetype end = s.indexOf(u"*/", start);
        if (end < 0)
            break; // an unterminated comment stays as it is
        kept << s.mid(start, end + 2 - start);
        const QString marker = u"<###LicenseReplacer%1###>"_s.arg(kept.size());
        s.replace(start, end + 2 - start, marker);
        start += marker.size();
    }
    TStringList lines;
    lines.SetTextStr(s);
    QString joined;
    for (qint32 i = 0; i < lines.Count(); ++i)
        joined += Trim(lines[i]) + u' ';
    for (;;) {
        const qsizetype start = joined.indexOf(u"/*");
        const qsizetype end = start < 0 ? -1 : joined.indexOf(u"*/", start + 2);
        if (end < 0)
            break;
        joined.remove(start, end + 2 - start);
    }
    // The "###>" behind the number keeps marker 1 from matching the beginning of marker 11.
    for (qsizetype i = kept.size(); i >= 1; --i)
        joined.replace(u"<###LicenseReplacer%1###>"_s.arg(i), u"\r\n"_s + kept[i - 1] + u"\r\n"_s);
    return joined;
}

// Replaces each "[@name(default)]" by the dictionary's value for the upper-cased name, else by the
// default, else by nothing. Without an entry for BG, "[@bg(url(a.png))]" gives "url(a.png)": the
// first "(" ends the name and only the last ")" is cut off.
QByteArray TzqNet::ApplyStyle(const TzqStyleDictionary &StyleDefinition, const QByteArray &CSSorJavaScript)
{
    QByteArray s = CSSorJavaScript;
    qsizetype from = 0;
    for (qsizetype start = s.indexOf("[@", from); start >= 0; start = s.indexOf("[@", from)) {
        // The first "]" closes the placeholder, so a default cannot contain one. An unclosed
        // placeholder ends the loop and the rest stays as it is.
        const qsizetype close = s.indexOf(']', start);
        if (close < 0)
            break;
        const QByteArray inner = s.mid(start + 2, close - start - 2);
        const qsizetype paren = inner.indexOf('(');
        const QByteArray name = UpperCase(paren < 0 ? inner : inner.left(paren));
        QByteArray value = paren < 0 ? QByteArray() : inner.mid(paren + 1);
        if (value.endsWith(')'))
            value.chop(1);
        Variant styled;
        if (StyleDefinition.TryGetValue(AnsiToUnicode(name), styled))
            value = UnicodeToAnsi(VarToStr(styled));
        s.replace(start, close + 1 - start, value);
        // Values are inserted as they are: a placeholder inside one is not expanded again.
        from = start + value.size();
    }
    return s;
}

bool TzqNet::PrepareXMLString(QString &Data, bool IsCData)
{
    try {
        // Tabs and other control characters become blanks while line breaks stay. This is done for
        // CDATA too, because XML 1.0 forbids most control characters there as well.
        for (QChar &c : Data)
            if (c.unicode() < 32 && c != u'\n' && c != u'\r')
                c = u' ';
        if (!IsCData) {
            // The ampersand must go first, or those of the entities made below would be escaped
            // again.
            Data.replace(u'&', u"&amp;"_s);
            Data.replace(u'<', u"&lt;"_s);
            Data.replace(u'>', u"&gt;"_s);
            Data.replace(u'"', u"&quot;"_s);
            Data.replace(u'\'', u"&apos;"_s);
        }
        return true;
    } catch (const std::exception &e) {
        qCWarning(lcServices) << "preparing text for XML failed:" << e.what();
        // Data may be partly changed at this point, so after false its content is not to be relied
        // on.
        return false;
    }
}

} // namespace zq
