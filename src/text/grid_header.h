#pragma once
// The ESRI ASCII grid header that elevation grids begin with: one key and
// its value per line, in any order, any letter case:
//   ncols N, nrows N            1 to 65535 each (columns, rows), in digits alone
//   xllcorner X or xllcenter X  exactly one of the two
//   yllcorner Y or yllcenter Y  exactly one of the two
//   cellsize C, or dx C and dy C
//   NODATA_value V              optional: the value that marks a void (nan too)
// Each key at most once, and nothing after its value on its line. A value's
// decimal point may be a comma (0,5E+06), in the header as in the cells, as
// grids written in some locales have it. Every word
// is at most longest_number bytes. The cells follow, top row first; the
// first of them may be nan or inf. The georeferencing values are read and
// checked as numbers, and otherwise not used.
#include <cstddef>
#include <cstdint>

#include "common/byte_input.h"
#include "decimal/decimal_value.h"

struct grid_header {
    std::uint16_t rows = 0, columns = 0;
    bool has_nodata = false;
    decimal nodata;
};

enum class header_problem : std::uint8_t {
    none,
    not_a_key,         // `word` is no key of the header
    key_too_long,      // a word longer than any key where a key belongs
    given_twice,       // `key` came before
    needs_number,      // `key` has no number after it on its line (`word` holds what is there, if anything)
    value_too_long,    // `key`'s value runs on for more than longest_number bytes
    not_a_dimension,   // `key` is ncols or nrows, and `word` is not a count from 1 to 65535
    more_on_the_line,  // `word` follows `key`'s value on its line
    no_ncols,
    no_nrows,
    no_x,              // neither xllcorner nor xllcenter
    both_x,
    no_y,
    both_y,
    no_cellsize,       // neither cellsize nor both of dx and dy
    both_cellsizes,    // cellsize beside dx or dy
    end_of_text_byte,  // a 0x1A byte ended the text inside the header
    read_failed,       // the input could not be read; `error` says why
};

/// What was wrong with a header: where, what, and the words concerned.
struct header_fault {
    std::uint64_t line = 0;
    header_problem problem = header_problem::none;
    const char *key = "";  // the key as the header's table spells it
    char word[longest_number];
    std::size_t word_length = 0;
    int error = 0;  // for read_failed
};

/// True when the text, from in.pos on after whitespace, begins with any key
/// of the header (any letter case) and whitespace after it. Reads on as
/// long as the bytes still spell a key, and consumes nothing but the
/// whitespace.
bool starts_with_grid_header(byte_input &in);

/// Reads the header, leaving in.pos at the first cell. False, with `fault`
/// filled in, when it cannot be read.
bool read_grid_header(byte_input &in, grid_header &header, header_fault &fault);
