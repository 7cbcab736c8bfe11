/*
 * Converts between ordinals and names purely by position in the table the caller passes, so
 * reordering a table changes every result. The header's templates supply the table and cast the
 * ordinal back; for sets, only the description handed to TzqTypes is built here.
 */
#include "felgar/zqEnumText.h"

#include <cstring>

namespace zq::zqfelgar_detail {

namespace {

// Member names are plain ASCII; other characters never fold onto them.
bool sameAsciiName(const QString &text, const char *name)
{
    const qsizetype n = qsizetype(std::strlen(name));
    // Equal lengths keep both indexes below in range and stop a mere beginning from matching.
    if (text.size() != n)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = text.at(i).unicode();
        char d = name[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (d >= 'A' && d <= 'Z')
            d = char(d + 32);
        if (c != char16_t(d))
            return false;
    }
    return true;
}

} // namespace

QByteArray enumNameText(std::span<const char *const> Names, qint32 Ordinal, bool Brackets, bool RemovePrefix)
{
    if (Ordinal < 0 || std::size_t(Ordinal) >= Names.size())
        return QByteArray();
    QByteArray name(Names[std::size_t(Ordinal)]);
    const qsizetype underscore = name.indexOf('_');
    // Only the first underscore counts: "ab_cd_e" becomes "cd_e", and a name without one stays
    // whole.
    if (RemovePrefix && underscore >= 0)
        name.remove(0, underscore + 1);
    return Brackets ? '[' + name + ']' : name;
}

quint8 enumOrdinal(std::span<const char *const> Names, const QString &Text, const QString &Prefix)
{
    QString name = Text;
    name.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    if (!Prefix.isEmpty() && !name.startsWith(Prefix))
        name.prepend(Prefix);
    // Stopping before 255 keeps the cast from wrapping and the no-member value unambiguous.
    for (std::size_t i = 0; i < Names.size() && i < NoEnumMember; ++i)
        if (sameAsciiName(name, Names[i]))
            return quint8(i);
    return NoEnumMember;
}

TzqTypes::TSetTypeInfo setTypeInfo(std::span<const char *const> Names)
{
    TzqTypes::TSetTypeInfo info;
    for (const char *name : Names)
        info.Names.append(QByteArray(name));
    // Bytes for one bit per name: 8 names take 1, 9 take 2, 17 take 4.
    info.Size = Names.size() <= 8 ? 1 : Names.size() <= 16 ? 2 : 4;
    return info;
}

} // namespace zq::zqfelgar_detail
