#pragma once
// One image written as a grid of tiles, `across` x `down`, each a whole
// image of its format, as terrain engines import a large landscape.
// Neighbouring tiles share one column or one row of samples, so that the
// landscape they make has no seam: a grid of `columns` samples makes
// tiles of (columns - 1) / across + 1, and tile x begins at column
// x * (that - 1); the same down the rows.
//
// The writer is a sink of the run's output, like image_output: it takes
// the pixel records of the whole image in image order, and hands each
// row's pieces to the image writer of the tile they belong to, the shared
// column to both. Only one band of tiles (a row of them) is written at a
// time; the row that ends one band begins the next, and is kept for it.
// So the memory is one image writer per tile column, whatever the number
// of rows; and each tile's bytes go to a sink of their own, which the
// caller names (the writer opens nothing).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/byte_output.h"
#include "common/io_buffer.h"
#include "image/image_format.h"
#include "image/image_output.h"
#include "image/whole_pixels.h"

/// The samples across one tile, when `samples` make `tiles` that share
/// their edges; 0 when they do not divide so. More than one tile needs at
/// least two samples each.
std::uint16_t tile_extent(std::uint16_t samples, unsigned tiles);

/// Where each tile's bytes go: `drain` to the sink that `sink_of` gives for
/// the tile in row y, column x (from the top left).
struct tile_sinks {
    drain_function drain = nullptr;
    void *(*sink_of)(void *context, unsigned x, unsigned y) = nullptr;
    void *context = nullptr;
};

/// One tile of the band being written.
struct tile_in_band {
    image_output image;
    byte_output out;  // takes the tile's records; the file's bytes once the image ends
};

struct tile_writer {
    image_format format = image_format::tga;
    bool footer = false;  // a TGA tile ends with the TGA 2.0 footer
    unsigned across = 1, down = 1;
    std::unique_ptr<tile_in_band[]> band_tiles;  // one per tile column
    tile_sinks sinks;
    std::uint16_t rows = 0, columns = 0;            // of the whole image
    std::uint16_t tile_rows = 0, tile_columns = 0;  // of each tile
    io_buffer shared_row;  // the records of the row that ends a band, for the next
    io_buffer taken;       // the run's output's buffer while it takes records
    byte_output run_output;  // the run's output as it was, while it takes records
    pixel_carry carry;
    unsigned band = 0;      // the band being written
    std::uint32_t row = 0;  // of the image: the row being taken
    std::uint32_t column = 0;
    unsigned tile = 0;       // the tile column that takes the next record
    bool replaying = false;  // the shared row is being handed to the next band
    bool began = false;
    unsigned tiles_begun = 0;  // of the band being written: the tiles that began, from the left
    std::uint64_t written = 0;  // bytes the tiles' sinks accepted, all together
    int error = 0;              // the first failed write of any tile
};

/// Has the memory that does not depend on the dimensions, before any
/// output is touched: an image writer for each of `across` tile columns,
/// PNG compression at `png_level` on `threads` threads shared among them
/// (0: on the calling thread), with the kernels of `cpu`. False when it
/// cannot be had.
bool prepare_tiles(tile_writer &t, image_format format, int png_level, unsigned threads, cpu_features cpu,
                   unsigned across, unsigned down, bool footer);

/// Makes `out` take the image's records, rows x columns of them, which
/// must make whole tiles (tile_extent), and begins the first band. False
/// when the memory for it cannot be had; nothing is written then.
bool begin_tiles(tile_writer &t, byte_output &out, std::uint16_t rows, std::uint16_t columns,
                 const tile_sinks &sinks);

/// Ends the band being written, and makes `out` the run's output again.
/// After it, t.error is the first error of any tile, and `out.error` too
/// when it had none of its own.
void finish_tiles(tile_writer &t, byte_output &out);

/// Lets the compression's memory go.
void release_tiles(tile_writer &t);
