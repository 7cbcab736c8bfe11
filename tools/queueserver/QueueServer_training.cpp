// Training data and scan profiles: the commands answered on the store and the configuration tree.

#include "QueueServer.h"
#include "QueueServer_p.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqConfigManager.h"
#include "system/zqConfigTools.h"
#include "text/zqTypes.h"

using namespace zq::rtl;

namespace zq::qserver {

namespace {

const QString kScanProfilesNode = QStringLiteral("/talvo/Software/talvo yonx daemon/ScanProfiles");
const QString kScanProfileValue = QStringLiteral("XML");

// A name from the client as one key name of the tree: it can neither split into several levels
// nor climb out of its node, and it reads back as it came.
QString profileKeyPart(const QString &name)
{
    QString part = name;
    part.replace(u'%', QStringLiteral("%25"));
    part.replace(u'/', QStringLiteral("%2F"));
    return part;
}

// The name back from a node name as the tree lists it ("/" listed as "%2F").
QString profileNameOf(const QString &nodeName)
{
    QString name;
    name.reserve(nodeName.size());
    for (qsizetype i = 0; i < nodeName.size(); ++i) {
        const QStringView rest = QStringView(nodeName).mid(i);
        if (rest.startsWith(u"%2F")) {
            name += u'/';
            i += 2;
        } else if (rest.startsWith(u"%25")) {
            name += u'%';
            i += 2;
        } else {
            name += nodeName.at(i);
        }
    }
    return name;
}

// A name parameter that must be given.
QString requiredName(const QHash<QString, QString> &p, const QString &param)
{
    const QString value = p.value(param);
    if (value.trimmed().isEmpty())
        throw CommandError{400, param.toLower() + QStringLiteral(" is missing")};
    return value;
}

// The workstation's node of the session's user.
QString hostKey(const Session &session, const QHash<QString, QString> &p)
{
    return kScanProfilesNode + u'/' + profileKeyPart(session.User) + u'/' +
           profileKeyPart(requiredName(p, QStringLiteral("HOST")));
}

QString profileKey(const Session &session, const QHash<QString, QString> &p)
{
    return hostKey(session, p) + u'/' + profileKeyPart(requiredName(p, QStringLiteral("PROFILE")));
}

} // namespace

void QueueServer::registerTrainingCommands()
{
    addCommand("zqsettrainingdata", "PUT",
               [this](const Params &p, const http::ServerRequest &request, qint32 &code) {
                   return setTrainingData(p, request, code);
               });
    addCommand("zqgettraining", "GET", plain(&QueueServer::trainingData));
    addCommand("zqgetscanprofiles", "GET", plain(&QueueServer::scanProfiles));
    addCommand("zqgetscanprofile", "GET", plain(&QueueServer::scanProfile));
    addCommand("zqdeletescanprofile", "GET", plain(&QueueServer::deleteScanProfile));
    addCommand("zqsetscanprofile", "PUT",
               [this](const Params &p, const http::ServerRequest &request, qint32 &code) {
                   return setScanProfile(p, request, code);
               });
}

// ---- Training data ----

void QueueServer::requireTrainingTack(const Session &session, const TzqYonxWorkQueue &queue,
                                      const QString &docId, bool hold)
{
    if (docId.isEmpty())
        return;
    db::Connection &c = m_store->CreateMyADOConnection();
    db::DataSet q(&c);
    q.SetCommandText(QStringLiteral("SELECT QUEUEID FROM ") + m_store->MetaTableName +
                     QStringLiteral(" WHERE ID = :ID"));
    q.GetParameters().ParamByName(QStringLiteral("ID")).Value = Variant(docId);
    q.Open();
    // A tack that was released and exported meanwhile is gone: its samples still count.
    if (q.Eof())
        return;
    if (q.FieldByName(QStringLiteral("QUEUEID")).AsString() != queue.Id.toString())
        throw CommandError{403, QStringLiteral("tack ") + docId +
                                    QStringLiteral(" does not belong to application ") + queue.Name};
    q.Close();
    if (hold)
        requireTackAccess(session, TIdType(docId));
}

QByteArray QueueServer::setTrainingData(const Params &p, const http::ServerRequest &request, qint32 &code)
{
    const Session s = requireSession(p);
    const TzqYonxWorkQueue queue = requireApplication(s, p.value(QStringLiteral("QUEUE")));
    const QString docId = p.value(QStringLiteral("DOCID")).trimmed().left(32);
    requireTrainingTack(s, queue, docId, true);
    // A project named by the client must not be the training set of an application the user may
    // not open: its samples would be replaced through this one.
    const QString project = p.value(QStringLiteral("FELGARPROJECTID")).trimmed();
    if (!project.isEmpty() &&
        project.compare(queue.Training.FelgarProjectId.toString(), Qt::CaseInsensitive) != 0) {
        const auto list = m_store->WorkQueues();
        for (const TzqYonxWorkQueue &other : *list)
            if (other.Active &&
                other.Training.FelgarProjectId.toString().compare(project, Qt::CaseInsensitive) == 0)
                requireApplication(s, other.Id.toString());
    }
    m_store->SaveTraining(queue.Name, s.User, TIdType(docId), p.value(QStringLiteral("KEYVALUE")),
                          request.Body, UnicodeToAnsi(project));
    code = 201;
    return answer({});
}

QByteArray QueueServer::trainingData(const Params &p)
{
    const Session s = requireSession(p);
    const TzqYonxWorkQueue queue = requireApplication(s, p.value(QStringLiteral("QUEUE")));
    // Reading needs no hold on the tack, only that it is this application's.
    requireTrainingTack(s, queue, p.value(QStringLiteral("DOCID")).trimmed().left(32), false);
    const QByteArray xml = m_store->GetTrainingXML(queue.Name, p.value(QStringLiteral("KEYVALUE")));
    // An empty key has no samples: the same empty answer as a key without rows.
    return xml.isEmpty() ? answer({}, QStringLiteral("zqTrainingData")) : xml;
}

// ---- Scan profiles ----

TzqConfigManager &QueueServer::profileTree()
{
    if (!m_profileTree) {
        auto tree = std::make_shared<TzqConfigManager>(false, m_options.ConnectionString,
                                                       QStringLiteral("zq_configuration"));
        if (!tree->Message.isEmpty())
            throw Exception(QStringLiteral("configuration tree: ") + tree->Message);
        // Several servers share the tree: nothing read is kept.
        tree->CacheCheckTime = 0;
        m_profileTree = std::move(tree);
    }
    return *m_profileTree;
}

QByteArray QueueServer::scanProfiles(const Params &p)
{
    const Session s = requireSession(p);
    const QString key = hostKey(s, p);
    TConfigNodes nodes;
    {
        std::lock_guard lock(m_profileLock);
        TzqConfigManager &tree = profileTree();
        if (!tree.GetChildNodes(key, nodes, false))
            throw Exception(QStringLiteral("scan profiles not readable: ") + tree.Message);
    }
    QList<std::pair<QString, Variant>> names;
    for (const TConfigNode &node : std::as_const(nodes))
        names.append({QStringLiteral("Profile"), Variant(profileNameOf(node.Name))});
    return answer(names, QStringLiteral("zqScanProfiles"));
}

QByteArray QueueServer::scanProfile(const Params &p)
{
    const Session s = requireSession(p);
    const QString key = profileKey(s, p);
    std::lock_guard lock(m_profileLock);
    TzqConfigManager &tree = profileTree();
    if (!tree.ConfigValueExists(key, kScanProfileValue))
        throw CommandError{404, QStringLiteral("scan profile ") + p.value(QStringLiteral("PROFILE")) +
                                    QStringLiteral(" not found")};
    return UnicodeToAnsi(
        TzqTypes::VarToStr(tree.GetConfigValue(key, kScanProfileValue, Variant(QString()), false)));
}

QByteArray QueueServer::deleteScanProfile(const Params &p)
{
    const Session s = requireSession(p);
    const QString key = profileKey(s, p);
    std::lock_guard lock(m_profileLock);
    TzqConfigManager &tree = profileTree();
    // Deleting what is not there leaves the same state: no failure.
    if (tree.NodeExists(key, false) && !tree.DeleteConfigTree(key))
        throw Exception(QStringLiteral("scan profile not deleted: ") + tree.Message);
    return answer({});
}

QByteArray QueueServer::setScanProfile(const Params &p, const http::ServerRequest &request, qint32 &code)
{
    const Session s = requireSession(p);
    const QString key = profileKey(s, p);
    {
        std::lock_guard lock(m_profileLock);
        TzqConfigManager &tree = profileTree();
        // Kept byte for byte: 8-bit text maps one to one onto its characters.
        if (!tree.SetConfigValue(key, kScanProfileValue, Variant(AnsiToUnicode(request.Body))))
            throw Exception(QStringLiteral("scan profile not stored: ") + tree.Message);
    }
    code = 201;
    return answer({});
}

} // namespace zq::qserver
