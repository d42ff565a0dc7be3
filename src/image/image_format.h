#pragma once
// The kinds of image the run can write. Every one carries the same samples,
// top row first:
//   tga  the 24-bit TGA, red * 256 + green == sample (the default)
//   png  a 16-bit grayscale PNG, samples big-endian as PNG has them
//   raw  the samples alone as 16-bit little-endian words, 2 x rows x columns
//        bytes, no header
#include <cstdint>

#include "common/pixel_record.h"
#include "image/tga_writer.h"

enum class image_format : std::uint8_t { tga, png, raw };

/// What a format's writer makes of the pixel records, for the run to plan
/// by.
struct format_traits {
    bool compressed;  // the writer compresses the records, on threads of its own
    // Each row of the image stands at a fixed offset in its file:
    // head_bytes + row x columns x file_sample_bytes, and so does each
    // sample: the records as they are (pixel_size) or their words
    // (sample_bytes).
    bool rows_at_offsets;
    bool says_row_order;  // its header can say that the rows run from the bottom up
    unsigned head_bytes;
    unsigned file_sample_bytes;
    bool height_first;      // the writer needs the height before the first row (a PNG's header and rows)
    bool height_in_header;  // the height is a field at a fixed place in the header (a TGA's)
};

constexpr format_traits traits_of(image_format format)
{
    return format == image_format::tga   ? format_traits{false, true, true, header_size, pixel_size, false, true}
           : format == image_format::raw ? format_traits{false, true, false, 0, sample_bytes, false, false}
                                         : format_traits{true, false, false, 0, 0, true, false};
}

/// The zlib level of a PNG unless --png-level says otherwise: Huffman
/// codes alone (see png_writer.cpp), measured the fastest by far, and on
/// filtered heightmaps within a tenth of the size of the slowest level.
constexpr int default_png_level = 1;
