// Text form of a hive: the syntax of exported registry files.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\talvo]
//   @="default value"
//   "Name"="text"            (only \ and " are escaped)
//   "Count"=dword:0000002a
//   "Big"=hex(b):2a,00,00,00,00,00,00,00
//   "Blob"=hex:01,02,03
//   "Path"=hex(2):...        (UTF-16LE bytes with terminator)
//   "List"=hex(7):...
//
// Texts with control characters or unpaired surrogates are written as hex(1),
// so that a line never breaks and every process reads the same text back.
//
// Lines the reader does not understand are kept: those within a section stay
// above the value that follows them (or at the section's end), those outside
// this root's sections (other roots, refused sections, text before the first
// section) are written right after the header.

#include "platform/registry/RegistryStore_p.h"
#include "platform/rtl/StrUtils.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QStringTokenizer>

#include <vector>

using namespace zq::rtl;

namespace zq::registry {

namespace zqreg {

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";

QString escapeQuoted(const QString &s)
{
    QString r;
    r.reserve(s.size() + 2);
    for (QChar c : s) {
        if (c == u'\\' || c == u'"')
            r += u'\\';
        r += c;
    }
    return r;
}

// Where the text goes: into bytes, or only counted (bytes null) so that the
// file's size is known, and checked, before any of it is built.
struct TextOut
{
    QByteArray *bytes = nullptr;
    qint64 size = 0;

    TextOut &operator+=(QByteArrayView text)
    {
        if (bytes)
            bytes->append(text);
        size += text.size();
        return *this;
    }
    TextOut &operator+=(char c) { return *this += QByteArrayView(&c, 1); }
};

void appendHex(TextOut &out, const QByteArray &data)
{
    if (data.isEmpty())
        return;
    if (!out.bytes) {
        out.size += 3 * qint64(data.size()) - 1;
        return;
    }
    static const char digits[] = "0123456789abcdef";
    QByteArray &b = *out.bytes;
    const qsizetype start = b.size();
    b.resize(start + 3 * data.size() - 1);
    char *p = b.data() + start;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i)
            *p++ = ',';
        const auto c = static_cast<unsigned char>(data[i]);
        *p++ = digits[c >> 4];
        *p++ = digits[c & 15];
    }
    out.size += 3 * qint64(data.size()) - 1;
}

// The text of a REG_SZ value when it can be written in quotes; false otherwise.
bool plainText(const Value &v, QString &text)
{
    const QByteArray &d = v.data;
    if (d.size() % 2 != 0 || d.size() < 2 || d.at(d.size() - 1) != 0 || d.at(d.size() - 2) != 0)
        return false;
    text = QString(reinterpret_cast<const QChar *>(d.constData()), d.size() / 2 - 1);
    // Data is little-endian; on a big-endian host the quoted form would be wrong.
    if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return false;
    return isLineText(text);
}

void writeValue(TextOut &out, const Value &v)
{
    if (v.name.isEmpty())
        out += '@';
    else {
        out += '"';
        out += escapeQuoted(v.name).toUtf8();
        out += '"';
    }
    out += '=';
    QString text;
    if (v.type == 1 && plainText(v, text)) {
        out += '"';
        out += escapeQuoted(text).toUtf8();
        out += '"';
    } else if (v.type == 4 && v.data.size() == 4) {
        quint32 n = 0;
        for (int i = 3; i >= 0; --i)
            n = (n << 8) | static_cast<unsigned char>(v.data[i]);
        out += "dword:";
        out += QByteArray::number(n, 16).rightJustified(8, '0');
    } else {
        if (v.type == 3)
            out += "hex:";
        else {
            out += "hex(";
            out += QByteArray::number(v.type, 16);
            out += "):";
        }
        appendHex(out, v.data);
    }
    out += "\r\n";
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
bool readQuoted(const QString &s, qsizetype &pos, QString &out)
{
    out.clear();
    ++pos;
    while (pos < s.size()) {
        const QChar c = s[pos];
        if (c == u'\\' && pos + 1 < s.size() && (s[pos + 1] == u'\\' || s[pos + 1] == u'"')) {
            out += s[pos + 1];
            pos += 2;
            continue;
        }
        if (c == u'"') {
            ++pos;
            return true;
        }
        out += c;
        ++pos;
    }
    return false;
}

bool parseHexBytes(QStringView s, QByteArray &out)
{
    out.clear();
    int pending = -1;
    int digitsInByte = 0;
    for (QChar c : s) {
        if (c == u',') {
            if (digitsInByte == 0)
                return false;
            out += static_cast<char>(pending);
            pending = -1;
            digitsInByte = 0;
            continue;
        }
        if (c.isSpace())
            continue;
        const int d = HexDigitValue(c);
        if (d < 0 || digitsInByte == 2)
            return false;
        pending = digitsInByte == 0 ? d : (pending << 4) | d;
        ++digitsInByte;
    }
    if (digitsInByte > 0)
        out += static_cast<char>(pending);
    else if (!out.isEmpty())
        return false; // trailing comma
    return true;
}

bool parseData(QStringView data, Value &v)
{
    if (data.startsWith(u'"')) {
        QString text;
        qsizetype pos = 0;
        const QString s = data.toString();
        if (!readQuoted(s, pos, text) || !QStringView(s).mid(pos).trimmed().isEmpty())
            return false;
        v.type = 1;
        v.data = QByteArray(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
        return true;
    }
    if (data.startsWith(u"dword:", Qt::CaseInsensitive)) {
        const QStringView digits = data.mid(6).trimmed();
        if (digits.isEmpty() || digits.size() > 8)
            return false;
        quint32 n = 0;
        for (QChar c : digits) {
            const int d = HexDigitValue(c);
            if (d < 0)
                return false;
            n = (n << 4) | quint32(d);
        }
        v.type = 4;
        v.data.resize(4);
        for (int i = 0; i < 4; ++i)
            v.data[i] = static_cast<char>((n >> (8 * i)) & 0xff);
        return true;
    }
    if (data.startsWith(u"hex", Qt::CaseInsensitive)) {
        QStringView rest = data.mid(3);
        quint32 type = 3;
        if (rest.startsWith(u'(')) {
            const qsizetype close = rest.indexOf(u')');
            if (close < 2 || close > 9)
                return false;
            type = 0;
            for (QChar c : rest.mid(1, close - 1)) {
                const int d = HexDigitValue(c);
                if (d < 0)
                    return false;
                type = (type << 4) | quint32(d);
            }
            rest = rest.mid(close + 1);
        }
        if (!rest.startsWith(u':'))
            return false;
        v.type = type;
        return parseHexBytes(rest.mid(1), v.data);
    }
    return false;
}

// The file as UTF-8 without a byte order mark (a file saved as UTF-16 is converted).
QByteArray utf8Text(const QByteArray &bytes)
{
    if (bytes.startsWith("\xff\xfe")) {
        auto dec = QStringDecoder(QStringDecoder::Utf16LE);
        return QString(dec(QByteArrayView(bytes).sliced(2))).toUtf8();
    }
    return bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes;
}

QString lineText(QByteArrayView raw)
{
    return QString::fromUtf8(raw).trimmed();
}

// A line that can only continue hex data: digits, commas and blanks.
bool isHexContinuation(const QString &line)
{
    if (line.isEmpty())
        return false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (HexDigitValue(c) < 0 && c != u',' && !c.isSpace() && !(c == u'\\' && i == line.size() - 1))
            return false;
    }
    return true;
}

// The key a section header names, created when missing; null for a section of
// another root or one with a path the API would refuse (a hand-edited file
// cannot smuggle in such names).
Key *sectionKey(const QString &line, const QString &rootFolded, Key &root)
{
    const qsizetype close = line.lastIndexOf(u']');
    if (close < 1 || line.startsWith(u"[-"))
        return nullptr;
    const QString path = line.mid(1, close - 1);
    const qsizetype sep = path.indexOf(u'\\');
    if (foldName(sep < 0 ? path : path.left(sep)) != rootFolded)
        return nullptr;
    const QString rest = sep < 0 ? QString() : path.mid(sep + 1);
    if (rest.isEmpty())
        return &root;
    for (const QStringView seg : QStringTokenizer(rest, u'\\')) {
        if (seg.isEmpty() || seg == u"." || seg == u".." || seg.size() > 255 || seg.contains(u'/') ||
            !isLineText(seg))
            return nullptr;
    }
    return root.create(rest);
}

// A value line ("name"=data or @=data) read into v; false when it is not one.
bool parseValueLine(const QString &line, Value &v)
{
    qsizetype pos = 0;
    if (line.startsWith(u'@')) {
        pos = 1;
    } else if (line.startsWith(u'"')) {
        if (!readQuoted(line, pos, v.name) || !isLineText(v.name))
            return false;
    } else {
        return false;
    }
    while (pos < line.size() && line[pos].isSpace())
        ++pos;
    if (pos >= line.size() || line[pos] != u'=')
        return false;
    return parseData(QStringView(line).mid(pos + 1).trimmed(), v);
}

void writeSection(TextOut &out, const Key &key, const QByteArray &path)
{
    out += '[';
    out += path;
    out += "]\r\n";
    for (const Value &v : key.values()) {
        out += v.before;
        writeValue(out, v);
    }
    out += key.trailing;
    out += "\r\n";
}

} // namespace

QByteArray joinKept(const QByteArray &first, const QByteArray &second)
{
    // Each block ends with CR LF; only a line that ends with a backslash needs the blank line.
    if (second.isEmpty() ||
        !QByteArrayView(first).chopped(qMin<qsizetype>(first.size(), 2)).trimmed().endsWith('\\'))
        return first + second;
    return first + "\r\n" + second;
}

void parseHive(const QByteArray &bytes, const QString &rootName, Tree &tree)
{
    tree.root.clear();
    tree.outside.clear();
    const QByteArray text = utf8Text(bytes);
    // The line that starts at from, without its line end; next is where the following one starts.
    const auto lineAt = [&text](qsizetype from, qsizetype &next) {
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        next = end + 1;
        const QByteArrayView raw = QByteArrayView(text).sliced(from, end - from);
        return raw.endsWith('\r') ? raw.chopped(1) : raw;
    };
    const QString rootFolded = foldName(rootName);

    Key *current = nullptr;   // the section being read; null outside this root's sections
    QByteArray kept;          // lines not understood since the last one that was
    qsizetype keptBlanks = 0; // blank lines after them, kept only when more such lines follow
    const auto keep = [&](QByteArrayView raw) {
        if (!kept.isEmpty())
            for (; keptBlanks > 0; --keptBlanks)
                kept += "\r\n";
        keptBlanks = 0;
        kept += raw;
        kept += "\r\n";
    };
    const auto flushKept = [&] {
        QByteArray &to = current ? current->trailing : tree.outside;
        to = joinKept(to, kept);
        kept.clear();
        keptBlanks = 0;
    };

    bool headerSeen = false;
    for (qsizetype pos = 0, next = 0; pos <= text.size(); pos = next) {
        const QByteArrayView raw = lineAt(pos, next);
        const QString line = lineText(raw);
        if (line.isEmpty()) {
            if (!kept.isEmpty())
                ++keptBlanks;
            continue;
        }
        if (!headerSeen) {
            headerSeen = true;
            if (line == QLatin1String(kHeader))
                continue; // written anew
        }
        if (line.startsWith(u'[')) {
            flushKept();
            current = sectionKey(line, rootFolded, tree.root);
            if (!current)
                keep(raw);
            continue;
        }
        if (!current) {
            keep(raw);
            continue;
        }
        // Hex data may continue on the next lines after a trailing backslash.
        QString joined = line;
        if (line.endsWith(u'\\') && line.contains(u"=hex", Qt::CaseInsensitive)) {
            for (qsizetype after = 0; joined.endsWith(u'\\') && next <= text.size(); next = after) {
                const QString more = lineText(lineAt(next, after));
                if (!isHexContinuation(more))
                    break;
                joined.chop(1);
                joined += more;
            }
        }
        Value v;
        if (!parseValueLine(joined, v)) {
            // Kept as they stood, each line on its own.
            for (qsizetype at = pos, after = 0; at < next; at = after)
                keep(lineAt(at, after));
            continue;
        }
        // The first spelling of a name stays; a later line only replaces the data.
        Value &set = current->setValue(v.name, v.type, v.data);
        set.before = joinKept(set.before, kept);
        kept.clear();
        keptBlanks = 0;
    }
    flushKept();
}

namespace {

// The whole text, or only its size with out.bytes null; false as soon as it
// passes maxBytes.
bool writeHive(TextOut &out, const Tree &tree, const QString &rootName, qint64 maxBytes)
{
    out += kHeader;
    out += "\r\n\r\n";
    if (!tree.outside.isEmpty()) {
        out += tree.outside;
        out += "\r\n";
    }
    // Keys in order, each below its parent, without recursion: a tree read
    // from outside may be far deeper than the stack. One path buffer serves
    // all keys; each key on the stack knows how much of it is its parent's.
    struct Pending
    {
        const Key *key;
        qsizetype parentLength; // -1 for the root
    };
    std::vector<Pending> pending{{&tree.root, -1}};
    QByteArray path = rootName.toUtf8();
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        if (p.parentLength >= 0) {
            path.truncate(p.parentLength);
            path += '\\';
            path += p.key->name.toUtf8();
        }
        if (out.size + path.size() > maxBytes)
            return false;
        writeSection(out, *p.key, path);
        if (out.size > maxBytes)
            return false;
        for (auto c = p.key->subKeys.rbegin(); c != p.key->subKeys.rend(); ++c)
            pending.push_back({c->second.get(), path.size()});
    }
    return true;
}

} // namespace

bool serializeHive(const Tree &tree, const QString &rootName, QByteArray &out, qint64 maxBytes)
{
    TextOut counted;
    if (!writeHive(counted, tree, rootName, maxBytes))
        return false;
    out.clear();
    out.reserve(qsizetype(counted.size));
    TextOut text{&out};
    writeHive(text, tree, rootName, maxBytes);
    Q_ASSERT(text.size == counted.size);
    return true;
}

} // namespace zqreg

} // namespace zq::registry
