#pragma once
// The start of a grid, before its first cell: a byte order mark, then the
// dimensions, from a grid header or as the text's first two numbers, or,
// for XYZ points, from a scan of them all. Both the run and --fit's first
// pass begin here.
#include <cstdint>

#include "common/byte_input.h"
#include "convert/conversion.h"
#include "convert/rows_backwards.h"
#include "text/grid_header.h"
#include "text/xyz_points.h"

struct grid_start {
    bool gridded = false;  // a grid header is there
    grid_header grid;
    header_fault bad_header;  // why the header could not be read
    std::uint16_t rows = 0, columns = 0;
    input_fault fault;  // the dimensions' fault, when they are the first two numbers
    xyz_fault bad_points;  // where XYZ points depart from a grid
};

/// Reads the start of the grid from `in`, which reads a text file from
/// its first read when `from_a_file`. False when a grid header is there and
/// cannot be read (start.bad_header says why); a fault in plain dimensions
/// is left in start.fault, and a read error in in.error.
bool read_grid_start(byte_input &in, grid_start &start, bool from_a_file = false);

/// For XYZ points (start.grid.layout), whose header line, if any, has been
/// read: scans `fd`, a regular file, from `first`, the first point's line,
/// with `lines` line feeds before it, through `in`'s buffer, for the grid's
/// rows and columns, the way y runs and where each row begins, into
/// `start` and `rows`. False when the points are no grid
/// (start.bad_points says where) or a read fails (in.error says why).
bool measure_points(int fd, std::uint64_t first, std::uint64_t lines, byte_input &in, grid_start &start,
                    row_marks &rows);
