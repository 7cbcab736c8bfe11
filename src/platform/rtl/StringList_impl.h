/*
 * Implements string lists on top of a block-wise array. TStringsT builds text, name/value,
 * delimited and stream operations out of a few virtual calls such as Get, Add, Clear and Delete,
 * so a subclass supplies storage and inherits the rest. TStringListT is that storage: it keeps
 * line and object pairs in a BlockArray, optionally sorted, and finds names through an index built
 * on demand. Compound changes run between BeginUpdate and EndUpdate, which reduces their change
 * events to one pair. Code that alters lines must call Changing first, drop or keep the name index
 * deliberately, and call Changed last.
 */
#pragma once

// Template bodies of the string lists. Included only by StringList.cpp, which
// instantiates them for QString and QByteArray.

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

#include <QtCore/QFile>
#include <QtCore/QIODevice>
#include <QtCore/QStringDecoder>
#include <QtCore/QStringEncoder>

#include <algorithm>
#include <type_traits>
#include <utility>

namespace zq::rtl {

namespace detail {

inline unsigned unit(QChar c)
{
    return c.unicode();
}
inline unsigned unit(char c)
{
    // The cast keeps bytes from 0x80 up in 128..255 where char is signed, so range checks treat
    // both line types alike.
    return static_cast<unsigned char>(c);
}

template <class S> typename TStringsTraits<S>::Char ascii(char c)
{
    if constexpr (std::is_same_v<S, QString>)
        return QChar(QLatin1Char(c));
    else
        return c;
}

inline QString toUnicode(const QString &s)
{
    return s;
}
inline QString toUnicode(const QByteArray &s)
{
    return AnsiToUnicode(s);
}

// A text as a line of a list: 8-bit lines in the ANSI page.
template <class S> S fromUnicode(const QString &s)
{
    if constexpr (std::is_same_v<S, QString>)
        return s;
    else
        return UnicodeToAnsi(s);
}

// Encodings of UTF-16 lists in files.
enum { EncAnsi = 0, EncUtf8 = 1, EncUtf16LE = 2, EncUtf16BE = 3 };

// UTF-16 lists: a byte-order mark chooses UTF-8 or UTF-16, anything else is ANSI.
inline QString decodeFile(const QByteArray &bytes, int &encoding)
{
    // The three-byte mark is cut off before decoding and comes back in encodeFile, so it never
    // shows up in the first line.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = EncUtf8;
        return QString::fromUtf8(bytes.mid(3));
    }
    // FF FE means little-endian and FE FF big-endian. The match proves there are at least two
    // bytes, so dropping two is valid even when nothing follows.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool le = bytes.at(0) == '\xFF';
        encoding = le ? EncUtf16LE : EncUtf16BE;
        QStringDecoder dec(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return dec.decode(QByteArrayView(bytes).sliced(2));
    }
    encoding = EncAnsi;
    return AnsiToUnicode(bytes);
}

inline QByteArray encodeFile(const QString &text, int encoding)
{
    switch (encoding) {
    case EncUtf8:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case EncUtf16LE:
    case EncUtf16BE: {
        const bool le = encoding == EncUtf16LE;
        QStringEncoder enc(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        // The encoder is created without the option to write a mark, so the mark is put in front
        // by hand.
        return QByteArray(le ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(enc.encode(text));
    }
    // Also the case of a list that was never loaded, since m_loadedEncoding starts at 0, which is
    // EncAnsi.
    default:
        return UnicodeToAnsi(text);
    }
}

// ---------------------------------------------------------------- BlockArray

template <class T> void BlockArray<T>::reserve(std::size_t n)
{
    // Only a plain array has room to set aside.
    if (m_blocks.size() > 1)
        return;
    // A block and its start are created together: m_starts must have one entry for each block, and
    // the first start is 0.
    if (m_blocks.empty()) {
        m_blocks.emplace_back();
        m_starts.push_back(0);
    }
    QList<T> &block = m_blocks[0];
    if (qsizetype(n) <= block.capacity())
        return;
    // QList::reserve would copy the items; a new list takes them over instead.
    QList<T> bigger;
    bigger.reserve(qsizetype(n));
    bigger.append(std::move(block));
    block = std::move(bigger);
}

template <class T> void BlockArray<T>::clear()
{
    m_blocks.clear();
    m_starts.clear();
    m_size = 0;
    m_hint = 0;
}

// Tries the block found last, then searches the starts. With starts 0, 256, 512, item 300 lies
// before 512, the first greater start, so it is in block 1. Needs i below m_size and at least one
// block. It writes m_hint although it is const, so even plain reads must not run on two threads at
// once.
template <class T> std::size_t BlockArray<T>::blockOf(std::size_t i) const
{
    const std::size_t h = m_hint;
    if (h < m_blocks.size() && i >= m_starts[h] && i - m_starts[h] < std::size_t(m_blocks[h].size()))
        return h;
    m_hint = blockAmong(i, 0, m_starts.size() - 1);
    return m_hint;
}

// Recomputes the starts from block from onwards, each out of the one before it; the starts below
// from must already be right. The hint goes back to 0 because the blocks may have been renumbered.
template <class T> void BlockArray<T>::restart(std::size_t from)
{
    m_starts.resize(m_blocks.size());
    for (std::size_t k = from; k < m_blocks.size(); ++k)
        m_starts[k] = k == 0 ? 0 : m_starts[k - 1] + std::size_t(m_blocks[k - 1].size());
    m_hint = 0;
}

// Replaces block b by pieces of 256 items: 600 items become blocks of 256, 256 and 88. The
// division rounds up, so the rest gets a block of its own and no piece is empty, which blockAmong
// relies on.
template <class T> void BlockArray<T>::split(std::size_t b)
{
    QList<T> whole = std::move(m_blocks[b]);
    const std::size_t n = std::size_t(whole.size());
    std::vector<QList<T>> parts((n + Piece - 1) / Piece);
    for (std::size_t p = 0; p < parts.size(); ++p) {
        // Room for twice the piece lets a block take further lines without being reallocated at
        // once.
        parts[p].reserve(2 * Piece);
        for (std::size_t k = p * Piece; k < std::min(n, (p + 1) * Piece); ++k)
            parts[p].append(std::move(whole[qsizetype(k)]));
    }
    m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(b));
    m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(b), std::make_move_iterator(parts.begin()),
                    std::make_move_iterator(parts.end()));
    restart(b);
}

template <class T> void BlockArray<T>::insert(std::size_t i, T &&item)
{
    if (m_blocks.empty()) {
        m_blocks.emplace_back();
        m_starts.push_back(0);
    }
    // An index equal to the size lies in no block, so appending picks the last block without a
    // search.
    std::size_t b = i == m_size ? m_blocks.size() - 1 : blockOf(i);
    // A long block is cut up before a line goes into its middle; the end of a block takes it as is.
    const std::size_t size = std::size_t(m_blocks[b].size());
    // Cuts only when more than 256 items would have to move. In a block of 600, inserting at 100
    // cuts it up, while inserting at 400 moves 200 items and leaves it whole.
    if (size >= 2 * Piece && i - m_starts[b] + Piece < size) {
        split(b);
        b = i == m_size ? m_blocks.size() - 1 : blockOf(i);
    }
    QList<T> &block = m_blocks[b];
    block.insert(qsizetype(i - m_starts[b]), std::move(item));
    // Every block behind b now begins one item later. m_hint may stay, because blockOf checks it
    // against the starts and sizes before using it.
    for (std::size_t k = b + 1; k < m_starts.size(); ++k)
        ++m_starts[k];
    ++m_size;
}

template <class T> void BlockArray<T>::erase(std::size_t i)
{
    std::size_t b = blockOf(i);
    const std::size_t size = std::size_t(m_blocks[b].size());
    if (size >= 2 * Piece && i - m_starts[b] + Piece < size) {
        split(b);
        b = blockOf(i);
    }
    QList<T> &block = m_blocks[b];
    block.remove(qsizetype(i - m_starts[b]));
    --m_size;
    // An emptied block is removed so that the starts keep rising strictly. With starts 0, 256,
    // 257, erasing item 256 removes block 1 and leaves 0, 256. A sole block stays even when empty
    // and keeps its room.
    if (block.empty() && m_blocks.size() > 1) {
        m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(b));
        m_starts.erase(m_starts.begin() + std::ptrdiff_t(b));
        m_hint = 0;
        for (std::size_t k = b; k < m_starts.size(); ++k)
            --m_starts[k];
        return;
    }
    for (std::size_t k = b + 1; k < m_starts.size(); ++k)
        --m_starts[k];
}

// After this, indexing takes the short path for a single block, which pays off in a sort that
// reads and swaps items by index many times. The items are moved, not copied.
template <class T> void BlockArray<T>::flatten()
{
    if (m_blocks.size() <= 1)
        return;
    QList<T> all;
    all.reserve(qsizetype(m_size));
    for (QList<T> &block : m_blocks)
        all.append(std::move(block));
    m_blocks.clear();
    m_blocks.push_back(std::move(all));
    m_starts.assign(1, 0);
    m_hint = 0;
}

} // namespace detail

// ---------------------------------------------------------------- TStringsT

template <class S> void TStringsT<S>::IndexError(qint32 index)
{
    throw EStringListError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index));
}

template <class S> void TStringsT<S>::SortedListError()
{
    throw EStringListError(QStringLiteral("Operation für sortierte Listen nicht zulässig"));
}

template <class S> void TStringsT<S>::DuplicateError()
{
    throw EStringListError(QStringLiteral("In der Stringliste sind Duplikate nicht erlaubt"));
}

template <class S> void TStringsT<S>::AbstractError()
{
    throw EAbstractError(QStringLiteral("Abstrakter Fehler"));
}

// BeginUpdate stands outside the try: if it throws, the count was not raised and must not be
// lowered. The final EndUpdate is outside as well, so an exception from a change handler there
// does not end the update twice.
template <class S> template <class F> void TStringsT<S>::WithUpdate(F &&body)
{
    BeginUpdate();
    try {
        body();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

template <class S> S TStringsT<S>::Get(qint32) const
{
    // AbstractError never returns, so no value is needed after it.
    AbstractError();
}
template <class S> qint32 TStringsT<S>::GetCapacity() const
{
    return GetCount();
}
template <class S> qint32 TStringsT<S>::GetCount() const
{
    AbstractError();
}
template <class S> TObject *TStringsT<S>::GetObject(qint32) const
{
    return nullptr;
}
// A subclass that stores no objects can leave this alone: objects given to it are dropped, and
// GetObject answers null for each line.
template <class S> void TStringsT<S>::PutObject(qint32, TObject *) {}
template <class S> void TStringsT<S>::SetCapacity(qint32) {}
template <class S> void TStringsT<S>::SetUpdateState(bool) {}
template <class S> qint32 TStringsT<S>::Clear()
{
    AbstractError();
}
template <class S> void TStringsT<S>::Delete(qint32)
{
    AbstractError();
}
template <class S> void TStringsT<S>::Insert(qint32, const S &)
{
    AbstractError();
}

// Ends every line with CR LF, the last one included: "a" and "bc" give 3 + 4 = 7 characters. The
// first pass only adds up the size so that the result is allocated once. An empty list gives an
// empty text.
template <class S> S TStringsT<S>::GetTextStr() const
{
    const qint32 n = GetCount();
    S result;
    qsizetype size = 0;
    for (qint32 i = 0; i < n; ++i)
        size += Get(i).size() + 2;
    result.reserve(size);
    for (qint32 i = 0; i < n; ++i) {
        result.append(Get(i));
        result.append(detail::ascii<S>('\r'));
        result.append(detail::ascii<S>('\n'));
    }
    return result;
}

// Built from Delete and InsertObject for subclasses without a replacement of their own. The object
// is read first because deleting the line loses it.
template <class S> void TStringsT<S>::Put(qint32 index, const S &s)
{
    TObject *object = GetObject(index);
    Delete(index);
    InsertObject(index, s, object);
}

template <class S> void TStringsT<S>::SetTextStr(const S &value)
{
    const Char cr = detail::ascii<S>('\r');
    const Char lf = detail::ascii<S>('\n');
    WithUpdate([&] {
        Clear();
        const qsizetype n = value.size();
        qsizetype p = 0;
        // CR, LF and CR LF each end one line, so "a\r\n\r\nb" gives "a", "" and "b". A break at
        // the very end adds no empty line, so text made by GetTextStr comes back with the same
        // number of lines on an unsorted list.
        while (p < n) {
            const qsizetype start = p;
            while (p < n && value.at(p) != cr && value.at(p) != lf)
                ++p;
            Add(value.mid(start, p - start));
            if (p < n && value.at(p) == cr)
                ++p;
            if (p < n && value.at(p) == lf)
                ++p;
        }
    });
}

template <class S> void TStringsT<S>::SetText(const Char *text)
{
    // A null pointer counts as empty text and so clears the list.
    if constexpr (std::is_same_v<S, QString>)
        SetTextStr(text ? QString(text, -1) : QString());
    else
        SetTextStr(text ? QByteArray(text) : QByteArray());
}

template <class S> int TStringsT<S>::CompareStrings(const S &a, const S &b) const
{
    return AnsiCompareText(a, b);
}

template <class S> qint32 TStringsT<S>::Add(const S &s)
{
    const qint32 index = GetCount();
    Insert(index, s);
    return index;
}

template <class S> qint32 TStringsT<S>::AddObject(const S &s, TObject *object)
{
    // The object goes to the index Add answered, which in a subclass need not be the last one.
    const qint32 index = Add(s);
    PutObject(index, object);
    return index;
}

template <class S> void TStringsT<S>::AddStrings(const TStringsT &strings)
{
    WithUpdate([&] {
        if (&strings == this) {
            // Adding a list to itself: take the lines as they were before.
            const qint32 n = GetCount();
            // The objects are copied along with the lines, since adding may shift both when the
            // list keeps itself sorted.
            std::vector<std::pair<S, TObject *>> copy;
            copy.reserve(std::size_t(n));
            for (qint32 i = 0; i < n; ++i)
                copy.emplace_back(Get(i), GetObject(i));
            for (const auto &[line, object] : copy)
                AddObject(line, object);
            return;
        }
        const qint32 n = strings.GetCount();
        for (qint32 i = 0; i < n; ++i)
            AddObject(strings.Get(i), strings.GetObject(i));
    });
}

// Put may carry the old object over to the new line, as the version here does, so each object is
// set after its line. The first line and object are saved before anything is overwritten.
template <class S> void TStringsT<S>::Exchange(qint32 index1, qint32 index2)
{
    WithUpdate([&] {
        TObject *tempObject = GetObject(index1);
        const S tempString = Get(index1);
        Put(index1, Get(index2));
        PutObject(index1, GetObject(index2));
        Put(index2, tempString);
        PutObject(index2, tempObject);
    });
}

// Goes line by line and answers the first match, or -1. Equality is what the virtual
// CompareStrings says, so a subclass's case setting applies here too.
template <class S> qint32 TStringsT<S>::IndexOf(const S &s) const
{
    const CollationScope collation;
    const qint32 n = GetCount();
    for (qint32 i = 0; i < n; ++i)
        if (CompareStrings(Get(i), s) == 0)
            return i;
    return -1;
}

template <class S> void TStringsT<S>::InsertObject(qint32 index, const S &s, TObject *object)
{
    Insert(index, s);
    PutObject(index, object);
}

// newIndex is the place of the line after the move. Moving 0 to 2 in a, b, c, d first leaves b, c,
// d and then gives b, c, a, d. Equal indexes return at once, without a range check.
template <class S> void TStringsT<S>::Move(qint32 curIndex, qint32 newIndex)
{
    if (curIndex == newIndex)
        return;
    // Both indexes are checked before the line is taken out, so a bad target loses nothing.
    const qint32 n = GetCount();
    if (curIndex < 0 || curIndex >= n)
        IndexError(curIndex);
    if (newIndex < 0 || newIndex >= n)
        IndexError(newIndex);
    WithUpdate([&] {
        const S tempString = Get(curIndex);
        TObject *tempObject = GetObject(curIndex);
        Delete(curIndex);
        InsertObject(newIndex, tempString, tempObject);
    });
}

template <class S> void TStringsT<S>::BeginUpdate()
{
    // The state is reported while the count is still 0, because TStringListT::Changing stays
    // silent at any other count. EndUpdate lowers the count before reporting for the same reason.
    if (m_updateCount == 0)
        SetUpdateState(true);
    ++m_updateCount;
}

template <class S> void TStringsT<S>::EndUpdate()
{
    // A surplus EndUpdate is ignored, so the count never goes below 0.
    if (m_updateCount <= 0)
        return;
    --m_updateCount;
    if (m_updateCount == 0)
        SetUpdateState(false);
}

template <class S> TStringsT<S>::~TStringsT()
{
    SetStringsAdapter(nullptr);
}

template <class S> QString TStringsT<S>::ClassName() const
{
    return std::is_same_v<S, QString> ? QStringLiteral("TStrings") : QStringLiteral("TAnsiStrings");
}

template <class S> void TStringsT<S>::Assign(const TPersistent &Source)
{
    if (const auto *strings = dynamic_cast<const TStringsT *>(&Source))
        Assign(*strings);
    else
        TPersistent::Assign(Source);
}

// Passing null only releases the present adapter. Setting the same adapter again releases it and
// then refers it to this list anew.
template <class S> void TStringsT<S>::SetStringsAdapter(std::shared_ptr<IStringsAdapterT<S>> adapter)
{
    // The member is emptied before the call, so an adapter that comes back to this list from
    // ReleaseStrings finds none set and is not released twice. The pointer taken out keeps the
    // adapter alive until the call is over.
    if (m_adapter)
        std::exchange(m_adapter, nullptr)->ReleaseStrings();
    m_adapter = std::move(adapter);
    if (m_adapter)
        m_adapter->ReferenceStrings(*this);
}

template <class S> void TStringsT<S>::DefineProperties(TFiler &Filer)
{
    // Against an ancestor that is no list of the same kind, the lines are always written.
    const bool hasData = Filer.Ancestor ? !Equals(Filer.Ancestor) : GetCount() > 0;
    Filer.DefineProperty(
        QStringLiteral("Strings"),
        [this](TReader &reader) {
            reader.ReadListBegin();
            // One update spans clearing and reading, so handlers hear of a single change. If
            // reading fails halfway, the lines read so far stay and the update still ends.
            WithUpdate([&] {
                Clear();
                while (!reader.EndOfList())
                    Add(detail::fromUnicode<S>(reader.ReadString()));
            });
            reader.ReadListEnd();
        },
        [this](TWriter &writer) {
            writer.WriteListBegin();
            const qint32 n = GetCount();
            for (qint32 i = 0; i < n; ++i)
                writer.WriteString(detail::toUnicode(Get(i)));
            writer.WriteListEnd();
        },
        hasData);
}

template <class S> void TStringsT<S>::Assign(const TStringsT &source)
{
    // Without this check, Clear would empty the source before it is copied.
    if (&source == this)
        return;
    WithUpdate([&] {
        Clear();
        // The bits travel with the characters, so a separator the source never had set still gets
        // its default here. The strict setting and the loaded encoding of this list stay as they
        // are.
        m_defined = source.m_defined;
        m_nameValueSeparator = source.m_nameValueSeparator;
        m_quoteChar = source.m_quoteChar;
        m_delimiter = source.m_delimiter;
        AddStrings(source);
    });
}

// Compares lines exactly, regardless of CompareStrings and case settings. Objects and separators
// play no part.
template <class S> bool TStringsT<S>::Equals(const TStringsT &strings) const
{
    const qint32 n = GetCount();
    if (n != strings.GetCount())
        return false;
    for (qint32 i = 0; i < n; ++i)
        if (Get(i) != strings.Get(i))
            return false;
    return true;
}

template <class S> bool TStringsT<S>::Equals(const TObject *obj) const
{
    const auto *strings = dynamic_cast<const TStringsT *>(obj);
    return strings && Equals(*strings);
}

template <class S> S TStringsT<S>::ExtractName(const S &line) const
{
    const qsizetype p = line.indexOf(NameValueSeparator());
    // A line without a separator and one that begins with it both give an empty name.
    return p >= 0 ? line.left(p) : S();
}

// Lines without a separator are skipped, so here an empty name can match "=x" but not "x".
template <class S> qint32 TStringsT<S>::IndexOfName(const S &name) const
{
    const CollationScope collation;
    const Char sep = NameValueSeparator();
    const qint32 n = GetCount();
    for (qint32 i = 0; i < n; ++i) {
        const S line = Get(i);
        const qsizetype p = line.indexOf(sep);
        if (p >= 0 && CompareStrings(line.left(p), name) == 0)
            return i;
    }
    return -1;
}

// Asking for null finds the first line that has no object.
template <class S> qint32 TStringsT<S>::IndexOfObject(const TObject *object) const
{
    const qint32 n = GetCount();
    for (qint32 i = 0; i < n; ++i)
        if (GetObject(i) == object)
            return i;
    return -1;
}

template <class S> qint32 TStringsT<S>::toTStrings(TStringsT<QString> &dest) const
{
    // The count is taken before the loop, so it ends even when dest is this list. Lines already in
    // dest stay and count in the answer.
    const qint32 n = GetCount();
    for (qint32 i = 0; i < n; ++i)
        dest.Add(detail::toUnicode(Get(i)));
    return dest.Count();
}

template <class S> void TStringsT<S>::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    // Opening comes first, so a file that cannot be opened leaves the list unchanged.
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Datei %1 kann nicht geöffnet werden").arg(fileName));
    LoadFromStream(file);
}

// Reads from the stream's current position to its end. UTF-16 lists remember the encoding found,
// for SaveToStream; 8-bit lists take the bytes as they are. SetTextStr opens an update of its own,
// which nests in this one without extra events.
template <class S> void TStringsT<S>::LoadFromStream(QIODevice &stream)
{
    WithUpdate([&] {
        const QByteArray bytes = stream.readAll();
        if constexpr (std::is_same_v<S, QString>)
            SetTextStr(detail::decodeFile(bytes, m_loadedEncoding));
        else
            SetTextStr(bytes);
    });
}

template <class S> void TStringsT<S>::SaveToFile(const QString &fileName) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(fileName));
    SaveToStream(file);
    // QFile buffers what is written, so a failing disk may show only at the flush; the destructor
    // could not report it.
    if (!file.flush())
        throw EWriteError(QStringLiteral("Stream-Schreibfehler"));
}

template <class S> void TStringsT<S>::SaveToStream(QIODevice &stream) const
{
    QByteArray bytes;
    if constexpr (std::is_same_v<S, QString>)
        bytes = detail::encodeFile(GetTextStr(), m_loadedEncoding);
    else
        bytes = GetTextStr();
    // Covers both a short write and the -1 that QIODevice answers on an error.
    if (stream.write(bytes) != bytes.size())
        throw EWriteError(QStringLiteral("Stream-Schreibfehler"));
}

template <class S> S TStringsT<S>::Names(qint32 index) const
{
    return ExtractName(Get(index));
}

// Answers empty both for a missing name and for a name without a value; IndexOfName tells them
// apart.
template <class S> S TStringsT<S>::Values(const S &name) const
{
    const qint32 i = IndexOfName(name);
    if (i < 0)
        return S();
    // The value starts after the line's own separator: a name that matched under the
    // locale comparison may differ in length from the one asked for.
    const S line = Get(i);
    return line.mid(line.indexOf(NameValueSeparator()) + 1);
}

// An empty value deletes the line. Otherwise the line is rebuilt with the name as given here:
// setting "color" to "2" turns a matching "Color=1" into "color=2". A sorted TStringListT takes
// new names through Add but raises an error for a name it already has, as its Put refuses.
template <class S> void TStringsT<S>::SetValue(const S &name, const S &value)
{
    const qint32 i = IndexOfName(name);
    if (!value.isEmpty()) {
        S line = name;
        line.append(NameValueSeparator());
        line.append(value);
        if (i < 0)
            Add(line);
        else
            Put(i, line);
    } else if (i >= 0) {
        Delete(i);
    }
}

template <class S> S TStringsT<S>::ValueFromIndex(qint32 index) const
{
    if (index < 0)
        return S();
    const S line = Get(index);
    const qsizetype p = line.indexOf(NameValueSeparator());
    // Splits at the first separator only: "a=b=c" gives "b=c".
    return p >= 0 ? line.mid(p + 1) : S();
}

// A negative index adds a new line with an empty name, such as "=5". A line without a separator
// has no name to keep, so its whole text gives way to the separator and value. An empty value
// deletes the line, or does nothing for a negative index.
template <class S> void TStringsT<S>::SetValueFromIndex(qint32 index, const S &value)
{
    if (!value.isEmpty()) {
        S line;
        if (index >= 0)
            line = Names(index);
        line.append(NameValueSeparator());
        line.append(value);
        if (index < 0)
            Add(line);
        else
            Put(index, line);
    } else if (index >= 0) {
        Delete(index);
    }
}

template <class S> S TStringsT<S>::DelimitedTextWith(Char delimiter, Char quote) const
{
    const qint32 n = GetCount();
    // A single empty line is written as two quote characters; as nothing at all it would read back
    // as a list without lines. In longer lists the delimiters already show the empty lines.
    if (n == 1 && Get(0).isEmpty())
        return S(2, quote);
    S result;
    for (qint32 i = 0; i < n; ++i) {
        const S line = Get(i);
        const bool needsQuotes = std::any_of(line.begin(), line.end(), [&](Char c) {
            const unsigned u = detail::unit(c);
            // Characters 1 to 32 would split the item when it is read back in the loose mode, so
            // they call for quotes there.
            return (!m_strictDelimiter && u >= 1 && u <= 32) || c == quote || c == delimiter;
        });
        if (i > 0)
            result.append(delimiter);
        result.append(needsQuotes ? AnsiQuotedStr(line, quote) : line);
    }
    return result;
}

template <class S> S TStringsT<S>::DelimitedText() const
{
    return DelimitedTextWith(Delimiter(), QuoteChar());
}

template <class S> void TStringsT<S>::SetDelimitedText(const S &value)
{
    const Char delimiter = Delimiter();
    const Char quote = QuoteChar();
    auto isBlank = [](Char c) {
        const unsigned u = detail::unit(c);
        return u >= 1 && u <= 32;
    };
    // In strict mode a b,"c,d" gives the items a b and c,d.
    if (m_strictDelimiter) {
        // only the delimiter separates; a quoted item may hold it
        WithUpdate([&] {
            Clear();
            const qsizetype n = value.size();
            qsizetype p = 0;
            while (p < n) {
                if (value.at(p) == quote) {
                    Add(AnsiExtractQuotedStr(value, p, quote));
                    // Whatever stands between the closing quote and the next delimiter is dropped.
                    while (p < n && value.at(p) != delimiter)
                        ++p;
                } else {
                    const qsizetype start = p;
                    while (p < n && value.at(p) != delimiter)
                        ++p;
                    Add(value.mid(start, p - start));
                }
                // Steps over the delimiter; when that was the last character, an empty item
                // follows it, so "a," gives "a" and "".
                if (p < n && ++p == n)
                    Add(S());
            }
        });
        return;
    }
    // Here blanks separate as well as the delimiter, and a delimiter with blanks around it counts
    // once: a b , "c d" gives a, b and c d. Two delimiters in a row still enclose an empty item.
    WithUpdate([&] {
        Clear();
        const qsizetype n = value.size();
        qsizetype p = 0;
        while (p < n && isBlank(value.at(p)))
            ++p;
        while (p < n) {
            if (value.at(p) == quote) {
                Add(AnsiExtractQuotedStr(value, p, quote));
            } else {
                const qsizetype start = p;
                while (p < n && !isBlank(value.at(p)) && value.at(p) != delimiter)
                    ++p;
                Add(value.mid(start, p - start));
            }
            while (p < n && isBlank(value.at(p)))
                ++p;
            if (p < n && value.at(p) == delimiter) {
                // Only a delimiter that is the very last character adds the empty item; with a
                // blank behind it, none is added.
                if (p == n - 1)
                    Add(S());
                do
                    ++p;
                while (p < n && isBlank(value.at(p)));
            }
        }
    });
}

// Uses the comma and double quote without touching the list's own settings, whereas SetCommaText
// changes both for good. The strict setting applies in either direction.
template <class S> S TStringsT<S>::CommaText() const
{
    return DelimitedTextWith(detail::ascii<S>(','), detail::ascii<S>('"'));
}

template <class S> void TStringsT<S>::SetCommaText(const S &value)
{
    SetDelimiter(detail::ascii<S>(','));
    SetQuoteChar(detail::ascii<S>('"'));
    SetDelimitedText(value);
}

// The default is filled in at the first read, which also sets the bit; the fields are mutable for
// that. QuoteChar and NameValueSeparator work the same way.
template <class S> typename TStringsT<S>::Char TStringsT<S>::Delimiter() const
{
    if (!(m_defined & sdDelimiter)) {
        m_delimiter = detail::ascii<S>(',');
        m_defined |= sdDelimiter;
    }
    return m_delimiter;
}

template <class S> void TStringsT<S>::SetDelimiter(Char c)
{
    m_delimiter = c;
    m_defined |= sdDelimiter;
}

template <class S> typename TStringsT<S>::Char TStringsT<S>::QuoteChar() const
{
    if (!(m_defined & sdQuoteChar)) {
        m_quoteChar = detail::ascii<S>('"');
        m_defined |= sdQuoteChar;
    }
    return m_quoteChar;
}

template <class S> void TStringsT<S>::SetQuoteChar(Char c)
{
    m_quoteChar = c;
    m_defined |= sdQuoteChar;
}

template <class S> typename TStringsT<S>::Char TStringsT<S>::NameValueSeparator() const
{
    if (!(m_defined & sdNameValueSeparator)) {
        m_nameValueSeparator = detail::ascii<S>('=');
        m_defined |= sdNameValueSeparator;
    }
    return m_nameValueSeparator;
}

template <class S> void TStringsT<S>::SetNameValueSeparator(Char c)
{
    m_nameValueSeparator = c;
    m_defined |= sdNameValueSeparator;
}

// ---------------------------------------------------------------- TStringListT

template <class S> TStringListT<S>::~TStringListT()
{
    // With the handlers gone, nothing the adapter does to the lines while being released can call
    // out of a list that is being destroyed.
    OnChange = nullptr;
    OnChanging = nullptr;
    // While the lines are still there for it.
    Base::SetStringsAdapter(nullptr);
}

template <class S> QString TStringListT<S>::ClassName() const
{
    return std::is_same_v<S, QString> ? QStringLiteral("TStringList") : QStringLiteral("TAnsiStringList");
}

template <class S> void TStringListT<S>::CheckIndex(qint32 index) const
{
    if (index < 0 || index >= qint32(m_list.size()))
        Base::IndexError(index);
}

template <class S> S TStringListT<S>::Get(qint32 index) const
{
    CheckIndex(index);
    return m_list[std::size_t(index)].string;
}

template <class S> qint32 TStringListT<S>::GetCapacity() const
{
    // The list's own figure, not the room in the blocks: it goes on growing by Grow's steps when
    // the items are spread over several blocks and reserve does nothing.
    return m_capacity;
}
template <class S> qint32 TStringListT<S>::GetCount() const
{
    return qint32(m_list.size());
}

template <class S> TObject *TStringListT<S>::GetObject(qint32 index) const
{
    CheckIndex(index);
    return m_list[std::size_t(index)].object;
}

template <class S> void TStringListT<S>::Put(qint32 index, const S &s)
{
    // A replaced line could break the order that Find depends on.
    if (m_sorted)
        Base::SortedListError();
    CheckIndex(index);
    Changing();
    if (m_names.valid) {
        // The index holds as long as the line keeps its name.
        const Char sep = Base::NameValueSeparator();
        if (m_names.byCollation) {
            const S &old = m_list[std::size_t(index)].string;
            const qsizetype p = old.indexOf(sep);
            const qsizetype q = s.indexOf(sep);
            // Position -1 stands for no separator, so this also catches a line that gains or loses
            // its name. "a=1" to "a=2" keeps the index, "a=1" to "b=1" drops it.
            if (p != q || (p >= 0 && old.left(p) != s.left(q)))
                ForgetNames();
        } else {
            QString before;
            QString after;
            const bool had = NameKey(m_list[std::size_t(index)].string, sep, before);
            const bool has = NameKey(s, sep, after);
            // Compares keys, not spellings: a name written differently but with the same key
            // leaves the hash correct.
            if (had != has || before != after)
                ForgetNames();
        }
    }
    m_list[std::size_t(index)].string = s;
    Changed();
}

// Allowed in sorted lists, and the name index stays, since neither order nor names depend on
// objects.
template <class S> void TStringListT<S>::PutObject(qint32 index, TObject *object)
{
    CheckIndex(index);
    Changing();
    m_list[std::size_t(index)].object = object;
    Changed();
}

template <class S> void TStringListT<S>::SetCapacity(qint32 newCapacity)
{
    // Never below the count: the items must survive.
    m_capacity = std::max(newCapacity, GetCount());
    m_list.reserve(std::size_t(m_capacity));
}

template <class S> void TStringListT<S>::SetUpdateState(bool updating)
{
    if (updating)
        Changing();
    else
        Changed();
}

// Find, Sort and the unsorted IndexOf all go through here, so the order of a sorted list and its
// searches always follow one rule.
template <class S> int TStringListT<S>::CompareStrings(const S &a, const S &b) const
{
    return m_caseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

template <class S> qint32 TStringListT<S>::Add(const S &s)
{
    return AddObject(s, nullptr);
}

template <class S> qint32 TStringListT<S>::AddObject(const S &s, TObject *object)
{
    qint32 index = 0;
    // An unsorted list appends and never looks for duplicates. In a sorted one Find sets index to
    // the insertion place even when it answers false.
    if (!m_sorted) {
        index = GetCount();
    } else if (Find(s, index)) {
        switch (m_duplicates) {
        case dupIgnore:
            // Answers the line already there; the object passed in is not attached to it.
            return index;
        case dupError:
            Base::DuplicateError();
            break;
        case dupAccept:
            break;
        }
    }
    InsertItem(index, s, object);
    return index;
}

template <class S> qint32 TStringListT<S>::Clear()
{
    const qint32 count = qint32(m_list.size());
    // Clearing an empty list raises no events and leaves its capacity alone.
    if (count == 0)
        return 0;
    Changing();
    m_list.clear();
    ForgetNames();
    m_capacity = 0;
    Changed();
    return count;
}

template <class S> void TStringListT<S>::Delete(qint32 index)
{
    CheckIndex(index);
    Changing();
    m_list.erase(std::size_t(index));
    // The lines behind have moved down by one, and a later line of the same name may now be the
    // first.
    ForgetNames();
    Changed();
}

template <class S> void TStringListT<S>::Exchange(qint32 index1, qint32 index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    Changing();
    // Line and object change places together, in one step with one pair of events, instead of the
    // base version's several Put calls.
    std::swap(m_list[std::size_t(index1)], m_list[std::size_t(index2)]);
    ForgetNames();
    Changed();
}

template <class S> qint32 TStringListT<S>::IndexOf(const S &s) const
{
    if (!m_sorted)
        return Base::IndexOf(s);
    qint32 index = 0;
    return Find(s, index) ? index : -1;
}

template <class S> void TStringListT<S>::Insert(qint32 index, const S &s)
{
    InsertObject(index, s, nullptr);
}

template <class S> void TStringListT<S>::InsertObject(qint32 index, const S &s, TObject *object)
{
    if (m_sorted)
        Base::SortedListError();
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > GetCount())
        Base::IndexError(index);
    InsertItem(index, s, object);
}

template <class S> void TStringListT<S>::Move(qint32 curIndex, qint32 newIndex)
{
    if (curIndex == newIndex)
        return;
    CheckIndex(curIndex);
    // The line could never be put back into a sorted list: refuse before taking it out.
    if (m_sorted)
        Base::SortedListError();
    Base::Move(curIndex, newIndex);
}

// AddObject and InsertObject both end here. The index must already be checked and, in a sorted
// list, be the one Find gave, as neither is tested again.
template <class S> void TStringListT<S>::InsertItem(qint32 index, const S &s, TObject *object)
{
    Changing();
    if (GetCount() == m_capacity)
        Grow();
    // Lines added at the end join the name index when it is next asked.
    if (index != GetCount())
        ForgetNames();
    m_list.insert(std::size_t(index), Item{s, object});
    Changed();
}

// False means the line has no place in the hash: it has no separator, or AnsiCompareKey has no key
// for its name.
template <class S> bool TStringListT<S>::NameKey(const S &line, Char separator, QString &key) const
{
    const qsizetype p = line.indexOf(separator);
    return p >= 0 && AnsiCompareKey(line.left(p), m_caseSensitive, key);
}

// The name asked for decides which index is used: the hash if it has a key, the collated one
// otherwise. Going from one kind to the other rebuilds the index, as does a change of separator or
// case setting.
template <class S> qint32 TStringListT<S>::IndexOfName(const S &name) const
{
    const CollationScope collation;
    QString key;
    const bool plain = AnsiCompareKey(name, m_caseSensitive, key);
    const Char sep = Base::NameValueSeparator();
    NameIndex &index = m_names;
    if (!index.valid || index.byCollation == plain || index.caseSensitive != m_caseSensitive ||
        index.separator != sep || (!plain && !index.collated.IsCurrent())) {
        index.first.clear();
        index.count = 0;
        index.valid = true;
        index.byCollation = !plain;
        index.caseSensitive = m_caseSensitive;
        index.separator = sep;
        if (!plain && !index.collated.Reset(m_caseSensitive)) {
            // Left invalid, so that the next call tries again instead of trusting an empty index.
            index.valid = false;
            return Base::IndexOfName(name); // no sort keys: line by line
        }
    }
    const qint32 n = GetCount();
    if (index.count < n) {
        QString k;
        for (qint32 i = index.count; i < n; ++i) {
            const S &line = m_list[std::size_t(i)].string;
            if (!plain) {
                const qsizetype p = line.indexOf(sep);
                if (p >= 0)
                    index.collated.Add(line.left(p), i);
            } else if (NameKey(line, sep, k) && !index.first.contains(k)) {
                index.first.insert(k, i); // the first line of a name is the one found
            }
        }
        index.count = n;
    }
    return plain ? index.first.value(key, -1) : index.collated.Find(name);
}

// Called when the list is full. From 0 the capacity goes 4, 8, 12, 28, 44, 60, 76, 95: small fixed
// steps first, then a quarter more each time.
template <class S> void TStringListT<S>::Grow()
{
    const qint32 delta = m_capacity > 64 ? m_capacity / 4 : (m_capacity > 8 ? 16 : 4);
    SetCapacity(m_capacity + delta);
}

// Needs lines ordered by CompareStrings and does not check that they are. In b, d, f the search
// for e reads d, then f, and ends with index 2, where e belongs.
template <class S> bool TStringListT<S>::Find(const S &s, qint32 &index) const
{
    const CollationScope collation;
    bool result = false;
    qint32 lo = 0;
    qint32 hi = GetCount() - 1;
    typename detail::BlockArray<Item>::Search items(m_list);
    while (lo <= hi) {
        const qint32 mid = (lo + hi) >> 1;
        const int c = CompareStrings(items.at(std::size_t(mid)).string, s);
        if (c < 0) {
            lo = mid + 1;
            items.up();
        } else {
            hi = mid - 1;
            items.down();
            if (c == 0) {
                result = true;
                // One hit is enough when duplicates are not kept: lo = mid ends the loop at that
                // line. With dupAccept the search goes on downwards, so in a, b, b, b it ends at
                // index 1, the first b, and a new b goes in before the others.
                if (m_duplicates != dupAccept)
                    lo = mid;
            }
        }
    }
    index = lo;
    return result;
}

// Does nothing while m_sorted is set, so callers that need a sort must have the flag off. It does
// not set the flag itself.
template <class S> void TStringListT<S>::Sort()
{
    if (m_sorted || GetCount() < 2)
        return;
    const auto &items = m_list;
    auto compare = [this, &items](qint32 i1, qint32 i2) {
        return CompareStrings(items[std::size_t(i1)].string, items[std::size_t(i2)].string);
    };
    Changing();
    m_list.flatten();
    ForgetNames();
    {
        const CollationScope collation;
        QuickSort(0, GetCount() - 1, compare);
    }
    Changed();
}

template <class S> void TStringListT<S>::CustomSort(const TStringListSortCompare &compare)
{
    if (m_sorted || GetCount() < 2 || !compare)
        return;
    // The callback gets the list and current indexes and reads lines from the half-sorted list. It
    // must not add or delete lines, because QuickSort works within fixed bounds.
    auto byIndex = [this, &compare](qint32 i1, qint32 i2) { return compare(*this, i1, i2); };
    Changing();
    m_list.flatten();
    ForgetNames();
    {
        const CollationScope collation;
        QuickSort(0, GetCount() - 1, byIndex);
    }
    Changed();
}

// Hoare partitioning with the pivot followed through exchanges, so equal lines end
// up in the order that sorted lists of stored files and scripts have. The scans are bounded (an
// inconsistent comparison cannot run off the array) and the smaller part is
// sorted first (the stack stays logarithmic); neither changes the result.
template <class S>
template <class Compare>
void TStringListT<S>::QuickSort(qint32 l, qint32 r, Compare &compare)
{
    // With c, a, b the pivot is a at 1. The scans stop at 0 and 1, the swap gives a, c, b and the
    // pivot is now at 0. The remaining range 1..2 is then swapped to a, b, c.
    while (l < r) {
        qint32 i = l;
        qint32 j = r;
        qint32 p = (l + r) >> 1;
        do {
            while (i < r && compare(i, p) < 0)
                ++i;
            while (j > l && compare(j, p) > 0)
                --j;
            if (i <= j) {
                if (i != j)
                    std::swap(m_list[std::size_t(i)], m_list[std::size_t(j)]);
                // Comparisons go by index, so p must follow the pivot line when a swap moves it;
                // otherwise the scans would compare with another line.
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                // Both move on even when i equals j and nothing was swapped, or the loop would not
                // end.
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - l < r - i) {
            if (l < j)
                QuickSort(l, j, compare);
            l = i;
        } else {
            if (i < r)
                QuickSort(i, r, compare);
            r = j;
        }
    }
}

template <class S> void TStringListT<S>::SetSorted(bool value)
{
    if (m_sorted == value)
        return;
    // Sort comes before the flag, as it returns at once when the flag is set. Turning sorting off
    // keeps the lines in their order. Duplicates already in the list stay, whatever Duplicates
    // says.
    if (value)
        Sort();
    m_sorted = value;
}

template <class S> void TStringListT<S>::SetCaseSensitive(bool value)
{
    if (m_caseSensitive == value)
        return;
    m_caseSensitive = value;
    // A sorted list must be put in the order of the new comparison or Find would miss lines; the
    // flag is lowered meanwhile so that Sort runs. The name index needs nothing here, as
    // IndexOfName notices the changed setting.
    if (m_sorted) {
        m_sorted = false;
        Sort();
        m_sorted = true;
    }
}

template <class S> void TStringListT<S>::Changed()
{
    // Silent inside an update; SetUpdateState calls this once more when the last EndUpdate has
    // brought the count to 0.
    if (Base::UpdateCount() == 0 && OnChange)
        OnChange(this);
}

template <class S> void TStringListT<S>::Changing()
{
    if (Base::UpdateCount() == 0 && OnChanging)
        OnChanging(this);
}

} // namespace zq::rtl
