#include "common/byte_input.h"

#include <algorithm>
#include <cstring>

namespace {

// Eight bytes at a time. A byte of x is zero exactly where the text holds a
// line feed; adding 0x7F to its low 7 bits sets its top bit unless all 8
// bits are zero, and no carry crosses into the next byte. The ones left,
// one per line feed at the bottom of its byte, are summed into the top byte
// by one multiplication.
std::uint64_t count_densely(const unsigned char *p, const unsigned char *end)
{
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    std::uint64_t n = 0;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t x = word ^ 0x0A0A0A0A0A0A0A0Aull;
        const std::uint64_t nonzero = ((x & low7) + low7) | x;
        n += ((~nonzero & ~low7) >> 7) * 0x0101010101010101ull >> 56;
    }
    for (; p < end; ++p)
        n += *p == '\n';
    return n;
}

}  // namespace

// Grid lines are long, so jumping from one line feed to the next with memchr
// costs next to nothing; a stretch where they stand close together is
// counted a word at a time instead, so that no layout of the text costs
// much more than another.
std::uint64_t count_line_feeds(const unsigned char *p, const unsigned char *end)
{
    constexpr std::ptrdiff_t stretch = 4096;
    constexpr int hops_before_dense = 8;
    std::uint64_t n = 0;
    while (p < end) {
        const unsigned char *stretch_end = end - p > stretch ? p + stretch : end;
        const unsigned char *q = p;
        int hops = 0;
        while (hops < hops_before_dense && q < stretch_end &&
               (q = static_cast<const unsigned char *>(std::memchr(q, '\n', std::size_t(stretch_end - q)))) != nullptr) {
            ++n;
            ++q;
            ++hops;
        }
        if (q != nullptr && hops == hops_before_dense)
            n += count_densely(q, stretch_end);
        p = stretch_end;
    }
    return n;
}

void view_bytes(byte_input &in, const unsigned char *text, std::size_t length)
{
    in.begin = in.pos = text;
    in.end = text + length;
    in.capacity = length;
    in.at_end = true;
}

void restart_input(byte_input &in, std::uint64_t lines)
{
    in.pos = in.end = in.begin;
    in.lines_passed = lines;
    in.at_end = false;
}

int read_to_end(byte_input &in)
{
    if (in.error != 0 || (in.fill == nullptr && in.exchange == nullptr))
        return in.error;
    std::ptrdiff_t n;
    do {
        const unsigned char *text = nullptr;
        n = in.exchange != nullptr ? in.exchange(in.source, text)
                                   : in.fill(in.source, in.storage.data + input_lookbehind, in.capacity);
    } while (n > 0);
    in.pos = in.end = in.begin;
    in.at_end = true;
    return int(-n);
}

bool init_input(byte_input &in, fill_function fill, void *source, std::size_t capacity)
{
    in.capacity = std::max<std::size_t>(capacity, 1);
    if (in.storage.size != input_lookbehind + in.capacity &&
        !allocate_buffer(in.storage, input_lookbehind + in.capacity))
        return false;
    in.begin = in.storage.data + input_lookbehind;
    in.pos = in.end = in.begin;
    in.fill = fill;
    in.exchange = nullptr;
    in.source = source;
    in.lines_passed = 0;
    in.at_end = in.ended_by_mark = false;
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
    in.lines_passed += count_line_feeds(in.begin, in.end);
    std::ptrdiff_t n;
    if (in.exchange != nullptr) {
        const unsigned char *text = in.begin;
        n = in.exchange(in.source, text);
        in.begin = text;
    } else {
        unsigned char *buffer = in.storage.data + input_lookbehind;
        n = in.fill(in.source, buffer, in.capacity);
        in.begin = buffer;
    }
    const unsigned char *buffer = in.begin;
    in.pos = in.end = buffer;
    if (n <= 0) {
        if (n < 0)
            in.error = int(-n);
        in.at_end = true;
        return false;
    }
    in.end = buffer + n;
    // The text ends at the first end_of_text; nothing after it is ever looked at.
    if (auto *stop = static_cast<const unsigned char *>(std::memchr(buffer, end_of_text, std::size_t(n)))) {
        in.end = stop;
        in.at_end = in.ended_by_mark = true;
        return stop != buffer;
    }
    return true;
}

bool read_more(byte_input &in)
{
    if (in.at_end || in.exchange != nullptr)
        return false;
    unsigned char *const buffer = in.storage.data + input_lookbehind;
    const std::size_t kept = std::size_t(in.end - in.pos);
    in.lines_passed += count_line_feeds(in.begin, in.pos);
    std::memmove(buffer, in.pos, kept);
    in.begin = in.pos = buffer;
    in.end = buffer + kept;
    if (kept == in.capacity)
        return false;
    const std::ptrdiff_t n = in.fill(in.source, buffer + kept, in.capacity - kept);
    if (n <= 0) {
        if (n < 0)
            in.error = int(-n);
        in.at_end = true;
        return false;
    }
    in.end = buffer + kept + n;
    if (auto *stop = static_cast<const unsigned char *>(std::memchr(buffer + kept, end_of_text, std::size_t(n)))) {
        in.end = stop;
        in.at_end = in.ended_by_mark = true;
        return stop != buffer + kept;
    }
    return true;
}

std::size_t look_ahead(byte_input &in, std::size_t n)
{
    while (std::size_t(in.end - in.pos) < n && !in.at_end) {
        unsigned char kept[input_lookahead_max];
        const std::size_t k = std::size_t(in.end - in.pos);
        std::memcpy(kept, in.pos, k);
        // The line feeds before the kept bytes are passed now; those among
        // them are counted again where the kept bytes go.
        in.lines_passed += count_line_feeds(in.begin, in.pos);
        in.begin = in.pos = in.end;
        const bool more = refill(in);
        // The kept bytes go in front of the next block, so that they and it
        // read as one: into the look-behind of this input's own buffer, or
        // the bytes an exchange lets it overwrite. When nothing came, they
        // stand alone in front of the own buffer, since an exchanged block
        // may already be the reader's again.
        unsigned char *front = more && in.exchange != nullptr ? const_cast<unsigned char *>(in.begin)
                                                              : in.storage.data + input_lookbehind;
        if (!more)
            in.end = front;
        std::memmove(front - k, kept, k);
        in.begin = in.pos = front - k;
    }
    return std::min(n, std::size_t(in.end - in.pos));
}

std::uint64_t current_line(const byte_input &in) { return line_at(in, in.pos); }

std::uint64_t line_at(const byte_input &in, const unsigned char *at)
{
    return 1 + in.lines_passed + count_line_feeds(in.begin, at);
}
