// Start parameters and the console: the class functions of TzqConsoleTools.

#include "services/zqConsoleTools.h"

#include "platform/os/Arguments.h"
#include "platform/os/Process.h"
#include "platform/rtl/StrUtils.h"
#include "text/zqTypes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace zq::rtl;

namespace zq {

namespace {

// The parameters 1..N.
QStringList parameters()
{
    QStringList args = TzqConsoleTools::StartArguments();
    // Element 0 is the program itself. The list is tested first because removeFirst needs at least
    // one element.
    if (!args.isEmpty())
        args.removeFirst();
    return args;
}

// Values of every parameter whose name part (before the first "=") equals Prefix + Name.
QStringList matchingValues(const QString &name, const QByteArray &prefix, bool firstOnly)
{
    // The prefix belongs to the compared name, and both sides are upper-cased, so prefix "/" with
    // name "port" also finds "/PORT=80" and yields "80".
    const QString key = AnsiUpperCase(QString::fromLatin1(prefix) + name);
    QStringList values;
    for (const QString &token : parameters()) {
        const qsizetype eq = token.indexOf(u'=');
        // A parameter without "=" has no name part and is passed over. Only the first "=" splits,
        // so "/a=b=c" keeps "b=c" as its value.
        if (eq < 0 || AnsiUpperCase(token.left(eq)) != key)
            continue;
        values.append(token.mid(eq + 1));
        // With duplicates the leftmost one wins here; without firstOnly they are all returned in
        // command-line order.
        if (firstOnly)
            break;
    }
    return values;
}

} // namespace

QStringList TzqConsoleTools::StartArguments()
{
    return os::StartArguments();
}

void TzqConsoleTools::SetStartArguments(const QStringList &Arguments)
{
    os::SetStartArguments(Arguments);
}

void TzqConsoleTools::ResetStartArguments()
{
    os::ResetStartArguments();
}

QStringList TzqConsoleTools::SplitCommandLine(const QString &CommandLine)
{
    return os::SplitCommandLine(CommandLine);
}

QString TzqConsoleTools::ParamStrW(qint32 Index)
{
    if (Index == 0) {
        // Qt knows the program's path only once an application object exists; before that the link
        // to the running executable is resolved instead.
        if (QCoreApplication::instance())
            return QCoreApplication::applicationFilePath();
        return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    }
    const QStringList params = parameters();
    // Parameters count from 1, so Index 1 reads params[0]. A negative index or one past the end
    // gives a null string.
    return Index > 0 && Index <= params.size() ? params[Index - 1] : QString();
}

Variant TzqConsoleTools::GetStartParam(const QString &Name, const Variant &Default, const QByteArray &Prefix)
{
    const QStringList values = matchingValues(Name, Prefix, true);
    // A found value comes back as a string variant whatever the type of Default, and "/name="
    // counts as found with an empty value.
    return values.isEmpty() ? Default : Variant::OleStr(values.first());
}

Variant TzqConsoleTools::GetStartParamEx(const QString &Name, const Variant &Default,
                                         const QByteArray &Prefix, quint16 ResultType)
{
    const QStringList values = matchingValues(Name, Prefix, true);
    if (values.isEmpty())
        return Default;
    // varNull asks for the type of Default, so a numeric default makes the text convert to that
    // numeric type. A missing parameter returned Default above without conversion.
    const quint16 type = ResultType == varNull ? VarType(Default) : ResultType;
    return TzqTypes::StrToVarExt(values.first(), type);
}

bool TzqConsoleTools::GetStartParams(const QString &Name, TStrings &Values, const QByteArray &Prefix)
{
    // Cleared before the search, so no match leaves an empty list rather than the caller's old
    // entries. The result is true in that case too.
    Values.Clear();
    for (const QString &v : matchingValues(Name, Prefix, false))
        Values.Add(v);
    return true;
}

bool TzqConsoleTools::GetHelpStartParamState()
{
    const QStringList params = parameters();
    // A help switch counts only as the sole parameter; next to others it is ignored.
    return params.size() == 1 && (params[0] == u"/?" || params[0] == u"-?" || params[0] == u"--?");
}

QString TzqConsoleTools::BuildParamString(const QStringList &Params, const QByteArray &Prefix)
{
    const QString prefix = QString::fromLatin1(Prefix);
    QString out;
    // The prefix goes inside the quotes: prefix "/" with "a=1" and "b=2" gives "/a=1" "/b=2", each
    // in its own quotes.
    for (const QString &p : Params)
        out += u'"' + prefix + p + QStringLiteral("\" ");
    // Removes the separator after the last parameter. The closing quote stops the loop, so blanks
    // inside that parameter stay.
    while (out.endsWith(u' '))
        out.chop(1);
    return out;
}

QString TzqConsoleTools::GetOwnCommandLine()
{
    QStringList parts{ParamStrW(0)};
    parts += parameters();
    return parts.join(u' ').trimmed();
}

bool TzqConsoleTools::KeyPressed()
{
    // A terminal hands over single key presses only outside canonical mode;
    // switch it off just for this look, so the console is left as it was.
    const bool tty = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (tty && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios raw = saved;
        // Without ECHO off, the key read below would also appear on the screen.
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    bool pressed = false;
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    // The zero timeout makes this a look, not a wait. A key that is found is also consumed, so the
    // next call does not see it again.
    if (::poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN)) {
        char c = 0;
        pressed = ::read(STDIN_FILENO, &c, 1) == 1; // end of input is no key
    }
    if (tty)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return pressed;
}

bool TzqConsoleTools::WaitForKeypressed(qint32 WaitSeconds)
{
    double waited = 0;
    for (;;) {
        QThread::msleep(500);
        waited += 0.5;
        if (KeyPressed())
            break;
        // The test is strictly greater and time counts in half seconds, so WaitSeconds 2 gives up
        // at 2.5. Zero or a negative value waits for a key without limit.
        if (WaitSeconds > 0 && waited > WaitSeconds)
            break;
    }
    return true;
}

bool TzqConsoleTools::ClsConsole()
{
    if (::isatty(STDOUT_FILENO) != 1)
        return true; // no screen to clear
    static const char clear[] = "\x1b[2J\x1b[3J\x1b[H";
    // The terminating zero of the array is not part of the sequence, hence the size less one.
    return ::write(STDOUT_FILENO, clear, sizeof(clear) - 1) == ssize_t(sizeof(clear) - 1);
}

} // namespace zq
