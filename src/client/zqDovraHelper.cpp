// The core's life cycle, session, branding, names, rights and slots.

#include "client/zqDovraHelper.h"
#include "client/Logging.h"
#include "client/zqDovraHelper_p.h"
#include "client/zqDovraScriptEngine.h"
#include "client/zqDovraThreads.h"

#include "platform/rtl/StrUtils.h"
#include "platform/rtl/TickClock.h"
#include "script/zqCache.h"
#include "script/zqScriptEngineHandler.h"
#include "services/zqConsoleTools.h"
#include "services/zqTalvo.h"
#include "system/zqBase64.h"
#include "system/zqConfigTools.h"
#include "system/zqGraphics.h"
#include "system/zqRegistry.h"
#include "system/zqToolsAvu2.h"
#include "system/zqVersionTools.h"
#include "text/zqConversion.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <algorithm>
#include <cmath>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// The trailing equals sign belongs to the prefix, so only the joined form "--password=value"
// matches when the command line is masked.
const QString kPasswordParam = QStringLiteral("--password=");
// Compiled scripts kept between runs.
constexpr qint32 kScriptCacheCapacity = 1000;

// The command line as the developer log may show it: values of password parameters hidden.
QString maskedCommandLine()
{
    // When StartArguments gives nothing, the line falls back to parameter 0 alone, so the log
    // entry still names the program.
    QStringList parts = TzqConsoleTools::StartArguments();
    if (parts.isEmpty())
        parts.append(TzqConsoleTools::ParamStrW(0));
    // The prefix is matched in any case and kept as typed, so "--Password=abc" becomes
    // "--Password=***". An empty value and a lone "-" stay readable, which lets the log show that
    // form of the parameter was used.
    for (QString &part : parts)
        if (part.startsWith(kPasswordParam, Qt::CaseInsensitive) && part.size() > kPasswordParam.size() &&
            part.mid(kPasswordParam.size()) != u"-")
            part = part.left(kPasswordParam.size()) + QStringLiteral("***");
    return parts.join(u' ').trimmed();
}

} // namespace

// ---- Settings ----

namespace {

// An absent value comes back as an unassigned Variant rather than an empty text, so the helpers
// that read it can tell "not set" from "set to nothing". A present value keeps the type the
// registry gives it.
Variant settingValue(const QString &name)
{
    if (!TzqRegistry::ValueExists(registry::HKEY_LOCAL_MACHINE, kSettingsKey, name))
        return Variant();
    return TzqRegistry::GetValue(registry::HKEY_LOCAL_MACHINE, kSettingsKey, name, Variant(QString()));
}

} // namespace

// ---- Construction and destruction ----

TzqDovraTools::TzqDovraTools() : d(std::make_unique<Private>())
{
    // The order of the constructor matters: the server URL and AppDataPath are set before the
    // queue-server client takes them, DevLog exists before the first line is logged, and the
    // processor count is known before the thread count is worked out.
    Message.clear();
    AppDataPath = TzqTools::GetSpecialFolderPath(0x1C) + QStringLiteral("talvo/YONX/");
    WindowsThemeActive = TzqTools::IsWindowsThemeActive();
    Blobs.clear();
    Tacks.clear();
    PriorityBlobId = TIdType();
    GetBlobJobStartDelta = 0;
    BatchOperationActive = false;
    YonxSessionId = TIdType();
    YonxServerURL = GetYonxServerUrl();
    // The pool only points at the blob store's lists. Both are members of this object, so the
    // pointers stay valid for its whole life.
    ComponentPool.StackListView = &StackList;
    ComponentPool.ReserveListView = &ReserveList;
    ComponentPool.BindingsListView = &BindingsList;

    const qint64 timeout = settingNumber(settingValue(QStringLiteral("RecognitionTimeout")), 60000,
                                         QStringLiteral("RecognitionTimeout"));
    // The range is checked before the cast because a negative number would wrap: -1 would turn
    // into 4294967295 ms. Anything outside the quint32 range gives 60000, while 0 is accepted as
    // it is.
    RecognitionTimeout =
        timeout < 0 || timeout > std::numeric_limits<quint32>::max() ? 60000 : quint32(timeout);
    DevMode = TzqTalvo::IsDevModeActive();
    // Qt knows the program's path only once an application object exists. Without one the path
    // comes from resolving the link of the running process. The version read from that file goes
    // into the compiled-script hashes, so a wrong path would affect the script caches too.
    const QString program = QCoreApplication::instance()
                                ? QCoreApplication::applicationFilePath()
                                : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    ClientVersion = TzqVersionTools::GetInternalFileVersionStr(program);
    ThreadProcCount = 0;
    Language = GetUserLanguage();

    // The developer log of the core.
    DevLog = std::make_unique<TzqDevLog>();
    DevLog->ThreadId = 0;
    DevLog->InstantLog = true;
    DevLog->LogPrefix = QStringLiteral("zqdvclient");
    DevLog->Add(Variant(QStringLiteral("welcome to TALVO DOVRA AVU3")), zqLog_Trace);
    // The command line goes through the mask first because a start password may be part of it.
    DevLog->Add(Variant(QStringLiteral("my own command line is ") + maskedCommandLine()), zqLog_Trace);
    DevLog->Add(Variant(QStringLiteral("init")), zqLog_Trace);

    // Compiler threads.
    NumberOfProcessors = TzqTools::GetNumberOfProcessors();
    qint64 priority =
        settingNumber(settingValue(QStringLiteral("ThreadPriority")), 2, QStringLiteral("ThreadPriority"));
    // A value out of range is replaced, not clamped: 9 gives 2, not 6.
    if (priority < 0 || priority > 6) {
        qCWarning(lcClient) << "setting ThreadPriority" << priority << "out of range - using 2";
        priority = 2;
    }
    ThreadPriority = qint32(priority);
    // The raw setting is handed over here, unlike the other numbers, because ThreadCount judges it
    // together with the number of processors.
    MaxThreads = ThreadCount(settingValue(QStringLiteral("MaxThreads")), NumberOfProcessors);
    const qint64 stopOffer = settingNumber(settingValue(QStringLiteral("ScriptStopOfferSeconds")), 10,
                                           QStringLiteral("ScriptStopOfferSeconds"));
    // Clamping comes before the conversion to milliseconds, so the product is at most 3600000 and
    // fits a qint32. A setting of 10 gives 10000, and -5 gives 0, which means the offer is never
    // made.
    ScriptStopOfferMs = qint32(std::clamp<qint64>(stopOffer, 0, 3600) * 1000);
    DevLog->Add(Variant(QStringLiteral("number of processors is ") + QString::number(NumberOfProcessors)),
                zqLog_Trace);
    DevLog->Add(Variant(QStringLiteral("number of threads is ") + QString::number(MaxThreads)), zqLog_Trace);
    DevLog->Add(Variant(QStringLiteral("thread priority is ") + QString::number(ThreadPriority)),
                zqLog_Trace);

    // A blank group separator would make numbers unreadable to the number parser.
    TFormatSettings global = rtl::FormatSettings();
    // isSpace also covers the no-break spaces some locales group with. The replacement is the
    // counterpart of the decimal separator so that the two never coincide: a format writing "1
    // 234,5" then writes "1.234,5".
    if (global.ThousandSeparator.isSpace()) {
        if (global.DecimalSeparator == u',')
            global.ThousandSeparator = u'.';
        else if (global.DecimalSeparator == u'.')
            global.ThousandSeparator = u',';
        SetFormatSettings(global);
    }
    // The core's copy is taken after the global settings were corrected, so both use the same
    // separators.
    FormatSettings = rtl::FormatSettings();

    // The mode a calling SAP process starts.
    const QString mode =
        TzqConsoleTools::GetStartParam(QStringLiteral("Mode"), Variant(QString())).toString();
    // The mode is compared in upper case, so any spelling of it matches. The SAP options are read
    // from the start parameters only in this mode, and a missing parameter gives an empty text.
    if (mode.toUpper() == u"SAPOLE") {
        ApplicationMode = zqAM_SAP;
        DevLog->Add(Variant(QStringLiteral("sapole mode is on")), zqLog_Trace);
        auto param = [](const char *name) {
            return TzqConsoleTools::GetStartParam(QString::fromLatin1(name), Variant(QString())).toString();
        };
        SAPOptions.User = param("SAPUserId");
        SAPOptions.LogicalSystemName = param("LogicalSAPSystem");
        SAPOptions.Repository = param("ContentRepository");
        SAPOptions.Language = param("SAPLanguage");
        SAPOptions.WorkId = param("WorkId");
        SAPOptions.ResultXML = param("ResultXML");
        SAPOptions.YonxQueueId = TIdType();
    } else {
        ApplicationMode = zqAM_Default;
    }

    // The queue-server client keeps its engines below the same folder as the core.
    YonxClient = std::make_unique<TzqYonxClientTools>(YonxServerURL);
    YonxClient->SessionId = TIdType();
    // The client borrows the log through a plain pointer, so DevLog must outlive YonxClient. The
    // destructor keeps to this order.
    YonxClient->DevLog = DevLog.get();
    YonxClient->AppDataPath = AppDataPath;
    // A transfer's bytes show in the wait window while it is up.
    YonxClient->HTTPCallBackProc = [this](double Progress, qint64 WorkCount, const QString &Info) {
        YonxHTTPWorkEvent(Progress, WorkCount, Info);
    };
    RemoteQuery = std::make_unique<TzqRemoteQuery>();

    // The scan engine: its import threads are the client's, its texts and messages the core's.
    ScanEngine = std::make_unique<TzqScanEngine>();
    ScanEngine->ImportThreadFactory = [](const TzqScanImportThreadSettings &Settings) {
        return std::make_unique<TImportCompilerThread>(Settings);
    };
    // The window is asked for at each call instead of being stored, because WindowHost is still
    // null during construction and is set later.
    ScanEngine->FormHandle = [this] { return MainWindowHandle(); };
    ScanEngine->Translation = [this](const QString &Tag, const QString &Default) {
        return GetMetaTag(Tag, Default);
    };
    ScanEngine->SetOnSetWaitFormText(
        [this](const QString &Status, qint32 Progress, const QString &Operation, bool BigStatus) {
            // The engine passes only a flag for the large text. When it is set, the same status is
            // handed on as BigStatus, otherwise an empty text is.
            SetWaitFormText(Status, Progress, Operation, BigStatus ? Status : QString());
        });
    ScanEngine->SetOnShowMessage([this](const QString &Text, const QString &Details) {
        (void)zqShowMessage(Text, Details, mtError, {mbOK}); // one button
    });

    // The view's and the statistics' defaults are the records' own.
    ActiveApplication.View = TzqView();
    Statistics = TzqStatistics{};
    ScriptCache = std::make_unique<TzqCache>(kScriptCacheCapacity);
}

TzqDovraTools::~TzqDovraTools()
{
    // The teardown order is deliberate: the compiler threads are stopped before the objects around
    // them go, and the log goes last because the queue-server client holds a plain pointer to it
    // and the steps before may still write to it.
    DevLog->Add(Variant(QStringLiteral("DovraTools destroy")), zqLog_Trace);
    StopCompilerThreads();
    ScanEngine.reset();
    YonxClient.reset();
    RemoteQuery.reset();
    WaitForm.reset();
    RecoScripter.reset();
    DevLog.reset();
}

// ---- Session ----

QString TzqDovraTools::GetYonxServerUrl()
{
    // The machine-wide URL serves as the default for the user's own, so a value under HKCU wins.
    // With neither set the result is empty.
    const Variant machine = TzqRegistry::GetValue(registry::HKEY_LOCAL_MACHINE, kDovraKey,
                                                  QStringLiteral("ServerUrl"), Variant(QString()));
    return TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, kDovraKey, QStringLiteral("ServerUrl"),
                                 Variant(machine.toString()))
        .toString();
}

// Logs on through the window host and copies the outcome into both the core and the queue-server
// client. The session id is cleared and the heartbeat stopped before the window opens, so after a
// cancelled log-on YonxSessionId is empty and no heartbeat runs, while the user name, password,
// URL and rights keep their earlier values.
bool TzqDovraTools::Login()
{
    YonxSessionId = TIdType();
    YonxClient->StopHeartBeatThread();
    // The start password is read once and kept, so a later renewal offers the same value without
    // reading its source again.
    if (!d->startPasswordRead) {
        d->startPassword = ReadStartPassword();
        d->startPasswordRead = true;
    }
    TzqLogonRequest request;
    request.ServerUrl = YonxServerURL;
    // The name of the last log-on comes first, then the start parameter "User", then the name
    // stored under HKCU. A renewal therefore proposes the user who was working.
    request.UserName =
        !UserName.isEmpty()
            ? UserName
            : TzqConsoleTools::GetStartParam(
                  QStringLiteral("User"), TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, kDovraKey,
                                                                QStringLiteral("User"), Variant(QString())))
                  .toString();
    request.Password = d->startPassword;
    request.Picture = OEMInfos.LoginJPEG;
    // A last response of 401 marks this as the renewal of an expired session, the same test that
    // CheckLogin uses.
    request.Renewal = YonxClient->HTTPResponseCode == 401;

    TzqLogonResult result;
    bool loggedOn = false;
    try {
        if (WindowHost)
            loggedOn = WindowHost->LogOn(request, result);
        else
            qCWarning(lcClient) << "log-on refused: no window host is installed";
        if (loggedOn) {
            YonxSessionId = result.SessionId;
            YonxServerURL = result.ServerUrl;
            UserName = result.UserName;
            Password = result.Password;
            // The log gets only a tag made from the session id, not the id itself.
            DevLog->Add(Variant(UserName + QStringLiteral(" logged in with YONX session ") +
                                SecretTag(YonxSessionId.toString()) + QStringLiteral(" on ") + YonxServerURL),
                        zqLog_Trace);
            YonxClient->ServerURL = YonxServerURL;
            YonxClient->UserName = UserName;
            YonxClient->Password = Password;
            // The client needs the new session before GetPermissions below, which sends its
            // request with what is set here.
            YonxClient->SessionId = YonxSessionId;
            YonxClient->YonxInstanceToken = result.InstanceToken;
            // Rights of an earlier session do not carry over, whatever the request below does.
            Permissions = TzqYonxPermissions();
            YonxClient->GetPermissions();
            Permissions = YonxClient->Permissions;
            // The heartbeat starts last. If the request for the rights raises, the new session is
            // stored but no heartbeat runs and the rights stay denied.
            YonxClient->StartHeartBeatThread();
        }
    } catch (...) {
        // The language is read again on the failing path as well as on the normal one, so a
        // language stored while the window was open applies either way.
        Language = GetUserLanguage();
        throw;
    }
    Language = GetUserLanguage();
    return loggedOn;
}

bool TzqDovraTools::CheckLogin()
{
    // The decision rests on the client's last response code, so this must be called before another
    // request replaces it. False tells the caller that the failure had another cause than an
    // expired session.
    if (YonxClient->HTTPResponseCode != 401)
        return false;
    DevLog->Add(Variant(QStringLiteral("session expired - logging on again")), zqLog_Trace);
    if (!Login())
        throw ESessionExpired(QStringLiteral("session expired"));
    // The new session knows nothing of the open application: its stack, the pages uploaded from
    // now on and the threads' requests need it registered again.
    Jobs.SessionRenewed();
    // Registration is repeated only if the application had been registered before and has a
    // permission object. A refusal is logged but still ends in true, because the log-on itself
    // succeeded and the caller may repeat its request.
    if (d->appRegistered && !ActiveApplication.PermissionObject.isEmpty()) {
        DevLog->Add(Variant(QStringLiteral("registering session again")), zqLog_Trace);
        if (!YonxClient->RegisterApplicationSession(ActiveApplication.PermissionObject,
                                                    ActiveApplication.StackId))
            qCWarning(lcClient) << "the application" << ActiveApplication.Name
                                << "was not registered in the new session:" << YonxClient->Message;
    }
    return true;
}

bool TzqDovraTools::Initialize()
{
    YonxClient->SessionId = YonxSessionId;
    YonxClient->LangCode = GetUserLanguage();
    // GetBasics fills ServerInfo, so the remote-query URL can be read only after it. The session
    // and language are set first because the request depends on them.
    YonxClient->GetBasics();
    const QString rqUrl = YonxClient->ServerInfo.RemoteQueryUrl;
    RemoteQuery->SetRootUrl(rqUrl);
    if (RemoteQueryMayGetCredentials(YonxServerURL, rqUrl)) {
        RemoteQuery->User = UserName;
        RemoteQuery->Password = Password;
    } else {
        // Clearing matters when this runs again: credentials set for an earlier target would
        // otherwise go to one that may not have them.
        RemoteQuery->User.clear();
        RemoteQuery->Password.clear();
        if (!rqUrl.trimmed().isEmpty())
            qCWarning(lcClient) << "remote query at" << QUrl(rqUrl).host()
                                << "gets no credentials: only the queue server's host over https does";
    }
    InitBlobs();
    InitTacks();
    Language = GetUserLanguage();
    return true;
}

void TzqDovraTools::LoadOEMInfos()
{
    const QString product = QStringLiteral("TALVO DOVRA");
    const QString shortProduct = QStringLiteral("DOVRA");
    const QString longProduct = QStringLiteral("TALVO DOVRA AVU3");
    const QString company = QStringLiteral("talvo");
    const QString copyright = QStringLiteral("Copyright talvo");
    const QString infoMail = QStringLiteral("info@talvo.invalid");
    const QString supportMail = QStringLiteral("support@talvo.invalid");
    const QString infoLink = QStringLiteral("https://talvo.invalid/");
    const QString supportLink = QStringLiteral("https://talvo.invalid/support");
    // The record is reset before the request, so when the request or the parser raises, the
    // branding is left empty. The built-in texts above apply only to values that a readable answer
    // leaves out.
    OEMInfos = TzqOEMInfos();

    const QByteArray xml = YonxClient->GetOEMInfoXML();
    TzqConfigTools cfg;
    QString root;
    if (!cfg.ParseConfigString(xml, root, false))
        throw Exception(QStringLiteral("OEM XML parser exception (") + cfg.Message + u')');
    auto text = [&cfg](const char *name, const QString &fallback) {
        return cfg.GetConfigParam(QString::fromLatin1(name), Variant(fallback)).toString();
    };
    OEMInfos.ProductName = text("ProductName", product);
    OEMInfos.ShortProductName = text("ShortProductName", shortProduct);
    OEMInfos.LongProductName = text("LongProductName", longProduct);
    OEMInfos.Company = text("Company", company);
    OEMInfos.Copyright = text("Copyright", copyright);
    OEMInfos.InfoMail = text("InfoMail", infoMail);
    OEMInfos.SupportMail = text("SupportMail", supportMail);
    OEMInfos.InfoLink = text("InfoLink", infoLink);
    OEMInfos.SupportLink = text("SupportLink", supportLink);
    // The fallback is the built-in support link, not the SupportLink just read from the answer.
    OEMInfos.HelpLink = text("HelpLink", supportLink);
    auto picture = [&cfg](const char *name) {
        // A picture arrives as Base64 text. One that is missing or cannot be decoded as JPEG ends
        // as a null QImage instead of an error.
        const QByteArray data = TzqBase64::Base64ToStr(
            cfg.GetConfigParam(QString::fromLatin1(name), Variant(QString())).toByteArray());
        const std::optional<QImage> image = TzqGraphics::StringToJpegImage(data);
        return image ? *image : QImage();
    };
    OEMInfos.LoginJPEG = picture("LoginImage");
    OEMInfos.AboutJPEG = picture("AboutImage");
    OEMInfos.FrontJPEG = picture("FrontImage");
    const QByteArray icon = TzqBase64::Base64ToStr(
        cfg.GetConfigParam(QStringLiteral("MainWindowIcon"), Variant(QString())).toByteArray());
    if (const std::optional<QIcon> i = TzqGraphics::StringToIcon(icon))
        OEMInfos.MainWindowIcon = *i;
}

// ---- Names ----

namespace {

// Swaps the leading path element if it equals one of two names, which must be given in upper case.
// For "/Capture/Invoices" the second slash is at 8, the element is "/CAPTURE", and the result is
// "/Dovra/Invoices". Text before the first slash counts as part of the element, so "x/Capture/y"
// is unchanged, and so is "/Capture", which has no second slash.
QString replaceFirstElement(const QString &AppName, const QString &from1, const QString &to1,
                            const QString &from2, const QString &to2)
{
    const qsizetype first = AppName.indexOf(u'/');
    if (first < 0)
        return AppName;
    const qsizetype second = AppName.indexOf(u'/', first + 1);
    if (second < 0)
        return AppName;
    const QString element = AppName.left(second).toUpper();
    if (element == from1)
        return to1 + AppName.mid(second);
    if (element == from2)
        return to2 + AppName.mid(second);
    return AppName;
}

} // namespace

QString TzqDovraTools::GetTechnicalAppName(const QString &AppName)
{
    return replaceFirstElement(AppName, QStringLiteral("/CAPTURE"), QStringLiteral("/Dovra"),
                               QStringLiteral("/VALIDATION"), QStringLiteral("/Kestrov"));
}

// The reverse of GetTechnicalAppName, apart from case: "/capture/A" becomes "/Dovra/A" and comes
// back as "/Capture/A".
QString TzqDovraTools::GetVisibleAppName(const QString &AppName)
{
    return replaceFirstElement(AppName, QStringLiteral("/DOVRA"), QStringLiteral("/Capture"),
                               QStringLiteral("/KESTROV"), QStringLiteral("/Validation"));
}

// ---- Rights ----

bool TzqDovraTools::HasRight(TzqRight Right) const
{
    // A null member pointer is denied before it is applied, since applying it would be undefined
    // behaviour.
    return Right && Permissions.*Right;
}

void TzqDovraTools::CheckRight(TzqRight Right) const
{
    if (HasRight(Right))
        return;
    // This text remains when the right is null or not in the table, so the denial is raised in any
    // case.
    QString name = QStringLiteral("unknown right");
    for (const TzqYonxPermissions::Right &r : TzqYonxPermissions::Rights())
        if (r.Member == Right)
            name = QString::fromLatin1(r.Name);
    throw EAccessDenied(QStringLiteral("access denied (") + name + u')');
}

// ---- Slots ----

// ---- Thumbnails, lists and the mask ----

void TzqDovraTools::SetThumbOptions(qint32 Height)
{
    switch (Height) {
    case 40:
        ThumbOptions.Size = TzqThumbSize::zqTS_UltraSmall;
        break;
    case 80:
        ThumbOptions.Size = TzqThumbSize::zqTS_ExtraSmall;
        break;
    case 120:
        ThumbOptions.Size = TzqThumbSize::zqTS_Small;
        break;
    case 150:
        ThumbOptions.Size = TzqThumbSize::zqTS_Medium;
        break;
    default:
        // An unlisted height is replaced by 200, so that Size, Height and Width always describe
        // the same step.
        Height = 200;
        ThumbOptions.Size = TzqThumbSize::zqTS_Large;
        break;
    }
    ThumbOptions.Height = Height;
    // The width is three quarters of the height, for example 90 for 120. With the default rounding
    // mode a half goes to the even number, so 150 gives 112.5 and then 112.
    ThumbOptions.Width = qint32(std::nearbyint(Height * 0.75));
}

// The counterpart of SetThumbOptions. The heights in both must agree, or a size turned into a
// height and back would change.
qint32 TzqDovraTools::GetThumbHeight(TzqThumbSize Size)
{
    switch (Size) {
    case TzqThumbSize::zqTS_Small:
        return 120;
    case TzqThumbSize::zqTS_Medium:
        return 150;
    case TzqThumbSize::zqTS_ExtraSmall:
        return 80;
    case TzqThumbSize::zqTS_UltraSmall:
        return 40;
    default:
        return 200;
    }
}

void TzqDovraTools::ListViewSetTopItem(TzqDovraList *ListView, qint32 ItemIndex)
{
    if (ListView)
        ListView->RequestScroll(ItemIndex, true); // a row outside the list is passed over
}

namespace {
qint32 schemeFieldId(const TzqSchemeFields &scheme, const QString &techName)
{
    // The result is the position in the whole scheme, with inactive fields counted, so it can
    // index the scheme directly. Names are compared case-sensitively, and the first active match
    // wins among duplicates.
    for (qint32 i = 0; i < scheme.size(); ++i)
        if (scheme.at(i).Active && scheme.at(i).TechnicalName == techName)
            return i;
    return -1;
}
} // namespace

qint32 TzqDovraTools::GetHeaderFieldSchemeFId(const QString &TechName) const
{
    return schemeFieldId(ActiveApplication.HeaderFieldScheme, TechName);
}

qint32 TzqDovraTools::GetTableFieldSchemeFId(const QString &TechName) const
{
    return schemeFieldId(ActiveApplication.TableFieldScheme, TechName);
}

void TzqDovraTools::ExecuteFieldScripts(const QString &EventName)
{
    ExecuteFieldScripts(EventName, {});
}

// ---- Unit procedures ----

QString GetUserLanguage()
{
    return TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, kDovraKey, QStringLiteral("Language"),
                                 Variant(TzqTalvo::GetLanguage(QStringLiteral("EN"))))
        .toString();
}

void TwipsToPixelRect(const TRelRect &Zone, TAdvRect &Rect, float XRes, float YRes)
{
    // A twip is 1/1440 inch, so 720 twips at 300 dots per inch give 150 pixels.
    auto px = [](double twips, float res) { return qint32(std::nearbyint(twips / 1440.0 * double(res))); };
    Rect.Left = px(Zone.Left, XRes);
    Rect.Top = px(Zone.Top, YRes);
    Rect.Width = px(Zone.Width, XRes);
    Rect.Height = px(Zone.Height, YRes);
    // The far edges are the sums of the rounded values, which keeps Right - Left equal to Width.
    // At 96 dpi a zone with Left 22 and Width 22 gives 1 and 1, so Right is 2, whereas rounding
    // the edge at 44 twips would give 3.
    Rect.Right = Rect.Left + Rect.Width;
    Rect.Bottom = Rect.Top + Rect.Height;
}

} // namespace zq::dovra
