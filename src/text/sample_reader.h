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

#include "common/byte_input.h"

// too_long and mixed_points are value mode's alone, and every later read
// stops where they stand: a cell longer than any number it takes, and, in a
// grid whose comma may be a point, a cell that holds a point and a comma.
// The last three are a matrix's (matrix_cells.h): a row of another length
// than the first, a separator with no number before it, two numbers with
// no separator between them; each stops every later read too.
enum class read_result : std::uint8_t {
    ok, sign_alone, stray, end, too_long, mixed_points, ragged, empty_cell, missing_separator
};

/// The byte-by-byte reading of one number, exactly as described above. Sets
/// in_range to whether the number, as written, lies within 0 to 65535.
read_result read_number_exact(byte_input &in, std::uint16_t &value, bool &in_range);

/// Skips whitespace, refilling as needed; stops at the first other byte.
void skip_whitespace(byte_input &in);

// Byte classes, shared by the exact reader and the fast path.
constexpr std::uint64_t whitespace_bits =
    (1ull << 0x09) | (1ull << 0x0A) | (1ull << 0x0B) | (1ull << 0x0C) | (1ull << 0x0D) | (1ull << 0x20);

constexpr bool is_space(unsigned char c) { return c < 64 && ((whitespace_bits >> c) & 1) != 0; }
constexpr bool is_digit(unsigned char c) { return unsigned(c - '0') < 10; }

/// Reads one sample; on any result but ok, `sample` is left as it was.
inline read_result read_sample(byte_input &in, std::uint16_t &sample)
{
    bool in_range;
    return read_number_exact(in, sample, in_range);
}
