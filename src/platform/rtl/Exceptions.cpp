#include "platform/rtl/Exceptions.h"

namespace zq::rtl {

const char *Exception::what() const noexcept
{
    if (m_what.empty())
        m_what = (ClassName() + QStringLiteral(": ") + Message).toStdString();
    return m_what.c_str();
}

} // namespace zq::rtl
