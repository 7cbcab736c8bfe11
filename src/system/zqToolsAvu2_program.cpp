// Program information, embedded resources, data-link files, the quick debug
// log and start parameters.

#include "system/zqToolsAvu2.h"

#include "platform/db/Database.h"
#include "platform/os/Arguments.h"
#include "platform/os/Desktop.h"
#include "platform/os/Process.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/StrUtils.h"
#include "system/Logging.h"
#include "system/zqSystemFolder.h"
#include "system/zqVersionTools.h"
#include "text/zqTypes.h"
#include "zqBuildInfo.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QThread>

using namespace zq::rtl;

namespace zq {

namespace {

// Shared failure value: GetFileInfo writes it into the record's fields, and the version and field
// getters return it when GetFileInfo reports False.
const QString kUnknown = QStringLiteral("Unknown");

void setAllFields(TzqFileInfo &info, const QString &value)
{
    // Positional initialisation, so the ten values have to match the members of TzqFileInfo; a
    // member added to the record would keep its default here until this list grows too.
    info = TzqFileInfo{value, value, value, value, value, value, value, value, value, value};
}

// One of the strings a program of the system embeds for its file information; empty
// when the program carries none (zq_program_strings in the build).
QString embeddedProgramString(const QString &name)
{
    QFile resource(QStringLiteral(":/zq/program/") + name);
    // Asked before opening so that a program without the string gives an empty result silently,
    // while one that exists but cannot be read is logged.
    if (!resource.exists())
        return {};
    if (!resource.open(QIODevice::ReadOnly)) {
        qCWarning(lcSystem) << "cannot read the program's" << name << resource.errorString();
        return {};
    }
    return Trim(QString::fromUtf8(resource.readAll()));
}

// The running program's strings: an ELF file carries no version resource, so the
// description and copyright come from the program's embedded strings.
TzqFileInfo runningProgramInfo()
{
    // LegalTrademarks and Comment are not assigned below and keep the record's defaults.
    TzqFileInfo info;
    info.FileDescription = embeddedProgramString(QStringLiteral("FileDescription"));
    info.LegalCopyright = embeddedProgramString(QStringLiteral("LegalCopyright"));
    // Both name fields are taken from the path of the running program, not from a build constant,
    // so they follow the file's name on disk.
    const QString file = QFileInfo(os::RunningProgramPath()).fileName();
    info.CompanyName = QStringLiteral("talvo");
    info.ProductName = QStringLiteral(ZQ_PRODUCT_NAME);
    info.FileVersion = QStringLiteral(ZQ_VERSION_STRING);
    info.ProductVersion = QStringLiteral(ZQ_VERSION_STRING);
    info.InternalName = file;
    info.OriginalFilename = file;
    return info;
}

// One field of the running program's version strings, "Unknown" without them.
QString runningProgramField(QString TzqFileInfo::*field)
{
    TzqFileInfo info;
    if (!TzqTools::GetFileInfo(TzqTools::GetModuleFileName(), info))
        return kUnknown;
    return info.*field;
}

// Whether a connection string names a password (or cannot be read, and so may hold one).
bool holdsPassword(const QString &connectionString)
{
    try {
        const db::ConnectionString cs = db::ConnectionString::Parse(connectionString);
        // A key that is present with an empty value counts as no password.
        return !cs.Value(QStringLiteral("Password")).isEmpty() || !cs.Value(QStringLiteral("PWD")).isEmpty();
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return true;
    }
}

// Makes up to ten attempts with a pause of 100 ms after each failed one, so it can block the
// calling thread for about a second before it gives up. A file that is already gone counts as
// deleted.
bool deleteWithRetries(const QString &fileName)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!QFileInfo::exists(fileName) || QFile::remove(fileName))
            return true;
        QThread::msleep(100);
    }
    qCWarning(lcSystem) << "cannot delete" << fileName;
    return false;
}

} // namespace

// --- Program information -----------------------------------------------------------

bool TzqTools::GetFileInfo(const QString &FileName, TzqFileInfo &FileInfo)
{
    // Has to come before the resource is read: the running ELF file has no version resource and
    // would otherwise end in the failure branch below.
    if (os::IsRunningProgram(FileName)) {
        FileInfo = runningProgramInfo();
        return true;
    }
    TzqVersionResource resource;
    if (!TzqVersionTools::ReadVersionResource(FileName, resource)) {
        // The record is overwritten on failure as well, so a caller that ignores the result sees
        // "Unknown" and not values left from an earlier call.
        setAllFields(FileInfo, kUnknown);
        return false;
    }
    // From here on an absent string is empty, not "Unknown". A resource that lists no translations
    // still counts as success, with all ten fields empty.
    setAllFields(FileInfo, QString());
    const QStringList translations = resource.TranslationKeys();
    if (translations.isEmpty())
        return true;
    // Looks in the first listed translation alone; a string missing there stays empty even if
    // another translation has it.
    const auto read = [&](const char *name) {
        const TzqVersionResource::Entry *entry =
            resource.Find(translations.first(), QString::fromLatin1(name));
        return entry ? Trim(entry->Value) : QString();
    };
    FileInfo.CompanyName = read("CompanyName");
    FileInfo.FileDescription = read("FileDescription");
    FileInfo.FileVersion = read("FileVersion");
    FileInfo.InternalName = read("InternalName");
    FileInfo.LegalCopyright = read("LegalCopyright");
    FileInfo.LegalTrademarks = read("LegalTrademarks");
    FileInfo.OriginalFilename = read("OriginalFilename");
    FileInfo.ProductName = read("ProductName");
    FileInfo.ProductVersion = read("ProductVersion");
    FileInfo.Comment = read("Comment");
    return true;
}

QString TzqTools::GetProgramVersion()
{
    return GetProgramVersion(GetModuleFileName());
}

QString TzqTools::GetProgramVersion(const QString &FileName)
{
    TzqFileInfo info;
    if (!GetFileInfo(FileName, info))
        return kUnknown;
    return info.ProductVersion + QStringLiteral(" (build ") + GetFileBuild(FileName) + u')';
}

bool TzqTools::GetProgramVersion(const QString &FileName, quint16 &Major, quint16 &Minor, quint16 &Revision,
                                 quint16 &Build)
{
    // These numbers come from the fixed file version, which is stored apart from the
    // ProductVersion string used by the text overload, so the two can differ.
    return TzqVersionTools::GetInternalFileVersion(FileName, Major, Minor, Revision, Build);
}

// Gives the whole four-part file version as text, not the fourth number alone.
QString TzqTools::GetFileBuild(const QString &FileName)
{
    return QString::fromLatin1(TzqVersionTools::GetInternalFileVersionStr(FileName));
}

QString TzqTools::GetProgramCopyright()
{
    return runningProgramField(&TzqFileInfo::LegalCopyright);
}

QString TzqTools::GetProgramCopyrightString()
{
    return GetProgramCopyright();
}

QString TzqTools::GetProgramProductString()
{
    return runningProgramField(&TzqFileInfo::ProductName);
}

QString TzqTools::GetProgramDescription()
{
    return runningProgramField(&TzqFileInfo::FileDescription);
}

QString TzqTools::GetModuleFileName()
{
    return os::RunningProgramPath();
}

QString TzqTools::GetModuleFileNameInfo()
{
    return GetModuleFileName();
}

QString TzqTools::GetResource(const QString &Name, const QString &DType)
{
    // The type is the folder and the name the file: "SQL" and "Init" give ":/SQL/Init". A missing
    // resource raises EResNotFound, unlike the embedded program strings, which come back empty,
    // and the bytes are decoded as ANSI where those are UTF-8.
    QFile resource(QStringLiteral(":/") + DType + u'/' + Name);
    if (!resource.open(QIODevice::ReadOnly))
        throw EResNotFound(QStringLiteral("Resource %1 not found").arg(Name));
    return AnsiToUnicode(resource.readAll());
}

// --- Data-link files ---------------------------------------------------------------

bool TzqTools::CreateUDLFile(const QString &FileName, const QString &ConStr)
{
    const QString text =
        QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n") + ConStr +
        QStringLiteral("\r\n");
    // Byte order mark of UTF-16 little endian. The loop below then writes each unit low byte
    // first, whatever the machine's own order: "A" (0x0041) becomes 41 00.
    QByteArray bytes("\xFF\xFE");
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    // QSaveFile collects the text in a temporary file and puts it in place at commit, so a failure
    // at any step leaves an existing file of that name as it was.
    QSaveFile file(FileName);
    bool ok = file.open(QIODevice::WriteOnly);
    // The owner alone may read a password; set before the text is written.
    if (ok && holdsPassword(ConStr))
        ok = file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The commit is reached only after a complete write; a short write falls through to the
    // exception and the temporary file is dropped.
    ok = ok && file.write(bytes) == bytes.size() && file.commit();
    if (!ok)
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
    // Success is the only value returned; failures reach the caller as EFCreateError.
    return true;
}

QString TzqTools::GetConnectionstringFromUdlFile(const QString &FileName)
{
    const TIniFile file(FileName);
    if (!file.Readable())
        return QString();
    // The connection string is read as an ini entry: in "Provider=X;Data Source=Y" the key is
    // Provider and the rest its value, so the key is put back in front. A readable file without
    // that key gives the bare "Provider=", an unreadable one an empty string.
    return QStringLiteral("Provider=") +
           file.ReadString(QStringLiteral("oledb"), QStringLiteral("Provider"), QString());
}

QString TzqTools::EditUDLFile(const QString &FileName, bool Temp)
{
    try {
        // Creates an empty file so that the read below has something to open. Failure is just
        // logged, and the edit goes on with an empty string.
        if (!QFileInfo::exists(FileName)) {
            QFile blank(FileName);
            if (!blank.open(QIODevice::WriteOnly))
                qCWarning(lcSystem) << "cannot create" << FileName << ":" << blank.errorString();
        }
        QString connectionString = GetConnectionstringFromUdlFile(FileName);
        // The bare key means that the file holds no connection string, so the editor starts with
        // empty text.
        if (connectionString == u"Provider=")
            connectionString.clear();
        // The file is rewritten only when the editor returns True; otherwise its contents stay as
        // they were.
        if (os::CurrentDesktop()->EditConnectionString(connectionString))
            CreateUDLFile(FileName, connectionString);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
    }
    // The result is read back from the file, not taken from the editor, so after a cancelled edit
    // or a caught error the caller gets what the file holds. This has to happen before a temporary
    // file is deleted.
    const QString result = GetConnectionstringFromUdlFile(FileName);
    if (Temp)
        deleteWithRetries(FileName);
    return result;
}

QString TzqTools::EditConnectionString(const QString &ConnectionString)
{
    // The new id in the name keeps simultaneous edits from sharing a file.
    const QString fileName =
        QDir::tempPath() + QStringLiteral("/zqconstr-") + CreateId().toString() + QStringLiteral("~~~.udl");
    try {
        CreateUDLFile(fileName, ConnectionString);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        // When the temporary file cannot be written the caller gets an empty string, not the text
        // it passed in.
        return QString();
    }
    // Temp is True, so EditUDLFile removes the file once it has read the result back.
    return EditUDLFile(fileName, true);
}

// --- Quick debug log ---------------------------------------------------------------

bool TzqTools::qdl(const Variant &Data, const QString &OtherLogFile)
{
    try {
        // The file name is appended directly, so the folder text has to end in a separator. A
        // caller's own path is used as it stands.
        const QString fileName =
            OtherLogFile.isEmpty() ? InstalledSystemFolder() + QStringLiteral("qdl.log") : OtherLogFile;
        const QString line = u'[' + FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss-zzz"), Now()) +
                             QStringLiteral("] ") + TzqTypes::VarToStr(Data) + QStringLiteral("\r\n");
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            qCWarning(lcSystem) << "cannot write the quick debug log" << fileName << ":"
                                << file.errorString();
            return false;
        }
        // Converted before writing because the check compares bytes, whose number can differ from
        // the number of characters in the line.
        const QByteArray bytes = UnicodeToAnsi(line);
        return file.write(bytes) == bytes.size();
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        // Exceptions end here as False, so a debug line cannot interrupt the code that writes it.
        return false;
    }
}

// --- Start parameters --------------------------------------------------------------

Variant TzqTools::GetStartParam(const QString &Name, const Variant &Default, const QByteArray &Prefix,
                                quint16 ResultType)
{
    // Name is upper-cased here and so is the whole left side of each argument, but Prefix is used
    // as given; it has to come without lower-case letters to match. Prefix "/" and Name "Server"
    // find "/server=abc" and yield "abc".
    const QString key = AnsiToUnicode(Prefix) + UpperCaseStr(Name);
    const QStringList arguments = os::StartArguments();
    // Starts at 1 because the first entry is by convention the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Splits at the first "=", so the value may contain more of them: "/FILTER=a=b" gives
        // "a=b".
        const qsizetype eq = argument.indexOf(u'=');
        const QString name = eq < 0 ? QString() : UpperCaseStr(argument.left(eq));
        if (name != key)
            continue;
        // varNull as ResultType means that the value takes the type of Default. The first matching
        // argument decides, and later ones with the same name are not looked at.
        const quint16 type = ResultType == varNull ? TzqTypes::GetVarType(Default) : ResultType;
        return TzqTypes::StrToVarExt(argument.mid(eq + 1), type);
    }
    // Returned as passed in, without conversion to ResultType.
    return Default;
}

} // namespace zq
