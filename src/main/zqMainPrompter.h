#pragma once

// The prompter, TzqMainPrompter: the program's window host with its dialogs (message boxes, the
// log-on window, the wait window, field history and alternatives, texts, notes and file names);
// beside it the adapters of the core's other view interfaces it needs (the wait window, the
// translation, the status bar and the launcher progress).
//
// Threads: the GUI thread.

#include "client/zqWindowHost.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

namespace zq {

class TzqAdvWinTaskbar;
class TzqStatusbar;
class TWaitForm;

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
    void ShowStackPage(const TIdType &) override {}
    void RepaintStack() override {}

    // The main window once it is there (what RepaintWindow redraws).
    QPointer<QWidget> Window;
};

// The system message box: the texts shown as plain text, above the box's owner.
[[nodiscard]] dovra::TzqModalResult ExecMessageBox(const dovra::TzqMessageBox &Box);

// The wait window of the toolkit.
class TzqWaitFormView : public dovra::TzqWaitWindow
{
public:
    TzqWaitFormView();
    ~TzqWaitFormView() override;
    void SetStayOnTop() override;
    void SetOperation(const QString &Text) override;
    qint32 Position() const override;
    void SetPosition(qint32 Value) override;
    void SetWaitText(const QString &Text) override;
    void SetStatus(const QString &Text) override;
    void SetBigStatus(const QString &Text) override;
    void ShowTransfer(const QString &Text, qint32 Position) override;
    void HideTransfer() override;
    void Show() override;
    bool IsVisible() const override;
    void Close() override;

    TWaitForm *Form() const { return m_form.get(); }

private:
    std::unique_ptr<TWaitForm> m_form;
};

// The status bar of the main window.
class TzqStatusBarAdapter : public dovra::TzqStatusBarView
{
public:
    explicit TzqStatusBarAdapter(TzqStatusbar *Bar) : m_bar(Bar) {}
    void SetItem(qint32 Column, const dovra::TzqStatusItem &Item) override;
    void Repaint() override;

private:
    TzqStatusbar *m_bar;
};

// Progress on the launcher button.
class TzqTaskbarAdapter : public dovra::TzqTaskbarView
{
public:
    explicit TzqTaskbarAdapter(TzqAdvWinTaskbar *Taskbar) : m_taskbar(Taskbar) {}
    void SetProgressState(dovra::TzqTaskbarState State) override;
    void SetProgressValue(qint32 Value, qint32 Max) override;

private:
    TzqAdvWinTaskbar *m_taskbar;
};

// The translation store's texts for the core.
class TzqTranslationAdapter : public dovra::TzqClientTranslation
{
public:
    explicit TzqTranslationAdapter(const zqTranslation::TzqTranslation *Translation)
        : m_translation(Translation)
    {}
    QString GetMetaTag(const QString &Tag, const QString &Default) override;
    QString GetFormattedTag(const QString &Tag, const QList<rtl::Variant> &Args) override;

private:
    const zqTranslation::TzqTranslation *m_translation;
};

} // namespace zq
