#pragma once

// Format with the specifiers of stored formats and scripts, over typed arguments:
//   "%" [index ":"] ["-"] [width] ["." precision] type
// with the types d u e f g n m p s x (either case); index, width and precision
// may be "*", taken from the next argument, and "%%" is a percent sign.
// An argument whose kind does not fit its specifier, a missing argument and a
// malformed specifier raise EConvertError; nothing is ever read as another type.
// Format texts come from stores outside the program: a width or precision above
// MaxFormatWidth is a malformed specifier, so no text reserves memory for it.

#include "platform/rtl/Currency.h"
#include "platform/rtl/Variant.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <concepts>
#include <initializer_list>
#include <type_traits>

namespace zq::rtl {

struct TFormatSettings;

// One argument of a Format call, typed.
class TVarRec
{
public:
    enum class Kind { Integer, Int64, Extended, Currency, String, Char, Boolean, Pointer, Variant };

    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t>) TVarRec(T value)
    noexcept : m_kind(fitsInteger(value) ? Kind::Integer : Kind::Int64), m_int(qint64(value)) {}
    TVarRec(bool value) noexcept : m_kind(Kind::Boolean), m_int(value ? 1 : 0) {}
    TVarRec(double value) noexcept : m_kind(Kind::Extended), m_float(value) {}
    TVarRec(long double value) noexcept : m_kind(Kind::Extended), m_float(value) {}
    TVarRec(Currency value) noexcept : m_kind(Kind::Currency), m_currency(value) {}
    TVarRec(const QString &value) : m_kind(Kind::String), m_text(value) {}
    TVarRec(const char16_t *value) : m_kind(Kind::String), m_text(QString::fromUtf16(value)) {}
    TVarRec(QChar value) : m_kind(Kind::Char), m_text(value) {}
    TVarRec(const void *value) noexcept : m_kind(Kind::Pointer), m_int(qint64(quintptr(value))) {}
    TVarRec(const Variant &value) : m_kind(Kind::Variant), m_variant(value) {}
    // 8-bit text has no implicit encoding here: pass a QString.
    TVarRec(const char *) = delete;

    Kind kind() const noexcept { return m_kind; }
    qint64 integer() const noexcept { return m_int; }
    long double extended() const noexcept { return m_float; }
    Currency currency() const noexcept { return m_currency; }
    const QString &text() const noexcept { return m_text; }
    const Variant &variant() const noexcept { return m_variant; }

private:
    template <class T> static constexpr bool fitsInteger(T v)
    {
        if constexpr (std::is_signed_v<T>)
            return v >= T(-2147483647 - 1) && qint64(v) <= 2147483647;
        else
            return quint64(v) <= 2147483647u;
    }

    Kind m_kind;
    qint64 m_int = 0;
    long double m_float = 0;
    Currency m_currency;
    QString m_text;
    Variant m_variant;
};

using TVarRecs = QList<TVarRec>;

inline constexpr int MaxFormatWidth = 4096;

// With the process-wide settings (decimal and thousand separators, currency).
QString Format(const QString &format, const TVarRecs &args);
QString Format(const QString &format, std::initializer_list<TVarRec> args);
QString Format(const QString &format, const TVarRecs &args, const TFormatSettings &settings);

} // namespace zq::rtl
