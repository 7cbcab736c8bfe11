#pragma once

#include "platform/rtl/Persistent.h"
#include "platform/rtl/StrUtils.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace zq::rtl {

// String lists, one template for UTF-16 lines (QString) and
// 8-bit lines in the ANSI code page (QByteArray). Indexes are 0-based, as
// scripts count them. Objects attached to lines are never owned. An instance is used
// by one thread at a time; change events run on the thread that changes it.

enum TDuplicates { dupIgnore, dupAccept, dupError };

// Which of the three separator characters have been set (bit per member).
enum TStringsDefine { sdDelimiter = 0x1, sdQuoteChar = 0x2, sdNameValueSeparator = 0x4 };

template <class S> struct TStringsTraits;
template <> struct TStringsTraits<QString>
{
    using Char = QChar;
};
template <> struct TStringsTraits<QByteArray>
{
    using Char = char;
};

namespace detail {

// The items of a list in blocks, so that inserting or deleting in the middle of a long list
// moves the items of one block, not of the whole list (a sorted list takes new lines at
// random places). A list that only grows at its end stays one block, a plain array.
template <class T> class BlockArray
{
public:
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T &operator[](std::size_t i) { return m_blocks.size() == 1 ? m_blocks[0][qsizetype(i)] : locate(i); }
    const T &operator[](std::size_t i) const
    {
        return m_blocks.size() == 1 ? m_blocks[0].at(qsizetype(i)) : locate(i);
    }
    void reserve(std::size_t n);
    void clear();
    void insert(std::size_t i, T &&item);
    void erase(std::size_t i);
    // Makes the items one block (for sorting), whose indexes are the list's.
    void flatten();

    // Reads the items of a binary search. Each step looks for its block only among the blocks
    // of the range that is left, so a search walks the blocks' starts once, not once a step.
    class Search
    {
    public:
        explicit Search(const BlockArray &a) : m_a(a), m_last(a.m_blocks.empty() ? 0 : a.m_blocks.size() - 1)
        {}
        const T &at(std::size_t i)
        {
            m_block = m_first == m_last ? m_first : m_a.blockAmong(i, m_first, m_last);
            return m_a.m_blocks[m_block].at(qsizetype(i - m_a.m_starts[m_block]));
        }
        // The search goes on above, or below, the item read last.
        void up() { m_first = m_block; }
        void down() { m_last = m_block; }

    private:
        const BlockArray &m_a;
        std::size_t m_first = 0;
        std::size_t m_last;
        std::size_t m_block = 0;
    };

private:
    static constexpr std::size_t Piece = 256;
    T &locate(std::size_t i)
    {
        const std::size_t b = blockOf(i);
        return m_blocks[b][qsizetype(i - m_starts[b])];
    }
    const T &locate(std::size_t i) const
    {
        const std::size_t b = blockOf(i);
        return m_blocks[b].at(qsizetype(i - m_starts[b]));
    }
    std::size_t blockOf(std::size_t i) const;
    // The block of item i, known to lie in blocks first..last.
    std::size_t blockAmong(std::size_t i, std::size_t first, std::size_t last) const
    {
        // Blocks other than a sole one are never empty: the starts rise strictly.
        const auto from = m_starts.begin() + std::ptrdiff_t(first);
        const auto to = m_starts.begin() + std::ptrdiff_t(last) + 1;
        return std::size_t(std::upper_bound(from, to, i) - m_starts.begin()) - 1;
    }
    void split(std::size_t b);
    void restart(std::size_t from);

    // A block is a QList: inserting and deleting move the items behind by memmove when the
    // items are relocatable (a line and its object are).
    std::vector<QList<T>> m_blocks;
    std::vector<std::size_t> m_starts; // index of each block's first item
    std::size_t m_size = 0;
    mutable std::size_t m_hint = 0; // the block found last (lists are mostly walked in order)
};

// A line of a list and its object.
template <class S> struct ListItem
{
    S string;
    TObject *object = nullptr;
};

} // namespace detail
} // namespace zq::rtl

template <class S>
class QTypeInfo<zq::rtl::detail::ListItem<S>>
    : public QTypeInfoMerger<zq::rtl::detail::ListItem<S>, S, zq::rtl::TObject *>
{
};

namespace zq::rtl {

template <class S> class TStringsT;

// What stands for a list on the automation side: told when it starts to refer to a list and when
// that ends (another adapter set, or the list destroyed).
template <class S> class IStringsAdapterT
{
public:
    virtual ~IStringsAdapterT() = default;
    virtual void ReferenceStrings(TStringsT<S> &Strings) = 0;
    virtual void ReleaseStrings() = 0;
};

template <class S> class TStringsT : public TPersistent
{
public:
    using Char = typename TStringsTraits<S>::Char;

    TStringsT() = default;
    TStringsT(const TStringsT &) = delete;
    TStringsT &operator=(const TStringsT &) = delete;
    // Releases the adapter.
    ~TStringsT() override;

    // --- Overridable core (abstract ones raise EAbstractError when not overridden) ---
    virtual S Get(qint32 index) const;
    virtual qint32 GetCapacity() const;
    virtual qint32 GetCount() const;
    virtual TObject *GetObject(qint32 index) const;
    virtual S GetTextStr() const;
    virtual void Put(qint32 index, const S &s);
    virtual void PutObject(qint32 index, TObject *object);
    virtual void SetCapacity(qint32 newCapacity);
    virtual void SetTextStr(const S &value);
    virtual void SetUpdateState(bool updating);
    // Locale-aware, ignoring case here; lists decide per CaseSensitive.
    virtual int CompareStrings(const S &a, const S &b) const;

    virtual qint32 Add(const S &s);
    virtual qint32 AddObject(const S &s, TObject *object);
    virtual void AddStrings(const TStringsT &strings);
    // Answers the number of lines there were.
    virtual qint32 Clear();
    virtual void Delete(qint32 index);
    virtual void Exchange(qint32 index1, qint32 index2);
    virtual qint32 IndexOf(const S &s) const;
    virtual void Insert(qint32 index, const S &s);
    virtual void InsertObject(qint32 index, const S &s, TObject *object);
    virtual void Move(qint32 curIndex, qint32 newIndex);

    // --- Non-virtual operations ---
    void Append(const S &s) { Add(s); }
    void BeginUpdate();
    void EndUpdate();
    // Copies lines, objects and the separator characters; assigning a list to itself keeps it.
    void Assign(const TStringsT &source);
    // A list of the same kind as above; any other source must assign itself (EConvertError).
    void Assign(const TPersistent &Source) override;
    QString ClassName() const override;
    bool Equals(const TStringsT &strings) const;
    // False when obj is no list of the same kind.
    bool Equals(const TObject *obj) const;
    // Virtual, so that a hashed list can answer from its index.
    virtual qint32 IndexOfName(const S &name) const;
    qint32 IndexOfObject(const TObject *object) const;
    // Adds every line, converted to UTF-16 (8-bit lines from the ANSI page); returns dest's count.
    qint32 toTStrings(TStringsT<QString> &dest) const;

    // A zero-terminated copy of Text (QString/QByteArray data are always zero-terminated).
    S GetText() const { return GetTextStr(); }
    // Text setter on a zero-terminated buffer.
    void SetText(const Char *text);

    void LoadFromFile(const QString &fileName);
    void LoadFromStream(QIODevice &stream);
    void SaveToFile(const QString &fileName) const;
    void SaveToStream(QIODevice &stream) const;

    // --- Properties ---
    qint32 Count() const { return GetCount(); }
    qint32 Capacity() const { return GetCapacity(); }
    S Strings(qint32 index) const { return Get(index); }
    void SetStrings(qint32 index, const S &s) { Put(index, s); }
    S operator[](qint32 index) const { return Get(index); }
    TObject *Objects(qint32 index) const { return GetObject(index); }
    void SetObjects(qint32 index, TObject *object) { PutObject(index, object); }
    S Names(qint32 index) const;
    S Values(const S &name) const;
    void SetValue(const S &name, const S &value);
    S ValueFromIndex(qint32 index) const;
    void SetValueFromIndex(qint32 index, const S &value);
    S Text() const { return GetTextStr(); }
    void SetText(const S &value) { SetTextStr(value); }
    S CommaText() const;
    void SetCommaText(const S &value);
    S DelimitedText() const;
    void SetDelimitedText(const S &value);
    // Reading a character that was never set sets its default: ',' '"' '='.
    Char Delimiter() const;
    void SetDelimiter(Char c);
    Char QuoteChar() const;
    void SetQuoteChar(Char c);
    Char NameValueSeparator() const;
    void SetNameValueSeparator(Char c);
    // True: DelimitedText splits at the delimiter only (blanks belong to the items) and
    // quotes only items holding the delimiter or the quote character.
    bool StrictDelimiter() const { return m_strictDelimiter; }
    void SetStrictDelimiter(bool value) { m_strictDelimiter = value; }
    int UpdateCount() const { return m_updateCount; }
    // Setting one releases the adapter before and lets the new one refer to this list.
    std::shared_ptr<IStringsAdapterT<S>> StringsAdapter() const { return m_adapter; }
    void SetStringsAdapter(std::shared_ptr<IStringsAdapterT<S>> adapter);

protected:
    // Stores the lines as the list "Strings": written when the list has lines, or when an
    // ancestor is given that is no list of this kind or holds other lines. Reading replaces the
    // lines (8-bit lists take the stored texts in the ANSI page).
    void DefineProperties(TFiler &Filer) override;
    [[noreturn]] static void IndexError(qint32 index);
    [[noreturn]] static void SortedListError();
    [[noreturn]] static void DuplicateError();
    [[noreturn]] static void AbstractError();
    S ExtractName(const S &line) const;
    // Runs body inside BeginUpdate/EndUpdate; EndUpdate also runs when body throws.
    template <class F> void WithUpdate(F &&body);

private:
    S DelimitedTextWith(Char delimiter, Char quote) const;

    mutable unsigned m_defined = 0;
    mutable Char m_delimiter{};
    mutable Char m_quoteChar{};
    mutable Char m_nameValueSeparator{};
    bool m_strictDelimiter = false;
    int m_updateCount = 0;
    int m_loadedEncoding = 0; // UTF-16 lists: the encoding LoadFromStream found, used again to save
    std::shared_ptr<IStringsAdapterT<S>> m_adapter;
};

template <class S> class TStringListT : public TStringsT<S>
{
public:
    using Base = TStringsT<S>;
    using Char = typename Base::Char;
    // Compares the lines at two indexes of list, as Delphi's TStringListSortCompare.
    using TStringListSortCompare = std::function<int(TStringListT &list, qint32 index1, qint32 index2)>;

    TStringListT() = default;
    ~TStringListT() override;
    QString ClassName() const override;

    S Get(qint32 index) const override;
    qint32 GetCapacity() const override;
    qint32 GetCount() const override;
    TObject *GetObject(qint32 index) const override;
    void Put(qint32 index, const S &s) override;
    void PutObject(qint32 index, TObject *object) override;
    void SetCapacity(qint32 newCapacity) override;
    void SetUpdateState(bool updating) override;
    int CompareStrings(const S &a, const S &b) const override;

    qint32 Add(const S &s) override;
    qint32 AddObject(const S &s, TObject *object) override;
    qint32 Clear() override;
    void Delete(qint32 index) override;
    void Exchange(qint32 index1, qint32 index2) override;
    qint32 IndexOf(const S &s) const override;
    void Insert(qint32 index, const S &s) override;
    void InsertObject(qint32 index, const S &s, TObject *object) override;
    void Move(qint32 curIndex, qint32 newIndex) override;
    // From an index of the names (kept while lines are only added at the end): a hash where the
    // locale's comparison allows one (see AnsiCompareKey), else ordered by the locale's collation
    // (see CollatedIndex); a subclass that changes CompareStrings overrides this too.
    qint32 IndexOfName(const S &name) const override;

    // Binary search; index is where s is or would be inserted.
    virtual bool Find(const S &s, qint32 &index) const;
    virtual void Sort();
    virtual void CustomSort(const TStringListSortCompare &compare);

    TDuplicates Duplicates() const { return m_duplicates; }
    void SetDuplicates(TDuplicates d) { m_duplicates = d; }
    bool Sorted() const { return m_sorted; }
    void SetSorted(bool value);
    bool CaseSensitive() const { return m_caseSensitive; }
    void SetCaseSensitive(bool value);

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    virtual void Changed();
    virtual void Changing();
    virtual void InsertItem(qint32 index, const S &s, TObject *object);

private:
    using Item = detail::ListItem<S>;
    void Grow();
    void CheckIndex(qint32 index) const;
    template <class Compare> void QuickSort(qint32 l, qint32 r, Compare &compare);

    // The first line of each name, or invalid; lines from m_namesCount on are not in it yet.
    struct NameIndex
    {
        QHash<QString, qint32> first;
        CollatedIndex collated; // in place of the hash when byCollation
        qint32 count = 0;
        bool valid = false;
        bool byCollation = false;
        bool caseSensitive = false;
        Char separator{};
    };
    bool NameKey(const S &line, Char separator, QString &key) const;
    void ForgetNames() { m_names.valid = false; }

    detail::BlockArray<Item> m_list;
    mutable NameIndex m_names;
    qint32 m_capacity = 0;
    bool m_sorted = false;
    TDuplicates m_duplicates = dupIgnore;
    bool m_caseSensitive = false;
};

extern template class TStringsT<QString>;
extern template class TStringListT<QString>;
extern template class TStringsT<QByteArray>;
extern template class TStringListT<QByteArray>;

using TStrings = TStringsT<QString>;
using TStringList = TStringListT<QString>;
using IStringsAdapter = IStringsAdapterT<QString>;

} // namespace zq::rtl
