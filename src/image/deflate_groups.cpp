#include "image/deflate_groups.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include <zlib.h>

#include "image/huffman_deflate.h"
#include "image/row_filters.h"

namespace {

constexpr int default_memory_level = 8;

// Level 1 is Huffman codes alone, no matches: after the Paeth filter a
// heightmap is mostly small differences, not repeats, and on a terrain of
// 8192 x 8192 this was the smallest and fastest choice of all (54.8 MB by
// zlib's Huffman codes; zlib's level 1 with matches of 1 byte only,
// 55.3 MB and 7 % slower; level 6, 50.2 MB and 6 times slower, all with
// zlib). zlib's Huffman-only mode codes about 110 MB/s on a thread, more
// than twice the time of a whole TGA run, and zlib has no faster mode, so
// this level has a coder of its own, 8 times faster; the other levels
// search for repeats, which is zlib's.
constexpr int huffman_only_level = 1;

// Groups in flight besides those being compressed: one being filled, one
// compressed and waiting for its turn.
constexpr std::size_t spare_groups = 2;

// At most this much memory for the groups, so that the widest rows cost no
// more than the common ones; fewer groups then means fewer threads at work.
constexpr std::size_t most_group_memory = std::size_t(2) << 20;

// A group as a new one stands, keeping its memory.
row_group row_group_reset(row_group &&used)
{
    row_group r;
    r.data = std::move(used.data);
    return r;
}

std::size_t filtered_length(const deflate_groups &g, const row_group &r) { return r.rows * (g.row_bytes + 1); }

// Filters each row of the group against the row above into the thread's
// buffer, and compresses that into the group's.
void compress(const deflate_groups &g, row_group &r, group_compressor &c)
{
    const std::size_t length = filtered_length(g, r);
    const unsigned char *above = r.data.data;
    for (unsigned char *out = c.filtered.data; out < c.filtered.data + length; out += g.row_bytes + 1) {
        filter_row(above + g.row_bytes, above, g.row_bytes, out, g.cpu);
        above += g.row_bytes;
    }
    r.adler = std::uint32_t(adler32(1, c.filtered.data, uInt(length)));
    if (c.stream == nullptr) {
        r.output_length = deflate_huffman_only(c.filtered.data, length, r.data.data);
        r.failed = false;
    } else {
        z_stream &z = *c.stream;
        z.next_in = c.filtered.data;
        z.avail_in = uInt(length);
        z.next_out = r.data.data;
        z.avail_out = uInt(r.data.size);
        // A sync flush ends the group's stream on a byte boundary with
        // nothing pending, so that the next group's stream can follow it
        // directly.
        r.failed =
            deflateReset(&z) != Z_OK || deflate(&z, Z_SYNC_FLUSH) != Z_OK || z.avail_in != 0 || z.avail_out == 0;
        r.output_length = r.data.size - z.avail_out;
    }
    r.crc = std::uint32_t(crc32(0, r.data.data, uInt(r.output_length)));
}

void work(deflate_groups &g, group_compressor &c)
{
    std::unique_lock<std::mutex> hold(g.lock);
    for (;;) {
        g.queued.wait(hold, [&] { return g.quit || g.next_job < g.handed; });
        if (g.next_job >= g.handed)
            return;
        row_group &r = g.groups[g.next_job++ % g.group_count];
        hold.unlock();
        compress(g, r, c);
        hold.lock();
        r.compressed = true;
        g.done.notify_all();
    }
}

// Hands the oldest group to the sink once it is compressed, waiting for it
// when `wait`; false when it was not ready.
bool emit_oldest(deflate_groups &g, bool wait)
{
    row_group &r = g.groups[g.emitted % g.group_count];
    {
        std::unique_lock<std::mutex> hold(g.lock);
        if (wait)
            g.done.wait(hold, [&] { return r.compressed; });
        if (!r.compressed)
            return false;
    }
    // After a group that failed, the stream is broken: nothing more of it
    // goes out.
    g.failed = g.failed || r.failed;
    if (!g.failed)
        g.sink(g.sink_context, {r.data.data, r.output_length, r.crc, r.adler, filtered_length(g, r)});
    r.compressed = false;
    ++g.emitted;
    return true;
}

void hand_on(deflate_groups &g, row_group &r)
{
    if (g.threads.empty()) {
        compress(g, r, g.compressors[0]);
        r.compressed = true;
        ++g.handed;
        return;
    }
    std::lock_guard<std::mutex> hold(g.lock);
    ++g.handed;
    g.queued.notify_one();
}

void stop_threads(deflate_groups &g)
{
    {
        std::lock_guard<std::mutex> hold(g.lock);
        g.quit = true;
        g.queued.notify_all();
    }
    for (std::thread &t : g.threads)
        t.join();
    g.threads.clear();
}

}  // namespace

bool reserve_compressors(deflate_groups &g, int level, unsigned threads, cpu_features cpu)
{
    g.cpu = cpu;
    const unsigned count = threads > 0 ? threads : 1;
    g.compressors.reset(new (std::nothrow) group_compressor[count]);
    if (!g.compressors)
        return false;
    g.compressor_count = count;
    g.threads_wanted = threads;
    for (unsigned k = 0; k < count && level != huffman_only_level; ++k) {
        // Raw deflate: the zlib header and checksum are the PNG writer's,
        // around the joined streams.
        group_compressor &c = g.compressors[k];
        c.stream = new (std::nothrow) z_stream{};
        if (c.stream == nullptr ||
            deflateInit2(c.stream, level, Z_DEFLATED, -MAX_WBITS, default_memory_level, Z_FILTERED) != Z_OK)
            return false;
        g.compressors[k].ready = true;
    }
    return true;
}

bool start_groups(deflate_groups &g, std::size_t row_bytes, group_sink sink, void *context)
{
    g.row_bytes = row_bytes;
    g.rows_per_group = group_bytes / row_bytes > 0 ? group_bytes / row_bytes : 1;
    // The same compressors may have made another image before this one.
    g.filling = 0;
    g.handed = g.emitted = g.next_job = 0;
    g.quit = g.failed = g.rest_handed = false;
    g.sink = sink;
    g.sink_context = context;
    // Room for the rows and for the worst case of their compressed bytes,
    // bytes that do not compress at all: zlib then stores them, in blocks
    // of at least 16 KiB at the default memory level, each with a 5-byte
    // header, and the flush adds one empty block.
    const std::size_t filtered = g.rows_per_group * (row_bytes + 1);
    const std::size_t room = std::max({row_bytes * (g.rows_per_group + 1), filtered + (filtered >> 12) + 64,
                                       huffman_only_bound(filtered)});
    std::size_t count = g.threads_wanted + spare_groups;
    if (count * room > most_group_memory)
        count = most_group_memory / room;
    count = count < spare_groups ? spare_groups : count;
    // Compressors that made an image of rows as long before (the tiles of
    // one band after another's) keep their groups, as they stand: only the
    // row above the first is zeroed again, and nothing else is read before
    // it is written. Had anew, they cost more than compressing small tiles.
    if (g.groups && g.group_count == count && g.groups[0].data.size == room) {
        for (std::size_t k = 0; k < count; ++k)
            g.groups[k] = row_group_reset(std::move(g.groups[k]));
        std::memset(g.groups[0].data.data, 0, row_bytes);
    } else {
        g.groups.reset(new (std::nothrow) row_group[count]);
        if (!g.groups)
            return false;
        g.group_count = count;
        for (std::size_t k = 0; k < count; ++k)
            if (!allocate_buffer(g.groups[k].data, room))
                return false;
    }
    for (unsigned k = 0; k < g.compressor_count; ++k)
        if (g.compressors[k].filtered.size != filtered && !allocate_buffer(g.compressors[k].filtered, filtered))
            return false;
    // One group is always being filled and one waits its turn, so more
    // threads than the rest would only wait.
    const std::size_t threads = count - 1 < g.threads_wanted ? count - 1 : g.threads_wanted;
    try {
        for (std::size_t k = 0; k < threads; ++k)
            g.threads.emplace_back(work, std::ref(g), std::ref(g.compressors[k]));
    } catch (const std::exception &) {
        // Fewer threads compress every group all the same; none leaves it
        // to this one.
    }
    return true;
}

void row_filled(deflate_groups &g)
{
    row_group &r = g.groups[g.filling];
    if (++r.rows < g.rows_per_group)
        return;
    // The next group must be free before the last row is copied into it:
    // once handed on, this group's rows are filtered in place.
    const std::size_t next = (g.filling + 1) % g.group_count;
    while (g.emitted + g.group_count <= g.handed + 1)
        emit_oldest(g, true);
    row_group &n = g.groups[next];
    std::memcpy(n.data.data, row_to_fill(g, r.rows - 1), g.row_bytes);
    n.rows = 0;
    hand_on(g, r);
    g.filling = next;
    while (g.emitted < g.handed && emit_oldest(g, false)) {
    }
}

void hand_on_rest(deflate_groups &g)
{
    row_group &r = g.groups[g.filling];
    if (r.rows > 0 && !g.rest_handed)
        hand_on(g, r);
    g.rest_handed = true;
}

bool finish_groups(deflate_groups &g, bool abandon)
{
    if (abandon) {
        stop_threads(g);
        return false;
    }
    hand_on_rest(g);
    while (g.emitted < g.handed)
        emit_oldest(g, true);
    stop_threads(g);
    return !g.failed;
}

void release_compressors(deflate_groups &g)
{
    for (unsigned k = 0; k < g.compressor_count; ++k) {
        group_compressor &c = g.compressors[k];
        if (c.ready)
            deflateEnd(c.stream);
        delete c.stream;
        c.stream = nullptr;
        c.ready = false;
    }
}
