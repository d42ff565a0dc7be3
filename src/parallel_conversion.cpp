#include "parallel_conversion.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "chunk_conversion.h"

namespace {

// The workers share the ring's lock: they wait for chunks it fills, and the
// writer waits for chunks they convert.
struct worker_pool {
    chunk_ring *ring = nullptr;
    cell_mode mode;
    value_arithmetic how;
    std::atomic<std::uint64_t> next_job{0};  // the chunk the next free worker takes
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

// Converts text (all of a chunk, or the rest of the one with the
// dimensions) into the chunk's pixels.
chunk_pixels convert_text(chunk &c, const unsigned char *text, std::size_t length, const cell_mode &mode,
                          const value_arithmetic &how)
{
    if (!c.clean || c.last)
        return chunk_pixels{};
    if (mode.values != nullptr)
        return convert_value_chunk(text, length, c.pixels.data, *mode.values, how, c.values);
    return convert_chunk(text, length, c.pixels.data, c.pixels.size);
}

void convert_one(chunk &c, const cell_mode &mode, const value_arithmetic &how)
{
    const chunk_pixels p = convert_text(c, c.text, c.length, mode, how);
    c.samples = p.samples;
    c.pixel_bytes = p.bytes;
    c.taken = p.taken;
    c.line_feeds = p.taken ? count_line_feeds(c.text, c.text + c.length) : 0;
}

void work(worker_pool &pool)
{
    chunk_ring &ring = *pool.ring;
    while (!pool.stop) {
        const std::uint64_t job = pool.next_job++;
        chunk *c = &slot_of(ring, job);
        wait_until(ring, c->changed, [&] { return pool.stop || ring.filled > job || ring.ended; });
        if (pool.stop || ring.filled <= job)
            return;
        // Until it is marked converted, only this thread writes the chunk's
        // results, and nothing releases it.
        convert_one(*c, pool.mode, pool.how);
        c->converted = true;
        wake(ring, c->changed);
    }
}

bool start_pool(worker_pool &pool, chunk_ring &ring, unsigned workers, std::uint64_t first_job, const cell_mode &mode,
                const value_arithmetic &how)
{
    pool.ring = &ring;
    pool.mode = mode;
    pool.how = how;
    pool.next_job = first_job;
    try {
        pool.threads.reserve(workers);
        for (unsigned k = 0; k < workers; ++k)
            pool.threads.emplace_back(work, std::ref(pool));
    } catch (const std::exception &) {
        // Fewer threads than asked for still convert every chunk.
    }
    return !pool.threads.empty();
}

void stop_pool(worker_pool &pool)
{
    pool.stop = true;
    wake_all_waiting(*pool.ring);
    for (std::thread &t : pool.threads)
        t.join();
}

// Waits until chunk `number` is converted; null when the text ended before
// it.
chunk *converted_chunk(chunk_ring &ring, std::uint64_t number)
{
    chunk &c = slot_of(ring, number);
    wait_until(ring, c.changed, [&] { return (ring.filled > number && c.converted) || (ring.ended && ring.filled <= number); });
    return ring.filled > number ? &c : nullptr;
}

// Whether the run can take a converted chunk as it is: plain pixels can be
// cut where the grid ends, but a value chunk's report covers all its cells,
// so one that runs past the grid's end is the exact reader's.
bool can_take(const chunk &c, const cell_mode &mode, std::uint64_t total, const sample_position &at)
{
    return c.taken && (mode.values == nullptr || c.samples <= total - at.done);
}

// Writes the first samples of a converted chunk, up to what the grid still
// needs; the pixels are in the chunk, so they go straight to the sink. The
// chunk's text began after `lines` line feeds.
void write_chunk(const chunk &c, std::uint64_t total, byte_output &out, sample_position &at, std::uint64_t &lines,
                 const cell_mode &mode)
{
    const std::uint64_t n = std::min(c.samples, total - at.done);
    if (n > 0) {
        drain_direct(out, c.pixels.data, std::size_t(n) * 3);
        const unsigned char *last = c.pixels.data + (n - 1) * 3;
        at.sample = std::uint16_t(last[1] | last[2] << 8);
    }
    at.done += n;
    if (mode.values != nullptr) {
        value_report r = c.values;
        r.first_clamped_line += lines + 1;
        merge_reports(*mode.report, r);
    }
    lines += c.line_feeds;
}

// The exact one-thread conversion, from `at` on.
void continue_exactly(byte_input &in, byte_output &out, std::uint16_t rows, std::uint16_t columns, sample_position at,
                      input_fault &fault, const progress_hook *progress, const cell_mode &mode)
{
    if (mode.values != nullptr)
        convert_values_from(in, out, rows, columns, at, *mode.values, *mode.report, fault, progress);
    else
        convert_samples_from(in, out, rows, columns, at, fault, progress);
}

}  // namespace

void convert_samples_in_chunks(chunk_ring &ring, ring_cursor &cursor, unsigned workers, byte_input &in,
                               byte_output &out, std::uint16_t rows, std::uint16_t columns, input_fault &fault,
                               const progress_hook *progress, cell_mode mode)
{
    const std::uint64_t total = std::uint64_t(rows) * columns;
    const value_arithmetic how = mode.values != nullptr ? arithmetic_for(*mode.values) : value_arithmetic{};
    sample_position at;
    // The rest of the chunk that holds the dimensions, converted here. A
    // text that has ended (or met 0x1A) is the exact reader's, as is any
    // chunk the kernel turns down.
    if (workers == 0 || total == 0 || in.at_end || !cursor.holding) {
        continue_exactly(in, out, rows, columns, at, fault, progress, mode);
        return;
    }
    chunk &held = slot_of(ring, cursor.next - 1);
    const chunk_pixels first = convert_text(held, in.pos, std::size_t(in.end - in.pos), mode, how);
    held.taken = first.taken;
    held.samples = first.samples;
    if (!can_take(held, mode, total, at)) {
        continue_exactly(in, out, rows, columns, at, fault, progress, mode);
        return;
    }
    held.pixel_bytes = first.bytes;
    held.line_feeds = count_line_feeds(in.pos, in.end);
    std::uint64_t lines = in.lines_passed + count_line_feeds(in.begin, in.pos);
    flush_output(out);
    write_chunk(held, total, out, at, lines, mode);
    report_progress(progress, at.done, total, out);
    release_chunk(ring, cursor.next - 1);
    cursor.holding = false;

    worker_pool pool;
    if (at.done < total && out.error == 0 && !start_pool(pool, ring, workers, cursor.next, mode, how)) {
        restart_input(in, lines);
        continue_exactly(in, out, rows, columns, at, fault, progress, mode);
        return;
    }
    std::uint64_t next = cursor.next;
    while (at.done < total && out.error == 0) {
        chunk *c = converted_chunk(ring, next);
        if (c == nullptr || !can_take(*c, mode, total, at))
            break;
        write_chunk(*c, total, out, at, lines, mode);
        release_chunk(ring, next++);
        report_progress(progress, at.done, total, out);
    }
    if (!pool.threads.empty())
        stop_pool(pool);
    if (at.done == total || out.error != 0)
        return;
    // The hand-over: the exact reader starts at the first byte of the chunk
    // turned down, as if it had read every byte before it itself.
    cursor.next = next;
    restart_input(in, lines);
    continue_exactly(in, out, rows, columns, at, fault, progress, mode);
}
