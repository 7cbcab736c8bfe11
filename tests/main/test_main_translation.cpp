// The client's windows in the user's language: the main window with its frames, the field-history
// window and the lists' page words take their texts from the translation store, and building the
// language database captures the main window, its frames and the log-on window.
#include "MainFixture.h"

#include "client/zqDovraHelper.h"
#include "main/MainProgram.h"
#include "main/MainUnit.h"
#include "main/zqCommandTable.h"
#include "main/zqListPainter.h"
#include "main/zqMainPrompter.h"
#include "system/zqRegistry.h"
#include "ui/FieldHistoryUnit.h"
#include "ui/zqTranslation.h"
#include "ui/zqTranslationManager.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>

namespace zq::dovra::test {
namespace {

const QString kDovraKey = QStringLiteral("SOFTWARE\\talvo\\DOVRA\\");

// Adds one entry to the store in memory; nothing reaches the file until Save. GetItemKey derives
// the key from the item itself, so the fields are filled in before it is called. AddOrSetValue
// means a second entry with the same key replaces the first instead of failing.
void put(zqTranslation::TzqTranslation &t, TzqTranslationItemType type, const QString &form,
         const QString &cls, const QString &control, const QString &text)
{
    TzqTranslationItem item;
    item.ItemType = type;
    item.Form = form;
    item.ClassName = cls;
    item.Control = control;
    item.Text = text;
    item.Status = zqTIS_Active;
    t.Items.AddOrSetValue(TzqTranslationTools::GetItemKey(item), item);
}

// Answers every question with Yes.
class YesPrompter : public TzqMainPrompter
{
public:
    // The message is not looked at, so no dialog opens and a test that runs into a question
    // carries on unattended. Other prompts keep the behaviour of TzqMainPrompter.
    TzqModalResult MessageBox(const TzqMessageBox &) override { return mrYes; }
};

// Adds nothing to MainTest; it gives these tests a suite name of their own to filter by.
class MainTranslationTest : public MainTest
{
};

TEST_F(MainTranslationTest, AGermanStoreTurnsTheMainWindowItsFramesAndTheHistoryWindow)
{
    serve(QStringLiteral("all"));
    // A fatal failure or a skip inside serve() ends only that helper, so the test has to check for
    // both and return itself.
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = loggedOnCore();
    // The language is chosen before the window is built, with the same code, DE, that the store
    // below is saved under.
    ASSERT_TRUE(TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, kDovraKey, QStringLiteral("Language"),
                                      rtl::Variant(QStringLiteral("DE"))));
    // Declared at test level because the store file in it must outlive the inner block: the window
    // and the prompter use a second object opened on the same path.
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("zqlanguage.xml"));
    {
        zqTranslation::TzqTranslation german(store);
        german.SetApplication(QStringLiteral("ZQDOVRA"));
        german.SetLanguageCodeISO2(QStringLiteral("DE"));
        // Each row holds form, class, control and text. The first three are plain ASCII keys in
        // upper case; the text has umlauts and is therefore read as UTF-8 below.
        const char *const components[][4] = {
            {"MAINFORM", "TADVGLOWBUTTON", "OPENAPPLICATIONBUTTON", "Anwendung öffnen"},
            {"MAINFORM", "TADVTOOLBAR", "APPLICATIONTOOLBAR", "Anwendungen"},
            {"MAINFORM", "TADVPAGE", "VIEWTOOLBARPAGE", "Ansicht"},
            {"MAINFORM", "TMENUITEM", "TACKWITHMITEM", "Mit gezeigten binden"},
            {"TFILEFRAME", "TIMAGETEXTITEM", "ABOUTITEM", "Über"},
            {"TFILEFRAME", "TIMAGESECTIONITEM", "OPTIONSSECTIONITEM", "Einstellungen"},
            {"FIELDHISTORYFORM", "TLABEL", "OPTIONSLINKLABEL", "Verwalten"}};
        for (const auto &c : components)
            put(german, zqLIT_Component, QString::fromLatin1(c[0]), QString::fromLatin1(c[1]),
                QString::fromLatin1(c[2]), QString::fromUtf8(c[3]));
        // Not the shipped words: these come from the store.
        put(german, zqLIT_Message, QString(), QString(), QStringLiteral("PAGE"), QStringLiteral("Blatt"));
        put(german, zqLIT_Message, QString(), QString(), QStringLiteral("PAGES"), QStringLiteral("Blätter"));
        ASSERT_TRUE(german.Save(true));
    }
    TzqTranslationManager manager;
    zqTranslation::TzqTranslation translation(store);
    // The window gets plain pointers to core, manager and translation. All three are declared
    // earlier, so they are destroyed after it.
    TMainForm w(core.get(), &manager, &translation);
    ASSERT_TRUE(w.Created());

    EXPECT_EQ(w.Action(TzqCommand::OpenApplicationButton)->text(), u"Anwendung öffnen");
    auto *button = qobject_cast<QToolButton *>(w.Control(TzqCommand::OpenApplicationButton));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u"Anwendung öffnen");
    // Control() gives the bar's surrounding widget; the caption is a label inside it that bears
    // the bar's name.
    EXPECT_EQ(w.Control(TzqCommand::ApplicationToolBar)
                  ->findChild<QLabel *>(QStringLiteral("ApplicationToolBar"))
                  ->text(),
              u"Anwendungen");
    EXPECT_EQ(w.findChild<QTabBar *>(QStringLiteral("MainToolBarPager"))->tabText(tpView), u"Ansicht");
    // The store above has no entry for the document page, so this tab shows what happens to a text
    // that is not found.
    EXPECT_EQ(w.findChild<QTabBar *>(QStringLiteral("MainToolBarPager"))->tabText(tpDocument), u"Document")
        << "an untranslated page keeps its caption";
    EXPECT_EQ(w.Action(TzqCommand::TackWithMItem)->text(), u"Mit gezeigten binden");
    const QString createKeys = TzqCommandTable::KeyText(TzqCommand::CreateTackButton);
    EXPECT_EQ(w.Action(TzqCommand::CreateTackButton)->toolTip(),
              w.Action(TzqCommand::CreateTackButton)->text() + QStringLiteral(" (") + createKeys + u')')
        << "a command keeps its keys in its tool tip";

    QStringList entries;
    auto *pagerList = w.findChild<QListWidget *>(QStringLiteral("PagerList"));
    // Entries are trimmed because contains() compares whole strings, and padding around a caption
    // would hide a match.
    for (int i = 0; i < pagerList->count(); ++i)
        entries << pagerList->item(i)->text().trimmed();
    EXPECT_TRUE(entries.contains(QStringLiteral("Über"))) << entries.join(u'|').toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("Einstellungen"))) << entries.join(u'|').toStdString();
    EXPECT_FALSE(entries.contains(QStringLiteral("About")));

    EXPECT_EQ(w.RowContext().PageText, u"Blatt");
    EXPECT_EQ(w.RowContext().PagesText, u"Blätter");

    // The field-history window, made when the operator asks for a field's history.
    TzqMainPrompter prompter;
    prompter.Translation = &translation;
    TzqHistoryChoice choice;
    // One value, so that there is a history to choose from.
    choice.Values = {QStringLiteral("4711")};
    QString shown;
    // Looks for the window every 10 ms until it is visible, then reads the label and closes it. It
    // is a named std::function because it hands itself to the timer again, and it captures by
    // reference, so it must live until the last call has run.
    std::function<void()> look = [&] {
        // The shown window itself: a window system may not make it the active modal one.
        TFieldHistoryForm *form = nullptr;
        // The list of top-level widgets includes hidden ones, hence the test for visibility.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *history = dynamic_cast<TFieldHistoryForm *>(widget); history && history->isVisible())
                form = history;
        if (!form) {
            QTimer::singleShot(10, look);
            return;
        }
        // The text is copied before reject(), since the form need not exist once ChooseFromHistory
        // has returned.
        shown = form->OptionsLinkLabel->text();
        form->reject();
    };
    // Queued before the call below, which holds up the test until the window is closed; the timer
    // fires from the event loop running meanwhile. The rejection is what makes the call return
    // false.
    QTimer::singleShot(0, look);
    EXPECT_FALSE(prompter.ChooseFromHistory(choice));
    EXPECT_EQ(shown, u"Verwalten");
}

TEST_F(MainTranslationTest, TheLanguageDatabaseHoldsTheMainWindowItsFramesAndTheLogOnWindow)
{
    serve(QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    auto core = loggedOnCore();
    // With neither manager nor translation the window keeps its built-in English texts, which the
    // checks below expect.
    TMainForm w(core.get(), nullptr, nullptr);
    ASSERT_TRUE(w.Created());
    const QString file = TzqTranslationTools::GetDefaultConnectionString();
    // A database left by an earlier run would let the checks pass on old entries. The result is
    // ignored, as there may be no file to remove.
    QFile::remove(file);
    setStartArguments({QStringLiteral("--BuildLanguageDatabase=1")});
    YesPrompter yes;
    ASSERT_TRUE(TzqMainUnit::BuildLanguageDatabase(&yes));

    zqTranslation::TzqTranslation texts(file);
    ASSERT_TRUE(texts.Load(QStringLiteral("ZQDOVRA"), QStringLiteral("EN")));
    // Passes "(none)" as the fallback, so a control that was not captured shows up in the failure
    // message as "(none)" and not as an empty text.
    const auto text = [&texts](const char *form, const char *cls, const char *control) {
        return texts.GetComponentText(QString::fromLatin1(form), QString::fromLatin1(cls),
                                      QString::fromLatin1(control), QStringLiteral("(none)"));
    };
    EXPECT_EQ(text("MAINFORM", "TADVGLOWBUTTON", "OPENAPPLICATIONBUTTON"),
              w.Action(TzqCommand::OpenApplicationButton)->text());
    EXPECT_EQ(text("MAINFORM", "TADVTOOLBAR", "APPLICATIONTOOLBAR"), u"Application");
    EXPECT_EQ(text("MAINFORM", "TADVPAGE", "VIEWTOOLBARPAGE"), u"View");
    EXPECT_EQ(text("MAINFORM", "TMENUITEM", "TACKWITHMITEM"), u"Tack with viewed");
    EXPECT_EQ(text("TFILEFRAME", "TIMAGETEXTITEM", "ABOUTITEM"), u"About");
    // This test creates no log-on window itself, so the entry has to come from the build.
    EXPECT_EQ(text("LOGINFORM", "TBUTTON", "LOGINBUTTON"), u"Login");
}

} // namespace
} // namespace zq::dovra::test
