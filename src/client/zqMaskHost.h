#pragma once

// What the index mask needs of the core that holds it, and nothing more: the open application's
// record, the window's parts its controls go into, the status bar and messages, the event scripts,
// and the remote-query client. The core implements it; the mask's files include no other core header.
// GUI thread only.

#include "client/zqDovraZQT.h"
#include "client/zqWindowHost.h"

#include "platform/rtl/Variant.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

namespace zq {
class TzqDevLog;
class TzqRemoteQuery;
} // namespace zq

namespace zq::dovra {

class TzqMaskHost
{
public:
    virtual ~TzqMaskHost() = default;

    // ---- The application's record and the window's controls ----

    // The open application: its schemes, header and table fields, add-ins, options and view.
    [[nodiscard]] virtual TzqApplication &MaskApplication() = 0;
    [[nodiscard]] virtual const TzqApplication &MaskApplication() const = 0;
    // The table grid the window lends (may be null).
    [[nodiscard]] virtual TzqComponentPool &MaskComponents() = 0;
    [[nodiscard]] virtual const TzqComponentPool &MaskComponents() const = 0;
    // Where the mask's controls go; null where there is no window.
    [[nodiscard]] virtual QWidget *MaskCanvas() = 0;
    // An add-in's button onto the window's add-in bar of its work stack (see TzqWindowHost).
    virtual void AddAddinButton(TzqWorkStack Bar, QWidget *Button) = 0;
    // The window's small picture Index; null where there is none.
    [[nodiscard]] virtual QPixmap SmallImage(qint32 Index) = 0;
    // The focus off the mask's fields, onto its panel while that is shown.
    virtual void FocusMaskPanel() = 0;
    // The user's language, which picks the selection lists' texts.
    [[nodiscard]] virtual QString MaskLanguage() const = 0;
    // The language the program is set to (the "%langcode" placeholder).
    [[nodiscard]] virtual QString SettingsLanguage() const = 0;
    // The date format of the queue server and the user logged on to it.
    [[nodiscard]] virtual QString ServerDateFormat() const = 0;
    [[nodiscard]] virtual QString LogonUserName() const = 0;
    // The scanner profile the scan engine works with (the "%scanprofile_..." placeholders).
    [[nodiscard]] virtual const TzqScannerProfile &ScanProfileInUse() const = 0;
    // Whether the window draws its buttons themed (then they are not flat).
    [[nodiscard]] virtual bool ThemeActive() const = 0;
    // Whether a batch operation runs (field messages stay off the status bar then).
    [[nodiscard]] virtual bool BatchRunning() const = 0;
    // A key pressed in the mask, counted for this hour.
    virtual void CountKeyPress() = 0;
    [[nodiscard]] virtual qint32 GetHeaderFieldSchemeFId(const QString &TechName) const = 0;
    [[nodiscard]] virtual qint32 GetTableFieldSchemeFId(const QString &TechName) const = 0;

    // ---- Status, messages and the window ----

    [[nodiscard]] virtual TzqDevLog &MaskLog() = 0;
    virtual void SetStatusbarText(qint32 Column, const QString &Text, qint32 ImageIndex, double Progress) = 0;
    virtual void SetWaitFormText(const QString &Status, double Progress = -1, const QString &Operation = {},
                                 const QString &BigStatus = {}) = 0;
    [[nodiscard]] virtual QString GetFormattedTag(const QString &Tag,
                                                  const QList<rtl::Variant> &Args = {}) const = 0;
    virtual qint32 zqShowMessage(const QString &MessageText, const QString &MessageDetails,
                                 TzqMsgDlgType DlgType, TzqMsgDlgButtons Buttons) = 0;
    virtual void ShowMessage(const QString &MessageText, const QString &MessageDetails, TzqMsgDlgType DlgType,
                             TzqMsgDlgButtons Buttons) = 0;
    // Lets the window handle its pending events while the mask is being built.
    virtual void ProcessMessages() = 0;
    // The window shows a zone of a page (ExactSize: the trained zone in twips).
    virtual void ShowZone(qint32 Page, const TRelRect &Zone, bool ExactSize) = 0;
    // The window brings its commands and views up to date (after a check, or when the mask holds
    // changes now).
    virtual void RefreshWindow() = 0;
    virtual void ShowFieldHistory(qint32 FieldId) = 0;
    virtual void ShowFieldAlternatives(qint32 FieldId) = 0;
    // The training state of the fields back to untrained.
    virtual void ResetFieldTraining() = 0;

    // ---- Scripts ----

    // The holder of a field's, column's or add-in's script (raises the script's compile error).
    [[nodiscard]] virtual std::shared_ptr<TzqEventScripter>
    MaskScript(TzqScriptType Type, const QString &Name, const QByteArray &Script) = 0;
    // The recognition script goes with the mask's scripts.
    virtual void ReleaseRecognitionScript() = 0;
    virtual void ExecuteFieldScripts(const QString &EventName) = 0;
    virtual bool ExecuteEventScript(TzqEventScripter *EventScripter, const QByteArray &SubRoutine,
                                    const QList<rtl::Variant> &InputValues, QString &ErrorMessage,
                                    TzqScriptResources &Resources, const QString &Origin,
                                    bool DoCheckIndexMask, bool DoGetValuesFromIndexMask) = 0;
    virtual bool ExecuteUserexit(qint32 FId, TzqWorkSpace WorkSpace, qint32 Row) = 0;
    // As above; CallingFieldResult gets what the exit returned for the field that called it.
    virtual bool ExecuteUserexit(qint32 FId, TzqWorkSpace WorkSpace, qint32 Row,
                                 QString &CallingFieldResult) = 0;
    // Whether a user exit's library at Path carries Hash, the only one that may be loaded.
    [[nodiscard]] virtual bool UserexitLibraryMatches(const QString &Path, const QByteArray &Hash) const = 0;

    // ---- Remote query ----

    // The client of the remote queries of selection lists; null before the first log-on.
    [[nodiscard]] virtual TzqRemoteQuery *MaskRemoteQuery() = 0;
};

namespace detail {

// A flag as the developer log writes it.
[[nodiscard]] inline QString flagText(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace detail

} // namespace zq::dovra
