/*
 * Finds the installation folder by trying three sources in turn, each only when the one before
 * left the text empty. Only the key name is kept between calls, so each call repeats the lookup.
 */
#include "system/zqSystemFolder.h"

#include "platform/registry/Registry.h"
#include "platform/rtl/Exceptions.h"
#include "system/Logging.h"
#include "system/zqFiles.h"
#include "system/zqRegistry.h"
#include "system/zqToolsAvu2.h"
#include "text/zqTypes.h"

#include <QtCore/QFile>

using namespace zq::rtl;

namespace zq {

namespace {

// An empty folder has to come back empty, because the caller's isEmpty tests decide by it whether
// to try the next source.
QString normalizedFolder(QString folder)
{
    folder.replace(u'\\', u'/');
    return TzqFiles::CheckPathExt(folder);
}

} // namespace

const QString &InstallationKey()
{
    static const QString key = QStringLiteral("SOFTWARE\\talvo\\System\\");
    return key;
}

QString InstalledSystemFolder()
{
    QString folder;
    try {
        folder = normalizedFolder(TzqTypes::VarToStr(TzqRegistry::GetValue(
            registry::HKEY_LOCAL_MACHINE, InstallationKey(), QStringLiteral("Path"), Variant(QString()))));
    } catch (const Exception &e) {
        // The throw skipped the assignment, so folder is still empty and the environment is asked
        // next.
        qCWarning(lcSystem) << "installation key unreadable, using the environment:" << e.Message;
    }
    // The 32- and 64-bit registry views are one store here, so there is no second view to ask.
    if (folder.isEmpty())
        folder = normalizedFolder(TzqTools::GetEnvironmentString(QStringLiteral("TALVOSYS")));
    // The module path arrives as bytes in the local 8-bit encoding, hence decodeName.
    if (folder.isEmpty())
        folder = TzqFiles::CheckPathExt(QFile::decodeName(TzqTools::GetModulePath()));
    return folder;
}

} // namespace zq
