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

private:
    struct Entry
    {
        QString section;
        QString ident; // empty for the line that opens the section
        QString value;
    };
    const Entry *find(const QString &section, const QString &ident) const;

    QString m_fileName;
    bool m_readable = false;
    QList<Entry> m_entries;
};

} // namespace zq::rtl
