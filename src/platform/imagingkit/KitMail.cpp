// A mail file as a small HTML document for the converter: the headers a reader looks at, the
// body decoded from its transfer encoding and charset, and the names of the attachments. GMime
// parses the MIME structure; the HTML of a body is rebuilt from a short list of harmless tags
// without any attribute that could name outside content, so the converter never fetches any.
#include "platform/imagingkit/KitMail.h"

#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <gmime/gmime.h>

#include <memory>
#include <mutex>

namespace zq::imagingkit {

namespace {

// Gives back one reference instead of deleting, since a GObject is counted and lives on while
// something else still holds it. A unique_ptr does not call its deleter on null, so a failed
// constructor needs no extra check here.
struct GObjectRelease
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectRelease>;

// Text GLib allocated, taken over and freed.
QString takeText(char *text)
{
    // fromUtf8 copies the characters, so the GLib buffer can go right after. Null gives an empty
    // text and g_free accepts null. Only text the caller owns may come here: a pointer borrowed
    // from a GMime object would be freed twice.
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

QString addresses(InternetAddressList *list)
{
    // The list still belongs to the message, so only the string made from it is freed. A message
    // without that header may give a null list, which becomes an empty text and later no table
    // row.
    return list ? takeText(internet_address_list_to_string(list, nullptr, FALSE)) : QString();
}

// The tags a body keeps: text structure and emphasis. Everything else is dropped with its
// attributes, the text inside staying; the contents of the tags below go as well.
const QSet<QString> &keptTags()
{
    static const QSet<QString> tags{
        QStringLiteral("p"),          QStringLiteral("br"),      QStringLiteral("div"),
        QStringLiteral("span"),       QStringLiteral("b"),       QStringLiteral("i"),
        QStringLiteral("u"),          QStringLiteral("s"),       QStringLiteral("strong"),
        QStringLiteral("em"),         QStringLiteral("table"),   QStringLiteral("thead"),
        QStringLiteral("tbody"),      QStringLiteral("tfoot"),   QStringLiteral("tr"),
        QStringLiteral("td"),         QStringLiteral("th"),      QStringLiteral("ul"),
        QStringLiteral("ol"),         QStringLiteral("li"),      QStringLiteral("h1"),
        QStringLiteral("h2"),         QStringLiteral("h3"),      QStringLiteral("h4"),
        QStringLiteral("h5"),         QStringLiteral("h6"),      QStringLiteral("pre"),
        QStringLiteral("blockquote"), QStringLiteral("hr"),      QStringLiteral("sub"),
        QStringLiteral("sup"),        QStringLiteral("code"),    QStringLiteral("center"),
        QStringLiteral("small"),      QStringLiteral("caption"), QStringLiteral("dl"),
        QStringLiteral("dt"),         QStringLiteral("dd"),      QStringLiteral("a"),
        QStringLiteral("tt")};
    return tags;
}

// No name may stand both here and in keptTags(): a closing tag of this list is not treated
// specially by safeMailHtml and vanishes only because keptTags() does not know it.
const QSet<QString> &droppedWithContent()
{
    static const QSet<QString> tags{
        QStringLiteral("script"), QStringLiteral("style"),    QStringLiteral("head"),
        QStringLiteral("title"),  QStringLiteral("noscript"), QStringLiteral("template"),
        QStringLiteral("object"), QStringLiteral("iframe"),   QStringLiteral("svg"),
        QStringLiteral("math"),   QStringLiteral("textarea"), QStringLiteral("select")};
    return tags;
}

// Table layout is all the attributes a kept tag keeps, and only plain values.
bool keptAttribute(const QString &name, const QString &value)
{
    // Adding a name here lets it through on all kept tags. Names that carry an address or script,
    // such as href, src, style or onclick, must stay out, which is also why a kept link has no
    // target.
    static const QSet<QString> names{QStringLiteral("colspan"), QStringLiteral("rowspan"),
                                     QStringLiteral("align"), QStringLiteral("valign")};
    if (!names.contains(name) || value.isEmpty() || value.size() > 16)
        return false;
    // Letters and digits alone mean that the value holds no quote, ampersand or angle bracket, so
    // readTag can put it between quotes without escaping. "center" and "2" pass, while "50%" is
    // refused for its percent sign.
    for (const QChar c : value)
        if (!c.isLetterOrNumber())
            return false;
    return true;
}

// What readTag found in one tag. It needs a fresh object for each call, because closing is only
// ever set to true and attributes are appended to, so a reused one would carry over the tag
// before.
struct Tag
{
    QString name;
    bool closing = false;
    QString attributes; // rebuilt, each as ` name="value"`
    // Raw text from the mail, unlike attributes; it has to be escaped before it is written out.
    QString alt;
    qsizetype end = 0; // past the '>'
};

// The tag starting at s[at] == '<'; false when what follows is no tag name.
bool readTag(const QString &s, qsizetype at, Tag &tag)
{
    // Walks the tag once from left to right with i as the cursor, and each access to s[i] comes
    // after a check against the size, so a tag cut off by the end of the text is read as far as it
    // goes.
    qsizetype i = at + 1;
    if (i < s.size() && s[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    // Colon and hyphen belong to the name, so a prefixed tag such as b:x is looked up whole and
    // dropped, not mistaken for b with something after it.
    while (i < s.size() && (s[i].isLetterOrNumber() || s[i] == u'-' || s[i] == u':'))
        ++i;
    // The first test also covers a bare '<' at the very end of the text, where s[nameStart] would
    // lie past the end.
    if (i == nameStart || !s[nameStart].isLetter())
        return false;
    // Lower case here lets the sets, which hold lower-case names, match however the mail spells
    // its tags.
    tag.name = s.mid(nameStart, i - nameStart).toLower();
    // One attribute per pass. A pass always moves on: it consumes at least one character of a
    // name, or, for a stray '=' with an empty name, the sign itself. Without that a malformed tag
    // would loop forever.
    for (;;) {
        while (i < s.size() && (s[i].isSpace() || s[i] == u'/'))
            ++i;
        if (i >= s.size() || s[i] == u'>')
            break;
        const qsizetype attrStart = i;
        while (i < s.size() && !s[i].isSpace() && s[i] != u'=' && s[i] != u'>' && s[i] != u'/')
            ++i;
        const QString name = s.mid(attrStart, i - attrStart).toLower();
        QString value;
        while (i < s.size() && s[i].isSpace())
            ++i;
        if (i < s.size() && s[i] == u'=') {
            ++i;
            while (i < s.size() && s[i].isSpace())
                ++i;
            if (i < s.size() && (s[i] == u'"' || s[i] == u'\'')) {
                // Inside quotes a '>' does not end the tag; only the same kind of quote ends the
                // value. If that quote never comes, the value takes the rest of the text and the
                // loop then stops at its end.
                const QChar quote = s[i];
                const qsizetype close = s.indexOf(quote, i + 1);
                const qsizetype stop = close < 0 ? s.size() : close;
                value = s.mid(i + 1, stop - i - 1);
                i = close < 0 ? s.size() : close + 1;
            } else {
                // An unquoted value ends at a space or '>', but not at a slash, so a path stays in
                // one piece and is not split into further attributes.
                const qsizetype valueStart = i;
                while (i < s.size() && !s[i].isSpace() && s[i] != u'>')
                    ++i;
                value = s.mid(valueStart, i - valueStart);
            }
        }
        // The alternative text is kept apart for any tag, but only safeMailHtml's img case reads
        // it. For a td with colspan="2" and onclick="x()", the second attribute fails
        // keptAttribute and the rebuilt text is just colspan="2" with a space before it.
        if (name == u"alt")
            tag.alt = value;
        else if (keptAttribute(name, value))
            tag.attributes += u' ' + name + QStringLiteral("=\"") + value + u'"';
    }
    // i stands on the '>' or at the end of the text, so the result never lies past the size, and
    // the caller can go on from it directly.
    tag.end = i < s.size() ? i + 1 : s.size();
    return true;
}

} // namespace

// Copies text and rebuilds tags in one pass, never copying a tag as it was written: what readTag
// recognises is put together again from its checked name and attributes. Ampersands pass
// unchanged, so entities in the mail keep their meaning. Each branch moves i forward, which is
// what ends the loop.
QString safeMailHtml(const QString &html)
{
    QString out;
    out.reserve(html.size());
    qsizetype i = 0;
    while (i < html.size()) {
        const QChar c = html[i];
        if (c != u'<') {
            out += c == u'>' ? QStringLiteral("&gt;") : QString(c);
            ++i;
            continue;
        }
        // Must come before the test for other '<!' markup, because a comment may contain '>' and
        // ends only at its own mark. An unclosed comment takes the rest of the text with it.
        if (html.mid(i, 4) == u"<!--") {
            const qsizetype close = html.indexOf(QStringLiteral("-->"), i + 4);
            i = close < 0 ? html.size() : close + 3;
            continue;
        }
        if (i + 1 < html.size() && (html[i + 1] == u'!' || html[i + 1] == u'?')) {
            const qsizetype close = html.indexOf(u'>', i);
            i = close < 0 ? html.size() : close + 1;
            continue;
        }
        Tag tag;
        // A '<' that starts no tag is text: in "1 < 2" a space follows, so the sign is escaped and
        // reading goes on with that space.
        if (!readTag(html, i, tag)) {
            out += QStringLiteral("&lt;");
            ++i;
            continue;
        }
        i = tag.end;
        if (!tag.closing && droppedWithContent().contains(tag.name)) {
            // Jumps to the end tag without looking at what lies between, so tags and '<' signs
            // inside a script are not parsed. With no end tag the rest of the body is dropped
            // rather than shown as text.
            const qsizetype close = html.indexOf(QStringLiteral("</") + tag.name, i, Qt::CaseInsensitive);
            const qsizetype gt = close < 0 ? -1 : html.indexOf(u'>', close);
            i = gt < 0 ? html.size() : gt + 1;
            continue;
        }
        if (tag.name == u"img") {
            // The picture itself stays where it is; its description takes its place.
            if (!tag.alt.isEmpty())
                out += u'[' + tag.alt.toHtmlEscaped() + u']';
            continue;
        }
        // A tag outside the list writes nothing, and since i is already past it, the text that
        // follows is still copied. A closing tag is written without attributes.
        if (keptTags().contains(tag.name))
            out += u'<' + QString(tag.closing ? QStringLiteral("/") : QString()) + tag.name +
                   (tag.closing ? QString() : tag.attributes) + u'>';
    }
    return out;
}

int mailToHtml(const QString &source, const QString &target)
{
    static std::once_flag once;
    // GMime has to be initialised before its first use, and call_once makes simultaneous first
    // calls wait until that is done.
    std::call_once(once, [] { g_mime_init(); });
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return Status::AccessDenied;
    const QByteArray bytes = file.readAll();
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(
        reinterpret_cast<const char *>(bytes.constData()), size_t(bytes.size())));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) {
        qCWarning(lcImagingKit) << "not a mail message:" << source;
        return Status::UnknownImageFormat;
    }

    QString header;
    // Escaping happens here, so the callers pass raw header text. An empty value leaves its row
    // out, so a mail without Cc shows no blank line for it.
    const auto row = [&](const QString &label, const QString &value) {
        if (!value.isEmpty())
            header += QStringLiteral("<tr><th align=\"left\" valign=\"top\">") + label +
                      QStringLiteral("</th><td>") + value.toHtmlEscaped() + QStringLiteral("</td></tr>\n");
    };
    const QString subject = QString::fromUtf8(g_mime_message_get_subject(message.get()));
    QString date;
    if (GDateTime *when = g_mime_message_get_date(message.get()))
        date = takeText(g_date_time_format(when, "%Y-%m-%d %H:%M:%S %z"));
    row(QStringLiteral("From:"), addresses(g_mime_message_get_from(message.get())));
    row(QStringLiteral("To:"), addresses(g_mime_message_get_to(message.get())));
    row(QStringLiteral("Cc:"), addresses(g_mime_message_get_cc(message.get())));
    row(QStringLiteral("Date:"), date);
    row(QStringLiteral("Subject:"), subject);

    // The text parts shown inline; of a plain and an HTML rendition, the HTML one. Every other
    // part is an attachment, named.
    QStringList plain, html, attachments;
    // The iterator walks the parts of the message above and is freed below by hand, so a return
    // added inside the loop would leak it.
    GMimePartIter *iter = g_mime_part_iter_new(GMIME_OBJECT(message.get()));
    do {
        GMimeObject *current = g_mime_part_iter_get_current(iter);
        // Containers such as multiparts are no GMimePart and are passed over. In a do loop,
        // continue jumps to the condition, so the iterator still advances.
        if (!current || !GMIME_IS_PART(current))
            continue;
        GMimePart *part = GMIME_PART(current);
        GMimeContentType *type = g_mime_object_get_content_type(current);
        // A text part with a file name counts as an attachment even when it is not marked as one,
        // so a named text file is listed and not merged into the body.
        const bool inlineText = GMIME_IS_TEXT_PART(current) && !g_mime_part_is_attachment(part) &&
                                !g_mime_part_get_filename(part);
        if (inlineText && g_mime_content_type_is_type(type, "text", "html"))
            html << safeMailHtml(takeText(g_mime_text_part_get_text(GMIME_TEXT_PART(current))));
        else if (inlineText && g_mime_content_type_is_type(type, "text", "plain"))
            plain << takeText(g_mime_text_part_get_text(GMIME_TEXT_PART(current)));
        else if (const char *name = g_mime_part_get_filename(part))
            attachments << QString::fromUtf8(name);
        else
            attachments << takeText(g_mime_content_type_get_mime_type(type));
    } while (g_mime_part_iter_next(iter));
    g_mime_part_iter_free(iter);

    QString body;
    // One HTML part is enough to leave all plain parts out of the document. They are already
    // filtered by safeMailHtml and must not be escaped again.
    if (!html.isEmpty()) {
        body = html.join(QStringLiteral("\n<hr>\n"));
    } else {
        for (const QString &text : plain) {
            // The order matters: escaping after the line breaks were inserted would show them as
            // text, and CR LF is reduced first so that no CR remains. "a", CR LF, "b" becomes two
            // lines with one break.
            QString escaped = text.toHtmlEscaped();
            escaped.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            escaped.replace(u'\n', QStringLiteral("<br>\n"));
            body += QStringLiteral("<p>") + escaped + QStringLiteral("</p>\n");
        }
    }
    QString document = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") +
                       subject.toHtmlEscaped() + QStringLiteral("</title></head><body>\n<table>\n") + header +
                       QStringLiteral("</table>\n<hr>\n") + body;
    if (!attachments.isEmpty()) {
        QStringList names;
        for (const QString &name : attachments)
            names << name.toHtmlEscaped();
        document += QStringLiteral("<hr>\n<p><b>Attachments:</b> ") + names.join(QStringLiteral(", ")) +
                    QStringLiteral("</p>\n");
    }
    document += QStringLiteral("</body></html>\n");
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // or short write leaves an existing target as it was.
    QSaveFile out(target);
    const QByteArray utf8 = document.toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(utf8) != utf8.size() || !out.commit()) {
        qCWarning(lcImagingKit) << "cannot write" << target << ":" << out.errorString();
        return Status::CannotCreateFile;
    }
    return Status::Ok;
}

} // namespace zq::imagingkit
