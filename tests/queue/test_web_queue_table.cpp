/*
 * Checks the HTML page that CreateWebQueueTable builds from a list of queue records, as a whole
 * where the layout matters and by fragments elsewhere. One fixture makes its records in memory and
 * pins the process's date and time formats, so that the expected text is the same on each machine.
 * The other is parameterized by database backend: it creates records through the store, reads
 * their headers back and renders that list, so storage and rendering are tested as one path.
 */
#include "QueueStoreFixture.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "queue/zqQueueManager.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

// Heading shared by the tests that compare whole pages. State spans two columns because a data row
// has an icon cell before its state cell, giving ten columns in all. No line break follows the
// closing row tag, so the first data row must join on directly. The icon path already contains
// "/style/", so this text matches tables made with that style root.
const QByteArray kHeader =
    "<table border=\"0\" width=\"100%\" cellspacing=\"1px\" cellpadding=\"2px\">\r\n"
    "<tr id=\"infotabheader\"><td width=\"80px\" colspan=\"2\"><img src=\"/style/tabdots.gif\" "
    "align=\"absmiddle\">State</td><td width=\"80px\">Task</td><td width=\"60px\">Priority</td>"
    "<td width=\"60px\">Retries</td><td width=\"100px\">Changed</td><td>Origin</td><td>Host</td>"
    "<td>User name</td><td>Subject</td></tr>";

class WebQueueTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings outlast the test, so the old ones are kept for TearDown to put back;
        // otherwise later tests in the process would format dates this way too.
        m_saved = rtl::FormatSettings();
        rtl::TFormatSettings settings = m_saved;
        settings.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
        // Minutes are "nn" because "mm" already means the month; with these formats 13:14:15 on 29
        // February 2024 reads "29.02.2024 13:14:15".
        settings.LongTimeFormat = QStringLiteral("hh:nn:ss");
        settings.DateSeparator = u'.';
        settings.TimeSeparator = u':';
        rtl::SetFormatSettings(settings);
    }
    void TearDown() override { rtl::SetFormatSettings(m_saved); }

    // A record whose fields each show up as a distinct cell text. The tests change single fields
    // of it, so a changed value here must also be changed in the expected row below; priority 3,
    // for instance, is expected as "Normal".
    static TDocumentQueueRecord header(const char *id)
    {
        TDocumentQueueRecord r;
        r.Id = TIdType(id);
        r.State = zqQS_Idle;
        r.Task = TzqQueueTask::zqQT_Export;
        r.Priority = 3;
        r.Retries = 2;
        r.ChangeDate = rtl::EncodeDateTime(2024, 2, 29, 13, 14, 15, 0);
        r.Origin = QStringLiteral("/ZQYONX/in");
        r.Client = QStringLiteral("scan-07");
        r.UserName = QStringLiteral("anna");
        r.Subject = QStringLiteral("ACME 4711");
        // An empty blob is enough for the subject to appear in the row.
        r.Blobs.append(TzqBlob());
        return r;
    }

    // The root is prefixed to the detail link and can vary, while the style root stays the one
    // that kHeader contains.
    static QByteArray table(const TDocumentQueueRecords &list, const char *root = "/queue/")
    {
        return TzqQueueManager::CreateWebQueueTable(list, QByteArray(root), QByteArrayLiteral("/style/"));
    }

private:
    rtl::TFormatSettings m_saved;
};

TEST_F(WebQueueTable, EmptyListGivesTheEmptyRow)
{
    // The message row has ten cells like a data row, one with the text and nine empty, so the
    // column layout holds without documents.
    EXPECT_EQ(table({}), kHeader +
                             "<tr id=\"infotabtext\"><td width=\"150\">Queue is empty</td><td></td><td></td>"
                             "<td></td><td></td><td></td><td></td><td></td><td></td><td></td></tr>\r\n"
                             "</table>\r\n");
}

TEST_F(WebQueueTable, OneRowPerDocumentInListOrder)
{
    TDocumentQueueRecord second = header("DEF");
    second.Blobs.clear(); // a record without blobs shows no subject
    const QByteArray html = table({header("ABC"), second});
    const QByteArray row =
        "<tr id=\"infotabtext\" onmouseover=\"setRowCol(this,ResRowSelColor)\" "
        "onmouseout=\"setRowCol(this,'')\" "
        "onclick=\"window.location='/queue/queuedetail?id=ABC'\"><td width=\"21\"><img "
        "src=\"/style/tagnone.gif\"><img src=\"/style/taglnk.gif\"></td><td>IDLE</td><td>EXPORT</td>"
        "<td>Normal</td><td>2</td><td nowrap=\"nowrap\">29.02.2024 13:14:15&nbsp;</td><td>/ZQYONX/in</td>"
        "<td>scan-07</td><td>anna</td><td>ACME 4711</td></tr>\r\n";
    // The second row is derived from the first, so the two can differ in the id and the empty
    // subject and in nothing else. Its Subject field is still set; the missing blob alone makes
    // the cell empty.
    QByteArray secondRow = row;
    secondRow.replace("id=ABC", "id=DEF").replace("<td>ACME 4711</td>", "<td></td>");
    // Comparing the whole page also proves the order of the rows and that nothing stands between
    // them.
    EXPECT_EQ(html, kHeader + row + secondRow + "</table>\r\n");
}

TEST_F(WebQueueTable, StateIconFollowsTheState)
{
    // Error and warning have icons of their own; the other states listed here share the neutral
    // one.
    const std::pair<TzqQueueState, const char *> cases[] = {
        {zqQS_Error, "/style/tagerror.gif"}, {zqQS_Warning, "/style/tagwarn.gif"},
        {zqQS_Idle, "/style/tagnone.gif"},   {zqQS_Processing, "/style/tagnone.gif"},
        {zqQS_OnHold, "/style/tagnone.gif"}, {zqQS_Unknown, "/style/tagnone.gif"},
    };
    for (const auto &[state, icon] : cases) {
        TDocumentQueueRecord r = header("ABC");
        r.State = state;
        // The cell tag is part of the searched text, so the match is on the first icon of the row
        // and not on the link icon that follows it.
        EXPECT_TRUE(table({r}).contains("<td width=\"21\"><img src=\"" + QByteArray(icon) + "\">"))
            << GetQueueStateStr(state).constData();
    }
}

// Values come from documents: none may add markup or script to the page, and text of any
// language arrives as proper UTF-8.
TEST_F(WebQueueTable, ValuesAreEscapedAndWrittenAsUtf8)
{
    // The quote and the ampersand would end the script string or start a new query parameter if
    // the id went into the link as it is.
    TDocumentQueueRecord r = header("A'B&C");
    r.Subject = QStringLiteral("<script>alert(1)</script> & \"more\"");
    r.UserName = QStringLiteral("M\u00fcller \U0001F600");
    r.Origin = QStringLiteral("x\" onmouseover=\"evil()");
    const QByteArray html = table({r}, "/q'u\"e/");
    EXPECT_TRUE(html.contains("<td>&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;more&quot;</td>"));
    EXPECT_TRUE(html.contains("<td>M\xc3\xbcller \xf0\x9f\x98\x80</td>"));
    EXPECT_TRUE(html.contains("<td>x&quot; onmouseover=&quot;evil()</td>"));
    EXPECT_TRUE(html.contains("window.location='/q\\u0027u\\u0022e/queuedetail?id=A%27B%26C'\""));
    EXPECT_FALSE(html.contains("<script>"));
    // Decoding replaces malformed sequences with U+FFFD, so bytes that were not valid UTF-8 would
    // come back different.
    EXPECT_TRUE(QString::fromUtf8(html).toUtf8() == html);
}

// Header entries of the store carry one blob each, so every document read shows its subject.
class WebQueueTableOfStore : public test::QueueStoreTest
{
};

TEST_P(WebQueueTableOfStore, HeadersReadFromTheStoreShowTheirSubjects)
{
    for (const char *id : {"DOC1", "DOC2"}) {
        TDocumentQueueRecord r;
        InitQueueRecord(r);
        r.Id = TIdType(id);
        r.State = zqQS_Error;
        r.UserName = QStringLiteral("J\u00fcrgen");
        r.Subject = QStringLiteral("a < b ") + QLatin1String(id);
        // Two blobs per document make sure that the header list still has one entry per document:
        // two entries are expected below, not four.
        SetQueueBlob(r, QString(), QStringLiteral("p1.tif"), QByteArray("page"), QString(),
                     QStringLiteral(".tif"), false, QString(), QString(), QByteArray(), -1, -1, zqCM_None);
        SetQueueBlob(r, QString(), QStringLiteral("p2.tif"), QByteArray("page 2"), QString(),
                     QStringLiteral(".tif"), false, QString(), QString(), QByteArray(), -1, -1, zqCM_None);
        ASSERT_TRUE(m_store->CreateQueueRecord(r, zqBD_Database, zqTM_Copy, QStringLiteral("t")))
            << m_store->Message.toStdString();
    }
    TDocumentQueueRecords list;
    ASSERT_TRUE(m_store->GetQueueRecordHeader(list, 0, 10, TzqQueueFilter()))
        << m_store->Message.toStdString();
    ASSERT_EQ(list.size(), 2);
    const QByteArray html = m_store->CreateWebQueueTable(list, "/", "/s/");
    for (const char *id : {"DOC1", "DOC2"}) {
        EXPECT_TRUE(html.contains("window.location='/queuedetail?id=" + QByteArray(id) + "'")) << id;
        // The closing row tag in the searched text ties the subject to the last cell.
        EXPECT_TRUE(html.contains("<td>a &lt; b " + QByteArray(id) + "</td></tr>")) << id;
    }
    // One hit per row: a name that was lost or shown twice would change the count.
    EXPECT_EQ(html.count("<td>J\xc3\xbcrgen</td>"), 2);
    EXPECT_EQ(html.count("/s/tagerror.gif"), 2);
}

// Runs the store test once for each backend in the list, with the backend's name as part of the
// test name.
INSTANTIATE_TEST_SUITE_P(Backends, WebQueueTableOfStore, test::allDbBackends(), test::dbBackendName);

} // namespace
} // namespace zq
