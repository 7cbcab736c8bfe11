#pragma once

// What other processes hand to the running workstation: a SAP-side bridge asks for the export of
// the binding on view (a record on the hand-over socket, answered when the export has finished and
// its result file is written).
//
// Threads: the GUI thread.

#include "client/zqDovraHelper.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

namespace zq {

// The main window's steps the hand-over needs; an empty one does nothing.
struct TzqHandOverHooks
{
    // Opens the application of that queue id, no stack id; reports its own errors.
    std::function<void(const QString &QueueId)> LoadApplication;
    std::function<void()> CloseShownDocument;
    // The binding shown next after the one of that slot (the slot of an exported binding stays
    // free, so its neighbours are still found).
    std::function<void(qint32 AfterSlot)> ShowNextPossibleTack;
    std::function<void()> SetButtonStates;
    std::function<void()> SetTabStates;
    // An error that leaves a record's handling, as the application reports errors.
    std::function<void(const QString &Message)> ShowError;
    // Brings the window to the front (a second start of the program asks for it).
    std::function<void()> ShowApp;
};

class TzqHandOver
{
public:
    // The record kinds (dwData).
    static constexpr quint32 kSendData = 1;
    static constexpr quint32 kShowApp = 2;
    // The socket's channel name in the runtime folder.
    static QString ChannelName();

    explicit TzqHandOver(dovra::TzqDovraTools &Core);
    ~TzqHandOver();
    TzqHandOver(const TzqHandOver &) = delete;
    TzqHandOver &operator=(const TzqHandOver &) = delete;

    TzqHandOverHooks Hooks;

    // Starts the socket; false (logged) when it cannot listen.
    [[nodiscard]] bool Listen();
    QString SocketPath() const;
    // One record; its result for the sender (always 0). Raises what the handling raises (the socket
    // reports it through Hooks.ShowError).
    qint64 WMCopyData(quint32 DwData, const QByteArray &Data);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq
