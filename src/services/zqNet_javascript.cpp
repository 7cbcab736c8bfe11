#include "services/zqNet.h"

#include "platform/rtl/StrUtils.h"

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {

namespace {

// Characters after which a "/" begins a regular-expression literal rather than a division.
constexpr QStringView kRegexLeaders = u"*(,=:[!&|?+-~{;";

bool endsWithWord(QStringView code, QStringView word)
{
    if (!code.endsWith(word))
        return false;
    if (code.size() == word.size())
        return true;
    // The character before must not belong to an identifier, so "myreturn" and "$return" do not
    // count as the word "return".
    const QChar before = code[code.size() - word.size() - 1];
    return !before.isLetterOrNumber() && before != u'_' && before != u'$';
}

bool regexMayStartAfter(QStringView code)
{
    // Blanks are ignored when looking back: after "x = " the last character is "=", so a regular
    // expression may start, while after "x = a " it is "a" and the slash divides.
    code = code.trimmed();
    if (code.isEmpty())
        return true;
    return kRegexLeaders.contains(code.back()) || endsWithWord(code, u"return");
}

// A line break after this output carries no meaning, so a blank may stand for it: the
// statement goes on (or has ended with ";"), and no automatic semicolon can fall there.
bool joinsWithBlank(QStringView out)
{
    if (out.isEmpty())
        return true;
    const QChar last = out.back();
    if (last == u'+' || last == u'-')
        return !(out.size() >= 2 && out[out.size() - 2] == last); // "x++" may end a statement
    return QStringView(u";{(,[=:?&|!~*%^<>").contains(last);
}

// One instance serves one script, with lines added in source order. After addLine returns false
// its state is only partly updated, so the instance must be dropped.
class ScriptMinifier
{
public:
    // False when the line cannot be minified safely.
    bool addLine(QStringView line)
    {
        QString out;
        bool inSingle = false, inDouble = false, inRegex = false, inClass = false;
        const qsizetype n = line.size();
        // Looking past the end gives a null character, which matches none of the tested ones, so
        // the lookahead needs no bounds checks.
        const auto at = [&](qsizetype i) { return i < n ? line[i] : QChar(); };
        for (qsizetype i = 0; i < n;) {
            const QChar c = line[i];
            if (m_inKept) {
                if (c == u'*' && at(i + 1) == u'/') {
                    m_kept += u"*/"_s;
                    // The kept comment gets lines of its own, so the code on either side does not
                    // run into it.
                    out += u"\r\n"_s + m_kept + u"\r\n"_s;
                    m_kept.clear();
                    m_inKept = false;
                    i += 2;
                } else {
                    m_kept += c;
                    ++i;
                }
                continue;
            }
            if (m_inBlock) {
                if (c == u'*' && at(i + 1) == u'/') {
                    m_inBlock = false;
                    i += 2;
                } else {
                    ++i;
                }
                continue;
            }
            if (inSingle || inDouble || inRegex) {
                out += c;
                ++i;
                if (c == u'\\') {
                    if (i >= n)
                        return false; // a line continuation
                    // The escaped character is copied unseen, so an escaped quote or slash does
                    // not end the literal.
                    out += line[i++];
                } else if (inSingle && c == u'\'') {
                    inSingle = false;
                } else if (inDouble && c == u'"') {
                    inDouble = false;
                } else if (inRegex && c == u'[') {
                    inClass = true;
                } else if (inRegex && c == u']') {
                    // Inside a character class a slash is ordinary: in /[/]/ only the last slash
                    // closes the expression.
                    inClass = false;
                } else if (inRegex && c == u'/' && !inClass) {
                    inRegex = false;
                    m_regexJustEnded = true;
                }
                continue;
            }
            if (c == u'`')
                return false; // template literals may span lines and hold anything
            if (c == u'/' && at(i + 1) == u'*') {
                if (at(i + 2) == u'!') {
                    m_inKept = true;
                    m_kept = u"/*!"_s;
                    i += 3;
                } else {
                    // The comment still parts the tokens on either side.
                    m_inBlock = true;
                    if (!out.endsWith(u' '))
                        out += u' ';
                    i += 2;
                }
                continue;
            }
            if (c == u'/' && at(i + 1) == u'/')
                break;
            if (c == u'/') {
                // The flag matters at the start of a line, where out is empty and a slash would
                // pass for a regular expression. After a line ending in /a/, a next line "/ 2" is
                // thus read as a division.
                if (!m_regexJustEnded && regexMayStartAfter(out)) {
                    inRegex = true;
                    inClass = false;
                }
            } else if (c == u'\'') {
                inSingle = true;
            } else if (c == u'"') {
                inDouble = true;
            } else if (kRegexLeaders.contains(c) ||
                       (c == u'n' && endsWithWord(QString(out + c), u"return"))) {
                m_regexJustEnded = false;
            }
            out += c;
            ++i;
        }
        if (inSingle || inDouble || inRegex)
            return false; // no literal runs past its line: the scan has lost its way
        if (m_inKept) {
            m_kept += u"\r\n"_s;
            return true;
        }
        out = Trim(out);
        if (!out.isEmpty()) {
            if (!m_result.isEmpty())
                m_result += joinsWithBlank(m_result) ? u" "_s : u"\r\n"_s;
            m_result += out;
        }
        return true;
    }

    QString result() const
    {
        QString r = m_result;
        if (m_inKept) // an unterminated kept comment stays as written
            r += u"\r\n"_s + m_kept;
        return TrimRight(r);
    }

private:
    QString m_result, m_kept;
    bool m_inBlock = false, m_inKept = false, m_regexJustEnded = false;
};

} // namespace

QString TzqNet::CompressJavaScript(const QString &JavaScript)
{
    TStringList lines;
    lines.SetTextStr(JavaScript);
    ScriptMinifier minifier;
    for (qint32 i = 0; i < lines.Count(); ++i)
        if (!minifier.addLine(Trim(lines[i])))
            return JavaScript;
    return minifier.result();
}

} // namespace zq
