/*
 * Saves and restores window places and column widths as comma-separated text, and answers
 * questions about monitors, pressed keys and menu order. Monitor questions go through Monitors(),
 * which asks the installed list or else Qt's screens; a monitor number is an index into that
 * result. Stored window places are in device pixels: writing multiplies by the monitor's ratio,
 * and reading divides by it before the place is checked and fitted to the monitor. Column texts
 * hold one width per column, with 0 for a hidden one.
 */
#include "ui/zqGUI.h"

#include "text/zqConversion.h"
#include "ui/Logging.h"
#include "ui/zqKeys.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QWidget>

#include <mutex>
#include <set>

namespace zq {

namespace {

// While this is null, Monitors() reports Qt's screens.
std::shared_ptr<TzqMonitorList> monitorList;

// Remembers which keys are down, for keys the modifier state does not tell.
class KeyState : public QObject
{
public:
    // The codes held down now. An application-wide filter can see one key press several times as
    // it passes from widget to parent; a set makes the repeats harmless.
    std::set<qint32> down;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const qint32 vk = VirtualKeyOf(key);
            if (vk > 0 && !key->isAutoRepeat()) {
                if (event->type() == QEvent::KeyPress)
                    down.insert(vk);
                else
                    down.erase(vk);
            }
        }
        // The filter only watches; false lets the event travel on to its receiver.
        return false;
    }
};

KeyState *keyState()
{
    // The application owns the filter and deletes it. The QPointer then turns null, so a later
    // application object gets a new filter. Recording starts with the first call.
    static QPointer<KeyState> state;
    if (!state && qApp) {
        state = new KeyState;
        state->setParent(qApp);
        qApp->installEventFilter(state);
    }
    return state;
}

// Decimal parts, as the conversion tools read them: empty 0, no number -1.
qint32 part(const QString &text)
{
    return qint32(TzqConversion::StrToInt(text, -1));
}

bool validMonitor(qint32 index)
{
    return index >= 0 && index < TzqGUI::Monitors().size();
}

// The monitor nearest to a point: the one holding it, else the closest edge.
qint32 nearestMonitor(const QPoint &p)
{
    const QList<TzqMonitor> monitors = TzqGUI::Monitors();
    // Stays -1 until a first monitor is measured, so that any distance is accepted for it.
    qint32 best = -1;
    qint64 bestDistance = 0;
    for (qint32 i = 0; i < monitors.size(); ++i) {
        const QRect &r = monitors[i].Bounds;
        if (r.contains(p))
            return i;
        // Each distance is 0 while the point lies within the monitor's span on that axis. For a
        // monitor from 0 to 1919, x = 2000 gives 81. The sums are 64-bit because squares of large
        // coordinates overflow 32 bits.
        const qint64 dx = p.x() < r.left() ? r.left() - p.x() : p.x() > r.right() ? p.x() - r.right() : 0;
        const qint64 dy = p.y() < r.top() ? r.top() - p.y() : p.y() > r.bottom() ? p.y() - r.bottom() : 0;
        const qint64 distance = dx * dx + dy * dy;
        // On equal distances the lower index wins.
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    // With no monitors the answer is still 0, so callers must not index the list with it
    // unchecked.
    return best < 0 ? 0 : best;
}

QRect availableOf(const TzqMonitor &m)
{
    // A monitor list may leave the available area empty; the full bounds stand in then.
    return m.Available.isEmpty() ? m.Bounds : m.Available;
}

// A monitor keeps its top-left corner in both units; the rest scales with its ratio.
QRect toDevice(const QRect &r, const TzqMonitor &m)
{
    // Only the offset from the corner is scaled. With the corner at x = 1920 and ratio 1.5, x =
    // 2020 becomes 2070 and a width of 800 becomes 1200. A ratio of 0 or less counts as 1.
    const QPoint o = m.Bounds.topLeft();
    const qreal f = m.Ratio > 0 ? m.Ratio : 1;
    return QRect(o.x() + qRound((r.x() - o.x()) * f), o.y() + qRound((r.y() - o.y()) * f),
                 qRound(r.width() * f), qRound(r.height() * f));
}

QRect toLogical(const QRect &r, const TzqMonitor &m)
{
    // The inverse of toDevice: with the same monitor, 2070 goes back to 2020 and 1200 to 800.
    const QPoint o = m.Bounds.topLeft();
    const qreal f = m.Ratio > 0 ? m.Ratio : 1;
    return QRect(o.x() + qRound((r.x() - o.x()) / f), o.y() + qRound((r.y() - o.y()) / f),
                 qRound(r.width() / f), qRound(r.height() / f));
}

// The client rectangle whose frame (Margins around it) fits Area, as far as Minimum allows.
QRect fitted(const QRect &Client, const QMargins &Margins, const QSize &Minimum, const QRect &Area)
{
    const QRect inner = Area.marginsRemoved(Margins);
    // The minimum is applied last, so the result can be larger than the area.
    const QSize size = Client.size().boundedTo(inner.size()).expandedTo(Minimum);
    // The inner qMin pulls the window back from the right edge, and the outer qMax has the last
    // word, so a window that is too wide keeps its left edge in view. In an area from 0 with width
    // 1000, a client at x = 700 and 500 wide moves to 500.
    const int x = qMax(inner.left(), qMin(Client.x(), inner.left() + inner.width() - size.width()));
    const int y = qMax(inner.top(), qMin(Client.y(), inner.top() + inner.height() - size.height()));
    return QRect(QPoint(x, y), size);
}

// The place a maximised window goes back to when the user restores it: a fifth smaller than the
// part of the monitor that windows may cover, centred on it, so that the frame the window system
// adds fits and the title bar stays within reach.
QRect restoredPlace(const QWidget *Form, const TzqMonitor &Monitor)
{
    const QRect area = availableOf(Monitor);
    if (area.isEmpty())
        return Form->geometry();
    // Here the area has the last word over the minimum size. An area of 1920 by 1040 gives 1536 by
    // 832.
    const QSize size = QSize(area.width() * 4 / 5, area.height() * 4 / 5)
                           .expandedTo(Form->minimumSize())
                           .boundedTo(area.size());
    QRect place(QPoint(), size);
    place.moveCenter(area.center());
    return place;
}

QMargins frameMargins(const QWidget *Form)
{
    // Until the window system has given the window a frame, both rectangles are equal and the
    // margins are 0.
    const QRect frame = Form->frameGeometry();
    const QRect client = Form->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

QString columnString(const QHeaderView *header)
{
    // A hidden section reports size 0, which setSection reads back as hidden. A null header gives
    // an empty text.
    QStringList parts;
    for (int i = 0; header && i < header->count(); ++i)
        parts.append(QString::number(header->sectionSize(i)));
    return parts.join(u',');
}

template <class SetWidth> void setColumns(const QString &size, int count, SetWidth setWidth)
{
    // Without a stored text the columns keep their present widths.
    if (size.isEmpty())
        return;
    // One trailing comma is dropped, since the empty part after it would read as 0 and hide a
    // column: "50,80," means two widths, not three.
    const QStringList parts = (size.endsWith(u',') ? size.chopped(1) : size).split(u',');
    // Surplus widths are ignored, and columns beyond the text stay as they are.
    for (int i = 0; i < parts.size() && i < count; ++i)
        setWidth(i, part(parts[i]));
}

template <class View> void setSection(QHeaderView *header, View *view, int column, qint32 width)
{
    // -1 asks for the width of the content, as the list controls read it.
    // A width of 0 hides the column, as it does in the list controls.
    header->setSectionHidden(column, width == 0);
    // A nonzero width has already made the column visible again above, so only its size is left to
    // set.
    if (width < 0)
        view->resizeColumnToContents(column);
    else if (width > 0)
        header->resizeSection(column, width);
}

} // namespace

// Passing null goes back to Qt's screens.
void TzqGUI::SetMonitorList(std::shared_ptr<TzqMonitorList> List)
{
    monitorList = std::move(List);
}

QList<TzqMonitor> TzqGUI::Monitors()
{
    if (monitorList)
        return monitorList->Monitors();
    QList<TzqMonitor> list;
    const QScreen *primary = QGuiApplication::primaryScreen();
    for (const QScreen *screen : QGuiApplication::screens())
        list.append(
            {screen->geometry(), screen == primary, screen->availableGeometry(), screen->devicePixelRatio()});
    return list;
}

bool TzqGUI::CtrlPressed()
{
    // Asks the window system for the present state instead of the one stored with the last event.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

bool TzqGUI::ShiftPressed()
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool TzqGUI::CheckKeyPressed(qint32 Key)
{
    switch (Key) {
    case 16:
        return ShiftPressed();
    case 17:
        return CtrlPressed();
    case 18:
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
    default: {
        // Other keys come from the recorder, so Key has to be in the numbering that VirtualKeyOf
        // returns.
        const KeyState *state = keyState();
        return state && state->down.count(Key) > 0;
    }
    }
}

QString TzqGUI::GetWindowSizeString(const QWidget *Form)
{
    const qint32 monitor = GetFormMonitor(Form);
    if (Form->isMaximized())
        return QStringLiteral("MAX,") + QString::number(monitor);
    // The client area, which placing sets again as it is: the frame is the window system's and
    // may not be known yet when the window is placed.
    const QList<TzqMonitor> monitors = Monitors();
    // With no monitors there is no ratio to apply, so the logical rectangle is written as it is.
    const QRect r =
        monitors.isEmpty() ? Form->geometry() : toDevice(Form->geometry(), monitors.value(monitor));
    return QStringLiteral("%1,%2,%3,%4,%5").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(monitor);
}

TzqFormRect TzqGUI::ParseWindowSizeString(const QString &Size)
{
    TzqFormRect rect;
    QString s = Size.toUpper().trimmed();
    if (s.isEmpty())
        return rect;
    const QStringList parts = s.split(u',');
    // Missing fields read as 0, so a bare "MAX" means monitor 0.
    const auto at = [&parts](int i) { return i < parts.size() ? part(parts[i]) : 0; };
    if (s.startsWith(u"MAX")) {
        rect.Maximize = true;
        rect.Monitor = at(1);
        if (validMonitor(rect.Monitor)) {
            // Bounds are logical already, unlike the numbers of the other form, which is why
            // SetWindowSizeString leaves a maximised place unscaled.
            const QRect b = Monitors()[rect.Monitor].Bounds;
            rect.Left = b.x();
            rect.Top = b.y();
            rect.Width = b.width();
            rect.Height = b.height();
        } else {
            rect.Monitor = GetPrimaryMonitorId();
        }
        return rect;
    }
    rect.Left = at(0);
    rect.Top = at(1);
    rect.Width = at(2);
    rect.Height = at(3);
    rect.Monitor = at(4);
    if (!validMonitor(rect.Monitor))
        rect.Monitor = GetPrimaryMonitorId();
    return rect;
}

bool TzqGUI::SetWindowSizeString(QWidget *Form, const QString &Size, qint32 Monitor)
{
    Q_UNUSED(Monitor)
    if (!Form)
        return true;
    TzqFormRect r = ParseWindowSizeString(Size);
    // Scaling comes before IsFormOnMonitor, which compares with logical monitor bounds.
    if (r.Width != 0 && r.Height != 0 && validMonitor(r.Monitor) && !r.Maximize) {
        const TzqMonitor monitor = Monitors()[r.Monitor];
        const QRect logical = toLogical(QRect(r.Left, r.Top, r.Width, r.Height), monitor);
        r.Left = logical.x();
        r.Top = logical.y();
        r.Width = logical.width();
        r.Height = logical.height();
    }
    if (r.Width != 0 && r.Height != 0 && IsFormOnMonitor(Form, r)) {
        if (r.Maximize) {
            // The normal geometry has to be set before the maximised state: it puts the window on
            // the right monitor and is what a later restore returns to.
            Form->setGeometry(restoredPlace(Form, Monitors()[r.Monitor]));
            Form->setWindowState(Form->windowState() | Qt::WindowMaximized);
            return true;
        }
        // The string holds the client area, as GetWindowSizeString writes it; a screen smaller
        // than the one it was stored on gets a window that fits.
        Form->setGeometry(fitted(QRect(r.Left, r.Top, r.Width, r.Height), frameMargins(Form),
                                 Form->minimumSize(), availableOf(Monitors()[r.Monitor])));
        return true;
    }
    // Reached when the size is zero or the place fails the check. A maximised window still gets
    // its monitor; otherwise only the state is reset.
    const qint32 monitor = GetMonitorId(r.Monitor);
    if (r.Maximize) {
        // value() yields an empty monitor when there is none, and restoredPlace then keeps the
        // present geometry.
        Form->setGeometry(restoredPlace(Form, Monitors().value(monitor)));
        Form->setWindowState(Form->windowState() | Qt::WindowMaximized);
    } else {
        // The window system chooses the position.
        Form->setWindowState(Form->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    }
    return true;
}

QString TzqGUI::GetListviewColumnString(const QTreeView *ListView)
{
    return ListView ? columnString(ListView->header()) : QString();
}

QString TzqGUI::GetStringgridColumnString(const QTableView *Grid)
{
    return Grid ? columnString(Grid->horizontalHeader()) : QString();
}

QString TzqGUI::GetDbGridColumnString(const QTableView *Grid)
{
    return GetStringgridColumnString(Grid);
}

bool TzqGUI::SetListviewColumnString(QTreeView *ListView, const QString &Size)
{
    if (ListView)
        setColumns(Size, ListView->header()->count(),
                   [ListView](int i, qint32 w) { setSection(ListView->header(), ListView, i, w); });
    return true;
}

bool TzqGUI::SetStringgridColumnString(QTableView *Grid, const QString &Size)
{
    if (Grid)
        setColumns(Size, Grid->horizontalHeader()->count(),
                   [Grid](int i, qint32 w) { setSection(Grid->horizontalHeader(), Grid, i, w); });
    return true;
}

bool TzqGUI::SetDbGridColumnString(QTableView *Grid, const QString &Size)
{
    return SetStringgridColumnString(Grid, Size);
}

qint32 TzqGUI::GetPrimaryMonitorId()
{
    const QList<TzqMonitor> monitors = Monitors();
    for (qint32 i = 0; i < monitors.size(); ++i)
        if (monitors[i].Primary)
            return i;
    return 0;
}

qint32 TzqGUI::GetMonitorId(qint32 MonitorNum)
{
    return validMonitor(MonitorNum) ? MonitorNum : GetPrimaryMonitorId();
}

QRect TzqGUI::GetMonitorRect(qint32 MonitorNum)
{
    return Monitors().value(GetMonitorId(MonitorNum)).Bounds;
}

void TzqGUI::FitWindowToMonitor(QWidget *Form)
{
    // Hidden, maximised, minimised and full-screen windows are left alone, as their place is not
    // one the user sees and moves.
    if (!Form || !Form->isVisible() || Form->isMaximized() || Form->isMinimized() || Form->isFullScreen())
        return;
    const QList<TzqMonitor> monitors = Monitors();
    if (monitors.isEmpty())
        return;
    const QRect area = availableOf(monitors.value(GetFormMonitor(Form)));
    // The test uses the frame but setGeometry takes the client area, so fitted is given the
    // frame's margins to bridge the two.
    if (area.contains(Form->frameGeometry()))
        return;
    Form->setGeometry(fitted(Form->geometry(), frameMargins(Form), Form->minimumSize(), area));
}

bool TzqGUI::GetFormVisibleStatus(const QWidget *Form, TzqVisibleStatus &VisibleStatus)
{
    if (!Form)
        return false;
    if (!Form->isVisible() || Form->isMinimized()) {
        VisibleStatus = vsHidden;
        return true;
    }
    const QRect frame = Form->frameGeometry();
    QRegion shown;
    // The visible parts are joined before comparing, so a window lying half on each of two
    // adjoining monitors counts as fully visible.
    for (const TzqMonitor &m : Monitors())
        shown += m.Bounds.intersected(frame);
    VisibleStatus = shown.isEmpty() ? vsHidden : shown == QRegion(frame) ? vsVisible : vsPartVisible;
    return true;
}

bool TzqGUI::IsFormOnMonitor(const QWidget *Form, const TzqFormRect &Size)
{
    Q_UNUSED(Form)
    if (!validMonitor(Size.Monitor))
        return false;
    const QPoint centre(Size.Left + Size.Width / 2, Size.Top + Size.Height / 2);
    const qint32 nearest = nearestMonitor(centre);
    const QRect m = Monitors()[nearest].Bounds;
    return nearest == Size.Monitor && Size.Left < m.width() && Size.Top < m.height() &&
           Size.Top + Size.Height > 0 && Size.Left + Size.Width > 0;
}

qint32 TzqGUI::GetFormMonitor(const QWidget *Form)
{
    return Form ? nearestMonitor(Form->frameGeometry().center()) : GetPrimaryMonitorId();
}

qint32 TzqGUI::SortMenuItems(QMenu *MenuItem, qint32 StartIndex)
{
    if (!MenuItem)
        return 0;
    QList<QAction *> actions = MenuItem->actions();
    // Fewer than two entries from StartIndex on leave nothing to sort.
    if (actions.size() < StartIndex + 2)
        return 0;
    // Mnemonic marks and case do not affect the order: "&Open" sorts as "OPEN".
    const auto key = [](const QAction *a) { return a->text().remove(u'&').toUpper(); };
    qint32 exchanges = 0;
    // Entries before StartIndex keep their places. From 0, the texts C, A, B become A, C, B and
    // then A, B, C, and the result is 2 exchanges.
    for (qsizetype p = StartIndex; p < actions.size() - 1; ++p)
        for (qsizetype q = p + 1; q < actions.size(); ++q)
            if (key(actions[q]).compare(key(actions[p]), Qt::CaseSensitive) < 0) {
                actions.swapItemsAt(p, q);
                ++exchanges;
            }
    // A menu shows actions in the order they were added, so all are taken out and added again.
    // removeAction does not delete them.
    for (QAction *a : std::as_const(actions))
        MenuItem->removeAction(a);
    MenuItem->addActions(actions);
    return exchanges;
}

void TzqGUI::SupressBingSound(qint32 Key)
{
    Q_UNUSED(Key)
}

} // namespace zq
