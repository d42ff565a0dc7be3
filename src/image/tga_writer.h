#pragma once
// The image: an uncompressed 24-bit true-colour TGA with a top-left origin
// (bottom-left for a grid that comes bottom row first), in which each pixel
// carries one 16-bit sample s as blue 0, green s & 0xFF, red s >> 8, so
// that red * 256 + green == s. The file is the 18-byte header
// followed by rows x columns pixels and nothing else; the pixels are the
// conversion's records as they stand (common/pixel_record.h).
#include <cstdint>

#include "common/byte_output.h"

constexpr unsigned header_size = 18;
/// Where in the header the height stands, two bytes, low byte first.
constexpr unsigned tga_height_offset = 14;

/// Writes the 18-byte header: width = columns, height = rows; with
/// `bottom_up`, the pixels that follow are the bottom row first.
void write_header(byte_output &out, std::uint16_t rows, std::uint16_t columns, bool bottom_up = false);

/// The TGA 2.0 footer, for the readers that demand one: no extension area,
/// no developer area, the signature.
constexpr unsigned footer_size = 26;
void write_footer(byte_output &out);
