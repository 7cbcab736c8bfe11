#pragma once

// The prompter, TzqMainPrompter: the program's window host with its dialogs (message boxes, the
// log-on window, the wait window, field history and alternatives, texts, notes and file names).
//
// Threads: the GUI thread.

#include "client/zqWindowHost.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

namespace zq {

namespace zqTranslation {
class TzqTranslation;
}

// The core's window host over the toolkit's windows.
class TzqMainPrompter : public dovra::TzqWindowHost
{
public:
    dovra::TzqModalResult MessageBox(const dovra::TzqMessageBox &Box) override;
    // The log-on window with the request's server, user and password filled in. A password handed
    // to the program (never on its command line) logs on at once; a failure leaves the window open.
    bool LogOn(const dovra::TzqLogonRequest &Request, dovra::TzqLogonResult &Result) override;
    std::unique_ptr<dovra::TzqWaitWindow> CreateWaitWindow() override;
    void ProcessMessages() override;
    bool ChooseFromHistory(dovra::TzqHistoryChoice &Choice) override;
    qint32 ChooseAlternative(const dovra::TzqAlternativesChoice &Choice) override;
    bool AskText(dovra::TzqTextRequest &Request) override;
    bool EditNote(dovra::TzqNoteRequest &Request) override;
    QStringList AskOpenFileNames(const dovra::TzqFileRequest &Request) override;
    QString AskSaveFileName(const dovra::TzqFileRequest &Request) override;
    void RepaintWindow(bool Now) override;
    // Without the main window in front of it there are no views to drive: only the pointer is set.
    void ShowPage(const TIdType &) override {}
    void ClosePage() override {}
    void RepaintPage(const TIdType &) override {}
    void ShowZone(qint32, const TRelRect &, bool) override {}
    void ShowPreview(const QString &, qint32) override {}
    void RefreshStates() override {}
    void DisableDesktop() override {}
    void EnableDesktop() override {}
    void OverrideCursor(Qt::CursorShape Shape) override;
    void RestoreCursor() override;
    void PrepareScanView(bool) override {}
    void RestoreScanView() override {}
    void ShowListPage(TzqWorkStack, qint32) override {}
    void RepaintStack() override {}
    std::optional<QPoint> ListRowPosition(TzqWorkStack, qint32) override { return std::nullopt; }
    void RefreshBindings() override {}
    void ShowHeldZones() override {}
    void HideHeldZones() override {}
    QWidget *DropTarget() override { return nullptr; }
    QWidget *DialogOwner() override { return nullptr; }
    QWidget *MaskCanvas() override { return nullptr; }
    void FocusMaskPanel() override {}
    void AddAddinButton(TzqWorkStack, QWidget *) override {}
    QPixmap SmallImage(qint32) override { return {}; }
    void ShowStatusItem(qint32, const dovra::TzqStatusItem &) override {}

    // The main window once it is there (what RepaintWindow redraws).
    QPointer<QWidget> Window;
    // The program's translation, loaded by the main window; the field-history window is
    // translated from it. Not owned.
    zqTranslation::TzqTranslation *Translation = nullptr;
};

// The system message box: the texts shown as plain text, above the box's owner.
[[nodiscard]] dovra::TzqModalResult ExecMessageBox(const dovra::TzqMessageBox &Box);

} // namespace zq
