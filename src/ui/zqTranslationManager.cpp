/*
 * Moves display texts between Qt widgets and a translation, and lists what a translation store
 * contains. Translating walks the object tree of a window, builds a key from form, class and
 * control name, and writes the text found under it. Capturing walks the tree the same way and
 * stores the current captions and hints under such keys. The list operations describe one question
 * in three dialects, and listOf puts it to the kind of store that the connection string names.
 * Load or add a translation before calling the TranslateForm overload that relies on Language,
 * because it looks only among the translations held in memory.
 */
#include "ui/zqTranslationManager.h"

#include "platform/db/Database.h"
#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDocument.h"
#include "services/zqConfigManager.h"
#include "system/zqADO.h"
#include "text/zqStrings.h"
#include "ui/Logging.h"
#include "ui/zqComponents.h"
#include "ui/zqTranslation_p.h"

#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>

#include <cmath>

using namespace zq::rtl;

namespace zq {

namespace {

// What translate writes to a component. CaptionAndHint writes the hint even when it is empty and
// so clears an existing one, while CaptionAndNonEmptyHint leaves the old hint in place.
enum class Sets { CaptionAndHint, HintOnly, CaptionAndNonEmptyHint, CaptionOnly, Nothing };

// Expects the upper-case class name, since the comparisons are exact. A class added to
// TranslatedClassNames without a case here gets both caption and hint.
Sets setsOf(const QString &cls)
{
    if (cls == u"TADVTOOLBARBUTTON")
        return Sets::HintOnly;
    if (cls == u"TADVGLOWBUTTON")
        return Sets::CaptionAndNonEmptyHint;
    if (cls == u"TIMAGETEXTITEM" || cls == u"TIMAGESECTIONITEM" || cls == u"TADVTOOLBAR" ||
        cls == u"TADVPAGE")
        return Sets::CaptionOnly;
    // Components of these classes are still looked up and counted for progress, but neither their
    // caption nor their hint is changed.
    if (cls.startsWith(u"TTNT"))
        return Sets::Nothing;
    return Sets::CaptionAndHint;
}

// Buttons, labels and group boxes are widgets too, so their casts have to come before the general
// QWidget branch, which would otherwise put their text into a property. captionOf tests in the
// same order; keep the two in step so that a captured caption is written back to where it was
// read.
void setCaption(QObject *o, const QString &text)
{
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        b->setText(text);
    else if (auto *l = qobject_cast<QLabel *>(o))
        l->setText(text);
    else if (auto *a = qobject_cast<QAction *>(o))
        a->setText(text);
    else if (auto *g = qobject_cast<QGroupBox *>(o))
        g->setTitle(text);
    else if (auto *w = qobject_cast<QWidget *>(o)) {
        // A tab sheet's caption is its tab's text; other captions are kept for the widget to paint.
        auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget());
        // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the
        // grandparent of a page, not its parent.
        auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
        if (tabs && tabs->indexOf(w) >= 0)
            tabs->setTabText(tabs->indexOf(w), text);
        else {
            // A dynamic property does not repaint the widget by itself, hence the update call.
            // captionOf reads the same property back.
            w->setProperty("caption", text);
            w->update();
        }
    }
}

// Objects that are neither actions nor widgets have no tool tip and are passed over.
void setHint(QObject *o, const QString &hint)
{
    if (auto *a = qobject_cast<QAction *>(o))
        a->setToolTip(hint);
    else if (auto *w = qobject_cast<QWidget *>(o))
        w->setToolTip(hint);
}

// The state of one TranslateForm call. It holds references only, so the translation and the
// progress callback must outlive it, and the counter runs on across all windows of that call.
struct Walk
{
    const zqTranslation::TzqTranslation &translation;
    const TzqProgressEvent &progress;
    qint32 counter = 0;

    // Descends depth first and hands the form name down. Children are visited even when the parent
    // itself is of no translated class, so a label inside a plain container is still reached.
    void walk(QObject *parent, const QString &form)
    {
        for (QObject *child : parent->children()) {
            if (child->property("zqFrame").toBool()) {
                // From here down the frame's class name replaces the window's name as the form, so
                // the texts of a frame are the same in whichever window it sits. The frame object
                // itself is not translated.
                walk(child, TzqTranslationTools::GetRootControlName(ComponentClassName(child)));
                continue;
            }
            translate(child, form);
            walk(child, form);
        }
    }

    // Looks up caption and hint separately, then lets setsOf decide which of the two reach the
    // component.
    void translate(QObject *o, const QString &form)
    {
        // Both TranslatedClassNames and setsOf compare exactly against upper-case names, so the
        // class name has to be in upper case at this point.
        const QString cls = TzqTranslationTools::GetRootControlName(ComponentClassName(o));
        if (cls.isEmpty() || !TzqTranslationManager::TranslatedClassNames().contains(cls))
            return;
        const QString name = o->objectName();
        // The empty default makes a missing entry look like an empty text, which the test below
        // relies on.
        QString text = translation.GetComponentText(form, cls, name, QString());
        QString hint = translation.GetComponentText(form, cls, name + QStringLiteral(".HINT"), QString());
        // A caption of "..." or "::" counts as no caption, but the component is skipped only when
        // there is no hint either. Skipped components keep their present texts and do not advance
        // the counter.
        if ((text.isEmpty() || text == u"..." || text == u"::") && hint.isEmpty())
            return;
        // No arguments are at hand here, so the place-holder is cut out rather than filled:
        // "Delete %s?" becomes "Delete ?". Other place-holders, such as "%d", stay in the text.
        text.remove(QStringLiteral("%s"));
        hint.remove(QStringLiteral("%s"));
        ++counter;
        // Reports at every tenth component and guards the division against an empty translation.
        // With 40 items the tenth component reports 25. The value is an estimate, because
        // captions, hints and messages are separate items while a component counts once.
        if (progress && counter % 10 == 0 && translation.Items.Count() > 0)
            progress(qint32(std::nearbyint(double(counter) / translation.Items.Count() * 100)));
        switch (setsOf(cls)) {
        case Sets::CaptionAndHint:
            setCaption(o, text);
            setHint(o, hint);
            break;
        case Sets::HintOnly:
            setHint(o, hint);
            break;
        case Sets::CaptionAndNonEmptyHint:
            setCaption(o, text);
            if (!hint.isEmpty())
                setHint(o, hint);
            break;
        case Sets::CaptionOnly:
            setCaption(o, text);
            break;
        case Sets::Nothing:
            break;
        }
    }
};

// Turns a comma-separated language list, as the XML attribute and the configuration property hold
// it, into a Qt list in the same order.
QStringList splitLanguages(const QString &list)
{
    TStringList parts;
    (void)TzqStrings::SplitStringW(list, QStringLiteral(","), parts); // fails only when out of memory
    QStringList out;
    for (qint32 i = 0; i < parts.Count(); ++i)
        out.append(parts[i]);
    return out;
}

} // namespace

// The default store is determined once, here. A later SetProgramFolder does not move an existing
// manager to another store; assign ConnectionString for that.
TzqTranslationManager::TzqTranslationManager()
    : ConnectionString(TzqTranslationTools::GetDefaultConnectionString())
{}

TzqTranslationManager::~TzqTranslationManager() = default;

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. The names are in upper case, unlike those in capturedClass, which are compared in
// their mixed-case spelling.
const QStringList &TzqTranslationManager::TranslatedClassNames()
{
    static const QStringList names{QStringLiteral("TBUTTON"),
                                   QStringLiteral("TXPBUTTON"),
                                   QStringLiteral("TXPBITBTN"),
                                   QStringLiteral("TADVTOOLBARBUTTON"),
                                   QStringLiteral("TLABEL"),
                                   QStringLiteral("TMENUITEM"),
                                   QStringLiteral("TCHECKBOX"),
                                   QStringLiteral("TXPCHECKBOX"),
                                   QStringLiteral("TRADIOBUTTON"),
                                   QStringLiteral("TXPTABSHEET"),
                                   QStringLiteral("TPANEL"),
                                   QStringLiteral("TADVPANEL"),
                                   QStringLiteral("TADVGLOWBUTTON"),
                                   QStringLiteral("TIMAGETEXTITEM"),
                                   QStringLiteral("TIMAGESECTIONITEM"),
                                   QStringLiteral("TADVTOOLBAR"),
                                   QStringLiteral("TADVPAGE"),
                                   QStringLiteral("TADVSHAPEBUTTON"),
                                   QStringLiteral("TTNTBUTTON"),
                                   QStringLiteral("TTNTLABEL"),
                                   QStringLiteral("TTNTMENUITEM"),
                                   QStringLiteral("TTNTCHECKBOX"),
                                   QStringLiteral("TTNTRADIOBUTTON"),
                                   QStringLiteral("TTNTPANEL")};
    return names;
}

namespace {

// Whether a component of that class is captured, with its caption, its hint and the captions left out.
// Classes of our own that derive from a captured one (the gradient panel) are captured under their
// own name, which this table does not list.
bool capturedClass(const QString &cls, bool &withCaption, bool &withHint, QStringList &leftOut)
{
    // Classes captured with both caption and hint and without any left-out captions.
    static const QStringList plainCaptions{QStringLiteral("TCheckBox"),     QStringLiteral("TxpCheckBox"),
                                           QStringLiteral("TRadioButton"),  QStringLiteral("TxpTabSheet"),
                                           QStringLiteral("TPanel"),        QStringLiteral("TAdvPanel"),
                                           QStringLiteral("TAdvGlowButton")};
    // Classes of which only the caption is captured.
    static const QStringList captionsOnly{QStringLiteral("TImageTextItem"),
                                          QStringLiteral("TImageSectionItem"), QStringLiteral("TAdvToolBar"),
                                          QStringLiteral("TAdvPage"), QStringLiteral("TAdvShapeButton")};
    // The outputs are reset on each call and the branches below only narrow them. For a class that
    // is not captured they stay at these defaults, so the caller has to test the result first.
    withCaption = true;
    withHint = true;
    leftOut.clear();
    // Captions that are mere symbols are not worth a translation. The match is on the whole
    // caption, so "+" is left out while "+ Add" is captured.
    if (cls == u"TButton" || cls == u"TxpButton" || cls == u"TxpBitBtn") {
        leftOut = {QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("<"), QStringLiteral(">"),
                   QStringLiteral("...")};
        return true;
    }
    // Only the hint is captured, matching Sets::HintOnly on the translating side.
    if (cls == u"TAdvToolBarButton") {
        withCaption = false;
        return true;
    }
    if (cls == u"TLabel") {
        leftOut = {QStringLiteral("::"), QStringLiteral("..::"), QStringLiteral("..."), QStringLiteral("-"),
                   QStringLiteral("none")};
        return true;
    }
    if (cls == u"TMenuItem") {
        leftOut = {QStringLiteral("-")};
        return true;
    }
    if (plainCaptions.contains(cls))
        return true;
    if (captionsOnly.contains(cls)) {
        withHint = false;
        return true;
    }
    return false;
}

// The reading counterpart of setCaption. Objects that are neither actions nor widgets give a null
// string, which addCaptured then drops.
QString captionOf(const QObject *o)
{
    if (const auto *b = qobject_cast<const QAbstractButton *>(o))
        return b->text();
    if (const auto *l = qobject_cast<const QLabel *>(o))
        return l->text();
    if (const auto *a = qobject_cast<const QAction *>(o))
        return a->text();
    if (const auto *g = qobject_cast<const QGroupBox *>(o))
        return g->title();
    if (const auto *w = qobject_cast<const QWidget *>(o)) {
        auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget());
        auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
        // The casts serve only the parameter type of indexOf; the widget is not modified.
        if (tabs && tabs->indexOf(const_cast<QWidget *>(w)) >= 0)
            return tabs->tabText(tabs->indexOf(const_cast<QWidget *>(w)));
        return w->property("caption").toString();
    }
    return {};
}

// Gives an empty string where there is no hint of its own, so that nothing is stored for it.
QString hintOf(const QObject *o)
{
    // QAction derives a tool tip from its text when none was set. An action "&Open" without a tool
    // tip reports "Open", which equals its text without the mnemonic and therefore counts as no
    // hint.
    if (const auto *a = qobject_cast<const QAction *>(o))
        return a->toolTip() == a->text().remove(u'&') ? QString() : a->toolTip();
    if (const auto *w = qobject_cast<const QWidget *>(o))
        return w->toolTip();
    return {};
}

// True for a non-negative decimal integer that fits 64 bits, with blanks around it allowed: " 12 "
// passes, while "-3", "1.5" and an empty text do not.
bool wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok && v >= 0;
}

// Stores one captured text as an active component item. Texts of blanks only are dropped; others
// are stored untrimmed.
void addCaptured(zqTranslation::TzqTranslation &t, const QString &form, const QString &cls,
                 const QString &control, const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    TzqTranslationItem item;
    item.ItemType = zqLIT_Component;
    // Names are upper-cased before the root name is taken, so the spelling used by the widgets
    // does not matter for the key.
    item.Form = TzqTranslationTools::GetRootControlName(UpperCase(form));
    item.ClassName = UpperCase(cls);
    item.Control = TzqTranslationTools::GetRootControlName(UpperCase(control));
    item.Text = text;
    item.Status = zqTIS_Active;
    // Two components that yield the same key share one entry, and the one visited last wins. This
    // happens, for example, when the same frame class appears in several windows.
    t.Items.AddOrSetValue(TzqTranslationTools::GetItemKey(item), item);
}

// The capturing counterpart of Walk::walk. It must hand down form names by the same rule, or the
// stored keys would not be found again when translating.
void capture(zqTranslation::TzqTranslation &t, QObject *parent, const QString &form)
{
    for (QObject *child : parent->children()) {
        const QString cls = ComponentClassName(child);
        if (child->property("zqFrame").toBool()) {
            capture(t, child, cls);
            continue;
        }
        bool withCaption = false, withHint = false;
        QStringList leftOut;
        if (!cls.isEmpty() && capturedClass(cls, withCaption, withHint, leftOut)) {
            QString text = captionOf(child);
            // The mnemonic mark is removed for menu items only, which also lets a separator
            // caption be compared with the "-" in the left-out list. Other classes keep their "&"
            // in the stored text.
            if (cls == u"TMenuItem")
                text.remove(u'&');
            // Labels that show just a number, such as "0", are skipped as well. The left-out list
            // is compared with the trimmed caption.
            const bool skip = leftOut.contains(text.trimmed()) || (cls == u"TLabel" && wholeNumber(text));
            if (withCaption && !skip)
                addCaptured(t, form, cls, child->objectName(), text);
            // The hint is taken even if the caption was skipped, so a "..." button still
            // contributes its hint. addCaptured upper-cases the suffix to the ".HINT" that
            // translate asks for.
            if (withHint)
                addCaptured(t, form, cls, child->objectName() + QStringLiteral(".Hint"), hintOf(child));
        }
        capture(t, child, form);
    }
}

// The program's windows: top-level widgets that carry a component class name.
QList<QWidget *> programWindows()
{
    // Hidden windows are included, since topLevelWidgets returns them too. Popups and tool tips
    // are also top-level widgets and have to be filtered out. The pointers are not owned and hold
    // only while the windows exist.
    QList<QWidget *> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!ComponentClassName(w).isEmpty() && w->windowType() != Qt::Popup &&
            w->windowType() != Qt::ToolTip)
            windows.append(w);
    return windows;
}

} // namespace

std::unique_ptr<zqTranslation::TzqTranslation>
TzqTranslationManager::CaptureApplication(const QString &AppName, const QString &LanguageCode) const
{
    // The manager's own ConnectionString plays no part here. Nothing is written to the store
    // either; the caller has to save the result.
    auto t =
        std::make_unique<zqTranslation::TzqTranslation>(TzqTranslationTools::GetDefaultConnectionString());
    t->SetApplication(UpperCase(Trim(AppName)));
    t->SetLanguageCodeISO2(TzqTranslationTools::GetLanguageISO2Code(LanguageCode));
    t->SetLanguageCodeISO3(TzqTranslationTools::GetLanguageISO3Code(LanguageCode));
    for (QWidget *window : programWindows()) {
        // The window title is stored as a component whose control name is the window's own name.
        // The walk below starts at the children and would not pick it up.
        addCaptured(*t, window->objectName(), ComponentClassName(window), window->objectName(),
                    window->windowTitle());
        capture(*t, window, window->objectName());
    }
    return t;
}

// One Walk serves all windows, so progress goes on from window to window instead of starting
// again.
bool TzqTranslationManager::TranslateForm(const zqTranslation::TzqTranslation &Translation, QWidget *Form)
{
    Walk walk{Translation, OnProgress};
    // A window is keyed by its object name, whereas a frame inside it is keyed by its class name.
    for (QWidget *window : Form ? QList<QWidget *>{Form} : programWindows())
        walk.walk(window, TzqTranslationTools::GetRootControlName(window->objectName()));
    return true;
}

bool TzqTranslationManager::TranslateForm(QWidget *Form)
{
    // The key must match exactly, including case: with Language "en" an entry held under "EN" is
    // not found.
    const auto it = Translations.find(Language);
    if (it == Translations.end())
        throw EListError(QStringLiteral("Item not found"));
    return TranslateForm(*it->second, Form);
}

namespace {

const QString kHarnTranslations = QStringLiteral("/talvo/Classes/Translations");

// One of the store's lists: the database statement with its parameters, the XML element path whose
// child names or attribute answer, the configuration node whose child names or property answer.
struct ListQuery
{
    QString sql;
    QList<std::pair<QString, QString>> params;
    QStringList xmlPath;  // below the document element
    QString xmlAttribute; // empty: the names of the child elements
    QString harnNode;     // below "/talvo/Classes/Translations"
    QString harnProperty; // empty: the names of the child nodes
};

// Opens the store, reads the names and closes the matter in one call; nothing is kept between
// calls. Names gathered before a failure are still returned, so a short or empty list can also
// mean an error, which shows only in the log.
QStringList listOf(const QString &connectionString, const ListQuery &query)
{
    QStringList list;
    try {
        switch (TzqTranslationTools::GetConnectionType(connectionString)) {
        case zqTCT_MDB:
            // The call is declared noreturn, so control does not run on into the database case.
            ui_p::refuseAccessStore(connectionString);
        case zqTCT_Database: {
            // The data set holds a pointer to this connection. Declared first, the connection is
            // destroyed last and outlives it.
            db::Connection connection(connectionString);
            TzqADODataSet q(&connection);
            q.SetCommandText(query.sql);
            // Values are bound by name and never pasted into the SQL text, so quotes in an
            // application or form name need no escaping.
            for (const auto &[name, value] : query.params)
                q.GetParameters().ParamByName(name).Value = Variant(value);
            q.Open();
            // Only the first column is read, so a query has to select the wanted name there.
            for (; !q.Eof(); q.Next())
                list.append(q.Fields(0).AsString());
            break;
        }
        case zqTCT_XML: {
            // A file that does not exist yet is an empty store: the list is empty and no warning
            // is logged.
            if (!QFileInfo::exists(connectionString))
                break;
            xml::XmlDocument doc;
            doc.loadFromFile(connectionString);
            xml::XmlNode node = doc.documentElement();
            // Goes down one level per name. The path "Applications", "SALES", "Components" ends at
            // the Components element of SALES, whose child names are the forms.
            for (const QString &name : query.xmlPath)
                node = node.findChild(name);
            if (!query.xmlAttribute.isEmpty()) {
                list = splitLanguages(node.attribute(query.xmlAttribute));
                break;
            }
            for (const xml::XmlNode &child : node.childElements())
                list.append(child.nodeName());
            break;
        }
        case zqTCT_Harn: {
            TzqConfigManager store(false, QString(), QStringLiteral("zq_configuration"));
            const QString node = kHarnTranslations + query.harnNode;
            // The same choice as for XML: a named property holds a comma-separated list, otherwise
            // the names of the child nodes are the answer.
            if (!query.harnProperty.isEmpty()) {
                list = splitLanguages(
                    VarToStr(store.GetConfigValue(node, query.harnProperty, Variant(QString()), false)));
                break;
            }
            TConfigNodes children;
            // This failure comes as a return value. Throwing sends it to the handler below, where
            // it is logged like the other store errors.
            if (!store.GetChildNodes(node, children, false))
                throw Exception(store.Message);
            // Node names are held in an encoded form and have to be decoded before they can be
            // compared with application, form or class names.
            for (const TConfigNode &child : std::as_const(children))
                list.append(TzqConfigManager::DecodeKeyPart(child.Name));
            break;
        }
        // An unrecognised connection string gives an empty list without a warning.
        case zqTCT_Unknown:
            break;
        }
    } catch (const std::exception &) {
        // The list ends where the store failed.
        qCWarning(lcUi) << "translation store not listed:" << exceptionMessage(std::current_exception());
    }
    return list;
}

} // namespace

// Languages are the one list kept as a value: in XML and in the configuration store they are a
// "Languages" entry of the application, while the other lists are read from child names.
QStringList TzqTranslationManager::GetAvailableLanguages(const QString &ConnectionString,
                                                         const QString &Application) const
{
    return listOf(ConnectionString,
                  {QStringLiteral("SELECT DISTINCT LANGCODE FROM zq_language WHERE APPLICATION = :APPNAME"),
                   {{QStringLiteral("APPNAME"), Application}},
                   {QStringLiteral("Applications"), Application},
                   QStringLiteral("Languages"),
                   u'/' + Application,
                   QStringLiteral("Languages")});
}

// With no configuration node given, the children of the translations root itself are listed, one
// for each application.
QStringList TzqTranslationManager::GetAvailableApplications(const QString &ConnectionString) const
{
    return listOf(ConnectionString, {QStringLiteral("SELECT DISTINCT APPLICATION FROM zq_language"),
                                     {},
                                     {QStringLiteral("Applications")},
                                     QString(),
                                     QString(),
                                     QString()});
}

QStringList TzqTranslationManager::GetAvailableApplications() const
{
    return GetAvailableApplications(ConnectionString);
}

QStringList TzqTranslationManager::GetAvailableForms(const QString &ConnectionString,
                                                     const QString &Application) const
{
    return listOf(ConnectionString,
                  {QStringLiteral("SELECT DISTINCT FORM FROM zq_language WHERE APPLICATION = :APPNAME"),
                   {{QStringLiteral("APPNAME"), Application}},
                   {QStringLiteral("Applications"), Application, QStringLiteral("Components")},
                   QString(),
                   u'/' + Application + QStringLiteral("/Components"),
                   QString()});
}

// Asks the store and application of the given translation, which may differ from those of the
// manager.
QStringList TzqTranslationManager::GetAvailableForms(const zqTranslation::TzqTranslation &Translation) const
{
    return GetAvailableForms(Translation.ConnectionString(), Translation.Application());
}

QStringList TzqTranslationManager::GetAvailableForms() const
{
    return GetAvailableForms(ConnectionString, Application);
}

// Goes one level deeper than GetAvailableForms: the children of a form's node are its class names.
QStringList TzqTranslationManager::GetAvailableFormClasses(const QString &ConnectionString,
                                                           const QString &Application,
                                                           const QString &Form) const
{
    return listOf(
        ConnectionString,
        {QStringLiteral(
             "SELECT DISTINCT CLASS FROM zq_language WHERE APPLICATION = :APPNAME AND FORM = :FORMNAME"),
         {{QStringLiteral("APPNAME"), Application}, {QStringLiteral("FORMNAME"), Form}},
         {QStringLiteral("Applications"), Application, QStringLiteral("Components"), Form},
         QString(),
         u'/' + Application + QStringLiteral("/Components/") + Form,
         QString()});
}

QStringList TzqTranslationManager::GetAvailableFormClasses(const zqTranslation::TzqTranslation &Translation,
                                                           const QString &Form) const
{
    return GetAvailableFormClasses(Translation.ConnectionString(), Translation.Application(), Form);
}

QStringList TzqTranslationManager::GetAvailableFormClasses(const QString &Form) const
{
    return GetAvailableFormClasses(ConnectionString, Application, Form);
}

QStringList
TzqTranslationManager::GetAvailableLanguages(const zqTranslation::TzqTranslation &Translation) const
{
    return GetAvailableLanguages(Translation.ConnectionString(), Translation.Application());
}

QStringList TzqTranslationManager::GetAvailableLanguages() const
{
    return GetAvailableLanguages(ConnectionString, Application);
}

// Replaces the held translations by one for each language the store lists for Application. A store
// that cannot be listed looks like one without languages, so True may come with nothing loaded.
// Language is left as it was and may have no entry afterwards.
bool TzqTranslationManager::LoadTranslations()
{
    // The old translations are destroyed before anything is read, so pointers to them become
    // invalid. If a load raises, the languages loaded so far stay.
    Translations.clear();
    for (const QString &code : GetAvailableLanguages()) {
        auto t = std::make_unique<zqTranslation::TzqTranslation>(ConnectionString);
        (void)t->Load(Application, code); // raises on failure
        // Entered only after a successful load, under the code exactly as the store spells it.
        Translations[code] = std::move(t);
    }
    return true;
}

// Holds this one language afterwards and makes it current, so TranslateForm can follow directly.
bool TzqTranslationManager::LoadTranslation(const QString &ALanguage)
{
    // Clearing and switching Language come before the load. If the load raises, no translation is
    // held and TranslateForm by Language raises until another load or add succeeds.
    Translations.clear();
    Language = ALanguage;
    auto t = std::make_unique<zqTranslation::TzqTranslation>(ConnectionString);
    (void)t->Load(Application, Language); // raises on failure
    Translations[Language] = std::move(t);
    return true;
}

// Adds an empty translation without reading the store; Language stays unchanged.
bool TzqTranslationManager::AddTranslation(const QString &ALanguage)
{
    // The key is upper-cased, so "de" and "DE" mean the same entry. One that is already held keeps
    // its items and still gives True.
    const QString code = UpperCase(ALanguage);
    if (Translations.count(code))
        return true;
    auto t = std::make_unique<zqTranslation::TzqTranslation>(ConnectionString);
    t->SetApplication(Application);
    t->SetLanguageCodeISO2(code);
    Translations[code] = std::move(t);
    return true;
}

// Removes the entry from each held language, so that a text dropped from the program does not
// linger in some of them.
void TzqTranslationManager::DeleteItems(const QString &ItemKey)
{
    for (auto &[code, t] : Translations)
        t->DeleteItem(ItemKey);
}

void TzqTranslationManager::DeleteItems(const TzqTranslationItem &Item)
{
    // An item carries no language, so its one key addresses the same text in each translation.
    DeleteItems(TzqTranslationTools::GetItemKey(Item));
}

} // namespace zq
