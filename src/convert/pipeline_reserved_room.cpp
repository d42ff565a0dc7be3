// Into room reserved on the disk: the chunks write at their offsets at
// once, and the turn is relayed by whichever worker finds the next chunk
// converted.
#include <mutex>

#include "convert/pipeline_run.h"
#include "text/plain_cells.h"
#include "text/value_samples.h"

namespace {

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

}  // namespace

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
    if (run.places)
        write_image(run, c.pixels, std::size_t(c.samples * run.placed_bytes),
                    run.pixels_at + c.first * run.placed_bytes);
    return true;
}

template bool relay_and_write(pipeline_run<plain_cells> &, unsigned, pipeline_buffers &, std::uint64_t,
                              const converted_piece &, const plain_cells &);
template bool relay_and_write(pipeline_run<value_cells> &, unsigned, pipeline_buffers &, std::uint64_t,
                              const converted_piece &, const value_cells &);
