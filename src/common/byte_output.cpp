/*
 * Buffers output and hands it on through drain or, when set, exchange, each returning 0 or an
 * error number that is kept in error. Once that is set nothing more reaches the sink, though
 * callers can go on writing and check error afterwards.
 */
#include "common/byte_output.h"

#include <algorithm>
#include <cstring>

bool init_output(byte_output &out, drain_function drain, void *sink, std::size_t capacity)
{
    capacity = std::max<std::size_t>(capacity, 3);
    if (out.storage.size != capacity && !allocate_buffer(out.storage, capacity))
        return false;
    out.pos = out.storage.data;
    out.limit = out.storage.data + out.storage.size;
    out.drain = drain;
    out.exchange = nullptr;
    out.sink = sink;
    out.written = 0;
    out.error = 0;
    return true;
}

void drain_direct(byte_output &out, const unsigned char *src, std::size_t len)
{
    if (out.error != 0 || len == 0)
        return;
    // This overwrites error, which loses nothing because the test above lets only 0 through.
    out.error = out.drain(out.sink, src, len);
    if (out.error == 0)
        out.written += len;
}

void flush_output(byte_output &out)
{
    unsigned char *begin = out.storage.data;
    std::size_t len = std::size_t(out.pos - begin);
    out.pos = begin;
    if (out.exchange == nullptr || out.error != 0 || len == 0) {
        drain_direct(out, begin, len);
        return;
    }
    out.error = out.exchange(out.sink, out.storage, len);
    if (out.error == 0)
        out.written += len;
    // After a swap the old pointers belong to a buffer that is no longer this output's.
    out.pos = out.storage.data;
    out.limit = out.pos + out.storage.size;
}

// A full buffer is flushed only when another byte needs room: 10 bytes into an empty buffer of 4
// go out as 4 and 4, and 2 stay behind until the next flush. The loop ends even after an error,
// since flush_output empties the buffer regardless.
void write_bytes(byte_output &out, const unsigned char *src, std::size_t len)
{
    while (len > 0) {
        if (out.pos == out.limit)
            flush_output(out);
        const std::size_t n = std::min(len, std::size_t(out.limit - out.pos));
        std::memcpy(out.pos, src, n);
        out.pos += n;
        src += n;
        len -= n;
    }
}
