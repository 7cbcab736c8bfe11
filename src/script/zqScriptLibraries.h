#pragma once

// TzqFastXML: the configuration string made available to scripts. Each member below is one member
// of the script class; node paths come as one text or as an array of path parts.
//
// Failures: loading, saving and parsing answer False with the reason in Message; a path array of
// other than one dimension raises "invalid array dimension"; an index outside the list answers the
// default or the empty text.
//
// Threads: an object belongs to the script thread that made it.

#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "system/zqConfigTools.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zq {

class TzqFastXML : public TzqConfigTools
{
public:
    // Passed as Enhanced whenever the object builds or saves its configuration string.
    bool Enhanced = false;

    bool Clear();
    // The root element's name becomes RootNodeName.
    bool LoadFromFile(const QString &FileName);
    bool SaveToFile(const QString &FileName);
    // The index of the entry.
    qint32 AddNode(const rtl::Variant &Path, const rtl::Variant &Value, bool Replace = true);
    bool DeleteNode(const rtl::Variant &Path);
    // An entry index (integer kinds) or a path.
    rtl::Variant GetNodeValue(const rtl::Variant &Node, const rtl::Variant &Default) const;
    rtl::Variant GetAttributeValue(const rtl::Variant &Node, const QString &Attribute,
                                   const rtl::Variant &Default) const;
    bool NodeExists(const rtl::Variant &Path) const;
    // The path of the active entry at Index; empty otherwise.
    QString GetNodeName(qint32 Index) const;
    // The distinct names one level below Path.
    bool GetNodeElements(const rtl::Variant &Path, rtl::TStringList &List) const;
    qint32 NodeCount() const;
    // The configuration string (UTF-8 XML) of the entries under RootNodeName.
    QByteArray XML();
    // Reads a configuration string (the text in the ANSI code page); never raises. RootNodeName
    // becomes the root found, empty when the text does not parse.
    void SetXML(const QString &Value);
};

} // namespace zq
