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

/// Stores one pixel at o (pixel_size bytes of room), in file order blue,
/// green, red.
inline void store_pixel(unsigned char *o, std::uint16_t sample)
{
    o[0] = 0;
    o[1] = std::uint8_t(sample & 0xFF);
    o[2] = std::uint8_t(sample >> 8);
}

/// Writes one pixel.
inline void write_pixel(byte_output &out, std::uint16_t sample)
{
    if (out.limit - out.pos < pixel_size)
        flush_output(out);
    store_pixel(out.pos, sample);
    out.pos += pixel_size;
}

/// Stores one pixel at o as 4 bytes in a single store: 00, the low and the
/// high byte of the sample, and a spare byte for the next pixel to overwrite.
/// `shifted` is the sample times 256.
inline void store_shifted_pixel_and_spare(unsigned char *o, std::uint32_t shifted)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    shifted = __builtin_bswap32(shifted);
#endif
    std::memcpy(o, &shifted, sizeof shifted);
}

/// As above, from the sample itself; only its low 16 bits count.
inline void store_pixel_and_spare(unsigned char *o, std::uint32_t sample)
{
    store_shifted_pixel_and_spare(o, (sample & 0xFFFF) << 8);
}

/// The TGA 2.0 footer, for the readers that demand one: no extension area,
/// no developer area, the signature.
constexpr unsigned footer_size = 26;
void write_footer(byte_output &out);

/// Writes `count` pixels of the same sample, in large blocks.
void write_repeated_pixels(byte_output &out, std::uint16_t sample, std::uint64_t count);
