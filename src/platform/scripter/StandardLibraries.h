#pragma once

// The engine's standard libraries. An engine made with its standard libraries
// adds all five in this order; a host that sets an engine up itself adds them
// with Engine::AddLibrary.

#include "platform/scripter/ScriptLibrary.h"

#include <memory>

namespace zq::scripter {

// TObject's descendants scripts use: TStrings and TStringList (the run-time layer's
// lists), TList, TStream, TMemoryStream, TStringStream, TFileStream; units Classes, Contnrs.
std::unique_ptr<Library> ClassesLibrary();
// Unit Types (its records are not script types here).
std::unique_ptr<Library> TypesLibrary();
// Unit Windows: what has a meaning on this system; the rest is named as unavailable,
// so that a script using it fails to compile with the reason.
std::unique_ptr<Library> WindowsLibrary();
// Units SysUtils, StrUtils, Math, DateUtils: text, conversion, date, file-name and file routines.
std::unique_ptr<Library> DelphiSystemLibrary();
// Units System and Variants: arithmetic routines, random numbers, variants and variant arrays.
std::unique_ptr<Library> SystemLibrary();

} // namespace zq::scripter
