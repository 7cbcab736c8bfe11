#pragma once

// Window placement strings, column-width strings, monitors and key states for the program's
// windows. Monitors are addressed by their index in the monitor list, which is also their number;
// the list comes from the screens, or from a replacement that tests set.
//
// Threads: the GUI thread. Nothing here raises.

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtCore/QString>

#include <memory>

class QMenu;
class QTableView;
class QTreeView;
class QWidget;

namespace zq {

enum TzqVisibleStatus { vsHidden, vsVisible, vsPartVisible };

struct TzqFormRect
{
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Width = 0;
    qint32 Height = 0;
    qint32 Monitor = 0;
    bool Maximize = false;
};

struct TzqMonitor
{
    QRect Bounds;
    bool Primary = false;
    // The part windows may cover (no panels); empty: the bounds.
    QRect Available;
    // Device pixels per logical pixel.
    qreal Ratio = 1;
};

// The monitors in their order.
class TzqMonitorList
{
public:
    virtual ~TzqMonitorList() = default;
    virtual QList<TzqMonitor> Monitors() const = 0;
};

class TzqGUI
{
public:
    TzqGUI() = delete;

    // Null restores the screens.
    static void SetMonitorList(std::shared_ptr<TzqMonitorList> List);
    static QList<TzqMonitor> Monitors();

    static bool CtrlPressed();
    static bool ShiftPressed();
    // A virtual-key code (16 Shift, 17 Ctrl, 18 Alt, letters and digits by their code).
    static bool CheckKeyPressed(qint32 Key);

    // "MAX," and the monitor number, or left, top, width, height and monitor number. The rectangle
    // is the window's client area in the device pixels of its monitor, so a window keeps its size
    // on the screen whatever the scale, and reads back as it was written.
    static QString GetWindowSizeString(const QWidget *Form);
    // Always True; the Monitor argument is not consulted. A stored rectangle is clipped to the part
    // of its monitor that windows may cover.
    static bool SetWindowSizeString(QWidget *Form, const QString &Size, qint32 Monitor);
    // Moves and shrinks a shown, normal window so that its frame lies inside the available part of
    // its monitor (as far as its minimum size allows); once the frame is known.
    static void FitWindowToMonitor(QWidget *Form);
    // The first step of SetWindowSizeString.
    static TzqFormRect ParseWindowSizeString(const QString &Size);

    static QString GetListviewColumnString(const QTreeView *ListView);
    static QString GetStringgridColumnString(const QTableView *Grid);
    static QString GetDbGridColumnString(const QTableView *Grid);
    static bool SetListviewColumnString(QTreeView *ListView, const QString &Size);
    static bool SetStringgridColumnString(QTableView *Grid, const QString &Size);
    static bool SetDbGridColumnString(QTableView *Grid, const QString &Size);

    static qint32 GetPrimaryMonitorId();
    static qint32 GetMonitorId(qint32 MonitorNum);
    static QRect GetMonitorRect(qint32 MonitorNum);
    // True when the test ran.
    static bool GetFormVisibleStatus(const QWidget *Form, TzqVisibleStatus &VisibleStatus);
    static bool IsFormOnMonitor(const QWidget *Form, const TzqFormRect &Size);
    static qint32 GetFormMonitor(const QWidget *Form);
    // The number of exchanges made.
    static qint32 SortMenuItems(QMenu *MenuItem, qint32 StartIndex);
    // Enter handled in a key-down event makes no sound in an edit box here: nothing to remove.
    static void SupressBingSound(qint32 Key);
};

} // namespace zq
