#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Persistent.h"
#include "text/zqAnsiStringList.h"

#include "support/TempDir.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QLocale>

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

// The behaviour shared with the UTF-16 list is tested with the run-time layer;
// here: the 8-bit specifics and the cases the string toolkit and HTTP layer lean on.

namespace {
QByteArray joined(const TAnsiStringList &list)
{
    QByteArray out;
    for (qint32 i = 0; i < list.Count(); ++i)
        out += "[" + list.Strings(i) + "]";
    return out;
}
} // namespace

TEST(AnsiStringList, CommaTextRoundTrip)
{
    TAnsiStringList list;
    list.Add("a");
    list.Add("b c");
    list.Add("d\"e");
    EXPECT_EQ(list.CommaText(), QByteArray("a,\"b c\",\"d\"\"e\""));
    TAnsiStringList back;
    back.SetCommaText(list.CommaText());
    EXPECT_TRUE(back.Equals(list));
    back.SetCommaText("a b");
    EXPECT_EQ(joined(back), "[a][b]");
    back.SetCommaText("x,");
    EXPECT_EQ(joined(back), "[x][]");
}

TEST(AnsiStringList, LinesAreBytesInTheAnsiPage)
{
    TAnsiStringList list;
    list.Add("Preis: \x80 5"); // euro sign in windows-1252
    list.Add("Stra\xDF"
             "e"); // ß
    TStringList wide;
    wide.Add(QStringLiteral("first"));
    EXPECT_EQ(list.toTStrings(wide), 3);
    EXPECT_EQ(wide.Strings(1), QString::fromUtf8("Preis: \xE2\x82\xAC 5"));
    EXPECT_EQ(wide.Strings(2), QString::fromUtf8("Stra\xC3\x9F"
                                                 "e"));

    // High bytes are not blanks: no quoting for them.
    EXPECT_EQ(list.CommaText(), QByteArray("\"Preis: \x80 5\",Stra\xDF"
                                           "e"));

    // Case-insensitive lookups fold through the code page (Ä = ä).
    list.Add("\xC4rger=1");
    EXPECT_EQ(list.Values("\xE4rger"), QByteArray("1"));
}

TEST(AnsiStringList, SortedWithDuplicatesAndCaseSensitivity)
{
    TAnsiStringList list;
    list.SetSorted(true);
    list.Add("b");
    list.Add("a");
    EXPECT_EQ(list.Add("b"), 1);
    EXPECT_EQ(joined(list), "[a][b]");

    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TAnsiStringList words;
    words.SetDuplicates(dupAccept);
    for (const char *w : {"b", "B", "a", "A", "\xE4"})
        words.Add(w);
    words.SetSorted(true);
    EXPECT_EQ(joined(words).toLower(), QByteArray("[a][a][\xE4][b][b]"));
    words.SetCaseSensitive(true); // re-sorted: lower case before upper case in German collation
    EXPECT_EQ(joined(words), QByteArray("[a][A][\xE4][b][B]"));
    qint32 index = -1;
    EXPECT_TRUE(words.Find("B", index));
    EXPECT_EQ(index, 4);
    QLocale::setDefault(saved);

    words.SetDuplicates(dupError);
    try {
        words.Add("a");
        FAIL() << "no exception";
    } catch (const EStringListError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("In der Stringliste sind Duplikate nicht erlaubt"));
        EXPECT_EQ(e.ClassName(), QStringLiteral("EStringListError"));
    }
    EXPECT_EQ(words.Count(), 5);
}

TEST(AnsiStringList, HeaderBlockWithColonSeparator)
{
    TAnsiStringList headers;
    headers.SetNameValueSeparator(':');
    headers.SetText("HTTP/1.1 200 OK\r\nContent-Length: 12\r\nX-Empty:\r\n\r\n");
    EXPECT_EQ(headers.Count(), 4);
    EXPECT_EQ(headers.Values("content-length"), QByteArray(" 12"));
    EXPECT_EQ(headers.Values("x-empty"), QByteArray());
    EXPECT_EQ(headers.Names(0), QByteArray()); // no separator in the status line
    EXPECT_EQ(headers.IndexOfName("X-EMPTY"), 2);
}

TEST(AnsiStringList, FilesKeepTheBytes)
{
    test::TempDir dir;
    const QString path = dir.path() + QStringLiteral("/list.txt");
    TAnsiStringList list;
    list.Add("\x80\xFF");
    list.Add("");
    list.SaveToFile(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\x80\xFF\r\n\r\n"));
    f.close();

    TAnsiStringList back;
    int changes = 0;
    back.OnChange = [&](TObject *) { ++changes; };
    back.LoadFromFile(path);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(back.Equals(list));
}

namespace {
// The "Strings" value of a list as a stream holds it, written against an ancestor.
QByteArray stored(TAnsiStringList &list, const TPersistent *ancestor = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TWriter writer(buffer);
    writer.Ancestor = ancestor;
    writer.WriteProperties(list);
    return buffer.data();
}
} // namespace

TEST(AnsiStringList, StreamsItsLinesAsTheStringsValue)
{
    TAnsiStringList list;
    list.Add("Preis: \x80 5");
    list.Add("");
    const QByteArray bytes = stored(list);
    EXPECT_TRUE(bytes.startsWith("\x07Strings\x01")) << bytes.toHex().constData();

    // Read back, replacing what the list held, in one change; an 8-bit list takes the stored
    // texts in the ANSI page, a UTF-16 list as they are.
    TAnsiStringList back;
    back.Add("old");
    int changes = 0;
    back.OnChange = [&](TObject *) { ++changes; };
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    TReader(in).ReadProperties(back);
    EXPECT_EQ(joined(back), QByteArray("[Preis: \x80 5][]"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(in.atEnd());
    TStringList wide;
    in.seek(0);
    TReader(in).ReadProperties(wide);
    EXPECT_EQ(wide.Strings(0), QString::fromUtf8("Preis: \xE2\x82\xAC 5"));

    // Written when there is no ancestor and a line, or when the ancestor is another kind of
    // object or holds other lines.
    TAnsiStringList empty, same, other;
    same.Add("Preis: \x80 5");
    same.Add("");
    other.Add("x");
    TStringList sameWide;
    sameWide.Add(QString::fromUtf8("Preis: \xE2\x82\xAC 5"));
    sameWide.Add(QString());
    const QByteArray nothing(1, '\0');
    EXPECT_EQ(stored(empty), nothing);
    EXPECT_EQ(stored(list, &same), nothing);
    EXPECT_EQ(stored(list, &other), bytes);
    EXPECT_EQ(stored(list, &sameWide), bytes);
    EXPECT_EQ(stored(empty, &other),
              QByteArray("\x07Strings\x01\x00\x00", 11)); // no lines, unlike its ancestor
}

TEST(AnsiStringList, AssignsOnlyFromListsOfItsKindAndTellsItsAdapter)
{
    TAnsiStringList ansi;
    ansi.Add("a");
    TStringList wide;
    wide.Add(QStringLiteral("b"));
    try {
        ansi.Assign(static_cast<const TPersistent &>(wide));
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("TStringList kann nicht zu TAnsiStringList zugewiesen werden"));
    }
    EXPECT_EQ(joined(ansi), QByteArray("[a]"));
    TAnsiStringList copy;
    copy.Assign(static_cast<const TPersistent &>(ansi));
    EXPECT_EQ(joined(copy), QByteArray("[a]"));

    struct Adapter : IAnsiStringsAdapter
    {
        QStringList *events;
        QString name;
        void ReferenceStrings(TAnsiStrings &strings) override
        {
            events->append(name + QStringLiteral(" refers to ") + QString::fromLatin1(strings.Strings(0)));
        }
        void ReleaseStrings() override { events->append(name + QStringLiteral(" released")); }
    };
    QStringList events;
    auto first = std::make_shared<Adapter>();
    first->events = &events;
    first->name = QStringLiteral("first");
    auto second = std::make_shared<Adapter>();
    second->events = &events;
    second->name = QStringLiteral("second");
    {
        TAnsiStringList list;
        list.Add("x");
        list.SetStringsAdapter(first);
        list.SetStringsAdapter(second);
        EXPECT_EQ(list.StringsAdapter(), second);
    }
    EXPECT_EQ(events, (QStringList{QStringLiteral("first refers to x"), QStringLiteral("first released"),
                                   QStringLiteral("second refers to x"), QStringLiteral("second released")}));
}

} // namespace
} // namespace zq
