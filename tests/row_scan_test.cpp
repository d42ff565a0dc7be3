// The first scan of a grid read from its last row up: each row's first
// cell where the value reader, reading the text in order, finds it, and the
// line it stands on, whatever blocks the text comes in.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "text/row_scan.h"
#include "text/value_samples.h"

namespace {

struct scan_case {
    const char *name;
    std::string text;
    std::uint16_t rows, columns;
    bool decimal_comma = false;
};

void PrintTo(const scan_case &c, std::ostream *os) { *os << c.name; }

struct marks {
    std::vector<std::uint64_t> starts, lines;
    std::uint64_t end = 0;
};

// Where the value reader begins each row's first cell, reading in order.
marks read_in_order(const scan_case &c)
{
    // The whole text at hand at once, with the look-behind the quick
    // reader may load before it.
    const std::string padded = std::string(input_lookbehind_min, ' ') + c.text;
    byte_input in;
    view_bytes(in, reinterpret_cast<const unsigned char *>(padded.data()) + input_lookbehind_min, c.text.size());
    value_rules rules;
    rules.decimal_comma = c.decimal_comma;
    value_cells cells(rules);
    marks m;
    for (std::uint64_t k = 0; k < std::uint64_t(c.rows) * c.columns; ++k) {
        skip_whitespace(in);
        if (!has_byte(in))
            break;
        const std::uint64_t at = std::uint64_t(in.pos - in.begin);
        if (k % c.columns == 0) {
            m.starts.push_back(at);
            m.lines.push_back(current_line(in) - 1);
        }
        std::uint16_t sample = 0;
        unsigned char stray = 0;
        EXPECT_NE(int(cells.read(in, sample, stray)), int(read_result::stray)) << "cell " << k;
        m.end = std::uint64_t(in.pos - in.begin);
    }
    if (m.starts.size() < c.rows)
        m.end = c.text.size();
    return m;
}

marks scanned(const scan_case &c, std::size_t block)
{
    std::vector<std::uint64_t> starts(c.rows), lines(c.rows);
    row_scan s;
    s.rows = c.rows;
    s.columns = c.columns;
    s.decimal_comma = c.decimal_comma;
    s.starts = starts.data();
    s.lines = lines.data();
    const auto *text = reinterpret_cast<const unsigned char *>(c.text.data());
    std::size_t at = 0;
    bool going = true;
    while (going && at < c.text.size()) {
        const std::size_t n = std::min(block, c.text.size() - at);
        going = scan_rows(s, text + at, text + at + n, at);
        at += n;
    }
    if (going)
        end_row_scan(s, c.text.size());
    marks m;
    m.starts.assign(starts.begin(), starts.begin() + s.rows_found);
    m.lines.assign(lines.begin(), lines.begin() + s.rows_found);
    m.end = s.end;
    return m;
}

class row_scan_of : public testing::TestWithParam<scan_case> {};

TEST_P(row_scan_of, finds_each_row_where_the_reader_does)
{
    const scan_case &c = GetParam();
    const marks want = read_in_order(c);
    for (const std::size_t block : {std::size_t(1), std::size_t(2), std::size_t(5), c.text.size()}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        const marks got = scanned(c, block);
        EXPECT_EQ(got.starts, want.starts);
        EXPECT_EQ(got.lines, want.lines);
        EXPECT_EQ(got.end, want.end);
    }
}

INSTANTIATE_TEST_SUITE_P(
    row_scan, row_scan_of,
    testing::Values(
        scan_case{"decimals", "1.5 2 -3\n4 .5 6.\n", 2, 3},
        scan_case{"rows_across_lines", "  1 2\r\n3\r\n\r\n4 5\t6\n7 8 9\n", 3, 3},
        scan_case{"the_last_cell_at_the_end", "1 2\n3 4", 2, 2},
        scan_case{"more_after_the_grid", "1 2\n3 4\n5 6 7\n", 2, 2},
        // Words that hold more than one cell, split where the reader splits
        // them, a row beginning inside one.
        scan_case{"signs_start_cells", "1 2+3\n4-5 6\n", 2, 3},
        scan_case{"a_sign_alone_costs_a_cell", "1 - 2\n3 4 5\n", 2, 3},
        scan_case{"a_second_point", "1.2.3 4\n5 6 7\n", 2, 3},
        scan_case{"an_exponent_then_a_sign", "1e5-3 2 3 4+5 6\n", 2, 3},
        scan_case{"a_row_begins_inside_a_word", "1 2 3+4 5 6\n", 2, 3},
        scan_case{"nan_and_inf", "nan -inf 1e5\n2E-1 +3 NaN(x)\n", 2, 3},
        scan_case{"decimal_commas", "1,2,3 4 5\n6 7,5 8\n", 2, 3, true},
        // A text that ends early: the rows found, and its end.
        scan_case{"short", "1 2 3\n4", 3, 3},
        scan_case{"empty", "  \n", 2, 2}),
    [](const testing::TestParamInfo<scan_case> &info) { return std::string(info.param.name); });

TEST(row_scan, stops_at_the_end_of_text_byte)
{
    const scan_case c{"", "1 2\n3 \x1a 4 5\n", 3, 2};
    const marks got = scanned(c, 3);
    EXPECT_EQ(got.starts, (std::vector<std::uint64_t>{0, 4}));
    EXPECT_EQ(got.end, 6u);
}

}  // namespace
