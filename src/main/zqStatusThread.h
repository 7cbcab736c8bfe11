#pragma once

// The status thread announces new documents that another program of the product line flagged in
// the user's registry.
//
// Threads: its own loop touches only the registry and its own fields; the notice is shown through
// a queued call to the GUI thread.

#include "platform/rtl/DateTime.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <thread>

namespace zq {

// Polls the user's registry for applications flagged with new documents and announces them.
class TzqStatusThread
{
public:
    // Runs Notice on the GUI thread with the text of the flagged applications.
    using TNotice = std::function<void(const QString &StatusMessage)>;

    TzqStatusThread();
    ~TzqStatusThread(); // asks the loop to end and waits for it
    TzqStatusThread(const TzqStatusThread &) = delete;
    TzqStatusThread &operator=(const TzqStatusThread &) = delete;

    rtl::TDateTime LastStatusMessage;
    QString StatusMessage;
    // The balloon step; set before Start.
    TNotice ShowNewDocumentBalloon;

    void Start();
    void Terminate();
    // One pass of the loop (Pass counts from 0; the registry is read on every 60th pass but the
    // first); true when a notice was due. Now is the pass's time.
    bool Pass(qint64 Pass, rtl::TDateTime Now);

private:
    void Execute();
    std::atomic<bool> m_terminated{false};
    std::jthread m_thread;
    qint32 m_count = 0;
    QString m_message;
    QStringList m_keys;
};

} // namespace zq
