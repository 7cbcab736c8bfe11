/*
 * Starts the client, runs its windows and ends it again. RunProgram makes the application object
 * and the process-wide services, lets Initialization log on and create the core, then builds the
 * windows and enters the event loop. TzqMainUnit owns the core and the translation objects, while
 * the main window gets plain pointers to them, so the windows have to be gone before Finalization
 * releases them. Early messages go through the window host, which is in place before the core and
 * the main window exist. A refusal or failure in Initialization gives false, and RunProgram then
 * leaves without making the main window.
 */
#include "main/MainProgram.h"

#include "client/zqDovraHelper.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "main/zqHandOver.h"
#include "main/zqMainPrompter.h"
#include "platform/os/CopyData.h"
#include "platform/os/NamedMutex.h"
#include "platform/rtl/Exceptions.h"
#include "script/zqRecognitionScripts.h"
#include "services/zqConsoleTools.h"
#include "services/zqTalvo.h"
#include "system/zqRegistry.h"
#include "system/zqSystemStartup.h"
#include "system/zqVersionTools.h"
#include "ui/EditNoteUnit.h"
#include "ui/FieldAlternativesUnit.h"
#include "ui/FieldHistoryUnit.h"
#include "ui/LoginUnit.h"
#include "ui/SimpleInputUnit.h"
#include "ui/WaitUnit.h"
#include "ui/zqRequestWait.h"
#include "ui/zqStyler.h"
#include "ui/zqTranslation.h"
#include "ui/zqTranslationManager.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

using mainwin_p::kDovraKey;

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString hyphenLine()
{
    return QString(53, u'-') + QStringLiteral(">>");
}

// Without a host nothing is shown and mrNone comes back, so a yes/no question then counts as not
// confirmed.
TzqModalResult show(TzqWindowHost *host, const QString &text, TzqMessageIcon icon,
                    TzqMessageButtons buttons = TzqMessageButtons::OK)
{
    TzqMessageBox box;
    box.Caption = QCoreApplication::applicationName();
    box.Text = text;
    box.Icon = icon;
    box.Buttons = buttons;
    return host ? host->MessageBox(box) : mrNone;
}

} // namespace

const QString TzqMainUnit::MutexName = QStringLiteral("TALVO DOVRA AVU3");
const QString TzqMainUnit::MinimumServerVersion = QStringLiteral("2.1.2.0");

// Members are destroyed from last to first, so the core goes before the translation objects, the
// order Finalization uses as well. The two flags are never reset: each phase runs once per unit.
struct TzqMainUnit::Private
{
    TzqWindowHost *host = nullptr;
    bool initialized = false;
    bool finalized = false;
    std::unique_ptr<TzqTranslationManager> transMan;
    std::unique_ptr<zqTranslation::TzqTranslation> translation;
    std::unique_ptr<TzqDovraTools> core;
};

TzqMainUnit::TzqMainUnit(TzqWindowHost *WindowHost) : d(std::make_unique<Private>())
{
    d->host = WindowHost;
}

TzqMainUnit::~TzqMainUnit()
{
    Finalization();
}

// Null until Initialization has created the core and again after Finalization; the unit keeps
// ownership.
TzqDovraTools *TzqMainUnit::Core() const
{
    return d->core.get();
}

TzqTranslationManager *TzqMainUnit::TranslationManager() const
{
    return d->transMan.get();
}

zqTranslation::TzqTranslation *TzqMainUnit::Translation() const
{
    return d->translation.get();
}

QString TzqMainUnit::UsageText(const QString &ProgramFileName)
{
    return QStringLiteral("TALVO DOVRA CLIENT") + kCrLf + hyphenLine() + kCrLf + ProgramFileName + kCrLf +
           kCrLf + QStringLiteral("  --serverurl=\thttp url to yonx server") + kCrLf +
           QStringLiteral("  --application=\tname or id of application") + kCrLf +
           QStringLiteral("  --user=\t\tlogin username") + kCrLf +
           QStringLiteral("  --password=\tlogin password") + kCrLf +
           QStringLiteral("  --startscreen=\tDASHBOARD,SELECTAPPLICATION");
}

QString TzqMainUnit::DevModeText()
{
    return QStringLiteral("TALVO DOVRA DEVELOPMENT MODE") + kCrLf + hyphenLine() + kCrLf +
           QStringLiteral("Please note that development mode is active.") + kCrLf +
           QStringLiteral("This can cause a possible lack of performance.") + kCrLf +
           QStringLiteral("Some functions may work different.") + kCrLf + kCrLf +
           QStringLiteral("Please ask your administrator for more informations.");
}

// Only DE, in any letter case, selects German; every other code, de-AT included, gets the English
// text.
QString TzqMainUnit::StartupFailureText(const QString &Language)
{
    if (Language.toUpper() == u"DE")
        return QStringLiteral("Beim Starten der Anwendung ist leider ein Problem aufgetreten.") + kCrLf +
               kCrLf +
               QStringLiteral("M\u00F6glicherweise steht der Server aktuell nicht zur Verf\u00FCgung.") +
               kCrLf + kCrLf +
               QStringLiteral(
                   "Bitte versuchen Sie es in wenigen Minuten noch einmal oder kontaktieren Sie Ihren "
                   "System-Administrator.");
    return QStringLiteral("A problem occured during client initialization.") + kCrLf +
           QStringLiteral("Maybe the server is currently not available.") + kCrLf +
           QStringLiteral("Please contact your system administrator or restart application.");
}

// Each lookup is the default of the next, so the start parameter beats the user's registry value,
// which beats the machine's. With A stored for the machine, B for the user and no parameter, the
// result is B; with none of the three it is empty.
QString TzqMainUnit::DetermineServerUrl()
{
    const QString machine = TzqRegistry::GetValue(registry::HKEY_LOCAL_MACHINE, kDovraKey,
                                                  QStringLiteral("ServerUrl"), Variant(QString()))
                                .toString();
    const QString user = TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, kDovraKey,
                                               QStringLiteral("ServerUrl"), Variant(machine))
                             .toString();
    return TzqConsoleTools::GetStartParam(QStringLiteral("ServerUrl"), Variant(user)).toString();
}

void TzqMainUnit::CheckServerVersion(const QString &Version)
{
    if (TzqVersionTools::CompareVersions(Version, MinimumServerVersion) == zqVC_Older)
        throw Exception(QStringLiteral("Server version ") + Version + QStringLiteral(" is outdated."));
}

bool TzqMainUnit::Initialization()
{
    if (d->initialized)
        return false;
    // Set before anything can fail, so a second call returns false even after a failed first one.
    d->initialized = true;

    // The libraries start first: the names that placeholders insert, and the self checks a
    // broken build fails, which end the start.
    try {
        zqSystemStartup();
    } catch (const Exception &e) {
        qCCritical(lcMain) << "start-up failed:" << e.Message;
        show(d->host, e.Message, TzqMessageIcon::Error);
        return false;
    }

    // Asked before the mutex, so the usage text also appears while another instance is running.
    if (TzqConsoleTools::GetHelpStartParamState()) {
        show(d->host, UsageText(QFileInfo(TzqConsoleTools::ParamStrW(0)).fileName()),
             TzqMessageIcon::Information);
        return false;
    }
    // Development mode skips the mutex and so allows several instances side by side.
    if (TzqTalvo::IsDevModeActive()) {
        show(d->host, DevModeText(), TzqMessageIcon::Warning);
    } else if (!os::CreateNamedMutex(MutexName)) {
        // The running one comes to the front instead.
        qint64 result = 0;
        QString error;
        if (os::SendCopyData(os::CopyDataSocketPath(TzqHandOver::ChannelName()), TzqHandOver::kShowApp, {},
                             5000, result, error))
            qCInfo(lcMain) << "another workstation runs for this user: it was brought to the front";
        else
            qCWarning(lcMain) << "another workstation runs for this user but cannot be reached:" << error;
        return false;
    }

    try {
        d->transMan = std::make_unique<TzqTranslationManager>();
        d->translation = std::make_unique<zqTranslation::TzqTranslation>();
        d->core = std::make_unique<TzqDovraTools>();
        TzqDovraTools &core = *d->core;
        core.WindowHost = d->host;
        core.ActiveApplication.Active = false;
        core.ActiveApplication.AppType = zqAT_Unknown;

        // Both addresses have to be set before LoadOEMInfos, which already needs the server.
        core.YonxServerURL = DetermineServerUrl();
        core.YonxClient->ServerURL = core.YonxServerURL;

        // A server that does not answer (refused, silent and cancelled, unknown name) ends the
        // start with the start-up message below; a wrong stored address is corrected by starting
        // with the parameter ServerUrl, which the log-on stores.
        core.LoadOEMInfos();
        QGuiApplication::setApplicationDisplayName(core.OEMInfos.ProductName);
        // A log-on that returns false ends the start without a further message here; only
        // exceptions reach the handler below.
        if (!core.Login())
            return false;
        core.SetWaitFormText(QStringLiteral("Initializing"), 5, QStringLiteral("Startup"));
        if (!core.Initialize())
            throw Exception(QStringLiteral("client initialization failed"));
        CheckServerVersion(core.YonxClient->ServerInfo.Version);
        return true;
    } catch (const Exception &e) {
        qCWarning(lcMain) << "start-up failed:" << e.Message;
        const QString text = StartupFailureText(TzqTalvo::GetLanguage(QStringLiteral("EN")));
        // The core is missing when the exception came from one of the three constructions above;
        // the host then shows text and detail in one message.
        if (d->core)
            (void)d->core->zqShowMessage(text, e.Message, mtWarning, TzqMsgDlgButtons{mbOK});
        else
            show(d->host, text + kCrLf + kCrLf + e.Message, TzqMessageIcon::Warning);
        return false;
    }
}

// Works only with the BuildLanguageDatabase start parameter and a confirmed question; true means
// the database was written. The windows have to exist beforehand, because their texts are to be
// captured.
bool TzqMainUnit::BuildLanguageDatabase(TzqWindowHost *WindowHost)
{
    if (!TzqConsoleTools::GetStartParam(QStringLiteral("BuildLanguageDatabase"), Variant(false)).toBoolean())
        return false;
    const QString destination = TzqTranslationTools::GetDefaultConnectionString();
    const QString question = QStringLiteral("TALVO DOVRA DEVELOPMENT MODE") + kCrLf + hyphenLine() + kCrLf +
                             QStringLiteral("Build application language database?") + kCrLf +
                             QStringLiteral("Destination: ") + destination;
    if (show(WindowHost, question, TzqMessageIcon::Warning, TzqMessageButtons::YesNo) != mrYes)
        return false;
    const bool overwrite =
        TzqConsoleTools::GetStartParam(QStringLiteral("BLDO_Overwrite"), Variant(false)).toBoolean();
    try {
        // The log-on window is made only while logging on: it is made here too, so that its texts
        // are captured with the other windows'.
        TLoginForm loginForm;
        TzqTranslationManager capture;
        const std::unique_ptr<zqTranslation::TzqTranslation> texts =
            capture.CaptureApplication(QStringLiteral("ZQDOVRA"), QStringLiteral("EN"));
        // The folder is made first; if that fails, Save is not tried.
        if (!QDir().mkpath(QFileInfo(destination).path()) || !texts->Save(overwrite)) {
            qCWarning(lcMain) << "language database not written:" << destination;
            return false;
        }
        return true;
    } catch (const Exception &e) {
        // A developer's aid: the program runs on without it.
        qCWarning(lcMain) << "language database not written:" << destination << e.Message;
        return false;
    }
}

// RunProgram calls this once the windows are gone, and the destructor calls it again, when the
// flag makes it return at once. After a start that broke off, the destructor's call does the work.
// Each step has its own handler, so one failure does not keep the later steps from running and no
// exception leaves the destructor.
void TzqMainUnit::Finalization()
{
    if (d->finalized)
        return;
    d->finalized = true;
    // A start that ended before the core was made, such as a second instance, skips this block and
    // so leaves the SessionId of the running one in the registry alone.
    if (d->core) {
        try {
            // The client is reached through the core, so the session has to be closed before the
            // core is released.
            if (!d->core->YonxSessionId.isEmpty() && !d->core->YonxClient->CloseSession())
                qCWarning(lcMain) << "the queue-server session was not closed:"
                                  << d->core->YonxClient->Message;
        } catch (...) {
            ZQ_LOG_CAUGHT(lcMain);
        }
        try {
            if (!TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, kDovraKey, QStringLiteral("SessionId"),
                                       Variant(QString())))
                qCWarning(lcMain) << "the session id was not cleared";
        } catch (...) {
            ZQ_LOG_CAUGHT(lcMain);
        }
        try {
            d->core.reset();
        } catch (...) {
            ZQ_LOG_CAUGHT(lcMain);
        }
    }
    try {
        d->transMan.reset();
        d->translation.reset();
    } catch (...) {
        ZQ_LOG_CAUGHT(lcMain);
    }
}

int RunProgram(int &argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zqdovra"));
    TzqStyler::InstallFontSubstitutes();
    // Recognition engines run the scripts their packages bring.
    InstallRecognitionScripts();
    // Requests of the window's thread run beside it: the windows stay alive and a wait can be
    // cancelled.
    TzqYonxClientTools::SetRequestWaiter(&WaitForRequest);
    // Declared before the unit so that it is destroyed after it; the unit keeps a pointer to it as
    // its host.
    TzqMainPrompter prompter;
    TzqMainUnit unit(&prompter);
    // The exit code is 0 for each refused start: help, a second instance, a log-on that did not
    // succeed and a failure alike.
    if (!unit.Initialization())
        return 0;

    int code = 0;
    {
        // The windows of the program block, in their order; the main window first.
        TMainForm mainForm(unit.Core(), unit.TranslationManager(), unit.Translation());
        TWaitForm waitForm;
        TEditNoteForm noteForm;
        TFieldAlternativesForm alternativesForm;
        TSimpleInputForm inputForm;
        TFieldHistoryForm historyForm;
        // Returning here still destroys the windows first and then the unit, whose destructor runs
        // Finalization.
        if (!mainForm.Created())
            return 1;
        // Set only after the main window has reported Created; messages before this point do
        // without it.
        prompter.Window = &mainForm;
        prompter.Translation = unit.Translation();

        (void)TzqMainUnit::BuildLanguageDatabase(&prompter); // logged when it fails
        TzqStyler::Update();
        mainForm.show();
        code = QApplication::exec();
    }
    // The block above has destroyed the windows by now, so none of them can still use the core
    // that is released here.
    unit.Finalization();
    return code;
}

} // namespace zq
