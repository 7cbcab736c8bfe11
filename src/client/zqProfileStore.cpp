// Scanner profiles (on the queue server, mirrored in the user's registry) and favorites.

#include "client/zqProfileStore.h"
#include "client/Logging.h"
#include "client/zqDovraScanEngine.h"
#include "client/zqDovraScanEngine_p.h"
#include "client/zqSessionHost.h"
#include "client/zqStatusHost.h"

#include "platform/registry/Registry.h"
#include "system/zqConfigTools.h"
#include "system/zqRegistry.h"
#include "system/zqToolsAvu2.h"
#include "text/zqTypes.h"
#include "yonx/zqYonxClientTools.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

const QString kProfilesKey = QStringLiteral("SOFTWARE\\talvo\\Dovra\\ScanProfiles");
const QString kFavoritesKey = QStringLiteral("SOFTWARE\\talvo\\Dovra\\Favorites");
// Keeps capabilities apart from the settings in the same XML list; writing and reading must use
// the same prefix.
const QString kTwainCapPrefix = QStringLiteral("TwainCap_");

using Profile = TzqScannerProfile;

// One stored setting of a profile: its XML parameter, its registry value and how it is kept.
struct Setting
{
    // Decides the registry form: Flag, Number and Ordinal are integers, Text is a string, and Real
    // is the raw bytes of a double.
    enum Kind { Flag, Number, Ordinal, Text, Real };
    const char *Name;
    // Same as Name except for UseDriverCfgOnly, whose registry value is called
    // UseDriverConfigOnly. Changing either name cuts off values already stored.
    const char *RegistryName;
    Kind Type;
    std::function<Variant(const Profile &)> Get;
    std::function<void(Profile &, const Variant &)> Set;
};

// The field is a template argument, so the two lambdas capture nothing and one function serves
// every flag. The optional second name is for a registry value that is called differently.
template <bool Profile::*M> Setting flag(const char *Name, const char *RegistryName = nullptr)
{
    return {Name, RegistryName ? RegistryName : Name, Setting::Flag,
            [](const Profile &p) { return Variant(p.*M); },
            [](Profile &p, const Variant &v) { p.*M = v.toBoolean(); }};
}

template <qint32 Profile::*M> Setting number(const char *Name)
{
    return {Name, Name, Setting::Number, [](const Profile &p) { return Variant(p.*M); },
            [](Profile &p, const Variant &v) { p.*M = v.toInteger(); }};
}

template <QString Profile::*M> Setting text(const char *Name)
{
    return {Name, Name, Setting::Text, [](const Profile &p) { return Variant(p.*M); },
            [](Profile &p, const Variant &v) { p.*M = v.toString(); }};
}

// An enumeration kept as its ordinal; one out of range keeps what the field held.
template <typename E, E Profile::*M, int Count> Setting ordinal(const char *Name)
{
    // The number itself is stored, so the order of the enumerators is part of the stored format:
    // inserting one in the middle would change what saved profiles mean.
    return {Name, Name, Setting::Ordinal, [](const Profile &p) { return Variant(quint8(p.*M)); },
            [](Profile &p, const Variant &v) {
                const qint32 value = v.toInteger();
                // Count is the first number refused. With a Count of 3, the values 0 to 2 are
                // taken, while 3 or -1 is logged and leaves the field alone.
                if (value >= 0 && value < Count)
                    p.*M = E(value);
                else
                    qCWarning(lcClient)
                        << "scanner profile" << p.Name << "keeps its setting: no ordinal" << value;
            }};
}

// The stored settings in their order.
const QList<Setting> &settings()
{
    // Built once, at the first call. An entry here is enough to carry a setting through both the
    // XML and the registry, in both directions; its starting value still has to be set in
    // applyDefaultSettings.
    static const QList<Setting> list{
        flag<&Profile::Default>("Default"),
        ordinal<TzqScannerTechnology, &Profile::Technology, 4>("Technology"),
        text<&Profile::Device>("Device"),
        number<&Profile::Resolution>("Resolution"),
        ordinal<TzqPixelType, &Profile::PixelType, 3>("PixelType"),
        ordinal<TzqScanSource, &Profile::ScanSource, 2>("ScanSource"),
        flag<&Profile::Preview>("Preview"),
        flag<&Profile::Duplex>("Duplex"),
        flag<&Profile::RemoveBlankPages>("RemoveBlankPages"),
        flag<&Profile::Deskew>("Deskew"),
        flag<&Profile::Despeckle>("Despeckle"),
        flag<&Profile::AutoRotate>("AutoRotate"),
        number<&Profile::Rotation>("Rotation"),
        flag<&Profile::RemoveBorders>("RemoveBorders"),
        flag<&Profile::AutoBrightness>("AutoBrightness"),
        flag<&Profile::AutoContrast>("AutoContrast"),
        flag<&Profile::AutoPageSize>("AutoPageSize"),
        text<&Profile::PageSize>("PageSize"),
        flag<&Profile::OverwriteHWCaps>("OverwriteHWCaps"),
        number<&Profile::JpegQuality>("JpegQuality"),
        number<&Profile::Brightness>("Brightness"),
        number<&Profile::Contrast>("Contrast"),
        text<&Profile::ConfigString>("ConfigString"),
        flag<&Profile::UseDriverCfgOnly>("UseDriverCfgOnly", "UseDriverConfigOnly"),
        flag<&Profile::ScanAhead>("ScanAhead"),
        flag<&Profile::DualStream>("DualStream"),
        flag<&Profile::SoftDualStream>("SoftDualStream"),
        flag<&Profile::Dilate>("Dilate"),
        flag<&Profile::EnhancedTWAINCaps>("EnhancedTWAINCaps"),
        flag<&Profile::ShowTWAINUI>("ShowTWAINUI"),
        {"BlankWhiteness", "BlankWhiteness", Setting::Real,
         [](const Profile &p) { return Variant(p.BlankWhiteness); },
         [](Profile &p, const Variant &v) { p.BlankWhiteness = v.toDouble(); }},
    };
    return list;
}

// The settings a new or freshly loaded profile starts with; Name, Active and Default stay.
void applyDefaultSettings(Profile &p)
{
    // Scanners are reached through SANE here, under the technology word it stands in for.
    p.Technology = TzqScannerTechnology::zqST_TWAIN;
    // These values matter beyond new profiles: loading skips settings that are missing or
    // unreadable, and what is set here then remains.
    p.Device.clear();
    p.Resolution = 200;
    p.PixelType = zqPT_Monochrome;
    p.ScanSource = zqSS_Feeder;
    p.Preview = true;
    p.Duplex = false;
    p.RemoveBlankPages = true;
    p.Deskew = true;
    p.Despeckle = false;
    p.AutoRotate = true;
    p.Rotation = 0;
    p.RemoveBorders = false;
    p.AutoBrightness = true;
    p.AutoContrast = true;
    p.AutoPageSize = true;
    p.PageSize = QStringLiteral("None");
    p.OverwriteHWCaps = false;
    p.JpegQuality = 90;
    p.Brightness = 0;
    p.Contrast = 0;
    p.ConfigString.clear();
    p.UseDriverCfgOnly = false;
    p.ScanAhead = true;
    p.DualStream = false;
    p.SoftDualStream = false;
    p.Dilate = false;
    p.EnhancedTWAINCaps = false;
    p.ShowTWAINUI = false;
    // Emptied because loading from the registry appends capabilities to whatever the list holds.
    p.TWAINCaps.clear();
    p.BlankWhiteness = 99.5;
}

// "1101h" for 4353.
QString capName(qint32 Id)
{
    // Four digits, padded with zeros: 256 gives "0100h". Only the low 16 bits count. The "h" is
    // added after the upper-casing because capId looks for a small one.
    return QStringLiteral("%1").arg(quint16(Id), 4, 16, QLatin1Char('0')).toUpper() + u'h';
}

// The id of a capability name: the hexadecimal digits before the first "h"; -1 when none.
qint32 capId(const QString &Name)
{
    bool ok = false;
    // Reads back what capName writes: "1101h" is cut to "1101" and gives 4353. A name without "h"
    // is read whole, and an empty one gives -1.
    const qint32 id = Name.left(Name.indexOf(u'h') < 0 ? Name.size() : Name.indexOf(u'h')).toInt(&ok, 16);
    return ok ? id : -1;
}

// A profile's or favorite's name becomes a registry key name: one key, never a path.
bool isKeyName(const QString &Name)
{
    // A backslash separates registry keys, so a name holding one would address a key elsewhere,
    // and deleting such a profile would delete that key.
    return !Name.trimmed().isEmpty() && !Name.contains(u'\\') && !Name.contains(u'/');
}

QString profileKey(const QString &Name)
{
    // Raises before a path is built. LoadScannerProfiles checks the name itself beforehand, so
    // that one bad name does not end the whole loading.
    if (!isKeyName(Name))
        throw Exception(QStringLiteral("invalid scanner profile name \"") + Name + u'"');
    return kProfilesKey + u'\\' + Name;
}

// One registry value of a setting; false when it is missing or of another type (the field keeps
// its value).
bool readSetting(const registry::TRegistry &Reg, const Setting &S, Profile &P)
{
    // Values are looked up under the registry name, which can differ from the XML one.
    const QString name = QString::fromLatin1(S.RegistryName);
    if (!Reg.ValueExists(name))
        return false;
    try {
        switch (S.Type) {
        case Setting::Flag:
        case Setting::Number:
        case Setting::Ordinal:
            // A value of another type under this name is treated as missing and not converted.
            if (Reg.GetDataType(name) != registry::TRegDataType::rdInteger)
                return false;
            S.Set(P, Variant(Reg.ReadInteger(name)));
            return true;
        case Setting::Text:
            S.Set(P, Variant(Reg.ReadString(name)));
            return true;
        case Setting::Real: {
            const QByteArray data = Reg.ReadBinaryData(name);
            // Checked before the copy: a shorter value would make memcpy read past its end.
            if (data.size() != sizeof(double))
                return false;
            double value = 0;
            std::memcpy(&value, data.constData(), sizeof value);
            S.Set(P, Variant(value));
            return true;
        }
        }
    } catch (const Exception &e) {
        // Caught here for one value, so the settings after it are still read.
        qCWarning(lcClient) << "scanner profile" << P.Name << "keeps its default for" << name << ":"
                            << e.Message;
    }
    return false;
}

void writeSetting(registry::TRegistry &Reg, const Setting &S, const Profile &P)
{
    const QString name = QString::fromLatin1(S.RegistryName);
    const Variant value = S.Get(P);
    switch (S.Type) {
    case Setting::Flag:
        Reg.WriteInteger(name, value.toBoolean() ? 1 : 0);
        break;
    case Setting::Number:
    case Setting::Ordinal:
        Reg.WriteInteger(name, value.toInteger());
        break;
    case Setting::Text:
        Reg.WriteString(name, value.toString());
        break;
    case Setting::Real: {
        // Stored byte for byte as the machine holds it, which is what readSetting copies back; the
        // number loses no digits on the way.
        const double d = value.toDouble();
        QByteArray data(sizeof d, '\0');
        std::memcpy(data.data(), &d, sizeof d);
        Reg.WriteBinaryData(name, data);
        break;
    }
    }
}

} // namespace

// ---- Words ----

TzqScannerTechnology TzqProfileStore::GetScannerTechnology(const QString &Str)
{
    // Upper and lower case are treated alike. An unknown or empty word gives the simulation, so a
    // mistyped technology does not raise.
    const QString word = UpperCaseStr(Str);
    if (word == u"ISIS")
        return TzqScannerTechnology::zqST_ISIS;
    if (word == u"TWAIN")
        return TzqScannerTechnology::zqST_TWAIN;
    if (word == u"KOFAX")
        return TzqScannerTechnology::zqST_KOFAX;
    return TzqScannerTechnology::zqST_Simulation;
}

TzqPixelType TzqProfileStore::GetPixelType(const QString &Str)
{
    // Words other than GRAY and COLOR give monochrome, the value applyDefaultSettings uses too.
    const QString word = UpperCaseStr(Str);
    return word == u"GRAY" ? zqPT_Gray : word == u"COLOR" ? zqPT_Color : zqPT_Monochrome;
}

TzqScanSource TzqProfileStore::GetScanSource(const QString &Str)
{
    // Only FLATBED selects the flatbed; other words give the feeder.
    return UpperCaseStr(Str) == u"FLATBED" ? zqSS_Flatbed : zqSS_Feeder;
}

QString TzqProfileStore::GetScannerTechnologyStr(TzqScannerTechnology Tech)
{
    return TechnologyWord(Tech);
}

QString TzqProfileStore::GetPixelTypeStr(TzqPixelType PType)
{
    // The words GetPixelType reads back. They also appear in the status bar when a scan profile is
    // loaded.
    return PType == zqPT_Gray    ? QStringLiteral("GRAY")
           : PType == zqPT_Color ? QStringLiteral("COLOR")
                                 : QStringLiteral("MONOCHROME");
}

QString TzqProfileStore::GetScanSourceStr(TzqScanSource ScanSource)
{
    return ScanSource == zqSS_Flatbed ? QStringLiteral("FLATBED") : QStringLiteral("FEEDER");
}

qint32 TzqProfileStore::GetTwainPaperSize(const QString &PaperSize)
{
    return TzqScanEngine::GetTwainPaperSize(PaperSize);
}

// ---- Profiles ----

qint32 TzqProfileStore::GetScannerProfileId(const QString &Name) const
{
    // Inactive slots are passed over, so a deleted profile is not found by name. The comparison is
    // exact, including upper and lower case. -1 means none.
    for (qint32 i = 0; i < ScanProfiles.size(); ++i)
        if (ScanProfiles.at(i).Active && ScanProfiles.at(i).Name == Name)
            return i;
    return -1;
}

qint32 TzqProfileStore::GetScannerProfilesCount() const
{
    // Can be lower than the size of ScanProfiles, as deleted profiles stay there inactive. Do not
    // use it as a bound for indexes.
    return qint32(std::count_if(ScanProfiles.cbegin(), ScanProfiles.cend(),
                                [](const TzqScannerProfile &p) { return p.Active; }));
}

qint32 TzqProfileStore::DetermineDefaultScannerProfile() const
{
    // The application's own profile comes first, then the first active one marked as default, then
    // the first active one, else -1. With slot 0 inactive, slot 1 active and slot 2 active and
    // default, the result is 2; without the mark it is 1.
    const qint32 named = GetScannerProfileId(m_app.YonxApplication.ScanProfile);
    if (named >= 0)
        return named;
    qint32 first = -1;
    for (qint32 i = 0; i < ScanProfiles.size(); ++i) {
        const TzqScannerProfile &p = ScanProfiles.at(i);
        if (!p.Active)
            continue;
        if (p.Default)
            return i;
        if (first < 0)
            first = i;
    }
    return first;
}

QByteArray TzqProfileStore::GetScanProfileXML(qint32 i) const
{
    // i must be a valid index; it is not checked here.
    const TzqScannerProfile &p = ScanProfiles.at(i);
    TzqConfigTools cfg;
    for (const Setting &s : settings())
        (void)cfg.AddConfigParam(QString::fromLatin1(s.Name), s.Get(p), false, false);
    // Capability 4353 becomes the parameter "TwainCap_1101h". Inactive entries are left out.
    for (const TzqTWAINCap &cap : p.TWAINCaps)
        if (cap.Active)
            (void)cfg.AddConfigParam(kTwainCapPrefix + capName(cap.Id), cap.Value, false, false);
    return cfg.BuiltConfigString(QStringLiteral("zqScanProfile"), false, true, false);
}

// What the compressed values of one profile text may inflate to together, as the server reads the
// lists it is sent: a profile holds short settings, and a small text could claim hundreds of MB.
constexpr qint64 kProfileExpandedSize = qint64(1) << 20;

void TzqProfileStore::LoadScanProfileXML(qint32 i, const QByteArray &XML)
{
    TzqConfigTools cfg;
    // Has to be set before parsing, which is when the values are expanded. The limit is 1048576
    // bytes for all values of the text together.
    cfg.MaxExpandedSize = kProfileExpandedSize;
    QString root;
    (void)cfg.ParseConfigString(XML, root, true); // raises with the parser's text
    // Taken after the parsing, so a text that cannot be parsed raises and leaves the profile as it
    // was.
    TzqScannerProfile &p = ScanProfiles[i];
    p.Active = true;
    for (const Setting &s : settings()) {
        const QString name = QString::fromLatin1(s.Name);
        // A missing parameter keeps the field's present value, so a text with only some of the
        // settings can be laid over the defaults.
        if (!cfg.ConfigParamExists(name))
            continue;
        try {
            s.Set(p, cfg.GetConfigParam(name));
        } catch (const Exception &e) {
            // One value that cannot be converted costs only its own setting; the others are still
            // read.
            qCWarning(lcClient) << "scanner profile" << p.Name << "keeps its setting" << name << ":"
                                << e.Message;
        }
    }
    // Counts the capabilities read. Slots the profile already has are filled first and further
    // ones appended; a freshly loaded profile has none, so there they are all appended.
    qint32 next = 0;
    for (const TzqConfigPart &part : std::as_const(cfg.ConfigList)) {
        if (!part.Active || !part.Param.startsWith(kTwainCapPrefix))
            continue;
        TzqTWAINCap cap;
        cap.Active = true;
        // The part after the prefix, at most 10 characters: "TwainCap_1101h" gives "1101h" and so
        // 4353.
        cap.Id = capId(part.Param.mid(kTwainCapPrefix.size(), 10));
        cap.Value = part.Value;
        if (next < p.TWAINCaps.size())
            p.TWAINCaps[next] = cap;
        else
            p.TWAINCaps.append(cap);
        ++next;
    }
}

void TzqProfileStore::LoadScanProfilesXML(const QByteArray &XML, TStringList &ProfileList)
{
    TzqConfigTools cfg;
    cfg.MaxExpandedSize = kProfileExpandedSize;
    QString root;
    (void)cfg.ParseConfigString(XML, root, true);
    // Cleared only after the parsing has succeeded; when it raises, the caller's list is
    // unchanged. The names are the values of the parameters, not their parameter names.
    ProfileList.Clear();
    for (const TzqConfigPart &part : std::as_const(cfg.ConfigList))
        if (part.Active)
            ProfileList.Add(part.Value.toString());
}

void TzqProfileStore::LoadScannerProfiles()
{
    ScanProfiles.clear();
    const QString host = TzqTools::GetComputerName();
    TStringList names;
    LoadScanProfilesXML(
        m_session.WithSession([&] { return m_session.SessionClient().GetScanProfilesXML(host); }), names);
    // Decides the direction of the mirroring. Profiles from the server are written to the registry
    // only; when the server has none, those in the registry are loaded and sent to it.
    const bool fromServer = names.Count() > 0;
    if (!fromServer)
        (void)TzqRegistry::GetSubKeys(registry::HKEY_CURRENT_USER, kProfilesKey, names);
    const qint32 count = names.Count();
    for (qint32 i = 0; i < count; ++i) {
        const QString name = names.Strings(i);
        // Left out here because profileKey would raise for it further on and end the loading of
        // the remaining profiles.
        if (!isKeyName(name)) {
            qCWarning(lcClient) << "scanner profile" << name << "left out: its name is no key name";
            continue;
        }
        m_status.SetWaitFormText(
            m_status.GetFormattedTag(QStringLiteral("STATUS_LOADSCANPROFILES"), {Variant(name)}),
            std::nearbyint(double(i + 1) / count * 100.0));
        TzqScannerProfile p;
        p.Name = name;
        p.Active = true;
        p.Default = false;
        applyDefaultSettings(p);
        // Appended before it is filled, because LoadScanProfileXML works on a slot of the list.
        ScanProfiles.append(p);
        if (fromServer) {
            LoadScanProfileXML(qint32(ScanProfiles.size() - 1), m_session.WithSession([&] {
                return m_session.SessionClient().GetScanProfileXML(host, name);
            }));
            SaveScannerProfile(ScanProfiles.last(), false);
            continue;
        }
        // A reference into the list: nothing may be appended to ScanProfiles while it is in use.
        TzqScannerProfile &stored = ScanProfiles.last();
        registry::TRegistry reg(registry::KEY_READ);
        reg.SetRootKey(registry::HKEY_CURRENT_USER);
        // If the key cannot be opened, the profile stays in the list with its default settings.
        if (reg.OpenKeyReadOnly(profileKey(name)))
            for (const Setting &s : settings())
                (void)readSetting(reg, s, stored); // a value that cannot be read keeps its default
        // Tested after the settings are read, since the technology is one of them.
        if (stored.Technology == TzqScannerTechnology::zqST_TWAIN) {
            TStringList capNames;
            const QString twainKey = profileKey(name) + QStringLiteral("\\TWAIN");
            (void)TzqRegistry::GetAttributes(registry::HKEY_CURRENT_USER, twainKey, capNames);
            for (qint32 c = 0; c < capNames.Count(); ++c) {
                const QString capValue = capNames.Strings(c);
                TzqTWAINCap cap;
                cap.Active = true;
                // The last character is the "h" of capName: "1101h" is cut to "1101", and capId
                // then reads all that is left.
                cap.Id = capId(capValue.left(capValue.size() - 1));
                cap.Value = TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, twainKey, capValue, Variant());
                stored.TWAINCaps.append(cap);
            }
        }
        // The server learns the workstation's profiles from its registry once.
        SaveScannerProfile(stored, true);
    }
}

void TzqProfileStore::SaveScannerProfile(const TzqScannerProfile &ScanProfile, bool SaveOnServer)
{
    // Searches by name and includes inactive slots, so saving a profile under a deleted one's name
    // brings that slot back instead of adding a second.
    qint32 i = 0;
    while (i < ScanProfiles.size() && ScanProfiles.at(i).Name != ScanProfile.Name)
        ++i;
    const TzqScannerProfile copy = ScanProfile; // the argument may be the slot itself
    if (i == ScanProfiles.size())
        ScanProfiles.append(copy);
    else
        ScanProfiles[i] = copy;
    ScanProfiles[i].Active = true;
    // Taken only after the list has its final size, because an append can move its elements.
    const TzqScannerProfile &p = ScanProfiles.at(i);

    {
        // The block ends the use of this registry object before the subkey below is deleted and
        // rewritten.
        registry::TRegistry reg;
        reg.SetRootKey(registry::HKEY_CURRENT_USER);
        if (!reg.OpenKey(profileKey(p.Name), true))
            throw Exception(QStringLiteral("scanner profile ") + p.Name +
                            QStringLiteral(" cannot be stored"));
        for (const Setting &s : settings())
            writeSetting(reg, s, p);
    }
    // For another technology the TWAIN subkey is left as it is; loading reads it only for a TWAIN
    // profile.
    if (p.Technology == TzqScannerTechnology::zqST_TWAIN) {
        const QString twainKey = profileKey(p.Name) + QStringLiteral("\\TWAIN");
        (void)TzqRegistry::DeleteKey(registry::HKEY_CURRENT_USER,
                                     twainKey); // gone or not, it is written anew
        for (const TzqTWAINCap &cap : p.TWAINCaps)
            if (cap.Active &&
                !TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, twainKey, capName(cap.Id), cap.Value))
                qCWarning(lcClient) << "scanner profile" << p.Name << "capability" << capName(cap.Id)
                                    << "not stored";
    }
    // The registry comes first, so when the server call raises, the workstation has the new
    // settings already.
    if (SaveOnServer) {
        const QByteArray xml = GetScanProfileXML(i);
        const QString host = TzqTools::GetComputerName();
        const QString name = p.Name;
        m_session.WithSession([&] { m_session.SessionClient().SetScanProfileXML(host, name, xml); });
    }
}

void TzqProfileStore::DeleteScannerProfile(const QString &Name)
{
    const qint32 i = GetScannerProfileId(Name);
    if (i < 0)
        return;
    // The slot is marked and not removed, so the indexes of the other profiles stay valid. The
    // lookups by name and the count skip it.
    ScanProfiles[i].Active = false;
    // A failure here is only logged, and the deletion on the server is still tried.
    if (!TzqRegistry::DeleteKey(registry::HKEY_CURRENT_USER, profileKey(Name)))
        qCWarning(lcClient) << "registry key of scanner profile" << Name << "not deleted";
    const QString host = TzqTools::GetComputerName();
    m_session.WithSession([&] { m_session.SessionClient().DeleteScanProfile(host, Name); });
}

// ---- Favorites ----

void TzqProfileStore::LoadFavorites()
{
    Favorites.clear();
    TStringList names;
    (void)TzqRegistry::GetSubKeys(registry::HKEY_CURRENT_USER, kFavoritesKey, names);
    for (qint32 i = 0; i < names.Count(); ++i) {
        TzqFavorite f;
        f.Name = names.Strings(i);
        const QString key = kFavoritesKey + u'\\' + f.Name;
        // A key without this value still enters the list, but inactive, so the next SaveFavorites
        // does not write it again.
        if (TzqRegistry::ValueExists(registry::HKEY_CURRENT_USER, key, QStringLiteral("Application"))) {
            f.YonxQueue = TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, key,
                                                QStringLiteral("Application"), Variant(QString()))
                              .toString();
            f.Active = true;
        }
        Favorites.append(f);
    }
}

void TzqProfileStore::SaveFavorites()
{
    (void)TzqRegistry::DeleteKey(registry::HKEY_CURRENT_USER, kFavoritesKey); // written anew below
    registry::TRegistry reg;
    reg.SetRootKey(registry::HKEY_CURRENT_USER);
    if (!reg.OpenKey(kFavoritesKey, true))
        qCWarning(lcClient) << "favorites cannot be stored";
    // With the key deleted above, leaving out inactive favorites is what removes them from the
    // registry. After ClearFavorites, for example, nothing is written and the stored list is
    // empty.
    for (const TzqFavorite &f : std::as_const(Favorites))
        if (f.Active && isKeyName(f.Name) &&
            !TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, kFavoritesKey + u'\\' + f.Name,
                                   QStringLiteral("Application"), Variant(f.YonxQueue)))
            qCWarning(lcClient) << "favorite" << f.Name << "not stored";
}

qint32 TzqProfileStore::GetFavoriteIntId(const QString &YonxQueue) const
{
    // Inactive favorites are found as well, which lets AddFavorite use their slot again.
    for (qint32 i = 0; i < Favorites.size(); ++i)
        if (Favorites.at(i).YonxQueue == YonxQueue)
            return i;
    return -1;
}

void TzqProfileStore::AddFavorite(const QString &Name, const QString &YonxQueue)
{
    // The queue identifies a favorite, not its name: adding a queue a second time under another
    // name renames the entry and makes it active again.
    qint32 i = GetFavoriteIntId(YonxQueue);
    if (i < 0) {
        Favorites.append(TzqFavorite());
        i = qint32(Favorites.size() - 1);
    }
    Favorites[i].Name = Name;
    Favorites[i].YonxQueue = YonxQueue;
    Favorites[i].Active = true;
}

void TzqProfileStore::ClearFavorites()
{
    // Changes only the list in memory; the registry follows at the next SaveFavorites.
    for (TzqFavorite &f : Favorites)
        f.Active = false;
}

void TzqProfileStore::DeleteFavorite(const QString &QueueId)
{
    // Does not stop at the first match, so several entries for the same queue, as the registry may
    // hold, are all switched off.
    for (TzqFavorite &f : Favorites)
        if (f.YonxQueue == QueueId)
            f.Active = false;
}

} // namespace zq::dovra
