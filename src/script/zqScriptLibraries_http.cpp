// HTTP calls, URLs, mail and the input guards for scripts.

#include "platform/http/HttpClient.h"
#include "platform/http/HttpHeaders.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/StrUtils.h"
#include "script/Logging.h"
#include "script/zqScriptLibraries.h"
#include "script/zqScriptLibraries_p.h"
#include "services/zqClassFactory.h"
#include "services/zqMailTools.h"
#include "services/zqNet.h"
#include "services/zqSQL.h"
#include "system/zqBase64.h"
#include "system/zqFiles.h"
#include "text/zqTypes.h"

#include <QtCore/QStringDecoder>

using namespace zq::rtl;

namespace zq::zqscript_p {

using zq::scripter::Call;
using zq::scripter::ResultKind;

namespace {

// What one exchange leaves for the script: httpCall fills it, the routine in defineHttp hands
// Response to the var argument and Body to the result, and bodyText reads Charset to decode Body.
// Body and Charset are filled only when Ok is true; Response is filled on either outcome once
// perform has returned.
struct HttpAnswer
{
    QByteArray Body;
    QByteArray Charset;
    // Starts false so that an answer nobody filled, as after an exception, counts as a failure.
    bool Ok = false;
    QString Response; // status line, CR LF, the header lines
};

// A client of a fresh class factory (the configured options) with the scripts' read time-out.
std::unique_ptr<http::Client> httpClient(bool reduced, const QString &url)
{
    TzqClassFactory factory;
    std::unique_ptr<http::Client> client = factory.CreateHttpClient(url);
    // Set after the factory has made the client, so it replaces whatever read time-out the
    // configured options brought.
    client->profile().ReadTimeoutMs = TzqCommonScriptFunctions::HttpTimeout(reduced);
    return client;
}

// One exchange; never raises for network or HTTP errors.
HttpAnswer httpCall(const http::Client &client, const QString &url, const QByteArray &method,
                    const QByteArray *body, const QByteArray *contentType, const QString *user,
                    const QString *password)
{
    http::Request request;
    request.Method = method;
    request.Url = UnicodeToAnsi(url);
    // The pointer, not the length, decides whether a body goes out: an empty Data argument still
    // sends a body of zero bytes, while GET passes null and sends none.
    if (body) {
        request.HasBody = true;
        request.Body = *body;
        // no type of its own unless the caller names one
        request.Headers.append(contentType ? "Content-Type: " + *contentType : QByteArray("Content-Type:"));
    }
    // User and password count only as a pair. They are joined as user:password and narrowed to the
    // ANSI page before the Base64 step.
    if (user && password)
        request.Headers.append(
            "Authorization: Basic " +
            TzqBase64::StrToBase64(UnicodeToAnsi(*user + QLatin1Char(':') + *password), false));
    HttpAnswer answer;
    const http::Response response = client.perform(request);
    // Taken before the success test, so the script can still read the status line and headers of a
    // 404.
    answer.Response = AnsiToUnicode(response.StatusLine + "\r\n" + response.RawHeaders);
    // Integer division keeps the whole 2xx class: 204 / 100 is 2 and passes, 304 / 100 is 3 and
    // fails. An exchange that did not complete fails whatever its code.
    answer.Ok = response.Completed && response.Code / 100 == 2;
    if (!answer.Ok) {
        qCInfo(lcScript) << "script HTTP" << method << "failed:" << response.Code
                         << (response.Error.isEmpty() ? QString::fromLatin1(response.Reason)
                                                      : response.Error);
        return answer;
    }
    answer.Body = response.Body;
    const QByteArray type = http::headerValue(response.RawHeaders, "Content-Type");
    // For text/html; charset="utf-8" the first part has no equals sign and is passed over; in the
    // second the name trims to charset and the value loses its quotes, leaving utf-8. If the
    // parameter is repeated, the last one wins.
    for (const QByteArray &part : type.split(';')) {
        const qsizetype eq = part.indexOf('=');
        if (eq > 0 && SameText(Trim(part.left(eq)), QByteArray("charset")))
            answer.Charset = Trim(part.mid(eq + 1)).replace('"', QByteArray());
    }
    return answer;
}

// The body as text by the answer's character set; without one (or an unknown one) as 8-bit
// text of the ANSI page.
QString bodyText(const HttpAnswer &answer)
{
    if (!answer.Charset.isEmpty()) {
        // An unknown name gives a decoder that is not valid, and control falls through to the ANSI
        // conversion below.
        QStringDecoder decode(answer.Charset.constData());
        if (decode.isValid())
            return decode(answer.Body);
    }
    return AnsiToUnicode(answer.Body);
}

// Url, [Data, [ContentType,]] var Response, [User, Password]: the positions of each form.
void defineHttp(CommonDefiner &d, const char16_t *name, const QByteArray &method, int dataArgs)
{
    // Read here and captured by value, because the routine runs later, when a script calls it, and
    // must not hold on to the definer.
    const bool reduced = d.Reduced();
    // The count of data arguments fixes every position. With 0 (GET) Response is argument 1 of 4,
    // with 1 (POST) it is 2 of 5, with 2 (PUT) it is 3 of 6; user and password are the two after
    // it.
    const int responseArg = 1 + dataArgs;
    const int argCount = responseArg + 3;
    d.Fn(
         name, argCount,
         [=](Call &c) {
             const QString url = c.ArgString(0);
             const QByteArray data = dataArgs > 0 ? c.ArgBytes(1) : QByteArray();
             const QByteArray type = dataArgs > 1 ? UnicodeToAnsi(c.ArgString(2)) : QByteArray();
             // True only for the full count; otherwise neither trailing argument is read.
             const bool credentials = c.ArgCount() == argCount;
             const QString user = credentials ? c.ArgString(responseArg + 1) : QString();
             const QString password = credentials ? c.ArgString(responseArg + 2) : QString();
             // What fails before the exchange (the arguments, making the client) reaches the
             // script; the exchange's own failures give the empty answer.
             const std::unique_ptr<http::Client> client = httpClient(reduced, url);
             // Declared outside the try block so that an exception leaves it at its defaults and
             // the script gets an empty Response together with an empty result.
             HttpAnswer answer;
             try {
                 answer = httpCall(*client, url, method, dataArgs > 0 ? &data : nullptr,
                                   dataArgs > 1 ? &type : nullptr, credentials ? &user : nullptr,
                                   credentials ? &password : nullptr);
             } catch (...) {
                 ZQ_LOG_CAUGHT(lcScript); // reported to the script as an empty answer
             }
             // Written on success and failure alike; the index has to agree with the one given to
             // ByRef below.
             c.SetArg(responseArg, Variant(answer.Response));
             if (!answer.Ok)
                 c.SetResult(dataArgs > 0 ? Variant(QString()) : Variant(QByteArray()));
             else if (dataArgs > 0)
                 c.SetResult(bodyText(answer));
             else
                 c.SetResult(Variant(answer.Body));
         },
         dataArgs > 0 ? ResultKind::Text : ResultKind::Bytes)
        .Optional(2)
        .ByRef({responseArg});
}

// "Name <address>" or a bare address.
void splitSender(const QString &sender, QString &address, QString &name)
{
    // "Shop <x>" has its brackets at 5 and 7, giving the name "Shop" and the address "x". Without
    // a closing bracket the length becomes -1 and the address runs to the end of the text.
    const qsizetype lt = sender.indexOf(u'<');
    if (lt < 0) {
        address = sender;
        name.clear();
        return;
    }
    name = Trim(sender.left(lt));
    const qsizetype gt = sender.indexOf(u'>', lt + 1);
    address = sender.mid(lt + 1, gt < 0 ? -1 : gt - lt - 1);
}

// SendEML and SendMail share their first three arguments through this function: server, port and
// sender. Moving one of them in either script function means changing both.
void prepareMail(Call &c, TzqMailTools &mail)
{
    mail.SMTPServer = c.ArgString(0);
    mail.SMTPPort = c.ArgInt(1);
    splitSender(c.ArgString(2), mail.Sender, mail.SenderName);
}

} // namespace

// Registers this family on the global scope. The last number given to defineHttp is how many
// arguments stand between Url and Response, which also decides whether the result is bytes (0) or
// decoded text.
void DefineHttpFunctions(CommonDefiner &d)
{
    using K = ResultKind;
    defineHttp(d, u"HttpGet", "GET", 0);
    defineHttp(d, u"HttpPost", "POST", 1);
    defineHttp(d, u"HttpPut", "PUT", 2);
    d.Fn(
        u"EncodeUrl", 1,
        [](Call &c) { c.SetResult(Variant(TzqNet::PercentEncode(AnsiToUnicode(c.ArgBytes(0))))); }, K::Bytes);
    d.Fn(
         u"BuildUrl", 4,
         [](Call &c) {
             if (c.ArgCount() < 3 || c.ArgCount() > 4)
                 throw Exception(QStringLiteral("unsupported arg count"));
             // Used when the script leaves the fourth argument out.
             qint32 encoding = zqENC_Mega;
             if (c.ArgCount() == 4) {
                 encoding = c.ArgInt(3);
                 // Tested before the cast to TzqEncoding below, so a number outside the two bounds
                 // never becomes an enumerator. An encoding added beyond either bound is refused
                 // until the bound here moves with it.
                 if (encoding < zqENC_None || encoding > zqENC_DCW)
                     throw Exception(QStringLiteral("unsupported encoding"));
             }
             const QStringList params = TzqTypes::VarArrayAsStringArray(c.Arg(2));
             c.SetResult(Variant(TzqNet::BuildUrl(c.ArgString(0), c.ArgString(1), params,
                                                  static_cast<TzqEncoding>(encoding))));
         },
         K::Bytes)
        .Optional(1);
    d.Fn(
         u"XSSProtection", 6,
         [](Call &c) {
             // Each optional argument is read only if the count says it is there; a missing one
             // takes the default written beside it: false, false, "#%", true and empty text.
             const int n = c.ArgCount();
             c.SetResult(TzqNet::XSSProtection(c.ArgString(0), n > 1 && c.ArgBool(1), n > 2 && c.ArgBool(2),
                                               n > 3 ? c.ArgString(3) : QStringLiteral("#%"),
                                               n > 4 ? c.ArgBool(4) : true,
                                               n > 5 ? c.ArgString(5) : QString()));
         },
         K::Text)
        .Optional(5);
    // Scripts supply only the text; the flag and the statement kind are fixed here.
    d.Fn(
        u"SecureSQL", 1, [](Call &c) { c.SetResult(TzqSQL::SecureSQL(c.ArgString(0), true, zqSQT_SELECT)); },
        K::WideText);
    d.Fn(
        u"SendEML", 5,
        [](Call &c) {
            TzqMailTools mail;
            prepareMail(c, mail);
            c.SetResult(mail.SendMail(c.ArgString(3), c.ArgString(4)));
        },
        K::Boolean);
    d.Fn(
        u"SendMail", 10,
        [](Call &c) {
            // A new object for each call, so no attachment or sender carries over from one mail to
            // the next.
            TzqMailTools mail;
            prepareMail(c, mail);
            mail.ZipAttachments = c.ArgBool(9);
            for (const QString &item : c.ArgString(8).split(u',')) {
                // Doubled or trailing commas give empty items, which are skipped.
                if (item.isEmpty())
                    continue;
                // In "b.png(logo)" the brackets are at 5 and 10, so the file is "b.png" and the id
                // is the 4 characters from 6, "logo". An item without a complete pair is taken
                // whole as a file name.
                const qsizetype open = item.indexOf(u'(');
                const qsizetype close = open < 0 ? -1 : item.indexOf(u')', open + 1);
                if (open >= 0 && close >= 0) {
                    // "file(content-id)": a part an HTML body refers to
                    const QString file = item.left(open);
                    // The trip through the ANSI page limits the id to characters that page can
                    // hold.
                    const QString id = AnsiToUnicode(UnicodeToAnsi(item.mid(open + 1, close - open - 1)));
                    // A file that does not exist is left out without an error, and the mail is
                    // still sent.
                    if (TzqFiles::FileExists(file))
                        (void)mail.AddAttachment(file, {}, QString(), true,
                                                 id); // a file that cannot be read fails the mail
                } else if (TzqFiles::FileExists(item)) {
                    (void)mail.AddAttachment(item, {}, QString(), false, QString());
                }
            }
            // Has to come after the loop, since the attachments are collected on the mail object
            // first.
            c.SetResult(mail.SendMail(c.ArgString(3), c.ArgString(4), c.ArgString(5), c.ArgString(6),
                                      c.ArgString(7), zqMT_SMTP));
        },
        K::Boolean);
}

} // namespace zq::zqscript_p
