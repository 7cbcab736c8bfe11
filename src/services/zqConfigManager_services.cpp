/*
 * Keeps the addresses, tokens and start-up state of the services in the configuration tree, which
 * is the only state these methods share. Most methods list the service nodes first and recognise a
 * service by the lower-cased file name of its executable. The start-up sequence is
 * ResetReadyStates to clear the ready flags, PublishInstanceToken from a started instance, then
 * PublishReadyState; CheckReadyStates counts instances that have a token but no ready flag. The
 * last two methods copy permission objects into the tree and register an instance for change
 * events over HTTP.
 */
#include "services/Logging.h"
#include "services/zqConfigManager.h"
#include "services/zqConsoleTools.h"
#include "services/zqNet.h"
#include "services/zqTalvo.h"
#include "text/zqTypes.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

#include <algorithm>

using namespace zq::rtl;

namespace zq {

namespace {

const QString kSvcServicesPath = QStringLiteral("/talvo/Software/talvo enterprise daemon/Services");
const QString kSvcSSLPath = QStringLiteral("/talvo/Software/Basics/HTTP/SSL");
const QString kSvcCommonPath = QStringLiteral("/talvo/Software/Basics/Common");
// Ends in a slash because the object name is appended to it directly.
const QString kSvcPermissionObjectsPath = QStringLiteral("/talvo/Permissions/Objects/");

struct ServiceEntry
{
    TConfigNode Node;
    QString FileName; // of its executable, lower-cased
};

QString serviceFileNameOf(const QString &path)
{
    // Stored paths may be written the Windows way.
    QString p = path;
    // Where only the forward slash separates directories, QFileInfo would otherwise take a whole
    // backslash path for the file name. With the replacement, D:\Srv\Demo.EXE gives demo.exe.
    p.replace(u'\\', u'/');
    return AnsiLowerCase(QFileInfo(p).fileName());
}

// The service nodes in KEYNAME order with the file names of their programs; False when the
// listing failed (Message says why).
bool serviceEntries(TzqConfigManager &store, QList<ServiceEntry> &entries)
{
    TConfigNodes nodes;
    // On failure the caller's list is left as it was, since it is cleared only after a successful
    // listing.
    if (!store.GetChildNodes(kSvcServicesPath, nodes, true))
        return false;
    entries.clear();
    // A node without a ServicePath is still listed, with an empty file name, so code that compares
    // names has to rule out an empty name of its own.
    for (const TConfigNode &node : std::as_const(nodes))
        entries.append({node, serviceFileNameOf(TzqTypes::VarToStr(store.GetConfigValue(
                                  node.Key, QStringLiteral("ServicePath"), Variant(QString()), false)))});
    return true;
}

QString ownServiceFileName()
{
    return serviceFileNameOf(TzqConsoleTools::ParamStrW(0));
}

bool svcBool(TzqConfigManager &store, const QString &key, const QString &name, bool def)
{
    return TzqTypes::VarToBoolean(store.GetConfigValue(key, name, Variant(def), false));
}

qint32 svcInt(TzqConfigManager &store, const QString &key, const QString &name, qint32 def)
{
    return TzqTypes::VarToInteger(store.GetConfigValue(key, name, Variant(def), false));
}

// A missing value reads as an empty string, which the callers treat as not set.
QString svcText(TzqConfigManager &store, const QString &key, const QString &name, bool create = false)
{
    return TzqTypes::VarToStr(store.GetConfigValue(key, name, Variant(QString()), create));
}

// The instances of one active service on a cluster node: the node's path and its instance
// numbers. False when the service, its cluster node entry or that cluster node is inactive.
struct ClusterInstances
{
    // Ends in a slash, so svcInstanceKey can append the instance part directly.
    QString NodeKey;
    qint32 First = 0;
    qint32 Count = 0;
};

// The result may be partly filled when this returns False, so callers skip the service without
// looking at it.
bool clusterInstancesOf(TzqConfigManager &store, const TConfigNode &service, qint32 clusterNode,
                        ClusterInstances &result)
{
    if (!svcBool(store, service.Key, QStringLiteral("Active"), false))
        return false;
    // Nothing separates the two parts here, so the code relies on service.Key already ending in a
    // slash.
    result.NodeKey = service.Key + QStringLiteral("Cluster/Node ") + IntToStr(clusterNode) + u'/';
    // clusterNode picks the entry below the service, while the NodeId stored there picks the
    // cluster node whose Active flag is tested. A service without an Active value counts as
    // inactive, a cluster node without one as active.
    const qint32 nodeId = svcInt(store, result.NodeKey, QStringLiteral("NodeId"), 0);
    result.Count = svcInt(store, result.NodeKey, QStringLiteral("Instances"), 0);
    if (!svcBool(store, TzqTalvo::GetHarnClusterNodePath(nodeId), QStringLiteral("Active"), true) ||
        result.Count < 1)
        return false;
    // Instances count from 0 on node 0 and from 1 on other nodes. With Instances = 3 that gives 0
    // to 2 on NodeId 0, but 1 to 3 on NodeId 2.
    result.First = nodeId != 0 ? 1 : 0;
    return true;
}

QString svcInstanceKey(const ClusterInstances &c, qint32 number)
{
    return c.NodeKey + QStringLiteral("Instance ") + IntToStr(number);
}

} // namespace

QString TzqConfigManager::GetServiceUrl(TzqEnterpriseService Service, qint32 ClusterNode, qint32 InstanceId)
{
    if (Service == zqESVC_ENTERPRISE)
        return TzqTypes::VarToStr(GetConfigValue(TzqTalvo::GetHarnClusterNodePath(ClusterNode),
                                                 QStringLiteral("InstanceUrl"),
                                                 Variant(QStringLiteral("http://localhost:4040")), false));
    QString url;
    const QString name = TzqTypes::GetEnterpriseServiceStr(Service);
    QList<ServiceEntry> entries;
    if (serviceEntries(*this, entries)) {
        for (const ServiceEntry &e : std::as_const(entries)) {
            // The comparison is exact and FileName is lower-cased, so the name has to be lower
            // case to match.
            if (e.FileName != name)
                continue;
            url =
                svcText(*this, TzqTalvo::GetHarnClusterNodeServicePath(e.Node.Name, ClusterNode, InstanceId),
                        QStringLiteral("InstanceUrl"));
            if (!url.isEmpty())
                url = TzqNet::CheckRootUrlSuffix(url);
            // Only the first match in KEYNAME order is consulted; if it has no URL, the default
            // below applies even when a later entry has one.
            break;
        }
    }
    if (url.isEmpty()) {
        const qint32 port = TzqTalvo::GetDefaultServicePort(Service);
        if (port > 0)
            url = (svcBool(*this, kSvcSSLPath, QStringLiteral("Active"), false)
                       ? QStringLiteral("https://localhost:")
                       : QStringLiteral("http://localhost:")) +
                  IntToStr(port) + u'/';
    }
    return url;
}

// The enterprise service keeps its token on the cluster node itself, so InstanceId plays no part
// there. For the others the first matching entry decides, and an empty result covers a failed
// listing, an unknown service and a missing token alike.
QString TzqConfigManager::GetServiceToken(TzqEnterpriseService Service, qint32 ClusterNode, qint32 InstanceId)
{
    if (Service == zqESVC_ENTERPRISE)
        return svcText(*this, TzqTalvo::GetHarnClusterNodePath(ClusterNode), QStringLiteral("InstanceToken"),
                       true);
    const QString name = TzqTypes::GetEnterpriseServiceStr(Service);
    QList<ServiceEntry> entries;
    if (!serviceEntries(*this, entries))
        return {};
    for (const ServiceEntry &e : std::as_const(entries))
        if (e.FileName == name)
            return svcText(*this,
                           TzqTalvo::GetHarnClusterNodeServicePath(e.Node.Name, ClusterNode, InstanceId),
                           QStringLiteral("InstanceToken"));
    return {};
}

// Writes to each entry that counts as ours, not just the first. True means that at least one entry
// matched.
bool TzqConfigManager::PublishInstanceToken(const TIdType &Token, qint32 InstanceId, qint32 InstancePort)
{
    const QString exe = ownServiceFileName();
    const bool ssl = svcBool(*this, kSvcSSLPath, QStringLiteral("Active"), false);
    const bool manual = svcBool(*this, kSvcCommonPath, QStringLiteral("ManualServiceUrlConfig"), false);
    const qint32 node = TzqTalvo::GetClusterNode();
    QList<ServiceEntry> entries;
    if (!serviceEntries(*this, entries))
        return false;
    bool result = false;
    for (const ServiceEntry &e : std::as_const(entries)) {
        // An entry of another program counts as ours only for a real port it reserves for this
        // instance: without a port, every entry without a root port would match and would then
        // show a started instance that never becomes ready.
        bool ours = !exe.isEmpty() && e.FileName == exe;
        if (!ours && InstancePort > 0) {
            const qint32 rootPort = svcInt(*this, e.Node.Key, QStringLiteral("RootPort"), 0);
            // With RootPort 5000, instance 2 owns the entry only if it listens on 5002.
            ours = rootPort > 0 && InstancePort == rootPort + InstanceId;
        }
        if (!ours)
            continue;
        const QString p = TzqTalvo::GetHarnClusterNodeServicePath(e.Node.Name, node, InstanceId);
        SetConfigValue(p, QStringLiteral("InstanceToken"), Variant(Token.toString()));
        SetConfigValue(p, QStringLiteral("InstanceHandle"),
                       Variant(quint32(QCoreApplication::applicationPid())));
        // With manual URL configuration the stored port and URL stay untouched, while the token
        // and process id above are still written.
        if (InstancePort > 0 && !manual) {
            const QByteArray url = TzqNet::BuildUrl(ssl, QString(), InstancePort, QString(), {}, zqENC_Mega);
            SetConfigValue(p, QStringLiteral("InstancePort"), Variant(InstancePort));
            SetConfigValue(p, QStringLiteral("InstanceUrl"), Variant(AnsiToUnicode(url)));
        }
        result = true;
    }
    return result;
}

bool TzqConfigManager::PublishReadyState(qint32 InstanceId)
{
    const QString exe = ownServiceFileName();
    QList<ServiceEntry> entries;
    // An empty own name would equal the empty file name of an entry without ServicePath, so it is
    // refused first.
    if (exe.isEmpty() || !serviceEntries(*this, entries))
        return false;
    for (const ServiceEntry &e : std::as_const(entries)) {
        if (e.FileName != exe)
            continue;
        SetConfigValue(
            TzqTalvo::GetHarnClusterNodeServicePath(e.Node.Name, TzqTalvo::GetClusterNode(), InstanceId),
            QStringLiteral("InstanceReady"), Variant(true));
        return true;
    }
    return false;
}

bool TzqConfigManager::ResetReadyStates(qint32 ClusterNode)
{
    QList<ServiceEntry> entries;
    if (!serviceEntries(*this, entries))
        return true;
    for (const ServiceEntry &e : std::as_const(entries)) {
        // Node 0 takes its instance count from the service's own settings, 1 if none is set. This
        // has to happen before clusterInstancesOf reads the entry, so that a changed count already
        // applies in this pass. Other nodes are used as stored.
        if (ClusterNode == 0 && svcBool(*this, e.Node.Key, QStringLiteral("Active"), false)) {
            const QString node0 = e.Node.Key + QStringLiteral("Cluster/Node 0");
            SetConfigValue(node0, QStringLiteral("NodeId"), Variant(qint32(0)));
            SetConfigValue(node0, QStringLiteral("Instances"),
                           Variant(svcInt(*this, e.Node.Key, QStringLiteral("Instances"), 1)));
        }
        ClusterInstances c;
        if (!clusterInstancesOf(*this, e.Node, ClusterNode, c))
            continue;
        // Only the flag is cleared. An instance that still has a token therefore counts as pending
        // in CheckReadyStates until it reports ready.
        for (qint32 i = c.First; i < c.First + c.Count; ++i)
            SetConfigValue(svcInstanceKey(c, i), QStringLiteral("InstanceReady"), Variant(false));
    }
    return true;
}

// Counts the instances still starting, so 0 means none is pending; a failed listing also gives 0.
qint32 TzqConfigManager::CheckReadyStates(qint32 ClusterNode)
{
    QList<ServiceEntry> entries;
    if (!serviceEntries(*this, entries))
        return 0;
    qint32 count = 0;
    for (const ServiceEntry &e : std::as_const(entries)) {
        ClusterInstances c;
        if (!clusterInstancesOf(*this, e.Node, ClusterNode, c))
            continue;
        for (qint32 i = c.First; i < c.First + c.Count; ++i) {
            const QString key = svcInstanceKey(c, i);
            // An instance without a token has not announced itself and is not waited for. Of three
            // instances, one ready, one with only a token and one with neither, the count is 1.
            if (!svcBool(*this, key, QStringLiteral("InstanceReady"), false) &&
                !svcText(*this, key, QStringLiteral("InstanceToken")).isEmpty())
                ++count;
        }
    }
    return count;
}

// Brings the published objects in line with the source tree, matching them by relative key. Both
// trees are listed before anything is written, so a failed listing changes nothing.
bool TzqConfigManager::PublishPermissionObjects(const QString &SourcePath, const QString &PermissionObject,
                                                bool SingleInstance, bool CheckActiveState)
{
    const QString target = kSvcPermissionObjectsPath + PermissionObject;
    TConfigNodes source;
    TConfigNodes published;
    if (!GetRecursiveChildNodes(SourcePath, source, true, true, false) ||
        !GetRecursiveChildNodes(target, published, true, true, false))
        return false;
    // Without CheckActiveState every node passes; with it, a node lacking an Active value still
    // counts as active.
    const auto activeOf = [&](const TConfigNode &node) {
        return !CheckActiveState || svcBool(*this, node.Key, QStringLiteral("Active"), true);
    };
    for (const TConfigNode &t : std::as_const(published)) {
        const auto match = std::find_if(source.cbegin(), source.cend(),
                                        [&](const TConfigNode &s) { return s.RelKey == t.RelKey; });
        const bool keep = match != source.cend() && activeOf(*match);
        // An object with a non-blank SessionToken stays published even if its source is gone or
        // inactive. The loop below then no longer updates it, because it visits active source
        // nodes only.
        if (!keep && svcText(*this, t.Key, QStringLiteral("SessionToken")).trimmed().isEmpty())
            DeleteConfigTree(t.Key);
    }
    for (const TConfigNode &s : std::as_const(source)) {
        if (!activeOf(s))
            continue;
        // The SingleInstance parameter is only the default for nodes that have no value of their
        // own.
        const bool single = TzqTypes::VarToBoolean(
            GetConfigValue(s.Key, QStringLiteral("SingleInstance"), Variant(SingleInstance), false));
        const QString key = target + u'/' + s.RelKey;
        // Just Roles and SingleInstance are written, so a SessionToken already stored under the
        // key is not overwritten.
        SetConfigValue(key, QStringLiteral("Roles"), Variant(svcText(*this, s.Key, QStringLiteral("Roles"))));
        SetConfigValue(key, QStringLiteral("SingleInstance"), Variant(single));
    }
    return true;
}

// Sends the token and event flag to the enterprise service of cluster node 0. Exceptions do not
// leave this method: their text goes to the log and to Message, and the result is False.
bool TzqConfigManager::RegisterServiceToChangeEvent(const QString &ChangeEvent, const QString &InstanceToken)
{
    try {
        const QString url = GetServiceUrl(zqESVC_ENTERPRISE, 0, 0);
        const QByteArray request = TzqNet::BuildUrl(
            url, QStringLiteral("zqRegisterToChangeEvent"),
            {QStringLiteral("InstanceToken=") + InstanceToken, QStringLiteral("EventFlag=") + ChangeEvent},
            zqENC_Mega);
        // Starts at 0 so that a call which sets no status cannot pass for success. Any status
        // other than 200 gives False without a text being put in Message here.
        qint32 code = 0;
        TzqIndy::HTTPGet(AnsiToUnicode(request), code);
        return code == 200;
    } catch (const Exception &e) {
        qCWarning(lcServices) << "change event registration failed:" << e.Message;
        Message = e.Message;
    } catch (const std::exception &e) {
        Message = AnsiToUnicode(QByteArray(e.what()));
        qCWarning(lcServices) << "change event registration failed:" << Message;
    }
    return false;
}

} // namespace zq
