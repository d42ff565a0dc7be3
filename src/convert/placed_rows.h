#pragma once
// Rows that come bottom up written where they belong, top row first, into
// a file of the run's own: an output sink that takes the image's bytes in
// the order made and writes each row at its place, the bytes before the
// first row and after the last (a header, a footer) where they are. Whole
// rows that arrive together go in one write, turned round in memory.
#include <cstddef>
#include <cstdint>

#include "common/io_buffer.h"

/// Where an image's rows stand in its file.
struct image_rows {
    std::uint64_t head = 0;       // bytes before the first row
    std::uint64_t row_bytes = 0;  // of one row
    std::uint64_t rows = 0;
};

struct placed_rows {
    int fd = -1;
    image_rows image;
    std::uint64_t at = 0;  // how many bytes have come, in the order made
    io_buffer turned;      // whole rows, turned round before their write
};

/// Has the memory for turning rows round. False when it cannot be had.
bool reserve_placed_rows(placed_rows &p);

/// A drain_function (common/byte_output.h) over a placed_rows.
int drain_to_placed_rows(void *sink, const unsigned char *src, std::size_t len);
