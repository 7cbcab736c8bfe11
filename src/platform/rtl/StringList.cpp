/*
 * Compiles both list templates once for each line type, here alone.
 */
#include "platform/rtl/StringList_impl.h"

namespace zq::rtl {

template class TStringsT<QString>;
template class TStringListT<QString>;
template class TStringsT<QByteArray>;
template class TStringListT<QByteArray>;

} // namespace zq::rtl
