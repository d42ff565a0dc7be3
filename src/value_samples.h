#pragma once
// The samples of value mode: each cell a decimal number, turned into a
// sample as value x scale + offset, rounded half away from zero and clamped
// to 0 to 65535, or a void: a cell equal to the void marker, which becomes
// the void sample as it is. Separators, the end of the text, 0x1A and the
// faults are those of the plain reader: a byte that cannot start a number,
// or a number run on into bytes that are not part of it, stops every later
// read; a lone sign is used up by one read; the samples not read repeat the
// last one.
#include <cstdint>

#include "byte_input.h"
#include "byte_output.h"
#include "chunk_conversion.h"
#include "conversion.h"
#include "decimal_value.h"

struct value_rules {
    decimal scale;   // 1 unless --scale
    decimal offset;  // 0 unless --offset
    bool has_void_marker = false;
    decimal void_marker;
    std::uint16_t void_sample = 0;
};

/// What the values did: how many were clamped at each end and the first of
/// them, how many voids, and the lowest and highest sample they gave before
/// clamping, for suggesting an offset.
struct value_report {
    std::uint64_t below = 0, above = 0, voids = 0;
    std::uint64_t first_clamped_line = 0;
    decimal first_clamped;
    bool any_value = false;
    std::int64_t lowest = 0, highest = 0;
};

/// Reads rows x columns cells and writes each as a pixel.
void convert_values(byte_input &in, byte_output &out, std::uint16_t rows, std::uint16_t columns,
                    const value_rules &rules, value_report &report, input_fault &fault,
                    const progress_hook *progress);

/// The same, from `at` on: the cells before it were converted elsewhere
/// (their report is already in `report`), and `in` stands where the reads
/// of the next one begin.
void convert_values_from(byte_input &in, byte_output &out, std::uint16_t rows, std::uint16_t columns,
                         sample_position at, const value_rules &rules, value_report &report, input_fault &fault,
                         const progress_hook *progress);

/// How the rules' arithmetic is done, worked out once per run.
struct value_arithmetic {
    bool quick = false;  // scale 1 and a whole offset: 64-bit sums suffice
    std::int64_t whole_offset = 0;
    bool void_is_whole = false;  // the void marker is a whole number...
    std::int64_t whole_void = 0;  // ...this one
};
value_arithmetic arithmetic_for(const value_rules &rules);

/// Converts every cell of one chunk on its own, as convert_chunk does for
/// plain numbers (see chunk_conversion.h for what it takes and turns
/// down), into `report`: its first clamped line counts from the chunk's
/// first line as 0.
chunk_pixels convert_value_chunk(const unsigned char *text, std::size_t length, unsigned char *pixels,
                                 const value_rules &rules, const value_arithmetic &how, value_report &report);

/// Adds the report of cells read after those of `into`.
void merge_reports(value_report &into, const value_report &from);
