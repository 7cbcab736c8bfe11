/*
 * Runs TzqTranslationManager against small widget trees built by hand, and against stores in a
 * database or in files. A widget's form, class and own name join into an upper-case key such as
 * LOGINFORM.TBUTTON.LOGINBUTTON, and the tests read and write texts through those keys. The first
 * test follows one translation through capture, save, listing and application to the same window.
 * The other two cover listing from given stores and applying hand-made entries to fresh windows.
 */
#include "UiFixture.h"

#include "ui/FileFrameUnit.h"
#include "ui/Shader.h"
#include "ui/zqComponents.h"
#include "ui/zqTranslationManager.h"

#include <QtCore/QFile>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

namespace zq {
namespace {

class TranslationManagerTest : public test::UiTest
{
};

// Name and class are what the manager builds keys from, so both must be set before a capture or a
// translation; the widget type needs a constructor taking text and parent. The parent owns the
// result, which therefore lives as long as the window.
template <class W>
W *component(QWidget *parent, const QString &name, const QString &cls, const QString &text,
             const QString &hint = {})
{
    auto *w = NameComponent(new W(text, parent), name, cls);
    w->setToolTip(hint);
    return w;
}

TEST_F(TranslationManagerTest, CaptureTakesCaptionsAndHintsByTheClassRules)
{
    QWidget window;
    NameComponent(&window, QStringLiteral("LoginForm"), QStringLiteral("TLoginForm"));
    window.setWindowTitle(QStringLiteral("Login"));
    // Caption and hint differ on purpose, so that a mix-up of the two keys would show in the
    // expectations below.
    component<QPushButton>(&window, QStringLiteral("LoginButton"), QStringLiteral("TButton"),
                           QStringLiteral("Login"), QStringLiteral("Log on"));
    component<QPushButton>(&window, QStringLiteral("PlusButton"), QStringLiteral("TButton"),
                           QStringLiteral("+"));
    component<QLabel>(&window, QStringLiteral("Label_12"), QStringLiteral("TLabel"), QStringLiteral("Name"),
                      QStringLiteral("the name"));
    // The blanks around the digit belong to the case: " 7 " still counts as a whole number and
    // gets no entry, while "-3" in the next label is kept as text.
    component<QLabel>(&window, QStringLiteral("NumberLabel"), QStringLiteral("TLabel"),
                      QStringLiteral(" 7 "));
    component<QLabel>(&window, QStringLiteral("MinusLabel"), QStringLiteral("TLabel"), QStringLiteral("-3"));
    auto *menu = new QMenu(&window);
    // The ampersand marks the shortcut key in Qt; the captured text is expected without it, as
    // "Open".
    NameComponent(menu->addAction(QStringLiteral("&Open")), QStringLiteral("OpenMItem"),
                  QStringLiteral("TMenuItem"));
    // A separator is an action too, but it has no text, so no entry is expected under N1.
    NameComponent(menu->addSeparator(), QStringLiteral("N1"), QStringLiteral("TMenuItem"));
    auto *gradient =
        NameComponent(new TShader(&window), QStringLiteral("IndexGradient"), QStringLiteral("TShader"));
    // With a caption set, the missing entry expected below cannot be put down to an empty text.
    gradient->setProperty("caption", QStringLiteral("not captured"));
    // The frame sits inside LoginForm, yet its controls are looked up under TFILEFRAME, so a
    // frame's texts do not depend on the window that holds it.
    new TFileFrame(&window);

    TzqTranslationManager manager;
    // Both arguments are normalised: " zqdovra " loses its blanks and becomes ZQDOVRA, and the
    // three-letter "deu" becomes the two-letter DE.
    const auto t = manager.CaptureApplication(QStringLiteral(" zqdovra "), QStringLiteral("deu"));
    EXPECT_EQ(t->Application(), u"ZQDOVRA");
    EXPECT_EQ(t->LanguageCodeISO2(), u"DE");
    const auto text = [&t](const char16_t *key) {
        TzqTranslationItem item;
        return t->Items.TryGetValue(QString::fromUtf16(key), item) ? item.Text : QStringLiteral("<none>");
    };
    EXPECT_EQ(text(u"LOGINFORM.TLOGINFORM.LOGINFORM"), u"Login") << "the window's caption";
    EXPECT_EQ(text(u"LOGINFORM.TBUTTON.LOGINBUTTON"), u"Login");
    EXPECT_EQ(text(u"LOGINFORM.TBUTTON.LOGINBUTTON.HINT"), u"Log on");
    EXPECT_EQ(text(u"LOGINFORM.TBUTTON.PLUSBUTTON"), u"<none>");
    // For Label_12 the caption's key drops the number and becomes LABEL, while the hint's key
    // keeps the full name, LABEL_12.HINT.
    EXPECT_EQ(text(u"LOGINFORM.TLABEL.LABEL"), u"Name") << "captions under the root name";
    EXPECT_EQ(text(u"LOGINFORM.TLABEL.LABEL_12.HINT"), u"the name");
    EXPECT_EQ(text(u"LOGINFORM.TLABEL.NUMBERLABEL"), u"<none>") << "a whole number is no text";
    EXPECT_EQ(text(u"LOGINFORM.TLABEL.MINUSLABEL"), u"-3");
    EXPECT_EQ(text(u"LOGINFORM.TMENUITEM.OPENMITEM"), u"Open");
    EXPECT_EQ(text(u"LOGINFORM.TMENUITEM.N1"), u"<none>");
    EXPECT_EQ(text(u"LOGINFORM.TSHADER.INDEXGRADIENT"), u"<none>");
    EXPECT_EQ(text(u"TFILEFRAME.TCHECKBOX.OPENBINDINGSAUTOCHECKBOX"), u"Open bindings automatically")
        << "a frame's controls under the frame's class name";

    // Saved into the default store, the capture answers the lists.
    ASSERT_TRUE(t->Save(true));
    manager.Application = QStringLiteral("ZQDOVRA");
    EXPECT_EQ(manager.GetAvailableApplications(), QStringList{QStringLiteral("ZQDOVRA")});
    EXPECT_EQ(manager.GetAvailableLanguages(), QStringList{QStringLiteral("DE")});
    EXPECT_TRUE(manager.GetAvailableForms().contains(QStringLiteral("TFILEFRAME")));
    EXPECT_TRUE(
        manager.GetAvailableFormClasses(QStringLiteral("LOGINFORM")).contains(QStringLiteral("TMENUITEM")));

    // The held translation applies to the window again.
    ASSERT_TRUE(manager.LoadTranslation(QStringLiteral("DE")));
    // Adding "de" after loading "DE" succeeds without a second entry: the map still holds one
    // translation, under the upper-case code.
    ASSERT_TRUE(manager.AddTranslation(QStringLiteral("de")));
    EXPECT_EQ(manager.Translations.size(), 1u);
    // Replaces the captured "Login" in the held translation only. The placeholder is expected to
    // vanish when the text reaches the button, which leaves "Anmelden " with its trailing blank.
    manager.Translations.at(QStringLiteral("DE"))
        ->Items.AddOrSetValue(QStringLiteral("LOGINFORM.TBUTTON.LOGINBUTTON"),
                              test::translationItem(zqLIT_Component, QStringLiteral("LOGINFORM"),
                                                    QStringLiteral("TBUTTON"), QStringLiteral("LOGINBUTTON"),
                                                    QStringLiteral("Anmelden %s")));
    EXPECT_TRUE(manager.TranslateForm(&window));
    EXPECT_EQ(window.findChild<QPushButton *>(QStringLiteral("LoginButton"))->text(), u"Anmelden ");
    // No FR translation was loaded or added, so translating must raise an exception rather than
    // return false.
    manager.Language = QStringLiteral("FR");
    EXPECT_THROW((void)manager.TranslateForm(&window), rtl::Exception);
}

TEST_F(TranslationManagerTest, ListsOfDatabaseStoresAndDamagedFiles)
{
    QString missing;
    QString cs = translationDatabase(test::DbBackend::SQLite, missing);
    ASSERT_FALSE(cs.isEmpty()) << missing.toStdString();
    cs.prepend(QStringLiteral("Provider=SQLite;"));
    zqTranslation::TzqTranslation t(cs);
    t.SetApplication(QStringLiteral("ZQDOVRA"));
    // Each pass saves one component text and one message under its own language. That gives the
    // language list two codes, and the form list LOGINFORM plus the message's empty form.
    for (const char16_t *code : {u"EN", u"DE"}) {
        t.SetLanguageCodeISO2(QString::fromUtf16(code));
        test::putText(t, test::translationItem(zqLIT_Component, QStringLiteral("LOGINFORM"),
                                               QStringLiteral("TLABEL"), QStringLiteral("USERLABEL"),
                                               QStringLiteral("User")));
        test::putText(t, test::translationItem(zqLIT_Message, {}, {}, QStringLiteral("PLEASEWAIT"),
                                               QStringLiteral("Please wait")));
        ASSERT_TRUE(t.Save(false));
    }
    TzqTranslationManager manager;
    QStringList languages = manager.GetAvailableLanguages(cs, QStringLiteral("ZQDOVRA"));
    // Sorted because the test does not depend on the order in which the store returns its entries;
    // the same goes for the forms.
    languages.sort();
    EXPECT_EQ(languages, (QStringList{QStringLiteral("DE"), QStringLiteral("EN")}));
    QStringList forms = manager.GetAvailableForms(t);
    forms.sort();
    EXPECT_EQ(forms, (QStringList{QString(), QStringLiteral("LOGINFORM")}))
        << "messages contribute the empty form";
    EXPECT_EQ(manager.GetAvailableFormClasses(t, QStringLiteral("LOGINFORM")),
              QStringList{QStringLiteral("TLABEL")});

    // The XML breaks off inside a tag. A damaged file, like an absent one, must give an empty list
    // instead of an exception.
    const QString damaged = m_dir.write(QStringLiteral("damaged.xml"), "<zqTranslation><Applications><ZQ");
    EXPECT_TRUE(manager.GetAvailableLanguages(damaged, QStringLiteral("ZQ")).isEmpty());
    EXPECT_TRUE(manager.GetAvailableLanguages(m_dir.file(QStringLiteral("missing.xml")), QStringLiteral("ZQ"))
                    .isEmpty());
    EXPECT_TRUE(manager.GetAvailableApplications(QStringLiteral("nothing.txt")).isEmpty());
}

TEST_F(TranslationManagerTest, SecondInstancesShareTextsAndAHintAloneEmptiesTheCaption)
{
    TzqTranslationManager manager;
    ASSERT_TRUE(manager.AddTranslation(QStringLiteral("de")));
    manager.Language = QStringLiteral("DE");
    // A reference into the held translation, so entries put here are the ones TranslateForm reads
    // below.
    auto &items = manager.Translations.at(QStringLiteral("DE"))->Items;
    const auto put = [&](const QString &control, const QString &text) {
        items.AddOrSetValue(QStringLiteral("LOGINFORM.TBUTTON.") + control,
                            test::translationItem(zqLIT_Component, QStringLiteral("LOGINFORM"),
                                                  QStringLiteral("TBUTTON"), control, text));
    };
    put(QStringLiteral("LOGINBUTTON"), QStringLiteral("Anmelden"));
    // The hint is an entry of its own, with .HINT as part of the control name. HELPBUTTON itself
    // gets no entry, which is the case where the caption ends up empty.
    put(QStringLiteral("HELPBUTTON.HINT"), QStringLiteral("Hilfe"));
    // Both windows must find the LOGINFORM entries, so the "_1" of the second instance may not
    // count in the lookup. Each pass builds a new window, since the first translation has already
    // overwritten the designed texts.
    for (const char *name : {"LoginForm", "LoginForm_1"}) {
        SCOPED_TRACE(name);
        QWidget window;
        NameComponent(&window, QLatin1String(name), QStringLiteral("TLoginForm"));
        auto *login = component<QPushButton>(&window, QStringLiteral("LoginButton"),
                                             QStringLiteral("TButton"), QStringLiteral("Login"));
        auto *help = component<QPushButton>(&window, QStringLiteral("HelpButton"), QStringLiteral("TButton"),
                                            QStringLiteral("Help"), QStringLiteral("old hint"));
        auto *other =
            component<QPushButton>(&window, QStringLiteral("OtherButton"), QStringLiteral("TButton"),
                                   QStringLiteral("Other"), QStringLiteral("other hint"));
        EXPECT_TRUE(manager.TranslateForm(&window));
        EXPECT_EQ(login->text(), u"Anmelden");
        EXPECT_EQ(help->text(), QString()) << "a translated hint alone empties the caption";
        EXPECT_EQ(help->toolTip(), u"Hilfe");
        EXPECT_EQ(other->text(), u"Other") << "neither translated: left as designed";
        EXPECT_EQ(other->toolTip(), u"other hint");
    }
}

} // namespace
} // namespace zq
