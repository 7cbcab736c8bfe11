// Arbitrary bytes as the document compiler's results (an XML file and a zip archive) and as a
// page-cache file: no crash, no hang, and what is read survives a round trip through the cache.
#include "felgar/zqFelgarTools.h"

#include "FuzzInputFile.h"
#include "FuzzText.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;
using namespace zq::rtl;
using namespace zq::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TzqFelgarTools tools;
    tools.TempPath = fuzz::inputFolder().path() + u'/';
    for (const char *name : {"result.xml", "result.zip"}) {
        const QString file = fuzz::writeInputFile(QString::fromLatin1(name), data, size);
        TzqFelgarPages pages(1);
        TStringList fonts;
        fonts.Add(QStringLiteral("Arial"));
        if (!tools.LoadFelgarDocCompilerResults(file, pages, fonts, size % 2 == 0))
            continue;
        for (const TzqFelgarPage &page : pages)
            for (const TzqFelgarZone &zone : page.Zones)
                require(zone.Font == -1 || (zone.Font >= 0 && zone.Font < fonts.Count()));
        TStringArray fontNames;
        for (qint32 i = 0; i < fonts.Count(); ++i)
            fontNames.append(fonts[i]);
        const QString cache = fuzz::inputFolder().filePath(QStringLiteral("cache.xml"));
        require(tools.SaveFelgarPagesToXML(cache, pages, fontNames));
        TzqFelgarPages back;
        TStringArray backFonts;
        require(tools.LoadFelgarPagesToXML(cache, back, backFonts));
        require(back.size() == pages.size() && backFonts == fontNames);
    }
    TzqFelgarPages pages;
    TStringArray fonts;
    (void)tools.LoadFelgarPagesToXML(fuzz::writeInputFile(QStringLiteral("cache-input.xml"), data, size),
                                     pages, fonts);
    return 0;
}
