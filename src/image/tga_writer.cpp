#include "image/tga_writer.h"

namespace {
constexpr std::uint8_t image_type_true_colour = 2;
constexpr std::uint8_t bits_per_pixel = 24;
constexpr std::uint8_t descriptor_top_left = 0x20;  // bit 5: rows run top down
constexpr std::uint8_t descriptor_bottom_left = 0x00;  // TGA's own default

void put_bytes(byte_output &out, const std::uint8_t *bytes, unsigned count)
{
    for (unsigned k = 0; k < count; ++k) {
        if (out.pos == out.limit)
            flush_output(out);
        *out.pos++ = bytes[k];
    }
}
}  // namespace

// Offset  Size  Field                   Value
//      0     1  image ID length         0
//      1     1  colour map type         0
//      2     1  image type              2, uncompressed true-colour
//      3     2  colour map first index  0
//      5     2  colour map length       0
//      7     1  colour map entry size   0
//      8     2  x origin                0
//     10     2  y origin                0
//     12     2  width                   columns
//     14     2  height                  rows
//     16     1  pixel depth             24
//     17     1  image descriptor        0x20: top-left origin, no alpha bits
//                                         (0x00, bottom-left, for rows that
//                                         come bottom up)
// Multi-byte fields are little-endian, written low byte first.
void write_header(byte_output &out, std::uint16_t rows, std::uint16_t columns, bool bottom_up)
{
    const std::uint8_t header[header_size] = {
        0, 0, image_type_true_colour,
        0, 0, 0, 0, 0,
        0, 0, 0, 0,
        std::uint8_t(columns & 0xFF), std::uint8_t(columns >> 8),
        std::uint8_t(rows & 0xFF), std::uint8_t(rows >> 8),
        bits_per_pixel, bottom_up ? descriptor_bottom_left : descriptor_top_left,
    };
    put_bytes(out, header, header_size);
}

// Offset  Size  Field                     Value
//      0     4  extension area offset     0, none
//      4     4  developer directory offset 0, none
//      8    17  signature                 "TRUEVISION-XFILE."
//     25     1  terminator                0
void write_footer(byte_output &out)
{
    static const std::uint8_t footer[footer_size] = {
        0, 0, 0, 0,
        0, 0, 0, 0,
        'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.',
        0,
    };
    put_bytes(out, footer, footer_size);
}
