/*
 * Sends a mail with the object's own settings, or opens the desktop's mail composer. SendMail
 * picks the route: the enterprise target gets an XML document by HTTP PUT, any other target goes
 * to the SMTP overload. Both routes return a bool and leave the reason of a failure in Message,
 * which is empty after success. The composer methods leave Message alone.
 */
#include "services/zqMailTools.h"

#include "services/Logging.h"
#include "services/zqClassFactory.h"
#include "services/zqErrorText_p.h"
#include "system/zqConfigTools.h"

#include "platform/http/HttpClient.h"
#include "platform/os/Shell.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"

using namespace zq::rtl;

namespace zq {

// Sender, SenderName and Priority come from the object, the rest from the arguments. Attachments
// are not part of the document.
QByteArray TzqMailTools::CreateXMLMail(const QString &Recipients, const QString &CC, const QString &BCC,
                                       const QString &Subject, const QString &Body) const
{
    TzqConfigTools config;
    const std::pair<const char16_t *, QString> values[] = {{u"Sender", Sender},
                                                           {u"SenderName", SenderName},
                                                           {u"Recipients", Recipients},
                                                           {u"CC", CC},
                                                           {u"BCC", BCC},
                                                           {u"Subject", Subject},
                                                           {u"Body", Body},
                                                           {u"Priority", PriorityToStr(Priority)}};
    for (const auto &[name, value] : values)
        config.AddConfigParam(QString::fromUtf16(name), Variant(value), false, false);
    return config.BuiltConfigString(QStringLiteral("zqMail"), false, false, false);
}

bool TzqMailTools::SendMail(const QString &Recipients, const QString &CCs, const QString &BCCs,
                            const QString &Subject, const QString &Body, TzqSendMailTarget Target)
{
    // Message is then set by the SMTP overload.
    if (Target != zqMT_ZQENTERPRISE)
        return SendMail(SMTPServer, SMTPPort, Sender, Recipients, CCs, BCCs, Subject, Body, UseTLS);
    try {
        // A client of its own: the enterprise service may redirect, and answers quickly or not at all.
        http::ClientProfile profile = http::ClientProfile::serviceEngine();
        profile.FollowRedirects = true;
        profile.MaxRedirects = 5;
        profile.ConnectTimeoutMs = 5000;
        profile.ReadTimeoutMs = 10000;
        // The profile starts from the service engine's defaults, so the TLS settings are taken
        // over from a factory client for the same address.
        profile.Tls = GlobalClassFactory().CreateHttpClient(zqEnterpriseUrl)->profile().Tls;
        http::Request request;
        request.Method = "PUT";
        request.Url = zqEnterpriseUrl.toUtf8();
        request.HasBody = true;
        request.Body = CreateXMLMail(Recipients, CCs, BCCs, Subject, Body);
        request.Headers.append("Content-Type: text/xml");
        const http::Response response = http::Client(profile).perform(request);
        // Checked before the code, because without a completed answer there is no status to judge.
        if (!response.Completed)
            throw Exception(response.Error);
        // Only 201 counts as accepted; even 200 is a failure. A 404 ends as "send xml mail
        // exception (http put exception (Not Found))" when the server sends that reason.
        if (response.Code != 201)
            throw Exception(QStringLiteral("http put exception (") + AnsiToUnicode(response.Reason) + u')');
    } catch (const std::exception &e) {
        Message = QStringLiteral("send xml mail exception (") + services_p::errorText(e) + u')';
        qCWarning(lcServices) << Message;
        return false;
    }
    Message.clear();
    return true;
}

// An empty list opens nothing. With no return value, a failed start shows only in the log.
void TzqMailTools::SendToMail(const QStringList &Files)
{
    if (Files.isEmpty())
        return;
    if (!os::ComposeMail(QStringList(), QString(), QString(), Files))
        qCWarning(lcServices) << "the desktop's mail composer could not be started";
}

// The texts are 8-bit and converted first. The composer call takes no sender and no recipient
// name, so those three arguments have no effect.
bool TzqMailTools::SendMAPIMail(const QByteArray &Subject, const QByteArray &Body, const QByteArray &FileName,
                                const QByteArray &SenderName, const QByteArray &SenderEMail,
                                const QByteArray &RecepientName, const QByteArray &RecepientEMail)
{
    Q_UNUSED(SenderName)
    Q_UNUSED(SenderEMail)
    Q_UNUSED(RecepientName)
    QStringList recipients, files;
    // Empty values are left out, so the composer never gets a blank address or file.
    if (!RecepientEMail.isEmpty())
        recipients.append(AnsiToUnicode(RecepientEMail));
    if (!FileName.isEmpty())
        files.append(AnsiToUnicode(FileName));
    return os::ComposeMail(recipients, AnsiToUnicode(Subject), AnsiToUnicode(Body), files);
}

// Unlike SendToMail, this opens the composer even without a file; an empty name becomes an empty
// list, not a list with one empty entry.
bool TzqMailTools::SendMAPIMail(const QString &FileName)
{
    return os::ComposeMail(QStringList(), QString(), QString(),
                           FileName.isEmpty() ? QStringList() : QStringList{FileName});
}

} // namespace zq
