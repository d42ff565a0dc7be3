#include "convert/run_streams.h"

#include <algorithm>

#include "platform/file_ranges.h"
#include "platform/platform.h"
#include "text/sample_reader.h"

namespace {

// Chunks besides those the workers hold: one being read, one being written,
// one waiting.
constexpr unsigned spare_chunks = 3;

// All the ring's chunks together, text and pixels (one and a half times the
// text, for the worst text), whatever the worker count: at 64 workers the
// chunks of the default size took 66 MiB.
constexpr std::size_t ring_memory = std::size_t(7) << 20;
constexpr std::size_t smallest_ring_chunk = std::size_t(32) << 10;

std::size_t ring_chunk_for(std::size_t slots)
{
    const std::size_t share = ring_memory / slots * 2 / 5 / page_size * page_size;
    return std::max(smallest_ring_chunk, std::min(default_chunk_capacity, share));
}

bool reserve_ring_workers(run_streams &io, unsigned workers)
{
    return reserve_ring(io.ring, workers + spare_chunks, ring_chunk_for(workers + spare_chunks)) &&
           reserve_results(io.results, io.ring.slot_count, io.ring.chunk_capacity);
}

}  // namespace

bool prepare_streams(run_streams &io, const run_plan &plan)
{
    if (!init_input(io.in, fill_from_input, &io.source) || !init_output(io.out, drain_to_fd, &io.output_fd))
        return false;
    run_plan &p = io.plan;
    p = plan;
    if (p.inflating && !reserve_gzip_input(io.gzip))
        return false;
    if (p.way == conversion_way::placed || p.way == conversion_way::handed_on) {
        // Placed with a writer, each worker converts into one buffer while
        // the other waits to be written; without the memory for both, it
        // writes its own from one.
        const unsigned buffers = p.way == conversion_way::placed && p.write_behind ? most_pixel_buffers : 1;
        if (!reserve_pipeline(io.pipeline, p.workers, pipeline_chunk_for(p.workers, buffers), pipeline_overlap,
                              buffers)) {
            if (buffers > 1 && reserve_pipeline(io.pipeline, p.workers, pipeline_chunk_for(p.workers)))
                p = demoted(p, refusal::writer_memory);
            else
                p = demoted(p, refusal::pipeline_memory);
        }
    }
    if (p.way == conversion_way::ring && p.workers > 0 && !reserve_ring_workers(io, p.workers))
        p = demoted(p, refusal::worker_memory);
    if (p.way == conversion_way::ring && io.ring.slot_count == 0 && !reserve_ring(io.ring, spare_chunks))
        p = demoted(p, refusal::ring_memory);
    if (p.write_behind && p.way != conversion_way::placed && !reserve_write_behind(io.writer, default_output_capacity))
        p = demoted(p, refusal::writer_memory);
    return true;
}

void open_streams(run_streams &io, int input_fd, int output_fd, const input_start &start)
{
    io.input_fd = input_fd;
    io.output_fd = output_fd;
    io.start = start;
    start_input_source(io.source, start, fill_from_fd, &io.input_fd, io.plan.inflating ? &io.gzip : nullptr);
}

void start_reading(run_streams &io, unsigned char cut_after)
{
    io.pipeline.cut_after = cut_after;
    io.ring.cut_after = cut_after;
    if (io.plan.way != conversion_way::ring)
        return;
    gzip_input *inflating = io.plan.inflating ? &io.gzip : nullptr;
    // The reading thread inflates too, beside the threads that convert.
    start_input_source(io.source, io.start, fill_when_ready, &io.ring, inflating);
    io.reading_ahead = start_ring(io.ring, io.input_fd, fill_from_input, &io.source);
    if (io.reading_ahead) {
        io.cursor.ring = &io.ring;
        init_input_exchanging(io.in, exchange_from_ring, &io.cursor);
        return;
    }
    io.plan = demoted(io.plan, refusal::ring_thread);
    start_input_source(io.source, io.start, fill_from_fd, &io.input_fd, inflating);
}

bool prepare_row_order(run_streams &io, const image_rows &image, std::uint16_t rows)
{
    switch (io.plan.rows) {
    case row_order::placed:
        io.places.image = image;
        return reserve_placed_rows(io.places);
    case row_order::read_backwards:
        return reserve_row_marks(io.rows, rows);
    case row_order::as_read:
    case row_order::declared:
        break;
    }
    return true;
}

void start_writing(run_streams &io)
{
    const bool places = io.plan.rows == row_order::placed;
    if (places) {
        io.places.fd = io.output_fd;
        io.out.drain = drain_to_placed_rows;
        io.out.sink = &io.places;
    }
    if (io.plan.way == conversion_way::placed)
        return;
    // The program reading the image from a pipe gets it in large writes.
    widen_pipe(io.output_fd, std::size_t(1) << 20);
    io.writing_behind = io.plan.write_behind &&
                        (places ? start_write_behind_to(io.writer, drain_to_placed_rows, &io.places,
                                                        default_output_capacity)
                                : start_write_behind(io.writer, io.output_fd, default_output_capacity));
    if (io.writing_behind) {
        init_output(io.out, drain_write_behind, &io.writer);
        io.out.exchange = exchange_write_behind;
    }
}
namespace {

// Where the reads of the text stopped, in the input: in the ring's chunk
// that `in` reads, or in what the input's own reads gave it.
int text_position(const run_streams &io, std::uint64_t &position)
{
    if (io.reading_ahead) {
        if (!io.cursor.holding) {
            position = io.ring.start + io.ring.read_end;  // all of it was read
            return 0;
        }
        const chunk &c = slot_of(const_cast<chunk_ring &>(io.ring), io.cursor.next - 1);
        position = io.ring.start + c.offset + std::uint64_t(io.in.pos - c.text);
        return 0;
    }
    if (const int error = file_offset(io.input_fd, position))
        return error;
    position -= std::uint64_t(io.in.end - io.in.pos);
    return 0;
}

// Back over the whitespace the reads took after the last number: whether
// they took its delimiter depends on where the number fell in the reader's
// blocks, and the position left must not.
std::uint64_t after_last_number(int fd, std::uint64_t position)
{
    if (!ranged_files_supported())
        return position;
    unsigned char byte = 0;
    std::size_t got = 0;
    while (position > 0 && read_range(fd, &byte, 1, position - 1, got) == 0 && got == 1 && is_space(byte))
        --position;
    return position;
}

}  // namespace

void read_rest(run_streams &io)
{
    if (io.plan.inflating && io.in.error == 0)
        io.in.error = read_to_end(io.in);
}

bool cells_start(run_streams &io, std::uint64_t &first, std::uint64_t &lines)
{
    lines = current_line(io.in) - 1;
    if (const int error = text_position(io, first)) {
        io.in.error = error;
        return false;
    }
    if (io.reading_ahead) {
        stop_ring(io.ring);
        io.reading_ahead = false;
    }
    return true;
}

void read_on_from(run_streams &io, std::uint64_t offset, std::uint64_t lines)
{
    io.in.fill = fill_from_fd;
    io.in.exchange = nullptr;
    io.in.source = &io.input_fd;
    restart_input(io.in, lines);
    io.in.error = seek_file(io.input_fd, offset);
}

stream_errors close_streams(run_streams &io, const last_bytes *last)
{
    flush_output(io.out);
    std::uint64_t position = 0;
    const bool placing_input = io.plan.exact_end && io.in.error == 0 && text_position(io, position) == 0;
    stream_errors errors;
    errors.write = io.out.error;
    if (io.writing_behind) {
        int error = finish_write_behind(io.writer);
        if (errors.write == 0)
            errors.write = error;
    }
    if (last != nullptr && errors.write == 0) {
        std::size_t written = 0;
        errors.write = write_range(io.output_fd, last->bytes, last->length, last->offset, written);
    }
    if (io.reading_ahead)
        stop_ring(io.ring);
    errors.read = io.in.error;
    // Another program may read on from here, as from any input left part
    // read; where the input cannot be placed, it is left as it is.
    if (placing_input)
        seek_file(io.input_fd, after_last_number(io.input_fd, position));
    close_file(io.input_fd);
    // Tiles have no output of the run's own: their writer's sinks close them.
    const int closed = io.output_fd >= 0 ? close_file(io.output_fd) : 0;
    if (errors.write == 0)
        errors.write = closed;
    return errors;
}
