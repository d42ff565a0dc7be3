#pragma once
// Where each row of a grid's cells begins, found by a first pass over the
// text that converts nothing, so that the rows can then be read in another
// order than the text's: a row at a time from the last up, for a grid that
// gives its bottom row first.
//
// The cells are told apart as the value reader tells them (value_samples.h):
// a word of whitespace-free bytes is one cell when it is a plain decimal
// (a sign, digits and at most one point); any other word is split where the
// reader would split it ("5+1" is two cells, a sign alone costs one), and a
// word that holds a byte no cell can start with, or that runs on for more
// than a cell's longest, counts as one cell from there on: the reader stops
// at it for the rest of its row. The text ends at its end or at 0x1A.
#include <cstddef>
#include <cstdint>

struct row_scan {
    // What is looked for.
    std::uint16_t rows = 0, columns = 0;
    bool decimal_comma = false;
    std::uint64_t *starts = nullptr;  // rows of them: the offset of each row's first cell
    std::uint64_t *lines = nullptr;   // rows of them: the line feeds before it
    // How far the scan has come.
    std::uint64_t cells = 0;         // cells begun
    std::uint64_t line_feeds = 0;    // line feeds passed
    std::uint64_t end = 0;           // offset just past the last cell begun, or of the text's end
    std::uint32_t rows_found = 0;    // rows whose first cell has begun
    bool done = false;               // the grid's last cell has been read whole
    // The word at hand, which may run on across blocks.
    bool in_word = false;
    bool plain = true;  // a plain decimal so far
    bool point = false, digit = false;
    std::uint64_t word_start = 0;
    std::size_t word_length = 0;
    unsigned char word[96];
};

/// Scans [p, end), the text from `offset` on, just after what the scan has
/// seen so far. Stops at the grid's last cell (s.done) or at a 0x1A byte;
/// returns false once nothing more is to be scanned.
bool scan_rows(row_scan &s, const unsigned char *p, const unsigned char *end, std::uint64_t offset);

/// The text has ended at `offset`: the word at hand, if any, is counted.
void end_row_scan(row_scan &s, std::uint64_t offset);
