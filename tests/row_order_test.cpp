// Rows that come bottom up, put top row first: placed at their offsets as
// they are written, and read from the last up from a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "convert_through_ring.h"
#include "convert/placed_rows.h"
#include "convert/rows_backwards.h"
#include "memory_source.h"
#include "platform/platform.h"
#include "text/value_samples.h"

namespace {

std::string file_bytes(int fd)
{
    std::string bytes;
    char block[4096];
    for (off_t at = 0;; at += off_t(sizeof block)) {
        const ssize_t n = pread(fd, block, sizeof block, at);
        if (n <= 0)
            break;
        bytes.append(block, std::size_t(n));
    }
    return bytes;
}

TEST(placed_rows, every_row_lands_at_its_place_from_the_top_however_the_bytes_come)
{
    // A head, four rows of five bytes, bottom row first, and a tail.
    const std::string made = "HH" "aaaaa" "bbbbb" "ccccc" "ddddd" "TTT";
    const std::string want = "HH" "ddddd" "ccccc" "bbbbb" "aaaaa" "TTT";
    for (const std::size_t piece : {1u, 3u, 5u, 7u, 10u, 12u, 22u, 25u}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const int fd = memfd_create("quarnel-placed", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        placed_rows p;
        p.fd = fd;
        p.image = image_rows{2, 5, 4};
        ASSERT_TRUE(reserve_placed_rows(p));
        for (std::size_t at = 0; at < made.size(); at += piece) {
            const std::size_t n = std::min(piece, made.size() - at);
            ASSERT_EQ(drain_to_placed_rows(&p, reinterpret_cast<const unsigned char *>(made.data()) + at, n), 0);
        }
        EXPECT_EQ(file_bytes(fd), want);
        close(fd);
    }
}

struct backwards_run {
    std::string image;
    input_fault fault;
    value_report report;
    std::uint64_t left_at = 0;  // the input's position after it
};

// The rows of `text`, `rows` x `columns` cells bottom row first, read from
// the last up through an input of `capacity` bytes.
backwards_run read_backwards(const std::string &text, std::uint16_t rows, std::uint16_t columns,
                             std::size_t capacity)
{
    backwards_run run;
    const int fd = text_in_memory_file(text);
    row_marks marks;
    EXPECT_TRUE(reserve_row_marks(marks, rows));
    byte_input in;
    init_input(in, fill_from_fd, nullptr, capacity);
    byte_output out;
    init_output(out, append_to_string, &run.image, 64);
    value_cells cells{value_rules{}};
    EXPECT_TRUE(mark_rows(fd, 0, 0, in, rows, columns, cells, marks));
    convert_rows_backwards(fd, marks, in, out, rows, columns, cells, run.fault, nullptr);
    flush_output(out);
    EXPECT_EQ(in.error, 0);
    run.report = cells.counted;
    file_offset(fd, run.left_at);
    close(fd);
    return run;
}

// The same rows top row first, read in order.
backwards_run read_in_order(const std::string &text, std::uint16_t rows, std::uint16_t columns)
{
    backwards_run run;
    memory_source source{reinterpret_cast<const unsigned char *>(text.data()), text.size(), 3};
    byte_input in;
    init_input(in, fill_from_memory, &source, 16);
    byte_output out;
    init_output(out, append_to_string, &run.image, 64);
    value_cells cells{value_rules{}};
    convert_cells(in, out, rows, columns, cells, run.fault, nullptr);
    flush_output(out);
    run.report = cells.counted;
    return run;
}

TEST(rows_backwards, read_from_the_last_row_up_as_the_rows_turned_round_are_in_order)
{
    const std::vector<std::string> rows = {"1.5 2 -3", "4 +5\r\n\t6", "7e0 8 9.25", "10 11 1e6"};
    std::string bottom_up, top_down;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        bottom_up += rows[k] + "\n";
        top_down += rows[rows.size() - 1 - k] + "\n";
    }
    const backwards_run want = read_in_order(top_down, 4, 3);
    for (const std::size_t capacity : {1u, 4u, 9u, 4096u}) {
        SCOPED_TRACE("an input of " + std::to_string(capacity) + " bytes");
        const backwards_run got = read_backwards(bottom_up, 4, 3, capacity);
        EXPECT_EQ(got.image, want.image);
        EXPECT_EQ(int(got.fault.kind), int(fault_kind::none));
        EXPECT_EQ(got.report.above, 1u);
        EXPECT_EQ(got.report.below, 1u);
        EXPECT_EQ(got.left_at, bottom_up.size() - 1) << "just past the grid's last cell";
    }
}

TEST(rows_backwards, a_fault_fills_the_rest_of_its_row_alone)
{
    // Bottom row first: the image is 7 8 9 / 4 x 6 / 1 2 3.
    const backwards_run got = read_backwards("1 2 3\n4 x 6\n7 8 9\n", 3, 3, 5);
    const backwards_run want = read_in_order("7 8 9 4 4 4 1 2 3", 3, 3);
    EXPECT_EQ(got.image, want.image);
    EXPECT_EQ(int(got.fault.kind), int(fault_kind::stray));
    EXPECT_EQ(got.fault.sample, 5u);
    EXPECT_EQ(got.fault.line, 2u);
    EXPECT_EQ(got.fault.substituted, 2u);
    EXPECT_EQ(got.fault.first_substituted, 5u);
}

TEST(rows_backwards, a_short_text_leaves_the_top_rows_to_be_filled)
{
    // Two of three rows: the missing one is the image's top row, read first,
    // with nothing before it.
    const backwards_run got = read_backwards("1 2\n3 4\n", 3, 2, 7);
    const backwards_run want = read_in_order("0 0 3 4 1 2", 3, 2);
    EXPECT_EQ(got.image, want.image);
    EXPECT_EQ(int(got.fault.kind), int(fault_kind::end));
    EXPECT_EQ(got.fault.sample, 1u);
    EXPECT_EQ(got.fault.substituted, 2u);
}

}  // namespace
