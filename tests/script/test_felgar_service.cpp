// The extraction-service call against a stand-in service on 127.0.0.1 that answers with recorded
// replies, and the reading of those replies into a document.
#include "DocumentFixture.h"

#include "felgar/zqFelgarTools.h"
#include "platform/http/HttpHeaders.h"
#include "platform/rtl/Exceptions.h"
#include "platform/scripter/ScripterTestUtil.h"
#include "script/zqFelgarService.h"
#include "script/zqScripterAvu2.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestMain.h"
#include "system/zqCipherToolsAvu3.h"
#include "system/zqConfigTools.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

using test::DocumentStoreTest;
using test::DocumentTest;

// A reply as the service gives it: two fields (one in lower case, one of two LF-separated lines)
// and a table of three rows.
const QByteArray kReply = R"(<?xml version="1.0" encoding="UTF-8"?>
<Reply><Results><Result Form="Invoice A" Accuracy="87.5">
  <FIELD Name="Total" DataType="Double" Confidence="93" Zone="0.1,0.2,0.3,0.4" Page="1"><Value> 12.5 </Value></FIELD>
  <field Name="Address" Page="2"><Value>Main Street 1
Springfield</Value></field>
  <Other Name="ignored"/>
  <TABLE>
    <Row Confidence="80" Page="1" Zone="0,0.5,1,0.1"><Cell Name="Item" Confidence="70" Zone="0,0.5,0.5,0.1">Pen</Cell><Cell Name="Qty" DataType="Int">3</Cell></Row>
    <Row Page="1"><Cell>Ink</Cell><Cell>7</Cell><Cell>beyond the header</Cell></Row>
    <Row Page="2"><Cell>Pad</Cell></Row>
  </TABLE>
</Result></Results></Reply>)"_ba;

struct Received
{
    QByteArray Method;
    QByteArray Command;
    // Keyed by parameter name; if a name came twice, the later value would replace the earlier
    // one.
    QMap<QString, QString> Params;
    QByteArray ContentType;
    QByteArray Body;
};

// One service address: records every request and answers a command with the status and body the
// test gave it.
class StandInService
{
public:
    StandInService()
        : m_server([this](const http::ServerRequest &in, http::ServerResponse &out) { handle(in, out); })
    {}

    // Sets the reply for one command and replaces an earlier one, so a test can change the answer
    // between calls while the server keeps running.
    void answer(const QByteArray &command, qint32 code, const QByteArray &body)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_answers.insert(command, {code, body});
    }
    // Hands out a copy taken under the lock, so the caller can go through it while further
    // requests are being recorded.
    QList<Received> requests() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }
    bool ok() const { return m_server.ok(); }
    QString why() const { return m_server.why(); }
    // The host can be chosen because the numeric loopback address and the name localhost differ as
    // text; the configured calls use this to name an instance on another host without needing a
    // second machine.
    QString root(const char *host = "127.0.0.1") const
    {
        return u"http://"_s + QLatin1StringView(host) + u':' + QString::number(m_server.port()) + u'/';
    }

private:
    // Records the request, then answers it. The command is what follows the last slash of the
    // path; without a slash lastIndexOf gives -1, mid starts at 0 and the whole path is the
    // command.
    void handle(const http::ServerRequest &in, http::ServerResponse &out)
    {
        Received r{in.Method,
                   in.Path.mid(in.Path.lastIndexOf('/') + 1),
                   {},
                   http::headerValue(in.RawHeaders, "Content-Type"),
                   in.Body};
        TzqCipherEncoding encoding = zqCIPHENC_None;
        for (const TzqCipherUrlParam &p : TzqCipher::DecodeUrlParams(in.Query, encoding))
            r.Params.insert(p.Param, p.Value);
        // Decoding needs no shared state, so the lock is taken only here; it then covers both the
        // recording and the lookup of the answer.
        std::lock_guard<std::mutex> lock(m_lock);
        m_requests.append(r);
        // A command that the test gave no answer for gets status 404 and an empty body, not an
        // accidental success.
        const auto a = m_answers.value(r.Command, {404, QByteArray()});
        out.Code = a.first;
        out.Body = a.second;
    }

    mutable std::mutex m_lock;
    QMap<QByteArray, QPair<qint32, QByteArray>> m_answers;
    QList<Received> m_requests;
    // Must stay the last member: members are built in order and destroyed in reverse, so the lock,
    // answers and requests that the handler uses exist before the server starts and until it is
    // gone.
    test::LoopbackHttpServer m_server;
};

// Builds a reply to zqgetprocessinstance: a configuration string that holds InstanceUrl. An empty
// url plays the service that names no instance.
QByteArray instanceAnswer(const QString &url)
{
    TzqConfigTools cfg;
    cfg.AddConfigParam(u"InstanceUrl"_s, rtl::Variant(url), false, true);
    return cfg.BuiltConfigString(u"ProcessInstance"_s, false, false, false);
}

class FelgarCall : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // The length has to be given because the content holds a zero byte, where a plain C string
        // would end: nine characters of text plus the bytes 00 and 01 make 11. The blank in the
        // file name tests the coding of the BLOBNAME parameter.
        m_file = m_dir.write(u"scan 1.pdf"_s, QByteArray("%PDF-1.4 \x00\x01", 11));
    }
    QString m_file;
};

TEST_F(FelgarCall, GivenInstanceGetsOnlyTheFileAndWritesTheReplyIntoTheDocument)
{
    StandInService instance;
    ZQ_REQUIRE_PEER(instance.ok(), instance.why().toStdString());
    // Status 201 is accepted just as 200 is in the other tests, while the failure cases show 202
    // being refused.
    instance.answer("zqprocessdocument", 201, kReply);

    TzqDocument doc;
    // The table starts larger than the reply's, so the row count checked below proves that surplus
    // rows are taken away.
    doc.ResizeTable(1, 5, false);
    QString form;
    double accuracy = -1;
    ASSERT_TRUE(ExecuteFelgar(doc, m_file, u"Invoices"_s, form, accuracy, instance.root(), u"t0ken"_s));

    const QList<Received> requests = instance.requests();
    ASSERT_EQ(requests.size(), 1);
    const Received &put = requests.first();
    EXPECT_EQ(put.Method, "PUT");
    EXPECT_EQ(put.Command, "zqprocessdocument");
    EXPECT_EQ(put.Params.value(u"PROJECT"_s), u"Invoices");
    EXPECT_EQ(put.Params.value(u"AUTHCODE"_s), u"t0ken");
    EXPECT_EQ(put.Params.value(u"BLOBNAME"_s), u"scan 1.pdf");
    EXPECT_EQ(put.Params.value(u"DEBUGMESSAGES"_s), u"false");
    EXPECT_EQ(put.ContentType, "application/pdf");
    EXPECT_EQ(put.Body, QByteArray("%PDF-1.4 \x00\x01", 11));

    EXPECT_EQ(form, u"Invoice A");
    EXPECT_DOUBLE_EQ(accuracy, 87.5);
    const TzqMetaData &fields = doc.Document.MetaData;
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].IntField, u"Total");
    EXPECT_EQ(fields[0].ExtField, u"Total");
    // The reply has blanks around 12.5, which must not disturb the conversion to a number.
    EXPECT_DOUBLE_EQ(fields[0].VarValue.toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(fields[0].Confidence, 93);
    EXPECT_EQ(fields[0].Page, 1);
    // The reply gives a zone as left, top, width and height, but the document keeps edges: right
    // is 0.1 + 0.3 = 0.4 and bottom is 0.2 + 0.4 = 0.6.
    EXPECT_DOUBLE_EQ(fields[0].Zone.Left, 0.1);
    EXPECT_DOUBLE_EQ(fields[0].Zone.Top, 0.2);
    EXPECT_DOUBLE_EQ(fields[0].Zone.Right, 0.4);
    EXPECT_DOUBLE_EQ(fields[0].Zone.Bottom, 0.6);
    EXPECT_EQ(fields[1].IntField, u"Address");
    // The lone LF of the reply becomes CR LF, as the text holds no CR LF of its own.
    EXPECT_EQ(fields[1].VarValue.toString(), u"Main Street 1\r\nSpringfield");
    // The Address field has no DataType and gets 258, whereas the Item column, also without one,
    // gets 8 below. Code that compares the types of fields and columns has to allow for this.
    EXPECT_EQ(fields[1].VarType, 258);
    EXPECT_DOUBLE_EQ(fields[1].Zone.Right, 0);

    // Three rows of the reply on five of the document; the first row names the two columns.
    const TzqMetaTableData &table = doc.Document.MetaTableData;
    ASSERT_EQ(table.Header.size(), 2);
    EXPECT_EQ(table.Header[0].Name, u"Item");
    EXPECT_EQ(table.Header[0].VarType, 8);
    EXPECT_EQ(table.Header[1].VarType, 3);
    ASSERT_EQ(table.Rows.size(), 3);
    // The second row of the reply has three cells and the third has one. Cells without a Name go
    // by position, so Ink and 7 fill Item and Qty, the third cell is dropped and the missing one
    // stays empty.
    for (const TzqMetaTableDataRow &row : table.Rows)
        EXPECT_EQ(row.Columns.size(), 2);
    EXPECT_DOUBLE_EQ(table.Rows[0].Confidence, 80);
    // Again top plus height: 0.5 + 0.1 = 0.6.
    EXPECT_DOUBLE_EQ(table.Rows[0].Zone.Bottom, 0.6);
    EXPECT_EQ(table.Rows[0].Columns[0].Value.toString(), u"Pen");
    EXPECT_DOUBLE_EQ(table.Rows[0].Columns[0].Confidence, 70);
    EXPECT_EQ(table.Rows[1].Columns[1].Value.toInteger(), 7);
    EXPECT_EQ(table.Rows[2].Page, 2);
    EXPECT_TRUE(table.Rows[2].Columns[1].Value.isEmpty());
}

// Status, parsing, conversion and file errors alike surface with one common prefix in front of the
// underlying reason. In the cases with a faulty field the reply does hold a form and an accuracy,
// so the caller's variables may be set only after the whole reply has been read.
TEST_F(FelgarCall, FailuresAreRaisedAsProcessingErrorsAndKeepFormAndAccuracy)
{
    StandInService instance;
    ZQ_REQUIRE_PEER(instance.ok(), instance.why().toStdString());
    struct Case
    {
        const char *name;
        qint32 code;
        QByteArray body;
        QString file;
        // The start of the expected message; the rest can depend on the system or the path, so it
        // is compared with startsWith.
        const char *message;
    };
    const Case cases[] = {
        {"status 202", 202, kReply, m_file,
         "felgar processing exception (http result exception (zqprocessdocument))"},
        {"status 500", 500, kReply, m_file, "felgar processing exception (HTTP response code 500 - "},
        {"no XML", 200, "no xml", m_file, "felgar processing exception ("},
        {"no Results", 200, "<Reply/>", m_file, "felgar processing exception (reply holds no results)"},
        {"page no number", 200,
         R"(<R><Results><X Form="F" Accuracy="1"><FIELD Name="A" Page="one"><Value>1</Value></FIELD></X></Results></R>)",
         m_file, "felgar processing exception ('one' is not a valid integer value)"},
        {"accuracy no number", 200, R"(<R><Results><X Form="F" Accuracy="high"/></Results></R>)", m_file,
         "felgar processing exception ("},
        {"field without value", 200,
         R"(<R><Results><X Form="F" Accuracy="1"><FIELD Name="A" Page="1"/></X></Results></R>)", m_file,
         "felgar processing exception (field A has no value)"},
        {"missing file", 200, kReply, m_dir.file(u"none.pdf"_s),
         "felgar processing exception (Cannot open file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        instance.answer("zqprocessdocument", c.code, c.body);
        TzqDocument doc;
        QString form = u"kept"_s;
        double accuracy = 5;
        try {
            (void)ExecuteFelgar(doc, c.file, u"P"_s, form, accuracy, instance.root(), QString());
            // Records the failure without leaving the test, so the two checks after the catch
            // still run.
            ADD_FAILURE() << "no error";
        } catch (const rtl::Exception &e) {
            EXPECT_TRUE(e.Message.startsWith(QLatin1StringView(c.message))) << e.Message.toStdString();
        }
        EXPECT_EQ(form, u"kept");
        EXPECT_EQ(accuracy, 5);
    }
}

// The document class of the scripter's engine: Form and Accuracy come back through the script's
// variables, the fields and rows through the document, and a failure is an error the script catches.
TEST_F(FelgarCall, ScriptsCallTheServiceThroughTheDocumentClass)
{
    StandInService instance;
    ZQ_REQUIRE_PEER(instance.ok(), instance.why().toStdString());
    instance.answer("zqprocessdocument", 200, kReply);
    TzqScripter scripter(true);
    // Makes the script text of one call, so that the good and the failing call differ in the file
    // alone. The path is put between single quotes and therefore must not contain one, or the
    // Pascal string would end early.
    const auto call = [&](const QString &file) {
        return u"d.ExecuteFelgar('"_s + file + u"', 'Invoices', f, a, '"_s + instance.root() +
               u"', 't0ken')"_s;
    };
    // The parenthesis before each closing quote belongs to the C++ raw string, not to the script:
    // the first call thus becomes WriteLn( followed by the call and ). Total is set to 0 before
    // the second call, so that a value written by the failing call would show.
    const QString out = test::runScript(*scripter.Scripter(), uR"(
var d: TzqDocument; f, a: Variant;
begin
  d := TzqDocument.Create;
  f := 'kept'; a := -1;
  WriteLn()"_s + call(m_file) + uR"();
  WriteLn(f, ' ', a, ' ', d.FieldCount, ' ', d.GetFieldValue('Total', 'none'), ' ', d.RowCount, ' ', d.GetCellValue('Item', 0, 'none'));
  f := 'kept';
  d.SetFieldValue('Total', 0);
  try
    )"_s + call(m_dir.file(u"none.pdf"_s)) + uR"(;
  except
    on E: Exception do WriteLn(Pos('felgar processing exception (Cannot open file', E.Message));
  end;
  WriteLn(f, ' ', d.GetFieldValue('Total', 'none'));
  d.Free;
end.
)"_s);
    // The second line reads form, accuracy, 2 fields, Total, 3 rows and the first Item cell. The 1
    // is the position of the expected text, at the very start of the message. The last line shows
    // that the failed call changed neither the script variable nor the field.
    EXPECT_EQ(out.toStdString(), "TRUE\nInvoice A 87.5 2 12.5 3 Pen\n1\nkept 0");
    EXPECT_EQ(instance.requests().first().Params.value(u"AUTHCODE"_s), u"t0ken");
}

// Calls ReadFelgarReply directly, without any HTTP. An empty Results element is a valid reply,
// unlike a missing one: it clears form, sets accuracy to 0 and leaves the fields alone.
TEST(FelgarReply, EmptyResultsLeaveTheDocumentAndFieldsBeforeAnErrorStay)
{
    const TzqFelgarTools tools;
    TzqDocument doc;
    doc.SetField(u"Kept"_s, u"Kept"_s, rtl::Variant(1));
    QString form = u"x"_s;
    double accuracy = 3;
    ReadFelgarReply(doc, tools, "<A><Results/></A>", form, accuracy);
    EXPECT_TRUE(form.isEmpty());
    EXPECT_EQ(accuracy, 0);
    EXPECT_EQ(doc.GetFieldCount(), 1);

    // A value that has CR LF keeps its line breaks; the second field fails on its page.
    EXPECT_THROW(
        ReadFelgarReply(doc, tools,
                        "<A><Results><R Accuracy=\"1\"><FIELD Name=\"Two\" Page=\"1\"><Value>a&#13;\nb\nc"
                        "</Value></FIELD><FIELD Name=\"Bad\"><Value/></FIELD></R></Results></A>",
                        form, accuracy),
        rtl::EConvertError);
    // Kept and Two: fields are written one after the other, and an error in a later one does not
    // take back those already written.
    ASSERT_EQ(doc.GetFieldCount(), 2);
    // The character reference is a CR, which together with the LF after it forms a CR LF pair.
    // Because of that pair the single LF before c is left as it is, unlike the one in the Address
    // field of kReply.
    EXPECT_EQ(doc.Document.MetaData[1].VarValue.toString(), u"a\r\nb\nc");
}

// The configured service names the instance; its token goes with both requests, and only to its
// own host.
class FelgarConfiguredCall : public DocumentStoreTest
{
protected:
    void SetUp() override
    {
        DocumentStoreTest::SetUp();
        // A fatal failure or a skip in the base SetUp merely returns from that function, so it has
        // to be asked for here before the fixture is used further.
        if (HasFatalFailure() || IsSkipped())
            return;
        m_file = m_dir.write(u"page.txt"_s, "text page");
    }
    // Stores root and a token as the first instance of the first node, which is where
    // ExecuteFelgar finds them when the caller passes no address.
    void configure(const QString &root)
    {
        const QString service = u"/talvo/Software/talvo enterprise daemon/Services/Felgar"_s;
        setConfig(service, u"ServicePath"_s, u"C:\\talvo\\sys\\zqfelgarsrv.exe"_s);
        setConfig(service + u"/Cluster/Node 0/Instance 0"_s, u"InstanceUrl"_s, root);
        setConfig(service + u"/Cluster/Node 0/Instance 0"_s, u"InstanceToken"_s, u"secret"_s);
    }
    QString m_file;
};

// Without an address ExecuteFelgar makes two requests: it asks the configured service for an
// instance, then sends the file. The file goes to the named instance if that has the service's
// host, and otherwise to the service itself.
TEST_P(FelgarConfiguredCall, SendsTheFileToTheNamedInstanceOnlyOnTheServicesHost)
{
    StandInService service, instance;
    ZQ_REQUIRE_PEER(service.ok() && instance.ok(), service.why().toStdString());
    configure(service.root());
    service.answer("zqprocessdocument", 200, kReply);
    instance.answer("zqprocessdocument", 200, kReply);

    struct Case
    {
        const char *name;
        QByteArray answer;
        StandInService *target;
    };
    const Case cases[] = {
        {"instance on the service's host", instanceAnswer(instance.root()), &instance},
        {"instance on another host", instanceAnswer(instance.root("localhost")), &service},
        {"no instance named", instanceAnswer(QString()), &service},
        {"no configuration string", "busy", &service},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.answer("zqgetprocessinstance", 200, c.answer);
        // The recorded requests pile up over the cases, so the total is compared with the state
        // before the call.
        const qsizetype before = service.requests().size() + instance.requests().size();
        TzqDocument doc;
        QString form;
        double accuracy = 0;
        ASSERT_TRUE(ExecuteFelgar(doc, m_file, u"Invoices"_s, form, accuracy));
        EXPECT_EQ(form, u"Invoice A");

        const QList<Received> asked = service.requests();
        // If the service is also the target, its last two requests are the question and the file,
        // so the question is second from the end; otherwise it is the last one. The list is held
        // in asked because get refers into it.
        const Received &get = asked.at(asked.size() - (c.target == &service ? 2 : 1));
        EXPECT_EQ(get.Command, "zqgetprocessinstance");
        EXPECT_EQ(get.Params.value(u"AUTHCODE"_s), u"secret");
        EXPECT_EQ(get.Params.value(u"PROJECT"_s), u"Invoices");
        // Copied and not bound as a reference, since requests() returns a temporary list that is
        // gone after this statement.
        const Received put = c.target->requests().last();
        EXPECT_EQ(put.Command, "zqprocessdocument");
        EXPECT_EQ(put.Params.value(u"AUTHCODE"_s), u"secret");
        // The content type goes with the file: text/plain for page.txt, application/pdf for the
        // PDF of the other fixture.
        EXPECT_EQ(put.ContentType, "text/plain");
        EXPECT_EQ(service.requests().size() + instance.requests().size(), before + 2);
    }

    // The service's own failures reach the caller unchanged.
    service.answer("zqgetprocessinstance", 204, QByteArray());
    TzqDocument doc;
    QString form;
    double accuracy = 0;
    try {
        (void)ExecuteFelgar(doc, m_file, u"Invoices"_s, form, accuracy);
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception &e) {
        // The whole message is compared: no prefix is put in front when the question for an
        // instance fails, as opposed to a failure in sending the file or reading its reply.
        EXPECT_EQ(e.Message, u"http result exception (zqgetprocessinstance)");
    }
}

// Without Form and Accuracy a script still gets the configured service's fields.
TEST_P(FelgarConfiguredCall, ScriptsMayLeaveOutEverythingButFileAndProject)
{
    StandInService service;
    ZQ_REQUIRE_PEER(service.ok(), service.why().toStdString());
    configure(service.root());
    service.answer("zqgetprocessinstance", 200, instanceAnswer(QString()));
    service.answer("zqprocessdocument", 200, kReply);
    TzqScripter scripter(true);
    EXPECT_EQ(test::runScript(*scripter.Scripter(),
                              u"var d: TzqDocument;\nbegin\n  d := TzqDocument.Create;\n"
                              u"  WriteLn(d.ExecuteFelgar('"_s +
                                  m_file + uR"(', 'Invoices'), ' ', d.GetFieldValue('Total', 'none'));
  d.Free;
end.)"_s)
                  .toStdString(),
              "TRUE 12.5");
}

// Runs the configured calls on SQLite; another backend would be one more value in this list.
INSTANTIATE_TEST_SUITE_P(SQLite, FelgarConfiguredCall, ::testing::Values(test::DbBackend::SQLite),
                         test::dbBackendName);

} // namespace
} // namespace zq
