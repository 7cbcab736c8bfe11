/*
 * Turns exceptions into text: what() joins class name and message, while exceptionMessage() gives
 * the bare message for this hierarchy.
 */
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ExceptionText.h"

#include "platform/rtl/Logging.h"

namespace zq::rtl {

const char *Exception::what() const noexcept
{
    // Stored in the object because the returned pointer must stay valid after the call.
    if (m_what.empty())
        m_what = (ClassName() + QStringLiteral(": ") + Message).toStdString();
    return m_what.c_str();
}

QString exceptionMessage(std::exception_ptr error)
{
    // Rethrowing is how the type behind the pointer is found; error must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return exceptionMessage(e);
    } catch (...) {
        qCWarning(lcRtl) << "an exception without a text";
        return QStringLiteral("unknown exception");
    }
}

QString exceptionMessage(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Exception *>(&error))
        return own->Message;
    return QString::fromLocal8Bit(error.what());
}

} // namespace zq::rtl
