#include "convert/run_streams.h"

#include <algorithm>

#include "platform/file_ranges.h"
#include "platform/platform.h"

namespace {

// Below this, starting threads costs more than they save.
constexpr std::int64_t smallest_parallel_input = std::int64_t(4) << 20;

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

}  // namespace

bool prepare_streams(run_streams &io, int input_fd, unsigned workers, bool by_size, bool to_regular_file,
                     bool pixels_in_order)
{
    if (!init_input(io.in, fill_from_fd, &io.input_fd) || !init_output(io.out, drain_to_fd, &io.output_fd))
        return false;
    const std::int64_t size = regular_file_size(input_fd);
    if (by_size && size >= 0 && size < smallest_parallel_input)
        workers = 0;
    // File to file, the one reading thread and the one writing thread would
    // set the pace; without them the workers need neither ring nor block.
    // Never more workers than cores there: each chunk waits for the one
    // before, and a worker without a core stalls all the others (64 on 15
    // cores: 1.25 s against 0.10 s at 8).
    const unsigned at_offsets = std::min(workers, available_cores());
    io.pixels_in_order = pixels_in_order;
    if (workers > 0 && size >= 0 && (to_regular_file || pixels_in_order) && ranged_files_supported() &&
        reserve_pipeline(io.pipeline, at_offsets, pipeline_chunk_for(at_offsets))) {
        // The image's writer may still want the writing thread.
        io.can_write_behind = pixels_in_order && reserve_write_behind(io.writer, default_output_capacity);
        return true;
    }
    io.workers = workers;
    if (workers > 0 && !(reserve_ring(io.ring, workers + spare_chunks, ring_chunk_for(workers + spare_chunks)) &&
                         reserve_results(io.results, io.ring.slot_count, io.ring.chunk_capacity)))
        io.workers = 0;
    io.can_read_ahead = io.ring.slot_count != 0 || reserve_ring(io.ring, spare_chunks);
    io.can_write_behind = reserve_write_behind(io.writer, default_output_capacity);
    return true;
}

void open_streams(run_streams &io, int input_fd, int output_fd, bool own_output)
{
    io.input_fd = input_fd;
    io.output_fd = output_fd;
    io.at_offsets =
        io.pipeline.workers > 0 && (io.pixels_in_order || (own_output && is_regular_file_fd(output_fd)));
    if (io.at_offsets)
        return;
    io.reading_ahead = io.can_read_ahead && start_ring(io.ring, input_fd);
    if (io.reading_ahead) {
        io.cursor.ring = &io.ring;
        init_input_exchanging(io.in, exchange_from_ring, &io.cursor);
    } else {
        io.workers = 0;
    }
}

void start_writing(run_streams &io)
{
    if (io.at_offsets && !io.pixels_in_order)
        return;
    // The program reading the image from a pipe gets it in large writes.
    widen_pipe(io.output_fd, std::size_t(1) << 20);
    io.writing_behind = io.can_write_behind && start_write_behind(io.writer, io.output_fd, default_output_capacity);
    if (io.writing_behind) {
        init_output(io.out, drain_write_behind, &io.writer);
        io.out.exchange = exchange_write_behind;
    }
}

stream_errors close_streams(run_streams &io)
{
    flush_output(io.out);
    stream_errors errors;
    errors.write = io.out.error;
    if (io.writing_behind) {
        int error = finish_write_behind(io.writer);
        if (errors.write == 0)
            errors.write = error;
    }
    if (io.reading_ahead)
        stop_ring(io.ring);
    errors.read = io.in.error;
    close_file(io.input_fd);
    const int closed = close_file(io.output_fd);
    if (errors.write == 0)
        errors.write = closed;
    return errors;
}
