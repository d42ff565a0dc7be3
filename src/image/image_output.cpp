/*
 * Routes pixel records either straight to the file or through a conversion into raw words or PNG
 * rows. For the converted formats, begin_image moves the file's output into the image and turns
 * the caller's output into a pixel sink that drains back here; end_image undoes the exchange.
 * Preparation must come first, since it provides the pixel buffer and the PNG compressors that
 * each image reuses.
 */
#include "image/image_output.h"

#include <cerrno>
#include <utility>

#include "common/pixel_record.h"
#include "image/tga_writer.h"
#include "image/whole_pixels.h"

namespace {

// Large enough that a drain costs little per pixel, small beside the
// file's own buffer; whole pixels.
constexpr std::size_t pixel_buffer_size = std::size_t(pixel_size) << 14;

void take_raw(image_output &image, const unsigned char *pixels, std::size_t count)
{
    byte_output &file = image.file;
    while (count > 0 && file.error == 0) {
        std::size_t room = std::size_t(file.limit - file.pos) / sample_bytes;
        // Less than one sample's room counts as none. After the flush the loop tests the error
        // again, so a failed file ends it.
        if (room == 0) {
            flush_output(file);
            continue;
        }
        const std::size_t n = count < room ? count : room;
        store_words(pixels, n, file.pos);
        file.pos += n * sample_bytes;
        pixels += n * pixel_size;
        count -= n;
    }
}

void take_pixels(image_output &image, const unsigned char *pixels, std::size_t count)
{
    if (image.format == image_format::raw)
        take_raw(image, pixels, count);
    else
        add_png_pixels(image.png, pixels, count);
}

// The run's output drains here during the samples.
int drain_pixels(void *sink, const unsigned char *src, std::size_t len)
{
    image_output &image = *static_cast<image_output *>(sink);
    take_whole_pixels(image.carry, src, len,
                      [&](const unsigned char *pixels, std::size_t count) { take_pixels(image, pixels, count); });
    // The file's error goes back through the sink's result, since the caller sees only its own
    // output.
    return image.file.error;
}

int drain_words(void *sink, const unsigned char *src, std::size_t len)
{
    image_output &image = *static_cast<image_output *>(sink);
    add_png_words(image.png, src, len / sample_bytes);
    return image.file.error;
}

}  // namespace

bool format_built_in(image_format format) { return format != image_format::png || png_built_in(); }

bool prepare_image_output(image_output &image, image_format format, int png_level, unsigned threads,
                          cpu_features cpu)
{
    image.format = format;
    if (format == image_format::tga)
        return true;
    if (!allocate_buffer(image.pixels, pixel_buffer_size))
        return false;
    if (format != image_format::png)
        return true;
    // The words output keeps the address of `image`, which must therefore stay where it is from
    // here on.
    return init_output(image.words, drain_words, &image, sample_bytes) &&
           reserve_png(image.png, png_level, threads, cpu);
}

bool begin_image(image_output &image, byte_output &out, std::uint16_t rows, std::uint16_t columns, bool bottom_up)
{
    if (image.format == image_format::tga) {
        write_header(out, rows, columns, bottom_up);
        return true;
    }
    image.file = std::move(out);
    // begin_png keeps a pointer to the file output, so the move into image.file comes first and is
    // undone on failure.
    if (image.format == image_format::png && !begin_png(image.png, image.file, rows, columns)) {
        out = std::move(image.file);
        return false;
    }
    image.began = true;
    out.storage.swap(image.pixels);
    init_output(out, drain_pixels, &image, out.storage.size);
    return true;
}

byte_output *image_file_output(image_output &image) { return image.began ? &image.file : nullptr; }

byte_output *image_words_output(image_output &image)
{
    return image.began && image.format == image_format::png ? &image.words : nullptr;
}

void hand_on_image_rest(image_output &image, byte_output &out)
{
    if (image.format != image_format::png || !image.began)
        return;
    // Pixels still buffered in `out` must reach the PNG rows before the last group is handed on.
    flush_output(out);
    hand_on_png_rest(image.png);
}

void end_image(image_output &image, byte_output &out)
{
    if (!image.began)
        return;
    flush_output(out);
    // finish_png runs even after an error, to stop the threads; EIO is set only where no earlier
    // error stands.
    if (image.format == image_format::png && !finish_png(image.png, out.error != 0) && image.file.error == 0)
        image.file.error = EIO;
    // The pixel buffer is taken back before `out` is overwritten, so the next image can use it.
    image.pixels.swap(out.storage);
    out = std::move(image.file);
    image.carry = pixel_carry{};
    image.began = false;
}

void finish_image(image_output &image, byte_output &out)
{
    end_image(image, out);
    if (image.format == image_format::png)
        release_png(image.png);
}
