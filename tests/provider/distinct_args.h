// Distinct, recognisable argument values for dispatch tests, and a record of
// the values a call received, so that "every argument arrives unchanged" is
// one comparison of two lists.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "tapi/tapi_types.h"

using ArgBits = std::vector<std::uint64_t>;

template <typename T>
std::uint64_t bitsOf(T value)
{
    if constexpr (std::is_pointer<T>::value) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(value));
    } else {
        return static_cast<std::uint64_t>(value);
    }
}

// Value number `index` of a call seeded with `seed`. Pointer-sized values use
// the upper half too, so a truncation to 32 bits shows.
template <typename T>
T distinctValue(std::uint64_t seed, std::size_t index)
{
    const std::uint64_t low = 0x1000u + seed * 0x100u + index * 0x11u;
    if constexpr (std::is_pointer<T>::value) {
        return reinterpret_cast<T>(static_cast<std::uintptr_t>(0x7F0000000000ull | (low << 4)));
    } else if constexpr (sizeof(T) == 8) {
        return static_cast<T>(0x5A00000000000000ull | low);
    } else {
        return static_cast<T>(low);
    }
}

template <typename... A>
ArgBits bitsOfAll(const A&... args)
{
    return ArgBits{bitsOf(args)...};
}

struct Recorded {
    std::string name;
    ArgBits args;
};
