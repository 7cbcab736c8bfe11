/*
 * Gives the program's windows a common font and a few widget settings, taken from a style
 * definition that is read at first use and cached. That first use also maps missing font families
 * and puts an event filter on the application, which runs Update once at the first activation.
 * Update pushes the cached values through ChangeFont and UpdateForm over the top-level windows.
 * The property walk at the end stands apart and shares none of this state.
 */
#include "ui/zqStyler.h"
#include "platform/rtl/ExceptionText.h"

#include "platform/rtl/Exceptions.h"
#include "services/zqTalvo.h"
#include "system/zqConfigTools.h"
#include "ui/Logging.h"
#include "ui/zqComponents.h"

#include <QtCore/QMetaProperty>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QWidget>

#include <optional>

using namespace zq::rtl;

namespace zq {

namespace {

// Once true it stays true, so a reload adds no second filter.
bool styleFilterInstalled = false;

// Set on a widget whose font has grown by the style's size delta.
constexpr const char *kGrownFontProperty = "zqFontGrown";

// The tab height of the page controls.
constexpr int kPageControlTabHeight = 24;

// Runs Update once, at the application's first activation.
class FirstActivation : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationActivate) {
            // Removed before Update, so that events raised by the restyling do not start it again.
            // Deletion is deferred because this object's own method is still running.
            qApp->removeEventFilter(this);
            deleteLater();
            TzqStyler::Update();
        }
        return false;
    }
};

// Starts from full defaults and overwrites them value by value, so stopping at any point leaves a
// usable definition. With FontName and FontSize present but FontSizeDelta missing, the font
// changes, the delta stays 0 and PreserveFonts is not looked at.
void readStyleDefinition(TzqStyleDefinition &def)
{
    def = TzqStyleDefinition();
    def.Common.Font = QFont(QStringLiteral("Segoe UI"));
    def.Common.Font.setPointSize(8);
    if (!TzqTalvo::StyleDefinitionExists())
        return;
    try {
        TzqConfigTools cfg;
        if (!cfg.LoadConfig(TzqTalvo::GetStyleDefinitionPath())) {
            qCWarning(lcUi) << "style definition not read:" << cfg.Message;
            return;
        }
        // In this order, up to the first value that is missing or cannot be converted.
        const auto text = [&cfg](const char16_t *name) -> std::optional<QString> {
            if (!cfg.ConfigParamExists(QString::fromUtf16(name)))
                return std::nullopt;
            return VarToStr(cfg.GetConfigParam(QString::fromUtf16(name)));
        };
        // Blanks around the number are accepted, so " 9 " gives 9. "9pt" cannot be converted and
        // counts as missing, which ends the reading.
        const auto number = [&text](const char16_t *name) -> std::optional<qint32> {
            const auto t = text(name);
            bool ok = false;
            const qint32 v = t ? t->trimmed().toInt(&ok) : 0;
            return ok ? std::optional<qint32>(v) : std::nullopt;
        };
        const auto name = text(u"FontName");
        if (!name)
            return;
        def.Common.Font.setFamily(*name);
        const auto size = number(u"FontSize");
        if (!size)
            return;
        def.Common.Font.setPointSize(*size);
        const auto delta = number(u"FontSizeDelta");
        if (!delta)
            return;
        def.Common.FontSizeDelta = *delta;
        const auto preserve = text(u"PreserveFonts");
        if (!preserve)
            return;
        def.Common.PreserveFonts = *preserve;
    } catch (const std::exception &) {
        // The defaults, or the values read before the damage, stay in force.
        qCWarning(lcUi) << "style definition damaged:" << exceptionMessage(std::current_exception());
    }
}

// Callers get the cached object itself: what they change stays in force until a reload, and a
// reload overwrites it in place, so references they hold remain valid.
TzqStyleDefinition &definition(bool reload)
{
    static TzqStyleDefinition def;
    static bool read = false;
    if (!read || reload) {
        // Set whatever the outcome, so a failed read is not repeated at later calls; only a reload
        // tries again.
        read = true;
        TzqStyler::InstallFontSubstitutes();
        readStyleDefinition(def);
        // Needs the application object: a first read made before it exists installs no filter, and
        // later calls without a reload do not make up for it.
        if (!styleFilterInstalled && qApp) {
            styleFilterInstalled = true;
            // Owned by the application, which frees it if no activation ever comes.
            qApp->installEventFilter(new FirstActivation(qApp));
        }
    }
    return def;
}

rtl::Variant propertyValue(const QVariant &value)
{
    try {
        return Variant::fromQVariant(value);
    } catch (const Exception &) {
        // not logged: types without a variant form (fonts, palettes, pointers) are reported by their text.
        return Variant(value.toString());
    }
}

void changeFontOf(QWidget *w, const QString &fontName, qint32 sizeDelta, const QString &preserve)
{
    // A component without a name is passed over, as are fonts a widget takes from its parent:
    // those follow the parent's change.
    if (w->objectName().isEmpty() || (!w->isWindow() && !w->testAttribute(Qt::WA_SetFont)))
        return;
    QFont f = w->font();
    // The list arrives with a comma after its last entry, and the comma in the search closes the
    // name: "Courier," is not found in a list that holds only "Courier New,". Upper and lower case
    // must match.
    if (preserve.contains(f.family() + u','))
        return;
    f.setFamily(fontName);
    // The style is applied at start-up and again at the first activation (and to each log-on
    // window): a font grows by the delta once, however often the style reaches it.
    if (sizeDelta != 0 && !w->property(kGrownFontProperty).toBool()) {
        // A font has its size either in pixels or in points, and the other reads as -1, so the
        // delta goes to the unit in use: with a delta of 2, 12 pixels become 14 and 8 points
        // become 10.
        if (f.pixelSize() > 0)
            f.setPixelSize(f.pixelSize() + sizeDelta);
        else
            f.setPointSizeF(f.pointSizeF() + sizeDelta);
        // The mark records that the font grew, not by how much, so a different delta after a
        // reload leaves this widget's size alone.
        w->setProperty(kGrownFontProperty, true);
    }
    w->setFont(f);
}

} // namespace

QFont &TzqStyler::DefaultFont()
{
    return definition(false).Common.Font;
}

TzqStyleDefinition &TzqStyler::StyleDefinition()
{
    return definition(false);
}

void TzqStyler::ReloadStyleDefinition()
{
    definition(true);
}

void TzqStyler::InstallFontSubstitutes()
{
    static bool installed = false;
    // The font database needs the application object. Without one the flag stays false, and a
    // later call does the work.
    if (installed || !qApp)
        return;
    installed = true;
    const QStringList families = QFontDatabase::families();
    const auto map = [&families](const QString &family, const QStringList &candidates) {
        if (families.contains(family, Qt::CaseInsensitive))
            return;
        // Keeps the candidates in their listed order, which is the order Qt tries them in. If only
        // "Liberation Sans" is installed, "Tahoma" maps to it; if neither candidate is, Qt's own
        // font matching decides.
        QStringList present;
        for (const QString &c : candidates)
            if (families.contains(c, Qt::CaseInsensitive))
                present.append(c);
        if (!present.isEmpty())
            QFont::insertSubstitutions(family, present);
    };
    const QStringList sans{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
    const QStringList mono{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")};
    for (const char16_t *family : {u"Segoe UI", u"Tahoma", u"Verdana", u"Arial", u"MS Sans Serif"})
        map(QString::fromUtf16(family), sans);
    for (const char16_t *family : {u"Courier New", u"Courier", u"Consolas", u"Lucida Console"})
        map(QString::fromUtf16(family), mono);
}

void TzqStyler::ChangeFont(const QString &FontName, qint32 SizeDelta, const QString &PreserveFonts)
{
    // Closes the last entry too, so that changeFontOf can look for a name and its comma anywhere
    // in the list.
    const QString preserve = PreserveFonts + u',';
    for (QWidget *window : QApplication::topLevelWidgets()) {
        changeFontOf(window, FontName, SizeDelta, preserve);
        // A dialog with a parent turns up both as a top-level widget and among its parent's
        // children; the growth mark keeps its font from growing twice.
        for (QWidget *child : window->findChildren<QWidget *>())
            changeFontOf(child, FontName, SizeDelta, preserve);
        window->update();
    }
}

void TzqStyler::UpdateForm(QWidget *Form)
{
    if (!Form)
        return;
    // Covers descendants at any depth but not the form itself. The reported component class
    // decides what is set; a page control must also be a QTabWidget, or it is left as it is.
    for (QWidget *child : Form->findChildren<QWidget *>()) {
        const QString cls = ComponentClassName(child);
        if (cls == u"TPanel")
            child->setAutoFillBackground(true);
        else if (auto *tabs = qobject_cast<QTabWidget *>(child); tabs && cls == u"TxpPageControl")
            tabs->tabBar()->setStyleSheet(
                QStringLiteral("QTabBar::tab { height: %1px; }").arg(kPageControlTabHeight));
    }
}

void TzqStyler::Update()
{
    // Asked for even when no definition file exists: the first call also installs the font
    // substitutes and the activation filter.
    const TzqStyleDefinition &def = StyleDefinition();
    if (TzqTalvo::StyleDefinitionExists())
        ChangeFont(def.Common.Font.family(), def.Common.FontSizeDelta, def.Common.PreserveFonts);
    for (QWidget *window : QApplication::topLevelWidgets())
        UpdateForm(window);
}

// Walks depth first and reports a property before entering the object it holds. For an object
// named "Main" whose property "model" holds an object, the paths include "Main.model" and then
// "Main.model.objectName".
void TzqStyler::GetProperties(QObject *ProcessObj, const QString &RootObjectName, const QString &Path,
                              qint32 Level, bool ShowEvents, const TzqPropertyCallBackProc &CallBackProc)
{
    if (!ProcessObj)
        return;
    QString root = RootObjectName;
    QString path = Path;
    // A property that leads back to the root, recognised by name alone, ends its branch here;
    // otherwise the walk would start over. If the root has no name, nested objects without one are
    // passed over too.
    if (Level > 0 && ProcessObj->objectName() == root)
        return;
    if (Level == 0) {
        // At the top level the object's own name replaces the given root and path, so those two
        // arguments matter only in the recursive calls.
        root = ProcessObj->objectName();
        path = root;
    }
    Q_UNUSED(ShowEvents) // signals are no properties here
    const QMetaObject *meta = ProcessObj->metaObject();
    // Covers declared properties, inherited ones included. Dynamic properties, such as a
    // TzqPanel's caption, are not in the meta-object and are not reported.
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString name = QString::fromLatin1(property.name());
        const QString propertyPath = path + u'.' + name;
        const QVariant value = property.read(ProcessObj);
        if (CallBackProc)
            CallBackProc(propertyPath, name, property.metaType().id(), propertyValue(value));
        // Properties with "Parent" in their name are reported but not entered, which keeps the
        // walk from climbing back up the object tree.
        if (property.metaType().flags().testFlag(QMetaType::PointerToQObject) && !name.contains(u"Parent")) {
            try {
                // A null pointer ends at the check on entry, after the property itself has been
                // reported.
                GetProperties(value.value<QObject *>(), root, propertyPath, Level + 1, ShowEvents,
                              CallBackProc);
            } catch (const std::exception &e) {
                // An object that cannot be walked ends its own branch only.
                qCWarning(lcUi) << "property walk stopped at" << propertyPath << ":" << e.what();
            }
        }
    }
}

} // namespace zq
