// The start of the text: looking ahead across the blocks a source hands
// out, the byte order mark, and whether a grid header comes first. Each
// case runs with blocks of one byte and up, and through the chunk ring with
// chunks as small as a few bytes, so that every decision meets a block
// edge at every place.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "convert/chunk_ring.h"
#include "convert_through_ring.h"
#include "text/grid_header.h"
#include "memory_source.h"
#include "text/sample_reader.h"
#include "text/text_start.h"

namespace {

// Calls `check` with an input over `text` for every way of reading it.
void for_every_source(const std::string &text, const std::function<void(byte_input &)> &check)
{
    for (std::size_t piece = 1; piece <= 7; ++piece) {
        SCOPED_TRACE("blocks of " + std::to_string(piece));
        memory_source source{reinterpret_cast<const unsigned char *>(text.data()), text.size(), piece};
        byte_input in;
        init_input(in, fill_from_memory, &source, 64);
        check(in);
    }
    for (std::size_t capacity = 1; capacity <= 7; ++capacity) {
        SCOPED_TRACE("ring chunks of " + std::to_string(capacity));
        int fd = text_in_memory_file(text);
        chunk_ring ring;
        ASSERT_TRUE(reserve_ring(ring, 3, capacity));
        ASSERT_TRUE(start_ring(ring, fd));
        ring_cursor cursor;
        cursor.ring = &ring;
        byte_input in;
        init_input_exchanging(in, exchange_from_ring, &cursor, 64);
        check(in);
        stop_ring(ring);
        close(fd);
    }
}

std::string at_hand(const byte_input &in, std::size_t n)
{
    return std::string(reinterpret_cast<const char *>(in.pos), n);
}

TEST(look_ahead, joins_blocks_and_keeps_the_line_count)
{
    for_every_source("\n \n\tnrows 7\n8", [](byte_input &in) {
        skip_whitespace(in);
        ASSERT_EQ(look_ahead(in, 6), 6u);
        EXPECT_EQ(at_hand(in, 6), "nrows ");
        EXPECT_EQ(current_line(in), 3u);
        in.pos += 6;
        std::uint16_t value = 0;
        bool in_range;
        ASSERT_EQ(read_number_exact(in, value, in_range), read_result::ok);
        EXPECT_EQ(value, 7);
        // The line feed carried into the next block is counted once.
        ASSERT_EQ(look_ahead(in, 2), 2u);
        EXPECT_EQ(at_hand(in, 2), "\n8");
        skip_whitespace(in);
        EXPECT_EQ(current_line(in), 4u);
        // Asked for more than is left, it gives what there is and loses none.
        ASSERT_EQ(look_ahead(in, 32), 1u);
        EXPECT_EQ(at_hand(in, 1), "8");
        EXPECT_EQ(look_ahead(in, 2), 1u);
        EXPECT_EQ(current_line(in), 4u);
    });
}

TEST(look_ahead, stops_at_ctrl_z)
{
    for_every_source("abc\x1a" "def", [](byte_input &in) {
        ASSERT_EQ(look_ahead(in, 8), 3u);
        EXPECT_EQ(at_hand(in, 3), "abc");
    });
}

TEST(byte_order_mark, is_skipped_only_whole_and_only_at_the_start)
{
    const struct {
        const char *text;
        const char *after;
    } cases[] = {
        {"\xEF\xBB\xBF" "2 3", "2 3"},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB" "2 3", "\xEF\xBB" "2 3"},
        {"2 \xEF\xBB\xBF", "2 \xEF\xBB\xBF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        for_every_source(c.text, [&](byte_input &in) {
            skip_byte_order_mark(in);
            const std::size_t n = std::strlen(c.after);
            ASSERT_EQ(look_ahead(in, n + 1), n);
            EXPECT_EQ(at_hand(in, n), c.after);
        });
    }
}

TEST(grid_header_decision, does_not_depend_on_where_a_read_ends)
{
    const grid_layout esri = grid_layout::esri, grass = grid_layout::grass, xyz = grid_layout::xyz,
                      none = grid_layout::none;
    const struct {
        const char *text;
        grid_layout layout;
    } cases[] = {
        {"ncols 3\n", esri},     {"\n\n  NROWS\t3", esri}, {"nCoLs\n3", esri},
        {"ncols", none},         {"ncolsx 3", none},       {"ncol 3", none},
        {"3 ncols 4", none},     {"nrow", none},           {"", none},
        {"north: 3\n", grass},   {"COLS:", grass},         {"  null:*", grass},
        {"north 3", none},       {"rows: 2", grass},       {"row: 2", none},
        {"north:3", grass},      {"northing: 3", none},    {"cols :", none},
        // XYZ points: a header naming a column, commas, a point or an
        // exponent in x or y; never a plain text's dimensions.
        {"x y z\n", xyz},        {"X,Y,Z", xyz},           {"Lon\tLat\tHeight", xyz},
        {"0.5 1 2", xyz},        {"1 -2.5 3", xyz},        {"1e3 0 4", xyz},
        {"1,2,3", xyz},          {"1 ; 2;3", xyz},         {"1,2", none},
        {"3 ,", none},           {"2 3\n1 2 3", none},     {"nan 1 2", none},
        {"depth x", none},       {"1 2 3\n4 2 5\n", none}, {"2 3\n4.5", none},
        {"2.5 3\n1 2 3", none},  {"0.5,1\n", none},        {"0.5 1 x", xyz},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        for_every_source(c.text, [&](byte_input &in) { EXPECT_EQ(int(header_layout(in)), int(c.layout)); });
    }
}

TEST(grid_header_decision, two_points_of_a_row_in_the_lines_of_a_file)
{
    const struct {
        const char *text;
        bool points;
    } cases[] = {
        {"500015 4000045 749.5\n500045 4000045 750\n", true},
        {"0 3 1\r\n1 3 2\r\n", true},
        {"0 3 1\n0 3 2\n", false},   // the same x twice
        {"0 3 1\n1 4 2\n", false},   // another y: a new row after one point
        {"2 3 1\n4 3 5 6\n", false}, // four numbers on the second line
        {"0 3 1\n1 3 2", false},      // the second line not ended
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string padded = std::string(input_lookbehind_min, ' ') + c.text;
        byte_input in;
        view_bytes(in, reinterpret_cast<const unsigned char *>(padded.data()) + input_lookbehind_min,
                   std::strlen(c.text));
        EXPECT_EQ(header_layout(in, true) == grid_layout::xyz, c.points);
    }
}

}  // namespace
