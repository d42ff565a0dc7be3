/*
 * Peeks at an input's first bytes to tell gzip from plain text, then gives the input as text
 * through one fill function. A regular file is put back where it stood; what was taken from other
 * inputs is held and passed on first. The peek's result sets up the source, which must precede any
 * fill.
 */
#include "convert/input_source.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "text/text_start.h"

input_start read_input_start(int fd)
{
    input_start s;
    std::uint64_t position = 0;
    const bool regular = regular_file_size(fd) >= 0 && file_offset(fd, position) == 0;
    // A byte at a time once the first is in, so that nothing is waited for
    // that the signature does not need.
    std::ptrdiff_t n = fill_from_fd(&fd, s.held, sizeof s.held);
    // A first byte that cannot begin the signature ends the peek; setting held_count limits this
    // to one further read.
    while (n == 1 && s.held_count == 0 && s.held[0] == gzip_signature[0]) {
        s.held_count = 1;
        n = fill_from_fd(&fd, s.held + 1, 1);
    }
    if (n < 0)
        s.error = int(-n);
    else
        s.held_count += std::size_t(n);
    s.gzip = gzip_built_in() && s.held_count == sizeof gzip_signature &&
             std::memcmp(s.held, gzip_signature, sizeof gzip_signature) == 0;
    if (regular) {
        s.held_count = 0;
        if (const int error = seek_file(fd, position))
            s.error = s.error != 0 ? s.error : error;
    }
    return s;
}

void start_input_source(input_source &s, const input_start &start, fill_function read, void *read_source,
                        gzip_input *gzip)
{
    s.start = start;
    s.given = 0;
    s.read = read;
    s.read_source = read_source;
    s.gzip = gzip;
    if (gzip != nullptr) {
        start_gzip_input(*gzip, read, read_source, start.held, start.held_count);
        // The inflater starts with the held bytes, so fill_from_input must not give them out again
        // as text.
        s.given = start.held_count;
    }
}

std::ptrdiff_t fill_from_input(void *source, unsigned char *dst, std::size_t cap)
{
    input_source &s = *static_cast<input_source *>(source);
    if (s.given < s.start.held_count) {
        const std::size_t n = std::min(cap, s.start.held_count - s.given);
        std::memcpy(dst, s.start.held + s.given, n);
        s.given += n;
        return std::ptrdiff_t(n);
    }
    // An error met while peeking surfaces only after the byte read before it.
    if (s.start.error != 0)
        return -s.start.error;
    return s.gzip != nullptr ? fill_from_gzip(s.gzip, dst, cap) : s.read(s.read_source, dst, cap);
}
