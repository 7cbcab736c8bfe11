/*
 * Answers the core's questions to the operator with Qt dialogs. The dialog methods follow one
 * path: build a form on the stack, fill it from the request, run it modally, then copy the answer
 * back. A cancelled dialog is reported by the return value, and callers must check it before they
 * use the answer. The remaining methods repaint the window, set the cursor, process events or pass
 * file questions on to the current prompter.
 */
#include "main/zqMainPrompter.h"

#include "main/Logging.h"
#include "main/zqShippedTexts.h"
#include "main/zqWaitFormView.h"
#include "services/zqConsoleTools.h"
#include "ui/EditNoteUnit.h"
#include "ui/FieldAlternativesUnit.h"
#include "ui/FieldHistoryUnit.h"
#include "ui/LoginUnit.h"
#include "ui/SimpleInputUnit.h"
#include "ui/zqImageList.h"
#include "ui/zqPrompter.h"
#include "ui/zqTranslationManager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTreeWidget>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

// ---- TzqMainPrompter ----

TzqModalResult TzqMainPrompter::MessageBox(const TzqMessageBox &Box)
{
    return ExecMessageBox(Box);
}

bool TzqMainPrompter::LogOn(const TzqLogonRequest &Request, TzqLogonResult &Result)
{
    TLoginForm form;
    // The program brings its own texts in these languages, whatever the translation store holds.
    form.AddLanguages(
        TzqTranslationManager().GetAvailableLanguages(ShippedTextsPath(), QStringLiteral("ZQDOVRA")));
    // A blank address leaves the form's own entry in place; otherwise the spaces around it are
    // cut, so "  host " becomes "host".
    if (!Request.ServerUrl.trimmed().isEmpty())
        form.ServerCombobox->setCurrentText(Request.ServerUrl.trimmed());
    if (!Request.UserName.isEmpty())
        form.UserEdit->setText(Request.UserName);
    // Only a password handed over privately counts; one written on the command line is not used.
    if (!form.AutoLogin)
        form.PasswordEdit->setText(Request.Password);
    if (!Request.Picture.isNull() && form.LoginImage)
        form.LoginImage->setPixmap(QPixmap::fromImage(Request.Picture));
    // True when AutoLogin is set or the Password start parameter has text. The timer below is then
    // not started, so it does not add a second logon to the form's own.
    const bool formLogsOnItself =
        form.AutoLogin ||
        !TzqConsoleTools::GetStartParam(QStringLiteral("Password"), Variant(QString())).toString().isEmpty();
    // Against a server that did not answer the window waits for the operator to correct it.
    if (!Request.Password.isEmpty() && !Request.UserName.isEmpty() && !formLogsOnItself && form.ServerReached)
        // A moment after the window shows, so the operator sees what happens.
        QTimer::singleShot(150, &form, [&form] {
            // The operator may have logged on or closed the window within the 150 ms, so both are
            // checked again. The timer is bound to the form and does not fire once the form is
            // gone, which keeps the captured reference valid.
            if (!form.LoginResult && form.isVisible())
                form.LoginButtonClick();
        });
    form.exec();
    // LoginResult decides, not the return value of exec. On false, Result is left untouched.
    if (!form.LoginResult)
        return false;
    Result.SessionId = TIdType(QString::fromLatin1(form.YonxSessionId));
    Result.InstanceToken = TIdType(QString::fromLatin1(form.YonxInstanceToken));
    Result.ServerUrl = form.ServerCombobox->currentText().trimmed();
    Result.UserName = form.UserEdit->text();
    // With AutoLogin the password field was not filled above, so an empty password is reported.
    Result.Password = form.AutoLogin ? QString() : form.PasswordEdit->text();
    return true;
}

std::unique_ptr<TzqWaitWindow> TzqMainPrompter::CreateWaitWindow()
{
    // The caller owns the wait window and ends it by releasing the pointer.
    return std::make_unique<TzqWaitFormView>(Window);
}

void TzqMainPrompter::ProcessMessages()
{
    // Handlers of waiting events run inside this call, so a caller's state may have changed when
    // it returns.
    QCoreApplication::processEvents();
}

bool TzqMainPrompter::ChooseFromHistory(TzqHistoryChoice &Choice)
{
    TFieldHistoryForm form(Choice.Owner);
    // Without a translation the form keeps its own texts.
    if (Translation)
        (void)TzqTranslationManager().TranslateForm(*Translation, &form); // always true
    form.setGeometry(Choice.Geometry);
    form.HistoryListBox->addItems(Choice.Values);
    // An index outside the list selects nothing here: with 3 values, 0 to 2 are taken, while -1
    // and 3 are skipped.
    if (Choice.Current >= 0 && Choice.Current < form.HistoryListBox->count())
        form.HistoryListBox->setCurrentRow(Choice.Current);
    // Reset after the list is filled and its row set, so that only what happens while the dialog
    // runs counts as a change or a choice.
    form.Changed = false;
    form.Value.clear();
    form.OptionsLinkLabel->setEnabled(Choice.OptionsEnabled);
    const bool taken = form.exec() == QDialog::Accepted;
    Choice.Value = form.Value;
    Choice.Changed = form.Changed;
    // Edits to the list are handed back even when the dialog was cancelled, so a caller must look
    // at Changed also when this returns false.
    if (form.Changed) {
        Choice.Values.clear();
        for (int k = 0; k < form.HistoryListBox->count(); ++k)
            Choice.Values << form.HistoryListBox->item(k)->text();
    }
    return taken;
}

qint32 TzqMainPrompter::ChooseAlternative(const TzqAlternativesChoice &Choice)
{
    TFieldAlternativesForm form(Choice.Owner);
    form.setGeometry(Choice.Geometry);
    for (qint32 k = 0; k < Choice.Alternatives.size(); ++k) {
        // The tree given as parent owns the item, so nothing here deletes it.
        auto *item =
            new QTreeWidgetItem(form.AlternativesListView, QStringList(Choice.Alternatives.at(k).Value));
        // An alternative without an image number gets 2: with 3 alternatives and the images 0 and
        // 1, the third row gets 2. The number is stored in the item even when there is no image
        // list to draw from.
        const qint32 image = Choice.ConfidenceImages.value(k, 2);
        item->setData(0, Qt::UserRole, image);
        if (form.StateImageList)
            item->setIcon(0, QIcon(form.StateImageList->Image(image)));
    }
    form.Alternatives = Choice.Alternatives;
    form.ShowZoneCallBack = Choice.ShowZone;
    // Set before the dialog runs, so an accepted form that chose nothing also returns -1, the same
    // as a cancelled one.
    form.ResultId = -1;
    if (form.exec() != QDialog::Accepted)
        return -1;
    return form.ResultId;
}

bool TzqMainPrompter::AskText(TzqTextRequest &Request)
{
    TSimpleInputForm input(Request.Owner);
    input.setWindowTitle(Request.Caption);
    input.InputLabel->setText(Request.Label);
    input.InputEdit->setText(Request.Text);
    if (input.exec() != QDialog::Accepted)
        return false;
    // Written only after OK; a cancelled dialog leaves the caller's text as it was.
    Request.Text = input.InputEdit->text();
    return true;
}

bool TzqMainPrompter::EditNote(TzqNoteRequest &Request)
{
    TEditNoteForm form(Request.Owner);
    // Puts the form to the lower left of the point, overlapping it by 8 pixels. With the point at
    // 500, 200 and a width of 300, the form goes to 208, 218.
    if (Request.At)
        form.move(Request.At->x() - form.width() + 8, Request.At->y() + 18);
    form.NoteMemo->setPlainText(Request.Note);
    if (form.exec() != QDialog::Accepted)
        return false;
    Request.Note = form.NoteMemo->toPlainText();
    return true;
}

QStringList TzqMainPrompter::AskOpenFileNames(const TzqFileRequest &Request)
{
    return CurrentPrompter()->OpenFileNames(Request.Owner, Request.Filter);
}

QString TzqMainPrompter::AskSaveFileName(const TzqFileRequest &Request)
{
    return CurrentPrompter()->SaveFileNameAs(Request.Owner, Request.Filter, Request.Proposed);
}

void TzqMainPrompter::RepaintWindow(bool Now)
{
    if (!Window)
        return;
    // repaint draws before it returns, which shows progress even while no events are processed.
    // update only queues the drawing, and Qt merges several such requests into one.
    if (Now)
        Window->repaint();
    else
        Window->update();
}

void TzqMainPrompter::OverrideCursor(Qt::CursorShape Shape)
{
    // Qt keeps these cursors on a stack, so each call needs its own RestoreCursor; one missing
    // leaves the override in place.
    QGuiApplication::setOverrideCursor(Shape);
}

void TzqMainPrompter::RestoreCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

TzqModalResult ExecMessageBox(const TzqMessageBox &Box)
{
    QMessageBox box(Box.Owner);
    // Plain text keeps Qt from reading markup in a message: "<b>" is shown as typed.
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(Box.Caption);
    box.setText(Box.Text);
    switch (Box.Icon) {
    case TzqMessageIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case TzqMessageIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case TzqMessageIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case TzqMessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    }
    // OK is the starting value, so the OK case below has nothing to set.
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (Box.Buttons) {
    case TzqMessageButtons::OK:
        break;
    case TzqMessageButtons::OKCancel:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case TzqMessageButtons::YesNoCancel:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case TzqMessageButtons::YesNo:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case TzqMessageButtons::RetryCancel:
        buttons = QMessageBox::Retry | QMessageBox::Cancel;
        break;
    case TzqMessageButtons::OKHelp:
        buttons = QMessageBox::Ok | QMessageBox::Help;
        break;
    }
    box.setStandardButtons(buttons);
    // What the operator is told, for reading a session back (the walk reads it too).
    qCDebug(lcMain) << "message shown:" << Box.Text;
    box.exec();
    // The clicked button is translated back to its standard value, and from there to the core's
    // result code. With no clicked button this gives NoButton, which ends in the default branch.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok:
        return mrOk;
    case QMessageBox::Cancel:
        return mrCancel;
    case QMessageBox::Yes:
        return mrYes;
    case QMessageBox::No:
        return mrNo;
    case QMessageBox::Retry:
        return mrRetry;
    case QMessageBox::Help:
        return mrHelp;
    default:
        // Closed without a button (Escape on a box without Cancel).
        return mrNone;
    }
}

} // namespace zq
