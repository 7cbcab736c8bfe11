/*
 * A write reads the whole file again, edits it as a list of lines and saves it in the encoding it
 * was found in, so comments, blank lines and unknown lines survive. The scan looks for the section
 * and then the ident, and ends in one of three ways: a line replaced, a line inserted into the
 * section, or a new section appended. Afterwards the entries are loaded anew, so later reads see
 * the file's new state.
 */
#include "platform/rtl/CodePages.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/IniFiles_p.h"
#include "platform/rtl/Logging.h"
#include "platform/rtl/StrUtils.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QStringEncoder>

namespace zq::rtl {

namespace {

bool hasLineBreak(const QString &s)
{
    return s.contains(u'\r') || s.contains(u'\n');
}

// Texts a write may carry without reading back as other lines or other names.
bool writable(const QString &section, const QString &ident, const QString &value)
{
    // Checked in its trimmed form because it is written trimmed: " ;x" would otherwise pass and
    // read back as a comment.
    const QString name = Trim(ident);
    return !hasLineBreak(section) && !section.contains(u']') && !hasLineBreak(ident) && !name.isEmpty() &&
           !name.contains(u'=') && !name.startsWith(u';') && !name.startsWith(u'[') && !hasLineBreak(value);
}

} // namespace

bool TIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    if (!writable(section, ident, value)) {
        qCWarning(lcRtl) << "ini value not written: the section, name or value holds a line break or"
                         << "a character of the file's syntax" << m_fileName;
        return false;
    }
    QByteArray bytes;
    QFile in(m_fileName);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly)) {
            qCWarning(lcRtl) << "cannot read the ini file" << m_fileName << ":" << in.errorString();
            return false;
        }
        // Asks for one byte beyond the limit, which tells a file of exactly the limit from a
        // larger one. Writing back a text that was cut off would lose the rest of the file.
        bytes = in.read(kMaxIniBytes + 1);
        if (bytes.size() > kMaxIniBytes) {
            qCWarning(lcRtl) << "ini file too large to be written:" << m_fileName;
            return false;
        }
        // Closed before saving, since on Windows an open handle can keep the file from being
        // replaced.
        in.close();
    }
    IniEncoding encoding = IniEncoding::Ansi;
    // A missing file leaves bytes empty and so is created as ANSI, without a mark.
    const QString text = decodeIniBytes(bytes, &encoding);

    // Lines keep their own ends; only lines this write adds end with CR LF.
    QStringList lines = text.split(u'\n');
    const bool endsWithBreak = text.isEmpty() || text.endsWith(u'\n');
    // "a\nb\n" splits into "a", "b" and an empty piece that is no line; left in, it would put a
    // blank line before an appended section. An empty text also splits into one such piece.
    if (endsWithBreak)
        lines.removeLast();
    const QString pair = Trim(ident) + u'=' + value;
    qsizetype sectionLine = -1;
    qsizetype lastInSection = -1;
    bool done = false;
    for (qsizetype i = 0; i < lines.size() && !done; ++i) {
        const QString line = Trim(lines.at(i));
        if (line.startsWith(u'[')) {
            if (sectionLine >= 0)
                break; // past the section
            if (line.endsWith(u']') && SameText(Trim(line.mid(1, line.size() - 2)), section)) {
                sectionLine = i;
                lastInSection = i;
            }
            continue;
        }
        if (sectionLine < 0)
            continue;
        // Blank lines do not count, so a new value goes above the gap before the next section:
        // with "[A]", "x=1", "" and "[B]" lastInSection is 1 and the pair is inserted at 2.
        if (!line.isEmpty())
            lastInSection = i;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && !line.startsWith(u';') && SameText(Trim(line.left(eq)), Trim(ident))) {
            // The split removed only the line feed, so the "\r" is still on the raw line and must
            // be put back for the line to keep its end.
            const bool cr = lines.at(i).endsWith(u'\r');
            lines[i] = Trim(line.left(eq)) + u'=' + value + (cr ? QStringLiteral("\r") : QString());
            done = true;
        }
    }
    if (!done) {
        if (sectionLine >= 0) {
            lines.insert(lastInSection + 1, pair + u'\r');
        } else {
            if (!endsWithBreak && !lines.isEmpty())
                lines.last() += u'\r'; // the old last line gets its line end
            lines << u'[' + section + QStringLiteral("]\r") << pair + u'\r';
        }
    }
    QString out = lines.join(u'\n');
    // Added lines carry only their "\r" and need the line feed here when they come last. A
    // replacement leaves a file without a final line end as it was.
    if (endsWithBreak || !done)
        out += u'\n';

    QByteArray encoded;
    switch (encoding) {
    case IniEncoding::Utf16LE:
        encoded = QByteArray("\xFF\xFE") + QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(out));
        break;
    case IniEncoding::Utf8:
        encoded = QByteArray("\xEF\xBB\xBF") + out.toUtf8();
        break;
    case IniEncoding::Ansi:
        encoded = UnicodeToAnsi(out);
        break;
    }
    QSaveFile file(m_fileName);
    // Leaving before a successful commit discards the temporary file and keeps the old one.
    if (!file.open(QIODevice::WriteOnly) || file.write(encoded) != encoded.size() || !file.commit()) {
        qCWarning(lcRtl) << "cannot write the ini file" << m_fileName << ":" << file.errorString();
        return false;
    }
    // Also makes Readable true for a file that this write has just created.
    load();
    return true;
}

} // namespace zq::rtl
