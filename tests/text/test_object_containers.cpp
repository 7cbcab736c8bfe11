/*
 * Tests a string list that maps names to objects, and two dictionaries, mainly for who frees the
 * objects and when. Ownership is checked by counting: a Tracked object raises a counter when it is
 * destroyed, so the counter tells how many objects a container has freed so far. The counter is
 * declared before the container, which may still free objects while it goes out of scope. The sort
 * tests that use decimals or dates pin the format settings first, since the names are read by
 * them.
 */
#include "text/zqGenerics.h"
#include "text/zqSortableStringLists.h"

#include "../platform/rtl/PinnedFormatSettings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <memory>

using namespace zq::rtl;
namespace zq {
namespace {

using test::PinnedFormatSettings;

using namespace Qt::StringLiterals;

// Counts how often objects of it are freed.
struct Tracked : TObject
{
    // The counter is only pointed to, so it must outlive the object.
    explicit Tracked(int *freed) : freed(freed) {}
    ~Tracked() override { ++*freed; }
    int *freed;
};

// Gives the names in list order, so that a test can compare content and order in one step.
QStringList namesOf(const TStringList &list)
{
    QStringList out;
    for (qint32 i = 0; i < list.Count(); ++i)
        out << list.Strings(i);
    return out;
}

// --- TzqObjectHashList ---

TEST(ObjectHashList, FirstOfEqualNamesWinsWithoutRegardToCase)
{
    int freed = 0;
    auto *x = new Tracked(&freed);
    auto *y = new Tracked(&freed);
    auto *z = new Tracked(&freed);
    {
        TzqObjectHashList list;
        list.OwnObjects = true;
        // Both entries stay in the list although their names differ only in case. A lookup ignores
        // case and answers with the earlier one, so y stays hidden behind x until x goes.
        list.Put(u"a"_s, x, false);
        list.Put(u"A"_s, y, false);
        EXPECT_EQ(list.Get(u"a"_s), x);
        EXPECT_EQ(list.Get(u"A"_s), x);
        list.Put(u"a"_s, z, true); // the first entry goes and its object is freed
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(list.Get(u"a"_s), y);
        // The replacing entry goes to the end and does not take the place of the removed one. So
        // "A" with y is now first, and a lookup of "a" finds y and not the new z.
        EXPECT_EQ(namesOf(list), (QStringList{u"A"_s, u"a"_s}));
    }
    EXPECT_EQ(freed, 3); // the rest at the list's end
}

TEST(ObjectHashList, PuttingAnOwnedObjectAgainKeepsItAlive)
{
    int freed = 0;
    auto *x = new Tracked(&freed);
    TzqObjectHashList list;
    list.OwnObjects = true;
    list.Put(u"k"_s, x, false);
    // Replacing would normally free the object of the old entry. Here old and new object are the
    // same, so freeing it would leave the new entry with a dangling pointer.
    list.Put(u"K"_s, x, true);
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(u"k"_s), x);
    // One entry owns x by now, so clearing frees it exactly once.
    list.Clear();
    EXPECT_EQ(freed, 1);
}

TEST(ObjectHashList, ClearAnswersHowManyEntriesThereWere)
{
    int freed = 0;
    TzqObjectHashList list;
    EXPECT_EQ(list.Clear(), 0);
    list.OwnObjects = true;
    list.Put(u"a"_s, new Tracked(&freed), false);
    list.Put(u"a"_s, new Tracked(&freed), false);
    list.Put(u"b"_s, nullptr, false);
    // The answer counts entries and not freed objects: two objects and one nil value make 3, while
    // the counter only reaches 2.
    EXPECT_EQ(list.Clear(), 3);
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Clear(), 0);
}

TEST(ObjectHashList, RemoveContainsAndNilValues)
{
    // The object lives on the stack, so the list must not own it. OwnObjects is left as it is
    // after construction, which means not owning.
    TObject object;
    TzqObjectHashList list;
    list.Put(u"empty"_s, nullptr, false);
    list.Put(u"full"_s, &object, false);
    // An absent name gives nullptr and raises nothing; the count shows that no entry was lost.
    EXPECT_EQ(list.Remove(u"absent"_s), nullptr);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.Contains(u"EMPTY"_s));
    // A nil value and an absent name both answer false here. Contains is what tells them apart.
    EXPECT_FALSE(list.IsValueNotNil(u"empty"_s));
    EXPECT_TRUE(list.IsValueNotNil(u"Full"_s));
    EXPECT_FALSE(list.IsValueNotNil(u"absent"_s));
    EXPECT_EQ(list.Remove(u"FULL"_s), &object); // not owned: handed back alive
    EXPECT_FALSE(list.Contains(u"full"_s));
    EXPECT_EQ(list.Count(), 1);
}

TEST(ObjectHashList, ClearFreesOwnedObjectsAlsoThroughTheBaseList)
{
    int freed = 0;
    TzqObjectHashList list;
    list.Clear(); // empty: nothing to do
    list.OwnObjects = true;
    list.Put(u"a"_s, new Tracked(&freed), false);
    list.Put(u"b"_s, nullptr, false);
    list.Put(u"c"_s, new Tracked(&freed), false);
    // The call goes through a base reference, so code that knows the list only as a TStringList
    // frees the owned objects as well.
    static_cast<TStringList &>(list).Clear();
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(list.Count(), 0);

    // Ownership is looked at when the list is cleared, not when the object is put in. With the
    // flag off, the object stays with the unique_ptr; if the list freed it too, it would be
    // deleted twice.
    list.OwnObjects = false;
    auto kept = std::make_unique<Tracked>(&freed);
    list.Put(u"d"_s, kept.get(), false);
    list.Clear();
    EXPECT_EQ(freed, 2);
}

TEST(ObjectHashList, LookUpFollowsChangesOfTheList)
{
    TObject a, b;
    TzqObjectHashList list;
    list.Put(u"one"_s, &a, false);
    list.Put(u"two"_s, &b, false);
    EXPECT_EQ(list.Get(u"two"_s), &b);
    // Deleting by index moves "two" from 1 to 0. The lookups before and after it make sure that no
    // answer comes from positions remembered from the earlier state.
    list.Delete(0);
    EXPECT_EQ(list.Get(u"one"_s), nullptr);
    EXPECT_EQ(list.IndexOf(u"two"_s), 0);
    // Only the name at index 0 changes; the object b stays with the entry.
    list.SetStrings(0, u"three"_s);
    EXPECT_EQ(list.Get(u"three"_s), &b);
    // The switch takes effect on a list that is already filled: "THREE" no longer finds "three".
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.Get(u"THREE"_s), nullptr);
}

TEST(ObjectHashList, FirstAboutDistanceTakesTheFirstNameSimilarEnough)
{
    TObject a, b, c;
    TzqObjectHashList list;
    // The score starts at a value no comparison gives, so it shows whether the call has written to
    // it.
    double minimum = 50, score = -1;
    EXPECT_EQ(list.GetFirstAboutDistance(u"x"_s, false, false, minimum, score), nullptr);
    EXPECT_EQ(score, -1); // nothing visited

    list.Put(u"  Invoice "_s, &a, false);
    list.Put(u"Invoise"_s, &b, false);
    list.Put(u"invoice"_s, &c, false);
    // With both flags on, case and the blanks around a name do not count, so "  Invoice " already
    // reaches 100 against "INVOICE". With both off, only the exact "invoice" does, and the search
    // has to go on to the third entry.
    minimum = 100;
    EXPECT_EQ(list.GetFirstAboutDistance(u"INVOICE"_s, true, true, minimum, score), &a);
    EXPECT_EQ(score, 100);
    EXPECT_EQ(list.GetFirstAboutDistance(u"invoice"_s, false, false, minimum, score), &c);
    minimum = 70; // "Invoise" scores 71.4
    // An exact match further down is not preferred over an earlier name that reaches the minimum.
    EXPECT_EQ(list.GetFirstAboutDistance(u"invoice"_s, false, false, minimum, score), &b);
    EXPECT_EQ(minimum, 70);
    // A minimum of 0 is reached by any name, so the first entry is taken however different it is.
    minimum = 0;
    EXPECT_EQ(list.GetFirstAboutDistance(u"zzz"_s, false, false, minimum, score), &a);
    // No score can reach 101, so the search visits all entries and finds none.
    minimum = 101;
    EXPECT_EQ(list.GetFirstAboutDistance(u"invoice"_s, false, false, minimum, score), nullptr);
    EXPECT_EQ(score, 100); // the score of the last entry
}

struct SortCase
{
    TSORT_TYPE order;
    QStringList names, expected;
};

TEST(ObjectHashList, SortOrders)
{
    // As text "100" stands before "9", as numbers behind it. Plain ALPHA_NUM compares character
    // codes, so "C" (0x43) comes before "a" (0x61); the UPPER orders ignore case. The TRIM orders
    // ignore outer blanks while comparing, but the names keep them in the result.
    const SortCase cases[] = {
        {NUMBER, {u"10"_s, u"9"_s, u"100"_s}, {u"9"_s, u"10"_s, u"100"_s}},
        // Names that are no numbers go behind the numbers (the sort needs a valid ordering).
        {NUMBER, {u"x"_s, u"2,5"_s, u"-1"_s, u"2"_s}, {u"-1"_s, u"2"_s, u"2,5"_s, u"x"_s}},
        {ALPHA_NUM, {u"10"_s, u"9"_s, u"100"_s}, {u"10"_s, u"100"_s, u"9"_s}},
        {ALPHA_NUM, {u"b"_s, u"C"_s, u"a"_s}, {u"C"_s, u"a"_s, u"b"_s}},
        {ALPHA_NUM_TRIM, {u" b"_s, u"a "_s, u"  c"_s}, {u"a "_s, u" b"_s, u"  c"_s}},
        {ALPHA_NUM_UPPER, {u"b"_s, u"C"_s, u"a"_s}, {u"a"_s, u"b"_s, u"C"_s}},
        {ALPHA_NUM_DESC, {u"a"_s, u"c"_s, u"b"_s}, {u"c"_s, u"b"_s, u"a"_s}},
        {ALPHA_NUM_TRIM_UPPER_DESC, {u" a"_s, u"C "_s, u"b"_s}, {u"C "_s, u"b"_s, u" a"_s}},
        {DATE,
         {u"05.03.2021"_s, u"31.12.2020"_s, u"01.04.2021"_s},
         {u"31.12.2020"_s, u"05.03.2021"_s, u"01.04.2021"_s}},
    };
    // The decimal comma in "2,5" and the day-first dates are only read correctly with these
    // settings.
    const PinnedFormatSettings german(PinnedFormatSettings::german());
    for (const SortCase &c : cases) {
        TzqObjectHashList list;
        // Keeps the objects alive for the comparison below, since the list does not own them.
        QList<std::shared_ptr<TObject>> objects;
        for (const QString &name : c.names) {
            objects.append(std::make_shared<TObject>());
            list.Put(name, objects.last().get(), false);
        }
        EXPECT_TRUE(list.SortW(c.order));
        EXPECT_EQ(namesOf(list), c.expected) << int(c.order);
        // Looking up by name works here because no case holds two names that are equal without
        // regard to case.
        for (qsizetype i = 0; i < c.names.size(); ++i) // objects travel with their names
            EXPECT_EQ(list.Get(c.names[i]), objects[i].get()) << c.names[i].toStdString();
    }
}

TEST(ObjectHashList, NumberSortOrdersNumbersAmongOtherNames)
{
    // Counting every other name as equal to any number is no ordering: the numbers
    // could come out of order. They come first, in order, and the others behind them.
    TzqObjectHashList list;
    for (const QString &name :
         {u"5"_s, u"a"_s, u"3"_s, u"b"_s, u"1"_s, u"c"_s, u"4"_s, u"d"_s, u"2"_s, u"e"_s})
        list.Put(name, nullptr, false);
    ASSERT_TRUE(list.SortW(NUMBER));
    const QStringList names = namesOf(list);
    EXPECT_EQ(names.mid(0, 5), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}));
    // The order among the names that are no numbers is not promised, so they are sorted before the
    // comparison.
    QStringList rest = names.mid(5);
    rest.sort();
    EXPECT_EQ(rest, (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}));
}

TEST(ObjectHashList, SortRefusesUnknownOrdersAndBadDates)
{
    const PinnedFormatSettings german(PinnedFormatSettings::german());
    TzqObjectHashList list;
    // The first two dates are out of order and the bad name comes behind them. A sort that
    // converted names while moving entries could have swapped those two before it failed.
    for (const QString &name : {u"02.01.2020"_s, u"01.01.2020"_s, u"no date"_s, u"03.01.2020"_s})
        list.Put(name, nullptr, false);
    const QStringList before = namesOf(list);
    // An unknown order is answered with false, whereas a name that is no date raises.
    EXPECT_FALSE(list.SortW(static_cast<TSORT_TYPE>(7)));
    EXPECT_EQ(namesOf(list), before);
    EXPECT_THROW(list.SortW(DATE), EConvertError);
    EXPECT_EQ(namesOf(list), before); // nothing moved
}

// --- TzqDictionary ---

TEST(Dictionary, GetValueFallsBackWithoutAdding)
{
    TzqDictionary<QString, Variant> d;
    d.Add(u"a"_s, Variant(1));
    EXPECT_EQ(d.GetValue(u"a"_s, Variant(0)).toInteger(), 1);
    EXPECT_EQ(d.GetValue(u"A"_s, Variant(7)).toInteger(), 7); // keys compare exactly
    EXPECT_EQ(d.Count(), 1);
    // Add does not replace the value of a present key.
    EXPECT_THROW(d.Add(u"a"_s, Variant(2)), EListError);
}

TEST(Dictionary, RenameKeyMovesTheValue)
{
    TzqDictionary<QString, qint32> d;
    d.Add(u"old"_s, 5);
    d.RenameKey(u"old"_s, u"new"_s);
    EXPECT_FALSE(d.ContainsKey(u"old"_s));
    EXPECT_EQ(d.Items(u"new"_s), 5);
    d.RenameKey(u"absent"_s, u"fresh"_s); // an absent key gives the new one the empty value
    EXPECT_EQ(d.Items(u"fresh"_s), 0);
    // Renaming a key to itself must not count as a clash with a present key, nor drop the value.
    d.RenameKey(u"new"_s, u"new"_s);
    EXPECT_EQ(d.Items(u"new"_s), 5);
    EXPECT_EQ(d.Count(), 2);
}

TEST(Dictionary, RenameOntoAPresentKeyRaisesAndLosesNothing)
{
    TzqDictionary<QString, qint32> d;
    d.Add(u"a"_s, 1);
    d.Add(u"b"_s, 2);
    // The new key has to be checked before the value is taken from the old one, or "a" would be
    // gone after the exception.
    EXPECT_THROW(d.RenameKey(u"a"_s, u"b"_s), EListError);
    EXPECT_EQ(d.Items(u"a"_s), 1);
    EXPECT_EQ(d.Items(u"b"_s), 2);
    // A present target raises even if there is nothing to move; otherwise the value of "b" would
    // be overwritten with the empty one.
    EXPECT_THROW(d.RenameKey(u"absent"_s, u"b"_s), EListError);
    EXPECT_EQ(d.Count(), 2);
}

// --- TzqObjectDictionary ---

TEST(ObjectDictionary, OwnedValuesAreFreedOnRemoveClearAndEnd)
{
    int freed = 0;
    {
        // The second argument turns ownership on.
        TzqObjectDictionary d(10, true);
        d.Add(u"a"_s, new Tracked(&freed));
        d.Add(u"b"_s, new Tracked(&freed));
        d.Add(u"nil"_s, nullptr);
        // Removing an absent key does nothing and raises nothing.
        d.Remove(u"absent"_s);
        d.Remove(u"a"_s);
        EXPECT_EQ(freed, 1);
        EXPECT_FALSE(d.ContainsKey(u"a"_s));
        d.Remove(u"nil"_s);
        EXPECT_EQ(d.Count(), 1);
        d.Clear();
        EXPECT_EQ(freed, 2);
        EXPECT_EQ(d.Count(), 0);
        // Added after the Clear, so that one object is left for the destructor to free.
        d.Add(u"c"_s, new Tracked(&freed));
    }
    EXPECT_EQ(freed, 3);
}

TEST(ObjectDictionary, ReplacingAValueOrNotOwningFreesNothing)
{
    int freed = 0;
    auto first = std::make_unique<Tracked>(&freed);
    auto second = std::make_unique<Tracked>(&freed);
    {
        TzqObjectDictionary d(0, true);
        d.Add(u"k"_s, first.get());
        // Replacing a value does not free the old one, even when the dictionary owns its objects.
        // The caller has to keep hold of it, as the unique_ptr does here.
        d.AddOrSetValue(u"k"_s, second.get());
        EXPECT_EQ(freed, 0);
        EXPECT_EQ(d.GetValue(u"K"_s, nullptr), nullptr);
        // Without this the destructor would free second, and its unique_ptr would free it again.
        d.OwnObjects = false;
    }
    {
        TzqObjectDictionary d(0, false);
        d.Add(u"k"_s, first.get());
        d.Remove(u"k"_s);
        d.Add(u"k"_s, first.get());
        d.Clear();
    }
    EXPECT_EQ(freed, 0);
}

} // namespace
} // namespace zq
