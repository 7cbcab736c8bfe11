#pragma once

#include "platform/rtl/StringList.h"

#include <QtCore/QHash>
#include <QtCore/QString>

namespace zq::rtl {

// The platform's hashed string list: an unsorted list of UTF-16 lines whose look-ups by
// whole line (IndexOf) and by name (IndexOfName) go through hash indexes instead of a scan.
// Each index is rebuilt on the first look-up after a change. Keys are the upper-case forms
// (each code unit on its own) unless CaseSensitive; equal keys give the lowest position.
class THashedStringList : public TStringList
{
public:
    THashedStringList() = default;
    QString ClassName() const override { return QStringLiteral("THashedStringList"); }

    qint32 IndexOf(const QString &s) const override;
    qint32 IndexOfName(const QString &name) const override;

protected:
    void Changed() override;

private:
    // One index with the case mode and separator it was built under: changing either
    // on the list makes the index stale just as a change of the lines does.
    struct Index
    {
        QHash<QString, qint32> positions;
        bool valid = false;
        bool caseSensitive = false;
        QChar separator;
    };
    QString keyOf(const QString &s) const;
    bool isCurrent(const Index &index) const;
    template <class KeyFn> void rebuild(Index &index, KeyFn key) const;

    mutable Index m_lines;
    mutable Index m_names;
};

} // namespace zq::rtl
