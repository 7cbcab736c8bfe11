/*
 * Pins down the behaviour of the string list template for UTF-16 and 8-bit text. Typed tests run
 * once per string type and share small helpers that turn literals into the tested type, fill a
 * list and read its lines back through Count and Strings. Short tests fix parsing, sorting,
 * events, errors and attached objects by example. Two longer ones drive thousands of lines through
 * the list and compare it with ModelList or a plain vector, since block storage only shows at that
 * size. The tests at the end cover Unicode collation, byte order marks and the abstract base.
 */
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

#include <QtCore/QBuffer>
#include <QtCore/QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

// The same behaviour is expected of the UTF-16 and the 8-bit list; every test
// here runs for both.

namespace {

// Bytes go in unchanged for the 8-bit list and are decoded as UTF-8 for the other, so one ASCII
// literal serves both; texts with other letters are built separately in the tests. Both
// conversions end at the first NUL.
template <class S> S str(const char *utf8)
{
    if constexpr (std::is_same_v<S, QString>)
        return QString::fromUtf8(utf8);
    else
        return QByteArray(utf8);
}

template <class S> std::vector<S> lines(const TStringListT<S> &list)
{
    std::vector<S> out;
    for (qint32 i = 0; i < list.Count(); ++i)
        out.push_back(list.Strings(i));
    return out;
}

template <class S> std::vector<S> make(std::initializer_list<const char *> items)
{
    std::vector<S> out;
    for (const char *s : items)
        out.push_back(str<S>(s));
    return out;
}

template <class S> void fill(TStringListT<S> &list, std::initializer_list<const char *> items)
{
    for (const char *s : items)
        list.Add(str<S>(s));
}

// A readable failure message for the QByteArray and QString vectors.
template <class S> std::string show(const std::vector<S> &v)
{
    std::string out = "[";
    for (const S &s : v) {
        if constexpr (std::is_same_v<S, QString>)
            out += "<" + s.toStdString() + ">";
        else
            out += "<" + s.toStdString() + ">";
    }
    return out + "]";
}

// Needs a typed test around it, because it uses TypeParam. It is variadic because the lines are
// separate arguments, and it reads the list once, so the compared and the printed lines are the
// same. With a single empty string it expects one empty line, not an empty list.
#define EXPECT_LINES(list, ...)                                                                              \
    do {                                                                                                     \
        const auto expected_ = make<TypeParam>({__VA_ARGS__});                                               \
        const auto actual_ = lines(list);                                                                    \
        EXPECT_EQ(actual_, expected_) << show(actual_) << " vs " << show(expected_);                         \
    } while (0)

// Gives the text of the raised EStringListError, or a marker that matches no expected message when
// nothing was thrown. Other exception types pass through and fail the test. S cannot be deduced
// from the argument, so callers name it.
template <class S> QString messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EStringListError &e) {
        return e.Message;
    }
    return QStringLiteral("<no EStringListError>");
}

class Obj : public TObject
{
};

} // namespace

// Carries no state; it exists so that the suite can be instantiated for both types of ListTypes,
// and each test builds its own lists.
template <class S> class StringListTest : public ::testing::Test
{
};
using ListTypes = ::testing::Types<QString, QByteArray>;
TYPED_TEST_SUITE(StringListTest, ListTypes);

TYPED_TEST(StringListTest, CommaTextQuotesWhatNeedsItAndReadsItBack)
{
    using S = TypeParam;
    TStringListT<S> list;
    fill(list, {"a", "b c", "d\"e"});
    // The blank forces quotes around the second line, and a quote inside a line is doubled within
    // quotes, so d"e becomes "d""e".
    EXPECT_EQ(list.CommaText(), str<S>("a,\"b c\",\"d\"\"e\""));

    TStringListT<S> back;
    back.SetCommaText(list.CommaText());
    EXPECT_LINES(back, "a", "b c", "d\"e");

    struct Case
    {
        const char *text;
        // An empty vector means no lines at all, while one holding an empty string means one empty
        // line; the cases below depend on the difference.
        std::vector<const char *> lines;
    };
    const Case cases[] = {
        {"a b", {"a", "b"}},        // blanks separate like the delimiter
        {"x,", {"x", ""}},          // a trailing delimiter adds an empty line
        {"x, ", {"x"}},             // ... but not when blanks follow it
        {"  a ,  b  ", {"a", "b"}}, // blanks around elements are skipped
        {",a", {"", "a"}},          // an empty first element
        {"a,,b", {"a", "", "b"}},   // an empty middle element
        {"\"\"", {""}},             // two quotes: one empty line
        {"\"a,b\"c", {"a,b", "c"}}, // text right after a closing quote starts a new element
        {"\"x\ty\"", {"x\ty"}},     // quoted control characters are kept
        {"\"abc", {"abc"}},         // an unclosed quote runs to the end
        {"\"a\"\"\"", {"a\""}},     // doubled quote at the end
        {"", {}},
        {" \t\r\n", {}},
    };
    for (const Case &c : cases) {
        TStringListT<S> l;
        l.SetCommaText(str<S>(c.text));
        std::vector<S> expected;
        for (const char *s : c.lines)
            expected.push_back(str<S>(s));
        EXPECT_EQ(lines(l), expected) << "comma text: " << c.text << " gave " << show(lines(l));
    }
}

TYPED_TEST(StringListTest, DelimitedTextEdgeCases)
{
    using S = TypeParam;
    TStringListT<S> one;
    one.Add(S());
    // A lone empty line is written as a pair of quotes, because an empty text already stands for a
    // list without lines. Without the quotes the line would be lost on reading back.
    EXPECT_EQ(one.DelimitedText(), str<S>("\"\""));
    EXPECT_EQ(one.CommaText(), str<S>("\"\""));

    TStringListT<S> empty;
    EXPECT_EQ(empty.DelimitedText(), S());

    TStringListT<S> two;
    fill(two, {"", "a"});
    EXPECT_EQ(two.CommaText(), str<S>(",a")); // an empty line among others is not quoted

    // Own delimiter and quote character; the comma text ignores them and leaves them in place.
    TStringListT<S> list;
    list.SetDelimiter(u';');
    list.SetQuoteChar(u'\'');
    fill(list, {"a,b", "c;d", "it's"});
    // Quotes follow the active delimiter: with ; and ' the comma in a,b needs none, c;d does, and
    // the apostrophe in it's is doubled. The comma text of the same lines quotes a,b alone.
    EXPECT_EQ(list.DelimitedText(), str<S>("a,b;'c;d';'it''s'"));
    EXPECT_EQ(list.CommaText(), str<S>("\"a,b\",c;d,it's"));
    EXPECT_EQ(list.Delimiter(), str<S>(";").at(0));
    EXPECT_EQ(list.QuoteChar(), str<S>("'").at(0));

    list.SetDelimitedText(str<S>("x;'y;z' ; 'q''r'"));
    EXPECT_LINES(list, "x", "y;z", "q'r");

    // Setting the comma text switches to comma and double quote for good.
    list.SetCommaText(str<S>("1,2"));
    EXPECT_EQ(list.Delimiter(), str<S>(",").at(0));
    EXPECT_EQ(list.QuoteChar(), str<S>("\"").at(0));
}

TYPED_TEST(StringListTest, TextSplitsAtAnyLineBreakAndJoinsWithCrLf)
{
    using S = TypeParam;
    TStringListT<S> list;
    // A lone CR, a lone LF and a CR LF pair each end one line, and the final break does not open a
    // fourth. Text() writes CR LF after the last line too, so reading that text back gives the
    // same three lines.
    list.SetText(str<S>("a\rb\nc\r\n"));
    EXPECT_LINES(list, "a", "b", "c");
    EXPECT_EQ(list.Text(), str<S>("a\r\nb\r\nc\r\n"));

    list.SetText(str<S>("x\n\ny"));
    EXPECT_LINES(list, "x", "", "y");
    list.SetText(str<S>("\r\n"));
    EXPECT_LINES(list, "");
    list.SetText(S());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Text(), S());

    // Embedded NUL characters stay part of their line.
    S withNul = str<S>("a");
    // The NUL is appended as a single character because str() would stop at it inside a literal.
    // The first line is then a, NUL, b, three characters.
    withNul.append(S(1, typename TStringsTraits<S>::Char(0)));
    withNul.append(str<S>("b\r\nc"));
    list.SetText(withNul);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0).size(), 3);
}

TYPED_TEST(StringListTest, NamesValuesAndValueFromIndex)
{
    using S = TypeParam;
    TStringListT<S> list;
    fill(list, {"k=v", "empty=", "plain", "a=b=c", "K2=x"});
    EXPECT_EQ(list.Values(str<S>("k")), str<S>("v"));
    EXPECT_EQ(list.Values(str<S>("K")), str<S>("v")); // names compare ignoring case
    EXPECT_EQ(list.Values(str<S>("empty")), S());
    EXPECT_EQ(list.Values(str<S>("a")), str<S>("b=c"));
    EXPECT_EQ(list.Values(str<S>("plain")), S()); // a line without separator has no name
    EXPECT_EQ(list.Names(2), S());
    EXPECT_EQ(list.ValueFromIndex(2), S());
    EXPECT_EQ(list.Names(3), str<S>("a"));
    EXPECT_EQ(list.ValueFromIndex(3), str<S>("b=c"));
    EXPECT_EQ(list.ValueFromIndex(-1), S());
    EXPECT_EQ(list.IndexOfName(str<S>("k2")), 4);
    EXPECT_EQ(list.IndexOfName(str<S>("missing")), -1);

    list.SetValue(str<S>("k"), str<S>("w"));
    EXPECT_EQ(list.Strings(0), str<S>("k=w"));
    list.SetValue(str<S>("new"), str<S>("1"));
    EXPECT_EQ(list.Strings(list.Count() - 1), str<S>("new=1"));
    list.SetValue(str<S>("k"), S()); // an empty value deletes the line
    EXPECT_EQ(list.IndexOfName(str<S>("k")), -1);
    list.SetValue(str<S>("absent"), S()); // nothing to delete
    // Five lines became six with new=1, and the empty value for k removed k=w, which leaves five;
    // setting an absent name to empty keeps that count.
    EXPECT_EQ(list.Count(), 5);

    list.SetValueFromIndex(0, str<S>("z")); // "empty=" -> "empty=z"
    EXPECT_EQ(list.Strings(0), str<S>("empty=z"));
    list.SetValueFromIndex(1, str<S>("p")); // "plain" has no name -> "=p"
    EXPECT_EQ(list.Strings(1), str<S>("=p"));
    // A negative index appends a line instead of raising, although ValueFromIndex(-1) just returns
    // an empty value. An empty value at index 0 then deletes empty=z, so =p moves up to the front.
    list.SetValueFromIndex(-1, str<S>("appended"));
    EXPECT_EQ(list.Strings(list.Count() - 1), str<S>("=appended"));
    list.SetValueFromIndex(0, S());
    EXPECT_EQ(list.Strings(0), str<S>("=p"));

    list.SetNameValueSeparator(u':');
    list.SetText(str<S>("Content-Type: text/plain\r\n"));
    EXPECT_EQ(list.Names(0), str<S>("Content-Type"));
    EXPECT_EQ(list.Values(str<S>("content-type")), str<S>(" text/plain"));
}

TYPED_TEST(StringListTest, SortedListsHonourDuplicates)
{
    using S = TypeParam;
    TStringListT<S> list;
    list.SetSorted(true);
    // Add returns where the line landed, not the count: b goes to 0, then a goes before it and
    // also gets 0, and the second b reports 1 without being stored.
    EXPECT_EQ(list.Add(str<S>("b")), 0);
    EXPECT_EQ(list.Add(str<S>("a")), 0);
    EXPECT_EQ(list.Add(str<S>("b")), 1); // dupIgnore: index of the present line
    EXPECT_LINES(list, "a", "b");
    EXPECT_EQ(list.Add(str<S>("B")), 1); // case-insensitive by default
    EXPECT_EQ(list.IndexOf(str<S>("A")), 0);
    EXPECT_EQ(list.IndexOf(str<S>("c")), -1);

    list.SetDuplicates(dupError);
    EXPECT_EQ(messageOf<S>([&] { list.Add(str<S>("a")); }),
              QStringLiteral("In der Stringliste sind Duplikate nicht erlaubt"));
    EXPECT_LINES(list, "a", "b");

    list.SetDuplicates(dupAccept);
    list.Add(str<S>("b"));
    list.Add(str<S>("a"));
    EXPECT_LINES(list, "a", "a", "b", "b");
    qint32 index = -1;
    EXPECT_TRUE(list.Find(str<S>("b"), index));
    EXPECT_EQ(index, 2); // first of the equal lines
    // For a missing text Find still sets the index to the insertion point: ab sorts after both a
    // lines and before b, which is 2.
    EXPECT_FALSE(list.Find(str<S>("ab"), index));
    EXPECT_EQ(index, 2); // where it would go

    const QString sortedMessage = QStringLiteral("Operation für sortierte Listen nicht zulässig");
    EXPECT_EQ(messageOf<S>([&] { list.Insert(0, str<S>("z")); }), sortedMessage);
    EXPECT_EQ(messageOf<S>([&] { list.SetStrings(0, str<S>("z")); }), sortedMessage);
    EXPECT_EQ(messageOf<S>([&] { list.Move(0, 3); }), sortedMessage);
    EXPECT_LINES(list, "a", "a", "b", "b");

    // Exchange is allowed on sorted lists.
    list.Exchange(0, 3);
    EXPECT_LINES(list, "b", "a", "b", "a");
}

TYPED_TEST(StringListTest, SortingFollowsTheComparisonSetting)
{
    using S = TypeParam;
    TStringListT<S> list;
    fill(list, {"c", "B", "a", "b", "A"});
    list.SetCaseSensitive(true);
    list.Sort();
    EXPECT_LINES(list, "A", "B", "a", "b", "c"); // C locale: code-unit order

    // The flag is set while the order is case-sensitive, so dropping case sensitivity has to sort
    // again: A, B, a, b, c is out of order once B compares greater than a.
    list.SetSorted(true);
    list.SetCaseSensitive(false); // re-sorts under the new comparison
    ASSERT_EQ(list.Count(), 5);
    // Adjacent pairs are checked instead of exact lines, because A and a compare equal now and
    // their mutual order is left open.
    for (qint32 i = 0; i + 1 < list.Count(); ++i)
        EXPECT_LE(list.CompareStrings(list.Strings(i), list.Strings(i + 1)), 0) << i;
    EXPECT_EQ(list.IndexOf(str<S>("C")), 4);

    // CustomSort on a sorted list does nothing.
    const auto before = lines(list);
    list.CustomSort(
        [](TStringListT<S> &l, qint32 a, qint32 b) { return -l.CompareStrings(l.Strings(a), l.Strings(b)); });
    EXPECT_EQ(lines(list), before);

    list.SetSorted(false);
    list.CustomSort(
        [](TStringListT<S> &l, qint32 a, qint32 b) { return -l.CompareStrings(l.Strings(a), l.Strings(b)); });
    EXPECT_EQ(list.Strings(0), str<S>("c"));

    // A comparison that never reports equality must not run off the list.
    list.CustomSort([](TStringListT<S> &, qint32, qint32) { return -1; });
    EXPECT_EQ(list.Count(), 5);
}

TYPED_TEST(StringListTest, LocaleAwareComparisonInGerman)
{
    using S = TypeParam;
    // The default locale is process-wide. It has to be German when SetSorted sorts the lines, and
    // is put back before the first ASSERT, which could return early and leave it changed for later
    // tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TStringListT<S> list;
    S umlaut;
    if constexpr (std::is_same_v<S, QString>)
        umlaut = QString::fromUtf8("\xC3\xA4pfel"); // "äpfel"
    else
        umlaut = QByteArray("\xE4pfel"); // windows-1252
    list.Add(str<S>("Birne"));
    list.Add(umlaut);
    list.Add(str<S>("Zitrone"));
    list.Add(str<S>("apfel"));
    list.SetSorted(true);
    QLocale::setDefault(saved);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Strings(0), str<S>("apfel"));
    EXPECT_EQ(list.Strings(1), umlaut); // ä next to a, not after z
    EXPECT_EQ(list.Strings(3), str<S>("Zitrone"));
}

TYPED_TEST(StringListTest, ChangeEventsFireOncePerUpdateBracket)
{
    using S = TypeParam;
    TStringListT<S> list;
    std::vector<std::string> events;
    list.OnChanging = [&](TObject *sender) {
        EXPECT_EQ(sender, &list);
        events.push_back("changing");
    };
    list.OnChange = [&](TObject *) { events.push_back("change"); };

    list.Add(str<S>("a"));
    EXPECT_EQ(events, (std::vector<std::string>{"changing", "change"}));

    events.clear();
    list.BeginUpdate();
    // Brackets nest, and SetText opens one of its own within these two. The closing event waits
    // for the outermost EndUpdate, so after the first EndUpdate there is still just the one
    // changing event.
    list.BeginUpdate();
    list.Add(str<S>("b"));
    list.Delete(0);
    list.SetText(str<S>("x\r\ny"));
    list.EndUpdate();
    EXPECT_EQ(events, (std::vector<std::string>{"changing"}));
    list.EndUpdate();
    EXPECT_EQ(events, (std::vector<std::string>{"changing", "change"}));

    // Each setter of several lines brackets itself.
    events.clear();
    list.SetCommaText(str<S>("1,2,3"));
    EXPECT_EQ(events, (std::vector<std::string>{"changing", "change"}));

    // Clear on an empty list changes nothing and says nothing.
    TStringListT<S> empty;
    int fired = 0;
    empty.OnChange = [&](TObject *) { ++fired; };
    empty.Clear();
    EXPECT_EQ(fired, 0);
}

TYPED_TEST(StringListTest, IndexErrorsLeaveTheListUnchanged)
{
    using S = TypeParam;
    TStringListT<S> list;
    fill(list, {"a", "b", "c"});
    int changes = 0;
    list.OnChanging = [&](TObject *) { ++changes; };
    const auto msg = [](int i) {
        return QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(i);
    };

    EXPECT_EQ(messageOf<S>([&] { list.Strings(3); }), msg(3));
    EXPECT_EQ(messageOf<S>([&] { list.Strings(-1); }), msg(-1));
    EXPECT_EQ(messageOf<S>([&] { list.Objects(5); }), msg(5));
    EXPECT_EQ(messageOf<S>([&] { list.SetStrings(3, S()); }), msg(3));
    EXPECT_EQ(messageOf<S>([&] { list.SetObjects(3, nullptr); }), msg(3));
    EXPECT_EQ(messageOf<S>([&] { list.Delete(3); }), msg(3));
    EXPECT_EQ(messageOf<S>([&] { list.Exchange(0, 7); }), msg(7));
    EXPECT_EQ(messageOf<S>([&] { list.Insert(4, S()); }), msg(4));
    EXPECT_EQ(messageOf<S>([&] { list.Insert(-1, S()); }), msg(-1));
    EXPECT_EQ(messageOf<S>([&] { list.Move(0, 3); }), msg(3)); // the line is not lost
    EXPECT_EQ(messageOf<S>([&] { list.Move(3, 0); }), msg(3));
    EXPECT_LINES(list, "a", "b", "c");
    // No event fired either: the index is checked before a change is announced, so listeners do
    // not see a change that fails.
    EXPECT_EQ(changes, 0);

    list.Insert(3, str<S>("d")); // Count itself is a valid insertion index
    list.Move(3, 0);
    EXPECT_LINES(list, "d", "a", "b", "c");
}

TYPED_TEST(StringListTest, ObjectsTravelWithTheirLines)
{
    using S = TypeParam;
    // The objects are locals of the test and outlive the lists, which hold bare pointers to them;
    // a list that deleted them would break here.
    Obj o1, o2, o3;
    TStringListT<S> list;
    list.AddObject(str<S>("one"), &o1);
    list.AddObject(str<S>("two"), &o2);
    list.InsertObject(0, str<S>("zero"), &o3);
    EXPECT_EQ(list.IndexOfObject(&o2), 2);
    EXPECT_EQ(list.IndexOfObject(nullptr), -1);
    list.SetStrings(2, str<S>("TWO")); // keeps the object
    EXPECT_EQ(list.Objects(2), &o2);
    list.Move(2, 0);
    EXPECT_EQ(list.Objects(0), &o2);
    // From TWO, zero, one the sort ignoring case gives one, TWO, zero, and the pointers follow
    // their lines.
    list.SetSorted(true);
    EXPECT_LINES(list, "one", "TWO", "zero");
    EXPECT_EQ(list.Objects(0), &o1);
    EXPECT_EQ(list.Objects(1), &o2);
    EXPECT_EQ(list.Objects(2), &o3);

    TStringListT<S> copy;
    copy.SetNameValueSeparator(u':');
    TStringListT<S> source;
    source.SetDelimiter(u';');
    source.SetQuoteChar(u'\'');
    source.SetNameValueSeparator(u'#');
    source.AddObject(str<S>("x#1"), &o1);
    source.AddObject(str<S>("y"), &o2);
    copy.Add(str<S>("old"));
    // Assign drops the old line and takes over delimiter, quote character and name separator with
    // the lines: x#1 splits at # afterwards, although copy was set to a colon.
    copy.Assign(source);
    EXPECT_LINES(copy, "x#1", "y");
    EXPECT_EQ(copy.Objects(1), &o2);
    EXPECT_EQ(copy.Delimiter(), str<S>(";").at(0));
    EXPECT_EQ(copy.QuoteChar(), str<S>("'").at(0));
    EXPECT_EQ(copy.Values(str<S>("x")), str<S>("1"));
    EXPECT_TRUE(copy.Equals(source));
    EXPECT_TRUE(copy.Equals(static_cast<const TObject *>(&source)));
    EXPECT_FALSE(copy.Equals(static_cast<const TObject *>(&o1)));
    copy.SetStrings(1, str<S>("Y"));
    EXPECT_FALSE(copy.Equals(source)); // byte-for-byte, whatever the comparison setting

    // This call and AddStrings below read the list they write to. Assign must not clear it before
    // copying, and AddStrings must settle on the count beforehand, or it would go on appending its
    // own new lines.
    copy.Assign(copy); // keeps its lines
    EXPECT_EQ(copy.Count(), 2);
    copy.AddStrings(copy);
    EXPECT_LINES(copy, "x#1", "Y", "x#1", "Y");
}

TYPED_TEST(StringListTest, CapacityGrowsInStepsAndNeverDropsItems)
{
    using S = TypeParam;
    TStringListT<S> list;
    EXPECT_EQ(list.Capacity(), 0);
    std::vector<qint32> seen;
    for (int i = 0; i < 100; ++i) {
        list.Add(str<S>("x"));
        if (seen.empty() || seen.back() != list.Capacity())
            seen.push_back(list.Capacity());
    }
    // Growth is by 4 up to 12, by 16 up to 76, then by a quarter rounded down: 76 + 19 = 95, 95 +
    // 23 = 118, which holds the 100 lines.
    EXPECT_EQ(seen, (std::vector<qint32>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
    list.SetCapacity(10);
    // A capacity below Count is raised to Count, so no line is cut off.
    EXPECT_EQ(list.Capacity(), 100);
    EXPECT_EQ(list.Count(), 100);
    list.Clear();
    EXPECT_EQ(list.Capacity(), 0);
}

TYPED_TEST(StringListTest, StreamsCarryTheTextAsIs)
{
    using S = TypeParam;
    TStringListT<S> list;
    fill(list, {"a", "b"});
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    list.SaveToStream(buffer);
    EXPECT_EQ(buffer.data(), QByteArray("a\r\nb\r\n"));
    buffer.seek(3); // from the current position on
    TStringListT<S> back;
    back.LoadFromStream(buffer);
    EXPECT_LINES(back, "b");

    EXPECT_THROW(back.LoadFromFile(QStringLiteral("/nonexistent/dir/file.txt")), EFOpenError);
    EXPECT_THROW(back.SaveToFile(QStringLiteral("/nonexistent/dir/file.txt")), EFCreateError);
}

// The list as a plain array with the classic linear and binary searches, to hold the list
// against when it keeps its lines in blocks and its names in an index.
template <class S> struct ModelList
{
    std::vector<S> items;
    bool sorted = false;
    TDuplicates duplicates = dupIgnore;
    bool caseSensitive = false;

    int compare(const S &a, const S &b) const
    {
        return caseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
    }
    // Binary search that leaves index at the match or at the insertion point. With duplicates
    // accepted, a hit does not end the loop: hi moves below mid and the search goes on to the
    // left, so in a, a, b, b the text b gives 2. Otherwise lo = mid makes lo pass hi and the loop
    // stops at once, since equal lines cannot occur.
    bool find(const S &s, qint32 &index) const
    {
        bool result = false;
        qint32 lo = 0;
        qint32 hi = qint32(items.size()) - 1;
        while (lo <= hi) {
            const qint32 mid = (lo + hi) >> 1;
            const int c = compare(items[size_t(mid)], s);
            if (c < 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
                if (c == 0) {
                    result = true;
                    if (duplicates != dupAccept)
                        lo = mid;
                }
            }
        }
        index = lo;
        return result;
    }
    qint32 add(const S &s) // -2: refused as a duplicate
    {
        qint32 index = qint32(items.size());
        // find() runs for its side effect too: on a miss it replaces the end position with the
        // insertion point. Duplicates are looked at in sorted lists alone; accepted ones go in
        // front of their equals.
        if (sorted && find(s, index)) {
            if (duplicates == dupIgnore)
                return index;
            if (duplicates == dupError)
                return -2;
        }
        items.insert(items.begin() + index, s);
        return index;
    }
    qint32 indexOf(const S &s) const
    {
        if (sorted) {
            qint32 index = 0;
            return find(s, index) ? index : -1;
        }
        for (size_t i = 0; i < items.size(); ++i)
            if (compare(items[i], s) == 0)
                return qint32(i);
        return -1;
    }
    // Scans in line order even when sorted, since the order is that of whole lines. The first =
    // splits, and a line without one has no name to match.
    qint32 indexOfName(const S &name) const
    {
        for (size_t i = 0; i < items.size(); ++i) {
            const qsizetype p = items[i].indexOf(str<S>("="));
            if (p >= 0 && compare(items[i].left(p), name) == 0)
                return qint32(i);
        }
        return -1;
    }
};

TYPED_TEST(StringListTest, LongListsFindAndInsertAsAPlainArrayWould)
{
    using S = TypeParam;
    struct Case
    {
        bool sorted;
        TDuplicates duplicates;
        bool caseSensitive;
    };
    const Case cases[] = {
        {true, dupIgnore, false}, {true, dupAccept, false},  {true, dupError, true},
        {true, dupAccept, true},  {false, dupIgnore, false}, {false, dupAccept, true},
    };
    const CollationScope collation; // the model's comparisons too
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "sorted " << c.sorted << " duplicates " << int(c.duplicates)
                                        << " case-sensitive " << c.caseSensitive);
        TStringListT<S> list;
        ModelList<S> model;
        list.SetCaseSensitive(c.caseSensitive);
        list.SetDuplicates(c.duplicates);
        list.SetSorted(c.sorted);
        model.sorted = c.sorted;
        model.duplicates = c.duplicates;
        model.caseSensitive = c.caseSensitive;
        // A fixed seed makes a build replay the same steps, so the step number in a failure can be
        // reproduced. The product wraps in unsigned arithmetic, which is well defined, and the low
        // 8 bits are dropped because they repeat quickly in a generator of this kind.
        std::uint32_t seed = 12345;
        const auto next = [&seed](std::uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        // Names in both cases, some with values, so that equal names and equal lines meet.
        const auto line = [&] {
            S s = str<S>(next(2) ? "k" : "K");
            s += str<S>(std::to_string(next(1500)).c_str());
            if (next(2))
                s += str<S>(("=" + std::to_string(next(3))).c_str());
            return s;
        };
        for (int step = 0; step < 2000; ++step) {
            // Out of 100 draws about 60 add, 10 delete, 5 each insert, exchange and set a value,
            // and the last 5 look up. Edits by position or name are skipped on sorted lists, where
            // they could raise or break the order; draws that fit no branch leave both sides
            // alone.
            const std::uint32_t what = next(100);
            if (what < 60) {
                const S s = line();
                // Starts at the model's code for a refused duplicate, so an exception from Add and
                // a -2 from the model agree.
                qint32 got = -2;
                try {
                    got = list.Add(s);
                } catch (const EStringListError &) {
                }
                ASSERT_EQ(got, model.add(s)) << step;
            } else if (what < 70 && !model.items.empty()) {
                const qint32 at = qint32(next(std::uint32_t(model.items.size())));
                list.Delete(at);
                model.items.erase(model.items.begin() + at);
            } else if (what < 75 && !c.sorted) {
                const qint32 at = qint32(next(std::uint32_t(model.items.size() + 1)));
                const S s = line();
                list.Insert(at, s);
                model.items.insert(model.items.begin() + at, s);
            } else if (what < 80 && !c.sorted && model.items.size() > 1) {
                const qint32 a = qint32(next(std::uint32_t(model.items.size())));
                const qint32 b = qint32(next(std::uint32_t(model.items.size())));
                list.Exchange(a, b);
                std::swap(model.items[size_t(a)], model.items[size_t(b)]);
            } else if (what < 85 && !c.sorted) {
                // Values[]: replaces the first line of the name, adds, or deletes for an empty value
                const S name = str<S>(next(2) ? "k" : "K") + str<S>(std::to_string(next(1500)).c_str());
                const S value = next(4) ? str<S>(std::to_string(next(9)).c_str()) : S();
                list.SetValue(name, value);
                const qint32 i = model.indexOfName(name);
                S whole = name;
                whole += str<S>("=");
                whole += value;
                if (!value.isEmpty() && i < 0)
                    model.items.push_back(whole);
                else if (!value.isEmpty())
                    model.items[size_t(i)] = whole;
                else if (i >= 0)
                    model.items.erase(model.items.begin() + i);
            } else if (what >= 95) {
                const S s = line();
                ASSERT_EQ(list.IndexOf(s), model.indexOf(s)) << step;
                // Both start at -1 and stay equal on unsorted lists, where Find is not called; on
                // sorted ones even a miss must give the same insertion point.
                qint32 a = -1;
                qint32 b = -1;
                if (c.sorted) {
                    ASSERT_EQ(list.Find(s, a), model.find(s, b)) << step;
                }
                ASSERT_EQ(a, b) << step;
                const qsizetype p = s.indexOf(str<S>("="));
                const S name = p >= 0 ? s.left(p) : s;
                ASSERT_EQ(list.IndexOfName(name), model.indexOfName(name)) << step;
            }
            // Comparing the whole list is costly, so it is done three times, at steps 0, 1000 and
            // 1999; results of single calls are checked as they occur.
            if (step % 1000 == 0 || step == 1999) {
                ASSERT_EQ(list.Count(), qint32(model.items.size())) << step;
                ASSERT_EQ(lines(list), model.items) << step;
            }
        }
        EXPECT_GT(list.Count(), 600); // long enough to be kept in several blocks
        // Lines such as k5 and K5 can be equal under the comparison, and Sort may order them
        // differently from the stable sort, so positions are matched by the comparison, not by
        // text.
        if (!c.sorted) {
            list.Sort();
            std::stable_sort(model.items.begin(), model.items.end(),
                             [&](const S &a, const S &b) { return model.compare(a, b) < 0; });
            for (qint32 i = 0; i < list.Count(); ++i)
                EXPECT_EQ(model.compare(list.Strings(i), model.items[size_t(i)]), 0) << i;
        }
    }
}

// A long sorted list is kept in many blocks. A search gives the first of a run of equal lines even
// where the run begins in an earlier block, and the place of a missing line, as a search of the
// same lines in one plain array does.
TYPED_TEST(StringListTest, SearchesOfListsInManyBlocksAgreeWithAPlainArray)
{
    using S = TypeParam;
    const CollationScope collation;
    // dupAccept: 40 names, about 150 lines each; dupIgnore: thousands of names. Odd numbers
    // are never added, so half the look-ups miss.
    for (const int names : {80, 12000}) {
        const TDuplicates duplicates = names == 80 ? dupAccept : dupIgnore;
        SCOPED_TRACE(testing::Message() << "duplicates " << int(duplicates));
        TStringListT<S> list;
        list.SetDuplicates(duplicates);
        list.SetSorted(true);
        std::uint32_t seed = 7;
        for (int k = 0; k < 6000; ++k) {
            seed = seed * 1103515245u + 12345u;
            list.Add(str<S>(("n" + std::to_string(2 * ((seed >> 8) % std::uint32_t(names / 2)))).c_str()));
        }
        ASSERT_GT(list.Count(), 2000); // several blocks
        const std::vector<S> plain = lines(list);
        const auto less = [&list](const S &a, const S &b) { return list.CompareStrings(a, b) < 0; };
        // lower_bound needs its range ordered by the same comparison, so that is asserted before
        // it serves as the yardstick.
        ASSERT_TRUE(std::is_sorted(plain.begin(), plain.end(), less));
        for (int v = 0; v < names; ++v) {
            const S s = str<S>(("n" + std::to_string(v)).c_str());
            const auto at = std::lower_bound(plain.begin(), plain.end(), s, less);
            const qint32 first = qint32(at - plain.begin());
            // lower_bound gives the first line not less than s; it is a match when s is not less
            // than that line either. For a miss the position is where s would be inserted, which
            // Find must report as well.
            const bool present = at != plain.end() && !less(s, *at);
            qint32 index = -1;
            ASSERT_EQ(list.Find(s, index), present) << v;
            ASSERT_EQ(index, first) << v;
            ASSERT_EQ(list.IndexOf(s), present ? first : -1) << v;
        }
    }
}

TYPED_TEST(StringListTest, NamesAreFoundUnderTheLocaleComparisonToo)
{
    using S = TypeParam;
    TStringListT<S> list;
    S umlaut;
    S upper;
    if constexpr (std::is_same_v<S, QString>) {
        umlaut = QString::fromUtf8("\xC3\xA4pfel");
        upper = QString::fromUtf8("\xC3\x84PFEL");
    } else {
        umlaut = QByteArray("\xE4pfel"); // windows-1252
        upper = QByteArray("\xC4PFEL");
    }
    list.Add(str<S>("birne=1"));
    list.Add(umlaut + str<S>("=2"));
    list.Add(str<S>("apfel=3"));
    for (const bool german : {false, true}) {
        // The default locale changes without the list being told, so a look-up must not rely on an
        // index made under the earlier comparison. The checks are EXPECTs, which do not return, so
        // the locale is restored at the end of each round.
        const QLocale saved;
        if (german)
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(list.IndexOfName(upper), 1) << german;
        EXPECT_EQ(list.Values(str<S>("APFEL")), str<S>("3")) << german;
        EXPECT_EQ(list.IndexOfName(str<S>("birne=1")), -1) << german;
        list.SetCaseSensitive(true);
        EXPECT_EQ(list.IndexOfName(upper), -1) << german;
        list.SetCaseSensitive(false);
        list.Add(str<S>("Apfel=4")); // a later line of the same name is not the one found
        EXPECT_EQ(list.IndexOfName(str<S>("apfel")), 2) << german;
        // Removes the added Apfel=4 so that the second round starts from the same three lines.
        list.Delete(3);
        QLocale::setDefault(saved);
    }
}

// Under a collation that has no plain key the names are indexed by the collation's sort keys: they
// must find what a line-by-line search with the same comparison finds, for the texts such a
// collation holds equal although they differ (sharp s and "ss" without regard to case, a letter
// and its decomposed form, ignorable characters) and for the empty name beside a name of ignorable
// characters alone.
TEST(StringListUnicode, CollatedNamesFindWhatALineByLineSearchFinds)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QStringList names = {u"Stra\u00dfe"_s, u"STRASSE"_s, u"a\u0308pfel"_s, u"\u00e4pfel"_s,
                               u"bir\u00adne"_s, u"birne"_s,   u"\u00ad"_s,      QString(),
                               u"Zitrone"_s,     u"zitrone"_s};
    for (const bool caseSensitive : {false, true}) {
        TStringList list;
        list.SetCaseSensitive(caseSensitive);
        // Lines go in backwards, so STRASSE stands at 8 and the sharp-s spelling at 9. Where the
        // collation holds them equal, the earlier one has to be found. The empty name gives the
        // line =7.
        for (qsizetype i = names.size() - 1; i >= 0; --i)
            list.Add(names[i] + u'=' + QString::number(i));
        list.Add(u"no separator"_s);
        // The yardstick: the first line with a separator whose name compares equal, found with the
        // list's own CompareStrings and no index.
        const auto scan = [&](const QString &name) {
            for (qint32 i = 0; i < list.Count(); ++i) {
                const QString line = list.Strings(i);
                const qsizetype p = line.indexOf(u'=');
                if (p >= 0 && list.CompareStrings(line.left(p), name) == 0)
                    return i;
            }
            return qint32(-1);
        };
        QStringList probes = names;
        probes << u"strasse"_s << u"\u00c4PFEL"_s << u"BIRNE"_s << u"missing"_s << u"no separator"_s;
        for (const QString &probe : probes)
            EXPECT_EQ(list.IndexOfName(probe), scan(probe)) << probe.toStdString() << caseSensitive;
        // a line that changes its name takes its old name out of the index
        const qint32 sharp = list.IndexOfName(u"Stra\u00dfe"_s);
        // Without regard to case this may replace another spelling of the name, so the next search
        // is held against scan() instead of -1.
        list.SetStrings(sharp, u"Weg=1"_s);
        EXPECT_EQ(list.IndexOfName(u"Stra\u00dfe"_s), scan(u"Stra\u00dfe"_s)) << caseSensitive;
        EXPECT_EQ(list.IndexOfName(u"weg"_s), caseSensitive ? -1 : sharp);
    }
    QLocale::setDefault(saved);
}

TEST(StringListUnicode, LoadingHonoursByteOrderMarksAndSavesTheSameWay)
{
    struct Case
    {
        QByteArray bytes;
        QString first;
    };
    // Literals are split after hex and NUL escapes so that the following 1 is not read as part of
    // the escape. The UTF-16 rows give the length 10 explicitly, because their zero bytes would
    // otherwise end the text.
    const Case cases[] = {
        {QByteArray("\xEF\xBB\xBF\xE2\x82\xAC"
                    "1\r\n"),
         QString::fromUtf8("\xE2\x82\xAC"
                           "1")},
        {QByteArray("\xFF\xFE\xAC\x20"
                    "1\0\r\0\n\0",
                    10),
         QString::fromUtf8("\xE2\x82\xAC"
                           "1")},
        {QByteArray("\xFE\xFF\x20\xAC\0"
                    "1\0\r\0\n",
                    10),
         QString::fromUtf8("\xE2\x82\xAC"
                           "1")},
        {QByteArray("\x80"
                    "1\r\n"),
         QString::fromUtf8("\xE2\x82\xAC"
                           "1")}, // no mark: windows-1252
    };
    for (const Case &c : cases) {
        QBuffer in;
        in.setData(c.bytes);
        in.open(QIODevice::ReadOnly);
        TStringList list;
        list.LoadFromStream(in);
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.Strings(0), c.first);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        list.SaveToStream(out);
        // The list has to remember how it was loaded, mark and byte order included, for the saved
        // bytes to match.
        EXPECT_EQ(out.data(), c.bytes);
    }
}

TEST(StringListUnicode, AbstractBaseRaises)
{
    // The base class can be created, so the missing operations show up at run time as
    // EAbstractError and not as a compile error.
    TStrings base;
    EXPECT_THROW(base.Count(), EAbstractError);
    EXPECT_THROW(base.Add(QStringLiteral("x")), EAbstractError);
}

} // namespace
} // namespace zq
