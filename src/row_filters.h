#pragma once
// The row filters of a PNG, for 16-bit grayscale: each byte of a row is
// stored as its difference from a prediction made of the bytes already
// seen, the one a sample to the left (2 bytes back), the one above, and the
// one above and to the left, where the rows or columns before the first
// count as zeros. A heightmap changes slowly, so the differences are small
// and compress far better than the samples themselves.
#include <cstddef>
#include <cstdint>

enum class row_filter : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

/// Filters `row` (length bytes) in place, with `above` the row before it
/// as it was before filtering (zeros for the first row of the image), by
/// the filter that leaves the smallest sum of differences taken as signed
/// bytes, and returns that filter.
row_filter filter_row(unsigned char *row, const unsigned char *above, std::size_t length);
