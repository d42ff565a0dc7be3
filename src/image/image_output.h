#pragma once
// The seam between the samples and the image file. The conversion writes
// every image as pixel records (common/pixel_record.h), the fast
// way; for another format the run's output takes those pixels during the
// samples and hands them here, where they become that format's bytes on
// their way to the file. The TGA passes straight through, as before.
#include <cstddef>
#include <cstdint>

#include "common/byte_output.h"
#include "common/cpu_features.h"
#include "image/image_format.h"
#include "common/io_buffer.h"
#include "image/png_writer.h"
#include "image/whole_pixels.h"

struct image_output {
    image_format format = image_format::tga;
    byte_output file;    // for png and raw, during the samples: the bytes on their way to the file
    io_buffer pixels;    // the run's output's buffer while it takes pixels
    byte_output words;   // for png, during the samples: takes them as words, high byte first
    png_writer png;
    pixel_carry carry;  // a pixel that came in pieces
    bool began = false;
};

/// True when this build can write `format`.
bool format_built_in(image_format format);

/// Has the memory that does not depend on the dimensions, before the output
/// is touched: PNG compression at `png_level` on `threads` threads (0: on
/// the calling one), with the kernels of `cpu`. False when it cannot be had.
bool prepare_image_output(image_output &image, image_format format, int png_level, unsigned threads,
                          cpu_features cpu);

/// Writes the format's header to `out`, after which `out` takes the
/// pixels: the top row first, or with `bottom_up` (which only a format
/// that says_row_order takes) the bottom row first. False when the memory
/// for them cannot be had; nothing is written then.
bool begin_image(image_output &image, byte_output &out, std::uint16_t rows, std::uint16_t columns,
                 bool bottom_up = false);

/// Hands the image's last pixels in `out` on to be compressed, without
/// waiting for them: several images then compress their ends at once. No
/// pixel may follow; end_image ends the image.
void hand_on_image_rest(image_output &image, byte_output &out);

/// Once begun, the output that writes the file where this writer stands
/// between the records and it; null where the records' output writes the
/// file itself (a TGA).
byte_output *image_file_output(image_output &image);

/// Once begun, an output that takes the samples straight as words, high
/// byte first, in order, beside the records (drained, never buffered:
/// with drain_direct), where this writer has one (a PNG's rows are made of
/// them); null where it has not.
byte_output *image_words_output(image_output &image);

/// Ends the image: after it `out` is the file's output again, with every
/// byte written and the first error in `error`. The memory that
/// prepare_image_output had stays, for another image to begin.
void end_image(image_output &image, byte_output &out);

/// Ends the image as end_image does, and lets the compression's memory go.
void finish_image(image_output &image, byte_output &out);
