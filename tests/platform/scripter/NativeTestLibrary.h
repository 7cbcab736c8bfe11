#pragma once

#include <QtCore/QString>

namespace zq::test {

// The full path of the tests' own small library (zqtest_native) that external declarations of
// scripts call into: zqtest_length(PAnsiChar): Int64, zqtest_negate(Int64): Int64,
// zqtest_half(Double): Double, zqtest_add(Integer, Integer): Integer, zqtest_name: PAnsiChar.
QString nativeTestLibrary();

} // namespace zq::test
