/*
 * Keeps named values and objects for scripts in two hash-based holders that differ in how they
 * free objects. The data object stores an ownership mark with each entry and decides at the moment
 * of removal whether to delete, folding names to upper case on every access. The container leaves
 * storage and freeing to its dictionary, uses names as given and refuses to add one already in
 * use. Both hide their storage behind an Impl that lives as long as the holder.
 */
#include "script/zqObjectContainer.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "system/zqToolsAvu2.h"
#include "text/zqGenerics.h"

#include <QtCore/QHash>

using namespace zq::rtl;

namespace zq {

// --- data object ---------------------------------------------------------------------------------

struct TzqDataObject::Impl
{
    // Keys are always the AnsiUpperCase form of the name. Every insert and lookup has to fold the
    // same way, or "Abc" and "ABC" would become two entries.
    QHash<QString, TzqDataObjectItem> FItems;
    bool FOwnObjects = true;

    bool owns(const TzqDataObjectItem &item) const
    {
        // An explicit mark wins over the holder's flag: zqOO_True is owned even while FOwnObjects
        // is false, and zqOO_False never is. Only zqOO_Undefined follows the flag.
        return item.Owned == zqOO_True || (item.Owned == zqOO_Undefined && FOwnObjects);
    }
    // Deletes the object but leaves the map alone, so callers take the entry out before they call
    // this.
    void release(const TzqDataObjectItem &item) const
    {
        if (item.ValType == zqDT_Object && owns(item))
            delete item.ObjValue;
    }
    // The result points into the map and is good only until the map is next changed; null means no
    // such entry.
    const TzqDataObjectItem *find(const QString &item) const
    {
        const auto it = FItems.constFind(AnsiUpperCase(item));
        return it == FItems.cend() ? nullptr : &*it;
    }
};

TzqDataObject::TzqDataObject() : d(std::make_unique<Impl>()) {}

TzqDataObject::~TzqDataObject()
{
    // Impl does not free objects when it is destroyed, so they have to be released here while d
    // still exists.
    Clear();
}

qint32 TzqDataObject::Count() const
{
    return qint32(d->FItems.size());
}

bool TzqDataObject::OwnObjects() const
{
    return d->FOwnObjects;
}

void TzqDataObject::SetOwnObjects(bool Value)
{
    // Also affects objects already stored without an explicit mark, because owns() reads the flag
    // at release time, not when the entry is made.
    d->FOwnObjects = Value;
}

bool TzqDataObject::PropertyExists(const QString &Item) const
{
    return d->find(Item) != nullptr;
}

Variant TzqDataObject::GetValue(const QString &Item, const Variant &Default) const
{
    const TzqDataObjectItem *item = d->find(Item);
    return item ? item->VarValue : Default;
}

void TzqDataObject::GetPropertyList(TStringList &List) const
{
    List.Clear();
    for (auto it = d->FItems.cbegin(); it != d->FItems.cend(); ++it)
        List.Add(it.key());
}

void TzqDataObject::RemoveProperty(const QString &Item)
{
    const auto it = d->FItems.find(AnsiUpperCase(Item));
    if (it == d->FItems.end())
        return;
    // A copy, since erase destroys the entry. Erasing before the release also means that an
    // object's destructor can no longer find itself under this name.
    const TzqDataObjectItem item = *it;
    d->FItems.erase(it);
    d->release(item);
}

void TzqDataObject::Clear()
{
    // The entries go first, so that no destructor finds one naming a freed object.
    const QHash<QString, TzqDataObjectItem> items = std::exchange(d->FItems, {});
    for (const TzqDataObjectItem &item : items)
        d->release(item);
}

void TzqDataObject::AddObject(const QString &Item, TObject *Value, bool Owned)
{
    d->FItems.insert(AnsiUpperCase(Item),
                     {Variant::Null(), Value, zqDT_Object, Owned ? zqOO_True : zqOO_False});
}

bool TzqDataObject::IsObjectAssigned(const QString &Item) const
{
    const TzqDataObjectItem *item = d->find(Item);
    // An entry may exist with a null object, which PropertyExists reports as present and this
    // method as not assigned.
    return item && item->ValType == zqDT_Object && item->ObjValue;
}

Variant TzqDataObject::GetProperty(const QString &Item) const
{
    return GetValue(Item, Variant::Null());
}

void TzqDataObject::SetProperty(const QString &Item, const Variant &Value)
{
    d->FItems.insert(AnsiUpperCase(Item), {Value.deref(), nullptr, zqDT_Variant, zqOO_Undefined});
}

TObject *TzqDataObject::GetObject(const QString &Item) const
{
    const TzqDataObjectItem *item = d->find(Item);
    return item ? item->ObjValue : nullptr;
}

void TzqDataObject::SetObject(const QString &Item, TObject *Value)
{
    d->FItems.insert(AnsiUpperCase(Item), {Variant::Null(), Value, zqDT_Object, zqOO_Undefined});
}

// --- object container ----------------------------------------------------------------------------

struct TzqObjectContainer::Impl
{
    TzqObjectDictionary FItems{0, true};

    QString freeName(const QString &item) const
    {
        // The check covers a generated id as well as a given name, and it throws before anything
        // is stored.
        const QString name = item.isEmpty() ? TzqTools::CreateId().toString() : item;
        if (FItems.ContainsKey(name))
            throw Exception(QStringLiteral("object ") + name + QStringLiteral(" already exists"));
        return name;
    }
};

TzqObjectContainer::TzqObjectContainer() : d(std::make_unique<Impl>()) {}

TzqObjectContainer::~TzqObjectContainer() = default;

qint32 TzqObjectContainer::Count() const
{
    return d->FItems.Count();
}

bool TzqObjectContainer::OwnObjects() const
{
    return d->FItems.OwnObjects;
}

void TzqObjectContainer::SetOwnObjects(bool Value)
{
    d->FItems.OwnObjects = Value;
}

QString TzqObjectContainer::Add(const QString &Item, TObject *AObject)
{
    const QString name = d->freeName(Item);
    d->FItems.Add(name, AObject);
    return name;
}

TzqDataObject *TzqObjectContainer::AddDataObject(const QString &Item)
{
    // The name is settled first, so a duplicate throws before an object is made. The unique_ptr
    // then frees the object if Add throws, and lets go only once the dictionary holds it.
    const QString name = d->freeName(Item);
    auto object = std::make_unique<TzqDataObject>();
    d->FItems.Add(name, object.get());
    return object.release();
}

void TzqObjectContainer::Remove(const QString &Item)
{
    d->FItems.Remove(Item);
}

bool TzqObjectContainer::Exists(const QString &Item) const
{
    return d->FItems.ContainsKey(Item);
}

void TzqObjectContainer::Clear()
{
    d->FItems.Clear();
}

void TzqObjectContainer::GetItemList(TStringList &List) const
{
    List.Clear();
    List.SetCapacity(Count());
    for (const QString &name : d->FItems.Keys())
        List.Add(name);
}

TObject *TzqObjectContainer::GetObject(const QString &Item) const
{
    TObject *object = nullptr;
    return d->FItems.TryGetValue(Item, object) ? object : nullptr;
}

void TzqObjectContainer::SetObject(const QString &Item, TObject *Value)
{
    d->FItems.SetItems(Item, Value);
}

} // namespace zq
