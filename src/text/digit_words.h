#pragma once
// Eight bytes of text at a time as digits, in words loaded low byte first
// (see little_endian.h): the first byte of the text is the word's lowest.
#include <cstdint>

// GCC and Clang, the compilers this builds with (MinGW among them), have
// this; C++20's <bit> would do the same.
/// x must not be 0.
inline unsigned count_trailing_zeros(std::uint64_t x) { return unsigned(__builtin_ctzll(x)); }

/// Bit 7 of each byte of `digits` (a word of text minus '0' in every byte)
/// that was not a digit. A borrow can only start at a byte below '0', which
/// is itself a non-digit, and only spoils the bytes after it: the first
/// non-digit is always found correctly, and the digits before it are exact.
inline std::uint64_t non_digit_flags(std::uint64_t digits)
{
    return (digits | (digits + 0x7676767676767676ull)) & 0x8080808080808080ull;
}

/// The value of up to 8 digits held as bytes 0 to 9 in a word, the last
/// digit in the top byte and zero bytes below the first, times 2^shift.
/// Scaling the last multipliers scales the result exactly: for up to 7
/// digits the value is below 2^24, so with a shift up to 8 it still fits its
/// 32 bits, and the low half of the sum stays below 2^22, never carrying in.
/// Eight digits, below 2^27, fit with no shift.
template <unsigned shift = 0>
inline std::uint32_t fold_digits(std::uint64_t v)
{
    static_assert(shift <= 8, "7 digits times 2^shift must fit in 32 bits");
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFull) * ((100 + (1000000ull << 32)) << shift)) +
         (((v >> 16) & 0x000000FF000000FFull) * ((1 + (10000ull << 32)) << shift))) >> 32;
    return std::uint32_t(v);
}
