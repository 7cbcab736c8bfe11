#pragma once

// The configuration string: a list of path-like names with Variant values,
// written as a small XML document and read back. Requests and answers between
// all parts of the product travel in this form, so the text is exact.
//
// An object belongs to the thread that uses it; callers make one per task.
// Failures are kept in Message: the writer always raises, the parser only
// when asked.

#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace zq {

struct TzqAttribute
{
    QString Name; // case-sensitive, never sanitised
    rtl::Variant Value;
};
using TzqAttributes = QList<TzqAttribute>;

struct TzqConfigPart
{
    bool Active = false; // inactive slots are free space
    QString Param;       // normalised name; path parts separated by "/"
    QString SORTL;       // lookup key: upper-cased sanitised Param
    rtl::Variant Value;
    bool Binary = false; // Value is an 8-bit string written as Base64
    TzqAttributes Attributes;
};
using TzqConfigList = QList<TzqConfigPart>;

enum TzqCfgFormatVersion {
    zqFV_10,
    zqFV_11,
    zqFV_12,
    zqFV_13,
    zqFV_14,
    zqFV_15,
    zqFV_16,
    zqFV_17,
    zqFV_18,
    zqFV_20,
    zqFV_21,
    zqFV_Unknown
};

class TzqConfigTools : public rtl::TObject
{
public:
    TzqConfigTools();
    ~TzqConfigTools() override;

    TzqConfigList ConfigList;
    QString Message;
    bool AllowMultiParams = true;
    QString RootNodeName;
    QString DefaultNodeName = QStringLiteral("Field");
    bool AllowNameAttribute = false;
    bool ChangeProtection = false;
    // What the compressed values of one parsed string may inflate to together; a value that
    // would go beyond is refused before it is inflated. Strings from outside that carry only
    // short values (id lists) are read with a small budget.
    qint64 MaxExpandedSize = qint64(256) * 1024 * 1024;

    // "/a/b" from {"a", "b"}; with Prepare the leading "/" is removed again.
    static QString GetPathString(const QStringList &Param, bool Prepare);
    static TzqCfgFormatVersion GetConfigFormatVersion(const QString &FStr);

    bool ClearConfig();
    static bool InitList(TzqConfigList &CfgList, qint32 ItemCount);
    bool InitList(qint32 ItemCount);
    qint32 GetListSize() const;
    qint32 GetEmptyConfigParam() const;

    bool ConfigParamExists(const QString &Param) const;
    bool ConfigParamExists(const QStringList &Param) const;
    qint32 GetConfigParamListId(const QString &Param) const;
    // The stored value as it is; the empty text when there is none.
    rtl::Variant GetConfigParam(const QString &Param) const;
    // Default when missing, or when empty and Default is a number, date or Boolean.
    rtl::Variant GetConfigParam(const QString &Param, const rtl::Variant &Default) const;
    rtl::Variant GetConfigParam(const QStringList &Param, const rtl::Variant &Default) const;
    static rtl::Variant GetConfigParam(const TzqConfigList &CfgList, const QString &Param,
                                       const rtl::Variant &Default);
    static rtl::Variant GetConfigParam(const TzqConfigList &CfgList, const QStringList &Param,
                                       const rtl::Variant &Default);

    // The slot index, -1 for an empty name or a failure.
    qint32 AddConfigParam(const QString &Param, const rtl::Variant &Value, bool Binary, bool Replace);
    qint32 AddConfigParam(const QStringList &Param, const rtl::Variant &Value, bool Binary, bool Replace);
    // Always a new entry in the first free slot, no search for the key.
    static qint32 AddConfigParam(TzqConfigList &CfgList, const QString &Param, const rtl::Variant &Value,
                                 bool Binary);
    bool DeleteConfigParam(const QString &Param);
    bool DeleteConfigParam(const QStringList &Param);

    // False for a reserved name ("Type"; "Name" unless AllowNameAttribute) or a bad
    // slot; True without change when the slot already has that attribute.
    bool AddAttribute(TzqConfigList &CfgList, qint32 ConfigId, const QString &Attribute,
                      const rtl::Variant &Value) const;
    bool AddAttribute(qint32 ConfigId, const QString &Attribute, const rtl::Variant &Value);
    rtl::Variant GetAttribute(qint32 ConfigId, const QString &Attribute, const rtl::Variant &Default,
                              bool AcceptEmptyAttributeValue) const;
    rtl::Variant GetAttribute(const QString &Param, const QString &Attribute, const rtl::Variant &Default,
                              bool AcceptEmptyAttributeValue) const;

    // Entries at and below Path; without KeepOrgPath their names lose Path and "/".
    bool GetConfigList(const QString &Path, TzqConfigList &CfgList, bool KeepOrgPath) const;
    bool GetConfigList(const QStringList &Path, TzqConfigList &CfgList, bool KeepOrgPath) const;
    // Names of the first level below Path, added to List (made sorted, duplicates ignored).
    bool GetNodeElements(const QString &Path, rtl::TStringList &List, bool GetFullPath) const;
    bool GetNodeElements(const QStringList &Path, rtl::TStringList &List) const;
    std::unique_ptr<rtl::TStringList> GetNodeElements(const QStringList &Path) const;

    // The UTF-8 XML text. Raises on failure (Message set, result discarded).
    QByteArray BuiltConfigString(const TzqConfigList &CfgList, const QString &ConfigType, bool Compress,
                                 bool Enhanced, bool NodeNameByAttrib);
    QByteArray BuiltConfigString(const QString &ConfigType, bool Compress, bool Enhanced,
                                 bool NodeNameByAttrib);
    // Fills CfgList; False with Message on failure, raised again with RaiseExceptions.
    bool ParseConfigString(TzqConfigList &CfgList, const QByteArray &Config, QString &Root,
                           bool RaiseExceptions);
    bool ParseConfigString(const QByteArray &Config, QString &Root, bool RaiseExceptions);
    bool ParseConfigString(const QByteArray &Config);

    // --- Files ---
    // A new binary entry holding the whole file; False for an empty name or an unreadable file.
    bool AddBlobConfigParam(const QString &Param, const QByteArray &FileName);
    bool SaveConfig(const QString &FileName, const QString &ConfigType, bool Compress, bool Enhanced);
    bool LoadConfig(const QString &FileName);

private:
    // Index of the first active entry with that key, or -1.
    static qint32 findKey(const TzqConfigList &CfgList, const QString &Key);
    QString hashOf(const TzqConfigList &CfgList) const;
};

} // namespace zq
