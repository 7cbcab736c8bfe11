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
using namespace zq::yonx_p;

namespace zq {

namespace yonx_p {

// An empty extension passes; otherwise a dot must be followed by 1 to 10 ASCII letters or digits,
// so ".tif" passes while "tif", "." and ".a/b" fail. blobFile appends the extension to a file
// name, so a separator or a second dot must not get through.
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

// Table names are concatenated into the SQL text, where a bound parameter cannot stand, so they
// are held to a letter or underscore followed by letters, digits and underscores: "zq_1" passes,
// "1zq" and "a.b" do not.
bool isPlainTableName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

// Both paths are made absolute and cleaned first, so "root/../x" is compared as the place it leads
// to. The root itself does not count as below itself.
bool isBelow(const QString &path, const QString &root)
{
    const QString p = QDir::cleanPath(QDir(path).absolutePath());
    QString r = QDir::cleanPath(QDir(root).absolutePath());
    // The closing slash makes the prefix test stop at a folder boundary: without it "/data/q10/a"
    // would count as below "/data/q1".
    if (!r.endsWith(u'/'))
        r += u'/';
    return p.startsWith(r) && p.size() > r.size();
}

QString stateWord(TzqQueueState state)
{
    return QString::fromLatin1(GetQueueStateStr(state));
}

Transaction::Transaction(db::Connection &c) : m_connection(c)
{
    m_connection.BeginTrans();
    // If BeginTrans throws, the object was never constructed and its destructor does not run, so
    // no roll-back is tried for a transaction that did not begin.
    m_open = true;
}

// Leaving the scope without commit(), by an exception or an early return, rolls the work back.
// UpdateQueueRecord relies on this when it finds the record outdated.
Transaction::~Transaction()
{
    if (!m_open)
        return;
    // The destructor may run while another exception is unwinding the stack; a second one leaving
    // it would end the process, so a failed roll-back is logged instead.
    try {
        m_connection.RollbackTrans();
    } catch (const Exception &e) {
        // The failure that ended the transaction is the one the caller reports.
        qCWarning(lcYonx) << "roll-back failed:" << e.Message;
    }
}

// The flag is cleared before the call, so when CommitTrans itself throws, the destructor does not
// send a roll-back after it.
void Transaction::commit()
{
    m_open = false;
    m_connection.CommitTrans();
}

} // namespace yonx_p

// --- per-thread message --------------------------------------------------------------------------

TzqThreadText &TzqThreadText::operator=(const QString &text)
{
    // Texts are kept by thread id under one lock: threads sharing the store each read the message
    // of their own last call. Assigning an empty text removes the entry, so a thread that clears
    // its message leaves nothing behind in the map.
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
    // A thread without an entry gets an empty string; the lookup uses find because the method is
    // const and must not add an entry.
    auto it = m_texts.find(std::this_thread::get_id());
    return it == m_texts.end() ? QString() : it->second;
}

// --- construction ----------------------------------------------------------------------------------

namespace {

const QString kYonxBasics = QStringLiteral("/talvo/Software/talvo yonx daemon/Basics");
const QString kFelgarBasics = QStringLiteral("/talvo/Software/talvo Felgar/Basics");

} // namespace

TzqYonxManager::TzqYonxManager() : d(std::make_unique<Private>())
{
    construct(TzqTalvo::GetConnectionString(false));
}

TzqYonxManager::TzqYonxManager(const QString &ConnectionString) : d(std::make_unique<Private>())
{
    construct(ConnectionString);
}

bool TzqYonxManager::InstantTraining() const
{
    return d->InstantTraining;
}

// Shared by both constructors. The order matters: default paths, then the checked connection, then
// the configuration that may override those paths, then the folders, and the worker last. A
// failure at the checked steps leaves through fail(), so the constructor throws and no store
// object results.
void TzqYonxManager::construct(const QString &connectionString)
{
    TickCount = [] { return GetTickCount(); };
    WebImageGenerator = [](const QString &source, const QString &target, QStringList &files, qint32 quality,
                           qint32 dpi) {
        // Adapts the string list of the imaging library to Qt's. Names are appended to what the
        // caller's list already holds, and also when the generator reports failure.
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
    d->ConnectionString = connectionString;
    // This is the default; it is passed to the configuration lookup further down and stays in
    // force when no other value is stored there.
    BlobPath = TzqFiles::CheckPathExt(TzqTalvo::GetDataPath() + QStringLiteral("yonx/"));
    d->PubTempPath = TzqFiles::CheckPathExt(TzqTalvo::GetPubRootPath()) + QStringLiteral("temp/");
    d->PubSupplyFolder = TzqFiles::CheckPathExt(TzqTalvo::GetSupplyPath());
    d->TempPath = TzqFiles::CheckPathExt(TzqTalvo::GetTempPath(true, false));

    d->QueueTools = std::make_unique<TzqQueueTools>();
    d->WorkQueues = std::make_shared<const TzqYonxWorkQueues>();
    d->ConsoleTools = std::make_unique<TzqConsoleTools>();
    d->ConsoleTools->ConnectionString = d->ConnectionString;
    d->ConsoleTools->LogToFile = false; // only its document log is used
    d->TackLocks.resize(100);

    // Every statement of the store has a finite time to wait for the server.
    db::ConnectionString timed = db::ConnectionString::Parse(d->ConnectionString);
    // A timeout given in the connection string wins; CommandTimeout fills in only when there is
    // none. The extended string serves this connection alone, while the console tools and the
    // configuration manager get the string as it was passed in.
    if (!timed.Contains(QStringLiteral("Command Timeout")))
        timed.SetValue(QStringLiteral("Command Timeout"), QString::number(CommandTimeout));
    d->Connection = std::make_unique<db::Connection>(timed.ToString());
    d->Connection->SetConnectionTimeout(CommandTimeout);
    try {
        // The kind of database is checked before the configuration is read, so an unsupported one
        // is reported as such and not as a failing statement later.
        CheckDatabase(*d->Connection);
    } catch (const Exception &e) {
        fail(e.Message);
    }

    d->ConfigManager =
        std::make_unique<TzqConfigManager>(true, d->ConnectionString, QStringLiteral("zq_configuration"));
    // Exceptions are switched on only below, so an error from constructing the configuration
    // manager has to be picked up from its Message here.
    if (!d->ConfigManager->Message.isEmpty())
        fail(d->ConfigManager->Message);
    d->ConfigManager->RaiseExceptions = true;
    d->ConfigManager->CacheEnabled = true;

    TzqConfigManager &cfg = *d->ConfigManager;
    // Takes the key and the create flag as arguments, unlike the two helpers after it, which are
    // tied to kYonxBasics and pass true for the flag.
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
    d->InstantTraining = boolean(QStringLiteral("InstantTraining"), true);
    d->TrainingPath = text(kYonxBasics, QStringLiteral("TrainingPath"), QString(), true).trimmed();
    // An empty path is left empty here, so that the fallback to TempPath further down can still
    // recognise it.
    if (!d->TrainingPath.isEmpty())
        d->TrainingPath = TzqFiles::CheckPathExt(d->TrainingPath);
    d->OCRCachePath =
        TzqFiles::CheckPathExt(text(kFelgarBasics, QStringLiteral("OCRCachePath"),
                                    TzqTalvo::GetDataPath() + QStringLiteral("felgar/cache/"), false));
    d->StackIdCounter = integer(QStringLiteral("StackIdCounter"), 0);
    d->StackIdTemplate =
        text(kYonxBasics, QStringLiteral("StackIdTemplate"), QStringLiteral("zq-%stacknum"), true);
    d->StackIdNumLength = integer(QStringLiteral("StackIdNumLength"), 6);
    StackIdAuto = boolean(QStringLiteral("StackIdAuto"), true);
    // The default pattern accepts "zq-" and six digits, such as zq-000042, in step with the
    // default template and the default number length of 6; changing one of the three calls for a
    // look at the others.
    StackIdRegEx = text(kYonxBasics, QStringLiteral("StackIdRegEx"), QStringLiteral("zq-\\d{6}"), true);
    WebImageDPI = integer(QStringLiteral("WebImageDPI"), 200);
    WebImageCompression = integer(QStringLiteral("WebImageCompression"), 75);
    WebImageGenerate = boolean(QStringLiteral("WebImageGenerate"), false);
    OEMXML = cfg.GetNodeXML(QStringLiteral("/talvo/Classes/Style/OEM/Dovra"));

    if (d->TrainingPath.isEmpty())
        d->TrainingPath = d->TempPath;
    // Runs after the configuration has been read, so the folders created are the final ones and
    // not defaults that were overridden.
    for (const QString &folder : {BlobPath, d->PubTempPath, d->PubSupplyFolder, d->TrainingPath})
        TzqFiles::CreatePath(folder, true);

    RefreshWorkQueueList();

    // The worker receives this store, so it starts when the connection, configuration, folders and
    // queue list are in place. New set-up steps belong above this line.
    d->WorkerThread = std::make_unique<TzqYonxWorkerThread>(this);
    d->WorkerThread->Start();
}

TzqYonxManager::~TzqYonxManager()
{
    // The worker uses the store: it ends before anything else goes.
    if (d->WorkerThread) {
        d->WorkerThread->Terminate();
        // Members are destroyed after this body returns, so waiting here keeps the connection and
        // tools alive until the worker has ended.
        d->WorkerThread->WaitFor();
    }
}

// --- database access -----------------------------------------------------------------------------

db::Connection &TzqYonxManager::CreateMyADOConnection()
{
    // Despite the name, this hands out the one connection the store owns; callers share it and
    // must not keep it beyond the store's life.
    return *d->Connection;
}

std::unique_ptr<db::DataSet> TzqYonxManager::CreateMyADODataSet(db::Connection &Connection)
{
    // The caller owns the data set, which works on the given connection, so that connection has to
    // outlive it. CreateMyADOCommand follows the same rule.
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
    // This is the manager's own member, distinct from d->ConsoleTools, which construct() sets up
    // for the document log.
    if (ConsoleTools) {
        ConsoleTools->Log(Typ, Msg, QStringLiteral("localhost"), 0, zqLOT_System);
        return;
    }
    // Without a console (the queue server runs none) the lines go to the process's own log.
    switch (Typ) {
    case zqLog_Error:
    case zqLog_Critical:
        qCCritical(lcYonx).noquote() << Msg;
        break;
    case zqLog_Warning:
        qCWarning(lcYonx).noquote() << Msg;
        break;
    case zqLog_Debug:
    case zqLog_Trace:
        qCDebug(lcYonx).noquote() << Msg;
        break;
    default:
        qCInfo(lcYonx).noquote() << Msg;
    }
}

// Does not return: callers rely on the throw and put no return after it. Message is set first, so
// it can be read after the exception was caught.
void TzqYonxManager::fail(const QString &text)
{
    Message = text;
    throw Exception(text);
}

// Works like fail() but throws EzqYonxRefused, by which callers can tell a request that is at
// fault from a store that failed.
void TzqYonxManager::refuse(const QString &text)
{
    Message = text;
    throw EzqYonxRefused(text);
}

void TzqYonxManager::checkTableNames() const
{
    if (!isPlainTableName(MetaTableName) || !isPlainTableName(BlobTableName))
        throw Exception(QStringLiteral("invalid table name"));
}

// The id becomes a folder name, so it is validated before it is joined to BlobPath. The result
// ends in a slash, which CreateQueueRecord needs when it compares a file's folder with it.
QString TzqYonxManager::queueFolder(const TIdType &QueueId) const
{
    const QString id = QueueId.toString();
    if (!IsValidId(id))
        throw Exception(QStringLiteral("invalid work queue id ") + id);
    return BlobPath + id + u'/';
}

// Gives the path of a stored blob's file. With link "scan.tif" it is the queue folder plus
// "scan.tif"; with an empty link, or one like "sub/scan.tif", it is the queue folder plus id and
// extension. All parts are checked first, since they come from a table row.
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

// The row must come from a query that selects QUEUEID, ID, EXTENSION and BLOBLINK.
QString TzqYonxManager::blobFileOfRow(db::DataSet &row) const
{
    return blobFile(row.FieldByName(QStringLiteral("QUEUEID")).AsString(),
                    row.FieldByName(QStringLiteral("ID")).AsString(),
                    row.FieldByName(QStringLiteral("EXTENSION")).AsString(),
                    row.FieldByName(QStringLiteral("BLOBLINK")).AsString());
}

} // namespace zq
