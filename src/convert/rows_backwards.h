#pragma once
// A grid that gives its bottom row first, read into an image that needs its
// top row first and cannot be written out of order (a PNG; raw words into a
// pipe), from a text file: a first scan finds where each row begins
// (text/row_scan.h, or the scan of XYZ points), keeping two numbers a row,
// and the rows are then read from the last up, each by the exact driver
// over its own stretch of the text. A row is read on its own: a fault in it
// fills the rest of that row alone, the samples are counted in the image's
// order, and the first fault in that order is the one kept.
#include <cstdint>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "common/io_buffer.h"
#include "convert/conversion.h"

/// Where each row of a grid's text begins: its offset and the line feeds
/// before it, for the `found` rows whose first cell the text holds; and
/// where the grid's last cell ends, with the line feeds before that.
struct row_marks {
    io_buffer memory;
    std::uint64_t *starts = nullptr;
    std::uint64_t *lines = nullptr;
    std::uint32_t found = 0;
    std::uint64_t end = 0, end_lines = 0;
};

/// Reads `fd`, a regular file, from `offset` to its end in order, through
/// `buffer`, `capacity` bytes at a time, handing each block and its offset
/// to `take` until it returns false. A seek and plain reads, so that every
/// system can. Returns 0, or the error number of what failed.
int read_blocks(int fd, std::uint64_t offset, unsigned char *buffer, std::size_t capacity,
                bool (*take)(void *context, const unsigned char *block, std::size_t length, std::uint64_t at),
                void *context);

/// Has the memory for the marks of `rows` rows, unless it is had already.
/// False when it cannot be had.
bool reserve_row_marks(row_marks &marks, std::uint32_t rows);

/// Marks the rows of `fd`, a regular file, from `first` on, with `lines`
/// line feeds before it, the cells told apart as `cells` reads them; `in`
/// lends its buffer. False, with in.error set, when a read fails.
template <class Cells>
bool mark_rows(int fd, std::uint64_t first, std::uint64_t lines, byte_input &in, std::uint16_t rows,
               std::uint16_t columns, const Cells &cells, row_marks &marks);

/// As convert_cells, for the rows of `fd` that `marks` found, the last row
/// first; `in` lends its buffer and is left reading `fd` from the grid's
/// end, which `fd`'s position is then set to.
template <class Cells>
void convert_rows_backwards(int fd, const row_marks &marks, byte_input &in, byte_output &out, std::uint16_t rows,
                            std::uint16_t columns, Cells &cells, input_fault &fault, const progress_hook *progress);
