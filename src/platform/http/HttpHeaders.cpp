/*
 * Takes raw header text apart and makes or checks small pieces of HTTP syntax. The block readers
 * share one line walker, which decides what counts as a header line, so listing the fields and
 * looking one up agree on that. Nothing is kept between calls.
 */
#include "platform/http/HttpHeaders.h"

#include "platform/rtl/StrUtils.h"

#include <QtCore/QLocale>

namespace zq::http {

namespace {

// Calls f(name, value) for every named line; stops when f returns false.
template <typename F> void forEachHeaderLine(const QByteArray &block, F &&f)
{
    qsizetype start = 0;
    while (start < block.size()) {
        qsizetype end = block.indexOf('\n', start);
        // The last line may lack its line end.
        if (end < 0)
            end = block.size();
        const QByteArrayView line(block.constData() + start, end - start);
        start = end + 1;
        const qsizetype colon = line.indexOf(':');
        // Skips lines with no colon or nothing before it; a status line is skipped by its start,
        // as its reason text may hold a colon.
        if (colon <= 0 || line.startsWith("HTTP/"))
            continue;
        const QByteArray name = rtl::Trim(line.first(colon).toByteArray());
        if (name.isEmpty())
            continue;
        if (!f(name, line.sliced(colon + 1)))
            return;
    }
}

} // namespace

QList<HeaderField> parseHeaderLines(const QByteArray &block)
{
    QList<HeaderField> fields;
    forEachHeaderLine(block, [&](const QByteArray &name, QByteArrayView value) {
        fields.append({name, rtl::Trim(value.toByteArray())});
        return true;
    });
    return fields;
}

QByteArray headerValue(const QByteArray &block, const QByteArray &name)
{
    // Stays empty for a missing header and for one with an empty value alike: callers cannot tell
    // them apart.
    QByteArray found;
    const QByteArray wanted = rtl::Trim(name);
    forEachHeaderLine(block, [&](const QByteArray &lineName, QByteArrayView value) {
        if (!rtl::SameText(lineName, wanted))
            return true;
        found = rtl::Trim(value.toByteArray());
        return false;
    });
    return found;
}

bool isMethodToken(const QByteArray &method)
{
    if (method.isEmpty())
        return false;
    for (const char ch : method) {
        const auto c = static_cast<unsigned char>(ch);
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // "GET" passes; "GET /" fails at the blank, and bytes from 0x80 up fail as well.
        if (!alnum && !QByteArrayView("!#$%&'*+-.^_`|~").contains(char(c)))
            return false;
    }
    return true;
}

HeaderField splitHeaderLine(const QByteArray &line)
{
    // Only the first colon splits: "Host: a:80" gives "Host" and "a:80". Unlike the block readers,
    // ": x" is kept, with an empty name.
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return {};
    return {rtl::Trim(line.left(colon)), rtl::Trim(line.mid(colon + 1))};
}

QByteArray httpDate(const QDateTime &time)
{
    // The C locale has the English day and month names the header form asks for.
    return QLocale::c().toString(time.toUTC(), u"ddd, dd MMM yyyy hh:mm:ss").toLatin1() + " GMT";
}

} // namespace zq::http
