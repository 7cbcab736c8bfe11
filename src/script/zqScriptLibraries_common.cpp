/*
 * Registers the common script functions, constants and HTTPTIMEOUT, and carries message boxes from
 * script threads to the GUI thread. Off the GUI thread a box becomes a BoxRequest in g_boxQueue;
 * the GUI thread takes it out through a queued event-loop call or inside WaitForScriptThreads,
 * runs the prompter with no lock held and stores the answer, and g_boxChange wakes the script
 * thread. g_boxLock guards the queue and the answers, g_prompterLock the prompter in use. The
 * constant tables are filtered by one flag per row, and HTTPTIMEOUT reads and writes one of two
 * process-wide atomics.
 */
#include "platform/rtl/CodePages.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Interruption.h"
#include "script/Logging.h"
#include "script/zqScriptLibraries.h"
#include "script/zqScriptLibraries_p.h"
#include "text/zqTypes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

using namespace zq::rtl;

namespace zq {

using zq::scripter::ResultKind;

namespace {

// One per set: a recognition script that changes its time-out leaves the other scripts' alone.
std::atomic<qint32> g_httpTimeoutFull{1800000};
std::atomic<qint32> g_httpTimeoutReduced{1800000};

// Reading and writing both choose their cell here, so they cannot disagree about which set a value
// belongs to.
std::atomic<qint32> &httpTimeoutCell(bool reduced)
{
    return reduced ? g_httpTimeoutReduced : g_httpTimeoutFull;
}

struct IntConstant
{
    // Points to a literal, which lets the tables be constexpr; the QString is made only on
    // registration.
    const char16_t *name;
    qint32 value;
    bool reduced; // also in the reduced set
};

// In registration order; HTTPTIMEOUT is registered after zqHTTPEngine_System.
constexpr IntConstant kFirstConstants[] = {
    {u"HKEY_CLASSES_ROOT", 1, true}, {u"HKEY_LOCAL_MACHINE", 2, true},   {u"HKEY_CURRENT_USER", 4, true},
    {u"HKEY_USERS", 8, true},        {u"HKEY_CURRENT_CONFIG", 15, true},
};

// A number is unique only within its group: SW_SHOWNORMAL, FAREADONLY and FAOLDER are all 1. Names
// have to differ across all the tables, since they share one global scope.
constexpr IntConstant kWindowConstants[] = {
    {u"SW_SHOW", 5, true},          {u"SW_HIDE", 0, true},     {u"SW_MAXIMIZE", 3, true},
    {u"SW_MINIMIZE", 6, true},      {u"SW_RESTORE", 9, true},  {u"SW_SHOWDEFAULT", 10, true},
    {u"SW_SHOWMINIMIZED", 2, true}, {u"SW_SHOWNA", 8, true},   {u"SW_SHOWNOACTIVATE", 4, true},
    {u"SW_SHOWNORMAL", 1, true},    {u"FAREADONLY", 1, true},  {u"FAHIDDEN", 2, true},
    {u"FASYSFILE", 4, true},        {u"FAVOLUMEID", 8, true},  {u"FADIRECTORY", 16, true},
    {u"FAARCHIVE", 32, true},       {u"FAANYFILE", 511, true}, {u"FAOLDER", 1, true},
    {u"FAYOUNGER", 0, true},
};

// Scripts pass on the bare numbers, so a value changed here must change alike in the code that
// receives it. A row marked false is left out of the reduced set: zqHC_Option exists in both sets,
// zqHC_Options only in the full one.
constexpr IntConstant kEnumConstants[] = {
    {u"MAXPATH", 4096, true},
    {u"RMNEAREST", 0, true},
    {u"RMDOWN", 1, true},
    {u"RMUP", 2, true},
    {u"RMTRUNCATE", 3, true},
    {u"zqCOM_HTTPINDY", 0, true},
    {u"zqCOM_HTTPWININET", 1, true},
    {u"zqENC_None", 0, true},
    {u"zqENC_Base64", 1, true},
    {u"zqENC_Strong", 2, true},
    {u"zqENC_Mega", 3, true},
    {u"zqENC_DCW", 4, true},
    {u"zqENC_Service", 5, true},
    {u"zqENC_Internal", 6, true},
    {u"zqQS_Import", 0, true},
    {u"zqQS_Idle", 1, true},
    {u"zqQS_Export", 2, true},
    {u"zqQS_Error", 3, true},
    {u"zqQS_Warning", 4, true},
    {u"zqQS_Processing", 5, true},
    {u"zqQS_OnHold", 6, true},
    {u"zqQS_PostScript", 7, true},
    {u"zqQS_PreScript", 8, true},
    {u"zqQS_Unknown", 9, true},
    {u"zqQT_Export", 0, true},
    {u"zqQT_Felgar", 1, true},
    {u"zqQT_Unknown", 2, true},
    {u"zqQT_Move", 3, true},
    {u"zqTM_Move", 1, true},
    {u"zqTM_Copy", 0, true},
    {u"zqLog_Info", 0, true},
    {u"zqLog_Error", 1, true},
    {u"zqLog_Warning", 2, true},
    {u"zqLog_Success", 3, true},
    {u"zqLog_Debug", 4, true},
    {u"zqLog_Trace", 5, true},
    {u"zqLog_Process", 6, true},
    {u"zqLog_Startup", 7, true},
    {u"zqLog_Shutdown", 8, true},
    {u"zqLog_Critical", 9, true},
    {u"zqLog_Note", 10, true},
    {u"zqLog_User", 11, true},
    {u"zqLog_Verify", 12, true},
    {u"zqLog_Create", 13, true},
    {u"zqLog_Modify", 14, true},
    {u"zqLog_Delete", 15, true},
    {u"zqLog_Input", 16, true},
    {u"zqLog_Blob", 17, true},
    {u"zqLog_Meta", 18, true},
    {u"zqLog_Subject", 19, true},
    {u"zqLog_Register", 20, true},
    {u"zqLog_Import", 21, true},
    {u"zqLog_Export", 22, true},
    // zqHC_None (1) has no constant
    {u"zqHC_Unknown", 0, true},
    {u"zqHC_Head", 2, true},
    {u"zqHC_Get", 3, true},
    {u"zqHC_Post", 4, true},
    {u"zqHC_Delete", 5, true},
    {u"zqHC_Put", 6, true},
    {u"zqHC_Trace", 7, true},
    {u"zqHC_Option", 8, true},
    {u"zqHC_Options", 9, false},
    {u"zqHC_Patch", 10, false},
    {u"zqHC_Copy", 11, false},
    {u"zqHC_Lock", 12, false},
    {u"zqHC_Unlock", 13, false},
    {u"zqHC_Mkcol", 14, false},
    {u"zqHC_Move", 15, false},
    {u"zqHC_Propfind", 16, false},
    {u"zqHC_Proppatch", 17, false},
    {u"zqHC_Link", 18, false},
    {u"zqHC_Unlink", 19, false},
    {u"zqHC_Purge", 20, false},
    {u"zqHC_View", 21, false},
    {u"zqLU_Pixel", 0, false},
    {u"zqLU_Twips", 1, false},
    {u"zqHAT_None", 0, false},
    {u"zqHAT_Basic", 1, false},
    {u"zqHAT_Bearer", 2, false},
    {u"zqHTTPEngine_Indy", 0, true},
    {u"zqHTTPEngine_WinInet", 1, true},
    {u"zqHTTPEngine_System", 2, false},
};

// Several of these are meant to be combined. MB_YESNO + MB_ICONQUESTION is 4 + 32 = 36, which the
// message box takes apart again by masks; varArray + varInteger is 8195, and masking that with
// varTypeMask gives 3 back.
constexpr IntConstant kLastConstants[] = {
    {u"WUFT_NAME_UNKNOWN", 0, true},
    {u"WUFT_NAME_FULLYQUALIFIEDDN", 1, true},
    {u"WUFT_NAME_SAMCOMPATIBLE", 2, true},
    {u"WUFT_NAME_DISPLAY", 3, true},
    {u"WUFT_NAME_UNIQUEID", 6, true},
    {u"WUFT_CNAME_ANONICAL", 7, true},
    {u"WUFT_NAME_USERPRINCIPAL", 8, true},
    {u"WUFT_NAME_CANONICALEX", 9, true},
    {u"WUFT_NAME_SERVICEPRINCIPAL", 10, true},
    {u"WUFT_UNKNOWN", 0, true},
    {u"WUFT_FULLYQUALIFIEDDN", 1, true},
    {u"WUFT_SAMCOMPATIBLE", 2, true},
    {u"WUFT_DISPLAY", 3, true},
    {u"WUFT_UNIQUEID", 6, true},
    {u"WUFT_CANONICAL", 7, true},
    {u"WUFT_USERPRINCIPAL", 8, true},
    {u"WUFT_CANONICALEX", 9, true},
    {u"WUFT_SERVICEPRINCIPAL", 10, true},
    {u"WUFT_DNSDOMAINNAME", 11, true},
    {u"WCFT_NETBIOS", 0, true},
    {u"WCFT_DNSHOSTNAME", 1, true},
    {u"WCFT_DNSDOMAIN", 2, true},
    {u"WCFT_DNSFULLQUALIFIED", 3, true},
    {u"WCFT_PHYSICALNETBIOS", 4, true},
    {u"WCFT_PHYSICALDNSHOSTNAME", 5, true},
    {u"WCFT_PHYSICALDNSDOMAIN", 6, true},
    {u"WCFT_PHYSICALDNSFULLQUALIFIED", 7, true},
    {u"WCFT_MAX", 8, true},
    {u"MB_ICONINFORMATION", 64, true},
    {u"MB_ICONQUESTION", 32, true},
    {u"MB_ICONSTOP", 16, true},
    {u"MB_ICONWARNING", 48, true},
    {u"MB_OK", 0, true},
    {u"MB_OKCANCEL", 1, true},
    {u"MB_YESNOCANCEL", 3, true},
    {u"MB_YESNO", 4, true},
    {u"MB_RETRYCANCEL", 5, true},
    {u"MB_HELP", 16384, true},
    {u"crHourGlass", -11, true},
    {u"crDefault", 0, true},
    {u"varEmpty", 0, true},
    {u"varNull", 1, true},
    {u"varSmallint", 2, true},
    {u"varInteger", 3, true},
    {u"varSingle", 4, true},
    {u"varDouble", 5, true},
    {u"varCurrency", 6, true},
    {u"varDate", 7, true},
    {u"varOleStr", 8, true},
    {u"varDispatch", 9, true},
    {u"varError", 10, true},
    {u"varBoolean", 11, true},
    {u"varVariant", 12, true},
    {u"varUnknown", 13, true},
    {u"varShortInt", 16, true},
    {u"varByte", 17, true},
    {u"varWord", 18, true},
    {u"varLongWord", 19, true},
    {u"varInt64", 20, true},
    {u"varUInt64", 21, true},
    {u"varStrArg", 72, true},
    {u"varString", 256, true},
    {u"varAny", 257, true},
    {u"varUString", 258, true},
    {u"varTypeMask", 4095, true},
    {u"varArray", 8192, true},
    {u"varByRef", 16384, true},
    {u"vtInteger", 0, true},
    {u"vtBoolean", 1, true},
    {u"vtChar", 2, true},
    {u"vtExtended", 3, true},
    {u"vtString", 4, true},
    {u"vtPointer", 5, true},
    {u"vtPChar", 6, true},
    {u"vtObject", 7, true},
    {u"vtClass", 8, true},
    {u"vtWideChar", 9, true},
    {u"vtPWideChar", 10, true},
    {u"vtAnsiString", 11, true},
    {u"vtCurrency", 12, true},
    {u"vtVariant", 13, true},
    {u"vtInterface", 14, true},
    {u"vtWideString", 15, true},
    {u"vtInt64", 16, true},
    {u"vtUnicodeString", 17, true},
};

// N is deduced from the table, so a row can be added without keeping a count. A row is skipped in
// one case only: a reduced set and a row not marked for it.
template <std::size_t N>
void defineConstants(scripter::Definer &d, const IntConstant (&table)[N], bool reduced)
{
    for (const IntConstant &c : table)
        if (c.reduced || !reduced)
            d.Constant(QString::fromUtf16(c.name), Variant(c.value));
}

// ---- message boxes ----

std::mutex g_prompterLock;
// Empty until CurrentScriptPrompter first needs it. Ownership is shared so that a box already
// asked for keeps its prompter alive when another one is set meanwhile.
std::shared_ptr<TzqScriptPrompter> g_prompter;

// Builds widgets, so it must run on the GUI thread. It blocks in exec, whose nested event loop
// goes on delivering queued calls, among them those for further boxes.
class WidgetScriptPrompter : public TzqScriptPrompter
{
public:
    qint32 MessageBox(const QString &Text, const QString &Caption, qint32 Flags) override
    {
        // Widgets need a QApplication. With a plain core application, or none at all, the cast
        // gives null and the script gets 0 instead of the program ending in Qt.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            qCWarning(lcScript) << "no message box without windows:" << Caption;
            return 0;
        }
        QMessageBox box(iconOf(Flags), Caption, Text, QMessageBox::NoButton, mainWindow());
        box.setTextFormat(Qt::PlainText); // scripts show what servers and users wrote
        // The low four bits hold the button set: 36 gives 4, Yes and No. A number without a case
        // of its own gets OK alone.
        switch (Flags & 0x0F) {
        case 1: // MB_OKCANCEL
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case 2: // MB_ABORTRETRYIGNORE
            box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
            break;
        case 3: // MB_YESNOCANCEL
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case 4: // MB_YESNO
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case 5: // MB_RETRYCANCEL
            box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
        }
        // This bit lies outside both the button mask and the icon mask, so Help joins whichever
        // set was chosen above.
        if (Flags & 16384) // MB_HELP
            box.addButton(QMessageBox::Help);
        switch (box.exec()) {
        case QMessageBox::Ok:
            return 1;
        case QMessageBox::Cancel:
            return 2;
        case QMessageBox::Abort:
            return 3;
        case QMessageBox::Retry:
            return 4;
        case QMessageBox::Ignore:
            return 5;
        case QMessageBox::Yes:
            return 6;
        case QMessageBox::No:
            return 7;
        default:
            return 2; // closed without a button, as the system's box reports it
        }
    }

private:
    static QMessageBox::Icon iconOf(qint32 flags)
    {
        // The icon is a number in bits 4 to 7, not a set of flags: 48 contains the bits of both 16
        // and 32 but means a warning, so the masked value is compared as a whole. 36 gives 32, the
        // question icon.
        switch (flags & 0xF0) {
        case 16:
            return QMessageBox::Critical;
        case 32:
            return QMessageBox::Question;
        case 48:
            return QMessageBox::Warning;
        case 64:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
        }
    }
    static QWidget *mainWindow()
    {
        // The active window is the best parent; when the program is not in front there is none,
        // and the first visible top-level window stands in. Null is allowed and gives a box
        // without a parent.
        if (QWidget *active = QApplication::activeWindow())
            return active;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isWindow())
                return w;
        return nullptr;
    }
};

// A box that a script on another thread asked the GUI thread for.
struct BoxRequest
{
    // This and the next three fields are filled before the request enters the queue and only read
    // afterwards, so they need no lock of their own.
    std::shared_ptr<TzqScriptPrompter> prompter;
    QString text;
    QString caption;
    qint32 flags = 0;
    // Under g_boxLock:
    qint32 answer = 0;
    // Null when the prompter returned normally. When it is set, answer carries no meaning.
    std::exception_ptr failure;
    // What the asking thread waits for; it is set under the same lock as the answer, so a thread
    // that sees it true sees the answer too.
    bool done = false;
};

// Must not be held while a prompter runs: a box's event loop can enter serveBoxes again on the
// same thread, and this mutex is not recursive.
std::mutex g_boxLock;
std::condition_variable g_boxChange; // a box was asked for or answered
// Holds only requests that nobody has taken yet. Being in here is what entitles serveBoxes or
// withdrawBox to answer a request.
std::deque<std::shared_ptr<BoxRequest>> g_boxQueue;

void answerBox(const std::shared_ptr<BoxRequest> &request, qint32 answer, std::exception_ptr failure)
{
    {
        std::lock_guard lock(g_boxLock);
        request->answer = answer;
        request->failure = std::move(failure);
        request->done = true;
    }
    // All are woken because the waiting threads share one condition variable but each looks for
    // its own request; waking a single one could pick a thread whose box is still open.
    g_boxChange.notify_all();
}

// A request no box will be shown for: answered as a program without windows answers.
void withdrawBox(const std::shared_ptr<BoxRequest> &request)
{
    {
        std::lock_guard lock(g_boxLock);
        // Search and removal happen under one lock, so either this function or serveBoxes gets the
        // request, and it is answered once.
        const auto at = std::find(g_boxQueue.begin(), g_boxQueue.end(), request);
        if (at == g_boxQueue.end())
            return; // already taken: the box is up or answered
        g_boxQueue.erase(at);
    }
    // Stands outside the block above because answerBox takes g_boxLock itself; called with the
    // lock held it would deadlock.
    answerBox(request, 0, {});
}

// On the GUI thread: shows the boxes asked for, in the order asked. A box's own event loop may
// show the next one over it; each thread waits only for its own.
void serveBoxes()
{
    for (;;) {
        std::shared_ptr<BoxRequest> request;
        {
            std::lock_guard lock(g_boxLock);
            if (g_boxQueue.empty())
                return;
            // The request leaves the queue before its box is shown, so a nested serveBoxes goes on
            // to the next one instead of showing this one twice.
            request = g_boxQueue.front();
            g_boxQueue.pop_front();
        }
        qint32 answer = 0;
        std::exception_ptr failure;
        // An exception must not travel into the event loop, and the asking thread would wait for
        // ever if the request stayed unanswered, so failures are caught and handed over like an
        // answer.
        try {
            answer = request->prompter->MessageBox(request->text, request->caption, request->flags);
        } catch (...) {
            failure = std::current_exception(); // rethrown on the script's thread
        }
        answerBox(request, answer, std::move(failure));
    }
}

// The queued call that has the GUI thread's event loop show a box; a call dropped unrun (the
// event loop is gone) withdraws its box.
struct BoxTicket
{
    // A ticket is held through a shared_ptr in the queued lambda: copies of the lambda share it,
    // and the destructor runs once, when the last of them goes.
    explicit BoxTicket(std::shared_ptr<BoxRequest> Request) : request(std::move(Request)) {}
    ~BoxTicket()
    {
        if (!ran)
            withdrawBox(request);
    }
    // A copy destroyed early would withdraw a box that is still wanted.
    BoxTicket(const BoxTicket &) = delete;
    BoxTicket &operator=(const BoxTicket &) = delete;
    void serve()
    {
        // One call serves the whole queue, not just its own request: with A and B waiting, A's
        // ticket shows both, and B's later finds the queue empty and returns. Either way the
        // ticket has nothing left to withdraw.
        ran = true;
        serveBoxes();
    }
    std::shared_ptr<BoxRequest> request;
    bool ran = false;
};

} // namespace

namespace zqscript_p {

// Any global of the same name is removed first, so the definition made last is the one that holds.
// The member is returned so that the caller can qualify it further.
scripter::MemberDef &CommonDefiner::Fn(const char16_t *name, int argCount, scripter::Routine routine,
                                       ResultKind result)
{
    const QString text = QString::fromUtf16(name);
    m_globals.Remove(text);
    return m_globals.Method(text, argCount, std::move(routine), result);
}

// Gives the script's own list by reference, so what the caller adds is seen by the script. The
// error names the member, as in "GetNodeElements needs a string list".
TStringList &StringListArg(const scripter::Call &c, int i, const char16_t *member)
{
    TStringList *list = c.ArgObject<TStringList>(i);
    if (!list)
        throw EInvalidOperation(QString::fromUtf16(member) + QStringLiteral(" needs a string list"));
    return *list;
}

qint32 ShowScriptMessageBox(const QString &text, const QString &caption, qint32 flags)
{
    const std::shared_ptr<TzqScriptPrompter> prompter = CurrentScriptPrompter();
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application there is no GUI thread to turn to. On the GUI thread itself, queueing
    // and waiting would block the very thread that has to show the box.
    if (!app || QThread::currentThread() == app->thread())
        return prompter->MessageBox(text, caption, flags);
    // Another thread: the box belongs to the GUI thread; this one waits for the answer. The GUI
    // thread shows it from its event loop, or from a wait for threads (WaitForScriptThreads).
    auto request = std::make_shared<BoxRequest>();
    request->prompter = prompter;
    request->text = text;
    request->caption = caption;
    request->flags = flags;
    {
        std::lock_guard lock(g_boxLock);
        // The request is queued before the call is posted, since the GUI thread may run the call
        // at once and must find the request there.
        g_boxQueue.push_back(request);
    }
    // Wakes a GUI thread that sits in WaitForScriptThreads, where its event loop does not run and
    // the call posted below would not be delivered.
    g_boxChange.notify_all();
    // The call's ticket answers the request with "no box" when the event loop drops the call unrun
    // (the program is ending), so that this thread does not wait for ever.
    const bool queued = QMetaObject::invokeMethod(
        app, [ticket = std::make_shared<BoxTicket>(request)] { ticket->serve(); }, Qt::QueuedConnection);
    if (!queued) {
        qCWarning(lcScript) << "message box could not be handed to the GUI thread:" << caption;
        // The ticket's destructor may have withdrawn the request already; it is then no longer in
        // the queue and this call does nothing.
        withdrawBox(request);
    }
    std::unique_lock lock(g_boxLock);
    // The condition is tested before sleeping, so an answer that came before this line is not
    // missed, and wake-ups meant for other requests are slept through.
    g_boxChange.wait(lock, [&request] { return request->done; });
    if (request->failure)
        std::rethrow_exception(request->failure); // the prompter's error, on the script's thread
    return request->answer;
}

} // namespace zqscript_p

void WaitForScriptThreads(const std::function<bool()> &Ended, const std::function<void()> &OnStop)
{
    QCoreApplication *app = QCoreApplication::instance();
    // False without an application; the loop then only looks for the end and passes on a stop.
    const bool guiThread = app && QThread::currentThread() == app->thread();
    bool stopping = false;
    for (;;) {
        // Comes before Ended is asked, because a thread that waits for its box cannot end until
        // the box is answered.
        if (guiThread)
            serveBoxes();
        if (Ended())
            return;
        // Once a stop was seen, stopping keeps the calls to OnStop going even if the request is no
        // longer reported afterwards.
        if (OnStop && (stopping || rtl::InterruptionRequested())) {
            // Again at every turn: a thread that had not begun its run yet is stopped as well.
            stopping = true;
            OnStop();
        }
        // On other threads the condition is always false, so they wait out the full 10 ms each
        // turn and notifications do not shorten it. The lock ends with the turn, so Ended, OnStop
        // and the boxes run without it.
        std::unique_lock lock(g_boxLock);
        // A box asked for wakes the GUI thread at once; the threads' ends are looked for each turn.
        (void)g_boxChange.wait_for(lock, std::chrono::milliseconds(10),
                                   [guiThread] { return guiThread && !g_boxQueue.empty(); });
    }
}

std::shared_ptr<TzqScriptPrompter> CurrentScriptPrompter()
{
    std::lock_guard lock(g_prompterLock);
    // Created under the lock, so two threads asking at once get the same prompter. The caller
    // holds a reference of its own and can use it after the lock is released.
    if (!g_prompter)
        g_prompter = std::make_shared<WidgetScriptPrompter>();
    return g_prompter;
}

void SetScriptPrompter(std::shared_ptr<TzqScriptPrompter> Prompter)
{
    std::lock_guard lock(g_prompterLock);
    // Null just empties the pointer; the next CurrentScriptPrompter makes the widget prompter. A
    // previous prompter that nobody else holds is destroyed here under the lock, so its destructor
    // must not call either of these two functions.
    g_prompter = std::move(Prompter);
}

qint32 TzqCommonScriptFunctions::HttpTimeout(bool Reduced)
{
    // Relaxed order is enough here and in the setter: the value stands alone, and no other data is
    // published through it.
    return httpTimeoutCell(Reduced).load(std::memory_order_relaxed);
}

void TzqCommonScriptFunctions::SetHttpTimeout(bool Reduced, qint32 Value)
{
    httpTimeoutCell(Reduced).store(Value, std::memory_order_relaxed);
}

QString TzqCommonScriptFunctions::LibraryName() const
{
    return m_reduced ? QStringLiteral("TzqCommonScriptFunctionsReduced")
                     : QStringLiteral("TzqCommonScriptFunctions");
}

void TzqCommonScriptFunctions::Init(scripter::Definer &d)
{
    zqscript_p::CommonDefiner functions(d.Globals(), m_reduced);
    zqscript_p::DefineFileFunctions(functions);
    zqscript_p::DefineRegistryFunctions(functions);
    zqscript_p::DefineHttpFunctions(functions);
    zqscript_p::DefineProcessFunctions(functions);
    zqscript_p::DefineTextFunctions(functions);
    zqscript_p::DefineEncodingFunctions(functions);
    zqscript_p::DefineConversionFunctions(functions);

    // The tables are split where something else has to be registered between them, so the order of
    // these calls is the order in which the names are registered.
    defineConstants(d, kFirstConstants, m_reduced);
    d.Constant(QStringLiteral("LFCR"), Variant(QStringLiteral("\r\n")));
    d.Constant(QStringLiteral("CRLF"), Variant(QStringLiteral("\r\n")));
    d.Constant(QStringLiteral("LF"), Variant(QStringLiteral("\n")));
    d.Constant(QStringLiteral("CR"), Variant(QStringLiteral("\r")));
    d.Constant(QStringLiteral("BR"), Variant(QStringLiteral("<br>")));
    defineConstants(d, kWindowConstants, m_reduced);
    // fixed now: a later change of the process's formats is not seen by this engine
    const TFormatSettings &formats = FormatSettings();
    d.Constant(QStringLiteral("SHORTDATEFORMAT"), Variant(UnicodeToAnsi(formats.ShortDateFormat)));
    d.Constant(QStringLiteral("LONGDATEFORMAT"), Variant(UnicodeToAnsi(formats.LongDateFormat)));
    d.Constant(QStringLiteral("SHORTTIMEFORMAT"), Variant(UnicodeToAnsi(formats.ShortTimeFormat)));
    d.Constant(QStringLiteral("LONGTIMEFORMAT"), Variant(UnicodeToAnsi(formats.LongTimeFormat)));
    defineConstants(d, kEnumConstants, m_reduced);
    // The accessors capture this copy and not the library object, so HTTPTIMEOUT does not depend
    // on how long that object lives.
    const bool reduced = m_reduced;
    // Each access goes to the shared atomic, so a script also sees a value that another engine of
    // the same set wrote while it was running.
    d.Variable(
        QStringLiteral("HTTPTIMEOUT"), [reduced] { return Variant(HttpTimeout(reduced)); },
        [reduced](const Variant &v) { SetHttpTimeout(reduced, v.toInteger()); });
    defineConstants(d, kLastConstants, m_reduced);
}

} // namespace zq
