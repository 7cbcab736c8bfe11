// Writes the inputs the long fuzz runs start from besides the kept corpus: documents of several
// megabytes and documents nested very deep or spread very wide, the shapes where recursion,
// quadratic work and size arithmetic go wrong. They are generated because of their size.
//
//   make_fuzz_seeds <folder>    writes <folder>/<target>/<seed> (target without "fuzz_")
#include "system/zqBase64.h"
#include "text/zqStrings.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <cstdint>
#include <cstdio>

using namespace zq;

namespace {

constexpr int kMillion = 1000000;

// Set once in main before the first seed function runs; write() puts each path together from it.
QString g_folder;

// Makes the target's folder on demand and replaces a seed left by an earlier run. The result of
// mkpath is not looked at, since a missing folder shows when the open fails. A failed open or a
// short write ends the program with 1, and the seeds after it are not written.
void write(const char *target, const char *seed, const QByteArray &bytes)
{
    const QString dir = g_folder + u'/' + QLatin1String(target);
    QDir().mkpath(dir);
    QFile file(dir + u'/' + QLatin1String(seed));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write %s/%s\n", target, seed);
        std::exit(1);
    }
}

QByteArray number(qint64 n)
{
    return QByteArray::number(n);
}

// Text that neither repeats nor compresses well, the same on every run.
QByteArray noise(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    // The start value must not be zero: shifting and xoring zero gives zero again, and the text
    // would be nothing but 'a'.
    std::uint32_t x = 2463534242u;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the letters a to z come out, so the callers can put the text into registry strings,
        // XML text and element names without escaping.
        out[i] = char('a' + x % 26);
    }
    return out;
}

void registrySeeds()
{
    const QByteArray head = "Windows Registry Editor Version 5.00\r\n\r\n";
    // One key line with the given number of levels: deepKey(2) gives [HKEY_CURRENT_USER\k\k] with
    // a single value in it.
    const auto deepKey = [&](int levels) {
        return head + "[HKEY_CURRENT_USER" + QByteArray("\\k").repeated(levels) + "]\r\n\"v\"=\"x\"\r\n";
    };
    write("registry_text", "deep_9000", deepKey(9000));
    write("registry_text", "deep_million", deepKey(kMillion));
    // Every level listed on its own, each one deeper than the last.
    QByteArray chain = head;
    QByteArray path = "HKEY_CURRENT_USER";
    // The path grows by two bytes a turn and is written out whole each time, so the size is
    // quadratic: the \k parts alone come to 1500 * 1501 = 2251500 bytes.
    for (int i = 0; i < 1500; ++i) {
        path += "\\k";
        // A dword has eight digits, hence the padding: 7 becomes 00000007.
        chain += '[' + path + "]\r\n\"v\"=dword:" + number(i).rightJustified(8, '0') + "\r\n";
    }
    write("registry_text", "deep_listed", chain);
    QByteArray wide = head;
    for (int i = 0; i < 100000; ++i)
        wide += "[HKEY_CURRENT_USER\\k" + number(i) + "]\r\n\"v" + number(i) + "\"=\"x\"\r\n";
    write("registry_text", "wide", wide);
    QByteArray values =
        head + "[HKEY_CURRENT_USER\\k]\r\n\"text\"=\"" + noise(4 << 20) + "\"\r\n\"blob\"=hex:";
    // After every 25th byte comes a backslash, a line break and two spaces, the form in which a
    // hex value goes on in the next line. The last turn, 299999, also ends that way, so the
    // closing "cd" stands on a line of its own.
    for (int i = 0; i < 300000; ++i)
        values += i % 25 == 24 ? "ab,\\\r\n  " : "ab,";
    values += "cd\r\n";
    write("registry_text", "large_values", values);
}

void xmlSeeds()
{
    const auto deep = [](int levels, const QByteArray &text) {
        return QByteArray("<a>").repeated(levels) + text + QByteArray("</a>").repeated(levels);
    };
    write("xml_stream", "deep_300", deep(300, "x"));
    write("xml_stream", "deep_10000", deep(10000, "x"));
    write("xml_stream", "deep_million", deep(kMillion, QByteArray()));
    // Every level carries an attribute and a text before its child, so a reader has both to handle
    // at each depth.
    write("xml_stream", "deep_mixed",
          QByteArray("<a b=\"1\">t").repeated(20000) + QByteArray("</a>").repeated(20000));
    write("xml_stream", "wide", "<r>" + QByteArray("<a/>").repeated(kMillion) + "</r>");
    QByteArray attributes = "<r";
    // The number makes each attribute name different; a name used twice on one element would make
    // the document malformed.
    for (int i = 0; i < 30000; ++i)
        attributes += " a" + number(i) + "=\"" + number(i) + '"';
    write("xml_stream", "wide_attributes", attributes + "/>");
    write("xml_stream", "large_text", "<r>" + noise(6 << 20) + "</r>");
    // The leading "n" and the noise make a name of one megabyte and one byte. It is used for the
    // start tag, the attribute and the end tag, about three megabytes in all.
    const QByteArray name = "n" + noise(1 << 20);
    write("xml_stream", "large_name", '<' + name + " " + name + "=\"\"></" + name + '>');
}

void configSeeds()
{
    // The Compressed flag and the Encoding attribute change together; with true, the callers must
    // pack the values in the body themselves.
    const auto config = [](bool compressed, const QByteArray &body) {
        return QByteArray(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><zqFuzz FormatVersion=\"2.0\" Compressed=\"") +
               (compressed ? "true\" Encoding=\"Base64\">" : "false\" Encoding=\"none\">") + body +
               "</zqFuzz>";
    };
    // Compressed first, then Base64, as the compressed bytes could not stand in XML text.
    const auto packed = [](const QByteArray &value) {
        return TzqBase64::StrToBase64(TzqStrings::CompressString(value), true);
    };
    const auto path = [](int levels, const QByteArray &text) {
        return QByteArray("<p>").repeated(levels) + text + QByteArray("</p>").repeated(levels);
    };
    write("config_string", "path_300", config(false, path(300, "v")));
    write("config_string", "path_5000", config(false, path(5000, "v")));
    // Only the innermost text is packed; the 300 elements around it stay plain.
    write("config_string", "path_300_compressed", config(true, path(300, packed("v"))));
    // Small on the wire, large once unpacked.
    write("config_string", "compressed_huge",
          config(true, "<a>" + packed(QByteArray(64 << 20, 'x')) + "</a>"));
    write(
        "config_string", "compressed_large",
        config(true, "<a>" + packed(noise(3 << 20)) + "</a><b>" + packed(QByteArray(1 << 20, 'y')) + "</b>"));
    QByteArray wide;
    for (int i = 0; i < 100000; ++i)
        wide += "<e" + number(i) + ">" + number(i) + "</e" + number(i) + '>';
    write("config_string", "wide", config(false, wide));
    write("config_string", "large_value", config(false, "<a>" + noise(6 << 20) + "</a>"));
}

void bsonSeeds()
{
    // Low byte first, as BSON stores its numbers: 5 becomes 05 00 00 00.
    const auto int32 = [](QByteArray &out, qint32 v) {
        for (int i = 0; i < 4; ++i)
            out += char(quint32(v) >> (8 * i));
    };
    // Each level: its length, then one embedded document (type 3) named "a"; the innermost is empty.
    const auto deep = [&](int levels, char type) {
        QByteArray out;
        for (int i = 0; i < levels; ++i) {
            // An empty document takes 5 bytes, its length and the closing zero. Each level around
            // it adds 8: length 4, type 1, name 2, closing zero 1. With two levels the lengths are
            // 21, 13 and 5.
            int32(out, 5 + 8 * (levels - i));
            out += type;
            out += "a";
            out += '\0';
        }
        int32(out, 5);
        out += '\0';
        // The closing zeros of the outer levels; the innermost document has its own already.
        return out + QByteArray(levels, '\0');
    };
    write("bson", "deep_200", deep(200, 0x03));
    write("bson", "deep_100000", deep(100000, 0x03));
    write("bson", "deep_arrays", deep(100000, 0x04));
    QByteArray elements;
    for (int i = 0; i < 200000; ++i) {
        elements += char(0x10);
        elements += 'k' + number(i) + '\0';
        int32(elements, i);
    }
    QByteArray wide;
    // A document's length counts its own four bytes and the closing zero too.
    int32(wide, qint32(4 + elements.size() + 1));
    write("bson", "wide", wide + elements + '\0');
    const QByteArray text = noise(6 << 20);
    QByteArray big;
    // Length 4, type 1, name 2, string length 4, the text, its zero and the document's zero: 13
    // bytes more than the text.
    int32(big, qint32(4 + 1 + 2 + 4 + text.size() + 1 + 1));
    big += char(0x02);
    // The explicit size 2 takes in the zero behind the "s", which ends the element's name.
    big += QByteArray("s", 2);
    int32(big, qint32(text.size() + 1));
    write("bson", "large_string", big + text + '\0' + '\0');
}

void connectionSeeds()
{
    QByteArray pairs = "Provider=MSDASQL;Driver=x;";
    for (int i = 0; i < 1000; ++i)
        pairs += "k" + number(i) + "=v" + number(i) + ';';
    write("connection_string", "many_pairs", pairs);
    // Inside the quotes a doubled quote stands for one, and the semicolon does not end the pair,
    // so the whole five megabytes are a single value.
    write("connection_string", "large_quoted",
          "Provider=SQLOLEDB;Data Source=h,1433;Password='" + QByteArray("a''b;").repeated(kMillion) + "'");
    write("connection_string", "large_source", "Provider=MariaDB;Data Source=" + noise(4 << 20) + ":3306");
}

void textSeeds()
{
    QByteArray lines = ",";
    for (int i = 0; i < 100000; ++i)
        lines += "n" + number(i) + "=v\r\n";
    write("stringlist", "many_lines", lines);
    write("stringlist", "quoted_items", ";" + QByteArray("\"a\"\"b\";").repeated(200000));
    write("stringlist", "large_line", "," + noise(6 << 20));
    write("base64", "large", TzqBase64::StrToBase64(noise(4 << 20), true));
    QByteArray params;
    for (int i = 0; i < 200000; ++i)
        params += "p" + number(i) + "=" + number(i) + '&';
    write("url_params", "many_params", params);
    write("url_params", "large_data", "encoding=mega&data=" + TzqBase64::StrToBase64(noise(3 << 20), false));
}

} // namespace

int main(int argc, char **argv)
{
    // Wrong usage returns 2, a seed that cannot be written 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    registrySeeds();
    xmlSeeds();
    configSeeds();
    bsonSeeds();
    connectionSeeds();
    textSeeds();
    return 0;
}
