/*
 * Keeps a set of enumeration members as a fixed bitset in which a member's ordinal is its bit
 * number. Changes and tests convert the member through one index function and compare it with the
 * capacity, so ordinals outside the range are ignored when added or removed and are never
 * contained. Operators combine whole sets bit by bit, and iteration walks the set bits upwards.
 */
#pragma once

#include <bitset>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <type_traits>

namespace zq::rtl {

// How many members an enumeration has, for EnumSet. Specialise for enumerations
// with more than 64 members (or to make sets smaller):
//   template <> struct EnumCount<TBigEnum> : std::integral_constant<std::size_t, 130> {};
template <typename E> struct EnumCount : std::integral_constant<std::size_t, 64>
{
};

// A set of the members of an enumeration E: members are the enumeration's ordinals 0..N-1.
// Iteration visits the members in ordinal order.
template <typename E, std::size_t N = EnumCount<E>::value> class EnumSet
{
    static_assert(std::is_enum_v<E>, "EnumSet needs an enumeration");

public:
    constexpr EnumSet() noexcept = default;
    // Goes through include(), so duplicates collapse and members outside the range are dropped.
    EnumSet(std::initializer_list<E> members) noexcept
    {
        for (E m : members)
            include(m);
    }

    static constexpr std::size_t capacity() noexcept { return N; }

    EnumSet &include(E m) noexcept
    {
        const std::size_t i = index(m);
        if (i < N)
            m_bits.set(i);
        return *this;
    }
    EnumSet &exclude(E m) noexcept
    {
        const std::size_t i = index(m);
        if (i < N)
            m_bits.reset(i);
        return *this;
    }
    bool contains(E m) const noexcept
    {
        // The range test has to come first: bitset::test throws for a position outside the set,
        // which would end the program in a noexcept function.
        const std::size_t i = index(m);
        return i < N && m_bits.test(i);
    }
    bool empty() const noexcept { return m_bits.none(); }
    std::size_t count() const noexcept { return m_bits.count(); }
    void clear() noexcept { m_bits.reset(); }

    // a <= b: every member of a is in b (the subset test).
    bool isSubsetOf(const EnumSet &other) const noexcept { return (m_bits & ~other.m_bits).none(); }

    EnumSet &operator+=(const EnumSet &o) noexcept
    {
        m_bits |= o.m_bits;
        return *this;
    }
    EnumSet &operator-=(const EnumSet &o) noexcept
    {
        m_bits &= ~o.m_bits;
        return *this;
    }
    EnumSet &operator*=(const EnumSet &o) noexcept
    {
        m_bits &= o.m_bits;
        return *this;
    }
    EnumSet &operator+=(E m) noexcept { return include(m); }
    EnumSet &operator-=(E m) noexcept { return exclude(m); }

    // The left operand is taken by value, so the copy becomes the result and the caller's set
    // stays unchanged.
    friend EnumSet operator+(EnumSet a, const EnumSet &b) noexcept { return a += b; }
    friend EnumSet operator-(EnumSet a, const EnumSet &b) noexcept { return a -= b; }
    friend EnumSet operator*(EnumSet a, const EnumSet &b) noexcept { return a *= b; }
    friend bool operator==(const EnumSet &a, const EnumSet &b) noexcept { return a.m_bits == b.m_bits; }

    // Points into the set's own bits, so the set must outlive it. Dereferencing gives a value, not
    // a reference, as no E object is stored.
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = E;
        using difference_type = std::ptrdiff_t;
        using pointer = const E *;
        using reference = E;

        const_iterator() = default;
        E operator*() const noexcept { return static_cast<E>(m_pos); }
        // Must not be used on end(): the position would become N + 1 and never again equal end().
        const_iterator &operator++() noexcept
        {
            m_pos = next(m_bits, m_pos + 1);
            return *this;
        }
        const_iterator operator++(int) noexcept
        {
            const_iterator t = *this;
            ++*this;
            return t;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b) noexcept
        {
            return a.m_pos == b.m_pos;
        }

    private:
        friend class EnumSet;
        const_iterator(const std::bitset<N> *bits, std::size_t pos) : m_bits(bits), m_pos(pos) {}
        const std::bitset<N> *m_bits = nullptr;
        std::size_t m_pos = N;
    };

    // For an empty set the search returns N, which makes begin() equal to end().
    const_iterator begin() const noexcept { return const_iterator(&m_bits, next(&m_bits, 0)); }
    const_iterator end() const noexcept { return const_iterator(&m_bits, N); }

    // The raw bits, e.g. for storing a set as a number (members 0..63 only).
    unsigned long long toULongLong() const { return m_bits.to_ullong(); }
    // Bits at or above N are dropped: with N = 3 the value 10 (bits 1 and 3) gives only member 1.
    // The limit of 64 keeps the shift within the width of the number.
    static EnumSet fromULongLong(unsigned long long v) noexcept
    {
        EnumSet s;
        for (std::size_t i = 0; i < N && i < 64; ++i)
            if (v & (1ULL << i))
                s.m_bits.set(i);
        return s;
    }

private:
    // A negative ordinal wraps to a huge number, so the callers' single test against N rejects it
    // too.
    static constexpr std::size_t index(E m) noexcept
    {
        return static_cast<std::size_t>(static_cast<std::underlying_type_t<E>>(m));
    }
    // Returns the first set position at or after from, or N when there is none.
    static std::size_t next(const std::bitset<N> *bits, std::size_t from) noexcept
    {
        while (from < N && !bits->test(from))
            ++from;
        return from;
    }

    std::bitset<N> m_bits;
};

} // namespace zq::rtl
