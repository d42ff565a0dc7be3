// Into room reserved on the disk: the chunks write at their offsets at
// once, or a writer of their own writes them in order, and the turn is
// relayed by whichever worker finds the next chunk converted.
#include <mutex>

#include "convert/pipeline_run.h"
#include "text/matrix_cells.h"
#include "text/plain_cells.h"
#include "text/value_samples.h"

namespace {

// For a change every waiting worker must see, made holding `lock`.
template <class Cells>
void notify_all_turns(pipeline_run<Cells> &run)
{
    // The bound is inclusive because the last entry, turns[turn_count], is the one the writer
    // sleeps on.
    for (unsigned k = 0; k <= run.turn_count; ++k)
        run.turns[k].notify_all();
}

template <class Cells>
std::condition_variable &writer_turn(pipeline_run<Cells> &run)
{
    return run.turns[run.turn_count];
}

// Holding `lock`: passes the turn on through every chunk lodged in a row
// from the turn's, placing each, and wakes their workers, or the writer.
template <class Cells>
void relay_turn(pipeline_run<Cells> &run)
{
    const std::uint64_t placed_before = run.placed_chunks;
    // holder can still name the slot of a chunk `slots` earlier, so the number decides: with 4
    // slots, turn 5 looks at holder[1], which may yet lead to chunk 1, and the relay ends there
    // until chunk 5 is lodged.
    while (running(run)) {
        const unsigned slot = run.holder[run.turn % run.slots];
        lodged_chunk<Cells> &c = run.lodged[slot];
        if (c.number != run.turn || c.placed)
            break;
        if (!follows_turn(run, c.piece, *c.cells)) {
            run.state = course::stopped;
            notify_all_turns(run);
            return;
        }
        // Both are taken before add_totals moves `before` on. With a total of 100 and 90 samples
        // before it, a plain chunk of 20 gets first 90 and samples 10, and the totals then reach
        // 100, which ends the run.
        c.first = run.before.samples;
        c.samples = samples_in_grid(run, c.piece);
        add_totals(run, c.piece, *c.cells, c.pixels);
        // Set after `first` and `samples`, which the chunk's worker and the writer read without
        // the lock once they see it placed.
        c.placed = true;
        ++run.placed_chunks;
        run.turns[slot / run.slots_per_worker].notify_all();
        if (run.before.samples == run.total) {
            run.state = course::done;
            notify_all_turns(run);
            return;
        }
        run.turn = run.turn + 1;
    }
    // One notification after the whole relay lets the writer gather all the chunks just placed;
    // the two returns above have already woken it.
    if (run.writer && run.placed_chunks != placed_before)
        writer_turn(run).notify_all();
}

}  // namespace

template <class Cells>
bool relay_and_write(pipeline_run<Cells> &run, unsigned slot, io_buffer &pixels, std::uint64_t number,
                     const converted_piece &piece, const Cells &cells)
{
    lodged_chunk<Cells> &c = run.lodged[slot];
    {
        // Filling the slot and relaying under one hold leaves no lodged chunk overlooked: if chunk
        // 7 is lodged before 6, its relay stops at 6, and the worker that lodges 6 places both.
        std::lock_guard<std::mutex> hold(run.lock);
        c.number = number;
        c.piece = piece;
        c.cells = &cells;
        c.pixels = pixels.data + page_size;
        c.placed = false;
        c.written = false;
        run.holder[number % run.slots] = slot;
        relay_turn(run);
    }
    // True says only that the chunk is lodged, even if the relay has just stopped the run; the
    // worker learns of that from slot_free.
    if (run.writer)
        return true;
    wait_until(run, run.turns[slot / run.slots_per_worker], [&] { return c.placed || !running(run); });
    // `placed` decides, not whether the run goes on: a chunk already in the totals must still be
    // written when a later one has ended or stopped the run.
    if (!c.placed)
        return false;
    if (run.places)
        write_image(run, c.pixels, std::size_t(c.samples * run.placed_bytes),
                    run.pixels_at + c.first * run.placed_bytes);
    return true;
}

template <class Cells>
bool slot_free(pipeline_run<Cells> &run, unsigned slot)
{
    const lodged_chunk<Cells> &c = run.lodged[slot];
    const auto free = [&] { return c.number == ~std::uint64_t(0) || c.written; };
    wait_until(run, run.turns[slot / run.slots_per_worker], [&] { return free() || !running(run); });
    return free() && running(run);
}

template <class Cells>
void await_placing(pipeline_run<Cells> &run, unsigned worker)
{
    for (unsigned k = 0; k < run.slots_per_worker; ++k) {
        // Placed is enough here, without written: relay_turn makes the last use of the chunk's
        // tally, and the writer needs only its pixels.
        const lodged_chunk<Cells> &c = run.lodged[worker * run.slots_per_worker + k];
        wait_until(run, run.turns[worker], [&] { return c.number == ~std::uint64_t(0) || c.placed || !running(run); });
    }
}

template <class Cells>
void write_placed(pipeline_run<Cells> &run)
{
    for (;;) {
        // The end or stop of the run is no reason to leave, since chunks placed before it may
        // still be unwritten.
        wait_until(run, writer_turn(run), [&] {
            return run.write_failed || run.placed_chunks != run.written_chunks || run.workers_done;
        });
        const std::uint64_t from = run.written_chunks, to = run.placed_chunks;
        if (run.write_failed || (from == to && run.workers_done))
            return;
        // The chunks placed since the last write lie in a row in the file.
        std::size_t count = 0;
        std::uint64_t offset = 0;
        // One offset serves them all, as each chunk's `first` is where the samples of the one
        // before end.
        for (std::uint64_t n = from; n < to; ++n) {
            const lodged_chunk<Cells> &c = run.lodged[run.holder[n % run.slots]];
            if (n == from)
                offset = run.pixels_at + c.first * run.placed_bytes;
            run.pieces[count++] = byte_piece{c.pixels, std::size_t(c.samples * run.placed_bytes)};
        }
        std::size_t written = 0;
        const int error = run.files->write_pieces(run.files->output_fd, run.pieces.get(), count, offset, written);
        if (error != 0) {
            // The bytes before offset + written did reach the file, so the failure is noted at the
            // first one that did not.
            note_write_failure(run, offset + written, error);
            return;
        }
        // Once its slot is marked written, a worker may refill that buffer, so this waits until
        // the gathered write has returned.
        for (std::uint64_t n = from; n < to; ++n) {
            const unsigned slot = run.holder[n % run.slots];
            run.lodged[slot].written = true;
            wake(run, run.turns[slot / run.slots_per_worker]);
        }
        run.written_chunks = to;
    }
}

// The templates' bodies are in this file alone, so each kind of cells that other files use them
// with has to be instantiated here, or the program does not link.
template bool relay_and_write(pipeline_run<plain_cells> &, unsigned, io_buffer &, std::uint64_t,
                              const converted_piece &, const plain_cells &);
template bool relay_and_write(pipeline_run<value_cells> &, unsigned, io_buffer &, std::uint64_t,
                              const converted_piece &, const value_cells &);
template bool slot_free(pipeline_run<plain_cells> &, unsigned);
template bool slot_free(pipeline_run<value_cells> &, unsigned);
template void await_placing(pipeline_run<plain_cells> &, unsigned);
template void await_placing(pipeline_run<value_cells> &, unsigned);
template void write_placed(pipeline_run<plain_cells> &);
template void write_placed(pipeline_run<value_cells> &);
template bool relay_and_write(pipeline_run<matrix_cells<plain_cells>> &, unsigned, io_buffer &, std::uint64_t,
                              const converted_piece &, const matrix_cells<plain_cells> &);
template bool relay_and_write(pipeline_run<matrix_cells<value_cells>> &, unsigned, io_buffer &, std::uint64_t,
                              const converted_piece &, const matrix_cells<value_cells> &);
template bool slot_free(pipeline_run<matrix_cells<plain_cells>> &, unsigned);
template bool slot_free(pipeline_run<matrix_cells<value_cells>> &, unsigned);
template void await_placing(pipeline_run<matrix_cells<plain_cells>> &, unsigned);
template void await_placing(pipeline_run<matrix_cells<value_cells>> &, unsigned);
template void write_placed(pipeline_run<matrix_cells<plain_cells>> &);
template void write_placed(pipeline_run<matrix_cells<value_cells>> &);
