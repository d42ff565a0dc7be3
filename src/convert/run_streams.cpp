#include "convert/run_streams.h"

#include <algorithm>

#include "platform/platform.h"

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
    if (!init_input(io.in, fill_from_fd, &io.input_fd) || !init_output(io.out, drain_to_fd, &io.output_fd))
        return false;
    run_plan &p = io.plan;
    p = plan;
    if ((p.way == conversion_way::placed || p.way == conversion_way::handed_on) &&
        !reserve_pipeline(io.pipeline, p.workers, pipeline_chunk_for(p.workers)))
        p = demoted(p, refusal::pipeline_memory);
    if (p.way == conversion_way::ring && p.workers > 0 && !reserve_ring_workers(io, p.workers))
        p = demoted(p, refusal::worker_memory);
    if (p.way == conversion_way::ring && io.ring.slot_count == 0 && !reserve_ring(io.ring, spare_chunks))
        p = demoted(p, refusal::ring_memory);
    if (p.write_behind && !reserve_write_behind(io.writer, default_output_capacity))
        p = demoted(p, refusal::writer_memory);
    return true;
}

void open_streams(run_streams &io, int input_fd, int output_fd)
{
    io.input_fd = input_fd;
    io.output_fd = output_fd;
    if (io.plan.way != conversion_way::ring)
        return;
    io.reading_ahead = start_ring(io.ring, input_fd);
    if (io.reading_ahead) {
        io.cursor.ring = &io.ring;
        init_input_exchanging(io.in, exchange_from_ring, &io.cursor);
    } else {
        io.plan = demoted(io.plan, refusal::ring_thread);
    }
}

void start_writing(run_streams &io)
{
    if (io.plan.way == conversion_way::placed)
        return;
    // The program reading the image from a pipe gets it in large writes.
    widen_pipe(io.output_fd, std::size_t(1) << 20);
    io.writing_behind = io.plan.write_behind && start_write_behind(io.writer, io.output_fd, default_output_capacity);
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
