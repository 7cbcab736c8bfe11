#pragma once

// Every message the process logs while a capture lives, with the debug lines of the categories
// the rules name ("zq.sap.debug=true"): for tests that check what is logged and what never is.

#include <QtCore/QLoggingCategory>
#include <QtCore/QStringList>

#include <mutex>

namespace zq::test {

class LogCapture
{
public:
    explicit LogCapture(const QString &FilterRules)
    {
        QLoggingCategory::setFilterRules(FilterRules);
        std::lock_guard<std::mutex> lock(s_lock);
        s_lines.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            std::lock_guard<std::mutex> guard(s_lock);
            s_lines << text;
        });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QString all() const
    {
        std::lock_guard<std::mutex> lock(s_lock);
        return s_lines.join(u'\n');
    }

private:
    static inline std::mutex s_lock;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace zq::test
