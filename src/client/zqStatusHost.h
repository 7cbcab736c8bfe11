#pragma once

// What a part of the client needs to tell the operator how it goes: the developer log, the status
// bar, the wait window, translated texts, message boxes and the window host. The core implements
// it. GUI thread only.

#include "client/zqDovraZQT.h"
#include "client/zqWindowHost.h"

#include "platform/rtl/Variant.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace zq {
class TzqDevLog;
} // namespace zq

namespace zq::dovra {

class TzqStatusHost
{
public:
    virtual ~TzqStatusHost() = default;

    [[nodiscard]] virtual TzqDevLog &TraceLog() = 0;
    // The window's host; null while no window is there.
    [[nodiscard]] virtual TzqWindowHost *Window() const = 0;
    virtual void SetStatusbarText(qint32 Column, const QString &Text, qint32 ImageIndex, double Progress) = 0;
    virtual void SetWaitFormText(const QString &Status, double Progress = -1, const QString &Operation = {},
                                 const QString &BigStatus = {}) = 0;
    virtual void CloseWaitForm() = 0;
    [[nodiscard]] virtual QString GetFormattedTag(const QString &Tag,
                                                  const QList<rtl::Variant> &Args = {}) const = 0;
    // The text of a tag, else Default.
    [[nodiscard]] virtual QString GetMetaTag(const QString &Tag, const QString &Default) const = 0;
    virtual qint32 zqShowMessage(const QString &MessageText, const QString &MessageDetails,
                                 TzqMsgDlgType DlgType, TzqMsgDlgButtons Buttons) = 0;
};

} // namespace zq::dovra
