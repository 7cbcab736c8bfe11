#include "services/zqNet.h"

#include "services/Logging.h"
#include "text/zqTypes.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/StrUtils.h"

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {

namespace {

// Parts are small records; a body announcing more boundaries than this still parses, the
// list just grows as parts are found instead of being sized up front.
constexpr qsizetype kMultiPartReserveCap = 256;

// The value of parameter `param` ("NAME=") in a header line, found in the upper-cased line. A
// parameter name must stand on its own ("FILENAME=" holds no "NAME="). Quoted values run to
// the closing quote, plain ones to the next ";".
QString dispositionParameter(const QString &line, const QString &upper, QStringView param)
{
    qsizetype at = upper.indexOf(param);
    while (at > 0 && (upper[at - 1].isLetterOrNumber() || upper[at - 1] == u'_' || upper[at - 1] == u'-'))
        at = upper.indexOf(param, at + 1);
    if (at < 0)
        return QString();
    qsizetype start = at + param.size();
    qsizetype stop;
    if (start < line.size() && line[start] == u'"') {
        ++start;
        stop = line.indexOf(u'"', start);
    } else {
        stop = line.indexOf(u';', start);
    }
    if (stop < 0)
        stop = line.size();
    return Trim(line.mid(start, stop - start));
}

void readPartHeaders(QByteArrayView block, TMultiPart &part, bool lowerCaseContentType)
{
    for (const QByteArray &rawLine : block.toByteArray().split('\n')) {
        const QString line = Trim(AnsiToUnicode(rawLine));
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = Trim(line.left(colon));
        if (name.isEmpty())
            continue;
        const TzqKeyValue header{UpperCaseStr(name), Trim(line.mid(colon + 1))};
        part.Header << header;
        if (header.Key == u"CONTENT-DISPOSITION") {
            const QString upper = UpperCaseStr(line);
            part.Name = UnicodeToAnsi(dispositionParameter(line, upper, u"NAME="));
            part.SORTL = UpperCase(part.Name);
            part.FileName = dispositionParameter(line, upper, u"FILENAME=");
        } else if (header.Key == u"CONTENT-TYPE") {
            part.CType = UnicodeToAnsi(header.Value);
            if (lowerCaseContentType)
                part.CType = LowerCase(part.CType);
        }
    }
}

} // namespace

bool TzqNet::ParseMultiPartData(const QByteArray &Data, TMultiParts &MultiParts, bool LowerCaseContentType)
{
    MultiParts.clear();
    if (Data.isEmpty())
        return false;
    try {
        const qsizetype firstLf = Data.indexOf('\n');
        const QByteArray boundary = Trim(firstLf < 0 ? Data : Data.left(firstLf + 1));
        if (boundary.isEmpty())
            return false;
        MultiParts.reserve(qMin<qsizetype>(Data.count(boundary) - 1, kMultiPartReserveCap));

        const QByteArrayView body(Data);
        qsizetype pos = 0;
        while (pos < body.size() - boundary.size() && body.indexOf(boundary, pos) >= 0) {
            const qsizetype lf = body.indexOf('\n', pos);
            if (lf < 0)
                break;
            const qsizetype headerStart = lf + 1;
            // From two characters back, so that a part without headers has an empty block.
            const qsizetype headerEnd = body.indexOf("\r\n\r\n", qMax<qsizetype>(headerStart - 2, 0));
            if (headerEnd < 0)
                break;
            const qsizetype dataStart = headerEnd + 4;
            const qsizetype next = body.indexOf(boundary, dataStart);
            if (next < 0)
                break; // cut off before its boundary
            TMultiPart part;
            if (headerEnd > headerStart)
                readPartHeaders(body.sliced(headerStart, headerEnd - headerStart), part,
                                LowerCaseContentType);
            const qsizetype dataEnd = qMax(dataStart, next - 2); // the CR LF before the boundary
            part.Data = Data.mid(dataStart, dataEnd - dataStart);
            MultiParts << std::move(part);
            pos = next + boundary.size();
        }
        return true;
    } catch (const std::exception &e) {
        qCWarning(lcServices) << "multipart body could not be read:" << e.what();
        MultiParts.clear();
        return false;
    }
}

QByteArray TzqNet::GetMultiPartData(const TMultiParts &MultiParts, const QByteArray &Param,
                                    const QByteArray &Default)
{
    const qint32 id = GetMultiPartId(MultiParts, Param);
    return id < 0 ? Default : MultiParts[id].Data;
}

qint32 TzqNet::GetMultiPartId(const TMultiParts &MultiParts, const QByteArray &Param)
{
    const QByteArray key = UpperCase(Param);
    for (qsizetype i = 0; i < MultiParts.size(); ++i)
        if (MultiParts[i].SORTL == key)
            return qint32(i);
    return -1;
}

QString TzqNet::GetMultiPartHeaderValue(const TMultiPart &MultiPart, const QString &HeaderKey,
                                        const QString &Default)
{
    const QString key = UpperCaseStr(HeaderKey);
    for (const TzqKeyValue &h : MultiPart.Header)
        if (h.Key == key)
            return h.Value;
    return Default;
}

} // namespace zq
