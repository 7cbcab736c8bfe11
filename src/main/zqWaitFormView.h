#pragma once

// The wait window of long operations over the toolkit's form.
//
// Threads: the GUI thread.

#include "client/zqWindowHost.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

namespace zq {

class TWaitForm;

// The wait window of the toolkit.
class TzqWaitFormView : public dovra::TzqWaitWindow
{
public:
    // Shown centred on Window while it is visible.
    explicit TzqWaitFormView(QWidget *Window = nullptr);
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
    QPointer<QWidget> m_window;
};

} // namespace zq
