#pragma once
// The samples as bare words: 16-bit little-endian, top row first, each row
// left to right, and nothing else, so that the file is 2 x rows x columns
// bytes and its length alone tells a reader that knows the width the
// height.
#include <cstddef>

#include "image/image_format.h"

/// Turns `count` pixel records (common/pixel_record.h: pixel_size bytes
/// each, the sample's low byte second and its high byte third), into
/// `count` little-endian words at `words`.
void store_raw_words(const unsigned char *pixels, std::size_t count, unsigned char *words);
