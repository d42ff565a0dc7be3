#pragma once
// Eight bytes of text at a time as digits, in words loaded low byte first
// (see little_endian.h): the first byte of the text is the word's lowest.
#include <cstdint>

#include "common/little_endian.h"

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

/// Takes a number of 1 to 7 plain digits at p (at least 8 bytes readable
/// from p; the fast paths keep a window of 16). Returns the count of digits
/// taken, or 0 when the text at p is anything else (a sign, whitespace, a
/// stray byte, 8 or more digits), which the exact reader then handles.
inline unsigned take_short_number(const unsigned char *p, std::uint32_t &value)
{
    std::uint64_t digits = load_le64(p) - 0x3030303030303030ull;
    std::uint64_t non_digit = non_digit_flags(digits);
    if (non_digit == 0)
        return 0;
    // The lowest flagged bit is bit 7 of the first non-digit byte.
    unsigned flag_bit = count_trailing_zeros(non_digit);
    unsigned length = flag_bit >> 3;
    if (length == 0)
        return 0;
    value = fold_digits(digits << (71 - flag_bit));
    return length;
}
