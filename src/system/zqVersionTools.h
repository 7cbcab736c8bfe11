#pragma once

#include "text/zqTypes_records.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace zq {

// The version resource of a PE file (an engine library built for Windows), as
// read from the file's bytes. Every offset in it comes from outside input and
// has been checked against the data.
struct TzqVersionResource
{
    struct Entry
    {
        QString Name;
        QString Value;
        qint64 ValueOffset = 0; // in the resource data
        qint32 Capacity = 0;    // characters the stored text occupies (without its terminator)
    };
    struct StringTable
    {
        QString Key; // language and code page, eight hexadecimal digits ("040904B0")
        QList<Entry> Strings;
    };

    bool HasFixedInfo = false;
    qint64 FixedInfoOffset = 0; // of VS_FIXEDFILEINFO in the resource data
    quint32 FileVersionMS = 0;
    quint32 FileVersionLS = 0;
    quint32 ProductVersionMS = 0;
    quint32 ProductVersionLS = 0;
    QList<quint32> Translations; // language in the low word, code page in the high word, as stored
    QList<StringTable> StringTables;

    // The string of one translation ("040904B0"), or null when absent.
    const Entry *Find(const QString &translation, const QString &name) const;
    // "\StringFileInfo\" keys of the translations listed under "\VarFileInfo\Translation".
    QStringList TranslationKeys() const;
};

// Four-part version numbers and the version resource of program files.
// Stateless; safe on any thread. Nothing here raises: failures give False, 0,
// "Unknown" or 0.0.0.0.
//
// The running program is an ELF file without a version resource: asking for
// the version of its own file gives the version the build was made with.
class TzqVersionTools
{
public:
    TzqVersionTools() = delete;

    static TzqVersion InitVersion();
    // "5.2" -> 5.2.0.0; parts after the fourth are ignored, unreadable ones are 0.
    static TzqVersion GetVersionFromStr(const QString &Version);
    static QString GetVersionStr(const TzqVersion &Version);
    // Each of the first four parts (missing ones count as 0) is a number >= 0.
    static bool IsValidVersionString(const QString &Version);
    // False for 0.0.0.0 and 99999.99999.99999.99999.
    static bool IsValidVersion(const TzqVersion &Version);
    static bool IsValidVersion(const QString &Version);
    // Numeric part by part, Major first; unknown when either side is 0.0.0.0.
    static TzqVersionComparison CompareVersions(const TzqVersion &TestVersion,
                                                const TzqVersion &ReferenceVersion);
    static TzqVersionComparison CompareVersions(const QString &TestVersion, const QString &ReferenceVersion);

    // The fixed file version of the file's version resource; all 0 and False
    // when the file is missing, is no PE file or has no version resource.
    static bool GetInternalFileVersion(const QString &FileName, quint16 &Major, quint16 &Minor,
                                       quint16 &Revision, quint16 &Build);
    static QByteArray GetInternalFileVersionStr(const QString &FileName); // "1.2.3.4" or "Unknown"
    static quint16 GetBuild(const QString &FileName);

    // Writes the version into the file version and the product version of the
    // fixed file information, in place; the file is replaced atomically.
    static bool ChangeInternalFileVersion(const QString &FileName, quint16 Major, quint16 Minor,
                                          quint16 Revision, quint16 Build);
    // Replaces one version string in every listed translation, in place: a
    // longer text is cut to the space of the old one, a missing string is not
    // created. Also sets the fixed file version to 1.1.1.1.
    static bool ChangeFileVersionInformation(const QString &FileName, const QString &Attribute,
                                             const QString &AttrValue);
    static bool ChangeFileVersionInformation(const QString &FileName, const TzqFileInfo &FileInfo);

    // The version resource (RT_VERSION, id 1, first language) of a PE image.
    static bool ReadVersionResource(const QByteArray &Image, TzqVersionResource &Resource);
    static bool ReadVersionResource(const QString &FileName, TzqVersionResource &Resource);
};

} // namespace zq
