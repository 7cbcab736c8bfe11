#pragma once

// The configuration store: the product line's central settings kept as a tree in one SQL table
// (node rows and typed property rows, addressed by slash paths such as
// "/talvo/Software/Basics/Common").
//
// Every program that shares the table creates short-lived store objects. Each object owns one
// database connection (checked and reopened by a helper thread), a key cache that maps paths to
// node ids, and reads the change signal that other objects and processes write below
// "/talvo/Classes/Statuses" when they rename or delete nodes.
//
// Failures: operations return a failure value and leave the reason in Message; with
// RaiseExceptions an exception with that text leaves the operation instead.
//
// Threads: any thread of the owner may call; statements are serialised by DatabaseLock, the key
// cache by CacheLock (DatabaseLock always first).

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "system/zqADO.h"
#include "text/zqTypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zq {

namespace db {
class Connection;
class DataSet;
} // namespace db
namespace xml {
class XmlDocument;
class XmlNode;
} // namespace xml

using TDataTypeStr = ShortString<8>;

enum TTableStructureType { TST_V1, TST_V2 };

enum TzqKeyCompareResult { zqKCR_NoMatch, zqKCR_Identical, zqKCR_OneLevelLower, zqKCR_MoreThanOneLevelLower };

enum TzqExportFormatVersion { zqEFV_Unknown, zqEFV_V1_2, zqEFV_V1_3, zqEFV_V1_4, zqEFV_V1_5 };

enum TzqPackageDescriptionType { zqPDT_Unknown, zqPDT_PlainText, zqPDT_MarkDown, zqPDT_RichText };

enum TContextHelpArea { CH_System, CH_Customer, CH_None };

// One node of a list.
struct TConfigNode
{
    TIdType Id;
    QString Name;   // KEYNAME with "/" written "%2F"
    QString Key;    // full path in lookup form ("talvo/Software/")
    QString RelKey; // path below the node that was asked for, no leading or trailing "/"
};
using TConfigNodes = QList<TConfigNode>;

// One property of a list.
struct TProperty
{
    TIdType Id;
    QString Name;
    QString SubName;
    QString SORTL; // Name upper-cased: the key of the in-memory lookups
    quint32 SORTLN = 0;
    QString Dimension;
    TDataTypeStr DataType;
    rtl::Variant Value;
    QList<rtl::Variant> Values;
    QString User;
    rtl::TDateTime Changed;
    QString Path; // display form of the node's path, or the part below a root
};
using TProperties = QList<TProperty>;

struct TSearchResult
{
    TIdType Id;
    QString Name; // empty for a node hit
    QString Key;  // display form of the node's path
    QString Value;
};
using TSearchResults = QList<TSearchResult>;

struct TzqPackageNode
{
    QString NodeName; // lookup form
    bool Complete = true;
    bool RootNode = false;
    bool HasSubNodes = false;
    QStringList Properties;
};
using TzqPackageNodes = QList<TzqPackageNode>;

struct TharnPackageInformation
{
    QString FileName;
    TIdType Id;
    TIdType Hash;
    QString Name;
    rtl::TDateTime Date;
    bool IsPackage = false;
    TzqVersion Version;
    TzqVersion ReleaseRequired;
    TzqExportFormatVersion FormatVersion = zqEFV_Unknown;
    QString Description;
    TzqPackageDescriptionType DescriptionType = zqPDT_Unknown;
    TzqPackageNodes NodeList;
};

// Called with the path of the item being written, exported or imported.
using TProgressCallBackProc = std::function<void(const QString &CurNode)>;

struct TConfigCacheRecord
{
    TIdType KeyId;
    quint32 Ticks = 0;
};

struct TDbChangeFlag
{
    QString Flag;
    quint32 Ticks = 0;
};
using TDbChangeFlags = QList<TDbChangeFlag>;

class TzqConfigManager
{
public:
    // Never raises: a connection that cannot be opened leaves Message set. An empty UserConStr
    // takes the installation's data-link file. harnInit: create the class nodes and read the
    // cache settings from the store.
    TzqConfigManager(bool harnInit, const QString &UserConStr, const QString &TableName);
    // On the connection of another object, which outlives this one: each thread's statements go
    // through that thread's connection of it, so a thread that works with both objects holds one
    // connection. The owner keeps it: this object neither closes nor reopens it, and checks it
    // with no helper thread. Nothing of the owner's may hold a transaction open on the calling
    // thread while this object runs a statement there.
    TzqConfigManager(db::Connection &SharedConnection, const QString &TableName);
    ~TzqConfigManager();
    TzqConfigManager(const TzqConfigManager &) = delete;
    TzqConfigManager &operator=(const TzqConfigManager &) = delete;

    // Creates the tables of the configuration tree and the document log that are missing
    // (zq_configuration, zq_log, zq_meta), in the connection's dialect. Raises with the reason.
    static void CreateTables(db::Connection &Connection);

    // ---- Connection ----

    bool IsConnected();
    // Reopens a broken connection, and every fifth call a healthy one; True when usable.
    bool CheckADOConnection();
    void WStringCheckCallBackProc();

    // ---- Key paths (pure) ----

    static QString PrepareKey(const QString &Key);
    static QString Convert2VisKey(const QString &Key);
    static QString Convert2NamedRelKey(const QString &Key);
    static QString EncodeKeyPart(const QString &KeyPart);
    static QString DecodeKeyPart(const QString &KeyPart);
    static QString GetNextLowerKey(const QString &Key);
    static TzqKeyCompareResult CompareKeys(const QString &Key1, const QString &Key2);
    static bool IsTIdStringEmpty(const TIdType &Id);

    // ---- Path resolution ----

    // Raises after its retries whatever RaiseExceptions says.
    TIdType GetParentTreeId(const QString &Key, bool Create, bool ForceLoad);
    // Without the cache; the last node gets the id DefKeyId. Raises on any failure.
    TIdType GetParentTreeId(const QString &Key, const TIdType &DefKeyId, bool Create);

    // ---- Values ----

    rtl::Variant GetConfigValue(const QString &Key, const QString &VarName, const rtl::Variant &Default,
                                bool Create);
    rtl::Variant GetConfigValueById(const TIdType &Id, const rtl::Variant &Default, bool Raw);
    // Several values of one node in one read, each name's default where it has none (names
    // compared as the database compares them). A node id taken from the cache is checked against the change
    // signal in the same statement when a check is due.
    QList<rtl::Variant> GetConfigValues(const QString &Key, const QStringList &VarNames,
                                        const QList<rtl::Variant> &Defaults);
    bool SetConfigValue(const QString &Key, const QString &VarName, const rtl::Variant &Value);
    bool SetConfigValue(const QString &Key, const QString &VarName, const rtl::Variant &Value,
                        bool KeepUserContent);
    bool SetConfigValue(const QString &Key, const QString &VarName, const rtl::Variant &Value,
                        const TDataTypeStr &DataType, bool KeepUserContent);
    bool SetConfigValue(const QString &Key, const QString &VarName, const rtl::Variant &Value,
                        const TDataTypeStr &DataType);
    bool SetConfigValue(const QString &Key, const QString &VarName, const rtl::Variant &Value,
                        const TDataTypeStr &DataType, const QString &User, rtl::TDateTime Date,
                        bool ForceTrackChanges);
    // A type name must be given as TDataTypeStr: a bare literal would silently pick the
    // KeepUserContent form.
    bool SetConfigValue(const QString &, const QString &, const rtl::Variant &, const char *) = delete;
    bool ConfigValueExists(const QString &Key, const QString &VarName);
    bool ConfigValueChangedByUser(const QString &Key, const QString &VarName);
    bool DeleteConfigValue(const QString &Key, const QString &VarName, bool DeleteAlike);
    bool DeleteConfigValueById(const TIdType &PropertyId);

    // The change columns of the data set's row being appended or edited: CHANGEUSER and
    // CHANGEDATE, in the second table layout while changes are tracked. Always True.
    bool ExtendRecord(TzqADODataSet &ADODataSet);
    // The same with the given user and date; ForceTrackChanges writes them also while changes
    // are not tracked, an empty Username never.
    bool ExtendRecord(TzqADODataSet &ADODataSet, const QString &Username, rtl::TDateTime Date,
                      bool ForceTrackChanges);

    TTableStructureType GetTableStructureType();
    void RaiseException(const QString &MyMessage);

    // ---- Key cache and change signal ----

    bool InitCache();
    bool ResetCache();
    bool GetCacheKeyId(const QString &Key, TIdType &KeyId, bool CheckState);
    bool GetCacheKeyById(const TIdType &KeyId, QString &Key);
    bool SetCacheKeyId(const QString &Key, const TIdType &KeyId);
    bool RemoveKeyFromCache(const QString &Key);
    bool RemoveKeyIdFromCache(const TIdType &KeyId);
    bool SetDatabaseChangeState();
    bool CheckDatabaseChangeState();
    bool SetSpecificDatabaseChangeState(const QString &Flag);
    bool CheckSpecificDatabaseChangeState(const QString &Flag);

    // ---- Nodes and properties ----

    bool GetChildNodes(const QString &Key, TConfigNodes &NodeList, bool Create);
    bool GetRootNodes(TConfigNodes &NodeList);
    bool GetRecursiveChildNodes(const QString &RootKey, TConfigNodes &NodeList, bool AddParentNodes,
                                bool AddRootNodes, bool AddRootKey);
    // Raises, whatever RaiseExceptions says, when the store cannot resolve the path: an
    // unreachable database is no answer about the node.
    bool NodeExists(const QString &Key, bool CanCreate);
    bool ChildNodesExists(const QString &Key);
    bool ChildNodesExistsFast(const TIdType &ParentId);
    bool IsNodeEmpty(const QString &Key);
    bool GetNodeProperties(const QString &Key, TProperties &Properties, bool WithValues, bool Raw,
                           bool CanCreate, const QString &PropertyPrefix = {},
                           const QByteArray &ValueSeparator = {}, bool ExtendList = false,
                           bool WithBinaries = true, bool AllowDuplicates = false);
    bool GetRecursiveNodeProperties(const QString &Key, TProperties &Properties, bool WithValues,
                                    bool AddRelativePaths);
    bool GetNodeSubProperties(const QString &Key, TProperties &Properties, const QString &PropertyPrefix,
                              bool WithValues, bool NumSort);
    bool SaveNodeProperties(const QString &Key, TProperties &Properties, bool ForceDataType,
                            bool UsePropertyPath, const TProgressCallBackProc &CallBack = {});
    QString GetKeyNameByNodeId(const TIdType &NodeId);
    static bool SortNodes(TConfigNodes &NodeList);
    static qint32 GetPropertyIdByName(const QString &Name, const TProperties &Properties);
    rtl::Variant GetPropertyValueByName(const QString &Name, const rtl::Variant &Default,
                                        TProperties &Properties, bool Extend);
    static rtl::Variant GetPropertyValueByName(const QString &Name, const rtl::Variant &Default,
                                               const TProperties &Properties,
                                               const TProperties &DefaultProperties);
    bool SetPropertyValueByName(const QString &Name, const QString &SubName, const rtl::Variant &Value,
                                TProperties &Properties);
    bool SetPropertyValueByName(const QString &Name, const rtl::Variant &Value, TProperties &Properties);
    static bool DeletePropertyValueByName(const QString &Name, TProperties &Properties);

    // ---- Tree maintenance, search and node texts ----

    bool RenameKeyById(const TIdType &KeyId, const QString &NewName);
    bool RenameKey(const QString &Key, const QString &NewName);
    bool DeleteConfigTree(const QString &Key);
    bool DeleteNodeProperties(const QString &Key);
    bool Search(const QString &Value, qint32 MaxHits, TSearchResults &Results);
    QByteArray GetNodeXML(const QString &Key);
    QByteArray GetNodesXML(const QString &Key, bool Recursive, bool RelativeNames, bool JustNames);
    bool SaveNodeXML(const QString &Key, const QByteArray &XML);
    static bool GetNodeParts(const QString &Key, rtl::TStringList &NodeParts);
    static QString GetTopNodeName(const QString &Key);
    static QString GetShortPath(const QString &Path, qint32 MaxLen);
    static bool IsNameSpaceNode(const QString &Key);
    static QString HarnPathToWindowsPath(const QString &Path);
    bool Check4ContextHelp(const QString &Key, QString &HelpBuffer, TContextHelpArea &CHArea);
    rtl::TFormatSettings GetHarnFormatSettings();

    // ---- Packages and backups ----

    bool Export(const QString &RootKey, const QString &FileName, bool SubNodes, bool AsPackage,
                const QString &PackageName, const QString &PackageVersion, const QString &InfoText,
                bool OverwritePackage, TCharEncodeType Encoding, const TProgressCallBackProc &CallBack,
                const rtl::TStringList *ValidProperties, TzqPackageDescriptionType InfoTextType,
                bool IncludeChangeInfos, const QString &ReleaseRequired,
                TzqExportFormatVersion FormatVersion);
    bool Import(const QString &RootKey, const QString &FileName, QString &InfoText,
                const TProgressCallBackProc &CallBack, bool Overwrite, bool UploadPackageData,
                bool OnlyNodeCallback, bool KeepUserContent, bool IgnoreReleaseWarning);
    TharnPackageInformation GetPackageInformation(const xml::XmlDocument &XMLDocument);
    TharnPackageInformation GetPackageInformation(const QString &FileName);
    TharnPackageInformation GetPackageDetails(const QString &FileName, bool IncludeProperties);
    bool GetPackageDetails(const QString &FileName, bool &IsPackage, QString &InfoText, QString &InfoTextType,
                           QString &PackageName, QString &PackageVersion, QString &PackageId,
                           TzqPackageNodes &NodeList);
    bool CreateBackup(const QString &Key, const QStringList &Properties, const QString &Comment,
                      qint32 MaxBackups, bool Persistent);
    static TzqExportFormatVersion GetExportFormatVersion(const QString &Text);
    static QString GetExportFormatVersionStr(TzqExportFormatVersion Version);
    static TzqPackageDescriptionType GetPackageDescriptionType(const QString &Text);
    static QString GetPackageDescriptionTypeStr(TzqPackageDescriptionType Type);

    // ---- Service register: addresses, tokens, ready states, permission objects ----
    // The running program is known by the lower-cased file name of its executable; a service
    // entry belongs to it when its "ServicePath" names the same file.

    // Base URL of a service instance; other services than the enterprise service end in "/".
    // Without a stored address: the service's default port on this computer, else empty.
    QString GetServiceUrl(TzqEnterpriseService Service, qint32 ClusterNode, qint32 InstanceId);
    // Empty when none is stored.
    QString GetServiceToken(TzqEnterpriseService Service, qint32 ClusterNode, qint32 InstanceId);
    // Token, process id and (unless the addresses are kept by hand) port and URL of this
    // program's instance on this cluster node; True when an entry was written.
    bool PublishInstanceToken(const TIdType &Token, qint32 InstanceId, qint32 InstancePort);
    // Marks this program's own instance ready; False when it has no service entry.
    bool PublishReadyState(qint32 InstanceId);
    // Clears the ready states of every active service's instances on a cluster node.
    bool ResetReadyStates(qint32 ClusterNode);
    // Instances on a cluster node that published a token and are not ready yet.
    qint32 CheckReadyStates(qint32 ClusterNode);
    // Mirrors the permission objects below SourcePath into the permission register; entries
    // whose source went away are removed unless a session holds them.
    bool PublishPermissionObjects(const QString &SourcePath, const QString &PermissionObject,
                                  bool SingleInstance, bool CheckActiveState);
    // Never raises: a failed request leaves its reason in Message.
    bool RegisterServiceToChangeEvent(const QString &ChangeEvent, const QString &InstanceToken);

    // ---- Fields ----

    QString ConnectionString;
    bool harnMode = false;
    QString Message;
    QByteArray Version = QByteArrayLiteral("5.4.0");
    QString CfgTabName;
    bool BackupChanges = true;
    quint32 CacheSize = 1000;
    quint32 CacheLeaseTime = 600000;
    quint32 CacheCheckTime = 5000;
    bool CacheEnabled = true;
    bool RaiseExceptions = false;
    QString Username;
    TTableStructureType TableStructureType = TST_V1;
    bool TrackChanges = false;
    qint32 MaxDbRetry = 2;
    TzqDatabaseType DatabaseType = zqDBT_MSSQL;
    std::atomic<qint32> ADOConCheckCount{0};
    quint32 LastDbChangeTicks = 0;
    quint32 LastDbChangeTicksTest = 0;
    TDbChangeFlags DbChangeFlags;
    TIdType KId_ClassesStyleIcons;
    TIdType KId_ClassesContextHelpSys;
    TIdType KId_ClassesContextHelpCus;
    TIdType KId_ClassesStatus;
    TIdType KId_ClassesLocale;

private:
    class Transaction;
    struct Row;

    void openConnection();
    QString connectionStatus();
    void InitClassNodeIds();
    TIdType walkPath(const QString &path, bool create, bool &cacheUsable);
    // The nodes of a key path (from start on) below parent, made where missing.
    TIdType walkBelow(const TIdType &parent, const QString &path, qsizetype start, bool create);
    // One step of a walk: the node of that name below parent (made when create is set).
    bool childNode(const TIdType &parent, const QString &name, bool create, TIdType &id);
    TIdType nodeIdOf(const QString &key, bool create);
    // Whether the change signal must be read before a cached node id is used; whether a signal
    // read alongside other rows is the one known (the check then counts as done).
    bool changeSignalDue() const;
    bool changeSignalUnchanged(const rtl::Variant &value);
    void appendNodes(db::DataSet &q, const QString &prefix, TConfigNodes &list);
    void insertRow(const TIdType &id, const TIdType &parent, const QString &name, const QString &dataType,
                   const QString &value, const QString &user, rtl::TDateTime date, bool track);
    // A row of a new subtree, gathered to be inserted with others.
    struct NewRow
    {
        TIdType id;
        TIdType parent;
        QString name;
        QString dataType;
        QString value;
        QString user;
        rtl::TDateTime date;
        bool track = false;
    };
    // Whether insertRow writes the change columns for a row of that user, tracked or not.
    bool writesChangeColumns(bool track, const QString &user) const;
    // Inserts the rows, as many to a statement as the database takes (one row elsewhere).
    void insertRows(const QList<NewRow> &rows);
    // The type and the text a value is stored with: its own when fullForm is set and dataType given,
    // else the value's kind.
    static void storedForm(const rtl::Variant &value, const QString &dataType, bool fullForm, QString &type,
                           QString &text);
    bool setValue(const QString &key, const QString &varName, const rtl::Variant &value,
                  const QString &dataType, bool fullForm, const QString &user, rtl::TDateTime date,
                  bool forceTrack, const TIdType *keyNode = nullptr);
    bool writeBackupFile(const QString &key, const QString &fileName, bool subNodes);
    void exportNode(const QString &key, const QString &name, xml::XmlNode &parent, bool subNodes,
                    TzqExportFormatVersion format, bool utf8, const TProgressCallBackProc &callBack,
                    const rtl::TStringList *validProperties, bool includeChangeInfos,
                    const TProperties &exclusions, const TProperties &defaults);
    // Loads an export file and reads its header; false for a missing file, and (Message set) for one
    // that cannot be read, the header then left as it was.
    bool readPackageFile(const QString &FileName, xml::XmlDocument &Document, TharnPackageInformation &Info);
    void importFile(const QString &file, const QString &rootKey, QString &infoText,
                    const TProgressCallBackProc &callBack, bool overwrite, bool uploadPackageData,
                    bool onlyNodeCallback, bool keepUserContent, bool ignoreReleaseWarning);
    // The failure pattern: Message set, the connection checked, RaiseException; the failure value.
    bool failed(const QString &text, bool checkConnection = true);
    template <typename R, typename F> R guarded(R failValue, F &&body);

    // The object's own connection, or another's (SharedConnection) that it must not close.
    std::shared_ptr<db::Connection> m_connection;
    bool m_sharedConnection = false;
    // What both constructors do: with UserConStr, the own connection is given that string first.
    void setUp(bool harnInit, const QString &TableName, const QString *UserConStr);
    std::recursive_mutex DatabaseLock;
    // The row inserts, without and with the change columns (used under DatabaseLock).
    db::Command m_insertRow[2];
    std::mutex CacheLock;
    int m_txDepth = 0;

    // The nodes an import made in its open transaction, on the importing thread: below them stands
    // only what the import wrote (recorded by parent and upper-cased name), so the look-ups of
    // children and values that are not recorded can be answered without a query.
    // A name below a node: for what an import wrote, the name upper-cased character by character.
    struct FreshKey
    {
        TIdType parent;
        QString name;
        friend bool operator==(const FreshKey &a, const FreshKey &b)
        {
            return a.parent == b.parent && a.name == b.name;
        }
        friend size_t qHash(const FreshKey &k, size_t seed = 0) { return qHashMulti(seed, k.parent, k.name); }
    };
    static FreshKey freshKey(const TIdType &parent, const QString &name);
    struct FreshNodes
    {
        std::thread::id owner;
        QSet<TIdType> nodes;
        QHash<FreshKey, TIdType> written; // the id of a node, empty for a value
        // Nodes that stood in the table (or were made) when looked up, by parent and name as asked:
        // the same nodes are asked for again for every property an import writes below them.
        QHash<FreshKey, TIdType> found;
        // Counts what was forgotten: an id looked up before a change may no longer stand.
        quint64 forgotten = 0;
        // The stored values of nodes, read at once for the children of a node of many children:
        // by node, then by the trimmed, upper-cased name. Only whole nodes are kept; a name two
        // rows share (another spelling or type) answers nothing.
        struct StoredValue
        {
            QString id;
            QString name;
            QString dataType;
            QString value;
            bool shared = false;
        };
        QHash<TIdType, QHash<QString, StoredValue>> values;
        // Counts the times all remembered values were forgotten.
        quint64 valuesForgotten = 0;
    } m_fresh;
    // Whether the calling thread runs the import that m_fresh describes.
    bool importing() const { return m_fresh.owner == std::this_thread::get_id(); }
    // True when nothing of that name (key from freshKey) stands below its parent; id: a node the
    // import made there.
    bool freshBelow(const FreshKey &key, TIdType *id = nullptr) const;
    void wroteBelow(FreshKey &&key, const TIdType &id, bool node);
    bool foundBelow(const TIdType &parent, const QString &name, TIdType &id) const;
    void rememberFound(const TIdType &parent, const QString &name, const TIdType &id);
    // Remembers the child nodes that stand below parent, read in one statement, at most limit of
    // them: an import that resolves many children of one node then asks for none of them alone.
    void rememberChildNodes(const TIdType &parent, qsizetype limit);
    // After a node is deleted, renamed or given another id, nothing remembered may be served.
    // A delete of values below one node (valuesOf) leaves what is remembered of other nodes' values.
    void forgetFound(const TIdType *valuesOf = nullptr);
    // Remembers the stored values of the child nodes of parent, read in one statement, at most limit
    // rows of them: an import over many nodes then asks for none of their values alone.
    void rememberValuesBelow(const TIdType &parent, qsizetype limit);
    // The remembered row (ID, KEYNAME, DATATYPE, KEYVALUE) of a value; false when none is known.
    bool rememberedValue(const TIdType &node, const QString &name, QList<rtl::Variant> &row) const;
    // Values of one node (all nodes when node is null) changed or went: not served from memory again.
    void forgetValues(const TIdType *node);

    // The key cache: path in lookup form -> id and the tick count of recording.
    QHash<QString, TConfigCacheRecord> ConfigCache;
    // No entry of the cache is older than this (when it has any): before a lease can have ended,
    // a full cache has nothing to give up and needs no search.
    quint32 m_cacheOldest = 0;

    // The helper thread: ticks once a second, checks the connection every AdoCheckInterval ticks.
    std::jthread m_helper;
    qint32 AdoCheckInterval = 1800;
};

} // namespace zq
