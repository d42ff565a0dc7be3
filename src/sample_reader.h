#pragma once
// The sample text: decimal numbers separated by whitespace, rows first, then
// columns, then rows x columns samples in row-major order.
//
// Whitespace is exactly tab, LF, VT, FF, CR and space; any run of them
// separates two numbers, and lines mean nothing. A number is an optional "+"
// or "-" followed directly by one or more digits, as many as there are; its
// value is taken modulo 65536, and "-" negates it modulo 65536 (-1 is 65535).
// The text ends at its real end or at the first 0x1A byte.
//
// One read skips whitespace and takes one number; the whitespace after it is
// the next read's to skip, so that no read waits for text it does not need.
// A read that finds no number stores nothing and leaves the caller's value
// as it was:
//  - at the end of the text, nothing is consumed (read_result::end);
//  - at any other byte that cannot start a number, that byte stays unread, so
//    every later read stops at it too (read_result::stray);
//  - a sign not followed by a digit is consumed; the byte after it stays
//    unread and the next read starts there (read_result::sign_alone).
// Digits are consumed up to the first byte that is not a digit, which stays
// unread: "5-1" reads as 5 and then 65535.
#include <cstdint>
#include <cstring>

#include "byte_input.h"

enum class read_result : std::uint8_t { ok, sign_alone, stray, end };

/// The byte-by-byte reading of one number, exactly as described above. Sets
/// in_range to whether the number, as written, lies within 0 to 65535.
read_result read_number_exact(byte_input &in, std::uint16_t &value, bool &in_range);

/// Skips whitespace, refilling as needed; stops at the first other byte.
void skip_whitespace(byte_input &in);

namespace fast {

// The fast path reads plain numbers of 1 to 7 digits, and signed ones, from
// an 8-byte word; it needs this many bytes ahead so that it never looks past
// the block.
constexpr std::ptrdiff_t window = 16;

constexpr std::uint64_t whitespace_bits =
    (1ull << 0x09) | (1ull << 0x0A) | (1ull << 0x0B) | (1ull << 0x0C) | (1ull << 0x0D) | (1ull << 0x20);

constexpr bool is_space(unsigned char c) { return c < 64 && ((whitespace_bits >> c) & 1) != 0; }
constexpr bool is_digit(unsigned char c) { return unsigned(c - '0') < 10; }

inline std::uint64_t load_le64(const unsigned char *p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

inline unsigned count_trailing_zeros(std::uint64_t x)
{
#if defined(__GNUC__)
    return unsigned(__builtin_ctzll(x));
#else
    unsigned n = 0;
    while ((x & 1) == 0) {
        x >>= 1;
        ++n;
    }
    return n;
#endif
}

/// x must not be 0.
inline unsigned count_leading_zeros(std::uint64_t x)
{
#if defined(__GNUC__)
    return unsigned(__builtin_clzll(x));
#else
    unsigned n = 0;
    while ((x >> 63) == 0) {
        x <<= 1;
        ++n;
    }
    return n;
#endif
}

/// The value of up to 8 digits held as bytes 0 to 9 in a word, the last
/// digit in the top byte and zero bytes below the first, times 2^shift.
/// Scaling the last multipliers scales the result exactly: for up to 7
/// digits the value is below 2^24, so with a shift up to 8 it still fits its
/// 32 bits, and the low half of the sum stays below 2^22, never carrying in.
template <unsigned shift = 0>
inline std::uint32_t fold_digits(std::uint64_t v)
{
    static_assert(shift <= 8, "7 digits times 2^shift must fit in 32 bits");
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFull) * ((100 + (1000000ull << 32)) << shift)) +
         (((v >> 16) & 0x000000FF000000FFull) * ((1 + (10000ull << 32)) << shift))) >> 32;
    return std::uint32_t(v);
}

/// Takes a number of 1 to 7 plain digits at p (at least `window` bytes
/// readable). Returns the count of digits taken, or 0 when the text at p is
/// anything else (a sign, whitespace, a stray byte, 8 or more digits), which
/// the exact reader then handles.
inline unsigned take_short_number(const unsigned char *p, std::uint32_t &value)
{
    // Each byte minus '0'. A borrow can only start at a byte below '0', which
    // is itself a non-digit, and only spoils the bytes after it: the first
    // non-digit is always found correctly, and the digits before it are exact.
    std::uint64_t digits = load_le64(p) - 0x3030303030303030ull;
    std::uint64_t non_digit = (digits | (digits + 0x7676767676767676ull)) & 0x8080808080808080ull;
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

}  // namespace fast

/// Reads one sample; on any result but ok, `sample` is left as it was.
inline read_result read_sample(byte_input &in, std::uint16_t &sample)
{
    bool in_range;
    return read_number_exact(in, sample, in_range);
}
