/*
 * Builds one MIME message in memory and sends it over SMTP. SendMail drives it all: it works on a
 * copy of the attachment list, may pack that into a zip, loads every active attachment, appends
 * header lines and base64 bodies to one byte array, and passes that on with a separate list of
 * envelope addresses. The helpers before it each return or append a finished piece of the message
 * and throw when an attachment cannot be used. Any exception ends in one catch block, which may
 * keep the message on disk, deletes the zip and leaves the reason in Message.
 */
#include "services/zqMailTools.h"

#include "services/Logging.h"
#include "services/zqClassFactory.h"
#include "services/zqErrorText_p.h"
#include "services/zqMailTools_p.h"
#include "system/zqBase64.h"
#include "system/zqFiles.h"
#include "text/zqDateTime.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

using namespace zq::rtl;

namespace zq {

namespace {

// A value from a caller never adds a header line.
QString oneLine(QString text)
{
    // CR and LF are replaced one by one, so "a\r\nb" comes out with two blanks between the
    // letters.
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// Plain means 0x20 to 0x7E: a tab is not plain, empty text is. Callers rely on this before
// toLatin1, which would lose other characters.
bool isPlainHeaderText(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

// Header text, as encoded words of UTF-8 where it is not plain ASCII.
QByteArray headerText(const QString &value)
{
    const QString text = oneLine(value);
    if (isPlainHeaderText(text))
        return text.toLatin1();
    // out collects finished encoded words, chunk the UTF-8 bytes of the next one.
    QByteArray out, chunk;
    const auto flush = [&] {
        if (chunk.isEmpty())
            return;
        // Further words go on a folded line. Mail readers drop the white space between
        // neighbouring encoded words, so the text joins up without a gap.
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + TzqBase64::StrToBase64(chunk, false) + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken as one unit, because each encoded word has to hold whole
        // characters.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        // 45 bytes become 60 base64 characters; with the 12 of "=?UTF-8?B?" and "?=" a word has
        // 72, under the limit of 75. With 44 bytes waiting, a two-byte character would make 46, so
        // the 44 go out first.
        if (chunk.size() + bytes.size() > 45)
            flush();
        chunk += bytes;
        i += n - 1;
    }
    flush();
    return out;
}

QByteArray quotedText(const QString &text)
{
    QString t = oneLine(text);
    // Backslashes come first; the other way round, the ones added before quotes would be doubled
    // too.
    t.replace(u'\\', QStringLiteral("\\\\"));
    t.replace(u'"', QStringLiteral("\\\""));
    return '"' + t.toLatin1() + '"';
}

QByteArray mailbox(const QString &name, const QString &address)
{
    const QByteArray addr = oneLine(address).trimmed().toUtf8();
    // Without a name of its own the address stands bare, with no angle brackets.
    if (name.isEmpty() || name == address)
        return addr;
    // An encoded word must not stand inside quotes, so only a plain name is quoted: "Ann" <a@b>.
    return (isPlainHeaderText(oneLine(name)) ? quotedText(name) : headerText(name)) + " <" + addr + '>';
}

// The entries of an address list that name an address (blanks around them are no part of it).
QStringList usableAddresses(const QString &list)
{
    // "a@b, ,c@d" gives two entries, since the blank one is dropped after trimming.
    QStringList out;
    for (const QString &entry : TzqMailTools::SplitAddressList(list)) {
        const QString address = oneLine(entry).trimmed();
        if (!address.isEmpty())
            out.append(address);
    }
    return out;
}

// Writes one address per folded line: "To: a@b,", then " c@d". An empty list writes nothing, as a
// header without a value would be malformed.
void addAddressHeader(QByteArray &mail, const char *name, const QStringList &addresses)
{
    if (addresses.isEmpty())
        return;
    QList<QByteArray> items;
    for (const QString &a : addresses)
        items.append(a.toUtf8());
    mail += QByteArray(name) + ": " + items.join(",\r\n ") + "\r\n";
}

// A file name as a MIME parameter: quoted when plain, else in the extended UTF-8 form.
QByteArray fileNameParameter(const char *name, const QString &fileName)
{
    const QString text = oneLine(fileName);
    if (isPlainHeaderText(text))
        return QByteArray(name) + '=' + quotedText(text);
    // The bytes are percent-encoded, so "ü.txt" becomes name*=UTF-8''%C3%BC.txt.
    return QByteArray(name) + "*=UTF-8''" + text.toUtf8().toPercentEncoding();
}

// One attachment with its bytes already loaded, so that SendMail can write the message without
// touching files again.
struct MailPart
{
    QByteArray Data;
    QString Name;
    QByteArray MimeType;
    QString ContentId;
    bool Inline = false;
};

// Attachments as they travel: from their files, or from their data when they name no file.
QList<MailPart> attachmentParts(const TzqAttachmentList &attachments)
{
    QList<MailPart> parts;
    for (const TzqAttachment &a : attachments) {
        // zipAttachments switches packed entries off instead of removing them, and this test is
        // what keeps them out of the mail.
        if (!a.Active)
            continue;
        MailPart part;
        part.ContentId = a.ContentId;
        part.Inline = a.Embedded;
        // A file name wins over Data when an entry has both.
        if (!a.FileName.isEmpty()) {
            QFile file(a.FileName);
            // This stops the whole mail. SendMail has written no header line yet at this point, so
            // there is nothing to keep.
            if (!file.open(QIODevice::ReadOnly))
                throw Exception(QStringLiteral("attachment ") + a.FileName +
                                QStringLiteral(" cannot be read"));
            part.Data = file.readAll();
            // The extension comes from the file, not from the display name: "Report" for x.pdf
            // travels as "Report.pdf".
            const QString extension = QFileInfo(a.FileName).suffix();
            part.Name = extension.isEmpty() ? a.DisplayName : a.DisplayName + u'.' + extension;
            part.MimeType = TzqFiles::GetMIMEType(a.FileName, QStringLiteral("text/plain")).toLatin1();
        } else {
            part.Data = a.Data;
            // Without a file the display name is used as it is, and its own extension decides the
            // MIME type.
            part.Name = a.DisplayName;
            part.MimeType =
                TzqFiles::GetMIMEType(a.DisplayName, QStringLiteral("application/octet-stream")).toLatin1();
        }
        parts.append(part);
    }
    return parts;
}

// Packs every active attachment that is not embedded into one zip in the temporary folder and
// puts the zip in their place; the path of the zip, empty when there was nothing to pack.
QString zipAttachments(TzqAttachmentList &attachments, const QString &zipFileName)
{
    // The names only help to find a name for the zip; the packing happens in the second loop.
    TStringList names;
    for (const TzqAttachment &a : attachments)
        if (a.Active && !a.Embedded)
            names.Add(a.FileName.isEmpty() ? a.DisplayName : a.FileName);
    if (names.Count() == 0)
        return QString();
    // Only the name counts: the zip stays in the temporary folder.
    const QString path =
        zipFileName.isEmpty()
            ? TzqFiles::DetermineNewFilename(TzqFiles::GetTempPath(), names, QStringLiteral("*"),
                                             QStringLiteral(".zip"), 60, 20)
            : TzqFiles::GetFreeFileName(TzqFiles::GetTempPath() + QFileInfo(zipFileName).fileName(), 99999999,
                                        QStringLiteral("-"), false, false);
    for (TzqAttachment &a : attachments) {
        if (!a.Active || a.Embedded)
            continue;
        const bool added = a.FileName.isEmpty() ? TzqFiles::AddFileToZip(a.DisplayName, path, a.Data)
                                                : TzqFiles::AddFileToZip(a.FileName, path, QByteArray());
        if (!added)
            throw Exception(QStringLiteral("attachment ") +
                            (a.FileName.isEmpty() ? a.DisplayName : a.FileName) +
                            QStringLiteral(" cannot be zipped"));
        // The original is switched off only after it was added to the zip.
        a.Active = false;
    }
    // The zip is appended after the loop, so it is never packed into itself. It is listed by path,
    // so attachmentParts reads it from disk and it must exist until then.
    TzqAttachment zip;
    zip.Active = true;
    zip.FileName = path;
    zip.DisplayName = TzqFiles::ExtractPureFileName(path);
    attachments.append(zip);
    return path;
}

// Each line brings its own CR LF, so any other priority can return nothing and leave no gap in the
// header.
QByteArray priorityHeader(TzqMsgPriority priority)
{
    switch (priority) {
    case zqMP_Highest:
        return "X-Priority: 1 (Highest)\r\n";
    case zqMP_High:
        return "X-Priority: 2 (High)\r\n";
    case zqMP_Low:
        return "X-Priority: 4 (Low)\r\n";
    case zqMP_Lowest:
        return "X-Priority: 5 (Lowest)\r\n";
    default:
        return QByteArray();
    }
}

QByteArray contentTypeOf(const QString &contentType)
{
    // SendMail adds a boundary parameter, which only multipart types can use; "text/html" or an
    // empty value therefore becomes "multipart/related".
    const QByteArray type = oneLine(contentType).trimmed().toLatin1();
    return type.startsWith("multipart/") ? type : QByteArray("multipart/related");
}

} // namespace

namespace services_p {

http::SmtpSettings smtpSettings(const QString &Server, qint32 Port, bool StartTls, bool Authentication,
                                const QString &User, const QString &Password, bool AllowPlainAuthentication)
{
    http::SmtpSettings s;
    s.Host = Server.trimmed().toUtf8();
    s.Port = Port;
    s.StartTls = StartTls;
    // Without Authentication the user and password stay unset, even when the caller passes them.
    if (Authentication) {
        s.User = User.toUtf8();
        s.Password = Password.toUtf8();
    }
    s.AllowCredentialsOverPlain = AllowPlainAuthentication;
    // The client is created only to read its TLS settings; the mail does not go through it.
    s.Tls = GlobalClassFactory().CreateHttpClient(QString())->profile().Tls;
    return s;
}

} // namespace services_p

// These words go into the XML mail; values outside the four cases count as "Normal".
QString TzqMailTools::PriorityToStr(TzqMsgPriority Priority)
{
    switch (Priority) {
    case zqMP_Highest:
        return QStringLiteral("Highest");
    case zqMP_High:
        return QStringLiteral("High");
    case zqMP_Low:
        return QStringLiteral("Low");
    case zqMP_Lowest:
        return QStringLiteral("Lowest");
    default:
        return QStringLiteral("Normal");
    }
}

QStringList TzqMailTools::SplitAddressList(const QString &Addresses)
{
    QString list = Addresses;
    // With a closing comma the last piece is always empty and can be dropped: "a,b" and "a,b,"
    // both give a and b. Empty text gives one empty entry, and entries are not trimmed.
    if (!list.endsWith(u','))
        list += u',';
    QStringList entries = list.split(u',');
    entries.removeLast(); // what follows the last ","
    return entries;
}

bool TzqMailTools::AddAttachment(const QString &FileName, const QByteArray &Data, const QString &Displayname,
                                 bool Embedded, const QString &ContentId)
{
    // Either a file name or data is enough.
    if (Data.isEmpty() && FileName.isEmpty()) {
        Message = QStringLiteral("empty params");
        return false;
    }
    TzqAttachment a;
    a.Active = true;
    a.FileName = FileName;
    a.Data = Data;
    a.Embedded = Embedded;
    a.ContentId = ContentId;
    a.DisplayName = Displayname.isEmpty() ? TzqFiles::ExtractPureFileName(FileName) : Displayname;
    // The file is not opened here but when the mail is sent, so it has to stay in place until
    // then.
    FAttachments.append(a);
    Message.clear();
    return true;
}

// Sending does not empty the list, so an object used again sends the same attachments until this
// is called.
bool TzqMailTools::ClearAttachments()
{
    FAttachments.clear();
    Message.clear();
    return true;
}

bool TzqMailTools::SendMail(const QString &SMTPServer, qint32 SMTPPort, const QString &Sender,
                            const QString &Recipients, const QString &CCs, const QString &BCCs,
                            const QString &Subject, const QString &Body, bool UseTLS)
{
    // Declared outside the try block so that the catch block can use whatever was reached.
    QString zipPath;
    QByteArray messageId;
    QByteArray mail;
    const auto removeZip = [&zipPath] {
        if (!zipPath.isEmpty() && QFile::exists(zipPath))
            TzqFiles::ForceDeleteFile(zipPath);
    };
    try {
        if (SenderName.isEmpty())
            SenderName = Sender;
        // Also names the file when a failed mail is kept.
        messageId =
            "zqMAPI" + TzqDateTime::CreateTimeStampStr().toLatin1() + TzqStrings::CreateId().toByteArray();

        // Zipping works on a copy: the object's attachments stay as they were added.
        TzqAttachmentList attachments = FAttachments;
        if (ZipAttachments)
            zipPath = zipAttachments(attachments, ZipFileName);
        const QList<MailPart> parts = attachmentParts(attachments);

        const QStringList to = usableAddresses(Recipients);
        const QStringList cc = usableAddresses(CCs);
        const QStringList bcc = usableAddresses(BCCs);
        // Bodies travel as base64, which has no "-" or "_", so no body line can look like this
        // boundary.
        const QByteArray boundary = "=_zq" + TzqStrings::CreateId().toByteArray();

        mail += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
        mail += "From: " + mailbox(SenderName, Sender) + "\r\n";
        mail += "Sender: " + mailbox(SenderName, Sender) + "\r\n";
        mail += "Reply-To: " + mailbox(QString(), Sender) + "\r\n";
        // Only To and Cc become header lines; Bcc addresses appear in the envelope alone, hidden
        // from the other recipients.
        addAddressHeader(mail, "To", to);
        addAddressHeader(mail, "Cc", cc);
        mail += "Subject: " + headerText(Subject) + "\r\n";
        mail += "Message-ID: <" + messageId + ">\r\n";
        mail += priorityHeader(Priority);
        mail += "MIME-Version: 1.0\r\n";
        // The second CR LF is the empty line that ends the header.
        mail += "Content-Type: " + contentTypeOf(ContentType) + "; boundary=\"" + boundary + "\"\r\n\r\n";

        // Only a body that starts with exactly these six characters, in any case, is sent as HTML;
        // one that starts with a doctype goes out as plain text.
        const bool html = LowerCaseStr(Body.left(6)) == u"<html>";
        mail += "--" + boundary + "\r\n";
        mail += html ? "Content-Type: text/html; charset=utf-8\r\n"
                     : "Content-Type: text/plain; charset=utf-8\r\n";
        mail += "Content-Transfer-Encoding: base64\r\n\r\n";
        mail += TzqBase64::StrToBase64(Body.toUtf8(), true) + "\r\n";
        for (const MailPart &p : parts) {
            mail += "--" + boundary + "\r\n";
            mail += "Content-Type: " + oneLine(QString::fromLatin1(p.MimeType)).toLatin1() + "; " +
                    fileNameParameter("name", p.Name) + "\r\n";
            mail += "Content-Transfer-Encoding: base64\r\n";
            mail +=
                QByteArray(p.Inline ? "Content-Disposition: inline; " : "Content-Disposition: attachment; ") +
                fileNameParameter("filename", p.Name) + "\r\n";
            // An HTML body can refer to the part by this id. The angle brackets are added here, so
            // ContentId is stored without them.
            if (!p.ContentId.isEmpty())
                mail += "Content-ID: <" + oneLine(p.ContentId).toUtf8() + ">\r\n";
            mail += "\r\n" + TzqBase64::StrToBase64(p.Data, true) + "\r\n";
        }
        // The two closing hyphens mark the end of the last part.
        mail += "--" + boundary + "--\r\n";

        // The server delivers by this list, not by the header lines.
        QList<QByteArray> envelope;
        for (const QString &a : to + cc + bcc)
            envelope.append(a.toUtf8());
        http::sendSmtpMessage(services_p::smtpSettings(SMTPServer, SMTPPort, UseTLS, Authentication, Username,
                                                       Password, AllowPlainAuthentication),
                              oneLine(Sender).trimmed().toUtf8(), envelope, mail);
    } catch (const std::exception &e) {
        const QString why = services_p::errorText(e);
        // An empty mail means that zipping or reading the attachments failed.
        if (SaveFailedMails && !mail.isEmpty())
            keepFailedMail(messageId, mail);
        removeZip();
        Message = QStringLiteral("send mail exception (") + why + u')';
        qCWarning(lcServices) << Message;
        return false;
    }
    removeZip();
    Message.clear();
    return true;
}

// Runs inside SendMail's catch block, so it lets no standard exception out: one would skip the
// zip's removal and the setting of Message. Its own failures are only logged, and Message keeps
// the reason the sending failed.
void TzqMailTools::keepFailedMail(const QByteArray &MessageId, const QByteArray &Mail) const
{
    try {
        const QString folder = TzqFiles::CheckPathExt(SavePath);
        if (folder.isEmpty() || !TzqFiles::CreatePath(folder, true))
            throw Exception(QStringLiteral("no folder for failed mails: ") + SavePath);
        const QString name = TzqFiles::GetFreeFileName(
            folder + TzqFiles::ConvertToFileName(QString::fromLatin1(MessageId)) + QStringLiteral(".eml"),
            99999999, QStringLiteral("-"), false, false);
        if (!TzqFiles::SaveStringToFile(name, Mail, false, false, QByteArray()))
            throw Exception(QStringLiteral("cannot write ") + name);
    } catch (const std::exception &e) {
        qCWarning(lcServices) << "a mail that could not be sent was not kept:" << services_p::errorText(e);
    }
}

} // namespace zq
