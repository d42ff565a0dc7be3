#include "convert/file_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "convert/chunk_conversion.h"
#include "text/plain_cells.h"
#include "platform/platform.h"
#include "text/sample_reader.h"
#include "common/spin_wait.h"
#include "common/pixel_record.h"
#include "text/value_samples.h"

namespace {

// All the workers' buffers together, whatever their count: a chunk's text
// and, for the worst text ("1 1 1 ..."), one and a half times as many pixel
// bytes. At 8 workers chunks of 128 KiB were measured some 15 % slower than
// 256 KiB, and 512 KiB or 1 MiB no faster within the noise of a shared
// machine; many workers get smaller chunks, down to 32 KiB.
constexpr std::size_t pipeline_memory = std::size_t(6) << 20;
constexpr std::size_t largest_chunk = std::size_t(256) << 10;
constexpr std::size_t smallest_chunk = std::size_t(32) << 10;

// Room in front of a chunk's read for the look-behind the kernel may load;
// the read then lands at its file offset's place within a page, where the
// kernel copies fastest.
constexpr std::size_t read_lead = page_size;

std::size_t text_room(std::size_t chunk, std::size_t overlap) { return read_lead + page_size + chunk + 1 + overlap; }
// The pixels are converted a page into their buffer, so that the bytes
// carried over from the chunks before can be put in front of them.
std::size_t pixel_room(std::size_t chunk, std::size_t overlap)
{
    return page_size + pixel_size * ((chunk + 1 + overlap) / 2 + 2) + 64;
}

std::uint64_t page_start(std::uint64_t offset) { return offset / page_size * page_size; }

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
    std::uint64_t pixels_at = 0;  // offset of the first pixel
    bool in_order = false;     // no room reserved: each chunk writes in its turn
    // Each chunk's pixels handed to `out` in its turn, with the progress
    // line, instead of written: `out` is the turn's.
    byte_output *to_output = nullptr;
    const progress_hook *progress = nullptr;

    std::atomic<std::uint64_t> next_chunk{0};
    // The chunk that may pass its totals on next. `before` is the turn's:
    // writing in order, the chunk before wrote it, then moved the turn on;
    // into reserved room, whoever relays the turn writes it holding `lock`.
    std::atomic<std::uint64_t> turn{0};
    totals before;
    std::atomic<course> state{course::running};
    // Writing in order, the image bytes after the last whole page written,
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

    // Writing in order, chunk n's worker sleeps on turns[n % workers], so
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
    std::mutex lock;
    std::atomic<int> sleepers{0};
    unsigned spin_rounds = 0;
};

// Where a chunk that owns bytes from `at` on begins: right after a
// whitespace byte, so that every number, and every run of bytes without
// whitespace that the exact reader must see whole, belongs to the chunk in
// which it begins. `bytes` holds the text from offset `from` (< at), `got`
// bytes. False when no such place is among them.
bool chunk_start(const unsigned char *bytes, std::uint64_t from, std::size_t got, std::uint64_t at,
                 std::uint64_t end, std::uint64_t &start)
{
    if (at >= end) {
        start = end;
        return true;
    }
    for (std::size_t k = std::size_t(at - from); k <= got; ++k) {
        if (is_space(bytes[k - 1])) {
            start = from + k;
            return true;
        }
    }
    if (from + got == end) {
        start = end;
        return true;
    }
    return false;
}

template <class Cells>
converted_piece convert_piece(pipeline_run<Cells> &run, pipeline_buffers &b, std::uint64_t number, Cells &cells)
{
    const file_pipeline &p = *run.pipeline;
    converted_piece piece;
    const std::uint64_t owned = run.first + number * p.chunk;
    const std::uint64_t owned_end = std::min(owned + p.chunk, run.end);
    // The byte before the chunk tells whether a number runs into it.
    const std::uint64_t from = number == 0 ? run.first : owned - 1;
    const std::size_t want = std::size_t(std::min(owned_end + p.overlap, run.end) - from);
    unsigned char *bytes = b.text.data + read_lead + from % page_size;
    std::size_t got = 0;
    if (run.files->read(run.files->input_fd, bytes, want, from, got) != 0 || got != want)
        return piece;
    piece.start = run.first;
    if (number > 0 && !chunk_start(bytes, from, got, owned, run.end, piece.start))
        return piece;
    if (!chunk_start(bytes, from, got, owned_end, run.end, piece.next))
        return piece;
    const unsigned char *text = bytes + (piece.start - from);
    const std::size_t length = std::size_t(piece.next - piece.start);
    const chunk_pixels converted =
        convert_chunk(text, length, b.pixels.data + page_size, b.pixels.size - page_size, cells);
    piece.taken = converted.taken;
    piece.samples = converted.samples;
    if (piece.taken)
        piece.line_feeds = count_line_feeds(text, text + length);
    return piece;
}

template <class Cells>
std::condition_variable &turn_of(pipeline_run<Cells> &run, std::uint64_t number)
{
    return run.turns[number % run.turn_count];
}

// For a change every waiting worker must see: the run stopped or a write failed.
template <class Cells>
void wake_all(pipeline_run<Cells> &run)
{
    for (unsigned k = 0; k < run.turn_count; ++k)
        wake(run, run.turns[k]);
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
    {
        std::lock_guard<std::mutex> hold(run.failure_lock);
        if (offset + written < run.failed_at) {
            run.failed_at = offset + written;
            run.write_error = error;
        }
    }
    run.write_failed = true;
    wake_all(run);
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
// there. (A text that ends before the grid does is handed over at its
// end, where the exact driver finds it short.)
template <class Cells>
bool follows_turn(const pipeline_run<Cells> &run, const converted_piece &piece)
{
    const totals &before = run.before;
    return piece.taken && piece.start == before.start &&
           !(Cells::counts_cells && piece.samples > run.total - before.samples);
}

// Waits for the turn of chunk `number` and takes it if the chunk's totals
// can follow; a chunk that cannot stops the run there. False when the run
// stopped, by this chunk or before it.
template <class Cells>
bool take_turn(pipeline_run<Cells> &run, std::uint64_t number, const converted_piece &piece)
{
    if (!wait_for_turn(run, number))
        return false;
    if (follows_turn(run, piece))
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
    if (n > 0) {
        const unsigned char *last = pixels + (n - 1) * pixel_size;
        before.last = std::uint16_t(last[1] | last[2] << 8);
    }
    before.samples += n;
    before.lines += piece.line_feeds;
    before.start = piece.next;
    run.published = before.samples;
}

// For a change every waiting worker must see, made holding `lock`.
template <class Cells>
void notify_all_turns(pipeline_run<Cells> &run)
{
    for (unsigned k = 0; k < run.turn_count; ++k)
        run.turns[k].notify_all();
}

// Holding `lock`: passes the turn on through every chunk lodged in a row
// from the turn's, placing each, and wakes their workers.
template <class Cells>
void relay_turn(pipeline_run<Cells> &run)
{
    while (running(run)) {
        const unsigned worker = run.holder[run.turn % run.turn_count];
        lodged_chunk<Cells> &c = run.lodged[worker];
        if (c.number != run.turn || c.placed)
            return;
        if (!follows_turn(run, c.piece)) {
            run.state = course::stopped;
            notify_all_turns(run);
            return;
        }
        c.first = run.before.samples;
        c.samples = samples_in_grid(run, c.piece);
        add_totals(run, c.piece, *c.cells, c.pixels);
        c.placed = true;
        run.turns[worker].notify_all();
        if (run.before.samples == run.total) {
            run.state = course::done;
            notify_all_turns(run);
            return;
        }
        run.turn = run.turn + 1;
    }
}

// Into reserved room: lodges the converted chunk, relays the turn as far
// as it can go, and once the chunk is placed writes it at its offset.
// False when the run stopped first.
template <class Cells>
bool relay_and_write(pipeline_run<Cells> &run, unsigned worker, pipeline_buffers &b, std::uint64_t number,
                     const converted_piece &piece, const Cells &cells)
{
    lodged_chunk<Cells> &c = run.lodged[worker];
    {
        std::lock_guard<std::mutex> hold(run.lock);
        c.number = number;
        c.piece = piece;
        c.cells = &cells;
        c.pixels = b.pixels.data + page_size;
        c.placed = false;
        run.holder[number % run.turn_count] = worker;
        relay_turn(run);
    }
    wait_until(run, run.turns[worker], [&] { return c.placed || !running(run); });
    if (!c.placed)
        return false;
    write_image(run, c.pixels, std::size_t(c.samples * pixel_size), run.pixels_at + c.first * pixel_size);
    return true;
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

// Where no room is reserved: waits for the chunk's turn, writes it in
// whole pages and passes the turn on. False when the run stopped first.
template <class Cells>
bool write_in_turn(pipeline_run<Cells> &run, pipeline_buffers &b, std::uint64_t number, const converted_piece &piece,
                   const Cells &cells)
{
    if (!take_turn(run, number, piece))
        return false;
    // The bytes carried over go in front of the pixels, and what lies
    // past the last whole page is carried on.
    unsigned char *const pixels = b.pixels.data + page_size;
    unsigned char *const bytes = pixels - run.carried;
    std::memcpy(bytes, run.carry, run.carried);
    const std::uint64_t from = run.carried_from;
    const std::uint64_t end = run.pixels_at + (run.before.samples + samples_in_grid(run, piece)) * pixel_size;
    const std::uint64_t whole = std::max(from, page_start(end));
    run.carried_from = whole;
    run.carried = std::size_t(end - whole);
    std::memcpy(run.carry, bytes + (whole - from), run.carried);
    if (!write_image(run, bytes, std::size_t(whole - from), from))
        return false;
    add_totals(run, piece, cells, pixels);
    pass_turn_on(run, number);
    return true;
}

// Handing the pixels on in order: waits for the chunk's turn, hands them
// to the output and passes the turn on. False when the run stopped first.
template <class Cells>
bool hand_on_in_turn(pipeline_run<Cells> &run, pipeline_buffers &b, std::uint64_t number,
                     const converted_piece &piece, const Cells &cells)
{
    if (!take_turn(run, number, piece))
        return false;
    unsigned char *const pixels = b.pixels.data + page_size;
    drain_direct(*run.to_output, pixels, std::size_t(samples_in_grid(run, piece)) * pixel_size);
    if (run.to_output->error != 0) {
        run.write_failed = true;
        wake_all(run);
        return false;
    }
    add_totals(run, piece, cells, pixels);
    report_progress(run.progress, run.published, run.total, *run.to_output);
    pass_turn_on(run, number);
    return true;
}

template <class Cells>
void work(pipeline_run<Cells> &run, unsigned worker, byte_output *progress_out, const progress_hook *progress)
{
    pipeline_buffers &b = run.pipeline->buffers[worker];
    Cells cells = run.reader;
    while (running(run)) {
        const std::uint64_t number = run.next_chunk++;
        if (number >= run.chunks)
            return;
        const converted_piece piece = convert_piece(run, b, number, cells);
        const bool going = run.to_output != nullptr ? hand_on_in_turn(run, b, number, piece, cells)
                           : run.in_order           ? write_in_turn(run, b, number, piece, cells)
                                                    : relay_and_write(run, worker, b, number, piece, cells);
        if (!going)
            return;
        if (progress_out != nullptr) {
            progress_out->written = run.pixels_at + run.published * pixel_size;
            report_progress(progress, run.published, run.total, *progress_out);
        }
    }
}

// The workers besides this thread, as many as can be started.
template <class Cells>
void run_workers(pipeline_run<Cells> &run, byte_output &out, const progress_hook *progress)
{
    file_pipeline &p = *run.pipeline;
    std::vector<std::thread> threads;
    try {
        threads.reserve(p.workers - 1);
        for (unsigned k = 1; k < p.workers; ++k)
            threads.emplace_back(work<Cells>, std::ref(run), k, nullptr, nullptr);
    } catch (const std::exception &) {
        // Fewer threads than asked for still convert every chunk; this one
        // alone does too.
    }
    // Handing the pixels on, the turn's holder shows the progress: `out`
    // is the turn's alone.
    work(run, 0u, run.to_output != nullptr ? nullptr : &out, progress);
    for (std::thread &t : threads)
        t.join();
}

}  // namespace

std::size_t pipeline_chunk_for(unsigned workers)
{
    const std::size_t share = pipeline_memory / (workers < 1 ? 1 : workers) * 2 / 5;
    return std::max(smallest_chunk, std::min(largest_chunk, share / page_size * page_size));
}

bool reserve_pipeline(file_pipeline &p, unsigned workers, std::size_t chunk, std::size_t overlap)
{
    p.workers = 0;
    p.chunk = std::max<std::size_t>(chunk, 1);
    p.overlap = std::max<std::size_t>(overlap, 1);
    p.buffers.reset(new (std::nothrow) pipeline_buffers[workers < 1 ? 1 : workers]);
    if (p.buffers == nullptr)
        return false;
    for (unsigned k = 0; k < std::max(workers, 1u); ++k) {
        if (!allocate_buffer(p.buffers[k].text, text_room(p.chunk, p.overlap)) ||
            !allocate_buffer(p.buffers[k].pixels, pixel_room(p.chunk, p.overlap))) {
            p.buffers.reset();
            return false;
        }
    }
    p.workers = std::max(workers, 1u);
    return true;
}

template <class Cells>
void convert_cells_at_offsets(file_pipeline &p, const ranged_files &files, byte_input &in, byte_output &out,
                              std::uint16_t rows, std::uint16_t columns, Cells &cells, input_fault &fault,
                              const progress_hook *progress, bool in_order)
{
    flush_output(out);
    const std::uint64_t total = std::uint64_t(rows) * columns;
    std::uint64_t position = 0;
    const bool placed = file_offset(files.input_fd, position) == 0;
    const std::int64_t size = regular_file_size(files.input_fd);
    const std::uint64_t unread = std::uint64_t(in.end - in.pos);
    // A text that has ended (or met 0x1A) in what is at hand is the exact
    // reader's, as is all of a run without workers' memory.
    if (out.error != 0 || p.workers == 0 || total == 0 || in.at_end || in.error != 0 || !placed || size < 0 ||
        position < unread || position - unread >= std::uint64_t(size)) {
        convert_cells_from(in, out, rows, columns, sample_position{}, cells, fault, progress);
        return;
    }
    pipeline_run<Cells> run(cells);
    run.pipeline = &p;
    run.files = &files;
    run.first = position - unread;
    run.end = std::uint64_t(size);
    run.chunks = (run.end - run.first + p.chunk - 1) / p.chunk;
    run.total = total;
    run.pixels_at = out.written;
    run.carried_from = run.pixels_at;
    if (in_order) {
        // The chunks take their turns as they do writing in order.
        run.to_output = &out;
        run.progress = progress;
        run.in_order = true;
    } else {
        run.in_order = files.reserve(files.output_fd, run.pixels_at + total * pixel_size) != 0;
    }
    run.before.start = run.first;
    run.before.lines = in.lines_passed + count_line_feeds(in.begin, in.pos);
    // Spinning pays only where the thread waited for has a core of its own.
    run.spin_rounds = available_cores() > 2 ? 300 : 0;
    run.turns.reset(new (std::nothrow) std::condition_variable[p.workers]);
    run.lodged.reset(new (std::nothrow) lodged_chunk<Cells>[p.workers]);
    run.holder.reset(new (std::nothrow) unsigned[p.workers]());
    run.turn_count = run.turns != nullptr && run.lodged != nullptr && run.holder != nullptr ? p.workers : 0;
    if (run.turn_count == 0) {
        convert_cells_from(in, out, rows, columns, sample_position{}, cells, fault, progress);
        return;
    }
    run_workers(run, out, progress);
    if (in_order && run.write_failed)
        return;
    // The bytes still carried are those of the last chunk taken, or of the
    // chunks before the one turned down.
    write_image(run, run.carry, run.carried, run.carried_from);

    if (run.write_failed) {
        // What lies beyond the first byte that could not be written is cut
        // off, so that the file holds the image up to there and nothing
        // after it, as after a failed write in order.
        truncate_file(files.output_fd, run.failed_at);
        out.written = run.failed_at;
        out.error = run.write_error;
        return;
    }
    const totals &at = run.before;
    if (!in_order) {
        out.written = run.pixels_at + at.samples * pixel_size;
        const int error = seek_file(files.output_fd, out.written);
        if (error != 0) {
            out.error = error;
            return;
        }
    }
    if (run.state == course::done)
        return;
    const int error = seek_file(files.input_fd, at.start);
    if (error != 0) {
        in.error = error;
        return;
    }
    // The hand-over: the exact driver starts at the first byte of the first
    // chunk not taken, as if it had read every byte before it itself.
    restart_input(in, at.lines);
    convert_cells_from(in, out, rows, columns, sample_position{at.samples, at.last}, cells, fault, progress);
}

template void convert_cells_at_offsets(file_pipeline &, const ranged_files &, byte_input &, byte_output &,
                                       std::uint16_t, std::uint16_t, plain_cells &, input_fault &,
                                       const progress_hook *, bool);
template void convert_cells_at_offsets(file_pipeline &, const ranged_files &, byte_input &, byte_output &,
                                       std::uint16_t, std::uint16_t, value_cells &, input_fault &,
                                       const progress_hook *, bool);
