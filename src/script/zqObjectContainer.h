#pragma once

// Two holders for scripts: TzqDataObject, named values and objects with an ownership rule per
// entry and names that ignore letter case, and TzqObjectContainer, named objects it may own,
// with names compared exactly.
//
// Threads: an object belongs to the script thread that made it. Failures raise: a name in use
// ("object <name> already exists"), writing Items of an unknown name (EListError).

#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

#include <QtCore/QString>

#include <memory>

namespace zq {

class TzqDataObject : public rtl::TObject
{
public:
    enum TzqDataType { zqDT_Variant, zqDT_Object };
    enum TzqObjectOwned { zqOO_Undefined, zqOO_True, zqOO_False };

    struct TzqDataObjectItem
    {
        rtl::Variant VarValue = rtl::Variant::Null();
        rtl::TObject *ObjValue = nullptr;
        TzqDataType ValType = zqDT_Variant;
        TzqObjectOwned Owned = zqOO_Undefined;
    };

    TzqDataObject();
    // Frees the objects it owns.
    ~TzqDataObject() override;
    TzqDataObject(const TzqDataObject &) = delete;
    TzqDataObject &operator=(const TzqDataObject &) = delete;

    qint32 Count() const;
    // Objects of entries set without an owner rule are freed while this is True (the default).
    bool OwnObjects() const;
    void SetOwnObjects(bool Value);

    bool PropertyExists(const QString &Item) const;
    // The value (Null for an object entry); Default when there is no entry.
    rtl::Variant GetValue(const QString &Item, const rtl::Variant &Default) const;
    // Every name, upper-cased, in no defined order.
    void GetPropertyList(rtl::TStringList &List) const;
    // Frees the entry's object by the ownership rule, then removes the entry.
    void RemoveProperty(const QString &Item);
    void Clear();
    // Replaces any entry of that name; Owned decides alone whether the object is freed.
    void AddObject(const QString &Item, rtl::TObject *Value, bool Owned);
    bool IsObjectAssigned(const QString &Item) const;

    // The indexed properties Properties[Item] and Objects[Item]; writing replaces any entry of
    // that name (a replaced object is not freed).
    rtl::Variant GetProperty(const QString &Item) const;
    void SetProperty(const QString &Item, const rtl::Variant &Value);
    rtl::TObject *GetObject(const QString &Item) const;
    void SetObject(const QString &Item, rtl::TObject *Value);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class TzqObjectContainer : public rtl::TObject
{
public:
    TzqObjectContainer();
    ~TzqObjectContainer() override;
    TzqObjectContainer(const TzqObjectContainer &) = delete;
    TzqObjectContainer &operator=(const TzqObjectContainer &) = delete;

    qint32 Count() const;
    bool OwnObjects() const;
    void SetOwnObjects(bool Value);

    // Adds under Item (an empty Item: a new 32-character id) and answers the name.
    QString Add(const QString &Item, rtl::TObject *AObject);
    // A new data object added as by Add; the container owns it like any other.
    TzqDataObject *AddDataObject(const QString &Item);
    // Frees the object when the container owns its objects; an unknown name does nothing.
    void Remove(const QString &Item);
    bool Exists(const QString &Item) const;
    void Clear();
    void GetItemList(rtl::TStringList &List) const;

    // The indexed property Items[Item]: null for an unknown name; writing replaces the object of
    // an existing name without freeing the old one.
    rtl::TObject *GetObject(const QString &Item) const;
    void SetObject(const QString &Item, rtl::TObject *Value);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zq
