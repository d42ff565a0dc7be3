#pragma once
// What the three ways of writing in the file pipeline share: the run's
// state, which every worker holds a reference to, and the steps of a
// chunk's turn. Each way is a file of its own. Into reserved room
// (pipeline_reserved_room.cpp) the chunks write at once, and the turn is
// relayed through them; writing in turn, where the room was refused
// (pipeline_in_turn.cpp), and handing the pixels on (pipeline_hand_on.cpp),
// each chunk waits for its turn and passes it on itself: "taking turns"
// below is these two. file_pipeline.cpp converts the chunks and chooses
// the way.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "common/byte_output.h"
#include "common/pixel_record.h"
#include "common/spin_wait.h"
#include "convert/file_pipeline.h"

// What came before a chunk: the run's totals as the chunk before passed
// them on.
struct totals {
    std::uint64_t samples = 0;
    std::uint64_t lines = 0;  // line feeds
    std::uint64_t start = 0;  // offset of the chunk's first byte
    std::uint16_t last = 0;   // the last sample, which a fault repeats
};

enum class course { running, done, stopped };

// One chunk, read and converted on its own.
struct converted_piece {
    bool taken = false;       // read and converted whole
    std::uint64_t start = 0;  // offset of its first byte
    std::uint64_t next = 0;   // of the next chunk's first byte
    std::uint64_t samples = 0;
    std::uint64_t line_feeds = 0;
};

// A chunk converted and waiting for its totals, and once they are known,
// where its pixels go: its worker's, but for `first` and `samples`, which
// whoever relays the turn through it sets before `placed`.
template <class Cells>
struct lodged_chunk {
    std::uint64_t number = ~std::uint64_t(0);  // none yet
    converted_piece piece;
    const Cells *cells = nullptr;           // its tally
    const unsigned char *pixels = nullptr;  // its pixels
    std::atomic<bool> placed{false};
    std::atomic<bool> written{false};  // with a writer: its pixels are in the file, and its buffer free
    std::uint64_t first = 0;    // samples before it, once placed
    std::uint64_t samples = 0;  // of its own to write
};

template <class Cells>
struct pipeline_run {
    // Taken before any chunk's tally is added to the run's reader, so that
    // each worker starts from a copy of it as it was then.
    explicit pipeline_run(Cells &run_cells) : cells(run_cells), reader(run_cells) {}

    file_pipeline *pipeline = nullptr;
    const ranged_files *files = nullptr;
    Cells &cells;        // the run's, whose tally the turn's holder adds to
    const Cells reader;  // each worker reads with a copy
    std::uint64_t first = 0;   // offset of the first byte after the dimensions
    std::uint64_t end = 0;     // of the text, as its size was when the run began
    std::uint64_t chunks = 0;
    std::uint64_t total = 0;   // samples of the grid
    std::uint64_t pixels_at = 0;   // offset of the first pixel
    std::uint64_t records_at = 0;  // records the run's output had taken before, in bytes
    unsigned placed_bytes = pixel_size;  // of each sample in a chunk's pixels and at its offset
    bool places = true;                  // writes them there; else no image is written at all
    bool writes_in_turn = false;  // no room reserved: each chunk writes in its turn
    bool exact_end = false;       // the chunk that holds the grid's last sample is the exact driver's
    // Each chunk's pixels handed to `out` in its turn, with the progress
    // line, instead of written: `out` is the turn's.
    byte_output *to_output = nullptr;
    word_order order = word_order::low_first;  // of words in the chunks' pixels, where placed_bytes is a word's
    const progress_hook *progress = nullptr;

    std::atomic<std::uint64_t> next_chunk{0};
    // The chunk that may pass its totals on next. `before` is the turn's:
    // taking turns, the chunk before wrote it, then moved the turn on;
    // into reserved room, whoever relays the turn writes it holding `lock`.
    std::atomic<std::uint64_t> turn{0};
    totals before;
    std::atomic<course> state{course::running};
    // Writing in turn, the image bytes after the last whole page written,
    // from `carried_from` on: a write that begins or ends inside a page was
    // measured to make the kernel do the page's work twice or more (192 MB
    // in 144 KiB writes took 2.7 times as long 18 bytes off the pages as
    // on them), so each chunk writes whole pages, the bytes of its last
    // page go on to the next chunk, and the run writes the last of them.
    // Like `before`, the turn's. Into reserved room, with the chunks
    // writing at once, each chunk's own bytes alone measured as fast.
    std::uint64_t carried_from = 0;
    std::size_t carried = 0;
    unsigned char carry[page_size] = {};
    std::atomic<std::uint64_t> published{0};  // samples passed on so far, for the progress line
    std::atomic<bool> write_failed{false};
    std::mutex failure_lock;
    std::uint64_t failed_at = ~std::uint64_t(0);  // the lowest offset whose write failed
    int write_error = 0;                          // and its error number

    // Taking turns, chunk n's worker sleeps on turns[n % workers], so
    // that passing the turn on wakes only the worker whose turn it is: no
    // two chunks that far apart are ever waiting at once, since each
    // worker holds one. Into reserved room, worker k sleeps on turns[k].
    std::unique_ptr<std::condition_variable[]> turns;
    unsigned turn_count = 0;
    // Into reserved room, each worker lodges its converted chunk in
    // lodged[k], and whichever worker finds the turn's chunk lodged passes
    // the turn on through it, holding `lock`, and on through every chunk
    // lodged after it: the turn never waits for a worker to be woken, which
    // on a loaded machine took longer than converting. holder[n % workers]
    // is the worker of chunk n, for the same reason as the turns.
    std::unique_ptr<lodged_chunk<Cells>[]> lodged;
    std::unique_ptr<unsigned[]> holder;
    // With a writer, each worker lodges its chunks in two slots in turn,
    // 2k and 2k + 1, one per pixel buffer, and holder[n % slots] is chunk
    // n's slot: the chunks lodged and not yet written are one run of at
    // most `slots`, since each worker holds two and they are written in
    // order. Without one, a slot a worker.
    unsigned slots = 0;
    unsigned slots_per_worker = 1;
    // Into reserved room with a writer: a thread of its own writes the
    // chunks in order as they are placed, as many in a row as are placed
    // in one gathered write, so that no two writes to the file ever wait
    // for its lock; the workers meanwhile convert into their other buffer.
    // It sleeps on turns[turn_count].
    bool writer = false;
    std::atomic<std::uint64_t> placed_chunks{0};
    std::atomic<std::uint64_t> written_chunks{0};
    std::atomic<bool> workers_done{false};
    std::unique_ptr<byte_piece[]> pieces;  // the writer's, one a slot
    std::mutex lock;
    std::atomic<int> sleepers{0};
    unsigned spin_rounds = 0;
};

template <class Cells>
std::condition_variable &turn_of(pipeline_run<Cells> &run, std::uint64_t number)
{
    return run.turns[number % run.turn_count];
}

// For a change every waiting worker must see: the run stopped or a write failed.
template <class Cells>
void wake_all(pipeline_run<Cells> &run)
{
    for (unsigned k = 0; k <= run.turn_count; ++k)
        wake(run, run.turns[k]);
}

// A write failed at `offset`, with `error`: the lowest such offset is
// where the run stops.
template <class Cells>
void note_write_failure(pipeline_run<Cells> &run, std::uint64_t offset, int error)
{
    {
        std::lock_guard<std::mutex> hold(run.failure_lock);
        if (offset < run.failed_at) {
            run.failed_at = offset;
            run.write_error = error;
        }
    }
    run.write_failed = true;
    wake_all(run);
}

// False when the write failed, which is noted: the lowest offset that
// could not be written is where the run stops.
template <class Cells>
bool write_image(pipeline_run<Cells> &run, const unsigned char *bytes, std::size_t length, std::uint64_t offset)
{
    if (length == 0)
        return true;
    std::size_t written = 0;
    const int error = run.files->write(run.files->output_fd, bytes, length, offset, written);
    if (error == 0)
        return true;
    note_write_failure(run, offset + written, error);
    return false;
}

template <class Cells>
bool running(const pipeline_run<Cells> &run) { return run.state == course::running && !run.write_failed; }

// Waits for the turn of chunk `number`; false when the run stopped first.
template <class Cells>
bool wait_for_turn(pipeline_run<Cells> &run, std::uint64_t number)
{
    wait_until(run, turn_of(run, number), [&] { return run.turn == number || !running(run); });
    return running(run) && run.turn == number;
}

// Whether a chunk's totals can follow those before it, which its turn
// holds. A tally covers all the chunk's cells, so a chunk that runs past
// the grid's end is then the exact driver's; plain pixels can be cut
// there. With exact_end, so is the chunk that holds the grid's last
// sample. (A text that ends before the grid does is handed over at its
// end, where the exact driver finds it short.) Its tally, that of `cells`,
// must follow the run's (a matrix's rows).
template <class Cells>
bool follows_turn(const pipeline_run<Cells> &run, const converted_piece &piece, const Cells &cells)
{
    const totals &before = run.before;
    const std::uint64_t left = run.total - before.samples;
    return piece.taken && piece.start == before.start &&
           (run.exact_end ? piece.samples < left : !(Cells::counts_cells && piece.samples > left)) &&
           tally_follows(run.cells.counted, cells.counted);
}

// Waits for the turn of chunk `number` and takes it if the chunk's totals
// can follow; a chunk that cannot stops the run there. False when the run
// stopped, by this chunk or before it.
template <class Cells>
bool take_turn(pipeline_run<Cells> &run, std::uint64_t number, const converted_piece &piece, const Cells &cells)
{
    if (!wait_for_turn(run, number))
        return false;
    if (follows_turn(run, piece, cells))
        return true;
    run.state = course::stopped;
    wake_all(run);
    return false;
}

// Holding the chunk's turn: the samples of it that belong to the grid.
template <class Cells>
std::uint64_t samples_in_grid(const pipeline_run<Cells> &run, const converted_piece &piece)
{
    return std::min(piece.samples, run.total - run.before.samples);
}

// Holding the chunk's turn: adds its totals to those before it, `pixels`
// being its converted ones.
template <class Cells>
void add_totals(pipeline_run<Cells> &run, const converted_piece &piece, const Cells &cells,
                const unsigned char *pixels)
{
    totals &before = run.before;
    const std::uint64_t n = samples_in_grid(run, piece);
    merge_tally(run.cells.counted, cells.counted, before.lines);
    if (n > 0)
        before.last = sample_at(pixels, n - 1, run.placed_bytes, run.order);
    before.samples += n;
    before.lines += piece.line_feeds;
    before.start = piece.next;
    run.published = before.samples;
}

// Holding chunk `number`'s turn, its totals added: ends the run at the
// grid's end, else gives the turn to the next chunk.
template <class Cells>
void pass_turn_on(pipeline_run<Cells> &run, std::uint64_t number)
{
    if (run.before.samples == run.total) {
        run.state = course::done;
        wake_all(run);
    } else {
        run.turn = number + 1;
        wake(run, turn_of(run, number + 1));
    }
}

// The three ways a converted chunk goes out, each false when the run
// stopped first; `pixels` is the buffer it was converted into. Into
// reserved room: lodges the chunk in `slot`, relays the turn as far as it
// can go, and once the chunk is placed writes it at its offset, or with a
// writer leaves that to it.
template <class Cells>
bool relay_and_write(pipeline_run<Cells> &run, unsigned slot, io_buffer &pixels, std::uint64_t number,
                     const converted_piece &piece, const Cells &cells);

// With a writer: waits until the buffer of `slot` is free, its chunk
// written; false when the run stopped first.
template <class Cells>
bool slot_free(pipeline_run<Cells> &run, unsigned slot);

// With a writer: waits until every chunk `worker` lodged is placed, or
// the run stopped, so that none is left pointing at a tally that is gone.
template <class Cells>
void await_placing(pipeline_run<Cells> &run, unsigned worker);

// The writer's thread: writes the placed chunks in order until the
// workers are done and every placed chunk is written, or a write failed.
template <class Cells>
void write_placed(pipeline_run<Cells> &run);

// Where no room is reserved: waits for the chunk's turn, writes it in
// whole pages and passes the turn on.
template <class Cells>
bool write_in_turn(pipeline_run<Cells> &run, io_buffer &pixels, std::uint64_t number, const converted_piece &piece,
                   const Cells &cells);

// Handing the pixels on in order: waits for the chunk's turn, hands them
// to the output and passes the turn on.
template <class Cells>
bool hand_on_in_turn(pipeline_run<Cells> &run, io_buffer &pixels, std::uint64_t number,
                     const converted_piece &piece, const Cells &cells);
