/*
 * Receives records from other processes over a local socket and acts on them in the GUI thread.
 * Listen wraps WMCopyData, which either shows the window or decodes an XML payload, stores its SAP
 * values in the core and, for the export task, runs the export. If the needed work queue is not
 * the open one, it is opened and the sender gets a result file instead of an export. After an
 * export the binding is closed, taken from the list and deleted, and the view moves on.
 */
#include "main/zqHandOver.h"

#include "main/Logging.h"

#include "client/zqDovraList.h"
#include "platform/os/CopyData.h"
#include "platform/rtl/Exceptions.h"
#include "system/zqConfigTools.h"
#include "system/zqRegistry.h"

#include <QtCore/QtEndian>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

namespace {

const QString kHandOverSAPExportTask = QStringLiteral("ZQSAPOLEEXPORT");

void handOverTrace(TzqDovraTools &Core, const QString &Line)
{
    if (Core.DevLog)
        Core.DevLog->Add(Variant(Line), zqLog_Trace);
}

// The payload as UTF-16 of at most Data.size() / 2 characters; a terminating zero ends it earlier.
QString handOverPayloadText(const QByteArray &Data)
{
    // Integer division drops an odd last byte: 5 bytes give 2 characters.
    const qsizetype units = Data.size() / 2;
    QString text;
    text.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        // Read byte-wise as little endian, so neither the buffer's alignment nor the machine's
        // byte order matters.
        const char16_t unit = qFromLittleEndian<char16_t>(Data.constData() + 2 * i);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

} // namespace

struct TzqHandOver::Private
{
    explicit Private(TzqDovraTools &Core) : core(Core) {}
    TzqDovraTools &core;
    // Declared after core and so destroyed before it; its callback uses this object, which is why
    // the hand-over cannot be copied.
    os::CopyDataServer server;
};

QString TzqHandOver::ChannelName()
{
    return QStringLiteral("zqdovra");
}

TzqHandOver::TzqHandOver(TzqDovraTools &Core) : d(std::make_unique<Private>(Core)) {}

// Defined here, where Private is complete; the unique_ptr cannot delete it from the header.
TzqHandOver::~TzqHandOver() = default;

QString TzqHandOver::SocketPath() const
{
    return d->server.SocketPath();
}

bool TzqHandOver::Listen()
{
    return d->server.Listen(ChannelName(), [this](quint32 DwData, const QByteArray &Data) -> qint64 {
        // Nothing raised may cross the event loop: it is reported here, as the application reports
        // errors, and the sender is answered all the same.
        try {
            return WMCopyData(DwData, Data);
        } catch (const Exception &e) {
            qCWarning(lcMain) << "hand-over failed:" << e.Message;
            if (Hooks.ShowError)
                Hooks.ShowError(e.Message);
        } catch (const std::exception &e) {
            qCWarning(lcMain) << "hand-over failed:" << e.what();
            if (Hooks.ShowError)
                Hooks.ShowError(QString::fromUtf8(e.what()));
        }
        return 0;
    });
}

qint64 TzqHandOver::WMCopyData(quint32 DwData, const QByteArray &Data)
{
    TzqDovraTools &core = d->core;
    handOverTrace(core, QStringLiteral("received message WMCopyData with size of ") +
                            QString::number(Data.size()) + QStringLiteral(" byte"));
    if (DwData == kShowApp) {
        handOverTrace(core, QStringLiteral("received message WMsg_dwData_ShowApp"));
        if (Hooks.ShowApp)
            Hooks.ShowApp();
        return 0;
    }
    if (DwData != kSendData)
        return 0;
    handOverTrace(core, QStringLiteral("received message WMsg_dwData_SendData"));
    const QString text = handOverPayloadText(Data);
    handOverTrace(core, text);
    TzqConfigTools config;
    QString root;
    // Raised before the SAP options are touched, so an unreadable record leaves the values of the
    // previous one in place.
    if (!config.ParseConfigString(config.ConfigList, text.toUtf8(), root, false))
        throw Exception(QStringLiteral("config xml parser exception (") + config.Message + u')');
    const auto entry = [&](const QString &Name) { return config.GetConfigParam(Name).toString(); };
    const QString task = entry(QStringLiteral("Task"));
    dovra::TzqSAPOptions &sap = core.SAPOptions;
    // Stored for each parsed record, even when its task is not the export and the method returns
    // just below.
    sap.User = entry(QStringLiteral("SAPUserId"));
    sap.LogicalSystemName = entry(QStringLiteral("LogicalSystemName"));
    sap.Repository = entry(QStringLiteral("ContentRepository"));
    sap.Language = entry(QStringLiteral("SAPLanguage"));
    sap.WorkId = entry(QStringLiteral("WorkId"));
    sap.ResultXML = entry(QStringLiteral("ResultXML"));
    handOverTrace(core, QStringLiteral("task is ") + task);
    if (task != kHandOverSAPExportTask)
        return 0;

    // Refreshes buttons and tabs on each way out from here on, early returns and exceptions
    // included.
    struct States
    {
        const TzqHandOverHooks &hooks;
        ~States()
        {
            if (hooks.SetButtonStates)
                hooks.SetButtonStates();
            if (hooks.SetTabStates)
                hooks.SetTabStates();
        }
    } states{Hooks};
    try {
        const TIdType queueId =
            core.WithSession([&] { return core.YonxClient->GetSAPQueueId(sap.User, sap.LogicalSystemName); });
        // Both ids are compared as trimmed text. On a mismatch nothing is exported: the queue is
        // opened, result 1 is written and this record is finished.
        if (!core.ActiveApplication.Active ||
            queueId.toString().trimmed() != core.ActiveApplication.YonxApplication.Id.toString().trimmed()) {
            try {
                if (Hooks.LoadApplication)
                    Hooks.LoadApplication(queueId.toString().trimmed());
            } catch (const Exception &e) {
                // Opening reports its own errors; the bridge is told to send again all the same.
                qCWarning(lcMain) << "opening the SAP work queue failed:" << e.Message;
            }
            (void)core.CreateSAPOLEResultXML(1, QString(), QString());
            return 0;
        }
    } catch (const Exception &e) {
        // The bridge waits for its file: a failed look-up is a failed export.
        (void)core.CreateSAPOLEResultXML(2, QString(), e.Message);
        throw;
    }

    handOverTrace(core, QStringLiteral("SAP export..."));
    // Stays -1 unless SAPExport names the slot of the exported binding; without a slot there is
    // nothing to remove.
    qint32 exported = -1;
    if (!core.SAPExport(exported))
        return 0;
    handOverTrace(core, QStringLiteral("SAP export successful"));
    if (exported < 0)
        return 0;
    TIdType tackId;
    {
        // The id is copied out under the lock and the lock is released at the block's end, before
        // the steps below change the bindings.
        ReadLock lock(core.TackLock);
        if (exported >= core.Tacks.size())
            return 0;
        tackId = core.Tacks.at(exported).Id;
    }
    TzqDovraList *list = core.ComponentPool.BindingsListView;
    // The row is looked up while the binding still exists, and the deletion comes last; -1 means
    // that the list does not show it.
    const qint32 row = TzqDovraTools::GetTackListViewItem(tackId, list);
    (void)core.CloseTack(tackId, list, true);
    if (row >= 0)
        RemoveListItem(list, row);
    core.DeleteTack(tackId, false, false);
    core.RefreshTacksIndex();
    // The view needs a successor only when it shows bindings. The search starts from the exported
    // slot; with no binding left, the index mask is prepared anew.
    if (core.ActiveApplication.View.ActiveWorkStack == TzqWorkStack::zqWS_Tacks) {
        if (Hooks.CloseShownDocument)
            Hooks.CloseShownDocument();
        if (core.GetTackCount() > 0) {
            if (Hooks.ShowNextPossibleTack)
                Hooks.ShowNextPossibleTack(exported);
        } else {
            core.PrepareIndexMask(false);
        }
    }
    return 0;
}

} // namespace zq
