#pragma once
// A drain of the run's output hands on any number of bytes, not always
// whole pixel records: the writers that take records keep a record cut
// short here until the next drain completes it.
#include <cstddef>
#include <cstring>

#include "common/pixel_record.h"

struct pixel_carry {
    unsigned char bytes[pixel_size] = {0, 0, 0};
    unsigned length = 0;
};

/// Calls take(pixels, count) with the whole records of what came before
/// and of `len` bytes at `src`, keeping the last record's bytes when it is
/// cut short.
template <class Take>
void take_whole_pixels(pixel_carry &carry, const unsigned char *src, std::size_t len, Take take)
{
    if (carry.length > 0) {
        const std::size_t n = pixel_size - carry.length < len ? pixel_size - carry.length : len;
        std::memcpy(carry.bytes + carry.length, src, n);
        carry.length += unsigned(n);
        src += n;
        len -= n;
        if (carry.length < pixel_size)
            return;
        take(carry.bytes, std::size_t(1));
        carry.length = 0;
    }
    take(src, len / pixel_size);
    carry.length = unsigned(len % pixel_size);
    std::memcpy(carry.bytes, src + (len - carry.length), carry.length);
}
