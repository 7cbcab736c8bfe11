#pragma once

// What the program asks of the desktop: message and credential dialogs, the
// clipboard, screen pictures, its own windows and the keyboard queue. The
// implementation is replaceable, so tests answer the dialogs themselves.
//
// The widget implementation works on the thread of a QApplication only; on
// any other thread, or without a QApplication, every operation but
// CloseWindowByCaption fails (False, an empty text, 0) and says why in the log.

#include <QtCore/QString>

#include <memory>

namespace zq::os {

class Desktop
{
public:
    virtual ~Desktop() = default;

    // A modal message box with the text and an OK button. True once it was shown and closed.
    virtual bool ShowMessage(const QString &text) = 0;
    // A modal dialog for a user name and a password, pre-filled with the given
    // ones; they receive what the user entered when the dialog is confirmed.
    // True when confirmed.
    virtual bool PromptForCredentials(const QString &caption, const QString &message, QString &userName,
                                      QString &password) = 0;
    // A modal dialog to edit a database connection string; True when confirmed
    // (the string then holds the result).
    virtual bool EditConnectionString(QString &connectionString) = 0;
    // Raises and activates the application's main (active or first visible)
    // window. False when the application has no window to bring forward.
    virtual bool BringApplicationToFront() = 0;
    // The title of the application's active window; empty when another
    // program's window is in front (the system does not tell another
    // program's window title).
    virtual QString ActiveWindowTitle() = 0;
    // Puts HTML (text/html) and its plain text (text/plain) on the clipboard.
    virtual bool SetClipboardHtml(const QString &plainText, const QString &html) = 0;
    // Saves a picture of the application's active window (frame included), or
    // of the primary screen, as a JPEG file of that quality (0..100).
    virtual bool SaveScreenshot(const QString &jpegFile, bool activeWindow, int quality) = 0;
    // Discards the keyboard input waiting for the calling thread; how many key
    // events were discarded.
    virtual int ClearKeyboardQueue() = 0;
    // Asks the top-level window with exactly this title, of any program on the
    // X display, to close as the window manager's close button does. True when
    // such a window was found and asked; False (the reason logged) without an
    // X display (Wayland windows cannot be reached) or such a window. Needs no
    // application object and works on any thread.
    virtual bool CloseWindowByCaption(const QString &caption) = 0;
};

// The desktop in use: the one set last, else the widget implementation.
std::shared_ptr<Desktop> CurrentDesktop();
// Null restores the widget implementation. Thread-safe.
void SetDesktop(std::shared_ptr<Desktop> desktop);
std::shared_ptr<Desktop> CreateWidgetDesktop();

} // namespace zq::os
