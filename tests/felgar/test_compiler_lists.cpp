/*
 * Checks the word lists a TzqPageCompilerLists starts with and what LoadFromHarn puts in their
 * place. The built-in test needs no store. The store tests run per database backend: they write
 * list texts with setCompilerValue under "<name>/Lists" and then load them by that name. A load
 * fills the lists from the stored texts and derives further words, such as unit spellings without
 * dots, from them.
 */
#include "felgar/zqPageCompilerLists.h"

#include "FelgarStoreFixture.h"
#include "platform/rtl/Exceptions.h"
#include "support/ListLines.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

bool holds(const TStringList &list, const QString &word)
{
    // Find reports a position through its second argument; the membership checks need just the yes
    // or no.
    qint32 at = 0;
    return list.Find(word, at);
}

TEST(CompilerLists, BuiltInWords)
{
    const TzqPageCompilerLists lists;
    EXPECT_TRUE(holds(lists.CURRENCY_CODES, u"EUR"_s));
    EXPECT_TRUE(holds(lists.CURRENCY_CODES, u"eur"_s)); // the lists ignore case
    EXPECT_EQ(lists.CURRENCY_CODES.Count(), 33);
    EXPECT_TRUE(holds(lists.UNITS_VOLUME, u"CU.IN."_s));
    EXPECT_TRUE(holds(lists.UNITS_NORM_VOLUME, u"CUIN"_s));
    EXPECT_FALSE(holds(lists.UNITS_NORM_VOLUME, u"CU.IN."_s));
    // The spelling with UE is a word of its own in DOCUMENTTYPES, while MERGEWORDS_SPACETYPED has
    // the umlaut form alone.
    EXPECT_TRUE(holds(lists.DOCUMENTTYPES, u"\u00DCBERGABEPROTOKOLL"_s));
    EXPECT_TRUE(holds(lists.DOCUMENTTYPES, u"UEBERGABEPROTOKOLL"_s));
    EXPECT_TRUE(holds(lists.MERGEWORDS_SPACETYPED, u"\u00DCBERGABEPROTOKOLL"_s));
    EXPECT_FALSE(holds(lists.MERGEWORDS_SPACETYPED, u"UEBERGABEPROTOKOLL"_s));
    EXPECT_EQ(lists.UNITS_AREA.Count(), 18); // "HA" twice in the built-in words
    EXPECT_TRUE(holds(lists.UNITS_LENGTH, u"\""_s));
    EXPECT_EQ(lists.MERGEWORDS_IDENTIFIER.Count(), 0);
    EXPECT_EQ(lists.UNITS.Count(), 0);
    EXPECT_EQ(lists.UNITS_NORM.Count(), 0);

    // Assign replaces the target's words and does not merge: the emptied list gets its 33 codes
    // back, and "extra" goes because the source's UNITS is empty.
    TzqPageCompilerLists copy;
    copy.CURRENCY_CODES.Clear();
    copy.UNITS.Add(u"extra"_s);
    copy.Assign(lists);
    EXPECT_EQ(copy.CURRENCY_CODES.Count(), 33);
    EXPECT_EQ(copy.UNITS.Count(), 0);
}

class CompilerListsStore : public test::FelgarStoreTest
{
};

TEST_P(CompilerListsStore, LoadedListsReplaceTheBuiltInWords)
{
    // The value holds one word per line. Outer blanks are trimmed and the words come back sorted,
    // so "HA", stored last, is first.
    setCompilerValue(u"Mine/Lists"_s, u"UNITS_AREA"_s, u"  QM\r\nq.m.\r\nHA  "_s);
    TzqPageCompilerLists lists;
    lists.UNITS.Add(u"kept"_s);
    lists.LoadFromHarn(u"Mine"_s);
    EXPECT_EQ(test::lines(lists.UNITS_AREA), (QStringList{u"HA"_s, u"q.m."_s, u"QM"_s}));
    // "q.m." without its dots is a duplicate of "QM".
    EXPECT_EQ(test::lines(lists.UNITS_NORM_AREA), (QStringList{u"HA"_s, u"QM"_s}));
    // Every other loadable list is emptied; the three that are never loaded stay.
    EXPECT_EQ(lists.CURRENCY_CODES.Count(), 0);
    EXPECT_EQ(lists.DOCUMENTTYPES.Count(), 0);
    EXPECT_EQ(lists.UNITS_NORM_VOLUME.Count(), 0);
    EXPECT_EQ(test::lines(lists.UNITS), QStringList{u"kept"_s});

    // A word with an umlaut also yields its transcribed form, so two stored lines make three
    // entries.
    setCompilerValue(u"Mine/Lists"_s, u"DOCUMENTTYPES"_s, u"M\u00E4ngel\r\nRechnung"_s);
    lists.LoadFromHarn(u"Mine"_s);
    EXPECT_EQ(test::lines(lists.DOCUMENTTYPES), (QStringList{u"Maengel"_s, u"M\u00E4ngel"_s, u"Rechnung"_s}));

    // An empty name returns before any clearing, unlike an unknown name, which throws.
    lists.LoadFromHarn(QString()); // nothing happens
    EXPECT_EQ(lists.DOCUMENTTYPES.Count(), 3);
}

TEST_P(CompilerListsStore, MissingDefinitionsAreErrors)
{
    TzqPageCompilerLists lists;
    try {
        // The lookup has to fail before the lists are emptied: the 33 built-in codes are still
        // there afterwards.
        lists.LoadFromHarn(u"Nowhere"_s);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, u"compiler definition Nowhere does not exists in Harn"_s);
    }
    EXPECT_EQ(lists.CURRENCY_CODES.Count(), 33);
}

INSTANTIATE_TEST_SUITE_P(Backends, CompilerListsStore, test::allDbBackends(), test::dbBackendName);

} // namespace
} // namespace zq
