#pragma once

// Member names of enumerations and sets as stored words, over name tables of our own:
// each enumeration of the extraction tools declares `EnumNames(E)`, its member names in
// ordinal order. Reading never raises: an unknown name gives 255, which is no member.

#include "platform/rtl/EnumSet.h"
#include "text/zqTypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <iterator>
#include <span>
#include <type_traits>

namespace zq {

// Defines the name table of an enumeration in a .cpp file; the last member checks that the
// table is complete.
#define ZQ_ENUM_NAMES(Type, Last, ...)                                                                       \
    std::span<const char *const> EnumNames(Type)                                                             \
    {                                                                                                        \
        static constexpr const char *names[] = {__VA_ARGS__};                                                \
        static_assert(std::size(names) == std::size_t(Last) + 1);                                            \
        return names;                                                                                        \
    }

// The value a reader gives for a name that is no member.
inline constexpr quint8 NoEnumMember = 255;

namespace zqfelgar_detail {
QByteArray enumNameText(std::span<const char *const> Names, qint32 Ordinal, bool Brackets, bool RemovePrefix);
quint8 enumOrdinal(std::span<const char *const> Names, const QString &Text, const QString &Prefix);
TzqTypes::TSetTypeInfo setTypeInfo(std::span<const char *const> Names);
} // namespace zqfelgar_detail

// The member's declared name; RemovePrefix cuts up to the first "_", Brackets adds "[" and "]".
// A value that is no member gives the empty text.
template <typename E> QByteArray EnumToStr(E Value, bool Brackets, bool RemovePrefix)
{
    static_assert(std::is_enum_v<E>);
    return zqfelgar_detail::enumNameText(EnumNames(E{}), qint32(Value), Brackets, RemovePrefix);
}

// "[" and "]" are dropped, Prefix is put in front unless the text begins with it (case-sensitive),
// and the name is looked up ignoring ASCII case.
template <typename E> E StrToEnum(const QString &Text, const QString &Prefix)
{
    static_assert(std::is_enum_v<E>);
    return static_cast<E>(zqfelgar_detail::enumOrdinal(EnumNames(E{}), Text, Prefix));
}

// As StrToEnum, but the empty text gives Default.
template <typename E> E StrToEnumDef(const QString &Text, E Default, const QString &Prefix)
{
    return Text.isEmpty() ? Default : StrToEnum<E>(Text, Prefix);
}

// Set texts: member names joined by ","; reading clears the set first and an unknown name
// leaves it empty.
template <typename E, std::size_t N> QByteArray SetToStr(const rtl::EnumSet<E, N> &Set, bool Brackets)
{
    const quint32 bits = quint32(Set.toULongLong());
    return TzqTypes::SetToString(zqfelgar_detail::setTypeInfo(EnumNames(E{})), &bits, Brackets);
}

template <typename E, std::size_t N> void StrToSet(const QByteArray &Text, rtl::EnumSet<E, N> &Set)
{
    quint32 bits = 0;
    TzqTypes::TSetTypeInfo info = zqfelgar_detail::setTypeInfo(EnumNames(E{}));
    info.Size = 4;
    (void)TzqTypes::StringToSet(info, &bits, Text); // four bytes are always supported
    Set = rtl::EnumSet<E, N>::fromULongLong(bits);
}

} // namespace zq
