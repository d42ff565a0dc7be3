#include "convert/file_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <new>
#include <thread>
#include <vector>

#include "convert/chunk_conversion.h"
#include "convert/pipeline_run.h"
#include "text/matrix_cells.h"
#include "text/plain_cells.h"
#include "platform/platform.h"
#include "text/sample_reader.h"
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

// Where a chunk that owns bytes from `at` on begins: right after a
// whitespace byte (or `cut_after`, a matrix's separator), so that every
// number, and every run of bytes without whitespace that the exact reader
// must see whole, belongs to the chunk in which it begins. `bytes` holds
// the text from offset `from` (< at), `got` bytes. False when no such
// place is among them.
bool chunk_start(const unsigned char *bytes, std::uint64_t from, std::size_t got, std::uint64_t at,
                 std::uint64_t end, unsigned char cut_after, std::uint64_t &start)
{
    if (at >= end) {
        start = end;
        return true;
    }
    for (std::size_t k = std::size_t(at - from); k <= got; ++k) {
        if (is_space(bytes[k - 1]) || bytes[k - 1] == cut_after) {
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
converted_piece convert_piece(pipeline_run<Cells> &run, io_buffer &text_buffer, io_buffer &pixels,
                              std::uint64_t number, Cells &cells)
{
    const file_pipeline &p = *run.pipeline;
    converted_piece piece;
    const std::uint64_t owned = run.first + number * p.chunk;
    const std::uint64_t owned_end = std::min(owned + p.chunk, run.end);
    // The byte before the chunk tells whether a number runs into it.
    const std::uint64_t from = number == 0 ? run.first : owned - 1;
    const std::size_t want = std::size_t(std::min(owned_end + p.overlap, run.end) - from);
    unsigned char *bytes = text_buffer.data + read_lead + from % page_size;
    std::size_t got = 0;
    if (run.files->read(run.files->input_fd, bytes, want, from, got) != 0 || got != want)
        return piece;
    piece.start = run.first;
    if (number > 0 && !chunk_start(bytes, from, got, owned, run.end, p.cut_after, piece.start))
        return piece;
    if (!chunk_start(bytes, from, got, owned_end, run.end, p.cut_after, piece.next))
        return piece;
    const unsigned char *text = bytes + (piece.start - from);
    const std::size_t length = std::size_t(piece.next - piece.start);
    unsigned char *const records = pixels.data + page_size;
    const chunk_pixels converted = convert_chunk(text, length, records, pixels.size - page_size, cells);
    piece.taken = converted.taken;
    piece.samples = converted.samples;
    if (piece.taken) {
        piece.line_feeds = count_line_feeds(text, text + length);
        if (run.placed_bytes != pixel_size)
            store_words(records, std::size_t(piece.samples), records, run.order);
    }
    return piece;
}

template <class Cells>
void convert_chunks(pipeline_run<Cells> &run, unsigned worker, Cells *cells, byte_output *progress_out,
                    const progress_hook *progress)
{
    pipeline_buffers &b = run.pipeline->buffers[worker];
    populate_buffer(b.text);
    for (unsigned k = 0; k < run.slots_per_worker; ++k)
        populate_buffer(b.pixels[k]);
    unsigned buffer = 0;
    while (running(run)) {
        const unsigned slot = worker * run.slots_per_worker + buffer;
        if (run.writer && !slot_free(run, slot))
            return;
        const std::uint64_t number = run.next_chunk++;
        if (number >= run.chunks)
            return;
        io_buffer &pixels = b.pixels[buffer];
        Cells &tally = cells[buffer];
        const converted_piece piece = convert_piece(run, b.text, pixels, number, tally);
        const bool going = run.to_output != nullptr ? hand_on_in_turn(run, pixels, number, piece, tally)
                           : run.writes_in_turn     ? write_in_turn(run, pixels, number, piece, tally)
                                                    : relay_and_write(run, slot, pixels, number, piece, tally);
        if (!going)
            return;
        buffer = (buffer + 1) % run.slots_per_worker;
        if (progress_out != nullptr) {
            progress_out->written = run.records_at + run.published * pixel_size;
            report_progress(progress, run.published, run.total, *progress_out);
        }
    }
}

template <class Cells>
void work(pipeline_run<Cells> &run, unsigned worker, byte_output *progress_out, const progress_hook *progress)
{
    // A tally for each pixel buffer: a chunk's stays lodged with it until
    // it is placed.
    Cells cells[most_pixel_buffers] = {run.reader, run.reader};
    convert_chunks(run, worker, cells, progress_out, progress);
    if (run.writer)
        await_placing(run, worker);
}

// The workers besides this thread, as many as can be started.
template <class Cells>
void run_workers(pipeline_run<Cells> &run, byte_output &out, const progress_hook *progress)
{
    file_pipeline &p = *run.pipeline;
    std::thread writer;
    if (run.writer) {
        try {
            writer = std::thread(write_placed<Cells>, std::ref(run));
        } catch (const std::exception &) {
            // Without it each worker writes its own chunks.
            run.writer = false;
        }
    }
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
    if (writer.joinable()) {
        run.workers_done = true;
        wake(run, run.turns[run.turn_count]);
        writer.join();
    }
}

}  // namespace

std::size_t pipeline_chunk_for(unsigned workers, unsigned pixel_buffers)
{
    // A chunk takes its text and one and a half times as many pixel bytes
    // a buffer.
    const std::size_t share = pipeline_memory / (workers < 1 ? 1 : workers) * 2 / (2 + 3 * pixel_buffers);
    return std::max(smallest_chunk, std::min(largest_chunk, share / page_size * page_size));
}

bool reserve_pipeline(file_pipeline &p, unsigned workers, std::size_t chunk, std::size_t overlap,
                      unsigned pixel_buffers)
{
    p.workers = 0;
    p.chunk = std::max<std::size_t>(chunk, 1);
    p.overlap = std::max<std::size_t>(overlap, 1);
    p.pixel_buffers = std::min(std::max(pixel_buffers, 1u), most_pixel_buffers);
    p.buffers.reset(new (std::nothrow) pipeline_buffers[workers < 1 ? 1 : workers]);
    if (p.buffers == nullptr)
        return false;
    for (unsigned k = 0; k < std::max(workers, 1u); ++k) {
        // Each worker has its pages as it starts.
        bool had = allocate_buffer(p.buffers[k].text, text_room(p.chunk, p.overlap), pages_in::later);
        for (unsigned b = 0; b < p.pixel_buffers; ++b)
            had = had && allocate_buffer(p.buffers[k].pixels[b], pixel_room(p.chunk, p.overlap), pages_in::later);
        if (!had) {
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
                              const progress_hook *progress, const pipeline_output &how)
{
    byte_output &file = how.file != nullptr ? *how.file : out;
    flush_output(out);
    flush_output(file);
    const std::uint64_t total = std::uint64_t(rows) * columns;
    std::uint64_t position = 0;
    const bool placed = file_offset(files.input_fd, position) == 0;
    const std::int64_t size = regular_file_size(files.input_fd);
    const std::uint64_t unread = std::uint64_t(in.end - in.pos);
    // A text that has ended (or met 0x1A) in what is at hand is the exact
    // reader's, as is all of a run without workers' memory.
    if (out.error != 0 || file.error != 0 || p.workers == 0 || total == 0 || in.at_end || in.error != 0 || !placed ||
        size < 0 || position < unread || position - unread >= std::uint64_t(size)) {
        convert_cells_from(in, out, rows, columns, sample_position{}, cells, fault, progress);
        return;
    }
    pipeline_run<Cells> run(cells);
    std::uint64_t reserved = 0;  // the image's room on the disk
    run.pipeline = &p;
    run.files = &files;
    run.first = position - unread;
    run.end = std::uint64_t(size);
    run.chunks = (run.end - run.first + p.chunk - 1) / p.chunk;
    run.total = total;
    run.pixels_at = file.written;
    run.records_at = out.written;
    run.carried_from = run.pixels_at;
    run.exact_end = how.exact_end;
    run.places = !how.hand_on && how.placed_bytes != 0;
    run.placed_bytes = run.places ? how.placed_bytes : pixel_size;
    if (how.hand_on && how.words != nullptr) {
        run.placed_bytes = sample_bytes;
        run.order = word_order::high_first;
    }
    if (how.hand_on) {
        // The chunks take their turns as they do writing in turn.
        run.to_output = how.words != nullptr ? how.words : &out;
        run.progress = progress;
    } else if (run.places) {
        // A grid whose rows are counted as they come may be given as many
        // as an image holds; a cell takes two bytes of text at the least.
        const std::uint64_t most = std::min(total, (run.end - run.first) / 2 + 1);
        reserved = run.pixels_at + most * run.placed_bytes;
        run.writes_in_turn = files.reserve(files.output_fd, reserved) != 0;
        if (run.writes_in_turn)
            reserved = 0;
    }
    run.before.start = run.first;
    run.before.lines = in.lines_passed + count_line_feeds(in.begin, in.pos);
    // Spinning pays only where the thread waited for has a core of its own.
    run.spin_rounds = available_cores() > 2 ? 300 : 0;
    run.writer = how.writer && run.places && !run.writes_in_turn && p.pixel_buffers == most_pixel_buffers;
    run.slots_per_worker = run.writer ? most_pixel_buffers : 1;
    run.slots = p.workers * run.slots_per_worker;
    // A condition variable a worker, and the writer's.
    run.turns.reset(new (std::nothrow) std::condition_variable[p.workers + 1]);
    run.lodged.reset(new (std::nothrow) lodged_chunk<Cells>[run.slots]);
    run.holder.reset(new (std::nothrow) unsigned[run.slots]());
    if (run.writer)
        run.pieces.reset(new (std::nothrow) byte_piece[run.slots]);
    run.turn_count = run.turns != nullptr && run.lodged != nullptr && run.holder != nullptr &&
                             (!run.writer || run.pieces != nullptr)
                         ? p.workers
                         : 0;
    if (run.turn_count == 0) {
        convert_cells_from(in, out, rows, columns, sample_position{}, cells, fault, progress);
        return;
    }
    run_workers(run, out, progress);
    if (how.hand_on && run.write_failed)
        return;
    // The bytes still carried are those of the last chunk taken, or of the
    // chunks before the one turned down.
    write_image(run, run.carry, run.carried, run.carried_from);

    if (run.write_failed) {
        // What lies beyond the first byte that could not be written is cut
        // off, so that the file holds the image up to there and nothing
        // after it, as after a failed write in turn.
        truncate_file(files.output_fd, run.failed_at);
        out.error = run.write_error;
        file.written = run.failed_at;
        file.error = run.write_error;
        return;
    }
    const totals &at = run.before;
    if (!how.hand_on)
        out.written = run.records_at + at.samples * pixel_size;
    if (run.places) {
        file.written = run.pixels_at + at.samples * run.placed_bytes;
        int error = seek_file(files.output_fd, file.written);
        // Room reserved past the pixels written is let go, as the file
        // would keep it past its end until cut there; what the exact driver
        // writes from here on takes room as it goes.
        if (error == 0 && reserved > file.written)
            error = truncate_file(files.output_fd, file.written);
        if (error != 0) {
            out.error = error;
            file.error = error;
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
                                       const progress_hook *, const pipeline_output &);
template void convert_cells_at_offsets(file_pipeline &, const ranged_files &, byte_input &, byte_output &,
                                       std::uint16_t, std::uint16_t, value_cells &, input_fault &,
                                       const progress_hook *, const pipeline_output &);
template void convert_cells_at_offsets(file_pipeline &, const ranged_files &, byte_input &, byte_output &,
                                       std::uint16_t, std::uint16_t, matrix_cells<plain_cells> &, input_fault &,
                                       const progress_hook *, const pipeline_output &);
template void convert_cells_at_offsets(file_pipeline &, const ranged_files &, byte_input &, byte_output &,
                                       std::uint16_t, std::uint16_t, matrix_cells<value_cells> &, input_fault &,
                                       const progress_hook *, const pipeline_output &);
