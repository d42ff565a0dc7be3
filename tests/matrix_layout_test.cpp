// A matrix's first row and its count of rows (text/matrix_layout.h), read
// whole and a byte at a time: the column count, the kind of separator and
// whether the numbers are whole, from the first line that holds anything.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "text/matrix_layout.h"

namespace {

struct layout_case {
    const char *name;
    std::string text;
    // 0 when no line holds anything.
    std::uint64_t columns;
    // A space stands for tabs too, and is also what a text without a row gives.
    unsigned char separator;
    // Goes by how the numbers are written, not by their value: 1.000000000000000000e+00 counts as
    // decimal, and so does nan.
    bool decimal;
    // The first row's line, counted from 1 with the blank lines before it, or 0 when there is no
    // row.
    std::uint64_t line;
};

void PrintTo(const layout_case &c, std::ostream *os) { *os << c.name; }

class first_row : public ::testing::TestWithParam<layout_case> {};

// The pointer is good only while the string lives and is unchanged.
const unsigned char *bytes(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// The scan is fed as a reader would feed it, piece after piece with its state kept in between, and
// must give the same layout for each piece size. The first size is longer than the text, so it
// goes in whole.
TEST_P(first_row, sets_the_layout)
{
    const layout_case &c = GetParam();
    for (std::size_t piece : {c.text.size() + 1, std::size_t(1), std::size_t(3)}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        matrix_scan scan;
        std::size_t at = 0;
        while (at < c.text.size() && !scan.done) {
            const std::size_t n = std::min(piece, c.text.size() - at);
            const std::size_t taken = scan_matrix_start(scan, bytes(c.text) + at, bytes(c.text) + at + n);
            // A scan may leave bytes of a piece only once it is done. Otherwise the loop would
            // offer them again, and forever if none were taken.
            ASSERT_TRUE(taken == n || scan.done);
            at += taken;
        }
        // Asked for after the last piece, so a row that ends with the text and not with a line
        // feed counts as well: "1 2 3" has 3 columns.
        const matrix_layout m = layout_of(scan);
        EXPECT_EQ(m.columns, c.columns);
        EXPECT_EQ(m.separator, c.separator);
        EXPECT_EQ(m.decimal, c.decimal);
        EXPECT_EQ(m.line, c.line);
        // The scan stops after the first row's line feed, and no further.
        const std::size_t feed = c.text.find('\n', c.text.find_first_not_of(" \t\r\v\f\n"));
        // In "\n \r\n\t\n7 8\n" the 7 is at offset 6 and its line feed at 9, so the scan must stop
        // at 10. Texts without a row, or whose row has no line feed, have no such place to check.
        if (c.columns > 0 && feed != std::string::npos) {
            EXPECT_EQ(at, feed + 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    matrix, first_row,
    ::testing::Values(
        // separators
        layout_case{"spaces", "1 2 3\n4 5 6\n", 3, ' ', false, 1},
        layout_case{"tabs_and_CR_LF", "1\t2\t3\r\n", 3, ' ', false, 1},
        layout_case{"commas", "1,2,3\n", 3, ',', false, 1},
        layout_case{"commas_with_spaces", "1, 2 ,  3\n", 3, ',', false, 1},
        layout_case{"trailing_comma", "1,2,3,\n", 3, ',', false, 1},
        layout_case{"semicolons", "1;2;3;\r\n", 3, ';', false, 1},
        layout_case{"a_semicolon_makes_commas_decimal", "1;2,5;3\n", 3, ';', true, 1},
        layout_case{"an_empty_cell_is_no_column", "1,,2\n", 2, ',', false, 1},
        // whole numbers or not
        layout_case{"signs_and_zeros_are_whole", "-1 +2 003\n", 3, ' ', false, 1},
        layout_case{"numpy_default", "1.000000000000000000e+00 2.500000000000000000e+00\n", 2, ' ', true, 1},
        layout_case{"a_point", "1 2.5 3\n", 3, ' ', true, 1},
        layout_case{"nan", "nan 1\n", 2, ' ', true, 1},
        // where the first row is
        layout_case{"after_blank_lines", "\n \r\n\t\n7 8\n", 2, ' ', false, 4},
        layout_case{"without_a_line_feed", "1 2 3", 3, ' ', false, 1},
        layout_case{"no_row", " \n\t\r\n", 0, ' ', false, 0},
        layout_case{"empty", "", 0, ' ', false, 0}));

// Rows are counted in two ways that must agree: in order with one running count, and in separate
// stretches joined afterwards.
TEST(matrix, rows_are_lines_that_hold_anything)
{
    const struct {
        std::string text;
        std::uint64_t rows;
    } cases[] = {
        {"1 2\n3 4\n", 2},   {"1 2\n3 4", 2},           {"\n\n1\n \t\r\n2\n\n", 2},
        {"x\n", 1},          {" \n \n", 0},             {"", 0},
        {"1\r\n2\r\n", 2},   {"1\n \t 2 \n \n", 2},   {"12 34\n  \n\n 56 7", 2},
    };
    for (const auto &c : cases) {
        for (std::size_t piece : {c.text.size() + 1, std::size_t(1), std::size_t(2)}) {
            SCOPED_TRACE("'" + c.text + "' in pieces of " + std::to_string(piece));
            row_count count;
            for (std::size_t at = 0; at < c.text.size(); at += piece)
                count_rows(count, bytes(c.text) + at, bytes(c.text) + std::min(at + piece, c.text.size()));
            // Adds the last line when it holds something but has no line feed, as in "1 2\n3 4",
            // which has 2 rows.
            EXPECT_EQ(count_last_row(count), c.rows);
        }
        // Cut in three stretches anywhere, each counted on its own.
        for (std::size_t i = 0; i <= c.text.size(); ++i) {
            // Starting j at i lets stretches be empty, at the ends and in the middle; an empty one
            // must leave the count as it was.
            for (std::size_t j = i; j <= c.text.size(); ++j) {
                SCOPED_TRACE("'" + c.text + "' in stretches cut at " + std::to_string(i) + " and " +
                             std::to_string(j));
                row_count whole;
                for (const auto &[from, to] : {std::pair(std::size_t(0), i), std::pair(i, j),
                                               std::pair(j, c.text.size())}) {
                    row_stretch stretch;
                    count_stretch(stretch, bytes(c.text) + from, bytes(c.text) + to);
                    // Joined from left to right, since a row may lie across a cut: "12 34\n" cut
                    // after the 1 has something in both parts, yet is one row.
                    whole = join_stretch(whole, stretch);
                }
                EXPECT_EQ(count_last_row(whole), c.rows);
            }
        }
    }
}

}  // namespace
