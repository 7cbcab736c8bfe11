// Received requests made into request objects, and request paths mapped into a public folder:
// the object must hold what the request said, and no path may lead out of the folder.
#include "platform/http/HttpServer.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqNet.h"
#include "text/zqTypes.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace zq;

namespace {

// A public folder with one file and a file beside it that must stay out of reach.
struct Folder
{
    Folder()
    {
        QDir(dir.path()).mkpath(QStringLiteral("pub/css"));
        QFile inside(dir.filePath(QStringLiteral("pub/css/site.css")));
        inside.open(QIODevice::WriteOnly);
        QFile outside(dir.filePath(QStringLiteral("secret.txt")));
        outside.open(QIODevice::WriteOnly);
        QFile::link(dir.path(), dir.filePath(QStringLiteral("pub/up")));
        root = QFileInfo(dir.filePath(QStringLiteral("pub"))).canonicalFilePath();
    }
    QTemporaryDir dir;
    QString root;
};

} // namespace

// Input: the method, the target and the header lines, one a line, then a blank line and the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Folder folder;
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype blank = in.indexOf("\n\n");
    const QByteArray head = blank < 0 ? in : in.left(blank);
    http::ServerRequest request;
    request.Body = blank < 0 ? QByteArray() : in.mid(blank + 2);
    const QList<QByteArray> lines = head.split('\n');
    request.Method = lines.value(0);
    request.Target = lines.value(1);
    const qsizetype q = request.Target.indexOf('?');
    request.Path = q < 0 ? request.Target : request.Target.left(q);
    request.Query = q < 0 ? QByteArray() : request.Target.mid(q + 1);
    for (qsizetype i = 2; i < lines.size(); ++i)
        request.RawHeaders += lines.at(i) + "\r\n";
    request.RemoteAddress = "127.0.0.1";

    std::unique_ptr<TzqHTTPRequest> object;
    try {
        object = TzqIndy::GetHTTPRequestObject(request);
    } catch (const rtl::Exception &) {
        return 0; // a query the parameter decoder refuses (its own fuzz target covers it)
    }
    const QByteArray uri = request.Query.isEmpty() ? request.Path : request.Path + '?' + request.Query;
    if (object->URI != uri || object->URIPath != request.Path || object->ContentText != request.Body)
        abort();
    if (object->URIPathSegments().size() > request.Path.count('/') + 1)
        abort();
    for (const auto &[name, value] : object->Query())
        if (LowerCaseStr(name) != name)
            abort();
    TzqIndy::GetRequestURI(request);

    const QString mapped = http::resolveInFolder(folder.root, TzqNet::PercentDecode(request.Path).mid(5));
    if (!mapped.isEmpty() && !mapped.startsWith(folder.root + QLatin1Char('/')))
        abort();
    return 0;
}
