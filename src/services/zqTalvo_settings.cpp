// The brand-wide settings in the registry, the database type, the cluster paths and the fixed
// tables of service ports and thread priorities.

#include "services/zqTalvo.h"

#include "platform/registry/Registry.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "services/Logging.h"
#include "services/zqConsoleTools.h"
#include "services/zqTalvo_p.h"
#include "system/zqRegistry.h"
#include "system/zqSystemFolder.h"
#include "system/zqToolsAvu2.h"
#include "text/zqConversion.h"
#include "text/zqTypes.h"

#include <array>

using namespace zq::rtl;

namespace zq {

namespace services_p {

// Never looks at the user's hive. Settings that grant something must be read through this function
// and not through UserOverMachineValue.
Variant MachineValue(const QString &Name, const Variant &Default)
{
    return TzqRegistry::GetValue(registry::HKEY_LOCAL_MACHINE, TzqTalvo::SystemKey(), Name, Default);
}

Variant UserOverMachineValue(const QString &Name, const Variant &Default)
{
    // The machine's value is read first and passed as the default, so the user's value wins where
    // it exists: with "de" in HKLM and "en" in HKCU the answer is "en", and without the HKCU value
    // it is "de".
    return TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, TzqTalvo::SystemKey(), Name,
                                 MachineValue(Name, Default));
}

// A damaged value counts as off. For the machine's switches this means that unreadable text cannot
// turn on developer mode or the debug parameter.
bool VariantIsTrue(const Variant &Value)
{
    try {
        return TzqTypes::VarToBoolean(Value);
    } catch (const Exception &e) {
        qCWarning(lcServices) << "stored switch is no Boolean:" << e.Message;
        return false;
    }
}

} // namespace services_p

using namespace services_p;

namespace {

// Starts and ends with "/", so both cluster path methods append their parts directly.
const QString kFamilyPath = QStringLiteral("/talvo/Software/talvo enterprise daemon/");

// For switches only the machine may set. An absent value is false, so each of them is off until it
// is stored.
bool machineSwitch(const char *name)
{
    return VariantIsTrue(MachineValue(QString::fromLatin1(name), Variant(false)));
}

// For matters of taste such as the theme or the documentation mode; a user's False also overrides
// a machine's True.
bool userSwitch(const char *name)
{
    return VariantIsTrue(UserOverMachineValue(QString::fromLatin1(name), Variant(false)));
}

} // namespace

const QString &TzqTalvo::SystemKey()
{
    // The reference is passed on, not copied, so the key text belongs to InstallationKey.
    return InstallationKey();
}

bool TzqTalvo::IsDevModeActive()
{
    // The machine's own switch is enough by itself; the start parameter is then not looked at.
    if (machineSwitch("Development"))
        return true;
    // A user starts programs with any parameters; the machine decides whether that may open
    // developer mode.
    if (!machineSwitch("AllowDebugParameter"))
        return false;
    // A missing parameter reads as "false", so allowing the parameter does not yet turn developer
    // mode on.
    const QString debug = TzqTypes::VarToStr(
        TzqConsoleTools::GetStartParam(QStringLiteral("Debug"), Variant(QStringLiteral("false"))));
    return TzqConversion::StrToBool(debug);
}

bool TzqTalvo::IsDocuModeActive()
{
    return userSwitch("DocuMode");
}

TzqThemeOption TzqTalvo::IsTalvoThemeActive()
{
    return userSwitch("ThemeActive") ? zqTO_Enabled : zqTO_Disabled;
}

bool TzqTalvo::IsProxy()
{
    return machineSwitch("Proxy");
}

bool TzqTalvo::IsProxy(QString &ProxyName)
{
    // The name is filled in even when the proxy is off, so the returned Boolean decides whether it
    // applies. The class name is needed in the call because the parameter hides the method of the
    // same name.
    ProxyName = TzqTalvo::ProxyName();
    return IsProxy();
}

QString TzqTalvo::ProxyName()
{
    return TzqTypes::VarToStr(MachineValue(QStringLiteral("ProxyName"), Variant(QStringLiteral("Default"))));
}

QString TzqTalvo::GetLanguage(const QString &Default)
{
    // The default is worked out before the registry is read: with no stored language, a user
    // language of "de" gives "DE". Upper case is applied last, so stored values in any spelling
    // compare alike.
    const Variant language =
        UserOverMachineValue(QStringLiteral("Language"), Variant(TzqTools::GetShortWindowsLanguage(Default)));
    return UpperCase(TzqTypes::VarToStr(language));
}

qint32 TzqTalvo::GetClusterNode()
{
    qint32 node = 0;
    // Text that is no number raises during conversion; node keeps its 0 and the program goes on as
    // node 0.
    try {
        node = TzqTypes::VarToInteger(MachineValue(QStringLiteral("ClusterNode"), Variant(qint32(0))));
    } catch (const Exception &e) {
        qCWarning(lcServices) << "stored cluster node is no number:" << e.Message;
    }
    // A stored -3 becomes 0, so callers never receive a negative node. Node 0 therefore also
    // stands for an absent or unreadable setting.
    return qMax(node, 0);
}

// Node 2 gives "/talvo/Software/talvo enterprise daemon/Cluster/Node 2". The number is not
// checked; GetClusterNode supplies one that is not negative.
QString TzqTalvo::GetHarnClusterNodePath(qint32 ClusterNode)
{
    return kFamilyPath + QStringLiteral("Cluster/Node ") + IntToStr(ClusterNode);
}

QString TzqTalvo::GetHarnClusterNodeServicePath(const QString &Service, qint32 ClusterNode, qint32 InstanceId)
{
    QString path = kFamilyPath + QStringLiteral("Services/") + Service + QStringLiteral("/Cluster/Node ") +
                   IntToStr(ClusterNode);
    // Instance 0 is a real instance and gets its own part of the path; only a negative number
    // leaves it out and addresses the service's node as a whole.
    if (InstanceId >= 0)
        path += QStringLiteral("/Instance ") + IntToStr(InstanceId);
    return path;
}

TzqDatabaseType TzqTalvo::GetDatabaseType(bool GetCommonType, TzqDatabaseType Default)
{
    struct Word
    {
        const char16_t *text;
        TzqDatabaseType type;
    };
    // SQLITE is this system's embedded store, after the stored words.
    static constexpr Word exact[] = {{u"HARN", zqDBT_Harn},
                                     {u"MSSQL2000", zqDBT_MSSQL2000},
                                     {u"MSSQL2005", zqDBT_MSSQL2005},
                                     {u"MSSQL2008", zqDBT_MSSQL2008},
                                     {u"MSSQL2012", zqDBT_MSSQL2012},
                                     {u"MSSQL2014", zqDBT_MSSQL2014},
                                     {u"MSSQL2016", zqDBT_MSSQL2016},
                                     {u"MSSQL", zqDBT_MSSQL},
                                     {u"MYSQL", zqDBT_MySQL},
                                     {u"ORACLE", zqDBT_Oracle},
                                     {u"DB2", zqDBT_DB2},
                                     {u"INFORMIX", zqDBT_Informix},
                                     {u"SQLITE", zqDBT_SQLite}};
    // No word here is the start of another, so the order does not matter. A new word that begins
    // with an existing one would have to stand before it.
    static constexpr Word families[] = {{u"HARN", zqDBT_Harn},    {u"MSSQL", zqDBT_MSSQL},
                                        {u"MYSQL", zqDBT_MySQL},  {u"ORACLE", zqDBT_Oracle},
                                        {u"DB2", zqDBT_DB2},      {u"INFORMIX", zqDBT_Informix},
                                        {u"SQLITE", zqDBT_SQLite}};
    // An absent setting reads as "MSSQL" whatever Default is; Default is used only for a stored
    // word that no table knows. Upper case lets "mssql2016" match.
    const QString stored = UpperCase(
        TzqTypes::VarToStr(MachineValue(QStringLiteral("DatabaseType"), Variant(QStringLiteral("MSSQL")))));
    // A stored "MSSQL2016" gives zqDBT_MSSQL by family and zqDBT_MSSQL2016 by exact word.
    // "MSSQL2019" still gives zqDBT_MSSQL by family, but Default by exact word.
    if (GetCommonType) {
        for (const Word &w : families)
            if (stored.startsWith(QStringView(w.text)))
                return w.type;
    } else {
        for (const Word &w : exact)
            if (stored == QStringView(w.text))
                return w.type;
    }
    return Default;
}

qint32 TzqTalvo::GetDefaultServicePort(TzqEnterpriseService Service)
{
    // In the declaration order of the services.
    static constexpr std::array<qint32, 16> ports = {4410, 4420, 4610, 4520, 4540, 4580, 4490, 4440,
                                                     4450, 4500, 4430, 4620, 4630, 4590, 4040, 4670};
    const int index = int(Service);
    // Index 0 gives 4410 and 15 gives 4670; a value outside the table gives 0 instead of reading
    // past its end.
    return index >= 0 && index < int(ports.size()) ? ports[size_t(index)] : 0;
}

namespace {

// The position is the priority's number, and both conversions rely on it, so reordering the words
// changes the meaning of numbers and of texts already written.
constexpr std::array<const char *, 7> kPriorityWords = {"Idle",   "Lowest",  "Lower",       "Normal",
                                                        "Higher", "Highest", "Timecritical"};

} // namespace

QByteArray TzqTalvo::GetPriorityStr(qint32 Priority)
{
    const QByteArray number = QByteArray::number(Priority);
    if (Priority >= 0 && Priority < qint32(kPriorityWords.size()))
        return QByteArray(kPriorityWords[size_t(Priority)]);
    // 6 is plain "Timecritical" from the table; 12 becomes "Timecritical (12)", while -1 and
    // 100000 become "Unknown (-1)" and "Unknown (100000)".
    if (Priority >= 7 && Priority <= 99999)
        return "Timecritical (" + number + ')';
    return "Unknown (" + number + ')';
}

qint32 TzqTalvo::GetPriorityFromStr(const QByteArray &Priority)
{
    // The added blank guarantees that one is found, so a single word is kept whole. "Timecritical
    // (12)" is cut to its first word and gives 6; the number in brackets is not restored.
    QByteArray word = Priority + ' ';
    word = UpperCase(word.left(word.indexOf(' ')));
    for (size_t i = 0; i < kPriorityWords.size(); ++i)
        if (word == UpperCase(QByteArray(kPriorityWords[i])))
            return qint32(i);
    // Unknown and empty texts give 0, the same answer as "Idle", so callers cannot tell the two
    // apart.
    return 0;
}

} // namespace zq
