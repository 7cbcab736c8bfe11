/*
 * Keeps one JSON tree and answers path lookups, typed reads, edits, loads and saves on it. The
 * root is owned here, while the current node is a plain pointer into the same tree, so code that
 * replaces the root must also reset that pointer. Paths go through one resolver, which starts at
 * the current node if one is open and otherwise at the root; the getters then turn the node found
 * into a variant, text, number or Boolean. Every load drops the old tree before it reads anything,
 * so a failed load leaves no root and later lookups answer their defaults until Clear or a
 * successful load.
 */
#include "script/zqJSON.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/FormatSettings.h"
#include "system/zqFiles.h"
#include "text/zqConversion.h"
#include "text/zqTypes.h"

#include <QtCore/QFile>

#include <vector>

using namespace zq::rtl;

namespace zq {

namespace {

// Tells the kind by runtime class. A null pointer passes every cast unmatched and comes out as
// JSON_STRING, so callers that can hold null test for it first, as GetObjectType does.
JSON_TYPES typeOf(const TJSONValue *v)
{
    if (dynamic_cast<const TJSONTrue *>(v) || dynamic_cast<const TJSONFalse *>(v))
        return JSON_BOOL;
    // A number is a string node too: it is asked for first.
    if (dynamic_cast<const TJSONNumber *>(v))
        return JSON_NUMBER;
    if (dynamic_cast<const TJSONString *>(v))
        return JSON_STRING;
    if (dynamic_cast<const TJSONObject *>(v))
        return JSON_OBJ;
    if (dynamic_cast<const TJSONArray *>(v))
        return JSON_ARRAY;
    if (dynamic_cast<const TJSONNull *>(v))
        return JSON_NULL;
    return JSON_STRING;
}

// Needs a node: null would be taken for a string and dereferenced. The number case can raise
// EConvertError, which is passed on to the caller, unlike in numberOf.
Variant variantOf(const TJSONValue *v)
{
    switch (typeOf(v)) {
    case JSON_NUMBER:
        // Through the value text: 15 significant digits, or the integer of a long integer text.
        return Variant(StrToFloat(v->Value()));
    case JSON_STRING:
        return Variant(v->Value());
    case JSON_BOOL:
        return Variant(dynamic_cast<const TJSONTrue *>(v) != nullptr);
    case JSON_NULL:
        return Variant();
    default:
        // Objects and arrays have no scalar form, so they are handed over as their JSON text,
        // detached from the tree.
        return Variant(v->ToString());
    }
}

// A number node's value as a float; Default when it is no number or its text does not convert.
double numberOf(const TJSONValue *v, double Default)
{
    // Only number nodes count: the string "12" answers Default, and so does a null pointer, since
    // the cast of null is null.
    const auto *number = dynamic_cast<const TJSONNumber *>(v);
    if (!number)
        return Default;
    QString text;
    try {
        text = number->Value();
    } catch (const EConvertError &) {
        return Default; // not logged: a number beyond the float range answers the default, as asked
    }
    return TzqConversion::StrToReal(text, false, Default);
}

// Converts nothing: the number 1, the string "true", JSON null and a missing node all answer
// Default.
bool booleanOf(const TJSONValue *v, bool Default)
{
    if (dynamic_cast<const TJSONTrue *>(v))
        return true;
    if (dynamic_cast<const TJSONFalse *>(v))
        return false;
    return Default;
}

// Whether the tree below Value holds Node.
bool holds(const TJSONValue *Value, const TJSONObject *Node)
{
    // Walks with its own stack instead of recursion, so deep nesting does not use up the call
    // stack. Nodes are compared by address, not by content.
    std::vector<const TJSONValue *> open{Value};
    while (!open.empty()) {
        const TJSONValue *v = open.back();
        open.pop_back();
        if (v == Node)
            return true;
        if (const auto *o = dynamic_cast<const TJSONObject *>(v)) {
            // A member can lack a value, and such a member is skipped.
            for (qint32 i = 0; i < o->Size(); ++i)
                if (o->Get(i)->JsonValue())
                    open.push_back(o->Get(i)->JsonValue());
        } else if (const auto *a = dynamic_cast<const TJSONArray *>(v)) {
            for (qint32 i = 0; i < a->Size(); ++i)
                open.push_back(a->Get(i));
        }
    }
    return false;
}

} // namespace

// The state behind one document, with the path and load helpers that the public methods share.
struct TzqJSON::Impl
{
    std::unique_ptr<TJSONObject> JsonObject = std::make_unique<TJSONObject>();
    // Points into the tree that JsonObject owns and must never be deleted through this pointer.
    // Null means that paths start at the root.
    TJSONObject *StartNode = nullptr;
    QString JPathSeparator = QStringLiteral("/");

    TJSONObject *start() const { return StartNode ? StartNode : JsonObject.get(); }
    // What GetSource writes: the current node, else the root; or the object or array the path
    // finds from there. Null for nothing to write.
    const TJSONValue *source() const { return start(); }
    const TJSONValue *source(const QString &ObjectPath) const;
    TJSONValue *resolve(const QString &Path, TJSONObject *Base) const;
    // Null when the path finds nothing, and also when it finds an array or a scalar, so callers
    // need only one test before changing members.
    TJSONObject *objectAt(const QString &Path) const
    {
        return dynamic_cast<TJSONObject *>(resolve(Path, start()));
    }
    // Adds Value (none: nothing, answered True) under Name to the object at StartPath.
    bool add(const QString &Name, std::unique_ptr<TJSONValue> Value, const QString &StartPath) const;
    bool load(const QByteArray &Bytes, bool Utf8);
    QByteArray fileBytes(const QString &Path);
};

// Each step takes one separator off the start and one off the end of the rest, then follows the
// part before the first separator into an object member.
TJSONValue *TzqJSON::Impl::resolve(const QString &Path, TJSONObject *Base) const
{
    const QString &sep = JPathSeparator;
    QString path = Path;
    // With "/" as separator, "/a/b/" is first stripped to "a/b"; the step follows "a" into its
    // object and leaves "b", which has no separator and is looked up as the final member. A
    // doubled separator inside a path, as in "a//b", does no harm, because the next round strips
    // the one left in front.
    while (Base) {
        if (!sep.isEmpty()) {
            if (path.startsWith(sep))
                path.remove(0, sep.size());
            if (path.endsWith(sep))
                path.chop(sep.size());
        }
        // A blank path means the starting object itself, but only for the root or the current
        // node. On any other object it falls through to a lookup of a member with that blank name.
        if (path.trimmed().isEmpty() && (Base == JsonObject.get() || Base == StartNode))
            return Base;
        // An empty separator makes the whole path one member name. Without this test indexOf would
        // find the empty text at 0 and the loop would step into a nameless member.
        const qsizetype at = sep.isEmpty() ? -1 : path.indexOf(sep);
        if (at < 0)
            return Base->GetValue(path);
        if (Base->Size() == 0)
            return nullptr;
        // A missing member, an array or a scalar in the middle of a path turns Base into null,
        // which ends the loop with nothing found.
        Base = dynamic_cast<TJSONObject *>(Base->GetValue(path.left(at)));
        path = path.mid(at + sep.size());
    }
    return nullptr;
}

const TJSONValue *TzqJSON::Impl::source(const QString &ObjectPath) const
{
    const TJSONValue *v = resolve(ObjectPath, start());
    // Scalars are refused here, so asking for the source of a path that finds a string or number
    // gives empty text rather than that value.
    const JSON_TYPES type = v ? typeOf(v) : JSON_ERROR;
    return type == JSON_OBJ || type == JSON_ARRAY ? v : nullptr;
}

bool TzqJSON::Impl::add(const QString &Name, std::unique_ptr<TJSONValue> Value,
                        const QString &StartPath) const
{
    // The target and the name are checked before Value is looked at, so a taken name answers False
    // even when there is nothing to add. On that return the unused node is freed by its
    // unique_ptr.
    TJSONObject *target = objectAt(StartPath);
    if (!target || target->Get(Name))
        return false;
    if (Value)
        target->AddPair(Name, Value.release()); // an empty name adds nothing
    return true;
}

// The callers have already dropped the old root and the current node; this only installs a new
// root once the text has parsed to an object.
bool TzqJSON::Impl::load(const QByteArray &Bytes, bool Utf8)
{
    std::unique_ptr<TJSONValue> value(TJSONObject::ParseJSONValue(Bytes, 0, Utf8));
    if (!value)
        return false;
    // The parsed value stays owned by the unique_ptr during the cast, so a text such as [1,2] is
    // freed again when the exception is thrown.
    auto *object = dynamic_cast<TJSONObject *>(value.get());
    if (!object)
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    // Ownership moves by hand from the TJSONValue pointer to the TJSONObject pointer. Without the
    // release both would delete the same object.
    value.release();
    JsonObject.reset(object);
    return true;
}

// Raises when the file cannot be opened. As the loads drop the root first, the document is then
// left without one.
QByteArray TzqJSON::Impl::fileBytes(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(Path, file.errorString()));
    return file.readAll();
}

TzqJSON::TzqJSON() : d(std::make_unique<Impl>()) {}

TzqJSON::~TzqJSON() = default;

// The tree stays owned by this document: the pointer becomes invalid with Clear, the next load or
// the end of the document.
TJSONObject *TzqJSON::JsonObject() const
{
    return d->JsonObject.get();
}

// --- life cycle, loading and saving --------------------------------------------------------------

bool TzqJSON::Clear()
{
    // The current node is reset along with the tree it points into. The separator is a setting of
    // the document and survives.
    d->StartNode = nullptr;
    d->JsonObject = std::make_unique<TJSONObject>();
    return true;
}

QString TzqJSON::GetJPathSeparator() const
{
    return d->JPathSeparator;
}

// Applies to every path resolved from now on and may be longer than one character. An empty one
// turns each path into a single member name.
void TzqJSON::SetJPathSeparator(const QString &Separator)
{
    d->JPathSeparator = Separator;
}

bool TzqJSON::LoadFromFile(const QString &Path)
{
    d->JsonObject.reset();
    d->StartNode = nullptr;
    // A blank path answers False without touching the disk, but the old content is already gone by
    // then.
    return !Path.trimmed().isEmpty() && d->load(d->fileBytes(Path), false);
}

bool TzqJSON::LoadFromUTF8File(const QString &Path)
{
    d->JsonObject.reset();
    d->StartNode = nullptr;
    return !Path.trimmed().isEmpty() && d->load(d->fileBytes(Path), true);
}

bool TzqJSON::LoadFromString(const QString &JsonString)
{
    d->JsonObject.reset();
    d->StartNode = nullptr;
    return d->load(UnicodeToAnsi(JsonString), false);
}

bool TzqJSON::LoadFromUTF8String(const QByteArray &JsonUTF8String)
{
    d->JsonObject.reset();
    d->StartNode = nullptr;
    // The UTF-8 bytes themselves: passed through the ANSI code page first, every character
    // beyond ASCII would stop the UTF-8 reader.
    return d->load(JsonUTF8String, true);
}

QString TzqJSON::GetSource() const
{
    const TJSONValue *source = d->source();
    return source ? source->ToString() : QString();
}

QString TzqJSON::GetSource(const QString &ObjectPath) const
{
    const TJSONValue *source = d->source(ObjectPath);
    return source ? source->ToString() : QString();
}

// The text is 7-bit ASCII, so its UTF-8 form is written as bytes straight away.
QByteArray TzqJSON::GetSourceAsUTF8() const
{
    const TJSONValue *source = d->source();
    return source ? source->ToUTF8() : QByteArray();
}

QByteArray TzqJSON::GetSourceAsUTF8(const QString &ObjectPath) const
{
    const TJSONValue *source = d->source(ObjectPath);
    return source ? source->ToUTF8() : QByteArray();
}

QByteArray TzqJSON::SourceToUTF8() const
{
    return GetSourceAsUTF8();
}

QByteArray TzqJSON::ObjectSourceToUTF8(const QString &ObjectPath) const
{
    return GetSourceAsUTF8(ObjectPath);
}

// Writes what GetSource gives: with a current node open, only that node's part of the tree reaches
// the file. Call ClearStartElement first to save the whole document.
bool TzqJSON::SaveToFile(const QString &Path) const
{
    // A document without a root (a load failed) has nothing to write: the file stays as it is
    // and the answer says nothing was saved.
    if (!d->source())
        return false;
    // 7-bit text reads the same in the ANSI code page as in UTF-8; only a number text put into
    // the tree from outside could reach beyond ASCII, and that one goes through the code page.
    QByteArray bytes = GetSourceAsUTF8();
    if (!QtPrivate::isAscii(QLatin1StringView(bytes)))
        bytes = UnicodeToAnsi(GetSource());
    return TzqFiles::SaveStringToFile(Path, bytes, false, false, QByteArray());
}

// --- current node --------------------------------------------------------------------------------

TJSONObject *TzqJSON::GetStartElement() const
{
    return d->start();
}

// The path starts at the current node, so successive calls go deeper: "a" and then "b" opens a/b.
// A failed call leaves the current node where it was, and ClearStartElement leads back to the
// root.
bool TzqJSON::OpenNode(const QString &Path)
{
    auto *object = d->objectAt(Path);
    if (!object)
        return false;
    d->StartNode = object;
    return true;
}

bool TzqJSON::OpenNodeInArray(const QString &StartPath, qint32 Index, const QString &PathToObject)
{
    // With a blank PathToObject the array element itself is opened, provided it is an object.
    auto *object = dynamic_cast<TJSONObject *>(GetValueFromArray(StartPath, Index, PathToObject));
    if (!object)
        return false;
    d->StartNode = object;
    return true;
}

// Counts the members of the current node from 0 and ignores their names. Only a member that holds
// an object can be opened.
bool TzqJSON::OpenNodeByIndex(qint32 ElementNo)
{
    const TJSONObject *start = GetStartElement();
    const TJSONPair *pair = start ? start->Get(ElementNo) : nullptr;
    auto *object = pair ? dynamic_cast<TJSONObject *>(pair->JsonValue()) : nullptr;
    if (!object)
        return false;
    d->StartNode = object;
    return true;
}

bool TzqJSON::ClearStartElement()
{
    d->StartNode = nullptr;
    return true;
}

qint32 TzqJSON::GetNodeCount() const
{
    const TJSONObject *start = GetStartElement();
    return start ? start->Size() : 0;
}

// A current node or root can only be an object, so the answer is fixed; it is the same when the
// document has no root.
JSON_TYPES TzqJSON::GetNodeType() const
{
    return JSON_OBJ;
}

JSON_TYPES TzqJSON::GetNodeTypeOfChild(qint32 Number) const
{
    const TJSONObject *start = GetStartElement();
    const TJSONPair *pair = start ? start->Get(Number) : nullptr;
    return pair ? GetObjectType(pair->JsonValue()) : JSON_ERROR;
}

QString TzqJSON::GetNodeNameByIndex(qint32 Number) const
{
    const TJSONObject *start = GetStartElement();
    const TJSONPair *pair = start ? start->Get(Number) : nullptr;
    return pair ? GetNodeNameByJsonValue(pair) : QString();
}

// A JSON null and a missing member both give an empty variant; GetNodeTypeOfChild tells them
// apart, with JSON_NULL for one and JSON_ERROR for the other.
Variant TzqJSON::GetNodeValueByIndex(qint32 Number) const
{
    const TJSONObject *start = GetStartElement();
    const TJSONPair *pair = start ? start->Get(Number) : nullptr;
    return pair && pair->JsonValue() ? variantOf(pair->JsonValue()) : Variant();
}

Variant TzqJSON::GetNodeValueByName(const QString &AttributeName) const
{
    // A plain name lookup without the path resolver: "a/b" asks for one member of exactly that
    // name.
    const TJSONObject *start = GetStartElement();
    const TJSONValue *v = start ? start->GetValue(AttributeName) : nullptr;
    return v ? variantOf(v) : Variant();
}

QString TzqJSON::GetNodeNameByJsonValue(const TJSONPair *JsValue) const
{
    return JsValue && JsValue->JsonString() ? JsValue->JsonString()->Value() : QString();
}

QString TzqJSON::GetNodeValueByJsonValue(const TJSONPair *JsValue) const
{
    return JsValue && JsValue->JsonValue() ? JsValue->JsonValue()->Value() : QString();
}

TJSONValue *TzqJSON::GetNodeValueAsJsonElementByJsonValue(const TJSONPair *JsValue) const
{
    return JsValue ? JsValue->JsonValue() : nullptr;
}

JSON_TYPES TzqJSON::GetObjectType(const TJSONValue *JsonValue) const
{
    return JsonValue ? typeOf(JsonValue) : JSON_ERROR;
}

// --- path queries --------------------------------------------------------------------------------

TJSONValue *TzqJSON::GetValue(const QString &Path, TJSONObject *StartObj) const
{
    // Unlike the other path getters, this one ignores the current node when no StartObj is given.
    return d->resolve(Path, StartObj ? StartObj : d->JsonObject.get());
}

Variant TzqJSON::GetValue(const QString &Path, const Variant &Default) const
{
    const TJSONValue *v = d->resolve(Path, GetStartElement());
    // Default stands only for a path that finds nothing; a JSON null that is found gives an empty
    // variant instead.
    return v ? variantOf(v) : Default;
}

QString TzqJSON::GetValueAsString(const QString &Path, const QString &Default) const
{
    const TJSONValue *v = d->resolve(Path, GetStartElement());
    return v ? v->Value() : Default;
}

double TzqJSON::GetValueAsNumber(const QString &Path, double Default) const
{
    return numberOf(d->resolve(Path, GetStartElement()), Default);
}

bool TzqJSON::GetValueAsBoolean(const QString &Path, bool Default, bool ErrorWhenTypeMismatched) const
{
    const TJSONValue *v = d->resolve(Path, GetStartElement());
    // A path that finds nothing raises too, since its type is JSON_ERROR and not JSON_BOOL.
    if (ErrorWhenTypeMismatched && GetObjectType(v) != JSON_BOOL)
        throw Exception(QStringLiteral("The type mismatched..."));
    return booleanOf(v, Default);
}

bool TzqJSON::IsValueNull(const QString &Path) const
{
    const TJSONValue *v = d->resolve(Path, GetStartElement());
    return v && v->IsNull();
}

// A member holding JSON null counts as present; use IsValueNull to tell it from a real value.
bool TzqJSON::HasValueWithName(const QString &Path) const
{
    return d->resolve(Path, GetStartElement()) != nullptr;
}

qint32 TzqJSON::GetValueCount(const QString &Path) const
{
    const TJSONValue *v = d->resolve(Path, GetStartElement());
    // Only objects are counted inside: an array of five elements answers 1, and an empty object
    // answers 0, just like a path that finds nothing.
    if (const auto *o = dynamic_cast<const TJSONObject *>(v))
        return o->Size();
    return v ? 1 : 0;
}

qint32 TzqJSON::GetObjectCount(const QString &Path) const
{
    const TJSONValue *v = d->resolve(Path, GetStartElement());
    if (dynamic_cast<const TJSONObject *>(v))
        return 1;
    const auto *a = dynamic_cast<const TJSONArray *>(v);
    qint32 count = 0;
    // Elements of other kinds are passed over, so [{}, 3, {}] gives 2. When the node is no array,
    // a is null and the loop does not run.
    for (qint32 i = 0; a && i < a->Size(); ++i)
        count += dynamic_cast<const TJSONObject *>(a->Get(i)) ? 1 : 0;
    return count;
}

// --- array queries -------------------------------------------------------------------------------

TJSONValue *TzqJSON::GetValueFromArray(const QString &StartPath, qint32 Index,
                                       const QString &EndPathOrAttribute) const
{
    const auto *a = dynamic_cast<const TJSONArray *>(d->resolve(StartPath, GetStartElement()));
    TJSONValue *element = a ? a->Get(Index) : nullptr;
    auto *object = dynamic_cast<TJSONObject *>(element);
    // The end path applies only to object elements. For any other element it is ignored and the
    // element itself is returned: index 0 of [5] with the end path "x" still gives 5. The blank
    // test is needed because the resolver would look up a blank name in an object that is neither
    // root nor current node.
    if (object && !EndPathOrAttribute.trimmed().isEmpty())
        return d->resolve(EndPathOrAttribute, object);
    return element;
}

QString TzqJSON::GetValueFromArrayAsString(const QString &StartPath, qint32 Index,
                                           const QString &EndPathOrAttribute, const QString &Default) const
{
    const TJSONValue *v = GetValueFromArray(StartPath, Index, EndPathOrAttribute);
    return v ? v->Value() : Default;
}

bool TzqJSON::GetValueFromArrayAsBoolean(const QString &StartPath, qint32 Index,
                                         const QString &EndPathOrAttribute, bool Default) const
{
    return booleanOf(GetValueFromArray(StartPath, Index, EndPathOrAttribute), Default);
}

double TzqJSON::GetValueFromArrayAsFloat(const QString &StartPath, qint32 Index,
                                         const QString &EndPathOrAttribute, double Default) const
{
    return numberOf(GetValueFromArray(StartPath, Index, EndPathOrAttribute), Default);
}

bool TzqJSON::IsValueFromArrayNull(const QString &StartPath, qint32 Index,
                                   const QString &EndPathOrAttribute) const
{
    const TJSONValue *v = GetValueFromArray(StartPath, Index, EndPathOrAttribute);
    return v && v->IsNull();
}

// --- changes -------------------------------------------------------------------------------------

bool TzqJSON::AddValueAsString(const QString &AttributeName, const QString &AttributeValue,
                               const QString &StartPath)
{
    // An empty text makes no member.
    return d->add(AttributeName,
                  AttributeValue.isEmpty() ? nullptr : std::make_unique<TJSONString>(AttributeValue),
                  StartPath);
}

bool TzqJSON::AddValueAsNull(const QString &AttributeName, const QString &StartPath)
{
    return d->add(AttributeName, std::make_unique<TJSONNull>(), StartPath);
}

bool TzqJSON::AddValueAsBool(const QString &AttributeName, bool AttributeValue, const QString &StartPath)
{
    // One branch names unique_ptr<TJSONValue> outright, because pointers to TJSONTrue and
    // TJSONFalse have no common type for the conditional.
    return d->add(AttributeName,
                  AttributeValue ? std::unique_ptr<TJSONValue>(new TJSONTrue)
                                 : std::make_unique<TJSONFalse>(),
                  StartPath);
}

bool TzqJSON::AddValueAsNumber(const QString &AttributeName, double AttributeValue, const QString &StartPath)
{
    return d->add(AttributeName, std::make_unique<TJSONNumber>(AttributeValue), StartPath);
}

bool TzqJSON::AddValue(const Variant &AttributeName, const Variant &AttributeValue, const QString &StartPath)
{
    const QString name = VarToStr(AttributeName);
    // Looks through a variant that refers to another one, so that the tests below see the value
    // itself.
    const Variant &value = AttributeValue.deref();
    // Booleans are taken out before the numeric test, so they become true or false whatever
    // VarIsNumeric answers for them.
    if (value.type() == varBoolean)
        return AddValueAsBool(name, value.toBoolean(), StartPath);
    if (VarIsNumeric(value))
        return AddValueAsNumber(name, value.toDouble(), StartPath);
    bool empty = VarIsNull(value);
    if (!empty) {
        // Null was caught above; this finds the empty variant by comparison, which can raise for
        // some kinds of value.
        try {
            empty = value == Variant();
        } catch (const Exception &) {
            empty = false; // not logged: a value that does not compare with empty is no empty value
        }
    }
    if (empty)
        return AddValueAsNull(name, StartPath);
    return AddValueAsString(name, TzqTypes::VarToJSONStrExt(value), StartPath);
}

bool TzqJSON::AddSimpleArray(const QString &ArrayName, const TStringList *List, JSON_TYPES DataType,
                             const QString &StartPath)
{
    if (!List)
        return false;
    // The array is completed outside the tree, so an item that does not convert only discards this
    // array and leaves the document unchanged.
    auto array = std::make_unique<TJSONArray>();
    // With an empty list the type is not looked at, and an empty array is added for any DataType.
    for (qint32 i = 0; i < List->Count(); ++i) {
        const QString item = (*List)[i];
        double number = 0;
        switch (DataType) {
        case JSON_STRING:
            array->Add(item);
            break;
        case JSON_BOOL:
            // A number text is tried first: "0" becomes false and "2.5" true. After that the words
            // true and false count in any letter case, and a text such as "yes" fails the whole
            // call.
            if (TryStrToFloat(item, number))
                array->Add(number != 0);
            else if (item.compare(u"true", Qt::CaseInsensitive) == 0)
                array->Add(true);
            else if (item.compare(u"false", Qt::CaseInsensitive) == 0)
                array->Add(false);
            else
                return false;
            break;
        case JSON_NUMBER:
            if (!TryStrToFloat(item, number))
                return false;
            array->Add(number);
            break;
        default:
            return false;
        }
    }
    return d->add(ArrayName, std::move(array), StartPath);
}

bool TzqJSON::AddJsonObjValue(const TzqJSON *InstanceValue, const QString &ClassArrayName,
                              const QString &InstanceName, const QString &StartPath)
{
    TJSONObject *target = d->objectAt(StartPath);
    const TJSONObject *source = InstanceValue ? InstanceValue->JsonObject() : nullptr;
    if (!target || !source)
        return false;
    // A member of that name already present is left alone and the answer is True, where the
    // AddValue methods answer False.
    if (target->Get(InstanceName))
        return true;
    // The copy lets both documents live and change independently, and it is taken before the
    // target changes, so a document can also be added into itself.
    std::unique_ptr<TJSONValue> copy(source->Clone());
    if (ClassArrayName.trimmed().isEmpty()) {
        target->AddPair(InstanceName, copy.release());
        return true;
    }
    // With ClassArrayName "items" and InstanceName "item" the new element is {"item":{...}}; with
    // a blank InstanceName the copied root is the element itself.
    if (!InstanceName.trimmed().isEmpty())
        copy = std::make_unique<TJSONObject>(new TJSONPair(InstanceName, copy.release()));
    // An empty StartPath gives a path that begins with the separator, which the resolver strips.
    auto *array =
        dynamic_cast<TJSONArray *>(d->resolve(StartPath + d->JPathSeparator + ClassArrayName, d->start()));
    if (array) {
        array->AddElement(copy.release());
        return true;
    }
    // No array there: a new member of that name, even beside a member that holds something else.
    target->AddPair(new TJSONPair(ClassArrayName, new TJSONArray(copy.release())));
    return true;
}

bool TzqJSON::AddEmptyJsonObj(const QString &ClassArrayName, const QString &InstanceName,
                              const QString &StartPath)
{
    // A temporary document is enough, because AddJsonObjValue inserts a copy of its empty root.
    const TzqJSON empty;
    return AddJsonObjValue(&empty, ClassArrayName, InstanceName, StartPath);
}

bool TzqJSON::RemoveValue(const QString &AttributeName, const QString &StartPath)
{
    // A trailing separator is cut so that exactly one is put before the name in the check below.
    QString base = StartPath;
    if (!d->JPathSeparator.isEmpty() && base.endsWith(d->JPathSeparator))
        base.chop(d->JPathSeparator.size());
    if (!d->resolve(base + d->JPathSeparator + AttributeName, d->start()))
        return false;
    TJSONObject *target = d->objectAt(StartPath);
    // Takes the pair out of the tree and owns it until the method returns, so the subtree can
    // still be searched for the current node. Then it is freed, and pointers into it that callers
    // got from earlier lookups become invalid.
    std::unique_ptr<TJSONPair> pair(target ? target->RemovePair(AttributeName) : nullptr);
    if (!pair)
        return false;
    // The current node must not outlive the member that holds it.
    if (d->StartNode && pair->JsonValue() && holds(pair->JsonValue(), d->StartNode))
        d->StartNode = nullptr;
    return true;
}

bool TzqJSON::ChangeValue(const QString &AttributeName, const QString &AttributeValue,
                          const QString &StartPath)
{
    // A name that is not there answers False and nothing is added, so this cannot create a member.
    if (!RemoveValue(AttributeName, StartPath))
        return false;
    // The text is passed on without the test for empty that AddValueAsString makes.
    if (TJSONObject *target = d->objectAt(StartPath))
        target->AddPair(AttributeName, AttributeValue);
    return true;
}

bool TzqJSON::ChangeValueAsBool(const QString &AttributeName, bool AttributeValue, const QString &StartPath)
{
    if (!RemoveValue(AttributeName, StartPath))
        return false;
    // The cast gives both branches of the conditional the common type TJSONValue pointer. The new
    // node is handed over to the object with the pair.
    if (TJSONObject *target = d->objectAt(StartPath))
        target->AddPair(AttributeName,
                        AttributeValue ? static_cast<TJSONValue *>(new TJSONTrue) : new TJSONFalse);
    return true;
}

bool TzqJSON::ChangeValueAsNumber(const QString &AttributeName, double AttributeValue,
                                  const QString &StartPath)
{
    // As in ChangeValue, only an existing member is replaced; its old type does not matter, so a
    // string can become a number this way.
    if (!RemoveValue(AttributeName, StartPath))
        return false;
    if (TJSONObject *target = d->objectAt(StartPath))
        target->AddPair(AttributeName, new TJSONNumber(AttributeValue));
    return true;
}

} // namespace zq
