#pragma once

// Small helpers that the parts of the client core share; not an interface.

#include "client/zqDovraZQT.h"
#include "client/zqStatusHost.h"
#include "client/zqWindowHost.h"

#include "platform/rtl/Variant.h"

#include <QtCore/QString>

namespace zq::dovra {

namespace detail {

// The program's keys: HKCU values and the HKLM settings of the core.
inline const QString kDovraKey = QStringLiteral("SOFTWARE\\talvo\\DOVRA\\");
inline const QString kSettingsKey = QStringLiteral("SOFTWARE\\talvo\\Dovra");
inline const QString kApplicationsKey = QStringLiteral("SOFTWARE\\talvo\\Dovra\\Applications\\");

// A number read from a setting: an integer as it is, a text that holds a whole number read;
// anything else gives Default with a log line naming the setting.
qint64 settingNumber(const rtl::Variant &Value, qint64 Default, const QString &Name);

// The hourglass (or another pointer) while it lives, through the window host when there is one.
class HourGlass
{
public:
    explicit HourGlass(TzqWindowHost *Host, Qt::CursorShape Shape = Qt::WaitCursor);
    ~HourGlass();
    HourGlass(const HourGlass &) = delete;
    HourGlass &operator=(const HourGlass &) = delete;

private:
    TzqWindowHost *m_host;
};

// The application counts as loading (progress goes to the wait window) while it lives.
class LoadingScope
{
public:
    explicit LoadingScope(TzqApplication &App) : m_app(App) { m_app.Loading = true; }
    ~LoadingScope() { m_app.Loading = false; }
    LoadingScope(const LoadingScope &) = delete;
    LoadingScope &operator=(const LoadingScope &) = delete;

private:
    TzqApplication &m_app;
};

// The wait window closes when it goes (when Close is set).
class WaitFormCloser
{
public:
    explicit WaitFormCloser(TzqStatusHost &Status, bool Close = true) : m_status(Status), m_close(Close) {}
    ~WaitFormCloser()
    {
        if (m_close)
            m_status.CloseWaitForm();
    }
    WaitFormCloser(const WaitFormCloser &) = delete;
    WaitFormCloser &operator=(const WaitFormCloser &) = delete;

private:
    TzqStatusHost &m_status;
    bool m_close;
};

// An id that is empty or blanks only.
[[nodiscard]] inline bool blankId(const TIdType &Id)
{
    return Id.toString().trimmed().isEmpty();
}

// A blob's extension as it may end a file name: empty, or a dot and up to ten letters or digits.
[[nodiscard]] bool isSafeExtension(const QString &Extension);

} // namespace detail

} // namespace zq::dovra
