#include "script/zqDBXJSONEx.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

using Value = std::unique_ptr<TJSONValue>;

Value parse(const QByteArray &bytes, bool utf8)
{
    return Value(TJSONObject::ParseJSONValue(bytes, 0, utf8));
}

// The written text of what the bytes parse to in that mode, "<none>" when they do not.
QString written(const QByteArray &bytes, bool utf8)
{
    const Value v = parse(bytes, utf8);
    return v ? v->ToString() : u"<none>"_s;
}

TEST(JsonModel, ReaderAcceptsWhatTheFormAllowsAndNothingElse)
{
    struct Case
    {
        const char *json;
        const char *text; // written back; "<none>" when it does not parse
    };
    const Case cases[] = {
        {"[]", "[]"},
        {"[ ]", "[]"},
        {"{ }", "{}"},
        {" {\"a\" : [1 , true,false ,null] } ", "{\"a\":[1,true,false,null]}"},
        {"[1,]", "<none>"},
        {"{\"a\":1,}", "<none>"},
        {"[1 2]", "<none>"},
        {"{\"a\":1 \"b\":2}", "{\"a\":1,\"b\":2}"}, // a pair without a comma is taken
        {"{\"a\":1,\"a\":2}", "{\"a\":1,\"a\":2}"}, // names may repeat
        {"{\"\":1}", "{\"\":1}"},
        {"{a:1}", "<none>"},
        {"[0,-0,0.5,0e5,1E+2,-12.5e-3]", "[0,-0,0.5,0e5,1E+2,-12.5e-3]"}, // number texts are kept
        {"01", "<none>"},
        {"1.", "<none>"},
        {".5", "<none>"},
        {"-", "<none>"},
        {"-.5", "<none>"},
        {"1e", "<none>"},
        {"1e+", "<none>"},
        {"[1.e5]", "<none>"},
        {"7", "7"},
        {"7 ", "<none>"}, // a top-level number or string ends the text
        {"\"a\" ", "<none>"},
        {"\"a\"", "\"a\""},
        {"{} ", "{}"},
        {"[tru]", "<none>"},
        {"[True]", "<none>"},
        {"fals", "<none>"},
        {"nul", "<none>"},
        {"", "<none>"},
        {"[\"\\u00e9\",\"\\u00E9\"]", "[\"\\u00E9\",\"\\u00E9\"]"},
        {"[\"a\tb\"]", "[\"a\\tb\"]"}, // a raw TAB stays in the string
        {"[\"\\/\\\"\\\\\\b\\f\\n\\r\\t\"]", "[\"\\/\\\"\\\\\\b\\f\\n\\r\\t\"]"},
        {"[\"\\x\"]", "<none>"},
        {"[\"\\u12\"]", "<none>"},          // fewer than four characters left
        {"[\"\\uZZZZ\"]", "[\"\\u3333\"]"}, // no digits, but no worse than a failed parse
        {"[\"open]", "<none>"},
        {"{\"a\":{\"b\":[{}]}", "<none>"},
    };
    for (const Case &c : cases) {
        for (const bool utf8 : {false, true})
            EXPECT_EQ(written(QByteArray(c.json), utf8), QString::fromLatin1(c.text))
                << c.json << (utf8 ? " (UTF-8)" : " (bytes)");
    }
}

TEST(JsonModel, ModesReadCharactersAboveAsciiDifferently)
{
    const QByteArray acute("\"\xC3\xA9\"");
    auto bytes = parse(acute, false);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->Value(), u"\u00C3\u00A9"_s);
    auto utf8 = parse(acute, true);
    ASSERT_TRUE(utf8);
    EXPECT_EQ(utf8->Value(), u"\u00E9"_s);
    // Right before the closing quotation mark and at the end of an object.
    auto object = parse(QByteArray("{\"a\":\"Jos\xC3\xA9\"}"), true);
    ASSERT_TRUE(object);
    EXPECT_EQ(static_cast<TJSONObject *>(object.get())->GetValue(u"a"_s)->Value(), u"Jos\u00E9"_s);

    auto emoji = parse(QByteArray("\"\xF0\x9F\x98\x80\""), true);
    ASSERT_TRUE(emoji);
    EXPECT_EQ(emoji->Value(), u"\xD83D\xDE00"_s);
    EXPECT_EQ(emoji->ToString(), u"\"\\uD83D\\uDE00\""_s);

    // After a backslash of the input the escape text is read as an escaped backslash and letters.
    auto afterBackslash = parse(QByteArray("\"\\\xC3\xA9\""), true);
    ASSERT_TRUE(afterBackslash);
    EXPECT_EQ(afterBackslash->Value(), u"\\u00E9"_s);
    // Outside a string a multi-byte character fails the parse.
    EXPECT_FALSE(parse(QByteArray("[1,\xC3\xA9]"), true));

    // A byte-order mark is read only in UTF-8 mode, and only with something behind it.
    const QByteArray marked("\xEF\xBB\xBF{\"a\":1}");
    EXPECT_FALSE(parse(marked, false));
    EXPECT_TRUE(parse(marked, true));
    EXPECT_FALSE(parse(QByteArray("\xEF\xBB\xBF"), true));
}

// Plain runs, multi-byte characters and escapes in one text, and names that recur, read as they
// would be one character at a time.
TEST(JsonModel, RunsEscapesAndRecurringNamesReadAsCharacters)
{
    const QByteArray mixed("{\"k\\u00e9y\":\"ab\xC3\xA9"
                           "cd\\n\xF0\x9F\x98\x80\\/e\",\"k\xC3\xA9y\":\"\",\"ab\":\"\\\"\"}");
    const Value utf8 = parse(mixed, true);
    ASSERT_TRUE(utf8);
    auto *o = static_cast<TJSONObject *>(utf8.get());
    ASSERT_EQ(o->Size(), 3);
    EXPECT_EQ(o->Get(0)->JsonString()->Value(), u"k\u00e9y"_s);
    EXPECT_EQ(o->Get(1)->JsonString()->Value(), u"k\u00e9y"_s); // the same name, written otherwise
    EXPECT_EQ(o->Get(0)->JsonValue()->Value(), u"ab\u00e9cd\n\xD83D\xDE00/e"_s);
    EXPECT_TRUE(o->Get(1)->JsonValue()->Value().isEmpty());
    EXPECT_EQ(o->Get(2)->JsonValue()->Value(), u"\""_s);
    const Value bytes = parse(mixed, false);
    ASSERT_TRUE(bytes);
    o = static_cast<TJSONObject *>(bytes.get());
    EXPECT_EQ(o->Get(1)->JsonString()->Value(), u"k\u00c3\u00a9y"_s);
    EXPECT_EQ(o->Get(0)->JsonValue()->Value(), u"ab\u00c3\u00a9cd\n\u00f0\u009f\u0098\u0080/e"_s);

    // More names than the reader keeps, each coming back many times, long names among them.
    QByteArray many = "[";
    for (int i = 0; i < 2000; ++i) {
        const QByteArray name = "n" + QByteArray::number(i % 700) + QByteArray(i % 3 ? 0 : 70, 'x');
        many += (i ? ",{\"" : "{\"") + name + "\":" + QByteArray::number(i) + ",\"" + name + "\":0}";
    }
    many += "]";
    const Value array = parse(many, true);
    ASSERT_TRUE(array);
    auto *a = static_cast<TJSONArray *>(array.get());
    ASSERT_EQ(a->Size(), 2000);
    for (int i = 0; i < 2000; ++i) {
        const QString name = u"n"_s + QString::number(i % 700) + QString(i % 3 ? 0 : 70, u'x');
        auto *element = static_cast<TJSONObject *>(a->Get(i));
        ASSERT_EQ(element->Size(), 2);
        EXPECT_EQ(element->Get(0)->JsonString()->Value(), name);
        EXPECT_EQ(element->Get(1)->JsonString()->Value(), name);
        EXPECT_EQ(element->GetValue(name)->Value(), QString::number(i));
    }
    EXPECT_EQ(array->ToString(), QString::fromLatin1(many));
}

TEST(JsonModel, MalformedUtf8RaisesItsText)
{
    struct Case
    {
        QByteArray json;
        QString message;
    };
    const Case cases[] = {
        {QByteArray("\"\xC3\x41\""), u"UTF8: Unerwartetes Fortsetzungs-Byte in 2-Byte UTF8"_s},
        {QByteArray("\"\xF0\x9F\x41\x80\""), u"UTF8: Unerwartetes Fortsetzungs-Byte in 4-Byte UTF8"_s},
        {QByteArray("\"\x80\""), u"UTF8: Typ kann aus dem Header-Byte nicht ermittelt werden"_s},
        {QByteArray("\"\xF8\x80\""), u"UTF8: Typ kann aus dem Header-Byte nicht ermittelt werden"_s},
        {QByteArray("\"\xE2\x82"), u"UTF8: Auf ein Start-Byte folgen nicht genügend Fortsetzungs-Bytes"_s},
    };
    for (const Case &c : cases) {
        try {
            parse(c.json, true);
            ADD_FAILURE() << c.json.toHex().constData();
        } catch (const TJSONException &e) {
            EXPECT_EQ(e.Message, c.message) << c.json.toHex().constData();
        }
        EXPECT_NO_THROW(parse(c.json, false)); // byte mode never raises
    }
}

TEST(JsonModel, NestingDeeperThanTheCapIsNotRead)
{
    const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    EXPECT_TRUE(parse(nested(kMaxJsonDepth), false));
    EXPECT_FALSE(parse(nested(kMaxJsonDepth + 1), false));
    EXPECT_FALSE(parse(nested(100000), true));
    QByteArray objects;
    for (int i = 0; i <= kMaxJsonDepth; ++i)
        objects += "{\"a\":";
    objects += "1" + QByteArray(kMaxJsonDepth + 1, '}');
    EXPECT_FALSE(parse(objects, false));
}

TEST(JsonModel, WriterEscapesToSevenBitText)
{
    TJSONObject o;
    o.AddPair(u"a/\"\u00e9"_s, u"x/\"\u00e9\u007f\u0001"_s);
    EXPECT_EQ(o.ToString(), u"{\"a\\/\\\"\\u00E9\":\"x\\/\\\"\\u00E9\u007f\\u0001\"}"_s);
    // Not added: an empty name, an empty value text, a missing value.
    o.AddPair(QString(), u"v"_s);
    o.AddPair(u"n"_s, QString());
    o.AddPair(u"n"_s, static_cast<TJSONValue *>(nullptr));
    o.AddPair(QString(), new TJSONTrue);
    EXPECT_EQ(o.Size(), 1);

    TJSONArray a;
    a.Add(u""_s)
        ->Add(qint32(-3))
        ->Add(0.1 + 0.2)
        ->Add(1e20)
        ->Add(123456789012345678.0)
        ->Add(0.00001)
        ->Add(true)
        ->Add(static_cast<TJSONObject *>(nullptr));
    EXPECT_EQ(a.ToString(), u"[\"\",-3,0.3,1E20,1.23456789012346E17,1E-5,true,null]"_s);
    TJSONString nullString;
    EXPECT_TRUE(nullString.IsNull());
    EXPECT_EQ(nullString.ToString(), QString());
    EXPECT_EQ(TJSONString::Hex(11), u'B');
    EXPECT_EQ(TJSONObject::HexToDecimal(u'f'), 15);
    EXPECT_EQ(TJSONObject::HexToDecimal(u'F'), 15);
    EXPECT_EQ(TJSONObject::HexToDecimal(u'9'), 9);
}

// The text form and the byte form are one writer's output: the same characters for every kind of
// node, written behind what the target already holds.
TEST(JsonModel, TextAndByteFormsAgree)
{
    const auto object = [](std::initializer_list<std::pair<QString, TJSONValue *>> members) {
        auto *o = new TJSONObject;
        for (const auto &[name, value] : members)
            o->AddPair(name, value);
        return o;
    };
    const QString surrogates = u"\U0001F600"_s;
    QString controls;
    for (char16_t c = 0; c < 32; ++c)
        controls += QChar(c);
    // Long enough to outgrow the first buffers many times over, with escapes across the seams.
    QString longText;
    for (int i = 0; i < 20000; ++i)
        longText += u"ab/\u00fc\"c\n"_s;
    QString longWritten;
    for (int i = 0; i < 20000; ++i)
        longWritten += u"ab\\/\\u00FC\\\"c\\n"_s;
    struct Case
    {
        TJSONValue *value;
        QString text;
    };
    const Case cases[] = {
        {new TJSONString(u""_s), u"\"\""_s},
        {new TJSONString(u"\"/\\\b\f\n\r\t"_s), u"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\""_s},
        {new TJSONString(controls.left(8) + QChar(11) + QChar(31) + QChar(127)),
         u"\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\u000B\\u001F\u007f\""_s},
        {new TJSONString(u"M\u00fcller \u20ac \u4e2d"_s + surrogates),
         u"\"M\\u00FCller \\u20AC \\u4E2D\\uD83D\\uDE00\""_s},
        {new TJSONString(QString(QChar(0xDC00))), u"\"\\uDC00\""_s}, // a lone low surrogate
        {new TJSONString(longText), u'"' + longWritten + u'"'},
        {new TJSONNumber(u"-0.50e+007"_s), u"-0.50e+007"_s},
        {new TJSONNumber(qint64(-9007199254740993)), u"-9007199254740993"_s},
        {new TJSONNumber(1e-5), u"1E-5"_s},
        {new TJSONObject, u"{}"_s},
        {new TJSONArray, u"[]"_s},
        {new TJSONArray(new TJSONArray, new TJSONObject), u"[[],{}]"_s},
        {object({{u"a"_s, new TJSONTrue},
                 {u"a"_s, new TJSONFalse},
                 {u"n\u00e9"_s, new TJSONNull},
                 {u"s"_s, new TJSONString},
                 {u"o"_s, object({{u"x"_s, new TJSONArray(u"1"_s, u"\u00e9"_s)}})}}),
         u"{\"a\":true,\"a\":false,\"n\\u00E9\":null,\"s\":,\"o\":{\"x\":[\"1\",\"\\u00E9\"]}}"_s},
    };
    for (const Case &c : cases) {
        const Value value(c.value);
        EXPECT_EQ(value->ToString(), c.text);
        EXPECT_EQ(value->ToUTF8(), c.text.toLatin1()) << qPrintable(c.text.left(60));
        QString text = u"<"_s;
        value->WriteTo(text);
        EXPECT_EQ(text, u'<' + c.text);
        QByteArray bytes = "<";
        value->WriteTo(bytes);
        EXPECT_EQ(bytes, '<' + c.text.toLatin1());
    }
    // A number text set from outside stands as it is: in bytes as UTF-8.
    const TJSONArray odd(new TJSONNumber(u"\u00bd"_s), new TJSONString(u"\u00bd"_s));
    EXPECT_EQ(odd.ToString(), u"[\u00bd,\"\\u00BD\"]"_s);
    EXPECT_EQ(odd.ToUTF8(), odd.ToString().toUtf8());
}

TEST(JsonModel, NumbersKeepTheirTextAndGiveTheirValueText)
{
    struct Case
    {
        const char *text;
        const char *value; // nullptr: raises EConvertError
    };
    const Case cases[] = {
        {"1.50", "1.5"},
        {"1e3", "1000"},
        {"-0", "0"},
        {"12345678901234567", "12345678901234567"},
        {"1234567890.12345678", "1234567890.12346"},
        {"123456789012e3", nullptr},
        {"99999999999999999999", nullptr},
        {"1e400", nullptr},
    };
    for (const Case &c : cases) {
        TJSONNumber n(QString::fromLatin1(c.text));
        EXPECT_EQ(n.ToString(), QString::fromLatin1(c.text));
        if (c.value)
            EXPECT_EQ(n.Value(), QString::fromLatin1(c.value)) << c.text;
        else
            EXPECT_THROW(n.Value(), rtl::EConvertError) << c.text;
    }
    EXPECT_EQ(TJSONNumber(u"-12.5e-3"_s).AsDouble(), -0.0125);
    EXPECT_EQ(TJSONNumber(u"42"_s).AsInt(), 42);
    EXPECT_THROW(TJSONNumber(u"4294967296"_s).AsInt(), rtl::EConvertError);
    EXPECT_EQ(TJSONNumber(qint64(-9007199254740993)).AsInt64(), -9007199254740993);
}

TEST(JsonModel, TreesAreCopiedTakenApartAndWrittenAsBytes)
{
    Value v = parse(QByteArray("{\"a\":1,\"b\":[\"x\",{\"c\":null}],\"a\":2}"), false);
    ASSERT_TRUE(v);
    auto *o = static_cast<TJSONObject *>(v.get());
    EXPECT_EQ(o->GetValue(u"a"_s)->ToString(), u"1");
    std::unique_ptr<TJSONObject> copy(o->Clone());
    std::unique_ptr<TJSONPair> first(o->RemovePair(u"a"_s));
    ASSERT_TRUE(first);
    EXPECT_EQ(o->GetValue(u"a"_s)->ToString(), u"2");
    EXPECT_EQ(copy->ToString(), u"{\"a\":1,\"b\":[\"x\",{\"c\":null}],\"a\":2}"_s);
    EXPECT_EQ(o->RemovePair(u"none"_s), nullptr);
    EXPECT_EQ(o->Get(5), nullptr);

    auto *array = static_cast<TJSONArray *>(copy->GetValue(u"b"_s));
    std::unique_ptr<TJSONValue> taken(array->Remove(0));
    EXPECT_EQ(taken->Value(), u"x");
    EXPECT_EQ(array->Remove(3), nullptr);
    int count = 0;
    for (auto e = copy->GetEnumerator(); e.MoveNext();)
        count += e.GetCurrent() ? 1 : 0;
    EXPECT_EQ(count, 3);

    QByteArray bytes("##");
    const qint32 end = copy->ToBytes(bytes, 2);
    EXPECT_EQ(bytes.mid(2), copy->ToString().toLatin1());
    EXPECT_EQ(end, bytes.size());
    // {"a":1,"b":[{"c":null}],"a":2}: a name of one character counts 8, each pair adds 1 for its
    // colon, each container 1 plus 1 per child.
    const int a = 8 + 1 + 1, c = 8 + 4 + 1, b = 8 + (1 + (1 + (c + 1)) + 1) + 1;
    EXPECT_EQ(copy->EstimatedByteSize(), 1 + (a + 1) + (b + 1) + (a + 1));
    QByteArray nulls;
    TJSONString().ToBytes(nulls, 0);
    EXPECT_EQ(nulls, "null");

    // An owned flag cleared keeps a child alive past its container.
    auto *kept = new TJSONTrue;
    {
        TJSONArray holder(kept);
        kept->SetOwned(false);
    }
    delete kept;
}

TEST(JsonModel, ParseReadsAnObjectIntoAnotherFromAPosition)
{
    const QByteArray data("xx{\"a\":1}");
    TJSONObject o;
    EXPECT_EQ(o.Parse(data, 2), data.size());
    EXPECT_EQ(o.ToString(), u"{\"a\":1}");
    EXPECT_EQ(o.Parse(data, 20), -1);
    EXPECT_EQ(o.Parse(data, 1), -1); // no object there
    TJSONObject broken;
    EXPECT_LT(broken.Parse(QByteArray("{\"a\":1,\"b\":}"), 0), 0);
    EXPECT_EQ(broken.Size(), 0);
    EXPECT_LT(broken.Parse(QByteArray("{\"a\":1} x"), 0), 0);
    TJSONObject marked;
    const QByteArray utf8("\xEF\xBB\xBF{\"\xC3\xA9\":2}");
    EXPECT_EQ(marked.Parse(utf8, 0), utf8.size());
    EXPECT_EQ(marked.Get(0)->JsonString()->Value(), u"\u00e9"_s);
}

} // namespace
} // namespace zq
