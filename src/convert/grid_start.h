#pragma once
// The start of a grid, before its first cell: a byte order mark, then the
// dimensions, from a grid header or as the text's first two numbers. Both
// the run and --fit's first pass begin here.
#include <cstdint>

#include "common/byte_input.h"
#include "convert/conversion.h"
#include "text/grid_header.h"

struct grid_start {
    bool gridded = false;  // a grid header is there
    grid_header grid;
    header_fault bad_header;  // why the header could not be read
    std::uint16_t rows = 0, columns = 0;
    input_fault fault;  // the dimensions' fault, when they are the first two numbers
};

/// Reads the start of the grid from `in`. False when a grid header is
/// there and cannot be read (start.bad_header says why); a fault in plain
/// dimensions is left in start.fault, and a read error in in.error.
bool read_grid_start(byte_input &in, grid_start &start);
