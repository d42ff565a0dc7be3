#pragma once
// How a run converts, decided once. The facts are gathered before any
// memory is had: the input's kind and size, how the image reaches the
// output, what the image's format needs, the threads asked, the cores and
// the vector kernels the run may use.
// plan_run turns them into one plan; where memory or a thread cannot be had
// later, demoted gives what remains of it. The drivers carry the plan out
// and never choose again, but for one thing: any of them hands over to the
// exact one-thread driver where a chunk cannot be taken whole.
#include <cstdint>

#include "common/cpu_features.h"

/// How the image reaches the output's name.
enum class output_reach : std::uint8_t {
    nothing,   // no image at all: --fit's first pass
    stream,    // written in order: standard output, a pipe, a device
    own_file,  // a regular file the run opened by name, new or emptied
    tiles,     // many files, each written in order by its own image writer
};

/// What the image's format asks of the conversion.
struct format_needs {
    // Its body is each sample's bytes at a fixed offset, this many a
    // sample: the records as they are (pixel_size), or their words
    // (sample_bytes); 0 where it is not.
    unsigned bytes_at_offsets = 0;
    bool compressed = false;       // its writer compresses the records, on threads of its own
    bool rows_at_offsets = false;  // each row of the image at a fixed offset in the file
    bool says_row_order = false;   // its header can say that the rows run from the bottom up
    bool height_first = false;     // its writer needs the height before the first row
    bool height_in_header = false;  // the height is a field of its header, which a file can have written last
};

struct run_facts {
    std::int64_t input_size = -1;  // a regular file's size, else -1
    output_reach output = output_reach::stream;
    format_needs format;
    unsigned threads_asked = 0;  // 0: as many as pay
    unsigned cores = 1;
    bool ranged_files = false;  // the system reads and writes files at offsets
    bool input_position_matters = false;  // standard input, a regular file, which others may read on from
    cpu_features kernels = built_in_features();  // those the build holds that the run may use
    bool input_compressed = false;  // gzip: the text is what inflating the input gives, which has no offsets
    bool matrix = false;               // the text is a matrix: its rows are known only once counted
    bool matrix_rows_counted = false;  // ... but --fit's first pass counts them
};

/// How the grid's height comes to be known.
enum class grid_height : std::uint8_t {
    given,          // before its first cell: the dimensions, a header, or --fit's first pass
    counted_first,  // a matrix's, by a first pass over the file
    as_they_come,   // a matrix's, during the conversion; a header that holds it is written last
    refused,        // the image needs it first, and the text can be read only once
};

enum class conversion_way : std::uint8_t {
    one_thread,  // this thread reads, converts and writes: the exact driver alone
    ring,        // a reading thread fills a ring of chunks; `workers` convert them, or this thread
    placed,      // `workers` read the text at offsets and write the image at offsets, if there is one
    handed_on,   // `workers` read the text at offsets and hand the records on in order
};

/// How the rows of a grid reach the image, the top row first in the end.
enum class row_order : std::uint8_t {
    as_read,         // in the order read: the grid's top row comes first
    declared,        // bottom up as read, the image's header saying so
    placed,          // bottom up as read, each row written at its place from the top
    read_backwards,  // read from the last row up, each found by a first scan of the text
};

struct run_plan {
    conversion_way way = conversion_way::one_thread;
    unsigned workers = 0;      // ring: threads besides this one; placed and handed_on: this one among them
    unsigned compressing = 0;  // threads that compress the image
    bool write_behind = false;  // a thread of its own writes the image (placed: the chunks as they are placed)
    // The input is left just past the grid's last sample: the chunk that
    // holds it is the exact driver's, which stops right after it.
    bool exact_end = false;
    cpu_features kernels = built_in_features();  // of the text's fast path and the image's row filter
    // The input is inflated on its way in (on the ring's reading thread
    // where there is one), and read to its end, checks and all.
    bool inflating = false;
    row_order rows = row_order::as_read;
    unsigned placed_bytes = 0;  // placed: each sample's bytes at its offset; 0: no image
    grid_height height = grid_height::given;
    unsigned counting = 0;  // counted_first: the threads that count the rows (0: this one alone)
};

/// The plan for the facts.
run_plan plan_run(const run_facts &facts);

/// `plan` for a grid that gives its bottom row first: the first of the row
/// orders the facts allow, in the order above. False, with `plan` as it
/// was, when none does: from a pipe, into an image that needs its top row
/// first and cannot be written out of order.
bool plan_bottom_up(const run_facts &facts, run_plan &plan);

/// `plan` for XYZ points, which are scanned first and then read a line at
/// a time on this thread.
void plan_points(run_plan &plan);

/// What a run could not have when it came to it.
enum class refusal : std::uint8_t {
    pipeline_memory,  // the workers' buffers at offsets
    worker_memory,    // the ring's workers and their results
    ring_memory,      // the ring itself
    ring_thread,      // the reading thread
    writer_memory,    // the writing thread's buffers, or the thread
};

/// What remains of `plan` without `what`.
run_plan demoted(run_plan plan, refusal what);
