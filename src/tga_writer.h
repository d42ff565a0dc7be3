#pragma once
// The image: an uncompressed 24-bit true-colour TGA with a top-left origin,
// in which each pixel carries one 16-bit sample s as blue 0, green s & 0xFF,
// red s >> 8, so that red * 256 + green == s. The file is the 18-byte header
// followed by rows x columns pixels and nothing else.
#include <cstdint>
#include <cstring>

#include "byte_output.h"

constexpr unsigned header_size = 18;
constexpr unsigned pixel_size = 3;

/// Writes the 18-byte header: width = columns, height = rows.
void write_header(byte_output &out, std::uint16_t rows, std::uint16_t columns);

/// Writes one pixel, in file order blue, green, red.
inline void write_pixel(byte_output &out, std::uint16_t sample)
{
    if (out.limit - out.pos < pixel_size)
        flush_output(out);
    out.pos[0] = 0;
    out.pos[1] = std::uint8_t(sample & 0xFF);
    out.pos[2] = std::uint8_t(sample >> 8);
    out.pos += pixel_size;
}

/// Stores one pixel at o as 4 bytes in a single store: 00, the low and the
/// high byte of `sample`, and a spare byte for the next pixel to overwrite.
/// Only the low 16 bits of `sample` count.
inline void store_pixel_and_spare(unsigned char *o, std::uint32_t sample)
{
    std::uint32_t bytes = sample << 8;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    bytes = __builtin_bswap32(bytes);
#endif
    std::memcpy(o, &bytes, sizeof bytes);
}

/// Writes `count` pixels of the same sample, in large blocks.
void write_repeated_pixels(byte_output &out, std::uint16_t sample, std::uint64_t count);
