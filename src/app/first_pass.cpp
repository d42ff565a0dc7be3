#include "app/first_pass.h"

#include <cerrno>

#include "convert/run_streams.h"
#include "platform/platform.h"

namespace {

// The pixels of the first pass go nowhere.
int discard(void *, const unsigned char *, std::size_t) { return 0; }

// The rules of the pass: the run's, with scale 1 and offset 0.
value_rules pass_rules(const options &o, const grid_start &start)
{
    value_rules rules = value_rules_from(o, start);
    rules.scale = decimal{false, 1, 0, false};
    rules.offset = decimal{};
    return rules;
}

// A matrix's rows are counted as they come; a start that cannot be read
// is the second pass's to report.
void matrix_once(run_streams &io, bool from_a_file, const options &o, value_report &report,
                 const first_pass_hooks &hooks, std::uint64_t &rows)
{
    grid_start start;
    if (!read_matrix_start(io.in, io.input_fd, from_a_file, start))
        return;
    start_reading(io, start.layout.separator);
    matrix_cells<value_cells> cells(value_cells(pass_rules(o, start)), start.layout, true);
    convert_run_cells(io, std::uint16_t(most_matrix_rows), start.columns, cells, start.fault, hooks.progress);
    report = cells.counted.inner;
    rows = rows_counted(cells.counted, io.in, io.input_fd, start);
    start.rows = std::uint16_t(rows <= most_matrix_rows ? rows : 0);
    if (hooks.started != nullptr && rows <= most_matrix_rows && !hooks.started(hooks.context, start))
        report = value_report{};
}

int converted_once(int fd, const input_start &first_bytes, const run_plan &plan, const options &o,
                   value_report &report, const first_pass_hooks &hooks, std::uint64_t &rows)
{
    run_streams io;
    if (!prepare_streams(io, plan) || !init_output(io.out, discard, nullptr))
        return ENOMEM;
    // A descriptor of its own, so that closing the pass leaves the run's.
    int own = -1;
    if (const int error = duplicate_descriptor(fd, own))
        return error;
    open_streams(io, own, -1, first_bytes);
    if (o.matrix) {
        matrix_once(io, !first_bytes.gzip, o, report, hooks, rows);
        return close_streams(io).read;
    }
    start_reading(io);
    grid_start start;
    if (read_grid_start(io.in, start, !first_bytes.gzip) && io.in.error == 0) {
        // XYZ points are scanned for their size first; points that are no
        // grid, or come through gzip, are the run's to turn down.
        std::uint64_t first = 0, lines = 0;
        const bool points = start.grid.layout == grid_layout::xyz;
        if (points && (first_bytes.gzip || !cells_start(io, first, lines) ||
                       !measure_points(own, first, lines, io.in, start, io.rows)))
            return close_streams(io).read;
        if (points)
            read_on_from(io, first, lines);
        if (hooks.started != nullptr && !hooks.started(hooks.context, start))
            return close_streams(io).read;
        const value_rules rules = pass_rules(o, start);
        if (points) {
            xyz_cells cells(rules, start.grid.points);
            convert_points(io, start.rows, start.columns, cells, start.fault, hooks.progress);
            report = cells.counted;
        } else {
            value_cells cells(rules);
            cells.cpu = plan.kernels;
            convert_run_cells(io, start.rows, start.columns, cells, start.fault, hooks.progress);
            report = cells.counted;
            read_rest(io);
        }
    }
    return close_streams(io).read;
}

}  // namespace

int read_values_once(int fd, const input_start &first_bytes, const run_plan &plan, const options &o,
                     value_report &report, const first_pass_hooks &hooks, std::uint64_t &matrix_rows)
{
    std::uint64_t start = 0;
    if (const int error = file_offset(fd, start))
        return error;
    const int error = converted_once(fd, first_bytes, plan, o, report, hooks, matrix_rows);
    return error != 0 ? error : seek_file(fd, start);
}
