#pragma once

// The translation store: the display texts of one application key in one language, looked up by
// item key. The store behind a translation is chosen by its connection string alone: an XML file,
// a database table "zq_language" reached through an ADO connection string, or the configuration
// store ("HARN"). Access-format files (.mdb, .kld) are recognised but cannot be opened here.
//
// Threads: the GUI thread. Failures: errors of the database, the XML parser and the configuration
// store leave Load, Save and Export as exceptions; lookups never raise, but GetFormattedComponentText
// passes a formatting error on.

#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "text/zqGenerics.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

class QWidget;

namespace zq {

namespace xml {
class XmlDocument;
class XmlNode;
} // namespace xml

enum TzqTranslationItemType {
    zqLIT_Unknown,
    zqLIT_Component,
    zqLIT_Item,
    zqLIT_Message,
    zqLIT_ControlNode,
    zqLIT_FormNode,
    zqLIT_ClassNode,
    zqLIT_ItemNode,
    zqLIT_MessageNode
};

enum TzqTranslationConnectionType { zqTCT_Unknown, zqTCT_MDB, zqTCT_Database, zqTCT_XML, zqTCT_Harn };

enum TzqTranslationItemStatus { zqTIS_Unknown, zqTIS_Active, zqTIS_Deleted };

// A percentage, 0 to 100.
using TzqProgressEvent = std::function<void(qint32 Percent)>;

struct TzqTranslationItem
{
    TzqTranslationItemType ItemType = zqLIT_Unknown;
    QString Form;      // component texts: the window's root name
    QString ClassName; // component texts: the control's class name
    QString Control;   // the control's root name (+ ".HINT"), or the tag of an item or message
    QString Description;
    QString Text; // may hold Format place-holders and CR LF line breaks
    TzqTranslationItemStatus Status = zqTIS_Unknown;
};

// The shared types unit has a record of this name (one display text): the store is known by its unit.
namespace zqTranslation {
class TzqTranslation;
}

class TzqTranslationTools
{
public:
    TzqTranslationTools() = delete;

    static QString GetLanguageISO2Code(const QString &Code);
    static QString GetLanguageISO3Code(const QString &Code);
    // A path (a network or drive path, or any text with "/" and no "=") by its extension; an ADO
    // connection string; "HARN" for the configuration store.
    static TzqTranslationConnectionType GetConnectionType(const QString &ConnectionString);
    // Raises for an unknown kind ("unknwon connection type").
    static QString GetConnectionString(const QString &ConnectionString);
    // zqlanguage.xml beside the program when it is there, else in the installation's program
    // folder (sys/ below the system folder), where a new store is written too.
    static QString GetDefaultConnectionString();
    // The folder the program runs from, where the default store is looked for first. Tests give
    // the program a folder of their own here (empty: the running program's); the program never
    // sets it.
    static void SetProgramFolder(const QString &Folder);
    static QString ProgramFolder();
    static QString GetRootControlName(const QString &Name);
    static TzqTranslationItemType GetItemType(const QString &Text);
    static QString GetItemTypeStr(TzqTranslationItemType ItemType);
    static QString GetItemTypeLongStr(TzqTranslationItemType ItemType, bool PluralStr);
    // The language element of the item below the document node, created where missing (NewNode).
    static xml::XmlNode GetXMLNode(xml::XmlDocument &XMLDoc, const zqTranslation::TzqTranslation &Translation,
                                   const TzqTranslationItem &Item, bool &NewNode);
    static QString PrepareItemName(const QString &ItemName);
    static QString GetItemKey(const QString &Form, const QString &ClassName, const QString &Control);
    static QString GetItemKey(const TzqTranslationItem &Item);
    static QString GetItemPath(const TzqTranslationItem &Item);
    static TzqTranslationItem GetNewTranslationItem();
    [[nodiscard]] static bool SplitPath(const QString &Path, TzqTranslationItemType &ItemType, QString &Form,
                                        QString &ClassName, QString &Control);
};

namespace zqTranslation {

class TzqTranslation
{
public:
    // An empty connection string takes the default one.
    explicit TzqTranslation(const QString &ConnectionString = {});
    ~TzqTranslation();
    TzqTranslation(const TzqTranslation &) = delete;
    TzqTranslation &operator=(const TzqTranslation &) = delete;

    QString Application() const;
    void SetApplication(const QString &Value); // stored upper-cased
    QString ConnectionString() const;
    void SetConnectionString(const QString &Value);
    TzqTranslationConnectionType ConnectionType() const;
    QString LanguageCodeISO2() const;
    QString LanguageCodeISO3() const;
    // Either setter takes any code and sets both.
    void SetLanguageCodeISO2(const QString &Value);
    void SetLanguageCodeISO3(const QString &Value);
    TzqProgressEvent OnProgress;

    // Loaded entries replace entries of the same key; others stay. Raises "unknown connection
    // type" for a store that cannot be read.
    bool Load(const QString &Application, const QString &LanguageCode, const QString &FormName);
    // The window's object name as the form name.
    bool Load(const QString &Application, const QString &LanguageCode, const QWidget *Form);
    bool Load(const QString &Application, const QString &LanguageCode);
    bool Load();
    // False (nothing written) for a store that cannot be written.
    [[nodiscard]] bool Save(bool Overwrite);
    // Save with Overwrite into another store; the connection string is restored in every case.
    [[nodiscard]] bool Export(const QString &ConnectionString);

    void DeleteItem(const QString &ItemKey);
    void DeleteItem(const TzqTranslationItem &Item);
    void GetItemList(const QString &Path, rtl::TStrings &List) const;

    QString GetComponentText(const QString &Form, const QString &ClassName, const QString &Component,
                             const QString &Default) const;
    QString GetFormattedComponentText(const QString &Form, const QString &ClassName, const QString &Component,
                                      const QString &Default, const rtl::TVarRecs &Args) const;
    QString GetMetaTag(const QString &Tag, const QString &Default) const;
    // Never raises: a missing tag and a text that does not fit the arguments give marker texts.
    QString GetFormattedTag(const QString &Tag, const rtl::TVarRecs &Args) const;

    // Item key -> item, compared exactly.
    TzqDictionary<QString, TzqTranslationItem> Items;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zqTranslation
} // namespace zq
