#pragma once

// The modal window in which the operator logs on to a queue server: user, password, language of
// the interface and server address. It remembers the servers used before, logs on by itself with
// single sign-on or with user and password given as start parameters, refuses servers older than
// 2.1.2.0 and leaves the new session id and instance token for its caller.
//
// Plain http carries the password in the request: it goes only to this computer unless the
// system-wide setting AllowCredentialsOverHttp (HKLM "SOFTWARE\talvo\System\HTTP\") allows it.
//
// Threads: the GUI thread. A failure is shown in the info text, never raised.

#include "ui/zqDialog.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zq {

class TzqTranslationManager;

class TLoginForm : public TzqDialog
{
public:
    // Reads the settings, asks the stored server for its basic information and translates itself
    // (FormCreate). A server that cannot be asked leaves its error in the info text.
    explicit TLoginForm(QWidget *Parent = nullptr);
    ~TLoginForm() override;

    QWidget *ImagePanel = nullptr;
    QLabel *LoginImage = nullptr;
    QWidget *FormPanel = nullptr;
    QLabel *UserLabel = nullptr;
    QLabel *PasswordLabel = nullptr;
    QLabel *LanguageLabel = nullptr;
    QLabel *ServerLabel = nullptr;
    QLineEdit *UserEdit = nullptr;
    QLineEdit *PasswordEdit = nullptr;
    QComboBox *LanguageComboBox = nullptr;
    QComboBox *ServerCombobox = nullptr;
    QLabel *UpImage = nullptr;
    QLabel *DownImage = nullptr;
    QWidget *InfoPanel = nullptr;
    QPushButton *LoginButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPlainTextEdit *InfoMemo = nullptr;

    bool AutoLogin = false;
    // False when the server of the first address gave no answer while the window was made.
    bool ServerReached = true;
    QByteArray YonxSessionId;
    QByteArray YonxInstanceToken;
    bool LoginResult = false;

    void LoadLanguage(const QString &Language);
    // Offers these languages (two-letter codes) too, beside those of the translation store: the
    // program's own texts come in them. The chosen language stays chosen.
    void AddLanguages(const QStringList &Codes);
    void LoginButtonClick();
    void CancelButtonClick();
    void LanguageComboBoxSelect();
    void LanguageComboBoxEnter();
    void UpImageClick();
    void DownImageClick();
    // The first activation: logs on at once with single sign-on or user and password given as
    // start parameters, and closes itself after a success.
    void FormActivate();

    // Whether the system allows passwords over plain http to other computers.
    static bool PlainHttpAllowed();
    // The registry keys of the user's and the machine's settings.
    static QString SettingsKey();
    static QString ServersKey();

protected:
    void FormKeyUp(int Key) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void layoutPanels();
    // True when the key started a new address (and is used up).
    bool ServerComboboxKeyDown(QKeyEvent *event);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq
