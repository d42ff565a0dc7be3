#pragma once
// A grid that gives its bottom row first, read into an image that needs its
// top row first and cannot be written out of order (a PNG; raw words into a
// pipe), from a text file: a first scan finds where each row begins
// (text/row_scan.h), keeping two numbers a row, and the rows are then read
// from the last up, each by the exact driver over its own stretch of the
// text. A row is read on its own: a fault in it fills the rest of that row
// alone, the samples are counted in the image's order, and the first fault
// in that order is the one kept.
#include <cstdint>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "common/io_buffer.h"
#include "convert/conversion.h"

/// Has the memory for the scan's marks of `rows` rows. False when it
/// cannot be had.
bool reserve_row_marks(io_buffer &marks, std::uint16_t rows);

/// As convert_cells, for the cells of `fd`, a regular file, from `first`
/// on, with `lines` line feeds before it; `in` lends its buffer and is left
/// reading `fd` from just past the grid's last cell, which `fd`'s position
/// is then set to.
template <class Cells>
void convert_rows_backwards(int fd, std::uint64_t first, std::uint64_t lines, io_buffer &marks, byte_input &in,
                            byte_output &out, std::uint16_t rows, std::uint16_t columns, Cells &cells,
                            input_fault &fault, const progress_hook *progress);
