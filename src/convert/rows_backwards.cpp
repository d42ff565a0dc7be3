/*
 * Converts a text grid from its last row to its first in two passes over a seekable file.
 * mark_rows scans forward once through read_blocks and notes where each row starts, in arrays that
 * reserve_row_marks must have set up before. convert_rows_backwards then takes those marks from
 * the end, and for each row seeks to its start and lets the cell driver read through
 * fill_from_stretch, which stops at the next row's start. Both passes use the buffer of the same
 * byte_input, so they cannot overlap.
 */
#include "convert/rows_backwards.h"

#include <algorithm>

#include "platform/platform.h"
#include "text/plain_cells.h"
#include "text/row_scan.h"
#include "text/value_samples.h"
#include "text/xyz_points.h"

namespace {

// One row's stretch of the text, read through `in` as if it were the whole.
struct text_stretch {
    int fd;
    // The next byte to read and the one past the last; `at` moves with the file's own position,
    // which the reads go by.
    std::uint64_t at, end;
};

// The input is placed at the stretch's start before its first fill.
std::ptrdiff_t fill_from_stretch(void *source, unsigned char *dst, std::size_t cap)
{
    text_stretch &s = *static_cast<text_stretch *>(source);
    // Never asks for bytes past the stretch, so the next row's text cannot be taken for this row's
    // cells.
    const std::size_t want = std::size_t(std::min<std::uint64_t>(cap, s.end - s.at));
    if (want == 0)
        return 0;
    const std::ptrdiff_t got = fill_from_fd(&s.fd, dst, want);
    if (got > 0)
        s.at += std::uint64_t(got);
    return got;
}

// The progress of a row's reading told as the whole grid's.
struct grid_progress {
    const progress_hook *hook;
    std::uint64_t total;
};

void tell_grid_progress(void *context, std::uint64_t done, std::uint64_t, std::uint64_t bytes_written)
{
    // The total passed in is dropped for the whole grid's, as the driver knows only of the rows up
    // to the current one.
    const grid_progress &g = *static_cast<const grid_progress *>(context);
    g.hook->update(g.hook->context, done, g.total, bytes_written);
}

// Whether a comma may be a cell's decimal point, which moves where cells end.
bool comma_point(const plain_cells &) { return false; }
bool comma_point(const value_cells &cells) { return cells.rules.decimal_comma; }

}  // namespace

int read_blocks(int fd, std::uint64_t offset, unsigned char *buffer, std::size_t capacity,
                bool (*take)(void *context, const unsigned char *block, std::size_t length, std::uint64_t at),
                void *context)
{
    if (const int error = seek_file(fd, offset))
        return error;
    for (;;) {
        const std::ptrdiff_t got = fill_from_fd(&fd, buffer, capacity);
        if (got < 0)
            return int(-got);
        // `take` comes first in the test so that it also gets the empty block at the file's end,
        // with the file's end as its offset.
        if (!take(context, buffer, std::size_t(got), offset) || got == 0)
            return 0;
        offset += std::uint64_t(got);
    }
}

bool reserve_row_marks(row_marks &marks, std::uint32_t rows)
{
    // Two arrays of rows + 1 numbers share the one block: for 100 rows, 2 * 8 * 101 = 1616 bytes,
    // with `lines` beginning 101 numbers in.
    const std::size_t size = 2 * sizeof(std::uint64_t) * (std::size_t(rows) + 1);
    if (marks.memory.size < size && !allocate_buffer(marks.memory, size))
        return false;
    marks.starts = reinterpret_cast<std::uint64_t *>(marks.memory.data);
    marks.lines = marks.starts + rows + 1;
    return true;
}

template <class Cells>
bool mark_rows(int fd, std::uint64_t first, std::uint64_t lines, byte_input &in, std::uint16_t rows,
               std::uint16_t columns, const Cells &cells, row_marks &marks)
{
    row_scan s;
    s.rows = rows;
    s.columns = columns;
    s.decimal_comma = comma_point(cells);
    s.starts = marks.starts;
    s.lines = marks.lines;
    s.line_feeds = lines;
    // The end starts out at the first byte, so a grid with no rows or columns, which is not
    // scanned, still gets an end.
    s.end = first;
    const auto take = [](void *context, const unsigned char *block, std::size_t length, std::uint64_t at) {
        row_scan &scan = *static_cast<row_scan *>(context);
        // The empty block is the end of the text: the scan is closed there, as no later byte will
        // show where the last cell ends.
        if (length == 0)
            end_row_scan(scan, at);
        return length > 0 && scan_rows(scan, block, block + length, at);
    };
    if (rows > 0 && columns > 0) {
        if (const int error = read_blocks(fd, first, in.storage.data + input_lookbehind, in.capacity, take, &s)) {
            in.error = error;
            return false;
        }
    }
    marks.found = s.rows_found;
    marks.end = s.end;
    marks.end_lines = s.line_feeds;
    return true;
}

template <class Cells>
void convert_rows_backwards(int fd, const row_marks &marks, byte_input &in, byte_output &out, std::uint16_t rows,
                            std::uint16_t columns, Cells &cells, input_fault &fault, const progress_hook *progress)
{
    // Widened before multiplying: 65535 * 65535 does not fit the int that two 16-bit counts are
    // promoted to.
    const grid_progress whole{progress, std::uint64_t(rows) * columns};
    const progress_hook row_progress{tell_grid_progress, const_cast<grid_progress *>(&whole)};
    text_stretch stretch{fd, 0, 0};
    in.fill = fill_from_stretch;
    in.exchange = nullptr;
    in.source = &stretch;
    sample_position at;
    for (std::uint32_t r = 0; r < rows && out.error == 0 && in.error == 0; ++r) {
        const std::uint32_t k = rows - 1 - r;  // the row's place in the text
        // A row the scan did not find gets an empty stretch at the grid's end: with 5 rows and 3
        // found, k = 4 and 3 read nothing, and k = 2 runs from starts[2] to marks.end.
        stretch.at = k < marks.found ? marks.starts[k] : marks.end;
        stretch.end = k + 1 < marks.found ? marks.starts[k + 1] : marks.end;
        // What the buffer still holds belongs to the row read before, which lies later in the
        // text, so the input starts afresh with this row's own count of line feeds.
        restart_input(in, k < marks.found ? marks.lines[k] : marks.end_lines);
        in.ended_by_mark = false;
        // fill_from_stretch reads from the file's current position, so this has to match
        // stretch.at before the first fill.
        in.error = seek_file(fd, stretch.at);
        // `at` is handed from row to row so that the samples are counted on in the image's order,
        // and r + 1 as the number of rows ends each call after one row.
        at = convert_cells_from(in, out, std::uint16_t(r + 1), columns, at, cells, fault,
                                progress != nullptr ? &row_progress : nullptr);
    }
    // Another program may read on from the grid's end, as after a run that
    // read the text in order.
    stretch.at = stretch.end = marks.end;
    restart_input(in, marks.end_lines);
    // After a failed read the seek is left out, so that the first error is the one the caller
    // sees.
    if (in.error == 0)
        in.error = seek_file(fd, marks.end);
}

// The templates are defined in this source file, so each cell type used elsewhere must be
// instantiated here. mark_rows has no instance for xyz_cells, whose marks come from the scan of
// XYZ points.
template bool mark_rows(int, std::uint64_t, std::uint64_t, byte_input &, std::uint16_t, std::uint16_t,
                        const plain_cells &, row_marks &);
template bool mark_rows(int, std::uint64_t, std::uint64_t, byte_input &, std::uint16_t, std::uint16_t,
                        const value_cells &, row_marks &);
template void convert_rows_backwards(int, const row_marks &, byte_input &, byte_output &, std::uint16_t,
                                     std::uint16_t, plain_cells &, input_fault &, const progress_hook *);
template void convert_rows_backwards(int, const row_marks &, byte_input &, byte_output &, std::uint16_t,
                                     std::uint16_t, value_cells &, input_fault &, const progress_hook *);
template void convert_rows_backwards(int, const row_marks &, byte_input &, byte_output &, std::uint16_t,
                                     std::uint16_t, xyz_cells &, input_fault &, const progress_hook *);
