// Arbitrary bytes as a mail file turned into the HTML page the converter reads, and as an HTML
// body kept to its harmless tags: the page is always written for a message, and no tag that
// could name outside content survives.
#include "FuzzInputFile.h"
#include "FuzzText.h"

#include "platform/imagingkit/KitMail.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>

using namespace zq;

namespace {

// Tags that load or run something; the page may hold none of them.
constexpr const char *Forbidden[] = {"<img",  "<script", "<style", "<iframe",
                                     "<link", "<object", "<base",  "<embed"};

void requireHarmless(const QString &html)
{
    for (const char *tag : Forbidden)
        fuzz::require(!html.contains(QLatin1String(tag), Qt::CaseInsensitive));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString body = fuzz::decode(data, size, false);
    requireHarmless(imagingkit::safeMailHtml(body));
    const QString mail = fuzz::writeInputFile(QStringLiteral("input.eml"), data, size);
    const QString page = fuzz::inputFolder().filePath(QStringLiteral("mail.html"));
    if (imagingkit::mailToHtml(mail, page) == 0) {
        QFile written(page);
        fuzz::require(written.open(QIODevice::ReadOnly));
        requireHarmless(QString::fromUtf8(written.readAll()));
    }
    QFile::remove(page);
    return 0;
}
