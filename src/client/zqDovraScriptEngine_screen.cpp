// The script object "Screen": monitors, desktop, work area and the program's mouse cursor.

#include "client/zqDovraScriptEngine.h"

#include "platform/scripter/Scripter.h"
#include "ui/zqGUI.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <cmath>
#include <utility>

using namespace zq::scripter;

namespace zq::dovra {

namespace {

// Zero stands for no cursor of the program's own: SetCursor takes its override away for it instead
// of looking up a shape.
constexpr qint32 kDefaultCursor = 0;
constexpr qint32 kDefaultPixelsPerInch = 96;

// Null both without an application object and with a plain QCoreApplication, so callers test it
// before they touch screens or cursors.
QGuiApplication *guiApp()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

// The cursor numbers scripts know; custom numbers have no cursor here and show the arrow.
Qt::CursorShape shapeOf(qint32 Cursor)
{
    // Shapes may repeat (-11 and -17 both give the wait cursor), but the numbers do not, so the
    // order of the rows is free. A number without a row, such as -2 or 5, falls through to the
    // arrow.
    static const std::pair<qint32, Qt::CursorShape> shapes[] = {
        {-1, Qt::BlankCursor},      {-3, Qt::CrossCursor},         {-4, Qt::IBeamCursor},
        {-5, Qt::SizeAllCursor},    {-6, Qt::SizeBDiagCursor},     {-7, Qt::SizeVerCursor},
        {-8, Qt::SizeFDiagCursor},  {-9, Qt::SizeHorCursor},       {-10, Qt::UpArrowCursor},
        {-11, Qt::WaitCursor},      {-12, Qt::DragMoveCursor},     {-13, Qt::ForbiddenCursor},
        {-14, Qt::SplitHCursor},    {-15, Qt::SplitVCursor},       {-16, Qt::DragCopyCursor},
        {-17, Qt::WaitCursor},      {-18, Qt::ForbiddenCursor},    {-19, Qt::BusyCursor},
        {-20, Qt::WhatsThisCursor}, {-21, Qt::PointingHandCursor}, {-22, Qt::SizeAllCursor},
    };
    for (const auto &[number, shape] : shapes)
        if (number == Cursor)
            return shape;
    return Qt::ArrowCursor;
}

// The primary monitor's bounds; the first monitor's when none is marked primary.
QRect primaryBounds()
{
    return TzqGUI::GetMonitorRect(TzqGUI::GetPrimaryMonitorId());
}

} // namespace

TzqDovraScreen &TzqDovraScreen::Instance()
{
    static TzqDovraScreen screen;
    return screen;
}

qint32 TzqDovraScreen::Width() const
{
    return primaryBounds().width();
}

qint32 TzqDovraScreen::Height() const
{
    return primaryBounds().height();
}

qint32 TzqDovraScreen::MonitorCount() const
{
    return qint32(TzqGUI::Monitors().size());
}

qint32 TzqDovraScreen::PixelsPerInch() const
{
    const QScreen *primary = guiApp() ? QGuiApplication::primaryScreen() : nullptr;
    // Rounded to the nearest whole number, so 95.6 gives 96; without a GUI or a primary screen the
    // default stands in.
    return primary ? qint32(std::lround(primary->logicalDotsPerInch())) : kDefaultPixelsPerInch;
}

QRect TzqDovraScreen::Desktop() const
{
    // Starts as a null rectangle, which united() ignores, so the origin is not pulled in by
    // itself. Monitors of 1920x1080 at 0,0 and 1280x1024 at -1280,0 give left -1280, width 3200
    // and height 1080.
    QRect all;
    for (const TzqMonitor &m : TzqGUI::Monitors())
        all = all.united(m.Bounds);
    return all;
}

QRect TzqDovraScreen::WorkArea() const
{
    const QRect bounds = primaryBounds();
    // Qt's screens are matched to the primary monitor by equal geometry, since the two lists share
    // no id here.
    if (guiApp())
        for (const QScreen *screen : QGuiApplication::screens())
            if (screen->geometry() == bounds)
                return screen->availableGeometry();
    return bounds; // a monitor no screen stands for reserves nothing
}

void TzqDovraScreen::SetCursor(qint32 Cursor)
{
    // Stored before the application test, so the number a script set is kept even where no cursor
    // can be shown.
    m_cursor = Cursor;
    if (!guiApp())
        return;
    if (Cursor == kDefaultCursor) {
        // Qt keeps override cursors on a stack. Restoring without an override of our own would pop
        // one that other code had pushed.
        if (m_overriding)
            QGuiApplication::restoreOverrideCursor();
        m_overriding = false;
        return;
    }
    const QCursor cursor(shapeOf(Cursor));
    // Replacing the top entry keeps at most one override from this object on the stack, so a
    // single restore is enough to undo any number of changes.
    if (m_overriding) {
        QGuiApplication::changeOverrideCursor(cursor);
    } else {
        QGuiApplication::setOverrideCursor(cursor);
        m_overriding = true;
    }
}

void TzqDovraScreen::Define(Engine &Engine)
{
    using S = TzqDovraScreen;
    Definer &d = Engine.Definitions();
    // Define may run again for the same definitions: the class is then left as it is, and just the
    // object is added.
    if (!d.FindClass(typeid(S))) {
        ClassDef &cls = d.DefineClass<S>(QStringLiteral("TScreen"));
        // Get is a plain function pointer, so the lambdas passed below must not capture anything.
        auto integer = [&cls](const char *Name, qint32 (*Get)(const S &)) {
            cls.Property(QString::fromLatin1(Name), ResultKind::Integer,
                         [Get](Call &c) { c.SetResult(Get(*c.Self<S>())); });
        };
        integer("Width", [](const S &s) { return s.Width(); });
        integer("Height", [](const S &s) { return s.Height(); });
        integer("MonitorCount", [](const S &s) { return s.MonitorCount(); });
        integer("PixelsPerInch", [](const S &s) { return s.PixelsPerInch(); });
        integer("DesktopLeft", [](const S &s) { return s.Desktop().left(); });
        integer("DesktopTop", [](const S &s) { return s.Desktop().top(); });
        integer("DesktopWidth", [](const S &s) { return s.Desktop().width(); });
        integer("DesktopHeight", [](const S &s) { return s.Desktop().height(); });
        integer("WorkAreaLeft", [](const S &s) { return s.WorkArea().left(); });
        integer("WorkAreaTop", [](const S &s) { return s.WorkArea().top(); });
        integer("WorkAreaWidth", [](const S &s) { return s.WorkArea().width(); });
        integer("WorkAreaHeight", [](const S &s) { return s.WorkArea().height(); });
        // The one property here with a setter; the assigned value is read from the last argument
        // of the call.
        cls.Property(
            QStringLiteral("Cursor"), ResultKind::Integer,
            [](Call &c) { c.SetResult(c.Self<S>()->Cursor()); },
            [](Call &c) { c.Self<S>()->SetCursor(c.ArgInt(c.ArgCount() - 1)); });
    }
    Engine.AddObject(QStringLiteral("Screen"), this);
}

} // namespace zq::dovra
