#pragma once
// The image as a 16-bit grayscale PNG, written in one pass:
//   the 8-byte signature;
//   IHDR: width, height, bit depth 16, colour type 0 (grayscale),
//         compression 0, filter method 0, no interlace;
//   IDAT chunks: one zlib stream of the filtered rows, the first chunk
//         beginning with its 2-byte header, one chunk per group of rows
//         (see deflate_groups.h), and a last one with the stream's end and
//         its Adler-32;
//   IEND.
// Each chunk is its length, its type, its data and the CRC-32 of type and
// data, every number 4 bytes big-endian. Each sample is two bytes, high
// byte first, top row first. A chunk's length is known before it is
// written, so nothing is ever written twice or sought back to.
#include <cstddef>
#include <cstdint>

#include "common/byte_output.h"
#include "common/cpu_features.h"
#include "image/deflate_groups.h"

struct png_writer {
    deflate_groups groups;
    byte_output *file = nullptr;
    std::size_t row_bytes = 0;
    std::size_t row = 0;             // the row of the group being filled
    unsigned char *place = nullptr;  // where the next sample goes
    unsigned char *row_end = nullptr;
    std::uint32_t adler = 1;         // of the rows handed on so far
    bool started_stream = false;     // the zlib header is written
    int level = 0;
};

/// True when this build writes PNG images; where zlib was not found, the
/// calls below all fail.
bool png_built_in();

/// Sets up compression at `level` (0 to 9) on `threads` threads (0: on the
/// calling one), with the kernels of `cpu`, before the output is touched.
/// False when the memory cannot be had.
bool reserve_png(png_writer &png, int level, unsigned threads, cpu_features cpu);

/// Writes the signature and the header to `file`, and readies the rows.
/// Both dimensions must be at least 1. False when the memory for the rows
/// cannot be had; nothing is written then.
bool begin_png(png_writer &png, byte_output &file, std::uint16_t rows, std::uint16_t columns);

/// Takes `count` pixel records (common/pixel_record.h, pixel_size bytes
/// each), in image order.
void add_png_pixels(png_writer &png, const unsigned char *pixels, std::size_t count);

/// Hands the last rows to the compressors without waiting for them; no
/// pixel may follow. finish_png then waits for them.
void hand_on_png_rest(png_writer &png);

/// Takes `count` samples as words, high byte first (common/pixel_record.h),
/// in image order: the rows' own bytes, copied in.
void add_png_words(png_writer &png, const unsigned char *words, std::size_t count);

/// Compresses the last rows and ends the image; with `abandon` (the file
/// failed) only stops the threads. False when a group could not be
/// compressed. What reserve_png had stays, for another image to begin.
bool finish_png(png_writer &png, bool abandon);

/// Lets go of what reserve_png had. The image must be finished.
void release_png(png_writer &png);
