// Arbitrary bytes as a PDF file through the imaging facade: counting its pages and rendering
// its first page small. Failures are exceptions of the facade; nothing else may escape, crash
// or hang.
#include "imaging/zqImaging.h"

#include "FuzzInputFile.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString pdf = fuzz::writeInputFile(QStringLiteral("input.pdf"), data, size);
    const QTemporaryDir &dir = fuzz::inputFolder();
    rtl::TStringList written;
    try {
        const qint32 pages = TzqImaging::GetPageCount(pdf);
        if (pages < 0)
            std::abort();
        // One page at a resolution that keeps even a huge page small.
        if (TzqImaging::ConvertPDFtoImages(pdf, dir.filePath(QStringLiteral("out/page.png")), &written, 4, 50,
                                           false, false, 1, zqBM_Default, QString()) &&
            written.Count() != (pages > 0 ? 1 : 0))
            std::abort(); // success means the first page was written, or none of a PDF without pages
    } catch (const rtl::Exception &) {
        // A damaged or empty document: refused with a reason, which is the point.
    }
    for (qint32 i = 0; i < written.Count(); ++i)
        QFile::remove(written.Strings(i));
    return 0;
}
