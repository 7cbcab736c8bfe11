/*
 * Drives the toolkit's wait form, which it creates and owns, by passing each text and position
 * straight to the matching widget. The form starts without its transfer widgets; ShowTransfer
 * brings them up and HideTransfer takes them away again. Nothing is visible before Show.
 */
#include "main/zqWaitFormView.h"

#include "ui/WaitUnit.h"

#include <QtWidgets/QLabel>

namespace zq {

TzqWaitFormView::TzqWaitFormView(QWidget *Window) : m_form(std::make_unique<TWaitForm>()), m_window(Window)
{
    m_form->PercentLabel->hide();
    m_form->TrafficProgressBar->hide();
}

TzqWaitFormView::~TzqWaitFormView() = default;

void TzqWaitFormView::SetStayOnTop()
{
    // Qt hides a visible window when its flags change, so this belongs before Show.
    m_form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void TzqWaitFormView::SetOperation(const QString &Text)
{
    m_form->OperationLabel->setText(Text);
}

qint32 TzqWaitFormView::Position() const
{
    return m_form->MainProgressBar->Position();
}

void TzqWaitFormView::SetPosition(qint32 Value)
{
    m_form->MainProgressBar->SetPosition(Value);
}

void TzqWaitFormView::SetWaitText(const QString &Text)
{
    m_form->WaitLabel->setText(Text);
}

void TzqWaitFormView::SetStatus(const QString &Text)
{
    m_form->StatusLabel->setText(Text);
}

void TzqWaitFormView::SetBigStatus(const QString &Text)
{
    m_form->BigStatusLabel->setText(Text);
}

void TzqWaitFormView::ShowTransfer(const QString &Text, qint32 Position)
{
    m_form->PercentLabel->setText(Text);
    m_form->TrafficProgressBar->SetPosition(Position);
    m_form->PercentLabel->show();
    m_form->TrafficProgressBar->show();
}

void TzqWaitFormView::HideTransfer()
{
    m_form->PercentLabel->hide();
    m_form->TrafficProgressBar->hide();
}

void TzqWaitFormView::Show()
{
    // The QPointer turns null once the window is destroyed; without a visible window the form
    // keeps its position.
    if (m_window && m_window->isVisible()) {
        const QWidget *window = m_window->window();
        // Half the form's size is taken off the centre: a 400 x 200 form goes 200 left and 100 up
        // from it.
        m_form->move(window->frameGeometry().center() - QPoint(m_form->width() / 2, m_form->height() / 2));
    }
    m_form->show();
    m_form->raise();
}

bool TzqWaitFormView::IsVisible() const
{
    return m_form->isVisible();
}

void TzqWaitFormView::Close()
{
    m_form->close();
}

} // namespace zq
