// The grid header read word by word: what each fault is, where it stands,
// and which key it names; a read error or a 0x1A inside the header told as
// what it is, not as a key it kept from view.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "text/grid_header.h"
#include "memory_source.h"

namespace {

const std::string rest = "xllcorner 0\nyllcorner 0\ncellsize 1\n";
const std::string grass_rest = "north: 20\nsouth: 0\neast: 30\nwest: 0\n";

// One faulty header and the fault it must give. The layout comes last and has a default, so that
// the ESRI cases can leave it out.
struct header_case {
    std::string text;
    header_problem problem;
    // Counted from 1. For a key that is missing it is the line on which the header ended.
    std::uint64_t line;
    // Never null: EXPECT_STREQ holds a null pointer and "" to be different, so a fault that names
    // no key must give "".
    const char *key;   // named by the fault, or ""
    std::string word;  // quoted by it, or ""
    grid_layout layout = grid_layout::esri;
};

// GoogleTest calls this to show the parameter. Line feeds become '|' and NULs '@', so "ncols
// 2\nnrows 0\n" shows as "ncols 2|nrows 0|" on one line; longer texts are cut at 40 bytes.
void PrintTo(const header_case &c, std::ostream *os)
{
    for (const char ch : c.text.substr(0, 40))
        *os << (ch == '\n' ? '|' : ch == '\0' ? '@' : ch);
}

// Texts with a NUL are built with an explicit length, since the constructor from a plain literal
// would stop at the NUL: 12 counts "ncols 2", the NUL, "999" and the line feed. The literal is
// split after \0 so that a digit such as the 5 is not read as part of the octal escape.
const header_case header_cases[] = {
    // Whole numbers in the header are digits alone.
    {"ncols 1e3\n", header_problem::not_a_dimension, 1, "ncols", "1e3"},
    {"ncols 3.0\n", header_problem::not_a_dimension, 1, "ncols", "3.0"},
    {"ncols +3\n", header_problem::not_a_dimension, 1, "ncols", "+3"},
    {"ncols 2\nnrows 0\n", header_problem::not_a_dimension, 2, "nrows", "0"},
    {"ncols 65536\n", header_problem::not_a_dimension, 1, "ncols", "65536"},
    // A NUL is a byte of its word, not its end.
    {std::string("ncols 2\0" "999\n", 12), header_problem::needs_number, 1, "ncols",
     std::string("2\0" "999", 5)},
    {std::string("ncols 2\nnrows 1\nxllcorner 0\0" "5\n", 29), header_problem::needs_number, 3, "xllcorner",
     std::string("0\0" "5", 3)},
    // One value per key, on its line.
    {"ncols 2 3\nnrows 1\n", header_problem::more_on_the_line, 1, "ncols", "3"},
    {"ncols 2\nnrows 1 \t\r\n" + rest + "NODATA_value -9999 -1\n", header_problem::more_on_the_line, 6,
     "NODATA_value", "-1"},
    {"ncols 2\nnrows\n1\n", header_problem::needs_number, 2, "nrows", ""},
    {"ncols 2\nnrows 1\nxllcorner nan\n", header_problem::needs_number, 3, "xllcorner", "nan"},
    // Words longer than any number.
    {"ncols 2\nnrows 1\nxllcorner 0." + std::string(79, '0') + "\n", header_problem::value_too_long, 3,
     "xllcorner", ""},
    {"ncols 2\nnrows 1\n" + std::string(81, 'k') + " 1\n", header_problem::key_too_long, 3, "", ""},
    {"ncols 2\nnrows 1\ncolour blue\n", header_problem::not_a_key, 3, "", "colour"},
    {"ncols 2\nnrows 1\nncols 2\n", header_problem::given_twice, 3, "ncols", ""},
    // The keys that must be there.
    {"ncols 2\n" + rest, header_problem::no_nrows, 5, "", ""},
    {"ncols 2\nnrows 1\nxllcorner 0\n", header_problem::no_y, 4, "", ""},
    // 0x1A ends the text: inside the header it is named, not a missing key.
    {"ncols 2\nnrows 1\n\x1a" + rest, header_problem::end_of_text_byte, 3, "", ""},
    {"ncols 2\nnrows 1\nxllcorner 0\nyllcor\x1a" "ner 0\n", header_problem::end_of_text_byte, 4, "", ""},
    // GRASS: its keys end in their colons, and all six edges and counts
    // must be there.
    {"north: 1\nsouth: 0\nrows: 2\n", header_problem::missing_key, 4, "east:", "", grid_layout::grass},
    {grass_rest + "rows: 2\n", header_problem::missing_key, 6, "cols:", "", grid_layout::grass},
    {"north: 1\nnorth: 2\n", header_problem::given_twice, 2, "north:", "", grid_layout::grass},
    {"north: 1\nnorth 2\n", header_problem::not_a_key, 2, "", "north", grid_layout::grass},
    {"north: 1\nncols: 2\n", header_problem::not_a_key, 2, "", "ncols:", grid_layout::grass},
    {"rows: 2.0\n", header_problem::not_a_dimension, 1, "rows:", "2.0", grid_layout::grass},
    {"cols: 0\n", header_problem::not_a_dimension, 1, "cols:", "0", grid_layout::grass},
    {"north: 45:30N 7\n", header_problem::more_on_the_line, 1, "north:", "7", grid_layout::grass},
    {"north: 45:N\n", header_problem::needs_number, 1, "north:", "45:N", grid_layout::grass},
    {"north: 45:30:15.5\n", header_problem::needs_number, 1, "north:", "45:30:15.5", grid_layout::grass},
    {"west: 120WE\n", header_problem::needs_number, 1, "west:", "120WE", grid_layout::grass},
    {"null: **\n", header_problem::needs_number, 1, "null:", "**", grid_layout::grass},
    {"multiplier: nan\n", header_problem::needs_number, 1, "multiplier:", "nan", grid_layout::grass},
    {"type: integer\n", header_problem::not_a_type, 1, "type:", "integer", grid_layout::grass},
    {"type:\nint\n", header_problem::needs_number, 1, "type:", "", grid_layout::grass},
};

class header_fault_of : public ::testing::TestWithParam<header_case> {};

// Each case goes through the same reader as a real header, and all four parts of the fault are
// compared: problem, line, key and word.
TEST_P(header_fault_of, names_the_fault_where_it_stands)
{
    const header_case &c = GetParam();
    // Three bytes per fill, so that every word crosses a buffer's edge.
    memory_source source{reinterpret_cast<const unsigned char *>(c.text.data()), c.text.size(), 3};
    byte_input in;
    ASSERT_TRUE(init_input(in, fill_from_memory, &source, 16));
    grid_header h;
    header_fault f;
    // EXPECT and not ASSERT, so that the fault's fields are still compared and shown when the
    // header is wrongly accepted.
    EXPECT_FALSE(read_grid_header(in, c.layout, h, f));
    EXPECT_EQ(int(f.problem), int(c.problem));
    EXPECT_EQ(f.line, c.line);
    EXPECT_STREQ(f.key, c.key);
    // Built from pointer and length, so that a NUL inside the word counts: "2\0999" must come back
    // as five bytes, not as "2".
    EXPECT_EQ(std::string(f.word, f.word_length), c.word);
}

INSTANTIATE_TEST_SUITE_P(cases, header_fault_of, ::testing::ValuesIn(header_cases));

TEST(header, reads_words_up_to_the_longest_number_and_nan_markers)
{
    // Leading zeros are allowed in a count, so 0002 is 2. The xllcorner value has 65 bytes and
    // must pass, while the fault cases refuse one of 81.
    const std::string text = "ncols 0002\nnrows 1\nxllcorner 0." + std::string(62, '0') + "1\n" +
                             "yllcorner 0\ncellsize 1\nNODATA_value 0." + std::string(70, '0') + "1\n0 1\n";
    memory_source source{reinterpret_cast<const unsigned char *>(text.data()), text.size(), 5};
    byte_input in;
    ASSERT_TRUE(init_input(in, fill_from_memory, &source, 16));
    grid_header h;
    header_fault f;
    ASSERT_TRUE(read_grid_header(in, grid_layout::esri, h, f)) << int(f.problem) << " on line " << f.line;
    EXPECT_EQ(h.columns, 2);
    ASSERT_TRUE(h.has_nodata);
    decimal zero;
    ASSERT_TRUE(parse_decimal_text("0", zero));
    // The marker is 1 at the 71st place after the point. If its last digit were dropped it would
    // read as 0, and each cell of 0 would be taken for a void.
    EXPECT_FALSE(matches_marker(zero, h.nodata)) << "a 72-byte marker cut short";
    // The reader must look at the first cell's word to know that the header is over, yet leave it
    // unread for whoever reads the cells.
    EXPECT_EQ(*in.pos, '0') << "left at the first cell";

    // A first cell of nan ends the header like a number, however the reads
    // cut it; nan is a marker.
    for (const char *cells : {"nan 1\n", "NaN 1\n", "-nan 1\n", "inf 1\n"}) {
        const std::string t = "ncols 2\nnrows 1\n" + rest + "NODATA_value nan\n" + cells;
        memory_source s{reinterpret_cast<const unsigned char *>(t.data()), t.size(), 1};
        // The input is set up again for each text, now with one byte per fill, so that "nan" and
        // "-nan" are cut between all their letters.
        ASSERT_TRUE(init_input(in, fill_from_memory, &s, 64));
        grid_header g;
        ASSERT_TRUE(read_grid_header(in, grid_layout::esri, g, f)) << cells << ": problem " << int(f.problem);
        EXPECT_EQ(int(g.nodata.special), int(nonfinite::not_a_number));
        // Only the first byte is compared, which is enough to show that neither a sign nor a
        // letter of the cell was consumed.
        EXPECT_EQ(*in.pos, cells[0]) << cells;
    }
}

TEST(header, grass_keys_in_any_order_and_case)
{
    // Only the header is read, so the cells need not fill the grid: the first case gives 3 of its
    // 2 x 3. has_nodata is true only for a null: with a number or nan; "null: *" adds no marker,
    // as '*' is a void already.
    const struct {
        std::string text;
        bool has_nodata;
        const char *first_cell;
    } cases[] = {
        {grass_rest + "rows: 2\ncols: 3\n1 2 3\n", false, "1"},
        {"COLS: 3\nRows: 2\nWest: 0\nEAST: 30\nsouth: 0\nnorth: 20\n* 2\n", false, "*"},
        {"north:20\nsouth:\t0\neast: 30E\nwest: 0:30:15.25W\nrows: 2\ncols: 3\nnull: *\n*\n", false, "*"},
        {grass_rest + "rows: 2\ncols: 3\nnull: -9999\ntype: FLOAT\nmultiplier: 0,5\n-9999 1\n", true, "-"},
        {grass_rest + "rows: 2\ncols: 3\r\nnull: nan\r\nnan 1\n", true, "n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        memory_source source{reinterpret_cast<const unsigned char *>(c.text.data()), c.text.size(), 2};
        byte_input in;
        ASSERT_TRUE(init_input(in, fill_from_memory, &source, 16));
        grid_header h;
        header_fault f;
        ASSERT_TRUE(read_grid_header(in, grid_layout::grass, h, f)) << int(f.problem) << " on line " << f.line;
        EXPECT_EQ(h.rows, 2);
        EXPECT_EQ(h.columns, 3);
        EXPECT_EQ(h.has_nodata, c.has_nodata);
        // Expected in every case, also where null: names another marker such as -9999.
        EXPECT_TRUE(h.star_voids);
        EXPECT_EQ(*in.pos, c.first_cell[0]) << "left at the first cell";
    }
}

// A source that gives its text and then fails.
struct failing_source {
    const char *text;
    // Set by the first fill, so each text needs a source of its own.
    bool given = false;
};

// Follows the contract of a fill function: the count of bytes written to dst, or a negative errno
// value. The first call gives the text and every later one fails, so the reader meets the error
// just where the text breaks off.
std::ptrdiff_t fill_then_fail(void *source, unsigned char *dst, std::size_t cap)
{
    auto *s = static_cast<failing_source *>(source);
    if (s->given)
        return -EIO;
    s->given = true;
    // Text beyond cap would be lost, as the next call fails; the longest text used here has 25
    // bytes.
    const std::size_t n = std::min(cap, std::strlen(s->text));
    std::memcpy(dst, s->text, n);
    return std::ptrdiff_t(n);
}

// The text breaks off between two lines, after a key without its value, and inside a key. If the
// error were taken for the end of the text, these would be told as a missing key, a missing number
// or an unknown key.
TEST(header, a_read_error_inside_it_is_a_read_error)
{
    for (const char *text : {"ncols 2\nnrows 1\n", "ncols 2\nnrows 1\nxllcorner", "ncols 2\nnr"}) {
        failing_source source{text};
        byte_input in;
        ASSERT_TRUE(init_input(in, fill_then_fail, &source, 64));
        grid_header h;
        header_fault f;
        EXPECT_FALSE(read_grid_header(in, grid_layout::esri, h, f));
        EXPECT_EQ(int(f.problem), int(header_problem::read_failed)) << text;
        // The fill returns -EIO, and the fault holds it with the sign turned, as a plain errno
        // value.
        EXPECT_EQ(f.error, EIO) << text;
    }
}

}  // namespace
