/*
 * Serves a text block by block: the reader consumes from pos to end and calls refill when they
 * meet, which gets the next block through fill or, when set, exchange. Line numbers stay cheap
 * because whole blocks are counted once, as they are replaced, and current_line counts only the
 * part before pos.
 */
#include "byte_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr unsigned char end_of_text = 0x1A;  // Ctrl-Z

// Grid lines are long, so jumping from one line feed to the next with memchr
// is far cheaper than looking at every byte.
std::uint64_t count_line_feeds(const unsigned char *p, const unsigned char *end)
{
    std::uint64_t n = 0;
    while (p < end && (p = static_cast<const unsigned char *>(std::memchr(p, '\n', std::size_t(end - p)))) != nullptr) {
        ++n;
        ++p;
    }
    return n;
}

}  // namespace

bool init_input(byte_input &in, fill_function fill, void *source, std::size_t capacity)
{
    in.capacity = std::max<std::size_t>(capacity, 1);
    // Storage that already has the right size is kept, so setting up the same input again
    // allocates nothing.
    if (in.storage.size != input_lookbehind + in.capacity &&
        !allocate_buffer(in.storage, input_lookbehind + in.capacity))
        return false;
    in.begin = in.storage.data + input_lookbehind;
    in.pos = in.end = in.begin;
    in.fill = fill;
    in.exchange = nullptr;
    in.source = source;
    in.lines_passed = 0;
    in.at_end = false;
    in.error = 0;
    return true;
}

bool init_input_exchanging(byte_input &in, exchange_function exchange, void *source, std::size_t capacity)
{
    if (!init_input(in, nullptr, source, capacity))
        return false;
    in.exchange = exchange;
    return true;
}

bool refill(byte_input &in)
{
    if (in.at_end)
        return false;
    // Must come before the read, which overwrites or trades away the bytes being counted.
    in.lines_passed += count_line_feeds(in.begin, in.end);
    std::ptrdiff_t n;
    if (in.exchange != nullptr) {
        n = in.exchange(in.source, in.storage);
        // The exchange may have put another buffer into storage, so begin is derived afresh.
        in.begin = in.storage.data + input_lookbehind;
    } else {
        n = in.fill(in.source, in.begin, in.capacity);
    }
    unsigned char *buffer = in.begin;
    in.pos = in.end = buffer;
    if (n <= 0) {
        if (n < 0)
            in.error = errno != 0 ? errno : EIO;
        in.at_end = true;
        return false;
    }
    in.end = buffer + n;
    // The text ends at the first 0x1A; nothing after it is ever looked at.
    if (auto *stop = static_cast<const unsigned char *>(std::memchr(buffer, end_of_text, std::size_t(n)))) {
        in.end = stop;
        in.at_end = true;
        // With "ab" before the mark this returns true and the next refill reports the end; with
        // the mark first, no byte is left to serve and the end is reported at once.
        return stop != buffer;
    }
    return true;
}

std::uint64_t current_line(const byte_input &in)
{
    return 1 + in.lines_passed + count_line_feeds(in.begin, in.pos);
}
