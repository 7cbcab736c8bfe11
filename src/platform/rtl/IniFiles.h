#pragma once

// Reading ini files in the manner of the run-time library's ini file class over the system's
// profile functions: "[section]" lines open a section, "name=value" lines follow; section and
// value names compare without letter case and the first occurrence counts; lines beginning with
// ";" are comments. A value is the text after the first "=", trimmed.
//
// The text is UTF-16 LE or UTF-8 when the file starts with that byte-order mark, else the ANSI
// code page (windows-1252). Only the first MiB of a file is read: ini files are small, and a
// large file is not one.

#include <QtCore/QList>
#include <QtCore/QString>

namespace zq::rtl {

class TIniFile
{
public:
    // Reads the file once; a missing or unreadable file reads as empty (logged on zq.rtl).
    explicit TIniFile(const QString &fileName);

    QString FileName() const { return m_fileName; }
    // Whether the file could be read.
    bool Readable() const { return m_readable; }

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &ident) const;
    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) const;
    // Decimal, or hexadecimal after "$", "x" or "0x"; the default for anything else.
    qint32 ReadInteger(const QString &section, const QString &ident, qint32 defaultValue) const;
    // ReadInteger with the default's 0 or 1, not 0.
    bool ReadBool(const QString &section, const QString &ident, bool defaultValue) const;

    // Writes the value as the profile functions write it: the first line of the ident in the first
    // section of that name is replaced (the name keeps its case), else a line is added at the end
    // of the section, else the section is added at the end of the file (created when missing).
    // The file keeps its encoding; new lines end with CR LF; the file is replaced only once the
    // whole text is written. False, changing nothing, for a file that cannot be read or written,
    // a file larger than what is read, and for a section, ident or value that would read back as
    // something else (line breaks; "]" in a section; "=", or a leading ";" or "[", in an ident).
    bool WriteString(const QString &section, const QString &ident, const QString &value);

private:
    struct Entry
    {
        QString section;
        QString ident; // empty for the line that opens the section
        QString value;
    };
    const Entry *find(const QString &section, const QString &ident) const;
    void load();

    // Only this much of a file is read (and a larger one is never written).
    static constexpr qint64 kMaxIniBytes = 1 << 20;

    QString m_fileName;
    bool m_readable = false;
    QList<Entry> m_entries;
};

} // namespace zq::rtl
