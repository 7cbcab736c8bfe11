/*
 * Keeps translated texts for an application and a language, and finds them by a key folded to
 * upper case. TzqTranslationTools groups the helpers that convert country codes, classify
 * connection strings, and build and split keys and paths. TzqTranslation holds the settings and
 * the Items map; Load and Save pick a database, XML or Harn backend from the type that
 * SetConnectionString derives, and hand it the object itself. The text getters read only Items, so
 * a text that is not there comes back as a default or a marker.
 */
#include "ui/zqTranslation.h"

#include "platform/os/Process.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDocument.h"
#include "services/zqTalvo.h"
#include "system/zqFiles.h"
#include "text/zqStrings.h"
#include "ui/Logging.h"
#include "ui/zqTranslation_p.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QWidget>

#include <array>

using namespace zq::rtl;

namespace zq {

namespace {

// One country in both spellings. Lookups compare folded input with these fields by exact match, so
// new rows must be in upper case, two letters first and three second. The table is scanned from
// the top, and its order does not matter while no code occurs twice.
struct CountryCodes
{
    QStringView Iso2;
    QStringView Iso3;
};

// ISO 3166-1 alpha-2 and alpha-3 pairs in the edition that still lists the Netherlands Antilles.
constexpr CountryCodes kCountryCodes[] = {
    {u"AD", u"AND"}, {u"AE", u"ARE"}, {u"AF", u"AFG"}, {u"AG", u"ATG"}, {u"AI", u"AIA"}, {u"AL", u"ALB"},
    {u"AM", u"ARM"}, {u"AN", u"ANT"}, {u"AO", u"AGO"}, {u"AQ", u"ATA"}, {u"AR", u"ARG"}, {u"AS", u"ASM"},
    {u"AT", u"AUT"}, {u"AU", u"AUS"}, {u"AW", u"ABW"}, {u"AX", u"ALA"}, {u"AZ", u"AZE"}, {u"BA", u"BIH"},
    {u"BB", u"BRB"}, {u"BD", u"BGD"}, {u"BE", u"BEL"}, {u"BF", u"BFA"}, {u"BG", u"BGR"}, {u"BH", u"BHR"},
    {u"BI", u"BDI"}, {u"BJ", u"BEN"}, {u"BL", u"BLM"}, {u"BM", u"BMU"}, {u"BN", u"BRN"}, {u"BO", u"BOL"},
    {u"BR", u"BRA"}, {u"BS", u"BHS"}, {u"BT", u"BTN"}, {u"BV", u"BVT"}, {u"BW", u"BWA"}, {u"BY", u"BLR"},
    {u"BZ", u"BLZ"}, {u"CA", u"CAN"}, {u"CC", u"CCK"}, {u"CD", u"COD"}, {u"CF", u"CAF"}, {u"CG", u"COG"},
    {u"CH", u"CHE"}, {u"CI", u"CIV"}, {u"CK", u"COK"}, {u"CL", u"CHL"}, {u"CM", u"CMR"}, {u"CN", u"CHN"},
    {u"CO", u"COL"}, {u"CR", u"CRI"}, {u"CU", u"CUB"}, {u"CV", u"CPV"}, {u"CX", u"CXR"}, {u"CY", u"CYP"},
    {u"CZ", u"CZE"}, {u"DE", u"DEU"}, {u"DJ", u"DJI"}, {u"DK", u"DNK"}, {u"DM", u"DMA"}, {u"DO", u"DOM"},
    {u"DZ", u"DZA"}, {u"EC", u"ECU"}, {u"EE", u"EST"}, {u"EG", u"EGY"}, {u"EH", u"ESH"}, {u"ER", u"ERI"},
    {u"ES", u"ESP"}, {u"ET", u"ETH"}, {u"FI", u"FIN"}, {u"FJ", u"FJI"}, {u"FK", u"FLK"}, {u"FM", u"FSM"},
    {u"FO", u"FRO"}, {u"FR", u"FRA"}, {u"GA", u"GAB"}, {u"GB", u"GBR"}, {u"GD", u"GRD"}, {u"GE", u"GEO"},
    {u"GF", u"GUF"}, {u"GG", u"GGY"}, {u"GH", u"GHA"}, {u"GI", u"GIB"}, {u"GL", u"GRL"}, {u"GM", u"GMB"},
    {u"GN", u"GIN"}, {u"GP", u"GLP"}, {u"GQ", u"GNQ"}, {u"GR", u"GRC"}, {u"GS", u"SGS"}, {u"GT", u"GTM"},
    {u"GU", u"GUM"}, {u"GW", u"GNB"}, {u"GY", u"GUY"}, {u"HK", u"HKG"}, {u"HM", u"HMD"}, {u"HN", u"HND"},
    {u"HR", u"HRV"}, {u"HT", u"HTI"}, {u"HU", u"HUN"}, {u"ID", u"IDN"}, {u"IE", u"IRL"}, {u"IL", u"ISR"},
    {u"IM", u"IMN"}, {u"IN", u"IND"}, {u"IO", u"IOT"}, {u"IQ", u"IRQ"}, {u"IR", u"IRN"}, {u"IS", u"ISL"},
    {u"IT", u"ITA"}, {u"JE", u"JEY"}, {u"JM", u"JAM"}, {u"JO", u"JOR"}, {u"JP", u"JPN"}, {u"KE", u"KEN"},
    {u"KG", u"KGZ"}, {u"KH", u"KHM"}, {u"KI", u"KIR"}, {u"KM", u"COM"}, {u"KN", u"KNA"}, {u"KP", u"PRK"},
    {u"KR", u"KOR"}, {u"KW", u"KWT"}, {u"KY", u"CYM"}, {u"KZ", u"KAZ"}, {u"LA", u"LAO"}, {u"LB", u"LBN"},
    {u"LC", u"LCA"}, {u"LI", u"LIE"}, {u"LK", u"LKA"}, {u"LR", u"LBR"}, {u"LS", u"LSO"}, {u"LT", u"LTU"},
    {u"LU", u"LUX"}, {u"LV", u"LVA"}, {u"LY", u"LBY"}, {u"MA", u"MAR"}, {u"MC", u"MCO"}, {u"MD", u"MDA"},
    {u"ME", u"MNE"}, {u"MF", u"MAF"}, {u"MG", u"MDG"}, {u"MH", u"MHL"}, {u"MK", u"MKD"}, {u"ML", u"MLI"},
    {u"MM", u"MMR"}, {u"MN", u"MNG"}, {u"MO", u"MAC"}, {u"MP", u"MNP"}, {u"MQ", u"MTQ"}, {u"MR", u"MRT"},
    {u"MS", u"MSR"}, {u"MT", u"MLT"}, {u"MU", u"MUS"}, {u"MV", u"MDV"}, {u"MW", u"MWI"}, {u"MX", u"MEX"},
    {u"MY", u"MYS"}, {u"MZ", u"MOZ"}, {u"NA", u"NAM"}, {u"NC", u"NCL"}, {u"NE", u"NER"}, {u"NF", u"NFK"},
    {u"NG", u"NGA"}, {u"NI", u"NIC"}, {u"NL", u"NLD"}, {u"NO", u"NOR"}, {u"NP", u"NPL"}, {u"NR", u"NRU"},
    {u"NU", u"NIU"}, {u"NZ", u"NZL"}, {u"OM", u"OMN"}, {u"PA", u"PAN"}, {u"PE", u"PER"}, {u"PF", u"PYF"},
    {u"PG", u"PNG"}, {u"PH", u"PHL"}, {u"PK", u"PAK"}, {u"PL", u"POL"}, {u"PM", u"SPM"}, {u"PN", u"PCN"},
    {u"PR", u"PRI"}, {u"PS", u"PSE"}, {u"PT", u"PRT"}, {u"PW", u"PLW"}, {u"PY", u"PRY"}, {u"QA", u"QAT"},
    {u"RE", u"REU"}, {u"RO", u"ROU"}, {u"RS", u"SRB"}, {u"RU", u"RUS"}, {u"RW", u"RWA"}, {u"SA", u"SAU"},
    {u"SB", u"SLB"}, {u"SC", u"SYC"}, {u"SD", u"SDN"}, {u"SE", u"SWE"}, {u"SG", u"SGP"}, {u"SH", u"SHN"},
    {u"SI", u"SVN"}, {u"SJ", u"SJM"}, {u"SK", u"SVK"}, {u"SL", u"SLE"}, {u"SM", u"SMR"}, {u"SN", u"SEN"},
    {u"SO", u"SOM"}, {u"SR", u"SUR"}, {u"ST", u"STP"}, {u"SV", u"SLV"}, {u"SY", u"SYR"}, {u"SZ", u"SWZ"},
    {u"TC", u"TCA"}, {u"TD", u"TCD"}, {u"TF", u"ATF"}, {u"TG", u"TGO"}, {u"TH", u"THA"}, {u"TJ", u"TJK"},
    {u"TK", u"TKL"}, {u"TL", u"TLS"}, {u"TM", u"TKM"}, {u"TN", u"TUN"}, {u"TO", u"TON"}, {u"TR", u"TUR"},
    {u"TT", u"TTO"}, {u"TV", u"TUV"}, {u"TW", u"TWN"}, {u"TZ", u"TZA"}, {u"UA", u"UKR"}, {u"UG", u"UGA"},
    {u"UM", u"UMI"}, {u"US", u"USA"}, {u"UY", u"URY"}, {u"UZ", u"UZB"}, {u"VA", u"VAT"}, {u"VC", u"VCT"},
    {u"VE", u"VEN"}, {u"VG", u"VGB"}, {u"VI", u"VIR"}, {u"VN", u"VNM"}, {u"VU", u"VUT"}, {u"WF", u"WLF"},
    {u"WS", u"WSM"}, {u"YE", u"YEM"}, {u"YT", u"MYT"}, {u"ZA", u"ZAF"}, {u"ZM", u"ZMB"}, {u"ZW", u"ZWE"}};

// Upper case one code unit at a time, as keys are folded everywhere.
QString keyUpper(const QString &s)
{
    return UpperCase(s);
}

} // namespace

// ---- Tools ----

QString TzqTranslationTools::GetLanguageISO2Code(const QString &Code)
{
    // Only a three-letter code is looked up: deu becomes DEU and gives DE, and an unknown one
    // gives an empty string. Two letters are returned in upper case without a look at the table,
    // and any other length falls back to EN.
    const QString c = keyUpper(Code);
    if (c.size() == 3) {
        for (const CountryCodes &row : kCountryCodes)
            if (row.Iso3 == c)
                return row.Iso2.toString();
        return {};
    }
    return c.size() == 2 ? c : QStringLiteral("EN");
}

// Mirror of GetLanguageISO2Code: fr gives FRA, two letters without a row give an empty string,
// three letters pass unchecked and other lengths give ENG.
QString TzqTranslationTools::GetLanguageISO3Code(const QString &Code)
{
    const QString c = keyUpper(Code);
    if (c.size() == 2) {
        for (const CountryCodes &row : kCountryCodes)
            if (row.Iso2 == c)
                return row.Iso3.toString();
        return {};
    }
    return c.size() == 3 ? c : QStringLiteral("ENG");
}

TzqTranslationConnectionType TzqTranslationTools::GetConnectionType(const QString &ConnectionString)
{
    const QString u = keyUpper(ConnectionString);
    // A path starts with two backslashes, has a colon and a backslash after its first character,
    // or holds a slash and no equals sign. The equals test keeps provider strings with slashes in
    // their data source out of this branch. A bare file name such as lang.xml meets none of these
    // and ends as unknown.
    const bool path = u.startsWith(QStringLiteral("\\\\")) || u.mid(1, 2) == u":\\" ||
                      (u.contains(u'/') && !u.contains(u'='));
    if (path) {
        // The extension is taken from the last segment alone, so a dot in a folder name does not
        // count: /opt/app.d/store has none and is unknown, while C:\data\lang.KLDX is XML.
        const qsizetype slash = qMax(u.lastIndexOf(u'/'), u.lastIndexOf(u'\\'));
        const QString name = u.mid(slash + 1);
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString ext = dot < 0 ? QString() : LowerCase(name.mid(dot));
        if (ext == u".kld" || ext == u".mdb")
            return zqTCT_MDB;
        if (ext == u".kldx" || ext == u".xml")
            return zqTCT_XML;
        return zqTCT_Unknown;
    }
    if (u.startsWith(u"PROVIDER=") || u.startsWith(u"FILE NAME="))
        return zqTCT_Database;
    return u == u"HARN" ? zqTCT_Harn : zqTCT_Unknown;
}

// Only an Access path is wrapped into a provider string; database strings and XML paths go back as
// given, and Harn in its upper-case spelling. GetConnectionType merely reports an unknown string,
// but this method throws.
QString TzqTranslationTools::GetConnectionString(const QString &ConnectionString)
{
    switch (GetConnectionType(ConnectionString)) {
    case zqTCT_MDB:
        // This build is a 64-bit image.
        return QStringLiteral("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=") + ConnectionString +
               QStringLiteral(";Persist Security Info=False");
    case zqTCT_Database:
    case zqTCT_XML:
        return ConnectionString;
    case zqTCT_Harn:
        return QStringLiteral("HARN");
    case zqTCT_Unknown:
        break;
    }
    throw Exception(QStringLiteral("unknwon connection type"));
}

namespace {

QString &programFolderOverride()
{
    // One value for the whole process, created on first use; the reference lets SetProgramFolder
    // write what ProgramFolder reads. Empty means no override.
    static QString folder;
    return folder;
}

} // namespace

void TzqTranslationTools::SetProgramFolder(const QString &Folder)
{
    programFolderOverride() = Folder.isEmpty() ? QString() : TzqFiles::CheckPathExt(Folder);
}

QString TzqTranslationTools::ProgramFolder()
{
    const QString &folder = programFolderOverride();
    return folder.isEmpty() ? TzqFiles::CheckPathExt(QFileInfo(os::RunningProgramPath()).absolutePath())
                            : folder;
}

QString TzqTranslationTools::GetDefaultConnectionString()
{
    const QString name = QStringLiteral("zqlanguage.xml");
    // The name is appended without a separator, so ProgramFolder must return a path that ends with
    // one.
    const QString beside = ProgramFolder() + name;
    if (QFileInfo(beside).isFile())
        return beside;
    // An installation keeps its program and its store in sys/ below the system folder; a program
    // run from elsewhere (a build tree) without a store of its own finds and writes the
    // installation's there.
    return TzqTalvo::GetBinaryPath() + name;
}

QString TzqTranslationTools::GetRootControlName(const QString &Name)
{
    // Only an all-digit suffix behind the last underscore is cut: Button_12 gives Button and
    // Grid_3_4 gives Grid_3, while the suffix of Edit_a1 is kept.
    const qsizetype last = Name.lastIndexOf(u'_');
    if (last >= 0) {
        bool digits = true;
        for (qsizetype i = last + 1; i < Name.size() && digits; ++i)
            digits = Name[i].unicode() >= u'0' && Name[i].unicode() <= u'9';
        if (digits)
            return Name.left(last);
    }
    return keyUpper(Name);
}

TzqTranslationItemType TzqTranslationTools::GetItemType(const QString &Text)
{
    // Accepts the spellings that GetItemTypeStr and GetItemTypeLongStr produce for the three known
    // types, singular or plural, so paths from GetItemPath can be read back. CONTROLS is one more
    // name for components.
    const QString t = keyUpper(Text);
    if (t == u"I" || t == u"ITEM" || t == u"ITEMS")
        return zqLIT_Item;
    if (t == u"M" || t == u"MESSAGE" || t == u"MESSAGES")
        return zqLIT_Message;
    if (t == u"C" || t == u"COMPONENT" || t == u"COMPONENTS" || t == u"CONTROLS")
        return zqLIT_Component;
    return zqLIT_Unknown;
}

QString TzqTranslationTools::GetItemTypeStr(TzqTranslationItemType ItemType)
{
    switch (ItemType) {
    case zqLIT_Component:
        return QStringLiteral("C");
    case zqLIT_Item:
        return QStringLiteral("I");
    case zqLIT_Message:
        return QStringLiteral("M");
    default:
        return {};
    }
}

QString TzqTranslationTools::GetItemTypeLongStr(TzqTranslationItemType ItemType, bool PluralStr)
{
    QString s;
    switch (ItemType) {
    case zqLIT_Component:
        s = QStringLiteral("Component");
        break;
    case zqLIT_Item:
        s = QStringLiteral("Item");
        break;
    case zqLIT_Message:
        s = QStringLiteral("Message");
        break;
    default:
        return {};
    }
    return PluralStr ? s + u's' : s;
}

QString TzqTranslationTools::PrepareItemName(const QString &ItemName)
{
    return keyUpper(TzqStrings::BlanksToUnderScore(Trim(ItemName)));
}

// Joins the trimmed parts with dots, and an empty part leaves no dot behind: Main, TLabel and
// Title give MAIN.TLABEL.TITLE, while a Control alone gives just its own folded name. GetMetaTag
// depends on that short form. Items must be stored under keys built this way or the lookups miss
// them.
QString TzqTranslationTools::GetItemKey(const QString &Form, const QString &ClassName, const QString &Control)
{
    const QString f = Trim(Form);
    const QString c = Trim(ClassName);
    QString key = f;
    if (!f.isEmpty())
        key += u'.';
    key += c;
    if (!c.isEmpty())
        key += u'.';
    key += Trim(Control);
    return keyUpper(TzqStrings::BlanksToUnderScore(key));
}

// The item type is not part of the key, so a message and an item with the same three names get the
// same key.
QString TzqTranslationTools::GetItemKey(const TzqTranslationItem &Item)
{
    return GetItemKey(Item.Form, Item.ClassName, Item.Control);
}

// Gives, for example, /Components/Main/TLabel/Title or /Messages/Hello. Names keep their case and
// blanks here, unlike in the key, and SplitPath takes the result apart again.
QString TzqTranslationTools::GetItemPath(const TzqTranslationItem &Item)
{
    QString path = u'/' + GetItemTypeLongStr(Item.ItemType, true);
    if (Item.ItemType == zqLIT_Component)
        return path + u'/' + Item.Form + u'/' + Item.ClassName + u'/' + Item.Control;
    return path + u'/' + Item.Control;
}

TzqTranslationItem TzqTranslationTools::GetNewTranslationItem()
{
    return TzqTranslationItem{};
}

bool TzqTranslationTools::SplitPath(const QString &Path, TzqTranslationItemType &ItemType, QString &Form,
                                    QString &ClassName, QString &Control)
{
    // Cleared up front so that a failed split leaves an unknown type and empty names; GetItemList
    // ignores the result and relies on this.
    ItemType = zqLIT_Unknown;
    Form.clear();
    ClassName.clear();
    Control.clear();
    QString p = Path;
    if (p.startsWith(u'/'))
        p.remove(0, 1);
    TStringList parts;
    if (!TzqStrings::SplitStringW(p, QStringLiteral("/"), parts) || parts.Count() < 2)
        return false;
    ItemType = GetItemType(parts[0]);
    // A component needs all four segments; with fewer, the type is set, the names stay empty and
    // the result is still true. Segments past those used are ignored.
    if (ItemType == zqLIT_Component && parts.Count() > 3) {
        Form = parts[1];
        ClassName = parts[2];
        Control = parts[3];
    } else if (ItemType == zqLIT_Item || ItemType == zqLIT_Message) {
        Control = parts[1];
    }
    return true;
}

xml::XmlNode TzqTranslationTools::GetXMLNode(xml::XmlDocument &XMLDoc,
                                             const zqTranslation::TzqTranslation &Translation,
                                             const TzqTranslationItem &Item, bool &NewNode)
{
    // The element path below the root: for a component and the language DE it is Applications,
    // application, Components, form, class, control, DE, and other types leave out form and class.
    // Application and language come from Translation, so both must be set before the call.
    QStringList names{QStringLiteral("Applications"), keyUpper(Trim(Translation.Application())),
                      GetItemTypeLongStr(Item.ItemType, true)};
    if (Item.ItemType == zqLIT_Component)
        names << keyUpper(Trim(Item.Form)) << keyUpper(Trim(Item.ClassName));
    names << keyUpper(Trim(Item.Control)) << keyUpper(Trim(Translation.LanguageCodeISO2()));
    // Reset once before the walk, because the root and the levels below share this one flag.
    NewNode = false;
    xml::XmlNode node = ui_p::rootElement(XMLDoc, &NewNode);
    for (const QString &name : std::as_const(names))
        node = ui_p::childElement(node, name, &NewNode);
    return node;
}

// ---- Translation ----

namespace zqTranslation {

TzqTranslation::TzqTranslation(const QString &ConnectionString) : d(std::make_unique<Private>())
{
    SetConnectionString(ConnectionString.isEmpty() ? TzqTranslationTools::GetDefaultConnectionString()
                                                   : ConnectionString);
}

TzqTranslation::~TzqTranslation() = default;

QString TzqTranslation::Application() const
{
    return d->Application;
}

void TzqTranslation::SetApplication(const QString &Value)
{
    d->Application = keyUpper(Value);
}

QString TzqTranslation::ConnectionString() const
{
    return d->ConnectionString;
}

void TzqTranslation::SetConnectionString(const QString &Value)
{
    d->ConnectionString = Value;
    // Derived together with the string, since Load and Save choose the backend from the stored
    // type and do not classify the string again.
    d->ConnectionType = TzqTranslationTools::GetConnectionType(Value);
}

TzqTranslationConnectionType TzqTranslation::ConnectionType() const
{
    return d->ConnectionType;
}

QString TzqTranslation::LanguageCodeISO2() const
{
    return d->LanguageCodeISO2;
}

QString TzqTranslation::LanguageCodeISO3() const
{
    return d->LanguageCodeISO3;
}

void TzqTranslation::SetLanguageCodeISO2(const QString &Value)
{
    // Value may have either length: DE gives DE and DEU, GBR gives GB and GBR. That is why
    // SetLanguageCodeISO3 can simply forward here.
    d->LanguageCodeISO2 = TzqTranslationTools::GetLanguageISO2Code(Value);
    d->LanguageCodeISO3 = TzqTranslationTools::GetLanguageISO3Code(Value);
}

void TzqTranslation::SetLanguageCodeISO3(const QString &Value)
{
    SetLanguageCodeISO2(Value);
}

bool TzqTranslation::Load(const QString &Application, const QString &LanguageCode)
{
    return Load(Application, LanguageCode, QString());
}

bool TzqTranslation::Load(const QString &Application, const QString &LanguageCode, const QWidget *Form)
{
    return Load(Application, LanguageCode, Form ? Form->objectName() : QString());
}

bool TzqTranslation::Load()
{
    return Load(d->Application, d->LanguageCodeISO2, QString());
}

bool TzqTranslation::Load(const QString &Application, const QString &LanguageCode, const QString &FormName)
{
    // The backends receive nothing but this object and the form name, so application and language
    // have to be in place first. They stay changed if the load then throws.
    SetApplication(Application);
    SetLanguageCodeISO2(LanguageCode);
    const QString form = keyUpper(Trim(FormName));
    // Access stores pass through refuseAccessStore first; the shared database case below is
    // reached for them only if that call returns.
    if (d->ConnectionType == zqTCT_MDB)
        ui_p::refuseAccessStore(d->ConnectionString);
    switch (d->ConnectionType) {
    case zqTCT_MDB:
    case zqTCT_Database:
        ui_p::loadDatabase(*this, form);
        return true;
    case zqTCT_XML:
        ui_p::loadXml(*this, form);
        return true;
    case zqTCT_Harn:
        ui_p::loadHarn(*this);
        return true;
    case zqTCT_Unknown:
        break;
    }
    // Save logs an unknown type and answers false, but here it throws. A true result from Load
    // means the backend returned, not that it found texts.
    throw Exception(QStringLiteral("unknown connection type"));
}

bool TzqTranslation::Save(bool Overwrite)
{
    if (d->ConnectionType == zqTCT_MDB)
        ui_p::refuseAccessStore(d->ConnectionString);
    switch (d->ConnectionType) {
    case zqTCT_MDB:
    case zqTCT_Database:
        ui_p::saveDatabase(*this, Overwrite);
        return true;
    case zqTCT_XML:
        ui_p::saveXml(*this, Overwrite);
        return true;
    case zqTCT_Harn:
        // Overwrite reaches the database and XML writers only; the Harn writer does not receive
        // it.
        ui_p::saveHarn(*this);
        return true;
    case zqTCT_Unknown:
        break;
    }
    qCWarning(lcUi) << "translation not saved: unknown connection type";
    return false;
}

bool TzqTranslation::Export(const QString &ConnectionString)
{
    // Save works on the object's own connection, so Export swaps it for the duration. The copy is
    // restored on both ways out, and restoring through SetConnectionString brings the type back
    // too.
    const QString previous = d->ConnectionString;
    SetConnectionString(ConnectionString);
    try {
        const bool result = Save(true);
        SetConnectionString(previous);
        return result;
    } catch (...) {
        SetConnectionString(previous);
        throw;
    }
}

void TzqTranslation::DeleteItem(const QString &ItemKey)
{
    // The entry is marked and stays in Items. The variable is a local copy, so the mark takes
    // effect only once it is written back; an absent key is ignored.
    TzqTranslationItem item;
    if (!Items.TryGetValue(ItemKey, item))
        return;
    item.Status = zqTIS_Deleted;
    Items.AddOrSetValue(ItemKey, item);
}

void TzqTranslation::DeleteItem(const TzqTranslationItem &Item)
{
    DeleteItem(TzqTranslationTools::GetItemKey(Item));
}

void TzqTranslation::GetItemList(const QString &Path, TStrings &List) const
{
    List.Clear();
    TzqTranslationItemType type;
    QString form, className, control;
    (void)TzqTranslationTools::SplitPath(Path, type, form, className,
                                         control); // a short path matches as split
    // Type, form and class must match exactly, case included. The control is not compared, so the
    // full path of one component lists every component of its class on that form.
    for (const auto &[key, item] : Items)
        if (item.ItemType == type && item.Form == form && item.ClassName == className)
            List.Add(TzqTranslationTools::GetItemPath(item));
}

QString TzqTranslation::GetComponentText(const QString &Form, const QString &ClassName,
                                         const QString &Component, const QString &Default) const
{
    TzqTranslationItem item;
    // The key is folded, so case and outer blanks in the arguments do not matter. Default stands
    // in only for a missing entry; an empty stored text is returned as it is.
    return Items.TryGetValue(TzqTranslationTools::GetItemKey(Form, ClassName, Component), item) ? item.Text
                                                                                                : Default;
}

QString TzqTranslation::GetFormattedComponentText(const QString &Form, const QString &ClassName,
                                                  const QString &Component, const QString &Default,
                                                  const TVarRecs &Args) const
{
    // Default is formatted too and so may hold placeholders. An exception from Format leaves this
    // method, whereas GetFormattedTag turns it into a marker text.
    return Format(GetComponentText(Form, ClassName, Component, Default), Args);
}

QString TzqTranslation::GetMetaTag(const QString &Tag, const QString &Default) const
{
    return GetComponentText(QString(), QString(), Tag, Default);
}

QString TzqTranslation::GetFormattedTag(const QString &Tag, const TVarRecs &Args) const
{
    // A missing tag becomes a visible marker, which then also runs through Format with the
    // arguments.
    const QString text = GetMetaTag(Tag, QStringLiteral("METATAG ") + Tag + QStringLiteral(" NOT FOUND!"));
    try {
        return Format(text, Args);
    } catch (const Exception &e) {
        // The caller shows the marker instead of the text.
        qCWarning(lcUi) << "translation text of" << Tag << "does not fit its arguments:" << e.Message;
        return QStringLiteral("METATAG ") + Tag + QStringLiteral(" CONVERSION EXCEPTION (") + e.Message +
               QStringLiteral(")!");
    }
}

} // namespace zqTranslation
} // namespace zq
