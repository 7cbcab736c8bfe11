/*
 * Sends a stored message file over SMTP, either as it is or redirected to one recipient. The
 * file's line ends are normalised first, then its header is split into unfolded lines, and both
 * the rewriting and the envelope work on those lines. Because the envelope is read after the
 * rewriting, changed address lines also decide who gets the mail. Failures end in Message and
 * False.
 */
#include "services/zqMailTools.h"

#include "services/Logging.h"
#include "services/zqErrorText_p.h"
#include "services/zqMailTools_p.h"
#include "system/zqFiles.h"
#include "text/zqTypes.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

#include <typeinfo>

using namespace zq::rtl;

namespace zq {

namespace services_p {

// Adds a CR to each LF that has none before it: "a\nb\r\nc" becomes "a\r\nb\r\nc". Existing pairs
// are not doubled, and a lone CR stays as it is.
QByteArray withCrLf(const QByteArray &Text)
{
    QByteArray out;
    out.reserve(Text.size() + Text.size() / 32);
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\n' && (i == 0 || Text[i - 1] != '\r'))
            out += '\r';
        out += c;
    }
    return out;
}

// Expects CR LF line ends, so withCrLf has to run first. For "A: 1\r\n b\r\n\r\nxyz" it gives the
// single line "A: 1 b" and BodyStart 12, the offset of "xyz". Without an empty line the whole text
// counts as header and BodyStart is its size.
MailHeader unfoldedHeader(const QByteArray &Mail)
{
    MailHeader header;
    qsizetype pos = 0;
    while (pos < Mail.size()) {
        qsizetype end = Mail.indexOf("\r\n", pos);
        const qsizetype next = end < 0 ? Mail.size() : end + 2;
        if (end < 0)
            end = Mail.size();
        const QByteArray line = Mail.mid(pos, end - pos);
        pos = next;
        if (line.isEmpty())
            break;
        if ((line.startsWith(' ') || line.startsWith('\t')) && !header.Lines.isEmpty())
            header.Lines.last() += line; // a folded line continues the one before it
        else
            header.Lines.append(line);
    }
    header.BodyStart = pos;
    return header;
}

// Splits at commas outside quotes and angle brackets, then keeps the bare address of each entry.
// The value "A, B" <a@b>, c gives just a@b: the quoted comma does not split, and c is dropped for
// lack of an "@".
QList<QByteArray> mailboxAddresses(const QByteArray &Value)
{
    QList<QByteArray> out;
    QByteArray item;
    bool quoted = false;
    int angle = 0;
    const auto take = [&] {
        QByteArray address = item.trimmed();
        // Searching from the end finds the real address even when the display name before it
        // contains angle brackets.
        const qsizetype open = address.lastIndexOf('<');
        const qsizetype close = address.lastIndexOf('>');
        if (open >= 0 && close > open)
            address = address.mid(open + 1, close - open - 1).trimmed();
        if (!address.isEmpty() && address.contains('@'))
            out.append(address);
        item.clear();
    };
    for (qsizetype i = 0; i < Value.size(); ++i) {
        const char c = Value[i];
        // An escaped character is copied together with its backslash, so \" inside a quoted name
        // does not end the quoting.
        if (c == '\\' && quoted && i + 1 < Value.size()) {
            item += c;
            item += Value[++i];
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '<')
            ++angle;
        else if (!quoted && c == '>' && angle > 0)
            --angle;
        if (c == ',' && !quoted && angle == 0)
            take();
        else
            item += c;
    }
    // The last entry has no comma after it and is taken here.
    take();
    return out;
}

} // namespace services_p

namespace {

// Upper case and with the colon, so callers compare with "FROM:" whatever the file's spelling. A
// line without a colon gives an empty name and matches nothing.
QByteArray mailHeaderName(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    return colon < 0 ? QByteArray() : AnsiUpperCase(line.left(colon + 1));
}

QByteArray mailHeaderValue(const QByteArray &line)
{
    return line.mid(line.indexOf(':') + 1).trimmed();
}

// Line breaks inside the address become spaces, which keeps the value on its one header line.
QByteArray addressText(const QString &address)
{
    QString a = address.trimmed();
    a.replace(u'\r', u' ');
    a.replace(u'\n', u' ');
    return a.toUtf8();
}

} // namespace

bool TzqMailTools::SendMail(const QString &EMLFile)
{
    return sendEml(EMLFile, nullptr);
}

bool TzqMailTools::SendMail(const QString &EMLFile, const QString &Recipient)
{
    return sendEml(EMLFile, &Recipient);
}

bool TzqMailTools::sendEml(const QString &EMLFile, const QString *Recipient)
{
    try {
        QByteArray file;
        if (!TzqFiles::LoadFileToString(EMLFile, file))
            throw Exception(QStringLiteral("cannot read ") + EMLFile);
        QByteArray mail = services_p::withCrLf(file);
        services_p::MailHeader header = services_p::unfoldedHeader(mail);

        // Replaces address lines that are present and adds none. CC and BCC are emptied so that
        // the envelope built below does not pick up the stored recipients.
        if (Recipient) {
            const QByteArray sender = addressText(Sender);
            for (QByteArray &line : header.Lines) {
                const QByteArray name = mailHeaderName(line);
                if (name == "FROM:")
                    line = "From: " + sender;
                else if (name == "SENDER:")
                    line = "Sender: " + sender;
                else if (name == "REPLY-TO:")
                    line = "Reply-To: " + sender;
                else if (name == "TO:")
                    line = "To: " + addressText(*Recipient);
                else if (name == "CC:")
                    line = "CC:";
                else if (name == "BCC:")
                    line = "BCC:";
            }
            // The unfolded lines are joined again, and the empty line that unfoldedHeader consumed
            // is put back before the untouched body.
            mail = header.Lines.join("\r\n") + "\r\n\r\n" + mail.mid(header.BodyStart);
        }

        // The envelope follows the header: its sender and every address it sends to.
        QByteArray from;
        QList<QByteArray> recipients;
        for (const QByteArray &line : header.Lines) {
            const QByteArray name = mailHeaderName(line);
            // The first From line that yields an address wins; the object's Sender steps in below
            // when none does.
            if (name == "FROM:" && from.isEmpty()) {
                const QList<QByteArray> a = services_p::mailboxAddresses(mailHeaderValue(line));
                if (!a.isEmpty())
                    from = a.first();
            } else if (name == "TO:" || name == "CC:" || name == "BCC:") {
                recipients += services_p::mailboxAddresses(mailHeaderValue(line));
            }
        }
        if (from.isEmpty())
            from = addressText(Sender);
        // This path passes no credentials: the object's Authentication, Username and Password have
        // no effect on it.
        http::sendSmtpMessage(
            services_p::smtpSettings(SMTPServer, SMTPPort, UseTLS, false, QString(), QString(), false), from,
            recipients, mail);
    } catch (const std::exception &e) {
        // The system's own exceptions know their class name; for others typeid gives a name whose
        // form depends on the compiler.
        const auto *own = dynamic_cast<const Exception *>(&e);
        const QString className = own ? own->ClassName() : QString::fromLatin1(typeid(e).name());
        Message = QStringLiteral("sendmail exception (") + className + QStringLiteral(" - ") +
                  services_p::errorText(e) + u')';
        qCWarning(lcServices) << Message;
        return false;
    }
    Message.clear();
    return true;
}

} // namespace zq
