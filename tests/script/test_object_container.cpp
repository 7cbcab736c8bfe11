/*
 * Exercises two stores that keep things under a name: one holds values and objects and ignores
 * letter case, the other holds objects and matches names exactly. The tests turn mainly on who
 * deletes a stored object. They count destructor runs through an int that belongs to the test, and
 * compare the count after each step that removes, replaces or clears an entry. Where a step leaves
 * an object alive, the test deletes it by hand.
 */
#include "platform/rtl/Exceptions.h"
#include "script/zqObjectContainer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

using rtl::Variant;

// Adds one to the caller's int when destroyed, so that int has to outlive the object. The tests
// declare it before the container for this reason.
struct FreedCounter : rtl::TObject
{
    explicit FreedCounter(int &freed) : m_freed(freed) {}
    ~FreedCounter() override { ++m_freed; }
    int &m_freed;
};

TEST(DataObject, NamesIgnoreLetterCaseAndAreListedUpperCased)
{
    TzqDataObject data;
    data.SetProperty(u"abc"_s, Variant(5));
    EXPECT_EQ(data.GetProperty(u"ABC"_s).toInteger(), 5);
    EXPECT_TRUE(data.PropertyExists(u"aBc"_s));
    data.SetProperty(u"Abc"_s, Variant(u"six"_s)); // replaces
    EXPECT_EQ(data.Count(), 1);
    EXPECT_EQ(data.GetValue(u"abc"_s, Variant(0)).toString(), u"six");
    EXPECT_EQ(data.GetValue(u"missing"_s, Variant(7)).toInteger(), 7);
    EXPECT_TRUE(rtl::VarIsNull(data.GetProperty(u"missing"_s)));
    EXPECT_EQ(data.GetObject(u"abc"_s), nullptr);
    EXPECT_FALSE(data.IsObjectAssigned(u"abc"_s));

    rtl::TStringList list;
    // The entry put in beforehand is gone afterwards: two names come back, not three, so the call
    // replaces the list's content.
    list.Add(u"old"_s);
    data.SetProperty(u"x\u00e9"_s, Variant(1));
    data.GetPropertyList(list);
    // Sorting first keeps the index checks independent of the order in which the names are
    // delivered.
    list.SetSorted(true);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], u"ABC");
    EXPECT_EQ(list[1], u"X\u00c9");
}

TEST(DataObject, ObjectsAreFreedByTheirEntrysOwnershipRule)
{
    struct Case
    {
        const char *name;
        int how; // 0: AddObject owned, 1: AddObject not owned, 2: Objects[] write
        bool ownObjects;
        int freedByClear;
    };
    // The first two rows set the container's flag against the entry's own and the entry's wins.
    // The flag decides only for objects stored through SetObject.
    const Case cases[] = {
        {"owned", 0, false, 1},
        {"not owned", 1, true, 0},
        {"undefined, container owns", 2, true, 1},
        {"undefined, container does not own", 2, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int freed = 0;
        auto *object = new FreedCounter(freed);
        {
            TzqDataObject data;
            if (c.how == 2)
                data.SetObject(u"doc"_s, object);
            else
                data.AddObject(u"doc"_s, object, c.how == 0);
            EXPECT_TRUE(data.IsObjectAssigned(u"DOC"_s));
            EXPECT_EQ(data.GetObject(u"Doc"_s), object);
            EXPECT_TRUE(rtl::VarIsNull(data.GetProperty(u"doc"_s)));
            // Set after the object is stored, so the flag's value at the time of Clear is what
            // counts.
            data.SetOwnObjects(c.ownObjects);
            data.Clear();
            EXPECT_EQ(freed, c.freedByClear);
            EXPECT_EQ(data.Count(), 0);
        }
        EXPECT_EQ(freed, c.freedByClear); // nothing more at the end
        if (freed == 0)
            delete object;
    }

    int freed = 0;
    TzqDataObject data;
    data.AddObject(u"a"_s, new FreedCounter(freed), true);
    data.RemoveProperty(u"A"_s);
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(data.PropertyExists(u"a"_s));
    data.RemoveProperty(u"missing"_s);
    auto *kept = new FreedCounter(freed);
    data.AddObject(u"b"_s, kept, true);
    data.SetProperty(u"b"_s, Variant(1)); // a replaced entry is not freed
    EXPECT_EQ(freed, 1);
    delete kept;
}

TEST(ObjectContainer, NamesObjectsExactlyAndOwnsThem)
{
    int freed = 0;
    {
        TzqObjectContainer box;
        const QString id = box.Add(QString(), new FreedCounter(freed));
        EXPECT_EQ(id.size(), 32);
        EXPECT_TRUE(box.Exists(id));
        auto *first = new FreedCounter(freed);
        EXPECT_EQ(box.Add(u"Doc"_s, first), u"Doc");
        EXPECT_FALSE(box.Exists(u"doc"_s));
        auto *second = new FreedCounter(freed);
        try {
            // The refused object stays with the caller: it is still alive and goes in through
            // SetObject further down.
            box.Add(u"Doc"_s, second);
            ADD_FAILURE() << "a name was used twice";
        } catch (const rtl::Exception &e) {
            EXPECT_EQ(e.Message, u"object Doc already exists");
        }
        EXPECT_THROW(box.AddDataObject(u"Doc"_s), rtl::Exception);
        TzqDataObject *data = box.AddDataObject(u"Data"_s);
        data->SetProperty(u"n"_s, Variant(1));
        EXPECT_EQ(box.GetObject(u"Data"_s), data);
        EXPECT_EQ(box.GetObject(u"none"_s), nullptr);
        EXPECT_EQ(box.Count(), 3);

        rtl::TStringList names;
        box.GetItemList(names);
        EXPECT_EQ(names.Count(), 3);
        EXPECT_GE(names.IndexOf(u"Data"_s), 0);

        box.SetObject(u"Doc"_s, second); // the old one is not freed
        EXPECT_THROW(box.SetObject(u"none"_s, second), rtl::EListError);
        EXPECT_EQ(freed, 0);
        delete first;
        // The count of 2 is the first object, deleted by hand just above, plus the second, freed
        // here by its removal.
        box.Remove(u"Doc"_s);
        EXPECT_EQ(freed, 2);
        box.Remove(u"none"_s);
        box.Clear();
        EXPECT_EQ(freed, 3);
        EXPECT_EQ(box.Count(), 0);

        box.SetOwnObjects(false);
        auto *loose = new FreedCounter(freed);
        box.Add(u"loose"_s, loose);
        // Without ownership, removal drops only the entry, so the same object can be added again.
        box.Remove(u"loose"_s);
        box.Add(u"loose"_s, loose);
        box.Clear();
        EXPECT_EQ(freed, 3);
        delete loose;
    }
    EXPECT_EQ(freed, 4);
}

} // namespace
} // namespace zq
