#pragma once
// XYZ points on a regular grid, one a line, as GDAL's XYZ driver reads and
// writes them: x, y and z as numbers separated by spaces, tabs, commas or
// semicolons (more numbers after them are left alone), one row of x after
// another: the lines of a row share their y, x grows along it by even steps,
// every row holds the first row's x, and y steps evenly one way, up or down.
// An optional first line names the columns (x, y, z, lon, lat, alt,
// height, in any case, and GDAL's longer spellings of them), which may then
// stand in any order; without one they are the first three.
//
// The text is such points when its first line names the columns, or when
// it begins with three numbers on a line, commas or semicolons between
// them, or a point or an exponent in the first or the second: a text of
// plain numbers never begins so. From a file, also when its first two lines each hold
// three numbers between spaces or tabs, the same y and another x, as
// "500015 4000045 749.5" does: a plain text would have to hold its two
// dimensions and a cell on its first line, and a cell, its column count
// and a cell on its second.)
//
// Nothing tells the grid's size before its last line, so its text is
// scanned whole first (xyz_scan), and the rows and columns, the way y runs
// and each row's first line found; then the z values are read as value
// mode's cells, a line at a time (xyz_cells).
#include <cstddef>
#include <cstdint>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "text/grid_header.h"
#include "text/value_samples.h"

/// Whether c stands between two numbers of a line.
constexpr bool separates_fields(unsigned char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\v' || c == '\f';
}
constexpr bool ends_line(unsigned char c) { return c == '\n' || c == '\r'; }

/// Whether the text at in.pos, after whitespace, begins as XYZ points do
/// (above). Looks at most input_lookahead_max bytes ahead, and consumes
/// nothing but the whitespace. With `lines_at_hand` (a text file, whose
/// first read brings its first lines whole), also whether the bytes at hand
/// begin with two lines of three numbers between spaces or tabs, the second
/// the same on both and the first not, as two points of a row are.
bool starts_with_xyz(byte_input &in, bool lines_at_hand = false);

/// Reads the line that names the columns, when the text begins with one,
/// into `columns`; leaves in.pos at the first point's line. False when it
/// names a column twice, or names only some of x, y and z (`word` and
/// `line` say which and where).
bool read_xyz_header(byte_input &in, xyz_columns &columns, char (&word)[longest_number], std::size_t &word_length,
                     std::uint64_t &line);

enum class xyz_problem : std::uint8_t {
    none,
    few_numbers,      // the line holds fewer numbers than x, y and z need (`count`)
    not_a_number,     // `word` stands where x or y belongs
    x_not_growing,    // along the first row, x does not grow
    x_uneven,         // along the first row, x steps unevenly
    x_off_the_grid,   // a later row's x is not the first row's at its place
    more_points,      // a row holds more points than the first
    fewer_points,     // the row that ends on the line before holds `count`, fewer than the first
    y_turns,          // y steps back the way it came
    y_uneven,         // y steps unevenly
    too_many_rows,    // more than 65535
    too_many_points,  // in the first row
    no_points,        // the text ends before any
};

/// Where the points depart from a regular grid.
struct xyz_fault {
    std::uint64_t line = 0;
    xyz_problem problem = xyz_problem::none;
    char word[longest_number];
    std::size_t word_length = 0;
    std::uint64_t count = 0;  // points of the first row, or numbers wanted
};

/// The scan of the points, fed the text in blocks.
struct xyz_scan {
    xyz_columns columns;
    // 65535 of each: each row's first line (its offset, the line feeds
    // before it), and the first row's x.
    std::uint64_t *starts = nullptr;
    std::uint64_t *lines = nullptr;
    double *first_x = nullptr;
    // What it has found.
    std::uint32_t rows = 0;
    std::uint32_t columns_found = 0;  // points of the first row
    bool bottom_up = false;           // y grows from row to row
    std::uint64_t end = 0;            // just past the last point's line
    std::uint64_t line_feeds = 0;     // before the line at hand
    xyz_fault fault;
    // The line at hand.
    std::uint64_t line_start = 0;
    bool in_line = false;
    unsigned field = 0;  // numbers begun on it
    bool in_field = false;
    unsigned char word[longest_number + 1];
    std::size_t word_length = 0;
    double x = 0, y = 0;
    // The row at hand.
    std::uint32_t points = 0;  // in the row at hand
    double row_y = 0, y_step = 0, x_step = 0;
};

/// Scans [p, end), the text from `offset` on. False once a fault is found
/// (s.fault) or the text ended at 0x1A.
bool scan_xyz(xyz_scan &s, const unsigned char *p, const unsigned char *end, std::uint64_t offset);

/// The text has ended at `offset`. False when the points are not a grid.
bool end_xyz_scan(xyz_scan &s, std::uint64_t offset);

/// The z values as value mode's cells, for the one driver: each read takes
/// a line's numbers, x, y and z in their columns, and the rest of its line.
/// There is no quicker path: the points take one thread.
struct xyz_cells : value_cells {
    xyz_cells(const value_rules &r, const xyz_columns &c) : value_cells(r), columns(c) {}

    xyz_columns columns;

    std::uint64_t convert_run(byte_input &, byte_output &, std::uint64_t, std::uint16_t &) { return 0; }
    read_result read(byte_input &in, std::uint16_t &sample, unsigned char &stray_byte);
};
