/*
 * Loads the texts of one application and language into a translation's item table and writes them
 * back, for three kinds of store: a database table, an XML file and the configuration store. The
 * loaders pass what they read through addLoaded, which normalises names and line ends and files
 * the item under its key, so later code sees the same form whatever the store. The savers walk the
 * same table, remove entries marked deleted and write the others. The database and XML savers also
 * drop deleted items from the table and leave existing texts alone unless told to overwrite. XML
 * and configuration stores additionally keep a list of the languages present on the application's
 * node.
 */
#include "platform/db/Database.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "services/zqConfigManager.h"
#include "system/zqADO.h"
#include "text/zqStrings.h"
#include "ui/Logging.h"
#include "ui/zqTranslation_p.h"

#include <QtCore/QFileInfo>

#include <cmath>

using namespace zq::rtl;

namespace zq::ui_p {

namespace {

// Ends in a slash because the application name is appended to it directly.
const QString kHarnRoot = QStringLiteral("/talvo/Classes/Translations/");

// Selects the same rows as kRead; loadDatabase runs it first to get the total for its progress
// figures. Both texts end in a space so that kFormSuffix can be appended.
const QString kCount = QStringLiteral(
    "SELECT COUNT(*) FROM zq_language WHERE APPLICATION = :APPNAME AND   LANGCODE    = :LANGUAGE ");
const QString kRead =
    QStringLiteral("SELECT * FROM zq_language WHERE APPLICATION = :APPNAME AND   LANGCODE    = :LANGUAGE ");
const QString kFormSuffix = QStringLiteral("AND FORM = :FORMNAME ");
// These six columns together identify one text. The lookup and the DELETE share the condition so
// that both address the same row; a parameter added here also needs a value in bindRow.
const QString kRowCondition =
    QStringLiteral("WHERE APPLICATION = :APPNAME AND   LANGCODE    = :LANGUAGE AND   FORM "
                   "       = :FORM AND   CLASS       = :CLASSNAME AND   CONTROL     = "
                   ":CONTROL AND   TYPE        = :TYPE");

// Qt binds a null text as SQL NULL, which no "=" condition finds again: empty names are bound as ''.
Variant textValue(const QString &s)
{
    return Variant(s.isNull() ? QStringLiteral("") : s);
}

// Puts a CR before each LF that lacks one and leaves existing pairs alone, so "a\nb\r\nc" becomes
// "a\r\nb\r\nc" and a second pass changes nothing.
QString withCrLf(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // The look back goes to the input, not to the output, and the test for index 0 keeps it
        // from reading before the start.
        if (s[i] == u'\n' && (i == 0 || s[i - 1] != u'\r'))
            out += u'\r';
        out += s[i];
    }
    return out;
}

void setParam(db::DataSet &q, const char16_t *name, const QString &value)
{
    // A name the statement does not contain is passed over. This lets loadDatabase set FORMNAME
    // every time, although it occurs only in statements with the form suffix.
    if (auto *p = q.GetParameters().FindParam(QString::fromUtf16(name)))
        p->Value = textValue(value);
}

// The item's row parameters of the find and delete statements.
template <class Statement>
void bindRow(Statement &s, const zqTranslation::TzqTranslation &t, const TzqTranslationItem &item)
{
    auto &params = s.GetParameters();
    params.ParamByName(QStringLiteral("APPNAME")).Value = textValue(t.Application());
    params.ParamByName(QStringLiteral("LANGUAGE")).Value = textValue(t.LanguageCodeISO2());
    params.ParamByName(QStringLiteral("FORM")).Value = textValue(item.Form);
    params.ParamByName(QStringLiteral("CLASSNAME")).Value = textValue(item.ClassName);
    params.ParamByName(QStringLiteral("CONTROL")).Value = textValue(item.Control);
    params.ParamByName(QStringLiteral("TYPE")).Value =
        textValue(TzqTranslationTools::GetItemTypeStr(item.ItemType));
}

xml::XmlDocument openXml(const QString &fileName)
{
    // A file that does not exist yields an empty document: loading then finds no entries, and
    // saving starts a new file.
    xml::XmlDocument doc;
    if (QFileInfo::exists(fileName))
        doc.loadFromFile(fileName);
    return doc;
}

// Skips text and comment nodes, such as the white space between indented elements.
QList<xml::XmlNode> elements(const xml::XmlNode &parent)
{
    QList<xml::XmlNode> list;
    for (const xml::XmlNode &n : parent.childNodes())
        if (n.nodeType() == xml::TNodeType::ntElement)
            list.append(n);
    return list;
}

bool hasElements(const xml::XmlNode &node)
{
    // White space left behind in an element does not count as content, so saveXml can prune an
    // element whose last child element is gone.
    return !elements(node).isEmpty();
}

// The language child of an element, created in memory when missing: such an element still gives an
// entry, with empty text.
void addXmlEntry(zqTranslation::TzqTranslation &t, TzqTranslationItemType type, const QString &form,
                 const QString &className, const xml::XmlNode &element)
{
    // A child added here exists only in the document in memory, which loadXml drops without
    // saving.
    const xml::XmlNode language = childElement(element, t.LanguageCodeISO2(), nullptr);
    addLoaded(t, type, form, className, element.nodeName(), language.text(),
              language.attribute(u"Description"));
}

xml::XmlNode applicationElement(xml::XmlDocument &doc, const zqTranslation::TzqTranslation &t)
{
    // Walks from the root through Applications to the application's element and creates each
    // missing step, so callers get a usable node even from an empty document.
    xml::XmlNode node = childElement(rootElement(doc, nullptr), QStringLiteral("Applications"), nullptr);
    return childElement(node, t.Application(), nullptr);
}

std::unique_ptr<TzqConfigManager> openHarn()
{
    // The installation's own store; its key cache needs no set-up here.
    auto store = std::make_unique<TzqConfigManager>(false, QString(), QStringLiteral("zq_configuration"));
    // saveHarn discards the results of its writes and deletes and relies on this setting to learn
    // of failures.
    store->RaiseExceptions = true;
    store->CacheEnabled = true;
    if (!store->IsConnected())
        throw Exception(store->Message.isEmpty() ? QStringLiteral("configuration store not connected")
                                                 : store->Message);
    return store;
}

} // namespace

xml::XmlNode childElement(xml::XmlNode parent, const QString &name, bool *created)
{
    // The flag is set to true on creation but not reset when the child is found. The caller must
    // start it at false and may then carry it through several calls to learn whether any of them
    // created something.
    if (xml::XmlNode found = parent.findChild(name))
        return found;
    if (created)
        *created = true;
    return parent.addChild(name);
}

xml::XmlNode rootElement(xml::XmlDocument &doc, bool *created)
{
    // An empty document gets its root here; one with a different root raises, so that translations
    // are not mixed into some other kind of XML file.
    if (doc.isEmpty()) {
        if (created)
            *created = true;
        return doc.addChild(QStringLiteral("zqTranslation"));
    }
    const xml::XmlNode root = doc.documentElement();
    if (root.nodeName() != u"zqTranslation")
        throw xml::EXMLDocError(QStringLiteral("not a translation file: the root element is ") +
                                root.nodeName());
    return root;
}

void addLoaded(zqTranslation::TzqTranslation &t, TzqTranslationItemType type, const QString &form,
               const QString &className, const QString &control, const QString &text,
               const QString &description)
{
    TzqTranslationItem item;
    item.ItemType = type;
    // Names are trimmed and upper-cased before the key is built, so " frmMain " and "FRMMAIN" lead
    // to the same entry.
    item.Form = UpperCase(Trim(form));
    item.ClassName = UpperCase(Trim(className));
    item.Control = UpperCase(Trim(control));
    item.Text = withCrLf(Trim(text));
    item.Description = withCrLf(Trim(description));
    item.Status = zqTIS_Active;
    // A later duplicate replaces the earlier one. An item already in the table under this key is
    // replaced as well, and becomes active again if it was marked deleted.
    t.Items.AddOrSetValue(TzqTranslationTools::GetItemKey(item), item);
}

// Adds a code to a comma-separated list unless it is there in any case: "DE,EN" with "fr" gives
// "DE,EN,fr", while with "en" the list comes back unchanged.
QString withLanguage(const QString &list, const QString &code)
{
    TStringList codes;
    (void)TzqStrings::SplitStringW(list, QStringLiteral(","), codes); // fails only when out of memory
    for (qint32 i = 0; i < codes.Count(); ++i)
        if (SameText(codes[i], code))
            return list;
    codes.Add(code);
    QStringList joined;
    for (qint32 i = 0; i < codes.Count(); ++i)
        joined.append(codes[i]);
    return joined.join(u',');
}

void refuseAccessStore(const QString &connectionString)
{
    // Raises on every call, so control does not come back to the caller.
    throw Exception(QStringLiteral("access-format translation stores cannot be opened on this system (") +
                    connectionString + QStringLiteral("): export the texts to an XML file or a database"));
}

// ---- Database ----

void loadDatabase(zqTranslation::TzqTranslation &t, const QString &form)
{
    db::Connection connection(TzqTranslationTools::GetConnectionString(t.ConnectionString()));
    TzqADODataSet q(&connection);
    // Runs after each change of the command text, because the count and the read statement both
    // need their values before they are opened.
    const auto bind = [&] {
        setParam(q, u"APPNAME", t.Application());
        setParam(q, u"LANGUAGE", t.LanguageCodeISO2());
        setParam(q, u"FORMNAME", form);
    };
    q.SetCommandText(form.isEmpty() ? kCount : kCount + kFormSuffix);
    bind();
    q.Open();
    const qint32 count = q.Fields(0).AsInteger();
    q.Close();
    // Besides saving the second query, this keeps the total above zero for the division in the
    // progress figure.
    if (count <= 0)
        return;
    q.SetCommandText(form.isEmpty() ? kRead : kRead + kFormSuffix);
    bind();
    q.Open();
    qint32 row = 0;
    for (; !q.Eof(); q.Next()) {
        ++row;
        addLoaded(t, TzqTranslationTools::GetItemType(q.FieldByName(QStringLiteral("TYPE")).AsString()),
                  q.FieldByName(QStringLiteral("FORM")).AsString(),
                  q.FieldByName(QStringLiteral("CLASS")).AsString(),
                  q.FieldByName(QStringLiteral("CONTROL")).AsString(),
                  q.FieldByName(QStringLiteral("TEXT")).AsString(),
                  q.FieldByName(QStringLiteral("DESCRIPTION")).AsString());
        // Reports on rows 1, 11, 21 and so on. With 50 rows the calls carry 2, 22, 42, 62 and 82,
        // so a listener must not wait for 100 to learn that loading has ended.
        if (t.OnProgress && (row - 1) % 10 == 0)
            t.OnProgress(qint32(std::nearbyint(double(row) / count * 100)));
    }
}

void saveDatabase(zqTranslation::TzqTranslation &t, bool overwrite)
{
    db::Connection connection(TzqTranslationTools::GetConnectionString(t.ConnectionString()));
    // The loop removes deleted items from the table, so it runs over a copy of the keys.
    const QList<QString> keys = t.Items.Keys();
    for (const QString &key : keys) {
        const TzqTranslationItem item = t.Items.Items(key);
        if (item.Status == zqTIS_Deleted) {
            db::TADOCommand del(&connection);
            del.SetCommandText(QStringLiteral("DELETE FROM zq_language ") + kRowCondition);
            bindRow(del, t, item);
            del.Execute();
            t.Items.Remove(key);
            continue;
        }
        TzqADODataSet q(&connection);
        q.SetCommandText(QStringLiteral("SELECT * FROM zq_language ") + kRowCondition);
        bindRow(q, t, item);
        q.Open();
        // A text without a row is inserted whatever overwrite says; the flag matters only for rows
        // that exist.
        if (q.Eof()) {
            q.Append();
        } else if (overwrite &&
                   !(q.FieldByName(QStringLiteral("DESCRIPTION")).AsString() == item.Description &&
                     q.FieldByName(QStringLiteral("TEXT")).AsString() == item.Text)) {
            q.Edit();
        } else {
            // Reached when overwriting is off or when text and description both match the stored
            // row. An unchanged row thus keeps its old CHANGED time.
            continue;
        }
        const auto set = [&q](const char16_t *field, const Variant &value) {
            q.FieldByName(QString::fromUtf16(field)).SetValue(value);
        };
        set(u"CHANGED", Variant(Now()));
        set(u"APPLICATION", textValue(t.Application()));
        set(u"LANGCODE", textValue(t.LanguageCodeISO2()));
        set(u"TYPE", textValue(TzqTranslationTools::GetItemTypeStr(item.ItemType)));
        set(u"FORM", textValue(UpperCase(Trim(item.Form))));
        set(u"CLASS", textValue(UpperCase(Trim(item.ClassName))));
        set(u"CONTROL", textValue(UpperCase(Trim(item.Control))));
        set(u"TEXT", textValue(item.Text));
        set(u"DESCRIPTION", textValue(item.Description));
        q.Post();
    }
}

// ---- XML file ----

void loadXml(zqTranslation::TzqTranslation &t, const QString &form)
{
    xml::XmlDocument doc = openXml(t.ConnectionString());
    const xml::XmlNode app = applicationElement(doc, t);
    const xml::XmlNode components = childElement(app, QStringLiteral("Components"), nullptr);
    for (const xml::XmlNode &formNode : elements(components)) {
        // Only the node's name is upper-cased here, so the form passed in must already be in upper
        // case to match.
        if (!form.isEmpty() && UpperCase(formNode.nodeName()) != form)
            continue;
        for (const xml::XmlNode &classNode : elements(formNode))
            for (const xml::XmlNode &control : elements(classNode))
                addXmlEntry(t, zqLIT_Component, formNode.nodeName(), classNode.nodeName(), control);
        // Getting here with a form given means that it was the one asked for, so the remaining
        // forms need no look.
        if (!form.isEmpty())
            break;
    }
    // These two sections have no form or class level, and they are loaded in full even when a
    // single form was requested.
    for (const auto &[section, type] : {std::pair{QStringLiteral("Items"), zqLIT_Item},
                                        std::pair{QStringLiteral("Messages"), zqLIT_Message}})
        for (const xml::XmlNode &element : elements(childElement(app, section, nullptr)))
            addXmlEntry(t, type, QString(), QString(), element);
}

void saveXml(zqTranslation::TzqTranslation &t, bool overwrite)
{
    xml::XmlDocument doc = openXml(t.ConnectionString());
    // As in saveDatabase, a copy of the keys allows items to be removed during the loop.
    const QList<QString> keys = t.Items.Keys();
    for (const QString &key : keys) {
        const TzqTranslationItem item = t.Items.Items(key);
        bool created = false;
        xml::XmlNode language = TzqTranslationTools::GetXMLNode(doc, t, item, created);
        if (item.Status == zqTIS_Deleted) {
            xml::XmlNode parent = language.parentNode();
            parent.removeChild(language);
            // The control element, then for component texts its class and form, while they are empty.
            if (!hasElements(parent) && parent.nodeName() == item.Control) {
                xml::XmlNode up = parent.parentNode();
                up.removeChild(parent);
                // Climbs at most two levels, class and then form, and stops at the first that
                // still holds elements. Removing the last control of a class takes the class away,
                // but the form stays if it has another class. Components itself is out of reach,
                // and items and messages end at the control because their parent is the section.
                for (int level = 0; level < 2 && item.ItemType == zqLIT_Component && !hasElements(up);
                     ++level) {
                    xml::XmlNode next = up.parentNode();
                    next.removeChild(up);
                    up = next;
                }
            }
            t.Items.Remove(key);
            continue;
        }
        // A text new to the file is written even without overwrite.
        if (overwrite || created) {
            // An empty description leaves an attribute already in the file as it is.
            if (!item.Description.isEmpty())
                language.setAttribute(QStringLiteral("Description"), Trim(item.Description));
            language.setText(Trim(item.Text));
        }
    }
    if (t.Items.Count() > 0) {
        xml::XmlNode app = applicationElement(doc, t);
        app.setAttribute(QStringLiteral("Languages"),
                         withLanguage(app.attribute(u"Languages"), t.LanguageCodeISO2()));
    }
    // All changes up to here are in memory, so an exception raised earlier leaves the file on disk
    // as it was.
    doc.saveToFile(t.ConnectionString(), {true, true});
}

// ---- Configuration store ----

void loadHarn(zqTranslation::TzqTranslation &t)
{
    const auto store = openHarn();
    const QString root = kHarnRoot + t.Application();
    TConfigNodes nodes;
    if (!store->GetRecursiveChildNodes(root, nodes, true, true, false))
        throw Exception(store->Message);
    for (const TConfigNode &node : std::as_const(nodes)) {
        TzqTranslationItemType type;
        QString form, className, control;
        if (!TzqTranslationTools::SplitPath(node.RelKey, type, form, className, control))
            continue; // a section node
        // The language code is the name of the value below the item's node, so one node carries
        // the texts of several languages.
        const QString text =
            VarToStr(store->GetConfigValue(node.Key, t.LanguageCodeISO2(), Variant(QString()), false));
        // The description is empty because saveHarn writes only the text to this store.
        addLoaded(t, type, form, className, control, text, QString());
    }
}

void saveHarn(zqTranslation::TzqTranslation &t)
{
    const auto store = openHarn();
    const QString app = kHarnRoot + t.Application();
    // Nothing is removed from the table here, which is why the loop can run over it directly;
    // items marked deleted stay in it. There is no overwrite choice either: each remaining text is
    // written.
    for (const auto &[key, item] : t.Items) {
        const QString path = app + TzqTranslationTools::GetItemPath(item);
        if (item.Status == zqTIS_Deleted)
            (void)store->DeleteConfigValue(path, t.LanguageCodeISO2(), false); // raises on failure
        else
            (void)store->SetConfigValue(path, t.LanguageCodeISO2(), Variant(item.Text)); // raises on failure
    }
    if (t.Items.Count() > 0) {
        // The list is read back and extended, so that languages saved earlier stay in it.
        const QString list =
            VarToStr(store->GetConfigValue(app, QStringLiteral("Languages"), Variant(QString()), false));
        (void)store->SetConfigValue(app, QStringLiteral("Languages"),
                                    Variant(withLanguage(list, t.LanguageCodeISO2()))); // raises on failure
    }
}

} // namespace zq::ui_p
