#pragma once

// Not interface: the engine's standard libraries.

#include "platform/scripter/Scripter.h"

namespace zq::scripter::detail {

// Classes, Types, Windows, the Delphi system routines and System, in that order.
void AddStandardLibraries(Engine &engine);

// Delphi's Format and FormatFloat. With a core, the text is held to its value limit as it grows.
QString FormatText(const QString &fmt, const QList<rtl::Variant> &args, EngineCore *core = nullptr);
QString FormatFloatText(const QString &format, double value);

} // namespace zq::scripter::detail
