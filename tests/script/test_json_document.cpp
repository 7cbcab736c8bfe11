/*
 * Pins down how TzqJSON finds members by path, reads them as typed values with defaults, moves its
 * current node, changes the tree, and loads and saves it. The fixture loads one sample afresh for
 * each test, while tests that build or load documents use objects of their own. Lookups, changes
 * and saving work on one shared tree and start at the current node, so calls that move this node
 * affect those after them. A failed parse leaves no root; reads then give defaults and additions
 * are refused.
 */
#include "platform/rtl/FormatSettings.h"
#include "script/zqJSON.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

using rtl::Variant;

// Gathers the edge cases: a trailing zero, an integer too long for a double, a repeated name, an
// empty name and an array of mixed elements. Tests rely on the order and count of the eleven top
// members; inner, for example, is index 7, so a new member belongs at the end and changes the
// expected count.
const QByteArray kSample =
    R"({"name":"Acme","count":3,"price":1.50,"big":12345678901234567,"ok":true,"no":false,
"none":null,"inner":{"deep":{"leaf":"x"},"list":[1,{"id":7,"tag":"a"},"s",{"id":8}]},"dup":1,"dup":2,"":{"e":"empty"}})";

class JsonDocument : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on an unloaded
    // document.
    void SetUp() override { ASSERT_TRUE(doc.LoadFromUTF8String(kSample)); }
    QString at(const QString &path) { return doc.GetValueAsString(path, u"<none>"_s); }
    TzqJSON doc;
};

TEST_F(JsonDocument, PathsFindMembersStepByStep)
{
    struct Case
    {
        QString path;
        QString value;
    };
    // In /inner//deep/leaf/ one slash ends the step inner and the next is taken off before deep,
    // so the doubled slash does no harm. In //e one slash is taken off and the name in front of
    // the other is empty, which selects the member with the empty name.
    const Case cases[] = {
        {u"name"_s, u"Acme"_s},
        {u"/name/"_s, u"Acme"_s},
        {u"inner/deep/leaf"_s, u"x"_s},
        {u"/inner//deep/leaf/"_s, u"x"_s}, // each step takes one leading separator off
        {u"inner/deep/leaf/x"_s, u"<none>"_s},
        {u"inner/list/0"_s, u"<none>"_s}, // paths do not step into arrays
        {u"//e"_s, u"empty"_s},           // only through the member with the empty name
        {u"dup"_s, u"1"_s},
        {u"Name"_s, u"<none>"_s},
        {u"ok"_s, QString()}, // true has no value text
        {u"price"_s, u"1.5"_s},
        {u"big"_s, u"12345678901234567"_s},
        {u"none"_s, QString()},
        {u"inner"_s, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(at(c.path), c.value) << c.path.toStdString();

    EXPECT_EQ(doc.GetValue(QString(), nullptr), doc.JsonObject());
    EXPECT_EQ(doc.GetValueCount(QString()), 11);
    // GetValueCount gives the number of members for an object, with both dup entries counted, but
    // 1 for an array. GetObjectCount looks only at objects directly inside: two of the four
    // elements of list, and one for inner, where deep counts and the array does not.
    EXPECT_EQ(doc.GetValueCount(u"inner/list"_s), 1);
    EXPECT_EQ(doc.GetObjectCount(u"inner/list"_s), 2);
    EXPECT_EQ(doc.GetObjectCount(u"inner"_s), 1);
    EXPECT_EQ(doc.GetObjectCount(u"name"_s), 0);
    EXPECT_EQ(doc.GetValueCount(u"missing"_s), 0);
    EXPECT_TRUE(doc.IsValueNull(u"none"_s));
    EXPECT_FALSE(doc.IsValueNull(u"name"_s));
    EXPECT_TRUE(doc.HasValueWithName(u"inner/deep"_s));

    // The new separator replaces the old one, so a slash is then an ordinary character in a name.
    // It may be longer than one character, and is still dropped at both ends of a path.
    doc.SetJPathSeparator(u"."_s);
    EXPECT_EQ(at(u"inner.deep.leaf"_s), u"x");
    EXPECT_EQ(at(u"inner/deep"_s), u"<none>"); // one member name now
    doc.SetJPathSeparator(u"::"_s);
    EXPECT_EQ(at(u"::inner::deep::leaf::"_s), u"x");
}

// As a variant every number is a double, even the whole 3, null is an empty variant and an object
// is its JSON text. The default comes back just for the missing member.
TEST_F(JsonDocument, TypedGettersFallBackToTheirDefaults)
{
    EXPECT_EQ(doc.GetValue(u"count"_s, Variant(0)).type(), rtl::varDouble);
    EXPECT_EQ(doc.GetValue(u"price"_s, Variant(0)).toDouble(), 1.5);
    // The value lies above 2^53, so the double is a rounded one, and the literal rounds in the
    // same way. The text getter keeps all 17 digits.
    EXPECT_EQ(doc.GetValue(u"big"_s, Variant(0)).toDouble(), 12345678901234567.0);
    EXPECT_EQ(doc.GetValue(u"name"_s, Variant(0)).toString(), u"Acme");
    EXPECT_TRUE(doc.GetValue(u"ok"_s, Variant(0)).toBoolean());
    EXPECT_TRUE(doc.GetValue(u"none"_s, Variant(0)).isEmpty());
    EXPECT_EQ(doc.GetValue(u"inner/deep"_s, Variant(0)).toString(), u"{\"leaf\":\"x\"}");
    EXPECT_EQ(doc.GetValue(u"missing"_s, Variant(9)).toInteger(), 9);

    EXPECT_EQ(doc.GetValueAsNumber(u"price"_s, -1), 1.5);
    // Stricter than the variant form: a member that is there but is no number also gives the
    // default.
    EXPECT_EQ(doc.GetValueAsNumber(u"name"_s, -1), -1);
    EXPECT_EQ(doc.GetValueAsNumber(u"missing"_s, -1), -1);
    // The second argument is the default, the third asks for an exception on a mismatch. Where the
    // member is a boolean neither has any effect, as the next line shows with both set to true.
    EXPECT_TRUE(doc.GetValueAsBoolean(u"ok"_s, false, false));
    EXPECT_FALSE(doc.GetValueAsBoolean(u"no"_s, true, true));
    EXPECT_TRUE(doc.GetValueAsBoolean(u"name"_s, true, false));
    // With the third argument set, a missing member raises the same error as one of the wrong
    // type, so the default is not used in either case.
    for (const QString &path : {u"name"_s, u"missing"_s}) {
        try {
            doc.GetValueAsBoolean(path, true, true);
            ADD_FAILURE() << path.toStdString();
        } catch (const rtl::Exception &e) {
            EXPECT_EQ(e.Message, u"The type mismatched...");
        }
    }

    // Arrays are reached by index.
    EXPECT_EQ(doc.GetValueFromArray(u"inner/list"_s, 0, QString())->ToString(), u"1");
    EXPECT_EQ(doc.GetValueFromArrayAsString(u"inner/list"_s, 1, u"tag"_s, u"-"_s), u"a");
    EXPECT_EQ(doc.GetValueFromArrayAsString(u"inner/list"_s, 2, u"tag"_s, u"-"_s), u"s"); // no object: itself
    // Element 3 is an object without a tag. Index 4 is past the end, and inner is no array at all;
    // each gives the default and none raises.
    EXPECT_EQ(doc.GetValueFromArrayAsString(u"inner/list"_s, 3, u"tag"_s, u"-"_s), u"-");
    EXPECT_EQ(doc.GetValueFromArrayAsString(u"inner/list"_s, 4, QString(), u"-"_s), u"-");
    EXPECT_EQ(doc.GetValueFromArrayAsString(u"inner"_s, 0, QString(), u"-"_s), u"-");
    EXPECT_EQ(doc.GetValueFromArrayAsFloat(u"inner/list"_s, 1, u"id"_s, 0), 7);
    EXPECT_FALSE(doc.GetValueFromArrayAsBoolean(u"inner/list"_s, 0, QString(), false));
    EXPECT_FALSE(doc.IsValueFromArrayNull(u"inner/list"_s, 0, QString()));

    // A number text beyond the float range: the variant form raises, the float getters default.
    ASSERT_TRUE(doc.LoadFromString(u"{\"huge\":1e999}"_s));
    EXPECT_THROW(doc.GetValue(u"huge"_s, Variant(0)), rtl::EConvertError);
    EXPECT_EQ(doc.GetValueAsNumber(u"huge"_s, 4), 4);
}

TEST_F(JsonDocument, NumbersFollowTheLocalesDecimalSeparator)
{
    // The settings reach beyond this document, so they are saved here and put back at the end;
    // otherwise later tests would also see the comma. The checks between are EXPECT, not ASSERT,
    // so that a failing one cannot skip the restoring.
    const rtl::TFormatSettings saved = rtl::FormatSettings();
    rtl::TFormatSettings comma = saved;
    comma.DecimalSeparator = u',';
    rtl::SetFormatSettings(comma);
    EXPECT_EQ(at(u"price"_s), u"1,5");
    // Only the text form follows the locale; the numeric getters still read 1.5.
    EXPECT_EQ(doc.GetValue(u"price"_s, Variant(0)).toDouble(), 1.5);
    EXPECT_EQ(doc.GetValueAsNumber(u"price"_s, 0), 1.5);
    rtl::SetFormatSettings(saved);
}

TEST_F(JsonDocument, TheCurrentNodeIsWherePathsStart)
{
    EXPECT_TRUE(doc.OpenNode(u"inner"_s));
    EXPECT_EQ(doc.GetNodeCount(), 2);
    EXPECT_EQ(at(u"deep/leaf"_s), u"x");
    EXPECT_EQ(doc.GetValue(QString(), nullptr), doc.JsonObject()); // from the root when asked
    EXPECT_EQ(doc.GetNodeNameByIndex(1), u"list");
    EXPECT_EQ(doc.GetNodeTypeOfChild(1), JSON_ARRAY);
    // inner has two members, indexes 0 and 1, so 2 is past the end and reported as JSON_ERROR.
    EXPECT_EQ(doc.GetNodeTypeOfChild(2), JSON_ERROR);
    // Without a path the source of the current node is written, not of the whole document.
    // SaveToFile below follows the same rule.
    EXPECT_EQ(doc.GetSource(),
              u"{\"deep\":{\"leaf\":\"x\"},\"list\":[1,{\"id\":7,\"tag\":\"a\"},\"s\",{\"id\":8}]}");
    EXPECT_EQ(doc.GetSource(u"list"_s), u"[1,{\"id\":7,\"tag\":\"a\"},\"s\",{\"id\":8}]");
    EXPECT_TRUE(doc.GetSource(u"missing"_s).isEmpty());
    // An array cannot become the current node. The refusal leaves inner open, which the next call
    // needs to find list.
    EXPECT_FALSE(doc.OpenNode(u"list"_s));
    EXPECT_TRUE(doc.OpenNodeInArray(u"list"_s, 1, QString()));
    EXPECT_EQ(doc.GetNodeValueByName(u"id"_s).toDouble(), 7);
    EXPECT_TRUE(doc.GetNodeValueByName(u"missing"_s).isEmpty());
    EXPECT_EQ(doc.GetNodeType(), JSON_OBJ);
    test::TempDir dir;
    const QString file = dir.file(u"node.json"_s);
    ASSERT_TRUE(doc.SaveToFile(file));
    EXPECT_EQ(test::contentOf(file), "{\"id\":7,\"tag\":\"a\"}");

    EXPECT_TRUE(doc.ClearStartElement());
    // Indexes count from the current node, which is the root again after ClearStartElement. The
    // two refused calls that follow leave inner open, so deep can be opened from there.
    EXPECT_TRUE(doc.OpenNodeByIndex(7)); // inner
    EXPECT_FALSE(doc.OpenNodeByIndex(99));
    EXPECT_FALSE(doc.OpenNodeByIndex(1)); // list: no object
    ASSERT_TRUE(doc.OpenNode(u"deep"_s)); // from the current node
    EXPECT_TRUE(doc.RemoveValue(u"leaf"_s, QString()));
    EXPECT_EQ(doc.GetSource(), u"{}");
    // Nodes are views of one tree: the removal made at deep must also show when looking from the
    // root.
    EXPECT_TRUE(doc.ClearStartElement());
    EXPECT_EQ(doc.GetSource(u"inner/deep"_s), u"{}");
}

TEST_F(JsonDocument, ChangesFollowTheAddingRules)
{
    // A new TzqJSON already holds an empty object, so members can be added without a load.
    TzqJSON j;
    EXPECT_TRUE(j.AddValueAsString(u"a"_s, u"x"_s, QString()));
    EXPECT_FALSE(j.AddValueAsString(u"a"_s, u"y"_s, QString()));   // taken
    // The result is true although no member appears, so true does not prove that the member
    // exists. The same holds for the empty name in the next call.
    EXPECT_TRUE(j.AddValueAsString(u"b"_s, QString(), QString())); // empty text: nothing added
    EXPECT_TRUE(j.AddValueAsString(QString(), u"v"_s, QString())); // empty name: nothing added
    EXPECT_TRUE(j.AddValueAsNull(u"n"_s, QString()));
    EXPECT_TRUE(j.AddValueAsBool(u"t"_s, true, QString()));
    // As a double this sum is 0.30000000000000004; the source below shows 0.3, so numbers are
    // written with fewer digits than a double can carry.
    EXPECT_TRUE(j.AddValueAsNumber(u"f"_s, 0.1 + 0.2, QString()));
    EXPECT_FALSE(j.AddValueAsNumber(u"g"_s, 1, u"a"_s)); // no object there
    EXPECT_TRUE(j.AddValue(Variant(u"v1"_s), Variant(true), QString()));
    EXPECT_TRUE(j.AddValue(Variant(u"v2"_s), Variant(qint64(42)), QString()));
    // The variant form turns an empty text into null, while AddValueAsString above adds nothing
    // for it.
    EXPECT_TRUE(j.AddValue(Variant(u"v3"_s), Variant(QString()), QString()));
    EXPECT_TRUE(j.AddValue(Variant(u"v4"_s), Variant::Null(), QString()));
    EXPECT_TRUE(j.AddValue(Variant(u"v5"_s), Variant(u"text"_s), QString()));
    // The number 7 serves as the name "7". Currency counts in ten-thousandths, so the raw value
    // 12500 is 1.25.
    EXPECT_TRUE(j.AddValue(Variant(7), Variant(rtl::Currency::FromRaw(12500)), QString()));
    EXPECT_EQ(j.GetSource(),
              u"{\"a\":\"x\",\"n\":null,\"t\":true,\"f\":0.3,\"v1\":true,\"v2\":42,\"v3\":null,"
              "\"v4\":null,\"v5\":\"text\",\"7\":1.25}");

    EXPECT_TRUE(j.ChangeValueAsNumber(u"a"_s, 5, QString()));
    EXPECT_EQ(j.GetNodeNameByIndex(j.GetNodeCount() - 1), u"a"); // moved to the end as a number
    EXPECT_EQ(j.GetObjectType(j.GetValue(u"a"_s, nullptr)), JSON_NUMBER);
    EXPECT_TRUE(j.ChangeValue(u"a"_s, QString(), QString())); // removed, nothing added
    EXPECT_FALSE(j.HasValueWithName(u"a"_s));
    // The member a was removed just before, and a change needs an existing member: it does not add
    // one.
    EXPECT_FALSE(j.ChangeValueAsBool(u"a"_s, true, QString()));
    EXPECT_TRUE(j.ChangeValueAsBool(u"t"_s, false, QString()));
    EXPECT_FALSE(j.GetValueAsBoolean(u"t"_s, true, true));

    // Repeated names: the first is found and removed first.
    EXPECT_TRUE(doc.RemoveValue(u"dup"_s, QString()));
    EXPECT_EQ(at(u"dup"_s), u"2");
    EXPECT_FALSE(doc.RemoveValue(u"missing"_s, QString()));
    // The second argument is the path of the parent, and a separator at its end does no harm.
    EXPECT_TRUE(doc.RemoveValue(u"leaf"_s, u"inner/deep/"_s));
    EXPECT_EQ(doc.GetSource(u"inner/deep"_s), u"{}");
}

TEST_F(JsonDocument, SimpleArraysAreBuiltFromLists)
{
    struct Case
    {
        QStringList items;
        JSON_TYPES type;
        bool result;
        const char *source;
    };
    // For booleans 1, 0 and the two words in either case are taken, and 2.5 counts as true. Number
    // texts need a point, so 1,5 is refused. One unusable item refuses the whole array and adds no
    // member. An empty list has no item to refuse, so it gives an empty array even for JSON_OBJ.
    const Case cases[] = {
        {{u"a"_s, QString()}, JSON_STRING, true, "{\"x\":[\"a\",\"\"]}"},
        {{u"1"_s, u"0"_s, u"TRUE"_s, u"false"_s, u"2.5"_s},
         JSON_BOOL,
         true,
         "{\"x\":[true,false,true,false,true]}"},
        {{u"maybe"_s}, JSON_BOOL, false, "{}"},
        {{u"1.5"_s, u"-2"_s}, JSON_NUMBER, true, "{\"x\":[1.5,-2]}"},
        {{u"1,5"_s}, JSON_NUMBER, false, "{}"},
        {{u"1"_s}, JSON_OBJ, false, "{}"},
        {{}, JSON_OBJ, true, "{\"x\":[]}"},
    };
    for (const Case &c : cases) {
        TzqJSON j;
        rtl::TStringList list;
        for (const QString &item : c.items)
            list.Add(item);
        EXPECT_EQ(j.AddSimpleArray(u"x"_s, &list, c.type, QString()), c.result) << c.source;
        EXPECT_EQ(j.GetSource(), QString::fromLatin1(c.source));
    }
    TzqJSON j;
    // A null list is refused with false and does not raise.
    EXPECT_FALSE(j.AddSimpleArray(u"x"_s, nullptr, JSON_STRING, QString()));
}

TEST_F(JsonDocument, OtherDocumentsAreCopiedInAsMembersOrArrayElements)
{
    TzqJSON part;
    ASSERT_TRUE(part.LoadFromString(u"{\"p\":1}"_s));
    TzqJSON j;
    // The second argument names an array to append to, the third the member that receives the
    // copy, the fourth the path of the parent. With an empty array name the copy becomes a direct
    // member.
    EXPECT_TRUE(j.AddJsonObjValue(&part, QString(), u"one"_s, QString()));
    // True here means no error, not that something was added: the source below still has the first
    // copy.
    EXPECT_TRUE(j.AddJsonObjValue(&part, QString(), u"one"_s, QString()));   // taken: nothing added
    EXPECT_TRUE(j.AddJsonObjValue(&part, u"items"_s, u"w"_s, QString()));    // array made
    EXPECT_TRUE(j.AddJsonObjValue(&part, u"items"_s, QString(), QString())); // appended bare
    EXPECT_TRUE(j.AddEmptyJsonObj(u"one"_s, u"e"_s, QString())); // "one" holds no array: a second "one"
    EXPECT_FALSE(j.AddJsonObjValue(&part, QString(), u"x"_s, u"missing"_s));
    EXPECT_EQ(j.GetSource(),
              u"{\"one\":{\"p\":1},\"items\":[{\"w\":{\"p\":1}},{\"p\":1}],\"one\":[{\"e\":{}}]}");
    EXPECT_EQ(j.GetValueAsNumber(u"one/p"_s, 0), 1); // the first "one"
    // Changes the original after it was copied in, to prove that j holds its own copy.
    part.JsonObject()->AddPair(u"q"_s, u"changed"_s);
    EXPECT_EQ(j.GetSource(u"one"_s), u"{\"p\":1}");
}

TEST_F(JsonDocument, LoadsReplaceTheRootOrLeaveNone)
{
    test::TempDir dir;
    const QString marked = dir.write(u"marked.json"_s, "\xEF\xBB\xBF{\"k\":\"\xC3\xA9\"}");
    TzqJSON j;
    EXPECT_FALSE(j.LoadFromFile(marked)); // byte mode does not read the mark
    // From here to the failed save there is no root: counts are 0, texts empty, and changes and
    // saving are refused without an exception.
    EXPECT_EQ(j.JsonObject(), nullptr);
    EXPECT_EQ(j.GetNodeCount(), 0);
    EXPECT_EQ(j.GetNodeTypeOfChild(0), JSON_ERROR);
    EXPECT_TRUE(j.GetNodeNameByIndex(0).isEmpty());
    EXPECT_TRUE(j.GetNodeValueByIndex(0).isEmpty());
    EXPECT_FALSE(j.OpenNodeByIndex(0));
    EXPECT_EQ(j.GetValueAsString(u"k"_s, u"-"_s), u"-");
    EXPECT_FALSE(j.AddValueAsNull(u"k"_s, QString()));
    EXPECT_TRUE(j.GetSource().isEmpty());
    // Without a root nothing is saved: the file that did not load keeps its bytes.
    EXPECT_FALSE(j.SaveToFile(marked));
    EXPECT_EQ(test::contentOf(marked), QByteArray("\xEF\xBB\xBF{\"k\":\"\xC3\xA9\"}"));
    ASSERT_TRUE(j.LoadFromUTF8File(marked));
    EXPECT_EQ(j.GetValueAsString(u"k"_s, u"-"_s), u"\u00e9");

    // The single byte E9 is a valid character for the byte loader but an incomplete sequence in
    // UTF-8, so the same file loads one way and raises the other.
    const QString plain = dir.write(u"plain.json"_s, "{\"k\":\"\xE9\"}");
    ASSERT_TRUE(j.LoadFromFile(plain));
    EXPECT_EQ(j.GetValueAsString(u"k"_s, u"-"_s), u"\u00e9");
    EXPECT_THROW(j.LoadFromUTF8File(plain), TJSONException);
    // A missing file raises, while a blank or empty file name just returns false.
    EXPECT_THROW(j.LoadFromFile(dir.file(u"missing.json"_s)), rtl::EFOpenError);
    EXPECT_FALSE(j.LoadFromFile(u"  "_s));
    EXPECT_FALSE(j.LoadFromUTF8File(QString()));

    EXPECT_FALSE(j.LoadFromString(QString()));
    try {
        j.LoadFromString(u"[1,2]"_s);
        ADD_FAILURE() << "an array became the root";
    } catch (const EInvalidCast &e) {
        EXPECT_EQ(e.Message, u"Invalid class typecast");
    }
    // The array parsed well but cannot be a root object; the root loaded earlier is gone all the
    // same.
    EXPECT_EQ(j.JsonObject(), nullptr);
    ASSERT_TRUE(j.LoadFromString(u"{\"k\":\"\u00e9\"}"_s));
    EXPECT_EQ(j.GetValueAsString(u"k"_s, u"-"_s), u"\u00e9");
    // UTF-8 texts keep every character.
    ASSERT_TRUE(j.LoadFromUTF8String(u"{\"k\":\"\u20ac \u4e2d\"}"_s.toUtf8()));
    EXPECT_EQ(j.GetValueAsString(u"k"_s, u"-"_s), u"\u20ac \u4e2d");
    // Characters beyond ASCII in strings are written as escapes, so this text is plain ASCII and
    // survives any code page.
    EXPECT_EQ(j.GetSourceAsUTF8(), "{\"k\":\"\\u20AC \\u4E2D\"}");
    EXPECT_EQ(j.SourceToUTF8(), j.GetSourceAsUTF8());
    // Clear leaves an empty object as the root, unlike a failed load, so members can be added at
    // once.
    EXPECT_TRUE(j.Clear());
    EXPECT_EQ(j.GetSource(), u"{}");
    // A number text beyond ASCII, put in from outside: UTF-8 in the UTF-8 form, the ANSI code
    // page in the file.
    j.JsonObject()->AddPair(u"n"_s, new TJSONNumber(u"\u00bd"_s));
    // Number text is written as it stands, without escapes, so here the encoding does show: one
    // character is the two bytes C2 BD in UTF-8 and the single byte BD in the file.
    EXPECT_EQ(j.GetSourceAsUTF8(), "{\"n\":\xC2\xBD}");
    EXPECT_TRUE(j.GetSourceAsUTF8(u"n"_s).isEmpty());
    const QString file = dir.file(u"odd.json"_s);
    ASSERT_TRUE(j.SaveToFile(file));
    EXPECT_EQ(test::contentOf(file), "{\"n\":\xBD}");
}

} // namespace
} // namespace zq
