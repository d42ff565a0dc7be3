#include "app/first_pass.h"

#include <cerrno>

#include "convert/conversion.h"
#include "text/grid_header.h"
#include "platform/platform.h"
#include "app/fit_rules.h"
#include "convert/run_streams.h"
#include "text/text_start.h"

namespace {

// The pixels of the first pass go nowhere.
int discard(void *, const unsigned char *, std::size_t) { return 0; }

int converted_once(int fd, unsigned workers, const options &o, value_report &report)
{
    run_streams io;
    if (!prepare_streams(io, fd, workers, o.threads == 0, false) || !init_output(io.out, discard, nullptr))
        return ENOMEM;
    // A descriptor of its own, so that closing the pass leaves the run's.
    int own = -1;
    if (const int error = duplicate_descriptor(fd, own))
        return error;
    open_streams(io, own, -1, false);
    skip_byte_order_mark(io.in);
    grid_header grid;
    header_fault bad_header;
    const bool gridded = starts_with_grid_header(io.in);
    const bool readable = !gridded || read_grid_header(io.in, grid, bad_header);
    std::uint16_t rows = grid.rows, columns = grid.columns;
    input_fault fault;
    if (!gridded)
        read_dimensions(io.in, rows, columns, fault);
    if (readable) {
        value_rules rules = value_rules_from(o, grid, gridded);
        rules.scale = decimal{false, 1, 0, false};
        rules.offset = decimal{};
        value_cells cells(rules);
        convert_run_cells(io, rows, columns, cells, fault, nullptr);
        report = cells.counted;
    }
    return close_streams(io).read;
}

}  // namespace

int read_values_once(int fd, unsigned workers, const options &o, value_report &report)
{
    std::uint64_t start = 0;
    if (const int error = file_offset(fd, start))
        return error;
    const int error = converted_once(fd, workers, o, report);
    return error != 0 ? error : seek_file(fd, start);
}
