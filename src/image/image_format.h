#pragma once
// The kinds of image the run can write. Every one carries the same samples,
// top row first:
//   tga  the 24-bit TGA, red * 256 + green == sample (the default)
//   png  a 16-bit grayscale PNG, samples big-endian as PNG has them
//   raw  the samples alone as 16-bit little-endian words, 2 x rows x columns
//        bytes, no header
#include <cstdint>

enum class image_format : std::uint8_t { tga, png, raw };

/// What a format's writer makes of the pixel records, for the run to plan
/// by.
struct format_traits {
    bool records_are_body;  // the image's body is the records as they are, each at a fixed offset
    bool compressed;        // the writer compresses the records, on threads of its own
};

constexpr format_traits traits_of(image_format format)
{
    return {format == image_format::tga, format == image_format::png};
}

/// Bytes of one sample in a PNG row and in a raw file.
constexpr unsigned sample_bytes = 2;

/// The zlib level of a PNG unless --png-level says otherwise: Huffman
/// codes alone (see png_writer.cpp), measured the fastest by far, and on
/// filtered heightmaps within a tenth of the size of the slowest level.
constexpr int default_png_level = 1;
