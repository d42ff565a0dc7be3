#pragma once
// The span reading of plain numbers, which the shuffle kernels do (see
// plain_samples.cpp): a block of text cut into spans of 8 bytes, each of
// which owns the numbers whose last digit lies in it. What a span holds is
// told by its 12-bit index alone (which of its bytes are digits, whether the
// byte after it is one, and how many digits stand straight before it), and
// for each index this table says where each number's digits, its sign and
// its pixel go. So a span is read with a few fixed shuffles and
// multiply-adds, with no loop over its numbers and nothing carried from one
// span to the next but where the pixels go.
//
// A span's numbers are placed right-aligned in four 4-byte units of a
// vector built from the 16 bytes that end where the span does: a number of
// up to 4 digits in one unit, one of 5 to 7 digits in an aligned pair of
// them. Eight bytes hold at most four numbers, and the only mixes of long
// and short numbers that fit in them need no more than the four units but
// one ("12345 1 2 3", the long one begun before the span), which, with
// every number of 8 digits or more, the span leaves to the exact path.
#include <cstdint>

#include "text/plain_blocks.h"

/// The bytes of text a span owns the numbers of.
constexpr int span = 8;

/// The window a span's numbers are read from: the 8 bytes before it and its own.
constexpr int span_window_before = 8;

struct alignas(64) span_entry {
    // The window's bytes into the four units: its index, or 0x80 for none.
    unsigned char digits[16];
    // The pixel records, from the values as the kernel leaves them: 16-bit
    // values of the four units in bytes 0 to 7, and those of the two pairs
    // in bytes 8 and 9, 12 and 13.
    unsigned char records[16];
    // Each number's sign byte, the one just before its first digit, onto
    // the two bytes of its value.
    unsigned char signs[16];
    // The span's records' bytes, pixel_size each: as wide as the pointer it
    // is added to, which then adds it straight from the table.
    std::uint64_t record_bytes;
    unsigned char exact;  // 1: a number here is not for the spans
    unsigned char spare[7];
};
static_assert(sizeof(span_entry) == 64, "an entry is one cache line");

/// Bits 0 to 7: which of the span's bytes are digits; bit 8: the byte after
/// it; bits 9 to 11: the digits straight before it, 7 for 7 or more.
constexpr unsigned span_entries = 1u << 12;

struct span_tables {
    span_entry entries[span_entries];
    // Bits 9 to 11 of the index, from the digit bits of the 8 bytes before
    // the span (bit 7 the byte just before it).
    std::uint16_t before[256];
};

/// The tables, built on the first call; every thread may read them.
const span_tables &span_table();

/// What value mode's whole cells need of a span beyond its span_entry:
/// each number's whole value, not its low 16 bits, in a 32-bit lane.
struct alignas(64) value_span_entry {
    // The values as the kernel leaves them (see span_entry::records) into
    // four 32-bit lanes, the span's numbers in their order.
    unsigned char lanes[16];
    // Each number's sign byte onto the four bytes of its lane.
    unsigned char signs[16];
    std::uint64_t cell_bytes;  // the lanes that hold a number: 4 bytes each
    unsigned char spare[24];
};

struct value_span_tables {
    value_span_entry entries[span_entries];  // by the same index
};

/// Value mode's table, built on the first call.
const value_span_tables &value_span_table();

/// The index of span j (from 0) of a block whose digit bits are `digits`,
/// those of the 8 bytes before it `before` (bit 7 the byte just before
/// it), and whether the byte after it is a digit `digit_after`.
inline unsigned span_index(std::uint64_t digits, int j, unsigned before, unsigned digit_after,
                           const span_tables &table)
{
    const unsigned bits_before = j == 0 ? before : unsigned(digits >> (span * j - span)) & 0xFF;
    const unsigned bits = j < block / span - 1 ? unsigned(digits >> (span * j)) & 0x1FF
                                               : unsigned(digits >> (span * j)) | digit_after << span;
    return table.before[bits_before] | bits;
}
