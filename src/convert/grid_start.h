#pragma once
// The start of a grid, before its first cell: a byte order mark, then the
// dimensions, from a grid header or as the text's first two numbers, or,
// for XYZ points, from a scan of them all; or, for a matrix (a text with
// no dimensions, matrix_layout.h), its first row, which sets the layout
// and is left unread. Both the run and --fit's first
// pass begin here.
#include <cstdint>

#include "common/byte_input.h"
#include "convert/conversion.h"
#include "convert/rows_backwards.h"
#include "text/grid_header.h"
#include "text/xyz_points.h"
#include "text/matrix_cells.h"
#include "text/matrix_layout.h"

/// Why a matrix's start could not be read.
enum class matrix_problem : std::uint8_t {
    none,
    no_numbers,        // the text holds nothing but whitespace
    too_many_columns,  // the first row holds more numbers than an image's width
    first_row_too_long,  // from a pipe: the first row is longer than the input's buffer
    read_failed,       // the input could not be read: in.error says why
};

struct grid_start {
    bool gridded = false;  // a grid header is there
    grid_header grid;
    header_fault bad_header;  // why the header could not be read
    std::uint16_t rows = 0, columns = 0;
    input_fault fault;  // the dimensions' fault, when they are the first two numbers
    xyz_fault bad_points;  // where XYZ points depart from a grid
    // A text whose first line looks like a matrix's: read with its first
    // two numbers as the dimensions, more numbers follow them on it (and
    // the grid has more than one row), a comma or semicolon stands between
    // its numbers, or its first number is a decimal and more than one other
    // follows; or XYZ points with more numbers on it than x, y and z.
    bool looks_like_matrix = false;

    bool matrix = false;  // the text is a matrix (--matrix); rows is 0 until they are counted
    matrix_layout layout;
    matrix_problem bad_matrix = matrix_problem::none;
    // Where the matrix's text begins in a regular file, after any byte
    // order mark; -1 for any other input.
    std::int64_t matrix_origin = -1;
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

/// Reads a matrix's first row from `in`, which reads `fd` through its own
/// buffer and has read nothing yet, and leaves the input where the text
/// begins, after any byte order mark: the text of a regular file
/// (`from_a_file`) is read on as far as the row goes and put back, any
/// other is read into the buffer and nothing of it consumed. False, with
/// start.bad_matrix telling why, when there is no first row an image can
/// be made of.
bool read_matrix_start(byte_input &in, int fd, bool from_a_file, grid_start &start);

/// Whether rows follow the most an image holds, at which a conversion with
/// the rows counted as they come stopped: in the file `fd`, counted from
/// the start, or in what `in` still holds.
bool rows_beyond_most(byte_input &in, int fd, const grid_start &start);

/// The rows of a matrix converted with its rows counted as they come, its
/// tally `t`: more than most_matrix_rows when the text holds more than an
/// image can.
template <class Tally>
std::uint64_t rows_counted(const Tally &t, byte_input &in, int fd, const grid_start &start)
{
    const std::uint64_t rows = t.rows_found();
    if (t.too_many_rows || (rows == most_matrix_rows && rows_beyond_most(in, fd, start)))
        return most_matrix_rows + 1;
    return rows;
}
