// The format writers behind the run's output: the same pixels give the same
// image however the output hands them on, in whole buffers, in pieces cut
// inside a pixel, or straight from a converted chunk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pixel_record.h"
#include "image/image_output.h"
#include "memory_source.h"

namespace {

// Pixel records, of samples that differ from row to row and byte to byte.
std::string pixels_of(std::size_t count)
{
    std::string p;
    for (std::size_t k = 0; k < count; ++k) {
        const unsigned s = unsigned(k * 40503u % 65536u);
        p += char(0);
        p += char(s & 0xFF);
        p += char(s >> 8);
    }
    return p;
}

// The image of rows x columns, its pixels handed on in pieces of `piece`
// bytes (0: through the output's own buffer, one pixel at a time).
std::string image_of(image_format format, std::uint16_t rows, std::uint16_t columns, std::size_t piece,
                     unsigned threads)
{
    std::string image;
    byte_output out;
    init_output(out, append_to_string, &image, 1000);
    image_output writer;
    EXPECT_TRUE(prepare_image_output(writer, format, 1, threads, built_in_features()));
    EXPECT_TRUE(begin_image(writer, out, rows, columns));
    const std::string p = pixels_of(std::size_t(rows) * columns);
    const auto *bytes = reinterpret_cast<const unsigned char *>(p.data());
    if (piece == 0) {
        for (std::size_t k = 0; k < p.size(); k += pixel_size)
            write_pixel(out, std::uint16_t(bytes[k + 1] | bytes[k + 2] << 8));
    } else {
        flush_output(out);
        for (std::size_t k = 0; k < p.size(); k += piece)
            drain_direct(out, bytes + k, std::min(piece, p.size() - k));
    }
    finish_image(writer, out);
    flush_output(out);
    EXPECT_EQ(out.error, 0);
    EXPECT_EQ(out.written, image.size());
    return image;
}

TEST(image_output, pieces_cut_anywhere_give_the_same_image)
{
    std::vector<image_format> formats = {image_format::raw};
    if (png_built_in())
        formats.push_back(image_format::png);
    for (image_format format : formats) {
        for (unsigned threads : {0u, 3u}) {
            SCOPED_TRACE(std::string(format == image_format::png ? "png" : "raw") + ", " + std::to_string(threads) +
                         " threads");
            const std::string whole = image_of(format, 37, 301, 0, threads);
            for (std::size_t piece : {1u, 2u, 4u, 3000u, 100000u})
                EXPECT_TRUE(image_of(format, 37, 301, piece, threads) == whole) << "pieces of " << piece;
        }
    }
}

}  // namespace
