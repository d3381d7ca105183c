#pragma once

#include <QHashFunctions>
#include <QString>

#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>

namespace tarlo {

// Hash mixing for value records whose equality is by field. The combination
// is ordered: the same values in another order give, as a rule, another hash.

template <typename T>
std::size_t valueHash(const T& value);

inline std::size_t mixHash(std::size_t seed, std::size_t value)
{
    // boost::hash_combine's mixer, widened for 64-bit.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T, typename = void>
struct HasMemberHash : std::false_type {};
template <typename T>
struct HasMemberHash<T, std::void_t<decltype(std::declval<const T&>().hash())>> : std::true_type {};

} // namespace detail

template <typename T>
std::size_t valueHash(const T& value)
{
    if constexpr (detail::HasMemberHash<T>::value) {
        return static_cast<std::size_t>(value.hash());
    } else if constexpr (detail::IsOptional<T>::value) {
        // An absent value hashes apart from every present one, as a rule.
        return value ? mixHash(0x2545f4914f6cdd1dULL, valueHash(*value)) : std::size_t(0x6a09e667f3bcc908ULL);
    } else if constexpr (std::is_floating_point_v<T>) {
        // 0.0 and -0.0 compare equal, so they must hash alike.
        return value == 0 ? std::hash<T>{}(T(0)) : std::hash<T>{}(value);
    } else if constexpr (std::is_enum_v<T>) {
        return std::hash<std::underlying_type_t<T>>{}(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_same_v<T, QString>) {
        return static_cast<std::size_t>(qHash(value));
    } else {
        return static_cast<std::size_t>(qHash(value));
    }
}

// Combined hash of the given values, in order.
template <typename... Values>
std::size_t combinedHash(const Values&... values)
{
    std::size_t seed = 0;
    ((seed = mixHash(seed, valueHash(values))), ...);
    return seed;
}

// Ordered list hash: the elements mixed in list order; stands as one value
// inside a combined hash.
template <typename List>
std::size_t orderedListHash(const List& list)
{
    std::size_t seed = 0x51ed27ULL;
    for (const auto& element : list) {
        seed = mixHash(seed, valueHash(element));
    }
    return seed;
}

// Bit-set hash: the flags packed into an integer, first flag in bit 0, and
// the hash of that integer (the same as valueHash of the packed value).
template <typename... Flags>
std::size_t bitSetHash(Flags... flags)
{
    static_assert((std::is_same_v<Flags, bool> && ...), "bitSetHash takes truth values");
    static_assert(sizeof...(Flags) <= 31, "too many flags for one integer");
    int bits = 0;
    int bit = 0;
    ((bits |= (flags ? 1 << bit : 0), ++bit), ...);
    return valueHash(bits);
}

} // namespace tarlo
