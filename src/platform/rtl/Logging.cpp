/*
 * Turns the exception being handled into text by rethrowing it and sorting it by type, and logs
 * that text under the place of the catch block that asked.
 */
#include "platform/rtl/Logging.h"

#include "platform/rtl/Exceptions.h"

#include <exception>

namespace zq::rtl {

Q_LOGGING_CATEGORY(lcRtl, "zq.rtl")

QString caughtReason()
{
    try {
        // Without an exception being handled, this rethrow ends the program.
        throw;
    } catch (const Exception &e) {
        return e.ClassName() + QStringLiteral(": ") + e.Message;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        ZQ_LOG_CAUGHT(lcRtl);
        return QStringLiteral("unknown exception");
    }
}

void logCaught(const QLoggingCategory &category, const char *file, int line, const char *function)
{
    const QString reason = caughtReason();
    QMessageLogger(file, line, function).warning(category).noquote() << "caught and handled:" << reason;
}

} // namespace zq::rtl
