#pragma once

// One look for all windows: the program-wide default font (the style definition's font, else
// "Segoe UI" at 8 points), a font change over every window that leaves monospace fonts alone, and
// the window settings. The fonts the layouts name are mapped to fonts that ship with the system
// (DejaVu, Liberation) where the named family is not installed.
//
// The style definition "zqStyle.xml" (beside the program, else in the configuration folder) is a
// configuration string with FontName, FontSize, FontSizeDelta and PreserveFonts, read in this
// order up to the first that is missing or unreadable. It is read once, at the first use.
//
// Nothing here repaints windows when Alt reveals their accelerators: Qt draws the underlines
// itself, so there is no window message to watch as on themed Windows.
//
// Threads: the GUI thread.

#include "platform/rtl/Variant.h"

#include <QtCore/QString>
#include <QtGui/QFont>

#include <functional>

class QObject;
class QWidget;

namespace zq {

struct TzqCommonStyleDefinition
{
    QFont Font;
    QString PreserveFonts = QStringLiteral("Consolas,Courier,Courier New,Lucida Console");
    qint32 FontSizeDelta = 0;
};

struct TzqStyleDefinition
{
    TzqCommonStyleDefinition Common;
};

// Path, name, type (a QMetaType id) and value of one property.
using TzqPropertyCallBackProc =
    std::function<void(const QString &Path, const QString &Name, qint32 TypeKind, const rtl::Variant &Value)>;

class TzqStyler
{
public:
    TzqStyler() = delete;

    // The program-wide font object itself.
    static QFont &DefaultFont();
    static TzqStyleDefinition &StyleDefinition();
    // Every window's fonts but those named in PreserveFonts get FontName and grow by SizeDelta.
    static void ChangeFont(const QString &FontName, qint32 SizeDelta, const QString &PreserveFonts);
    // The window settings: panels paint their own background, page controls have tabs 24 high.
    static void UpdateForm(QWidget *Form);
    // With a style definition: ChangeFont with its values; then UpdateForm for every window.
    // Also runs once by itself at the application's first activation.
    static void Update();
    // Reports an object's properties to the callback, walking properties that hold objects.
    static void GetProperties(QObject *ProcessObj, const QString &RootObjectName, const QString &Path,
                              qint32 Level, bool ShowEvents, const TzqPropertyCallBackProc &CallBackProc);

    // The families the layouts name, mapped to installed ones; idempotent.
    static void InstallFontSubstitutes();
    // Reads the style definition again (tests, a changed file).
    static void ReloadStyleDefinition();
};

} // namespace zq
