#pragma once

// The user exits of index fields: a field's exit gets the mask's values (with a table field, its
// row's too) from the application's engine and gives the values it returns back to the mask,
// between the field's "EventOnUserexit" and "EventAfterUserexit" scripts. GUI thread only.

#include "client/zqDovraZQT.h"

#include "platform/rtl/Variant.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace zq::dovra {

class TzqIndexMask;
class TzqStatusHost;

// What the user exits need of the core that holds them: the event scripts of the field.
class TzqUserExitHost
{
public:
    virtual ~TzqUserExitHost() = default;
    virtual bool ExecuteEventScript(TzqEventScripter *EventScripter, const QByteArray &SubRoutine,
                                    const QList<rtl::Variant> &InputValues, QString &ErrorMessage,
                                    TzqScriptResources &Resources, const QString &Origin,
                                    bool DoCheckIndexMask, bool DoGetValuesFromIndexMask) = 0;
};

class TzqUserExits
{
public:
    // Allowed: set before "EventOnUserexit", which may clear it to keep the exit from running.
    TzqUserExits(TzqUserExitHost &Host, TzqStatusHost &Status, TzqApplication &App, TzqIndexMask &Mask,
                 bool &Allowed)
        : m_host(Host), m_status(Status), m_app(App), m_mask(Mask), m_allowed(Allowed)
    {}
    TzqUserExits(const TzqUserExits &) = delete;
    TzqUserExits &operator=(const TzqUserExits &) = delete;

    // FId: the field's index in its scheme; Row: the table row (header fields: unused). True when
    // the exit returned values; CallingFieldResult then holds the calling field's.
    bool ExecuteUserexit(qint32 FId, TzqWorkSpace WorkSpace, qint32 Row, QString &CallingFieldResult);
    bool ExecuteUserexit(qint32 FId, TzqWorkSpace WorkSpace, qint32 Row);

private:
    TzqUserExitHost &m_host;
    TzqStatusHost &m_status;
    TzqApplication &m_app;
    TzqIndexMask &m_mask;
    bool &m_allowed;
};

} // namespace zq::dovra
