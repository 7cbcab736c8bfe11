/*
 * Runs a loop on its own thread that looks for flagged applications in the user's registry and
 * announces them together. About once a minute a scan collects their keys and the message; every
 * pass then checks whether a notice is due. Once one is, the keys are marked as notified and the
 * callback gets the text.
 */
#include "main/zqStatusThread.h"

#include "platform/rtl/StringList.h"
#include "system/zqRegistry.h"

#include <chrono>

using namespace zq::rtl;

namespace zq {

namespace {

const QString kNotifyApplicationsKey = QStringLiteral("SOFTWARE\\talvo\\Dovra\\Applications");

} // namespace

TzqStatusThread::TzqStatusThread() = default;

TzqStatusThread::~TzqStatusThread()
{
    // The loop uses members that are destroyed before m_thread, so it has to end here, ahead of
    // their destruction.
    Terminate();
}

void TzqStatusThread::Start()
{
    // Cleared so that the loop can run again after Terminate, which has to come before a second
    // Start.
    m_terminated = false;
    m_thread = std::jthread([this] { Execute(); });
}

void TzqStatusThread::Terminate()
{
    m_terminated = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TzqStatusThread::Execute()
{
    // One day back, so the ten-minute limit in Pass does not hold up the first notice.
    LastStatusMessage = Now() - 1.0;
    for (qint64 pass = 0; !m_terminated; ++pass) {
        (void)Pass(pass, Now());
        // Termination is looked at ten times a second, the loop's pace stays one pass a second.
        for (int i = 0; i < 10 && !m_terminated; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool TzqStatusThread::Pass(qint64 Pass, TDateTime Now)
{
    if (Pass != 0 && Pass % 60 == 0) {
        TStringList keys;
        (void)TzqRegistry::GetSubKeys(registry::HKEY_CURRENT_USER, kNotifyApplicationsKey, keys);
        m_message.clear();
        m_count = 0;
        m_keys.clear();
        for (qint32 i = 0; i < keys.Count(); ++i) {
            const QString key = kNotifyApplicationsKey + u'\\' + keys.Get(i);
            const bool notify = TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, key,
                                                      QStringLiteral("Notify"), Variant(false))
                                    .toBoolean();
            const bool notified = TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, key,
                                                        QStringLiteral("Notified"), Variant(false))
                                      .toBoolean();
            if (!notify || notified)
                continue;
            // With eight flagged applications the text lists five and one "...", but all eight
            // keys are kept for marking.
            ++m_count;
            m_keys << key;
            if (m_count <= 5)
                m_message += QChar(char16_t(149)) + u' ' +
                             TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, key,
                                                   QStringLiteral("DisplayName"), Variant(QString()))
                                 .toString() +
                             QStringLiteral("\r\n");
            else if (m_count == 6)
                m_message += QStringLiteral("...");
        }
    }
    // TDateTime counts in days: a difference of 0.01 is 14.4 minutes and lets a notice through.
    // Before ten minutes have passed the result stays pending, until the next scan replaces it.
    const double minutes = (Now.value() - LastStatusMessage.value()) * 24 * 60;
    if (minutes < 10 || m_count <= 0)
        return false;
    // Only the applications this scan counted are marked: one flagged after the scan is announced
    // at the next one, not silently dropped.
    for (const QString &key : std::as_const(m_keys)) {
        (void)TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, key, QStringLiteral("Notify"),
                                    Variant(false));
        (void)TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, key, QStringLiteral("Notified"),
                                    Variant(true));
    }
    // Emptied so that the following passes do not announce the same applications again.
    m_keys.clear();
    m_count = 0;
    StatusMessage = m_message.trimmed();
    LastStatusMessage = Now;
    // This call is made on the loop's thread, so the callback itself has to pass the text on to
    // the GUI thread.
    if (ShowNewDocumentBalloon)
        ShowNewDocumentBalloon(StatusMessage);
    return true;
}

} // namespace zq
