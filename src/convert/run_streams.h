#pragma once
// The run's input and output, set up as its plan (run_plan.h) says: workers
// that read and write both files at offsets (file_pipeline.h), or read at
// offsets and hand the records on in order; or the input read ahead into a
// ring of chunks on a thread of its own and converted on workers or on this
// thread; the output written behind on a thread of its own. The plain calls
// on one thread are the fallback and give the same bytes.
#include <cstdint>
#include <type_traits>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "convert/chunk_ring.h"
#include "convert/conversion.h"
#include "convert/file_pipeline.h"
#include "convert/gzip_input.h"
#include "convert/input_source.h"
#include "convert/parallel_conversion.h"
#include "convert/placed_rows.h"
#include "convert/rows_backwards.h"
#include "convert/run_plan.h"
#include "convert/write_behind.h"
#include "text/matrix_cells.h"

struct run_streams {
    run_plan plan;  // as far as the memory and the threads allowed
    chunk_ring ring;
    chunk_results results;  // the workers' side of the ring
    ring_cursor cursor;
    write_behind writer;
    file_pipeline pipeline;
    placed_rows places;   // row_order::placed
    row_marks rows;       // row_order::read_backwards, and XYZ points' rows
    bool reading_ahead = false, writing_behind = false;  // their threads run
    int input_fd = -1, output_fd = -1;
    input_start start;    // what the input's first bytes said, from where the reads go on
    input_source source;  // what the reads of the text read
    gzip_input gzip;      // with the plan's inflating
    byte_input in;
    byte_output out;
    // Where a writer stands between the records and the file (raw words),
    // the output that writes the file; null where `out` does.
    byte_output *image_file = nullptr;
    // Where the image's writer takes the samples straight as words, high
    // byte first (a PNG's rows), its output for them; null where it has none.
    byte_output *image_words = nullptr;
};

/// What closing the streams found: the error numbers of the first failed
/// read and of the first failed write (or close), or 0.
struct stream_errors {
    int read = 0;
    int write = 0;
};

/// Allocates every buffer of the run for `plan`, before any file but the
/// input is touched, and keeps in io.plan what of it the memory allows.
/// False when the memory for the plain buffers cannot be had; the threads'
/// memory is optional, and without it the run does their work itself.
bool prepare_streams(run_streams &io, const run_plan &plan);

/// Points the prepared streams at the two files, the input going on from
/// where `start` left it and read through its own buffer until
/// start_reading; nothing is written until start_writing.
void open_streams(run_streams &io, int input_fd, int output_fd, const input_start &start);

/// Starts reading, on its own thread where the plan has one, from where the
/// input stands: after open_streams, and after what was read through the
/// input's own buffer was put back, or where nothing was. Chunks of the
/// text are cut after whitespace or `cut_after` (a matrix's separator).
void start_reading(run_streams &io, unsigned char cut_after = ' ');

/// For a grid that gives its bottom row first, once io.plan.rows says how
/// (plan_bottom_up): has the memory that order needs, for `image`, whose
/// rows are placed, or `rows` rows read backwards. False when it cannot be
/// had.
bool prepare_row_order(run_streams &io, const image_rows &image, std::uint16_t rows);

/// Starts the writing thread where it can, or the placing of rows where
/// the plan says.
void start_writing(run_streams &io);

/// For rows read backwards: stops reading ahead, and gives the offset of
/// the first cell and the line feeds before it; false, with io.in.error
/// set, when that cannot be known.
bool cells_start(run_streams &io, std::uint64_t &first, std::uint64_t &lines);

/// Converts the cells with `cells` (see convert_cells), on the worker
/// threads when there are any.
/// Whether the rows of what `Cells` reads may be read from the last up: a
/// matrix's may not, its place among its rows being read in order.
template <class Cells>
struct rows_read_backwards : std::true_type {};
template <class Inner>
struct rows_read_backwards<matrix_cells<Inner>> : std::false_type {};

template <class Cells>
void convert_run_cells(run_streams &io, std::uint16_t rows, std::uint16_t columns, Cells &cells, input_fault &fault,
                       const progress_hook *progress)
{
    std::uint64_t first = 0, lines = 0;
    if constexpr (rows_read_backwards<Cells>::value) {
        if (io.plan.rows == row_order::read_backwards) {
            if (cells_start(io, first, lines) &&
                mark_rows(io.input_fd, first, lines, io.in, rows, columns, cells, io.rows))
                convert_rows_backwards(io.input_fd, io.rows, io.in, io.out, rows, columns, cells, fault, progress);
            return;
        }
    }
    switch (io.plan.way) {
    case conversion_way::placed:
    case conversion_way::handed_on:
        convert_cells_at_offsets(io.pipeline, ranged_files{io.input_fd, io.output_fd}, io.in, io.out, rows, columns,
                                 cells, fault, progress,
                                 pipeline_output{io.plan.way == conversion_way::handed_on, io.plan.placed_bytes,
                                                 io.image_file, io.image_words, io.plan.exact_end,
                                                 io.plan.way == conversion_way::placed && io.plan.write_behind});
        return;
    case conversion_way::ring:
        convert_cells_in_chunks(io.ring, io.cursor, io.results, io.plan.workers, io.in, io.out, rows, columns, cells,
                                fault, progress, io.plan.exact_end);
        return;
    case conversion_way::one_thread:
        convert_cells(io.in, io.out, rows, columns, cells, fault, progress);
        return;
    }
}

/// With the plan's inflating, reads the rest of the input to its end, so
/// that a compressed stream cut short or damaged past the grid fails the
/// run as it would within it, however far ahead the run happened to read;
/// a failure is kept in io.in.error. Nothing, for any other plan: what
/// follows a grid is not the run's to read.
void read_rest(run_streams &io);

/// Sets io.in to read the input file on this thread from `offset`, with
/// `lines` line feeds before it, as XYZ points are read after their scan.
void read_on_from(run_streams &io, std::uint64_t offset, std::uint64_t lines);

/// Converts XYZ points' z values (text/xyz_points.h), whose rows io.rows
/// holds, on this thread: in the order read, or from the last row up.
template <class Cells>
void convert_points(run_streams &io, std::uint16_t rows, std::uint16_t columns, Cells &cells, input_fault &fault,
                    const progress_hook *progress)
{
    if (io.plan.rows == row_order::read_backwards)
        convert_rows_backwards(io.input_fd, io.rows, io.in, io.out, rows, columns, cells, fault, progress);
    else
        convert_cells(io.in, io.out, rows, columns, cells, fault, progress);
}

/// Bytes written over the image's own at `offset` once the rest of it is
/// written: a header's field that is known only at the end.
struct last_bytes {
    std::uint64_t offset = 0;
    unsigned char bytes[8] = {};
    std::size_t length = 0;
};

/// Writes what is buffered, stops the threads, writes `last` (when not
/// null) and closes both files, input first; with the plan's exact_end, the
/// input is left first just past the last byte the run read as text.
stream_errors close_streams(run_streams &io, const last_bytes *last = nullptr);
