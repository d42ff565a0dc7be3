#pragma once
// The run's input and output. From a text file into an image file of the
// run's own opening, worker threads read and write both files at offsets
// (see file_pipeline.h); from a text file into an image made of the pixels
// in order, they read at offsets and hand the pixels on in order.
// Otherwise the input is read ahead into a ring of chunks on a thread of
// its own, and the samples are converted on worker threads where there are
// cores for them; the output is written behind on a thread of its own. The plain calls on one thread are the fallback and
// give the same bytes.
#include <cstdint>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "convert/chunk_ring.h"
#include "convert/conversion.h"
#include "convert/file_pipeline.h"
#include "convert/parallel_conversion.h"
#include "convert/write_behind.h"

struct run_streams {
    chunk_ring ring;
    chunk_results results;  // the workers' side of the ring
    ring_cursor cursor;
    write_behind writer;
    file_pipeline pipeline;                                 // its memory, when the run may take it
    unsigned workers = 0;                                  // conversion threads besides this one
    bool can_read_ahead = false, can_write_behind = false;  // their memory is ready
    bool reading_ahead = false, writing_behind = false;     // their threads run
    bool at_offsets = false;                                // the workers read and write the files
    bool pixels_in_order = false;                           // at offsets, they only read
    int input_fd = -1, output_fd = -1;
    byte_input in;
    byte_output out;
};

/// What closing the streams found: the error numbers of the first failed
/// read and of the first failed write (or close), or 0.
struct stream_errors {
    int read = 0;
    int write = 0;
};

/// Allocates every buffer of the run, for up to `workers` conversion
/// threads (none for a small input file when `by_size`), before any file
/// but the input is touched: for workers at offsets when the input is a
/// regular file and `to_regular_file` (the output will be a regular file
/// the run opens) or `pixels_in_order` (the image is made of the pixels in
/// order, wherever it goes, so the workers at offsets only read), else for
/// the ring. False when the memory for the plain buffers cannot be had;
/// the threads' memory is optional, and without it the run does their work
/// itself.
bool prepare_streams(run_streams &io, int input_fd, unsigned workers, bool by_size, bool to_regular_file,
                     bool pixels_in_order = false);

/// Points the prepared streams at the two files and starts reading, on its
/// own thread where it can; nothing is written until start_writing.
/// `own_output` tells that the run opened output_fd itself (not standard
/// output), so that writing it at offsets is the run's to decide.
void open_streams(run_streams &io, int input_fd, int output_fd, bool own_output);

/// Starts the writing thread where it can.
void start_writing(run_streams &io);

/// Converts the cells with `cells` (see convert_cells), on the worker
/// threads when there are any.
template <class Cells>
void convert_run_cells(run_streams &io, std::uint16_t rows, std::uint16_t columns, Cells &cells, input_fault &fault,
                       const progress_hook *progress)
{
    if (io.at_offsets)
        convert_cells_at_offsets(io.pipeline, ranged_files{io.input_fd, io.output_fd}, io.in, io.out, rows, columns,
                                 cells, fault, progress, io.pixels_in_order);
    else if (io.reading_ahead)
        convert_cells_in_chunks(io.ring, io.cursor, io.results, io.workers, io.in, io.out, rows, columns, cells,
                                fault, progress);
    else
        convert_cells(io.in, io.out, rows, columns, cells, fault, progress);
}

/// Writes what is buffered, stops the threads and closes both files, input
/// first.
stream_errors close_streams(run_streams &io);
