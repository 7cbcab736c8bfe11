#pragma once

// The document commands of the main window: rotating page files a quarter turn, mailing pages
// (image pages joined into one PDF) through the desktop's mail composer, and printing them.
//
// Threads: the GUI thread. A rotation rewrites a page file only while no compiler thread holds the
// page, under the blob lock, so no thread sees the file or the record half changed.

#include "client/zqDovraHelper.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace zq {

// The main window's steps the document commands need; an empty one does nothing.
struct TzqDocumentCommandHooks
{
    // The viewer that shows the page (the extra view's while it is in use, else the main one).
    std::function<qint32()> DisplayedPageCount;
    // The kit's rotation: 1 for 90, 3 for 270 degrees clockwise.
    // FileTurned: the page's file was turned too.
    std::function<void(qint32 KitRotation, bool FileTurned)> Rotate;
    std::function<bool()> ExtraViewInUse;
    std::function<void()> HideExtraViewBackground;
    // The main window's desktop and cursor around a command.
    std::function<void()> DisableDesktop;
    std::function<void()> EnableDesktop;
    // The system's print dialog: the chosen printer, empty when cancelled.
    std::function<QString()> ChoosePrinter;
    // The mail composer with the attachments (full paths); false when it could not be started.
    std::function<bool(const QStringList &Attachments)> ComposeMail;
};

class TzqDocumentCommands
{
public:
    explicit TzqDocumentCommands(dovra::TzqDovraTools &Core);

    TzqDocumentCommandHooks Hooks;

    void RotateRightButtonClick();
    void RotateLeftButtonClick();
    // Rotation 90 or 270. False when nothing was changed: a condition failed, a compiler thread
    // holds the page, or the file could not be rewritten.
    bool SaveImageChanges(const TIdType &BlobId, qint32 Rotation);
    // The attachments handed to the composer (empty when no page was taken).
    QStringList eMailButtonClick();
    // The number of pages sent to the printer.
    qint32 PrintButtonClick();

private:
    void rotate(qint32 Angle);
    // Marks the pages a command takes (selection flags of the core).
    void takePages(bool MailOrPrint);
    QList<dovra::TzqBlob> takenPages();
    QString cachedFile(const dovra::TzqBlob &Blob) const;
    // The end of mail and print on every path: the desktop back, the selection cleared.
    void endCommand();

    dovra::TzqDovraTools &m_core;
};

} // namespace zq
