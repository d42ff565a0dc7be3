#pragma once
// The row filters of a PNG, for 16-bit grayscale: each byte of a row is
// stored as its difference from a prediction made of bytes already seen:
// a, the same byte of the sample to the left (2 bytes back); b, the byte
// above; c, the byte above and to the left; bytes outside the image count
// as zeros. A heightmap changes slowly, so the differences are small and
// compress several times better than the samples themselves.
#include <cstddef>
#include <cstdint>

#include "common/cpu_features.h"

enum class row_filter : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

/// Writes the filter byte and then `length` filtered bytes of `row` to
/// `filtered`, with `above` the row before it (zeros for the image's first
/// row). Every row is filtered by Paeth: measured on a smooth terrain of
/// 8192 x 8192, choosing each row's filter by the smallest sum of
/// differences (as PNG writers often do) chose Paeth for every row and
/// gave the same bytes, at 15 % more time; Up was 15 % larger, None over
/// twice as large. On random samples no filter helps and all cost alike.
/// With `cpu.sse2` the row is filtered 16 bytes at a time with SSE2
/// (row_filters_sse2.h), else by the portable loop; both give the same
/// bytes.
void filter_row(const unsigned char *row, const unsigned char *above, std::size_t length, unsigned char *filtered,
                cpu_features cpu);
