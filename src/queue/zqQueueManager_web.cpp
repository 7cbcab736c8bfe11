// The table of queue headers on the status web page.
#include "queue/zqQueueManager.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "services/zqNet.h"
#include "services/zqTalvo.h"

using namespace zq::rtl;

namespace zq {

namespace {

// Text of a record as element content or a double-quoted attribute: markup characters as
// entities, so no value can open a tag or leave its attribute.
QString htmlText(const QString &Text)
{
    QString text = Text;
    TzqNet::PrepareXMLString(text, false);
    return text;
}

// The content of a single-quoted JavaScript string inside an HTML attribute: everything outside
// the characters of a plain URL becomes "\uXXXX", so the value can neither end the string nor
// carry anything the HTML parser would read.
QString scriptUrlText(const QString &Text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(Text.size());
    for (const QChar ch : Text) {
        const char16_t c = ch.unicode();
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
            QStringView(u"/?=.-_:~,%@").contains(ch)) {
            out += ch;
            continue;
        }
        out += QLatin1StringView("\\u");
        for (int shift = 12; shift >= 0; shift -= 4)
            out += QLatin1Char(hex[(c >> shift) & 0xF]);
    }
    return out;
}

QString GetQueueStateImage(const QString &StyleFolder, TzqQueueState State)
{
    if (State == zqQS_Error)
        return StyleFolder + QStringLiteral("tagerror.gif");
    if (State == zqQS_Warning)
        return StyleFolder + QStringLiteral("tagwarn.gif");
    return StyleFolder + QStringLiteral("tagnone.gif");
}

QString cell(const QString &Value)
{
    return QStringLiteral("<td>") + htmlText(Value) + QStringLiteral("</td>");
}

} // namespace

QByteArray TzqQueueManager::CreateWebQueueTable(const TDocumentQueueRecords &QueueList,
                                                const QByteArray &RootFolder, const QByteArray &StyleFolder)
{
    const QString style = htmlText(AnsiToUnicode(StyleFolder));
    const QString root = AnsiToUnicode(RootFolder);
    const TFormatSettings &settings = FormatSettings();
    const QString dateFormat = settings.ShortDateFormat + u' ' + settings.LongTimeFormat;

    QString out =
        QStringLiteral("<table border=\"0\" width=\"100%\" cellspacing=\"1px\" cellpadding=\"2px\">\r\n"
                       "<tr id=\"infotabheader\"><td width=\"80px\" colspan=\"2\"><img src=\"") +
        style +
        QStringLiteral("tabdots.gif\" align=\"absmiddle\">State</td><td width=\"80px\">Task</td>"
                       "<td width=\"60px\">Priority</td><td width=\"60px\">Retries</td>"
                       "<td width=\"100px\">Changed</td><td>Origin</td><td>Host</td>"
                       "<td>User name</td><td>Subject</td></tr>");
    if (QueueList.isEmpty())
        out +=
            QStringLiteral("<tr id=\"infotabtext\"><td width=\"150\">Queue is empty</td>"
                           "<td></td><td></td><td></td><td></td><td></td><td></td><td></td><td></td><td></td>"
                           "</tr>\r\n");
    for (const TDocumentQueueRecord &record : QueueList) {
        // The id is a value inside the link's query, the link a string inside the handler.
        const QString link = root + QStringLiteral("queuedetail?id=") +
                             QString::fromLatin1(TzqNet::EncodeUrlPart(record.Id.toByteArray()));
        out += QStringLiteral("<tr id=\"infotabtext\" onmouseover=\"setRowCol(this,ResRowSelColor)\" "
                              "onmouseout=\"setRowCol(this,'')\" onclick=\"window.location='") +
               scriptUrlText(link) + QStringLiteral("'\"><td width=\"21\"><img src=\"") +
               GetQueueStateImage(style, record.State) + QStringLiteral("\"><img src=\"") + style +
               QStringLiteral("taglnk.gif\"></td>");
        out += cell(QString::fromLatin1(GetQueueStateStr(record.State)));
        out += cell(QString::fromLatin1(GetQueueTaskStr(record.Task)));
        out += cell(AnsiToUnicode(TzqTalvo::GetPriorityStr(record.Priority)));
        out += cell(QString::number(record.Retries));
        out += QStringLiteral("<td nowrap=\"nowrap\">") +
               htmlText(FormatDateTime(dateFormat, record.ChangeDate)) + QStringLiteral("&nbsp;</td>");
        out += cell(record.Origin);
        out += cell(record.Client);
        out += cell(record.UserName);
        out += record.Blobs.isEmpty() ? QStringLiteral("<td></td>") : cell(record.Subject);
        out += QStringLiteral("</tr>\r\n");
    }
    out += QStringLiteral("</table>\r\n");
    return out.toUtf8();
}

} // namespace zq
