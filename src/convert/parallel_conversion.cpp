#include "convert/parallel_conversion.h"

#include <algorithm>
#include <exception>
#include <new>
#include <thread>
#include <vector>

#include "convert/chunk_conversion.h"
#include "text/matrix_cells.h"
#include "text/plain_cells.h"
#include "common/pixel_record.h"
#include "text/value_samples.h"

namespace {

/// Room for the pixels of a chunk of `capacity` bytes converted on its own.
constexpr std::size_t chunk_pixel_room(std::size_t capacity)
{
    return pixel_size * ((capacity + most_carried) / 2 + 2) + 64;
}

// The workers share the ring's lock: they wait for chunks it fills, and the
// writer waits for chunks they convert.
template <class Cells>
struct worker_pool {
    // Taken before any chunk's tally is added to the run's reader, so that
    // each worker starts from a copy of it as it was then.
    explicit worker_pool(const Cells &cells) : reader(cells) {}

    chunk_ring *ring = nullptr;
    chunk_results *results = nullptr;
    std::unique_ptr<typename Cells::tally[]> tallies;  // one per slot, beside its result
    const Cells reader;                                 // each worker reads with a copy
    std::atomic<std::uint64_t> next_job{0};             // the chunk the next free worker takes
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

template <class Cells>
chunk_result &result_of(worker_pool<Cells> &pool, std::uint64_t number)
{
    return pool.results->slots[number % pool.results->count];
}

// Converts text (all of a chunk, or the rest of the one with the
// dimensions) into the slot's result and tally.
template <class Cells>
void convert_text(worker_pool<Cells> &pool, std::uint64_t number, const unsigned char *text, std::size_t length,
                  Cells &cells)
{
    const chunk &c = slot_of(*pool.ring, number);
    chunk_result &r = result_of(pool, number);
    chunk_pixels p;
    if (c.clean && !c.last)
        p = convert_chunk(text, length, r.pixels.data, r.pixels.size, cells);
    r.samples = p.samples;
    r.pixel_bytes = p.bytes;
    r.taken = p.taken;
    r.line_feeds = p.taken ? count_line_feeds(text, text + length) : 0;
    pool.tallies[number % pool.results->count] = cells.counted;
}

template <class Cells>
void work(worker_pool<Cells> &pool)
{
    chunk_ring &ring = *pool.ring;
    Cells cells = pool.reader;
    while (!pool.stop) {
        const std::uint64_t job = pool.next_job++;
        chunk &c = slot_of(ring, job);
        wait_until(ring, c.changed, [&] { return pool.stop || ring.filled > job || ring.ended; });
        if (pool.stop || ring.filled <= job)
            return;
        // Until it is marked converted, only this thread writes the slot's
        // result, and nothing releases the chunk.
        convert_text(pool, job, c.text, c.length, cells);
        result_of(pool, job).converted = true;
        wake(ring, c.changed);
    }
}

template <class Cells>
bool start_pool(worker_pool<Cells> &pool, unsigned workers, std::uint64_t first_job)
{
    pool.next_job = first_job;
    try {
        pool.threads.reserve(workers);
        for (unsigned k = 0; k < workers; ++k)
            pool.threads.emplace_back(work<Cells>, std::ref(pool));
    } catch (const std::exception &) {
        // Fewer threads than asked for still convert every chunk.
    }
    return !pool.threads.empty();
}

template <class Cells>
void stop_pool(worker_pool<Cells> &pool)
{
    pool.stop = true;
    wake_all_waiting(*pool.ring);
    for (std::thread &t : pool.threads)
        t.join();
}

// Waits until chunk `number` is converted; null when the text ended before
// it.
template <class Cells>
chunk_result *converted_chunk(worker_pool<Cells> &pool, std::uint64_t number)
{
    chunk_ring &ring = *pool.ring;
    chunk_result &r = result_of(pool, number);
    wait_until(ring, slot_of(ring, number).changed,
               [&] { return (ring.filled > number && r.converted) || (ring.ended && ring.filled <= number); });
    return ring.filled > number ? &r : nullptr;
}

// Whether the run can take converted chunk `number` as it is: pixels can
// be cut where the grid ends, but a tally covers all the chunk's cells, so
// a chunk that runs past the grid's end is then the exact driver's; and
// with `exact_end` so is the one that holds the grid's last sample. Its
// tally must follow the run's (a matrix's rows).
template <class Cells>
bool can_take(worker_pool<Cells> &pool, std::uint64_t number, std::uint64_t total, const sample_position &at,
              bool exact_end, const Cells &cells)
{
    const chunk_result &r = result_of(pool, number);
    const std::uint64_t left = total - at.done;
    return r.taken && (exact_end ? r.samples < left : !Cells::counts_cells || r.samples <= left) &&
           tally_follows(cells.counted, pool.tallies[number % pool.results->count]);
}

// Writes the first samples of a converted chunk, up to what the grid still
// needs, and adds its tally; the pixels are in the result, so they go
// straight to the sink. The chunk's text began after `lines` line feeds.
template <class Cells>
void write_chunk(worker_pool<Cells> &pool, std::uint64_t number, std::uint64_t total, byte_output &out,
                 sample_position &at, std::uint64_t &lines, Cells &cells)
{
    chunk_result &r = result_of(pool, number);
    const std::uint64_t n = std::min(r.samples, total - at.done);
    if (n > 0) {
        drain_direct(out, r.pixels.data, std::size_t(n) * pixel_size);
        const unsigned char *last = r.pixels.data + (n - 1) * pixel_size;
        at.sample = std::uint16_t(last[1] | last[2] << 8);
    }
    at.done += n;
    merge_tally(cells.counted, pool.tallies[number % pool.results->count], lines);
    lines += r.line_feeds;
    r.converted = false;
}

}  // namespace

bool reserve_results(chunk_results &results, std::size_t slots, std::size_t capacity)
{
    results.slots.reset(new (std::nothrow) chunk_result[slots]);
    results.count = results.slots != nullptr ? slots : 0;
    for (std::size_t k = 0; k < results.count; ++k)
        if (!allocate_buffer(results.slots[k].pixels, chunk_pixel_room(capacity))) {
            results.slots.reset();
            results.count = 0;
        }
    return results.count != 0;
}

template <class Cells>
void convert_cells_in_chunks(chunk_ring &ring, ring_cursor &cursor, chunk_results &results, unsigned workers,
                             byte_input &in, byte_output &out, std::uint16_t rows, std::uint16_t columns,
                             Cells &cells, input_fault &fault, const progress_hook *progress, bool exact_end)
{
    const std::uint64_t total = std::uint64_t(rows) * columns;
    sample_position at;
    worker_pool<Cells> pool(cells);
    pool.ring = &ring;
    pool.results = &results;
    if (results.count == ring.slot_count && results.count > 0)
        pool.tallies.reset(new (std::nothrow) typename Cells::tally[results.count]);
    // The rest of the chunk that holds the dimensions, converted here. A
    // text that has ended (or met end_of_text) is the exact driver's, as is
    // any chunk the kernel turns down.
    bool parallel = workers > 0 && total > 0 && !in.at_end && cursor.holding && pool.tallies != nullptr;
    std::uint64_t lines = in.lines_passed + count_line_feeds(in.begin, in.pos);
    bool past_held = false;  // the held chunk is written, and the input left behind
    if (parallel) {
        const std::uint64_t held = cursor.next - 1;
        Cells mine = pool.reader;
        convert_text(pool, held, in.pos, std::size_t(in.end - in.pos), mine);
        parallel = can_take(pool, held, total, at, exact_end, cells);
        if (parallel) {
            flush_output(out);
            write_chunk(pool, held, total, out, at, lines, cells);
            report_progress(progress, at.done, total, out);
            release_chunk(ring, held);
            cursor.holding = false;
            past_held = true;
        }
    }
    std::uint64_t next = cursor.next;
    if (past_held && at.done < total && out.error == 0 && start_pool(pool, workers, next)) {
        while (at.done < total && out.error == 0) {
            chunk_result *r = converted_chunk(pool, next);
            if (r == nullptr || !can_take(pool, next, total, at, exact_end, cells))
                break;
            write_chunk(pool, next, total, out, at, lines, cells);
            release_chunk(ring, next++);
            report_progress(progress, at.done, total, out);
        }
        stop_pool(pool);
        for (std::size_t k = 0; k < results.count; ++k)
            results.slots[k].converted = false;
    }
    // The cursor goes on from the first chunk not taken: those before it
    // are released, and their slots the reader's again.
    if (past_held)
        cursor.next = next;
    if (at.done == total || out.error != 0)
        return;
    // The hand-over, in this one place: the exact driver starts at the
    // first byte of the first chunk not taken, as if it had read every
    // byte before it itself.
    if (past_held)
        restart_input(in, lines);
    convert_cells_from(in, out, rows, columns, at, cells, fault, progress);
}

template void convert_cells_in_chunks(chunk_ring &, ring_cursor &, chunk_results &, unsigned, byte_input &,
                                      byte_output &, std::uint16_t, std::uint16_t, plain_cells &, input_fault &,
                                      const progress_hook *, bool);
template void convert_cells_in_chunks(chunk_ring &, ring_cursor &, chunk_results &, unsigned, byte_input &,
                                      byte_output &, std::uint16_t, std::uint16_t, value_cells &, input_fault &,
                                      const progress_hook *, bool);
template void convert_cells_in_chunks(chunk_ring &, ring_cursor &, chunk_results &, unsigned, byte_input &,
                                      byte_output &, std::uint16_t, std::uint16_t, matrix_cells<plain_cells> &,
                                      input_fault &, const progress_hook *, bool);
template void convert_cells_in_chunks(chunk_ring &, ring_cursor &, chunk_results &, unsigned, byte_input &,
                                      byte_output &, std::uint16_t, std::uint16_t, matrix_cells<value_cells> &,
                                      input_fault &, const progress_hook *, bool);
