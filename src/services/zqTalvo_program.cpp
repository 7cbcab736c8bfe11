// The running program's names, versions and copyright.

#include "services/zqTalvo.h"

#include "platform/os/Process.h"
#include "platform/rtl/StrUtils.h"
#include "system/zqToolsAvu2.h"
#include "system/zqVersionTools.h"
#include "text/zqTypes.h"

#include <QtCore/QFileInfo>

using namespace zq::rtl;

namespace zq {

namespace {

// What the build puts into the version strings until a release fills them in.
const QString kVersionPlaceholder = QString(28, u'#');

// The program's version strings; false when it has none.
bool programInfo(TzqFileInfo &info)
{
    // The record is only meaningful after true; callers test the result before they read a field.
    return TzqTools::GetFileInfo(os::RunningProgramPath(), info);
}

// Describes the program file, not the computer: a 32-bit program reports its own platform on a
// 64-bit system too.
QString programCpuText()
{
    return TzqTypes::GetCPUPlatformStr(TzqTools::GetExecutableCPUPlatform(os::RunningProgramPath()));
}

} // namespace

QString TzqTalvo::GetProgramVersionString()
{
    TzqFileInfo info;
    // The CPU is read separately from the version strings, so it can be named even when those are
    // missing.
    if (!programInfo(info))
        return QStringLiteral("unknown build (") + programCpuText() + u')';
    const QString product = info.ProductVersion;
    // Any one of three signs marks a development build: unfilled placeholders at the start, a
    // version starting "9999.9999.", or a blank text.
    const bool development = product.startsWith(kVersionPlaceholder) ||
                             product.startsWith(QStringLiteral("9999.9999.")) || Trim(product).isEmpty();
    return TzqTools::GetFileBuild(os::RunningProgramPath()) + QStringLiteral(" (") + programCpuText() +
           QStringLiteral(") ") +
           (development ? QStringLiteral("development build") : QStringLiteral("release ") + product);
}

QString TzqTalvo::GetProductVersion()
{
    TzqFileInfo info;
    if (!programInfo(info))
        return QStringLiteral("unknown");
    const QString product = info.ProductVersion;
    // The placeholder is searched for anywhere in the text, so a version that is only partly
    // filled in also counts as a development build.
    if (product.contains(kVersionPlaceholder) || product.contains(QStringLiteral("9999.9999.9999.9999")) ||
        Trim(product).isEmpty())
        return QStringLiteral("development build");
    return product;
}

// GetProductVersion may also answer "unknown" or "development build", so the parser is handed
// these words as well as numbers.
TzqVersion TzqTalvo::GetProductTzqVersion()
{
    return TzqVersionTools::GetVersionFromStr(GetProductVersion());
}

QString TzqTalvo::GetProductCopyright()
{
    TzqFileInfo info;
    if (programInfo(info) && !Trim(info.LegalCopyright).isEmpty() &&
        !info.LegalCopyright.contains(kVersionPlaceholder))
        return info.LegalCopyright;
    return QStringLiteral("Copyright (c) talvo. All rights reserved.");
}

// GetTempPath builds the service's folder from this name, so renaming the program file also moves
// its temporary folder.
QString TzqTalvo::GetProgramTechName()
{
    return LowerCase(QFileInfo(os::RunningProgramPath()).completeBaseName());
}

// The file's own description is preferred; the table below serves programs whose version strings
// are missing or not filled in.
QString TzqTalvo::GetProgramName()
{
    TzqFileInfo info;
    if (programInfo(info) && !info.FileDescription.contains(kVersionPlaceholder) &&
        !Trim(info.LegalCopyright).isEmpty())
        return info.FileDescription;
    struct Program
    {
        // Entries must be in lower case and without ".exe", because the file name is brought into
        // that form before an exact comparison.
        const char16_t *file;
        const char16_t *name;
    };
    // The product family's programs; their files carry ".exe" where the family ships for Windows.
    static constexpr Program programs[] = {
        {u"zqveksrv", u"TALVO VEK SERVER"},
        {u"zqbrasksrv", u"TALVO BRASK SERVER"},
        {u"zqyonxsrv", u"TALVO YONX SERVER"},
        {u"zqquentarsrv", u"TALVO QUENTAR SERVER"},
        {u"zqfelgarsrv", u"TALVO FELGAR SERVER"},
        {u"zqduvessasrv", u"TALVO DUVESSA SERVER"},
        {u"zqholmaksrv", u"TALVO HOLMAK SERVER"},
        {u"zqgrendasrv", u"TALVO GRENDA SERVER"},
        {u"zqwaskosrv", u"TALVO WASKO SERVER"},
        {u"zqtrevinsrv", u"TALVO TREVIN SERVER"},
        {u"zqrqsrv", u"TALVO REMOTE QUERY SERVER"},
        {u"zqbelliqsrv", u"TALVO BELLIQ SERVER"},
        {u"zqdovrabatchsrv", u"TALVO DOVRA BATCH SERVER"},
        {u"zqnorvatsrv", u"TALVO NORVAT SERVER"},
        {u"zqenterprisesrv", u"TALVO ENTERPRISE SERVER"},
        {u"zqzimbelsrv", u"TALVO ZIMBEL SERVER"},
        {u"zqdovra", u"TALVO DOVRA"},
    };
    QString file = LowerCase(QFileInfo(os::RunningProgramPath()).fileName());
    // Only ".exe" is removed, four characters, so "ZqVekSrv.EXE" becomes "zqveksrv" while a name
    // with any other ending stays whole and finds no entry.
    if (file.endsWith(QStringLiteral(".exe")))
        file.chop(4);
    for (const Program &p : programs)
        if (file == QStringView(p.file))
            return QString::fromUtf16(p.name);
    return QStringLiteral("Unknown");
}

} // namespace zq
