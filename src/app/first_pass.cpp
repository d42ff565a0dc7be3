#include "app/first_pass.h"

#include <cerrno>

#include "convert/run_streams.h"
#include "platform/platform.h"

namespace {

// The pixels of the first pass go nowhere.
int discard(void *, const unsigned char *, std::size_t) { return 0; }

int converted_once(int fd, const input_start &first_bytes, const run_plan &plan, const options &o,
                   value_report &report, const first_pass_hooks &hooks)
{
    run_streams io;
    if (!prepare_streams(io, plan) || !init_output(io.out, discard, nullptr))
        return ENOMEM;
    // A descriptor of its own, so that closing the pass leaves the run's.
    int own = -1;
    if (const int error = duplicate_descriptor(fd, own))
        return error;
    open_streams(io, own, -1, first_bytes);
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
        value_rules rules = value_rules_from(o, start.grid, start.gridded);
        rules.scale = decimal{false, 1, 0, false};
        rules.offset = decimal{};
        if (points) {
            xyz_cells cells(rules, start.grid.points);
            convert_points(io, start.rows, start.columns, cells, start.fault, hooks.progress);
            report = cells.counted;
        } else {
            value_cells cells(rules);
            convert_run_cells(io, start.rows, start.columns, cells, start.fault, hooks.progress);
            report = cells.counted;
            read_rest(io);
        }
    }
    return close_streams(io).read;
}

}  // namespace

int read_values_once(int fd, const input_start &first_bytes, const run_plan &plan, const options &o,
                     value_report &report, const first_pass_hooks &hooks)
{
    std::uint64_t start = 0;
    if (const int error = file_offset(fd, start))
        return error;
    const int error = converted_once(fd, first_bytes, plan, o, report, hooks);
    return error != 0 ? error : seek_file(fd, start);
}
