// The tile writer: every tile is the image its format's writer makes of
// the tile's window of the whole image, neighbours sharing their edge
// column and row, however the records are cut on their way in; the tile
// sizes that divide and those that do not.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/pixel_record.h"
#include "image/image_output.h"
#include "image/tga_writer.h"
#include "image/tile_writer.h"
#include "memory_source.h"

namespace {

// The record of the sample at (row, column): every one differs from its
// neighbours in both bytes, so that a window one off cannot pass.
std::string record_at(unsigned row, unsigned column)
{
    const unsigned s = (row * 40503u + column * 2654435u + 7u) % 65536u;
    return std::string{char(0), char(s & 0xFF), char(s >> 8)};
}

std::string records_of(unsigned row0, unsigned column0, unsigned rows, unsigned columns)
{
    std::string p;
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c)
            p += record_at(row0 + r, column0 + c);
    return p;
}

// What the format's own writer makes of `records`, rows x columns.
std::string image_of(image_format format, const std::string &records, std::uint16_t rows, std::uint16_t columns,
                     bool footer)
{
    std::string image;
    byte_output out;
    init_output(out, append_to_string, &image, 1000);
    image_output writer;
    EXPECT_TRUE(prepare_image_output(writer, format, 1, 0, built_in_features()));
    EXPECT_TRUE(begin_image(writer, out, rows, columns));
    flush_output(out);
    drain_direct(out, reinterpret_cast<const unsigned char *>(records.data()), records.size());
    finish_image(writer, out);
    if (footer)
        write_footer(out);
    flush_output(out);
    return image;
}

struct tiled {
    std::vector<std::string> files;  // row by row of tiles
    unsigned across = 1;
};

void *file_of(void *context, unsigned x, unsigned y)
{
    tiled &t = *static_cast<tiled *>(context);
    return &t.files[y * t.across + x];
}

struct tile_case {
    const char *name;
    std::uint16_t rows, columns;
    unsigned across, down;
};

void PrintTo(const tile_case &c, std::ostream *os)
{
    *os << c.name << ": " << c.rows << " x " << c.columns << " in " << c.across << " x " << c.down;
}

const tile_case tile_cases[] = {
    {"2 x 2", 9, 7, 2, 2},
    {"across only", 5, 13, 4, 1},
    {"down only", 13, 5, 1, 4},
    {"one tile", 6, 4, 1, 1},
    {"tiles of two samples", 4, 5, 4, 3},
    {"one column, tiles down", 7, 1, 1, 3},
    {"one row, tiles across", 1, 7, 3, 1},
    // Rows that fill a PNG group alone, and bands of many groups.
    {"rows of one group each, bands of many", 41, 45001, 2, 2},
};

class tile_writer_test : public ::testing::TestWithParam<tile_case> {};

TEST_P(tile_writer_test, every_tile_is_its_window)
{
    const tile_case &c = GetParam();
    std::vector<image_format> formats = {image_format::tga, image_format::raw};
    if (png_built_in())
        formats.push_back(image_format::png);
    const std::uint16_t tile_rows = tile_extent(c.rows, c.down), tile_columns = tile_extent(c.columns, c.across);
    ASSERT_GT(tile_rows, 0);
    ASSERT_GT(tile_columns, 0);
    const std::string whole = records_of(0, 0, c.rows, c.columns);
    for (image_format format : formats) {
        for (std::size_t piece : {std::size_t(1), std::size_t(4), std::size_t(100000)}) {
            if (piece == 1 && whole.size() > 100000)
                continue;
            const bool footer = format == image_format::tga;
            SCOPED_TRACE("format " + std::to_string(int(format)) + ", pieces of " + std::to_string(piece));
            tiled got;
            got.across = c.across;
            got.files.resize(c.across * c.down);
            tile_writer writer;
            ASSERT_TRUE(prepare_tiles(writer, format, 1, format == image_format::png ? 3 : 0, built_in_features(),
                                      c.across, c.down, footer));
            byte_output out;
            init_output(out, append_to_string, nullptr, 1000);
            ASSERT_TRUE(begin_tiles(writer, out, c.rows, c.columns, {append_to_string, file_of, &got}));
            for (std::size_t k = 0; k < whole.size(); k += piece)
                drain_direct(out, reinterpret_cast<const unsigned char *>(whole.data()) + k,
                             std::min(piece, whole.size() - k));
            finish_tiles(writer, out);
            release_tiles(writer);
            EXPECT_EQ(out.error, 0);
            std::uint64_t bytes = 0;
            for (unsigned y = 0; y < c.down; ++y) {
                for (unsigned x = 0; x < c.across; ++x) {
                    const std::string window =
                        records_of(y * (tile_rows - 1u), x * (tile_columns - 1u), tile_rows, tile_columns);
                    const std::string &file = got.files[y * c.across + x];
                    EXPECT_TRUE(file == image_of(format, window, tile_rows, tile_columns, footer))
                        << "tile x" << x << " y" << y << " of " << file.size() << " bytes";
                    bytes += file.size();
                }
            }
            EXPECT_EQ(writer.written, bytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(shapes, tile_writer_test, ::testing::ValuesIn(tile_cases));

TEST(tile_extent, takes_the_sizes_that_share_edges_alone)
{
    EXPECT_EQ(tile_extent(8129, 2), 4065);
    EXPECT_EQ(tile_extent(8129, 4), 2033);
    EXPECT_EQ(tile_extent(4033, 1), 4033);
    EXPECT_EQ(tile_extent(1, 1), 1);
    EXPECT_EQ(tile_extent(3, 2), 2);
    EXPECT_EQ(tile_extent(8130, 2), 0);  // 8129 spans do not halve
    EXPECT_EQ(tile_extent(1, 2), 0);     // no room for two tiles
    EXPECT_EQ(tile_extent(2, 2), 0);
    EXPECT_EQ(tile_extent(65535, 2), 32768);
}

}  // namespace
