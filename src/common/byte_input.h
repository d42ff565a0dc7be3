#pragma once
// Buffered input over any byte source, with the two rules a DOS text stream
// applies: the first 0x1A byte ends the text, and line ends are counted so
// that messages can say where a fault stands. CR needs no translation here:
// CR and LF are both whitespace to the reader, so "CR LF" and "LF" read alike.
#include <cstddef>
#include <cstdint>

#include "common/io_buffer.h"

/// Ctrl-Z: the text ends at the first of these.
constexpr unsigned char end_of_text = 0x1A;

/// Fills dst with up to cap bytes; returns how many, 0 at the end of the
/// input, or the error number of a failed read, negated.
using fill_function = std::ptrdiff_t (*)(void *source, unsigned char *dst, std::size_t cap);

/// Used instead of a fill_function: points `text` at the next bytes, which
/// stay readable, with input_lookbehind_min + input_lookahead_max readable
/// bytes before them, until the next call; returns their count as a
/// fill_function does. The input may overwrite the input_lookahead_max bytes
/// just before `text` (see look_ahead).
using exchange_function = std::ptrdiff_t (*)(void *source, const unsigned char *&text);

/// Bytes kept readable before the buffer, so that the fast path can load a
/// word that ends at any byte of the buffer. A whole page, so that the buffer
/// itself starts on a page boundary and every read of a file lands at the
/// same offset within a page as its offset in the file.
constexpr std::size_t input_lookbehind = page_size;

/// The look-behind the fast path needs, which an exchange must give.
constexpr std::size_t input_lookbehind_min = 8;

/// The most bytes look_ahead can be asked for.
constexpr std::size_t input_lookahead_max = 32;

struct byte_input {
    io_buffer storage;                   // input_lookbehind bytes, then the buffer
    const unsigned char *begin = nullptr;  // the bytes at hand: the buffer, or an exchange's
    std::size_t capacity = 0;            // its size
    const unsigned char *pos = nullptr;  // next unread byte
    const unsigned char *end = nullptr;  // end of the valid bytes in storage
    fill_function fill = nullptr;
    exchange_function exchange = nullptr;  // used instead of fill when set
    void *source = nullptr;
    std::uint64_t lines_passed = 0;  // line feeds in buffers already used up
    bool at_end = false;             // nothing more will ever be read
    bool ended_by_mark = false;      // ...because a 0x1A byte ended the text
    int error = 0;                   // error number of a failed read, or 0
};

constexpr std::size_t default_input_capacity = std::size_t(1) << 19;

/// Sets up `in` to read from `source` through a buffer of `capacity` bytes.
/// False when the buffer cannot be allocated.
bool init_input(byte_input &in, fill_function fill, void *source,
                std::size_t capacity = default_input_capacity);

/// The same, for a source that exchanges whole buffers.
bool init_input_exchanging(byte_input &in, exchange_function exchange, void *source,
                           std::size_t capacity = default_input_capacity);

/// Called when pos == end: reads the next block. Returns false, and sets
/// at_end, when the text is over: the source ended or failed, or an earlier
/// block held 0x1A.
bool refill(byte_input &in);

/// True when a byte is available at in.pos, refilling if needed.
inline bool has_byte(byte_input &in) { return in.pos < in.end || refill(in); }

/// Makes `n` bytes (at most input_lookahead_max) readable from in.pos on,
/// reading on as long as the text goes on, so that a decision about the
/// next bytes never depends on where one read happened to end. Returns how
/// many are at hand: n, or fewer when the text ends first. Consumes nothing.
std::size_t look_ahead(byte_input &in, std::size_t n);

/// Reads more of the text in behind the bytes at hand, which move to the
/// start of the input's own buffer first, so that a stretch of text up to
/// the buffer's size can be looked at whole before any of it is consumed.
/// False, with nothing read, when the buffer is full, the text is over, or
/// the input exchanges blocks instead of filling its own buffer.
bool read_more(byte_input &in);

/// The line (counted from 1, by line feeds) on which in.pos stands.
std::uint64_t current_line(const byte_input &in);

/// The same for `at`, a place among the bytes at hand.
std::uint64_t line_at(const byte_input &in, const unsigned char *at);

/// Line feeds in [p, end).
std::uint64_t count_line_feeds(const unsigned char *p, const unsigned char *end);

/// Sets up `in` to read [text, text + length) and nothing more, which must
/// have input_lookbehind_min readable bytes before it.
void view_bytes(byte_input &in, const unsigned char *text, std::size_t length);

/// Drops the bytes at hand, so that the next read refills, with `lines`
/// line feeds counted before what it brings.
void restart_input(byte_input &in, std::uint64_t lines);

/// Reads the source on to its end and drops what it gives, past an
/// end_of_text too; returns the error number of a failed read (in.error,
/// when one failed already), or 0. The bytes at hand are lost.
int read_to_end(byte_input &in);
