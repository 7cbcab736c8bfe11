#include "platform/rtl/StringList_impl.h"

template class TStringsT<QString>;
template class TStringListT<QString>;
template class TStringsT<QByteArray>;
template class TStringListT<QByteArray>;
