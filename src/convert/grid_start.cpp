#include "convert/grid_start.h"

#include <cerrno>

#include "text/text_start.h"

bool read_grid_start(byte_input &in, grid_start &start, bool from_a_file)
{
    skip_byte_order_mark(in);
    const grid_layout layout = header_layout(in, from_a_file);
    start.gridded = layout != grid_layout::none;
    if (start.gridded) {
        if (!read_grid_header(in, layout, start.grid, start.bad_header))
            return false;
        start.rows = start.grid.rows;
        start.columns = start.grid.columns;
        return true;
    }
    read_dimensions(in, start.rows, start.columns, start.fault);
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
