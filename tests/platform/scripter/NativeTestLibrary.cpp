/*
 * Returns the library path that a compile-time macro supplies.
 */
#include "NativeTestLibrary.h"

namespace zq::test {

QString nativeTestLibrary()
{
    return QStringLiteral(ZQ_TEST_NATIVE_LIBRARY);
}

} // namespace zq::test
