/*
 * Implements os::Desktop without showing anything: a test sets the answer fields, runs the code
 * under test and then reads what was recorded. The confirm field decides the two dialogs that
 * return text, while succeed is the result of showing messages, coming to the front, the clipboard
 * and screenshots. Messages and closed captions pile up over calls; the other records keep just
 * the latest call.
 */
#pragma once

// A desktop whose dialogs answer as the test says, and that records what it was asked.

#include "platform/os/Desktop.h"

#include <QtCore/QStringList>

#include <utility>

namespace zq::test {

class FakeDesktop : public os::Desktop
{
public:
    // Answers.
    bool confirm = true;
    QString enteredUser, enteredPassword, editedConnectionString;
    QString activeTitle;
    int pendingKeys = 0;
    bool succeed = true;

    // What was asked.
    QStringList messages;
    QString promptedUser, promptedPassword, shownConnectionString;
    QString clipboardPlain, clipboardHtml, screenshotFile;
    QStringList closedCaptions;

    bool ShowMessage(const QString &text) override
    {
        messages.append(text);
        return succeed;
    }
    bool PromptForCredentials(const QString &, const QString &, QString &userName, QString &password) override
    {
        // The incoming values are recorded before they are replaced, and a refused dialog leaves
        // the caller's strings as they were.
        promptedUser = userName;
        promptedPassword = password;
        if (!confirm)
            return false;
        userName = enteredUser;
        password = enteredPassword;
        return true;
    }
    bool EditConnectionString(QString &connectionString) override
    {
        shownConnectionString = connectionString;
        if (confirm)
            connectionString = editedConnectionString;
        return confirm;
    }
    bool BringApplicationToFront() override { return succeed; }
    QString ActiveWindowTitle() override { return activeTitle; }
    bool SetClipboardHtml(const QString &plainText, const QString &html) override
    {
        clipboardPlain = plainText;
        clipboardHtml = html;
        return succeed;
    }
    bool SaveScreenshot(const QString &jpegFile, bool, int) override
    {
        screenshotFile = jpegFile;
        return succeed;
    }
    // Hands out the count once: with pendingKeys at 3 the first call returns 3 and the next 0.
    int ClearKeyboardQueue() override { return std::exchange(pendingKeys, 0); }
    bool CloseWindowByCaption(const QString &caption) override
    {
        // The caption is recorded, but the answer is false whatever succeed says.
        closedCaptions.append(caption);
        return false;
    }
};

} // namespace zq::test
