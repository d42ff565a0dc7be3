#include "convert/grid_start.h"

#include <cerrno>
#include <cstring>

#include "common/io_buffer.h"
#include "convert/matrix_row_count.h"
#include "platform/file_ranges.h"
#include "platform/platform.h"
#include "text/sample_reader.h"
#include "text/text_start.h"

namespace {

bool is_number_start(unsigned char c) { return is_digit(c) || c == '+' || c == '-' || c == '.'; }

// The k-th byte from in.pos, looked ahead to one byte at a time, so that
// no more is waited for than a decision needs; false past the text's end
// or the look ahead's reach.
bool byte_at(byte_input &in, std::size_t k, unsigned char &c)
{
    if (k >= input_lookahead_max || look_ahead(in, k + 1) <= k)
        return false;
    c = in.pos[k];
    return true;
}

// Whether the bytes at in.pos, from the k-th on, are a separator and a
// number after it, whitespace between them.
bool separator_then_number(byte_input &in, std::size_t k)
{
    unsigned char c = 0;
    if (!byte_at(in, k, c) || (c != ',' && c != ';'))
        return false;
    bool got;
    do
        ++k;
    while ((got = byte_at(in, k, c)) && is_blank(c));
    return got && is_number_start(c);
}

// The numbers on the line at in.pos within a look ahead, and what stands
// between them, as a matrix's first row has them (matrix_layout.h);
// `line_seen` tells whether the line ended within it.
matrix_layout numbers_ahead(byte_input &in, bool &line_seen)
{
    matrix_scan scan;
    std::size_t k = 0;
    for (unsigned char c = 0; !scan.done && byte_at(in, k, c); ++k)
        scan_matrix_start(scan, &c, &c + 1);
    line_seen = scan.done || k < input_lookahead_max;
    return layout_of(scan);
}

// A first line whose numbers the plain reading took as the dimensions, or
// failed to: whether it looks like a matrix's row. Only what the run would
// read anyway is waited for, or the bytes up to the one that decides.
bool looks_like_matrix_row(byte_input &in, const grid_start &s, std::uint64_t first_line)
{
    const input_fault &f = s.fault;
    if (f.kind == fault_kind::stray && f.place == fault_place::columns && f.line == first_line) {
        if (separator_then_number(in, 0))
            return true;
        if (f.byte != '.' && f.byte != 'e' && f.byte != 'E')
            return false;
        // A decimal where the column count belongs: more than two numbers
        // on the line, or numbers past what a look ahead holds, as the
        // long ones numpy writes.
        bool line_seen = false;
        const matrix_layout m = numbers_ahead(in, line_seen);
        return m.columns >= (line_seen && m.separator == ' ' ? 3u : 2u);
    }
    // More numbers after the dimensions on their line: a grid of one row
    // written on one line is the plain text's own way, not a matrix's.
    if (f.kind != fault_kind::none || s.rows < 2 || s.columns == 0 || current_line(in) != first_line)
        return false;
    bool blanks = false;
    while (has_byte(in) && is_blank(*in.pos)) {
        ++in.pos;
        blanks = true;
    }
    return has_byte(in) && ((blanks && is_number_start(*in.pos)) || separator_then_number(in, 0));
}

// The first row read on through a regular file's input, then the input put
// back where the text begins.
bool scan_file(byte_input &in, int fd, matrix_scan &scan, grid_start &start)
{
    std::uint64_t position = 0;
    if (const int error = file_offset(fd, position)) {
        in.error = error;
        return false;
    }
    const std::uint64_t origin = position - std::uint64_t(in.end - in.pos);
    while (!scan.done) {
        in.pos += scan_matrix_start(scan, in.pos, in.end);
        if (!scan.done && !refill(in))
            break;
    }
    if (in.error != 0)
        return false;
    if (const int error = seek_file(fd, origin)) {
        in.error = error;
        return false;
    }
    restart_input(in, 0);
    start.matrix_origin = std::int64_t(origin);
    return true;
}

// The first row read into the input's buffer, none of it consumed.
bool scan_stream(byte_input &in, matrix_scan &scan, grid_start &start)
{
    std::size_t scanned = 0;
    for (;;) {
        scanned += scan_matrix_start(scan, in.pos + scanned, in.end);
        if (scan.done || !read_more(in))
            break;
    }
    if (in.error != 0)
        return false;
    if (!scan.done && !in.at_end) {
        start.bad_matrix = matrix_problem::first_row_too_long;
        start.layout = layout_of(scan);
        return false;
    }
    return true;
}

}  // namespace

bool read_grid_start(byte_input &in, grid_start &start, bool from_a_file)
{
    skip_byte_order_mark(in);
    const grid_layout layout = header_layout(in, from_a_file);
    start.gridded = layout != grid_layout::none;
    if (start.gridded) {
        // XYZ points with more numbers on their first line than x, y and z
        // may as well be a matrix's rows.
        bool line_seen = false;
        start.looks_like_matrix = layout == grid_layout::xyz && numbers_ahead(in, line_seen).columns > 3;
        if (!read_grid_header(in, layout, start.grid, start.bad_header))
            return false;
        start.rows = start.grid.rows;
        start.columns = start.grid.columns;
        return true;
    }
    skip_whitespace(in);
    const std::uint64_t first_line = current_line(in);
    read_dimensions(in, start.rows, start.columns, start.fault);
    start.looks_like_matrix = in.error == 0 && looks_like_matrix_row(in, start, first_line);
    return true;
}

bool measure_points(int fd, std::uint64_t first, std::uint64_t lines, byte_input &in, grid_start &start,
                    row_marks &rows)
{
    io_buffer first_x;
    if (!reserve_row_marks(rows, 65535) || !allocate_buffer(first_x, 65535 * sizeof(double))) {
        in.error = ENOMEM;
        return false;
    }
    xyz_scan s;
    s.columns = start.grid.points;
    s.starts = rows.starts;
    s.lines = rows.lines;
    s.first_x = reinterpret_cast<double *>(first_x.data);
    s.line_feeds = lines;
    s.line_start = first;
    const auto take = [](void *context, const unsigned char *block, std::size_t length, std::uint64_t at) {
        xyz_scan &scan = *static_cast<xyz_scan *>(context);
        if (length == 0)
            end_xyz_scan(scan, at);
        return length > 0 && scan_xyz(scan, block, block + length, at);
    };
    if (const int error = read_blocks(fd, first, in.storage.data + input_lookbehind, in.capacity, take, &s)) {
        in.error = error;
        return false;
    }
    start.bad_points = s.fault;
    if (s.fault.problem != xyz_problem::none)
        return false;
    start.rows = start.grid.rows = std::uint16_t(s.rows);
    start.columns = start.grid.columns = std::uint16_t(s.columns_found);
    start.grid.bottom_up = s.bottom_up;
    rows.found = s.rows;
    rows.end = s.end;
    rows.end_lines = s.line_feeds;
    return true;
}

bool read_matrix_start(byte_input &in, int fd, bool from_a_file, grid_start &start)
{
    start.matrix = true;
    skip_byte_order_mark(in);
    matrix_scan scan;
    const bool scanned = from_a_file ? scan_file(in, fd, scan, start) : scan_stream(in, scan, start);
    if (!scanned) {
        if (in.error != 0)
            start.bad_matrix = matrix_problem::read_failed;
        return false;
    }
    start.layout = layout_of(scan);
    if (start.layout.columns == 0)
        start.bad_matrix = matrix_problem::no_numbers;
    else if (start.layout.columns > 65535)
        start.bad_matrix = matrix_problem::too_many_columns;
    if (start.bad_matrix != matrix_problem::none)
        return false;
    start.rows = 0;
    start.columns = std::uint16_t(start.layout.columns);
    return true;
}

bool rows_beyond_most(byte_input &in, int fd, const grid_start &start)
{
    std::uint64_t rows = 0;
    if (start.matrix_origin >= 0)
        return count_matrix_rows(fd, std::uint64_t(start.matrix_origin), 1, rows) == 0 && rows > most_matrix_rows;
    row_count rest;
    while (has_byte(in)) {
        count_rows(rest, in.pos, in.end);
        in.pos = in.end;
    }
    return count_last_row(rest) > 0;
}

