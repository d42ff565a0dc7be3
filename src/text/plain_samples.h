#pragma once
// The fast path: the common case of the sample text, read and written in one
// loop. Everything it does not recognise is left to the exact reader.
#include <cstdint>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "common/cpu_features.h"

/// Converts up to `count` samples while the text is plain numbers (up to 7
/// digits, optionally signed) separated by whitespace, at least a window of
/// input bytes remains in the block, and the output buffer has room. Stops
/// before anything else: a stray byte, a longer number, the edge of a block.
/// `sample` is the last sample stored, as the exact reader would leave it,
/// and in.pos stands where the exact reader would stand. Returns the number
/// of samples converted. With `cpu.avx2` or `cpu.sse41` it reads 64 bytes
/// at a time as eight spans (plain_spans.h); with `cpu.sse2` alone it
/// classifies 64 bytes at a time with SSE2 (plain_blocks_sse2.h) and reads
/// their numbers one by one; else it takes a word at a time, as machines
/// without SSE2 do. All give the same samples.
std::uint64_t convert_plain_samples(byte_input &in, byte_output &out, std::uint64_t count, std::uint16_t &sample,
                                    cpu_features cpu);

/// How value mode makes the sample of a whole cell c under scale 1 and a
/// whole offset: c plus the offset, clamped to 0 to 65535, or the void
/// sample where c is the void marker's whole number.
struct whole_cell_rules {
    std::int32_t offset;        // modulo 2^32: in range, the sample is the low 16 bits of c + offset
    std::int32_t lowest_kept;   // a cell below this is clamped to 0 (-offset, held within 32 bits)
    std::int32_t highest_kept;  // a cell above this to 65535 (65535 - offset, the same)
    std::int32_t void_cell;     // the void's whole number, or one no cell of up to 7 digits is
    std::uint16_t void_sample;
    bool clamped_before;  // a clamp was met: later ones are counted; else one leaves its block
};

/// What the cells converted did, for value mode's report.
struct whole_cell_sums {
    std::uint64_t voids = 0, below = 0, above = 0;
    std::int32_t lowest = INT32_MAX, highest = INT32_MIN;  // of the cells not void; none when lowest > highest
};

/// Value mode's whole cells by the span kernels: from p, whose byte before
/// belongs to no cell still to be read and is no sign, converts block by
/// block the cells of up to 7 digits, signed or not, each followed by
/// whitespace, into records at o (up to o_end), while the blocks hold
/// nothing else, adding what they did to `sums`; a block with the first
/// clamp (when none was met before) is left. Moves p and o past what it
/// converted and returns the count of cells; 0, with nothing moved, without
/// a span kernel in `cpu`.
std::uint64_t convert_whole_spans(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                                  const unsigned char *o_end, const whole_cell_rules &rules, whole_cell_sums &sums,
                                  cpu_features cpu);

/// Whether `cpu` holds a span kernel.
bool has_span_kernel(cpu_features cpu);
