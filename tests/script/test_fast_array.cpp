#include "platform/rtl/Exceptions.h"
#include "script/zqFastArray.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

using rtl::Variant;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Counts how often objects of it are freed.
struct Tracked : rtl::TObject
{
    explicit Tracked(int &freed) : m_freed(freed) {}
    ~Tracked() override { ++m_freed; }
    int &m_freed;
};

// A table of one or more columns filled from lists of values, one list per column.
void fill(TzqFastArray &a, const QList<QList<Variant>> &columns)
{
    a.ReDim(quint32(columns.size()), quint32(columns.first().size()));
    for (qint32 c = 0; c < columns.size(); ++c)
        for (qint32 r = 0; r < columns.at(c).size(); ++r)
            a.Put2(c, r, columns.at(c).at(r));
}

QStringList texts(const TzqFastArray &a, qint32 column)
{
    QStringList out;
    for (qint32 r = 0; r < qint32(a.Rows()); ++r)
        out << a.Get2(column, r).toString();
    return out;
}

TEST(FastArray, ReDimShapesEveryColumnAlike)
{
    TzqFastArray a;
    a.ReDim(3, 0);
    EXPECT_EQ(a.Columns(), 3u);
    EXPECT_EQ(a.Rows(), 1u);
    a.SetColumnName(1, u"B"_s);
    a.Put2(1, 0, Variant(5));
    a.ReDim(2, 4);
    EXPECT_EQ(a.GetColumnName(1), u"B");
    EXPECT_EQ(a.Get2(1, 0).toInteger(), 5);
    EXPECT_EQ(a.Rows(), 4u);
    EXPECT_TRUE(a.Get2(1, 3).isEmpty());
    a.ReDim(0, 5);
    EXPECT_EQ(a.Columns(), 0u);
    EXPECT_EQ(a.Rows(), 0u);
    EXPECT_TRUE(a.AsOleVarArray().isEmpty());
}

TEST(FastArray, ColumnsAreFoundByIndexOrExactName)
{
    TzqFastArray a;
    a.ReDim(2, 3);
    a.SetColumnName(0, u"Name"_s);
    a.SetColumnName(1, u"Amount"_s);
    EXPECT_EQ(a.GetColumnId(Variant(u"Amount"_s)), 1);
    EXPECT_EQ(a.GetColumnId(Variant(u"amount"_s)), -1);
    EXPECT_EQ(a.GetColumnId(Variant(u"x"_s)), -1);
    EXPECT_EQ(a.GetColumnId(Variant(7)), 7); // indexes are not checked
    EXPECT_EQ(a.Get3(u"Amount"_s, 2).type(), rtl::varEmpty);
    a.Put3(u"Amount"_s, 1, Variant(2.5));
    EXPECT_EQ(a.Get2(1, 1).toDouble(), 2.5);
    a.Put1(0, Variant(u"first"_s));
    EXPECT_EQ(a.Get1(0).toString(), u"first");

    // The first typed cell decides the column's type.
    EXPECT_EQ(a.GetColumnVarType(Variant(1)), rtl::varDouble);
    EXPECT_TRUE(a.IsColumnMathType(Variant(1)));
    EXPECT_FALSE(a.IsColumnMathType(Variant(0)));
    a.ReDim(3, 3);
    EXPECT_EQ(a.GetColumnVarType(Variant(2)), rtl::varUnknown);
    EXPECT_FALSE(a.IsColumnMathType(Variant(2)));

    // Outside the table is an error, not a stray cell.
    EXPECT_THROW(a.Get2(3, 0), rtl::ERangeError);
    EXPECT_THROW(a.Put2(0, 3, Variant(1)), rtl::ERangeError);
    EXPECT_THROW(a.GetColumnName(-1), rtl::ERangeError);
}

TEST(FastArray, SortOrdersTheKeyColumnAndCountsExchanges)
{
    struct Case
    {
        const char *name;
        QList<QList<Variant>> columns;
        bool singleColumn;
        qint32 exchanges;
        QList<QStringList> after;
    };
    const Case cases[] = {
        {"texts, the empty cell becoming the empty text",
         {{Variant(u"b"_s), Variant(), Variant(u"a"_s)}},
         true,
         2,
         {{u""_s, u"a"_s, u"b"_s}}},
        {"math column, the empty cell becoming 0",
         {{Variant(2), Variant(), Variant(1)}},
         false,
         2,
         {{u"0"_s, u"1"_s, u"2"_s}}},
        {"whole rows follow the key",
         {{Variant(3), Variant(1), Variant(2)}, {Variant(u"c"_s), Variant(u"a"_s), Variant(u"b"_s)}},
         false,
         2,
         {{u"1"_s, u"2"_s, u"3"_s}, {u"a"_s, u"b"_s, u"c"_s}}},
        {"single-column sort leaves the others",
         {{Variant(3), Variant(1), Variant(2)}, {Variant(u"c"_s), Variant(u"a"_s), Variant(u"b"_s)}},
         true,
         2,
         {{u"1"_s, u"2"_s, u"3"_s}, {u"c"_s, u"a"_s, u"b"_s}}},
        {"one row", {{Variant(5)}}, false, 1, {{u"5"_s}}},
        {"numbers equal within the tolerance stay apart from real differences",
         {{Variant(1.0), Variant(1.0 + 1e-17), Variant(0.5)}},
         false,
         2,
         {{u"0.5"_s, u"1"_s, u"1"_s}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TzqFastArray a;
        fill(a, c.columns);
        EXPECT_EQ(a.Sort(Variant(0), c.singleColumn), c.exchanges);
        for (qint32 k = 0; k < c.after.size(); ++k)
            EXPECT_EQ(texts(a, k), c.after.at(k));
    }

    TzqFastArray a;
    fill(a, {{Variant(2), Variant(), Variant(1)}, {Variant(u"x"_s), Variant(u"y"_s), Variant(u"z"_s)}});
    a.Sort(Variant(0), false);
    EXPECT_EQ(a.Get2(0, 0).type(), rtl::varByte);
    EXPECT_EQ(texts(a, 1), QStringList({u"y"_s, u"z"_s, u"x"_s}));
    a.Sort(Variant(1), false);
    a.Put2(1, 2, Variant(u"zz"_s)); // the flag stays through later changes
    EXPECT_EQ(a.Search(Variant(1), Variant(u"x"_s)), 0);
    EXPECT_THROW(a.Search(Variant(0), Variant(1)), rtl::Exception);
}

TEST(FastArray, SearchFindsValuesInASortedColumn)
{
    TzqFastArray a;
    fill(a, {{Variant(2), Variant(0), Variant(1)}});
    try {
        a.Search(Variant(0), Variant(2));
        ADD_FAILURE() << "searched an unsorted column";
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, u"column is not sorted");
    }
    a.Sort(Variant(0), false);
    EXPECT_EQ(a.Search(Variant(0), Variant(2)), 2);
    EXPECT_EQ(a.Search(Variant(0), Variant(2.0)), 2);
    EXPECT_EQ(a.Search(Variant(0), Variant(0)), 0);
    EXPECT_EQ(a.Search(Variant(0), Variant(5)), -1);
    EXPECT_EQ(a.Search(Variant(0), Variant(-1)), -1);

    TzqFastArray names;
    fill(names, {{Variant(u"pear"_s), Variant(u"apple"_s), Variant(u"Fig"_s), Variant(u"kiwi"_s)}});
    names.Sort(Variant(0), true);
    EXPECT_EQ(texts(names, 0), QStringList({u"Fig"_s, u"apple"_s, u"kiwi"_s, u"pear"_s}));
    EXPECT_EQ(names.Search(Variant(0), Variant(u"kiwi"_s)), 2);
    EXPECT_EQ(names.Search(Variant(0), Variant(u"fig"_s)), -1);
}

TEST(FastArray, OleArrayFormCarriesCellsByColumnAndRow)
{
    TzqFastArray a;
    fill(a, {{Variant(1), Variant(2)}, {Variant(u"a"_s), Variant(u"b"_s)}});
    a.SetColumnName(1, u"Letters"_s);
    const Variant array = a.AsOleVarArray();
    EXPECT_EQ(rtl::VarArrayHighBound(array, 1), 1);
    EXPECT_EQ(rtl::VarArrayHighBound(array, 2), 1);
    EXPECT_EQ(array.at(1, 0).toString(), u"a");

    Variant grown = rtl::VarArrayCreate({0, 2, 0, 0}, rtl::varVariant);
    grown.setAt(2, 0, Variant(u"z"_s));
    a.SetAsOleVarArray(grown);
    EXPECT_EQ(a.Columns(), 3u);
    EXPECT_EQ(a.Rows(), 1u);
    EXPECT_EQ(a.GetColumnName(1), u"Letters");
    EXPECT_EQ(a.Get2(2, 0).toString(), u"z");

    const Variant shifted = rtl::VarArrayCreate({1, 2, 0, 1}, rtl::varVariant);
    try {
        a.SetAsOleVarArray(shifted);
        ADD_FAILURE() << "an array not starting at 0 was taken";
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, u"dimension lowbound must be 0");
    }
    EXPECT_ANY_THROW(a.SetAsOleVarArray(rtl::VarArrayOf({Variant(1)})));
}

TEST(FastArray, RawFormHasItsByteLayoutAndReadsBack)
{
    TzqFastArray a;
    a.ReDim(1, 1);
    a.SetColumnName(0, u"A"_s);
    a.Put2(0, 0, Variant(qint32(5)));
    const QByteArray example = hex("1300 01000000 1300 01000000 0201 02000000 4100 0b00 0000 0300 05000000");
    EXPECT_EQ(a.AsRawByteString().toHex(' '), example.toHex(' '));

    TzqFastArray rich;
    fill(rich,
         {{Variant(3), Variant(1)}, {Variant(u"b"_s), Variant(u"a"_s)}, {Variant(2.5), Variant::Null()}});
    rich.SetColumnName(0, u"Key"_s);
    rich.Sort(Variant(0), false);
    TzqFastArray back;
    back.SetAsRawByteString(rich.AsRawByteString());
    ASSERT_EQ(back.Columns(), 3u);
    ASSERT_EQ(back.Rows(), 2u);
    EXPECT_EQ(back.GetColumnName(0), u"Key");
    EXPECT_EQ(back.Search(Variant(u"Key"_s), Variant(3)), 1);
    EXPECT_THROW(back.Search(Variant(1), Variant(u"a"_s)), rtl::Exception);
    EXPECT_EQ(back.Get2(1, 0).type(), rtl::varOleStr); // UTF-16 texts come back as OLE texts
    EXPECT_EQ(back.Get2(1, 0).toString(), u"a");
    EXPECT_EQ(back.Get2(2, 1).toDouble(), 2.5);
    EXPECT_EQ(back.Get2(2, 0).type(), rtl::varNull);
}

TEST(FastArray, RawFormWhoseCountsExceedItsBytesIsRefusedBeforeShaping)
{
    const char *forms[] = {
        "1300 ffffffff 1300 ffffffff",                         // four billion columns and rows in 12 bytes
        "1300 01000000 1300 00000010 0000 0000",               // a quarter billion rows of nothing
        "0300 ffffffff 0300 01000000",                         // a negative column count
        "1300 02000000 1300 01000000 0000 0000 0300 01000000", // ends inside column 2
    };
    for (const char *form : forms) {
        TzqFastArray a;
        a.ReDim(1, 1);
        EXPECT_THROW(a.SetAsRawByteString(hex(form)), rtl::EReadError) << form;
        EXPECT_LE(a.Columns(), 2u);
    }
}

TEST(FastArray, OwnedObjectsAreFreedOnceByClear)
{
    int freed = 0;
    {
        TzqFastArray a;
        a.ReDim(2, 2);
        a.AddObject(0, 0, new Tracked(freed));
        auto *overwritten = new Tracked(freed);
        a.AddObject(1, 1, overwritten);
        a.Put2(1, 1, Variant(u"text"_s)); // the table no longer owns it
        a.Clear();
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(a.Columns(), 0u);
        delete overwritten;
        a.ReDim(1, 1);
        a.AddObject(0, 0, new Tracked(freed));
        // An object cell leaves no reference in the raw form.
        EXPECT_EQ(a.AsRawByteString().right(2), hex("0d00"));
    }
    EXPECT_EQ(freed, 3); // the last one with the table
}

// A sort moves an owned object with its row, keyed on the objects or on another column: the
// table still frees each object once, and the rows still line up.
TEST(FastArray, SortsKeepTheObjectsTheTableOwns)
{
    const struct
    {
        const char *name;
        qint32 key;
        bool single;
    } cases[] = {{"keyed on the objects", 0, false},
                 {"keyed on the objects alone", 0, true},
                 {"keyed on another column", 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int freed = 0;
        {
            TzqFastArray a;
            a.ReDim(2, 4);
            QHash<const void *, qint32> labelOf;
            for (qint32 r = 0; r < 4; ++r) {
                auto *o = new Tracked(freed);
                a.AddObject(0, quint32(r), o);
                labelOf.insert(o, r);
                a.Put2(1, r, Variant(qint32(3 - r)));
            }
            a.Sort(Variant(c.key), c.single);
            QSet<const void *> seen;
            for (qint32 r = 0; r < 4; ++r) {
                const void *o = a.Get2(0, r).toObject();
                ASSERT_TRUE(labelOf.contains(o)) << "row " << r;
                seen.insert(o);
                if (!c.single) {
                    EXPECT_EQ(a.Get2(1, r).toInteger(), 3 - labelOf.value(o)) << "row " << r;
                }
                if (c.key == 1) {
                    EXPECT_EQ(a.Get2(1, r).toInteger(), r);
                }
            }
            EXPECT_EQ(seen.size(), 4);
            a.Clear();
            EXPECT_EQ(freed, 4);
        }
        EXPECT_EQ(freed, 4);
    }
}

} // namespace
} // namespace zq
