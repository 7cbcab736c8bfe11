// Programs, pauses, names of the computer and the user, the environment and message boxes for
// scripts.

#include "platform/scripter/Scripter.h"
#include "script/zqScriptLibraries_p.h"
#include "services/zqConsoleTools.h"
#include "system/zqToolsAvu2.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

using namespace zq::rtl;

namespace zq::zqscript_p {

using zq::scripter::Call;
using zq::scripter::ResultKind;

namespace {

constexpr qint32 kShowDefault = 5; // SW_SHOW

// The existence test does not search the program path: a bare name is looked for in the current
// folder only.
bool isFile(const QString &name)
{
    return !name.isEmpty() && QFileInfo(name).isFile();
}

// Service mode keeps message boxes silent. A value that is no Boolean fails the call.
bool serviceMode()
{
    const Variant value = TzqConsoleTools::GetStartParam(QStringLiteral("svcmode"), Variant(false), "--");
    return !(value == Variant(false));
}

} // namespace

void DefineProcessFunctions(CommonDefiner &d)
{
    using K = ResultKind;
    // Programs start with an argument list and never through a shell: Params is split as a
    // command line, so its words reach the program as they were written, quotes grouping.
    d.Fn(
         u"Execute", 4,
         [](Call &c) {
             const QString file = c.ArgString(0);
             if (!isFile(file)) {
                 c.SetResult(false);
                 return;
             }
             const int n = c.ArgCount();
             c.SetResult(TzqTools::ExecAndWait(file, n > 1 ? c.ArgString(1) : QString(),
                                               quint16(n > 2 ? c.ArgInt(2) : kShowDefault),
                                               n > 3 ? c.ArgString(3) : QString()));
         },
         K::Boolean)
        .Optional(3);
    d.Fn(
         u"ExecuteExt", 5,
         [](Call &c) {
             const QString file = c.ArgString(0);
             if (!isFile(file)) {
                 c.SetResult(false);
                 return;
             }
             quint32 exitCode = 0;
             const bool ran =
                 TzqTools::ExecAndWait(file, c.ArgString(1), quint16(c.ArgInt(2)), exitCode, c.ArgString(3));
             c.SetArg(4, Variant(exitCode));
             c.SetResult(ran);
         },
         K::Boolean)
        .ByRef({4});
    // Opening a document or address with the desktop's program is this function's job.
    d.Fn(
        u"ShellExecute", 1,
        [](Call &c) { c.SetResult(TzqTools::ShellExecute(c.ArgString(0), kShowDefault, false, true)); },
        K::Boolean);
    d.Fn(
        u"ShellExecuteExt", 3,
        [](Call &c) {
            c.SetResult(
                TzqTools::ExecProcess(c.ArgString(0), c.ArgString(1), quint16(c.ArgInt(2)), QString()));
        },
        K::Boolean);
    // Sleeps in short turns and asks the engine between them, so a halt (or the host's check of a
    // long run) is met within a turn: a long pause never outlasts the operator's stop.
    const auto pause = [](Call &c) {
        const QDeadlineTimer until(std::max<qint64>(0, c.ArgInt(0)));
        while (!until.hasExpired()) {
            if (c.Scripter().HaltRequested())
                return;
            QThread::msleep(quint64(std::min<qint64>(until.remainingTime(), 50)));
        }
        c.SetResult(true);
    };
    d.Fn(u"Delay", 1, pause, K::Boolean);
    d.Fn(u"Sleep", 1, pause, K::Boolean);
    d.Fn(
        u"GetComputerName", 0, [](Call &c) { c.SetResult(TzqTools::GetComputerName()); }, K::Text);
    d.Fn(
        u"GetComputerNameEx", 1,
        [](Call &c) { c.SetResult(TzqTools::GetComputerNameEx(quint32(c.ArgInt(0)))); }, K::Text);
    d.Fn(
        u"GetUserName", 0, [](Call &c) { c.SetResult(TzqTools::GetUserName()); }, K::Text);
    d.Fn(
        u"GetUserNameEx", 1, [](Call &c) { c.SetResult(TzqTools::GetUserNameEx(quint32(c.ArgInt(0)))); },
        K::Text);
    d.Fn(
        u"GetEnvironmentVar", 1, [](Call &c) { c.SetResult(TzqTools::GetEnvironmentString(c.ArgString(0))); },
        K::Text);
    d.Fn(
        u"ShowMessage", 1,
        [](Call &c) {
            if (!serviceMode())
                (void)ShowScriptMessageBox(c.ArgString(0), QStringLiteral("Information"), 64); // only OK
        },
        K::None);
    d.Fn(
        u"ShowMessageExt", 3,
        [](Call &c) {
            if (serviceMode())
                return;
            const qint32 button = ShowScriptMessageBox(c.ArgString(0), c.ArgString(1), c.ArgInt(2));
            if (button != 0)
                c.SetResult(Variant(button));
        },
        K::Integer);
}

} // namespace zq::zqscript_p
