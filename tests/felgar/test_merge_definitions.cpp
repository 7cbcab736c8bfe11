/*
 * Checks how a set of merge definitions is built up: from the built-in table, by copying, and by
 * loading a stored compiler definition over it. Loading follows the Parent chain first and then
 * adds the definition's own merges, and the Mode decides whether the built-in entries stay. The
 * store tests write raw text values through the fixture and then read them back as typed members,
 * so they also fix the text formats. They run once for each database backend.
 */
#include "felgar/zqPageCompilerMergeDefinitions.h"

#include "FelgarStoreFixture.h"
#include "platform/rtl/Exceptions.h"
#include "support/ListLines.h"

#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

// Tests a text against the first validation expression alone, so the definition must have at least
// one.
bool wholeMatch(const TzqPageCompilerMergeDefinition &d, const QString &text)
{
    // The group keeps both anchors around the whole pattern: with "a|b" and no group, \A would
    // bind to a and \z to b only. Unlike "$", \z does not accept a line break after the text.
    const QRegularExpression re(u"\\A(?:"_s + d.ValidationRegEx[0] + u")\\z"_s);
    return re.match(text).hasMatch();
}

TEST(MergeDefinitions, BuiltInDefinitions)
{
    const TzqPageCompilerMergeDefinitions defs;
    EXPECT_EQ(defs.Count(), 30);
    const auto date = defs.Items(u"DateMerge"_s);
    EXPECT_EQ(date->DataType, zqDT_DateTime_Date);
    EXPECT_EQ(date->MinLength, 6);
    EXPECT_EQ(date->MaxLength, 25);
    EXPECT_EQ(date->MaxCharDistanceFactor, 2.0);
    EXPECT_EQ(date->MergeModifiers, TzqMergeModifiers{zqMM_KeepBlanks});
    // The length stands in for the long pattern itself: a character lost or added while editing it
    // changes the count.
    EXPECT_EQ(date->ValidationRegEx[0].size(), 3132);
    const auto swift = defs.Items(u"SWIFTKeyWordMerge"_s);
    EXPECT_EQ(swift->KeyWordAccurracy, 80);
    EXPECT_TRUE(swift->AutoKeyWords);
    EXPECT_EQ(test::lines(swift->MasterKeyWords),
              (QStringList{u"BIC"_s, u"BIC-SWIFT"_s, u"SWIFT"_s, u"SWIFT-BIC"_s}));
    EXPECT_EQ(test::lines(swift->ExclusionRegEx), QStringList{u"BIC([0-9A-Z]){3,10}"_s});
    EXPECT_EQ(defs.Items(u"NumericMerge"_s)->KeyWordAccurracy, 0);
    EXPECT_EQ(defs.Items(u"SWIFTFreeMerge"_s)->PageArea, (TzqPageArea{zqPA_Header, zqPA_LowerThird}));
    EXPECT_EQ(defs.Items(u"FloatKeyWordMerge"_s)->MasterKeyWords.Count(), 128);
    EXPECT_EQ(defs.Items(u"UrlMerge"_s)->ValidationRegEx.Count(), 2);

    // Every built-in expression is a valid one.
    for (const auto &[name, d] : defs)
        for (const TStringList *list : {&d->ValidationRegEx, &d->ExclusionRegEx})
            for (qint32 i = 0; i < list->Count(); ++i)
                EXPECT_TRUE(QRegularExpression((*list)[i]).isValid()) << name.toStdString();

    // The IBAN pattern takes Kuwait's IBANs; the WKN pattern has no "^", "O" or "I".
    const auto iban = defs.Items(u"IBANKeyWordMerge"_s);
    EXPECT_TRUE(wholeMatch(*iban, u"KW81CBKU0000000000001234560101"_s));
    EXPECT_TRUE(wholeMatch(*iban, u"DE89370400440532013000"_s));
    const auto wkn = defs.Items(u"WKNKeyWordMerge"_s);
    EXPECT_TRUE(wholeMatch(*wkn, u"A0B1C2"_s));
    // Each text is the accepted "A0B1C2" with its fourth character exchanged, so a match could
    // come only from that character being allowed.
    for (const QString &bad : {u"A0BOC2"_s, u"A0BIC2"_s, u"A0B^C2"_s})
        EXPECT_FALSE(wholeMatch(*wkn, bad)) << bad.toStdString();

    TzqPageCompilerMergeDefinitions copy;
    // The copy is first made to differ in two ways, one entry missing and one changed, so that
    // Assign has to restore 30 entries and a MinLength of 0.
    copy.Remove(u"DateMerge"_s);
    copy.Items(u"TextMerge"_s)->MinLength = 7;
    copy.Assign(defs);
    EXPECT_EQ(copy.Count(), 30);
    EXPECT_EQ(copy.Items(u"TextMerge"_s)->MinLength, 0);
    // Different objects under the same name: a later change in the copy must not reach the source.
    EXPECT_NE(copy.Items(u"TextMerge"_s), defs.Items(u"TextMerge"_s));
    // Adding a name that is already present throws instead of replacing the entry.
    EXPECT_THROW(copy.AddDefinition(u"TextMerge"_s, zqPP_Low, {}, {}, {}, {}, zqDT_Text, {}, {}, {}, {}, 0,
                                    false, 1, 0, 0, {}, {}, {}, {}),
                 EListError);
}

// Writes compiler definitions as plain values. Mode and Parent sit on the definition's own node,
// and each merge has a node below "Merge".
class MergeDefinitionsStore : public test::FelgarStoreTest
{
protected:
    void setMode(const QString &definition, const QString &mode, const QString &parent = QString())
    {
        setCompilerValue(definition, u"Mode"_s, mode);
        setCompilerValue(definition, u"Parent"_s, parent);
    }
    void addMerge(const QString &definition, const QString &name, const QString &property = u"Description"_s,
                  const QString &value = u"stored"_s)
    {
        // For "More" and "A" the node is "More/Merge/A". Writing a single property is enough to
        // make the merge exist, and what it leaves out shows the defaults used on loading.
        setCompilerValue(definition + u"/Merge/"_s + name, property, value);
    }
};

TEST_P(MergeDefinitionsStore, NewAndExtendingDefinitions)
{
    setMode(u"Fresh"_s, u"zqDM_New"_s);
    addMerge(u"Fresh"_s, u"A"_s);
    TzqPageCompilerMergeDefinitions defs;
    defs.LoadFromHarn(u"Fresh"_s);
    // zqDM_New drops the 30 built-in entries, so the one stored merge is all that remains.
    EXPECT_EQ(defs.Keys(), QList<QString>{u"A"_s});
    const auto a = defs.Items(u"A"_s);
    EXPECT_EQ(a->KeyWordAccurracy, 0); // not the 80 of a new object
    EXPECT_EQ(a->MaxLength, 99);
    EXPECT_EQ(a->MaxCharDistanceFactor, 1);
    // A stored merge without a priority gets the marker for "no member", not the first member,
    // hence the comparison as a number.
    EXPECT_EQ(quint8(a->ProcessPriority), NoEnumMember);

    setMode(u"More"_s, u"[zqDM_Extend]"_s);
    addMerge(u"More"_s, u"A"_s);
    addMerge(u"More"_s, u"NumericMerge"_s, u"MinLength"_s, u"5"_s);
    addMerge(u"More"_s, u"TextMerge"_s, u"Active"_s, u"False"_s);
    addMerge(u"More"_s, u"TextMerge"_s, u"MinLength"_s, u"5"_s);
    TzqPageCompilerMergeDefinitions more;
    more.LoadFromHarn(u"More"_s);
    // 30 built-in entries plus A. NumericMerge takes the place of its namesake and the inactive
    // TextMerge adds nothing.
    EXPECT_EQ(more.Count(), 31);
    EXPECT_EQ(more.Items(u"NumericMerge"_s)->MinLength, 5); // replaced
    // Replacement is complete: requirements that the stored node does not give come out empty and
    // are not taken over from the built-in entry.
    EXPECT_TRUE(more.Items(u"NumericMerge"_s)->AttributeRequirements.empty());
    EXPECT_EQ(more.Items(u"TextMerge"_s)->MinLength, 0); // inactive: the built-in one stays

    // A child extends what its parent chain left, whatever its own Mode says.
    setMode(u"Child"_s, u"zqDM_New"_s, u"Fresh"_s);
    addMerge(u"Child"_s, u"B"_s);
    TzqPageCompilerMergeDefinitions child;
    // Fresh is loaded first, clears the built-in entries and adds A; then Child adds B. If Child's
    // own zqDM_New were obeyed, A would be lost.
    child.LoadFromHarn(u"Child"_s);
    QList<QString> keys = child.Keys();
    // Sorted because the test relies on no order of the keys.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (QList<QString>{u"A"_s, u"B"_s}));
}

// One merge with a value for each kind of property. Sets and enumeration names are given both with
// and without brackets, and both forms must be read.
TEST_P(MergeDefinitionsStore, StoredValues)
{
    setMode(u"Values"_s, u"zqDM_New"_s);
    const QString node = u"Values/Merge/M"_s;
    setCompilerValue(node, u"ValidationRegEx"_s, u"b\r\na"_s);
    setCompilerValue(node, u"KeyWords"_s, u"Tel\r\nFon"_s);
    setCompilerValue(node, u"AttributeRequirements"_s, u"[zqEA_Text,zqEA_Numeric]"_s);
    setCompilerValue(node, u"KeyWordPositions"_s, u"zqRP_Left,zqRP_Nowhere"_s);
    setCompilerValue(node, u"PageArea"_s, u"zqPA_Body"_s);
    setCompilerValue(node, u"ProcessPriority"_s, u"zqPP_Low"_s);
    setCompilerValue(node, u"DataType"_s, u"[zqDT_Identifier_IBAN]"_s);
    // A decimal comma: this must load as 75.5 whatever the backend.
    setCompilerValue(node, u"KeyWordAccurracy"_s, u"75,5"_s);
    setCompilerValue(node, u"AutoKeyWords"_s, u"True"_s);
    setCompilerValue(u"Values/Merge/N"_s, u"DataType"_s, u"Identifier_IBAN"_s);
    TzqPageCompilerMergeDefinitions defs;
    defs.LoadFromHarn(u"Values"_s);
    const auto m = defs.Items(u"M"_s);
    // Lists come back sorted: the stored lines were "b", then "a".
    EXPECT_EQ(test::lines(m->ValidationRegEx), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(test::lines(m->MasterKeyWords), (QStringList{u"Fon"_s, u"Tel"_s}));
    EXPECT_EQ(m->AttributeRequirements, (TzqElementAttributes{zqEA_Text, zqEA_Numeric}));
    EXPECT_TRUE(m->KeyWordPositions.empty()); // an unknown name empties the set
    EXPECT_EQ(m->PageArea, TzqPageArea{zqPA_Body});
    EXPECT_EQ(m->ProcessPriority, zqPP_Low);
    EXPECT_EQ(m->DataType, zqDT_Identifier_IBAN);
    EXPECT_EQ(m->KeyWordAccurracy, 75.5);
    EXPECT_TRUE(m->AutoKeyWords);
    EXPECT_EQ(quint8(defs.Items(u"N"_s)->DataType), NoEnumMember); // without its prefix: no member
}

TEST_P(MergeDefinitionsStore, Errors)
{
    // X names Y as its parent and Y names X, so following the chain would never end without a
    // check.
    setMode(u"X"_s, u""_s, u"Y"_s);
    setMode(u"Y"_s, u""_s, u"X"_s);
    struct Case
    {
        QString definition, message;
    };
    const Case cases[] = {
        {u"X"_s, u"merge definition exception - infinite loop in nesting"_s},
        {u"Nowhere"_s, u"compiler definition Nowhere does not exists in Harn"_s},
    };
    for (const Case &c : cases) {
        TzqPageCompilerMergeDefinitions defs;
        try {
            defs.LoadFromHarn(c.definition);
            ADD_FAILURE() << "no exception for " << c.definition.toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message, c.message);
        }
        // A failed load leaves the set as it was constructed, with the 30 built-in entries.
        EXPECT_EQ(defs.Count(), 30);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, MergeDefinitionsStore, test::allDbBackends(), test::dbBackendName);

} // namespace
} // namespace zq
