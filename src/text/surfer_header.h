#pragma once
// The header of a Surfer 6 text grid, as Golden Software's Surfer and GDAL
// (GSAG) write and read it: DSAA, in any letter case, alone on the first
// line, then eight numbers, taken as words in turn whatever lines they
// stand on:
//   nx ny        the columns and the rows, 1 to 65535 each, in digits alone
//   xlo xhi      the grid's edges, numbers read and checked, not used
//   ylo yhi
//   zlo zhi      its lowest and highest value, the same
// The cells follow, the bottom row (ylo) first, each row from xlo to xhi.
// A cell of 1.70141e38, Surfer's blank, is a void, by the void rule (which
// takes what a double's reading makes of it alike). A comma is no decimal
// point here: Surfer writes none, and GDAL reads one as a separator.
#include "common/byte_input.h"
#include "text/grid_header.h"

/// Surfer's blank, the value of a void cell.
constexpr const char *surfer_blank = "1.70141e38";

/// Whether the text, from in.pos on, is DSAA in any letter case directly
/// followed by a line end. Reads on only while it may be.
bool starts_with_surfer_header(byte_input &in);

/// Reads the header from DSAA on, leaving in.pos at the first cell. False,
/// with `fault` filled in, when it cannot be read.
bool read_surfer_header(byte_input &in, grid_header &header, header_fault &fault);
