#include "convert/gzip_input.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <new>

#include "text/text_start.h"

namespace {

// Compressed bytes read at a time: a few reads per chunk of text, which
// inflating is several times slower than reading anyway.
constexpr std::size_t compressed_capacity = std::size_t(128) << 10;

// zlib's state (7 KiB in 1.2) and its window (32 KiB), with room to spare
// for a build whose state is larger; what does not fit comes from malloc.
constexpr std::size_t zlib_reserve = std::size_t(64) << 10;

// zlib allocates through these: its state at the start, its window at the
// first inflate, both from the memory reserved beforehand, so that a run
// never finds itself short of memory halfway through.
voidpf allocate(voidpf opaque, uInt items, uInt size)
{
    gzip_input &g = *static_cast<gzip_input *>(opaque);
    const std::size_t bytes = std::size_t(items) * size;
    const std::size_t aligned = (bytes + 15) / 16 * 16;
    if (g.zlib_memory.size - g.zlib_used >= aligned) {
        unsigned char *p = g.zlib_memory.data + g.zlib_used;
        g.zlib_used += aligned;
        return p;
    }
    return std::malloc(bytes);
}

void free_allocated(voidpf opaque, voidpf address)
{
    const gzip_input &g = *static_cast<gzip_input *>(opaque);
    const auto *p = static_cast<const unsigned char *>(address);
    const std::less<const unsigned char *> before;
    if (before(p, g.zlib_memory.data) || !before(p, g.zlib_memory.data + g.zlib_memory.size))
        std::free(address);
}

}  // namespace

bool gzip_built_in() { return true; }

bool reserve_gzip_input(gzip_input &g)
{
    if (!allocate_buffer(g.zlib_memory, zlib_reserve) || !allocate_buffer(g.compressed, compressed_capacity))
        return false;
    g.stream = new (std::nothrow) z_stream{};
    if (g.stream == nullptr)
        return false;
    g.stream->zalloc = allocate;
    g.stream->zfree = free_allocated;
    g.stream->opaque = &g;
    // 16 + 15: a gzip wrapper (no zlib one, no raw deflate), with the
    // largest window, which any gzip stream may use.
    if (inflateInit2(g.stream, 16 + MAX_WBITS) != Z_OK) {
        delete g.stream;
        g.stream = nullptr;
        return false;
    }
    return true;
}

gzip_input::~gzip_input()
{
    if (stream == nullptr)
        return;
    inflateEnd(stream);
    delete stream;
}

void start_gzip_input(gzip_input &g, fill_function read, void *source, const unsigned char *first,
                      std::size_t count)
{
    g.read = read;
    g.source = source;
    count = std::min(count, g.compressed.size);
    std::copy(first, first + count, g.compressed.data);
    g.stream->next_in = g.compressed.data;
    g.stream->avail_in = uInt(count);
}

std::ptrdiff_t fill_from_gzip(void *input, unsigned char *dst, std::size_t cap)
{
    gzip_input &g = *static_cast<gzip_input *>(input);
    if (g.error != 0)
        return -g.error;
    if (g.ended)
        return 0;
    z_stream &z = *g.stream;
    const uInt room = uInt(std::min<std::size_t>(cap, std::size_t(1) << 30));
    z.next_out = dst;
    z.avail_out = room;
    for (;;) {
        // Inflating comes first, even with no bytes at hand: a match cut
        // off by the end of the last call's room still has text to give.
        if (g.in_member) {
            const int r = inflate(&z, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                g.in_member = false;
                inflateReset(&z);
            } else if (r != Z_OK && r != Z_BUF_ERROR) {
                g.error = r == Z_MEM_ERROR ? ENOMEM : gzip_damaged;
                break;
            } else if (z.avail_out == 0) {
                break;
            }
        }
        if (z.avail_in == 0) {
            if (z.avail_out < room)
                break;
            const std::ptrdiff_t n = g.read(g.source, g.compressed.data, g.compressed.size);
            if (n < 0)
                g.error = int(-n);
            else if (n == 0 && g.in_member)
                g.error = gzip_cut_short;
            else if (n == 0)
                g.ended = true;
            if (n <= 0)
                break;
            z.next_in = g.compressed.data;
            z.avail_in = uInt(n);
        }
        // Another member, or the bytes some tools leave after the last one,
        // which zcat warns of and this takes for what they are.
        if (!g.in_member) {
            if (z.next_in[0] != gzip_signature[0]) {
                g.error = gzip_trailing;
                break;
            }
            g.in_member = true;
        }
    }
    const std::size_t made = room - z.avail_out;
    if (made > 0)
        return std::ptrdiff_t(made);
    return g.error != 0 ? -g.error : 0;
}
