// The JSON object model: nodes, writer and byte forms.
#include "script/zqDBXJSONEx.h"

#include "platform/rtl/FormatSettings.h"
#include "text/zqJScriptText.h"

#include <algorithm>
#include <type_traits>

using namespace zq::rtl;

namespace zq {

namespace {

// Writes an ASCII text into Data at Offset; the offset behind it.
qint32 putText(QByteArray &Data, qint32 Offset, const QString &Text)
{
    // Bytes already in Data are overwritten from Offset on, and Data grows only if the text ends
    // beyond it. Data can therefore be longer than the returned offset, which alone tells where
    // the text ends.
    const qint32 end = Offset + qint32(Text.size());
    if (Data.size() < end)
        Data.resize(end);
    // Fetched after the resize, which may have moved the bytes.
    char *out = Data.data() + Offset;
    for (const QChar c : Text)
        *out++ = char(c.unicode());
    return end;
}

// Children whose owned flag was cleared are left alone; whoever cleared it keeps the duty to free
// them.
template <typename T> void freeOwned(const QList<T *> &children)
{
    for (T *child : children)
        if (child && child->GetOwned())
            delete child;
}

// The forms objects and arrays share: the children between their brackets, joined by commas.
template <typename T> qint32 containerSize(const QList<T *> &children)
{
    // An empty container is just its two brackets. Otherwise the opening bracket counts 1 and each
    // child adds one for the comma or closing bracket behind it: [true,false] gives 1 + 5 + 6 =
    // 12.
    if (children.isEmpty())
        return 2;
    qint32 size = 1;
    for (const T *child : children)
        size += child->EstimatedByteSize() + 1;
    return size;
}

// Passes the offset along: every piece starts where the one before it ended, and the result is the
// offset behind the closing bracket.
template <typename T>
qint32 containerBytes(QByteArray &Data, qint32 Offset, const QList<T *> &children, const QString &open,
                      const QString &close)
{
    Offset = putText(Data, Offset, open);
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (i > 0)
            Offset = putText(Data, Offset, QStringLiteral(","));
        Offset = children.at(i)->ToBytes(Data, Offset);
    }
    return putText(Data, Offset, close);
}

// Where the compact text goes: characters put straight into the buffer of a QString (UTF-16
// code units) or of a QByteArray (bytes) behind what it holds. The buffer grows fourfold, so that
// a long text is seldom copied on the way, and gives back its spare room when the sink ends: a
// large buffer is mapped memory, whose untouched pages cost nothing and are returned at once.
template <typename Buffer> class TextSink
{
public:
    using Unit = std::conditional_t<std::is_same_v<Buffer, QString>, QChar, char>;

    // Writing starts behind the existing content. While the sink lives, the buffer's size includes
    // unwritten room and the sink holds raw pointers into it, so nothing else may read or change
    // the buffer.
    explicit TextSink(Buffer &Out) : FOut(Out)
    {
        const qsizetype filled = FOut.size();
        FOut.resize(filled + 256);
        FAt = FOut.data() + filled;
        FEnd = FOut.data() + FOut.size();
    }
    // Cuts the buffer back to what was written; only after this does its size equal the length of
    // the text.
    ~TextSink()
    {
        FOut.truncate(FAt - FOut.constData());
        FOut.squeeze();
    }
    TextSink(const TextSink &) = delete;
    TextSink &operator=(const TextSink &) = delete;

    void Put(char16_t Ch)
    {
        if (FAt == FEnd)
            grow(1);
        *FAt++ = Unit(Ch);
    }
    // A 7-bit text.
    void PutAscii(const char *Text, qsizetype Length)
    {
        // Also used for UTF-8 bytes: in a byte buffer the conversion through char16_t and back
        // leaves a byte from 0x80 up unchanged.
        room(Length);
        for (qsizetype i = 0; i < Length; ++i)
            *FAt++ = Unit(char16_t(Text[i]));
    }
    // The text as it stands; in bytes as UTF-8.
    void PutText(QStringView Text)
    {
        room(Text.size());
        Unit *const start = FAt;
        // Collects the bits of all units, so that a single test after the loop tells whether any
        // of them was 0x80 or more. Plain ASCII text, the common case, thus needs no conversion.
        char16_t all = 0;
        for (const QChar c : Text) {
            all |= c.unicode();
            *FAt++ = Unit(c.unicode());
        }
        if constexpr (std::is_same_v<Unit, char>) {
            if (all >= 0x80) { // beyond ASCII: written again in its UTF-8 form
                // Rewinds over the narrowed characters before PutAscii asks for room, because
                // growing keeps whatever lies before FAt. The saved pointer is still valid, as
                // nothing has grown since it was taken.
                FAt = start;
                const QByteArray utf8 = Text.toUtf8();
                PutAscii(utf8.constData(), utf8.size());
            }
        }
    }
    // The text as a JSON string, quotation marks included.
    void PutString(QStringView Text)
    {
        room(6 * Text.size() + 2);
        *FAt++ = Unit(u'"');
        FAt = WriteJScriptString(FAt, Text);
        *FAt++ = Unit(u'"');
    }

private:
    void room(qsizetype Room)
    {
        if (FEnd - FAt < Room)
            grow(Room);
    }
    void grow(qsizetype Room)
    {
        // Kept as an offset, because the reallocation below makes both pointers stale.
        const qsizetype at = FAt - FOut.constData();
        // Drops the unwritten tail first, so that a reallocation copies only real text.
        FOut.truncate(at);
        // The second bound covers a request larger than fourfold growth: with capacity 300, offset
        // 200 and 1000 units wanted, max(1200, 1456) gives 1456.
        FOut.reserve(std::max(4 * FOut.capacity(), at + Room + 256));
        // Turns the whole allocation into writable size, including anything the allocator gave
        // beyond the request.
        FOut.resize(FOut.capacity());
        FAt = FOut.data() + at;
        FEnd = FOut.data() + FOut.size();
    }

    Buffer &FOut;
    Unit *FAt;
    Unit *FEnd;
};

} // namespace

// Walks the tree by the nodes' forms; a child missing from a container writes nothing.
struct TJSONTextWriting
{
    // The form set by each node's constructor selects the cast, so a class must pass the form that
    // matches its type. The walk recurses through pairs and containers, so stack use grows with
    // the nesting of the tree.
    template <typename Sink> static void write(Sink &Out, const TJSONAncestor *Node)
    {
        if (!Node)
            return;
        switch (Node->FForm) {
        case TJSONForm::String: {
            const auto *string = static_cast<const TJSONString *>(Node);
            if (!string->FNull)
                Out.PutString(string->FStrBuffer);
            return;
        }
        case TJSONForm::Number:
            // The kept text goes out without quotation marks or escapes, so a number read as 1.50
            // is written as 1.50 again.
            Out.PutText(static_cast<const TJSONString *>(Node)->FStrBuffer);
            return;
        case TJSONForm::True:
            Out.PutAscii("true", 4);
            return;
        case TJSONForm::False:
            Out.PutAscii("false", 5);
            return;
        case TJSONForm::Null:
            Out.PutAscii("null", 4);
            return;
        case TJSONForm::Pair: {
            const auto *pair = static_cast<const TJSONPair *>(Node);
            // A pair lacking its name or its value writes nothing, not even the colon; ToBytes
            // treats it the same way.
            if (!pair->FJsonString || !pair->FJsonValue)
                return;
            write(Out, pair->FJsonString);
            Out.Put(u':');
            write(Out, pair->FJsonValue);
            return;
        }
        case TJSONForm::Object:
            container(Out, static_cast<const TJSONObject *>(Node)->FMembers, u'{', u'}');
            return;
        case TJSONForm::Array:
            container(Out, static_cast<const TJSONArray *>(Node)->FElements, u'[', u']');
            return;
        }
    }

    template <typename Sink, typename T>
    static void container(Sink &Out, const QList<T *> &Children, char16_t Open, char16_t Close)
    {
        Out.Put(Open);
        for (qsizetype i = 0; i < Children.size(); ++i) {
            if (i > 0)
                Out.Put(u',');
            write(Out, Children.at(i));
        }
        Out.Put(Close);
    }
};

// --- ancestor ------------------------------------------------------------------------------------

QString TJSONAncestor::Value() const
{
    return QString();
}

bool TJSONAncestor::IsNull() const
{
    return false;
}

QString TJSONAncestor::ToString() const
{
    QString out;
    WriteTo(out);
    return out;
}

QByteArray TJSONAncestor::ToUTF8() const
{
    QByteArray out;
    WriteTo(out);
    return out;
}

void TJSONAncestor::WriteTo(QString &Out) const
{
    // Out is complete only when the sink is destroyed at the end of this function.
    TextSink<QString> sink(Out);
    TJSONTextWriting::write(sink, this);
}

void TJSONAncestor::WriteTo(QByteArray &Out) const
{
    TextSink<QByteArray> sink(Out);
    TJSONTextWriting::write(sink, this);
}

// --- strings -------------------------------------------------------------------------------------

TJSONString::TJSONString() : TJSONValue(TJSONForm::String) {}

// An empty Value makes an empty string node, not a null one; only the default constructor leaves
// FNull set.
TJSONString::TJSONString(const QString &Value)
    : TJSONValue(TJSONForm::String), FStrBuffer(Value), FNull(false)
{}

TJSONString::TJSONString(TJSONForm Form, const QString &Value)
    : TJSONValue(Form), FStrBuffer(Value), FNull(false)
{}

void TJSONString::AddChar(QChar Ch)
{
    // The first character turns a null string into an ordinary one.
    FNull = false;
    FStrBuffer.append(Ch);
}

QString TJSONString::Value() const
{
    return FStrBuffer;
}

qint32 TJSONString::EstimatedByteSize() const
{
    // An upper bound for ordinary strings, as if every character needed a six-byte escape: two
    // characters count 6 * 2 + 2 = 14, though "ab" in quotation marks takes 4 bytes.
    return FNull ? 4 : 6 * qint32(FStrBuffer.size()) + 2;
}

qint32 TJSONString::ToBytes(QByteArray &Data, qint32 Offset) const
{
    return putText(Data, Offset, FNull ? QStringLiteral("null") : ToString());
}

// Copies text and null state but not the owned flag: the clone starts out owned even if the
// original is not.
TJSONString *TJSONString::Clone() const
{
    auto *copy = new TJSONString;
    copy->FStrBuffer = FStrBuffer;
    copy->FNull = FNull;
    return copy;
}

bool TJSONString::IsNull() const
{
    return FNull;
}

void TJSONString::AddDescendant(TJSONAncestor *) {}

QChar TJSONString::Hex(qint32 Digit)
{
    // Only the low four bits count, so 0x1F gives F and the index cannot leave the table.
    return QLatin1Char("0123456789ABCDEF"[Digit & 0xF]);
}

// --- numbers -------------------------------------------------------------------------------------

TJSONNumber::TJSONNumber() : TJSONString(TJSONForm::Number, QString()) {}

TJSONNumber::TJSONNumber(const QString &Text) : TJSONString(TJSONForm::Number, Text) {}

// The decimal point is fixed here because JSON allows no other, whatever the locale of the user.
TJSONNumber::TJSONNumber(double Value)
    : TJSONString(TJSONForm::Number, FloatToStrPrecision(Value, 15, QLatin1Char('.')))
{}

TJSONNumber::TJSONNumber(qint32 Value) : TJSONString(TJSONForm::Number, QString::number(Value)) {}

TJSONNumber::TJSONNumber(qint64 Value) : TJSONString(TJSONForm::Number, QString::number(Value)) {}

QString TJSONNumber::Value() const
{
    // An integer of up to 11 digits is exact as a double, so the float path loses nothing there.
    // 12345678901 still goes that way, while 123456789012 has 12 characters and is read as a
    // 64-bit integer.
    if (FStrBuffer.size() < 12 || FStrBuffer.contains(u'.'))
        return FloatToStr(AsDouble());
    return QString::number(AsInt64());
}

qint32 TJSONNumber::EstimatedByteSize() const
{
    // Exact, unlike the estimate for strings, because a number is written without quotation marks
    // or escapes.
    return qint32(FStrBuffer.size());
}

qint32 TJSONNumber::ToBytes(QByteArray &Data, qint32 Offset) const
{
    return putText(Data, Offset, FStrBuffer);
}

TJSONNumber *TJSONNumber::Clone() const
{
    // Made from the text and not from a converted value, so long digit runs and the spelling
    // survive cloning.
    return new TJSONNumber(FStrBuffer);
}

double TJSONNumber::AsDouble() const
{
    // The kept text is JSON with "." as its decimal point, so the user's locale must not take part
    // in reading it.
    return StrToFloat(FStrBuffer, TFormatSettings::Invariant());
}

qint32 TJSONNumber::AsInt() const
{
    // Read in 64 bits first so that the range can be checked: 2147483648 parses but is one above
    // the 32-bit maximum and raises.
    const qint64 value = AsInt64();
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        throw EConvertError(u'\'' + FStrBuffer + QStringLiteral("' is not a valid integer value"));
    return qint32(value);
}

qint64 TJSONNumber::AsInt64() const
{
    bool ok = false;
    // Takes whole decimal integers only: 1.0, 1E2 and an empty text all fail and raise, even where
    // the value would be integral.
    const qint64 value = FStrBuffer.toLongLong(&ok, 10);
    if (!ok)
        throw EConvertError(u'\'' + FStrBuffer + QStringLiteral("' is not a valid integer value"));
    return value;
}

// --- literals ------------------------------------------------------------------------------------

qint32 TJSONTrue::EstimatedByteSize() const
{
    return 4;
}

qint32 TJSONTrue::ToBytes(QByteArray &Data, qint32 Offset) const
{
    return putText(Data, Offset, QStringLiteral("true"));
}

TJSONTrue *TJSONTrue::Clone() const
{
    // The literal nodes hold no data beyond their form, so a new node is already a full copy.
    return new TJSONTrue;
}

void TJSONTrue::AddDescendant(TJSONAncestor *) {}

qint32 TJSONFalse::EstimatedByteSize() const
{
    return 5;
}

qint32 TJSONFalse::ToBytes(QByteArray &Data, qint32 Offset) const
{
    return putText(Data, Offset, QStringLiteral("false"));
}

TJSONFalse *TJSONFalse::Clone() const
{
    return new TJSONFalse;
}

void TJSONFalse::AddDescendant(TJSONAncestor *) {}

qint32 TJSONNull::EstimatedByteSize() const
{
    return 4;
}

qint32 TJSONNull::ToBytes(QByteArray &Data, qint32 Offset) const
{
    return putText(Data, Offset, QStringLiteral("null"));
}

TJSONNull *TJSONNull::Clone() const
{
    return new TJSONNull;
}

bool TJSONNull::IsNull() const
{
    return true;
}

void TJSONNull::AddDescendant(TJSONAncestor *) {}

// --- pairs ---------------------------------------------------------------------------------------

TJSONPair::TJSONPair() : TJSONAncestor(TJSONForm::Pair) {}

// Stores the pointers without copying; from here on the owned flag of each node decides whether
// the pair frees it. Either may be null.
TJSONPair::TJSONPair(TJSONString *Str, TJSONValue *Value)
    : TJSONAncestor(TJSONForm::Pair), FJsonString(Str), FJsonValue(Value)
{}

TJSONPair::TJSONPair(const QString &Str, TJSONValue *Value)
    : TJSONAncestor(TJSONForm::Pair), FJsonString(new TJSONString(Str)), FJsonValue(Value)
{}

TJSONPair::TJSONPair(const QString &Str, const QString &Value)
    : TJSONAncestor(TJSONForm::Pair), FJsonString(new TJSONString(Str)), FJsonValue(new TJSONString(Value))
{}

TJSONPair::~TJSONPair()
{
    if (FJsonString && FJsonString->GetOwned())
        delete FJsonString;
    if (FJsonValue && FJsonValue->GetOwned())
        delete FJsonValue;
}

void TJSONPair::SetJsonString(TJSONString *Descendant)
{
    if (!Descendant)
        return;
    if (FJsonString && FJsonString->GetOwned())
        delete FJsonString;
    // The new node keeps its own owned flag, which later decides whether the pair frees it.
    FJsonString = Descendant;
}

void TJSONPair::SetJsonValue(TJSONValue *Descendant)
{
    if (!Descendant)
        return;
    if (FJsonValue && FJsonValue->GetOwned())
        delete FJsonValue;
    FJsonValue = Descendant;
}

qint32 TJSONPair::EstimatedByteSize() const
{
    // The extra 1 is the colon: a name of two characters with the value true counts 14 + 4 + 1 =
    // 19.
    return (FJsonString ? FJsonString->EstimatedByteSize() : 0) +
           (FJsonValue ? FJsonValue->EstimatedByteSize() : 0) + 1;
}

qint32 TJSONPair::ToBytes(QByteArray &Data, qint32 Offset) const
{
    if (!FJsonString || !FJsonValue)
        return Offset;
    Offset = FJsonString->ToBytes(Data, Offset);
    Offset = putText(Data, Offset, QStringLiteral(":"));
    return FJsonValue->ToBytes(Data, Offset);
}

TJSONPair *TJSONPair::Clone() const
{
    // A missing name or value stays missing in the copy.
    return new TJSONPair(FJsonString ? FJsonString->Clone() : nullptr,
                         FJsonValue ? FJsonValue->Clone() : nullptr);
}

void TJSONPair::AddDescendant(TJSONAncestor *Descendant)
{
    // The order of calls decides the slot: while there is no name, the node is taken as the name,
    // afterwards as the value. The casts are unchecked, so a caller must hand over a string node
    // first and a value node second.
    if (!FJsonString)
        FJsonString = static_cast<TJSONString *>(Descendant);
    else
        FJsonValue = static_cast<TJSONValue *>(Descendant);
}

// --- objects -------------------------------------------------------------------------------------

TJSONObject::TJSONObject() : TJSONValue(TJSONForm::Object) {}

TJSONObject::TJSONObject(TJSONPair *Pair) : TJSONValue(TJSONForm::Object)
{
    // A null pair leaves the object empty.
    AddPair(Pair);
}

TJSONObject::~TJSONObject()
{
    freeOwned(FMembers);
}

qint32 TJSONObject::Size() const
{
    return qint32(FMembers.size());
}

TJSONPair *TJSONObject::Get(qint32 Index) const
{
    return Index >= 0 && Index < FMembers.size() ? FMembers.at(Index) : nullptr;
}

TJSONPair *TJSONObject::Get(const QString &Name) const
{
    // Searches in member order, so of repeated names only the first can be reached this way; pairs
    // without a name are passed over.
    for (TJSONPair *pair : FMembers)
        if (pair->JsonString() && pair->JsonString()->Value() == Name)
            return pair;
    return nullptr;
}

TJSONValue *TJSONObject::GetValue(const QString &Name) const
{
    const TJSONPair *pair = Get(Name);
    // Null stands both for an absent name and for a pair that has no value; use Get to tell them
    // apart.
    return pair ? pair->JsonValue() : nullptr;
}

TJSONObject *TJSONObject::AddPair(TJSONPair *Pair)
{
    if (Pair)
        FMembers.append(Pair);
    return this;
}

TJSONObject *TJSONObject::AddPair(TJSONString *Str, TJSONValue *Value)
{
    if (Str && Value)
        return AddPair(new TJSONPair(Str, Value));
    // One of the two is missing, so no pair is made and the other is freed, regardless of its
    // owned flag. The caller must not use either pointer after the call.
    delete Str;
    delete Value;
    return this;
}

TJSONObject *TJSONObject::AddPair(const QString &Str, TJSONValue *Value)
{
    // An empty name counts as missing here, and the value node is freed with it.
    if (!Str.isEmpty() && Value)
        return AddPair(new TJSONPair(Str, Value));
    delete Value;
    return this;
}

TJSONObject *TJSONObject::AddPair(const QString &Str, const QString &Value)
{
    // Tested before any node is created, so nothing has to be freed when the pair is left out.
    if (!Str.isEmpty() && !Value.isEmpty())
        AddPair(new TJSONPair(Str, Value));
    return this;
}

TJSONPair *TJSONObject::RemovePair(const QString &PairName)
{
    TJSONPair *pair = Get(PairName);
    // Later pairs of the same name stay and move into view: with "a" holding 1 and then 2, the
    // first call returns the pair with 1, the next the one with 2.
    if (pair)
        FMembers.removeOne(pair);
    return pair;
}

void TJSONObject::SetMemberList(const QList<TJSONPair *> &MemberList)
{
    // Takes over the pointers, not copies of the pairs, so this object will free those that are
    // owned.
    FMembers = MemberList;
}

qint32 TJSONObject::EstimatedByteSize() const
{
    return containerSize(FMembers);
}

qint32 TJSONObject::ToBytes(QByteArray &Data, qint32 Offset) const
{
    return containerBytes(Data, Offset, FMembers, QStringLiteral("{"), QStringLiteral("}"));
}

TJSONObject *TJSONObject::Clone() const
{
    auto *copy = new TJSONObject;
    copy->FMembers.reserve(FMembers.size());
    // Copies the whole subtree, keeping the order and any repeated names.
    for (const TJSONPair *pair : FMembers)
        copy->FMembers.append(pair->Clone());
    return copy;
}

void TJSONObject::AddDescendant(TJSONAncestor *Descendant)
{
    // Unlike AddPair this has no null test, and the cast is unchecked: the caller must pass a
    // pair.
    FMembers.append(static_cast<TJSONPair *>(Descendant));
}

// Makes no check that the character is a hex digit: "9" gives 57 - 48 = 9, "A" 65 - 55 = 10 and
// "f" 102 - 87 = 15, but "/" gives -1 and "G" gives -16.
qint32 TJSONObject::HexToDecimal(QChar Value)
{
    const qint32 c = Value.unicode();
    if (c < 58)
        return c - 48;
    if (c <= 70)
        return c - 55;
    return c - 87;
}

// --- arrays --------------------------------------------------------------------------------------

TJSONArray::TJSONArray() : TJSONValue(TJSONForm::Array) {}

TJSONArray::TJSONArray(TJSONValue *FirstElem) : TJSONValue(TJSONForm::Array)
{
    AddElement(FirstElem);
}

TJSONArray::TJSONArray(TJSONValue *FirstElem, TJSONValue *SecondElem) : TJSONValue(TJSONForm::Array)
{
    // A null argument is skipped, so the array may start with fewer than two elements.
    AddElement(FirstElem);
    AddElement(SecondElem);
}

TJSONArray::TJSONArray(const QString &FirstElem, const QString &SecondElem) : TJSONValue(TJSONForm::Array)
{
    Add(FirstElem);
    Add(SecondElem);
}

TJSONArray::~TJSONArray()
{
    freeOwned(FElements);
}

qint32 TJSONArray::Size() const
{
    return qint32(FElements.size());
}

TJSONValue *TJSONArray::Get(qint32 Index) const
{
    return Index >= 0 && Index < FElements.size() ? FElements.at(Index) : nullptr;
}

TJSONValue *TJSONArray::Remove(qint32 Index)
{
    if (Index < 0 || Index >= FElements.size())
        return nullptr;
    // Later elements move down by one, so a loop that removes while counting upwards has to stay
    // on the same index.
    return FElements.takeAt(Index);
}

TJSONArray *TJSONArray::AddElement(TJSONValue *Element)
{
    if (Element)
        FElements.append(Element);
    return this;
}

TJSONArray *TJSONArray::Add(const QString &Element)
{
    // An empty text is added as an empty string element, whereas the text form of AddPair drops
    // it.
    return AddElement(new TJSONString(Element));
}

TJSONArray *TJSONArray::Add(qint32 Element)
{
    return AddElement(new TJSONNumber(Element));
}

TJSONArray *TJSONArray::Add(double Element)
{
    return AddElement(new TJSONNumber(Element));
}

TJSONArray *TJSONArray::Add(bool Element)
{
    // The cast gives both branches a common type, which the conditional operator needs.
    return AddElement(Element ? static_cast<TJSONValue *>(new TJSONTrue) : new TJSONFalse);
}

TJSONArray *TJSONArray::Add(TJSONObject *Element)
{
    // A null object becomes a JSON null, so the element still takes its place in the array.
    return AddElement(Element ? static_cast<TJSONValue *>(Element) : new TJSONNull);
}

TJSONArray *TJSONArray::Add(TJSONArray *Element)
{
    // A null array adds nothing, in contrast to the object form, because AddElement ignores null.
    return AddElement(Element);
}

void TJSONArray::SetElements(const QList<TJSONValue *> &Elements)
{
    // As in SetMemberList, the new nodes are taken over by pointer and the previous ones are not
    // freed.
    FElements = Elements;
}

qint32 TJSONArray::EstimatedByteSize() const
{
    return containerSize(FElements);
}

qint32 TJSONArray::ToBytes(QByteArray &Data, qint32 Offset) const
{
    return containerBytes(Data, Offset, FElements, QStringLiteral("["), QStringLiteral("]"));
}

TJSONArray *TJSONArray::Clone() const
{
    auto *copy = new TJSONArray;
    copy->FElements.reserve(FElements.size());
    // Each element clones itself through its virtual Clone, so numbers keep their text and nested
    // containers are copied in full.
    for (const TJSONValue *element : FElements)
        copy->FElements.append(element->Clone());
    return copy;
}

void TJSONArray::AddDescendant(TJSONAncestor *Descendant)
{
    // The cast is unchecked: any node but a pair is a value and may be passed here.
    FElements.append(static_cast<TJSONValue *>(Descendant));
}

} // namespace zq
