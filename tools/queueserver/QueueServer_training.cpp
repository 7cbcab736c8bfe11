// Training data and scan profiles: the commands answered on the store and the configuration tree.

#include "QueueServer.h"
#include "QueueServer_p.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqConfigManager.h"
#include "services/zqTalvo.h"
#include "system/zqConfigTools.h"
#include "text/zqTypes.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>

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

using namespace wire;
using P = TzqYonxPermissions;

// Deleted profiles kept per user; each delete beyond them removes the user's oldest backup.
constexpr qsizetype kProfileBackupsPerUser = 10;

QString digestText(const QString &text, qsizetype length)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(length));
}

// Writes the profile below the key to a backup file of the user's. Files are named by digests and
// the time: a user's or profile's name, however long or whatever it holds, never makes one.
void backUpProfile(TzqConfigManager &tree, const QString &user, const QString &key)
{
    const QString folder =
        TzqTalvo::GetBackupPath() + QStringLiteral("scanprofiles/") + digestText(user.toLower(), 32) + u'/';
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("scan profile not deleted: backup folder ") + folder +
                        QStringLiteral(" not writable"));
    const QString file = folder +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz")) +
                         u'-' + digestText(key, 16) + QStringLiteral(".xml");
    if (!tree.Export(key, file, true, false, QString(), QString(), QString(), false, zqCE_UTF8, {}, nullptr,
                     zqPDT_PlainText, false, QString(), zqEFV_V1_5))
        throw Exception(QStringLiteral("scan profile not deleted: backup failed (") + tree.Message + u')');
    // Oldest first: the names begin with the time.
    const QStringList kept = QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    for (qsizetype i = 0; i < kept.size() - kProfileBackupsPerUser; ++i)
        if (!QFile::remove(folder + kept.at(i)))
            qCWarning(lcQueueServer) << "scan profile backup" << folder + kept.at(i) << "not removed";
}

// A name parameter that must be given.
QString requiredName(const Request &r, QLatin1StringView param)
{
    const QString value = r.param(param);
    if (value.trimmed().isEmpty())
        throw CommandError{400, QString(param) + QStringLiteral(" is missing")};
    return value;
}

QString userProfilesKey(const Request &r)
{
    return kScanProfilesNode + u'/' + profileKeyPart(r.Session.User);
}

// The workstation's node of the session's user.
QString hostKey(const Request &r)
{
    return userProfilesKey(r) + u'/' + profileKeyPart(requiredName(r, param::Host));
}

// The user's stored profiles but one: how many, and their bytes.
std::pair<qint64, qint64> profilesBesides(TzqConfigManager &tree, const QString &userKey,
                                          const QString &except)
{
    qint64 count = 0, bytes = 0;
    TConfigNodes hosts;
    if (!tree.GetChildNodes(userKey, hosts, false))
        throw Exception(QStringLiteral("scan profiles not readable: ") + tree.Message);
    for (const TConfigNode &host : std::as_const(hosts)) {
        const QString hostPath = userKey + u'/' + host.Name;
        TConfigNodes profiles;
        if (!tree.GetChildNodes(hostPath, profiles, false))
            throw Exception(QStringLiteral("scan profiles not readable: ") + tree.Message);
        for (const TConfigNode &profile : std::as_const(profiles)) {
            const QString key = hostPath + u'/' + profile.Name;
            if (key == except)
                continue;
            ++count;
            bytes += UnicodeToAnsi(TzqTypes::VarToStr(tree.GetConfigValue(key, kScanProfileValue,
                                                                          Variant(QString()), false)))
                         .size();
        }
    }
    return {count, bytes};
}

QString profileKey(const Request &r)
{
    return hostKey(r) + u'/' + profileKeyPart(requiredName(r, param::Profile));
}

} // namespace

void QueueServer::Private::registerTrainingCommands()
{
    Commands.add({command::SetTrainingData,
                  "PUT",
                  true,
                  {{param::Queue, Ref::Application},
                   {param::DocId, Ref::HeldTrainingTack},
                   {param::KeyValue, Ref::Text},
                   {param::FelgarProjectId, Ref::TrainingProject}},
                  Body::Data,
                  anyRight({&P::Documents_Train}),
                  [this](Request &r, http::ServerResponse &a) {
                      Store->SaveTraining(r.application().Name, r.Session.User,
                                          TIdType(r.param(param::DocId).trimmed().left(32)),
                                          r.param(param::KeyValue), r.Body,
                                          UnicodeToAnsi(r.param(param::FelgarProjectId).trimmed()));
                      a.Code = 201;
                      a.Body = answer({});
                  }});

    // Reading needs no hold on the tack, only that it is this application's.
    Commands.add(
        {command::GetTraining,
         "GET",
         true,
         {{param::Queue, Ref::Application}, {param::DocId, Ref::TrainingTack}, {param::KeyValue, Ref::Text}},
         Body::None,
         noRight(),
         [this](Request &r, http::ServerResponse &a) {
             const QByteArray xml = Store->GetTrainingXML(r.application().Name, r.param(param::KeyValue));
             // An empty key has no samples: the same empty answer as a key without rows.
             a.Body = xml.isEmpty() ? answer({}, answer::TrainingDataRoot) : xml;
         }});

    // Scan profiles are the user's own: they live below the session's user.
    Commands.add({command::GetScanProfiles,
                  "GET",
                  true,
                  {{param::Host, Ref::Text}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      const QString key = hostKey(r);
                      TConfigNodes nodes;
                      TzqConfigManager &tree = profileTree();
                      if (!tree.GetChildNodes(key, nodes, false))
                          throw Exception(QStringLiteral("scan profiles not readable: ") + tree.Message);
                      QList<std::pair<QString, Variant>> names;
                      for (const TConfigNode &node : std::as_const(nodes))
                          names.append({QStringLiteral("Profile"), Variant(profileNameOf(node.Name))});
                      a.Body = answer(names, answer::ScanProfilesRoot);
                  }});

    Commands.add({command::GetScanProfile,
                  "GET",
                  true,
                  {{param::Host, Ref::Text}, {param::Profile, Ref::Text}},
                  Body::None,
                  noRight(),
                  [this](Request &r, http::ServerResponse &a) {
                      const QString key = profileKey(r);
                      TzqConfigManager &tree = profileTree();
                      if (!tree.ConfigValueExists(key, kScanProfileValue))
                          throw CommandError{404, QStringLiteral("scan profile ") + r.param(param::Profile) +
                                                      QStringLiteral(" not found")};
                      a.Body = UnicodeToAnsi(TzqTypes::VarToStr(
                          tree.GetConfigValue(key, kScanProfileValue, Variant(QString()), false)));
                  }});

    Commands.add({command::DeleteScanProfile,
                  "GET",
                  true,
                  {{param::Host, Ref::Text}, {param::Profile, Ref::Text}},
                  Body::None,
                  anyRight({&P::ScanProfiles_Delete}),
                  [this](Request &r, http::ServerResponse &a) {
                      a.Body = answer({});
                      const QString key = profileKey(r);
                      const std::shared_ptr<std::mutex> user = profileLock(r.Session.User);
                      std::lock_guard lock(*user);
                      TzqConfigManager &tree = profileTree();
                      // Deleting what is not there leaves the same state: no failure.
                      if (!tree.NodeExists(key, false))
                          return;
                      backUpProfile(tree, r.Session.User, key);
                      if (!tree.DeleteConfigTree(key))
                          throw Exception(QStringLiteral("scan profile not deleted: ") + tree.Message);
                  }});

    Commands.add({command::SetScanProfile,
                  "PUT",
                  true,
                  {{param::Host, Ref::Text}, {param::Profile, Ref::Text}},
                  Body::Data,
                  anyRight({&P::ScanProfiles_Edit}),
                  [this](Request &r, http::ServerResponse &a) {
                      const QString key = profileKey(r);
                      {
                          const std::shared_ptr<std::mutex> user = profileLock(r.Session.User);
                          std::lock_guard lock(*user);
                          TzqConfigManager &tree = profileTree();
                          // A user's profiles are bounded, in number and in bytes, whatever
                          // workstations the user names.
                          const auto [count, bytes] = profilesBesides(tree, userProfilesKey(r), key);
                          if (count + 1 > Opts.MaxUserScanProfiles ||
                              bytes + r.Body.size() > Opts.MaxUserScanProfileBytes)
                              throw CommandError{
                                  507, QStringLiteral("the scan profiles of user ") + r.Session.User +
                                           QStringLiteral(" take all the room one user's may (") +
                                           QString::number(Opts.MaxUserScanProfiles) +
                                           QStringLiteral(" profiles, ") +
                                           QString::number(Opts.MaxUserScanProfileBytes) +
                                           QStringLiteral(" bytes); delete one first")};
                          // Kept byte for byte: 8-bit text maps one to one onto its characters.
                          if (!tree.SetConfigValue(key, kScanProfileValue, Variant(AnsiToUnicode(r.Body))))
                              throw Exception(QStringLiteral("scan profile not stored: ") + tree.Message);
                      }
                      a.Code = 201;
                      a.Body = answer({});
                  }});
}

TzqConfigManager &QueueServer::Private::profileTree()
{
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(ProfileTreesLock);
        const auto it = ProfileTrees.find(self);
        if (it != ProfileTrees.end())
            return *it->second;
    }
    auto tree = std::make_unique<TzqConfigManager>(Store->CreateMyADOConnection(),
                                                   QStringLiteral("zq_configuration"));
    if (!tree->Message.isEmpty())
        throw Exception(QStringLiteral("configuration tree: ") + tree->Message);
    // Several servers share the tree: nothing read is kept. A deleted profile is backed up
    // by the server itself, within bounds.
    tree->CacheCheckTime = 0;
    tree->BackupChanges = false;
    std::lock_guard lock(ProfileTreesLock);
    return *ProfileTrees.emplace(self, std::move(tree)).first->second;
}

std::shared_ptr<std::mutex> QueueServer::Private::profileLock(const QString &user)
{
    std::lock_guard lock(ProfileLocksLock);
    if (std::shared_ptr<std::mutex> held = ProfileLocks.value(user).lock())
        return held;
    // Locks no change holds any more go, so that the table keeps to the users changing now.
    if (ProfileLocks.size() > 1000)
        ProfileLocks.removeIf([](const auto &it) { return it.value().expired(); });
    auto made = std::make_shared<std::mutex>();
    ProfileLocks.insert(user, made);
    return made;
}

} // namespace zq::qserver
