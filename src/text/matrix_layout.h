#pragma once
// A matrix: a text with no dimensions, whose lines are the grid's rows, as
// numpy's savetxt and spreadsheets' CSV and TSV exports write them. A line
// holding only whitespace is no row. The first row sets the layout:
//  - its count of numbers is the column count;
//  - what separates them, one kind for the whole text: a ';' anywhere on
//    it makes a text separated by semicolons (whose cells may then have a
//    decimal comma, as spreadsheets in such locales write them), else a
//    ',' one separated by commas, else whitespace alone separates; around
//    a separator, and after the last number of a line, a separator and
//    whitespace may stand;
//  - whether the numbers are whole: a cell of the first row that is
//    anything but digits after an optional sign (a point, an exponent, a
//    decimal comma, nan) makes the matrix decimal, read in value mode.
// Whitespace here is what it is to the reader (sample_reader.h); a line
// feed ends a line, a carriage return before it is whitespace, and the
// text ends at its end or at 0x1A.
#include <cstddef>
#include <cstdint>

/// The bytes that stand between a row's numbers besides a separator: the
/// reader's whitespace but the line feed.
constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

struct matrix_layout {
    std::uint64_t columns = 0;  // numbers on the first row; 0 when the text has none
    unsigned char separator = ' ';  // ',' or ';', or ' ' for whitespace alone
    bool decimal = false;           // a number of the first row is not a whole number
    std::uint64_t line = 0;         // the first row's line, from 1
    std::uint64_t length = 0;       // the first row's bytes, its line feed too
};

/// The first row read a piece at a time, so that it may be read from any
/// source and be of any length.
struct matrix_scan {
    bool started = false;  // the first row has begun
    bool done = false;     // ... and ended
    std::uint64_t line = 1;
    std::uint64_t length = 0;
    // Numbers counted as each kind of separator would split them.
    std::uint64_t by_blanks = 0, by_commas = 0, by_semicolons = 0;
    bool in_blank_run = false, in_comma_run = false, in_semicolon_run = false;
    bool commas = false, semicolons = false;
    bool not_whole = false;  // a byte of a cell other than a digit or a sign
};

/// Reads on in the text's start: [p, end) are its next bytes (none of them
/// 0x1A, which ends the text before it). Returns how many it took: all of
/// them, or fewer when the first row ended, after its line feed.
std::size_t scan_matrix_start(matrix_scan &scan, const unsigned char *p, const unsigned char *end);

/// The layout the scan found, once the first row or the text has ended.
matrix_layout layout_of(const matrix_scan &scan);

/// Counts rows, lines that hold anything but whitespace, a piece of text at
/// a time. `content` tells whether the line the count stands in holds
/// anything yet; the line is counted when it ends, or at the text's end
/// (see count_last_row).
struct row_count {
    std::uint64_t rows = 0;
    bool content = false;
};

/// Counts the rows that end in [p, end).
void count_rows(row_count &count, const unsigned char *p, const unsigned char *end);

/// At the text's end: the last line, if it holds anything and no line feed
/// ended it.
inline std::uint64_t count_last_row(const row_count &count) { return count.rows + (count.content ? 1 : 0); }

/// The rows of a stretch of the text counted on its own, not knowing
/// whether the line it begins in holds anything before it: the count as
/// if nothing, and whether a line feed ends that line in the stretch and
/// what the line holds of the stretch up to it.
struct row_stretch {
    row_count count;
    bool line_ended = false;
    bool line_content = false;
};

/// Counts the rows that end in [p, end), the stretch's next bytes.
void count_stretch(row_stretch &stretch, const unsigned char *p, const unsigned char *end);

/// The count of the text up to a stretch's end, from `before`, the count
/// up to its start.
row_count join_stretch(const row_count &before, const row_stretch &stretch);
