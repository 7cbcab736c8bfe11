#pragma once

// TzqJSON: the JSON document scripts work on. One root object of the JSON object model, values
// addressed by paths of member names joined by a separator ("/" unless set otherwise), typed
// getters with defaults, changes of an object's members, a current node that relative paths
// start at, and loading from files and texts and saving to a file.
//
// Paths never step into arrays; array elements are reached by the operations with an index.
// Names compare exactly; of repeated names the first counts.
//
// Failures: lookups that find nothing answer their default (none, 0, False, empty text). A load
// that parses nothing answers False; a parsed value that is no object raises EInvalidCast; a file
// that cannot be read raises EFOpenError; malformed UTF-8 in the UTF-8 loads raises
// TJSONException; a number text that does not convert raises EConvertError where a value is asked
// for. After any failed load the document has no root until Clear or a successful load.
//
// Threads: a document belongs to one thread.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "platform/scripter/ScriptLibrary.h"
#include "script/zqDBXJSONEx.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

namespace zq {

ZQ_DECLARE_EXCEPTION(EInvalidCast, rtl::Exception)

// The kinds of node; the script constants number them differently.
enum JSON_TYPES { JSON_NULL, JSON_STRING, JSON_BOOL, JSON_ARRAY, JSON_NUMBER, JSON_OBJ, JSON_ERROR };

class TzqJSON : public rtl::TObject
{
public:
    // An empty root, no current node, "/" as separator.
    TzqJSON();
    ~TzqJSON() override;
    TzqJSON(const TzqJSON &) = delete;
    TzqJSON &operator=(const TzqJSON &) = delete;

    // The root; null after a failed load.
    TJSONObject *JsonObject() const;

    // ---- Life cycle, separator, loading and saving ----

    // A new empty root; the current node is closed.
    bool Clear();
    QString GetJPathSeparator() const;
    void SetJPathSeparator(const QString &Separator);
    // The file's bytes, each one character.
    bool LoadFromFile(const QString &Path);
    // The file's bytes as UTF-8 (after an optional byte-order mark).
    bool LoadFromUTF8File(const QString &Path);
    // The text in the system's ANSI code page, each byte one character.
    bool LoadFromString(const QString &JsonString);
    bool LoadFromUTF8String(const QByteArray &JsonUTF8String);
    // The current node, else the root, as compact 7-bit JSON.
    QString GetSource() const;
    // The object or array the path finds; empty for anything else.
    QString GetSource(const QString &ObjectPath) const;
    QByteArray GetSourceAsUTF8() const;
    QByteArray GetSourceAsUTF8(const QString &ObjectPath) const;
    QByteArray SourceToUTF8() const;
    QByteArray ObjectSourceToUTF8(const QString &ObjectPath) const;
    // GetSource() written to the file, replacing it.
    bool SaveToFile(const QString &Path) const;

    // ---- Current node and its members ----

    // The current node, else the root.
    TJSONObject *GetStartElement() const;
    // An object found by the path becomes the current node.
    bool OpenNode(const QString &Path);
    bool OpenNodeInArray(const QString &StartPath, qint32 Index, const QString &PathToObject);
    bool OpenNodeByIndex(qint32 ElementNo);
    // Paths start at the root again.
    bool ClearStartElement();
    qint32 GetNodeCount() const;
    JSON_TYPES GetNodeType() const;
    // JSON_ERROR without a start element or member of that number.
    JSON_TYPES GetNodeTypeOfChild(qint32 Number) const;
    QString GetNodeNameByIndex(qint32 Number) const;
    rtl::Variant GetNodeValueByIndex(qint32 Number) const;
    rtl::Variant GetNodeValueByName(const QString &AttributeName) const;
    QString GetNodeNameByJsonValue(const TJSONPair *JsValue) const;
    QString GetNodeValueByJsonValue(const TJSONPair *JsValue) const;
    TJSONValue *GetNodeValueAsJsonElementByJsonValue(const TJSONPair *JsValue) const;
    JSON_TYPES GetObjectType(const TJSONValue *JsonValue) const;

    // ---- Path queries ----

    // From StartObj, or from the root when StartObj is null.
    TJSONValue *GetValue(const QString &Path, TJSONObject *StartObj) const;
    // The value as a variant: a number as a float (an integer text of 12 or more characters as
    // that integer), a string as text, true and false as Booleans, null as empty, an object or
    // array as its JSON text. Default when nothing is found.
    rtl::Variant GetValue(const QString &Path, const rtl::Variant &Default) const;
    // A string's text or a number's value text; empty for other nodes.
    QString GetValueAsString(const QString &Path, const QString &Default) const;
    double GetValueAsNumber(const QString &Path, double Default) const;
    // ErrorWhenTypeMismatched raises "The type mismatched..." for anything but true or false.
    bool GetValueAsBoolean(const QString &Path, bool Default, bool ErrorWhenTypeMismatched) const;
    bool IsValueNull(const QString &Path) const;
    bool HasValueWithName(const QString &Path) const;
    // An object's member count, 1 for any other node, 0 when nothing is found.
    qint32 GetValueCount(const QString &Path) const;
    // An array's object elements, 1 for an object, else 0.
    qint32 GetObjectCount(const QString &Path) const;

    // ---- Array queries ----

    // Element Index of the array at StartPath; for an object element and a non-blank
    // EndPathOrAttribute, what that path finds from the element.
    TJSONValue *GetValueFromArray(const QString &StartPath, qint32 Index,
                                  const QString &EndPathOrAttribute) const;
    QString GetValueFromArrayAsString(const QString &StartPath, qint32 Index,
                                      const QString &EndPathOrAttribute, const QString &Default) const;
    bool GetValueFromArrayAsBoolean(const QString &StartPath, qint32 Index, const QString &EndPathOrAttribute,
                                    bool Default) const;
    double GetValueFromArrayAsFloat(const QString &StartPath, qint32 Index, const QString &EndPathOrAttribute,
                                    double Default) const;
    bool IsValueFromArrayNull(const QString &StartPath, qint32 Index,
                              const QString &EndPathOrAttribute) const;

    // ---- Changes of the object at StartPath ----
    // False when StartPath finds no object or (adding) the name is taken. An empty name, or an
    // empty text for a string member, adds nothing and answers True.

    bool AddValueAsString(const QString &AttributeName, const QString &AttributeValue,
                          const QString &StartPath);
    bool AddValueAsNull(const QString &AttributeName, const QString &StartPath);
    bool AddValueAsBool(const QString &AttributeName, bool AttributeValue, const QString &StartPath);
    bool AddValueAsNumber(const QString &AttributeName, double AttributeValue, const QString &StartPath);
    // By the kind of the value: Boolean, number, null or empty, else its JSON text form.
    bool AddValue(const rtl::Variant &AttributeName, const rtl::Variant &AttributeValue,
                  const QString &StartPath);
    // An array of the list's items as strings, Booleans or numbers; False (and nothing added)
    // when an item does not convert.
    bool AddSimpleArray(const QString &ArrayName, const rtl::TStringList *List, JSON_TYPES DataType,
                        const QString &StartPath);
    // A copy of the other document's root: as member InstanceName, or appended to the array
    // ClassArrayName (made when missing), wrapped in an object of the one member InstanceName
    // when that is not blank.
    bool AddJsonObjValue(const TzqJSON *InstanceValue, const QString &ClassArrayName,
                         const QString &InstanceName, const QString &StartPath);
    bool AddEmptyJsonObj(const QString &ClassArrayName, const QString &InstanceName,
                         const QString &StartPath);
    // Removes and frees the first member of that name; a current node inside it is closed.
    bool RemoveValue(const QString &AttributeName, const QString &StartPath);
    // RemoveValue, then the new member at the end.
    bool ChangeValue(const QString &AttributeName, const QString &AttributeValue, const QString &StartPath);
    bool ChangeValueAsBool(const QString &AttributeName, bool AttributeValue, const QString &StartPath);
    bool ChangeValueAsNumber(const QString &AttributeName, double AttributeValue, const QString &StartPath);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The class TzqJSON for scripts and the zqJS_ constants of node kinds, numbered as scripts know
// them (zqJS_STRING 0 ... zqJS_NULL 6).
class TzqJsonScriptLibrary : public scripter::Library
{
public:
    QString LibraryName() const override { return QStringLiteral("TzqJsonScriptLibrary"); }
    void Init(scripter::Definer &d) override;
};

} // namespace zq
