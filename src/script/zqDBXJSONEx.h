#pragma once

// The JSON object model under the script JSON document: object, array, string, number, true,
// false and null nodes, a reader of one value from bytes in byte mode (every byte one character)
// or UTF-8 mode, and a writer of compact 7-bit JSON text.
//
// What it keeps that common JSON libraries drop: members in their order with repeated names, the
// text of every number as it was read, and the null string.
//
// Ownership: a container owns the children whose owned flag is set (every node starts with it
// set) and frees them with itself; a node belongs to one container at a time. A child taken out
// (RemovePair, Remove) belongs to the caller. A pair or element that is not added (an empty name,
// no value) frees the node it was given.
//
// Failures: malformed JSON never raises: ParseJSONValue answers null and Parse a negative
// position; nesting deeper than kMaxJsonDepth is malformed. Malformed UTF-8 in UTF-8 mode raises
// TJSONException; a number text that does not convert raises EConvertError.
//
// Threads: a tree belongs to one thread.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

namespace zq {

ZQ_DECLARE_EXCEPTION(TJSONException, rtl::Exception)

// Containers nested deeper than this are not read.
constexpr qint32 kMaxJsonDepth = 512;

// What a node is written as; each node class states its own.
enum class TJSONForm : quint8 { String, Number, True, False, Null, Pair, Object, Array };

// The writer of the compact text (zqDBXJSONEx.cpp): it walks the tree by the nodes' forms.
struct TJSONTextWriting;

class TJSONAncestor : public rtl::TObject
{
public:
    TJSONAncestor(const TJSONAncestor &) = delete;
    TJSONAncestor &operator=(const TJSONAncestor &) = delete;

    // The value text: empty here.
    virtual QString Value() const;
    // The length of the ToBytes form (a string counts six bytes per character, plus two).
    virtual qint32 EstimatedByteSize() const = 0;
    // Writes the compact form, one byte per character, into Data from Offset (Data grows as
    // needed); the offset behind it.
    virtual qint32 ToBytes(QByteArray &Data, qint32 Offset) const = 0;
    virtual TJSONAncestor *Clone() const = 0;
    bool GetOwned() const { return FOwned; }
    virtual bool IsNull() const;
    // How the reader puts a new child into its container.
    virtual void AddDescendant(TJSONAncestor *Descendant) = 0;
    void SetOwned(bool Own) { FOwned = Own; }
    // Compact JSON text; 7-bit ASCII.
    QString ToString() const;
    // The same text as UTF-8: being 7-bit, one byte per character.
    QByteArray ToUTF8() const;

    // Appends the compact JSON text.
    void WriteTo(QString &Out) const;
    void WriteTo(QByteArray &Out) const;

protected:
    explicit TJSONAncestor(TJSONForm Form) : FForm(Form) {}

private:
    friend struct TJSONTextWriting;
    TJSONForm FForm;
    bool FOwned = true;
};

class TJSONValue : public TJSONAncestor
{
public:
    using TJSONAncestor::TJSONAncestor;
    TJSONValue *Clone() const override = 0;
};

class TJSONString : public TJSONValue
{
public:
    // The null string.
    TJSONString();
    explicit TJSONString(const QString &Value);

    void AddChar(QChar Ch);
    QString Value() const override;
    qint32 EstimatedByteSize() const override;
    qint32 ToBytes(QByteArray &Data, qint32 Offset) const override;
    TJSONString *Clone() const override;
    bool IsNull() const override;
    void AddDescendant(TJSONAncestor *Descendant) override;
    // "0123456789ABCDEF"[Digit].
    static QChar Hex(qint32 Digit);

protected:
    // For the number node, with its text.
    TJSONString(TJSONForm Form, const QString &Value);

    friend struct TJSONTextWriting;
    QString FStrBuffer;
    bool FNull = true;
};

// A number keeps its JSON text; it is a string node as well.
class TJSONNumber : public TJSONString
{
public:
    // Empty text, for the reader to fill.
    TJSONNumber();
    // The text as it stands.
    explicit TJSONNumber(const QString &Text);
    // 15 significant digits, "." as decimal point, exponent form outside 0.0001 <= |v| < 1E15.
    explicit TJSONNumber(double Value);
    explicit TJSONNumber(qint32 Value);
    explicit TJSONNumber(qint64 Value);

    // A text shorter than 12 characters or with "." as a float (locale's decimal separator),
    // else as a 64-bit integer.
    QString Value() const override;
    qint32 EstimatedByteSize() const override;
    qint32 ToBytes(QByteArray &Data, qint32 Offset) const override;
    TJSONNumber *Clone() const override;
    // The kept text.
    QString Text() const { return FStrBuffer; }
    double AsDouble() const;
    qint32 AsInt() const;
    qint64 AsInt64() const;
};

class TJSONTrue : public TJSONValue
{
public:
    TJSONTrue() : TJSONValue(TJSONForm::True) {}
    qint32 EstimatedByteSize() const override;
    qint32 ToBytes(QByteArray &Data, qint32 Offset) const override;
    TJSONTrue *Clone() const override;
    void AddDescendant(TJSONAncestor *Descendant) override;
};

class TJSONFalse : public TJSONValue
{
public:
    TJSONFalse() : TJSONValue(TJSONForm::False) {}
    qint32 EstimatedByteSize() const override;
    qint32 ToBytes(QByteArray &Data, qint32 Offset) const override;
    TJSONFalse *Clone() const override;
    void AddDescendant(TJSONAncestor *Descendant) override;
};

class TJSONNull : public TJSONValue
{
public:
    TJSONNull() : TJSONValue(TJSONForm::Null) {}
    qint32 EstimatedByteSize() const override;
    qint32 ToBytes(QByteArray &Data, qint32 Offset) const override;
    TJSONNull *Clone() const override;
    bool IsNull() const override;
    void AddDescendant(TJSONAncestor *Descendant) override;
};

class TJSONPair : public TJSONAncestor
{
public:
    TJSONPair();
    TJSONPair(TJSONString *Str, TJSONValue *Value);
    TJSONPair(const QString &Str, TJSONValue *Value);
    // A string value.
    TJSONPair(const QString &Str, const QString &Value);
    ~TJSONPair() override;

    TJSONString *JsonString() const { return FJsonString; }
    TJSONValue *JsonValue() const { return FJsonValue; }
    // Null is ignored; the old node is freed when owned.
    void SetJsonString(TJSONString *Descendant);
    void SetJsonValue(TJSONValue *Descendant);

    qint32 EstimatedByteSize() const override;
    qint32 ToBytes(QByteArray &Data, qint32 Offset) const override;
    TJSONPair *Clone() const override;
    // The name first, then the value.
    void AddDescendant(TJSONAncestor *Descendant) override;

private:
    friend struct TJSONTextWriting;
    TJSONString *FJsonString = nullptr;
    TJSONValue *FJsonValue = nullptr;
};

template <typename T> class TJSONEnumerator
{
public:
    explicit TJSONEnumerator(const QList<T *> &List) : FList(List) {}
    bool MoveNext()
    {
        if (FIndex >= FList.size() - 1)
            return false;
        ++FIndex;
        return true;
    }
    T *GetCurrent() const { return FList.at(FIndex); }

private:
    const QList<T *> &FList;
    qsizetype FIndex = -1;
};
using TJSONPairEnumerator = TJSONEnumerator<TJSONPair>;
using TJSONArrayEnumerator = TJSONEnumerator<TJSONValue>;

class TJSONObject : public TJSONValue
{
public:
    TJSONObject();
    explicit TJSONObject(TJSONPair *Pair);
    ~TJSONObject() override;

    qint32 Size() const;
    // Null outside the list.
    TJSONPair *Get(qint32 Index) const;
    // The first pair of that name (exactly).
    TJSONPair *Get(const QString &Name) const;
    TJSONValue *GetValue(const QString &Name) const;

    TJSONObject *AddPair(TJSONPair *Pair);
    TJSONObject *AddPair(TJSONString *Str, TJSONValue *Value);
    TJSONObject *AddPair(const QString &Str, TJSONValue *Value);
    // Nothing for an empty name or an empty value text.
    TJSONObject *AddPair(const QString &Str, const QString &Value);
    // Takes the first pair of that name out; it belongs to the caller.
    TJSONPair *RemovePair(const QString &PairName);
    // Replaces the pair list; the old pairs are not freed.
    void SetMemberList(const QList<TJSONPair *> &MemberList);
    TJSONPairEnumerator GetEnumerator() const { return TJSONPairEnumerator(FMembers); }

    qint32 EstimatedByteSize() const override;
    qint32 ToBytes(QByteArray &Data, qint32 Offset) const override;
    TJSONObject *Clone() const override;
    void AddDescendant(TJSONAncestor *Descendant) override;

    // One value of the bytes from Offset to EndOffset (exclusive), in UTF-8 mode or byte mode,
    // with nothing after it; null otherwise. The caller owns the result.
    static TJSONValue *ParseJSONValue(const QByteArray &Data, qint32 Offset, qint32 EndOffset, bool IsUTF8);
    static TJSONValue *ParseJSONValue(const QByteArray &Data, qint32 Offset, bool IsUTF8);
    // The text as UTF-8, read in UTF-8 mode.
    static TJSONValue *ParseJSONValue(const QString &Data);
    // 8-bit text read in UTF-8 mode.
    static TJSONValue *ParseJSONValue(const QByteArray &Data);
    static TJSONValue *ParseJSONValueUTF8(const QByteArray &Data, qint32 Offset, qint32 Count);
    // An object read into this one from Pos (byte mode, UTF-8 after a byte-order mark): the end
    // offset when it reached the end of Data, else minus the position where it stopped; -1 for
    // a position outside Data.
    qint32 Parse(const QByteArray &Data, qint32 Pos);
    // A digit character's value: c-48 below 58, c-55 up to 70, c-87 above.
    static qint32 HexToDecimal(QChar Value);

private:
    friend struct TJSONTextWriting;
    QList<TJSONPair *> FMembers;
};

class TJSONArray : public TJSONValue
{
public:
    TJSONArray();
    explicit TJSONArray(TJSONValue *FirstElem);
    TJSONArray(TJSONValue *FirstElem, TJSONValue *SecondElem);
    TJSONArray(const QString &FirstElem, const QString &SecondElem);
    ~TJSONArray() override;

    qint32 Size() const;
    TJSONValue *Get(qint32 Index) const;
    // Takes the element out; it belongs to the caller. Null outside the list.
    TJSONValue *Remove(qint32 Index);
    TJSONArray *AddElement(TJSONValue *Element);
    TJSONArray *Add(const QString &Element);
    TJSONArray *Add(qint32 Element);
    TJSONArray *Add(double Element);
    TJSONArray *Add(bool Element);
    // A null element for none.
    TJSONArray *Add(TJSONObject *Element);
    TJSONArray *Add(TJSONArray *Element);
    void SetElements(const QList<TJSONValue *> &Elements);
    TJSONArrayEnumerator GetEnumerator() const { return TJSONArrayEnumerator(FElements); }

    qint32 EstimatedByteSize() const override;
    qint32 ToBytes(QByteArray &Data, qint32 Offset) const override;
    TJSONArray *Clone() const override;
    void AddDescendant(TJSONAncestor *Descendant) override;

private:
    friend struct TJSONTextWriting;
    QList<TJSONValue *> FElements;
};

// The reader's input: bytes between two offsets, each byte one character in byte mode; in UTF-8
// mode a multi-byte character is handed out as the text of its \u escape (two for characters
// beyond U+FFFF).
class TJSONByteReader
{
public:
    // Byte mode, switching to UTF-8 mode behind a byte-order mark.
    TJSONByteReader(const QByteArray &Data, qint32 Offset, qint32 Range);
    // UTF-8 mode skips a byte-order mark; byte mode looks for none.
    TJSONByteReader(const QByteArray &Data, qint32 Offset, qint32 Range, bool IsUTF8);

    qint32 ConsumeByte();
    qint32 PeekByte();
    bool Empty() const;
    bool HasMore(qint32 Size) const;
    qint32 GetOffset() const { return FOffset; }

    // Reading a run at once, what the byte-wise reading would give: appends the characters from
    // the offset up to the next quotation mark, backslash or end (multi-byte characters decoded
    // as their escape would be) and stands on that byte. Nothing while escape text is pending.
    void ReadPlainRun(QString &Text);
    // The run ReadPlainRun would read when it is 7-bit text (any bytes in byte mode) closed by a
    // quotation mark: its bytes and length; null otherwise. SkipRun steps over such a run.
    const char *PlainRunToQuote(qint32 &Length) const;
    void SkipRun(qint32 Length) { FOffset += Length; }

private:
    void skipByteOrderMark();
    void decode();
    // Consumes the multi-byte character at the offset: its value and its length in bytes.
    quint32 readMultiByte(qint32 &Length);
    const uchar *plainEnd(const uchar *P) const;

    const uchar *FData;
    qint32 FOffset;
    qint32 FRange;
    bool FIsUTF8;
    char FEscape[12];
    qint32 FEscapeLength = 0;
    qint32 FEscapeOffset = 0;
};

} // namespace zq
