/*
 * Collects bytes in a buffer and passes them on through drain or, when set, exchange. The first
 * error sticks: later output is dropped, and written counts only the bytes accepted.
 */
#include "byte_output.h"

#include <algorithm>
#include <cerrno>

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
    // Cleared so that an errno left by an earlier call is not taken for this failure's cause; if
    // the drain sets none, EIO stands in.
    errno = 0;
    if (out.drain(out.sink, src, len))
        out.written += len;
    else
        out.error = errno != 0 ? errno : EIO;
}

void flush_output(byte_output &out)
{
    unsigned char *begin = out.storage.data;
    std::size_t len = std::size_t(out.pos - begin);
    // Reset before the outcome is known, so the buffer has room again even after a failure, at the
    // cost of its bytes.
    out.pos = begin;
    if (out.exchange == nullptr || out.error != 0 || len == 0) {
        drain_direct(out, begin, len);
        return;
    }
    errno = 0;
    if (out.exchange(out.sink, out.storage, len))
        out.written += len;
    else
        out.error = errno != 0 ? errno : EIO;
    // The exchange may have swapped storage, which leaves begin stale; both pointers must follow
    // the new buffer.
    out.pos = out.storage.data;
    out.limit = out.pos + out.storage.size;
}
