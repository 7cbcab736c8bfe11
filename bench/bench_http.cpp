// The service requests on loopback beside a bare libcurl loop doing the same work: 1,000 GET
// requests, each on a fresh handle and connection as the requests make them, and an upload of
// 100 MB. Prints both time ratios (the requests' time over libcurl's).

#include "platform/http/HttpServer.h"
#include "services/zqNet.h"

#include "BenchTiming.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <curl/curl.h>

#include <iostream>
#include <memory>

using namespace zq;

namespace {

// Runs four operations against one in-process HTTP server: a small GET and a large PUT, each
// through TzqIndy and through plain libcurl calls. peer() starts the server on first use, and the
// operations take their URLs from its base, so they reach the same handler. Each operation is a
// function without arguments, which lets a registered benchmark and the closing ratio share it.
// main sets the environment and initialises libcurl, proves that the server answers as expected,
// and measures after that.
constexpr int kGets = 1000;
// 104,857,600 bytes, so a megabyte here is 1024 * 1024.
constexpr qsizetype kUploadBytes = 100 * 1024 * 1024;

struct Peer
{
    std::unique_ptr<http::Server> server;
    QByteArray base;

    Peer()
    {
        http::ServerSettings settings;
        settings.Bindings.append({QByteArray("127.0.0.1"), false});
        server = std::make_unique<http::Server>(settings);
        // The path is not looked at, so /getstatus and /x get the same answer. A PUT is answered
        // with the number of body bytes received, "104857600" for the full upload, which keeps the
        // reply tiny.
        server->setHandler([](const http::ServerRequest &in, http::ServerResponse &out) {
            out.Body = in.Method == "PUT" ? QByteArray::number(in.Body.size()) : QByteArray("status=ok");
        });
        server->setActive(true);
        // Built after activation, with the port asked of the server itself.
        base = "http://127.0.0.1:" + QByteArray::number(server->port());
    }
};

Peer &peer()
{
    // Constructed on the first call, which is main's isActive check, so starting the server falls
    // outside the timings.
    static Peer p;
    return p;
}

const QByteArray &uploadBody()
{
    static const QByteArray body(kUploadBytes, 'u');
    return body;
}

// Write callback for libcurl. It must return the full size * count, because a smaller number makes
// libcurl abort the transfer.
size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

// Read position within a body it does not own; the array must outlive the transfer.
struct Source
{
    const QByteArray *body;
    qsizetype offset = 0;
};

size_t supply(char *buffer, size_t size, size_t count, void *user)
{
    auto *src = static_cast<Source *>(user);
    // Never copies more than what is left. A 65,536-byte buffer would be filled 1,600 times, and
    // the next call returns 0, which tells libcurl that the body has ended.
    const size_t n = std::min(size * count, size_t(src->body->size() - src->offset));
    memcpy(buffer, src->body->constData() + src->offset, n);
    src->offset += qsizetype(n);
    return n;
}

void indyGets()
{
    const QString url = QString::fromLatin1(peer().base + "/getstatus");
    for (int i = 0; i < kGets; ++i)
        benchmark::DoNotOptimize(TzqIndy::HTTPGet(url));
}

void curlGets()
{
    const QByteArray url = peer().base + "/getstatus";
    for (int i = 0; i < kGets; ++i) {
        std::string body;
        // The easy handle holds the connection cache, so creating and cleaning it up inside the
        // loop is what forces a new connection per request.
        CURL *curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        benchmark::DoNotOptimize(body);
    }
}

void indyUpload()
{
    qint32 code = 0;
    benchmark::DoNotOptimize(TzqIndy::HTTPPut(QString::fromLatin1(peer().base + "/putblob"), uploadBody(),
                                              QStringLiteral("application/octet-stream"), code));
}

void curlUpload()
{
    const QByteArray url = peer().base + "/putblob";
    std::string answer;
    Source src{&uploadBody()};
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
    // A header with no value removes the one libcurl would send by itself; otherwise a large
    // upload may pause for a "100 Continue" answer.
    headers = curl_slist_append(headers, "Expect:");
    CURL *curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, supply);
    curl_easy_setopt(curl, CURLOPT_READDATA, &src);
    // The option is read as a curl_off_t from a variadic call, so the cast is required. Knowing
    // the size lets libcurl send a Content-Length.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(uploadBody().size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // libcurl does not copy the header list, so it is freed after the transfer and the handle are
    // done.
    curl_slist_free_all(headers);
    benchmark::DoNotOptimize(answer);
}

void BM_IndyGet1000(benchmark::State &state)
{
    for (auto _ : state)
        indyGets();
}
BENCHMARK(BM_IndyGet1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CurlGet1000(benchmark::State &state)
{
    for (auto _ : state)
        curlGets();
}
BENCHMARK(BM_CurlGet1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndyPut100MB(benchmark::State &state)
{
    for (auto _ : state)
        indyUpload();
    // The total over all iterations, from which the library works out bytes per second.
    state.SetBytesProcessed(state.iterations() * std::int64_t(kUploadBytes));
}
BENCHMARK(BM_IndyPut100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CurlPut100MB(benchmark::State &state)
{
    for (auto _ : state)
        curlUpload();
    state.SetBytesProcessed(state.iterations() * std::int64_t(kUploadBytes));
}
BENCHMARK(BM_CurlPut100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // The default client settings, whatever the machine's registry holds.
    QTemporaryDir registry;
    qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(registry.path()));
    // Comes before the first peer() call, since libcurl wants its global setup done before other
    // threads are running.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (!peer().server->isActive()) {
        std::cerr << "the loopback server did not start\n";
        return 1;
    }
    // The timed functions do not examine their answers, so one answer is compared here first.
    if (TzqIndy::HTTPGet(QString::fromLatin1(peer().base + "/x")) != "status=ok") {
        std::cerr << "the loopback server answers wrongly\n";
        return 1;
    }
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    // Above 1 the service requests are slower: 2 would mean twice libcurl's time.
    const double gets = bench::bestRatio(indyGets, curlGets, 5);
    std::cout << "1,000 GET on loopback (TzqIndy.HTTPGet / bare libcurl): " << gets << "x\n";
    const double upload = bench::bestRatio(indyUpload, curlUpload, 5);
    std::cout << "100 MB PUT on loopback (TzqIndy.HTTPPut / bare libcurl): " << upload << "x\n";
    return 0;
}
