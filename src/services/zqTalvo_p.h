#pragma once

// Internals shared by the installation environment's sources: the registry reads with their
// scopes and the path rule for stored folder names.

#include "platform/rtl/Variant.h"

#include <QtCore/QString>

namespace zq {

namespace services_p {

// A value of the brand-wide key in HKLM alone; Default when absent or unreadable.
rtl::Variant MachineValue(const QString &Name, const rtl::Variant &Default);
// HKLM with Default, then HKCU with the machine's result as its default.
rtl::Variant UserOverMachineValue(const QString &Name, const rtl::Variant &Default);
// The stored value as a Boolean ("True"/"False" words or a number); False when unreadable.
bool VariantIsTrue(const rtl::Variant &Value);
// Trimmed, "\" as "/", one "/" appended unless empty.
QString NormalizeFolder(const QString &Folder);
// The folder of the running program file, with a trailing "/".
QString ProgramFolder();

} // namespace services_p

} // namespace zq
