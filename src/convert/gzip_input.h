#pragma once
// A gzip-compressed input read as the text it holds: one member after
// another, as zcat reads them, through zlib's inflate. The compressed bytes
// come from a fill_function of the caller's (the file itself, or the ring's
// reading thread, whose waits can be ended), and the text leaves through
// another, so that the readers of cells see text and nothing else. Every
// byte of the stream is checked, its members' checksums and lengths too.
#include <cstddef>

#include "common/byte_input.h"
#include "common/io_buffer.h"

struct z_stream_s;  // zlib's, which only the inflating code sees

/// What can be wrong with a gzip stream, as read errors: numbered past
/// every error number a system gives, so that they can travel the same way.
constexpr int gzip_cut_short = 0x10000;  // the bytes end inside a member
constexpr int gzip_damaged = 0x10001;    // a member does not inflate, or its checksum or length is wrong
constexpr int gzip_trailing = 0x10002;   // bytes after a member that begin no other

struct gzip_input {
    z_stream_s *stream = nullptr;  // zlib's state, owned
    io_buffer zlib_memory;         // what zlib allocates for itself, had up front
    std::size_t zlib_used = 0;
    io_buffer compressed;          // bytes read and not yet inflated
    fill_function read = nullptr;  // where the compressed bytes come from
    void *source = nullptr;
    bool in_member = false;  // a member has begun, and its end is not met yet
    bool ended = false;      // the last member ended, and the bytes with it
    int error = 0;           // what stopped it: a read's error number, or one of the above

    gzip_input() = default;
    gzip_input(const gzip_input &) = delete;
    gzip_input &operator=(const gzip_input &) = delete;
    ~gzip_input();  // lets zlib's state go
};

/// True where this build has zlib to inflate with.
bool gzip_built_in();

/// Has zlib's state and the buffers, before any file but the input is
/// touched. False when the memory cannot be had.
bool reserve_gzip_input(gzip_input &g);

/// Starts inflating the stream that `read` gives over `source`, whose
/// first `count` bytes were read already and are `first`.
void start_gzip_input(gzip_input &g, fill_function read, void *source, const unsigned char *first,
                      std::size_t count);

/// fill_function over a gzip_input: up to cap bytes of text; 0 once the
/// last member and the bytes have ended together; the read's error number
/// or one of the above, negated, after the text before it. More compressed
/// bytes are read only when those at hand give no more text, so that text
/// at hand is never held back by a wait for input.
std::ptrdiff_t fill_from_gzip(void *input, unsigned char *dst, std::size_t cap);
