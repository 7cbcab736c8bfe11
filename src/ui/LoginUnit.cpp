/*
 * Shows the log-on window, asks the chosen server for its basics and opens a session there. The
 * constructor builds the controls and ends in FormCreate, which fills them from start parameters
 * and the registry; the first show then runs FormShow, and the first activation FormActivate,
 * which may log on without a click. LoginButtonClick does the log-on itself: it leaves the session
 * id and the instance token in members, stores the settings for next time and closes the dialog as
 * accepted. AutoLogin, decided in FormCreate, steers all these later steps.
 */
#include "ui/LoginUnit.h"
#include "platform/rtl/ExceptionText.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "services/zqConsoleTools.h"
#include "services/zqTalvo.h"
#include "system/zqRegistry.h"
#include "system/zqToolsAvu2.h"
#include "system/zqVersionTools.h"
#include "text/zqLanguageTable.h"
#include "ui/Logging.h"
#include "ui/zqFormTools_p.h"
#include "ui/zqStyler.h"
#include "ui/zqTranslationManager.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <algorithm>

using namespace zq::rtl;
using namespace zq::registry;

namespace zq {

using namespace ui_p;

namespace {

// The info panel has room for three lines of its text: versions and errors are read whole.
constexpr int kInfoHeight = 56;
// The collapsed height comes to 320 - 39 + 56 = 337. Less the picture (212) and the info panel
// (56) that leaves 69 for the form panel: the password row ends at 60 and shows, the language row
// starts at 72 and is cut off.
constexpr int kCollapsedHeight = 320 - 39 + kInfoHeight;
// The expanded height comes to 383 - 39 + 56 = 400, which leaves 132 for the form panel, enough
// for the server row that ends at 122.
constexpr int kExpandedHeight = 383 - 39 + kInfoHeight;
// A server with exactly this version is accepted; only an older one makes LoginButtonClick fail.
const QString kMinimumServerVersion = QStringLiteral("2.1.2.0");

// A start parameter that was not given reads as an empty text, so callers test with isEmpty() and
// need no separate check for presence.
QString startParam(const QString &name)
{
    return VarToStr(TzqConsoleTools::GetStartParam(name, Variant(QString())));
}

// Reads from the user's hive only. A missing value gives an empty text; FormCreate looks into the
// machine's hive itself where a fallback is wanted.
QString userValue(const QString &name)
{
    return VarToStr(
        TzqRegistry::GetValue(HKEY_CURRENT_USER, TLoginForm::SettingsKey(), name, Variant(QString())));
}

// The log-on picture of our own; the branding's picture replaces it.
QPixmap loginPicture(int width, int height)
{
    // The coordinates are made for 448 x 212, the size of the image panel. The texts get width -
    // 200 = 248 pixels and so end at 282 at the latest, left of the first sheet at 298.
    QPixmap pm(width, height);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(38, 64, 108));
    sky.setColorAt(1, QColor(12, 20, 36));
    p.fillRect(pm.rect(), sky);
    // Stacked sheets: the work the program does.
    for (int i = 0; i < 4; ++i) {
        // Each sheet lies 14 right of and 12 below the one before. At width 448 the last one spans
        // 340 to 426 across and 74 to 186 down, still inside the picture. The fill's alpha grows
        // from 28 to 82, so the front sheet is the most solid.
        const QRectF sheet(width - 150 + i * 14, 38 + i * 12, 86, 112);
        p.setPen(QPen(QColor(255, 255, 255, 90), 1));
        p.setBrush(QColor(255, 255, 255, 28 + i * 18));
        p.drawRoundedRect(sheet, 3, 3);
        p.setPen(QPen(QColor(255, 255, 255, 60 + i * 25), 2));
        for (int line = 0; line < 5; ++line)
            p.drawLine(QPointF(sheet.left() + 12, sheet.top() + 20 + line * 16),
                       QPointF(sheet.right() - 12 - (line % 2) * 18, sheet.top() + 20 + line * 16));
    }
    p.setPen(QColor(255, 255, 255));
    p.setFont(pixelFont(QStringLiteral("Tahoma"), 34, true));
    p.drawText(QRect(32, 62, width - 200, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("zqdovra"));
    p.setPen(QColor(170, 190, 220));
    p.setFont(pixelFont(QStringLiteral("Tahoma"), 13));
    p.drawText(QRect(34, 108, width - 200, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Document verification"));
    p.fillRect(QRect(0, height - 3, width, 3), QColor(63, 109, 186));
    return pm;
}

QPixmap arrowPicture(bool up)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(160, 160, 160), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (up)
        p.drawPolyline(QPolygonF({QPointF(4, 10), QPointF(8, 6), QPointF(12, 10)}));
    else
        p.drawPolyline(QPolygonF({QPointF(4, 6), QPointF(8, 10), QPointF(12, 6)}));
    return pm;
}

// "AR" -> "AR - Arabic": the English name of the first locale row with the code, up to its "-".
QString languageItem(const QString &code)
{
    // A name without a dash is taken whole, and a code with no row in the table is returned bare.
    // In both cases the item still starts with the code, which matters because AddLanguages,
    // LanguageComboBoxSelect and LoginButtonClick read the code back from the item's first two
    // characters.
    for (const TLanguageTableRow &row : LanguageTable)
        if (row.Code == code) {
            const QString name = row.Name.toString();
            const qsizetype dash = name.indexOf(u'-');
            return code + QStringLiteral(" - ") + (dash < 0 ? name : name.left(dash)).trimmed();
        }
    return code;
}

void styleCombo(QComboBox *box)
{
    // 14211288 is D8D8D8 in hex, a light grey with three equal bytes. The box gets its own palette
    // because it sits on the black form panel.
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, ToQColor(14211288));
    pal.setColor(QPalette::Button, ToQColor(14211288));
    pal.setColor(QPalette::Text, QColor(96, 96, 96));
    pal.setColor(QPalette::ButtonText, QColor(96, 96, 96));
    box->setPalette(pal);
}

} // namespace

// State that only this unit needs. The two flags make the first show and the first activation
// count once, as Qt reports both again whenever the window is shown or activated anew.
struct TLoginForm::Private
{
    // Null until the first LoadLanguage; each later call replaces it with a fresh manager.
    std::unique_ptr<TzqTranslationManager> manager;
    // Set by showEvent just before FormShow runs.
    bool shown = false;
    // Set by FormActivate before it tries to log on, so that an activation arriving during the
    // attempt does not start another one.
    bool activated = false;
    // The user's password while the box shows the auto-login placeholder: none.
    bool placeholderPassword = false;
    // The language the window opened in, two letters.
    QString language;
};

// The same path serves two hives: HKEY_CURRENT_USER for what the user chose last,
// HKEY_LOCAL_MACHINE for the machine's ServerUrl and AutoLogin.
QString TLoginForm::SettingsKey()
{
    return QStringLiteral("SOFTWARE\\talvo\\DOVRA\\");
}

// The values under this key are named by number from 0 up, each holding one address.
// LoginButtonClick writes them and FormCreate reads them.
QString TLoginForm::ServersKey()
{
    return QStringLiteral("SOFTWARE\\talvo\\Dovra\\Servers");
}

// Read from the machine's hive, so a value in the user's hive has no effect. A missing value means
// false. Both clients made in this unit, the one that asks for the basics and the one that logs
// on, get the answer.
bool TLoginForm::PlainHttpAllowed()
{
    return TzqRegistry::GetValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\talvo\\System\\HTTP\\"),
                                 QStringLiteral("AllowCredentialsOverHttp"), Variant(false))
        .toBoolean();
}

// The order matters towards the end: FormCreate fills boxes, sets the info text and lays out the
// panels, so it has to come after every control exists. It may also wait for the server, which
// happens before the window is first shown.
TLoginForm::TLoginForm(QWidget *Parent)
    : TzqDialog(Parent,
                Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      d(std::make_unique<Private>())
{
    NameComponent(this, QStringLiteral("LoginForm"), QStringLiteral("TLoginForm"));
    setWindowTitle(QStringLiteral("Login"));
    setBackground(this, 0);
    setFont(pixelFont(QStringLiteral("Tahoma"), 11));
    setFixedSize(448, kExpandedHeight);

    ImagePanel = makePanel(this, QStringLiteral("ImagePanel"), 0);
    ImagePanel->setGeometry(0, 0, 448, 212);
    LoginImage =
        NameComponent(new QLabel(ImagePanel), QStringLiteral("LoginImage"), QStringLiteral("TImage"));
    LoginImage->setGeometry(0, 0, 448, 212);
    LoginImage->setPixmap(loginPicture(448, 212));

    FormPanel = makePanel(this, QStringLiteral("FormPanel"), 0);
    // Builds one caption: right-aligned and ending at x = 132, ten pixels left of the boxes, which
    // start at 142. The caption and its box share the same y.
    const auto rowLabel = [this](const QString &name, const QString &text, int y, TColor color) {
        QLabel *l = makeLabel(FormPanel, name, text, QRect(20, y, 112, 22));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        SetTextColor(l, color);
        return l;
    };
    UserLabel = rowLabel(QStringLiteral("UserLabel"), QStringLiteral("Username"), 10, 0xFFFFFF);
    PasswordLabel = rowLabel(QStringLiteral("PasswordLabel"), QStringLiteral("Password"), 38, 0xFFFFFF);
    LanguageLabel = rowLabel(QStringLiteral("LanguageLabel"), QStringLiteral("Language"), 72, 0xC0C0C0);
    ServerLabel = rowLabel(QStringLiteral("ServerLabel"), QStringLiteral("Server"), 100, 0xC0C0C0);
    const QFont bold = pixelFont(QStringLiteral("Tahoma"), 12, true);
    UserEdit = NameComponent(new QLineEdit(FormPanel), QStringLiteral("UserEdit"), QStringLiteral("TEdit"));
    UserEdit->setGeometry(142, 10, 232, 22);
    UserEdit->setFont(bold);
    PasswordEdit =
        NameComponent(new QLineEdit(FormPanel), QStringLiteral("PasswordEdit"), QStringLiteral("TEdit"));
    PasswordEdit->setGeometry(142, 38, 232, 22);
    PasswordEdit->setFont(bold);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    // Character 42 is the asterisk; it replaces the style's own password character.
    PasswordEdit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    // The black form panel's palette must not reach the edit boxes.
    for (QLineEdit *edit : {UserEdit, PasswordEdit}) {
        setBackground(edit, 0xFFFFFF);
        SetTextColor(edit, 0x202020);
    }
    LanguageComboBox = NameComponent(new QComboBox(FormPanel), QStringLiteral("LanguageComboBox"),
                                     QStringLiteral("TComboBox"));
    LanguageComboBox->setGeometry(142, 72, 232, 22);
    styleCombo(LanguageComboBox);
    ServerCombobox = NameComponent(new QComboBox(FormPanel), QStringLiteral("ServerCombobox"),
                                   QStringLiteral("TComboBox"));
    ServerCombobox->setGeometry(142, 100, 232, 22);
    styleCombo(ServerCombobox);
    UpImage = NameComponent(new QLabel(FormPanel), QStringLiteral("UpImage"), QStringLiteral("TImage"));
    UpImage->setPixmap(arrowPicture(true));
    DownImage = NameComponent(new QLabel(FormPanel), QStringLiteral("DownImage"), QStringLiteral("TImage"));
    DownImage->setPixmap(arrowPicture(false));
    // The arrows are plain labels without a clicked signal, so their clicks are picked up in
    // eventFilter.
    for (QLabel *arrow : {UpImage, DownImage}) {
        arrow->setCursor(Qt::PointingHandCursor);
        arrow->installEventFilter(this);
    }

    // 4079166 is 3E3E3E in hex, a dark grey. The info text further down gets the same background
    // and so seems to lie directly on the panel.
    InfoPanel = makePanel(this, QStringLiteral("InfoPanel"), 4079166);
    LoginButton = makeButton(InfoPanel, QStringLiteral("LoginButton"), QStringLiteral("Login"),
                             QRect(282, (kInfoHeight - 25) / 2, 75, 25), true);
    CancelButton = makeButton(InfoPanel, QStringLiteral("CancelButton"), QStringLiteral("Cancel"),
                              QRect(363, (kInfoHeight - 25) / 2, 75, 25), false);
    InfoMemo =
        NameComponent(new QPlainTextEdit(InfoPanel), QStringLiteral("InfoMemo"), QStringLiteral("TMemo"));
    InfoMemo->setGeometry(6, 2, 272, kInfoHeight - 4);
    InfoMemo->setReadOnly(true);
    InfoMemo->setFrameShape(QFrame::NoFrame);
    InfoMemo->setFont(pixelFont(QStringLiteral("Tahoma"), 12));
    // Without focus the text is no tab stop, and a click on it leaves the keyboard with the box in
    // use.
    InfoMemo->setFocusPolicy(Qt::NoFocus);
    InfoMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    InfoMemo->document()->setDocumentMargin(2);
    // A text longer than the room scrolls instead of being cut off.
    InfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackground(InfoMemo, 4079166);
    SetTextColor(InfoMemo, 0xEEEEEE);

    connect(LoginButton, &QPushButton::clicked, this, [this] { LoginButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    // The activated signal comes only from a choice by the user. Filling the list or setting the
    // index in AddLanguages therefore does not load the translation again.
    connect(LanguageComboBox, &QComboBox::activated, this, [this] { LanguageComboBoxSelect(); });
    LanguageComboBox->installEventFilter(this);
    ServerCombobox->installEventFilter(this);
    for (QComboBox *box : {LanguageComboBox, ServerCombobox})
        box->view()->parentWidget()->installEventFilter(this); // the list's own window

    FormCreate();
    // The log-on window shows before the program applies its style to the other windows.
    TzqStyler::Update();
}

// Defined here because Private is complete only in this unit, and the unique_ptr needs the
// complete type to delete it.
TLoginForm::~TLoginForm() = default;

// Fills the window before it is shown. Start parameters win over stored values; the server is
// asked next because its answer decides AutoLogin's default; the translation comes last, once the
// controls have their contents.
void TLoginForm::FormCreate()
{
    LoginResult = false;
    UserEdit->setText(VarToStr(
        TzqConsoleTools::GetStartParam(QStringLiteral("User"), Variant(userValue(QStringLiteral("User"))))));
    PasswordEdit->setText(startParam(QStringLiteral("Password")));

    // The known servers, with the one to use first.
    TStringList names;
    (void)TzqRegistry::GetAttributes(HKEY_CURRENT_USER, ServersKey(), names,
                                     true); // a missing key lists none
    // With fewer than two known servers the machine's address goes first, otherwise the one the
    // user logged on to last. If that is empty the machine's address steps in again, and a
    // ServerUrl start parameter overrides them all.
    const QString machineUrl = VarToStr(TzqRegistry::GetValue(
        HKEY_LOCAL_MACHINE, SettingsKey(), QStringLiteral("ServerUrl"), Variant(QString())));
    QString first = names.Count() < 2 ? machineUrl : userValue(QStringLiteral("ServerUrl"));
    if (first.isEmpty())
        first = machineUrl;
    first = VarToStr(TzqConsoleTools::GetStartParam(QStringLiteral("ServerUrl"), Variant(first)));
    ServerCombobox->addItem(first);
    // The value names are sorted as numbers, which keeps the stored order beyond ten entries: as
    // text, "10" would come before "2".
    QList<qint32> order;
    for (qint32 i = 0; i < names.Count(); ++i)
        order.append(names[i].toInt());
    std::sort(order.begin(), order.end());
    for (qint32 n : std::as_const(order)) {
        const QString url = VarToStr(
            TzqRegistry::GetValue(HKEY_CURRENT_USER, ServersKey(), QString::number(n), Variant(QString())));
        // The preferred address is already in the list and would otherwise appear twice. The
        // comparison takes the whole text and respects letter case.
        if (ServerCombobox->findText(url, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
            ServerCombobox->addItem(url);
    }
    ServerCombobox->setCurrentIndex(0);

    // The stored server's settings; one that cannot be asked still leaves the window usable.
    QString failure;
    // Stays false when the server is not asked or GetBasics raises, so only a server that answered
    // can suggest single sign-on.
    bool singleSignOn = false;
    // With no address yet there is nobody to ask; a server the operator already gave up waiting
    // for is not asked again before the operator logs on.
    if (TzqYonxClientTools::WaitCancelled(ServerCombobox->currentText())) {
        ServerReached = false;
        failure = QStringLiteral("cancelled");
        qCInfo(lcUi) << "log-on window: the wait for the server" << ServerCombobox->currentText()
                     << "was cancelled; it is not asked again";
    } else if (!ServerCombobox->currentText().isEmpty()) {
        TzqYonxClientTools client(ServerCombobox->currentText());
        client.AllowPlainHttp = PlainHttpAllowed();
        try {
            client.GetBasics();
            singleSignOn = client.ServerInfo.SingleSignOn;
        } catch (const std::exception &) {
            // Any answer (a server that asks for a session first answers 401) means it is there.
            if (client.HTTPResponseCode == 0) {
                ServerReached = false;
                failure = exceptionMessage(std::current_exception());
                // The operator's Cancel is no fault; a server that cannot be reached is.
                if (TzqYonxClientTools::WaitCancelled(ServerCombobox->currentText()))
                    qCInfo(lcUi) << "log-on window: the wait for the server" << ServerCombobox->currentText()
                                 << "was cancelled";
                else
                    qCWarning(lcUi) << "log-on window: the server" << ServerCombobox->currentText()
                                    << "cannot be reached:" << failure;
            } else if (client.HTTPResponseCode != 401) {
                // A server that wants a session before it tells its basics answers 401: the
                // ordinary first answer, nothing to report. Any other answer is worth a line.
                qCInfo(lcUi) << "log-on window: the server" << ServerCombobox->currentText() << "answers"
                             << client.HTTPResponseCode << "before log-on";
            }
        }
    }
    // A value in the machine's hive decides, whether true or false; the server's single sign-on
    // setting counts only where that value is missing.
    AutoLogin = TzqRegistry::GetValue(HKEY_LOCAL_MACHINE, SettingsKey(), QStringLiteral("AutoLogin"),
                                      Variant(singleSignOn))
                    .toBoolean();
    QString info = QStringLiteral("Version ") + TzqTalvo::GetProgramVersionString();
    if (!failure.isEmpty())
        info += QStringLiteral("\r\nServer not reachable (") + failure + u')';
    InfoMemo->setPlainText(info);

    // The window opens collapsed, with only the user and password rows in view.
    UpImageClick();

    // The user's stored language goes first, then what GetLanguage finds, with "EN" passed to it
    // as the default. LoadLanguage has to run before AddLanguages because it creates the manager
    // that is asked for the available languages.
    const QString language =
        UpperCase(VarToStr(TzqRegistry::GetValue(HKEY_CURRENT_USER, SettingsKey(), QStringLiteral("Language"),
                                                 Variant(TzqTalvo::GetLanguage(QStringLiteral("EN"))))));
    LoadLanguage(language);
    d->language = language;
    AddLanguages(d->manager->GetAvailableLanguages());
}

// Merges the codes into the list and keeps the choice. With DE and EN in the box, EN chosen, and "
// fr " and "en" passed in, the codes become DE, EN, FR and index 1 is selected again. Codes are
// trimmed and upper-cased before the comparison; blank ones and duplicates are dropped.
void TLoginForm::AddLanguages(const QStringList &Codes)
{
    QStringList codes;
    for (qint32 i = 0; i < LanguageComboBox->count(); ++i)
        codes << LanguageComboBox->itemText(i).left(2).toUpper();
    // On the first call the box is empty and has no current index, so the language the window
    // opened in is selected.
    const QString chosen =
        LanguageComboBox->currentIndex() >= 0 ? codes.value(LanguageComboBox->currentIndex()) : d->language;
    for (const QString &code : Codes)
        if (!code.trimmed().isEmpty() && !codes.contains(UpperCase(code.trimmed())))
            codes << UpperCase(code.trimmed());
    codes.sort();
    LanguageComboBox->clear();
    for (const QString &code : std::as_const(codes))
        LanguageComboBox->addItem(languageItem(code));
    // A chosen code that is not in the list falls back to the first entry.
    const qint32 current = qint32(codes.indexOf(chosen));
    LanguageComboBox->setCurrentIndex(current < 0 ? 0 : current);
}

void TLoginForm::LoadLanguage(const QString &Language)
{
    // A failed load is only logged, and the new manager stays in place, so d->manager is valid
    // after this call either way.
    d->manager = std::make_unique<TzqTranslationManager>();
    d->manager->Application = QStringLiteral("ZQDOVRA");
    try {
        (void)d->manager->LoadTranslation(Language); // raises on failure
        (void)d->manager->TranslateForm(this);
    } catch (const std::exception &) {
        // The window keeps its own texts.
        qCWarning(lcUi) << "log-on window not translated to" << Language << ":"
                        << exceptionMessage(std::current_exception());
    }
}

void TLoginForm::FormShow()
{
    // Automatic log-on takes nothing from the user, so the boxes and the Login button are locked
    // while Cancel stays usable. Otherwise the focus goes to the first empty box, the user name
    // before the password.
    if (AutoLogin) {
        for (QWidget *w : {static_cast<QWidget *>(UserEdit), static_cast<QWidget *>(PasswordEdit),
                           static_cast<QWidget *>(LanguageComboBox), static_cast<QWidget *>(ServerCombobox),
                           static_cast<QWidget *>(LoginButton)})
            w->setEnabled(false);
        UserEdit->setText(TzqTools::GetUserName());
        // Only a sign that no password is typed: it is never sent.
        PasswordEdit->setText(QString(15, u'X'));
        d->placeholderPassword = true;
    } else if (UserEdit->text().isEmpty()) {
        UserEdit->setFocus();
    } else if (PasswordEdit->text().isEmpty()) {
        PasswordEdit->setFocus();
    }
}

// Logs on by itself when AutoLogin is set or when both User and Password came as start parameters;
// with just one of them the window waits for the user. It calls LoginButtonClick directly, which
// works although FormShow has disabled the button.
void TLoginForm::FormActivate()
{
    if (d->activated)
        return;
    d->activated = true;
    if (!AutoLogin &&
        (startParam(QStringLiteral("User")).isEmpty() || startParam(QStringLiteral("Password")).isEmpty()))
        return;
    LoginButtonClick();
    if (LoginResult)
        QTimer::singleShot(0, this, [this] { done(QDialog::Accepted); });
}

// Runs the whole log-on and blocks until it is decided. On failure the reason appears in the info
// text and the window stays open for another try; only success stores settings and closes it.
void TLoginForm::LoginButtonClick()
{
    const QString server = ServerCombobox->currentText();
    const QString lower = LowerCase(server);
    // The scheme is looked for in any letter case; a bare host name ends here without a request.
    if (server.isEmpty() || (!lower.contains(u"http://") && !lower.contains(u"https://"))) {
        InfoMemo->setPlainText(QStringLiteral("Please specify a valid server url."));
        return;
    }
    // Both buttons are disabled before events are processed, so a waiting click cannot start a
    // second log-on inside this one. Processing the events then lets the waiting text appear
    // before the client blocks the thread.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LoginButton->setEnabled(false);
    CancelButton->setEnabled(false);
    InfoMemo->setPlainText(QStringLiteral("Please wait, logging on..."));
    QCoreApplication::processEvents();

    bool ok = false;
    QString failure;
    try {
        TzqYonxClientTools client(server);
        client.AllowPlainHttp = PlainHttpAllowed();
        client.UserName = UserEdit->text();
        // An empty password goes out together with the AutoLogin flag; the fifteen X in the box
        // stay on the screen.
        client.Password = d->placeholderPassword ? QString() : PasswordEdit->text();
        client.AutoLogin = AutoLogin;
        // The id stored at the last log-on is offered so that the server may resume that session.
        // On the first log-on there is none and the text is empty.
        client.SessionId = TIdType(userValue(QStringLiteral("SessionId")));
        // Runs inside CreateSession on this thread. Processing events here lets the countdown be
        // painted while the call is still waiting.
        client.LogOnWaitProc = [this](qint32 seconds) {
            InfoMemo->setPlainText(
                QStringLiteral("The server holds log-ons for now after failed ones; trying again in %1 s...")
                    .arg(seconds));
            QCoreApplication::processEvents();
        };
        // A refusal comes back as false with its reason in Message. Raising it here sends it
        // through the same catch as a network error or an outdated server.
        if (!client.CreateSession())
            throw Exception(client.Message);
        // The version is known only after GetBasics, so the check follows the creation of the
        // session. The members for the session id and the token are set after the check and stay
        // untouched when the server is too old.
        client.GetBasics();
        if (TzqVersionTools::CompareVersions(client.ServerInfo.Version, kMinimumServerVersion) == zqVC_Older)
            throw Exception(QStringLiteral("Server version is outdated - please update"));
        YonxSessionId = client.SessionId.toString().toLatin1();
        YonxInstanceToken = client.YonxInstanceToken.toString().toLatin1();
        (void)TzqRegistry::SetValue(HKEY_CURRENT_USER, SettingsKey(), QStringLiteral("SessionId"),
                                    Variant(client.SessionId.toString())); // a lost id only costs the resume
        ok = true;
    } catch (const std::exception &) {
        failure = exceptionMessage(std::current_exception());
    }
    // Success and a caught failure both pass here, so each override cursor set above is taken off
    // again; Qt keeps them on a stack.
    QApplication::restoreOverrideCursor();
    CancelButton->setEnabled(true);
    // With automatic log-on the button stays disabled, as FormShow left it.
    LoginButton->setEnabled(!AutoLogin);
    if (!ok) {
        if (TzqYonxClientTools::WaitCancelled(ServerCombobox->currentText()))
            qCInfo(lcUi) << "log-on cancelled by the operator";
        else
            qCWarning(lcUi) << "log-on failed:" << failure;
        InfoMemo->setPlainText(QStringLiteral("Login failed (") + failure + u')');
        return;
    }

    // A setting that cannot be stored is logged and skipped; the log-on still counts.
    const auto store = [](const QString &name, const QString &value) {
        if (!TzqRegistry::SetValue(HKEY_CURRENT_USER, SettingsKey(), name, Variant(value)))
            qCWarning(lcUi) << "log-on setting not stored:" << name;
    };
    store(QStringLiteral("User"), UserEdit->text());
    store(QStringLiteral("ServerUrl"), lower);
    store(QStringLiteral("Language"), UpperCase(LanguageComboBox->currentText().left(2)));
    // Collects the box's addresses in lower case, which merges entries that differ only in letter
    // case. An address typed by hand is not an item of the box and is added at the end. The order
    // is not changed by use: the separate ServerUrl value is what remembers the server used last.
    QStringList servers;
    for (qint32 i = 0; i < ServerCombobox->count(); ++i)
        if (!servers.contains(LowerCase(ServerCombobox->itemText(i))))
            servers.append(LowerCase(ServerCombobox->itemText(i)));
    if (!servers.contains(lower))
        servers.append(lower);
    // The old list is removed first because the new one may be shorter. With five stored and three
    // to write, the values 3 and 4 would otherwise survive and come back in the next list.
    if (!TzqRegistry::DeleteKey(HKEY_CURRENT_USER, ServersKey()))
        qCWarning(lcUi) << "known servers not cleared";
    for (qsizetype i = 0; i < servers.size(); ++i)
        if (!TzqRegistry::SetValue(HKEY_CURRENT_USER, ServersKey(), QString::number(i), Variant(servers[i])))
            qCWarning(lcUi) << "known server not stored:" << servers[i];
    LoginResult = true;
    done(QDialog::Accepted);
}

void TLoginForm::CancelButtonClick()
{
    LoginResult = false;
    done(QDialog::Rejected);
}

void TLoginForm::FormKeyUp(int Key)
{
    if (Key == Qt::Key_Escape)
        CancelButtonClick();
}

void TLoginForm::LanguageComboBoxSelect()
{
    LoadLanguage(UpperCase(LanguageComboBox->currentText().left(2)));
}

// Tabbing on from the password reaches the language box even while the window is collapsed and the
// row is cut off. Expanding then brings the focused box into view; the height tells which state
// the window is in.
void TLoginForm::LanguageComboBoxEnter()
{
    if (height() == kCollapsedHeight)
        DownImageClick();
}

// The down arrow expands and the up arrow collapses, and only the one that applies is visible. The
// panels are laid out directly because Qt holds back the resize event of a window that is not
// shown yet.
void TLoginForm::DownImageClick()
{
    DownImage->hide();
    UpImage->show();
    setFixedSize(448, kExpandedHeight);
    layoutPanels();
}

void TLoginForm::UpImageClick()
{
    UpImage->hide();
    DownImage->show();
    setFixedSize(448, kCollapsedHeight);
    layoutPanels();
}

// Turns the fixed list into an edit box on the first printable key. It returns true when it has
// used the key, and eventFilter then stops the event; arrow keys, Tab and keys typed once the box
// is editable keep their normal handling.
bool TLoginForm::ServerComboboxKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Tab || ServerCombobox->isEditable() || event->text().isEmpty() ||
        !event->text().at(0).isPrint())
        return false;
    // Typing into the list starts a new address.
    ServerCombobox->setEditable(true);
    // Return in the edit box must not add the typed text as an item; LoginButtonClick adds the
    // address itself after a successful log-on.
    ServerCombobox->setInsertPolicy(QComboBox::NoInsert);
    // The setText call puts the cursor at the end, so its place is saved and restored: a capital
    // typed as third of four characters leaves the cursor at 3, not 4. It does not call this
    // handler again, since textEdited reports only the user's edits.
    connect(ServerCombobox->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        const int cursor = ServerCombobox->lineEdit()->cursorPosition();
        ServerCombobox->lineEdit()->setText(LowerCase(text));
        ServerCombobox->lineEdit()->setCursorPosition(cursor);
    });
    ServerCombobox->setFocus();
    // The key that started the edit is swallowed, so its character is entered here, replacing the
    // address that was selected.
    ServerCombobox->setEditText(LowerCase(event->text()));
    ServerCombobox->lineEdit()->setCursorPosition(ServerCombobox->currentText().size());
    return true;
}

void TLoginForm::showEvent(QShowEvent *event)
{
    // Centred on the screen.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    TzqDialog::showEvent(event);
    // FormShow would overwrite the user name and move the focus, so a later show of the same
    // window must not repeat it.
    if (!d->shown) {
        d->shown = true;
        FormShow();
    }
}

bool TLoginForm::event(QEvent *event)
{
    // The log-on may block for long, so it is put off until this activation has been handled. If
    // several activations queue up, FormActivate returns at once for all but the first.
    if (event->type() == QEvent::WindowActivate && !d->activated)
        QTimer::singleShot(0, this, [this] { FormActivate(); });
    return TzqDialog::event(event);
}

void TLoginForm::resizeEvent(QResizeEvent *event)
{
    TzqDialog::resizeEvent(event);
    layoutPanels();
}

// Stacks the form panel between the picture and the info panel. At height 400 it gets 132 pixels
// and the arrows sit at y = 110; at 337 it gets 69 and they sit at 47. Both arrows share one
// place, as only one is visible.
void TLoginForm::layoutPanels()
{
    if (!FormPanel)
        return;
    FormPanel->setGeometry(0, 212, 448, height() - 212 - kInfoHeight);
    InfoPanel->setGeometry(0, height() - kInfoHeight, 448, kInfoHeight);
    UpImage->setGeometry(8, FormPanel->height() - 22, 16, 16);
    DownImage->setGeometry(8, FormPanel->height() - 22, 16, 16);
}

bool TLoginForm::eventFilter(QObject *watched, QEvent *event)
{
    // Serves the arrows, both combo boxes and the windows of their lists. The arrows' clicks are
    // used up here, while a press on a list's window and the language box's focus event also go on
    // to their normal handling.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == UpImage) {
            UpImageClick();
            return true;
        }
        if (watched == DownImage) {
            DownImageClick();
            return true;
        }
    }
    // A click beside an open list closes the list and goes where it was aimed: the window system
    // gives that click to the list only, and keys typed next must not rewrite the server box.
    if (event->type() == QEvent::MouseButtonPress && (watched == LanguageComboBox->view()->parentWidget() ||
                                                      watched == ServerCombobox->view()->parentWidget())) {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        auto *list = static_cast<QWidget *>(watched);
        // The position is relative to the list's window, so a point outside its rectangle is a
        // click beside the list.
        if (!list->rect().contains(mouse->position().toPoint())) {
            QPointer<QWidget> target = QApplication::widgetAt(mouse->globalPosition().toPoint());
            // Only an enabled widget of this window that takes focus by click qualifies. The mask
            // compares all bits of ClickFocus, so StrongFocus passes and TabFocus does not. The
            // zero timer lets the list close first, since closing it can move the focus, and the
            // target is dropped if it is destroyed meanwhile.
            if (target && isAncestorOf(target) && target->isEnabled() &&
                (target->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus)
                QTimer::singleShot(0, target, [target] { target->setFocus(Qt::MouseFocusReason); });
        }
    }
    if (watched == LanguageComboBox && event->type() == QEvent::FocusIn)
        LanguageComboBoxEnter();
    if (watched == ServerCombobox && event->type() == QEvent::KeyPress &&
        ServerComboboxKeyDown(static_cast<QKeyEvent *>(event)))
        return true;
    return TzqDialog::eventFilter(watched, event);
}

} // namespace zq
