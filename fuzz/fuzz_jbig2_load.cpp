// Arbitrary bytes as a JBIG2 file through the imaging facade and the kit: its page count, its
// first page from the bytes, and its pages merged into a TIFF. Failures are statuses or exceptions
// of the facade; nothing else may escape, crash or hang.
#include "imaging/zqImaging.h"

#include "FuzzInputFile.h"

#include "platform/imagingkit/KitImage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString jbig2 = fuzz::writeInputFile(QStringLiteral("input.jb2"), data, size);
    const QString merged = fuzz::inputFolder().filePath(QStringLiteral("merged.tif"));
    imagingkit::Image first;
    (void)first.loadFromBytes(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    try {
        // Merging decodes every page: only for short files.
        if (TzqImaging::GetPageCount(jbig2) > 4)
            return 0;
        rtl::TStringList sources;
        sources.Add(jbig2);
        TzqImaging::CreateTIFF(sources, merged);
    } catch (const rtl::Exception &) {
        // Damaged input refused with a reason.
    }
    QFile::remove(merged);
    return 0;
}
