#pragma once

// Not interface: the engine's standard libraries.

#include "platform/scripter/Scripter.h"

namespace zq::scripter::detail {

// System, the Delphi system routines, Classes, Types and the Windows library's
// meaningful part, in that order.
void AddStandardLibraries(Engine &engine);

// Delphi's Format and FormatFloat.
QString FormatText(const QString &fmt, const QList<rtl::Variant> &args);
QString FormatFloatText(const QString &format, double value);

std::unique_ptr<Library> MakeSystemLibrary();
std::unique_ptr<Library> MakeClassesLibrary();
std::unique_ptr<Library> MakeWindowsLibrary();

} // namespace zq::scripter::detail
