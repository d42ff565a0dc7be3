#pragma once
// The headers that elevation grids begin with, before their cells.
//
// ESRI ASCII: one key and its value per line, in any order, any letter case:
//   ncols N, nrows N            1 to 65535 each (columns, rows), in digits alone
//   xllcorner X or xllcenter X  exactly one of the two
//   yllcorner Y or yllcenter Y  exactly one of the two
//   cellsize C, or dx C and dy C
//   NODATA_value V              optional: the value that marks a void (nan too)
// GRASS ASCII: the same shape, each key directly followed by a colon:
//   north: N, south: S, east: E, west: W   numbers, or GRASS's D:M:S with a
//                                          hemisphere letter (45:30:15N)
//   rows: N, cols: N            as nrows and ncols
//   null: V                     optional: the void marker, a number or *
//   type: T                     optional: int, float or double; the cells
//                               are read as decimals whatever it says
//   multiplier: M               optional: a number, read and not applied,
//                               as GDAL reads these grids
// A cell of * is a void in a GRASS grid, whatever null: says.
// In both, each key at most once, and nothing after its value on its line.
// A value's decimal point may be a comma (0,5E+06), in the header as in the
// cells, as grids written in some locales have it. Every word is at most
// longest_number bytes. The cells follow, top row first; the first of them
// may be nan or inf. The georeferencing values are read and checked, and
// otherwise not used.
//
// Surfer 6 text grids (DSAA) have a header of their own: surfer_header.h;
// XYZ points an optional line that names the columns: xyz_points.h.
#include <cstddef>
#include <cstdint>

#include "common/byte_input.h"
#include "decimal/decimal_value.h"

/// Which header a grid has.
enum class grid_layout : std::uint8_t { none, esri, grass, surfer, xyz };

/// Which of an XYZ line's numbers are x, y and z, and how many are read.
struct xyz_columns {
    std::uint8_t x = 0, y = 1, z = 2;
    std::uint8_t count = 3;
};

struct grid_header {
    grid_layout layout = grid_layout::none;
    std::uint16_t rows = 0, columns = 0;
    bool has_nodata = false;
    decimal nodata;
    bool star_voids = false;     // a cell of * is a void
    bool decimal_comma = false;  // a comma in a cell may be its decimal point
    bool bottom_up = false;      // the cells begin with the bottom row
    xyz_columns points;          // XYZ: where x, y and z stand on a line
};

enum class header_problem : std::uint8_t {
    none,
    not_a_key,         // `word` is no key of the header
    key_too_long,      // a word longer than any key where a key belongs
    given_twice,       // `key` came before
    needs_number,      // `key` has no number after it on its line (`word` holds what is there, if anything)
    value_too_long,    // `key`'s value runs on for more than longest_number bytes
    not_a_dimension,   // `key` is a count of rows or columns, and `word` is not one from 1 to 65535
    more_on_the_line,  // `word` follows `key`'s value on its line
    no_ncols,
    no_nrows,
    no_x,              // neither xllcorner nor xllcenter
    both_x,
    no_y,
    both_y,
    no_cellsize,       // neither cellsize nor both of dx and dy
    both_cellsizes,    // cellsize beside dx or dy
    missing_key,       // GRASS: `key` is not there
    not_a_type,        // GRASS: type: is `word`, none of int, float and double
    needs_value,       // Surfer: where `key` belongs, the text ends or holds `word`, which is not a number
    named_twice,       // XYZ: the header line names `word`'s column twice
    named_in_part,     // XYZ: the header line names some of x, y and z, not all
    end_of_text_byte,  // a 0x1A byte ended the text inside the header
    read_failed,       // the input could not be read; `error` says why
};

/// What was wrong with a header: where, what, and the words concerned.
struct header_fault {
    grid_layout layout = grid_layout::esri;
    std::uint64_t line = 0;
    header_problem problem = header_problem::none;
    const char *key = "";  // the key as the header's table spells it
    char word[longest_number];
    std::size_t word_length = 0;
    int error = 0;  // for read_failed
};

/// Which header the text, from in.pos on after whitespace, begins with: an
/// ESRI key (any letter case) and whitespace after it, a GRASS key and its
/// colon, DSAA alone on its line (surfer_header.h), or XYZ points
/// (xyz_points.h; `lines_at_hand` as it says); none when it begins with
/// none of them. Reads on only as long as the bytes still spell a key, and
/// consumes nothing but the whitespace.
grid_layout header_layout(byte_input &in, bool lines_at_hand = false);

/// Reads the header of `layout` (not none), leaving in.pos at the first
/// cell. False, with `fault` filled in, when it cannot be read.
bool read_grid_header(byte_input &in, grid_layout layout, grid_header &header, header_fault &fault);
