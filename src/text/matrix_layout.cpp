#include "text/matrix_layout.h"

#include <cstring>

#include "text/sample_reader.h"

namespace {

// One byte of a cell, or of the gap between two, as one kind of separator
// would split the row: counts a number where a cell begins.
void split(bool in_cell, bool &in_run, std::uint64_t &numbers)
{
    if (in_cell && !in_run)
        ++numbers;
    in_run = in_cell;
}

}  // namespace

std::size_t scan_matrix_start(matrix_scan &s, const unsigned char *p, const unsigned char *end)
{
    const unsigned char *const from = p;
    for (; p < end && !s.done; ++p) {
        const unsigned char c = *p;
        if (!s.started) {
            if (c == '\n')
                ++s.line;
            if (is_space(c))
                continue;
            s.started = true;
        }
        ++s.length;
        if (c == '\n') {
            s.done = true;
            continue;
        }
        const bool blank = is_blank(c);
        s.commas = s.commas || c == ',';
        s.semicolons = s.semicolons || c == ';';
        s.not_whole = s.not_whole || !(blank || is_digit(c) || c == '+' || c == '-' || c == ',' || c == ';');
        split(!blank, s.in_blank_run, s.by_blanks);
        split(!blank && c != ',', s.in_comma_run, s.by_commas);
        split(!blank && c != ';', s.in_semicolon_run, s.by_semicolons);
    }
    return std::size_t(p - from);
}

matrix_layout layout_of(const matrix_scan &s)
{
    matrix_layout m;
    if (!s.started)
        return m;
    m.line = s.line;
    m.length = s.length;
    if (s.semicolons) {
        m.separator = ';';
        m.columns = s.by_semicolons;
        m.decimal = s.not_whole || s.commas;
    } else if (s.commas) {
        m.separator = ',';
        m.columns = s.by_commas;
        m.decimal = s.not_whole;
    } else {
        m.columns = s.by_blanks;
        m.decimal = s.not_whole;
    }
    return m;
}

// Lines are long, so the count jumps from line feed to line feed; within a
// line it looks only as far as the first byte that is not whitespace,
// which in a row is its first.
void count_rows(row_count &count, const unsigned char *p, const unsigned char *end)
{
    while (p < end) {
        if (!count.content) {
            while (p < end && is_blank(*p))
                ++p;
            if (p == end)
                return;
            if (*p == '\n') {
                ++p;
                continue;
            }
            count.content = true;
        }
        const void *feed = std::memchr(p, '\n', std::size_t(end - p));
        if (feed == nullptr)
            return;
        ++count.rows;
        count.content = false;
        p = static_cast<const unsigned char *>(feed) + 1;
    }
}

void count_stretch(row_stretch &stretch, const unsigned char *p, const unsigned char *end)
{
    if (!stretch.line_ended) {
        const void *feed = std::memchr(p, '\n', std::size_t(end - p));
        const unsigned char *const line_end = feed != nullptr ? static_cast<const unsigned char *>(feed) : end;
        count_rows(stretch.count, p, line_end);
        if (feed == nullptr)
            return;
        stretch.line_ended = true;
        stretch.line_content = stretch.count.content;
        p = line_end;
    }
    count_rows(stretch.count, p, end);
}

row_count join_stretch(const row_count &before, const row_stretch &stretch)
{
    row_count joined;
    // The line it begins in, counted if it held anything before the
    // stretch and nothing in it; where no line feed ends that line, it
    // goes on past the stretch.
    const bool line_left = before.content && !stretch.line_content;
    joined.rows = before.rows + stretch.count.rows + (line_left && stretch.line_ended ? 1 : 0);
    joined.content = stretch.line_ended ? stretch.count.content : before.content || stretch.count.content;
    return joined;
}
