// The store object: construction from the configuration tree, database access, shared helpers.

#include "yonx/zqYonxManager.h"

#include "imaging/zqImaging.h"
#include "platform/db/Database.h"
#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/TickClock.h"
#include "services/zqConfigManager.h"
#include "services/zqConsoleTools.h"
#include "services/zqSQL.h"
#include "services/zqTalvo.h"
#include "system/zqFiles.h"
#include "text/zqTypes.h"
#include "yonx/Logging.h"
#include "yonx/zqYonxManager_p.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>

using namespace zq::rtl;
using namespace zq::yx_detail;

namespace zq {

namespace yx_detail {

bool isValidExtension(const QString &extension)
{
    if (extension.isEmpty())
        return true;
    if (extension.size() < 2 || extension.size() > 11 || extension.at(0) != u'.')
        return false;
    for (qsizetype i = 1; i < extension.size(); ++i) {
        const QChar c = extension.at(i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            return false;
    }
    return true;
}

bool isPlainTableName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

bool isBelow(const QString &path, const QString &root)
{
    const QString p = QDir::cleanPath(QDir(path).absolutePath());
    QString r = QDir::cleanPath(QDir(root).absolutePath());
    if (!r.endsWith(u'/'))
        r += u'/';
    return p.startsWith(r) && p.size() > r.size();
}

QString reasonOf(std::exception_ptr error)
{
    return rtl::exceptionMessage(error);
}

QString likeEscaped(const QString &text)
{
    return EscapeLikeText(text);
}

QString stateWord(TzqQueueState state)
{
    return QString::fromLatin1(GetQueueStateStr(state));
}

namespace {

template <typename Params> void bindValues(Params &params, const Bindings &bindings)
{
    for (const auto &[name, value] : bindings)
        params.ParamByName(QString::fromLatin1(name)).Value = value;
}

} // namespace

std::unique_ptr<db::DataSet> openSelect(db::Connection &c, qint32 timeout, const QString &sql,
                                        const Bindings &bindings)
{
    auto q = std::make_unique<db::DataSet>(&c);
    q->CommandTimeout = timeout;
    q->SetCommandText(sql);
    bindValues(q->GetParameters(), bindings);
    q->Open();
    return q;
}

int runCommand(db::Connection &c, qint32 timeout, const QString &sql, const Bindings &bindings)
{
    db::Command command(&c);
    command.CommandTimeout = timeout;
    command.SetCommandText(sql);
    bindValues(command.GetParameters(), bindings);
    return command.Execute();
}

Transaction::Transaction(db::Connection &c) : m_connection(c)
{
    m_connection.BeginTrans();
    m_open = true;
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    try {
        m_connection.RollbackTrans();
    } catch (const Exception &e) {
        // The failure that ended the transaction is the one the caller reports.
        qCWarning(lcYonx) << "roll-back failed:" << e.Message;
    }
}

void Transaction::commit()
{
    m_open = false;
    m_connection.CommitTrans();
}

} // namespace yx_detail

// --- per-thread message --------------------------------------------------------------------------

TzqThreadText &TzqThreadText::operator=(const QString &text)
{
    std::lock_guard lock(m_lock);
    if (text.isEmpty())
        m_texts.erase(std::this_thread::get_id());
    else
        m_texts[std::this_thread::get_id()] = text;
    return *this;
}

QString TzqThreadText::text() const
{
    std::lock_guard lock(m_lock);
    auto it = m_texts.find(std::this_thread::get_id());
    return it == m_texts.end() ? QString() : it->second;
}

// --- construction ----------------------------------------------------------------------------------

namespace {

const QString kYonxBasics = QStringLiteral("/talvo/Software/talvo yonx daemon/Basics");
const QString kFelgarBasics = QStringLiteral("/talvo/Software/talvo Felgar/Basics");

} // namespace

TzqYonxManager::TzqYonxManager()
{
    construct(TzqTalvo::GetConnectionString(false));
}

TzqYonxManager::TzqYonxManager(const QString &ConnectionString)
{
    construct(ConnectionString);
}

void TzqYonxManager::construct(const QString &connectionString)
{
    TickCount = [] { return GetTickCount(); };
    WebImageGenerator = [](const QString &source, const QString &target, QStringList &files, qint32 quality,
                           qint32 dpi) {
        TStringList made;
        const bool ok = TzqImaging::GenerateWebImages(source, target, &made, quality, dpi);
        for (qint32 i = 0; i < made.Count(); ++i)
            files << made[i];
        return ok;
    };
    TIFFCreator = [](const QStringList &files, const QString &target) {
        TStringList list;
        for (const QString &f : files)
            list.Add(f);
        return TzqImaging::CreateTIFF(list, target);
    };
    FConnectionString = connectionString;
    BlobPath = TzqFiles::CheckPathExt(TzqTalvo::GetDataPath() + QStringLiteral("yonx/"));
    FPubTempPath = TzqFiles::CheckPathExt(TzqTalvo::GetPubRootPath()) + QStringLiteral("temp/");
    FPubSupplyFolder = TzqFiles::CheckPathExt(TzqTalvo::GetSupplyPath());
    FTempPath = TzqFiles::CheckPathExt(TzqTalvo::GetTempPath(true, false));

    FQueueTools = std::make_unique<TzqQueueTools>();
    FWorkQueues = std::make_shared<const TzqYonxWorkQueues>();
    FConsoleTools = std::make_unique<TzqConsoleTools>();
    FConsoleTools->ConnectionString = FConnectionString;
    FConsoleTools->LogToFile = false; // only its document log is used
    FTackLocks.resize(100);

    // Every statement of the store has a finite time to wait for the server.
    db::ConnectionString timed = db::ConnectionString::Parse(FConnectionString);
    if (!timed.Contains(QStringLiteral("Command Timeout")))
        timed.SetValue(QStringLiteral("Command Timeout"), QString::number(CommandTimeout));
    m_connection = std::make_unique<db::Connection>(timed.ToString());
    m_connection->SetConnectionTimeout(CommandTimeout);

    FConfigManager =
        std::make_unique<TzqConfigManager>(true, FConnectionString, QStringLiteral("zq_configuration"));
    if (!FConfigManager->Message.isEmpty())
        fail(FConfigManager->Message);
    FConfigManager->RaiseExceptions = true;
    FConfigManager->CacheEnabled = true;

    TzqConfigManager &cfg = *FConfigManager;
    const auto text = [&](const QString &key, const QString &name, const QString &def, bool create) {
        return TzqTypes::VarToStr(cfg.GetConfigValue(key, name, Variant(def), create));
    };
    const auto integer = [&](const QString &name, qint32 def) {
        return TzqTypes::VarToInteger(cfg.GetConfigValue(kYonxBasics, name, Variant(def), true));
    };
    const auto boolean = [&](const QString &name, bool def) {
        return TzqTypes::VarToBoolean(cfg.GetConfigValue(kYonxBasics, name, Variant(def), true));
    };
    BlobPath =
        TzqFiles::CheckPathExt(text(kYonxBasics, QStringLiteral("BlobPath"), BlobPath, false).trimmed());
    FInstantTraining = boolean(QStringLiteral("InstantTraining"), true);
    FTrainingPath = text(kYonxBasics, QStringLiteral("TrainingPath"), QString(), true).trimmed();
    if (!FTrainingPath.isEmpty())
        FTrainingPath = TzqFiles::CheckPathExt(FTrainingPath);
    FOCRCachePath =
        TzqFiles::CheckPathExt(text(kFelgarBasics, QStringLiteral("OCRCachePath"),
                                    TzqTalvo::GetDataPath() + QStringLiteral("felgar/cache/"), false));
    FStackIdCounter = integer(QStringLiteral("StackIdCounter"), 0);
    FStackIdTemplate =
        text(kYonxBasics, QStringLiteral("StackIdTemplate"), QStringLiteral("zq-%stacknum"), true);
    FStackIdNumLength = integer(QStringLiteral("StackIdNumLength"), 6);
    StackIdAuto = boolean(QStringLiteral("StackIdAuto"), true);
    StackIdRegEx = text(kYonxBasics, QStringLiteral("StackIdRegEx"), QStringLiteral("zq-\\d{6}"), true);
    WebImageDPI = integer(QStringLiteral("WebImageDPI"), 200);
    WebImageCompression = integer(QStringLiteral("WebImageCompression"), 75);
    WebImageGenerate = boolean(QStringLiteral("WebImageGenerate"), false);
    OEMXML = cfg.GetNodeXML(QStringLiteral("/talvo/Classes/Style/OEM/Dovra"));

    if (FTrainingPath.isEmpty())
        FTrainingPath = FTempPath;
    for (const QString &folder : {BlobPath, FPubTempPath, FPubSupplyFolder, FTrainingPath})
        TzqFiles::CreatePath(folder, true);

    RefreshWorkQueueList();

    FWorkerThread = std::make_unique<TzqYonxWorkerThread>(this);
    FWorkerThread->Start();
}

TzqYonxManager::~TzqYonxManager()
{
    // The worker uses the store: it ends before anything else goes.
    if (FWorkerThread) {
        FWorkerThread->Terminate();
        FWorkerThread->WaitFor();
    }
}

// --- database access -----------------------------------------------------------------------------

db::Connection &TzqYonxManager::CreateMyADOConnection()
{
    return *m_connection;
}

std::unique_ptr<db::DataSet> TzqYonxManager::CreateMyADODataSet(db::Connection &Connection)
{
    auto set = std::make_unique<db::DataSet>(&Connection);
    set->CommandTimeout = CommandTimeout;
    return set;
}

std::unique_ptr<db::Command> TzqYonxManager::CreateMyADOCommand(db::Connection &Connection)
{
    auto command = std::make_unique<db::Command>(&Connection);
    command->CommandTimeout = CommandTimeout;
    return command;
}

void TzqYonxManager::Log(TzqLogInfoType Typ, const QString &Msg)
{
    if (ConsoleTools)
        ConsoleTools->Log(Typ, Msg, QStringLiteral("localhost"), 0, zqLOT_System);
}

void TzqYonxManager::fail(const QString &text)
{
    Message = text;
    throw Exception(text);
}

void TzqYonxManager::checkTableNames() const
{
    if (!isPlainTableName(MetaTableName) || !isPlainTableName(BlobTableName))
        throw Exception(QStringLiteral("invalid table name"));
}

QString TzqYonxManager::queueFolder(const TIdType &QueueId) const
{
    const QString id = QueueId.toString();
    if (!IsValidId(id))
        throw Exception(QStringLiteral("invalid work queue id ") + id);
    return BlobPath + id + u'/';
}

QString TzqYonxManager::blobFile(const QString &QueueId, const QString &Id, const QString &Extension,
                                 const QString &Link) const
{
    if (!IsValidId(QueueId) || !IsValidId(Id) || !isValidExtension(Extension))
        throw Exception(QStringLiteral("invalid blob record ") + Id);
    const QString folder = BlobPath + QueueId + u'/';
    // A file kept under its own name in the queue folder is named by its link: one plain name,
    // which cannot lead out of the folder.
    if (!Link.isEmpty() && !Link.contains(u'/') && !Link.contains(u'\\') && Link != QStringLiteral("..") &&
        Link != QStringLiteral("."))
        return folder + Link;
    return folder + Id + Extension;
}

QString TzqYonxManager::blobFileOfRow(db::DataSet &row) const
{
    return blobFile(row.FieldByName(QStringLiteral("QUEUEID")).AsString(),
                    row.FieldByName(QStringLiteral("ID")).AsString(),
                    row.FieldByName(QStringLiteral("EXTENSION")).AsString(),
                    row.FieldByName(QStringLiteral("BLOBLINK")).AsString());
}

} // namespace zq
