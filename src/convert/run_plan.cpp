#include "convert/run_plan.h"

#include <algorithm>

namespace {

// Below this, starting threads costs more than they save.
constexpr std::int64_t smallest_parallel_input = std::int64_t(4) << 20;

// Beyond this many threads, copying the text in and the image out is what
// limits a run that writes an image.
constexpr unsigned most_copying_threads = 8;

// Threads that convert: as asked, or one per core, at most
// most_copying_threads where an image is written; the first pass of
// --fit, which only reads and is held by the CPU alone, takes every core
// (6144² Float32 DEM, 9 alternating rounds at a load of 10 to 14 on 15
// cores: --fit --format png 0.60 s median, 0.33 s best, at 15 threads
// against 0.71 and 0.52 s at 8; value mode and the PNG itself measured no
// faster at 15, 1.08 and 0.98 of the time at 8, on this shared machine).
// One means this thread alone, with no workers; with more, this thread
// only writes what they convert. One per core, not one short of that: the
// reading and the writing threads mostly wait on the kernel, and on 2
// cores 2 workers were measured 30 % faster than the one thread.
unsigned conversion_threads(const run_facts &f)
{
    const unsigned threads = f.threads_asked != 0                ? f.threads_asked
                             : f.output == output_reach::nothing ? f.cores
                                                                 : std::min(f.cores, most_copying_threads);
    return threads > 1 ? threads : 0;
}

// The size of a text that can be read at offsets: a regular file's. A
// compressed input is a stream, whatever holds it: its text has no offsets
// to read at and no size to judge by.
std::int64_t text_size(const run_facts &f) { return f.input_compressed ? -1 : f.input_size; }

// A matrix's rows are counted in the conversion where nothing needs them
// first: a raw image has no header, a TGA's header can be written last
// into a file. Where they are needed first (a PNG's header, a TGA's
// into a pipe, tiles), a file is counted beforehand: a pass that only
// looks for line feeds costs little beside converting.
grid_height height_of(const run_facts &f)
{
    if (!f.matrix || f.matrix_rows_counted)
        return grid_height::given;
    const bool needs_first = f.format.height_first || f.output == output_reach::tiles ||
                             (f.format.height_in_header && f.output != output_reach::own_file);
    if (!needs_first)
        return grid_height::as_they_come;
    return text_size(f) >= 0 ? grid_height::counted_first : grid_height::refused;
}

}  // namespace

run_plan plan_run(const run_facts &f)
{
    run_plan plan;
    // A compressed input has no place in the file to be left at either.
    const std::int64_t size = text_size(f);
    plan.inflating = f.input_compressed;
    plan.exact_end = f.input_position_matters && !f.input_compressed;
    plan.height = height_of(f);
    // Counting the rows first only reads, and on one thread would hold
    // back the threads that convert: 318 MB of rows in 45 ms on one, 9 ms
    // on 8, against 0.25 s to convert them to a PNG at the default threads.
    if (plan.height == grid_height::counted_first)
        plan.counting = conversion_threads(f);
    plan.kernels = f.kernels;
    // A matrix's first row is read from a stream (a pipe, or what inflating
    // gives) into the input's own buffer before the conversion is planned,
    // and stays there: no reading thread can take the input over.
    if (f.matrix && size < 0) {
        plan.way = conversion_way::one_thread;
        plan.write_behind = f.output != output_reach::nothing && f.output != output_reach::tiles;
        return plan;
    }
    const unsigned threads = conversion_threads(f);
    // A compressed image gets the threads that would convert to compress,
    // never more than the cores (each holds a group's worth of filtered
    // rows, and one without a core only holds it longer), and the
    // conversion half of them: compressing is the heavier work by far
    // (8192 x 8192 at 8 threads: each of 4 converting threads busy for
    // 0.12 s, each of 8 compressing ones for 0.29 s).
    unsigned workers = f.format.compressed && threads > 1 ? (threads + 1) / 2 : threads;
    if (f.threads_asked == 0 && size >= 0 && size < smallest_parallel_input)
        workers = 0;
    plan.compressing = f.format.compressed && workers > 0 ? std::min(threads, f.cores) : 0;
    // Inflating on the reading thread gives the text at a fifth of the pace
    // one thread converts it at: workers would only wait, each with its
    // chunk's memory (8192² from gzip: 1.5 to 1.8 s at one thread, 1.8 to
    // 1.9 s at 8 workers, and twice the memory).
    if (f.input_compressed && f.threads_asked == 0)
        workers = 0;

    // From a text file, the workers read at offsets with no reading thread.
    // Into a file of the run's own they write the records where they
    // belong, with no writing thread either; a compressed image is made of
    // the records in order, wherever it goes, and they hand them on (8192²
    // terrain, best of 9 rounds: 0.142 s against 0.166 s through the ring).
    // Never more workers than cores there: each chunk waits for the one
    // before, and a worker without a core stalls all the others (64 on 15
    // cores: 1.25 s against 0.10 s at 8). Tiles, too, are made of the
    // records in order, one band of them at a time, and their writers
    // write their own files: no writing thread. With no image at all
    // (--fit's first pass), the workers only read, and pass the totals on
    // as they would placing an image.
    const bool places = (f.format.bytes_at_offsets != 0 && f.output == output_reach::own_file) ||
                        f.output == output_reach::nothing;
    const bool in_order = f.format.compressed || f.output == output_reach::tiles;
    const bool writer_of_its_own = f.output == output_reach::nothing || f.output == output_reach::tiles;
    if (workers > 0 && size >= 0 && f.ranged_files && (places || in_order)) {
        plan.way = places ? conversion_way::placed : conversion_way::handed_on;
        plan.workers = std::min(workers, f.cores);
        // Placing an image, a thread of its own writes it where it has a
        // core of its own, so that the file's writes never wait for one
        // another (8192² plain, 11 alternating rounds: at 4 threads on 15
        // cores 0.53 of cat against 0.72 with each worker writing its own,
        // the same at 8; on 2 and 3 cores it slowed the run by 5 to 10 %).
        plan.write_behind = places ? f.output == output_reach::own_file && f.cores > plan.workers : !writer_of_its_own;
        plan.placed_bytes = places && f.output != output_reach::nothing ? f.format.bytes_at_offsets : 0;
        return plan;
    }
    plan.way = conversion_way::ring;
    plan.workers = workers;
    plan.write_behind = !writer_of_its_own;
    return plan;
}

bool plan_bottom_up(const run_facts &f, run_plan &plan)
{
    // A header that says so costs nothing and streams from a pipe into a
    // pipe; rows at their places need only the output's offsets, and keep
    // every thread.
    if (f.format.says_row_order && f.output != output_reach::tiles) {
        plan.rows = row_order::declared;
        return true;
    }
    if (f.format.rows_at_offsets && f.output == output_reach::own_file && f.ranged_files) {
        plan.rows = row_order::placed;
        // Samples placed at offsets would land in the order read; handed
        // on in order instead, each row goes to its own place.
        if (plan.way == conversion_way::placed) {
            plan.way = conversion_way::handed_on;
            plan.write_behind = false;
            plan.placed_bytes = 0;
        }
        return true;
    }
    // Reading a row at a time from the last up is the exact driver's, on
    // this thread, by seeks and plain reads on any system; a compressing
    // image keeps its threads.
    if (text_size(f) >= 0) {
        plan.rows = row_order::read_backwards;
        plan.way = conversion_way::one_thread;
        plan.workers = 0;
        return true;
    }
    return false;
}

void plan_points(run_plan &plan)
{
    // No chunk of the text can be read on its own: where a chunk begins
    // does not tell which of a line's numbers comes next.
    plan.way = conversion_way::one_thread;
    plan.workers = 0;
}

run_plan demoted(run_plan plan, refusal what)
{
    switch (what) {
    case refusal::pipeline_memory:
        // The records placed at offsets need a writing thread in order;
        // those handed on keep what they had.
        plan.write_behind = plan.write_behind || plan.way == conversion_way::placed;
        plan.way = conversion_way::ring;
        plan.placed_bytes = 0;
        break;
    case refusal::worker_memory:
        plan.workers = 0;
        plan.compressing = 0;
        break;
    case refusal::ring_memory:
        plan.way = conversion_way::one_thread;
        plan.workers = 0;
        plan.compressing = 0;
        break;
    case refusal::ring_thread:
        // The image's threads are had by then, and keep their work.
        plan.way = conversion_way::one_thread;
        plan.workers = 0;
        break;
    case refusal::writer_memory:
        plan.write_behind = false;
        break;
    }
    return plan;
}
