#pragma once

// Internal to the client core; not an interface.

#include "client/zqDovraHelper.h"

#include "platform/rtl/Variant.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace zq::dovra {

struct TzqDovraTools::Private
{
    bool startPasswordRead = false;
    QString startPassword;
    // The open application's session is registered on the server: closing releases it, also after
    // an opening that failed half-way.
    bool appRegistered = false;
    // Calls queued to the GUI thread run only while the core lives.
    std::shared_ptr<char> alive = std::make_shared<char>();
    // A wait for recognition results is running (its event loop may call in again).
    bool recognitionWait = false;
    // Where an import interrupted by an expired session goes on: the prepared page files, the
    // sources to delete at the end and the next page to import; or the next document file.
    struct ImportProgress
    {
        bool prepared = false;
        qint32 base = 0;
        QStringList pages;
        QStringList sources;
        qint32 next = 0;
        // "name: why" of each page file left out because it cannot be read.
        QStringList unreadable;
    } import;
    qint32 nextDocument = 0;
    // Counts the enter handling of header fields, so a focus change that ran it is not repeated.
    quint64 fieldEnters = 0;
};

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
    explicit WaitFormCloser(TzqDovraTools &Core, bool Close = true) : m_core(Core), m_close(Close) {}
    ~WaitFormCloser()
    {
        if (m_close)
            m_core.CloseWaitForm();
    }
    WaitFormCloser(const WaitFormCloser &) = delete;
    WaitFormCloser &operator=(const WaitFormCloser &) = delete;

private:
    TzqDovraTools &m_core;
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
