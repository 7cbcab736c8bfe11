#pragma once

// Sending mail: by SMTP with attachments (optionally zipped), priority and TLS; as an XML mail
// that the enterprise service delivers; by handing a stored message file (EML) to an SMTP
// server, optionally with its addresses rewritten; and through the desktop's mail composer.
// An object serves one caller at a time; callers make short-lived ones.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zq {

enum TzqMsgPriority { zqMP_Highest, zqMP_High, zqMP_Normal, zqMP_Low, zqMP_Lowest };

enum TzqSendMailTarget {
    zqMT_SMTP,
    zqMT_ZQENTERPRISE, // XML mail to the enterprise service
};

struct TzqAttachment
{
    bool Active = false;
    QString FileName; // the file sent; when empty, Data is
    QByteArray Data;
    QString DisplayName;
    bool Embedded = false; // shown inline, never zipped
    QString ContentId;
};
using TzqAttachmentList = QList<TzqAttachment>;

class TzqMailTools
{
public:
    TzqMailTools() = default;

    QByteArray Version = QByteArrayLiteral("2.2.0");
    QString Message; // the last error; empty after a success
    QString SMTPServer = QStringLiteral("localhost");
    qint32 SMTPPort = 25;
    QString Sender = QStringLiteral("services@localhost");
    QString SenderName;
    bool ZipAttachments = false;
    QString ZipFileName;
    bool Authentication = false;
    QString Username;
    QString Password;
    // Credentials go to a server without TLS only when this is set.
    bool AllowPlainAuthentication = false;
    bool SaveFailedMails = false;
    QString SavePath;
    TzqMsgPriority Priority = zqMP_Normal;
    QString ContentType = QStringLiteral("multipart/related");
    QString zqEnterpriseUrl;
    bool UseTLS = false; // STARTTLS for the EML forms and the settings form of SendMail

    // "Highest" ... "Lowest".
    static QString PriorityToStr(TzqMsgPriority Priority);
    // A comma list read as the mail forms read it: a "," is appended unless the text ends with
    // one, then every entry before a "," is one address, as written (empty ones included).
    static QStringList SplitAddressList(const QString &Addresses);

    // Server, port, sender and credentials from the configuration tree and the address of the
    // enterprise service; the result is the stored Active switch, False on failure (Message).
    bool LoadHarnSMTPConfig();

    bool AddAttachment(const QString &FileName, const QByteArray &Data, const QString &Displayname,
                       bool Embedded, const QString &ContentId);
    bool ClearAttachments();
    const TzqAttachmentList &Attachments() const { return FAttachments; }

    // SMTP mail with the attachments. An attachment that cannot be read fails the mail.
    bool SendMail(const QString &SMTPServer, qint32 SMTPPort, const QString &Sender,
                  const QString &Recipients, const QString &CCs, const QString &BCCs, const QString &Subject,
                  const QString &Body, bool UseTLS);
    // zqMT_ZQENTERPRISE: the XML mail; otherwise SMTP with the object's server, port, sender and TLS.
    bool SendMail(const QString &Recipients, const QString &CCs, const QString &BCCs, const QString &Subject,
                  const QString &Body, TzqSendMailTarget Target);
    // A stored message file as it is.
    bool SendMail(const QString &EMLFile);
    // A stored message file to one recipient, from Sender: its address lines are rewritten.
    bool SendMail(const QString &EMLFile, const QString &Recipient);

    QByteArray CreateXMLMail(const QString &Recipients, const QString &CC, const QString &BCC,
                             const QString &Subject, const QString &Body) const;

    // The desktop's mail composer with the files attached; nothing for an empty list.
    static void SendToMail(const QStringList &Files);
    // The desktop's mail composer with subject, text, file and recipient address where given.
    // The composer sends from the user's own account: the sender's values and the recipient's
    // name have no place there.
    static bool SendMAPIMail(const QByteArray &Subject, const QByteArray &Body, const QByteArray &FileName,
                             const QByteArray &SenderName, const QByteArray &SenderEMail,
                             const QByteArray &RecepientName, const QByteArray &RecepientEMail);
    static bool SendMAPIMail(const QString &FileName);

private:
    bool sendEml(const QString &EMLFile, const QString *Recipient);
    void keepFailedMail(const QByteArray &MessageId, const QByteArray &Mail) const;

    TzqAttachmentList FAttachments;
};

} // namespace zq
