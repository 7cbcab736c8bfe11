// Message boxes, the wait window, the status bar and transfer progress.

#include "client/Logging.h"
#include "client/zqDovraHelper.h"
#include "platform/rtl/RtlMath.h"

using namespace zq::rtl;

namespace zq::dovra {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Only these five combinations have a box of their own. Anything else, such as mbYes alone, gets a
// plain OK box.
TzqMessageButtons buttonsOf(const TzqMsgDlgButtons &buttons)
{
    if (buttons == TzqMsgDlgButtons{mbOK, mbCancel})
        return TzqMessageButtons::OKCancel;
    if (buttons == TzqMsgDlgButtons{mbYes, mbNo, mbCancel})
        return TzqMessageButtons::YesNoCancel;
    if (buttons == TzqMsgDlgButtons{mbYes, mbNo})
        return TzqMessageButtons::YesNo;
    if (buttons == TzqMsgDlgButtons{mbRetry, mbCancel})
        return TzqMessageButtons::RetryCancel;
    if (buttons == TzqMsgDlgButtons{mbOK, mbHelp})
        return TzqMessageButtons::OKHelp;
    return TzqMessageButtons::OK;
}

TzqMessageIcon iconOf(TzqMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return TzqMessageIcon::Warning;
    case mtError:
        return TzqMessageIcon::Error;
    case mtConfirmation:
        return TzqMessageIcon::Question;
    case mtInformation:
    case mtCustom:
        break;
    }
    return TzqMessageIcon::Information;
}

} // namespace

// Without a translation the tag itself shows in the text: STATUS_SCHEMES gives "METATAG
// STATUS_SCHEMES NOT FOUND!". GetMetaTag uses the caller's default instead.
QString TzqDovraTools::GetFormattedTag(const QString &Tag, const QList<Variant> &Args) const
{
    if (Translation)
        return Translation->GetFormattedTag(Tag, Args);
    return QStringLiteral("METATAG ") + Tag + QStringLiteral(" NOT FOUND!");
}

QString TzqDovraTools::GetMetaTag(const QString &Tag, const QString &Default) const
{
    return Translation ? Translation->GetMetaTag(Tag, Default) : Default;
}

// Shows a message box and returns the button pressed. The wait window goes first, since it is set
// to stay on top and could cover the box.
qint32 TzqDovraTools::zqShowMessage(const QString &MessageText, const QString &MessageDetails,
                                    TzqMsgDlgType DlgType, TzqMsgDlgButtons Buttons)
{
    CloseWaitForm();
    QString details = MessageDetails;
    // The trim takes away the line break when either part is empty. If both are empty, details
    // stays empty and the separator below is left out, together with the hint about the
    // administrator.
    if (DlgType == mtError)
        details = (details + kCrLf + YonxClient->GetLastHTTPErrorMessage()).trimmed();
    QString text = MessageText;
    if (!details.isEmpty()) {
        text += kCrLf + QStringLiteral("-------------------------------------------->>") + kCrLf + details;
        if (DlgType == mtError)
            text +=
                kCrLf + kCrLf +
                QStringLiteral("If this error occurs repeatedly, please contact your system administrator.");
    }
    TzqMessageBox box;
    box.Caption = OEMInfos.ProductName;
    box.Text = text;
    box.Icon = iconOf(DlgType);
    box.Buttons = buttonsOf(Buttons);
    box.Owner = MainWindowHandle();
    // With no window to ask in, the text goes to the log and the caller gets mrNone, which stands
    // for no button.
    if (!WindowHost) {
        qCWarning(lcClient).noquote() << "message without a window host:" << text;
        return mrNone;
    }
    return WindowHost->MessageBox(box);
}

qint32 TzqDovraTools::zqShowMessage(const QString &MessageItem, const QList<Variant> &Args,
                                    TzqMsgDlgType DlgType, TzqMsgDlgButtons Buttons)
{
    return zqShowMessage(GetFormattedTag(MessageItem, Args), QString(), DlgType, Buttons);
}

void TzqDovraTools::ShowMessage(const QString &MessageText, const QString &MessageDetails,
                                TzqMsgDlgType DlgType, TzqMsgDlgButtons Buttons)
{
    // The message event of the scan engine: the button does not matter there.
    (void)zqShowMessage(MessageText, MessageDetails, DlgType, Buttons);
}

// An empty text hides the item, a negative ImageIndex hides the image, and a negative Progress
// leaves the progress bar out. CloseWaitForm clears column 6 by passing all three.
void TzqDovraTools::SetStatusbarText(qint32 Column, const QString &Text, qint32 ImageIndex, double Progress)
{
    if (!WindowHost)
        return;
    TzqStatusItem item;
    item.Visible = !Text.isEmpty();
    item.Text = u' ' + Text;
    item.ImageIndex = ImageIndex;
    item.ImageVisible = ImageIndex >= 0;
    if (Progress >= 0) {
        item.Progress = qint32(DelphiRound(Progress));
        item.ProgressVisible = true;
    }
    WindowHost->ShowStatusItem(Column, item);
}

void TzqDovraTools::SetWaitFormText(const QString &Status, double Progress, const QString &Operation,
                                    const QString &BigStatus)
{
    // Operation "Import", Status "reading" and BigStatus "3/5" give "Import - reading (3/5)". This
    // joined line serves the log and the status bar; the wait window gets the parts one by one.
    QString line = Operation.isEmpty() ? Status : Operation + QStringLiteral(" - ") + Status;
    if (!BigStatus.isEmpty())
        line += QStringLiteral(" (") + BigStatus + u')';
    DevLog->Add(Variant(QStringLiteral("USRINF: ") + line), zqLog_Trace);

    // A batch run without ShowBatchWindow reports in the status bar; in all other cases the wait
    // window is used.
    if (!BatchOperationActive || ActiveApplication.Options.ShowBatchWindow) {
        // Made on first use. If the host returns no window, the next call tries again.
        if (!WaitForm && WindowHost) {
            WaitForm = WindowHost->CreateWaitWindow();
            if (WaitForm)
                WaitForm->SetStayOnTop();
        }
        if (WaitForm) {
            if (!Operation.isEmpty())
                WaitForm->SetOperation(Operation);
            // A Progress of -1 or less leaves the bar where it is. The window and the taskbar
            // change only when the rounded value does: a step from 10.2 to 10.4 stays at 10 and
            // touches neither.
            if (Progress > -1 && qint32(DelphiRound(Progress)) != WaitForm->Position()) {
                WaitForm->SetPosition(qint32(DelphiRound(Progress)));
                if (AdvWinTaskbar) {
                    AdvWinTaskbar->SetProgressState(TzqTaskbarState::Normal);
                    AdvWinTaskbar->SetProgressValue(qint32(DelphiRound(Progress)), 100);
                }
            }
            if (zqTransMan)
                WaitForm->SetWaitText(
                    GetMetaTag(QStringLiteral("PLEASEWAIT"), QStringLiteral("Please wait...")));
            WaitForm->SetStatus(Status);
            WaitForm->SetBigStatus(BigStatus);
            WaitForm->HideTransfer();
            WaitForm->Show();
        }
    } else {
        // Closing comes first because it empties column 6, which the next line fills.
        CloseWaitForm();
        SetStatusbarText(6, line, -1, Progress);
    }
    if (WindowHost) {
        WindowHost->ProcessMessages();
        WindowHost->ProcessMessages();
    }
}

// May be called with no window open. The taskbar state and status column 6 are reset in any case,
// as a batch run may have written there without a window.
void TzqDovraTools::CloseWaitForm()
{
    if (WaitForm) {
        WaitForm->Close();
        WaitForm.reset();
    }
    if (AdvWinTaskbar)
        AdvWinTaskbar->SetProgressState(TzqTaskbarState::None);
    SetStatusbarText(6, QString(), -1, -1);
}

void TzqDovraTools::YonxHTTPWorkEvent(double Progress, qint64 WorkCount, const QString &Info)
{
    // Transfer progress appears only in a wait window that is already visible; it never opens one.
    // The next SetWaitFormText hides it again.
    if (!WaitForm || !WaitForm->IsVisible())
        return;
    WaitForm->ShowTransfer(QString::number(WorkCount) + QStringLiteral(" byte (HTTP ") + Info + u')',
                           qint32(DelphiRound(Progress)));
    if (WindowHost)
        WindowHost->ProcessMessages();
}

} // namespace zq::dovra
