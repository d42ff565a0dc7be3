#pragma once
// The samples converted on several threads: worker threads convert whole
// chunks of the ring, each on its own, and the calling thread writes their
// pixels in order. Exactness comes by hand-over: at the first chunk that a
// worker turns down (or the last chunk, or one that does not end clean),
// the exact one-thread conversion takes over at that chunk's first byte,
// with the samples done, the last sample and the line feeds before it, and
// reads exactly what a run on one thread would. Nothing here knows of
// messages or files: the pixels go out through the byte_output.
#include <cstdint>

#include "byte_input.h"
#include "byte_output.h"
#include "chunk_ring.h"
#include "conversion.h"
#include "value_samples.h"

/// What the cells are: plain numbers, or values (see value_samples.h) by
/// `values` rules, their report gathered into `report` in text order.
struct cell_mode {
    const value_rules *values = nullptr;
    value_report *report = nullptr;
};

/// As convert_samples (or convert_values), for an `in` that reads the ring
/// through `cursor`, with `workers` threads (0: all on this one). The
/// dimensions, or the grid header, have been read through `in`.
void convert_samples_in_chunks(chunk_ring &ring, ring_cursor &cursor, unsigned workers, byte_input &in,
                               byte_output &out, std::uint16_t rows, std::uint16_t columns, input_fault &fault,
                               const progress_hook *progress, cell_mode mode = {});
