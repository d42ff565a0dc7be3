/*
 * Sends a stream of rows that comes last row first to its final offsets in the file. The drain
 * cuts each call's bytes at the borders of head, rows and tail, and `at` alone tells it which part
 * comes next. It carries over between calls, so the bytes must come in order, but a call may end
 * in the middle of a row.
 */
#include "convert/placed_rows.h"

#include <algorithm>
#include <cstring>

#include "platform/file_ranges.h"

namespace {

// Rows turned round together in one write: a few hundred narrow rows of a
// tall grid, rather than a write each.
constexpr std::size_t turned_bytes = std::size_t(256) << 10;

int write_at(int fd, const unsigned char *src, std::size_t len, std::uint64_t offset)
{
    std::size_t written = 0;
    return write_range(fd, src, len, offset, written);
}

}  // namespace

bool reserve_placed_rows(placed_rows &p) { return allocate_buffer(p.turned, turned_bytes); }

int drain_to_placed_rows(void *sink, const unsigned char *src, std::size_t len)
{
    placed_rows &p = *static_cast<placed_rows *>(sink);
    const image_rows &g = p.image;
    const std::uint64_t body_end = g.head + g.rows * g.row_bytes;
    while (len > 0) {
        const std::uint64_t o = p.at;
        std::size_t n = len;
        int error = 0;
        if (o < g.head || o >= body_end || g.row_bytes == 0) {
            if (o < g.head)
                n = std::size_t(std::min<std::uint64_t>(len, g.head - o));
            error = write_at(p.fd, src, n, o);
        } else {
            // Row k from the bottom is row rows - 1 - k from the top.
            const std::uint64_t k = (o - g.head) / g.row_bytes;
            const std::uint64_t within = (o - g.head) % g.row_bytes;
            const std::uint64_t whole = within == 0 ? std::min<std::uint64_t>(len / g.row_bytes, g.rows - k) : 0;
            // A row too wide for two to fit in `turned` is written straight from src: at 200000
            // bytes a row, 262144 / 200000 gives 1.
            const std::uint64_t together = std::min<std::uint64_t>(whole, p.turned.size / g.row_bytes);
            if (together >= 2) {
                const std::size_t row = std::size_t(g.row_bytes);
                for (std::uint64_t j = 0; j < together; ++j)
                    std::memcpy(p.turned.data + (together - 1 - j) * row, src + j * row, row);
                n = std::size_t(together * g.row_bytes);
                // The write begins at the block's topmost row: with 10 rows, k = 2 and together =
                // 3, rows 7, 6 and 5 arrive and the offset is that of row 5.
                error = write_at(p.fd, p.turned.data, n, g.head + (g.rows - k - together) * g.row_bytes);
            } else {
                // Stops at the row's end, since the next row belongs before this one in the file;
                // a row cut short goes on from `within` at the next call.
                n = std::size_t(std::min<std::uint64_t>(len, g.row_bytes - within));
                error = write_at(p.fd, src, n, g.head + (g.rows - 1 - k) * g.row_bytes + within);
            }
        }
        if (error != 0)
            return error;
        src += n;
        len -= n;
        p.at += n;
    }
    return 0;
}
