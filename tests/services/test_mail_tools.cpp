#include "services/zqMailTools.h"

#include "platform/os/ExternalTools.h"
#include "support/LoopbackHttpServer.h"
#include "support/SmtpServer.h"
#include "support/StandInTest.h"
#include "support/TempDir.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"

#include "platform/rtl/StringList.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace zq::test;

namespace zq {
namespace {

// Returns the first part with that file name, or null, so callers assert the result before using
// it. The pointer leads into mail.Parts and is valid only while that mail is neither changed nor
// destroyed.
const SmtpServer::Part *partNamed(const SmtpServer::Mail &mail, const QString &fileName)
{
    for (const SmtpServer::Part &p : mail.Parts)
        if (p.FileName == fileName)
            return &p;
    return nullptr;
}

class MailTools : public ::testing::Test
{
protected:
    // Has to run before send, because it fills in the host, port and sender that send takes from
    // m_mail.
    void startServer(const SmtpServer::Options &options = {})
    {
        m_server = std::make_unique<SmtpServer>(options);
        ZQ_REQUIRE_PEER(m_server->ok(), m_server->why().toStdString());
        m_mail.SMTPServer = QStringLiteral("127.0.0.1");
        m_mail.SMTPPort = m_server->port();
        m_mail.Sender = QStringLiteral("scanner@talvo.test");
    }
    // Reads the fields of m_mail at the time of the call, so a test can change SMTPPort and send
    // again. TLS is an argument and stays off unless a test asks for it.
    bool send(const QString &to, const QString &cc, const QString &bcc, const QString &subject,
              const QString &body, bool tls = false)
    {
        return m_mail.SendMail(m_mail.SMTPServer, m_mail.SMTPPort, m_mail.Sender, to, cc, bcc, subject, body,
                               tls);
    }

    // Members are destroyed in reverse order: the mail object goes first, then the server, and the
    // folder with the attachment files last.
    TempDir m_dir;
    std::unique_ptr<SmtpServer> m_server;
    TzqMailTools m_mail;
};

TEST_F(MailTools, AMailArrivesWithItsAttachmentsIntact)
{
    startServer();
    const QByteArray scan = randomBytes(70000, 7);
    const QString scanFile = m_dir.write(QStringLiteral("scan-0001.pdf"), scan);
    const QString logo = m_dir.write(QStringLiteral("logo.png"), randomBytes(300, 3));
    // The display name has no extension. The mail adds the one of the file, so the part arrives as
    // Rechnung März.pdf.
    ASSERT_TRUE(
        m_mail.AddAttachment(scanFile, QByteArray(), QStringLiteral("Rechnung März"), false, QString()));
    ASSERT_TRUE(m_mail.AddAttachment(logo, QByteArray(), QString(), true, QStringLiteral("logo1")));
    ASSERT_TRUE(m_mail.AddAttachment(QString(), "a;b\r\n", QStringLiteral("notes.csv"), false, QString()));
    m_mail.SenderName = QStringLiteral("Scan \"Station\"");
    m_mail.Priority = zqMP_High;

    ASSERT_TRUE(send(QStringLiteral("a@x.test,b@x.test"), QStringLiteral("c@x.test"),
                     QStringLiteral("d@x.test"), QStringLiteral("Beleg für Müller\r\nBcc: evil@x.test"),
                     QStringLiteral("Hallo\nWelt")))
        << m_mail.Message.toStdString();
    EXPECT_TRUE(m_mail.Message.isEmpty());
    const QList<SmtpServer::Mail> mails = m_server->mails(1);
    ASSERT_EQ(mails.size(), 1);
    const SmtpServer::Mail &mail = mails[0];
    EXPECT_EQ(mail.From, "scanner@talvo.test");
    // The envelope names To, CC and BCC in that order, with the comma list split up. The BCC
    // address must appear here but nowhere in the content, where the other recipients could read
    // it.
    EXPECT_EQ(mail.Recipients, (QList<QByteArray>{"a@x.test", "b@x.test", "c@x.test", "d@x.test"}));
    // A line break in the subject never starts a header line of its own.
    EXPECT_EQ(mail.Subject, u"Beleg für Müller  Bcc: evil@x.test");
    EXPECT_FALSE(mail.Content.contains("\r\nBcc:"));
    EXPECT_FALSE(mail.Content.contains("d@x.test"));
    EXPECT_TRUE(mail.Content.contains("\r\nX-Priority: 2"));
    EXPECT_TRUE(mail.Content.contains("\r\nMessage-ID: <zqMAPI"));
    // Quotes inside the sender name are escaped with a backslash, as a bare quote would end the
    // quoted name early.
    EXPECT_TRUE(mail.Content.contains("From: \"Scan \\\"Station\\\"\" <scanner@talvo.test>"));
    EXPECT_EQ(mail.Type, u"multipart/related");

    ASSERT_EQ(mail.Parts.size(), 4);
    EXPECT_EQ(mail.Parts[0].Type, u"text/plain");
    EXPECT_EQ(mail.Parts[0].Data, "Hallo\nWelt");
    const SmtpServer::Part *pdf = partNamed(mail, QStringLiteral("Rechnung März.pdf"));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->Data, scan);
    EXPECT_EQ(pdf->Type, u"application/pdf");
    EXPECT_EQ(pdf->Disposition, u"attachment");
    const SmtpServer::Part *png = partNamed(mail, QStringLiteral("logo.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->Disposition, u"inline");
    // The id given as logo1 travels in angle brackets, the form a Content-ID header needs.
    EXPECT_EQ(png->ContentId, u"<logo1>");
    const SmtpServer::Part *csv = partNamed(mail, QStringLiteral("notes.csv"));
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->Data, "a;b\r\n");
}

TEST_F(MailTools, AddressListsAreReadEntryByEntry)
{
    struct Case
    {
        const char16_t *list;
        // The split is literal: a blank after a comma stays with its entry and an empty entry in
        // the middle is kept, while a trailing comma adds none. Trimming and skipping happen only
        // when a mail is sent.
        QStringList entries;
    };
    const Case cases[] = {
        {u"a@x.test", {QStringLiteral("a@x.test")}},
        {u"a@x.test,", {QStringLiteral("a@x.test")}},
        {u"a@x.test, b@x.test", {QStringLiteral("a@x.test"), QStringLiteral(" b@x.test")}},
        {u"a@x.test,,b@x.test", {QStringLiteral("a@x.test"), QString(), QStringLiteral("b@x.test")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqMailTools::SplitAddressList(QString::fromUtf16(c.list)), c.entries);

    // Blanks and empty entries name no address: the mail still goes to the others.
    startServer();
    ASSERT_TRUE(send(QStringLiteral("a@x.test,, b@x.test"), QString(), QString(), QStringLiteral("s"),
                     QStringLiteral("<HTML><body>hi</body></HTML>")))
        << m_mail.Message.toStdString();
    const QList<SmtpServer::Mail> mails = m_server->mails(1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].Recipients, (QList<QByteArray>{"a@x.test", "b@x.test"}));
    ASSERT_FALSE(mails[0].Parts.isEmpty());
    // The HTML tag at the start, here in upper case, is enough to turn the body into text/html; no
    // setting asks for it.
    EXPECT_EQ(mails[0].Parts[0].Type, u"text/html");
}

TEST_F(MailTools, ZippedAttachmentsTravelInOneZipThatIsDeletedAfterwards)
{
    startServer();
    const QString first = m_dir.write(QStringLiteral("first.txt"), "one");
    const QString second = m_dir.write(QStringLiteral("second.txt"), "two");
    const QString logo = m_dir.write(QStringLiteral("logo.png"), "PNG");
    m_mail.AddAttachment(first, QByteArray(), QString(), false, QString());
    m_mail.AddAttachment(second, QByteArray(), QString(), false, QString());
    // An inline attachment stays out of the zip and remains a part of its own. The mail therefore
    // has three parts: the body, logo.png and the zip with the two text files.
    m_mail.AddAttachment(logo, QByteArray(), QString(), true, QStringLiteral("l"));
    m_mail.ZipAttachments = true;
    // Only the last piece of this name reaches the mail: the attachment is called Belege.zip,
    // without the steps up.
    m_mail.ZipFileName = QStringLiteral("../../Belege.zip");

    // The second round sends the same object again. It finds both text files to zip only if the
    // first send left the attachment list alone and did not put its zip there instead.
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(send(QStringLiteral("a@x.test"), QString(), QString(), QStringLiteral("zip"),
                         QStringLiteral("b")))
            << m_mail.Message.toStdString();
        const QList<SmtpServer::Mail> mails = m_server->mails(round);
        ASSERT_EQ(mails.size(), round);
        const SmtpServer::Mail &mail = mails.last();
        ASSERT_EQ(mail.Parts.size(), 3);
        EXPECT_TRUE(partNamed(mail, QStringLiteral("logo.png")));
        const SmtpServer::Part *zip = partNamed(mail, QStringLiteral("Belege.zip"));
        ASSERT_TRUE(zip);
        EXPECT_TRUE(zip->Type.contains(u"zip")) << zip->Type.toStdString();
        const QString copy = m_dir.write(QStringLiteral("got%1.zip").arg(round), zip->Data);
        rtl::TStringList files;
        ASSERT_TRUE(TzqFiles::GetFilesFromZip(copy, m_dir.file(QStringLiteral("out%1").arg(round)), files));
        ASSERT_EQ(files.Count(), 2);
        EXPECT_EQ(contentOf(m_dir.file(QStringLiteral("out%1/second.txt").arg(round))), "two");
        EXPECT_FALSE(QFile::exists(TzqFiles::GetTempPath() + QStringLiteral("Belege.zip")));
    }
    // The object's own list is the same after zipping.
    EXPECT_EQ(m_mail.Attachments().size(), 3);
}

TEST_F(MailTools, AnAttachmentThatCannotBeReadFailsTheMailAndAFailedMailIsKept)
{
    startServer();
    // The file was never written. This shows up at the send, which fails as a whole and does not
    // deliver the mail without its attachment.
    m_mail.AddAttachment(m_dir.file(QStringLiteral("gone.pdf")), QByteArray(), QString(), false, QString());
    EXPECT_FALSE(
        send(QStringLiteral("a@x.test"), QString(), QString(), QStringLiteral("s"), QStringLiteral("b")));
    EXPECT_TRUE(m_mail.Message.startsWith(u"send mail exception (attachment "))
        << m_mail.Message.toStdString();
    EXPECT_TRUE(m_server->mails(0, 300).isEmpty());

    // A server that cannot be reached: the composed mail is kept in the folder.
    m_mail.ClearAttachments();
    // From here on the failure has to come from the connection. With the missing attachment still
    // listed, the send would fail on that first and there would be no composed mail to keep.
    m_mail.SaveFailedMails = true;
    m_mail.SavePath = m_dir.file(QStringLiteral("failed"));
    m_mail.SMTPPort = 1;
    EXPECT_FALSE(
        send(QStringLiteral("a@x.test"), QString(), QString(), QStringLiteral("kept"), QStringLiteral("b")));
    const QStringList kept = QDir(m_mail.SavePath).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].startsWith(u"zqMAPI"));
    EXPECT_TRUE(kept[0].endsWith(u".eml"));
    EXPECT_TRUE(contentOf(m_mail.SavePath + u'/' + kept[0]).contains("\r\nSubject: kept\r\n"));
}

TEST_F(MailTools, CredentialsTravelOnlyOverTlsWithAVerifiedServer)
{
    SmtpServer::Options options;
    options.StartTls = true;
    options.RequireTls = true;
    options.User = "mailer";
    options.Password = "pa ss";
    startServer(options);
    m_mail.Authentication = true;
    m_mail.Username = QStringLiteral("mailer");
    m_mail.Password = QStringLiteral("pa ss");

    // Authentication is on but TLS is off: the mail object has to refuse, with a message that
    // names the missing TLS.
    EXPECT_FALSE(
        send(QStringLiteral("a@x.test"), QString(), QString(), QStringLiteral("plain"), QStringLiteral("b")));
    EXPECT_TRUE(m_mail.Message.contains(u"without TLS")) << m_mail.Message.toStdString();

    ASSERT_TRUE(send(QStringLiteral("a@x.test"), QString(), QString(), QStringLiteral("tls"),
                     QStringLiteral("b"), true))
        << m_mail.Message.toStdString();
    const QList<SmtpServer::Mail> mails = m_server->mails(1);
    // Just one mail, so the refused attempt before it left nothing at the server.
    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(mails[0].Tls);
    EXPECT_EQ(mails[0].AuthenticatedAs, "mailer");

    // A certificate for another host is refused.
    options.OtherHostCertificate = true;
    SmtpServer other(options);
    ASSERT_TRUE(other.ok()) << other.why().toStdString();
    // Host and port go in as arguments, so m_mail still holds the first server's port. Name and
    // password are unchanged; the certificate for another host alone must end the attempt.
    EXPECT_FALSE(m_mail.SendMail(QStringLiteral("127.0.0.1"), other.port(), m_mail.Sender,
                                 QStringLiteral("a@x.test"), QString(), QString(), QStringLiteral("s"),
                                 QStringLiteral("b"), true));
    EXPECT_TRUE(other.mails(0, 300).isEmpty());
}

TEST_F(MailTools, PlainLogOnNeedsTheSettingThatAllowsIt)
{
    SmtpServer::Options options;
    options.User = "mailer";
    options.Password = "secret";
    // This server accepts a log-on without TLS, so the refusal of the first send comes from the
    // mail object. The second send differs in AllowPlainAuthentication alone and gets through.
    options.AuthWithoutTls = true;
    startServer(options);
    m_mail.Authentication = true;
    m_mail.Username = QStringLiteral("mailer");
    m_mail.Password = QStringLiteral("secret");
    EXPECT_FALSE(
        send(QStringLiteral("a@x.test"), QString(), QString(), QStringLiteral("s"), QStringLiteral("b")));
    m_mail.AllowPlainAuthentication = true;
    ASSERT_TRUE(
        send(QStringLiteral("a@x.test"), QString(), QString(), QStringLiteral("s"), QStringLiteral("b")))
        << m_mail.Message.toStdString();
    const QList<SmtpServer::Mail> mails = m_server->mails(1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].AuthenticatedAs, "mailer");
}

TEST_F(MailTools, StoredMailsGoAsTheyAreOrRewrittenForOneRecipient)
{
    startServer();
    // Three traps for a reader that goes line by line: the To header is folded over two lines, the
    // line ends are bare LF, and the body has a line that looks like a To header.
    const QString eml = m_dir.write(QStringLiteral("stored.eml"), "From: Alice <alice@x.test>\n"
                                                                  "To: bob@x.test,\n"
                                                                  " carol@x.test\n"
                                                                  "CC: dave@x.test\n"
                                                                  "Bcc: eve@x.test\n"
                                                                  "Subject: stored\n"
                                                                  "\n"
                                                                  "To: not a header\n");
    // Without a recipient the headers decide: the envelope takes alice as sender and the addresses
    // of To, CC and Bcc as recipients, carol from the folded line included.
    ASSERT_TRUE(m_mail.SendMail(eml)) << m_mail.Message.toStdString();
    // With a recipient given, From becomes the object's own Sender, To becomes that one address,
    // and CC and BCC are emptied, so nobody named in the stored mail is addressed.
    ASSERT_TRUE(m_mail.SendMail(eml, QStringLiteral("frank@x.test"))) << m_mail.Message.toStdString();
    const QList<SmtpServer::Mail> mails = m_server->mails(2);
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[0].From, "alice@x.test");
    EXPECT_EQ(mails[0].Recipients,
              (QList<QByteArray>{"bob@x.test", "carol@x.test", "dave@x.test", "eve@x.test"}));
    EXPECT_TRUE(mails[0].Content.contains("To: bob@x.test,\r\n carol@x.test\r\n"));

    EXPECT_EQ(mails[1].From, "scanner@talvo.test");
    EXPECT_EQ(mails[1].Recipients, QList<QByteArray>{"frank@x.test"});
    // The folded continuation went with its line.
    EXPECT_TRUE(
        mails[1].Content.startsWith("From: scanner@talvo.test\r\nTo: frank@x.test\r\nCC:\r\nBCC:\r\n"))
        << mails[1].Content.constData();
    EXPECT_FALSE(mails[1].Content.contains("carol"));
    // The rewriting of headers stops at the first blank line; in the body only the LF becomes CR
    // LF.
    EXPECT_TRUE(mails[1].Content.contains("\r\n\r\nTo: not a header\r\n"));

    // With UseTLS the stored mail goes only after STARTTLS.
    SmtpServer::Options tls;
    tls.StartTls = true;
    tls.RequireTls = true;
    SmtpServer secure(tls);
    ASSERT_TRUE(secure.ok()) << secure.why().toStdString();
    // A stored mail takes its port and its TLS setting from the fields of the object, whereas send
    // passes TLS as an argument.
    m_mail.SMTPPort = secure.port();
    m_mail.UseTLS = true;
    ASSERT_TRUE(m_mail.SendMail(eml)) << m_mail.Message.toStdString();
    const QList<SmtpServer::Mail> secured = secure.mails(1);
    ASSERT_EQ(secured.size(), 1);
    EXPECT_TRUE(secured[0].Tls);

    // A missing file is reported as false with a message; the exception behind it does not reach
    // the caller.
    EXPECT_FALSE(m_mail.SendMail(m_dir.file(QStringLiteral("none.eml"))));
    EXPECT_TRUE(m_mail.Message.startsWith(u"sendmail exception (Exception - "))
        << m_mail.Message.toStdString();
}

TEST_F(MailTools, XmlMailsCountAsDeliveredOnlyWhenTheServiceCreatedThem)
{
    // Guards received and answer, which both the handler and the test use; the handler may run on
    // a thread of its own.
    std::mutex lock;
    QByteArray received;
    // Only 201 Created counts as delivered. The same mail answered with 200 is a failure, although
    // HTTP counts 200 as a success, and the reason text OK then ends up in Message.
    qint32 answer = 201;
    LoopbackHttpServer service([&](const http::ServerRequest &in, http::ServerResponse &out) {
        std::lock_guard<std::mutex> guard(lock);
        received = in.Method + ' ' + in.Body;
        out.Code = answer;
    });
    ZQ_REQUIRE_PEER(service.ok(), service.why().toStdString());
    m_mail.zqEnterpriseUrl = service.urlText("/mail");
    m_mail.SenderName = QStringLiteral("Scan");
    m_mail.Priority = zqMP_Lowest;
    ASSERT_TRUE(m_mail.SendMail(QStringLiteral("a@x.test"), QString(), QString(), QStringLiteral("S"),
                                QStringLiteral("B"), zqMT_ZQENTERPRISE))
        << m_mail.Message.toStdString();
    {
        // The lock is held for this block only. If it lasted into the next SendMail, the handler
        // would wait for it while SendMail waits for the handler's answer.
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_TRUE(received.startsWith("PUT "));
        TzqConfigTools config;
        QString root;
        // The handler stored the method and a blank before the body, so the XML starts at position
        // 4.
        ASSERT_TRUE(config.ParseConfigString(received.mid(4), root, false)) << config.Message.toStdString();
        QStringList names;
        for (const TzqConfigPart &p : config.ConfigList)
            if (p.Active)
                names.append(p.Param);
        // The order counts as well. CC and BCC were passed empty and still have their entries.
        EXPECT_EQ(names, (QStringList{QStringLiteral("Sender"), QStringLiteral("SenderName"),
                                      QStringLiteral("Recipients"), QStringLiteral("CC"),
                                      QStringLiteral("BCC"), QStringLiteral("Subject"),
                                      QStringLiteral("Body"), QStringLiteral("Priority")}));
        EXPECT_EQ(config.GetConfigParam(QStringLiteral("Priority")).toString(), u"Lowest");
        EXPECT_TRUE(received.contains("zqMail"));
        answer = 200;
    }
    EXPECT_FALSE(m_mail.SendMail(QStringLiteral("a@x.test"), QString(), QString(), QStringLiteral("S"),
                                 QStringLiteral("B"), zqMT_ZQENTERPRISE));
    EXPECT_EQ(m_mail.Message, u"send xml mail exception (http put exception (OK))");
}

TEST_F(MailTools, AttachmentsNeedAFileOrData)
{
    // A name alone is no attachment: a path or data must come with it.
    EXPECT_FALSE(m_mail.AddAttachment(QString(), QByteArray(), QStringLiteral("x"), false, QString()));
    EXPECT_EQ(m_mail.Message, u"empty params");
    // Success clears the Message left by the failed call. The path is only noted here; the file is
    // read when the mail is sent.
    EXPECT_TRUE(
        m_mail.AddAttachment(QStringLiteral("/in/scan 7.tif"), QByteArray(), QString(), false, QString()));
    EXPECT_TRUE(m_mail.Message.isEmpty());
    ASSERT_EQ(m_mail.Attachments().size(), 1);
    // The default display name is the file name without its folder and extension.
    EXPECT_EQ(m_mail.Attachments()[0].DisplayName, u"scan 7");
    EXPECT_TRUE(m_mail.ClearAttachments());
    EXPECT_TRUE(m_mail.Attachments().isEmpty());
}

// Runs the desktop mail calls with a replacement for xdg-email, whose calls and arguments can be
// read back from a log.
class DesktopMail : public StandInTest
{
protected:
    void SetUp() override
    {
        // The framework calls only this override, so the base class has to be set up from here.
        StandInTest::SetUp();
        replaceTool(os::ExternalTool::XdgEmail, QStringLiteral("xdg-email"));
    }
};

TEST_F(DesktopMail, TheComposerGetsWhatIsGiven)
{
    const QString file = dir.write(QStringLiteral("scan.pdf"), "%PDF");
    // The composer gets the recipient's address, but neither of the two names nor the sender's
    // address.
    EXPECT_TRUE(TzqMailTools::SendMAPIMail("Subject", "Text", QFile::encodeName(file), "Me", "me@x.test",
                                           "You", "you@x.test"));
    EXPECT_TRUE(TzqMailTools::SendMAPIMail("", "", "", "", "", "", ""));
    TzqMailTools::SendToMail({});
    TzqMailTools::SendToMail({file});
    // The composer starts without being waited for: its calls reach the log in any order.
    const QList<StandInCall> calls = waitForStandInCalls(log, 3);
    ASSERT_EQ(calls.size(), 3);
    // Compares whole argument lists, so an additional, missing or moved argument counts as no
    // match.
    const auto called = [&calls](const QStringList &arguments) {
        return std::any_of(calls.begin(), calls.end(),
                           [&arguments](const StandInCall &call) { return call.arguments == arguments; });
    };
    const QString path = QFileInfo(file).absoluteFilePath();
    EXPECT_TRUE(called({QStringLiteral("--utf8"), QStringLiteral("--subject"), QStringLiteral("Subject"),
                        QStringLiteral("--body"), QStringLiteral("Text"), QStringLiteral("--attach"), path,
                        QStringLiteral("you@x.test")}));
    // Options without a value are left out, not passed with an empty text.
    EXPECT_TRUE(called({QStringLiteral("--utf8"), QStringLiteral("--attach"), path}));
}

} // namespace
} // namespace zq
