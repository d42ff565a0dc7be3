#pragma once
// The run's input as the readers of cells see it: the file's bytes, or the
// text that a gzip-compressed one inflates to. Which it is shows in its
// first bytes, read before the run is planned: a compressed input has no
// offsets to read the text at. A regular file is read there and put back;
// a pipe or a terminal can be read only once, and the bytes it gave are
// held and handed out first.
#include <cstddef>

#include "common/byte_input.h"
#include "convert/gzip_input.h"

struct input_start {
    unsigned char held[2] = {};
    std::size_t held_count = 0;  // bytes read from an input that cannot be read again
    bool gzip = false;           // it is a gzip stream, and this build inflates it
    int error = 0;               // the first read's error number, which the first read of the text then gives
};

/// Reads the first bytes of fd from where it stands, as few as tell.
input_start read_input_start(int fd);

struct input_source {
    input_start start;
    std::size_t given = 0;         // of start.held
    fill_function read = nullptr;  // the input's own bytes: from its descriptor, or the ring's thread
    void *read_source = nullptr;
    gzip_input *gzip = nullptr;    // inflating, when not null
};

/// Sets `s` to read what `read` gives over `read_source`, which goes on
/// from `start`, inflating it through `gzip` (reserved) when not null.
void start_input_source(input_source &s, const input_start &start, fill_function read, void *read_source,
                        gzip_input *gzip);

/// fill_function over an input_source.
std::ptrdiff_t fill_from_input(void *source, unsigned char *dst, std::size_t cap);
