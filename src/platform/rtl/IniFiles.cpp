/*
 * The file is read once into a flat list of entries in file order, and the queries scan that list
 * from the front, which is why the first occurrence counts. Each section header adds an entry with
 * an empty ident, so that a section without values still exists. ReadBool goes through ReadInteger
 * and that through ReadString, so they share one look-up and one rule for missing values.
 */
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/IniFiles_p.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Logging.h"
#include "platform/rtl/StrUtils.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>

namespace zq::rtl {

QString decodeIniBytes(const QByteArray &bytes, IniEncoding *encoding)
{
    IniEncoding found = IniEncoding::Ansi;
    QString text;
    if (bytes.startsWith("\xFF\xFE")) {
        found = IniEncoding::Utf16LE;
        // The mark is cut off before decoding, two bytes here and three for UTF-8, so that it
        // cannot become part of the first line.
        text = QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        found = IniEncoding::Utf8;
        text = QStringDecoder(QStringDecoder::Utf8)(bytes.mid(3));
    } else {
        text = AnsiToUnicode(bytes);
    }
    if (encoding)
        *encoding = found;
    return text;
}

TIniFile::TIniFile(const QString &fileName) : m_fileName(fileName)
{
    load();
}

void TIniFile::load()
{
    m_entries.clear();
    m_readable = false;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcRtl) << "cannot read the ini file" << m_fileName << ":" << file.errorString();
        return;
    }
    m_readable = true;
    QString section;
    bool inSection = false;
    for (const QString &raw : decodeIniBytes(file.read(kMaxIniBytes)).split(u'\n')) {
        // Splitting at the line feed leaves the "\r" of a CR LF end on the line; trimming removes
        // it, without which the test for "]" would fail.
        const QString line = Trim(raw);
        if (line.startsWith(u'[')) {
            // A "[" line without its "]" ends the current section, and the values below it are
            // dropped up to the next complete header instead of being counted to the section
            // before.
            inSection = line.endsWith(u']');
            section = inSection ? Trim(line.mid(1, line.size() - 2)) : QString();
            if (inSection)
                m_entries.append({section, QString(), QString()});
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Needs at least one character before the "=": "a = b=c" gives the ident "a" and the value
        // "b=c", while "=x" is skipped.
        if (inSection && eq > 0 && !line.startsWith(u';'))
            m_entries.append({section, Trim(line.left(eq)), Trim(line.mid(eq + 1))});
    }
}

const TIniFile::Entry *TIniFile::find(const QString &section, const QString &ident) const
{
    // A null ident asks for the header entry. ValueExists and ReadString turn empty idents away
    // first, so a header is not taken for a value.
    for (const Entry &e : m_entries)
        if (SameText(e.section, section) && (ident.isNull() ? e.ident.isEmpty() : SameText(e.ident, ident)))
            return &e;
    return nullptr;
}

bool TIniFile::SectionExists(const QString &section) const
{
    return find(section, QString()) != nullptr;
}

bool TIniFile::ValueExists(const QString &section, const QString &ident) const
{
    return !ident.isEmpty() && find(section, ident) != nullptr;
}

QString TIniFile::ReadString(const QString &section, const QString &ident, const QString &defaultValue) const
{
    const Entry *e = ident.isEmpty() ? nullptr : find(section, ident);
    return e ? e->value : defaultValue;
}

qint32 TIniFile::ReadInteger(const QString &section, const QString &ident, qint32 defaultValue) const
{
    return StrToIntDef(ReadString(section, ident, QString()), defaultValue);
}

bool TIniFile::ReadBool(const QString &section, const QString &ident, bool defaultValue) const
{
    // Any number but 0 is true, so "-1" and "7" are too; a word such as "yes" is no number and
    // gives the default.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

} // namespace zq::rtl
