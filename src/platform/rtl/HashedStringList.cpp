/*
 * Each look-up first checks that its index still matches the list's case mode and separator,
 * rebuilds it from the lines if not, and then answers with one hash probe. A change of the lines
 * only marks both indexes stale, so a run of edits costs no rebuild until something is looked up.
 * The look-ups are const but write the mutable indexes, so threads sharing a list need a lock even
 * for reading.
 */
#include "platform/rtl/HashedStringList.h"

#include "platform/rtl/StrUtils.h"

namespace zq::rtl {

QString THashedStringList::keyOf(const QString &s) const
{
    return CaseSensitive() ? s : AnsiUpperCase(s);
}

bool THashedStringList::isCurrent(const Index &index) const
{
    return index.valid && index.caseSensitive == CaseSensitive() && index.separator == NameValueSeparator();
}

template <class KeyFn> void THashedStringList::rebuild(Index &index, KeyFn key) const
{
    index.positions.clear();
    const qint32 n = GetCount();
    index.positions.reserve(n);
    // Backwards, so that the lowest position of equal keys is the one kept.
    for (qint32 i = n - 1; i >= 0; --i) {
        const QString line = Get(i);
        QString k;
        if (key(line, k))
            index.positions.insert(keyOf(k), i);
    }
    index.valid = true;
    index.caseSensitive = CaseSensitive();
    index.separator = NameValueSeparator();
}

qint32 THashedStringList::IndexOf(const QString &s) const
{
    if (!isCurrent(m_lines))
        rebuild(m_lines, [](const QString &line, QString &k) {
            k = line;
            return true;
        });
    return m_lines.positions.value(keyOf(s), -1);
}

qint32 THashedStringList::IndexOfName(const QString &name) const
{
    if (!isCurrent(m_names)) {
        const QChar sep = NameValueSeparator();
        rebuild(m_names, [sep](const QString &line, QString &k) {
            const qsizetype p = line.indexOf(sep);
            // A line without the separator has no name and stays out of the index, while "=x"
            // gives p = 0 and is found under the empty name.
            if (p < 0)
                return false;
            k = line.left(p);
            return true;
        });
    }
    return m_names.positions.value(keyOf(name), -1);
}

void THashedStringList::Changed()
{
    // Marked stale before the base class runs, so that a look-up made from within its Changed
    // would rebuild instead of returning old positions.
    m_lines.valid = false;
    m_names.valid = false;
    TStringList::Changed();
}

} // namespace zq::rtl
