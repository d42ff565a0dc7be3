#include "text/row_scan.h"

#include "decimal/decimal_value.h"
#include "common/byte_input.h"
#include "text/sample_reader.h"

namespace {

// A cell has begun at `offset` and ends at `cell_end`.
void count_cell(row_scan &s, std::uint64_t offset, std::uint64_t cell_end)
{
    if (s.cells % s.columns == 0 && s.rows_found < s.rows) {
        s.starts[s.rows_found] = offset;
        s.lines[s.rows_found] = s.line_feeds;
        ++s.rows_found;
    }
    s.end = cell_end;
    if (++s.cells == std::uint64_t(s.rows) * s.columns)
        s.done = true;
}

// The word at hand has ended at `offset`: its cells, as the value reader
// would take them.
void count_word(row_scan &s, std::uint64_t offset)
{
    s.in_word = false;
    if ((s.plain && s.digit) || s.word_length > sizeof s.word) {
        count_cell(s, s.word_start, offset);
        return;
    }
    const unsigned char *const first = s.word;
    const unsigned char *p = first;
    const unsigned char *const last = first + s.word_length;
    while (p < last && !s.done) {
        decimal ignored;
        std::size_t n = parse_decimal(p, last, ignored, s.decimal_comma);
        const bool sign_alone = n == 0 && (*p == '+' || *p == '-');
        // A byte no cell begins with: the reader stops there for the rest
        // of the row, and the scan takes the rest of the word as one cell.
        if (n == 0 && !sign_alone)
            n = std::size_t(last - p);
        else if (sign_alone)
            n = 1;
        const std::uint64_t at = s.word_start + std::uint64_t(p - first);
        count_cell(s, at, at + n);
        p += n;
    }
}

// One byte of the text, at `offset`.
void scan_byte(row_scan &s, unsigned char c, std::uint64_t offset)
{
    if (is_space(c)) {
        if (s.in_word)
            count_word(s, offset);
        s.line_feeds += c == '\n';
        return;
    }
    if (!s.in_word) {
        s.in_word = true;
        s.plain = true;
        s.point = s.digit = false;
        s.word_start = offset;
        s.word_length = 0;
    }
    if (s.word_length < sizeof s.word)
        s.word[s.word_length] = c;
    // Past the room, the word is longer than any cell, which stops the
    // reader anyway.
    ++s.word_length;
    if (is_digit(c))
        s.digit = true;
    else if (c == '.' && !s.point)
        s.point = true;
    else if (!((c == '+' || c == '-') && s.word_length == 1))
        s.plain = false;
}

}  // namespace

bool scan_rows(row_scan &s, const unsigned char *p, const unsigned char *end, std::uint64_t offset)
{
    const unsigned char *const first = p;
    for (; p < end && !s.done; ++p) {
        if (*p == end_of_text) {
            end_row_scan(s, offset + std::uint64_t(p - first));
            return false;
        }
        scan_byte(s, *p, offset + std::uint64_t(p - first));
    }
    return !s.done;
}

void end_row_scan(row_scan &s, std::uint64_t offset)
{
    if (s.in_word && !s.done)
        count_word(s, offset);
    if (!s.done)
        s.end = offset;
}
