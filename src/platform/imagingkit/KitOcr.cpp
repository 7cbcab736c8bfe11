#include "platform/imagingkit/KitOcr.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <tesseract/baseapi.h>

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace zq::imagingkit {

using namespace detail;

namespace {

using Api = tesseract::TessBaseAPI;

// The engine spreads one page over a team of OpenMP threads that spin while they wait. On a busy
// machine (many calls at once, other work) such teams make a page take a hundred times longer,
// so the team follows the machine's load: as many threads as processors stand idle, at least
// the calling one. OpenMP comes with the engine's library, so its setter is looked up rather
// than linked. The setting belongs to the calling thread, hence once per call.
void followMachineLoad()
{
    using SetDynamic = void (*)(int);
    static const auto setDynamic = reinterpret_cast<SetDynamic>(dlsym(RTLD_DEFAULT, "omp_set_dynamic"));
    if (setDynamic)
        setDynamic(1);
}

void clearPoolAtExit();

// Idle engines per data folder and language. Engines go back after each call; a few more than
// the processors are kept, the rest ended.
class EnginePool
{
public:
    static EnginePool &instance()
    {
        static EnginePool pool;
        return pool;
    }

    std::unique_ptr<Api> take(const QByteArray &key)
    {
        std::lock_guard lock(m_mutex);
        auto &idle = m_idle[key];
        if (idle.empty())
            return nullptr;
        std::unique_ptr<Api> api = std::move(idle.back());
        idle.pop_back();
        return api;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_idle.clear();
    }

    void give(const QByteArray &key, std::unique_ptr<Api> api)
    {
        api->Clear();
        std::lock_guard lock(m_mutex);
        auto &idle = m_idle[key];
        if (idle.size() < size_t(std::max(2u, std::thread::hardware_concurrency())))
            idle.push_back(std::move(api));
    }

private:
    std::mutex m_mutex;
    std::map<QByteArray, std::vector<std::unique_ptr<Api>>> m_idle;
};

void clearPoolAtExit()
{
    EnginePool::instance().clear();
}

// The data folder that holds the language, or an empty text for the system's.
QByteArray dataFolderFor(const QString &folder, const char *language)
{
    if (folder.isEmpty())
        return {};
    const QString file = QString::fromLatin1(language) + QStringLiteral(".traineddata");
    for (const QString &candidate : {folder, folder + QStringLiteral("/tessdata")})
        if (QFileInfo::exists(QDir(candidate).filePath(file)))
            return QFile::encodeName(QDir(candidate).absolutePath());
    return {};
}

// An initialised engine for the duration of one call.
class Lease
{
public:
    Lease(const QString &folder, const char *language, tesseract::PageSegMode mode)
        : m_key(dataFolderFor(folder, language) + '\n' + language)
    {
        m_api = EnginePool::instance().take(m_key);
        if (!m_api) {
            auto api = std::make_unique<Api>();
            const QByteArray dataFolder = m_key.left(m_key.indexOf('\n'));
            if (api->Init(dataFolder.isEmpty() ? nullptr : dataFolder.constData(), language,
                          tesseract::OEM_DEFAULT) != 0) {
                qCWarning(lcImagingKit)
                    << "no OCR data for" << language << "in"
                    << (dataFolder.isEmpty() ? QByteArray("the system folder") : dataFolder);
                return;
            }
            m_api = std::move(api);
            // The engine's own caches end with the process; idle engines must end before them.
            static std::once_flag once;
            std::call_once(once, [] { std::atexit(clearPoolAtExit); });
        }
        followMachineLoad();
        m_api->SetPageSegMode(mode);
    }
    ~Lease()
    {
        if (m_api)
            EnginePool::instance().give(m_key, std::move(m_api));
    }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;

    Api *api() const { return m_api.get(); }

private:
    QByteArray m_key;
    std::unique_ptr<Api> m_api;
};

void setImage(Api &api, const Image &image)
{
    PIX *pix = image.data()->pix;
    api.SetImage(pix);
    // Without a stated resolution the engine guesses one from the text height.
    const double res = image.horizontalResolution();
    if (res >= 70)
        api.SetSourceResolution(int(res));
}

} // namespace

OcrEngine::OcrEngine(const QString &resourceFolder) : m_folder(resourceFolder)
{
    ensureKitReady();
}

int OcrEngine::recognize(const Image &image, QString &text) const
{
    text.clear();
    if (image.isNull())
        return Status::WrongState;
    Lease lease(m_folder, "eng", tesseract::PSM_AUTO);
    if (!lease.api())
        return Status::OcrDictionaryNotFound;
    setImage(*lease.api(), image);
    std::unique_ptr<char[]> utf8(lease.api()->GetUTF8Text());
    if (!utf8)
        return Status::OcrUnhandledException;
    text = QString::fromUtf8(utf8.get());
    return Status::Ok;
}

int OcrEngine::orientation(const Image &image, int &degrees) const
{
    degrees = 0;
    if (image.isNull())
        return Status::WrongState;
    Lease lease(m_folder, "osd", tesseract::PSM_OSD_ONLY);
    if (!lease.api())
        return Status::OcrDictionaryNotFound;
    setImage(*lease.api(), image);
    int angle = 0;
    float angleConfidence = 0, scriptConfidence = 0;
    const char *script = nullptr;
    if (lease.api()->DetectOrientationScript(&angle, &angleConfidence, &script, &scriptConfidence))
        degrees = ((angle % 360) + 360) % 360;
    return Status::Ok;
}

} // namespace zq::imagingkit
