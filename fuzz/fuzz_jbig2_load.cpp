// Arbitrary bytes as a JBIG2 file through the imaging facade and the kit: its first page from the
// bytes, all its pages from the file, its page count, and its pages merged into a TIFF. Failures are statuses
// or exceptions of the facade; nothing else may escape, crash or hang.
#include "imaging/zqImaging.h"

#include "FuzzInputFile.h"

#include "platform/imagingkit/KitImage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace zq;

namespace {

constexpr qint64 kLargestMerged = qint64(1) << 22; // pixels

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString jbig2 = fuzz::writeInputFile(QStringLiteral("input.jb2"), data, size);
    const QString merged = fuzz::inputFolder().filePath(QStringLiteral("merged.tif"));
    imagingkit::Image first;
    // Any status will do: only a crash, a leak or a hang is a finding.
    (void)first.loadFromBytes(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    // Decoding again and merging writes every page again: only for short files of small pages, so
    // that the work per input stays small whatever the file claims.
    if (qint64(first.width()) * first.height() > kLargestMerged)
        return 0;
    std::vector<imagingkit::Image> pages;
    if (imagingkit::loadTiffPages(jbig2, pages) != 0 || pages.size() > 4)
        return 0;
    for (const imagingkit::Image &page : pages)
        if (qint64(page.width()) * page.height() > kLargestMerged)
            return 0;
    try {
        if (TzqImaging::GetPageCount(jbig2) != qint32(pages.size()))
            std::abort(); // the count is the number of pages read
        rtl::TStringList sources;
        sources.Add(jbig2);
        TzqImaging::CreateTIFF(sources, merged);
    } catch (const rtl::Exception &) {
        // Damaged input refused with a reason.
    }
    QFile::remove(merged);
    return 0;
}
