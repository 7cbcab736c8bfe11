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
// Texts with control characters are written as hex(1) so that a line never breaks.

#include "platform/registry/RegistryStore_p.h"
#include "platform/rtl/StrUtils.h"

#include <QtCore/QStringDecoder>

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

bool hasControl(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

void appendHex(QByteArray &out, const QByteArray &data)
{
    static const char digits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i)
            out += ',';
        const auto b = static_cast<unsigned char>(data[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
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
    return !hasControl(text);
}

void writeKey(QByteArray &out, const Key &key, const QString &path)
{
    out += '[';
    out += path.toUtf8();
    out += "]\r\n";
    for (const Value &v : key.values) {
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
    out += "\r\n";
    for (const auto &[folded, child] : key.subKeys)
        writeKey(out, *child, path + u'\\' + child->name);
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

QString decodeFile(const QByteArray &bytes)
{
    if (bytes.startsWith("\xff\xfe")) {
        auto dec = QStringDecoder(QStringDecoder::Utf16LE);
        return dec(bytes.mid(2));
    }
    auto dec = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return bytes.startsWith("\xef\xbb\xbf") ? dec(bytes.mid(3)) : dec(bytes);
}

} // namespace

bool isStorableValueName(const QString &name)
{
    return !hasControl(name);
}

void parseHive(const QByteArray &bytes, const QString &rootName, Key &root)
{
    root.values.clear();
    root.subKeys.clear();
    const QString text = decodeFile(bytes);
    const QStringList lines = text.split(u'\n');
    const QString rootFolded = foldName(rootName);
    Key *current = nullptr;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            current = nullptr;
            const qsizetype close = line.lastIndexOf(u']');
            if (close < 1 || line.startsWith(u"[-"))
                continue;
            const QString path = line.mid(1, close - 1);
            const qsizetype sep = path.indexOf(u'\\');
            const QString head = sep < 0 ? path : path.left(sep);
            if (foldName(head) != rootFolded)
                continue;
            const QString rest = sep < 0 ? QString() : path.mid(sep + 1);
            // Sections are checked like any key path: a hand-edited file cannot
            // smuggle in names that the API would refuse.
            bool ok = !rest.endsWith(u'\\');
            for (const QString &seg : rest.split(u'\\', Qt::KeepEmptyParts)) {
                if (rest.isEmpty())
                    break;
                if (seg.isEmpty() || seg == u"." || seg == u".." || hasControl(seg) || seg.size() > 255 ||
                    seg.contains(u'/'))
                    ok = false;
            }
            if (ok)
                current = root.create(rest);
            continue;
        }
        if (!current)
            continue;
        // Hex data may continue on the next lines after a trailing backslash.
        while (line.endsWith(u'\\') && line.contains(u"=hex", Qt::CaseInsensitive) && i + 1 < lines.size()) {
            line.chop(1);
            line += lines[++i].trimmed();
        }
        Value v;
        qsizetype pos = 0;
        if (line.startsWith(u'@')) {
            pos = 1;
        } else if (line.startsWith(u'"')) {
            if (!readQuoted(line, pos, v.name) || hasControl(v.name))
                continue;
        } else {
            continue;
        }
        while (pos < line.size() && line[pos].isSpace())
            ++pos;
        if (pos >= line.size() || line[pos] != u'=')
            continue;
        const QStringView data = QStringView(line).mid(pos + 1).trimmed();
        if (!parseData(data, v))
            continue;
        if (Value *old = current->findValue(v.name)) {
            old->type = v.type; // the first spelling of the name stays
            old->data = std::move(v.data);
        } else
            current->values.append(std::move(v));
    }
}

QByteArray serializeHive(const Key &root, const QString &rootName)
{
    QByteArray out = kHeader;
    out += "\r\n\r\n";
    writeKey(out, root, rootName);
    return out;
}

} // namespace zqreg

} // namespace zq::registry
