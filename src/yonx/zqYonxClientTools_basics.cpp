/*
 * Asks the server for its settings, the user's permissions, queues and stacks, and turns the
 * answers into the client's own records. Methods that need parsed data call GetConfig first and
 * then read single values through Value or whole entries from CfgTools->ConfigList; the others
 * work on the raw body that Get returns. CfgTools is shared between these methods, so each one
 * copies what it needs out of the answer before another request is made. GetBasics fills
 * ServerInfo, whose StackIdRegEx later decides which ids GetNewStackId accepts, so it belongs
 * before that call.
 */
#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxProtocol.h"

#include "text/zqStrings.h"
#include "yonx/Logging.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"

using namespace zq::rtl;

namespace zq {

namespace protocol = yonx::protocol;

namespace {

const QString kPermPrefix = QStringLiteral("/YONX");

// An attribute of an answer entry; Default when the entry does not carry it.
Variant entryAttribute(const TzqConfigPart &part, const QString &name, const Variant &Default)
{
    // Names are compared without regard to case, and the first match wins if an entry carries the
    // same attribute twice.
    for (const TzqAttribute &a : part.Attributes)
        if (a.Name.compare(name, Qt::CaseInsensitive) == 0)
            return a.Value;
    return Default;
}

// An entry without the attribute counts as 0, so callers cannot tell a missing count from a real
// zero.
qint32 entryCount(const TzqConfigPart &part, const QString &name)
{
    return TzqTypes::VarToInteger(entryAttribute(part, name, Variant(qint32(0))));
}

} // namespace

void TzqYonxClientTools::GetBasics()
{
    GetConfig(QString(protocol::command::GetBasics), {SessionParam()});
    // A reference, so each assignment below changes ServerInfo at once. If the processor check
    // throws, Version and Build are already new while the later fields keep their earlier values.
    TzqYonxServerInfo &s = ServerInfo;
    s.Version = Value(QStringLiteral("ServerVersion"), Variant(QString())).toString();
    s.Build = Value(QStringLiteral("Build"), Variant(QString())).toString();
    // No default: a server that does not say fails the conversion.
    const Variant processors = CfgTools->GetConfigParam(QStringLiteral("NumberOfProcessors"));
    // Checked before the conversion so that a blank value, including one of spaces only, ends in
    // an exception and not in some processor count.
    if (TzqTypes::VarToStr(processors).trimmed().isEmpty())
        throw EConvertError(QStringLiteral("'' is not a valid integer value"));
    s.NumberOfProcessors = TzqTypes::VarToInteger(processors);
    // From here on each setting has a default, so a server that leaves one out still yields a
    // usable ServerInfo.
    s.DateFormat =
        Value(QStringLiteral("ServerDateFormat"), Variant(QStringLiteral("dd.mm.yyyy"))).toString();
    s.SingleSignOn = TzqTypes::VarToBoolean(Value(QStringLiteral("SingleSignOn"), Variant(false)));
    s.RemoteQueryUrl = Value(QStringLiteral("RemoteQueryUrl"), Variant(QString())).toString();
    s.StackIdAuto = TzqTypes::VarToBoolean(Value(QStringLiteral("StackIdAuto"), Variant(false)));
    s.StackIdRegEx = Value(QStringLiteral("StackIdRegEx"), Variant(QString())).toString();
    s.AutoTraining = TzqTypes::VarToBoolean(Value(QStringLiteral("AutoTraining"), Variant(false)));
    s.PDFImageExtraction =
        TzqTypes::VarToBoolean(Value(QStringLiteral("PDFImageExtraction"), Variant(false)));
    s.PDFRenderDPI = TzqTypes::VarToInteger(Value(QStringLiteral("PDFRenderDPI"), Variant(qint32(300))));
    s.PDFRenderJpegQuality =
        TzqTypes::VarToInteger(Value(QStringLiteral("PDFRenderJpegQuality"), Variant(qint32(75))));
    s.ClearClientCache = TzqTypes::VarToBoolean(Value(QStringLiteral("ClearClientCache"), Variant(false)));
}

QByteArray TzqYonxClientTools::GetOEMInfoXML()
{
    return Get(QString(protocol::command::GetOEMInfos), {});
}

// Works through the table from Rights(), which pairs the name used in the answer with a pointer to
// the matching member of Permissions. A new right therefore needs an entry in that table and no
// change here. A right the answer does not mention becomes false, which also withdraws one granted
// by an earlier call.
void TzqYonxClientTools::GetPermissions()
{
    GetConfig(QString(protocol::command::GetUserInfo),
              {QString(protocol::param::User) + u'=' + UserName, SessionParam()});
    for (const TzqYonxPermissions::Right &right : TzqYonxPermissions::Rights())
        Permissions.*right.Member =
            TzqTypes::VarToBoolean(Value(QString::fromLatin1(right.Name), Variant(false)));
}

// Fills the object's own Queues list; the overload below does the work for any list.
void TzqYonxClientTools::GetQueues(const QByteArray &AppType, bool Append)
{
    GetQueues(AppType, Append, Queues);
}

// Writes one queue per active entry of the answer into List, either after the existing queues or
// in their place. List is resized only once the answer is there, so it stays as it was if
// GetConfig throws.
void TzqYonxClientTools::GetQueues(const QByteArray &AppType, bool Append, TzqYonxQueues &List)
{
    GetConfig(QString(protocol::command::GetPermObjects),
              {QString(protocol::param::User) + u'=' + UserName,
               QStringLiteral("type=/YONX/") + AnsiToUnicode(AppType),
               QString(protocol::param::Language) + u'=' + LangCode, SessionParam()});
    // Collected first so that the number of active entries is known before List is resized. The
    // pointers refer into CfgTools->ConfigList, which must not change until the loop below is
    // done.
    QList<const TzqConfigPart *> entries;
    for (const TzqConfigPart &part : std::as_const(CfgTools->ConfigList))
        if (part.Active)
            entries.append(&part);
    // With 2 queues in List and 3 active entries, appending resizes to 5 and writes indexes 2 to
    // 4; otherwise List is resized to 3 and written from index 0, reusing the elements already
    // there.
    qsizetype i = Append ? List.size() : 0;
    List.resize(i + entries.size());
    for (const TzqConfigPart *part : std::as_const(entries)) {
        TzqYonxQueue &q = List[i++];
        const QString application =
            entryAttribute(*part, QStringLiteral("Application"), Variant(QString())).toString();
        // The entry's value changes its role here. With the value "Incoming bills" and Application
        // "BILLS", the name is "BILLS" and the value becomes the description; without Application,
        // "Incoming bills" itself is the name.
        if (!application.isEmpty()) {
            q.Name = application;
            q.Description = part->Value.toString();
        } else {
            q.Name = part->Value.toString();
            // Needed because a reused element may still hold the description of an earlier queue.
            q.Description.clear();
        }
        q.DisplayName = entryAttribute(*part, QStringLiteral("DisplayName"), Variant(QString())).toString();
        q.Id = TIdType(entryAttribute(*part, QStringLiteral("Id"), Variant(QString())).toString());
        q.StackProcessing =
            TzqTypes::VarToBoolean(entryAttribute(*part, QStringLiteral("StackProcessing"), Variant(false)));
        q.DocumentCount = entryCount(*part, QStringLiteral("DocumentCount"));
        q.StackBlobCount = entryCount(*part, QStringLiteral("StackBlobCount"));
        q.ReserveBlobCount = entryCount(*part, QStringLiteral("ReserveBlobCount"));
    }
}

TIdType TzqYonxClientTools::GetSAPQueueId(const QString &AUserName, const QString &LogicalSystemName)
{
    const QByteArray body =
        Get(QString(protocol::command::GetSAPWorkQueueId),
            {QString(protocol::param::User) + u'=' + AUserName,
             QString(protocol::param::LogicalSystemName) + u'=' + LogicalSystemName, SessionParam()});
    // An empty or blank body is how the answer shows that no queue fits, so it becomes an
    // exception and callers never receive an id made from it.
    if (body.trimmed().isEmpty())
        throw Exception(QStringLiteral("no suitable yonx queue found for user ") + AUserName +
                        QStringLiteral(" and logical SAP system ") + LogicalSystemName);
    return TIdType(body);
}

// Identifies itself with the instance token and passes no session parameter, unlike the queue and
// stack requests.
QByteArray TzqYonxClientTools::GetStatusXML()
{
    return Get(QString(protocol::command::GetStatusXML),
               {QString(protocol::param::AuthCode) + u'=' + YonxInstanceToken.toString()});
}

TzqYonxAppInfos TzqYonxClientTools::LoadApplicationInfos(const QString &Queue)
{
    GetConfig(QString(protocol::command::GetAppInfos),
              {QString(protocol::param::Application) + u'=' + Queue, SessionParam()});
    TzqYonxAppInfos infos;
    // Values missing from the answer leave empty texts and zero counts, so an unknown queue is not
    // reported as an error at this point.
    infos.Id = TIdType(Value(QStringLiteral("Id"), Variant(QString())).toString());
    infos.Name = Value(QStringLiteral("Name"), Variant(QString())).toString();
    infos.Description = Value(QStringLiteral("Description"), Variant(QString())).toString();
    infos.DocumentCount = TzqTypes::VarToInteger(Value(QStringLiteral("DocumentCount"), Variant(qint32(0))));
    infos.StackBlobCount =
        TzqTypes::VarToInteger(Value(QStringLiteral("StackBlobCount"), Variant(qint32(0))));
    infos.ReserveBlobCount =
        TzqTypes::VarToInteger(Value(QStringLiteral("ReserveBlobCount"), Variant(qint32(0))));
    return infos;
}

// Returns the stacks in the order of the answer, leaving out inactive entries; the entry's value
// is the stack id and its attributes carry the counts.
TzqYonxStacks TzqYonxClientTools::GetStackList(const QString &Queue)
{
    GetConfig(QString(protocol::command::GetStackList),
              {QString(protocol::param::Queue) + u'=' + Queue, SessionParam()});
    TzqYonxStacks stacks;
    for (const TzqConfigPart &part : std::as_const(CfgTools->ConfigList)) {
        if (!part.Active)
            continue;
        TzqYonxStack stack;
        stack.Id = part.Value.toString();
        stack.DocumentCount = entryCount(part, QStringLiteral("DocumentCount"));
        stack.StackBlobCount = entryCount(part, QStringLiteral("StackBlobCount"));
        stack.ReserveBlobCount = entryCount(part, QStringLiteral("ReserveBlobCount"));
        stacks.append(stack);
    }
    return stacks;
}

QString TzqYonxClientTools::GetNewStackId()
{
    const QString id = AnsiToUnicode(Get(QString(protocol::command::GetStackId), {SessionParam()}));
    // Without an expression from the server any non-empty id will do.
    const bool matches = ServerInfo.StackIdRegEx.isEmpty() ||
                         TzqStrings::CheckRegularExpressionOnStr(ServerInfo.StackIdRegEx, id);
    // An empty id is refused even if the expression would match an empty text.
    if (id.isEmpty() || !matches)
        throw Exception(QStringLiteral("invalid stackid (") + id +
                        QStringLiteral(") received - check configuration"));
    return id;
}

// Applying this twice does no harm, since a name that already has the prefix is returned
// unchanged. No separator is inserted: "/Bills" becomes "/YONX/Bills", so the slash has to come
// with ObjectStr.
QString TzqYonxClientTools::GetPermObjectName(const QString &ObjectStr)
{
    return ObjectStr.startsWith(kPermPrefix) ? ObjectStr : kPermPrefix + ObjectStr;
}

// Takes off only the prefix, so "/YONX/Bills" becomes "/Bills" with its slash kept, and
// GetPermObjectName turns that back into the same object name.
QString TzqYonxClientTools::GetApplicationNameFromPermObject(const QString &ObjectStr)
{
    return ObjectStr.startsWith(kPermPrefix) ? ObjectStr.mid(kPermPrefix.size()) : ObjectStr;
}

} // namespace zq
