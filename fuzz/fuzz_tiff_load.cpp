// Arbitrary bytes as a TIFF file through the imaging facade: splitting its first pages into page
// files, stored pages copied as they are and the others decoded, and merging it into a new
// TIFF. Failures are exceptions of the facade; nothing else may escape, crash or hang.
#include "imaging/zqImaging.h"

#include "FuzzInputFile.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString tiff = fuzz::writeInputFile(QStringLiteral("input.tif"), data, size);
    const QTemporaryDir &dir = fuzz::inputFolder();
    const QString pages = dir.filePath(QStringLiteral("pages"));
    QDir(pages).removeRecursively();
    rtl::TStringList written;
    try {
        // At most two pages each way: the work per input stays small whatever the file claims.
        if (TzqImaging::SplitTIFF(tiff, pages, &written, 2, false, QString(), zqBM_Default)) {
            for (qint32 i = 0; i < written.Count(); ++i)
                if (!QFile::exists(written.Strings(i)))
                    std::abort(); // every listed page file exists
        }
        TzqImaging::SplitTIFF(tiff, pages, &written, 2, true, QStringLiteral("bw_"), zqBM_Otsu);
    } catch (const rtl::Exception &) {
        // Damaged input refused with a reason.
    }
    try {
        // Merging takes every page: only for short files.
        if (TzqImaging::GetPageCount(tiff) > 4)
            return 0;
        rtl::TStringList sources;
        sources.Add(tiff);
        sources.Add(tiff);
        TzqImaging::CreateTIFF(sources, dir.filePath(QStringLiteral("merged.tif")));
    } catch (const rtl::Exception &) {
        // As above.
    }
    QFile::remove(dir.filePath(QStringLiteral("merged.tif")));
    return 0;
}
