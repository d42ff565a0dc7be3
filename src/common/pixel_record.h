#pragma once
// The pixel record: what the conversion makes of one 16-bit sample s, three
// bytes 00, s & 0xFF, s >> 8. It is a TGA's pixel as it stands in the file
// (blue 0, green the low byte, red the high one), so a TGA's body is the
// records as they come; the other formats are written from them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_output.h"

constexpr unsigned pixel_size = 3;

/// Stores one record at o (pixel_size bytes of room).
inline void store_pixel(unsigned char *o, std::uint16_t sample)
{
    o[0] = 0;
    o[1] = std::uint8_t(sample & 0xFF);
    o[2] = std::uint8_t(sample >> 8);
}

/// Writes one record.
inline void write_pixel(byte_output &out, std::uint16_t sample)
{
    if (out.limit - out.pos < pixel_size)
        flush_output(out);
    store_pixel(out.pos, sample);
    out.pos += pixel_size;
}

/// Stores one record at o as 4 bytes in a single store: 00, the low and the
/// high byte of the sample, and a spare byte for the next record to
/// overwrite. `shifted` is the sample times 256.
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

/// Bytes of one sample as a 16-bit word: a raw image's and a PNG row's.
constexpr unsigned sample_bytes = 2;

/// The order of a word's two bytes: a raw image's low byte first, a PNG
/// row's high byte first.
enum class word_order : unsigned char { low_first, high_first };

/// Turns `count` records into `count` words at `words`, which may be
/// `records` itself: each word lands at or before its record.
void store_words(const unsigned char *records, std::size_t count, unsigned char *words,
                 word_order order = word_order::low_first);

/// The sample of the record at `index` among records, or among words of
/// `order` (`width` pixel_size or sample_bytes).
inline std::uint16_t sample_at(const unsigned char *records, std::uint64_t index, unsigned width,
                               word_order order = word_order::low_first)
{
    const unsigned char *r = records + index * width + (width == pixel_size ? 1 : 0);
    return width == sample_bytes && order == word_order::high_first ? std::uint16_t(r[0] << 8 | r[1])
                                                                     : std::uint16_t(r[0] | r[1] << 8);
}

/// Writes `count` records of the same sample, in large blocks.
void write_repeated_pixels(byte_output &out, std::uint16_t sample, std::uint64_t count);
