/*
 * Gives scripts their list and stream classes, and the few Windows names that can be answered
 * here. Each library's Init hands the Definer a table of names with lambdas; when a script uses
 * such a name, the lambda takes its object and arguments from the Call, works on a C++ object and
 * puts the result back into the Call. String lists pass on to the rtl classes, TList wraps a
 * vector of addresses, and the streams wrap a Qt device. Base classes are defined before their
 * descendants, which lets TStringStream build on the memory stream. Bad indexes, closed streams
 * and failed file opens are reported by throwing rtl exceptions.
 */
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/scripter/StandardLibraries.h"
#include "platform/scripter/StdLib_p.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QThread>

namespace zq::scripter::detail {

namespace {

using rtl::Variant;

// TList: addresses of objects, never owned.
class ScriptList : public rtl::TObject
{
public:
    // Holds bare addresses in list order, and the same address may stand in it more than once.
    // Nothing here removes an entry when its object is destroyed, so whoever frees an object must
    // also take it out of the list.
    std::vector<void *> items;

    // Takes a 64-bit index so that Last can pass size - 1 on an empty list: the -1 is then
    // rejected like any other bad index instead of wrapping round. Valid indexes run from 0 to
    // size - 1; with three items, 2 passes and 3 throws.
    void check(qint64 i) const
    {
        if (i < 0 || i >= qint64(items.size()))
            throw rtl::EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
    }
};

// TStream and its kinds over a QIODevice.
class ScriptStream : public rtl::TObject
{
public:
    // Owned by the stream and freed with it. Null stands for a closed stream; the constructors
    // registered in streams() put a QBuffer or an opened QFile here before the script gets the
    // object.
    std::unique_ptr<QIODevice> dev;

    // Gives the device for reading, writing and seeking. Going through here rather than through
    // dev turns a missing device into a script error instead of a null dereference.
    QIODevice &io()
    {
        if (!dev)
            throw rtl::EStreamError(QStringLiteral("stream is closed"));
        return *dev;
    }
    // Returns the byte array inside the QBuffer, or null when the device is a file or is missing.
    // Changing the array does not move the device's position, so a caller that shortens or
    // replaces the bytes has to seek afterwards.
    QByteArray *buffer()
    {
        auto *b = qobject_cast<QBuffer *>(dev.get());
        return b ? &b->buffer() : nullptr;
    }
};
// Adds no data of its own; the separate C++ type lets DefineClass tell TMemoryStream from TStream.
// Its device is a QBuffer, which the methods registered for it rely on when they use buffer()
// without a null test.
class ScriptMemoryStream : public ScriptStream
{
};
// Derives from the memory stream so that Clear, LoadFromFile and SaveToFile apply to it as well.
// Its constructor must therefore supply a QBuffer too.
class ScriptStringStream : public ScriptMemoryStream
{
};
// Its device is a QFile, so buffer() returns null: the script can read Size, but setting it
// throws.
class ScriptFileStream : public ScriptStream
{
};

// Script text stands in for a single character: the first one counts and the rest is ignored, so
// ";," gives ";". Empty text gives the null character, which avoids reading s.at(0) out of range.
QChar charArg(const Call &c, int i)
{
    const QString s = c.ArgString(i);
    return s.isEmpty() ? QChar() : s.at(0);
}

// Makes an open buffer positioned at 0, so reading begins with the given data and writing
// overwrites it from the start.
std::unique_ptr<QBuffer> newBuffer(const QByteArray &data = {})
{
    auto b = std::make_unique<QBuffer>();
    // Has to come before open, because QBuffer refuses setData while it is open.
    b->setData(data);
    b->open(QIODevice::ReadWrite);
    return b;
}

class ClassesRoutines : public Library
{
public:
    QString LibraryName() const override { return QStringLiteral("ClassesLibrary"); }

    // The three groups can refer to each other's C++ types whatever their order, since the lambdas
    // run when a script calls them. TStrings.LoadFromStream, for example, names ScriptStream
    // although streams() comes last.
    void Init(Definer &d) override
    {
        d.UnitName(QStringLiteral("Classes"));
        d.UnitName(QStringLiteral("Contnrs"));
        strings(d);
        lists(d);
        streams(d);
    }

private:
    // Registers TStrings with what all string lists share, then TStringList with creation, sorting
    // and duplicates. No constructor is registered for TStrings itself; a script creates a
    // TStringList and uses the inherited members on it.
    static void strings(Definer &d)
    {
        using K = ResultKind;
        using S = rtl::TStrings;
        ClassDef &ts = d.DefineClass<rtl::TStrings>(QStringLiteral("TStrings"));
        // Fetches the list a call is made on and turns a missing one into a script error. Being
        // static, it can be used inside the method lambdas without a capture.
        static constexpr auto self = [](Call &c) -> S * {
            S *s = c.Self<S>();
            if (!s)
                throw rtl::EInvalidOperation(QStringLiteral("no list"));
            return s;
        };
        ts.Method(
            QStringLiteral("Add"), 1, [](Call &c) { c.SetResult(self(c)->Add(c.ArgString(0))); }, K::Integer);
        ts.Method(
            QStringLiteral("Append"), 1, [](Call &c) { self(c)->Append(c.ArgString(0)); }, K::None);
        // The object goes in as an address cast to TObject. InsertObject, IndexOfObject and the
        // Objects property use the same cast, so an object is stored and looked up in one form.
        ts.Method(
            QStringLiteral("AddObject"), 2,
            [](Call &c) {
                c.SetResult(
                    self(c)->AddObject(c.ArgString(0), static_cast<rtl::TObject *>(c.ArgObjectAddress(1))));
            },
            K::Integer);
        ts.Method(
            QStringLiteral("Insert"), 2, [](Call &c) { self(c)->Insert(c.ArgInt(0), c.ArgString(1)); },
            K::None);
        ts.Method(
            QStringLiteral("InsertObject"), 3,
            [](Call &c) {
                self(c)->InsertObject(c.ArgInt(0), c.ArgString(1),
                                      static_cast<rtl::TObject *>(c.ArgObjectAddress(2)));
            },
            K::None);
        ts.Method(
            QStringLiteral("Delete"), 1, [](Call &c) { self(c)->Delete(c.ArgInt(0)); }, K::None);
        ts.Method(
            QStringLiteral("Clear"), 0, [](Call &c) { self(c)->Clear(); }, K::None);
        ts.Method(
            QStringLiteral("Exchange"), 2, [](Call &c) { self(c)->Exchange(c.ArgInt(0), c.ArgInt(1)); },
            K::None);
        ts.Method(
            QStringLiteral("Move"), 2, [](Call &c) { self(c)->Move(c.ArgInt(0), c.ArgInt(1)); }, K::None);
        ts.Method(
              QStringLiteral("IndexOf"), 1, [](Call &c) { c.SetResult(self(c)->IndexOf(c.ArgString(0))); },
              K::Integer)
            .PlainRead();
        ts.Method(
              QStringLiteral("IndexOfName"), 1,
              [](Call &c) { c.SetResult(self(c)->IndexOfName(c.ArgString(0))); }, K::Integer)
            .PlainRead();
        ts.Method(
            QStringLiteral("IndexOfObject"), 1,
            [](Call &c) {
                c.SetResult(self(c)->IndexOfObject(static_cast<rtl::TObject *>(c.ArgObjectAddress(0))));
            },
            K::Integer);
        // Without a usable source list the call does nothing, while Assign below empties the
        // target in that case.
        ts.Method(
            QStringLiteral("AddStrings"), 1,
            [](Call &c) {
                if (S *other = c.ArgObject<S>(0))
                    self(c)->AddStrings(*other);
            },
            K::None);
        // Assigning no list counts as assigning an empty one, so the old content goes either way.
        ts.Method(
            QStringLiteral("Assign"), 1,
            [](Call &c) {
                if (S *other = c.ArgObject<S>(0))
                    self(c)->Assign(*other);
                else
                    self(c)->Clear();
            },
            K::None);
        // A missing argument compares as unequal. The test on other comes first, so the null
        // pointer is not dereferenced.
        ts.Method(
            QStringLiteral("Equals"), 1,
            [](Call &c) {
                S *other = c.ArgObject<S>(0);
                c.SetResult(other && self(c)->Equals(*other));
            },
            K::Boolean);
        ts.Method(
            QStringLiteral("BeginUpdate"), 0, [](Call &c) { self(c)->BeginUpdate(); }, K::None);
        ts.Method(
            QStringLiteral("EndUpdate"), 0, [](Call &c) { self(c)->EndUpdate(); }, K::None);
        ts.Method(
            QStringLiteral("LoadFromFile"), 1,
            [](Call &c) {
                QString name = c.ArgString(0);
                // Scripts may write paths with backslashes, which are ordinary file-name
                // characters on systems that separate folders with "/". "data\list.txt" is thus
                // opened as "data/list.txt"; the other file routines here do the same.
                name.replace(u'\\', u'/');
                self(c)->LoadFromFile(name);
            },
            K::None);
        ts.Method(
            QStringLiteral("SaveToFile"), 1,
            [](Call &c) {
                QString name = c.ArgString(0);
                name.replace(u'\\', u'/');
                self(c)->SaveToFile(name);
            },
            K::None);
        ts.Method(
            QStringLiteral("LoadFromStream"), 1,
            [](Call &c) {
                // Hands the stream's own device to the list, so both share one position. A null
                // argument is skipped, whereas a stream without a device throws from io().
                if (ScriptStream *s = c.ArgObject<ScriptStream>(0))
                    self(c)->LoadFromStream(s->io());
            },
            K::None);
        ts.Method(
            QStringLiteral("SaveToStream"), 1,
            [](Call &c) {
                if (ScriptStream *s = c.ArgObject<ScriptStream>(0))
                    self(c)->SaveToStream(s->io());
            },
            K::None);
        ts.Property(QStringLiteral("Count"), K::Integer, [](Call &c) { c.SetResult(self(c)->Count()); });
        ts.Property(
            QStringLiteral("Capacity"), K::Integer, [](Call &c) { c.SetResult(self(c)->Capacity()); },
            [](Call &c) { self(c)->SetCapacity(c.ArgInt(0)); });
        // For an indexed property the index arrives as argument 0 and the new value as argument 1;
        // a setter without an index, such as that of Text, finds its value in argument 0. Mixing
        // the two up would store the index as the value.
        ts.Property(
              QStringLiteral("Strings"), K::Text, [](Call &c) { c.SetResult(self(c)->Strings(c.ArgInt(0))); },
              [](Call &c) { self(c)->SetStrings(c.ArgInt(0), c.ArgString(1)); }, 1)
            .Default();
        ts.Property(
            QStringLiteral("Objects"), K::Object,
            [](Call &c) { c.SetResultObjectAddress(self(c)->Objects(c.ArgInt(0))); },
            [](Call &c) {
                self(c)->SetObjects(c.ArgInt(0), static_cast<rtl::TObject *>(c.ArgObjectAddress(1)));
            },
            1);
        ts.Property(
            QStringLiteral("Names"), K::Text, [](Call &c) { c.SetResult(self(c)->Names(c.ArgInt(0))); }, {},
            1);
        // Indexed by name rather than by number, hence the text argument at position 0 in both
        // getter and setter.
        ts.Property(
            QStringLiteral("Values"), K::Text, [](Call &c) { c.SetResult(self(c)->Values(c.ArgString(0))); },
            [](Call &c) { self(c)->SetValue(c.ArgString(0), c.ArgString(1)); }, 1);
        ts.Property(
            QStringLiteral("ValueFromIndex"), K::Text,
            [](Call &c) { c.SetResult(self(c)->ValueFromIndex(c.ArgInt(0))); },
            [](Call &c) { self(c)->SetValueFromIndex(c.ArgInt(0), c.ArgString(1)); }, 1);
        ts.Property(
            QStringLiteral("Text"), K::Text, [](Call &c) { c.SetResult(self(c)->Text()); },
            [](Call &c) { self(c)->SetText(c.ArgString(0)); });
        ts.Property(
            QStringLiteral("CommaText"), K::Text, [](Call &c) { c.SetResult(self(c)->CommaText()); },
            [](Call &c) { self(c)->SetCommaText(c.ArgString(0)); });
        ts.Property(
            QStringLiteral("DelimitedText"), K::Text, [](Call &c) { c.SetResult(self(c)->DelimitedText()); },
            [](Call &c) { self(c)->SetDelimitedText(c.ArgString(0)); });
        // Scripts see the character as text: the getter widens it to a string, and the setter
        // narrows it through charArg. QuoteChar and NameValueSeparator follow the same pattern.
        ts.Property(
            QStringLiteral("Delimiter"), K::Text, [](Call &c) { c.SetResult(QString(self(c)->Delimiter())); },
            [](Call &c) { self(c)->SetDelimiter(charArg(c, 0)); });
        ts.Property(
            QStringLiteral("StrictDelimiter"), K::Boolean,
            [](Call &c) { c.SetResult(self(c)->StrictDelimiter()); },
            [](Call &c) { self(c)->SetStrictDelimiter(c.ArgBool(0)); });
        ts.Property(
            QStringLiteral("QuoteChar"), K::Text, [](Call &c) { c.SetResult(QString(self(c)->QuoteChar())); },
            [](Call &c) { self(c)->SetQuoteChar(charArg(c, 0)); });
        ts.Property(
            QStringLiteral("NameValueSeparator"), K::Text,
            [](Call &c) { c.SetResult(QString(self(c)->NameValueSeparator())); },
            [](Call &c) { self(c)->SetNameValueSeparator(charArg(c, 0)); });

        using L = rtl::TStringList;
        ClassDef &sl = d.DefineClass<L, rtl::TStrings>(QStringLiteral("TStringList"));
        sl.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new L); });
        // Same guard as self, but typed for TStringList, because Find, Sort and the properties
        // below are not reached through TStrings.
        static constexpr auto list = [](Call &c) -> L * {
            L *l = c.Self<L>();
            if (!l)
                throw rtl::EInvalidOperation(QStringLiteral("no list"));
            return l;
        };
        sl.Method(
              QStringLiteral("Find"), 2,
              [](Call &c) {
                  qint32 index = 0;
                  const bool found = list(c)->Find(c.ArgString(0), index);
                  // The position is written back to the script's second argument whether or not
                  // the text was found, which is why that argument is declared by reference. The
                  // function result alone tells the two cases apart.
                  c.SetArg(1, index);
                  c.SetResult(found);
              },
              K::Boolean)
            .ByRef({1});
        sl.Method(
            QStringLiteral("Sort"), 0, [](Call &c) { list(c)->Sort(); }, K::None);
        sl.Property(
            QStringLiteral("Sorted"), K::Boolean, [](Call &c) { c.SetResult(list(c)->Sorted()); },
            [](Call &c) { list(c)->SetSorted(c.ArgBool(0)); });
        sl.Property(
            QStringLiteral("Duplicates"), K::Integer,
            [](Call &c) { c.SetResult(qint32(list(c)->Duplicates())); },
            [](Call &c) {
                // Scripts pass a plain integer, so it is checked before the cast to the
                // enumeration: 0, 1 and 2 are accepted, and 3 or -1 raises a range error with the
                // list unchanged.
                const qint32 v = c.ArgInt(0);
                if (v < 0 || v > 2)
                    throw rtl::ERangeError(QStringLiteral("Range check error"));
                list(c)->SetDuplicates(rtl::TDuplicates(v));
            });
        sl.Property(
            QStringLiteral("CaseSensitive"), K::Boolean,
            [](Call &c) { c.SetResult(list(c)->CaseSensitive()); },
            [](Call &c) { list(c)->SetCaseSensitive(c.ArgBool(0)); });
        d.Constant(QStringLiteral("dupIgnore"), qint32(rtl::dupIgnore));
        d.Constant(QStringLiteral("dupAccept"), qint32(rtl::dupAccept));
        d.Constant(QStringLiteral("dupError"), qint32(rtl::dupError));
    }

    // Registers TList over ScriptList. Entries are compared and moved as addresses; no method here
    // looks into an object or frees it.
    static void lists(Definer &d)
    {
        using K = ResultKind;
        ClassDef &tl = d.DefineClass<ScriptList>(QStringLiteral("TList"));
        static constexpr auto self = [](Call &c) -> ScriptList * {
            ScriptList *l = c.Self<ScriptList>();
            if (!l)
                throw rtl::EInvalidOperation(QStringLiteral("no list"));
            return l;
        };
        tl.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new ScriptList); });
        tl.Method(
            QStringLiteral("Add"), 1,
            [](Call &c) {
                ScriptList *l = self(c);
                l->items.push_back(c.ArgObjectAddress(0));
                // The new item is last, so its index is the new size less one: the first Add
                // returns 0.
                c.SetResult(qint32(l->items.size() - 1));
            },
            K::Integer);
        tl.Method(
            QStringLiteral("Insert"), 2,
            [](Call &c) {
                ScriptList *l = self(c);
                const qint32 i = c.ArgInt(0);
                // An insert position may equal the size, which appends, but check() would reject
                // that value. It is therefore called just for positions outside 0 to size, where
                // it is certain to throw: with three items, 3 appends and 4 is an error.
                if (i < 0 || i > qint32(l->items.size()))
                    l->check(i);
                l->items.insert(l->items.begin() + i, c.ArgObjectAddress(1));
            },
            K::None);
        tl.Method(
            QStringLiteral("Delete"), 1,
            [](Call &c) {
                ScriptList *l = self(c);
                const qint32 i = c.ArgInt(0);
                // Must precede the erase, since erasing at an iterator outside the vector is
                // undefined behaviour.
                l->check(i);
                l->items.erase(l->items.begin() + i);
            },
            K::None);
        tl.Method(
            QStringLiteral("Remove"), 1,
            [](Call &c) {
                ScriptList *l = self(c);
                // Finds the first entry with this address; later duplicates stay in the list. The
                // result is the index it had, or -1 if there was none.
                const auto it = std::find(l->items.begin(), l->items.end(), c.ArgObjectAddress(0));
                if (it == l->items.end()) {
                    c.SetResult(qint32(-1));
                    return;
                }
                // The index is worked out before the erase, because erasing invalidates the
                // iterator.
                c.SetResult(qint32(it - l->items.begin()));
                l->items.erase(it);
            },
            K::Integer);
        tl.Method(
            QStringLiteral("IndexOf"), 1,
            [](Call &c) {
                ScriptList *l = self(c);
                const auto it = std::find(l->items.begin(), l->items.end(), c.ArgObjectAddress(0));
                c.SetResult(it == l->items.end() ? qint32(-1) : qint32(it - l->items.begin()));
            },
            K::Integer);
        tl.Method(
            QStringLiteral("Exchange"), 2,
            [](Call &c) {
                ScriptList *l = self(c);
                // Both indexes are checked before anything is swapped, so a bad second index
                // leaves the list as it was.
                l->check(c.ArgInt(0));
                l->check(c.ArgInt(1));
                std::swap(l->items[size_t(c.ArgInt(0))], l->items[size_t(c.ArgInt(1))]);
            },
            K::None);
        tl.Method(
            QStringLiteral("Clear"), 0, [](Call &c) { self(c)->items.clear(); }, K::None);
        tl.Method(
            QStringLiteral("First"), 0,
            [](Call &c) {
                ScriptList *l = self(c);
                // On an empty list index 0 is already out of bounds, so this throws before front()
                // is called, which needs at least one item.
                l->check(0);
                c.SetResultObjectAddress(l->items.front());
            },
            K::Object);
        tl.Method(
            QStringLiteral("Last"), 0,
            [](Call &c) {
                ScriptList *l = self(c);
                // With no items this checks -1 and reports it as the bad index; otherwise it
                // passes.
                l->check(qint64(l->items.size()) - 1);
                c.SetResultObjectAddress(l->items.back());
            },
            K::Object);
        tl.Property(QStringLiteral("Count"), K::Integer,
                    [](Call &c) { c.SetResult(qint32(self(c)->items.size())); });
        // Reading and writing both demand an existing index, so assigning to Items cannot lengthen
        // the list; Add and Insert do that. Overwriting an entry leaves the object it pointed to
        // alone.
        tl.Property(
              QStringLiteral("Items"), K::Object,
              [](Call &c) {
                  ScriptList *l = self(c);
                  l->check(c.ArgInt(0));
                  c.SetResultObjectAddress(l->items[size_t(c.ArgInt(0))]);
              },
              [](Call &c) {
                  ScriptList *l = self(c);
                  l->check(c.ArgInt(0));
                  l->items[size_t(c.ArgInt(0))] = c.ArgObjectAddress(1);
              },
              1)
            .Default();
    }

    // Registers the stream classes. Whatever works on any QIODevice sits on TStream, and whatever
    // needs the bytes in memory sits on TMemoryStream and is shared by TStringStream.
    static void streams(Definer &d)
    {
        using K = ResultKind;
        ClassDef &ts = d.DefineClass<ScriptStream>(QStringLiteral("TStream"));
        static constexpr auto self = [](Call &c) -> ScriptStream * {
            ScriptStream *s = c.Self<ScriptStream>();
            if (!s)
                throw rtl::EInvalidOperation(QStringLiteral("no stream"));
            return s;
        };
        ts.Property(
            QStringLiteral("Size"), K::Int64,
            [](Call &c) { c.SetResult(Variant(qint64(self(c)->io().size()))); },
            [](Call &c) {
                ScriptStream *s = self(c);
                // Resizing is done on the byte array itself, so it works for memory and string
                // streams; a file stream yields null and gets the error.
                QByteArray *b = s->buffer();
                if (!b)
                    throw rtl::EStreamError(QStringLiteral("the stream's size cannot be set"));
                const qint64 n = c.ArgInt64(0);
                // Limits a stream to 1 GiB (1 << 30 bytes), so that a wrong number in a script
                // ends in a stream error and not in a huge allocation.
                if (n < 0 || n > (qint64(1) << 30))
                    throw rtl::EStreamError(QStringLiteral("invalid stream size"));
                b->resize(qsizetype(n));
                // Shrinking can leave the position beyond the end, so it is pulled back: at
                // position 10, a new size of 4 moves it to 4. A position still inside the data is
                // kept.
                if (s->io().pos() > n)
                    s->io().seek(n);
            });
        ts.Property(
            QStringLiteral("Position"), K::Int64,
            [](Call &c) { c.SetResult(Variant(qint64(self(c)->io().pos()))); },
            [](Call &c) { self(c)->io().seek(std::max<qint64>(0, c.ArgInt64(0))); });
        ts.Method(
            QStringLiteral("Seek"), 2,
            [](Call &c) {
                QIODevice &io = self(c)->io();
                const qint64 off = c.ArgInt64(0);
                const int origin = c.ArgInt(1);
                // Origin 1 counts from the current position and 2 from the end; any other value
                // counts from the start. In a 10-byte stream, offset -3 with origin 2 gives 7.
                const qint64 pos = origin == 1 ? io.pos() + off : (origin == 2 ? io.size() + off : off);
                // A target before the start is clamped to 0: offset -5 from position 2 would be
                // -3. The result is read back from the device, so it shows where the stream really
                // stands.
                io.seek(std::max<qint64>(0, pos));
                c.SetResult(Variant(qint64(io.pos())));
            },
            K::Int64);
        ts.Method(
            QStringLiteral("CopyFrom"), 2,
            [](Call &c) {
                QIODevice &to = self(c)->io();
                ScriptStream *src = c.ArgObject<ScriptStream>(0);
                if (!src)
                    throw rtl::EStreamError(QStringLiteral("no source stream"));
                QIODevice &from = src->io();
                // A count of 0 means the whole source: it is rewound and its full size is taken,
                // wherever it stood. Any other count reads on from the source's current position.
                qint64 count = c.ArgInt64(1);
                if (count == 0) {
                    from.seek(0);
                    count = from.size();
                }
                const QByteArray data = from.read(count);
                // The data is read in full before anything is written, so a source that is too
                // short raises the error with the target untouched. Asking for 8 bytes when 5 are
                // left fails instead of copying 5.
                if (data.size() != count)
                    throw rtl::EReadError(QStringLiteral("Stream read error"));
                to.write(data);
                c.SetResult(Variant(qint64(data.size())));
            },
            K::Int64);
        ts.Method(
            QStringLiteral("ReadString"), 1,
            [](Call &c) {
                // The argument counts bytes, not characters, as the stream holds ANSI text. A
                // negative count reads nothing, and near the end the result is just shorter,
                // without an error.
                c.SetResult(rtl::AnsiToUnicode(self(c)->io().read(std::max<qint64>(0, c.ArgInt64(0)))));
            },
            K::Text);
        // Writes the converted bytes alone, with no length or end mark, so whoever reads them back
        // with ReadString has to know the byte count.
        ts.Method(
            QStringLiteral("WriteString"), 1,
            [](Call &c) { self(c)->io().write(rtl::UnicodeToAnsi(c.ArgString(0))); }, K::None);

        ClassDef &ms = d.DefineClass<ScriptMemoryStream, ScriptStream>(QStringLiteral("TMemoryStream"));
        ms.Constructor(QStringLiteral("Create"), 0, [](Call &c) {
            auto *s = new ScriptMemoryStream;
            s->dev = newBuffer();
            c.SetResultObject(s);
        });
        ms.Method(
            QStringLiteral("Clear"), 0,
            [](Call &c) {
                ScriptStream *s = self(c);
                // Emptying the array leaves the position where it was, so the seek has to follow;
                // later writes then start at 0.
                s->buffer()->clear();
                s->io().seek(0);
            },
            K::None);
        ms.Method(
            QStringLiteral("LoadFromFile"), 1,
            [](Call &c) {
                QString name = c.ArgString(0);
                name.replace(u'\\', u'/');
                QFile f(name);
                if (!f.open(QIODevice::ReadOnly))
                    throw rtl::EFOpenError(
                        QStringLiteral("Cannot open file \"%1\". %2").arg(name, f.errorString()));
                // The file is opened first, so a failed open keeps the old content. The bytes are
                // replaced through the array because the QBuffer is open and would refuse setData,
                // and the position then returns to the start.
                ScriptStream *s = self(c);
                *s->buffer() = f.readAll();
                s->io().seek(0);
            },
            K::None);
        ms.Method(
            QStringLiteral("SaveToFile"), 1,
            [](Call &c) {
                QString name = c.ArgString(0);
                name.replace(u'\\', u'/');
                QFile f(name);
                if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    throw rtl::EFCreateError(
                        QStringLiteral("Cannot create file \"%1\". %2").arg(name, f.errorString()));
                // Writes the whole array whatever the current position is, and leaves that
                // position unchanged.
                f.write(*self(c)->buffer());
            },
            K::None);

        ClassDef &ss = d.DefineClass<ScriptStringStream, ScriptMemoryStream>(QStringLiteral("TStringStream"));
        // The initial text is optional, so the argument count is tested before argument 0 is read;
        // without it the stream starts empty. The text is kept as ANSI bytes, and the position
        // starts at 0, before the text.
        ss.Constructor(QStringLiteral("Create"), 1, [](Call &c) {
              auto *s = new ScriptStringStream;
              s->dev = newBuffer(c.ArgCount() > 0 ? rtl::UnicodeToAnsi(c.ArgString(0)) : QByteArray());
              c.SetResultObject(s);
          }).Optional(1);
        // Returns the full content regardless of the position, and does not move it.
        ss.Property(QStringLiteral("DataString"), K::Text,
                    [](Call &c) { c.SetResult(rtl::AnsiToUnicode(*self(c)->buffer())); });

        ClassDef &fs = d.DefineClass<ScriptFileStream, ScriptStream>(QStringLiteral("TFileStream"));
        fs.Constructor(QStringLiteral("Create"), 2, [](Call &c) {
            QString name = c.ArgString(0);
            name.replace(u'\\', u'/');
            // fmCreate is tested first because its low two bits are 0 and would otherwise read as
            // fmOpenRead. The sharing bits fall outside both masks and have no effect here:
            // fmOpenReadWrite with fmShareDenyNone is 0x42, and 0x42 & 3 is 2, read and write.
            const qint32 mode = c.ArgInt(1);
            auto file = std::make_unique<QFile>(name);
            QIODevice::OpenMode om;
            if ((mode & 0xFF00) == 0xFF00)
                om = QIODevice::ReadWrite | QIODevice::Truncate;
            else if ((mode & 3) == 1)
                om = QIODevice::WriteOnly;
            else if ((mode & 3) == 2)
                om = QIODevice::ReadWrite;
            else
                om = QIODevice::ReadOnly;
            // The stream object is made after the file has opened, so on failure the unique_ptr
            // frees the QFile and the script gets an exception, not a half-built stream. The
            // exception type tells a failed creation from a failed open.
            if (!file->open(om)) {
                if ((mode & 0xFF00) == 0xFF00)
                    throw rtl::EFCreateError(
                        QStringLiteral("Cannot create file \"%1\". %2").arg(name, file->errorString()));
                throw rtl::EFOpenError(
                    QStringLiteral("Cannot open file \"%1\". %2").arg(name, file->errorString()));
            }
            auto *s = new ScriptFileStream;
            s->dev = std::move(file);
            c.SetResultObject(s);
        });
        // These numbers are a contract with the code above: the fm values are picked apart by the
        // constructor's masks, and the so values are the origins that Seek compares with 1 and 2.
        // Change them together.
        const std::pair<const char *, int> modes[] = {
            {"fmCreate", 0xFF00},       {"fmOpenRead", 0},         {"fmOpenWrite", 1},
            {"fmOpenReadWrite", 2},     {"fmShareCompat", 0},      {"fmShareExclusive", 0x10},
            {"fmShareDenyWrite", 0x20}, {"fmShareDenyRead", 0x30}, {"fmShareDenyNone", 0x40},
            {"soFromBeginning", 0},     {"soFromCurrent", 1},      {"soFromEnd", 2},
            {"soBeginning", 0},         {"soCurrent", 1},          {"soEnd", 2},
        };
        for (const auto &[name, value] : modes)
            d.Constant(QLatin1String(name), qint32(value));
    }
};

// Registers Windows names in two ways: as unavailable, with a reason for the script's author, or
// as working globals where Qt can supply the answer.
class WindowsRoutines : public Library
{
public:
    QString LibraryName() const override { return QStringLiteral("WindowsLibrary"); }

    void Init(Definer &d) override
    {
        d.UnitName(QStringLiteral("Windows"));
        d.UnitName(QStringLiteral("Messages"));
        // Routines of the Windows interface that have no counterpart on this system: a script
        // naming one fails to compile with a clear reason instead of failing while it runs.
        const char *const unavailable[] = {
            "MessageBox",
            "MessageBoxA",
            "MessageBoxW",
            "FindWindow",
            "FindWindowEx",
            "SendMessage",
            "PostMessage",
            "GetWindowText",
            "SetWindowText",
            "ShowWindow",
            "SetForegroundWindow",
            "GetForegroundWindow",
            "GetDesktopWindow",
            "WinExec",
            "CreateProcess",
            "TerminateProcess",
            "OpenProcess",
            "LoadLibrary",
            "FreeLibrary",
            "GetProcAddress",
            "GetWindowsDirectory",
            "GetSystemDirectory",
            "RegOpenKeyEx",
            "RegQueryValueEx",
            "RegSetValueEx",
            "RegCloseKey",
            "RegCreateKeyEx",
            "RegDeleteKey",
            "GetModuleHandle",
            "GetModuleFileName",
            "SetCursorPos",
            "GetCursorPos",
            "keybd_event",
            "mouse_event",
            "GetDC",
            "ReleaseDC",
            "GetVersionEx",
            "GetDriveType",
            "GetLogicalDrives",
            "GetVolumeInformation",
            "CoInitialize",
            "CoUninitialize",
            "CreateOleObject",
            "GetActiveOleObject",
            "OutputDebugString",
            "GetLastError",
            "SetLastError",
            "GetShortPathName",
        };
        // The text is the reason given for each name. A routine belongs either in the table or
        // among the globals below; the two that can be answered here are left out of the table.
        for (const char *name : unavailable)
            d.Unavailable(QLatin1String(name), QStringLiteral("a Windows routine"));
        ClassDef &g = d.Globals();
        // The id is unsigned 32-bit, so the result is declared Int64: a value above 2147483647
        // would not fit a signed 32-bit integer.
        g.Method(
            QStringLiteral("GetCurrentProcessId"), 0,
            [](Call &c) { c.SetResult(Variant(quint32(QCoreApplication::applicationPid()))); },
            ResultKind::Int64);
        // Qt returns the thread id as an opaque handle, so it goes through quintptr to become a
        // number. It may be pointer-sized, hence the 64-bit result.
        g.Method(
            QStringLiteral("GetCurrentThreadId"), 0,
            [](Call &c) { c.SetResult(Variant(quint64(quintptr(QThread::currentThreadId())))); },
            ResultKind::Int64);
        d.Constant(QStringLiteral("MAX_PATH"), qint32(4096));
        // Passed as an unsigned value in a Variant, because as a qint32 the same bits would read
        // as -1.
        d.Constant(QStringLiteral("INFINITE"), Variant(quint32(0xFFFFFFFF)));
    }
};

} // namespace

} // namespace zq::scripter::detail

namespace zq::scripter {

// The implementing class is in an unnamed namespace, so other files obtain it through this
// function as a plain Library, which the caller then owns.
std::unique_ptr<Library> ClassesLibrary()
{
    return std::make_unique<detail::ClassesRoutines>();
}

std::unique_ptr<Library> WindowsLibrary()
{
    return std::make_unique<detail::WindowsRoutines>();
}

} // namespace zq::scripter
