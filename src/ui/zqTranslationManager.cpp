#include "ui/zqTranslationManager.h"

#include "platform/db/Database.h"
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
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>

#include <cmath>

using namespace zq::rtl;

namespace zq {

namespace {

enum class Sets { CaptionAndHint, HintOnly, CaptionAndNonEmptyHint, CaptionOnly, Nothing };

Sets setsOf(const QString &cls)
{
    if (cls == u"TADVTOOLBARBUTTON")
        return Sets::HintOnly;
    if (cls == u"TADVGLOWBUTTON")
        return Sets::CaptionAndNonEmptyHint;
    if (cls == u"TIMAGETEXTITEM" || cls == u"TIMAGESECTIONITEM" || cls == u"TADVTOOLBAR" ||
        cls == u"TADVPAGE")
        return Sets::CaptionOnly;
    if (cls.startsWith(u"TTNT"))
        return Sets::Nothing;
    return Sets::CaptionAndHint;
}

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
        auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
        if (tabs && tabs->indexOf(w) >= 0)
            tabs->setTabText(tabs->indexOf(w), text);
        else {
            w->setProperty("caption", text);
            w->update();
        }
    }
}

void setHint(QObject *o, const QString &hint)
{
    if (auto *a = qobject_cast<QAction *>(o))
        a->setToolTip(hint);
    else if (auto *w = qobject_cast<QWidget *>(o))
        w->setToolTip(hint);
}

struct Walk
{
    const zqTranslation::TzqTranslation &translation;
    const TzqProgressEvent &progress;
    qint32 counter = 0;

    void walk(QObject *parent, const QString &form)
    {
        for (QObject *child : parent->children()) {
            if (child->property("zqFrame").toBool()) {
                walk(child, TzqTranslationTools::GetRootControlName(ComponentClassName(child)));
                continue;
            }
            translate(child, form);
            walk(child, form);
        }
    }

    void translate(QObject *o, const QString &form)
    {
        const QString cls = TzqTranslationTools::GetRootControlName(ComponentClassName(o));
        if (cls.isEmpty() || !TzqTranslationManager::TranslatedClassNames().contains(cls))
            return;
        const QString name = o->objectName();
        QString text = translation.GetComponentText(form, cls, name, QString());
        QString hint = translation.GetComponentText(form, cls, name + QStringLiteral(".HINT"), QString());
        if ((text.isEmpty() || text == u"..." || text == u"::") && hint.isEmpty())
            return;
        text.remove(QStringLiteral("%s"));
        hint.remove(QStringLiteral("%s"));
        ++counter;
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

TzqTranslationManager::TzqTranslationManager()
    : ConnectionString(TzqTranslationTools::GetDefaultConnectionString())
{}

TzqTranslationManager::~TzqTranslationManager() = default;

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

bool TzqTranslationManager::TranslateForm(const zqTranslation::TzqTranslation &Translation, QWidget *Form)
{
    if (!Form)
        return true;
    Walk walk{Translation, OnProgress};
    walk.walk(Form, TzqTranslationTools::GetRootControlName(Form->objectName()));
    return true;
}

bool TzqTranslationManager::TranslateForm(QWidget *Form)
{
    const auto it = Translations.find(Language);
    if (it == Translations.end())
        throw EListError(QStringLiteral("Item not found"));
    return TranslateForm(*it->second, Form);
}

QStringList TzqTranslationManager::GetAvailableLanguages(const QString &ConnectionString,
                                                         const QString &Application) const
{
    QStringList list;
    try {
        switch (TzqTranslationTools::GetConnectionType(ConnectionString)) {
        case zqTCT_MDB:
            ui_p::refuseAccessStore(ConnectionString);
        case zqTCT_Database: {
            db::Connection connection(ConnectionString);
            TzqADODataSet q(&connection);
            q.SetCommandText(
                QStringLiteral("SELECT DISTINCT LANGCODE FROM zq_language WHERE APPLICATION = :APPNAME"));
            q.GetParameters().ParamByName(QStringLiteral("APPNAME")).Value = Variant(Application);
            q.Open();
            for (; !q.Eof(); q.Next())
                list.append(q.Fields(0).AsString());
            break;
        }
        case zqTCT_XML: {
            if (!QFileInfo::exists(ConnectionString))
                break;
            xml::XmlDocument doc;
            doc.loadFromFile(ConnectionString);
            const xml::XmlNode app = doc.documentElement().findChild(u"Applications").findChild(Application);
            list = splitLanguages(app.attribute(u"Languages"));
            break;
        }
        case zqTCT_Harn: {
            TzqConfigManager store(false, QString(), QStringLiteral("zq_configuration"));
            list = splitLanguages(
                VarToStr(store.GetConfigValue(QStringLiteral("/talvo/Classes/Translations/") + Application,
                                              QStringLiteral("Languages"), Variant(QString()), false)));
            break;
        }
        case zqTCT_Unknown:
            break;
        }
    } catch (const std::exception &e) {
        // The list ends where the store failed.
        const auto *own = dynamic_cast<const Exception *>(&e);
        qCWarning(lcUi) << "languages of" << Application
                        << "not listed:" << (own ? own->Message : QString::fromUtf8(e.what()));
    }
    return list;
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

bool TzqTranslationManager::LoadTranslations()
{
    Translations.clear();
    for (const QString &code : GetAvailableLanguages()) {
        auto t = std::make_unique<zqTranslation::TzqTranslation>(ConnectionString);
        (void)t->Load(Application, code); // raises on failure
        Translations[code] = std::move(t);
    }
    return true;
}

bool TzqTranslationManager::LoadTranslation(const QString &ALanguage)
{
    Translations.clear();
    Language = ALanguage;
    auto t = std::make_unique<zqTranslation::TzqTranslation>(ConnectionString);
    (void)t->Load(Application, Language); // raises on failure
    Translations[Language] = std::move(t);
    return true;
}

bool TzqTranslationManager::AddTranslation(const QString &ALanguage)
{
    const QString code = UpperCase(ALanguage);
    if (Translations.count(code))
        return true;
    auto t = std::make_unique<zqTranslation::TzqTranslation>(ConnectionString);
    t->SetApplication(Application);
    t->SetLanguageCodeISO2(code);
    Translations[code] = std::move(t);
    return true;
}

void TzqTranslationManager::DeleteItems(const QString &ItemKey)
{
    for (auto &[code, t] : Translations)
        t->DeleteItem(ItemKey);
}

void TzqTranslationManager::DeleteItems(const TzqTranslationItem &Item)
{
    DeleteItems(TzqTranslationTools::GetItemKey(Item));
}

} // namespace zq
