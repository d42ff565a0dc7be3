#pragma once
// The ESRI ASCII grid header that elevation grids begin with: one key and
// its value per line, in any order, any letter case:
//   ncols N, nrows N            1 to 65535 each (columns, rows)
//   xllcorner X or xllcenter X  exactly one of the two
//   yllcorner Y or yllcenter Y  exactly one of the two
//   cellsize C, or dx C and dy C
//   NODATA_value V              optional: the value that marks a void
// Each key at most once. The cells follow, top row first. The georeferencing
// values are read and checked as numbers, and otherwise not used.
#include <cstdint>

#include "byte_input.h"
#include "decimal_value.h"

struct grid_header {
    std::uint16_t rows = 0, columns = 0;
    bool has_nodata = false;
    decimal nodata;
};

/// What was wrong with a header: the line and one message.
struct header_fault {
    std::uint64_t line = 0;
    char text[200] = "";
};

/// True when the text, from in.pos on after whitespace, begins with the key
/// ncols or nrows (any letter case) and whitespace after it. Reads on as
/// long as the bytes still spell a key, and consumes nothing but the
/// whitespace.
bool starts_with_grid_header(byte_input &in);

/// Reads the header, leaving in.pos at the first cell. False, with `fault`
/// filled in, when it cannot be read.
bool read_grid_header(byte_input &in, grid_header &header, header_fault &fault);
