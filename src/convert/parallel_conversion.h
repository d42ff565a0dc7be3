#pragma once
// The cells converted on several threads: worker threads convert whole
// chunks of the ring, each on its own with the chunk kernel, and the calling
// thread writes their pixels in order. Exactness comes by hand-over: at the
// first chunk that a worker turns down (or the last chunk, or one that does
// not end clean), the one driver takes over at that chunk's first byte,
// with the samples done, the last sample, the tally and the line feeds
// before it, and reads exactly what a run on one thread would. Nothing here
// knows of messages or files: the pixels go out through the byte_output.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "convert/chunk_ring.h"
#include "convert/conversion.h"
#include "common/io_buffer.h"

/// What the conversion of one ring slot's chunk left: the workers' side of
/// the ring, one per slot, written only by whoever converts the chunk until
/// it is marked converted.
struct chunk_result {
    io_buffer pixels;
    std::size_t pixel_bytes = 0;
    std::uint64_t samples = 0;
    std::uint64_t line_feeds = 0;
    bool taken = false;  // converted whole; false: the exact driver must read it
    std::atomic<bool> converted{false};
};

struct chunk_results {
    std::unique_ptr<chunk_result[]> slots;
    std::size_t count = 0;
};

/// Allocates a result for each of `slots` ring slots of chunks of
/// `capacity` bytes. False when the memory cannot be had.
bool reserve_results(chunk_results &results, std::size_t slots, std::size_t capacity);

/// As convert_cells, for an `in` that reads the ring through `cursor`, with
/// `workers` threads (0: all on this one) and `results` reserved for the
/// ring. The dimensions, or the grid header, have been read through `in`.
/// `cells`' tally ends holding every cell's, in text order. With
/// `exact_end`, the chunk that holds the grid's last sample is the exact
/// driver's, so that `in` is left right after that sample.
template <class Cells>
void convert_cells_in_chunks(chunk_ring &ring, ring_cursor &cursor, chunk_results &results, unsigned workers,
                             byte_input &in, byte_output &out, std::uint16_t rows, std::uint16_t columns,
                             Cells &cells, input_fault &fault, const progress_hook *progress,
                             bool exact_end = false);
